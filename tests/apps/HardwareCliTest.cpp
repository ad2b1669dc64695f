// `faultbox activate` and `faultbox shell` through the real program on the
// built-in simulated benches of both platforms: the relays the bench shows
// after activation and after deactivation, the trace of what went over the
// bus or line, and the refusals that must not leave a relay switched.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>

#include "CliSupport.h"
#include "support/BackgroundProcess.h"

namespace faultbox::test {
namespace {

// One sample bench, the pattern built on it, and what the simulated bench
// must show while the pattern is activated.
struct BenchCase {
  const char* name;
  std::vector<const char*> files;  // samples of data/, the pin file first
  const char* document;
  // ECU, pin, failure class, relay vector.
  std::vector<std::array<const char*, 4>> pins;
  std::vector<std::string> relaysOn;
  // Every line the trace holds (a serial trace also has "--" notes).
  const char* traceLine;
  // Lines the trace must hold: a reset, the activation's last command, an answer.
  std::vector<const char*> traced;
};

const BenchCase kBenches[] = {
    // Class 1 opens the line: load relay 2 of the pin's first load channel.
    {"KR60",
     {"kr60_bench.csv", "kr60_additional.csv"},
     "chassis.fsa",
     {{"ECM", "A12", "1", "0"}, {"ABS_ESP", "1", "1", "0"}},
     {"LOAD 0x011: channel 1 relay 2 on", "LOAD 0x013: channel 1 relay 2 on"},
     R"(\(\d+\.\d{6}\) \S+ [0-9A-F]{8}#([0-9A-F]{2}){0,8})",
     // Offset 0x10: a reset to every LOAD module, a relay frame to LOAD 0x011,
     // the commit to every LOAD module that loaded relays, 0x011's answer to it.
     {"00401000#81", "00401011#8204FE", "00401000#820500", "00411011#4205"}},
    // Protocol A: the state of a relay is its pin's PinConfig as bits.
    {"KR40",
     {"kr40_bench.csv"},
     "body.fss",
     {{"BCM", "X1.1", "2", "1"}, {"DCU_FL", "X1.3", "2", "0"}},
     {"FIU 0x10: relay 1 (state 3) on", "FIU 0x11: relay 2 (state 2) on"},
     R"(\(\d+\.\d{6}\) COM1 ((tx|rx) [0-9A-F]{2}|-- .*))",
     // The port's opening, the reset, the execute, module 0x10's answer to
     // its selection, the closing.
     {"COM1 -- open /dev/", "COM1 tx 49", "COM1 tx 51", "COM1 rx D0", "COM1 -- close"}},
    // Protocol B: the state is the failure class; nothing is answered.
    {"KR80",
     {"kr80_bench.csv"},
     "powertrain.fss",
     {{"ECM", "K12", "2", "0"}, {"TCU", "7", "3", "0"}},
     {"FIU 0x20: relay 1 (state 2) on", "FIU 0x21: relay 1 (state 3) on"},
     R"(\(\d+\.\d{6}\) COM1 (tx [0-9A-F]{2}|-- .*))",
     // The port's opening, the reset, the execute, the selection of module
     // 0x21, the closing.
     {"COM1 -- open /dev/", "COM1 tx 9E", "COM1 tx 9F", "COM1 tx 21", "COM1 -- close"}},
};

class HardwareCli : public ::testing::Test {
 protected:
  // Answer waits and the KR60 reset's collection end at the last answer;
  // their bounds give the simulator's thread time on a busy machine.
  static constexpr const char* kTimeouts =
      "[Components\\Faultbox.Component]\nTimeout=250000\n"
      "[Components\\Faultbox.Component\\Hardware]\nResetCollectionWait=20000\n";
  static constexpr const char* kNowhere =
      "[Components\\Faultbox.Component\\Hardware\\CAN]\n*,*,*=socketcan:nowhere0\n"
      "[Components\\Faultbox.Component\\Hardware\\SerialPorts]\nCOM1=/nonexistent/tty\n";

