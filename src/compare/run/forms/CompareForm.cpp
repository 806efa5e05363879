// The compare dialog and the library's entry behind it.
#include "compare/run/forms/CompareForm.h"

#include <QApplication>
#include <QComboBox>
#include <QFont>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <cstdio>
#include <exception>
#include <system_error>

#include "compare/engine/DataUtility.h"
#include "compare/engine/ErrorHandler.h"
#include "compare/engine/MekValues.h"
#include "compare/objects/CompareServices.h"
#include "compare/report/ReportObjects.h"
#include "compare/report/forms/ManageReportsForm.h"
#include "compare/run/CompareProjects.h"
#include "compare/run/DirectoryMove.h"
#include "compare/run/MekConnection.h"
#include "compare/run/forms/FormsInternal.h"
#include "compare/run/forms/StandardProgress.h"
#include "compare/run/forms/StatusForm.h"
#include "core/CommonRoutines.h"
#include "core/ProjectData.h"
#include "core/market/Marketplace.h"
#include "platform/db/Installation.h"
#include "platform/db/Session.h"
#include "platform/log/Log.h"
#include "platform/paths/Paths.h"
#include "workspace/ForeignTables.h"
#include "workspace/ProjectConversion.h"
#include "workspace/forms/ConversionForms.h"

