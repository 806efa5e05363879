// The windows of the conversion and of the verify and repair: "Project Database Conversion" runs a
// conversion and closes itself 30 seconds after a success; "Project Database Table Verification and
// Repair" shows the two passes of the check with their log.
#pragma once

#include <QDialog>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Prompt.h"
#include "workspace/ProjectConversion.h"
#include "workspace/ProjectVerify.h"

class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTimer;

namespace qor::workspace {

class ProjectConversionForm : public QDialog, public ui::IModalForm, public IConversionView {
  public:
    explicit ProjectConversionForm(TProjectConversion& conversion, QWidget* parent = nullptr);
    std::string FormName() const override { return "TfmProjectConversion"; }

    // IConversionView
    void StatusAdded(const std::string& line) override;
    void VersionsShown(const std::string& current, const std::string& end) override;
    void StepStatusShown(const std::string& text) override;
    void StepStatusHidden() override;
    void ProcessMessages() override;

    // The first tick of the start timer: the whole run.
    void TimerTimer();
    // One second of the automatic close.
    void TimeoutTimerTimer();
    QPushButton* OkButton() const { return ok_; }
    QLabel* SecondLabel() const { return seconds_; }
    QLabel* StepStatus() const { return stepStatus_; }
    // Every text the status label showed during the run, in order.
    const std::vector<std::string>& StepStatusTexts() const { return stepTexts_; }
    QPlainTextEdit* Status() const { return status_; }

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    TProjectConversion& conversion_;
    QLabel *current_, *end_, *seconds_, *stepStatus_;
    std::vector<std::string> stepTexts_;
    QPlainTextEdit* status_;
    QPushButton* ok_;
    QTimer *timer_, *timeout_;
};

class ProjectVerifyForm : public QDialog, public IVerifyView {
  public:
    explicit ProjectVerifyForm(QWidget* parent = nullptr);

    void SetCaption(const std::string& caption) override;
    void AddLogLine(const std::string& line) override;
    void SetPhaseProgress(int phase, int percent) override;
    void ResetProgressBars() override;
    void ShowPhaseBars(bool visible) override;
    void SetDataProgress(int position, int maximum) override;
    bool ProcessMessages() override;
    void WaitForClose() override;

    QPushButton* CloseButton() const { return close_; }
    QPushButton* CancelButton() const { return cancel_; }
    QPlainTextEdit* Log() const { return log_; }

  private:
    QGroupBox* status_;
    QProgressBar* bars_[4];
    QLabel* labels_[4];
    QPlainTextEdit* log_;
    QPushButton *close_, *cancel_;
    bool closed_ = false, cancelRequested_ = false;
};

// The verify of an open: one window for both passes, made by pass 0 and freed after pass 1. The project
// store's verifyProject hook.
std::function<void(int pass)> MakeVerifyProjectHook(std::function<std::filesystem::path()> workDirectory,
                                                    std::function<std::filesystem::path()> globalDirectory);

// The conversion window of an open, shown modally while the conversion runs.
void ShowConversionWindow(TProjectConversion& conversion);

}  // namespace qor::workspace
