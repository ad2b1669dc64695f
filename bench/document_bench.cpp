// A KR60 document of 10 000 pins in 100 patterns of 100 pins, every pin with
// a failure class chosen: saving it, loading it (which reads its pin file
// again and compares every pin with it), and `faultbox doc show --json` of
// it as a whole process, start-up included.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "BenchInputs.h"
#include "Process.h"
#include "config/QFCAbstractFailureClasses.h"
#include "config/QFCAbstractHardwareInfo.h"
#include "config/QFCECU.h"
#include "patterns/QFCAbstractFailurePattern.h"
#include "platform/ResultCodes.h"
#include "platform/Settings.h"
#include "systems/QFCFaultboxDoc.h"
#include "systems/QFCSystem.h"
#include "systems/QFCSystemAdmin.h"

namespace {

using namespace faultbox;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// One pattern per ECU: the pin file names its ECUs by pin index divided by kPinsPerPattern, so it
// yields exactly kPatterns ECUs of kPinsPerPattern pins each.
constexpr int kPatterns = 100;
constexpr int kPinsPerPattern = 100;
constexpr int kPins = kPatterns * kPinsPerPattern;
constexpr int kChannelsPerModule = 10;

// LOAD module m: cabinets 1 to 4, every rack and slot.
std::string ModuleText(int m) {
  // Cabinet is 1 + m / 256, rack m / 16 % 16, slot m % 16; m runs 0 to 999 here, so m = 300 gives
  // "2_2_12" and m = 999 gives "4_14_7".
  return std::to_string(1 + m / 256) + "_" + std::to_string(m / 16 % 16) + "_" + std::to_string(m % 16);
}

std::string PinFileText() {
  std::string text = bench::KR60PinFileHead("document benchmark",
                                            "pin_name(1);ecu_name(1);faults_ecu(1);load_channels_required;"
                                            "load_module_id;load_module_channel;signal");
  // Pin names repeat in each ECU while signal names stay unique; for example, i = 1234 writes
  // "P34;ECU12;1,2,3;1;1_7_11;4;SIGNAL_1234".
  for (int i = 0; i < kPins; ++i)
    text += "P" + std::to_string(i % kPinsPerPattern) + ";ECU" + std::to_string(i / kPinsPerPattern) +
            ";1,2,3;1;" + ModuleText(i / kChannelsPerModule) + ";" + std::to_string(i % kChannelsPerModule) +
            ";SIGNAL_" + std::to_string(i) + "\r\n";
  return text + "/SignallistEnd\r\n";
}

// The folder with settings, classes, pin file and the saved document, made
// once per process and removed at exit.
class Fixture {
 public:
  // The constructor never fails outright: a failed step leaves its reason in error_, and every
  // benchmark skips with it.
  Fixture() { error_ = Build(); }
  ~Fixture() {
    // The document goes first, while the settings path still points into the folder and before the
    // folder is removed.
    doc_.reset();
    Settings::SetPathOverride("");
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  const std::string& error() const { return error_; }
  QFCFaultboxDoc& doc() { return *doc_; }
  const std::string& path() const { return path_; }
  const fs::path& dir() const { return dir_; }

 private:
  std::string Build() {
    dir_ = fs::temp_directory_path() / ("faultbox-bench-document-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    Settings::SetPathOverride((dir_ / "faultbox.ini").string());
    bench::WriteClassFile((dir_ / "classes.fcd").string(), fptKR60Platform, bench::FillThreeClasses);
    const std::string pinFile = (dir_ / "bench.csv").string();
    std::ofstream(pinFile, std::ios::binary) << PinFileText();

    // The document is built over admin_, which is declared before doc_ and so is destroyed after
    // it.
    doc_ = std::make_unique<QFCFaultboxDoc>(admin_, fptKR60Platform);
    if (!doc_->OnNewDocument(pinFile, 1, "Bench", "document benchmark")) return "no document on the pin file";
    QFCSystem& system = *doc_->GetSystem();
    // Pattern p takes the pins of ECU p, so a different ECU count would leave patterns empty or
    // unbuilt.
    if (system.GetECUs().size() != kPatterns) return "the pin file did not load every ECU";
    for (int p = 0; p < kPatterns; ++p) {
      QFCECU* ecu = system.GetECUs()[static_cast<std::size_t>(p)];
      std::vector<QFCAbstractPin*> pins;
      for (int i = 0; i < ecu->GetPinCount(); ++i) pins.push_back(ecu->GetPin(i));
      QFCAbstractFailurePattern* pattern = nullptr;
      // Patterns are named "Pattern 0" to "Pattern 99"; BM_LoadDocument looks up the last of them
      // to see that a load read everything.
      if (system.CreatePattern("Pattern " + std::to_string(p), pattern) != FAULTBOX_OK || pattern == nullptr)
        return "pattern " + std::to_string(p) + " could not be created";
      if (!pattern->AddPins(pins) || pattern->GetPinCount() != kPinsPerPattern)
        return "pattern " + std::to_string(p) + " does not hold its pins";
      // Classes 1, 2 and 3 take turns, so neighbouring pins differ in what is saved.
      for (int i = 0; i < kPinsPerPattern; ++i)
        if (pattern->SetFailureClass(pattern->GetPinAt(i), i % 3 + 1, 0) != FAULTBOX_OK)
          return "a pin of pattern " + std::to_string(p) + " takes no failure class";
    }
    path_ = (dir_ / "bench.fsa").string();
    // Saving once here gives BM_LoadDocument and BM_ShowDocumentJson a file even when they run
    // alone; BM_SaveDocument overwrites the same path.
    if (!doc_->OnSaveDocument(path_)) return "the document could not be saved";
    return "";
  }

  fs::path dir_;
  std::string path_;
  std::string error_;
  QFCSystemAdmin admin_;
  std::unique_ptr<QFCFaultboxDoc> doc_;
};

// A function-local static is built on first use and shared by every benchmark in the process, so
// the 10 000-pin document is built only once.
Fixture& TheFixture() {
  static Fixture fixture;
  return fixture;
}

// Times `once` in every iteration: it returns its seconds, or sets `error`.
template <class Once>
void Timed(benchmark::State& state, Once once) {
  Fixture& f = TheFixture();
  std::string error = f.error();
  double seconds = 0;
  for (auto _ : state) {
    // A fixture that failed to build stops the loop before its first timed call.
    if (!error.empty()) break;
    const double elapsed = once(f, error);
    state.SetIterationTime(elapsed);
    seconds += elapsed;
  }
  if (!error.empty()) {
    state.SkipWithError(error.c_str());
    return;
  }
  state.counters["pins"] = kPins;
  state.counters["patterns"] = kPatterns;
  // The mean time of one call over all iterations, in milliseconds.
  state.counters["ms"] = seconds * 1e3 / static_cast<double>(state.iterations());
}

double Seconds(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_SaveDocument(benchmark::State& state) {
  Timed(state, [](Fixture& f, std::string& error) {
    const auto start = Clock::now();
    const bool saved = f.doc().OnSaveDocument(f.path());
    const double elapsed = Seconds(start);
    if (!saved) error = "the document could not be saved";
    return elapsed;
  });
  // The size is read after the timed saves, so it is the size of the last saved file.
  state.counters["file_kb"] = static_cast<double>(fs::file_size(TheFixture().path())) / 1e3;
}
BENCHMARK(BM_SaveDocument)->UseManualTime()->Unit(benchmark::kMillisecond);

// Only the opening is timed; closing the document again is not.
void BM_LoadDocument(benchmark::State& state) {
  Timed(state, [](Fixture& f, std::string& error) {
    // Each iteration uses a fresh admin and document, so nothing loaded before carries over. The
    // document is closed when the lambda returns, after the clock has stopped.
    QFCSystemAdmin admin;
    auto doc = std::make_unique<QFCFaultboxDoc>(admin, fptKR60Platform);
    const auto start = Clock::now();
    const bool opened = doc->OnOpenDocument(f.path());
    const double elapsed = Seconds(start);
    if (!opened || doc->GetSystem() == nullptr ||
        doc->GetSystem()->FindPattern("Pattern " + std::to_string(kPatterns - 1)) == nullptr)
      error = "the document did not load whole";
    return elapsed;
  });
}
BENCHMARK(BM_LoadDocument)->UseManualTime()->Unit(benchmark::kMillisecond);

// The command line tool as a user runs it.
void BM_ShowDocumentJson(benchmark::State& state) {
  double bytes = 0;
  // Every run overwrites bytes, so json_kb reports the output of the last run.
  Timed(state, [&bytes](Fixture& f, std::string& error) {
    const bench::ProcessRun run =
        bench::RunProcess({FAULTBOX_CLI, "doc", "show", f.path(), "--json"},
                          {{"FAULTBOX_CONFIG", (f.dir() / "faultbox.ini").string()}});
    bytes = static_cast<double>(run.out.size());
    if (!run.ok) error = "faultbox doc show --json failed";
    return run.seconds;
  });
  state.counters["json_kb"] = bytes / 1e3;
}
// Each iteration starts a whole process, so the count is fixed at five.
BENCHMARK(BM_ShowDocumentJson)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
