// The answer time-out of the transfer interfaces, and the end of a cancelled wait.
#include "comm/QFCAbstractTransferInterface.h"

#include "config/QFCFSHelper.h"
#include "platform/QFCReporter.h"
#include "platform/Settings.h"

namespace faultbox {

std::int32_t QFCAbstractTransferInterface::ReadTransferTimeout() {
  return QFCFSHelper::ReadCountSetting(Settings::kComponentSection, "Timeout", kDefaultTransferTimeout);
}

std::int32_t QFCAbstractTransferInterface::GetAnswerTimeout() {
  if (answerTimeout_ < 0) answerTimeout_ = ReadTransferTimeout();
  return answerTimeout_;
}

HRESULT QFCAbstractTransferInterface::ReportWaitCancelled() {
  constexpr int kMsgWaitCancelled = 195;
  TheReporter().ReportWarning(kMsgWaitCancelled);
  return E_ABORT;
}

}  // namespace faultbox
