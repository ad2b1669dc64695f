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
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "SimHardware.h"
#include "automation/QFCFaultInjectionImpl.h"
#include "automation/QFCOpenDocuments.h"
#include "config/QFCECU.h"
#include "gui/dialogs/QFCPropertyDialogs.h"
#include "host/QFCFaultboxExperiment.h"
#include "patterns/QFCAbstractFailurePattern.h"
#include "patterns/QFCFailurePatterns.h"
#include "platform/MessageTable.h"
#include "systems/QFCFaultboxDoc.h"
#include "systems/QFCSystem.h"
#include "systems/QFCSystemAdmin.h"

namespace faultbox {

namespace {

constexpr int kObjectRole = Qt::UserRole;
enum ItemKind { kSystemItem = 1, kFolderItem, kPatternItem, kEcuItem, kPinItem };

QString Text(const std::string& text) {
  return QString::fromStdString(text);
}

QString PlatformName(std::int32_t platform) {
  return platform == 2 ? "KR60" : "KR40/KR80";
}

// A saved system bears its document's path; the file name is enough to tell it.
QString ShortName(const QFCSystem& system) {
  const QString name = Text(system.GetName());
  return name.mid(name.lastIndexOf('/') + 1);
}

}  // namespace

// ---- navigator tab ----

QFCComponentTab::QFCComponentTab(QFCFaultboxComponent& component) : component_(component) {
  setHeaderHidden(true);
  setObjectName("FaultboxNavigatorTab");
}

void QFCComponentTab::RefreshAll() {
  const QFCSystem* selected = SelectedSystem();
  clear();
  if (!component_.App().IsStarted()) return;
  QStyle* style = QApplication::style();
  for (QFCFaultboxDoc* document : component_.App().GetOpenDocuments()) {
    QFCSystem* system = document->GetSystem();
    if (system == nullptr) continue;
    auto* item = new QTreeWidgetItem(this, kSystemItem);
    const QString state = system->IsConnected() ? tr("connected") : tr("not connected");
    item->setText(0,
                  tr("%1  (%2, %3)").arg(ShortName(*system), PlatformName(system->GetPlatformType()), state));
    item->setToolTip(0, Text(system->GetName()));
    item->setIcon(
        0, style->standardIcon(system->IsConnected() ? QStyle::SP_DriveNetIcon : QStyle::SP_DriveHDIcon));
    item->setData(0, kObjectRole, QVariant::fromValue<void*>(system));
    auto* folder = new QTreeWidgetItem(item, kFolderItem);
    folder->setText(0, tr("Failure patterns"));
    folder->setIcon(0, style->standardIcon(QStyle::SP_DirIcon));
    if (const QFCFailurePatterns* patterns = system->GetFailurePatterns()) {
      for (int i = 0; i < patterns->GetCount(); ++i) {
        const QFCAbstractFailurePattern* pattern = patterns->GetAt(i);
        auto* p = new QTreeWidgetItem(folder, kPatternItem);
        const bool on = pattern->IsAnyPinActivated();
        // Told apart by text as well as by the icon.
        p->setText(0, on ? tr("%1  (ACTIVATED)").arg(Text(pattern->GetName())) : Text(pattern->GetName()));
        p->setIcon(0, style->standardIcon(on ? QStyle::SP_MediaPlay : QStyle::SP_MediaStop));
        if (on) p->setForeground(0, QBrush(Qt::red));
      }
    }
    for (const QFCECU* ecu : system->GetECUs()) {
      auto* e = new QTreeWidgetItem(item, kEcuItem);
      e->setText(0, ecu->IsEnabled() ? Text(ecu->GetName()) : tr("%1  (disabled)").arg(Text(ecu->GetName())));
      e->setIcon(0, style->standardIcon(QStyle::SP_ComputerIcon));
      if (!ecu->IsEnabled()) e->setForeground(0, QBrush(Qt::gray));
    }
    item->setExpanded(true);
    folder->setExpanded(true);
  }
  SelectSystem(selected);
}

void QFCComponentTab::SelectSystem(const QFCSystem* system) {
  for (int i = 0; i < topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = topLevelItem(i);
    if (system != nullptr && item->data(0, kObjectRole).value<void*>() == system) {
      setCurrentItem(item);
      return;
    }
  }
}

QFCSystem* QFCComponentTab::SelectedSystem() const {
  QTreeWidgetItem* item = currentItem();
  while (item != nullptr && item->parent() != nullptr) item = item->parent();
  if (item == nullptr) return nullptr;
  // Only a system that is still open counts: the item may outlive it until the next refresh.
  auto* system = static_cast<QFCSystem*>(item->data(0, kObjectRole).value<void*>());
  return component_.App().FindDocument(system) != nullptr ? system : nullptr;
}

// ---- document frame ----

QFCChildFrame::QFCChildFrame(QFCFaultboxComponent& component, QFCFaultboxDoc& document)
    : component_(component), document_(document) {
  setAttribute(Qt::WA_DeleteOnClose, false);
  auto* layout = new QVBoxLayout(this);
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
  Refresh();
}

void QFCChildFrame::Refresh() {
  const QFCSystem* system = document_.GetSystem();
  if (system == nullptr) return;
  const QString name = Text(document_.GetPathName().empty() ? system->GetName() : document_.GetPathName());
  setWindowTitle(tr("%1 (%2)%3")
                     .arg(ShortName(*system), PlatformName(system->GetPlatformType()),
                          document_.IsModified() ? " *" : ""));
  summary_->setText(tr("<b>%1</b><br>Pin file: %2<br>Failure classes: %3<br>Hardware: %4")
                        .arg(name.toHtmlEscaped(), Text(system->GetPinFilePath()).toHtmlEscaped(),
                             Text(system->GetFailureClassPathUsed()).toHtmlEscaped(),
                             system->IsConnected() ? tr("connected") : tr("not connected")));
  const QFCFailurePatterns* patterns = system->GetFailurePatterns();
  const int count = patterns ? patterns->GetCount() : 0;
  const int selected = patterns_->currentRow();
  patterns_->setRowCount(count);
  for (int i = 0; i < count; ++i) {
    const QFCAbstractFailurePattern* pattern = patterns->GetAt(i);
    const bool on = pattern->IsAnyPinActivated();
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
  activate_->setEnabled(connected && count > 0 && !system->IsPatternActivated());
  deactivate_->setEnabled(system->IsPatternActivated());
}

void QFCChildFrame::Switch(bool activate) {
  QFCSystem* system = document_.GetSystem();
  const QFCFailurePatterns* patterns = system ? system->GetFailurePatterns() : nullptr;
  const int row = patterns_->currentRow();
  if (patterns == nullptr || row < 0 || row >= patterns->GetCount()) return;
  QFCAbstractFailurePattern* pattern = patterns->GetAt(row);
  if (!activate) {
    // Whichever pattern is on goes off, whatever row is selected.
    for (int i = 0; i < patterns->GetCount(); ++i)
      if (patterns->GetAt(i)->IsAnyPinActivated()) pattern = patterns->GetAt(i);
  }
  if (activate) pattern->SelectAllPins(true);
  component_.RunOnHardware(system, true, [&] { return pattern->ActivatePattern(activate); });
}

// ---- component ----

QFCFaultboxComponent::QFCFaultboxComponent() = default;

QFCFaultboxComponent::~QFCFaultboxComponent() {
  if (app_.IsStarted()) Shutdown();
  delete tab_;
}

std::string QFCFaultboxComponent::Name() const {
  return QFCFaultInjectionImpl::kComponentName;
}

bool QFCFaultboxComponent::Startup(std::shared_ptr<QFCFaultInjectionImpl> root,
                                   QFIAtelierRemoteInterface& host) {
  tab_ = new QFCComponentTab(*this);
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
           return bench.system == &system || app_.FindDocument(bench.system) == nullptr;
         });
         std::unique_ptr<sim::Hardware> hardware = sim::PrepareHardware(hardwareChoice_, system);
         if (!hardware) return E_FAULTBOX;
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
  for (const Bench& b : benches_) b.hardware->BeginOperation();
  const bool exit = app_.QueryExit();
  for (const Bench& b : benches_) b.hardware->Settle(true);
  RefreshViews();
  return exit;
}

