// The component library's side of the desktop.
#include "gui/QFCFaultboxComponent.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <thread>

#include "SimHardware.h"
#include "automation/QFCFaultInjectionImpl.h"
#include "automation/QFCOpenDocuments.h"
#include "config/QFCECU.h"
#include "gui/dialogs/QFCPropertyDialogs.h"
#include "gui/views/QFCFaultboxView.h"
#include "host/QFCFaultboxExperiment.h"
#include "patterns/QFCAbstractFailurePattern.h"
#include "patterns/QFCFailurePatterns.h"
#include "platform/MessageTable.h"
#include "platform/QFCReporter.h"
#include "platform/WaitCancellation.h"
#include "systems/QFCFaultboxDoc.h"
#include "systems/QFCSystem.h"
#include "systems/QFCSystemAdmin.h"

namespace faultbox {

namespace {

// Message numbers handed to the reporter for a failed connection and a taken rename target.
constexpr int kMsgNoHardware = 120;
constexpr int kMsgRenameTargetExists = 967;

QString Text(const std::string& text) {
  return QString::fromStdString(text);
}

QString PlatformName(std::int32_t platform) {
  // Platform type 2 is labelled KR60; every other value is labelled KR40/KR80.
  return platform == 2 ? "KR60" : "KR40/KR80";
}

// A saved system bears its document's path; the file name is enough to tell it.
QString ShortName(const QFCSystem& system) {
  const QString name = Text(system.GetName());
  // No '/' gives -1 + 1 = 0, so the whole name is kept; "/bench/a.fbx" gives "a.fbx".
  return name.mid(name.lastIndexOf('/') + 1);
}

}  // namespace

// ---- document frame ----

QFCChildFrame::QFCChildFrame(QFCFaultboxComponent& component, QFCFaultboxDoc& document)
    : component_(component), document_(document) {
  // Closing the window does not delete the frame; DocumentClosed removes it with deleteLater.
  setAttribute(Qt::WA_DeleteOnClose, false);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  // The overview (summary, buttons, pattern table) is splitter index 0; the document view, when
  // there is a system, is index 1.
  auto* splitter = new QSplitter(Qt::Vertical, this);
  outer->addWidget(splitter);
  auto* overview = new QWidget(splitter);
  auto* layout = new QVBoxLayout(overview);
  summary_ = new QLabel(this);
  summary_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  summary_->setWordWrap(true);
  layout->addWidget(summary_);
  auto* buttons = new QHBoxLayout;
  activate_ = new QPushButton(tr("Activate"), this);
  activate_->setObjectName("Activate");
  deactivate_ = new QPushButton(tr("Deactivate"), this);
  deactivate_->setObjectName("Deactivate");
  buttons->addWidget(activate_);
  buttons->addWidget(deactivate_);
  buttons->addStretch();
  layout->addLayout(buttons);
  // Three columns: pattern name, pin count and state.
  patterns_ = new QTableWidget(0, 3, this);
  patterns_->setHorizontalHeaderLabels({tr("Failure pattern"), tr("Pins"), tr("State")});
  // The name takes the room a narrow frame leaves: no column scrolls out of sight.
  patterns_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
  patterns_->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
  patterns_->horizontalHeader()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
  patterns_->setSelectionBehavior(QAbstractItemView::SelectRows);
  patterns_->setSelectionMode(QAbstractItemView::SingleSelection);
  patterns_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  patterns_->verticalHeader()->hide();
  layout->addWidget(patterns_);
  connect(activate_, &QPushButton::clicked, this, [this] { Switch(true); });
  connect(deactivate_, &QPushButton::clicked, this, [this] { Switch(false); });
  connect(patterns_, &QTableWidget::cellDoubleClicked, this, [this](int row) {
    // The row is the pattern's index, since Refresh fills the table in the order of the system's
    // pattern list.
    const QFCSystem* system = document_.GetSystem();
    if (system != nullptr && system->GetFailurePatterns() != nullptr)
      ShowPattern(system->GetFailurePatterns()->GetAt(row));
  });
  if (QFCSystem* system = document_.GetSystem()) {
    // The pattern views switch on the component's worker, as the frame does.
    QFCHardwareRunner runner = [this](QFCSystem* s, std::function<HRESULT()> operation,
                                      std::function<void(HRESULT)> done) {
      // RunOnHardware returns only after the job has ended, so result is set by the time done is
      // called; if RunOnHardware refuses (no system, or a job already running), the operation
      // never runs and done receives E_ABORT.
      auto result = std::make_shared<HRESULT>(E_ABORT);
      component_.RunOnHardware(s, true, [operation = std::move(operation), result] { return *result = operation(); });
      done(*result);
    };
    view_ = MakeDocumentView(*system, std::move(runner), splitter);
    // The pattern list needs a few rows; the opened patterns take the room.
    splitter->setStretchFactor(1, 1);
    // Starting heights: 180 for the overview, 560 for the opened patterns.
    splitter->setSizes({180, 560});
  }
  // Fills the title, summary, table and buttons once everything exists.
  Refresh();
}

void QFCChildFrame::Detach() {
  if (view_ != nullptr) view_->Detach();
}

void QFCChildFrame::Refresh() {
  const QFCSystem* system = document_.GetSystem();
  // A document without a system leaves the frame as it is.
  if (system == nullptr) return;
  const QString name = Text(document_.GetPathName().empty() ? system->GetName() : document_.GetPathName());
  // For example "a.fbx (KR60) *" while unsaved changes exist.
  setWindowTitle(tr("%1 (%2)%3")
                     .arg(ShortName(*system), PlatformName(system->GetPlatformType()),
                          document_.IsModified() ? " *" : ""));
  QString hardware = system->IsConnected() ? tr("connected") : tr("not connected");
  // On a simulated bench: what its relay modules were told, as they hold it.
  if (system->IsConnected()) {
    QStringList relays;
    // The summary is rich text, so every relay line is HTML-escaped; no bench means no lines and
    // no suffix.
    for (const std::string& line : component_.BenchRelays(system)) relays << Text(line).toHtmlEscaped();
    if (!relays.isEmpty()) hardware += tr(" to a simulated bench: %1").arg(relays.join("; "));
  }
  summary_->setText(tr("<b>%1</b><br>Pin file: %2<br>Failure classes: %3<br>Hardware: %4")
                        .arg(name.toHtmlEscaped(), Text(system->GetPinFilePath()).toHtmlEscaped(),
                             Text(system->GetFailureClassPathUsed()).toHtmlEscaped(), hardware));
  const QFCFailurePatterns* patterns = system->GetFailurePatterns();
  const int count = patterns ? patterns->GetCount() : 0;
  // The selection is read before the row count changes; if it is out of range it falls back to row
  // 0 (selected 4 with 3 patterns selects row 0).
  const int selected = patterns_->currentRow();
  patterns_->setRowCount(count);
  for (int i = 0; i < count; ++i) {
    const QFCAbstractFailurePattern* pattern = patterns->GetAt(i);
    const bool on = pattern->IsAnyPinActivated();
    // Fresh items on each refresh; setItem deletes the item it replaces.
    auto* nameItem = new QTableWidgetItem(Text(pattern->GetName()));
    auto* stateItem = new QTableWidgetItem(on ? tr("ACTIVATED") : tr("off"));
    if (on) {
      nameItem->setForeground(QBrush(Qt::red));
      stateItem->setForeground(QBrush(Qt::red));
    }
    patterns_->setItem(i, 0, nameItem);
    patterns_->setItem(i, 1, new QTableWidgetItem(QString::number(pattern->GetPinCount())));
    patterns_->setItem(i, 2, stateItem);
  }
  if (count > 0) patterns_->selectRow(selected >= 0 && selected < count ? selected : 0);
  const bool connected = system->IsConnected();
  // Activate needs a connection, at least one pattern and no activated pattern; Deactivate needs
  // an activated one.
  activate_->setEnabled(connected && count > 0 && !system->IsPatternActivated());
  deactivate_->setEnabled(system->IsPatternActivated());
  if (view_ != nullptr) view_->Refresh();
}

void QFCChildFrame::ShowPattern(const void* pattern) {
  const QFCSystem* system = document_.GetSystem();
  const QFCFailurePatterns* patterns = system ? system->GetFailurePatterns() : nullptr;
  // A null pattern, or one not in the list, leaves the frame unchanged.
  if (patterns == nullptr || pattern == nullptr) return;
  const int row = patterns->IndexOf(static_cast<const QFCAbstractFailurePattern*>(pattern));
  if (row < 0) return;
  patterns_->selectRow(row);
  if (view_ != nullptr) view_->OpenPattern(*patterns->GetAt(row));
}

void QFCChildFrame::Switch(bool activate) {
  QFCSystem* system = document_.GetSystem();
  const QFCFailurePatterns* patterns = system ? system->GetFailurePatterns() : nullptr;
  const int row = patterns_->currentRow();
  // Without a selected row, neither button does anything.
  if (patterns == nullptr || row < 0 || row >= patterns->GetCount()) return;
  QFCAbstractFailurePattern* pattern = patterns->GetAt(row);
  if (!activate) {
    // Whichever pattern is on goes off, whatever row is selected.
    for (int i = 0; i < patterns->GetCount(); ++i)
      if (patterns->GetAt(i)->IsAnyPinActivated()) pattern = patterns->GetAt(i);
  }
  // Activation selects every pin of the pattern first.
  if (activate) pattern->SelectAllPins(true);
  // switches = true, so the bench settles its relays once the job finishes.
  component_.RunOnHardware(system, true, [pattern, activate] { return pattern->ActivatePattern(activate); });
}

// ---- component ----

// A hardware operation on its worker thread.
struct QFCFaultboxComponent::Job {
  // Set by RunOnHardware on the UI thread; the worker writes only result and done, and FinishJob
  // reads them after join.
  QFCSystem* system = nullptr;
  // Null when the system has no simulated bench.
  sim::Hardware* bench = nullptr;
  bool switches = false;
  // Lets FinishJob tell the bench about a connection made by this job.
  bool wasConnected = false;
  std::thread thread;
  // Set by the worker after result, so the UI loop that sees it true also sees the result.
  std::atomic<bool> done{false};
  HRESULT result = E_FAULTBOX;
};

QFCFaultboxComponent::QFCFaultboxComponent() = default;

QFCFaultboxComponent::~QFCFaultboxComponent() {
  // Shutdown clears the tab, so it runs while the tab still exists.
  if (app_.IsStarted()) Shutdown();
  delete tab_;
}

std::string QFCFaultboxComponent::Name() const {
  return QFCFaultInjectionImpl::kComponentName;
}

bool QFCFaultboxComponent::Startup(std::shared_ptr<QFCFaultInjectionImpl> root,
                                   QFIAtelierRemoteInterface& host) {
  // Made before app_.Startup, so the RefreshViews at the end finds it.
  tab_ = new QFCComponentTab(*this);
  QFCComponentTab::SetPropertiesHandler(
      [](QWidget* parent, QFCSystem& system) { return EditSystemProperties(parent, system); });
  // Made before any wait can be cancelled, as the cancellation asks.
  WaitCancellation::Descriptor();
  // Systems opened from now on, by scripts too, run on the hardware chosen.
  QFCFaultInjectionImpl::SetScriptHardware(
      {[this](const std::string& choice) {
         if (choice != sim::kHardwareSim && choice != sim::kHardwareConfig)
           return E_FAULTBOX_INVALID_PARAMETER;
         hardwareChoice_ = choice;
         return FAULTBOX_OK;
       },
       [this](QFCSystem& system) {
         // The benches of closed systems go with them.
         std::erase_if(benches_, [&](const Bench& bench) {
           // The system pointer is only compared and used as a key for FindDocument, never
           // dereferenced.
           return bench.system == &system || app_.FindDocument(bench.system) == nullptr;
         });
         std::unique_ptr<sim::Hardware> hardware = sim::PrepareHardware(hardwareChoice_, system);
         if (!hardware) return E_FAULTBOX;
         // The name is kept so that SimulatedRelays still finds the bench after its document has
         // closed.
         benches_.push_back({&system, system.GetName(), std::move(hardware)});
         return FAULTBOX_OK;
       }});
  const bool started = app_.Startup(std::move(root), host, *this);
  // A component that did not start is deleted: nothing may call back into it.
  if (!started) QFCFaultInjectionImpl::SetScriptHardware({});
  RefreshViews();
  return started;
}

bool QFCFaultboxComponent::QueryExit() {
  // Whatever waits for the hardware now gives up: the user wants to leave.
  EndRunningOperation();
  bool exit = false;
  // app_.QueryExit runs inside SwitchOff, so the benches whose patterns it switches off get
  // settled.
  SwitchOff([&] {
    exit = app_.QueryExit();
    return FAULTBOX_OK;
  });
  RefreshViews();
  return exit;
}

void QFCFaultboxComponent::Shutdown() {
  EndRunningOperation();
  app_.Shutdown();
  // frames_ holds QPointers, so clearing it deletes no frame.
  frames_.clear();
  QFCFaultInjectionImpl::SetScriptHardware({});
  // After the systems: their channels and ports lead to the benches.
  benches_.clear();
  if (tab_) tab_->clear();
}

QWidget* QFCFaultboxComponent::TakeNavigatorTab() {
  return tab_;
}

QFCFaultboxExperiment* QFCFaultboxComponent::Experiment() {
  // Null until the application has started.
  return app_.IsStarted() ? &app_.GetExperiment() : nullptr;
}

QFCChildFrame* QFCFaultboxComponent::FrameOf(QWidget* frame) const {
  // Only frames this component made count; null QPointers are skipped, and any other widget gives
  // nullptr.
  for (const auto& f : frames_)
    if (f && f == frame) return f;
  return nullptr;
}

QFCChildFrame* QFCFaultboxComponent::FrameOfDocument(const QFCFaultboxDoc* document) const {
  for (const auto& f : frames_)
    if (f && &f->Document() == document) return f;
  return nullptr;
}

QWidget* QFCFaultboxComponent::MakeFrame(QFCFaultboxDoc* document) {
  if (document == nullptr) return nullptr;
  // One frame per document: a second call returns the existing frame.
  if (QFCChildFrame* existing = FrameOfDocument(document)) return existing;
  auto* frame = new QFCChildFrame(*this, *document);
  frames_.push_back(frame);
  RefreshViews();
  return frame;
}

QWidget* QFCFaultboxComponent::NewDocument(const std::string& extension, QWidget* dialogParent) {
  if (IsBusy()) return nullptr;
  QFTNewSystemValues values;
  // The platform of the new system is read from the extension.
  if (!AskNewSystemValues(dialogParent, QFCFaultboxDoc::PlatformOfPath(extension), values)) return nullptr;
  // A failed NewDocument gives null, and MakeFrame then returns null too.
  return MakeFrame(
      app_.NewDocument(extension, values.pinFile, values.ecuVersion, values.author, values.description));
}

QWidget* QFCFaultboxComponent::OpenDocument(const std::string& path) {
  if (IsBusy()) return nullptr;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  QFCFaultboxDoc* document = app_.OpenDocument(path);
  QApplication::restoreOverrideCursor();
  return MakeFrame(document);
}

bool QFCFaultboxComponent::SaveDocument(QWidget* frame, const std::string& path) {
  QFCChildFrame* f = FrameOf(frame);
  // An unknown frame or a busy component means no save, but the views are refreshed anyway.
  const bool saved = f != nullptr && !IsBusy() && app_.SaveDocument(f->Document(), path);
  RefreshViews();
  return saved;
}

bool QFCFaultboxComponent::CloseDocument(QWidget* frame) {
  QFCChildFrame* f = FrameOf(frame);
  // An unknown frame counts as already closed; a busy component refuses.
  if (f == nullptr) return true;
  if (IsBusy()) return false;
  const bool closed = app_.CloseDocument(f->Document());
  RefreshViews();
  return closed;
}

std::string QFCFaultboxComponent::DocumentPath(QWidget* frame) const {
  QFCChildFrame* f = FrameOf(frame);
  return f != nullptr ? f->Document().GetPathName() : std::string();
}

std::vector<std::string> QFCFaultboxComponent::BenchRelays(const QFCSystem* system) const {
  const sim::Hardware* bench = BenchOf(system);
  // No bench for the system gives an empty list.
  return bench != nullptr ? bench->RelayLines() : std::vector<std::string>{};
}

sim::Hardware* QFCFaultboxComponent::BenchOf(const QFCSystem* system) const {
  for (const Bench& b : benches_)
    if (b.system == system) return b.hardware.get();
  return nullptr;
}

void QFCFaultboxComponent::SetBusy(bool busy) {
  // Pushes or pops the override cursor, so calls must come in pairs; RunOnHardware and FinishJob
  // make those pairs.
  if (busy)
    QApplication::setOverrideCursor(Qt::WaitCursor);
  else
    QApplication::restoreOverrideCursor();
  if (tab_) tab_->setEnabled(!busy);
  for (const auto& frame : frames_)
    if (frame) frame->setEnabled(!busy);
  if (app_.GetHost() != nullptr) app_.GetHost()->SetBusy(busy);
}

bool QFCFaultboxComponent::RunOnHardware(QFCSystem* system, bool switches,
                                         std::function<HRESULT()> operation) {
  // Refuses a null system and any second job while one is running, without running the operation.
  if (system == nullptr || job_ != nullptr) return false;
  auto job = std::make_shared<Job>();
  job->system = system;
  job->bench = BenchOf(system);
  job->switches = switches;
  // Read before the operation, so FinishJob can tell whether this job made the connection.
  job->wasConnected = system->IsConnected();
  job_ = job;
  SetBusy(true);
  // The bench learns of the operation before the worker starts.
  if (job->bench != nullptr) job->bench->BeginOperation();
  // Before the worker starts: its transfer counts from here.
  QFCAbstractFailurePattern::Progress().Start(0);
  // The worker holds its own shared_ptr, so the Job outlives job_ being cleared.
  job->thread = std::thread([job, operation = std::move(operation)] {
    job->result = operation();
    job->done = true;
    // Wakes the event loop below.
    QMetaObject::invokeMethod(
        qApp, [] {}, Qt::QueuedConnection);
  });
  // A long activation says how far it got: the messages sent of all.
  QTimer progress;
  QObject::connect(&progress, &QTimer::timeout, [this] {
    // Every 250 ms, for example "Sending to the hardware: 12 of 40 messages"; nothing is shown
    // while total is 0 or without a host.
    const std::size_t total = QFCAbstractFailurePattern::Progress().total;
    if (total > 0 && app_.GetHost() != nullptr)
      app_.GetHost()->SetStatusText(tr("Sending to the hardware: %1 of %2 messages. Deactivate all patterns "
                                       "(Ctrl+Esc) ends it.")
                                        .arg(QFCAbstractFailurePattern::Progress().sent.load())
                                        .arg(total)
                                        .toStdString());
  });
  progress.start(250);
  // The window keeps answering; Deactivate all may end the job meanwhile.
  while (job_ == job && !job->done) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
  progress.stop();
  // If EndRunningOperation has already finished the job during the loop, job_ no longer matches
  // and FinishJob is not run again.
  if (job_ == job) FinishJob();
  // By now the worker has been joined, either here or in EndRunningOperation, so result is final.
  return Succeeded(job->result);
}

void QFCFaultboxComponent::FinishJob() {
  // job_ is emptied first, so a second call returns at once.
  std::shared_ptr<Job> job = std::move(job_);
  if (!job) return;
  if (job->thread.joinable()) job->thread.join();
  if (job->bench != nullptr) {
    // A cancelled wait leaves the relays to what follows (every pattern off).
    if (job->result != E_ABORT) job->bench->Settle(job->switches && Succeeded(job->result));
    // A connection this job made is passed on to the bench.
    if (!job->wasConnected && job->system->IsConnected()) job->bench->NoteConnected(*job->system);
  }
  // Pops the wait cursor pushed by RunOnHardware and enables the views again.
  SetBusy(false);
  RefreshViews();
}

HRESULT QFCFaultboxComponent::SwitchOff(const std::function<HRESULT()>& operation) {
  // Only a bench whose pattern goes off gets an execute to wait for; the
  // others would hold the window until the wait's bound.
  std::vector<const Bench*> switched;
  // Benches of closed systems are skipped before any system pointer is dereferenced.
  for (const Bench& b : benches_)
    if (app_.FindDocument(b.system) != nullptr && b.system->IsPatternActivated()) switched.push_back(&b);
  for (const Bench* b : switched) b->hardware->BeginOperation();
  const HRESULT result = operation();
  for (const Bench* b : switched)
    if (!b->system->IsPatternActivated()) b->hardware->Settle(true);
  return result;
}

void QFCFaultboxComponent::EndRunningOperation() {
  if (!job_) return;
  // A job still running is asked to give up, joined, and the request cleared; FinishJob then skips
  // Settle if the result is E_ABORT.
  if (!job_->done) {
    WaitCancellation::Request();
    job_->thread.join();
    WaitCancellation::Clear();
  }
  FinishJob();
}

QFCSystem* QFCFaultboxComponent::SystemOf(QWidget* frame) const {
  QFCChildFrame* f = FrameOf(frame);
  // A frame gives its document's system; with no frame, the system of the tab's current item is
  // used, or null without a tab.
  return f ? f->Document().GetSystem() : (tab_ ? tab_->SelectedSystem() : nullptr);
}

bool QFCFaultboxComponent::ConnectSystem(QFCSystem* system) {
  HRESULT result = E_FAULTBOX;
  // result is captured by reference and stays E_FAULTBOX if RunOnHardware refused the job.
  RunOnHardware(system, false, [system, &result] { return result = system->SetConnection(true, true); });
  // An exit meanwhile may have closed the system.
  if (result == E_FAULTBOX_NOT_CONNECTED_TO_HARDWARE && app_.FindDocument(system) != nullptr)
    TheReporter().ReportWarning(kMsgNoHardware, system->GetName(), {}, 1);
  return Succeeded(result);
}

bool QFCFaultboxComponent::Connect(QWidget* frame) {
  return ConnectSystem(SystemOf(frame));
}

bool QFCFaultboxComponent::Disconnect(QWidget* frame) {
  QFCSystem* system = SystemOf(frame);
  return RunOnHardware(system, false, [system] { return system->SetConnection(false, true); });
}

bool QFCFaultboxComponent::ResetHardware(QWidget* frame) {
  QFCSystem* system = SystemOf(frame);
  return RunOnHardware(system, false, [system] { return system->ResetHardware(); });
}

bool QFCFaultboxComponent::SaveSystemDocument(QFCFaultboxDoc& document, bool askPath) {
  if (IsBusy()) return false;
  std::string path = document.GetPathName();
  // Asked for on Save As or when there is no path yet, with the filter of the template matching
  // the system's platform; an empty answer means nothing is saved.
  if ((askPath || path.empty()) && app_.GetHost() != nullptr) {
    std::string filter;
    for (const QFCDocTemplate& t : app_.GetTemplates())
      if (document.GetSystem() != nullptr && t.platform == document.GetSystem()->GetPlatformType())
        filter = t.filterName;
    path = app_.GetHost()->AskSavePath(path.empty() ? document.GetTitle() : path, filter);
  }
  const bool saved = !path.empty() && app_.SaveDocument(document, path);
  RefreshViews();
  return saved;
}

bool QFCFaultboxComponent::RenameSystem(QFCFaultboxDoc& document, const std::string& name) {
  QFCSystem* system = document.GetSystem();
  if (IsBusy() || system == nullptr || name.empty()) return false;
  bool renamed = false;
  // An unsaved system is renamed in the administration; a saved one is saved under the new file
  // name.
  if (document.GetPathName().empty()) {
    renamed = app_.GetSystemAdmin().Rename(system, name);
  } else {
    // The name of a saved system is its file: the new name is a file beside it.
    const std::filesystem::path old(document.GetPathName());
    std::filesystem::path target = old.parent_path() / name;
    // Old "/d/a.fbx" with name "b" gives "/d/b.fbx"; with "b.txt" the given extension is kept.
    if (!target.has_extension()) target += old.extension();
    std::error_code error;
    // Another document's file is never overwritten by a rename.
    if (std::filesystem::exists(target, error) && !std::filesystem::equivalent(target, old, error))
      TheReporter().ReportError(kMsgRenameTargetExists, old.string(), target.string(), 1);
    else
      renamed = app_.SaveDocument(document, target.string());
  }
  RefreshViews();
  return renamed;
}

void QFCFaultboxComponent::ShowInFrame(QFCFaultboxDoc& document, const void* pattern) {
  QFCChildFrame* frame = FrameOfDocument(&document);
  // A document without a frame is ignored; otherwise the pattern opens and the frame's sub-window
  // becomes active.
  if (frame == nullptr) return;
  frame->ShowPattern(pattern);
  QWidget* holder = frame->parentWidget();
  if (auto* sub = qobject_cast<QMdiSubWindow*>(holder); sub != nullptr && sub->mdiArea() != nullptr)
    sub->mdiArea()->setActiveSubWindow(sub);
}

bool QFCFaultboxComponent::DeactivateAll() {
  // Before start there is nothing to switch off, so it counts as success.
  if (!app_.IsStarted()) return true;
  // A connect or reset that waits for a module must not hold the relays on.
  EndRunningOperation();
  // Through SwitchOff, so the benches whose patterns go off settle their relays.
  const HRESULT result = SwitchOff([this] { return app_.DeactivateAll(); });
  RefreshViews();
  return Succeeded(result);
}

bool QFCFaultboxComponent::SelectHardware(const std::string& choice) {
  // Without a root object the hardware choice fails.
  return app_.GetRoot() != nullptr && Succeeded(app_.GetRoot()->SelectHardware(choice));
}

bool QFCFaultboxComponent::SilenceSimulatedModule(const std::string& documentPath, std::uint32_t address) {
  const QFCFaultboxDoc* document = app_.FindDocument(documentPath);
  const QFCSystem* system = document != nullptr ? document->GetSystem() : nullptr;
  sim::Hardware* bench = BenchOf(system);
  // No bench for the document, or a running job, refuses.
  if (bench == nullptr || IsBusy()) return false;
  // Address 0 means the module of the last pin of the last ECU that has pins; an ECU without pins
  // is skipped.
  std::uint32_t last = 0;
  for (const QFCECU* ecu : system->GetECUs())
    if (ecu->GetPinCount() > 0) last = ecu->GetPin(ecu->GetPinCount() - 1)->GetModuleAddress();
  return bench->SilenceModule(address != 0 ? address : last);
}

std::vector<std::string> QFCFaultboxComponent::SimulatedRelays(const std::string& documentPath) const {
  // An open document with a bench gives its current relays; otherwise benches are searched newest
  // first by recorded name.
  if (const QFCFaultboxDoc* document = app_.FindDocument(documentPath); document && BenchOf(document->GetSystem()))
    return BenchRelays(document->GetSystem());
  // A closed document's bench stays until another opens: what it was left with still shows.
  for (auto b = benches_.rbegin(); b != benches_.rend(); ++b)
    if (b->name == documentPath) return b->hardware->RelayLines();
  return {};
}

QFIComponentUi::SaveAnswer QFCFaultboxComponent::AskSaveChanges(const QFCFaultboxDoc& document) {
  const QMessageBox::StandardButton answer = QMessageBox::question(
      QApplication::activeWindow(), tr("Faultbox"),
      tr("Save the changes to %1?")
          .arg(Text(document.GetPathName().empty() ? document.GetTitle() : document.GetPathName())),
      QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Save);
  if (answer == QMessageBox::Save) return SaveAnswer::kSave;
  if (answer == QMessageBox::Discard) return SaveAnswer::kDiscard;
  // Cancel, Escape or closing the box all cancel.
  return SaveAnswer::kCancel;
}

bool QFCFaultboxComponent::AskDeactivateBeforeExit(const std::string& systems) {
  // No is the default button.
  return QMessageBox::question(
             QApplication::activeWindow(), tr("Faultbox"),
             tr("A failure pattern is activated in %1.\n\nDeactivate every pattern and close? "
                "(No keeps the desktop open.)")
                 .arg(Text(systems)),
             QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}

void QFCFaultboxComponent::SelectSystem(QFCSystem* system) {
  if (tab_) tab_->SelectSystem(system);
}

void QFCFaultboxComponent::DocumentClosed(QFCFaultboxDoc& document) {
  QFCChildFrame* frame = FrameOfDocument(&document);
  if (frame == nullptr) return;
  // The frame is detached and forgotten, along with any QPointer whose frame is already gone,
  // before its deletion is scheduled.
  frame->Detach();
  std::erase_if(frames_, [&](const QPointer<QFCChildFrame>& f) { return f == frame || f.isNull(); });
  // The document area holds the frame in a sub-window; it goes with it.
  QWidget* holder = frame->parentWidget();
  // Deletion is deferred, for the frame and for the sub-window holding it.
  if (holder != nullptr && holder->inherits("QMdiSubWindow")) holder->deleteLater();
  frame->deleteLater();
}

void QFCFaultboxComponent::RefreshViews() {
  // The worker owns the model until it ends; its end refreshes.
  if (IsBusy()) return;
  // The tab first, then each frame still alive.
  if (tab_) tab_->RefreshAll();
  for (const auto& frame : frames_)
    if (frame) frame->Refresh();
}

}  // namespace faultbox

// Exported creation function; every call returns a new component.
extern "C" __attribute__((visibility("default"))) faultbox::QFIComponentGui* faultbox_component_create() {
  return new faultbox::QFCFaultboxComponent();
}
