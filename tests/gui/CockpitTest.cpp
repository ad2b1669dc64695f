// The desktop as a bench engineer uses it: the cockpit window loads the
// component only through its registration, shows its messages, keeps
// experiments, and never leaves a relay of the simulated bench switched.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <filesystem>

#include "CockpitWindow.h"
#include "gui/QFCOutputWindow.h"
#include "gui/QFIComponentGui.h"
#include "host/QFCRegistration.h"
#include "support/RunProcess.h"
#include "systems/SystemTestBench.h"

namespace faultbox {
namespace {

// The output window's lines, for the message of a failed expectation.
std::string OutputText(const CockpitWindow& window) {
  std::string text;
  for (int i = 0; i < window.Output()->topLevelItemCount(); ++i)
    text += window.Output()->topLevelItem(i)->text(3).toStdString() + "\n";
  return text;
}

bool OutputHas(const CockpitWindow& window, const QString& text) {
  QFCOutputWindow* output = window.Output();
  for (int i = 0; i < output->topLevelItemCount(); ++i)
    if (output->topLevelItem(i)->text(3).contains(text)) return true;
  return false;
}

// Answers the question boxes that come up while it lives, in turn, with the
// buttons given; a box without such a button is left to the next answer.
class Answers {
 public:
  explicit Answers(std::vector<QMessageBox::StandardButton> buttons) : buttons_(std::move(buttons)) {
    timer_.setInterval(0);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      QMessageBox* box = nullptr;
      for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* shown = qobject_cast<QMessageBox*>(widget); shown != nullptr && shown->isVisible())
          box = shown;
      if (box == nullptr || buttons_.empty()) return;
      while (!buttons_.empty() && box->button(buttons_.front()) == nullptr) buttons_.erase(buttons_.begin());
      if (buttons_.empty()) return;
      QAbstractButton* button = box->button(buttons_.front());
      buttons_.erase(buttons_.begin());
      button->click();
    });
    timer_.start();
  }

 private:
  std::vector<QMessageBox::StandardButton> buttons_;
  QTimer timer_;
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

class Cockpit : public ::testing::Test {
 protected:
  // A KR60 bench document with a pattern of two pins that have a failure
  // class, made with the command line as a user would.
  std::string MakeBenchDocument(const std::string& name) {
    std::filesystem::copy_file(FAULTBOX_SAMPLE_DIR "/kr60_bench.csv", bench_.File("kr60_bench.csv"));
    std::filesystem::copy_file(FAULTBOX_SAMPLE_DIR "/kr60_additional.csv",
                               bench_.File("kr60_additional.csv"));
    const std::string document = bench_.File(name);
    const std::vector<std::string> env = {"FAULTBOX_CONFIG=" + Settings::Path(),
                                          "NORVIK_ROOT=" FAULTBOX_SAMPLE_CLASSES};
    const std::vector<std::vector<std::string>> commands = {
        {"doc", "new", "--pin-file", bench_.File("kr60_bench.csv"), document},
        {"pattern", "create", document, "Wheel sensors"},
        {"pattern", "add-pins", document, "Wheel sensors", "--pin", "ABS_ESP", "1", "--pin", "ABS_ESP", "2"},
        {"pattern", "set-class", document, "Wheel sensors", "--pin", "ABS_ESP", "1", "--pin", "ABS_ESP", "2",
         "1"}};
    for (const auto& command : commands) {
      const test::ProcessResult result = test::RunFaultbox(command, {}, env);
      EXPECT_EQ(result.exitCode, 0) << result.err;
    }
    return document;
  }

  void SetUp() override {
    // The sample benches take their failure classes from the default files.
    ::setenv("NORVIK_ROOT", FAULTBOX_SAMPLE_CLASSES, 1);
  }
  void Register() {
    // Answer waits long enough for the simulated bench on a busy machine.
    bench_.SetSetting("Timeout", "500000");
    ASSERT_TRUE(Settings::SetString(Settings::kHardwareSection, "ResetCollectionWait", "200"));
    ASSERT_TRUE(RegisterComponent(FAULTBOX_COMPONENT_LIBRARY));
  }

  test::Bench bench_;
};

TEST_F(Cockpit, WithoutARegisteredComponentItStartsAndSaysSo) {
  CockpitWindow window;
  EXPECT_EQ(window.LoadRegisteredComponents(), 0);
  EXPECT_EQ(window.Navigator()->count(), 0);
  EXPECT_TRUE(OutputHas(window, "No component is registered"));
}

TEST_F(Cockpit, LoadsTheRegisteredComponentAndShowsTheMessagesOfAnOperationInOneDialog) {
  Register();
  CockpitWindow window;
  ASSERT_EQ(window.LoadRegisteredComponents(), 1);
  ASSERT_EQ(window.Navigator()->count(), 1);
  EXPECT_EQ(window.Navigator()->tabText(0), "Faultbox");
  EXPECT_TRUE(OutputHas(window, "Faultbox component " FAULTBOX_VERSION_TEXT " started."));

  int dialogs = 0;
  QObject::connect(window.OutputSink(), &QFCOutputSink::DialogOpened, [&] { ++dialogs; });
  const int before = window.Output()->topLevelItemCount();
  EXPECT_FALSE(window.OpenFile(bench_.File("missing.fsa")));
  Settle();
  const int reported = window.Output()->topLevelItemCount() - before;
  EXPECT_GE(reported, 1);
  ASSERT_EQ(dialogs, 1);
  ASSERT_NE(window.OutputSink()->LastDialog(), nullptr);
  EXPECT_EQ(window.OutputSink()->LastDialog()->MessageCount(), reported);
  EXPECT_TRUE(window.RenderScreenshots(QString::fromStdString(bench_.File(""))));
  for (const char* picture : {"main", "about", "messages"})
    EXPECT_GT(std::filesystem::file_size(bench_.File(std::string("cockpit-") + picture + ".png")), 1000u)
        << picture;
}

