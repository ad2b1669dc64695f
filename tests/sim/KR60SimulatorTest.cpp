// The simulated KR60 bench driven with raw frames through the CAN access
// layer, as the transfer interface would; its driver "sim"; and the kr60
// command of the faultbox-sim program.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "TestPaths.h"
#include "comm/KR60Frames.h"
#include "kr60/KR60Simulator.h"
#include "support/CanPeer.h"
#include "support/PinFileText.h"
#include "support/RunProcess.h"

namespace faultbox::sim {
namespace {

using namespace std::chrono_literals;
using enum KR60ModuleType;
using enum KR60FaultMode;
using namespace test;

// Generous: only a broken simulator ever reaches it.
constexpr auto kLimit = 10s;

// The bench of most tests: offset 0x10, FIU 3, LOAD 0x12 and 0x13, RSIM 0xF2.
constexpr KR60ModuleId kFiu{kFIU, 3};
constexpr KR60ModuleId kLoad12{kLOAD, 0x12};
constexpr KR60ModuleId kLoad13{kLOAD, 0x13};
constexpr KR60ModuleId kRsim{kRSIM, 0xF2};

// Identifiers written out: offset 0x10 is 0x00400000, type code LOAD 0x1000,
// FIU 0x2000, RSIM 0x3000, an answer adds 0x10000.
constexpr std::uint32_t kFiuRequest = 0x00402003;
constexpr std::uint32_t kFiuAll = 0x00402000;
constexpr std::uint32_t kLoadAll = 0x00401000;
constexpr std::uint32_t kRsimAll = 0x00403000;

// What a module answers to `request` from its own address.
Frame Accepted(const Frame& request, std::uint32_t address, std::uint8_t verdict = 0x01) {
  const std::uint32_t id = (request.identifier & 0xFFFCF000u) | 0x10000u | address;
  return {
      id,
      {std::uint8_t(0x40 | (request.data[0] & 0x3F)), request.data[1], verdict, request.data[2], 0, 0, 0, 0}};
}
Frame Refused(const Frame& request, std::uint32_t address) {
  return Accepted(request, address, 0x14);
}

// The host's side of the bus, its frames in short.
class Host : public test::CanPeer {
 public:
  using CanPeer::CanPeer;
  void Send(const Frame& f) const { CanPeer::Send(test::DataFrame(f.identifier, f.data)); }
  std::vector<Frame> Receive(std::size_t count) const { return Short(CanPeer::Receive(count)); }
  std::vector<Frame> Pending() const { return Short(Take()); }

