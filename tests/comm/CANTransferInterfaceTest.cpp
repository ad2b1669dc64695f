// The CAN transfer interface on the in-process bus: a peer on the same bus
// takes what it sends and puts frames in front of its reads and waits. Which
// answers the KR60 pattern's steps await, and what a refusing, garbling or
// silent module makes of them, is the end-to-end suite's, on the simulated bench.
#include "comm/QFCCANTransferInterface.h"

#include <gtest/gtest.h>

#include "comm/KR60Frames.h"
#include "patterns/PatternTestBench.h"
#include "support/CanPeer.h"
#include "support/MessageCapture.h"
#include "systems/SystemTestBench.h"

namespace faultbox {
namespace {

using namespace std::chrono_literals;
using test::MessageCapture;

constexpr std::uint64_t kAccepted = 0x4000010000000000;

// A frame of eight data bytes, `data` in bus order.
CanFrameRecord Frame(std::uint32_t id, std::uint64_t data, std::uint32_t type = kCanFrameData) {
  std::vector<std::uint8_t> bytes;
  for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<std::uint8_t>(data >> (56 - 8 * i)));
  CanFrameRecord f = test::DataFrame(id, bytes);
  f.frameType = type;
  return f;
}

class CANTransferTest : public ::testing::Test {
 protected:
  CANTransferTest() { bench_.Route("virtual:" + bus_); }

  test::Bench bench_;
  std::string bus_ = test::UniqueName("cti");
};

TEST_F(CANTransferTest, ConnectsEachInterfaceWithAnEventOfItsOwn) {
  MessageCapture cap;
  QFCCANTransferInterface first, second;
  EXPECT_EQ(first.Connect(true, 0, 0), FAULTBOX_OK);
  EXPECT_TRUE(first.IsConnected());
  EXPECT_EQ(first.GetReceiveEventName(), "FS_CAN_RECEIVE_EVENT_0");
  EXPECT_EQ(first.GetChannelDescription(), "Vector CANCardX (board 1, channel 1)");
  EXPECT_EQ(cap.Numbers(), std::vector<int>{62});

  // The bus is set up already: used as it is, at 125000 bit/s.
  cap.Clear();
  EXPECT_EQ(second.Connect(true, 0, 0), FAULTBOX_OK);
  EXPECT_EQ(second.GetReceiveEventName(), "FS_CAN_RECEIVE_EVENT_1");
  EXPECT_EQ(cap.Numbers(), (std::vector<int>{59, 62}));
  EXPECT_EQ(first.Connect(true, 0, 0), FAULTBOX_OK);  // nothing happens

  cap.Clear();
  EXPECT_EQ(first.Connect(false, 0, 0), FAULTBOX_OK);
  EXPECT_FALSE(first.IsConnected());
  EXPECT_EQ(cap.Numbers(), std::vector<int>{103});
  EXPECT_EQ(NamedEvent::Open("FS_CAN_RECEIVE_EVENT_0"), nullptr);
  EXPECT_EQ(first.Connect(true, 0, 0), FAULTBOX_OK);
  EXPECT_EQ(first.GetReceiveEventName(), "FS_CAN_RECEIVE_EVENT_0");

  // The access layer refuses an identifier beyond 29 bits, as it refuses any
  // frame it cannot put on the bus.
  cap.Clear();
  const QFCCANMessage tooWide(0x20000000, 0x8205000000000000);
  EXPECT_EQ(first.SendMessage(&tooWide), E_FAULTBOX_MSG_WAS_NOT_TRANSMITED);
  EXPECT_EQ(cap.Numbers(), std::vector<int>{190});
}

TEST_F(CANTransferTest, RefusesABusAtAnotherBitRate) {
  // A system first on the bus sets the bus timing of its settings: 250000 bit/s.
  test::KR60Bench bench({{"P1", "Engine", "1"}});
  bench.system()->SetBusTiming(0x43, 0x14);
  ASSERT_EQ(bench.system()->GetTransferInterface()->Connect(true, 0, 0), FAULTBOX_OK);

  MessageCapture cap;
  QFCCANTransferInterface late;
  EXPECT_EQ(late.Connect(true, 0, 0), E_FAIL);
  EXPECT_FALSE(late.IsConnected());
  EXPECT_EQ(cap.Numbers(), (std::vector<int>{59, 177, 61}));
  EXPECT_EQ(cap.Find(177)->first, "250000");
  // Nothing stays registered: the event's name is free again.
  EXPECT_EQ(NamedEvent::Open("FS_CAN_RECEIVE_EVENT_1"), nullptr);
  EXPECT_EQ(bench.system()->GetTransferInterface()->Connect(false, 0, 0), FAULTBOX_OK);
}

// An interface that could not connect offers no channel and sends nothing;
// the frames as built reach the simulated bench in the end-to-end suite.
TEST_F(CANTransferTest, ConnectFailsWithoutAChannelAndNothingGoesOut) {
  test::CanPeer modules("virtual:" + bus_);
  bench_.Route("no-such-driver:bench");
  MessageCapture cap;
  QFCCANTransferInterface can;
  EXPECT_EQ(can.Connect(true, 0, 0), E_FAIL);
  EXPECT_EQ(cap.Numbers(), (std::vector<int>{58, 61}));
  EXPECT_EQ(cap.records.back().errorClass, 3);
  EXPECT_FALSE(can.IsConnected());
  EXPECT_EQ(can.GetReceiveEventName(), "");
  std::vector<QFTCANInterfaceSettings> channels(3);
  std::uint32_t count = 7;
  EXPECT_EQ(can.GetAvailableChannels(channels, count), FAULTBOX_OK);
  EXPECT_EQ(count, 0u);
  EXPECT_TRUE(channels.empty());

  cap.Clear();
  const QFCCANMessage message(0x00402003, 0x8204FEFFFFFFFCFF);
  EXPECT_EQ(can.SendMessage(&message), E_FAULTBOX_NOT_CONNECTED_TO_HARDWARE);
  EXPECT_EQ(can.SendMessage(nullptr), E_FAULTBOX_NULL_POINTER);
  EXPECT_EQ(can.WaitForAnswers({}), E_FAULTBOX_MSG_WAS_NOT_TRANSMITED);
  EXPECT_EQ(can.WaitForAnswers({{1, nullptr}}), E_FAULTBOX_EVALUATE_MESSAGE);
  EXPECT_EQ(cap.Numbers(), (std::vector<int>{54, 35, 65, 35}));
  EXPECT_TRUE(modules.Take().empty());
}

TEST_F(CANTransferTest, ReceiveKeepsTheLastDataFramePerIdentifier) {
  bench_.SetSetting("Info", "1");
  test::CanPeer peer("virtual:" + bus_);
  QFCCANTransferInterface can;
  QFCCANReceivedMap received;
  {
    MessageCapture cap;
    EXPECT_EQ(can.Receive(received), E_FAIL);  // not connected
    EXPECT_EQ(cap.Numbers(), std::vector<int>{35});
  }
  ASSERT_EQ(can.Connect(true, 0, 0), FAULTBOX_OK);
  EXPECT_EQ(can.Receive(received), E_FAULTBOX_TIME_OUT);

  peer.Send(Frame(0x00412003, 0x4000010000000000));
  peer.Send(Frame(0x00412003, 0x4000140000000001));
  peer.Send(Frame(0x00412004, 0, kCanFrameRemote));
  MessageCapture cap;
  EXPECT_EQ(can.Receive(received), FAULTBOX_OK);
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received.at(0x00412003)->GetData(), 0x4000140000000001u);
  ASSERT_EQ(cap.Numbers(), std::vector<int>{81});
  EXPECT_EQ(
      cap.records[0].first,
      "Received Messages: 3 (Data msg: 2, Error msg: 0, BUS status Msg: 0, Remote msg: 1, Unknow msg: 0)");
}

