// The failure class file: writing and reading back, damaged and foreign
// files, and what loading one reports.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "config/FailureClassLoader.h"
#include "config/FailureClassSource.h"
#include "config/kr40/QFCKR40FailureClasses.h"
#include "config/kr60/QFCKR60FailureClasses.h"
#include "platform/Archive.h"
#include "support/ConfigMessages.h"
#include "support/RunProcess.h"

namespace faultbox {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::MessageCapture;
using test::Said;
using test::TempDir;

// A collection with a bit of everything: several texts, stored values, use
// limits, selections, vectors of several lengths and step numbers.
std::unique_ptr<QFCAbstractFailureClasses> Sample(std::int32_t platform) {
  auto classes = QFCAbstractFailureClasses::Create(platform);
  classes->SetVersion("Set 2.1");
  for (int i = 0; i < 3; ++i) {
    QFCAbstractFailureClass& c = classes->AddFailureClass();
    c.SetId(10 + i);
    c.SetName("Class " + std::to_string(i));
    c.SetDescription(i == 1 ? std::string(300, 'd') : "Description");
    c.SetLimitation(i == 2 ? "" : "Limitation");
    c.SetFormat("F" + std::to_string(i));
    c.SetUseLimit(i);
    for (int v = 0; v < 3; ++v) c.SetStoredValue(v, (i + 1) * (v - 1) * 1000);
    for (int p = 0; p <= i; ++p) {
      QFTPossibility vector(p == 2 ? 5 : kRelayPositions, kRelayOff);
      vector.Set(static_cast<std::size_t>(p), kRelayOn, static_cast<std::uint32_t>(p + 1), 2);
      vector.Set(4, kRelayAny, 0, 3);
      c.AddPossibility(vector);
    }
    c.SetSelectedPossibility(i - 1);
    c.TryUse();
  }
  return classes;
}

constexpr const char* kKR40 = "QFCKR40FailureClass";
constexpr const char* kKR60 = "QFCKR60FailureClass";

// Writes files by hand, for files our writer never produces.
struct FileBuilder {
  Archive ar;
  FileBuilder(std::int32_t platform, std::uint32_t classCount) {
    ar.WriteString(QFCAbstractFailureClasses::kFileHeader);
    ar.WriteString("v");
    ar.WriteI32(platform);
    ar.WriteU32(classCount);
  }
  // A class record up to its possibility count.
  FileBuilder& Head(const char* className, std::uint32_t possibilities, std::int32_t selected = -1,
                    std::int32_t id = 1, std::uint16_t schema = 1) {
    ar.WriteObjectStart(className, schema);
    for (int i = 0; i < 3; ++i) ar.WriteString("");
    ar.WriteI32(selected);
    for (int i = 0; i < 4; ++i) ar.WriteI32(0);
    ar.WriteString("n");
    ar.WriteI32(id);
    ar.WriteU32(possibilities);
    return *this;
  }
  FileBuilder& Positions(std::vector<std::uint32_t> states) {
    ar.WriteU32(static_cast<std::uint32_t>(states.size()));
    for (std::uint32_t s : states) {
      ar.WriteU32(0);
      ar.WriteU32(0);
      ar.WriteU32(s);
    }
    return *this;
  }
  FileBuilder& U16(std::uint16_t value) {
    ar.WriteU16(value);
    return *this;
  }
  FileBuilder& U32(std::uint32_t value, int times = 1) {
    for (int i = 0; i < times; ++i) ar.WriteU32(value);
    return *this;
  }
  Bytes Data() const { return ar.Data(); }
};

std::optional<ArchiveCause> CauseOf(const Bytes& bytes, std::int32_t platform) {
  try {
    ReadFailureClasses(bytes, platform);
  } catch (const ArchiveException& e) {
    return e.Cause();
  }
  return std::nullopt;
}

TEST(FailureClassFileTest, WriteAndReadBackGivesTheSameClassesWithUsesAtZero) {
  for (std::int32_t platform : {kFailureClassPlatformKR40, kFailureClassPlatformKR60}) {
    SCOPED_TRACE(platform);
    auto written = Sample(platform);
    const Bytes bytes = StoreFailureClasses(*written);
    for (std::int32_t asPlatform : {platform, 0}) {
      auto read = ReadFailureClasses(bytes, asPlatform);
      // The source form names every stored value, independently of the binary writer; the
      // bytes written again hold the class types.
      EXPECT_EQ(FailureClassSourceText(*read), FailureClassSourceText(*written));
      for (int i = 0; i < read->GetCount(); ++i) EXPECT_EQ(read->GetAt(i)->GetUseCount(), 0);
      EXPECT_EQ(StoreFailureClasses(*read), bytes);
    }
  }
}

TEST(FailureClassFileTest, EveryTruncationIsAnEndOfFile) {
  const Bytes bytes = StoreFailureClasses(*Sample(kFailureClassPlatformKR60));
  for (std::size_t size = 0; size < bytes.size(); ++size) {
    SCOPED_TRACE(size);
    const Bytes part(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size));
    EXPECT_EQ(CauseOf(part, kFailureClassPlatformKR60), ArchiveCause::kEndOfFile);
    EXPECT_EQ(CauseOf(part, 0), ArchiveCause::kEndOfFile);
  }
}

