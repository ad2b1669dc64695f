// Opening, closing and saving the documents of scripts.
#include "automation/QFCOpenDocuments.h"

#include <algorithm>

#include "automation/AutomationLookup.h"
#include "automation/QFCAutomationCall.h"
#include "automation/QFCFaultInjectionImpl.h"
#include "automation/QFCSystemsImpl.h"
#include "platform/QFCReporter.h"
#include "platform/FileHelper.h"
#include "systems/QFCFaultboxDoc.h"
#include "systems/QFCSystem.h"

namespace faultbox {

namespace {
constexpr int kMsgFileMissing = 46;
constexpr int kMsgOpenWithOtherPinFile = 66;
constexpr int kTextCannotOpen = 6715;
}  // namespace

QFCOpenDocuments::QFCOpenDocuments() = default;

QFCOpenDocuments::~QFCOpenDocuments() {
  // The wrapper is a shared pointer that other holders can keep alive past this object, so it is
  // detached before the documents it could reach are cleared.
  if (wrapper_) wrapper_->Detach();
  // Documents are destroyed here without OnCloseDocument, so nothing can refuse. Clearing them
  // explicitly also ends them before admin_, which they refer to, and before wrapper_ is released.
  documents_.clear();
}

std::shared_ptr<QFCSystemsImpl> QFCOpenDocuments::GetWrapper() {
  // Created on the first call with this collection as its owner; every later call returns that
  // same instance.
  if (!wrapper_) wrapper_ = std::make_shared<QFCSystemsImpl>(this);
  return wrapper_;
}

HRESULT QFCOpenDocuments::Open(const std::string& fileName, const std::string& pinFile, QFCSystem*& system) {
  // Cleared first, so every failing return leaves the caller with nullptr.
  system = nullptr;
  // The document is checked before the pin file, and an empty pin file is skipped. For example, an
  // existing document with a pin file that is a directory reports message 46 naming the pin file
  // and returns E_FAULTBOX_CANN_NOT_OPEN_FILE.
  for (const std::string* path : {&fileName, &pinFile}) {
    if (path == &pinFile && pinFile.empty()) continue;
    if (!QFCFileHelper::Exists(*path) || QFCFileHelper::IsDirectory(*path)) {
      TheReporter().ReportError(kMsgFileMissing, *path);
      return RaiseError(E_FAULTBOX_CANN_NOT_OPEN_FILE, AutomationText(kTextCannotOpen, {*path}));
    }
  }
  // The unique_ptr owns the new document until it is stored, so each early return below destroys
  // it.
  auto document = std::make_unique<QFCFaultboxDoc>(admin_, QFCFaultboxDoc::PlatformOfPath(fileName));
  if (!pinFile.empty()) document->SetPinFileReplacement(pinFile);
  // A false result covers both a load that failed and a document whose system is open already; the
  // branch below tells the two apart.
  if (!document->OnOpenDocument(fileName)) {
    // Open already: the script works on that system, as a second copy
    // of the document cannot exist.
    if (QFCSystem* open = document->GetAlreadyOpenSystem();
        open != nullptr && FindDocument(open) != nullptr) {
      // The open system stays on its pin file: going on with it would leave
      // the script on a wiring it did not ask for.
      if (!pinFile.empty() &&
          !QFCFileHelper::SameFile(open->GetPinFilePath(), QFCFileHelper::GetAbsolutePath(pinFile, {}))) {
        TheReporter().ReportError(kMsgOpenWithOtherPinFile, open->GetName(), open->GetPinFilePath());
        return E_FAULTBOX_INVALID_PARAMETER;
      }
      system = open;
      return FAULTBOX_OK;
    }
    // Reasons reported earlier in this automation call are appended, so the raised error says why
    // the load failed.
    std::string description = AutomationText(kTextCannotOpen, {fileName});
    if (std::string reasons = ReasonsReportedInCall(); !reasons.empty()) description += " " + reasons;
    return RaiseError(E_FAULTBOX_FILE_IS_NOT_OPENED, std::move(description));
  }
  QFCSystem* opened = document->GetSystem();
  if (const auto& prepare = QFCFaultInjectionImpl::GetScriptHardware().systemOpened) {
    // A system without the hardware the script chose must not reach another.
    if (const HRESULT prepared = prepare(*opened); Failed(prepared)) {
      // A system that failed the hardware hook is closed through its document and never enters
      // documents_.
      document->OnCloseDocument();
      return prepared;
    }
  }
  system = opened;
  // Appended only after every check has passed, so GetDocuments keeps the order of opening and a
  // failed open leaves the list unchanged.
  documents_.push_back(std::move(document));
  return FAULTBOX_OK;
}

std::vector<QFCFaultboxDoc*> QFCOpenDocuments::GetDocuments() const {
  std::vector<QFCFaultboxDoc*> result;
  for (const auto& document : documents_) result.push_back(document.get());
  return result;
}

HRESULT QFCOpenDocuments::Adopt(std::unique_ptr<QFCFaultboxDoc> document) {
  // Refused before the hardware hook runs, because the hook needs a system to work on.
  if (!document || document->GetSystem() == nullptr) return E_FAULTBOX_NULL_POINTER;
  if (const auto& prepare = QFCFaultInjectionImpl::GetScriptHardware().systemOpened) {
    if (const HRESULT prepared = prepare(*document->GetSystem()); Failed(prepared)) {
      document->OnCloseDocument();
      return prepared;
    }
  }
  documents_.push_back(std::move(document));
  return FAULTBOX_OK;
}

QFCFaultboxDoc* QFCOpenDocuments::FindDocument(const QFCSystem* system) const {
  if (system == nullptr) return nullptr;
  // A linear search by pointer identity; the first document holding that system is returned.
  for (const auto& document : documents_)
    if (document->GetSystem() == system) return document.get();
  return nullptr;
}

HRESULT QFCOpenDocuments::Close(const QFCSystem* system) {
  const auto it = std::find_if(documents_.begin(), documents_.end(), [&](const auto& document) {
    // A null system matches no document, so closing nullptr gives E_FAULTBOX.
    return system && document->GetSystem() == system;
  });
  if (it == documents_.end()) return E_FAULTBOX;
  // A refused close keeps the document listed, so a later Close or CloseAll can try again.
  if (!(*it)->OnCloseDocument()) return E_FAULTBOX;
  documents_.erase(it);
  return FAULTBOX_OK;
}

HRESULT QFCOpenDocuments::CloseAll() {
  HRESULT result = FAULTBOX_OK;
  // Every document that can be closed is, even behind one that stays.
  for (auto it = documents_.begin(); it != documents_.end();) {
    if ((*it)->OnCloseDocument()) {
      // erase returns the next element, so the loop neither skips nor revisits a document.
      it = documents_.erase(it);
    } else {
      result = E_FAULTBOX;
      ++it;
    }
  }
  return result;
}

HRESULT QFCOpenDocuments::Save(const QFCSystem* system) {
  QFCFaultboxDoc* document = FindDocument(system);
  if (document == nullptr) return E_FAULTBOX;
  // The document is written back to its own path name; a false result from the document becomes
  // E_FAULTBOX.
  return document->OnSaveDocument(document->GetPathName()) ? FAULTBOX_OK : E_FAULTBOX;
}

}  // namespace faultbox
