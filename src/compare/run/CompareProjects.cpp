// The compare dialog's reading of the projects and the conversion of the compare version's copy.
#include "compare/run/CompareProjects.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <stdexcept>
#include <system_error>

#include "platform/db/BoundStatements.h"
#include "platform/db/Query.h"
#include "platform/db/Table.h"
#include "platform/helper/AsciiText.h"
#include "platform/ini/IniFile.h"
#include "platform/log/Log.h"
#include "platform/paths/Paths.h"
#include "workspace/ForeignTables.h"
#include "workspace/InstallationSettings.h"
#include "workspace/OpenUpgrades.h"
#include "workspace/ProjectConversion.h"
#include "workspace/ProjectNames.h"
#include "workspace/ProjectParameters.h"

namespace qor::compare {

namespace fsys = std::filesystem;

namespace {

// PreselectVersion gives this text back for an empty list, so its result names a stored version
// only when the list had entries.
constexpr std::string_view kNoVersion = "None Available";
// Rule responses of projects saved at this database version or earlier cannot be compared reliably.
constexpr std::string_view kLastVersionWithoutResponses = "02.00.00";

// The bytes are taken over one by one with no character conversion. A missing field and a null one
// both give an empty string.
std::string BlobText(const db::Field* f) {
    if (!f || f->IsNull()) return {};
    const db::Bytes bytes = f->AsBytes();
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace

// Works in two steps: the table is opened only to learn its layout and file name, then closed, and
// a query reads the single row. An existing table without rows is no error and gives a row of
// defaults: empty texts and a PrimaryLGID of 0.
TProjectParameterRow ReadProjectParameters(const fsys::path& dir, const std::string& failureText) {
    try {
        db::Table t(dir.string(), "Pv_proj.db");
        // This is a runtime_error, so it leaves through the first handler below and reaches the
        // caller unchanged.
        if (!t.OpenReadOnlyIfExists()) throw std::runtime_error(failureText);
        const db::TableDef layout = t.Def();
        const std::string file = t.FilePath().filename().string();
        t.Close();
        // The fields shown, read alone: the row's others may hold far more than the dialog shows.
        static const char* const kShown[] = {"Project Name",    "Version Number",  "Market Place Name",
                                             "New User Label1", "New User Label2", "Description",
                                             "Primary LGID"};
        std::string fields;
        // A column the layout lacks is selected as NULL in its own place, so the positions 0 to 6
        // read below stay right. Without "Description", for example, the sixth item is NULL and
        // Fields(5) gives no text. A name added to or moved within kShown must be matched by the
        // indexes below.
        for (const char* name : kShown)
            fields += std::string(fields.empty() ? "" : ", ") +
                      (layout.FindField(name) ? db::QuoteIdent(name) : std::string("NULL"));
        std::string order;
        // The first row is the first in primary key order, with rowid deciding last. For a key of
        // "Project Name" the clause becomes ORDER BY "Project Name", rowid; for a table without a
        // key only rowid is left.
        for (const std::string& key : layout.primaryKey) order += db::QuoteIdent(key) + ", ";
        db::Query q(dir.string(), "SELECT " + fields + " FROM " + db::QuoteIdent(file) + " ORDER BY " +
                                      order + "rowid LIMIT 1");
        q.Open();
        TProjectParameterRow row;
        if (!q.Eof()) {
            row.ProjectName = q.Fields(0).AsString();
            row.VersionNumber = q.Fields(1).AsString();
            row.MarketPlaceName = q.Fields(2).AsString();
            row.UserLabel1 = BlobText(&q.Fields(3));
            row.UserLabel2 = BlobText(&q.Fields(4));
            row.Description = q.Fields(5).AsString();
            if (!q.Fields(6).IsNull()) row.PrimaryLGID = static_cast<int>(q.Fields(6).AsInteger());
        }
        return row;
    } catch (const std::runtime_error&) {
        throw;
    } catch (const std::exception& e) {
        // The cause goes to the log only; the caller gets the plain failureText, which it can show
        // as it is.
        log::Warning(failureText + ": " + e.what());
        throw std::runtime_error(failureText);
    }
}

// An empty result means either that no row matches or that the list could not be read; only the
// log tells the two apart. The query sets no order, so if several rows match, the first one
// delivered is used.
std::optional<TGlobalProjectRow> LocateGlobalRecord(const fsys::path& globalDir, const std::string& name,
                                                    const std::string& version) {
    try {
        db::Query q(globalDir.string(),
                    "SELECT \"Revision\", \"Conversion Date\", \"Conversion Time\" FROM \"PROJECT.DB\" "
                    "WHERE UPPER(\"Project Name\") = UPPER(?) AND UPPER(\"Version Number\") = UPPER(?)");
        db::BindValues(q, {name, version});
        q.Open();
        if (q.Eof()) return std::nullopt;
        TGlobalProjectRow row;
        row.Revision = q.FieldByName("Revision").AsString();
        const db::Field& date = q.FieldByName("Conversion Date");
        const db::Field& time = q.FieldByName("Conversion Time");
        // The time is looked at only once a valid date has been written, so a time without a date
        // leaves Conversion empty, and a date without a valid time stands alone.
        if (!date.IsNull() && date.AsDate().Valid()) {
            row.Conversion = date.AsDate().ToText();
            if (!time.IsNull() && time.AsTime().Valid()) {
                const db::Time t = time.AsTime();
                char text[16];
                // The leading space parts the time from the date already in the text: 9:05:07 adds
                // " 09:05:07".
                std::snprintf(text, sizeof text, " %02d:%02d:%02d", t.hour, t.minute, t.second);
                row.Conversion += text;
            }
        }
        return row;
    } catch (const std::exception& e) {
        log::Warning(std::string("compare: the project list cannot be read: ") + e.what());
        return std::nullopt;
    }
}

// Rows come from the project list first and are then checked against the store. Unlike
// LocateGlobalRecord, the name is compared without UPPER, and a failed read raises an error
// instead of giving an empty result, so an empty list really means that there is nothing to
// choose.
std::vector<std::string> EarlierVersions(const fsys::path& globalDir, const fsys::path& projectsDir,
                                         const std::string& name, const std::string& masterVersion) {
    std::vector<std::string> versions;
    try {
        db::Query q(globalDir.string(),
                    "SELECT \"Version Number\" FROM \"PROJECT.DB\" WHERE \"Project Name\" = ? AND "
                    "\"Version Number\" < ?");
        db::BindValues(q, {name, masterVersion});
        q.OpenForEach([&] { versions.push_back(q.FieldByName("Version Number").AsString()); });
    } catch (const std::exception& e) {
        log::Warning(std::string("compare: the project list cannot be read: ") + e.what());
        throw std::runtime_error("Error opening Global table ");
    }
    // The list also names versions the store never received (a new project saved straight under a later
    // number leaves its first number behind): there is nothing to compare with, so they are not offered.
    std::erase_if(versions, [&](const std::string& version) {
        // A version counts as stored when its directory holds the parameter table, the same one
        // ReadProjectParameters opens.
        return !db::Table(workspace::VersionDirectory(projectsDir, name, version).string(), "Pv_proj.db")
                    .Exists();
    });
    // PreselectVersion relies on this order. It is a text order, character by character, so
    // "02.10" comes before "03.00".
    std::sort(versions.begin(), versions.end());
    return versions;
}

// The list must be sorted: each lower version overwrites the one before, so the last one wins.
// From "01.00", "02.00", "04.00" and a master of "03.00" the result is "02.00"; with a master of
// "01.00" nothing is lower and the first entry, "01.00", is returned.
std::string PreselectVersion(const std::vector<std::string>& versions, const std::string& masterVersion) {
    if (versions.empty()) return std::string(kNoVersion);
    std::string chosen;
    for (const std::string& v : versions)
        if (v < masterVersion) chosen = v;
    return chosen.empty() ? versions.front() : chosen;
}

std::string GetLastUpdate(const fsys::path& dir) {
    std::error_code ec;
    std::optional<fsys::file_time_type> newest;
    // Only the directory's own entries are looked at, not those in its subdirectories. An error
    // ends the loop, and the newest time found until then is used.
    for (fsys::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code tec;
        // A link is given the earliest possible time instead of that of its target, so a change
        // made outside this directory does not count as an update of it.
        const auto t = it->symlink_status(tec).type() == fsys::file_type::symlink
                           ? fsys::file_time_type::min()
                           : it->last_write_time(tec);
        // An entry whose time cannot be read is passed over and does not end the search.
        if (!tec && (!newest || t > *newest)) newest = t;
    }
    if (!newest) return {};
    // The file clock and the system clock differ by a fixed offset, taken once.
    const auto system = std::chrono::time_point_cast<std::chrono::system_clock::duration>(
        *newest - fsys::file_time_type::clock::now() + std::chrono::system_clock::now());
    // For a file changed ten minutes ago the difference above is minus ten minutes; added to the
    // system clock's present time, it gives the moment of the change.
    const std::time_t when = std::chrono::system_clock::to_time_t(system);
    std::tm local{};
    localtime_r(&when, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

// A failed read is logged and gives the same empty result as a language without a row, so a caller
// needs just one fallback.
std::optional<TLanguageFont> GetFontCharSetName(const fsys::path& globalDir, int languageID) {
    try {
        db::Query q(globalDir.string(),
                    "SELECT \"Font Name\", \"Font Charset\" FROM \"FONT.DB\" WHERE \"LGID\" = ?");
        // Parameters are counted from 1, while the result columns in ReadProjectParameters are
        // counted from 0.
        q.SetParam(1, std::int64_t{languageID});
        q.Open();
        if (q.Eof()) return std::nullopt;
        return TLanguageFont{q.FieldByName("Font Name").AsString(),
                             static_cast<int>(q.FieldByName("Font Charset").AsInteger())};
    } catch (const std::exception& e) {
        log::Warning(std::string("compare: the language fonts cannot be read: ") + e.what());
        return std::nullopt;
    }
}

int InstallationEditionNumber() {
    try {
        return workspace::EditionNumber(ini::IniFile(paths::ConfigFile("TAV.INI")));
    } catch (const std::exception& e) {
        log::Warning(std::string("compare: installation settings: ") + e.what());
        return 0;
    }
}

std::optional<std::string> ForeignTableOfCopy(const fsys::path& convertDir) {
    return workspace::FirstRefusedTableFile(convertDir);
}

// Collects what the conversion needs from the copy and from the installation, runs it, and then
// judges its outcome. Trouble reading the installation's version or edition is logged and does not
// stop the run; whether the copy can be compared is decided by Ok at the end.
TCompareConversion ConvertCompareProject(const fsys::path& appDir, const fsys::path& convertDir,
                                         const std::function<void(workspace::TProjectConversion&)>& show) {
    TCompareConversion out;
    db::Session& session = db::Session::Default();
    workspace::OpenEnvironment env;
    env.appDirectory = appDir;
    env.workDirectory = convertDir;
    // Name and version are cut to ten characters, so "Lighthouse North" is passed on as
    // "Lighthouse".
    env.projectName =
        workspace::FirstRowText(convertDir, "PV_PROJ.DB", "Project Name", session).substr(0, 10);
    env.projectVersion =
        workspace::FirstRowText(convertDir, "PV_PROJ.DB", "Version Number", session).substr(0, 10);
    try {
        db::Table ulcer((appDir / "GLOBAL").string(), "ULCER.DB", session);
        // If the table is absent or has no row, targetVersion keeps its initial value, and the
        // test for Ok below compares with that.
        if (ulcer.OpenReadOnlyIfExists()) {
            ulcer.First();
            if (!ulcer.Eof())
                env.targetVersion = ulcer.FieldByName("DB Version Number").AsString().substr(0, 10);
            ulcer.Close();
        }
    } catch (const std::exception& e) {
        log::Warning(std::string("compare: installation settings: ") + e.what());
    }
    env.editionNumber = InstallationEditionNumber();
    env.showConversion = show;
    env.tablesFromOutside = true;
    // This must be read before the conversion runs, because the conversion may rewrite the version
    // stamp, and the answer is about the version the project was saved at.
    const std::string saved = workspace::ReadProjectDBVersion(convertDir, session);
    // Compared as text and including the limit: "02.00.00" counts as too old, "02.00.01" does not.
    out.TooOldForResponses = saved <= kLastVersionWithoutResponses;
    const workspace::ConversionOutcome outcome = workspace::RunProjectConversion(env, session);
    out.Converted = outcome.stamped;
    // A copy that did not reach the installation's version would be compared with tables the engine
    // does not read as they are: the comparison stops (the conversion has said why).
    out.Dropped = outcome.dropped;
    out.RefusedTable = outcome.refusedTable;
    out.SetAside = outcome.setAside;
    // All conditions must hold together. A copy that was stamped anew but reached "03.00.00" where
    // the target is "03.01.00" has Converted true and Ok false. RefusedTable is tested here, so it
    // has to be filled in before this line.
    out.Ok = !outcome.damaged && !outcome.failed &&
             (outcome.start == workspace::ConversionStart::Current ||
              outcome.start == workspace::ConversionStart::Convert) &&
             outcome.reachedVersion == env.targetVersion && out.RefusedTable.empty();
    return out;
}

}  // namespace qor::compare
