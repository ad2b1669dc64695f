// The desktop as a bench engineer uses it: the cockpit window loads the
// component only through its registration, shows its messages, keeps
// experiments, and never leaves a relay of the simulated bench switched.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QTreeWidget>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <set>

#include "CockpitWindow.h"
#include "GuiBench.h"
#include "gui/QFCComponentTab.h"
#include "gui/QFCOutputWindow.h"
#include "gui/QFIComponentGui.h"
#include "gui/views/QFCFailurePatternGridKR60.h"
#include "gui/views/QFCFaultboxView.h"
#include "gui/views/QFCPinPickerDlg.h"
#include "host/QFCRegistration.h"
#include "patterns/QFCAbstractFailurePattern.h"
#include "patterns/QFCAbstractFailurePatternPin.h"
#include "support/RunProcess.h"
#include "systems/QFCSystem.h"

namespace faultbox {
namespace {

using ::testing::HasSubstr;

// What the simulated bench shows with no relay switched.
const std::vector<std::string> kAllOff = {"all relays off"};

// The output window's lines, for the message of a failed expectation.
std::string OutputText(const CockpitWindow& window) {
  std::string text;
  for (int i = 0; i < window.Output()->topLevelItemCount(); ++i)
    text += window.Output()->topLevelItem(i)->text(3).toStdString() + "\n";
  return text;
}

// The frame's Activate button switches the selected (first) pattern on.
void ClickActivate(QWidget* frame) {
  frame->findChild<QPushButton*>("Activate")->click();
}

// Answers the question boxes that come up while it lives, in turn, with the
// buttons given; a box without such a button is left to the next answer.
class Answers {
 public:
  explicit Answers(std::vector<QMessageBox::StandardButton> buttons) : buttons_(std::move(buttons)) {}

 private:
  std::vector<QMessageBox::StandardButton> buttons_;
  test::WhileShown<QMessageBox> hand_{[this](QMessageBox& box) {
    QAbstractButton* button = nullptr;
    for (; button == nullptr && !buttons_.empty(); buttons_.erase(buttons_.begin()))
      button = box.button(buttons_.front());
    if (button != nullptr) button->click();
  }};
};

// The entries the File menu's recent files show.
std::vector<QString> RecentEntries(const CockpitWindow& window) {
  std::vector<QString> entries;
  for (QAction* action : window.RecentMenu()->actions()) entries.push_back(action->text());
  return entries;
}

// Lets deferred deletions and queued calls run.
void Settle() {
  for (int i = 0; i < 3; ++i) {
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
  }
}

// The component's navigator tab.
QTreeWidget* NavigatorTab(const CockpitWindow& window) {
  return qobject_cast<QTreeWidget*>(window.Navigator()->widget(0));
}

int Image(const QTreeWidgetItem* item) {
  return item != nullptr ? item->data(0, QFCComponentTab::kImageRole).toInt() : -1;
}

// The item reached by its texts from the top: {"chassis.fsa", "ECM", "A12"};
// a system goes by its file name.
QTreeWidgetItem* Find(QTreeWidget* tab, const std::vector<QString>& path) {
  QTreeWidgetItem* found = nullptr;
  for (const QString& text : path) {
    const int count = found ? found->childCount() : tab->topLevelItemCount();
    QTreeWidgetItem* next = nullptr;
    for (int i = 0; i < count && next == nullptr; ++i) {
      QTreeWidgetItem* item = found ? found->child(i) : tab->topLevelItem(i);
      if (item->text(0) == text || (found == nullptr && item->text(0).startsWith(text + "  "))) next = item;
    }
    if (next == nullptr) return nullptr;
    found = next;
  }
  return found;
}

// The item's context menu, opened as the menu key opens it.
QMenu* OpenMenu(QTreeWidget* tab, QTreeWidgetItem* item) {
  tab->setCurrentItem(item);
  QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(), tab->mapToGlobal(QPoint()));
  QApplication::sendEvent(tab, &event);
  for (QMenu* menu : tab->findChildren<QMenu*>())
    if (menu->isVisible()) return menu;
  return nullptr;
}

// The commands of the item's context menu that are enabled; `command` among
// them is chosen, and has run when this returns.
std::set<int> EnabledCommands(QTreeWidget* tab, QTreeWidgetItem* item, int command = 0) {
  std::set<int> enabled;
  if (QMenu* menu = OpenMenu(tab, item)) {
    QAction* chosen = nullptr;
    for (QAction* action : menu->actions())
      if (action->isEnabled() && !action->isSeparator()) {
        enabled.insert(action->data().toInt());
        if (action->data().toInt() == command) chosen = action;
      }
    if (chosen != nullptr) chosen->trigger();
    menu->close();
  }
  Settle();
  return enabled;
}

// Chooses a command in the item's context menu; false when it is not there or disabled.
bool Choose(QTreeWidget* tab, QTreeWidgetItem* item, int command) {
  return EnabledCommands(tab, item, command).contains(command);
}

class Cockpit : public test::GuiBench {
 protected:
  // The command line on the bench's settings; it must succeed.
  test::ProcessResult Cli(const std::vector<std::string>& args) {
    test::ProcessResult result = test::RunFaultbox(
        args, {}, {"FAULTBOX_CONFIG=" + Settings::Path(), "NORVIK_ROOT=" FAULTBOX_SAMPLE_CLASSES});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return result;
  }
  // A bench document with one pattern, made with the command line as a user
  // would: KR60 (".fsa", "Wheel sensors" on two ABS_ESP pins) or KR40
  // (".fss", "Door lock" on two DCU_FL pins).
  std::string MakeBenchDocument(const std::string& name) {
    const bool kr60 = name.ends_with(".fsa");
    const std::string document = bench_.File(name);
    const std::string pattern = kr60 ? "Wheel sensors" : "Door lock", ecu = kr60 ? "ABS_ESP" : "DCU_FL";
    Cli({"doc", "new", "--pin-file", bench_.File(kr60 ? "kr60_bench.csv" : "kr40_bench.csv"), document});
    Cli({"pattern", "create", document, pattern});
    std::vector<std::string> add = {"pattern", "add-pins",          document, pattern, "--pin",
                                    ecu,       kr60 ? "1" : "X1.3", "--pin",  ecu,     kr60 ? "2" : "X1.4"};
    Cli(add);
    add[1] = "set-class";
    add.push_back(kr60 ? "1" : "2");
    Cli(add);
    return document;
  }

