// Signals in scripts. Ctrl-C, SIGTERM and SIGHUP cancel the hardware wait
// under way, so that the script's own handler (KeyboardInterrupt by default)
// runs within a moment instead of after the time-out; SIGTERM and SIGHUP end
// a script that keeps their default action through the interpreter's exit,
// which switches the bench back.
#pragma once

#include <pybind11/pybind11.h>

#include "platform/ResultCodes.h"

namespace faultbox::python {

namespace py = pybind11;

// With the GIL, once the component starts: SIGTERM and SIGHUP, where the
// script has left them at their default, raise SystemExit(128 + signal).
// Only the main thread can set handlers; elsewhere it tries again next time.
void InstallScriptSignalHandlers();

// Around every call into the model (GIL held when made and when Finish runs).
// The outermost one on a thread lets a signal cancel the call's waits, runs
// the Python handlers of signals that came before the call (raising what
// they raise, before anything is done), and after the call raises what the
// handlers of signals that came during it raise.
class SignalScope {
 public:
  SignalScope();
  ~SignalScope();
  SignalScope(const SignalScope&) = delete;
  SignalScope& operator=(const SignalScope&) = delete;
  // After the call answered `code`; throws py::error_already_set when a
  // signal's handler raised.
  void Finish(HRESULT code);

 private:
  bool outermost_ = false;
};

// With the GIL, on the way into Python code while a call runs (a logging
// record): runs pending signal handlers first and keeps what they raise for
// the call's end. False when nothing had to be kept.
bool HoldPendingSignals();
// Keeps an exception that a signal handler raised inside Python code run
// for the module (only the first is kept); the call raises it at its end.
void HoldSignalException(py::error_already_set&& error);

// True once a call ended while a cancellation was requested: a wait may
// have been cut short and the relays are not known. The end of the script
// then resets the hardware.
bool HardwareStateUncertain();

}  // namespace faultbox::python
