// The audio message recorder window.
#include "audio/forms/AudioRecorderForm.h"

#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabBar>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cstdio>

#include "audio/AudioLabel.h"
#include "audio/SoundTables.h"
#include "audio/WaveFile.h"
#include "audio/forms/AudioLabelForm.h"
#include "audio/forms/QtWaveDevice.h"
#include "core/CommonRoutines.h"
#include "core/Preferences.h"
#include "core/forms/FieldBoxes.h"
#include "core/forms/QtText.h"
#include "platform/db/Table.h"
#include "platform/fs/FileOps.h"

namespace qor::audio {

namespace fsys = std::filesystem;

namespace {

using core::Q;

// Drives the recorder window, in which the messages of a module and the clips of a library share
// one combo box, list, script memo and set of sound buttons. tab_ says which of the two is live,
// while comboIndex_ and listRow_ keep a position for each. Start must run before the window is
// used, as it creates store_. A selection runs through FillList and SelectItem, which loads the
// script, resamples the sound if needed and passes its path to LoadWaveFile; currentFile_ is then
// what the device plays or records. Changed script text has to be saved before those positions
// move.
std::string Number3(int n) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%03d", n);
    return buffer;
}

// The pattern must hold exactly one %d, which takes the limit in seconds. Text beyond the buffer
// is cut off by snprintf.
std::string LimitText(const char* pattern) {
    char buffer[160];
    std::snprintf(buffer, sizeof buffer, pattern, kMaxWaveSeconds);
    return buffer;
}

// Besides being shown, this text is compared with lblLength to decide whether Add is enabled, so
// an empty length has to be written with this constant.
constexpr const char* kEmptyLength = "00:0";

}  // namespace

// Only creates the device, the label dialog and the widgets and connects them. No table or library
// is touched until Start; SaveScript and CloseClicked test store_ so that they also work before
// it.
TfmAudioRecorder::TfmAudioRecorder(Options options, QWidget* parent)
    : QDialog(parent), options_(std::move(options)) {
    setObjectName("fmAudioRecorder");
    setWindowTitle("Audio Message Recorder");
    device_ = options_.makeDevice ? options_.makeDevice() : std::make_unique<QtWaveDevice>();
    device_->OnActivate = [this](bool recording) { OnDeviceActive(recording); };
    device_->OnDeactivate = [this](bool recording) { OnDeviceInactive(recording); };
    device_->OnLevel = [this](int level, std::uint64_t ms) { OnDeviceLevel(level, ms); };
    labelDialog_ = std::make_unique<TfmAudioLabel>(this);
    BuildWidgets();
    BindActions();
}

// The callbacks capture this window. The device is a member and dies after this body, so they are
// cleared first; a stop during its destruction would otherwise call into a window that is half
// gone.
TfmAudioRecorder::~TfmAudioRecorder() {
    device_->OnActivate = nullptr;
    device_->OnDeactivate = nullptr;
    device_->OnLevel = nullptr;
}

void TfmAudioRecorder::BuildWidgets() {
    auto* layout = new QVBoxLayout(this);
    auto* menuBar = new QMenuBar(this);
    layout->setMenuBar(menuBar);
    mnuMessages = menuBar->addMenu("&Audio Messages");
    mnuLibraries = menuBar->addMenu("Clip &Libraries");
    mnuClips = menuBar->addMenu("&Clips");
    // Each action is added to the window as well as to its menu, so its shortcut belongs to the
    // whole window.
    auto action = [this](QMenu* menu, const char* caption, const char* key = nullptr) {
        auto* a = new QAction(caption, this);
        if (key) a->setShortcut(QKeySequence(key));
        if (menu) menu->addAction(a);
        addAction(a);
        return a;
    };
    actNewMessage = action(mnuMessages, "&New Message", "F2");
    actEditMessage = action(mnuMessages, "&Edit Message Name", "F3");
    actDeleteMessage = action(mnuMessages, "&Delete Message", "Ctrl+D");
    actClearMessage = action(mnuMessages, "&Clear Message");
    actMemoryUsage = action(mnuMessages, "Memory Usage", "F4");
    actImportMessage = action(mnuMessages, "&Import Message from File", "F5");
    actExportMessage = action(mnuMessages, "E&xport Message to File", "F6");
    actPreClip = action(mnuMessages, "Add Clip to &Beginning of Message", "F7");
    actPostClip = action(mnuMessages, "&Add Clip to End of Message", "F8");
    actNewLibrary = action(mnuLibraries, "&New Library");
    actEditLibrary = action(mnuLibraries, "&Edit Library Name");
    actDeleteLibrary = action(mnuLibraries, "&Delete Library");
    actNewClip = action(mnuClips, "&New Clip");
    actEditClip = action(mnuClips, "&Edit Clip Name");
    actDeleteClip = action(mnuClips, "&Delete Clip");
    actClearClip = action(mnuClips, "&Clear Clip");

    toolBar = new QToolBar(this);
    tbNew = toolBar->addAction("New");
    tbEdit = toolBar->addAction("Edit");
    tbDelete = toolBar->addAction("Delete");
    tbClear = toolBar->addAction("Clear");
    // The three popup actions get no caption here; UpdateTabControls names them after the tab and
    // attaches them to the list.
    popNew = new QAction(this);
    popEdit = new QAction(this);
    popDelete = new QAction(this);
    toolBar->addAction(actImportMessage);
    toolBar->addAction(actExportMessage);
    toolBar->addAction(actPreClip);
    toolBar->addAction(actPostClip);
    layout->addWidget(toolBar);

    tabs = new QTabBar(this);
    tabs->addTab("Messages");
    tabs->addTab("Clips");
    layout->addWidget(tabs);

    auto* comboRow = new QHBoxLayout;
    lblCombo = new QLabel("HEB:", this);
    cbItems = new QComboBox(this);
    comboRow->addWidget(lblCombo);
    comboRow->addWidget(cbItems, 1);
    layout->addLayout(comboRow);
    lblList = new QLabel("Messages:", this);
    layout->addWidget(lblList);
    lvItems = new QTreeWidget(this);
    lvItems->setColumnCount(2);
    lvItems->setHeaderLabels({"#", "Label"});
    lvItems->setRootIsDecorated(false);
    // With this policy the context menu consists of the list's own actions, which is why
    // UpdateTabControls adds and removes them there.
    lvItems->setContextMenuPolicy(Qt::ActionsContextMenu);
    layout->addWidget(lvItems, 1);

    lblScriptFor = new QLabel("Script for:", this);
    layout->addWidget(lblScriptFor);
    mmScript = new QPlainTextEdit(this);
    // eventFilter saves the script when the memo loses the focus.
    mmScript->installEventFilter(this);
    layout->addWidget(mmScript);

    auto* status = new QHBoxLayout;
    status->addWidget(new QLabel("Current Position:", this));
    lblPosition = new QLabel(kEmptyLength, this);
    status->addWidget(lblPosition);
    lblLengthCaption = new QLabel("Message Length:", this);
    status->addWidget(lblLengthCaption);
    lblLength = new QLabel(kEmptyLength, this);
    status->addWidget(lblLength);
    lblState = new QLabel(this);
    lblState->hide();
    status->addWidget(lblState);
    layout->addLayout(status);
    pbLevel = new QProgressBar(this);
    pbLevel->setRange(0, 100);
    pbLevel->setValue(0);
    layout->addWidget(pbLevel);

    auto* buttons = new QHBoxLayout;
    btnPlay = new QPushButton("Play", this);
    btnRecord = new QPushButton("Record", this);
    btnPause = new QPushButton("Pause", this);
    btnStop = new QPushButton("Stop", this);
    btnAdd = new QPushButton("Add", this);
    btnCancel = new QPushButton("Cancel", this);
    btnClose = new QPushButton("Close", this);
    for (auto* b : {btnPlay, btnRecord, btnPause, btnStop, btnAdd, btnCancel, btnClose})
        buttons->addWidget(b);
    btnPause->setEnabled(false);
    btnStop->setEnabled(false);
    btnPlay->setEnabled(false);
    btnAdd->hide();
    btnCancel->hide();
    layout->addLayout(buttons);
    lblHint = new QLabel("Select the clip to add to the audio message then press the Add button.", this);
    lblHint->hide();
    layout->addWidget(lblHint);
    lblVersion = new QLabel(this);
    // A QLabel has no clicked signal, so the click that copies the header description is caught in
    // eventFilter.
    lblVersion->installEventFilter(this);
    layout->addWidget(lblVersion);
}

