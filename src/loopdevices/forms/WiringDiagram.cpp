// The wiring diagram window.
#include "loopdevices/forms/WiringDiagram.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCursor>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/HelpContext.h"
#include "core/controls/QorOutline.h"
#include "loopdevices/DeviceObjects.h"
#include "loopdevices/forms/DeviceDataSheet.h"
#include "loopdevices/forms/LoopDevicesFormsInternal.h"
#include "loopdevices/forms/LoopPickerForms.h"
#include "loopdevices/forms/LoopStatisticsDialog.h"
#include "loopdevices/forms/MappingDialogs.h"
#include "loopdevices/forms/WaitCursor.h"
#include "platform/db/Query.h"
#include "platform/paths/Paths.h"
#include "platform/ui/Prompt.h"

namespace qor::loopdevices {

namespace {

// Returns a reference to a function-local pointer, so the constructor and destructor can assign
// through the call while Current() only reads it. It is null until the first window is built.
TfmWireTree*& CurrentDiagram() {
    static TfmWireTree* current = nullptr;
    return current;
}

using detail::Q;

// The address picker and the device-type dialog, shown through the prompt service.
class DialogChoices : public IMappingChoices {
  public:
    explicit DialogChoices(QWidget* parent) : parent_(parent) {}
    // A cancelled dialog gives back the address passed in, so the caller sees "no change" and
    // needs no separate cancel value.
    int PickAddress(int current, int loop, int kind, const CorvelAddressMaps& maps) override {
        TfmAvailDevAddrs dialog(parent_);
        dialog.Setup(current, loop, kind, maps.Address);
        if (ui::Prompt().RunModal(dialog) != ui::ModalResult::OK) return current;
        return dialog.Address();
    }
    // Cancelling returns nullopt and leaves autoTypes as it was. The check box is copied out only
    // on OK, so ticking it and then cancelling has no effect.
    std::optional<int> PickDeviceType(const DevTypeRequest& request, bool& autoTypes) override {
        TfmDevType dialog(parent_);
        dialog.Setup(request);
        if (ui::Prompt().RunModal(dialog) != ui::ModalResult::OK) return std::nullopt;
        autoTypes = dialog.cbAutoAssign->isChecked();
        return dialog.Chosen();
    }