  // The component registered, as every test but the first step of one needs it.
  void SetUp() override {
    test::GuiBench::SetUp();
    ASSERT_TRUE(RegisterComponent(FAULTBOX_COMPONENT_LIBRARY));
  }

  // A window with the component on the simulated benches and the documents open.
  std::unique_ptr<CockpitWindow> OpenOnSimulator(const std::vector<std::string>& documents) {
    auto window = std::make_unique<CockpitWindow>();
    EXPECT_EQ(window->LoadRegisteredComponents(), 1);
    EXPECT_TRUE(window->SelectHardware("sim"));
    for (const std::string& document : documents)
      EXPECT_TRUE(window->OpenFile(document)) << OutputText(*window);
    window->show();
    return window;
  }
};

// Without a registered component the window starts and says so.
TEST_F(Cockpit, LoadsTheRegisteredComponentAndShowsTheMessagesOfAnOperationInOneDialog) {
  ASSERT_TRUE(UnregisterComponent());
  {
    CockpitWindow bare;
    EXPECT_EQ(bare.LoadRegisteredComponents(), 0);
    EXPECT_EQ(bare.Navigator()->count(), 0);
    EXPECT_THAT(OutputText(bare), HasSubstr("No component is registered"));
  }
  ASSERT_TRUE(RegisterComponent(FAULTBOX_COMPONENT_LIBRARY));
  CockpitWindow window;
  ASSERT_EQ(window.LoadRegisteredComponents(), 1);
  ASSERT_EQ(window.Navigator()->count(), 1);
  EXPECT_EQ(window.Navigator()->tabText(0), "Faultbox");
  EXPECT_THAT(OutputText(window), HasSubstr("Faultbox component " FAULTBOX_VERSION_TEXT " started."));

  int dialogs = 0;
  QObject::connect(window.OutputSink(), &QFCOutputSink::DialogOpened, [&] { ++dialogs; });
  const int before = window.Output()->topLevelItemCount();
  EXPECT_FALSE(window.OpenFile(bench_.File("missing.fsa")));
  Settle();
  const int reported = window.Output()->topLevelItemCount() - before;
  EXPECT_GE(reported, 1);
  ASSERT_EQ(dialogs, 1);
  EXPECT_EQ(window.OutputSink()->LastDialog()->MessageCount(), reported);
  EXPECT_TRUE(window.RenderScreenshots(QString::fromStdString(bench_.File(""))));
  for (const char* picture : {"main", "about", "messages"})
    EXPECT_GT(std::filesystem::file_size(bench_.File(std::string("cockpit-") + picture + ".png")), 1000u)
        << picture;
}

TEST_F(Cockpit, AnExperimentSavedClosedAndOpenedAgainRestoresItsDocumentsAndTheNextWindowListsThem) {
  const std::string a = MakeBenchDocument("a.fsa"), b = bench_.File("b.fsa");
  std::filesystem::copy_file(a, b);
  std::unique_ptr<CockpitWindow> window = OpenOnSimulator({});
  ASSERT_TRUE(window->NewExperiment());
  for (const std::string& document : {a, b}) {
    ASSERT_TRUE(window->OpenFile(document)) << OutputText(*window);
    ASSERT_TRUE(window->AddCurrentToExperiment());
  }
  // A new experiment asks where to go, as a document does; the extension comes by itself.
  window->SetSavePathDialog([&](const std::string&, const std::string& filter) {
    EXPECT_THAT(filter, HasSubstr("*.fbexp"));
    return bench_.File("bench");
  });
  ASSERT_TRUE(window->SaveExperiment());
  ASSERT_TRUE(window->CloseExperiment());
  Settle();
  EXPECT_TRUE(window->DocumentFrames().empty());

  ASSERT_TRUE(window->OpenFile(bench_.File("bench.fbexp")));
  Settle();
  std::vector<std::string> open;
  for (QWidget* frame : window->DocumentFrames()) open.push_back(window->DocumentPathOf(frame));
  EXPECT_EQ(open, (std::vector<std::string>{a, b}));
  EXPECT_EQ(window->Experiment().GetDocuments(), (std::vector<std::string>{a, b}));

  // The next start lists them newest first, without a file that is gone since.
  std::filesystem::remove(a);
  CockpitWindow next;
  EXPECT_EQ(RecentEntries(next), (std::vector<QString>{"bench.fbexp", "b.fsa"}));
}

TEST_F(Cockpit, ClosingWithAPatternOnTheSimulatorAsksAndNeverLeavesARelaySwitched) {
  const std::string document = MakeBenchDocument("chassis.fsa");
  for (const QMessageBox::StandardButton answer : {QMessageBox::No, QMessageBox::Yes}) {
    const bool closes = answer == QMessageBox::Yes;  // deactivates first
    SCOPED_TRACE(closes ? "deactivate and close" : "stay open");
    std::unique_ptr<CockpitWindow> window = OpenOnSimulator({document});
    QFIComponentGui* component = window->Components().front();
    ASSERT_TRUE(component->Connect(window->CurrentFrame()));
    ClickActivate(window->CurrentFrame());
    ASSERT_NE(component->SimulatedRelays(document), kAllOff);

    // Closing asks about the pattern; a changed document also asks to be saved.
    Answers answers({answer, QMessageBox::Discard});
    EXPECT_EQ(window->close(), closes);
    EXPECT_EQ(component->SimulatedRelays(document) == kAllOff, closes);
    if (!closes) {
      // The command that is always there switches it off, and then the desktop closes.
      window->DeactivateAllAction()->trigger();
      EXPECT_EQ(component->SimulatedRelays(document), kAllOff);
      Answers discard({QMessageBox::Discard});
      EXPECT_TRUE(window->close());
    }
  }
}

TEST_F(Cockpit, SavingADocumentThatNeverHadAFileAsksWhereAndCancellingKeepsItOpen) {
  struct Case {
    const char* name;
    bool byClosing;  // else File > Save
    const char* answer;
    bool saved;
  };
  const Case cases[] = {
      {"Save asks for the path", false, "saved.fsa", true},
      {"closing and saving asks for the path", true, "closed.fsa", true},
      {"cancelling the dialog cancels the close", true, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<CockpitWindow> window = OpenOnSimulator({});
    int asked = 0;
    window->SetSavePathDialog([&](const std::string&, const std::string& filter) {
      ++asked;
      EXPECT_THAT(filter, HasSubstr("*.fsa"));
      return *c.answer ? bench_.File(c.answer) : std::string();
    });
    // The new document dialog gets its pin file and is accepted.
    {
      test::WhileShown<QDialog> fill([&](QDialog& dialog) {
        dialog.findChildren<QLineEdit*>().front()->setText(
            QString::fromStdString(bench_.File("kr60_bench.csv")));
        dialog.accept();
      });
      for (QAction* action : window->findChildren<QAction*>())
        if (action->text().startsWith("New KR60")) action->trigger();
    }
    Answers answers({QMessageBox::Save});  // what closing asks
    EXPECT_EQ(c.byClosing ? window->close() : window->SaveCurrent(false), c.saved);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(*c.answer != '\0' && std::filesystem::exists(bench_.File(c.answer)), c.saved);
    EXPECT_EQ(window->isVisible(), !(c.byClosing && c.saved));
    EXPECT_EQ(std::ranges::count(RecentEntries(*window), QString(c.answer)), c.saved ? 1 : 0);
    Answers discard({QMessageBox::Discard});
    window->close();
  }
}

// ---- the navigator ----

class Navigator : public Cockpit {};

// Kind, image and text of every item, indented by depth.
std::vector<std::string> Outline(QTreeWidget* tab) {
  std::vector<std::string> lines;
  for (QTreeWidgetItemIterator it(tab); *it != nullptr; ++it) {
    int depth = 0;
    for (QTreeWidgetItem* up = (*it)->parent(); up != nullptr; up = up->parent()) ++depth;
    lines.push_back(std::string(depth, ' ') + std::to_string((*it)->type()) + " " +
                    std::to_string(Image(*it)) + " " + (*it)->text(0).toStdString());
  }
  return lines;
}

TEST_F(Navigator, ShowsEverySystemWithItsPatternFolderPatternsAndEcusWithTheirPinsInOrder) {
  struct Case {
    const char* document;
    std::vector<std::string> head;  // the first lines of the outline
    std::size_t items;              // of the whole tree
  };
  const Case cases[] = {
      {"chassis.fsa",
       {"1 0 chassis.fsa  (KR60, not connected)", " 2 1 Failure patterns", "  3 3 Wheel sensors", " 4 7 ECM",
        "  5 6 A12", "  5 6 A13", "  5 6 B04", "  5 6 B05", "  5 6 C01", "  5 6 C02", " 4 7 ABS_ESP",
        "  5 6 1"},
       3 + 5 + 20},
      {"body.fss",
       {"1 0 body.fss  (KR40/KR80, not connected)", " 2 1 Failure patterns", "  3 3 Door lock", " 4 7 BCM",
        "  5 6 X1.1", "  5 6 X1.2", "  5 6 X1.5", "  5 6 X2.3", "  5 6 X2.4", "  5 6 X2.7", " 4 7 DCU_FL",
        "  5 6 X1.1"},
       3 + 3 + 14},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.document);
    const std::vector<std::string> outline =
        Outline(NavigatorTab(*OpenOnSimulator({MakeBenchDocument(c.document)})));
    ASSERT_EQ(outline.size(), c.items);
    EXPECT_EQ(std::vector<std::string>(outline.begin(), outline.begin() + c.head.size()), c.head);
  }
}

// One flow through the states of a system: at each step the images of
// GATEWAY, its pin KL15, ECM, its pin A12 and the pattern, and the commands
// each item's menu enables.
TEST_F(Navigator, ImagesAndCommandsFollowTheStateOfTheirObjects) {
  using T = QFCComponentTab;
  // The reset listens this long for the silent module; the others must be heard within it on a busy machine.
  test::Bench::SetResetCollectionWait("2000");
  const std::string document = MakeBenchDocument("chassis.fsa");
  std::unique_ptr<CockpitWindow> window = OpenOnSimulator({document});
  QTreeWidget* tab = NavigatorTab(*window);
  QFIComponentGui* component = window->Components().front();
  const auto item = [&](std::vector<QString> path) { return Find(tab, path); };
  struct Step {
    const char* name;
    std::function<void()> act;
    std::vector<int> images = {};                                    // empty: not checked
    std::set<int> system = {}, folder = {}, pattern = {}, ecu = {};  // not checked when `system` is empty
  };
  const Step steps[] = {
      {"saved, not connected, no experiment",
       [] {},
       {},
       {T::kCmdConnect, T::kCmdSaveAs, T::kCmdClose, T::kCmdProperties, T::kCmdRename},
       {T::kCmdNewPattern},
       {T::kCmdRenamePattern, T::kCmdResetPattern, T::kCmdDeletePattern},
       {T::kCmdDisableEcu}},
      {"connected, changed, an experiment without it",
       [&] {
         EXPECT_TRUE(Choose(tab, item({"chassis.fsa"}), T::kCmdConnect));
         EXPECT_TRUE(Choose(tab, item({"chassis.fsa", "Failure patterns"}), T::kCmdNewPattern));
         EXPECT_TRUE(window->NewExperiment());
       },
       {4, 5, 4, 5, 3},
       {T::kCmdDisconnect, T::kCmdResetHardware, T::kCmdSave, T::kCmdSaveAs, T::kCmdClose, T::kCmdProperties,
        T::kCmdAddToExperiment},
       {T::kCmdNewPattern},
       {T::kCmdRenamePattern, T::kCmdResetPattern, T::kCmdDeletePattern},
       {T::kCmdDisableEcu}},
      {"reset with GATEWAY's module silent",
       [&] {
         ASSERT_TRUE(component->SilenceSimulatedModule(document, 0));
         EXPECT_TRUE(Choose(tab, item({"chassis.fsa"}), T::kCmdResetHardware));
       },
       {7, 6, 4, 5, 3}},
      {"ECM disabled",
       [&] {
         EXPECT_TRUE(Choose(tab, item({"chassis.fsa", "ECM"}), T::kCmdDisableEcu));
       },
       {7, 6, 8, 5, 3}},
      {"pattern activated, in the experiment",
       [&] {
         EXPECT_TRUE(window->AddCurrentToExperiment());
         ClickActivate(window->CurrentFrame());
       },
       {7, 6, 8, 5, 2},
       {T::kCmdDisconnect, T::kCmdResetHardware, T::kCmdSave, T::kCmdSaveAs, T::kCmdClose, T::kCmdProperties,
        T::kCmdRemoveFromExperiment},
       {T::kCmdNewPattern},
       {T::kCmdRenamePattern},
       {T::kCmdEnableEcu}},
      {"document write-protected",
       [&] { std::filesystem::permissions(document, std::filesystem::perms::owner_read); },
       {},
       {T::kCmdDisconnect, T::kCmdResetHardware, T::kCmdSaveAs, T::kCmdClose, T::kCmdProperties,
        T::kCmdRemoveFromExperiment}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.act();
    Settle();
    if (!step.images.empty()) {
      const std::vector<int> images = {
          Image(item({"chassis.fsa", "GATEWAY"})), Image(item({"chassis.fsa", "GATEWAY", "KL15"})),
          Image(item({"chassis.fsa", "ECM"})), Image(item({"chassis.fsa", "ECM", "A12"})),
          Image(item({"chassis.fsa", "Failure patterns", "Wheel sensors"}))};
      EXPECT_EQ(images, step.images) << OutputText(*window);
    }
    if (step.system.empty()) continue;
    EXPECT_EQ(EnabledCommands(tab, item({"chassis.fsa"})), step.system);
    EXPECT_EQ(EnabledCommands(tab, item({"chassis.fsa", "Failure patterns"})), step.folder);
    EXPECT_EQ(EnabledCommands(tab, item({"chassis.fsa", "Failure patterns", "Wheel sensors"})), step.pattern);
    EXPECT_EQ(EnabledCommands(tab, item({"chassis.fsa", "ECM"})), step.ecu);
  }
  // Pins have no menu.
  EXPECT_EQ(OpenMenu(tab, item({"chassis.fsa", "ECM", "A12"})), nullptr);
  std::filesystem::permissions(document, std::filesystem::perms::owner_all);
  EXPECT_TRUE(window->DeactivateAllPatterns());
}

TEST_F(Navigator, AWorkingSequenceThroughTheNavigatorEndsUpInTheDocumentOnDiskAndRenamesIt) {
  const std::string document = MakeBenchDocument("chassis.fsa");
  const nlohmann::json before = nlohmann::json::parse(Cli({"doc", "show", "--json", document}).out);
  std::unique_ptr<CockpitWindow> window = OpenOnSimulator({document});
  QTreeWidget* tab = NavigatorTab(*window);
  ASSERT_TRUE(Choose(tab, Find(tab, {"chassis.fsa"}), QFCComponentTab::kCmdConnect));
  for (QTreeWidgetItemIterator it(tab); *it != nullptr; ++it)
    if ((*it)->type() == QFCComponentTab::kPinItem) {
      EXPECT_EQ(Image(*it), QFCComponentTab::kImagePinAnswered) << (*it)->text(0).toStdString();
    }
  ASSERT_TRUE(Choose(tab, Find(tab, {"chassis.fsa", "Failure patterns"}), QFCComponentTab::kCmdNewPattern));
  // A name in use and an empty one are refused: the label keeps the name taken first.
  // Typed as the F2 label edit takes it, and committed with Return.
  for (const QString typed : {"Brake lights", "Wheel sensors", ""}) {
    SCOPED_TRACE(typed.toStdString());
    tab->editItem(tab->currentItem());
    auto* editor = tab->viewport()->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    editor->setText(typed);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(editor, &enter);
    Settle();
    EXPECT_EQ(tab->currentItem()->text(0), "Brake lights");
  }
  // Enter (as a double click) shows the pattern in its document's window.
  auto* table = window->CurrentFrame()->findChild<QTableWidget*>();
  ASSERT_NE(table, nullptr);
  table->selectRow(0);
  tab->setCurrentItem(Find(tab, {"chassis.fsa", "Failure patterns", "Brake lights"}));
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QApplication::sendEvent(tab, &enter);
  EXPECT_EQ(table->item(table->currentRow(), 0)->text(), "Brake lights");
  ASSERT_TRUE(Choose(tab, Find(tab, {"chassis.fsa", "EPS"}), QFCComponentTab::kCmdDisableEcu));
  ASSERT_TRUE(Choose(tab, Find(tab, {"chassis.fsa"}), QFCComponentTab::kCmdDisconnect));
  ASSERT_TRUE(Choose(tab, Find(tab, {"chassis.fsa"}), QFCComponentTab::kCmdSave));
  EXPECT_EQ(Find(tab, {"chassis.fsa"})->text(0), "chassis.fsa  (KR60, not connected)");

  nlohmann::json expected = before;
  for (nlohmann::json& ecu : expected["ecus"])
    if (ecu["name"] == "EPS") ecu["enabled"] = false;
  expected["folders"]["patterns"].push_back("Brake lights");
  const nlohmann::json after = nlohmann::json::parse(Cli({"doc", "show", "--json", document}).out);
  // The new pattern comes last; what it holds is the pattern tests' matter.
  expected["patterns"].push_back(after["patterns"].back());
  EXPECT_EQ(after["patterns"].back()["name"], "Brake lights");
  EXPECT_EQ(after, expected);

  // A saved system's name is its file: Rename saves under the new name, never over another file.
  std::filesystem::copy_file(document, bench_.File("taken.fsa"));
  const std::uintmax_t taken = std::filesystem::file_size(bench_.File("taken.fsa"));
  for (const auto& [typed, shown] :
       {std::pair{"taken", "chassis.fsa"}, std::pair{"renamed", "renamed.fsa"}}) {
    SCOPED_TRACE(typed);
    test::WhileShown<QInputDialog> answer([typed = typed](QInputDialog& dialog) {
      dialog.setTextValue(typed);
      dialog.accept();
    });
    EXPECT_TRUE(Choose(tab, tab->topLevelItem(0), QFCComponentTab::kCmdRename));
    EXPECT_NE(Find(tab, {shown}), nullptr) << tab->topLevelItem(0)->text(0).toStdString();
  }
  EXPECT_EQ(std::filesystem::file_size(bench_.File("taken.fsa")), taken);
  EXPECT_TRUE(std::filesystem::exists(bench_.File("renamed.fsa")));
}

TEST_F(Navigator, AHardwareWaitKeepsTheWindowAnsweringAndDeactivateAllEndsItWithEveryRelayOff) {
  // A wait for the silent module would last far beyond the test's time limit.
  bench_.SetSetting("Timeout", "100000000");
  const std::string document = MakeBenchDocument("body.fss");
  std::unique_ptr<CockpitWindow> window = OpenOnSimulator({document});
  QTreeWidget* tab = NavigatorTab(*window);
  QFIComponentGui* component = window->Components().front();
  ASSERT_TRUE(Choose(tab, Find(tab, {"body.fss"}), QFCComponentTab::kCmdConnect)) << OutputText(*window);
  ClickActivate(window->CurrentFrame());
  ASSERT_NE(component->SimulatedRelays(document), kAllOff);
  // BCM's module stops answering: the reset waits for it.
  ASSERT_TRUE(component->SilenceSimulatedModule(document, 0x10));

  int ticks = 0;
  bool lockedMeanwhile = false;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    if (!window->IsBusy() || ++ticks < 3) return;
    // The event loop runs; only Deactivate all is still offered.
    lockedMeanwhile = !tab->isEnabled() && window->DeactivateAllAction()->isEnabled();
    for (QAction* action : window->findChildren<QAction*>())
      if (action->text() == "&Connect" || action->text() == "&Save") lockedMeanwhile &= !action->isEnabled();
    ticker.stop();
    window->DeactivateAllAction()->trigger();
  });
  ticker.start(20);
  EXPECT_TRUE(Choose(tab, Find(tab, {"body.fss"}), QFCComponentTab::kCmdResetHardware));
  EXPECT_TRUE(lockedMeanwhile);  // looked at after three ticks of a busy window
  EXPECT_EQ(std::pair(window->IsBusy(), tab->isEnabled()), std::pair(false, true));
  EXPECT_EQ(component->SimulatedRelays(document), kAllOff);
  EXPECT_EQ(Image(Find(tab, {"body.fss", "Failure patterns", "Door lock"})), QFCComponentTab::kImagePattern);
}

