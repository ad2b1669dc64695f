// The KR60 message builder: which pins take part, their relay states per
// step, the relay state records per module and the frames made from them.
#include "patterns/kr60/QFCCANMessageBuilder.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <set>
#include <string>
#include <tuple>

#include "config/QFCAbstractFailureClass.h"
#include "config/QFCAbstractPin.h"
#include "config/QFCECU.h"
#include "config/QFCExternHardware.h"
#include "platform/QFCReporter.h"
#include "patterns/QFCFailurePatternPins.h"
#include "patterns/kr60/QFCKR60FailurePattern.h"
#include "patterns/kr60/QFCKR60FailurePatternPin.h"
#include "systems/QFCSystem.h"

namespace faultbox {

namespace {

// Message numbers for warnings and errors shown to the user.
constexpr int kMsgModuleNotRegistered = 109;
constexpr int kMsgPinLeftOut = 131;
constexpr int kMsgAddressUnreadable = 161;

// Place codes that tell the internal faults reported by this builder apart.
constexpr int kPlaceBuildNoPattern = 7101;
constexpr int kPlaceBuildNoOffset = 7102;
constexpr int kPlaceLoadChannel = 7103;
constexpr int kPlaceLoadRelay = 7104;
constexpr int kPlaceFiuPosition = 7105;
constexpr int kPlaceNoPins = 7106;
constexpr int kPlaceNotKR60Pin = 7107;
constexpr int kPlaceNoPossibility = 7108;
constexpr int kPlaceStepTooLarge = 7109;
constexpr int kPlaceBuildNoRecord = 7110;

// Keys passed to QFCSystem::GetLoadAddress to read a module's or the offset's configured address.
constexpr const char* kOffsetLoadAddress = "OffsetLoadAddress";
constexpr const char* kFiuLoadAddress = "FIULoadAddress";
constexpr const char* kRsimLoadAddress = "RSIMLoadAddress";

// Identifier parts.
constexpr QFTIdentifier kClearDirection{0, 0xFFFCFFFF, 0};
constexpr std::uint32_t kOffsetKeep = 0xE003FFFF;
constexpr std::uint32_t kAddressKeep = 0xFFFFF000;
constexpr std::uint32_t kTypeCodeKeep = 0xFFFF0FFF;

// Data parts. The relay half's 32 bits go to data bits 39..8.
constexpr std::uint64_t kRelayFieldKeep = 0xFFFF0000000000FF;
constexpr QFTMessage kRelayBase{0x82040000000000FF, 0x0000FFFFFFFFFF00};
constexpr QFTMessage kLowMarker{0x0000FE0000000000, 0xFFFF00FFFFFFFFFF};
constexpr QFTMessage kHighMarker{0x0000FD0000000000, 0xFFFF00FFFFFFFFFF};
constexpr QFTMessage kCommit{0x820500FFFFFFFFFF, 0x0000FF0000000000};
constexpr QFTMessage kByteTwoZero{0, 0xFFFF00FFFFFFFFFF};
constexpr QFTMessage kReset{0x8101FFFFFFFFFFFF, 0};

// Relay states as stored in RelayTable.state and .current. kStateMustBeOff claims a relay for a
// pin but never switches it in ApplyStep or the Write functions.
constexpr std::uint32_t kStateOff = 0;
constexpr std::uint32_t kStateOn = 1;
constexpr std::uint32_t kStateMustBeOff = 2;
// Step numbers end up in the int32 step of the records. FillTable rejects a step number above this
// limit.
constexpr std::uint32_t kMaxStep = static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max());

// Uppercase hex without padding: 255 gives "0xFF".
std::string Hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", value);
  return text;
}

// The low or high 32 bits of a vector, sign-extended as the data field expects them.
std::uint64_t Half(std::uint64_t vector, bool high) {
  // With a low half of 0x80000001, the int32 is negative and sign-extends to 0xFFFFFFFF80000001. A
  // low half of 0x00000001 stays 0x1.
  const auto bits = static_cast<std::int32_t>(static_cast<std::uint32_t>(high ? vector >> 32 : vector));
  return static_cast<std::uint64_t>(static_cast<std::int64_t>(bits));
}

