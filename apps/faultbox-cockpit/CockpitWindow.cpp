// The main window of the desktop.
#include "CockpitWindow.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QAbstractItemView>
#include <QTimer>
#include <QPainter>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDockWidget>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLibrary>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolBar>
#include <QTreeWidget>
#include <QUrl>
#include <algorithm>

#include "automation/QFCFaultInjectionImpl.h"
#include "automation/QFCOpenDocuments.h"
#include "gui/dialogs/QFCPropertyDialogs.h"
#include "gui/QFCOutputWindow.h"
#include "gui/QFIComponentGui.h"
#include "host/QFCDocTemplate.h"
#include "host/QFCFaultboxExperiment.h"
#include "host/QFCRegistration.h"
#include "platform/MessageTable.h"
#include "platform/QFCReporter.h"
#include "platform/Settings.h"

namespace faultbox {

namespace {
// Message numbers handed to the reporter: kMsgNoComponent goes with the settings path,
// kMsgCannotLoad with the library name and the loader's error text, kMsgNotStarted with the
// component's progId, and kMsgSettingsNotWritten with the settings path and what was being
// written.
constexpr int kMsgNoComponent = 964;
constexpr int kMsgCannotLoad = 965;
constexpr int kMsgNotStarted = 966;
constexpr int kMsgSettingsNotWritten = 961;
// Upper bound of the recent list. The constructor reads the keys File1 to File8, and AddRecentFile
// cuts the list back to this length.
constexpr std::size_t kRecentFiles = 8;
// The desktop's own section of the settings, beside the components' sections.
constexpr const char* kRecentSection = "Cockpit\\Recent Files";
// The property of the actions that stay enabled while a hardware operation runs.
constexpr const char* kAlwaysOn = "faultboxAlwaysOn";
// Used as the filter both when the savePathDialog_ hook answers and when a real file dialog is
// shown, so either path sees the same filter text.
constexpr const char* kExperimentFilter = "Faultbox experiments (*.fbexp)";

// Converts std::string to QString. QString::fromStdString reads the bytes as UTF-8.
QString Text(const std::string& text) {
  return QString::fromStdString(text);
}

// A recent file's popup in the File menu; the component of the file may take it away.
class RecentFilePopup : public QFIPopupMenu {
 public:
  // Holds the popup without owning it. Only Destroy deletes the menu, and it clears the pointer so
  // RebuildRecentMenu can see the popup was taken away. If the popup is kept, the menu lives on as
  // a child of the recent files menu.
  explicit RecentFilePopup(QMenu* menu) : menu_(menu) {}
  void Destroy() override {
    delete menu_;
    menu_ = nullptr;
  }
  QMenu* Menu() const { return menu_; }

