// The system properties dialog (and that of a new document), and the
// measurement and resistor dialogs of a KR60 failure pattern.
#include "gui/dialogs/QFCSystemDialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "comm/QFCCANTransferInterface.h"
#include "config/QFCExternHardware.h"
#include "gui/dialogs/QFCDialogSupport.h"
#include "gui/dialogs/QFCPropertyDialogs.h"
#include "patterns/kr60/QFCKR60FailurePattern.h"
#include "platform/MessageTable.h"
#include "platform/QFCReporter.h"
#include "platform/SerialPort.h"
#include "systems/QFCSystem.h"

namespace faultbox {

namespace {

constexpr int kTextPinFileRefused = 6735;
constexpr int kTextNewDescription = 6797;
constexpr int kMsgResistorNotSet = 91;
// A measurement channel switched on is connected to this matrix endpoint, towards the second one.
constexpr std::int32_t kLineEndpoint = 1;
constexpr std::int32_t kLineCounterpart = 2;

QString Text(const std::string& text) {
  return QString::fromStdString(text);
}

// Platform 1 gives " (KR40 or KR80)" and every other value gives " (KR60)", so a window title
// reads for example "Failure simulation system (KR60)".
QString PlatformSuffix(std::int32_t platform) {
  return platform == 1 ? QStringLiteral(" (%1 or %2)").arg("KR40", "KR80")
                       : QStringLiteral(" (%1)").arg("KR60");
}

// The validator accepts an optional minus sign and up to twelve digits, so half-typed text such as
// "-" or "" is still accepted; the real range check happens only in the accept() handlers through
// ReadField.
QLineEdit* NumberField(const QString& text, QWidget* parent) {
  auto* field = new QLineEdit(text, parent);
  field->setValidator(new QRegularExpressionValidator(QRegularExpression("-?[0-9]{0,12}"), field));
  return field;
}

}  // namespace

// ---- system ----

QFCFaultboxSystemPropertiesDlg::QFCFaultboxSystemPropertiesDlg(QFCSystem* system, std::int32_t platform,
                                                               QWidget* parent)
    : QDialog(parent), system_(system) {
  // For an existing system the platform comes from the system itself, and the argument is ignored.
  if (system != nullptr) platform = system->GetPlatformType();
  setWindowTitle((system != nullptr ? tr("Failure simulation system") : tr("New bench document")) +
                 PlatformSuffix(platform));
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  pinFile_ = new QLineEdit(this);
  pinFile_->setMinimumWidth(320);
  browse_ = new QPushButton(tr("B&rowse..."), this);
  auto* pinRow = new QHBoxLayout;
  pinRow->addWidget(pinFile_, 1);
  pinRow->addWidget(browse_);
  auto* pinLabel = new QLabel(tr("&Pin file:"), this);
  pinLabel->setBuddy(pinFile_);
  form->addRow(pinLabel, pinRow);
  ecuVersionField_ = NumberField(QString::number(ecuVersion_), this);
  form->addRow(tr("&ECU version:"), ecuVersionField_);
  author_ = new QLineEdit(this);
  form->addRow(tr("&Author:"), author_);
  // A new document starts with the resource description text; for an existing system the field is
  // overwritten below with the system's own description.
  description_ = new QLineEdit(Text(ResourceText(kTextNewDescription)), this);
  form->addRow(tr("&Description:"), description_);
  layout->addLayout(form);

  // The KR40 family talks over a serial port and KR60 over CAN, so the group is named after the
  // kind of link.
  interface_ = new QGroupBox(platform == 1 ? tr("Port Options") : tr("Interface"), this);
  auto* interfaceRow = new QHBoxLayout(interface_);
  interfaceText_ = new QLabel(interface_);
  interfaceText_->setWordWrap(true);
  auto* settings = new QPushButton(tr("&Settings..."), interface_);
  interfaceRow->addWidget(interfaceText_, 1);
  interfaceRow->addWidget(settings);
  layout->addWidget(interface_);
  // A new document has no interface yet, so the whole group stays hidden and ShowInterface is
  // never called for it.
  interface_->setVisible(system != nullptr);

  if (system != nullptr) {
    pinFile_->setText(Text(system->GetPinFilePath()));
    ecuVersionField_->setText(QString::number(system->GetECUVersion()));
    author_->setText(Text(system->GetAuthor()));
    description_->setText(Text(system->GetDescription()));
    // An open system keeps the pin file its document was made from.
    pinFile_->setReadOnly(true);
    browse_->setEnabled(false);
    // While the hardware is in use, only the fields become read-only; accept() detects this
    // through author_ being read-only and then writes nothing.
    if (system->IsConnected() || system->IsPatternActivated()) {
      for (QLineEdit* field : {ecuVersionField_, author_, description_}) field->setReadOnly(true);
      AddFrozenNote(layout, this,
                    tr("The system is connected or a pattern is activated: its properties cannot be "
                       "changed now."));
    }
    // Fills the interface text once at construction; the Settings button refreshes it again after
    // each interface dialog.
    ShowInterface();
  }
  AddDialogButtons(this, layout, "the-system-properties-dialog");
  // The file dialog opens at the current field text; cancelling returns an empty string, which
  // leaves the field unchanged.
  connect(browse_, &QPushButton::clicked, this, [this] {
    const QString file =
        QFileDialog::getOpenFileName(this, tr("Pin file"), pinFile_->text(), tr("CSV Files (*.csv)"));
    if (!file.isEmpty()) pinFile_->setText(file);
  });
  // changed_ is set as soon as the interface dialog reports a change, even if this dialog is later
  // cancelled. The text is refreshed after every interface dialog, including a cancelled one.
  connect(settings, &QPushButton::clicked, this, [this] {
    if (system_ != nullptr && EditInterfaceProperties(this, *system_)) changed_ = true;
    ShowInterface();
  });
  // Fixed width of 560 pixels with the natural height, so the frozen note and the interface text
  // decide how tall the dialog is.
  resize(560, sizeHint().height());
}

void QFCFaultboxSystemPropertiesDlg::ShowInterface() {
  if (system_ == nullptr) return;
  // Platform 2 (KR60) shows CAN settings; every other platform shows the serial port.
  if (system_->GetPlatformType() == 2) {
    const QFTCANInterfaceSettings& can = system_->GetCANSettings();
    std::uint32_t btr0 = 0;
    std::uint32_t btr1 = 0;
    system_->GetBusTiming(btr0, btr1);
    // The bus timing registers are shown in upper-case hex without padding, for example btr0 =
    // 0x1c and btr1 = 0x5 give "BTR0 0x1C, BTR1 0x5".
    interfaceText_->setText(
        tr("%1, board %2, channel %3\nBus timing BTR0 0x%4, BTR1 0x%5")
            .arg(Text(QFCCANTransferInterface::GetDeviceTypeName(can.deviceType)))
            .arg(can.firstParameter)
            .arg(can.secondParameter)
            .arg(QString::number(btr0, 16).toUpper(), QString::number(btr1, 16).toUpper()));
  } else {
    // The device path is looked up from the port name; an empty result is shown as "no device"
    // instead of empty parentheses.
    const std::string port = system_->GetSerialSettings().portName;
    const QString device = Text(SerialPort::DevicePath(port));
    interfaceText_->setText(tr("%1 (%2)").arg(Text(port), device.isEmpty() ? tr("no device") : device));
  }
}

// Only the pin file is trimmed; author and description are returned exactly as typed.
std::string QFCFaultboxSystemPropertiesDlg::PinFile() const {
  return pinFile_->text().trimmed().toStdString();
}

std::string QFCFaultboxSystemPropertiesDlg::Author() const {
  return author_->text().toStdString();
}

std::string QFCFaultboxSystemPropertiesDlg::Description() const {
  return description_->text().toStdString();
}

void QFCFaultboxSystemPropertiesDlg::accept() {
  // A read-only dialog, frozen because the system is connected or a pattern is activated, closes
  // as OK without validating or writing anything, so changed_ keeps whatever the interface button
  // set.
  if (author_->isReadOnly()) {
    QDialog::accept();
    return;
  }
  qlonglong version = 0;
  // A version outside 1 to 1000 or a non-number keeps the dialog open, with the message shown
  // through ReadField.
  if (!ReadField(ecuVersionField_, ecuVersionField_->text(), kMinEcuVersion, kMaxEcuVersion,
                 tr("The ECU version is a number from %1 to %2.").arg(kMinEcuVersion).arg(kMaxEcuVersion),
                 version))
    return;
  // The cast cannot overflow because ReadField has already limited the value to 1..1000.
  ecuVersion_ = static_cast<std::int32_t>(version);
  // A new document writes nothing here; the caller reads PinFile, EcuVersion, Author and
  // Description after OK.
  if (system_ == nullptr) {
    const QFileInfo file(pinFile_->text().trimmed());
    // The pin file must have the extension csv in any case (for example "pins.CSV") and must be an
    // existing regular file; otherwise the dialog stays open with the refusal message.
    if (file.suffix().toLower() != "csv" || !file.isFile()) {
      RefuseField(browse_, QMessageBox::Critical, Text(ResourceText(kTextPinFileRefused)));
      return;
    }
    QDialog::accept();
    return;
  }
  // Each setter refuses a write-protected document (message 118); the dialog stays open then.
  const bool author = Author() != system_->GetAuthor();
  const bool description = Description() != system_->GetDescription();
  const bool ecuVersion = ecuVersion_ != system_->GetECUVersion();
  // The setters run in order and short-circuit: once one refuses, the later ones are not called
  // and the dialog stays open. Unchanged values are never written.
  const bool done = (!author || system_->SetAuthor(Author())) &&
                    (!description || system_->SetDescription(Description())) &&
                    (!ecuVersion || system_->SetECUVersion(ecuVersion_));
  // Views are told only when at least one value really differed and every needed write succeeded.
  if (done && (author || description || ecuVersion)) {
    changed_ = true;
    system_->UpdateViews(QFCSystem::kUpdateProperties);
  }
  if (done) QDialog::accept();
}

// ---- measurement lines ----

bool QFCMeasurementPropertiesDlg::IsLineOn(const QFCKR60FailurePattern& pattern, int line) {
  // A line counts as on only when the pattern reports a connection on that measurement line whose
  // first endpoint is kLineEndpoint; a missing connection or any other endpoint means off.
  std::int32_t a = 0;
  std::int32_t b = 0;
  return pattern.GetConnection(QFCExternHardware::kMeasurement, line, a, b) && a == kLineEndpoint;
}

QFCMeasurementPropertiesDlg::QFCMeasurementPropertiesDlg(QFCKR60FailurePattern& pattern, QWidget* parent)
    : QDialog(parent), pattern_(pattern) {
  setWindowTitle(tr("Measurement lines of %1").arg(Text(pattern.GetName())));
  auto* layout = new QVBoxLayout(this);
  auto* group = new QGroupBox(tr("Switched to the measurement input"), this);
  auto* lines = new QVBoxLayout(group);
  // The frozen state is captured once here; accept() checks it again, because a pattern can be
  // activated while the dialog is open.
  const bool frozen = pattern.IsAnyPinActivated();
  for (int i = 0; i < 4; ++i) {
    lines_[static_cast<std::size_t>(i)] = new QCheckBox(tr("Measurement line &%1").arg(i + 1), group);
    lines_[static_cast<std::size_t>(i)]->setChecked(IsLineOn(pattern, i + 1));
    lines_[static_cast<std::size_t>(i)]->setEnabled(!frozen);
    lines->addWidget(lines_[static_cast<std::size_t>(i)]);
  }
  layout->addWidget(group);
  if (frozen) AddFrozenNote(layout, this, tr("The pattern is activated: its lines cannot be switched now."));
  AddDialogButtons(this, layout, "the-measurement-lines-dialog");
  resize(360, sizeHint().height());
}

void QFCMeasurementPropertiesDlg::accept() {
  // The relays of an activated pattern stay as they were sent.
  if (!pattern_.IsAnyPinActivated()) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Lines are numbered 1 to 4 here, matching IsLineOn and the check box texts.
    for (int line = 1; line <= 4; ++line) {
      const bool on = Line(line - 1)->isChecked();
      // A line whose box already matches the hardware state is skipped, so no relay is switched
      // needlessly.
      if (on == IsLineOn(pattern_, line)) continue;
      (void)pattern_.Connect(QFCExternHardware::kMeasurement, line, on ? kLineEndpoint : 0,
                             on ? kLineCounterpart : 0);
      // A line counts as changed only if re-reading it shows the requested state, so a Connect
      // that had no effect leaves changed_ untouched.
      changed_ = changed_ || on == IsLineOn(pattern_, line);
    }
    QApplication::restoreOverrideCursor();
    // The views are updated once after all four lines, not once per line.
    if (changed_) pattern_.UpdateViews();
  }
  QDialog::accept();
}

