// The property dialogs as the navigator, the pattern views and the document
// commands open them. Each runs modally and answers true when OK (or the
// interface button of the system dialog) changed the object.
#pragma once

#include <QString>
#include <cstdint>
#include <string>

class QWidget;

namespace faultbox {

class QFCKR60FailurePattern;
class QFCSystemAdmin;
class QFCSystem;

// General properties; its interface button opens the interface dialog.
bool EditSystemProperties(QWidget* parent, QFCSystem& system);
// The CAN dialog for a KR60 system, the serial port dialog for the KR40 family.
bool EditInterfaceProperties(QWidget* parent, QFCSystem& system);
bool EditMeasurementProperties(QWidget* parent, QFCKR60FailurePattern& pattern);
bool EditResistorProperties(QWidget* parent, QFCKR60FailurePattern& pattern);

// What a new system is opened with.
struct QFTNewSystemValues {
  std::string pinFile;
  std::int32_t ecuVersion = 1;
  std::string author;
  std::string description;
};
// The system dialog of a new document of `platform` (1 KR40 family, 2 KR60);
// false when it was cancelled.
bool AskNewSystemValues(QWidget* parent, std::int32_t platform, QFTNewSystemValues& values);

// Pictures of the dialogs as folder/dialog-*.png, filled from the first KR60
// system (and its first pattern) and the first KR40-family system of `admin`;
// those of a system that is not open are left out. False when one cannot be
// written.
bool RenderDialogScreenshots(const QString& folder, const QFCSystemAdmin& admin);

}  // namespace faultbox
