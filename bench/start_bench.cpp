// From start to first frame: `faultbox -v activate DOC PATTERN --hold 0
// --hardware sim` on the sample KR60 bench as a whole process, and where its
// time goes. The program says so itself with --verbose (a "time:" line of
// phases); what the process took beyond those phases (loading the program,
// exiting) counts as start-up here.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Process.h"

namespace {

namespace fs = std::filesystem;
using faultbox::bench::ProcessRun;
using faultbox::bench::RunProcess;

const char* const kPattern = "Wheel sensors";

// A folder with the sample bench's pin files, its own settings and a
// document with one pattern of two pins, made with the tool as a user would.
class Fixture {
 public:
  Fixture() { error_ = Build(); }
  ~Fixture() {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  const std::string& error() const { return error_; }
  ProcessRun Run(const std::vector<std::string>& args) const {
    std::vector<std::string> all = {FAULTBOX_CLI};
    all.insert(all.end(), args.begin(), args.end());
    return RunProcess(
        all, {{"FAULTBOX_CONFIG", (dir_ / "settings.ini").string()}, {"NORVIK_ROOT", FAULTBOX_NORVIK}},
        dir_.string());
  }

 private:
  std::string Build() {
    dir_ = fs::temp_directory_path() / ("faultbox-bench-start-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    for (const char* name : {"kr60_bench.csv", "kr60_additional.csv"})
      fs::copy_file(fs::path(FAULTBOX_SOURCE_DIR) / "data" / name, dir_ / name);
    // The defaults, written out: the figure is of a bench as installed.
    std::ofstream(dir_ / "settings.ini") << "[Components\\Faultbox.Component]\r\nTimeout=1000\r\n";
    const std::vector<std::vector<std::string>> steps = {
        {"doc", "new", "--pin-file", "kr60_bench.csv", "--author", "Bench", "chassis.fsa"},
        {"pattern", "create", "chassis.fsa", kPattern},
        {"pattern", "add-pins", "chassis.fsa", kPattern, "--pin", "ABS_ESP", "1", "--pin", "ABS_ESP", "2"},
        {"pattern", "set-class", "chassis.fsa", kPattern, "--pin", "ABS_ESP", "1", "--pin", "ABS_ESP", "2",
         "1"}};
    for (const auto& step : steps)
      if (!Run(step).ok) return "faultbox " + step[0] + " " + step[1] + " failed";
    return "";
  }

  fs::path dir_;
  std::string error_;
};

// The phases of the "time:" line: "time: start-up 1.2 ms, document load 3.4 ms, ...".
std::map<std::string, double> Phases(const std::string& out) {
  std::map<std::string, double> phases;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("time: ", 0) != 0 || line.find(" ms") == std::string::npos) continue;
    std::istringstream items(line.substr(6));
    for (std::string item; std::getline(items, item, ',');) {
      item.erase(0, item.find_first_not_of(' '));
      // Only "NAME N ms" items: the note on the reset wait is no phase.
      if (item.size() < 3 || item.compare(item.size() - 3, 3, " ms") != 0) continue;
      const std::size_t end = item.size() - 3;
      const std::size_t space = item.rfind(' ', end - 1);
      if (space == std::string::npos) continue;
      phases[item.substr(0, space)] = std::stod(item.substr(space + 1, end - space - 1));
    }
  }
  return phases;
}

void BM_ActivateProcessKR60(benchmark::State& state) {
  static Fixture fixture;
  if (!fixture.error().empty()) {
    state.SkipWithError(fixture.error().c_str());
    return;
  }
  std::map<std::string, double> sums;
  double total = 0;
  for (auto _ : state) {
    const ProcessRun run =
        fixture.Run({"-v", "activate", "chassis.fsa", kPattern, "--hold", "0", "--hardware", "sim"});
    state.SetIterationTime(run.seconds);
    const std::map<std::string, double> phases = Phases(run.out);
    if (!run.ok || phases.count("connect") == 0 || phases.count("activation") == 0) {
      state.SkipWithError("faultbox activate failed or said nothing of its time");
      return;
    }
    total += run.seconds * 1e3;
    double inside = 0;
    for (const auto& [name, ms] : phases) {
      sums[name] += ms;
      inside += ms;
    }
    sums["outside"] += run.seconds * 1e3 - inside;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["total_ms"] = total / n;
  state.counters["startup_ms"] = (sums["start-up"] + sums["outside"]) / n;
  state.counters["load_ms"] = sums["document load"] / n;
  state.counters["setup_ms"] = sums["hardware set-up"] / n;
  state.counters["connect_ms"] = sums["connect"] / n;
  state.counters["activation_ms"] = sums["activation"] / n;
  state.counters["first_frame_ms"] = (sums["start-up"] + sums["outside"] + sums["document load"] +
                                      sums["hardware set-up"] + sums["connect"]) /
                                     n;
  state.counters["back_ms"] = sums["switching back and disconnect"] / n;
}
BENCHMARK(BM_ActivateProcessKR60)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
