// The Faultbox component as the desktop loads it: the application object
// with its navigator tab, document frames and the questions it asks the user.
#pragma once

#include <QPointer>
#include <QTreeWidget>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "gui/QFIComponentGui.h"
#include "host/QFCFaultboxApp.h"

class QLabel;
class QTableWidget;
class QPushButton;

namespace faultbox {

class QFCFaultboxDoc;
class QFCSystem;
namespace sim {
class Hardware;
}

class QFCFaultboxComponent;

// The navigator tab: every open system with its patterns and ECUs.
class QFCComponentTab : public QTreeWidget {
  Q_OBJECT
 public:
  explicit QFCComponentTab(QFCFaultboxComponent& component);
  void RefreshAll();
  void SelectSystem(const QFCSystem* system);
  // The system of the selected item, or nullptr.
  QFCSystem* SelectedSystem() const;

 private:
  QFCFaultboxComponent& component_;
};

// The frame of one document: what the system is, its patterns and their state.
class QFCChildFrame : public QWidget {
  Q_OBJECT
 public:
  QFCChildFrame(QFCFaultboxComponent& component, QFCFaultboxDoc& document);
  QFCFaultboxDoc& Document() const { return document_; }
  void Refresh();

 private:
  void Switch(bool activate);

  QFCFaultboxComponent& component_;
  QFCFaultboxDoc& document_;
  QLabel* summary_;
  QTableWidget* patterns_;
  QPushButton* activate_;
  QPushButton* deactivate_;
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

  // QFIComponentUi
  SaveAnswer AskSaveChanges(const QFCFaultboxDoc& document) override;
  bool AskDeactivateBeforeExit(const std::string& systems) override;
  void SelectSystem(QFCSystem* system) override;
  void DocumentClosed(QFCFaultboxDoc& document) override;

  QFCFaultboxApp& App() { return app_; }
  // Views follow a change of the model.
  void RefreshViews();
  // Runs a hardware operation with the wait cursor, on a simulated bench
  // bracketed so that its relays show what the operation left.
  bool RunOnHardware(QFCSystem* system, bool switches, const std::function<HRESULT()>& operation);

 private:
  QFCChildFrame* FrameOf(QWidget* frame) const;
  QFCChildFrame* FrameOfDocument(const QFCFaultboxDoc* document) const;
  QWidget* MakeFrame(QFCFaultboxDoc* document);

  QFCFaultboxApp app_;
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
