// One ECU pin as one pin file line describes it: the line's values by column,
// the checks every platform makes, the allowed failure class entries and the
// pin's storage in a document.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "config/QFCAbstractObjectData.h"
#include "platform/ResultCodes.h"

namespace faultbox {

class QFCECU;

// The column names that the pins of one pin file share, in header order;
// an index from kIndexFrom names on, so that a wide header stays linear.
class QFCPinKeys {
 public:
  explicit QFCPinKeys(std::vector<std::string> names = {});
  std::size_t Size() const { return names_.size(); }
  const std::string& operator[](std::size_t i) const { return names_[i]; }
  // Position of `key` among the first `limit` names, or none.
  std::optional<std::size_t> Find(std::string_view key, std::size_t limit) const {
    const std::size_t at = Position(key, limit);
    if (at == kNone) return std::nullopt;
    return at;
  }
  // The same as a plain number, kNone for none: cheaper on hot paths than
  // an optional passed back through memory.
  static constexpr std::size_t kNone = SIZE_MAX;
  std::size_t Position(std::string_view key, std::size_t limit) const {
    for (std::uint8_t i = 0; i < notedCount_; ++i) {
      const Noted& noted = noted_[i];
      if (noted.data != key.data() || noted.size != key.size()) continue;
      // The first position of the name: beyond the limit, so is any later one.
      return noted.position < limit ? noted.position : kNone;
    }
    return Search(key, limit);
  }
  void Add(std::string_view key);
  // The field of a line that holds each name's value, counted from the first
  // field of the text a table borrows (QFCPinValueTable::BorrowIn); set by
  // the reader of a file, empty when not known.
  void SetFields(std::vector<std::uint32_t> fields) { fields_ = std::move(fields); }
  bool HasFields() const { return !names_.empty() && fields_.size() == names_.size(); }
  std::uint32_t Field(std::size_t i) const { return fields_[i]; }
  // Whether no name comes twice: then a name given in order needs no search.
  bool Distinct() const { return distinct_; }
  // Answers Find for this very text (same address and length) without a
  // search from now on. For texts that live and keep their bytes as long as
  // these names do, noted before the names are shared with another thread:
  // the pins of a file ask for the same handful of columns many times.
  void Note(std::string_view key);
  // Which of a borrowing table's remembered value starts belongs to the name
  // at `position` (QFCPinValueTable::AppendBorrowed), kNoSlot for none. A
  // noted name that is there gets one for good, the first kMostNoted of them.
  static constexpr std::uint8_t kNoSlot = 0xFF;
  std::uint8_t SlotOf(std::size_t position) const {
    return position < slotOf_.size() ? slotOf_[position] : kNoSlot;
  }
  static constexpr std::size_t kMostNoted = 8;

 private:
  struct Noted {
    const char* data;
    std::size_t size;
    std::size_t position;  // SIZE_MAX: not there
  };
  std::size_t Search(std::string_view key, std::size_t limit) const;

  static constexpr std::size_t kIndexFrom = 24;
  // Up to the first eight bytes of a name, for a comparison in one step.
  static std::uint64_t Head(std::string_view name);

  std::vector<std::string> names_;
  std::vector<std::uint64_t> heads_;  // Head of each name
  std::vector<std::uint32_t> fields_;
  std::unique_ptr<std::unordered_map<std::string_view, std::size_t>> index_;
  Noted noted_[kMostNoted] = {};
  std::uint8_t notedCount_ = 0;
  std::uint8_t slotCount_ = 0;
  std::vector<std::uint8_t> slotOf_;  // by position; may be shorter than the names
  bool distinct_ = true;
};

// A pin's values: lower-cased column name to value, in the order the columns
// came. The names are shared by all pins of a file, and a pin's values sit in
// one buffer behind their end offsets: a bench has pins by the ten thousand.
// A pin whose names leave the shared order gets names of its own.
class QFCPinValueTable {
 public:
  using Entry = std::pair<std::string_view, std::string_view>;

