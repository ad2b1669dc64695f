// Tests of the CAN access layer: one back-to-back suite that every driver
// must pass (two handles on one bus), the layer's own rules (handles,
// acceptance, init access, queue room, events), the channel table, the
// trace, the socketcand text protocol and the hub program.
#include "platform/CanAccess.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <numeric>
#include <optional>
#include <regex>
#include <tuple>

#include "TestPaths.h"
#include "comm/KR60Frames.h"
#include "platform/Settings.h"
#include "platform/can/SocketcandProtocol.h"
#include "support/BackgroundProcess.h"
#include "support/CanPeer.h"
#include "systems/QFCSystemProperty.h"
#include "systems/SystemTestBench.h"

namespace faultbox {
namespace {

using namespace std::chrono_literals;
using test::DataFrame;

// A safety net for waits that should end at once; never an expectation about speed.
constexpr auto kPatience = 20s;

// The hub program on a free port, stopped with the object.
class HubProcess {
 public:
  HubProcess() : process_({FAULTBOX_CANHUB_PATH, "--port", "0"}) {
    port_ = std::atoi(process_.ReadLine().c_str());
  }
  ~HubProcess() { Stop(); }
  // The exit status of the hub, which must end cleanly on SIGTERM.
  int Stop() {
    if (process_.Started()) status_ = process_.Stop(SIGTERM);
    return status_;
  }
  int Port() const { return port_; }

 private:
  test::BackgroundProcess process_;
  int port_ = 0;
  int status_ = -1;
};

HubProcess& SharedHub() {
  static HubProcess hub;
  return hub;
}

bool KernelInterfaceExists(const char* name) {
  std::ifstream in(std::string("/sys/class/net/") + name + "/type");
  std::string type;
  return std::getline(in, type) && type == "280";
}

// Each test reads an empty settings file of its own and traces nothing.
class CanTest : public ::testing::Test {
 protected:
  void SetUp() override { trace_.emplace(CanFrameTrace::kEnvironment, std::nullopt); }
  void TearDown() override {
    for (CanHandle h : handles_) CanAccess::UnRegisterInterface(h);
    trace_.reset();
    CanFrameTrace::Configure();
  }

  // An active handle on `target` that signals `event`.
  struct Endpoint {
    CanHandle handle = 0;
    std::shared_ptr<NamedEvent> event;
  };
  Endpoint Open(const std::string& target, std::uint32_t queueSize = 0) {
    Endpoint e;
    EXPECT_EQ(CanAccess::RegisterInterfaceTarget(target, &e.handle), CanResult::kOk)
        << CanAccess::LastErrorText();
    handles_.push_back(e.handle);
    std::uint32_t access = 0;
    EXPECT_EQ(CanAccess::InitInterface(e.handle, 2, queueSize, &access), CanResult::kOk);
    e.event = NamedEvent::CreateFirstFree();
    EXPECT_EQ(CanAccess::SetEventNotification(e.handle, e.event, 1), CanResult::kOk);
    EXPECT_EQ(CanAccess::ActivateChannel(e.handle), CanResult::kOk);
    return e;
  }
  void Close(CanHandle h) {
    EXPECT_EQ(CanAccess::UnRegisterInterface(h), CanResult::kOk);
    std::erase(handles_, h);
  }

  // Waits for the event until `count` frames are read: every frame that
  // arrives must wake a waiter. One signal may stand for many frames, so
  // each wake-up empties the queue.
  static std::vector<CanFrameRecord> Receive(const Endpoint& e, std::size_t count) {
    std::vector<CanFrameRecord> got;
    while (got.size() < count && e.event->Wait(kPatience) == NamedEvent::WaitResult::kSignalled)
      for (auto more = Drain(e, 64); !more.empty(); more = Drain(e, 64))
        got.insert(got.end(), more.begin(), more.end());
    return got;
  }
  // What the queue holds, at most `room` frames.
  static std::vector<CanFrameRecord> Drain(const Endpoint& e, std::size_t room = 4096) {
    std::vector<CanFrameRecord> buf(room);
    std::uint32_t n = static_cast<std::uint32_t>(buf.size());
    EXPECT_EQ(CanAccess::ReadReceiveQueue(e.handle, buf.data(), &n), CanResult::kOk);
    buf.resize(n);
    return buf;
  }

