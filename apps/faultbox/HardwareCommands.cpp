// `faultbox activate`: connect, switch one pattern, hold, and switch back.
// It never ends with a relay switched: on Ctrl-C, SIGTERM or a failure the
// activated pattern is deactivated, or the hardware reset, before it exits.
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Cli.h"
#include "HardwareSession.h"
#include "config/QFCAbstractHardwareInfo.h"
#include "patterns/QFCAbstractFailurePattern.h"
#include "systems/QFCSystem.h"

namespace faultbox::cli {
namespace {

struct ActivateOptions {
  HardwareOptions hardware;
  std::string pattern;
  std::vector<PinName> pins;
  std::optional<double> hold;  // none: until Ctrl-C
  bool verbose = false;        // say where the time went
};

std::string SecondsText(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", seconds);
  return text;
}

// Set before main runs: the start-up counts from here.
const std::chrono::steady_clock::time_point gProgramStart = std::chrono::steady_clock::now();

// Where the time of a run went, phase by phase, for --verbose: a user who
// waits for the first relay to switch wants to know what to tune.
class PhaseTimes {
 public:
  using Clock = std::chrono::steady_clock;

  // Ends the phase under way as `name`.
  void End(const std::string& name) {
    const Clock::time_point now = Clock::now();
    phases_.emplace_back(name, std::chrono::duration<double, std::milli>(now - last_).count());
    last_ = now;
  }
  // Starts the next phase now, leaving the time since the last one out (a hold).
  void Skip() { last_ = Clock::now(); }
  std::string Line() const {
    std::string line = "time:";
    for (std::size_t i = 0; i < phases_.size(); ++i) {
      char ms[32];
      std::snprintf(ms, sizeof ms, "%.1f ms", phases_[i].second);
      line += (i == 0 ? " " : ", ") + phases_[i].first + " " + ms;
    }
    return line;
  }

 private:
  Clock::time_point last_ = gProgramStart;
  std::vector<std::pair<std::string, double>> phases_;
};

// The line that says where the connect's time can go, for --verbose.
std::string ResetWaitNote(const QFCSystem& system) {
  if (system.GetPlatformType() != fptKR60Platform) return {};
  return "time: the connect resets the hardware and waits up to " +
         std::to_string(QFCSystem::GetResetCollectionWait()) +
         " ms for modules that stay silent (setting ResetCollectionWait, see docs/settings.md)";
}

HRESULT RunActivate(const ActivateOptions& o) {
  PhaseTimes times;
  times.End("start-up");
  SignalWatch signals;
  Session session(o.hardware);
  if (!session.Load()) return E_FAULTBOX_CANN_NOT_OPEN_FILE;
  // A misspelt name is refused before any hardware is touched.
  QFCAbstractFailurePattern* pattern = FindPattern(session.Doc(), o.pattern);
  std::vector<QFCAbstractFailurePatternPin*> pins;
  if (pattern == nullptr || !FindPatternPins(*pattern, o.pins, pins)) return E_FAULTBOX_INVALID_PARAMETER;
  times.End("document load");
  if (!session.Prepare()) return E_FAULTBOX;
  times.End("hardware set-up");

  HRESULT result = session.Connect();
  times.End("connect");
  if (Succeeded(result) && !SignalWatch::Interrupted()) {
    result = session.Activate(o.pattern, o.pins);
    times.End("activation");
    if (Succeeded(result) && !SignalWatch::Interrupted()) {
      if (!o.hold)
        Say("holding until Ctrl-C");
      else
        Say("holding for " + SecondsText(*o.hold) + " s (Ctrl-C ends it early)");
      SignalWatch::Sleep(o.hold ? *o.hold : -1.0);
    }
  }
  times.Skip();
  // Ctrl-C during the hold is the way to end it; before that it breaks the run.
  const bool brokenOff = SignalWatch::Interrupted() && !(Succeeded(result) && pattern->IsAnyPinActivated());
  if (SignalWatch::Interrupted()) Say("interrupted: switching the hardware back");
  const HRESULT off = session.SwitchOffAndDisconnect();
  times.End("switching back and disconnect");
  if (o.verbose) {
    Say(times.Line());
    if (const std::string note = ResetWaitNote(session.System()); !note.empty()) Say(note);
  }
  if (Succeeded(result)) result = off;
  if (brokenOff && Succeeded(result)) result = E_FAULTBOX;
  return result;
}

}  // namespace

void RegisterHardwareCommands(CLI::App& app, Context& ctx) {
  auto activated = std::make_shared<ActivateOptions>();
  auto* activate = app.add_subcommand(
      "activate",
      "Connect, reset, activate a pattern (or some of its pins), hold, deactivate and disconnect");
  AddHardwareOptions(activate, activated->hardware);
  activate->add_option("PATTERN", activated->pattern, "The pattern's name")->required();
  AddPinOption(activate, activated->pins, "Activate only this pin of the pattern (repeatable)");
  auto hold = std::make_shared<double>(0.0);
  CLI::Option* holdOption =
      activate
          ->add_option("--hold", *hold,
                       "Seconds to keep the pattern activated; 0 deactivates at once. Default: until Ctrl-C")
          ->check(CLI::NonNegativeNumber);
  activate->callback([&ctx, activated, hold, holdOption] {
    if (holdOption->count() > 0) activated->hold = *hold;
    activated->verbose = ctx.verbose;
    ctx.result = RunActivate(*activated);
  });
}

}  // namespace faultbox::cli
