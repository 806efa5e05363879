/*
 * Runs the modal window that edits one loop card: a page of card settings with the model defaults,
 * and a grid page each for sensors and modules. The form keeps track of the selected cell and
 * hands changes to editor_, then reads the outcome back into its fields and rows. While code
 * writes to the widgets, filling_ is raised so that the signals this sets off are not taken for
 * input. The card is loaded at the first show, and opened_ marks that this succeeded. Closing goes
 * through done, which asks about unsaved changes before it closes the model.
 */
#include "loopdevices/forms/TolkEditorForm.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QShowEvent>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "core/CommonRoutines.h"
#include "core/HelpContext.h"
#include "core/LoopCardRoutines.h"
#include "core/controls/NumberBox.h"
#include "core/forms/FormPlacement.h"
#include "core/forms/TypedTextGuard.h"
#include "core/forms/WindowHabits.h"
#include "loopdevices/CorvelEditor.h"
#include "loopdevices/LoopPickers.h"
#include "loopdevices/forms/LoopDevicesFormsInternal.h"
#include "loopdevices/forms/LoopPickerForms.h"
#include "loopdevices/forms/VunEditorForm.h"
#include "platform/log/Log.h"

namespace qor::loopdevices {

namespace {

using detail::Q;
constexpr int kCardHelp = 116, kSensorHelp = 117, kModuleHelp = 118;
// These captions are also the keys of chkModule and the field names passed to SetDefaultFlag. A
// changed caption has to be changed in ShowModuleDefault and LoadCard as well, which look the
// boxes up by the same text.
const char* const kModuleBoxes[] = {"Class A",     "WTM Delay", "Fast Polling", "Soft Short",
                                    "Stand Alone", "Alarm Vfy", "Alt Alarm Vfy"};
// Each text serves as the caption, as the key of lblSensor and cbSensor, and as the field name
// given to the editor for choices, current text and changes.
const char* const kSensorEditors[] = {
    "Sensitivity", "Alternate Sensitivity", "Alarm Verification", "Alternate Alarm Verification",
    "Pre Alarm",   "Alternate Pre Alarm",   "Device Type"};

using detail::Button;

}  // namespace

// The form lives on the stack for the length of the modal run, and its destructor clears the help
// context on return. The result is not needed, because the form saves by itself.
void OpenTolkEditor(int cabinet, int slot) {
    TfmVelsor form(cabinet, slot);
    ui::Prompt().RunModal(form);
}

// Builds the widgets but reads no card data: the editor object is made here, and showEvent opens
// it. The signal handlers reach the card through editor_, so it is created before the pages that
// connect them.
TfmVelsor::TfmVelsor(int cabinet, int slot, QWidget* parent)
    : QDialog(parent),
      placementFile(core::FormsIniPath()),
      lblCabinet(new QLabel(this)),
      lblSlot(new QLabel(this)),
      lblCabinetNumber(new QLabel(this)),
      lblController(new QLabel(this)),
      pnlAddresses(new QLabel(" Device Addresses Used:", this)),
      lblAddressCount(new QLabel(this)),
      pcPages(new QTabWidget(this)),
      fastPollTimer(new QTimer(this)),
      btnOK(Button(this, "btnOK", "OK")),
      btnCancel(Button(this, "btnCancel", "Cancel")),
      btnChangeAddress(Button(this, "btnChangeAddress", "Change Address")),
      btnDeleteSelected(Button(this, "btnDeleteSelected", "Delete Selected")),
      btnDeleteAll(Button(this, "btnDeleteAll", "Delete All")),
      btnCopyDefaults(Button(this, "btnCopyDefaults", "Copy Defaults")),
      btnConvert(Button(this, "btnConvert", "Convert")),
      cabinet_(cabinet),
      slot_(slot),
      linkImages_(MakeLinkImages(this)) {
    setObjectName("TfmVelsor");
    setWindowTitle("TOLK Configuration");
    setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint |
                   Qt::WindowCloseButtonHint);
    core::CurrentHelpContext = kCardHelp;
    editor_ = std::make_unique<TTolkEditor>(cabinet, slot);

    auto* top = new QHBoxLayout;
    for (QLabel* l : {lblCabinet, lblSlot, lblCabinetNumber, lblController, pnlAddresses, lblAddressCount})
        top->addWidget(l);
    pcPages->addTab(BuildCardPage(), "Card Parameters");
    // The sensor and module pages start as empty widgets, and EnsureGrid fills them. Their
    // positions matter: ShowPage, PageGrid and EnsureGrid take index 1 for sensors and 2 for
    // modules.
    pcPages->addTab(new QWidget(pcPages), "Sensors");
    pcPages->addTab(new QWidget(pcPages), "Modules");
    // Page changes before the card is loaded are ignored, because ShowPage asks the editor for
    // addresses and grid contents.
    connect(pcPages, &QTabWidget::currentChanged, this, [this](int page) {
        if (opened_) ShowPage(page);
    });

    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {btnChangeAddress, btnDeleteSelected, btnDeleteAll, btnCopyDefaults, btnConvert})
        buttons->addWidget(b);
    buttons->addStretch();
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    btnCopyDefaults->setToolTip("Copy default device data from another Q-TOLK");
    // The window starts on the card page, where these four have nothing to act on. ShowPage swaps
    // them with Copy Defaults when a grid page comes up.
    for (QPushButton* b : {btnChangeAddress, btnDeleteSelected, btnDeleteAll, btnConvert}) b->hide();
    // An unchanged card closes without being written. If saving fails, Save has already shown the
    // reason and the dialog stays open with the user's changes.
    connect(btnOK, &QPushButton::clicked, this, [this] {
        if (!editor_->Modified || Save()) accept();
    });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnDeleteSelected, &QPushButton::clicked, this, [this] { DeleteSelected(); });
    connect(btnDeleteAll, &QPushButton::clicked, this, [this] { DeleteAll(); });
    connect(btnChangeAddress, &QPushButton::clicked, this, [this] { ChangeAddress(); });
    connect(btnCopyDefaults, &QPushButton::clicked, this, [this] { CopyDefaults(); });
    connect(btnConvert, &QPushButton::clicked, this, [this] { Convert(); });
    // Each tick moves to the next of the five colours and wraps from 4 back to 0. At the interval
    // of 5000 ms set in ShowFastPollLabel, a full round takes 25 seconds. The label is missing
    // until the module grid has been made, hence the test.
    connect(fastPollTimer, &QTimer::timeout, this, [this] {
        static const char* colours[] = {"red", "blue", "green", "maroon", "black"};
        flashStep_ = (flashStep_ + 1) % 5;
        if (lblFastPoll)
            lblFastPoll->setStyleSheet(
                QString("background-color: %1; color: white").arg(colours[flashStep_]));
    });

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(pcPages, 1);
    layout->addLayout(buttons);
    core::RestoreFormPlacement(*this, placementFile);
}

