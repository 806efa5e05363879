// The user's words for a table or a file the program could not use, a damaged table among them.
#include "core/DamagedTableText.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "platform/db/Errors.h"
#include "platform/fs/FileNames.h"
#include "platform/fs/FsError.h"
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

// SQLite's primary result codes the user's words tell apart.
constexpr int kSqlitePerm = 3, kSqliteBusy = 5, kSqliteLocked = 6, kSqliteReadOnly = 8, kSqliteIoErr = 10,
              kSqliteFull = 13, kSqliteCantOpen = 14;

// An error the engine met in SQLite, other than what the user typed (a key, a field's value, a filter),
// which keep their own words.
bool IsEngineFailure(const std::exception& e) {
    const auto* engine = dynamic_cast<const db::EDatabaseError*>(&e);
    if (!engine || engine->SqliteCode() == 0) return false;
    return !dynamic_cast<const db::EKeyViolation*>(&e) && !dynamic_cast<const db::EFieldValueError*>(&e) &&
           !dynamic_cast<const db::EFilterError*>(&e);
}

// What the user can do about a file the system refused, by the system's reason.
std::string RemedyFor(int error) {
    switch (error) {
        case ENOSPC:
        case EDQUOT:
        case EFBIG:
            return "Free space on the disk, then try again.";
        case EACCES:
        case EPERM:
        case EROFS:
            return "Make sure the folder may be written, then try again.";
        default:
            return "Check the disk and the folder, then try again.";
    }
}

// A file by its name and its folder's own name: never the machine's path to it.
std::string FileFailureText(const std::filesystem::path& file, int error, const std::string& reason) {
    const std::string folder = file.parent_path().filename().string();
    std::string which = file.filename().empty() ? std::string("A file")
                                                : "The file " + file.filename().string() +
                                                      (folder.empty() ? "" : " in " + folder);
    const bool writing = error == ENOSPC || error == EDQUOT || error == EFBIG || error == EROFS;
    const char* failed = writing ? " could not be written: " : " could not be read or written: ";
    return which + failed + reason + ".\r\n" + RemedyFor(error);
}

std::string EngineFailureText(const db::EDatabaseError& e) {
    const std::string table = e.Table().empty() ? std::string("A table") : "The table " + e.Table();
    switch (e.SqliteCode() & 0xff) {
        case kSqliteFull:
            return table + " could not be written: the disk is full.\r\n" + RemedyFor(ENOSPC);
        case kSqliteBusy:
        case kSqliteLocked:
            return table + " is in use by another program.\r\nClose it there, then try again.";
        case kSqliteReadOnly:
        case kSqlitePerm:
            return table + " could not be written: its file may not be changed.\r\n" + RemedyFor(EACCES);
        case kSqliteCantOpen:
            return table + " could not be opened.\r\n" + RemedyFor(0);
        case kSqliteIoErr:
            return table + " could not be read or written: the disk failed.\r\n" + RemedyFor(0);
        default:
            return table + " could not be read or written.\r\n" + RemedyFor(0);
    }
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

bool IsEngineOrFileError(const std::exception& e) {
    return IsEngineFailure(e) || dynamic_cast<const fs::FsError*>(&e) ||
           dynamic_cast<const std::filesystem::filesystem_error*>(&e);
}

std::string ErrorText(const std::exception& e, std::string_view where, db::Session& session) {
    if (!IsEngineOrFileError(e)) return e.what();
    log::Error((where.empty() ? std::string("A failure of a table or a file") : std::string(where)) + ": " +
               e.what());
    if (const auto* f = dynamic_cast<const fs::FsError*>(&e))
        return FileFailureText(f->Path(), f->Errno(), fs::FailureReason(e));
    if (const auto* f = dynamic_cast<const std::filesystem::filesystem_error*>(&e))
        return FileFailureText(f->path1(), f->code().value(), fs::FailureReason(e));
    if (!IsDamagedTable(e)) return EngineFailureText(dynamic_cast<const db::EDatabaseError&>(e));
    const auto& engine = dynamic_cast<const db::EDatabaseError&>(e);
    if (engine.Table().empty() || InFolderOf("TAV_WORK", engine, session))
        return DamagedProjectTableText(engine.Table());
    if (InFolderOf("TAV_GLOBAL", engine, session))
        return "The library table " + engine.Table() + " of the installation is damaged.";
    return "The table " + engine.Table() + " is damaged.";
}

void PassOnTableOrFileFailure(const std::exception& e, std::string_view context) {
    if (!IsEngineOrFileError(e)) return;
    log::Warning(std::string(context) + ": " + e.what());
    throw;
}

std::string FailureText(std::string_view failed, const std::exception& e, db::Session& session) {
    if (!IsEngineOrFileError(e)) return std::string(failed) + ": " + e.what();
    return std::string(failed) + ".\r\n" + ErrorText(e, failed, session);
}

}  // namespace qor::core
