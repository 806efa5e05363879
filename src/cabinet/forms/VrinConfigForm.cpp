// The access-control module's window.
#include "cabinet/forms/VrinConfigForm.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <map>
#include <stdexcept>
#include <tuple>

#include "cabinet/forms/CabinetFormsInternal.h"
#include "cabinet/forms/DefineTonesForm.h"
#include "cabinet/forms/NetworkRoutingForm.h"
#include "cabinet/forms/PartitionRoutingForm.h"
#include "core/HelpContext.h"
#include "core/LoopCardRoutines.h"
#include "core/ModuleTypes.h"
#include "core/MsgAnnunciationRoutes.h"
#include "core/ProjectData.h"
#include "core/TypedText.h"
#include "core/controls/NumberBox.h"
#include "core/forms/TypedTextGuard.h"
#include "core/forms/WindowHabits.h"
#include "loopdevices/forms/SerialNumberWarning.h"
#include "platform/log/Log.h"
#include "platform/paths/Paths.h"
#include "platform/ui/MdiHost.h"

namespace qor::cabinet {

namespace {

using detail::Q;

using detail::ShowError;

bool Confirm(const std::string& text) {
    return ui::Prompt().MessageDlg(text, ui::MsgKind::Confirmation, ui::MsgButton::YesNo) ==
           ui::ModalResult::Yes;
}

QPushButton* Button(QWidget* parent, const char* name, const char* caption) {
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(name);
    b->setAutoDefault(false);
    return b;
}

// Pages of the page control, in their order.
enum Page { kReaderConfig, kReaderCmdLists, kReaderInputs, kKeypadConfig, kKeypadFiltering };

}  // namespace

void OpenVrinConfig(const core::SubsystemRegistry::ModuleOpening& o) {
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    std::unique_ptr<TfmVrinConfig> form;
    try {
        ui::IMdiHost* host = ui::MdiHost();
        form = std::make_unique<TfmVrinConfig>(o.cabinet, o.slot,
                                               core::GetSlotModuleInfo(o.cabinet, o.slot).address,
                                               o.kelOverride, host ? host->Window() : nullptr);
    } catch (const std::exception& e) {
        QGuiApplication::restoreOverrideCursor();
        ShowError(e.what());
        return;
    }
    QGuiApplication::restoreOverrideCursor();
    ui::Prompt().RunModal(*form);
}

int TfmVrinConfig::ShowSerialNumberWarning(const std::string& padded, const std::string& withCheckDigit) {
    loopdevices::TfmSerialNumberWarning form(nullptr);
    form.SetOptions(padded, withCheckDigit);
    const ui::ModalResult r = ui::Prompt().RunModal(form);
    switch (r) {
        case ui::ModalResult::OK:
            return kSerialTakePadded;
        case ui::ModalResult::Yes:
            return kSerialTakeCheckDigit;
        case ui::ModalResult::Cancel:
            return kSerialCancel;
        default:
            return static_cast<int>(r);
    }
}

// The device list's label column, where the screen has room for it.
constexpr int kLabelColumnWidth = 29 * 9;

TfmVrinConfig::TfmVrinConfig(int cabinet, int slot, int dovAddress, bool kelOverride, QWidget* parent,
                             AccessControlSettings settings)
    : QDialog(parent),
      lblCabinet(new QLabel(this)),
      lblCabinetNumber(new QLabel(this)),
      lblSlot(new QLabel(this)),
      lblModule(new QLabel(this)),
      grdDevices(new QTableWidget(this)),
      lcbDeviceType(new QComboBox(this)),
      cbAddMultiple(new QCheckBox("Add Multiple", this)),
      wwDBComClass(new QComboBox(this)),
      lcbBaud(new QComboBox(this)),
      lblDefaultAddress(new QLabel("None", this)),
      bnOK(Button(this, "bnOK", "&OK")),
      bnCopyDefault(Button(this, "bnCopyDefault", "Copy from &Default")),
      bnCopyCmdLists(Button(this, "bnCopyCmdLists", "Copy Cmd List&s from Default")),
      bnMakeDefault(Button(this, "bnMakeDefault", "&Make Default")),
      btEncryptionKeys(Button(this, "btEncryptionKeys", "Set Encryption Keys")),
      pcPages(new QTabWidget(this)),
      kelOverride_(kelOverride) {
    core::CurrentHelpContext = kHelpNoType;
    setObjectName("fmVrinConfig");
    setWindowTitle("Q-KEL and Vrin Configuration");
    if (core::ProjectDataExists()) {
        const auto& data = core::ProjectData();
        if (data.LOID > 0) settings.textSetId = data.LOID;
        if (data.PrimaryLanguage.LGID > 0) settings.languageId = data.PrimaryLanguage.LGID;
        settings.prependAddress = data.PrimaryLanguage.PrependAddress;
    }
    module_ = std::make_unique<AccessControlModule>(cabinet, slot, dovAddress, std::move(settings));
    // Labels edited in the object window are the newer ones.
    module_->SyncLabelsFromObjects();

    lcbDeviceType->setObjectName("lcbDeviceType");
    cbAddMultiple->setObjectName("cbAddMultiple");
    wwDBComClass->setObjectName("wwDBComClass");
    lcbBaud->setObjectName("lcbBaud");
    grdDevices->setObjectName("grdDevices");
    pcPages->setObjectName("pcPages");

    auto* layout = new QVBoxLayout(this);
    auto* head = new QGridLayout;
    head->addWidget(new QLabel("Cabinet:", this), 0, 0);
    head->addWidget(lblCabinet, 0, 1);
    head->addWidget(new QLabel("Cabinet Number:", this), 0, 2);
    head->addWidget(lblCabinetNumber, 0, 3);
    head->addWidget(new QLabel("Slot:", this), 1, 0);
    head->addWidget(lblSlot, 1, 1);
    head->addWidget(new QLabel("Q-KEL:", this), 1, 2);
    head->addWidget(lblModule, 1, 3);
    head->addWidget(new QLabel("Q-KEL Communication Class:", this), 2, 0);
    head->addWidget(wwDBComClass, 2, 1);
    head->addWidget(new QLabel("Q-KEL Baud Rate:", this), 2, 2);
    head->addWidget(lcbBaud, 2, 3);
    head->addWidget(new QLabel("Default Vrin Address:", this), 3, 0);
    head->addWidget(lblDefaultAddress, 3, 1);
    layout->addLayout(head);

    auto* body = new QHBoxLayout;
    auto* left = new QVBoxLayout;
    grdDevices->setColumnCount(3);
    grdDevices->setHorizontalHeaderLabels({"Device No.", "Device Label", "Device Type"});
    grdDevices->setSelectionBehavior(QAbstractItemView::SelectRows);
    grdDevices->setSelectionMode(QAbstractItemView::SingleSelection);
    grdDevices->verticalHeader()->hide();
    // The number and type columns show their headings, and every type's name, whole: they are the
    // program's texts, not the user's.
    grdDevices->setColumnWidth(0, std::max(8 * 9, core::HeadingWidthFor(*grdDevices, 0)));
    grdDevices->setColumnWidth(1, kLabelColumnWidth);
    grdDevices->setColumnWidth(2, std::max(12 * 9, core::HeadingWidthFor(*grdDevices, 2)));
    QStringList typeNames;
    for (const auto& [code, name] : module_->TypeNames()) typeNames << Q(name);
    core::HoldColumnTexts(*grdDevices, 2, typeNames);
    left->addWidget(grdDevices);
    // Add Multiple under the type box, so that the column beside the pages stays narrow.
    auto* typeRow = new QGridLayout;
    typeRow->addWidget(new QLabel("Device Type", this), 0, 0);
    typeRow->addWidget(lcbDeviceType, 0, 1);
    typeRow->addWidget(cbAddMultiple, 1, 1);
    typeRow->setColumnStretch(1, 1);
    left->addLayout(typeRow);
    body->addLayout(left);
    leftColumn_ = left;

    QGridLayout* vyroGrid = nullptr;
    QGridLayout* plavexGrid = nullptr;
    auto devicePage = [&](const char* name, QLineEdit*& label, QLineEdit*& serial, QLabel*& address,
                          QGridLayout*& grid) {
        auto* page = new QWidget(pcPages);
        page->setObjectName(name);
        auto* g = new QGridLayout(page);
        grid = g;
        label = new QLineEdit(page);
        label->setObjectName((std::string(name) + "Label").c_str());
        // Typing stops at the limit with the message, and a character the code page cannot hold is
        // refused, as in every other label of the program.
        core::HoldInCodePage(*label, kKelLabelLength);
        // Longer than a serial, so that an over-long entry is told off instead of cut short. What is typed
        // stands as it comes: the check refuses a number with anything but digits whole, where a key
        // dropped on the way would leave another number, valid and stored.
        serial = new QLineEdit(page);
        serial->setObjectName((std::string(name) + "Serial").c_str());
        core::HoldWhole(*serial, 32);
        address = new QLabel(page);
        g->addWidget(new QLabel("Label Text:", page), 0, 0);
        g->addWidget(label, 0, 1);
        g->addWidget(new QLabel("Serial No:", page), 1, 0);
        g->addWidget(serial, 1, 1);
        g->addWidget(new QLabel("Address:", page), 2, 0);
        g->addWidget(address, 2, 1);
        return page;
    };
    auto emptyPage = [&](const char* name) {
        auto* page = new QWidget(pcPages);
        page->setObjectName(name);
        return page;
    };
    auto* cmdListsPage = emptyPage("tsVyroCmdLists");
    auto* inputsPage = emptyPage("tsVyroInputs");
    auto* filteringPage = emptyPage("tsPlavexFiltering");
    // The pages are long columns of settings: they scroll rather than make the window taller than the
    // smallest screen, with its OK out of reach.
    pcPages->addTab(
        core::Scrolled(devicePage("tsVyroConfig", edVyroLabel, edVyroSerial, lblVyroAddress, vyroGrid)),
        "V&yro Config");
    pcPages->addTab(core::Scrolled(cmdListsPage), "Vyro Cmd &Lists");
    pcPages->addTab(core::Scrolled(inputsPage), "Vyro &Input Circuits");
    pcPages->addTab(
        core::Scrolled(devicePage("tsPlavexConfig", edPlxLabel, edPlxSerial, lblPlxAddress, plavexGrid)),
        "&Plavex Config");
    pcPages->addTab(core::Scrolled(filteringPage), "Plavex &Filtering");
    // A stored "NONE" command-list row would offer "NONE" twice.
    CardReaderSettings::RemoveLeftoverNoneCommandRow();
    readerPages = new CardReaderPages(*module_, vyroGrid, 3, cmdListsPage, inputsPage);
    // The keypad's annunciation mode is decided once, when the window opens.
    bool annunciation = false;
    try {
        annunciation = core::IsMsgAnnunciationVersion(core::moduletype::kPlavex);
    } catch (const std::exception& e) {
        log::Warning(std::string("Keypad annunciation mode not read: ") + e.what());
    }
    KeypadPages::Openers openers;
    openers.partitionRouting = [this] { OpenPartitionRoutingDialog(this); };
    openers.networkRouting = [] { OpenNetworkRoutingDialog(); };
    openers.annunciationGroups = [] {
        if (const auto* open = core::SubsystemRegistry::Program().Window("TfmMsgAnnunciationGroupManager"))
            (*open)();
    };
    openers.tones = [this] { OpenDefineTones(this); };
    keypadPages =
        new KeypadPages(*module_, plavexGrid, 3, filteringPage, std::move(openers), annunciation,
                        core::ProjectDataExists() ? core::ProjectData().Marketplace().MarketplaceID : 1);
    // What the window takes beside the two columns: its margins, the gap between them and a frame.
    const QMargins margins = layout->contentsMargins();
    aroundColumns_ = margins.left() + margins.right() + body->spacing() + 40;
    core::WidenToColumns(*grdDevices);
    gridColumnsWidth_ = grdDevices->minimumWidth();
    // Where the list gives up width, its label column gives it (the user's text, read whole in Label
    // Text, and where the mouse rests on it): the number and type stay whole and in sight, and the window
    // opens at the same size whatever labels are stored.
    grdDevices->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    core::KeepUsersTexts(*grdDevices, 1);
    SizeColumns();
    QSizePolicy keepRoom = pcPages->sizePolicy();
    keepRoom.setRetainSizeWhenHidden(true);
    pcPages->setSizePolicy(keepRoom);
    body->addWidget(pcPages, 1);
    layout->addLayout(body, 1);

    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {bnMakeDefault, bnCopyDefault, bnCopyCmdLists, btEncryptionKeys})
        buttons->addWidget(b);
    buttons->addStretch(1);
    buttons->addWidget(bnOK);
    layout->addLayout(buttons);

