// The document commands of the real faultbox program: a document built step
// by step from the sample benches (new, patterns, pins, classes, ECUs, show),
// and the refusals that must leave the file as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "CliSupport.h"

namespace faultbox::test {
namespace {

class DocCliTest : public ::testing::Test {
 protected:
  // The sample pin files copied into the test's folder, so that the document
  // stores them relative to itself.
  std::string CopySample(const std::string& name) {
    const std::string to = dir_.File(name);
    std::filesystem::copy_file(Sample(name), to);
    return to;
  }
  ProcessResult Run(const std::vector<std::string>& args) { return RunOnBench(args, dir_.File("x.ini")); }
  // Runs a command that must succeed; the failure shows what it printed.
  void Ok(const std::vector<std::string>& args) {
    const ProcessResult r = Run(args);
    EXPECT_EQ(r.exitCode, 0) << args[0] << " " << args[1] << "\n" << r.out << r.err;
    EXPECT_THAT(r.out, HasSubstr("saved " + dir_.File("")));
  }
  // Runs a command that must fail with `message` and leave the document alone.
  ProcessResult Refused(const std::vector<std::string>& args, const std::string& document,
                        const std::string& message) {
    const std::string before = ReadText(document);
    const ProcessResult r = Run(args);
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_THAT(r.err, HasSubstr(message));
    EXPECT_THAT(r.out, HasSubstr("was not changed"));
    EXPECT_EQ(ReadText(document), before);
    return r;
  }
  nlohmann::json Show(const std::string& document) {
    const ProcessResult r = Run({"doc", "show", document, "--json"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return nlohmann::json::parse(r.out);
  }

  TempDir dir_;
};

TEST_F(DocCliTest, BuildsAKR40DocumentStepByStep) {
  const std::string pins = CopySample("kr40_bench.csv");
  const std::string doc = dir_.File("body bench.fss");
  const ProcessResult created = Run(
      {"--verbose", "doc", "new", "--pin-file", pins, "--author", "Tess", "--description", "bench 2", doc});
  ASSERT_EQ(created.exitCode, 0) << created.err;
  EXPECT_THAT(created.out, HasSubstr("created " + doc));
  EXPECT_THAT(created.err, HasSubstr("info 115"));

  Ok({"pattern", "create", doc, "Door test", "--folder", "Doors"});
  Ok({"pattern", "create", doc, "Spare"});
  Ok({"pattern", "add-pins", doc, "Door test", "--pin", "BCM", "X1.1", "--pin", "DCU_FL", "X1.3"});
  Ok({"pattern", "set-class", doc, "Door test", "--pin", "BCM", "X1.1", "3", "1"});
  Ok({"pattern", "config", doc, "Door test", "--pin", "DCU_FL", "X1.3", "1", "1"});
  Ok({"ecu", "disable", doc, "SEAT_CTRL"});

  // Entries 0 and 2 of BCM X1.1 switched on by the class; the interlock marks
  // what no class allows besides (2).
  const nlohmann::json j = Show(doc);
  ExpectJsonHolds(j, {{"name", doc}, {"pin_file", pins}});
  EXPECT_EQ(j["ecus"].size(), 3u);
  EXPECT_EQ(j["patterns"][0]["pins"].size(), 2u);
  ExpectJsonHolds(j, R"({"platform": 1, "board_type": "KR40",
    "ecus": [{"name": "BCM", "enabled": true, "pins": ["X1.1"]}, {"name": "DCU_FL"},
             {"name": "SEAT_CTRL", "enabled": false}],
    "patterns": [{"name": "Door test", "pins": [
                   {"ecu": "BCM", "pin": "X1.1", "pin_config": [1, 2, 1, 2, 2], "failure_class_id": 3,
                    "relay_vector": 1, "can_be_activated": true},
                   {"pin_config": [{}, 1]}]},
                 {"name": "Spare", "pins": []}],
    "folders": {"name": "Failure patterns", "children": [{"name": "Doors", "patterns": ["Door test"]}]}})");

  // The plain form says the same in words.
  const ProcessResult text = Run({"doc", "show", doc});
  EXPECT_EQ(text.exitCode, 0);
  EXPECT_THAT(text.out, AllOf(HasSubstr("BCM X1.1: PinConfig 12122, failure class 3, relay vector 1"),
                              HasSubstr("SEAT_CTRL (disabled)")));

  Ok({"pattern", "remove-pins", doc, "Door test", "--pin", "DCU_FL", "X1.3"});
  Ok({"pattern", "reset", doc, "Door test"});
  Ok({"pattern", "rename", doc, "Door test", "Door"});
  Ok({"pattern", "delete", doc, "Spare"});
  Ok({"ecu", "enable", doc, "SEAT_CTRL"});
  const nlohmann::json after = Show(doc);
  EXPECT_EQ(after["patterns"].size(), 1u);
  EXPECT_EQ(after["patterns"][0]["pins"].size(), 1u);
  // The reset pin has no entry switched on.
  ExpectJsonHolds(after, R"({"patterns": [{"name": "Door", "pins": [{"pin_config": [0, 0, 0, 2, 2]}]}],
    "ecus": [{}, {}, {"enabled": true}], "folders": {"children": [{"patterns": ["Door"]}]}})");
}

TEST_F(DocCliTest, RefusalsLeaveTheDocumentAsItWas) {
  const std::string pins = CopySample("kr40_bench.csv");
  const std::string doc = dir_.File("bench.fss");
  ASSERT_EQ(Run({"doc", "new", "--pin-file", pins, doc}).exitCode, 0);
  Ok({"pattern", "create", doc, "A"});

  struct Case {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"pattern", "create", doc, "A"}, "error 87"},                                // name in use
      {{"pattern", "delete", doc, "B"}, "error 920"},                               // no such pattern
      {{"pattern", "add-pins", doc, "A", "--pin", "BCM", "X9"}, "error 921"},       // no such pin
      {{"pattern", "add-pins", doc, "A", "--pin", "bcm", "X1.1"}, "error 921"},     // names regard case
      {{"pattern", "remove-pins", doc, "A", "--pin", "BCM", "X1.1"}, "error 922"},  // not in the pattern
      {{"ecu", "disable", doc, "NOPE"}, "error 923"},
  };
  for (const Case& c : cases) Refused(c.args, doc, c.message);