// The help context is shared by the whole program. It is cleared here as well as in done, because
// a card that failed to open is closed through QDialog::done and does not pass through this
// class's version.
TfmVelsor::~TfmVelsor() { core::CurrentHelpContext = core::kNoHelpContext; }

namespace {
// The model defaults' labels, in bytes of the code page.
constexpr std::size_t kDefaultLabelLength = 30;
}  // namespace

// Builds the card page with its signals connected but without card values, which LoadCard sets
// later. User actions are taken from clicked where possible; where a signal also fires for changes
// made by code, the handler tests filling_.
QWidget* TfmVelsor::BuildCardPage() {
    auto* page = new QWidget(pcPages);
    auto* grid = new QGridLayout(page);
    // Radio buttons exclude each other within one parent, so each pair gets its own group box and
    // the four pairs stay independent. The second button is checked at first so that no pair
    // starts without a choice.
    auto radioBox = [&](const char* caption, const char* a, const char* b, QRadioButton*& ra,
                        QRadioButton*& rb) {
        auto* box = new QGroupBox(caption, page);
        auto* l = new QVBoxLayout(box);
        ra = new QRadioButton(a, box);
        rb = new QRadioButton(b, box);
        l->addWidget(ra);
        l->addWidget(rb);
        rb->setChecked(true);
        return box;
    };
    grid->addWidget(radioBox("Wiring Class", "Class A", "Class B", rbClassA, rbClassB), 0, 0);
    grid->addWidget(radioBox("Device Series", "A Series", "B Series", rbASeries, rbBSeries), 0, 1);
    grid->addWidget(radioBox("Polling LED Action", "Blink", "No Blink", rbBlink, rbNoBlink), 0, 2);
    grid->addWidget(radioBox("Supervisory", "Latching", "Non Latching", rbLatching, rbNonLatching), 0, 3);
    // All three settings are read again whichever button was clicked, so one handler serves six
    // buttons. It listens to clicked, which setChecked does not emit, so loading a card does not
    // mark it modified.
    for (QRadioButton* r : {rbClassA, rbClassB, rbBlink, rbNoBlink, rbLatching, rbNonLatching})
        connect(r, &QRadioButton::clicked, this, [this] {
            TolkCardSettings& c = editor_->Card;
            c.classA = rbClassA->isChecked();
            c.blink = rbBlink->isChecked();
            c.latching = rbLatching->isChecked();
            editor_->SetModified();
        });
    // The editor can turn down the change to A Series, and the choice then goes back to B. Setting
    // the button from code emits no clicked, so this does not call ChooseSeries(false).
    connect(rbASeries, &QRadioButton::clicked, this, [this] {
        if (!editor_->ChooseSeries(true)) rbBSeries->setChecked(true);
    });
    connect(rbBSeries, &QRadioButton::clicked, this, [this] { editor_->ChooseSeries(false); });

    auto* linkBox = new QGroupBox("Device Link Graphics", page);
    auto* ll = new QHBoxLayout(linkBox);
    cbLinkGraphics = new QComboBox(linkBox);
    for (int i = 1; i <= 9; ++i) cbLinkGraphics->addItem(QString("Graphic Set %1").arg(i));
    egridSample = new TLinkSample(1, linkBox);
    egridSample->SetImages(linkImages_);
    // Each graphic set takes four consecutive pictures in the list. With Graphic Set 3 chosen the
    // combo index is 2, so sample row 1 shows picture 2 * 4 + 1 = 9. A combo without a selection
    // reports -1 and is treated as the first set.
    egridSample->OnGetImageIndex = [this](int row, int, int& index) {
        index = std::max(0, cbLinkGraphics->currentIndex()) * 4 + row;
    };
    connect(cbLinkGraphics, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int index) {
        // currentIndexChanged also fires when LoadCard sets the stored style, and that must not
        // mark the card modified.
        if (filling_) return;
        editor_->Card.style = std::max(0, index);
        editor_->SetModified();
        // The device grids draw their link pictures from the same combo index, so a repaint is
        // enough and no cell is rewritten. A grid that has not been made yet is a null entry.
        for (auto* g : grid_)
            if (g) g->viewport()->update();
        egridSample->update();
    });
    ll->addWidget(cbLinkGraphics);
    ll->addWidget(egridSample);
    grid->addWidget(linkBox, 1, 0, 1, 4);

    auto* defaults = new QGroupBox("  Default Settings", page);
    auto* dl = new QHBoxLayout(defaults);
    pcDefaults = new QTabWidget(defaults);
    tvDefModules = new QTreeWidget(pcDefaults);
    tvDefSensors = new QTreeWidget(pcDefaults);
    for (QTreeWidget* t : {tvDefModules, tvDefSensors}) t->setHeaderHidden(true);
    // The defaults are long columns of settings: they scroll rather than make the window taller than the
    // smallest screen.
    auto* modPage = new QWidget(pcDefaults);
    auto* mp = new QHBoxLayout(modPage);
    mp->addWidget(tvDefModules);
    mp->addWidget(core::Scrolled(BuildModuleDefaults()), 1);
    auto* sensPage = new QWidget(pcDefaults);
    auto* sp = new QHBoxLayout(sensPage);
    sp->addWidget(tvDefSensors);
    sp->addWidget(core::Scrolled(BuildSensorDefaults()), 1);
    pcDefaults->addTab(modPage, "Modules");
    pcDefaults->addTab(sensPage, "Sensors");
    connect(tvDefModules, &QTreeWidget::currentItemChanged, this, [this] { ShowModuleDefault(); });
    connect(tvDefSensors, &QTreeWidget::currentItemChanged, this, [this] { ShowSensorDefault(); });
    connect(pcDefaults, &QTabWidget::currentChanged, this,
            [this](int page) { page == 0 ? ShowModuleDefault() : ShowSensorDefault(); });
    dl->addWidget(pcDefaults);
    grid->addWidget(defaults, 2, 0, 1, 4);
    return page;
}