    // --- contents ---
    lblCabinetNumber->setText(QString::number(cabinet));
    lblSlot->setText(QString::number(slot));
    lblCabinet->setText(Q(core::GetCabinetLabel(cabinet)));
    lblModule->setText(Q(core::GetSlotModuleInfo(cabinet, slot).label));
    for (const auto& [code, name] : module_->TypeNames()) lcbDeviceType->addItem(Q(name), code);
    wwDBComClass->addItem("Class B", kKelClassB);
    wwDBComClass->addItem("Class A", kKelClassA);
    wwDBComClass->setCurrentIndex(module_->CommClass() == kKelClassA ? 1 : 0);
    for (const auto& [code, text] : module_->BaudChoices()) lcbBaud->addItem(Q(text), code);
    lcbBaud->setCurrentIndex(lcbBaud->findData(module_->BaudCode()));
    btEncryptionKeys->setVisible(kelOverride_);

    // --- wiring ---
    connect(bnOK, &QPushButton::clicked, this, [this] {
        if (TryOk()) accept();
    });
    connect(grdDevices, &QTableWidget::currentCellChanged, this, [this](int, int, int, int) {
        if (!filling_) ShowCurrentDevice();
    });
    connect(grdDevices, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        if (filling_ || item->column() != 1) return;
        const int device = grdDevices->item(item->row(), 0)->data(Qt::UserRole).toInt();
        module_->SetDeviceLabel(device, item->text().toStdString());
        FillGrid(device);
    });
    connect(lcbDeviceType, &QComboBox::activated, this,
            [this](int index) { ChooseDeviceType(lcbDeviceType->itemData(index).toInt()); });
    connect(wwDBComClass, &QComboBox::activated, this,
            [this](int index) { ChooseClass(wwDBComClass->itemData(index).toInt()); });
    connect(lcbBaud, &QComboBox::activated, this,
            [this](int index) { module_->SetBaud(lcbBaud->itemData(index).toInt()); });
    connect(bnMakeDefault, &QPushButton::clicked, this, [this] { ToggleDefault(); });
    connect(bnCopyDefault, &QPushButton::clicked, this, [this] { CopyDefault(false); });
    connect(bnCopyCmdLists, &QPushButton::clicked, this, [this] { CopyDefault(true); });
    connect(btEncryptionKeys, &QPushButton::clicked, this, [this] { SetEncryptionKeys(); });
    connect(pcPages, &QTabWidget::currentChanged, this, [this](int page) {
        static constexpr int topics[] = {kHelpReaderConfig, kHelpReaderCmdLists, kHelpReaderInputs,
                                         kHelpKeypadConfig, kHelpKeypadFiltering};
        if (page >= 0 && page < 5 && shownPages_ > 0) core::CurrentHelpContext = topics[page];
    });
    for (QLineEdit* serial : {edVyroSerial, edPlxSerial})
        connect(serial, &QLineEdit::editingFinished, this, [this, serial] { ValidateSerialNumber(serial); });
    for (QLineEdit* label : {edVyroLabel, edPlxLabel}) {
        connect(label, &QLineEdit::textEdited, this, [label](const QString& text) {
            const int at = label->cursorPosition();
            const QString filtered = Q(KelFilterLabel(text.toStdString()));
            if (filtered != text) {
                label->setText(filtered);
                label->setCursorPosition(at);
            }
        });
        connect(label, &QLineEdit::editingFinished, this, [this, label] { LabelEdited(label); });
    }

    FillGrid(1);
}