std::vector<QFTIdentifier> IdentifierParts(std::uint32_t offset, std::uint32_t moduleType) {
  // The parts are kept in this order; AppendMessages inserts the module address part before the
  // type code part.
  return {kClearDirection, QFTIdentifier{offset, kOffsetKeep, 1},
          QFTIdentifier{QFCCANMessage::TypeCodeOf(moduleType), kTypeCodeKeep, 0}};
}

// Whether an item of the external hardware is wired in at all: one endpoint
// already puts it into the relay matrix.
bool InUse(const QFCKR60FailurePattern& pattern, std::int32_t type) {
  // Only endpoint 0 of the item is looked at. A failed lookup, or both ends zero, counts as not in
  // use.
  std::int32_t a = 0, b = 0;
  return pattern.GetConnection(type, 0, a, b) && (a != 0 || b != 0);
}

}  // namespace

QFCCANMessageBuilder::QFCCANMessageBuilder(QFCKR60FailurePattern* pattern) : pattern_(pattern) {}

QFCCANMessageBuilder::~QFCCANMessageBuilder() = default;

void QFCCANMessageBuilder::DeleteRelayStates() {
  // relayStates_ and written_ are parallel by index and are always cleared and grown together.
  relayStates_.clear();
  written_.clear();
}

QFTModuleRelayState* QFCCANMessageBuilder::FindOrCreateRelayState(std::uint32_t address, std::int32_t step,
                                                                  std::uint32_t moduleType, bool activate) {
  // The pointer stays valid across later insertions because each record is held by a unique_ptr.
  return relayStates_[FindOrCreateIndex(address, step, moduleType, activate)].get();
}

// A record is keyed by address, module type, activate and step. A new record starts from the
// vector of the highest positive step already recorded for the same module and direction, or from
// kAllRelaysOff, with no written bits yet.
std::size_t QFCCANMessageBuilder::FindOrCreateIndex(std::uint32_t address, std::int32_t step,
                                                    std::uint32_t moduleType, bool activate) {
  const QFTModuleRelayState* latest = nullptr;
  for (std::size_t i = 0; i < relayStates_.size(); ++i) {
    const QFTModuleRelayState& record = *relayStates_[i];
    if (record.moduleAddress != address || record.moduleType != moduleType || record.activate != activate)
      continue;
    if (record.step == step) return i;
    if (record.step > 0 && (latest == nullptr || record.step > latest->step)) latest = &record;
  }
  relayStates_.push_back(std::make_unique<QFTModuleRelayState>(
      QFTModuleRelayState{latest ? latest->vector : kAllRelaysOff, address, step, moduleType, activate}));
  written_.push_back(0);
  return relayStates_.size() - 1;
}

// ---- relay bits ----

bool QFCCANMessageBuilder::WriteLoadRelay(std::uint64_t& vector, std::uint32_t channel, std::uint32_t relay,
                                          std::uint32_t state) {
  // Both range checks report and write nothing, so a caller can skip the relay and go on.
  if (channel >= kLoadChannels) {
    TheReporter().ReportInternalFault(kPlaceLoadChannel);
    return false;
  }
  if (relay >= kLoadRelaysPerChannel) {
    TheReporter().ReportInternalFault(kPlaceLoadRelay);
    return false;
  }
  // Channels 6 to 9 sit in the high half, which starts afresh at bit 32.
  const std::uint32_t bit = channel < 6 ? kLoadRelaysPerChannel * channel + relay
                                        : 32 + kLoadRelaysPerChannel * (channel - 6) + relay;
  // On clears the relay's bit and Off sets it. kStateMustBeOff and any other value leave the bit
  // as it was. With R relays per channel, channel 7 relay 2 is bit 32 + R + 2.
  if (state == kStateOn) vector &= ~(std::uint64_t{1} << bit);
  if (state == kStateOff) vector |= std::uint64_t{1} << bit;
  return true;
}

