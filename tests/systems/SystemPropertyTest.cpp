// Interface settings, transfer time-out, user mode, properties, the read-only
// rule and the system's part of the document.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <array>
#include <cstring>
#include <optional>
#include <ostream>

#include "comm/QFCAbstractTransferInterface.h"
#include "config/QFCECU.h"
#include "patterns/PatternTestBench.h"
#include "platform/Archive.h"
#include "platform/MessageTable.h"
#include "platform/UserMode.h"
#include "support/MessageCapture.h"
#include "systems/ArchiveBytes.h"
#include "systems/QFCSystem.h"
#include "systems/SystemTestBench.h"

namespace faultbox {
namespace {

using test::Bench;
using test::MessageCapture;
using test::PinFile;

std::unique_ptr<QFCSystem> OpenSystem(const Bench& bench, const PinFile& pinFile,
                                      const char* name = "bench.csv") {
  auto system = std::make_unique<QFCSystem>("Bench", bench.Write(name, pinFile), 1, "Tester", "Rig");
  EXPECT_EQ(system->OpenFromPinFile(), FAULTBOX_OK);
  return system;
}

// ---- interface parameters ----

// Board and channel keep their low bytes, which the automation model never
// hands over; a serial port number and the refusal of a device of the other
// platform are python test_model.py's test_interface_parameter and
// test_failures_say_why (message 57), the CAN record's own fields
// DialogsTest's "CAN: an available channel of the other device" row.
TEST(InterfaceSettingsTest, CanParametersKeepTheirLowBytesAndTheRecordItsAccessLayerPart) {
  Bench bench;
  auto system = OpenSystem(bench, PinFile::KR60());
  QFTCANInterfaceSettings settings;
  std::memcpy(settings.head, "CAN 1", 6);
  settings.furtherValues[0] = 7;
  settings.rest[0] = 0x55;
  ASSERT_TRUE(system->SetCANSettings(&settings));
  using Values = std::array<std::int32_t, 3>;
  for (const auto& [set, got] :
       {std::pair{Values{4, 0x101, 2}, Values{4, 1, 2}}, {{1, 5, 0x1FF}, {1, 5, 255}}}) {
    ASSERT_EQ(system->SetInterfaceParameter(set[0], set[1], set[2]), FAULTBOX_OK);
    Values read = {-1, -1, -1};
    EXPECT_EQ(system->GetInterfaceParameter(read[0], read[1], read[2]), FAULTBOX_OK);
    EXPECT_EQ(read, got);
  }
  // The channel's head and the rest belong to the access layer; a new
  // parameter keeps the further values.
  const QFTCANInterfaceSettings& now = system->GetCANSettings();
  EXPECT_EQ(now.head[0], 0);
  EXPECT_EQ(now.rest[0], 0);
  EXPECT_EQ(now.furtherValues[0], 7u);
}

// The same refusal of SetInterfaceParameter on a connected bench is python
// test_bench.py's test_reset_of_an_activated_pattern_or_pin_is_refused.
TEST(InterfaceSettingsTest, RefusedWhileAnInterfaceIsConnected) {
  Bench bench;
  auto system = OpenSystem(bench, PinFile::KR40());
  // An interface that connects whenever asked, as a real one does once its hardware answers.
  auto fake = std::make_unique<test::TestTransferInterface>();
  test::TestTransferInterface* connected = fake.get();
  system->AddTransferInterface(std::move(fake));
  connected->Connect(true, 0, 0);

  MessageCapture cap;
  QFTSerialInterfaceSettings settings;
  settings.portName = "COM9";
  EXPECT_FALSE(system->SetSerialSettings(&settings));
  EXPECT_EQ(cap.Numbers(), std::vector<int>{169});
  EXPECT_TRUE(cap.shown[0]);
  EXPECT_EQ(system->GetSerialSettings().portName, "COM1");

  connected->Connect(false, 0, 0);
  EXPECT_TRUE(system->SetSerialSettings(&settings));
  EXPECT_FALSE(system->SetSerialSettings(nullptr));
  EXPECT_EQ(system->GetSerialSettings().portName, "COM9");
}

// ---- settings store ----

TEST(SettingsStoreTest, TransferTimeout) {
  struct Case {
    std::optional<std::string> value;
    std::int32_t passes;
  };
  const Case cases[] = {{std::nullopt, 1000}, {"250", 250}, {"0", 0},           {"", -1},
                        {"25x", -1},          {"-5", -1},   {"3000000000", -1}, {"99999999999", -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.value_or("(none)"));
    Bench bench;
    if (c.value) bench.SetSetting("Timeout", *c.value);
    MessageCapture cap;
    // A value that is no count of passes is reported, and the default taken.
    EXPECT_EQ(QFCSystemProperty::GetTransferTimeout(), c.passes < 0 ? 1000 : c.passes);
    if (c.passes < 0) {
      ASSERT_EQ(cap.Numbers(), std::vector<int>{37});
      EXPECT_EQ(cap.records[0].errorClass, 2);
      EXPECT_EQ(cap.records[0].first, "Timeout");
    } else {
      EXPECT_TRUE(cap.records.empty());
    }
  }
}

TEST(SettingsStoreTest, UserModeIsReadOnce) {
  struct Case {
    std::optional<std::string> value;
    int mode;
  };
  // Any other value, the code in lower case too, is mode 1.
  const Case cases[] = {
      {std::nullopt, 0}, {"", 1}, {kServiceModeCode, 2}, {"8c3e51a7-2f64-4b9d-a0e7-6d15f2c94b38", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.value_or("(none)"));
    Bench bench;
    if (c.value) bench.SetSetting("UserMode", *c.value);
    EXPECT_EQ(GetUserMode(), c.mode);
    // Kept: a later change of the setting is not seen until the mode is read anew.
    bench.SetSetting("UserMode", c.mode == 2 ? "0" : kServiceModeCode);
    EXPECT_EQ(GetUserMode(), c.mode);
    ResetUserMode();
    EXPECT_EQ(GetUserMode(), c.mode == 2 ? 1 : 2);
  }
}

// ---- properties and the read-only rule ----

TEST(SystemPropertiesTest, LabelledTable) {
  Bench bench;
  auto system = OpenSystem(bench, PinFile::KR60());
  auto label = [](int id) { return std::string(ResourceString(id)); };
  QFCAbstractObjectData::PropertyTable table{{"stale", "row"}};
  system->GetProperties(table);
  const QFCAbstractObjectData::PropertyTable expected = {{label(6770), "Tester"},
                                                         {label(6771), "1"},
                                                         {label(6774), label(6773)},
                                                         {label(6775), "Rig"},
                                                         {label(6776), system->GetPinFilePath()},
                                                         {label(6731), label(6747)}};
  EXPECT_EQ(table, expected);

  system->SetConnectedFlag(true);
  bench.SetSetting("UserMode", kServiceModeCode);
  ResetUserMode();
  system->GetProperties(table);
  EXPECT_EQ(table[label(6774)], label(6772));
  EXPECT_EQ(table[label(6731)], label(6745));
}

class Hints : public QFCObjectObserver {
 public:
  void OnUpdate(QFCAbstractObjectData*, int hint, void*) override { hints.push_back(hint); }
  std::vector<int> hints;
};

TEST(SystemPropertiesTest, ReadOnlyDocumentRefusesChanges) {
  Bench bench;
  auto system = OpenSystem(bench, PinFile::KR40());
  system->ClearModified();
  // Not yet saved: writable.
  EXPECT_FALSE(system->IsReadOnly());
  const std::string document = bench.WriteFile("bench.fss", "saved");
  system->SetDocumentPath(document);
  EXPECT_TRUE(system->SetAuthor("Someone"));
  EXPECT_TRUE(system->IsModified());

  system->ClearModified();
  ASSERT_EQ(::chmod(document.c_str(), 0444), 0);
  EXPECT_TRUE(system->IsReadOnly());
  MessageCapture cap;
  EXPECT_FALSE(system->SetAuthor("Other"));
  EXPECT_FALSE(system->SetDescription("Other"));
  EXPECT_FALSE(system->SetECUVersion(2));
  EXPECT_EQ(system->SetInterfaceParameter(200, 4, 0), E_FAULTBOX);
  EXPECT_EQ(cap.Numbers(), (std::vector<int>{118, 118, 118, 118, 35}));
  EXPECT_EQ(cap.records[0].first, "Bench");
  EXPECT_EQ(cap.records[0].errorClass, 3);
  EXPECT_EQ(system->GetAuthor(), "Someone");
  EXPECT_EQ(system->GetDescription(), "Rig");
  EXPECT_EQ(system->GetECUVersion(), 1);
  EXPECT_EQ(system->GetSerialSettings().portNumber, 1u);
  system->SetModified();
  EXPECT_FALSE(system->IsModified());
  // The name is the administration's business and is never refused.
  Hints hints;
  system->AddObserver(&hints);
  system->SetName("Renamed");
  EXPECT_EQ(system->GetName(), "Renamed");
  EXPECT_EQ(hints.hints, std::vector<int>{QFCSystem::kUpdateName});
  system->RemoveObserver(&hints);
  ::chmod(document.c_str(), 0644);
}

// ---- document part ----

using Bytes = test::ArchiveBytes;

// The KR40 part is read element by element in DocumentTest and loaded by its
// save-load-save; the KR60 part is loaded here.
TEST(SystemDocumentTest, KR60PartByteForByte) {
  Bench bench;
  auto system = OpenSystem(bench, PinFile::KR60());
  ASSERT_EQ(system->SetInterfaceParameter(4, 2, 3), FAULTBOX_OK);
  system->SetBusTiming(0x01, 0x1C);
  system->GetVisiblePinProperties()["load_module_id"] = 0;
  ASSERT_TRUE(system->GetECU(0)->SetEnabled(false, false));
  Archive stored;
  system->Serialize(stored);
  Bytes expected = Bytes().Str("kr60.fcd", "", "", "");
  expected.Columns({"ecu_name(1)", "faults_ecu(1)", "load_channels_required", "load_module_channel",
                    "load_module_id", "pin_name(1)"},
                   "load_module_id");
  expected.U32(2).U32(4).U8(2).U8(3).U32(0x01).U32(0x1C);
  expected.U32(1).Str("Engine").NoPatterns();
  EXPECT_EQ(stored.Data(), expected.data);
  // Loaded into a system of the same pin file, the part is stored the same again.
  auto loaded = OpenSystem(bench, PinFile::KR60());
  Archive in(stored.Data());
  loaded->Serialize(in);
  Archive again;
  loaded->Serialize(again);
  EXPECT_EQ(again.Data(), expected.data);
}

struct LoadCase {
  const char* name;
  Bytes bytes;
  std::optional<ArchiveCause> thrown = {};
  std::vector<int> messages = {};
  std::vector<std::string> texts = {};  // "first|second" of the messages, in order
};

// The failure class file and spare texts, then the visible pin properties.
Bytes Head(const char* file, const char* spare1 = "", const char* spare2 = "", const char* spare3 = "") {
  return Bytes().Str(file, spare1, spare2, spare3);
}
// Platform, port and device type.
Bytes Port() {
  return Bytes().U32(1).Str("COM5").U32(5).U32(200);
}
// After the visible pin properties: two disabled ECUs (one unknown) and the rest.
Bytes Tail() {
  return Port().U32(2).Str("Brake", "NoSuchEcu").NoPatterns();
}
// A whole KR40 part.
Bytes Kr40Part(const char* file, const char* spare1 = "", const char* spare2 = "", const char* spare3 = "") {
  return Head(file, spare1, spare2, spare3).KR40Columns().Then(Tail());
}

const LoadCase kLoadCases[] = {
    {"SameInOtherCase", Kr40Part("KR40.FCD")},
    // Paths are shown with '/', as they are read on Linux.
    {"OtherFailureClassFile", Kr40Part("C:\\Norvik\\old.fcd"), {}, {92}, {"C:/Norvik/old.fcd|kr40.fcd"}},
    // Stored in the order 1, 2, 3.
    {"SpareTexts", Kr40Part("kr40.fcd", "a", "c", "b"), {}, {93, 98, 99}, {"a|", "c|", "b|"}},
    {"UnknownColumn", Head("kr40.fcd").Columns({"gone", "fiu_module_id"}).Then(Tail())},
    {"UnknownPlatform", Head("kr40.fcd").U32(0).U32(3).U32(0), ArchiveCause::kGeneric, {49, 35}, {"3|"}},
    {"CountBeyondTheFile", Head("kr40.fcd").U32(0x7FFFFFFF), ArchiveCause::kEndOfFile},
    {"EcuCountBeyondTheFile", Head("kr40.fcd").U32(0).Then(Port()).U32(1000), ArchiveCause::kEndOfFile},
};

TEST(SystemDocumentTest, LoadComparesAndMerges) {
  for (const LoadCase& c : kLoadCases) {
    SCOPED_TRACE(c.name);
    Bench bench;
    auto system = OpenSystem(bench, PinFile::KR40());
    // Read-only documents still load: restoring is no change by the user.
    const std::string document = bench.WriteFile("bench.fss", "saved");
    system->SetDocumentPath(document);
    ASSERT_EQ(::chmod(document.c_str(), 0444), 0);
    MessageCapture cap;
    Archive ar(c.bytes.data);
    std::optional<ArchiveCause> thrown;
    try {
      system->Serialize(ar);
    } catch (const ArchiveException& e) {
      thrown = e.Cause();
    }
    ::chmod(document.c_str(), 0644);
    EXPECT_EQ(thrown, c.thrown);
    EXPECT_EQ(cap.Numbers(), c.messages);
    for (std::size_t i = 0; i < c.texts.size() && i < cap.records.size(); ++i)
      EXPECT_EQ(cap.records[i].first + "|" + cap.records[i].second, c.texts[i]) << i;
    if (!thrown) {
      EXPECT_EQ(system->GetFailureClassFile(), "kr40.fcd");  // the pin file's entry stays, case and all
      EXPECT_EQ(system->GetSpareText(0), "");
      EXPECT_EQ(system->GetSerialSettings().portName, "COM5");
      EXPECT_EQ(system->GetVisiblePinProperties().count("gone"), 0u);
      EXPECT_FALSE(system->GetECU(1)->IsEnabled());
    }
  }
}

}  // namespace
}  // namespace faultbox
