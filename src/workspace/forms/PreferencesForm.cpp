// The preferences dialog.
#include "workspace/forms/PreferencesForm.h"

#include <QFontDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

#include "core/CommonRoutines.h"
#include "core/HelpContext.h"
#include "core/Preferences.h"
#include "core/forms/FieldBoxes.h"
#include "core/forms/PortChoice.h"
#include "platform/ui/Prompt.h"
#include "workspace/forms/FormsInternal.h"

namespace qor::workspace {

namespace {

// The colour combo's colours as the stored values hold them (blue, green, red from the high byte down).
struct NamedColor {
    const char* name;
    // Red sits in the low byte: 0x0000FF is Red and 0xFF0000 is Blue, the reverse of the usual RGB
    // notation, so a value must have its bytes swapped before it is used as a QRgb.
    int value;
};
// The names are translated on their way into the combo, so a stored colour is found again by its
// value, kept as the item's data, and not by its text.
constexpr NamedColor kColors[] = {
    {"Black", 0x000000},  {"Maroon", 0x000080},  {"Green", 0x008000}, {"Olive", 0x008080},
    {"Navy", 0x800000},   {"Purple", 0x800080},  {"Teal", 0x808000},  {"Gray", 0x808080},
    {"Silver", 0xC0C0C0}, {"Red", 0x0000FF},     {"Lime", 0x00FF00},  {"Yellow", 0x00FFFF},
    {"Blue", 0xFF0000},   {"Fuchsia", 0xFF00FF}, {"Aqua", 0xFFFF00},  {"White", 0xFFFFFF},
};

// Without an exact match findText gives -1, which leaves the box with no selection; LoadSettings
// relies on that to notice a missing cabinet type.
void SelectText(QComboBox* box, const std::string& text) {
    box->setCurrentIndex(box->findText(Q(text), Qt::MatchExactly));
}

}  // namespace

// The order matters: the pages register their boxes and groups and fill the fixed lists, the
// cabinet types and ports follow, and LoadSettings comes after them because it can select only
// what is already there. The settings object is held by reference and must outlive the dialog.
TfmPreferences::TfmPreferences(PreferenceSettings& settings, Options options, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint),
      pcPreferences(new QTabWidget(this)),
      cbAutoContinue(new QComboBox(this)),
      cbComPort(new QComboBox(this)),
      cbBaudRate(new QComboBox(this)),
      cbDefaultCabinet(new QComboBox(this)),
      cbPseudoColor(new QComboBox(this)),
      cbUseDefault(new QCheckBox(tr("Use Default Editor"), this)),
      edRulesEditor(new QLineEdit(this)),
      edParameters(new QLineEdit(this)),
      sbBrowse(new QToolButton(this)),
      btnResetPostions(new QPushButton(tr("Reset default window sizes && positions"), this)),
      grdFonts(new QTableWidget(this)),
      grdCharacters(new QTableWidget(7, 32, this)),
      btbnChangeFont(new QPushButton(tr("Change Font"), this)),
      BitBtn1(new QPushButton(tr("OK"), this)),
      BitBtn2(new QPushButton(tr("Cancel"), this)),
      settings_(settings),
      options_(std::move(options)) {
    setObjectName("fmPreferences");
    setWindowTitle(tr("Customize Q-Tav Environment"));
    pcPreferences->setObjectName("pcPreferences");
    cbComPort->setObjectName("cbComPort");
    cbBaudRate->setObjectName("cbBaudRate");
    cbDefaultCabinet->setObjectName("cbDefaultCabinet");
    cbAutoContinue->setObjectName("cbAutoContinue");
    cbPseudoColor->setObjectName("cbPseudoColor");
    cbUseDefault->setObjectName("cbUseDefault");
    edRulesEditor->setObjectName("edRulesEditor");
    edParameters->setObjectName("edParameters");
    // The outside editor and its parameters are preferences: each a value of the preferences' table.
    for (QLineEdit* edit : {edRulesEditor, edParameters})
        core::HoldToField(*edit, core::TPreference::kDatabaseName, core::TPreference::kTableName, "Value");
    sbBrowse->setObjectName("sbBrowse");
    sbBrowse->setText("...");
    btnResetPostions->setObjectName("btnResetPostions");
    grdFonts->setObjectName("grdFonts");
    grdCharacters->setObjectName("grdCharacters");
    btbnChangeFont->setObjectName("btbnChangeFont");
    BitBtn1->setObjectName("BitBtn1");
    BitBtn2->setObjectName("BitBtn2");

    BuildBehaviorPage();
    BuildConfigurationPage();
    BuildFontPage();
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(BitBtn1);
    buttons->addWidget(BitBtn2);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pcPreferences);
    layout->addLayout(buttons);

