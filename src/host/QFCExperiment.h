// The desktop's experiment: a file that lists the documents of a bench
// set-up by their paths relative to the experiment file, so that the
// documents open, save and close together and move to another PC together.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "host/QFIAtelierRemoteInterface.h"

namespace faultbox {

class QFCExperiment : public QFIExperimentManagement {
 public:
  static constexpr const char* kExtension = ".fbexp";
  static constexpr const char* kFormat = "faultbox-experiment";
  static constexpr int kVersion = 1;

  // A new experiment without a file and without documents.
  void New();
  // Reads an experiment file; false with message 962 (the reason as its
  // second text) when it is missing or not an experiment of a known version.
  // The experiment stays as it was then.
  bool Load(const std::string& path);
  // Writes atomically; the paths of the documents relative to `path`.
  // False with message 912 when the file cannot be written.
  bool Save(const std::string& path);
  void Close();

  bool IsOpen() const { return open_; }
  bool IsModified() const { return modified_; }
  const std::string& GetPath() const { return path_; }
  // Absolute paths, in the order they were added.
  const std::vector<std::string>& GetDocuments() const { return documents_; }

  bool HasExperiment() const override { return open_; }
  bool IsInExperiment(const std::string& path) const override;
  bool AddDocument(const std::string& path) override;
  bool RemoveDocument(const std::string& path) override;

  // Copies the saved experiment file, its documents and every file that
  // `filesOf` names for a document into `folder`, keeping their positions
  // relative to each other, so that every relative path in them still
  // holds. Answers the copied experiment file's path, "" on failure (message
  // 963 with the reason).
  using FilesOfDocument = std::function<std::vector<std::string>(const std::string& document)>;
  std::string Export(const std::string& folder, const FilesOfDocument& filesOf) const;

 private:
  std::string path_;
  std::vector<std::string> documents_;
  bool open_ = false;
  bool modified_ = false;
};

}  // namespace faultbox
