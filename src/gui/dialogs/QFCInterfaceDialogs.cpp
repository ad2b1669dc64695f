// The interface dialogs of a system: CAN channel and bus timing, serial port,
// and the list of available channels.
#include "gui/dialogs/QFCInterfaceDialogs.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cstring>
#include <vector>

#include "comm/QFCCANTransferInterface.h"
#include "comm/QFCSerielleTransferInterface.h"
#include "gui/dialogs/QFCDialogSupport.h"
#include "platform/MessageTable.h"
#include "platform/QFCReporter.h"
#include "platform/SerialPort.h"
#include "systems/QFCSystem.h"

namespace faultbox {

namespace {

// Message numbers go to the reporter and text numbers are looked up in the resource table, so
// changing one of them changes which entry the user sees.
constexpr int kMsgAvailableChannel = 151;
constexpr int kMsgPortName = 170;
constexpr int kMsgDefaultBusTiming = 175;
constexpr int kMsgBusTimingSet = 176;
constexpr int kTextBoardChannel = 8922;
constexpr int kTextChannelName = 40026;
// Headers of the bus timing list's three columns, in the order of BusTimingRow: BTR0, BTR1, sample
// point.
constexpr int kColumnTexts[3] = {8926, 8927, 8928};

// The device box's entries, in their order.
constexpr std::uint32_t kDevices[2] = {fdtCAN_IF_VI_CAN_CARD_X, fdtCAN_IF_LINKBOX_USB};

// A text missing from the table shows as its number, so an unknown 8926 still gives the header
// "8926" rather than a blank.
QString Resource(int id) {
  const char* text = ResourceString(id);
  return text != nullptr ? QString::fromUtf8(text) : QString::number(id);
}

// "0x%X": the form the bus timing list writes its values in.
QString Hex(std::uint32_t value) {
  // Uppercase digits with no leading zeros, so 0xc3 gives "0xC3" and 3 gives "0x3", exactly as
  // kBusTimings writes them; the constructor compares these strings to find the current row.
  return "0x" + QString::number(value, 16).toUpper();
}

std::string ChannelName(const QFTCANInterfaceSettings& channel) {
  // head is a fixed-size byte field that need not end in a zero byte, so strnlen stops at its size
  // at the latest.
  const char* head = reinterpret_cast<const char*>(channel.head);
  return std::string(head, strnlen(head, sizeof channel.head));
}

}  // namespace

// ---- the list ----

QFCAvailableChannelsDlg::QFCAvailableChannelsDlg(QWidget* parent) : QDialog(parent) {
  setWindowTitle(tr("Available CAN channels"));
  auto* layout = new QVBoxLayout(this);
  list_ = new QListWidget(this);
  layout->addWidget(list_);
  AddDialogButtons(this, layout, "the-channel-list");
  // A double click ends the dialog through accept, so the clicked row becomes the chosen one just
  // as with OK.
  connect(list_, &QListWidget::itemDoubleClicked, this, &QFCAvailableChannelsDlg::accept);
  resize(460, 260);
}

void QFCAvailableChannelsDlg::AddText(const QString& text) {
  list_->addItem(text);
}

void QFCAvailableChannelsDlg::accept() {
  // The index counts rows in the order of the AddText calls; a current row the user has deselected
  // counts as no choice and gives -1.
  chosen_ = list_->currentItem() != nullptr && list_->currentItem()->isSelected() ? list_->currentRow() : -1;
  QDialog::accept();
}

// ---- CAN ----

const QFCCANPropertiesDlg::BusTimingRow QFCCANPropertiesDlg::kBusTimings[34] = {
    {"0x3", "0x1C", "87"},  {"0x3", "0x2B", "81"},  {"0x3", "0x3A", "75"},  {"0x3", "0x49", "68"},
    {"0x3", "0x58", "62"},  {"0x3", "0x67", "56"},  {"0x3", "0x76", "50"},  {"0x7", "0x14", "75"},
    {"0x7", "0x23", "62"},  {"0x7", "0x32", "50"},  {"0x43", "0x1C", "87"}, {"0x43", "0x2B", "81"},
    {"0x43", "0x3A", "75"}, {"0x43", "0x49", "68"}, {"0x43", "0x58", "62"}, {"0x43", "0x67", "56"},
    {"0x43", "0x76", "50"}, {"0x47", "0x14", "75"}, {"0x47", "0x23", "62"}, {"0x47", "0x32", "50"},
    {"0x83", "0x2B", "81"}, {"0x83", "0x3A", "75"}, {"0x83", "0x49", "68"}, {"0x83", "0x58", "62"},
    {"0x83", "0x67", "56"}, {"0x83", "0x76", "50"}, {"0x87", "0x23", "62"}, {"0x87", "0x32", "50"},
    {"0xC3", "0x3A", "75"}, {"0xC3", "0x49", "68"}, {"0xC3", "0x58", "62"}, {"0xC3", "0x67", "56"},
    {"0xC3", "0x76", "50"}, {"0xC7", "0x32", "50"},
};

QFCCANPropertiesDlg::QFCCANPropertiesDlg(QFCSystem& system, QWidget* parent)
    : QDialog(parent), system_(system) {
  setWindowTitle(tr("CAN interface"));
  // A reference used only to fill the fields; accept reads the system's settings again.
  const QFTCANInterfaceSettings& settings = system.GetCANSettings();
  auto* layout = new QVBoxLayout(this);

  auto* channelGroup = new QGroupBox(tr("Channel"), this);
  auto* form = new QFormLayout(channelGroup);
  device_ = new QComboBox(channelGroup);
  for (std::uint32_t type : kDevices)
    device_->addItem(QString::fromStdString(QFCCANTransferInterface::GetDeviceTypeName(type)));
  // Any device type other than the second entry of kDevices shows as the first.
  device_->setCurrentIndex(settings.deviceType == kDevices[1] ? 1 : 0);
  form->addRow(tr("&Device:"), device_);
  board_ = new QComboBox(channelGroup);
  board_->setEditable(true);
  channel_ = new QComboBox(channelGroup);
  channel_->setEditable(true);
  auto* numbers = new QHBoxLayout;
  auto* boardLabel = new QLabel(tr("&Board:"), channelGroup);
  boardLabel->setBuddy(board_);
  auto* channelLabel = new QLabel(tr("C&hannel:"), channelGroup);
  channelLabel->setBuddy(channel_);
  numbers->addWidget(boardLabel);
  numbers->addWidget(board_, 1);
  numbers->addWidget(channelLabel);
  numbers->addWidget(channel_, 1);
  auto* choose = new QPushButton(tr("&Available..."), channelGroup);
  numbers->addWidget(choose);
  form->addRow(numbers);
  // The validator lets through up to 10 digits, more than 32 bits hold, so accept checks the range
  // again.
  extraValue_ = new QLineEdit(QString::number(settings.furtherValues[2]), channelGroup);
  extraValue_->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]{0,10}"), extraValue_));
  form->addRow(tr("E&xtra value:"), extraValue_);
  layout->addWidget(channelGroup);

