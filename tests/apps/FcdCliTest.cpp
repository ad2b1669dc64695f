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

// Runs a command that must succeed and answers what it printed.
std::string Ok(const std::vector<std::string>& args) {
  const ProcessResult r = RunFaultbox(args);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  return r.out;
}

std::string SampleClasses(const std::string& board) {
  return Sample("failure-classes/" + board + ".json");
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
  // The status of a build is ShowJsonRoundTripsThroughBuild's.
  EXPECT_EQ(RunFaultbox({"fcd", "build", source, output}).err, "");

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

  EXPECT_THAT(Ok({"fcd", "show", output}), AllOf(HasSubstr("Class 7: Open"), HasSubstr("1 (3/4)")));
}

TEST(FcdCliTest, ShowJsonRoundTripsThroughBuild) {
  TempDir dir;
  for (const std::string sample : {"kr40", "kr80", "kr60"}) {
    SCOPED_TRACE(sample);
    const std::string first = dir.File(sample + ".fcd"), second = dir.File(sample + "-again.fcd");
    Ok({"fcd", "build", SampleClasses(sample), first});
    Ok({"fcd", "build", dir.Write(sample + "-shown.json", Ok({"fcd", "show", "--json", first})), second});
    EXPECT_EQ(FileBytes(first), FileBytes(second));
  }
}

TEST(FcdCliTest, DefaultFileAndFailures) {
  TempDir dir;
  const std::string folder = dir.Path() + "/Cockpit/Users/AllUsers";
  std::filesystem::create_directories(folder);
  for (const auto& [board, sample] : {std::pair{"KR40", "kr40"}, std::pair{"KR80", "kr80"}})
    Ok({"fcd", "build", SampleClasses(sample), folder + "/FailureClasses" + board + ".fcd"});
  const std::string kr80 = folder + "/FailureClassesKR80.fcd";
  const std::vector<std::string> env = {"NORVIK_ROOT=" + dir.Path()};

  // "none" takes the default file of the board type, in either spelling.
  for (const std::string board : {"KR40", "KR040", "KR80", "KR080"}) {
    SCOPED_TRACE(board);
    auto byDefault = RunFaultbox({"--messages=json", "fcd", "show", "none", "--board", board}, "", env);
    EXPECT_EQ(byDefault.exitCode, 0) << byDefault.err;
    const std::string family = board.find('4') != std::string::npos ? "KR40" : "KR80";
    EXPECT_THAT(byDefault.out, HasSubstr("Version: " + family + " sample set 1.0"));
    EXPECT_THAT(byDefault.err,
                AllOf(HasSubstr("\"number\":157"), HasSubstr("FailureClasses" + family + ".fcd")));
  }

  const struct {
    std::vector<std::string> args;
    int exitCode;
    std::string message;  // on stderr
  } cases[] = {
      {{"fcd", "show", "none"}, 2, "--board"},
      {{"fcd", "show", kr80, "--board", "KR60"}, 1, "error 168:"},
      {{"fcd", "show", "none", "--board", "KR60"}, 1, "error 80:"},
      {{"fcd", "show", "None", "--board", "KR80"}, 1, "error 80: The failure class file None "},
      {{"fcd", "show", kr80, "--board", "KR90"}, 2, "KR90"},
      {{"fcd", "build", dir.File("missing.json"), dir.File("x.fcd")}, 1, "error 901:"},
      {{"fcd", "build", dir.Write("bad.json", "{\"version\": \"1\"}"), dir.File("x.fcd")}, 1, "error 911:"},
      {{"fcd", "build", dir.Write("syntax.json", "{"), dir.File("x.fcd")}, 1, "error 910:"},
      {{"fcd", "build", SampleClasses("kr40"), dir.File("no/such/folder/x.fcd")}, 1, "error 912:"},
      {{"fcd"}, 2, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    auto r = RunFaultbox(c.args, "", env);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_THAT(r.err, HasSubstr(c.message));
  }
  EXPECT_FALSE(std::filesystem::exists(dir.File("x.fcd")));
}

}  // namespace
}  // namespace faultbox::test
