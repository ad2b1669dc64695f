// The component inside a host: the start-up order and its failure paths, the user mode, the experiment
// requests on real documents, and the reporting operations with the error module behind them. The host
// and the user are fakes that record what the component asked of them.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <tuple>

#include "automation/QFCAutomationCall.h"
#include "automation/QFCFaultInjectionImpl.h"
#include "automation/QFCOpenDocuments.h"
#include "host/QFCExperiment.h"
#include "host/QFCFaultboxApp.h"
#include "host/QFCFaultboxExperiment.h"
#include "patterns/QFCAbstractFailurePattern.h"
#include "patterns/QFCAbstractFailurePatternPin.h"
#include "platform/QFCReporter.h"
#include "platform/Settings.h"
#include "platform/UserMode.h"
#include "support/MessageCapture.h"
#include "support/RunProcess.h"
#include "systems/QFCFaultboxDoc.h"
#include "systems/QFCSystem.h"
#include "systems/SystemTestBench.h"

namespace faultbox {
namespace {

using Step = QFCFaultboxApp::Step;

// Stands in for the host: it keeps every output line, message box, open request and shown path in
// public vectors for the tests to compare, and passes opening and saving on to `app` when a test
// has set it.
class FakeHost : public QFIAtelierRemoteInterface {
 public:
  // Without an experiment, GetExperimentManagement answers nullptr, which is how the start-up
  // tests build their hosts.
  explicit FakeHost(QFCExperiment* experiment = nullptr) : experiment_(experiment) {}
  void PrintToOutputWindow(const std::string& text) override { output.push_back(text); }
  void SetStatusText(const std::string&) override {}
  void ShowMessageBox(const std::string& text) override { boxes.push_back(text); }
  // Joins the name, main module and level with slashes, so a full start-up leaves "Faultbox
  // component/33/2" here. It always answers true.
  bool InitErrorModuleManager(ErrorModule&, const std::string& name, int mainModule, int level) override {
    manager = name + "/" + std::to_string(mainModule) + "/" + std::to_string(level);
    return true;
  }
  // The request is recorded before the app is asked, so a refused open still shows in `opened`. It
  // succeeds only when `app` is set and its OpenDocument returns a document.
  bool OpenDocument(const std::string& kind, const std::string& path) override {
    opened.push_back(kind + " " + path);
    return app != nullptr && app->OpenDocument(path) != nullptr;
  }
  // Looks the path up among the app's open documents. It answers false when no app is set or the
  // path is not open there.
  bool SaveDocument(const std::string& path) override {
    QFCFaultboxDoc* document = app != nullptr ? app->FindDocument(path) : nullptr;
    return document != nullptr && app->SaveDocument(*document, path);
  }
  std::string AskSavePath(const std::string&, const std::string&) override { return {}; }
  void SetDocumentVisible(const std::string& path) override { shown.push_back(path); }
  // Returns the experiment given at construction, nullptr by default.
  QFIExperimentManagement* GetExperimentManagement() override { return experiment_; }

  // Stays null unless a test wires it, as ExperimentRequests::SetUp does. Until then OpenDocument
  // and SaveDocument report failure.
  QFCFaultboxApp* app = nullptr;
  std::vector<std::string> output, boxes, opened, shown;
  std::string manager;

 private:
  // Not owned. In the fixture, experiment_ is declared before host_, so it is built before the
  // host and destroyed after it.
  QFCExperiment* experiment_;
};

// Answers every save question with `saveAnswer` and counts how often it was asked. It always
// agrees to deactivate before exit, records the last selected system and counts closed document
// frames.
class FakeUser : public QFIComponentUi {
 public:
  SaveAnswer AskSaveChanges(const QFCFaultboxDoc&) override {
    ++saveQuestions;
    return saveAnswer;
  }
  bool AskDeactivateBeforeExit(const std::string&) override { return true; }
  void SelectSystem(QFCSystem* system) override { selected = system; }
  void DocumentClosed(QFCFaultboxDoc&) override { ++closedFrames; }

