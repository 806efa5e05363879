// The rule that only a shared table's owner writes its rows, as the engine applies it.
#include "platform/db/TableOwners.h"

#include <dlfcn.h>
#include <fnmatch.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/fs/WholeFileGuard.h"
#include "platform/helper/AsciiText.h"
#include "platform/log/Log.h"

namespace qor::db {

namespace {

struct Allowance {
    std::string glob;   // a source file under src/, "*" matching across folders
    std::string table;  // without ".DB", upper case; "*" for every owned table
    std::string kind;   // INSERT, UPDATE, DELETE or "*"
};

struct Rules {
    std::map<std::string, std::string> owners;  // table without ".DB", upper case -> owner folder
    std::vector<Allowance> allowances;
    // Refused; or let through and said once in the log (the program in a user's hands).
    bool refuse = true;
};

std::string TableKey(std::string_view table) {
    std::string key = helper::UpperAscii(table);
    if (key.size() > 3 && key.ends_with(".DB")) key.resize(key.size() - 3);
    return key;
}

std::shared_ptr<const Rules> Parse(std::string_view text, bool refuse = true) {
    auto rules = std::make_shared<Rules>();
    rules->refuse = refuse;
    std::istringstream in{std::string(text)};
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string first, second, third, fourth;
        words >> first >> second >> third >> fourth;
        if (first.empty() || first[0] == '#') continue;
        if (first == "allow")
            rules->allowances.push_back(
                {second, third == "*" ? "*" : TableKey(third), helper::UpperAscii(fourth)});
        else
            rules->owners[TableKey(first)] = second;
    }
    return rules;
}

// Whether this process asked for the rules to be held: the test runs set QOR_HOLD_TABLE_OWNERS for every
// test and the programs they start. The program a user runs refuses nothing, so a road no test walks can
// never be refused a write in the user's hands: a write outside its owner is let through and said in the
// log instead, so that the road is seen when someone walks it by hand.
bool HeldByEnvironment() {
    const char* value = std::getenv("QOR_HOLD_TABLE_OWNERS");
    return value && *value && std::string_view(value) != "0";
}

// The rules the process starts with: scripts/owned-tables.txt as a generated source, when the build has it.
std::shared_ptr<const Rules> StartingRules() {
    return BuiltInTableOwners().empty() ? nullptr : Parse(BuiltInTableOwners(), HeldByEnvironment());
}

std::shared_ptr<const Rules>& Current() {
    static std::shared_ptr<const Rules> rules = StartingRules();
    return rules;
}

// The path of `file` under src/ ("objects/ObjectGrid.cpp"); nothing for a file outside the program's
// sources (a test, a benchmark, a fuzz target) or a site nobody named.
std::optional<std::string> ProgramPath(const char* file) {
    if (!file) return std::nullopt;
    const std::string_view path(file);
    // The last folder of the tree that the path passes through decides, so a clone inside a folder called
    // src is no trouble.
    std::size_t best = std::string_view::npos;
    bool program = false;
    for (const std::string_view marker : {"src/", "tests/", "bench/", "fuzz/"}) {
        for (std::size_t at = path.find(marker); at != std::string_view::npos;
             at = path.find(marker, at + 1)) {
            if (at != 0 && path[at - 1] != '/') continue;
            if (best == std::string_view::npos || at > best) {
                best = at;
                program = marker == "src/";
            }
        }
    }
    if (best == std::string_view::npos || !program) return std::nullopt;
    return std::string(path.substr(best + 4));
}

const char* KindName(RowWrite kind) {
    switch (kind) {
        case RowWrite::Insert:
            return "INSERT";
        case RowWrite::Update:
            return "UPDATE";
        case RowWrite::Delete:
            return "DELETE";
        case RowWrite::WholeTable:
            return "FILE";
    }
    return "";
}

}  // namespace

void HoldTableOwners(std::string_view rulesText) { Current() = Parse(rulesText); }

void TellTableOwners(std::string_view rulesText) { Current() = Parse(rulesText, false); }

void ReleaseTableOwners() { Current() = nullptr; }

namespace {

std::optional<std::string> RefusedUnder(const Rules& rules, std::string_view table, RowWrite kind,
                                        const WriterSite& site) {
    const std::string key = TableKey(table);
    const auto owner = rules.owners.find(key);
    if (owner == rules.owners.end()) return std::nullopt;
    const auto path = ProgramPath(site.File());
    if (!path || path->starts_with(owner->second + "/")) return std::nullopt;
    const std::string kindName = KindName(kind);
    for (const auto& a : rules.allowances) {
        if (a.table != "*" && a.table != key) continue;
        if (a.kind != "*" && a.kind != kindName) continue;
        if (fnmatch(a.glob.c_str(), path->c_str(), 0) == 0) return std::nullopt;
    }
    const std::string what = kind == RowWrite::WholeTable
                                 ? "a write of " + key +
                                       ".DB as a whole (made, replaced, dropped, copied onto, "
                                       "restructured or rebuilt)"
                                 : kindName + " of " + key + ".DB rows";
    return what + " in " + *path + ", outside " + owner->second +
           "/ (call the owner's routines; see scripts/owned-tables.txt)";
}

}  // namespace

