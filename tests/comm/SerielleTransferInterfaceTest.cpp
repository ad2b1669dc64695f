// The serial transfer interface against a device played by the test on a
// pseudo-terminal's master: connecting, a port another program holds,
// sending, reading, and the outcomes of an answer wait that the simulated
// bench cannot give.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "comm/QFCSerielleTransferInterface.h"
#include "platform/PseudoTerminal.h"
#include "platform/Settings.h"
#include "platform/WaitCancellation.h"
#include "support/MessageCapture.h"
#include "systems/QFCSystem.h"
#include "systems/SystemTestBench.h"

namespace faultbox {
namespace {

using namespace std::chrono_literals;
using test::Bench;
using test::MessageCapture;
using test::PinFile;
using Bytes = std::vector<std::uint8_t>;

// Only a broken interface ever waits this long.
constexpr auto kLimit = 10s;
// Enough passes that only a broken wait ends them.
constexpr const char* kPatientTimeout = "500000";

// The far end of the line: the test plays the device on the master side,
// writing its answers and reading what the port sent.
class Line {
 public:
  Line() {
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
    const auto end = std::chrono::steady_clock::now() + kLimit;
    while (out.size() < count && std::chrono::steady_clock::now() < end) {
      pollfd p{pty_->MasterFd(), POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      std::uint8_t buffer[256];
      const ssize_t n = ::read(pty_->MasterFd(), buffer, sizeof buffer);
      if (n > 0) out.insert(out.end(), buffer, buffer + n);
    }
    return out;
  }

 private:
  std::unique_ptr<PseudoTerminal> pty_;
};

// A KR40 system whose serial settings name COM3, mapped to the device.
class SerialBench {
 public:
  explicit SerialBench(const std::string& devicePath, const char* timeout = kPatientTimeout) {
    bench_.SetSetting("Timeout", timeout);
    EXPECT_TRUE(Settings::SetString(SerialPort::kPortSection, "COM3", devicePath));
    system_ = std::make_unique<QFCSystem>("Bench", bench_.Write("bench.csv", PinFile::KR40()), 1, "", "");
    EXPECT_EQ(system_->OpenFromPinFile(), FAULTBOX_OK);
    EXPECT_EQ(system_->SetInterfaceParameter(fdtRS232_IF_PORT, 3, 0), FAULTBOX_OK);
  }
  QFCSystem& system() { return *system_; }
  QFCSerielleTransferInterface& serial() {
    return *dynamic_cast<QFCSerielleTransferInterface*>(system_->GetTransferInterface());
  }

