// What `faultbox activate` and `faultbox shell` share: a document connected
// to its hardware, and the watch on Ctrl-C and SIGTERM that makes both switch
// the bench back before the program exits.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Cli.h"
#include "SimHardware.h"
#include "platform/ResultCodes.h"
#include "systems/QFCSystemAdmin.h"

namespace faultbox {
class QFCFaultboxDoc;
class QFCSystem;
}  // namespace faultbox

namespace faultbox::cli {

// A line on standard output, after whatever the messages wrote to standard error.
void Say(const std::string& line);

std::string PinText(const QFCAbstractFailurePatternPin& pin);
std::string PinListText(const std::vector<QFCAbstractFailurePatternPin*>& pins);

// Ctrl-C and SIGTERM: the handler notes the signal and cancels the answer
// wait under way (the waits and the pauses below wake at once); the switching
// back happens on the main path, and further signals do not cancel it.
class SignalWatch {
 public:
  SignalWatch();
  ~SignalWatch();
  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;

  static bool Interrupted();
  // Waits `seconds` (forever when negative); false when a signal ended the wait.
  static bool Sleep(double seconds);
  // Waits until `fd` can be read; false when a signal came first.
  static bool WaitReadable(int fd);

 private:
  struct Saved;
  std::unique_ptr<Saved> saved_;
};

struct HardwareOptions {
  std::string doc;
  std::string hardware;  // "sim", "config", or "" for the default
  std::string trace;
};

// The DOC argument and the --hardware and --trace options.
void AddHardwareOptions(CLI::App* command, HardwareOptions& o);

// A document connected to its hardware.
class Session {
 public:
  explicit Session(HardwareOptions options);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  bool Load();
  // Readies the trace and the hardware; says which hardware it is on the
  // first output line.
  bool Prepare();

  QFCFaultboxDoc& Doc() { return *doc_; }
  QFCSystem& System() { return *system_; }
  sim::Hardware& Bench() { return *hardware_; }

  [[nodiscard]] HRESULT Connect();
  [[nodiscard]] HRESULT Disconnect();
  [[nodiscard]] HRESULT Reset();
  // Activates the pattern's pins named, or all of them.
  [[nodiscard]] HRESULT Activate(const std::string& name, const std::vector<PinName>& names);
  // Deactivates the pattern, or the activated one when `name` is empty.
  [[nodiscard]] HRESULT Deactivate(const std::string& name);
  // Leaves no relay switched and the system disconnected: the activated
  // pattern is deactivated, or, when that fails, the hardware reset. After
  // an operation that a signal cancelled, what it switched is not known:
  // the hardware is reset then. None of this is cancelled by a signal.
  [[nodiscard]] HRESULT SwitchOffAndDisconnect();
  void ShowRelays(const std::string& when);

 private:
  bool StartTrace();
  std::string Answered(const std::string& what) const;
  void NoteInterruption(const std::string& pattern);

  HardwareOptions options_;
  QFCSystemAdmin admin_;
  std::unique_ptr<QFCFaultboxDoc> doc_;
  QFCSystem* system_ = nullptr;
  std::unique_ptr<sim::Hardware> hardware_;
  bool cancelled_ = false;        // an operation ended after a signal
  std::string cancelledPattern_;  // the pattern it switched, if any
  bool switchingBack_ = false;
};

}  // namespace faultbox::cli
