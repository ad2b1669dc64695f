// The answer time-out of the transfer interfaces, and the end of a cancelled wait.
#include "comm/QFCAbstractTransferInterface.h"

#include "host/QFCFaultboxApp.h"
#include "systems/QFCSystemProperty.h"

namespace faultbox {

std::int32_t QFCAbstractTransferInterface::GetAnswerTimeout() {
  if (answerTimeout_ < 0) answerTimeout_ = QFCSystemProperty::GetTransferTimeout();
  return answerTimeout_;
}

HRESULT QFCAbstractTransferInterface::ReportWaitCancelled() {
  constexpr int kMsgWaitCancelled = 195;
  TheApp().ReportWarning(kMsgWaitCancelled);
  return E_ABORT;
}

}  // namespace faultbox
