// Values, common checks, failure class entries and document storage of pins.
#include "config/QFCAbstractPin.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "config/QFCECU.h"
#include "config/QFCFSHelper.h"
#include "platform/Archive.h"
#include "platform/MessageTable.h"
#include "platform/QFCReporter.h"

namespace faultbox {

// ---- value table ----

QFCPinKeys::QFCPinKeys(std::vector<std::string> names) {
  names_.reserve(names.size());
  for (const std::string& name : names) Add(name);
}

std::size_t QFCPinKeys::Search(std::string_view key, std::size_t limit) const {
  limit = std::min(limit, names_.size());
  if (!index_) {
    // A pin asks for a handful of columns by name several times while it is
    // checked; length and first bytes decide nearly every comparison.
    const std::uint64_t head = Head(key);
    for (std::size_t i = 0; i < limit; ++i) {
      if (heads_[i] == head && names_[i].size() == key.size() && names_[i] == key) return i;
    }
    return kNone;
  }
  // The index keeps the first position of a name; a later one counts only
  // when the first is beyond the limit, and then so is the later one.
  auto it = index_->find(key);
  if (it == index_->end() || it->second >= limit) return kNone;
  return it->second;
}

std::uint64_t QFCPinKeys::Head(std::string_view name) {
  std::uint64_t head = 0;
  if (!name.empty()) std::memcpy(&head, name.data(), std::min<std::size_t>(name.size(), sizeof head));
  return head;
}

void QFCPinKeys::Note(std::string_view key) {
  if (notedCount_ == kMostNoted) return;
  for (std::uint8_t i = 0; i < notedCount_; ++i) {
    if (noted_[i].data == key.data() && noted_[i].size == key.size()) return;
  }
  const std::optional<std::size_t> at = Find(key, names_.size());
  noted_[notedCount_++] = {key.data(), key.size(), at.value_or(SIZE_MAX)};
  if (!at || slotCount_ == kMostNoted) return;
  if (slotOf_.size() <= *at) slotOf_.resize(names_.size(), kNoSlot);
  // Never handed to another name: tables keep starts under it.
  if (slotOf_[*at] == kNoSlot) slotOf_[*at] = slotCount_++;
}

void QFCPinKeys::Add(std::string_view key) {
  notedCount_ = 0;  // a noted absence may no longer hold
  if (distinct_ && Find(key, names_.size())) distinct_ = false;
  const bool rebuild = names_.size() == names_.capacity();  // the index points into the names
  names_.emplace_back(key);
  heads_.push_back(Head(key));
  if (names_.size() < kIndexFrom) return;
  if (!index_ || rebuild) {
    index_ = std::make_unique<std::unordered_map<std::string_view, std::size_t>>();
    for (std::size_t i = 0; i < names_.size(); ++i) index_->emplace(names_[i], i);
  } else {
    index_->emplace(names_.back(), names_.size() - 1);
  }
}

namespace {

// The loader hands a pin the shared name itself: then no byte needs comparing.
bool SameText(const std::string& name, std::string_view key) {
  return (name.data() == key.data() && name.size() == key.size()) || name == key;
}

}  // namespace

void QFCPinValueTable::Take(QFCPinValueTable& other) noexcept {
  keys_ = std::exchange(other.keys_, nullptr);
  data_ = std::exchange(other.data_, nullptr);
  count_ = std::exchange(other.count_, 0);
  slots_ = std::exchange(other.slots_, 0);
  room_ = std::exchange(other.room_, Room{0, 0});
  borrowed_ = std::exchange(other.borrowed_, false);
  width_ = std::exchange(other.width_, 1);
  ownKeys_ = std::exchange(other.ownKeys_, false);
  ownsData_ = std::exchange(other.ownsData_, false);
  sizes_ = other.sizes_;
}

QFCPinValueTable& QFCPinValueTable::operator=(QFCPinValueTable&& other) noexcept {
  if (this != &other) {
    Free();
    DropKeys();
    Take(other);
  }
  return *this;
}

void QFCPinValueTable::SetOffset(std::size_t index, std::uint32_t offset) {
  char* at = data_ + index * width_;
  if (width_ == 1) {
    *at = static_cast<char>(offset);
  } else if (width_ == 2) {
    const auto narrow = static_cast<std::uint16_t>(offset);
    std::memcpy(at, &narrow, sizeof narrow);
  } else {
    std::memcpy(at, &offset, sizeof offset);
  }
}

void QFCPinValueTable::Relayout(std::uint32_t slots, std::uint32_t capacity) {
  const std::uint8_t width = WidthFor(capacity);
  QFCPinValueTable moved;
  moved.data_ = new char[static_cast<std::size_t>(slots) * width + capacity];
  moved.ownsData_ = true;
  moved.slots_ = slots;
  moved.room_ = Room{0, capacity};
  moved.width_ = width;
  std::uint32_t size = 0;
  for (std::uint32_t i = 0; i < count_; ++i) {
    const std::string_view value = Value(i);
    if (!value.empty()) std::memcpy(moved.Values() + size, value.data(), value.size());
    size += static_cast<std::uint32_t>(value.size());
    moved.SetOffset(i, size);
  }
  Free();
  data_ = std::exchange(moved.data_, nullptr);
  ownsData_ = std::exchange(moved.ownsData_, false);
  slots_ = slots;
  borrowed_ = false;
  room_ = Room{size, capacity};
  width_ = width;
}

std::size_t QFCPinValueTable::ValueBytes() const {
  if (!borrowed_) return room_.size;
  std::size_t bytes = 0;
  for (std::uint32_t i = 0; i < count_; ++i) bytes += BorrowedValue(i).size();
  return bytes;
}

std::string_view QFCPinValueTable::BorrowedValue(std::size_t index) const {
  // The same split and trim as the reader's: every ";" ends a field.
  const char* at = data_;
  const char* const end = data_ + room_.size;
  if (const std::uint8_t slot = keys_->SlotOf(index); slot != QFCPinKeys::kNoSlot) {
    if (const std::uint8_t start = Start(slot); start != kUnknownStart && start <= room_.size) {
      if (slot < kSizedSlots && sizes_[slot] != kUnknownStart && sizes_[slot] <= room_.size - start)
        return std::string_view(data_ + start, sizes_[slot]);
      // Already trimmed in front.
      at += start;
      const char* stop = QFCFSHelper::FindSeparator(at, end, ';');
      return QFCFSHelper::TrimRight(std::string_view(at, static_cast<std::size_t>(stop - at)));
    }
  }
  for (std::uint32_t field = keys_->Field(index); field > 0; --field) {
    at = QFCFSHelper::FindSeparator(at, end, ';');
    if (at == end) return {};
    ++at;
  }
  const char* stop = QFCFSHelper::FindSeparator(at, end, ';');
  return QFCFSHelper::Trim(std::string_view(at, static_cast<std::size_t>(stop - at)));
}


QFCPinValueTable::Entry QFCPinValueTable::At(std::size_t index) const {
  return {(*keys_)[index], Value(index)};
}

void QFCPinValueTable::Set(std::string_view key, std::string_view value) {
  if (Contains(key)) {
    // Rare (values are given once per column): rebuild with the new value.
    QFCPinValueTable copy;
    for (std::size_t i = 0; i < count_; ++i) {
      const Entry e = At(i);
      copy.Append(e.first, e.first == key ? value : e.second);
    }
    *this = std::move(copy);
    return;
  }
  Append(key, value);
}

void QFCPinValueTable::OwnKeys() {
  auto own = std::make_unique<QFCPinKeys>();
  for (std::size_t i = 0; i < count_; ++i) own->Add((*keys_)[i]);
  DropKeys();
  keys_ = own.release();
  ownKeys_ = true;
}

void QFCPinValueTable::Append(std::string_view key, std::string_view value) {
  // A change copies borrowed values out first: they are found by the shared
  // names' fields, which names of the table's own do not have.
  if (borrowed_) {
    Relayout(static_cast<std::uint32_t>(keys_->Size()),
             static_cast<std::uint32_t>(std::min<std::size_t>(ValueBytes(), UINT32_MAX)));
  }
  if (!keys_) {
    keys_ = new QFCPinKeys();
    ownKeys_ = true;
  }
  if (ownKeys_) {
    if (keys_->Size() > count_) {
      // Names left behind by a rebuild: this table is their only user.
      OwnKeys();
    }
    keys_->Add(key);
  } else if (count_ >= keys_->Size() || !SameText((*keys_)[count_], key)) {
    OwnKeys();
    keys_->Add(key);
  }
  if (count_ == slots_ || value.size() > room_.capacity - room_.size) {
    // Twice the room of either kind, so that a wide line stays linear.
    const std::uint32_t slots = count_ == slots_ ? std::max<std::uint32_t>(slots_ * 2, 4) : slots_;
    const std::size_t need = std::size_t{room_.size} + value.size();
    const std::size_t room = need > room_.capacity ? std::max<std::size_t>(need, std::size_t{room_.capacity} * 2) : room_.capacity;
    Relayout(slots, static_cast<std::uint32_t>(std::min<std::size_t>(room, UINT32_MAX)));
  }
  if (!value.empty()) std::memcpy(Values() + room_.size, value.data(), value.size());
  room_.size += static_cast<std::uint32_t>(value.size());
  SetOffset(count_, room_.size);
  ++count_;
}

void QFCPinValueTable::TakeBorrowed(std::size_t count, const Starts& starts) {
  if (!borrowed_ || count_ != 0 || count > keys_->Size()) return;
  static_assert(Starts{}.start.size() == 8, "two words of four starts");
  auto word = [&starts](std::size_t from) {
    return std::uint32_t{starts.start[from]} | std::uint32_t{starts.start[from + 1]} << 8 |
           std::uint32_t{starts.start[from + 2]} << 16 | std::uint32_t{starts.start[from + 3]} << 24;
  };
  slots_ = word(0);
  room_.capacity = word(4);
  sizes_ = starts.size;
  count_ = static_cast<std::uint32_t>(count);
}

bool QFCPinValueTable::BorrowIn(QFCPinKeys* keys, const char* line, std::size_t size) {
  if (count_ != 0 || !keys || !keys->HasFields() || !keys->Distinct() || size > UINT32_MAX) return false;
  Free();
  DropKeys();
  keys_ = keys;
  // Never written through: a change copies the values out first.
  data_ = const_cast<char*>(line);
  ownsData_ = false;
  borrowed_ = true;
  slots_ = UINT32_MAX;  // every value start unknown
  room_ = Room{static_cast<std::uint32_t>(size), UINT32_MAX};
  return true;
}

void QFCPinValueTable::Reserve(QFCPinKeys* keys, std::size_t bytes) {
  if (count_ != 0) return;
  DropKeys();
  keys_ = keys;
  Relayout(keys_ ? static_cast<std::uint32_t>(keys_->Size()) : 0,
           static_cast<std::uint32_t>(std::min<std::size_t>(bytes, UINT32_MAX)));
}

std::size_t QFCPinValueTable::BlockBytes(std::size_t keys, std::size_t bytes) {
  bytes = std::min<std::size_t>(bytes, UINT32_MAX);
  return keys * WidthFor(bytes) + bytes;
}

void QFCPinValueTable::ReserveIn(QFCPinKeys* keys, std::size_t bytes, char* block) {
  if (count_ != 0) return;
  Free();
  DropKeys();
  keys_ = keys;
  const auto capacity = static_cast<std::uint32_t>(std::min<std::size_t>(bytes, UINT32_MAX));
  data_ = block;
  ownsData_ = false;
  slots_ = keys_ ? static_cast<std::uint32_t>(keys_->Size()) : 0;
  borrowed_ = false;
  room_ = Room{0, capacity};
  width_ = WidthFor(capacity);
}

void QFCPinValueTable::Clear() {
  *this = QFCPinValueTable();
}

// ---- pin ----

namespace {

constexpr std::string_view kFailureClassLabel = "faults_ecu";

bool HasUpper(std::string_view text) {
  for (char c : text) {
    if (c >= 'A' && c <= 'Z') return true;
  }
  return false;
}

// Decimal IDs of up to nine digits (or none) between commas, nothing else.
bool IsPlainIdList(std::string_view text) {
  std::size_t digits = 0;
  for (char c : text) {
    if (c == ',') {
      digits = 0;
    } else if (c < '0' || c > '9' || ++digits > 9) {
      return false;
    }
  }
  return true;
}

inline bool IsNotUsedMark(std::string_view value) {
  return value.size() == 1 && (value[0] == '-' || value[0] == '#');
}


// Every pin of a platform has the same object name: one copy serves them all.
const std::string& PinObjectName(std::int32_t platform) {
  static const auto* const kr60 = new std::string("Faultbox.Component_KR60");
  static const auto* const kr40 = new std::string("Faultbox.Component_KR40");
  return platform == 2 ? *kr60 : *kr40;
}

}  // namespace

QFCAbstractPin::QFCAbstractPin(std::int32_t platform, QFCAbstractObjectData* system)
    : QFCAbstractObjectData(&PinObjectName(platform), kKindPin, system), platform_(static_cast<std::int8_t>(platform)) {}

const std::string& QFCAbstractPin::GetFileName() const {
  static const std::string kNone;
  return fileName_ ? *fileName_ : kNone;
}

const std::string& QFCAbstractPin::GetRepeatableColumn() {
  static const std::string column = QFCFSHelper::ToLower(ResourceString(6709) ? ResourceString(6709) : "");
  return column;
}

namespace {

// "name(n)" for the usual n, made by the compiler: a pin's checks ask for
// these names many times, and a table built on first use cost a guard
// check and two indirections each time.
constexpr std::string_view kColumnLabels[] = {"pin_name", "ecu_name", "faults_ecu"};
constexpr std::size_t kLongestColumnName = 16;

struct KeptColumnNames {
  char text[16][std::size(kColumnLabels)][kLongestColumnName] = {};
  std::uint8_t size[16][std::size(kColumnLabels)] = {};
  constexpr KeptColumnNames() {
    for (std::size_t n = 0; n < 16; ++n) {
      for (std::size_t k = 0; k < std::size(kColumnLabels); ++k) {
        char* out = text[n][k];
        std::size_t i = 0;
        for (char c : kColumnLabels[k]) out[i++] = c;
        out[i++] = '(';
        if (n >= 10) out[i++] = static_cast<char>('0' + n / 10);
        out[i++] = static_cast<char>('0' + n % 10);
        out[i++] = ')';
        size[n][k] = static_cast<std::uint8_t>(i);
      }
    }
  }
};

constexpr KeptColumnNames kKeptColumnNames;

}  // namespace

std::string_view QFCAbstractPin::ColumnName(ColumnKind kind) const {
  static_assert(kKeptEcuVersions == 16, "the kept names cover n from 0 to 15");
  const auto k = static_cast<std::size_t>(kind);
  if (ecuVersion_ >= 0 && ecuVersion_ < kKeptEcuVersions) {
    const auto n = static_cast<std::size_t>(ecuVersion_);
    return std::string_view(kKeptColumnNames.text[n][k], kKeptColumnNames.size[n][k]);
  }
  thread_local std::string other;
  other.assign(kColumnLabels[k]).append("(").append(std::to_string(ecuVersion_)).append(")");
  return other;
}

QFCAbstractPin::~QFCAbstractPin() {
  delete failureClasses_.load();
  if (ownsFileName_) delete fileName_;
}

void QFCAbstractPin::SetFileName(std::string name) {
  auto own = std::make_unique<const std::string>(std::move(name));
  ShareFileName(own.release());
  ownsFileName_ = true;
}

void QFCAbstractPin::ShareFileName(const std::string* name) {
  if (ownsFileName_) delete fileName_;
  fileName_ = name;
  ownsFileName_ = false;
}

void QFCAbstractPin::NoteAskedColumns(QFCPinKeys& keys) const {
  // An unusual n has its names in one reused text: nothing to note.
  if (ecuVersion_ < 0 || ecuVersion_ >= kKeptEcuVersions) return;
  for (ColumnKind kind : {ColumnKind::kPinName, ColumnKind::kEcuName, ColumnKind::kFailureClass})
    keys.Note(ColumnName(kind));
}

void QFCAbstractPin::Destroy(QFCAbstractPin* pin) {
  if (pin == nullptr) return;
  if (pin->inBlock_) {
    pin->~QFCAbstractPin();
  } else {
    delete pin;
  }
}

HRESULT QFCAbstractPin::CheckFailureClassEntry(std::string_view) const {
  return E_FAULTBOX;
}

HRESULT QFCAbstractPin::SetValue(std::string_view column, std::string_view value) {
  if (values_.IsNextSharedKey(column)) {
    // Nothing known about the entries yet (a pin being read) is nothing to forget.
    if (FailureClassesKnown() && column == ColumnName(ColumnKind::kFailureClass)) ForgetFailureClasses();
    values_.Append(column, value);
    return FAULTBOX_OK;
  }
  std::string lowered;
  if (HasUpper(column)) column = lowered = QFCFSHelper::ToLower(column);
  if (values_.Contains(column)) {
    if (column == GetRepeatableColumn()) return FAULTBOX_OK;
    TheReporter().ReportWarning(40, std::string(column), GetFileName());
    return E_FAULTBOX_INVALID_PARAMETER;
  }
  if (column == ColumnName(ColumnKind::kFailureClass)) ForgetFailureClasses();
  values_.Append(column, value);
  return FAULTBOX_OK;
}

bool QFCAbstractPin::LookupLowered(std::string_view column, std::string_view& value) const {
  // The names are stored lower-cased: a column with a capital letter can only
  // match lower-cased, and the usual lower-case column needs no scan for one.
  if (!HasUpper(column)) return false;
  return values_.Lookup(QFCFSHelper::ToLower(column), value);
}

int QFCAbstractPin::GetValue(std::string_view column, std::string& value) const {
  std::string_view found;
  const int state = GetValue(column, found);
  if (state != kMissing) value.assign(found);
  return state;
}

int QFCAbstractPin::GetValue(std::string_view column, std::string_view& value) const {
  // Straight into `value`: a copy of a view through the stack, stored as two
  // halves and read back whole, stalled each of the many calls of a load.
  if (!LookupValue(column, value)) {
    TheReporter().ReportError(39, std::string(column), GetFileName());
    return kMissing;
  }
  return IsNotUsedMark(value) ? kNotUsed : kPresent;
}

void QFCAbstractPin::SetEcuVersion(std::int32_t n) {
  ecuVersion_ = n;
  ForgetFailureClasses();
}

std::string QFCAbstractPin::PinName() const {
  return std::string(PinNameView());
}

std::string_view QFCAbstractPin::PinNameView() const {
  std::string_view name;
  LookupValue(ColumnName(ColumnKind::kPinName), name);
  return name;
}

std::string QFCAbstractPin::EcuName() const {
  const auto v = FindValue(ColumnName(ColumnKind::kEcuName));
  return v ? std::string(*v) : std::string();
}

std::string QFCAbstractPin::GetFailureClassText() const {
  const auto v = FindValue(ColumnName(ColumnKind::kFailureClass));
  return v ? std::string(*v) : std::string();
}

std::string QFCAbstractPin::DetailText(std::string_view value) const {
  std::string out = "Value: ";
  out.append(value).append(", pin name: ").append(PinName());
  out.append(", ECU name: ").append(EcuName()).append(", File name: ").append(GetFileName());
  return out;
}

void QFCAbstractPin::ReportInvalid(std::string_view column, std::string_view value) const {
  TheReporter().ReportError(37, std::string(column), DetailText(value));
}

void QFCAbstractPin::ForgetFailureClasses() {
  delete failureClasses_.exchange(nullptr);
  failureClassOutcome_ = -1;
}

void QFCAbstractPin::SetFailureClassList(std::unique_ptr<std::vector<std::string>> list) const {
  std::vector<std::string>* expected = nullptr;
  // Another reader may have built the same list first; its copy stays.
  if (failureClasses_.compare_exchange_strong(expected, list.get())) list.release();
}

int QFCAbstractPin::ReadFailureClasses(std::vector<std::string>& list) {
  const int outcome = EnsureFailureClasses();
  list = GetFailureClasses();
  return outcome;
}

int QFCAbstractPin::EnsureFailureClasses() {
  const int outcome = CheckFailureClasses();
  GetFailureClasses();
  return outcome;
}

int QFCAbstractPin::CheckFailureClasses() {
  if (failureClassOutcome_ < 0) {
    std::string_view text;
    int outcome = GetValue(ColumnName(ColumnKind::kFailureClass), text);
    if (outcome == kPresent && !(AcceptsPlainIds() && IsPlainIdList(text)))
      outcome = WalkFailureClasses(text, true, nullptr);
    failureClassOutcome_ = static_cast<std::int8_t>(outcome);
  }
  return failureClassOutcome_;
}

const std::vector<std::string>& QFCAbstractPin::GetFailureClasses() const {
  static const std::vector<std::string> kNone;
  if (const std::vector<std::string>* list = failureClasses_.load()) return *list;
  if (failureClassOutcome_ < 0) return kNone;
  // The outcome was reported when it was checked; the walk again, quiet,
  // stops where that one stopped.
  auto list = std::make_unique<std::vector<std::string>>();
  if (const auto text = FindValue(ColumnName(ColumnKind::kFailureClass)); text && !IsNotUsedMark(*text))
    WalkFailureClasses(*text, false, list.get());
  SetFailureClassList(std::move(list));
  return *failureClasses_.load();
}

int QFCAbstractPin::WalkFailureClasses(std::string_view text, bool report, std::vector<std::string>* out) const {
  // Every pin of a file is walked while it loads: the entries are taken
  // where they lie, and only one with a parameter list is joined in a copy.
  auto comma = [&text](std::size_t from) {
    while (from < text.size() && text[from] != ',') ++from;
    return from;
  };
  if (out) out->reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), ',')) + 1);
  thread_local std::string joined;
  for (std::size_t pos = 0;;) {
    std::size_t end = comma(pos);
    std::string_view entry = QFCFSHelper::Trim(text.substr(pos, end - pos));
    if (std::any_of(entry.begin(), entry.end(), [](char c) { return c == '(' || c == ')'; })) {
      // A parenthesised parameter list was split at its commas: join the
      // items back up to the one that closes it.
      joined.assign(entry);
      std::string_view item = entry;
      while (item.find(')') == std::string_view::npos && end < text.size()) {
        pos = end + 1;
        end = comma(pos);
        item = QFCFSHelper::Trim(text.substr(pos, end - pos));
        joined.append(",").append(item);
      }
      if (item.find(')') == std::string_view::npos) break;  // an entry whose ")" never comes is dropped
      entry = joined;
    }
    // An empty entry ("1,,2" or a trailing comma) is the platform's to
    // judge: both read it as ID 0, which no failure class has.
    if (Failed(CheckFailureClassEntry(entry))) {
      // A refused entry ends the list; the entries before it stay, so a KR60
      // pin still offers them (a KR40 pin refuses its line on the outcome).
      if (report) ReportInvalid(kFailureClassLabel, entry);
      return kMissing;
    }
    if (out) out->emplace_back(entry);
    if (end >= text.size()) break;
    pos = end + 1;
  }
  return kPresent;
}