 private:
  QMenu* menu_;
};
}  // namespace

// root_ is created first because LoadRegisteredComponents hands it to every component's Startup.
// output_ must exist before sink_, which writes into it.
CockpitWindow::CockpitWindow()
    : root_(QFCFaultInjectionImpl::Create()),
      documents_(new QMdiArea(this)),
      navigator_(new QTabWidget(this)),
      output_(new QFCOutputWindow(this)),
      hardwareLabel_(new QLabel(this)) {
  setObjectName("CockpitWindow");
  documents_->setViewMode(QMdiArea::SubWindowView);
  documents_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  documents_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setCentralWidget(documents_);

  auto* navigatorDock = new QDockWidget(tr("Navigator"), this);
  navigatorDock->setObjectName("NavigatorDock");
  navigatorDock->setWidget(navigator_);
  navigatorDock->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
  addDockWidget(Qt::LeftDockWidgetArea, navigatorDock);

  auto* outputDock = new QDockWidget(tr("Output"), this);
  outputDock->setObjectName("OutputDock");
  outputDock->setWidget(output_);
  outputDock->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
  addDockWidget(Qt::BottomDockWidgetArea, outputDock);
  // Only the starting sizes: the navigator is 330 pixels wide and the output dock 170 pixels high.
  // The user may move or float either dock afterwards.
  resizeDocks({navigatorDock}, {330}, Qt::Horizontal);
  resizeDocks({outputDock}, {170}, Qt::Vertical);

  statusBar()->addPermanentWidget(hardwareLabel_);
  hardwareLabel_->setText(tr("Hardware: settings"));
  // The sink is not attached to anything yet. InitErrorModuleManager adds it to an error module,
  // and the destructor removes it again.
  sink_ = std::make_unique<QFCOutputSink>(output_, this);
  // The desktop's own messages (nothing registered, a library that does not
  // load) reach the output window too.
  if (TheReporter().StartReporting())
    InitErrorModuleManager(*TheReporter().Module(), "Faultbox Cockpit", 0, 0);
  // Must come before the recent list is read, because RebuildRecentMenu returns at once while
  // recentMenu_ is still null.
  BuildMenus();
  // Keeps the first copy of each stored path and skips missing or empty keys. For example File1=a,
  // File2=a, File3=b gives {a, b}.
  std::vector<std::string> recent;
  for (std::size_t i = 1; i <= kRecentFiles; ++i) {
    const std::optional<std::string> path = Settings::GetString(kRecentSection, "File" + std::to_string(i));
    if (path && !path->empty() && std::find(recent.begin(), recent.end(), *path) == recent.end())
      recent.push_back(*path);
  }
  recent_ = std::move(recent);
  RebuildRecentMenu();
  // Switching between documents changes which actions apply, so the enabled state is recomputed on
  // each activation.
  connect(documents_, &QMdiArea::subWindowActivated, this, [this] { UpdateActions(); });
  UpdateTitle();
  UpdateActions();
  statusBar()->showMessage(tr("Ready"));
}

CockpitWindow::~CockpitWindow() {
  // The document area still reports activations while Qt takes the window
  // apart; the actions they would update are gone by then.
  documents_->disconnect(this);
  // Components are shut down while the sink is still attached, so anything they report during
  // Shutdown still reaches the output window.
  ShutdownComponents();
  if (module_ != nullptr) module_->RemoveSink(sink_.get());
}

// Each component gets Shutdown before it is deleted. frames_ is emptied because its entries point
// at the deleted components. root_ is released last, after every component that was given it is
// gone. libraries_ is not touched, so the component libraries stay loaded.
void CockpitWindow::ShutdownComponents() {
  for (QFIComponentGui* component : components_) {
    component->Shutdown();
    delete component;
  }
  components_.clear();
  frames_.clear();
  root_.reset();
}

// ---- components ----

int CockpitWindow::LoadRegisteredComponents() {
  // With nothing registered, the warning names the settings path and no component is loaded. The
  // return value is the number of components that started, which can be below the number
  // registered.
  const std::vector<QFTRegisteredComponent> registered = RegisteredComponents();
  if (registered.empty()) {
    TheReporter().ReportWarning(kMsgNoComponent, Settings::Path());
    SetStatusText(tr("No component is registered").toStdString());
    return 0;
  }
  for (const QFTRegisteredComponent& entry : registered) {
    // Loaded for the life of the process: its code stays in use by Qt's meta objects.
    auto library = std::make_unique<QLibrary>(Text(entry.library));
    // resolve yields null both when the library cannot be loaded and when it lacks the entry
    // point. errorString tells the two apart in the report.
    auto create = reinterpret_cast<QFTComponentEntry>(library->resolve(kComponentEntryPoint));
    if (create == nullptr) {
      const std::string why = library->errorString().toStdString();
      TheReporter().ReportError(kMsgCannotLoad, entry.library, why);
      continue;
    }
    QFIComponentGui* component = create();
    // A component that cannot be created or refuses Startup is deleted and left out. Its library
    // is then not kept either.
    if (component == nullptr || !component->Startup(root_, *this)) {
      TheReporter().ReportError(kMsgNotStarted, entry.progId);
      delete component;
      continue;
    }
    components_.push_back(component);
    // components_ and libraries_ grow together, one pair for each component that started.
    libraries_.push_back(std::move(library));
    if (QWidget* tab = component->TakeNavigatorTab()) {
      const std::string name = component->Name();
      // The tab label is the component name up to its first dot: "Alpha.Gui" gives "Alpha". A name
      // without a dot is used whole, since find returns npos.
      navigator_->addTab(tab, Text(name.substr(0, name.find('.'))));
    }
  }
  // The New menu is rebuilt from scratch with one entry for each template of each started
  // component. Templates with platform 2 are labelled KR60 and all others KR40/KR80.
  if (newMenu_ != nullptr) {
    newMenu_->clear();
    for (QFIComponentGui* component : components_)
      for (const QFCDocTemplate& t : component->Templates()) {
        const std::string extension = t.Extension();
        const QString kind = t.platform == 2 ? tr("KR60") : tr("KR40/KR80");
        newMenu_->addAction(tr("New %1 bench document...").arg(kind), this, [this, component, extension] {
          // The lambda captures the component pointer and a copy of the extension. A null frame,
          // for example a cancelled creation, adds nothing.
          if (QWidget* frame = component->NewDocument(extension, this)) AddFrame(component, frame);
        });
      }
  }
  UpdateActions();
  return static_cast<int>(components_.size());
}

bool CockpitWindow::SelectHardware(const std::string& choice) {
  // Starts false when no component is loaded, so the label and simulated_ are left alone in that
  // case.
  bool all = !components_.empty();
  // The call comes before `&& all`, so every component is asked even after one has failed.
  for (QFIComponentGui* component : components_) all = component->SelectHardware(choice) && all;
  if (all) {
    // Only the choice "sim" counts as simulated. Any other accepted choice shows the settings
    // label.
    simulated_ = choice == "sim";
    hardwareLabel_->setText(simulated_ ? tr("Hardware: simulated bench") : tr("Hardware: settings"));
  }
  return all;
}

// Returns the first component, in load order, that has a template matching the path. A path that
// no template matches gives null.
QFIComponentGui* CockpitWindow::ComponentFor(const std::string& path) const {
  for (QFIComponentGui* component : components_)
    if (FindTemplate(component->Templates(), path) != nullptr) return component;
  return nullptr;
}

// Linear search over frames_. An entry stays here until UpdateActions drops it after its frame is
// destroyed.
QFIComponentGui* CockpitWindow::ComponentOfFrame(QWidget* frame) const {
  for (const auto& [f, component] : frames_)
    if (f == frame) return component;
  return nullptr;
}

// Null when the frame is not shown in any sub-window of the document area.
QMdiSubWindow* CockpitWindow::SubWindowOf(QWidget* frame) const {
  for (QMdiSubWindow* sub : documents_->subWindowList())
    if (sub->widget() == frame) return sub;
  return nullptr;
}

void CockpitWindow::AddFrame(QFIComponentGui* component, QWidget* frame) {
  // A component may hand back a frame that is already shown, for example when the same document is
  // opened twice. It is then only brought to the front, so frames_ never lists a frame twice.
  if (QMdiSubWindow* existing = SubWindowOf(frame)) {
    documents_->setActiveSubWindow(existing);
    return;
  }
  frames_.emplace_back(frame, component);
  QMdiSubWindow* sub = documents_->addSubWindow(frame);
  // The component decides whether its document may close (a pattern may be on).
  sub->installEventFilter(this);
  // Qt does not delete the sub-window when it closes.
  sub->setAttribute(Qt::WA_DeleteOnClose, false);
  sub->resize(620, 360);
  sub->show();
  documents_->setActiveSubWindow(sub);
  const std::string path = component->DocumentPath(frame);
  // A new document has no path yet and stays out of the recent list until it is saved.
  if (!path.empty()) AddRecentFile(path);
  UpdateActions();
}

// Frames in the document area's sub-window order. Sub-windows without a widget are skipped.
std::vector<QWidget*> CockpitWindow::DocumentFrames() const {
  std::vector<QWidget*> frames;
  for (QMdiSubWindow* sub : documents_->subWindowList())
    if (sub->widget() != nullptr) frames.push_back(sub->widget());
  return frames;
}

std::string CockpitWindow::DocumentPathOf(QWidget* frame) const {
  QFIComponentGui* component = ComponentOfFrame(frame);
  return component != nullptr ? component->DocumentPath(frame) : std::string();
}

QWidget* CockpitWindow::CurrentFrame() const {
  QMdiSubWindow* sub = documents_->activeSubWindow();
  // With no active sub-window, for example while the focus is in a dock, the last sub-window in
  // the list counts as current. With no sub-window at all the result is null.
  if (sub == nullptr && !documents_->subWindowList().isEmpty()) sub = documents_->subWindowList().back();
  return sub != nullptr ? sub->widget() : nullptr;
}

void CockpitWindow::SetCurrentFrame(QWidget* frame) {
  if (QMdiSubWindow* sub = SubWindowOf(frame)) documents_->setActiveSubWindow(sub);
}

// ---- documents ----

bool CockpitWindow::OpenFile(const std::string& path) {
  // Made absolute first, so the recent list and the template matching see one form of the path.
  const std::string absolute = QFileInfo(Text(path)).absoluteFilePath().toStdString();
  // ".fbexp" alone is 6 characters, so the path must be longer than that. The suffix comparison
  // ignores case.
  if (absolute.size() > 6 && QFileInfo(Text(absolute)).suffix().compare("fbexp", Qt::CaseInsensitive) == 0)
    return OpenExperiment(absolute);
  QFIComponentGui* component = ComponentFor(absolute);
  if (component == nullptr) {
    PrintToOutputWindow(tr("No component opens %1.").arg(Text(absolute)).toStdString());
    return false;
  }
  // A null frame means the component did not open the document. Nothing is added and false is
  // returned.
  QWidget* frame = component->OpenDocument(absolute);
  if (frame == nullptr) return false;
  AddFrame(component, frame);
  return true;
}

bool CockpitWindow::SaveCurrent(bool askPath) {
  QWidget* frame = CurrentFrame();
  QFIComponentGui* component = ComponentOfFrame(frame);
  if (component == nullptr) return false;
  std::string path = component->DocumentPath(frame);
  // The dialog also appears when the document has never been saved. Its filter joins the
  // component's templates with ";;": filters "A (*.fsa)" and "B (*.fss)" give "A (*.fsa);;B
  // (*.fss)".
  if (askPath || path.empty()) {
    QString filter;
    for (const QFCDocTemplate& t : component->Templates()) {
      if (!filter.isEmpty()) filter += ";;";
      filter += Text(t.filterName);
    }
    path = AskSavePath(path, filter.toStdString());
    // A cancelled dialog saves nothing and returns false.
    if (path.empty()) return false;
  }
  const bool saved = component->SaveDocument(frame, path);
  UpdateActions();
  return saved;
}

bool CockpitWindow::CloseCurrent() {
  QWidget* frame = CurrentFrame();
  QFIComponentGui* component = ComponentOfFrame(frame);
  if (component == nullptr) return false;
  // The component may refuse to close, for example while a pattern is on. The result tells the
  // caller whether it did close.
  const bool closed = component->CloseDocument(frame);
  UpdateActions();
  return closed;
}

bool CockpitWindow::HardwareCommand(int which) {
  QWidget* frame = CurrentFrame();
  QFIComponentGui* component = ComponentOfFrame(frame);
  // With no document, or a document no component owns, the first loaded component gets the command
  // with that frame, which may be null.
  if (component == nullptr && !components_.empty()) component = components_.front();
  if (component == nullptr) return false;
  // Command 0 connects, 1 disconnects, and every other number resets.
  switch (which) {
    case 0:
      return component->Connect(frame);
    case 1:
      return component->Disconnect(frame);
    default:
      return component->ResetHardware(frame);
  }
}

bool CockpitWindow::DeactivateAllPatterns() {
  bool all = true;
  // Every component is asked, even after one fails, so no component keeps a pattern on just
  // because an earlier one reported an error.
  for (QFIComponentGui* component : components_) all = component->DeactivateAll() && all;
  SetStatusText(all ? tr("Every failure pattern is off.").toStdString()
                    : tr("Deactivating failed: see the output window.").toStdString());
  return all;
}

// ---- experiments ----

bool CockpitWindow::NewExperiment() {
  // An experiment that is already open must close first. If it refuses, the new experiment is not
  // created.
  if (experiment_.IsOpen() && !CloseExperiment()) return false;
  experiment_.New();
  UpdateTitle();
  UpdateActions();
  return true;
}

bool CockpitWindow::OpenExperiment(const std::string& path) {
  if (experiment_.IsOpen() && !CloseExperiment()) return false;
  // By this point the previous experiment is already closed. If the load fails, the window is left
  // with the state Load leaves behind.
  if (!experiment_.Load(path)) return false;
  // A document that no component opens is reported, but the experiment still counts as opened.
  for (const std::string& document : experiment_.GetDocuments()) {
    if (QFIComponentGui* component = ComponentFor(document)) {
      if (QFCFaultboxExperiment* supporter = component->Experiment())
        supporter->OpenExperimentDocument(document);
    } else {
      PrintToOutputWindow(tr("No component opens %1.").arg(Text(document)).toStdString());
    }
  }
  AddRecentFile(experiment_.GetPath());
  UpdateTitle();
  UpdateActions();
  return true;
}

bool CockpitWindow::SaveExperiment(const std::string& path) {
  if (!experiment_.IsOpen()) return false;
  // The target is the given path, else the experiment's own path, else a dialog. A new experiment
  // saved with an empty argument therefore always asks for a path.
  std::string target = path.empty() ? experiment_.GetPath() : path;
  if (target.empty()) target = AskExperimentPath();
  if (target.empty()) return false;
  bool all = true;
  for (const std::string& document : experiment_.GetDocuments())
    if (QFIComponentGui* component = ComponentFor(document))
      if (QFCFaultboxExperiment* supporter = component->Experiment())
        // Documents of the experiment that are not open have nothing to save.
        if (!supporter->GetDocumentFiles(document).empty())
          all = supporter->SaveExperimentDocument(document) && all;
  // The experiment file is written even when a document failed to save, but the result is then
  // false.
  const bool saved = experiment_.Save(target) && all;
  UpdateTitle();
  return saved;
}

bool CockpitWindow::CloseExperiment() {
  if (!experiment_.IsOpen()) return true;
  // The first document whose component refuses to close stops the loop. Documents closed before it
  // stay closed, and the experiment stays open.
  for (const std::string& document : experiment_.GetDocuments())
    if (QFIComponentGui* component = ComponentFor(document))
      if (QFCFaultboxExperiment* supporter = component->Experiment())
        if (!supporter->CloseExperimentDocument(document)) return false;
  experiment_.Close();
  UpdateTitle();
  UpdateActions();
  return true;
}

bool CockpitWindow::AddCurrentToExperiment() {
  const std::string path = DocumentPathOf(CurrentFrame());
  // Only a saved document has a path that can be recorded in the experiment.
  if (path.empty()) {
    PrintToOutputWindow(tr("Save the document before adding it to the experiment.").toStdString());
    return false;
  }
  const bool added = experiment_.AddDocument(path);
  UpdateTitle();
  UpdateActions();
  return added;
}

bool CockpitWindow::RemoveCurrentFromExperiment() {
  // With no current document, or an unsaved one, an empty path is passed on.
  const bool removed = experiment_.RemoveDocument(DocumentPathOf(CurrentFrame()));
  UpdateTitle();
  UpdateActions();
  return removed;
}

std::string CockpitWindow::ExportExperiment(const std::string& folder) {
  // The callback gives the files of each document from the component that opens it, or an empty
  // list when no component or no experiment support exists.
  const std::string exported = experiment_.Export(folder, [this](const std::string& document) {
    QFIComponentGui* component = ComponentFor(document);
    QFCFaultboxExperiment* supporter = component != nullptr ? component->Experiment() : nullptr;
    return supporter != nullptr ? supporter->GetDocumentFiles(document) : std::vector<std::string>{};
  });
  // Only a non-empty result is announced in the output window.
  if (!exported.empty())
    PrintToOutputWindow(tr("Experiment exported to %1").arg(Text(exported)).toStdString());
  return exported;
}

// ---- remote interface ----

void CockpitWindow::PrintToOutputWindow(const std::string& text) {
  output_->AddText(Text(text));
}

void CockpitWindow::SetStatusText(const std::string& text) {
  statusBar()->showMessage(Text(text));
}

void CockpitWindow::ShowMessageBox(const std::string& text) {
  // open() shows the box window-modal and returns at once. The box deletes itself when it is
  // closed.
  auto* box =
      new QMessageBox(QMessageBox::Critical, tr("Faultbox Cockpit"), Text(text), QMessageBox::Ok, this);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->open();
}

// The name and the two numbers are ignored. When a different module registers, the sink moves from
// the old module to the new one.
bool CockpitWindow::InitErrorModuleManager(ErrorModule& module, const std::string&, int, int) {
  if (module_ != nullptr && module_ != &module) module_->RemoveSink(sink_.get());
  module_ = &module;
  module.AddSink(sink_.get());
  return true;
}

// Picks the first template whose extension equals kind. Unlike OpenFile, the path is passed on as
// given, without being made absolute.
bool CockpitWindow::OpenDocument(const std::string& kind, const std::string& path) {
  for (QFIComponentGui* component : components_)
    for (const QFCDocTemplate& t : component->Templates())
      if (t.Extension() == kind) {
        QWidget* frame = component->OpenDocument(path);
        if (frame == nullptr) return false;
        AddFrame(component, frame);
        return true;
      }
  return false;
}

// Only a frame whose document path equals the given string exactly is saved, and only the first
// one found.
bool CockpitWindow::SaveDocument(const std::string& path) {
  for (QWidget* frame : DocumentFrames()) {
    QFIComponentGui* component = ComponentOfFrame(frame);
    if (component != nullptr && component->DocumentPath(frame) == path)
      return component->SaveDocument(frame, path);
  }
  return false;
}

std::string CockpitWindow::AskSavePath(const std::string& suggested, const std::string& filter) {
  // When the hook is set, it answers instead of a dialog.
  if (savePathDialog_) return savePathDialog_(suggested, filter);
  QFileDialog dialog(this, tr("Save document"), Text(suggested), Text(filter));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  // A name typed without extension gets the chosen kind's, or no component would open the file again.
  const auto suffixOf = [](const QString& nameFilter) {
    const qsizetype star = nameFilter.indexOf("*.");
    // "Faultbox documents (*.fsa *.fss)" gives "fsa": the text after the first "*." up to a space,
    // semicolon or bracket. A filter without "*." gives an empty suffix, so no extension is added.
    return star < 0 ? QString() : nameFilter.mid(star + 2).section(QRegularExpression("[ ;)]"), 0, 0);
  };
  dialog.setDefaultSuffix(suffixOf(dialog.selectedNameFilter()));
  connect(&dialog, &QFileDialog::filterSelected, &dialog,
          [&](const QString& nameFilter) { dialog.setDefaultSuffix(suffixOf(nameFilter)); });
  // Cancelling, or accepting with nothing selected, returns an empty string, which callers treat
  // as "do not save".
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().front().toStdString();
}

std::string CockpitWindow::AskExperimentPath() {
  std::string path = savePathDialog_
                         ? savePathDialog_(experiment_.GetPath(), kExperimentFilter)
                         : QFileDialog::getSaveFileName(this, tr("Save experiment"),
                                                        Text(experiment_.GetPath()), tr(kExperimentFilter))
                               .toStdString();
  // The extension is appended when it is missing, whichever way the path was obtained. The check
  // ignores case: "run1" becomes "run1" followed by the extension.
  if (!path.empty() && !QString::fromStdString(path).endsWith(QFCExperiment::kExtension, Qt::CaseInsensitive))
    path += QFCExperiment::kExtension;
  return path;
}

void CockpitWindow::DocumentSaved(const std::string& path) {
  AddRecentFile(path);
}

void CockpitWindow::SetBusy(bool busy) {
  // A repeated call with the same value does nothing, so lockedActions_ is filled only once for
  // each busy period.
  if (busy == busy_) return;
  busy_ = busy;
  // The sink is told to hold while the hardware works, and is released again when the work ends.
  sink_->SetHeld(busy);
  documents_->setEnabled(!busy);
  // A wait for the hardware can last up to its answer time-out: say what
  // the window waits for and how to end it.
  if (busy)
    statusBar()->showMessage(tr("Working on the hardware... Deactivate all patterns (Ctrl+Esc) ends the wait."));
  else
    statusBar()->showMessage(tr("Ready"));
  if (busy) {
    // Only what touches no model stays: Deactivate all (which ends the
    // operation), the relays of the simulated benches, help and exit.
    for (QAction* action : findChildren<QAction*>()) {
      // Actions that open submenus stay enabled, so the menus can still be opened to reach the
      // always-on entries. Actions already disabled are not recorded, so ending the busy state
      // does not enable them.
      if (action->menu() != nullptr || !action->isEnabled() || action->property(kAlwaysOn).toBool()) continue;
      action->setEnabled(false);
      lockedActions_.emplace_back(action);
    }
  } else {
    // QPointer skips actions deleted in the meantime.
    for (const QPointer<QAction>& action : lockedActions_)
      if (action) action->setEnabled(true);
    lockedActions_.clear();
    // Re-enabling the recorded actions ignores any change made during the wait, for example a
    // document closed by then. UpdateActions applies the document and experiment rules again.
    UpdateActions();
  }
}

void CockpitWindow::SetDocumentVisible(const std::string& path) {
  // If several frames show the same path, the last one ends up active.
  for (QWidget* frame : DocumentFrames())
    if (DocumentPathOf(frame) == path) SetCurrentFrame(frame);
}

// ---- window ----

void CockpitWindow::closeEvent(QCloseEvent* event) {
  // No relay may stay switched behind a closed desktop.
  for (QFIComponentGui* component : components_) {
    // Any single component refusing to exit cancels the whole close before any document is
    // touched.
    if (!component->QueryExit()) {
      event->ignore();
      return;
    }
  }
  for (QWidget* frame : DocumentFrames()) {
    QFIComponentGui* component = ComponentOfFrame(frame);
    // A document that refuses to close cancels the close. Documents closed earlier in this loop
    // stay closed.
    if (component != nullptr && !component->CloseDocument(frame)) {
      event->ignore();
      return;
    }
  }
  event->accept();
}

bool CockpitWindow::eventFilter(QObject* watched, QEvent* event) {
  auto* sub = qobject_cast<QMdiSubWindow*>(watched);
  // Only Close events of sub-windows are handled, and only AddFrame installs this filter on them.
  if (sub != nullptr && event->type() == QEvent::Close) {
    QFIComponentGui* component = ComponentOfFrame(sub->widget());
    if (component != nullptr && !component->CloseDocument(sub->widget())) {
      // Ignoring the event and returning true keeps the sub-window open.
      event->ignore();
      return true;
    }
    // Queued so the enabled state is recomputed after the close has been handled.
    QMetaObject::invokeMethod(
        this, [this] { UpdateActions(); }, Qt::QueuedConnection);
  }
  return QMainWindow::eventFilter(watched, event);
}

// Writes cockpit-*.png pictures into the folder. The result is false as soon as any expected
// picture is missing or fails to save.
bool CockpitWindow::RenderScreenshots(const QString& folder) {
  bool all = true;
  const auto save = [&](QWidget* widget, const QString& name) {
    // The widget is shown and events are processed so it is painted before it is grabbed.
    widget->show();
    QApplication::processEvents();
    all = widget->grab().save(folder + "/cockpit-" + name + ".png") && all;
  };
  // The result goes on the left of `&&`, so every later picture is still attempted after an
  // earlier one failed.
  all = RenderDialogScreenshots(folder, root_->GetOwner()->GetAdmin()) && all;
  // Each document with its first pattern opened, as a double click on its row opens it.
  for (QWidget* frame : DocumentFrames())
    if (auto* patterns = frame->findChild<QTableWidget*>(); patterns != nullptr && patterns->rowCount() > 0)
      emit patterns->cellDoubleClicked(0, 0);
  // DocumentFrames is called twice here. The first frame is the one that every later picture is
  // built around.
  QWidget* first = DocumentFrames().empty() ? nullptr : DocumentFrames().front();
  // The failure class menu while the pattern can still be changed.
  if (first != nullptr) RenderPatternMenuPicture(first, folder + "/cockpit-pattern-menu.png", all);
  // On the simulated benches the picture shows a pattern switched on, as at the bench.
  if (simulated_ && first != nullptr && ComponentOfFrame(first)->Connect(first)) {
    for (QPushButton* button : first->findChildren<QPushButton*>())
      if (button->objectName() == "Activate") button->click();
    SetCurrentFrame(first);
  }
  // Tiling puts every document in view for the main picture.
  documents_->tileSubWindows();
  save(this, "main");
  RenderPatternPictures(folder, all);
  if (simulated_) RenderNavigatorPictures(folder, all);
  QWidget* about = MakeAboutDialog();
  save(about, "about");
  about->close();
  // A real operation that goes wrong: a document moved away from its pin file.
  const QString moved = folder + "/moved-bench.fsa";
  // A document with no path copies nothing, and the copy that is then opened does not exist.
  if (first != nullptr) QFile::copy(Text(DocumentPathOf(first)), moved);
  OpenFile(moved.toStdString());
  QFile::remove(moved);
  QApplication::processEvents();
  // No messages dialog after the failed open counts as a missing picture.
  if (QFCAllMessagesDialog* dialog = sink_->LastDialog()) {
    save(dialog, "messages");
    dialog->close();
  } else {
    all = false;
  }
  // Switches off the patterns activated for the main picture.
  DeactivateAllPatterns();
  return all;
}

// Returns without a picture, and without touching all, when there is no holder, no matching grid
// or no row. If several views match, the last one found is used.
void CockpitWindow::RenderPatternMenuPicture(QWidget* frame, const QString& file, bool& all) {
  QWidget* holder = frame->parentWidget();
  QAbstractItemView* grid = nullptr;
  for (QAbstractItemView* view : frame->findChildren<QAbstractItemView*>())
    if (view->inherits("faultbox::QFCFailurePatternGridKR60")) grid = view;
  if (holder == nullptr || grid == nullptr || grid->model()->rowCount() == 0) return;
  const QSize size = holder->size();
  // The sub-window is enlarged for the picture. Its size is put back at the end.
  holder->resize(1180, 560);
  QApplication::processEvents();
  QPixmap shot = frame->grab();
  // The menu runs its own loop: it is pictured from inside it, with its first
  // failure class opened, drawn over the frame where it stands, then closed.
  QTimer::singleShot(0, this, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (menu == nullptr) return;
    QPainter painter(&shot);
    QMenu* classes = nullptr;
    for (QAction* action : menu->actions())
      if (classes == nullptr && action->menu() != nullptr && action->isEnabled()) classes = action->menu();
    painter.drawPixmap(frame->mapFromGlobal(menu->pos()), menu->grab());
    if (classes != nullptr) {
      // The submenu is placed at the main menu's right edge, at the height of its own entry.
      classes->popup(menu->geometry().topRight() + QPoint(0, menu->actionGeometry(classes->menuAction()).top()));
      QApplication::processEvents();
      painter.drawPixmap(frame->mapFromGlobal(classes->pos()), classes->grab());
      classes->close();
    }
    menu->close();
  });
  // The right click goes to the centre of the first row's cell in column 7, both as local and as
  // global coordinates.
  const QRect cell = grid->visualRect(grid->model()->index(0, 7));
  QContextMenuEvent event(QContextMenuEvent::Mouse, cell.center(), grid->viewport()->mapToGlobal(cell.center()));
  QApplication::sendEvent(grid->viewport(), &event);
  // The right click chose the row; the other pictures show the rows' own colours.
  grid->clearSelection();
  all = shot.save(file) && all;
  holder->resize(size);
}

