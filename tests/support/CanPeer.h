// Another participant on a bus of the CAN access layer, beside the code under
// test: it sends frames, reads what came, and can keep the bus busy with
// traffic of its own.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/CanAccess.h"

namespace faultbox::test {

// A data frame; the identifier is an extended one unless said.
inline CanFrameRecord DataFrame(std::uint32_t identifier, const std::vector<std::uint8_t>& data,
                                bool extended = true) {
  CanFrameRecord f;
  f.frameType = kCanFrameData;
  f.flags = extended ? kCanFlagExtended : 0;
  f.identifier = identifier;
  f.length = static_cast<std::uint8_t>(data.size());
  std::copy(data.begin(), data.end(), f.data);
  return f;
}

class CanPeer {
 public:
  // Never asks for init access: that belongs to the code under test.
  explicit CanPeer(const std::string& target) {
    EXPECT_EQ(CanAccess::RegisterInterfaceTarget(target, &handle_), CanResult::kOk)
        << CanAccess::LastErrorText();
    std::uint32_t access = 0;
    CanAccess::InitInterface(handle_, 0, 0x10000, &access);
    event_ = NamedEvent::CreateFirstFree("FB_TEST_PEER_%i");
    CanAccess::SetEventNotification(handle_, event_, 1);
    CanAccess::ActivateChannel(handle_);
  }
  ~CanPeer() {
    Quiet();
    CanAccess::UnRegisterInterface(handle_);
  }
  CanPeer(const CanPeer&) = delete;
  CanPeer& operator=(const CanPeer&) = delete;

  void Send(const CanFrameRecord& frame) const {
    ASSERT_EQ(CanAccess::TransmitMessage(handle_, frame), CanResult::kOk) << CanAccess::LastErrorText();
  }
  // What the receive queue holds now.
  std::vector<CanFrameRecord> Take() const {
    std::vector<CanFrameRecord> frames(256);
    auto n = static_cast<std::uint32_t>(frames.size());
    EXPECT_EQ(CanAccess::ReadReceiveQueue(handle_, frames.data(), &n), CanResult::kOk);
    frames.resize(n);
    return frames;
  }
  // Waits until `count` frames came, or a limit only a broken bus reaches;
  // returns what came.
  std::vector<CanFrameRecord> Receive(std::size_t count) const {
    std::vector<CanFrameRecord> got = Take();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (got.size() < count && std::chrono::steady_clock::now() < end) {
      event_->Wait(std::chrono::milliseconds(100));
      for (const CanFrameRecord& f : Take()) got.push_back(f);
    }
    return got;
  }
  // Sends `frames` round after round, a millisecond apart, from a thread of
  // its own until Quiet().
  void Chatter(std::vector<CanFrameRecord> frames) {
    chatter_ = std::thread([this, frames = std::move(frames)] {
      while (!quiet_) {
        for (const CanFrameRecord& f : frames) CanAccess::TransmitMessage(handle_, f);
        ++rounds_;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
  }
  // Ends the chatter; returns how many rounds went out.
  int Quiet() {
    quiet_ = true;
    if (chatter_.joinable()) chatter_.join();
    return rounds_;
  }

 private:
  CanHandle handle_ = 0;
  std::shared_ptr<NamedEvent> event_;
  std::thread chatter_;
  std::atomic<bool> quiet_{false};
  std::atomic<int> rounds_{0};
};

}  // namespace faultbox::test