    // clicked answers the user alone; setChecked in LoadSettings does not emit it, so loading a
    // ticked box does not run the handler that clears the editor fields.
    connect(cbUseDefault, &QCheckBox::clicked, this, [this] { cbUseDefaultClick(); });
    connect(sbBrowse, &QToolButton::clicked, this, [this] { sbBrowseClick(); });
    connect(btnResetPostions, &QPushButton::clicked, this, [this] { btnResetPostionsClick(); });
    connect(btbnChangeFont, &QPushButton::clicked, this, [this] { btbnChangeFontClick(); });
    // Connected before FillFonts runs, so the first row it selects already brings up its
    // characters.
    connect(grdFonts, &QTableWidget::currentCellChanged, this, [this] { ShowCharacters(); });
    // The values are read from the controls and saved before done ends the dialog with OK.
    connect(BitBtn1, &QPushButton::clicked, this, [this] {
        SaveSettings();
        done(static_cast<int>(ui::ModalResult::OK));
    });
    connect(BitBtn2, &QPushButton::clicked, this, [this] { BitBtn2Click(); });

    // FormShow
    pcPreferences->setCurrentIndex(0);
    // The help context is shared by the whole program; the destructor takes this one away again.
    core::CurrentHelpContext = kPreferencesHelpContext;
    // LoadSettings picks the stored type by its text, so the list has to be complete before it
    // runs.
    for (const auto& type : settings_.CabinetTypes()) cbDefaultCabinet->addItem(Q(type));
    core::FillPortChoice(*cbComPort, "", options_.deviceDirectory);
    LoadSettings();
    FillFonts();
}

// The context goes back to none, not to the value that stood before the dialog was made.
TfmPreferences::~TfmPreferences() { core::CurrentHelpContext = core::kNoHelpContext; }

// The key does three jobs: it names the widget ("FillRails" becomes "cbFillRails"), finds the box
// in flagBoxes and names the preference that is loaded and saved. A new flag therefore needs no
// more than a call to this with a key of its own.
QCheckBox* TfmPreferences::Flag(QWidget* parent, const char* key, const QString& caption) {
    auto* box = new QCheckBox(caption, parent);
    box->setObjectName(QString("cb") + key);
    flagBoxes.insert(key, box);
    return box;
}

// The position of an item is the value stored for it: in "UpdateMicroCode", 1 means "Warn when not
// the latest". Reordering the items, or inserting one before the end, would change the meaning of
// values already stored.
QWidget* TfmPreferences::Choice(QWidget* parent, const char* key, const QString& caption,
                                const QStringList& items) {
    auto* group = new QGroupBox(caption, parent);
    group->setObjectName(QString("rg") + key);
    auto* buttons = new QButtonGroup(group);
    auto* layout = new QVBoxLayout(group);
    for (int i = 0; i < items.size(); ++i) {
        auto* radio = new QRadioButton(items[i], group);
        // The id is given explicitly because Qt would otherwise number the buttons itself with
        // negative ids, and LoadSettings and ShownValues use the id as the stored value.
        buttons->addButton(radio, i);
        layout->addWidget(radio);
    }
    choiceGroups.insert(key, buttons);
    return group;
}

