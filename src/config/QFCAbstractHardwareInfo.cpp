// Loading a pin file into ECUs and pins, and the format key answers.
#include "config/QFCAbstractHardwareInfo.h"

#include <algorithm>
#include <cstdio>
#include <new>

#include "config/QFCFSHelper.h"
#include "platform/FileHelper.h"
#include "platform/QFCReporter.h"

namespace faultbox {
namespace {

// The six block tags in begin/end pairs; CheckTags relies on this order, comparing positions 0
// with 1, 2 with 3 and 4 with 5.
constexpr const char* kTags[6] = {"/Comment",   "/CommentEnd", "/Format",
                                  "/FormatEnd", "/Signallist", "/SignallistEnd"};

// The signal list line of the header, and of the first pin ("/Signallist" is line 1).
constexpr int kHeaderLine = 3;
constexpr int kFirstPinLine = 7;

// Exact, case-sensitive matches against the stored BoardType value; KR80 and KR080 count as the
// KR40 platform, so "kr40" would be refused.
bool IsKR40Board(std::string_view board) {
  return board == "KR40" || board == "KR040" || board == "KR80" || board == "KR080";
}

bool IsKR60Board(std::string_view board) {
  return board == "KR60" || board == "KR060";
}

// The pattern takes one %i; the result is cut at 47 characters. For example "pin_name(%i)" with 2
// gives "pin_name(2)".
std::string FormatNumbered(const char* pattern, std::int32_t n) {
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, pattern, static_cast<int>(n));
  return buffer;
}

// The fields of a block line from the tag's column on; none when the tag line
// held no field equal to the tag (column -1).
void FieldsFrom(std::string_view line, std::int32_t column, std::vector<std::string_view>& fields) {
  // The field list is cleared first, so a reused vector never keeps the fields of an earlier line.
  // A column past the last field leaves it empty. For example, "x;BoardType;KR60" at column 1
  // gives "BoardType" and "KR60".
  fields.clear();
  if (column < 0) return;
  QFCFSHelper::Split(line, ';', fields);
  const auto skip = std::min(fields.size(), static_cast<std::size_t>(column));
  fields.erase(fields.begin(), fields.begin() + static_cast<std::ptrdiff_t>(skip));
}

// The same, returning a fresh vector for callers that do not reuse one.
std::vector<std::string_view> FieldsFrom(std::string_view line, std::int32_t column) {
  std::vector<std::string_view> fields;
  FieldsFrom(line, column, fields);
  return fields;
}

}  // namespace

QFCAbstractHardwareInfo::QFCAbstractHardwareInfo(std::string name, const std::string& pinFilePath,
                                                 std::int32_t ecuVersion, QFCAbstractObjectData* system)
    : QFCAbstractObjectData(std::move(name), kKindHardwareInfo, system), ecuVersion_(ecuVersion) {
  // Goes through SetPinFilePath so that the path and the file name used in messages are set
  // together.
  SetPinFilePath(pinFilePath);
}

QFCAbstractHardwareInfo::~QFCAbstractHardwareInfo() = default;

void QFCAbstractHardwareInfo::SetPinFilePath(const std::string& path) {
  pinFilePath_ = path;
  // fileName_ is the name shown in error messages, pinFilePath_ the path that is opened and that
  // additional files are resolved against.
  fileName_ = QFCFileHelper::FileName(path);
}

std::unique_ptr<QFCAbstractPin> QFCAbstractHardwareInfo::CreatePin() {
  // With no pin from here, ParsePinLine reports internal fault 50 and fails the line, unless a
  // derived class supplies pins.
  return nullptr;
}

QFCAbstractPin* QFCAbstractHardwareInfo::CreatePinIn(QFCPinBlocks&) {
  // The blocks are not used here; the pin comes from CreatePin and ownership passes to the caller
  // as a raw pointer.
  return CreatePin().release();
}

HRESULT QFCAbstractHardwareInfo::EvaluateFormat(bool) {
  // Hook called at the end of ReadFormat once the table is filled; the base accepts any format.
  return FAULTBOX_OK;
}

HRESULT QFCAbstractHardwareInfo::CheckMandatoryColumns() {
  // Hook called at the end of ReadHeader; the base only requires the three columns every board
  // has.
  return CheckCommonColumns();
}

