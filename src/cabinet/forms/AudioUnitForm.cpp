// The audio source unit's window.
#include "cabinet/forms/AudioUnitForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include "cabinet/forms/CabinetFormsInternal.h"
#include "cabinet/forms/ModuleDialogs.h"
#include "core/HelpContext.h"
#include "core/forms/TypedTextGuard.h"
#include "core/forms/WindowHabits.h"

namespace qor::cabinet {

namespace {
using detail::kLabelLength;
using detail::Q;

// The range is also a clamp: a stored 0 shows as 1, and TakeOptions then writes 1 back to the
// module when the user presses OK.
QSpinBox* Timer(QWidget* parent) {
    auto* s = new QSpinBox(parent);
    s->setRange(1, 255);
    return s;
}

// The flags replace the item's defaults, so a cell that is not editable can still be selected. The
// grid takes ownership of the item once setItem is called.
QTableWidgetItem* Cell(const std::string& text, bool editable) {
    auto* item = new QTableWidgetItem(Q(text));
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (editable) flags |= Qt::ItemIsEditable;
    item->setFlags(flags);
    return item;
}
}  // namespace

void OpenAudioUnit(const core::SubsystemRegistry::ModuleOpening& o) {
    RunModuleDialog<TfmASMCfg>(o.cabinet, o.slot);
}

TfmASMCfg::TfmASMCfg(int cabinet, int slot, QWidget* parent, AudioUnitSettings settings)
    : QDialog(parent), module_(std::make_unique<AudioUnitModule>(cabinet, slot, std::move(settings))) {
    // The pages are built first, then filled from the module, and the signals are connected last,
    // so the first filling runs none of the handlers.
    setWindowTitle("Q-HEB Configuration");
    tnbASMCfg = new QTabWidget(this);

    auto* channels = new QWidget;
    strgdASM = new QTableWidget(kAudioChannels, 3, channels);
    strgdASM->setHorizontalHeaderLabels({"", "Type", "Label"});
    strgdASM->verticalHeader()->hide();
    (new QVBoxLayout(channels))->addWidget(strgdASM);
    tnbASMCfg->addTab(channels, "C&hannels");

    auto* options = new QWidget;
    cbMemory = new QComboBox(options);
    // The entries must keep the order of kMemoryChoices, because the stored option is the bare
    // list index. The same holds for the preannounce tones below.
    for (const char* m : kMemoryChoices) cbMemory->addItem(m);
    seDeactivation = Timer(options);
    seCancel = Timer(options);
    seTrouble = Timer(options);
    // The unit counts the page timers in seconds and the phone page trouble in minutes.
    seDeactivation->setSuffix(" s");
    seCancel->setSuffix(" s");
    seTrouble->setSuffix(" min");
    cbPreAnnounce = new QComboBox(options);
    for (const char* p : kPreAnnounceChoices) cbPreAnnounce->addItem(p);
    cbAuxPower = new QComboBox(options);
    // Index 0 is 50% and index 1 is 100%. The box is hidden but still loaded and read back by
    // TakeOptions, so the setting survives an OK.
    cbAuxPower->addItems({"50%", "100%"});
    cbAuxPower->hide();
    auto* mic = new QGroupBox("Remote Microphone", options);
    ckbRemoteMic = new QCheckBox("Connected", mic);
    (new QVBoxLayout(mic))->addWidget(ckbRemoteMic);
    auto* optionForm = new QFormLayout(options);
    optionForm->addRow("Memory", cbMemory);
    optionForm->addRow("Page Deactivation", seDeactivation);
    optionForm->addRow("Page Cancel", seCancel);
    optionForm->addRow("Phone Page Trouble", seTrouble);
    optionForm->addRow("Preannounce Tone", cbPreAnnounce);
    optionForm->addRow(mic);
    tnbASMCfg->addTab(options, "&Options");

    auto* messages = new QWidget;
    strgdMessages = new QTableWidget(0, 2, messages);
    strgdMessages->setHorizontalHeaderLabels({"", "Message Labels"});
    strgdMessages->verticalHeader()->hide();
    lblQuantity = new QLabel(messages);
    btnAddMsg = new QPushButton("Add", messages);
    btnDeleteMsg = new QPushButton("Delete", messages);
    auto* msgButtons = new QHBoxLayout;
    msgButtons->addWidget(lblQuantity);
    msgButtons->addStretch();
    msgButtons->addWidget(btnAddMsg);
    msgButtons->addWidget(btnDeleteMsg);
    auto* msgLayout = new QVBoxLayout(messages);
    msgLayout->addWidget(strgdMessages);
    msgLayout->addLayout(msgButtons);
    tnbASMCfg->addTab(messages, "&Messages");

    OKBtn = new QPushButton("OK", this);
    CancelBtn = new QPushButton("Cancel", this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tnbASMCfg);
    layout->addLayout(buttons);

    const AudioOptions& o = module_->Options();
    // An index outside the list leaves the box with no choice, which TakeOptions reads as "keep
    // the stored memory".
    cbMemory->setCurrentIndex(o.memory);
    seDeactivation->setValue(o.pageDeactivation);
    seCancel->setValue(o.pageCancel);
    seTrouble->setValue(o.pageTrouble);
    cbPreAnnounce->setCurrentIndex(o.preAnnounce);
    // ChangePreAnnounce is given the former choice beside the new one, so it has to be known
    // before the user first picks a tone.
    rememberedPreAnnounce_ = o.preAnnounce;
    cbAuxPower->setCurrentIndex(o.auxPower);
    ckbRemoteMic->setChecked(o.remoteMic);
    FillChannels();
    FillMessages();
    // Labels shown whole, the window as wide as its channels.
    const int labelWidth = strgdASM->fontMetrics().horizontalAdvance(QString(20, 'W')) + 12;
    for (QTableWidget* grid : {strgdASM, strgdMessages}) {
        grid->resizeColumnsToContents();
        // Set after the fit to contents, which would otherwise cut the label column down to the
        // texts it holds now.
        grid->setColumnWidth(grid->columnCount() - 1, labelWidth);
        grid->horizontalHeader()->setStretchLastSection(true);
    }
    core::WidenToColumns(*strgdASM);
    core::CurrentHelpContext = kHelpChannels;

    connect(OKBtn, &QPushButton::clicked, this, [this] {
        if (OkClicked()) accept();
    });
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    // The page index is added to the first help number: 0 gives 45, 1 gives 46, 2 gives 47. The
    // tabs must therefore stay in the order of the kHelp constants. An index of -1, sent when
    // there is no page, counts as 0.
    connect(tnbASMCfg, &QTabWidget::currentChanged, this,
            [](int page) { core::CurrentHelpContext = kHelpChannels + std::max(page, 0); });
    // Rows count from 0 and the menu's channels from 1. The cell's rectangle is in viewport
    // coordinates, so the viewport maps it to the screen, and the menu opens just under the cell.
    connect(strgdASM, &QTableWidget::cellClicked, this, [this](int row, int column) {
        if (column != 1) return;
        if (QMenu* menu = ChannelTypeMenu(row + 1))
            menu->popup(strgdASM->viewport()->mapToGlobal(
                strgdASM->visualItemRect(strgdASM->item(row, 1)).bottomLeft()));
    });
    // itemChanged also comes when the program itself sets a cell. ChannelEdited and MessageEdited
    // tell the two apart by filling_.
    connect(strgdASM, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* i) { ChannelEdited(i); });
    connect(strgdMessages, &QTableWidget::itemChanged, this,
            [this](QTableWidgetItem* i) { MessageEdited(i); });
    connect(strgdMessages, &QTableWidget::currentCellChanged, this,
            [this](int, int, int, int) { UpdateButtons(); });
    connect(btnAddMsg, &QPushButton::clicked, this, [this] { AddMessage(); });
    connect(btnDeleteMsg, &QPushButton::clicked, this, [this] { DeleteMessage(); });
    // activated comes from the user's choice and not from setCurrentIndex, so PreAnnounceChanged
    // can correct the box without calling itself.
    connect(cbPreAnnounce, &QComboBox::activated, this, [this](int i) { PreAnnounceChanged(i); });
    // A unit loaded with more messages than it may have cannot be cancelled: its messages must go first.
    mustSave_ = module_->MessageCount() > kMaxAudioMessages;
    CancelBtn->setEnabled(!mustSave_);
}