  test::Bench bench_;
  std::vector<CanHandle> handles_;
  std::optional<test::EnvGuard> trace_;
};

using Ids = std::vector<std::uint32_t>;
Ids IdsOf(const std::vector<CanFrameRecord>& frames) {
  Ids ids;
  for (const CanFrameRecord& f : frames) ids.push_back(f.identifier);
  return ids;
}

// The frames as the trace writes them (type, identifier and its width, data),
// without their time stamps.
std::vector<std::string> Unstamped(std::vector<CanFrameRecord> frames) {
  std::vector<std::string> lines;
  for (CanFrameRecord& f : frames) {
    f.timeStamp = 0;
    lines.push_back(CanFrameTrace::FormatLine(f, "x"));
  }
  return lines;
}

// ---------------------------------------------------------------- back to back, every driver

class CanBackToBack : public CanTest, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    CanTest::SetUp();
    const std::string driver = GetParam();
    if (driver == "virtual") {
      target_ = "virtual:" + test::UniqueName("b2b");
    } else if (driver == "tcp") {
      ASSERT_GT(SharedHub().Port(), 0) << "the hub did not start";
      target_ = "tcp:127.0.0.1:" + std::to_string(SharedHub().Port()) + "/" + test::UniqueName("b2b");
    } else if (KernelInterfaceExists("vcan0")) {
      target_ = "socketcan:vcan0";
    } else {
      GTEST_SKIP() << "no vcan0 (modprobe vcan; ip link add vcan0 type vcan; ip link set vcan0 up)";
    }
    a_ = Open(target_);
    b_ = Open(target_);
  }
  std::string target_;
  Endpoint a_, b_;
};

TEST_P(CanBackToBack, FramesArriveUnchangedInBothDirections) {
  const std::vector<CanFrameRecord> frames = {
      DataFrame(0, {}),
      DataFrame(kCanMaxExtendedId, {0, 1, 2, 3, 4, 5, 6, 0xFF}),
      DataFrame(0x7FF, {0xAA}, false),
      DataFrame(0, {0x01, 0x02}, false),
  };
  for (const auto& [from, to] : {std::pair{&a_, &b_}, std::pair{&b_, &a_}}) {
    for (const auto& f : frames) ASSERT_EQ(CanAccess::TransmitMessage(from->handle, f), CanResult::kOk);
    const auto got = Receive(*to, frames.size());
    EXPECT_EQ(Unstamped(got), Unstamped(frames));
    for (const CanFrameRecord& f : got) EXPECT_NE(f.timeStamp, 0u);
  }
}

TEST_P(CanBackToBack, OrderIsKeptAndOwnFramesNeverComeBack) {
  Ids sent(300);
  std::iota(sent.begin(), sent.end(), 0u);
  for (std::uint32_t i : sent)
    ASSERT_EQ(CanAccess::TransmitMessage(a_.handle, DataFrame(i, {std::uint8_t(i)})), CanResult::kOk);
  EXPECT_EQ(IdsOf(Receive(b_, sent.size())), sent);
  // An answer from b reaches a after anything a's own frames could have brought back.
  ASSERT_EQ(CanAccess::TransmitMessage(b_.handle, DataFrame(0x00412003, {0x40, 0, 1})), CanResult::kOk);
  EXPECT_EQ(IdsOf(Receive(a_, 1)), Ids{0x00412003});
}

TEST_P(CanBackToBack, AcceptanceFilterDropsOtherIdentifiers) {
  // Only answers (direction bits 01 at bits 16..17) pass, as the transfer interface wants them.
  ASSERT_EQ(CanAccess::SetAcceptance(b_.handle, 0xFFFF, 0xFFFF, 0x00010000, 0x00030000), CanResult::kOk);
  for (const auto& f : {DataFrame(0x00402003, {1}), DataFrame(0x123, {2}, false), DataFrame(0x00412003, {3})})
    ASSERT_EQ(CanAccess::TransmitMessage(a_.handle, f), CanResult::kOk);
  EXPECT_EQ(IdsOf(Receive(b_, 1)), Ids{0x00412003});
}