// Lays out the fields for one module model and connects them to the editor. The handlers look up
// the tree's current definition at the moment they run, so the same widgets serve whichever model
// is selected.
QWidget* TfmVelsor::BuildModuleDefaults() {
    auto* w = new QWidget(this);
    auto* g = new QGridLayout(w);
    lblModDescriptor = new QLabel(w);
    edModLabel = new QLineEdit(w);
    core::HoldInCodePage(*edModLabel, kDefaultLabelLength);
    cbModDeviceType = new QComboBox(w);
    cbModPersonality = new QComboBox(w);
    seModMaxDelta = new QSpinBox(w);
    seModMaxDelta->setRange(0, 9);
    cbModDelay = new QComboBox(w);
    btnModReset = new QPushButton("Reset", w);
    btnModReset->setToolTip("Reset device settings to default values");
    g->addWidget(lblModDescriptor, 0, 0, 1, 2);
    // The row counter runs on through the whole panel: five fields take rows 1 to 5, seven check
    // boxes rows 6 to 12, and Reset lands in row 13.
    int r = 1;
    for (auto [caption, widget] :
         std::initializer_list<std::pair<const char*, QWidget*>>{{"Label Text", edModLabel},
                                                                 {"Device Type", cbModDeviceType},
                                                                 {"Personality Code", cbModPersonality},
                                                                 {"Max Delta Count", seModMaxDelta},
                                                                 {"Delay", cbModDelay}}) {
        lblModule[caption] = new QLabel(caption, w);
        // ShowModuleDefault finds the field through its label's buddy when it hides the two
        // together, so a field without this link could not be hidden.
        lblModule[caption]->setBuddy(widget);
        g->addWidget(lblModule[caption], r, 0);
        g->addWidget(widget, r++, 1);
    }
    for (const char* caption : kModuleBoxes) {
        auto* box = new QCheckBox(caption, w);
        chkModule[caption] = box;
        g->addWidget(box, r++, 0, 1, 2);
        connect(box, &QCheckBox::clicked, this, [this, caption = std::string(caption)](bool on) {
            if (auto* d = CurrentDefinition(TolkGrid::Modules)) {
                // The panel is read again after the change, so the box shows what the editor
                // holds, and the other fields follow if the flag affects them.
                editor_->SetDefaultFlag(*d, caption, on);
                ShowModuleDefault();
            }
        });
    }
    g->addWidget(btnModReset, r, 0);
    // Each typed character goes through the label's key filter. The field is rewritten only when
    // the filter changed something, since setText moves the cursor to the end. textEdited is not
    // emitted for setText, so the handler does not call itself.
    connect(edModLabel, &QLineEdit::textEdited, this, [this](const QString& text) {
        std::string t = text.toStdString();
        for (char& c : t) c = TolkDefaultLabelKey(c);
        if (Q(t) != text) edModLabel->setText(Q(t));
        if (auto* d = CurrentDefinition(TolkGrid::Modules)) editor_->SetDefaultLabel(*d, t);
    });
    // Connects a combo to one named field of the selected model. The activated signal comes from
    // the user's choice and not from FillCombo. The panel is then shown again because the fields
    // on view depend on the module's data.
    auto chooser = [this](QComboBox* combo, const char* editor) {
        connect(combo, qOverload<int>(&QComboBox::activated), this, [this, combo, editor](int) {
            if (auto* d = CurrentDefinition(TolkGrid::Modules)) {
                editor_->ChooseDefault(*d, editor, combo->currentText().toStdString());
                ShowModuleDefault();
            }
        });
    };
    chooser(cbModDeviceType, "Device Type");
    chooser(cbModPersonality, "Personality Code");
    chooser(cbModDelay, "Delay");
    // valueChanged fires for setValue too. Without the filling_ test, showing a model would write
    // the displayed number back into its defaults.
    connect(seModMaxDelta, qOverload<int>(&QSpinBox::valueChanged), this, [this](int v) {
        if (filling_) return;
        if (auto* d = CurrentDefinition(TolkGrid::Modules)) editor_->SetDefaultMaxDelta(*d, v);
    });
    connect(btnModReset, &QPushButton::clicked, this, [this] {
        if (auto* d = CurrentDefinition(TolkGrid::Modules)) {
            editor_->ResetDefault(*d);
            ShowModuleDefault();
        }
    });
    return w;
}

// Builds the sensor counterpart of the module panel, with one combo for each entry of
// kSensorEditors. Seven combos take rows 2 to 8, the two check boxes rows 9 and 10, and Reset row
// 11.
QWidget* TfmVelsor::BuildSensorDefaults() {
    auto* w = new QWidget(this);
    auto* g = new QGridLayout(w);
    lblSensDescriptor = new QLabel(w);
    edSensLabel = new QLineEdit(w);
    core::HoldInCodePage(*edSensLabel, kDefaultLabelLength);
    g->addWidget(lblSensDescriptor, 0, 0, 1, 2);
    g->addWidget(new QLabel("Label Text", w), 1, 0);
    g->addWidget(edSensLabel, 1, 1);
    int r = 2;
    for (const char* editor : kSensorEditors) {
        auto* label = new QLabel(editor, w);
        auto* combo = new QComboBox(w);
        lblSensor[editor] = label;
        cbSensor[editor] = combo;
        g->addWidget(label, r, 0);
        g->addWidget(combo, r++, 1);
        // The captured editor points to a string literal in kSensorEditors, which lasts as long as
        // the program, so the handler can keep the bare pointer after the loop.
        connect(combo, qOverload<int>(&QComboBox::activated), this, [this, combo, editor](int) {
            if (auto* d = CurrentDefinition(TolkGrid::Sensors)) {
                editor_->ChooseDefault(*d, editor, combo->currentText().toStdString());
                ShowSensorDefault();
            }
        });
    }
    chkSensFastPolling = new QCheckBox("Fast Polling", w);
    chkSensWtmDelay = new QCheckBox("WTM Delay", w);
    btnSensReset = new QPushButton("Reset", w);
    btnSensReset->setToolTip("Reset device settings to default values");
    g->addWidget(chkSensFastPolling, r++, 0, 1, 2);
    g->addWidget(chkSensWtmDelay, r++, 0, 1, 2);
    g->addWidget(btnSensReset, r, 0);
    for (QCheckBox* box : {chkSensFastPolling, chkSensWtmDelay})
        connect(box, &QCheckBox::clicked, this, [this, box](bool on) {
            // The box's own caption is the field name passed to the editor, so the text on screen
            // and the name the editor knows must stay the same.
            if (auto* d = CurrentDefinition(TolkGrid::Sensors))
                editor_->SetDefaultFlag(*d, box->text().toStdString(), on);
        });
    connect(edSensLabel, &QLineEdit::textEdited, this, [this](const QString& text) {
        std::string t = text.toStdString();
        for (char& c : t) c = TolkDefaultLabelKey(c);
        if (Q(t) != text) edSensLabel->setText(Q(t));
        if (auto* d = CurrentDefinition(TolkGrid::Sensors)) editor_->SetDefaultLabel(*d, t);
    });
    connect(btnSensReset, &QPushButton::clicked, this, [this] {
        if (auto* d = CurrentDefinition(TolkGrid::Sensors)) {
            editor_->ResetDefault(*d);
            ShowSensorDefault();
        }
    });
    return w;
}

// --- opening ---