 private:
  static std::vector<Frame> Short(const std::vector<CanFrameRecord>& records) {
    std::vector<Frame> out;
    for (const CanFrameRecord& r : records) out.push_back({r.identifier, Bytes(r.data, r.data + r.length)});
    return out;
  }
};

KR60SimulatorOptions FourModules(const std::string& bus) {
  return {.offset = 0x10, .modules = {kFiu, kLoad12, kLoad13, kRsim}, .target = "virtual:" + bus};
}

std::unique_ptr<KR60Simulator> StartOrFail(const KR60SimulatorOptions& options) {
  return StartBench<KR60Simulator>(options, [](const std::string& error) { ADD_FAILURE() << error; });
}

// Sends frames one by one and checks that exactly `answers` came back, in this order.
void Exchange(const KR60Simulator& sim, const Host& host, const std::vector<Frame>& send,
              const std::vector<Frame>& answers) {
  const std::uint64_t before = sim.Counters().frames;
  for (const Frame& f : send) host.Send(f);
  ASSERT_TRUE(sim.WaitForFrames(before + send.size(), kLimit));
  EXPECT_EQ(host.Receive(answers.size()), answers);
  EXPECT_EQ(host.Pending(), std::vector<Frame>{});
}

using Vectors = std::map<KR60ModuleId, std::uint64_t>;
constexpr std::uint64_t kOff = KR60Simulator::kAllOff;
const Vectors kAllOff = {{kFiu, kOff}, {kLoad12, kOff}, {kLoad13, kOff}, {kRsim, kOff}};

Vectors With(std::initializer_list<std::pair<const KR60ModuleId, std::uint64_t>> changes) {
  Vectors v = kAllOff;
  for (const auto& [id, vector] : changes) v[id] = vector;
  return v;
}

struct Step {
  std::vector<Frame> send;
  std::vector<Frame> answers;
  Vectors relays;  // in effect after the step
};

struct Scenario {
  const char* name;
  std::vector<Step> steps;
  // Set on the running bench: a fault of every module, or of FIU 3 only.
  KR60Fault fault = {};
  std::optional<KR60Fault> fiuFault = std::nullopt;
};

class KR60Scenario : public testing::TestWithParam<Scenario> {};

TEST_P(KR60Scenario, AnswersAndRelays) {
  auto sim = StartOrFail(FourModules(UniqueName("kr60-scenario")));
  ASSERT_NE(sim, nullptr);
  sim->SetFaultMode(GetParam().fault);
  if (GetParam().fiuFault) {
    ASSERT_TRUE(sim->SetFaultMode(kFiu, *GetParam().fiuFault));
  }
  Host host(sim->Target());
  for (const Step& step : GetParam().steps) {
    Exchange(*sim, host, step.send, step.answers);
    EXPECT_EQ(sim->RelayVectors(), step.relays);
  }
}

const Frame kFiuLow = RelayLow(kFiuRequest, 0xFFFFFFFC);
const Frame kFiuHigh = RelayHigh(kFiuRequest, 0xFFFFFFDF);
const Frame kLoad12Low = RelayLow(0x00401012, 0xFFFF7FFF);
const Frame kLoad13High = RelayHigh(0x00401013, 0xFFFFFFFE);
const Frame kRsimLow = RelayLow(0x004030F2, 0xFFF9FFFE);

const Scenario kScenarios[] = {
    // Relays 5, 6 and 42 of a failure class: loaded half by half, in effect at
    // the commit. A step-2 record starts from the step-1 vector: what is not sent stays.
    {"FiuRelaysTakeEffectAtTheCommitAndStay",
     {{{kFiuLow, kFiuHigh}, {Accepted(kFiuLow, 3), Accepted(kFiuHigh, 3)}, kAllOff},
      {{Commit(kFiuAll)}, {Accepted(Commit(kFiuAll), 3)}, With({{kFiu, 0xFFFFFFDFFFFFFFFC}})},
      {{RelayLow(kFiuRequest, 0xFFFFFFFF), Commit(kFiuAll)},
       {Accepted(RelayLow(kFiuRequest, 0xFFFFFFFF), 3), Accepted(Commit(kFiuAll), 3)},
       With({{kFiu, 0xFFFFFFDFFFFFFFFF}})}}},
    // The RSIM module has only the low half; a high half is refused and changes nothing.
    {"RsimLowHalfOnly",
     {{{kRsimLow, RelayHigh(0x004030F2, 0)},
       {Accepted(kRsimLow, 0xF2), Refused(RelayHigh(0x004030F2, 0), 0xF2)},
       kAllOff},
      {{Commit(kRsimAll)}, {Accepted(Commit(kRsimAll), 0xF2)}, With({{kRsim, 0xFFFFFFFFFFF9FFFE}})}}},
    // A module that was not loaded since its last commit neither takes nor
    // answers the next one. A reset switches everything off and drops loaded
    // vectors; every module of the type answers (of FIU and RSIM too:
    // KR60Reset.AllAnswer in the system tests).
    {"CommitsOfLoadedModulesAndResets",
     {{{kLoad12Low, Commit(kLoadAll)},
       {Accepted(kLoad12Low, 0x12), Accepted(Commit(kLoadAll), 0x12)},
       With({{kLoad12, 0xFFFFFFFFFFFF7FFF}})},
      {{Commit(kLoadAll), Commit(kFiuAll), kLoad13High},
       {Accepted(kLoad13High, 0x13)},
       With({{kLoad12, 0xFFFFFFFFFFFF7FFF}})},
      {{Reset(kLoadAll)}, {Accepted(Reset(kLoadAll), 0x12), Accepted(Reset(kLoadAll), 0x13)}, kAllOff},
      {{Commit(kLoadAll)}, {}, kAllOff}}},
    // Frames that are not for this bench: another offset, an answer, an
    // absent module, an unknown type code.
    {"FramesForOthersAreIgnored",
     {{{RelayLow(0x00442003, 0), Accepted(kFiuLow, 3), RelayLow(0x00402004, 0), RelayLow(0x00404003, 0),
        Frame{kFiuRequest | 0x20000, kFiuLow.data}},
       {},
       kAllOff}}},
    // An addressed module refuses what it cannot read: unknown commands, short frames.
    {"UnknownCommandsAreRefused",
     {{{{kFiuRequest, {0x82, 0x07, 0x00, 0, 0, 0, 0, 0}}, {kFiuRequest, {0x82, 0x04, 0xFE, 0, 0, 0, 0}}},
       {Refused({kFiuRequest, {0x82, 0x07, 0x00, 0, 0, 0, 0, 0}}, 3),
        {0x00412003, {0x42, 0x04, 0x14, 0xFE, 0, 0, 0, 0}}},
       kAllOff}}},
    // Faults: wrong identifiers and contents, and a fault after some answers,
    // run in the end-to-end failure table, whose host must notice each.
    {"SilentModulesStillSwitch",
     {{{kFiuLow, Commit(kFiuAll)}, {}, With({{kFiu, 0xFFFFFFFFFFFFFFFC}})}},
     {kSilent}},
    {"LateAnswersStillCome",
     {{{kFiuLow, Commit(kFiuAll)},
       {Accepted(kFiuLow, 3), Accepted(Commit(kFiuAll), 3)},
       With({{kFiu, 0xFFFFFFFFFFFFFFFC}})}},
     {kLate, 20ms}},
    // Never loaded, the refusing module does not take the broadcast commit
    // either; the other modules answer as ever.
    {"RefusingModuleSwitchesNothing",
     {{{kFiuLow, Commit(kFiuAll), kLoad12Low}, {Refused(kFiuLow, 3), Accepted(kLoad12Low, 0x12)}, kAllOff}},
     {},
     KR60Fault{kRefuse}},
};

INSTANTIATE_TEST_SUITE_P(Frames, KR60Scenario, testing::ValuesIn(kScenarios),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(KR60Simulator, LateAnswerIsHeldBackAndStopDoesNotWaitForIt) {
  KR60SimulatorOptions options = FourModules(UniqueName("kr60-late"));
  options.moduleFaults[kFiu] = {kLate, std::chrono::hours(1)};
  auto sim = StartOrFail(options);
  ASSERT_NE(sim, nullptr);
  Host host(sim->Target());
  // The late module does not hold up the others.
  Exchange(*sim, host, {kFiuLow, kLoad12Low}, {Accepted(kLoad12Low, 0x12)});
  EXPECT_EQ(sim->StagedVector(kFiu), 0xFFFFFFFFFFFFFFFCu);
  EXPECT_FALSE(sim->SetFaultMode({kFIU, 4}, {kSilent}));  // no such module
  sim->Stop();
  sim->Stop();
}

// With the bus model on, the frames still get the same answers; broadcast
// answers leave in the order arbitration gives them.
TEST(KR60Simulator, TimedBusAnswersInArbitrationOrder) {
  KR60SimulatorOptions options = FourModules(UniqueName("kr60-timing"));
  options.timing = true;
  options.modules.push_back({kLOAD, 0x11});
  auto sim = StartOrFail(options);
  ASSERT_NE(sim, nullptr);
  Host host(sim->Target());
  const Frame load11 = RelayLow(0x00401011, 0xFFFFFFFE);
  for (const Frame& f : {kLoad13High, load11, kLoad12Low}) {
    host.Send(f);
    EXPECT_EQ(host.Receive(1), std::vector<Frame>{Accepted(f, f.identifier & 0xFFF)});
  }
  host.Send(Commit(kLoadAll));
  EXPECT_EQ(host.Receive(3),
            (std::vector<Frame>{Accepted(Commit(kLoadAll), 0x11), Accepted(Commit(kLoadAll), 0x12),
                                Accepted(Commit(kLoadAll), 0x13)}));
  EXPECT_EQ(sim->RelayVector(kLoad12), 0xFFFFFFFFFFFF7FFFu);
}

TEST(KR60Simulator, FrameBitsCountStuffBits) {
  // The frame, whether its identifier is extended, and its bits counted
  // independently, bit stream built and stuffed bit by bit.
  const std::tuple<Frame, bool, std::uint32_t> cases[] = {
      {kFiuLow, true, 145},     {Accepted(kFiuLow, 3), true, 145},     {{0x00000000, Bytes(8, 0)}, true, 150},
      {{0x123, {}}, false, 48}, {{0x7FF, Bytes(8, 0xFF)}, false, 126},
  };
  for (const auto& [frame, extended, bits] : cases) {
    const CanFrameRecord r = test::DataFrame(frame.identifier, frame.data, extended);
    EXPECT_EQ(KR60Simulator::FrameBits(r), bits) << frame;
    EXPECT_EQ(KR60Simulator::FrameTime(r), std::chrono::microseconds(8 * bits));
  }
}

// ---------------------------------------------------------------------------
// Benches from pin files

test::PinFileText BenchText() {
  test::PinFileText text = test::PinFileText::KR60();
  text.pins = {"P1;Engine;1;1;0_1_2;3", "P2;Engine;2;2;1_2_10;0,6", "P3;Engine;-;0;0_3_3;1"};
  return text;
}

TEST(KR60Simulator, ModulesComeFromThePinFile) {
  test::TempDir dir;
  test::PinFileText text = BenchText();
  text.format[1] = "AdditionalFiles;extra.csv";
  // Wider than the identifier's 11 bits: the host sends the low ones, 0x010.
  text.format[9] = "OffsetLoadAddress;810";
  test::PinFileText extra = test::PinFileText::KR60();
  extra.format = {"BoardType;KR60"};
  extra.pins = {"P9;Brake;1;1;0_4_5;2"};
  dir.Write("extra.csv", extra.Build());
  auto sim = StartOrFail(
      {.pinFile = dir.Write("bench.csv", text.Build()), .target = "virtual:" + UniqueName("kr60-pinfile")});
  ASSERT_NE(sim, nullptr);
  // FIU 0_15_1, RSIM 0_15_2; P3 is not used, so its module 0_3_3 is not there.
  EXPECT_EQ(sim->Modules(),
            (std::vector<KR60ModuleId>{
                {kFIU, 0x0F1}, {kLOAD, 0x012}, {kLOAD, 0x045}, {kLOAD, 0x12A}, {kRSIM, 0x0F2}}));
  Host host(sim->Target());
  Exchange(
      *sim, host, {Reset(kLoadAll)},
      {Accepted(Reset(kLoadAll), 0x012), Accepted(Reset(kLoadAll), 0x045), Accepted(Reset(kLoadAll), 0x12A)});
}

TEST(KR60Simulator, StartRefusesBenchesItCannotServe) {
  test::TempDir dir;
  struct Case {
    const char* name;
    std::string content;  // of the pin file, for the rows named *.csv
    KR60SimulatorOptions options;
    const char* mentions;
  };
  test::PinFileText noOffset = BenchText();
  noOffset.format[9] = "OffsetLoadAddress;none";
  test::PinFileText zeroFiu = BenchText();
  zeroFiu.format[11] = "FIULoadAddress;0_0_0";
  KR60SimulatorOptions absentFault = FourModules("kr60-never-opened");
  absentFault.moduleFaults[{kRSIM, 1}] = {kSilent};
  const Case cases[] = {
      {"kr40.csv", test::PinFileText::KR40().Build(), {}, "kr40.csv"},
      {"nooffset.csv", noOffset.Build(), {}, "OffsetLoadAddress"},
      {"zerofiu.csv", zeroFiu.Build(), {}, "FIULoadAddress"},
      {"explicit address 0", "", {.offset = 0x10, .modules = {{kLOAD, 0}}}, "address 0"},
      {"no offset", "", {.modules = {kFiu}}, "offset"},
      {"offset beyond 11 bits", "", {.offset = 0x800, .modules = {kFiu}}, "11 bits"},
      {"fault for an absent module", "", absentFault, "RSIM"},
      {"unknown driver", "", {.offset = 0x10, .modules = {kFiu}, .target = "nosuchdriver:x"}, "nosuchdriver"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KR60SimulatorOptions options = c.options;
    if (std::string(c.name).ends_with(".csv")) options.pinFile = dir.Write(c.name, c.content);
    std::string error;
    EXPECT_EQ(KR60Simulator::Start(options, &error), nullptr);
    EXPECT_NE(error.find(c.mentions), std::string::npos) << error;
  }
}

// ---------------------------------------------------------------------------
// The driver "sim"

// Frames over its channels reaching the bench are the command line's simulated
// KR60 bench's (HardwareCliTest); that it keeps its relays when the host lets
// go of the bus is KR60InProcess.TheBenchOutlivesTheConnection's.
TEST(KR60SimDriver, BenchesStartWithTheirFirstChannelAndNamesAreChecked) {
  CanAccess::UnregisterDriver("sim");
  ASSERT_TRUE(RegisterKR60SimDriver());
  const std::string name = UniqueName("drv");
  KR60SimulatorOptions options = FourModules("ignored");
  ASSERT_TRUE(DefineKR60SimBench(name, options));
  EXPECT_EQ(FindKR60SimBench(name), nullptr);
  {
    Host host("sim:" + name);
    EXPECT_NE(FindKR60SimBench(name), nullptr);
  }
  RemoveKR60SimBench(name);
  EXPECT_EQ(FindKR60SimBench(name), nullptr);
  // Any other name is a pin file's path (the end-to-end suite's bench): a
  // file that is not there is no channel, and says so.
  CanHandle handle = 0;
  EXPECT_EQ(CanAccess::RegisterInterfaceTarget("sim:/nonexistent/none.csv", &handle), CanResult::kNoChannel);
  EXPECT_NE(CanAccess::LastErrorText().find("none.csv"), std::string::npos);
  EXPECT_FALSE(DefineKR60SimBench("two words", options));
  EXPECT_FALSE(DefineKR60SimBench(std::string(61, 'x'), options));
}

// ---------------------------------------------------------------------------
// The program (on the hub's TCP bus it is the end-to-end suite's bench)

TEST(FaultboxSimProgram, RefusesWhatItCannotStart) {
  test::TempDir dir;
  const std::string kr60 = dir.Write("bench.csv", BenchText().Build());
  const std::string kr40 = dir.Write("kr40.csv", test::PinFileText::KR40().Build());
  // The arguments, the exit code and what the error output mentions.
  const std::tuple<std::vector<std::string>, int, std::string> cases[] = {
      {{"kr60", "--pin-file", dir.File("none.csv"), "--bus", "virtual:x"}, 1, "none.csv"},
      {{"kr60", "--pin-file", kr60, "--bus", "virtual:x", "--fault-module", "dsp:12"}, 1, "dsp:12"},
      {{"kr80", "--pin-file", kr40}, 1, "kr40.csv"},
      {{"kr60"}, 2, ""},
      {{"kr40", "--fault", "sometimes"}, 2, ""},
  };
  for (const auto& [args, exitCode, mentions] : cases) {
    std::vector<std::string> argv = {FAULTBOX_SIM_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    const test::ProcessResult r = test::RunProcess(argv);
    EXPECT_EQ(r.exitCode, exitCode) << args[0];
    EXPECT_EQ(r.out, "") << args[0];
    EXPECT_NE(r.err.find(mentions), std::string::npos) << r.err;
  }
}

}  // namespace
}  // namespace faultbox::sim
