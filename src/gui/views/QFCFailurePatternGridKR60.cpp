/*
 * Shows the pins of a failure pattern as a table and lets the user switch PinConfig entries,
 * choose failure classes and drop navigator objects on it. QFCPatternPinModel reads every cell
 * live from the pattern and caches only the row count, which Refresh brings back in line with the
 * pattern. The model shows entries either as check boxes or as relay pictures; in picture mode the
 * grid toggles an entry on a click. The context menu is built by BuildFailureClassMenu, which
 * fills commands_ with a menu command id for each class and relay vector. ChooseFailureClass reads
 * commands_, so it only works after a menu was built for the same row.
 */
#include "gui/views/QFCFailurePatternGridKR60.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPalette>
#include <QPixmap>

#include "config/QFCAbstractFailureClass.h"
#include "config/QFCAbstractPin.h"
#include "config/kr40/QFCKR40Pin.h"
#include "config/kr60/QFCKR60Pin.h"
#include "patterns/QFCAbstractFailurePattern.h"
#include "patterns/QFCAbstractFailurePatternPin.h"
#include "patterns/QFCAbstractFailurePatternSafetyInterlock.h"
#include "patterns/kr60/QFCKR60FailurePattern.h"
#include "platform/MessageTable.h"
#include "systems/QFCSystem.h"

namespace faultbox {

namespace {

// Appended to the name of a pin that does not come from the pin file.
constexpr const char* kKilledSuffix = " ATTENTION! PIN KILLED";
// Only drags carrying this format are accepted; its payload is passed on as UTF-8 text.
constexpr const char* kNavigatorMime = "application/x-faultbox-object";
constexpr int kResPinText = 6789, kResModuleAnswered = 6762, kResModuleKnown = 6750, kResNoModule = 6761,
              kResClassText = 6790, kResClassItem = 8911, kResVectorItem = 8923, kResUsedUp = 6782;

QString Text(const std::string& text) {
  return QString::fromStdString(text);
}

// A relay contact drawn for a PinConfig entry: open (off), closed (on) or
// crossed out (no relay vector allows it). Shapes, not only colours, tell
// them apart.
QPixmap EntryPicture(std::uint32_t entry, bool activated) {
  // The picture is 28 by 16 pixels: two terminals at x 8 and x 20 on the line y 11, joined by a
  // straight bar when on or by a raised lever ending at (19, 3) otherwise.
  QPixmap picture(28, 16);
  picture.fill(Qt::transparent);
  QPainter p(&picture);
  p.setRenderHint(QPainter::Antialiasing);
  // An activated pin draws in red, matching the red text colour the model gives it.
  const QColor ink = activated ? QColor(0xC0, 0, 0) : QColor(0x20, 0x20, 0x20);
  p.setPen(QPen(ink, 2));
  p.drawLine(1, 11, 8, 11);
  p.drawLine(20, 11, 27, 11);
  p.setBrush(ink);
  p.drawEllipse(QPointF(8, 11), 2, 2);
  p.drawEllipse(QPointF(20, 11), 2, 2);
  if (entry == QFCAbstractFailurePatternPin::kEntryOn) {
    p.drawLine(8, 11, 20, 11);
  } else {
    p.drawLine(8, 11, 19, 3);
  }
  // An unavailable entry keeps the open contact and adds a grey cross over the whole picture.
  if (entry == QFCAbstractFailurePatternPin::kEntryUnavailable) {
    p.setPen(QPen(QColor(0x70, 0x70, 0x70), 1.5));
    p.drawLine(4, 2, 24, 15);
    p.drawLine(4, 15, 24, 2);
  }
  return picture;
}

// For a KR60 pin the load module reads "cabinet,rack,slot", for example "1,2,3". For a KR40 pin it
// is the FIU id as two-digit hex, for example 5 gives "0x05". Any other pin, or an id that is not
// present, gives empty text.
QString ModuleText(const QFCAbstractPin* pin) {
  if (const auto* kr60 = dynamic_cast<const QFCKR60Pin*>(pin)) {
    std::uint32_t cabinet = 0, rack = 0, slot = 0;
    if (kr60->GetLoadModuleId(cabinet, rack, slot) == QFCAbstractPin::kPresent)
      return QString("%1,%2,%3").arg(cabinet).arg(rack).arg(slot);
  } else if (const auto* kr40 = dynamic_cast<const QFCKR40Pin*>(pin)) {
    std::uint32_t id = 0;
    if (kr40->GetFiuModuleId(id) == QFCAbstractPin::kPresent)
      return QString("0x%1").arg(id, 2, 16, QChar('0'));
  }
  return {};
}

// Channels are joined with commas, for example {3, 4} gives "3,4"; a null pin gives empty text.
QString ChannelText(const QFCAbstractPin* pin) {
  QStringList list;
  if (pin != nullptr)
    for (std::uint32_t channel : pin->GetModuleChannels()) list << QString::number(channel);
  return list.join(',');
}

QString ToolTip(const QFCAbstractFailurePatternPin& pin) {
  QStringList lines;
  // The tooltip lines are: pin and ECU, module state, failure class, then the not-ready reason.
  lines << Text(ResourceText(kResPinText, {pin.GetPinName(), pin.GetEcuName()}));
  std::uint32_t address = 0;
  const QFCSystem* system = pin.GetPattern() ? pin.GetPattern()->GetOwnerSystem() : nullptr;
  // Without a module address or an owning system the module is reported as absent; otherwise the
  // text depends on whether that address has answered.
  if (!pin.GetModuleAddress(address) || system == nullptr) {
    lines << Text(ResourceText(kResNoModule));
  } else {
    lines << Text(ResourceText(system->HasModuleAnswered(address) ? kResModuleAnswered : kResModuleKnown));
  }
  lines << Text(ResourceText(kResClassText, {pin.GetFailureClassText()}));
  const std::string reason = pin.GetNotReadyReason();
  // The not-ready reason is left out for an activated pin.
  if (!reason.empty() && !pin.IsActivated()) lines << Text(reason);
  return lines.join('\n');
}

}  // namespace

// ---- model ----

QFCPatternPinModel::QFCPatternPinModel(QFCAbstractFailurePattern& pattern, bool checkBoxes, QObject* parent)
    : QAbstractTableModel(parent), pattern_(pattern), checkBoxes_(checkBoxes), rows_(pattern.GetPinCount()) {}

int QFCPatternPinModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : rows_;
}

int QFCPatternPinModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kColumnCount;
}

QFCAbstractFailurePatternPin* QFCPatternPinModel::PinAt(int row) const {
  // Both the cached row count and the pattern's current count are checked, so a pattern that
  // shrank before Refresh ran yields nullptr instead of a bad index.
  return row >= 0 && row < rows_ && row < pattern_.GetPinCount() ? pattern_.GetPinAt(row) : nullptr;
}

QVariant QFCPatternPinModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  // Entry columns are headed by the PinConfig position they show, not by the column number.
  if (section >= kColFirstEntry && section <= kColLastEntry) return QString::number(EntryOfColumn(section));
  switch (section) {
    case kColPin:
      return Text(ResourceText(8917));
    case kColEcu:
      return Text(ResourceText(8918));
    case kColClass:
      return tr("Failure class");
    case kColModule:
      return Text(ResourceText(8919));
    case kColChannels:
      return checkBoxes_ ? tr("Load channels") : Text(ResourceText(8920));
    case kColState:
      return tr("State");
    default:
      return {};
  }
}

QVariant QFCPatternPinModel::data(const QModelIndex& index, int role) const {
  const QFCAbstractFailurePatternPin* pin = PinAt(index.row());
  if (pin == nullptr) return {};
  const int column = index.column();
  const bool entry = column >= kColFirstEntry && column <= kColLastEntry;
  switch (role) {
    case Qt::DisplayRole:
      switch (column) {
        case kColPin:
          // A pin missing from the pin file keeps its name but gets the warning suffix.
          return Text(pin->GetPinName()) + (pin->IsFromPinFile() ? QString() : QString(kKilledSuffix));
        case kColEcu:
          return Text(pin->GetEcuName());
        case kColClass:
          return Text(pin->GetFailureClassText());
        case kColModule:
          return ModuleText(pin->GetPin());
        case kColChannels:
          return ChannelText(pin->GetPin());
        case kColState:
          if (pin->IsActivated()) return tr("activated");
          // The state column shows "activated", "ready" or the reason why the pin is not ready, in
          // that order of precedence.
          return pin->IsReadyForActivation() ? tr("ready") : Text(pin->GetNotReadyReason());
        default:
          return {};
      }
    case Qt::CheckStateRole:
      // The check box in the pin column shows the pin's selection, not any PinConfig entry.
      if (column == kColPin) return pin->IsSelected() ? Qt::Checked : Qt::Unchecked;
      if (entry && checkBoxes_)
        return pin->GetPinConfig()[EntryOfColumn(column)] == QFCAbstractFailurePatternPin::kEntryOn ? Qt::Checked
                                                                                                    : Qt::Unchecked;
      return {};
    case Qt::DecorationRole:
      // Relay pictures are used only when check boxes are not.
      if (entry && !checkBoxes_) return EntryPicture(pin->GetPinConfig()[EntryOfColumn(column)], pin->IsActivated());
      return {};
    case Qt::ForegroundRole:
      return QColor(pin->IsActivated() ? Qt::red : Qt::black);
    case Qt::BackgroundRole:
      // Pins not ready for activation get the palette's button colour, so they stand out from
      // ready rows.
      return pin->IsReadyForActivation() ? QColor(Qt::white) : QApplication::palette().color(QPalette::Button);
    case Qt::ToolTipRole:
      return ToolTip(*pin);
    case Qt::TextAlignmentRole:
      return entry ? QVariant(Qt::AlignCenter) : QVariant();
    default:
      return {};
  }
}

