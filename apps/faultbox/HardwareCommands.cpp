// `faultbox activate`: connect, switch one pattern, hold, and switch back.
// It never ends with a relay switched: on Ctrl-C, SIGTERM or a failure the
// activated pattern is deactivated, or the hardware reset, before it exits.
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Cli.h"
#include "HardwareSession.h"
#include "patterns/QFCAbstractFailurePattern.h"

namespace faultbox::cli {
namespace {

struct ActivateOptions {
  HardwareOptions hardware;
  std::string pattern;
  std::vector<PinName> pins;
  std::optional<double> hold;  // none: until Ctrl-C
};

std::string SecondsText(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", seconds);
  return text;
}

HRESULT RunActivate(const ActivateOptions& o) {
  SignalWatch signals;
  Session session(o.hardware);
  if (!session.Load()) return E_FAULTBOX_CANN_NOT_OPEN_FILE;
  // A misspelt name is refused before any hardware is touched.
  QFCAbstractFailurePattern* pattern = FindPattern(session.Doc(), o.pattern);
  std::vector<QFCAbstractFailurePatternPin*> pins;
  if (pattern == nullptr || !FindPatternPins(*pattern, o.pins, pins)) return E_FAULTBOX_INVALID_PARAMETER;
  if (!session.Prepare()) return E_FAULTBOX;

  HRESULT result = session.Connect();
  if (Succeeded(result) && !SignalWatch::Interrupted()) {
    result = session.Activate(o.pattern, o.pins);
    if (Succeeded(result) && !SignalWatch::Interrupted()) {
      if (!o.hold)
        Say("holding until Ctrl-C");
      else
        Say("holding for " + SecondsText(*o.hold) + " s (Ctrl-C ends it early)");
      SignalWatch::Sleep(o.hold ? *o.hold : -1.0);
    }
  }
  // Ctrl-C during the hold is the way to end it; before that it breaks the run.
  const bool brokenOff = SignalWatch::Interrupted() && !(Succeeded(result) && pattern->IsAnyPinActivated());
  if (SignalWatch::Interrupted()) Say("interrupted: switching the hardware back");
  const HRESULT off = session.SwitchOffAndDisconnect();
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
    ctx.result = RunActivate(*activated);
  });
}

}  // namespace faultbox::cli
