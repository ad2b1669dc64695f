// Documents: the stored bytes element by element, save-load-save, the
// refusals of opening and saving, the pin file search, and a damaged file cut
// at every byte.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <tuple>

#include "TestPaths.h"
#include "config/QFCECU.h"
#include "patterns/QFCAbstractFailurePattern.h"
#include "patterns/QFCAbstractFailurePatternPin.h"
#include "patterns/QFCFailurePatternNode.h"
#include "support/MessageCapture.h"
#include "systems/ArchiveBytes.h"
#include "systems/QFCFaultboxDoc.h"
#include "systems/QFCSystem.h"
#include "systems/QFCSystemAdmin.h"
#include "systems/SystemTestBench.h"

namespace faultbox {
namespace {

using test::ArchiveBytes;
using test::Bench;
using test::MessageCapture;
using test::PinFile;
using Bytes = std::vector<std::uint8_t>;

std::string Text(const Bytes& bytes) {
  return {bytes.begin(), bytes.end()};
}

std::unique_ptr<QFCFaultboxDoc> NewDoc(QFCSystemAdmin& admin, const std::string& pinFile,
                                       std::int32_t platform) {
  auto doc = std::make_unique<QFCFaultboxDoc>(admin, platform);
  EXPECT_TRUE(doc->OnNewDocument(pinFile, 1, "Tester", "Rig 7"));
  return doc;
}

// The head every document of NewDoc starts with: file version, name, author, description.
ArchiveBytes Head(const std::string& name) {
  return ArchiveBytes().U32(1).Str(name, "Tester", "Rig 7");
}

// A document opened from `path` in an administration of its own, its messages captured.
struct Opened {
  explicit Opened(const std::string& path, std::int32_t platform = 1, const std::string& replacement = "")
      : doc(admin, platform) {
    doc.SetPinFileReplacement(replacement);
    ok = doc.OnOpenDocument(path);
  }
  MessageCapture cap;
  QFCSystemAdmin admin;
  QFCFaultboxDoc doc;
  bool ok = false;
};

TEST(DocumentTest, KindFollowsTheExtension) {
  const std::pair<const char*, std::int32_t> cases[] = {
      {"/a/b.fss", 1}, {"b.FSA", 2}, {"c:\\x\\y.fsa", 2}, {"/a/b.fsa.bak", 0}, {"/a.fss/b", 0}, {"", 0}};
  for (const auto& [path, kind] : cases) EXPECT_EQ(QFCFaultboxDoc::PlatformOfPath(path), kind) << path;
}

// Every element of a small document in the order of the layout: a disabled
// ECU, an empty pattern listed in a folder, and the closing version text.
TEST(DocumentTest, SavedBytesFollowTheLayout) {
  Bench bench;
  const std::string pinFile = bench.Write("bench.csv", PinFile::KR40());
  QFCSystemAdmin admin;
  auto doc = NewDoc(admin, pinFile, 1);
  QFCSystem* system = doc->GetSystem();
  ASSERT_TRUE(system->FindECU("Brake")->SetEnabled(false, false));
  ASSERT_EQ(system->SetInterfaceParameter(200, 7, 0), FAULTBOX_OK);
  system->GetVisiblePinProperties()["fiu_module_id"] = 0;
  QFCAbstractFailurePattern* pattern = nullptr;
  ASSERT_EQ(system->CreatePattern("Alpha", pattern), FAULTBOX_OK);
  system->GetRootFolder()->CreateChild("Group")->AddPattern(pattern);
  system->GetRootFolder()->SetName("renamed");  // the root is stored under its fixed name
  const std::string path = bench.File("doc.fss");
  ASSERT_TRUE(doc->OnSaveDocument(path));
  EXPECT_EQ(system->GetName(), path);
  EXPECT_FALSE(doc->IsModified());

  // Name and pin file relative to the document, the ECU version, the property
  // part (failure class file, three spare texts, visible pin properties in
  // name order, platform, port name and number, device type), the disabled
  // ECUs, the patterns (view flag, name, pins), the root folder (its fixed
  // name, each child's name and record, its own references) and the closing text.
  ArchiveBytes expected = Head("doc.fss").Str("bench.csv").U32(1).Str("kr40.fcd", "", "", "");
  expected.KR40Columns("fiu_module_id").U32(1).Str("COM7").U32(7).U32(200).U32(1).Str("Brake");
  expected.U32(1).U32(0).Str("Alpha").U32(0).Str(ResourceString(6768)).U32(1).Str("Group", "Group");
  expected.U32(0).U32(1).Str("Alpha").U32(0).Str("** Failure Simulation File Version 1 **");
  EXPECT_EQ(test::ReadText(path), Text(expected.data));
}

// Builds a KR40 document with patterns, PinConfig, chosen classes, folders,
// a disabled ECU and other interface settings.
void BuildKR40(QFCSystem& system) {
  QFCAbstractFailurePattern* alpha = nullptr;
  QFCAbstractFailurePattern* beta = nullptr;
  ASSERT_EQ(system.CreatePattern("Alpha", alpha), FAULTBOX_OK);
  ASSERT_EQ(system.CreatePattern("Beta", beta), FAULTBOX_OK);
  ASSERT_TRUE(alpha->AddPins({system.FindPin("Engine", "P1"), system.FindPin("Engine", "P2")}));
  ASSERT_TRUE(beta->AddPins({system.FindPin("Brake", "P1")}));
  ASSERT_TRUE(alpha->GetPinAt(1)->SetPinConfig(3, 1, true));
  ASSERT_TRUE(system.FindECU("Brake")->SetEnabled(false, false));
  ASSERT_EQ(system.SetInterfaceParameter(200, 3, 0), FAULTBOX_OK);
  auto* group = system.GetRootFolder()->CreateChild("Group");
  group->AddPattern(alpha);
  group->CreateChild("Sub")->AddPattern(beta);
  system.GetRootFolder()->AddPattern(beta);
}

// A saved KR40 document on the bench: the starting point of the refusals.
class SavedDocumentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pinFile_ = bench_.Write("bench.csv", PinFile::KR40());
    path_ = bench_.File("doc.fss");
    QFCSystemAdmin admin;
    auto doc = NewDoc(admin, pinFile_, 1);
    BuildKR40(*doc->GetSystem());
    ASSERT_TRUE(doc->OnSaveDocument(path_));
    bytes_ = test::ReadText(path_);
  }

