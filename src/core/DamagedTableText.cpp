// The user's words for a damaged table.
#include "core/DamagedTableText.h"

#include <filesystem>
#include <system_error>

#include "platform/db/Errors.h"
#include "platform/fs/FileNames.h"
#include "platform/log/Log.h"

namespace qor::core {

namespace {

bool InWorkFolder(std::string_view table, db::Session& session) {
    const auto work = session.AliasPath("TAV_WORK");
    if (!work || table.empty()) return false;
    std::error_code ec;
    return std::filesystem::is_regular_file(fs::ResolveNoCase(*work, table), ec);
}

}  // namespace

std::string DamagedProjectTableText(std::string_view table, std::string_view version) {
    const std::string whose = version.empty() ? "the project" : "version " + std::string(version);
    // The road the user has to a project's repair: the open's own check box.
    const std::string repair = (version.empty() ? std::string("Open the project again") : "Open " + whose) +
                               " with \"Verify project and repair\" ticked (Project > Open) to repair it.";
    if (table.empty()) return "A table of " + whose + " is damaged.\r\n" + repair;
    return "The table " + std::string(table) + " of " + whose + " is damaged.\r\n" + repair;
}

bool IsDamagedTable(const std::exception& e) {
    const auto* engine = dynamic_cast<const db::EDatabaseError*>(&e);
    return engine && engine->BytesDamaged();
}

std::string ErrorText(const std::exception& e, std::string_view where, db::Session& session) {
    if (!IsDamagedTable(e)) return e.what();
    log::Error((where.empty() ? std::string("A damaged table") : std::string(where)) + ": " + e.what());
    const std::string& table = dynamic_cast<const db::EDatabaseError&>(e).Table();
    if (table.empty() || InWorkFolder(table, session)) return DamagedProjectTableText(table);
    return "The library table " + table + " of the installation is damaged.";
}

std::string FailureText(std::string_view failed, const std::exception& e, db::Session& session) {
    if (!IsDamagedTable(e)) return std::string(failed) + ": " + e.what();
    return std::string(failed) + ".\r\n" + ErrorText(e, failed, session);
}

}  // namespace qor::core
