// The pins of a failure pattern as a grid: one row per pattern pin in the
// pattern's order, the PinConfig switches, the failure class the interlock
// chose, where the pin is wired, and whether it is switched.
#pragma once

#include <QAbstractTableModel>
#include <QTableView>
#include <cstdint>
#include <map>
#include <vector>

class QMenu;

namespace faultbox {

class QFCAbstractFailurePattern;
class QFCAbstractFailurePatternPin;

// Columns 1 to 5 show PinConfig entries 4 down to 0, as the bench's
// documents number them from the right.
class QFCPatternPinModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  enum Column { kColPin = 0, kColFirstEntry = 1, kColLastEntry = 5, kColEcu, kColClass, kColModule, kColChannels,
                kColState, kColumnCount };
  static int EntryOfColumn(int column) { return 5 - column; }

  // `checkBoxes`: the KR60 grid edits entries as check boxes; the KR40 view
  // draws them as relay pictures and switches them on a click.
  QFCPatternPinModel(QFCAbstractFailurePattern& pattern, bool checkBoxes, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;

  QFCAbstractFailurePatternPin* PinAt(int row) const;
  QFCAbstractFailurePattern& Pattern() const { return pattern_; }
  // Switches the entry of a column to `on`, with the wait cursor. In the
  // hidden service mode the other rows are not told: only this row redraws.
  bool SetEntry(int row, int column, bool on);
  // Redraws every row; rows come and go with the pattern's pins.
  void Refresh();

 private:
  QFCAbstractFailurePattern& pattern_;
  bool checkBoxes_;
  int rows_ = 0;
};

// The failure class menu's command map: one command per relay vector.
struct FailureClassMenuStruct {
  std::int32_t failureClassId;
  std::int32_t relayVectorIndex;
};

class QFCFailurePatternGridKR60 : public QTableView {
  Q_OBJECT
 public:
  static constexpr int kFirstClassCommand = 30000;
  static constexpr int kClassCommandLimit = 39000;

  QFCFailurePatternGridKR60(QFCAbstractFailurePattern& pattern, bool checkBoxes, QWidget* parent = nullptr);
  QFCPatternPinModel* PinModel() const { return model_; }

  // The pattern pins whose rows are selected in the grid.
  std::vector<QFCAbstractFailurePatternPin*> ChosenPins() const;
  // Fills `menu` for the pin of `row`: the view's commands, then one pop-up
  // per failure class the pin defines and the system accepts, one item per
  // relay vector; remembers each item's command in the map.
  void BuildFailureClassMenu(QMenu& menu, int row);
  const std::map<int, FailureClassMenuStruct>& CommandMap() const { return commands_; }
  // What choosing the command's item does: the pin's explicit choice.
  bool ChooseFailureClass(int row, int command);

  // The commands the view adds on top of the failure classes.
  void SetViewCommands(std::vector<QAction*> actions) { viewCommands_ = std::move(actions); }

 signals:
  // Pin and ECU items of the navigator were dropped onto the grid.
  void ObjectsDropped(const QString& text);

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  QFCPatternPinModel* model_;
  std::map<int, FailureClassMenuStruct> commands_;
  std::vector<QAction*> viewCommands_;
};

}  // namespace faultbox