Qt::ItemFlags QFCPatternPinModel::flags(const QModelIndex& index) const {
  const QFCAbstractFailurePatternPin* pin = PinAt(index.row());
  if (pin == nullptr) return Qt::NoItemFlags;
  // Every valid cell accepts drops, so a navigator object can be dropped on any pin.
  Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDropEnabled;
  const int column = index.column();
  if (column == kColPin) flags |= Qt::ItemIsUserCheckable;
  // An entry no relay vector allows cannot be switched on: it shows greyed.
  if (column >= kColFirstEntry && column <= kColLastEntry && checkBoxes_) {
    if (pin->GetPinConfig()[EntryOfColumn(column)] == QFCAbstractFailurePatternPin::kEntryUnavailable)
      flags &= ~Qt::ItemIsEnabled;
    else
      flags |= Qt::ItemIsUserCheckable;
  }
  return flags;
}

bool QFCPatternPinModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  QFCAbstractFailurePatternPin* pin = PinAt(index.row());
  // Only check state edits are handled; any other role is refused.
  if (pin == nullptr || role != Qt::CheckStateRole) return false;
  // Qt::Checked is compared as an int because the view sends the check state inside a QVariant.
  const bool on = value.toInt() == Qt::Checked;
  // Changing the selection repaints the whole row, since colours and text depend on the pin.
  if (index.column() == kColPin) {
    pin->SetSelected(on);
    emit dataChanged(this->index(index.row(), 0), this->index(index.row(), kColumnCount - 1));
    return true;
  }
  return SetEntry(index.row(), index.column(), on);
}

bool QFCPatternPinModel::SetEntry(int row, int column, bool on) {
  QFCAbstractFailurePatternPin* pin = PinAt(row);
  if (pin == nullptr || column < kColFirstEntry || column > kColLastEntry) return false;
  // Read once so that the same mode decides both the notification flag and the model's own signal.
  const bool serviceMode = QFCAbstractFailurePattern::IsServiceMode();
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // The third argument asks the pin to notify views, which happens outside service mode; the model
  // signals the row itself only in service mode.
  const bool done = pin->SetPinConfig(EntryOfColumn(column), on ? QFCAbstractFailurePatternPin::kEntryOn
                                                                : QFCAbstractFailurePatternPin::kEntryOff,
                                      !serviceMode);
  QApplication::restoreOverrideCursor();
  // Told views redraw themselves; in the service mode nobody is told.
  if (serviceMode) emit dataChanged(index(row, 0), index(row, kColumnCount - 1));
  return done;
}

