// The window of one comparison run.
#include "compare/run/forms/StatusForm.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <ctime>
#include <utility>

#include "compare/engine/ErrorHandler.h"
#include "compare/report/HtmlReport.h"
#include "compare/report/forms/ReportPreview.h"
#include "compare/run/MekConnection.h"
#include "compare/run/forms/FormsInternal.h"
#include "platform/db/MemoryRelease.h"

namespace qor::compare {

namespace {

constexpr const char* kCancelQuestion =
    "The compare report has not yet been created.\r\nIf this operation is cancelled, all compare\r\ndata "
    "will be lost.\r\n\r\nAre you sure you wish to cancel?";
constexpr const char* kCabinetLevelText =
    "Shows cabinet additions, deletions and changes. A cabinet will be listed as \"changed\" if any DOV or "
    "device on the cabinet has changed.";
constexpr const char* kDOVLevelText =
    "Shows cabinet additions, deletions and changes. Shows DOV additions, deletions and changes. An DOV "
    "will be listed as \"changed\" if any device on the DOV has changed.";
constexpr const char* kDeviceLevelText = "All changes shown.";

// The run names its item and lets the window's events through between objects, hundreds of thousands of
// times on a large project, where each repaint or pass of the events costs more than comparing the object:
// the window is brought up to date ten times a second, which reads as steady progress (the item names
// change faster than they can be read in any case), and a press of Cancel is still seen at once. Each
// drawing costs about a millisecond, so a faster pace would be a few percent of the run.
constexpr qint64 kRefreshMs = 100;

// Milliseconds on the system's coarse monotonic clock: asked on every step of the run, where a precise
// clock costs about one percent of it, against a pace of a tenth of a second it need not be precise.
std::int64_t CoarseMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return std::int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1000000;
}

// Whether the window is due again since `last` (-1 before the first time); `last` moves to now when it is.
bool Due(std::int64_t& last) {
    const std::int64_t now = CoarseMs();
    if (last >= 0 && now - last < kRefreshMs) return false;
    last = now;
    return true;
}

// The status reporter and the message pump of the library point at the window for the run's length.
class RunScope {
  public:
    explicit RunScope(TfrmStatus& form) : form_(form) {
        Library().SetStatusBar(&form);
        Library().SetMessagePump([&form] { form.PassEventsIfDue(); });
    }
    ~RunScope() {
        Library().SetMessagePump({});
        Library().SetStatusBar(nullptr);
        form_.ShowPositions();
    }
    RunScope(const RunScope&) = delete;
    RunScope& operator=(const RunScope&) = delete;

  private:
    TfrmStatus& form_;
};

}  // namespace

