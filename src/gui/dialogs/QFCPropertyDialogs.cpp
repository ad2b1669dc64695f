// The property dialogs' entry points, their help, and their pictures.
#include "gui/dialogs/QFCPropertyDialogs.h"

#include <QApplication>
#include <QBoxLayout>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <memory>
#include <utility>

#include "gui/dialogs/QFCDialogSupport.h"
#include "gui/dialogs/QFCInterfaceDialogs.h"
#include "gui/dialogs/QFCSystemDialogs.h"
#include "patterns/QFCFailurePatterns.h"
#include "patterns/kr60/QFCKR60FailurePattern.h"
#include "platform/MessageTable.h"
#include "platform/QFCReporter.h"
#include "platform/can/ChannelTable.h"
#include "systems/QFCSystem.h"
#include "systems/QFCSystemAdmin.h"

namespace faultbox {

namespace {

// Caption of the refusal boxes; "Faultbox" when the table has no such text.
constexpr int kTextCaption = 6707;

// One opener shared by every dialog, empty until SetHelpOpener sets one.
std::function<void(const QUrl&)>& HelpOpener() {
  static std::function<void(const QUrl&)> opener;
  return opener;
}

}  // namespace

// ---- shared parts ----

QUrl HelpUrl(const char* anchor) {
  // FAULTBOX_DOCS_DIR is fixed at build time; the anchor becomes the fragment, so
  // "the-serial-port-dialog" gives ".../cockpit.md#the-serial-port-dialog".
  QUrl url = QUrl::fromLocalFile(QStringLiteral(FAULTBOX_DOCS_DIR "/cockpit.md"));
  url.setFragment(QString::fromLatin1(anchor));
  return url;
}

void SetHelpOpener(std::function<void(const QUrl&)> opener) {
  HelpOpener() = std::move(opener);
}

QDialogButtonBox* AddDialogButtons(QDialog* dialog, QBoxLayout* layout, const char* anchor) {
  auto* buttons =
      new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Help, dialog);
  layout->addSpacing(6);
  layout->addWidget(buttons);
  QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  // The lambda keeps the anchor pointer, not a copy of its text, so the anchor must live as long
  // as the dialog; every caller shown passes a string literal.
  QObject::connect(buttons, &QDialogButtonBox::helpRequested, dialog, [anchor] {
    const QUrl url = HelpUrl(anchor);
    // The opener is looked up at click time, so one set after the dialog was built still applies.
    if (HelpOpener())
      HelpOpener()(url);
    else
      QDesktopServices::openUrl(url);
  });
  return buttons;
}

void AddFrozenNote(QBoxLayout* layout, QWidget* parent, const QString& text) {
  auto* note = new QLabel(text, parent);
  note->setWordWrap(true);
  layout->addWidget(note);
}

// The box is modal to the field's window; the focus returns only after it closes, and only a line
// edit gets its text selected.
void RefuseField(QWidget* field, QMessageBox::Icon icon, const QString& text) {
  const char* caption = ResourceString(kTextCaption);
  QMessageBox box(icon, QString::fromUtf8(caption != nullptr ? caption : "Faultbox"), text, QMessageBox::Ok,
                  field->window());
  box.exec();
  field->setFocus();
  if (auto* edit = qobject_cast<QLineEdit*>(field)) edit->selectAll();
}

bool ReadField(QWidget* field, const QString& text, qlonglong min, qlonglong max, const QString& problem,
               qlonglong& value) {
  // Only a sign and decimal digits: the characters the number conversion
  // refuses, or a second number, never slip through as part of a value.
  static const QRegularExpression number("^-?[0-9]{1,12}$");
  // Up to 12 digits always fits a qlonglong. " 300 " is trimmed to 300, while "12abc" and "1e3"
  // are refused and leave value 0.
  bool ok = number.match(text.trimmed()).hasMatch();
  value = ok ? text.trimmed().toLongLong(&ok) : 0;
  // Both bounds are inclusive: with min and max 125000, "124999" is refused.
  if (ok && value >= min && value <= max) return true;
  RefuseField(field, QMessageBox::Warning, problem);
  return false;
}

// ---- entry points ----

bool EditSystemProperties(QWidget* parent, QFCSystem& system) {
  // Changed is returned whatever exec gave.
  QFCFaultboxSystemPropertiesDlg dialog(&system, system.GetPlatformType(), parent);
  dialog.exec();
  // A change made through the interface button stays even when the dialog is cancelled.
  return dialog.Changed();
}

namespace {

// Runs the dialog made for `object`; true when its OK changed something.
template <class Dialog, class Object>
bool RunDialog(QWidget* parent, Object& object) {
  Dialog dialog(object, parent);
  // Unlike EditSystemProperties, a change counts only after OK.
  return dialog.exec() == QDialog::Accepted && dialog.Changed();
}

// A pattern without its external hardware is damaged: the dialog does not open.
template <class Dialog>
bool RunPatternDialog(QWidget* parent, QFCKR60FailurePattern& pattern, int place) {
  if (pattern.GetExternHardwareAdmin() != nullptr) return RunDialog<Dialog>(parent, pattern);
  // The place number is what the reported internal fault names; the caller sees false.
  TheReporter().ReportInternalFault(place);
  return false;
}

}  // namespace

