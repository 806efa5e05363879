// The time-control list and editor.
#include "objects/forms/TimeControlForms.h"

#include <QApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "core/ProjectData.h"
#include "core/Subsystems.h"
#include "core/controls/SpinEdit.h"
#include "core/forms/FieldBoxes.h"
#include "core/forms/FormPlacement.h"
#include "core/forms/TypedTextGuard.h"
#include "platform/log/Log.h"
#include "platform/ui/MdiHost.h"

namespace qor::objects {

namespace {

// Lists the stored time controls in one window and edits one at a time in a modal dialog. A menu
// command opens the list, the list opens the editor with a number and a label, and the editor
// saves through its own store before the list reads the labels again. In the editor, check boxes
// stand for bits of a mask and four spin boxes for one duration in seconds, with the chosen months
// bounding the days. An empty label marks a new time control. Successful saves and deletions,
// among other steps, mark the project as modified through this helper.
void MarkProjectChanged() {
    if (core::ProjectDataExists()) core::ProjectData().Modified = true;
}

// Box i becomes bit i: with boxes 0 and 5 checked the result is 1 + 32 = 33. The mask has 32 bits,
// so an array must not hold more than 32 boxes.
template <std::size_t N>
std::uint32_t BitsOf(const std::array<QCheckBox*, N>& boxes) {
    std::uint32_t bits = 0;
    for (std::size_t i = 0; i < N; ++i)
        if (boxes[i]->isChecked()) bits |= 1u << i;
    return bits;
}

// The reverse of BitsOf: 33 checks boxes 0 and 5 and clears the others. Bits beyond the last box
// are ignored. setChecked sends toggled for a box that changes, so setting the months also runs
// MonthsChanged.
template <std::size_t N>
void SetBits(const std::array<QCheckBox*, N>& boxes, std::uint32_t bits) {
    for (std::size_t i = 0; i < N; ++i) boxes[i]->setChecked((bits >> i) & 1u);
}

// A group box of check boxes in rows of `perRow`, with its clear-all and check-all buttons.
template <std::size_t N>
QGroupBox* CheckGroup(const QString& title, std::array<QCheckBox*, N>& boxes, const QStringList& captions,
                      int perRow, QPushButton*& none, QPushButton*& all) {
    auto* box = new QGroupBox(title);
    auto* grid = new QGridLayout(box);
    // Fills the caller's array in caption order, which fixes the meaning of each bit, so captions
    // needs at least N entries. With 8 to a row, box 12 lands in row 1, column 4.
    for (std::size_t i = 0; i < N; ++i) {
        boxes[i] = new QCheckBox(captions[static_cast<int>(i)], box);
        grid->addWidget(boxes[i], static_cast<int>(i) / perRow, static_cast<int>(i) % perRow);
    }
    auto* buttons = new QHBoxLayout;
    none = new QPushButton(QObject::tr("Clear All"), box);
    all = new QPushButton(QObject::tr("Check All"), box);
    buttons->addStretch();
    buttons->addWidget(none);
    buttons->addWidget(all);
    // Places the buttons in the row below the last boxes: 31 boxes at 8 to a row end in row 30 / 8
    // = 3, so the buttons go into row 4. Using N - 1 avoids an empty row when N is a multiple of
    // perRow.
    grid->addLayout(buttons, static_cast<int>(N - 1) / perRow + 1, 0, 1, perRow);
    // Captures the caller's array itself, not a copy, so the array must live as long as the group
    // box can be clicked.
    QObject::connect(none, &QPushButton::clicked, box, [&boxes] {
        for (QCheckBox* b : boxes) b->setChecked(false);
    });
    QObject::connect(all, &QPushButton::clicked, box, [&boxes] {
        for (QCheckBox* b : boxes) b->setChecked(true);
    });
    return box;
}

// Both ends are included: 1 to 31 gives 31 captions, so date n is bit n - 1, while 0 to 23 makes
// hour n bit n.
QStringList Numbers(int first, int last) {
    QStringList list;
    for (int i = first; i <= last; ++i) list << QString::number(i);
    return list;
}

core::TQorSpinEdit* Spin(QWidget* parent, int max) {
    auto* spin = new core::TQorSpinEdit(parent);
    spin->SetMinValue(0);
    spin->SetMaxValue(max);
    spin->SetValue(0);
    return spin;
}

}  // namespace

// Builds the controls first, since everything after works on them. loadedLabel_ keeps the label
// the editor was opened with, which Save needs to find the stored row, while label_ changes only
// after a save.
TfmTimeCtrl::TfmTimeCtrl(int number, std::string label, QWidget* parent, std::string_view database,
                         db::Session& session)
    : QDialog(parent),
      store_(database, session),
      number_(number),
      loadedLabel_(label),
      label_(std::move(label)) {
    setObjectName("TfmTimeCtrl");
    setWindowTitle(tr("Time Controls"));
    BuildControls();
    // Ties the description to the table's field; memDescription exists only after BuildControls.
    core::HoldToField(*memDescription, database, "TIMECONT.DB", "Description",
                      "The time control's description", core::StoredLineBreaks::AsTyped, &session);
    core::RestoreFormPlacement(*this);
    // A new time control skips this and keeps the defaults: no boxes checked, zero durations and
    // "Specified date(s) only".
    if (!loadedLabel_.empty()) {
        // setText does not send textEdited, so a stored label is shown as it is, without the key
        // mapping of LabelEdited.
        edLabel->setText(QString::fromStdString(loadedLabel_));
        if (auto tc = store_.Load(number_)) LoadTimeControl(*tc);
    }
}

// An exception leaving a destructor would end the program, so a placement that cannot be saved is
// only logged.
TfmTimeCtrl::~TfmTimeCtrl() {
    try {
        core::SaveFormPlacement(*this);
    } catch (const std::exception& e) {
        log::Warning(std::string("Time control editor placement not saved: ") + e.what());
    }
}

// Creates all controls and connections, with no access to the store. The order of the captions
// matters beyond the display, because it decides which bit each box stands for in the stored
// masks.
void TfmTimeCtrl::BuildControls() {
    auto* top = new QVBoxLayout(this);
    auto* labelRow = new QHBoxLayout;
    edLabel = new QLineEdit(this);
    core::HoldInCodePage(*edLabel, kTimeControlLabelLength);
    labelRow->addWidget(new QLabel(tr("Time Control Label"), this));
    labelRow->addWidget(edLabel, 1);
    top->addLayout(labelRow);
    // Bound to textEdited, not textChanged, so that LabelEdited can correct the text with setText
    // without being called again.
    connect(edLabel, &QLineEdit::textEdited, this, &TfmTimeCtrl::LabelEdited);
    top->addWidget(new QLabel(tr("Description"), this));
    memDescription = new QPlainTextEdit(this);
    memDescription->setMaximumHeight(60);
    core::HoldInCodePage(*memDescription);
    top->addWidget(memDescription);

    const QStringList months = {tr("January"),   tr("February"), tr("March"),    tr("April"),
                                tr("May"),       tr("June"),     tr("July"),     tr("August"),
                                tr("September"), tr("October"),  tr("November"), tr("December")};
    // Monday is the first box and so bit 0 of the weekday mask; moving a caption would change the
    // meaning of stored values.
    const QStringList weekdays = {tr("Monday"), tr("Tuesday"),  tr("Wednesday"), tr("Thursday"),
                                  tr("Friday"), tr("Saturday"), tr("Sunday")};
    auto* columns = new QHBoxLayout;
    auto* left = new QVBoxLayout;
    left->addWidget(CheckGroup(tr("Months"), cbMonths, months, 3, btnMonthsNone, btnMonthsAll));
    left->addWidget(CheckGroup(tr("Day of Week"), cbWeekdays, weekdays, 4, btnWeekdaysNone, btnWeekdaysAll));
    auto* right = new QVBoxLayout;
    right->addWidget(CheckGroup(tr("Date"), cbDates, Numbers(1, 31), 8, btnDatesNone, btnDatesAll));
    right->addWidget(CheckGroup(tr("Hours"), cbHours, Numbers(0, 23), 8, btnHoursNone, btnHoursAll));
    columns->addLayout(left);
    columns->addLayout(right);
    top->addLayout(columns);
    // Follows every single month box, so the days limit is right after a click as well as after
    // loading. CheckGroup must have filled cbMonths first.
    for (QCheckBox* month : cbMonths) connect(month, &QCheckBox::toggled, this, &TfmTimeCtrl::MonthsChanged);

    auto* bottom = new QHBoxLayout;
    auto* minuteBox = new QGroupBox(tr("Minutes"), this);
    auto* minuteRow = new QHBoxLayout(minuteBox);
    seMinute = Spin(minuteBox, 59);
    minuteRow->addWidget(seMinute);
    bottom->addWidget(minuteBox);

    auto* holidayBox = new QGroupBox(tr("Holiday"), this);
    auto* holidayColumn = new QVBoxLayout(holidayBox);
    rbIfHoliday = new QRadioButton(tr("Specified date(s) if a holiday"), holidayBox);
    rbIfNotHoliday = new QRadioButton(tr("Specified date(s) if not a holiday"), holidayBox);
    rbSpecifiedOnly = new QRadioButton(tr("Specified date(s) only"), holidayBox);
    // One button starts checked, so a new time control has a defined holiday rule. The three
    // exclude each other because they share a parent.
    rbSpecifiedOnly->setChecked(true);
    for (QRadioButton* b : {rbIfHoliday, rbIfNotHoliday, rbSpecifiedOnly}) holidayColumn->addWidget(b);
    bottom->addWidget(holidayBox);

    auto* durationBox = new QGroupBox(tr("Duration"), this);
    auto* durationGrid = new QGridLayout(durationBox);
    // 31 is only the starting limit; MonthsChanged replaces it as soon as a month box changes.
    seDays = Spin(durationBox, 31);
    seHours = Spin(durationBox, 23);
    seMinutes = Spin(durationBox, 59);
    seSeconds = Spin(durationBox, 59);
    // Chains the fields from seconds to minutes to hours to days, each naming the next larger unit
    // as its upper one. All four must exist before they are linked.
    seSeconds->SetLinkSpinUpper(seMinutes);
    seMinutes->SetLinkSpinUpper(seHours);
    seHours->SetLinkSpinUpper(seDays);
    int column = 0;
    for (auto [caption, spin] : {std::pair{tr("Days"), seDays}, std::pair{tr("Hours"), seHours},
                                 std::pair{tr("Minutes"), seMinutes}, std::pair{tr("Seconds"), seSeconds}}) {
        // Caption and field share a column, in rows 0 and 1; the column advances only after the
        // field has been placed.
        durationGrid->addWidget(new QLabel(caption, durationBox), 0, column);
        durationGrid->addWidget(spin, 1, column++);
    }
    bottom->addWidget(durationBox);
    top->addLayout(bottom);

    auto* buttons = new QHBoxLayout;
    btnOK = new QPushButton(tr("OK"), this);
    btnCancel = new QPushButton(tr("Cancel"), this);
    btnOK->setDefault(true);
    buttons->addStretch();
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    top->addLayout(buttons);
    connect(btnOK, &QPushButton::clicked, this, &TfmTimeCtrl::btnCloseClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // CheckGroup connected its own handlers first, and Qt calls them in the order of connection,
    // so MonthsChanged sees all twelve boxes already set.
    connect(btnMonthsNone, &QPushButton::clicked, this, &TfmTimeCtrl::MonthsChanged);
    connect(btnMonthsAll, &QPushButton::clicked, this, &TfmTimeCtrl::MonthsChanged);
}

// Done on showing rather than in the constructor, so typing starts in the label each time the
// dialog appears.
void TfmTimeCtrl::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    edLabel->setFocus();
}

// Spreads a stored time control over the controls; EnteredDuration and Entered gather it again, so
// a new field has to be added on both sides.
void TfmTimeCtrl::LoadTimeControl(const TimeControl& tc) {
    // Each remainder is taken before its division: 93784 seconds give 93784 / 86400 = 1 day, 7384
    // / 3600 = 2 hours, 184 / 60 = 3 minutes and 4 seconds.
    seDays->SetValue(tc.duration / 86400);
    seHours->SetValue(tc.duration % 86400 / 3600);
    seMinutes->SetValue(tc.duration % 3600 / 60);
    seSeconds->SetValue(tc.duration % 60);
    seMinute->SetValue(tc.minute);
    memDescription->setPlainText(QString::fromStdString(tc.description));
    description_ = tc.description;
    // The months last among what bounds the days, so they limit the loaded duration.
    SetBits(cbMonths, tc.months);
    SetBits(cbWeekdays, tc.weekdays);
    // Checking the matching button clears the one checked at the start.
    rbIfHoliday->setChecked(tc.holiday == HolidayRule::IfHoliday);
    rbIfNotHoliday->setChecked(tc.holiday == HolidayRule::IfNotHoliday);
    rbSpecifiedOnly->setChecked(tc.holiday == HolidayRule::SpecifiedOnly);
    SetBits(cbDates, tc.dates);
    SetBits(cbHours, tc.hours);
}

// The namespace is needed: inside the class the plain name finds this member, which takes no
// argument, and hides the free function.
int TfmTimeCtrl::DaysMaximum() const { return objects::DaysMaximum(BitsOf(cbMonths)); }

// Lowers or raises the days limit to suit the checked months and pulls an entered value down with
// it: with 30 days entered and a limit of 28, the field becomes 28. A limit that rises again does
// not bring the old value back.
void TfmTimeCtrl::MonthsChanged() {
    const int max = DaysMaximum();
    seDays->SetMaxValue(max);
    if (seDays->Value() > max) seDays->SetValue(max);
}

// Replaces characters one for one through TimeControlLabelKey while the user types or pastes.
void TfmTimeCtrl::LabelEdited(const QString& text) {
    std::string bytes = text.toStdString();
    bool changed = false;
    for (char& c : bytes)
        if (const char mapped = TimeControlLabelKey(c); mapped != c) c = mapped, changed = true;
    if (!changed) return;
    // setText puts the cursor at the end, so it is returned to where the user was typing.
    const int cursor = edLabel->cursorPosition();
    edLabel->setText(QString::fromStdString(bytes));
    edLabel->setCursorPosition(cursor);
}

// The reverse of the split in LoadTimeControl: 1 day, 2 hours, 3 minutes and 4 seconds give 93784.
// The fullest entry, 31 days 23:59:59, comes to 2764799 seconds.
std::int64_t TfmTimeCtrl::EnteredDuration() {
    return std::int64_t{seDays->Value()} * 86400 + std::int64_t{seHours->Value()} * 3600 +
           std::int64_t{seMinutes->Value()} * 60 + seSeconds->Value();
}

// Collects the controls without checking them; btnCloseClick does the checks. The label is not
// part of the result and goes to Save separately, and the number is the one the editor was opened
// with.
TimeControl TfmTimeCtrl::Entered() {
    TimeControl tc;
    tc.number = number_;
    tc.minute = seMinute->Value();
    tc.hours = BitsOf(cbHours);
    tc.dates = BitsOf(cbDates);
    tc.months = BitsOf(cbMonths);
    tc.weekdays = BitsOf(cbWeekdays);
    tc.holiday = rbIfHoliday->isChecked()      ? HolidayRule::IfHoliday
                 : rbIfNotHoliday->isChecked() ? HolidayRule::IfNotHoliday
                                               : HolidayRule::SpecifiedOnly;
    tc.duration = EnteredDuration();
    tc.description = memDescription->toPlainText().toStdString();
    return tc;
}

// The OK button. The checks run from the cheapest to the store: text lengths, then the duration,
// then the save. Whatever fails returns early and leaves the editor open, and only a completed
// save reaches accept().
void TfmTimeCtrl::btnCloseClick() {
    if (!core::FieldTextsFit(*this)) return;
    const TimeControl tc = Entered();
    const DurationLimit limit = TimeControlDurationLimit(tc, DaysMaximum());
    // A duration exactly equal to the limit is still allowed.
    if (tc.duration > limit.Seconds()) {
        ui::Prompt().MessageDlg(DurationLimitMessage(limit), ui::MsgKind::Error, ui::MsgButton::OK);
        return;
    }
    std::string label = edLabel->text().toStdString();
    TimeControlSave result;
    try {
        // The old label goes along with the new one, so a renamed time control can still be
        // matched to its row; an empty old label means a new one.
        result = store_.Save(tc, loadedLabel_, label);
    } catch (const std::exception& e) {
        ui::Prompt().MessageDlg(std::string("Time control not saved: ") + e.what(), ui::MsgKind::Error,
                                ui::MsgButton::OK);
        return;
    }
    if (result == TimeControlSave::RowMissing) return;
    // The store refused the entry without an error; the user can correct it and press OK again.
    if (result != TimeControlSave::Saved) {
        ui::Prompt().MessageDlg(TimeControlSaveMessage(result), ui::MsgKind::Information, ui::MsgButton::OK);
        return;
    }
    // Set only now, so a cancelled editor still holds the label it was opened with, and the list
    // selects that one again.
    label_ = label;
    MarkProjectChanged();
    accept();
}

// The labels are loaded last, because LoadTCLabels fills the list and switches the Edit and Delete
// buttons.
TdlgPickTimeCtrl::TdlgPickTimeCtrl(QWidget* parent, std::string_view database, db::Session& session)
    : QWidget(parent), database_(database), session_(session), store_(database, session) {
    setObjectName("TdlgPickTimeCtrl");
    setWindowTitle(tr("Select Time Control"));
    // The form deletes itself when closed, so it must be created with new and nobody else may
    // delete it.
    setAttribute(Qt::WA_DeleteOnClose);
    auto* row = new QHBoxLayout(this);
    lbTimeControls = new QListWidget(this);
    row->addWidget(lbTimeControls, 1);
    auto* buttons = new QVBoxLayout;
    btnNew = new QPushButton(tr("Insert"), this);
    btnEdit = new QPushButton(tr("&Edit"), this);
    btnDelete = new QPushButton(tr("&Delete"), this);
    btnClose = new QPushButton(tr("&Close"), this);
    for (QPushButton* b : {btnNew, btnEdit, btnDelete, btnClose}) buttons->addWidget(b);
    buttons->addStretch();
    row->addLayout(buttons);
    connect(btnNew, &QPushButton::clicked, this, &TdlgPickTimeCtrl::btnNewClick);
    connect(btnEdit, &QPushButton::clicked, this, &TdlgPickTimeCtrl::btnEditClick);
    connect(btnDelete, &QPushButton::clicked, this, &TdlgPickTimeCtrl::btnDeleteClick);
    connect(btnClose, &QPushButton::clicked, this, &TdlgPickTimeCtrl::OKBtnClick);
    connect(lbTimeControls, &QListWidget::itemDoubleClicked, this, &TdlgPickTimeCtrl::btnEditClick);
    core::RestoreFormPlacement(*this);
    LoadTCLabels();
}

TdlgPickTimeCtrl::~TdlgPickTimeCtrl() {
    // As in the editor, nothing may be thrown out of a destructor.
    try {
        core::SaveFormPlacement(*this);
    } catch (const std::exception& e) {
        log::Warning(std::string("Time control list placement not saved: ") + e.what());
    }
}

// Fills the list anew and selects the label last edited. If that label is empty or gone, no row is
// selected here.
void TdlgPickTimeCtrl::LoadTCLabels() {
    lbTimeControls->clear();
    for (const std::string& label : store_.Labels()) {
        lbTimeControls->addItem(QString::fromStdString(label));
        if (!lastLabel_.empty() && label == lastLabel_)
            lbTimeControls->setCurrentRow(lbTimeControls->count() - 1);
    }
    // The buttons depend on the list having entries, not on a selected row, so the click handlers
    // still check for a current item.
    const bool any = lbTimeControls->count() > 0;
    btnEdit->setEnabled(any);
    btnDelete->setEnabled(any);
}

// Runs the editor for a new or stored time control and then reloads the list, whether it was saved
// or cancelled, since lastLabel_ is needed for the selection either way.
void TdlgPickTimeCtrl::ShowTimeControl(int number, const std::string& label) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The optional lets the editor be built inside the try block and live on after it.
    std::optional<TfmTimeCtrl> editor;
    try {
        editor.emplace(number, label, this, database_, session_);
    } catch (...) {
        // Override cursors are stacked, so each set needs one restore; without this one the wait
        // cursor would stay after a failed load.
        QApplication::restoreOverrideCursor();
        throw;
    }
    QApplication::restoreOverrideCursor();
    ui::Prompt().RunModal(*editor);
    // The label must be read before reset() destroys the editor.
    lastLabel_ = editor->Label();
    editor.reset();
    LoadTCLabels();
}

