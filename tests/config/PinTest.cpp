// Pins, ECUs and the model base: platform checks, failure class entries,
// document storage and the questions answered through the owner chain; and
// the readers of their values: number texts, module addresses and the
// case-insensitive list helpers.
#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "config/QFCECU.h"
#include "config/QFCFSHelper.h"
#include "config/kr40/QFCKR40Pin.h"
#include "config/kr60/QFCKR60Pin.h"
#include "platform/Archive.h"
#include "support/ConfigMessages.h"

namespace faultbox {
namespace {

using test::MessageCapture;
using test::Said;

// Stands in for the system at the top of an owner chain.
class StandInSystem : public QFCAbstractObjectData {
 public:
  StandInSystem() : QFCAbstractObjectData("bench", kKindSystem, this) {}
  bool IsConnected() const override { return connected; }
  bool IsPatternActivated() const override { return activated; }
  bool IsReadOnly() const override { return readOnly; }
  void SetModified() override {
    if (!readOnly) ++modified;
  }
  bool connected = false;
  bool activated = false;
  bool readOnly = false;
  int modified = 0;
};

class Recorder : public QFCObjectObserver {
 public:
  void OnUpdate(QFCAbstractObjectData* sender, int hint, void*) override {
    senders.push_back(sender);
    hints.push_back(hint);
    if (removeSelf) sender->RemoveObserver(this);
  }
  std::vector<QFCAbstractObjectData*> senders;
  std::vector<int> hints;
  bool removeSelf = false;
};

using Columns = std::vector<std::pair<std::string, std::string>>;

template <class Pin>
std::unique_ptr<Pin> MakePin(const Columns& columns, QFCAbstractObjectData* system = nullptr) {
  auto pin = std::make_unique<Pin>(std::is_same_v<Pin, QFCKR60Pin> ? 2 : 1, system);
  pin->SetFileName("bench.csv");
  for (const auto& [column, value] : columns) EXPECT_EQ(pin->SetValue(column, value), FAULTBOX_OK) << column;
  pin->SetEcuVersion(1);
  return pin;
}

Columns KR40Columns(const std::string& id, const std::string& channel, const std::string& faults = "1,2") {
  return {{"pin_name(1)", "P1"},
          {"ecu_name(1)", "ECU"},
          {"faults_ecu(1)", faults},
          {"fiu_module_id", id},
          {"fiu_module_channel", channel}};
}

Columns KR60Columns(const std::string& required, const std::string& id, const std::string& channels,
                    const std::string& faults = "1") {
  return {{"pin_name(1)", "P1"},     {"ecu_name(1)", "ECU"},
          {"faults_ecu(1)", faults}, {"load_channels_required", required},
          {"load_module_id", id},    {"load_module_channel", channels}};
}

struct ValidateCase {
  Columns columns;
  HRESULT result;
  std::vector<int> messages;
  const char* firstText = nullptr;  // first text of the first message, when checked
};

void ExpectValidate(QFCAbstractPin& pin, const ValidateCase& c) {
  std::string values;
  for (const auto& column : c.columns) values += column.second + ";";
  SCOPED_TRACE(values);
  MessageCapture cap;
  EXPECT_EQ(pin.Validate(), c.result);
  EXPECT_EQ(cap.Numbers(), c.messages);
  if (c.firstText && !cap.records.empty()) {
    EXPECT_EQ(cap.records[0].first, c.firstText);
  }
}

const HRESULT kCheck = E_FAULTBOX_CONSISTENCY_CHECK;
const HRESULT kNotUsed = W_FAULTBOX_PIN_NOT_USED_FOR_FAULT_INJECTION;

TEST(PinTest, Validate) {
  const ValidateCase kr40[] = {
      {KR40Columns("7F", "1"), FAULTBOX_OK, {}},
      {KR40Columns("0x7F", "10"), FAULTBOX_OK, {}},
      {KR40Columns("0", "5"), FAULTBOX_OK, {}},
      {KR40Columns("1", "0"), kCheck, {37, 35}, "fiu_module_channel"},
      {KR40Columns("1", "11"), kCheck, {37, 35}, "fiu_module_channel"},
      {KR40Columns("80", "11"), kCheck, {37, 37, 35}, "fiu_module_id"},
      {KR40Columns("-", "1"), kCheck, {41}, "fiu_module_id"},
      {KR40Columns("1", "1", "1,,2"), FAULTBOX_OK, {}},  // the empty entry reads as ID 0
      {KR40Columns("1", "1", "1,x"), kCheck, {37}, "faults_ecu"},
      {KR40Columns("1", "1", "-"), kNotUsed, {}},
      {{{"pin_name(1)", "#"}, {"ecu_name(1)", "ECU"}, {"faults_ecu(1)", "1"}}, kNotUsed, {}},
      {{{"pin_name(1)", "P"}, {"ecu_name(1)", "-"}, {"faults_ecu(1)", "1"}}, kCheck, {41}, "ecu_name"},
      {{{"pin_name(1)", "P"}, {"ecu_name(1)", "E"}, {"faults_ecu(1)", "1"}, {"fiu_module_id", "1"}},
       kCheck,
       {39, 35},
       "fiu_module_channel"},
  };
  for (const ValidateCase& c : kr40) ExpectValidate(*MakePin<QFCKR40Pin>(c.columns), c);
  // A good pin's address and channel reach `pinfile show` (PinfileCliTest.ShowJson).
  EXPECT_EQ(MakePin<QFCKR40Pin>(KR40Columns("zz", "3"))->GetModuleAddress(), 0u);

  // Values that still load with a report are LoadTest's KR60ReportedValuesStillLoad.
  const ValidateCase kr60[] = {
      {KR60Columns("1", "2_15_7", "3"), FAULTBOX_OK, {}},
      {KR60Columns("3", "0_0_0", "1,2,3"), FAULTBOX_OK, {}},
      {KR60Columns("2", "1_2_3", "3,03"), kCheck, {42}, "load_module_id"},  // equal as numbers
      {KR60Columns("-", "1_2_3", "3"), kNotUsed, {}},
      {KR60Columns("0", "1_2_3", "3"), kNotUsed, {}},
      {KR60Columns("10", "1_2_3", "3"), kCheck, {37}, "load_channels_required"},
      {KR60Columns("1", "10_0_0", "3"), kCheck, {34, 37, 35}, "cabinet"},
      {KR60Columns("1", "1_2_3", "-"), kCheck, {41}, "load_module_channel"},
      {KR60Columns("1", "1_2_3", "10"), kCheck, {37, 37, 42}, "load_module_channel"},
      {KR60Columns("2", "1_2_3", "3,,4"), kCheck, {37, 37, 42}, "load_module_channel"},
  };
  for (const ValidateCase& c : kr60) ExpectValidate(*MakePin<QFCKR60Pin>(c.columns), c);

  auto pin = MakePin<QFCKR60Pin>(KR60Columns("3", "2_15_7", "5, 1,5,3"));
  EXPECT_EQ(pin->GetModuleAddress(), 0x2F7u);
  EXPECT_EQ(pin->GetModuleChannels(), (std::vector<std::uint32_t>{1, 3, 5}));
  EXPECT_EQ(MakePin<QFCKR60Pin>(KR60Columns("1", "none", "1"))->GetModuleAddress(), 0u);
}

TEST(PinTest, FailureClassEntries) {
  struct Case {
    bool kr60;
    const char* text;
    int outcome;
    std::vector<std::string> entries;
    int reports;
  };
  const Case cases[] = {
      {false, "1, 2 ,3", QFCAbstractPin::kPresent, {"1", "2", "3"}, 0},
      {true, "3( 1, 2 ), 5", QFCAbstractPin::kPresent, {"3( 1,2 )", "5"}, 0},
      {true, "4,3(1,2", QFCAbstractPin::kPresent, {"4"}, 0},  // never closed: dropped silently
      {true, "3(1,2)x", QFCAbstractPin::kMissing, {}, 1},
      {true, "(1)", QFCAbstractPin::kMissing, {}, 1},
      {true, "3()", QFCAbstractPin::kMissing, {}, 1},
      {true, "1,", QFCAbstractPin::kPresent, {"1", ""}, 0},
      {false, "1,,2", QFCAbstractPin::kPresent, {"1", "", "2"}, 0},
      {true, "4,x,5", QFCAbstractPin::kMissing, {"4"}, 1},
      {false, "3(1,2),5", QFCAbstractPin::kMissing, {}, 1},
      {false, "#", QFCAbstractPin::kNotUsed, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::unique_ptr<QFCAbstractPin> pin =
        c.kr60 ? std::unique_ptr<QFCAbstractPin>(MakePin<QFCKR60Pin>(KR60Columns("1", "1_1_1", "1", c.text)))
               : MakePin<QFCKR40Pin>(KR40Columns("1", "1", c.text));
    MessageCapture cap;
    std::vector<std::string> list;
    // A second read reuses the outcome without reporting again.
    for (int read = 0; read < 2; ++read) {
      EXPECT_EQ(pin->ReadFailureClasses(list), c.outcome);
      EXPECT_EQ(list, c.entries);
      EXPECT_EQ(static_cast<int>(cap.records.size()), c.reports);
    }
    EXPECT_EQ(pin->GetFailureClassCount(), c.entries.size());
  }
  std::uint32_t id = 0;
  std::vector<std::uint32_t> parameters;
  ASSERT_TRUE(QFCKR60Pin::ParseFailureClassEntry("12(4,0)", id, parameters));
  EXPECT_EQ(std::pair(id, parameters), std::pair(12u, std::vector<std::uint32_t>{4, 0}));
}

TEST(PinTest, ValuesAndColumns) {
  QFCKR40Pin pin(1, nullptr);
  pin.SetFileName("f.csv");
  MessageCapture cap;
  // A column given twice in other cases: LoadTest's DuplicateColumn.
  EXPECT_EQ(pin.SetValue("Comment", "first"), FAULTBOX_OK);
  EXPECT_EQ(pin.SetValue("comment", "second"), FAULTBOX_OK);
  std::string value;
  EXPECT_EQ(pin.GetValue("absent", value), QFCAbstractPin::kMissing);
  EXPECT_EQ(pin.GetValue("Comment", value), QFCAbstractPin::kPresent);
  EXPECT_EQ(value, "first");
  EXPECT_EQ(Said(cap), "39/3 absent|f.csv");

  // Lines wider than the first table size: LoadTest's WideHeader rows.
  QFCPinValueTable table;
  int n = 0;
  for (const char* key : {"a", "b", "c", "b"}) table.Set(key, key + std::to_string(n++));
  EXPECT_EQ(table.Size(), 3u);
  EXPECT_EQ(std::pair(table.At(1), table.At(2)),
            std::pair(QFCPinValueTable::Entry("b", "b3"), QFCPinValueTable::Entry("c", "c2")));
}

// The stored form, written out: values, failure class entries, file name, the
// three column names, ECU version, the class text, 0, the version again and
// the platform's own columns. Reading it back, also cut short, is checked with
// the documents that hold pins (DocumentTest). Loaded over a pin, the stored
// form is compared with it and each difference reported.
TEST(PinTest, StoredFormAndItsComparisonOnLoad) {
  StandInSystem system;
  const Columns columns = KR60Columns("2", "1_2_3", "4,5", "3(1,2),5");
  auto pin = MakePin<QFCKR60Pin>(columns, &system);
  ASSERT_EQ(pin->Validate(), FAULTBOX_OK);
  Archive out;
  pin->Serialize(out);
  Archive expected;
  expected.WriteCount(6);
  for (const auto& [column, value] : columns)
    for (const std::string& text : {column, value}) expected.WriteString(text);
  expected.WriteCount(2);
  for (const char* text : {"3(1,2)", "5", "bench.csv", "ecu_name(1)", "faults_ecu(1)", "pin_name(1)"})
    expected.WriteString(text);
  expected.WriteI32(1);
  expected.WriteString("3(1,2),5");
  for (std::int32_t value : {0, 1}) expected.WriteI32(value);
  for (const char* text : {"1_2_3", "4,5"}) expected.WriteString(text);
  EXPECT_EQ(out.Data(), expected.Data());

  auto same = MakePin<QFCKR60Pin>(columns, &system);
  MessageCapture cap;
  Archive in1(out.Data());
  same->Serialize(in1);
  EXPECT_EQ(std::pair(Said(cap), system.modified), std::pair(std::string(), 0));

  auto changed = MakePin<QFCKR60Pin>(KR60Columns("2", "1_2_3", "4,6", "7,8"), &system);
  changed->SetEcuVersion(2);
  Archive in2(out.Data());
  changed->Serialize(in2);
  // The ECU version 2 columns are absent: no pin or ECU name.
  const std::string where = "|pin name: , ECU name: , File name: bench.csv";
  EXPECT_EQ(Said(cap), "142/2 faults_ecu" + where + "\n142/2 ECU version" + where +
                           "\n142/2 load_module_channel" + where);
  EXPECT_EQ(system.modified, 3);
  EXPECT_EQ(changed->GetFailureClassText(), "");  // the current values stay
  EXPECT_EQ(*changed->FindValue("load_module_channel"), "4,6");
}

TEST(EcuTest, SetEnabledAsksTheSystem) {
  StandInSystem system;
  QFCECU ecu("ECU_A", &system);
  Recorder views;
  ecu.AddObserver(&views);
  MessageCapture cap;

  system.readOnly = true;
  EXPECT_FALSE(ecu.SetEnabled(false, false));
  EXPECT_TRUE(ecu.IsEnabled());
  EXPECT_TRUE(ecu.SetEnabled(false, true));  // quiet: the document's own load may change it
  EXPECT_EQ(system.modified, 0);             // but a read-only document is not marked
  system.readOnly = false;
  ASSERT_TRUE(ecu.SetEnabled(true, true));

  system.activated = true;
  EXPECT_FALSE(ecu.SetEnabled(false, false));
  EXPECT_TRUE(ecu.IsEnabled());
  EXPECT_TRUE(ecu.SetEnabled(true, false));  // enabling stays allowed
  EXPECT_EQ(Said(cap), "136/3 ECU_A|\n132/3 ECU_A|");

  system.activated = false;
  views.senders.clear();
  EXPECT_TRUE(ecu.SetEnabled(false, false));
  EXPECT_FALSE(ecu.IsEnabled());
  EXPECT_EQ(views.senders, std::vector<QFCAbstractObjectData*>{&ecu});
  EXPECT_GE(system.modified, 2);
}

TEST(PinTest, SetPresentWarnsOnlyWhileConnected) {
  StandInSystem system;
  auto pin = MakePin<QFCKR60Pin>(KR60Columns("1", "2_15_7", "3"), &system);
  MessageCapture cap;
  pin->SetPresent(false);
  system.connected = true;
  pin->SetPresent(true);
  EXPECT_TRUE(pin->IsPresent());
  pin->SetPresent(false);
  EXPECT_EQ(Said(cap), "109/2 0x2F7|P1");
  EXPECT_FALSE(pin->IsPresent());
}

TEST(ObjectDataTest, Observers) {
  StandInSystem system;
  QFCECU ecu("E", &system);
  // An observer may leave while being told; one added twice is told once.
  Recorder first, second;
  first.removeSelf = true;
  ecu.AddObserver(&first);
  ecu.AddObserver(&second);
  ecu.AddObserver(&second);
  ecu.NotifyObservers(7);
  ecu.NotifyObservers(8);
  EXPECT_EQ(first.hints, std::vector<int>{7});
  EXPECT_EQ(second.hints, (std::vector<int>{7, 8}));
  ecu.RemoveObserver(&second);
  EXPECT_TRUE(ecu.GetObservers().empty());
}

// ---- the value readers ----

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
  std::uint32_t cabinet = 0, rack = 0, slot = 0;
  for (const auto& [text, address] : good) {
    ASSERT_TRUE(QFCFSHelper::ParseModuleAddress(text, cabinet, rack, slot)) << text;
    EXPECT_EQ(QFCFSHelper::ModuleAddress(cabinet, rack, slot), address) << text;
  }
  using Refused = std::pair<const char*, const char*>;  // the address and what it reports
  for (const auto& [text, said] :
       {Refused{"0_16_0", "34/0 rack|0_16_0"}, Refused{"0_0_16", "34/0 slot|0_0_16"},
        Refused{"0_x_0", "34/0 rack|0_x_0"}, Refused{"1_2_3_4", "34/0 1_2_3_4|"},
        Refused{"none", "35/0 656|"}, Refused{"#", "35/0 656|"}}) {
    MessageCapture cap;
    EXPECT_FALSE(QFCFSHelper::ParseModuleAddress(text, cabinet, rack, slot)) << text;
    EXPECT_EQ(Said(cap), said);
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
