// The KR60 message builder: which pins take part, the relay state records per
// module and step, and the frames built from them, byte for byte, over a
// KR60 system opened from a pin file with offset 0x10, FIU module 3 and RSIM
// module 4.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "comm/KR60Frames.h"
#include "comm/QFCCANMessage.h"
#include "config/QFCAbstractFailureClasses.h"
#include "patterns/PatternTestBench.h"
#include "patterns/QFCAbstractFailurePatternPin.h"
#include "patterns/QFCFailurePatternPins.h"
#include "patterns/kr60/QFCCANMessageBuilder.h"
#include "patterns/kr60/QFCKR60FailurePattern.h"
#include "support/ConfigMessages.h"
#include "systems/QFCSystem.h"

namespace faultbox::test {
namespace {

// A frame as built, with the step it belongs to and its kind.
struct Built {
  Frame frame;
  std::int32_t step = 1;
  std::uint32_t kind = 0;
  bool operator==(const Built&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Built& b) {
  return out << b.frame << " step " << b.step << " kind " << b.kind;
}

std::vector<Built> Frames(const QFCMessageList& list) {
  std::vector<Built> out;
  for (const auto& m : list) {
    const auto& can = dynamic_cast<const QFCCANMessage&>(*m);
    const auto bytes = can.GetDataBytes();
    out.push_back(
        {{can.GetIdentifier(), Bytes(bytes.begin(), bytes.end())}, can.GetStep(), can.GetMessageKind()});
  }
  return out;
}

// The two relay frames of a module and step, and the commit of a module type.
Built Low(std::uint32_t id, std::uint64_t vector, std::int32_t step = 1) {
  return {RelayLow(id, static_cast<std::uint32_t>(vector)), step};
}
Built High(std::uint32_t id, std::uint64_t vector, std::int32_t step = 1) {
  return {RelayHigh(id, static_cast<std::uint32_t>(vector >> 32)), step};
}
Built CommitOf(std::uint32_t id, std::int32_t step = 1) {
  return {Commit(id), step, 3};
}

constexpr std::uint32_t kLoad12 = 0x00401012;  // LOAD module 0_1_2 (pins P1, P2)
constexpr std::uint32_t kLoad13 = 0x00401013;  // LOAD module 0_1_3 (pin P3)
constexpr std::uint32_t kLoadCommit = 0x00401000;
constexpr std::uint32_t kFiu = 0x00402003;
constexpr std::uint32_t kFiuCommit = 0x00402000;
constexpr std::uint64_t kOff = ~std::uint64_t{0};

// LOAD module 0_1_2 loaded with `vector` and the LOAD commit.
std::vector<Built> Load12(std::uint64_t vector, std::int32_t step = 1) {
  return {Low(kLoad12, vector, step), High(kLoad12, vector, step), CommitOf(kLoadCommit, step)};
}

// LOAD relay r of channel c is bit 5c + r up to channel 5 (channel 7 reaches
// the bench in the end-to-end suite); a relay switched on is a bit cleared.
constexpr std::uint64_t kCh3Relay0 = std::uint64_t{1} << 15;
constexpr std::uint64_t kCh3Relay1 = std::uint64_t{1} << 16;
constexpr std::uint64_t kCh4Relay0 = std::uint64_t{1} << 20;

// The system and its pattern: P1 and P2 on LOAD module 0_1_2 (channels 3
// and 4), P3 on module 0_1_3 (channels 0 and 7). Every module answered the
// reset unless a test says otherwise.
class CANBuilderTest : public ::testing::Test {
 protected:
  void Open(const char* rsim = "0_0_4", const char* fiu = "0_0_3", const char* offset = "10") {
    builder_.reset();
    bench_.reset();
    bench_ = std::make_unique<KR60Bench>(
        std::vector<KR60PinLine>{{"P1", "Engine", "1", "0_1_2", "3"},
                                 {"P2", "Engine", "1", "0_1_2", "4"},
                                 {"P3", "Gearbox", "1", "0_1_3", "0,7"}},
        std::vector<std::pair<std::string, std::string>>{
            {"OffsetLoadAddress", offset}, {"FIULoadAddress", fiu}, {"RSIMLoadAddress", rsim}});
    system_ = bench_->system();
    system_->GetRespondingModules() = {0x012, 0x013, 0x003, 0x004};
    pattern_ = bench_->CreateWith(bench_->AllPins(), "Pattern");
    ASSERT_NE(pattern_, nullptr);
    messages_.Clear();
  }
  void SetUp() override { Open(); }

  QFCAbstractFailurePatternPin* Pin(const std::string& name) {
    const std::string ecu = name == "P3" ? "Gearbox" : "Engine";
    return pattern_->GetPins()->FindPin(name, ecu);
  }
  // Gives the pin the relay vector as its failure class and selects it, as
  // the interlock would have when the pattern's settings fit it.
  void Give(const std::string& name, QFTPossibility vector, bool activated = false) {
    const std::int32_t id = ++lastId_;
    bench_->AddClass(id, {std::move(vector)});
    QFCAbstractFailurePatternPin* pin = Pin(name);
    ASSERT_TRUE(pin->SetFailureClass({{id, 0}}));
    pin->SetCanBeActivated(true);
    pin->SetSelected(true);
    pin->SetActivated(activated);
  }
  std::vector<Built> Build(bool activate, bool expectResult = true) {
    QFCMessageList list;
    EXPECT_EQ(builder().BuildMessages(list, activate), expectResult);
    return Frames(list);
  }
  QFCCANMessageBuilder& builder() {
    if (!builder_) builder_ = std::make_unique<QFCCANMessageBuilder>(pattern_);
    return *builder_;
  }

