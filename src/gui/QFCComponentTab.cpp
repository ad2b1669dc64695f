// The navigator tab of the Faultbox component.
#include "gui/QFCComponentTab.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QInputDialog>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QSvgRenderer>
#include <QUrl>
#include <algorithm>

#include "config/QFCAbstractPin.h"
#include "config/QFCECU.h"
#include "gui/QFCFaultboxComponent.h"
#include "patterns/QFCAbstractFailurePattern.h"
#include "patterns/QFCFailurePatternNode.h"
#include "patterns/QFCFailurePatterns.h"
#include "platform/QFCReporter.h"
#include "systems/QFCFaultboxDoc.h"
#include "systems/QFCSystem.h"

namespace faultbox {

namespace {

// Each item keeps its model object as a void* under this role; kImageRole in the header is
// Qt::UserRole + 1, so the two never collide.
constexpr int kObjectRole = Qt::UserRole;
// Message number handed to the reporter when a new failure pattern cannot be created.
constexpr int kMsgPatternNotCreated = 94;
// Places of internal fault 35: an item whose object is gone, per command group.
constexpr int kPlaceSystemItem = 6301;
constexpr int kPlaceFolderItem = 6302;
constexpr int kPlacePatternItem = 6303;
constexpr int kPlaceEcuItem = 6304;
// Resolve starts with kPlaceSystemItem and only switches to a kind's place once the item's system
// and document have checked out, so a closed system reports 6301 whatever kind of item was hit.
constexpr int kPlacePinItem = 6305;
// Custom drag format; mimeData puts the same lines under it as under text/plain, as UTF-8.
constexpr const char* kMimeType = "application/x-faultbox-object";

// A function-local static, so one handler is shared by every tab and exists on first use; while it
// is an empty std::function, the Properties command only shows a message.
QFCComponentTab::PropertiesHandler& ThePropertiesHandler() {
  static QFCComponentTab::PropertiesHandler handler;
  return handler;
}

// Shared by every tab like the properties handler; while it is empty, F1 opens the cockpit guide
// under FAULTBOX_DOCS_DIR.
QFCComponentTab::HelpHandler& TheHelpHandler() {
  static QFCComponentTab::HelpHandler handler;
  return handler;
}

QString Text(const std::string& text) {
  return QString::fromStdString(text);
}

// A saved system bears its document's path; the file name is enough to tell it.
QString ShortName(const QFCSystem& system) {
  const QString name = Text(system.GetName());
  // lastIndexOf returns -1 when there is no '/', so mid(0) keeps the whole name; "/bench/a.fbx"
  // gives "a.fbx".
  return name.mid(name.lastIndexOf('/') + 1);
}

const QIcon& ImageIcon(int image) {
  // Built once on the first call, in the order of files[], which must match the Image enum (system
  // = 0 … ecu-disabled = 8), because the enum value is the index.
  static const std::vector<QIcon> icons = [] {
    const char* files[] = {"system", "folder",         "pattern-activated", "pattern",     "ecu",
                           "pin",    "pin-unanswered", "ecu-unanswered",    "ecu-disabled"};
    std::vector<QIcon> made;
    for (const char* file : files) {
      // The renderer scales the whole SVG to each pixmap it paints, so one file gives every size
      // below.
      QSvgRenderer renderer(QString(":/faultbox/navigator/%1.svg").arg(file));
      QIcon icon;
      // Drawn for each size, so that a scaled screen gets sharp lines.
      for (int size : {16, 20, 24, 32, 48}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        renderer.render(&painter);
        icon.addPixmap(pixmap);
      }
      made.push_back(icon);
    }
    return made;
  }();
  // at() throws std::out_of_range for any index outside 0..8 rather than reading past the set.
  return icons.at(static_cast<std::size_t>(image));
}

// Only state images carry words; system, folder, plain pattern and plain ECU give an empty string,
// so SetItem and the tooltips fall back to the name alone.
QString ImageMeaning(int image) {
  switch (image) {
    case QFCComponentTab::kImagePatternActivated:
      return QObject::tr("activated");
    case QFCComponentTab::kImageEcuUnanswered:
      return QObject::tr("pins whose module did not answer");
    case QFCComponentTab::kImageEcuDisabled:
      return QObject::tr("disabled");
    case QFCComponentTab::kImagePinAnswered:
      return QObject::tr("module answered");
    case QFCComponentTab::kImagePinUnanswered:
      return QObject::tr("module did not answer");
    default:
      return {};
  }
}

// A pattern shows as activated as soon as any one of its pins is.
int PatternImage(const QFCAbstractFailurePattern& pattern) {
  return pattern.IsAnyPinActivated() ? QFCComponentTab::kImagePatternActivated
                                     : QFCComponentTab::kImagePattern;
}

// Disabled is tested first, so a disabled ECU shows as disabled even when some of its pins are
// missing.
int EcuImage(const QFCECU& ecu) {
  if (!ecu.IsEnabled()) return QFCComponentTab::kImageEcuDisabled;
  return ecu.AreAllPinsPresent() ? QFCComponentTab::kImageEcu : QFCComponentTab::kImageEcuUnanswered;
}

// The image follows whether the system has heard from the pin's module address, so every pin of
// one module shares the same image.
int PinImage(const QFCSystem& system, const QFCAbstractPin& pin) {
  return system.HasModuleAnswered(pin.GetModuleAddress()) ? QFCComponentTab::kImagePinAnswered
                                                           : QFCComponentTab::kImagePinUnanswered;
}

// A null item gives nullptr, and so does an item with no object set, since an invalid QVariant
// yields a null void*.
void* ObjectOf(const QTreeWidgetItem* item) {
  return item != nullptr ? item->data(0, kObjectRole).value<void*>() : nullptr;
}

// An entry with command 0 and null text is a separator; empty keys mean no shortcut is shown or
// matched.
struct MenuEntry {
  int command;
  const char* text;
  QKeySequence keys;
};

// The context menus, one per item kind.
const std::vector<MenuEntry>& MenuOf(int kind) {
  // The same tables feed MakeContextMenu and keyPressEvent, so the keys listed here are both shown
  // in the menu and handled as shortcuts on the current item.
  static const std::vector<MenuEntry> system = {
      {QFCComponentTab::kCmdConnect, QT_TR_NOOP("&Connect"), {}},
      {QFCComponentTab::kCmdDisconnect, QT_TR_NOOP("&Disconnect"), {}},
      {QFCComponentTab::kCmdResetHardware, QT_TR_NOOP("Reset &hardware"), {}},
      {0, nullptr, {}},
      {QFCComponentTab::kCmdSave, QT_TR_NOOP("&Save"), {}},
      {QFCComponentTab::kCmdSaveAs, QT_TR_NOOP("Save &as..."), {}},
      {QFCComponentTab::kCmdClose, QT_TR_NOOP("C&lose"), {}},
      {0, nullptr, {}},
      {QFCComponentTab::kCmdProperties, QT_TR_NOOP("&Properties..."), QKeySequence(Qt::ALT | Qt::Key_Return)},
      {QFCComponentTab::kCmdRename, QT_TR_NOOP("&Rename..."), QKeySequence(Qt::Key_F2)},
      {0, nullptr, {}},
      {QFCComponentTab::kCmdAddToExperiment, QT_TR_NOOP("Add to &experiment"), {}},
      {QFCComponentTab::kCmdRemoveFromExperiment, QT_TR_NOOP("Remove from e&xperiment"), {}},
  };
  static const std::vector<MenuEntry> folder = {
      {QFCComponentTab::kCmdNewPattern, QT_TR_NOOP("&New failure pattern"), QKeySequence(Qt::Key_Insert)},
  };
  static const std::vector<MenuEntry> pattern = {
      {QFCComponentTab::kCmdRenamePattern, QT_TR_NOOP("&Rename"), QKeySequence(Qt::Key_F2)},
      {QFCComponentTab::kCmdResetPattern, QT_TR_NOOP("R&eset failure pattern"), {}},
      {QFCComponentTab::kCmdDeletePattern, QT_TR_NOOP("&Delete failure pattern"),
       QKeySequence(Qt::Key_Delete)},
  };
  static const std::vector<MenuEntry> ecu = {
      {QFCComponentTab::kCmdDisableEcu, QT_TR_NOOP("&Disable ECU"), {}},
      {QFCComponentTab::kCmdEnableEcu, QT_TR_NOOP("&Enable ECU"), {}},
  };
  // Pins and unknown kinds get this empty list: no context menu and no shortcuts.
  static const std::vector<MenuEntry> none;
  switch (kind) {
    case QFCComponentTab::kSystemItem:
      return system;
    case QFCComponentTab::kFolderItem:
      return folder;
    case QFCComponentTab::kPatternItem:
      return pattern;
    case QFCComponentTab::kEcuItem:
      return ecu;
    default:
      return none;
  }
}

}  // namespace

// What an item stands for, once checked against the model.
struct QFCComponentTab::Target {
  // The item's type, or 0 after a failed Resolve; system and document are set for every valid
  // item, pattern only for pattern items, ecu for ECU and pin items, and pin only for pin items.
  int kind = 0;
  QFCSystem* system = nullptr;
  QFCFaultboxDoc* document = nullptr;
  QFCAbstractFailurePattern* pattern = nullptr;
  QFCECU* ecu = nullptr;
  QFCAbstractPin* pin = nullptr;
};

// Static: the handler replaces the one used by every tab, not just this one.
void QFCComponentTab::SetPropertiesHandler(PropertiesHandler handler) {
  ThePropertiesHandler() = std::move(handler);
}

void QFCComponentTab::SetHelpHandler(HelpHandler handler) {
  TheHelpHandler() = std::move(handler);
}

// Double-click and activation both lead to ShowObject; itemChanged goes to EndLabelEdit, which
// ignores changes made while syncing_ is set.
QFCComponentTab::QFCComponentTab(QFCFaultboxComponent& component) : component_(component) {
  setObjectName("FaultboxNavigatorTab");
  setHeaderHidden(true);
  setIconSize(QSize(16, 16));
  setSelectionMode(QAbstractItemView::SingleSelection);
  // These triggers only act on items flagged editable, and SyncSystem flags only pattern items.
  setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
  setDragEnabled(true);
  setDragDropMode(QAbstractItemView::DragOnly);
  connect(this, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) { ShowObject(item); });
  connect(this, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* item) { ShowObject(item); });
  connect(this, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item) { EndLabelEdit(item); });
}

