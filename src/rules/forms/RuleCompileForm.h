// The rules compiler window (TfmRuleCompile, "Rules Compiler"): starts the compile run one timer tick
// after it is shown, shows the rule being compiled and the progress, lets Cancel and "Ignore Warnings"
// act while the run goes on, and closes with the run's modal result.
#pragma once

#include <QDialog>
#include <memory>
#include <string>

#include "platform/ui/EventPace.h"
#include "platform/ui/Prompt.h"
#include "rules/RuleCompileRun.h"

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTimer;

namespace qor::rules {

class TfmRuleCompile : public QDialog, public ui::IModalForm, public ICompileUi {
    Q_OBJECT
  public:
    // The window's creation prepares the run (empty rule tables, flags, versions): it may raise. The
    // stages (the compiler) must outlive the window.
    explicit TfmRuleCompile(ICompileStages& stages, RuleCompileSettings settings = {},
                            QWidget* parent = nullptr);
    ~TfmRuleCompile() override;

    std::string FormName() const override { return "TfmRuleCompile"; }

    // The run (the first timer tick); closes the window with its result.
    void Timer1Timer();
    RuleCompileRun& Run() { return *run_; }

    // ICompileUi
    int QorMessage(const std::string& text, ui::MsgKind kind, ui::MsgButton buttons, int seconds) override;
    ui::ModalResult MessageDlg(const std::string& text, ui::MsgKind kind, ui::MsgButton buttons) override;
    int ShowWarning(const std::string& text) override;
    void Beep() override;
    void ShowCompileMessages(const std::string& errorText, const std::string& warningText,
                             const std::string& filter) override;
    void PreviewCompilerReport() override;
    void ShowRuleId(const std::string& text) override;
    void ShowRuleNumber(const std::string& text) override;
    void ShowProgress(const std::string& text, bool replace) override;
    void ShowRuleText(const std::string& text) override;
    void SelectRuleCharacter(std::size_t position) override;
    void SetDotsRunning(bool running) override;
    void ProcessMessages() override;

    QLabel* lblStatic;
    QLabel* lblRuleId;
    QLabel* lblRuleNumber;
    QLabel* lblProgress;
    QPlainTextEdit* memoRuleText;
    QCheckBox* cbIgnoreWarnings;
    QPushButton* btbnCancel;
    QTimer* Timer1;
    QTimer* Timer2;

  protected:
    void showEvent(QShowEvent* event) override;
    void reject() override;

  private:
    // What the run last asked to show. The run asks several times for every rule (thousands a second on a
    // large project), and a label repainted or a rule's text laid out each time costs the window's thread
    // and the display server more than the compile itself: the texts go to the widgets a few times a
    // second, when the window runs its events, and before anything that waits for the user.
    struct Shown {
        std::string ruleId, ruleNumber, progress, ruleText;
        bool ruleTextShown = false;
    };
    void Refresh();
    void Timer2Timer();
    ui::EventPace eventPace_{std::chrono::milliseconds(40)};
    std::unique_ptr<RuleCompileRun> run_;
    Shown wanted_, shown_;
};

}  // namespace qor::rules