void TfmVelsor::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A dialog gets a show event each time it becomes visible, but the card is loaded once. A
    // second load would replace the user's unsaved edits.
    if (opened_) return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    std::vector<std::string> invalid;
    try {
        invalid = editor_->Open();
        LoadCard();
    } catch (const std::exception& e) {
        // The wait cursor is taken off before the message appears, so the user does not have to
        // answer it under an hourglass. Each setOverrideCursor needs exactly one restore, on this
        // path and on the normal one.
        QApplication::restoreOverrideCursor();
        log::Error(std::string("Opening the addressable loop card: ") + e.what());
        ui::Prompt().MessageDlg(e.what(), ui::MsgKind::Error, ui::MsgButton::OK);
        // Closing waits until this show event has returned to the event loop. The base class
        // version is called by name, which passes over this class's save question and placement
        // saving for a card that was not loaded.
        QTimer::singleShot(0, this, [this] { QDialog::done(QDialog::Rejected); });
        return;
    }
    QApplication::restoreOverrideCursor();
    // Set only after the load has succeeded. From here on page changes are acted on, and done asks
    // about unsaved changes.
    opened_ = true;
    // Both device grids made with the card's devices in them, and the window opened large enough for the
    // largest of its pages: it keeps its size as the user goes from page to page.
    EnsureGrid(TolkGrid::Sensors);
    EnsureGrid(TolkGrid::Modules);
    core::ShowHeadingsWhole(*this);
    core::OpenToContent(*this);
    // Devices that do not fit the selection are reported but do not stop the card from opening.
    // The warning comes after the grids are filled and the window has its size.
    if (!invalid.empty())
        ui::Prompt().MessageDlg(
            "The following devices are not valid with the selected Market Place or Brand "
            ":\r\n\r\n" +
                core::JoinInColumns(invalid, 3),
            ui::MsgKind::Warning, ui::MsgButton::OK);
    ShowAddressCount();
    editor_->UpdateFastPollWarning();
    ShowFastPollLabel();
}

// Copies the opened card into the widgets of the card page. filling_ stays up while the settings
// and trees are written, and is lowered before the first models are selected.
void TfmVelsor::LoadCard() {
    filling_ = true;
    core::CurrentHelpContext = kCardHelp;
    lblCabinetNumber->setText(QString("Cabinet Number: %1").arg(cabinet_));
    lblSlot->setText(QString("Slot: %1").arg(slot_));
    lblCabinet->setText(Q("Cabinet: " + editor_->CabinetLabel()));
    lblController->setText(Q("TOLK: " + editor_->DovLabel()));
    const TolkCardSettings& c = editor_->Card;
    (c.classA ? rbClassA : rbClassB)->setChecked(true);
    (c.aSeries ? rbASeries : rbBSeries)->setChecked(true);
    (c.blink ? rbBlink : rbNoBlink)->setChecked(true);
    (c.latching ? rbLatching : rbNonLatching)->setChecked(true);
    cbLinkGraphics->setCurrentIndex(c.style);
    for (const char* e : {"Pre Alarm", "Alternate Pre Alarm"}) {
        cbSensor[e]->setVisible(editor_->PreAlarmSupported());
        lblSensor[e]->setVisible(editor_->PreAlarmSupported());
    }
    chkModule["Soft Short"]->setVisible(editor_->SoftShortAllowed());
    BuildDefaultTrees();
    btnCopyDefaults->setEnabled(editor_->HasOtherCards());
    // This has to come before the selections below: ShowModuleDefault and ShowSensorDefault return
    // at once while filling_ is up, and the default fields would stay blank.
    filling_ = false;
    core::ApplyGridTitleColors(*this);
    if (tvDefModules->topLevelItemCount() > 0) tvDefModules->setCurrentItem(tvDefModules->topLevelItem(0));
    if (tvDefSensors->topLevelItemCount() > 0) tvDefSensors->setCurrentItem(tvDefSensors->topLevelItem(0));
    ShowModuleDefault();
}

void TfmVelsor::BuildDefaultTrees() {
    // The map's keys are tree items, which clear() destroys. It is emptied first so that a
    // selection signal sent while the trees are rebuilt finds no definition instead of an outdated
    // one.
    nodes_.clear();
    for (TolkGrid grid : {TolkGrid::Modules, TolkGrid::Sensors}) {
        QTreeWidget* tree = grid == TolkGrid::Modules ? tvDefModules : tvDefSensors;
        tree->clear();
        for (const auto& node : editor_->DefaultTree(grid)) {
            auto* root = new QTreeWidgetItem(tree, QStringList{Q(node.model)});
            // The root stands for the model's first part, so parts must not be empty. A model with
            // one part gets no children. One with three parts gets a root and three children, with
            // the root and the first child leading to the same definition.
            nodes_[root] = node.parts.front();
            if (node.parts.size() > 1)
                for (TTolk_DeviceDefinition* d : node.parts) {
                    auto* child = new QTreeWidgetItem(root, QStringList{Q(d->ShortDescriptor)});
                    nodes_[child] = d;
                }
        }
    }
}

// --- pages ---

TolkGrid TfmVelsor::PageGrid() const {
    // The card page also answers Modules. ShowAddressCount tests for that page before it asks, and
    // the buttons that use this are hidden there.
    return pcPages->currentIndex() == 1 ? TolkGrid::Sensors : TolkGrid::Modules;
}

void TfmVelsor::ShowPage(int page) {
    if (pcPages->currentIndex() != page) {
        pcPages->setCurrentIndex(page);  // comes back here through the page signal
        // Once the card is open, the page signal has already run this method for the new page, and
        // going on would do the work twice. Before that the signal handler does nothing, so the
        // rest has to run here.
        if (opened_) return;
    }
    // The drop-down lies over a cell of the page being left, so it is closed before anything else
    // changes.
    HideCellLists();
    const bool card = page == 0;
    btnCopyDefaults->setVisible(card);
    for (QPushButton* b : {btnChangeAddress, btnDeleteSelected, btnDeleteAll, btnConvert})
        b->setVisible(!card);
    if (card) {
        core::CurrentHelpContext = kCardHelp;
        pnlAddresses->setText(" Device Addresses Used:");
        ShowAddressCount();
        return;
    }
    const TolkGrid grid = page == 1 ? TolkGrid::Sensors : TolkGrid::Modules;
    const bool sensors = grid == TolkGrid::Sensors;
    core::CurrentHelpContext = sensors ? kSensorHelp : kModuleHelp;
    EnsureGrid(grid);
    btnDeleteSelected->setToolTip(sensors ? "Delete Selected Sensor" : "Delete Selected Module");
    btnDeleteAll->setToolTip(sensors ? "Delete All Sensors" : "Delete All Modules");
    btnChangeAddress->setToolTip(sensors ? "Change Sensor Address" : "Change Module Address");
    btnConvert->setToolTip("Preform database conversion");
    pnlAddresses->setText(sensors ? " Sensor Addresses Used:" : " Module Addresses Used:");
    ShowAddressCount();
    SetButtons();
}

