// The "Project Import" window's logic.
#include "workspace/ProjectImportScreen.h"

#include "core/CommonRoutines.h"
#include "platform/log/Log.h"
#include "workspace/ProjectArchive.h"

namespace qor::workspace {

namespace fsys = std::filesystem;

// Holds the state of an import window: the chosen path, the status text, the percentage and the
// cancel mark. OkClick gives the archive callbacks that write this state while it reads, and one
// of them runs onYield, through which a CancelClick can set the mark the archive asks for. The
// FORMS.INI path has to be settled before the remembered directory is read with it; as that is a
// directory, OK stays disabled until a file is chosen.
TavImportScreenModel::TavImportScreenModel(Options options, db::Session& session)
    : options_(std::move(options)), session_(session) {
    if (options_.formsIni.empty()) options_.formsIni = core::FormsIniPath();
    importFile_ = core::ReadFormSetting(kImportScreenSection, kImportDirectorySetting, options_.formsIni);
}

void TavImportScreenModel::Changed() {
    if (onChanged) onChanged();
}

void TavImportScreenModel::SetImportFile(std::string path) {
    importFile_ = std::move(path);
    Changed();
}

bool TavImportScreenModel::OkEnabled() const {
    std::error_code ec;
    // With the error_code form, a path that cannot be examined gives false instead of an
    // exception.
    return !importFile_.empty() && fsys::is_regular_file(importFile_, ec);
}

void TavImportScreenModel::SelectFileClick() {
    std::error_code ec;
    fsys::path start(importFile_);
    // A chosen file is reduced to its folder. If that folder is gone or the path is empty, the
    // dialog starts in the export directory.
    if (!start.empty() && !fsys::is_directory(start, ec)) start = start.parent_path();
    if (start.empty() || !fsys::is_directory(start, ec)) start = DefaultExportDirectory();
    if (std::optional<fsys::path> file =
            ui::Prompt().OpenFileName({.caption = "Select TAV Import File",
                                       .dir = start,
                                       .filter = "TAV files (*.TAV)|*.TAV|All files (*.*)|*.*",
                                       .fileMustExist = true}))
        SetImportFile(file->string());
}

bool TavImportScreenModel::OkClick() {
    if (!OkEnabled()) return false;
    // A mark left by an earlier cancelled attempt would stop this import at once.
    cancelMark_ = false;
    try {
        core::WriteFormSetting(kImportScreenSection, kImportDirectorySetting,
                               fsys::path(importFile_).parent_path().string(), options_.formsIni);
    } catch (const std::exception& e) {
        // Remembering the directory is a convenience, so a failed write is logged and the import
        // goes on.
        log::Warning(std::string("Import: the directory is not remembered: ") + e.what());
    }
    ProjectArchive archive(options_.projectsDirectory, session_);
    archive.SetObserver({.status =
                             [this](const std::string& text) {
                                 status_ = text;
                                 Changed();
                             },
                         .progress =
                             [this](int percent, const std::string& member) {
                                 progress_ = percent;
                                 if (!member.empty()) status_ = "Importing project: " + member;
                                 Changed();
                                 if (onYield) onYield();
                             },
                         .cancelPending = [this] { return cancelMark_; },
                         .askPassword = askPassword,
                         .askVersion = askVersion});
    const bool ok = archive.Import(importFile_);
    status_ = archive.Status();
    progress_ = ok ? 100 : 0;
    if (ok) {
        importedName_ = archive.ImportedName();
        importedVersion_ = archive.ImportedVersion();
    }
    Changed();
    return ok;
}

}  // namespace qor::workspace
