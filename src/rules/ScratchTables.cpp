// The compile's scratch tables and their stamp.
#include "rules/ScratchTables.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <set>
#include <sstream>
#include <system_error>
#include <vector>

#include "platform/db/Table.h"
#include "platform/fs/AtomicWrite.h"
#include "platform/helper/AsciiText.h"
#include "platform/log/Log.h"

namespace qor::rules {

namespace fsys = std::filesystem;

namespace {

// The work tables the compile writes itself (the compiled tables, its messages, the pre-compile flag):
// their changes say nothing about the copies.
const std::set<std::string> kCompileOutputs = {"RULE.DB",    "RULE_IN.DB", "RO_DEV.DB",    "RO_PATRN.DB",
                                               "COEVENT.DB", "PV_PROJ.DB", "DUPACCTMSG.DB"};

// A missing table, a table without rows and an unknown field all give an empty text, so the stamp
// can be formed in each case.
std::string FirstRowText(const fsys::path& dir, std::string_view field, db::Session& session) {
    db::Table t(dir.string(), "PV_PROJ.DB", session);
    if (!t.OpenReadOnlyIfExists()) return {};
    t.First();
    db::Field* f = t.Eof() ? nullptr : t.FindField(field);
    return f ? f->AsString() : std::string();
}

// The table file's change counter (bytes 24 to 27 of its header), which every committed change advances
// even within one tick of the file system's clock.
std::uint32_t ChangeCounter(const fsys::path& file) {
    std::ifstream in(file, std::ios::binary);
    unsigned char header[28] = {};
    // A file shorter than the 28 header bytes counts as 0 instead of failing the stamp.
    if (!in.read(reinterpret_cast<char*>(header), sizeof header)) return 0;
    // The counter is stored with its high byte first: bytes 0, 0, 1, 2 give 258.
    return (std::uint32_t{header[24]} << 24) | (std::uint32_t{header[25]} << 16) |
           (std::uint32_t{header[26]} << 8) | header[27];
}

fsys::path StampFile(std::string_view tempDatabase, db::Session& session) {
    return session.ResolveDirectory(tempDatabase) / std::string(kScratchStampFile);
}

}  // namespace

std::string ProjectTablesStamp(std::string_view workDatabase, db::Session& session) {
    const fsys::path work = session.ResolveDirectory(workDatabase);
    std::ostringstream stamp;
    // PV_PROJ.DB is left out of the listing below because the compile writes it, so the two fields
    // that identify the project are taken from it here.
    stamp << "project " << FirstRowText(work, "Project Name", session) << ' '
          << FirstRowText(work, "Version Number", session) << '\n';
    std::vector<std::string> lines;
    std::error_code ec;
    // If the directory cannot be opened, the iterator equals the end and no table lines are added.
    for (const auto& e : fsys::directory_iterator(work, ec)) {
        if (!e.is_regular_file(ec)) continue;
        // Upper case makes the comparison with the names in kCompileOutputs independent of how the
        // file name is written on disk.
        const std::string name = helper::UpperAscii(e.path().filename().string());
        if (!name.ends_with(".DB") || kCompileOutputs.contains(name)) continue;
        // Each query has its own error code, so a failed one writes 0 in its place and the table
        // still appears in the stamp.
        std::error_code sizeEc, timeEc;
        const auto size = e.file_size(sizeEc);
        const auto time = e.last_write_time(timeEc);
        lines.push_back(name + ' ' + std::to_string(sizeEc ? 0 : size) + ' ' +
                        std::to_string(timeEc ? 0 : time.time_since_epoch().count()) + ' ' +
                        std::to_string(ChangeCounter(e.path())));
    }
    // The order of a directory listing is unspecified; without sorting, two stamps of the same
    // tables could differ.
    std::sort(lines.begin(), lines.end());
    for (const auto& l : lines) stamp << l << '\n';
    return stamp.str();
}

void WriteScratchStamp(std::string_view workDatabase, std::string_view tempDatabase, db::Session& session) {
    // The stamp records the tables as they are at this call, so they must not change between the
    // start of copying and here.
    fs::WriteTextFileAtomic(StampFile(tempDatabase, session), ProjectTablesStamp(workDatabase, session));
}

void DropScratchStamp(std::string_view tempDatabase, db::Session& session) {
    std::error_code ec;
    // The error code form does not throw when the removal fails, and a stamp that does not exist
    // is no error.
    fsys::remove(StampFile(tempDatabase, session), ec);
}

bool ScratchTablesCurrent(std::string_view workDatabase, std::string_view tempDatabase,
                          db::Session& session) {
    std::ifstream in(StampFile(tempDatabase, session), std::ios::binary);
    if (!in) return false;
    std::ostringstream written;
    written << in.rdbuf();
    // The whole text is compared, so a table added, removed, resized or changed since makes the
    // copies out of date, as does another project name or version.
    if (written.str() != ProjectTablesStamp(workDatabase, session)) return false;
    // A matching stamp speaks for the source tables, not for the copies, so the object copy is
    // looked up as well.
    return db::Table(tempDatabase, "OBJECT.DB", session).Exists();
}

void EmptyScratchTables(std::string_view tempDatabase, db::Session& session) {
    // The stamp goes first: a table that then cannot be deleted is left without one, and
    // ScratchTablesCurrent rejects it.
    DropScratchStamp(tempDatabase, session);
    for (std::string_view table : kScratchTables) {
        const fsys::path file = session.ResolveTablePath(tempDatabase, table);
        std::error_code ec;
        if (!fsys::exists(file, ec)) continue;
        // The session has to let go of the file before it is deleted; if it cannot, the loop goes
        // on with the other tables.
        if (!session.ReleaseFile(file)) {
            log::Warning("The scratch table " + file.string() + " is in use and stays.");
            continue;
        }
        fsys::remove(file, ec);
        if (ec) log::Warning("The scratch table " + file.string() + " was not deleted: " + ec.message());
    }
}

}  // namespace qor::rules