TEST(FailureClassFileTest, ReadingMends) {
  // Both class types in one file; a selection past the list and a negative
  // one read as none; a short vector reads its missing positions as 0.
  FileBuilder f(kFailureClassPlatformKR40, 4);
  f.Head(kKR60, 1, 1, 1).Positions({1, 2, 0}).Head(kKR40, 0, -7, 2).Head(kKR60, 1, 0, 3).Positions({});
  f.Head(kKR40, 3, 2, 4).Positions({2}).Positions({2}).Positions({2});

  auto classes = ReadFailureClasses(f.Data(), kFailureClassPlatformKR40);
  std::vector<std::string> read;  // type and selection of each class
  for (int i = 0; i < classes->GetCount(); ++i)
    read.push_back(classes->GetAt(i)->GetClassName() +
                   std::to_string(classes->GetAt(i)->GetSelectedPossibility()));
  ASSERT_EQ(read, (std::vector<std::string>{kKR60 + std::string("-1"), kKR40 + std::string("-1"),
                                            kKR60 + std::string("0"), kKR40 + std::string("2")}));
  const QFTPossibility& shortVector = *classes->GetAt(0)->GetPossibility(0);
  EXPECT_EQ(shortVector.Size(), 3u);
  EXPECT_EQ(shortVector.RelayState(42), 0u);
  EXPECT_EQ(shortVector.FirstNumber(42), 0u);
  EXPECT_EQ(classes->GetAt(2)->GetPossibility(0)->Size(), 0u);
}

TEST(FailureClassFileTest, DamagedFilesAreRefusedWithTheirCause) {
  struct Case {
    const char* what;
    Bytes bytes;
    ArchiveCause cause;
  };
  const Case cases[] = {
      // Counts larger than the file can hold.
      {"class count", FileBuilder(2, 0xFFFFFFFFu).Data(), ArchiveCause::kEndOfFile},
      {"possibility count", FileBuilder(2, 1).Head(kKR60, 0x40000000u).Data(), ArchiveCause::kEndOfFile},
      {"position count", FileBuilder(2, 1).Head(kKR60, 1).U32(0x20000000u).U32(0, 30).Data(),
       ArchiveCause::kEndOfFile},
      {"foreign class", FileBuilder(2, 1).Head("QFCOtherClass", 0).Data(), ArchiveCause::kBadClass},
      {"other schema", FileBuilder(2, 1).Head(kKR60, 0, -1, 1, 2).Data(), ArchiveCause::kBadSchema},
      // A class index that was never given.
      {"unknown class index", FileBuilder(2, 1).U16(0x8005).U32(0, 10).Data(), ArchiveCause::kBadIndex},
      // A reference to the first object instead of a new one.
      {"object reference", FileBuilder(2, 2).Head(kKR60, 0).U16(0x0002).U32(0, 10).Data(),
       ArchiveCause::kBadClass},
  };
  for (const Case& c : cases) EXPECT_EQ(CauseOf(c.bytes, 2), c.cause) << c.what;
}

std::string WriteFile(const TempDir& dir, const std::string& name, const Bytes& bytes) {
  return dir.Write(name, std::string(bytes.begin(), bytes.end()));
}

// A name with '\' and a good load are SystemOpenTest's (OpenTest.ClassFileInSubfolder); an
// empty file reads as any other cut short (EveryTruncationIsAnEndOfFile); a file of the other
// platform and a missing one are FcdCliTest.DefaultFileAndFailures' (168, 80). Only regular
// files are read: a device would never end.
TEST(FailureClassLoaderTest, ResultsAndMessages) {
  TempDir dir;
  const Bytes kr60 = StoreFailureClasses(*Sample(kFailureClassPlatformKR60));
  const std::string good = WriteFile(dir, "good.fcd", kr60);
  const std::string truncated = WriteFile(dir, "short.fcd", Bytes(kr60.begin(), kr60.end() - 1));

  struct Case {
    const char* what;
    std::string file;
    std::int32_t platform;
    HRESULT result;
    std::string said;
  };
  const HRESULT kNotOpened = E_FAULTBOX_CANN_NOT_OPEN_FILE;
  const Case cases[] = {
      {"truncated", truncated, 2, kNotOpened,
       "81/0 Reached end of file while reading an object|" + truncated},
      {"device", "/dev/zero", 2, kNotOpened, "80/3 /dev/zero|"},
      {"no system platform", good, 3, kNotOpened, "35/0 304|"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MessageCapture cap;
    std::unique_ptr<QFCAbstractFailureClasses> out = QFCAbstractFailureClasses::Create(2);
    std::string used;
    EXPECT_EQ(LoadFailureClasses(c.file, c.platform, "", &out, &used), c.result);
    EXPECT_EQ(used, c.file);
    // Only a completely read collection of the right platform is handed out.
    EXPECT_EQ(out != nullptr, c.result == FAULTBOX_OK);
    EXPECT_EQ(Said(cap), c.said);
  }
}

}  // namespace
}  // namespace faultbox