void QFCFaultboxComponent::Shutdown() {
  app_.Shutdown();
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
  return app_.IsStarted() ? &app_.GetExperiment() : nullptr;
}

QFCChildFrame* QFCFaultboxComponent::FrameOf(QWidget* frame) const {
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
  if (QFCChildFrame* existing = FrameOfDocument(document)) return existing;
  auto* frame = new QFCChildFrame(*this, *document);
  frames_.push_back(frame);
  RefreshViews();
  return frame;
}

QWidget* QFCFaultboxComponent::NewDocument(const std::string& extension, QWidget* dialogParent) {
  QFTNewSystemValues values;
  if (!AskNewSystemValues(dialogParent, QFCFaultboxDoc::PlatformOfPath(extension), values)) return nullptr;
  return MakeFrame(
      app_.NewDocument(extension, values.pinFile, values.ecuVersion, values.author, values.description));
}

QWidget* QFCFaultboxComponent::OpenDocument(const std::string& path) {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  QFCFaultboxDoc* document = app_.OpenDocument(path);
  QApplication::restoreOverrideCursor();
  return MakeFrame(document);
}

bool QFCFaultboxComponent::SaveDocument(QWidget* frame, const std::string& path) {
  QFCChildFrame* f = FrameOf(frame);
  const bool saved = f != nullptr && app_.SaveDocument(f->Document(), path);
  RefreshViews();
  return saved;
}

