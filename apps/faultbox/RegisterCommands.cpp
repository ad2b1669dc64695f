// `faultbox register` and `faultbox unregister`: the component's section of
// the settings store, through which the desktop finds and loads it.
#include <cstdio>
#include <memory>
#include <string>

#include "Cli.h"
#include "host/QFCRegistration.h"
#include "platform/Settings.h"

namespace faultbox::cli {

// The library path is held by a shared_ptr so that the callback, which runs after this function
// has returned, still owns the string that --library writes into; it starts as the library built
// with this program.
void RegisterRegistrationCommands(CLI::App& app, Context& ctx) {
  auto library = std::make_shared<std::string>(FAULTBOX_COMPONENT_LIBRARY);
  auto* reg = app.add_subcommand("register", "Register the desktop component in the settings store");
  reg->add_option("--library", *library,
                  "The component library to register (default: the one built with this program)")
      ->capture_default_str();
  reg->callback([&ctx, library] {
    // A failed registration only sets E_FAULTBOX and prints nothing; only success prints the
    // library and the settings store's path on standard output.
    if (!RegisterComponent(*library)) {
      ctx.result = E_FAULTBOX;
      return;
    }
    std::printf("registered %s in %s\n", library->c_str(), Settings::Path().c_str());
  });
  auto* unreg =
      app.add_subcommand("unregister", "Remove the desktop component's section from the settings store");
  unreg->callback([&ctx] {
    if (!UnregisterComponent()) {
      ctx.result = E_FAULTBOX;
      return;
    }
    std::printf("unregistered from %s\n", Settings::Path().c_str());
  });
}

}  // namespace faultbox::cli
