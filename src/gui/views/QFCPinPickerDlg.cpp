/*
 * Lists every pin on the ECUs of the pattern's owner system that the pattern does not hold yet, so
 * the user can pick several to add. Each list item stores its pin pointer under Qt::UserRole.
 * ApplyFilter hides the items whose text does not match and refreshes the count label. ChosenPins
 * reads the pointers back from the items that are both selected and visible. PickPins builds the
 * dialog and answers it either with a modal exec or with the hook installed by SetPinPickerAnswer,
 * and copies the chosen pins out only on acceptance.
 */
#include "gui/views/QFCPinPickerDlg.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QVBoxLayout>
#include <set>

#include "config/QFCAbstractPin.h"
#include "config/QFCECU.h"
#include "patterns/QFCAbstractFailurePattern.h"
#include "patterns/QFCAbstractFailurePatternPin.h"
#include "systems/QFCSystem.h"

namespace faultbox {

namespace {

// A function-local static, so the hook exists on first use. It stays empty until
// SetPinPickerAnswer fills it, and while it is empty PickPins runs the dialog modally.
std::function<bool(QFCPinPickerDlg&)>& PickerAnswer() {
  static std::function<bool(QFCPinPickerDlg&)> answer;
  return answer;
}

}  // namespace

QFCPinPickerDlg::QFCPinPickerDlg(QFCAbstractFailurePattern& pattern, QWidget* parent) : QDialog(parent) {
  setWindowTitle(tr("Add pins to %1").arg(QString::fromStdString(pattern.GetName())));
  auto* layout = new QVBoxLayout(this);
  auto* label = new QLabel(tr("&Filter (ECU or pin name):"), this);
  filter_ = new QLineEdit(this);
  filter_->setObjectName("PinFilter");
  filter_->setClearButtonEnabled(true);
  label->setBuddy(filter_);
  list_ = new QListWidget(this);
  list_->setObjectName("PinList");
  list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  count_ = new QLabel(this);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  layout->addWidget(label);
  layout->addWidget(filter_);
  layout->addWidget(list_, 1);
  layout->addWidget(count_);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // The lambda ignores the new text and lets ApplyFilter read the line edit itself. SetFilter
  // reaches the filter through this signal, because setText emits textChanged.
  connect(filter_, &QLineEdit::textChanged, this, [this] { ApplyFilter(); });
  // A double-click accepts with whatever selection the list holds at that moment.
  connect(list_, &QListWidget::itemDoubleClicked, this, &QDialog::accept);

  // Pins the pattern already holds are left out, compared by pointer identity.
  const std::set<const QFCAbstractPin*> held = PinsOf(pattern);
  // Without an owner system the list stays empty and the label reports 0 pins.
  if (const QFCSystem* system = pattern.GetOwnerSystem()) {
    for (const QFCECU* ecu : system->GetECUs()) {
      for (int i = 0; i < ecu->GetPinCount(); ++i) {
        QFCAbstractPin* pin = ecu->GetPin(i);
        // Empty pin slots are skipped, so list rows need not match pin indexes.
        if (pin == nullptr || held.count(pin) != 0) continue;
        auto* item = new QListWidgetItem(tr("%1 of ECU %2").arg(QString::fromStdString(pin->PinName()),
                                                                 QString::fromStdString(ecu->GetName())),
                                         list_);
        // The item only borrows the pin. ChosenPins casts the pointer back, so the pins must
        // outlive the dialog.
        item->setData(Qt::UserRole, QVariant::fromValue(static_cast<void*>(pin)));
      }
    }
  }
  resize(420, 480);
  // Run once here so the count label is filled before any typing. An empty filter shows every
  // item.
  ApplyFilter();
}

void QFCPinPickerDlg::SetFilter(const QString& text) {
  filter_->setText(text);
}

void QFCPinPickerDlg::ApplyFilter() {
  // The filter is trimmed, so whitespace-only text shows everything. It is matched against the
  // whole item text. For example, the untranslated text "X of ECU Y" matches the filter "ecu" for
  // every pin.
  const QString text = filter_->text().trimmed();
  int shown = 0;
  for (int i = 0; i < list_->count(); ++i) {
    QListWidgetItem* item = list_->item(i);
    const bool show = text.isEmpty() || item->text().contains(text, Qt::CaseInsensitive);
    item->setHidden(!show);
    // Hidden items are deselected so that a selection never includes pins the user can no longer
    // see.
    if (!show) item->setSelected(false);
    shown += show ? 1 : 0;
  }
  // %n selects the plural form for the count.
  count_->setText(tr("%n pin(s) shown; choose several with Ctrl or Shift.", nullptr, shown));
}

// Counts the items' hidden flags afresh rather than keeping a cached number.
int QFCPinPickerDlg::ShownCount() const {
  int shown = 0;
  for (int i = 0; i < list_->count(); ++i) shown += list_->item(i)->isHidden() ? 0 : 1;
  return shown;
}

// Adds to the current selection without clearing it. Hidden items stay unselected.
void QFCPinPickerDlg::ChooseAllShown() {
  for (int i = 0; i < list_->count(); ++i)
    if (!list_->item(i)->isHidden()) list_->item(i)->setSelected(true);
}

// Results come back in list order: ECU by ECU, then by pin index. Hidden items are skipped even if
// still selected.
std::vector<QFCAbstractPin*> QFCPinPickerDlg::ChosenPins() const {
  std::vector<QFCAbstractPin*> pins;
  for (int i = 0; i < list_->count(); ++i)
    if (list_->item(i)->isSelected() && !list_->item(i)->isHidden())
      pins.push_back(static_cast<QFCAbstractPin*>(list_->item(i)->data(Qt::UserRole).value<void*>()));
  return pins;
}

std::set<const QFCAbstractPin*> PinsOf(const QFCAbstractFailurePattern& pattern) {
  std::set<const QFCAbstractPin*> pins;
  // Every result of GetPinAt below GetPinCount is dereferenced, so each one must be a pattern pin.
  for (int i = 0; i < pattern.GetPinCount(); ++i) pins.insert(pattern.GetPinAt(i)->GetPin());
  return pins;
}

bool PickPins(QWidget* parent, QFCAbstractFailurePattern& pattern, std::vector<QFCAbstractPin*>& pins) {
  QFCPinPickerDlg dialog(pattern, parent);
  // When a hook is installed it receives the built dialog in place of exec, and its return value
  // counts as acceptance.
  const bool accepted = PickerAnswer() ? PickerAnswer()(dialog) : dialog.exec() == QDialog::Accepted;
  // On cancel the caller's vector is left untouched.
  if (accepted) pins = dialog.ChosenPins();
  return accepted;
}

// Passing an empty function restores the modal exec.
void SetPinPickerAnswer(std::function<bool(QFCPinPickerDlg&)> answer) {
  PickerAnswer() = std::move(answer);
}

}  // namespace faultbox