std::size_t QFCAbstractPin::GetFailureClassCount() {
  EnsureFailureClasses();
  return GetFailureClasses().size();
}

void QFCAbstractPin::SetPresent(bool present) {
  if (!present && IsConnected()) {
    char address[16];
    std::snprintf(address, sizeof address, "0x%X", GetModuleAddress());
    TheReporter().ReportWarning(109, address, PinName());
  }
  present_ = present;
}

HRESULT QFCAbstractPin::Validate() {
  std::string_view pinName;
  std::string_view ecuName;
  const int pin = GetValue(ColumnName(ColumnKind::kPinName), pinName);
  if (pin == kNotUsed) return W_FAULTBOX_PIN_NOT_USED_FOR_FAULT_INJECTION;
  const int ecu = GetValue(ColumnName(ColumnKind::kEcuName), ecuName);
  if (ecu == kNotUsed) {
    TheReporter().ReportError(41, "ecu_name", DetailText(ecuName));
    return E_FAULTBOX_CONSISTENCY_CHECK;
  }
  if (pin == kMissing || ecu == kMissing) return E_FAULTBOX_CONSISTENCY_CHECK;
  return FAULTBOX_OK;
}

void QFCAbstractPin::Serialize(Archive& ar) {
  if (ar.IsStoring()) {
    ar.WriteCount(static_cast<std::uint32_t>(values_.Size()));
    for (const auto& [key, value] : values_) {
      ar.WriteString(key);
      ar.WriteString(value);
    }
    const std::vector<std::string>& entries = GetFailureClasses();
    ar.WriteCount(static_cast<std::uint32_t>(entries.size()));
    for (const std::string& entry : entries) ar.WriteString(entry);
    ar.WriteString(GetFileName());
    ar.WriteString(GetEcuNameColumn());
    ar.WriteString(GetFailureClassColumn());
    ar.WriteString(GetPinNameColumn());
    ar.WriteI32(ecuVersion_);
    ar.WriteString(GetFailureClassText());
    ar.WriteI32(0);
    ar.WriteI32(ecuVersion_);
    for (const std::string& column : GetPlatformColumns()) {
      ar.WriteString(FindValue(column).value_or(std::string_view()));
    }
    return;
  }
  if (compareOnLoad_) {
    LoadCompared(ar);
    return;
  }
  QFCPinValueTable values;
  for (std::uint32_t n = ar.ReadCountOf(2); n > 0; --n) {
    const std::string key = QFCFSHelper::ToLower(ar.ReadString());
    const std::string value = ar.ReadString();
    values.Set(key, value);
  }
  std::vector<std::string> entries;
  for (std::uint32_t n = ar.ReadCountOf(1); n > 0; --n) entries.push_back(ar.ReadString());
  std::string fileName = ar.ReadString();
  // The three column names follow from n, read next.
  for (int i = 0; i < 3; ++i) ar.ReadString();
  const std::int32_t n = ar.ReadI32();
  ar.ReadString();  // the raw failure class text is also in the values
  ar.ReadI32();
  ar.ReadI32();
  for (std::size_t i = GetPlatformColumns().size(); i > 0; --i) ar.ReadString();
  // Only a completely read pin replaces the current state.
  values_ = std::move(values);
  SetFileName(std::move(fileName));
  ecuVersion_ = n;
  ForgetFailureClasses();
  if (!entries.empty()) {
    SetFailureClassList(std::make_unique<std::vector<std::string>>(std::move(entries)));
    failureClassOutcome_ = kPresent;
  }
}

