// The message-annunciation windows.
#include "objects/forms/MsgAnnunciationForms.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "core/BandedReportExport.h"
#include "core/CommonRoutines.h"
#include "core/HelpContext.h"
#include "core/ProjectData.h"
#include "core/Subsystems.h"
#include "core/controls/BandedReportPrinter.h"
#include "core/forms/FormPlacement.h"
#include "core/forms/ProjectPasswordDialog.h"
#include "objects/forms/ObjectsFormsInternal.h"
#include "platform/log/Log.h"

namespace qor::objects {

namespace {

// Builds the windows that configure message annunciation groups and routes, and the two criteria
// windows that preview or export reports on them. The group window moves annunciators between two
// lists, and each change is written through `groups_` and read back by Refresh. The routing window
// keeps ticks in its grid and writes them when the user changes route or closes, so SaveCurrent
// has to run before FillRoutes replaces `current_`. The correlation window narrows from cabinet to
// module to device type, each choice resetting the ones below it, and keeps its picks in `picker_`
// until the window closes.
constexpr const char* kAllEntryText = "< All >";

// Labels are held as the characters typed (UTF-8), as every window stores them.
using detail::Q;
using detail::S;

// Shows the busy cursor for the lifetime of the object. Qt stacks override cursors, so every set
// needs its own restore; tying the pair to a scope keeps them matched on early returns and
// exceptions, and when a method holding one calls another that sets its own.
class WaitCursor {
  public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

// An empty label is reported as information, while the other problems a check can carry are shown
// as errors.
void ShowCheck(const LabelCheck& check) {
    ui::Prompt().MessageDlg(
        check.message, check.problem == LabelProblem::Empty ? ui::MsgKind::Information : ui::MsgKind::Error,
        ui::MsgButton::OK);
}

// The output format is derived from the chosen file name, not from the filter picked in the
// dialog. Cancelling leaves without writing anything.
void ExportReport(const core::BandedReport& report, const std::string& name) {
    const auto file =
        ui::Prompt().SaveFileName({.caption = "Export Report",
                                   .fileName = name,
                                   .filter = "Text files (*.txt)|*.txt|Comma separated (*.csv)|*.csv|"
                                             "HTML files (*.htm)|*.htm",
                                   .defaultExt = "txt",
                                   .overwritePrompt = true});
    if (!file) return;
    core::WriteBandedReportExport(report, core::BandedExportFormatFor(*file), *file);
}

}  // namespace

// Reuses the project password dialog as a plain one-line text prompt. Results other than OK give
// nullopt, which callers must keep apart from typed text; checking the label itself is left to the
// Add and Rename calls that follow.
std::optional<std::string> AskAnnunciationLabel(QWidget* parent, const std::string& caption,
                                                const std::string& text, int maxLength) {
    core::TProjectPWDlg dialog(parent);
    dialog.Setup(caption, text, maxLength, false, true);
    if (ui::Prompt().RunModal(dialog) != ui::ModalResult::OK) return std::nullopt;
    return dialog.Text();
}

// Project name, project version and program name stay at their defaults when no project data
// exists, so a report can still be headed without an open project. The program version is read
// from the running executable, which Linux exposes as /proc/self/exe.
AnnunciationReportHeader OpenProjectHeader() {
    AnnunciationReportHeader h;
    if (core::ProjectDataExists()) {
        h.projectName = core::ProjectData().ProjectName;
        h.projectVersion = core::ProjectData().VersionNumber;
        h.programName = core::ProjectData().AppTitle;
    }
    h.programVersion = core::GetFileVersionText("/proc/self/exe");
    return h;
}

// ------------------------------------------------------------------------------------------- groups

TfmMsgAnnunciationGroupManager::TfmMsgAnnunciationGroupManager(QWidget* parent) : QDialog(parent) {
    setWindowTitle("Message Annunciation Group Configuration");
    auto* grid = new QGridLayout(this);
    // Both lists come from the same lambda so that their columns and selection behaviour cannot
    // drift apart; FillList and MoveSelected treat them interchangeably.
    auto list = [this] {
        auto* l = new QTreeWidget(this);
        l->setColumnCount(5);
        QStringList headers;
        for (const char* h : kAnnunciatorColumns) headers << h;
        l->setHeaderLabels(headers);
        // Several rows can be selected at once, which is why MoveSelected collects a vector
        // instead of reading one current item.
        l->setSelectionMode(QAbstractItemView::ExtendedSelection);
        l->setSelectionBehavior(QAbstractItemView::SelectRows);
        l->setRootIsDecorated(false);
        connect(l->header(), &QHeaderView::sectionClicked, this, [this](int c) { SortBy(c); });
        return l;
    };
    cbAssignment = new QComboBox(this);
    cbPool = new QComboBox(this);
    lvLeft = list();
    lvRight = list();
    grid->addWidget(new QLabel("Assignment Annunciation Group", this), 0, 0);
    grid->addWidget(new QLabel("Annunciator Pool", this), 0, 2);
    grid->addWidget(cbAssignment, 1, 0);
    grid->addWidget(cbPool, 1, 2);
    grid->addWidget(lvLeft, 2, 0);
    grid->addWidget(lvRight, 2, 2);
    auto* moves = new QVBoxLayout;
    btnRight = new QPushButton(">", this);
    btnAllRight = new QPushButton(">>", this);
    btnLeft = new QPushButton("<", this);
    btnAllLeft = new QPushButton("<<", this);
    for (auto* b : {btnRight, btnAllRight, btnLeft, btnAllLeft}) moves->addWidget(b);
    grid->addLayout(moves, 2, 1);
    auto* buttons = new QHBoxLayout;
    btnNew = new QPushButton("&New", this);
    btnEdit = new QPushButton("&Edit", this);
    btnDelete = new QPushButton("&Delete", this);
    btnClose = new QPushButton("Close", this);
    for (auto* b : {btnNew, btnEdit, btnDelete, btnClose}) buttons->addWidget(b);
    grid->addLayout(buttons, 3, 0, 1, 3);

    connect(btnRight, &QPushButton::clicked, this, [this] { MoveSelected(true); });
    connect(btnLeft, &QPushButton::clicked, this, [this] { MoveSelected(false); });
    connect(btnAllRight, &QPushButton::clicked, this, [this] { MoveAll(true); });
    connect(btnAllLeft, &QPushButton::clicked, this, [this] { MoveAll(false); });
    connect(btnNew, &QPushButton::clicked, this, [this] { NewGroup(); });
    connect(btnEdit, &QPushButton::clicked, this, [this] { EditGroup(); });
    connect(btnDelete, &QPushButton::clicked, this, [this] { DeleteGroup(); });
    connect(btnClose, &QPushButton::clicked, this, &QDialog::accept);
    // `activated` fires for a user's choice but not for setCurrentIndex, so code that fills the
    // boxes through FillSelectors has to call Refresh itself afterwards.
    connect(cbAssignment, &QComboBox::activated, this, [this] { Refresh(); });
    connect(cbPool, &QComboBox::activated, this, [this] { Refresh(); });

    all_ = groups_.Groups();
    // With two or more groups the left box starts on the second and the pool on the first, so the
    // two sides differ and Refresh can enable the move buttons. With one group, nullopt makes the
    // left box fall back to that same group and the move buttons stay disabled.
    FillSelectors(all_.size() >= 2 ? std::optional<int>(all_[1].id) : std::nullopt,
                  all_.empty() ? std::nullopt : std::optional<int>(all_[0].id));
    Refresh();
}

// Gives -1 when nothing is selected. Without that check an empty box would read as group 0,
// because an invalid QVariant converts to 0.
int TfmMsgAnnunciationGroupManager::GroupOf(QComboBox* box) const {
    return box->currentIndex() < 0 ? -1 : box->currentData().toInt();
}

// Re-reads the groups and rebuilds both boxes, then selects by group id, since positions may shift
// after an add, rename or delete. Callers pass ids they took before the call, because clearing the
// boxes loses the old selection.
void TfmMsgAnnunciationGroupManager::FillSelectors(std::optional<int> left, std::optional<int> right) {
    all_ = groups_.Groups();
    for (QComboBox* box : {cbAssignment, cbPool}) {
        box->clear();
        for (const auto& g : all_) box->addItem(Q(g.label), g.id);
    }
    auto select = [](QComboBox* box, std::optional<int> id) {
        // An id that is absent or no longer in the list falls back to the first entry, and an
        // empty box ends at -1, the value GroupOf tests for.
        const int i = id ? box->findData(*id) : -1;
        box->setCurrentIndex(i >= 0 ? i : (box->count() ? 0 : -1));
    };
    select(cbAssignment, left);
    select(cbPool, right);
}

namespace {

// Kinds other than 1 to 3 get an empty icon; FillList still writes the kind's name beside it, so
// such a row is not blank. The list is passed in for its widget style, which supplies the standard
// icons.
QIcon AnnunciatorKindIcon(const QWidget& list, int kind) {
    switch (kind) {
        case 1:
            return list.style()->standardIcon(QStyle::SP_ComputerIcon);
        case 2:
            return list.style()->standardIcon(QStyle::SP_DriveNetIcon);
        case 3:
            return list.style()->standardIcon(QStyle::SP_DesktopIcon);
        default:
            return {};
    }
}

}  // namespace

// Refills one list together with its backing vector, `leftEntries_` or `rightEntries_`, chosen by
// which list is passed. Both are cleared before the group is looked up, so with no group selected
// neither keeps rows of the previous one.
void TfmMsgAnnunciationGroupManager::FillList(QTreeWidget* list, QComboBox* box) {
    auto& entries = list == lvLeft ? leftEntries_ : rightEntries_;
    entries.clear();
    list->clear();
    const int g = GroupOf(box);
    if (g < 0) return;
    entries = groups_.Annunciators(g);
    // Sorting has to come before the rows are made, because each row stores its index into the
    // sorted vector.
    SortAnnunciators(entries, sortColumn_, ascending_);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        auto* item = new QTreeWidgetItem(list);
        // Starts at column 1 because column 0 holds the kind, which is set separately with its
        // icon.
        for (int c = 1; c < 5; ++c) item->setText(c, Q(entries[i].texts[static_cast<std::size_t>(c)]));
        // The kind is shown as a picture, as the panel's installers know it, with its name beside it for
        // those who read the list rather than look at it.
        item->setIcon(0, AnnunciatorKindIcon(*list, entries[i].item.kind));
        item->setText(0, Q(AnnunciatorKindName(entries[i].item.kind)));
        // The index into the backing vector is what MoveSelected uses to get from a selected row
        // back to its annunciator.
        item->setData(0, Qt::UserRole, static_cast<int>(i));
    }
}

// Brings both lists and the button states in line with the boxes and the stored groups. It has to
// follow each change of selection, sorting or membership, since nothing else updates the entry
// vectors.
void TfmMsgAnnunciationGroupManager::Refresh() {
    FillList(lvLeft, cbAssignment);
    FillList(lvRight, cbPool);
    // Moving makes sense only between two different groups. When both boxes are empty GroupOf
    // gives -1 twice, so this is false and the four move buttons are disabled.
    const bool differ = GroupOf(cbAssignment) != GroupOf(cbPool);
    btnRight->setEnabled(differ && !leftEntries_.empty());
    btnAllRight->setEnabled(differ && !leftEntries_.empty());
    btnLeft->setEnabled(differ && !rightEntries_.empty());
    btnAllLeft->setEnabled(differ && !rightEntries_.empty());
    // The group in first position cannot be renamed or deleted. EditGroup and DeleteGroup repeat
    // the same test on the index, so the rule does not rest on the buttons alone.
    const bool user = cbAssignment->currentIndex() > 0;
    btnEdit->setEnabled(user);
    btnDelete->setEnabled(user);
}

// Collects copies of the selected items and moves them in one call. The copies matter because
// Refresh clears and refills the vector that `entries` refers to.
void TfmMsgAnnunciationGroupManager::MoveSelected(bool toRight) {
    QTreeWidget* from = toRight ? lvLeft : lvRight;
    const auto& entries = toRight ? leftEntries_ : rightEntries_;
    std::vector<TListType> chosen;
    for (int i = 0; i < from->topLevelItemCount(); ++i)
        if (from->topLevelItem(i)->isSelected())
            chosen.push_back(
                entries[static_cast<std::size_t>(from->topLevelItem(i)->data(0, Qt::UserRole).toInt())].item);
    if (chosen.empty()) return;
    WaitCursor wait;
    groups_.Move(chosen, GroupOf(toRight ? cbPool : cbAssignment));
    Refresh();
}

// Returns without touching the store when either side has no group or both show the same one.
// Unlike MoveSelected it passes just the two group ids, so the rows on screen play no part in what
// is moved.
void TfmMsgAnnunciationGroupManager::MoveAll(bool toRight) {
    const int from = GroupOf(toRight ? cbAssignment : cbPool), to = GroupOf(toRight ? cbPool : cbAssignment);
    if (from < 0 || to < 0 || from == to) return;
    WaitCursor wait;
    groups_.MoveAll(from, to);
    Refresh();
}

void TfmMsgAnnunciationGroupManager::NewGroup() {
    // A free id is looked for before the name is asked, so the user does not type a label that
    // could not be stored. The same id then goes to both ReplaceHash and Add.
    const auto id = groups_.NewGroupId();
    if (!id) {
        ui::Prompt().Beep();
        ui::Prompt().MessageDlg("Maximum number of Message Annunciation Groups reached.",
                                ui::MsgKind::Information, ui::MsgButton::OK);
        return;
    }
    const auto typed = AskAnnunciationLabel(this, "Enter name of new Message Annunciation Group",
                                            lastNewLabel_, static_cast<int>(kAnnunciationGroupLabelSize));
    if (!typed) return;
    // Keeps the text as typed, not the result of ReplaceHash, so that when it is offered for the
    // next group it is processed again with that group's own id. It is also kept when Add refuses
    // the label, which lets the user correct it instead of retyping.
    lastNewLabel_ = *typed;
    const auto check = groups_.Add(*id, ReplaceHash(*typed, *id));
    if (!check) return ShowCheck(check);
    // Shows the new group on the left, ready to receive annunciators, and leaves the pool on the
    // group it had.
    FillSelectors(*id, GroupOf(cbPool));
    Refresh();
}

// Renames the group selected on the left. The comparison with the old label comes after
// ReplaceHash, so input that ends up as the same label causes no write and no label check.
void TfmMsgAnnunciationGroupManager::EditGroup() {
    const int id = GroupOf(cbAssignment);
    if (cbAssignment->currentIndex() <= 0) return;
    const std::string old = S(cbAssignment->currentText());
    const auto typed = AskAnnunciationLabel(this, "Edit name of Message Annunciation Group", old,
                                            static_cast<int>(kAnnunciationGroupLabelSize));
    if (!typed) return;
    const std::string label = ReplaceHash(*typed, id);
    if (label == old) return;
    const auto check = groups_.Rename(id, label);
    if (!check) return ShowCheck(check);
    FillSelectors(id, GroupOf(cbPool));
    Refresh();
}

// Asks first, and goes on only for an explicit Yes; closing the question in another way keeps the
// group.
void TfmMsgAnnunciationGroupManager::DeleteGroup() {
    if (cbAssignment->currentIndex() <= 0) return;
    const int id = GroupOf(cbAssignment);
    if (ui::Prompt().MessageDlg("Are you sure that you want to delete the \"" +
                                    S(cbAssignment->currentText()) + "\" Message Annunciation Group?",
                                ui::MsgKind::Warning, ui::MsgButton::YesNo) != ui::ModalResult::Yes)
        return;
    {
        WaitCursor wait;
        groups_.Delete(id);
    }
    // The pool box still holds its old entries here, so it may name the group just deleted.
    // Example: deleting group 4 while the pool also shows 4 sends 0 for both sides; with the pool
    // on 2, it stays on 2.
    const int right = GroupOf(cbPool);
    FillSelectors(0, right == id ? 0 : right);
    Refresh();
}

// Repeating the current column flips the direction, and another column starts ascending. For
// example, column 2 and then column 2 again gives descending, and column 3 after that is ascending
// again. Both lists share the order, so both indicators are set and both lists refilled.
void TfmMsgAnnunciationGroupManager::SortBy(int column) {
    if (column == sortColumn_) {
        ascending_ = !ascending_;
    } else {
        sortColumn_ = column;
        ascending_ = true;
    }
    for (auto* l : {lvLeft, lvRight})
        l->header()->setSortIndicator(sortColumn_, ascending_ ? Qt::AscendingOrder : Qt::DescendingOrder);
    Refresh();
}

// ------------------------------------------------------------------------------------------ routing

TfmMsgAnnunciationRouting::TfmMsgAnnunciationRouting(QWidget* parent) : QDialog(parent) {
    // The help context is global state: it is set while this window exists and put back to none by
    // the destructor.
    core::CurrentHelpContext = kMsgAnnunciationRoutingHelpContext;
    setObjectName("fmMsgAnnunciationRouting");
    setWindowTitle("Message Annunciation Routing");
    auto* grid = new QGridLayout(this);
    lbRoutes = new QListWidget(this);
    lblCurrent = new QLabel(this);
    dbgGroups = new QTableWidget(0, 3, this);
    dbgGroups->setHorizontalHeaderLabels({"ID", "Display Group Label", "Enabled"});
    dbgGroups->setEditTriggers(QAbstractItemView::NoEditTriggers);
    btnCheckAll = new QPushButton("Check all", this);
    btnUncheckAll = new QPushButton("Uncheck all", this);
    grid->addWidget(new QLabel("Available Message Annunciation Routes", this), 0, 0);
    grid->addWidget(lbRoutes, 1, 0, 3, 1);
    grid->addWidget(new QLabel("Selected Message Annunciation Route Label", this), 0, 1, 1, 2);
    grid->addWidget(lblCurrent, 1, 1, 1, 2);
    grid->addWidget(btnCheckAll, 2, 1);
    grid->addWidget(btnUncheckAll, 2, 2);
    grid->addWidget(dbgGroups, 3, 1, 1, 2);
    auto* buttons = new QHBoxLayout;
    btnClose = new QPushButton("&Close", this);
    btnNew = new QPushButton("&New", this);
    btnRename = new QPushButton("&Rename", this);
    btnDelete = new QPushButton("&Delete", this);
    btnGroups = new QPushButton("Msg &Annunciation Groups", this);
    for (auto* b : {btnClose, btnNew, btnRename, btnDelete, btnGroups}) buttons->addWidget(b);
    grid->addLayout(buttons, 4, 0, 1, 3);

    // `itemClicked` comes from the user's mouse and not from setCurrentRow, so FillRoutes can
    // select a row without running SelectRoute again.
    connect(lbRoutes, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { SelectRoute(lbRoutes->row(item)); });
    connect(btnClose, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnNew, &QPushButton::clicked, this, [this] { NewRoute(); });
    connect(btnRename, &QPushButton::clicked, this, [this] { RenameRoute(); });
    connect(btnDelete, &QPushButton::clicked, this, [this] { DeleteRoute(); });
    connect(btnGroups, &QPushButton::clicked, this, [this] { OpenGroups(); });
    connect(btnCheckAll, &QPushButton::clicked, this, [this] { SetAll(true); });
    connect(btnUncheckAll, &QPushButton::clicked, this, [this] { SetAll(false); });

    // The group rows must exist before LoadRoute can tick them, and FillRoutes must have settled
    // the current route before LoadRoute decides whether the ticks may be edited.
    FillGroups();
    FillRoutes(0);
    LoadRoute(0);
    core::ApplyGridTitleColors(*this);
    core::RestoreFormPlacement(*this);
}

TfmMsgAnnunciationRouting::~TfmMsgAnnunciationRouting() {
    core::CurrentHelpContext = core::kNoHelpContext;
    // A destructor must not let an exception escape, as that would end the program, so a failure
    // to store the window placement is logged and closing goes on.
    try {
        core::SaveFormPlacement(*this);
    } catch (const std::exception& e) {
        log::Warning(std::string("Routing window placement not saved: ") + e.what());
    }
}

// QDialog brings accept, reject and the window's close button through here, so edited ticks are
// saved whichever way the user leaves.
void TfmMsgAnnunciationRouting::done(int result) {
    if (!saved_) {
        // Set before the save, not after it: if SaveCurrent raises, the next attempt to close
        // skips it and reaches QDialog::done instead of failing again.
        saved_ = true;
        if (UserRoute()) SaveCurrent();
    }
    QDialog::done(result);
}

// Rebuilds the route list, selects `selectId`, or the first route if that id is not found, and
// makes it current. It does not touch the ticks, so a caller that changes the route must follow
// with LoadRoute.
void TfmMsgAnnunciationRouting::FillRoutes(int selectId) {
    list_ = RouteListOrder(routes_.Routes());
    lbRoutes->clear();
    int selected = 0;
    for (std::size_t i = 0; i < list_.size(); ++i) {
        auto* item = new QListWidgetItem(Q(list_[i].label), lbRoutes);
        // Routes below the first user id are the fixed ones, and bold type sets them apart in the
        // list.
        if (list_[i].id < kFirstUserRoute) {
            QFont f = item->font();
            f.setBold(true);
            item->setFont(f);
        }
        if (list_[i].id == selectId) selected = static_cast<int>(i);
    }
    if (!list_.empty()) lbRoutes->setCurrentRow(selected);
    current_ = list_.empty() ? 0 : list_[static_cast<std::size_t>(selected)].id;
    lblCurrent->setText(list_.empty() ? QString() : Q(list_[static_cast<std::size_t>(selected)].label));
    const bool user = UserRoute();
    btnRename->setEnabled(user);
    btnDelete->setEnabled(user);
    dbgGroups->setEnabled(true);
}

// Makes one row per group, with its id stored as data in column 0 for LoadRoute and SaveCurrent.
// All rows start unticked and editable, so LoadRoute has to run afterwards to apply the route's
// groups and its edit rule.
void TfmMsgAnnunciationRouting::FillGroups() {
    const auto groups = MsgAnnunciationGroups().Groups();
    dbgGroups->setRowCount(static_cast<int>(groups.size()));
    for (std::size_t i = 0; i < groups.size(); ++i) {
        const int r = static_cast<int>(i);
        auto* id = new QTableWidgetItem(QString::number(groups[i].id));
        id->setData(Qt::UserRole, groups[i].id);
        dbgGroups->setItem(r, 0, id);
        dbgGroups->setItem(r, 1, new QTableWidgetItem(Q(groups[i].label)));
        auto* tick = new QTableWidgetItem;
        tick->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        tick->setCheckState(Qt::Unchecked);
        dbgGroups->setItem(r, 2, tick);
    }
}

// Shows the groups stored for route `id`. The id decides what is ticked, but UserRoute() decides
// whether it can be edited, so the route must already be the current one when this is called.
void TfmMsgAnnunciationRouting::LoadRoute(int id) {
    // Clearing first keeps the previous route's ticks from showing through, also when the load
    // below finds nothing.
    for (int r = 0; r < dbgGroups->rowCount(); ++r) dbgGroups->item(r, 2)->setCheckState(Qt::Unchecked);
    const auto route = routes_.Load(id);
    if (!route) {
        ui::Prompt().MessageDlg("Could not locate routing index", ui::MsgKind::Error, ui::MsgButton::OK);
    } else {
        for (int r = 0; r < dbgGroups->rowCount(); ++r)
            if (route->IsGroupSet(dbgGroups->item(r, 0)->data(Qt::UserRole).toInt()))
                dbgGroups->item(r, 2)->setCheckState(Qt::Checked);
    }
    // Fixed routes are shown, never edited.
    const Qt::ItemFlags flags =
        UserRoute() ? (Qt::ItemIsEnabled | Qt::ItemIsUserCheckable) : Qt::ItemIsEnabled;
    // Without the user-checkable flag a click no longer changes a tick, but setCheckState still
    // works from code. That is why SetAll tests UserRoute() itself.
    for (int r = 0; r < dbgGroups->rowCount(); ++r) dbgGroups->item(r, 2)->setFlags(flags);
}

// Rebuilds the whole group set from the ticks and stores it under `current_`. It must therefore
// run while the grid still shows that route, before FillRoutes or LoadRoute moves on.
void TfmMsgAnnunciationRouting::SaveCurrent() {
    core::TMARoutingArray groups;
    for (int r = 0; r < dbgGroups->rowCount(); ++r)
        if (dbgGroups->item(r, 2)->checkState() == Qt::Checked)
            groups.AddGroup(dbgGroups->item(r, 0)->data(Qt::UserRole).toInt());
    routes_.SaveGroups(current_, groups);
}

void TfmMsgAnnunciationRouting::SelectRoute(int row) {
    if (row < 0 || row >= static_cast<int>(list_.size())) return;
    const int id = list_[static_cast<std::size_t>(row)].id;
    // Clicking the route already shown returns early, so ticks changed but not yet saved are not
    // reloaded from the store.
    if (id == current_) return;
    // The order matters: save under the old id, then let FillRoutes change `current_`, then load
    // the new ticks. Saving after FillRoutes would write the old route's ticks to the new one.
    if (UserRoute()) SaveCurrent();
    FillRoutes(id);
    LoadRoute(id);
}

// Changes the grid alone; the result is stored later by SaveCurrent, like ticks set one at a time.
void TfmMsgAnnunciationRouting::SetAll(bool ticked) {
    if (!UserRoute()) return;
    for (int r = 0; r < dbgGroups->rowCount(); ++r)
        dbgGroups->item(r, 2)->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
}

void TfmMsgAnnunciationRouting::NewRoute() {
    if (!routes_.NewRouteId()) {
        ui::Prompt().Beep();
        ui::Prompt().MessageDlg("Maximum number of Msg Annunciation Routings reached.",
                                ui::MsgKind::Information, ui::MsgButton::OK);
        return;
    }
    const auto typed = AskAnnunciationLabel(this, "Enter name of new Msg Annunciation Routing", lastNewLabel_,
                                            static_cast<int>(kAnnunciationRouteLabelSize));
    if (!typed) return;
    lastNewLabel_ = *typed;
    // The route being edited is saved before the new one is added, because showing the new route
    // replaces the ticks in the grid.
    if (UserRoute()) SaveCurrent();
    const auto added = routes_.Add(*typed);
    // When the label is refused no id comes back; the reason is shown and the previous route stays
    // selected with its ticks.
    if (!added.id) return ShowCheck(added.check);
    FillRoutes(*added.id);
    LoadRoute(*added.id);
}

void TfmMsgAnnunciationRouting::RenameRoute() {
    if (!UserRoute()) return;
    const auto typed =
        AskAnnunciationLabel(this, "Enter new Msg Annunciation Routing Label", S(lblCurrent->text()),
                             static_cast<int>(kAnnunciationRouteLabelSize));
    if (!typed) return;
    const auto check = routes_.Rename(current_, *typed);
    if (!check) return ShowCheck(check);
    // Refilling updates the label and its place in the list. LoadRoute is deliberately not needed:
    // the route is the same, and the ticks in the grid, saved or not, stay as they are.
    FillRoutes(current_);
}

// Removes the current route and moves to a neighbour. SaveCurrent is not called, since the ticks
// belong to the route that is going away.
void TfmMsgAnnunciationRouting::DeleteRoute() {
    if (!UserRoute()) {
        ui::Prompt().Beep();
        return;
    }
    const int position = lbRoutes->currentRow();
    {
        WaitCursor wait;
        routes_.Delete(current_);
    }
    const auto order = RouteListOrder(routes_.Routes());
    if (order.empty()) return FillRoutes(0);
    // Selects whatever now stands at the old position, or the last route if the end was removed.
    // With five routes, deleting row 2 selects the one that followed it, while deleting row 4
    // gives min(4, 3) = 3. `order` is a local copy, so `next` stays valid while FillRoutes
    // replaces `list_`.
    const auto& next =
        order[static_cast<std::size_t>(std::min<int>(position, static_cast<int>(order.size()) - 1))];
    FillRoutes(next.id);
    LoadRoute(next.id);
}

// Prefers a group window registered with the subsystem registry and otherwise opens its own.
// Groups may have been added, renamed or deleted there, so the rows are rebuilt and the route's
// ticks applied again.
void TfmMsgAnnunciationRouting::OpenGroups() {
    if (const auto* open = core::SubsystemRegistry::Program().Window("TfmMsgAnnunciationGroupManager")) {
        (*open)();
    } else {
        TfmMsgAnnunciationGroupManager form(this);
        ui::Prompt().RunModal(form);
    }
    FillGroups();
    LoadRoute(current_);
}

// --------------------------------------------------------------------------------- membership report

TfmAnnunciationGrpCriteria::TfmAnnunciationGrpCriteria(QWidget* parent) : QDialog(parent) {
    setWindowTitle("Message Annunciation Criteria");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel("Message Annunciation Group", this));
    cbGroup = new QComboBox(this);
    // "< All >" stays on top whatever the labels begin with, so the first entry is the starting choice.
    QStringList labels;
    // The labels are sorted on their own and the all-groups entry is added ahead of them, so
    // sorting cannot move it from the top.
    for (const auto& g : MsgAnnunciationGroups().Groups()) labels << Q(g.label);
    labels.sort();
    cbGroup->addItem(kAllEntryText);
    cbGroup->addItems(labels);
    layout->addWidget(cbGroup);
    auto* buttons = new QHBoxLayout;
    btnOK = new QPushButton("OK", this);
    btnExport = new QPushButton("E&xport...", this);
    btnCancel = new QPushButton("Cancel", this);
    for (auto* b : {btnOK, btnExport, btnCancel}) buttons->addWidget(b);
    layout->addLayout(buttons);
    // The sorted entries carry no ids, so the choice is found by comparing label text with the
    // groups read afresh. It starts from all groups, and the second condition keeps the all-groups
    // entry from being taken for a group of the same name.
    connect(cbGroup, &QComboBox::currentIndexChanged, this, [this] {
        core::MoveCursorToControl(cbGroup);
        choice_ = kAllAnnunciationGroups;
        const std::string text = S(cbGroup->currentText());
        for (const auto& g : MsgAnnunciationGroups().Groups())
            if (g.label == text && text != kAllEntryText) choice_ = g.id;
    });
    connect(btnOK, &QPushButton::clicked, this, [this] { Run(); });
    connect(btnExport, &QPushButton::clicked, this, [this] { Export(); });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    cbGroup->setCurrentIndex(0);
}

