// What the component needs of the application that hosts it: the host's
// remote interface (output window, status bar, documents by kind and path, the
// experiment management) and the questions only a user in front of the
// screen can answer. The desktop implements them; tests implement them too.
#pragma once

#include <string>

namespace faultbox {

class ErrorModule;
class QFCSystem;
class QFCFaultboxDoc;

// The host's experiment management: the experiment that is open, if any.
class QFIExperimentManagement {
 public:
  virtual ~QFIExperimentManagement() = default;
  // True while an experiment is open.
  virtual bool HasExperiment() const = 0;
  // The path query: whether the document file belongs to the open experiment.
  virtual bool IsInExperiment(const std::string& path) const = 0;
  virtual bool AddDocument(const std::string& path) = 0;
  virtual bool RemoveDocument(const std::string& path) = 0;
};

class QFIAtelierRemoteInterface {
 public:
  virtual ~QFIAtelierRemoteInterface() = default;

  virtual void PrintToOutputWindow(const std::string& text) = 0;
  virtual void SetStatusText(const std::string& text) = 0;
  // A plain message box, for what must be said before any error module exists.
  virtual void ShowMessageBox(const std::string& text) = 0;
  // The host's error module manager takes the component's module: from now on
  // the host shows its messages. False when the host cannot.
  virtual bool InitErrorModuleManager(ErrorModule& module, const std::string& name, int mainModule,
                                      int level) = 0;
  // Opening and saving by document kind (the template's extension, ".fsa" or
  // ".fss") and path; the host keeps the document's frame.
  virtual bool OpenDocument(const std::string& kind, const std::string& path) = 0;
  virtual bool SaveDocument(const std::string& path) = 0;
  // Asks where a document that never had a file is to be saved, as Save As
  // does; `filter` is a file dialog's filter ("Faultbox KR60 documents (*.fsa)").
  // "" when the user cancels.
  virtual std::string AskSavePath(const std::string& suggested, const std::string& filter) = 0;
  // Brings the frame of an open document to the front.
  virtual void SetDocumentVisible(const std::string& path) = 0;
  // nullptr when the host has no experiment management.
  virtual QFIExperimentManagement* GetExperimentManagement() = 0;
  // A document was written to `path` (its recent files list).
  virtual void DocumentSaved(const std::string& path) { (void)path; }
  // A hardware operation runs on a worker thread: until it ends, nothing
  // but the command that switches every pattern off may touch the model.
  virtual void SetBusy(bool busy) { (void)busy; }
};

// Questions and views that belong to the component's own windows.
class QFIComponentUi {
 public:
  enum class SaveAnswer { kSave, kDiscard, kCancel };
  virtual ~QFIComponentUi() = default;
  // A modified document is about to close.
  virtual SaveAnswer AskSaveChanges(const QFCFaultboxDoc& document) = 0;
  // The desktop is about to close with a pattern switched on: true to
  // deactivate and close, false to stay open.
  virtual bool AskDeactivateBeforeExit(const std::string& systems) = 0;
  // The navigator shows the system as the one in use.
  virtual void SelectSystem(QFCSystem* system) = 0;
  // The document's frame is to go (the document is closed).
  virtual void DocumentClosed(QFCFaultboxDoc& document) = 0;
};

}  // namespace faultbox