void TfmAudioRecorder::BindActions() {
    // Handlers run inside Guard, so that an exception from the store ends as a message and does
    // not pass through Qt's event loop.
    auto bind = [this](QAction* a, void (TfmAudioRecorder::*handler)()) {
        connect(a, &QAction::triggered, this,
                [this, handler] { Guard([this, handler] { (this->*handler)(); }); });
    };
    bind(actNewMessage, &TfmAudioRecorder::NewMessage);
    bind(actEditMessage, &TfmAudioRecorder::EditMessage);
    bind(actDeleteMessage, &TfmAudioRecorder::DeleteMessage);
    bind(actClearMessage, &TfmAudioRecorder::ClearMessage);
    bind(actMemoryUsage, &TfmAudioRecorder::MemoryUsage);
    bind(actImportMessage, &TfmAudioRecorder::ImportMessage);
    bind(actExportMessage, &TfmAudioRecorder::ExportMessage);
    bind(actPreClip, &TfmAudioRecorder::PerformPreClip);
    bind(actPostClip, &TfmAudioRecorder::PerformPostClip);
    bind(actNewLibrary, &TfmAudioRecorder::NewLibrary);
    bind(actEditLibrary, &TfmAudioRecorder::EditLibrary);
    bind(actDeleteLibrary, &TfmAudioRecorder::DeleteLibrary);
    bind(actNewClip, &TfmAudioRecorder::NewClip);
    bind(actEditClip, &TfmAudioRecorder::EditClip);
    bind(actDeleteClip, &TfmAudioRecorder::DeleteClip);
    bind(actClearClip, &TfmAudioRecorder::ClearClip);
    // The tool bar's buttons follow the tab.
    auto tabBound = [this](QAction* a, void (TfmAudioRecorder::*onMessages)(),
                           void (TfmAudioRecorder::*onClips)()) {
        // tab_ is read when the action is triggered, not when it is bound, so one connection
        // serves both tabs.
        connect(a, &QAction::triggered, this, [this, onMessages, onClips] {
            Guard([this, onMessages, onClips] { (this->*(tab_ == kMessagesTab ? onMessages : onClips))(); });
        });
    };
    tabBound(tbNew, &TfmAudioRecorder::NewMessage, &TfmAudioRecorder::NewClip);
    tabBound(tbEdit, &TfmAudioRecorder::EditMessage, &TfmAudioRecorder::EditClip);
    tabBound(tbDelete, &TfmAudioRecorder::DeleteMessage, &TfmAudioRecorder::DeleteClip);
    tabBound(tbClear, &TfmAudioRecorder::ClearMessage, &TfmAudioRecorder::ClearClip);
    tabBound(popNew, &TfmAudioRecorder::NewMessage, &TfmAudioRecorder::NewClip);
    tabBound(popEdit, &TfmAudioRecorder::EditMessage, &TfmAudioRecorder::EditClip);
    tabBound(popDelete, &TfmAudioRecorder::DeleteMessage, &TfmAudioRecorder::DeleteClip);
    auto button = [this](QPushButton* b, void (TfmAudioRecorder::*handler)()) {
        connect(b, &QPushButton::clicked, this,
                [this, handler] { Guard([this, handler] { (this->*handler)(); }); });
    };
    button(btnPlay, &TfmAudioRecorder::PlayClicked);
    button(btnRecord, &TfmAudioRecorder::RecordClicked);
    button(btnPause, &TfmAudioRecorder::PauseClicked);
    button(btnStop, &TfmAudioRecorder::StopClicked);
    button(btnAdd, &TfmAudioRecorder::AddClip);
    button(btnCancel, &TfmAudioRecorder::CancelClip);
    button(btnClose, &TfmAudioRecorder::CloseClicked);
    // A refused change puts the tab bar back on the tab that stays.
    connect(tabs, &QTabBar::currentChanged, this, [this](int index) {
        // This test also ends the echo of programmatic changes. ChangeTab sets tab_ before it
        // moves the tab bar, and a refused change from 0 to 1 sets the bar back to 0, which equals
        // tab_ and returns here.
        if (index == tab_) return;
        Guard([this, index] {
            if (!ChangeTab(index)) tabs->setCurrentIndex(tab_);
        });
    });
    // activated reports the user's choices only, so refilling the combo box or setting its index
    // in code does not reach SelectCombo.
    connect(cbItems, qOverload<int>(&QComboBox::activated), this,
            [this](int index) { Guard([this, index] { SelectCombo(index); }); });
    connect(lvItems, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item, QTreeWidgetItem*) {
        // Clearing the list and selecting in code also emit this signal; filling_ marks those
        // cases, and a null item means that nothing is selected.
        if (filling_ || !item) return;
        const int row = lvItems->indexOfTopLevelItem(item);
        Guard([this, row] { SelectItem(row); });
    });
}

// Runs an action and turns a standard exception into an error message, after which the window goes
// on. The action is abandoned at the point where it threw, so its later steps do not run.
void TfmAudioRecorder::Guard(const std::function<void()>& action) {
    try {
        action();
    } catch (const ui::UnexpectedPrompt&) {
        // Let through to the caller, since reporting it below would open yet another prompt.
        throw;
    } catch (const std::exception& e) {
        ui::Prompt().MessageDlg(e.what(), ui::MsgKind::Error, ui::MsgButton::OK);
    }
}

bool TfmAudioRecorder::eventFilter(QObject* watched, QEvent* event) {
    // Costs nothing when the text is unchanged, because SaveScript returns at once on an
    // unmodified document. The event still goes on to the base class.
    if (watched == mmScript && event->type() == QEvent::FocusOut) Guard([this] { SaveScript(); });
    if (watched == lblVersion && event->type() == QEvent::MouseButtonRelease)
        Guard([this] { CopyHeaderInfo(); });
    return QDialog::eventFilter(watched, event);
}

// Escape and the window's close button end in reject, so they are sent through CloseClicked to get
// the same saving and memory check as the Close button.
void TfmAudioRecorder::reject() {
    Guard([this] { CloseClicked(); });
}

// ---------------------------------------------------------------------------------------------------
// Start

