// Loading pin files through the hardware descriptions: tags, format block,
// comment, header and pin lines, with the messages each failure reports; and
// the line reader below: CR LF lines, quotes next to separators, the
// whole-field tag rule and the checks made when opening.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <tuple>

#include "config/QFCCSVFileParser.h"
#include "config/kr40/QFCKR40HardwareInfo.h"
#include "config/kr60/QFCKR60HardwareInfo.h"
#include "support/ConfigMessages.h"
#include "support/PinFileText.h"
#include "support/RunProcess.h"

namespace faultbox {
namespace {

using test::MessageCapture;
using test::PinFileText;

const std::vector<std::string> kKR40Pins = {"P1;ECU_A;1,2;7F;1;SIG1", "P2;ECU_A;3;0x10;10;SIG2",
                                            "P1;ECU_B;1;5;2;SIG3"};
const std::vector<std::string> kKR60Pins = {"P1;ECU_A;1,2;1;2_15_7;3", "P2;ECU_A;3(1,2),5;2;0_1_2;1,2"};

// The load's progress lines (152, 153, 154) and the end-of-file notes (76)
// that every missing tag brings; the cases assert the rest.
const std::vector<int> kRoutine = {152, 153, 154, 76};

const char kBench[] = "bench.csv";
const HRESULT kCheck = E_FAULTBOX_CONSISTENCY_CHECK;
using Edit = std::function<void(PinFileText&)>;

// A message that must be among those reported; -1 and null leave a part unchecked.
struct Said {
  int number;
  int errorClass;
  const char* first;
  const char* second;
};

bool Reported(const MessageCapture& cap, const Said& s) {
  return std::any_of(cap.records.begin(), cap.records.end(), [&](const ErrorRecord& r) {
    return r.number == s.number && (s.errorClass < 0 || r.errorClass == s.errorClass) &&
           (!s.first || r.first == s.first) && (!s.second || r.second == s.second);
  });
}

struct LoadCase {
  const char* name;
  bool kr60;
  Edit edit;
  HRESULT result;
  std::vector<int> messages;  // all but kRoutine, in order
  std::vector<Said> said = {};
  std::optional<std::size_t> pins = {};  // pins held afterwards, when checked
  bool additional = false;
};

// A loaded file, with the messages of the load.
struct Loaded {
  test::TempDir dir;
  std::unique_ptr<QFCAbstractHardwareInfo> info;
  HRESULT result = E_FAIL;
  MessageCapture cap;

