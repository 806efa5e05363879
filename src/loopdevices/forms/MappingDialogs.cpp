// The mapping's side windows.
#include "loopdevices/forms/MappingDialogs.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "core/forms/FormPlacement.h"
#include "loopdevices/forms/DeviceDataSheet.h"
#include "loopdevices/forms/LoopDevicesFormsInternal.h"

namespace qor::loopdevices {

namespace {
using detail::Q;
}  // namespace

TfmDevType::TfmDevType(QWidget* parent)
    : QDialog(parent),
      cbAutoAssign(new QCheckBox("AutoAssign Device Types", this)),
      grid(new QTableWidget(this)),
      btnOK(new QPushButton("OK", this)),
      btnCancel(new QPushButton("Cancel", this)) {
    setObjectName("fmDevType");
    setWindowTitle("Select A Device Type");
    grid->setColumnCount(3);
    grid->setHorizontalHeaderLabels({"Device Type", "Personality Code", "Personality Description"});
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->verticalHeader()->hide();
    btnOK->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(cbAutoAssign);
    buttons->addStretch();
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    auto* v = new QVBoxLayout(this);
    v->addWidget(grid, 1);
    v->addLayout(buttons);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Can be called again for another request: the row count is reset, old items are replaced and the
// auto-assign box starts unchecked each time.
void TfmDevType::Setup(const DevTypeRequest& r) {
    cbAutoAssign->setChecked(false);
    grid->setRowCount(static_cast<int>(r.rows.size()));
    for (int i = 0; i < static_cast<int>(r.rows.size()); ++i) {
        const DevTypeRow& row = r.rows[static_cast<std::size_t>(i)];
        grid->setItem(i, 0, new QTableWidgetItem(Q(row.deviceType)));
        grid->setItem(i, 1, new QTableWidgetItem(QString::number(row.personality)));
        grid->setItem(i, 2, new QTableWidgetItem(Q(row.personalityDescription)));
    }
    // selectRow also makes the row current, and the current row is what Chosen reads. A negative
    // preselection selects nothing here.
    if (r.preselected >= 0) grid->selectRow(r.preselected);
    core::ApplyGridTitleColors(*this);
}

// Tells an empty list from a missing cursor. With no rows the result is -1. With three rows and no
// current one, currentRow() is -1 and the result is 0, the first row.
int TfmDevType::Chosen() const {
    if (grid->rowCount() == 0) return -1;
    const int row = grid->currentRow();
    return row < 0 ? 0 : row;
}

namespace {

// A group box of radio buttons numbered from 0.
QButtonGroup* Radios(QWidget* owner, QVBoxLayout* into, const char* title,
                     const std::vector<std::string>& items) {
    // The box owns the buttons and the owner holds the group, so both live as long as the window.
    // No button is checked here, so checkedId() is -1 until a caller checks one.
    auto* box = new QGroupBox(title, owner);
    auto* layout = new QVBoxLayout(box);
    auto* group = new QButtonGroup(owner);
    for (int i = 0; i < static_cast<int>(items.size()); ++i) {
        auto* b = new QRadioButton(Q(items[static_cast<std::size_t>(i)]), box);
        // The id equals the item's position, which lets callers store checkedId() directly and
        // find the button again with button(id).
        group->addButton(b, i);
        layout->addWidget(b);
    }
    into->addWidget(box);
    return group;
}

}  // namespace

TfmSearchMap::TfmSearchMap(IWireDiagram* diagram, QWidget* parent)
    : QDialog(parent),
      cbSearchItems(new QComboBox(this)),
      cbCaseSensitive(new QCheckBox("Case Sensitive", this)),
      cbWholeWord(new QCheckBox("Whole Word Search", this)),
      cbStayResident(new QCheckBox("Stay Resident", this)),
      btnSearch(new QPushButton("Search", this)),
      btnCancel(new QPushButton("Cancel", this)),
      diagram_(diagram) {
    setObjectName("fmSearchMap");
    setWindowTitle("Corvel Mapping Search");
    cbSearchItems->setEditable(true);
    auto* v = new QVBoxLayout(this);
    v->addWidget(new QLabel("&Text To Find:", this));
    v->addWidget(cbSearchItems);
    // The ids become dataGroup: 0 actual, 1 expected, 2 both. The doubled ampersand in the last
    // caption displays as a single one.
    rgDataToSearch = Radios(
        this, v, "Data &Group To Search:", {"Actual Only", "Expected Only", "Both Actual && Expected"});
    rgStartingPoint = Radios(this, v, "Search &From:", {"Top", "Current Position"});
    // Built from kSearchDataTypes itself, so a button's id is also the index of its caption in
    // that array.
    rgDataType = Radios(this, v, "&Search Data Type:",
                        std::vector<std::string>(std::begin(kSearchDataTypes), std::end(kSearchDataTypes)));
    auto* options = new QGroupBox("&Options:", this);
    auto* o = new QVBoxLayout(options);
    cbCaseSensitive->setParent(options);
    cbWholeWord->setParent(options);
    o->addWidget(cbCaseSensitive);
    o->addWidget(cbWholeWord);
    v->addWidget(options);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(cbStayResident);
    buttons->addStretch();
    buttons->addWidget(btnSearch);
    buttons->addWidget(btnCancel);
    v->addLayout(buttons);
    btnSearch->setDefault(true);
    connect(btnSearch, &QPushButton::clicked, this, [this] { SearchClick(); });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Loads the window from the parameters, except that the start goes back to "Top" whatever
// startMode holds. dataGroup and dataType must be ids of existing buttons, since button() returns
// null for others and the result is used unchecked.
void TfmSearchMap::SetParams(const TSearchParams& p) {
    cbSearchItems->clear();
    for (const auto& h : p.history) cbSearchItems->addItem(Q(h));
    // Set after the history is added, because the first item put into an empty drop-down becomes
    // current and would replace the text.
    cbSearchItems->setCurrentText(Q(p.GetSearchText()));
    cbCaseSensitive->setChecked(p.caseSensitive);
    cbWholeWord->setChecked(p.wholeWord);
    rgStartingPoint->button(0)->setChecked(true);
    rgDataToSearch->button(p.dataGroup)->setChecked(true);
    rgDataType->button(p.dataType)->setChecked(true);
}

// Writes straight into the diagram's own search parameters, so the diagram finds them there
// whether it searches now or after the dialog closes.
void TfmSearchMap::SearchClick() {
    TSearchParams& p = diagram_->SearchParams();
    // When the text isn't accepted, the window closes as rejected even with "Stay Resident"
    // checked, and none of the options below are stored.
    if (!p.AddSearchText(cbSearchItems->currentText().toStdString())) {
        done(QDialog::Rejected);
        return;
    }
    p.caseSensitive = cbCaseSensitive->isChecked();
    p.wholeWord = cbWholeWord->isChecked();
    // checkedId() is -1 when no button is checked, and max turns that into the first choice. For
    // dataType this also keeps the array index below from going negative.
    p.startMode = std::max(0, rgStartingPoint->checkedId());
    p.dataGroup = std::max(0, rgDataToSearch->checkedId());
    p.dataType = std::max(0, rgDataType->checkedId());
    p.dataTypeCaption = kSearchDataTypes[p.dataType];
    if (cbStayResident->isChecked()) {
        diagram_->SearchNext();
        // Reloads the drop-down so that the text just searched shows in its history.
        SetParams(p);
        // Must follow SetParams, which puts the start back to "Top". With id 1 checked, the next
        // click on Search goes on from the current position instead of starting over.
        rgStartingPoint->button(1)->setChecked(true);
        return;
    }
    done(QDialog::Accepted);
}

// Sets up the empty grid and its signals. The rows come from ShowUnmatched.
TfmUnmatched::TfmUnmatched(IWireDiagram* diagram, QWidget* parent)
    : QWidget(parent, Qt::Tool),
      pnlNone(new QLabel("There is no unmatched Expected Data", this)),
      gridUnmatched(new QTableWidget(this)),
      cbFurtherFilter(new QCheckBox(this)),
      diagram_(diagram) {
    setObjectName("fmUnmatched");
    setWindowTitle("Unmatched Expected Data");
    gridUnmatched->setColumnCount(6);
    gridUnmatched->setSelectionBehavior(QAbstractItemView::SelectRows);
    gridUnmatched->setEditTriggers(QAbstractItemView::NoEditTriggers);
    gridUnmatched->horizontalHeader()->setSectionsMovable(true);
    gridUnmatched->verticalHeader()->hide();
    auto* v = new QVBoxLayout(this);
    v->addWidget(pnlNone);
    v->addWidget(gridUnmatched, 1);
    v->addWidget(cbFurtherFilter);
    connect(gridUnmatched, &QTableWidget::cellClicked, this, [this](int row, int) { RowClick(row); });
    // Rebuilds the list from the values stored by the last ShowUnmatched, so the filter can change
    // without the caller.
    connect(cbFurtherFilter, &QCheckBox::clicked, this, [this] { Fill(); });
}

// Keeps the device's details for later refills and for RowClick. It fills the window but doesn't
// call show().
void TfmUnmatched::ShowUnmatched(const std::string& model, bool dualPrimary, bool isSensor, int dualAddress) {
    model_ = model;
    dualPrimary_ = dualPrimary;
    isSensor_ = isSensor;
    dualAddress_ = dualAddress;
    Fill();
    core::ApplyGridTitleColors(*this);
}

// list_ is replaced as a whole and the grid is filled in its order. The grid isn't sorted, so grid
// row r remains list_.rows[r], which RowClick depends on.
void TfmUnmatched::Fill() {
    list_ = BuildUnmatchedList(diagram_->Mapping(), diagram_->MatchByAddress(), model_, dualPrimary_,
                               isSensor_, dualAddress_, cbFurtherFilter->isChecked());
    cbFurtherFilter->setText(Q(list_.filterText));
    setWindowTitle(Q(list_.caption));
    // Set on each fill because the fifth heading comes from the list just built. The order must
    // match the cells array below.
    gridUnmatched->setHorizontalHeaderLabels(
        {"Device", "Serial Number", "Label", "Model", Q(list_.column4), "Device Type"});
    gridUnmatched->setRowCount(static_cast<int>(list_.rows.size()));
    for (int r = 0; r < static_cast<int>(list_.rows.size()); ++r) {
        const UnmatchedRow& row = list_.rows[static_cast<std::size_t>(r)];
        const std::string cells[] = {std::to_string(row.address), row.serial,    row.label, row.model,
                                     row.basePersonality,         row.deviceType};
        for (int c = 0; c < 6; ++c) gridUnmatched->setItem(r, c, new QTableWidgetItem(Q(cells[c])));
    }
    // Exactly one of the two is visible: the grid when there are rows, otherwise the notice.
    gridUnmatched->setVisible(!list_.rows.empty());
    pnlNone->setVisible(list_.rows.empty());
}

// Goes from the row to its address and then back to the expected device in the diagram's mapping,
// since the sheet takes the device itself and not the list's row.
void TfmUnmatched::RowClick(int row) {
    if (row < 0 || row >= static_cast<int>(list_.rows.size())) return;
    const int address = list_.rows[static_cast<std::size_t>(row)].address;
    // The kind is compared as well as the address. With isSensor_ set, a row with address 12 skips
    // a module numbered 12 and takes the detector. The first match ends the search, and without
    // one the sheet stays as it is.
    for (const TEDevice& e : diagram_->Mapping().Expected)
        if (e.deviceAddress == address && e.kind == (isSensor_ ? kMapDetector : kMapModule)) {
            if (isSensor_)
                diagram_->DataSheet()->ShowSensorData(nullptr, &e, false);
            else
                diagram_->DataSheet()->ShowModuleData(nullptr, &e, false);
            return;
        }
}

// Each of the ten drop-downs gets the same names in the same order, so a position in any of them
// is the code itself.
TfmAssociatedData::TfmAssociatedData(IWireDiagram* diagram, QWidget* parent)
    : QDialog(parent),
      btnChange(new QPushButton("Change", this)),
      btnClear(new QPushButton("Clear", this)),
      btnSave(new QPushButton("Save Settings", this)),
      btnDefault(new QPushButton("Default", this)),
      btnCancel(new QPushButton("Cancel", this)),
      diagram_(diagram) {
    setObjectName("fmAssociatedData");
    setWindowTitle("Accompany Data");
    auto* grid = new QGridLayout;
    for (int i = 0; i < 10; ++i) {
        auto* combo = new QComboBox(this);
        for (const char* item : kAssociatedDataNames) combo->addItem(item);
        cbTextField[static_cast<std::size_t>(i)] = combo;
        grid->addWidget(new QLabel(QString("Field %1 ").arg(i + 1), this), i, 0);
        grid->addWidget(combo, i, 1);
    }
    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {btnChange, btnClear, btnSave, btnDefault, btnCancel}) buttons->addWidget(b);
    auto* v = new QVBoxLayout(this);
    v->addLayout(grid);
    v->addLayout(buttons);
    // Comes after the drop-downs are filled, because an empty one can't take a selection. The
    // window opens on the codes the diagram uses now.
    Select(diagram_->Codes());
    // Of the five buttons, only this one applies the codes to the diagram, and it closes the
    // window.
    connect(btnChange, &QPushButton::clicked, this, [this] {
        diagram_->ApplyCodes(Selection());
        done(QDialog::Accepted);
    });
    // Sets every field to code 0 in the window only. The diagram keeps its codes until Change.
    connect(btnClear, &QPushButton::clicked, this, [this] { Select(AssociatedCodes{}); });
    // Stores the selection through the diagram and leaves the window open. It doesn't call
    // ApplyCodes.
    connect(btnSave, &QPushButton::clicked, this, [this] { diagram_->SaveCodes(Selection()); });
    // Loads the codes last saved, not built-in ones, and again only into the window.
    connect(btnDefault, &QPushButton::clicked, this, [this] { Select(diagram_->SavedCodes()); });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Reads field i + 1 into codes[i]. A drop-down with nothing selected reports -1, which is returned
// as code 0.
AssociatedCodes TfmAssociatedData::Selection() const {
    AssociatedCodes codes{};
    for (std::size_t i = 0; i < codes.size(); ++i) codes[i] = std::max(0, cbTextField[i]->currentIndex());
    return codes;
}

// The reverse of Selection. A code beyond the end of the names leaves its drop-down without a
// selection, so Selection would then return 0 for it.
void TfmAssociatedData::Select(const AssociatedCodes& codes) {
    for (std::size_t i = 0; i < codes.size(); ++i) cbTextField[i]->setCurrentIndex(codes[i]);
}

}  // namespace qor::loopdevices