  // The tests set this before each close they drive.
  SaveAnswer saveAnswer = SaveAnswer::kDiscard;
  int saveQuestions = 0;
  int closedFrames = 0;
  QFCSystem* selected = nullptr;
};

// ---- start-up ----

TEST(ComponentStartup, RunsItsStepsInOrderAndStopsAtTheFirstThatFails) {
  // The sequence of the default user mode. In mode 2, kUserModeMessage takes index 5 ahead of
  // kOutputLine, as the next test checks.
  const std::vector<Step> all = {Step::kErrorModule, Step::kHostErrorManager, Step::kExperimentAccess,
                                 Step::kSystemAdmin, Step::kTemplates,        Step::kOutputLine};
  // For example, failAt 3 forces kSystemAdmin to fail. Startup then returns false and
  // CompletedSteps holds only the three steps before it.
  for (const int failAt : {-1, 0, 1, 3, 5}) {  // an index into `all`, -1 for none
    SCOPED_TRACE(failAt);
    test::Bench bench;
    FakeHost host;
    FakeUser user;
    QFCFaultboxApp app;
    if (failAt >= 0) app.FailStepForTest(all[static_cast<std::size_t>(failAt)]);
    EXPECT_EQ(app.Startup(nullptr, host, user), failAt < 0);
    // The failing step itself is never counted as completed: -1 gives all six, 0 gives none.
    const std::size_t done = failAt < 0 ? all.size() : static_cast<std::size_t>(failAt);
    EXPECT_EQ(app.CompletedSteps(), std::vector<Step>(all.begin(), all.begin() + static_cast<long>(done)));
    // Without an error module the only way to tell is a message box.
    EXPECT_EQ(host.boxes, failAt == 0 ? std::vector<std::string>{"Could not create error module"}
                                      : std::vector<std::string>{});
    // The line it prints is the cockpit's LoadsTheRegisteredComponent... test's.
    // Its templates are what FilterFileMenuTakesAwayTheMenuOfOwnDocumentsOnly tells apart.
    EXPECT_EQ(host.output.empty(), failAt >= 0);
    // Only a full start-up is checked for its registration with the host's error manager and its
    // single tool window.
    if (failAt < 0) {
      EXPECT_EQ(std::pair(host.manager, app.GetToolWindows().size()),
                std::pair(std::string("Faultbox component/33/2"), std::size_t{1}));
    }
  }
}

TEST(ComponentStartup, UserModeComesFromTheSettingAndMode2SaysSo) {
  // The setting's value (nullptr: none) and the mode it gives; which values give which mode, read
  // once, is SettingsStoreTest.UserModeIsReadOnce's.
  for (const auto& [value, mode] : {std::pair<const char*, int>{nullptr, 0}, {kServiceModeCode, 2}}) {
    // The value may be nullptr, which SCOPED_TRACE cannot print.
    SCOPED_TRACE(value ? value : "(none)");
    test::Bench bench;
    // No setting is written for nullptr, so mode 0 is what a missing setting gives.
    if (value) bench.SetSetting("UserMode", value);
    // Created before Startup, so it sees message 183 if start-up reports it.
    test::MessageCapture capture;
    FakeHost host;
    FakeUser user;
    QFCFaultboxApp app;
    ASSERT_TRUE(app.Startup(nullptr, host, user));
    EXPECT_EQ(app.GetUserMode(), mode);
    // mode / 2 is 0 for mode 0 and 1 for mode 2, so 183 appears only in mode 2. Being an ASSERT,
    // it also guarantees Find(183) below is not null.
    ASSERT_EQ(capture.Count(183), mode / 2);
    // The message, of class 0 and with the mode, comes before the output line.
    if (mode == 2) {
      // Index 5 puts the message after the five earlier steps and before kOutputLine. Its first
      // insert is the mode as text.
      EXPECT_EQ(std::tuple(capture.Find(183)->errorClass, capture.Find(183)->first, app.CompletedSteps()[5]),
                std::tuple(0, std::string("2"), Step::kUserModeMessage));
    }
  }
}

// ---- experiment requests ----

class ExperimentRequests : public ::testing::Test {
 protected:
  // The host is wired to the app before Startup, so the host's OpenDocument and SaveDocument reach
  // this app.
  void SetUp() override {
    host_.app = &app_;
    ASSERT_TRUE(app_.Startup(nullptr, host_, user_));
    // pins.csv names this file under AdditionalFiles, which is why extra.csv is listed among a
    // document's files further down.
    bench_.Write("extra.csv", test::PinFile::Additional("KR60", {"P7;Engine;1;1;0_1_2;5"}));
    const std::string pins =
        bench_.Write("pins.csv", test::PinFile::KR60().Set("AdditionalFiles", "extra.csv"));
    // Both documents are built from the same pin file and saved. The local document then goes out
    // of scope, so each test starts with both files on disk and neither open in the app.
    for (const std::string& path : {a_, b_}) {
      QFCFaultboxDoc document(app_.GetSystemAdmin(), 2);
      ASSERT_TRUE(document.OnNewDocument(pins, 1, "Tester", ""));
      ASSERT_TRUE(document.OnSaveDocument(path));
    }
  }
  QFCFaultboxExperiment& Requests() { return app_.GetExperiment(); }
  QFCFaultboxDoc* Open(const std::string& path) { return app_.OpenDocument(path); }
  // Marks the document's system as changed. The close, save and collect tests rely on this state.
  void Modify(QFCFaultboxDoc* document) { document->GetSystem()->SetModified(); }