void TdlgPickTimeCtrl::btnNewClick() {
    // With 5 stored the new one gets number 6. This relies on the stored numbers running from 1
    // without gaps, as a gap would make the count point to a number in use.
    const int number = store_.Count() + 1;
    if (number > kMaxTimeControls) {
        ui::Prompt().MessageDlg("Maximum number of time controls reached.", ui::MsgKind::Information,
                                ui::MsgButton::OK);
        return;
    }
    ShowTimeControl(number, "");
}

// Looks the number up by label at the moment of the click. If the store has none for it, no editor
// opens.
void TdlgPickTimeCtrl::btnEditClick() {
    QListWidgetItem* item = lbTimeControls->currentItem();
    if (!item) return;
    const std::string label = item->text().toStdString();
    if (const auto number = store_.NumberOf(label)) ShowTimeControl(*number, label);
}

void TdlgPickTimeCtrl::btnDeleteClick() {
    QListWidgetItem* item = lbTimeControls->currentItem();
    if (!item) return;
    // Copied out, because LoadTCLabels clears the list and deletes its items.
    const std::string label = item->text().toStdString();
    if (ui::Prompt().MessageDlg("Delete Time Control:  " + label, ui::MsgKind::Confirmation,
                                ui::MsgButton::YesNo) != ui::ModalResult::Yes)
        return;
    try {
        store_.Delete(label);
        // Reached only when Delete did not throw, so a failed deletion does not mark the project
        // here.
        MarkProjectChanged();
    } catch (const std::exception& e) {
        ui::Prompt().MessageDlg(std::string("Time control not deleted: ") + e.what(), ui::MsgKind::Error,
                                ui::MsgButton::OK);
    }
    // Also after an error, so the list shows what the store really holds.
    LoadTCLabels();
}

