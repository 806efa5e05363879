// The password change of the open project.
#include "workspace/PasswordChange.h"

#include "core/ProjectPasswordEntry.h"
#include "platform/db/Schema.h"
#include "platform/db/Table.h"
#include "platform/db/TableDefs.h"
#include "platform/helper/AsciiText.h"
#include "workspace/ProjectNames.h"
#include "workspace/ProjectPasswords.h"
#include "workspace/ProjectRows.h"
#include "workspace/WorkspaceInternal.h"

namespace qor::workspace {

namespace {

// Changes a project's password for one version or all of them and records the outcome per version.
// The three setters normalize the typed text through Typed, which cuts it to kMaxPasswordLength
// before filtering and upper-casing. OkClick then proves the current password, checks the new one
// against its verification and calls ApplyPasswordChange. That goes through the versions, falls
// back on ProveVersion where the current password does not fit, and hands its messages to
// ReplaceMessageList.
std::string Typed(std::string_view text) {
    return helper::UpperAscii(core::ProjectPWFilterText(text.substr(0, kMaxPasswordLength), false));
}

}  // namespace

void ReplaceMessageList(const std::vector<std::string>& lines, db::Session& session) {
    db::Table list("TAV_TEMP", "MSG_LIST.DB", session);
    if (!list.Exists())
        db::CreateTable(session.ResolveDirectory("TAV_TEMP"),
                        db::MakeTable("MSG_LIST.DB", {db::Memo("Message", 240)}), false, session);
    list.Open();
    list.EmptyTable();
    for (const auto& line : lines) {
        list.Append();
        list.FieldByName("Message").SetAsString(line);
        list.Post();
    }
    list.Close();
}

PasswordChangeModel::PasswordChangeModel(std::string projectName, std::string version,
                                         PasswordAsker askPassword, db::Session& session)
    : name_(std::move(projectName)),
      version_(std::move(version)),
      askPassword_(std::move(askPassword)),
      session_(session) {}

void PasswordChangeModel::SetCurrentPassword(std::string_view typed) { current_ = Typed(typed); }
void PasswordChangeModel::SetNewPassword(std::string_view typed) { new_ = Typed(typed); }
void PasswordChangeModel::SetVerifyPassword(std::string_view typed) { verify_ = Typed(typed); }

// Each stage sets retype_ before its check, so an early return leaves behind which edits have to
// be typed again.
bool PasswordChangeModel::OkClick() {
    // The stored passwords are hashes of the upper-case text, so every comparison ignores case.
    retype_ = Retype::Current;
    if (!ProjectPasswordStore(session_).Prove(name_, version_, current_)) {
        ShowError("Current Password is incorrect.\r\nPlease try again!");
        return false;
    }
    retype_ = Retype::NewPassword;
    if (!helper::EqualsNoCase(new_, verify_)) {
        ShowError("Unable to verify new password.\r\nPlease try again!");
        return false;
    }
    // Two empty edits pass the comparison above as equal, so an empty new password is caught only
    // here.
    if (new_.empty() || verify_.empty()) {
        ShowError("Please enter the new password!");
        return false;
    }
    retype_ = Retype::None;
    ApplyPasswordChange();
    return true;
}

// Asks until the version's password is proved or the asker returns nullopt; there is no limit on
// attempts. Without an asker the answer is false after the notice.
bool PasswordChangeModel::ProveVersion(const std::string& version) {
    ui::Prompt().MessageDlg("Project " + name_ + " Version " + version +
                                " has a different password from the one specified.\r\nPlease enter the "
                                "correct password for this project.",
                            ui::MsgKind::Information, ui::MsgButton::OK);
    ProjectPasswordStore store(session_);
    for (;;) {
        std::optional<std::string> typed = askPassword_ ? askPassword_() : std::nullopt;
        if (!typed) return false;
        if (store.Prove(name_, version, *typed)) return true;
        ShowError("The password is incorrect.  Please try again!");
    }
}

void PasswordChangeModel::ApplyPasswordChange() {
    const std::string name = helper::UpperAscii(name_);
    std::vector<std::string> versions =
        all_ ? ProjectRows(session_).Versions(name) : std::vector<std::string>{version_};
    ProjectPasswordStore store(session_);
    messages_.clear();
    for (const auto& version : versions) {
        // The short circuit matters: ProveVersion shows its dialogs only when current_ does not
        // fit this version. With three versions of which one differs, the user is asked for that
        // one alone. Cancelling there adds a warning line and the loop goes on, so the other
        // versions are still changed.
        if (store.Prove(name, version, current_) || ProveVersion(version)) {
            // Takes effect version by version: an exception later in the loop does not undo the
            // calls already made, and the message list is then not rewritten.
            store.Set(name, version, new_);
            messages_.push_back("Changed password for Project " + name + " Version " + version);
        } else {
            messages_.push_back("WARNING: Password was not changed for Project " + name + " Version " +
                                version);
        }
    }
    ReplaceMessageList(messages_, session_);
}

}  // namespace qor::workspace