// Makes the grid for one kind of device at its first use and does nothing after that, so callers
// can ask for it freely. The editor must be open by then, since the columns, the texts and the
// devices come from it.
void TfmVelsor::EnsureGrid(TolkGrid grid) {
    const int i = Index(grid);
    if (grid_[i]) return;
    QWidget* page = pcPages->widget(grid == TolkGrid::Sensors ? 1 : 2);
    auto* layout = new QGridLayout(page);
    auto* g = new core::TQorColorStringGrid(page);
    g->setObjectName(grid == TolkGrid::Sensors ? "sgSensors" : "sgModules");
    const auto columns = editor_->Columns(grid);
    g->setColumnCount(static_cast<int>(columns.size()));
    // Row 0 holds the headings, so a device's row number is its address on the card: row 1 is
    // address 1. The editor's calls use the same numbers.
    g->setRowCount(kTolkRows + 1);
    g->SetFixedRows(1);
    g->SetFixedCols(2);
    // Rows as high as a line of the grid's text at the desktop's font size (20 px at the common one).
    g->SetDefaultRowHeight(std::max(20, g->fontMetrics().height() + 2));
    g->SetImages(linkImages_);
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    std::string checks;
    // Columns are recognised by their heading text and not by position, because the editor decides
    // which ones there are. Here and in the handlers below, the text in row 0 identifies the
    // column.
    for (std::size_t c = 0; c < columns.size(); ++c) {
        g->SetCell(static_cast<int>(c), 0, columns[c]);
        const std::string& h = columns[c];
        if (h == tolkcol::kLabel) {
            core::HoldCellsInCodePage(*g, static_cast<int>(c), core::kMaxLabelLength);
            // The user's labels neither widen the window that opens on them nor move the columns after
            // theirs as they are typed: a long one shows whole where the mouse rests on it.
            core::KeepUsersTexts(*g, static_cast<int>(c));
        }
        // Collects the check box columns as a comma-separated list of indexes: columns 4, 5 and 7
        // would give "4,5,7".
        if (h == tolkcol::kWfDelay || h == tolkcol::kFastPolling || h == tolkcol::kStandalone ||
            h == tolkcol::kClassA || h == tolkcol::kAlarmVfy || h == tolkcol::kAltAlarmVfy ||
            h == tolkcol::kSoftShort)
            checks += (checks.empty() ? "" : ",") + std::to_string(c);
    }
    g->SetCheckBoxColumns(checks);
    // Link pictures go in column 1 of the device rows. The editor returns a negative number for a
    // row without a link, and index is then left as it was. Image 2 in Graphic Set 2 gives 1 * 4 +
    // 2 = 6.
    g->OnGetImageIndex = [this, grid](int row, int col, core::CellState, int& index, core::QorAlign&) {
        if (col != 1 || row < 1) return;
        const int image = editor_->LinkImage(grid, row);
        if (image >= 0) index = std::max(0, cbLinkGraphics->currentIndex()) * 4 + image;
    };
    // Every text the library can put in a column shows whole, beside the link's picture: the window opens
    // wide enough for them, and no column moves as devices are placed.
    for (std::size_t c = 0; c < columns.size(); ++c) {
        QStringList texts;
        for (const std::string& text : editor_->ColumnTexts(grid, columns[c])) texts << Q(text);
        if (!texts.isEmpty()) core::HoldColumnTexts(*g, static_cast<int>(c), texts);
    }
    // Covers moves by mouse and by keyboard. SelectCell moves the current cell itself under
    // filling_, and this test keeps that from calling it a second time.
    connect(g, &QTableWidget::currentCellChanged, this, [this, grid, g](int row, int col) {
        if (filling_ || row < 1 || col < 0) return;
        SelectCell(grid, row, g->Cell(col, 0));
    });
    connect(g, &QTableWidget::cellClicked, this, [this, grid, g](int row, int col) {
        if (row >= 1 && g->IsCheckBoxColumn(col)) ClickCheckCell(grid, row, g->Cell(col, 0));
    });
    g->installEventFilter(this);
    // The list is placed over its cell once, when the cell is selected, and does not move with the
    // rows. Left open during scrolling, it would cover a different device.
    connect(g->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { HideCellLists(); });
    // itemChanged reports every change to a cell, including those made by ShowRow, so filling_
    // separates the user's typing from a refresh. Changes outside the label column are ignored.
    connect(g, &QTableWidget::itemChanged, this, [this, grid](QTableWidgetItem* item) {
        if (filling_ || item->row() < 1 || item->column() != editor_->ColumnOf(grid, tolkcol::kLabel)) return;
        const std::string typed = item->text().toStdString();
        // Text the label cannot hold (too long, or a character outside the code page) is refused with the
        // reason and the cell shows the stored label again; nothing is cut without a word.
        const std::optional<std::string> label =
            core::AcceptTypedText(Q(CorvelGridText(typed)), core::kMaxLabelLength);
        if (label) editor_->SetLabel(grid, item->row(), *label);
        // The row is shown again after a refusal, and also when the accepted text differs from
        // what was typed, so the cell ends up with the stored label.
        if (!label || *label != typed) ShowRow(grid, item->row());
    });
    // One list serves the whole grid. As a child of the viewport it uses the same coordinates as
    // visualRect, which is how SelectCell lays it over a cell.
    auto* list = new QComboBox(g->viewport());
    list->hide();
    connect(list, qOverload<int>(&QComboBox::activated), this, [this, grid](int) { CellListChosen(grid); });
    cellList_[i] = list;
    // The pointer must be stored before ShowGrid below, because ShowGrid and ShowRow return
    // without doing anything for a grid that is not in grid_.
    grid_[i] = g;
    layout->addWidget(g, 0, 0, 1, 2);
    cbAddMultiple[i] = new QCheckBox("Add Multiple", page);
    layout->addWidget(cbAddMultiple[i], 1, 0);
    if (grid == TolkGrid::Modules) {
        lblFastPoll = new QLabel(page);
        lblFastPoll->setToolTip("Response time will be greater than 3 seconds!");
        layout->addWidget(lblFastPoll, 1, 1);
        ShowFastPollLabel();
    }
    ShowGrid(grid);
    core::ApplyGridTitleColors(*page);
}

void TfmVelsor::ShowRow(TolkGrid grid, int row) {
    auto* g = grid_[Index(grid)];
    if (!g) return;
    const auto texts = editor_->RowTexts(grid, row);
    // The earlier state is put back instead of being cleared, because ShowGrid calls this once per
    // row with filling_ already up. Clearing it after row 1 would let the later rows pass as typed
    // labels.
    const bool old = filling_;
    filling_ = true;
    for (std::size_t c = 0; c < texts.size(); ++c) {
        const QTableWidgetItem* it = g->item(row, static_cast<int>(c));
        // Cells that already show the right text are skipped, which saves a change signal for
        // each. A cell without an item counts as empty, so no item is made just to hold an empty
        // text.
        if (it == nullptr ? texts[c].empty() : it->text() == Q(texts[c])) continue;
        g->SetCell(static_cast<int>(c), row, texts[c]);
    }
    filling_ = old;
}

