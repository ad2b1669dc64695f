// A document's system as the desktop shows it: one tab per opened failure
// pattern, each a pattern view where pins are chosen, configured and
// switched, and for KR60 the pattern's external hardware.
#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <vector>

#include "config/QFCAbstractObjectData.h"
#include "platform/ResultCodes.h"

class QAction;
class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QTabWidget;

namespace faultbox {

class QFCAbstractFailurePattern;
class QFCFailurePatternGridKR60;
class QFCKR60FailurePattern;
class QFCSystem;

// Runs a hardware operation for `system` away from the window and calls
// `done` with its result once it ended (on the window's thread). The
// component runs it on its worker; tests may run it in place.
using QFCHardwareRunner =
    std::function<void(QFCSystem* system, std::function<HRESULT()> operation, std::function<void(HRESULT)> done)>;

class QFCAbstractFailurePatternView : public QWidget, public QFCObjectObserver {
  Q_OBJECT
 public:
  ~QFCAbstractFailurePatternView() override;

  QFCAbstractFailurePattern& Pattern() const { return pattern_; }
  QFCFailurePatternGridKR60* Grid() const { return grid_; }
  void Refresh();
  // Stops listening to the model: it is about to go with its document.
  void Detach();

  // Activates or deactivates the pattern when its document allows it
  // (message 63 otherwise) and reports the result.
  void Switch(bool activate);
  // The message that reports a switch's result: 165 or 167 on success, 67
  // for a failure of the hardware or its connection, 35 for anything else.
  static int SwitchResultMessage(HRESULT result, bool activate);

  // Adds the pins named by the navigator's drag text ("pin P of ECU E of
  // system S", "ECU E of system S"); those of other systems are left out.
  bool AddDroppedObjects(const QString& text);
  // Asks for pins with the pin picker and adds them.
  void AddPinsWithPicker();
  void RemoveChosenPins();
  void SelectChosenPins(bool select);

  // QFCObjectObserver
  void OnUpdate(QFCAbstractObjectData* sender, int hint, void* extra) override;

 signals:
  // The pattern was deleted: the view is no longer of use.
  void PatternGone(QFCAbstractFailurePatternView* view);

 protected:
  QFCAbstractFailurePatternView(QFCAbstractFailurePattern& pattern, bool checkBoxes, QFCHardwareRunner runner,
                                QWidget* parent);

 private:
  void UpdateButtons();
  // A change of the pattern with the wait cursor, then the grid redrawn.
  void Edit(const std::function<void()>& change);

  QFCAbstractFailurePattern& pattern_;
  QFCSystem* system_;
  QFCHardwareRunner runner_;
  QFCFailurePatternGridKR60* grid_;
  QAction* activate_;
  QAction* deactivate_;
  std::vector<QAction*> editing_;
  bool attached_ = true;
};

// The KR60 pattern view: PinConfig switches as check boxes.
class QFCFailurePatternViewKR60 : public QFCAbstractFailurePatternView {
  Q_OBJECT
 public:
  QFCFailurePatternViewKR60(QFCAbstractFailurePattern& pattern, QFCHardwareRunner runner, QWidget* parent = nullptr)
      : QFCAbstractFailurePatternView(pattern, true, std::move(runner), parent) {}
};

// The KR40-family pattern view: PinConfig switches drawn as relay contacts.
class QFCFailurePatternViewKR40 : public QFCAbstractFailurePatternView {
  Q_OBJECT
 public:
  QFCFailurePatternViewKR40(QFCAbstractFailurePattern& pattern, QFCHardwareRunner runner, QWidget* parent = nullptr)
      : QFCAbstractFailurePatternView(pattern, false, std::move(runner), parent) {}
};

// The document view of a KR60 system; QFCFaultboxKR40View for the KR40 family.
class QFCFaultboxView : public QWidget {
  Q_OBJECT
 public:
  QFCFaultboxView(QFCSystem& system, QFCHardwareRunner runner, QWidget* parent = nullptr);
  ~QFCFaultboxView() override;

  QFCSystem& System() const { return system_; }
  // Opens the pattern's view, or brings it to the front.
  QFCAbstractFailurePatternView* OpenPattern(QFCAbstractFailurePattern& pattern);
  void ClosePattern(QFCAbstractFailurePattern& pattern);
  QFCAbstractFailurePatternView* ViewOf(const QFCAbstractFailurePattern& pattern) const;
  QFCAbstractFailurePatternView* CurrentView() const;
  std::vector<QFCAbstractFailurePatternView*> Views() const;
  // Follows the model after an operation that told no view (hardware jobs).
  void Refresh();
  // The document closes: stop listening, keep every pattern's view flag.
  void Detach();

 protected:
  QFCFaultboxView(QFCSystem& system, QFCHardwareRunner runner, bool externalHardware, QWidget* parent);

 private:
  void BuildExternalHardwarePanel();
  void RefreshExternalHardware();
  QFCKR60FailurePattern* CurrentKR60Pattern() const;
  void ConnectItem(int type, QComboBox* a, QComboBox* b);

  QFCSystem& system_;
  QFCHardwareRunner runner_;
  QTabWidget* tabs_;
  QLabel* empty_;
  QWidget* external_ = nullptr;
  QComboBox* resistorPotential_ = nullptr;
  QComboBox* measurementPotential_ = nullptr;
  QSpinBox* resistorValue_ = nullptr;
  QComboBox* endpoints_[3][2] = {};
  bool syncing_ = false;
  bool attached_ = true;
};

class QFCFaultboxKR40View : public QFCFaultboxView {
  Q_OBJECT
 public:
  QFCFaultboxKR40View(QFCSystem& system, QFCHardwareRunner runner, QWidget* parent = nullptr)
      : QFCFaultboxView(system, std::move(runner), false, parent) {}
};

// The document view the system's platform asks for.
QFCFaultboxView* MakeDocumentView(QFCSystem& system, QFCHardwareRunner runner, QWidget* parent = nullptr);

}  // namespace faultbox