TfrmStatus::TfrmStatus(TMekConnection& connection, QWidget* parent)
    : QDialog(parent), connection_(connection) {
    setObjectName("TfrmStatus");
    setWindowTitle("Running Project Comparison...");
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    auto* layout = new QVBoxLayout(this);

    auto* top = topStack_ = new QStackedLayout;
    lblWarning =
        Named(new QLabel("Please be patient while these project versions are compared. This may take a "
                         "considerable amount of time to complete, as the processing time is directly "
                         "proportional to the project size and complexity. ",
                         this),
              "lblWarning");
    lblWarning->setWordWrap(true);
    lblWarning->setStyleSheet("color: navy;");
    lblComplete = Named(new QLabel("The Project Comparision is Complete.", this), "lblComplete");
    lblComplete->setStyleSheet("font-weight: bold;");
    top->addWidget(lblWarning);
    top->addWidget(lblComplete);
    layout->addLayout(top);

    auto* names = new QGridLayout;
    lblProjectName = Named(new QLabel(this), "lblProjectName");
    lblMasterVersion = Named(new QLabel(this), "lblMasterVersion");
    lblCompareVersion = Named(new QLabel(this), "lblCompareVersion");
    names->addWidget(new QLabel("Project Name:", this), 0, 0);
    names->addWidget(lblProjectName, 0, 1);
    names->addWidget(new QLabel("Master Project Version:", this), 1, 0);
    names->addWidget(lblMasterVersion, 1, 1);
    names->addWidget(new QLabel("Compare to Project Version:", this), 2, 0);
    names->addWidget(lblCompareVersion, 2, 1);
    layout->addLayout(names);

    // The progress panel covers the level choice until the run is complete.
    auto* panels = panelStack_ = new QStackedLayout;
    pnlProgress = new QWidget(this);
    pnlProgress->setObjectName("pnlProgress");
    auto* progress = new QGridLayout(pnlProgress);
    lblMain = Named(new QLabel(pnlProgress), "lblMain");
    lblMain->setAlignment(Qt::AlignCenter);
    lblMain->setStyleSheet("font-weight: bold;");
    lblProcess = Named(new QLabel(pnlProgress), "lblProcess");
    lblItem = Named(new QLabel(pnlProgress), "lblItem");
    pbCabinetStatus = new QProgressBar(pnlProgress);
    pbCabinetStatus->setObjectName("pbCabinetStatus");
    pbProjectStatus = new QProgressBar(pnlProgress);
    pbProjectStatus->setObjectName("pbProjectStatus");
    progress->addWidget(lblMain, 0, 0, 1, 2);
    progress->addWidget(lblProcess, 1, 0, 1, 2);
    progress->addWidget(lblItem, 2, 0, 1, 2);
    progress->addWidget(new QLabel("Process Progress:", pnlProgress), 3, 0);
    progress->addWidget(pbCabinetStatus, 3, 1);
    progress->addWidget(new QLabel("Overall Progress:", pnlProgress), 4, 0);
    progress->addWidget(pbProjectStatus, 4, 1);

    pnlReportLevels = new QWidget(this);
    pnlReportLevels->setObjectName("pnlReportLevels");
    auto* levelsLayout = new QVBoxLayout(pnlReportLevels);
    auto* group = new QGroupBox("Please select the level of detail for the report:", pnlReportLevels);
    auto* groupLayout = new QHBoxLayout(group);
    auto* buttons = new QVBoxLayout;
    optCabinetLevel = new QRadioButton("Ca&binet Level", group);
    optCabinetLevel->setObjectName("optCabinetLevel");
    optDOVLevel = new QRadioButton("&DOV Level", group);
    optDOVLevel->setObjectName("optDOVLevel");
    optDeviceLevel = new QRadioButton("&Device", group);
    optDeviceLevel->setObjectName("optDeviceLevel");
    optDeviceLevel->setChecked(true);
    buttons->addWidget(optCabinetLevel);
    buttons->addWidget(optDOVLevel);
    buttons->addWidget(optDeviceLevel);
    txtLevelDescription = new QPlainTextEdit(kDeviceLevelText, group);
    txtLevelDescription->setObjectName("txtLevelDescription");
    txtLevelDescription->setReadOnly(true);
    groupLayout->addLayout(buttons);
    groupLayout->addWidget(txtLevelDescription);
    levelsLayout->addWidget(group);
    panels->addWidget(pnlProgress);
    panels->addWidget(pnlReportLevels);
    layout->addLayout(panels);

    auto* bottom = new QHBoxLayout;
    lblElapsedTimeLabel = Named(new QLabel("Elapsed Time:", this), "lblElapsedTimeLabel");
    lblElapsedTime = Named(new QLabel(this), "lblElapsedTime");
    lblElapsedTimeLabel->hide();
    lblElapsedTime->hide();
    btnShowReport = new QPushButton("View &Report", this);
    btnShowReport->setObjectName("btnShowReport");
    btnShowReport->setEnabled(false);
    btnCancel = new QPushButton("&Cancel", this);
    btnCancel->setObjectName("btnCancel");
    bottom->addWidget(lblElapsedTimeLabel);
    bottom->addWidget(lblElapsedTime);
    bottom->addStretch();
    bottom->addWidget(btnShowReport);
    bottom->addWidget(btnCancel);
    layout->addLayout(bottom);

    tmrMain = new QTimer(this);
    tmrMain->setObjectName("tmrMain");
    tmrMain->setInterval(10);

    connect(tmrMain, &QTimer::timeout, this, &TfrmStatus::MainTimer);
    connect(btnCancel, &QPushButton::clicked, this, &TfrmStatus::btnCancelClick);
    connect(btnShowReport, &QPushButton::clicked, this, &TfrmStatus::btnShowReportClick);
    connect(optCabinetLevel, &QRadioButton::clicked, this, &TfrmStatus::optCabinetLevelClick);
    connect(optDOVLevel, &QRadioButton::clicked, this, &TfrmStatus::optDOVLevelClick);
    connect(optDeviceLevel, &QRadioButton::clicked, this, &TfrmStatus::optDeviceLevelClick);
    resize(520, 360);
}