TfmVrinConfig::~TfmVrinConfig() = default;

int TfmVrinConfig::CurrentDevice() const {
    const int row = grdDevices->currentRow();
    if (row < 0 || !grdDevices->item(row, 0)) return 0;
    return grdDevices->item(row, 0)->data(Qt::UserRole).toInt();
}

void TfmVrinConfig::SelectDevice(int device) {
    for (int row = 0; row < grdDevices->rowCount(); ++row)
        if (grdDevices->item(row, 0)->data(Qt::UserRole).toInt() == device) {
            grdDevices->setCurrentCell(row, 1);
            ShowCurrentDevice();
            return;
        }
}

void TfmVrinConfig::FillGrid(int selectDevice) {
    filling_ = true;
    const auto devices = module_->Devices();
    grdDevices->setRowCount(static_cast<int>(devices.size()));
    std::map<int, std::string> names;
    for (const auto& [code, name] : module_->TypeNames()) names[code] = name;
    int selectRow = 0;
    for (int row = 0; row < static_cast<int>(devices.size()); ++row) {
        const KelDevice& d = devices[static_cast<std::size_t>(row)];
        auto* number = new QTableWidgetItem(QString::number(d.device));
        number->setData(Qt::UserRole, d.device);
        number->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        if (d.device == defaultDevice_) {
            QFont bold = number->font();
            bold.setBold(true);
            number->setFont(bold);
            number->setBackground(palette().brush(QPalette::Inactive, QPalette::Highlight));
            number->setForeground(palette().brush(QPalette::Inactive, QPalette::HighlightedText));
        }
        grdDevices->setItem(row, 0, number);
        auto* label = new QTableWidgetItem(Q(d.label));
        // The label is the device's: a position without a device has none to edit.
        label->setFlags(d.type == kKelNoDevice
                            ? (Qt::ItemIsEnabled | Qt::ItemIsSelectable)
                            : (Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable));
        grdDevices->setItem(row, 1, label);
        auto* type = new QTableWidgetItem(Q(names.count(d.type) ? names[d.type] : KelTypeName(d.type)));
        type->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        grdDevices->setItem(row, 2, type);
        if (d.device == selectDevice) selectRow = row;
    }
    if (!devices.empty()) grdDevices->setCurrentCell(selectRow, 1);
    filling_ = false;
    ShowCurrentDevice();
}

