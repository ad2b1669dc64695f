// KR60 module frames written out byte by byte, as the tests that build, send
// or answer them expect them, and bus names no other test of the run uses.
#pragma once

#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <iomanip>
#include <ostream>
#include <string>
#include <vector>

namespace faultbox::test {

// A name of its own for a bus or bench: tests of one run share the buses of the process.
inline std::string UniqueName(const std::string& stem) {
  static std::atomic<int> counter{0};
  return stem + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
}

using Bytes = std::vector<std::uint8_t>;

struct Frame {
  std::uint32_t identifier;
  Bytes data;
  bool operator==(const Frame&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Frame& f) {
  out << std::hex << std::uppercase << std::setfill('0') << std::setw(8) << f.identifier << '#';
  for (std::uint8_t b : f.data) out << std::setw(2) << int(b);
  return out << std::dec;
}

// A half of a module's relay vector (bit set: relay off), its top byte first.
inline Frame RelayLow(std::uint32_t id, std::uint32_t half) {
  return {id,
          {0x82, 0x04, 0xFE, std::uint8_t(half >> 24), std::uint8_t(half >> 16), std::uint8_t(half >> 8),
           std::uint8_t(half), 0xFF}};
}
inline Frame RelayHigh(std::uint32_t id, std::uint32_t half) {
  Frame f = RelayLow(id, half);
  f.data[2] = 0xFD;
  return f;
}
inline Frame Commit(std::uint32_t id) {
  return {id, {0x82, 0x05, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}};
}
inline Frame Reset(std::uint32_t id) {
  return {id, {0x81, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}};
}

}  // namespace faultbox::test
