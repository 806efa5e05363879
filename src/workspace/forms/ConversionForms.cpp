/*
 * Holds two windows that show long work done on the interface thread, and the functions that open
 * them. The conversion window starts its run from a timer once it is shown, gets its texts through
 * the view calls and may then count down to an automatic close. The verify window is driven by the
 * check, which reports progress to it and lets it handle events in between; its buttons only set
 * flags that are read there. The verify hook keeps window and check alive from one pass to the
 * next.
 */
#include "workspace/forms/ConversionForms.h"

#include <QApplication>
#include <QEventLoop>
#include <QFont>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "platform/ui/MdiHost.h"
#include "workspace/OpenUpgrades.h"
#include "workspace/ProjectStore.h"
#include "workspace/forms/FormsInternal.h"

namespace qor::workspace {

namespace {

// Null without a main window host, and the dialogs then have no parent.
QWidget* HostWindow() { return ui::MdiHost() ? ui::MdiHost()->Window() : nullptr; }

// The label is returned without a parent; the layout it is added to gives it to the window.
QLabel* ValueLabel(const QString& text, const QString& color) {
    auto* l = new QLabel(text);
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
    l->setStyleSheet("color: " + color);
    return l;
}

}  // namespace

// ------------------------------------------------------------------------------------ conversion

ProjectConversionForm::ProjectConversionForm(TProjectConversion& conversion, QWidget* parent)
    : QDialog(parent), conversion_(conversion) {
    setObjectName("fmProjectConversion");
    setWindowTitle("Project Database Conversion");
    // CustomizeWindowHint drops the default title bar buttons and only the title is asked for
    // again, so there is no close button to press during a run.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    auto* top = new QHBoxLayout;
    auto* project = new QGroupBox("Project");
    auto* pg = new QGridLayout(project);
    pg->addWidget(new QLabel("Name:"), 0, 0);
    pg->addWidget(ValueLabel(Q(conversion.ProjectName()), "blue"), 0, 1);
    pg->addWidget(new QLabel("Version:"), 1, 0);
    pg->addWidget(ValueLabel(Q(conversion.ProjectVersion()), "blue"), 1, 1);
    auto* versions = new QGroupBox("Database Version");
    auto* vg = new QGridLayout(versions);
    vg->addWidget(new QLabel("Current:"), 0, 0);
    vg->addWidget(current_ = ValueLabel(Q(conversion.CurrentVersion()), "blue"), 0, 1);
    vg->addWidget(new QLabel("Converting to:"), 1, 0);
    vg->addWidget(end_ = ValueLabel(Q(conversion.TargetVersion()), "blue"), 1, 1);
    top->addWidget(project);
    top->addWidget(versions);
    status_ = new QPlainTextEdit;
    status_->setObjectName("memoStatus");
    status_->setReadOnly(true);
    ok_ = new QPushButton("OK");
    ok_->setObjectName("btbnOK");
    ok_->setDefault(true);
    ok_->setEnabled(false);
    seconds_ = new QLabel;
    seconds_->setObjectName("SecondLabel");
    seconds_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    seconds_->hide();
    stepStatus_ = new QLabel;
    stepStatus_->setObjectName("lblStatus");
    stepStatus_->setStyleSheet("color: red; font-weight: bold;");
    stepStatus_->hide();
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(stepStatus_);
    bottom->addStretch();
    bottom->addWidget(ok_);
    bottom->addStretch();
    bottom->addWidget(seconds_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(status_, 1);
    layout->addLayout(bottom);
    resize(520, 380);

    timer_ = new QTimer(this);
    timer_->setInterval(1000);
    // One shot after a second: the window can be drawn before the run takes over the thread.
    timer_->setSingleShot(true);
    connect(timer_, &QTimer::timeout, this, [this] { TimerTimer(); });
    timeout_ = new QTimer(this);
    timeout_->setInterval(1000);
    connect(timeout_, &QTimer::timeout, this, [this] { TimeoutTimerTimer(); });
    // The result is asked for at the click and not here, because it depends on a run that has not
    // yet taken place.
    connect(ok_, &QPushButton::clicked, this, [this] { done(static_cast<int>(conversion_.OkResult())); });
    // Comes last, when the widgets that the view calls write to exist.
    conversion_.SetView(this);
}

// Showing the window is what starts the run; once the conversion has finished, showing it again
// starts nothing.
void ProjectConversionForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!conversion_.Finished()) timer_->start();
}