void TfmVrinConfig::ShowCurrentDevice() {
    const int n = CurrentDevice();
    const auto d = n > 0 ? module_->Device(n) : std::nullopt;
    const int type = d ? d->type : kKelNoDevice;
    lcbDeviceType->setCurrentIndex(lcbDeviceType->findData(type));
    for (auto [label, serial, address] : {std::tuple{edVyroLabel, edVyroSerial, lblVyroAddress},
                                          std::tuple{edPlxLabel, edPlxSerial, lblPlxAddress}}) {
        label->setText(d ? Q(d->label) : QString());
        serial->setText(d ? Q(d->serial) : QString());
        address->setText(QString::number(n * 100));
    }
    ShowPagesForType(type);
    if (IsKelReader(type)) readerPages->Show(n);
    if (type == kKelPlavex) keypadPages->Show(n);
    // The device's settings may want more room than the pages had.
    SizeColumns();
    core::CurrentHelpContext = type == kKelNoDevice ? kHelpNoType
                               : type == kKelPlavex ? kHelpKeypadConfig
                                                    : kHelpReaderConfig;
    UpdateDefaultButtons();
}

// What the window takes above and below its pages on the smallest screen: its head, its buttons, its
// margins and the desktop's frame.
constexpr int kRoomAroundPages = 260;

