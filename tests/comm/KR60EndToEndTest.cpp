// KR60 patterns activated and deactivated through the real CAN transfer
// interface against the simulated bench, reached two ways: in process as the
// CAN access driver "sim" on the pin file of the system (the simulator's
// relays and frames show what reached the modules), and over the hub's TCP
// bus with the bench in a faultbox-sim process (its printed commits show it).
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "TestPaths.h"
#include "comm/QFCCANTransferInterface.h"
#include "config/QFCAbstractFailureClasses.h"
#include "config/QFCECU.h"
#include "kr60/KR60Simulator.h"
#include "patterns/QFCAbstractFailurePatternPin.h"
#include "patterns/QFCFailurePatterns.h"
#include "patterns/kr60/QFCKR60FailurePattern.h"
#include "platform/Settings.h"
#include "support/BackgroundProcess.h"
#include "support/CanPeer.h"
#include "support/MessageCapture.h"
#include "systems/QFCSystem.h"
#include "systems/SystemTestBench.h"

namespace faultbox {
namespace {

using namespace std::chrono_literals;
using sim::KR60ModuleId;
using sim::KR60ModuleType;
using sim::KR60Simulator;
using test::MessageCapture;

constexpr auto kLimit = 10s;

// Offset 0x10; FIU 0_0_3, RSIM 0_0_4; P1 and P2 on LOAD module 0_1_2
// (channels 3 and 4), P3 on 0_1_3 (channels 0 and 7).
constexpr KR60ModuleId kFiu{KR60ModuleType::kFIU, 0x003};
constexpr KR60ModuleId kRsim{KR60ModuleType::kRSIM, 0x004};
constexpr KR60ModuleId kLoad12{KR60ModuleType::kLOAD, 0x012};
constexpr KR60ModuleId kLoad13{KR60ModuleType::kLOAD, 0x013};
constexpr std::uint64_t kOff = KR60Simulator::kAllOff;

std::uint64_t On(std::initializer_list<int> bits) {
  std::uint64_t vector = kOff;
  for (int bit : bits) vector &= ~(std::uint64_t{1} << bit);
  return vector;
}
constexpr auto Load = KR60Simulator::LoadRelayBit;
constexpr auto Fiu = KR60Simulator::FiuRelayBit;

// What the frames say in short: "L12" a relay frame to LOAD module 0x12
// ("F" FIU, "R" RSIM), "cL" a LOAD commit ("cF", "cR"), "rL" a reset.
std::vector<std::string> Script(const std::vector<CanFrameRecord>& frames) {
  std::vector<std::string> out;
  for (const CanFrameRecord& f : frames) {
    const std::uint32_t code = (f.identifier >> 12) & 0xF;
    const std::string type(1, code >= 1 && code <= 3 ? "LFR"[code - 1] : '?');
    const std::string half = f.data[2] == 0xFD ? "h" : "";
    char address[8];
    std::snprintf(address, sizeof address, "%X", f.identifier & 0xFFF);
    const bool reset = f.data[0] == 0x81, commit = f.data[1] == 0x05;
    out.push_back(reset ? "r" + type : commit ? "c" + type : type + (type == "L" ? address : "") + half);
  }
  return out;
}

std::uint32_t LowHalfSent(const CanFrameRecord& f) {
  return (std::uint32_t{f.data[3]} << 24) | (std::uint32_t{f.data[4]} << 16) |
         (std::uint32_t{f.data[5]} << 8) | f.data[6];
}

class KR60Bench : public ::testing::Test {
 protected:
  explicit KR60Bench(bool overTheHub = false) : overTheHub_(overTheHub) {}