void QFCPatternPinModel::Refresh() {
  const int count = pattern_.GetPinCount();
  // A changed pin count needs a model reset, because rows cannot be matched up; the same count
  // only repaints all cells.
  if (count != rows_) {
    beginResetModel();
    rows_ = count;
    endResetModel();
  } else if (rows_ > 0) {
    emit dataChanged(index(0, 0), index(rows_ - 1, kColumnCount - 1));
  }
}

// ---- grid ----

QFCFailurePatternGridKR60::QFCFailurePatternGridKR60(QFCAbstractFailurePattern& pattern, bool checkBoxes,
                                                     QWidget* parent)
    : QTableView(parent), model_(new QFCPatternPinModel(pattern, checkBoxes, this)) {
  setModel(model_);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  // Check boxes still toggle on click without edit triggers, because toggling goes through setData
  // and not through an editor.
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setAcceptDrops(true);
  setDropIndicatorShown(false);
  // The grid only receives drops and never starts a drag.
  setDragDropMode(QAbstractItemView::DropOnly);
  verticalHeader()->hide();
  // Every column but the state as wide as its texts; the state takes the rest.
  horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  horizontalHeader()->setStretchLastSection(true);
  setWordWrap(false);
  // Relay pictures switch on a click; check boxes do that themselves.
  if (!checkBoxes) {
    connect(this, &QTableView::clicked, this, [this](const QModelIndex& index) {
      const QFCAbstractFailurePatternPin* pin = model_->PinAt(index.row());
      const int column = index.column();
      if (pin == nullptr || column < QFCPatternPinModel::kColFirstEntry || column > QFCPatternPinModel::kColLastEntry)
        return;
      // Clicking an on entry switches it off and an off entry switches it on; an unavailable entry
      // ignores the click.
      const std::uint32_t entry = pin->GetPinConfig()[QFCPatternPinModel::EntryOfColumn(column)];
      if (entry != QFCAbstractFailurePatternPin::kEntryUnavailable)
        model_->SetEntry(index.row(), column, entry != QFCAbstractFailurePatternPin::kEntryOn);
    });
  }
}

std::vector<QFCAbstractFailurePatternPin*> QFCFailurePatternGridKR60::ChosenPins() const {
  std::vector<QFCAbstractFailurePatternPin*> pins;
  QModelIndexList rows = selectionModel()->selectedRows();
  // selectedRows comes in the order rows were picked, so it is sorted to return pins in table
  // order.
  std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
  for (const QModelIndex& row : rows)
    if (QFCAbstractFailurePatternPin* pin = model_->PinAt(row.row())) pins.push_back(pin);
  return pins;
}

void QFCFailurePatternGridKR60::BuildFailureClassMenu(QMenu& menu, int row) {
  // Commands from an earlier menu are dropped first, so ids only refer to the menu being built.
  commands_.clear();
  for (QAction* action : viewCommands_) menu.addAction(action);
  QFCAbstractFailurePatternPin* pin = model_->PinAt(row);
  // A click below the last row (row -1) shows only the view commands.
  if (pin == nullptr) return;
  QFCAbstractFailurePattern& pattern = model_->Pattern();
  std::vector<QFCAbstractFailureClass*> classes;
  pin->GetDefinedFailureClasses(classes);
  if (!menu.isEmpty()) menu.addSeparator();
  // Why the interlock left the pin without a class, where it did.
  if (pin->GetFailureClassId() < 0) {
    const std::string reason = pin->GetRefusalReason();
    if (!reason.empty()) menu.addAction(Text(reason))->setEnabled(false);
  }
  // Read-only patterns, activated pins and killed pins still list their classes, but the submenus
  // are disabled.
  const bool changeable = !pattern.IsReadOnly() && !pin->IsActivated() && pin->IsFromPinFile();
  // What the interlock judges against: the switched entries and, for KR60,
  // the pattern's external hardware. A vector that does not fit them is
  // still offered: choosing it sets the entries it needs.
  std::vector<std::uint32_t> requirement(QFCAbstractFailurePatternSafetyInterlock::kRequirementPositions, 0);
  // If either requirement cannot be built, the vectors are listed without the "sets other entries"
  // note, instead of marking all of them.
  bool judged = true;
  if (auto* kr60 = dynamic_cast<QFCKR60FailurePattern*>(&pattern)) judged = kr60->BuildExternalRequirement(requirement);
  judged = judged && pattern.FillRequirementVector(pin, requirement);
  // Command ids keep counting across all classes, so each item's id is unique within the menu and
  // is used as the key in commands_.
  int command = kFirstClassCommand;
  for (QFCAbstractFailureClass* failureClass : classes) {
    if (failureClass == nullptr || !pattern.IsFailureClassAllowed(pin, failureClass->GetId())) continue;
    QMenu* popup = menu.addMenu(
        Text(ResourceText(kResClassItem, {std::to_string(failureClass->GetId()), failureClass->GetName()})));
    const bool current = pin->GetFailureClassId() == failureClass->GetId();
    // A class that is used up is still listed, with a disabled note, except when it is the pin's
    // current class.
    if (!current && !failureClass->CanUse())
      popup->addAction(Text(ResourceText(kResUsedUp, {failureClass->GetName()})))->setEnabled(false);
    // Vectors stop being added once kClassCommandLimit is reached, even in the middle of a class.
    for (int vector = 0; vector < failureClass->GetPossibilityCount() && command < kClassCommandLimit; ++vector) {
      QString text = Text(ResourceText(kResVectorItem, {std::to_string(vector)}));
      if (judged && !failureClass->MatchesStates(vector, requirement)) text += tr(" (sets other PinConfig entries)");
      QAction* item = popup->addAction(text);
      item->setData(command);
      item->setCheckable(true);
      // Only the pin's current class together with its current vector is shown checked.
      item->setChecked(current && pin->GetRelayVectorIndex() == vector);
      commands_[command++] = {failureClass->GetId(), vector};
    }
    popup->setEnabled(changeable);
  }
}