INSTANTIATE_TEST_SUITE_P(Drivers, CanBackToBack, ::testing::Values("virtual", "tcp", "socketcan"),
                         [](const auto& info) { return std::string(info.param); });

// ---------------------------------------------------------------- the layer's own rules

TEST_F(CanTest, RefusesWhatCannotBeSent) {
  CanHandle h = 0;
  ASSERT_EQ(CanAccess::RegisterInterfaceTarget("virtual:" + test::UniqueName("refuse"), &h), CanResult::kOk);
  handles_.push_back(h);
  EXPECT_EQ(CanAccess::TransmitMessage(h, DataFrame(1, {})), CanResult::kNotActive);
  ASSERT_EQ(CanAccess::ActivateChannel(h), CanResult::kOk);
  CanFrameRecord nine = DataFrame(1, {}), errorFrame = DataFrame(1, {});
  nine.length = 9;
  errorFrame.frameType = kCanFrameError;
  // A standard identifier one beyond its width, more than 8 bytes, an error frame;
  // an extended one beyond 29 bits is CANTransferTest.ConnectsEachInterfaceWithAnEventOfItsOwn's.
  for (const CanFrameRecord& f : {DataFrame(kCanMaxStandardId + 1, {}, false), nine, errorFrame}) {
    EXPECT_EQ(CanAccess::TransmitMessage(h, f), CanResult::kInvalidParameter) << f.identifier;
    EXPECT_NE(CanAccess::LastErrorText(), "") << f.identifier;
  }
  Close(h);
  CanFrameRecord buf[1];
  std::uint32_t n = 1, access = 0;
  EXPECT_EQ(CanAccess::TransmitMessage(h, DataFrame(1, {})), CanResult::kInvalidHandle);
  EXPECT_EQ(CanAccess::ReadReceiveQueue(h, buf, &n), CanResult::kInvalidHandle);
  EXPECT_EQ(CanAccess::InitInterface(h, 2, 0, &access), CanResult::kInvalidHandle);
  EXPECT_EQ(CanAccess::UnRegisterInterface(h), CanResult::kInvalidHandle);
  for (const char* target : {"no-colon", "virtual:has<bracket", "tcp:127.0.0.1:99999/x"})
    EXPECT_EQ(CanAccess::RegisterInterfaceTarget(target, &h), CanResult::kInvalidParameter) << target;
  // A kernel interface that is not there is the command line's (error 940 for
  // socketcan:nowhere0); a name reaching out of the interfaces' folder is none.
  EXPECT_EQ(CanAccess::RegisterInterfaceTarget("nosuchdriver:x", &h), CanResult::kNoChannel);
  EXPECT_EQ(CanAccess::RegisterInterfaceTarget("socketcan:../lo", &h), CanResult::kNoChannel);
  EXPECT_NE(CanAccess::LastErrorText().find("../lo"), std::string::npos);
}

TEST_F(CanTest, InactiveChannelsAndFullQueuesLoseFrames) {
  const std::string bus = "virtual:" + test::UniqueName("queue");
  Endpoint a = Open(bus), b = Open(bus, 2);
  ASSERT_EQ(CanAccess::DeactivateChannel(b.handle), CanResult::kOk);
  ASSERT_EQ(CanAccess::TransmitMessage(a.handle, DataFrame(1, {})), CanResult::kOk);
  EXPECT_TRUE(Drain(b).empty());
  ASSERT_EQ(CanAccess::ActivateChannel(b.handle), CanResult::kOk);
  for (std::uint32_t id : {2, 3, 4})
    ASSERT_EQ(CanAccess::TransmitMessage(a.handle, DataFrame(id, {})), CanResult::kOk);
  // Room for two: the oldest two stay, read one at a time.
  EXPECT_EQ(IdsOf(Drain(b, 1)), Ids{2});
  EXPECT_EQ(IdsOf(Drain(b)), Ids{3});
  ASSERT_EQ(CanAccess::TransmitMessage(a.handle, DataFrame(5, {})), CanResult::kOk);
  ASSERT_EQ(CanAccess::FlushReceiveQueue(b.handle), CanResult::kOk);
  EXPECT_TRUE(Drain(b).empty());
}

