// The component's answers to the host's experiment requests: which of its
// documents to open, save or close, and which files belong to a document.
#pragma once

#include <string>
#include <vector>

namespace faultbox {

class QFCFaultboxApp;

// A popup menu of the host that the component may take away.
class QFIPopupMenu {
 public:
  virtual ~QFIPopupMenu() = default;
  virtual void Destroy() = 0;
};

class QFCFaultboxExperiment {
 public:
  // The menu kind of the host's file menu entries for one document.
  static constexpr int kFileMenuOfDocument = 3;
  static constexpr int kFilterFileMenuDone = 4;

  explicit QFCFaultboxExperiment(QFCFaultboxApp& app) : app_(app) {}

  // Shows the open document of that file, else has the host open it; then
  // its system is selected in the navigator. A path of another kind is left alone.
  void OpenExperimentDocument(const std::string& path);
  // Closes the documents of that file. A close that a script asks for drops
  // unsaved changes (message 119); otherwise a modified document asks to be
  // saved. False when one stays open (activated pattern, user's cancel).
  bool CloseExperimentDocument(const std::string& path);
  // Has the host save the document of that file; false when none is open.
  bool SaveExperimentDocument(const std::string& path);
  // Pin file, failure class file, then the additional pin files; empty when
  // no document of that file is open. The document itself is not listed.
  std::vector<std::string> GetDocumentFiles(const std::string& path) const;
  // For the document entries of the host's file menu: the component's own
  // documents offer no such menu, so it is destroyed. Always 4.
  int FilterFileMenu(QFIPopupMenu* menu, int menuKind, const std::string& path);
  // The paths of the open documents that belong to the host's experiment, in
  // the order found.
  std::vector<std::string> CollectOpenDocuments() const;
  // The short form: whether one of them has unsaved changes.
  bool CollectOpenDocuments(bool& anyModified) const;

 private:
  QFCFaultboxApp& app_;
};

}  // namespace faultbox
