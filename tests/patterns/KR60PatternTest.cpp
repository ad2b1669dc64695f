// The KR60 pattern: the resistor value and RSIM word, the external hardware
// setters and their guards, a failure class choice turned into settings, the
// requirement positions of the external hardware, the pin's relay states,
// and the stored form of the external hardware. The pin's module address and
// channels are the pin file's (PinTest) and reach the simulated bench in
// KR60EndToEndTest.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <cstdint>
#include <ostream>
#include <tuple>
#include <utility>

#include "patterns/PatternTestBench.h"
#include "patterns/kr60/QFCKR60FailurePatternPin.h"
#include "platform/MessageTable.h"
#include "support/ConfigMessages.h"

namespace faultbox {
namespace {

using test::Config;
using test::KR60Bench;
using test::MessageCapture;
using test::Vector;

using Bytes = std::vector<std::uint8_t>;

constexpr std::int32_t kResistor = QFCExternHardware::kResistor;
constexpr std::int32_t kMeasurement = QFCExternHardware::kMeasurement;
constexpr std::int32_t kSource = QFCExternHardware::kSource;

// Every setting of the external hardware, for comparing whole states: the
// potential choices of resistor and measurement, the items' endpoints, the
// resistor value and the measurement's channels.
struct HardwareState {
  int rPot = 5;
  int mPot = 5;
  std::pair<int, int> resistor{0, 0};
  std::pair<int, int> meas{0, 0};
  std::pair<int, int> source{0, 0};
  int value = 0;
  std::array<int, 4> channels{};
  bool operator==(const HardwareState&) const = default;
};

std::ostream& operator<<(std::ostream& os, const HardwareState& s) {
  os << "pot " << s.rPot << "/" << s.mPot << " R" << testing::PrintToString(s.resistor) << " M"
     << testing::PrintToString(s.meas) << " ch" << testing::PrintToString(s.channels);
  return os << " S" << testing::PrintToString(s.source) << " value " << s.value;
}

HardwareState State(const QFCKR60FailurePattern* pattern) {
  const QFCExternHardwareAdmin* hw = pattern->GetExternHardwareAdmin();
  auto ends = [&](std::int32_t type, std::int32_t channel) {
    std::int32_t a = 0, b = 0;
    pattern->GetConnection(type, channel, a, b);
    return std::pair<int, int>(a, b);
  };
  HardwareState s{hw->GetPotentialChoiceIndex(kResistor),
                  hw->GetPotentialChoiceIndex(kMeasurement),
                  ends(kResistor, 0),
                  ends(kMeasurement, 0),
                  ends(kSource, 0),
                  pattern->GetResistorValue()};
  for (int c = 1; c <= 4; ++c) s.channels[static_cast<std::size_t>(c - 1)] = ends(kMeasurement, c).first;
  return s;
}

// The positions from 5 on that the external hardware sets.
std::vector<std::size_t> ExternalPositions(const QFCKR60FailurePattern* pattern) {
  std::vector<std::uint32_t> vector(43, 7);
  EXPECT_TRUE(pattern->BuildExternalRequirement(vector));
  std::vector<std::size_t> on;
  for (std::size_t k = 5; k < vector.size(); ++k) {
    EXPECT_LE(vector[k], 1u) << "position " << k;
    if (vector[k] == 1) on.push_back(k);
  }
  // Positions 0 to 4 are the pin's: left alone.
  for (std::size_t k = 0; k < 5; ++k) EXPECT_EQ(vector[k], 7u);
  return on;
}

// A setting: a potential choice when `potential` is given, else a connection.
struct Setting {
  const char* potential;
  std::int32_t type = 0, channel = 0, a = 0, b = 0;
};

bool Apply(QFCKR60FailurePattern* pattern, const Setting& s) {
  return s.potential ? pattern->SetPotentialChoice(s.potential, s.type)
                     : pattern->Connect(s.type, s.channel, s.a, s.b);
}

// ---- resistor value and RSIM word ----

// A value out of range is refused with 100 and leaves the value and word before.
TEST(KR60Resistor, RangeAndRsimRelayWord) {
  KR60Bench bench({{"P1", "Engine", "1"}});
  auto* pattern = bench.Create();
  struct Case {
    std::int32_t value;
    std::uint64_t word;  // 0: refused
  };
  const Case cases[] = {{0, 0xFFF9FFFE},  {1, 0xFFF9FFFF},  {2, 0xFFF5FFE2},
                        {31, 0xFFF5FFFF}, {32, 0xFFFC0020}, {131071, 0xFFFDFFFF},
                        {131072, 0},      {-1, 0},          {INT32_MIN, 0}};
  Case held{};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    MessageCapture cap;
    const bool ok = c.word != 0;
    EXPECT_EQ(pattern->SetResistorValue(c.value), ok ? FAULTBOX_OK : E_FAULTBOX_INVALID_PARAMETER);
    if (ok) held = c;
    EXPECT_EQ(pattern->GetResistorValue(), held.value);
    EXPECT_EQ(test::Said(cap), ok ? "" : "100/2 " + std::to_string(c.value) + "|");
    // The word's old content, upper half included, plays no part.
    std::uint64_t word = 0xABCDEF0123456789ull;
    EXPECT_TRUE(pattern->GetRsimRelayState(true, word));
    EXPECT_EQ(word, held.word);
  }
  // Without the resistor every relay is off: test_kr60_pattern_values.
}

// ---- guards of the setters ----

// An activated pin freezes the external hardware (127, said once); a
// read-only document refuses every change (118, said each time).
TEST(KR60Setters, GuardsKeepTheExternalHardware) {
  for (const bool activated : {true, false}) {
    SCOPED_TRACE(activated ? "activated" : "read-only");
    KR60Bench bench({{"P1", "Engine", "1"}});
    bench.AddClass(1, {Vector("0", {}, kRelayAny)});
    auto* pattern = bench.CreateWith({bench.Pin("Engine", "P1")});
    ASSERT_TRUE(pattern->Connect(kResistor, -1, 2, 3));
    ASSERT_TRUE(pattern->SetPotentialChoice("GND", kResistor));
    ASSERT_EQ(pattern->SetResistorValue(40), FAULTBOX_OK);
    const HardwareState before = State(pattern);
    if (activated) {
      pattern->GetPinAt(0)->SetActivated(true);
    } else {
      const std::string document = bench.files().WriteFile("bench.fsa", "x");
      bench.system()->SetDocumentPath(document);
      ASSERT_EQ(::chmod(document.c_str(), 0444), 0);
    }
    MessageCapture cap;
    EXPECT_FALSE(pattern->Connect(kSource, -1, 4, 5));
    EXPECT_FALSE(pattern->SetPotentialChoice("U5V", kMeasurement));
    EXPECT_EQ(pattern->SetResistorValue(41),
              activated ? E_FAULTBOX_FAILURE_PATTERN_ARE_ACTIVATED : E_FAULTBOX);
    EXPECT_EQ(cap.Count(activated ? 127 : 118), activated ? 1 : 3);
    if (activated) {
      EXPECT_FALSE(pattern->Connect(QFCExternHardware::kEmpty, -1, 2, 3));
      EXPECT_FALSE(pattern->Reset());
    } else {
      EXPECT_EQ(cap.records[0].first, bench.system()->GetName());
    }
    pattern->ResetExternalHardware();
    EXPECT_EQ(State(pattern), before);
  }
}

// What Connect lets through: the resistor, measurement and source on matrix
// endpoints 2 to 5, channels on 1 to 5; everything else leaves the hardware
// as it was.
TEST(KR60Setters, ConnectKeepsToMatrixEndpoints) {
  struct Case {
    const char* name;
    std::int32_t type, channel, a, b;
    bool result;
  };
  const Case cases[] = {
      {"ResistorBetween", kResistor, -1, 2, 3, true},
      {"SourceOneSidedA", kSource, -1, 6, 5, true},
      {"SourceOneSidedB", kSource, -1, 7, 4, true},
      {"ChannelOnOne", kMeasurement, 2, 1, 0, true},
      {"ChannelOnFive", kMeasurement, 4, 5, 0, true},
      {"ResistorOnOne", kResistor, -1, 1, 3, false},
      {"SourceBOnOne", kSource, -1, 6, 1, false},
      {"EndpointSix", kResistor, -1, 2, 6, false},
      {"ChannelFive", kMeasurement, 5, 1, 0, false},
      {"ChannelOneSided", kMeasurement, 1, 6, 2, false},
      {"PotentialItem", QFCExternHardware::kPotential, -1, 2, 3, false},
      {"UnknownType", 9, -1, 2, 3, false},
  };
  for (const Case& c : cases) {
    KR60Bench bench({{"P1", "Engine", "1"}});
    auto* pattern = bench.Create();
    const HardwareState before = State(pattern);
    MessageCapture cap;
    EXPECT_EQ(pattern->Connect(c.type, c.channel, c.a, c.b), c.result) << c.name;
    EXPECT_EQ(State(pattern) == before, !c.result) << c.name;
    // A kept setting never breaks the interlock's requirement.
    EXPECT_EQ(cap.Count(35), 0) << c.name;
  }
}

TEST(KR60Setters, ResetClearsPinConfigsAndExternalHardware) {
  KR60Bench bench({{"P1", "Engine", "1"}});
  bench.AddClass(1, {Vector("1", {}, kRelayAny)});
  auto* pattern = bench.CreateWith({bench.Pin("Engine", "P1")});
  auto* pin = pattern->GetPinAt(0);
  ASSERT_TRUE(pin->SetPinConfig(0, 1, false));
  for (const Setting& s :
       {Setting{nullptr, kMeasurement, -1, 2, 3}, Setting{nullptr, kMeasurement, 1, 1, 0},
        Setting{nullptr, kResistor, -1, 4, 5}, Setting{"U5V", kMeasurement}, Setting{"UBATT", kResistor}})
    ASSERT_TRUE(Apply(pattern, s));
  ASSERT_EQ(pattern->SetResistorValue(99), FAULTBOX_OK);

  EXPECT_TRUE(pattern->Reset());
  EXPECT_EQ(State(pattern), HardwareState{});
  // The class needs entry 0 on.
  EXPECT_EQ(std::pair(Config(pin), pin->GetFailureClassId()), std::pair(std::string("00000"), -1));
  EXPECT_EQ(pattern->GetPotentialChoice(kResistor), ResourceString(8905));
}

// ---- a failure class choice ----

// The settings exist in the last case, but a channel without its measurement
// leads nowhere: no relay vector of the class fits them.
TEST(KR60Choice, TranslatesRelayVectorIntoSettings) {
  struct Case {
    const char* name;
    std::vector<std::size_t> on;  // positions the relay vector needs on
    std::string config;           // PinConfig afterwards
    HardwareState hardware;       // the external hardware afterwards
    bool fits;
  };
  const Case cases[] = {
      {"EntryZeroAndResistorA", {0, 10}, "12222", {.resistor = {2, 0}}, true},
      {"PotentialsAndSourceOnTwo", {6, 14, 15, 18}, "22222", {.rPot = 1, .mPot = 2, .source = {2, 2}}, true},
      {"MeasurementAndChannels",
       {1, 3, 23, 24, 33, 36},
       "21212",
       {.meas = {3, 3}, .channels = {1, 0, 0, 1}},
       true},
      {"EveryItemOnFourAndFive", {27, 30, 31, 38, 39, 42}, "22222", {5, 5, {4, 5}, {5, 4}, {4, 5}}, true},
      {"ChannelWithoutMeasurement", {33}, "22222", {.channels = {1, 0, 0, 0}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KR60Bench bench({{"P1", "Engine", "1"}});
    bench.AddClass(1, {Vector("", c.on)});
    auto* pattern = bench.CreateWith({bench.Pin("Engine", "P1")});
    // Left-overs of an earlier choice must not survive the new one.
    ASSERT_TRUE(pattern->Connect(kSource, -1, 3, 4));
    ASSERT_TRUE(pattern->SetPotentialChoice("GND", kMeasurement));
    auto* pin = pattern->GetPinAt(0);
    ASSERT_TRUE(pin->SetPinConfig(4, 1, false));

    MessageCapture cap;
    pin->SetExplicitChoice(true);
    EXPECT_EQ(pattern->SetFailureClass(pin, 1, 0),
              c.fits ? FAULTBOX_OK : E_FAULTBOX_FAILURECLASS_NOT_CONFIGURATED);
    pin->SetExplicitChoice(false);
    EXPECT_EQ(Config(pin), c.config);
    EXPECT_EQ(State(pattern), c.hardware);
    std::int32_t id = -1, index = -1;
    EXPECT_EQ(std::pair(pin->GetAdjustedFailureClass(id, index) != nullptr, pin->CanBeActivated()),
              std::pair(c.fits, c.fits));
    EXPECT_EQ(cap.Numbers(), c.fits ? std::vector<int>{} : std::vector<int>{125});
    // The settings give back the vector's positions of the external hardware.
    std::vector<std::size_t> external;
    for (std::size_t k : c.on)
      if (c.fits && k >= 5) external.push_back(k);
    EXPECT_EQ(ExternalPositions(pattern), external);
  }
}

TEST(KR60Choice, RefusalsLeaveEverythingAlone) {
  KR60Bench bench({{"P1", "Engine", "1"}, {"P2", "Engine", "2"}});
  bench.AddClass(1, {Vector("1", {10}, kRelayAny)});
  bench.AddClass(2, {Vector("1", {}, kRelayAny)});
  auto* pattern = bench.CreateWith({bench.Pin("Engine", "P1"), bench.Pin("Engine", "P2")});
  auto* pin = pattern->GetPinAt(0);
  ASSERT_TRUE(pattern->Connect(kSource, -1, 3, 4));
  const HardwareState before = State(pattern);
  // The shared check's other refusals are KR40Choice's (FailurePatternTest).
  MessageCapture cap;
  EXPECT_EQ(pattern->SetFailureClass(pin, 2, 0), E_FAULTBOX);
  pattern->GetPinAt(1)->SetActivated(true);
  EXPECT_EQ(pattern->SetFailureClass(pin, 1, 0), E_FAULTBOX_FAILURE_PATTERN_ARE_ACTIVATED);
  EXPECT_EQ(cap.Numbers(), (std::vector<int>{130, 127}));
  EXPECT_EQ(State(pattern), before);
}

// ---- requirement positions of the external hardware ----

TEST(KR60Requirement, SettingsGiveTheirPositions) {
  struct Case {
    const char* name;
    std::vector<Setting> settings;
    std::vector<std::size_t> on;
  };
  // "none" is no potential, even where the pin file names a potential so.
  const Case cases[] = {
      {"NoneIsNoPotential", {{"GND", kResistor}, {"none", kResistor}}, {}},
      {"ChannelsWithoutMeasurement",
       {{nullptr, kMeasurement, 1, 1, 0}, {nullptr, kMeasurement, -1, 6, 3}},
       {}},
      {"HalfConnectedResistor", {{nullptr, kResistor, -1, 7, 3}}, {22}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KR60Bench bench({{"P1", "Engine", "1"}});
    auto* pattern = bench.Create();
    for (const Setting& s : c.settings) Apply(pattern, s);
    EXPECT_EQ(ExternalPositions(pattern), c.on);
  }
}

// ---- the pin ----

TEST(KR60Pin, RelayStates) {
  KR60Bench bench({{"P1", "Engine", "1"}});
  bench.AddClass(1, {Vector("1", {11, 42}, kRelayAny)});
  auto* pattern = bench.CreateWith({bench.Pin("Engine", "P1")});
  auto* pin = dynamic_cast<QFCKR60FailurePatternPin*>(pattern->GetPinAt(0));

  // The state at a position, -9 when refused (the value is left alone then).
  auto state = [&](int position) {
    std::uint32_t value = 9;
    return pin->GetRelayState(position, value) ? static_cast<int>(value) : -static_cast<int>(value);
  };
  // Without a class, only the PinConfig positions answer.
  EXPECT_EQ(state(0), 0);
  EXPECT_EQ(state(11), -9);
  ASSERT_EQ(pattern->SetFailureClass(pin, 1, 0), FAULTBOX_OK);
  const std::pair<int, int> cases[] = {{0, 1}, {1, 0}, {5, 0}, {11, 1}, {12, 0}, {42, 1}, {60, 0}};
  for (const auto& [position, expected] : cases) EXPECT_EQ(state(position), expected) << position;
  MessageCapture cap;
  EXPECT_EQ(state(-1), -9);
  EXPECT_EQ(cap.Count(35), 1);
}

// ---- stored form ----

// Two patterns: Alpha with every item of the external hardware in use, two
// items on the same pair of endpoints and a half-connected one; Beta as new.
// The class of Alpha's first pin needs exactly these settings.
Bytes BuildAndSave(KR60Bench& bench) {
  auto* alpha = bench.CreateWith(bench.AllPins(), "Alpha");
  bench.Create("Beta");
  const Setting settings[] = {{"U5V", kResistor},
                              {"GND", kMeasurement},
                              {nullptr, kResistor, -1, 6, 2},
                              {nullptr, kResistor, -1, 7, 2},
                              {nullptr, kMeasurement, -1, 6, 2},
                              {nullptr, kMeasurement, -1, 7, 2},
                              {nullptr, kMeasurement, 1, 1, 0},
                              {nullptr, kMeasurement, 3, 5, 0},
                              {nullptr, kSource, -1, 7, 5}};
  for (const Setting& s : settings)
    EXPECT_TRUE(Apply(alpha, s)) << (s.potential ? s.potential : "connection");
  EXPECT_EQ(alpha->SetResistorValue(0x1ABCD), FAULTBOX_OK);
  EXPECT_TRUE(alpha->GetPinAt(0)->SetPinConfig(0, 1, false));
  return bench.Save();
}

const HardwareState kAlphaState{4, 1, {2, 2}, {2, 2}, {0, 5}, 0x1ABCD, {1, 0, 5, 0}};

// The seventeen values of a pattern's external hardware end its record.
constexpr std::size_t kPlatformPartBytes = 17 * 4;

std::int32_t ValueAt(const Bytes& bytes, std::size_t offset) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | bytes[offset + static_cast<std::size_t>(i)];
  return static_cast<std::int32_t>(v);
}

void SetValueAt(Bytes& bytes, std::size_t offset, std::int32_t value) {
  const auto v = static_cast<std::uint32_t>(value);
  for (std::size_t i = 0; i < 4; ++i) bytes[offset + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

TEST(KR60Storage, RoundTripReproducesEverySettingAndTheBytes) {
  KR60Bench bench({{"P1", "Engine", "1"}, {"P2", "Gearbox", "1", "0_1_3", "0,1"}});
  const QFTPossibility alphaClass = Vector("1", {9, 10, 11, 12, 13, 17, 33, 39, 42});
  bench.AddClass(1, {alphaClass});
  const Bytes first = BuildAndSave(bench);

  // Beta's part is last: a new pattern's settings.
  const std::vector<std::int32_t> newPattern = {5, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  for (std::size_t i = 0; i < newPattern.size(); ++i)
    EXPECT_EQ(ValueAt(first, first.size() - kPlatformPartBytes + 4 * i), newPattern[i]) << i;

  // Restoring is no change by the user: a write-protected document loads all the same.
  const std::string document = bench.files().WriteFile("bench.fsa", "x");
  bench.system()->SetDocumentPath(document);
  ASSERT_EQ(::chmod(document.c_str(), 0444), 0);
  MessageCapture cap;
  bench.Load(first);
  EXPECT_TRUE(cap.records.empty());
  auto* alpha = dynamic_cast<QFCKR60FailurePattern*>(bench.patterns().GetAt(0));
  auto* beta = dynamic_cast<QFCKR60FailurePattern*>(bench.patterns().GetAt(1));
  EXPECT_EQ(State(alpha), kAlphaState);
  EXPECT_EQ(State(beta), HardwareState{});
  EXPECT_TRUE(alpha->IsInterlockEnabled());
  // The classes are derived again from the loaded settings.
  EXPECT_EQ(std::tuple(Config(alpha->GetPinAt(0)), alpha->GetPinAt(0)->GetFailureClassId(),
                       alpha->GetPinAt(0)->CanBeActivated(), alpha->GetPinAt(1)->GetFailureClassId()),
            std::tuple("12222", 1, true, -1));

  EXPECT_EQ(bench.Save(), first);

  // A pin lost from the pin file stays as a KR60 placeholder with its module
  // and channels; the external hardware loads all the same.
  KR60Bench lost({{"P1", "Engine", "1"}});
  lost.AddClass(1, {alphaClass});
  cap.Clear();
  lost.Load(first);
  EXPECT_EQ(cap.Numbers(), std::vector<int>{140});
  alpha = dynamic_cast<QFCKR60FailurePattern*>(lost.patterns().GetAt(0));
  EXPECT_FALSE(alpha->GetPinAt(1)->IsFromPinFile());
  std::uint32_t address = 0;
  std::vector<std::uint32_t> channels;
  EXPECT_TRUE(alpha->GetPinAt(1)->GetModuleAddress(address) &&
              alpha->GetPinAt(1)->GetModuleChannels(channels));
  EXPECT_EQ(std::pair(address, channels), std::pair(0x013u, std::vector<std::uint32_t>{0, 1}));
  EXPECT_EQ(State(alpha), kAlphaState);
  EXPECT_EQ(lost.Save(), first);
}

// Values that no setting can have make the file damaged: the load ends with
// an archive exception and an internal fault, never with a pattern that no
// check can judge.
TEST(KR60Storage, ImpossibleValuesEndTheLoad) {
  struct Case {
    const char* name;
    std::size_t value;  // which of Alpha's seventeen values
    std::int32_t content;
  };
  const Case cases[] = {{"ResistorPotentialSix", 0, 6},
                        {"MeasurementPotentialMinusOne", 1, -1},
                        {"ResistorOnOne", 2, 1},
                        {"ResistorBeyondMatrix", 3, 6},
                        {"ResistorValueTooLarge", 4, 0x20000},
                        {"NegativeResistorValue", 4, -1},
                        {"MeasurementOnOne", 6, 1},
                        {"ChannelBeyondMatrix", 7, 6},
                        {"NegativeChannel", 13, -3},
                        {"SourceBeyondMatrix", 16, 9}};
  KR60Bench bench({{"P1", "Engine", "1"}, {"P2", "Gearbox", "1"}});
  Bytes saved = BuildAndSave(bench);
  bench.patterns().RemovePattern("Beta");
  saved = bench.Save();
  const std::size_t part = saved.size() - kPlatformPartBytes;
  for (const Case& c : cases) {
    Bytes damaged = saved;
    SetValueAt(damaged, part + 4 * c.value, c.content);
    bench.MakeCollection();
    MessageCapture cap;
    Archive ar(damaged);
    EXPECT_THROW(bench.patterns().Serialize(ar), ArchiveException) << c.name;
    EXPECT_EQ(cap.Count(35), 1) << c.name;
  }
  // The meaningless second value of a channel is not judged.
  Bytes odd = saved;
  SetValueAt(odd, part + 4 * 8, 12345);
  MessageCapture cap;
  bench.Load(odd);
  EXPECT_TRUE(cap.records.empty());
  EXPECT_EQ(bench.Save(), saved);
}

}  // namespace
}  // namespace faultbox