bool QFCFailurePatternGridKR60::ChooseFailureClass(int row, int command) {
  QFCAbstractFailurePatternPin* pin = model_->PinAt(row);
  const auto found = commands_.find(command);
  if (pin == nullptr || found == commands_.end()) return false;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // The explicit-choice flag is set only for the duration of this one call, so other class changes
  // are not treated as the user's choice.
  pin->SetExplicitChoice(true);
  const HRESULT result =
      model_->Pattern().SetFailureClass(pin, found->second.failureClassId, found->second.relayVectorIndex);
  pin->SetExplicitChoice(false);
  QApplication::restoreOverrideCursor();
  // The table is refreshed whether or not the class was set, because a refused call can still have
  // changed entries.
  model_->Refresh();
  return Succeeded(result);
}

void QFCFailurePatternGridKR60::contextMenuEvent(QContextMenuEvent* event) {
  const int row = rowAt(viewport()->mapFromGlobal(event->globalPos()).y());
  // Right-clicking inside an existing selection keeps it; right-clicking an unselected row selects
  // only that row.
  if (row >= 0 && !selectionModel()->isRowSelected(row, {})) selectRow(row);
  QMenu menu(this);
  BuildFailureClassMenu(menu, row);
  // An empty menu (no view commands and no row) is not shown at all.
  if (menu.isEmpty()) return;
  QAction* chosen = menu.exec(event->globalPos());
  // Only actions carrying a command id are class choices; other actions are handled through their
  // own signals.
  if (chosen != nullptr && chosen->data().isValid()) ChooseFailureClass(row, chosen->data().toInt());
}

// Accepting only the navigator format both at enter and on move keeps other drags showing a
// refused cursor over the grid.
void QFCFailurePatternGridKR60::dragEnterEvent(QDragEnterEvent* event) {
  if (event->mimeData()->hasFormat(kNavigatorMime))
    event->acceptProposedAction();
  else
    event->ignore();
}

void QFCFailurePatternGridKR60::dragMoveEvent(QDragMoveEvent* event) {
  if (event->mimeData()->hasFormat(kNavigatorMime))
    event->acceptProposedAction();
  else
    event->ignore();
}

void QFCFailurePatternGridKR60::dropEvent(QDropEvent* event) {
  // A foreign format is ignored; a navigator payload is passed on as text for the receiver to
  // resolve.
  if (!event->mimeData()->hasFormat(kNavigatorMime)) return event->ignore();
  event->acceptProposedAction();
  emit ObjectsDropped(QString::fromUtf8(event->mimeData()->data(kNavigatorMime)));
}

}  // namespace faultbox
