// Failure classes: a class's relay vectors, their matching against
// requirement vectors, step numbers, use counting and the collection's
// lookups; the failure class file and its readable source: writing and reading back,
// damaged and foreign files, what loading one reports, the source's forms and
// its checks with the place of every refused value, and the sample sets
// shipped in data/.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "TestPaths.h"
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

std::string Source(const std::string& classes, const std::string& platform = "\"KR60\"") {
  return "{\"version\": \"1\", \"platform\": " + platform + ", \"classes\": [" + classes + "]}";
}

std::unique_ptr<QFCAbstractFailureClasses> Parse(const std::string& text) {
  std::unique_ptr<QFCAbstractFailureClasses> out;
  EXPECT_EQ(ParseFailureClassSource(text, "src.json", &out), FAULTBOX_OK) << text;
  return out;
}

// A collection with a bit of everything: several texts (single-byte ones, a
// zero byte), stored values, use limits, selections, vectors of several
// lengths and states, step numbers, and a class without vectors.
std::unique_ptr<QFCAbstractFailureClasses> Sample(std::int32_t platform) {
  auto classes = QFCAbstractFailureClasses::Create(platform);
  classes->SetVersion("Set 2.1 \xE4");
  for (int i = 0; i < 3; ++i) {
    QFCAbstractFailureClass& c = classes->AddFailureClass();
    c.SetId(10 + i);
    c.SetName(i == 0 ? "Kurzschlu\xDF" : "Class " + std::to_string(i));
    c.SetDescription(i == 1 ? std::string(300, 'd') : std::string("with\0zero", 9));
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
  QFTPossibility mostlyAny(kRelayPositions, kRelayAny);
  mostlyAny.Set(7, kRelayOn, 4, 5);
  mostlyAny.Set(8, kRelayOff, 0, 0);
  for (const QFTPossibility& v : {mostlyAny, QFTPossibility(3, kRelayOn), QFTPossibility(0, 0)})
    classes->GetAt(0)->AddPossibility(v);
  QFCAbstractFailureClass& plain = classes->AddFailureClass();
  plain.SetId(2);
  plain.SetName("plain");
  return classes;
}

const std::string kKR40 = "QFCKR40FailureClass";
const std::string kKR60 = "QFCKR60FailureClass";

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
  FileBuilder& Head(const std::string& className, std::uint32_t possibilities, std::int32_t selected = -1,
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

// Written to a file and read back, and written as source and parsed again,
// a collection gives the same classes, with no use taken, and the same bytes.
TEST(FailureClassFileTest, WriteAndReadBackGivesTheSameClassesWithUsesAtZero) {
  for (std::int32_t platform : {kFailureClassPlatformKR40, kFailureClassPlatformKR60}) {
    SCOPED_TRACE(platform);
    auto written = Sample(platform);
    const Bytes bytes = StoreFailureClasses(*written);
    const std::string text = FailureClassSourceText(*written);
    for (std::int32_t asPlatform : {platform, 0}) {
      auto read = ReadFailureClasses(bytes, asPlatform);
      // The source form names every stored value, independently of the binary writer; the
      // bytes written again hold the class types.
      EXPECT_EQ(FailureClassSourceText(*read), text);
      for (int i = 0; i < read->GetCount(); ++i) EXPECT_EQ(read->GetAt(i)->GetUseCount(), 0);
      EXPECT_EQ(StoreFailureClasses(*read), bytes);
    }
    for (const char* part : {"\"encoding\": \"latin-1\"", "Kurzschlu\xC3\x9F", "\"default\": \"any\""})
      EXPECT_NE(text.find(part), std::string::npos) << text;
    EXPECT_EQ(StoreFailureClasses(*Parse(text)), bytes);
  }

  // UTF-8 texts stay as they are; a latin-1 source refuses what latin-1 cannot write.
  auto classes = Sample(kFailureClassPlatformKR60);
  classes->SetVersion("1");
  classes->GetAt(0)->SetName("Kurzschlu\xC3\x9F \xE2\x82\xAC");
  const std::string utf8 = FailureClassSourceText(*classes);
  EXPECT_EQ(utf8.find("encoding"), std::string::npos);
  EXPECT_EQ(StoreFailureClasses(*Parse(utf8)), StoreFailureClasses(*classes));
  MessageCapture cap;
  std::string latin = utf8;
  latin.replace(latin.find("\"platform\""), 0, "\"encoding\": \"latin-1\", ");
  EXPECT_EQ(ParseFailureClassSource(latin, "s", nullptr), E_FAULTBOX_CONSISTENCY_CHECK);
  EXPECT_NE(cap.Find(kMsgFailureClassSourceValue)->second.find("U+20AC"), std::string::npos);

  // Values a source cannot name are written in full and refused on reading.
  classes->GetAt(1)->AddPossibility(QFTPossibility(2, 7));
  const std::string odd = FailureClassSourceText(*classes);
  EXPECT_NE(odd.find("\"positions\": [\n"), std::string::npos) << odd;
  EXPECT_EQ(ParseFailureClassSource(odd, "s", nullptr), E_FAULTBOX_CONSISTENCY_CHECK);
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
  ASSERT_EQ(read, (std::vector<std::string>{kKR60 + "-1", kKR40 + "-1", kKR60 + "0", kKR40 + "2"}));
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

TEST(FailureClassSourceTest, CompactAndFullFormsDescribeTheSameVector) {
  auto classes = Parse(Source(R"(
    {"id": 3, "name": "n", "description": "d", "limitation": "l", "format": "f", "useLimit": 2,
     "storedValues": [1, -2, 2147483647], "selected": 1,
     "relayVectors": [
       {"on": [0, 10], "any": [5], "steps": {"0": [1, 2], "42": [0, 3]}},
       {"size": 4, "default": "any", "on": [1], "off": [3]},
       {"positions": [[0, 0, 0], ["on", 2, 1], [2, 0, 0], [1, 0, 0]]},
       {"size": 0}
     ]})"));
  EXPECT_EQ(classes->GetPlatform(), kFailureClassPlatformKR60);
  // The plain values reach the file byte for byte in FcdCliTest; here the largest stored value.
  const QFCAbstractFailureClass& c = *classes->GetAt(0);
  EXPECT_EQ(c.GetStoredValue(2), 2147483647);

  // `size` positions in state `rest` but for the {position, state, first, second} given.
  auto vector = [](std::size_t size, std::uint32_t rest, std::vector<std::array<std::uint32_t, 4>> set) {
    QFTPossibility p(size, rest);
    for (const auto& [k, state, first, second] : set) p.Set(k, state, first, second);
    return p;
  };
  EXPECT_EQ(*c.GetPossibility(0),
            vector(43, kRelayOff,
                   {{0, kRelayOn, 1, 2}, {10, kRelayOn, 0, 0}, {5, kRelayAny, 0, 0}, {42, kRelayOff, 0, 3}}));
  EXPECT_EQ(*c.GetPossibility(1), vector(4, kRelayAny, {{1, kRelayOn, 0, 0}, {3, kRelayOff, 0, 0}}));
  EXPECT_EQ(*c.GetPossibility(2),
            vector(4, kRelayAny, {{1, kRelayOn, 2, 1}, {2, kRelayOff, 0, 0}, {3, kRelayOn, 0, 0}}));
  EXPECT_EQ(c.GetPossibility(3)->Size(), 0u);

  // Defaults, board type names and comments.
  auto plain =
      Parse("// a set\n" + Source(R"({"id": -5, "name": "x", "relayVectors": [{}]} /* one */)", "\"KR080\""));
  EXPECT_EQ(plain->GetPlatform(), kFailureClassPlatformKR40);
  const QFCAbstractFailureClass& p = *plain->GetAt(0);
  EXPECT_STREQ(p.GetClassName(), "QFCKR40FailureClass");
  EXPECT_EQ(std::tuple(p.GetId(), p.GetUseLimit(), p.GetSelectedPossibility()), std::tuple(-5, 0, -1));
  EXPECT_EQ(*p.GetPossibility(0), QFTPossibility());
}

TEST(FailureClassSourceTest, RefusedValuesNameTheirPlace) {
  struct Case {
    std::string text;
    std::string where;  // the message's first text
    std::string what;   // part of its second text
  };
  const std::string top = "src.json";
  const std::string cls = "src.json: class 4 \"Short\"";
  const std::string entry = "src.json: class entry 1";
  const std::string v0 = cls + ", relay vector 0";
  auto one = [](const std::string& f) { return Source(R"({"id": 4, "name": "Short", )" + f + "}"); };
  auto vectors = [&](const std::string& list) { return one(R"("relayVectors": )" + list); };
  const Case cases[] = {
      {"[]", top, "must be a JSON object"},
      {R"({"version": "1", "classes": []})", top, "\"platform\" is missing"},
      {R"({"version": "1", "platform": 2})", top, "\"classes\" is missing"},
      {Source("", "\"KR61\""), top, "\"platform\" must be"},
      {R"({"version": 1, "platform": 2, "classes": []})", top, "\"version\" must be a text"},
      {R"({"version": "1", "platform": 2, "classes": [], "Classes": []})", top, "unknown key \"Classes\""},
      {R"({"version": "1", "platform": 2, "encoding": "cp1252", "classes": []})", top, "\"encoding\""},
      {Source("7"), entry, "must be a JSON object"},
      {Source(R"({"name": "x"})"), entry, "\"id\" is missing"},
      {Source(R"({"id": 2147483648, "name": "x"})"), entry, "\"id\" must be a whole number"},
      {Source(R"({"id": 1})"), "src.json: class 1", "\"name\" is missing"},
      {Source(R"({"id": 4, "name": "a"}, {"id": 4, "name": "b"})"), "src.json: class 4 \"b\"",
       "ID 4 is already given to class entry 1 \"a\""},
      {one(R"("useLimit": -1)"), cls, "\"useLimit\""},
      {one(R"("storedValues": [1, 2])"), cls, "three whole numbers"},
      {one(R"("storedValues": [1, 2, "3"])"), cls, "stored value 3"},
      {one(R"("selected": 1, "relayVectors": [{}])"), cls, "from -1 to 0"},
      {vectors("{}"), cls, "must be a list"},
      {vectors(R"([[1]])"), v0, "must be a JSON object"},
      {vectors(R"([{"On": [1]}])"), v0, "unknown key \"On\""},
      {vectors(R"([{}, {"on": [43]}])"), cls + ", relay vector 1", "from 0 to 42, not 43"},
      {vectors(R"([{"on": [3], "any": [3]}])"), v0 + ", position 3", "named in \"on\" and in \"any\""},
      {vectors(R"([{"size": 1025}])"), v0, "\"size\""},
      {vectors(R"([{"size": 0, "on": [0]}])"), v0, "has no positions"},
      {vectors(R"([{"default": "half"}])"), v0, "\"default\""},
      {vectors(R"([{"steps": {"12": [1]}}])"), v0 + ", position 12", "[first, second]"},
      {vectors(R"([{"steps": {"12": [-1, 1]}}])"), v0 + ", position 12", "first number"},
      {vectors(R"([{"steps": {"+1": [1, 1]}}])"), v0, "\"+1\""},
      {vectors(R"([{"positions": [[0, 0, 0], [3, 0, 0]]}])"), v0 + ", position 1", "relay state"},
      {vectors(R"([{"positions": [[0, 0]]}])"), v0 + ", position 0", "[state, first, second]"},
      {vectors(R"([{"positions": [], "on": [1]}])"), v0, "beside \"positions\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    MessageCapture cap;
    std::unique_ptr<QFCAbstractFailureClasses> out = QFCAbstractFailureClasses::Create(2);
    EXPECT_EQ(ParseFailureClassSource(c.text, "src.json", &out), E_FAULTBOX_CONSISTENCY_CHECK);
    EXPECT_EQ(out, nullptr);
    const ErrorRecord* r = cap.Find(kMsgFailureClassSourceValue);
    ASSERT_NE(r, nullptr) << (cap.records.empty() ? "" : cap.records[0].Text());
    EXPECT_EQ(std::pair(r->errorClass, r->first), std::pair(3, c.where));
    EXPECT_NE(r->second.find(c.what), std::string::npos) << r->second;
  }
}

TEST(FailureClassSourceTest, EveryProblemIsReportedUpToABound) {
  std::string vectors;
  for (int i = 0; i < 30; ++i) vectors += std::string(i ? "," : "") + R"({"on": [50], "any": [60]})";
  MessageCapture cap;
  EXPECT_EQ(ParseFailureClassSource(Source(R"({"id": 1, "name": "x", "relayVectors": [)" + vectors + "]}"),
                                    "s", nullptr),
            E_FAULTBOX_CONSISTENCY_CHECK);
  EXPECT_EQ(cap.Count(kMsgFailureClassSourceValue), 51);  // 50 and one that says more were found
}

TEST(FailureClassSourceTest, TextThatIsNoJson) {
  for (const char* text : {"", "{", "{\"version\": \"1\",}", "{} {}", "\xFF"}) {
    SCOPED_TRACE(text);
    MessageCapture cap;
    EXPECT_EQ(ParseFailureClassSource(text, "src.json", nullptr), E_FAULTBOX_CONSISTENCY_CHECK);
    ASSERT_EQ(cap.Numbers(), std::vector<int>{kMsgFailureClassSourceSyntax});
    EXPECT_EQ(cap.records[0].first, "src.json");
    EXPECT_NE(cap.records[0].second.find("line 1"), std::string::npos) << cap.records[0].second;
  }
}

// The shipped samples: the ID ranges the sample pin files name and realistic
// relay vectors (the command line tests round-trip them).
TEST(FailureClassSourceTest, SampleSets) {
  struct Case {
    const char* file;
    std::int32_t platform;
    std::multiset<std::int32_t> ids;
  };
  const Case cases[] = {
      {"kr40.json", 1, {1, 2, 3, 4, 5, 6}},
      {"kr80.json", 1, {1, 2, 3}},
      {"kr60.json", 2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    auto classes =
        Parse(test::ReadText(std::string(FAULTBOX_SOURCE_DIR) + "/data/failure-classes/" + c.file));
    EXPECT_EQ(classes->GetPlatform(), c.platform);
    std::multiset<std::int32_t> ids;  // an ID given twice shows
    bool severalVectors = false, severalSteps = false, usesExternal = false;
    for (int i = 0; i < classes->GetCount(); ++i) {
      const QFCAbstractFailureClass& fc = *classes->GetAt(i);
      ids.insert(fc.GetId());
      severalVectors |= fc.GetPossibilityCount() > 1;
      for (int j = 0; j < fc.GetPossibilityCount(); ++j) {
        EXPECT_EQ(fc.GetPossibility(j)->Size(), kRelayPositions);
        std::uint64_t mask = 0;
        ASSERT_TRUE(fc.GetRelayMask(j, mask));
        EXPECT_NE(mask & 0x1F, 0u) << "every sample vector switches a relay of the pin";
        EXPECT_TRUE(c.platform != 1 || mask >> 5 == 0) << "KR40 boards have positions 0 to 4 only";
        usesExternal |= (mask >> 5) != 0;
        severalSteps |= fc.GetNumbers(j, 0, true).size() > 1;
      }
    }
    EXPECT_EQ(ids, c.ids);
    EXPECT_TRUE(severalVectors);
    EXPECT_EQ(severalSteps && usesExternal, c.platform == 2);
  }
}

// ---- the classes in memory ----

using States = std::vector<std::uint32_t>;

// A vector of `size` positions, off unless named.
QFTPossibility Vector(std::vector<std::size_t> on, std::vector<std::size_t> any = {},
                      std::size_t size = kRelayPositions) {
  QFTPossibility p(size, kRelayOff);
  for (std::size_t k : on) p.Set(k, kRelayOn, 0, 0);
  for (std::size_t k : any) p.Set(k, kRelayAny, 0, 0);
  return p;
}

// A 43-position requirement vector with the named positions on.
States Required(std::vector<std::size_t> on, std::size_t size = kRelayPositions) {
  States s(size, 0);
  for (std::size_t k : on) s[k] = 1;
  return s;
}

QFCAbstractFailureClass& Add(QFCAbstractFailureClasses& classes, std::int32_t id,
                             std::vector<QFTPossibility> vectors = {}) {
  QFCAbstractFailureClass& c = classes.AddFailureClass();
  c.SetId(id);
  for (auto& v : vectors) c.AddPossibility(std::move(v));
  return c;
}

TEST(FailureClassTest, MatchesStates) {
  struct Case {
    const char* what;
    QFTPossibility stored;
    States given;
    bool match;
  };
  const Case cases[] = {
      // On, off and "any" against a vector of the same length decide every
      // interlock run (Interlock.DerivesPinConfigAndClass, KR60InterlockTest); here the lengths.
      // A vector shorter than the requirement: missing positions do not matter.
      {"short vector, on within", Vector({1}, {}, 3), Required({1, 30}), true},
      {"short vector, off within", Vector({}, {}, 3), Required({1}), false},
      {"empty vector", QFTPossibility(0, 0), Required({0, 42}), true},
      // Longer than the requirement: the extra positions are not judged, but
      // the common ones still are (a length difference is no free pass).
      {"long vector, common positions judged", Vector({0, 50}, {}, 60), Required({}), false},
      {"shorter requirement still judged", Vector({7}), Required({}, 5), true},
      {"shorter requirement refuses its positions", Vector({2}), Required({}, 5), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QFCKR60FailureClass fc;
    fc.AddPossibility(c.stored);
    EXPECT_EQ(fc.MatchesStates(0, c.given), c.match);
  }
}

TEST(FailureClassTest, InvalidIndexesAreRefusedEverywhere) {
  QFCKR40FailureClass c;
  c.AddPossibility(Vector({0}));
  std::uint64_t mask = 77;
  for (int index : {-1, 1, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()}) {
    SCOPED_TRACE(index);
    EXPECT_FALSE(c.HasPossibility(index));
    EXPECT_EQ(c.GetPossibility(index), nullptr);
    EXPECT_FALSE(c.GetRelayMask(index, mask));
    EXPECT_EQ(mask, 77u);
    EXPECT_FALSE(c.MatchesStates(index, Required({0})));
    EXPECT_FALSE(c.FindNumber(index, 0, kGroupLoad, true));
    EXPECT_TRUE(c.GetNumbers(index, 0, true).empty());
  }
  EXPECT_TRUE(c.HasPossibility(0));
  EXPECT_FALSE(c.SetSelectedPossibility(1));
  EXPECT_FALSE(c.SetSelectedPossibility(-2));
  EXPECT_TRUE(c.SetSelectedPossibility(0));
  EXPECT_TRUE(c.SetSelectedPossibility(-1));
}

TEST(FailureClassTest, RelayMaskHasBitsBelow64Only) {
  QFCKR60FailureClass c;
  c.AddPossibility(Vector({0, 5, 42}));
  QFTPossibility wide = Vector({3, 63, 64, 70}, {1}, 80);
  wide.Set(2, 7, 0, 0);  // a state no source writes: not on
  c.AddPossibility(wide);
  std::uint64_t mask = 0;
  ASSERT_TRUE(c.GetRelayMask(0, mask));
  EXPECT_EQ(mask, (1ull << 0) | (1ull << 5) | (1ull << 42));
  ASSERT_TRUE(c.GetRelayMask(1, mask));
  EXPECT_EQ(mask, (1ull << 3) | (1ull << 63));
}

TEST(FailureClassTest, StepNumbersByGroup) {
  QFCKR60FailureClass c;
  EXPECT_EQ(c.GetMaxNumber(kGroupLoad, true), -2);  // no possibilities
  QFTPossibility p = Vector({0, 2, 10});
  p.Set(2, kRelayOn, 1, 2);
  p.Set(0, kRelayOn, 3, 1);
  p.Set(10, kRelayOn, 2, 5);
  p.Set(42, kRelayOff, 4, 0);
  c.AddPossibility(p);
  c.AddPossibility(Vector({}, {}, 2));              // positions 2 to 42 missing: 0
  EXPECT_EQ(c.GetMaxNumber(kGroupLoad, true), -1);  // none selected

  ASSERT_TRUE(c.SetSelectedPossibility(0));
  using Max = std::tuple<int, bool, std::int32_t>;  // group, first numbers, the largest
  for (const auto& [group, first, max] :
       {Max{kGroupLoad, true, 3}, Max{kGroupLoad, false, 2}, Max{kGroupExternal, true, 4},
        Max{kGroupExternal, false, 5}, Max{0, true, 4}, Max{7, false, 5}})
    EXPECT_EQ(c.GetMaxNumber(group, first), max) << "group " << group << " first " << first;
  EXPECT_EQ(c.GetNumbers(0, kGroupLoad, true), (States{0, 1, 3}));
  EXPECT_EQ(c.GetNumbers(0, kGroupExternal, false), (States{0, 5}));

  // Only the two groups are searched; missing positions read as 0.
  using Find = std::tuple<int, std::uint32_t, int, bool, bool>;  // index, number, group, first, found
  for (const auto& [index, number, group, first, expected] :
       {Find{0, 3, kGroupLoad, true, true}, Find{0, 3, kGroupExternal, true, false},
        Find{0, 5, kGroupExternal, false, true}, Find{0, 5, kGroupExternal, true, false},
        Find{0, 0, 0, true, false}, Find{1, 0, kGroupExternal, true, true},
        Find{1, 1, kGroupExternal, true, false}})
    EXPECT_EQ(c.FindNumber(index, number, group, first), expected) << index << " " << number << " " << group;

  // A number above the signed range does not read as "none".
  QFTPossibility big = Vector({0});
  big.Set(0, kRelayOn, 0xFFFFFFFFu, 0);
  c.AddPossibility(big);
  ASSERT_TRUE(c.SetSelectedPossibility(2));
  EXPECT_EQ(c.GetMaxNumber(kGroupLoad, true), std::numeric_limits<std::int32_t>::max());
}

TEST(FailureClassTest, RemovingAndMovingTheSelectedPossibility) {
  QFCKR60FailureClass c;
  for (std::size_t k : {0, 1, 2}) c.AddPossibility(Vector({k}));
  EXPECT_FALSE(c.RemoveSelectedPossibility());  // none selected
  ASSERT_TRUE(c.SetSelectedPossibility(0));
  EXPECT_FALSE(c.MoveSelectedPossibilityEarlier());
  EXPECT_TRUE(c.MoveSelectedPossibilityLater());
  EXPECT_EQ(c.GetSelectedPossibility(), 1);
  EXPECT_EQ(c.GetPossibility(0)->RelayMask(), 1u << 1);
  EXPECT_EQ(c.GetPossibility(1)->RelayMask(), 1u << 0);
  EXPECT_TRUE(c.MoveSelectedPossibilityLater());
  EXPECT_FALSE(c.MoveSelectedPossibilityLater());
  EXPECT_TRUE(c.MoveSelectedPossibilityEarlier());

  // The selection stays on its index while that names a possibility, and
  // becomes none when it would point past the end.
  EXPECT_TRUE(c.RemoveSelectedPossibility());
  EXPECT_EQ(c.GetSelectedPossibility(), 1);
  EXPECT_TRUE(c.RemoveSelectedPossibility());
  EXPECT_EQ(c.GetPossibilityCount(), 1);
  EXPECT_EQ(c.GetSelectedPossibility(), -1);
}

TEST(FailureClassesTest, FindByIdStatesAndUses) {
  QFCKR60FailureClasses classes;
  QFCAbstractFailureClass& a = Add(classes, 1, {Vector({0}), Vector({0}, {2})});
  Add(classes, 2, {Vector({1})});
  Add(classes, 1, {Vector({0})});
  Add(classes, 3);
  // The first in file order answers for its ID.
  EXPECT_EQ(classes.FindById(1), &a);
  EXPECT_EQ(classes.FindById(2), classes.GetAt(1));
  EXPECT_EQ(classes.FindById(5), nullptr);
  EXPECT_EQ(classes.GetAt(4), nullptr);

  using Found = std::vector<QFTFoundFailureClass>;
  struct Case {
    const char* what;
    States states;
    Found candidates;
    Found expected;
  };
  const Case cases[] = {
      {"every matching vector of every class with the ID", Required({0}), {{1, 7}}, {{1, 0}, {1, 1}, {1, 0}}},
      {"a candidate named twice adds nothing", Required({0}), {{1, 0}, {1, 1}}, {{1, 0}, {1, 1}, {1, 0}}},
      {"position 2 on needs the vector that does not care", Required({0, 2}), {{1, 0}}, {{1, 1}}},
      {"other class", Required({1}), {{2, 0}, {1, 0}}, {{2, 0}}},
      {"no candidate", Required({0}), {}, {}},
      {"class without vectors", Required({}), {{3, 0}}, {}},
      {"nothing fits", Required({0, 1}), {{1, 0}, {2, 0}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Found found = {{99, 99}};
    classes.FindByStates(c.states, c.candidates, found);
    EXPECT_EQ(found, c.expected);
  }

  // Released more often than taken, the limit still holds until all uses are given back. A
  // class whose uses are taken is passed over, and a limit of one holds across patterns:
  // InterlockUses; no limit is KR60Interlock's shared entries.
  a.SetUseLimit(1);
  a.ReleaseUse();
  ASSERT_TRUE(a.TryUse());
  EXPECT_FALSE(a.TryUse());
  classes.ResetAllUses();
  EXPECT_TRUE(a.TryUse());
}

}  // namespace
}  // namespace faultbox
