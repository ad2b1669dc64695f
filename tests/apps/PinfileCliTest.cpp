// `faultbox pinfile check` and `show` through the real program: the sample
// files, a broken file's message numbers, and the JSON form.
#include <gtest/gtest.h>
#include "CliSupport.h"

namespace faultbox::test {
namespace {

std::string LastLine(const std::string& out) {
  std::string text = out;
  while (!text.empty() && text.back() == '\n') text.pop_back();
  const auto pos = text.rfind('\n');
  return pos == std::string::npos ? text : text.substr(pos + 1);
}

// The KR40 and KR80 samples check in SystemInfoSampleTest and
// CliTest.VerbosityChoosesTheClassesPrinted.
TEST(PinfileCliTest, SamplesCheckAndShowOk) {
  const struct {
    std::vector<std::string> args;  // after "pinfile"
    const char* shown;
  } cases[] = {
      // The main KR60 file brings its additional file into the check.
      {{"check", Sample("kr60_bench.csv")}, "kr60_additional.csv\nboard type: KR60"},
      {{"check", Sample("kr60_additional.csv"), "--additional"}, "board type: KR60"},
      {{"show", Sample("kr80_bench.csv")},
       "ECU ECM (6 pins)\n  K12: module 0x20, channels 1, failure classes 1 2 3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[1]);
    std::vector<std::string> args = {"pinfile"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = RunFaultbox(args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(LastLine(r.out), "result: FAULTBOX_OK (0x00000000)");
    EXPECT_THAT(r.out, HasSubstr(c.shown));
    EXPECT_THAT(r.err, Not(HasSubstr("error ")));
  }
}

TEST(PinfileCliTest, BrokenFilesNameTheirMessages) {
  const struct {
    std::string from, to;
    std::vector<std::string> told;  // all on stderr
    const char* result;             // after "result: E_FAULTBOX_"
    std::vector<std::string> args = {};
    const char* sample = "kr60_bench.csv";
  } cases[] = {
      {"A13;ECM", "A12;ECM", {" 114: ", " 146: "}, "CONSISTENCY_CHECK (0x80040406)"},
      {"Potential0;", "Potentail0;", {" 50: "}, "CONSISTENCY_CHECK (0x80040406)"},
      {"BoardType;KR60", "BoardType;kr60", {" 49: "}, "BOARD_TYPE_IS_NOT_SUPORTED (0x80040409)"},
      {"", "", {" 39: "}, "HEADER_COL_NOT_FOUND (0x80040405)", {"--ecu-version", "2"}},
      {";kr60_additional.csv", ";missing.csv", {" 46: ", " 35: "}, "CANN_NOT_OPEN_FILE (0x80040400)"},
      // A KR40 file naming an additional file of the other platform.
      {"Files;none",
       "Files;sub\\other.csv",
       {"note 86: The additional pin file sub\\other.csv "},
       "CONSISTENCY_CHECK (0x80040406)",
       {},
       "kr40_bench.csv"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.to);
    std::string text = ReadText(Sample(c.sample));
    if (!c.from.empty()) text.replace(text.find(c.from), c.from.size(), c.to);
    TempDir dir;
    dir.Write("sub/other.csv", ReadText(Sample("kr60_additional.csv")));
    std::vector<std::string> args = {"--verbose", "pinfile", "check", dir.Write("bench.csv", text)};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = RunFaultbox(args);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(LastLine(r.out), std::string("result: E_FAULTBOX_") + c.result);
    for (const std::string& told : c.told) EXPECT_THAT(r.err, HasSubstr(told));
  }
}

TEST(PinfileCliTest, ShowJson) {
  auto r = RunFaultbox({"pinfile", "show", Sample("kr60_bench.csv"), "--json"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto j = nlohmann::json::parse(r.out);
  EXPECT_EQ(j["ecus"].size(), 3u);
  // Module 0x011 of ECM's third pin; values the file leaves undefined are left out.
  ExpectJsonHolds(j, R"j({"board_type": "KR60", "platform": 2, "result": "FAULTBOX_OK (0x00000000)",
    "ecus": [{"name": "ECM", "pins": [{}, {}, {"name": "B04", "module_address": 17, "channels": [3, 4],
                                               "failure_classes": ["1", "2", "4", "8", "9"],
                                               "values": {"signal": "INJECTOR_1"}}]},
             {"name": "ABS_ESP"}, {"name": "EPS"}], "comment": {}, "columns": {}})j");
  EXPECT_FALSE(j["ecus"][0]["pins"][2]["values"].contains("not defined"));
}

}  // namespace
}  // namespace faultbox::test