// Rewrites all device rows with painting held back until the end. filling_ is down when this
// returns, whatever it was before, so a caller in the middle of its own fill would have to raise
// it again.
void TfmVelsor::ShowGrid(TolkGrid grid) {
    auto* g = grid_[Index(grid)];
    if (!g) return;
    filling_ = true;
    g->setUpdatesEnabled(false);
    for (int row = 1; row <= kTolkRows; ++row) ShowRow(grid, row);
    g->setUpdatesEnabled(true);
    g->viewport()->update();
    filling_ = false;
}

// The card page shows the sum of both kinds: 12 sensor and 5 module addresses give 17. A grid page
// counts its own kind.
void TfmVelsor::ShowAddressCount() {
    int n = 0;
    if (pcPages->currentIndex() == 0)
        n = editor_->UsedAddresses(TolkGrid::Sensors) + editor_->UsedAddresses(TolkGrid::Modules);
    else
        n = editor_->UsedAddresses(PageGrid());
    lblAddressCount->setText(QString::number(n));
}

void TfmVelsor::SetButtons() {
    const TolkGrid grid = PageGrid();
    // A device can take several addresses in a row. Moving and deleting are offered only at its
    // first one, so with any other row selected both buttons are off.
    const bool first = editor_->IsFirstAddress(grid, row_[Index(grid)]);
    btnChangeAddress->setEnabled(first);
    btnDeleteSelected->setEnabled(first);
}

void TfmVelsor::HideCellLists() {
    for (QComboBox* c : cellList_)
        if (c) c->hide();
}

QComboBox* TfmVelsor::CellList(TolkGrid grid) const {
    QComboBox* c = cellList_[Index(grid)];
    // Asks whether the list would be visible if its grid were, so the answer also holds while the
    // grid's page is in the background. A hidden list gives a null pointer.
    return c && c->isVisibleTo(grid_[Index(grid)]) ? c : nullptr;
}

// Makes a cell the current one and offers what can be done there: typing for a label, a list where
// the editor has choices. Calls from code and moves in the grid both end up here.
void TfmVelsor::SelectCell(TolkGrid grid, int row, const std::string& header) {
    EnsureGrid(grid);
    const int i = Index(grid);
    auto* g = grid_[i];
    // Row and heading are stored first, because CellListChosen takes its target from them and not
    // from the grid's current cell.
    row_[i] = row;
    header_[i] = header;
    HideCellLists();
    const int col = editor_->ColumnOf(grid, header);
    if (col < 0) return;
    if (g->currentRow() != row || g->currentColumn() != col) {
        filling_ = true;
        g->setCurrentCell(row, col);
        filling_ = false;
    }
    SetButtons();
    // Only the label of a placed device is typed into. Not opened by the move itself: a move away from a
    // label would open the cell moved to before its own triggers were set.
    g->setEditTriggers(header == tolkcol::kLabel && editor_->InUse(grid, row)
                           ? QAbstractItemView::EditTriggers(QAbstractItemView::AllEditTriggers) &
                                 ~QAbstractItemView::EditTriggers(QAbstractItemView::CurrentChanged)
                           : QAbstractItemView::EditTriggers(QAbstractItemView::NoEditTriggers));
    const auto choices = editor_->CellChoices(grid, row, header);
    if (choices.empty()) return;
    QComboBox* list = cellList_[i];
    FillCombo(list, choices, g->Cell(col, row));
    // The cell's text is not among the choices, so a starting value is preselected. This changes
    // the list alone: nothing reaches the editor until the user picks an entry and activated
    // fires.
    if (list->currentIndex() < 0) {
        if (header == tolkcol::kMaxDelta) list->setCurrentText("3");
        if (header == tolkcol::kDelay) list->setCurrentIndex(0);
    }
    list->setGeometry(g->visualRect(g->model()->index(row, col)));
    list->show();
}

// Replaces a combo's entries and selects the current text. A text that is not in the list gives
// index -1, which leaves the combo blank. The flag goes back to its earlier state because
// ShowModuleDefault and ShowSensorDefault call this in the middle of their own fill.
void TfmVelsor::FillCombo(QComboBox* combo, const std::vector<std::string>& items,
                          const std::string& current) {
    const bool old = filling_;
    filling_ = true;
    combo->clear();
    for (const auto& s : items) combo->addItem(Q(s));
    combo->setCurrentIndex(combo->findText(Q(current)));
    filling_ = old;
}

// Chooses from code what a user would choose in the open list. setCurrentIndex does not emit
// activated, so the handler is called directly. A text that the list does not offer is ignored.
void TfmVelsor::ChooseInCell(TolkGrid grid, const std::string& text) {
    QComboBox* list = cellList_[Index(grid)];
    if (!list) return;
    const int index = list->findText(Q(text));
    if (index < 0) return;
    list->setCurrentIndex(index);
    CellListChosen(grid);
}

// Carries out a choice from the cell list. A choice in the model column places devices and can
// affect both grids; in other columns it changes one field, and one row is refreshed.
void TfmVelsor::CellListChosen(TolkGrid grid) {
    const int i = Index(grid);
    const std::string text = cellList_[i]->currentText().toStdString();
    const std::string header = header_[i];
    int row = row_[i];
    HideCellLists();
    if (header == tolkcol::kModel) {
        const std::string current = editor_->Position(grid, row).Model;
        // Choosing the model that is already there changes nothing, and upper and lower case count
        // as the same.
        if (QString::compare(Q(current), Q(text), Qt::CaseInsensitive) == 0) return;
        int count = 1;
        if (cbAddMultiple[i] && cbAddMultiple[i]->isChecked()) {
            // The upper limit keeps the new devices within address 99: from row 40 at most 100 -
            // 40 = 60 can be added, filling rows 40 to 99. An answer below 1 adds nothing.
            count = AskNumber(grid, "Number To Add:", 1, 100 - row, 1);
            if (count < 1) return;
        }
        if (!editor_->AddDevices(grid, row, count, text)) {
            // The editor did not add the devices, so the row is shown again from its data.
            ShowRow(grid, row_[i]);
            return;
        }
        ShowGrid(TolkGrid::Sensors);
        ShowGrid(TolkGrid::Modules);
        const bool sensorOnly = editor_->ModuleParts(text) == 0;
        // row started out equal to row_[i], so a difference means that AddDevices moved it. The
        // selection follows the device, to the sensor grid if the model has no module parts and to
        // the module grid otherwise.
        if (row != row_[i])
            SelectCell(sensorOnly ? TolkGrid::Sensors : TolkGrid::Modules, row, tolkcol::kModel);
        // SelectCell opens the list for the cell it goes to. After a finished choice it should not
        // be standing open again.
        HideCellLists();
    } else {
        editor_->ChooseCell(grid, row, header, text);
        ShowRow(grid, row);
    }
    ShowAddressCount();
    SetButtons();
    ShowFastPollLabel();
}

