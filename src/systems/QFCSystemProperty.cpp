// Interface settings, the transfer time-out and the property part of the
// document.
#include "systems/QFCSystemProperty.h"

#include <limits>

#include "comm/QFCAbstractTransferInterface.h"
#include "config/QFCFSHelper.h"
#include "platform/QFCReporter.h"
#include "platform/Archive.h"
#include "platform/FileHelper.h"
#include "platform/MessageTable.h"
#include "platform/Settings.h"

namespace faultbox {

namespace {

// Message numbers passed to the reporter when a setting is refused or a loaded value does not
// match.
constexpr int kMsgBadPlatform = 49;
constexpr int kMsgWrongDeviceType = 57;
constexpr int kMsgFailureClassFileDiffers = 92;
constexpr int kMsgReadOnly = 118;
constexpr int kMsgInterfaceConnected = 169;

// Places named by internal faults of this file.
constexpr int kPlaceSerialSettingsRefused = 5101;
constexpr int kPlaceCANSettingsRefused = 5102;
constexpr int kPlaceStoredPlatform = 5103;

// Label i is read from resource string kFirstLabelString + i, so the five labels come from
// resources 8917 to 8921.
constexpr int kFirstLabelString = 8917;
constexpr int kShown = 1;

// Out-of-range lookups return a reference to this object, so it must outlive every caller, which
// namespace scope gives it.
const std::string kEmpty;

}  // namespace

QFCSystemProperty::QFCSystemProperty(std::string name)
    : QFCAbstractObjectData(std::move(name), kKindSystem, this) {
  for (std::size_t i = 0; i < labels_.size(); ++i) {
    const char* text = ResourceString(kFirstLabelString + static_cast<int>(i));
    // A label whose resource string is absent stays empty rather than holding a null pointer.
    labels_[i] = text ? text : "";
  }
}

QFCSystemProperty::~QFCSystemProperty() = default;

void QFCSystemProperty::SetPinFile(const std::string& path) {
  pinFilePath_ = path;
  pinFileTitle_ = QFCFileHelper::FileName(path);
}

const std::string& QFCSystemProperty::GetSpareText(int index) const {
  // Only indices 0 to 3 reach spareTexts_; -1 or 4, for example, yield the empty string.
  return index >= 0 && index < static_cast<int>(spareTexts_.size())
             ? spareTexts_[static_cast<std::size_t>(index)]
             : kEmpty;
}

const std::string& QFCSystemProperty::GetLabelText(int index) const {
  return index >= 0 && index < static_cast<int>(labels_.size()) ? labels_[static_cast<std::size_t>(index)]
                                                                : kEmpty;
}

// ---- interface settings ----

bool QFCSystemProperty::MaySetSettings(const void* settings) const {
  // The checks run in this order, so a null record on a read-only system still reports message 118
  // before it is refused.
  if (IsReadOnly()) {
    TheReporter().ReportError(kMsgReadOnly, GetName());
    return false;
  }
  if (!IsInterfaceFree()) {
    TheReporter().ReportError(kMsgInterfaceConnected, {}, {}, kShown);
    return false;
  }
  return settings != nullptr;
}

bool QFCSystemProperty::SetSerialSettings(const QFTSerialInterfaceSettings* settings) {
  // settings is dereferenced only after MaySetSettings has confirmed it is not null.
  if (!MaySetSettings(settings)) return false;
  serial_.portName = settings->portName;
  serial_.deviceType = settings->deviceType;
  serial_.portNumber = settings->portNumber;
  SetModified();
  return true;
}

bool QFCSystemProperty::SetCANSettings(const QFTCANInterfaceSettings* settings) {
  if (!MaySetSettings(settings)) return false;
  // The channel head and the rest belong to the access layer and stay as they are.
  can_.deviceType = settings->deviceType;
  can_.firstParameter = settings->firstParameter;
  can_.secondParameter = settings->secondParameter;
  // Exactly three further values are copied.
  for (std::size_t i = 0; i < 3; ++i) can_.furtherValues[i] = settings->furtherValues[i];
  SetModified();
  return true;
}

void QFCSystemProperty::GetBusTiming(std::uint32_t& first, std::uint32_t& second) const {
  first = busTiming0_;
  second = busTiming1_;
}

// Unlike the settings setters, this passes no read-only or connection check and does not mark the
// object modified.
void QFCSystemProperty::SetBusTiming(std::uint32_t first, std::uint32_t second) {
  busTiming0_ = first;
  busTiming1_ = second;
}

HRESULT QFCSystemProperty::GetInterfaceParameter(std::int32_t& deviceType, std::int32_t& value1,
                                                 std::int32_t& value2) const {
  // Platform 1 uses the serial record and platform 2 the CAN record; any other type leaves the
  // out-parameters untouched and still returns FAULTBOX_OK.
  if (platformType_ == 1) {
    deviceType = static_cast<std::int32_t>(serial_.deviceType);
    value1 = static_cast<std::int32_t>(serial_.portNumber);
    value2 = 0;
  } else if (platformType_ == 2) {
    deviceType = static_cast<std::int32_t>(can_.deviceType);
    value1 = can_.firstParameter;
    value2 = can_.secondParameter;
  }
  return FAULTBOX_OK;
}

HRESULT QFCSystemProperty::SetInterfaceParameter(std::int32_t deviceType, std::int32_t value1,
                                                 std::int32_t value2) {
  if (platformType_ == 1) {
    // On platform 1, only the RS232 device type is accepted.
    if (deviceType != fdtRS232_IF_PORT) {
      TheReporter().ReportError(kMsgWrongDeviceType, {}, {}, kShown);
      return E_FAULTBOX;
    }
    QFTSerialInterfaceSettings settings;
    // The port name is derived from the number, so value1 = 3 gives "COM3" with port number 3.
    settings.portName = "COM" + std::to_string(value1);
    settings.deviceType = fdtRS232_IF_PORT;
    settings.portNumber = static_cast<std::uint32_t>(value1);
    if (!SetSerialSettings(&settings)) {
      TheReporter().ReportInternalFault(kPlaceSerialSettingsRefused);
      return E_FAULTBOX;
    }
    return FAULTBOX_OK;
  }
  if (platformType_ == 2) {
    if (deviceType != fdtCAN_IF_VI_CAN_CARD_X && deviceType != fdtCAN_IF_LINKBOX_USB) {
      TheReporter().ReportError(kMsgWrongDeviceType, {}, {}, kShown);
      return E_FAULTBOX;
    }
    // Starting from the current CAN record keeps the fields that SetCANSettings does not copy.
    QFTCANInterfaceSettings settings = can_;
    settings.deviceType = static_cast<std::uint32_t>(deviceType);
    // The access layer takes board and channel as single bytes.
    settings.firstParameter = static_cast<std::uint8_t>(value1 & 0xFF);
    settings.secondParameter = static_cast<std::uint8_t>(value2 & 0xFF);
    // A refusal here has already reported 118 or 169 inside MaySetSettings; it is then also
    // recorded as an internal fault.
    if (!SetCANSettings(&settings)) {
      TheReporter().ReportInternalFault(kPlaceCANSettingsRefused);
      return E_FAULTBOX;
    }
    return FAULTBOX_OK;
  }
  // Any other platform type fails without a message.
  return E_FAULTBOX;
}

bool QFCSystemProperty::IsInterfaceFree() const {
  // An empty list counts as free, and one connected interface is enough to return false.
  for (const auto& transferInterface : transferInterfaces_)
    if (transferInterface->IsConnected()) return false;
  return true;
}

std::int32_t QFCSystemProperty::GetTransferTimeout() { return QFCAbstractTransferInterface::ReadTransferTimeout(); }

// ---- transfer interfaces ----

void QFCSystemProperty::AddTransferInterface(
    std::unique_ptr<QFCAbstractTransferInterface> transferInterface) {
  // A null pointer is ignored and the current interface stays as it was.
  if (!transferInterface) return;
  // The raw pointer is taken before the move; it stays valid because the vector owns the object
  // through a unique_ptr, and reallocation moves only the pointer.
  currentTransferInterface_ = transferInterface.get();
  transferInterfaces_.push_back(std::move(transferInterface));
}

// ---- document ----

void QFCSystemProperty::Serialize(Archive& ar) {
  // StoreProperties and LoadProperties must read and write the fields in the same order, or every
  // later field is misread.
  if (ar.IsStoring())
    StoreProperties(ar);
  else
    LoadProperties(ar);
}

void QFCSystemProperty::StoreProperties(Archive& ar) const {
  ar.WriteString(failureClassFile_);
  // Written in the order 0, 2, 1, which the load loop mirrors.
  ar.WriteString(spareTexts_[0]);
  ar.WriteString(spareTexts_[2]);
  ar.WriteString(spareTexts_[1]);
  // Each entry is written as column name then flag; the map iterates in sorted column order.
  ar.WriteU32(static_cast<std::uint32_t>(visiblePinProperties_.size()));
  for (const auto& [column, flag] : visiblePinProperties_) {
    ar.WriteString(column);
    ar.WriteI32(flag);
  }
  ar.WriteI32(platformType_);
  // For any other platform type only the number is written, and loading such a document throws.
  if (platformType_ == 1) {
    ar.WriteString(serial_.portName);
    ar.WriteU32(serial_.portNumber);
    ar.WriteU32(serial_.deviceType);
  } else if (platformType_ == 2) {
    ar.WriteU32(can_.deviceType);
    ar.WriteU8(can_.firstParameter);
    ar.WriteU8(can_.secondParameter);
    ar.WriteU32(busTiming0_);
    ar.WriteU32(busTiming1_);
  }
}

void QFCSystemProperty::LoadProperties(Archive& ar) {
  // The pin file's entry stays in force; a document that names another file
  // only warns. Case and the kind of separator do not count (the file may
  // have been named on Windows, and older documents hold the default file
  // with '\\'), but the current name keeps its case, since Linux opens it
  // with that case.
  const std::string storedFile = QFCFileHelper::ToNative(ar.ReadString());
  // The stored name is only compared with failureClassFile_, never assigned to it.
  const std::string currentFile = QFCFileHelper::ToNative(failureClassFile_);
  if (!QFCFSHelper::EqualNoCase(storedFile, currentFile))
    TheReporter().ReportWarning(kMsgFailureClassFileDiffers, storedFile, currentFile);

  // Stored in the order first, third, second.
  for (int index : {0, 2, 1}) {
    const std::string stored = ar.ReadString();
    const std::string& current = spareTexts_[static_cast<std::size_t>(index)];
    // A mismatching spare text only warns, for example index 2 with message 98; the current text
    // is kept.
    if (stored != current) TheReporter().ReportWarning(kSpareTextMessages[index], stored, current);
  }

  // Each entry is at least a one-byte text length and a 4-byte flag.
  const std::uint32_t count = ar.ReadU32CountOf(1 + 4);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::string column = ar.ReadString();
    const std::int32_t flag = ar.ReadI32();
    // Columns the pin file no longer has are dropped.
    if (auto it = visiblePinProperties_.find(column); it != visiblePinProperties_.end()) it->second = flag;
  }

  // The stored platform picks the layout to read, but platformType_ itself keeps the value it
  // already had.
  const std::int32_t platform = ar.ReadI32();
  if (platform == 1) {
    serial_.portName = ar.ReadString();
    serial_.portNumber = ar.ReadU32();
    serial_.deviceType = ar.ReadU32();
  } else if (platform == 2) {
    can_.deviceType = ar.ReadU32();
    can_.firstParameter = ar.ReadU8();
    can_.secondParameter = ar.ReadU8();
    busTiming0_ = ar.ReadU32();
    busTiming1_ = ar.ReadU32();
  } else {
    // The error, then an internal fault, are reported before the throw abandons the rest of the
    // load.
    TheReporter().ReportError(kMsgBadPlatform, std::to_string(platform));
    TheReporter().ReportInternalFault(kPlaceStoredPlatform);
    // What follows was written for an unknown layout: reading on would take
    // its bytes for ECU names and patterns.
    throw ArchiveException(ArchiveCause::kGeneric, "platform type " + std::to_string(platform));
  }
}

}  // namespace faultbox
