// The rules compiler window.
#include "rules/forms/RuleCompileForm.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "core/Preferences.h"
#include "core/Subsystems.h"
#include "core/controls/MessageDlg.h"
#include "rules/forms/CompileMessagesForm.h"
#include "rules/forms/WarningForm.h"

namespace qor::rules {

// Runs a rule compile inside a dialog and acts as the run's user interface: it shows progress,
// asks its questions and passes Cancel and Ignore Warnings on. Showing the dialog starts Timer1,
// whose slot carries out the whole compile on the window's own thread and closes the dialog with
// the result. Texts about the rule and the progress are first stored in wanted_; Refresh then
// copies those that differ from shown_ into the widgets. Because the compile blocks the event
// loop, ProcessMessages has to be called during it for clicks, repaints and the dots to get
// through.
TfmRuleCompile::TfmRuleCompile(ICompileStages& stages, RuleCompileSettings settings, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle("Rules Compiler");
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    auto* layout = new QVBoxLayout(this);
    lblRuleId = new QLabel(this);
    lblRuleNumber = new QLabel(this);
    lblStatic = new QLabel("Rule being compiled:", this);
    lblStatic->hide();
    memoRuleText = new QPlainTextEdit(this);
    memoRuleText->setReadOnly(true);
    lblProgress = new QLabel(this);
    lblProgress->setWordWrap(true);
    cbIgnoreWarnings = new QCheckBox("Ignore Warnings", this);
    btbnCancel = new QPushButton("Cancel", this);
    layout->addWidget(lblRuleId);
    layout->addWidget(lblRuleNumber);
    layout->addWidget(lblStatic);
    layout->addWidget(memoRuleText);
    layout->addWidget(lblProgress);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(cbIgnoreWarnings);
    bottom->addStretch();
    bottom->addWidget(btbnCancel);
    layout->addLayout(bottom);
    resize(560, 360);

    // Fires once, one millisecond after the start, to launch the compile from the event loop.
    Timer1 = new QTimer(this);
    Timer1->setSingleShot(true);
    Timer1->setInterval(1);
    connect(Timer1, &QTimer::timeout, this, &TfmRuleCompile::Timer1Timer);
    // Adds about three dots a second while events are handled. It is not started here but by
    // SetDotsRunning.
    Timer2 = new QTimer(this);
    Timer2->setInterval(333);
    connect(Timer2, &QTimer::timeout, this, &TfmRuleCompile::Timer2Timer);
    // The stop request is taken at the run's next check.
    connect(btbnCancel, &QPushButton::clicked, this, [this] { run_->RequestStop(); });
    // Both handlers use run_, which is created just below; no signal can reach them before the
    // constructor ends.
    connect(cbIgnoreWarnings, &QCheckBox::toggled, this, [this](bool on) { run_->SetIgnoreWarnings(on); });

    // Created last because it receives this window as its interface, so the widgets must exist
    // before it can call back.
    run_ = std::make_unique<RuleCompileRun>(*this, stages, std::move(settings));
    run_->Create();
}

TfmRuleCompile::~TfmRuleCompile() = default;

void TfmRuleCompile::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The box starts unchecked and toggled fires only on a change: a preference that is on reaches
    // the run through the handler, one that is off sends nothing. This must come before the timer
    // starts the run.
    cbIgnoreWarnings->setChecked(core::TPreference().GetBoolPreference("IgnoreRuleWarnings"));
    // Starting through a timer lets showEvent return first; a direct call would hold up the
    // showing of the window for the whole compile.
    Timer1->start();
}

// The window has no close box; Escape does not end a run half-way.
void TfmRuleCompile::reject() {}

void TfmRuleCompile::Timer1Timer() {
    Timer1->stop();
    // Returns only when the compile has ended. Until then, events are handled just through
    // ProcessMessages and the prompts.
    const int result = run_->RunAndReport();
    // Stops the dots in whatever state the run left them, so no tick changes the final text.
    Timer2->stop();
    // Shows the texts stored since the last paced refresh before the dialog closes.
    Refresh();
    done(result);
}

int TfmRuleCompile::QorMessage(const std::string& text, ui::MsgKind kind, ui::MsgButton buttons,
                               int seconds) {
    // Texts may still be waiting in wanted_, since ProcessMessages refreshes only now and then.
    // Each prompt therefore refreshes first, so that the window behind it shows the point the
    // question is about.
    Refresh();
    return core::QorMessageDlg(text, kind, buttons, seconds);
}

ui::ModalResult TfmRuleCompile::MessageDlg(const std::string& text, ui::MsgKind kind, ui::MsgButton buttons) {
    Refresh();
    return ui::Prompt().MessageDlg(text, kind, buttons);
}

int TfmRuleCompile::ShowWarning(const std::string& text) {
    Refresh();
    // Lives on the stack with this window as parent; it is destroyed at the end of the function,
    // before the parent could delete it.
    TfmWarning warning(this);
    warning.SetMessage(text);
    return static_cast<int>(ui::Prompt().RunModal(warning));
}