  auto* timingGroup = new QGroupBox(tr("Bus timing"), this);
  auto* timing = new QVBoxLayout(timingGroup);
  auto* rate = new QFormLayout;
  // Always starts at kBitRate rather than a value read from the system; the field is only checked
  // at OK.
  bitRate_ = new QLineEdit(QString::number(kBitRate), timingGroup);
  bitRate_->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]{0,9}"), bitRate_));
  rate->addRow(tr("Bit &rate (bit/s):"), bitRate_);
  timing->addLayout(rate);
  busTimings_ = new QTreeWidget(timingGroup);
  busTimings_->setRootIsDecorated(false);
  busTimings_->setColumnCount(3);
  busTimings_->setHeaderLabels(
      {Resource(kColumnTexts[0]), Resource(kColumnTexts[1]), Resource(kColumnTexts[2])});
  std::uint32_t btr0 = 0;
  std::uint32_t btr1 = 0;
  system.GetBusTiming(btr0, btr1);
  // The row whose hex texts equal the system's timing becomes current; when none matches, no row
  // is current and OK falls back to the default row.
  for (const BusTimingRow& row : kBusTimings) {
    auto* item = new QTreeWidgetItem(busTimings_, {row.btr0, row.btr1, row.samplePoint});
    if (Hex(btr0) == row.btr0 && Hex(btr1) == row.btr1) busTimings_->setCurrentItem(item);
  }
  if (busTimings_->currentItem() != nullptr) busTimings_->scrollToItem(busTimings_->currentItem());
  busTimings_->setColumnWidth(0, 90);
  busTimings_->setColumnWidth(1, 90);
  busTimings_->header()->setStretchLastSection(true);
  timing->addWidget(busTimings_);
  layout->addWidget(timingGroup, 1);
  // Only the groups are disabled; OK stays enabled, so accept checks the same state again.
  if (system.IsConnected() || system.IsPatternActivated()) {
    channelGroup->setEnabled(false);
    timingGroup->setEnabled(false);
    AddFrozenNote(layout, this,
                  tr("The system is connected or a pattern is activated: disconnect it to change its "
                     "channel or bus timing."));
  }
  AddDialogButtons(this, layout, "the-can-interface-dialog");

  // The system's numbers go in before FillAvailable, which keeps the current texts across its
  // refill, so they survive even when no available channel has them.
  board_->setEditText(QString::number(settings.firstParameter));
  channel_->setEditText(QString::number(settings.secondParameter));
  FillAvailable(true);
  // Connected after the device box was set, so the initial setCurrentIndex triggers no refill;
  // later device changes refill without reporting.
  connect(device_, &QComboBox::currentIndexChanged, this, [this] { FillAvailable(false); });
  connect(choose, &QPushButton::clicked, this, &QFCCANPropertiesDlg::ChooseChannel);
  resize(440, 560);
}