// The inner block ends the busy cursor before the preview opens; otherwise it would stay on while
// the user reads the report. The window is not closed afterwards, so another group can be chosen
// next.
void TfmAnnunciationGrpCriteria::Run() {
    core::BandedReport report;
    {
        WaitCursor wait;
        report = MembershipReport(choice_, OpenProjectHeader());
    }
    core::PreviewBandedReport(report, this);
}

void TfmAnnunciationGrpCriteria::Export() {
    // The report is complete before the file name is asked, so cancelling the file dialog merely
    // discards it. The name given here is a suggestion.
    ExportReport(MembershipReport(choice_, OpenProjectHeader()), "Membership.txt");
}

// -------------------------------------------------------------------------------- correlation report

namespace {
// These entries stand ahead of the real ones in their boxes, so box positions are offset from the
// vectors behind them: by one for cabinets and DOVs, by two for device types.
constexpr const char* kCorrelationAllCabinets = "All Cabinets";
constexpr const char* kAllDOVs = "All DOVs";
constexpr const char* kCorrelationAllDeviceTypes = "All Device Types";
constexpr const char* kAllAlarmTypes = "All Alarm Types";
}  // namespace

TfmCrit_AnnunciatorCorrelate::TfmCrit_AnnunciatorCorrelate(QWidget* parent) : QDialog(parent) {
    setWindowTitle("Object Annunciation Correlation Report Criteria");
    auto* layout = new QVBoxLayout(this);
    auto* filters = new QGridLayout;
    cbCabinets = new QComboBox(this);
    cbDOVs = new QComboBox(this);
    cbDevTypes = new QComboBox(this);
    cbRetainDevice = new QCheckBox("Retain Device", this);
    filters->addWidget(new QLabel("Cabinet", this), 0, 0);
    filters->addWidget(new QLabel("DOV", this), 0, 1);
    filters->addWidget(new QLabel("Device Type", this), 0, 2);
    filters->addWidget(cbCabinets, 1, 0);
    filters->addWidget(cbDOVs, 1, 1);
    filters->addWidget(cbDevTypes, 1, 2);
    filters->addWidget(cbRetainDevice, 1, 3);
    layout->addLayout(filters);
    dbgObjects = new QTableWidget(0, 6, this);
    dbgObjects->setHorizontalHeaderLabels(
        {"Pick", "Cabinet Label", "DOV Label", "Device Type", "Address", "Label Text"});
    dbgObjects->setEditTriggers(QAbstractItemView::NoEditTriggers);
    dbgObjects->setSelectionBehavior(QAbstractItemView::SelectRows);
    dbgObjects->setSelectionMode(QAbstractItemView::SingleSelection);
    // The filter lets the window see the table's key presses first, so that the space bar can
    // toggle a pick.
    dbgObjects->installEventFilter(this);
    layout->addWidget(dbgObjects);
    auto* buttons = new QHBoxLayout;
    btnPickAll = new QPushButton("Pick All", this);
    btnUnpickAll = new QPushButton("Unpick All", this);
    rbPrimary = new QRadioButton("Show Primary Msg Annunciation Route", this);
    rbAlternate = new QRadioButton("Show Alternate Msg Annunciation Route", this);
    rbPrimary->setChecked(true);
    btnOK = new QPushButton("OK", this);
    btnExport = new QPushButton("E&xport...", this);
    btnCancel = new QPushButton("Cancel", this);
    // The two routes one above the other beside the buttons: in a row with them, their long captions
    // would make the window wider than a small screen at a desktop's larger fonts.
    auto* routes = new QVBoxLayout;
    routes->addWidget(rbPrimary);
    routes->addWidget(rbAlternate);
    buttons->addLayout(routes);
    buttons->addStretch(1);
    for (QWidget* w : std::initializer_list<QWidget*>{btnPickAll, btnUnpickAll, btnOK, btnExport, btnCancel})
        buttons->addWidget(w);
    layout->addLayout(buttons);

    connect(cbCabinets, &QComboBox::activated, this, [this](int i) { ChooseCabinet(i); });
    connect(cbDOVs, &QComboBox::activated, this, [this](int i) { ChooseModule(i); });
    connect(cbDevTypes, &QComboBox::activated, this, [this](int i) { ChooseDeviceType(i); });
    connect(dbgObjects, &QTableWidget::cellClicked, this,
            [this](int row, int) { ClickRow(row, QApplication::keyboardModifiers() & Qt::ShiftModifier); });
    connect(btnPickAll, &QPushButton::clicked, this, [this] { PickAll(true); });
    connect(btnUnpickAll, &QPushButton::clicked, this, [this] { PickAll(false); });
    connect(btnOK, &QPushButton::clicked, this, [this] { Run(); });
    connect(btnExport, &QPushButton::clicked, this, [this] { Export(); });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    cabinets_ = picker_.Cabinets();
    cbCabinets->addItem(kCorrelationAllCabinets);
    for (const auto& c : cabinets_) cbCabinets->addItem(Q(c.label));
    cbCabinets->setCurrentIndex(0);
    // Filling a box from code does not emit `activated`, so the first choice is made by hand. It
    // runs on through ChooseModule and ChooseDeviceType until the grid is filled.
    ChooseCabinet(0);
}

