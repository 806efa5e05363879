// The "Partition Routing" dialog.
#include "cabinet/forms/PartitionRoutingForm.h"

#include <QGuiApplication>

#include "cabinet/CabinetModules.h"
#include "cabinet/forms/CabinetFormsInternal.h"
#include "cabinet/forms/RoutingDialogLayout.h"
#include "core/HelpContext.h"
#include "core/ProjectData.h"
#include "core/forms/TypedTextGuard.h"

namespace qor::cabinet {

namespace {

using detail::Q;

}  // namespace

// Passes the user's actions on partition routings to an editor and shows the result. A list
// choice, a bulk tick or a successful New, Rename or Delete changes the editor first, and the
// window is then redrawn from the editor's state; a single tick goes straight to the editor
// without a redraw. A shared flag silences the widgets' signals while a redraw fills them.
// Creating, renaming and deleting also mark the project as modified, and the first close of the
// window closes the editor.
void OpenPartitionRoutingDialog(QWidget* parent) {
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    std::unique_ptr<TfmPartitionRouting> form;
    try {
        form = std::make_unique<TfmPartitionRouting>(parent);
    } catch (const std::exception& e) {
        // Qt stacks override cursors, so each one set needs its own restore. It comes before the
        // message box, which would otherwise show under the wait cursor.
        QGuiApplication::restoreOverrideCursor();
        ui::Prompt().MessageDlg(e.what(), ui::MsgKind::Error, ui::MsgButton::OK);
        return;
    }
    QGuiApplication::restoreOverrideCursor();
    try {
        ui::Prompt().RunModal(*form);
    } catch (const std::exception& e) {
        ui::Prompt().MessageDlg(e.what(), ui::MsgKind::Error, ui::MsgButton::OK);
    }
}

TfmPartitionRouting::TfmPartitionRouting(QWidget* parent, PartitionRoutingOptions options)
    : QDialog(parent), routings_(std::move(options)) {
    core::CurrentHelpContext = kHelpContext;
    setObjectName("fmPartitionRouting");
    setWindowTitle("Partition Routing");
    setMinimumSize(555, 300);
    editor_ = std::make_unique<PartitionRoutingEditor>(routings_);
    std::vector<std::pair<int, std::string>> rows;
    // The grid gets its rows once, in the order of Items(); from then on a row's index is used as
    // the item's index.
    for (const auto& item : editor_->Items()) rows.emplace_back(item.number, item.label);
    const RoutingDialogWidgets w = BuildRoutingDialog(this, "gdPartitions", "Partition", rows);
    lbRoutingLabels = w.labels;
    lblRouteLabel = w.routeLabel;
    gdPartitions = w.grid;
    btnNew = w.newButton;
    btnRename = w.rename;
    btnDelete = w.remove;
    btnTrueChecks = w.checkAll;
    btnFalseChecks = w.uncheckAll;
    btnClose = w.close;

    connect(lbRoutingLabels, &QListWidget::currentTextChanged, this, [this](const QString& text) {
        // Clearing the list reports a change with an empty text, which is not a choice of routing.
        if (!filling_ && !text.isEmpty()) SelectRouting(text.toStdString());
    });
    connect(gdPartitions, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        // The signal comes for changes in every column, but only column 2 holds the box. Ticking
        // the third row arrives as row 2 and becomes SetTick(2, true).
        if (filling_ || item->column() != 2) return;
        editor_->SetTick(static_cast<std::size_t>(item->row()), item->checkState() == Qt::Checked);
    });
    connect(btnNew, &QPushButton::clicked, this, [this] { NewRouting(); });
    connect(btnRename, &QPushButton::clicked, this, [this] { RenameRouting(); });
    connect(btnDelete, &QPushButton::clicked, this, [this] { DeleteRouting(); });
    connect(btnTrueChecks, &QPushButton::clicked, this, [this] { SetAllChecks(true); });
    connect(btnFalseChecks, &QPushButton::clicked, this, [this] { SetAllChecks(false); });
    connect(btnClose, &QPushButton::clicked, this, [this] { accept(); });
    Refresh();
}

TfmPartitionRouting::~TfmPartitionRouting() = default;

