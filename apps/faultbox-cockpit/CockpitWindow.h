// The desktop's main window: navigator dock with a tab per component,
// document area, output window, experiment handling, and the host remote
// interface that the components use.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/QFCExperiment.h"
#include "host/QFIAtelierRemoteInterface.h"

class QAction;
class QLabel;
class QLibrary;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QTabWidget;

namespace faultbox {

class QFCFaultInjectionImpl;
class QFCOutputSink;
class QFCOutputWindow;
class QFIComponentGui;

class CockpitWindow : public QMainWindow, public QFIAtelierRemoteInterface {
  Q_OBJECT
 public:
  static constexpr int kCmdDeactivateAll = 40031;

  CockpitWindow();
  // Shuts the components down and lets go of the error module.
  ~CockpitWindow() override;

  // Loads and starts every registered component in start-up order; says in
  // the output window when none is registered (message 964) or one cannot
  // be loaded (965) or started (966). Answers the number started.
  int LoadRegisteredComponents();
  // Which hardware systems opened from now on use ("sim" or "config").
  bool SelectHardware(const std::string& choice);

  // Documents. Open: the component whose document kind the file has opens
  // it; the frame goes into the document area.
  bool OpenFile(const std::string& path);
  bool SaveCurrent(bool askPath);
  bool CloseCurrent();
  // The frames in the document area, in their order.
  std::vector<QWidget*> DocumentFrames() const;
  std::string DocumentPathOf(QWidget* frame) const;
  QWidget* CurrentFrame() const;
  void SetCurrentFrame(QWidget* frame);

  // Experiments.
  bool NewExperiment();
  bool OpenExperiment(const std::string& path);
  // Saves every document of the experiment, then the experiment file (a
  // new path when given).
  bool SaveExperiment(const std::string& path = {});
  // Closes the experiment's documents; false when one stays open.
  bool CloseExperiment();
  bool AddCurrentToExperiment();
  bool RemoveCurrentFromExperiment();
  // The exported experiment file's path, "" on failure.
  std::string ExportExperiment(const std::string& folder);
  QFCExperiment& Experiment() { return experiment_; }

  // Pattern safety: command 40031.
  bool DeactivateAllPatterns();

  QFCOutputWindow* Output() const { return output_; }
  QFCOutputSink* OutputSink() const { return sink_.get(); }
  QTabWidget* Navigator() const { return navigator_; }
  QAction* DeactivateAllAction() const { return deactivateAll_; }
  QMenu* RecentMenu() const { return recentMenu_; }
  // Where a document is saved when the user picks the place: the file dialog,
  // or an answer given in its place ("" cancels).
  using SavePathDialog = std::function<std::string(const std::string& suggested, const std::string& filter)>;
  // The experiment's Save and Save As ask through it too.
  void SetSavePathDialog(SavePathDialog dialog) { savePathDialog_ = std::move(dialog); }
  const std::vector<QFIComponentGui*>& Components() const { return components_; }
  // The dialogs of the desktop, made for showing or for a picture.
  QWidget* MakeAboutDialog();
  // Renders the main window and the dialogs to PNG files named cockpit-*.png
  // in `folder`; false when one cannot be written.
  bool RenderScreenshots(const QString& folder);

  // QFIAtelierRemoteInterface
  void PrintToOutputWindow(const std::string& text) override;
  void SetStatusText(const std::string& text) override;
  void ShowMessageBox(const std::string& text) override;
  bool InitErrorModuleManager(ErrorModule& module, const std::string& name, int mainModule,
                              int level) override;
  bool OpenDocument(const std::string& kind, const std::string& path) override;
  bool SaveDocument(const std::string& path) override;
  std::string AskSavePath(const std::string& suggested, const std::string& filter) override;
  void SetDocumentVisible(const std::string& path) override;
  QFIExperimentManagement* GetExperimentManagement() override { return &experiment_; }
  void DocumentSaved(const std::string& path) override;
  void SetBusy(bool busy) override;
  // True while a component runs a hardware operation.
  bool IsBusy() const { return busy_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  // A document's sub-window closes only when its component lets the document go.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildMenus();
  void UpdateActions();
  void UpdateTitle();
  void AddRecentFile(const std::string& path);
  // Keeps the list in the host's section of the settings, so it outlives the process.
  void SetRecentFiles(std::vector<std::string> files);
  void RebuildRecentMenu();
  QFIComponentGui* ComponentFor(const std::string& path) const;
  QFIComponentGui* ComponentOfFrame(QWidget* frame) const;
  QMdiSubWindow* SubWindowOf(QWidget* frame) const;
  void AddFrame(QFIComponentGui* component, QWidget* frame);
  void ShutdownComponents();
  bool HardwareCommand(int which);
  // The navigator of every simulated bench, connected with one silent module.
  void RenderPatternPictures(const QString& folder, bool& all);
  void RenderPatternMenuPicture(QWidget* frame, const QString& file, bool& all);
  void RenderNavigatorPictures(const QString& folder, bool& all);
  // Where the experiment is to be saved; "" when the user cancels.
  std::string AskExperimentPath();

  std::shared_ptr<QFCFaultInjectionImpl> root_;
  std::vector<std::unique_ptr<QLibrary>> libraries_;
  std::vector<QFIComponentGui*> components_;
  std::vector<std::pair<QPointer<QWidget>, QFIComponentGui*>> frames_;
  QMdiArea* documents_;
  QTabWidget* navigator_;
  QFCOutputWindow* output_;
  std::unique_ptr<QFCOutputSink> sink_;
  ErrorModule* module_ = nullptr;
  QFCExperiment experiment_;
  QLabel* hardwareLabel_;
  QMenu* recentMenu_ = nullptr;
  QMenu* newMenu_ = nullptr;
  QAction* deactivateAll_ = nullptr;
  std::vector<QAction*> documentActions_;
  std::vector<QAction*> experimentActions_;
  QAction* addToExperiment_ = nullptr;
  QAction* removeFromExperiment_ = nullptr;
  std::vector<std::string> recent_;
  SavePathDialog savePathDialog_;
  bool simulated_ = false;
  bool busy_ = false;
  // The commands a hardware operation disabled, enabled again at its end.
  std::vector<QPointer<QAction>> lockedActions_;
};

}  // namespace faultbox