  private:
    QWidget* parent_;
};

}  // namespace

TfmWireTree* TfmWireTree::Current() { return CurrentDiagram(); }

// An empty iniFile falls back to TAV.INI in the configuration folder. The path is kept because the
// associated display codes are read from it here and written back to it later.
TfmWireTree::TfmWireTree(QWidget* parent, std::filesystem::path iniFile)
    : QWidget(parent), iniFile_(iniFile.empty() ? paths::ConfigFile("TAV.INI") : std::move(iniFile)) {
    setObjectName("fmWireTree");
    // An accepted close also deletes the window, so callers must not keep a pointer past it.
    // Current() becomes null through the destructor.
    setAttribute(Qt::WA_DeleteOnClose);
    // The newest window takes the pointer over, even when another diagram still exists. The
    // destructor allows for that.
    CurrentDiagram() = this;
    core::CurrentHelpContext = 106;
    // Loaded before any line exists, because every line text is composed with these codes.
    codes_ = LoadAssociatedData(iniFile_);

    auto button = [this](const char* hint, bool checkable = false) {
        auto* b = new QToolButton(this);
        b->setToolTip(hint);
        b->setText(hint);
        b->setToolButtonStyle(Qt::ToolButtonIconOnly);
        b->setCheckable(checkable);
        return b;
    };
    speedbPrint = button("Print");
    speedbSettings = button("Change Associated Display Data");
    speedbActual = button("Show Actual/Expected Data Form", true);
    speedbDevSer = button("Match by Device Address", true);
    speedbBigSmall = button("Use Small Icons");
    speedbCollapseAll = button("Collapse Entire Diagram");
    speedbCollapseB = button("Collapse Branch");
    speedbExpandAll = button("Expand Entire Diagram");
    speedbExpandB = button("Expand Branch");
    speedbExpand1 = button("Expand 1 Level");
    SpeedButton1 = button("Show Menu");
    SpeedButton2 = button("Search");
    rbLoop1 = new QRadioButton("Loop 1", this);
    rbLoop2 = new QRadioButton("Loop 2", this);
    rbLoop1->setChecked(true);
    // Loop 2 stays unavailable until LoadLoop has read the card's dual loop flag.
    rbLoop2->setEnabled(false);
    Outline1 = new core::TQorOutline(this);
    pnlPleaseWait = new QLabel("Please Wait... Mapping Loop Data", this);
    pnlPleaseWait->setAlignment(Qt::AlignCenter);
    pnlPleaseWait->hide();

    // The buttons sit in a tool bar, which offers those that do not fit in its overflow menu, so that the
    // window fits the smallest screen.
    auto* buttons = new QToolBar(this);
    for (QToolButton* b :
         {speedbPrint, speedbSettings, speedbActual, speedbDevSer, speedbBigSmall, speedbCollapseAll,
          speedbCollapseB, speedbExpandAll, speedbExpandB, speedbExpand1, SpeedButton1, SpeedButton2})
        buttons->addWidget(b);
    auto* bar = new QHBoxLayout;
    bar->addWidget(buttons, 1);
    bar->addWidget(rbLoop1);
    bar->addWidget(rbLoop2);
    auto* v = new QVBoxLayout(this);
    v->addLayout(bar);
    v->addWidget(pnlPleaseWait);
    v->addWidget(Outline1, 1);

    MappingPopup = new QMenu(this);
    QMenu* accept = MappingPopup->addMenu("Accept");
    connect(accept->addAction("Selected"), &QAction::triggered, this, [this] { AcceptSelected(); });
    connect(accept->addAction("All"), &QAction::triggered, this, [this] { AcceptAll(); });
    QMenu* commit = MappingPopup->addMenu("Commit");
    connect(commit->addAction("Selected"), &QAction::triggered, this, [this] { CommitSelected(); });
    connect(commit->addAction("All"), &QAction::triggered, this, [this] { CommitAll(); });
    QMenu* tree = MappingPopup->addMenu("&Tree");
    connect(tree->addAction("Expand &One Level"), &QAction::triggered, this, [this] { ExpandOneLevel(); });
    connect(tree->addAction("Expand &Branch"), &QAction::triggered, this, [this] { ExpandBranch(); });
    connect(tree->addAction("E&xpand All"), &QAction::triggered, this, [this] { ExpandAll(); });
    connect(tree->addAction("Collapse B&ranch"), &QAction::triggered, this, [this] { CollapseBranch(); });
    connect(tree->addAction("&Collapse All"), &QAction::triggered, this, [this] { CollapseAll(); });
    miSmallIcons = tree->addAction("Use Small &Icons");
    connect(miSmallIcons, &QAction::triggered, this, [this] { speedbBigSmallClick(); });
    miMatchBySerial = tree->addAction("&Match By Serial Number");
    // setChecked emits no clicked signal, so the button's handler has to be called by hand. The
    // button holds the state (MatchByAddress reads it); the menu item only flips it and has its
    // text rewritten by the handler.
    connect(miMatchBySerial, &QAction::triggered, this, [this] {
        speedbDevSer->setChecked(!speedbDevSer->isChecked());
        speedbDevSerClick();
    });
    miDeviceDetails = tree->addAction("&Device Details...");
    miDeviceDetails->setCheckable(true);
    // Same pattern as above: the button holds the state, and with lines in the diagram
    // speedbActualClick sets this item's tick from it.
    connect(miDeviceDetails, &QAction::triggered, this, [this] {
        speedbActual->setChecked(!speedbActual->isChecked());
        speedbActualClick();
    });
    connect(tree->addAction("&Accompany Data..."), &QAction::triggered, this, [this] { AccompanyClick(); });
    connect(tree->addAction("&Print"), &QAction::triggered, this, [this] { speedbPrintClick(); });
    QMenu* options = MappingPopup->addMenu("Options");
    Automatic1 = options->addAction("AutoAssign Device Address");
    AutoAssignDeviceTypes = options->addAction("AutoAssign Device Types");
    Automatic1->setCheckable(true);
    AutoAssignDeviceTypes->setCheckable(true);
    connect(MappingPopup->addAction("Loop Statistics"), &QAction::triggered, this,
            [this] { LoopStatistics1Click(); });
    connect(MappingPopup->addAction("E&xit"), &QAction::triggered, this, [this] { close(); });
    Outline1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Outline1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { MappingPopup->popup(Outline1->mapToGlobal(p)); });

