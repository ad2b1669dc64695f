// Activating KR40 patterns of 10 to 100 pins through the real serial transfer
// interface against the simulated bench with its 9600 bit/s line timing on.
// The host waits for a checksum answer after every address and relay byte,
// so the activation can never be as fast as its bytes alone on the wire:
// wire_ratio compares the time the activation takes with the time its bytes
// need on the line (bytes x 10 bits / 9600 bit/s); wire_ratio_with_answers
// counts the answers' line time as well, so that 1.0 there is the best the
// line allows and anything above it is the host's and the port's overhead.
// BM_KR40LineFloor sends the same bytes from the plainest host there is
// (write and poll, nothing else) to the same simulated bench: what is left
// between that figure and 1.0 is the machine's own (the pseudo-terminal's
// hops and the waking of a sleeping processor), the floor for any host.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "BenchInputs.h"
#include "SimulatedRig.h"
#include "comm/QFCAbstractTransferInterface.h"
#include "config/FailureClassLoader.h"
#include "config/QFCAbstractFailureClasses.h"
#include "config/QFCECU.h"
#include "kr40/KR40Simulator.h"
#include "patterns/QFCAbstractFailurePattern.h"
#include "patterns/QFCAbstractFailurePatternPin.h"
#include "platform/ResultCodes.h"
#include "platform/SerialPort.h"
#include "platform/Settings.h"
#include "systems/QFCSystem.h"