// ---- the tree ----

void QFCComponentTab::SetItem(QTreeWidgetItem* item, const QString& text, int image, void* object) {
  // The object pointer is rewritten on every sync; the text and icon below change only when they
  // differ.
  item->setData(0, kObjectRole, QVariant::fromValue(object));
  // setText emits itemChanged, so it is skipped when the text is already right.
  if (item->text(0) != text) item->setText(0, text);
  // A new item has no image data, and toInt() on it gives 0, which equals kImageSystem; without
  // the isValid test a new system item would never get its icon.
  if (item->data(0, kImageRole).toInt() != image || !item->data(0, kImageRole).isValid()) {
    item->setData(0, kImageRole, image);
    item->setIcon(0, ImageIcon(image));
  }
  // The state in words as well, for a tooltip and a screen reader.
  const QString meaning = ImageMeaning(image);
  // For example "Pattern A, activated", or just "Pattern A" for a plain pattern.
  item->setData(0, Qt::AccessibleTextRole, meaning.isEmpty() ? text : text + ", " + meaning);
}

// Walks every item depth-first, top-level and nested, comparing stored pointers; returns the first
// match, or nullptr for a null or unknown object.
QTreeWidgetItem* QFCComponentTab::ItemOf(const void* object) const {
  if (object == nullptr) return nullptr;
  for (QTreeWidgetItemIterator it(const_cast<QFCComponentTab*>(this)); *it != nullptr; ++it)
    if (ObjectOf(*it) == object) return *it;
  return nullptr;
}