void QFCAbstractPin::LoadCompared(Archive& ar) {
  for (std::uint32_t n = ar.ReadCountOf(2); n > 0; --n) {
    ar.ReadString();
    ar.ReadString();
  }
  for (std::uint32_t n = ar.ReadCountOf(1); n > 0; --n) ar.ReadString();
  for (int i = 0; i < 4; ++i) ar.ReadString();
  const std::int32_t storedN = ar.ReadI32();
  const std::string storedFailureText = ar.ReadString();
  ar.ReadI32();
  const std::int32_t storedN2 = ar.ReadI32();
  std::vector<std::pair<std::string, std::string>> platformValues;
  for (const std::string& column : GetPlatformColumns()) platformValues.emplace_back(column, ar.ReadString());

  const std::string where =
      "pin name: " + PinName() + ", ECU name: " + EcuName() + ", File name: " + GetFileName();
  auto differs = [&](std::string_view column) {
    TheReporter().ReportWarning(142, std::string(column), where);
    SetModified();
    if (QFCAbstractObjectData* system = GetSystem()) system->SetChanged(true);
  };
  if (storedFailureText != GetFailureClassText()) differs(kFailureClassLabel);
  if (storedN != ecuVersion_ || storedN2 != ecuVersion_) {
    const char* label = ResourceString(6771);
    differs(label ? label : "ECU version");
  }
  for (const auto& [column, stored] : platformValues) {
    if (stored != FindValue(column).value_or(std::string_view())) differs(column);
  }
}

}  // namespace faultbox
