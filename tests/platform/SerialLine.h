// Both ends of a serial line on a pseudo-terminal: the device that a test
// plays on the master side, and a port opened as the transfer interface
// opens it.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/PseudoTerminal.h"
#include "platform/SerialPort.h"

namespace faultbox::test {

using Bytes = std::vector<std::uint8_t>;

// Only a broken port, interface or bench ever waits this long.
inline constexpr auto kLineLimit = std::chrono::seconds(10);

// The device: the test writes its answers and reads what the port sent.
class DeviceLine {
 public:
  DeviceLine() {
    std::string error;
    pty_ = PseudoTerminal::Open(&error);
    EXPECT_NE(pty_, nullptr) << error;
  }
  const std::string& Path() const { return pty_->SlavePath(); }
  void Send(const Bytes& bytes) const {
    ASSERT_EQ(::write(pty_->MasterFd(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // Waits for `count` bytes from the port (or the limit) and returns what came.
  Bytes Received(std::size_t count) const {
    Bytes out;
    const auto end = std::chrono::steady_clock::now() + kLineLimit;
    while (out.size() < count && std::chrono::steady_clock::now() < end) {
      pollfd p{pty_->MasterFd(), POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      std::uint8_t buffer[256];
      const ssize_t n = ::read(pty_->MasterFd(), buffer, sizeof buffer);
      if (n > 0) out.insert(out.end(), buffer, buffer + n);
    }
    return out;
  }
  // The device goes away, as an unplugged adapter does.
  void Unplug() { pty_.reset(); }

 private:
  std::unique_ptr<PseudoTerminal> pty_;
};

class LinePort : public SerialPort {
 public:
  LinePort() = default;
  explicit LinePort(const std::string& path) { EXPECT_EQ(Open("COM1", path), Status::kOk) << path; }
  void Write(const Bytes& bytes) {
    for (std::uint8_t byte : bytes) ASSERT_EQ(WriteByte(byte), Status::kOk);
  }
  // Waits for `count` bytes (or the limit) and returns what came.
  Bytes Read(std::size_t count) {
    Bytes out = Pending();
    const auto end = std::chrono::steady_clock::now() + kLineLimit;
    for (bool readable = true; out.size() < count && readable;) {
      if (WaitReadable(end, readable) != Status::kOk) break;
      const Bytes more = Pending();
      out.insert(out.end(), more.begin(), more.end());
    }
    return out;
  }
  // What the port holds right now.
  Bytes Pending() {
    Bytes out;
    std::uint8_t buffer[256];
    for (std::size_t n = 0; SerialPort::Read(buffer, sizeof buffer, n) == Status::kOk && n > 0;)
      out.insert(out.end(), buffer, buffer + n);
    return out;
  }
};

}  // namespace faultbox::test
