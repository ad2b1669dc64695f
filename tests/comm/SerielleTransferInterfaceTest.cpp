// The serial line on pseudo-terminals at two layers. The port: device paths
// of port names, line settings, reading, writing, purging, a vanished device
// and the byte trace. The transfer interface against a device played by the
// test on the master side: connecting, a port another program holds, sending,
// reading, and the outcomes of an answer wait that the simulated bench cannot
// give.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <thread>

#include "comm/QFCSerielleTransferInterface.h"
#include "platform/ByteTrace.h"
#include "platform/SerialLine.h"
#include "platform/Settings.h"
#include "platform/WaitCancellation.h"
#include "support/MessageCapture.h"
#include "support/RunProcess.h"
#include "systems/QFCSystem.h"
#include "systems/SystemTestBench.h"

namespace faultbox {
namespace {

using namespace std::chrono_literals;
using test::Bench;
using test::Bytes;
using test::MessageCapture;
using test::PinFile;
using Line = test::DeviceLine;
using Status = SerialPort::Status;

// ---------------------------------------------------------------------------
// The port

// A settings file of its own, and no trace from the environment.
class SerialPortTest : public ::testing::Test {
 protected:
  static void Map(const std::string& port, const std::string& path) {
    ASSERT_TRUE(Settings::SetString(SerialPort::kPortSection, port, path));
  }

  Bench bench_;
  test::EnvGuard trace_{ByteTrace::kEnvironmentVariable, std::nullopt};
};

// A mapped name leads where the settings say, an unmapped COMn to the n-th
// serial device; what is no port name leads nowhere.
TEST_F(SerialPortTest, DevicePathsOfPortNames) {
  Map("COM2", "/dev/serial/by-id/usb-FTDI_FT232R-if00-port0");
  Map("COM3", "ttyUSB0");  // relative paths would depend on the working folder
  Map("Bench", "/dev/ttyUSB1");
  const std::pair<const char*, const char*> paths[] = {
      {"COM1", "/dev/ttyS0"},
      {"com12", "/dev/ttyS11"},
      {"COM007", "/dev/ttyS6"},
      {"Bench", "/dev/ttyUSB1"},
      {"COM2", "/dev/serial/by-id/usb-FTDI_FT232R-if00-port0"}};
  for (const auto& [name, path] : paths) EXPECT_EQ(SerialPort::DevicePath(name), path) << name;
  for (const char* name : {"COM3", "COM0", "COM", "COM1a", "LPT1", "", " COM1", "COM-1", "COM123456789"})
    EXPECT_EQ(SerialPort::DevicePath(name), "") << name;
}

TEST_F(SerialPortTest, OpensRawAt9600AndMovesBytesBothWays) {
  Line device;
  Map("COM4", device.Path());
  const std::string trace = bench_.File("serial.trace");
  ASSERT_TRUE(Settings::SetString(SerialPort::kPortSection, ByteTrace::kSettingKey, trace));
  test::LinePort port;
  ASSERT_EQ(port.Open("com4"), Status::kOk) << port.DescribeLastError();

  const int fd = ::open(device.Path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  termios tio{};
  ASSERT_EQ(::tcgetattr(fd, &tio), 0);
  ::close(fd);
  EXPECT_EQ(::cfgetospeed(&tio), B9600);
  EXPECT_EQ(::cfgetispeed(&tio), B9600);
  EXPECT_EQ(tio.c_cflag & (CSIZE | PARENB | CSTOPB | CRTSCTS), static_cast<tcflag_t>(CS8));
  EXPECT_NE(tio.c_cflag & CLOCAL, 0u);
  EXPECT_EQ(tio.c_iflag & (IXON | IXOFF | ICRNL | ISTRIP), 0u);
  EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG), 0u);
  EXPECT_EQ(tio.c_oflag & OPOST, 0u);

  // Every byte value passes unchanged: line ends, flow control characters.
  port.Write({0x0D, 0x0A, 0x11, 0x13, 0x00, 0xFF});
  EXPECT_EQ(device.Received(6), (Bytes{0x0D, 0x0A, 0x11, 0x13, 0x00, 0xFF}));
  device.Send({0x03, 0x0D, 0x0A, 0x7F});
  EXPECT_EQ(port.Read(4), (Bytes{0x03, 0x0D, 0x0A, 0x7F}));