bool EditInterfaceProperties(QWidget* parent, QFCSystem& system) {
  // Platform type 2 gets the CAN dialog, every other type the serial-port dialog.
  return system.GetPlatformType() == 2 ? RunDialog<QFCCANPropertiesDlg>(parent, system)
                                       : RunDialog<QFCSerialInterfacePropertiesDlg>(parent, system);
}

bool EditMeasurementProperties(QWidget* parent, QFCKR60FailurePattern& pattern) {
  return RunPatternDialog<QFCMeasurementPropertiesDlg>(parent, pattern, kPlaceMeasurementUnusable);
}

bool EditResistorProperties(QWidget* parent, QFCKR60FailurePattern& pattern) {
  return RunPatternDialog<QFCResistorPropertiesDlg>(parent, pattern, kPlaceResistorUnusable);
}

bool AskNewSystemValues(QWidget* parent, std::int32_t platform, QFTNewSystemValues& values) {
  // No system means a new document; values is written only after OK.
  QFCFaultboxSystemPropertiesDlg dialog(nullptr, platform, parent);
  if (dialog.exec() != QDialog::Accepted) return false;
  values = {dialog.PinFile(), dialog.EcuVersion(), dialog.Author(), dialog.Description()};
  return true;
}

// ---- pictures ----

bool RenderDialogScreenshots(const QString& folder, const QFCSystemAdmin& admin) {
  QFCSystem* kr60 = nullptr;
  QFCSystem* kr40 = nullptr;
  for (int i = 0; i < admin.GetCount(); ++i) {
    QFCSystem* system = admin.GetAt(i);
    // The first system of platform type 2 fills kr60, the first of any other type fills kr40;
    // later ones are skipped.
    QFCSystem*& slot = system->GetPlatformType() == 2 ? kr60 : kr40;
    if (slot == nullptr) slot = system;
  }
  QFCKR60FailurePattern* pattern = nullptr;
  if (kr60 != nullptr && kr60->GetFailurePatterns() != nullptr && kr60->GetFailurePatterns()->GetCount() > 0)
    pattern = dynamic_cast<QFCKR60FailurePattern*>(kr60->GetFailurePatterns()->GetAt(0));

  // Stays true only if every picture is saved; a failed save does not stop the others.
  bool all = true;
  const auto save = [&](QDialog* dialog, const char* name) {
    std::unique_ptr<QDialog> owned(dialog);
    dialog->show();
    QApplication::processEvents();
    // save is called before && so it runs even after an earlier failure; processEvents above lets
    // the dialog lay itself out and paint before it is grabbed.
    all = dialog->grab().save(folder + "/dialog-" + name + ".png") && all;
    dialog->close();
  };
  // The dialogs of the systems that are open; the new document's always.
  save(new QFCFaultboxSystemPropertiesDlg(nullptr, 2, nullptr), "new-document");
  // Without a channel table the list would be empty: three channels of a
  // simulated bus stand in while its picture is taken.
  const bool sampleChannels = CanChannelTable::Entries().empty();
  if (sampleChannels)
    CanChannelTable::SetOverride({{{fdtCAN_IF_VI_CAN_CARD_X, 1, 1}, {"virtual", "bench1"}},
                                  {{fdtCAN_IF_VI_CAN_CARD_X, 1, 2}, {"virtual", "bench2"}},
                                  {{fdtCAN_IF_LINKBOX_USB, 1, 1}, {"virtual", "usb1"}}});
  auto* channels = new QFCAvailableChannelsDlg(nullptr);
  for (const QFTCANInterfaceSettings& channel : QFCCANPropertiesDlg::AvailableChannels())
    channels->AddText(QFCCANPropertiesDlg::ChannelText(channel));
  // The override is cleared right after the list is filled, before the dialog is shown.
  if (sampleChannels) CanChannelTable::SetOverride({});
  // The first row is selected so the picture shows a selection.
  if (channels->List()->count() > 0) channels->List()->setCurrentRow(0);
  save(channels, "channels");
  if (kr60 != nullptr) {
    save(new QFCFaultboxSystemPropertiesDlg(kr60, 0, nullptr), "system-kr60");
    save(new QFCCANPropertiesDlg(*kr60, nullptr), "can");
  }
  if (kr40 != nullptr) {
    save(new QFCFaultboxSystemPropertiesDlg(kr40, 0, nullptr), "system-kr40");
    save(new QFCSerialInterfacePropertiesDlg(*kr40, nullptr), "serial");
  }
  if (pattern != nullptr) {
    save(new QFCMeasurementPropertiesDlg(*pattern, nullptr), "measurement");
    save(new QFCResistorPropertiesDlg(*pattern, nullptr), "resistor");
  }
  return all;
}

}  // namespace faultbox