bool QFCCANMessageBuilder::WriteFiuRelay(std::uint64_t& vector, std::size_t position, std::uint32_t state) {
  // FIU positions count from bit 0: position kFirstFiuPosition + 3 is bit 3. Positions below the
  // FIU range or at kPositions and beyond are rejected.
  if (position < kFirstFiuPosition || position >= kPositions) {
    TheReporter().ReportInternalFault(kPlaceFiuPosition);
    return false;
  }
  const std::size_t bit = position - kFirstFiuPosition;
  if (state == kStateOn) vector &= ~(std::uint64_t{1} << bit);
  if (state == kStateOff) vector |= std::uint64_t{1} << bit;
  return true;
}

// ---- steps ----

std::vector<std::uint32_t> QFCCANMessageBuilder::StepsOf(const RelayTable& table, std::size_t from,
                                                         std::size_t to, bool activate) {
  // The set removes duplicates and sorts. First numbers {0, 3, 1, 3} give steps {1, 3}.
  std::set<std::uint32_t> steps;
  for (std::size_t i = from; i <= to && i < kPositions; ++i) {
    const std::uint32_t n = activate ? table.first[i] : table.last[i];
    if (n != 0) steps.insert(n);
  }
  // 0 means every step: a table without numbers still switches, in step 1.
  if (steps.empty()) steps.insert(1);
  return {steps.begin(), steps.end()};
}

void QFCCANMessageBuilder::ApplyStep(const RelayTable& table, std::size_t from, std::size_t to,
                                     std::uint32_t step, bool activate,
                                     std::array<std::uint32_t, kPositions>& states) {
  // Slots are written only when the relay belongs to this step, so the states left by earlier
  // steps carry over to later ones.
  for (std::size_t i = from; i <= to && i < kPositions; ++i) {
    const std::uint32_t s = table.state[i], a = table.first[i], d = table.last[i];
    // A last step of 0 means every step as a first step of 0 does; taken
    // literally, a relay switched on in a numbered step would stay on after
    // the deactivation.
    const bool belongs = activate ? (a == step || a == 0) : (d == step || a == 0 || d == 0);
    // When activating, offStep together with belongs holds only for a first step of 0, so a relay
    // already on that has no step number is kept on in every step.
    const bool offStep = activate ? (a != step || a == 0) : (d != step || a == 0);
    // For example, when activating step 2, a relay with state On and first step 2 is set On. A
    // relay with first step 3 is left for step 3.
    if (belongs && (s == kStateOn || (offStep && table.current[i] == kStateOn)))
      states[i] = activate ? kStateOn : kStateOff;
  }
}

// ---- the pins that take part ----

bool QFCCANMessageBuilder::FillTable(QFCAbstractFailurePatternPin& pin, const QFTPossibility* possibility,
                                     RelayTable& table) {
  // Only KR60 pins carry the relay states read below. A missing possibility is reported with its
  // own place code.
  auto* kr60Pin = dynamic_cast<QFCKR60FailurePatternPin*>(&pin);
  if (kr60Pin == nullptr || possibility == nullptr) {
    TheReporter().ReportInternalFault(kr60Pin == nullptr ? kPlaceNotKR60Pin : kPlaceNoPossibility);
    return false;
  }
  for (std::size_t i = 0; i < kPositions; ++i) {
    table.state[i] = possibility->RelayState(i);
    table.first[i] = possibility->FirstNumber(i);
    table.last[i] = possibility->SecondNumber(i);
    // Steps are signed in the frames' bookkeeping; a larger number would never come round.
    if (table.first[i] > kMaxStep || table.last[i] > kMaxStep) {
      TheReporter().ReportInternalFault(kPlaceStepTooLarge);
      return false;
    }
    std::uint32_t current = 0;
    // Records the relay's present state, which ApplyStep uses to keep relays on that have no step
    // number.
    kr60Pin->GetRelayState(static_cast<int>(i), current);
    table.current[i] = current;
  }
  return true;
}

