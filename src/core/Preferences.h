// User preferences: name and value rows of NEWPREFS.DB (TAV_GLOBAL), shared by every project and user
// of the installation. Each call opens the table, finds the row and closes the table again, so any
// number of TPreference objects may live at once.
//
// Names are stored upper-cased and cut to 30 characters, so "AutoLoadLastProject" and
// "autoloadlastproject" are one preference. Values are texts; Booleans are "TRUE"/"FALSE" (read back
// without regard to case) and integers decimal. A missing preference reads as "", False or -1.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/db/Session.h"

namespace qor::core {

class TPreference {
  public:
    static constexpr std::string_view kDatabaseName = "TAV_GLOBAL";
    static constexpr std::string_view kTableName = "NEWPREFS.DB";
    static constexpr std::size_t kMaxNameLength = 30;

    explicit TPreference(db::Session& session = db::Session::Default()) : session_(session) {}

    // The stored text up to its first zero byte; "" when the preference is missing. A value that cannot
    // be read is dropped (its row deleted) and reads as "".
    std::string GetPreference(std::string_view name) const;
    bool GetBoolPreference(std::string_view name) const;
    // -1 when missing or not a decimal number.
    std::int32_t GetIntPreference(std::string_view name) const;

    // Replaces the value of an existing preference or adds one. A failure reaches the caller after what
    // was written is posted and the table closed.
    void SetPreference(std::string_view name, std::string_view value) const;
    void SetBoolPreference(std::string_view name, bool value) const;
    void SetIntPreference(std::string_view name, std::int32_t value) const;

    // The row key of a name: upper case, at most 30 characters.
    static std::string KeyOf(std::string_view name);

  private:
    db::Session& session_;
};

}  // namespace qor::core