// That the first handle takes the access and the bit rate its timing gives
// are CANTransferTest.RefusesABusAtAnotherBitRate's.
TEST_F(CanTest, InitAccessBelongsToTheFirstHandleOfABus) {
  const std::string bus = "virtual:" + test::UniqueName("timing");
  Endpoint first = Open(bus), second = Open(bus);
  EXPECT_EQ(CanAccess::SetBusTimingRegister(second.handle, 0x43, 0x14), CanResult::kNoInitAccess);
  EXPECT_EQ(CanAccess::SetBusTimingRegister(first.handle, 0x143, 0x14), CanResult::kInvalidParameter);
  // The access passes on when its holder leaves.
  Close(first.handle);
  std::uint32_t access = 0;
  ASSERT_EQ(CanAccess::InitInterface(second.handle, 2, 0x8000, &access), CanResult::kOk);
  EXPECT_EQ(access, 1u);
}

TEST(CanBitRate, SjaRegistersAt16MHz) {
  EXPECT_EQ(CanBitRateFromBusTiming(0x40, 0x14), 1000000u);
  EXPECT_EQ(CanBitRateFromBusTiming(0x49, 0x1C), 50000u);
}

// Numbering from the first free number, release and reuse are the CAN
// transfer interface's test (ConnectsEachInterfaceWithAnEventOfItsOwn).
TEST(CanNamedEvent, NamesAreUniqueAndAutoResetKeepsOneSignal) {
  auto e = NamedEvent::CreateFirstFree("FB_TEST_EVENT_%i");
  EXPECT_EQ(NamedEvent::Open(e->Name()), e);
  EXPECT_EQ(NamedEvent::Create(e->Name()), nullptr);
  EXPECT_EQ(NamedEvent::CreateFirstFree("no mark"), nullptr);
  EXPECT_EQ(e->Wait(0ms), NamedEvent::WaitResult::kTimedOut);
  e->Set();
  e->Set();
  EXPECT_EQ(e->Wait(0ms), NamedEvent::WaitResult::kSignalled);
  EXPECT_EQ(e->Wait(0ms), NamedEvent::WaitResult::kTimedOut);
  e->Set();
  e->Reset();
  EXPECT_EQ(e->Wait(0ms), NamedEvent::WaitResult::kTimedOut);
}

// ---------------------------------------------------------------- channel table

// Opening a missing kernel interface is refused with its name in the command
// line's WithoutHardwareSimTheSettingsHardwareIsDriven.
TEST_F(CanTest, ChannelTableChoosesTheMostSpecificEntry) {
  const auto lookup = [](std::uint32_t type, std::uint8_t board, std::uint8_t channel) {
    const std::optional<CanChannelTarget> target = CanChannelTable::Lookup(type, board, channel);
    return target ? target->Text() : "none";
  };
  // Without entries the kernel's interfaces serve board 1 in their order.
  EXPECT_EQ(lookup(1, 1, 1), "socketcan:can0");
  EXPECT_EQ(lookup(4, 1, 3), "socketcan:can2");
  EXPECT_EQ(lookup(1, 2, 1), "none");
  EXPECT_EQ(lookup(1, 1, 0), "none");
  const std::string section = CanChannelTable::kSection;
  for (const auto& [key, value] :
       std::vector<std::pair<std::string, std::string>>{{"*,*,*", "virtual:any"},
                                                        {"1,1,*", "virtual:board1"},
                                                        {"1,1,2", "tcp:127.0.0.1:29536/exact"},
                                                        {"fdtCAN_IF_LINKBOX_USB, 3, 4", "socketcan:can7"},
                                                        {"1, 1, 2", "virtual:second-of-equal"},
                                                        {"1,256,1", "virtual:bad-board"},
                                                        {"1,2", "virtual:short"},
                                                        {"1,2,3", "nocolon"}})
    ASSERT_TRUE(Settings::SetString(section, key, value));
  std::vector<std::string> problems;
  EXPECT_EQ(CanChannelTable::Read(&problems).size(), 5u);
  EXPECT_EQ(problems.size(), 3u);
  EXPECT_EQ(lookup(1, 1, 2), "tcp:127.0.0.1:29536/exact");
  EXPECT_EQ(lookup(1, 1, 9), "virtual:board1");
  EXPECT_EQ(lookup(4, 3, 4), "socketcan:can7");
  EXPECT_EQ(lookup(4, 1, 2), "virtual:any");
  EXPECT_EQ(lookup(7, 0, 0), "virtual:any");
  CanChannelTable::SetOverride({{{-1, -1, -1}, {"virtual", "sim"}}});
  EXPECT_EQ(lookup(1, 1, 2), "virtual:sim");
}

