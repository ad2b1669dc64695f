// The administration of the open systems: default names, lookup without
// regard to case, renaming, removal, the same-HIL question and deactivating
// everything.
#include <gtest/gtest.h>

#include "patterns/QFCAbstractFailurePattern.h"
#include "patterns/QFCAbstractFailurePatternPin.h"
#include "support/MessageCapture.h"
#include "systems/QFCSystem.h"
#include "systems/QFCSystemAdmin.h"
#include "systems/SystemTestBench.h"

namespace faultbox {
namespace {

using test::MessageCapture;
using test::PinFile;

// An administration and the bench's KR40 pin file to open systems of.
class SystemAdminTest : public ::testing::Test {
 protected:
  QFCSystem* Open(const test::PinFileText& pinFile = PinFile::KR40(), const std::string& name = "bench.csv") {
    QFCSystem* system = nullptr;
    EXPECT_EQ(admin_.Open(bench_.Write(name, pinFile), 1, "", "", system), FAULTBOX_OK);
    return system;
  }

  test::Bench bench_;
  QFCSystemAdmin admin_;
};

TEST_F(SystemAdminTest, DefaultNamesFillTheFirstGap) {
  std::vector<std::string> names;
  for (int i = 0; i < 3; ++i) names.push_back(Open()->GetName());
  EXPECT_EQ(names, (std::vector<std::string>{"System 1", "System 2", "System 3"}));

  EXPECT_TRUE(admin_.Rename(admin_.GetAt(1), "Bench"));
  EXPECT_EQ(Open()->GetName(), "System 2");
  // A name in other case is taken, too.
  ASSERT_TRUE(admin_.Rename(admin_.GetAt(3), "SYSTEM 2"));
  EXPECT_EQ(Open()->GetName(), "System 4");
  EXPECT_EQ(admin_.GetCount(), 5);
}

TEST_F(SystemAdminTest, FailedOpenLeavesNothingBehind) {
  QFCSystem* system = Open();
  MessageCapture cap;
  const std::string broken = bench_.Write("broken.csv", PinFile::KR60().Set("Potential1", "UBATT"));
  EXPECT_EQ(admin_.Open(broken, 1, "", "", system), E_FAULTBOX_CONSISTENCY_CHECK);
  EXPECT_EQ(system, nullptr);
  EXPECT_EQ(cap.Count(128), 1);
  EXPECT_EQ(admin_.GetCount(), 1);
  // The name the failed system had is free again.
  EXPECT_EQ(admin_.GetDefaultName(), "System 2");
}

TEST_F(SystemAdminTest, LookupRenameAndRemove) {
  QFCSystem* first = Open();
  QFCSystem* second = Open();
  QFCSystem* third = Open();
  ASSERT_TRUE(admin_.Rename(first, "Bench"));

  EXPECT_EQ(admin_.FindByName("BENCH"), first);
  EXPECT_EQ(admin_.FindByName("bench"), first);
  EXPECT_EQ(admin_.FindByName("Bench 2"), nullptr);
  EXPECT_TRUE(admin_.IsNameUsed("system 2"));
  EXPECT_FALSE(admin_.IsNameUsed("system 2", second));
  EXPECT_EQ(admin_.GetAt(-1), nullptr);
  EXPECT_EQ(admin_.GetAt(admin_.GetCount()), nullptr);
  EXPECT_EQ(admin_.GetAt(2), third);

  MessageCapture cap;
  EXPECT_FALSE(admin_.Rename(second, "BENCH"));
  EXPECT_FALSE(admin_.Rename(nullptr, "Other"));
  EXPECT_EQ(cap.Numbers(), (std::vector<int>{88, 35}));
  EXPECT_EQ(cap.records[0].first, "BENCH");
  EXPECT_EQ(second->GetName(), "System 2");
  // A system may change the case of its own name.
  EXPECT_TRUE(admin_.Rename(first, "BENCH"));
  EXPECT_EQ(first->GetName(), "BENCH");

  cap.Clear();
  admin_.Remove("system 2");
  admin_.Remove("nothing of that name");
  ASSERT_EQ(cap.Numbers(), std::vector<int>{117});
  EXPECT_EQ(cap.records[0].errorClass, 1);
  EXPECT_EQ(cap.records[0].first, "System 2");
  ASSERT_EQ(admin_.GetCount(), 2);
  EXPECT_EQ(admin_.GetAt(0), first);
  EXPECT_EQ(admin_.GetAt(1), third);
}

// How the FIU addresses of connected KR60 systems compare, that a system
// that is not connected and the asking one itself never count, is seen end to
// end in SystemConnectionTest's KR60SameHil; these are the KR40 cases.
TEST_F(SystemAdminTest, SameHilFindsNoOther) {
  // A KR40 system asks, then a KR60 system whose FIU address is the 0 a KR40 system has none of.
  for (const bool kr60 : {false, true}) {
    SCOPED_TRACE(kr60 ? "KR60" : "KR40");
    QFCSystem* system =
        Open(kr60 ? PinFile::KR60().Set("FIULoadAddress", "0_0_0") : PinFile::KR40(), "a.csv");
    QFCSystem* other = Open(PinFile::KR40(), "b.csv");
    other->SetConnectedFlag(true);
    EXPECT_EQ(admin_.FindOtherSystemOnSameHil(system), nullptr);
    admin_.Remove(system->GetName());
    admin_.Remove(other->GetName());
  }
}

TEST_F(SystemAdminTest, DeactivateAllWithoutConnectionKeepsThePatternActivated) {
  QFCSystem* system = Open();
  QFCAbstractFailurePattern* alpha = nullptr;
  ASSERT_EQ(system->CreatePattern("Alpha", alpha), FAULTBOX_OK);
  ASSERT_TRUE(alpha->AddPins({system->FindPin("Engine", "P1")}));
  alpha->GetPinAt(0)->SetActivated(true);

  MessageCapture cap;
  EXPECT_NE(admin_.DeactivateAll(), FAULTBOX_OK);
  EXPECT_TRUE(system->IsPatternActivated());  // nothing could be sent
  EXPECT_EQ(cap.Count(120), 1);
  EXPECT_FALSE(alpha->GetPinAt(0)->IsSelected());
}

TEST_F(SystemAdminTest, ConnectedSystemsInOrderOfCreation) {
  std::vector<QFCSystem*> systems;
  for (int i = 0; i < 4; ++i) systems.push_back(Open());
  systems[3]->SetConnectedFlag(true);
  systems[1]->SetConnectedFlag(true);
  std::vector<QFCSystem*> connected = {nullptr};
  admin_.GetConnectedSystems(connected);
  EXPECT_EQ(connected, (std::vector<QFCSystem*>{nullptr, systems[1], systems[3]}));
  MessageCapture cap;
  EXPECT_EQ(admin_.FindOtherSystemOnSameHil(nullptr), nullptr);
  EXPECT_EQ(cap.Numbers(), std::vector<int>{35});
}

}  // namespace
}  // namespace faultbox