  // Purging the input drops what came.
  device.Send({1});
  bool readable = false;
  ASSERT_EQ(port.WaitReadable(std::chrono::steady_clock::now() + test::kLineLimit, readable), Status::kOk);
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
  for (std::size_t at = 0; (at = text.find("x ", at)) != std::string::npos; at += 2)
    traced += text.substr(at - 1, 5) + "|";
  EXPECT_EQ(traced, "tx 0D|tx 0A|tx 11|tx 13|tx 00|tx FF|rx 03|rx 0D|rx 0A|rx 7F|") << text;
}

TEST_F(SerialPortTest, OnlySerialDevicesOpenAndAVanishedOneFails) {
  const std::string file = bench_.WriteFile("not-a-port", "keep me");
  Map("COM6", file);
  Map("COM7", bench_.File("missing"));
  SerialPort port;
  EXPECT_EQ(port.Open("COM6"), Status::kNotATerminal);
  EXPECT_EQ(port.WriteByte(0x40), Status::kNotOpen);
  EXPECT_EQ(test::ReadText(file), "keep me");
  EXPECT_EQ(port.Open("COM7"), Status::kOpenFailed);
  EXPECT_EQ(port.GetLastError(), ENOENT);
  EXPECT_NE(port.DescribeLastError().find(bench_.File("missing")), std::string::npos);
  EXPECT_EQ(port.Open("LPT1"), Status::kNoDevice);

  std::size_t count = 0;
  std::uint8_t byte = 0;
  bool readable = true;
  EXPECT_EQ(port.Read(&byte, 1, count), Status::kNotOpen);
  EXPECT_EQ(port.BytesAvailable(count), Status::kNotOpen);
  EXPECT_EQ(port.Purge(true, true), Status::kNotOpen);
  EXPECT_EQ(port.WaitReadable(std::chrono::steady_clock::now(), readable), Status::kNotOpen);
  EXPECT_FALSE(readable);

  // A device that vanishes fails the port instead of hanging it.
  Line device;
  Map("COM8", device.Path());
  ASSERT_EQ(port.Open("COM8"), Status::kOk);
  device.Unplug();
  EXPECT_EQ(port.WriteByte(0x40), Status::kIoError);
  EXPECT_NE(port.GetLastError(), 0);
}

// ---------------------------------------------------------------------------
// The transfer interface

QFCSerielleMessage Byte(std::uint32_t value) {
  return QFCSerielleMessage(QFCSerielleMessage::kKindModuleSelection, 5, value);
}

// The device on its line and a KR40 system whose serial settings name COM3,
// mapped to the device.
class SerialTest : public ::testing::Test {
 protected:
  SerialTest() {
    bench_.SetSetting("Timeout", test::kPatientTimeout);
    EXPECT_TRUE(Settings::SetString(SerialPort::kPortSection, "COM3", device_.Path()));
    EXPECT_EQ(system_.OpenFromPinFile(), FAULTBOX_OK);
    EXPECT_EQ(system_.SetInterfaceParameter(fdtRS232_IF_PORT, 3, 0), FAULTBOX_OK);
  }
  QFCSerielleTransferInterface& serial() {
    return *dynamic_cast<QFCSerielleTransferInterface*>(system_.GetTransferInterface());
  }

