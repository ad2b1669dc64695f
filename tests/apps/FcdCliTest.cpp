// `faultbox fcd build` and `faultbox fcd show`: the exact bytes of a built
// failure class file, the round trip through `show --json`, and failures.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "CliSupport.h"
#include "platform/Archive.h"

namespace faultbox::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes FileBytes(const std::string& path) {
  const std::string text = ReadText(path);
  return Bytes(text.begin(), text.end());
}

TEST(FcdCliTest, BuildWritesTheFileLayoutByteForByte) {
  TempDir dir;
  const std::string source = dir.Write("two.json", R"({
    "version": "V1",
    "platform": "KR40",
    "classes": [
      {"id": 7, "name": "Open", "description": "D", "limitation": "L", "format": "F", "useLimit": 1,
       "storedValues": [1, -1, 3], "selected": 0,
       "relayVectors": [{"positions": [[1, 1, 2], [2, 0, 0]]}]},
      {"id": 8, "name": "Gnd", "relayVectors": [{"size": 2, "on": [1], "steps": {"1": [3, 4]}}]}
    ]})");
  const std::string output = dir.File("two.fcd");
  auto r = RunFaultbox({"fcd", "build", source, output});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(r.err.empty()) << r.err;

  // The elements in the file's order, written with the archive whose forms
  // (length prefixes, little-endian numbers, class tags) ArchiveTest pins
  // byte for byte.
  Archive e;
  e.WriteString("Failure Class Generation Version 1.0");
  e.WriteString("V1");
  for (std::uint32_t v : {1, 2}) e.WriteU32(v);  // platform, classes
  e.WriteObjectStart("QFCKR40FailureClass", 1);
  for (const char* text : {"L", "F", "D"}) e.WriteString(text);
  // Selected, the stored values, the use limit.
  for (std::uint32_t v : {0u, 1u, 0xFFFFFFFFu, 3u, 1u}) e.WriteU32(v);
  e.WriteString("Open");
  // ID, possibilities, positions, then first, second and state of each.
  for (std::uint32_t v : {7, 1, 2, 1, 2, 1, 0, 0, 2}) e.WriteU32(v);
  // The second class of the same type: a tag naming the known class.
  e.WriteObjectStart("QFCKR40FailureClass", 1);
  for (const char* text : {"", "", ""}) e.WriteString(text);
  for (std::uint32_t v : {0xFFFFFFFFu, 0u, 0u, 0u, 0u}) e.WriteU32(v);  // none selected
  e.WriteString("Gnd");
  for (std::uint32_t v : {8, 1, 2, 0, 0, 2, 3, 4, 1}) e.WriteU32(v);
  EXPECT_EQ(FileBytes(output), e.Data());

  auto show = RunFaultbox({"fcd", "show", output});
  EXPECT_EQ(show.exitCode, 0) << show.err;
  EXPECT_THAT(show.out, HasSubstr("Class 7: Open"));
  EXPECT_THAT(show.out, HasSubstr("1 (3/4)"));
}

TEST(FcdCliTest, ShowJsonRoundTripsThroughBuild) {
  TempDir dir;
  for (const char* sample : {"kr40", "kr80", "kr60"}) {
    SCOPED_TRACE(sample);
    const std::string first = dir.File(std::string(sample) + ".fcd");
    const std::string second = dir.File(std::string(sample) + "-again.fcd");
    auto built =
        RunFaultbox({"fcd", "build",
                     std::string(FAULTBOX_SOURCE_DIR) + "/data/failure-classes/" + sample + ".json", first});
    ASSERT_EQ(built.exitCode, 0) << built.err;
    auto shown = RunFaultbox({"fcd", "show", "--json", first});
    ASSERT_EQ(shown.exitCode, 0) << shown.err;
    const std::string json = dir.Write(std::string(sample) + "-shown.json", shown.out);
    auto rebuilt = RunFaultbox({"fcd", "build", json, second});
    ASSERT_EQ(rebuilt.exitCode, 0) << rebuilt.err;
    EXPECT_EQ(FileBytes(first), FileBytes(second));
  }
}

TEST(FcdCliTest, DefaultFileAndFailures) {
  TempDir dir;
  const std::string folder = dir.Path() + "/Cockpit/Users/AllUsers";
  std::filesystem::create_directories(folder);
  for (const auto& [board, sample] : {std::pair{"KR40", "kr40"}, std::pair{"KR80", "kr80"}}) {
    const std::string json = std::string(FAULTBOX_SOURCE_DIR "/data/failure-classes/") + sample + ".json";
    ASSERT_EQ(RunFaultbox({"fcd", "build", json, folder + "/FailureClasses" + board + ".fcd"}).exitCode, 0);
  }
  const std::string kr80 = folder + "/FailureClassesKR80.fcd";
  const std::vector<std::string> env = {"NORVIK_ROOT=" + dir.Path()};

  // "none" takes the default file of the board type, in either spelling.
  for (const std::string board : {"KR40", "KR040", "KR80", "KR080"}) {
    SCOPED_TRACE(board);
    auto byDefault = RunFaultbox({"--messages=json", "fcd", "show", "none", "--board", board}, "", env);
    EXPECT_EQ(byDefault.exitCode, 0) << byDefault.err;
    const std::string family = board.find('4') != std::string::npos ? "KR40" : "KR80";
    EXPECT_THAT(byDefault.out, HasSubstr("Version: " + family + " sample set 1.0"));
    EXPECT_THAT(byDefault.err, HasSubstr("\"number\":157"));
    EXPECT_THAT(byDefault.err, HasSubstr("FailureClasses" + family + ".fcd"));
  }

  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string message;  // on stderr
  };
  const Case cases[] = {
      {{"fcd", "show", "none"}, 2, "--board"},
      {{"fcd", "show", kr80, "--board", "KR60"}, 1, "error 168:"},
      {{"fcd", "show", "none", "--board", "KR60"}, 1, "error 80:"},
      {{"fcd", "show", "None", "--board", "KR80"}, 1, "error 80: The failure class file None "},
      {{"fcd", "show", kr80, "--board", "KR90"}, 2, "KR90"},
      {{"fcd", "build", dir.File("missing.json"), dir.File("x.fcd")}, 1, "error 901:"},
      {{"fcd", "build", dir.Write("bad.json", "{\"version\": \"1\"}"), dir.File("x.fcd")}, 1, "error 911:"},
      {{"fcd", "build", dir.Write("syntax.json", "{"), dir.File("x.fcd")}, 1, "error 910:"},
      {{"fcd", "build", std::string(FAULTBOX_SOURCE_DIR) + "/data/failure-classes/kr40.json",
        dir.File("no/such/folder/x.fcd")},
       1,
       "error 912:"},
      {{"fcd"}, 2, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    auto r = RunFaultbox(c.args, "", env);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_THAT(r.err, HasSubstr(c.message));
  }
  EXPECT_FALSE(std::filesystem::exists(dir.File("x.fcd")));
}

}  // namespace
}  // namespace faultbox::test