// Covers a window destroyed without passing through `done`. Exceptions are swallowed because none
// may leave a destructor.
TfmCrit_AnnunciatorCorrelate::~TfmCrit_AnnunciatorCorrelate() {
    try {
        picker_.ClearAllPicks();
    } catch (const std::exception&) {
        // The window closes whatever the table says; the next picking window clears the marks again.
    }
}

// Picks live in the picker's store, not in the window, so they are cleared on every way out
// through QDialog, OK included. Whatever needs the picks must be finished before accept() or
// reject() is called.
void TfmCrit_AnnunciatorCorrelate::done(int result) {
    picker_.ClearAllPicks();
    QDialog::done(result);
}

void TfmCrit_AnnunciatorCorrelate::ChooseCabinet(int index) {
    if (index == cabinetPosition_) return;
    cabinetPosition_ = index;
    // Invalidating the module position makes ChooseModule(0) below do its work even if "All DOVs"
    // was already selected; its early return would otherwise leave the modules of the old cabinet
    // in `scope_`.
    modulePosition_ = -1;
    WaitCursor wait;
    // Position 0 means all cabinets and leaves the filter empty. Position 2 means cabinets_[1],
    // because the all-entry takes the first place.
    scope_.cabinet =
        index > 0 ? std::optional<int>(cabinets_[static_cast<std::size_t>(index - 1)].cabinet) : std::nullopt;
    modules_ = picker_.Modules(scope_.cabinet);
    cbDOVs->clear();
    cbDOVs->addItem(kAllDOVs);
    for (const auto& m : modules_) cbDOVs->addItem(Q(m.label));
    cbDOVs->setCurrentIndex(0);
    ChooseModule(0);
}