// ---- resistor ----

QFCResistorPropertiesDlg::QFCResistorPropertiesDlg(QFCKR60FailurePattern& pattern, QWidget* parent)
    : QDialog(parent), pattern_(pattern) {
  setWindowTitle(tr("Resistor of %1").arg(Text(pattern.GetName())));
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  auto* about = new QLabel(tr("The value the resistor simulation of the pattern is set to, from 0 to %1; "
                              "it is switched with the pattern.")
                               .arg(QFCKR60FailurePattern::kMaxResistorValue),
                           this);
  about->setWordWrap(true);
  layout->addWidget(about);
  // The field shows the pattern's current value, which accept() compares against before writing.
  value_ = NumberField(QString::number(pattern.GetResistorValue()), this);
  form->addRow(tr("&Resistor value:"), value_);
  layout->addLayout(form);
  // While any pin is activated the value is only shown; accept() then closes without writing.
  const bool frozen = pattern.IsAnyPinActivated();
  value_->setEnabled(!frozen);
  if (frozen) AddFrozenNote(layout, this, tr("The pattern is activated: its resistor cannot be set now."));
  AddDialogButtons(this, layout, "the-resistor-dialog");
  resize(360, sizeHint().height());
}

void QFCResistorPropertiesDlg::accept() {
  if (pattern_.IsAnyPinActivated()) {
    QDialog::accept();
    return;
  }
  qlonglong value = 0;
  // Values outside 0..kMaxResistorValue, or text that is not a number, keep the dialog open.
  if (!ReadField(
          value_, value_->text(), 0, QFCKR60FailurePattern::kMaxResistorValue,
          tr("The resistor value is a number from 0 to %1.").arg(QFCKR60FailurePattern::kMaxResistorValue),
          value))
    return;
  // An unchanged value is never sent to the pattern, so OK on an untouched dialog does no hardware
  // work.
  if (value != pattern_.GetResistorValue()) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const HRESULT result = pattern_.SetResistorValue(static_cast<std::int32_t>(value));
    QApplication::restoreOverrideCursor();
    // On failure both the internal fault and the user message are reported, changed_ stays false
    // and the dialog stays open so the value can be corrected or cancelled.
    if (!Succeeded(result)) {
      TheReporter().ReportInternalFault(kPlaceResistorNotSet);
      TheReporter().ReportError(kMsgResistorNotSet);
      return;
    }
    changed_ = true;
    pattern_.UpdateViews();
  }
  QDialog::accept();
}

}  // namespace faultbox
