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

std::uint32_t QFCECU::NameHash(std::string_view name) {
  const std::size_t hash = std::hash<std::string_view>{}(name);
  return static_cast<std::uint32_t>(hash ^ (hash >> 32));
}

void QFCECU::AddPin(std::unique_ptr<QFCAbstractPin> pin) {
  if (!pin) return;
  pin->SetEcu(this);
  const std::string_view name = pin->PinNameView();
  const std::uint32_t hash = NameHash(name);
  // A second pin of a name stays in the list; the index keeps the first.
  const bool first = !Lookup(name, hash);
  pins_.push_back(pin.get());
  pin.release();
  if (first) Insert(hash, pins_.size() - 1);
}

bool QFCECU::AddPinIfNew(QFCAbstractPin* pin) {
  if (pin == nullptr) return false;
  const std::string_view name = pin->PinNameView();
  return AddPinIfNew(pin, name, NameHash(name));
}

bool QFCECU::AddPinIfNew(QFCAbstractPin* pin, std::string_view name, std::uint32_t hash) {
  if (pin == nullptr || Lookup(name, hash)) return false;
  // Everything that can fail comes before the pin is taken; listed before
  // it is indexed, so that the index never names a pin that is not there.
  GrowIndex(pins_.size() + 1);
  pins_.push_back(pin);
  pin->SetEcu(this);
  Insert(hash, pins_.size() - 1);
  return true;
}

void QFCECU::PrefetchPin(std::uint32_t hash) const {
  if (!slots_.empty()) __builtin_prefetch(&slots_[Home(hash)]);
}

QFCAbstractPin* QFCECU::FindPin(std::string_view pinName) const {
  return Lookup(pinName, NameHash(pinName));
}

QFCAbstractPin* QFCECU::Lookup(std::string_view name, std::uint32_t hash) const {
  if (slots_.empty()) return nullptr;
  for (std::size_t i = Home(hash); slots_[i].index != kEmpty; i = Next(i)) {
    if (slots_[i].hash != hash) continue;
    QFCAbstractPin* pin = pins_[slots_[i].index];
    if (pin->PinNameView() == name) return pin;
  }
  return nullptr;
}

void QFCECU::GrowIndex(std::size_t pins) {
  if (pins * 4 <= slots_.size() * 3) return;
  Rehash(std::max<std::size_t>({16, slots_.size() * 2, pins * 4 / 3 + 1}));
}

void QFCECU::Rehash(std::size_t slots) {
  std::vector<Slot> old(slots, Slot{});
  old.swap(slots_);
  for (const Slot& slot : old) {
    if (slot.index == kEmpty) continue;
    std::size_t i = Home(slot.hash);
    while (slots_[i].index != kEmpty) i = Next(i);
    slots_[i] = slot;
  }
}

void QFCECU::ReservePins(std::size_t pins) {
  pins_.reserve(pins);
  if (pins * 4 > slots_.size() * 3) Rehash(std::max<std::size_t>(16, pins * 4 / 3 + 1));
}

void QFCECU::FitToPins() {
  // Only a reserve far beyond the pins is worth the copies.
  if (pins_.capacity() / 2 > pins_.size()) pins_.shrink_to_fit();
  if (slots_.size() / 4 > pins_.size()) Rehash(std::max<std::size_t>(16, pins_.size() * 4 / 3 + 1));
}

void QFCECU::Insert(std::uint32_t hash, std::size_t index) {
  if (index >= kEmpty) return;  // beyond any pin file: such a pin is listed, not indexed
  GrowIndex(pins_.size());
  std::size_t i = Home(hash);
  while (slots_[i].index != kEmpty) i = Next(i);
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