void TfmVrinConfig::SizeColumns() {
    // The pages scroll only downwards: they are as wide as their widest page, and keep their room while
    // a position without a device hides them, so that the grid and its Device Type box stay where they
    // are under the user's mouse. On a small screen the device list gives up what it must from its label
    // column (with a large font it then scrolls sideways); where the screen is wider the window opens wide
    // enough for both.
    int pageWidth = 0;
    int pageHeight = 0;
    for (int i = 0; i < pcPages->count(); ++i)
        if (auto* area = qobject_cast<QScrollArea*>(pcPages->widget(i)); area && area->widget()) {
            pageWidth = std::max(pageWidth, area->widget()->sizeHint().width() +
                                                area->verticalScrollBar()->sizeHint().width());
            pageHeight = std::max(pageHeight, area->widget()->sizeHint().height());
        }
    const int pagesWanted = pageWidth + 2 * pcPages->style()->pixelMetric(QStyle::PM_DefaultFrameWidth) + 8;
    const int screen = core::ScreenRoom(*this).width();
    const int gridRoom = screen - aroundColumns_ - pagesWanted;
    // The label column gives up width down to its heading's; the number and type columns stay whole.
    const int narrowest = gridColumnsWidth_ - kLabelColumnWidth + core::HeadingWidthFor(*grdDevices, 1);
    grdDevices->setMinimumWidth(std::min(gridColumnsWidth_, std::max(gridRoom, narrowest)));
    const int besideGrid =
        screen - aroundColumns_ - std::max(leftColumn_->minimumSize().width(), grdDevices->minimumWidth());
    pcPages->setMinimumWidth(std::min(besideGrid, pagesWanted));
    // As tall as the tallest page of either device, as far as the screen allows beside the window's head
    // and buttons: the window opens large enough for the pages a device type shows and keeps its size as
    // the user chooses types.
    const int pagesTall = pageHeight + pcPages->tabBar()->sizeHint().height() +
                          2 * pcPages->style()->pixelMetric(QStyle::PM_DefaultFrameWidth) + 8;
    pcPages->setMinimumHeight(std::min(pagesTall, core::ScreenRoom(*this).height() - kRoomAroundPages));
}

