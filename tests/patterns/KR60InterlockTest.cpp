// The KR60 interlock: the exclusive-entry rule for PinConfig entries 0, 1
// and 3 while external hardware is in use (first pin wins, a holder keeps its
// class, an explicit choice wins), activated pins, and the service mode
// without the rule.
#include <gtest/gtest.h>

#include "patterns/PatternTestBench.h"
#include "patterns/kr60/QFCKR60FailurePatternSafetyInterlock.h"
#include "platform/MessageTable.h"
#include "platform/UserMode.h"

namespace faultbox {
namespace {

using test::KR60Bench;
using test::MessageCapture;
using test::Vector;

constexpr std::int32_t kResistor = QFCExternHardware::kResistor;
constexpr std::size_t kResistorOnUbatt = 5;  // requirement position of potential 0 for the resistor

// Two pins that define class 1 (entry `entry` on, the resistor on potential
// UBATT) and, unless told otherwise, class 2 (the same entry, no resistor
// potential).
class ExclusiveBench {
 public:
  explicit ExclusiveBench(int entry, const std::string& p2Classes = "1,2")
      : bench({{"P1", "Engine", "1,2"}, {"P2", "Engine", p2Classes}}), entry(entry) {
    std::string states(5, '0');
    states[static_cast<std::size_t>(entry)] = '1';
    QFTPossibility withPotential = Vector(states, {kResistorOnUbatt}, kRelayAny);
    QFTPossibility withoutPotential = Vector(states, {}, kRelayAny);
    withoutPotential.Set(kResistorOnUbatt, kRelayOff, 0, 0);
    class1 = &bench.AddClass(1, {withPotential});
    bench.AddClass(2, {withoutPotential});
    pattern = bench.CreateWith(bench.AllPins());
    p1 = pattern->GetPinAt(0);
    p2 = pattern->GetPinAt(1);
  }

  void UseExternalHardware() { ASSERT_TRUE(pattern->SetPotentialChoice("UBATT", kResistor)); }
  // Switches the entry on without running the interlock.
  void EntryOnSilently(QFCAbstractFailurePatternPin* pin) {
    auto config = pin->GetPinConfig();
    config[static_cast<std::size_t>(entry)] = 1;
    pin->SetPinConfigs(config);
  }
  void ChooseExplicitly(QFCAbstractFailurePatternPin* pin) {
    pin->SetExplicitChoice(true);
    EXPECT_EQ(pattern->SetFailureClass(pin, 1, 0), FAULTBOX_OK);
    pin->SetExplicitChoice(false);
  }