  void SetUp() override {
    test::PinFile file = test::PinFile::KR60();
    file.Set("OffsetLoadAddress", "10").Set("FIULoadAddress", "0_0_3").Set("RSIMLoadAddress", "0_0_4");
    file.pins = {"P1;Engine;1;1;0_1_2;3", "P2;Engine;2;1;0_1_2;4", "P3;Gearbox;3;2;0_1_3;0,7"};
    path_ = bench_.Write("kr60.csv", file);
    bench_.SetSetting("Timeout", test::kPatientTimeout);
    ASSERT_NO_FATAL_FAILURE(bench_.Route(StartBench()));

    // The reset of connecting ends once every module of the system answered,
    // however long a busy machine takes to pass the answers on.
    bench_.SetResetCollectionWait("60000");
    system_ = std::make_unique<QFCSystem>("E2E", path_, 1, "Tester", "Rig");
    ASSERT_EQ(system_->OpenFromPinFile(), FAULTBOX_OK);
    ASSERT_EQ(system_->SetConnection(true, false), FAULTBOX_OK);
    sim_ = sim::FindKR60SimBench(path_);
    // The later resets follow failures, some with a module that never answers.
    bench_.SetResetCollectionWait("300");
    MakePattern();
  }
  void TearDown() override {
    if (system_) static_cast<void>(can()->Connect(false, 0, 0));
    sim::RemoveKR60SimBench(path_);
    if (bench_process_) {
      EXPECT_EQ(bench_process_->Stop(SIGTERM), 0);
    }
  }

  // The channel of the bench: in process the driver "sim" on the system's pin
  // file, else the hub's bus that the bench process joined.
  std::string StartBench() {
    if (!overTheHub_) {
      EXPECT_TRUE(sim::RegisterKR60SimDriver());
      return "sim:" + path_;
    }
    hub_ = std::make_unique<test::BackgroundProcess>(
        std::vector<std::string>{FAULTBOX_CANHUB_PATH, "--port", "0"});
    const std::string port = hub_->ReadLine();
    EXPECT_FALSE(port.empty()) << "the hub did not start";
    const std::string bus = "127.0.0.1:" + port + "/e2e";
    std::vector<std::string> argv{FAULTBOX_SIM_PATH, "kr60", "--pin-file", path_, "--hub", bus};
    bench_process_ = std::make_unique<test::BackgroundProcess>(std::move(argv));
    const std::string target = bench_process_->ReadLine();
    EXPECT_EQ(target, "tcp:" + bus);
    return target;
  }
  // In process: the relays once the bench took the reset after a failure,
  // the second one of the test; its three frames reach every module.
  std::map<KR60ModuleId, std::uint64_t> RelaysAfterTheReset() const {
    EXPECT_TRUE(sim_->WaitForResets(6, kLimit));
    return sim_->RelayVectors();
  }

  // Reads what the bench process prints until it printed each of `lines`;
  // answers those it did not print.
  std::set<std::string> NotPrinted(std::set<std::string> lines) {
    for (std::string line; !lines.empty() && !(line = bench_process_->ReadLine(kLimit)).empty();)
      lines.erase(line);
    return lines;
  }

  QFCCANTransferInterface* can() {
    return dynamic_cast<QFCCANTransferInterface*>(system_->GetTransferInterface());
  }