void TfmVrinConfig::ShowPagesForType(int type) {
    const int wanted = type == kKelPlavex ? 2 : IsKelReader(type) ? 1 : 0;
    if (wanted == shownPages_) return;
    shownPages_ = wanted;
    for (int page : {kReaderConfig, kReaderCmdLists, kReaderInputs})
        pcPages->setTabVisible(page, wanted == 1);
    for (int page : {kKeypadConfig, kKeypadFiltering}) pcPages->setTabVisible(page, wanted == 2);
    pcPages->setVisible(wanted != 0);
    if (wanted == 1) pcPages->setCurrentIndex(kReaderConfig);
    if (wanted == 2) pcPages->setCurrentIndex(kKeypadConfig);
}

void TfmVrinConfig::UpdateDefaultButtons() {
    const int n = CurrentDevice();
    const auto d = n > 0 ? module_->Device(n) : std::nullopt;
    const int type = d ? d->type : kKelNoDevice;
    const bool onDefault = defaultDevice_ != 0 && n == defaultDevice_;
    bnMakeDefault->setText(onDefault ? "Remo&ve as Default" : "&Make Default");
    bnMakeDefault->setEnabled(type != kKelNoDevice);
    bnCopyDefault->setEnabled(!onDefault && defaultDevice_ != 0);
    bnCopyCmdLists->setEnabled(!onDefault && defaultDevice_ != 0 && type != kKelNoDevice &&
                               type != kKelPlavex && defaultType_ != kKelPlavex);
    lblDefaultAddress->setText(defaultDevice_ ? QString::number(defaultDevice_) : QString("None"));
}