void TfmPartitionRouting::Refresh() {
    // Until this drops again, the signals raised by the refill are ignored. Otherwise selecting
    // the current row would call SelectRouting, and so this method, again, and each box set would
    // be written back to the editor.
    filling_ = true;
    const std::string current = editor_->CurrentLabel();
    lblRouteLabel->setText(Q(current));
    lbRoutingLabels->clear();
    for (const auto& label : editor_->Labels()) {
        lbRoutingLabels->addItem(Q(label));
        // The label just added is the last row: if the second label is the current one, count() is
        // 2 here and row 1 is selected.
        if (label == current) lbRoutingLabels->setCurrentRow(lbRoutingLabels->count() - 1);
    }
    const auto& items = editor_->Items();
    // The row count is not adjusted here, so Items() must keep at least as many entries as the
    // grid was built with.
    for (int i = 0; i < gdPartitions->rowCount(); ++i)
        gdPartitions->item(i, 2)->setCheckState(items[static_cast<std::size_t>(i)].ticked ? Qt::Checked
                                                                                          : Qt::Unchecked);
    const bool editable = editor_->GridEnabled();
    gdPartitions->setEnabled(editable);
    btnRename->setEnabled(editable);
    btnDelete->setEnabled(editable);
    filling_ = false;
}

void TfmPartitionRouting::Modified() {
    if (core::ProjectDataExists()) core::ProjectData().Modified = true;
}

// Gives nullopt when the prompt is cancelled, and the callers then change nothing. An empty label
// is not a cancel: it goes on to the editor, which may answer with a problem.
std::optional<std::string> TfmPartitionRouting::AskLabel(const std::string& caption, std::string value) {
    if (!ui::Prompt().InputQuery("Partition Routing", caption, value)) return std::nullopt;
    // The label typing rules of these windows; "#" is never part of a routing label.
    value = FilterLabel(value);
    // Too long for the panel's field (counted in the code page's bytes) is refused with the limit named,
    // not cut.
    return core::AcceptTypedText(Q(value), kPartitionRoutingLabelSize);
}

void TfmPartitionRouting::SelectRouting(const std::string& label) {
    editor_->Select(label);
    Refresh();
}

void TfmPartitionRouting::NewRouting() {
    // Checked before the prompt, so that nobody types a name for a routing that cannot be added.
    if (routings_.List().size() >= static_cast<std::size_t>(kMaxPartitionRoutings)) {
        ui::Prompt().Beep();
        ui::Prompt().MessageDlg("Maximum number of routings reached.", ui::MsgKind::Information,
                                ui::MsgButton::OK);
        return;
    }
    auto label = AskLabel("Enter name of new Routing", "");
    if (!label) return;
    // The editor returns a text only when it refuses; the project is then neither marked as
    // modified nor redrawn.
    if (auto problem = editor_->New(*label)) {
        ui::Prompt().MessageDlg(*problem, label->empty() ? ui::MsgKind::Information : ui::MsgKind::Error,
                                ui::MsgButton::OK);
        return;
    }
    Modified();
    Refresh();
}

void TfmPartitionRouting::RenameRouting() {
    // Tested here as well as through the disabled button, because the method is public and can be
    // called directly.
    if (!editor_->CanDeleteOrRename()) return;
    auto label = AskLabel("Enter new Partition Routing Label", editor_->CurrentLabel());
    if (!label) return;
    if (auto problem = editor_->Rename(*label)) {
        ui::Prompt().MessageDlg(*problem, label->empty() ? ui::MsgKind::Information : ui::MsgKind::Error,
                                ui::MsgButton::OK);
        return;
    }
    Modified();
    Refresh();
}

void TfmPartitionRouting::DeleteRouting() {
    if (!editor_->CanDeleteOrRename()) {
        ui::Prompt().Beep();
        return;
    }
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    // A destructor restores the cursor, so it comes back even if the deletion throws.
    struct Restore {
        ~Restore() { QGuiApplication::restoreOverrideCursor(); }
    } restore;
    editor_->Delete();
    Modified();
    Refresh();
}

void TfmPartitionRouting::SetAllChecks(bool value) {
    editor_->TickAll(value);
    // The redraw shows the new ticks without sending each of them through SetTick again.
    Refresh();
}

void TfmPartitionRouting::done(int result) {
    // The flag is set before the editor is closed, so a repeated call goes straight to
    // QDialog::done.
    if (!closed_) {
        closed_ = true;
        core::CurrentHelpContext = core::kNoHelpContext;
        // Closing in any way keeps the ticks.
        editor_->Close();
    }
    QDialog::done(result);
}

}  // namespace qor::cabinet