    connect(speedbPrint, &QToolButton::clicked, this, [this] { speedbPrintClick(); });
    connect(speedbSettings, &QToolButton::clicked, this, [this] { AccompanyClick(); });
    connect(SpeedButton2, &QToolButton::clicked, this, [this] { SearchClick(); });
    connect(speedbActual, &QToolButton::clicked, this, [this] { speedbActualClick(); });
    connect(speedbDevSer, &QToolButton::clicked, this, [this] { speedbDevSerClick(); });
    connect(speedbBigSmall, &QToolButton::clicked, this, [this] { speedbBigSmallClick(); });
    connect(speedbCollapseAll, &QToolButton::clicked, this, [this] { CollapseAll(); });
    connect(speedbCollapseB, &QToolButton::clicked, this, [this] { CollapseBranch(); });
    connect(speedbExpandAll, &QToolButton::clicked, this, [this] { ExpandAll(); });
    connect(speedbExpandB, &QToolButton::clicked, this, [this] { ExpandBranch(); });
    connect(speedbExpand1, &QToolButton::clicked, this, [this] { ExpandOneLevel(); });
    connect(SpeedButton1, &QToolButton::clicked, this, [this] { MappingPopup->popup(QCursor::pos()); });
    // The loop buttons are wired to clicked rather than toggled, so LoadLoop can check one of them
    // from code without starting another load through rbLoopClick.
    connect(rbLoop1, &QRadioButton::clicked, this, [this] { rbLoopClick(1); });
    connect(rbLoop2, &QRadioButton::clicked, this, [this] { rbLoopClick(2); });
    // Alt+click accepts the clicked line, Ctrl+click commits it.
    connect(Outline1, &core::TQorOutline::outlineClicked, this, [this] {
        // Read before Outline1Click does its work, so the modifiers are those of the click itself.
        // The comparisons are exact: Ctrl+Shift or Ctrl+Alt only selects the line and neither
        // accepts nor commits.
        const Qt::KeyboardModifiers mods = QApplication::keyboardModifiers();
        Outline1Click();
        if (mods == Qt::AltModifier)
            AcceptSelected();
        else if (mods == Qt::ControlModifier)
            CommitSelected();
    });
    // Without the filter, eventFilter would not see the outline's keys and F3, Ctrl+A and Ctrl+C
    // would do nothing here.
    Outline1->installEventFilter(this);

    dataSheet_ = new TruDataSheet(this);
    dataSheet_->hide();
    // MakeAccept passes this object by reference to each TCorvelAccept, so it has to exist before
    // the first accept or commit and live as long as the window.
    choices_ = std::make_unique<DialogChoices>(this);
    connect(dataSheet_, &TruDataSheet::acceptClicked, this, [this] { AcceptSelected(); });
    connect(dataSheet_, &TruDataSheet::commitClicked, this, [this] { CommitSelected(); });
    connect(dataSheet_, &TruDataSheet::addressesClicked, this, [this] { ChangeAddress(); });
    connect(dataSheet_, &TruDataSheet::unmatchedClicked, this, [this] { ShowUnmatched(); });
    unmatched_ = new TfmUnmatched(this, this);
    unmatched_->hide();
    // Brings the button and the menu tick back in line when the sheet is closed from its own side.
    // setChecked fires neither clicked nor triggered, so speedbActualClick is not run again.
    connect(dataSheet_, &TruDataSheet::closedByUser, this, [this] {
        speedbActual->setChecked(false);
        miDeviceDetails->setChecked(false);
    });
}

TfmWireTree::~TfmWireTree() {
    // Cleared only if it still names this window. If a second diagram was opened in the meantime,
    // the pointer is that one's and must survive.
    if (CurrentDiagram() == this) CurrentDiagram() = nullptr;
    // closeEvent resets this too. The reset here covers a window destroyed without being closed,
    // for example along with its parent.
    core::CurrentHelpContext = core::kNoHelpContext;
}