std::vector<QFTCANInterfaceSettings> QFCCANPropertiesDlg::AvailableChannels() {
  std::vector<QFTCANInterfaceSettings> channels;
  std::uint32_t count = 0;
  // Only the list is asked for: a channel open elsewhere is listed too.
  QFCCANTransferInterface probe;
  // On failure the list is emptied, so callers show no channels rather than a partial list.
  if (!Succeeded(probe.GetAvailableChannels(channels, count))) channels.clear();
  return channels;
}

QString QFCCANPropertiesDlg::ChannelText(const QFTCANInterfaceSettings& channel) {
  // The last part is the channel's name read from head, for example "bench2".
  return tr("%1, board %2, channel %3: %4")
      .arg(QString::fromStdString(QFCCANTransferInterface::GetDeviceTypeName(channel.deviceType)))
      .arg(channel.firstParameter)
      .arg(channel.secondParameter)
      .arg(QString::fromStdString(ChannelName(channel)));
}

void QFCCANPropertiesDlg::FillAvailable(bool report) {
  // The typed texts are saved before the boxes are cleared and written back after the refill.
  const QString board = board_->currentText();
  const QString channel = channel_->currentText();
  board_->clear();
  channel_->clear();
  for (const QFTCANInterfaceSettings& available : AvailableChannels()) {
    // Only channels of the device selected in the box count; its index picks the type from
    // kDevices.
    if (available.deviceType != kDevices[device_->currentIndex()]) continue;
    const QString b = QString::number(available.firstParameter);
    const QString c = QString::number(available.secondParameter);
    // Entries are kept unique: board 1 with channels 1 and 2 gives one board entry and two channel
    // entries. The two lists are not tied to each other.
    if (board_->findText(b) < 0) board_->addItem(b);
    if (channel_->findText(c) < 0) channel_->addItem(c);
    // Only the fill at construction reports, so each opening of the dialog lists the channels in
    // the output once.
    if (report)
      TheReporter().ReportInfo(
          kMsgAvailableChannel,
          ResourceText(kTextChannelName, {ChannelName(available), b.toStdString(), c.toStdString()}));
  }
  board_->setEditText(board);
  channel_->setEditText(channel);
}

void QFCCANPropertiesDlg::ChooseChannel() {
  // Channels of every device are listed, and the same vector is indexed by the chosen row, so row
  // i stands for channels[i].
  const std::vector<QFTCANInterfaceSettings> channels = AvailableChannels();
  QFCAvailableChannelsDlg list(this);
  for (const QFTCANInterfaceSettings& c : channels) list.AddText(ChannelText(c));
  if (list.exec() != QDialog::Accepted || list.ChosenIndex() < 0) return;
  const QFTCANInterfaceSettings& chosen = channels[static_cast<std::size_t>(list.ChosenIndex())];
  // The device is set first: its change refills the board and channel boxes for that device, then
  // the chosen numbers are written over the texts the refill restored.
  device_->setCurrentIndex(chosen.deviceType == kDevices[1] ? 1 : 0);
  board_->setEditText(QString::number(chosen.firstParameter));
  channel_->setEditText(QString::number(chosen.secondParameter));
}