HRESULT QFCAbstractHardwareInfo::CheckCommonColumns() {
  // An empty column list means ReadHeader found no header line, for example when the block was too
  // short.
  if (columns_.empty()) {
    TheReporter().ReportInternalFault(48);
    return E_FAULTBOX_CONSISTENCY_CHECK;
  }
  for (const char* pattern : {"pin_name(%i)", "ecu_name(%i)", "faults_ecu(%i)"}) {
    // Both sides are lower case, since columns_ holds lowered names. With ecuVersion_ 2 the names
    // looked for are "pin_name(2)", "ecu_name(2)" and "faults_ecu(2)". Only the first missing one
    // is reported, with message 39.
    const std::string column = QFCFSHelper::ToLower(FormatNumbered(pattern, ecuVersion_));
    if (std::find(columns_.begin(), columns_.end(), column) == columns_.end()) {
      TheReporter().ReportError(39, column, fileName_);
      return E_FAULTBOX_HEADER_COL_NOT_FOUND;
    }
  }
  return FAULTBOX_OK;
}

bool QFCAbstractHardwareInfo::RequireKey(std::string_view key) const {
  std::string value;
  // A missing key gives message 50; when no table is loaded, internal fault 51 is reported as
  // well.
  if (GetFormatValue(key, value) == FAULTBOX_OK) return true;
  TheReporter().ReportError(50, std::string(key), fileName_);
  return false;
}

HRESULT QFCAbstractHardwareInfo::GetFormatValue(std::string_view key, std::string& value) const {
  // No table before ReadFormat has run: internal fault 51.
  if (!format_) {
    TheReporter().ReportInternalFault(51);
    return E_FAULTBOX_CONSISTENCY_CHECK;
  }
  // Keys are stored lowered, so the lookup ignores case; the value comes back as stored, trimmed
  // but with its case kept.
  auto it = format_->find(QFCFSHelper::ToLower(key));
  // A missing key is not reported here; callers decide whether it matters.
  if (it == format_->end()) return E_FAULTBOX_CONSISTENCY_CHECK;
  value = it->second;
  return FAULTBOX_OK;
}

std::int32_t QFCAbstractHardwareInfo::GetPlatformFromBoardType() const {
  std::string board;
  // A missing key leaves the board empty, which then falls through to warning 49.
  if (GetFormatValue("BoardType", board) != FAULTBOX_OK) board.clear();
  if (IsKR40Board(board)) return fptKR40Platform;
  if (IsKR60Board(board)) return fptKR60Platform;
  TheReporter().ReportWarning(49, board);
  return 0;
}

std::int32_t QFCAbstractHardwareInfo::PinPlatform() const {
  // -1 means not yet computed; LoadPinFile resets it so that a new file's BoardType is read again.
  // An unknown board gives 0, which is cached as well.
  if (pinPlatform_ < 0) pinPlatform_ = GetPlatformFromBoardType();
  return pinPlatform_;
}

HRESULT QFCAbstractHardwareInfo::GetPotential(int index, std::string& name) const {
  // Valid indexes are 0 to 4, read from the keys "Potential0" to "Potential4".
  if (index < 0 || index >= 5) {
    TheReporter().ReportInternalFault(54);
    return E_FAULTBOX_INVALID_PARAMETER;
  }
  return GetFormatValue(FormatNumbered("Potential%i", index), name);
}

std::string QFCAbstractHardwareInfo::GetFIULoadModule() const {
  std::string value;
  // Checking format_ first avoids internal fault 51 when no file has been loaded; the result is
  // then empty.
  return format_ && GetFormatValue("FIULoadAddress", value) == FAULTBOX_OK ? value : std::string();
}

std::string QFCAbstractHardwareInfo::GetRSIMLoadModule() const {
  std::string value;
  return format_ && GetFormatValue("RSIMLoadAddress", value) == FAULTBOX_OK ? value : std::string();
}

std::string QFCAbstractHardwareInfo::ResolveAdditionalFile(const std::string& name) const {
  // A relative name is taken relative to the pin file's path.
  return QFCFileHelper::GetAbsolutePath(name, pinFilePath_);
}

QFCECU* QFCAbstractHardwareInfo::GetEcu(int index) const {
  // Out of range gives null, never an exception.
  if (index < 0 || index >= GetEcuCount()) return nullptr;
  return ecus_[static_cast<std::size_t>(index)].get();
}

