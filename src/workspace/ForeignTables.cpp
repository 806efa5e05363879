// A project's tables from outside the installation made exactly its layouts.
#include "workspace/ForeignTables.h"

#include <algorithm>
#include <map>
#include <system_error>

#include "platform/db/Errors.h"
#include "platform/db/FieldValues.h"
#include "platform/db/TableFile.h"
#include "platform/helper/AsciiText.h"
#include "platform/helper/Utf8.h"
#include "workspace/ProjectTableCheck.h"
#include "workspace/ResultsAhead.h"

namespace qor::workspace {

namespace fsys = std::filesystem;

namespace {

// The table files directly in `dir`, by their upper-case names.
std::map<std::string, fsys::path> TableFilesIn(const fsys::path& dir) {
    std::map<std::string, fsys::path> files;
    std::error_code ec;
    // A directory that is missing or cannot be opened gives an empty map, so its callers find
    // nothing to do.
    for (const auto& e : fsys::directory_iterator(dir, ec)) {
        std::error_code fec;
        const std::string name = e.path().filename().string();
        if (helper::EndsWithNoCase(name, ".DB") && e.is_regular_file(fec) && !e.is_symlink(fec))
            files.emplace(helper::UpperAscii(name), e.path());
    }
    return files;
}

}  // namespace

// Pairs each table with the layout of the same name, ignoring case, and runs db::ConformTable on
// it; a table without a layout, or one listed in `except`, is left alone. Returned are just the
// tables that lost fields, in the order of their upper-case names. An exception ends the pass at
// that table, after those before it in name order have already been conformed.
std::vector<DroppedFields> ConformToLayouts(const fsys::path& directory, const fsys::path& layoutDirectory,
                                            db::Session& session, const std::vector<std::string>& except,
                                            std::string_view prefix, db::ConformValues values,
                                            const KeepRowsSetAside& keepSetAside) {
    const std::map<std::string, fsys::path> layouts = TableFilesIn(layoutDirectory);
    std::vector<DroppedFields> dropped;
    // The list is complete before the first table is touched, so files that appear in the
    // directory during the conversion are not picked up.
    for (const auto& [upper, file] : TableFilesIn(directory)) {
        const auto layout = layouts.find(upper);
        if (layout == layouts.end()) continue;
        if (std::any_of(except.begin(), except.end(),
                        [&](const std::string& name) { return helper::EqualsNoCase(name, upper); }))
            continue;
        const std::string named = std::string(prefix) + file.filename().string();
        const db::TableDef ours = db::ReadLayout(layout->second);
        db::ConformResult r;
        try {
            // Whether a callback was given decides the fate of rows the layout refuses: with one
            // they are set aside and reported through it, without one the table is refused.
            r = db::ConformTable(file, ours, session, QOR_WRITER_SITE, values,
                                 keepSetAside ? db::RefusedRows::SetAside : db::RefusedRows::Refuse);
        } catch (const db::EDatabaseError& e) {
            // Raised again under the prefixed name, so that a table of a subdirectory can be told
            // from one at the top; detail and engine code stay as they were.
            throw db::EDatabaseError(named, e.Detail(), e.SqliteCode());
        }
        if (keepSetAside && (r.keyViolations > 0 || r.problemRows > 0)) keepSetAside(named, r);
        if (!r.droppedFields.empty()) dropped.push_back({named, std::move(r.droppedFields)});
    }
    return dropped;
}

// Two passes share one result: the tables at the top against SKELETON, then those of the ULO
// subdirectory against SKELETON/ULO. Other subdirectories are not looked at.
std::vector<DroppedFields> ConformProjectTables(const fsys::path& directory,
                                                const fsys::path& globalDirectory, db::Session& session,
                                                db::ConformValues values,
                                                const KeepRowsSetAside& keepSetAside) {
    const fsys::path skeleton = globalDirectory / "SKELETON";
    std::vector<DroppedFields> dropped =
        ConformToLayouts(directory, skeleton, session, {}, "", values, keepSetAside);
    std::error_code ec;
    for (const auto& e : fsys::directory_iterator(directory, ec)) {
        std::error_code fec;
        if (!e.is_directory(fec) || e.is_symlink(fec) ||
            !helper::EqualsNoCase(e.path().filename().string(), "ULO"))
            continue;
        // The prefix takes the directory's spelling on disk: a folder "ulo" gives names such as
        // "ulo/ULO_KEL_DEVICE.DB".
        for (auto& d : ConformToLayouts(e.path(), skeleton / "ULO", session, {},
                                        e.path().filename().string() + "/", values, keepSetAside))
            dropped.push_back(std::move(d));
    }
    return dropped;
}

// Returns quietly for an acceptable file and throws EDatabaseError under `named` otherwise.
void RefuseForeignTableFile(const fsys::path& file, const std::string& named) {
    try {
        db::RefuseForeignOrDamagedFile(file);
    } catch (const db::EDatabaseError& e) {
        throw db::EDatabaseError(named, e.Detail(), e.SqliteCode());
    }
    // `named` is a path relative to the project, so only a PV_PROJ.DB at the top gets the field
    // check; "ULO/PV_PROJ.DB" would not match. Its layout is read only after the file has passed
    // the check above, and the first missing field alone is reported.
    if (!helper::EqualsNoCase(named, "PV_PROJ.DB")) return;
    if (const auto missing = MissingParameterFields(db::ReadLayout(file)); !missing.empty())
        throw db::EDatabaseError(named, "the file has no field \"" + missing.front() + "\"");
}

// `refused` stands on a line of its own, as it comes; the "table: reason" text of
// FirstRefusedTableFile fits here.
std::string UnimportableValueMessage(std::string_view name, std::string_view version,
                                     const std::string& refused) {
    return "Project " + std::string(name) + " v. " + std::string(version) +
           " holds a value that an import of it would refuse:\r\n" + refused +
           "\r\n\r\nOpen it with \"Verify project and repair\" ticked, which mends such values, and save it "
           "again.";
}

std::optional<std::string> FirstRefusedTableFile(const fsys::path& directory, ForeignCheck check) {
    // The null pointer becomes an empty function, so no file is passed over.
    return FirstRefusedTableFile(directory, check, nullptr);
}

// Gathers the table files at every depth, checks them in parallel and returns "path: reason" for
// the first refused one, or nullopt when there is none.
std::optional<std::string> FirstRefusedTableFile(const fsys::path& directory, ForeignCheck check,
                                                 const std::function<bool(const std::string&)>& unchanged) {
    std::vector<fsys::path> files;
    std::error_code ec;
    for (fsys::recursive_directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code fec;
        // Tables are known by their header, not their extension. `unchanged` is asked first, so a
        // file it vouches for is not opened for its header.
        if (it->is_regular_file(fec) && !it->is_symlink(fec) &&
            !(unchanged && unchanged(it->path().lexically_relative(directory).generic_string())) &&
            db::HoldsTableFileHeader(it->path()))
            files.push_back(it->path());
    }
    // Directory order is unspecified; sorting makes the same project report the same file each
    // time. The list must not change afterwards, as the checks index it by reference.
    std::sort(files.begin(), files.end());
    // Each file on a connection of its own, a few at once: the checks cost about the time of the largest
    // table instead of the sum of all.
    ResultsAhead<std::string> refusals(files.size(), 4, [&](std::size_t i) -> std::string {
        const std::string named = files[i].lexically_relative(directory).generic_string();
        try {
            // The whole check reports by throwing, which the handler below turns into text; the
            // value checks return their finding. Both end in the same "path: reason" form.
            if (check == ForeignCheck::Whole)
                RefuseForeignTableFile(files[i], named);
            else if (auto misfit = db::FileValuePastItsField(files[i], check == ForeignCheck::Written
                                                                           ? db::ValueRule::AsWritten
                                                                           : db::ValueRule::Readable))
                return named + ": " + *misfit;
        } catch (const db::EDatabaseError& e) {
            return named + ": " + e.Detail();
        }
        return {};
    });
    // Results are taken in path order, not as they finish: if the second and third files are both
    // refused, the second is reported even when the third was done sooner.
    for (std::size_t i = 0; i < files.size(); ++i)
        if (std::string refused = refusals.Take(i); !refused.empty()) return refused;
    return std::nullopt;
}

ImportableTables::Stamps ImportableTables::StampsOf(const fsys::path& directory) {
    Stamps stamps;
    std::error_code ec;
    for (fsys::recursive_directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code fec;
        if (!it->is_regular_file(fec) || it->is_symlink(fec)) continue;
        // A table's stamp holds its change counter as well; the thousands of built files beside the tables
        // are known by their status alone, which is all a check needs to pass them by unread again.
        const std::optional<TableFileStamp> stamp =
            helper::EndsWithNoCase(it->path().filename().string(), ".DB") ? StampOfTableFile(it->path())
                                                                          : StampOfFile(it->path());
        // The key has the form FirstRefusedTableFile hands to `unchanged`; the two must stay alike
        // or no file would ever be recognised. A file without a stamp is left out and so counts as
        // changed.
        if (stamp) stamps.emplace(it->path().lexically_relative(directory).generic_string(), *stamp);
    }
    return stamps;
}

// Checks only what differs from the last pass without a refusal. `source` must describe the files
// of `directory` under the same relative names.
std::optional<std::string> ImportableTables::FirstRefused(const fsys::path& directory, const Stamps& source) {
    auto refused = FirstRefusedTableFile(directory, ForeignCheck::Written, [&](const std::string& named) {
        const auto was = clean_.find(named);
        const auto is = source.find(named);
        // Both stamps must exist and agree: a new file, or one whose stamp moved, is read again.
        return was != clean_.end() && is != source.end() && was->second == is->second;
    });
    // A refusal forgets everything, so the next call reads every table. Otherwise all of `source`
    // can be remembered, since each table in it was either just checked or matched its earlier
    // stamp.
    if (refused)
        clean_.clear();
    else
        clean_ = source;
    return refused;
}

// For a field A not in the layout and a field B with the reason "type differs" the text is: "A",
// "B" (type differs).
std::string FieldList(const std::vector<db::FieldChange>& fields) {
    std::string text;
    for (const db::FieldChange& f : fields) {
        if (!text.empty()) text += ", ";
        text += "\"" + helper::VisibleText(f.field) + "\"";
        // A field the layout does not know needs no word more; one it types otherwise says how.
        if (f.reason != "not in the layout" && f.reason != "not in the template")
            text += " (" + f.reason + ")";
    }
    return text;
}

// One line per table, each ended by a line break, under the name that already carries its prefix;
// an empty list gives an empty text.
std::string DroppedFieldLines(const std::vector<DroppedFields>& dropped) {
    std::string lines;
    for (const DroppedFields& d : dropped) lines += d.table + ": " + FieldList(d.fields) + "\r\n";
    return lines;
}

}  // namespace qor::workspace
