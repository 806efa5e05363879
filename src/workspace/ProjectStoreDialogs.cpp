// The logic of the project store's four dialogs (new, open/delete, save, save as).
#include "workspace/ProjectStoreDialogs.h"

#include <algorithm>
#include <stdexcept>

#include "core/PanelBuildOutput.h"
#include "platform/db/BoundStatements.h"
#include "platform/db/Query.h"
#include "platform/db/Table.h"
#include "platform/helper/AsciiText.h"
#include "platform/helper/TextFit.h"
#include "workspace/CopyEngine.h"
#include "workspace/ProjectPasswords.h"
#include "workspace/WorkspaceInternal.h"

namespace qor::workspace {

namespace fsys = std::filesystem;

namespace {

using ui::ModalResult;
using ui::MsgButton;
using ui::MsgKind;

// A "\r", a "\n" or the pair "\r\n" each ends one line, so "a\r\n\r\nb" gives "a", "" and "b".
// Blank lines in the middle are kept, but a break at the very end adds no empty last line, and
// empty text gives no lines at all.
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\r' || c == '\n') {
            lines.push_back(line);
            line.clear();
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            line.push_back(c);
        }
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

// Lines holding nothing but spaces and tabs count as no text, and so does an empty list. Both save
// forms refuse a description on this test.
bool HasText(const std::vector<std::string>& lines) {
    return std::any_of(lines.begin(), lines.end(),
                       [](const std::string& l) { return l.find_first_not_of(" \t") != std::string::npos; });
}

// Reads the two digits at offset i * 3, so part 1 of "02.10.05" is 10. A text too short for the
// part, or one without digits there, gives 0 instead of an error; the result therefore lies in 0
// to 99. The separators are not checked.
int PartOf(std::string_view version, int i) {
    if (version.size() < static_cast<std::size_t>(i * 3 + 2)) return 0;
    std::string_view d = version.substr(i * 3, 2);
    if (d[0] < '0' || d[0] > '9' || d[1] < '0' || d[1] > '9') return 0;
    return (d[0] - '0') * 10 + (d[1] - '0');
}

std::string TwoDigits(int v) {
    std::string s = std::to_string(v);
    return s.size() < 2 ? "0" + s : s;
}

}  // namespace

// An empty optional means the question was cancelled, which callers must keep apart from an empty
// password that was confirmed. The typed value goes through the same filter as a typed project
// name.
std::optional<std::string> IProjectStoreForms::AskProjectPassword() {
    std::string value;
    if (!ui::Prompt().InputQuery("Enter Project Password", "", value, true)) return std::nullopt;
    return FilterTypedName(value);
}

// ------------------------------------------------------------------------------------ new project form

bool NewProjectModel::OkClick() {
    // Both fields are fitted in the members themselves, before the checks, so what is checked here
    // is also what the form holds afterwards.
    name_ = helper::FitText(name_, kMaxNameLength);
    password_ = helper::FitText(password_, kMaxPasswordLength);
    std::string error = ProjectNameAndPasswordError(name_, password_);
    // The table is asked only when the name and password have passed their own check, so the first
    // error found is the one shown.
    if (error.empty() && ProjectRows(session_).AnyVersionOf(name_, true, replaced_))
        error = "The project " + name_ + " is already in use.  Please choose a different name.";
    if (!error.empty()) {
        Inform(error);
        return false;
    }
    // Asks again after each mismatch until the confirmation equals the password or the user
    // cancels. With no askPassword_ callback set there is no confirmation, so the form is not
    // accepted.
    for (;;) {
        std::optional<std::string> confirmation = askPassword_ ? askPassword_() : std::nullopt;
        if (!confirmation) return false;
        if (*confirmation == password_) return true;
        Inform("This is not your orginal password.  Please try again.");
    }
}

// ------------------------------------------------------------------------------------ open/delete form

OpenDeleteModel::OpenDeleteModel(int mode, db::Session& session, std::optional<ProjectVersionKey> apart,
                                 std::filesystem::path projectsDirectory)
    : mode_(mode),
      session_(session),
      apart_(std::move(apart)),
      projectsDirectory_(std::move(projectsDirectory)) {
    LoadNames();
}

void OpenDeleteModel::LoadNames() {
    names_ = ProjectRows(session_).Names();
    if (apart_)
        std::erase_if(names_, [this](const std::string& name) {
            // A project whose one stored version is the one set apart would be left with an empty
            // version list, so its name goes too.
            return name == apart_->name && !ProjectRows(session_).AnyVersionOf(name, false, apart_);
        });
    // SelectName returns at once for the name already selected. Clearing it first makes a reload
    // fetch the versions again even when the first name is the same as before.
    name_.clear();
    if (!names_.empty())
        SelectName(names_.front());
    else
        LoadVersions();
}

// With no name selected this empties the versions and, through LoadDetails, the details as well,
// so nothing of an earlier selection stays on show.
void OpenDeleteModel::LoadVersions() {
    versions_ = name_.empty() ? std::vector<std::string>{} : ProjectRows(session_).Versions(name_);
    if (apart_ && name_ == apart_->name) std::erase(versions_, apart_->version);
    // The rows' order is turned round so that the version listed last comes first and is
    // preselected. SaveAsModel takes that same last row as its reference.
    std::reverse(versions_.begin(), versions_.end());
    version_ = versions_.empty() ? std::string() : versions_.front();
    LoadDetails();
}

