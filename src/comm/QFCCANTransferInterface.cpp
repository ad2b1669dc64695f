// The CAN transfer interface: connecting and disconnecting the channel,
// sending frames, reading the receive queue and checking the modules' answers.
#include "comm/QFCCANTransferInterface.h"
#include "platform/MessageTable.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <iterator>
#include <set>

#include "platform/QFCReporter.h"
#include "platform/Settings.h"
#include "platform/WaitCancellation.h"

namespace faultbox {

namespace {

constexpr int kMsgNotConnected = 54;
constexpr int kMsgNotReleased = 55;
constexpr int kMsgChannelNotOpened = 58;
constexpr int kMsgInitialisedElsewhere = 59;
constexpr int kMsgBusTimingNotSet = 60;
constexpr int kMsgChannelNotSetUp = 61;
constexpr int kMsgConnected = 62;
constexpr int kMsgNothingSent = 65;
constexpr int kMsgReceived = 81;
constexpr int kMsgAnswerInvalid = 101;
constexpr int kMsgDisconnected = 103;
constexpr int kMsgQueueEmpty = 105;
constexpr int kMsgAnswerRefused = 107;
constexpr int kMsgNoAnswer = 108;
constexpr int kMsgLayerNotCreated = 133;
constexpr int kMsgWrongBitRate = 177;
constexpr int kMsgAccessLayer = 190;

constexpr int kPlaceNoMessage = 7201;
constexpr int kPlaceNoEvent = 7202;
constexpr int kPlaceReadQueue = 7203;
constexpr int kPlaceNoExpected = 7204;
constexpr int kPlaceWrongAnswer = 7205;

// The channel description format: name, board, channel.
constexpr int kStringChannelDescription = 40026;

// The access layer's own account of a failed operation.
void ReportLayerFailure(CanResult result) {
  // Reports the layer's last error text together with the text for the result code that failed.
  TheReporter().ReportError(kMsgAccessLayer, CanAccess::LastErrorText(), CanResultText(result));
}

std::string Hex(const char* format, std::uint64_t value) {
  // 24 characters hold "0x" plus the 16 hex digits of any 64-bit value and the terminator;
  // snprintf would truncate rather than overrun.
  char text[24];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

}  // namespace

QFCCANTransferInterface::QFCCANTransferInterface(QFITransferOwner* owner) : QFCAbstractTransferInterface(owner) {
  const CanResult result = CanAccess::Create(&instance_);
  // Only a created instance is released in the destructor; a failed creation still leaves a
  // constructed interface that cannot reach the layer.
  instanceCreated_ = result == CanResult::kOk;
  if (!instanceCreated_) TheReporter().ReportError(kMsgLayerNotCreated, std::to_string(static_cast<int>(result)));
}

QFCCANTransferInterface::~QFCCANTransferInterface() {
  // A destructor cannot pass a failure on; disconnecting reports its own.
  if (connected_) (void)Connect(false, 0, 0);
  if (instanceCreated_) CanAccess::Release(instance_);
}

std::string QFCCANTransferInterface::GetDeviceTypeName(std::uint32_t deviceType) {
  static const char* const kNames[] = {"CAN undefined",    "Vector CANCardX",     "Virtual Vector CANCardX",
                                       "Softing CAN-AC-2", "Peak CAN-USB module", "PS CAN Virtual"};
  // Indexes into the table; any value past its end gets a generic name, for example 7 gives "CAN
  // device type 7".
  if (deviceType < std::size(kNames)) return kNames[deviceType];
  return "CAN device type " + std::to_string(deviceType);
}

std::string QFCCANTransferInterface::GetReceiveEventName() const {
  return receiveEvent_ ? receiveEvent_->Name() : std::string();
}

QFTCANInterfaceSettings QFCCANTransferInterface::ConfiguredChannel() const {
  const QFITransferOwner* system = GetOwnerSystem();
  // With no owner, default-constructed settings are used.
  return system ? system->GetCANSettings() : QFTCANInterfaceSettings{};
}

std::string QFCCANTransferInterface::OwnerName() const {
  const QFITransferOwner* system = GetOwnerSystem();
  return system ? system->GetName() : std::string();
}

// ---------------------------------------------------------------- connecting

HRESULT QFCCANTransferInterface::Connect(bool connect, std::int32_t acceptanceCode,
                                         std::int32_t acceptanceMask) {
  // Disconnecting an interface that is not connected succeeds without touching the layer.
  if (!connect) return connected_ ? Disconnect() : FAULTBOX_OK;
  if (connected_) return FAULTBOX_OK;

  // The conversion to unsigned keeps the bit pattern: an acceptance code of -1 becomes 0xFFFFFFFF.
  acceptanceCode_ = static_cast<std::uint32_t>(acceptanceCode);
  acceptanceMask_ = static_cast<std::uint32_t>(acceptanceMask);
  // Read once per connect: a pass of an answer wait must not read a file.
  reportReceived_ = Settings::GetString(Settings::kComponentSection, "Info").value_or("") == "1";

  // The event must exist before SetUpChannel, which registers it for receive notification.
  receiveEvent_ = NamedEvent::CreateFirstFree(kCanReceiveEventFormat);
  if (!receiveEvent_ || !SetUpChannel()) {
    // Undoes whatever part of the setup succeeded; the registered_ flag decides whether there is
    // anything to unregister.
    ReleaseChannel();
    TheReporter().ReportError(kMsgChannelNotSetUp);
    return E_FAIL;
  }
  if (const CanResult result = CanAccess::ActivateChannel(channel_); result != CanResult::kOk) {
    ReportLayerFailure(result);
    TheReporter().ReportError(kMsgChannelNotOpened);
    ReleaseChannel();
    TheReporter().ReportError(kMsgChannelNotSetUp);
    return E_FAIL;
  }
  // Set only once activation succeeded, so a failed connect leaves the interface disconnected with
  // nothing registered.
  connected_ = true;
  TheReporter().ReportInfo(kMsgConnected);
  return FAULTBOX_OK;
}

bool QFCCANTransferInterface::FindConfiguredChannel(const QFTCANInterfaceSettings& configured) {
  std::vector<QFTCANInterfaceSettings> available;
  std::uint32_t count = 0;
  // A listing that fails and an empty listing are reported the same way, as a channel that could
  // not be opened.
  if (GetAvailableChannels(available, count) != FAULTBOX_OK || count == 0) {
    TheReporter().ReportError(kMsgChannelNotOpened);
    return false;
  }
  for (const QFTCANInterfaceSettings& channel : available) {
    // Only an entry with the same device type and both parameters is used, and the loop stops at
    // the first one. Finding none still returns true, with the configured settings left as they
    // are.
    if (channel.deviceType != configured.deviceType || channel.firstParameter != configured.firstParameter ||
        channel.secondParameter != configured.secondParameter)
      continue;
    QFITransferOwner* system = GetOwnerSystem();
    QFTCANInterfaceSettings updated = configured;
    // Only the further values come from the layer; type and parameters stay as configured.
    std::copy(std::begin(channel.furtherValues), std::end(channel.furtherValues), updated.furtherValues);
    // The values are only carried along; a write-protected document keeps
    // its old ones rather than refusing the connect.
    if (system && !system->IsReadOnly() &&
        !std::equal(std::begin(updated.furtherValues), std::end(updated.furtherValues),
                    std::begin(configured.furtherValues)))
      system->SetCANSettings(&updated);
    break;
  }
  return true;
}

bool QFCCANTransferInterface::SetUpChannel() {
  const QFTCANInterfaceSettings configured = ConfiguredChannel();
  const QFITransferOwner* owner = GetOwnerSystem();
  const std::string route = owner ? owner->GetHardwareRoute() : std::string();
  // A system tied to its own bench never looks at the channel table.
  if (route.empty() && !FindConfiguredChannel(configured)) return false;

  // A hardware route registers by target and bypasses the configured type and parameters entirely.
  CanResult result = route.empty()
                         ? CanAccess::RegisterInterface(configured.deviceType, configured.firstParameter,
                                                        configured.secondParameter, &channel_)
                         : CanAccess::RegisterInterfaceTarget(route, &channel_);
  if (result != CanResult::kOk) {
    ReportLayerFailure(result);
    TheReporter().ReportError(kMsgChannelNotOpened);
    return false;
  }
  // Set as soon as registration succeeds, so ReleaseChannel unregisters the channel after any
  // later failure in this setup.
  registered_ = true;

  initAccess_ = 0;
  // initAccess_ reports whether this registration got init access. A value of 1 means this
  // interface sets the bus timing; anything else means the bus was set up elsewhere.
  if ((result = CanAccess::InitInterface(channel_, 2, kQueueSize, &initAccess_)) != CanResult::kOk) {
    ReportLayerFailure(result);
    return false;
  }
  if (initAccess_ == 1) {
    // These defaults hold only when there is no owner; an owner overwrites both values.
    std::uint32_t busTiming0 = kDefaultCanBusTiming0;
    std::uint32_t busTiming1 = kDefaultCanBusTiming1;
    if (const QFITransferOwner* system = GetOwnerSystem()) system->GetBusTiming(busTiming0, busTiming1);
    if ((result = CanAccess::SetBusTimingRegister(channel_, busTiming0, busTiming1)) != CanResult::kOk) {
      ReportLayerFailure(result);
      TheReporter().ReportError(kMsgBusTimingNotSet, OwnerName());
      return false;
    }
  } else {
    // Someone else set the bus up: it is used as it is, but only at the
    // modules' bit rate.
    TheReporter().ReportWarning(kMsgInitialisedElsewhere, OwnerName());
    CanBaudrateInfo info;
    if ((result = CanAccess::GetCurrentBaudrate(channel_, &info)) != CanResult::kOk) {
      ReportLayerFailure(result);
      return false;
    }
    // An exact match is required; a bus running at any other rate fails the setup.
    if (info.bitRate != kRequiredBitRate) {
      TheReporter().ReportError(kMsgWrongBitRate, std::to_string(info.bitRate));
      return false;
    }
  }
  // Short-circuit evaluation leaves result holding the code of whichever call failed, so the
  // report below names that call.
  if ((result = CanAccess::SetAcceptance(channel_, kStandardAcceptance, kStandardAcceptance, acceptanceCode_,
                                         acceptanceMask_)) != CanResult::kOk ||
      (result = CanAccess::SetEventNotification(channel_, receiveEvent_, 1)) != CanResult::kOk) {
    ReportLayerFailure(result);
    return false;
  }
  // Built only after every step succeeded, from the configured values, even for a system on a
  // hardware route.
  channelDescription_ = ResourceText(
      kStringChannelDescription,
      {GetDeviceTypeName(configured.deviceType), std::to_string(configured.firstParameter),
       std::to_string(configured.secondParameter)});
  return true;
}

void QFCCANTransferInterface::ReleaseChannel() {
  if (registered_) CanAccess::UnRegisterInterface(channel_);
  registered_ = false;
  // Channel and event are reset even if nothing was registered, so a later connect starts from a
  // clean state.
  channel_ = 0;
  receiveEvent_.reset();
}

HRESULT QFCCANTransferInterface::Disconnect() {
  // Cleared first, so even a failed disconnect leaves the interface disconnected, and a repeated
  // Connect(false) returns FAULTBOX_OK.
  connected_ = false;
  receiveEvent_.reset();
  HRESULT outcome = FAULTBOX_OK;
  if (const CanResult result = CanAccess::DeactivateChannel(channel_); result != CanResult::kOk) {
    ReportLayerFailure(result);
    TheReporter().ReportError(kMsgChannelNotOpened);
    outcome = E_FAIL;
  }
  // Released even when it could not be deactivated: a channel kept
  // registered would hold the bus for nobody.
  const CanResult result = CanAccess::UnRegisterInterface(channel_);
  registered_ = false;
  channel_ = 0;
  if (result != CanResult::kOk) {
    ReportLayerFailure(result);
    TheReporter().ReportError(kMsgNotReleased);
    return E_FAIL;
  }
  // The disconnect message appears only when both deactivation and unregistering succeeded; a
  // deactivation failure still returns E_FAIL after the unregister.
  if (outcome == FAULTBOX_OK) TheReporter().ReportInfo(kMsgDisconnected);
  return outcome;
}

HRESULT QFCCANTransferInterface::GetAvailableChannels(std::vector<QFTCANInterfaceSettings>& channels,
                                                      std::uint32_t& count) {
  channels.clear();
  count = 0;
  std::uint32_t available = 0;
  // The first call asks only for the number of channels; the second fills a buffer of that size.
  CanResult result = CanAccess::GetAvailableChannels(&available, nullptr);
  if (result == CanResult::kOk && available > 0) {
    channels.resize(available);
    result = CanAccess::GetAvailableChannels(&available, channels.data());
  }
  if (result != CanResult::kOk) {
    ReportLayerFailure(result);
    channels.clear();
    return E_FAIL;
  }
  // A channel may have gone between the two calls.
  channels.resize(available);
  count = available;
  return FAULTBOX_OK;
}

// ---------------------------------------------------------------- sending and receiving

void QFCCANTransferInterface::FlushReceiveQueue() {
  // Without a registered channel there is no queue to flush.
  if (!registered_) return;
  // The signal of a dropped frame would otherwise wake the next wait for nothing.
  if (receiveEvent_) receiveEvent_->Reset();
  if (const CanResult result = CanAccess::FlushReceiveQueue(channel_); result != CanResult::kOk)
    ReportLayerFailure(result);
}

HRESULT QFCCANTransferInterface::SendMessage(const QFCCANMessage* message, std::int32_t errorContext,
                                             bool flushFirst) {
  if (message == nullptr) {
    // The caller's context names where the fault happened; zero falls back to this method's own
    // place.
    TheReporter().ReportInternalFault(errorContext != 0 ? errorContext : kPlaceNoMessage);
    return E_FAULTBOX_NULL_POINTER;
  }
  if (!connected_) {
    TheReporter().ReportError(kMsgNotConnected);
    return E_FAULTBOX_NOT_CONNECTED_TO_HARDWARE;
  }
  if (flushFirst) FlushReceiveQueue();

  CanFrameRecord frame;
  frame.frameType = kCanFrameData;
  frame.flags = kCanFlagExtended;
  frame.identifier = message->GetIdentifier();
  // Every frame is sent as an extended data frame with the full fixed data length, whatever the
  // message holds.
  frame.length = QFCCANMessage::kDataBytes;
  const auto bytes = message->GetDataBytes();
  std::copy(bytes.begin(), bytes.end(), frame.data);
  frame.options = 4;
  if (const CanResult result = CanAccess::TransmitMessage(channel_, frame); result != CanResult::kOk) {
    // The frame never reached the bus: the module will not answer, and
    // whoever sent it must know.
    ReportLayerFailure(result);
    return E_FAULTBOX_MSG_WAS_NOT_TRANSMITED;
  }
  return FAULTBOX_OK;
}

HRESULT QFCCANTransferInterface::Receive(QFCCANReceivedMap& received) {
  // The one-argument form waits a single pass duration.
  return Receive(received, kPassDuration);
}

HRESULT QFCCANTransferInterface::Receive(QFCCANReceivedMap& received, std::chrono::milliseconds wait) {
  received.clear();
  // Both the event and the registration come from a successful setup; calling without them is an
  // internal fault.
  if (!receiveEvent_ || !registered_) {
    TheReporter().ReportInternalFault(kPlaceNoEvent);
    return E_FAIL;
  }
  // A timeout returns before the queue is read and leaves the map empty.
  if (receiveEvent_->Wait(wait) == NamedEvent::WaitResult::kTimedOut) return E_FAULTBOX_TIME_OUT;
  // Every frame queued so far is read below; a signal it set after the
  // wait would only wake the next wait for an empty queue.
  receiveEvent_->Reset();

  // The buffer is reused across calls; count goes in as its capacity and comes back as the number
  // of frames read.
  frames_.resize(kReceiveRoom);
  std::uint32_t count = kReceiveRoom;
  if (const CanResult result = CanAccess::ReadReceiveQueue(channel_, frames_.data(), &count);
      result != CanResult::kOk) {
    ReportLayerFailure(result);
    TheReporter().ReportInternalFault(kPlaceReadQueue);
    return E_FAIL;
  }
  // More may wait in the queue: the next read must not wait for a new frame.
  if (count == kReceiveRoom) receiveEvent_->Set();
  if (count == 0) TheReporter().ReportInternal(kMsgQueueEmpty);

  int data = 0, error = 0, busStatus = 0, remote = 0, unknown = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    const CanFrameRecord& frame = frames_[i];
    switch (frame.frameType) {
      case kCanFrameData:
        ++data;
        // The map is keyed by identifier, so a later data frame with the same identifier replaces
        // an earlier one from the same read.
        received[frame.identifier] = QFCCANMessage::FromFrame(frame.identifier, frame.data, frame.length);
        break;
      case kCanFrameError:
        ++error;
        break;
      case kCanFrameBusStatus:
        ++busStatus;
        break;
      case kCanFrameRemote:
        ++remote;
        break;
      default:
        ++unknown;
        break;
    }
  }
  // The counts are reported only when the "Info" setting was "1" at connect time.
  if (reportReceived_) {
    char text[200];
    std::snprintf(
        text, sizeof text,
        "Received Messages: %i (Data msg: %i, Error msg: %i, BUS status Msg: %i, Remote msg: %i, Unknow "
        "msg: %i)",
        static_cast<int>(count), data, error, busStatus, remote, unknown);
    TheReporter().ReportInternal(kMsgReceived, text);
  }
  return FAULTBOX_OK;
}

// ---------------------------------------------------------------- answers

HRESULT QFCCANTransferInterface::EvaluateAnswer(const QFCCANMessage& answer,
                                                const QFCCANMessage& expected) const {
  // An answer with any identifier other than the request's answer identifier is an internal fault
  // and is not evaluated further.
  if (answer.GetIdentifier() != expected.GetAnswerIdentifier()) {
    TheReporter().ReportInternalFault(kPlaceWrongAnswer);
    return E_FAULTBOX_RECEIVE_MESSAGE;
  }
  // The masked value is used only in the messages below; the verdict comes from the message
  // itself.
  const std::uint64_t masked = answer.GetData() & QFCCANMessage::kAnswerMask;
  switch (answer.EvaluateAnswer()) {
    case QFCCANMessage::AnswerStatus::kAccepted:
      return FAULTBOX_OK;
    case QFCCANMessage::AnswerStatus::kRefused:
      TheReporter().ReportError(kMsgAnswerRefused, Hex("0x%" PRIx64, answer.GetModuleAddress()),
                           Hex("0x%" PRIx64, masked));
      return E_FAIL;
    case QFCCANMessage::AnswerStatus::kInvalid:
      // An invalid answer falls through to the report after the switch, so it ends with
      // E_FAULTBOX_RECEIVE_MESSAGE.
      break;
  }
  TheReporter().ReportError(kMsgAnswerInvalid, Hex("0x%" PRIx64, answer.GetModuleAddress()),
                       Hex("0x%" PRIx64, masked));
  return E_FAULTBOX_RECEIVE_MESSAGE;
}

HRESULT QFCCANTransferInterface::WaitForAnswers(const QFCCANExpectedMap& expected) {
  // An empty map means nothing was sent, so there is nothing to wait for.
  if (expected.empty()) {
    TheReporter().ReportInternal(kMsgNothingSent);
    return E_FAULTBOX_MSG_WAS_NOT_TRANSMITED;
  }
  // Null requests are rejected before any waiting, so the loop below can dereference every entry.
  for (const auto& entry : expected) {
    if (entry.second == nullptr) {
      TheReporter().ReportInternalFault(kPlaceNoExpected);
      return E_FAULTBOX_EVALUATE_MESSAGE;
    }
  }

  // Holds the keys of requests still waiting for an answer; an entry leaves only when its answer
  // was evaluated as accepted.
  std::set<std::uint32_t> unanswered;
  for (const auto& entry : expected) unanswered.insert(entry.first);
  // Read once for the life of the interface, not on every wait.
  const std::int32_t passes = GetAnswerTimeout();
  // No pass at all hears nothing, as a silent bus does.
  bool lastPassTimedOut = true;
  QFCCANReceivedMap received;
  // After a last pass that heard nothing the queue is looked at once more
  // without waiting: a thread that the system woke late must not call an
  // answer missing that came in time.
  for (std::int32_t pass = 0; pass < passes || (pass == passes && lastPassTimedOut); ++pass) {
    // Checked before each pass, so a cancellation takes effect within one pass duration.
    if (WaitCancellation::IsRequested()) return ReportWaitCancelled();
    const bool lastLook = pass == passes;
    const HRESULT result = Receive(received, lastLook ? std::chrono::milliseconds(0) : kPassDuration);
    // Only real failures end the wait; a timeout just means this pass heard nothing.
    if (result != FAULTBOX_OK && result != E_FAULTBOX_TIME_OUT) return result;
    // The last look only adds answers; whether the wait heard nothing is
    // the passes' verdict.
    if (!lastLook) lastPassTimedOut = result == E_FAULTBOX_TIME_OUT;
    // Receive clears the map on each call, so only answers from this pass are matched; the loop
    // stops early when nothing arrived.
    for (auto it = unanswered.begin(); it != unanswered.end() && !received.empty();) {
      // at() finds every key here, because the set was filled from the same map.
      const QFCCANMessage& request = *expected.at(*it);
      const auto answer = received.find(request.GetAnswerIdentifier());
      if (answer == received.end()) {
        ++it;
        continue;
      }
      // The first answer that fails evaluation ends the whole wait with its result, leaving other
      // requests unchecked.
      if (const HRESULT evaluation = EvaluateAnswer(*answer->second, request); evaluation != FAULTBOX_OK)
        return evaluation;
      it = unanswered.erase(it);
    }
    if (unanswered.empty()) return FAULTBOX_OK;
  }
  // If the last waiting pass heard nothing at all, the result is a plain timeout with no report
  // per module. Otherwise the bus carried traffic, and each module still silent is reported.
  if (lastPassTimedOut) return E_FAULTBOX_TIME_OUT;
  for (std::uint32_t request : unanswered)
    TheReporter().ReportError(kMsgNoAnswer, Hex("%" PRIX64, expected.at(request)->GetModuleAddress()));
  return E_FAULTBOX_TRANSMITED_MSG_WAS_NOT_RESPONDING;
}

}  // namespace faultbox