 private:
  Bench bench_;
  std::unique_ptr<QFCSystem> system_;
};

QFCSerielleMessage Byte(std::uint32_t value) {
  return QFCSerielleMessage(QFCSerielleMessage::kKindModuleSelection, 5, value);
}

// The device on its line and a system whose port leads to it.
class SerialTest : public ::testing::Test {
 protected:
  Line device_;
  SerialBench bench_{device_.Path()};
  QFCSerielleTransferInterface& serial_ = bench_.serial();
};

TEST_F(SerialTest, ConnectsAndDisconnects) {
  MessageCapture cap;
  EXPECT_EQ(serial_.GetPortName(), "COM3");
  ASSERT_EQ(serial_.Connect(true, 0, 0), FAULTBOX_OK);
  EXPECT_TRUE(serial_.IsConnected());
  EXPECT_FALSE(bench_.system().IsInterfaceFree());
  EXPECT_EQ(serial_.Connect(true, 0, 0), FAULTBOX_OK);  // nothing opened twice
  EXPECT_EQ(cap.Numbers(), std::vector<int>{62});
  EXPECT_EQ(cap.records[0].errorClass, 1);

  cap.Clear();
  EXPECT_EQ(serial_.Connect(false, 0, 0), FAULTBOX_OK);
  EXPECT_FALSE(serial_.IsConnected());
  EXPECT_EQ(serial_.Connect(false, 0, 0), FAULTBOX_OK);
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

TEST_F(SerialTest, PortHeldByAnotherProgram) {
  const int other = ::open(device_.Path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(other, 0);
  ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
  MessageCapture cap;
  EXPECT_EQ(serial_.Connect(true, 0, 0), E_FAULTBOX_CONNECT);
  ::close(other);
  EXPECT_FALSE(serial_.IsConnected());
  EXPECT_TRUE(bench_.system().IsInterfaceFree());
  ASSERT_EQ(cap.Numbers(), std::vector<int>{173});
  EXPECT_EQ(cap.records[0].errorClass, 3);
  EXPECT_EQ(cap.records[0].first, "COM3");
  EXPECT_NE(cap.records[0].second.find(device_.Path()), std::string::npos);
}

TEST_F(SerialTest, SendingOnAClosedPortWritesNothing) {
  MessageCapture cap;
  const QFCSerielleMessage first = Byte(0x40);
  EXPECT_EQ(serial_.SendByte(&first), E_FAULTBOX_NOT_CONNECTED_TO_HARDWARE);
  EXPECT_EQ(cap.Numbers(), std::vector<int>{54});
  EXPECT_EQ(serial_.SendByte(nullptr), E_FAULTBOX_NULL_POINTER);
  QFCSerielleReceivedMap received;
  EXPECT_EQ(serial_.ReadBytes(received), E_FAULTBOX_NOT_CONNECTED_TO_HARDWARE);

  // The first byte the device ever sees is the one sent after connecting.
  ASSERT_EQ(serial_.Connect(true, 0, 0), FAULTBOX_OK);
  const QFCSerielleMessage second = Byte(0x41);
  ASSERT_EQ(serial_.SendByte(&second), FAULTBOX_OK);
  EXPECT_EQ(device_.Received(1), Bytes{0x41});
}

// The answer (0x40 + 0x85 = 0xC5) among other bytes of the line ends the
// wait, and so does a signal when the answer would take the whole time-out;
// a wrong answer and none on the simulated bench are the end-to-end suite's.
TEST_F(SerialTest, WaitEndsAtTheAnswerOrAtACancellation) {
  ASSERT_EQ(serial_.Connect(true, 0, 0), FAULTBOX_OK);
  const QFCSerielleMessage select = Byte(0x40), relay = Byte(0x85);
  ASSERT_EQ(serial_.SendByte(&select), FAULTBOX_OK);
  ASSERT_EQ(serial_.SendByte(&relay), FAULTBOX_OK);
  const QFCSerielleMessageMap sent = {{0, &select}, {1, &relay}};
  EXPECT_EQ(device_.Received(2), (Bytes{0x40, 0x85}));
  device_.Send({0x00, 0x51, 0xC5, 0xFF});
  MessageCapture cap;
  EXPECT_EQ(serial_.WaitForAnswers(sent), FAULTBOX_OK);
  EXPECT_TRUE(cap.records.empty());

  WaitCancellation::Request();
  EXPECT_EQ(serial_.WaitForAnswers(sent), E_ABORT);
  WaitCancellation::Clear();
  EXPECT_EQ(cap.Numbers(), std::vector<int>{195});
}

TEST(SerielleTransferInterface, TimeoutZeroGivesUpWithoutReading) {
  Line device;
  SerialBench bench(device.Path(), "0");
  auto& serial = bench.serial();
  ASSERT_EQ(serial.Connect(true, 0, 0), FAULTBOX_OK);
  const QFCSerielleMessage byte = Byte(0x85);
  ASSERT_EQ(serial.SendByte(&byte), FAULTBOX_OK);
  ASSERT_EQ(device.Received(1), Bytes{0x85});
  device.Send({0x85});
  // The answer is on its way or there; the wait does not look.
  EXPECT_EQ(serial.WaitForAnswers({{0, &byte}}), E_FAULTBOX_TRANSMITED_MSG_WAS_NOT_RESPONDING);
  QFCSerielleReceivedMap received;
  const auto end = std::chrono::steady_clock::now() + kLimit;
  while (serial.ReadBytes(received) == E_FAULTBOX_TIME_OUT && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(1ms);
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0]->GetByte(), 0x85);
}

TEST_F(SerialTest, WaitWithoutSentBytes) {
  MessageCapture cap;
  EXPECT_EQ(serial_.WaitForAnswers({}), E_FAULTBOX_MSG_WAS_NOT_TRANSMITED);
  ASSERT_EQ(cap.Numbers(), std::vector<int>{65});
  EXPECT_EQ(cap.records[0].errorClass, 0);
  cap.Clear();
  EXPECT_EQ(serial_.WaitForAnswers({{0, nullptr}}), E_FAULTBOX_NULL_POINTER);
  EXPECT_EQ(cap.Numbers(), std::vector<int>{35});
}

TEST(SerielleTransferInterface, ListsThePortsThatOpen) {
  Line com1;
  Line com3;
  Bench bench;
  // Every other name points nowhere, whatever ports the machine has.
  std::string ini = std::string("[") + SerialPort::kPortSection + "]\n";
  for (int n = 0; n < QFCSerielleTransferInterface::kListedPorts; ++n)
    ini += "COM" + std::to_string(n) + "=" + bench.File("none") + "\n";
  ini.replace(ini.find("COM1="), 0, "COM1=" + com1.Path() + "\n");
  ini.replace(ini.find("COM3="), 0, "COM3=" + com3.Path() + "\n");
  bench.WriteFile("faultbox.ini", ini);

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
