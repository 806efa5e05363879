// The buzzer tone editor.
#include "cabinet/forms/DefineTonesForm.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>

#include "cabinet/forms/CabinetFormsInternal.h"
#include "core/CommonRoutines.h"
#include "core/ProjectData.h"
#include "core/ToneSink.h"
#include "core/forms/WindowHabits.h"

namespace qor::cabinet {

namespace {

using detail::Q;

constexpr const char* kGlobal = "TAV_GLOBAL";

}  // namespace

// The form is built inside the try as well, so a failure while the definitions are opened ends in
// a message and not in the caller.
void OpenDefineTones(QWidget* parent) {
    try {
        TfmDefineTones form(parent);
        ui::Prompt().RunModal(form);
    } catch (const std::exception& e) {
        ui::Prompt().MessageDlg(e.what(), ui::MsgKind::Error, ui::MsgButton::OK);
    }
}

TfmDefineTones::TfmDefineTones(QWidget* parent, std::optional<int> marketId) : QDialog(parent) {
    setObjectName("fmDefineTones");
    setWindowTitle("Plavex Buzzer Tone Definitions");
    // A market passed in wins over the project's. value_or works out its argument even then, so
    // the test for a project is needed in both cases before ProjectData is touched.
    const int market =
        marketId.value_or(core::ProjectDataExists() ? core::ProjectData().Marketplace().MarketplaceID : 1);
    tones_ = std::make_unique<BuzzerTones>(market, true,
                                           std::filesystem::path(core::GetAliasPath(kGlobal)) / "SKELETON");

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel("Select a Buzzer Definition", this));
    lbDefinitions = new QListWidget(this);
    lbDefinitions->setObjectName("lbDefinitions");
    layout->addWidget(lbDefinitions);
    layout->addWidget(new QLabel("Define Tones", this));
    grdTones = new QTableWidget(0, 3, this);
    grdTones->setObjectName("grdTones");
    grdTones->setHorizontalHeaderLabels({"Selected Tone", "Frequency (Hz)", "Duration (1 Sec = 100)"});
    grdTones->verticalHeader()->hide();
    grdTones->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grdTones->setSelectionMode(QAbstractItemView::SingleSelection);
    layout->addWidget(grdTones, 1);
    // The spin fields are children of the viewport because visualItemRect answers in viewport
    // coordinates; EditCell can then use the rectangle as it is.
    seFrequency = new QSpinBox(grdTones->viewport());
    seFrequency->setObjectName("seFrequency");
    seFrequency->setRange(0, kMaxToneFrequency);
    seDuration = new QSpinBox(grdTones->viewport());
    seDuration->setObjectName("seDuration");
    seDuration->setRange(kMinToneDuration, kMaxToneDuration);
    seFrequency->hide();
    seDuration->hide();