std::optional<std::string> RefusedRowWrite(std::string_view table, RowWrite kind, const WriterSite& site) {
    const std::shared_ptr<const Rules> rules = Current();
    return rules ? RefusedUnder(*rules, table, kind, site) : std::nullopt;
}

namespace {

std::mutex recordGuard;
std::vector<std::string>& Recorded() {
    static std::vector<std::string> refusals;
    return refusals;
}

void Record(std::string why) {
    const std::lock_guard<std::mutex> lock(recordGuard);
    Recorded().push_back(std::move(why));
}

// The record of the program this copy of the engine was loaded into, when it is a library's copy and the
// program offers its record (the test programs export TableOwnersRecordRefusal); nullptr otherwise. Looked
// up anew each time: refusals are rare, and a library may be loaded before or after any other.
void (*HostRecord())(const char*) {
    auto* host = reinterpret_cast<void (*)(const char*)>(dlsym(RTLD_DEFAULT, "TableOwnersRecordRefusal"));
    return host == &TableOwnersRecordRefusal ? nullptr : host;
}

// A write outside its owner let through, said once for each table and writer: a row-by-row road would
// otherwise fill the log with one line per row.
void TellOnce(std::string_view table, const WriterSite& site, const std::string& why) {
    static std::mutex guard;
    static std::set<std::string> told;
    {
        const std::lock_guard<std::mutex> lock(guard);
        if (!told.insert(TableKey(table) + '|' + (site.File() ? site.File() : "")).second) return;
    }
    log::Warning("table owners: let through, as the program a user runs refuses nothing: " + why);
}

// A write RefusedUnder `rules` gave `why` for: refused (said on stderr and recorded), or, under rules told,
// let through and said once in the log.
std::optional<std::string> Enforce(const Rules& rules, std::string_view table, const WriterSite& site,
                                   std::string why) {
    if (!rules.refuse) {
        TellOnce(table, site, why);
        return std::nullopt;
    }
    std::fprintf(stderr, "table owners: refused: %s\n", why.c_str());
    // A library's refusal fails the test that caused it, as the program's own does.
    if (auto* host = HostRecord())
        host(why.c_str());
    else
        Record(why);
    return why;
}

}  // namespace

std::optional<std::string> HoldRowWrite(std::string_view table, RowWrite kind, const WriterSite& site) {
    const std::shared_ptr<const Rules> rules = Current();
    if (!rules) return std::nullopt;
    std::optional<std::string> why = RefusedUnder(*rules, table, kind, site);
    if (!why) return why;
    return Enforce(*rules, table, site, std::move(*why));
}

namespace {

bool IsFolder(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::is_directory(path, ec);
}

// Whether `folder` (resolved) holds a project's tables as the program keeps them: an installation's WORK
// folder (beside its GLOBAL), or a version folder of a stored project (PROJECT/<name>/<version>, or the
// fresh sibling a save or an import fills before it is swapped in for the version). A table of the same
// name anywhere else (an export's staging, a scratch folder, a comparison's or a conversion's copy) is a
// private copy that nobody else reads as the project's table.
bool HoldsProjectTables(const std::filesystem::path& folder) {
    if (helper::EqualsNoCase(folder.filename().string(), "WORK"))
        return IsFolder(folder.parent_path() / "GLOBAL");
    const std::filesystem::path projects = folder.parent_path().parent_path();
    return folder.parent_path().has_filename() &&
           helper::EqualsNoCase(projects.filename().string(), "PROJECT") &&
           IsFolder(projects.parent_path() / "GLOBAL");
}

// A file the file layer copies, renames or opens for writing over a shared table's file is a write of that
// table as a whole, held as the engine's own are: the file where it lies (`file` has its folders resolved
// and any link followed), in a folder that holds a project's tables.
bool ConcernsTableFile(std::string_view fileName) {
    const std::shared_ptr<const Rules> rules = Current();
    return rules && helper::EndsWithNoCase(fileName, ".DB") && rules->owners.contains(TableKey(fileName));
}

std::optional<std::string> HoldTableFileWrite(const std::filesystem::path& file, const char* site) {
    const std::shared_ptr<const Rules> rules = Current();
    if (!rules) return std::nullopt;
    const std::string name = file.filename().string();
    const WriterSite writer(site);
    std::optional<std::string> why = RefusedUnder(*rules, name, RowWrite::WholeTable, writer);
    if (!why || !HoldsProjectTables(file.parent_path())) return std::nullopt;
    return Enforce(*rules, name, writer, std::move(*why) + "; the file: " + file.string());
}

constexpr fs::WholeFileGuard kTableFiles{&ConcernsTableFile, &HoldTableFileWrite};

// Installed with the engine, before any table of a process is written.
const bool tableFilesGuarded = (fs::SetWholeFileGuard(&kTableFiles), true);

}  // namespace

std::vector<std::string> TakeRecordedRefusals() {
    const std::lock_guard<std::mutex> lock(recordGuard);
    return std::exchange(Recorded(), {});
}

}  // namespace qor::db

extern "C" void TableOwnersRecordRefusal(const char* why) { qor::db::Record(why ? why : ""); }

extern "C" void TableOwnersHold(const char* rulesText) {
    qor::db::Current() = rulesText ? qor::db::Parse(rulesText) : qor::db::StartingRules();
}