QFCECU* QFCAbstractHardwareInfo::FindEcu(std::string_view name) const {
  // Exact name match; a temporary string is built for the map lookup.
  auto it = ecuByName_.find(std::string(name));
  return it == ecuByName_.end() ? nullptr : it->second;
}

std::size_t QFCAbstractHardwareInfo::GetPinCount() const {
  std::size_t count = 0;
  // Recomputed on every call by summing the pins of each ECU.
  for (const auto& ecu : ecus_) count += static_cast<std::size_t>(ecu->GetPinCount());
  return count;
}

// ---- loading ----

std::int32_t QFCAbstractHardwareInfo::FindOrReport(std::string_view tag, std::int32_t start) {
  // A negative position means the tag is missing; message 47 names the tag and the parser's title.
  const std::int32_t position = parser_.FindTag(tag, start);
  if (position < 0) TheReporter().ReportError(47, std::string(tag), parser_.GetTitle());
  return position;
}

// The two place numbers let each caller's internal faults be told apart. Both failures report
// message 46 with the path.
HRESULT QFCAbstractHardwareInfo::OpenPinFile(int placeCannotOpen, int placeNotOpened) {
  if (!parser_.Open(pinFilePath_)) {
    TheReporter().ReportError(46, pinFilePath_);
    TheReporter().ReportInternalFault(placeCannotOpen);
    return E_FAULTBOX_CANN_NOT_OPEN_FILE;
  }
  if (!parser_.IsOpen()) {
    TheReporter().ReportError(46, pinFilePath_);
    TheReporter().ReportInternalFault(placeNotOpened);
    return E_FAULTBOX_FILE_IS_NOT_OPENED;
  }
  return FAULTBOX_OK;
}

HRESULT QFCAbstractHardwareInfo::LoadPinFile(bool additional) {
  // Steps run in order: tags, format, additional files, comment, header, pins. Each later step
  // needs what the format or header step filled.
  if (HRESULT opened = OpenPinFile(738, 739); opened != FAULTBOX_OK) return opened;
  TheReporter().ReportInternal(154);
  TheReporter().ReportInfo(152, pinFilePath_);
  // Invalidates the cached platform so that PinPlatform reads the new file's BoardType.
  pinPlatform_ = -1;

  HRESULT hr = CheckTags();
  if (hr == FAULTBOX_OK) hr = ReadFormat(additional);
  if (hr == FAULTBOX_OK) {
    ReadAdditionalFiles();
    ReadComment();
    hr = ReadHeader();
  }
  if (hr == FAULTBOX_OK) {
    // Reset for each file; ParsePinLine sets it when a pin keeps views into the parser's bytes
    // instead of copies.
    borrowedLines_ = false;
    // Room to keep the bytes before any pin borrows from them.
    keptFiles_.reserve(keptFiles_.size() + 1);
    hr = ReadPins();
    // Also after a bad line: the pins of the lines before it stay.
    if (borrowedLines_) keptFiles_.push_back(parser_.TakeBytes());
  }
  // Reached on every path after a successful open, and only after the borrowed bytes have been
  // moved into keptFiles_.
  parser_.Close();
  if (hr == FAULTBOX_OK) {
    TheReporter().ReportInfo(153, pinFilePath_);
    // Message 154 appears before and after a successful load, and only before a failed one.
    TheReporter().ReportInternal(154);
  }
  return hr;
}

// Reads only the tags and the format, without comment, header or pins. Unlike
// GetPlatformFromBoardType, an unknown board is an error here. The output stays untouched on
// failure, and pinPlatform_ is not changed.
HRESULT QFCAbstractHardwareInfo::DetectBoardType(std::int32_t& platform) {
  if (HRESULT opened = OpenPinFile(740, 741); opened != FAULTBOX_OK) return opened;
  HRESULT hr = CheckTags();
  if (hr == FAULTBOX_OK) hr = ReadFormat(true);
  if (hr == FAULTBOX_OK) {
    std::string board;
    // Without the key the board is unknown and refused below like any other.
    if (GetFormatValue("BoardType", board) != FAULTBOX_OK) board.clear();
    if (IsKR40Board(board)) {
      platform = fptKR40Platform;
    } else if (IsKR60Board(board)) {
      platform = fptKR60Platform;
    } else {
      TheReporter().ReportError(49, board);
      hr = E_FAULTBOX_BOARD_TYPE_IS_NOT_SUPORTED;
    }
  }
  parser_.Close();
  return hr;
}

