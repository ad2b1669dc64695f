// The Faultbox component as the desktop loads it: the application object
// with its navigator tab, document frames and the questions it asks the user.
#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gui/QFCComponentTab.h"
#include "gui/QFIComponentGui.h"
#include "host/QFCFaultboxApp.h"

class QLabel;
class QTableWidget;
class QPushButton;

namespace faultbox {

class QFCFaultboxDoc;
class QFCFaultboxView;
class QFCSystem;
namespace sim {
class Hardware;
}

// The frame of one document: what the system is, its patterns and their state.
class QFCChildFrame : public QWidget {
  Q_OBJECT
 public:
  QFCChildFrame(QFCFaultboxComponent& component, QFCFaultboxDoc& document);
  QFCFaultboxDoc& Document() const { return document_; }
  void Refresh();
  // Selects the pattern's row and opens its view (nullptr: leaves both).
  void ShowPattern(const void* pattern);
  QFCFaultboxView* DocumentView() const { return view_; }
  // The document closes: its views stop listening to it.
  void Detach();

 private:
  void Switch(bool activate);

  QFCFaultboxComponent& component_;
  QFCFaultboxDoc& document_;
  QLabel* summary_;
  QTableWidget* patterns_;
  QPushButton* activate_;
  QPushButton* deactivate_;
  QFCFaultboxView* view_ = nullptr;
};

class QFCFaultboxComponent : public QObject, public QFIComponentGui, public QFIComponentUi {
  Q_OBJECT
 public:
  QFCFaultboxComponent();
  ~QFCFaultboxComponent() override;

  // QFIComponentGui
  bool Startup(std::shared_ptr<QFCFaultInjectionImpl> root, QFIAtelierRemoteInterface& host) override;
  bool QueryExit() override;
  void Shutdown() override;
  std::string Name() const override;
  QWidget* TakeNavigatorTab() override;
  const std::vector<QFCDocTemplate>& Templates() const override { return app_.GetTemplates(); }
  QFCFaultboxExperiment* Experiment() override;
  QWidget* NewDocument(const std::string& extension, QWidget* dialogParent) override;
  QWidget* OpenDocument(const std::string& path) override;
  bool SaveDocument(QWidget* frame, const std::string& path) override;
  bool CloseDocument(QWidget* frame) override;
  std::string DocumentPath(QWidget* frame) const override;
  bool Connect(QWidget* frame) override;
  bool Disconnect(QWidget* frame) override;
  bool ResetHardware(QWidget* frame) override;
  bool DeactivateAll() override;
  bool SelectHardware(const std::string& choice) override;
  std::vector<std::string> SimulatedRelays(const std::string& documentPath) const override;
  bool SilenceSimulatedModule(const std::string& documentPath, std::uint32_t address) override;

  // QFIComponentUi
  SaveAnswer AskSaveChanges(const QFCFaultboxDoc& document) override;
  bool AskDeactivateBeforeExit(const std::string& systems) override;
  void SelectSystem(QFCSystem* system) override;
  void DocumentClosed(QFCFaultboxDoc& document) override;

  QFCFaultboxApp& App() { return app_; }
  QFCComponentTab* Tab() const { return tab_; }
  // Views follow a change of the model; not while a hardware operation runs.
  void RefreshViews();
  // Runs a hardware operation on a worker thread, one at a time, with the
  // wait cursor, on a simulated bench bracketed so that its relays show what
  // the operation left. The event loop keeps running meanwhile, but nothing
  // else touches the model: the views and the host's commands are disabled,
  // except for the command that switches every pattern off, which ends the
  // operation's wait. Answers whether the operation succeeded.
  bool RunOnHardware(QFCSystem* system, bool switches, std::function<HRESULT()> operation);
  bool IsBusy() const { return job_ != nullptr; }
  // The relays the system's simulated bench has on; empty without one.
  std::vector<std::string> BenchRelays(const QFCSystem* system) const;
  // Connects with the wait cursor; no hardware found is warning 120.
  bool ConnectSystem(QFCSystem* system);
  // The document saved where it is, or where the user says (also when it never had a file).
  bool SaveSystemDocument(QFCFaultboxDoc& document, bool askPath);
  // The application's rename: an unsaved system takes the name; a saved one,
  // whose name is its file, is saved under the new file name beside the old file.
  bool RenameSystem(QFCFaultboxDoc& document, const std::string& name);
  // Brings the document's frame to the front, with the pattern's row selected.
  void ShowInFrame(QFCFaultboxDoc& document, const void* pattern);

 private:
  QFCChildFrame* FrameOf(QWidget* frame) const;
  // The system of a frame, or the one selected in the navigator.
  QFCSystem* SystemOf(QWidget* frame) const;
  QFCChildFrame* FrameOfDocument(const QFCFaultboxDoc* document) const;
  QWidget* MakeFrame(QFCFaultboxDoc* document);

  struct Job;
  // Ends a running hardware operation: cancels its wait, waits for its
  // thread, and finishes it as if it had ended by itself.
  void EndRunningOperation();
  void FinishJob();
  // Runs an operation that may switch patterns off, on the simulated benches
  // bracketed so that their relays show it afterwards.
  HRESULT SwitchOff(const std::function<HRESULT()>& operation);
  void SetBusy(bool busy);
  sim::Hardware* BenchOf(const QFCSystem* system) const;

  QFCFaultboxApp app_;
  std::shared_ptr<Job> job_;
  QPointer<QFCComponentTab> tab_;
  std::vector<QPointer<QFCChildFrame>> frames_;
  std::string hardwareChoice_;
  struct Bench {
    const QFCSystem* system;
    std::string name;  // the system's name when it was opened: its document's path
    std::unique_ptr<sim::Hardware> hardware;
  };
  std::vector<Bench> benches_;
};

}  // namespace faultbox