  MessageCapture messages_;
  std::unique_ptr<KR60Bench> bench_;
  QFCSystem* system_ = nullptr;
  QFCKR60FailurePattern* pattern_ = nullptr;
  std::unique_ptr<QFCCANMessageBuilder> builder_;
  std::int32_t lastId_ = 0;
};

TEST_F(CANBuilderTest, FiuRelaysFiveSixAndFortyTwo) {
  Give("P1", Relays({{5}, {6}, {42}}));
  const std::uint64_t fiu = 0xFFFFFFDF'FFFFFFFC;
  std::vector<Built> expected = Load12(kOff);
  expected.insert(expected.end(), {Low(kFiu, fiu), High(kFiu, fiu), CommitOf(kFiuCommit)});
  EXPECT_EQ(Build(true), expected);
}

// The shapes of real patterns (halves, steps, commits shared by modules, the
// RSIM) are the end-to-end suite's, on the simulated bench.
TEST_F(CANBuilderTest, StepsNeedNotStartAtOne) {
  Give("P1", Relays({{1, 3, 4}}));
  EXPECT_EQ(Build(true), Load12(~kCh3Relay1, 3));
  Pin("P1")->SetActivated(true);
  EXPECT_EQ(Build(false), Load12(kOff, 4));
}

TEST_F(CANBuilderTest, PinsAlreadyActivatedStayOnWhenMoreAreAdded) {
  Give("P1", Relays({{0}}), /*activated=*/true);
  Give("P2", Relays({{0}}));
  EXPECT_EQ(Build(true), Load12(~(kCh3Relay0 | kCh4Relay0)));
  // P1 takes no part and is no longer selected, so its flag stays as it is.
  EXPECT_FALSE(Pin("P1")->IsSelected());
  EXPECT_TRUE(Pin("P2")->IsSelected());
}

TEST_F(CANBuilderTest, WhichPinsTakePart) {
  Give("P1", Relays({{0}}));
  Give("P2", Relays({{0}}));
  Give("P3", Relays({{0}}));
  Pin("P2")->SetSelected(false);
  system_->GetRespondingModules().erase(0x013);
  EXPECT_EQ(Build(true), Load12(~kCh3Relay0));
  EXPECT_EQ(Said(messages_), "109/2 0x13|P3");
  EXPECT_FALSE(Pin("P3")->IsSelected());

  // A disabled ECU leaves its pins out with message 131.
  system_->GetRespondingModules().insert(0x013);
  Pin("P3")->SetSelected(true);
  Pin("P3")->GetPin()->GetEcu()->SetEnabled(false, true);
  messages_.Clear();
  EXPECT_EQ(Build(true), Load12(~kCh3Relay0));
  EXPECT_EQ(Said(messages_), "131/2 P3|Gearbox");
  Pin("P3")->GetPin()->GetEcu()->SetEnabled(true, true);

  // Deactivating switches every activated pin off, selected or not, and
  // selects them so that all end deactivated.
  for (const char* name : {"P1", "P2", "P3"}) Pin(name)->SetSelected(false);
  Pin("P2")->SetActivated(true);
  Pin("P3")->SetActivated(true);
  std::vector<Built> off = Load12(kOff);
  off.insert(off.end(), {Low(kLoad13, kOff), High(kLoad13, kOff)});
  EXPECT_EQ(Build(false), off);
  EXPECT_FALSE(Pin("P1")->IsSelected());
  EXPECT_TRUE(Pin("P2")->IsSelected());
  EXPECT_TRUE(Pin("P3")->IsSelected());
}

// The external hardware decides whether the RSIM and the FIU take part (a
// resistor wired at both endpoints is the end-to-end suite's); the build
// fails when a module it needs has no readable address.
TEST_F(CANBuilderTest, ModulesAndTheirAddresses) {
  constexpr std::int32_t kA = QFCExternHardwareAdmin::kSetEndpointA;
  struct Case {
    const char* name;
    const char *rsim, *fiu, *offset;
    std::int32_t a, b;  // Connect (resistor, -1, a, b) unless a is 0
    QFTPossibility vector;
    int message;             // of the failed build; 0: it succeeds
    const char* types = "";  // of the modules taking part: F(IU), L(OAD), R(SIM)
  };
  const Case cases[] = {
      {"nothing connected, no FIU relay", "0_0_4", "0_0_3", "10", 0, 0, Relays({{0}}), 0, "L"},
      // One endpoint set by a failure class already wires the resistor in.
      {"resistor at one endpoint", "0_0_4", "0_0_3", "10", kA, 2, Relays({{10}}), 0, "FLR"},
      {"no resistor, no RSIM: fine", "none", "none", "10", 0, 0, Relays({{0}}), 0, "L"},
      {"FIU needed, none fitted", "0_0_4", "none", "10", 0, 0, Relays({{5}}), 161},
      {"resistor connected, no RSIM", "none", "0_0_3", "10", 2, 3, Relays({}), 161},
      {"no offset", "0_0_4", "0_0_3", "none", 0, 0, Relays({{0}}), 35},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Open(c.rsim, c.fiu, c.offset);
    if (c.a != 0) {
      ASSERT_TRUE(pattern_->Connect(QFCExternHardware::kResistor, -1, c.a, c.b));
    }
    Give("P1", c.vector);
    const std::vector<Built> frames = Build(true, c.message == 0);
    if (c.message != 0) {
      EXPECT_TRUE(frames.empty());
      EXPECT_GE(messages_.Count(c.message), 1);
      continue;
    }
    std::set<char> types;
    for (const auto& record : builder().GetRelayStates()) types.insert("-FLR"[record->moduleType]);
    EXPECT_EQ(std::string(types.begin(), types.end()), c.types);
  }
}

// ---- the CAN frame: resets, received frames and what an answer says ----

TEST(CANMessageTest, ResetFramesAddressEveryModuleOfTheirType) {
  // Module type, offset and the reset's identifier. Offset 0x10 and each type reach the simulated bench in
  // the end-to-end suite. Only the offset's low 11 bits reach the identifier; nothing above bit 28.
  const std::uint32_t cases[][3] = {
      {kModuleRSIM, 0x10, 0x00403000}, {kModuleLOAD, 0xFFFFF, 0x1FFC1000}, {kModuleFIU, 0x7E0, 0x1F802000}};
  for (const auto& [moduleType, offset, identifier] : cases) {
    QFCMessageList list;
    ASSERT_TRUE(QFCCANMessageBuilder::BuildResetMessages(2, moduleType, list, offset));
    EXPECT_EQ(Frames(list), (std::vector<Built>{{Reset(identifier), 0}}));
    EXPECT_EQ(dynamic_cast<const QFCCANMessage&>(*list[0]).GetModuleType(), 0u);
  }
  // A single module's identifier is its type's with the address in the low bits.
  EXPECT_EQ(QFCCANMessage::MakeIdentifier(0x10, kModuleFIU, 3), kFiu);
}

TEST(CANMessageTest, ResetSelectorAndUnknownTypesAddNothing) {
  QFCMessageList list;
  EXPECT_FALSE(QFCCANMessageBuilder::BuildResetMessages(1, kModuleFIU, list, 0x10));
  EXPECT_FALSE(QFCCANMessageBuilder::BuildResetMessages(2, 0, list, 0x10));
  EXPECT_FALSE(QFCCANMessageBuilder::BuildResetMessages(2, 4, list, 0x10));
  EXPECT_TRUE(list.empty());
  // The answer is about the list, which already holds the LOAD reset.
  ASSERT_TRUE(QFCCANMessageBuilder::BuildResetMessages(2, kModuleLOAD, list, 0x10));
  EXPECT_TRUE(QFCCANMessageBuilder::BuildResetMessages(2, 4, list, 0x10));
  EXPECT_EQ(list.size(), 1u);
}

// A short frame fills the data from its first byte, as the bus sends it.
TEST(CANMessageTest, ShortFrameFillsTheHighBytes) {
  const std::uint8_t received[] = {0x40, 0x05, 0x01};
  EXPECT_EQ(QFCCANMessage::FromFrame(0x00412003, received, sizeof received)->GetData(), 0x4005010000000000u);
}

TEST(CANMessageTest, AnswersComeWithDirectionOneAndSayAcceptedOrRefused) {
  EXPECT_EQ(QFCCANMessage::AnswerIdentifierOf(0x00422003), 0x00412003u);

  using Status = QFCCANMessage::AnswerStatus;
  const std::pair<Bytes, Status> cases[] = {
      {{0x40, 0x04, 0x01, 0, 0, 0, 0, 0}, Status::kAccepted},
      {{0x7F, 0xFF, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, Status::kAccepted},  // other bits ignored
      {{0x40, 0x05, 0x14, 0, 0, 0, 0, 0}, Status::kRefused},
      {{0x82, 0x04, 0x01, 0, 0, 0, 0, 0}, Status::kInvalid},  // direction bits 10
      {{0xC0, 0x04, 0x01, 0, 0, 0, 0, 0}, Status::kInvalid},
      {{0x00, 0x04, 0x01, 0, 0, 0, 0, 0}, Status::kInvalid},
      {{0x40, 0x04, 0x02, 0, 0, 0, 0, 0}, Status::kInvalid},
  };
  for (const auto& [bytes, status] : cases) {
    const auto answer = QFCCANMessage::FromFrame(0x00412003, bytes.data(), bytes.size());
    EXPECT_EQ(answer->EvaluateAnswer(), status) << std::hex << answer->GetData();
  }
}

}  // namespace
}  // namespace faultbox::test