// A wait (3 passes) for the answers of FIU modules 3 and 4 to frames sent
// before: 3's comes first, then as many frames of a talkative third party as
// fill the first pass's read, then 4's. Counted in the first pass, 3's is not
// needed again. Refusals, garbled answers and silence after some answers or
// none are the simulated bench's (KR60EndToEndTest's KR60Failure); a signal
// during the wait is the command line's and the Python module's.
TEST_F(CANTransferTest, AnswersCountAcrossPasses) {
  bench_.SetSetting("Timeout", "3");
  test::CanPeer peer("virtual:" + bus_);
  QFCCANTransferInterface can;
  ASSERT_EQ(can.Connect(true, 0, 0), FAULTBOX_OK);
  const QFCCANMessage three(QFCCANMessage::MakeIdentifier(0x10, kModuleFIU, 3), 0),
      four(QFCCANMessage::MakeIdentifier(0x10, kModuleFIU, 4), 0);
  peer.Send(Frame(three.GetAnswerIdentifier(), kAccepted));
  for (auto n = 1u; n < QFCCANTransferInterface::kReceiveRoom; ++n) peer.Send(Frame(0x1234, 0));
  peer.Send(Frame(four.GetAnswerIdentifier(), kAccepted));

  MessageCapture cap;
  EXPECT_EQ(can.WaitForAnswers({{three.GetIdentifier(), &three}, {four.GetIdentifier(), &four}}),
            FAULTBOX_OK);
  EXPECT_EQ(cap.Numbers(), std::vector<int>{});
}

}  // namespace
}  // namespace faultbox