// Narrows the scope to one module, or to all of them at position 0, and rebuilds the device types
// found there. Slot and function flag are set and cleared together, as they jointly identify the
// module.
void TfmCrit_AnnunciatorCorrelate::ChooseModule(int index) {
    if (index == modulePosition_) return;
    modulePosition_ = index;
    typePosition_ = -1;
    const bool module = index > 0 && index <= static_cast<int>(modules_.size());
    if (module) {
        scope_.slot = modules_[static_cast<std::size_t>(index - 1)].slot;
        scope_.functionFlag = modules_[static_cast<std::size_t>(index - 1)].functionFlag;
    } else {
        scope_.slot.reset();
        scope_.functionFlag.clear();
    }
    types_ = picker_.DeviceTypes(scope_.cabinet, scope_.slot, scope_.functionFlag);
    cbDevTypes->clear();
    cbDevTypes->addItem(kCorrelationAllDeviceTypes);
    cbDevTypes->addItem(kAllAlarmTypes);
    for (const auto& t : types_) cbDevTypes->addItem(Q(t.first));
    // With Retain Device on, the last type is searched by its text, since its position may differ
    // from module to module. "All Device Types" counts as nothing to retain and takes the normal
    // path below.
    if (cbRetainDevice->isChecked() && lastDeviceType_ != kCorrelationAllDeviceTypes) {
        const int found = cbDevTypes->findText(Q(lastDeviceType_));
        if (found >= 0) {
            cbDevTypes->setCurrentIndex(found);
            return ChooseDeviceType(found);
        }
        // The module has no object of the retained type: the grid shows none, the type stays shown.
        picker_.PickAll(scope_, false);
        scope_.tavIndex.reset();
        // Marks the scope as matching nothing, so that the missing type does not turn into an
        // unfiltered list now that `tavIndex` is empty. `typePosition_` is still -1 here, so
        // whichever entry the user picks next runs ChooseDeviceType, which lifts the mark.
        scope_.impossible = true;
        // A box that is not editable can show only its own entries; making it editable lets it
        // display the retained type, which this module does not have. ChooseDeviceType turns this
        // off again.
        cbDevTypes->setEditable(true);
        cbDevTypes->setEditText(Q(lastDeviceType_));
        FillGrid();
        return;
    }
    cbDevTypes->setCurrentIndex(0);
    ChooseDeviceType(0);
}

