// The desktop's output window, the sink that fills it from the error module,
// and the dialog that lists every message of one operation.
#pragma once

#include <QDialog>
#include <QPointer>
#include <QTableWidget>
#include <QTreeWidget>
#include <vector>

#include "platform/ErrorModule.h"

namespace faultbox {

class QFCOutputWindow : public QTreeWidget {
  Q_OBJECT
 public:
  explicit QFCOutputWindow(QWidget* parent = nullptr);
  // A line of text, as the component's PrintToOutputWindow gives it.
  void AddText(const QString& text);
  void AddRecord(const ErrorRecord& record);
  // The class word and icon of a message class (3 error ... 0 note).
  static QString ClassName(int errorClass, int number);
  static QIcon ClassIcon(int errorClass, int number);
};

// Lists the messages of one operation: class, number and text.
class QFCAllMessagesDialog : public QDialog {
  Q_OBJECT
 public:
  explicit QFCAllMessagesDialog(const std::vector<ErrorRecord>& records, QWidget* parent = nullptr);
  int MessageCount() const;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QTableWidget* list_;
};

// Every displayed message goes to the output window. The messages of one
// operation (everything reported before control returns to the event loop,
// or while the sink is held) open one dialog together when one of them is
// shown or is an error. Messages reported on another thread (a hardware
// operation's worker) reach the window through the event loop, in order.
class QFCOutputSink : public QObject, public MessageSink {
  Q_OBJECT
 public:
  QFCOutputSink(QFCOutputWindow* output, QWidget* dialogParent);
  void Display(const ErrorRecord& record, bool show) override;
  // The dialog of the last operation that opened one, while it is open.
  QFCAllMessagesDialog* LastDialog() const { return dialog_; }
  // Opens the dialog of the messages collected so far, if one is due.
  void Flush();
  // While held, the messages gather for one dialog: an operation that runs
  // on a worker thread returns to the event loop long before it ends.
  void SetHeld(bool held);

 signals:
  void DialogOpened(QFCAllMessagesDialog* dialog);

 private:
  QPointer<QFCOutputWindow> output_;
  QPointer<QWidget> dialogParent_;
  QPointer<QFCAllMessagesDialog> dialog_;
  std::vector<ErrorRecord> operation_;
  bool due_ = false;
  bool flushQueued_ = false;
  bool held_ = false;
};

}  // namespace faultbox