    auto* buttons = new QHBoxLayout;
    btnPlay = new QPushButton("Play", this);
    btnStop = new QPushButton("Stop", this);
    btnAdd = new QPushButton("Add Tone", this);
    btnDelete = new QPushButton("Delete Tone", this);
    btnUndo = new QPushButton("Undo Changes", this);
    btnDefault = new QPushButton("Default Tone", this);
    btnSave = new QPushButton("Save", this);
    btnClose = new QPushButton("&Close", this);
    for (auto* b : {btnPlay, btnStop, btnAdd, btnDelete, btnUndo, btnDefault, btnSave, btnClose}) {
        // An auto-default button in a dialog is pressed by Enter, which here has to end a cell's
        // edit.
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    layout->addLayout(buttons);
    // Stop takes its place in the row from the start, so that Play never widens the window.
    QSizePolicy keepRoom = btnStop->sizePolicy();
    keepRoom.setRetainSizeWhenHidden(true);
    btnStop->setSizePolicy(keepRoom);
    btnStop->hide();

    for (const auto& d : tones_->Definitions()) {
        auto* item = new QListWidgetItem(Q(d.name), lbDefinitions);
        // The id ties the row to its definition; SelectDefinition reads it back.
        item->setData(Qt::UserRole, d.id);
    }

    connect(lbDefinitions, &QListWidget::currentRowChanged, this, [this](int row) {
        if (!filling_) SelectDefinition(row);
    });
    connect(grdTones, &QTableWidget::cellClicked, this,
            [this](int row, int column) { EditCell(row, column); });
    for (QSpinBox* spin : {seFrequency, seDuration}) {
        // Writes each new value straight into the cell, so the grid is up to date without a
        // closing step. Only the field open on a cell counts: HideSpins clears the owner and sets
        // the row to -1, and filling_ marks values set by the program.
        connect(spin, &QSpinBox::valueChanged, this, [this, spin](int value) {
            if (filling_ || spinCellOwner_ != spin || spinRow_ < 0) return;
            grdTones->item(spinRow_, spinColumn_)->setText(QString::number(value));
            Changed();
        });
        // Tab or Enter ends the cell's edit as it does in any grid: the value is in the cell already, the
        // spin field goes. Checked once the focus has settled, since a click into another cell moves the
        // same spin field there.
        connect(spin, &QSpinBox::editingFinished, this, [this, spin] {
            QMetaObject::invokeMethod(
                this,
                [this, spin] {
                    if (spinCellOwner_ == spin && !spin->hasFocus()) HideSpins();
                },
                Qt::QueuedConnection);
        });
        // The keys reach the spin field's own line edit first: Tab is taken there before the field sees it.
        spin->installEventFilter(this);
        if (auto* edit = spin->findChild<QLineEdit*>()) edit->installEventFilter(this);
    }
    connect(btnPlay, &QPushButton::clicked, this, [this] { Play(); });
    connect(btnStop, &QPushButton::clicked, this, [this] { Stop(); });
    connect(btnAdd, &QPushButton::clicked, this, [this] { AddTone(); });
    connect(btnDelete, &QPushButton::clicked, this, [this] { DeleteTone(); });
    connect(btnUndo, &QPushButton::clicked, this, [this] { UndoChanges(); });
    connect(btnDefault, &QPushButton::clicked, this, [this] { DefaultTone(); });
    connect(btnSave, &QPushButton::clicked, this, [this] { Save(); });
    connect(btnClose, &QPushButton::clicked, this, [this] { accept(); });

    // The row is chosen silently and then selected by an explicit call. A filled list is thus
    // loaded once, and an empty one, whose current row is -1, still goes through SelectDefinition
    // and gets its disabled state.
    filling_ = true;
    if (lbDefinitions->count() > 0) lbDefinitions->setCurrentRow(0);
    filling_ = false;
    SelectDefinition(lbDefinitions->currentRow());
    // Every heading whole, "Duration (1 Sec = 100)" the longest, and the window as wide as the columns.
    grdTones->resizeColumnsToContents();
    core::WidenToColumns(*grdTones);
}

bool TfmDefineTones::eventFilter(QObject* watched, QEvent* event) {
    // Enter or Escape in a spin field ends its edit and the keyboard goes back to the grid on the cell it
    // edited; Tab and Shift+Tab end it too and move on to the next or previous cell, as in any grid.
    QWidget* spin = nullptr;
    // The watched object is either a spin field or the line edit inside it, whose parent is the
    // spin field.
    for (QSpinBox* s : {seFrequency, seDuration})
        if (watched == s || watched->parent() == s) spin = s;
    if (spin && spin == spinCellOwner_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        const bool tab = key == Qt::Key_Tab || key == Qt::Key_Backtab;
        if (tab || key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) {
            // Row and column are copied first because HideSpins sets both to -1.
            const int row = spinRow_;
            int column = spinColumn_;
            // With three columns, Tab moves from 1 to 2 and stays at 2 on the last one; Shift+Tab
            // moves from 1 to 0. The new cell is only made current: a spin field opens on a click.
            if (key == Qt::Key_Tab) column = std::min(column + 1, grdTones->columnCount() - 1);
            if (key == Qt::Key_Backtab) column = std::max(column - 1, 0);
            HideSpins();
            grdTones->setFocus();
            grdTones->setCurrentCell(row, column);
            // The key stops here. Passed on, Escape would go on to close the dialog.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

TfmDefineTones::~TfmDefineTones() = default;

// The unsaved steps live in the table alone, and this reads them back. Column 0 is left out since
// it only repeats the definition's name. Each row needs items in columns 1 and 2, which ShowGrid
// provides.
ToneGrid TfmDefineTones::Grid() const {
    ToneGrid grid;
    for (int r = 0; r < grdTones->rowCount(); ++r)
        grid.push_back(
            {grdTones->item(r, 1)->text().toStdString(), grdTones->item(r, 2)->text().toStdString()});
    return grid;
}

// Replaces all rows. The spin fields are hidden first, as the cell they are open on may be gone
// afterwards. The table owns the items and deletes those it replaces.
void TfmDefineTones::ShowGrid(const ToneGrid& grid) {
    HideSpins();
    filling_ = true;
    const auto d = selected_ ? tones_->Definition(*selected_) : std::nullopt;
    grdTones->setRowCount(static_cast<int>(grid.size()));
    for (int r = 0; r < static_cast<int>(grid.size()); ++r) {
        const auto& row = grid[static_cast<std::size_t>(r)];
        grdTones->setItem(r, 0, new QTableWidgetItem(d ? Q(d->name) : QString()));
        grdTones->setItem(r, 1, new QTableWidgetItem(Q(row.frequency)));
        grdTones->setItem(r, 2, new QTableWidgetItem(Q(row.duration)));
    }
    filling_ = false;
}

// A null owner and row -1 together mean that no cell is being edited; the value handler and the
// event filter rely on this.
void TfmDefineTones::HideSpins() {
    seFrequency->hide();
    seDuration->hide();
    spinCellOwner_ = nullptr;
    spinRow_ = spinColumn_ = -1;
}

void TfmDefineTones::Changed() {
    btnUndo->setEnabled(true);
    btnSave->setEnabled(true);
}

// Asks only when StepsChanged finds the grid different from the definition. It has to run while
// selected_ still names the definition whose steps are in the grid. Any answer but Yes leaves the
// stored steps alone.
void TfmDefineTones::AskToSave() {
    if (!selected_ || !tones_->StepsChanged(*selected_, Grid())) return;
    if (ui::Prompt().MessageDlg(kToneChangedQuestion, ui::MsgKind::Confirmation, ui::MsgButton::YesNo) ==
        ui::ModalResult::Yes) {
        tones_->SaveSteps(*selected_, Grid());
        if (core::ProjectDataExists()) core::ProjectData().Modified = true;
    }
}

// Stops a running tone, offers to save the steps being left and then loads those of the new row. A
// row outside the list, such as -1 for an empty one, clears the selection and leaves a single
// blank row with playing and adding switched off.
void TfmDefineTones::SelectDefinition(int listRow) {
    Stop();
    if (listRow < 0 || listRow >= lbDefinitions->count()) {
        selected_.reset();
        ShowGrid({{"", ""}});
        grdTones->setEnabled(false);
        btnAdd->setEnabled(false);
        btnPlay->setEnabled(false);
    } else {
        // Must come before selected_ changes: the grid still holds the old definition's steps,
        // which would otherwise be compared with the new one and saved under its id.
        AskToSave();
        selected_ = lbDefinitions->item(listRow)->data(Qt::UserRole).toInt();
        ShowGrid(tones_->Steps(*selected_));
        grdTones->setEnabled(true);
        btnAdd->setEnabled(true);
        btnPlay->setEnabled(true);
    }
    btnUndo->setEnabled(false);
    btnSave->setEnabled(false);
}

// Moves the matching spin field over a frequency or duration cell and opens it there. A field
// still open on another cell is put away first; its value is in that cell already.
void TfmDefineTones::EditCell(int row, int column) {
    HideSpins();
    // Column 0 shows the definition's name and is not edited.
    if (row < 0 || row >= grdTones->rowCount() || (column != 1 && column != 2)) return;
    const QString text = grdTones->item(row, column)->text();
    if (text == kNoSteps) return;
    QSpinBox* spin = column == 1 ? seFrequency : seDuration;
    filling_ = true;
    bool ok = false;
    const int value = text.toInt(&ok);
    // Text that is no number opens the field at 0, and the spin field pulls a value outside its
    // range to the nearest end. The cell keeps its text until the user changes the value.
    spin->setValue(ok ? value : 0);
    filling_ = false;
    spin->setGeometry(grdTones->visualItemRect(grdTones->item(row, column)));
    spin->show();
    spin->setFocus();
    spin->selectAll();
    // The owner is set only after the value is in place, so value changes count from the user's
    // first one.
    spinCellOwner_ = spin;
    spinRow_ = row;
    spinColumn_ = column;
}

// Adds the step to a copy of the grid, shows that copy and puts the cursor on the frequency of the
// row that AddToneStep names.
void TfmDefineTones::AddTone() {
    if (!selected_) return;
    ToneGrid grid = Grid();
    const std::size_t row = AddToneStep(grid);
    ShowGrid(grid);
    grdTones->setCurrentCell(static_cast<int>(row), 1);
    Changed();
}

void TfmDefineTones::DeleteTone() {
    ToneGrid grid = Grid();
    // With no current row, currentRow is -1 and the first row is taken.
    const int row = std::max(grdTones->currentRow(), 0);
    // A returned text is the reason for a refusal. Only the copy was handed over, so the grid on
    // screen stays as it was.
    if (auto warning = DeleteToneStep(grid, static_cast<std::size_t>(row))) {
        ui::Prompt().MessageDlg(*warning, ui::MsgKind::Warning, ui::MsgButton::OK);
        return;
    }
    ShowGrid(grid);
    Changed();
}

// The default steps are only shown, as an unsaved change; storing them takes Save or a Yes to the
// question on leaving.
void TfmDefineTones::DefaultTone() {
    if (!selected_) return;
    ShowGrid(tones_->DefaultSteps(*selected_));
    Changed();
}

// Goes back to the steps that tones_ holds, which are those last loaded or saved.
void TfmDefineTones::UndoChanges() {
    if (!selected_) return;
    ShowGrid(tones_->Steps(*selected_));
    btnUndo->setEnabled(false);
}

void TfmDefineTones::Save() {
    if (!selected_) return;
    tones_->SaveSteps(*selected_, Grid());
    if (core::ProjectDataExists()) core::ProjectData().Modified = true;
    // The steps are read back after saving, so the grid shows what is stored.
    ShowGrid(tones_->Steps(*selected_));
    btnUndo->setEnabled(false);
    btnSave->setEnabled(false);
}

// Stays inside PlayToneSteps until the steps are done. The callback that processes events keeps
// the window alive meanwhile and lets a click on Stop through; playing_ turns away a second start
// arriving the same way.
void TfmDefineTones::Play() {
    if (!selected_ || playing_) return;
    HideSpins();
    // Without a sound device the steps still go by, row by row in the grid; the user is told once why
    // nothing is heard.
    if (!core::ToneSink().Sounds() && !silenceTold_) {
        silenceTold_ = true;
        ui::Prompt().MessageDlg(kNoSoundDeviceMessage, ui::MsgKind::Information, ui::MsgButton::OK);
    }
    const auto d = tones_->Definition(*selected_);
    playing_ = true;
    stopRequested_ = false;
    for (auto* b : {btnAdd, btnPlay, btnDelete}) b->setEnabled(false);
    btnStop->show();
    btnStop->setEnabled(true);
    // Draws the changed buttons at once, before the playing takes over the thread.
    repaint();
    // Plays a snapshot of the grid, so an edit made while events are processed does not alter the
    // running steps. The stop test answers true once Stop has set the flag or disabled its button.
    PlayToneSteps(
        Grid(), d && d->repeats, core::ToneSink(), [this] { return stopRequested_ || !btnStop->isEnabled(); },
        [] { QApplication::processEvents(); },
        [this](std::size_t row) {
            grdTones->setCurrentCell(static_cast<int>(row), 1);
            grdTones->viewport()->update();
        });
    playing_ = false;
    for (auto* b : {btnAdd, btnPlay, btnDelete}) b->setEnabled(true);
    btnStop->hide();
}

// Also called when nothing is playing. It then only sets the flag, which Play clears before it
// starts.
void TfmDefineTones::Stop() {
    if (playing_) {
        core::ToneSink().Stop();
        btnStop->setEnabled(false);
    }
    stopRequested_ = true;
}

// accept and reject both end here, so the Close button and the close box put the same question.
// closed_ keeps it from being asked again if done runs twice, and the base call comes last so that
// the question appears while the window is still open.
void TfmDefineTones::done(int result) {
    if (!closed_) {
        closed_ = true;
        Stop();
        AskToSave();
    }
    QDialog::done(result);
}

}  // namespace qor::cabinet
