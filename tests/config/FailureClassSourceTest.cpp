// The readable source form of failure class sets: its forms, its checks with
// the place of every refused value, the written form read back, and the
// sample sets shipped in data/.
#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "TestPaths.h"
#include "config/FailureClassLoader.h"
#include "config/FailureClassSource.h"
#include "config/kr60/QFCKR60FailureClasses.h"
#include "support/MessageCapture.h"
#include "support/RunProcess.h"

namespace faultbox {
namespace {

using test::MessageCapture;

// Wraps a class list in the top-level object every source needs. The platform is pasted in raw, so
// callers pass either a quoted name or a bare number, and an empty classes string gives an empty
// list.
std::string Source(const std::string& classes, const std::string& platform = "\"KR60\"") {
  return "{\"version\": \"1\", \"platform\": " + platform + ", \"classes\": [" + classes + "]}";
}

// Parses under the fixed name "src.json" and records a failure with the offending text without
// stopping the test. On a refusal, out is left as the parser leaves it, which
// RefusedValuesNameTheirPlace shows is null.
std::unique_ptr<QFCAbstractFailureClasses> Parse(const std::string& text) {
  std::unique_ptr<QFCAbstractFailureClasses> out;
  EXPECT_EQ(ParseFailureClassSource(text, "src.json", &out), FAULTBOX_OK) << text;
  return out;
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
  // The largest 32-bit signed value passes unchanged through the stored values list.
  EXPECT_EQ(c.GetStoredValue(2), 2147483647);

  // `size` positions in state `rest` but for the {position, state, first, second} given.
  auto vector = [](std::size_t size, std::uint32_t rest, std::vector<std::array<std::uint32_t, 4>> set) {
    QFTPossibility p(size, rest);
    for (const auto& [k, state, first, second] : set) p.Set(k, state, first, second);
    return p;
  };
  // Vector 0 traced: the rest state is off, positions 0 and 10 are on and 5 is any. The "steps"
  // entries only add first and second numbers: position 0 keeps on with 1 and 2, and position 42
  // stays off with 0 and 3.
  EXPECT_EQ(*c.GetPossibility(0),
            vector(43, kRelayOff,
                   {{0, kRelayOn, 1, 2}, {10, kRelayOn, 0, 0}, {5, kRelayAny, 0, 0}, {42, kRelayOff, 0, 3}}));
  // With "size" 4 and "default" "any", positions 0 and 2, which are named nowhere, stay any.
  EXPECT_EQ(*c.GetPossibility(1), vector(4, kRelayAny, {{1, kRelayOn, 0, 0}, {3, kRelayOff, 0, 0}}));
  // The full form gives [state, first, second] for each index in order. A state may be a number or
  // a name such as "on", and this expectation fixes which relay constant each numeric state
  // yields.
  EXPECT_EQ(*c.GetPossibility(2),
            vector(4, kRelayAny, {{1, kRelayOn, 2, 1}, {2, kRelayOff, 0, 0}, {3, kRelayOn, 0, 0}}));
  // "size" 0 gives an empty vector; the refusal table shows such a vector cannot also name "on"
  // positions.
  EXPECT_EQ(c.GetPossibility(3)->Size(), 0u);

  // Defaults, board type names and comments.
  auto plain =
      Parse("// a set\n" + Source(R"({"id": -5, "name": "x", "relayVectors": [{}]} /* one */)", "\"KR080\""));
  // A board type name is accepted as the platform: "KR080" reads as the KR40 platform and yields
  // KR40 class objects. Line and block comments before and after the JSON are accepted.
  EXPECT_EQ(plain->GetPlatform(), kFailureClassPlatformKR40);
  const QFCAbstractFailureClass& p = *plain->GetAt(0);
  EXPECT_STREQ(p.GetClassName(), "QFCKR40FailureClass");
  // Omitted fields take defaults: use limit 0 and no selection (-1). A negative ID is accepted.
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
  // Places narrow from the file to the class, named by ID and quoted name, then to the relay
  // vector and position. The name is left out when it is missing.
  const std::string cls = "src.json: class 4 \"Short\"";
  // Before a valid ID is read, a class is named by its entry number, counted from 1; relay vectors
  // are counted from 0.
  const std::string entry = "src.json: class entry 1";
  const std::string v0 = cls + ", relay vector 0";
  auto one = [](const std::string& f) { return Source(R"({"id": 4, "name": "Short", )" + f + "}"); };
  auto vectors = [&](const std::string& list) { return one(R"("relayVectors": )" + list); };
  // The duplicate-ID case is reported on the second class and names the first one by its entry
  // number and name.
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
    // The output starts non-null, so the check below shows that a refused parse clears it rather
    // than leaving it untouched.
    std::unique_ptr<QFCAbstractFailureClasses> out = QFCAbstractFailureClasses::Create(2);
    EXPECT_EQ(ParseFailureClassSource(c.text, "src.json", &out), E_FAULTBOX_CONSISTENCY_CHECK);
    EXPECT_EQ(out, nullptr);
    const ErrorRecord* r = cap.Find(kMsgFailureClassSourceValue);
    // ASSERT ends this case when the value message is missing, showing the first captured record
    // instead, because r is dereferenced below.
    ASSERT_NE(r, nullptr) << (cap.records.empty() ? "" : cap.records[0].Text());
    EXPECT_EQ(r->errorClass, 3);
    EXPECT_EQ(r->first, c.where);
    EXPECT_NE(r->second.find(c.what), std::string::npos) << r->second;
  }
}

// Each of the 30 vectors names positions 50 and 60, both beyond 42, giving 60 problems. Reporting
// stops after 50 and adds one message saying more were found, for 51 in all.
TEST(FailureClassSourceTest, EveryProblemIsReportedUpToABound) {
  std::string vectors;
  for (int i = 0; i < 30; ++i) vectors += std::string(i ? "," : "") + R"({"on": [50], "any": [60]})";
  MessageCapture cap;
  // A null output pointer is accepted when only the check result matters.
  EXPECT_EQ(ParseFailureClassSource(Source(R"({"id": 1, "name": "x", "relayVectors": [)" + vectors + "]}"),
                                    "s", nullptr),
            E_FAULTBOX_CONSISTENCY_CHECK);
  EXPECT_EQ(cap.Count(kMsgFailureClassSourceValue), 51);  // 50 and one that says more were found
}

TEST(FailureClassSourceTest, TextThatIsNoJson) {
  // An empty text, an unclosed object, a trailing comma, two top-level values and a single
  // non-ASCII byte must each fail as syntax rather than as a value.
  for (const char* text : {"", "{", "{\"version\": \"1\",}", "{} {}", "\xFF"}) {
    SCOPED_TRACE(text);
    MessageCapture cap;
    EXPECT_EQ(ParseFailureClassSource(text, "src.json", nullptr), E_FAULTBOX_CONSISTENCY_CHECK);
    // Exactly one syntax message is expected, and ASSERT ensures records[0] exists below.
    ASSERT_EQ(cap.Numbers(), std::vector<int>{kMsgFailureClassSourceSyntax});
    EXPECT_EQ(cap.records[0].first, "src.json");
    EXPECT_NE(cap.records[0].second.find("line 1"), std::string::npos) << cap.records[0].second;
  }
}

// Builds a KR60 set in memory, writes it as source, and checks that parsing the text back stores
// to the same bytes as the original.
TEST(FailureClassSourceTest, WrittenSourceReadsBackToTheSameFile) {
  QFCKR60FailureClasses classes;
  classes.SetVersion("V\xE4");  // single-byte text from a file written elsewhere
  QFCAbstractFailureClass& a = classes.AddFailureClass();
  a.SetId(1);
  a.SetName("Kurzschlu\xDF");
  // The explicit length 9 keeps the embedded zero byte, which a C-string constructor would cut
  // off.
  a.SetDescription(std::string("with\0zero", 9));
  a.SetUseLimit(3);
  a.SetStoredValue(0, -9);
  QFTPossibility mostlyAny(43, kRelayAny);
  mostlyAny.Set(7, kRelayOn, 4, 5);
  mostlyAny.Set(8, kRelayOff, 0, 0);
  a.AddPossibility(mostlyAny);
  a.AddPossibility(QFTPossibility(3, kRelayOn));
  a.AddPossibility(QFTPossibility(0, 0));
  // The selection points at the third vector, the empty one, so an empty selected vector must also
  // survive the trip.
  a.SetSelectedPossibility(2);
  QFCAbstractFailureClass& b = classes.AddFailureClass();
  b.SetId(2);
  b.SetName("plain");

  const std::string text = FailureClassSourceText(classes);
  // Single-byte texts make the writer declare latin-1 and re-encode them as UTF-8 in the text. A
  // vector whose rest state is any is written with "default" "any".
  for (const char* part : {"\"encoding\": \"latin-1\"", "Kurzschlu\xC3\x9F", "\"default\": \"any\""})
    EXPECT_NE(text.find(part), std::string::npos) << text;
  auto back = Parse(text);
  // Comparing StoreFailureClasses output covers every field the binary file holds, including the
  // zero byte and the selection.
  EXPECT_EQ(StoreFailureClasses(*back), StoreFailureClasses(classes));

  // UTF-8 texts stay as they are; a latin-1 source refuses what latin-1 cannot write.
  a.SetName("Kurzschlu\xC3\x9F \xE2\x82\xAC");
  classes.SetVersion("1");
  const std::string utf8 = FailureClassSourceText(classes);
  EXPECT_EQ(utf8.find("encoding"), std::string::npos);
  EXPECT_EQ(StoreFailureClasses(*Parse(utf8)), StoreFailureClasses(classes));
  MessageCapture cap;
  std::string latin = utf8;
  // A zero-length replace inserts the encoding key before "platform". The text then claims latin-1
  // for a name latin-1 cannot hold, and the message must name the offending code point.
  latin.replace(latin.find("\"platform\""), 0, "\"encoding\": \"latin-1\", ");
  EXPECT_EQ(ParseFailureClassSource(latin, "s", nullptr), E_FAULTBOX_CONSISTENCY_CHECK);
  EXPECT_NE(cap.Find(kMsgFailureClassSourceValue)->second.find("U+20AC"), std::string::npos);

  // Values a source cannot name are written in full and refused on reading.
  classes.GetAt(1)->AddPossibility(QFTPossibility(2, 7));
  const std::string odd = FailureClassSourceText(classes);
  EXPECT_NE(odd.find("\"positions\": [\n"), std::string::npos) << odd;
  EXPECT_EQ(ParseFailureClassSource(odd, "s", nullptr), E_FAULTBOX_CONSISTENCY_CHECK);
}

// The shipped samples: the ID ranges the sample pin files name and realistic
// relay vectors (the command line tests round-trip them).
TEST(FailureClassSourceTest, SampleSets) {
  struct Case {
    const char* file;
    std::int32_t platform;
    // A set ignores order but would merge a repeated ID; the count check below catches that.
    std::set<std::int32_t> ids;
  };
  const Case cases[] = {
      {"kr40.json", 1, {1, 2, 3, 4, 5, 6}},
      {"kr80.json", 1, {1, 2, 3}},
      {"kr60.json", 2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // Samples are read from the source tree, not the build tree, so the shipped files themselves
    // are checked.
    const std::string path = std::string(FAULTBOX_SOURCE_DIR) + "/data/failure-classes/" + c.file;
    auto classes = Parse(test::ReadText(path));
    EXPECT_EQ(classes->GetPlatform(), c.platform);
    std::set<std::int32_t> ids;
    bool severalVectors = false;
    bool severalSteps = false;
    bool usesExternal = false;
    for (int i = 0; i < classes->GetCount(); ++i) {
      const QFCAbstractFailureClass& fc = *classes->GetAt(i);
      ids.insert(fc.GetId());
      severalVectors |= fc.GetPossibilityCount() > 1;
      for (int j = 0; j < fc.GetPossibilityCount(); ++j) {
        // Every sample vector must have exactly kRelayPositions positions.
        EXPECT_EQ(fc.GetPossibility(j)->Size(), kRelayPositions);
        std::uint64_t mask = 0;
        ASSERT_TRUE(fc.GetRelayMask(j, mask));
        // The low five mask bits are positions 0 to 4, and shifting by 5 leaves the positions
        // above them.
        EXPECT_NE(mask & 0x1F, 0u) << "every sample vector switches a relay of the pin";
        EXPECT_TRUE(c.platform != 1 || mask >> 5 == 0) << "KR40 boards have positions 0 to 4 only";
        usesExternal |= (mask >> 5) != 0;
        // GetNumbers returns the distinct first numbers of group 0, so a size above 1 means the
        // vector uses more than one step.
        severalSteps |= fc.GetNumbers(j, 0, true).size() > 1;
      }
    }
    EXPECT_EQ(ids, c.ids);
    EXPECT_EQ(classes->GetCount(), static_cast<int>(c.ids.size()));
    EXPECT_TRUE(severalVectors);
    // Only the platform 2 sample must both use several steps and switch positions above 4; every
    // other sample must lack at least one of the two.
    EXPECT_EQ(severalSteps && usesExternal, c.platform == 2);
  }
}

}  // namespace
}  // namespace faultbox
