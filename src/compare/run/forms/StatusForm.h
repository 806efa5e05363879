// TfrmStatus: the window of one comparison run. Its first timer tick, after the window has been painted,
// starts the run inside the window's modal loop; the labels and bars show the engine's progress (the
// window is the run's status reporter), Cancel asks before it stops the run, and once the run is complete
// the user chooses the report's level of detail and views the report as often as wanted.
#pragma once

#include <QDialog>
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "compare/engine/MekValues.h"
#include "platform/ui/Prompt.h"

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QStackedLayout;
class QTimer;
class QWidget;

namespace qor::compare {

class TMekConnection;

class TfrmStatus : public QDialog, public ui::IModalForm, public TMekStatusBar {
    Q_OBJECT
  public:
    TfrmStatus(TMekConnection& connection, QWidget* parent = nullptr);
    ~TfrmStatus() override;
    std::string FormName() const override { return "TfrmStatus"; }

    // TMekStatusBar: a label or bar is drawn at once when the window is due (see Due), else at the next
    // drawing or pass of the events; nothing here lets other events in.
    void SetMainLabel(const std::string& text) override;
    void SetSubLabel(const std::string& text) override;
    void SetItemLabel(const std::string& text) override;
    void SetProjectStatus(int position) override;
    void SetSubStatus(int position) override;
    void SetProjectMax(int max) override;
    void SetSubMax(int max) override;

    std::string GetProjectName() const;
    void SetProjectName(const std::string& text);
    std::string GetMasterVersion() const;
    void SetMasterVersion(const std::string& text);
    std::string GetCompareVersion() const;
    void SetCompareVersion(const std::string& text);
    int GetProjectStatusPos() const;
    void SetProjectStatusPos(int position);
    int GetCabinetStatusPos() const;
    void SetCabinetStatusPos(int position);
    std::uint8_t GetReportDetailType() const { return reportDetailType_; }
    bool ReportShown() const { return reportShown_; }
    // True once a run reached its end (the level choice is offered).
    bool Complete() const { return complete_; }
    // Gives the labels and bars the texts and positions set since they were last drawn.
    void ShowPositions();
    // Lets the window's events through (a press of Cancel among them) when it is due (see Due); the run's
    // message pump.
    void PassEventsIfDue();

    QLabel *lblWarning, *lblComplete, *lblProjectName, *lblMasterVersion, *lblCompareVersion;
    QLabel *lblMain, *lblProcess, *lblItem, *lblElapsedTimeLabel, *lblElapsedTime;
    QProgressBar *pbCabinetStatus, *pbProjectStatus;
    QWidget *pnlProgress, *pnlReportLevels;
    QRadioButton *optCabinetLevel, *optDOVLevel, *optDeviceLevel;
    QPlainTextEdit* txtLevelDescription;
    QPushButton *btnShowReport, *btnCancel;
    QTimer* tmrMain;

  public slots:
    // The run: result file, catalogues, projects, comparison; then the level choice.
    void SetData();
    void MainTimer();
    void btnCancelClick();
    void btnShowReportClick();
    void optCabinetLevelClick();
    void optDOVLevelClick();
    void optDeviceLevelClick();

  protected:
    void showEvent(QShowEvent* event) override;
    // Closing by the title bar or Escape goes through the Cancel question.
    void reject() override;

  private:
    void Leave();
    // Gives the bars their positions and draws the progress panel when the window is due (see Due).
    void DrawIfDue();

    QStackedLayout* topStack_;
    QStackedLayout* panelStack_;
    TMekConnection& connection_;
    std::uint8_t reportDetailType_ = 0;
    bool reportShown_ = false;
    bool complete_ = false;
    // When the labels and bars were last drawn, and the events last let through (see Due); -1: never.
    std::int64_t drawnAt_ = -1, eventsAt_ = -1;
    // The positions set and not yet given to the bars; -1: none.
    int projectPosition_ = -1, subPosition_ = -1;
    // The texts set and not yet given to the main, process and item labels.
    std::array<std::optional<std::string>, 3> pendingText_;
    bool started_ = false;
};

}  // namespace qor::compare