void TdlgPickTimeCtrl::OKBtnClick() {
    MarkProjectChanged();
    close();
}

// The help contexts are registered under the same names the two forms set as their object names.
// The menu command creates the list only when no such window is open.
void RegisterTimeControlForms(core::SubsystemRegistry& registry) {
    registry.AddHelpContext("TdlgPickTimeCtrl", kTimeControlListHelpContext);
    registry.AddHelpContext("TfmTimeCtrl", kTimeControlEditorHelpContext);
    registry.AddMenuCommand(kTimeControlsMenuEntry, [] {
        MarkProjectChanged();
        ui::IMdiHost* host = ui::MdiHost();
        // The class's meta-object identifies the window, so an open list is brought up again
        // instead of a second one being made.
        if (host && host->ShowExistingChild(TdlgPickTimeCtrl::staticMetaObject)) return;
        TdlgPickTimeCtrl* form = nullptr;
        try {
            // The constructor reads the labels and can throw; form then stays null and the handler
            // ends after the message. Otherwise the window frees itself on closing, so no pointer
            // is kept.
            form = new TdlgPickTimeCtrl(host ? host->Window() : nullptr);
        } catch (const std::exception& e) {
            ui::Prompt().MessageDlg(e.what(), ui::MsgKind::Error, ui::MsgButton::OK);
            return;
        }
        // Without a host the form is shown as a window of its own.
        if (host)
            host->AddChild(form);
        else
            form->show();
    });
}

}  // namespace qor::objects
