// The component's application object inside a host: start-up and shut-down,
// the documents of the desktop, the user mode and the command that switches
// every pattern off.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/QFCDocTemplate.h"
#include "host/QFIAtelierRemoteInterface.h"
#include "platform/ResultCodes.h"

namespace faultbox {

class QFCFaultInjectionImpl;
class QFCFaultboxDoc;
class QFCFaultboxExperiment;
class QFCOpenDocuments;
class QFCSystem;
class QFCSystemAdmin;

// The host's experiment management, looked up on first use and again until
// the host offers one.
class QFCExperimentAccessProvider {
 public:
  explicit QFCExperimentAccessProvider(QFIAtelierRemoteInterface& host) : host_(host) {}
  QFIExperimentManagement* Get();

 private:
  QFIAtelierRemoteInterface& host_;
  QFIExperimentManagement* management_ = nullptr;
};

// A tool window the component offers the host.
struct QFTToolWindowDescription {
  std::string title;
  std::string windowClass;
};

class QFCFaultboxApp {
 public:
  // The start-up steps, in their order.
  enum class Step {
    kErrorModule,
    kHostErrorManager,
    kExperimentAccess,
    kSystemAdmin,
    kTemplates,
    kUserModeMessage,
    kOutputLine,
  };
  // Command of the host that switches every pattern off.
  static constexpr int kCmdDeactivateAll = 40031;

  QFCFaultboxApp();
  ~QFCFaultboxApp();
  QFCFaultboxApp(const QFCFaultboxApp&) = delete;
  QFCFaultboxApp& operator=(const QFCFaultboxApp&) = delete;

  // Runs the start-up steps in order; the first that fails ends it with
  // false. `root` is the host's automation root object, whose documents the
  // desktop shares with scripts (made here when the host has none).
  bool Startup(std::shared_ptr<QFCFaultInjectionImpl> root, QFIAtelierRemoteInterface& host,
               QFIComponentUi& ui);
  // Whether the desktop may close now: with a pattern switched on, the user
  // decides to deactivate (the hardware is reset when that fails) or to stay.
  bool QueryExit();
  // Closes every document (without questions: QueryExit came first) and
  // lets go of the host.
  void Shutdown();
  bool IsStarted() const { return started_; }
  // The steps done so far by the last start-up.
  const std::vector<Step>& CompletedSteps() const { return steps_; }
  // For tests of the failure paths: the step that is to fail.
  void FailStepForTest(Step step) { failStep_ = static_cast<int>(step); }

  int GetUserMode() const { return userMode_; }
  QFCSystemAdmin& GetSystemAdmin();
  QFCOpenDocuments& GetDocuments();
  const std::shared_ptr<QFCFaultInjectionImpl>& GetRoot() const { return root_; }
  const std::vector<QFCDocTemplate>& GetTemplates() const { return templates_; }
  const std::vector<QFTToolWindowDescription>& GetToolWindows() const { return toolWindows_; }
  QFIAtelierRemoteInterface* GetHost() const { return host_; }
  QFIComponentUi* GetUi() const { return ui_; }
  QFCExperimentAccessProvider* GetExperimentAccess() const { return experimentAccess_.get(); }
  QFCFaultboxExperiment& GetExperiment() { return *experiment_; }
  void PrintToOutputWindow(const std::string& text);

  // Documents of the desktop. A new document on a pin file (message 115).
  QFCFaultboxDoc* NewDocument(const std::string& extension, const std::string& pinFile,
                              std::int32_t ecuVersion, const std::string& author,
                              const std::string& description);
  // Opens the file; a document that is open already is selected in the
  // navigator and answered as it is. nullptr when it cannot be loaded.
  QFCFaultboxDoc* OpenDocument(const std::string& path);
  bool SaveDocument(QFCFaultboxDoc& document, const std::string& path);
  // Closes after asking to save a modified document; refused (message 85)
  // while a pattern is activated, or when the user cancels.
  bool CloseDocument(QFCFaultboxDoc& document);
  // The open document of that file, or nullptr.
  QFCFaultboxDoc* FindDocument(const std::string& path) const;
  QFCFaultboxDoc* FindDocument(const QFCSystem* system) const;
  std::vector<QFCFaultboxDoc*> GetOpenDocuments() const;

  // Command 40031: every activated pattern off; when that fails, the
  // hardware of every connected system is reset so that no relay stays on.
  [[nodiscard]] HRESULT DeactivateAll();
  // The names of the systems with an activated pattern, joined by ", ".
  std::string ActivatedSystems() const;

 private:
  bool Fails(Step step) const { return failStep_ == static_cast<int>(step); }

  std::shared_ptr<QFCFaultInjectionImpl> root_;
  QFIAtelierRemoteInterface* host_ = nullptr;
  QFIComponentUi* ui_ = nullptr;
  std::unique_ptr<QFCExperimentAccessProvider> experimentAccess_;
  std::unique_ptr<QFCFaultboxExperiment> experiment_;
  std::vector<QFCDocTemplate> templates_;
  std::vector<QFTToolWindowDescription> toolWindows_;
  std::vector<Step> steps_;
  int userMode_ = 0;
  int failStep_ = -1;
  bool started_ = false;
};

}  // namespace faultbox