void TfmAudioRecorder::Start() {
    // Start works in a fixed order: the root gives the folders, the folders give the aliases, and
    // the store is built on both. If the resampling library cannot be loaded, the user is told and
    // the start goes on; Resample asks kit_ each time whether it can be used.
    comboIndex_[0] = comboIndex_[1] = -1;
    listRow_[0] = listRow_[1] = -1;
    // Only the first ten characters of the suffix take part in the lookup; a shorter suffix is
    // used whole.
    const std::string root = ReadInstallationRoot(options_.tavIni, options_.suffix.substr(0, 10));
    folders_ = SoundFolders::FromRoot(root);
    // Only an installation named by an absolute path: a relative one ("ERROR" when TAV.INI lacks the
    // key) would load whatever library the current directory offers.
    if (!folders_.root.is_absolute() || !kit_.Load(folders_.root / "BIN"))
        ui::Prompt().MessageDlg("Unable to Load AWHIL32.DLL", ui::MsgKind::Information, ui::MsgButton::OK);
    // The aliases must exist before HoldToField below, which names its table through TAV_GLOBAL in
    // this session.
    session_.SetAlias("TAV", folders_.root);
    session_.SetAlias("TAV_GLOBAL", folders_.global);
    session_.SetAlias("TAV_WORK", folders_.work);
    store_ = std::make_unique<SoundStore>(folders_, session_);
    store_->Prepare();
    // A clip's script is a memo of the library; a message's, an entry of its message, which takes as much.
    core::HoldToField(*mmScript, "TAV_GLOBAL", kSoundClipTable, "Clip Script", "The script",
                      core::StoredLineBreaks::AsTyped, &session_);
    clipAddMode_ = kNoClip;
    // Set before the tab bar, so that its change handler finds nothing to do, and before
    // ShowMessagesTab, whose FillList goes by tab_.
    tab_ = kMessagesTab;
    tabs->setCurrentIndex(kMessagesTab);
    ShowMessagesTab();
    UpdateTabControls();
    lblVersion->setText(
        Q("Sonvic V" + (options_.libraryFile.empty() ? std::string("Unknown")
                                                     : core::GetFileVersionText(options_.libraryFile))));
}

// ---------------------------------------------------------------------------------------------------
// Tabs and lists

const AudioModule* TfmAudioRecorder::Module() const {
    // Uses the index kept for the messages tab whichever tab is shown, so AddClip can find the
    // message's module from the clips tab. The pointer leads into modules_ and is dead once
    // ShowMessagesTab reads the modules again.
    const int i = comboIndex_[kMessagesTab];
    return i >= 0 && i < static_cast<int>(modules_.size()) ? &modules_[static_cast<std::size_t>(i)] : nullptr;
}

std::string TfmAudioRecorder::Library() const {
    // An empty string stands for no library, and callers test for that.
    const int i = comboIndex_[kClipsTab];
    return i >= 0 && i < static_cast<int>(libraries_.size()) ? libraries_[static_cast<std::size_t>(i)]
                                                             : std::string();
}

int TfmAudioRecorder::CurrentRow() const {
    auto* item = lvItems->currentItem();
    return item ? lvItems->indexOfTopLevelItem(item) : -1;
}

const AudioMessage* TfmAudioRecorder::Message() const {
    // Null on the clips tab, without a selection, or for a row beyond messages_. A list row equals
    // the index in messages_ because FillList adds them in that order. The pointer must not be
    // used after FillList, which replaces the vector.
    const int row = CurrentRow();
    return tab_ == kMessagesTab && row >= 0 && row < static_cast<int>(messages_.size())
               ? &messages_[static_cast<std::size_t>(row)]
               : nullptr;
}

const AudioClip* TfmAudioRecorder::Clip() const {
    // The counterpart of Message for the clips tab, with the same limits on how long the pointer
    // lives.
    const int row = CurrentRow();
    return tab_ == kClipsTab && row >= 0 && row < static_cast<int>(clips_.size())
               ? &clips_[static_cast<std::size_t>(row)]
               : nullptr;
}

// Reads the modules again and refills the combo box and the list. It does not set tab_, so callers
// must have done so, or FillList would fill the list with clips.
void TfmAudioRecorder::ShowMessagesTab() {
    lblCombo->setText("HEB:");
    lblList->setText("Messages:");
    lblLengthCaption->setText("Message Length:");
    modules_ = store_->Modules();
    filling_ = true;
    cbItems->clear();
    for (const auto& m : modules_) cbItems->addItem(Q(m.label));
    filling_ = false;
    // The remembered module is kept while it still exists. An index of 4 with three modules left,
    // or -1 at the start, becomes 0; with no modules it becomes -1 and Module returns null.
    if (comboIndex_[kMessagesTab] < 0 || comboIndex_[kMessagesTab] >= static_cast<int>(modules_.size()))
        comboIndex_[kMessagesTab] = modules_.empty() ? -1 : 0;
    cbItems->setCurrentIndex(comboIndex_[kMessagesTab]);
    FillList();
}

// The clips side of ShowMessagesTab; tab_ must already name the clips tab.
void TfmAudioRecorder::ShowClipsTab() {
    lblCombo->setText("Clip Library:");
    lblList->setText("Clips:");
    lblLengthCaption->setText("Clip Length:");
    libraries_ = store_->Libraries();
    filling_ = true;
    cbItems->clear();
    for (const auto& l : libraries_) cbItems->addItem(Q(l));
    filling_ = false;
    // An index that no longer fits falls back to the first library. With none left it becomes -1,
    // Library returns an empty string and FillList shows an empty list.
    if (comboIndex_[kClipsTab] < 0 || comboIndex_[kClipsTab] >= static_cast<int>(libraries_.size()))
        comboIndex_[kClipsTab] = libraries_.empty() ? -1 : 0;
    cbItems->setCurrentIndex(comboIndex_[kClipsTab]);
    FillList();
}

// Reloads the list for tab_ and restores the row in listRow_, so callers choose the next selection
// by setting that entry first. The flag decides what happens when the row does not exist: the
// first item is taken, or nothing.
void TfmAudioRecorder::FillList(bool selectFirstInstead) {
    filling_ = true;
    lvItems->clear();
    if (tab_ == kMessagesTab) {
        messages_ = Module() ? store_->Messages(*Module()) : std::vector<AudioMessage>{};
        for (const auto& m : messages_)
            lvItems->addTopLevelItem(new QTreeWidgetItem(QStringList{Q(Number3(m.number)), Q(m.label)}));
    } else {
        clips_ = Library().empty() ? std::vector<AudioClip>{} : store_->Clips(Library());
        int n = 0;
        for (const auto& c : clips_)
            lvItems->addTopLevelItem(new QTreeWidgetItem(QStringList{Q(Number3(++n)), Q(c.name)}));
    }
    filling_ = false;
    const int count = lvItems->topLevelItemCount();
    // With five items and a remembered row 5, the result is 0 if selectFirstInstead is set and -1
    // if not. An empty list gives -1 either way.
    int row = listRow_[tab_];
    if (row >= count && !selectFirstInstead) row = -1;
    if (row < 0 || row >= count) row = count > 0 && selectFirstInstead ? 0 : -1;
    if (row >= 0) {
        // A damaged file or row of one item must not lock the user out of the others.
        Guard([this, row] { SelectItem(row); });
    } else {
        // With no file set, RecordClicked, PlayClicked and ExportMessage return at once.
        currentFile_.clear();
        lblScriptFor->setText("Script for:");
        mmScript->clear();
        mmScript->setEnabled(false);
        ShowEmptyLength();
    }
    UpdateTabControls();
}

