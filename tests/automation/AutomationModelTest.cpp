// The automation object model over documents opened as a script opens them:
// the lifetime rule of what a script keeps, which only the sanitizer builds
// can check, the class wrappers and the mark of a running call; the
// conversion of variant arguments and the published enumerations. Python's
// tests drive the rest of the model on the same benches.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

#include "automation/AutomationTypes.h"
#include "automation/QFCAutomationCall.h"
#include "automation/QFCFailureClassesImpl.h"
#include "automation/QFCFailurePatternImpl.h"
#include "automation/QFCFailurePatternPinImpl.h"
#include "automation/QFCFailurePatternPinsImpl.h"
#include "automation/QFCFailurePatternsImpl.h"
#include "automation/QFCFaultInjectionImpl.h"
#include "automation/QFCSystemImpl.h"
#include "automation/QFCSystemsImpl.h"
#include "config/QFCAbstractFailureClasses.h"
#include "patterns/QFCAbstractFailurePattern.h"
#include "patterns/QFCAbstractFailurePatternPin.h"
#include "platform/MessageTable.h"
#include "systems/QFCFaultboxDoc.h"
#include "systems/QFCSystem.h"
#include "systems/QFCSystemAdmin.h"
#include "systems/SystemTestBench.h"

namespace faultbox {
namespace {

// The description of the calling thread's error information, "" without one.
std::string LastError() {
  QFTErrorInfo info;
  return GetErrorInfo(info) ? info.description : std::string();
}

// Classes 1 to 3 of the KR40 family: load relay 0, 1 or 2 on, the others
// off; a pin whose PinConfig switches nothing on has no class.
std::string KR40Classes() {
  auto classes = QFCAbstractFailureClasses::Create(1);
  classes->SetVersion("1.0");
  for (int id = 1; id <= 3; ++id)
    test::AddClass(*classes, id, {test::Relays({{static_cast<std::size_t>(id - 1)}}, kRelayOff)});
  const std::vector<std::uint8_t> bytes = StoreFailureClasses(*classes);
  return std::string(bytes.begin(), bytes.end());
}

// A KR40 document saved into a temporary bench and opened through the root
// object as a script opens it, with a pattern Alpha that holds Engine P1.
class AutomationModelTest : public ::testing::Test {
 protected:
  AutomationModelTest() {
    const std::string pinFile = bench.Write("kr40.csv", test::PinFile::KR40());
    // After the pin file: writing it writes the sample classes too.
    bench.WriteFile("kr40.fcd", KR40Classes());
    {
      QFCSystemAdmin admin;
      QFCFaultboxDoc doc(admin, QFCFaultboxDoc::PlatformOfPath(bench.File("a.fss")));
      EXPECT_TRUE(doc.OnNewDocument(pinFile, 1, "Tester", "Rig 7"));
      EXPECT_TRUE(doc.OnSaveDocument(bench.File("a.fss")));
    }
    EXPECT_EQ(root->get_Systems(systems), FAULTBOX_OK);
    EXPECT_EQ(systems->Open(bench.File("a.fss"), system), FAULTBOX_OK) << LastError();
    EXPECT_EQ(system->get_FailurePatterns(patterns), FAULTBOX_OK);
    EXPECT_EQ(patterns->Add("Alpha", pattern), FAULTBOX_OK);
    EXPECT_EQ(pattern->get_Pins(pins), FAULTBOX_OK);
    EXPECT_EQ(pins->Add("P1", "Engine", pin), FAULTBOX_OK);
  }

  // Discards every document, as a script's end does.
  void DropRoot() {
    systems.reset();
    root.reset();
  }

