// The user's words for a damaged table.
#include "core/DamagedTableText.h"

#include <filesystem>
#include <system_error>

#include "platform/db/Errors.h"
#include "platform/fs/FileNames.h"
#include "platform/log/Log.h"

namespace qor::core {

namespace {

// Whether the damaged table lies in the folder of `alias` (the work folder: the open project's; the
// library's): by the file the engine named, else by the table's name there.
bool InFolderOf(const char* alias, const db::EDatabaseError& e, db::Session& session) {
    const auto folder = session.AliasPath(alias);
    if (!folder) return false;
    std::error_code ec;
    if (!e.File().empty()) return std::filesystem::equivalent(e.File().parent_path(), *folder, ec);
    return !e.Table().empty() && std::filesystem::is_regular_file(fs::ResolveNoCase(*folder, e.Table()), ec);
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
    const auto& engine = dynamic_cast<const db::EDatabaseError&>(e);
    if (engine.Table().empty() || InFolderOf("TAV_WORK", engine, session))
        return DamagedProjectTableText(engine.Table());
    if (InFolderOf("TAV_GLOBAL", engine, session))
        return "The library table " + engine.Table() + " of the installation is damaged.";
    return "The table " + engine.Table() + " is damaged.";
}

std::string FailureText(std::string_view failed, const std::exception& e, db::Session& session) {
    if (!IsDamagedTable(e)) return std::string(failed) + ": " + e.what();
    return std::string(failed) + ".\r\n" + ErrorText(e, failed, session);
}

}  // namespace qor::core
