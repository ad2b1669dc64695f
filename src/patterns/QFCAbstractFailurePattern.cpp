// The shared pattern operations: pins, PinConfig, the activation sequence,
// the shared part of Reset and of a failure class choice, and the pattern record.
#include "patterns/QFCAbstractFailurePattern.h"

#include <algorithm>
#include <vector>

#include "comm/QFCAbstractTransferInterface.h"
#include "config/QFCAbstractFailureClasses.h"
#include "config/QFCAbstractPin.h"
#include "platform/QFCReporter.h"
#include "platform/UserMode.h"
#include "patterns/QFCAbstractFailurePatternPin.h"
#include "patterns/QFCAbstractFailurePatternSafetyInterlock.h"
#include "patterns/QFCFailurePatternPins.h"
#include "patterns/QFCFailurePatterns.h"
#include "platform/Archive.h"
#include "platform/MessageTable.h"
#include "systems/QFCSystem.h"

namespace faultbox {

namespace {

// Message numbers passed to the reporter.
constexpr int kMsgPinIndex = 43;
constexpr int kMsgBuildFailed = 51;
constexpr int kMsgActivatedNotReset = 82;
constexpr int kMsgNoPinSelected = 89;
constexpr int kMsgNoPinCanBeActivated = 90;
constexpr int kMsgOtherPatternActive = 97;
constexpr int kMsgReadOnly = 118;
constexpr int kMsgNotConnected = 120;
constexpr int kMsgClassNotFound = 126;
constexpr int kMsgPatternActivated = 127;
constexpr int kMsgClassRefused = 129;
constexpr int kMsgClassNotDefined = 130;
constexpr int kMsgPinDeleted = 149;
constexpr int kMsgRelayVectorIndex = 150;
constexpr int kMsgActivating = 164;
constexpr int kMsgDeactivating = 166;
constexpr int kMsgResetFailed = 944;
constexpr int kMsgNoPinReady = 945;

// Places passed to ReportInternalFault to tell internal faults apart.
constexpr int kPlaceNoTransferInterface = 6002;
constexpr int kPlaceChoiceInvalidPin = 6003;
constexpr int kPlaceChoiceNoClasses = 6004;
constexpr int kPlaceChoiceNoMask = 6005;

}  // namespace

// `system` may be nullptr; each use of system_ below checks for that.
QFCAbstractFailurePattern::QFCAbstractFailurePattern(std::string name, QFCSystem* system)
    : QFCAbstractObjectData(std::move(name), kKindPattern, system), system_(system) {}

QFCAbstractFailurePattern::~QFCAbstractFailurePattern() {
  // The interlock refers to the pins: it goes first.
  interlock_.reset();
  pins_.reset();
}

bool QFCAbstractFailurePattern::IsServiceMode() {
  return GetUserMode() == 2;
}

QFCAbstractFailureClasses* QFCAbstractFailurePattern::GetFailureClasses() const {
  return system_ ? system_->GetFailureClasses() : nullptr;
}

// With no system, message 118 is reported with an empty system name.
bool QFCAbstractFailurePattern::CheckWritable() const {
  if (!IsReadOnly()) return true;
  TheReporter().ReportError(kMsgReadOnly, system_ ? system_->GetName() : std::string());
  return false;
}

// Loading in Serialize calls the base SetName directly, so a loaded name does not mark the
// document modified.
void QFCAbstractFailurePattern::SetName(std::string name) {
  QFCAbstractObjectData::SetName(std::move(name));
  SetModified();
}

// The system's observers get this pattern as `extra` when none is given, while the patterns get
// `extra` as passed, possibly nullptr. In a collection, every pattern of it, this one included, is
// notified; without a collection, only this one is.
void QFCAbstractFailurePattern::UpdateViews(int hint, void* extra) {
  if (system_) system_->NotifyObservers(hint, extra ? extra : this);
  if (collection_) {
    for (int i = 0; i < collection_->GetCount(); ++i) collection_->GetAt(i)->NotifyObservers(hint, extra);
  } else {
    NotifyObservers(hint, extra);
  }
}

// The function-local static is shared by all patterns and is created on first use; the language
// makes that initialization thread-safe.
QFCAbstractFailurePattern::TransferProgress& QFCAbstractFailurePattern::Progress() {
  static TransferProgress progress;
  return progress;
}

// Only a loaded flag of 1 opens a view. Setting it to -1 afterwards stops a second open and makes
// Serialize store viewOpen_ from then on.
void QFCAbstractFailurePattern::OpenSavedView() {
  if (viewFlag_ != 1) return;
  // Without a front end (command line, scripts) the flag stays for the next
  // one that shows the document, and for the next save.
  if (!collection_ || !collection_->GetViewOpener()) return;
  collection_->GetViewOpener()(*this);
  viewFlag_ = -1;
}

// For example, a view loaded with flag 1 and then closed ends with viewOpen_ false and flag -1, so
// the next save stores 0.
void QFCAbstractFailurePattern::SetViewOpen(bool open) {
  viewOpen_ = open;
  // From now on the view itself says what is stored.
  viewFlag_ = -1;
}

// ---- platform operations: the base behaviour ----

HRESULT QFCAbstractFailurePattern::Initialize() {
  // Creates an empty pin collection; Serialize creates one too if loading runs first.
  pins_ = std::make_unique<QFCFailurePatternPins>(this);
  return FAULTBOX_OK;
}

// The interlock goes first because it refers to the pins; the pins then give back their failure
// class uses before they are destroyed.
void QFCAbstractFailurePattern::ReleaseParts() {
  interlock_.reset();
  if (pins_) {
    // The uses the pins hold would otherwise stay taken for good.
    pins_->ReleaseFailureClasses();
    pins_.reset();
  }
}

std::unique_ptr<QFCAbstractPin> QFCAbstractFailurePattern::CreatePlaceholderPin() {
  return nullptr;
}

std::unique_ptr<QFCAbstractFailurePatternPin> QFCAbstractFailurePattern::CreatePatternPin() {
  return nullptr;
}

// The base has no translation into pin settings and always fails; platforms override this.
HRESULT QFCAbstractFailurePattern::SetFailureClass(QFCAbstractFailurePatternPin*, std::int32_t,
                                                   std::int32_t) {
  return E_FAULTBOX;
}

bool QFCAbstractFailurePattern::IsFailureClassAllowed(const QFCAbstractFailurePatternPin*,
                                                      std::int32_t) const {
  return true;
}

// The vector must hold at least kPinConfigEntries entries. For example, a PinConfig of {on, 0, on,
// 0, 0} gives {1, 0, 1, 0, 0}; positions past the PinConfig keep their values.
bool QFCAbstractFailurePattern::FillRequirementVector(const QFCAbstractFailurePatternPin* pin,
                                                      std::vector<std::uint32_t>& vector) {
  if (pin == nullptr || vector.size() < QFCAbstractFailurePatternPin::kPinConfigEntries) return false;
  const auto& config = pin->GetPinConfig();
  for (std::size_t k = 0; k < config.size(); ++k)
    vector[k] = config[k] == QFCAbstractFailurePatternPin::kEntryOn ? 1 : 0;
  return true;
}

void QFCAbstractFailurePattern::FreeMessages(QFCMessageList& messages) {
  messages.clear();
}

// The base has no messages, so building fails and ActivatePattern reports message 51.
HRESULT QFCAbstractFailurePattern::TransferMessages(QFCMessageList&, bool) {
  return E_FAULTBOX;
}

bool QFCAbstractFailurePattern::BuildMessages(QFCMessageList&, bool) {
  return false;
}

// Without an interlock the result is false. The interlock checks every pin unless the pattern is
// in service mode with a system and a given pin, in which case only that pin is checked. Views are
// told only when one is open or observers exist, and the document is always marked modified.
bool QFCAbstractFailurePattern::OnPinChanged(QFCAbstractFailurePatternPin* pin) {
  bool result = false;
  if (interlock_) {
    if (system_ == nullptr || !IsServiceMode() || pin == nullptr)
      result = interlock_->CheckAll();
    else
      result = interlock_->CheckPin(pin);
  }
  if (viewOpen_ || !GetObservers().empty()) UpdateViews(pin ? kHintPinChanged : kHintChanged, pin);
  SetModified();
  return result;
}

// ---- pins ----

int QFCAbstractFailurePattern::GetPinCount() const {
  return pins_ ? pins_->GetCount() : 0;
}

QFCAbstractFailurePatternPin* QFCAbstractFailurePattern::GetPinAt(int index) const {
  if (!pins_ || index < 0 || index >= pins_->GetCount()) {
    // An index outside the list, or a pattern without a pin collection, is reported as an internal
    // message carrying the index.
    TheReporter().ReportInternal(kMsgPinIndex, std::to_string(index));
    return nullptr;
  }
  return pins_->GetAt(index);
}

// Null entries and entries that give no pattern pin are skipped. Once the pattern is writable the
// result is true even if nothing was added, and the interlock rechecks every pin.
bool QFCAbstractFailurePattern::AddPins(const std::vector<QFCAbstractPin*>& pins) {
  if (!CheckWritable() || !pins_) return false;
  for (QFCAbstractPin* pin : pins) {
    if (pin == nullptr) continue;
    // An entry that yields no pattern pin has been reported and is skipped.
    QFCAbstractFailurePatternPin* out = nullptr;
    pins_->AddPin(pin, out, false);
  }
  OnPinChanged(nullptr);
  SetModified();
  return true;
}

bool QFCAbstractFailurePattern::RemovePins(const std::vector<QFCAbstractFailurePatternPin*>& pins) {
  if (!CheckWritable() || !pins_) return false;
  const bool result = pins_->RemovePins(pins);
  SetModified();
  OnPinChanged(nullptr);
  return result;
}

// Selection only: the document is not marked modified and the interlock does not run.
void QFCAbstractFailurePattern::SelectAllPins(bool select) {
  if (!pins_) return;
  for (const auto& pin : pins_->GetList()) pin->SetSelected(select);
  UpdateViews(kHintChanged);
}

// Null pins and pins of other patterns are skipped silently. Activated pins keep their PinConfig
// with warning 82. The document is marked modified even when nothing changed.
void QFCAbstractFailurePattern::ResetPinConfigs(const std::vector<QFCAbstractFailurePatternPin*>& pins) {
  if (!CheckWritable()) return;
  for (QFCAbstractFailurePatternPin* pin : pins) {
    if (pin == nullptr || pin->GetPattern() != this) continue;
    if (pin->IsActivated()) {
      TheReporter().ReportWarning(kMsgActivatedNotReset, pin->GetPinName());
      continue;
    }
    // All five PinConfig entries are set to zero.
    pin->SetPinConfigs({0, 0, 0, 0, 0});
  }
  if (interlock_) interlock_->CheckAll();
  UpdateViews(kHintChanged);
  SetModified();
}

// Unlike ResetPinConfigs, activated pins are skipped without a warning. The result is the
// interlock's full check.
bool QFCAbstractFailurePattern::ClearAllPinConfigs() {
  if (!CheckWritable() || !pins_) return false;
  for (const auto& pin : pins_->GetList())
    if (!pin->IsActivated()) pin->SetPinConfigs({0, 0, 0, 0, 0});
  const bool result = OnPinChanged(nullptr);
  SetModified();
  return result;
}

// ---- Reset ----

QFCAbstractFailurePattern::ResetOutcome QFCAbstractFailurePattern::ResetBase() {
  // Activated pins are checked first, so a read-only document with activated pins yields
  // kPinActivated and no message 118; no PinConfig is changed then.
  if (IsAnyPinActivated()) return ResetOutcome::kPinActivated;
  if (!CheckWritable()) return ResetOutcome::kReadOnly;
  if (pins_)
    for (const auto& pin : pins_->GetList()) pin->SetPinConfigs({0, 0, 0, 0, 0});
  UpdateViews(kHintChanged);
  SetModified();
  return ResetOutcome::kDone;
}

// Any outcome other than kDone becomes false; platforms that must tell the cases apart call
// ResetBase.
bool QFCAbstractFailurePattern::Reset() {
  return ResetBase() == ResetOutcome::kDone;
}

// ---- activation ----

bool QFCAbstractFailurePattern::IsAnyPinActivated() const {
  if (!pins_) return false;
  for (const auto& pin : pins_->GetList())
    if (pin->IsActivated()) return true;
  return false;
}

int QFCAbstractFailurePattern::CountSelectedPins() const {
  int count = 0;
  if (pins_)
    for (const auto& pin : pins_->GetList())
      if (pin->IsSelected()) ++count;
  return count;
}

bool QFCAbstractFailurePattern::CanAnyPinBeActivated() const {
  if (!pins_) return false;
  for (const auto& pin : pins_->GetList())
    if (pin->CanBeActivated()) return true;
  return false;
}

// Clears the flags in memory only; nothing is sent to the hardware.
void QFCAbstractFailurePattern::ClearActivatedFlags() {
  if (pins_)
    for (const auto& pin : pins_->GetList()) pin->SetActivated(false);
  UpdateViews(kHintActivation);
}

// With a collection, the system's hardware reset runs and its failure is reported as message 944;
// without a collection, only the activated flags are cleared.
void QFCAbstractFailurePattern::ResetHardwareAfterFailure() {
  if (collection_) {
    if (collection_->ResetHardware() != FAULTBOX_OK)
      TheReporter().ReportError(kMsgResetFailed, system_ ? system_->GetName() : std::string());
  } else {
    ClearActivatedFlags();
  }
}

HRESULT QFCAbstractFailurePattern::InternalFault(int place) {
  TheReporter().ReportInternalFault(place);
  return E_FAULTBOX_NULL_POINTER;
}

// Two failures are possible: a system without an interface (an internal fault at `placeMissing`),
// or an interface that is not connected (message 120, E_FAULTBOX_NOT_CONNECTED_TO_HARDWARE).
QFCAbstractTransferInterface* QFCAbstractFailurePattern::ConnectedTransferInterface(int placeMissing,
                                                                                    HRESULT& result) const {
  QFCAbstractTransferInterface* transfer = system_ ? system_->GetTransferInterface() : nullptr;
  if (transfer == nullptr) {
    result = InternalFault(placeMissing);
    return nullptr;
  }
  if (!transfer->IsConnected()) {
    TheReporter().ReportError(kMsgNotConnected);
    result = E_FAULTBOX_NOT_CONNECTED_TO_HARDWARE;
    return nullptr;
  }
  return transfer;
}

HRESULT QFCAbstractFailurePattern::ActivatePattern(bool activate) {
  // The info message goes out before any check, so it appears even when the request is refused.
  TheReporter().ReportInfo(activate ? kMsgActivating : kMsgDeactivating, GetName());
  // Nothing is on the hardware: nothing to send, connected or not.
  if (!activate && !IsAnyPinActivated()) return FAULTBOX_OK;

  HRESULT result = FAULTBOX_OK;
  if (ConnectedTransferInterface(kPlaceNoTransferInterface, result) == nullptr) return result;
  // At most one pattern of a system holds activated pins.
  QFCAbstractFailurePattern* active = nullptr;
  // Another active pattern blocks deactivation as well as activation.
  if (collection_ && collection_->GetActivatedPattern(active) && active != this) {
    TheReporter().ReportError(kMsgOtherPatternActive, active->GetName());
    return E_FAULTBOX;
  }
  // No selected pin fails both directions, before any pin is deselected below.
  if (CountSelectedPins() == 0) {
    TheReporter().ReportError(kMsgNoPinSelected);
    return E_FAULTBOX;
  }
  if (!CanAnyPinBeActivated()) {
    TheReporter().ReportError(kMsgNoPinCanBeActivated);
    return E_FAULTBOX_FAILURECLASS_NOT_CONFIGURATED;
  }
  // The pins to switch on now; those activated before stay as they are.
  std::vector<QFCAbstractFailurePatternPin*> switchedOn;
  bool anySelected = false;
  for (const auto& pin : pins_->GetList()) {
    // Pins that are selected but not ready lose their selection, and it stays lost even when a
    // later step fails.
    if (pin->IsSelected() && !pin->IsReadyForActivation()) pin->SetSelected(false);
    if (!pin->IsSelected()) continue;
    anySelected = true;
    if (!pin->IsActivated()) switchedOn.push_back(pin.get());
  }
  // Without a pin to switch, frames of the external hardware alone would
  // still go out, and the activation would pass for one that switched.
  if (activate && !anySelected) {
    TheReporter().ReportError(kMsgNoPinReady, GetName());
    return E_FAULTBOX_ACTIVATE_FAILURE_PATTERN;
  }

  QFCMessageList messages;
  // This relies on BuildMessages deselecting the pins it leaves out.
  const auto leftOut = [](const QFCAbstractFailurePatternPin* pin) { return !pin->IsSelected(); };
  if (!BuildMessages(messages, activate)) {
    TheReporter().ReportError(kMsgBuildFailed);
    result = E_FAULTBOX_MESSAGE_BUILD;
  } else if (activate && !switchedOn.empty() && std::all_of(switchedOn.begin(), switchedOn.end(), leftOut)) {
    // The builder left out every pin that was to go on (it said why).
    TheReporter().ReportError(kMsgNoPinReady, GetName());
    result = E_FAULTBOX_ACTIVATE_FAILURE_PATTERN;
  } else {
    // On success each still selected pin takes the requested state, so deactivation clears their
    // flags; pins the builder deselected keep theirs.
    result = TransferMessages(messages, activate);
    if (result == FAULTBOX_OK) {
      for (const auto& pin : pins_->GetList())
        if (pin->IsSelected()) pin->SetActivated(activate);
    } else {
      // What reached the hardware is unknown: switch every relay back.
      ResetHardwareAfterFailure();
    }
  }
  // Runs on every path after the build attempt, whether it failed or succeeded.
  FreeMessages(messages);
  UpdateViews(kHintActivation);
  return result;
}

// ---- the shared part of a failure class choice ----

HRESULT QFCAbstractFailurePattern::CheckFailureClassChoice(QFCAbstractFailurePatternPin* pin,
                                                           std::int32_t failureClassId,
                                                           std::int32_t relayVectorIndex,
                                                           std::uint64_t& mask) {
  // The checks run in a fixed order, and the first refusal returns with its own message and code.
  // Read-only is reported here directly, with the same message 118 that CheckWritable uses.
  if (IsReadOnly()) {
    TheReporter().ReportError(kMsgReadOnly, system_ ? system_->GetName() : std::string());
    return E_FAULTBOX;
  }
  if (pin == nullptr || pin->GetPattern() != this || pin->GetPin() == nullptr) {
    TheReporter().ReportInternalFault(kPlaceChoiceInvalidPin);
    return E_FAULTBOX_NULL_POINTER;
  }
  if (!pin->IsFromPinFile()) {
    TheReporter().ReportError(kMsgPinDeleted, pin->GetPinName(), pin->GetEcuName());
    return E_FAULTBOX_PIN_WAS_DELETED_FROM_PIN_FILE;
  }
  if (IsAnyPinActivated()) {
    TheReporter().ReportError(kMsgPatternActivated);
    return E_FAULTBOX_FAILURE_PATTERN_ARE_ACTIVATED;
  }
  if (!pin->HasDefinedFailureClass(failureClassId)) {
    TheReporter().ReportError(kMsgClassNotDefined, pin->GetPinName());
    return E_FAULTBOX;
  }
  QFCAbstractFailureClasses* classes = GetFailureClasses();
  QFCAbstractFailureClass* failureClass = classes ? classes->FindById(failureClassId) : nullptr;
  if (failureClass == nullptr) {
    TheReporter().ReportError(kMsgClassNotFound,
                         std::to_string(failureClassId) + "(" + std::to_string(relayVectorIndex) + ")");
    return E_FAULTBOX;
  }
  // A negative index names no relay vector either.
  if (relayVectorIndex < 0 || relayVectorIndex >= failureClass->GetPossibilityCount()) {
    TheReporter().ReportError(kMsgRelayVectorIndex, std::to_string(failureClassId),
                         std::to_string(relayVectorIndex));
    return E_FAULTBOX_INVALID_PARAMETER;
  }
  if (!IsFailureClassAllowed(pin, failureClassId)) {
    TheReporter().ReportError(kMsgClassRefused);
    return E_FAULTBOX;
  }
  if (failureClass->GetPossibilityCount() == 0) {
    TheReporter().ReportInternalFault(kPlaceChoiceNoClasses);
    return E_FAULTBOX_INVALID_PARAMETER;
  }
  // `mask` holds the chosen relay vector's mask only when FAULTBOX_OK is returned.
  if (!failureClass->GetRelayMask(relayVectorIndex, mask)) {
    TheReporter().ReportInternalFault(kPlaceChoiceNoMask);
    return E_FAULTBOX_INVALID_PARAMETER;
  }
  return FAULTBOX_OK;
}

// ---- the pattern record ----

void QFCAbstractFailurePattern::Serialize(Archive& ar) {
  // Loading can run before Initialize, so the pin collection is created on demand.
  if (!pins_) pins_ = std::make_unique<QFCFailurePatternPins>(this);
  if (ar.IsStoring()) {
    // Stores 1 when the view is open now, or when a loaded 1 has not yet been handled by a front
    // end; a flag of -1 with the view closed stores 0.
    ar.WriteI32(viewOpen_ || viewFlag_ == 1 ? 1 : 0);
    ar.WriteString(GetName());
    int lost = 0;
    pins_->Serialize(ar, lost);
    return;
  }
  // The loaded value is kept as read; OpenSavedView acts only on 1.
  viewFlag_ = ar.ReadI32();
  QFCAbstractObjectData::SetName(ar.ReadString());
  int lost = 0;
  pins_->Serialize(ar, lost);
  // A positive lost count from the pins is added to the collection's; without a collection it is
  // dropped.
  if (lost > 0 && collection_) collection_->AddLostPins(lost);
}

}  // namespace faultbox
