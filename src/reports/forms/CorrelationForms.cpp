// The correlation criteria, the central-station criteria, the gateway export dialog and their entries.
#include "reports/forms/CorrelationForms.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "core/CommonRoutines.h"
#include "core/DamagedTableText.h"
#include "core/ModuleTypes.h"
#include "core/MsgAnnunciationRoutes.h"
#include "core/ObjectRows.h"
#include "core/ProjectData.h"
#include "core/forms/QtText.h"
#include "core/market/Languages.h"
#include "core/market/MarketDefinition.h"
#include "core/market/Marketplace.h"
#include "paneldb/forms/ModulePickerForm.h"
#include "platform/db/BoundStatements.h"
#include "platform/helper/CodePage.h"
#include "platform/log/Log.h"
#include "platform/paths/Paths.h"
#include "reports/DialerReports.h"
#include "reports/forms/ReportPages.h"
#include "reports/forms/ReportPreview.h"
#include "workspace/ProjectStatus.h"

namespace qor::reports {

namespace ofield = core::objectfield;

namespace {

using core::Q;

// Box position i and choices[i] stay paired, and the handlers rely on it to look up the chosen
// entry. Both clear() and the first addItem() emit currentIndexChanged, so callers set filling_
// around this call.
void FillChoices(QComboBox* box, const std::vector<Choice>& choices) {
    box->clear();
    for (const Choice& c : choices) box->addItem(Q(c.text));
}

}  // namespace

// RunReport passes this measure to PrepareCorrelation together with CorrelationBandWidth(), so the
// text widths and the band width have to stay in the same unit.
int FontTextMeasure::Width(std::string_view text) const { return ReportTextWidth(text); }

// The width is taken for a portrait page. A change to the page orientation or to the share of the
// output column has to be made here too, or the preparation works with another width than the page
// has.
int CorrelationBandWidth() { return ReportCellWidth(Orientation::Portrait, kCorrelationOutputShare); }

// --- correlation criteria ---

TfmCritCorrelate::TfmCritCorrelate(ReportContext context, QWidget* parent)
    : TCriteriaForm("TfmCritCorrelate", "Correlation Report Criteria", std::move(context), parent) {
    // The order of the constructor matters: the widgets exist before the signals are connected,
    // and the signals before the first fill. That fill then runs the same cascade as a user's
    // choice: cabinet, DOV, device type, grid.
    auto* combos = new QHBoxLayout;
    cbCabinets_ = new QComboBox(this);
    cbDOVs_ = new QComboBox(this);
    cbDevTypes_ = new QComboBox(this);
    // Editable so that FillDeviceTypes can leave a retained type name in the box even when the new
    // list has no such entry.
    cbDevTypes_->setEditable(true);
    cbRetainDevice_ = new QCheckBox("Retain Device", this);
    for (QWidget* w : std::initializer_list<QWidget*>{cbCabinets_, cbDOVs_, cbDevTypes_, cbRetainDevice_})
        combos->addWidget(w);
    Body()->addLayout(combos);
    auto* picks = new QHBoxLayout;
    auto* pickAll = new QPushButton("Pick All", this);
    auto* unpickAll = new QPushButton("Unpick All", this);
    picks->addWidget(pickAll);
    picks->addWidget(unpickAll);
    picks->addStretch();
    Body()->addLayout(picks);
    grid_ = new QTableWidget(0, 6, this);
    grid_->setHorizontalHeaderLabels(
        {"Pick", "Cabinet Label", "DOV Label", "Device Type", "Address", "Label Text"});
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid_->verticalHeader()->hide();
    Body()->addWidget(grid_);
    auto* types = new QGroupBox("Response Types", this);
    auto* typesLayout = new QHBoxLayout(types);
    trouble_ = new QCheckBox("Trouble", types);
    active_ = new QCheckBox("Active", types);
    active_->setChecked(true);
    other_ = new QCheckBox("Other", types);
    typesLayout->addWidget(trouble_);
    typesLayout->addWidget(active_);
    typesLayout->addWidget(other_);
    Body()->addWidget(types);
    common_ = new QCheckBox("Common Outputs", this);
    Body()->addWidget(common_);
    resize(760, 480);

    connect(cbCabinets_, &QComboBox::currentIndexChanged, this, [this](int i) { CabinetChanged(i); });
    connect(cbDOVs_, &QComboBox::currentIndexChanged, this, [this](int i) { DovChanged(i); });
    connect(cbDevTypes_, &QComboBox::currentIndexChanged, this, [this](int i) { DeviceTypeChanged(i); });
    connect(pickAll, &QPushButton::clicked, this, [this] { SetAllPicks(true); });
    connect(unpickAll, &QPushButton::clicked, this, [this] { SetAllPicks(false); });
    // The grid has the keyboard focus while the user moves through it, so its key presses reach
    // this dialog through eventFilter.
    grid_->installEventFilter(this);
    connect(grid_, &QTableWidget::cellClicked, this,
            [this](int row, int) { RowClicked(row, QApplication::keyboardModifiers() & Qt::ShiftModifier); });

    // Opening the dialog unpicks every object of the project.
    core::ClearObjectPicks("TAV_WORK", Context().Session());
    cabinets_ = CabinetChoices(Context().Session());
    // Filling the box emits index changes. With filling_ set the handlers ignore them, and the
    // cascade runs once, from the explicit call below, instead of on a half-filled list.
    filling_ = true;
    FillChoices(cbCabinets_, cabinets_);
    filling_ = false;
    CabinetChanged(0);
}

// Entry 0 means no restriction and leaves the cabinet empty; entry 3 takes cabinets_[3].number. A
// negative index, which Qt reports for an emptied box, changes nothing.
void TfmCritCorrelate::CabinetChanged(int index) {
    if (filling_ || index < 0) return;
    filter_.cabinet =
        index > 0 ? std::optional<int>(cabinets_[static_cast<std::size_t>(index)].number) : std::nullopt;
    FillDOVs();
}

// The DOV list depends on the cabinet, so each cabinet change reloads it and goes back to entry 0.
// DovChanged is called by hand because filling_ has silenced the box's own signal.
void TfmCritCorrelate::FillDOVs() {
    dovs_ = DovChoices(filter_.cabinet, Context().Session());
    filling_ = true;
    FillChoices(cbDOVs_, dovs_);
    filling_ = false;
    DovChanged(0);
}

// A DOV is identified by its number and flag together, so both go into the filter. Entry 0 lifts
// the restriction. The device types are reloaded in either case, since they depend on cabinet and
// DOV.
void TfmCritCorrelate::DovChanged(int index) {
    if (filling_ || index < 0) return;
    filter_.dov =
        index > 0 ? std::optional<std::pair<int, std::string>>({dovs_[static_cast<std::size_t>(index)].number,
                                                                dovs_[static_cast<std::size_t>(index)].flag})
                  : std::nullopt;
    FillDeviceTypes();
}

// Reloads the types for the current cabinet and DOV. With Retain Device ticked the former type is
// looked up by its text, because its position can differ from list to list; without the tick the
// choice falls back to entry 0.
void TfmCritCorrelate::FillDeviceTypes() {
    // Read before the refill, which clears the box and its text with it.
    const QString remembered = cbDevTypes_->currentText();
    types_ = DeviceTypeChoices(filter_.cabinet, filter_.dov, Context().Session());
    filling_ = true;
    FillChoices(cbDevTypes_, types_);
    filling_ = false;
    // The search skips entry 0, the one for all types. -1 stays when no text matches; with two
    // equal texts the later one is taken.
    int found = -1;
    for (std::size_t i = 1; i < types_.size(); ++i)
        if (Q(types_[i].text) == remembered) found = static_cast<int>(i);
    // The literal has to match the text of the list's first entry. Otherwise that entry would
    // count as a retained type, would not be found by the search above, and the grid would end up
    // empty.
    if (cbRetainDevice_->isChecked() && remembered != "All Device Types") {
        if (found >= 0) {
            filling_ = true;
            cbDevTypes_->setCurrentIndex(found);
            filling_ = false;
            // The index was set with the signal silenced, so the filter and the grid are brought
            // up to date by this call.
            DeviceTypeChanged(found);
        } else {
            // The type is not there: the grid shows nothing and keeps the typed text.
            reports::SetAllPicks(filter_, false, Context().Session());
            filter_.types = CorrelationFilter::Types::Nothing;
            ShowObjects();
            // The text put back here is what currentText() returns at the next refill. If a type
            // is missing on one DOV but present on the next one chosen, it is found again there.
            cbDevTypes_->setEditText(remembered);
        }
        return;
    }
    DeviceTypeChanged(0);
}

// Entry 0 shows all types, entry 1 all alarm types, and from entry 2 on a single type is chosen by
// its number. The upper bound is needed because the box is editable: Enter on typed text can
// append an item, so with 5 types index 5 may arrive, which types_ does not have.
void TfmCritCorrelate::DeviceTypeChanged(int index) {
    if (filling_ || index < 0 || index >= static_cast<int>(types_.size())) return;
    // What was picked under the old filter is unpicked before the grid shows the new one.
    reports::SetAllPicks(filter_, false, Context().Session());
    // filter_.types is changed after the unpicking above, which still needs the former type to
    // reach the objects picked under it.
    if (index == 0) {
        filter_.types = CorrelationFilter::Types::All;
    } else if (index == 1) {
        filter_.types = CorrelationFilter::Types::AllAlarm;
    } else {
        filter_.types = CorrelationFilter::Types::One;
        filter_.tavIndex = types_[static_cast<std::size_t>(index)].number;
    }
    ShowObjects();
}

// Picks live in the database, not in the grid: each change is written there first and this method
// reads everything back. Grid row r shows rows_[r], which the click and key handlers count on.
// Replacing rows_ ends the life of any reference into the former rows.
void TfmCritCorrelate::ShowObjects() {
    rows_ = FilteredObjects(filter_, Context().Session());
    grid_->setRowCount(static_cast<int>(rows_.size()));
    QFont bold = grid_->font();
    bold.setBold(true);
    for (int r = 0; r < static_cast<int>(rows_.size()); ++r) {
        const CriteriaObject& o = rows_[static_cast<std::size_t>(r)];
        const std::string cells[] = {o.picked ? "X" : "", o.cabinetLabel, o.dovLabel,
                                     o.deviceType,        o.address,      o.label};
        // The 6 is the column count set in the constructor and the length of cells; a new column
        // has to change all three and the header labels.
        for (int c = 0; c < 6; ++c) {
            auto* item = new QTableWidgetItem(Q(cells[c]));
            if (o.picked) {
                item->setBackground(palette().color(QPalette::Highlight));
                item->setForeground(palette().color(QPalette::HighlightedText));
                item->setFont(bold);
            }
            // The table takes ownership of the item and deletes the one that was in the cell, so
            // repeated refills do not pile up items.
            grid_->setItem(r, c, item);
        }
    }
    // Each text column as wide as what it shows, a picked row's bold texts included.
    for (int c = 1; c < 6; ++c) grid_->resizeColumnToContents(c);
}

void TfmCritCorrelate::SetAllPicks(bool picked) {
    // The reports:: prefix is required: inside the class the plain name finds this member, which
    // takes one argument, and hides the free function. The filter limits the change to the objects
    // it covers.
    reports::SetAllPicks(filter_, picked, Context().Session());
    ShowObjects();
}

// A plain click flips the row and makes it the anchor; a Shift click gives the range the anchor's
// value. For example, a click on an unpicked row 2 picks it and stores true, then Shift on row 6
// passes both keys with true. The anchor stays, so a further Shift click starts from row 2 again.
void TfmCritCorrelate::RowClicked(int row, bool shift) {
    if (row < 0 || row >= static_cast<int>(rows_.size())) return;
    // A reference into rows_, valid until ShowObjects replaces the vector, so the writes come
    // before the refresh.
    const CriteriaObject& o = rows_[static_cast<std::size_t>(row)];
    if (shift) {
        RangePick(filter_, anchor_, o.key, anchorValue_, Context().Session());
    } else {
        anchor_ = o.key;
        anchorValue_ = !o.picked;
        SetPick(o.key, anchorValue_, Context().Session());
    }
    ShowObjects();
}

// Flips the current row from the keyboard. The anchor is left alone, so a later Shift click still
// starts from the row last clicked without Shift.
void TfmCritCorrelate::ToggleCurrentRow() {
    const int row = grid_->currentRow(), column = std::max(grid_->currentColumn(), 0);
    if (row < 0 || row >= static_cast<int>(rows_.size())) return;
    const CriteriaObject& o = rows_[static_cast<std::size_t>(row)];
    SetPick(o.key, !o.picked, Context().Session());
    ShowObjects();
    // Set again after the refill so that a second Space acts on the same row and the arrow keys go
    // on from there.
    grid_->setCurrentCell(row, column);
}

bool TfmCritCorrelate::eventFilter(QObject* watched, QEvent* event) {
    if (watched == grid_ && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space) {
        ToggleCurrentRow();
        // Returning true keeps the key from the table, which would otherwise apply its own
        // handling of Space to the selection.
        return true;
    }
    return TCriteriaForm::eventFilter(watched, event);
}

void TfmCritCorrelate::RunReport() {
    // Asks the database rather than rows_, in line with where the picks are kept; no filter is
    // passed.
    if (!AnyPicked(Context().Session())) {
        ui::Prompt().MessageDlg("Please, select at least one input object.", ui::MsgKind::Warning,
                                ui::MsgButton::OK);
        return;
    }
    if (!trouble_->isChecked() && !active_->isChecked() && !other_->isChecked()) {
        ui::Prompt().MessageDlg("Please, check at least one response type.", ui::MsgKind::Warning,
                                ui::MsgButton::OK);
        return;
    }
    const CorrelationChoices choices{trouble_->isChecked(), active_->isChecked(), other_->isChecked(),
                                     common_->isChecked()};
    // Blocks further input to the dialog while the report is prepared and shown, so picks and
    // boxes cannot change underneath it. It is enabled again after the catch block, on success and
    // on a reported error alike.
    setEnabled(false);
    try {
        // The scratch tables go when this scope ends, whether the run finished, was cancelled or failed.
        CorrelationScratch scratch(Context().Session());
        CorrelationEnd end = CorrelationEnd::Cancelled;
        {
            // The inner block ends the progress window before a message or the preview opens. The
            // two callbacks in run refer to progress, so they must not be used beyond this block.
            auto progress = ui::Prompt().CreateProgress(
                "Tav Reports", "Preparing data for Q-Tav Correlation Report", 100, true);
            CorrelationProgress run{[&] { return progress->Cancelled(); },
                                    [&](int p) { progress->SetPosition(p); }};
            end = PrepareCorrelation(choices, FontTextMeasure(), CorrelationBandWidth(), run,
                                     Context().Session());
            progress->Close();
        }
        // The run has three outcomes here: without rules a message appears, a finished run opens
        // the preview, and a cancelled one goes back to the dialog without a word.
        if (end == CorrelationEnd::NoRules)
            ui::Prompt().MessageDlg("There are no rules for selected objects.", ui::MsgKind::Warning,
                                    ui::MsgButton::OK);
        // Called while scratch is still in scope, so the scratch tables exist as long as the
        // report is being built.
        if (end == CorrelationEnd::Done) PreviewBuilt([this] { return CorrelationReport(Context()); });
    } catch (const std::exception& e) {
        ui::Prompt().MessageDlg(core::FailureText("The correlation report could not be prepared", e),
                                ui::MsgKind::Error, ui::MsgButton::OK);
    }
    setEnabled(true);
}

// --- central-station criteria ---

TfmCrit_CMS::TfmCrit_CMS(QWidget* parent) : QDialog(parent) {
    // criteria_ holds the choices and the item lists; the boxes mirror it. A handler passes its
    // index to criteria_ and then ShowCombos rereads the lists, so the boxes never work out their
    // dependence on each other themselves.
    setObjectName("TfmCrit_CMS");
    setWindowTitle("CMS Report Criteria");
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    const auto combo = [&](const char* label, QComboBox*& box) {
        layout->addWidget(new QLabel(label, this));
        box = new QComboBox(this);
        layout->addWidget(box);
    };
    combo("Cabinet Label (Cabinet Number)", cbCabinet_);
    combo("Parlon (Cabinet Number/Slot Position)", cbPARLON_);
    combo("Receiver", cbReceiver_);
    combo("Account", cbAccount_);
    status_ = new QLabel(this);
    auto* buttons = new QHBoxLayout;
    auto* ok = new QPushButton("OK", this);
    ok->setDefault(true);
    auto* cancel = new QPushButton("Cancel", this);
    buttons->addWidget(status_);
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    // Filled before the signals are connected, so the first fill cannot reach criteria_.
    ShowCombos();
    connect(cbCabinet_, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (filling_) return;
        criteria_.SelectCabinet(i);
        ShowCombos();
    });
    connect(cbPARLON_, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (filling_) return;
        criteria_.SelectModule(i);
        ShowCombos();
    });
    connect(cbReceiver_, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (filling_) return;
        criteria_.SelectReceiver(i);
        ShowCombos();
    });
    // The account is the last of the choices and needs no refresh of the other boxes.
    connect(cbAccount_, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (filling_) return;
        criteria_.SelectAccount(i);
    });
    connect(ok, &QPushButton::clicked, this, [this] { btbnOKClick(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Brings the four boxes in line with criteria_. filling_ stops the handlers, which would otherwise
// pass the passing index values of a refill to criteria_ and call this method again from within
// itself.
void TfmCrit_CMS::ShowCombos() {
    filling_ = true;
    const auto fill = [](QComboBox* box, const std::vector<std::string>& items) {
        // Taken before clear() loses it. On the first call it is -1 and the box keeps its first
        // item; an index beyond the new list is dropped the same way.
        const int index = box->currentIndex();
        box->clear();
        for (const auto& i : items) box->addItem(Q(i));
        if (index >= 0 && index < box->count()) box->setCurrentIndex(index);
    };
    fill(cbCabinet_, criteria_.CabinetItems());
    const auto refill = [](QComboBox* box, const std::vector<std::string>& items) {
        QStringList now;
        for (const auto& i : items) now << Q(i);
        QStringList shown;
        for (int i = 0; i < box->count(); ++i) shown << box->itemText(i);
        // An unchanged list leaves the box untouched, and with it the user's selection. So
        // choosing a receiver does not reset the Parlon box as long as its items stay the same; a
        // changed list starts at its first item.
        if (now == shown) return;
        box->clear();
        box->addItems(now);
        box->setCurrentIndex(0);
    };
    refill(cbPARLON_, criteria_.ModuleItems());
    refill(cbReceiver_, criteria_.ReceiverItems());
    refill(cbAccount_, criteria_.AccountItems());
    filling_ = false;
}

// The dialog closes with OK after the data is prepared, and ShowCmsMessagingReport builds the
// report on that result. On failure it stays open with the choices kept.
void TfmCrit_CMS::btbnOKClick() {
    status_->setText("Preparing Report Data...");
    try {
        auto progress =
            ui::Prompt().CreateProgress("CMS Report Criteria", "Preparing Report Data...", 1, false);
        PrepareCmsData(criteria_.Choices(), criteria_.Parlons(), [&](int position, int maximum) {
            // The window starts with a maximum of 1 because the real one is known during the run,
            // so the maximum is set ahead of each position.
            progress->SetMax(maximum);
            progress->SetPosition(position);
        });
        progress->Close();
    } catch (const std::exception& e) {
        status_->clear();
        ui::Prompt().MessageDlg(core::FailureText("The report data could not be prepared", e),
                                ui::MsgKind::Error, ui::MsgButton::OK);
        return;
    }
    status_->clear();
    accept();
}

// --- gateway export ---

TfmEmbrixExport::TfmEmbrixExport(GatewayExportSettings settings, std::vector<std::string> status,
                                 bool exportEnabled, QWidget* parent)
    : QDialog(parent), settings_(std::move(settings)) {
    setObjectName("TfmEmbrixExport");
    setWindowTitle("Export Project for Embrix");
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel("Project Status for Export:", this));
    memo_ = new QPlainTextEdit(this);
    memo_->setReadOnly(true);
    for (const auto& line : status) memo_->appendPlainText(Q(line));
    layout->addWidget(memo_);
    auto* group = new QGroupBox("Message Formatting", this);
    auto* g = new QVBoxLayout(group);
    removeSpaces_ = new QCheckBox("Remove Extra Spaces", group);
    // From here on settings_ is read, not the parameter, whose contents were moved away in the
    // initializer list.
    removeSpaces_->setChecked(settings_.removeExtraSpaces);
    removeSpaces_->setToolTip("Removes double spaces and spaces at the end of the Location Text");
    abbreviation_ = new QCheckBox("Add Abbreviation to Message", group);
    abbreviation_->setToolTip("Add the Abbreviation to the start of the Location Text");
    spaceAfter_ = new QCheckBox("Add space after Abbreviation", group);
    spaceAfter_->setToolTip("Place a space betweenthe Abbreviation and the Location Text");
    abbreviation_->setChecked(settings_.addAbbreviation);
    // Set by hand because the toggled handler is connected further down and does not see the
    // initial tick.
    spaceAfter_->setEnabled(settings_.addAbbreviation);
    firstLine_ = new QRadioButton("First Line", group);
    first80_ = new QRadioButton("First 80", group);
    firstLine_->setChecked(true);
    for (QWidget* w :
         std::initializer_list<QWidget*>{removeSpaces_, abbreviation_, spaceAfter_, firstLine_, first80_})
        g->addWidget(w);
    layout->addWidget(group);
    progress_ = new QLabel(this);
    progress_->hide();
    layout->addWidget(progress_);
    auto* buttons = new QHBoxLayout;
    close_ = new QPushButton("Close", this);
    export_ = new QPushButton("Export", this);
    export_->setEnabled(exportEnabled);
    buttons->addStretch();
    buttons->addWidget(close_);
    buttons->addWidget(export_);
    layout->addLayout(buttons);
    connect(abbreviation_, &QCheckBox::toggled, this, [this](bool on) {
        // Unticked before it is disabled, so a space is not requested in the export for an
        // abbreviation that is switched off.
        if (!on) spaceAfter_->setChecked(false);
        spaceAfter_->setEnabled(on);
    });
    connect(close_, &QPushButton::clicked, this, &QDialog::reject);
    connect(export_, &QPushButton::clicked, this, [this] { btbnExportClick(); });
}

// Asks for the directory first; cancelling there leaves the dialog as it was. The export then runs
// on the calling thread, and the dialog closes with OK if it succeeded.
void TfmEmbrixExport::btbnExportClick() {
    const auto dir = ui::Prompt().SelectDirectory("Select Directory", paths::ProgramDirectory());
    if (!dir) return;
    // A copy, so settings_ keeps the values it was opened with and a second try after a failure
    // starts from them plus the current ticks.
    GatewayExportSettings s = settings_;
    s.removeExtraSpaces = removeSpaces_->isChecked();
    s.addAbbreviation = abbreviation_->isChecked();
    s.spaceAfterAbbreviation = spaceAfter_->isChecked();
    s.firstLine = !first80_->isChecked();
    // Indexed by the file number the export reports, so the order and count have to follow the
    // export's own: 0 for object information up to 3 for instruction texts.
    static constexpr const char* kTexts[] = {
        "Exporting Object Information", "Exporting info for Partition Membership",
        "Exporting info for System Commands", "Exporting info for Instruction Text Groups"};
    close_->hide();
    export_->hide();
    progress_->show();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    std::string error;
    bool done = false;
    try {
        done = ExportGatewayFiles(s, *dir, error, db::Session::Default(), {}, [this](int file, int percent) {
            // With file 0 and 40 percent the label reads "Exporting Object Information 40%".
            progress_->setText(QString("%1 %2%").arg(kTexts[file]).arg(percent));
            // The export holds the event loop: the label is painted now, not when the export ends.
            progress_->repaint();
        });
    } catch (const std::exception& e) {
        // The exception becomes a text here and done stays false, so the cursor and the buttons
        // below are restored on this path too and one message box serves both kinds of failure.
        error = core::ErrorText(e, "Gateway export");
    }
    // Pairs with setOverrideCursor above. Qt stacks override cursors, so a missed restore would
    // leave the wait cursor on the whole application.
    QApplication::restoreOverrideCursor();
    progress_->hide();
    close_->show();
    export_->show();
    if (!done) {
        ui::Prompt().MessageDlg(error, ui::MsgKind::Error, ui::MsgButton::OK);
        return;
    }
    accept();
}

// --- entries ---

void ShowCorrelationCriteria(QWidget* parent) {
    // The dialog runs its report itself and stays open afterwards, so the modal result carries
    // nothing to act on.
    TfmCritCorrelate form(OpenProjectContext(), parent);
    ui::Prompt().RunModal(form);
}

void ShowCmsMessagingReport(QWidget* parent) {
    if (!HasCentralStationAccounts()) {
        ui::Prompt().MessageDlg(kNoCentralStationAccounts, ui::MsgKind::Information, ui::MsgButton::OK);
        return;
    }
    // Declared outside the block so the choices outlast the form, which is destroyed before the
    // preview opens.
    CmsChoices choices;
    {
        TfmCrit_CMS form(parent);
        if (ui::Prompt().RunModal(form) != ui::ModalResult::OK) return;
        choices = form.Choices();
    }
    PreviewBuilt([&] { return CmsMessagingReport(OpenProjectContext(), choices); });
}

// Collects the settings, the queue indexes and the project status before the dialog opens. Without
// project data the names and versions from the report context still apply, and the remaining
// project fields keep their defaults.
void ShowGatewayExport(QWidget* parent) {
    GatewayExportSettings s;
    const ReportContext c = OpenProjectContext();
    s.projectName = c.projectName;
    s.projectVersion = c.projectVersion;
    s.programVersion = c.programVersion;
    // The default holds unless the marketplace has a primary language with a code page other than
    // 0.
    std::int32_t codePage = core::kDefaultCodePageID;
    if (core::ProjectDataExists()) {
        const auto& p = core::ProjectData();
        s.revision = p.Revision;
        s.marketId = p.Marketplace().MarketplaceID;
        s.marketName = p.Marketplace().MarketplaceName;
        s.languageId = p.PrimaryLanguage.LGID;
        s.addAbbreviation = p.IsMarket12or13() || p.IsMarket6or7();
        if (const core::TLanguage* primary = p.Marketplace().PrimaryLanguage())
            if (primary->CodePageID != 0) codePage = primary->CodePageID;
    }
    s.codePage = helper::IconvCodePageName(static_cast<unsigned>(codePage));
    try {
        auto market = core::TMarketPlaceDefinition::CreateDefault();
        market->LoadForProject();
        // Queues are numbered from 1, the array from 0: queue 4 goes to index 3. If reading fails
        // midway, the indexes already stored stay, a warning is logged and the dialog still opens.
        for (int q = 1; q <= 4; ++q)
            s.queueCcuIndex[static_cast<std::size_t>(q - 1)] = market->Queue(q).CCUIndex;
    } catch (const std::exception& e) {
        log::Warning(std::string("Gateway export: the market's queues could not be read: ") + e.what());
    }
    s.annunciationRouting = core::IsMsgAnnunciationVersion(core::moduletype::kCpu);
    const auto work = db::Session::Default().AliasPath("TAV_WORK");
    // If the alias has no path, the status is built on an empty path.
    workspace::TProjectStatus status(work ? *work : std::filesystem::path());
    bool enabled = false;
    // Has to run before the form is created, because enabled decides there whether the Export
    // button can be pressed.
    const auto lines = GatewayStatusLines(status, enabled);
    TfmEmbrixExport form(std::move(s), lines, enabled, parent);
    ui::Prompt().RunModal(form);
}

namespace {
// Shared by both Parlon reports, which differ in caption, failure text and the build function.
// Leaving the picker without OK ends the method with no report.
void DialerReport(QWidget* parent, const char* caption, const char* failure,
                  ReportDocument (*build)(const ReportContext&, const std::vector<DialerModule>&)) {
    try {
        paneldb::TModulePicker picker(paneldb::PickerFamily::Dialers);
        picker.SetCaption(caption);
        picker.Load();
        if (!picker.HasRows()) {
            ui::Prompt().MessageDlg(kNoDialers, ui::MsgKind::Information, ui::MsgButton::OK);
            return;
        }
        paneldb::TfmModulePicker form(picker, parent);
        // The picker's button runs the report here, not a conversion.
        form.ConvertButton()->setText(kDialerPickerButton);
        // OK with nothing picked shows a message and opens the same form again; the loop ends with
        // a selection or a cancel.
        while (true) {
            if (ui::Prompt().RunModal(form) != ui::ModalResult::OK) return;
            if (picker.GetSelectedCount() > 0) break;
            ui::Prompt().MessageDlg(kNoDialerPicked, ui::MsgKind::Information, ui::MsgButton::OK);
        }
        const std::vector<DialerModule> modules(picker.Selected().begin(), picker.Selected().end());
        PreviewReport(build(OpenProjectContext(), modules));
    } catch (const std::exception& e) {
        // A damaged table reaches the entry's box as it is, to be named there in the user's words.
        if (core::IsDamagedTable(e)) throw;
        // The failure text is appended to the error's own words, so it has to be worded as their
        // continuation. The new exception goes on to the caller; nothing is shown here.
        throw std::runtime_error(e.what() + std::string(failure));
    }
}
}  // namespace

// The builder is passed as a plain function pointer, so it must keep the signature that
// DialerReport declares.
void ShowParlonAccountsReport(QWidget* parent) {
    DialerReport(parent, kAccountsPickerCaption, kAccountsReportFailure, ParlonAccountsReport);
}

void ShowParlonReceiverReport(QWidget* parent) {
    DialerReport(parent, kReceiverPickerCaption, kReceiverReportFailure, ParlonReceiverReport);
}

}  // namespace qor::reports