// ---- pattern views ----

// The message numbers the output window shows for what `act` does.
std::vector<int> Numbers(const CockpitWindow& window, const std::function<void()>& act) {
  const int from = window.Output()->topLevelItemCount();
  act();
  std::vector<int> numbers;
  for (int i = from; i < window.Output()->topLevelItemCount(); ++i)
    if (const int n = window.Output()->topLevelItem(i)->text(2).toInt(); n != 0) numbers.push_back(n);
  return numbers;
}

QFCFaultboxView* DocumentView(const CockpitWindow& window) {
  return window.CurrentFrame() != nullptr ? window.CurrentFrame()->findChild<QFCFaultboxView*>() : nullptr;
}

// A command of a pattern view's tool bar.
QAction* Command(QWidget* view, const QString& name) {
  return view->findChild<QAction*>(name);
}

class PatternViews : public Navigator {
 protected:
  // Opens the document's first pattern in its view through the navigator.
  QFCAbstractFailurePatternView* OpenFirstPattern(CockpitWindow& window, const QString& document) {
    QTreeWidget* tab = NavigatorTab(window);
    QTreeWidgetItem* folder = Find(tab, {document, "Failure patterns"});
    if (folder == nullptr || folder->childCount() == 0) return nullptr;
    emit tab->itemDoubleClicked(folder->child(0), 0);
    QFCFaultboxView* view = DocumentView(window);
    return view != nullptr ? view->CurrentView() : nullptr;
  }
};