// The page is made without a parent and belongs to the tab widget from addTab on. The boxes made
// through Flag and Choice are registered as they are placed, so loading and saving need no list of
// their own.
void TfmPreferences::BuildBehaviorPage() {
    auto* page = new QWidget;
    page->setObjectName("tsBehavior");
    // Two columns: one column of everything is taller than a laptop's screen.
    auto* columns = new QHBoxLayout(page);
    auto* layout = new QVBoxLayout;
    auto* right = new QVBoxLayout;
    columns->addLayout(layout);
    columns->addLayout(right);
    layout->addWidget(Flag(page, "AutoLoadLastProject", tr("Auto Open last project")));
    layout->addWidget(Flag(page, "IgnoreRuleWarnings", tr("Ignore Rules Compile warnings")));
    layout->addWidget(Flag(page, "WarnAboutLoopMismatch", tr("Ignore Corvel Conversion warnings")));
    layout->addWidget(Flag(page, "SelectLoopStayResident", tr("Loop selection stays resident")));
    layout->addWidget(Flag(page, "WarnAboutWipedDisks", tr("Overwrite warnings on Export")));
    layout->addWidget(Flag(page, "AudioDeleteWarning", tr("Prompt on Audio Message Deletion")));
    layout->addWidget(Flag(page, "ClearCommActions", tr("Clear communication actions")));
    layout->addWidget(
        Flag(page, "IgnoreCorrelationWarnings", tr("Ignore Correlation Warnings After 30 seconds")));
    layout->addWidget(Flag(page, "IgnoreTAPWarnings", tr("Ignore duplicate TAP message warnings")));
    layout->addStretch();
    right->addWidget(Choice(
        page, "UpdateMicroCode", tr("MicroCode Version Updates"),
        {tr("Update manually"), tr("Warn when not the latest"), tr("Automatically update to the latest")}));
    right->addWidget(Choice(page, "AfterMicroCodeUpdate", tr("After MicroCode Version Updates"),
                            {tr("Do not display Change Report"), tr("Prompt user for Change Report"),
                             tr("Display Change Report")}));
    right->addWidget(
        Choice(page, "AfterRuleSpecial", tr("Post Rules Compile Action"),
               {tr("Do nothing"), tr("Auto convert all Q-CPU Databases"), tr("Auto convert all Databases")}));
    auto* objects = new QGroupBox(tr("Object Configuration Options"), page);
    auto* objectsLayout = new QFormLayout(objects);
    objectsLayout->addRow(Flag(objects, "DOVTreeView", tr("Use Object Config DOV Tree View")));
    // The caption is for the user; the number in the item's data is what gets loaded and saved.
    for (const auto& c : kColors) cbPseudoColor->addItem(tr(c.name), c.value);
    objectsLayout->addRow(tr("User Changed Pseudo Point Color"), cbPseudoColor);
    right->addWidget(objects);
    right->addStretch();
    pcPreferences->addTab(page, tr("Behavior"));
}

// Controls that the constructor made as children of the dialog, such as the editor fields and the
// combos, move under their group boxes when the layouts take them in.
void TfmPreferences::BuildConfigurationPage() {
    auto* page = new QWidget;
    page->setObjectName("tsConfiguration");
    auto* columns = new QHBoxLayout(page);
    auto* layout = new QVBoxLayout;
    auto* right = new QVBoxLayout;
    columns->addLayout(layout);
    columns->addLayout(right);
    layout->addWidget(Flag(page, "FillRails", tr("Fill all cabinet rails")));
    auto* cabinet = new QGroupBox(tr("Default Cabinet Type:"), page);
    (new QVBoxLayout(cabinet))->addWidget(cbDefaultCabinet);
    layout->addWidget(cabinet);

    auto* autoConfig = new QGroupBox(tr("Configure DOV on addition to cabinet"), page);
    auto* autoLayout = new QVBoxLayout(autoConfig);
    // The first string is the preference key, passed on to the settings as it is spelled here,
    // capitals included; the second is the caption, which may change freely.
    const std::pair<const char*, const char*> autoKeys[] = {{"AutoConfigTOLK", "Analog Addressable"},
                                                            {"AutoConfigBEMR", "Corvel"},
                                                            {"AutoConfigIDC84", "Q-IDC8/4"},
                                                            {"AutoConfigOPS", "Q-OPS"},
                                                            {"AutoConfigAMP", "Q-ZAxx/xx (Amplifiers)"},
                                                            {"AutoConfigDisplay", "LED/Switch Displays"},
                                                            {"AUTOCONFIGPARLON", "Q-PARLON"},
                                                            {"AutoConfigVUND", "Orvane Analog"}};
    for (const auto& [key, caption] : autoKeys) autoLayout->addWidget(Flag(autoConfig, key, tr(caption)));
    layout->addWidget(autoConfig);

    auto* editor = new QGroupBox(tr("Rules Editor"), page);
    auto* editorLayout = new QGridLayout(editor);
    editorLayout->addWidget(cbUseDefault, 0, 0, 1, 3);
    editorLayout->addWidget(edRulesEditor, 1, 0, 1, 2);
    editorLayout->addWidget(sbBrowse, 1, 2);
    editorLayout->addWidget(new QLabel(tr("Parameters:"), editor), 2, 0);
    editorLayout->addWidget(edParameters, 2, 1, 1, 2);
    layout->addWidget(editor);

    auto* comms = new QGroupBox(tr("Communications"), page);
    auto* commsLayout = new QFormLayout(comms);
    commsLayout->addRow(Flag(comms, "AutoStartEnabled", tr("Self Start Uploads/Downloads")));
    commsLayout->addRow(Flag(comms, "UploadBEMROnMapping", tr("Upload Corvel Loop before mapping")));
    commsLayout->addRow(tr("Default Com Port"), cbComPort);
    // The rates are matched by exact text when the stored one is selected, so they go in as they
    // are written, without translation.
    for (auto rate : kBaudRates)
        cbBaudRate->addItem(QString::fromUtf8(rate.data(), static_cast<int>(rate.size())));
    commsLayout->addRow(tr("Default Baud Rate"), cbBaudRate);
    // The index is the stored value: 0 waits for the user, 1 goes on at once and 2 waits 30
    // seconds. New delays belong at the end, or stored settings would change their meaning.
    cbAutoContinue->addItems({tr("Never: Wait for user to decide"), tr("Immediately"), tr("after 30 seconds"),
                              tr("after 60 seconds"), tr("after 90 seconds")});
    commsLayout->addRow(tr("Auto Continue with next module:"), cbAutoContinue);
    layout->addStretch();
    right->addWidget(comms);
    right->addWidget(Flag(page, "ComTraceOn", tr("Trace On")));
    right->addWidget(Flag(page, "LowBattery", tr("Low Battery Cutoff Override")));
    right->addWidget(Choice(page, "DOVLabels", tr("Default DOV Labels"),
                            {tr("Old Style for automatically added DOVs"), tr("Old Style for all DOVs"),
                             tr("New <DOV Type>_Cab#_Slot#")}));
    right->addWidget(btnResetPostions);
    right->addStretch();
    pcPreferences->addTab(page, tr("Configuration"));
}

