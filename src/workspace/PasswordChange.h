// The password change of the open project: the checks of the "Change Project Password" form and the
// change itself for the open version or for every version of the project. A version whose password
// differs from the one typed as current is changed only after its own password is proved. Each
// version's outcome becomes a line of the message list (MSG_LIST.DB of TAV_TEMP).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/Session.h"
#include "platform/ui/Prompt.h"

namespace qor::workspace {

inline constexpr int kPasswordChangeHelpContext = 8;
inline constexpr std::string_view kChangedPasswordsCaption = "Changed Project Passwords";

// Empties MSG_LIST.DB (alias TAV_TEMP; created when missing) and writes the lines into it.
void ReplaceMessageList(const std::vector<std::string>& lines, db::Session& session = db::Session::Default());

class PasswordChangeModel : public ui::IModalForm {
  public:
    // Asks for a version's own password in the "Enter Project Password" dialog; nullopt on Cancel.
    using PasswordAsker = std::function<std::optional<std::string>()>;

    PasswordChangeModel(std::string projectName, std::string version, PasswordAsker askPassword,
                        db::Session& session = db::Session::Default());
    std::string FormName() const override { return "TfmPasswordChange"; }

    const std::string& ProjectName() const { return name_; }
    const std::string& Version() const { return version_; }
    // The edits: typed text passes the key substitution and turns upper case.
    void SetCurrentPassword(std::string_view typed);
    void SetNewPassword(std::string_view typed);
    void SetVerifyPassword(std::string_view typed);
    const std::string& CurrentPassword() const { return current_; }
    const std::string& NewPassword() const { return new_; }
    const std::string& VerifyPassword() const { return verify_; }
    void SetChangeAllVersions(bool all) { all_ = all; }
    bool ChangeAllVersions() const { return all_; }

    // OK: the checks (an error box and false while the form stays open), then the change; true when the
    // form closes with OK.
    bool OkClick();
    // What a refused OK asks the user to type again: the current password, or the new one with its
    // verification. The form empties those edits, so no refused text stays to be sent again.
    enum class Retype { None, Current, NewPassword };
    Retype ToRetype() const { return retype_; }
    // The outcome lines of the last change, as written to the message list.
    const std::vector<std::string>& Messages() const { return messages_; }

  private:
    void ApplyPasswordChange();
    bool ProveVersion(const std::string& version);

    std::string name_, version_;
    PasswordAsker askPassword_;
    db::Session& session_;
    std::string current_, new_, verify_;
    bool all_ = true;
    Retype retype_ = Retype::None;
    std::vector<std::string> messages_;
};

}  // namespace qor::workspace