void TfmCrit_AnnunciatorCorrelate::ChooseDeviceType(int index) {
    if (index == typePosition_) return;
    typePosition_ = index;
    // Picks of the objects shown so far do not carry over to another choice.
    picker_.PickAll(scope_, false);
    cbDevTypes->setEditable(false);
    scope_.impossible = false;
    // The two leading entries set no type filter. Position 3, for example, gives types_[1], whose
    // second member is the index to filter by.
    scope_.tavIndex = index >= 2 && index - 2 < static_cast<int>(types_.size())
                          ? std::optional<int>(types_[static_cast<std::size_t>(index - 2)].second)
                          : std::nullopt;
    // Remembered as text because ChooseModule clears the box and its entries before looking for
    // the type again.
    lastDeviceType_ = S(cbDevTypes->itemText(index));
    FillGrid();
}

// Reads the rows again from the picker and rebuilds the grid in the same order, so a grid row
// number is also an index into `rows_`. ClickRow and ToggleRow rely on this.
void TfmCrit_AnnunciatorCorrelate::FillGrid() {
    rows_ = picker_.Rows(scope_);
    filling_ = true;
    dbgObjects->setRowCount(static_cast<int>(rows_.size()));
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const auto& r = rows_[i];
        const int row = static_cast<int>(i);
        const std::string texts[6] = {r.picked ? "X" : "",       r.cabinetLabel, r.dovLabel, r.deviceType,
                                      std::to_string(r.address), r.label};
        for (int c = 0; c < 6; ++c) {
            auto* item = new QTableWidgetItem(Q(texts[c]));
            // Highlighting applies to the text columns; the "X" in column 0 keeps the plain look.
            // New items are made on every fill, so a row that is no longer picked loses its
            // highlight without being reset.
            if (r.picked && c > 0) {
                QFont f = item->font();
                f.setBold(true);
                item->setFont(f);
                item->setBackground(palette().color(QPalette::Highlight));
                item->setForeground(palette().color(QPalette::HighlightedText));
            }
            dbgObjects->setItem(row, c, item);
        }
    }
    // Each text column as wide as what it shows, a picked row's bold texts included.
    for (int c = 1; c < 6; ++c) dbgObjects->resizeColumnToContents(c);
    filling_ = false;
}