  ProcessResult Run(const std::vector<std::string>& args, const std::string& input = {}) {
    return RunOnBench(args, settings_, input);
  }
  void Ok(const std::vector<std::string>& args) {
    const ProcessResult r = Run(args);
    ASSERT_EQ(r.exitCode, 0) << args[0] << " " << args[1] << "\n" << r.out << r.err;
  }

  // The bench's document with the pattern "Test" holding the case's pins.
  std::string MakeDocument(const BenchCase& c) {
    for (const char* file : c.files) std::filesystem::copy_file(Sample(file), dir_.File(file));
    const std::string doc = dir_.File(c.document);
    Ok({"doc", "new", "--pin-file", dir_.File(c.files.front()), doc});
    Ok({"pattern", "create", doc, "Test"});
    for (const auto& pin : c.pins) {
      Ok({"pattern", "add-pins", doc, "Test", "--pin", pin[0], pin[1]});
      Ok({"pattern", "set-class", doc, "Test", "--pin", pin[0], pin[1], pin[2], pin[3]});
    }
    return doc;
  }

  // Every answer in a KR60 trace (direction 01) comes after a request
  // (direction 00) to its module or to every module of its type.
  static void ExpectRequestsBeforeAnswers(const std::string& trace) {
    std::istringstream lines(trace);
    std::set<std::uint32_t> asked;
    for (std::string line; std::getline(lines, line);) {
      const std::size_t at = line.find(' ', line.find(' ') + 1) + 1;
      const std::uint32_t id = static_cast<std::uint32_t>(std::stoul(line.substr(at, 8), nullptr, 16));
      const std::uint32_t module = id & 0xFFFF;
      if (((id >> 16) & 3) == 0)
        asked.insert(module);
      else
        EXPECT_TRUE(asked.count(module) != 0 || asked.count(module & 0xF000) != 0) << line << "\n" << trace;
    }
  }

  // Checks the trace's form and that it holds the case's lines.
  static void ExpectTrace(const BenchCase& c, const std::string& path) {
    const std::string all = ReadText(path);
    std::istringstream lines(all);
    const std::regex form(c.traceLine);
    for (std::string line; std::getline(lines, line);) EXPECT_TRUE(std::regex_match(line, form)) << line;
    for (const char* wanted : c.traced) EXPECT_THAT(all, HasSubstr(wanted));
    // Each of the two activations sends its relay frame once; the simulated
    // bench's own side of the bus must not write it a second time.
    if (std::string_view(c.name) == "KR60") {
      const std::string frame = " 00401011#8204FEFFFFFF7FFF\n";
      int sent = 0;
      for (std::size_t at = all.find(frame); at != std::string::npos; at = all.find(frame, at + 1)) ++sent;
      EXPECT_EQ(sent, 2) << all;
      ExpectRequestsBeforeAnswers(all);
    }
  }

  // The sample KR60 bench in a faultbox-sim process of its own on a hub's
  // bus, given `fault` as options; the settings lead every channel there.
  // `timeout` is long enough for the answers over the hub on a busy machine.
  void StartHubBench(const std::string& name, const std::vector<std::string>& fault,
                     const std::string& timeout) {
    hub_ = std::make_unique<BackgroundProcess>(std::vector<std::string>{FAULTBOX_CANHUB_PATH, "--port", "0"});
    const std::string port = hub_->ReadLine();
    ASSERT_FALSE(port.empty()) << "the hub did not start";
    const std::string bus = "127.0.0.1:" + port + "/" + name;
    std::vector<std::string> argv = {FAULTBOX_SIM_PATH,           "kr60",  "--pin-file",
                                     dir_.File("kr60_bench.csv"), "--hub", bus};
    argv.insert(argv.end(), fault.begin(), fault.end());
    hubBench_ = std::make_unique<BackgroundProcess>(argv);
    ASSERT_EQ(hubBench_->ReadLine(), "tcp:" + bus);
    settings_ =
        dir_.Write("hub.ini", "[Components\\Faultbox.Component]\nTimeout=" + timeout +
                                  "\n[Components\\Faultbox.Component\\Hardware]\nResetCollectionWait=2000\n"
                                  "[Components\\Faultbox.Component\\Hardware\\CAN]\n*,*,*=tcp:" +
                                  bus + "\n");
  }

