// The general properties of a failure simulation system (also the dialog of a
// new document), and the measurement lines and resistor value of a KR60
// failure pattern.
#pragma once

#include <QDialog>
#include <array>
#include <cstdint>
#include <string>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace faultbox {

class QFCKR60FailurePattern;
class QFCSystem;

// Author, description, pin file and ECU version of a system. Without a
// system it asks for the values of a new one (the interface group hidden),
// which the caller hands to the administration.
class QFCFaultboxSystemPropertiesDlg : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kMinEcuVersion = 1;
  static constexpr int kMaxEcuVersion = 1000;

  // `system` nullptr: a new system of `platform` (1 KR40 family, 2 KR60).
  QFCFaultboxSystemPropertiesDlg(QFCSystem* system, std::int32_t platform, QWidget* parent = nullptr);
  // The values at OK.
  std::string PinFile() const;
  std::int32_t EcuVersion() const { return ecuVersion_; }
  std::string Author() const;
  std::string Description() const;
  // True after an OK or an interface change that changed the system.
  bool Changed() const { return changed_; }
  void accept() override;

  QLineEdit* PinFileField() const { return pinFile_; }
  QLineEdit* EcuVersionField() const { return ecuVersionField_; }
  QLineEdit* AuthorField() const { return author_; }
  QPushButton* BrowseButton() const { return browse_; }
  QGroupBox* InterfaceGroup() const { return interface_; }

 private:
  void ShowInterface();

  QFCSystem* system_;
  QLineEdit* pinFile_;
  QPushButton* browse_;
  QLineEdit* ecuVersionField_;
  QLineEdit* author_;
  QLineEdit* description_;
  QGroupBox* interface_;
  QLabel* interfaceText_ = nullptr;
  std::int32_t ecuVersion_ = 1;
  bool changed_ = false;
};

// The four measurement lines of a KR60 pattern; frozen while the pattern is
// on the hardware.
class QFCMeasurementPropertiesDlg : public QDialog {
  Q_OBJECT
 public:
  explicit QFCMeasurementPropertiesDlg(QFCKR60FailurePattern& pattern, QWidget* parent = nullptr);
  bool Changed() const { return changed_; }
  QCheckBox* Line(int index) const { return lines_[static_cast<std::size_t>(index)]; }
  void accept() override;

  // Line 1 to 4 is on when its measurement channel is switched to the matrix.
  static bool IsLineOn(const QFCKR60FailurePattern& pattern, int line);

 private:
  QFCKR60FailurePattern& pattern_;
  std::array<QCheckBox*, 4> lines_{};
  bool changed_ = false;
};

// The resistor value of a KR60 pattern, 0 to 131071; frozen while the
// pattern is on the hardware.
class QFCResistorPropertiesDlg : public QDialog {
  Q_OBJECT
 public:
  explicit QFCResistorPropertiesDlg(QFCKR60FailurePattern& pattern, QWidget* parent = nullptr);
  bool Changed() const { return changed_; }
  QLineEdit* ValueField() const { return value_; }
  void accept() override;

 private:
  QFCKR60FailurePattern& pattern_;
  QLineEdit* value_;
  bool changed_ = false;
};

}  // namespace faultbox
