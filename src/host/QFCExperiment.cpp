// Experiment files: JSON, document paths relative to the file.
#include "host/QFCExperiment.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/AtomicFile.h"
#include "platform/FileHelper.h"
#include "platform/QFCReporter.h"

namespace faultbox {

namespace {
constexpr int kMsgCannotWriteFile = 912;
constexpr int kMsgBadExperiment = 962;
constexpr int kMsgExportFailed = 963;
// An experiment file lists documents, not data: anything larger is not one.
constexpr std::uintmax_t kMaxFileSize = 1 << 20;

std::string Normal(const std::string& path) {
  // Every stored or compared path goes through this absolute form.
  return QFCFileHelper::GetAbsolutePath(path, {});
}

bool Same(const std::string& a, const std::string& b) {
  // Differing spellings fall back to QFCFileHelper::SameFile.
  return a == b || QFCFileHelper::SameFile(a, b);
}

// The deepest folder holding every path (each absolute, with '/').
std::string CommonFolder(const std::vector<std::string>& paths) {
  // Needs at least one path, because of front(). Example: common "/a/b/" against "/a/c/x" pops to
  // "/a/b", then cuts after the last '/' to "/a/", which "/a/c/x" starts with.
  std::string common = QFCFileHelper::Folder(paths.front());
  for (const std::string& path : paths) {
    // The loop stops at a single character, so the result never shrinks below "/".
    while (common.size() > 1 && path.compare(0, common.size(), common) != 0) {
      common.pop_back();
      common = common.substr(0, common.rfind('/') + 1);
    }
  }
  return common.empty() ? "/" : common;
}
}  // namespace

void QFCExperiment::New() {
  path_.clear();
  documents_.clear();
  open_ = true;
  modified_ = false;
}

void QFCExperiment::Close() {
  path_.clear();
  documents_.clear();
  open_ = false;
  modified_ = false;
}

bool QFCExperiment::Load(const std::string& path) {
  const std::string absolute = Normal(path);
  std::error_code ec;
  // A missing or unreadable file sets ec, and its message becomes the reason.
  const auto size = std::filesystem::file_size(absolute, ec);
  std::string reason;
  std::vector<std::string> documents;
  if (ec) {
    reason = ec.message();
  } else if (size > kMaxFileSize) {
    reason = "the file is too large for an experiment";
  } else {
    std::ifstream in(absolute, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    // With exceptions disabled, bad JSON yields a discarded value instead of throwing.
    const nlohmann::json json = nlohmann::json::parse(text.str(), nullptr, false);
    if (json.is_discarded() || !json.is_object()) {
      reason = "not a JSON object";
    } else if (json.value("format", "") != kFormat) {
      reason = std::string("\"format\" is not \"") + kFormat + "\"";
    } else if (!json.contains("version") || !json["version"].is_number_integer() ||
               json["version"].get<int>() > kVersion) {
      reason = "a \"version\" this program does not know";
    } else if (!json.contains("documents") || !json["documents"].is_array()) {
      reason = "no \"documents\" list";
    } else {
      for (const auto& entry : json["documents"]) {
        // One bad entry rejects the whole file, and no documents are kept.
        if (!entry.is_string() || entry.get<std::string>().empty()) {
          reason = "a document entry is not a path";
          break;
        }
        // Relative entries are resolved against the experiment file's absolute path.
        documents.push_back(QFCFileHelper::GetAbsolutePath(entry.get<std::string>(), absolute));
      }
    }
  }
  // Every failure returns before any member changes, so the open experiment stays as it was.
  if (!reason.empty()) {
    TheReporter().ReportError(kMsgBadExperiment, absolute, reason);
    return false;
  }
  path_ = absolute;
  documents_ = std::move(documents);
  open_ = true;
  modified_ = false;
  return true;
}

bool QFCExperiment::Save(const std::string& path) {
  const std::string absolute = Normal(path);
  // Documents are written relative to the target path, so saving under a new name rebases every
  // entry.
  nlohmann::json json = {{"format", kFormat}, {"version", kVersion}, {"documents", nlohmann::json::array()}};
  for (const std::string& document : documents_)
    json["documents"].push_back(QFCFileHelper::GetRelativePath(document, absolute));
  const std::string text = json.dump(2) + "\n";
  std::string error;
  // On a failed write the members stay as they were, and modified_ keeps its value.
  if (!WriteFileAtomic(absolute, text, &error)) {
    TheReporter().ReportError(kMsgCannotWriteFile, absolute, error);
    return false;
  }
  path_ = absolute;
  open_ = true;
  modified_ = false;
  return true;
}

bool QFCExperiment::IsInExperiment(const std::string& path) const {
  const std::string absolute = Normal(path);
  // A closed experiment contains nothing.
  return open_ && std::any_of(documents_.begin(), documents_.end(),
                              [&](const std::string& d) { return Same(d, absolute); });
}

bool QFCExperiment::AddDocument(const std::string& path) {
  // Duplicates, whether by spelling or by SameFile, are refused through IsInExperiment.
  if (!open_ || path.empty() || IsInExperiment(path)) return false;
  documents_.push_back(Normal(path));
  modified_ = true;
  return true;
}

// Works whether or not the experiment is open, and removes only the first match.
bool QFCExperiment::RemoveDocument(const std::string& path) {
  const std::string absolute = Normal(path);
  const auto it = std::find_if(documents_.begin(), documents_.end(),
                               [&](const std::string& d) { return Same(d, absolute); });
  if (it == documents_.end()) return false;
  documents_.erase(it);
  modified_ = true;
  return true;
}

std::string QFCExperiment::Export(const std::string& folder, const FilesOfDocument& filesOf) const {
  namespace fs = std::filesystem;
  // The copies are laid out relative to the saved file's folder, so an unsaved experiment cannot
  // be exported.
  if (path_.empty()) {
    TheReporter().ReportError(kMsgExportFailed, folder, "save the experiment first");
    return {};
  }
  // The experiment file comes first, then each document followed by its extra files. Empty names
  // are skipped.
  std::vector<std::string> files{path_};
  for (const std::string& document : documents_) {
    files.push_back(document);
    if (filesOf)
      for (const std::string& file : filesOf(document))
        if (!file.empty()) files.push_back(Normal(file));
  }
  // Every file starts with base, so cutting base.size() characters leaves its path relative to the
  // common folder.
  const std::string base = CommonFolder(files);
  const std::string target = Normal(folder);
  std::error_code ec;
  // An error here is not checked itself; a missing target surfaces in the per-file steps below.
  fs::create_directories(target, ec);
  for (const std::string& file : files) {
    // Example: base "/bench/", file "/bench/docs/a.fsa", target "/out" give "/out/docs/a.fsa".
    const std::string copy = target + "/" + file.substr(base.size());
    // When a copy would land on its own source, for example with the target equal to base, the
    // export stops.
    if (Same(copy, file)) {
      TheReporter().ReportError(kMsgExportFailed, target, "the folder holds the experiment itself");
      return {};
    }
    fs::create_directories(fs::path(copy).parent_path(), ec);
    if (!ec) fs::copy_file(file, copy, fs::copy_options::overwrite_existing, ec);
    // Files copied before a failure stay in the target.
    if (ec) {
      TheReporter().ReportError(kMsgExportFailed, target, file + ": " + ec.message());
      return {};
    }
  }
  // Returns the copy of the experiment file, placed by the same base cut as the others.
  return target + "/" + path_.substr(base.size());
}

}  // namespace faultbox