// Device type and board of a listed channel are the system dialog's
// (Dialogs.OkTakesWhatTheRulesAllow...); a channel of the table opened and
// used is the command line's bench over the hub (HardwareCliRefusals).
TEST_F(CanTest, TableChannelsAreListedFirst) {
  std::uint32_t count = 99;
  ASSERT_EQ(CanAccess::GetAvailableChannels(&count, nullptr), CanResult::kOk);
  // Without a table only the machine's own canN interfaces are listed.
  EXPECT_TRUE(count == 0 || KernelInterfaceExists("can0")) << count;
  const std::uint32_t all = count + 2;
  ASSERT_TRUE(Settings::SetString(CanChannelTable::kSection, "1,1,1", "virtual:table"));
  ASSERT_TRUE(Settings::SetString(CanChannelTable::kSection, "4,2,7", "tcp:127.0.0.1:1/table"));
  std::vector<QFTCANInterfaceSettings> records(all + 1);
  count = all + 1;
  ASSERT_EQ(CanAccess::GetAvailableChannels(&count, records.data()), CanResult::kOk);
  ASSERT_EQ(count, all);
  EXPECT_EQ(reinterpret_cast<const char*>(records[0].head), std::string("virtual:table"));
  EXPECT_EQ(records[1].secondParameter, 7);
  count = 1;
  ASSERT_EQ(CanAccess::GetAvailableChannels(&count, records.data()), CanResult::kOk);
  EXPECT_EQ(count, 1u);
}

TEST(CanChannelTarget, Parsing) {
  const std::pair<const char*, const char*> valid[] = {
      {"socketcan:can0", "socketcan can0"}, {" TCP:127.0.0.1:29536/bench1 ", "tcp 127.0.0.1:29536/bench1"}};
  CanChannelTarget t;
  for (const auto& [text, want] : valid) {
    ASSERT_TRUE(ParseCanChannelTarget(text, &t)) << text;
    EXPECT_EQ(t.driver + " " + t.interfaceName, want);
  }
  for (const char* text : {"virtual:", ":can0", "can0", "virtual:a b"})
    EXPECT_FALSE(ParseCanChannelTarget(text, &t)) << text;
}

// ---------------------------------------------------------------- trace

// Data frames in this form are checked where socketcand elements are read
// (Socketcand.FrameAndSendElements).
TEST(CanTraceLine, RemoteAndErrorFramesInCandumpLogForm) {
  CanFrameRecord remote = DataFrame(0x123, {}, false), error = DataFrame(0x4, {0, 0x10});
  remote.frameType = kCanFrameRemote;
  remote.length = 2;
  error.frameType = kCanFrameError;
  remote.timeStamp = error.timeStamp = 1000002;
  EXPECT_EQ(CanFrameTrace::FormatLine(remote, "can0"), "(1.000002) can0 123#R");
  EXPECT_EQ(CanFrameTrace::FormatLine(error, "can0"), "(1.000002) can0 20000004#0010");
}

// The frames sent and received on a traced bus are checked in the command
// line's KR60 trace (HardwareCliTest); "0" names no file but switches it off.
TEST_F(CanTest, TraceIsOnForAFileAndOffForZero) {
  for (const auto& [value, on] :
       {std::pair{bench_.File("trace.log"), true}, std::pair{std::string("0"), false}}) {
    ::setenv(CanFrameTrace::kEnvironment, value.c_str(), 1);
    CanFrameTrace::Configure();
    EXPECT_EQ(CanFrameTrace::IsOn(), on) << value;
  }
}

// ---------------------------------------------------------------- socketcand protocol