void TfmAudioRecorder::SelectCombo(int index) {
    // Must come before the index changes: SaveScript finds its target through comboIndex_,
    // listRow_ and the loaded list, and would otherwise look under the newly chosen module or
    // library.
    SaveScript();
    comboIndex_[tab_] = index;
    listRow_[tab_] = -1;
    FillList();
}

bool TfmAudioRecorder::ChangeTab(int tab) {
    // Tells whether the wanted tab is now the live one. A change is refused during a recording and
    // while a clip is being chosen for a message, since both depend on the current selection.
    if (tab == tab_) return true;
    if (clipAddMode_ != kNoClip || device_->Recording()) return false;
    SaveScript();
    device_->Stop();
    // The row belongs to the tab being left, so it is stored before tab_ changes.
    listRow_[tab_] = CurrentRow();
    tab_ = tab;
    tabs->setCurrentIndex(tab);
    tab == kMessagesTab ? ShowMessagesTab() : ShowClipsTab();
    return true;
}

// Derives what is visible and enabled from the tab, the list, the selection and the device. The
// order counts: tool bar buttons copy the menu actions, and the popup actions copy the tool bar
// buttons.
void TfmAudioRecorder::UpdateTabControls() {
    const bool messages = tab_ == kMessagesTab;
    const int count = lvItems->topLevelItemCount();
    const int row = CurrentRow();
    mnuMessages->menuAction()->setVisible(messages);
    mnuLibraries->menuAction()->setVisible(!messages);
    mnuClips->menuAction()->setVisible(!messages);
    actPreClip->setVisible(messages);
    actPostClip->setVisible(messages);
    actImportMessage->setVisible(messages);
    actExportMessage->setVisible(messages);
    tbClear->setToolTip(messages ? "Clear Message" : "Clear Clip");
    // The list's popup is there only while an item is selected.
    for (auto* a : lvItems->actions()) lvItems->removeAction(a);
    popNew->setText(messages ? "New Message" : "New Clip");
    popEdit->setText(messages ? "Edit Message" : "Edit Clip");
    popDelete->setText(messages ? "Delete Message" : "Delete Clip");
    if (row >= 0) lvItems->addActions({popNew, popEdit, popDelete});
    btnRecord->setEnabled(count > 0 && !device_->Playing() && !device_->Recording());
    if (messages) {
        const bool module = Module() != nullptr;
        actNewMessage->setEnabled(module && count < kMaxMessages);
        // The first kFixedMessages rows can be neither renamed nor deleted, though they can be
        // cleared, recorded and imported into.
        actEditMessage->setEnabled(row >= kFixedMessages);
        actDeleteMessage->setEnabled(row >= kFixedMessages);
        actClearMessage->setEnabled(row >= 0);
        actMemoryUsage->setEnabled(module);
        actImportMessage->setEnabled(row >= 0);
        // Export follows the Play button, so LoadWaveFile or ShowEmptyLength must have set that
        // button before this runs.
        actExportMessage->setEnabled(btnPlay->isEnabled());
        actPreClip->setEnabled(row >= 0);
        actPostClip->setEnabled(row >= 0);
        tbNew->setEnabled(actNewMessage->isEnabled());
        tbEdit->setEnabled(actEditMessage->isEnabled());
        tbDelete->setEnabled(actDeleteMessage->isEnabled());
        tbClear->setEnabled(actClearMessage->isEnabled());
    } else {
        UpdateClipControls();
    }
    popNew->setEnabled(tbNew->isEnabled());
    popEdit->setEnabled(tbEdit->isEnabled());
    popDelete->setEnabled(tbDelete->isEnabled());
}

// A new clip needs only a library, while the other clip actions need at least one clip in the
// list.
void TfmAudioRecorder::UpdateClipControls() {
    const bool any = lvItems->topLevelItemCount() > 0;
    const bool library = !Library().empty();
    actNewClip->setEnabled(library);
    actEditClip->setEnabled(any);
    actDeleteClip->setEnabled(any);
    actClearClip->setEnabled(any);
    actEditLibrary->setEnabled(library);
    actDeleteLibrary->setEnabled(library);
    tbNew->setEnabled(library);
    tbEdit->setEnabled(any);
    tbDelete->setEnabled(any);
    tbClear->setEnabled(any);
    btnRecord->setEnabled(any && !device_->Playing() && !device_->Recording());
    if (!any) {
        lblScriptFor->setText("Script for:");
        mmScript->clear();
        mmScript->setEnabled(false);
        btnPlay->setEnabled(false);
        ShowEmptyLength();
    }
}

// Makes a row current and loads its script and sound. It is called both by the list's signal, when
// the row is already current, and by FillList, when it is not yet.
void TfmAudioRecorder::SelectItem(int row) {
    if (row < 0 || row >= lvItems->topLevelItemCount()) return;
    // listRow_ still names the previous item here, so its edited script goes to the right place.
    SaveScript();
    if (lvItems->currentItem() != lvItems->topLevelItem(row)) {
        // Without the flag, setting the current item would emit the signal and enter SelectItem a
        // second time.
        filling_ = true;
        lvItems->setCurrentItem(lvItems->topLevelItem(row));
        filling_ = false;
    }
    listRow_[tab_] = row;
    auto* item = lvItems->topLevelItem(row);
    lblScriptFor->setText("Script for: " + item->text(0) + " : " + item->text(1));
    mmScript->setEnabled(true);
    if (tab_ == kClipsTab) {
        const AudioClip clip = clips_[static_cast<std::size_t>(row)];
        const std::string library = Library();
        mmScript->setPlainText(Q(store_->ClipScript(library, clip.name)));
        // Remembers where the memo's text came from, so that SaveScript does not store a clip's
        // script as a message's.
        memoOnClips_ = true;
        const fsys::path path = store_->ClipPath(library, clip.name);
        std::error_code ec;
        // Resampling happens once for each clip: success is recorded in the store and in clips_,
        // so selecting the clip again skips it. After a failure the mark stays off and the next
        // selection tries again.
        if (!clip.resampled && fsys::exists(path, ec) && Resample(path, store_->LibraryFolder(library))) {
            store_->SetClipResampled(library, clip.name, true);
            clips_[static_cast<std::size_t>(row)].resampled = true;
        }
        // Comes after resampling, because the length is read from the header of the file as it is
        // now.
        LoadWaveFile(path);
        btnAdd->setEnabled(lblLength->text() != kEmptyLength);
    } else {
        const AudioMessage message = messages_[static_cast<std::size_t>(row)];
        // Dereferenced without a test: messages_ is filled only when there is a module, so a valid
        // row implies one.
        const AudioModule module = *Module();
        mmScript->setPlainText(Q(store_->MessageScript(module, message.number)));
        memoOnClips_ = false;
        const auto sound = store_->Sound(module, message.number);
        const auto path = store_->MessagePath(module, message.number);
        if (sound && path && !sound->resampled) {
            std::error_code ec;
            // A message without a file has nothing to convert and is marked as well; one with a
            // file is marked only if Resample succeeded.
            if (!fsys::exists(*path, ec) || Resample(*path, folders_.workSound))
                store_->SetMessageFlags(module, message.number, true, std::nullopt);
        }
        if (path) {
            LoadWaveFile(*path);
        } else {
            currentFile_.clear();
            ShowEmptyLength();
        }
    }
    // The memo now shows the stored text, so it counts as unmodified and SaveScript will not write
    // it back.
    mmScript->document()->setModified(false);
    UpdateTabControls();
}