void QFCCANPropertiesDlg::accept() {
  qlonglong rate = 0;
  qlonglong board = 0;
  qlonglong channel = 0;
  qlonglong extra = 0;
  const QString boardChannel = Resource(kTextBoardChannel);
  // Fields are checked in order and the first one refused gets the focus. min equals max for the
  // bit rate, so only 125000 passes; board and channel stay within 0 to 255, so the uint8 casts
  // below lose nothing.
  if (!ReadField(bitRate_, bitRate_->text(), kBitRate, kBitRate,
                 tr("The bit rate of a KR60 bench is %1 bit/s.").arg(kBitRate), rate) ||
      !ReadField(board_, board_->currentText(), 0, 255, boardChannel, board) ||
      !ReadField(channel_, channel_->currentText(), 0, 255, boardChannel, channel) ||
      !ReadField(extraValue_, extraValue_->text(), 0, 0xFFFFFFFFll,
                 tr("The extra value is a number from 0 to 4294967295."), extra))
    return;
  // The state may have changed while the dialog was open; the dialog then stays open.
  if (system_.IsConnected() || system_.IsPatternActivated()) {
    TheReporter().ReportInternalFault(kPlaceCanWhileConnected);
    return;
  }
  // A copy of the current settings, so the fields this dialog does not edit keep their values.
  QFTCANInterfaceSettings record = system_.GetCANSettings();
  record.deviceType = kDevices[device_->currentIndex()];
  record.firstParameter = static_cast<std::uint8_t>(board);
  record.secondParameter = static_cast<std::uint8_t>(channel);
  record.furtherValues[2] = static_cast<std::uint32_t>(extra);

  // Without a selected row, the timing of row 17 (0x47, 0x14) is used and reported with the
  // default-timing message.
  QString btr0 = QString::fromLatin1(kBusTimings[17].btr0);
  QString btr1 = QString::fromLatin1(kBusTimings[17].btr1);
  const QTreeWidgetItem* row = busTimings_->currentItem();
  const bool selected = row != nullptr && row->isSelected();
  if (selected) {
    btr0 = row->text(0);
    btr1 = row->text(1);
  }
  // The row's texts are parsed as hexadecimal.
  const std::uint32_t timing0 = btr0.toUInt(nullptr, 16);
  const std::uint32_t timing1 = btr1.toUInt(nullptr, 16);

  const QFTCANInterfaceSettings& old = system_.GetCANSettings();
  std::uint32_t old0 = 0;
  std::uint32_t old1 = 0;
  system_.GetBusTiming(old0, old1);
  // Compares the four edited fields and both timing values with the system's current ones.
  const bool differs = old.deviceType != record.deviceType || old.firstParameter != record.firstParameter ||
                       old.secondParameter != record.secondParameter ||
                       old.furtherValues[2] != record.furtherValues[2] || old0 != timing0 || old1 != timing1;
  // A refused change (write-protected document) keeps the dialog open and the timing as it was.
  if (differs && !system_.SetCANSettings(&record)) return;
  // The timing is written and reported on every accepted OK, even when nothing differs.
  system_.SetBusTiming(timing0, timing1);
  TheReporter().ReportInfo(selected ? kMsgBusTimingSet : kMsgDefaultBusTiming, btr0.toStdString(),
                           btr1.toStdString());
  // Views are updated and Changed turns true only when something differed.
  changed_ = differs;
  if (differs) system_.UpdateViews(QFCSystem::kUpdateProperties);
  QDialog::accept();
}

// ---- serial ----