TfrmStatus::~TfrmStatus() {
    // A reporter that outlives its window would be called after the window is gone.
    Library().SetStatusBar(nullptr);
}

// A label or position set between two drawings is shown by the next pass of the events, or by the next
// drawing the window is due for. A large project names a step or moves a bar far more often than the
// window can be drawn, and each label given a text, and each bar a value of another percent, would draw
// on its own: they take what was set when the window is drawn, all at once.
void TfrmStatus::SetMainLabel(const std::string& text) {
    pendingText_[0] = text;
    DrawIfDue();
}
void TfrmStatus::SetSubLabel(const std::string& text) {
    pendingText_[1] = text;
    DrawIfDue();
}
void TfrmStatus::SetItemLabel(const std::string& text) {
    pendingText_[2] = text;
    DrawIfDue();
}
void TfrmStatus::SetProjectStatus(int position) {
    projectPosition_ = position;
    DrawIfDue();
}
void TfrmStatus::SetSubStatus(int position) {
    subPosition_ = position;
    DrawIfDue();
}
// The passes of the events draw the window while the run lets them through: it is drawn here only when
// they have not come for a while.
void TfrmStatus::DrawIfDue() {
    if (!Due(drawnAt_)) return;
    ShowPositions();
    pnlProgress->repaint();
}
void TfrmStatus::PassEventsIfDue() {
    if (!Due(eventsAt_)) return;
    ShowPositions();
    drawnAt_ = CoarseMs();
    QCoreApplication::processEvents();
}
void TfrmStatus::ShowPositions() {
    QLabel* const labels[] = {lblMain, lblProcess, lblItem};
    const bool texts = std::any_of(pendingText_.begin(), pendingText_.end(),
                                   [](const std::optional<std::string>& t) { return t.has_value(); });
    if (!texts && projectPosition_ < 0 && subPosition_ < 0) return;
    // Drawn by whoever draws the panel next, not by each bar at once.
    pnlProgress->setUpdatesEnabled(false);
    for (std::size_t i = 0; i < pendingText_.size(); ++i)
        if (pendingText_[i]) labels[i]->setText(Q(*std::exchange(pendingText_[i], std::nullopt)));
    if (projectPosition_ >= 0) pbProjectStatus->setValue(projectPosition_);
    if (subPosition_ >= 0) pbCabinetStatus->setValue(subPosition_);
    pnlProgress->setUpdatesEnabled(true);
    projectPosition_ = subPosition_ = -1;
}
// A new range takes the position set before it, as it would have been shown.
void TfrmStatus::SetProjectMax(int max) {
    ShowPositions();
    pbProjectStatus->setMaximum(max);
}
void TfrmStatus::SetSubMax(int max) {
    ShowPositions();
    pbCabinetStatus->setMaximum(max);
}

std::string TfrmStatus::GetProjectName() const { return lblProjectName->text().toStdString(); }
void TfrmStatus::SetProjectName(const std::string& text) {
    lblProjectName->setText(Q(text));
    QCoreApplication::processEvents();
}
std::string TfrmStatus::GetMasterVersion() const { return lblMasterVersion->text().toStdString(); }
void TfrmStatus::SetMasterVersion(const std::string& text) {
    lblMasterVersion->setText(Q(text));
    QCoreApplication::processEvents();
}
std::string TfrmStatus::GetCompareVersion() const { return lblCompareVersion->text().toStdString(); }
void TfrmStatus::SetCompareVersion(const std::string& text) {
    lblCompareVersion->setText(Q(text));
    QCoreApplication::processEvents();
}
int TfrmStatus::GetProjectStatusPos() const {
    return projectPosition_ >= 0 ? projectPosition_ : pbProjectStatus->value();
}
void TfrmStatus::SetProjectStatusPos(int position) {
    ShowPositions();
    pbProjectStatus->setValue(position);
    QCoreApplication::processEvents();
}
int TfrmStatus::GetCabinetStatusPos() const {
    return subPosition_ >= 0 ? subPosition_ : pbCabinetStatus->value();
}
void TfrmStatus::SetCabinetStatusPos(int position) {
    ShowPositions();
    pbCabinetStatus->setValue(position);
    QCoreApplication::processEvents();
}