TEST_F(Cockpit, AnExperimentSavedClosedAndOpenedAgainRestoresItsDocumentsAndTheNextWindowListsThem) {
  Register();
  const std::string a = MakeBenchDocument("a.fsa");
  std::filesystem::copy_file(a, bench_.File("b.fsa"));
  const std::string b = bench_.File("b.fsa");
  CockpitWindow window;
  ASSERT_EQ(window.LoadRegisteredComponents(), 1);
  ASSERT_TRUE(window.NewExperiment());
  for (const std::string& document : {a, b}) {
    ASSERT_TRUE(window.OpenFile(document)) << OutputText(window);
    ASSERT_TRUE(window.AddCurrentToExperiment());
  }
  const std::string file = bench_.File("bench.fbexp");
  ASSERT_TRUE(window.SaveExperiment(file));
  ASSERT_TRUE(window.CloseExperiment());
  Settle();
  EXPECT_TRUE(window.DocumentFrames().empty());

  ASSERT_TRUE(window.OpenFile(file));
  Settle();
  std::vector<std::string> open;
  for (QWidget* frame : window.DocumentFrames()) open.push_back(window.DocumentPathOf(frame));
  EXPECT_EQ(open, (std::vector<std::string>{a, b}));
  EXPECT_EQ(window.Experiment().GetDocuments(), (std::vector<std::string>{a, b}));

  // The next start lists them newest first, without a file that is gone since.
  std::filesystem::remove(a);
  CockpitWindow next;
  EXPECT_EQ(RecentEntries(next), (std::vector<QString>{"bench.fbexp", "b.fsa"}));
}

TEST_F(Cockpit, ClosingWithAPatternOnTheSimulatorAsksAndNeverLeavesARelaySwitched) {
  Register();
  const std::string document = MakeBenchDocument("chassis.fsa");
  struct Case {
    QMessageBox::StandardButton answer;
    bool closes;
  };
  for (const Case c : {Case{QMessageBox::No, false}, Case{QMessageBox::Yes, true}}) {
    SCOPED_TRACE(c.closes ? "deactivate and close" : "stay open");
    CockpitWindow window;
    ASSERT_EQ(window.LoadRegisteredComponents(), 1);
    ASSERT_TRUE(window.SelectHardware("sim"));
    ASSERT_TRUE(window.OpenFile(document)) << OutputText(window);
    QFIComponentGui* component = window.Components().front();
    QWidget* frame = window.CurrentFrame();
    ASSERT_TRUE(component->Connect(frame));
    // The frame's Activate button switches the selected (first) pattern on.
    QPushButton* activate = nullptr;
    for (QPushButton* button : frame->findChildren<QPushButton*>())
      if (button->objectName() == "Activate") activate = button;
    ASSERT_NE(activate, nullptr);
    activate->click();
    ASSERT_NE(component->SimulatedRelays(document), std::vector<std::string>{"all relays off"});

    window.show();
    // Closing asks about the pattern; a changed document also asks to be saved.
    Answers answers({c.answer, QMessageBox::Discard});
    EXPECT_EQ(window.close(), c.closes);
    const std::vector<std::string> relays = component->SimulatedRelays(document);
    EXPECT_EQ(relays == std::vector<std::string>{"all relays off"}, c.closes);
    if (!c.closes) {
      // The command that is always there switches it off, and then the desktop closes.
      window.DeactivateAllAction()->trigger();
      EXPECT_EQ(component->SimulatedRelays(document), std::vector<std::string>{"all relays off"});
      Answers discard({QMessageBox::Discard});
      EXPECT_TRUE(window.close());
    }
  }
}

TEST_F(Cockpit, SavingADocumentThatNeverHadAFileAsksWhereAndCancellingKeepsItOpen) {
  Register();
  for (const char* file : {"kr60_bench.csv", "kr60_additional.csv"})
    std::filesystem::copy_file(std::string(FAULTBOX_SAMPLE_DIR "/") + file, bench_.File(file));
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
    CockpitWindow window;
    ASSERT_EQ(window.LoadRegisteredComponents(), 1);
    int asked = 0;
    window.SetSavePathDialog([&](const std::string&, const std::string& filter) {
      ++asked;
      EXPECT_NE(filter.find("*.fsa"), std::string::npos) << filter;
      return *c.answer ? bench_.File(c.answer) : std::string();
    });
    // The new document dialog gets its pin file and is accepted.
    QTimer fill;
    QObject::connect(&fill, &QTimer::timeout, [&] {
      for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QDialog*>(widget); dialog != nullptr && dialog->isVisible()) {
          dialog->findChildren<QLineEdit*>().front()->setText(
              QString::fromStdString(bench_.File("kr60_bench.csv")));
          dialog->accept();
        }
    });
    fill.start(0);
    for (QAction* action : window.findChildren<QAction*>())
      if (action->text().startsWith("New KR60")) action->trigger();
    fill.stop();
    ASSERT_EQ(window.DocumentFrames().size(), 1u) << OutputText(window);
    window.show();
    bool done = false;
    if (c.byClosing) {
      Answers answers({QMessageBox::Save});
      done = window.close();
    } else {
      done = window.SaveCurrent(false);
    }
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(done, c.saved);
    EXPECT_EQ(*c.answer != '\0' && std::filesystem::exists(bench_.File(c.answer)), c.saved);
    EXPECT_EQ(window.isVisible(), !(c.byClosing && c.saved));
    Answers discard({QMessageBox::Discard});
    window.close();
  }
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
