// The line reader of pin files: CR LF lines of ";"-separated fields, the
// tagged blocks (/Comment, /Format, /Signallist and their end tags) and the
// column in which a block's start tag stands.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace faultbox {

class QFCCSVFileParser {
 public:
  QFCCSVFileParser() = default;
  QFCCSVFileParser(const QFCCSVFileParser&) = delete;
  QFCCSVFileParser& operator=(const QFCCSVFileParser&) = delete;

  // Largest file accepted: positions are signed 32-bit offsets.
  static constexpr std::int64_t kMaxFileSize = 0x7FFFFFFF;

  // Opens the file for reading (closing any open one first). Checked in
  // this order, each failure leaving the parser closed: empty path (silent),
  // name not ending in "csv" (72), cannot open (46), empty (73), read error
  // or too large (35, place 187). The file is read whole, so a later change of
  // the file on disk does not tear a load in half.
  bool Open(const std::string& path);
  void Close();
  // The file's bytes, given away, and the file closed: views of them that
  // InBytes confirmed stay valid as long as the bytes are kept.
  std::unique_ptr<std::string> TakeBytes();
  // Whether `text` lies in the file's bytes (not in a changed line's copy).
  bool InBytes(std::string_view text) const {
    return file_ && text.data() >= file_->data() && text.data() + text.size() <= file_->data() + file_->size();
  }

  // The line at the current file position without its CR LF, and moves on.
  // False only when no file is open.
  bool ReadLine(std::string& line);
  // Position of the first line at or after `start` that holds `tag` as a whole
  // field, or -1 (message 76 when the end is reached). For a start tag it sets
  // the tag column.
  std::int32_t FindTag(std::string_view tag, std::int32_t start);
  // The line starting at `position`, with a double quote removed where it
  // touches a ";" and, when asked, each lone LF turned into a blank; `next` is
  // where the following line starts. False at or after the end, or when closed.
  bool ReadLineAt(std::string& line, std::int32_t position, std::int32_t& next, bool blankNewlines);
  // The same without a copy: a view of the file's bytes, or of the parser's
  // own text for a line that had to change; valid until the next read.
  bool ReadLineAt(std::string_view& line, std::int32_t position, std::int32_t& next, bool blankNewlines);

  // -1 when the last start tag's line holds no field equal to the tag: such a
  // block has no readable fields.
  std::int32_t GetTagColumn() const { return tagColumn_; }
  const std::string& GetTitle() const { return title_; }
  const std::string& GetPath() const { return path_; }
  bool IsOpen() const { return open_; }
  std::int32_t GetEndPosition() const { return endPosition_; }
  // How many lines end (LF) from `from` to before `to`: a bound on the lines there.
  std::size_t CountLineEnds(std::int32_t from, std::int32_t to) const;

  // The whole-field rule on one line (already known to hold `tag` somewhere):
  // exposed for tests and for the documentation's examples.
  static bool HoldsTag(std::string_view line, std::string_view tag);
  // 0-based index of the last ";"-field of the trimmed line equal to `tag`, or -1.
  static std::int32_t TagColumnOf(std::string_view line, std::string_view tag);
  static bool IsStartTag(std::string_view tag);

 private:
  // The raw line at `position` (without CR LF) and the start of the next one.
  std::string_view RawLineAt(std::size_t position, std::size_t& next) const;
  // The same, telling whether the line holds a lone LF.
  std::string_view RawLineAt(std::size_t position, std::size_t& next, bool& loneLf) const;
  // The line as read: quotes at ";" dropped, lone LFs blanked when asked.
  void Cook(std::string_view raw, bool quoted, bool blankNewlines, std::string& line);

  // A tag search and where it left the parser.
  struct TagSearch {
    std::string tag;
    std::int32_t start;
    std::int32_t position;  // -1: not found
    std::int32_t current;
    std::size_t next;
    std::int32_t column;
  };

  std::string title_;
  std::int32_t tagColumn_ = -1;
  std::string extension_;
  std::string path_;
  bool open_ = false;
  std::unique_ptr<std::string> file_;  // the bytes while open; none once given away
  std::string scratch_;
  std::string cooked_;  // a changed line handed out as a view
  std::vector<TagSearch> searches_;  // of the open file
  std::size_t filePosition_ = 0;
  std::int32_t currentPosition_ = 0;
  std::int32_t endPosition_ = 0;
};

}  // namespace faultbox