// Children of `parent` made to match `objects` in order: existing items are
// kept (their expansion and selection with them), missing ones inserted and
// items of objects that are gone removed.
template <typename Object, typename Update>
static void SyncChildren(QTreeWidgetItem* parent, int kind, int first, const std::vector<Object*>& objects,
                         const Update& update) {
  // Starting at `first` skips items of another kind placed ahead, so the folder at row 0 is left
  // alone while ECUs are synced from row 1. Children [B, A] with objects [A, B]: A is found at 1
  // and moved to 0, then B is already at 1.
  int row = first;
  for (Object* object : objects) {
    QTreeWidgetItem* item = nullptr;
    for (int i = row; i < parent->childCount(); ++i)
      if (parent->child(i)->type() == kind && ObjectOf(parent->child(i)) == object) {
        item = parent->child(i);
        // takeChild and insertChild move the same item with its own children, so nothing below it
        // is rebuilt.
        if (i != row) parent->insertChild(row, parent->takeChild(i));
        break;
      }
    if (item == nullptr) {
      // New items get `kind` as their type, which the type checks above and in Resolve depend on.
      item = new QTreeWidgetItem(kind);
      parent->insertChild(row, item);
    }
    // Runs for kept and new items alike, so texts, images and grandchildren are refreshed each
    // time.
    update(item, object);
    ++row;
  }
  // The rest of this kind stood for objects that are gone.
  while (row < parent->childCount() && parent->child(row)->type() == kind) delete parent->takeChild(row);
}