// Decides which pins take part and keeps each pin's selection in line with that choice.
bool QFCCANMessageBuilder::CollectTakers(bool activate, std::vector<Taker>& takers) {
  QFCFailurePatternPins* pins = pattern_->GetPins();
  QFCSystem* system = pattern_->GetOwnerSystem();
  if (pins == nullptr || system == nullptr) {
    TheReporter().ReportInternalFault(kPlaceNoPins);
    return false;
  }
  for (const auto& entry : pins->GetList()) {
    QFCAbstractFailurePatternPin* pin = entry.get();
    const bool activated = pin->IsActivated();
    // A pin drops out when its activation already matches the request, when it is inactive and not
    // selected, when it may not be activated, or when it is not from the pin file. When
    // deactivating, every activated pin that passes the other checks takes part, whether selected
    // or not.
    if (activated == activate || (!activated && !pin->IsSelected()) || !pin->CanBeActivated() ||
        !pin->IsFromPinFile()) {
      pin->SetSelected(false);
      continue;
    }
    std::int32_t id = -1, index = -1;
    const QFCAbstractFailureClass* failureClass = pin->GetAdjustedFailureClass(id, index);
    const QFCAbstractPin* raw = pin->GetPin();
    const QFCECU* ecu = raw ? raw->GetEcu() : nullptr;
    if (failureClass == nullptr || ecu == nullptr || !ecu->IsEnabled()) {
      TheReporter().ReportWarning(kMsgPinLeftOut, pin->GetPinName(), pin->GetEcuName());
      pin->SetSelected(false);
      continue;
    }
    std::uint32_t address = 0;
    const bool known = pin->GetModuleAddress(address);
    // Address 0 would reach every module of the type.
    if (!known || address == 0 || !system->HasModuleAnswered(address)) {
      TheReporter().ReportWarning(kMsgModuleNotRegistered, Hex(address), pin->GetPinName());
      pin->SetSelected(false);
      continue;
    }
    Taker taker{pin, {}, address};
    // A table that cannot be filled stops the whole collection, unlike the pins skipped with a
    // warning above.
    if (!FillTable(*pin, failureClass->GetPossibility(index), taker.table)) return false;
    // Every activated pin is switched off, so each must end deactivated.
    if (!activate) pin->SetSelected(true);
    takers.push_back(taker);
  }
  return true;
}

// ---- composing the records ----

bool QFCCANMessageBuilder::ComposeLoad(const Taker& taker, bool activate) {
  std::vector<std::uint32_t> channels;
  // A pin with no load channels adds no load record, and that is not a failure.
  if (!taker.pin->GetModuleChannels(channels) || channels.empty()) return true;
  if (taker.address == 0) {
    TheReporter().ReportError(kMsgAddressUnreadable, "load_module_id, pin " + taker.pin->GetPinName());
    return false;
  }
  constexpr std::size_t kLast = kFirstFiuPosition - 1;
  std::array<std::uint32_t, kPositions> states{};
  // When deactivating, the activation steps are replayed first, so states holds what is on before
  // the deactivation steps switch it off.
  if (!activate)
    for (std::uint32_t n : StepsOf(taker.table, 0, kLast, true))
      ApplyStep(taker.table, 0, kLast, n, true, states);
  for (std::uint32_t n : StepsOf(taker.table, 0, kLast, activate)) {
    ApplyStep(taker.table, 0, kLast, n, activate, states);
    const std::size_t at =
        FindOrCreateIndex(taker.address, static_cast<std::int32_t>(n), kModuleLOAD, activate);
    QFTModuleRelayState* record = relayStates_[at].get();
    std::uint64_t bits = 0;
    for (std::uint32_t channel : channels) {
      for (std::uint32_t relay = 0; relay < kLoadRelaysPerChannel; ++relay) {
        // The bits go into the record of step n, which was seeded from the latest step. An
        // out-of-range channel or relay is skipped.
        if (!WriteLoadRelay(record->vector, channel, relay, states[relay])) continue;
        std::uint64_t mask = kAllRelaysOff;
        // mask is kAllRelaysOff with this relay switched on, so ~mask marks the relay's bit as
        // owned by this record in written_.
        WriteLoadRelay(mask, channel, relay, kStateOn);
        bits |= ~mask;
      }
    }
    written_[at] |= bits;
  }
  return true;
}