// ---------------------------------------------------------------------------------------------------
// Wave files

void TfmAudioRecorder::ShowEmptyLength() {
    // Having no length also means having nothing to play or export, so the three are switched
    // together.
    lblLength->setText(kEmptyLength);
    btnPlay->setEnabled(false);
    actExportMessage->setEnabled(false);
}

// Makes a path the current file and shows its length. Any sound still running is stopped first,
// since the device works on the file that was current until now.
void TfmAudioRecorder::LoadWaveFile(const fsys::path& path) {
    if (device_->Playing() || device_->Recording()) device_->Stop();
    // Kept even if the file does not exist yet, because RecordClicked records to this path and
    // ImportMessage copies to it.
    currentFile_ = path;
    std::error_code ec;
    if (!fsys::exists(path, ec)) {
        ShowEmptyLength();
        return;
    }
    btnPlay->setEnabled(true);
    actExportMessage->setEnabled(tab_ == kMessagesTab);
    const TWaveHeader header = ReadWaveHeader(path);
    // A sound is accepted until it reaches a full second above the limit. One that is too long
    // brings a warning and its size is not stored, but Play and Export stay enabled so that it can
    // still be heard or saved elsewhere.
    if (WaveSeconds(header) >= kMaxWaveSeconds + 1) {
        ui::Prompt().MessageDlg(LimitText("File Length Exceeds %d seconds!"), ui::MsgKind::Warning,
                                ui::MsgButton::OK);
        return;
    }
    // Stores the number of bytes of sound data with the selected message. Message goes by the
    // list's current item, so SelectItem must have set that before calling here.
    if (tab_ == kMessagesTab && clipAddMode_ == kNoClip) {
        if (const AudioMessage* m = Message())
            store_->SetMessageFlags(*Module(), m->number, std::nullopt, std::nullopt, header.subchunk2Size);
    }
    lblLength->setText(Q(WaveLengthText(header)));
}

// True only if the file was converted by this call, which callers use to decide on the resampled
// mark. Without a usable library it returns false silently; an error code from the conversion is
// shown to the user.
bool TfmAudioRecorder::Resample(const fsys::path& path, const fsys::path& scratchFolder) {
    if (!kit_.CanResample()) return false;
    const ResampleOutcome outcome = ResampleWaveFile(path, scratchFolder, kit_.ResampleFunction());
    if (outcome.rc != 0) {
        ui::Prompt().MessageDlg(
            "Error Resampling Audio File: " + path.string() + "\r\nRC = " + std::to_string(outcome.rc),
            ui::MsgKind::Error, ui::MsgButton::OK);
        return false;
    }
    return outcome.done;
}

void TfmAudioRecorder::CopyHeaderInfo() {
    // A message not recorded yet has a name but no file: there is no header to copy.
    std::error_code ec;
    if (currentFile_.empty() || !fsys::is_regular_file(currentFile_, ec)) return;
    QGuiApplication::clipboard()->setText(Q(HeaderDescription(currentFile_)));
}

// ---------------------------------------------------------------------------------------------------
// Labels and confirmations

std::optional<std::string> TfmAudioRecorder::AskLabel(const std::string& caption, const std::string& prompt,
                                                      const std::string& text, int mode,
                                                      const std::string& library) {
    // The dialog object is reused, so each request sets the folders, the texts and the kind again
    // before showing it. A result other than OK gives no value, which callers take as a cancelled
    // action.
    labelDialog_->SetDatabases(folders_.global, folders_.work);
    labelDialog_->Setup(caption, prompt, text, mode, library);
    labelDialog_->Prepare();
    if (ui::Prompt().RunModal(*labelDialog_) != ui::ModalResult::OK) return std::nullopt;
    return labelDialog_->Label();
}

bool TfmAudioRecorder::DeleteWarning() {
    db::Table prefs(folders_.global.string(), core::TPreference::kTableName, session_);
    // Without a preference table the answer is false, and Confirm then goes ahead without a
    // question.
    if (!prefs.Exists()) return false;
    return core::TPreference(session_).GetBoolPreference("AudioDeleteWarning");
}

bool TfmAudioRecorder::Confirm(const std::string& question, ui::MsgKind kind) {
    // With the warning switched off the action counts as confirmed. Otherwise only Yes allows it,
    // so closing the question refuses.
    if (!DeleteWarning()) return true;
    return ui::Prompt().MessageDlg(question, kind, ui::MsgButton::YesNo) == ui::ModalResult::Yes;
}

// ---------------------------------------------------------------------------------------------------
// Messages

void TfmAudioRecorder::NewMessage() {
    if (tab_ != kMessagesTab || !Module()) return;
    const int count = static_cast<int>(messages_.size());
    if (count >= kMaxMessages) return;
    auto label = AskLabel(std::string(kMessageLabelCaption), "Enter Label for Message",
                          "Message_" + std::to_string(count + 1), 0);
    if (!label) return;
    // Numbers start at 1 and rows at 0: with five messages the new one gets number 6, the proposed
    // label "Message_6" and row 5, which is then selected.
    store_->NewMessage(*Module(), count + 1, *label);
    listRow_[kMessagesTab] = count;
    FillList();
}

void TfmAudioRecorder::EditMessage() {
    const AudioMessage* m = Message();
    if (!m || CurrentRow() < kFixedMessages) return;
    const int row = CurrentRow();
    auto label = AskLabel(std::string(kMessageLabelCaption), "Enter Label for Message", m->label, 1);
    if (!label) return;
    // The last use of m, which points into messages_; FillList below replaces that vector.
    store_->RenameMessage(*Module(), m->number, *label);
    listRow_[kMessagesTab] = row;
    FillList();
}

void TfmAudioRecorder::DeleteMessage() {
    const AudioMessage* m = Message();
    if (!m || CurrentRow() < kFixedMessages) return;
    if (!Confirm("Do you want to Delete the current message?")) return;
    device_->Stop();
    store_->DeleteMessage(*Module(), m->number);
    // Selects the first message after the fixed ones. If none is left, this row equals the item
    // count and FillList(false) selects nothing instead of jumping to the first message.
    listRow_[kMessagesTab] = kFixedMessages;
    FillList(false);
}

void TfmAudioRecorder::ClearMessage() {
    const AudioMessage* m = Message();
    if (!m) return;
    device_->Stop();
    if (!Confirm("Do you want to Clear the current message?")) return;
    store_->ClearMessage(*Module(), m->number);
    // Loading the same path again brings the length, Play and Export into line with what the store
    // left of the file.
    LoadWaveFile(currentFile_);
    UpdateTabControls();
}

// Brings each message that is not yet resampled up to date before adding up, so that the total
// rests on converted sizes. This may rewrite wave files and flags, so it is more than a query.
RecordedMemory TfmAudioRecorder::RecordedMemoryOf(const AudioModule& module) {
    for (const auto& m : store_->Messages(module)) {
        const auto sound = store_->Sound(module, m.number);
        const auto path = store_->MessagePath(module, m.number);
        if (!sound || !path || sound->resampled) continue;
        std::error_code ec;
        const bool exists = fsys::exists(*path, ec);
        // A message that cannot be converted keeps the size stored earlier, and the others are
        // still counted.
        if (exists && !Resample(*path, folders_.workSound)) continue;
        // A message without a file counts as 0 bytes and is marked as done.
        const std::int64_t size = exists ? ReadWaveHeader(*path).subchunk2Size : 0;
        store_->SetMessageFlags(module, m.number, true, std::nullopt, size);
    }
    return ComputeRecordedMemory(store_->SizeWavSum(module));
}