void TfmPreferences::BuildFontPage() {
    auto* page = new QWidget;
    page->setObjectName("tsFonts");
    auto* layout = new QVBoxLayout(page);
    // The column order is fixed: FillFonts fills the columns by number, and btbnChangeFontClick
    // rewrites columns 1 and 2 after a change.
    grdFonts->setColumnCount(3);
    grdFonts->setHorizontalHeaderLabels({tr("Language"), tr("Font Name"), tr("Font Size")});
    grdFonts->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grdFonts->setSelectionBehavior(QAbstractItemView::SelectRows);
    grdFonts->setSelectionMode(QAbstractItemView::SingleSelection);
    grdFonts->verticalHeader()->hide();
    grdCharacters->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grdCharacters->horizontalHeader()->hide();
    grdCharacters->verticalHeader()->hide();
    // Narrow cells keep the grid compact: 32 columns of 18 pixels come to 576.
    grdCharacters->horizontalHeader()->setDefaultSectionSize(18);
    layout->addWidget(grdFonts);
    layout->addWidget(grdCharacters);
    layout->addWidget(btbnChangeFont, 0, Qt::AlignRight);
    pcPreferences->addTab(page, tr("Font && Languages"));
}

// Copies the stored values into the controls and fills in a default where nothing is stored, then
// takes a snapshot of the result. It works through the registered boxes and groups, so it must run
// after the pages are built.
void TfmPreferences::LoadSettings() {
    values_ = settings_.Load();
    for (auto it = flagBoxes.begin(); it != flagBoxes.end(); ++it)
        it.value()->setChecked(values_.Flag(it.key().toStdString()));
    for (auto it = choiceGroups.begin(); it != choiceGroups.end(); ++it) {
        // button() gives null for an id that no radio button has, which covers a stored number
        // beyond the last item as well as a missing one.
        QAbstractButton* chosen = it.value()->button(values_.Choice(it.key().toStdString()));
        // A choice never stored yet shows its first item, which is what the program does without one.
        if (!chosen) chosen = it.value()->button(0);
        // Still null if the group has no buttons at all.
        if (chosen) chosen->setChecked(true);
    }
    cbAutoContinue->setCurrentIndex(values_.Choice("AutoContinueNextModule"));
    edRulesEditor->setText(Q(values_.rulesEditor.program));
    edParameters->setText(Q(values_.rulesEditor.parameters));
    cbUseDefault->setChecked(values_.useDefaultEditor);
    // Done here as well as in cbUseDefaultClick, because setting the check box from code does not
    // run the click handler.
    for (QWidget* w : std::initializer_list<QWidget*>{edRulesEditor, edParameters, sbBrowse})
        w->setEnabled(!values_.useDefaultEditor);
    // No colour stored yet is black, as the object window paints it then.
    if (values_.changedPseudoColor < 0) values_.changedPseudoColor = 0;
    // The search goes by value: a stored 0x808000 selects "Teal" whatever the translated caption
    // says.
    int color = cbPseudoColor->findData(values_.changedPseudoColor);
    if (color < 0) {
        // A colour outside the table gets an entry of its own, so that pressing OK keeps it. With
        // the 16 named colours before it, it lands at index 16.
        cbPseudoColor->addItem(tr("Custom"), values_.changedPseudoColor);
        color = cbPseudoColor->count() - 1;
    }
    cbPseudoColor->setCurrentIndex(color);
    fontChanged_ = false;
    core::ShowPort(*cbComPort, values_.defaultComPort);
    SelectText(cbBaudRate, values_.defaultBaudRate);
    // A stored type that is not in the list leaves the box without a selection; the fallback below
    // applies only when nothing was stored.
    SelectText(cbDefaultCabinet, values_.defaultCabinet);
    // No default cabinet type stored yet: the list shows the type a new project's first cabinet gets.
    if (cbDefaultCabinet->currentIndex() < 0 && values_.defaultCabinet.empty())
        SelectText(cbDefaultCabinet, settings_.ProgramDefaultCabinet());
    // The snapshot comes last, once the defaults are in the controls. Taken earlier, it would
    // differ from what the dialog shows, and untouched defaults would look like the user's
    // changes.
    loaded_ = ShownValues();
}