bool QFCCANMessageBuilder::ComposeRsim(bool activate) {
  std::uint32_t address = 0;
  if (!ReadModuleAddress(kRsimLoadAddress, address)) return false;
  // The RSIM gets a single record at step 1 for each direction.
  const std::size_t at = FindOrCreateIndex(address, 1, kModuleRSIM, activate);
  // The pattern reports a resistor value it cannot code.
  if (!pattern_->GetRsimRelayState(activate, relayStates_[at]->vector)) return false;
  // Marks the written bits of the record so that ChainSteps keeps the vector the pattern supplied.
  written_[at] = kAllRelaysOff;
  return true;
}

bool QFCCANMessageBuilder::ComposeFiu(const std::vector<Taker>& takers, bool activate) {
  // One FIU serves the whole pattern: a relay is on when any pin needs it.
  RelayTable merged;
  for (const Taker& taker : takers) {
    for (std::size_t i = kFirstFiuPosition; i < kPositions; ++i) {
      if (taker.table.current[i] == kStateOn) merged.current[i] = kStateOn;
      const std::uint32_t state = taker.table.state[i];
      if (state != kStateOn && state != kStateMustBeOff) continue;
      // The latest first step wins. A later taker's last step replaces the merged one when the
      // merged one is 0 or not smaller, so a last step of 0 replaces any earlier value.
      merged.first[i] = std::max(merged.first[i], taker.table.first[i]);
      if (merged.last[i] == 0 || merged.last[i] >= taker.table.last[i]) merged.last[i] = taker.table.last[i];
      // The state is the one from the last taker that claims the position.
      merged.state[i] = state;
    }
  }
  bool anyOn = false;
  std::uint64_t owned = 0;
  for (std::size_t i = kFirstFiuPosition; i < kPositions; ++i) {
    if (merged.state[i] == kStateOn) anyOn = true;
    // Positions claimed On or MustBeOff are owned. ChainSteps keeps only these bits from the FIU
    // records and carries the others over from earlier steps.
    if (merged.state[i] == kStateOn || merged.state[i] == kStateMustBeOff)
      owned |= std::uint64_t{1} << (i - kFirstFiuPosition);
  }
  // An item with one endpoint set, or a potential choice, can need FIU
  // relays although no item is connected at both ends.
  const bool needed = InUse(*pattern_, QFCExternHardware::kResistor) ||
                      InUse(*pattern_, QFCExternHardware::kMeasurement) ||
                      InUse(*pattern_, QFCExternHardware::kSource) || anyOn;
  if (!needed) return true;

  std::uint32_t address = 0;
  if (!ReadModuleAddress(kFiuLoadAddress, address)) return false;
  constexpr std::size_t kLast = kPositions - 1;
  std::array<std::uint32_t, kPositions> states{};
  if (!activate)
    for (std::uint32_t n : StepsOf(merged, kFirstFiuPosition, kLast, true))
      ApplyStep(merged, kFirstFiuPosition, kLast, n, true, states);
  for (std::uint32_t n : StepsOf(merged, kFirstFiuPosition, kLast, activate)) {
    ApplyStep(merged, kFirstFiuPosition, kLast, n, activate, states);
    const std::size_t at = FindOrCreateIndex(address, static_cast<std::int32_t>(n), kModuleFIU, activate);
    QFTModuleRelayState* record = relayStates_[at].get();
    // Out-of-range positions cannot happen in this loop, so the WriteFiuRelay results are not
    // checked.
    for (std::size_t i = kFirstFiuPosition; i < kPositions; ++i) WriteFiuRelay(record->vector, i, states[i]);
    written_[at] |= owned;
  }
  return true;
}