void TfmRuleCompile::Beep() { ui::Prompt().Beep(); }

void TfmRuleCompile::ShowCompileMessages(const std::string& errorText, const std::string& warningText,
                                         const std::string& filter) {
    Refresh();
    ShowRulesCompileMessages(errorText, warningText, filter);
}

// The printed report belongs to the reports subsystem; a program built without it lists the same rows in
// the messages window.
void TfmRuleCompile::PreviewCompilerReport() {
    Refresh();
    if (const auto* report =
            core::SubsystemRegistry::Program().Window(core::kCompilerMessagesReportCommand)) {
        (*report)();
        return;
    }
    // Empty count texts hide the counts panel.
    ShowRulesCompileMessages("", "", "Type = 'Rule Compile'");
}

void TfmRuleCompile::ShowRuleId(const std::string& text) { wanted_.ruleId = text; }

void TfmRuleCompile::ShowRuleNumber(const std::string& text) { wanted_.ruleNumber = text; }

// Without `replace` the text is appended to the progress so far, including the dots Timer2 has
// added.
void TfmRuleCompile::ShowProgress(const std::string& text, bool replace) {
    if (replace)
        wanted_.progress = text;
    else
        wanted_.progress += text;
}

void TfmRuleCompile::ShowRuleText(const std::string& text) {
    // Once set, the flag stays set, so the heading remains visible even if a later rule text is
    // empty.
    wanted_.ruleTextShown = true;
    wanted_.ruleText = text;
}

void TfmRuleCompile::Refresh() {
    const auto set = [](QLabel* label, const std::string& text, std::string& shown) {
        // Skips labels that already show the text, which keeps frequent calls cheap. It relies on
        // shown_ matching the widgets, so a label's text must be changed through here and not
        // directly.
        if (text == shown) return;
        shown = text;
        label->setText(QString::fromStdString(text));
    };
    set(lblRuleId, wanted_.ruleId, shown_.ruleId);
    set(lblRuleNumber, wanted_.ruleNumber, shown_.ruleNumber);
    set(lblProgress, wanted_.progress, shown_.progress);
    if (wanted_.ruleTextShown != shown_.ruleTextShown) {
        shown_.ruleTextShown = wanted_.ruleTextShown;
        lblStatic->setVisible(wanted_.ruleTextShown);
    }
    // Setting the text again would reset the cursor and so drop the selection made by
    // SelectRuleCharacter; an unchanged text is therefore left alone.
    if (wanted_.ruleText != shown_.ruleText) {
        shown_.ruleText = wanted_.ruleText;
        memoRuleText->setPlainText(QString::fromStdString(ui::DisplayText(wanted_.ruleText)));
    }
}

void TfmRuleCompile::SelectRuleCharacter(std::size_t position) {
    Refresh();  // the rule whose character is meant
    // The text shows one character for each byte of the rule; a failure at its end marks the last one.
    const int length = memoRuleText->document()->characterCount() - 1;  // without the closing separator
    // An empty rule has no character to mark.
    if (length <= 0) return;
    // For a text of 20 characters, position 5 marks the sixth, and position 20 or beyond is held
    // to 19, the last.
    const int at = static_cast<int>(std::min<std::size_t>(position, static_cast<std::size_t>(length - 1)));
    QTextCursor cursor = memoRuleText->textCursor();
    cursor.setPosition(at);
    // KeepAnchor leaves the other end of the selection at `at`, so exactly one character is
    // marked.
    cursor.setPosition(at + 1, QTextCursor::KeepAnchor);
    memoRuleText->setTextCursor(cursor);
}

void TfmRuleCompile::SetDotsRunning(bool running) {
    if (running)
        Timer2->start();
    else
        Timer2->stop();
}

void TfmRuleCompile::ProcessMessages() {
    // Asked for every object and every row written: the window shows the run's texts, answers Cancel and
    // repaints a few times a second instead of running the event loop 100,000 times in a large compile.
    if (!eventPace_.Due()) return;
    // Comes before the events are handled, so the repaint among them already shows the newest
    // texts.
    Refresh();
    // A click on Cancel and the ticks of Timer2 are delivered here, in the middle of the compile,
    // so their handlers run while the run is still on the call stack.
    QCoreApplication::processEvents();
    eventPace_.Restart();
}

void TfmRuleCompile::Timer2Timer() {
    // Starting from an empty text, 128 ticks give 128 dots. The next adds a dot and a line break,
    // making 130 characters, and 125 more reach 255; the tick after that starts again with one
    // dot. A longer text set by the run is replaced in the same way.
    std::string& progress = wanted_.progress;
    if (progress.size() >= 255)
        progress = ".";
    else if (progress.size() == 128)
        progress += ".\r";
    else
        progress += ".";
    Refresh();
}

}  // namespace qor::rules