  Loaded(bool kr60, const std::string& text, bool additional = false, int n = 1) {
    const std::string path = dir.Write(kBench, text);
    if (kr60)
      info = std::make_unique<QFCKR60HardwareInfo>(path, n, nullptr);
    else
      info = std::make_unique<QFCKR40HardwareInfo>(path, n, nullptr);
    cap.Clear();
    result = info->LoadPinFile(additional);
  }
};

class LoadTest : public ::testing::TestWithParam<LoadCase> {};

TEST_P(LoadTest, ReportsAndResult) {
  const LoadCase& c = GetParam();
  PinFileText text = c.kr60 ? PinFileText::KR60() : PinFileText::KR40();
  text.pins = c.kr60 ? kKR60Pins : kKR40Pins;
  c.edit(text);
  Loaded l(c.kr60, text.Build(), c.additional);
  EXPECT_EQ(l.result, c.result) << ResultCodeText(l.result);
  EXPECT_EQ(l.cap.NumbersBut(kRoutine), c.messages);
  for (const Said& s : c.said) EXPECT_TRUE(Reported(l.cap, s)) << s.number << " " << (s.first ? s.first : "");
  EXPECT_EQ(l.info->GetPinCount(), c.pins.value_or(l.info->GetPinCount()));
}

// Edits of the good file.
const Edit kAsIs = [](PinFileText&) {};
Edit Format(std::size_t line, std::string text) {
  return [=](PinFileText& t) { t.format[line] = text; };
}
Edit AddFormat(std::string text) {
  return [=](PinFileText& t) { t.format.push_back(text); };
}
Edit Header(std::string text) {
  return [=](PinFileText& t) { t.header = text; };
}
Edit Pin(std::size_t line, std::string text) {
  return [=](PinFileText& t) { t.pins[line] = text; };
}
Edit AddColumns(std::string header, std::string values) {
  return [=](PinFileText& t) {
    t.header += header;
    for (auto& p : t.pins) p += values;
  };
}
// `count` more columns in front of the named ones: a header wide enough
// that columns are found by an index, not by a search.
Edit WidenFront(int count, Edit then = kAsIs) {
  return [=](PinFileText& t) {
    std::string header, values;
    for (int i = 0; i < count; ++i) {
      header += "extra" + std::to_string(i) + ";";
      values += "v" + std::to_string(i) + ";";
    }
    t.header = header + t.header;
    for (auto& p : t.pins) p = values + p;
    then(t);
  };
}

// clang-format off
const LoadCase kLoadCases[] = {
    {"LfOnlyLosesEveryTag", false, [](auto& t) { t.preamble = "Pin file of bench 3;;"; t.eol = "\n"; },
     E_FAULTBOX_TAG_NOT_FOUND, {47, 47, 47, 47, 47, 47},
     {{47, 3, "/Comment", kBench}, {76, 0, nullptr, nullptr}}},
    // Only a tag at the very start of the file survives LF-only line ends.
    {"LfOnlyStartingWithTag", false, [](auto& t) { t.eol = "\n"; }, E_FAULTBOX_TAG_NOT_FOUND,
     {47, 47, 47, 47, 47}},
    {"CommentTagsShareALine", false, [](auto& t) { t.commentOnOneLine = true; }, FAULTBOX_OK, {}},
    {"FormatTagsOnOneLine", false, [](auto& t) { t.formatTag = "/Format;/FormatEnd;"; }, kCheck, {144}},
    // "/Format" followed by a blank but no field equal to it: no readable fields.
    {"FormatTagWithoutExactField", false, [](auto& t) { t.formatTag = "/Format block;"; }, kCheck, {50}},
    {"EndTagWithoutSemicolon", false, AddFormat("/FormatEnd"), FAULTBOX_OK, {}},
    {"KeyWithBlanksOnly", false, AddFormat("Author;  "), FAULTBOX_OK, {38}},
    {"AdditionalNeedsOnlyBoardType", true, [](auto& t) { t.format = {"BoardType;KR60"}; }, FAULTBOX_OK,
     {}, {}, {}, true},
    {"OffsetLowerCaseHex", true, Format(8, "OffsetCANAddress;0x7e0"), kCheck, {34, 134}},
    {"OffsetUpperCaseHexAndNONE", true,
     [](auto& t) { t.format[8] = "OffsetCANAddress;0x7E0"; t.format[10] = "OffsetPowerSwitchAddress;NONE"; },
     FAULTBOX_OK, {}},
    {"LoadAddressCabinet10", true, Format(11, "FIULoadAddress;10_0_1"), kCheck, {34, 34, 134},
     {{34, 0, "cabinet", "10_0_1"}, {34, 3, "FIULoadAddress", "10_0_1"}, {134, -1, kBench, nullptr}}},
    // The message names the last empty column before the named one.
    {"HeaderGap", false, Header("pin_name(1);ecu_name(1);;;faults_ecu(1)"), E_FAULTBOX_INVALID_PARAMETER,
     {112}, {{112, -1, "4", kBench}}},
    {"TrailingEmptyHeaderFields", false, AddColumns(";;", ""), FAULTBOX_OK, {}},
    {"KR60MissingLoadColumn", true,
     Header("pin_name(1);ecu_name(1);faults_ecu(1);load_module_id;load_module_channel"),
     E_FAULTBOX_HEADER_COL_NOT_FOUND, {39}, {{39, -1, "load_channels_required", kBench}}},
    {"DuplicateColumn", false, AddColumns(";SIGNAL", ";x"), E_FAULTBOX_INVALID_PARAMETER, {40, 147, 146},
     {{40, 2, "signal", kBench}}},
    {"RepeatableColumn", false, AddColumns(";comment;comment", ";a;b"), FAULTBOX_OK, {}},
    {"DuplicateColumnInWideHeader", false, WidenFront(40, AddColumns(";extra3", ";x")),
     E_FAULTBOX_INVALID_PARAMETER, {40, 147, 146}},
    {"RepeatableColumnInWideHeader", false, WidenFront(40, AddColumns(";comment;comment", ";a;b")),
     FAULTBOX_OK, {}, {}, 3},
    // The line number counts from the block's start; pins before the bad line stay.
    {"ShortPinLine", false, Pin(1, "P2;ECU_A;3;10;10"), kCheck, {147, 148, 146},
     {{147, -1, "5", nullptr}, {146, -1, "8", nullptr}}, 1},
    {"LongPinLineIsFine", false, [](auto& t) { t.pins[1] += ";extra;more"; }, FAULTBOX_OK, {}},
    {"EmptyField", false, Pin(2, "P3;ECU_B; ;5;2;S"), kCheck, {111, 146}},
    {"UnusedLinesAreSkipped", false,
     [](auto& t) { t.pins.insert(t.pins.begin(), "-;-;-;-;-;-"); t.pins.push_back("#;ECU_C;1;1;1;S"); },
     FAULTBOX_OK, {}, {}, 3},
    {"DuplicatePinInEcu", false, [](auto& t) { t.pins.push_back("P2;ECU_A;1;1;1;S"); }, kCheck,
     {114, 146}, {{114, -1, "P2", "Value: P2, pin name: P2, ECU name: ECU_A, File name: bench.csv"}}},
    // Values that benches' pin files hold are reported, and the file loads
    // (empty KR40 entries are fine: KR40PinTest.Validate).
    {"KR60ReportedValuesStillLoad", true,
     [](auto& t) {
       t.pins.push_back("P3;ECU_A;4,x,5;1;0_1_2;4");    // the entries before "x" stay
       t.pins.push_back("P4;ECU_A;1;two;0_1_2;5");      // dropped as not used
       t.pins.push_back("P5;ECU_A;1,,2;1;0_1_2;6,x");   // the channel read makes up the count
       t.pins.push_back("P6;ECU_A;1,2,;1;0_1_2;7");
     },
     FAULTBOX_OK, {37, 37, 37, 37},
     {{37, 3, "faults_ecu", nullptr}, {37, 3, "load_channels_required", nullptr},
      {37, 3, "load_module_channel", nullptr}},
     5},
    {"SignallistTooShortForHeader", false,
     [](auto& t) { t.signallistTag = "/Signallist;\r\n/SignallistEnd;"; t.pins.clear(); }, kCheck, {35}},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(PinFiles, LoadTest, ::testing::ValuesIn(kLoadCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HardwareInfoTest, EcusKeepFirstAppearanceAndPinOrder) {
  PinFileText t = PinFileText::KR40();
  t.pins = {"P1;ZETA;1;1;1;S", "P1;ALPHA;1;1;1;S", "P2;ZETA;2;1;2;S", "P0;MID;3;2;1;S", "P3;ZETA;1;1;3;S"};
  Loaded l(false, t.Build());
  ASSERT_EQ(l.result, FAULTBOX_OK);
  // Progress lines frame a good load; their class is CliTest.VerbosityChoosesTheClassesPrinted's.
  EXPECT_EQ(l.cap.Numbers(), (std::vector<int>{154, 152, 153, 154}));
  EXPECT_EQ(l.cap.records[1].first, l.info->GetPinFilePath());
  std::vector<std::string> ecus;
  for (int i = 0; i < l.info->GetEcuCount(); ++i) ecus.push_back(l.info->GetEcu(i)->GetName());
  EXPECT_EQ(ecus, (std::vector<std::string>{"ZETA", "ALPHA", "MID"}));
  EXPECT_EQ(l.info->GetEcu(3), nullptr);
  QFCECU* zeta = l.info->FindEcu("ZETA");
  ASSERT_EQ(zeta->GetPinCount(), 3);
  EXPECT_EQ(zeta->GetPin(2)->PinName(), "P3");
  EXPECT_EQ(zeta->GetPin(2)->GetEcu(), zeta);
  EXPECT_EQ(zeta->GetPin(-1), nullptr);
  EXPECT_EQ(l.info->FindEcu("zeta"), nullptr);  // ECU names compare exactly
  // Loaded again, the same pins collide with the ones already held.
  EXPECT_EQ(l.info->LoadPinFile(false), E_FAULTBOX_CONSISTENCY_CHECK);
  EXPECT_EQ(l.info->GetPinCount(), 5u);
}

TEST(HardwareInfoTest, FormatAndCommentBlocks) {
  PinFileText t = PinFileText::KR40();
  t.comment = {"Bench 7;;rack A;  ", ";;;", "", "second line"};
  // A later line replaces the earlier value.
  t.format.insert(t.format.end(),
                  {"  BoardType  ;  KR80  ", ";orphan value", ";",
                   "AdditionalFiles;more.csv,sub\\other.csv, spaced.csv", "Author;\"J. Doe\""});
  Loaded l(false, t.Build());
  auto valueOf = [&](const char* key) {
    std::string value;
    return l.info->GetFormatValue(key, value) == FAULTBOX_OK ? value : "(refused)";
  };
  EXPECT_EQ(valueOf("boardtype"), "KR80");
  EXPECT_EQ(l.info->GetPlatformFromBoardType(), fptKR40Platform);
  EXPECT_EQ(valueOf(""), "orphan value");
  EXPECT_EQ(valueOf("AUTHOR"), "J. Doe\"");  // only the quote next to the ";" goes
  EXPECT_EQ(valueOf("Missing"), "(refused)");
  EXPECT_EQ(l.info->GetAdditionalFiles(),
            (std::vector<std::string>{"more.csv", "sub\\other.csv", " spaced.csv"}));
  EXPECT_TRUE(Reported(l.cap, {48, -1, "3", "3"}));
  // A relative name with '\' is found below the pin file's folder:
  // PinfileCliTest.AdditionalFileOfAnotherPlatform.
  EXPECT_EQ(l.info->ResolveAdditionalFile("/abs/Other.csv"), "/abs/Other.csv");
  EXPECT_EQ(l.info->GetComment(), "Bench 7  rack A\r\nsecond line\r\n");
}

// A signal list tag in the third column moves the header and pin fields with
// it; a "Not Defined" column is read but holds no value; the ECU version
// chooses the columns of its number.
TEST(HardwareInfoTest, HeaderColumns) {
  PinFileText t = PinFileText::KR40();
  t.signallistTag = "x;y;/Signallist;";
  t.header = "ignored;also;" + t.header + ";Not Defined";
  t.pins = {"a;;P1;ECU_A;1;1;1;S;whatever"};
  Loaded l(false, t.Build());
  ASSERT_EQ(l.result, FAULTBOX_OK);
  const auto& columns = l.info->GetColumnNames();
  EXPECT_EQ(std::pair(columns.front(), columns.back()),
            std::pair(std::string("pin_name(1)"), std::string("not defined")));
  const QFCAbstractPin* pin = l.info->FindEcu("ECU_A")->GetPin(0);
  EXPECT_EQ(std::pair(pin->PinName(), pin->GetValues().Contains("not defined")),
            std::pair(std::string("P1"), false));

  t = PinFileText::KR40();
  t.header =
      "pin_name(1);pin_name(2);ecu_name(2);faults_ecu(2);fiu_module_id;fiu_module_channel;"
      "ecu_name(1);faults_ecu(1)";
  t.pins = {"A1;B1;ECU2;1;1;1;ECU1;1"};
  Loaded v2(false, t.Build(), false, 2);
  ASSERT_EQ(v2.result, FAULTBOX_OK);
  EXPECT_EQ(v2.info->GetEcu(0)->GetPin(0)->PinName() + v2.info->GetEcu(0)->GetName(), "B1ECU2");
}

// The plain spellings open the sample benches (SystemInfoSampleTest), KR080
// the interlock's KR80 bench.
TEST(HardwareInfoTest, DetectBoardType) {
  const std::pair<const char*, std::int32_t> cases[] = {{"KR040", 1}, {"KR060", 2}, {"kr60", 0}, {"KR70", 0}};
  for (const auto& [board, expected] : cases) {
    SCOPED_TRACE(board);
    // Only the board type is needed: the format block of an additional file is enough.
    PinFileText t = PinFileText::KR40();
    t.format = {std::string("BoardType;") + board};
    test::TempDir dir;
    QFCKR40HardwareInfo info(dir.Write("b.csv", t.Build()), 1, nullptr);
    MessageCapture cap;
    std::int32_t platform = 0;
    EXPECT_EQ(info.DetectBoardType(platform), expected ? FAULTBOX_OK : E_FAULTBOX_BOARD_TYPE_IS_NOT_SUPORTED);
    EXPECT_EQ(platform, expected);
    if (expected != 0) continue;
    EXPECT_TRUE(Reported(cap, {49, 3, board, nullptr}));
    cap.Clear();
    EXPECT_EQ(info.GetPlatformFromBoardType(), 0);
    EXPECT_TRUE(Reported(cap, {49, 2, nullptr, nullptr}));
  }
}

TEST(HardwareInfoTest, PotentialsAndLoadModules) {
  Loaded l(true, PinFileText::KR60().Build());
  std::string name;
  EXPECT_EQ(l.info->GetPotential(1, name), FAULTBOX_OK);
  EXPECT_EQ(name, "GND");
  EXPECT_EQ(l.info->GetPotential(5, name), E_FAULTBOX_INVALID_PARAMETER);
  EXPECT_EQ(l.cap.NumbersBut(kRoutine), std::vector<int>{35});
  // Nothing loaded yet: no value, no crash.
  EXPECT_EQ(QFCKR40HardwareInfo("x.csv", 1, nullptr).GetFormatValue("BoardType", name), kCheck);
}

// ---- the line reader below the load ----

TEST(CSVFileParserTest, OnlyCrLfEndsALine) {
  test::TempDir dir;
  QFCCSVFileParser parser;
  ASSERT_TRUE(parser.Open(dir.Write("a.csv", "one\r\ntwo\nstill two\rand\r\n\r\nlast\r")));
  std::vector<std::string> lines;
  std::int32_t next = 0;
  std::string line;
  for (std::int32_t at = 0; parser.ReadLineAt(line, at, next, false); at = next) lines.push_back(line);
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