bool QFCCANMessageBuilder::ComposeFor(const std::vector<Taker>& takers, bool activate) {
  // Order is load records for each taker, then the RSIM when a resistor is in use, then the FIU.
  // The first failure stops the rest.
  for (const Taker& taker : takers)
    if (!ComposeLoad(taker, activate)) return false;
  if (InUse(*pattern_, QFCExternHardware::kResistor) && !ComposeRsim(activate)) return false;
  return ComposeFiu(takers, activate);
}

// Works out what the already activated pins leave on the hardware, so new activation frames do not
// switch those relays off.
std::map<QFCCANMessageBuilder::ModuleKey, std::uint64_t> QFCCANMessageBuilder::ActivatedEndState() {
  std::map<ModuleKey, std::uint64_t> end;
  std::vector<Taker> activated;
  for (const auto& entry : pattern_->GetPins()->GetList()) {
    QFCAbstractFailurePatternPin* pin = entry.get();
    if (!pin->IsActivated()) continue;
    std::int32_t id = -1, index = -1;
    const QFCAbstractFailureClass* failureClass = pin->GetAdjustedFailureClass(id, index);
    std::uint32_t address = 0;
    // An activated pin without a class or address is left out of the end state without a warning.
    if (failureClass == nullptr || !pin->GetModuleAddress(address)) continue;
    Taker taker{pin, {}, address};
    if (!FillTable(*pin, failureClass->GetPossibility(index), taker.table)) return end;
    activated.push_back(taker);
  }
  if (activated.empty()) return end;
  // A separate builder is used so that this builder's records and written_ bits are not touched.
  QFCCANMessageBuilder scratch(pattern_);
  if (!scratch.ComposeFor(activated, true)) return end;
  scratch.ChainSteps({});
  // The records of the highest step hold what the hardware shows now.
  std::map<ModuleKey, std::int32_t> steps;
  // For each module key, the vector of the highest step wins. Steps 1 and 3 for one module leave
  // the step 3 vector.
  for (const auto& record : scratch.relayStates_) {
    const ModuleKey key{record->moduleAddress, record->moduleType};
    auto it = steps.find(key);
    if (it == steps.end() || record->step >= it->second) {
      steps[key] = record->step;
      end[key] = record->vector;
    }
  }
  return end;
}

// Runs over each module and direction in rising step order. Bits a record does not own come from
// the previous step, or for the first step from base or kAllRelaysOff.
void QFCCANMessageBuilder::ChainSteps(const std::map<ModuleKey, std::uint64_t>& base) {
  // Records of one module in rising step order.
  std::vector<std::size_t> order(relayStates_.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) {
    const auto& a = *relayStates_[x];
    const auto& b = *relayStates_[y];
    return std::tie(a.moduleAddress, a.moduleType, a.activate, a.step) <
           std::tie(b.moduleAddress, b.moduleType, b.activate, b.step);
  });
  const QFTModuleRelayState* previous = nullptr;
  std::uint64_t carried = kAllRelaysOff;
  for (std::size_t i : order) {
    QFTModuleRelayState& record = *relayStates_[i];
    const bool sameModule = previous != nullptr && previous->moduleAddress == record.moduleAddress &&
                            previous->moduleType == record.moduleType &&
                            previous->activate == record.activate;
    if (!sameModule) {
      auto it = base.find({record.moduleAddress, record.moduleType});
      carried = it != base.end() ? it->second : kAllRelaysOff;
    }
    // For example, with carried 0b1100, written 0b0011 and vector 0b0101, the result is 0b1101.
    record.vector = (carried & ~written_[i]) | (record.vector & written_[i]);
    carried = record.vector;
    previous = &record;
  }
}

// ---- frames ----

bool QFCCANMessageBuilder::ReadModuleAddress(const char* key, std::uint32_t& address) const {
  // A missing system or address is shown to the user with the key, and the caller stops.
  const QFCSystem* system = pattern_->GetOwnerSystem();
  if (system == nullptr || system->GetLoadAddress(key, address) != FAULTBOX_OK) {
    TheReporter().ReportError(kMsgAddressUnreadable, key);
    return false;
  }
  return true;
}