// The whole round on both platforms: a pattern opened from the navigator,
// its switches, the pin picker, the failure class menu, activation refused
// while disconnected and done on the simulator, and the view reopened from
// the saved document.
TEST_F(PatternViews, BuildSwitchAndReopenAPatternOnBothPlatforms) {
  struct Case {
    const char* document;
    const char* filter;   // picks pins to add
    const char* dropped;  // a pin dragged from the navigator
    const char* module;   // the simulated module of the pattern's first pin
  };
  for (const Case c : {Case{"chassis.fsa", "A13", "C01 of ECU ECM", "LOAD 0x013: "},
                       Case{"body.fss", "X2.7", "X1.1 of ECU BCM", "FIU 0x11: "}}) {
    SCOPED_TRACE(c.document);
    const std::string path = MakeBenchDocument(c.document);
    std::unique_ptr<CockpitWindow> window = OpenOnSimulator({path});
    QFIComponentGui* component = window->Components().front();
    QFCAbstractFailurePatternView* view = OpenFirstPattern(*window, c.document);
    ASSERT_NE(view, nullptr);
    QFCAbstractFailurePattern& pattern = view->Pattern();
    QFCPatternPinModel* model = view->Grid()->PinModel();

    // Column c switches PinConfig entry 5 - c on, and no other.
    using Pin = QFCAbstractFailurePatternPin;
    for (int column = QFCPatternPinModel::kColFirstEntry; column <= QFCPatternPinModel::kColLastEntry;
         ++column) {
      Pin::PinConfig expected = pattern.GetPinAt(0)->GetPinConfig();
      if (expected[5 - column] != Pin::kEntryOff) continue;
      expected[5 - column] = Pin::kEntryOn;
      ASSERT_TRUE(model->SetEntry(0, column, true)) << column;
      EXPECT_EQ(pattern.GetPinAt(0)->GetPinConfig(), expected) << column;
      ASSERT_TRUE(model->SetEntry(0, column, false));
    }

    // The picker adds what its filter shows.
    int shown = 0;
    SetPinPickerAnswer([&](QFCPinPickerDlg& dialog) {
      dialog.SetFilter(c.filter);
      shown = dialog.ShownCount();
      dialog.ChooseAllShown();
      return true;
    });
    Command(view, "PatternAddPins")->trigger();
    SetPinPickerAnswer({});
    EXPECT_GE(shown, 1);
    EXPECT_EQ(std::pair(model->rowCount(), pattern.GetPinCount()), std::pair(2 + shown, 2 + shown));
    // Dropped from the navigator: a pin of its own system comes in, one of another system does not.
    const QString system = QString::fromStdString(pattern.GetOwnerSystem()->GetName());
    QMimeData dragged;
    dragged.setData(
        "application/x-faultbox-object",
        QString("pin %1 of system %2\npin %1 of system /elsewhere.fsa").arg(c.dropped, system).toUtf8());
    QWidget* viewport = view->Grid()->viewport();
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &dragged, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &dragged, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &drop);
    ++shown;
    EXPECT_EQ(pattern.GetPinCount(), 2 + shown);
    EXPECT_EQ(pattern.GetPinAt(pattern.GetPinCount() - 1)->GetPinName(),
              QString(c.dropped).section(' ', 0, 0).toStdString());

    // One command per relay vector of each class the pin defines, counted
    // from the first command and mapped back to class and vector.
    QMenu menu;
    view->Grid()->BuildFailureClassMenu(menu, 0);
    const auto& map = view->Grid()->CommandMap();
    ASSERT_FALSE(map.empty());
    const auto [lastCommand, lastChoice] = *map.rbegin();
    // Keys in order and without a gap: the first and the last tell.
    EXPECT_EQ(map.begin()->first, QFCFailurePatternGridKR60::kFirstClassCommand);
    EXPECT_EQ(lastCommand, QFCFailurePatternGridKR60::kFirstClassCommand + static_cast<int>(map.size()) - 1);
    EXPECT_LT(lastCommand, QFCFailurePatternGridKR60::kClassCommandLimit);
    view->Grid()->ChooseFailureClass(0, lastCommand);
    QFCAbstractFailurePatternPin* first = pattern.GetPinAt(0);
    EXPECT_EQ(first->GetFailureClassId(), lastChoice.failureClassId);
    EXPECT_EQ(first->GetRelayVectorIndex(), lastChoice.relayVectorIndex);
    EXPECT_FALSE(first->IsExplicitChoice());

    // Not connected: the document does not allow a switch.
    EXPECT_EQ(Numbers(*window, [&] { view->Switch(true); }), std::vector<int>{63});

    ASSERT_TRUE(component->Connect(window->CurrentFrame())) << OutputText(*window);
    EXPECT_EQ(model->data(model->index(0, 0), Qt::BackgroundRole).value<QColor>(), QColor(Qt::white));
    // The activation's own progress notes come first; the view's report ends it.
    EXPECT_EQ(Numbers(*window, [&] { Command(view, "PatternActivate")->trigger(); }).back(), 165)
        << OutputText(*window);
    // What the status bar counts during a long activation: every message sent.
    EXPECT_GT(QFCAbstractFailurePattern::Progress().total, 0u);
    EXPECT_EQ(QFCAbstractFailurePattern::Progress().sent, QFCAbstractFailurePattern::Progress().total);
    // The first pin's module holds relays on; the bench says which.
    const std::vector<std::string> relays = component->SimulatedRelays(path);
    EXPECT_TRUE(std::any_of(relays.begin(), relays.end(), [&](const std::string& line) {
      return line.starts_with(c.module);
    })) << ::testing::PrintToString(relays);
    EXPECT_EQ(model->data(model->index(0, 0), Qt::ForegroundRole).value<QColor>(), QColor(Qt::red));
    EXPECT_FALSE(Command(view, "PatternRemovePins")->isEnabled());
    EXPECT_EQ(Numbers(*window, [&] { Command(view, "PatternDeactivate")->trigger(); }).back(), 167);
    EXPECT_EQ(component->SimulatedRelays(path), kAllOff);
    EXPECT_EQ(model->data(model->index(0, 0), Qt::ForegroundRole).value<QColor>(), QColor(Qt::black));

    // Failures the hardware gives are 67; codes no switch should give, internal errors.
    const std::pair<HRESULT, int> results[] = {{E_FAULTBOX_TIME_OUT, 67},
                                               {E_FAULTBOX_ACTIVATE_FAILURE_PATTERN, 35},
                                               {E_FAULTBOX_TRANSMITED_MSG_WAS_NOT_RESPONDING, 67},
                                               {E_FAULTBOX, 67}};
    for (const auto& [code, message] : results) {
      QFCFailurePatternViewKR60 failing(pattern, [code](QFCSystem*, std::function<HRESULT()>,
                                                        std::function<void(HRESULT)> done) { done(code); });
      EXPECT_EQ(Numbers(*window, [&] { failing.Switch(true); }), std::vector<int>{message}) << message;
    }

    // Saved with its view open, the document opens with the view again.
    ASSERT_TRUE(component->Disconnect(window->CurrentFrame()));
    ASSERT_TRUE(component->SaveDocument(window->CurrentFrame(), path));
    Answers discard({QMessageBox::Discard});
    ASSERT_TRUE(window->close());
    window.reset();
    window = OpenOnSimulator({path});
    ASSERT_EQ(DocumentView(*window)->Views().size(), 1u);
    EXPECT_EQ(DocumentView(*window)->CurrentView()->Grid()->PinModel()->rowCount(), 2 + shown);
    ASSERT_TRUE(window->close());
    std::filesystem::remove(path);
  }
}