  Bench bench_;
  std::string pinFile_, path_, bytes_;
};

// A KR60 document's parts are stored and loaded again in KR60Storage's
// round trip (patterns) and SystemDocumentTest.KR60PartByteForByte (system);
// DocCliTest.KR60DocumentWithAdditionalPinFile loads and saves it whole.
TEST_F(SavedDocumentTest, OpeningAndSavingAgainGivesTheSameBytes) {
  Opened o(path_);
  ASSERT_TRUE(o.ok);
  EXPECT_EQ(o.cap.Numbers().front(), 155);
  EXPECT_EQ(o.cap.Numbers().back(), 156);
  EXPECT_EQ(o.cap.Count(116), 1);
  EXPECT_EQ(std::tuple(o.doc.IsChangedOnLoad(), o.doc.IsModified(), o.doc.GetTitle(), o.admin.GetCount()),
            std::tuple(false, false, path_, 1));
  ASSERT_TRUE(o.doc.OnSaveDocument(path_));
  EXPECT_EQ(test::ReadText(path_), bytes_);
}

// Files that do not open as a document of the kind asked for leave no system.
TEST_F(SavedDocumentTest, RefusedOpensLeaveNoSystem) {
  struct Case {
    const char* name;
    const char* file;  // written with the saved bytes (nullptr: the pin file is opened)
    std::uint8_t version;
    std::int32_t platform;
    int message;
    const char *first, *second;  // first "": the path opened; nullptr: not looked at
  };
  const Case cases[] = {
      {"newer file version", "doc.fss", 2, 1, 179, "", "2"},
      {"KR60 document of a KR40 pin file", "doc.fsa", 1, 2, 49, "KR60", ""},
      // A file of no document kind is not even read.
      {"no document kind", nullptr, 1, 0, 49, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = pinFile_;
    if (c.file) {
      std::string bytes = bytes_;
      bytes[0] = static_cast<char>(c.version);
      path = bench_.WriteFile(c.file, bytes);
    }
    Opened o(path, c.platform);
    EXPECT_FALSE(o.ok);
    ASSERT_EQ(o.cap.Count(c.message), 1);
    EXPECT_EQ(o.cap.Count(179), c.message == 179 ? 1 : 0);
    if (c.first) {
      EXPECT_EQ(o.cap.Find(c.message)->first, *c.first ? c.first : path);
      EXPECT_EQ(o.cap.Find(c.message)->second, c.second);
    }
    EXPECT_EQ(std::tuple(o.admin.GetCount(), o.doc.GetSystem()), std::tuple(0, nullptr));
  }
}

// A refused save keeps the document's name and leaves what is on disk as it was.
TEST_F(SavedDocumentTest, RefusedSavesChangeNothing) {
  struct Case {
    const char *name, *target;
    bool heldOpen, writeProtected;  // held open by another document of the administration
    int message;
  };
  const Case cases[] = {
      {"another open document's path", "doc.fss", true, false, 88},
      {"write-protected file", "doc.fss", false, true, 118},
      {"missing folder", "missing/folder/doc.fss", false, false, 178},
      // A name of the other kind would never open again as what it holds.
      {"name of the other kind", "doc.fsa", false, false, 49},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string target = bench_.File(c.target);
    QFCSystemAdmin admin;
    std::optional<QFCFaultboxDoc> open;
    if (c.heldOpen) {
      ASSERT_TRUE(open.emplace(admin, 1).OnOpenDocument(path_));
    }
    if (c.writeProtected) {
      ASSERT_EQ(::chmod(path_.c_str(), 0444), 0);
    }
    auto doc = NewDoc(admin, pinFile_, 1);
    const std::string title = doc->GetTitle(), pathName = doc->GetPathName();
    MessageCapture cap;
    EXPECT_FALSE(doc->OnSaveDocument(target));
    ::chmod(path_.c_str(), 0644);
    EXPECT_EQ(cap.Count(c.message), 1) << testing::PrintToString(cap.Numbers());
    if (target == path_) {
      EXPECT_EQ(cap.Find(c.message)->first, path_);
      EXPECT_EQ(test::ReadText(path_), bytes_);
    } else {
      EXPECT_FALSE(std::filesystem::exists(target));
    }
    EXPECT_EQ(std::pair(doc->GetTitle(), doc->GetPathName()), std::pair(title, pathName));
  }
}

// Where the pin file is looked for when it is not where the document says,
// and what the document tells about it. The document moves to another
// folder, its pin file copied beside it or not.
TEST_F(SavedDocumentTest, PinFileIsLookedForBesideTheDocument) {
  bench_.WriteFile("moved/kr40.fcd", test::FailureClassFile(1));
  const std::string beside = bench_.File("moved/bench.csv");
  // The stored path as written on Windows, naming nothing here.
  const std::size_t stored = Head("doc.fss").Str("bench.csv").data.size();
  const std::string windows = Text(Head("doc.fss").Str("C:\\r\\bench.csv").data) + bytes_.substr(stored);
  struct Case {
    const char* name;
    bool windowsPath, copyBeside, replacement, opens;
    int tried, found;  // messages 46 and 64; a found pin file changes the document
  };
  const Case cases[] = {
      {"relative to the document: the copy beside it, no search", false, true, false, true, 0, 0},
      {"nowhere to be found: every place tried is named", true, false, false, false, 2, 0},
      {"a replacement given by the caller wins", true, false, true, true, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string moved = bench_.WriteFile("moved/doc.fss", c.windowsPath ? windows : bytes_);
    std::filesystem::remove(beside);
    if (c.copyBeside) std::filesystem::copy_file(pinFile_, beside);
    Opened o(moved, 1, c.replacement ? pinFile_ : "");
    ASSERT_EQ(o.ok, c.opens);
    // A failed open names the system that cannot be opened (83) and the document not loaded (178).
    const int failed = c.opens ? 0 : 1;
    EXPECT_EQ(
        std::tuple(o.cap.Count(46), o.cap.Count(64), o.cap.Count(83), o.cap.Count(178), o.admin.GetCount()),
        std::tuple(c.tried, c.found, failed, failed, 1 - failed));
    if (!c.opens) continue;
    EXPECT_EQ(std::tuple(o.doc.GetSystem()->GetPinFilePath(), o.doc.IsChangedOnLoad(), o.doc.IsModified(),
                         o.doc.GetPinFileReplacement()),
              std::tuple(c.replacement ? pinFile_ : beside, c.found > 0, c.found > 0, ""));
  }
}

// A pin that left the pin file stays in its pattern as a placeholder, and
// the document counts as changed by the load; a write-protected pin file
// leaves the document writable.
TEST_F(SavedDocumentTest, PinsThatLeftThePinFileMarkTheDocumentChanged) {
  PinFile shorter = PinFile::KR40();
  shorter.pins.pop_back();  // Brake P1, Beta's pin, leaves the pin file
  bench_.Write("bench.csv", shorter);
  ASSERT_EQ(::chmod(pinFile_.c_str(), 0444), 0);
  Opened o(path_);
  ::chmod(pinFile_.c_str(), 0644);
  ASSERT_TRUE(o.ok);
  EXPECT_EQ(
      std::tuple(o.cap.Count(140), o.doc.IsChangedOnLoad(),
                 o.doc.GetSystem()->FindPattern("Beta")->GetPinCount(), o.doc.GetSystem()->IsReadOnly()),
      std::tuple(1, true, 1, false));
}

// A file cut short at any byte fails cleanly (before the closing text, which
// loading does not read) and never leaves a system behind.
TEST_F(SavedDocumentTest, TruncatedFileFailsAtEveryByte) {
  const std::size_t body = bytes_.size() - QFCFaultboxDoc::VersionText().size() - 1;
  MessageCapture cap;
  QFCSystemAdmin admin;
  for (std::size_t size = 0; size < body; ++size) {
    QFCFaultboxDoc doc(admin, 1);
    EXPECT_FALSE(
        doc.OpenFromBytes(path_, Bytes(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(size))))
        << size;
    ASSERT_EQ(admin.GetCount(), 0) << size;
  }
  EXPECT_EQ(cap.Count(178), static_cast<int>(body));
}

// A pin file in a tree that shares only "/" with the document stays absolute:
// moving the document alone must not lose it.
TEST(DocumentPathTest, UnrelatedTreesStayAbsolute) {
  Bench bench;
  const std::string pinFile = FAULTBOX_SOURCE_DIR "/data/kr40_bench.csv";
  const std::string docPath = bench.File("doc.fss");
  const auto first = [](const std::string& p) { return p.substr(0, p.find('/', 1)); };
  if (first(pinFile) == first(docPath)) GTEST_SKIP() << "source and temporary folder share a tree";
  ::setenv("NORVIK_ROOT", FAULTBOX_BINARY_DIR "/data/norvik", 1);
  QFCSystemAdmin admin;
  auto doc = NewDoc(admin, pinFile, 1);
  ASSERT_TRUE(doc->OnSaveDocument(docPath));
  const std::string head = Text(Head("doc.fss").Str(pinFile).data);
  EXPECT_EQ(test::ReadText(docPath).substr(0, head.size()), head);
}

}  // namespace
}  // namespace faultbox