// A plain click toggles the row and remembers both the row and the state it was given; a Shift
// click extends that state to another row. Clicking unpicked row 3 picks it, and Shift on row 7
// then passes row 3's key, row 7 and true to PickRange. Starting on a picked row extends the
// unpicking instead. Shift without an anchor acts as a plain click.
void TfmCrit_AnnunciatorCorrelate::ClickRow(int row, bool shift) {
    if (row < 0 || row >= static_cast<int>(rows_.size())) return;
    if (!shift || anchorKey_.empty()) {
        // The anchor is held by key and not by row number, because FillGrid reads the rows again
        // after each click.
        anchorKey_ = rows_[static_cast<std::size_t>(row)].Key();
        pickState_ = !rows_[static_cast<std::size_t>(row)].picked;
        picker_.SetPick(rows_[static_cast<std::size_t>(row)], pickState_);
    } else {
        picker_.PickRange(rows_, anchorKey_, static_cast<std::size_t>(row), pickState_);
    }
    FillGrid();
    // Puts the current cell back on the clicked row after the rebuild, so the space bar goes on
    // from there.
    dbgObjects->setCurrentCell(row, 0);
}

// Flips a single row from the keyboard and leaves the anchor and its state from the last plain
// click untouched. With no current row the table gives -1, and nothing happens.
void TfmCrit_AnnunciatorCorrelate::ToggleRow(int row) {
    if (row < 0 || row >= static_cast<int>(rows_.size())) return;
    picker_.SetPick(rows_[static_cast<std::size_t>(row)], !rows_[static_cast<std::size_t>(row)].picked);
    FillGrid();
    dbgObjects->setCurrentCell(row, 0);
}