  class const_iterator {
   public:
    const_iterator(const QFCPinValueTable* table, std::size_t index) : table_(table), index_(index) {}
    Entry operator*() const { return table_->At(index_); }
    const_iterator& operator++() {
      ++index_;
      return *this;
    }
    bool operator==(const const_iterator& other) const { return index_ == other.index_; }

   private:
    const QFCPinValueTable* table_;
    std::size_t index_;
  };

  QFCPinValueTable() = default;
  QFCPinValueTable(QFCPinValueTable&& other) noexcept { Take(other); }
  QFCPinValueTable& operator=(QFCPinValueTable&& other) noexcept;
  ~QFCPinValueTable() {
    Free();
    DropKeys();
  }

  std::optional<std::string_view> Find(std::string_view key) const {
    std::string_view value;
    if (!Lookup(key, value)) return std::nullopt;
    return value;
  }
  // The same as a flag with the value in `value`.
  bool Lookup(std::string_view key, std::string_view& value) const {
    if (!keys_) return false;
    const std::size_t at = keys_->Position(key, count_);
    if (at == QFCPinKeys::kNone) return false;
    value = Value(at);
    return true;
  }
  bool Contains(std::string_view key) const { return Find(key).has_value(); }
  // Inserts, or replaces the value of an existing key.
  void Set(std::string_view key, std::string_view value);
  // Inserts a key known to be absent.
  void Append(std::string_view key, std::string_view value);
  void Clear();
  // Names to share while they come in this order, and room for that many
  // bytes of values. Only on an empty table. Whoever hands over shared names
  // keeps them as long as the table lives: a bench has pins by the hundred
  // thousand, and a counted reference on each cost as much as a value.
  void Reserve(QFCPinKeys* keys, std::size_t bytes);
  // The same in `block` of BlockBytes(keys, bytes), which the caller owns and
  // keeps for the table's life; a table that outgrows it moves to the heap.
  void ReserveIn(QFCPinKeys* keys, std::size_t bytes, char* block);
  static std::size_t BlockBytes(std::size_t keys, std::size_t bytes);
  // Values that stay where they are, in the `size` bytes of ";"-separated
  // fields at `line`: each is found again when asked for, trimmed, in the
  // field that `keys` names for it (keys.HasFields()). The line must outlive
  // the table (or its next change, which copies the values out). A loaded pin
  // file keeps its bytes for its pins: a copy of every value, or even where
  // each lies, would cost about as much memory again as the lines hold.
  // False, with the table unchanged, unless it is empty and `keys` are
  // distinct and know their fields.
  bool BorrowIn(QFCPinKeys* keys, const char* line, std::size_t size);
  // Takes the first `count` shared names, their values in their fields of the
  // borrowed line as the reader has just found them; `starts` tells where
  // the values of the noted names begin in the line (by QFCPinKeys::SlotOf),
  // and how long they are for the first kSizedSlots of them, kUnknownStart
  // where not known or beyond what a byte holds.
  static constexpr std::uint8_t kUnknownStart = 0xFF;
  static constexpr std::size_t kSizedSlots = 4;
  struct Starts {
    std::array<std::uint8_t, QFCPinKeys::kMostNoted> start;
    std::array<std::uint8_t, kSizedSlots> size;
  };
  void TakeBorrowed(std::size_t count, const Starts& starts);
  std::size_t Size() const { return count_; }
  // Whether `key` is the very text of the next shared name, all of them
  // distinct: then it is not in the table yet.
  bool IsNextSharedKey(std::string_view key) const {
    return !ownKeys_ && keys_ && keys_->Distinct() && count_ < keys_->Size() &&
           (*keys_)[count_].data() == key.data() && (*keys_)[count_].size() == key.size();
  }
  Entry At(std::size_t index) const;
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, count_}; }

 private:
  std::string_view Value(std::size_t index) const {
    if (borrowed_) return BorrowedValue(index);
    const std::uint32_t begin = index > 0 ? OffsetAt(index - 1) : 0;
    return std::string_view(Values() + begin, OffsetAt(index) - begin);
  }
  // Names of this table alone, holding the ones so far.
  void OwnKeys();
  // Moves the values into a block of `slots` offsets and room for
  // `capacity` bytes of values, the offsets as narrow as that room allows;
  // borrowed values are copied in.
  void Relayout(std::uint32_t slots, std::uint32_t capacity);
  std::uint32_t OffsetAt(std::size_t index) const {
    const char* at = data_ + index * width_;
    if (width_ == 1) return static_cast<unsigned char>(*at);
    if (width_ == 2) {
      std::uint16_t offset = 0;
      std::memcpy(&offset, at, sizeof offset);
      return offset;
    }
    std::uint32_t offset = 0;
    std::memcpy(&offset, at, sizeof offset);
    return offset;
  }
  void SetOffset(std::size_t index, std::uint32_t offset);
  char* Values() const { return data_ + static_cast<std::size_t>(slots_) * width_; }
  // The bytes of all values together.
  std::size_t ValueBytes() const;
  std::string_view BorrowedValue(std::size_t index) const;
  // While values are borrowed, slots_ and room_.capacity are not needed:
  // they hold, a byte each, where the values of the noted columns start in
  // the line (QFCPinKeys::SlotOf), kUnknownStart where that is not known.
  // The checks of a pin ask for those few columns again and again, and a
  // search of the line for each was a tenth of a file's load time.
  std::uint8_t Start(std::size_t slot) const {
    const std::uint32_t word = slot < 4 ? slots_ : room_.capacity;
    return static_cast<std::uint8_t>(word >> (8 * (slot % 4)));
  }
  static std::uint8_t WidthFor(std::size_t capacity) { return capacity <= 0xFF ? 1 : capacity <= 0xFFFF ? 2 : 4; }
  void Free() {
    if (ownsData_) delete[] data_;
  }
  void DropKeys() {
    if (ownKeys_) delete keys_;
    keys_ = nullptr;
    ownKeys_ = false;
  }
  void Take(QFCPinValueTable& other) noexcept;

  QFCPinKeys* keys_ = nullptr;  // shared until a name leaves their order; owned when ownKeys_
  // slots_ offsets of width_ bytes (the first count_ of them the ends of the
  // values, counted from the first value), then room for room_.capacity bytes of
  // values back to back. A pin's values are a few dozen bytes: one-byte
  // offsets then cost less than the values themselves.
  // Owned unless it lies in a block of the pins of one file.
  // Borrowed values: data_ is the line (not this table's to change),
  // room_.size its length, slots_ and room_.capacity the value starts.
  char* data_ = nullptr;
  std::uint32_t count_ = 0;
  std::uint32_t slots_ = 0;
  struct Room {
    std::uint32_t size;
    std::uint32_t capacity;
  };
  Room room_{0, 0};
  std::uint8_t width_ = 1;
  bool ownKeys_ = false;
  bool ownsData_ = false;
  bool borrowed_ = false;
  // While borrowed, the sizes of the first values whose starts are kept:
  // the most asked ones then need no look at the line at all. In what would
  // otherwise be padding.
  std::array<std::uint8_t, kSizedSlots> sizes_{};
};