HRESULT QFCAbstractHardwareInfo::CheckTags() {
  std::int32_t position[6];
  bool missing = false;
  // Every tag is searched from the start before failing, so each missing one gets its own message
  // 47.
  for (int i = 0; i < 6; ++i) {
    position[i] = FindOrReport(kTags[i], 0);
    missing = missing || position[i] < 0;
  }
  if (missing) return E_FAULTBOX_TAG_NOT_FOUND;
  // The comment tags may share a line; a format or signal list block may not
  // (its start line would also be its end).
  if (position[0] > position[1] || position[2] >= position[3] || position[4] >= position[5]) {
    TheReporter().ReportError(144);
    return E_FAULTBOX_CONSISTENCY_CHECK;
  }
  return FAULTBOX_OK;
}

HRESULT QFCAbstractHardwareInfo::ReadFormat(bool additional) {
  const std::int32_t start = FindOrReport("/Format", 0);
  if (start < 0) return E_FAULTBOX_TAG_NOT_FOUND;
  // Taken right after the /Format search, before /FormatEnd is searched, so it is the column of
  // the format tag.
  const std::int32_t column = parser_.GetTagColumn();
  const std::int32_t end = FindOrReport("/FormatEnd", 0);
  if (end < 0) return E_FAULTBOX_TAG_NOT_FOUND;
  try {
    // Replaces any table from an earlier file, so keys from that file do not remain.
    format_ = std::make_unique<FormatTable>();
  } catch (const std::bad_alloc&) {
    TheReporter().ReportInternalFault(49);
    return E_FAULTBOX_NULL_POINTER;
  }
  std::string line;
  std::int32_t next = 0;
  // Reads the tag line only to learn where the next line starts; the loop begins after it.
  parser_.ReadLineAt(line, start, next, true);
  // Lines strictly between the tags; the first two fields from the tag's column on are key and
  // value. "x; BoardType ; KR60" gives "KR60" under "boardtype". A later line with the same key
  // overwrites the earlier one.
  for (std::int32_t position = next; position < end; position = next) {
    if (!parser_.ReadLineAt(line, position, next, true)) break;
    const std::vector<std::string_view> fields = FieldsFrom(line, column);
    const std::string_view key = fields.size() > 0 ? QFCFSHelper::Trim(fields[0]) : std::string_view();
    const std::string_view value = fields.size() > 1 ? QFCFSHelper::Trim(fields[1]) : std::string_view();
    if (key.empty() && value.empty()) continue;
    if (value.empty()) {
      TheReporter().ReportWarning(38, std::string(key), parser_.GetTitle());
      continue;
    }
    (*format_)[QFCFSHelper::ToLower(key)] = std::string(value);
  }
  return EvaluateFormat(additional);
}

void QFCAbstractHardwareInfo::ReadAdditionalFiles() {
  additionalFiles_.clear();
  std::string value;
  // Empty, "none" or a missing key all mean no additional files.
  if (GetFormatValue("AdditionalFiles", value) != FAULTBOX_OK || value.empty() || value == "none") return;
  std::size_t read = 0;
  // The names are split at commas and kept untrimmed; message 48 then reports how many were read
  // and how many are held, which here are the same count.
  for (std::string_view name : QFCFSHelper::Split(value, ',')) {
    additionalFiles_.emplace_back(name);
    ++read;
  }
  TheReporter().ReportInternal(48, std::to_string(read), std::to_string(additionalFiles_.size()));
}

void QFCAbstractHardwareInfo::ReadComment() {
  comment_.clear();
  const std::int32_t start = FindOrReport("/Comment", 0);
  if (start < 0) return;
  const std::int32_t end = FindOrReport("/CommentEnd", 0);
  if (end < 0) return;
  std::string line;
  std::int32_t next = 0;
  // As in ReadFormat, the tag line is read only to find the line after it.
  parser_.ReadLineAt(line, start, next, false);
  for (std::int32_t position = next; position < end; position = next) {
    if (!parser_.ReadLineAt(line, position, next, false)) break;
    // Semicolons become spaces, trailing blanks are cut, blank lines are dropped, and each kept
    // line ends with CRLF.
    std::replace(line.begin(), line.end(), ';', ' ');
    const std::string_view text = QFCFSHelper::TrimRight(line);
    if (!text.empty()) comment_.append(text).append("\r\n");
  }
}