std::string Joined(const std::vector<std::string>& words) {
  std::string joined;
  for (const auto& w : words) joined += (joined.empty() ? "" : " ") + w;
  return joined;
}

// Feeds `stream` in two pieces and collects elements ("ERR" for each error).
std::vector<std::string> ParseStream(const std::string& stream, std::size_t cut) {
  SocketcandParser p;
  std::vector<std::string> out;
  SocketcandElement e;
  std::string error;
  for (std::string_view piece :
       {std::string_view(stream).substr(0, cut), std::string_view(stream).substr(cut)}) {
    p.Feed(piece);
    for (SocketcandParser::Status s; (s = p.Next(&e, &error)) != SocketcandParser::Status::kNeedMore;)
      out.push_back(s == SocketcandParser::Status::kError ? "ERR" : Joined(e.words));
  }
  return out;
}

// Cut anywhere into two pieces, a stream gives the same elements; whatever is
// malformed gives an error, and the parser goes on with the next element.
TEST(Socketcand, StreamsCutAnywhereGiveTheSameElements) {
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"< hi >< ok >\r\n< frame 00402003 1700000000.123456 8204FEFFFFFFFCFF >"
       "<frame 123 1.5 11 22 33>   < send 1FFFFFFF 0 >",
       {"hi", "ok", "frame 00402003 1700000000.123456 8204FEFFFFFFFCFF", "frame 123 1.5 11 22 33",
        "send 1FFFFFFF 0"}},
      {"garbage< ok >", {"ERR", "ok"}},
      {"< open <ok >", {"ERR", "ok"}},
      {"< >< ok >", {"ERR", "ok"}},
      {std::string("\0\xff< ok >", 8), {"ERR", "ok"}},
      {"< " + std::string(3000, 'a') + " >< ok >", {"ERR", "ok"}},
      {"<" + std::string(3000, 'a') + "< ok >", {"ERR", "ok"}},
  };
  for (const auto& [stream, want] : cases)
    for (std::size_t cut = 0; cut <= stream.size(); ++cut)
      ASSERT_EQ(ParseStream(stream, cut), want) << stream.substr(0, 40) << " cut at " << cut;
}

// The frame a "frame" or "send" element carries, in the trace's form, checks
// identifier, its width, data and time stamp at once. The elements the layer
// and the hub write themselves, and how they read them back, are checked by
// CanBackToBack over "tcp": here the other forms a socketcand peer may use.
TEST(Socketcand, FrameAndSendElements) {
  using Parse = bool (*)(const SocketcandElement&, CanFrameRecord*, std::string*);
  // The frame read in the trace's form, or "refused: " and why.
  const auto parse = [](Parse how, const char* element) -> std::string {
    SocketcandParser p;
    p.Feed(element);
    SocketcandElement e;
    std::string error;
    EXPECT_EQ(p.Next(&e, &error), SocketcandParser::Status::kElement) << element;
    CanFrameRecord f;
    return how(e, &f, &error) ? CanFrameTrace::FormatLine(f, "x") : "refused: " + error;
  };
  const std::tuple<Parse, const char*, const char*> read[] = {
      {ParseSocketcandFrame, "< frame 1fffffff 0.5 82 04 fe >", "(0.500000) x 1FFFFFFF#8204FE"},
      {ParseSocketcandFrame, "< FRAME 123 1.000001 8 4 0A >", "(1.000001) x 123#08040A"},
      {ParseSocketcandFrame, "< frame 0 2.0 >", "(2.000000) x 000#"},
      {ParseSocketcandFrame, "< frame 00000000 2.0 8204 FE >", "(2.000000) x 00000000#8204FE"},
      {ParseSocketcandFrame, "< frame 7ff 1.0 >", "(1.000000) x 7FF#"},
      {ParseSocketcandFrame, "< frame 800 1.0 >", "(1.000000) x 00000800#"},
      {ParseSocketcandFrame, "< frame 12345678 >", "(0.000000) x 12345678#"},
      {ParseSocketcandSend, "< send 123 0 >", "(0.000000) x 123#"},
      {ParseSocketcandSend, "< send 123 3 112233 >", "(0.000000) x 123#112233"},
  };
  for (const auto& [how, element, want] : read) EXPECT_EQ(parse(how, element), want) << element;
  const std::pair<Parse, std::vector<const char*>> refused[] = {
      {ParseSocketcandFrame,
       {"< frame 123456789 1.0 >", "< frame 20000000 1.0 >", "< frame 12G 1.0 >", "< frame 123 1.x >",
        "< frame 123 1.0 123 >", "< frame 123 1.0 11 22 33 44 55 66 77 88 99 >",
        "< frame 123 1.0 1122334455667788 99 >", "< frame >", "< send 123 0 >"}},
      {ParseSocketcandSend,
       {"< send 123 2 11 >", "< send 123 9 11 22 33 44 55 66 77 88 99 >", "< send 123 x >", "< send 123 >"}}};
  // Refused, with a reason.
  for (const auto& [how, elements] : refused)
    for (const char* element : elements)
      EXPECT_TRUE(std::regex_match(parse(how, element), std::regex("refused: .+"))) << element;
  EXPECT_EQ(FormatSocketcandError("a <b> c"), "< error a 'b' c >");
}