  KR60Bench bench;
  int entry;
  QFCAbstractFailureClass* class1 = nullptr;
  QFCKR60FailurePattern* pattern = nullptr;
  QFCAbstractFailurePatternPin* p1 = nullptr;
  QFCAbstractFailurePatternPin* p2 = nullptr;
};

enum Scenario {
  kBothSwitchedThenFullCheck,  // neither holds a class; one full check
  kSecondHoldsFirstSwitches,   // P2 holds its class when P1's entry goes on
  kSecondChosenExplicitly,     // P1 holds its class; P2's class is chosen from the menu
  kHolderLetsGo,               // both switched on, then P1's entry off again
  kSecondActivated,            // P2 holds its class on the hardware; P1 first in order
  kWithoutExternalHardware,
  kServiceMode,  // the exclusive-entry rule is off
};

TEST(KR60Interlock, ExclusiveEntryDecidesWhichPinGetsItsClass) {
  struct Case {
    const char* name;
    int entry;
    Scenario scenario;
    std::int32_t p1Class, p2Class;  // -1: refused, 0: none, since nothing asks for one
  };
  // Entries 2 and 4 do not lead onto the shared lines.
  const Case cases[] = {
      {"Entry0FirstInOrderWins", 0, kBothSwitchedThenFullCheck, 1, -1},
      {"Entry1FirstInOrderWins", 1, kBothSwitchedThenFullCheck, 1, -1},
      {"Entry3FirstInOrderWins", 3, kBothSwitchedThenFullCheck, 1, -1},
      {"Entry2Shared", 2, kBothSwitchedThenFullCheck, 1, 1},
      {"Entry4Shared", 4, kBothSwitchedThenFullCheck, 1, 1},
      {"Entry0HolderKeepsIt", 0, kSecondHoldsFirstSwitches, -1, 1},
      {"Entry0ExplicitChoiceWins", 0, kSecondChosenExplicitly, -1, 1},
      {"Entry1RefusedPinGetsItWhenTheHolderLetsGo", 1, kHolderLetsGo, 0, 1},
      {"Entry0ActivatedPinKeepsIt", 0, kSecondActivated, -1, 1},
      {"Entry0InServiceMode", 0, kServiceMode, 1, 1},
      {"Entry0WithoutExternalHardware", 0, kWithoutExternalHardware, 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A pin chosen explicitly that could hold no class while its settings
    // are applied one by one: only the explicit pass lets it win.
    ExclusiveBench b(c.entry, c.scenario == kSecondChosenExplicitly ? "1" : "1,2");
    if (c.scenario == kServiceMode) b.bench.files().SetSetting("UserMode", kServiceModeCode);
    ResetUserMode();
    if (c.scenario != kWithoutExternalHardware) b.UseExternalHardware();
    MessageCapture cap;
    switch (c.scenario) {
      case kBothSwitchedThenFullCheck:
        b.EntryOnSilently(b.p1);
        b.EntryOnSilently(b.p2);
        EXPECT_TRUE(b.pattern->GetInterlock()->CheckAll());
        break;
      case kSecondHoldsFirstSwitches:
        ASSERT_TRUE(b.p2->SetPinConfig(c.entry, 1, false));
        ASSERT_TRUE(b.p1->SetPinConfig(c.entry, 1, false));
        break;
      case kSecondActivated:
        ASSERT_TRUE(b.p2->SetPinConfig(c.entry, 1, false));
        b.p2->SetActivated(true);
        b.EntryOnSilently(b.p1);
        EXPECT_TRUE(b.pattern->GetInterlock()->CheckAll());
        break;
      case kSecondChosenExplicitly:
        ASSERT_TRUE(b.p1->SetPinConfig(c.entry, 1, false));
        b.ChooseExplicitly(b.p2);
        break;
      case kHolderLetsGo:
      case kWithoutExternalHardware:
      case kServiceMode:
        ASSERT_TRUE(b.p1->SetPinConfig(c.entry, 1, false));
        ASSERT_TRUE(b.p2->SetPinConfig(c.entry, 1, false));
        if (c.scenario == kHolderLetsGo) {
          ASSERT_TRUE(b.p1->SetPinConfig(c.entry, 0, false));
        }
        break;
    }
    // The outcome is stable: another full check changes nothing.
    for (int round = 0; round < 2; ++round) {
      if (round == 1) {
        EXPECT_TRUE(b.pattern->GetInterlock()->CheckAll());
      }
      int holders = 0;
      for (auto [pin, expected] : {std::pair{b.p1, c.p1Class}, std::pair{b.p2, c.p2Class}}) {
        SCOPED_TRACE(pin->GetPinName() + " round " + std::to_string(round));
        EXPECT_EQ(pin->GetFailureClassId(), expected == 0 ? -1 : expected);
        EXPECT_EQ(pin->CanBeActivated(), expected > 0);
        if (expected == -1) {
          EXPECT_EQ(pin->GetFailureClassText(), ResourceString(6766));
        }
        if (expected == 1) ++holders;
      }
      // A refused pin holds no use of the class.
      EXPECT_EQ(b.class1->GetUseCount(), holders);
    }
    EXPECT_EQ(cap.Count(35), 0);
  }
}

}  // namespace
}  // namespace faultbox