void TfmVrinConfig::ToggleDefault() {
    const int n = CurrentDevice();
    if (defaultDevice_ != 0 && n == defaultDevice_) {
        defaultDevice_ = 0;
        defaultType_ = 0;
    } else if (auto d = module_->Device(n); d && d->type != kKelNoDevice) {
        defaultDevice_ = n;
        defaultType_ = d->type;
    }
    FillGrid(n);
}

void TfmVrinConfig::CopyDefault(bool commandListsOnly) {
    const int n = CurrentDevice();
    if (defaultDevice_ == 0 || n == defaultDevice_) return;
    module_->CopyFromDefault(defaultDevice_, n, commandListsOnly);
    FillGrid(n);
}

int TfmVrinConfig::AskDeviceCount() {
    if (!cbAddMultiple->isChecked()) return 1;
    const int most = KelMaxAddCount(module_->CommClass(), CurrentDevice());
    core::TNumberBox box(grdDevices->viewport());
    const QRect r = grdDevices->visualRect(grdDevices->model()->index(grdDevices->currentRow(), 2));
    box.Setup(r.top(), r.left(), most, 1, 1, "Number To Add:");
    return box.Execute();
}

void TfmVrinConfig::ChooseDeviceType(int type) {
    const int first = CurrentDevice();
    if (first == 0) return;
    const int count = type == kKelNoDevice ? 1 : AskDeviceCount();
    int last = first;
    if (count > 0) {
        const int limit = module_->Limit();
        for (int n = first; n < first + count && n <= limit; ++n) {
            const auto d = module_->Device(n);
            if (!d) break;
            if (auto question = KelTypeChangeQuestion(d->type, type); question && !Confirm(*question)) break;
            module_->ChangeDeviceType(n, type);
            last = n;
        }
    }
    FillGrid(last);
}

void TfmVrinConfig::ChooseClass(int commClass) {
    const int n = CurrentDevice();
    module_->ChangeClass(commClass);
    wwDBComClass->setCurrentIndex(module_->CommClass() == kKelClassA ? 1 : 0);
    FillGrid(n <= module_->Limit() ? n : 1);
}

QLineEdit* TfmVrinConfig::SerialFieldFor(int type) const {
    return type == kKelPlavex ? edPlxSerial : edVyroSerial;
}

QLineEdit* TfmVrinConfig::LabelFieldFor(int type) const {
    return type == kKelPlavex ? edPlxLabel : edVyroLabel;
}

bool TfmVrinConfig::TryOk() {
    const auto device = module_->Device(CurrentDevice());
    if (!device || device->type == kKelNoDevice) return true;
    QLineEdit* label = LabelFieldFor(device->type);
    const QString typedLabel = label->text();
    // A refusal already on its way from leaving the field holds the window open without a second word.
    if (refusalPending_ || !ValidateSerialNumber(SerialFieldFor(device->type))) return false;
    // The list refilled for the serial shows the stored label again.
    label->setText(typedLabel);
    LabelEdited(label);
    return true;
}