// The help context is shared by the whole program, so the last page's topic must not outlive the
// window.
TfmASMCfg::~TfmASMCfg() { core::CurrentHelpContext = core::SubsystemRegistry::kNoHelpContext; }

// Setting cells raises itemChanged, so filling_ is on throughout; without it each label would be
// stored again as if typed. setItem frees the former item, so no item pointer may be kept across a
// refill.
void TfmASMCfg::FillChannels() {
    filling_ = true;
    for (int r = 0; r < kAudioChannels; ++r) {
        const AudioChannel& ch = module_->Channels()[static_cast<std::size_t>(r)];
        strgdASM->setItem(r, 0, Cell(std::to_string(r + 1), false));
        strgdASM->setItem(r, 1, Cell(ch.type, false));
        // A channel that is not used has a label cell that cannot be edited.
        strgdASM->setItem(r, 2, Cell(ch.label, ch.type != kNotUsed));
    }
    filling_ = false;
}

// Row r shows message r + 1: the module numbers messages from 1 but its list is indexed from 0.
// The buttons are updated last, as they depend on the new count and the current row.
void TfmASMCfg::FillMessages() {
    filling_ = true;
    const int n = module_->MessageCount();
    strgdMessages->setRowCount(n);
    for (int r = 0; r < n; ++r) {
        const AudioMessage& m = module_->Messages()[static_cast<std::size_t>(r)];
        strgdMessages->setItem(r, 0, Cell(std::to_string(r + 1), false));
        // Default messages keep their labels.
        strgdMessages->setItem(r, 1, Cell(m.label, !module_->IsDefaultEntry(r + 1)));
    }
    lblQuantity->setText("Message Quantity: " + QString::number(n));
    filling_ = false;
    UpdateButtons();
}

