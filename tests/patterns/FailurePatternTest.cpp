// The pattern model: pins, names, the activation sequence with its refusals,
// the read-only rule, the KR40 pattern's failure class choice, and the safety
// interlock of the KR40 family: which entries stay available, which class and
// relay vector a pin gets, use limits across patterns, the KR80 restriction,
// activated pins and the service mode's single-pin check. Then the stored
// forms of patterns and folders: a round trip that reproduces everything and
// saves again to the same bytes, lost pins kept as placeholders, folder
// records and their limits, and damaged input. The folders' bytes and a file
// cut at every byte are seen through the whole document in DocumentTest.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <tuple>

#include "patterns/PatternTestBench.h"
#include "patterns/kr40/QFCKR40FailurePatternSafetyInterlock.h"
#include "platform/MessageTable.h"
#include "platform/UserMode.h"
#include "support/ConfigMessages.h"

namespace faultbox {
namespace {

using test::Config;
using test::MessageCapture;
using test::PatternBench;
using test::PinLine;
using test::Said;

std::vector<PinLine> Lines() {
  return {{"P1", "Engine", "1,2", "10", "1"},
          {"P2", "Engine", "1,2", "11", "2"},
          {"P1", "Brake", "1", "12", "3"}};
}

// The three pins in pin file order, whatever order the system keeps its ECUs in.
std::vector<QFCAbstractPin*> InOrder(const PatternBench& bench) {
  return {bench.Pin("Engine", "P1"), bench.Pin("Engine", "P2"), bench.Pin("Brake", "P1")};
}

TEST(PatternPins, RemovingKeepsActivatedPinsAndOrder) {
  PatternBench bench(Lines());
  bench.AddClass(1, {"00000"});
  auto* pattern = bench.CreateWith(InOrder(bench));
  auto* p1 = pattern->GetPinAt(0);
  auto* p2 = pattern->GetPinAt(1);
  auto* p3 = pattern->GetPinAt(2);
  p2->SetActivated(true);
  MessageCapture cap;
  EXPECT_TRUE(pattern->RemovePins({p1, p2}));
  EXPECT_EQ(Said(cap), "45/2 P2|");
  // The removed pin can come back, as a new pattern pin at the end.
  EXPECT_TRUE(pattern->AddPins({bench.Pin("Engine", "P1")}));
  ASSERT_EQ(pattern->GetPinCount(), 3);
  EXPECT_EQ(std::pair(pattern->GetPinAt(0), pattern->GetPinAt(1)), std::pair(p2, p3));
  EXPECT_EQ(pattern->GetPinAt(2)->GetPinName(), "P1");
}

TEST(PatternNames, DefaultNamesCountFromOneAndFillGaps) {
  PatternBench bench(Lines());
  auto name = [](int n) { return ResourceText(6769, {std::to_string(n)}); };
  for (int n : {1, 2, 3}) EXPECT_EQ(bench.Create()->GetName(), name(n));
  EXPECT_TRUE(bench.patterns().RemovePattern(name(2)));
  EXPECT_EQ(bench.Create()->GetName(), name(2));
  EXPECT_EQ(bench.Create()->GetName(), name(4));
}

// A new pattern under a name in use is refused on the command line
// (DocCliTest, error 87) and in Python (test_failures_say_why).
TEST(PatternNames, RenamingToANameInUseIsRefusedWith87) {
  PatternBench bench(Lines());
  auto* a = bench.Create("Alpha");
  bench.Create("Beta");
  MessageCapture cap;
  EXPECT_FALSE(bench.patterns().RenamePattern(a, "Alpha"));  // its own name too
  EXPECT_FALSE(bench.patterns().RenamePattern(a, "Beta"));
  EXPECT_EQ(cap.Numbers(), (std::vector<int>{87, 87}));
  EXPECT_EQ(a->GetName(), "Alpha");

  EXPECT_TRUE(bench.patterns().RenamePattern(a, "alpha"));  // names compare exactly
  EXPECT_EQ(std::tuple(bench.patterns().FindPattern("alpha"), bench.patterns().FindPattern("Alpha")),
            std::tuple(a, nullptr));
}

// ---- activation ----

// What stands in the way of the activation, beside the pins' own state.
enum Twist { kUnconnected, kLastDeselected, kNoneCanActivate, kBuildFails, kTransferFails, kNotReady };

struct ActivationCase {
  const char* name;
  Twist twist;
  bool activate;
  HRESULT result;
  std::vector<int> numbers;  // messages after 164/166
  int builds, transfers;
  const char *before, *after;  // per pin, '1' for activated
};

const HRESULT kNoClass = E_FAULTBOX_FAILURECLASS_NOT_CONFIGURATED;

// Activating while not connected, beside another active pattern or with no
// pin selected is refused as Python's test_error_families and
// test_activate_by_pin_list see it.
// Not ready: its module did not answer, or its ECU is disabled. Both are
// deselected and stay off. A failed transfer resets every pattern, also an
// earlier activation of this one.
const ActivationCase kActivationCases[] = {
    {"DeactivateUnconnected", kUnconnected, false, FAULTBOX_OK, {}, 0, 0, "000", "000"},
    {"NoPinCanBeActivated", kNoneCanActivate, true, kNoClass, {90}, 0, 0, "000", "000"},
    {"BuildFails", kBuildFails, true, E_FAULTBOX_MESSAGE_BUILD, {51}, 1, 0, "000", "000"},
    {"TransferFailsResetsEveryPattern", kTransferFails, true, E_FAULTBOX_TIME_OUT, {}, 1, 1, "010", "000"},
    {"SkipsPinsThatAreNotReady", kNotReady, true, FAULTBOX_OK, {}, 1, 1, "000", "100"},
    {"DeactivatesSelectedPins", kLastDeselected, false, FAULTBOX_OK, {}, 1, 1, "111", "001"},
};

TEST(Activation, FollowsTheTenSteps) {
  for (const ActivationCase& c : kActivationCases) {
    SCOPED_TRACE(c.name);
    PatternBench bench(Lines());
    bench.AddClass(1, {"00000"});
    auto* pattern = bench.CreateWith(InOrder(bench), "Target");
    pattern->SelectAllPins(true);
    if (c.twist != kUnconnected) bench.Connect();
    for (int i = 0; i < 3; ++i) pattern->GetPinAt(i)->SetActivated(c.before[i] == '1');
    if (c.twist == kLastDeselected) pattern->GetPinAt(2)->SetSelected(false);
    for (int i = 0; i < 3 && c.twist == kNoneCanActivate; ++i) pattern->GetPinAt(i)->SetCanBeActivated(false);
    bench.patterns().log.buildResult = c.twist != kBuildFails;
    if (c.twist == kTransferFails) bench.patterns().log.transferResult = E_FAULTBOX_TIME_OUT;
    if (c.twist == kNotReady) {
      bench.system()->GetRespondingModules().erase(0x11);
      bench.Pin("Brake", "P1")->GetEcu()->SetEnabled(false, true);
    }
    MessageCapture cap;
    EXPECT_EQ(pattern->ActivatePattern(c.activate), c.result);
    EXPECT_TRUE(Said(cap).starts_with(std::string(c.activate ? "164" : "166") + "/1 Target|")) << Said(cap);
    EXPECT_EQ(cap.NumbersBut({164, 166}), c.numbers);
    EXPECT_EQ(std::pair(bench.patterns().log.builds, bench.patterns().log.transfers),
              std::pair(c.builds, c.transfers));
    std::string activated;
    for (int i = 0; i < 3; ++i) activated += pattern->GetPinAt(i)->IsActivated() ? '1' : '0';
    EXPECT_EQ(activated, c.after);
  }
}

// ---- read-only documents ----

TEST(ReadOnly, ChangesAreRefusedWith118) {
  PatternBench bench(Lines());
  bench.AddClass(1, {"00000", "01000"});
  auto* pattern = bench.CreateWith({bench.Pin("Engine", "P1")});
  auto* pin = pattern->GetPinAt(0);
  const std::string document = bench.files().WriteFile("bench.fss", "x");
  bench.system()->SetDocumentPath(document);
  ASSERT_EQ(::chmod(document.c_str(), 0444), 0);

  MessageCapture cap;
  EXPECT_FALSE(pattern->AddPins({bench.Pin("Engine", "P2")}));
  EXPECT_FALSE(pattern->RemovePins({pin}));
  EXPECT_FALSE(pin->SetPinConfig(1, 1, true));
  EXPECT_FALSE(pin->ClearPinConfig());
  EXPECT_EQ(pattern->SetFailureClass(pin, 1, 1), E_FAULTBOX);
  EXPECT_EQ(cap.Numbers(), std::vector<int>(5, 118));
  EXPECT_EQ(cap.Find(118)->first, "Bench");
  EXPECT_EQ(std::pair(pattern->GetPinCount(), Config(pin)), std::pair(1, std::string("00000")));
}

// ---- the KR40 failure class choice ----

TEST(KR40Choice, RefusalsNameTheirReasonAndLeaveThePinAlone) {
  struct Case {
    const char* name;
    std::int32_t id, index;
    HRESULT result;
    int message;
  };
  // Refused while another pin is activated: KR60Choice.RefusalsLeaveEverythingAlone.
  const Case cases[] = {
      {"UnknownToSystem", 7, 0, E_FAULTBOX, 126},
      {"IndexTooHigh", 1, 2, E_FAULTBOX_INVALID_PARAMETER, 150},
      {"IndexNegative", 1, -1, E_FAULTBOX_INVALID_PARAMETER, 150},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PatternBench bench({{"P1", "Engine", "1,2,7"}});
    bench.AddClass(1, {"00000", "01000"});
    bench.AddClass(2, {"00000"});
    auto* pattern = bench.CreateWith({bench.Pin("Engine", "P1")});
    const std::string before = Config(pattern->GetPinAt(0));
    MessageCapture cap;
    EXPECT_EQ(pattern->SetFailureClass(pattern->GetPinAt(0), c.id, c.index), c.result);
    EXPECT_EQ(cap.Numbers(), std::vector<int>{c.message});
    EXPECT_EQ(Config(pattern->GetPinAt(0)), before);
  }
}

// Records the pin's PinConfig at every view update the interlock runs cause.
struct ConfigRecorder : QFCObjectObserver {
  explicit ConfigRecorder(QFCAbstractFailurePatternPin* pin) : pin(pin) {}
  void OnUpdate(QFCAbstractObjectData*, int hint, void* extra) override {
    if (hint == QFCAbstractFailurePattern::kHintPinChanged && extra == pin) seen.push_back(Config(pin));
  }
  QFCAbstractFailurePatternPin* pin;
  std::vector<std::string> seen;
};

// A choice switches the vector's on positions one by one with an interlock
// run each: the first run of "On" sees entry 1 alone (which no vector of
// class 7 fits), the second both entries, and the first vector that fits the
// settings is taken. A vector without on positions only clears PinConfig: no
// interlock run, the class stays. A KR80 board takes classes 1 to 3 only: the
// interlock leaves a pin without a class after a choice of class 4.
TEST(KR40Choice, SwitchesOnPositionsWithAnInterlockRunEach) {
  struct Case {
    const char *name, *board, *pinClasses;
    std::vector<std::pair<std::int32_t, std::vector<std::string>>> classes;
    std::int32_t id, index;
    std::vector<std::string> seen;  // PinConfig at each interlock run
    std::int32_t classAfter, vectorAfter;
  };
  const Case cases[] = {
      {"On", "KR40", "1,7", {{1, {"02020"}}, {7, {"21212", "01010"}}}, 7, 1, {"01000", "01010"}, 7, 0},
      {"Off", "KR40", "1,2", {{1, {"10000"}}, {2, {"00000"}}}, 2, 0, {}, 1, 0},
      {"KR80ClassFour", "KR80", "1,4", {{1, {"10000"}}, {4, {"00010"}}}, 4, 0, {"00010"}, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PatternBench bench({{"P1", "Engine", c.pinClasses}}, c.board);
    for (const auto& [id, vectors] : c.classes) bench.AddClass(id, vectors);
    auto* pattern = bench.CreateWith({bench.Pin("Engine", "P1")});
    auto* pin = pattern->GetPinAt(0);
    ASSERT_TRUE(pin->SetPinConfig(0, 1, true));  // cleared by the choice
    ConfigRecorder recorder(pin);
    pattern->AddObserver(&recorder);
    MessageCapture cap;
    const bool fits = c.classAfter != -1;
    EXPECT_EQ(pattern->SetFailureClass(pin, c.id, c.index), fits ? FAULTBOX_OK : kNoClass);
    pattern->RemoveObserver(&recorder);
    EXPECT_EQ(recorder.seen, c.seen);
    EXPECT_EQ(Config(pin), c.seen.empty() ? "00000" : c.seen.back());
    EXPECT_EQ(std::pair(pin->GetFailureClassId(), pin->GetRelayVectorIndex()),
              std::pair(c.classAfter, c.vectorAfter));
    EXPECT_EQ(cap.Numbers(), fits ? std::vector<int>{} : std::vector<int>{125});
  }
}

// The pin's module and channel are the pin file's (PinTest) and reach the
// simulated bench in KR40EndToEndTest.
TEST(KR40Pin, PinConfigValues) {
  PatternBench bench({{"P1", "Engine", "1", "7F", "10"}});
  bench.AddClass(1, {"00000"});
  auto* pattern = bench.CreateWith({bench.Pin("Engine", "P1")});
  auto* pin = pattern->GetPinAt(0);
  MessageCapture cap;
  EXPECT_TRUE(pin->IsPinConfigAllowed(4, 1));
  EXPECT_TRUE(pin->IsPinConfigAllowed(0, 0x100));  // low 8 bits count
  EXPECT_FALSE(pin->IsPinConfigAllowed(5, 1));
  EXPECT_FALSE(pin->IsPinConfigAllowed(0, 2));
  EXPECT_FALSE(pin->SetPinConfig(-1, 1, true));
  EXPECT_EQ(cap.Count(35), 3);
}

// ---- the safety interlock ----

struct ClassDef {
  std::int32_t id;
  std::vector<std::string> vectors;
};

TEST(Interlock, DerivesPinConfigAndClass) {
  struct Case {
    const char *name, *board;
    std::string pinClasses;             // the pin's failure class entries
    std::vector<ClassDef> classes;      // the system's failure classes
    std::vector<int> switchedOn;        // entries the user switches on, in order
    std::string config;                 // PinConfig afterwards
    std::int32_t classId, vectorIndex;  // -1: no class
  };
  // Entry 4 is forbidden by both candidates, the others by at most one.
  // Switching entry 2 on leaves class 1 only; it fits and forbids 3 and 4.
  // Switched on anyway although every candidate forbids it: no class, every
  // off entry 2. A pin whose classes the system does not know has no
  // candidate at all. The first fitting relay vector of the first fitting
  // class wins, in collection order. KR80 boards switch classes 1 to 3 only.
  const Case cases[] = {
      {"ForbiddenByAllIsTwo", "KR40", "1,2", {{1, {"00122"}}, {2, {"01202"}}}, {}, "00002", -1, -1},
      {"SwitchOnNarrows", "KR40", "1,2", {{1, {"00122"}}, {2, {"01202"}}}, {2}, "00122", 1, 0},
      {"NoCandidateAllTwo", "KR40", "1", {{1, {"00122"}}}, {4}, "22221", -1, -1},
      {"UnknownClassesAllTwo", "KR40", "8,9", {{1, {"00000"}}}, {}, "22222", -1, -1},
      {"FirstFittingVector", "KR40", "2,1", {{1, {"10000", "01000"}}, {2, {"01000"}}}, {1}, "01000", 1, 1},
      {"NothingOnFitsDontCare", "KR40", "3", {{3, {"02000"}}}, {}, "02000", 3, 0},
      {"KR80HighIdsNever", "KR80", "4,5", {{4, {"00000"}}, {5, {"00000"}}}, {}, "22222", -1, -1},
      {"KR80LowIdKept", "KR80", "5,2", {{2, {"00000"}}, {5, {"00000"}}}, {}, "00000", 2, 0},
      {"KR080SameRule", "KR080", "4", {{4, {"00000"}}}, {}, "22222", -1, -1},
      {"KR40HighIdsFine", "KR40", "4", {{4, {"00000"}}}, {}, "00000", 4, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PatternBench bench({{"P1", "Engine", c.pinClasses}}, c.board);
    for (const auto& def : c.classes) bench.AddClass(def.id, def.vectors);
    auto* pin = bench.CreateWith({bench.Pin("Engine", "P1")})->GetPinAt(0);
    for (int entry : c.switchedOn) pin->SetPinConfig(entry, 1, true);
    EXPECT_EQ(Config(pin), c.config);
    std::int32_t id = -1, index = -1;
    const bool held = pin->GetAdjustedFailureClass(id, index) != nullptr;
    EXPECT_EQ(pin->CanBeActivated(), held);
    EXPECT_EQ(std::pair(id, index), std::pair(c.classId, c.vectorIndex));
  }
}

// A class with a use limit of 1 goes to the first fitting pin, across
// patterns, and comes free when its holder leaves.
TEST(InterlockUses, LimitOfOneGoesToFirstPinUntilReleased) {
  PatternBench bench({{"P1", "Engine", "1"}, {"P2", "Engine", "1"}, {"P3", "Engine", "1"}});
  auto& limited = bench.AddClass(1, {"00000"}, 1);
  auto* first = bench.CreateWith({bench.Pin("Engine", "P1"), bench.Pin("Engine", "P2")}, "First");
  auto* p1 = first->GetPinAt(0);
  auto* p2 = first->GetPinAt(1);
  // The classes of P1 and P2, whether P2 can be activated, and the uses taken.
  auto state = [&] {
    return std::tuple(p1->GetFailureClassId(), p2->GetFailureClassId(), p2->CanBeActivated(),
                      limited.GetUseCount());
  };
  EXPECT_EQ(state(), std::tuple(1, -1, false, 1));
  // Checking again does not hand the use on.
  first->GetInterlock()->CheckAll();
  EXPECT_EQ(state(), std::tuple(1, -1, false, 1));

  auto* second = bench.CreateWith({bench.Pin("Engine", "P3")}, "Second");
  EXPECT_EQ(second->GetPinAt(0)->GetFailureClassId(), -1);

  // The holder leaves its pattern: the next check gives the class to P2.
  EXPECT_TRUE(first->RemovePins({p1}));
  EXPECT_EQ(std::pair(p2->GetFailureClassId(), limited.GetUseCount()), std::pair(1, 1));

  // Deleting the pattern gives its use back as well.
  EXPECT_TRUE(bench.patterns().RemovePattern("First"));
  EXPECT_EQ(limited.GetUseCount(), 0);
  second->GetInterlock()->CheckAll();
  EXPECT_EQ(std::pair(second->GetPinAt(0)->GetFailureClassId(), limited.GetUseCount()), std::pair(1, 1));
}

TEST(InterlockActivated, ActivatedPinKeepsClassThroughEveryCheck) {
  PatternBench bench({{"P1", "Engine", "1,2"}, {"P2", "Engine", "1"}});
  bench.AddClass(1, {"00000"}, 1);
  bench.AddClass(2, {"01000"});
  auto* pattern = bench.CreateWith({bench.Pin("Engine", "P1"), bench.Pin("Engine", "P2")});
  auto* p1 = pattern->GetPinAt(0);
  p1->SetActivated(true);
  // Settings that would give another class if the pin were checked.
  p1->SetPinConfigs({0, 1, 0, 0, 0});

  test::MessageCapture cap;
  EXPECT_FALSE(p1->SetPinConfig(2, 1, true));  // refused: activated
  pattern->GetInterlock()->CheckAll();
  pattern->GetInterlock()->CheckPin(p1);
  pattern->GetPinAt(1)->SetPinConfig(0, 1, true);
  EXPECT_TRUE(pattern->Reset());  // changes nothing, still runs the interlock

  EXPECT_EQ(std::tuple(p1->GetFailureClassId(), p1->GetRelayVectorIndex(), Config(p1), p1->CanBeActivated()),
            std::tuple(1, 0, "01000", true));
  // Its use stays taken: the other pin cannot have the class.
  EXPECT_EQ(pattern->GetPinAt(1)->GetFailureClassId(), -1);
  EXPECT_TRUE(cap.Numbers().empty());
}

// In the hidden service mode a PinConfig change checks its own pin only.
TEST(InterlockServiceMode, PinChangeChecksOnlyThatPin) {
  for (bool service : {false, true}) {
    SCOPED_TRACE(service ? "service mode" : "standard mode");
    PatternBench bench({{"P1", "Engine", "1"}, {"P2", "Engine", "1"}});
    if (service) bench.files().SetSetting("UserMode", kServiceModeCode);
    ResetUserMode();
    bench.AddClass(1, {"00002"});
    auto* pattern = bench.CreateWith({bench.Pin("Engine", "P1"), bench.Pin("Engine", "P2")});
    auto* p1 = pattern->GetPinAt(0);
    p1->SetPinConfigs({0, 0, 0, 0, 0});  // behind the interlock's back
    pattern->GetPinAt(1)->SetPinConfig(0, 1, true);
    EXPECT_EQ(Config(p1), service ? "00000" : "00002");
    EXPECT_EQ(Config(pattern->GetPinAt(1)), "10002");
  }
}

// ---- stored forms ----

using Bytes = std::vector<std::uint8_t>;

// The system of the stored forms: the pins of Lines() unless told otherwise, classes 1 and 2.
struct StorageBench : PatternBench {
  explicit StorageBench(const std::vector<PinLine>& lines = Lines()) : PatternBench(lines) {
    // Entry 2 is forbidden by both: PinConfig holds a 2 to store.
    AddClass(1, {"00200", "10200"});
    AddClass(2, {"01200"});
  }
};

// Alpha (Engine P1 with entry 0 on, Engine P2 with entry 1 on), Beta (Brake
// P1), and folders: root → Group (Alpha, Beta, Alpha) → Sub (Beta); root →
// Empty; root itself lists Beta.
Bytes BuildAndSave(PatternBench& bench) {
  auto* alpha = bench.CreateWith({bench.Pin("Engine", "P1"), bench.Pin("Engine", "P2")}, "Alpha");
  auto* beta = bench.CreateWith({bench.Pin("Brake", "P1")}, "Beta");
  EXPECT_TRUE(alpha->GetPinAt(0)->SetPinConfig(0, 1, true));
  EXPECT_TRUE(alpha->GetPinAt(1)->SetPinConfig(1, 1, true));
  alpha->SetViewOpen(true);
  auto* group = bench.root().CreateChild("Group");
  group->AddPattern(alpha);
  group->AddPattern(beta);
  group->AddPattern(alpha);
  group->CreateChild("Sub")->AddPattern(beta);
  bench.root().CreateChild("Empty");
  bench.root().AddPattern(beta);
  return bench.Save(true);
}

TEST(PatternStorage, RoundTripReproducesPatternsFoldersAndBytes) {
  StorageBench bench;
  const Bytes first = BuildAndSave(bench);
  // A write-protected document loads all the same: KR60Storage.
  MessageCapture cap;
  bench.Load(first, true);
  EXPECT_TRUE(cap.Numbers().empty());
  auto& patterns = bench.patterns();
  auto* alpha = patterns.FindPattern("Alpha");
  auto* beta = patterns.FindPattern("Beta");
  EXPECT_EQ(std::pair(alpha->GetViewFlag(), beta->GetViewFlag()), std::pair(1, 0));
  // Saved where nothing shows views (command line, scripts), the open view stays stored.
  patterns.OpenSavedViews();
  EXPECT_EQ(bench.Save(true), first);
  // Which pins and folders hold what is seen in the bytes saved again (and
  // their layout in DocumentTest); the classes derived again after a load,
  // in the command line's and Python's documents (DocCliTest,
  // test_save_keeps_what_the_script_built).

  // The loaded view flag reopens the view once.
  std::vector<std::string> opened;
  patterns.SetViewOpener([&](QFCAbstractFailurePattern& p) {
    opened.push_back(p.GetName());
    p.SetViewOpen(true);
  });
  patterns.OpenSavedViews();
  patterns.OpenSavedViews();
  EXPECT_EQ(opened, std::vector<std::string>{"Alpha"});
  EXPECT_EQ(alpha->GetViewFlag(), -1);

  EXPECT_EQ(bench.Save(true), first);
}

TEST(PatternStorage, LostPinsAreReportedOnceAndKept) {
  const Bytes saved = [] {
    StorageBench original;
    return BuildAndSave(original);
  }();
  // The pin file lost Engine P2 and the whole Brake ECU.
  StorageBench bench({{"P1", "Engine", "1,2", "10", "1"}});
  MessageCapture cap;
  bench.Load(saved, true);
  EXPECT_EQ(Said(cap), "140/2 Pin name: P2,ECU name: Engine|\n140/2 Pin name: P1,ECU name: Brake|");
  // The load counting as a change and Beta keeping its only pin:
  // SavedDocumentTest.PinsThatLeftThePinFileMarkTheDocumentChanged (DocumentTest).
  EXPECT_EQ(bench.patterns().GetLostPinsOnLoad(), 2);

  auto* alpha = bench.patterns().FindPattern("Alpha");
  auto* lost = alpha->GetPinAt(1);
  EXPECT_TRUE(alpha->GetPinAt(0)->IsFromPinFile());
  // PinConfig keeps the stored values, untouched by the interlock.
  EXPECT_EQ(std::tuple(lost->IsFromPinFile(), lost->GetPinName(), lost->GetEcuName(), Config(lost),
                       lost->GetFailureClassId(), lost->CanBeActivated()),
            std::tuple(false, "P2", "Engine", "01200", -1, false));

  cap.Clear();
  EXPECT_EQ(alpha->SetFailureClass(lost, 2, 0), E_FAULTBOX_PIN_WAS_DELETED_FROM_PIN_FILE);
  EXPECT_EQ(Said(cap), "149/3 P2|Engine");

  // Saved again, the placeholders keep their pins' records: the next load
  // finds the same lost pins and the bytes stay the same.
  const Bytes second = bench.Save(true);
  cap.Clear();
  bench.Load(second, true);
  EXPECT_EQ(cap.Count(140), 2);
  EXPECT_EQ(bench.Save(true), second);
}

TEST(PatternStorage, PatternThatCannotBeCreatedEndsTheLoad) {
  StorageBench bench;
  const Bytes saved = BuildAndSave(bench);
  bench.MakeCollection();
  bench.patterns().refuse = true;
  MessageCapture cap;
  Archive ar(saved);
  EXPECT_THROW(bench.patterns().Serialize(ar), ArchiveException);
  EXPECT_EQ(cap.Count(94), 1);
}

TEST(PatternFolders, RootNameAndDroppedReferencesOnLoad) {
  PatternBench bench(Lines());
  bench.Create("Known");
  Archive stored;
  stored.WriteString("Stored root name");
  for (std::uint32_t count : {0, 3}) stored.WriteU32(count);  // folders, then patterns
  for (const char* name : {"Gone", "Known", "known"}) stored.WriteString(name);
  Archive ar(stored.Data());
  bench.root().Serialize(ar);
  EXPECT_EQ(bench.root().GetName(), ResourceText(6768));
  ASSERT_EQ(bench.root().GetPatternCount(), 1);
  EXPECT_EQ(bench.root().GetPatternAt(0)->GetName(), "Known");
}

// A chain of `depth` nested folder records.
Bytes Chain(int depth) {
  Archive ar;
  for (int level = 1; level <= depth; ++level) {
    ar.WriteString("F");
    ar.WriteU32(level < depth ? 1 : 0);
    if (level < depth) ar.WriteString("F");
  }
  for (int level = 1; level <= depth; ++level) ar.WriteU32(0);
  return ar.Data();
}

TEST(PatternFolders, NestingIsLimitedTo64Levels) {
  PatternBench bench(Lines());
  Archive deepest(Chain(QFCFailurePatternNode::kMaxDepth)),
      tooDeep(Chain(QFCFailurePatternNode::kMaxDepth + 1));
  EXPECT_NO_THROW(bench.root().Serialize(deepest));
  EXPECT_THROW(bench.root().Serialize(tooDeep), ArchiveException);
  // No deeper tree can be built, so every saved tree loads again.
  QFCFailurePatternNode* node = &bench.root();
  while (QFCFailurePatternNode* child = node->CreateChild("F")) node = child;
  EXPECT_EQ(node->GetDepth(), QFCFailurePatternNode::kMaxDepth);
}

TEST(PatternFolders, DeletingAPatternDropsEveryReference) {
  StorageBench bench;
  BuildAndSave(bench);
  auto* alpha = bench.patterns().FindPattern("Alpha");
  auto* beta = bench.patterns().FindPattern("Beta");
  EXPECT_FALSE(bench.root().AddPattern(nullptr));
  EXPECT_TRUE(bench.patterns().RemovePattern("Alpha"));
  // Group held Alpha twice, around Beta; the root and Sub only Beta.
  QFCFailurePatternNode* group = bench.root().GetChildAt(0);
  EXPECT_EQ(std::tuple(group->GetPatternCount(), group->GetPatternAt(0), bench.root().GetPatternAt(0),
                       group->GetChildAt(0)->GetPatternAt(0)),
            std::tuple(1, beta, beta, beta));
  EXPECT_FALSE(group->RemovePatternRef(alpha));
}

}  // namespace
}  // namespace faultbox