  // A pin that the pattern holds cannot take a class its pin file line does not name.
  Ok({"pattern", "add-pins", doc, "A", "--pin", "DCU_FL", "X1.3"});
  Refused({"pattern", "set-class", doc, "A", "--pin", "DCU_FL", "X1.3", "1"}, doc, "error 130");
  // Entries 0 and 1 of X1.1 make class 2; with entry 2 too no class fits, and
  // a pin without a class would never be activated: the refusal says why, for that pin.
  Ok({"pattern", "add-pins", doc, "A", "--pin", "BCM", "X1.1"});
  for (const char* entry : {"0", "1"})
    Ok({"pattern", "config", doc, "A", "--pin", "BCM", "X1.1", entry, "1"});
  const ProcessResult refused =
      Refused({"pattern", "config", doc, "A", "--pin", "BCM", "X1.1", "2", "1"}, doc, "error 125");
  EXPECT_THAT(refused.out,
              HasSubstr("BCM X1.1: PinConfig 11122, no failure class: No relay vector of the pin's "
                        "failure classes allows the PinConfig entries that are switched on."));

  // A write-protected document refuses every change and stays as it is.
  ASSERT_EQ(::chmod(doc.c_str(), 0444), 0);
  Refused({"pattern", "create", doc, "C"}, doc, "error 118");
  Refused({"pattern", "reset", doc, "A"}, doc, "error 118");
  ::chmod(doc.c_str(), 0644);