class QFCAbstractPin : public QFCAbstractObjectData {
 public:
  // What GetValue and the getters built on it answer.
  static constexpr int kMissing = 0;  // the column is not there (message 39 reported)
  static constexpr int kPresent = 1;
  static constexpr int kNotUsed = 2;  // the value is "-" or "#"

  QFCAbstractPin(std::int32_t platform, QFCAbstractObjectData* system);
  ~QFCAbstractPin() override;

  // Ends a pin however it was made: on the heap, or in the blocks of its
  // pin file (whose owner frees the bytes later).
  static void Destroy(QFCAbstractPin* pin);
  // Made in place in blocks that someone else frees.
  void SetInBlock() { inBlock_ = true; }
  // Room for the values of a line in `block` of
  // QFCPinValueTable::BlockBytes(columns, bytes), which lives as long as the pin.
  void ReserveValuesIn(QFCPinKeys* columns, std::size_t bytes, char* block) {
    values_.ReserveIn(columns, bytes, block);
  }
  // The values of a line that stays in memory as long as the pin
  // (QFCPinValueTable::BorrowIn), false when they cannot be borrowed; then
  // taken with TakeBorrowedValues instead of a SetValue each.
  bool BorrowValues(QFCPinKeys* columns, const char* line, std::size_t size) {
    return values_.BorrowIn(columns, line, size);
  }
  void TakeBorrowedValues(std::size_t count, const QFCPinValueTable::Starts& starts) {
    if (FailureClassesKnown()) ForgetFailureClasses();
    values_.TakeBorrowed(count, starts);
  }
  // Notes in `keys` the column names that this pin's checks ask for, as far
  // as their texts stay put (see QFCPinKeys::Note); after SetEcuVersion.
  virtual void NoteAskedColumns(QFCPinKeys& keys) const;