void QFCComponentTab::SyncSystem(QTreeWidgetItem* systemItem, QFCSystem& system) {
  // Platform type 2 is labelled KR60; every other value is labelled KR40/KR80.
  const QString platform = system.GetPlatformType() == 2 ? "KR60" : "KR40/KR80";
  SetItem(systemItem,
          tr("%1  (%2, %3)")
              .arg(ShortName(system), platform, system.IsConnected() ? tr("connected") : tr("not connected")),
          kImageSystem, &system);
  // The label shows only the file name; the tooltip keeps the full name.
  systemItem->setToolTip(0, Text(system.GetName()));

  // Without a root folder the list stays empty and SyncChildren removes any folder item left over.
  QFCFailurePatternNode* root = system.GetRootFolder();
  std::vector<QFCFailurePatternNode*> folders;
  if (root != nullptr) folders.push_back(root);
  // The single folder lists every pattern of the system, read from GetFailurePatterns rather than
  // from the folder node.
  SyncChildren(systemItem, kFolderItem, 0, folders,
               [&](QTreeWidgetItem* item, QFCFailurePatternNode* folder) {
                 const std::string name = folder->GetName();
                 SetItem(item, name.empty() ? tr("Failure patterns") : Text(name), kImageFolder, folder);
                 std::vector<QFCAbstractFailurePattern*> patterns;
                 if (const QFCFailurePatterns* all = system.GetFailurePatterns())
                   for (int i = 0; i < all->GetCount(); ++i) patterns.push_back(all->GetAt(i));
                 SyncChildren(item, kPatternItem, 0, patterns,
                              [&](QTreeWidgetItem* p, QFCAbstractFailurePattern* pattern) {
                                SetItem(p, Text(pattern->GetName()), PatternImage(*pattern), pattern);
                                // Only pattern items can be renamed in place or dragged.
                                p->setFlags(p->flags() | Qt::ItemIsEditable | Qt::ItemIsDragEnabled);
                                p->setToolTip(0, pattern->IsAnyPinActivated()
                                                     ? tr("%1: activated").arg(Text(pattern->GetName()))
                                                     : Text(pattern->GetName()));
                              });
               });

  std::vector<QFCECU*> ecus(system.GetECUs().begin(), system.GetECUs().end());
  // The ECU search starts after the folder (row 0 or 1), so the folder item is never taken for an
  // ECU.
  SyncChildren(systemItem, kEcuItem, static_cast<int>(folders.size()), ecus,
               [&](QTreeWidgetItem* item, QFCECU* ecu) {
                 const int image = EcuImage(*ecu);
                 SetItem(item, Text(ecu->GetName()), image, ecu);
                 item->setToolTip(0, ImageMeaning(image).isEmpty()
                                         ? Text(ecu->GetName())
                                         : tr("%1: %2").arg(Text(ecu->GetName()), ImageMeaning(image)));
                 std::vector<QFCAbstractPin*> pins;
                 for (int i = 0; i < ecu->GetPinCount(); ++i) pins.push_back(ecu->GetPin(i));
                 // Each pin's image depends on the system's record of its module, so it is worked
                 // out per pin here.
                 SyncChildren(item, kPinItem, 0, pins, [&](QTreeWidgetItem* p, QFCAbstractPin* pin) {
                   const int pinImage = PinImage(system, *pin);
                   SetItem(p, Text(pin->PinName()), pinImage, pin);
                   p->setToolTip(0, tr("%1: %2").arg(Text(pin->PinName()), ImageMeaning(pinImage)));
                 });
               });
}

void QFCComponentTab::AddSystem(QFCSystem* system) {
  // Nothing is touched before the application has started or while a hardware job is running.
  if (!component_.App().IsStarted() || component_.IsBusy()) return;
  if (system == nullptr) {
    RefreshAll();
    return;
  }
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // syncing_ makes EndLabelEdit ignore the itemChanged signals that SetItem's setText raises
  // during the sync.
  syncing_ = true;
  QTreeWidgetItem* item = nullptr;
  // Only top-level items are searched, by their stored system pointer.
  for (int i = 0; i < topLevelItemCount() && item == nullptr; ++i)
    if (ObjectOf(topLevelItem(i)) == system) item = topLevelItem(i);
  const bool isNew = item == nullptr;
  if (isNew) item = new QTreeWidgetItem(this, kSystemItem);
  SyncSystem(item, *system);
  // A new system opens expanded, together with its first child (the pattern folder when there is a
  // root folder, otherwise the first ECU).
  if (isNew) {
    item->setExpanded(true);
    if (item->childCount() > 0) item->child(0)->setExpanded(true);
  }
  syncing_ = false;
  QApplication::restoreOverrideCursor();
}