  Line device_;
  Bench bench_;
  QFCSystem system_{"Bench", bench_.Write("bench.csv", PinFile::KR40()), 1, "", ""};
};

// A port another program holds is refused and left to it; once it is free
// the interface opens it, once, and gives it back when disconnecting.
TEST_F(SerialTest, ConnectsOnlyToAFreePortAndDisconnects) {
  const int other = ::open(device_.Path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(other, 0);
  ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
  MessageCapture cap;
  EXPECT_EQ(serial().Connect(true, 0, 0), E_FAULTBOX_CONNECT);
  ::close(other);
  EXPECT_FALSE(serial().IsConnected());
  ASSERT_EQ(cap.Numbers(), std::vector<int>{173});
  EXPECT_EQ(cap.records[0].errorClass, 3);
  EXPECT_EQ(cap.records[0].first, "COM3");
  EXPECT_NE(cap.records[0].second.find(device_.Path()), std::string::npos);

  cap.Clear();
  ASSERT_EQ(serial().Connect(true, 0, 0), FAULTBOX_OK);
  EXPECT_TRUE(serial().IsConnected());
  EXPECT_EQ(serial().Connect(true, 0, 0), FAULTBOX_OK);  // nothing opened twice
  EXPECT_EQ(cap.Numbers(), std::vector<int>{62});
  EXPECT_EQ(cap.records[0].errorClass, 1);

  cap.Clear();
  EXPECT_EQ(serial().Connect(false, 0, 0), FAULTBOX_OK);
  EXPECT_FALSE(serial().IsConnected());
  EXPECT_EQ(serial().Connect(false, 0, 0), FAULTBOX_OK);
  EXPECT_EQ(cap.Numbers(), std::vector<int>{103});
  // The port is free for others again.
  EXPECT_TRUE(SerialPort::CanOpen("COM3"));
}

// An interface of no system: its answer time-out is read at the first ask
// and kept, so that a wait under way keeps its limit, and it has no port to open.
TEST(SerielleTransferInterface, WithoutOwner) {
  Bench bench;
  bench.SetSetting("Timeout", "250");
  QFCSerielleTransferInterface first, second;
  EXPECT_EQ(first.GetAnswerTimeout(), 250);
  bench.SetSetting("Timeout", "40");
  EXPECT_EQ(first.GetAnswerTimeout(), 250);
  EXPECT_EQ(second.GetAnswerTimeout(), 40);
  MessageCapture cap;
  EXPECT_EQ(first.Connect(true, 0, 0), E_FAULTBOX_CONNECT);
  EXPECT_EQ(cap.Numbers(), std::vector<int>{173});
}

// Calls the interface cannot serve are refused with their message, and a byte
// sent on a closed port never reaches the device later.
TEST_F(SerialTest, RefusesWhatItCannotServe) {
  MessageCapture cap;
  const QFCSerielleMessage first = Byte(0x40);
  EXPECT_EQ(serial().SendByte(&first), E_FAULTBOX_NOT_CONNECTED_TO_HARDWARE);
  EXPECT_EQ(serial().SendByte(nullptr), E_FAULTBOX_NULL_POINTER);
  QFCSerielleReceivedMap received;
  EXPECT_EQ(serial().ReadBytes(received), E_FAULTBOX_NOT_CONNECTED_TO_HARDWARE);
  EXPECT_EQ(serial().WaitForAnswers({}), E_FAULTBOX_MSG_WAS_NOT_TRANSMITED);
  EXPECT_EQ(serial().WaitForAnswers({{0, nullptr}}), E_FAULTBOX_NULL_POINTER);
  ASSERT_EQ(cap.Numbers(), (std::vector<int>{54, 35, 65, 35}));
  EXPECT_EQ(cap.records[2].errorClass, 0);

  ASSERT_EQ(serial().Connect(true, 0, 0), FAULTBOX_OK);
  const QFCSerielleMessage second = Byte(0x41);
  ASSERT_EQ(serial().SendByte(&second), FAULTBOX_OK);
  EXPECT_EQ(device_.Received(1), Bytes{0x41});
}

// The answer (0x40 + 0x85 = 0xC5) among other bytes of the line ends the
// wait, and so does a signal when the answer would take the whole time-out;
// a wrong answer and none on the simulated bench are the end-to-end suite's.
TEST_F(SerialTest, WaitEndsAtTheAnswerOrAtACancellation) {
  ASSERT_EQ(serial().Connect(true, 0, 0), FAULTBOX_OK);
  const QFCSerielleMessage select = Byte(0x40), relay = Byte(0x85);
  ASSERT_EQ(serial().SendByte(&select), FAULTBOX_OK);
  ASSERT_EQ(serial().SendByte(&relay), FAULTBOX_OK);
  const QFCSerielleMessageMap sent = {{0, &select}, {1, &relay}};
  device_.Send({0x00, 0x51, 0xC5, 0xFF});
  MessageCapture cap;
  EXPECT_EQ(serial().WaitForAnswers(sent), FAULTBOX_OK);
  EXPECT_TRUE(cap.records.empty());

  WaitCancellation::Request();
  EXPECT_EQ(serial().WaitForAnswers(sent), E_ABORT);
  WaitCancellation::Clear();
  EXPECT_EQ(cap.Numbers(), std::vector<int>{195});
}

// A time-out of 0 passes, set before the interface first asks for it, ends a
// wait at once without reading.
TEST_F(SerialTest, TimeoutZeroGivesUpWithoutReading) {
  bench_.SetSetting("Timeout", "0");
  ASSERT_EQ(serial().Connect(true, 0, 0), FAULTBOX_OK);
  const QFCSerielleMessage byte = Byte(0x85);
  ASSERT_EQ(serial().SendByte(&byte), FAULTBOX_OK);
  device_.Send({0x85});
  // The answer is on its way or there; the wait does not look.
  EXPECT_EQ(serial().WaitForAnswers({{0, &byte}}), E_FAULTBOX_TRANSMITED_MSG_WAS_NOT_RESPONDING);
  QFCSerielleReceivedMap received;
  const auto end = std::chrono::steady_clock::now() + test::kLineLimit;
  while (serial().ReadBytes(received) == E_FAULTBOX_TIME_OUT && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(1ms);
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0]->GetByte(), 0x85);
}

TEST(SerielleTransferInterface, ListsThePortsThatOpen) {
  Line com1;
  Line com3;
  Bench bench;
  // Every other name points nowhere, whatever ports the machine has.
  for (int n = 0; n < QFCSerielleTransferInterface::kListedPorts; ++n) {
    const std::string path = n == 1 ? com1.Path() : n == 3 ? com3.Path() : bench.File("none");
    ASSERT_TRUE(Settings::SetString(SerialPort::kPortSection, "COM" + std::to_string(n), path));
  }

  std::vector<std::int32_t> ports = {42};
  QFCSerielleTransferInterface::ListPorts(ports);
  EXPECT_EQ(ports, (std::vector<std::int32_t>{1, 3}));

  // A port in use is not offered.
  SerialPort held;
  ASSERT_EQ(held.Open("COM3"), SerialPort::Status::kOk);
  QFCSerielleTransferInterface::ListPorts(ports);
  EXPECT_EQ(ports, (std::vector<std::int32_t>{1}));
}

}  // namespace
}  // namespace faultbox
