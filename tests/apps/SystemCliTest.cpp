// `faultbox system info` on the sample benches and without the default failure class file.
#include <gtest/gtest.h>

#include "CliSupport.h"

namespace faultbox::test {
namespace {

// One sample bench as the parameterized test uses it: the pin file, the platform number `system
// info` must print, the failure class file name that default resolution must land on, and a JSON
// fragment the `--json` output must contain.
struct SampleCase {
  const char* file;
  int platform;
  const char* defaultFile;  // the failure class file "none" chose
  const char* json;         // a part of what --json shows
};

class SystemInfoSampleTest : public ::testing::TestWithParam<SampleCase> {};

// Runs `system info` twice on the same sample, first as text and then with `--json`, both pointing
// at a faultbox.ini inside one fresh temporary folder.
TEST_P(SystemInfoSampleTest, OpensAndShowsTheBench) {
  const SampleCase& c = GetParam();
  TempDir dir;
  auto text = RunOnBench({"system", "info", Sample(c.file)}, dir.File("faultbox.ini"));
  EXPECT_EQ(text.exitCode, 0) << text.err;
  EXPECT_THAT(text.out,
              AllOf(HasSubstr("result: FAULTBOX_OK"), HasSubstr("platform: " + std::to_string(c.platform))));
  EXPECT_THAT(text.err, Not(HasSubstr("error ")));

  auto json = RunOnBench({"system", "info", Sample(c.file), "--json"}, dir.File("faultbox.ini"));
  ASSERT_EQ(json.exitCode, 0) << json.err;
  const auto j = nlohmann::json::parse(json.out);
  ExpectJsonHolds(j, c.json);
  EXPECT_FALSE(j["ecus"].empty());
  // In `system info` the "pins" of each ECU is read as a number, so every ECU listed must own at
  // least one pin.
  for (const auto& ecu : j["ecus"]) EXPECT_GT(ecu["pins"].get<int>(), 0) << ecu;
  EXPECT_GT(j["failure_classes"]["count"].get<int>(), 0);
  EXPECT_THAT(j["failure_classes"]["file"].get<std::string>(), HasSubstr(c.defaultFile));
  // Only the KR60 sample, the one of platform 2, is checked for its five potentials and three load
  // addresses.
  if (c.platform == 2) {
    EXPECT_EQ(j["potentials"].size(), 5u);
    EXPECT_EQ(j["load_addresses"].size(), 3u);
  }
}

// Bus timing 0x47/0x14 is the default 125 kbit/s.
const SampleCase kSamples[] = {
    {"kr40_bench.csv", 1, "FailureClassesKR40.fcd",
     R"({"name": "System 1", "platform": 1, "board_type": "KR40", "additional_files": [],
         "interface": {"port_name": "COM1", "device_type": 200}})"},
    {"kr80_bench.csv", 1, "FailureClassesKR80.fcd",
     R"({"platform": 1, "board_type": "KR80", "additional_files": [], "interface": {"port_name": "COM1"}})"},
    {"kr60_bench.csv", 2, "FailureClassesKR60.fcd",
     R"({"platform": 2, "board_type": "KR60", "additional_files": ["kr60_additional.csv"],
         "interface": {"device_type": 1, "bus_timing": [71, 20]}})"},
};

// Names each instance after the file up to its first dot, so "kr60_bench.csv" becomes the test
// kr60_bench.
INSTANTIATE_TEST_SUITE_P(Samples, SystemInfoSampleTest, ::testing::ValuesIn(kSamples), [](const auto& info) {
  std::string name = info.param.file;
  return name.substr(0, name.find('.'));
});

// Checks that without a usable NORVIK_ROOT the run fails with a readable JSON result rather than
// falling back to a local file.
TEST(SystemCliTest, MissingFilesAndFailureClasses) {
  TempDir dir;
  // Without NORVIK_ROOT, unset or empty, the default failure class file cannot be
  // found; a file called "none" in the working folder is not taken instead.
  dir.Write("none",
            ReadText(FAULTBOX_BINARY_DIR "/data/norvik/Cockpit/Users/AllUsers/FailureClassesKR40.fcd"));
  // Covers both ways the variable can be missing: "-u NORVIK_ROOT" removes it from the
  // environment, while "NORVIK_ROOT=" keeps it set but empty.
  for (const std::vector<std::string>& root :
       {std::vector<std::string>{"-u", "NORVIK_ROOT"}, {"NORVIK_ROOT="}}) {
    SCOPED_TRACE(root.front());
    // `env -C` makes the temporary folder the working folder, so the decoy file "none" sits
    // exactly where a relative lookup would find it.
    std::vector<std::string> argv = {"/usr/bin/env", "-C", dir.Path()};
    argv.insert(argv.end(), root.begin(), root.end());
    argv.insert(argv.end(), {"FAULTBOX_CONFIG=" + dir.File("faultbox.ini"), FAULTBOX_CLI_PATH, "system",
                             "info", Sample("kr40_bench.csv"), "--json"});
    auto noRoot = RunProcess(argv);
    // Exit code 1, yet stdout must still hold JSON whose result names the open failure.
    EXPECT_EQ(noRoot.exitCode, 1);
    EXPECT_THAT(noRoot.err,
                AllOf(HasSubstr("warning 158: "), HasSubstr("error 80: The failure class file none ")));
    EXPECT_EQ(nlohmann::json::parse(noRoot.out)["result"], "E_FAULTBOX_CANN_NOT_OPEN_FILE (0x80040400)");
  }
}

}  // namespace
}  // namespace faultbox::test