void CockpitWindow::RenderPatternPictures(const QString& folder, bool& all) {
  for (QWidget* frame : DocumentFrames()) {
    QWidget* holder = frame->parentWidget();
    if (holder == nullptr) continue;
    const QSize size = holder->size();
    // Wide enough for every column of the pattern view, as a maximised window shows it.
    holder->resize(1180, 760);
    QApplication::processEvents();
    // ".fsa" documents are named kr60 and all others kr40, so two documents of the same kind write
    // the same file.
    const QString platform = Text(DocumentPathOf(frame)).endsWith(".fsa", Qt::CaseInsensitive) ? "kr60" : "kr40";
    all = frame->grab().save(folder + "/cockpit-pattern-" + platform + ".png") && all;
    holder->resize(size);
  }
}

void CockpitWindow::RenderNavigatorPictures(const QString& folder, bool& all) {
  // Only the navigator tab in front is used, and only if it is a tree widget.
  auto* tree = qobject_cast<QTreeWidget*>(navigator_->currentWidget());
  if (tree == nullptr) return;
  // Each bench connected, with the module of its last pin silent since the last reset.
  for (QWidget* frame : DocumentFrames()) {
    QFIComponentGui* component = ComponentOfFrame(frame);
    // The result of Connect is not checked here, unlike in RenderScreenshots.
    component->Connect(frame);
    component->SilenceSimulatedModule(DocumentPathOf(frame), 0);
    component->ResetHardware(frame);
  }
  // The window's size is kept and restored at the end.
  const QSize size = this->size();
  // Tall enough for a KR60 sample bench's every pin.
  resize(size.width(), 1040);
  for (QWidget* frame : DocumentFrames()) {
    const QString path = Text(DocumentPathOf(frame));
    // Every top-level item is collapsed except the one whose tooltip equals the document's path,
    // which is expanded fully and made current.
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
      QTreeWidgetItem* item = tree->topLevelItem(i);
      tree->collapseItem(item);
      if (item->toolTip(0) != path) continue;
      tree->expandRecursively(tree->model()->index(i, 0));
      tree->setCurrentItem(item);
    }
    tree->scrollToTop();
    QApplication::processEvents();
    // Down to the last row shown, not the empty rest of the dock.
    int bottom = 0;
    for (QTreeWidgetItemIterator it(tree); *it != nullptr; ++it) {
      const QRect rect = tree->visualItemRect(*it);
      if (!rect.isEmpty())
        bottom = std::max(bottom, tree->viewport()->mapTo(navigator_, rect.bottomLeft()).y());
    }
    const QString platform = path.endsWith(".fsa", Qt::CaseInsensitive) ? "kr60" : "kr40";
    const QRect area(0, 0, navigator_->width(), std::min(navigator_->height(), bottom + 10));
    all = navigator_->grab(area).save(folder + "/cockpit-navigator-" + platform + ".png") && all;
  }
  // Back to how a system shows first: its patterns, its ECUs closed.
  tree->collapseAll();
  // Every top-level item is expanded, along with the first child of each item that has children.
  for (int i = 0; i < tree->topLevelItemCount(); ++i) {
    tree->topLevelItem(i)->setExpanded(true);
    if (tree->topLevelItem(i)->childCount() > 0) tree->topLevelItem(i)->child(0)->setExpanded(true);
  }
  resize(size);
}