void TfmASMCfg::UpdateButtons() {
    btnAddMsg->setEnabled(module_->CanAdd());
    // With no current row, currentRow is -1 and CanDelete is asked about message 0.
    btnDeleteMsg->setEnabled(module_->CanDelete(strgdMessages->currentRow() + 1));
}

// The cell is always rewritten from the module, whether the text was accepted or refused, so it
// shows what is really held. That rewrite raises itemChanged again, and filling_ stops it from
// coming back here.
void TfmASMCfg::ChannelEdited(QTableWidgetItem* item) {
    if (filling_ || item->column() != 2) return;
    // A refused text leaves the label as it was.
    if (const auto label = AcceptRailLabel(item->text(), kLabelLength, *this))
        module_->SetChannelLabel(item->row(), *label);
    filling_ = true;
    item->setText(Q(module_->Channels()[static_cast<std::size_t>(item->row())].label));
    filling_ = false;
}

void TfmASMCfg::MessageEdited(QTableWidgetItem* item) {
    if (filling_ || item->column() != 1) return;
    // Works as ChannelEdited does, but SetMessageLabel counts messages from 1 where
    // SetChannelLabel takes the row as it is.
    if (const auto label = AcceptRailLabel(item->text(), kLabelLength, *this))
        module_->SetMessageLabel(item->row() + 1, *label);
    filling_ = true;
    item->setText(Q(module_->Messages()[static_cast<std::size_t>(item->row())].label));
    filling_ = false;
}

QMenu* TfmASMCfg::ChannelTypeMenu(int channel) {
    if (channel < 1 || channel > kAudioChannels) return nullptr;
    // One menu is kept at a time: a returned pointer is good only until the next call with a valid
    // channel, which deletes that menu.
    delete menu_;
    menu_ = new QMenu(this);
    for (const auto& name : module_->ChannelMenu(channel - 1)) {
        // The name is captured by copy, since the list being walked is gone by the time the user
        // picks an entry.
        QAction* a = menu_->addAction(Q(name), this, [this, channel, name] { PopupChoice(channel, name); });
        // The entry stays visible but greyed when it is not offered.
        if (name == kMassNotification) a->setEnabled(module_->MassNotificationOffered());
    }
    return menu_;
}

void TfmASMCfg::Show(const AudioNotice& n) {
    const ui::MsgKind kind = n.kind == AudioNotice::Kind::Error         ? ui::MsgKind::Error
                             : n.kind == AudioNotice::Kind::Information ? ui::MsgKind::Information
                                                                        : ui::MsgKind::Warning;
    ui::Prompt().MessageDlg(n.text, kind, ui::MsgButton::OK);
}

// Both grids are read again before a refusal is shown, so the window behind the box already shows
// what the module holds.
void TfmASMCfg::PopupChoice(int channel, const std::string& type) {
    const auto refusal = module_->ChooseChannelType(channel - 1, type);
    FillChannels();
    FillMessages();
    if (refusal) Show(*refusal);
}

void TfmASMCfg::PreAnnounceDroppedDown() { rememberedPreAnnounce_ = cbPreAnnounce->currentIndex(); }