  // bench_ comes first because a_ and b_, declared last, are built from it. app_ is declared last
  // among the objects, so it is destroyed before the host and user it was started with.
  test::Bench bench_;
  QFCExperiment experiment_;
  FakeHost host_{&experiment_};
  FakeUser user_;
  QFCFaultboxApp app_;
  const std::string a_ = bench_.File("a.fsa"), b_ = bench_.File("b.fsa");
};

TEST_F(ExperimentRequests, OpenShowsAnOpenDocumentElseHasTheHostOpenItThenSelectsItsSystem) {
  // The first request goes to the host, whose kind for these documents is ".fsa".
  Requests().OpenExperimentDocument(a_);
  EXPECT_EQ(host_.opened, std::vector<std::string>{".fsa " + a_});
  EXPECT_EQ(user_.selected, app_.FindDocument(a_)->GetSystem());

  // Cleared so the second request has to select the system again to pass.
  user_.selected = nullptr;
  // The document is already open, so the host only makes it visible instead of opening a second
  // copy.
  Requests().OpenExperimentDocument(a_);
  EXPECT_EQ(host_.opened.size(), 1u);  // no second copy
  EXPECT_EQ(host_.shown.back(), a_);
  EXPECT_EQ(user_.selected, app_.FindDocument(a_)->GetSystem());

  // A missing file and a pin file: since `opened` keeps its single entry, the host is never asked
  // to open either.
  for (const std::string& other : {bench_.File("gone.fsa"), bench_.File("pins.csv")}) {
    Requests().OpenExperimentDocument(other);
    EXPECT_EQ(host_.opened.size(), 1u) << other;
  }
}

TEST_F(ExperimentRequests, CloseAsksDropsOrRefusesAsTheDocumentNeeds) {
  using Answer = QFIComponentUi::SaveAnswer;
  // `questions` counts FakeUser's save questions; message119 and message85 are how often those
  // messages are reported during the close.
  struct Case {
    const char* name;
    bool modified, script, activated;
    Answer answer;
    bool closed;
    int questions, message119, message85;
  };
  // For example, "user cancels" has a modified document and a kCancel answer: one question, and
  // the document stays open. "activated pattern" is unmodified but has an activated pin: it is
  // refused with 85 and no question.
  const Case cases[] = {
      {"unchanged", false, false, false, Answer::kCancel, true, 0, 0, 0},
      {"user cancels", true, false, false, Answer::kCancel, false, 1, 0, 0},
      {"user discards", true, false, false, Answer::kDiscard, true, 1, 0, 0},
      {"user saves", true, false, false, Answer::kSave, true, 1, 0, 0},
      {"script drops changes", true, true, false, Answer::kCancel, true, 0, 1, 0},
      {"activated pattern", false, false, true, Answer::kDiscard, false, 0, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QFCFaultboxDoc* document = Open(a_);
    ASSERT_NE(document, nullptr);
    QFCAbstractFailurePattern* pattern = nullptr;
    if (c.modified) Modify(document);
    // A pattern "On" with Engine P1 activated. Clearing the modified flag afterwards means only
    // the activation stands in the way of the close.
    if (c.activated) {
      ASSERT_EQ(document->GetSystem()->CreatePattern("On", pattern), FAULTBOX_OK);
      ASSERT_TRUE(pattern->AddPins({document->GetSystem()->FindPin("Engine", "P1")}));
      pattern->GetPinAt(0)->SetActivated(true);
      document->GetSystem()->ClearModified();
    }
    user_.saveAnswer = c.answer;
    user_.saveQuestions = 0;
    // Created per case, so its counts cover only this close.
    test::MessageCapture capture;
    std::optional<QFCAutomationCall> call;
    // The call object lives until the end of the iteration, so the close runs while it exists.
    // Then the changes are dropped without asking, with message 119 of class 3.
    if (c.script) call.emplace();
    EXPECT_EQ(Requests().CloseExperimentDocument(a_), c.closed);
    // The document is gone from the app exactly when the close reported success.
    EXPECT_EQ(app_.FindDocument(a_) == nullptr, c.closed);
    EXPECT_EQ(std::tuple(user_.saveQuestions, capture.Count(119), capture.Count(85)),
              std::tuple(c.questions, c.message119, c.message85));
    if (c.message119) {
      EXPECT_EQ(capture.Find(119)->errorClass, 3);
    }
    // Leave the next case a closed document.
    if (pattern) pattern->ClearActivatedFlags();
    // The modified flag is cleared first so this close meets no unsaved changes; the activated
    // flags were cleared just above for the same reason.
    if (QFCFaultboxDoc* left = app_.FindDocument(a_)) {
      left->GetSystem()->ClearModified();
      ASSERT_TRUE(app_.CloseDocument(*left));
    }
  }
}

TEST_F(ExperimentRequests, SaveWritesTheOpenDocumentThroughTheHost) {
  // Without an open document nothing is written, even though a.fsa exists on disk.
  EXPECT_FALSE(Requests().SaveExperimentDocument(a_));  // not open
  QFCFaultboxDoc* document = Open(a_);
  Modify(document);
  // The file is deleted, so its return proves the save went through the host to the app and
  // actually wrote it.
  std::filesystem::remove(a_);
  EXPECT_TRUE(Requests().SaveExperimentDocument(a_));
  EXPECT_TRUE(std::filesystem::exists(a_));
  // A successful save also clears the document's modified flag.
  EXPECT_FALSE(document->IsModified());
}

TEST_F(ExperimentRequests, FilterFileMenuTakesAwayTheMenuOfOwnDocumentsOnly) {
  struct Menu : QFIPopupMenu {
    // Filtering takes the menu away by calling Destroy, so this flag shows whether it did.
    void Destroy() override { destroyed = true; }
    bool destroyed = false;
  };
  struct Case {
    int kind;
    const char* path;
    bool destroyed;
  };
  // Only kind 3 with a .fsa or .fss extension is filtered, and the extension matches in any case
  // ("CHASSIS.FSA"). A bare "fsa" has no extension and is left alone.
  for (const Case c : {Case{3, "/bench/CHASSIS.FSA", true}, Case{3, "body.fss", true},
                       Case{2, "chassis.fsa", false}, Case{3, "notes.txt", false}, Case{3, "fsa", false}}) {
    Menu menu;
    // The answer is 4 whether or not the menu was destroyed.
    EXPECT_EQ(Requests().FilterFileMenu(&menu, c.kind, c.path), 4);
    EXPECT_EQ(menu.destroyed, c.destroyed) << c.path;
  }
}

TEST_F(ExperimentRequests, CollectOpenDocumentsAnswersThoseOfTheExperiment) {
  Open(a_);
  QFCFaultboxDoc* b = Open(b_);
  // Both documents are open, but before New there is no experiment to list them in.
  EXPECT_TRUE(Requests().CollectOpenDocuments().empty());  // no experiment yet
  experiment_.New();
  // Only b is added, so the open a stays unlisted.
  ASSERT_TRUE(experiment_.AddDocument(b_));
  EXPECT_EQ(Requests().CollectOpenDocuments(), std::vector<std::string>{b_});
  // It starts as true to show that the call overwrites it with false.
  bool modified = true;
  // The return value agrees with the out parameter: whether any listed document has unsaved
  // changes.
  EXPECT_FALSE(Requests().CollectOpenDocuments(modified));
  EXPECT_FALSE(modified);
  Modify(b);
  EXPECT_TRUE(Requests().CollectOpenDocuments(modified));
  EXPECT_TRUE(modified);
}

// ---- the experiment file ----

TEST_F(ExperimentRequests, AnExperimentFileKeepsItsDocumentsRelativeAndExportsThemWithTheirFiles) {
  // The same path is not accepted twice: the second AddDocument for a_ fails.
  experiment_.New();
  ASSERT_TRUE(experiment_.AddDocument(a_));
  ASSERT_TRUE(experiment_.AddDocument(b_));
  EXPECT_FALSE(experiment_.AddDocument(a_));
  // The experiment is saved one folder below the documents, so each document is stored relative to
  // it, as "../a.fsa".
  std::filesystem::create_directories(bench_.File("exp"));
  const std::string file = bench_.File("exp/rig.fbexp");
  ASSERT_TRUE(experiment_.Save(file));
  // That it loads again with its documents is the cockpit's test of an experiment
  // saved, closed and opened again.
  EXPECT_NE(test::ReadText(file).find("\"../a.fsa\""), std::string::npos);

  // A document's files are its pin file, failure class file, then additional files, once it is open.
  EXPECT_TRUE(Requests().GetDocumentFiles(a_).empty());
  // Both documents are opened because GetDocumentFiles answers nothing for a closed one.
  Open(a_);
  Open(b_);
  EXPECT_EQ(
      Requests().GetDocumentFiles(a_),
      (std::vector<std::string>{bench_.File("pins.csv"), bench_.File("kr60.fcd"), bench_.File("extra.csv")}));
  // The export keeps each file's place relative to the bench folder, so the experiment lands at
  // moved/exp/rig.fbexp. The callback supplies each document's files.
  const std::string exported = experiment_.Export(
      bench_.File("moved"), [&](const std::string& d) { return Requests().GetDocumentFiles(d); });
  ASSERT_EQ(exported, bench_.File("moved/exp/rig.fbexp"));
  for (const char* copied : {"a.fsa", "b.fsa", "pins.csv", "kr60.fcd", "extra.csv"})
    EXPECT_TRUE(std::filesystem::exists(bench_.File(std::string("moved/") + copied))) << copied;
  // The copy opens on its own files, not on the originals.
  ASSERT_TRUE(app_.CloseDocument(*app_.FindDocument(a_)));
  // With the original pin file gone, a copy that still pointed at it could not open.
  std::filesystem::remove(bench_.File("pins.csv"));
  QFCExperiment moved;
  ASSERT_TRUE(moved.Load(exported));
  // The loaded list keeps the order the documents were added in, so this is a.fsa.
  QFCFaultboxDoc* copy = Open(moved.GetDocuments().front());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->GetSystem()->GetPinFilePath(), bench_.File("moved/pins.csv"));
}

TEST(ExperimentFile, WhatIsNotAnExperimentIsRefusedWithItsReason) {
  test::Bench bench;
  // What is wrong, and the file's text (nullptr: no file).
  const std::pair<const char*, const char*> cases[] = {
      {"missing", nullptr},
      {"not json", "documents: a.fsa"},
      {"other format", R"({"format":"other","version":1,"documents":[]})"},
      {"newer version", R"({"format":"faultbox-experiment","version":2,"documents":[]})"},
      {"no list", R"({"format":"faultbox-experiment","version":1})"},
      {"entry not a path", R"({"format":"faultbox-experiment","version":1,"documents":[7]})"},
  };
  for (const auto& [name, text] : cases) {
    SCOPED_TRACE(name);
    // The "missing" case points at a path that is never written.
    const std::string path = text ? bench.WriteFile("x.fbexp", text) : bench.File("none.fbexp");
    test::MessageCapture capture;
    QFCExperiment experiment;
    // Each refusal reports message 962 exactly once and leaves no experiment open.
    EXPECT_FALSE(experiment.Load(path));
    EXPECT_FALSE(experiment.IsOpen());
    EXPECT_EQ(capture.Count(962), 1);
  }
}

// ---- the reporting operations and the error module behind them ----

TEST(ErrorReportingTest, WithoutAModuleNothingIsReported) {
  // Never started, so it has no error module behind it.
  QFCReporter app;  // never started
  // Warnings and information take the errors' way with another class.
  QFCErrorModuleAdapter& adapter = app.ErrorAdapter();
  std::string text;
  // All six calls fail with E_FAULTBOX.
  EXPECT_EQ((std::vector<HRESULT>{app.ReportError(47, "a"), app.ReportInternal(35, "1"),
                                  app.ShowReported(1, true), adapter.SetError(3, 47, "", "", 0),
                                  adapter.ClearAllErrors(), adapter.GetLastErrorText(1, &text, false)}),
            std::vector<HRESULT>(6, E_FAULTBOX));
  // The three queries answer zero or false instead of an error code.
  EXPECT_EQ(std::tuple(adapter.DisplayAllErrors(1, true), adapter.GetStackSize(1), adapter.IsErrorOnStack(1)),
            std::tuple(0, 0, false));
}

// The inserted texts and their order reach the command line's lines
// (DocCliTest.PinFileNamedInAnotherCase's warning 64).
TEST(ErrorReportingTest, ClassesNumbersAndTextsReachTheSink) {
  test::MessageCapture capture;
  EXPECT_EQ(TheReporter().ReportError(46, "pins.csv"), FAULTBOX_OK);
  EXPECT_EQ(TheReporter().ReportWarning(64, "a.csv", "b.csv", 1), FAULTBOX_OK);
  EXPECT_EQ(TheReporter().ReportInfo(115, "System 1"), FAULTBOX_OK);
  // An internal fault reaches the sink as number 35, with class 0 and 563 as its first insert.
  TheReporter().ReportInternalFault(563);

  // Being an ASSERT, it makes the indexing of records and shown below stay within four entries.
  ASSERT_EQ(capture.Numbers(), (std::vector<int>{46, 64, 115, 35}));
  // Error, warning, information and internal fault, in the order they were reported.
  const int classes[] = {3, 2, 1, 0};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(capture.records[i].errorClass, classes[i]);
  // Dialog kind 1 asks to show at once; internal faults are always shown.
  EXPECT_EQ(capture.shown, (std::vector<bool>{false, true, false, true}));
  EXPECT_EQ(capture.records[3].first, "563");
  EXPECT_EQ(TheReporter().Module()->GetStackSize(0), 0);  // everything shown was taken off the stack
}

TEST(ErrorReportingTest, StackOperationsWhileDisplayIsHeld) {
  test::MessageCapture capture;
  QFCErrorModuleAdapter& adapter = TheReporter().ErrorAdapter();
  // Holding the display keeps reported errors on the stack instead of passing them to the sink.
  adapter.SetMode(false);
  const int first = adapter.SetError(3, 46, "one", "", 0);
  const int second = adapter.SetError(2, 64, "two", "", 0);
  EXPECT_NE(first, second);
  // While display is held, the call succeeds but nothing reaches the sink.
  EXPECT_EQ(adapter.DisplayAllErrors(first, false), FAULTBOX_OK);
  EXPECT_TRUE(capture.records.empty());
  EXPECT_EQ(std::pair(adapter.GetStackSize(first), adapter.IsErrorOnStack(first)), std::pair(2, true));

  std::string text;
  // With true, the record is taken off the stack as its text is read, so only the first error is
  // left.
  EXPECT_EQ(adapter.GetLastErrorText(second, &text, true), FAULTBOX_OK);
  EXPECT_NE(text.find("two"), std::string::npos);
  EXPECT_FALSE(adapter.IsErrorOnStack(second));

  adapter.SetMode(true);
  adapter.SetError(1, 115, "three", "", 0);
  // Showing the first and then the last error takes both remaining records, 46 and 115, off the
  // stack.
  EXPECT_EQ(adapter.DisplayFirstError(first, false), FAULTBOX_OK);
  EXPECT_EQ(capture.Numbers(), (std::vector<int>{46}));
  EXPECT_EQ(adapter.DisplayLastError(first, false), FAULTBOX_OK);
  EXPECT_EQ(capture.Numbers(), (std::vector<int>{46, 115}));
  EXPECT_EQ(adapter.ClearLastError(), E_FAULTBOX);  // the stack is empty now
  EXPECT_EQ(adapter.ClearAllErrors(), FAULTBOX_OK);
}

TEST(ErrorReportingTest, AStackThatIsNeverShownStaysBounded) {
  ErrorModule module;
  module.Create(33, 0, 1, nullptr, "test");
  // Display is held, so nothing ever leaves the stack by being shown.
  module.SetMode(false);
  for (std::size_t i = 0; i < ErrorModule::kMaxRecords + 5; ++i)
    module.SetError(1, 0, 115, std::to_string(i), "");
  // Five more records than the cap still leave exactly kMaxRecords on the stack.
  EXPECT_EQ(static_cast<std::size_t>(module.GetStackSize(0)), ErrorModule::kMaxRecords);
  ErrorRecord last;
  ASSERT_TRUE(module.GetLastError(&last));
  // The newest record, number kMaxRecords + 4, is the last one, so reaching the cap does not
  // refuse new records.
  EXPECT_EQ(last.first, std::to_string(ErrorModule::kMaxRecords + 4));
}

// The command line prints result lines in this form; the known codes' form
// is seen in PinfileCliTest's result lines.
TEST(ResultCodesTest, UnknownCodesShowTheirNumber) {
  // An unknown code is written as 0x followed by eight zero-padded hexadecimal digits.
  EXPECT_EQ(ResultCodeText(0x12345), "0x00012345");
}

}  // namespace
}  // namespace faultbox