void CockpitWindow::UpdateTitle() {
  QString title = tr("Faultbox Cockpit");
  if (experiment_.IsOpen()) {
    const QString name = experiment_.GetPath().empty() ? tr("new experiment")
                                                       : QFileInfo(Text(experiment_.GetPath())).fileName();
    // For example "Faultbox Cockpit - run.fbexp *" while the experiment has unsaved changes, or
    // "new experiment" before it has a path.
    title += " - " + name + (experiment_.IsModified() ? " *" : "");
  }
  setWindowTitle(title);
}

void CockpitWindow::UpdateActions() {
  // Closed documents leave the list.
  std::erase_if(frames_, [](const auto& entry) { return entry.first.isNull(); });
  // documentActions_ and experimentActions_ are the lists BuildMenus fills.
  const bool hasDocument = CurrentFrame() != nullptr;
  for (QAction* action : documentActions_) action->setEnabled(hasDocument);
  for (QAction* action : experimentActions_) action->setEnabled(experiment_.IsOpen());
  const std::string path = DocumentPathOf(CurrentFrame());
  if (addToExperiment_ != nullptr)
    addToExperiment_->setEnabled(experiment_.IsOpen() && hasDocument && !experiment_.IsInExperiment(path));
  if (removeFromExperiment_ != nullptr)
    removeFromExperiment_->setEnabled(experiment_.IsOpen() && !path.empty() &&
                                      experiment_.IsInExperiment(path));
}

