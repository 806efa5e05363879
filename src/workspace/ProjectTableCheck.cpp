// The header and layout check of the project tables at open.
#include "workspace/ProjectTableCheck.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <optional>
#include <system_error>

#include "platform/db/Errors.h"
#include "platform/db/Query.h"
#include "platform/db/Table.h"
#include "platform/db/TableDefs.h"
#include "platform/fs/FileNames.h"
#include "platform/helper/AsciiText.h"
#include "platform/log/Log.h"
#include "workspace/ProjectParameters.h"

namespace qor::workspace {

namespace fsys = std::filesystem;

namespace {

// Every table of the skeleton with the place of its work table: the file of that name in the work
// directory under any letter case, or the skeleton's spelling there when there is none.
std::vector<std::pair<fsys::path, fsys::path>> ProjectTables(const fsys::path& work,
                                                             const fsys::path& skeleton) {
    std::vector<std::pair<fsys::path, fsys::path>> tables;
    std::error_code ec;
    for (const auto& e : fsys::directory_iterator(skeleton, ec)) {
        const std::string name = e.path().filename().string();
        std::error_code fec;
        if (!helper::EndsWithNoCase(name, ".DB") || !e.is_regular_file(fec)) continue;
        tables.emplace_back(fs::ResolveNoCase(work, name), e.path());
    }
    std::sort(tables.begin(), tables.end());
    return tables;
}

struct Absence {
    bool missing;  // nothing at all there; else something that is no file
    std::string reason;
};

// Why no table file stands at `file`, nullopt when one does.
std::optional<Absence> AbsenceOf(const fsys::path& file) {
    std::error_code ec;
    const auto status = fsys::symlink_status(file, ec);
    if (!fsys::exists(status)) return Absence{true, "is missing"};
    if (fsys::is_regular_file(status)) return std::nullopt;
    return Absence{false,
                   fsys::is_directory(status) ? "is a directory, not a table file" : "is not a table file"};
}

std::uint32_t BigEndian(const unsigned char* p, int bytes) {
    std::uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v = v << 8 | p[i];
    return v;
}

// What is wrong with the file's header, empty when nothing.
std::string HeaderProblem(const fsys::path& file) {
    std::error_code ec;
    const auto size = fsys::file_size(file, ec);
    if (ec) return "cannot be read";
    unsigned char header[100] = {};
    std::ifstream in(file, std::ios::binary);
    if (size < sizeof header || !in.read(reinterpret_cast<char*>(header), sizeof header))
        return "is too short to be a table";
    if (std::memcmp(header, "SQLite format 3", 16) != 0) return "is not a table file (its header is damaged)";
    std::uint32_t pageSize = BigEndian(header + 16, 2);
    if (pageSize == 1) pageSize = 65536;
    if (pageSize < 512 || pageSize > 65536 || (pageSize & (pageSize - 1)) != 0)
        return "has a damaged header (page size)";
    // The page count in the header holds when it was written with the change counter it stands beside.
    const std::uint64_t counted = std::uint64_t{BigEndian(header + 28, 4)} * pageSize;
    const bool known = BigEndian(header + 92, 4) == BigEndian(header + 24, 4);
    if (known && counted != size) return counted > size ? "is cut short" : "has bytes beyond its last page";
    if (size % pageSize != 0) return "is cut short or has bytes beyond its last page";
    return {};
}

// The damage an error of the engine shows, in the user's words: bytes the engine found damaged are said as
// such (SQLite's own words go to the log); a refusal of what the file holds keeps the engine's cause.
std::string DamageOf(const std::string& name, const db::EDatabaseError& e) {
    if (!e.BytesDamaged()) return "cannot be read (" + e.Detail() + ")";
    log::Warning("check of " + name + " at open: " + e.Detail());
    return "has damaged pages";
}

db::TableDef LayoutOf(const fsys::path& file, db::Session& session, bool readFirstRow) {
    db::Table t(file.parent_path().string(), file.filename().string(), session);
    t.SetReadOnly(true);
    t.Open();
    db::TableDef def = t.Def();
    t.Close();
    if (readFirstRow) {
        // The first row's record, each field's kind read from it: what is damaged there shows, while the
        // values themselves, which may be large, are left to whoever needs them.
        std::string kinds;
        for (const db::FieldDef& f : def.fields)
            kinds += (kinds.empty() ? "" : ", ") + ("typeof(" + db::QuoteIdent(f.name) + ")");
        db::Query q(file.parent_path().string(),
                    "SELECT " + kinds + " FROM " + db::QuoteIdent(file.filename().string()) + " LIMIT 1",
                    session);
        q.Open();
    }
    return def;
}

}  // namespace

std::vector<TableDamage> CheckTableHeaders(const fsys::path& work, const fsys::path& skeleton,
                                           db::Session& session, bool missingIsDamage) {
    std::vector<TableDamage> damage;
    for (const auto& [file, skel] : ProjectTables(work, skeleton)) {
        const std::string name = file.filename().string();
        if (const auto absence = AbsenceOf(file)) {
            // Without PV_PROJ.DB nothing tells the project's version, so it is never only "not yet there".
            if (!absence->missing || missingIsDamage || helper::EqualsNoCase(name, "PV_PROJ.DB"))
                damage.push_back({name, absence->reason, {}, true});
            continue;
        }
        std::string problem = HeaderProblem(file);
        if (problem.empty()) {
            try {
                const db::TableDef def = LayoutOf(file, session, true);
                // The conversion starts from the stamp, and the open reads the others before it.
                if (helper::EqualsNoCase(name, "PV_PROJ.DB"))
                    if (auto missing = MissingParameterFields(def); !missing.empty()) {
                        std::string reason = "has no field";
                        for (std::size_t i = 0; i < missing.size(); ++i)
                            reason += (i ? ", \"" : " \"") + missing[i] + "\"";
                        damage.push_back({name, reason, std::move(missing)});
                    }
            } catch (const db::EDatabaseError& e) {
                problem = DamageOf(name, e);
            } catch (const std::exception& e) {
                problem = std::string("cannot be read (") + e.what() + ")";
            }
        }
        session.ReleaseFile(file);
        if (problem.empty()) {
            try {
                // Pages the first row does not lead to: a zeroed or overwritten one anywhere in the file.
                if (const auto pages = db::QuickCheckTable(file, session); !pages.empty()) {
                    log::Warning("check of " + name + " at open: " + pages.front());
                    problem = "has damaged pages";
                }
            } catch (const db::EDatabaseError& e) {
                problem = DamageOf(name, e);
            } catch (const std::exception& e) {
                problem = std::string("cannot be read (") + e.what() + ")";
            }
        }
        if (!problem.empty()) damage.push_back({name, problem, {}});
    }
    return damage;
}

std::vector<TableDamage> CheckTableLayouts(const fsys::path& work, const fsys::path& skeleton,
                                           db::Session& session, bool missingIsDamage) {
    std::vector<TableDamage> damage;
    for (const auto& [file, skel] : ProjectTables(work, skeleton)) {
        if (const auto absence = AbsenceOf(file)) {
            if (missingIsDamage) damage.push_back({file.filename().string(), absence->reason, {}, true});
            continue;
        }
        try {
            const db::TableDef have = LayoutOf(file, session, false);
            const db::TableDef want = LayoutOf(skel, session, false);
            TableDamage d{file.filename().string(), "", {}};
            for (const auto& f : want.fields)
                if (!have.FindField(f.name)) d.missingFields.push_back(f.name);
            if (!d.missingFields.empty()) {
                d.reason = "lacks the field";
                if (d.missingFields.size() > 1) d.reason += "s";
                for (std::size_t i = 0; i < d.missingFields.size(); ++i)
                    d.reason += (i ? ", \"" : " \"") + d.missingFields[i] + "\"";
                damage.push_back(std::move(d));
            }
        } catch (const std::exception& e) {
            // Unreadable: the header check has named it already.
            log::Warning("layout check of " + file.string() + ": " + e.what());
        }
        session.ReleaseFile(file);
        session.ReleaseFile(skel);
    }
    return damage;
}

std::vector<std::string> RestoreTableLayouts(const std::vector<TableDamage>& damage, const fsys::path& work,
                                             const fsys::path& skeleton, db::Session& session) {
    std::vector<std::string> lines;
    for (const auto& d : damage) {
        if (d.absent) {
            lines.push_back(RestoreEmptyTable(work, skeleton, d.file, session));
            continue;
        }
        const fsys::path file = fs::ResolveNoCase(work, d.file);
        try {
            db::TableDef layout = LayoutOf(fs::ResolveNoCase(skeleton, d.file), session, false);
            // Fields of the table's own that the skeleton does not have stay with their values.
            for (const auto& f : LayoutOf(file, session, false).fields)
                if (!layout.FindField(f.name)) layout.fields.push_back(f);
            session.ReleaseFile(file);
            const db::RestructureResult r = db::RestructureTable(file, layout, session);
            lines.push_back(d.file + " was rebuilt with the installation's layout: " +
                            std::to_string(r.rowsKept) + " rows kept.");
        } catch (const std::exception& e) {
            log::Warning("restructure of " + file.string() + ": " + e.what());
            lines.push_back(d.file + " could not be rebuilt: " + e.what());
        }
    }
    return lines;
}

std::string RestoreEmptyTable(const fsys::path& work, const fsys::path& skeleton, const std::string& name,
                              db::Session& session) {
    const fsys::path file = fs::ResolveNoCase(work, name);
    std::string line = file.filename().string();
    try {
        db::TableDef layout = db::ReadLayout(fs::ResolveNoCase(skeleton, name));
        std::error_code ec;
        if (fsys::exists(fsys::symlink_status(file, ec))) {
            session.ReleaseFile(file);
            fsys::path kept = file;
            kept += ".damaged";
            for (int n = 1; fsys::exists(fsys::symlink_status(kept, ec)); ++n) {
                kept = file;
                kept += ".damaged" + std::to_string(n);
            }
            fsys::rename(file, kept);
            line += " could not be used (it is kept as " + kept.filename().string() + ")";
        } else {
            line += " was missing";
        }
        layout.name = file.filename().string();
        db::CreateTable(file, layout, false, session);
        return line + "; it was made anew with the installation's empty layout: all of its rows are lost.";
    } catch (const std::exception& e) {
        log::Warning("restore of " + file.string() + ": " + e.what());
        return file.filename().string() + " could not be made anew.";
    }
}

std::vector<std::string> MissingParameterFields(const db::TableDef& def) {
    std::vector<std::string> missing;
    for (const char* field : kParameterFieldsReadAtOpen)
        if (!def.FindField(field)) missing.emplace_back(field);
    return missing;
}

std::vector<std::string> RestoreProjectParameters(const fsys::path& work, const fsys::path& skeleton,
                                                  const ProjectIdentity& project,
                                                  const std::function<void()>& makeRow,
                                                  db::Session& session) {
    const std::string name = "PV_PROJ.DB";
    const fsys::path file = fs::ResolveNoCase(work, name);
    std::vector<std::string> lines;
    std::optional<db::TableDef> def;
    try {
        if (!AbsenceOf(file)) def = LayoutOf(file, session, true);
    } catch (const std::exception& e) {
        log::Warning("PV_PROJ.DB at open: " + std::string(e.what()));
    }
    session.ReleaseFile(file);
    std::vector<std::string> missing;
    if (def) missing = MissingParameterFields(*def);
    // A table of none of these fields is some other table under the name: nothing of it is the project's.
    if (!def || missing.size() == std::size(kParameterFieldsReadAtOpen)) {
        lines.push_back(RestoreEmptyTable(work, skeleton, name, session));
        missing.clear();
    } else if (!missing.empty()) {
        for (auto& line : RestoreTableLayouts({{name, "", missing}}, work, skeleton, session))
            lines.push_back(std::move(line));
    }
    auto quoted = [](const std::vector<std::string>& fields) {
        std::string text;
        for (const auto& f : fields) text += (text.empty() ? "\"" : ", \"") + f + "\"";
        return text;
    };
    db::Table t(work.string(), name, session);
    t.Open();
    t.First();
    if (t.Eof()) {
        t.Close();
        session.ReleaseFile(file);
        makeRow();
        t.Open();
        t.First();
        std::vector<std::string> lost;
        for (const auto& f : t.Def().fields)
            if (!helper::EqualsNoCase(f.name, "Project Name") &&
                !helper::EqualsNoCase(f.name, "Version Number") &&
                !helper::EqualsNoCase(f.name, "DB Version Number"))
                lost.push_back(f.name);
        const bool made = !t.Eof();
        t.Close();
        session.ReleaseFile(file);
        if (!made) {
            // Nothing to make it from: the conversion names the empty table.
            log::Warning("PV_PROJ.DB at open: it holds no row and none was made");
            return lines;
        }
        lines.push_back(
            "PV_PROJ.DB held no row: its row was made again from the project's name and version, "
            "with the installation's database version " +
            project.dbVersionNumber +
            " and its defaults. These values of the project are lost and have their defaults "
            "now: " +
            quoted(lost) + ".");
        return lines;
    }
    if (missing.empty()) {
        t.Close();
        session.ReleaseFile(file);
        return lines;
    }
    // The row is there: the fields it lacked take the project's values or their defaults.
    std::vector<std::string> lost;
    t.Edit();
    for (const auto& [field, value] :
         {std::pair<const char*, const std::string&>{"Project Name", project.name},
          {"Version Number", project.version},
          {"DB Version Number", project.dbVersionNumber}})
        if (db::Field& f = t.FieldByName(field); f.IsNull() || f.AsString().empty()) f.SetAsString(value);
    t.Post();
    FillParameterDefaults(t, project.name, project.version, std::nullopt);
    t.Close();
    session.ReleaseFile(file);
    for (const auto& f : missing)
        if (f != "Project Name" && f != "Version Number" && f != "DB Version Number") lost.push_back(f);
    if (std::find(missing.begin(), missing.end(), "DB Version Number") != missing.end())
        lines.push_back("PV_PROJ.DB had no database version: it is taken as the installation's, " +
                        project.dbVersionNumber + ".");
    if (!lost.empty())
        lines.push_back("These values of the project are lost and have their defaults now: " + quoted(lost) +
                        ".");
    return lines;
}

std::string DamageLines(const std::vector<TableDamage>& damage) {
    std::string text;
    for (const auto& d : damage) text += d.file + ": " + d.reason + "\r\n";
    return text;
}

}  // namespace qor::workspace