// ---------------------------------------------------------------- the hub

// A plain socketcand client: what it sends and what the hub must answer.
class RawClient {
 public:
  explicit RawClient(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  ~RawClient() { ::close(fd_); }
  bool Connected() const { return connected_; }
  void Send(const std::string& text) {
    ASSERT_EQ(::send(fd_, text.data(), text.size(), MSG_NOSIGNAL), ssize_t(text.size()));
  }
  // The next element, or "" when the hub sends none in time.
  std::string Next() {
    SocketcandElement e;
    std::string error;
    for (;;) {
      const auto s = parser_.Next(&e, &error);
      if (s == SocketcandParser::Status::kElement) return Joined(e.words);
      if (s == SocketcandParser::Status::kError) return "parse error: " + error;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(std::chrono::milliseconds(kPatience).count())) != 1) return "";
      char buf[512];
      const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) return "";
      parser_.Feed(std::string_view(buf, static_cast<std::size_t>(n)));
    }
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
  SocketcandParser parser_;
};

TEST_F(CanTest, HubConversationWithASocketcandClient) {
  HubProcess hub;
  RawClient client(hub.Port());
  ASSERT_TRUE(client.Connected());
  EXPECT_EQ(client.Next(), "hi");
  // What the client sends, and how the hub's answer starts.
  const std::pair<const char*, const char*> steps[] = {
      {"< rawmode >", "error"},  {"< open a b >", "error"},
      {"< open hubbus >", "ok"}, {"< send 123 1 11 >", "error"},
      {"< echo >", "echo"},      {"< rawmode >", "ok"},
      {"noise", "error"},        {"< send 123 2 11 >", "error"},
      {"< what >", "error"},
  };
  for (const auto& [send, answerStart] : steps) {
    client.Send(send);
    EXPECT_EQ(client.Next().rfind(answerStart, 0), 0u) << send;
  }
  // A layer handle on the same bus reaches the plain client, and the other way round.
  Endpoint e = Open("tcp:127.0.0.1:" + std::to_string(hub.Port()) + "/hubbus");
  ASSERT_EQ(CanAccess::TransmitMessage(e.handle, DataFrame(0x00402003, {0x82, 0x04})), CanResult::kOk);
  const std::string frame = client.Next();
  EXPECT_TRUE(std::regex_match(frame, std::regex(R"(frame 00402003 [1-9]\d*\.\d{6} 8204)"))) << frame;
  client.Send("< send 412003 1 40 >");
  EXPECT_EQ(IdsOf(Receive(e, 1)), Ids{0x412003});
  Close(e.handle);
  EXPECT_EQ(hub.Stop(), 0);
  // A hub that is gone is no channel, and the text says why.
  CanHandle h = 0;
  EXPECT_EQ(CanAccess::RegisterInterfaceTarget("tcp:127.0.0.1:" + std::to_string(hub.Port()) + "/gone", &h),
            CanResult::kNoChannel);
  EXPECT_NE(CanAccess::LastErrorText().find("hub"), std::string::npos) << CanAccess::LastErrorText();
}

}  // namespace
}  // namespace faultbox
