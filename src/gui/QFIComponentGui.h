// The interface through which the desktop drives a component library it
// loaded by path: one C entry point gives the component object, which the
// desktop starts with its automation root object and its remote interface.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QWidget;

namespace faultbox {

class QFCFaultInjectionImpl;
class QFCFaultboxExperiment;
class QFIAtelierRemoteInterface;
struct QFCDocTemplate;

class QFIComponentGui {
 public:
  virtual ~QFIComponentGui() = default;

  // Start-up in the component's order; false leaves the component unusable.
  virtual bool Startup(std::shared_ptr<QFCFaultInjectionImpl> root, QFIAtelierRemoteInterface& host) = 0;
  // Whether the desktop may close; asks the user about switched patterns.
  virtual bool QueryExit() = 0;
  virtual void Shutdown() = 0;

  virtual std::string Name() const = 0;
  // The component's tab of the navigator; owned by the caller once taken.
  virtual QWidget* TakeNavigatorTab() = 0;
  virtual const std::vector<QFCDocTemplate>& Templates() const = 0;
  virtual QFCFaultboxExperiment* Experiment() = 0;

  // Document frames: the desktop puts them into its document area and owns
  // them from then on. nullptr when the document could not be made or opened
  // (the component reported why). A file open already gives its frame again.
  virtual QWidget* NewDocument(const std::string& extension, QWidget* dialogParent) = 0;
  virtual QWidget* OpenDocument(const std::string& path) = 0;
  // The document of a frame: saving (under a new path for Save As, which the
  // caller asked for), closing (asks to save; refused with a pattern on).
  virtual bool SaveDocument(QWidget* frame, const std::string& path) = 0;
  virtual bool CloseDocument(QWidget* frame) = 0;
  // The document file of a frame ("" for a new, unsaved document).
  virtual std::string DocumentPath(QWidget* frame) const = 0;

  // Hardware commands on the system of a frame.
  virtual bool Connect(QWidget* frame) = 0;
  virtual bool Disconnect(QWidget* frame) = 0;
  virtual bool ResetHardware(QWidget* frame) = 0;
  // Every pattern off; when that fails, every connected bench reset.
  virtual bool DeactivateAll() = 0;
  // Which hardware systems opened from now on use: "sim" or "config".
  virtual bool SelectHardware(const std::string& choice) = 0;
  // The relays that are on in the simulated bench of a document, one line
  // per module (or "all relays off"); empty on real hardware. The bench of a
  // closed document answers until the next document opens.
  virtual std::vector<std::string> SimulatedRelays(const std::string& documentPath) const = 0;
  // The module at `address` of a document's simulated bench stops answering
  // (a broken module, for trying the desktop out and for its pictures); 0 is
  // the module of the system's last pin. False on real hardware.
  virtual bool SilenceSimulatedModule(const std::string& documentPath, std::uint32_t address) = 0;
};

// The name of the entry point every component library exports:
//   extern "C" faultbox::QFIComponentGui* faultbox_component_create();
constexpr const char* kComponentEntryPoint = "faultbox_component_create";
using QFTComponentEntry = QFIComponentGui* (*)();

}  // namespace faultbox
