// Document templates from their resource strings.
#include "host/QFCDocTemplate.h"

#include "platform/MessageTable.h"
#include "platform/Text.h"

namespace faultbox {

namespace {

// Empty parts are kept, so "a;;b" gives {"a","","b"} and "" gives {""}. The result therefore
// always has at least one element, which Extension's front() relies on.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string::size_type start = 0;
  for (;;) {
    const auto end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return parts;
    start = end + 1;
  }
}

// The extension keeps its dot, for example "/x/a.FSA" gives ".FSA". A dot before the last slash,
// as in "d.v2/file", gives "", and Matches then fails.
std::string ExtensionOf(const std::string& path) {
  const auto slash = path.find_last_of("/\\");
  const auto dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return path.substr(dot);
}

}  // namespace

std::string QFCDocTemplate::Extension() const {
  // With the filter "*.fsa;*.fss" this yields ".fsa".
  std::string first = Split(filter, ';').front();
  if (!first.empty() && first.front() == '*') first.erase(0, 1);
  return first;
}

bool QFCDocTemplate::Matches(const std::string& path) const {
  const std::string extension = ExtensionOf(path);
  if (extension.empty()) return false;
  for (std::string entry : Split(filter, ';')) {
    if (!entry.empty() && entry.front() == '*') entry.erase(0, 1);
    // An entry of a bare "*" becomes empty and is skipped.
    if (!entry.empty() && EqualsNoCase(entry, extension)) return true;
  }
  return false;
}

QFCDocTemplate QFCDocTemplate::FromResource(std::int32_t platform, int resourceId) {
  QFCDocTemplate result;
  result.platform = platform;
  result.resourceId = resourceId;
  const char* text = ResourceString(resourceId);
  // A null resource string yields empty fields, so the filter becomes just "*".
  const std::vector<std::string> fields = Split(text ? text : "", '\n');
  auto field = [&](std::size_t i) { return i < fields.size() ? fields[i] : std::string(); };
  result.filterName = field(3);
  // The '*' is prefixed here, so the extension ".fsa" becomes the filter "*.fsa".
  result.filter = "*" + field(4);
  result.typeName = field(6);
  return result;
}

std::vector<QFCDocTemplate> ComponentTemplates() {
  constexpr int kKR60Template = 6701;
  constexpr int kKR40Template = 6752;
  // The order matters: FindTemplate returns the first template that matches, so KR60 wins whenever
  // both templates take a path.
  return {QFCDocTemplate::FromResource(2, kKR60Template), QFCDocTemplate::FromResource(1, kKR40Template)};
}

const QFCDocTemplate* FindTemplate(const std::vector<QFCDocTemplate>& templates, const std::string& path) {
  // Templates are tried in vector order.
  for (const QFCDocTemplate& t : templates)
    if (t.Matches(path)) return &t;
  return nullptr;
}

}  // namespace faultbox
