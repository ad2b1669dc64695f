// What the property dialogs share: their button row with the help button,
// the refusal of a field's value, and the places their internal faults name.
#pragma once

#include <QMessageBox>
#include <QString>
#include <QUrl>
#include <functional>

class QBoxLayout;
class QDialog;
class QDialogButtonBox;
class QWidget;

namespace faultbox {

// Places named by message 35 when a dialog meets an object it cannot use.
enum QFCDialogPlace : int {
  kPlaceCanWhileConnected = 7801,
  kPlaceMeasurementUnusable = 7802,
  kPlaceResistorUnusable = 7803,
  kPlaceResistorNotSet = 7804,
};

// OK, Cancel and Help under `layout`; Help opens the section `anchor` of the
// desktop's user guide.
QDialogButtonBox* AddDialogButtons(QDialog* dialog, QBoxLayout* layout, const char* anchor);

// The user guide's page at `anchor`, as a file URL.
QUrl HelpUrl(const char* anchor);
// Where help pages go: the desktop's browser unless a test takes them.
void SetHelpOpener(std::function<void(const QUrl&)> opener);

// A line under the fields that says why they cannot be changed now.
void AddFrozenNote(QBoxLayout* layout, QWidget* parent, const QString& text);

// The decimal number `text` of `field` when it lies in min ... max; else the
// message box `problem` and the focus back on the field.
bool ReadField(QWidget* field, const QString& text, qlonglong min, qlonglong max, const QString& problem,
               qlonglong& value);

// A message box with `text`, then the focus back on `field` (its text selected).
void RefuseField(QWidget* field, QMessageBox::Icon icon, const QString& text);

}  // namespace faultbox