bool TfmCrit_AnnunciatorCorrelate::eventFilter(QObject* watched, QEvent* event) {
    if (watched == dbgObjects && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space) {
        ToggleRow(dbgObjects->currentRow());
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

// Acts on the scope as a whole, not on the selected row, and then reads the rows back to show the
// marks.
void TfmCrit_AnnunciatorCorrelate::PickAll(bool picked) {
    picker_.PickAll(scope_, picked);
    FillGrid();
}

// Gate for both Run and Export: asks the picker, not the grid, whether something is picked, and
// tells the user when nothing is.
bool TfmCrit_AnnunciatorCorrelate::Ready() const {
    if (picker_.AnyPicked()) return true;
    ui::Prompt().MessageDlg("Please, select at least one object.", ui::MsgKind::Warning, ui::MsgButton::OK);
    return false;
}

void TfmCrit_AnnunciatorCorrelate::Run() {
    if (!Ready()) return;
    core::BandedReport report;
    {
        WaitCursor wait;
        // The report is given only the route choice and the header, not the rows, so it has to be
        // built while the picks are still set. accept() below goes through `done`, which clears
        // them.
        report = CorrelationReport(rbAlternate->isChecked(), OpenProjectHeader());
    }
    core::PreviewBandedReport(report, this);
    accept();
}

// Leaves the window open with its picks in place, so the same selection can be exported again or
// previewed with OK.
void TfmCrit_AnnunciatorCorrelate::Export() {
    if (!Ready()) return;
    ExportReport(CorrelationReport(rbAlternate->isChecked(), OpenProjectHeader()), "Correlation.txt");
}

}  // namespace qor::objects
