// A bench in a temporary folder for the system tests: pin files written as
// text, failure class files written through the library's writer, and a
// settings file and NORVIK_ROOT of its own.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/FailureClassLoader.h"
#include "config/QFCAbstractFailureClasses.h"
#include "platform/QFCReporter.h"
#include "platform/Settings.h"
#include "platform/UserMode.h"
#include "platform/can/ChannelTable.h"
#include "support/PinFileText.h"
#include "support/RunProcess.h"

namespace faultbox::test {

// The bench's own pin files: three pins each, and failure class files that
// Bench::Write puts beside them.
struct PinFile : PinFileText {
  static PinFile KR40(const std::string& board = "KR40", const std::string& classes = "kr40.fcd") {
    PinFile p{PinFileText::KR40(board, classes)};
    p.header = "pin_name(1);ecu_name(1);faults_ecu(1);fiu_module_id;fiu_module_channel";
    p.pins = {"P1;Engine;1,2;7F;1", "P2;Engine;3;10;2", "P1;Brake;1;5;3"};
    return p;
  }
  static PinFile KR60(const std::string& classes = "kr60.fcd") {
    PinFile p{PinFileText::KR60(classes)};
    p.Set("Potential2", "none").Set("Potential4", "U5V").Set("OffsetLoadAddress", "7E0");
    p.Set("FIULoadAddress", "2_15_7").Set("RSIMLoadAddress", "none");
    p.pins = {"P1;Engine;1;1;0_1_2;3", "P2;Engine;2;1;0_1_2;4", "P1;Gearbox;1;1;0_1_3;0"};
    return p;
  }
  // An additional pin file needs only its board type.
  static PinFile Additional(const std::string& board, std::vector<std::string> pins) {
    PinFile p = board == "KR60" ? KR60() : KR40(board);
    p.format = {"BoardType;" + board};
    p.pins = std::move(pins);
    return p;
  }
};

// Failure class `id`, named "Class id", with the relay vectors given.
inline QFCAbstractFailureClass& AddClass(QFCAbstractFailureClasses& classes, std::int32_t id,
                                         std::vector<QFTPossibility> vectors, std::int32_t limit = 0) {
  QFCAbstractFailureClass& fc = classes.AddFailureClass();
  fc.SetId(id);
  fc.SetName("Class " + std::to_string(id));
  fc.SetUseLimit(limit);
  for (auto& v : vectors) fc.AddPossibility(std::move(v));
  return fc;
}

// A relay on from step `first` to step `last` (0: every step).
struct RelayOn {
  std::size_t position;
  std::uint32_t first = 0, last = 0;
};
// A relay vector with the relays `on` switched on and every other position `rest`.
inline QFTPossibility Relays(std::initializer_list<RelayOn> on, std::uint32_t rest = kRelayAny) {
  QFTPossibility p(kRelayPositions, rest);
  for (const RelayOn& r : on) p.Set(r.position, kRelayOn, r.first, r.last);
  return p;
}

// Answer waits (passes) enough for a simulated bench to answer on a busy
// machine: only a broken wait ends them.
inline constexpr const char* kPatientTimeout = "500000";

// The bytes of a failure class file of the platform with `count` classes 1 ... count.
inline std::string FailureClassFile(std::int32_t platform, int count = 3,
                                    const std::string& version = "1.0") {
  auto classes = QFCAbstractFailureClasses::Create(platform);
  classes->SetVersion(version);
  for (int id = 1; id <= count; ++id) AddClass(*classes, id, {QFTPossibility()});
  const std::vector<std::uint8_t> bytes = StoreFailureClasses(*classes);
  return std::string(bytes.begin(), bytes.end());
}

// A temporary bench: its own settings file (empty until written), NORVIK_ROOT
// pointing into the folder and the CAN channels where the test leads them,
// all put back afterwards.
class Bench {
 public:
  Bench() {
    Settings::SetPathOverride(dir_.File("faultbox.ini"));
    ResetUserMode();
  }
  ~Bench() {
    CanChannelTable::SetOverride({});
    Settings::SetPathOverride("");
    ResetUserMode();
  }
  Bench(const Bench&) = delete;
  Bench& operator=(const Bench&) = delete;

  // Writes the pin file and the failure class files its samples name.
  std::string Write(const std::string& name, const PinFileText& pinFile) const {
    dir_.Write("kr40.fcd", FailureClassFile(1));
    dir_.Write("kr60.fcd", FailureClassFile(2));
    return dir_.Write(name, pinFile.Build());
  }
  std::string WriteFile(const std::string& name, const std::string& content) const {
    return dir_.Write(name, content);
  }
  void SetSetting(const std::string& key, const std::string& value) const {
    Settings::SetString(Settings::kComponentSection, key, value);
  }
  std::string File(const std::string& name) const { return dir_.File(name); }
  // Every channel, whatever a system names, leads to `target`.
  static void Route(const std::string& target) {
    CanChannelTarget parsed;
    ASSERT_TRUE(ParseCanChannelTarget(target, &parsed)) << target;
    CanChannelTable::SetOverride({{{-1, -1, -1}, parsed}});
  }
  // How long the reset's collection of answers waits for the modules of the system.
  static void SetResetCollectionWait(const char* milliseconds) {
    ASSERT_TRUE(Settings::SetString(Settings::kHardwareSection, "ResetCollectionWait", milliseconds));
  }

 private:
  TempDir dir_;
  EnvGuard root_{"NORVIK_ROOT", dir_.File("norvik")};
};

}  // namespace faultbox::test
