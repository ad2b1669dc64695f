// `faultbox pinfile check` and `show` through the real program: the sample
// files, a broken file's message numbers, and the JSON form.
#include <gtest/gtest.h>
#include "CliSupport.h"

namespace faultbox::test {
namespace {

std::string Sample(const std::string& name) {
  return std::string(FAULTBOX_SOURCE_DIR) + "/data/" + name;
}

std::string LastLine(const std::string& out) {
  std::string text = out;
  while (!text.empty() && text.back() == '\n') text.pop_back();
  const auto pos = text.rfind('\n');
  return pos == std::string::npos ? text : text.substr(pos + 1);
}

TEST(PinfileCliTest, SamplesCheckOk) {
  struct Case {
    const char* file;
    std::vector<std::string> args;
    const char* board;
  };
  // The KR40 and KR80 samples load in SystemInfoSampleTest and
  // CliTest.VerbosityChoosesTheClassesPrinted.
  const Case cases[] = {
      // The main KR60 file brings its additional file into the check.
      {"kr60_bench.csv", {}, "kr60_additional.csv\nboard type: KR60"},
      {"kr60_additional.csv", {"--additional"}, "board type: KR60"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"pinfile", "check", Sample(c.file)};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = RunFaultbox(args);
    EXPECT_EQ(r.exitCode, 0) << c.file << "\n" << r.err;
    EXPECT_EQ(LastLine(r.out), "result: FAULTBOX_OK (0x00000000)") << c.file;
    EXPECT_THAT(r.out, HasSubstr(c.board));
    EXPECT_THAT(r.err, Not(HasSubstr("error ")));
  }
}

TEST(PinfileCliTest, BrokenFilesNameTheirMessages) {
  const std::string good = ReadText(Sample("kr60_bench.csv"));
  struct Case {
    std::string from;
    std::string to;
    std::vector<std::string> args;
    std::vector<int> numbers;  // must all appear
    const char* result;
  };
  const Case cases[] = {
      {"A13;ECM", "A12;ECM", {}, {114, 146}, "result: E_FAULTBOX_CONSISTENCY_CHECK (0x80040406)"},
      {"Potential0;", "Potentail0;", {}, {50}, "result: E_FAULTBOX_CONSISTENCY_CHECK (0x80040406)"},
      {"BoardType;KR60",
       "BoardType;kr60",
       {},
       {49},
       "result: E_FAULTBOX_BOARD_TYPE_IS_NOT_SUPORTED (0x80040409)"},
      {"", "", {"--ecu-version", "2"}, {39}, "result: E_FAULTBOX_HEADER_COL_NOT_FOUND (0x80040405)"},
      {"AdditionalFiles;kr60_additional.csv",
       "AdditionalFiles;missing.csv",
       {},
       {46, 35},
       "result: E_FAULTBOX_CANN_NOT_OPEN_FILE (0x80040400)"},
  };
  for (const Case& c : cases) {
    std::string text = good;
    if (!c.from.empty()) text.replace(text.find(c.from), c.from.size(), c.to);
    TempDir dir;
    std::vector<std::string> args = {"--verbose", "pinfile", "check", dir.Write("bench.csv", text)};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = RunFaultbox(args);
    EXPECT_EQ(r.exitCode, 1) << c.to;
    EXPECT_EQ(LastLine(r.out), c.result) << c.to;
    for (int n : c.numbers) EXPECT_THAT(r.err, HasSubstr(" " + std::to_string(n) + ": "));
  }
}

TEST(PinfileCliTest, AdditionalFileOfAnotherPlatform) {
  TempDir dir;
  std::string main = ReadText(Sample("kr40_bench.csv"));
  main.replace(main.find("AdditionalFiles;none"), 20, "AdditionalFiles;sub\\other.csv");
  dir.Write("sub/other.csv", ReadText(Sample("kr60_additional.csv")));
  auto r = RunFaultbox({"pinfile", "check", dir.Write("main.csv", main)});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(LastLine(r.out), "result: E_FAULTBOX_CONSISTENCY_CHECK (0x80040406)");
  EXPECT_THAT(r.err, HasSubstr("note 86: The additional pin file sub\\other.csv "));
}

TEST(PinfileCliTest, ShowJson) {
  auto r = RunFaultbox({"pinfile", "show", Sample("kr60_bench.csv"), "--json"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto j = nlohmann::json::parse(r.out);
  EXPECT_TRUE(j.contains("comment") && j.contains("columns")) << r.out;
  EXPECT_EQ(j["ecus"].size(), 3u);
  // Module 0x011 of ECM's third pin; values the file leaves undefined are left out.
  ExpectJsonHolds(j, R"j({"board_type": "KR60", "platform": 2, "result": "FAULTBOX_OK (0x00000000)",
    "ecus": [{"name": "ECM", "pins": [{}, {}, {"name": "B04", "module_address": 17, "channels": [3, 4],
                                               "failure_classes": ["1", "2", "4", "8", "9"],
                                               "values": {"signal": "INJECTOR_1"}}]},
             {"name": "ABS_ESP"}, {"name": "EPS"}]})j");
  EXPECT_FALSE(j["ecus"][0]["pins"][2]["values"].contains("not defined"));

  // Module 0x12 of the KR40 bench's third ECU.
  ExpectJsonHolds(
      nlohmann::json::parse(RunFaultbox({"pinfile", "show", Sample("kr40_bench.csv"), "--json"}).out),
      R"({"ecus": [{}, {}, {"pins": [{}, {}, {}, {"module_address": 18, "channels": [10]}]}]})");
}

TEST(PinfileCliTest, ShowText) {
  auto r = RunFaultbox({"pinfile", "show", Sample("kr80_bench.csv")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("ECU ECM (6 pins)"));
  EXPECT_THAT(r.out, HasSubstr("  K12: module 0x20, channels 1, failure classes 1 2 3"));
  EXPECT_EQ(LastLine(r.out), "result: FAULTBOX_OK (0x00000000)");
}

}  // namespace
}  // namespace faultbox::test