void QFCComponentTab::RefreshAll() {
  // While busy nothing changes; when the application is not started the list stays empty and every
  // item is deleted.
  if (component_.IsBusy()) return;
  std::vector<QFCSystem*> systems;
  if (component_.App().IsStarted())
    for (QFCFaultboxDoc* document : component_.App().GetOpenDocuments())
      if (document->GetSystem() != nullptr) systems.push_back(document->GetSystem());
  // Items of closed systems go first: their objects must never be looked at.
  for (int i = topLevelItemCount() - 1; i >= 0; --i)
    if (std::find(systems.begin(), systems.end(), ObjectOf(topLevelItem(i))) == systems.end())
      delete takeTopLevelItem(i);
  // AddSystem updates systems already shown and appends new ones at the end; the loop below then
  // sorts them.
  for (QFCSystem* system : systems) AddSystem(system);
  // In the administration's order.
  syncing_ = true;
  // Moves each system's item to index i, searching from i on. Items [B, A] with systems [A, B]:
  // for i = 0, A is found at 1 and moved to 0, and B is then already at 1.
  for (std::size_t i = 0; i < systems.size(); ++i) {
    int at = static_cast<int>(i);
    while (at < topLevelItemCount() && ObjectOf(topLevelItem(at)) != systems[i]) ++at;
    if (at < topLevelItemCount() && at != static_cast<int>(i)) {
      QTreeWidgetItem* item = topLevelItem(at);
      // Taking an item out of the tree loses the view's expansion of it, so it is read before the
      // move and set again after.
      const bool expanded = item->isExpanded();
      insertTopLevelItem(static_cast<int>(i), takeTopLevelItem(at));
      item->setExpanded(expanded);
    }
  }
  syncing_ = false;
}

void QFCComponentTab::SelectSystem(const QFCSystem* system) {
  // A null system selects nothing.
  for (int i = 0; i < topLevelItemCount(); ++i)
    if (system != nullptr && ObjectOf(topLevelItem(i)) == system) setCurrentItem(topLevelItem(i));
}

QFCSystem* QFCComponentTab::SelectedSystem() const {
  Target target;
  // report is false here: a current item whose system has closed just gives nullptr, without an
  // internal fault.
  return Resolve(currentItem(), target, false) ? target.system : nullptr;
}

// ---- objects behind items ----

bool QFCComponentTab::Resolve(QTreeWidgetItem* item, Target& target, bool report) const {
  // Cleared first, so every failure path leaves all pointers null.
  target = {};
  if (item == nullptr) return false;
  target.kind = item->type();
  QTreeWidgetItem* top = item;
  while (top->parent() != nullptr) top = top->parent();
  void* object = ObjectOf(item);
  auto* system = static_cast<QFCSystem*>(ObjectOf(top));
  // The top item's pointer is used only as a key until the document lookup and its GetSystem check
  // show that it belongs to an open document.
  QFCFaultboxDoc* document = component_.App().IsStarted() ? component_.App().FindDocument(system) : nullptr;
  // A null object fails as well, which covers items that never got one.
  bool valid = document != nullptr && document->GetSystem() == system && object != nullptr;
  int place = kPlaceSystemItem;
  if (valid) {
    target.system = system;
    target.document = document;
    switch (target.kind) {
      case kSystemItem:
        valid = object == system;
        break;
      case kFolderItem:
        place = kPlaceFolderItem;
        // The folder item is valid only while it still stands for the system's current root
        // folder.
        valid = object == system->GetRootFolder();
        break;
      case kPatternItem: {
        place = kPlacePatternItem;
        const QFCFailurePatterns* patterns = system->GetFailurePatterns();
        target.pattern = static_cast<QFCAbstractFailurePattern*>(object);
        // A pattern counts only while it is still in the system's pattern list.
        valid = patterns != nullptr && patterns->IndexOf(target.pattern) >= 0;
        break;
      }
      case kEcuItem:
      case kPinItem: {
        place = target.kind == kEcuItem ? kPlaceEcuItem : kPlacePinItem;
        // A pin item's ECU is the object of its parent item.
        void* ecuObject = target.kind == kEcuItem ? object : ObjectOf(item->parent());
        const auto& ecus = system->GetECUs();
        const auto found = std::find(ecus.begin(), ecus.end(), ecuObject);
        valid = found != ecus.end();
        if (valid) target.ecu = *found;
        // The pin is looked up by pointer among its ECU's pins; if it is no longer there, the item
        // is invalid.
        if (valid && target.kind == kPinItem) {
          valid = false;
          for (int i = 0; i < target.ecu->GetPinCount(); ++i)
            if (target.ecu->GetPin(i) == object) {
              target.pin = target.ecu->GetPin(i);
              valid = true;
            }
        }
        break;
      }
      default:
        valid = false;
    }
  }
  if (!valid) {
    // Only callers that pass report = true raise internal fault 35 with the place chosen above;
    // menus, shortcuts and drags stay silent.
    if (report) TheReporter().ReportInternalFault(place);
    target = {};
  }
  return valid;
}