void ProjectConversionForm::StatusAdded(const std::string& line) {
    status_->appendPlainText(Q(line));
    // Painted at once, since the run occupies this thread and a queued paint would wait until
    // events are next processed.
    status_->repaint();
}

void ProjectConversionForm::VersionsShown(const std::string& current, const std::string& end) {
    current_->setText(Q(current));
    end_->setText(Q(end));
    current_->repaint();
    end_->repaint();
}

void ProjectConversionForm::StepStatusShown(const std::string& text) {
    stepTexts_.push_back(text);
    stepStatus_->setText(Q(text));
    stepStatus_->show();
    stepStatus_->repaint();
}

void ProjectConversionForm::StepStatusHidden() { stepStatus_->hide(); }

void ProjectConversionForm::ProcessMessages() {
    // Run is still on the stack here, so keys and clicks are held back: they stay queued and
    // cannot act on the program in the middle of a conversion.
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void ProjectConversionForm::TimerTimer() {
    timer_->stop();
    ok_->setEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Does the whole conversion before it returns, calling back into the view methods above. OK
    // stays disabled until then, and its caption is read afterwards because it follows from the
    // outcome.
    conversion_.Run();
    QApplication::restoreOverrideCursor();
    ok_->setText(Q(conversion_.OkCaption()));
    ok_->setEnabled(true);
    ok_->setFocus();
    if (conversion_.CountdownRunning()) {
        seconds_->setText(QString::number(conversion_.Countdown()));
        seconds_->show();
        timeout_->start();
    }
}

// The timer repeats each second until the tick answers true. The window then closes with Cancel,
// whereas a click on OK closes it with the conversion's own result.
void ProjectConversionForm::TimeoutTimerTimer() {
    const bool close = conversion_.CountdownTick();
    seconds_->setText(QString::number(conversion_.Countdown()));
    if (close) {
        timeout_->stop();
        done(static_cast<int>(ui::ModalResult::Cancel));
    }
}

// ------------------------------------------------------------------------------------ verify

ProjectVerifyForm::ProjectVerifyForm(QWidget* parent) : QDialog(parent) {
    setObjectName("frm_TavdbCk");
    setWindowTitle("Project Database Table Verification and Repair");
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMaximizeButtonHint);
    status_ = new QGroupBox(" Status: ");
    status_->setObjectName("gbRebuildStatus");
    auto* grid = new QGridLayout(status_);
    // The order fixes the index that labels_ and bars_ share: 0 header, 1 indexes, 2 data, 3
    // rebuild. SetPhaseProgress, ShowPhaseBars and SetDataProgress rely on it.
    const char* names[4] = {"Header:", "Indexes:", "Data:", "Rebuild:"};
    const char* bars[4] = {"PBHeader", "PBIndexes", "PBData", "PBRebuild"};
    for (int i = 0; i < 4; ++i) {
        labels_[i] = new QLabel(names[i]);
        bars_[i] = new QProgressBar;
        bars_[i]->setObjectName(bars[i]);
        bars_[i]->setRange(0, 100);
        grid->addWidget(labels_[i], i, 0);
        grid->addWidget(bars_[i], i, 1);
    }
    log_ = new QPlainTextEdit;
    log_->setObjectName("memoStatus");
    log_->setReadOnly(true);
    close_ = new QPushButton("&Close");
    close_->setObjectName("btbnClose");
    close_->setEnabled(false);
    cancel_ = new QPushButton("Cancel");
    cancel_->setObjectName("btbnCancel");
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cancel_);
    buttons->addWidget(close_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(status_);
    layout->addWidget(log_, 1);
    layout->addLayout(buttons);
    resize(620, 460);
    // The check is running further up the stack when a button is clicked, so the handlers only
    // leave a flag: ProcessMessages reports the cancel and WaitForClose waits for the close.
    connect(close_, &QPushButton::clicked, this, [this] { closed_ = true; });
    connect(cancel_, &QPushButton::clicked, this, [this] { cancelRequested_ = true; });
}