// A pin that left the pin file shows as killed and can still be removed; a
// read-only document offers no failure class to choose.
TEST_F(PatternViews, KilledPinsAndReadOnlyDocuments) {
  const std::string path = MakeBenchDocument("chassis.fsa");
  // ABS_ESP pin 2 leaves the pin file.
  const std::string pins = test::ReadText(bench_.File("kr60_bench.csv"));
  const std::size_t line = pins.find("\n2;ABS_ESP;") + 1;
  bench_.WriteFile("kr60_bench.csv", pins.substr(0, line) + pins.substr(pins.find('\n', line) + 1));
  std::unique_ptr<CockpitWindow> window = OpenOnSimulator({path});
  QFCAbstractFailurePatternView* view = OpenFirstPattern(*window, "chassis.fsa");
  ASSERT_NE(view, nullptr);
  QFCPatternPinModel* model = view->Grid()->PinModel();
  EXPECT_EQ(model->data(model->index(1, 0), Qt::DisplayRole).toString(), "2 ATTENTION! PIN KILLED");
  EXPECT_EQ(model->data(model->index(1, 0), Qt::BackgroundRole).value<QColor>(),
            QApplication::palette().color(QPalette::Button));
  view->Grid()->selectRow(1);
  Command(view, "PatternRemovePins")->trigger();
  ASSERT_EQ(model->rowCount(), 1);
  EXPECT_EQ(model->data(model->index(0, 0), Qt::DisplayRole).toString(), "1");
  ASSERT_TRUE(window->Components().front()->SaveDocument(window->CurrentFrame(), path));
  // A deleted pattern takes its view with it.
  ASSERT_TRUE(view->Pattern().GetOwnerSystem()->RemovePattern("Wheel sensors"));
  Settle();
  EXPECT_TRUE(DocumentView(*window)->Views().empty());
  Answers discard({QMessageBox::Discard});
  ASSERT_TRUE(window->close());

  std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
  window = OpenOnSimulator({path});
  view = OpenFirstPattern(*window, "chassis.fsa");
  ASSERT_NE(view, nullptr);
  QMenu menu;
  view->Grid()->BuildFailureClassMenu(menu, 0);
  std::vector<bool> popupsEnabled;
  for (QAction* action : menu.actions())
    if (action->menu() != nullptr) popupsEnabled.push_back(action->menu()->isEnabled());
  EXPECT_THAT(popupsEnabled, ::testing::AllOf(::testing::Not(::testing::IsEmpty()), ::testing::Each(false)));
  EXPECT_FALSE(Command(view, "PatternAddPins")->isEnabled());
  ASSERT_TRUE(window->close());
}

}  // namespace
}  // namespace faultbox

int main(int argc, char** argv) {
  // No display is needed, not even to list the tests.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