  // P1: load relay 0 in every step, resistor endpoint A on 2 from step 1
  // to step 2 and endpoint B on 3 from step 2 to step 1; P2: load relay 2
  // from step 2, its last step 0 meaning every step; P3: load relay 4 of
  // both its channels. The resistor is 32 ohm.
  void MakePattern() {
    QFCAbstractFailureClasses* classes = system_->GetFailureClasses();
    classes->RemoveAll();
    test::AddClass(*classes, 1, {test::Relays({{0}, {10, 1, 2}, {22, 2, 1}})});
    test::AddClass(*classes, 2, {test::Relays({{2, 2, 0}})});
    test::AddClass(*classes, 3, {test::Relays({{4}})});
    QFCAbstractFailurePattern* created = nullptr;
    ASSERT_EQ(system_->GetFailurePatterns()->CreatePattern(created, "E2E"), FAULTBOX_OK);
    pattern_ = dynamic_cast<QFCKR60FailurePattern*>(created);
    ASSERT_NE(pattern_, nullptr);
    std::vector<QFCAbstractPin*> pins;
    for (QFCECU* ecu : system_->GetECUs())
      for (int i = 0; i < ecu->GetPinCount(); ++i) pins.push_back(ecu->GetPin(i));
    ASSERT_TRUE(pattern_->AddPins(pins));
    // P1 last: choosing a class resets the external hardware, which only P1's needs.
    for (int i : {2, 1, 0})
      ASSERT_EQ(pattern_->SetFailureClass(pattern_->GetPinAt(i), i + 1, 0), FAULTBOX_OK) << "P" << i + 1;
    ASSERT_EQ(pattern_->SetResistorValue(32), FAULTBOX_OK);
    pattern_->SelectAllPins(true);
  }