bool QFCCANMessageBuilder::AppendMessages(const QFTModuleRelayState& record, std::uint32_t offset,
                                          QFCMessageList& messages, std::set<StepAndType>& commits) const {
  std::vector<QFTIdentifier> identifierParts = IdentifierParts(offset, record.moduleType);
  // The relay frames address one module; the commit (below) all of the type.
  identifierParts.insert(identifierParts.begin() + 2, QFTIdentifier{record.moduleAddress, kAddressKeep, 1});

  // RSIM records send only the low half. Other modules send a second frame with the high half and
  // the extra high marker.
  const bool withHighHalf = record.moduleType != kModuleRSIM;
  for (bool high : {false, true}) {
    if (high && !withHighHalf) break;
    auto message = std::make_unique<QFCCANMessage>();
    message->SetMessageKind(QFCCANMessage::kRelayMessage);
    message->SetStep(record.step);
    message->SetModuleType(record.moduleType);
    message->SetDataField(Half(record.vector, high), kRelayFieldKeep);
    message->ApplyIdentifierParts(identifierParts);
    std::vector<QFTMessage> dataParts{kRelayBase, kLowMarker};
    if (high) dataParts.push_back(kHighMarker);
    message->ApplyDataParts(dataParts);
    messages.push_back(std::move(message));
  }

  // One commit per step and module type: it makes every module of the type
  // take what it received in the step.
  if (!commits.insert({record.step, record.moduleType}).second) return true;
  auto commit = std::make_unique<QFCCANMessage>();
  commit->SetMessageKind(QFCCANMessage::kCommitMessage);
  commit->SetStep(record.step);
  commit->SetModuleType(record.moduleType);
  commit->ApplyIdentifierParts(IdentifierParts(offset, record.moduleType));
  commit->ApplyDataParts({kCommit, kByteTwoZero});
  messages.push_back(std::move(commit));
  return true;
}

bool QFCCANMessageBuilder::BuildMessages(QFCMessageList& messages, bool activate) {
  messages.clear();
  if (pattern_ == nullptr || pattern_->GetOwnerSystem() == nullptr) {
    TheReporter().ReportInternalFault(kPlaceBuildNoPattern);
    return false;
  }
  DeleteRelayStates();
  std::vector<Taker> takers;
  bool composed = CollectTakers(activate, takers);
  // What the pins already activated hold stays on while more are added.
  const auto base = composed && activate ? ActivatedEndState() : std::map<ModuleKey, std::uint64_t>{};
  composed = composed && ComposeFor(takers, activate);
  if (composed) ChainSteps(base);

  std::uint32_t offset = 0;
  // The offset is read even when composing failed, so a missing offset is reported in either case.
  if (pattern_->GetOwnerSystem()->GetLoadAddress(kOffsetLoadAddress, offset) != FAULTBOX_OK) {
    TheReporter().ReportInternalFault(kPlaceBuildNoOffset);
    return false;
  }
  if (!composed) return false;
  std::set<StepAndType> commits;
  for (const auto& record : relayStates_) {
    if (!record) {
      TheReporter().ReportInternalFault(kPlaceBuildNoRecord);
      return false;
    }
    // Records of the other direction are not turned into frames. Those from ActivatedEndState's
    // scratch builder never reach this list.
    if (record->activate != activate) continue;
    if (!AppendMessages(*record, offset, messages, commits)) return false;
  }
  return true;
}

bool QFCCANMessageBuilder::BuildResetMessages(int selector, std::uint32_t moduleType,
                                              QFCMessageList& messages, std::uint32_t offset) {
  // Any other selector returns false and leaves messages untouched.
  if (selector != kResetSelector) return false;
  if (QFCCANMessage::TypeCodeOf(moduleType) != 0) {
    auto reset = std::make_unique<QFCCANMessage>();
    reset->ApplyIdentifierParts(IdentifierParts(offset, moduleType));
    reset->ApplyDataParts({kReset});
    messages.push_back(std::move(reset));
  }
  // messages is not cleared, so a list that already held frames reports success even when no reset
  // frame was added for this type.
  return !messages.empty();
}

}  // namespace faultbox