  // ---- platform operations ----
  // The address of the relay module that serves the pin, 0 when unknown.
  virtual std::uint32_t GetModuleAddress() const { return 0; }
  virtual const QFCPinValueTable& GetValues() const { return values_; }
  // The checks of the pin's line; W_FAULTBOX_PIN_NOT_USED_FOR_FAULT_INJECTION
  // means the line is not used, any other failure refuses the line.
  [[nodiscard]] virtual HRESULT Validate();
  // Whether one failure class entry has the platform's form.
  [[nodiscard]] virtual HRESULT CheckFailureClassEntry(std::string_view entry) const;
  // Whether CheckFailureClassEntry accepts every entry of up to nine decimal
  // digits, the empty one too: then a list of only such entries, as nearly
  // every pin line has, is known good without a check of each.
  virtual bool AcceptsPlainIds() const { return false; }
  // The module channel(s) the pin uses, as far as they can be read; no messages.
  virtual std::vector<std::uint32_t> GetModuleChannels() const { return {}; }
  // The two columns a document stores for the platform and compares on load.
  virtual std::vector<std::string> GetPlatformColumns() const { return {}; }

  // ---- values ----
  // Stores a value under the lower-cased column. A column given twice is
  // refused (message 40) unless it is the repeatable one, which keeps its
  // first value.
  [[nodiscard]] HRESULT SetValue(std::string_view column, std::string_view value);
  // kMissing (message 39), kNotUsed or kPresent.
  int GetValue(std::string_view column, std::string& value) const;
  // The same without a copy, valid until the pin's values change.
  int GetValue(std::string_view column, std::string_view& value) const;
  // The value without any report; none when the column is missing.
  std::optional<std::string_view> FindValue(std::string_view column) const {
    std::string_view value;
    if (!LookupValue(column, value)) return std::nullopt;
    return value;
  }
  // The same as a flag with the value in `value`.
  bool LookupValue(std::string_view column, std::string_view& value) const {
    return values_.Lookup(column, value) || LookupLowered(column, value);
  }

  // Sets n and the three column names built from it.
  void SetEcuVersion(std::int32_t n);
  std::int32_t GetEcuVersion() const { return ecuVersion_; }
  // "pin_name(n)", "ecu_name(n)", "faults_ecu(n)".
  std::string GetPinNameColumn() const { return std::string(ColumnName(ColumnKind::kPinName)); }
  std::string GetEcuNameColumn() const { return std::string(ColumnName(ColumnKind::kEcuName)); }
  std::string GetFailureClassColumn() const { return std::string(ColumnName(ColumnKind::kFailureClass)); }
  void SetFileName(std::string name);
  // The pins of one file share its name, which the caller keeps for the pin's life.
  void ShareFileName(const std::string* name);
  const std::string& GetFileName() const;

  int GetPinName(std::string& name) const { return GetValue(ColumnName(ColumnKind::kPinName), name); }
  int GetEcuName(std::string& name) const { return GetValue(ColumnName(ColumnKind::kEcuName), name); }
  int GetEcuName(std::string_view& name) const { return GetValue(ColumnName(ColumnKind::kEcuName), name); }
  // Room for the values of a line: that many columns, keys and values
  // together that many bytes.
  void ReserveValues(QFCPinKeys* columns, std::size_t bytes) {
    values_.Reserve(columns, bytes);
  }
  // Quiet forms: the value, or "" when the column is missing.
  std::string PinName() const;
  // The same without a copy, valid until the pin's values change.
  std::string_view PinNameView() const;
  std::string EcuName() const;
  // The raw value of the failure class column.
  std::string GetFailureClassText() const;

