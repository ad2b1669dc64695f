// Registration of the component in the settings store, where the desktop
// looks for the components it loads.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace faultbox {

// The section that lists the desktop's components, one sub-section each.
constexpr const char* kComponentsSection = "Components";

// The values registration writes, in the order it writes them.
std::vector<std::pair<std::string, std::string>> RegistrationValues(const std::string& libraryPath,
                                                                    const std::string& resourcesPath);

// Writes the component's section (the library's absolute path as
// "InProcServer32", its resources beside it) and the empty "Hardware"
// sub-section. Values that a user tunes ("Info", "Timeout", "UserMode") and
// everything below "Hardware" keep what is set. False with message 960 when
// the library does not exist, 961 when the settings cannot be written.
bool RegisterComponent(const std::string& libraryPath);
// Removes the section with every sub-section; false with message 961 when
// the settings cannot be written.
bool UnregisterComponent();

// A registered component as the desktop loads it.
struct QFTRegisteredComponent {
  std::string progId;
  std::string library;  // "InProcServer32"
  int startupPriority = 0;
};
// The registered components in start-up order (ascending priority, then
// order of the settings file); sections without a library are left out.
std::vector<QFTRegisteredComponent> RegisteredComponents();

}  // namespace faultbox