QFCSerialInterfacePropertiesDlg::QFCSerialInterfacePropertiesDlg(QFCSystem& system, QWidget* parent)
    : QDialog(parent), system_(system) {
  setWindowTitle(tr("Serial port"));
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  port_ = new QComboBox(this);
  port_->setEditable(true);
  // Typed text never becomes an entry; PortText reads it from the edit text instead.
  port_->setInsertPolicy(QComboBox::NoInsert);
  port_->setMinimumContentsLength(24);
  form->addRow(tr("&Port:"), port_);
  device_ = new QLabel(this);
  device_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  form->addRow(tr("Device:"), device_);
  layout->addLayout(form);
  const QString current = QString::fromStdString(system.GetSerialSettings().portName);
  // While connected, no ports are listed, so the box holds only the current name as its text.
  if (system.IsConnected() || system.IsPatternActivated()) {
    port_->setEnabled(false);
    AddFrozenNote(layout, this,
                  tr("The system is connected or a pattern is activated: disconnect it to change "
                     "its port."));
  } else {
    std::vector<std::int32_t> ports;
    QFCSerielleTransferInterface::ListPorts(ports);
    for (std::int32_t n : ports) {
      // The entry shows the name with its device path, and its data holds the bare name that
      // PortText returns.
      const QString name = QStringLiteral("COM%1").arg(n);
      const QString device = QString::fromStdString(SerialPort::DevicePath(name.toStdString()));
      port_->addItem(QStringLiteral("%1  (%2)").arg(name, device), name);
    }
  }
  // The stored name selects its entry; a name not listed now (index -1) is shown as typed text
  // instead.
  port_->setCurrentIndex(port_->findData(current));
  if (port_->currentIndex() < 0) port_->setEditText(current);
  if (!system.GetHardwareRoute().empty()) {
    auto* route = new QLabel(tr("This system runs on a simulated bench at %1 until it is closed; the port "
                                "is used when the document is opened on the real bench.")
                                 .arg(QString::fromStdString(system.GetHardwareRoute())),
                             this);
    route->setWordWrap(true);
    layout->addWidget(route);
  }
  AddDialogButtons(this, layout, "the-serial-port-dialog");
  // Connected after the box was filled, so the explicit call below shows the device for the
  // starting text.
  connect(port_, &QComboBox::currentTextChanged, this, &QFCSerialInterfacePropertiesDlg::ShowDevice);
  ShowDevice();
  resize(420, sizeHint().height());
}

QString QFCSerialInterfacePropertiesDlg::PortText() const {
  const int index = port_->currentIndex();
  // A text equal to the current entry's means the user did not edit it: the entry "COM3  (…)"
  // gives "COM3".
  if (index >= 0 && port_->currentText() == port_->itemText(index)) return port_->itemData(index).toString();
  return port_->currentText();
}

void QFCSerialInterfacePropertiesDlg::ShowDevice() {
  // Any number of digits is enough to look up a device; any other text shows "none".
  static const QRegularExpression name("^COM([0-9]+)$");
  const QString text = PortText().trimmed();
  const QString device = name.match(text).hasMatch()
                             ? QString::fromStdString(SerialPort::DevicePath(text.toStdString()))
                             : QString();
  device_->setText(device.isEmpty() ? tr("none") : device);
}

void QFCSerialInterfacePropertiesDlg::accept() {
  // Case counts: the port names of the documents are written "COM<n>".
  static const QRegularExpression name("^COM([0-9]{1,9})$");
  const QString text = PortText().trimmed();
  const QRegularExpressionMatch match = name.match(text);
  if (!match.hasMatch()) {
    TheReporter().ReportError(kMsgPortName, text.toStdString());
    port_->setFocus();
    return;
  }
  QFTSerialInterfaceSettings settings;
  settings.portName = text.toStdString();
  // The device type is always the RS-232 port, and the number comes from the name: "COM12" gives
  // 12.
  settings.deviceType = fdtRS232_IF_PORT;
  settings.portNumber = match.captured(1).toUInt();
  const QFTSerialInterfaceSettings& old = system_.GetSerialSettings();
  const bool differs = old.portName != settings.portName || old.portNumber != settings.portNumber ||
                       old.deviceType != settings.deviceType;
  // A refused set keeps the dialog open; an unchanged port skips the set but still closes.
  if (differs && !system_.SetSerialSettings(&settings)) return;
  changed_ = differs;
  if (differs) system_.UpdateViews(QFCSystem::kUpdateProperties);
  QDialog::accept();
}

}  // namespace faultbox
