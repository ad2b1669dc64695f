// Writing and removing the component's section of the settings store.
#include "host/QFCRegistration.h"

#include <algorithm>
#include <cstdlib>

#include "platform/FileHelper.h"
#include "platform/QFCReporter.h"
#include "platform/Settings.h"
#include "platform/Text.h"

namespace faultbox {

namespace {
// Message numbers: 960 when the library file is unusable, 961 when the settings store cannot be
// written.
constexpr int kMsgNoLibrary = 960;
constexpr int kMsgSettingsNotWritten = 961;
// A user's tuning of the component outlives registering it again.
constexpr const char* kUserTuned[] = {"Info", "Timeout", "UserMode"};

// The comparison ignores case, so "timeout" or "USERMODE" also count as user-tuned keys.
bool IsUserTuned(const std::string& key) {
  return std::any_of(std::begin(kUserTuned), std::end(kUserTuned),
                     [&](const char* tuned) { return EqualsNoCase(key, tuned); });
}
}  // namespace

// The three user-tuned keys at the end only give defaults; RegisterComponent keeps any value
// already stored for them.
std::vector<std::pair<std::string, std::string>> RegistrationValues(const std::string& libraryPath,
                                                                    const std::string& resourcesPath) {
  return {{"Has Navigator Tab", "true"},
          {"Has Tool Window", "false"},
          {"Has Documents", "true"},
          {"Has ToolBar", "true"},
          {"ProgID", "Faultbox.Component"},
          {"InProcServer32", libraryPath},
          {"Resources", resourcesPath},
          {"StartupPriority", "100"},
          {"ComponentID", "14"},
          {"Info", "0"},
          {"Timeout", "1000"},
          {"UserMode", "0"}};
}

// The path is made absolute first. An empty, missing or directory path fails with message 960
// before anything is written. Writing stops at the first value that fails, and the values written
// before it stay in the store.
bool RegisterComponent(const std::string& libraryPath) {
  const std::string library = QFCFileHelper::GetAbsolutePath(libraryPath, {});
  if (library.empty() || !QFCFileHelper::Exists(library) || QFCFileHelper::IsDirectory(library)) {
    TheReporter().ReportError(kMsgNoLibrary, libraryPath);
    return false;
  }
  // The messages and strings are built into the library itself.
  for (const auto& [key, value] : RegistrationValues(library, library)) {
    // A user-tuned key is skipped only when the store already holds a value for it; on a first
    // registration it gets the default.
    if (IsUserTuned(key) && Settings::GetString(Settings::kComponentSection, key)) continue;
    if (!Settings::SetString(Settings::kComponentSection, key, value)) {
      TheReporter().ReportError(kMsgSettingsNotWritten, Settings::Path(), "register");
      return false;
    }
  }
  // The hardware section is created only after every value was written, and it fails with the same
  // message 961.
  if (!Settings::CreateSection(Settings::kHardwareSection)) {
    TheReporter().ReportError(kMsgSettingsNotWritten, Settings::Path(), "register");
    return false;
  }
  return true;
}

// True only when the component section could be deleted; otherwise message 961 is reported with
// "unregister".
bool UnregisterComponent() {
  if (Settings::DeleteSection(Settings::kComponentSection)) return true;
  TheReporter().ReportError(kMsgSettingsNotWritten, Settings::Path(), "unregister");
  return false;
}

// Each child section of kComponentsSection is read as one component.
std::vector<QFTRegisteredComponent> RegisteredComponents() {
  std::vector<QFTRegisteredComponent> found;
  for (const std::string& section : Settings::ChildSections(kComponentsSection)) {
    const auto library = Settings::GetString(section, "InProcServer32");
    // Sections whose library is missing or empty are not loaded, so they are left out.
    if (!library || library->empty()) continue;
    QFTRegisteredComponent component;
    // The prog id is the section name after the parent name and one separator character; with
    // "Components" (10 characters) the substring starts at 11.
    component.progId = section.substr(std::string(kComponentsSection).size() + 1);
    component.library = *library;
    if (const auto priority = Settings::GetString(section, "StartupPriority"))
      component.startupPriority = std::atoi(priority->c_str());
    found.push_back(std::move(component));
  }
  // The stable sort keeps settings order among equal priorities: priorities 100, 50, 100 become
  // 50, 100, 100, with both 100s in their original order.
  std::stable_sort(found.begin(), found.end(),
                   [](const auto& a, const auto& b) { return a.startupPriority < b.startupPriority; });
  return found;
}

}  // namespace faultbox
