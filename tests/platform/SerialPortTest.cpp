// The serial port layer on pseudo-terminals: port names and device paths,
// line settings, reading, writing, purging, a vanished device, and the byte
// trace. Exclusive use is the transfer interface's (ListsThePortsThatOpen,
// PortHeldByAnotherProgram, ConnectsAndDisconnects).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>

#include "platform/ByteTrace.h"
#include "platform/PseudoTerminal.h"
#include "platform/SerialPort.h"
#include "platform/Settings.h"
#include "support/RunProcess.h"

namespace faultbox {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using Status = SerialPort::Status;

// Only a broken port layer ever waits this long.
constexpr auto kLimit = 10s;

// A settings file of its own, and no trace from the environment.
class SerialPortTest : public ::testing::Test {
 protected:
  // Each test gets its own settings file in the temporary folder, so port mappings and the trace
  // key never leak between tests. The trace variable's previous value is kept so the destructor
  // can put it back.
  SerialPortTest() {
    Settings::SetPathOverride(dir_.File("faultbox.ini"));
    if (const char* trace = std::getenv(ByteTrace::kEnvironmentVariable)) savedTrace_ = trace;
    ::unsetenv(ByteTrace::kEnvironmentVariable);
  }
  // An empty override returns Settings to its default path. The variable is restored only if it
  // was set before the test; otherwise it stays unset.
  ~SerialPortTest() override {
    Settings::SetPathOverride("");
    if (savedTrace_) ::setenv(ByteTrace::kEnvironmentVariable, savedTrace_->c_str(), 1);
  }