  // The allowed failure class entries, in file order: kPresent with the
  // entries, kNotUsed, or kMissing (column missing, or an entry refused with
  // message 37). The outcome is kept: asking again reports nothing new.
  int ReadFailureClasses(std::vector<std::string>& list);
  // The same without the copy: the outcome, with the entries in GetFailureClasses().
  int EnsureFailureClasses();
  std::size_t GetFailureClassCount();
  // The entries once the outcome is known (empty before).
  const std::vector<std::string>& GetFailureClasses() const;

  // Cleared by the system for pins whose module did not answer a reset
  // (message 109 while connected).
  void SetPresent(bool present);
  bool IsPresent() const { return present_; }
  void SetCompareOnLoad(bool compare) { compareOnLoad_ = compare; }
  bool GetCompareOnLoad() const { return compareOnLoad_; }
  QFCECU* GetEcu() const { return ecu_; }
  void SetEcu(QFCECU* ecu) { ecu_ = ecu; }
  std::int32_t GetPlatform() const { return platform_; }
  // The one column a line may give twice (the first value counts).
  static const std::string& GetRepeatableColumn();

  // Items in document order: values, failure class entries, file name, the
  // three column names, n, the raw failure class text, 0, n, then the
  // platform columns. Loading with compare on load set keeps the pin's
  // current values and reports each difference with message 142.
  void Serialize(Archive& ar) override;

  // "Value: %s, pin name: %s, ECU name: %s, File name: %s".
  std::string DetailText(std::string_view value) const;

 protected:
  // Reported message 37 for `column` with the detail text of `value`.
  void ReportInvalid(std::string_view column, std::string_view value) const;
  // The outcome of EnsureFailureClasses, with its reports, but without
  // building the list: a load checks every pin's entries, and most pins are
  // never asked for them.
  int CheckFailureClasses();

 private:
  void LoadCompared(Archive& ar);
  // FindValue of a column not found as given.
  bool LookupLowered(std::string_view column, std::string_view& value) const;
  void ForgetFailureClasses();
  bool FailureClassesKnown() const { return failureClassOutcome_ >= 0 || failureClasses_.load() != nullptr; }
  // Walks the entries of `text` in file order, stopping at the first that the
  // platform refuses (reported when `report`); `out` receives the accepted
  // ones. kPresent, or kMissing for a refused entry.
  int WalkFailureClasses(std::string_view text, bool report, std::vector<std::string>* out) const;
  void SetFailureClassList(std::unique_ptr<std::vector<std::string>> list) const;
  // "name(n)" for the pin's n; the text lives until the next call on this
  // thread for an unusual n, for good for the usual ones.
  enum class ColumnKind { kPinName, kEcuName, kFailureClass };
  std::string_view ColumnName(ColumnKind kind) const;
  // n from 0 to below this have their column names kept for good.
  static constexpr std::int32_t kKeptEcuVersions = 16;

  // Small fields first: they fill the end of the base object (a pin is one
  // of very many).
  bool compareOnLoad_ = true;
  bool present_ = false;
  std::int8_t failureClassOutcome_ = -1;  // -1 until the entries were checked
  bool inBlock_ = false;
  bool ownsFileName_ = false;
  std::int8_t platform_;  // 1 or 2 (0 unknown): narrow, so that ecu_ needs no padding
  std::int32_t ecuVersion_ = 0;
  QFCECU* ecu_ = nullptr;
  // Built from the value on first request (or read from a document); set
  // at most once between two ForgetFailureClasses, so a reader on another
  // thread sees either nothing or the whole list.
  mutable std::atomic<std::vector<std::string>*> failureClasses_{nullptr};
  const std::string* fileName_ = nullptr;  // none: ""; owned when ownsFileName_

 protected:
  QFCPinValueTable values_;
};

}  // namespace faultbox