void TfmAudioRecorder::MemoryUsage() {
    if (!Module()) return;
    // A copy, so that the work below does not depend on a pointer into modules_.
    const AudioModule module = *Module();
    const RecordedMemory recorded = RecordedMemoryOf(module);
    labelDialog_->ShowMemoryView(module.label + " - Flash Memory",
                                 MakeMemoryView(TotalMemoryKB(store_->ModuleMemory(module)), recorded));
    ui::Prompt().RunModal(*labelDialog_);
    // The same dialog asks for labels, so it must be turned back before the next AskLabel.
    labelDialog_->RestoreLabelView();
}

void TfmAudioRecorder::ImportMessage() {
    const AudioMessage* m = Message();
    if (!m || currentFile_.empty()) return;
    // The module and the number are copied because the import goes on after a file prompt, while m
    // only points into messages_.
    const AudioModule module = *Module();
    const int number = m->number;
    device_->Stop();
    auto chosen = ui::Prompt().OpenFileName(
        {.caption = "Select WAV file to Import", .filter = "WAV|*.WAV|All Files|*.*", .fileMustExist = true});
    if (!chosen) return;
    // Checked on the chosen file before anything is copied, so a file that is too long leaves the
    // message as it was.
    if (!IsWaveLengthValid(*chosen)) {
        ui::Prompt().MessageDlg(LimitText("File Length Exceeds %d seconds.  Import aborted!"),
                                ui::MsgKind::Warning, ui::MsgButton::OK);
        return;
    }
    // The copy is what gets resampled, so the user's own file is not changed.
    fs::CopyFile(*chosen, currentFile_);
    const bool resampled = Resample(currentFile_, folders_.workSound);
    // If the conversion did not take place the message is marked as not resampled, and the next
    // selection tries again.
    store_->SetMessageFlags(module, number, resampled, false);
    LoadWaveFile(currentFile_);
    UpdateTabControls();
    std::error_code ec;
    const fsys::path script = ScriptFileFor(*chosen);
    // A script file that belongs to the chosen wave file replaces the message's script. Without
    // one the present script stays.
    if (fsys::is_regular_file(script, ec)) {
        mmScript->setPlainText(Q(JoinLines(ReadScriptLines(script))));
        store_->SaveMessageScript(module, number, mmScript->toPlainText().toStdString());
        mmScript->document()->setModified(false);
        mmScript->setFocus();
    }
}

void TfmAudioRecorder::ExportMessage() {
    if (currentFile_.empty()) return;
    device_->Stop();
    auto chosen = ui::Prompt().SaveFileName({.caption = "Select file to which the Message will be Exported",
                                             .fileName = currentFile_.filename().string(),
                                             .filter = "Wav files (wav.*)|*.wav|All files (*.*)|*.*",
                                             .defaultExt = "*.WAV"});
    if (!chosen) return;
    // Caught here rather than in Guard to name the target file, and to leave before a script is
    // written beside a sound that was not exported.
    try {
        fs::CopyFile(currentFile_, *chosen);
    } catch (const std::exception&) {
        ui::Prompt().MessageDlg(
            "The Tav is not able to export current audio to file: " + chosen->string() + ".",
            ui::MsgKind::Error, ui::MsgButton::OK);
        return;
    }
    const auto lines = SplitLines(mmScript->toPlainText().toStdString());
    // Writes the script where ImportMessage looks for it, as both derive the name with
    // ScriptFileFor.
    if (!lines.empty()) WriteScriptLines(ScriptFileFor(*chosen), lines);
}

// ---------------------------------------------------------------------------------------------------
// Clips in front of or behind a message

void TfmAudioRecorder::PerformPreClip() { StartClipAdd(kClipInFront); }
void TfmAudioRecorder::PerformPostClip() { StartClipAdd(kClipBehind); }

// Starts the choice of a clip to join to the selected message. The window moves to the clips tab
// and stays there until AddClip or CancelClip ends the mode.
void TfmAudioRecorder::StartClipAdd(int mode) {
    if (!Message() || currentFile_.empty() || clipAddMode_ != kNoClip) return;
    SaveScript();
    device_->Stop();
    // Saved before the tab changes, since selecting a clip puts the clip's path in currentFile_.
    savedMessagePath_ = currentFile_;
    savedMessageRow_ = CurrentRow();
    ChangeTab(kClipsTab);
    // Set only after ChangeTab, which refuses to move while a mode is set.
    clipAddMode_ = mode;
    btnAdd->show();
    btnCancel->show();
    lblHint->show();
    mnuMessages->setEnabled(false);
    // Add needs a selected clip that has a sound; SelectItem and StopClicked apply the length test
    // again later.
    btnAdd->setEnabled(Clip() && lblLength->text() != kEmptyLength);
}

void TfmAudioRecorder::EndClipAdd() {
    btnAdd->hide();
    btnCancel->hide();
    lblHint->hide();
    mnuMessages->setEnabled(true);
    // Must be reset before the message is selected again, because LoadWaveFile stores a message's
    // size only outside this mode.
    clipAddMode_ = kNoClip;
}

// Joins the chosen clip to the saved message and returns to it. The script is merged in a second
// step, as the message's own script is in the memo only after the message has been selected again.
void TfmAudioRecorder::AddClip() {
    if (clipAddMode_ == kNoClip || !Clip()) return;
    SaveScript();
    device_->Stop();
    // The mode, the clip's path and its script are copied now: EndClipAdd resets the first, and
    // selecting the message replaces the other two.
    const int mode = clipAddMode_;
    const fsys::path clipPath = currentFile_;
    const std::vector<std::string> clipLines = SplitLines(mmScript->toPlainText().toStdString());
    listRow_[kClipsTab] = CurrentRow();
    EndClipAdd();
    const AudioModule* module = Module();
    // messages_ still holds the list from before the tab change, as FillList on the clips tab
    // fills clips_ only. The saved row therefore still leads to the right message.
    if (module && savedMessageRow_ >= 0 && savedMessageRow_ < static_cast<int>(messages_.size())) {
        const int number = messages_[static_cast<std::size_t>(savedMessageRow_)].number;
        store_->SetMessageFlags(*module, number, std::nullopt, false);
        // The message's file is both an input and the output. In front gives clip then message,
        // behind gives message then clip.
        const AppendResult result = mode == kClipInFront
                                        ? AppendWaveFile(clipPath, savedMessagePath_, savedMessagePath_)
                                        : AppendWaveFile(savedMessagePath_, clipPath, savedMessagePath_);
        if (result == AppendResult::TooLong)
            ui::Prompt().MessageDlg(
                LimitText("The new message length would exceed %d seconds. Append cancelled!"),
                ui::MsgKind::Warning, ui::MsgButton::OK);
        else if (result == AppendResult::FormatsDiffer)
            ui::Prompt().MessageDlg(
                "The clip and the message are recorded in different formats. Append cancelled!",
                ui::MsgKind::Warning, ui::MsgButton::OK);
        // The clip's lines are kept for the script only if its sound was joined, so that text and
        // sound stay in step.
        if (result == AppendResult::Written) {
            keptLines_ = clipLines;
            keptMode_ = mode;
        }
    }
    // Set before the tab bar moves, so its change handler returns at once and the selection is
    // left to ReselectMessage.
    tab_ = kMessagesTab;
    tabs->setCurrentIndex(kMessagesTab);
    ReselectMessage(savedMessageRow_);
    ApplyKeptScript();
}

