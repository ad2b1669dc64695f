// The two document kinds of the component, as the host offers them in its
// file dialogs and uses them to open documents by kind.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace faultbox {

struct QFCDocTemplate {
  std::int32_t platform = 0;  // 1 KR40 family, 2 KR60
  int resourceId = 0;
  std::string filterName;  // "Faultbox KR60 documents (*.fsa)"
  // Extensions separated by ';' ("*.fsa"), as a file dialog's filter gives them.
  std::string filter;
  std::string typeName;  // "Faultbox KR60 document"

  // The extension (".fsa") of the template's first filter entry.
  std::string Extension() const;
  // Whether the path's extension is one of the filter's, without regard to
  // case and without the leading '*'.
  bool Matches(const std::string& path) const;
  // The template of a resource string in the document-type form (newline
  // separated fields: title, name, new-file name, filter name, extension, ...).
  static QFCDocTemplate FromResource(std::int32_t platform, int resourceId);
};

// The component's templates: KR60 (".fsa") first, then the KR40 family (".fss").
std::vector<QFCDocTemplate> ComponentTemplates();
// The template whose filter takes the path; nullptr for none.
const QFCDocTemplate* FindTemplate(const std::vector<QFCDocTemplate>& templates, const std::string& path);

}  // namespace faultbox