namespace qor::compare {

namespace fsys = std::filesystem;

namespace {

// CompleteCompare asks this after the copy and its conversion, and only when the conversion has
// set TooOldForResponses. Any answer other than Yes ends the run before the status window opens.
constexpr const char* kTooOldQuestion =
    "The selected Compare Project is too old to accurately compare Rule Responses.\n\r\n\rDo you want to "
    "continue the comparison without Rule Responses?";
// The panel database files of a saved version are not compared and not copied.
constexpr const char* kCopyMasks = "*.bin;*.trn;*.rcv";

// The hourglass for a scope.
class BusyCursor {
  public:
    // Qt keeps override cursors on a stack, so each set needs exactly one restore. CompleteCompare
    // pops this entry for the duration of the copy and pushes another, which is the one the
    // destructor then takes off.
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    // Restoring in the destructor also covers a scope left by an exception or an early return.
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

// The user labels in the font of their language.
void ApplyLanguageFont(int languageID, QLabel* a, QLabel* b) {
    // With no font for the language, or one without a name, both labels keep the font they have.
    const auto font = GetFontCharSetName(Values().GlobalDir, languageID);
    if (!font || font->Name.empty()) return;
    // Only the family changes; size and style come from label a. Label b receives the same font,
    // so its own size and style are replaced by those of a.
    QFont f = a->font();
    f.setFamily(Q(font->Name));
    a->setFont(f);
    b->setFont(f);
}

}  // namespace

// Builds the widgets and connects them but reads no project, so Initialize has to run before the
// dialog is shown. The connection is kept by reference and must outlive the dialog; RunCompare
// declares it first for that reason.
TFormCompare::TFormCompare(TMekConnection& connection, const fsys::path& libraryFile, QWidget* parent)
    : QDialog(parent), connection_(connection) {
    setObjectName("TFormCompare");
    setWindowTitle("Q-Tav Mekview");
    // setWindowFlags replaces the whole set of flags, so Qt::Dialog has to be repeated here beside
    // the hints.
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    auto* layout = new QVBoxLayout(this);

    grpMaster = new QGroupBox("Master Project (currently opened)", this);
    auto* m = new QGridLayout(grpMaster);
    lblProjectName1 = Named(new QLabel(grpMaster), "lblProjectName1");
    lblVersion1 = Named(new QLabel(grpMaster), "lblVersion1");
    LabelRev1 = Named(new QLabel(grpMaster), "LabelRev1");
    LabelConv1 = Named(new QLabel(grpMaster), "LabelConv1");
    LabelLastUpdate1 = Named(new QLabel(grpMaster), "LabelLastUpdate1");
    LabelUser11 = Named(new QLabel(grpMaster), "LabelUser11");
    LabelUser12 = Named(new QLabel(grpMaster), "LabelUser12");
    DBMemoDesc1 = new QPlainTextEdit(grpMaster);
    DBMemoDesc1->setObjectName("DBMemoDesc1");
    DBMemoDesc1->setReadOnly(true);

    grpCompare = new QGroupBox("Compare Project", this);
    auto* c = new QGridLayout(grpCompare);
    lblProjectName2 = Named(new QLabel(grpCompare), "lblProjectName2");
    ComboBoxVersion = new QComboBox(grpCompare);
    ComboBoxVersion->setObjectName("ComboBoxVersion");
    // Not editable: the version can only be picked from the list.
    ComboBoxVersion->setEditable(false);
    LabelRev2 = Named(new QLabel(grpCompare), "LabelRev2");
    LabelConv2 = Named(new QLabel(grpCompare), "LabelConv2");
    LabelLastUpdate2 = Named(new QLabel(grpCompare), "LabelLastUpdate2");
    LabelUser21 = Named(new QLabel(grpCompare), "LabelUser21");
    LabelUser22 = Named(new QLabel(grpCompare), "LabelUser22");
    DBMemoDesc2 = new QPlainTextEdit(grpCompare);
    DBMemoDesc2->setObjectName("DBMemoDesc2");
    DBMemoDesc2->setReadOnly(true);

    // Each entry is one grid row, in display order, shared by both groups so that equal fields
    // stand side by side. The table copies the pointers, so every widget named in it must be
    // created above. A new field needs its two widgets and one entry here.
    const struct {
        const char* caption;
        QWidget* master;
        QWidget* compare;
    } rows[] = {
        {"Project Name:", lblProjectName1, lblProjectName2},
        {"Project &Version:", lblVersion1, ComboBoxVersion},
        {"Revision:", LabelRev1, LabelRev2},
        {"Conversion Date:", LabelConv1, LabelConv2},
        {"Last Update:", LabelLastUpdate1, LabelLastUpdate2},
        {"User Label 1:", LabelUser11, LabelUser21},
        {"User Label 2:", LabelUser12, LabelUser22},
        {"Description:", DBMemoDesc1, DBMemoDesc2},
    };
    int row = 0;
    for (const auto& r : rows) {
        m->addWidget(new QLabel(r.caption, grpMaster), row, 0);
        m->addWidget(r.master, row, 1);
        auto* caption = new QLabel(r.caption, grpCompare);
        // The buddy makes the V of the caption a shortcut that moves the focus to the version
        // list.
        if (r.compare == ComboBoxVersion) caption->setBuddy(ComboBoxVersion);
        c->addWidget(caption, row, 0);
        c->addWidget(r.compare, row, 1);
        ++row;
    }
    auto* groups = new QHBoxLayout;
    groups->addWidget(grpMaster);
    groups->addWidget(grpCompare);
    layout->addLayout(groups);

    auto* buttons = new QHBoxLayout;
    lblVersion = Named(new QLabel(this), "lblVersion");
    QFont italic = lblVersion->font();
    italic.setItalic(true);
    lblVersion->setFont(italic);
    BitBtnManageReport = new QPushButton("&Manage existing reports", this);
    BitBtnManageReport->setObjectName("BitBtnManageReport");
    btbnCompleteCompare = new QPushButton("&Start compare", this);
    btbnCompleteCompare->setObjectName("btbnCompleteCompare");
    BitBtnClose = new QPushButton("&Close", this);
    BitBtnClose->setObjectName("BitBtnClose");
    buttons->addWidget(lblVersion);
    buttons->addStretch();
    buttons->addWidget(BitBtnManageReport);
    buttons->addWidget(btbnCompleteCompare);
    buttons->addWidget(BitBtnClose);
    layout->addLayout(buttons);

    lblVersion->setText(Q("Mek V." + core::GetFileVersionText(libraryFile)));
    // CompareInfo is shared state that outlives the dialog. It is emptied here and again in the
    // destructor, so the details of one dialog's projects do not carry over into the next.
    report::CompareInfo() = report::TCompareInfo{};

    // QComboBox emits activated only for a choice made by the user. Filling the list and selecting
    // an entry from code does not reach the slot, which is why Initialize calls SetCompareProjInfo
    // itself. With currentIndexChanged, the first addItem would already read a version's tables.
    connect(ComboBoxVersion, &QComboBox::activated, this, &TFormCompare::ComboBoxVersionChange);
    connect(btbnCompleteCompare, &QPushButton::clicked, this, &TFormCompare::btbnCompleteCompareClick);
    connect(BitBtnManageReport, &QPushButton::clicked, this, &TFormCompare::BitBtnManageReportClick);
    connect(BitBtnClose, &QPushButton::clicked, this, &TFormCompare::BitBtnCloseClick);
}

TFormCompare::~TFormCompare() {
    projectData_.reset();
    report::CompareInfo() = report::TCompareInfo{};
}

// The order matters: the master's parameter row supplies the project name and version that the
// search for earlier versions and the preselection work with. An exception from any step leaves
// the method, and RunCompare then reports it and does not show the dialog.
bool TFormCompare::Initialize() {
    auto& v = Values();
    const TProjectParameterRow master =
        ReadProjectParameters(v.WorkDir, "Error opening table " + v.WorkDir.string() + "/Pv_proj.db");
    v.ProjectName = master.ProjectName;
    v.MasterVersion = master.VersionNumber;
    v.MasterMarket = master.MarketPlaceName;

    if (!db::Table(v.GlobalDir.string(), "Project.db").Exists())
        throw std::runtime_error("Error opening Global table");

    const std::vector<std::string> versions =
        EarlierVersions(v.GlobalDir, v.AppDir / paths::kProjectDir, v.ProjectName, v.MasterVersion);
    ComboBoxVersion->clear();
    for (const std::string& version : versions) ComboBoxVersion->addItem(Q(version));
    const std::string chosen = PreselectVersion(versions, v.MasterVersion);
    // Without an earlier version there is nothing to compare, so the preselected text becomes the
    // only entry and Start is disabled. CompareVersion is assigned directly and SetCompareProjInfo
    // is not called, because that would try to read the version's tables.
    if (versions.empty()) {
        ComboBoxVersion->addItem(Q(chosen));
        ComboBoxVersion->setCurrentIndex(0);
        v.CompareVersion = chosen;
        btbnCompleteCompare->setEnabled(false);
    } else {
        // The entry must be selected before SetCompareProjInfo runs, since that method takes the
        // version from the current text of the list.
        ComboBoxVersion->setCurrentText(Q(chosen));
        SetCompareProjInfo();
    }
    SetMasterProjInfo();
    return true;
}

// Reads the parameter row afresh instead of taking it from Initialize. A failure here is only
// logged: the name, version and description are then shown empty, and the dialog stays usable.
void TFormCompare::SetMasterProjInfo() {
    auto& v = Values();
    TProjectParameterRow master;
    try {
        master =
            ReadProjectParameters(v.WorkDir, "Error opening table " + v.WorkDir.string() + "/Pv_proj.db");
    } catch (const std::exception& e) {
        log::Warning(std::string("compare: ") + e.what());
    }
    lblProjectName1->setText(Q(master.ProjectName));
    lblVersion1->setText(Q(master.VersionNumber));
    DBMemoDesc1->setPlainText(Q(master.Description));
    const auto row = LocateGlobalRecord(v.GlobalDir, v.ProjectName, v.MasterVersion);
    // With no record in the project list, the remaining labels stay empty and the open side of
    // CompareInfo keeps its cleared state.
    if (!row) return;
    LabelRev1->setText(Q(row->Revision));
    LabelConv1->setText(Q(row->Conversion));
    LabelLastUpdate1->setText(Q(GetLastUpdate(v.WorkDir)));
    ApplyLanguageFont(master.PrimaryLGID, LabelUser11, LabelUser12);
    LabelUser11->setText(Q(master.UserLabel1));
    LabelUser12->setText(Q(master.UserLabel2));
    // A reference into the shared CompareInfo, so the assignments below change it directly.
    auto& side = report::CompareInfo().Open;
    side.ProjectName = master.ProjectName;
    side.ProjectVersion = master.VersionNumber;
    side.Revision = row->Revision;
    side.Conversion = row->Conversion;
    side.LastUpdate = LabelLastUpdate1->text().toStdString();
    side.UserLabel1 = master.UserLabel1;
    side.UserLabel2 = master.UserLabel2;
    side.Description = master.Description;
}

void TFormCompare::SetCompareProjInfo() {
    auto& v = Values();
    // Has to come first: the read below and its error text both use CompareProjectDir, which must
    // belong to the version just picked.
    v.SetCompareVersion(ComboBoxVersion->currentText().toStdString());
    TProjectParameterRow compare;
    try {
        compare = ReadProjectParameters(
            v.CompareProjectDir, "Error opening table " + v.CompareProjectDir.string() + "/Pv_proj.db");
    } catch (const std::exception& e) {
        ReportError("TFormCompare.OpenCompareTable", e, true);
        // The error has been shown; it is passed on so that the caller does not carry on as if the
        // version had been read.
        throw;
    }
    lblProjectName2->setText(Q(compare.ProjectName));
    DBMemoDesc2->setPlainText(Q(compare.Description));
    const auto row = LocateGlobalRecord(v.GlobalDir, v.ProjectName, v.CompareVersion);
    // A version without a record in the project list gets empty revision, conversion and last
    // update texts, so those of the version picked before do not remain.
    LabelRev2->setText(row ? Q(row->Revision) : QString());
    LabelConv2->setText(row ? Q(row->Conversion) : QString());
    LabelLastUpdate2->setText(row ? Q(GetLastUpdate(v.CompareProjectDir)) : QString());
    if (row) {
        ApplyLanguageFont(compare.PrimaryLGID, LabelUser21, LabelUser22);
        LabelUser21->setText(Q(compare.UserLabel1));
        LabelUser22->setText(Q(compare.UserLabel2));
        v.CompareMarket = compare.MarketPlaceName;
    }
    // Revision, conversion, last update and user labels are taken back from the labels, so
    // CompareInfo holds what the dialog displays.
    auto& side = report::CompareInfo().Compared;
    side.ProjectName = compare.ProjectName;
    side.ProjectVersion = v.CompareVersion;
    side.Revision = LabelRev2->text().toStdString();
    side.Conversion = LabelConv2->text().toStdString();
    side.LastUpdate = LabelLastUpdate2->text().toStdString();
    side.UserLabel1 = LabelUser21->text().toStdString();
    side.UserLabel2 = LabelUser22->text().toStdString();
    side.Description = compare.Description;
}

void TFormCompare::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    ComboBoxVersion->setFocus();
}

// Qt does not support exceptions that leave a slot, so the one SetCompareProjInfo rethrows has to
// end here.
void TFormCompare::ComboBoxVersionChange() {
    try {
        SetCompareProjInfo();
    } catch (const std::exception&) {
        // Already shown by the table's opening.
    }
}

void TFormCompare::btbnCompleteCompareClick() {
    // The copy processes events while it runs, so a second click could otherwise start another run
    // inside this one.
    btbnCompleteCompare->setEnabled(false);
    // The engine's long loops stop on this flag, so one left set would end the new run at once. It
    // is cleared again after the run, whether that succeeded or failed.
    Values().CompareCancelled = false;
    // CopyCompareProject deletes the contents of this folder, so it must be set before the run and
    // must never point at a project's own directory.
    Values().ConvertDir = Values().AppDir / kConvertDirName;
    try {
        // Declared inside the try so that unwinding restores the cursor before the handler shows
        // its message.
        BusyCursor busy;
        CompleteCompare();
    } catch (const std::exception& e) {
        ReportError("TFormCompare.btbnCompleteCompareClick", e, true);
    }
    Values().CompareCancelled = false;
    btbnCompleteCompare->setEnabled(true);
}

// Empties CONVERT, copies the chosen version into it, checks the copied tables and converts them.
// Copied is returned only when all of this has succeeded; the saved version itself is only read,
// and conversion works on the copy.
TFormCompare::CopyOutcome TFormCompare::CopyCompareProject() {
    auto& v = Values();
    TDirectoryMove mover;
    TfmStandardProgress progress(this);
    // The callbacks hold the progress window by reference and hand the result of StepProgress back
    // to the mover. They are valid only while this method runs, as both objects are its locals.
    mover.OnCopyFile = [&](const fsys::path& file) {
        return progress.StepProgress("Copying: " + file.string());
    };
    mover.OnDeleteFile = [&](const fsys::path& file) {
        return progress.StepProgress("Deleting: " + file.string());
    };
    // The copy runs on the caller's thread, so without this the progress window would neither
    // repaint nor react to a click on its cancel button.
    mover.ProcessMessages = [] { QCoreApplication::processEvents(); };
    mover.DeleteBoundary = v.ConvertDir;

    // The project settings of the open project: the property comparison reads their market.
    projectData_.reset();
    // Unreadable settings do not stop the comparison; it goes on with market 0.
    try {
        projectData_ = std::make_unique<core::TProjectData>();
        projectData_->LoadFromProject(v.AppDir, v.WorkDir, false);
        v.ProjectMarketID = projectData_->Marketplace().MarketplaceID;
    } catch (const std::exception& e) {
        log::Warning(std::string("compare: the open project's settings cannot be read: ") + e.what());
        v.ProjectMarketID = 0;
    }

    // The counts use the same masks as the work below: none for deleting, kCopyMasks for copying.
    // With 40 files in CONVERT and 100 in the version, 3 of them *.bin, the maximum is 40 + 97 =
    // 137 steps. A change to the masks in one place must be made in the other.
    mover.ClearExcludeMasks();
    const int deletes = mover.CountFiles(v.ConvertDir, true);
    mover.SetExcludeMasks(kCopyMasks);
    const int copies = mover.CountFiles(v.CompareProjectDir, true);
    char caption[512];
    // snprintf cuts a long project name to fit the buffer. %2s pads a one-character version with a
    // space: "7" gives "v. 7" and "12" gives "v.12".
    std::snprintf(caption, sizeof caption, "Opening project %s v.%2s", v.ProjectName.c_str(),
                  v.CompareVersion.c_str());
    progress.SetCaption(caption);
    progress.SetMaximum(deletes + copies);
    progress.show();

    // Emptying must also remove files that the copy would skip, so the masks set for counting the
    // copies are dropped again.
    mover.ClearExcludeMasks();
    std::error_code ec;
    fsys::create_directories(v.ConvertDir, ec);
    if (!mover.DeleteDirectory(v.ConvertDir, true)) {
        progress.hide();
        // DeleteDirectory also returns false when the user cancels. A cancel ends quietly, while a
        // real failure gets the message below.
        if (progress.Cancelled()) return CopyOutcome::Cancelled;
        // Stale tables of an earlier comparison would be compared as if they were the chosen version.
        ui::Prompt().MessageDlg("The folder " + v.ConvertDir.string() +
                                    " could not be emptied.\r\nThe comparison has been stopped.",
                                ui::MsgKind::Error, ui::MsgButton::OK);
        return CopyOutcome::Failed;
    }
    mover.SetExcludeMasks(kCopyMasks);
    mover.CopyDirectory(v.CompareProjectDir, v.ConvertDir, true);
    progress.hide();
    // A cancelled copy leaves CONVERT partly filled, which does no harm to the next run because it
    // empties the folder first.
    if (progress.Cancelled()) return CopyOutcome::Cancelled;
    // Nothing of the copy is read as a table before each of its files is known to hold no SQL of its own.
    if (const std::optional<std::string> foreign = ForeignTableOfCopy(v.ConvertDir)) {
        // The returned text is worded to follow "its table", so the log and the message can both
        // use it.
        log::Warning("compare: the copy of " + v.CompareVersion + " is refused: " + *foreign);
        ui::Prompt().MessageDlg("Version " + v.CompareVersion + " cannot be compared: its table " + *foreign +
                                    ".\r\nThe comparison has been stopped.",
                                ui::MsgKind::Error, ui::MsgButton::OK);
        return CopyOutcome::Failed;
    }

    // Cleared before the conversion so that the answer for a version compared earlier cannot
    // survive if this conversion throws.
    TooOldForResponses = false;
    const TCompareConversion conversion =
        ConvertCompareProject(v.AppDir, v.ConvertDir, [this](workspace::TProjectConversion& c) {
            // The window lives only inside this callback. The conversion object goes on after it,
            // so its view has to be detached before the window is destroyed.
            workspace::ProjectConversionForm form(c, this);
            ui::Prompt().RunModal(form);
            // A window closed before its first tick leaves the run to the caller, without the window.
            c.SetView(nullptr);
        });
    TooOldForResponses = conversion.TooOldForResponses;
    // A refused table is handled before Ok is looked at, as it has its own message and ends the
    // run whatever else the conversion reports.
    if (!conversion.RefusedTable.empty()) {
        log::Warning("compare: the copy of " + v.CompareVersion + " is refused: " + conversion.RefusedTable);
        ui::Prompt().MessageDlg("Version " + v.CompareVersion + " cannot be compared: its table " +
                                    conversion.RefusedTable + ".\r\nThe comparison has been stopped.",
                                ui::MsgKind::Error, ui::MsgButton::OK);
        return CopyOutcome::Failed;
    }
    if (conversion.Ok && !conversion.Dropped.empty())
        ui::Prompt().MessageDlg("Version " + v.CompareVersion +
                                    " was brought to this installation's table layouts to be compared. These "
                                    "fields of its tables are not part of them and were left out, with their "
                                    "values:\r\n\r\n" +
                                    workspace::DroppedFieldLines(conversion.Dropped),
                                ui::MsgKind::Warning, ui::MsgButton::OK);
    // Rows set aside, like the dropped fields above, are only a warning: the user learns what the
    // comparison leaves out, and the outcome is still Copied.
    if (conversion.Ok && !conversion.SetAside.empty()) {
        std::string lines;
        for (const std::string& line : conversion.SetAside) lines += line + "\r\n";
        ui::Prompt().MessageDlg("Version " + v.CompareVersion +
                                    " is compared without these rows of its tables, which its conversion to "
                                    "this installation's layouts could not take:\r\n\r\n" +
                                    lines,
                                ui::MsgKind::Warning, ui::MsgButton::OK);
    }
    return conversion.Ok ? CopyOutcome::Copied : CopyOutcome::Failed;
}

void TFormCompare::CompleteCompare() {
    auto& v = Values();
    // Built before the copy but shown only at the end, so an early return simply discards it.
    TfrmStatus status(connection_, this);
    status.SetProjectName(v.ProjectName);
    status.SetMasterVersion(v.MasterVersion);
    status.SetCompareVersion(v.CompareVersion);
    // Takes off the hourglass set by the click handler, because the copy shows windows the user
    // has to click in. It is pushed again right after, which keeps the handler's BusyCursor
    // balanced.
    QApplication::restoreOverrideCursor();
    const CopyOutcome copied = CopyCompareProject();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Cancelled and Failed are treated alike here, since CopyCompareProject has already dealt with
    // telling the user.
    if (copied != CopyOutcome::Copied) return;
    // The analog family's models name detector sensitivities; they live for this run, however it ends.
    TAnalogModelsScope analogModels(v.CompareProjectDir, InstallationEditionNumber());
    // The question is asked only for a version that is too old, as the left operand is tested
    // first.
    if (TooOldForResponses && ui::Prompt().MessageDlg(kTooOldQuestion, ui::MsgKind::Warning,
                                                      ui::MsgButton::YesNo) != ui::ModalResult::Yes)
        return;
    // False here means the user agreed to go on without Rule Responses, so the flag must be set
    // after the question and before the status window runs the comparison.
    v.CompareWithResponses = !TooOldForResponses;
    ui::Prompt().RunModal(status);
}

void TFormCompare::BitBtnManageReportClick() {
    report::TformManageReports form(nullptr);
    form.ReportsFolder = Values().ReportsDir;
    form.ProjectName = Values().ProjectName;
    // The reports are looked up under the open project's version, whatever version is picked in
    // the list.
    form.ProjectVersion = Values().MasterVersion;
    ui::Prompt().RunModal(form);
}

void TFormCompare::BitBtnCloseClick() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    hide();
    // Lets the hiding take effect on screen before done ends the modal loop and control returns to
    // RunCompare.
    QCoreApplication::processEvents();
    QApplication::restoreOverrideCursor();
    done(static_cast<int>(ui::ModalResult::OK));
}

