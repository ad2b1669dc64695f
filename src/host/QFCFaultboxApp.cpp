// Start-up, shut-down and the desktop's documents.
#include "host/QFCFaultboxApp.h"

#include "automation/QFCFaultInjectionImpl.h"
#include "automation/QFCOpenDocuments.h"
#include "host/QFCFaultboxExperiment.h"
#include "patterns/QFCAbstractFailurePattern.h"
#include "platform/FileHelper.h"
#include "platform/MessageTable.h"
#include "platform/QFCReporter.h"
#include "platform/UserMode.h"
#include "systems/QFCFaultboxDoc.h"
#include "systems/QFCSystem.h"
#include "systems/QFCSystemAdmin.h"

namespace faultbox {

namespace {
constexpr const char* kNoErrorModule = "Could not create error module";
constexpr int kStrErrorModuleName = 6706;
constexpr int kStrStarted = 6704;
constexpr int kStrToolWindow = 6733;
constexpr int kMsgUserMode = 183;
constexpr int kHostErrorLevel = 2;
}  // namespace

QFIExperimentManagement* QFCExperimentAccessProvider::Get() {
  // Looked up lazily and asked again on every call while the host still answers nullptr.
  if (management_ == nullptr) management_ = host_.GetExperimentManagement();
  return management_;
}

QFCFaultboxApp::QFCFaultboxApp() = default;

QFCFaultboxApp::~QFCFaultboxApp() {
  // Shutdown runs only after a start-up that finished; started_ is set only on full success.
  if (started_) Shutdown();
}

bool QFCFaultboxApp::Startup(std::shared_ptr<QFCFaultInjectionImpl> root, QFIAtelierRemoteInterface& host,
                             QFIComponentUi& ui) {
  // Cleared so that CompletedSteps reflects only this run.
  steps_.clear();
  // Fails lets tests force any step to fail. This first step is the only one that reports its
  // failure through a message box.
  if (Fails(Step::kErrorModule) || !TheReporter().StartReporting()) {
    host.ShowMessageBox(kNoErrorModule);
    return false;
  }
  steps_.push_back(Step::kErrorModule);

  host_ = &host;
  ui_ = &ui;
  const char* moduleName = ResourceString(kStrErrorModuleName);
  if (Fails(Step::kHostErrorManager) ||
      !host.InitErrorModuleManager(*TheReporter().Module(), moduleName ? moduleName : "",
                                   QFCReporter::kMainModule, kHostErrorLevel))
    return false;
  steps_.push_back(Step::kHostErrorManager);

  if (Fails(Step::kExperimentAccess)) return false;
  // The access provider is created before the experiment, which receives this application object.
  experimentAccess_ = std::make_unique<QFCExperimentAccessProvider>(host);
  experiment_ = std::make_unique<QFCFaultboxExperiment>(*this);
  steps_.push_back(Step::kExperimentAccess);

  if (Fails(Step::kSystemAdmin)) return false;
  // The host's root is used when given, otherwise one is created. A root without an owner fails
  // the step.
  root_ = root ? std::move(root) : QFCFaultInjectionImpl::Create();
  if (root_->GetOwner() == nullptr) return false;
  steps_.push_back(Step::kSystemAdmin);

  if (Fails(Step::kTemplates)) return false;
  templates_ = ComponentTemplates();
  const char* toolTitle = ResourceString(kStrToolWindow);
  toolWindows_ = {{toolTitle ? toolTitle : "", "QFCToolWndBase"}};
  steps_.push_back(Step::kTemplates);

  userMode_ = faultbox::GetUserMode();
  // The user-mode message is shown only in user mode 2, and its return value is ignored.
  if (userMode_ == 2) {
    if (Fails(Step::kUserModeMessage)) return false;
    QFCErrorModuleAdapter& adapter = TheReporter().ErrorAdapter();
    (void)TheReporter().ShowReported(adapter.SetError(0, kMsgUserMode, "2", "", 0), false);
    steps_.push_back(Step::kUserModeMessage);
  }

  if (Fails(Step::kOutputLine)) return false;
  host.PrintToOutputWindow(ResourceText(kStrStarted, {FAULTBOX_VERSION_TEXT}));
  steps_.push_back(Step::kOutputLine);
  // Set only after every step has succeeded.
  started_ = true;
  return true;
}

std::string QFCFaultboxApp::ActivatedSystems() const {
  std::string names;
  if (!root_ || root_->GetOwner() == nullptr) return names;
  const QFCSystemAdmin& admin = root_->GetOwner()->GetAdmin();
  // Example: systems A (activated), B, and C (activated) give "A, C". Without a root or owner the
  // result is "".
  for (int i = 0; i < admin.GetCount(); ++i)
    if (admin.GetAt(i)->IsPatternActivated())
      names += (names.empty() ? "" : ", ") + admin.GetAt(i)->GetName();
  return names;
}

HRESULT QFCFaultboxApp::DeactivateAll() {
  // Without a root or owner there is nothing to switch off, so the call succeeds.
  if (!root_ || root_->GetOwner() == nullptr) return FAULTBOX_OK;
  QFCSystemAdmin& admin = GetSystemAdmin();
  const HRESULT result = admin.DeactivateAll();
  // Success returns the admin's own code unchanged.
  if (Succeeded(result)) return result;
  // A relay that may still be on is worse than a bench that lost its state.
  std::vector<QFCSystem*> connected;
  admin.GetConnectedSystems(connected);
  HRESULT reset = FAULTBOX_OK;
  for (QFCSystem* system : connected)
    if (const HRESULT r = system->ResetHardware(); Failed(r) && Succeeded(reset)) reset = r;
  return Succeeded(reset) ? FAULTBOX_OK : reset;
}

bool QFCFaultboxApp::QueryExit() {
  const std::string activated = ActivatedSystems();
  // Nothing is activated, so exit is allowed without asking.
  if (activated.empty()) return true;
  // Without a UI, or when the user declines, the desktop stays open.
  if (ui_ == nullptr || !ui_->AskDeactivateBeforeExit(activated)) return false;
  // DeactivateAll resets what it could not switch off; a reset that fails
  // too keeps the desktop open, so that the user sees a bench still switched.
  return Succeeded(DeactivateAll()) && ActivatedSystems().empty();
}

void QFCFaultboxApp::Shutdown() {
  // A host that ends without asking (or after a failed question) still
  // leaves no relay switched.
  if (!ActivatedSystems().empty()) (void)DeactivateAll();
  if (root_ && root_->GetOwner() != nullptr) {
    QFCOpenDocuments& documents = *root_->GetOwner();
    // The UI hears of each document before CloseAll runs.
    for (QFCFaultboxDoc* document : documents.GetDocuments())
      if (ui_ != nullptr) ui_->DocumentClosed(*document);
    (void)documents.CloseAll();
  }
  // Teardown runs in roughly the reverse order of start-up, and the host and UI pointers are
  // cleared last.
  experiment_.reset();
  experimentAccess_.reset();
  root_.reset();
  host_ = nullptr;
  ui_ = nullptr;
  started_ = false;
}

QFCOpenDocuments& QFCFaultboxApp::GetDocuments() {
  // Dereferenced without a check, so this is valid only while a root with an owner exists, for
  // example after a successful Startup.
  return *root_->GetOwner();
}
QFCSystemAdmin& QFCFaultboxApp::GetSystemAdmin() {
  return GetDocuments().GetAdmin();
}

void QFCFaultboxApp::PrintToOutputWindow(const std::string& text) {
  if (host_ != nullptr) host_->PrintToOutputWindow(text);
}

std::vector<QFCFaultboxDoc*> QFCFaultboxApp::GetOpenDocuments() const {
  if (!root_ || root_->GetOwner() == nullptr) return {};
  return root_->GetOwner()->GetDocuments();
}

QFCFaultboxDoc* QFCFaultboxApp::FindDocument(const std::string& path) const {
  for (QFCFaultboxDoc* document : GetOpenDocuments())
    if (!document->GetPathName().empty() && QFCFileHelper::SameFile(document->GetPathName(), path))
      return document;
  return nullptr;
}

QFCFaultboxDoc* QFCFaultboxApp::FindDocument(const QFCSystem* system) const {
  if (!root_ || root_->GetOwner() == nullptr) return nullptr;
  return root_->GetOwner()->FindDocument(system);
}

QFCFaultboxDoc* QFCFaultboxApp::NewDocument(const std::string& extension, const std::string& pinFile,
                                            std::int32_t ecuVersion, const std::string& author,
                                            const std::string& description) {
  // The platform comes from the extension via PlatformOfPath.
  auto document =
      std::make_unique<QFCFaultboxDoc>(GetSystemAdmin(), QFCFaultboxDoc::PlatformOfPath(extension));
  // If initialisation fails, the unique_ptr destroys the unadopted document.
  if (!document->OnNewDocument(pinFile, ecuVersion, author, description)) return nullptr;
  // The raw pointer is taken before the move, because the unique_ptr is empty afterwards.
  QFCFaultboxDoc* made = document.get();
  if (Failed(GetDocuments().Adopt(std::move(document)))) return nullptr;
  return made;
}

QFCFaultboxDoc* QFCFaultboxApp::OpenDocument(const std::string& path) {
  // An already-open document is returned as it is and selected in the UI.
  if (QFCFaultboxDoc* open = FindDocument(path)) {
    if (ui_ != nullptr) ui_->SelectSystem(open->GetSystem());
    return open;
  }
  QFCSystem* system = nullptr;
  // Opened by absolute path, then looked up by the system that Open produced.
  if (Failed(GetDocuments().Open(QFCFileHelper::GetAbsolutePath(path, {}), {}, system))) return nullptr;
  return FindDocument(system);
}

bool QFCFaultboxApp::SaveDocument(QFCFaultboxDoc& document, const std::string& path) {
  const bool saved = document.OnSaveDocument(QFCFileHelper::GetAbsolutePath(path, {}));
  // The host is told only after a successful save, with the document's new path name.
  if (saved && host_ != nullptr) host_->DocumentSaved(document.GetPathName());
  return saved;
}

bool QFCFaultboxApp::CloseDocument(QFCFaultboxDoc& document) {
  QFCSystem* system = document.GetSystem();
  // With an activated pattern there is no save question, and the refusal comes from Close itself.
  if (system != nullptr && system->IsPatternActivated()) {
    // The document's own refusal (message 85) tells the user why.
    return Succeeded(GetDocuments().Close(system));
  }
  if (document.IsModified() && ui_ != nullptr) {
    switch (ui_->AskSaveChanges(document)) {
      case QFIComponentUi::SaveAnswer::kCancel:
        return false;
      case QFIComponentUi::SaveAnswer::kSave: {
        std::string path = document.GetPathName();
        // A document that never had a file goes where the user says; cancelling keeps it open.
        if (path.empty() && host_ != nullptr) {
          std::string filter;
          for (const QFCDocTemplate& t : templates_)
            if (t.platform == document.GetPlatform()) filter = t.filterName;
          path = host_->AskSavePath(document.GetTitle(), filter);
        }
        // An empty path, meaning the user cancelled the save dialog, or a failed save keeps the
        // document open.
        if (path.empty() || !SaveDocument(document, path)) return false;
        break;
      }
      case QFIComponentUi::SaveAnswer::kDiscard:
        break;
    }
  }
  // The UI is told before Close, so it hears of the closing even if Close then fails.
  if (ui_ != nullptr) ui_->DocumentClosed(document);
  return Succeeded(GetDocuments().Close(system));
}

}  // namespace faultbox
