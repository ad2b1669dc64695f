// faultbox-cockpit: the desktop for bench engineers. It finds its components
// through their registration in the settings store and loads them by path.
#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <cstdio>

#include "CockpitWindow.h"
#include "host/QFCRegistration.h"
#include "platform/MessageTable.h"
#include "platform/QFCReporter.h"
#include "platform/Settings.h"

namespace {

// Messages of a registration run from the command line go to the terminal.
class StderrSink : public faultbox::MessageSink {
 public:
  // Only records of error class 2 or higher are printed; lower classes are dropped, and the second
  // argument is ignored.
  void Display(const faultbox::ErrorRecord& r, bool) override {
    if (r.errorClass >= 2) std::fprintf(stderr, "faultbox-cockpit: %d: %s\n", r.number, r.Text().c_str());
  }
};

}  // namespace

int main(int argc, char** argv) {
  using namespace faultbox;
  QApplication app(argc, argv);
  QApplication::setApplicationName("faultbox-cockpit");
  QApplication::setApplicationVersion(FAULTBOX_VERSION_TEXT);

  QCommandLineParser parser;
  parser.setApplicationDescription(
      "The Faultbox desktop: documents, experiments and failure patterns of HIL benches.");
  parser.addHelpOption();
  parser.addVersionOption();
  const QCommandLineOption reg("register",
                               "Register the component library in the settings store, then exit.");
  const QCommandLineOption unreg("unregister", "Remove the component's registration, then exit.");
  const QCommandLineOption library("library", "The component library to register.", "path",
                                   FAULTBOX_COMPONENT_LIBRARY);
  const QCommandLineOption config("config", "Settings file to use instead of the default one.", "file");
  const QCommandLineOption hardware(
      "hardware", "sim: the built-in simulated benches; config: the settings' tables.", "choice");
  const QCommandLineOption screenshot("screenshot",
                                      "Render the window and dialogs into the folder, then exit.", "folder");
  parser.addOptions({reg, unreg, library, config, hardware, screenshot});
  parser.addPositionalArgument("files", "Documents (.fsa, .fss) or an experiment (.fbexp) to open.",
                               "[files...]");
  parser.process(app);

  // The override is set before reporting starts and before any registration or window reads the
  // settings, so all of them use the given file.
  if (parser.isSet(config)) Settings::SetPathOverride(parser.value(config).toStdString());
  TheReporter().StartReporting();
  if (parser.isSet(reg) || parser.isSet(unreg)) {
    // The sink lives on the stack, so it is removed from the module before this block ends.
    StderrSink sink;
    TheReporter().Module()->AddSink(&sink);
    const bool done =
        parser.isSet(reg) ? RegisterComponent(parser.value(library).toStdString()) : UnregisterComponent();
    // Messages collected during the registration are shown now, through the stderr sink, so
    // failures reach the terminal.
    TheReporter().ErrorAdapter().DisplayAllErrors(0, false);
    TheReporter().Module()->RemoveSink(&sink);
    if (done)
      std::printf("%s %s\n", parser.isSet(reg) ? "registered in" : "unregistered from",
                  Settings::Path().c_str());
    return done ? 0 : 1;
  }

  // The window lives in an inner block, so it is destroyed before main returns, on the early
  // returns as well.
  int status = 0;
  {
    CockpitWindow window;
    window.resize(1200, 780);
    // Components are loaded before the files below are opened, because opening a file needs the
    // component for its document kind; the count returned is not checked.
    window.LoadRegisteredComponents();
    // An unknown hardware choice exits with status 2, apart from the 0 or 1 of the other outcomes.
    if (parser.isSet(hardware) && !window.SelectHardware(parser.value(hardware).toStdString())) {
      std::fprintf(stderr, "faultbox-cockpit: the hardware is \"sim\" or \"config\"\n");
      return 2;
    }
    // Each file is opened in turn; a failed open does not stop the rest.
    for (const QString& file : parser.positionalArguments()) window.OpenFile(file.toStdString());
    // Screenshot mode creates the folder, renders without showing the window, and exits 0 when
    // every picture was written, otherwise 1.
    if (parser.isSet(screenshot)) {
      QDir().mkpath(parser.value(screenshot));
      return window.RenderScreenshots(parser.value(screenshot)) ? 0 : 1;
    }
    window.show();
    status = QApplication::exec();
  }
  return status;
}
