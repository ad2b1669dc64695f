// The dialogs that set how a system reaches its hardware: the CAN channel and
// bus timing of a KR60 system, the serial port of a KR40-family system, and
// the plain list from which the user picks one entry.
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

#include "platform/InterfaceSettings.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QTreeWidget;

namespace faultbox {

class QFCSystem;

// A list of texts; the chosen index is the selected row at OK, -1 until then
// and when no row is selected.
class QFCAvailableChannelsDlg : public QDialog {
  Q_OBJECT
 public:
  explicit QFCAvailableChannelsDlg(QWidget* parent = nullptr);
  void AddText(const QString& text);
  int ChosenIndex() const { return chosen_; }
  QListWidget* List() const { return list_; }
  void accept() override;

 private:
  QListWidget* list_;
  int chosen_ = -1;
};

// The CAN channel (device, board, channel, extra value) and the bus timing of
// a KR60 system. OK writes both into the system and closes; it is refused
// while the system is connected or a pattern is activated.
class QFCCANPropertiesDlg : public QDialog {
  Q_OBJECT
 public:
  // The only bit rate a KR60 bench runs at.
  static constexpr std::uint32_t kBitRate = 125000;
  // The rows of the bus timing list, in their order: BTR0, BTR1, sample point.
  struct BusTimingRow {
    const char* btr0;
    const char* btr1;
    const char* samplePoint;
  };
  static const BusTimingRow kBusTimings[34];

  explicit QFCCANPropertiesDlg(QFCSystem& system, QWidget* parent = nullptr);
  // The channels the CAN access layer can open now, and how the list shows one.
  static std::vector<QFTCANInterfaceSettings> AvailableChannels();
  static QString ChannelText(const QFTCANInterfaceSettings& channel);
  // True after an OK that changed the system's settings.
  bool Changed() const { return changed_; }
  void accept() override;

  QTreeWidget* BusTimingList() const { return busTimings_; }
  QComboBox* DeviceBox() const { return device_; }
  QComboBox* BoardBox() const { return board_; }
  QComboBox* ChannelBox() const { return channel_; }
  QLineEdit* BitRateField() const { return bitRate_; }
  QLineEdit* ExtraValueField() const { return extraValue_; }

 private:
  // Board and channel numbers of the available channels of the chosen device.
  void FillAvailable(bool report);
  void ChooseChannel();

  QFCSystem& system_;
  QTreeWidget* busTimings_;
  QComboBox* device_;
  QComboBox* board_;
  QComboBox* channel_;
  QLineEdit* bitRate_;
  QLineEdit* extraValue_;
  bool changed_ = false;
};

// The serial port of a KR40-family system, listed with the Linux device each
// port name stands for. OK stores "COM<n>" and n.
class QFCSerialInterfacePropertiesDlg : public QDialog {
  Q_OBJECT
 public:
  explicit QFCSerialInterfacePropertiesDlg(QFCSystem& system, QWidget* parent = nullptr);
  bool Changed() const { return changed_; }
  void accept() override;
  QComboBox* PortBox() const { return port_; }

 private:
  // The port name the box holds: the selected entry's, or the typed text.
  QString PortText() const;
  void ShowDevice();

  QFCSystem& system_;
  QComboBox* port_;
  QLabel* device_;
  bool changed_ = false;
};

}  // namespace faultbox
