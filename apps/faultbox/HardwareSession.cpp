// The hardware session of `faultbox activate` and `faultbox shell`.
#include "HardwareSession.h"

#include <poll.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <utility>

#include "config/QFCAbstractHardwareInfo.h"
#include "config/QFCAbstractPin.h"
#include "config/QFCECU.h"
#include "patterns/QFCAbstractFailurePattern.h"
#include "patterns/QFCAbstractFailurePatternPin.h"
#include "patterns/QFCFailurePatternPins.h"
#include "platform/ByteTrace.h"
#include "platform/CanAccess.h"
#include "platform/QFCReporter.h"
#include "platform/WaitCancellation.h"
#include "systems/QFCFaultboxDoc.h"
#include "systems/QFCSystem.h"

namespace faultbox::cli {
namespace {

using sim::kHardwareConfig;
using sim::kHardwareSim;
using sim::PrepareHardware;

constexpr int kMsgStillSwitched = 933;
constexpr int kMsgResetFailed = 944;

// Without the cancellation's descriptor the pauses look for a signal this often (ms).
constexpr int kPollSlice = 100;

// A KR80 board answers nothing, so every address counts: the line stays short.
constexpr std::size_t kListedModules = 12;

std::atomic<bool> gInterrupted{false};

extern "C" void OnTerminationSignal(int) {
  if (!gInterrupted.exchange(true)) WaitCancellation::Request();
}

// One line per pin an activation left out, with the reason.
void SayLeftOut(const std::vector<QFCAbstractFailurePatternPin*>& pins) {
  for (const QFCAbstractFailurePatternPin* pin : pins) {
    const std::string reason = pin->GetNotReadyReason();
    Say("  " + PinText(*pin) + ": " + (reason.empty() ? "see the messages" : reason));
  }
}

}  // namespace

void Say(const std::string& line) {
  std::fflush(stderr);
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

std::string PinText(const QFCAbstractFailurePatternPin& pin) {
  return pin.GetEcuName() + " " + pin.GetPinName();
}

std::string PinListText(const std::vector<QFCAbstractFailurePatternPin*>& pins) {
  std::string out;
  for (const QFCAbstractFailurePatternPin* pin : pins) out += (out.empty() ? "" : ", ") + PinText(*pin);
  return out;
}

// ---------------------------------------------------------------------------
// Signals

struct SignalWatch::Saved {
  struct sigaction interrupt {};
  struct sigaction terminate {};
};

SignalWatch::SignalWatch() : saved_(std::make_unique<Saved>()) {
  // Made before a signal can come: the handler only writes to it.
  WaitCancellation::Descriptor();
  WaitCancellation::Clear();
  gInterrupted = false;
  struct sigaction action {};
  action.sa_handler = OnTerminationSignal;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGINT, &action, &saved_->interrupt);
  ::sigaction(SIGTERM, &action, &saved_->terminate);
}

SignalWatch::~SignalWatch() {
  ::sigaction(SIGINT, &saved_->interrupt, nullptr);
  ::sigaction(SIGTERM, &saved_->terminate, nullptr);
  WaitCancellation::Clear();
}

bool SignalWatch::Interrupted() {
  return gInterrupted;
}

bool SignalWatch::Sleep(double seconds) {
  using Clock = std::chrono::steady_clock;
  const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                      std::chrono::duration<double>(seconds < 0 ? 0 : seconds));
  while (!Interrupted()) {
    int timeout = -1;
    if (seconds >= 0) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now()).count();
      if (left <= 0) return true;
      timeout = static_cast<int>(std::min<long long>(left, 60'000));
    }
    pollfd wake{WaitCancellation::Descriptor(), POLLIN, 0};
    if (wake.fd < 0) timeout = timeout < 0 ? kPollSlice : std::min(timeout, kPollSlice);
    if (::poll(&wake, 1, timeout) > 0 && !Interrupted()) WaitCancellation::ConfirmWakeup();
  }
  return false;
}

bool SignalWatch::WaitReadable(int fd) {
  while (!Interrupted()) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {WaitCancellation::Descriptor(), POLLIN, 0}};
    if (::poll(fds, 2, fds[1].fd >= 0 ? -1 : kPollSlice) <= 0) continue;
    if (fds[0].revents != 0) return true;
    if (!Interrupted()) WaitCancellation::ConfirmWakeup();
  }
  return false;
}

void AddHardwareOptions(CLI::App* command, HardwareOptions& o) {
  command->add_option("DOC", o.doc, "The document")->required();
  command
      ->add_option("--hardware", o.hardware,
                   "config (the default): the CAN channel and serial port tables of the settings, where a "
                   "channel or port they do not name is can<n-1> or /dev/ttyS<n-1>; sim: a built-in "
                   "simulated bench for the document's pin files, used only when asked for")
      ->check(CLI::IsMember({kHardwareSim, kHardwareConfig}));
  command->add_option("--trace", o.trace,
                      "Append every CAN frame (candump log form) or serial byte sent and received to FILE");
}

