// Format keys, load columns and pins of KR60 pin files.
#include "config/kr60/QFCKR60HardwareInfo.h"

#include <algorithm>

#include "config/QFCFSHelper.h"
#include "config/kr60/QFCKR60Pin.h"
#include "platform/QFCReporter.h"

namespace faultbox {

// The common columns are checked first. The three load columns must then match exactly, with case
// counting, since std::find compares whole names. The first one absent is reported as message 39
// with the file name.
HRESULT QFCKR60HardwareInfo::CheckMandatoryColumns() {
  if (HRESULT hr = CheckCommonColumns(); hr != FAULTBOX_OK) return hr;
  const std::vector<std::string> columns = GetColumnNames();
  for (const char* column : {"load_channels_required", "load_module_id", "load_module_channel"}) {
    if (std::find(columns.begin(), columns.end(), column) == columns.end()) {
      TheReporter().ReportError(39, column, GetFileName());
      return E_FAULTBOX_HEADER_COL_NOT_FOUND;
    }
  }
  return FAULTBOX_OK;
}

HRESULT QFCKR60HardwareInfo::EvaluateFormat(bool additional) {
  if (!RequireKey("BoardType")) return E_FAULTBOX_CONSISTENCY_CHECK;
  // An additional pin file needs nothing but "BoardType".
  if (additional) return FAULTBOX_OK;

  for (const char* key : {"Potential0", "Potential1", "Potential2", "Potential3", "Potential4"}) {
    if (!RequireKey(key)) return E_FAULTBOX_CONSISTENCY_CHECK;
  }
  // Reports message 34 with the key and its untrimmed value, then message 134 with the file name.
  auto refuse = [this](const char* key, const std::string& value) {
    TheReporter().ReportError(34, key, value);
    TheReporter().ReportError(134, GetFileName());
    return E_FAULTBOX_CONSISTENCY_CHECK;
  };
  // Each offset is "none" in any case, or hexadecimal in StringToNumber's strict form. " 1A "
  // trims to "1A" and gives 26, but "1a" is refused.
  for (const char* key : {"OffsetCANAddress", "OffsetLoadAddress", "OffsetPowerSwitchAddress"}) {
    if (!RequireKey(key)) return E_FAULTBOX_CONSISTENCY_CHECK;
    std::string value;
    (void)GetFormatValue(key, value);  // RequireKey has just found it
    const std::string_view trimmed = QFCFSHelper::Trim(value);
    std::uint32_t number = 0;
    // The number is only checked for form; its value is not kept.
    if (!QFCFSHelper::EqualNoCase(trimmed, "none") && !QFCFSHelper::StringToNumber(trimmed, number, 16)) {
      return refuse(key, value);
    }
  }
  // Each is "none" or cabinet_rack_slot. "2_3_15" passes, while "2_16_0" is refused for rack 16;
  // ParseModuleAddress reports that itself before refuse adds messages 34 and 134.
  for (const char* key :
       {"FIULoadAddress", "RSIMLoadAddress", "FIUCANAddress", "RSIMCANAddress(1)", "RSIMCANAddress(2)"}) {
    if (!RequireKey(key)) return E_FAULTBOX_CONSISTENCY_CHECK;
    std::string value;
    (void)GetFormatValue(key, value);  // RequireKey has just found it
    const std::string_view trimmed = QFCFSHelper::Trim(value);
    std::uint32_t cabinet = 0, rack = 0, slot = 0;
    if (!QFCFSHelper::EqualNoCase(trimmed, "none") &&
        !QFCFSHelper::ParseModuleAddress(trimmed, cabinet, rack, slot)) {
      return refuse(key, value);
    }
  }
  // These come last, so a bad potential, offset or address is reported before a missing file key.
  if (!RequireKey("AdditionalFiles") || !RequireKey("FaultClassFile")) return E_FAULTBOX_CONSISTENCY_CHECK;
  return FAULTBOX_OK;
}

std::unique_ptr<QFCAbstractPin> QFCKR60HardwareInfo::CreatePin() {
  return std::make_unique<QFCKR60Pin>(PinPlatform(), GetOwner());
}

// Like CreatePin, but the pin is placed in `blocks` and marked as such, so the blocks must outlive
// it.
QFCAbstractPin* QFCKR60HardwareInfo::CreatePinIn(QFCPinBlocks& blocks) {
  return blocks.Make<QFCKR60Pin>(PinPlatform(), GetOwner());
}

}  // namespace faultbox