void TfmAudioRecorder::ApplyKeptScript() {
    if (keptMode_ == kNoClip) return;
    const AudioMessage* m = Message();
    if (m) {
        std::vector<std::string> lines = SplitLines(mmScript->toPlainText().toStdString());
        // With clip line A and message lines B and C, in front gives A, B, C and behind gives B,
        // C, A.
        if (keptMode_ == kClipInFront)
            lines.insert(lines.begin(), keptLines_.begin(), keptLines_.end());
        else
            lines.insert(lines.end(), keptLines_.begin(), keptLines_.end());
        mmScript->setPlainText(Q(JoinLines(lines)));
        store_->SaveMessageScript(*Module(), m->number, JoinLines(lines));
        mmScript->document()->setModified(false);
    }
    // Dropped even if no message was selected, so the lines cannot end up in another message
    // later.
    keptLines_.clear();
    keptMode_ = kNoClip;
}

void TfmAudioRecorder::CancelClip() {
    if (clipAddMode_ == kNoClip) return;
    keptLines_.clear();
    keptMode_ = kNoClip;
    // Ends the mode before the message is selected again, as in AddClip; neither the sound file
    // nor the script of the message has been touched.
    EndClipAdd();
    listRow_[kClipsTab] = CurrentRow();
    tab_ = kMessagesTab;
    tabs->setCurrentIndex(kMessagesTab);
    ReselectMessage(savedMessageRow_);
}

void TfmAudioRecorder::ReselectMessage(int row) {
    // FillList, reached through ShowMessagesTab, reads the row from here.
    listRow_[kMessagesTab] = row;
    ShowMessagesTab();
}

// ---------------------------------------------------------------------------------------------------
// Clip libraries and clips

void TfmAudioRecorder::NewLibrary() {
    auto name = AskLabel(std::string(kLibraryLabelCaption), "Enter Label for the Library", "Lib_", 0);
    if (!name) return;
    store_->NewLibrary(*name);
    libraries_ = store_->Libraries();
    // The new library is looked up by name in the list just read, since its place there is up to
    // the store.
    for (std::size_t i = 0; i < libraries_.size(); ++i)
        if (libraries_[i] == *name) comboIndex_[kClipsTab] = static_cast<int>(i);
    listRow_[kClipsTab] = -1;
    ShowClipsTab();
    // These come after ShowClipsTab, which sets both buttons itself; a new library has no sound to
    // play or record over.
    btnPlay->setEnabled(false);
    btnRecord->setEnabled(false);
}

void TfmAudioRecorder::EditLibrary() {
    const std::string library = Library();
    if (library.empty()) return;
    auto name = AskLabel(std::string(kLibraryLabelCaption), "Enter Label for the Library", library, 1);
    // An unchanged name would have the store rename a library to itself, so it ends here like a
    // cancel.
    if (!name || *name == library) return;
    store_->RenameLibrary(library, *name);
    libraries_ = store_->Libraries();
    for (std::size_t i = 0; i < libraries_.size(); ++i)
        if (libraries_[i] == *name) comboIndex_[kClipsTab] = static_cast<int>(i);
    ShowClipsTab();
    btnPlay->setEnabled(false);
    btnRecord->setEnabled(false);
}

void TfmAudioRecorder::DeleteLibrary() {
    const std::string library = Library();
    if (library.empty()) return;
    device_->Stop();
    if (!Confirm("Do you want to Delete Library? - " + library)) {
        ShowClipsTab();
        return;
    }
    // Everything that refers to the library is let go before it is deleted. If it was the last
    // one, ShowClipsTab turns this 0 into -1.
    comboIndex_[kClipsTab] = 0;
    listRow_[kClipsTab] = -1;
    currentFile_.clear();
    try {
        store_->DeleteLibrary(library);
    } catch (...) {
        // The list is read again even after a failure, to show what the store still holds; the
        // exception then goes on to Guard, which tells the user.
        ShowClipsTab();
        throw;
    }
    ShowClipsTab();
    btnPlay->setEnabled(false);
    btnRecord->setEnabled(false);
}

void TfmAudioRecorder::NewClip() {
    const std::string library = Library();
    if (library.empty()) return;
    auto name = AskLabel(std::string(kClipLabelCaption), "Enter Label for Sound Clip",
                         "Clip_" + std::to_string(clips_.size() + 1), 0, library);
    if (!name) return;
    store_->NewClip(library, *name);
    clips_ = store_->Clips(library);
    // Found by name, because the list's order need not put a new clip last. The proposed name is
    // only a count: three clips give "Clip_4".
    for (std::size_t i = 0; i < clips_.size(); ++i)
        if (clips_[i].name == *name) listRow_[kClipsTab] = static_cast<int>(i);
    FillList();
}

void TfmAudioRecorder::EditClip() {
    const AudioClip* clip = Clip();
    if (!clip) return;
    const std::string library = Library();
    // A copy, because clips_ is replaced below while the old name is still needed for the
    // comparison and the rename.
    const std::string old = clip->name;
    device_->Stop();
    auto name = AskLabel(std::string(kClipLabelCaption), "Enter Label for Sound Clip", old, 1, library);
    if (!name || *name == old) return;
    store_->RenameClip(library, old, *name);
    clips_ = store_->Clips(library);
    for (std::size_t i = 0; i < clips_.size(); ++i)
        if (clips_[i].name == *name) listRow_[kClipsTab] = static_cast<int>(i);
    FillList();
}

void TfmAudioRecorder::DeleteClip() {
    const AudioClip* clip = Clip();
    if (!clip) return;
    const std::string library = Library();
    const std::string name = clip->name;
    // The sound is stopped before the question, so it is off even if the user answers No.
    device_->Stop();
    if (!Confirm("Do you want to Delete (" + name + ") from library - " + library + "?")) return;
    store_->DeleteClip(library, name);
    currentFile_.clear();
    // The first clip is selected next; in an empty list row 0 does not exist and FillList clears
    // the display.
    listRow_[kClipsTab] = 0;
    FillList();
}

void TfmAudioRecorder::ClearClip() {
    const AudioClip* clip = Clip();
    if (!clip) return;
    device_->Stop();
    if (!Confirm("Do you want to Clear the current clip?")) return;
    store_->ClearClip(Library(), clip->name);
    LoadWaveFile(currentFile_);
    // A cleared clip has no sound to join to a message.
    btnAdd->setEnabled(false);
}

// ---------------------------------------------------------------------------------------------------
// Scripts