bool QFCComponentTab::IsEnabled(int command, const Target& t) const {
  // No command is enabled for an unresolved item, or while a hardware job runs.
  if (t.system == nullptr || component_.IsBusy()) return false;
  QFIExperimentManagement* experiment =
      component_.App().GetHost() != nullptr ? component_.App().GetHost()->GetExperimentManagement() : nullptr;
  const bool hasExperiment = experiment != nullptr && experiment->HasExperiment();
  // Safe to dereference: a resolved target with a system always has its document.
  const std::string& path = t.document->GetPathName();
  switch (command) {
    case kCmdConnect:
      return !t.system->IsConnected();
    case kCmdDisconnect:
    case kCmdResetHardware:
      return t.system->IsConnected();
    case kCmdSave:
      return t.document->IsModified() && !t.system->IsReadOnly();
    case kCmdSaveAs:
    case kCmdClose:
    case kCmdProperties:
      // Save As, Close and Properties need nothing but a live system.
      return true;
    case kCmdRename:
      return !t.system->IsConnected();
    case kCmdNewPattern:
      return !t.system->IsReadOnly();
    case kCmdDeletePattern:
    case kCmdResetPattern:
      // Deleting or resetting a pattern is refused while the system reports any activated pattern,
      // as well as for read-only systems.
      return !t.system->IsPatternActivated() && !t.system->IsReadOnly();
    case kCmdRenamePattern:
      return t.pattern != nullptr && !t.system->IsReadOnly();
    case kCmdDisableEcu:
      return t.ecu != nullptr && t.ecu->IsEnabled() && !t.system->IsReadOnly();
    case kCmdEnableEcu:
      return t.ecu != nullptr && !t.ecu->IsEnabled() && !t.system->IsReadOnly();
    case kCmdAddToExperiment:
      // Adding needs an experiment that does not list the document's path yet; removing needs one
      // that does.
      return hasExperiment && !experiment->IsInExperiment(path);
    case kCmdRemoveFromExperiment:
      return hasExperiment && experiment->IsInExperiment(path);
    default:
      return false;
  }
}

// ---- commands ----

QMenu* QFCComponentTab::MakeContextMenu(QTreeWidgetItem* item) {
  // A null item gives kind 0, so the entry list is empty and no menu is made.
  const std::vector<MenuEntry>& entries = MenuOf(item != nullptr ? item->type() : 0);
  if (entries.empty()) return nullptr;
  Target target;
  // The result is ignored: on failure the target stays empty and IsEnabled turns every entry off,
  // so a stale item still gets a menu with every entry disabled.
  Resolve(item, target, false);
  auto* menu = new QMenu(this);
  for (const MenuEntry& entry : entries) {
    if (entry.text == nullptr) {
      menu->addSeparator();
      continue;
    }
    QAction* action = menu->addAction(tr(entry.text));
    action->setData(entry.command);
    // Only shown here; the key itself is handled by keyPressEvent on the current item.
    action->setShortcut(entry.keys);
    action->setEnabled(IsEnabled(entry.command, target));
    const int command = entry.command;
    // Run after the menu has closed: a command may open a dialog or wait.
    connect(action, &QAction::triggered, this, [this, command] {
      // RunCommand resolves the current item again when it runs, so a model change between the
      // click and the run is caught there.
      QMetaObject::invokeMethod(
          this, [this, command] { RunCommand(command); }, Qt::QueuedConnection);
    });
  }
  return menu;
}

void QFCComponentTab::OpenMenuAt(QTreeWidgetItem* item, const QPoint& globalPos) {
  if (item == nullptr) return;
  // Made current first, because RunCommand always acts on the current item.
  setCurrentItem(item);
  QMenu* menu = MakeContextMenu(item);
  if (menu == nullptr) return;
  // popup() does not block, so the menu deletes itself once it closes.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(globalPos);
}

