// The cancellation request behind an atomic flag and an eventfd, so that a
// signal handler can raise it and a wait in poll() wakes at once.
#include "platform/WaitCancellation.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>

namespace faultbox {
namespace {

// Plain atomics only: the signal handler touches them.
std::atomic<bool> gRequested{false};
std::atomic<int> gDescriptor{-1};
std::atomic<int> gShields{0};

static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "a signal handler may only use lock-free atomics");

void Drain(int fd) {
  std::uint64_t count = 0;
  while (::read(fd, &count, sizeof count) > 0) {
  }
}

void Wake(int fd) {
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = ::write(fd, &one, sizeof one);
}

// Empties the descriptor; a request raised meanwhile keeps its wake-up.
void DropWakeups() {
  const int fd = gDescriptor.load();
  if (fd < 0) return;
  Drain(fd);
  if (gRequested.load()) Wake(fd);
}

}  // namespace

void WaitCancellation::Request() noexcept {
  if (gShields.load() > 0) return;
  gRequested.store(true);
  const int fd = gDescriptor.load();
  if (fd < 0) return;
  const int saved = errno;
  Wake(fd);
  errno = saved;
}

bool WaitCancellation::IsRequested() noexcept {
  return gRequested.load();
}

int WaitCancellation::Descriptor() noexcept {
  int fd = gDescriptor.load();
  if (fd >= 0) return fd;
  const int made = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (made < 0) return -1;
  if (!gDescriptor.compare_exchange_strong(fd, made)) {
    ::close(made);
    return fd;
  }
  // A request raised before the descriptor existed must wake its pollers too.
  if (gRequested.load()) Wake(made);
  return made;
}

void WaitCancellation::Clear() noexcept {
  // Nothing to do, and no system call, in the common case.
  if (gRequested.exchange(false)) DropWakeups();
}

bool WaitCancellation::ConfirmWakeup() noexcept {
  if (gRequested.load()) return true;
  DropWakeups();
  return gRequested.load();
}

WaitCancellation::Shield::Shield() noexcept {
  gShields.fetch_add(1);
  Clear();
}

WaitCancellation::Shield::~Shield() {
  gShields.fetch_sub(1);
}

}  // namespace faultbox
