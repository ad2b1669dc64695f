// The shared pattern pin: names and module of the referenced pin, PinConfig
// changes, and the failure class the interlock gives it.
#include "patterns/QFCAbstractFailurePatternPin.h"
#include "platform/MessageTable.h"

#include <cstdio>

#include "config/QFCAbstractFailureClass.h"
#include "config/QFCAbstractPin.h"
#include "config/QFCECU.h"
#include "config/QFCFSHelper.h"
#include "platform/QFCReporter.h"
#include "patterns/QFCAbstractFailurePattern.h"
#include "systems/QFCSystem.h"

namespace faultbox {

namespace {

// Message numbers handed to TheReporter().ReportError as the message to show.
constexpr int kMsgReadOnly = 118;
constexpr int kMsgClassNotFound = 126;

// Resource text numbers passed to ResourceText; the refusal and not-ready texts take their
// arguments from the calls below.
constexpr int kResNoFailureClass = 6764;
constexpr int kResSharedEntry = 6766;
constexpr int kResNoClass = 6777;
constexpr int kResNoneDefined = 6778;
constexpr int kResNoneInFile = 6779;
constexpr int kResEntriesForbidden = 6780;
constexpr int kResBoard = 6781;
constexpr int kResUsedUp = 6782;
constexpr int kResNothingFits = 6783;
constexpr int kResEcuDisabled = 6784;
constexpr int kResNotInPinFile = 6785;
constexpr int kResModuleSilent = 6786;
constexpr int kResNotConfigured = 6787;
constexpr int kResClassTextFormat = 6788;

// Place codes for ReportInternalFault, one per call site, so a reported fault names the check that
// failed.
constexpr int kPlacePinNameNoPin = 6101;
constexpr int kPlaceEcuNameNoPin = 6102;
constexpr int kPlaceSetClassInvalid = 6103;
constexpr int kPlaceAdjustedNoPattern = 6104;
constexpr int kPlaceAdjustedNotFound = 6105;
constexpr int kPlaceDefinedIdNoPin = 6106;
constexpr int kPlaceDefinedClassesInvalid = 6107;
constexpr int kPlaceSetPinConfigNoPattern = 6108;
constexpr int kPlacePinConfigNotAllowed = 6109;

// A failure class entry's ID: the entry up to its parameter list, if any.
bool EntryToId(const std::string& entry, std::int32_t& id) {
  // With no '(' find returns npos, and substr(0, npos) takes the whole entry: "12(3)" gives 12,
  // and "12" gives 12 as well.
  const std::size_t open = entry.find('(');
  std::uint32_t value = 0;
  // The number is parsed as unsigned decimal, so a sign or any other character makes the entry
  // unreadable and the call returns false.
  if (!QFCFSHelper::StringToNumber(std::string_view(entry).substr(0, open), value, 10)) return false;
  // A parsed value above the int32 range wraps to a negative ID in the cast.
  id = static_cast<std::int32_t>(value);
  return true;
}

}  // namespace

// The name starts empty. failureClassText_ starts with the not-configured text, unlike the
// no-failure-class text that ResetFailureClass sets.
QFCAbstractFailurePatternPin::QFCAbstractFailurePatternPin(QFCAbstractFailurePattern* pattern)
    : QFCAbstractObjectData(std::string(), kKindPin, pattern),
      pattern_(pattern),
      failureClassText_(ResourceText(kResNotConfigured)) {}

QFCAbstractFailurePatternPin::~QFCAbstractFailurePatternPin() = default;

// Null when the pin has no pattern, so every caller checks the result before using it.
QFCAbstractFailureClasses* QFCAbstractFailurePatternPin::FailureClasses() const {
  return pattern_ ? pattern_->GetFailureClasses() : nullptr;
}

// ---- the referenced pin ----

std::string QFCAbstractFailurePatternPin::GetPinName() const {
  // The name getters report an internal fault and return an empty string when no pin is attached,
  // instead of failing.
  if (pin_ == nullptr) {
    TheReporter().ReportInternalFault(kPlacePinNameNoPin);
    return {};
  }
  return pin_->PinName();
}

std::string QFCAbstractFailurePatternPin::GetEcuName() const {
  if (pin_ == nullptr) {
    TheReporter().ReportInternalFault(kPlaceEcuNameNoPin);
    return {};
  }
  return pin_->EcuName();
}

// A pin counts as from the pin file only when one is attached and its GetCompareOnLoad flag is
// set. Both readiness checks depend on it.
bool QFCAbstractFailurePatternPin::IsFromPinFile() const {
  return pin_ != nullptr && pin_->GetCompareOnLoad();
}

int QFCAbstractFailurePatternPin::GetDefinedFailureClassCount() const {
  return pin_ ? static_cast<int>(pin_->GetFailureClassCount()) : 0;
}

// The index runs over the pin's own failure class entries. A negative index, one past the end, or
// an unreadable entry gives E_FAULTBOX; the output is written only on success.
HRESULT QFCAbstractFailurePatternPin::GetDefinedFailureClassId(int index,
                                                               std::int32_t& failureClassId) const {
  if (pin_ == nullptr) {
    TheReporter().ReportInternalFault(kPlaceDefinedIdNoPin);
    return E_FAULTBOX_NULL_POINTER;
  }
  // The entries are made ready before they are read, so the list is never read before it is
  // filled.
  pin_->EnsureFailureClasses();
  const auto& entries = pin_->GetFailureClasses();
  if (index < 0 || static_cast<std::size_t>(index) >= entries.size()) return E_FAULTBOX;
  return EntryToId(entries[static_cast<std::size_t>(index)], failureClassId) ? FAULTBOX_OK : E_FAULTBOX;
}

// Scans the entries in order. The first unreadable entry ends the scan with false, even when a
// later entry holds the ID.
bool QFCAbstractFailurePatternPin::HasDefinedFailureClass(std::int32_t failureClassId) {
  if (pin_ == nullptr) return false;
  pin_->EnsureFailureClasses();
  for (const std::string& entry : pin_->GetFailureClasses()) {
    std::int32_t id = 0;
    if (!EntryToId(entry, id)) return false;
    if (id == failureClassId) return true;
  }
  return false;
}

// Output is cleared first. An ID the pattern's classes do not know is skipped without a report. An
// unreadable entry returns false and leaves the classes found so far in the vector.
bool QFCAbstractFailurePatternPin::GetDefinedFailureClasses(
    std::vector<QFCAbstractFailureClass*>& classes) const {
  classes.clear();
  QFCAbstractFailureClasses* all = FailureClasses();
  if (pattern_ == nullptr || pin_ == nullptr || all == nullptr) {
    TheReporter().ReportInternalFault(kPlaceDefinedClassesInvalid);
    return false;
  }
  pin_->EnsureFailureClasses();
  for (const std::string& entry : pin_->GetFailureClasses()) {
    std::int32_t id = 0;
    if (!EntryToId(entry, id)) return false;
    if (QFCAbstractFailureClass* fc = all->FindById(id)) classes.push_back(fc);
  }
  return true;
}

// Turns refusal_, as the interlock set it, into user text. kNone gives an empty string, which
// GetNotReadyReason treats as "no reason given".
std::string QFCAbstractFailurePatternPin::GetRefusalReason() const {
  auto text = [](int id, std::initializer_list<std::string_view> args = {}) {
    return ResourceText(id, args);
  };
  switch (refusal_) {
    case Refusal::kNone:
      return {};
    case Refusal::kNoneDefined:
      return text(kResNoneDefined);
    case Refusal::kNoneInFile: {
      std::string ids;
      // Lists every readable defined ID, joined by ", ": IDs 3 and 7 give "3, 7". Entries that
      // fail to parse are left out of the list.
      for (int i = 0; i < GetDefinedFailureClassCount(); ++i) {
        std::int32_t id = 0;
        if (GetDefinedFailureClassId(i, id) == FAULTBOX_OK)
          ids += (ids.empty() ? "" : ", ") + std::to_string(id);
      }
      return text(kResNoneInFile, {ids});
    }
    case Refusal::kEntriesForbidden:
      return text(kResEntriesForbidden);
    case Refusal::kBoard:
      return text(kResBoard);
    case Refusal::kUsedUp:
      return text(kResUsedUp, {std::to_string(refusalClassId_)});
    case Refusal::kNothingFits:
      return text(kResNothingFits);
    case Refusal::kSharedEntry:
      return text(kResSharedEntry);
  }
  return {};
}

// Runs the same checks as IsReadyForActivation, in the same order, so the text names the first
// check that fails. A ready pin gets an empty string.
std::string QFCAbstractFailurePatternPin::GetNotReadyReason() const {
  if (IsReadyForActivation()) return {};
  if (pin_ == nullptr || !IsFromPinFile()) return ResourceText(kResNotInPinFile);
  if (!canBeActivated_) {
    std::string reason = GetRefusalReason();
    // When refusal_ gives no text, the generic no-class text stands in so the reason is never
    // empty here.
    return reason.empty() ? ResourceText(kResNoClass) : reason;
  }
  const QFCECU* ecu = pin_->GetEcu();
  if (ecu == nullptr || !ecu->IsEnabled())
    return ResourceText(kResEcuDisabled, {GetEcuName()});
  std::uint32_t address = 0;
  char text[16] = "?";
  // The address is printed as at least three hex digits: 0x5 gives "0x005" and 0x1A2B gives
  // "0x1A2B". Without a known address, "?" stays.
  if (GetModuleAddress(address)) std::snprintf(text, sizeof text, "0x%03X", address);
  return ResourceText(kResModuleSilent, {text});
}

// Every condition must hold: the interlock allows activation, a pin from the pin file is attached,
// its ECU exists and is enabled, and the owner system has heard from the pin's module address.
bool QFCAbstractFailurePatternPin::IsReadyForActivation() const {
  if (!canBeActivated_ || pin_ == nullptr || !IsFromPinFile()) return false;
  const QFCECU* ecu = pin_->GetEcu();
  if (ecu == nullptr || !ecu->IsEnabled()) return false;
  const QFCSystem* system = pattern_ ? pattern_->GetOwnerSystem() : nullptr;
  std::uint32_t address = 0;
  return system != nullptr && GetModuleAddress(address) && system->HasModuleAnswered(address);
}

// ---- platform operations: the base behaviour ----

bool QFCAbstractFailurePatternPin::GetModuleAddress(std::uint32_t&) const {
  // The base knows no module address, so on its own IsReadyForActivation is always false and
  // GetNotReadyReason shows "?".
  return false;
}

bool QFCAbstractFailurePatternPin::GetModuleChannels(std::vector<std::uint32_t>&) const {
  return false;
}

// The base refuses every entry and value, so SetPinConfig stops at this check unless a platform
// class allows the change.
bool QFCAbstractFailurePatternPin::IsPinConfigAllowed(int, std::uint32_t) const {
  return false;
}

// ---- failure class ----

bool QFCAbstractFailurePatternPin::SetFailureClass(const std::vector<QFTFoundFailureClass>& found) {
  // Only the first found entry is used. An empty list, missing classes or an unknown ID reports a
  // fault and returns false, and the pin's current class stays as it was.
  QFCAbstractFailureClasses* classes = FailureClasses();
  QFCAbstractFailureClass* failureClass =
      found.empty() || classes == nullptr ? nullptr : classes->FindById(found.front().failureClassId);
  if (failureClass == nullptr) {
    TheReporter().ReportInternalFault(kPlaceSetClassInvalid);
    return false;
  }
  failureClassId_ = found.front().failureClassId;
  relayVectorIndex_ = found.front().relayVectorIndex;
  failureClass->TryUse();
  // The displayed text is built from the class name, the ID and the relay vector index chosen.
  failureClassText_ = ResourceText(
      kResClassTextFormat,
      {failureClass->GetName(), std::to_string(failureClassId_), std::to_string(relayVectorIndex_)});
  return true;
}

// -1 in both fields means no class. The class's use count is not touched here; ReleaseFailureClass
// releases it before calling this.
void QFCAbstractFailurePatternPin::ResetFailureClass() {
  failureClassId_ = -1;
  relayVectorIndex_ = -1;
  failureClassText_ = ResourceText(kResNoFailureClass);
}

// The outputs are written only when a class is returned. Marking the possibility as selected on
// the class is a side effect that callers rely on before reading the class.
QFCAbstractFailureClass* QFCAbstractFailurePatternPin::GetAdjustedFailureClass(
    std::int32_t& failureClassId, std::int32_t& relayVectorIndex) {
  if (pattern_ == nullptr) {
    TheReporter().ReportInternalFault(kPlaceAdjustedNoPattern);
    return nullptr;
  }
  // An unset class is normal, so it returns null without any report.
  if (failureClassId_ == -1 || relayVectorIndex_ == -1) return nullptr;
  QFCAbstractFailureClasses* classes = FailureClasses();
  QFCAbstractFailureClass* failureClass = classes ? classes->FindById(failureClassId_) : nullptr;
  if (failureClass != nullptr && failureClass->HasPossibility(relayVectorIndex_)) {
    failureClassId = failureClassId_;
    relayVectorIndex = relayVectorIndex_;
    failureClass->SetSelectedPossibility(relayVectorIndex_);
    return failureClass;
  }
  // The class or its possibility has gone since it was set. The error names both as "id(index)",
  // for example "12(3)".
  TheReporter().ReportError(kMsgClassNotFound,
                       std::to_string(failureClassId_) + "(" + std::to_string(relayVectorIndex_) + ")");
  TheReporter().ReportInternalFault(kPlaceAdjustedNotFound);
  return nullptr;
}

// Releases the use before ResetFailureClass clears failureClassId_, which is needed to find the
// class. The pin also loses its permission to activate.
void QFCAbstractFailurePatternPin::ReleaseFailureClass() {
  if (failureClassId_ == -1) return;
  QFCAbstractFailureClasses* classes = FailureClasses();
  if (QFCAbstractFailureClass* failureClass = classes ? classes->FindById(failureClassId_) : nullptr)
    failureClass->ReleaseUse();
  ResetFailureClass();
  canBeActivated_ = false;
}

// ---- PinConfig ----

void QFCAbstractFailurePatternPin::GetPinConfig(std::uint32_t& e0, std::uint32_t& e1, std::uint32_t& e2,
                                                std::uint32_t& e3, std::uint32_t& e4) const {
  e0 = pinConfig_[0];
  e1 = pinConfig_[1];
  e2 = pinConfig_[2];
  e3 = pinConfig_[3];
  e4 = pinConfig_[4];
}

// Checks run in this order: a pattern exists, the document is not read-only, the platform allows
// the change, and the index is in range. Only then is the value written.
bool QFCAbstractFailurePatternPin::SetPinConfig(int index, std::uint32_t value, bool updateViews) {
  if (pattern_ == nullptr) {
    TheReporter().ReportInternalFault(kPlaceSetPinConfigNoPattern);
    return false;
  }
  if (pattern_->IsReadOnly()) {
    QFCSystem* system = pattern_->GetOwnerSystem();
    TheReporter().ReportError(kMsgReadOnly, system ? system->GetName() : std::string());
    // Refreshing the views brings any control that already shows the refused value back to the
    // stored one.
    pattern_->UpdateViews();
    return false;
  }
  if (!IsPinConfigAllowed(index, value)) return false;
  // IsPinConfigAllowed has vouched for the index; a platform that lets a
  // wider one through must not write past the entries.
  if (index < 0 || index >= kPinConfigEntries) {
    TheReporter().ReportInternalFault(kPlacePinConfigNotAllowed);
    return false;
  }
  // Only the low 8 bits are kept: 0x1FF is stored as 0xFF.
  pinConfig_[static_cast<std::size_t>(index)] = value & 0xFF;
  // The pattern hears about every accepted change. Passing false for updateViews lets callers set
  // several entries and refresh the views once afterwards.
  pattern_->OnPinChanged(this);
  if (updateViews) pattern_->UpdateViews(QFCAbstractFailurePattern::kHintPinChanged, this);
  return true;
}

bool QFCAbstractFailurePatternPin::ClearPinConfig() {
  // Unlike SetPinConfig, a missing pattern returns false here without a report.
  if (pattern_ == nullptr) return false;
  if (pattern_->IsReadOnly()) {
    QFCSystem* system = pattern_->GetOwnerSystem();
    TheReporter().ReportError(kMsgReadOnly, system ? system->GetName() : std::string());
    return false;
  }
  // An activated pin's relays are on the hardware: its settings stay.
  if (activated_) return false;
  // Returns all five entries to zero.
  pinConfig_ = {0, 0, 0, 0, 0};
  // Unlike SetPinConfig, no pin is passed, and the document is marked modified here.
  pattern_->OnPinChanged(nullptr);
  pattern_->SetModified();
  return true;
}

}  // namespace faultbox