void QFCComponentTab::contextMenuEvent(QContextMenuEvent* event) {
  // The menu key opens the menu under the current item's row; a mouse click opens it at the
  // pointer for the item under it.
  QTreeWidgetItem* item =
      event->reason() == QContextMenuEvent::Keyboard ? currentItem() : itemAt(event->pos());
  if (item == nullptr) return;
  const QPoint at = event->reason() == QContextMenuEvent::Keyboard
                        ? viewport()->mapToGlobal(visualItemRect(item).bottomLeft())
                        : event->globalPos();
  OpenMenuAt(item, at);
}

void QFCComponentTab::keyPressEvent(QKeyEvent* event) {
  const QKeyCombination keys = event->keyCombination();
  // F1 goes to the help handler if one is set, otherwise to the local guide file.
  if (keys == QKeyCombination(Qt::Key_F1)) {
    if (TheHelpHandler())
      TheHelpHandler()();
    else
      QDesktopServices::openUrl(QUrl::fromLocalFile(QStringLiteral(FAULTBOX_DOCS_DIR "/cockpit.md")));
    return;
  }
  // Shift+F10 acts like the menu key.
  if (keys == QKeyCombination(Qt::SHIFT, Qt::Key_F10)) {
    if (QTreeWidgetItem* item = currentItem())
      OpenMenuAt(item, viewport()->mapToGlobal(visualItemRect(item).bottomLeft()));
    return;
  }
  // The shortcuts the menus show work on the current item.
  if (QTreeWidgetItem* item = currentItem())
    for (const MenuEntry& entry : MenuOf(item->type()))
      if (!entry.keys.isEmpty() && entry.keys == QKeySequence(keys)) {
        Target target;
        // A matching key is used up even when the command is disabled or the item is stale, so
        // Delete, F2 or Insert never reach the base class on an item that has them in its menu.
        if (Resolve(item, target, false) && IsEnabled(entry.command, target)) RunCommand(entry.command);
        return;
      }
  // Every other key keeps the tree's own handling (arrows, the edit key).
  QTreeWidget::keyPressEvent(event);
}

bool QFCComponentTab::RunCommand(int command) {
  QTreeWidgetItem* item = currentItem();
  Target t;
  // Stale items raise internal fault 35, and the command is checked again because the state may
  // have changed since the menu was built.
  if (!Resolve(item, t, true)) return false;
  if (!IsEnabled(command, t)) return false;
  QFCSystem* system = t.system;
  switch (command) {
    case kCmdConnect:
      return component_.ConnectSystem(system);
    case kCmdDisconnect:
      // RunOnHardware returns only once the worker has finished, keeping the window responsive
      // meanwhile; these calls do not switch relays.
      return component_.RunOnHardware(system, false, [system] { return system->SetConnection(false, true); });
    case kCmdResetHardware:
      return component_.RunOnHardware(system, false, [system] { return system->ResetHardware(); });
    case kCmdSave:
      return component_.SaveSystemDocument(*t.document, false);
    case kCmdSaveAs:
      return component_.SaveSystemDocument(*t.document, true);
    case kCmdClose: {
      // Closing takes the document away; the refresh then deletes its item.
      const bool closed = component_.App().CloseDocument(*t.document);
      component_.RefreshViews();
      return closed;
    }
    case kCmdProperties: {
      // With no handler set, the user gets a message and the command fails.
      if (!ThePropertiesHandler()) {
        QMessageBox::information(this, tr("Faultbox"),
                                 tr("The properties of a system cannot be shown here."));
        return false;
      }
      const bool changed = ThePropertiesHandler()(this, *system);
      component_.RefreshViews();
      return changed;
    }
    case kCmdRename: {
      bool ok = false;
      // The current short name is offered; the result is trimmed, and RenameSystem turns down an
      // empty name.
      const QString name =
          QInputDialog::getText(this, tr("Rename"), tr("New name of %1:").arg(ShortName(*system)),
                                QLineEdit::Normal, ShortName(*system), &ok);
      return ok && component_.RenameSystem(*t.document, name.trimmed().toStdString());
    }
    case kCmdNewPattern: {
      QFCAbstractFailurePattern* pattern = nullptr;
      // An empty name is passed; a failed result and a null pattern are both reported as not
      // created.
      if (!Succeeded(system->CreatePattern({}, pattern)) || pattern == nullptr) {
        TheReporter().ReportError(kMsgPatternNotCreated, {}, {}, 1);
        return false;
      }
      // After the refresh, the new pattern's item is found by pointer and made current.
      if (QFCFailurePatternNode* root = system->GetRootFolder()) root->AddPattern(pattern);
      component_.RefreshViews();
      if (QTreeWidgetItem* made = ItemOf(pattern)) setCurrentItem(made);
      return true;
    }
    case kCmdDeletePattern: {
      // The pattern is removed by name.
      const bool removed = system->RemovePattern(t.pattern->GetName());
      component_.RefreshViews();
      return removed;
    }
    case kCmdResetPattern: {
      const bool reset = t.pattern->Reset();
      component_.RefreshViews();
      return reset;
    }
    case kCmdRenamePattern:
      // Only starts the in-place edit; EndLabelEdit applies the new name once the edit ends.
      editItem(item);
      return true;
    case kCmdDisableEcu:
    case kCmdEnableEcu: {
      const bool set = t.ecu->SetEnabled(command == kCmdEnableEcu, false);
      component_.RefreshViews();
      return set;
    }
    case kCmdAddToExperiment:
    case kCmdRemoveFromExperiment: {
      // IsEnabled has already required a host with an experiment, so neither pointer is null here.
      QFIExperimentManagement* experiment = component_.App().GetHost()->GetExperimentManagement();
      // A document that was never saved has no path to list; the output window says so.
      if (t.document->GetPathName().empty()) {
        component_.App().PrintToOutputWindow(
            tr("Save the document before adding it to the experiment.").toStdString());
        return false;
      }
      const bool done = command == kCmdAddToExperiment
                            ? experiment->AddDocument(t.document->GetPathName())
                            : experiment->RemoveDocument(t.document->GetPathName());
      component_.RefreshViews();
      return done;
    }
    default:
      return false;
  }
}