  // What the pattern's failure classes say once it is activated.
  std::map<KR60ModuleId, std::uint64_t> Activated() const {
    return {{kFiu, On({Fiu(10), Fiu(22)})},
            {kRsim, 0xFFFFFFFF'FFFC0020},
            {kLoad12, On({Load(3, 0), Load(4, 2)})},
            {kLoad13, On({Load(0, 4), Load(7, 4)})}};
  }
  static std::map<KR60ModuleId, std::uint64_t> AllOff() {
    return {{kFiu, kOff}, {kRsim, kOff}, {kLoad12, kOff}, {kLoad13, kOff}};
  }
  // The frames the bench took since `from`.
  std::vector<CanFrameRecord> FramesSince(std::size_t from) const {
    std::vector<CanFrameRecord> all = sim_->ReceivedFrames();
    return {all.begin() + static_cast<std::ptrdiff_t>(std::min(from, all.size())), all.end()};
  }

  const bool overTheHub_;
  test::Bench bench_;
  std::string path_;
  std::unique_ptr<test::BackgroundProcess> hub_;
  std::unique_ptr<test::BackgroundProcess> bench_process_;
  std::unique_ptr<QFCSystem> system_;
  std::shared_ptr<KR60Simulator> sim_;
  QFCKR60FailurePattern* pattern_ = nullptr;
};

class KR60InProcess : public KR60Bench {};

class KR60OverTheHub : public KR60Bench {
 protected:
  KR60OverTheHub() : KR60Bench(true) {}
};

// In process, the relays and frames are KR60InProcess's.
TEST_F(KR60OverTheHub, ActivationAndDeactivationSwitchTheRelays) {
  ASSERT_EQ(pattern_->ActivatePattern(true), FAULTBOX_OK);
  // Activated() as the bench process tells it.
  EXPECT_EQ(NotPrinted({"commit FIU 0x003: relays 0xFFFFFFFFFFFDFFDF, on: 5 17",
                        "commit LOAD 0x012: relays 0xFFFFFFFFFFBF7FFF, on: 3.0 4.2",
                        "commit LOAD 0x013: relays 0xFFFFFDFFFFFFFFEF, on: 0.4 7.4",
                        "commit RSIM 0x004: state 0xFFFC0020"}),
            std::set<std::string>{});
  ASSERT_EQ(pattern_->ActivatePattern(false), FAULTBOX_OK);
  EXPECT_EQ(NotPrinted({"commit FIU 0x003: all relays off", "commit LOAD 0x012: all relays off",
                        "commit LOAD 0x013: all relays off", "commit RSIM 0x004: all relays off"}),
            std::set<std::string>{});
}

// What went on the bus, frame by frame: the transport only carries it.
TEST_F(KR60InProcess, FramesGoStepByStepWithTheCommitsInTypeOrder) {
  std::size_t before = sim_->ReceivedFrames().size();
  const std::uint64_t answers = sim_->Counters().answers;
  ASSERT_EQ(pattern_->ActivatePattern(true), FAULTBOX_OK);
  // All of step 1, its commits in the order RSIM, LOAD, FIU, before step 2,
  // which only LOAD module 0x12 and the FIU have: its LOAD commit is awaited
  // from 0x12 alone, as 0x13, not loaded since, does not answer it.
  const std::vector<CanFrameRecord> activation = FramesSince(before);
  ASSERT_EQ(Script(activation), (std::vector<std::string>{"L12", "L12h", "L13", "L13h", "R", "F", "Fh", "cR",
                                                          "cL", "cF", "L12", "L12h", "F", "Fh", "cL", "cF"}));
  // Step 2 starts from step 1: P1's load relay and endpoint A stay on beside
  // P2's relay and endpoint B.
  EXPECT_EQ(LowHalfSent(activation[0]), static_cast<std::uint32_t>(On({Load(3, 0)})));
  EXPECT_EQ(LowHalfSent(activation[10]), static_cast<std::uint32_t>(On({Load(3, 0), Load(4, 2)})));
  EXPECT_EQ(LowHalfSent(activation[5]), static_cast<std::uint32_t>(On({Fiu(10)})));
  EXPECT_EQ(LowHalfSent(activation[12]), static_cast<std::uint32_t>(On({Fiu(10), Fiu(22)})));
  // Each relay frame answered by its module, step 1's LOAD commit by both.
  EXPECT_TRUE(sim_->WaitForAnswers(answers + 11 + 1 + 2 + 1 + 1 + 1, kLimit));

  before = sim_->ReceivedFrames().size();
  ASSERT_EQ(pattern_->ActivatePattern(false), FAULTBOX_OK);
  // The same steps in the same order; the commits reversed.
  const std::vector<CanFrameRecord> deactivation = FramesSince(before);
  ASSERT_EQ(Script(deactivation), (std::vector<std::string>{"L12", "L12h", "L13", "L13h", "R", "F", "Fh",
                                                            "cF", "cL", "cR", "F", "Fh", "cF"}));
  // P2, whose last step 0 means every step, leaves in step 1 with P1;
  // endpoint B leaves in step 1, endpoint A in step 2.
  EXPECT_EQ(LowHalfSent(deactivation[0]), static_cast<std::uint32_t>(kOff));
  EXPECT_EQ(LowHalfSent(deactivation[5]), static_cast<std::uint32_t>(On({Fiu(10)})));
  EXPECT_EQ(LowHalfSent(deactivation[10]), static_cast<std::uint32_t>(kOff));
}

struct FailureCase {
  const char* name;
  KR60ModuleId module;
  sim::KR60Fault fault;  // set once the reset of connecting was answered
  HRESULT result;
  int message;
  std::size_t sent;  // frames on the bus before the reset: the one that failed was the last
  const char* told;  // the message's two texts, "first|second"
};

class KR60Failure : public KR60InProcess, public ::testing::WithParamInterface<FailureCase> {};

// Every failure ends the activation with its result, and the pattern then
// resets the hardware: whatever step 1 switched is off again. The hub only
// carries the answers: over it a refusal and a silence are the command
// line's (HardwareCliTest).
TEST_P(KR60Failure, EndsTheActivationAndResetsTheHardware) {
  const FailureCase& c = GetParam();
  // Read at the first wait for answers; a silent module costs 100 passes of
  // 30 ms, which the answering modules never need, even on a busy machine.
  bench_.SetSetting("Timeout", "100");
  ASSERT_TRUE(sim_->SetFaultMode(c.module, c.fault));

  const std::size_t before = sim_->ReceivedFrames().size();
  MessageCapture cap;
  EXPECT_EQ(pattern_->ActivatePattern(true), c.result);
  ASSERT_EQ(cap.Count(c.message), 1) << testing::PrintToString(cap.Numbers());
  EXPECT_EQ(cap.Find(c.message)->first + "|" + cap.Find(c.message)->second, c.told);
  EXPECT_FALSE(pattern_->GetPinAt(0)->IsActivated());
  EXPECT_EQ(RelaysAfterTheReset(), AllOff());
  const std::vector<std::string> script = Script(FramesSince(before));
  EXPECT_EQ(std::find(script.begin(), script.end(), "rL") - script.begin(),
            static_cast<std::ptrdiff_t>(c.sent))
      << testing::PrintToString(script);
}

using Mode = sim::KR60FaultMode;
constexpr HRESULT kUnreadable = E_FAULTBOX_RECEIVE_MESSAGE;
const FailureCase kFailureCases[] = {
    // The FIU answers step 1 (two relay frames and the commit), then falls silent.
    {"SilentModuleInStepTwo", kFiu, {Mode::kSilent, 0ms, 3}, E_FAULTBOX_TIME_OUT, 69, 13, "|"},
    {"RefusingModule", kRsim, {Mode::kRefuse}, E_FAIL, 107, 5, "0x4|0x4000140000000000"},
    {"WrongAnswerContent", kLoad13, {Mode::kWrongContent}, kUnreadable, 101, 3, "0x13|0x8000010000000000"},
    {"AnswerUnderAWrongIdentifier", kLoad12, {Mode::kWrongIdentifier}, E_FAULTBOX_TIME_OUT, 69, 1, "|"},
};

INSTANTIATE_TEST_SUITE_P(Faults, KR60Failure, ::testing::ValuesIn(kFailureCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A module that never answers while the bus stays busy is named (message
// 108): only a wait that heard nothing at all is a time-out.
TEST_F(KR60InProcess, AModuleSilentOnABusyBusIsNamed) {
  // The passes end at every frame of the busy bus: enough of them for 0x12's
  // answer on a busy machine.
  bench_.SetSetting("Timeout", "1000");
  // LOAD 0x13 takes its two relay frames and stays silent at the commit,
  // which 0x12 answers.
  ASSERT_TRUE(sim_->SetFaultMode(kLoad13, {sim::KR60FaultMode::kSilent, 0ms, 2}));
  // Another bench's traffic on the same bus (offset 0x20), never for this one.
  test::CanPeer chatter("sim:" + path_);
  chatter.Chatter({test::DataFrame(0x00802345, std::vector<std::uint8_t>(8, 0))});

  MessageCapture cap;
  EXPECT_EQ(pattern_->ActivatePattern(true), E_FAULTBOX_TRANSMITED_MSG_WAS_NOT_RESPONDING);
  chatter.Quiet();
  ASSERT_EQ(cap.Count(108), 1) << testing::PrintToString(cap.Numbers());
  EXPECT_EQ(cap.Find(108)->first, "13");
  EXPECT_EQ(RelaysAfterTheReset(), AllOff());
}

// The bench keeps its relays across a disconnect, as a real one does, and a
// pattern sends nothing while disconnected. Which receive event each
// interface gets is CANTransferTest's.
TEST_F(KR60InProcess, TheBenchOutlivesTheConnection) {
  ASSERT_EQ(pattern_->ActivatePattern(true), FAULTBOX_OK);
  ASSERT_EQ(can()->Connect(false, 0, 0), FAULTBOX_OK);
  EXPECT_EQ(sim_->RelayVectors(), Activated());
  {
    MessageCapture cap;
    QFCMessageList none;
    EXPECT_EQ(pattern_->TransferMessages(none, false), E_FAULTBOX_NOT_CONNECTED_TO_HARDWARE);
    EXPECT_EQ(cap.Numbers(), std::vector<int>{120});
  }
  ASSERT_EQ(can()->Connect(true, 0, 0), FAULTBOX_OK);
  ASSERT_EQ(pattern_->ActivatePattern(false), FAULTBOX_OK);
  EXPECT_EQ(sim_->RelayVectors(), AllOff());
}

}  // namespace
}  // namespace faultbox