namespace {

using namespace faultbox;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// CPU seconds the calling thread has used so far.
double ThreadCpuSeconds() {
  timespec ts{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

constexpr int kPins = 100;  // unless a benchmark asks for another size
constexpr int kRelaysPerModule = 10;
constexpr std::uint32_t kFirstModule = 0x10;
constexpr double kSecondsPerByte = 10.0 / 9600.0;
// Far more than the simulator needs even on a loaded machine: the wait ends
// as soon as the answer is there, so this bounds a stall without slowing a
// run that goes well.
constexpr auto kLimit = std::chrono::seconds(10);
constexpr const char* kPatientTimeout = "500000";  // answer wait passes, 20 us each

// Three classes, each switching one of the first three relay positions, so
// that the state bytes differ from pin to pin.
constexpr auto FillClasses = bench::FillThreeClasses;

// A KR40 system of `pins` pins, every relay of modules 0x10 onwards used
// once, its port COM1 leading to a timed simulator of the same pin file, and
// one pattern holding every pin with a failure class chosen and selected.
class Rig : public bench::SimulatedRig<sim::KR40Simulator> {
 public:
  explicit Rig(int pins) { error_ = Build(pins); }

 private:
  // What went wrong, or "".
  std::string Build(int pins) {
    const std::string pinFile =
        PrepareFolder("faultbox-bench-serial", kPatientTimeout, 1, FillClasses, PinFileText(pins));
    sim::KR40SimulatorOptions options;
    options.protocol = sim::ProtocolForBoardType("KR40");
    options.pinFile = pinFile;
    options.timing = true;
    std::string error;
    sim_ = sim::KR40Simulator::Start(options, &error);
    if (!sim_) return "the simulator did not start: " + error;
    Settings::SetString(SerialPort::kPortSection, "COM1", sim_->PortPath());

    if (std::string failed = OpenSystem(pinFile, FillClasses); !failed.empty()) return failed;
    if (system_->GetSerialSettings().portName != "COM1") return "the system's port is not COM1";
    if (system_->GetTransferInterface() == nullptr ||
        system_->GetTransferInterface()->Connect(true, 0, 0) != FAULTBOX_OK)
      return "the serial transfer interface could not connect to " + sim_->PortPath();
    // What a hardware reset would have found: every module of the pin file answers.
    for (int m = 0; m < (pins + kRelaysPerModule - 1) / kRelaysPerModule; ++m)
      system_->GetRespondingModules().insert(static_cast<std::uint16_t>(kFirstModule + m));
    return BuildPattern(pins);
  }

  static std::string PinFileText(int pins) {
    const char* eol = "\r\n";
    std::ostringstream out;
    out << "/Comment" << eol << "serial benchmark" << eol << "/CommentEnd" << eol << "/Format" << eol
        << "BoardType;KR40" << eol << "AdditionalFiles;none" << eol << "FaultClassFile;classes.fcd" << eol
        << "/FormatEnd" << eol << "/Signallist" << eol << "columns" << eol
        << "pin_name(1);ecu_name(1);faults_ecu(1);fiu_module_id;fiu_module_channel" << eol << eol << eol
        << eol;
    for (int i = 0; i < pins; ++i) {
      const int module = static_cast<int>(kFirstModule) + i / kRelaysPerModule;
      out << "P" << i << ";ECU" << i / 50 << ";1,2,3;" << std::hex << std::uppercase << module << std::dec
          << ";" << i % kRelaysPerModule + 1 << eol;
    }
    out << "/SignallistEnd" << eol;
    return out.str();
  }
};

// A rig that could not be built ends the benchmark with its reason.
bool Ready(const Rig& rig, benchmark::State& state) {
  if (rig.error().empty()) return true;
  state.SkipWithError(rig.error().c_str());
  return false;
}

std::size_t RelayCount(const sim::KR40RelayStates& states) {
  std::size_t count = 0;
  for (const auto& [module, relays] : states) count += relays.size();
  return count;
}

// Only ActivatePattern is timed: what the engineer waits for. The execute
// byte that ends it may still be on the simulated line when the call
// returns; the host does not wait for it, and neither does the time here.
// The deactivation that readies the next iteration is not timed.
void BM_ActivateKR40Pattern(benchmark::State& state) {
  const int pins = static_cast<int>(state.range(0));
  Rig rig(pins);
  if (!Ready(rig, state)) return;
  double seconds = 0;
  double cpuSeconds = 0;       // of the host thread during the activations
  double cpuTimedSeconds = 0;  // the activations whose CPU time could be trusted
  int cpuClockJumps = 0;
  std::uint64_t bytes = 0;
  std::uint64_t answers = 0;
  for (auto _ : state) {
    const sim::KR40Counters before = rig.sim().Counters();
    const double cpuStart = ThreadCpuSeconds();
    const auto start = Clock::now();
    const HRESULT activated = rig.pattern().ActivatePattern(true);
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    const double cpu = ThreadCpuSeconds() - cpuStart;
    state.SetIterationTime(elapsed);
    if (activated != FAULTBOX_OK) {
      state.SkipWithError(("activation failed: " + ResultCodeText(activated)).c_str());
      break;
    }
    if (!rig.sim().WaitForExecutes(before.executes + 1, kLimit)) {
      state.SkipWithError("the simulated bench saw no execute");
      break;
    }
    const sim::KR40Counters after = rig.sim().Counters();
    if (RelayCount(rig.sim().RelayStates()) != static_cast<std::size_t>(pins)) {
      state.SkipWithError("the simulated bench did not switch every pin's relay");
      break;
    }
    seconds += elapsed;
    // A thread's CPU clock can jump by seconds on a loaded virtual machine
    // (its processors' clocks drift apart); more CPU than time passed is
    // such a jump, not work, and would spoil the share of every activation.
    if (cpu <= elapsed) {
      cpuSeconds += cpu;
      cpuTimedSeconds += elapsed;
    } else {
      ++cpuClockJumps;
    }
    bytes += after.bytesProcessed - before.bytesProcessed;
    answers += after.answers - before.answers;

    if (rig.pattern().ActivatePattern(false) != FAULTBOX_OK ||
        !rig.sim().WaitForExecutes(before.executes + 2, kLimit) || !rig.sim().RelayStates().empty()) {
      state.SkipWithError("deactivation failed");
      break;
    }
  }
  if (bytes == 0) return;
  const double iterations = static_cast<double>(state.iterations());
  state.counters["pins"] = pins;
  state.counters["activation_ms"] = seconds / iterations * 1e3;
  state.counters["wire_ms"] = static_cast<double>(bytes + answers) * kSecondsPerByte / iterations * 1e3;
  state.counters["bytes"] = static_cast<double>(bytes) / iterations;
  state.counters["answers"] = static_cast<double>(answers) / iterations;
  state.counters["wire_ratio"] = seconds / (static_cast<double>(bytes) * kSecondsPerByte);
  // What the waiting costs the host while the line is slow: the answer
  // waits sleep on the port, so little.
  if (cpuTimedSeconds > 0) state.counters["host_cpu_share"] = cpuSeconds / cpuTimedSeconds;
  if (cpuClockJumps > 0) state.counters["cpu_clock_jumps"] = cpuClockJumps;
  state.counters["wire_ratio_with_answers"] =
      seconds / (static_cast<double>(bytes + answers) * kSecondsPerByte);
}
// The smaller sizes draw activation time against pattern size.
BENCHMARK(BM_ActivateKR40Pattern)
    ->ArgName("pins")
    ->Arg(10)
    ->Arg(25)
    ->Arg(50)
    ->Arg(kPins)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

// The bytes of one activation, as the bench decoded them, sent again in the
// same exchanges: two bytes, then the answer, and the execute alone at the
// end. Timed like BM_ActivateKR40Pattern, against the same wire time.
void BM_KR40LineFloor(benchmark::State& state) {
  const int pins = static_cast<int>(state.range(0));
  Rig rig(pins);
  if (!Ready(rig, state)) return;
  if (rig.pattern().ActivatePattern(true) != FAULTBOX_OK || !rig.sim().WaitForExecutes(1, kLimit)) {
    state.SkipWithError("the activation to copy failed");
    return;
  }
  const std::vector<std::uint8_t> bytes = rig.sim().ReceivedBytes();
  const std::uint64_t answersOfOne = rig.sim().Counters().answers;
  rig.DisconnectHost();
  if (bytes.size() % 2 != 1 || answersOfOne != bytes.size() / 2) {
    state.SkipWithError("the activation is not made of two-byte exchanges and an execute");
    return;
  }
  const int fd = ::open(rig.sim().PortPath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  termios tio{};
  if (fd < 0 || ::tcgetattr(fd, &tio) != 0) {
    state.SkipWithError("the bench's port does not open");
    if (fd >= 0) ::close(fd);
    return;
  }
  ::cfmakeraw(&tio);
  ::tcsetattr(fd, TCSANOW, &tio);
  double seconds = 0;
  bool failed = false;
  for (auto _ : state) {
    const sim::KR40Counters before = rig.sim().Counters();
    const auto start = Clock::now();
    for (std::size_t i = 0; i + 1 < bytes.size() && !failed; i += 2) {
      failed = ::write(fd, &bytes[i], 2) != 2;
      pollfd p{fd, POLLIN, 0};
      std::uint8_t answer = 0;
      failed = failed || ::poll(&p, 1, 1000) != 1 || ::read(fd, &answer, 1) != 1;
    }
    failed = failed || ::write(fd, &bytes.back(), 1) != 1;
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(elapsed);
    seconds += elapsed;
    // The next copy starts on a quiet line, as an activation does.
    if (failed || !rig.sim().WaitForExecutes(before.executes + 1, kLimit) ||
        rig.sim().Counters().answers - before.answers != answersOfOne) {
      failed = true;
      state.SkipWithError("an exchange failed or went unanswered");
      break;
    }
  }
  ::close(fd);
  if (failed) return;
  state.counters["pins"] = pins;
  state.counters["wire_ratio_with_answers"] =
      seconds / static_cast<double>(state.iterations()) /
      (static_cast<double>(bytes.size() + answersOfOne) * kSecondsPerByte);
}
BENCHMARK(BM_KR40LineFloor)
    ->ArgName("pins")
    ->Arg(kPins)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
