// Format keys and pins of KR40-family pin files.
#include "config/kr40/QFCKR40HardwareInfo.h"

#include "config/kr40/QFCKR40Pin.h"

namespace faultbox {

// Stops at the first key that RequireKey does not find. An additional pin file needs only
// "BoardType"; a main one also needs the two keys naming other files.
HRESULT QFCKR40HardwareInfo::EvaluateFormat(bool additional) {
  if (!RequireKey("BoardType")) return E_FAULTBOX_CONSISTENCY_CHECK;
  if (!additional && (!RequireKey("AdditionalFiles") || !RequireKey("FaultClassFile"))) {
    return E_FAULTBOX_CONSISTENCY_CHECK;
  }
  return FAULTBOX_OK;
}

std::unique_ptr<QFCAbstractPin> QFCKR40HardwareInfo::CreatePin() {
  return std::make_unique<QFCKR40Pin>(PinPlatform(), GetOwner());
}

// The pin lives in `blocks`, which must outlive every ECU that lists it; Make marks it as made in
// a block.
QFCAbstractPin* QFCKR40HardwareInfo::CreatePinIn(QFCPinBlocks& blocks) {
  return blocks.Make<QFCKR40Pin>(PinPlatform(), GetOwner());
}

}  // namespace faultbox
