// Pin ownership and the enabled state of an ECU.
#include "config/QFCECU.h"

#include <algorithm>
#include <functional>

#include "platform/QFCReporter.h"

namespace faultbox {

QFCECU::QFCECU(std::string name, QFCAbstractObjectData* system)
    : QFCAbstractObjectData(std::move(name), kKindEcu, system) {}

QFCECU::~QFCECU() {
  for (QFCAbstractPin* pin : pins_) QFCAbstractPin::Destroy(pin);
}

namespace {

std::uint32_t HashName(std::string_view name) {
  const std::size_t hash = std::hash<std::string_view>{}(name);
  return static_cast<std::uint32_t>(hash ^ (hash >> 32));
}

}  // namespace

void QFCECU::AddPin(std::unique_ptr<QFCAbstractPin> pin) {
  if (!pin) return;
  pin->SetEcu(this);
  const std::string_view name = pin->PinNameView();
  const std::uint32_t hash = HashName(name);
  // A second pin of a name stays in the list; the index keeps the first.
  const bool first = !Lookup(name, hash);
  pins_.push_back(pin.get());
  pin.release();
  if (first) Insert(hash, pins_.size() - 1);
}

bool QFCECU::AddPinIfNew(QFCAbstractPin* pin) {
  if (pin == nullptr) return false;
  const std::string_view name = pin->PinNameView();
  const std::uint32_t hash = HashName(name);
  if (Lookup(name, hash)) return false;
  // Everything that can fail comes before the pin is taken; listed before
  // it is indexed, so that the index never names a pin that is not there.
  GrowIndex(pins_.size() + 1);
  pins_.push_back(pin);
  pin->SetEcu(this);
  Insert(hash, pins_.size() - 1);
  return true;
}

QFCAbstractPin* QFCECU::FindPin(std::string_view pinName) const {
  return Lookup(pinName, HashName(pinName));
}

QFCAbstractPin* QFCECU::Lookup(std::string_view name, std::uint32_t hash) const {
  if (slots_.empty()) return nullptr;
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = hash & mask; slots_[i].index != kEmpty; i = (i + 1) & mask) {
    if (slots_[i].hash != hash) continue;
    QFCAbstractPin* pin = pins_[slots_[i].index];
    if (pin->PinNameView() == name) return pin;
  }
  return nullptr;
}

void QFCECU::GrowIndex(std::size_t pins) {
  if (pins * 2 <= slots_.size()) return;
  std::vector<Slot> grown(std::max<std::size_t>(16, slots_.size() * 2), Slot{});
  const std::size_t mask = grown.size() - 1;
  for (const Slot& slot : slots_) {
    if (slot.index == kEmpty) continue;
    std::size_t i = slot.hash & mask;
    while (grown[i].index != kEmpty) i = (i + 1) & mask;
    grown[i] = slot;
  }
  slots_ = std::move(grown);
}

void QFCECU::Insert(std::uint32_t hash, std::size_t index) {
  if (index >= kEmpty) return;  // beyond any pin file: such a pin is listed, not indexed
  GrowIndex(pins_.size());
  const std::size_t mask = slots_.size() - 1;
  std::size_t i = hash & mask;
  while (slots_[i].index != kEmpty) i = (i + 1) & mask;
  slots_[i] = {hash, static_cast<std::uint32_t>(index)};
}

QFCAbstractPin* QFCECU::GetPin(int index) const {
  if (index < 0 || index >= GetPinCount()) return nullptr;
  return pins_[static_cast<std::size_t>(index)];
}

bool QFCECU::AreAllPinsPresent() const {
  for (const QFCAbstractPin* pin : pins_) {
    if (!pin->IsPresent()) return false;
  }
  return true;
}

bool QFCECU::SetEnabled(bool enabled, bool quiet) {
  if (IsReadOnly() && !quiet) {
    TheReporter().ReportError(136, GetName());
    return false;
  }
  if (!enabled && IsPatternActivated()) {
    TheReporter().ReportError(132, GetName());
    return false;
  }
  enabled_ = enabled;
  if (!quiet) NotifyObservers();
  SetModified();
  return true;
}

}  // namespace faultbox
