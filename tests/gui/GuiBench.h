// What the desktop tests share: a bench of the test's own with the sample pin
// files, and a hand for the dialogs that come up while a test waits on them.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <string>

#include "systems/SystemTestBench.h"

namespace faultbox::test {

// Does `act` to the newest visible window of type T whenever the event loop
// runs while it lives, also the loop of a modal dialog that is waiting.
template <typename T>
class WhileShown {
 public:
  explicit WhileShown(std::function<void(T&)> act) : act_(std::move(act)) {
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      T* newest = nullptr;
      for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* shown = qobject_cast<T*>(widget); shown != nullptr && shown->isVisible()) newest = shown;
      if (newest != nullptr) act_(*newest);
    });
    timer_.start(0);
  }

 private:
  std::function<void(T&)> act_;
  QTimer timer_;
};

class GuiBench : public ::testing::Test {
 protected:
  void SetUp() override {
    // The sample benches take their failure classes from the default files.
    ::setenv("NORVIK_ROOT", FAULTBOX_SAMPLE_CLASSES, 1);
    // Answer waits long enough for the simulated bench on a busy machine.
    bench_.SetSetting("Timeout", kPatientTimeout);
    Bench::SetResetCollectionWait("200");
    // The sample pin files in the bench's folder, where the documents find them.
    for (const char* file : {"kr60_bench.csv", "kr60_additional.csv", "kr40_bench.csv"})
      std::filesystem::copy_file(std::string(FAULTBOX_SAMPLE_DIR "/") + file, bench_.File(file));
  }

  Bench bench_;
};

}  // namespace faultbox::test
