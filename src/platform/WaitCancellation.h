// One process-wide request to give up waiting for the hardware: a signal
// handler raises it (Ctrl-C, SIGTERM), and every answer wait that sees it
// returns at once with a failure instead of running to its time-out.
#pragma once

namespace faultbox {

class WaitCancellation {
 public:
  // Raises the request. Async-signal-safe: only an atomic store and a write
  // to the descriptor. Ignored while a Shield exists.
  static void Request() noexcept;
  static bool IsRequested() noexcept;
  // A descriptor that poll() reports readable while the request is raised,
  // for waits that sleep in poll(); -1 when none could be made (the waits
  // then only see the request between their passes). Made on the first call,
  // so call it once before a signal handler can raise the request.
  static int Descriptor() noexcept;
  // Lowers the request.
  static void Clear() noexcept;
  // For a wait that poll() woke through Descriptor(): true when the request
  // is raised. Otherwise the wake-up was left by a request that a Clear
  // racing with the signal lowered; it is dropped, and the wait goes on.
  static bool ConfirmWakeup() noexcept;

  // For clean-up that must run to its end (switching the relays back after
  // a cancelled operation): lowers the request and ignores further ones for
  // its lifetime. Shields nest.
  class Shield {
   public:
    Shield() noexcept;
    ~Shield();
    Shield(const Shield&) = delete;
    Shield& operator=(const Shield&) = delete;
  };
};

}  // namespace faultbox