  // A new document never replaces an existing file; a KR40 pin file does not make a KR60 document.
  for (const auto& [path, message] :
       {std::pair{doc, "error 912"}, std::pair{dir_.File("bench.fsa"), "error 49"}}) {
    const std::string before = ReadText(path);
    const ProcessResult r = Run({"doc", "new", "--pin-file", pins, path});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_THAT(r.err, HasSubstr(message));
    EXPECT_EQ(std::filesystem::exists(path), !before.empty());
    EXPECT_EQ(ReadText(path), before);
  }
}

TEST_F(DocCliTest, KR60DocumentWithAdditionalPinFile) {
  const std::string pins = CopySample("kr60_bench.csv");
  // The additional pin file lists the ECU "ECM" of the main one again.
  std::string additional = ReadText(CopySample("kr60_additional.csv"));
  additional.insert(additional.find("/SignallistEnd"), "D01;ECM;1;1;0_2_2;4;EXTRA;-;-\r\n");
  dir_.Write("kr60_additional.csv", additional);
  const std::string doc = dir_.File("chassis.fsa");
  ASSERT_EQ(Run({"doc", "new", "--pin-file", pins, doc}).exitCode, 0);
  Ok({"pattern", "create", doc, "Crank"});
  Ok({"pattern", "add-pins", doc, "Crank", "--pin", "ECM", "A12", "--pin", "AIRBAG", "S1"});
  const nlohmann::json j = Show(doc);
  EXPECT_EQ(j["patterns"][0]["pins"].size(), 2u);
  ExpectJsonHolds(
      j, R"({"platform": 2, "board_type": "KR60", "patterns": [{"pins": [{}, {"ecu": "AIRBAG"}]}]})");

  // Disabling "ECM" disables it in both pin files, and the document stays
  // the same through every later load and save.
  EXPECT_THAT(Run({"ecu", "disable", doc, "ECM"}).out, HasSubstr("ECU ECM disabled (in 2 pin files)"));
  const std::string saved = ReadText(doc);
  const nlohmann::json ecus = Show(doc)["ecus"];
  EXPECT_EQ(std::count_if(ecus.begin(), ecus.end(), [](const auto& e) { return e["name"] == "ECM"; }), 2);
  for (const auto& ecu : ecus) EXPECT_TRUE(ecu["name"] != "ECM" || ecu["enabled"] == false) << ecu;
  Ok({"pattern", "reset", doc, "Crank"});
  EXPECT_EQ(ReadText(doc), saved);
}

// A document written on Windows may name its pin file in another case than
// the file on disk has: the stored folder and the document's folder are
// searched without regard to case, and message 64 names the file used.
TEST_F(DocCliTest, PinFileNamedInAnotherCase) {
  const struct {
    const char* name;
    const char* movedTo;  // where the pin file is found afterwards
  } cases[] = {
      {"FileName", "Pins/kr40_bench.CSV"},
      {"FolderAndFileName", "pins/KR40_BENCH.csv"},
      {"BesideTheDocument", "Kr40_Bench.csv"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* folder : {"Pins", "pins"}) std::filesystem::remove_all(dir_.File(folder));
    dir_.Write("Pins/kr40_bench.csv", ReadText(Sample("kr40_bench.csv")));
    const std::string doc = dir_.File(std::string(c.name) + ".fss");
    ASSERT_EQ(Run({"doc", "new", "--pin-file", dir_.File("Pins/kr40_bench.csv"), doc}).exitCode, 0);
    const std::string used = dir_.File(c.movedTo);
    std::filesystem::create_directories(std::filesystem::path(used).parent_path());
    std::filesystem::rename(dir_.File("Pins/kr40_bench.csv"), used);
    if (std::string(c.movedTo).rfind("pins/", 0) == 0) std::filesystem::remove_all(dir_.File("Pins"));

    const ProcessResult shown = Run({"doc", "show", doc});
    EXPECT_EQ(shown.exitCode, 0) << shown.err;
    EXPECT_THAT(shown.err, HasSubstr("warning 64: The pin file " + used + " is used instead of " +
                                     dir_.File("Pins/kr40_bench.csv")));
    std::filesystem::remove(used);
  }
}

}  // namespace
}  // namespace faultbox::test