  // On failure this records a non-fatal failure and returns null, so each caller must ASSERT_TRUE
  // the result before using it.
  std::unique_ptr<PseudoTerminal> Pty() {
    std::string error;
    auto pty = PseudoTerminal::Open(&error);
    EXPECT_NE(pty, nullptr) << error;
    return pty;
  }
  // Writes the port-name-to-device mapping into the ports section of this test's settings file.
  // ASSERT_TRUE in a void helper ends only the helper, not the calling test.
  static void Map(const std::string& port, const std::string& path) {
    ASSERT_TRUE(Settings::SetString(SerialPort::kPortSection, port, path));
  }
  // What the device side receives, waiting for `count` bytes.
  static Bytes ReadMaster(const PseudoTerminal& pty, std::size_t count) {
    // Polls in 100 ms slices until `count` bytes have come or kLimit passes. It can return fewer
    // bytes, which the caller's comparison then shows. A read that crosses `count` keeps the extra
    // bytes too.
    Bytes out;
    const auto end = std::chrono::steady_clock::now() + kLimit;
    while (out.size() < count && std::chrono::steady_clock::now() < end) {
      pollfd p{pty.MasterFd(), POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      std::uint8_t buffer[64];
      const ssize_t n = ::read(pty.MasterFd(), buffer, sizeof buffer);
      if (n > 0) out.insert(out.end(), buffer, buffer + n);
    }
    return out;
  }
  static void WriteMaster(const PseudoTerminal& pty, const Bytes& bytes) {
    ASSERT_EQ(::write(pty.MasterFd(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // Waits until the port holds `count` bytes.
  static bool WaitAvailable(SerialPort& port, std::size_t count) {
    // The loop also ends on any status other than kOk from BytesAvailable; the return value then
    // reports whether `count` was reached. Each round waits at most 1 ms and ignores
    // WaitReadable's status.
    const auto end = std::chrono::steady_clock::now() + kLimit;
    std::size_t available = 0;
    while (port.BytesAvailable(available) == Status::kOk && available < count) {
      if (std::chrono::steady_clock::now() > end) return false;
      bool readable = false;
      port.WaitReadable(std::chrono::steady_clock::now() + 1ms, readable);
    }
    return available >= count;
  }

  test::TempDir dir_;
  std::optional<std::string> savedTrace_;
};

TEST_F(SerialPortTest, PortNumbersAndDevicePaths) {
  // Names are matched without regard to case, and leading zeros are accepted. A leading space, a
  // sign, trailing letters, another prefix and the nine-digit number are all refused.
  const std::pair<const char*, int> numbers[] = {{"COM1", 1}, {"com12", 12}, {"COM0", 0}, {"COM007", 7}};
  for (const auto& [name, number] : numbers) EXPECT_EQ(SerialPort::PortNumber(name), number) << name;
  for (const char* name : {"COM", "COM1a", "LPT1", "", " COM1", "COM-1", "COM123456789"})
    EXPECT_EQ(SerialPort::PortNumber(name), std::nullopt) << name;

  // A mapped name wins over the default. An unmapped COMn becomes /dev/ttyS(n-1), so COM1 gives
  // ttyS0 and com10 gives ttyS9. COM3, mapped to a relative path, and COM0 both give "".
  Map("COM2", "/dev/serial/by-id/usb-FTDI_FT232R-if00-port0");
  Map("COM3", "ttyUSB0");  // relative paths would depend on the working folder
  Map("Bench", "/dev/ttyUSB1");
  const std::pair<const char*, const char*> paths[] = {
      {"COM1", "/dev/ttyS0"},
      {"com10", "/dev/ttyS9"},
      {"Bench", "/dev/ttyUSB1"},
      {"COM2", "/dev/serial/by-id/usb-FTDI_FT232R-if00-port0"}};
  for (const auto& [name, path] : paths) EXPECT_EQ(SerialPort::DevicePath(name), path) << name;
  for (const char* name : {"COM3", "COM0", "LPT1", ""}) EXPECT_EQ(SerialPort::DevicePath(name), "") << name;
}

TEST_F(SerialPortTest, OpensRawAt9600AndMovesBytesBothWays) {
  auto pty = Pty();
  ASSERT_TRUE(pty);
  Map("COM4", pty->SlavePath());
  const std::string trace = dir_.File("serial.trace");
  ASSERT_TRUE(Settings::SetString(SerialPort::kPortSection, ByteTrace::kSettingKey, trace));
  SerialPort port;
  ASSERT_EQ(port.Open("com4"), Status::kOk) << port.DescribeLastError();

  // The slave is opened a second time to read back the settings the port applied, because terminal
  // attributes belong to the device, not to a descriptor. O_NOCTTY keeps the test from taking the
  // device as its controlling terminal.
  const int fd = ::open(pty->SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  termios tio{};
  ASSERT_EQ(::tcgetattr(fd, &tio), 0);
  ::close(fd);
  EXPECT_EQ(::cfgetospeed(&tio), B9600);
  EXPECT_EQ(::cfgetispeed(&tio), B9600);
  // The masked bits must come to exactly CS8: eight data bits, no parity, one stop bit and no
  // hardware flow control.
  EXPECT_EQ(tio.c_cflag & (CSIZE | PARENB | CSTOPB | CRTSCTS), static_cast<tcflag_t>(CS8));
  EXPECT_NE(tio.c_cflag & CLOCAL, 0u);
  EXPECT_EQ(tio.c_iflag & (IXON | IXOFF | ICRNL | ISTRIP), 0u);
  EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG), 0u);
  EXPECT_EQ(tio.c_oflag & OPOST, 0u);

  // Every byte value passes unchanged: line ends, flow control characters.
  for (std::uint8_t b : {0x0D, 0x0A, 0x11, 0x13, 0x00, 0xFF}) ASSERT_EQ(port.WriteByte(b), Status::kOk);
  EXPECT_EQ(ReadMaster(*pty, 6), (Bytes{0x0D, 0x0A, 0x11, 0x13, 0x00, 0xFF}));

  WriteMaster(*pty, {0x03, 0x0D, 0x0A, 0x7F});
  // Waiting first makes sure all four bytes have arrived, so a single Read returns them together.
  ASSERT_TRUE(WaitAvailable(port, 4));
  std::uint8_t buffer[8];
  std::size_t n = 0;
  EXPECT_EQ(port.Read(buffer, sizeof buffer, n), Status::kOk);
  EXPECT_EQ(Bytes(buffer, buffer + n), (Bytes{0x03, 0x0D, 0x0A, 0x7F}));

  // Purging the input drops what came.
  WriteMaster(*pty, {1, 2});
  ASSERT_TRUE(WaitAvailable(port, 2));
  // Only the input side is purged; the output flag is false.
  EXPECT_EQ(port.Purge(true, false), Status::kOk);
  std::size_t available = 99;
  EXPECT_EQ(port.BytesAvailable(available), Status::kOk);
  EXPECT_EQ(available, 0u);

  // The trace has a line per byte sent and per byte read, also where one read
  // took several; its time stamps and the open and close notes are checked
  // on the command line's traces (HardwareCliTest).
  port.Close();
  std::string traced;
  const std::string text = test::ReadText(trace);
  // Each "x " match is widened by one character back and five in all, so "tx 0D" or "rx 7F" is
  // collected. Any other "x " in the text would add an entry and fail the comparison.
  for (std::size_t at = 0; (at = text.find("x ", at)) != std::string::npos; at += 2)
    traced += text.substr(at - 1, 5) + "|";
  EXPECT_EQ(traced, "tx 0D|tx 0A|tx 11|tx 13|tx 00|tx FF|rx 03|rx 0D|rx 0A|rx 7F|") << text;
}

TEST_F(SerialPortTest, OnlySerialDevicesOpen) {
  const std::string file = dir_.Write("not-a-port", "keep me");
  Map("COM6", file);
  Map("COM7", dir_.File("missing"));
  SerialPort port;
  // A regular file must be refused as no terminal and left untouched, and the port then counts as
  // not open.
  EXPECT_EQ(port.Open("COM6"), Status::kNotATerminal);
  EXPECT_EQ(port.WriteByte(0x40), Status::kNotOpen);
  EXPECT_EQ(test::ReadText(file), "keep me");
  // A missing path keeps errno ENOENT, and its description names the path. LPT1 has neither a
  // mapping nor a COM number, so it gives kNoDevice.
  EXPECT_EQ(port.Open("COM7"), Status::kOpenFailed);
  EXPECT_EQ(port.GetLastError(), ENOENT);
  EXPECT_NE(port.DescribeLastError().find(dir_.File("missing")), std::string::npos);
  EXPECT_EQ(port.Open("LPT1"), Status::kNoDevice);

  std::size_t count = 0;
  std::uint8_t byte = 0;
  bool readable = true;
  // Every call on a port that never opened returns kNotOpen, and WaitReadable also clears
  // `readable`.
  EXPECT_EQ(port.Read(&byte, 1, count), Status::kNotOpen);
  EXPECT_EQ(port.BytesAvailable(count), Status::kNotOpen);
  EXPECT_EQ(port.Purge(true, true), Status::kNotOpen);
  EXPECT_EQ(port.WaitReadable(std::chrono::steady_clock::now(), readable), Status::kNotOpen);
  EXPECT_FALSE(readable);
}

TEST_F(SerialPortTest, VanishedDeviceFailsInsteadOfHanging) {
  auto pty = Pty();
  ASSERT_TRUE(pty);
  Map("COM8", pty->SlavePath());
  SerialPort port;
  ASSERT_EQ(port.Open("COM8"), Status::kOk);
  // Destroying the pseudo-terminal closes the master side, so the next write must report an I/O
  // error with a nonzero error code rather than block.
  pty.reset();
  EXPECT_EQ(port.WriteByte(0x40), Status::kIoError);
  EXPECT_NE(port.GetLastError(), 0);
}

}  // namespace
}  // namespace faultbox