HRESULT QFCAbstractHardwareInfo::ReadHeader() {
  columns_.clear();
  const std::int32_t start = FindOrReport("/Signallist", 0);
  if (start < 0) return E_FAULTBOX_TAG_NOT_FOUND;
  const std::int32_t column = parser_.GetTagColumn();
  // The end tag bounds the block: a block too short to hold a header has none.
  const std::int32_t end = FindOrReport("/SignallistEnd", 0);
  if (end < 0) return E_FAULTBOX_TAG_NOT_FOUND;
  std::string line;
  std::int32_t position = start;
  std::int32_t next = 0;
  // Steps over the tag line and the one after it, so the header is the third line of the block. A
  // block that ends first leaves columns_ empty.
  for (int number = 1; number < kHeaderLine && position < end; ++number) {
    if (!parser_.ReadLineAt(line, position, next, true)) break;
    position = next;
  }
  if (position < end && parser_.ReadLineAt(line, position, next, true)) {
    bool gap = false;
    std::size_t gapColumn = 0;
    const std::vector<std::string_view> fields = FieldsFrom(line, column);
    for (std::size_t i = 0; i < fields.size(); ++i) {
      const std::string_view name = QFCFSHelper::Trim(fields[i]);
      // Empty names may only trail. A name after a gap is error 112, naming the 1-based column of
      // the last gap. Trailing gaps are simply dropped.
      if (name.empty()) {
        gap = true;
        gapColumn = i + 1;
      } else if (gap) {
        TheReporter().ReportError(112, std::to_string(gapColumn), fileName_);
        return E_FAULTBOX_INVALID_PARAMETER;
      } else {
        columns_.push_back(QFCFSHelper::ToLower(name));
      }
    }
  }
  // Maps each header column to its key index, with -1 for "not defined". Columns "pin_name(1)",
  // "not defined", "ecu_name(1)" give keyOfColumn_ 0, -1, 1, the names pin_name(1) and
  // ecu_name(1), and the fields 0 and 2.
  std::vector<std::string> names;
  std::vector<std::uint32_t> fields;  // of each name, counted from the tag's column on
  keyOfColumn_.clear();
  for (const std::string& name : columns_) {
    keyOfColumn_.push_back(name == "not defined" ? -1 : static_cast<std::int32_t>(names.size()));
    if (name == "not defined") continue;
    fields.push_back(static_cast<std::uint32_t>(keyOfColumn_.size() - 1));
    names.push_back(name);
  }
  // A new key set for each header; keptKeys_ keeps earlier sets alive for the pins of earlier
  // files. pinKeysNoted_ is cleared so that the first pin of this file notes the asked columns.
  pinKeys_ = std::make_shared<QFCPinKeys>(std::move(names));
  keptKeys_.push_back(pinKeys_);
  pinKeys_->SetFields(std::move(fields));
  pinKeysNoted_ = false;
  return CheckMandatoryColumns();
}

HRESULT QFCAbstractHardwareInfo::ReadPins() {
  const std::int32_t start = FindOrReport("/Signallist", 0);
  if (start < 0) return E_FAULTBOX_TAG_NOT_FOUND;
  const std::int32_t column = parser_.GetTagColumn();
  const std::int32_t end = FindOrReport("/SignallistEnd", 0);
  if (end < 0) return E_FAULTBOX_TAG_NOT_FOUND;
  std::string line;
  std::int32_t position = start;
  std::int32_t next = 0;
  int number = 1;
  for (; number < kFirstPinLine && position < end; ++number) {
    if (!parser_.ReadLineAt(line, position, next, true)) return FAULTBOX_OK;
    position = next;
  }
  std::vector<std::string_view> fields;
  std::string_view view;
  // One title per file, owned here; every pin of the file shares this pointer instead of holding a
  // copy.
  pinFileTitles_.push_back(std::make_unique<const std::string>(parser_.GetTitle()));
  lastEcu_ = nullptr;
  reservedEcu_ = nullptr;
  // Line ends from the first pin line to the end tag; the first new ECU reserves room for this
  // many pins.
  pinLines_ = parser_.CountLineEnds(position, end);
  for (; position < end; ++number, position = next) {
    // Fields are views of the line: nothing is copied until a pin takes them.
    if (!parser_.ReadLineAt(view, position, next, true)) break;
    FieldsFrom(view, column, fields);
    const HRESULT hr = ParsePinLine(view, fields);
    if (hr != FAULTBOX_OK) {
      // Message 146 gives the line number counted within the block. The reserved ECU still gives
      // back its unused room.
      TheReporter().ReportError(146, std::to_string(number));
      if (reservedEcu_ != nullptr) reservedEcu_->FitToPins();
      return hr;
    }
  }
  // The first new ECU reserved for every remaining line; its unused room is given back here.
  if (reservedEcu_ != nullptr) reservedEcu_->FitToPins();
  return FAULTBOX_OK;
}

