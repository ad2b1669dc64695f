// The component's navigator tab: a tree of every open system with its
// pattern folder, patterns, ECUs and pins, whose images show what the
// hardware did, and the context menus that carry the commands on them.
#pragma once

#include <QTreeWidget>
#include <functional>
#include <vector>

class QMenu;

namespace faultbox {

class QFCFaultboxComponent;
class QFCSystem;

class QFCComponentTab : public QTreeWidget {
  Q_OBJECT
 public:
  // Item kinds (QTreeWidgetItem::type()).
  enum Kind { kSystemItem = 1, kFolderItem, kPatternItem, kEcuItem, kPinItem };
  // Image indices, also the file names' order in the icon set.
  enum Image {
    kImageSystem = 0,
    kImageFolder = 1,
    kImagePatternActivated = 2,
    kImagePattern = 3,
    kImageEcu = 4,
    kImagePinAnswered = 5,
    kImagePinUnanswered = 6,
    kImageEcuUnanswered = 7,
    kImageEcuDisabled = 8,
  };
  // Command identifiers of the context menus.
  enum Command {
    kCmdConnect = 39082,
    kCmdDisconnect = 39084,
    kCmdResetHardware = 39046,
    kCmdSave = 39097,
    kCmdSaveAs = 40006,
    kCmdClose = 39030,
    kCmdProperties = 39069,
    kCmdRename = 40009,
    kCmdNewPattern = 39047,
    kCmdDeletePattern = 39049,
    kCmdResetPattern = 40014,
    kCmdDisableEcu = 40018,
    kCmdEnableEcu = 40021,
    kCmdAddToExperiment = 40001,
    kCmdRemoveFromExperiment = 40002,
    kCmdRenamePattern = 40010,  // starts the label edit of a pattern item
  };
  static constexpr int kImageRole = Qt::UserRole + 1;

  // The system properties dialog; without one, Properties says it is not there.
  using PropertiesHandler = std::function<bool(QWidget* parent, QFCSystem& system)>;
  static void SetPropertiesHandler(PropertiesHandler handler);
  // Where F1 leads; the user guide unless replaced (tests).
  using HelpHandler = std::function<void()>;
  static void SetHelpHandler(HelpHandler handler);

  explicit QFCComponentTab(QFCFaultboxComponent& component);

  // Inserts the system's items, or brings them up to date when it has them:
  // texts, images, new patterns, patterns gone. nullptr: every open system.
  void AddSystem(QFCSystem* system);
  // Every open system, in their order; items of closed systems go.
  void RefreshAll();
  void SelectSystem(const QFCSystem* system);
  // The system of the current item, or nullptr (also when it is closed).
  QFCSystem* SelectedSystem() const;
  QTreeWidgetItem* ItemOf(const void* object) const;

  // The context menu of an item (none for pins), its commands enabled by
  // the state of the model; the caller owns it.
  QMenu* MakeContextMenu(QTreeWidgetItem* item);
  // Runs a command on the current item as its menu entry would.
  bool RunCommand(int command);

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  QMimeData* mimeData(const QList<QTreeWidgetItem*>& items) const override;
  QStringList mimeTypes() const override;

 private:
  struct Target;
  // The object of the item and its system, checked against the model
  // (internal fault 35 when the item no longer stands for a live object).
  bool Resolve(QTreeWidgetItem* item, Target& target, bool report) const;
  bool IsEnabled(int command, const Target& target) const;
  void SetItem(QTreeWidgetItem* item, const QString& text, int image, void* object);
  void SyncSystem(QTreeWidgetItem* systemItem, QFCSystem& system);
  void ShowObject(QTreeWidgetItem* item);
  void EndLabelEdit(QTreeWidgetItem* item);
  void OpenMenuAt(QTreeWidgetItem* item, const QPoint& globalPos);

  QFCFaultboxComponent& component_;
  bool syncing_ = false;
};

}  // namespace faultbox