void OpenDeleteModel::SelectName(std::string_view name) {
    // Selecting the current name again keeps the typed password and the chosen version; a real
    // change drops the password, since it was typed for another project.
    if (name == name_) return;
    name_ = std::string(name);
    password_.clear();
    LoadVersions();
}

void OpenDeleteModel::SelectVersion(std::string_view version) {
    version_ = std::string(version);
    LoadDetails();
}

// Takes an entry of the form NAME\01.00.02. Without a backslash the whole entry is the name and
// the version is empty. An unknown name changes nothing; an unknown version leaves the one
// SelectName preselected, or the current one if the name did not change.
void OpenDeleteModel::SelectEntry(std::string_view entry) {
    auto slash = entry.find('\\');
    std::string name(entry.substr(0, slash));
    std::string version =
        slash == std::string_view::npos ? std::string() : std::string(entry.substr(slash + 1));
    if (std::find(names_.begin(), names_.end(), name) == names_.end()) return;
    SelectName(name);
    if (std::find(versions_.begin(), versions_.end(), version) != versions_.end()) SelectVersion(version);
}

void OpenDeleteModel::LoadDetails() {
    // Everything is reset before the first return, so a selection without a version or without a
    // row shows no details of the previous one.
    description_.clear();
    revision_.clear();
    conversion_ = "Conversion: ";
    conversionEnabled_ = false;
    if (name_.empty() || version_.empty()) return;
    if (auto row = ProjectRows(session_).Find(name_, version_)) {
        if (row->revision) revision_ = std::to_string(*row->revision);
        if (row->conversionDate) {
            conversionEnabled_ = true;
            conversion_ += *row->conversionDate + " " + row->conversionTime.value_or("");
        }
    }
    // The stamp is of the last build that ran to its end; a later one that stopped left its mark in the
    // version, and its databases are not all of one build.
    if (!projectsDirectory_.empty() && IsValidVersionText(version_)) {
        try {
            if (!core::PanelBuildWhole(VersionDirectory(projectsDirectory_, name_, version_))) {
                conversionEnabled_ = true;
                // The notice follows the bare label directly, but starts a new line when a
                // conversion date is already there.
                conversion_ +=
                    std::string(conversion_ == "Conversion: " ? "" : "\n") + kVersionBuildUnfinished;
            }
        } catch (const std::invalid_argument&) {
            // A name of no valid folder has no saved files to tell of.
        }
    }
    // Without the history table the description simply stays empty.
    if (!db::Table("TAV_GLOBAL", "PREVENT.DB", session_).Exists()) return;
    // Only the newest save or save as entry counts; Time decides between entries of the same Date.
    db::Query q("TAV_GLOBAL",
                "SELECT \"Description\" FROM \"PREVENT.DB\" WHERE \"Project Name\" = ? AND \"Version\" = ? "
                "AND \"Type\" IN ('SAVE', 'SAVEAS') ORDER BY \"Date\" DESC, \"Time\" DESC LIMIT 1",
                session_);
    db::BindValues(q, {name_, version_});
    q.Open();
    if (!q.IsEmpty()) description_ = SplitLines(q.Fields(0).AsString());
    q.Close();
}

// None keeps the dialog open. Opening returns OK once the password is proved, while deleting asks
// first and returns Yes or No.
ModalResult OpenDeleteModel::OkClick() {
    if (!ProjectPasswordStore(session_).Prove(name_, version_, password_)) {
        Inform("Project password is invalid.");
        password_.clear();
        return ModalResult::None;
    }
    if (mode_ != kDelete) return ModalResult::OK;
    auto answer = ui::Prompt().MessageDlg(
        "Do you want delete project - \"" + name_ + "\", version - \"" + version_ + "\" ?",
        MsgKind::Confirmation, MsgButton::YesNo);
    return answer == ModalResult::Yes ? ModalResult::Yes : ModalResult::No;
}

ModalResult OpenDeleteModel::DeleteAllClick() {
    // A wrong password keeps the dialog open, as with OK.
    if (!ProjectPasswordStore(session_).Prove(name_, version_, password_)) {
        Inform("Project password is invalid.");
        password_.clear();
        return ModalResult::None;
    }
    auto answer = ui::Prompt().MessageDlg("Do you want delete all versions of project - \"" + name_ + "\" ?",
                                          MsgKind::Confirmation, MsgButton::YesNo);
    // All, rather than Yes, lets the caller tell this from the deletion of a single version by
    // OkClick.
    return answer == ModalResult::Yes ? ModalResult::All : ModalResult::No;
}

// ------------------------------------------------------------------------------------ save forms

bool SaveModel::OkClick() {
    if (!HasText(description_)) {
        Inform("Please enter a description.");
        return false;
    }
    return true;
}