// ---------------------------------------------------------------------------
// The session

Session::Session(HardwareOptions options) : options_(std::move(options)) {}

Session::~Session() {
  // The system goes before the simulated bench that its port or channel leads to.
  doc_.reset();
  hardware_.reset();
}

bool Session::Load() {
  doc_ = OpenDocument(admin_, options_.doc);
  if (doc_) system_ = doc_->GetSystem();
  return doc_ != nullptr;
}

// Readies the trace and the hardware; says which hardware it is on the
// first output line.
bool Session::Prepare() {
  if (!options_.trace.empty() && !StartTrace()) return false;
  hardware_ = PrepareHardware(options_.hardware, *system_);
  if (!hardware_) return false;
  Say(hardware_->Description());
  return hardware_->CheckPresent();
}

HRESULT Session::Connect() {
  if (system_->IsConnected()) {
    Say("already connected");
    return FAULTBOX_OK;
  }
  hardware_->BeginOperation();
  const HRESULT result = system_->SetConnection(true, true);
  hardware_->Settle(false);
  NoteInterruption("");
  if (!Succeeded(result)) {
    Say("not connected: " + ResultCodeText(result));
    return result;
  }
  Say("connected; " + Answered("the reset"));
  // Switching on a bench whose reset failed would add to relays that may
  // still be on from before.
  if (const HRESULT reset = system_->GetLastResetResult(); !Succeeded(reset)) {
    Say("the hardware reset failed: " + ResultCodeText(reset));
    TheReporter().ReportError(kMsgResetFailed, system_->GetName());
    return reset;
  }
  return result;
}

HRESULT Session::Disconnect() {
  const HRESULT result = system_->SetConnection(false, true);
  Say(Succeeded(result) ? std::string("disconnected") : "still connected: " + ResultCodeText(result));
  return result;
}

HRESULT Session::Reset() {
  hardware_->BeginOperation();
  const HRESULT result = system_->ResetHardware();
  hardware_->Settle(false);
  NoteInterruption("");
  Say(Succeeded(result) ? "hardware reset; " + Answered("it")
                        : "the hardware reset failed: " + ResultCodeText(result));
  if (!Succeeded(result)) TheReporter().ReportError(kMsgResetFailed, system_->GetName());
  return result;
}

// Activates the pattern's pins named, or all of them.
HRESULT Session::Activate(const std::string& name, const std::vector<PinName>& names) {
  QFCAbstractFailurePattern* pattern = FindPattern(*doc_, name);
  if (pattern == nullptr) return E_FAULTBOX_INVALID_PARAMETER;
  std::vector<QFCAbstractFailurePatternPin*> wanted;
  if (!names.empty()) {
    if (!FindPatternPins(*pattern, names, wanted)) return E_FAULTBOX_INVALID_PARAMETER;
  } else {
    for (const auto& pin : pattern->GetPins()->GetList()) wanted.push_back(pin.get());
  }
  // Only the pins asked for take part; pins activated before stay on.
  for (const auto& pin : pattern->GetPins()->GetList()) pin->SetSelected(false);
  for (QFCAbstractFailurePatternPin* pin : wanted) pin->SetSelected(true);

  std::set<const QFCAbstractFailurePatternPin*> wasOn;
  for (const QFCAbstractFailurePatternPin* pin : wanted)
    if (pin->IsActivated()) wasOn.insert(pin);
  hardware_->BeginOperation();
  HRESULT result = pattern->ActivatePattern(true);
  NoteInterruption(pattern->GetName());
  std::vector<QFCAbstractFailurePatternPin*> on, out;
  bool switched = false;  // only pins that went on now were sent
  for (QFCAbstractFailurePatternPin* pin : wanted) {
    (pin->IsActivated() ? on : out).push_back(pin);
    switched = switched || (pin->IsActivated() && wasOn.count(pin) == 0);
  }
  hardware_->Settle(Succeeded(result) && switched);
  // The model leaves out pins that are not ready and succeeds with the
  // rest; with none left it fails and sends nothing.
  if (result == E_FAULTBOX_ACTIVATE_FAILURE_PATTERN && on.empty() && !out.empty()) {
    Say(name + " was not activated: no pin is ready");
    SayLeftOut(out);
  } else if (Succeeded(result)) {
    Say("activated " + name + ": " + PinListText(on));
    if (!out.empty()) Say("left out:");
    SayLeftOut(out);
  } else {
    Say(name + " was not activated: " + ResultCodeText(result));
  }
  ShowRelays(Succeeded(result) ? "after activation" : "now");
  return result;
}

