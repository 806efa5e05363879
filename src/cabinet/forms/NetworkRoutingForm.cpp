// The "Network Routing" dialog.
#include "cabinet/forms/NetworkRoutingForm.h"

#include <QFont>
#include <algorithm>

#include "cabinet/CabinetModules.h"
#include "cabinet/forms/CabinetFormsInternal.h"
#include "cabinet/forms/RoutingDialogLayout.h"
#include "core/HelpContext.h"
#include "core/SharedTableFields.h"
#include "core/Subsystems.h"
#include "core/forms/TypedTextGuard.h"
#include "platform/helper/AsciiText.h"
#include "platform/ui/MdiHost.h"

namespace qor::cabinet {

namespace cabinetfield = core::cabinetfield;

namespace {

using detail::Q;

using detail::Info;

}  // namespace

// Edits the network routings, each a label and a set of cabinets kept as a 64-bit mask in which
// bit k - 1 stands for cabinet k. The list on one side picks the current routing, held in
// selected_ and selectedLabel_, and the grid shows its cabinets as check marks. There is no
// Cancel: the checks are written back by SaveCurrentRouting when another routing is selected,
// added or renamed, and when the dialog closes. After a change LoadRoutingList rebuilds the list,
// with filling_ keeping the list's own signals from being taken for a user's choice.
TfmNetworkRouting::TfmNetworkRouting(QWidget* parent) : QDialog(parent) {
    setObjectName("fmNetworkRouting");
    setWindowTitle("Network Routing");
    setMinimumSize(555, 262);
    // One row per cabinet, in cabinet order: row k - 1 is cabinet k.
    CabinetModules modules;
    std::vector<std::pair<int, std::string>> rows;
    for (int c : modules.CabinetNumbers())
        rows.emplace_back(c, modules.CabinetField(c, cabinetfield::kCabinetLabel));
    const RoutingDialogWidgets w = BuildRoutingDialog(this, "gdRouting", "Cabinet", rows);
    lbRoutingLabels = w.labels;
    lblRouteLabel = w.routeLabel;
    gdRouting = w.grid;
    btnNew = w.newButton;
    btnRename = w.rename;
    btnDelete = w.remove;
    btnClose = w.close;
    auto* checkAll = w.checkAll;
    auto* uncheckAll = w.uncheckAll;

    connect(lbRoutingLabels, &QListWidget::currentRowChanged, this, [this](int row) {
        if (!filling_ && row >= 0) SelectRouting(row);
    });
    connect(btnNew, &QPushButton::clicked, this, [this] { NewRouting(); });
    connect(btnRename, &QPushButton::clicked, this, [this] { RenameRouting(); });
    connect(btnDelete, &QPushButton::clicked, this, [this] { DeleteRouting(); });
    connect(checkAll, &QPushButton::clicked, this, [this] { SetAllChecks(true); });
    connect(uncheckAll, &QPushButton::clicked, this, [this] { SetAllChecks(false); });
    connect(btnClose, &QPushButton::clicked, this, [this] { accept(); });

    // When there are no routings this is the only fill, and it leaves Rename, Delete and the grid
    // disabled. Otherwise the list is filled again below, once a routing is selected.
    LoadRoutingList();
    const auto all = routings_.List();
    if (!all.empty()) {
        selected_ = all.front().id;
        selectedLabel_ = all.front().label;
        LoadRoutingList();
        ShowRouting(*selected_);
    }
}

int TfmNetworkRouting::RowOf(int id) const {
    auto it = std::find(listIds_.begin(), listIds_.end(), id);
    return it == listIds_.end() ? -1 : static_cast<int>(it - listIds_.begin());
}

// Rebuilds the list and listIds_ side by side, so that listIds_[row] is the ID behind a list row.
// Sorting makes the two differ: IDs 2 \"Lobby\" and 3 \"Annex\" come out as 0, 1, 3, 2, so row 2
// is ID 3.
void TfmNetworkRouting::LoadRoutingList() {
    filling_ = true;
    auto all = routings_.List();
    // The two predefined routings first, the others by label.
    std::stable_sort(all.begin(), all.end(), [](const Routing& a, const Routing& b) {
        if ((a.id < 2) != (b.id < 2)) return a.id < 2;
        if (a.id < 2) return a.id < b.id;
        return a.label < b.label;
    });
    lbRoutingLabels->clear();
    listIds_.clear();
    for (const auto& r : all) {
        auto* item = new QListWidgetItem(Q(r.label));
        if (r.id < 2) {
            QFont bold = item->font();
            bold.setBold(true);
            item->setFont(bold);
        }
        lbRoutingLabels->addItem(item);
        listIds_.push_back(r.id);
    }
    // With nothing selected, or an ID no longer listed, the row is -1, which clears the list's
    // current row.
    const int row = selected_ ? RowOf(*selected_) : -1;
    lbRoutingLabels->setCurrentRow(row);
    lblRouteLabel->setText(Q(selectedLabel_));
    // Only the routings the user made may be changed.
    const bool changeable = selected_ && *selected_ >= 2;
    btnDelete->setEnabled(changeable);
    btnRename->setEnabled(changeable);
    gdRouting->setEnabled(changeable);
    filling_ = false;
}

void TfmNetworkRouting::SetCabinetChecked(int cabinet, bool value) {
    if (cabinet < 1 || cabinet > gdRouting->rowCount()) return;
    gdRouting->item(cabinet - 1, 2)->setCheckState(value ? Qt::Checked : Qt::Unchecked);
}

bool TfmNetworkRouting::CabinetChecked(int cabinet) const {
    if (cabinet < 1 || cabinet > gdRouting->rowCount()) return false;
    return gdRouting->item(cabinet - 1, 2)->checkState() == Qt::Checked;
}

void TfmNetworkRouting::SetAllChecks(bool value) {
    for (int c = 1; c <= gdRouting->rowCount(); ++c) SetCabinetChecked(c, value);
}

// Clears the grid before setting the routing's own checks, so none are left from the routing shown
// before. A mask of 5 (binary 101) checks cabinets 1 and 3. An unknown ID leaves the grid
// unchecked and shows an error.
void TfmNetworkRouting::ShowRouting(int id) {
    SetAllChecks(false);
    for (const auto& r : routings_.List())
        if (r.id == id) {
            // The mask has 64 bits, and shifting by 64 or more would be undefined, so the loop
            // stops at cabinet 64 even if the grid has more rows.
            for (int c = 1; c <= gdRouting->rowCount() && c <= 64; ++c)
                if (r.cabinets & (std::uint64_t{1} << (c - 1))) SetCabinetChecked(c, true);
            return;
        }
    ui::Prompt().MessageDlg("Could not locate routing index", ui::MsgKind::Error, ui::MsgButton::OK);
}

// The reverse of ShowRouting: checks on cabinets 2 and 4 give 2 + 8 = 10.
std::uint64_t TfmNetworkRouting::ChecksToMatrix() const {
    std::uint64_t v = 0;
    for (int c = 1; c <= gdRouting->rowCount() && c <= 64; ++c)
        if (CabinetChecked(c)) v |= std::uint64_t{1} << (c - 1);
    return v;
}

// Writes the grid's checks to the routing in selected_, so it must run while the grid still shows
// that routing. The predefined routings, with IDs below 2, and one labelled as the all-cabinets
// routing are left alone.
void TfmNetworkRouting::SaveCurrentRouting() {
    if (!selected_ || *selected_ < 2 || selectedLabel_ == kAllCabinetsRouting) return;
    routings_.SetCabinets(*selected_, ChecksToMatrix());
}

void TfmNetworkRouting::SelectRouting(int row) {
    if (row < 0 || row >= static_cast<int>(listIds_.size())) return;
    const int id = listIds_[static_cast<std::size_t>(row)];
    if (selected_ && *selected_ == id) return;
    // Has to come before selected_ changes; afterwards the old routing's checks would be stored
    // under the new ID.
    SaveCurrentRouting();
    selected_ = id;
    for (const auto& r : routings_.List())
        if (r.id == id) selectedLabel_ = r.label;
    LoadRoutingList();
    ShowRouting(id);
}

// Gives nothing when the user cancels or the text is refused, and the callers then stop without a
// message of their own. Filtering comes before the length check, so characters the filter drops
// don't count towards the limit.
std::optional<std::string> TfmNetworkRouting::AskLabel(const std::string& prompt, std::string value) {
    if (!ui::Prompt().InputQuery("Network Routing", prompt, value)) return std::nullopt;
    // The label typing rules of these windows; "#" is never part of a label.
    value = FilterLabel(value);
    // Too long for the panel's field (counted in the code page's bytes) is refused with the limit named,
    // not cut.
    return core::AcceptTypedText(Q(value), kRoutingLabelSize);
}

void TfmNetworkRouting::NewRouting() {
    if (routings_.List().size() >= static_cast<std::size_t>(kMaxRoutings)) {
        ui::Prompt().Beep();
        Info("Maximum number of routings reached.");
        return;
    }
    auto label = AskLabel("Enter name of new Routing", "");
    if (!label) return;
    if (auto problem = routings_.CheckLabel(*label); !problem.empty()) {
        ui::Prompt().MessageDlg(problem, label->empty() ? ui::MsgKind::Information : ui::MsgKind::Error,
                                ui::MsgButton::OK);
        return;
    }
    // Saved only once the new label has passed its check, and before the selection moves to the
    // new routing.
    SaveCurrentRouting();
    if (auto refused = routings_.Add(*label, gdRouting->rowCount())) {
        Info(*refused);
        return;
    }
    // Add does not return the new ID, so it is found again by its label.
    for (const auto& r : routings_.List())
        if (r.label == *label) selected_ = r.id;
    selectedLabel_ = *label;
    LoadRoutingList();
    ShowRouting(*selected_);
}

void TfmNetworkRouting::RenameRouting() {
    if (!selected_ || *selected_ < 2) return;
    auto label = AskLabel("Enter new Network Routing Label", selectedLabel_);
    if (!label) return;
    if (auto refused = routings_.Rename(*selected_, *label)) {
        ui::Prompt().MessageDlg(*refused, label->empty() ? ui::MsgKind::Information : ui::MsgKind::Error,
                                ui::MsgButton::OK);
        return;
    }
    // The checks are saved too, because a rename does not reload the grid and the user may have
    // edited it.
    SaveCurrentRouting();
    selectedLabel_ = *label;
    LoadRoutingList();
}

// The current checks are not saved, as their routing is going away. The ID is kept in a local
// because selected_ is reset before the next choice is made.
void TfmNetworkRouting::DeleteRouting() {
    if (!selected_ || *selected_ < 2) {
        ui::Prompt().Beep();
        return;
    }
    const int deleted = *selected_;
    routings_.Delete(deleted);
    const auto all = routings_.List();
    selected_.reset();
    selectedLabel_.clear();
    // The routing that took the deleted one's ID (else the last) becomes current.
    for (const auto& r : all)
        if (r.id == deleted || (!selected_ && &r == &all.back())) {
            selected_ = r.id;
            selectedLabel_ = r.label;
        }
    LoadRoutingList();
    SetAllChecks(false);
    if (selected_ && *selected_ != 0) ShowRouting(*selected_);
}

// Qt sends accept, reject and the window's close button through done, so the last checks are saved
// however the dialog is closed.
void TfmNetworkRouting::done(int result) {
    SaveCurrentRouting();
    QDialog::done(result);
}

void OpenNetworkRoutingDialog() {
    // Declared outside the try block so that it is still in force while the error message is
    // shown.
    core::ScopedHelpContext help(185);
    try {
        TfmNetworkRouting dialog(ui::MdiHost() ? ui::MdiHost()->Window() : nullptr);
        ui::Prompt().RunModal(dialog);
    } catch (const std::exception& e) {
        ui::Prompt().MessageDlg(e.what(), ui::MsgKind::Error, ui::MsgButton::OK);
    }
}

}  // namespace qor::cabinet
