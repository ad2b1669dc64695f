// An ECU: the named group of pins that share an ECU name, in pin file order,
// with a name index so that a pin is found without walking the list.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "config/QFCAbstractObjectData.h"
#include "config/QFCAbstractPin.h"

namespace faultbox {

class QFCECU : public QFCAbstractObjectData {
 public:
  QFCECU(std::string name, QFCAbstractObjectData* system);
  ~QFCECU() override;
  QFCECU(const QFCECU&) = delete;
  QFCECU& operator=(const QFCECU&) = delete;

  // Takes the pin and makes this its ECU. Callers check HasPin first: pin
  // names are unique within an ECU. The index knows a pin by the name it had
  // when it was added.
  void AddPin(std::unique_ptr<QFCAbstractPin> pin);
  // AddPin unless the ECU holds a pin of that name already (one lookup
  // instead of two; the loader calls it for every pin line). The pin may lie
  // in blocks that outlive this ECU (QFCAbstractPin::Destroy ends it either
  // way). On refusal, or when the list cannot grow, the pin stays with the
  // caller.
  bool AddPinIfNew(QFCAbstractPin* pin);
  // The same for a caller that has the pin's name (PinNameView) and its
  // NameHash already.
  bool AddPinIfNew(QFCAbstractPin* pin, std::string_view pinName, std::uint32_t hash);
  static std::uint32_t NameHash(std::string_view pinName);
  // Room for that many pins in all, so that list and index need not grow
  // (each growth holds the old and the new copy at once); FitToPins gives
  // back what a reserve left unused.
  void ReservePins(std::size_t pins);
  void FitToPins();
  // Brings the index entry where a pin of that name hash would be found into the
  // cache, ahead of AddPinIfNew: the index of an ECU with many pins does not
  // fit in it, and a pin's checks take long enough for the memory to answer.
  void PrefetchPin(std::uint32_t hash) const;
  bool HasPin(std::string_view pinName) const { return FindPin(pinName) != nullptr; }
  QFCAbstractPin* FindPin(std::string_view pinName) const;
  int GetPinCount() const { return static_cast<int>(pins_.size()); }
  // nullptr outside 0 ... count-1.
  QFCAbstractPin* GetPin(int index) const;
  // True for an ECU without pins.
  bool AreAllPinsPresent() const;

  bool IsEnabled() const { return enabled_; }
  // Refused (false) with message 136 while read-only (unless quiet) and with
  // message 132 when disabling while a pattern is activated.
  bool SetEnabled(bool enabled, bool quiet);

  std::string GetDisplayText() const override { return GetName(); }

 private:
  // The pin-name index: open addressing over (part of the hash, position in
  // pins_), at most three quarters full, of any size (the hash scaled to
  // it). Flat slots keep a lookup to about one cache miss, which is what
  // decides the load time of an ECU with a hundred thousand pins; eight bytes
  // a slot keep the index well below the pins.
  static constexpr std::uint32_t kEmpty = UINT32_MAX;
  struct Slot {
    std::uint32_t hash = 0;
    std::uint32_t index = kEmpty;
  };
  QFCAbstractPin* Lookup(std::string_view name, std::uint32_t hash) const;
  // Room in the index for that many pins.
  void GrowIndex(std::size_t pins);
  // The index rebuilt with that many slots.
  void Rehash(std::size_t slots);
  std::size_t Home(std::uint32_t hash) const {
    return static_cast<std::size_t>((std::uint64_t{hash} * slots_.size()) >> 32);
  }
  std::size_t Next(std::size_t i) const { return i + 1 == slots_.size() ? 0 : i + 1; }
  // Enters pins_[index], which is listed already.
  void Insert(std::uint32_t hash, std::size_t index);

  bool enabled_ = true;
  // Owned: ended with QFCAbstractPin::Destroy.
  std::vector<QFCAbstractPin*> pins_;
  std::vector<Slot> slots_;
};

}  // namespace faultbox