// Starts from a copy of the loaded values, so whatever has no control here passes through
// unchanged. The same reading serves the snapshot and the save, which makes the two comparable
// field by field.
PreferenceValues TfmPreferences::ShownValues() const {
    PreferenceValues v = values_;
    for (auto it = flagBoxes.begin(); it != flagBoxes.end(); ++it)
        v.flags[it.key().toStdString()] = it.value()->isChecked();
    // checkedId is the button's id, which Choice set to the item's position, or -1 when no button
    // is checked.
    for (auto it = choiceGroups.begin(); it != choiceGroups.end(); ++it)
        v.choices[it.key().toStdString()] = it.value()->checkedId();
    v.choices["AutoContinueNextModule"] = cbAutoContinue->currentIndex();
    // currentData of an empty selection would convert to 0, which is Black; -1 keeps "no colour"
    // apart from it.
    v.changedPseudoColor = cbPseudoColor->currentIndex() < 0 ? -1 : cbPseudoColor->currentData().toInt();
    v.defaultComPort = core::ChosenPort(*cbComPort);
    v.defaultBaudRate = cbBaudRate->currentText().toStdString();
    v.defaultCabinet = cbDefaultCabinet->currentText().toStdString();
    v.useDefaultEditor = cbUseDefault->isChecked();
    v.rulesEditor = {edRulesEditor->text().toStdString(), edParameters->text().toStdString()};
    return v;
}

// The snapshot from LoadSettings goes along as the baseline. Fonts are not part of this:
// btbnChangeFontClick hands them to the settings one at a time.
void TfmPreferences::SaveSettings() {
    values_ = ShownValues();
    // What the dialog only showed as the program's default stays unstored, so the program's default
    // keeps applying.
    settings_.Save(values_, &loaded_);
}

void TfmPreferences::cbUseDefaultClick() {
    const bool builtIn = cbUseDefault->isChecked();
    // Ticking the box empties both fields, so a save stores no outside editor. Unticking it makes
    // them usable again but does not bring the old text back.
    if (builtIn) {
        edRulesEditor->clear();
        edParameters->clear();
    }
    for (QWidget* w : std::initializer_list<QWidget*>{edRulesEditor, edParameters, sbBrowse})
        w->setEnabled(!builtIn);
}

// Puts the chosen path into the edit; it reaches the settings with the other values when OK is
// pressed.
void TfmPreferences::sbBrowseClick() {
    ui::FileDialog dialog{.caption = "Select text editor for Rules Edit", .fileMustExist = true};
    // With no editor entered there is no place to start from, and the dialog's directory and file
    // name stay unset.
    if (!cbUseDefault->isChecked() && !edRulesEditor->text().isEmpty()) {
        // The path is split so that the dialog opens on the current editor: "/usr/bin/vim" gives
        // the directory "/usr/bin" and the file name "vim".
        const std::filesystem::path current = edRulesEditor->text().toStdString();
        dialog.dir = current.parent_path();
        dialog.fileName = current.filename().string();
    }
    // Without a chosen file the edit keeps its text.
    if (auto chosen = ui::Prompt().OpenFileName(dialog)) edRulesEditor->setText(Q(chosen->string()));
}