bool QFCFaultboxComponent::CloseDocument(QWidget* frame) {
  QFCChildFrame* f = FrameOf(frame);
  if (f == nullptr) return true;
  const bool closed = app_.CloseDocument(f->Document());
  RefreshViews();
  return closed;
}

std::string QFCFaultboxComponent::DocumentPath(QWidget* frame) const {
  QFCChildFrame* f = FrameOf(frame);
  return f != nullptr ? f->Document().GetPathName() : std::string();
}

bool QFCFaultboxComponent::RunOnHardware(QFCSystem* system, bool switches,
                                         const std::function<HRESULT()>& operation) {
  if (system == nullptr) return false;
  sim::Hardware* bench = nullptr;
  for (const Bench& b : benches_)
    if (b.system == system) bench = b.hardware.get();
  const bool wasConnected = system->IsConnected();
  QApplication::setOverrideCursor(Qt::WaitCursor);
  if (bench != nullptr) bench->BeginOperation();
  const HRESULT result = operation();
  if (bench != nullptr) {
    bench->Settle(switches && Succeeded(result));
    if (!wasConnected && system->IsConnected()) bench->NoteConnected(*system);
  }
  QApplication::restoreOverrideCursor();
  RefreshViews();
  return Succeeded(result);
}

bool QFCFaultboxComponent::Connect(QWidget* frame) {
  QFCChildFrame* f = FrameOf(frame);
  QFCSystem* system = f ? f->Document().GetSystem() : (tab_ ? tab_->SelectedSystem() : nullptr);
  return RunOnHardware(system, false, [&] { return system->SetConnection(true, true); });
}

bool QFCFaultboxComponent::Disconnect(QWidget* frame) {
  QFCChildFrame* f = FrameOf(frame);
  QFCSystem* system = f ? f->Document().GetSystem() : (tab_ ? tab_->SelectedSystem() : nullptr);
  return RunOnHardware(system, false, [&] { return system->SetConnection(false, true); });
}

bool QFCFaultboxComponent::ResetHardware(QWidget* frame) {
  QFCChildFrame* f = FrameOf(frame);
  QFCSystem* system = f ? f->Document().GetSystem() : (tab_ ? tab_->SelectedSystem() : nullptr);
  return RunOnHardware(system, false, [&] { return system->ResetHardware(); });
}

bool QFCFaultboxComponent::DeactivateAll() {
  if (!app_.IsStarted()) return true;
  for (const Bench& b : benches_) b.hardware->BeginOperation();
  const HRESULT result = app_.DeactivateAll();
  for (const Bench& b : benches_) b.hardware->Settle(true);
  RefreshViews();
  return Succeeded(result);
}

bool QFCFaultboxComponent::SelectHardware(const std::string& choice) {
  return app_.GetRoot() != nullptr && Succeeded(app_.GetRoot()->SelectHardware(choice));
}

std::vector<std::string> QFCFaultboxComponent::SimulatedRelays(const std::string& documentPath) const {
  const QFCFaultboxDoc* document = app_.FindDocument(documentPath);
  for (const Bench& b : benches_)
    if (document != nullptr && b.system == document->GetSystem()) return b.hardware->RelayLines();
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
  return SaveAnswer::kCancel;
}

bool QFCFaultboxComponent::AskDeactivateBeforeExit(const std::string& systems) {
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
  std::erase_if(frames_, [&](const QPointer<QFCChildFrame>& f) { return f == frame || f.isNull(); });
  // The document area holds the frame in a sub-window; it goes with it.
  QWidget* holder = frame->parentWidget();
  if (holder != nullptr && holder->inherits("QMdiSubWindow")) holder->deleteLater();
  frame->deleteLater();
}

void QFCFaultboxComponent::RefreshViews() {
  if (tab_) tab_->RefreshAll();
  for (const auto& frame : frames_)
    if (frame) frame->Refresh();
}

}  // namespace faultbox

extern "C" __attribute__((visibility("default"))) faultbox::QFIComponentGui* faultbox_component_create() {
  return new faultbox::QFCFaultboxComponent();
}
