// KR40 and KR80 patterns: the serial bytes of their pins with what the
// transfer needs to know of each and the pins that are left out, and the
// patterns activated and deactivated through the real serial transfer
// interface against the simulated bench on a pseudo-terminal, where the bytes
// the simulator took and its relays show what reached the modules. The reset
// bytes reach the simulated bench when a system connects (SystemConnectionTest).
#include <gtest/gtest.h>

#include <chrono>
#include <ostream>

#include "comm/QFCSerielleTransferInterface.h"
#include "kr40/KR40Simulator.h"
#include "patterns/PatternTestBench.h"
#include "patterns/kr40/QFCSerielleMessageBuilder.h"
#include "platform/ByteTrace.h"
#include "platform/Settings.h"
#include "support/ConfigMessages.h"

namespace faultbox {
namespace {

using namespace std::chrono_literals;
using test::MessageCapture;
using test::PatternBench;
using test::PinLine;

// Real KR40 patterns. Class n switches PinConfig entry n-1, so that entries 0
// to 2 pick classes 1 to 3; class 3 also takes entries 0 and 2 together.
void RealPatterns(PatternBench& bench) {
  bench.patterns().scripted = false;
  bench.AddClass(1, {"10000"});
  bench.AddClass(2, {"01000"});
  bench.AddClass(3, {"00100", "10100"});
}

// ---------------------------------------------------------------------------
// The bytes

// One byte as the builder should make it.
struct Byte {
  std::uint32_t value;
  std::int32_t kind;
  std::uint32_t module;
  bool addressByte = false;
  bool answerExpected = false;
  bool operator==(const Byte&) const = default;
};

void PrintTo(const Byte& b, std::ostream* os) {
  *os << std::hex << "0x" << b.value << std::dec << " kind " << b.kind << " module " << b.module
      << (b.addressByte ? " address" : "") << (b.answerExpected ? " answer" : "");
}

constexpr std::int32_t kSel = QFCSerielleMessage::kKindModuleSelection;
constexpr std::int32_t kState = QFCSerielleMessage::kKindState;
constexpr std::int32_t kRelay = QFCSerielleMessage::kKindRelay;
constexpr std::int32_t kExec = QFCSerielleMessage::kKindExecute;

std::vector<Byte> Bytes(const QFCMessageList& messages) {
  std::vector<Byte> out;
  for (const auto& m : messages) {
    const auto& s = dynamic_cast<const QFCSerielleMessage&>(*m);
    out.push_back({s.GetValue(), s.GetKind(), s.GetModuleAddress(), s.IsAddressByte(), s.IsAnswerExpected()});
  }
  return out;
}

// A pin of the case: the PinConfig entries switched on (which give it its
// failure class through the interlock), and its flags.
struct PinSetup {
  std::vector<int> entriesOn;
  bool selected = true;
  bool activated = false;
};

struct BuildCase {
  const char* name;
  std::vector<PinLine> lines;
  std::vector<PinSetup> pins;  // in line order
  bool activate;
  std::vector<Byte> bytes;
  std::string selected;       // each pin's selection afterwards, '1' or '0'
  std::string reported = {};  // the messages, as test::Said gives them
  std::string board = "KR40";
};

// Module 5, relay 3: the pin file's fiu_module_id and fiu_module_channel.
const PinLine kRelay3{"P1", "Engine", "1,2,3", "5", "3"};
const PinLine kModule0{"P1", "Engine", "1", "0", "1"};

const BuildCase kBuildCases[] = {
    // Both protocols' bytes in both directions, and their order, are
    // KR40EndToEnd.RelaysFollowThePattern's; the byte kinds and answer flags
    // are ModuleDataBytes'.
    {"NothingSelectedNoBytes", {kRelay3}, {{{1}, false}}, true, {}, "0"},
    {"ActivatedPinsNotSentAgain", {kRelay3}, {{{1}, true, true}}, true, {}, "1"},
    // An activated pin goes off selected, so that the deactivation marks it off too.
    {"DeactivatingSendsOnlyActivatedPins",
     {kRelay3, {"P2", "Engine", "1", "6", "1"}},
     {{{1}}, {{0}, false, true}},
     false,
     {{0x06, kSel, 6}, {0x8F, kState, 6}, {0x9F, kExec, 0}},
     "11",
     {},
     "KR80"},
    // Selected but without a failure class: the interlock did not clear it.
    {"NoFailureClassNotSent", {kRelay3}, {{{}}}, true, {}, "1"},
    {"ActivatedWithoutClassReported", {kRelay3}, {{{}, false, true}}, false, {}, "0", "131/2 P1|Engine"},
    // Left out, and so not marked as switched by a successful activation.
    {"ModuleZeroLeftOut", {kModule0}, {{{0}}}, true, {}, "0", "109/2 0x0|P1"},
};

TEST(SerialMessageBuilder, BytesOfTheSelectedPins) {
  for (const BuildCase& c : kBuildCases) {
    SCOPED_TRACE(c.name);
    PatternBench bench(c.lines, c.board);
    RealPatterns(bench);
    std::vector<QFCAbstractPin*> pins;
    for (const auto& line : c.lines) pins.push_back(bench.Pin(line.ecu, line.pin));
    auto* pattern = bench.CreateWith(pins);
    ASSERT_EQ(pattern->GetPinCount(), static_cast<int>(c.pins.size()));
    for (std::size_t i = 0; i < c.pins.size(); ++i) {
      auto* pin = pattern->GetPinAt(static_cast<int>(i));
      for (int entry : c.pins[i].entriesOn) pin->SetPinConfig(entry, 1, false);
      pin->SetSelected(c.pins[i].selected);
      pin->SetActivated(c.pins[i].activated);
    }

    MessageCapture cap;
    QFCMessageList messages;
    messages.push_back(std::make_unique<QFCSerielleMessage>());  // emptied first
    ASSERT_TRUE(pattern->BuildMessages(messages, c.activate));
    EXPECT_EQ(Bytes(messages), c.bytes);
    std::string selected;
    for (std::size_t i = 0; i < c.pins.size(); ++i)
      selected += pattern->GetPinAt(static_cast<int>(i))->IsSelected() ? '1' : '0';
    EXPECT_EQ(selected, c.selected);
    EXPECT_EQ(test::Said(cap), c.reported);
  }
}

// Module addresses above 127 and relays outside 1 to 10 do not come from a
// checked pin file; the byte rules still hold for them. The relays of a module
// go newest first, and a relay stored again keeps its place.
TEST(SerialMessageBuilder, ModuleDataBytes) {
  using Protocol = QFCSerielleMessageBuilder::Protocol;
  const auto bytes = [](const std::vector<std::unique_ptr<QFCSerielleMessageData>>& modules, Protocol p) {
    QFCMessageList messages;
    QFCSerielleMessageBuilder::AppendModuleBytes(modules, p, true, messages);
    return Bytes(messages);
  };
  std::vector<std::unique_ptr<QFCSerielleMessageData>> modules;
  modules.push_back(std::make_unique<QFCSerielleMessageData>(200));
  for (auto [relay, state] : {std::pair{3, 1}, {5, 1}, {3, 2}, {10, 3}})
    EXPECT_TRUE(modules[0]->SetRelayState(relay, state));
  // Selection, address (answered), then state and relay (answered) per relay.
  const std::vector<Byte> expected = {{0x40, kSel, 200},   {0xC8, kSel, 200, true, true},
                                      {0x63, kState, 200}, {0x8A, kRelay, 200, false, true},
                                      {0x61, kState, 200}, {0x85, kRelay, 200, false, true},
                                      {0x62, kState, 200}, {0x83, kRelay, 200, false, true},
                                      {0x51, kExec, 0}};
  EXPECT_EQ(bytes(modules, Protocol::kA), expected);

  // Relays 0 and 11 are not stored: a module without relays sends nothing,
  // and without any module there is no execute byte either.
  modules[0] = std::make_unique<QFCSerielleMessageData>(5);
  EXPECT_FALSE(modules[0]->SetRelayState(0, 1));
  EXPECT_FALSE(modules[0]->SetRelayState(11, 1));
  for (auto protocol : {Protocol::kA, Protocol::kB}) EXPECT_EQ(bytes(modules, protocol), std::vector<Byte>{});

  // Protocol B states other than 1 to 3 carry no state bits.
  modules[0]->SetRelayState(1, 7);
  EXPECT_EQ(bytes(modules, Protocol::kB),
            (std::vector<Byte>{{0x05, kSel, 5}, {0x0F, kState, 5}, {0x9F, kExec, 0}}));
}

TEST(SerialMessageBuilder, OnlyForTheKR40Family) {
  test::Bench files;
  QFCSystem kr60("KR60", files.Write("kr60.csv", test::PinFile::KR60()), 1, "", "");
  ASSERT_EQ(kr60.OpenFromPinFile(), FAULTBOX_OK);
  QFCSerielleMessageBuilder resets(nullptr, &kr60);
  QFCMessageList messages;
  EXPECT_TRUE(resets.BuildResetMessages(QFCSerielleMessageBuilder::kResetSelector, messages));
  EXPECT_TRUE(messages.empty());

  PatternBench bench({kRelay3});
  RealPatterns(bench);
  auto* pattern = bench.CreateWith({bench.Pin("Engine", "P1")});
  pattern->GetPinAt(0)->SetPinConfig(1, 1, false);
  pattern->GetPinAt(0)->SetSelected(true);
  QFCSerielleMessageBuilder builder(static_cast<QFCKR40FailurePattern*>(pattern), &kr60);
  messages.push_back(std::make_unique<QFCSerielleMessage>());
  EXPECT_FALSE(builder.BuildMessages(messages, true));
  EXPECT_TRUE(messages.empty());
  EXPECT_TRUE(builder.GetModuleData().empty());
}

// ---------------------------------------------------------------------------
// On the simulated bench

constexpr auto kLimit = 10s;

// Three pins on two modules: module 0x10 relays 1 and 4, module 0x21 relay 10.
const std::vector<PinLine> kPins = {
    {"P1", "Engine", "1", "10", "1"}, {"P2", "Engine", "3", "10", "4"}, {"P3", "Brake", "2", "21", "10"}};

// A bench with the real KR40 pattern and a simulator for its board, the
// system's port (COM1) leading to the simulator.
class SimBench {
 public:
  SimBench(const std::string& board, const char* timeout, const std::string& trace = "")
      : bench_(kPins, board) {
    RealPatterns(bench_);
    sim::KR40SimulatorOptions options;
    options.protocol = sim::ProtocolForBoardType(board);
    options.pinFile = bench_.pinFilePath();
    std::string error;
    sim_ = sim::KR40Simulator::Start(options, &error);
    EXPECT_NE(sim_, nullptr) << error;
    bench_.files().SetSetting("Timeout", timeout);
    EXPECT_TRUE(Settings::SetString(SerialPort::kPortSection, "COM1", sim_ ? sim_->PortPath() : ""));
    if (!trace.empty()) {
      EXPECT_TRUE(Settings::SetString(SerialPort::kPortSection, ByteTrace::kSettingKey, trace));
    }
    bench_.Connect(false);

    pattern_ = bench_.CreateWith(
        {bench_.Pin("Engine", "P1"), bench_.Pin("Engine", "P2"), bench_.Pin("Brake", "P3")});
    const std::pair<std::int32_t, std::int32_t> choices[] = {{1, 0}, {3, 1}, {2, 0}};
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(pattern_->SetFailureClass(pattern_->GetPinAt(i), choices[i].first, choices[i].second),
                FAULTBOX_OK);
    pattern_->SelectAllPins(true);
  }
  ~SimBench() {
    static_cast<void>(system()->GetTransferInterface()->Connect(false, 0, 0));
    if (sim_) sim_->Stop();
  }