// Deactivates the pattern, or the activated one when `name` is empty.
HRESULT Session::Deactivate(const std::string& name) {
  QFCAbstractFailurePattern* pattern = nullptr;
  if (!name.empty()) {
    pattern = FindPattern(*doc_, name);
    if (pattern == nullptr) return E_FAULTBOX_INVALID_PARAMETER;
  } else if (!system_->HasActivatedPattern(pattern)) {
    Say("no pattern is activated");
    return FAULTBOX_OK;
  }
  const bool wasOn = pattern->IsAnyPinActivated();
  hardware_->BeginOperation();
  const HRESULT result = pattern->ActivatePattern(false);
  NoteInterruption(pattern->GetName());
  hardware_->Settle(Succeeded(result) && wasOn);
  if (Succeeded(result))
    Say("deactivated " + pattern->GetName());
  else
    Say(pattern->GetName() + " was not deactivated: " + ResultCodeText(result));
  ShowRelays(Succeeded(result) ? "after deactivation" : "now");
  return result;
}

// Leaves no relay switched and the system disconnected: the activated
// pattern is deactivated, or, when that fails, the hardware reset. After
// an operation that a signal cancelled, what it switched is not known:
// the hardware is reset then. None of this is cancelled by a signal.
HRESULT Session::SwitchOffAndDisconnect() {
  WaitCancellation::Shield shield;
  switchingBack_ = true;
  HRESULT result = FAULTBOX_OK;
  QFCAbstractFailurePattern* active = nullptr;
  if (system_->HasActivatedPattern(active)) result = Deactivate(active->GetName());
  const bool stillActive = system_->HasActivatedPattern(active);
  if ((stillActive || cancelled_) && system_->IsConnected()) {
    Say(stillActive ? "resetting the hardware instead"
                    : "resetting the hardware: the interrupted operation may have switched relays");
    const HRESULT reset = Reset();
    if (!Succeeded(reset) && !stillActive && !cancelledPattern_.empty()) {
      TheReporter().ReportError(kMsgStillSwitched, cancelledPattern_, system_->GetName());
      if (Succeeded(result)) result = reset;
    }
  }
  if (system_->HasActivatedPattern(active)) {
    TheReporter().ReportError(kMsgStillSwitched, active->GetName(), system_->GetName());
    return Succeeded(result) ? E_FAULTBOX : result;
  }
  if (system_->IsConnected()) {
    const HRESULT disconnected = Disconnect();
    if (Succeeded(result)) result = disconnected;
  }
  return result;
}

void Session::ShowRelays(const std::string& when) {
  if (!hardware_->IsSimulated()) return;
  const std::vector<std::string> lines = hardware_->RelayLines();
  if (lines.size() == 1) {
    Say("relays " + when + ": " + lines.front());
    return;
  }
  Say("relays " + when + ":");
  for (const std::string& line : lines) Say("  " + line);
}

bool Session::StartTrace() {
  // The file must be writable before the hardware is touched.
  std::FILE* probe = std::fopen(options_.trace.c_str(), "ae");
  if (probe == nullptr) {
    TheReporter().ReportError(kMsgCannotWriteFile, options_.trace, std::strerror(errno));
    return false;
  }
  std::fclose(probe);
  // The option wins over the settings and the environment, for this process only.
  const char* variable = system_->GetPlatformType() == fptKR60Platform ? CanFrameTrace::kEnvironment
                                                                       : ByteTrace::kEnvironmentVariable;
  ::setenv(variable, options_.trace.c_str(), 1);
  return true;
}

// "4 modules answered the reset: 0x011, 0x012, ..." and the pins that are
// unavailable because their module stayed silent.
std::string Session::Answered(const std::string& what) const {
  const auto& modules = system_->GetRespondingModules();
  const int digits = system_->GetPlatformType() == fptKR60Platform ? 3 : 2;
  std::string line =
      std::to_string(modules.size()) + (modules.size() == 1 ? " module" : " modules") + " answered " + what;
  std::string list;
  std::size_t listed = 0;
  for (std::uint16_t address : modules) {
    if (listed++ == kListedModules) {
      list += " and " + std::to_string(modules.size() - kListedModules) + " more";
      break;
    }
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, address);
    list += (list.empty() ? "" : ", ") + std::string(text);
  }
  if (!list.empty()) line += ": " + list;
  int unavailable = 0;
  for (const QFCECU* ecu : system_->GetECUs())
    for (int i = 0; i < ecu->GetPinCount(); ++i)
      if (!ecu->GetPin(i)->IsPresent()) ++unavailable;
  if (unavailable > 0)
    line += "; " + std::to_string(unavailable) + (unavailable == 1 ? " pin is" : " pins are") +
            " unavailable (module silent)";
  return line;
}

// After an operation on the hardware: a signal that came meanwhile has
// cancelled it, so what it switched is not known. The switching back is
// never cancelled.
void Session::NoteInterruption(const std::string& pattern) {
  if (!SignalWatch::Interrupted() || cancelled_ || switchingBack_) return;
  cancelled_ = true;
  cancelledPattern_ = pattern;
}

}  // namespace faultbox::cli