  TempDir dir_;
  // Channel and port tables that lead nowhere: a run that does not ask for
  // the simulator must never reach a port or bus of the machine.
  std::string settings_ = dir_.Write("faultbox.ini", std::string(kTimeouts) + kNowhere);
  std::unique_ptr<BackgroundProcess> hub_, hubBench_;
};

class HardwareCliTest : public HardwareCli, public ::testing::WithParamInterface<BenchCase> {};

// The relay lines printed under "relays WHEN:" (or on that line itself).
std::vector<std::string> RelaysShown(const std::string& out, const std::string& when) {
  const std::string heading = "relays " + when + ":";
  const std::size_t at = out.find(heading);
  if (at == std::string::npos) return {"(no '" + heading + "')"};
  std::istringstream rest(out.substr(at + heading.size()));
  std::string line;
  std::getline(rest, line);
  if (!line.empty()) return {line.substr(1)};
  std::vector<std::string> shown;
  while (std::getline(rest, line) && line.rfind("  ", 0) == 0) shown.push_back(line.substr(2));
  return shown;
}

const std::vector<std::string> kAllOff = {"all relays off"};

// The input ends while the pattern is activated a second time: the session
// switches it off and disconnects by itself. The trace holds both rounds.
TEST_P(HardwareCliTest, ShellKeepsThePatternActivatedBetweenCommands) {
  const BenchCase& c = GetParam();
  const std::string doc = MakeDocument(c);
  const std::string trace = dir_.File("trace.log");
  const ProcessResult r = Run({"shell", doc, "--hardware", "sim", "--trace", trace},
                              "connect\nactivate Test\nstatus\nrelays\ndeactivate Test\nrelays\n"
                              "disconnect\nconnect\nactivate Test\n");
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(r.out.rfind("hardware: simulated ", 0), 0u) << r.out;
  // Each command is echoed, as the input is no terminal.
  EXPECT_THAT(r.out, AllOf(HasSubstr("> activate Test\nactivated Test: "),
                           HasSubstr("activated: Test: " + std::string(c.pins[0][0]) + " " + c.pins[0][1])));
  // `relays` between the two shows what the first activation switched.
  EXPECT_EQ(RelaysShown(r.out.substr(r.out.find("> relays")), "now"), c.relaysOn) << r.out;
  EXPECT_EQ(RelaysShown(r.out, "after deactivation"), kAllOff) << r.out;

  const std::string end = r.out.substr(r.out.rfind("> activate Test"));
  EXPECT_EQ(RelaysShown(end, "after activation"), c.relaysOn) << end;
  EXPECT_EQ(RelaysShown(end, "after deactivation"), kAllOff) << end;
  EXPECT_THAT(end, AllOf(HasSubstr("deactivated Test"), HasSubstr("disconnected")));
  ExpectTrace(c, trace);
}

INSTANTIATE_TEST_SUITE_P(Platforms, HardwareCliTest, ::testing::ValuesIn(kBenches),
                         [](const auto& info) { return std::string(info.param.name); });

// On the KR80 bench, which answers nothing: its resets are quick.
const BenchCase& kQuickBench = kBenches[2];

class HardwareCliRefusals : public HardwareCli {};

// Each bad line is refused with its message, the lines after it still run,
// and the session ends with status 1.
TEST_F(HardwareCliRefusals, BadShellCommandsAreReportedAndTheSessionGoesOn) {
  const std::string doc = MakeDocument(kQuickBench);
  const struct {
    const char* line;
    const char* message;
  } cases[] = {
      {"frobnicate", "error 930"},
      {"activate", "error 931"},
      {"activate Test --pin ECM", "error 931"},
      {"deactivate Test --pin ECM K12", "error 931"},
      {"sleep soon", "error 931"},
      {"set-class Test --pin ECM K12 two", "error 931"},
      {"config Test --pin ECM K12 5 1", "error 931"},
      {"activate \"Test", "error 931"},
      {"activate Nothing", "error 920"},
      {"activate Test --pin ECM K13", "error 922"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const ProcessResult r = Run({"shell", doc, "--hardware", "sim"}, std::string(c.line) + "\nstatus\n");
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_THAT(r.err, HasSubstr(c.message));
    EXPECT_THAT(r.out, HasSubstr("> status\ndocument: "));
  }
}

TEST_F(HardwareCliRefusals, ShellChangesAreSavedOnlyWhenAsked) {
  const std::string doc = MakeDocument(kQuickBench);
  // config switches entry 0 of TCU 7 on: with entry 2 of its class 3 the
  // interlock takes relay vector 1.
  const ProcessResult unsaved = Run({"shell", doc, "--hardware", "sim"}, "config Test --pin TCU 7 0 1\n");
  EXPECT_EQ(unsaved.exitCode, 0) << unsaved.out << unsaved.err;
  EXPECT_THAT(unsaved.out, HasSubstr("TCU 7: PinConfig 12122, failure class 3, relay vector 1"));
  EXPECT_THAT(unsaved.err, HasSubstr("warning 934"));
  EXPECT_THAT(Run({"doc", "show", doc}).out,
              HasSubstr("TCU 7: PinConfig 02122, failure class 3, relay vector 0"));

  const ProcessResult saved =
      Run({"shell", doc, "--hardware", "sim"}, "set-class Test --pin ECM K12 3 1\nsave\n");
  EXPECT_EQ(saved.exitCode, 0) << saved.out << saved.err;
  EXPECT_THAT(saved.out, HasSubstr("saved " + doc));
  EXPECT_THAT(saved.err, Not(HasSubstr("warning 934")));
  EXPECT_THAT(Run({"doc", "show", doc}).out,
              HasSubstr("ECM K12: PinConfig 12122, failure class 3, relay vector 1"));
}

// Pins that are not ready (here: their ECU is disabled) are left out; when
// none is left, nothing at all is sent and the command fails.
TEST_F(HardwareCliRefusals, PinsThatAreNotReadyAreLeftOut) {
  const std::string doc = MakeDocument(kQuickBench);
  const struct {
    const char* disable;
    int exitCode;
    const char* told;
    std::vector<std::string> relays;
  } cases[] = {
      {"ECM",
       0,
       "activated Test: TCU 7\nleft out:\n  ECM K12: ECU ECM is disabled.\n",
       {"FIU 0x21: relay 1 (state 3) on"}},
      {"TCU", 1,
       "Test was not activated: no pin is ready\n  ECM K12: ECU ECM is disabled.\n  TCU 7: ECU TCU is "
       "disabled.\n",
       kAllOff},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.disable);
    Ok({"ecu", "disable", doc, c.disable});
    const ProcessResult r = Run({"activate", doc, "Test", "--hold", "0", "--hardware", "sim"});
    EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
    EXPECT_THAT(r.out, HasSubstr(c.told));
    EXPECT_EQ(r.err.find("error 945") != std::string::npos, c.exitCode != 0) << r.err;
    EXPECT_EQ(RelaysShown(r.out, c.exitCode == 0 ? "after activation" : "now"), c.relays) << r.out;
    EXPECT_EQ(r.out.find("holding for 0 s") != std::string::npos, c.exitCode == 0) << r.out;
    EXPECT_THAT(r.out, HasSubstr("\ndisconnected\n"));
  }

  // On KR60 a pattern whose external hardware is in use (class 2 wires the
  // resistor) would still have RSIM and FIU frames to send without any pin.
  const std::string chassis = MakeDocument(kBenches[0]);
  const std::string trace = dir_.File("nothing.trace");
  Ok({"pattern", "set-class", chassis, "Test", "--pin", "ECM", "A12", "2", "0"});
  for (const char* ecu : {"ECM", "ABS_ESP"}) Ok({"ecu", "disable", chassis, ecu});
  const ProcessResult r =
      Run({"activate", chassis, "Test", "--hold", "0", "--hardware", "sim", "--trace", trace});
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  EXPECT_THAT(r.err, HasSubstr("error 945"));
  // Only the reset of connecting went out: no relay frame, no commit.
  EXPECT_THAT(ReadText(trace), AllOf(HasSubstr("#81"), Not(HasSubstr("#82"))));
}

// Without --hardware the settings' hardware is driven, with the defaults for
// what they do not name, and never the simulator: an interface that is not
// there stops the command before anything is switched. A pattern, pin or
// document that is not there stops it before the hardware is touched.
TEST_F(HardwareCliRefusals, WithoutHardwareSimTheSettingsHardwareIsDriven) {
  const std::string doc = MakeDocument(kQuickBench);
  const std::string chassis = MakeDocument(kBenches[0]);
  const std::string empty = dir_.Write("empty.ini", kTimeouts);
  const struct {
    std::vector<std::string> args;  // after "activate"
    std::string settings;
    const char* hardware;  // what the first line names; "" when no hardware is named
    const char* told;      // on stderr; with hardware, what message 940 names
  } cases[] = {
      {{doc, "Test"}, settings_, "serial port COM1 at /nonexistent/tty", "COM1 at /nonexistent/tty"},
      {{chassis, "Test"}, settings_, "CAN channel socketcan:nowhere0", "socketcan:nowhere0"},
      // Without a table: board 1, channel 1 is the kernel's can0.
      {{chassis, "Test"}, empty, "CAN channel socketcan:can0", "socketcan:can0"},
      {{doc, "Nope"}, settings_, "", "error 920: There is no failure pattern Nope"},
      {{doc, "Test", "--pin", "ECM", "K13"}, settings_, "", "error 922"},
      {{dir_.File("missing.fss"), "Test"}, settings_, "", "error 178"},
  };
  const bool haveCan0 = std::filesystem::exists("/sys/class/net/can0");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.told);
    if (std::string(c.hardware).ends_with("can0") && haveCan0) continue;  // a real bus: not to be touched
    std::vector<std::string> args = {"activate"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), {"--hold", "0"});
    settings_ = c.settings;
    const ProcessResult r = Run(args);
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    const std::string told =
        *c.hardware ? "error 940: [^\n]*" + std::string(c.told) + "[^\n]*--hardware sim" : c.told;
    EXPECT_TRUE(std::regex_search(r.err, std::regex(told))) << r.err;
    const bool named = r.out.rfind("hardware: ", 0) == 0;
    EXPECT_EQ(named ? r.out.substr(10, r.out.find(" (") - 10) : "", c.hardware) << r.out;
    EXPECT_THAT(r.out, Not(HasSubstr("connected")));
  }
}

