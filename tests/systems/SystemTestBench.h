// A bench in a temporary folder for the system tests: pin files written as
// text, failure class files written through the library's writer, and a
// settings file and NORVIK_ROOT of its own.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include "config/FailureClassLoader.h"
#include "config/QFCAbstractFailureClasses.h"
#include "platform/QFCReporter.h"
#include "platform/Settings.h"
#include "platform/UserMode.h"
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

// The bytes of a failure class file of the platform with `count` classes 1 ... count.
inline std::string FailureClassFile(std::int32_t platform, int count = 3,
                                    const std::string& version = "1.0") {
  auto classes = QFCAbstractFailureClasses::Create(platform);
  classes->SetVersion(version);
  for (int id = 1; id <= count; ++id) {
    QFCAbstractFailureClass& fc = classes->AddFailureClass();
    fc.SetId(id);
    fc.SetName("Class " + std::to_string(id));
    fc.AddPossibility();
  }
  const std::vector<std::uint8_t> bytes = StoreFailureClasses(*classes);
  return std::string(bytes.begin(), bytes.end());
}

// A temporary bench: its own settings file (empty until written) and
// NORVIK_ROOT pointing into the folder, both put back afterwards.
class Bench {
 public:
  Bench() {
    Settings::SetPathOverride(dir_.File("faultbox.ini"));
    ResetUserMode();
    if (const char* root = std::getenv("NORVIK_ROOT")) savedRoot_ = root, hadRoot_ = true;
    ::setenv("NORVIK_ROOT", dir_.File("norvik").c_str(), 1);
  }
  ~Bench() {
    Settings::SetPathOverride("");
    ResetUserMode();
    if (hadRoot_)
      ::setenv("NORVIK_ROOT", savedRoot_.c_str(), 1);
    else
      ::unsetenv("NORVIK_ROOT");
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

 private:
  TempDir dir_;
  std::string savedRoot_;
  bool hadRoot_ = false;
};

}  // namespace faultbox::test
