/*
 * Builds the desktop view of a system's document: a tab widget with one pattern view per opened
 * failure pattern and, for KR60 systems, a panel that edits the current pattern's external
 * hardware. Each pattern view joins a tool bar to the pin grid and observes its pattern and owner
 * system. Its edits run through Edit, which shows the wait cursor and then redraws. A switch is
 * handed to the injected hardware runner, whose callback reports the result and refreshes. The
 * document view refreshes every tab, its title and the panel together, and the panel refills its
 * widgets under syncing_ so that their change signals do not write back. Detach must run before
 * the model goes, so that no view keeps observing the model or opening views.
 */
#include "gui/views/QFCFaultboxView.h"

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTabWidget>
#include <QThread>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>
#include <set>

#include "config/QFCAbstractPin.h"
#include "config/QFCECU.h"
#include "config/QFCExternHardwareAdmin.h"
#include "gui/dialogs/QFCPropertyDialogs.h"
#include "gui/views/QFCFailurePatternGridKR60.h"
#include "gui/views/QFCPinPickerDlg.h"
#include "patterns/QFCAbstractFailurePattern.h"
#include "patterns/QFCAbstractFailurePatternPin.h"
#include "patterns/QFCFailurePatternPins.h"
#include "patterns/QFCFailurePatterns.h"
#include "patterns/kr60/QFCKR60FailurePattern.h"
#include "platform/MessageTable.h"
#include "platform/QFCReporter.h"
#include "systems/QFCSystem.h"