HRESULT QFCAbstractHardwareInfo::ParsePinLine(std::string_view line, const std::vector<std::string_view>& fields) {
  // A pin that no ECU takes is ended here and its bytes are given back.
  struct Held {
    QFCAbstractPin* pin;
    QFCPinBlocks& blocks;
    QFCPinBlocks::Mark mark;
    ~Held() {
      if (pin == nullptr) return;
      // Rewinds to the mark taken before the pin was created, which also gives back the value
      // block allocated for it.
      QFCAbstractPin::Destroy(pin);
      blocks.Rewind(mark);
    }
  } held{nullptr, pinBlocks_, pinBlocks_.Here()};
  held.pin = CreatePinIn(pinBlocks_);
  QFCAbstractPin* pin = held.pin;
  // Only the base CreatePin returns null here, reported as internal fault 50.
  if (pin == nullptr) {
    TheReporter().ReportInternalFault(50);
    return E_FAULTBOX_NULL_POINTER;
  }
  // Shares the pointer to the title stored by ReadPins, so the pin holds no copy of it.
  pin->ShareFileName(pinFileTitles_.back().get());
  pin->SetEcuVersion(ecuVersion_);
  if (!pinKeysNoted_) {
    // Before any pin holds these names.
    pin->NoteAskedColumns(*pinKeys_);
    pinKeysNoted_ = true;
  }
  // A line as the file has it stays in memory for its pins; a line that had
  // to change for reading is a copy, and its values are copied too (so are
  // those of a header that names a column twice, which a pin sorts out).
  // The fields from the first one on: the tag's column comes before them.
  const char* const first = fields.empty() ? nullptr : fields.front().data();
  // Borrowing needs at least one field, a line that lies in the parser's own bytes, and a pin that
  // accepts the span from the first field to the end of the line.
  const bool borrow = first != nullptr && parser_.InBytes(line) &&
                      pin->BorrowValues(pinKeys_.get(), first, line.size() - static_cast<std::size_t>(first - line.data()));
  QFCPinValueTable::Starts starts;
  if (borrow) {
    borrowedLines_ = true;
    // Every start and size begins unknown; the loop below fills in those it can store.
    starts.start.fill(QFCPinValueTable::kUnknownStart);
    starts.size.fill(QFCPinValueTable::kUnknownStart);
  } else {
    std::size_t bytes = 0;
    // The untrimmed field sizes are summed, so the block holds every value. It is allocated from
    // pinBlocks_ after the mark, so a failing line releases it.
    for (std::string_view field : fields) bytes += field.size();
    const std::size_t block = QFCPinValueTable::BlockBytes(pinKeys_->Size(), bytes);
    pin->ReserveValuesIn(pinKeys_.get(), bytes, static_cast<char*>(pinBlocks_.Allocate(block, 1)));
  }
  // Field numbers in messages count from the line's first field.
  const std::size_t offset = static_cast<std::size_t>(std::max(parser_.GetTagColumn(), 0));
  // For example, with the tag in column 1, the third field (f = 2) is reported as field 3.
  std::size_t f = 0;
  std::size_t c = 0;
  // Fields beyond the header's columns are ignored. An empty value is an error even in a "not
  // defined" column, because the check comes before the skip.
  for (; f < fields.size() && c < columns_.size(); ++f, ++c) {
    const std::string_view value = QFCFSHelper::Trim(fields[f]);
    if (value.empty()) {
      TheReporter().ReportError(111, parser_.GetTitle());
      return E_FAULTBOX_CONSISTENCY_CHECK;
    }
    if (keyOfColumn_[c] < 0) continue;
    const auto position = static_cast<std::size_t>(keyOfColumn_[c]);
    if (borrow) {
      // Taken all at once below; where the asked ones start spares each
      // request a search of the line.
      const std::uint8_t slot = pinKeys_->SlotOf(position);
      const auto start = static_cast<std::size_t>(value.data() - first);
      // Offsets and sizes must fit below kUnknownStart; those that do not stay unknown. Sizes are
      // kept only for the first kSizedSlots slots.
      if (slot != QFCPinKeys::kNoSlot && start < QFCPinValueTable::kUnknownStart) {
        starts.start[slot] = static_cast<std::uint8_t>(start);
        if (slot < QFCPinValueTable::kSizedSlots && value.size() < QFCPinValueTable::kUnknownStart)
          starts.size[slot] = static_cast<std::uint8_t>(value.size());
      }
      continue;
    }
    // The shared name itself, so that the pin knows it without a search.
    const HRESULT hr = pin->SetValue((*pinKeys_)[position], value);
    if (hr != FAULTBOX_OK) {
      TheReporter().ReportError(147, std::to_string(f + offset));
      return hr;
    }
  }
  // A line with fewer fields than columns: message 147 names the first missing field, then message
  // 148 follows.
  if (c < columns_.size()) {
    TheReporter().ReportError(147, std::to_string(f + offset));
    TheReporter().ReportError(148);
    return E_FAULTBOX_CONSISTENCY_CHECK;
  }
  // Only after every field has passed its checks, so a refused line hands the pin no borrowed
  // values.
  if (borrow) pin->TakeBorrowedValues(pinKeys_->Size(), starts);
  // Most lines belong to the ECU of the line before. The name is the pin's
  // as long as its values do not change, which only its checks could do.
  const std::string_view pinName = pin->PinNameView();
  const std::uint32_t pinHash = QFCECU::NameHash(pinName);
  if (lastEcu_ != nullptr) lastEcu_->PrefetchPin(pinHash);
  const HRESULT valid = pin->Validate();
  // A pin not used for fault injection is dropped without an error: held still owns it and
  // destroys it on return.
  if (valid == W_FAULTBOX_PIN_NOT_USED_FOR_FAULT_INJECTION) return FAULTBOX_OK;
  if (valid != FAULTBOX_OK) return valid;

  std::string_view ecuName;
  if (pin->GetEcuName(ecuName) != QFCAbstractPin::kPresent) return E_FAULTBOX_CONSISTENCY_CHECK;
  // Compares with the previous line's ECU name before searching the map.
  QFCECU* known = lastEcu_ != nullptr && lastEcuName_ == ecuName ? lastEcu_ : nullptr;
  if (known == nullptr) {
    auto it = ecuByName_.find(std::string(ecuName));
    if (it != ecuByName_.end()) known = it->second;
  }
  if (known != nullptr) {
    if (known != lastEcu_) {
      lastEcu_ = known;
      lastEcuName_ = ecuName;
    }
    // A pin name the ECU already has is error 114; held then destroys the pin and rewinds its
    // blocks.
    if (!known->AddPinIfNew(pin, pinName, pinHash)) {
      const std::string pinName = pin->PinName();
      const std::string detail = "Value: " + pinName + ", pin name: " + pinName + ", ECU name: " +
                                 std::string(ecuName) + ", File name: " + fileName_;
      TheReporter().ReportError(114, pinName, detail);
      return E_FAULTBOX_CONSISTENCY_CHECK;
    }
    // The ECU now holds the pin, so clearing held keeps it from being destroyed.
    held.pin = nullptr;
    return FAULTBOX_OK;
  }
  auto ecu = std::make_unique<QFCECU>(std::string(ecuName), GetOwner());
  // Only the first new ECU of the file reserves room, for all the remaining lines; FitToPins later
  // trims it.
  if (reservedEcu_ == nullptr) {
    ecu->ReservePins(pinLines_);
    reservedEcu_ = ecu.get();
  }
  // Reserving before the pin is handed over means the push_back below never has to grow the vector
  // after the ECU holds the pin.
  ecus_.reserve(ecus_.size() + 1);
  ecu->AddPinIfNew(pin, pinName, pinHash);
  held.pin = nullptr;
  // Keyed by the ECU's own name, not by the view into the pin's values.
  ecuByName_.emplace(ecu->GetName(), ecu.get());
  lastEcu_ = ecu.get();
  lastEcuName_ = ecu->GetName();
  ecus_.push_back(std::move(ecu));
  return FAULTBOX_OK;
}

}  // namespace faultbox
