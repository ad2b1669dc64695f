// Experiment requests of the host.
#include "host/QFCFaultboxExperiment.h"

#include "automation/QFCAutomationCall.h"
#include "host/QFCFaultboxApp.h"
#include "platform/FileHelper.h"
#include "platform/QFCReporter.h"
#include "systems/QFCFaultboxDoc.h"
#include "systems/QFCSystem.h"

namespace faultbox {

namespace {
// Message number reported when a script closes a document that has unsaved changes.
constexpr int kMsgScriptDroppedChanges = 119;
}  // namespace

// Only paths that match one of the app's templates are handled. An already open document is
// brought to the front. Otherwise the host opens the file, but only if it exists, and the document
// is looked up again because OpenDocument reports only success or failure.
void QFCFaultboxExperiment::OpenExperimentDocument(const std::string& path) {
  const QFCDocTemplate* found = FindTemplate(app_.GetTemplates(), path);
  QFIAtelierRemoteInterface* host = app_.GetHost();
  // A path of no known kind, or a missing host, ends the call before any lookup, so nothing is
  // selected.
  if (found == nullptr || host == nullptr) return;
  QFCFaultboxDoc* document = app_.FindDocument(path);
  if (document != nullptr) {
    host->SetDocumentVisible(document->GetPathName());
  } else if (QFCFileHelper::Exists(path)) {
    // The template's extension tells the host which kind of document to create for the path.
    if (host->OpenDocument(found->Extension(), path)) {
      document = app_.FindDocument(path);
      if (document != nullptr) host->SetDocumentVisible(document->GetPathName());
    }
  }
  // The navigator selection follows both branches; when the file is missing or the host's open
  // fails, `document` stays null and the selection is left unchanged.
  if (document != nullptr && app_.GetUi() != nullptr) app_.GetUi()->SelectSystem(document->GetSystem());
}

// A path of no known kind counts as closed. The loop looks the path up again after each close, so
// every open document of that file is closed in turn. This relies on a successful CloseDocument
// removing the document from what FindDocument finds; otherwise the loop would not end.
bool QFCFaultboxExperiment::CloseExperimentDocument(const std::string& path) {
  if (FindTemplate(app_.GetTemplates(), path) == nullptr) return true;
  bool allClosed = true;
  while (QFCFaultboxDoc* document = app_.FindDocument(path)) {
    // Clearing the system's modified flag lets the close below go ahead without a save question
    // while a script runs.
    if (QFCAutomationCall::InProgress() && document->IsModified()) {
      TheReporter().ReportError(kMsgScriptDroppedChanges, document->GetTitle());
      if (document->GetSystem() != nullptr) document->GetSystem()->ClearModified();
    }
    // The first failed close stops the loop; documents already closed stay closed, and the result
    // is false.
    if (!app_.CloseDocument(*document)) {
      allClosed = false;
      break;
    }
  }
  return allClosed;
}

bool QFCFaultboxExperiment::SaveExperimentDocument(const std::string& path) {
  // False for a path of another kind or without a host; otherwise the result is the host's
  // SaveDocument result for the open document.
  if (FindTemplate(app_.GetTemplates(), path) == nullptr || app_.GetHost() == nullptr) return false;
  QFCFaultboxDoc* document = app_.FindDocument(path);
  return document != nullptr && app_.GetHost()->SaveDocument(document->GetPathName());
}

// Returns an empty list when no document or no system is found for the path. Otherwise the list
// holds the pin file, then the class file, then each additional pin file.
std::vector<std::string> QFCFaultboxExperiment::GetDocumentFiles(const std::string& path) const {
  const QFCFaultboxDoc* document = app_.FindDocument(path);
  if (document == nullptr || document->GetSystem() == nullptr) return {};
  const QFCSystem& system = *document->GetSystem();
  std::vector<std::string> files{system.GetPinFilePath()};
  // The file the classes were read from: a default file when the pin file names none.
  files.push_back(system.GetFailureClassPathUsed().empty() ? system.GetFailureClassFile()
                                                           : system.GetFailureClassPathUsed());
  // The pin file names its additional files relative to its own folder.
  for (const std::string& additional : system.GetAdditionalPinFiles())
    files.push_back(QFCFileHelper::GetAbsolutePath(additional, system.GetPinFilePath()));
  return files;
}

// The result is kFilterFileMenuDone on every path. A null menu, another menu kind or a path of
// another kind leaves the menu untouched.
int QFCFaultboxExperiment::FilterFileMenu(QFIPopupMenu* menu, int menuKind, const std::string& path) {
  if (menu != nullptr && menuKind == kFileMenuOfDocument &&
      FindTemplate(app_.GetTemplates(), path) != nullptr)
    menu->Destroy();
  return kFilterFileMenuDone;
}

// Documents that never had a file (empty path name) are skipped. An empty list also comes back
// when there is no experiment access or it gives no management.
std::vector<std::string> QFCFaultboxExperiment::CollectOpenDocuments() const {
  std::vector<std::string> paths;
  QFIExperimentManagement* management =
      app_.GetExperimentAccess() != nullptr ? app_.GetExperimentAccess()->Get() : nullptr;
  if (management == nullptr) return paths;
  for (const QFCFaultboxDoc* document : app_.GetOpenDocuments()) {
    if (document->GetPathName().empty()) continue;
    const std::string path = QFCFileHelper::ToNative(document->GetPathName());
    // The native form is both what the management is asked about and what is returned, so callers
    // can pass these paths straight back to it.
    if (management->IsInExperiment(path)) paths.push_back(path);
  }
  return paths;
}

// This overload looks each experiment path up again and stops at the first modified document; the
// return value always equals `anyModified`.
bool QFCFaultboxExperiment::CollectOpenDocuments(bool& anyModified) const {
  anyModified = false;
  for (const std::string& path : CollectOpenDocuments()) {
    // A path that FindDocument does not resolve counts as unmodified.
    const QFCFaultboxDoc* document = app_.FindDocument(path);
    if (document != nullptr && document->IsModified()) {
      anyModified = true;
      break;
    }
  }
  return anyModified;
}

}  // namespace faultbox
