// The command line program's global behaviour: options, exit statuses and
// the two forms of printed messages.
#include <gtest/gtest.h>

#include <sstream>

#include "CliSupport.h"

namespace faultbox::test {
namespace {

// What succeeds prints to standard output alone; bad usage is status 2.
TEST(CliTest, HelpVersionAndBadUsage) {
  const struct {
    std::vector<std::string> args;
    int exitCode;
    const char* out;
  } cases[] = {
      {{"--help"}, 0, "--messages"},
      {{"--version"}, 0, "faultbox "},
      {{"messages", "47"}, 0, "  47  "},
      {{}, 2, ""},
      {{"--messages=xml", "messages", "35"}, 2, ""},
      {{"--quiet", "--verbose", "messages", "47"}, 2, ""},
  };
  for (const auto& c : cases) {
    const ProcessResult r = RunFaultbox(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_THAT(r.out, HasSubstr(c.out));
    EXPECT_EQ(r.err.empty(), c.exitCode == 0) << r.err;
  }
}

TEST(CliTest, MessagesInJsonFormAreOneObjectPerLine) {
  auto r = RunFaultbox({"--messages=json", "messages", "7", "8"});
  EXPECT_EQ(r.exitCode, 1);
  std::istringstream lines(r.err);
  std::string line;
  for (const char* number : {"7", "8"}) {
    ASSERT_TRUE(std::getline(lines, line)) << r.err;
    const auto j = nlohmann::json::parse(line);
    ExpectJsonHolds(j, {{"number", 902}, {"class", 3}, {"texts", {number}}});
    EXPECT_TRUE(j["show"].is_boolean());
    EXPECT_NE(j["text"].get<std::string>().find(number), std::string::npos) << line;
  }
  EXPECT_FALSE(std::getline(lines, line)) << line;
}

// The terminal shows errors and warnings; --verbose adds information and
// notes, --quiet leaves errors only; JSON lines carry every message.
TEST(CliTest, VerbosityChoosesTheClassesPrinted) {
  TempDir dir;
  std::string pins = ReadText(Sample("kr40_bench.csv"));
  pins.insert(pins.find("/FormatEnd"), "Author;\r\n");  // a key without a value: warning 38
  const std::string file = dir.Write("bench.csv", pins);
  const struct {
    std::vector<std::string> options;
    bool warning, information, note;
  } cases[] = {
      {{}, true, false, false},
      {{"--verbose"}, true, true, true},
      {{"-q"}, false, false, false},
      {{"--messages=json", "--quiet"}, true, true, true},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"pinfile", "check", file});
    const ProcessResult r = RunFaultbox(args);
    SCOPED_TRACE(r.err);
    EXPECT_EQ(r.exitCode, 0);
    const bool json = r.err.rfind("{", 0) == 0;
    EXPECT_EQ(r.err.find(json ? "\"number\":38" : "warning 38") != std::string::npos, c.warning);
    EXPECT_EQ(r.err.find(json ? "\"number\":152" : "info 152") != std::string::npos, c.information);
    EXPECT_EQ(r.err.find(json ? "\"number\":154" : "note 154") != std::string::npos, c.note);
  }
  // A command that failed shows the notes that carry the detail, too; a pin
  // file must be named .csv and hold something.
  const struct {
    const char* name;
    std::string text;
    const char* note;
  } failing[] = {{"bench.txt", pins, "note 72: "}, {"empty.csv", "", "note 73: "}};
  for (const auto& f : failing) {
    const ProcessResult failed = RunFaultbox({"pinfile", "check", dir.Write(f.name, f.text)});
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_THAT(failed.err, AllOf(HasSubstr(f.note), HasSubstr("error 46: ")));
    EXPECT_THAT(failed.out, HasSubstr("result: E_FAULTBOX_CANN_NOT_OPEN_FILE"));
  }
  // Errors are printed even with --quiet.
  EXPECT_EQ(RunFaultbox({"--quiet", "messages", "7"}).err.rfind("error 902: ", 0), 0u);
}

// Registering keeps what the user set and, done again, leaves the same file;
// unregistering takes the component's section with its sub-section and
// nothing else, and finding nothing to remove is no failure.
TEST(CliTest, RegisterAndUnregisterTheDesktopComponent) {
  TempDir dir;
  const std::string settings =
      dir.Write("faultbox.ini",
                "[Other]\nKept=1\n[Components\\Faultbox.Component]\nTimeout=3000\n"
                "[Components\\Faultbox.Component\\Hardware]\nResetCollectionWait=200\n");
  const std::string library = dir.Write("libfaultbox_component.so", "");
  const struct {
    std::vector<std::string> args;
    int exitCode;
    std::vector<std::string> present, absent;  // in the settings afterwards
    bool unchanged = false;                    // the settings text is as before the step
  } steps[] = {
      {{"register", "--library", dir.File("missing.so")}, 1, {"Timeout=3000"}, {"InProcServer32="}},
      {{"register", "--library", library},
       0,
       {"InProcServer32=" + library, "StartupPriority=100", "Timeout=3000", "ResetCollectionWait=200"},
       {"Timeout=1000"}},
      {{"register", "--library", library}, 0, {}, {}, true},
      {{"unregister"}, 0, {"[Other]\nKept=1\n"}, {"Faultbox.Component", "ResetCollectionWait"}},
      {{"unregister"}, 0, {"Kept=1"}, {}},
  };
  std::string before;
  for (const auto& step : steps) {
    std::vector<std::string> args = {"--config", settings};
    args.insert(args.end(), step.args.begin(), step.args.end());
    const ProcessResult r = RunFaultbox(args);
    EXPECT_EQ(r.exitCode, step.exitCode) << r.err;
    EXPECT_EQ(r.err.find("error 960: ") != std::string::npos, step.exitCode != 0) << r.err;
    const std::string text = ReadText(settings);
    for (const std::string& part : step.present) EXPECT_THAT(text, HasSubstr(part));
    for (const std::string& part : step.absent) EXPECT_THAT(text, Not(HasSubstr(part)));
    EXPECT_EQ(text, step.unchanged ? before : text);
    before = text;
  }
}

}  // namespace
}  // namespace faultbox::test
