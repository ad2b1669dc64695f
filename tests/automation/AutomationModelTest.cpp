// The automation object model over documents opened as a script opens them:
// the lifetime rule of what a script keeps, which only the sanitizer builds
// can check, the class wrappers and the mark of a running call. Python's
// tests drive the rest of the model on the same benches.
#include <gtest/gtest.h>

#include <array>

#include "automation/AutomationBench.h"
#include "config/QFCAbstractFailureClasses.h"
#include "patterns/QFCAbstractFailurePattern.h"
#include "patterns/QFCAbstractFailurePatternPin.h"
#include "platform/MessageTable.h"

namespace faultbox {
namespace {

using test::AutomationBench;
using test::LastError;

Variant At(std::int64_t index) {
  return Variant{index};
}
Variant Named(const std::string& name) {
  return Variant{name};
}

// A KR40 document opened as a script opens it, with a pattern Alpha that
// holds Engine P1.
class AutomationModelTest : public ::testing::Test {
 protected:
  AutomationBench bench;
  std::shared_ptr<QFCSystemImpl> system = bench.Open("a.fss");
  std::shared_ptr<QFCBaseFailurePatternImpl> pattern =
      bench.MakePattern(*system, "Alpha", {{"P1", "Engine"}});
  std::shared_ptr<QFCBaseFailurePatternPinImpl> pin = AutomationBench::Pin(*pattern, 0);
};

// Every wrapper reached from a system fails with the kept text once the
// system is closed, and can still be released. The system's name and
// Connect, the patterns' count and walk, a pattern's name and Activate, a
// pin's PinConfig and a class's ID fail so in Python's
// test_a_kept_reference_of_a_closed_system, with the count of systems.
TEST_F(AutomationModelTest, KeptReferencesOfAClosedSystemFailWithTheKeptText) {
  std::shared_ptr<QFCFailurePatternsImpl> patterns;
  std::shared_ptr<QFCFailureClassesImpl> classes;
  std::shared_ptr<QFCFailureClassImpl> failureClass;
  std::shared_ptr<QFCFailurePatternPinsImpl> pins;
  ASSERT_EQ(system->get_FailurePatterns(patterns), FAULTBOX_OK);
  ASSERT_EQ(system->get_FailureClasses(classes), FAULTBOX_OK);
  ASSERT_EQ(classes->Item(At(0), failureClass), FAULTBOX_OK);
  ASSERT_EQ(pattern->get_Pins(pins), FAULTBOX_OK);
  std::shared_ptr<QFCEnumVariant> enumerator;
  ASSERT_EQ(pins->get__NewEnum(enumerator), FAULTBOX_OK);

  ASSERT_EQ(system->Close(), FAULTBOX_OK);
  const std::string kept = ResourceString(8907);
  std::string text;
  std::int32_t number = 0;
  const std::function<HRESULT()> calls[] = {
      [&] { return system->Close(); },  [&] { return classes->get_Version(text); },
      [&] { return pattern->Reset(); }, [&] { return pins->get_Count(number); },
      [&] { return pin->Select(); },    [&] { return enumerator->Reset(); },
  };
  for (std::size_t i = 0; i < std::size(calls); ++i) {
    EXPECT_EQ(calls[i](), E_FAULTBOX) << i;
    EXPECT_EQ(LastError(), kept) << i;
  }
  EXPECT_FALSE(system->IsAttached());
  // Released after the model is gone, in any order.
  system.reset();
  pin.reset();
  enumerator.reset();
  pins.reset();
  pattern.reset();
  bench.DropRoot();
  failureClass.reset();
}

TEST_F(AutomationModelTest, EndOfTheRootDetachesWhatScriptsKeep) {
  std::shared_ptr<QFCSystemsImpl> systems;
  ASSERT_EQ(bench.root().get_Systems(systems), FAULTBOX_OK);
  bench.DropRoot();
  std::int32_t count = 0;
  EXPECT_EQ(systems->get_Count(count), E_FAULTBOX);
  EXPECT_EQ(system->Connect(), E_FAULTBOX);
  EXPECT_EQ(LastError(), ResourceString(8907));
}

// What a script removes leaves its wrappers detached, and the collections of
// a removed pattern fail instead of reaching freed pins.
TEST_F(AutomationModelTest, RemovedPinsAndPatternsLeaveTheirWrappersDetached) {
  auto alpha = bench.MakePattern(*system, "Beta", {{"P1", "Engine"}, {"P1", "Brake"}, {"P2", "Engine"}});
  std::shared_ptr<QFCFailurePatternsImpl> patterns;
  std::shared_ptr<QFCFailurePatternPinsImpl> pins;
  ASSERT_EQ(system->get_FailurePatterns(patterns), FAULTBOX_OK);
  ASSERT_EQ(alpha->get_Pins(pins), FAULTBOX_OK);
  auto removed = AutomationBench::Pin(*alpha, 1);
  EXPECT_EQ(pins->Remove(Named("P1"), "Brake"), FAULTBOX_OK);
  EXPECT_FALSE(removed->IsAttached());
  EXPECT_EQ(patterns->Remove(Named("Beta")), FAULTBOX_OK);
  EXPECT_FALSE(alpha->IsAttached());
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
  ASSERT_EQ(pin->SetFailureClass(2, At(0)), FAULTBOX_OK);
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
  EXPECT_EQ(classes->Item(Named("Class 2"), item), FAULTBOX_OK);
  EXPECT_EQ(item, adjusted);
  std::vector<std::string> names;
  EXPECT_EQ(classes->get_Names(names) | classes->get_Version(name), FAULTBOX_OK);
  EXPECT_EQ(names, (std::vector<std::string>{"Class 1", "Class 2", "Class 3"}));
  EXPECT_EQ(name, "1.0");
  // A class that leaves the collection leaves its wrapper detached.
  QFCSystem* model = system->GetOwner();
  model->GetFailureClasses()->RemoveAll();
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

}  // namespace
}  // namespace faultbox