void CockpitWindow::AddRecentFile(const std::string& path) {
  // A path already at the front returns early, so the settings are not rewritten. An empty path is
  // never stored.
  if (path.empty() || (!recent_.empty() && recent_.front() == path)) return;
  std::vector<std::string> files = recent_;
  // The path moves to the front and the list is cut to kRecentFiles: {a, b, c} plus b gives {b, a,
  // c}.
  std::erase(files, path);
  files.insert(files.begin(), path);
  if (files.size() > kRecentFiles) files.resize(kRecentFiles);
  SetRecentFiles(std::move(files));
}

void CockpitWindow::SetRecentFiles(std::vector<std::string> files) {
  recent_ = std::move(files);
  // Written whole, so the stored order and length are the menu's.
  bool stored = Settings::DeleteSection(kRecentSection);
  for (std::size_t i = 0; i < recent_.size(); ++i)
    stored = Settings::SetString(kRecentSection, "File" + std::to_string(i + 1), recent_[i]) && stored;
  if (!stored)
    TheReporter().ReportWarning(kMsgSettingsNotWritten, Settings::Path(), "update of the recent files");
  RebuildRecentMenu();
}

void CockpitWindow::RebuildRecentMenu() {
  // Also called each time the File menu opens, so the existence checks below are current.
  if (recentMenu_ == nullptr) return;
  recentMenu_->clear();
  // The popups of the last build go with their entries.
  for (QMenu* popup : recentMenu_->findChildren<QMenu*>(Qt::FindDirectChildrenOnly)) popup->deleteLater();
  bool any = false;
  for (const std::string& path : recent_) {
    // A file moved or deleted since stays in the list (a share may come back) but not in the menu.
    if (!QFileInfo::exists(Text(path))) continue;
    any = true;
    const QString label = QFileInfo(Text(path)).fileName();
    // Each entry offers its own popup; a component whose documents need none takes it away.
    RecentFilePopup popup(new QMenu(label, recentMenu_));
    popup.Menu()->addAction(tr("Open"), this, [this, path] { OpenFile(path); });
    popup.Menu()->addAction(tr("Remove from the list"), this, [this, path] {
      // The menu that runs this action is rebuilt once it has closed.
      QMetaObject::invokeMethod(
          this,
          [this, path] {
            std::vector<std::string> files = recent_;
            std::erase(files, path);
            SetRecentFiles(std::move(files));
          },
          Qt::QueuedConnection);
    });
    if (QFIComponentGui* component = ComponentFor(path))
      if (QFCFaultboxExperiment* supporter = component->Experiment())
        supporter->FilterFileMenu(&popup, QFCFaultboxExperiment::kFileMenuOfDocument, path);
    if (popup.Menu() != nullptr) {
      recentMenu_->addMenu(popup.Menu());
    } else {
      // Without a popup, the entry opens the file directly and shows the full path as its tooltip.
      QAction* action = recentMenu_->addAction(label, this, [this, path] { OpenFile(path); });
      action->setToolTip(Text(path));
    }
  }
  // The menu is disabled when none of the stored files exists.
  recentMenu_->setEnabled(any);
}