namespace faultbox {

namespace {

// Reporter message numbers returned by SwitchResultMessage; Switch branches on kMsgInternal and
// kMsgSwitchFailed to pick the kind of report.
constexpr int kMsgInternal = 35, kMsgPrecondition = 63, kMsgSwitchFailed = 67, kMsgActivated = 165,
              kMsgDeactivated = 167;
// Place reported with an internal fault when a switch result matches none of the known codes.
constexpr int kPlaceUnexpectedSwitchResult = 7101;
// Resource ids of the texts for the activate and deactivate commands and for the panel's
// no-potential item.
constexpr int kResActivate = 6793, kResDeactivate = 6795, kResNoPotential = 8905;
// The platform type that gets the KR60 pattern views and the KR60 document view; every other value
// gets the KR40 classes.
constexpr int kPlatformKR60 = 2;
// The rows of the external hardware panel, in their order.
constexpr int kPanelItems[3] = {QFCExternHardware::kResistor, QFCExternHardware::kMeasurement,
                                QFCExternHardware::kSource};

QString Text(const std::string& text) {
  return QString::fromStdString(text);
}

// Qt widgets may only be touched on the thread they live in; OnUpdate uses this test to drop
// notifications sent from the hardware worker.
bool OnWindowThread(const QObject& object) {
  return QThread::currentThread() == object.thread();
}

}  // namespace

// ---- pattern view ----

QFCAbstractFailurePatternView::QFCAbstractFailurePatternView(QFCAbstractFailurePattern& pattern, bool checkBoxes,
                                                             QFCHardwareRunner runner, QWidget* parent)
    : QWidget(parent),
      pattern_(pattern),
      system_(pattern.GetOwnerSystem()),
      runner_(std::move(runner)),
      grid_(new QFCFailurePatternGridKR60(pattern, checkBoxes, this)) {
  // The layout stacks the tool bar over the grid, and the grid takes all the spare height (stretch
  // 1).
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  // A tool bar: in a narrow window the commands that do not fit move into
  // its extension menu instead of being cut.
  auto* commands = new QToolBar(this);
  commands->setToolButtonStyle(Qt::ToolButtonTextOnly);
  // Adds a tool bar action with an object name and connects it with this view as context, so the
  // connection ends with the view; actions marked `edits` go into editing_, which UpdateButtons
  // disables for a read-only or activated pattern.
  const auto command = [&](const QString& text, const char* name, auto slot, bool edits) {
    QAction* action = commands->addAction(text);
    action->setObjectName(name);
    connect(action, &QAction::triggered, this, slot);
    if (edits) editing_.push_back(action);
    return action;
  };
  // These change the pins' own selection flags, not the grid's row selection, and they do not go
  // through Edit, so they call Refresh themselves.
  command(tr("Select &all"), "PatternSelectAll", [this] { pattern_.SelectAllPins(true); Refresh(); }, false);
  command(tr("Select &none"), "PatternSelectNone", [this] { pattern_.SelectAllPins(false); Refresh(); }, false);
  command(tr("&Add pins..."), "PatternAddPins", [this] { AddPinsWithPicker(); }, true);
  command(tr("&Remove pins"), "PatternRemovePins", [this] { RemoveChosenPins(); }, true);
  // Only the pins whose rows are chosen in the grid are reset.
  command(tr("Reset &configuration"), "PatternResetConfiguration",
          [this] { Edit([this] { pattern_.ResetPinConfigs(grid_->ChosenPins()); }); }, true);
  commands->addSeparator();
  // Activate and deactivate are kept out of editing_; UpdateButtons enables them from the
  // connection and activation state.
  activate_ = command(Text(ResourceText(kResActivate)), "PatternActivate", [this] { Switch(true); }, false);
  deactivate_ = command(Text(ResourceText(kResDeactivate)), "PatternDeactivate", [this] { Switch(false); }, false);
  layout->addWidget(commands);
  layout->addWidget(grid_, 1);

  // The grid's menu offers the pin commands above its failure classes.
  auto* selectChosen = new QAction(tr("Select the chosen pins"), this);
  connect(selectChosen, &QAction::triggered, this, [this] { SelectChosenPins(true); });
  auto* deselectChosen = new QAction(tr("Deselect the chosen pins"), this);
  connect(deselectChosen, &QAction::triggered, this, [this] { SelectChosenPins(false); });
  auto* remove = new QAction(tr("Remove the chosen pins"), this);
  connect(remove, &QAction::triggered, this, [this] { RemoveChosenPins(); });
  // The view parents these actions, so they live as long as the view; the grid only keeps the
  // pointers.
  grid_->SetViewCommands({selectChosen, deselectChosen, remove});
  // The grid only parses nothing itself: it hands over the drag text, and AddDroppedObjects
  // decides which pins it names.
  connect(grid_, &QFCFailurePatternGridKR60::ObjectsDropped, this, [this](const QString& text) {
    AddDroppedObjects(text);
  });

  // Both registrations are undone by Detach; the system may be null, and then only the pattern is
  // observed.
  pattern_.AddObserver(this);
  if (system_ != nullptr) system_->AddObserver(this);
  UpdateButtons();
}

QFCAbstractFailurePatternView::~QFCAbstractFailurePatternView() {
  // Detach is idempotent because attached_ is cleared first, so running it here after ClosePattern
  // or the document's Detach does nothing more.
  Detach();
}

void QFCAbstractFailurePatternView::Detach() {
  if (!attached_) return;
  attached_ = false;
  pattern_.RemoveObserver(this);
  if (system_ != nullptr) system_->RemoveObserver(this);
}

void QFCAbstractFailurePatternView::OnUpdate(QFCAbstractObjectData* sender, int hint, void* extra) {
  if (!attached_) return;
  // The pattern is gone when it sends the hint itself or is named in `extra`; the view detaches at
  // once and returns before Refresh, because the pattern must no longer be touched.
  // QFCFaultboxView then removes the tab.
  if (hint == QFCAbstractFailurePattern::kHintObjectGone && (sender == &pattern_ || extra == &pattern_)) {
    Detach();
    emit PatternGone(this);
    return;
  }
  // A hardware job tells from its worker; the component redraws when it ends.
  if (!OnWindowThread(*this)) return;
  Refresh();
}

void QFCAbstractFailurePatternView::Refresh() {
  // After Detach the pattern may already be destroyed, so nothing reads it.
  if (!attached_) return;
  grid_->PinModel()->Refresh();
  UpdateButtons();
}

void QFCAbstractFailurePatternView::UpdateButtons() {
  // Example: a connected system with 3 pins, none activated, enables activate and disables
  // deactivate; the edit commands stay enabled unless the pattern is read-only.
  const bool activated = pattern_.IsAnyPinActivated();
  const bool connected = system_ != nullptr && system_->IsConnected();
  activate_->setEnabled(connected && !activated && pattern_.GetPinCount() > 0);
  deactivate_->setEnabled(connected && activated);
  for (QAction* a : editing_) a->setEnabled(!pattern_.IsReadOnly() && !activated);
}

int QFCAbstractFailurePatternView::SwitchResultMessage(HRESULT result, bool activate) {
  // The three named failure codes, or any code whose value lies in the range from
  // NOT_CONNECTED_TO_HARDWARE to EVALUATE_MESSAGE inclusive, count as hardware failures. The range
  // is compared on the raw unsigned 32-bit values, so the order of the codes' bit patterns decides
  // it, not their sign.
  if (Succeeded(result)) return activate ? kMsgActivated : kMsgDeactivated;
  const auto code = static_cast<std::uint32_t>(result);
  if (result == E_FAULTBOX || result == E_FAULTBOX_INITIALIZE || result == E_FAULTBOX_TRANSMITED_MSG_WAS_NOT_RESPONDING ||
      (code >= static_cast<std::uint32_t>(E_FAULTBOX_NOT_CONNECTED_TO_HARDWARE) &&
       code <= static_cast<std::uint32_t>(E_FAULTBOX_EVALUATE_MESSAGE)))
    return kMsgSwitchFailed;
  // Every other failure code falls through to the internal-fault message.
  return kMsgInternal;
}

void QFCAbstractFailurePatternView::Switch(bool activate) {
  // The document allows a switch while its system is connected.
  if (system_ == nullptr || !system_->IsConnected() || !runner_) {
    // The warning names the pattern; no operation is started.
    TheReporter().ReportWarning(kMsgPrecondition, pattern_.GetName(), {}, 1);
    return;
  }
  // The operation runs after Switch returns, so it captures the pattern's address and not the
  // view. The callback holds a QPointer and a copy of the name, so it can still report and can
  // skip Refresh if the view was deleted in the meantime.
  QFCAbstractFailurePattern* pattern = &pattern_;
  // Activating with no selected pins selects them all first, so an empty selection stands for the
  // whole pattern.
  if (activate && pattern_.CountSelectedPins() == 0) pattern_.SelectAllPins(true);
  QPointer<QFCAbstractFailurePatternView> self(this);
  const std::string name = pattern_.GetName();
  runner_(system_, [pattern, activate] { return pattern->ActivatePattern(activate); },
          [self, activate, name](HRESULT result) {
            // Ended by Deactivate all: the cancelled wait has said so itself.
            if (result != E_ABORT) {
              // E_ABORT is left out before this point, so the codes mapped here are success, a
              // hardware failure or an internal fault.
              const int message = SwitchResultMessage(result, activate);
              if (message == kMsgInternal)
                TheReporter().ReportInternalFault(kPlaceUnexpectedSwitchResult);
              else if (message == kMsgSwitchFailed)
                TheReporter().ReportError(kMsgSwitchFailed, name);
              else
                TheReporter().ReportInfo(message, name);
            }
            // The view redraws after every outcome, even after an abort, because only now does the
            // model hold the switch's end state.
            if (self) self->Refresh();
          });
}

// The wait cursor covers only the model change; the redraw follows after the cursor is restored.
void QFCAbstractFailurePatternView::Edit(const std::function<void()>& change) {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  change();
  QApplication::restoreOverrideCursor();
  Refresh();
}

void QFCAbstractFailurePatternView::RemoveChosenPins() {
  // The pins are taken before clearSelection, because ChosenPins reads the row selection that
  // clearSelection then empties; with no chosen rows nothing happens and no wait cursor is shown.
  const std::vector<QFCAbstractFailurePatternPin*> pins = grid_->ChosenPins();
  if (pins.empty()) return;
  grid_->clearSelection();
  Edit([&] { pattern_.RemovePins(pins); });
}

void QFCAbstractFailurePatternView::SelectChosenPins(bool select) {
  // This sets the pins' own selection flag for the chosen rows; the grid's row selection stays as
  // it is, and no wait cursor is shown.
  for (QFCAbstractFailurePatternPin* pin : grid_->ChosenPins()) pin->SetSelected(select);
  Refresh();
}

bool QFCAbstractFailurePatternView::AddDroppedObjects(const QString& text) {
  // Without an owner system no names can be resolved, so nothing is added.
  if (system_ == nullptr) return false;
  static const QRegularExpression pinLine("^pin (.+) of ECU (.+) of system (.+)$");
  static const QRegularExpression ecuLine("^ECU (.+) of system (.+)$");
  const QString systemName = Text(system_->GetName());
  std::vector<QFCAbstractPin*> pins;
  // The pin form is tried first; an ECU line cannot match it because it must begin with "pin ". A
  // line that matches neither form, names another system or names no existing pin or ECU is
  // skipped. Example: "pin P1 of ECU E1 of system S" in system S calls FindPin("E1", "P1").
  for (const QString& line : text.split('\n', Qt::SkipEmptyParts)) {
    if (const auto m = pinLine.match(line); m.hasMatch()) {
      if (m.captured(3) != systemName) continue;
      if (QFCAbstractPin* pin = system_->FindPin(m.captured(2).toStdString(), m.captured(1).toStdString()))
        pins.push_back(pin);
    } else if (const auto e = ecuLine.match(line); e.hasMatch()) {
      if (e.captured(2) != systemName) continue;
      // An ECU line adds every pin of the ECU, in the ECU's own order.
      if (const QFCECU* ecu = system_->FindECU(e.captured(1).toStdString()))
        for (int i = 0; i < ecu->GetPinCount(); ++i) pins.push_back(ecu->GetPin(i));
    }
  }
  // A pin the pattern holds already stays where it is.
  const std::set<const QFCAbstractPin*> held = PinsOf(pattern_);
  std::erase_if(pins, [&](QFCAbstractPin* pin) { return held.count(pin) != 0; });
  // With nothing new the method returns false before Edit runs, so no wait cursor is shown and
  // nothing is redrawn.
  if (pins.empty()) return false;
  bool added = false;
  Edit([&] { added = pattern_.AddPins(pins); });
  return added;
}

void QFCAbstractFailurePatternView::AddPinsWithPicker() {
  std::vector<QFCAbstractPin*> pins;
  // The pins are added only if the picker was confirmed and returned at least one pin; AddPins'
  // result is not used here.
  if (PickPins(this, pattern_, pins) && !pins.empty()) Edit([&] { pattern_.AddPins(pins); });
}

// ---- document view ----

QFCFaultboxView::QFCFaultboxView(QFCSystem& system, QFCHardwareRunner runner, QWidget* parent)
    : QFCFaultboxView(system, std::move(runner), true, parent) {}

// The public constructor passes true for externalHardware and the KR40 subclass passes false; with
// false, external_ stays null and RefreshExternalHardware returns at once.
QFCFaultboxView::QFCFaultboxView(QFCSystem& system, QFCHardwareRunner runner, bool externalHardware, QWidget* parent)
    : QWidget(parent), system_(system), runner_(std::move(runner)), tabs_(new QTabWidget(this)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  tabs_->setTabsClosable(true);
  tabs_->setDocumentMode(true);
  empty_ = new QLabel(tr("Double-click a failure pattern to open it here."), this);
  empty_->setAlignment(Qt::AlignCenter);
  empty_->setWordWrap(true);
  // The hint label and the tabs share the layout; Refresh shows exactly one of the two, depending
  // on whether any tab is open.
  layout->addWidget(empty_, 1);
  layout->addWidget(tabs_, 1);
  if (externalHardware) BuildExternalHardwarePanel();
  // Closing a tab goes through ClosePattern, so the pattern's view-open flag is cleared as well.
  connect(tabs_, &QTabWidget::tabCloseRequested, this, [this](int index) {
    if (auto* view = qobject_cast<QFCAbstractFailurePatternView*>(tabs_->widget(index))) ClosePattern(view->Pattern());
  });
  // A tab change shows the new current pattern's hardware, or hides the panel when that pattern is
  // not KR60.
  connect(tabs_, &QTabWidget::currentChanged, this, [this] { RefreshExternalHardware(); });
  // Patterns whose view was open when the document was saved open again.
  if (QFCFailurePatterns* patterns = system_.GetFailurePatterns()) {
    // The opener is set before OpenSavedViews, so saved views open through OpenPattern; Detach
    // clears it again.
    patterns->SetViewOpener([this](QFCAbstractFailurePattern& pattern) { OpenPattern(pattern); });
    patterns->OpenSavedViews();
  }
  Refresh();
}

QFCFaultboxView::~QFCFaultboxView() {
  Detach();
}

void QFCFaultboxView::Detach() {
  if (!attached_) return;
  attached_ = false;
  // With the opener cleared, the patterns can no longer open views here; the tabs and each
  // pattern's view flag are left alone.
  if (QFCFailurePatterns* patterns = system_.GetFailurePatterns()) patterns->SetViewOpener({});
  for (QFCAbstractFailurePatternView* view : Views()) view->Detach();
}

std::vector<QFCAbstractFailurePatternView*> QFCFaultboxView::Views() const {
  std::vector<QFCAbstractFailurePatternView*> views;
  for (int i = 0; i < tabs_->count(); ++i)
    if (auto* view = qobject_cast<QFCAbstractFailurePatternView*>(tabs_->widget(i))) views.push_back(view);
  return views;
}

QFCAbstractFailurePatternView* QFCFaultboxView::ViewOf(const QFCAbstractFailurePattern& pattern) const {
  for (QFCAbstractFailurePatternView* view : Views())
    if (&view->Pattern() == &pattern) return view;
  return nullptr;
}

QFCAbstractFailurePatternView* QFCFaultboxView::CurrentView() const {
  return qobject_cast<QFCAbstractFailurePatternView*>(tabs_->currentWidget());
}

QFCAbstractFailurePatternView* QFCFaultboxView::OpenPattern(QFCAbstractFailurePattern& pattern) {
  // After Detach, or for a pattern of another system, nothing is opened and null is returned.
  if (!attached_ || pattern.GetOwnerSystem() != &system_) return nullptr;
  QFCAbstractFailurePatternView* view = ViewOf(pattern);
  if (view == nullptr) {
    if (system_.GetPlatformType() == kPlatformKR60)
      view = new QFCFailurePatternViewKR60(pattern, runner_);
    else
      view = new QFCFailurePatternViewKR40(pattern, runner_);
    // deleteLater is needed because PatternGone is emitted from inside the view's own OnUpdate,
    // while the view is still running.
    connect(view, &QFCAbstractFailurePatternView::PatternGone, this, [this](QFCAbstractFailurePatternView* gone) {
      tabs_->removeTab(tabs_->indexOf(gone));
      gone->deleteLater();
      Refresh();
    });
    tabs_->addTab(view, Text(pattern.GetName()));
    // The flag is stored with the document, so OpenSavedViews reopens this tab next time.
    pattern.SetViewOpen(true);
  }
  tabs_->setCurrentWidget(view);
  Refresh();
  return view;
}

void QFCFaultboxView::ClosePattern(QFCAbstractFailurePattern& pattern) {
  QFCAbstractFailurePatternView* view = ViewOf(pattern);
  // A pattern without a view is left as it is, with its view flag unchanged.
  if (view == nullptr) return;
  tabs_->removeTab(tabs_->indexOf(view));
  // Detaching first stops the view from observing at once, and not only when the deferred delete
  // runs.
  view->Detach();
  view->deleteLater();
  // Stored with the document at its next save, like the open view.
  pattern.SetViewOpen(false);
  Refresh();
}

void QFCFaultboxView::Refresh() {
  if (!attached_) return;
  for (int i = 0; i < tabs_->count(); ++i) {
    auto* view = qobject_cast<QFCAbstractFailurePatternView*>(tabs_->widget(i));
    if (view == nullptr) continue;
    view->Refresh();
    QString title = Text(view->Pattern().GetName());
    // The title gets the suffix while any pin of the pattern is activated, and the tool tip
    // repeats the title.
    if (view->Pattern().IsAnyPinActivated()) title += tr(" (activated)");
    tabs_->setTabText(i, title);
    tabs_->setTabToolTip(i, title);
  }
  tabs_->setVisible(tabs_->count() > 0);
  empty_->setVisible(tabs_->count() == 0);
  RefreshExternalHardware();
}

// ---- KR60 external hardware ----

QFCKR60FailurePattern* QFCFaultboxView::CurrentKR60Pattern() const {
  QFCAbstractFailurePatternView* view = CurrentView();
  // dynamic_cast yields null for a pattern that is not KR60, and every panel handler and
  // RefreshExternalHardware stop on null.
  return view != nullptr ? dynamic_cast<QFCKR60FailurePattern*>(&view->Pattern()) : nullptr;
}

// Grid layout: rows 1 to 3 are resistor, measurement and source in kPanelItems order; column 0
// holds the labels, 1 the potential (rows 1 and 2 only), 2 and 3 the endpoints, 4 the value (row 1
// only), 5 the dialog buttons, and 6 takes the stretch.
void QFCFaultboxView::BuildExternalHardwarePanel() {
  // In a narrow window the panel scrolls rather than cutting its choices short.
  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  // The height is fixed below to the box plus one horizontal scroll bar, so the panel only ever
  // scrolls sideways.
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* box = new QGroupBox(tr("External hardware of the pattern"), scroll);
  box->setObjectName("ExternalHardware");
  external_ = scroll;
  auto* grid = new QGridLayout(box);
  grid->addWidget(new QLabel(tr("Potential"), box), 0, 1);
  grid->addWidget(new QLabel(tr("Endpoint A"), box), 0, 2);
  grid->addWidget(new QLabel(tr("Endpoint B"), box), 0, 3);
  const char* names[3] = {"Resistor", "Measurement", "Source"};
  const QString labels[3] = {tr("Resistor"), tr("Measurement"), tr("Source")};
  for (int row = 0; row < 3; ++row) {
    grid->addWidget(new QLabel(labels[row], box), row + 1, 0);
    for (int side = 0; side < 2; ++side) {
      auto* combo = new QComboBox(box);
      // Object names join the row name and the side, e.g. "ResistorEndpointA".
      combo->setObjectName(QString("%1Endpoint%2").arg(names[row]).arg(side == 0 ? 'A' : 'B'));
      combo->addItem(tr("not connected"), 0);
      // The item data is 0 for "not connected" and the endpoint number for 2 to 5; ConnectItem and
      // RefreshExternalHardware work with these data values, not with the item indexes.
      for (int endpoint = 2; endpoint <= 5; ++endpoint) combo->addItem(QString::number(endpoint), endpoint);
      endpoints_[row][side] = combo;
      grid->addWidget(combo, row + 1, 2 + side);
    }
    const int type = kPanelItems[row];
    // Both combos of a row call ConnectItem with both of the row's combos, so a change on either
    // side rewrites the item's whole connection.
    for (int side = 0; side < 2; ++side)
      connect(endpoints_[row][side], &QComboBox::activated, this,
              [this, row, type] { ConnectItem(type, endpoints_[row][0], endpoints_[row][1]); });
  }
  resistorPotential_ = new QComboBox(box);
  resistorPotential_->setObjectName("ResistorPotential");
  measurementPotential_ = new QComboBox(box);
  measurementPotential_->setObjectName("MeasurementPotential");
  grid->addWidget(resistorPotential_, 1, 1);
  grid->addWidget(measurementPotential_, 2, 1);
  const auto choosePotential = [this](QComboBox* combo, std::int32_t kind) {
    QFCKR60FailurePattern* pattern = CurrentKR60Pattern();
    if (syncing_ || pattern == nullptr) return;
    const int index = combo->currentData().toInt();
    std::vector<std::string> potentials;
    if (pattern->GetExternHardwareAdmin() != nullptr) pattern->GetExternHardwareAdmin()->GetPotentialNames(potentials);
    // The combo data is an index into the potential names; kNoPotential, or an index past the
    // list, picks kNoPotentialName. Example: with three names, data 2 picks the third name.
    const std::string name = index == QFCExternHardwarePot::kNoPotential || index >= static_cast<int>(potentials.size())
                                 ? QFCExternHardwareAdmin::kNoPotentialName
                                 : potentials[static_cast<std::size_t>(index)];
    pattern->SetPotentialChoice(name, kind);
    Refresh();
  };
  connect(resistorPotential_, &QComboBox::activated, this,
          [this, choosePotential] { choosePotential(resistorPotential_, QFCKR60FailurePattern::kKindResistor); });
  connect(measurementPotential_, &QComboBox::activated, this, [this, choosePotential] {
    choosePotential(measurementPotential_, QFCKR60FailurePattern::kKindMeasurement);
  });
  grid->addWidget(new QLabel(tr("Value"), box), 0, 4);
  resistorValue_ = new QSpinBox(box);
  resistorValue_->setObjectName("ResistorValue");
  resistorValue_->setRange(0, QFCKR60FailurePattern::kMaxResistorValue);
  // Without keyboard tracking, valueChanged fires on Enter, on focus loss or on the arrows, so the
  // pattern is not written once for each digit typed.
  resistorValue_->setKeyboardTracking(false);
  grid->addWidget(resistorValue_, 1, 4);
  connect(resistorValue_, &QSpinBox::valueChanged, this, [this](int value) {
    QFCKR60FailurePattern* pattern = CurrentKR60Pattern();
    // syncing_ matters here because the setValue in RefreshExternalHardware emits valueChanged;
    // the setter's result is dropped, and Refresh re-reads the value the pattern kept.
    if (syncing_ || pattern == nullptr) return;
    (void)pattern->SetResistorValue(value);
    Refresh();
  });
  auto* resistorDialog = new QPushButton(tr("Resis&tor..."), box);
  resistorDialog->setObjectName("ResistorDialog");
  auto* measurementDialog = new QPushButton(tr("&Measurement lines..."), box);
  measurementDialog->setObjectName("MeasurementDialog");
  grid->addWidget(resistorDialog, 1, 5);
  grid->addWidget(measurementDialog, 2, 5);
  grid->setColumnStretch(6, 1);
  // The combos size to their contents and the box keeps its full width, so a narrow window scrolls
  // sideways instead of squeezing the choices.
  for (QComboBox* combo : box->findChildren<QComboBox*>()) combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  box->setMinimumWidth(box->sizeHint().width());
  connect(resistorDialog, &QPushButton::clicked, this, [this] {
    // The view refreshes only when the dialog reports a change.
    if (QFCKR60FailurePattern* pattern = CurrentKR60Pattern(); pattern && EditResistorProperties(this, *pattern))
      Refresh();
  });
  connect(measurementDialog, &QPushButton::clicked, this, [this] {
    if (QFCKR60FailurePattern* pattern = CurrentKR60Pattern(); pattern && EditMeasurementProperties(this, *pattern))
      Refresh();
  });
  scroll->setWidget(box);
  scroll->setFixedHeight(box->sizeHint().height() + scroll->horizontalScrollBar()->sizeHint().height());
  layout()->addWidget(scroll);
}

void QFCFaultboxView::ConnectItem(int type, QComboBox* a, QComboBox* b) {
  QFCKR60FailurePattern* pattern = CurrentKR60Pattern();
  // Nothing is written while the panel is being filled, without a current KR60 pattern, or when
  // the pattern refuses writing.
  if (syncing_ || pattern == nullptr || !pattern->CheckWritable()) return;
  const int newA = a->currentData().toInt();
  const int newB = b->currentData().toInt();
  std::int32_t oldA = 0, oldB = 0;
  pattern->GetConnection(type, 0, oldA, oldB);
  // Free what the item held, then connect it where the user wants it; an
  // endpoint left open connects only the other side.
  if (oldA != 0 || oldB != 0) pattern->Connect(QFCExternHardware::kEmpty, 0, oldA, oldB);
  if (newA != 0 && newB != 0)
    pattern->Connect(type, 0, newA, newB);
  else if (newA != 0)
    pattern->Connect(type, 0, QFCExternHardwareAdmin::kSetEndpointA, newA);
  else if (newB != 0)
    pattern->Connect(type, 0, QFCExternHardwareAdmin::kSetEndpointB, newB);
  // Refresh re-reads the connection, so the combos show what the pattern actually accepted.
  Refresh();
}

void QFCFaultboxView::RefreshExternalHardware() {
  if (external_ == nullptr) return;
  QFCKR60FailurePattern* pattern = CurrentKR60Pattern();
  external_->setVisible(pattern != nullptr);
  if (pattern == nullptr) return;
  // syncing_ is set only after the early returns, so no path leaves it set.
  syncing_ = true;
  const QFCExternHardwareAdmin* admin = pattern->GetExternHardwareAdmin();
  std::vector<std::string> potentials;
  if (admin != nullptr) admin->GetPotentialNames(potentials);
  for (auto [combo, kind] : {std::pair{resistorPotential_, QFCKR60FailurePattern::kKindResistor},
                             std::pair{measurementPotential_, QFCKR60FailurePattern::kKindMeasurement}}) {
    combo->clear();
    // The combo is rebuilt on each refresh: only non-empty names at indexes below kPotentialCount
    // are listed, each with its index as data, followed by the no-potential item.
    for (int i = 0; i < QFCExternHardwarePot::kPotentialCount && i < static_cast<int>(potentials.size()); ++i)
      if (!potentials[static_cast<std::size_t>(i)].empty()) combo->addItem(Text(potentials[static_cast<std::size_t>(i)]), i);
    combo->addItem(Text(ResourceText(kResNoPotential)), QFCExternHardwarePot::kNoPotential);
    const int chosen = admin != nullptr ? admin->GetPotentialChoiceIndex(kind) : QFCExternHardwarePot::kNoPotential;
    // findData returns -1 for a choice that is not listed (e.g. an empty name), and std::max turns
    // that into the first item.
    combo->setCurrentIndex(std::max(0, combo->findData(chosen)));
  }
  for (int row = 0; row < 3; ++row) {
    std::int32_t a = 0, b = 0;
    pattern->GetConnection(kPanelItems[row], 0, a, b);
    // An endpoint value outside 0 and 2 to 5 is not found and shows as "not connected".
    endpoints_[row][0]->setCurrentIndex(std::max(0, endpoints_[row][0]->findData(a)));
    endpoints_[row][1]->setCurrentIndex(std::max(0, endpoints_[row][1]->findData(b)));
  }
  // A negative resistor value shows as 0, the spin box's minimum.
  resistorValue_->setValue(std::max(0, pattern->GetResistorValue()));
  // Nothing changes under an activated pattern or in a read-only document.
  external_->setEnabled(!pattern->IsReadOnly() && !pattern->IsAnyPinActivated());
  syncing_ = false;
}

QFCFaultboxView* MakeDocumentView(QFCSystem& system, QFCHardwareRunner runner, QWidget* parent) {
  // Only the KR60 view builds the external hardware panel; the KR40 view has none.
  if (system.GetPlatformType() == kPlatformKR60) return new QFCFaultboxView(system, std::move(runner), parent);
  return new QFCFaultboxKR40View(system, std::move(runner), parent);
}

}  // namespace faultbox