void TfmAudioRecorder::SaveScript() {
    // Stores the memo's text if the user changed it. It runs before the selection, tab, module or
    // library changes, and when the memo loses the focus, so repeated calls must be cheap.
    if (!store_ || !mmScript->document()->isModified()) return;
    // Cleared before the store is called, so text that cannot be saved is reported once and not
    // again at each later selection or focus change.
    mmScript->document()->setModified(false);
    // The row comes from listRow_, not from CurrentRow. When the user clicks from row 2 to row 5,
    // the list already reports 5 while the memo still holds the text of row 2.
    const int row = listRow_[tab_];
    const std::string text = mmScript->toPlainText().toStdString();
    // The text is written only if its origin matches the live tab; otherwise the row would point
    // into the wrong list.
    if (memoOnClips_) {
        if (tab_ == kClipsTab && row >= 0 && row < static_cast<int>(clips_.size()))
            store_->SaveClipScript(Library(), clips_[static_cast<std::size_t>(row)].name, text);
    } else if (tab_ == kMessagesTab && Module() && row >= 0 && row < static_cast<int>(messages_.size())) {
        store_->SaveMessageScript(*Module(), messages_[static_cast<std::size_t>(row)].number, text);
    }
}

// ---------------------------------------------------------------------------------------------------
// Recording and playing

void TfmAudioRecorder::SetRecordingControls(bool recording) {
    // While recording, everything that could change the selection is locked, so currentFile_ and
    // recordingNumber_ keep naming the item being recorded.
    toolBar->setEnabled(!recording);
    lvItems->setEnabled(!recording);
    cbItems->setEnabled(!recording);
    tabs->setEnabled(!recording);
    // The Messages menu also stays locked after a recording made while a clip is being chosen;
    // EndClipAdd opens it again.
    mnuMessages->setEnabled(!recording && clipAddMode_ == kNoClip);
    mnuLibraries->setEnabled(!recording);
    mnuClips->setEnabled(!recording);
    if (recording) {
        lblState->setText("Recording...");
        lblState->setStyleSheet("color: red");
        lblState->show();
    } else {
        lblState->hide();
    }
}

void TfmAudioRecorder::RecordClicked() {
    if (currentFile_.empty() || device_->Recording() || device_->Playing()) return;
    SaveScript();
    SetRecordingControls(true);
    lblLength->setText(kEmptyLength);
    // Reset for each recording, so that stopping a clip's recording does not change the flags of
    // an earlier message.
    recordingMessage_ = false;
    if (!device_->Record(currentFile_)) {
        SetRecordingControls(false);
        ui::Prompt().MessageDlg("No sound input is available for recording.", ui::MsgKind::Error,
                                ui::MsgButton::OK);
        // Brings back the length that was cleared above, as the file is unchanged or still missing
        // as far as the file system shows.
        LoadWaveFile(currentFile_);
        return;
    }
    if (tab_ == kMessagesTab && Message()) {
        recordingMessage_ = true;
        // Kept for StopClicked, which marks the message when the recording ends.
        recordingNumber_ = Message()->number;
        store_->SetMessageFlags(*Module(), recordingNumber_, std::nullopt, false);
    }
}

void TfmAudioRecorder::PlayClicked() {
    if (currentFile_.empty() || device_->Recording()) return;
    lblState->setText("Playing...");
    lblState->setStyleSheet("color: green");
    lblState->show();
    const bool started = device_->Play(currentFile_);
    // The state label is shown only for as long as the Play call lasts, whether it succeeds or
    // not.
    lblState->hide();
    if (!started)
        ui::Prompt().MessageDlg("The sound cannot be played: " + currentFile_.string(), ui::MsgKind::Error,
                                ui::MsgButton::OK);
}

void TfmAudioRecorder::PauseClicked() {
    if (!device_->Playing() && !device_->Recording()) return;
    device_->SetPaused(!device_->Paused());
    // Read back from the device after the change, so the caption follows its real state.
    btnPause->setText(device_->Paused() ? "Continue" : "Pause");
}

void TfmAudioRecorder::StopClicked() {
    // Stopping playback changes no file, so there are no flags to set and nothing to load again.
    if (device_->Playing()) {
        device_->Stop();
        btnPause->setText("Pause");
        lblState->hide();
        return;
    }
    // Asked before Stop, since the steps below need to know what was running.
    const bool wasRecording = device_->Recording();
    device_->Stop();
    btnPause->setText("Pause");
    SetRecordingControls(false);
    if (wasRecording && recordingMessage_ && tab_ == kMessagesTab && Module()) {
        // The new sound has not been converted yet. With the mark off, the next SelectItem or
        // RecordedMemoryOf resamples it.
        store_->SetMessageFlags(*Module(), recordingNumber_, false, false);
        recordingMessage_ = false;
    }
    if (wasRecording) {
        // Reads the header of the finished file, which replaces the running time in lblLength and,
        // for a message, stores the new size.
        LoadWaveFile(currentFile_);
        if (tab_ == kClipsTab) btnAdd->setEnabled(lblLength->text() != kEmptyLength);
        UpdateTabControls();
    }
}

void TfmAudioRecorder::OnDeviceLevel(int level, std::uint64_t ms) {
    const QString position = Q(FormatPosition(ms));
    lblPosition->setText(position);
    if (device_->Recording()) {
        lblLength->setText(position);
        // The first report at 39000 ms or later ends the recording just as the Stop button does,
        // flags and reload included. Guard is needed because this call comes from the device and
        // not from a bound button.
        if (ms > 38999) Guard([this] { StopClicked(); });
    } else {
        pbLevel->setValue(level);
    }
}

void TfmAudioRecorder::OnDeviceActive(bool) {
    btnPause->setEnabled(true);
    btnStop->setEnabled(true);
    btnRecord->setEnabled(false);
    btnPlay->setEnabled(false);
    // With the focus on Stop, the space bar ends the sound.
    btnStop->setFocus();
}

void TfmAudioRecorder::OnDeviceInactive(bool recording) {
    btnPause->setEnabled(false);
    btnStop->setEnabled(false);
    btnRecord->setEnabled(lvItems->topLevelItemCount() > 0);
    std::error_code ec;
    // The file is looked up again, because a recording may just have created it.
    btnPlay->setEnabled(!currentFile_.empty() && fsys::exists(currentFile_, ec));
    btnPlay->setFocus();
    pbLevel->setValue(0);
    // After a recording the position returns to empty; after playback the last position stays
    // visible.
    if (recording) lblPosition->setText(kEmptyLength);
}

// ---------------------------------------------------------------------------------------------------
// Closing

void TfmAudioRecorder::CloseClicked() {
    // What closing saves and checks may fail on a damaged or foreign table; the user is told, and the
    // window closes all the same: a window that cannot be closed would cost the caller's unsaved work.
    try {
        SaveScript();
        // Goes through StopClicked rather than the device, so an unfinished recording gets its
        // flags and size before the memory is added up below.
        if (device_->Playing() || device_->Recording()) StopClicked();
        if (const AudioModule* module = store_ ? Module() : nullptr) {
            const AudioModule m = *module;
            // Both sides are in kilobytes: 513 recorded against 512 in total brings the message,
            // while 512 does not. It only informs, and the window closes either way.
            if (RecordedMemoryOf(m).kilobytes > TotalMemoryKB(store_->ModuleMemory(m)))
                ui::Prompt().MessageDlg(
                    "Recorded memory exceeds available memory\n\rPlease reduce recorded message size.",
                    ui::MsgKind::Error, ui::MsgButton::OK);
        }
    } catch (const std::exception& e) {
        ui::Prompt().MessageDlg(e.what(), ui::MsgKind::Error, ui::MsgButton::OK);
    }
    // Reached after an error too, so closing ends with OK in each case.
    done(static_cast<int>(ui::ModalResult::OK));
}

}  // namespace qor::audio