// Returning true swallows the key and returning false lets the outline handle it. The shortcuts
// run first and are then swallowed by the default branch, so Ctrl+C reaches CommitSelected and not
// the outline. Events of other kinds or other objects go to the base class.
bool TfmWireTree::eventFilter(QObject* watched, QEvent* event) {
    // The tree moves with the navigation keys only; every other key stops at it.
    // The line reached with them is shown in the data sheet as a click would.
    if (watched == Outline1 && (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (event->type() == QEvent::KeyPress && key->key() == Qt::Key_F3) SearchNext();
        if (event->type() == QEvent::KeyPress && key->modifiers() == Qt::ControlModifier) {
            if (key->key() == Qt::Key_A) AcceptSelected();
            if (key->key() == Qt::Key_C) CommitSelected();
        }
        switch (key->key()) {
            case Qt::Key_Up:
            case Qt::Key_Down:
            case Qt::Key_Left:
            case Qt::Key_Right:
            case Qt::Key_PageUp:
            case Qt::Key_PageDown:
            case Qt::Key_Home:
            case Qt::Key_End:
                // Done on release because the filter sees the press before the outline does. At
                // that moment the selection is still the old line, and the sheet would lag one
                // line behind.
                if (event->type() == QEvent::KeyRelease) Outline1Click();
                return false;
            default:
                return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Only a top-level window sizes itself, to the screen less 38 pixels of height: 1024 x 768 gives
// 1024 x 730 at the top left corner. Embedded in another widget, it keeps the size its parent
// gives it.
void TfmWireTree::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (isWindow())
        if (const QScreen* s = screen()) setGeometry(0, 0, s->size().width(), s->size().height() - 38);
}

void TfmWireTree::closeEvent(QCloseEvent* event) {
    dataSheet_->hide();
    core::CurrentHelpContext = core::kNoHelpContext;
    QWidget::closeEvent(event);
}

// Judged by the lines shown, not by the mapping, so a loop that failed to load counts as empty.
bool TfmWireTree::Empty() const { return Outline1->ItemCount() == 0; }
bool TfmWireTree::MatchByAddress() const { return speedbDevSer->isChecked(); }

// The guard the commands start with: true means the beep has sounded and the caller must return
// without acting.
bool TfmWireTree::BeepWhenEmpty() {
    if (!Empty()) return false;
    ui::Prompt().Beep();
    return true;
}

// The column name is spliced into the SQL because a parameter can stand for a value but not for an
// identifier. The card comes from mapping_, so Cabinet and Slot must be set before the call. No
// matching row reads as false.
bool TfmWireTree::ReadLoopFlag(const char* field) const {
    db::Query q(kWorkDatabase,
                std::string("SELECT \"") + field +
                    "\" FROM \"LPC.DB\" WHERE \"Cabinet Number\" = ?1 AND \"Slot Position\" = ?2");
    q.SetParam(1, mapping_.Cabinet);
    q.SetParam(2, mapping_.Slot);
    q.Open();
    return !q.IsEmpty() && q.Fields(0).AsBoolean();
}

// Shows one loop of a card, replacing what was there. The old lines go first and new ones are
// built only after a successful load, so a failure leaves an empty diagram on which the commands
// just beep.
void TfmWireTree::LoadLoop(int cabinet, int slot, int loop, bool mappingEnabled,
                           const std::string& cabinetLabel, const std::string& dovLabel) {
    cabinetLabel_ = cabinetLabel;
    dovLabel_ = dovLabel;
    setWindowTitle(Q("Actual Data Wiring Diagram ( " + cabinetLabel + " / " + dovLabel + " / " +
                     std::to_string(loop) + " )" +
                     (mappingEnabled ? "(Mapping Enabled)" : "(Mapping Disabled)")));
    // Made anew for each load, because Load is given the object to work with and
    // LoopStatistics1Click later completes and shows it.
    stats_ = std::make_unique<TLoopStatistics>(cabinetLabel, dovLabel, cabinet, slot, loop);
    pnlPleaseWait->show();
    WaitCursor wait;
    // Hides the panel on every way out, including the early return after a failed load and an
    // exception.
    struct Done {
        QLabel* panel;
        ~Done() { panel->hide(); }
    } done{pnlPleaseWait};
    Outline1->Clear();
    // Set ahead of Load because ReadLoopFlag below takes the card from these two fields. Without
    // this it would ask about the card shown before.
    mapping_.Cabinet = cabinet;
    mapping_.Slot = slot;
    dataSheet_->LoadUsedAddresses(cabinet, slot);
    dataSheet_->SetLoop(cabinet, slot, loop);
    rbLoop2->setEnabled(ReadLoopFlag("Dual Loop Flag"));
    (loop == 2 ? rbLoop2 : rbLoop1)->setChecked(true);
    const bool loaded = mapping_.Load(cabinet, slot, loop, mappingEnabled, stats_.get());
    // Shown before the result is tested, so the user learns the problems of a failed load as well
    // as of a successful one.
    for (const auto& problem : mapping_.Problems)
        ui::Prompt().MessageDlg(problem, ui::MsgKind::Warning, ui::MsgButton::OK);
    if (!loaded) return;
    mapping_.BuildDiagram(Outline1->Tree());
    UpdateAllNodeTexts();
    if (Outline1->ItemCount() > 0) {
        // Lines count from 1. Outline1Click then fills the data sheet for the first line as a
        // user's click would.
        Outline1->SetSelectedItem(1);
        Outline1Click();
    }
}

// The node's Tag is the short address that leads to the device. The text also depends on the codes
// and the match mode, so a change of either calls for UpdateAllNodeTexts.
void TfmWireTree::UpdateNodeText(std::int32_t line) {
    core::OutlineNode& n = Outline1->Items(line);
    n.SetText(mapping_.ComposeLineText(n.Tag, n.Level(), codes_, MatchByAddress()));
}

void TfmWireTree::UpdateAllNodeTexts() {
    auto& tree = Outline1->Tree();
    // The updates are bracketed so the tree can treat them as one change; the viewport is
    // repainted once afterwards.
    tree.BeginUpdate();
    for (std::int32_t i = 1; i <= tree.ItemCount(); ++i) UpdateNodeText(i);
    tree.EndUpdate();
    Outline1->viewport()->update();
}

// Both keeps and shows the codes. ApplyCodes does only the showing and SaveCodes only the keeping.
void TfmWireTree::SetCodes(const AssociatedCodes& codes) {
    codes_ = codes;
    SaveAssociatedData(iniFile_, codes_);
    UpdateAllNodeTexts();
}

// Fills the data sheet for the selected line. This happens even while the sheet is hidden, so
// speedbActualClick needs only to make it visible. A line without an actual device leaves the
// sheet's contents as they were.
void TfmWireTree::Outline1Click() {
    if (Empty()) return;
    const std::int32_t line = Outline1->SelectedItem();
    if (line < 1) return;
    const int sa = Outline1->Items(line).Tag;
    const TADevice* a = mapping_.ActualAt(sa);
    if (!a) return;
    // Null when nothing matches in the current mode; the sheet is then told so by its last
    // argument. The same line can therefore have a partner by address and none by serial number.
    const TEDevice* e = mapping_.GetMatchedExpected(sa, MatchByAddress());
    if (a->kind == kMapDetector)
        dataSheet_->ShowSensorData(a, e, e != nullptr);
    else
        dataSheet_->ShowModuleData(a, e, e != nullptr);
}

void TfmWireTree::speedbPrintClick() {
    if (BeepWhenEmpty()) return;
    Outline1->QorPrint();
}

void TfmWireTree::PrintToPdf(const std::filesystem::path& file) {
    if (BeepWhenEmpty()) return;
    Outline1->QorPrintToPdf(file);
}

void TfmWireTree::speedbDevSerClick() {
    if (BeepWhenEmpty()) {
        // The click has already flipped the button by the time this runs, so the flip is undone
        // when there is nothing to match.
        speedbDevSer->setChecked(false);
        return;
    }
    WaitCursor wait;
    const bool down = speedbDevSer->isChecked();
    // The texts name the mode the next click would bring, not the current one: with the button
    // down, matching is by address and the texts offer the serial number.
    miMatchBySerial->setText(down ? "&Match by Serial Number" : "&Match by Device Address");
    speedbDevSer->setToolTip(down ? "Match by Serial Number" : "Match by Device Address");
    UpdateAllNodeTexts();
    // The selected line's expected partner may differ in the new mode, so the sheet is filled
    // again as well.
    Outline1Click();
}

void TfmWireTree::speedbBigSmallClick() {
    if (BeepWhenEmpty()) return;
    QFont f = Outline1->font();
    // The flag is flipped before use, so everything below reads the new size, while the menu and
    // tool tip texts offer the opposite one.
    largeLines_ = !largeLines_;
    f.setPointSize(largeLines_ ? 10 : 8);
    Outline1->setFont(f);
    Outline1->SetItemDisplaySize(largeLines_ ? core::OutlineSize::osLarge : core::OutlineSize::osSmall);
    miSmallIcons->setText(largeLines_ ? "Use Small &Icons" : "Use Large &Icons");
    speedbBigSmall->setToolTip(largeLines_ ? "Use Small Icons" : "Use Large Icons");
}

void TfmWireTree::speedbActualClick() {
    if (BeepWhenEmpty()) {
        // Takes back the flip the click has already made, so the button does not stay down with no
        // sheet shown.
        speedbActual->setChecked(false);
        return;
    }
    const bool down = speedbActual->isChecked();
    dataSheet_->setVisible(down);
    miDeviceDetails->setChecked(down);
}

void TfmWireTree::ExpandAll() {
    if (BeepWhenEmpty()) return;
    Outline1->Tree().FullExpand();
}

void TfmWireTree::CollapseAll() {
    if (BeepWhenEmpty()) return;
    Outline1->Tree().FullCollapse();
}

void TfmWireTree::ExpandOneLevel() {
    if (BeepWhenEmpty()) return;
    // An index below 1 means no line is selected, and Items must not be asked for it. The two
    // methods below test the same.
    if (const std::int32_t i = Outline1->SelectedItem(); i > 0) Outline1->Items(i).Expand();
}

void TfmWireTree::ExpandBranch() {
    if (BeepWhenEmpty()) return;
    if (const std::int32_t i = Outline1->SelectedItem(); i > 0) Outline1->Items(i).FullExpand();
}

void TfmWireTree::CollapseBranch() {
    if (BeepWhenEmpty()) return;
    if (const std::int32_t i = Outline1->SelectedItem(); i > 0) Outline1->Items(i).Collapse();
}

void TfmWireTree::LoopStatistics1Click() {
    // Null until LoadLoop has run for the first time.
    if (!stats_) return;
    {
        // The inner block ends the hourglass before the modal dialog opens. T-taps and unmatched
        // lists are worked out on each call, so they reflect what was accepted or committed since
        // the load.
        WaitCursor wait;
        stats_->TTapCount = TCorvelMapping::CountTTaps(Outline1->Tree());
        mapping_.BuildUnmatchedLists(*stats_);
    }
    TdlgLoopStatistics dialog(this);
    dialog.SetStatistics(stats_.get());
    ui::Prompt().RunModal(dialog);
}

// Reads Cabinet and Slot after mapping_.Clear(), so Clear has to leave those two fields alone. The
// labels are passed as references to the window's own members; LoadLoop then assigns them to
// themselves, which std::string allows.
void TfmWireTree::rbLoopClick(int loop) {
    stats_.reset();
    mapping_.Clear();
    Outline1->Clear();
    const bool mapping = ReadLoopFlag(loop == 2 ? "Loop2 Mapping" : "Loop1 Mapping");
    LoadLoop(mapping_.Cabinet, mapping_.Slot, loop, mapping, cabinetLabel_, dovLabel_);
}

// Built for each command from the present menu ticks. The address maps are the data sheet's own
// and not a copy, so the sheet and the action work on the same ones. Every command that uses the
// result hands it to AfterAction.
TCorvelAccept TfmWireTree::MakeAccept() {
    TCorvelAccept accept(mapping_, dataSheet_->MutableMaps(), dataSheet_->Funcs(), *choices_);
    accept.AutoAddress = Automatic1->isChecked();
    accept.AutoDeviceTypes = AutoAssignDeviceTypes->isChecked();
    return accept;
}

// Brings the window up to date after an accept, a commit or an address change. With done false and
// no reload, no line is marked, but the texts and the sheet are still refreshed.
void TfmWireTree::AfterAction(TCorvelAccept& accept, std::int32_t line, bool done) {
    // The unmatched list was drawn up for the state before the action, so it is closed rather than
    // left showing old entries.
    unmatched_->hide();
    // The option can be changed during the action, through the device type dialog's check box, so
    // it is copied back to the menu. AutoAddress is not copied back.
    AutoAssignDeviceTypes->setChecked(accept.AutoDeviceTypes);
    auto& tree = Outline1->Tree();
    if (accept.Reloaded) {
        // A failed change read the loop again: the lines are built anew from what the tables hold.
        mapping_.BuildDiagram(tree);
        // AcceptAll and CommitAll reuse one object for all lines. Left set, the flag would rebuild
        // the tree after each later line and skip marking it.
        accept.Reloaded = false;
    } else if (done && line > 0 && line <= tree.ItemCount()) {
        mapping_.MarkNodeReconciled(tree, line);
        const int kind = tree.Items(line).LinkStyle & 3;
        const std::int32_t other = kind == kNodeDualFirst ? line + 1 : kind == kNodeDualSecond ? line - 1 : 0;
        if (other > 0 && other <= tree.ItemCount()) mapping_.MarkNodeReconciled(tree, other);
    }
    UpdateAllNodeTexts();
    if (line > tree.ItemCount()) line = tree.ItemCount();
    if (line > 0) Outline1->SetSelectedItem(line);
    Outline1Click();
}

void TfmWireTree::AcceptSelected() {
    if (BeepWhenEmpty()) return;
    const std::int32_t line = Outline1->SelectedItem();
    if (line < 1) return;
    WaitCursor wait;
    TCorvelAccept accept = MakeAccept();
    const bool done = accept.AcceptActual(Outline1->Items(line).Tag, MatchByAddress());
    AfterAction(accept, line, done);
}

void TfmWireTree::CommitSelected() {
    if (BeepWhenEmpty()) return;
    std::int32_t line = Outline1->SelectedItem();
    // The sheet's Commit button decides whether the line may be committed, even while the sheet is
    // hidden. That holds only if the sheet was last filled for the selected line, which
    // Outline1Click sees to.
    if (line < 1 || !dataSheet_->btbnComExpect->isEnabled()) {
        ui::Prompt().Beep();
        return;
    }
    WaitCursor wait;
    TCorvelAccept accept = MakeAccept();
    // Looked up before the commit, which is given the matched device's address, or 0 when there is
    // no match.
    const TEDevice* e = mapping_.GetMatchedExpected(Outline1->Items(line).Tag, MatchByAddress());
    const bool done = accept.CommitExpected(Outline1->Items(line).Tag, MatchByAddress(),
                                            dataSheet_->isVisible(), e ? e->deviceAddress : 0);
    // A second half commits through its first half, whose line is selected.
    if (accept.CommittedShortAddress != Outline1->Items(line).Tag)
        for (std::int32_t i = 1; i <= Outline1->ItemCount(); ++i)
            if (Outline1->Items(i).Tag == accept.CommittedShortAddress) line = i;
    AfterAction(accept, line, done);
}

void TfmWireTree::AcceptAll() {
    if (BeepWhenEmpty()) return;
    WaitCursor wait;
    // One object serves the whole run, so a change to AutoDeviceTypes on one line still holds for
    // the lines after it.
    TCorvelAccept accept = MakeAccept();
    const TAcceptTablesHeld held;
    // The count is read again on each pass because AfterAction may rebuild the tree with fewer
    // lines. A line that fails does not end the run.
    for (std::int32_t line = 1; line <= Outline1->ItemCount(); ++line) {
        const bool done = accept.AcceptActual(Outline1->Items(line).Tag, MatchByAddress());
        AfterAction(accept, line, done);
    }
}

// Unlike CommitSelected, this does not ask the Commit button, passes false in place of the sheet's
// visibility, and does not move to the first half's line.
void TfmWireTree::CommitAll() {
    if (BeepWhenEmpty()) return;
    WaitCursor wait;
    TCorvelAccept accept = MakeAccept();
    const TAcceptTablesHeld held;
    for (std::int32_t line = 1; line <= Outline1->ItemCount(); ++line) {
        const int sa = Outline1->Items(line).Tag;
        // Looked up line by line, since an earlier commit in the same run may have changed what is
        // matched.
        const TEDevice* e = mapping_.GetMatchedExpected(sa, MatchByAddress());
        const bool done = accept.CommitExpected(sa, MatchByAddress(), false, e ? e->deviceAddress : 0);
        AfterAction(accept, line, done);
    }
}

void TfmWireTree::ChangeAddress() {
    if (BeepWhenEmpty()) return;
    const std::int32_t line = Outline1->SelectedItem();
    if (line < 1) return;
    TCorvelAccept accept = MakeAccept();
    accept.ChangeExpectedAddress(Outline1->Items(line).Tag, MatchByAddress());
    // Passes false for done because a new address does not reconcile the line. The call is still
    // needed to rebuild after a reload and to show the new address.
    AfterAction(accept, line, false);
}

void TfmWireTree::ApplyCodes(const AssociatedCodes& codes) {
    WaitCursor wait;
    codes_ = codes;
    UpdateAllNodeTexts();
}

// Leaves codes_ untouched, so the lines keep their texts until ApplyCodes or SetCodes is called.
void TfmWireTree::SaveCodes(const AssociatedCodes& codes) { SaveAssociatedData(iniFile_, codes); }

// Read from the file each time. After an ApplyCodes without a save, this differs from Codes().
AssociatedCodes TfmWireTree::SavedCodes() const { return LoadAssociatedData(iniFile_); }

void TfmWireTree::AccompanyClick() {
    // The window is passed twice, as the parent widget and as the IWireDiagram the dialog works
    // through. That is why the dialog's result is not looked at.
    TfmAssociatedData dialog(this, this);
    ui::Prompt().RunModal(dialog);
}

void TfmWireTree::SearchClick() {
    if (BeepWhenEmpty()) return;
    TfmSearchMap dialog(this, this);
    // The dialog opens with the parameters of the previous search, which F3 also goes on using.
    dialog.SetParams(searchParams_);
    if (ui::Prompt().RunModal(dialog) == ui::ModalResult::OK) SearchNext();
}

void TfmWireTree::SearchNext() {
    if (BeepWhenEmpty()) return;
    std::vector<int> tags;
    tags.reserve(static_cast<std::size_t>(Outline1->ItemCount()));
    for (std::int32_t i = 1; i <= Outline1->ItemCount(); ++i) tags.push_back(Outline1->Items(i).Tag);
    // The namespace is needed because the member of the same name would hide the free function.
    // The search gets the selected line as its position and returns a line number, or 0 when
    // nothing was found.
    const int line =
        loopdevices::SearchNext(mapping_, tags, Outline1->SelectedItem(), MatchByAddress(), searchParams_);
    if (line == 0) {
        ui::Prompt().MessageDlg(SearchNotFoundText(searchParams_), ui::MsgKind::Information,
                                ui::MsgButton::OK);
        return;
    }
    // The found line's ancestors open from the top down.
    std::vector<core::OutlineNode*> ancestors;
    // Collects from the nearest parent outwards and stops before the root, which is not a line.
    // For a line under B under A this gives B, A, and the reversed loop below opens A, then B.
    for (core::OutlineNode* p = Outline1->Items(line).Parent(); p && p != &Outline1->Tree().Root();
         p = p->Parent())
        ancestors.push_back(p);
    for (auto it = ancestors.rbegin(); it != ancestors.rend(); ++it) (*it)->Expand();
    Outline1->SetSelectedItem(line);
    Outline1Click();
}

void TfmWireTree::ShowUnmatched() {
    if (BeepWhenEmpty()) return;
    const std::int32_t line = Outline1->SelectedItem();
    if (line < 1) return;
    // The list is drawn up for an actual device, so a line whose address has none opens nothing.
    const TADevice* a = mapping_.ActualAt(Outline1->Items(line).Tag);
    if (!a) return;
    unmatched_->ShowUnmatched(a->model, a->dualPrimary, a->kind == kMapDetector, a->dualAddress);
    // Shown without blocking, so the diagram stays usable beside it. The next accept, commit or
    // address change hides it again.
    unmatched_->show();
}

}  // namespace qor::loopdevices
