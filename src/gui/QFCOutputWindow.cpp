// Output window, its sink and the all-messages dialog.
#include "gui/QFCOutputWindow.h"

#include <QApplication>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QStyle>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include "platform/QFCReporter.h"

namespace faultbox {

namespace {
// Column indexes of the output tree; kColumns is their count and sets the tree's column count. The
// messages dialog lays out its own three columns and does not use these.
enum Column { kTime, kClass, kNumber, kText, kColumns };
// An operation that reports thousands of messages must not freeze the dialog.
constexpr std::size_t kMaxDialogMessages = 500;
// Row cap for the output window: each add that takes the count past it deletes the oldest row, so
// adding the 5001st line removes the first.
constexpr int kMaxOutputLines = 5000;

// Fills every column but the time, which the caller sets when the item is created.
void FillRecord(QTreeWidgetItem* item, const ErrorRecord& record) {
  item->setText(kClass, QFCOutputWindow::ClassName(record.errorClass, record.number));
  item->setIcon(kClass, QFCOutputWindow::ClassIcon(record.errorClass, record.number));
  item->setText(kNumber, QString::number(record.number));
  item->setText(kText, QString::fromStdString(record.Text()));
}
}  // namespace

// Classes 3, 2 and 1 read as error, warning and info. Any other class reads as a note, unless its
// number is the reporter's internal fault: for example, class 0 with kInternalFault gives
// "internal".
QString QFCOutputWindow::ClassName(int errorClass, int number) {
  switch (errorClass) {
    case 3:
      return tr("error");
    case 2:
      return tr("warning");
    case 1:
      return tr("info");
    default:
      return number == QFCReporter::kInternalFault ? tr("internal") : tr("note");
  }
}

// The critical icon follows the number as well as the class. A class 2 record carrying
// kInternalFault is named "warning" by ClassName but still gets the critical icon here.
QIcon QFCOutputWindow::ClassIcon(int errorClass, int number) {
  QStyle* style = QApplication::style();
  if (errorClass == 3 || number == QFCReporter::kInternalFault)
    return style->standardIcon(QStyle::SP_MessageBoxCritical);
  if (errorClass == 2) return style->standardIcon(QStyle::SP_MessageBoxWarning);
  return style->standardIcon(QStyle::SP_MessageBoxInformation);
}

QFCOutputWindow::QFCOutputWindow(QWidget* parent) : QTreeWidget(parent) {
  setColumnCount(kColumns);
  setHeaderLabels({tr("Time"), tr("Class"), tr("No."), tr("Message")});
  setRootIsDecorated(false);
  setUniformRowHeights(true);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  header()->setStretchLastSection(true);
  setColumnWidth(kTime, 80);
  setColumnWidth(kClass, 100);
  setColumnWidth(kNumber, 50);
}

void QFCOutputWindow::AddText(const QString& text) {
  auto* item = new QTreeWidgetItem(this);
  item->setText(kTime, QTime::currentTime().toString("HH:mm:ss"));
  item->setText(kText, text);
  // The trim runs after the append, so the count returns to kMaxOutputLines and the new item,
  // being last, is never the one removed.
  if (topLevelItemCount() > kMaxOutputLines) delete takeTopLevelItem(0);
  scrollToItem(item);
}

void QFCOutputWindow::AddRecord(const ErrorRecord& record) {
  auto* item = new QTreeWidgetItem(this);
  item->setText(kTime, QTime::currentTime().toString("HH:mm:ss"));
  FillRecord(item, record);
  if (topLevelItemCount() > kMaxOutputLines) delete takeTopLevelItem(0);
  scrollToItem(item);
}

// The table is created with one row per record, so each record fills the next row in order and no
// rows are inserted later.
QFCAllMessagesDialog::QFCAllMessagesDialog(const std::vector<ErrorRecord>& records, QWidget* parent)
    : QDialog(parent), list_(new QTableWidget(static_cast<int>(records.size()), 3, this)) {
  setWindowTitle(tr("Faultbox messages"));
  setAttribute(Qt::WA_DeleteOnClose);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(tr("The last operation reported:"), this));
  list_->setHorizontalHeaderLabels({tr("Class"), tr("No."), tr("Message")});
  list_->verticalHeader()->hide();
  list_->setWordWrap(true);
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list_->setSelectionMode(QAbstractItemView::NoSelection);
  list_->setFocusPolicy(Qt::NoFocus);
  list_->setShowGrid(false);
  list_->horizontalHeader()->setStretchLastSection(true);
  list_->setColumnWidth(0, 100);
  list_->setColumnWidth(1, 50);
  int row = 0;
  for (const ErrorRecord& record : records) {
    auto* kind = new QTableWidgetItem(QFCOutputWindow::ClassIcon(record.errorClass, record.number),
                                      QFCOutputWindow::ClassName(record.errorClass, record.number));
    list_->setItem(row, 0, kind);
    list_->setItem(row, 1, new QTableWidgetItem(QString::number(record.number)));
    list_->setItem(row, 2, new QTableWidgetItem(QString::fromStdString(record.Text())));
    ++row;
  }
  layout->addWidget(list_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  resize(720, 300);
}

void QFCAllMessagesDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Long texts wrap within the width the dialog has once it is shown.
  list_->resizeRowsToContents();
}

// This equals the number of records given to the constructor. When the sink builds the dialog,
// that is at most kMaxDialogMessages.
int QFCAllMessagesDialog::MessageCount() const {
  return list_->rowCount();
}

QFCOutputSink::QFCOutputSink(QFCOutputWindow* output, QWidget* dialogParent)
    : output_(output), dialogParent_(dialogParent) {}

// A call from another thread is re-posted to the sink's thread with a copy of the record, so the
// widgets and the collected list change only on that thread. Past the cap, records still reach the
// output window but not the dialog.
void QFCOutputSink::Display(const ErrorRecord& record, bool show) {
  if (QThread::currentThread() != thread()) {
    QMetaObject::invokeMethod(
        this, [this, record, show] { Display(record, show); }, Qt::QueuedConnection);
    return;
  }
  if (output_) output_->AddRecord(record);
  if (operation_.size() < kMaxDialogMessages) operation_.push_back(record);
  // The dialog becomes due once any record of the operation asks to be shown or is an error, and
  // it stays due until Flush.
  due_ = due_ || show || record.errorClass == 3;
  if (!flushQueued_) {
    flushQueued_ = true;
    // The operation ends when control is back in the event loop.
    QTimer::singleShot(0, this, &QFCOutputSink::Flush);
  }
}

// While held, Flush keeps the collected records and the due flag, so everything a worker operation
// reports ends up in one dialog once the hold is released.
void QFCOutputSink::SetHeld(bool held) {
  held_ = held;
  if (!held_ && !flushQueued_) {
    flushQueued_ = true;
    // What a worker reported just before it ended is still on its way.
    QTimer::singleShot(0, this, &QFCOutputSink::Flush);
  }
}

void QFCOutputSink::Flush() {
  // Clearing the flag first lets a Display that arrives after this point schedule a new flush.
  flushQueued_ = false;
  if (held_) return;
  std::vector<ErrorRecord> records;
  records.swap(operation_);
  const bool due = due_;
  due_ = false;
  // The list and the flag are reset before this check. An operation that reported only infos and
  // notes, none marked to show, opens no dialog, and its records are dropped.
  if (!due || records.empty()) return;
  dialog_ = new QFCAllMessagesDialog(records, dialogParent_);
  // open() shows the dialog window-modal and returns at once; DialogOpened hands the new dialog to
  // listeners.
  dialog_->open();
  emit DialogOpened(dialog_);
}

}  // namespace faultbox
