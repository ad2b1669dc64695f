// Checks and module numbers of KR40-family pins.
#include "config/kr40/QFCKR40Pin.h"

#include "config/QFCFSHelper.h"
#include "platform/QFCReporter.h"

namespace faultbox {
namespace {

// Any state of GetValue other than kPresent is passed on unchanged. A present text that
// StringToNumber refuses also becomes kMissing, so callers cannot tell it from a missing column.
// For example, "7F" in base 16 gives 127 and kPresent, while "7f" fails because lower-case hex
// digits are refused.
int ReadNumber(const QFCAbstractPin& pin, std::string_view column, int base, std::uint32_t& number) {
  std::string text;
  const int state = pin.GetValue(column, text);
  if (state != QFCAbstractPin::kPresent) return state;
  return QFCFSHelper::StringToNumber(text, number, base) ? QFCAbstractPin::kPresent
                                                         : QFCAbstractPin::kMissing;
}

}  // namespace

// The column's number is the address itself, with no cabinet_rack_slot composition. 0 also stands
// for a missing or unreadable column.
std::uint32_t QFCKR40Pin::GetModuleAddress() const {
  const auto text = FindValue("fiu_module_id");
  std::uint32_t id = 0;
  if (!text || !QFCFSHelper::StringToNumber(*text, id, 16)) return 0;
  return id;
}

// At most one channel: a single number, or an empty list when the column is missing or unreadable.
std::vector<std::uint32_t> QFCKR40Pin::GetModuleChannels() const {
  const auto text = FindValue("fiu_module_channel");
  std::uint32_t channel = 0;
  if (!text || !QFCFSHelper::StringToNumber(*text, channel, 10)) return {};
  return {channel};
}

int QFCKR40Pin::GetFiuModuleId(std::uint32_t& id) const {
  return ReadNumber(*this, "fiu_module_id", 16, id);
}

int QFCKR40Pin::GetFiuModuleChannel(std::uint32_t& channel) const {
  return ReadNumber(*this, "fiu_module_channel", 10, channel);
}

// The entry must be a bare decimal ID with no parameter list. An empty entry converts to 0 and
// passes.
HRESULT QFCKR40Pin::CheckFailureClassEntry(std::string_view entry) const {
  std::uint32_t id = 0;
  return QFCFSHelper::StringToNumber(entry, id, 10) ? FAULTBOX_OK : E_FAULTBOX_INVALID_PARAMETER;
}

// Failure classes come first: a line not used for fault injection is dropped with a warning before
// any other check, and missing classes refuse it. The common checks run before the platform
// columns.
HRESULT QFCKR40Pin::Validate() {
  const int classes = CheckFailureClasses();
  if (classes == kNotUsed) return W_FAULTBOX_PIN_NOT_USED_FOR_FAULT_INJECTION;
  if (classes == kMissing) return E_FAULTBOX_CONSISTENCY_CHECK;
  if (HRESULT hr = QFCAbstractPin::Validate(); hr != FAULTBOX_OK) return hr;

  struct Check {
    const char* column;
    int base;
    std::uint32_t min;
    std::uint32_t max;
  };
  // "7F" gives module 127 and passes, while "80" gives 128 and is reported. A channel of "0" or
  // "11" falls outside 1-10.
  const Check checks[] = {{"fiu_module_id", 16, 0, kMaxModuleId},
                          {"fiu_module_channel", 10, kMinChannel, kMaxChannel}};
  bool good = true;
  for (const Check& check : checks) {
    std::string_view text;
    const int state = GetValue(check.column, text);
    // A platform column marked as not used refuses the line at once with message 41, unlike a
    // missing one.
    if (state == kNotUsed) {
      TheReporter().ReportError(41, check.column, DetailText(text));
      return E_FAULTBOX_CONSISTENCY_CHECK;
    }
    // Bad columns are only collected here, so that every column is looked at before the line is
    // refused.
    if (state == kMissing) {
      good = false;
      continue;
    }
    std::uint32_t number = 0;
    if (!QFCFSHelper::StringToNumber(text, number, check.base) || number < check.min || number > check.max) {
      ReportInvalid(check.column, text);
      good = false;
    }
  }
  // A single internal fault 600 covers however many columns were missing or out of range.
  if (good) return FAULTBOX_OK;
  TheReporter().ReportInternalFault(600);
  return E_FAULTBOX_CONSISTENCY_CHECK;
}

}  // namespace faultbox