SaveAsModel::SaveAsModel(std::string openName, std::string openVersion, fsys::path workDirectory,
                         std::string appTitle, db::Session& session)
    : openName_(std::move(openName)),
      openVersion_(std::move(openVersion)),
      work_(std::move(workDirectory)),
      appTitle_(std::move(appTitle)),
      session_(session),
      name_(openName_) {
    // The member is used because the parameter of nearly the same name has already been moved
    // from.
    LoadReference(openName_);
    for (int i = 0; i < 3; ++i) parts_[i] = lowest_[i];
}

// Sets the lowest version the form accepts for a name: the last stored one, or kNewVersion for a
// new or invalid name. Parts already chosen are raised to it but not lowered, so choosing 03 and
// then a name whose last version is 01.00.00 keeps 03.
void SaveAsModel::LoadReference(std::string_view name) {
    std::vector<std::string> versions =
        IsValidProjectName(name) ? ProjectRows(session_).Versions(name) : std::vector<std::string>{};
    std::string reference = versions.empty() ? std::string(kNewVersion) : versions.back();
    for (int i = 0; i < 3; ++i) {
        lowest_[i] = PartOf(reference, i);
        minimum_[i] = lowest_[i];
        parts_[i] = std::max(parts_[i], minimum_[i]);
    }
    // Run once more through SetPart so that the minimums of the later parts fit the first part
    // just kept.
    SetPart(0, parts_[0]);
}

void SaveAsModel::SetName(std::string_view typed) {
    name_ = helper::FitText(helper::UpperAscii(FilterTypedName(typed)), kMaxNameLength);
    // Typing the open project's name again takes the mark back.
    nameChanged_ = name_ != openName_;
    LoadReference(name_);
}

// Keeps the version from falling below the reference: a higher part frees the ones after it. With
// 02.05.07 as reference, choosing 03 allows 03.00.00, and choosing 02.06 allows 02.06.00. Going
// back to 02 and 05 restores the minimums and lifts the third part to 07 again. The upper limit of
// 99 keeps each part to two digits.
void SaveAsModel::SetPart(int i, int value) {
    parts_[i] = std::clamp(value, minimum_[i], 99);
    if (i == 0) {
        if (parts_[0] > lowest_[0]) {
            minimum_[1] = minimum_[2] = 0;
        } else {
            minimum_[1] = lowest_[1];
            minimum_[2] = lowest_[2];
            parts_[1] = std::max(parts_[1], minimum_[1]);
            parts_[2] = std::max(parts_[2], minimum_[2]);
        }
    }
    if (i <= 1) {
        if (parts_[1] > lowest_[1] || parts_[0] > lowest_[0]) {
            if (parts_[1] > lowest_[1]) minimum_[2] = 0;
        } else {
            minimum_[2] = lowest_[2];
            parts_[2] = std::max(parts_[2], minimum_[2]);
        }
    }
}

std::string SaveAsModel::NewVersion() const {
    return TwoDigits(parts_[0]) + "." + TwoDigits(parts_[1]) + "." + TwoDigits(parts_[2]);
}

// Only warns, and only when KEL_3.DB exists and has rows; the name can still be changed.
void SaveAsModel::EnterNameField() {
    db::Table kel("TAV_WORK", "KEL_3.DB", session_);
    if (!kel.OpenReadOnlyIfExists()) return;
    bool any = !kel.IsEmpty();
    // Closed before the message, so the table is not held open while the user reads it.
    kel.Close();
    if (!any) return;
    std::string text;
    if (HasUloKelDeviceTable(work_))
        text =
            "There are security access controllers in the current project.\r\rDO NOT change the Project "
            "Name.\r\rRenaming the project will alter security information and,\rmay prevent successful "
            "communications between the NelB and\rQ-KEL devices and between the " +
            appTitle_ + "\r" + "and Q-KEL devices.\r\r" +
            "Incrementing the version of the project is acceptable.";
    else
        text =
            "There are security access controllers in the current project.\r\rDO NOT change the Project "
            "Name.\r\rRenaming the project will alter security information and,\rmay prevent successful "
            "communications between the\r" +
            appTitle_ + " and Q-KEL devices.\r\r" + "Incrementing the version of the project is acceptable.";
    ui::Prompt().MessageDlg(text, MsgKind::Warning, MsgButton::OK);
}

bool SaveAsModel::OkClick() {
    std::string version = NewVersion();
    if (!IsValidProjectName(name_)) {
        Inform(kInvalidProjectNameMessage);
        return false;
    }
    // The open version under another name passes this test. It comes before the lookup below so
    // that saving onto the open version gets its own message.
    if (version == openVersion_ && name_ == openName_) {
        Inform("Save the project " + name_ + " with a new version number.");
        return false;
    }
    if (!HasText(description_)) {
        Inform("Please enter a description.");
        return false;
    }
    // The parts start at the last stored version, so accepting them unchanged for a stored project
    // ends here unless the test above has already caught it.
    if (ProjectRows(session_).Exists(name_, version)) {
        Inform("The project " + name_ + " " + version + " already exisits.  Choose a new version number.");
        return false;
    }
    return true;
}

}  // namespace qor::workspace