void TfmASMCfg::PreAnnounceChanged(int index) {
    const auto notices = module_->ChangePreAnnounce(index, rememberedPreAnnounce_);
    // The module may settle on another tone than the one picked, so the box and the remembered
    // choice both follow its options rather than the index passed in.
    cbPreAnnounce->setCurrentIndex(module_->Options().preAnnounce);
    rememberedPreAnnounce_ = module_->Options().preAnnounce;
    FillMessages();
    for (const auto& n : notices) Show(n);
}

// Number 0 gives row -1, which leaves no cell current. The buttons are updated here as well
// because currentCellChanged stays silent when the cell was already current.
void TfmASMCfg::SelectMessage(int number) {
    strgdMessages->setCurrentCell(number - 1, 1);
    UpdateButtons();
}

void TfmASMCfg::AddMessage() {
    if (!module_->CanAdd()) return;
    module_->AddMessage();
    FillMessages();
    // The new message is taken to be the last one: with 4 messages before, message 5 is selected
    // and the label in row 4 opens for typing.
    SelectMessage(module_->MessageCount());
    strgdMessages->editItem(strgdMessages->item(module_->MessageCount() - 1, 1));
}

void TfmASMCfg::DeleteMessage() {
    const int n = strgdMessages->currentRow() + 1;
    // The refusal comes before the question, so the user is not asked to confirm a deletion that
    // cannot be done.
    if (auto refusal = module_->DeleteRefusal(n)) {
        ui::Prompt().MessageDlg(*refusal, ui::MsgKind::Information, ui::MsgButton::OK);
        return;
    }
    if (ui::Prompt().MessageDlg(AudioUnitModule::DeleteQuestion(n), ui::MsgKind::Confirmation,
                                ui::MsgButton::YesNo) != ui::ModalResult::Yes)
        return;
    module_->DeleteMessage(n);
    FillMessages();
    // The message that moved up into the gap is selected. Deleting 2 of 5 selects the new 2;
    // deleting 5 of 5 selects 4; deleting the only one selects none.
    SelectMessage(std::min(n, module_->MessageCount()));
}

// Writes straight into the module's options before Save runs, so the choices stay there even when
// Save refuses.
void TfmASMCfg::TakeOptions() {
    AudioOptions& o = module_->Options();
    if (cbMemory->currentIndex() >= 0) o.memory = cbMemory->currentIndex();
    o.pageDeactivation = seDeactivation->value();
    o.pageCancel = seCancel->value();
    o.pageTrouble = seTrouble->value();
    o.preAnnounce = cbPreAnnounce->currentIndex();
    o.remoteMic = ckbRemoteMic->isChecked();
    o.auxPower = cbAuxPower->currentIndex() == 1 ? 1 : 0;
}

bool TfmASMCfg::OkClicked() {
    CancelBtn->setEnabled(true);
    TakeOptions();
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    std::optional<AudioNotice> refusal;
    // An exception becomes an ordinary error notice, so the code below still restores the cursor.
    // Each override needs exactly one restore, and it comes before the notice so the box has a
    // normal pointer.
    try {
        refusal = module_->Save();
    } catch (const std::exception& e) {
        refusal = AudioNotice{AudioNotice::Kind::Error, e.what()};
    }
    QGuiApplication::restoreOverrideCursor();
    if (refusal) {
        Show(*refusal);
        CancelBtn->setEnabled(!mustSave_);
        return false;
    }
    // Must be set before accept() reaches done(), which would otherwise take the window for
    // unsaved.
    saved_ = true;
    return true;
}

// OK, Cancel, Escape and the title bar's close button all end here. Too many messages keep the
// window open whatever the result was.
void TfmASMCfg::done(int result) {
    if (!saved_ && module_->MessageCount() > kMaxAudioMessages) {
        ui::Prompt().ShowMessage("Messages exceed Maximum limit of 255!\n\rPlease delete some messages.");
        return;
    }
    // A unit that was loaded with too many messages is saved however the window is closed, once enough
    // messages are gone.
    if (!saved_ && result != QDialog::Accepted && mustSave_) {
        // A save that fails keeps the window open; OkClicked has already told why. After a good
        // save the result becomes Accepted, so the caller does not see a cancelled dialog.
        if (!OkClicked()) return;
        result = QDialog::Accepted;
    }
    QDialog::done(result);
}

}  // namespace qor::cabinet
