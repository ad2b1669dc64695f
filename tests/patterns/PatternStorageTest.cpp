// The stored forms of patterns and folders: a round trip that reproduces
// everything and saves again to the same bytes, lost pins kept as
// placeholders, folder records and their limits, and damaged input. The
// folders' bytes and a file cut at every byte are seen through the whole
// document in DocumentTest.
#include <gtest/gtest.h>

#include "patterns/PatternTestBench.h"
#include "platform/Archive.h"
#include "platform/MessageTable.h"
#include "support/ConfigMessages.h"

namespace faultbox {
namespace {

using test::Config;
using test::MessageCapture;
using test::PatternBench;
using test::PinLine;
using test::Said;

using Bytes = std::vector<std::uint8_t>;

std::vector<PinLine> Lines() {
  return {
      {"P1", "Engine", "1,2", "10", "1"}, {"P2", "Engine", "2", "11", "2"}, {"P1", "Brake", "1", "12", "3"}};
}

void AddClasses(PatternBench& bench) {
  bench.AddClass(1, {"00000", "10000"});
  bench.AddClass(2, {"01200"});
}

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
  PatternBench bench(Lines());
  AddClasses(bench);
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
  Bytes saved;
  {
    PatternBench original(Lines());
    AddClasses(original);
    saved = BuildAndSave(original);
  }
  // The pin file lost Engine P2 and the whole Brake ECU.
  PatternBench bench({{"P1", "Engine", "1,2", "10", "1"}});
  AddClasses(bench);
  MessageCapture cap;
  bench.Load(saved, true);
  EXPECT_EQ(Said(cap), "140/2 Pin name: P2,ECU name: Engine|\n140/2 Pin name: P1,ECU name: Brake|");
  // The load counting as a change and Beta keeping its only pin:
  // SavedDocumentTest.PinsThatLeftThePinFileMarkTheDocumentChanged (DocumentTest).
  EXPECT_EQ(bench.patterns().GetLostPinsOnLoad(), 2);

  auto* alpha = bench.patterns().FindPattern("Alpha");
  auto* lost = alpha->GetPinAt(1);
  EXPECT_TRUE(alpha->GetPinAt(0)->IsFromPinFile());
  EXPECT_FALSE(lost->IsFromPinFile());
  EXPECT_EQ(std::pair(lost->GetPinName(), lost->GetEcuName()),
            std::pair(std::string("P2"), std::string("Engine")));
  EXPECT_EQ(Config(lost), "01200");  // stored values, untouched by the interlock
  EXPECT_EQ(std::pair(lost->GetFailureClassId(), lost->CanBeActivated()), std::pair(-1, false));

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
  PatternBench bench(Lines());
  AddClasses(bench);
  const Bytes saved = BuildAndSave(bench);
  bench.DropCollection();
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
  {
    Archive ar(Chain(QFCFailurePatternNode::kMaxDepth));
    EXPECT_NO_THROW(bench.root().Serialize(ar));
  }
  {
    Archive ar(Chain(QFCFailurePatternNode::kMaxDepth + 1));
    EXPECT_THROW(bench.root().Serialize(ar), ArchiveException);
  }
  // No deeper tree can be built, so every saved tree loads again.
  QFCFailurePatternNode* node = &bench.root();
  while (QFCFailurePatternNode* child = node->CreateChild("F")) node = child;
  EXPECT_EQ(node->GetDepth(), QFCFailurePatternNode::kMaxDepth);
}

TEST(PatternFolders, DeletingAPatternDropsEveryReference) {
  PatternBench bench(Lines());
  auto* a = bench.Create("A");
  auto* b = bench.Create("B");
  bench.root().AddPattern(a);
  bench.root().AddPattern(b);
  bench.root().AddPattern(a);
  bench.root().CreateChild("X")->CreateChild("Y")->AddPattern(a);
  EXPECT_FALSE(bench.root().AddPattern(nullptr));
  EXPECT_TRUE(bench.patterns().RemovePattern("A"));
  ASSERT_EQ(bench.root().GetPatternCount(), 1);
  EXPECT_EQ(bench.root().GetPatternAt(0), b);
  EXPECT_EQ(bench.root().GetChildAt(0)->GetChildAt(0)->GetPatternCount(), 0);
  EXPECT_FALSE(bench.root().RemovePatternRef(a));
}

}  // namespace
}  // namespace faultbox