// Takes effect at the click and does not wait for OK, so Cancel does not undo it. A path given in
// the options takes precedence over the program's own forms file.
void TfmPreferences::btnResetPostionsClick() {
    ResetFormPlacements(options_.formsIni.empty() ? core::FormsIniPath() : options_.formsIni);
}

// Row r of the grid shows fonts_[r]. ShowCharacters and btbnChangeFontClick use the row number as
// the index, so the grid must not be sorted or filtered on its own.
void TfmPreferences::FillFonts() {
    fonts_ = settings_.LanguageFonts();
    grdFonts->setRowCount(static_cast<int>(fonts_.size()));
    for (int r = 0; r < static_cast<int>(fonts_.size()); ++r) {
        const auto& f = fonts_[r];
        grdFonts->setItem(r, 0, new QTableWidgetItem(Q(f.language)));
        grdFonts->setItem(r, 1, new QTableWidgetItem(Q(f.font.Name)));
        grdFonts->setItem(r, 2, new QTableWidgetItem(QString::number(f.font.Size)));
    }
    // Selecting the first cell makes the change font button work at once, without a click in the
    // list first.
    if (!fonts_.empty()) grdFonts->setCurrentCell(0, 0);
    // Needed for an empty list, where no cell change comes to draw the grid.
    ShowCharacters();
}

// Redraws the whole sample grid in the font of the selected row. With no row selected, currentRow
// is -1 and the application's default font is used.
void TfmPreferences::ShowCharacters() {
    const int row = grdFonts->currentRow();
    QFont font;
    if (row >= 0 && row < static_cast<int>(fonts_.size())) {
        font.setFamily(Q(fonts_[row].font.Name));
        // A size of 0 or less means none is known; QFont accepts only positive point sizes, so the
        // default size stays.
        if (fonts_[row].font.Size > 0) font.setPointSize(fonts_[row].font.Size);
    }
    grdCharacters->setFont(font);
    // The bounds repeat the 7 by 32 size given to the table in the constructor; the two must
    // change together.
    for (int r = 0; r < 7; ++r)
        for (int c = 0; c < 32; ++c) {
            // A code of 0 makes an empty cell. Other codes are read as Latin-1, where the number
            // is also the Unicode code point: 233 shows as "é".
            const int code = FontGridCharacter(c, r);
            grdCharacters->setItem(
                r, c,
                new QTableWidgetItem(code ? QString(QChar::fromLatin1(static_cast<char>(code))) : QString()));
        }
}

// A change goes to the settings as soon as the font is chosen, and then to the grid and the sample
// characters, so all of them agree before the dialog closes.
void TfmPreferences::btbnChangeFontClick() {
    const int row = grdFonts->currentRow();
    // An empty list has no current row, and there is then no entry to change.
    if (row < 0 || row >= static_cast<int>(fonts_.size())) return;
    auto& entry = fonts_[row];
    // A size of -1 tells QFont to use its default instead of an unusable point size.
    QFont initial(Q(entry.font.Name), entry.font.Size > 0 ? entry.font.Size : -1);
    std::optional<QFont> chosen;
    // A chooser passed in the options takes the place of Qt's font dialog; in both cases an empty
    // result means that the user cancelled.
    if (options_.chooseFont) {
        chosen = options_.chooseFont(initial);
    } else {
        bool ok = false;
        QFont f = QFontDialog::getFont(&ok, initial, this);
        if (ok) chosen = f;
    }
    if (!chosen) return;
    // Remembered for BitBtn2Click, which tells the user on Cancel about font changes already
    // handed over.
    fontChanged_ = true;
    entry.font.Name = chosen->family().toStdString();
    // pointSize gives -1 for a font sized in pixels; ShowCharacters then falls back to the default
    // size.
    entry.font.Size = chosen->pointSize();
    settings_.SetLanguageFont(entry.languageId, entry.font);
    grdFonts->item(row, 1)->setText(Q(entry.font.Name));
    grdFonts->item(row, 2)->setText(QString::number(entry.font.Size));
    ShowCharacters();
}

// Cancel drops the values in the controls without calling SaveSettings. The message appears only
// after a font was chosen, since that went to the settings earlier and is not taken back here.
void TfmPreferences::BitBtn2Click() {
    if (fontChanged_) ui::Prompt().ShowMessage("Any Font changes will be unaffected");
    done(static_cast<int>(ui::ModalResult::Cancel));
}

}  // namespace qor::workspace
