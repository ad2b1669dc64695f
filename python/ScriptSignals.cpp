// Signals in scripts: the module's handler sits in front of whatever handler
// the interpreter or the script has, cancels the hardware waits, and passes
// the signal on; the Python side of the signal runs once the call is back.
#include "ScriptSignals.h"

#include <signal.h>

#include <array>
#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>

#include "platform/WaitCancellation.h"

namespace faultbox::python {

namespace {

constexpr std::array<int, 3> kSignals = {SIGINT, SIGTERM, SIGHUP};

// The handler each signal had before ours, which ours passes the signal on
// to. Written only while ours is not installed for that signal.
struct sigaction g_previous[NSIG];
std::mutex g_chainMutex;

extern "C" void OnScriptSignal(int signal, siginfo_t* info, void* context) {
  WaitCancellation::Request();
  const struct sigaction& previous = g_previous[signal];
  if ((previous.sa_flags & SA_SIGINFO) != 0) {
    if (previous.sa_sigaction != nullptr) previous.sa_sigaction(signal, info, context);
  } else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
    previous.sa_handler(signal);
  }
}

bool IsOurs(const struct sigaction& action) {
  return (action.sa_flags & SA_SIGINFO) != 0 && action.sa_sigaction == OnScriptSignal;
}

// A look at the handlers costs a system call per signal, more than a short
// member takes: calls look again at most this often.
constexpr std::chrono::milliseconds kChainInterval{50};
std::atomic<std::chrono::steady_clock::rep> g_lastChain{0};

// Puts our handler in front again: the interpreter installs its own each
// time the script calls signal.signal(). A signal left at its default or
// ignored keeps that: there is nobody to pass it on to.
void ChainSignalHandlers(bool always) {
  const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
  if (!always && now - g_lastChain.load() < std::chrono::steady_clock::duration(kChainInterval).count())
    return;
  std::lock_guard<std::mutex> lock(g_chainMutex);
  g_lastChain = now;
  WaitCancellation::Descriptor();
  for (int signal : kSignals) {
    struct sigaction current {};
    if (::sigaction(signal, nullptr, &current) != 0 || IsOurs(current)) continue;
    if ((current.sa_flags & SA_SIGINFO) == 0 &&
        (current.sa_handler == SIG_DFL || current.sa_handler == SIG_IGN))
      continue;
    g_previous[signal] = current;
    struct sigaction ours = current;
    ours.sa_flags |= SA_SIGINFO;
    ours.sa_sigaction = OnScriptSignal;
    ::sigaction(signal, &ours, nullptr);
  }
}

thread_local int t_depth = 0;
// Outermost calls under way in all threads: a cancellation request is only
// stale, and lowered, when none is.
std::atomic<int> g_activeCalls{0};
std::atomic<bool> g_uncertain{false};
bool g_handlersInstalled = false;  // GIL held

// Kept for the end of the call; GIL held whenever touched.
std::optional<py::error_already_set>& Held() {
  static auto* held = new std::optional<py::error_already_set>;
  return *held;
}

void EndScript(int signal, const py::object&) {
  PyErr_SetObject(PyExc_SystemExit, py::int_(128 + signal).ptr());
  throw py::error_already_set();
}

}  // namespace

void InstallScriptSignalHandlers() {
  if (!g_handlersInstalled) {
    py::module_ threading = py::module_::import("threading");
    if (threading.attr("current_thread")().is(threading.attr("main_thread")())) {
      py::module_ signals = py::module_::import("signal");
      py::object handler = py::cpp_function(&EndScript, py::name("faultbox_end_script"),
                                            py::doc("faultbox: ends the script so that its exit switches the "
                                                    "bench back"));
      for (const char* name : {"SIGTERM", "SIGHUP"}) {
        py::object number = signals.attr(name);
        if (signals.attr("getsignal")(number).is(signals.attr("SIG_DFL")))
          signals.attr("signal")(number, handler);
      }
      g_handlersInstalled = true;
    }
  }
  ChainSignalHandlers(true);
}

SignalScope::SignalScope() {
  if (t_depth == 0) {
    ChainSignalHandlers(false);
    // A signal that came before the call is the script's to handle first.
    if (PyErr_CheckSignals() != 0) throw py::error_already_set();
    if (g_activeCalls.fetch_add(1) == 0) WaitCancellation::Clear();
    outermost_ = true;
  }
  ++t_depth;
}

SignalScope::~SignalScope() {
  --t_depth;
  if (outermost_) g_activeCalls.fetch_sub(1);
}

void SignalScope::Finish(HRESULT code) {
  if (!outermost_) return;
  if (code == E_ABORT || WaitCancellation::IsRequested()) g_uncertain = true;
  if (Held()) {
    py::error_already_set error = std::move(*Held());
    Held().reset();
    throw error;
  }
  if (PyErr_CheckSignals() != 0) throw py::error_already_set();
}

bool HoldPendingSignals() {
  if (PyErr_CheckSignals() == 0) return false;
  HoldSignalException(py::error_already_set());
  return true;
}

void HoldSignalException(py::error_already_set&& error) {
  // What the handler raised stops the call: its waits end at once.
  WaitCancellation::Request();
  if (!Held()) Held().emplace(std::move(error));
}

bool HardwareStateUncertain() {
  return g_uncertain;
}

}  // namespace faultbox::python