void TfrmStatus::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!started_) tmrMain->start();
}

void TfrmStatus::MainTimer() {
    tmrMain->stop();
    if (started_) return;
    started_ = true;
    SetData();
}

void TfrmStatus::SetData() {
    constexpr const char* routine = "TfrmStatus.SetData";
    // What the run loaded (both versions' objects and rule rows, tens of megabytes on a large project,
    // freed by now) and the version files it mapped go back to the system as soon as the window shows how
    // the run ended, not when the dialog closes: the user may read the report for long before that. After
    // the window is drawn, so the user does not wait for it.
    struct GiveBackAtEnd {
        QObject* window;
        ~GiveBackAtEnd() {
            QMetaObject::invokeMethod(
                window, [] { db::ReleaseMemory(db::Session::Default()); }, Qt::QueuedConnection);
        }
    } giveBack{this};
    RunScope scope(*this);
    // The run reads both versions' files once through, a hundred and more of them.
    db::FewPagesScope fewPages;
    if (!connection_.SetData()) {
        ReportError(routine, "TMekConnection.SetData failed.", false);
        connection_.ClearData();
        return;
    }
    QElapsedTimer clock;
    clock.start();
    QApplication::restoreOverrideCursor();
    if (!connection_.Compare()) {
        connection_.ClearData();
        return;
    }
    const qint64 elapsed = clock.elapsed();
    if (Values().CompareCancelled) {
        connection_.ClearData();
        return;
    }
    complete_ = true;
    lblWarning->hide();
    topStack_->setCurrentWidget(lblComplete);
    reportDetailType_ = 0;
    optDeviceLevel->setChecked(true);
    txtLevelDescription->setPlainText(kDeviceLevelText);
    panelStack_->setCurrentWidget(pnlReportLevels);
    btnShowReport->setEnabled(true);
    btnShowReport->setFocus();
    if (!connection_.ClearData()) {
        ReportError(routine, "TMekConnection.ClearData failed.", false);
        return;
    }
    lblElapsedTime->setText(Q(ElapsedTimeText(elapsed)));
    lblElapsedTimeLabel->show();
    lblElapsedTime->show();
}

void TfrmStatus::btnShowReportClick() {
    btnShowReport->setEnabled(false);
    QCoreApplication::processEvents();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const std::string path = Values().OutputDBPath.string();
    const char* html = GenHTML(path.c_str(), reportDetailType_);
    QApplication::restoreOverrideCursor();
    if (html) PreviewHTML(this, html, reportDetailType_);
    // The text and what the preview laid out of it (hundreds of megabytes on a large project) go back to
    // the system once the preview is closed, not when the user leaves the comparison.
    report::ReleaseHTML();
    QMetaObject::invokeMethod(
        this, [] { db::TrimMemory(); }, Qt::QueuedConnection);
    reportShown_ = true;
    btnCancel->setText("&Close");
    btnCancel->setEnabled(true);
    btnShowReport->setEnabled(true);
}

void TfrmStatus::optCabinetLevelClick() {
    reportDetailType_ = 2;
    txtLevelDescription->setPlainText(kCabinetLevelText);
}

void TfrmStatus::optDOVLevelClick() {
    reportDetailType_ = 1;
    txtLevelDescription->setPlainText(kDOVLevelText);
}

void TfrmStatus::optDeviceLevelClick() {
    reportDetailType_ = 0;
    txtLevelDescription->setPlainText(kDeviceLevelText);
}

void TfrmStatus::btnCancelClick() {
    if (reportShown_) {
        Leave();
        return;
    }
    if (ui::Prompt().MessageBox(kCancelQuestion, "Open Error", ui::MsgKind::Warning, ui::MsgButton::YesNo) ==
        ui::ModalResult::No)
        return;
    // Only the flag: the run that may be under this handler unwinds by itself.
    CancelCompare();
    Leave();
}

void TfrmStatus::reject() { btnCancelClick(); }

void TfrmStatus::Leave() {
    hide();
    QCoreApplication::processEvents();
    QDialog::done(static_cast<int>(ui::ModalResult::Cancel));
}

}  // namespace qor::compare
