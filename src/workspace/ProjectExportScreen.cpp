// The "Project Export" window's logic: single export, export of every version, cancel.
#include "workspace/ProjectExportScreen.h"

#include <cstdio>

#include "core/CommonRoutines.h"
#include "platform/db/Query.h"
#include "platform/helper/AsciiText.h"
#include "platform/log/Log.h"
#include "workspace/ProjectNames.h"
#include "workspace/ProjectPasswords.h"

namespace qor::workspace {

namespace fsys = std::filesystem;
using ui::ModalResult;
using ui::MsgButton;
using ui::MsgKind;

namespace {

// Drops one trailing slash so that a file name can be joined with "/" later: "/out/" becomes
// "/out". The size test keeps the root "/" from turning into an empty text, and "/out//" loses
// just its last slash.
std::string WithoutTrailingSlash(std::string dir) {
    if (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return dir;
}

// One line of the closing list: Format("     %-10s%sV%-8s") of name, a tab and version.
std::string ListLine(const std::string& name, const std::string& version) {
    // The widths pad but don't cut: name "PLANT" and version "2" give five spaces, "PLANT" filled
    // up to ten characters, the tab, then "V2" with the version filled up to eight. A line that
    // would exceed the buffer is cut at 63 characters by snprintf.
    char line[64];
    std::snprintf(line, sizeof line, "     %-10s%sV%-8s", name.c_str(), "\t", version.c_str());
    return line;
}

// An empty list gives an empty text, heading included, so the closing message names just the
// outcomes that occurred.
std::string ListPart(const char* heading, const std::vector<std::string>& lines) {
    if (lines.empty()) return {};
    std::string part = std::string(heading) + "\r\n\r\n";
    for (const auto& l : lines) part += l + "\r\n";
    return part;
}

}  // namespace

TavExportScreenModel::TavExportScreenModel(Options options, db::Session& session)
    : options_(std::move(options)), session_(session) {
    // The settings file must be settled first, as the remembered directory is read from it on the
    // next line. The default directory is used just when nothing was remembered.
    if (options_.formsIni.empty()) options_.formsIni = core::FormsIniPath();
    destDir_ = core::ReadFormSetting(kExportScreenSection, kExportDirectorySetting, options_.formsIni);
    if (destDir_.empty()) destDir_ = DefaultExportDirectory().string();
}

void TavExportScreenModel::Changed() {
    if (onChanged) onChanged();
}

void TavExportScreenModel::SetStatus(std::string text) {
    status_ = std::move(text);
    Changed();
}

void TavExportScreenModel::ResetCancel() { cancelState_ = CancelState::kNone; }

// Puts the run and cancel states back to idle and reads the project list afresh. Rows stay as read
// here until the next call, and selected_ is an index into them.
void TavExportScreenModel::Show() {
    runState_ = RunState::kIdle;
    cancelState_ = CancelState::kNone;
    closeRequested_ = false;
    rows_.clear();
    db::Query q("TAV_GLOBAL",
                "SELECT \"Project Name\", \"Version Number\", \"Revision\" FROM \"PROJECT.DB\" "
                "ORDER BY \"Project Name\", \"Version Number\"",
                session_);
    q.Open();
    // A NULL revision counts as 0, so it still yields a number for the archive's file name.
    for (q.First(); !q.Eof(); q.Next())
        rows_.push_back({q.Fields(0).AsString(), q.Fields(1).AsString(),
                         q.Fields(2).IsNull() ? 0 : q.Fields(2).AsInteger()});
    q.Close();
    // -1 stands for "no row" and is what DestinationCaption and OkClick test for. Otherwise the
    // first row is selected unless the open project is found below, compared without regard to
    // letter case.
    selected_ = rows_.empty() ? -1 : 0;
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (helper::EqualsNoCase(rows_[i].name, options_.open.name) &&
            helper::EqualsNoCase(rows_[i].version, options_.open.version))
            selected_ = static_cast<int>(i);
    Changed();
}

void TavExportScreenModel::Select(int row) {
    // A row outside the list leaves the selection as it was and notifies nobody.
    if (row < 0 || row >= static_cast<int>(rows_.size())) return;
    selected_ = row;
    Changed();
}

std::string TavExportScreenModel::DestinationCaption() const {
    if (selected_ < 0) return {};
    const Row& r = rows_[static_cast<std::size_t>(selected_)];
    // Built with the same ArchiveFileName call as the destination in ExportRow, so the caption and
    // the name shown during the export agree.
    return "&Export '" + ArchiveFileName(r.name, r.version, r.revision) + "' to...";
}

void TavExportScreenModel::SelectDirClick() {
    // The error_code forms keep a vanished or unreadable directory from raising here; the dialog
    // then starts in the current directory.
    std::error_code ec;
    fsys::path start =
        !destDir_.empty() && fsys::is_directory(destDir_, ec) ? fsys::path(destDir_) : fsys::current_path(ec);
    if (std::optional<fsys::path> dir = ui::Prompt().SelectDirectory("Select Directory", start)) {
        destDir_ = dir->string();
        Changed();
    }
}

// True lets the export go on. Without passwordRequired nothing is asked; a dismissed question
// gives false silently, while a wrong password gives false after a message.
bool TavExportScreenModel::ProvePassword(const Row& row) {
    if (!passwordRequired) return true;
    std::string typed;
    if (!ui::Prompt().InputQuery(
            "Project Password", "Enter the password of project " + row.name + " version " + row.version + ":",
            typed, true))
        return false;
    // The typed text goes through FilterTypedName before it is compared, so the store sees the
    // filtered form.
    if (ProjectPasswordStore(session_).Prove(row.name, row.version, FilterTypedName(typed))) return true;
    ui::Prompt().MessageDlg("This is not the password of project " + row.name + " version " + row.version +
                                ".\r" + "Project Export Aborted!",
                            MsgKind::Error, MsgButton::OK);
    return false;
}

// Exports one version and returns the written file, or nothing. While it runs, current_ points at
// `row`, so the caller must keep both `row` and `next` alive; afterwards current_ is `next`, or
// null when there is none.
std::optional<fsys::path> TavExportScreenModel::ExportRow(const Row& row, const Row* next) {
    current_ = &row;
    progress_ = 0;
    const std::string dir = WithoutTrailingSlash(destDir_);
    exportingName_ = row.name;
    exportingVersion_ = row.version;
    exportingDestination_ = dir + "/" + ArchiveFileName(row.name, row.version, row.revision);
    exportingVisible_ = true;
    // The directory is remembered before the export, whatever its outcome. Failing to store it is
    // only logged, since the export doesn't depend on it.
    try {
        core::WriteFormSetting(kExportScreenSection, kExportDirectorySetting, dir, options_.formsIni);
    } catch (const std::exception& e) {
        log::Warning(std::string("Export: the destination is not remembered: ") + e.what());
    }
    Changed();

    ProjectArchive archive(options_.projectsDirectory, session_);
    // The observer is how a cancel gets in: the progress callback calls onYield, during which
    // CancelClick can set cancelState_, and cancelPending reports that to the archive. The
    // callbacks capture this object and serve the local archive only.
    archive.SetObserver({
        .status = [this](const std::string& text) { SetStatus(text); },
        .progress =
            [this](int percent, const std::string& member) {
                progress_ = percent;
                // A progress report without a member name keeps the previous status text.
                if (!member.empty()) status_ = "Exporting: " + member;
                Changed();
                if (onYield) onYield();
            },
        .cancelPending = [this] { return cancelState_ != CancelState::kNone; },
    });
    std::optional<fsys::path> written = archive.ExportVersion({.name = row.name,
                                                               .version = row.version,
                                                               .destinationDir = dir,
                                                               .passwordRequired = passwordRequired,
                                                               .withAudio = withAudio,
                                                               .editionNumber = options_.editionNumber});
    // Set to 100 even after a failure or cancel; the callers put it back to 0 where they need to.
    progress_ = 100;
    exportingVisible_ = false;
    // Moved on before Changed, so that a Cancel arriving during that repaint asks about the
    // version up next and not the one just finished.
    current_ = next;
    Changed();
    return written;
}

bool TavExportScreenModel::OkClick() {
    // A second click during a run is refused here, which matters because onYield and the prompts
    // can let clicks in.
    if (selected_ < 0 || runState_ != RunState::kIdle) return false;
    // A copy, because current_ points at it during the export and must not depend on rows_.
    const Row row = rows_[static_cast<std::size_t>(selected_)];
    runState_ = RunState::kExportingOne;
    closeRequested_ = false;
    // The question comes last in the condition, so it appears only if the selected row is the open
    // project and that has unsaved changes.
    if (!options_.open.name.empty() && helper::EqualsNoCase(row.name, options_.open.name) &&
        helper::EqualsNoCase(row.version, options_.open.version) && options_.open.modified &&
        ui::Prompt().MessageDlg("You are exporting the currently opened project.  Changes will not be part "
                                "of the export until the project is saved.\r\rPress OK to continue the "
                                "export.",
                                MsgKind::Warning, MsgButton::OKCancel) != ModalResult::OK) {
        runState_ = RunState::kIdle;
        Changed();
        return false;
    }
    // The target is checked first, so no password is asked for when the directory can't be used.
    if (!ProjectArchive::CheckExportTarget(WithoutTrailingSlash(destDir_)) || !ProvePassword(row)) {
        runState_ = RunState::kIdle;
        Changed();
        return false;
    }
    selectDirEnabled_ = false;
    Changed();
    const bool ok = ExportRow(row).has_value();
    if (ok) {
        SetStatus("Project exported successfully");
        progress_ = 100;
        ui::Prompt().MessageDlg(
            "Project " + row.name + " " + row.version + " has " + "been exported successfully.",
            MsgKind::Information, MsgButton::OK);
    } else {
        // cancelState_ tells a cancel from a failure, so it has to be read before ResetCancel
        // clears it.
        SetStatus(cancelState_ != CancelState::kNone ? "Export of project files canceled by user"
                                                     : "Last export attempt failed");
        ResetCancel();
        progress_ = 0;
        selectDirEnabled_ = true;
    }
    runState_ = RunState::kIdle;
    Changed();
    // A cancel confirmed too late to stop the export leaves ok true, but closeRequested_ still
    // makes the result false.
    return ok && !closeRequested_;
}

void TavExportScreenModel::ExportAllClick() {
    if (runState_ != RunState::kIdle) return;
    runState_ = RunState::kExportingAll;
    closeRequested_ = false;
    // Checked once for the whole run, as every version goes to the same directory; passwords are
    // asked version by version in the loop.
    if (!ProjectArchive::CheckExportTarget(WithoutTrailingSlash(destDir_))) {
        runState_ = RunState::kIdle;
        Changed();
        return;
    }
    selectDirEnabled_ = false;
    Changed();
    std::vector<std::string> exported, cancelled, failed;
    // The rows as they stand now: the list is read again only on the next show.
    const std::vector<Row> rows = rows_;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        selected_ = static_cast<int>(i);
        const Row& row = rows[i];
        const std::string line = ListLine(row.name, row.version);
        // A Cancel between two versions (as the window repaints after one) is for the version up next,
        // which it names and which is then not started.
        current_ = &row;
        // With a cancel already pending the password isn't asked. The state is tested again before
        // ExportRow, because a cancel can arrive while the password question is open.
        const bool proven = cancelState_ == CancelState::kNone && ProvePassword(row);
        const Row* next = i + 1 < rows.size() ? &rows[i + 1] : nullptr;
        const bool written = proven && cancelState_ == CancelState::kNone && ExportRow(row, next);
        // Repeats what ExportRow does, for the versions that never reached it: without this,
        // current_ would still name a version already dealt with.
        current_ = next;
        if (written) {
            exported.push_back(line);
        } else if (cancelState_ == CancelState::kNone) {
            // A password refused or not given lands here too, and the run goes on with the next
            // version.
            failed.push_back(line);
        } else {
            cancelled.push_back(line);
            SetStatus("Export of project files canceled by user");
            progress_ = 0;
            // Read before ResetCancel wipes it. After a plain Yes the loop continues with the next
            // version; after All it stops, and the versions not yet reached appear in none of the
            // three lists.
            const bool all = cancelState_ == CancelState::kCancelAll;
            ResetCancel();
            if (all) break;
        }
    }
    // One asked after the last version has nothing left to stop.
    current_ = nullptr;
    ResetCancel();
    ui::Prompt().MessageDlg(
        ListPart("The following Projects were exported:", exported) + "\r\n" +
            ListPart("The following Project exports where cancelled by the user:", cancelled) + "\r\n" +
            ListPart("The following Projects were NOT exported:", failed),
        MsgKind::Information, MsgButton::OK);
    selectDirEnabled_ = true;
    runState_ = RunState::kIdle;
    Changed();
}

// True only when idle. During a run it returns false and at most records the answer in
// cancelState_, which the running export picks up at its next check.
bool TavExportScreenModel::CancelClick() {
    if (runState_ == RunState::kIdle) {
        closeRequested_ = true;
        return true;
    }
    // Before the version is known, or once the last one is written, there is nothing to stop: a question
    // naming no project would set a cancel that the next export would meet.
    if (!current_) return false;
    const std::string& name = current_->name;
    const std::string& version = current_->version;
    switch (runState_) {
        case RunState::kIdle:
            break;
        case RunState::kExportingOne:
            if (ui::Prompt().MessageDlg(
                    "Do you want to cancel the export of Project: " + name + " Version: " + version + "?",
                    MsgKind::Confirmation, MsgButton::YesNo) == ModalResult::Yes) {
                cancelState_ = CancelState::kCancelThis;
                closeRequested_ = true;
            }
            return false;
        case RunState::kExportingAll: {
            // Yes drops this version alone and requests no closing, unlike All, and unlike Yes in
            // a single export. No changes nothing.
            ModalResult answer = ui::Prompt().MessageDlg(
                "To cancel the export of Project: " + name + " Version: " + version +
                    " press Yes.\r\rTo cancel all exports, press All.",
                MsgKind::Confirmation, MsgButton::Yes | MsgButton::No | MsgButton::All);
            if (answer == ModalResult::Yes) cancelState_ = CancelState::kCancelThis;
            if (answer == ModalResult::All) {
                cancelState_ = CancelState::kCancelAll;
                closeRequested_ = true;
            }
            return false;
        }
    }
    return false;
}

}  // namespace qor::workspace