void ProjectVerifyForm::SetCaption(const std::string& caption) { status_->setTitle(Q(caption)); }

void ProjectVerifyForm::AddLogLine(const std::string& line) { log_->appendPlainText(Q(line)); }

void ProjectVerifyForm::SetPhaseProgress(int phase, int percent) {
    // Phases 0, 1 and 2 use the bar of the same index and phase 8 uses bar 3. Any other phase
    // gives -1 and moves nothing.
    const int bar = phase == 0 ? 0 : phase == 1 ? 1 : phase == 2 ? 2 : phase == 8 ? 3 : -1;
    if (bar >= 0) bars_[bar]->setValue(percent);
}

void ProjectVerifyForm::ResetProgressBars() {
    for (auto* b : bars_) b->setValue(0);
}

void ProjectVerifyForm::ShowPhaseBars(bool visible) {
    // Bar 2 is left out on purpose: hiding the others takes away its label but leaves the bar
    // itself, which SetDataProgress can go on filling.
    for (int i : {0, 1, 3}) {
        labels_[i]->setVisible(visible);
        bars_[i]->setVisible(visible);
    }
    labels_[2]->setVisible(visible);
    repaint();
}

void ProjectVerifyForm::SetDataProgress(int position, int maximum) {
    // The bar changes from percent to a count, so position 30 of 120 shows as a quarter. With a
    // maximum of 0 Qt shows a busy bar instead.
    bars_[2]->setRange(0, maximum);
    bars_[2]->setValue(position);
}

// Unlike the conversion window, this one lets user input through, or a click on Cancel would never
// arrive. Once set, the flag makes each further call answer true until WaitForClose clears it.
bool ProjectVerifyForm::ProcessMessages() {
    if (!isVisible()) show();
    QApplication::processEvents();
    return cancelRequested_;
}

void ProjectVerifyForm::WaitForClose() {
    cancel_->setEnabled(false);
    close_->setEnabled(true);
    // Cleared before the loop, so that only a click made from now on counts. The loop also ends
    // when the window is hidden in another way, and it sleeps between events. Afterwards the
    // buttons and the cancel flag are put back for another pass.
    closed_ = false;
    while (!closed_ && isVisible()) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    close_->setEnabled(false);
    cancel_->setEnabled(true);
    cancelRequested_ = false;
}

std::function<void(int)> MakeVerifyProjectHook(std::function<std::filesystem::path()> workDirectory,
                                               std::function<std::filesystem::path()> globalDirectory) {
    struct State {
        std::unique_ptr<ProjectVerifyForm> form;
        std::unique_ptr<TProjectVerify> verify;
    };
    // std::function needs a copyable callable and unique_ptr is not copyable, so the state sits
    // behind a shared pointer; copies of the hook then work on the same window.
    auto state = std::make_shared<State>();
    return [state, workDirectory, globalDirectory](int pass) {
        if (pass == kVerifyAbandoned) {
            state->verify.reset();
            state->form.reset();
            return;
        }
        // Pass 0 begins afresh, and a later pass that finds no check makes its own. The
        // directories are asked for here, so they are those of the moment and not of the time the
        // hook was made.
        if (pass == 0 || !state->verify) {
            state->form = std::make_unique<ProjectVerifyForm>(HostWindow());
            state->verify = std::make_unique<TProjectVerify>(workDirectory(), globalDirectory());
            state->verify->SetView(state->form.get());
        }
        state->form->show();
        // Frees on leaving the scope, so that pass 1 gives up the window even when RunPass throws.
        // The check goes before the form because it was given a pointer to it. After pass 0 both
        // stay for the next call.
        struct Free {
            State& s;
            bool last;
            ~Free() {
                if (last) {
                    s.verify.reset();
                    s.form.reset();
                }
            }
        } free{*state, pass == 1};
        state->verify->RunPass(pass);
    };
}

// The form lives on this stack frame while the conversion points to it as its view, so the view
// must be cleared before returning.
void ShowConversionWindow(TProjectConversion& conversion) {
    ProjectConversionForm form(conversion, HostWindow());
    ui::Prompt().RunModal(form);
    // A window closed before its first tick leaves the run to the caller, without the window.
    conversion.SetView(nullptr);
}

}  // namespace qor::workspace