  QFCSystem* system() const { return bench_.system(); }
  QFCAbstractFailurePattern& pattern() { return *pattern_; }
  sim::KR40Simulator& sim() { return *sim_; }
  bool Ready() const { return sim_ != nullptr; }

 private:
  PatternBench bench_;
  std::unique_ptr<sim::KR40Simulator> sim_;
  QFCAbstractFailurePattern* pattern_ = nullptr;
};

struct RoundTripCase {
  const char* name;
  std::string board;
  sim::KR40RelayStates activated;
  std::vector<std::uint8_t> on;   // the bytes of the activation
  std::vector<std::uint8_t> off;  // and of the deactivation
};

// Modules in the order the pins first name them, the relays of a module
// newest first, one execute at the end.
const RoundTripCase kRoundTrips[] = {
    // Protocol A: the states are the pins' PinConfig bits (entries 0; 0 and 2;
    // 1); each selection and relay byte is answered with a sum.
    {"KR40",
     "KR40",
     {{0x10, {{1, 1}, {4, 5}}}, {0x21, {{10, 2}}}},
     {0x40, 0x90, 0x65, 0x84, 0x61, 0x81, 0x40, 0xA1, 0x62, 0x8A, 0x51},
     {0x40, 0x90, 0x60, 0x84, 0x60, 0x81, 0x40, 0xA1, 0x60, 0x8A, 0x51}},
    // Protocol B: the states are the failure classes, beside relay + 14.
    {"KR80",
     "KR080",
     {{0x10, {{1, 1}, {4, 3}}}, {0x21, {{10, 2}}}},
     {0x10, 0xF2, 0xAF, 0x21, 0xD8, 0x9F},
     {0x10, 0x92, 0x8F, 0x21, 0x98, 0x9F}},
};

TEST(KR40EndToEnd, RelaysFollowThePattern) {
  for (const RoundTripCase& c : kRoundTrips) {
    SCOPED_TRACE(c.name);
    SimBench bench(c.board, test::kPatientTimeout);
    ASSERT_TRUE(bench.Ready());
    MessageCapture cap;
    ASSERT_EQ(bench.pattern().ActivatePattern(true), FAULTBOX_OK);
    ASSERT_TRUE(bench.sim().WaitForExecutes(1, kLimit));
    EXPECT_EQ(bench.sim().RelayStates(), c.activated);
    EXPECT_EQ(bench.sim().ReceivedBytes(), c.on);

    // An activated pin goes off with the others even when it is not selected.
    bench.pattern().GetPinAt(0)->SetSelected(false);
    ASSERT_EQ(bench.pattern().ActivatePattern(false), FAULTBOX_OK);
    ASSERT_TRUE(bench.sim().WaitForExecutes(2, kLimit));
    EXPECT_TRUE(bench.sim().RelayStates().empty());
    std::vector<std::uint8_t> both = c.on;
    both.insert(both.end(), c.off.begin(), c.off.end());
    EXPECT_EQ(bench.sim().ReceivedBytes(), both);
    EXPECT_FALSE(bench.pattern().IsAnyPinActivated());
    EXPECT_EQ(cap.Count(174), 0);
    EXPECT_EQ(cap.Count(35), 0);
  }
}

struct FailureCase {
  const char* name;
  sim::KR40FaultMode fault;
  const char* timeout;
  HRESULT result;
  std::vector<int> messages;  // 69 and 174, in order
};

using Mode = sim::KR40FaultMode;
const FailureCase kFailures[] = {
    {"WrongChecksum", Mode::kWrongChecksum, "50000", E_FAULTBOX_TRANSMITED_MSG_WAS_NOT_RESPONDING, {174}},
    {"Silent", Mode::kSilent, "25000", E_FAULTBOX_TIME_OUT, {69, 174}},
};

// Module 0x10 answers its selection and then fails the answer to its first
// relay byte: the transfer ends there, the relays stay off.
TEST(KR40EndToEnd, TransferStopsAtTheFailedAnswer) {
  for (const FailureCase& c : kFailures) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const std::string trace = dir.File("serial.trace");
    SimBench bench("KR40", c.timeout, trace);
    ASSERT_TRUE(bench.Ready());
    bench.sim().SetFaultMode({.mode = c.fault, .afterAnswers = 1});

    MessageCapture cap;
    EXPECT_EQ(bench.pattern().ActivatePattern(true), c.result);
    std::vector<int> reported;
    for (int number : cap.Numbers())
      if (number == 69 || number == 174) reported.push_back(number);
    ASSERT_EQ(reported, c.messages);
    EXPECT_EQ(cap.Find(174)->errorClass, 2);
    EXPECT_EQ(cap.Find(174)->first, "0x10");
    EXPECT_FALSE(bench.pattern().IsAnyPinActivated());

    // Select, address, and the first relay's state and relay bytes; nothing
    // after, no execute that would switch the relays.
    std::string traced;
    const std::string text = test::ReadText(trace);
    for (std::size_t at = 0; (at = text.find("COM1 tx ", at)) != std::string::npos; at += 8)
      traced += text.substr(at + 8, 2) + " ";
    EXPECT_EQ(traced, "40 90 65 84 ");
  }
}

}  // namespace
}  // namespace faultbox
