// Chooses pins of a pattern's system to add to the pattern: every pin the
// pattern does not hold yet, narrowed by a filter on ECU and pin names.
#pragma once

#include <QDialog>
#include <functional>
#include <set>
#include <vector>

class QLineEdit;
class QListWidget;
class QLabel;

namespace faultbox {

class QFCAbstractFailurePattern;
class QFCAbstractPin;

class QFCPinPickerDlg : public QDialog {
  Q_OBJECT
 public:
  QFCPinPickerDlg(QFCAbstractFailurePattern& pattern, QWidget* parent = nullptr);

  void SetFilter(const QString& text);
  // The pins shown under the filter, in the system's order.
  int ShownCount() const;
  void ChooseAllShown();
  std::vector<QFCAbstractPin*> ChosenPins() const;

 private:
  void ApplyFilter();

  QLineEdit* filter_;
  QListWidget* list_;
  QLabel* count_;
};

// The pins of the system the pattern holds.
std::set<const QFCAbstractPin*> PinsOf(const QFCAbstractFailurePattern& pattern);

// Runs the picker; false when it was cancelled. Tests replace how the
// dialog is answered.
bool PickPins(QWidget* parent, QFCAbstractFailurePattern& pattern, std::vector<QFCAbstractPin*>& pins);
void SetPinPickerAnswer(std::function<bool(QFCPinPickerDlg&)> answer);

}  // namespace faultbox
