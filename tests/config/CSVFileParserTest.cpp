// The pin file line reader: CR LF lines, quotes next to separators, the
// whole-field tag rule and the checks made when opening.
#include "config/QFCCSVFileParser.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <tuple>

#include "support/ConfigMessages.h"
#include "support/RunProcess.h"

namespace faultbox {
namespace {

using test::MessageCapture;

TEST(CSVFileParserTest, OnlyCrLfEndsALine) {
  test::TempDir dir;
  QFCCSVFileParser parser;
  ASSERT_TRUE(parser.Open(dir.Write("a.csv", "one\r\ntwo\nstill two\rand\r\n\r\nlast\r")));
  std::vector<std::string> lines;
  std::int32_t position = 0;
  std::int32_t next = 0;
  std::string line;
  while (parser.ReadLineAt(line, position, next, false)) {
    lines.push_back(line);
    position = next;
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"one", "two\nstill two\rand", "", "last\r"}));
  ASSERT_TRUE(parser.ReadLineAt(line, 5, next, true));
  EXPECT_EQ(line, "two still two\rand");
  EXPECT_FALSE(parser.ReadLineAt(line, parser.GetEndPosition(), next, false));
  EXPECT_FALSE(parser.ReadLineAt(line, -1, next, false));

  // ReadLine follows the file position that the last read left.
  ASSERT_TRUE(parser.ReadLineAt(line, 0, next, false));
  ASSERT_TRUE(parser.ReadLine(line));
  EXPECT_EQ(line, "two\nstill two\rand");
  parser.Close();
  EXPECT_FALSE(parser.ReadLine(line));
}

TEST(CSVFileParserTest, QuotesGoOnlyNextToSeparators) {
  const std::pair<const char*, const char*> cases[] = {
      {"\"a\";\"b\"", "\"a;b\""}, {"x;\"\";y", "x;;y"},     {"say \"hi\";ok", "say \"hi;ok"},
      {"a;\"\"b", "a;\"b"},       {"\"only\"", "\"only\""},
  };
  test::TempDir dir;
  for (const auto& [raw, read] : cases) {
    QFCCSVFileParser parser;
    ASSERT_TRUE(parser.Open(dir.Write("q.csv", raw)));
    std::string line;
    std::int32_t next = 0;
    ASSERT_TRUE(parser.ReadLineAt(line, 0, next, true));
    EXPECT_EQ(line, read) << raw;
  }
}

// A tag followed by more text in its field, and a tag in the third column:
// LoadTest's FormatTagWithoutExactField and HardwareInfoTest.HeaderColumns.
TEST(CSVFileParserTest, WholeFieldTagRule) {
  struct Case {
    const char* line;
    const char* tag;
    bool holds;
    std::int32_t column;
  };
  const Case cases[] = {
      {"/Comment", "/Comment", true, 0},
      {"  /Comment;;  ", "/Comment", true, 0},
      {"/Comment\ttext", "/Comment", true, -1},
      {"/CommentEnd;", "/Comment", false, -1},
      {";;/Signallist", "/Signallist", false, 2},  // after a ";" at the line's end: not found
      {"x; /Format;", "/Format", false, -1},
      {"/Comment;/CommentEnd", "/CommentEnd", false, 1},
      {"/Comment;/CommentEnd;", "/CommentEnd", true, 1},
      {"/SignallistEnd;/Signallist;", "/Signallist", false, 1},  // only the first occurrence counts
      {"/Signallist;x;/Signallist;", "/Signallist", true, 2},    // the last equal field gives the column
      {"/comment;", "/Comment", false, -1},
      {"/Comment\nnext line", "/Comment", false, -1},  // a lone LF is no white space here
  };
  for (const Case& c : cases) {
    EXPECT_EQ(QFCCSVFileParser::HoldsTag(c.line, c.tag), c.holds) << c.line;
    EXPECT_EQ(QFCCSVFileParser::TagColumnOf(c.line, c.tag), c.column) << c.line;
  }
}

TEST(CSVFileParserTest, FindTag) {
  test::TempDir dir;
  QFCCSVFileParser parser;
  ASSERT_TRUE(parser.Open(dir.Write("t.csv", "head\r\nx;/Format;\r\n/FormatEnd\r\n/Format;\r\nlast")));
  MessageCapture cap;
  // End tags leave the column alone.
  const std::tuple<const char*, std::int32_t, std::int32_t, std::int32_t> finds[] = {
      {"/Format", 0, 6, 1}, {"/FormatEnd", 0, 18, 1}, {"/Format", 18, 30, 0}};
  for (const auto& [tag, from, at, column] : finds) {
    EXPECT_EQ(parser.FindTag(tag, from), at) << tag << " from " << from;
    EXPECT_EQ(parser.GetTagColumn(), column) << tag << " from " << from;
  }
  EXPECT_EQ(parser.FindTag("/Format", parser.GetEndPosition()), -1);
  EXPECT_EQ(parser.FindTag("/Format", -1), -1);
  EXPECT_EQ(parser.FindTag("/Signallist", 0), -1);
  EXPECT_EQ(test::Said(cap), "76/0 /Signallist|");
}

TEST(CSVFileParserTest, OpenChecks) {
  test::TempDir dir;
  mkdir(dir.File("folder.csv").c_str(), 0755);
  struct Case {
    std::string path;
    bool opens;
    std::vector<int> numbers;
  };
  const Case cases[] = {
      // A name not ending in .csv, a missing and an empty file: CliTest and SystemCliTest; an
      // upper-case extension: DocCliTest.PinFileNamedInAnotherCase.
      {"", false, {}},
      {"sv", false, {72}},
      {dir.File("folder.csv"), false, {46}},
      {dir.Write("nodotcsv", "x"), true, {}},
      {dir.Write("win/style.csv", "x").replace(dir.Path().size() + 4, 1, "\\"), true, {}},
  };
  for (const Case& c : cases) {
    QFCCSVFileParser parser;
    MessageCapture cap;
    EXPECT_EQ(parser.Open(c.path), c.opens) << c.path;
    EXPECT_EQ(cap.Numbers(), c.numbers) << c.path;
    for (const auto& r : cap.records) EXPECT_EQ(r.errorClass, 0);
  }
}

}  // namespace
}  // namespace faultbox