QWidget* CockpitWindow::MakeAboutDialog() {
  QString library = tr("no component loaded");
  // The first loaded component's name is shown next to the build's version text.
  if (!components_.empty()) library = Text(components_.front()->Name()) + " " + FAULTBOX_VERSION_TEXT;
  auto* box = new QMessageBox(QMessageBox::Information, tr("About Faultbox Cockpit"),
                              tr("<b>Faultbox Cockpit</b> %1<br>Qt %2<br>Component library: %3<br><br>"
                                 "Drives failure insertion hardware of HIL test benches.")
                                  .arg(FAULTBOX_VERSION_TEXT, qVersion(), library),
                              QMessageBox::Ok, this);
  box->setAttribute(Qt::WA_DeleteOnClose);
  // The caller shows the box. It deletes itself once it is closed.
  return box;
}

void CockpitWindow::BuildMenus() {
  QMenu* file = menuBar()->addMenu(tr("&File"));
  newMenu_ = file->addMenu(tr("&New"));
  QAction* open =
      file->addAction(style()->standardIcon(QStyle::SP_DialogOpenButton), tr("&Open..."), this, [this] {
        const QString path = QFileDialog::getOpenFileName(
            this, tr("Open"), {}, tr("Faultbox documents (*.fsa *.fss);;Faultbox experiments (*.fbexp)"));
        if (!path.isEmpty()) OpenFile(path.toStdString());
      });
  open->setShortcut(QKeySequence::Open);
  QAction* save = file->addAction(style()->standardIcon(QStyle::SP_DialogSaveButton), tr("&Save"), this,
                                  [this] { SaveCurrent(false); });
  save->setShortcut(QKeySequence::Save);
  QAction* saveAs = file->addAction(tr("Save &As..."), this, [this] { SaveCurrent(true); });
  QAction* close = file->addAction(tr("&Close"), this, [this] { CloseCurrent(); });
  close->setShortcut(QKeySequence::Close);
  // UpdateActions enables these three only while there is a current document.
  documentActions_ = {save, saveAs, close};
  file->addSeparator();
  recentMenu_ = file->addMenu(tr("Recent files"));
  recentMenu_->setEnabled(false);
  // Rebuilt on every showing, so files moved or deleted since the last build drop out of the menu.
  connect(file, &QMenu::aboutToShow, this, [this] { RebuildRecentMenu(); });
  file->addSeparator();
  QAction* exit = file->addAction(tr("E&xit"), this, &QWidget::close);
  exit->setShortcut(QKeySequence::Quit);
  // kAlwaysOn actions stay enabled while SetBusy locks the others.
  exit->setProperty(kAlwaysOn, true);

  QMenu* experiment = menuBar()->addMenu(tr("E&xperiment"));
  experiment->addAction(tr("&New"), this, [this] { NewExperiment(); });
  experiment->addAction(tr("&Open..."), this, [this] {
    const QString path = QFileDialog::getOpenFileName(this, tr("Open experiment"), {}, tr(kExperimentFilter));
    if (!path.isEmpty()) OpenExperiment(path.toStdString());
  });
  QAction* expSave = experiment->addAction(tr("&Save"), this, [this] { SaveExperiment(); });
  QAction* expSaveAs = experiment->addAction(tr("Save &As..."), this, [this] {
    const std::string path = AskExperimentPath();
    if (!path.empty()) SaveExperiment(path);
  });
  QAction* expClose = experiment->addAction(tr("&Close"), this, [this] { CloseExperiment(); });
  experiment->addSeparator();
  addToExperiment_ =
      experiment->addAction(tr("&Add the current document"), this, [this] { AddCurrentToExperiment(); });
  removeFromExperiment_ = experiment->addAction(tr("&Remove the current document"), this,
                                                [this] { RemoveCurrentFromExperiment(); });
  experiment->addSeparator();
  QAction* expExport = experiment->addAction(tr("&Export..."), this, [this] {
    const QString folder = QFileDialog::getExistingDirectory(this, tr("Export the experiment into"));
    if (!folder.isEmpty()) ExportExperiment(folder.toStdString());
  });
  // UpdateActions enables these only while an experiment is open. Add and Remove follow their own
  // rules.
  experimentActions_ = {expSave, expSaveAs, expClose, expExport};

  QMenu* hardware = menuBar()->addMenu(tr("&Hardware"));
  QAction* connectAction = hardware->addAction(style()->standardIcon(QStyle::SP_DriveNetIcon), tr("&Connect"),
                                               this, [this] { HardwareCommand(0); });
  QAction* disconnectAction = hardware->addAction(style()->standardIcon(QStyle::SP_DriveHDIcon),
                                                  tr("&Disconnect"), this, [this] { HardwareCommand(1); });
  QAction* resetAction = hardware->addAction(style()->standardIcon(QStyle::SP_BrowserReload), tr("&Reset"),
                                             this, [this] { HardwareCommand(2); });
  hardware->addSeparator();
  deactivateAll_ =
      hardware->addAction(style()->standardIcon(QStyle::SP_BrowserStop), tr("Deactivate &all patterns"), this,
                          [this] { DeactivateAllPatterns(); });
  deactivateAll_->setObjectName("DeactivateAll");
  deactivateAll_->setProperty(kAlwaysOn, true);
  deactivateAll_->setData(kCmdDeactivateAll);
  // Reachable from every window of the desktop, whatever has the focus.
  deactivateAll_->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Escape), QKeySequence(Qt::Key_Pause)});
  deactivateAll_->setShortcutContext(Qt::ApplicationShortcut);
  hardware->addSeparator();
  // For each saved document, prints its path followed by its relay lines, each indented. Unsaved
  // documents and documents without lines are skipped.
  QAction* relays = hardware->addAction(tr("Show the simulated relays"), this, [this] {
    for (QWidget* frame : DocumentFrames()) {
      const std::string path = DocumentPathOf(frame);
      QFIComponentGui* component = ComponentOfFrame(frame);
      if (component == nullptr || path.empty()) continue;
      const std::vector<std::string> lines = component->SimulatedRelays(path);
      if (lines.empty()) continue;
      PrintToOutputWindow(path + ":");
      for (const std::string& line : lines) PrintToOutputWindow("  " + line);
    }
  });

  relays->setProperty(kAlwaysOn, true);

  QMenu* help = menuBar()->addMenu(tr("&Help"));
  help->addAction(
          tr("&User guide"), this,
          [] {
            QDesktopServices::openUrl(QUrl::fromLocalFile(QStringLiteral(FAULTBOX_DOCS_DIR "/cockpit.md")));
          })
      ->setProperty(kAlwaysOn, true);
  // The box from MakeAboutDialog is a QMessageBox, and so a QDialog. open() shows it window-modal.
  help->addAction(tr("&About"), this, [this] { static_cast<QDialog*>(MakeAboutDialog())->open(); })
      ->setProperty(kAlwaysOn, true);

  // The toolbar reuses the menu actions, so enabling, locking and shortcuts apply to both places
  // at once.
  QToolBar* tools = addToolBar(tr("Main"));
  tools->setObjectName("MainToolBar");
  tools->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  tools->addAction(open);
  tools->addAction(save);
  tools->addSeparator();
  tools->addAction(connectAction);
  tools->addAction(resetAction);
  tools->addAction(disconnectAction);
  tools->addSeparator();
  tools->addAction(deactivateAll_);
}

}  // namespace faultbox
