// The allocation's status window: export progress, or the keypad display privileges of a door.
#include "resources/forms/StatusMsgForm.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QStyle>
#include <QVBoxLayout>

#include "core/forms/FormPlacement.h"
#include "resources/RecordCopier.h"
#include "resources/UloTables.h"

namespace qor::resources {

// Builds one small window for two roles, with the controls of both hidden at first. For an export,
// SetExportStatus shows the bar and keeps caption and position current; for privileges,
// SetUpPrivileges shows the boxes and buttons, and OK turns the boxes back into a bit value and
// stores it. ShowUpdating shrinks the window to a strip, and the destructor undoes that before
// saving the placement. SetUpPrivileges must run before OK can store anything.
TfrmStatusMsg::TfrmStatusMsg(QWidget* parent) : QDialog(parent) {
    setObjectName("TfrmStatusMsg");
    setWindowTitle("Status");
    resize(284, 222);
    auto* layout = new QVBoxLayout(this);
    avi_FileCopy = new QLabel(this);
    avi_FileCopy->setObjectName("avi_FileCopy");
    avi_FileCopy->setAlignment(Qt::AlignCenter);
    avi_FileCopy->setPixmap(style()->standardIcon(QStyle::SP_FileDialogContentsView).pixmap(48, 48));
    layout->addWidget(avi_FileCopy, 1);

    GrpBxPrivileges = new QGroupBox("Keypad Display Privileges", this);
    GrpBxPrivileges->setObjectName("GrpBxPrivileges");
    auto* boxes = new QVBoxLayout(GrpBxPrivileges);
    // Each box stands for one bit, as FormShow and BtBtnOkClick use them: ChkBxAlarmReset is
    // "Disable" with 1, ChkBxPanelReset is "Reset/Alarm Silence" with 2, and ChkBxAlarmSilence is
    // "Panel Silence" with 4. Go by the label, not the member name.
    ChkBxAlarmReset = new QCheckBox("Disable", GrpBxPrivileges);
    ChkBxAlarmReset->setObjectName("ChkBxAlarmReset");
    ChkBxPanelReset = new QCheckBox("Reset/Alarm Silence", GrpBxPrivileges);
    ChkBxPanelReset->setObjectName("ChkBxPanelReset");
    ChkBxAlarmSilence = new QCheckBox("Panel Silence", GrpBxPrivileges);
    ChkBxAlarmSilence->setObjectName("ChkBxAlarmSilence");
    for (QCheckBox* box : {ChkBxAlarmReset, ChkBxPanelReset, ChkBxAlarmSilence}) {
        boxes->addWidget(box);
        box->setVisible(false);
    }
    GrpBxPrivileges->setVisible(false);
    layout->addWidget(GrpBxPrivileges);

    auto* buttons = new QHBoxLayout;
    // A picture alone does not say what these do: they say it in words too.
    bb_SelectAll = new QPushButton("Select All", this);
    bb_SelectAll->setObjectName("bb_SelectAll");
    bb_SelectAll->setIcon(style()->standardIcon(QStyle::SP_DialogYesButton));
    bb_SelectAll->setToolTip("Tick every privilege.");
    bb_UnselectAll = new QPushButton("Unselect All", this);
    bb_UnselectAll->setObjectName("bb_UnselectAll");
    bb_UnselectAll->setIcon(style()->standardIcon(QStyle::SP_DialogNoButton));
    bb_UnselectAll->setToolTip("Clear every privilege.");
    BtBtnOk = new QPushButton("OK", this);
    BtBtnOk->setObjectName("BtBtnOk");
    BtBtnOk->setToolTip("Click to save any changes.");
    BtBtnClose = new QPushButton("&Close", this);
    BtBtnClose->setObjectName("BtBtnClose");
    BtBtnClose->setToolTip("Click to return to main screen without saving changes.");
    for (QPushButton* b : {bb_SelectAll, bb_UnselectAll, BtBtnOk, BtBtnClose}) {
        buttons->addWidget(b);
        b->setVisible(false);
    }
    layout->addLayout(buttons);

    auto* bar = new QStatusBar(this);
    // ShowUpdating finds the bar by this name and uses the result without a null test, so the two
    // must stay equal.
    bar->setObjectName("fcStatusBar1");
    PB_Export = new QProgressBar(bar);
    PB_Export->setObjectName("PB_Export");
    // This range holds until SetExportMax changes its upper end.
    PB_Export->setRange(0, 31);
    PB_Export->setTextVisible(false);
    PB_Export->setVisible(false);
    bar->addWidget(PB_Export, 1);
    layout->addWidget(bar);

    connect(bb_SelectAll, &QPushButton::clicked, this, &TfrmStatusMsg::bb_SelectAllClick);
    connect(bb_UnselectAll, &QPushButton::clicked, this, &TfrmStatusMsg::bb_UnselectAllClick);
    connect(BtBtnOk, &QPushButton::clicked, this, &TfrmStatusMsg::BtBtnOkClick);
    connect(BtBtnClose, &QPushButton::clicked, this, &TfrmStatusMsg::BtBtnCloseClick);
    core::RestoreFormPlacement(*this);
}

TfrmStatusMsg::~TfrmStatusMsg() {
    // The height is above zero only if ShowUpdating ran; otherwise the window is saved as it
    // stands.
    if (heightBeforeUpdating_ > 0) {
        // The next status window opens as a status window, not as this strip.
        setMinimumHeight(0);
        // setFixedHeight had set both the minimum and the maximum. Both must be lifted before
        // resize, or the height would stay at 27.
        setMaximumHeight(QWIDGETSIZE_MAX);
        resize(width(), heightBeforeUpdating_);
        setWindowTitle("Status");
    }
    core::SaveFormPlacement(*this);
}

void TfrmStatusMsg::ShowUpdating() {
    // Must be read before the height is fixed. A second call on the same window would store the
    // strip's 27 as the height to restore.
    heightBeforeUpdating_ = height();
    avi_FileCopy->setVisible(false);
    findChild<QStatusBar*>("fcStatusBar1")->setVisible(false);
    setWindowTitle("Updating... One Moment Please.");
    // Changing a window flag hides a visible window in Qt, so show must come after it.
    setWindowFlag(Qt::MSWindowsFixedSizeDialogHint);
    setFixedHeight(27);
    show();
    // Lets the strip be painted now, before the caller's work keeps the thread busy.
    QApplication::processEvents();
}

void TfrmStatusMsg::SetExportStatus(int position, const std::string& text) {
    PB_Export->setVisible(true);
    setWindowTitle(QString::fromStdString(text));
    // QProgressBar ignores a value above its maximum, so the position is capped: 40 with a maximum
    // of 31 fills the bar instead of leaving it where it was.
    PB_Export->setValue(std::min(position, PB_Export->maximum()));
    // Repaints the bar during a long export. Waiting user input is handled here as well, so other
    // slots can run inside this call.
    QApplication::processEvents();
}

// Set this before reporting positions: a maximum below the present position makes Qt reset the
// bar.
void TfrmStatusMsg::SetExportMax(int max) { PB_Export->setMaximum(max); }

// Until a position has been set this is -1, Qt's value for a bar that has not started.
int TfrmStatusMsg::ExportPosition() const { return PB_Export->value(); }

void TfrmStatusMsg::SetUpPrivileges(TdmULOTables& tables, std::int64_t company, std::int64_t dovSeqNo,
                                    std::int64_t devIndex, const std::string& device, int currentValue,
                                    int shown) {
    // Only the address is kept, so the tables must outlive the dialog.
    tables_ = &tables;
    company_ = company;
    dovSeqNo_ = dovSeqNo;
    devIndex_ = devIndex;
    value_ = currentValue;
    avi_FileCopy->setVisible(false);
    setWindowTitle(QString::fromStdString("Set Keypad Privileges for: " + device));
    GrpBxPrivileges->setVisible(true);
    // The bits of shown pick the boxes: 5 shows "Disable" and "Panel Silence", and the default 7
    // shows all three.
    ChkBxAlarmReset->setVisible(IsBitSet(shown, 0));
    ChkBxPanelReset->setVisible(IsBitSet(shown, 1));
    ChkBxAlarmSilence->setVisible(IsBitSet(shown, 2));
    for (QPushButton* b : {bb_SelectAll, bb_UnselectAll, BtBtnOk, BtBtnClose}) b->setVisible(true);
    // Enter is OK's, wherever the keyboard stands: a button that has it takes the space bar, and the
    // keyboard starts on the first privilege, not on "Select All".
    for (QPushButton* b : {bb_SelectAll, bb_UnselectAll, BtBtnClose}) b->setAutoDefault(false);
    BtBtnOk->setDefault(true);
    // isHidden is used because isVisible would be false for every box while the window itself is
    // not yet open.
    for (QCheckBox* box : {ChkBxAlarmReset, ChkBxPanelReset, ChkBxAlarmSilence})
        if (!box->isHidden()) {
            box->setFocus(Qt::OtherFocusReason);
            break;
        }
    FormShow();
}

// Hidden boxes are filled too, so OK keeps their bits: a value of 6 with shown 3 leaves "Panel
// Silence" ticked out of sight, and 6 is written back if nothing is changed.
void TfrmStatusMsg::FormShow() {
    ChkBxAlarmReset->setChecked(IsBitSet(value_, 0));
    ChkBxPanelReset->setChecked(IsBitSet(value_, 1));
    ChkBxAlarmSilence->setChecked(IsBitSet(value_, 2));
}

// Every box, shown or not: a privilege the keypad lacks is set too, as the dialog always did.
void TfrmStatusMsg::bb_SelectAllClick() {
    for (QCheckBox* box : {ChkBxAlarmReset, ChkBxPanelReset, ChkBxAlarmSilence}) box->setChecked(true);
}

// Hidden boxes are cleared as well, so OK then stores 0.
void TfrmStatusMsg::bb_UnselectAllClick() {
    for (QCheckBox* box : {ChkBxAlarmReset, ChkBxPanelReset, ChkBxAlarmSilence}) box->setChecked(false);
}

void TfrmStatusMsg::BtBtnOkClick() {
    if (!tables_ || ChkBxAlarmReset->isHidden()) return;
    // The constants are separate bits, so adding them is the same as combining them: "Disable" and
    // "Panel Silence" give 1 + 4 = 5.
    value_ = (ChkBxAlarmReset->isChecked() ? kPrivilegeDisable : 0) +
             (ChkBxPanelReset->isChecked() ? kPrivilegeResetAlarmSilence : 0) +
             (ChkBxAlarmSilence->isChecked() ? kPrivilegePanelSilence : 0);
    // The value is written before the dialog closes; if the write throws, done is not reached.
    tables_->SetKeypadPrivileges(company_, dovSeqNo_, devIndex_, value_);
    done(static_cast<int>(ui::ModalResult::OK));
}

// Writes nothing and leaves value_ as it is, so the ticks changed on screen are dropped.
void TfrmStatusMsg::BtBtnCloseClick() { done(static_cast<int>(ui::ModalResult::Cancel)); }

}  // namespace qor::resources