bool TfmVelsor::eventFilter(QObject* watched, QEvent* event) {
    // The space bar toggles a check cell like a click; arrow keys only move.
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space)
        for (TolkGrid grid : {TolkGrid::Sensors, TolkGrid::Modules}) {
            auto* g = grid_[Index(grid)];
            if (watched != g || g->currentRow() < 1 || !g->IsCheckBoxColumn(g->currentColumn())) continue;
            ClickCheckCell(grid, g->currentRow(), g->Cell(g->currentColumn(), 0));
            // Reporting the key as handled keeps the grid from also acting on the space bar.
            return true;
        }
    return QDialog::eventFilter(watched, event);
}

void TfmVelsor::ClickCheckCell(TolkGrid grid, int row, const std::string& header) {
    EnsureGrid(grid);
    // A toggle that the editor refuses leaves the row as it is. The whole row is refreshed after a
    // change, since one option can affect others.
    if (editor_->ToggleCell(grid, row, header)) ShowRow(grid, row);
    ShowFastPollLabel();
}

// Enters a label from code along the same path as typing, so length and characters are checked
// there too. Rows without a device are left alone.
void TfmVelsor::TypeLabel(TolkGrid grid, int row, const std::string& text) {
    EnsureGrid(grid);
    if (!editor_->InUse(grid, row)) return;
    // As typed into the cell's editor: the grid's item change takes it.
    auto* g = grid_[Index(grid)];
    const int col = editor_->ColumnOf(grid, tolkcol::kLabel);
    if (!g->item(row, col)) {
        const bool old = filling_;
        // Putting a new item into the grid counts as an item change. Without the flag, the empty
        // item would be taken as an empty label typed by the user, before the real text is set.
        filling_ = true;
        g->setItem(row, col, new QTableWidgetItem);
        filling_ = old;
    }
    g->item(row, col)->setText(Q(text));
}

void TfmVelsor::ShowFastPollLabel() {
    if (!lblFastPoll) return;
    const int n = editor_->Control().CountFastPollingModules();
    // The limit itself is still allowed: the warning starts at one module more than kFastPollLimit
    // and goes away, with its timer, as soon as the count is back at the limit.
    if (n <= kFastPollLimit) {
        lblFastPoll->hide();
        fastPollTimer->stop();
        return;
    }
    lblFastPoll->setText(QString(">%1 Fast Polling Devices (%2)").arg(kFastPollLimit).arg(n));
    lblFastPoll->show();
    // A running timer is left alone. Starting it again at each edit would put off the next colour
    // change by another 5 seconds.
    if (!fastPollTimer->isActive()) fastPollTimer->start(5000);
}

int TfmVelsor::AskNumber(TolkGrid grid, const std::string& caption, int minValue, int maxValue, int value) {
    auto* g = grid_[Index(grid)];
    core::TNumberBox box(g->viewport());
    // The number box opens at the lower left corner of the current cell. A grid without a current
    // cell reports -1 for row and column, which is raised to the first device row and column 0.
    const QRect r =
        g->visualRect(g->model()->index(std::max(1, g->currentRow()), std::max(0, g->currentColumn())));
    // Setup takes the maximum before the minimum, the other way round from this method's own
    // parameters.
    box.Setup(r.bottom(), r.left(), maxValue, minValue, value, caption);
    return box.Execute();
}

// --- deleting and moving ---

void TfmVelsor::DeleteSelected() {
    const TolkGrid grid = PageGrid();
    editor_->DeleteSelected(grid, row_[Index(grid)]);
    // Both grids are shown again, whichever page is open, because the parts of one device can lie
    // in both.
    ShowGrid(TolkGrid::Sensors);
    ShowGrid(TolkGrid::Modules);
    ShowAddressCount();
    SetButtons();
    ShowFastPollLabel();
}

void TfmVelsor::DeleteAll() {
    const TolkGrid grid = PageGrid();
    if (!editor_->DeleteAll(grid)) return;
    ShowGrid(TolkGrid::Sensors);
    ShowGrid(TolkGrid::Modules);
    // All rows have changed, so the selection goes back to row 1 in the column last used, or in
    // the model column if no cell had been selected. SelectCell also sets the buttons.
    SelectCell(grid, 1, header_[Index(grid)].empty() ? tolkcol::kModel : header_[Index(grid)]);
    ShowAddressCount();
    ShowFastPollLabel();
}

void TfmVelsor::ChangeAddress() {
    const TolkGrid grid = PageGrid();
    const int row = row_[Index(grid)];
    // Module addresses are shown to the user 100 higher than their rows. For the module in row 5
    // the box starts at 105, and an answer of 112 moves it to row 12. Sensor addresses equal their
    // rows.
    const int base = grid == TolkGrid::Modules ? 100 : 0;
    const int chosen = AskNumber(grid, "New Address:", 1 + base, kTolkRows + base, row + base);
    if (chosen < 0 || chosen - base == row) return;
    if (!editor_->ChangeAddress(grid, row, chosen - base)) return;
    HideCellLists();
    ShowGrid(TolkGrid::Sensors);
    ShowGrid(TolkGrid::Modules);
    SelectCell(grid, chosen - base, tolkcol::kModel);
    // The move is complete, so the model list that SelectCell has just opened is closed again.
    HideCellLists();
}

// --- defaults ---

TTolk_DeviceDefinition* TfmVelsor::CurrentDefinition(TolkGrid grid) const {
    QTreeWidget* tree = grid == TolkGrid::Modules ? tvDefModules : tvDefSensors;
    // Without a current item the lookup is made with a null pointer, which is not in the map. The
    // answer is then null, and callers have to test for it.
    auto it = nodes_.find(tree->currentItem());
    return it == nodes_.end() ? nullptr : it->second;
}

void TfmVelsor::SelectDefault(TolkGrid grid, const std::string& model, int deviceNumber) {
    QTreeWidget* tree = grid == TolkGrid::Modules ? tvDefModules : tvDefSensors;
    pcDefaults->setCurrentIndex(grid == TolkGrid::Modules ? 0 : 1);
    // For device number 1 only a top-level item matches, because a model's root and its first
    // child share one definition. Higher numbers are found among the children.
    for (const auto& [item, d] : nodes_)
        if (item->treeWidget() == tree && d->Model == model && d->DeviceNumber == deviceNumber &&
            (deviceNumber != 1 || item->parent() == nullptr)) {
            tree->setCurrentItem(item);
            return;
        }
}

