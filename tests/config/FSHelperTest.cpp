// Number texts, module addresses and the case-insensitive list helpers.
#include "config/QFCFSHelper.h"

#include <gtest/gtest.h>

#include <optional>

#include "support/ConfigMessages.h"

namespace faultbox {
namespace {

using test::MessageCapture;

// The lenient reading (pin file values) and the strict one side by side: the
// rows where they differ are the ones that matter. Conversion stops at the
// first other character; a minus sign or an overflow fails instead of wrapping.
TEST(FSHelperTest, StringToNumberLenientAndStrict) {
  struct Case {
    const char* text;
    int base;
    std::optional<std::uint32_t> lenient, strict;
  };
  const std::optional<std::uint32_t> kNo;  // refused
  const Case cases[] = {
      {"42", 10, 42, 42},        {"  42 ", 10, 42, 42},      {"", 10, 0, 0},
      {"+7", 10, 7, 7},          {"12@3", 10, 12, 12},       {"4 2", 10, kNo, 4},
      {"-1", 10, kNo, kNo},      {"1e3", 10, kNo, 1},        {"3(1)", 10, kNo, kNo},
      {"x1", 10, kNo, kNo},      {"\xD6", 10, kNo, 0},       {"7F", 16, 0x7F, 0x7F},
      {"0x7F", 16, 0x7F, 0x7F},  {"7f", 16, kNo, 0x7F},      {"0X7F", 16, kNo, kNo},
      {"128", 16, 0x128, 0x128}, {"FFFFFFFF", 16, ~0u, ~0u}, {"100000000", 16, kNo, kNo},
      {"0x", 16, 0, 0},          {"G1", 16, kNo, kNo},       {"12", 8, kNo, kNo},
  };
  auto check = [](const Case& c) {
    SCOPED_TRACE(testing::Message() << '"' << c.text << "\" base " << c.base);
    std::uint32_t value = 12345;
    EXPECT_EQ(QFCFSHelper::StringToNumber(c.text, value, c.base), c.lenient.has_value());
    EXPECT_EQ(value, c.lenient.value_or(value));
    value = 12345;
    EXPECT_EQ(QFCFSHelper::StringToNumberStrict(c.text, value, c.base), c.strict.has_value());
    EXPECT_EQ(value, c.strict.value_or(12345u));
  };
  for (const Case& c : cases) check(c);
  check({"4294967295", 10, ~0u, ~0u});
  check({"4294967296", 10, kNo, kNo});
}

// Refused addresses report, unless asked to keep quiet; a cabinet above 9 is LoadTest's
// LoadAddressCabinet10.
TEST(FSHelperTest, ParseModuleAddress) {
  const std::pair<const char*, std::uint32_t> good[] = {
      {"2_15_7", 0x2F7}, {"9_15_15", 0x9FF}, {"3", 0x300}, {"3_4", 0x340}, {" 1 _ 2 _ 3 ", 0x123},
  };
  for (const auto& [text, address] : good) {
    std::uint32_t cabinet = 0, rack = 0, slot = 0;
    ASSERT_TRUE(QFCFSHelper::ParseModuleAddress(text, cabinet, rack, slot)) << text;
    EXPECT_EQ(QFCFSHelper::ModuleAddress(cabinet, rack, slot), address) << text;
  }
  using Refused = std::pair<const char*, const char*>;  // the address and what it reports
  for (const auto& [text, said] :
       {Refused{"0_16_0", "34/0 rack|0_16_0"}, Refused{"0_0_16", "34/0 slot|0_0_16"},
        Refused{"0_x_0", "34/0 rack|0_x_0"}, Refused{"1_2_3_4", "34/0 1_2_3_4|"},
        Refused{"none", "35/0 656|"}, Refused{"#", "35/0 656|"}}) {
    MessageCapture cap;
    std::uint32_t cabinet = 0, rack = 0, slot = 0;
    EXPECT_FALSE(QFCFSHelper::ParseModuleAddress(text, cabinet, rack, slot)) << text;
    EXPECT_EQ(test::Said(cap), said);
    cap.Clear();
    EXPECT_FALSE(QFCFSHelper::ParseModuleAddress(text, cabinet, rack, slot, false));
    EXPECT_TRUE(cap.records.empty()) << text;
  }
}

TEST(FSHelperTest, TextLists) {
  std::vector<std::string> list = {"beta", "Alpha", "BETA", "gamma", "alpha"};
  QFCFSHelper::SortNoCase(list);
  EXPECT_EQ(list, (std::vector<std::string>{"Alpha", "alpha", "beta", "BETA", "gamma"}));
  QFCFSHelper::RemoveDuplicatesNoCase(list);
  EXPECT_EQ(list, (std::vector<std::string>{"Alpha", "beta", "gamma"}));
  EXPECT_FALSE(QFCFSHelper::EqualNoCase("Board", "Boards"));
  EXPECT_EQ(QFCFSHelper::ToBitString(0x5, 0x80000000u), "1" + std::string(60, '0') + "101");
  EXPECT_EQ(QFCFSHelper::Split("a;;b;", ';').size(), 4u);
}

}  // namespace
}  // namespace faultbox
