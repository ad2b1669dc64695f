// The archive's encoding byte for byte, and its refusal of damaged input.
#include "platform/Archive.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace faultbox {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The cause a reader raises on `data`, or none when it reads through.
std::optional<ArchiveCause> CauseOf(const Bytes& data, const std::function<void(Archive&)>& read) {
  Archive in(data);
  try {
    read(in);
  } catch (const ArchiveException& e) {
    return e.Cause();
  }
  return std::nullopt;
}

// Kind, class and schema, and index of each of the next `count` tags.
std::vector<std::string> Tags(Archive& in, int count) {
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) {
    const Archive::ObjectTag tag = in.ReadObjectTag();
    const char* const kinds[] = {"null ", "new ", "ref "};  // in the order of Kind
    out.push_back(kinds[static_cast<int>(tag.kind)] + tag.className + "/" + std::to_string(tag.schema) +
                  " #" + std::to_string(tag.index));
  }
  return out;
}

TEST(ArchiveTest, NumbersAreLittleEndian) {
  Archive ar;
  ar.WriteU8(0xAB);
  ar.WriteU16(0x1234);
  ar.WriteU32(0xDEADBEEF);
  ar.WriteI32(-1);
  ar.WriteU64(0x0102030405060708ull);
  EXPECT_EQ(ar.Data(), (Bytes{0xAB, 0x34, 0x12, 0xEF, 0xBE, 0xAD, 0xDE, 0xFF, 0xFF, 0xFF, 0xFF, 8, 7, 6, 5, 4,
                              3, 2, 1}));

  Archive in(ar.Data());
  EXPECT_EQ((std::tuple{in.ReadU8(), in.ReadU16(), in.ReadU32(), in.ReadI32(), in.ReadU64()}),
            std::tuple(0xAB, 0x1234, 0xDEADBEEF, -1, 0x0102030405060708ull));
}

// Texts carry their length in front, counts stand alone: each in its short
// and long forms, at the bounds between them.
TEST(ArchiveTest, TextLengthAndCountForms) {
  struct Case {
    std::uint32_t n;
    bool text;  // a text of n characters, else the count n
    Bytes prefix;
  };
  const Case cases[] = {{0, true, {0x00}},
                        {254, true, {0xFE}},
                        {255, true, {0xFF, 0xFF, 0x00}},
                        {65533, true, {0xFF, 0xFD, 0xFF}},
                        {65534, true, {0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0x00, 0x00}},
                        {70000, true, {0xFF, 0xFF, 0xFF, 0x70, 0x11, 0x01, 0x00}},
                        {0, false, {0x00, 0x00}},
                        {0xFFFE, false, {0xFE, 0xFF}},
                        {0xFFFF, false, {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00}},
                        {0x12345678, false, {0xFF, 0xFF, 0x78, 0x56, 0x34, 0x12}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.n << (c.text ? " characters" : " as a count"));
    std::string text(c.text ? c.n : 0, 'x');
    if (!text.empty()) text.back() = 'z';
    Archive ar;
    c.text ? ar.WriteString(text) : ar.WriteCount(c.n);
    const Bytes& data = ar.Data();
    ASSERT_EQ(data.size(), c.prefix.size() + text.size());
    EXPECT_EQ(Bytes(data.begin(), data.begin() + c.prefix.size()), c.prefix);
    Archive in(data);
    EXPECT_EQ(c.text ? in.ReadString() : std::to_string(in.ReadCount()), c.text ? text : std::to_string(c.n));
    EXPECT_EQ(in.Remaining(), 0u);
  }
}

TEST(ArchiveTest, ClassTagsNewKnownAndNull) {
  Archive ar;
  ar.WriteObjectStart("KR40", 1);  // class index 1, object 2
  ar.WriteU8(0x11);
  ar.WriteObjectStart("KR40", 1);  // object 3
  ar.WriteU8(0x22);
  ar.WriteObjectStart("Other", 2);  // class 4, object 5
  ar.WriteObjectStart("Other", 2);  // object 6
  ar.WriteNullObject();
  EXPECT_EQ(ar.Data(),
            (Bytes{0xFF, 0xFF, 0x01, 0x00, 0x04, 0x00, 'K', 'R', '4', '0', 0x11, 0x01, 0x80, 0x22, 0xFF,
                   0xFF, 0x02, 0x00, 0x05, 0x00, 'O',  't', 'h', 'e', 'r', 0x04, 0x80, 0x00, 0x00}));

  Archive in(ar.Data());
  EXPECT_EQ(in.ReadObjectStart({{"KR60", 1}, {"KR40", 1}}), 1u);
  EXPECT_EQ(in.ReadU8(), 0x11);
  EXPECT_EQ(Tags(in, 1), std::vector<std::string>{"new KR40/1 #3"});
  EXPECT_EQ(in.ReadU8(), 0x22);
  EXPECT_EQ(Tags(in, 3), (std::vector<std::string>{"new Other/2 #5", "new Other/2 #6", "null /0 #0"}));
}