// Returns true on every path that returns, so true does not mean that a comparison took place.
// Failures within the dialog part are shown here instead of being passed to the caller.
bool RunCompare(const fsys::path& appDir, const fsys::path& libraryFile) {
    auto& v = Values();
    {
        BusyCursor busy;
        // Values() is shared by the whole engine, so it is replaced as a whole to drop what an
        // earlier call left. SetAppDir must come after this, or the directories it sets would be
        // lost again.
        v = MekValues{};
        v.SetAppDir(appDir);
        // The library's own tables session sees the installation as the program does.
        db::SetInstallationAliases(db::Session::Default(), v.AppDir);
        // A static local is initialised once per process, so opening the dialog again does not
        // register the conversion routines a second time.
        static const bool routines = [] {
            workspace::RegisterConversionRoutines(workspace::ConversionRoutineRegistry::Program());
            return true;
        }();
        (void)routines;
    }
    // Declared before the dialog so that it is destroyed after it; its destructor then frees
    // whatever data the last run still holds.
    TMekConnection connection;
    try {
        TFormCompare form(connection, libraryFile);
        bool ready = false;
        // Initialize has its own handler so that a dialog whose project data could not be read is
        // reported and never shown.
        try {
            ready = form.Initialize();
        } catch (const std::exception& e) {
            ReportError("TMekConnection.ShowCompareForm", e, true);
            return true;
        }
        if (ready)
            ui::Prompt().RunModal(form);
        else
            ReportError("TMekConnection.ShowCompareForm", "Could not initialize the compare form.", true);
    } catch (const std::exception& e) {
        ReportError("TMekConnection.ShowCompareForm", e, true);
    }
    return true;
}

}  // namespace qor::compare
