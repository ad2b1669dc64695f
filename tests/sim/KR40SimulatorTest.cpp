// The simulated KR40/KR80 bench driven with raw bytes through its
// pseudo-terminal, as a serial port would, and the faultbox-sim program.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "TestPaths.h"
#include "kr40/KR40Simulator.h"
#include "platform/SerialLine.h"
#include "support/BackgroundProcess.h"
#include "support/PinFileText.h"
#include "support/RunProcess.h"

namespace faultbox::sim {
namespace {

using test::Bytes;
using Port = test::LinePort;
using namespace std::chrono_literals;
using enum KR40Protocol;
using enum KR40FaultMode;

constexpr auto kLimit = test::kLineLimit;

std::unique_ptr<KR40Simulator> StartOrFail(const KR40SimulatorOptions& options) {
  return StartBench<KR40Simulator>(options, [](const std::string& error) { ADD_FAILURE() << error; });
}

// Sends one step and checks the answers that came back and nothing more.
void Exchange(KR40Simulator& sim, Port& port, const Bytes& bytes, const Bytes& answers) {
  const std::size_t before = sim.Counters().bytesProcessed;
  port.Write(bytes);
  ASSERT_TRUE(sim.WaitForProcessed(before + bytes.size(), kLimit));
  EXPECT_EQ(port.Read(answers.size()), answers);
  EXPECT_EQ(port.Pending(), Bytes{});
}

struct Step {
  Bytes send;
  Bytes answers;
  std::optional<KR40RelayStates> relays = std::nullopt;  // checked after the step when given
};

struct Scenario {
  const char* name;
  KR40Protocol protocol;
  std::vector<Step> steps;
  KR40RelayStates relays;
  std::set<std::uint32_t> modules = {5, 6};  // none: every address
  KR40Fault fault = {};                      // set on the running bench
  bool timing = false;
};

class KR40Scenario : public testing::TestWithParam<Scenario> {};

TEST_P(KR40Scenario, AnswersAndRelays) {
  const Scenario& s = GetParam();
  auto sim = StartOrFail({.protocol = s.protocol, .modules = s.modules, .timing = s.timing});
  ASSERT_NE(sim, nullptr);
  sim->SetFaultMode(s.fault);
  Port port(sim->PortPath());
  for (const Step& step : s.steps) {
    Exchange(*sim, port, step.send, step.answers);
    if (step.relays) {
      EXPECT_EQ(sim->RelayStates(), *step.relays);
    }
  }
  EXPECT_EQ(sim->RelayStates(), s.relays);
}

// The reset a host sends: the reset byte, then a selection of every address.
Bytes ResetBytes(KR40Protocol protocol) {
  Bytes out{protocol == kA ? std::uint8_t{0x49} : std::uint8_t{0x9E}};
  for (std::uint8_t a = 0; a < 128; ++a) {
    const Bytes selection = protocol == kA ? Bytes{0x40, static_cast<std::uint8_t>(a | 0x80)} : Bytes{a};
    out.insert(out.end(), selection.begin(), selection.end());
  }
  return out;
}

// What a bench where every address answers gives back for the reset. Address
// 0 sums the reset byte in as well: it is part of what the host sent since its
// previous wait.
Bytes EveryAddressAnswers() {
  Bytes out{0x09};
  for (int a = 1; a < 128; ++a) out.push_back(static_cast<std::uint8_t>(0x40 + (a | 0x80)));
  return out;
}

// One relay switched and relay 4 only staged, in each protocol.
const Step kSwitchAndStageA{{0x40, 0x85, 0x62, 0x83, 0x51, 0x40, 0x85, 0x61, 0x84}, {0xC5, 0xE5, 0xC5, 0xE5}};
const Step kSwitchAndStageB{{0x05, 0xD1, 0x9F, 0x05, 0xB2}, {}};

// Plain activations and deactivations in both protocols are the end-to-end
// round trips' (the comm tests), which check the bench's relays and bytes.
const Scenario kScenarios[] = {
    // Two modules, the top state 31 and relay 10; 0x7F + 0x8A wraps to 0x09.
    // Relays switch together at the execute byte, not one by one.
    {"ATwoModules",
     kA,
     {{{0x40, 0x85, 0x62, 0x83, 0x61, 0x84, 0x40, 0x86, 0x7F, 0x8A},
       {0xC5, 0xE5, 0xE5, 0xC6, 0x09},
       KR40RelayStates{}},
      {{0x51}, {}}},
     {{5, {{3, 2}, {4, 1}}}, {6, {{10, 31}}}}},
    // A later byte for the same relay wins; relays 0 and 11 are acknowledged
    // but switch nothing.
    {"ARelayOutsideRange",
     kA,
     {{{0x40, 0x85, 0x61, 0x80, 0x61, 0x8B, 0x61, 0x83, 0x62, 0x83, 0x51}, {0xC5, 0xE1, 0xEC, 0xE4, 0xE5}}},
     {{5, {{3, 2}}}}},
    // Bytes that belong nowhere (a relay byte with no module selected, a state
    // byte before any selection) get no answer, and the execute that ends the
    // sequence keeps them out of the next sums.
    {"AStrayBytes",
     kA,
     {{{0x83, 0x62, 0x51}, {}}, {{0x40, 0x85, 0x62, 0x83, 0x51}, {0xC5, 0xE5}}},
     {{5, {{3, 2}}}}},
    // States 1 and 3, relay 10 (10 + 14 = 0x18), and the relay numbers 0 and
    // 11 that protocol B cannot carry; the relays switch at the execute.
    {"BStatesAndRange",
     kB,
     {{{0x05, 0xAF, 0xF8, 0x8E, 0xD9, 0x06, 0xF1}, {}, KR40RelayStates{}}, {{0x9F}, {}}},
     {{5, {{1, 1}, {10, 3}}}, {6, {{3, 3}}}}},
    // Late answers and the line's timing hold the answers back, never the
    // relays. Silence and wrong sums after some answers are the end-to-end
    // failure table's (KR40EndToEndTest), whose host must notice each.
    {"ALate", kA, {{{0x40, 0x85, 0x62, 0x83, 0x51}, {0xC5, 0xE5}}}, {{5, {{3, 2}}}}, {5, 6}, {kLate, 20ms}},
    {"ALineTiming", kA, {{{0x40, 0x85, 0x62, 0x83, 0x51}, {0xC5, 0xE5}}}, {{5, {{3, 2}}}}, {5, 6}, {}, true},
    // A reset switches the relays off and drops the staged one, which the next
    // execute must not bring back; the modules there answer its selections.
    {"AReset", kA, {kSwitchAndStageA, {ResetBytes(kA), {0xC5, 0x3F}}, {{0x51}, {}}}, {}, {5, 0x7F}},
    {"AResetAll", kA, {kSwitchAndStageA, {ResetBytes(kA), EveryAddressAnswers()}, {{0x51}, {}}}, {}, {}},
    {"BReset", kB, {kSwitchAndStageB, {ResetBytes(kB), {}}, {{0x9F}, {}}}, {}, {5}},
};

INSTANTIATE_TEST_SUITE_P(Bytes, KR40Scenario, testing::ValuesIn(kScenarios),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(KR40Simulator, OnlyModulesOfThePinFileAnswer) {
  test::TempDir dir;
  test::PinFileText text = test::PinFileText::KR40();
  text.pins = {"P1;ECU;1,2;10;1;S1", "P2;ECU;1;0x11;3;S2", "P3;ECU;-;20;3;not switched"};
  auto sim = StartOrFail({.pinFile = dir.Write("bench.csv", text.Build())});
  ASSERT_NE(sim, nullptr);
  Port port(sim->PortPath());
  // Module 0x20, whose only line is not used, stays silent and switches
  // nothing, as absent hardware does; the modules of used lines answering
  // are KR40EndToEnd.RelaysFollowThePattern's.
  Exchange(*sim, port, {0x40, 0xA0, 0x62, 0x83}, {});
  Exchange(*sim, port, {0x40, 0x91, 0x61, 0x83, 0x51}, {0xD1, 0xE4});
  EXPECT_EQ(sim->RelayStates(), (KR40RelayStates{{0x11, {{3, 1}}}}));
}

// A pin file whose board type speaks the other protocol is the program's
// refusal (FaultboxSimProgram.RefusesWhatItCannotStart).
TEST(KR40Simulator, StartRefusesPinFilesItCannotServe) {
  test::TempDir dir;
  test::PinFileText badLine = test::PinFileText::KR40();
  badLine.pins = {"P1;ECU;1;80;1;S1"};                                       // module beyond 0x7F
  const std::pair<const char*, std::string> cases[] = {{"missing.csv", ""},  // no file at all
                                                       {"kr60.csv", test::PinFileText::KR60().Build()},
                                                       {"bad.csv", badLine.Build()}};
  for (const auto& [name, content] : cases) {
    std::string error;
    const std::string pinFile = content.empty() ? dir.File(name) : dir.Write(name, content);
    EXPECT_EQ(KR40Simulator::Start({.pinFile = pinFile}, &error), nullptr) << name;
    EXPECT_NE(error.find(name), std::string::npos) << error;
  }
  EXPECT_EQ(KR40Simulator::Start({.modules = {128}}), nullptr);
}

TEST(KR40Simulator, LateAnswerIsHeldBackAndStopDoesNotWaitForIt) {
  auto sim = StartOrFail({.protocol = kA, .modules = {5}, .fault = {kLate, std::chrono::hours(1)}});
  ASSERT_NE(sim, nullptr);
  Port port(sim->PortPath());
  Exchange(*sim, port, {0x40, 0x85}, {});
  EXPECT_EQ(sim->Counters().answers, 0u);
  // Switching the fault off does not recall the answer already on its way,
  // and the line sends in order: the next answer queues behind it.
  sim->SetFaultMode(kNone);
  Exchange(*sim, port, {0x40, 0x85}, {});
  sim->Stop();
  sim->Stop();
}

// ---------------------------------------------------------------------------
// The program

// That SIGTERM ends it cleanly is seen where the command line's benches over
// the hub are stopped (HardwareCliRefusals.AResetThatIsNotAcknowledged...).
TEST(FaultboxSimProgram, PrintsThePortAndTheRelaysItSwitches) {
  test::TempDir dir;
  test::PinFileText text = test::PinFileText::KR40("KR080");
  text.pins = {"P1;ECU;1,2,3;20;3;S1"};
  test::BackgroundProcess sim(
      {FAULTBOX_SIM_PATH, "kr80", "--pin-file", dir.Write("kr80.csv", text.Build()), "--verbose"});
  const std::string path = sim.ReadLine();
  ASSERT_EQ(path.rfind("/dev/", 0), 0u) << path;
  Port port(path);
  port.Write({0x20, 0xD1, 0x21, 0xD1, 0x9F, 0x9E});
  EXPECT_EQ(sim.ReadLine(), "execute 1: module 0x20 relays 3=2");
  EXPECT_EQ(sim.ReadLine(), "reset 1: all relays off");
  EXPECT_EQ(sim.Stop(SIGINT), 0);
}

}  // namespace
}  // namespace faultbox::sim