TEST(ArchiveTest, ObjectReferencesAndBigIndexForm) {
  // Object 2 exists after one new-class tag; a reference to it reads back,
  // the same reference written in the 32-bit form too.
  Bytes data = {0xFF, 0xFF, 0x01, 0x00, 0x01, 0x00, 'A',  0x02, 0x00, 0xFF, 0x7F,
                0x02, 0x00, 0x00, 0x00, 0xFF, 0x7F, 0x01, 0x00, 0x00, 0x80};
  Archive in(data);
  // The last is the big class tag for class 1: a new object, index 3.
  EXPECT_EQ(Tags(in, 4), (std::vector<std::string>{"new A/1 #2", "ref A/1 #2", "ref A/1 #2", "new A/1 #3"}));
}

TEST(ArchiveTest, ManyClassesUseTheBigTagWhenStored) {
  Archive ar;
  for (int i = 0; i < 0x4000; ++i) ar.WriteObjectStart("C" + std::to_string(i), 1);  // indexes up to 0x8000
  ar.WriteObjectStart("C16383", 1);  // class index 0x7FFF: past the 16-bit form
  const Bytes& d = ar.Data();
  EXPECT_EQ(Bytes(d.end() - 6, d.end()), (Bytes{0xFF, 0x7F, 0xFF, 0x7F, 0x00, 0x80}));
  Archive in(d);
  EXPECT_EQ(Tags(in, 0x4001).back(), "new C16383/1 #32769");
}

TEST(ArchiveTest, DamagedInputRaisesItsCause) {
  using enum ArchiveCause;
  const auto tags = [](Archive& in) {
    for (;;) in.ReadObjectTag();
  };
  const auto failureClass = [](Archive& in) { in.ReadObjectStart({{"QFCKR60FailureClass", 1}}); };
  // Lengths and counts beyond the input fail before anything is allocated; a
  // length that the input only falls short of is TruncationAtEveryByteIsEndOfFile's.
  const auto text = [](Archive& in) { in.ReadString(); };
  const auto count = [](Archive& in) { in.ReadCountOf(4); };
  struct Case {
    const char* name;
    Bytes data;
    std::function<void(Archive&)> read;
    ArchiveCause cause;
  };
  const Case cases[] = {
      {"reference to nothing", {0x05, 0x00}, tags, kBadIndex},
      {"class index to nothing", {0x01, 0x80}, tags, kBadIndex},
      {"class tag naming an object", {0xFF, 0xFF, 0x01, 0x00, 0x01, 0x00, 'A', 0x02, 0x80}, tags, kBadIndex},
      {"reference naming a class", {0xFF, 0xFF, 0x01, 0x00, 0x01, 0x00, 'A', 0x01, 0x00}, tags, kBadIndex},
      {"big reference to nothing", {0xFF, 0x7F, 0x00, 0x10, 0x00, 0x00}, tags, kBadIndex},
      // Another class and another schema: FailureClassFileTest.DamagedFilesAreRefusedWithTheirCause.
      {"null object", {0x00, 0x00}, failureClass, kBadClass},
      {"wide text", {0xFF, 0xFE, 0xFF, 0x01, 'a', 0}, text, kGeneric},
      {"text of 4 GiB", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 'a'}, text, kEndOfFile},
      {"count of 4 billion", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3}, count, kEndOfFile},
  };
  for (const Case& c : cases) EXPECT_EQ(CauseOf(c.data, c.read), c.cause) << c.name;
}

// A small archive of every element kind, cut at every byte: each cut must give
// end of file and nothing else.
TEST(ArchiveTest, TruncationAtEveryByteIsEndOfFile) {
  Archive ar;
  ar.WriteU32(1);
  ar.WriteString("name");
  ar.WriteString(std::string(300, 'a'));
  ar.WriteCount(0x10000);
  ar.WriteObjectStart("QFCKR60FailureClass", 1);
  ar.WriteU16(7);
  ar.WriteU8(9);
  ar.WriteU64(42);
  const Bytes full = ar.Data();

  auto readAll = [](Archive& in) {
    in.ReadU32();
    in.ReadString();
    in.ReadString();
    in.ReadCount();
    in.ReadObjectStart({{"QFCKR60FailureClass", 1}});
    in.ReadU16();
    in.ReadU8();
    in.ReadU64();
  };
  EXPECT_EQ(CauseOf(full, readAll), std::nullopt);
  for (std::size_t cut = 0; cut < full.size(); ++cut)
    EXPECT_EQ(CauseOf(Bytes(full.begin(), full.begin() + cut), readAll), ArchiveCause::kEndOfFile) << cut;
}

}  // namespace
}  // namespace faultbox