void QFCComponentTab::ShowObject(QTreeWidgetItem* item) {
  Target t;
  // A stale item reports a fault and changes nothing.
  if (!Resolve(item, t, true)) return;
  setCurrentItem(item);
  // For items other than patterns, pattern is null: the frame just comes to the front with nothing
  // opened in it.
  component_.ShowInFrame(*t.document, t.pattern);
}

void QFCComponentTab::EndLabelEdit(QTreeWidgetItem* item) {
  // Ignores the tab's own setText calls and every item kind except patterns.
  if (syncing_ || item == nullptr || item->type() != kPatternItem) return;
  Target t;
  if (!Resolve(item, t, true)) return;
  const std::string name = item->text(0).toStdString();
  // Committing the unchanged name does nothing.
  if (name == t.pattern->GetName()) return;
  // A refused name (taken, empty, read-only document) leaves the old text.
  if (name.empty() || !t.system->RenamePattern(t.pattern, name)) {
    syncing_ = true;
    // syncing_ is set because setText raises itemChanged, which would bring the call back here.
    item->setText(0, Text(t.pattern->GetName()));
    syncing_ = false;
    return;
  }
  // Deferred: the item view is still inside its edit.
  QMetaObject::invokeMethod(
      this, [this] { component_.RefreshViews(); }, Qt::QueuedConnection);
}

// ---- drag ----

QStringList QFCComponentTab::mimeTypes() const {
  // The custom type comes first; text/plain lets other widgets take the same lines.
  return {kMimeType, "text/plain"};
}

QMimeData* QFCComponentTab::mimeData(const QList<QTreeWidgetItem*>& items) const {
  // One line per item that still resolves; stale items are skipped.
  QStringList lines;
  for (QTreeWidgetItem* item : items) {
    Target t;
    if (!Resolve(item, t, false)) continue;
    const QString system = Text(t.system->GetName());
    switch (t.kind) {
      case kSystemItem:
        lines << tr("system %1").arg(system);
        break;
      case kFolderItem:
        // A folder is described by its label, since the folder node's name may be empty.
        lines << tr("folder %1 of system %2").arg(item->text(0), system);
        break;
      case kPatternItem:
        lines << tr("pattern %1 of system %2").arg(Text(t.pattern->GetName()), system);
        break;
      case kEcuItem:
        lines << tr("ECU %1 of system %2").arg(Text(t.ecu->GetName()), system);
        break;
      case kPinItem:
        lines << tr("pin %1 of ECU %2 of system %3")
                     .arg(Text(t.pin->PinName()), Text(t.ecu->GetName()), system);
        break;
      default:
        break;
    }
  }
  // When nothing resolved, no data is returned and the drag carries nothing.
  if (lines.isEmpty()) return nullptr;
  auto* data = new QMimeData;
  data->setText(lines.join('\n'));
  data->setData(kMimeType, lines.join('\n').toUtf8());
  return data;
}

}  // namespace faultbox