// Fills the module panel from the selected definition's template. It does nothing without a
// template or while another fill is running, and lowers filling_ at the end.
void TfmVelsor::ShowModuleDefault() {
    TTolk_DeviceDefinition* d = CurrentDefinition(TolkGrid::Modules);
    if (!d || !d->ModuleTemplate || filling_) return;
    filling_ = true;
    const TTolk_Module& m = *d->ModuleTemplate;
    lblModDescriptor->setText(Q(TTolkEditor::DescriptorText(*d)));
    edModLabel->setText(Q(m.Label));
    FillCombo(cbModDeviceType, editor_->DefaultChoices(*d, "Device Type"),
              editor_->DefaultText(*d, "Device Type"));
    const int list = TTolkEditor::PersonalityList(m);
    FillCombo(cbModPersonality, editor_->DefaultChoices(*d, "Personality Code"),
              editor_->DefaultText(*d, "Personality Code"));
    FillCombo(cbModDelay, editor_->DefaultChoices(*d, "Delay"), editor_->DefaultText(*d, "Delay"));
    // A negative stored count is displayed as 0. The spin box's signal is ignored during the fill,
    // so the stored value stays as it is.
    seModMaxDelta->setValue(std::max(0, m.MaxDeltaCount));
    // A field the model has not is hidden with its caption.
    const std::pair<const char*, bool> fields[] = {
        {"Personality Code", list != 0}, {"Max Delta Count", list == 9}, {"Delay", list == 9}};
    for (const auto& [caption, shown] : fields) {
        lblModule[caption]->setVisible(shown);
        lblModule[caption]->buddy()->setVisible(shown);
    }
    const TolkDefaultEnables e = editor_->DefaultEnables(*d);
    // Each box pairs whether it may be changed, from the editor's rules, with its stored value. A
    // disabled box therefore still shows what the template holds. The two alarm boxes share one
    // rule.
    const std::pair<const char*, std::pair<bool, bool>> boxes[] = {
        {"Class A", {e.classA, m.ClassA}},
        {"WTM Delay", {e.wtmDelay, m.WTMDelay}},
        {"Fast Polling", {e.fastPolling, m.FastPolling}},
        {"Soft Short", {e.softShort, m.SoftShort}},
        {"Stand Alone", {e.standalone, m.StandaloneAlarm}},
        {"Alarm Vfy", {e.alarmVfy, m.AlarmVerification}},
        {"Alt Alarm Vfy", {e.alarmVfy, m.AltAlarmVerification}}};
    for (const auto& [caption, state] : boxes) {
        chkModule[caption]->setEnabled(state.first);
        chkModule[caption]->setChecked(state.second);
    }
    filling_ = false;
}

void TfmVelsor::ShowSensorDefault() {
    TTolk_DeviceDefinition* d = CurrentDefinition(TolkGrid::Sensors);
    if (!d || !d->SensorTemplate || filling_) return;
    filling_ = true;
    const TTolk_Sensor& s = *d->SensorTemplate;
    lblSensDescriptor->setText(Q(TTolkEditor::DescriptorText(*d)));
    edSensLabel->setText(Q(s.Label));
    for (const char* editor : kSensorEditors) {
        const auto choices = editor_->DefaultChoices(*d, editor);
        FillCombo(cbSensor[editor], choices, editor_->DefaultText(*d, editor));
        // The search also matches "Alternate Pre Alarm", so both fields depend on the card's
        // support for it. Device Type is shown for every sensor, and the remaining fields need at
        // least one choice.
        const bool preAlarm = std::string(editor).find("Pre Alarm") != std::string::npos;
        const bool shown = std::string(editor) == "Device Type" ||
                           ((!preAlarm || editor_->PreAlarmSupported()) && !choices.empty());
        cbSensor[editor]->setVisible(shown);
        lblSensor[editor]->setVisible(shown);
    }
    const TolkDefaultEnables e = editor_->DefaultEnables(*d);
    cbSensor["Device Type"]->setEnabled(e.deviceType);
    chkSensWtmDelay->setEnabled(e.wtmDelay);
    chkSensWtmDelay->setChecked(s.WTMDelay);
    chkSensFastPolling->setEnabled(e.fastPolling);
    chkSensFastPolling->setChecked(s.FastPolling);
    filling_ = false;
}

void TfmVelsor::CopyDefaults() {
    TfmPickLoop pick(kPickAnalogAddressable, 1, cabinet_, slot_, this);
    if (ui::Prompt().RunModal(pick) != ui::ModalResult::OK) return;
    // A cabinet or slot of 0 means that no card was picked, so there is nothing to copy from.
    if (pick.CabinetNumber == 0 || pick.SlotPosition == 0) return;
    try {
        editor_->CopyDefaultsFrom(pick.CabinetNumber, pick.SlotPosition);
    } catch (const std::exception& e) {
        log::Error(std::string("Copying model defaults: ") + e.what());
        ui::Prompt().MessageDlg(e.what(), ui::MsgKind::Error, ui::MsgButton::OK);
        return;
    }
    if (tvDefModules->topLevelItemCount() > 0) tvDefModules->setCurrentItem(tvDefModules->topLevelItem(0));
    if (tvDefSensors->topLevelItemCount() > 0) tvDefSensors->setCurrentItem(tvDefSensors->topLevelItem(0));
    // Selecting an item that is already current sends no signal, so both panels are filled
    // explicitly. Otherwise they could go on showing the values from before the copy.
    ShowModuleDefault();
    ShowSensorDefault();
}

// --- saving, converting, closing ---

bool TfmVelsor::Save() {
    // Reports success to its callers: after a failure the user has already seen the message, OK
    // and done keep the window open, and Convert does not start.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        editor_->SaveAll();
    } catch (const std::exception& e) {
        QApplication::restoreOverrideCursor();
        log::Error(std::string("Saving the addressable loop card: ") + e.what());
        ui::Prompt().MessageDlg(e.what(), ui::MsgKind::Error, ui::MsgButton::OK);
        return false;
    }
    QApplication::restoreOverrideCursor();
    return true;
}

void TfmVelsor::Convert() {
    // Unsaved edits are written before the conversion, and if that fails nothing is converted.
    if (editor_->Modified && !Save()) return;
    try {
        editor_->Convert();
    } catch (const std::exception& e) {
        log::Error(std::string("Converting the addressable loop card: ") + e.what());
        ui::Prompt().MessageDlg(e.what(), ui::MsgKind::Error, ui::MsgButton::OK);
    }
}

// OK, Cancel and the window's close button all arrive here, since accept and reject both call
// done. The question about unsaved changes therefore needs to be asked in this one place.
void TfmVelsor::done(int result) {
    if (!closeAsked_ && opened_ && editor_->Modified) {
        // Set before the question appears, so that another call to done does not ask again.
        // Answering No closes the window without saving.
        closeAsked_ = true;
        if (ui::Prompt().MessageDlg(kTolkSaveQuestion, ui::MsgKind::Warning, ui::MsgButton::YesNo) ==
                ui::ModalResult::Yes &&
            !Save()) {
            // The failure was shown; the user decides again.
            closeAsked_ = false;
            return;
        }
    }
    fastPollTimer->stop();
    core::SaveFormPlacement(*this, placementFile);
    core::CurrentHelpContext = core::kNoHelpContext;
    QDialog::done(result);
    // The shared catalogue lists go with the card's model.
    editor_->Close();
}

}  // namespace qor::loopdevices