// A module that does not acknowledge the reset was not reset, on the bench
// of another process over the hub: the command says that relays may still be
// switched and fails, whichever reset it was.
TEST_F(HardwareCliRefusals, AResetThatIsNotAcknowledgedFailsTheCommand) {
  const std::string doc = MakeDocument(kBenches[0]);
  const struct {
    const char* name;
    std::vector<std::string> fault;  // faultbox-sim's options
    std::vector<const char*> told;
    bool activated;
  } cases[] = {
      // The reset of connecting: nothing is activated.
      {"refused at connecting",
       {"--fault", "refuse", "--fault-module", "load:11"},
       {"error 942: Module LOAD 0x11 ", "error 944"},
       false},
      // LOAD 0x11 takes the reset and the activation, then refuses the
      // deactivation and every reset after it: the pattern stays activated.
      {"refused at the end",
       {"--fault", "refuse", "--fault-module", "load:11", "--fault-after", "4"},
       {"error 942: Module LOAD 0x11 ", "error 944", "error 933"},
       true},
      {"nobody answers", {"--fault", "silent"}, {"warning 943", "error 944"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StartHubBench("refusing", c.fault, "5000");
    const ProcessResult r = Run({"activate", doc, "Test", "--hold", "0"});
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    for (const char* told : c.told) EXPECT_THAT(r.err, HasSubstr(told));
    EXPECT_THAT(r.err, HasSubstr("may still be switched"));
    EXPECT_EQ(r.out.find("activated Test: ") != std::string::npos, c.activated) << r.out;
    EXPECT_EQ(hubBench_->Stop(SIGTERM), 0);
  }
}

// SIGTERM during an open-ended hold ends it the regular way: deactivated,
// disconnected, status 0.
TEST_F(HardwareCliRefusals, TerminationDuringTheHoldSwitchesBack) {
  const std::string doc = MakeDocument(kQuickBench);
  BackgroundProcess run({"/usr/bin/env", "NORVIK_ROOT=" FAULTBOX_BINARY_DIR "/data/norvik",
                         "FAULTBOX_CONFIG=" + settings_, FAULTBOX_CLI_PATH, "activate", doc, "Test",
                         "--hardware", "sim"});
  ASSERT_TRUE(run.Started());
  std::string out, line;
  while ((line = run.ReadLine()) != "holding until Ctrl-C") {
    ASSERT_FALSE(line.empty()) << "no hold in:\n" << out;
    out += line + "\n";
  }
  EXPECT_EQ(RelaysShown(out, "after activation"), kQuickBench.relaysOn) << out;
  out.clear();
  // Stop sends the signal and waits; the lines it printed are still readable.
  const int status = run.Stop(SIGTERM);
  while (!(line = run.ReadLine()).empty()) out += line + "\n";
  EXPECT_EQ(status, 0) << out;
  // Nothing was broken off: the deactivation alone switches back.
  EXPECT_THAT(out,
              AllOf(HasSubstr("deactivated Test"), Not(HasSubstr("resetting")), HasSubstr("disconnected")));
  EXPECT_EQ(RelaysShown(out, "after deactivation"), kAllOff) << out;
}

// Waits until the file holds `text`, which a program appends; false when a
// generous limit passed first.
bool WaitForText(const std::string& path, const std::string& text) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (;;) {
    if (ReadText(path).find(text) != std::string::npos) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Ctrl-C while the program waits for an answer that does not come: the KR60
// bench runs in another process on the hub, and its LOAD module 0x011 falls
// silent after answering the reset; the time-out would be hours. The wait is
// cancelled, the hardware reset (the cancelled activation may have switched
// relays) and the system disconnected; the status says it broke off.
TEST_F(HardwareCli, InterruptDuringAnUnansweredWaitSwitchesBack) {
  const BenchCase& c = kBenches[0];
  const std::string doc = MakeDocument(c);
  StartHubBench("interrupt", {"--fault", "silent", "--fault-module", "load:0_1_1", "--fault-after", "1"},
                "500000");
  const std::string trace = dir_.File("trace.log");
  BackgroundProcess run({"/usr/bin/env", "NORVIK_ROOT=" FAULTBOX_BINARY_DIR "/data/norvik",
                         "FAULTBOX_CONFIG=" + settings_, FAULTBOX_CLI_PATH, "activate", doc, "Test", "--hold",
                         "0", "--hardware", "config", "--trace", trace});
  ASSERT_TRUE(run.Started());
  // The relay frame to the silent module is out: the answer wait has begun.
  ASSERT_TRUE(WaitForText(trace, " 00401011#82")) << ReadText(trace);
  run.Signal(SIGINT);
  std::string out, line;
  while (!(line = run.ReadLine()).empty()) out += line + "\n";
  EXPECT_EQ(run.Stop(SIGKILL), 1) << out;
  for (const char* told : {"Test was not activated: E_ABORT", "interrupted: switching the hardware back",
                           "resetting the hardware: the interrupted operation may have switched relays",
                           "\nhardware reset; ", "\ndisconnected\n"})
    EXPECT_THAT(out, HasSubstr(told));
}

// `make demo` as a new user sees it: it must run through, and its sessions
// must show the relays switched and switched back.
TEST(DemoScript, RunsThroughOnTheSimulatedBenches) {
  const ProcessResult r =
      RunProcess({"/bin/bash", FAULTBOX_SOURCE_DIR "/scripts/demo.sh", FAULTBOX_BINARY_DIR});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  for (const char* line : {"relays after activation: LOAD 0x013: channel 1 relay 2 on; channel 2 relay 2 on",
                           "relays after activation: FIU 0x11: relays 2 (state 2), 3 (state 8) on"})
    EXPECT_THAT(r.out, HasSubstr(line));
  EXPECT_EQ(RelaysShown(r.out, "after deactivation"), kAllOff) << r.out;
  // Progress notes are left out; nothing went wrong.
  for (const char* kind : {"info ", "error ", "warning "}) EXPECT_THAT(r.out, Not(HasSubstr(kind)));
}

}  // namespace
}  // namespace faultbox::test