bool TfmVrinConfig::ValidateSerialNumber(QLineEdit* field) {
    // Message boxes take the focus away, which ends the edit a second time.
    if (checkingSerial_) return false;
    checkingSerial_ = true;
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{checkingSerial_};
    const int n = CurrentDevice();
    const auto device = module_->Device(n);
    if (!device) return false;
    const std::string typed = field->text().toStdString();
    // A refused entry stays in the field to be mended, told beside it without a box, which would take the
    // keys typed after it; the cancelled warning puts the stored serial back. The keyboard goes back to the
    // field once the leaving of it is done.
    auto refuse = [&](const std::string& message) {
        if (message.empty()) field->setText(Q(device->serial));
        refusalPending_ = true;
        QMetaObject::invokeMethod(
            this,
            [this, back = QPointer<QLineEdit>(SerialFieldFor(device->type)), message] {
                refusalPending_ = false;
                if (!back) return;
                back->setFocus(Qt::OtherFocusReason);
                if (!message.empty()) ui::Prompt().Notice(message, ui::MsgKind::Error);
            },
            Qt::QueuedConnection);
        return false;
    };
    if (typed == device->serial) return true;
    const SerialEntry entry = CheckSerialEntry(typed);
    std::string serial = entry.value;
    switch (entry.kind) {
        case SerialEntry::Kind::Refuse:
            return refuse(entry.message);
        case SerialEntry::Kind::AddressCode:
            if (auto other = module_->TakeDeviceByAddressCode(typed)) {
                FillGrid(*other);
                if (auto d = module_->Device(*other)) SerialFieldFor(d->type)->setFocus();
                return true;
            }
            [[fallthrough]];
        case SerialEntry::Kind::AskPadding: {
            const int answer =
                ShowSerialNumberWarning(entry.offerPadded ? entry.padded : "", entry.withCheckDigit);
            auto chosen = SerialAfterWarning(entry, typed, answer);
            if (!chosen) return refuse("");
            serial = *chosen;
            break;
        }
        case SerialEntry::Kind::Accept:
            break;
    }
    const auto holder = module_->FindSerialHolder(serial, n, kelOverride_);
    if (holder && !Confirm(DuplicateSerialQuestion(serial, *holder))) {
        field->setText(Q(device->serial));
        return false;
    }
    module_->StoreSerial(n, serial, holder);
    FillGrid(n);
    field->setText(Q(serial));
    return true;
}

void TfmVrinConfig::LabelEdited(QLineEdit* field) {
    const int n = CurrentDevice();
    const auto d = module_->Device(n);
    if (!d || d->type == kKelNoDevice || field->text().toStdString() == d->label) return;
    module_->SetDeviceLabel(n, field->text().toStdString());
    FillGrid(n);
}

void TfmVrinConfig::SetEncryptionKeys() {
    if (!kelOverride_ || !Confirm(kSetKeysQuestion)) return;
    try {
        module_->SetEncryptionKeys(ReadFactoryKeys(ini::IniFile(paths::ConfigFile("TAV.INI"))));
    } catch (const std::exception& e) {
        ShowError(e.what());
    }
    FillGrid(1);
}

void TfmVrinConfig::FormClose() {
    core::CurrentHelpContext = core::kNoHelpContext;
    if (closed_) return;
    closed_ = true;
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    struct Restore {
        ~Restore() { QGuiApplication::restoreOverrideCursor(); }
    } restore;
    module_->UpdateObjectsOnClose(readerPages->SupervisedOutput());
    // The pages store every change as it is made; the project has changed once the window was used.
    if (core::ProjectDataExists()) core::ProjectData().Modified = true;
}

void TfmVrinConfig::done(int result) {
    // The window closes either way; a failure that undid the objects' update goes on to the program's
    // exception handler with its prefix.
    std::exception_ptr failure;
    try {
        // A label typed into the line the user has not left yet (Escape, the close box) would be stored
        // only once the window hides, after the objects took their labels from the devices.
        if (!closed_)
            if (const auto d = module_->Device(CurrentDevice()); d && d->type != kKelNoDevice)
                LabelEdited(LabelFieldFor(d->type));
        FormClose();
    } catch (...) {
        failure = std::current_exception();
    }
    QDialog::done(result);
    if (failure) std::rethrow_exception(failure);
}

}  // namespace qor::cabinet