  test::Bench bench;
  std::shared_ptr<QFCFaultInjectionImpl> root = QFCFaultInjectionImpl::Create();
  std::shared_ptr<QFCSystemsImpl> systems;
  std::shared_ptr<QFCSystemImpl> system;
  std::shared_ptr<QFCFailurePatternsImpl> patterns;
  std::shared_ptr<QFCBaseFailurePatternImpl> pattern;
  std::shared_ptr<QFCFailurePatternPinsImpl> pins;
  std::shared_ptr<QFCBaseFailurePatternPinImpl> pin;
};

// Every wrapper reached from a system fails with the kept text once the
// system is closed, and can still be released. The system, its patterns, a
// pattern, a pin and a class fail so in Python's
// test_a_kept_reference_of_a_closed_system, with the count of systems; here
// the classes, a pattern's pins and a walk begun before the close.
TEST_F(AutomationModelTest, KeptReferencesOfAClosedSystemFailWithTheKeptText) {
  std::shared_ptr<QFCFailureClassesImpl> classes;
  std::shared_ptr<QFCFailureClassImpl> failureClass;
  ASSERT_EQ(system->get_FailureClasses(classes), FAULTBOX_OK);
  ASSERT_EQ(classes->Item(Variant{std::int64_t{0}}, failureClass), FAULTBOX_OK);
  std::shared_ptr<QFCEnumVariant> enumerator;
  ASSERT_EQ(pins->get__NewEnum(enumerator), FAULTBOX_OK);

  ASSERT_EQ(system->Close(), FAULTBOX_OK);
  std::string text;
  std::int32_t number = 0;
  const std::function<HRESULT()> calls[] = {[&] { return classes->get_Version(text); },
                                            [&] { return pins->get_Count(number); },
                                            [&] { return enumerator->Reset(); }};
  std::vector<std::pair<HRESULT, std::string>> results;
  for (const auto& call : calls) results.push_back({call(), LastError()});
  EXPECT_EQ(results, decltype(results)(std::size(calls), {E_FAULTBOX, ResourceString(8907)}));
  // Released after the model is gone, in any order.
  system.reset();
  pin.reset();
  enumerator.reset();
  pins.reset();
  pattern.reset();
  DropRoot();
  failureClass.reset();
  patterns.reset();
}

TEST_F(AutomationModelTest, EndOfTheRootDetachesWhatScriptsKeep) {
  std::shared_ptr<QFCSystemsImpl> kept = systems;
  DropRoot();
  std::int32_t count = 0;
  EXPECT_EQ(kept->get_Count(count), E_FAULTBOX);
  EXPECT_EQ(system->Connect(), E_FAULTBOX);
  EXPECT_EQ(LastError(), ResourceString(8907));
}

// What a script removes leaves its wrappers detached, and the collections of
// a removed pattern fail instead of reaching freed pins; the removed
// pattern's own wrapper is Python's test_pattern_and_pin_collections.
TEST_F(AutomationModelTest, RemovedPinsAndPatternsLeaveTheirWrappersDetached) {
  std::shared_ptr<QFCBaseFailurePatternPinImpl> removed, last;
  // Between two others, with its pin name also at another ECU.
  ASSERT_EQ(pins->Add("P1", "Brake", removed), FAULTBOX_OK);
  ASSERT_EQ(pins->Add("P2", "Engine", last), FAULTBOX_OK);
  EXPECT_EQ(pins->Remove(Variant{std::string("P1")}, "Brake"), FAULTBOX_OK);
  EXPECT_FALSE(removed->IsAttached());
  EXPECT_EQ(patterns->Remove(Variant{std::string("Alpha")}), FAULTBOX_OK);
  std::int32_t count = 0;
  EXPECT_EQ(pins->get_Count(count), E_FAULTBOX);

  // A system that never read its pin file has no interface settings.
  QFCSystem unopened("Unopened", bench.File("kr40.csv"), 1, "", "");
  std::array<std::int32_t, 3> read = {7, 7, 7};
  EXPECT_EQ(QFCSystemImpl::Of(unopened)->InterfaceParameter(read[0], read[1], read[2]), FAULTBOX_OK);
  EXPECT_EQ(read, (std::array<std::int32_t, 3>{-1, -1, -1}));
}

TEST_F(AutomationModelTest, PinValuesAndFailureClasses) {
  EXPECT_EQ(pin->Select(), E_FAULTBOX_FAILURECLASS_NOT_CONFIGURATED);
  std::vector<std::int32_t> list;
  ASSERT_EQ(pin->get_ModuleChannel(list), FAULTBOX_OK);
  EXPECT_EQ(list, (std::vector<std::int32_t>{1}));
  ASSERT_EQ(pin->SetFailureClass(2, Variant{std::int64_t{0}}), FAULTBOX_OK);
  std::shared_ptr<QFCFailureClassImpl> adjusted;
  ASSERT_EQ(pin->get_AdjustedFailureClass(adjusted), FAULTBOX_OK);
  std::string name;
  std::int32_t size = 0;
  EXPECT_EQ(adjusted->get_Name(name) | adjusted->get_RelayVectorSize(size), FAULTBOX_OK);
  EXPECT_EQ(std::pair(name, size), std::pair(std::string("Class 2"), 1));

  // The same class object comes as the same wrapper from either side.
  std::shared_ptr<QFCFailureClassesImpl> classes;
  std::shared_ptr<QFCFailureClassImpl> item;
  ASSERT_EQ(system->get_FailureClasses(classes), FAULTBOX_OK);
  EXPECT_EQ(classes->Item(Variant{std::string("Class 2")}, item), FAULTBOX_OK);
  EXPECT_EQ(item, adjusted);
  std::vector<std::string> names;
  EXPECT_EQ(classes->get_Names(names) | classes->get_Version(name), FAULTBOX_OK);
  EXPECT_EQ(std::pair(names, name),
            std::pair(std::vector<std::string>{"Class 1", "Class 2", "Class 3"}, std::string("1.0")));
  // A class that leaves the collection leaves its wrapper detached.
  system->GetOwner()->GetFailureClasses()->RemoveAll();
  EXPECT_EQ(item->get_Name(name), E_FAULTBOX);
  EXPECT_EQ(LastError(), ResourceString(8907));
}

// While a member runs, the document and its views can tell that a script
// called: they leave out their questions.
class CallWatcher : public QFCObjectObserver {
 public:
  void OnUpdate(QFCAbstractObjectData*, int, void*) override {
    seen.push_back(QFCAutomationCall::InProgress());
  }
  std::vector<bool> seen;
};

TEST_F(AutomationModelTest, TheCallMarkHoldsOnlyWhileAMemberRuns) {
  ASSERT_EQ(pin->SetFailureClass(1), FAULTBOX_OK);
  CallWatcher watcher;
  system->GetOwner()->AddObserver(&watcher);
  ASSERT_EQ(pin->Select(), FAULTBOX_OK);
  EXPECT_FALSE(QFCAutomationCall::InProgress());
  system->GetOwner()->RemoveObserver(&watcher);
  ASSERT_FALSE(watcher.seen.empty());
  for (bool inProgress : watcher.seen) EXPECT_TRUE(inProgress);
}

// ---- variant arguments and enumerations ----

TEST(AutomationTypesTest, VariantToInt32) {
  struct Case {
    const char* name;
    Variant value;
    bool converts;
    std::int32_t expected;
  } cases[] = {
      // False, numbers, halves rounded to even, None, model objects, lists
      // and texts with or without letters come from Python in
      // test_systems_item_by_every_python_kind and test_interface_parameter;
      // these are the edges.
      {"true is -1", Variant{true}, true, -1},
      {"lowest", Variant{std::int64_t{std::numeric_limits<std::int32_t>::min()}}, true,
       std::numeric_limits<std::int32_t>::min()},
      {"above range", Variant{std::int64_t{1} << 31}, false, 0},
      {"below range", Variant{-(std::int64_t{1} << 31) - 1}, false, 0},
      {"negative fraction", Variant{-1.4}, true, -1},
      {"not a number", Variant{std::nan("")}, false, 0},
      {"real out of range", Variant{3e9}, false, 0},
      {"signed text with blanks", Variant{std::string(" +5 ")}, true, 5},
      {"negative text", Variant{std::string("-5")}, true, -5},
      {"empty text", Variant{std::string()}, false, 0},
      {"text out of range", Variant{std::string("2147483648")}, false, 0},
  };
  for (const Case& c : cases) {
    std::int32_t out = 7;
    EXPECT_EQ(VariantToInt32(c.value, out), c.converts) << c.name;
    // A refused value leaves the target alone.
    EXPECT_EQ(out, c.converts ? c.expected : 7) << c.name;
  }
}

// Which enumerations there are, and how many result codes, the Python
// module's test_root_and_constants checks through the binding.
TEST(AutomationTypesTest, EnumerationsCarryEveryConstant) {
  for (const QFTEnumeration& e : AutomationEnumerations()) {
    for (const QFTNamedConstant& c : e.constants) {
      ASSERT_NE(c.name, nullptr) << e.name;
      EXPECT_NE(std::string(c.name), "") << e.name << " " << c.value;
      if (std::string(e.name) == "FaultboxErrors") {
        EXPECT_NE(std::string(c.help), "") << c.name;
      }
    }
  }
}

}  // namespace
}  // namespace faultbox
