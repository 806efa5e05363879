// The operations the conversion steps are made of. Each works on the work directory's tables and reports
// through the status list; those that answer false have written their own error line.
#include <algorithm>
#include <optional>
#include <system_error>

#include "core/TimeZones.h"
#include "platform/db/BoundStatements.h"
#include "platform/db/Errors.h"
#include "platform/db/Query.h"
#include "platform/db/Table.h"
#include "platform/db/TableDefs.h"
#include "platform/db/TableFile.h"
#include "platform/fs/AtomicWrite.h"
#include "platform/helper/AsciiText.h"
#include "platform/log/Log.h"
#include "workspace/ForeignTables.h"
#include "workspace/ProjectConversion.h"

namespace qor::workspace {

namespace fsys = std::filesystem;

namespace {

// The fields `layout` adds after every field of `current`, when that is all that differs: the same fields
// in the same order and spelling, the same key and indexes, and new fields that may stay empty. None
// when the tables differ in any other way.
std::optional<std::vector<db::FieldDef>> FieldsAddedAtEnd(const db::TableDef& current,
                                                          const db::TableDef& layout) {
    // A layout with no more fields than the table has is turned away here, so from here on
    // `layout` is the longer list and both the index loop and the iterator offset below stay
    // within its bounds.
    if (current.fields.size() >= layout.fields.size() || current.primaryKey != layout.primaryKey ||
        current.indexes != layout.indexes)
        return std::nullopt;
    // Fields are compared position by position, so a field inserted in the middle counts as a
    // different table: A, B, C against A, X, B, C fails at index 1. With 5 current and 7 new
    // fields, indexes 0 to 4 must match and 5 and 6 are handed back.
    for (std::size_t i = 0; i < current.fields.size(); ++i)
        if (!(current.fields[i] == layout.fields[i])) return std::nullopt;
    std::vector<db::FieldDef> added(
        layout.fields.begin() + static_cast<std::ptrdiff_t>(current.fields.size()), layout.fields.end());
    // Rows already in the table would read NULL in a new column. A required field would be broken
    // from the start and an auto-increment field would have no numbers, so both need the full
    // rebuild.
    for (const auto& f : added)
        if (f.required || f.type == db::FieldType::AutoInc) return std::nullopt;
    return added;
}

}  // namespace

// Only works out the path. The file need not exist, which is why callers test it with fsys::exists
// before they rely on it.
fsys::path TProjectConversion::WorkTable(std::string_view name) const {
    return session_.ResolveTablePath(workDir_.string(), name);
}

// Layouts are remembered by file path together with the stamp they were read under, and an entry
// is used only while the file still has that stamp. A file that yields no stamp is read each time
// and never remembered.
db::TableDef TProjectConversion::LayoutOf(const fsys::path& file) {
    const auto stamp = StampOf(file);
    if (!stamp) return db::ReadLayout(file);
    auto known = layouts_.find(file.string());
    // An entry with another stamp is not removed here; the read below replaces it.
    if (known != layouts_.end() && known->second.first == *stamp) return known->second.second;
    db::TableDef def = db::ReadLayout(file);
    // Stamped before and after the read: a file written in between is read again next time.
    if (StampOf(file) == stamp) layouts_.insert_or_assign(file.string(), std::make_pair(*stamp, def));
    return def;
}

// Brings one table of `dir` to the layout of its namesake in `skeletonDir`. A missing table is
// copied from there; after that the two layouts are compared and the cheapest sufficient change is
// made: none, added columns, or a rebuild. Both failure paths write a status line before answering
// false, so callers need not add one.
bool TProjectConversion::RestructureIn(const fsys::path& dir, const fsys::path& skeletonDir,
                                       std::string_view tableName) {
    AddStatus("  Restructuring table: " + std::string(tableName));
    const fsys::path target = session_.ResolveTablePath(dir.string(), tableName);
    const fsys::path skeleton = session_.ResolveTablePath(skeletonDir.string(), tableName);
    // A table copied here still passes through the comparison below, as one that was present
    // before does.
    if (!fsys::exists(target)) {
        try {
            db::CopyTable(skeleton, dir / std::string(tableName), session_);
        } catch (const std::exception& e) {
            log::Warning(std::string("conversion: copy of ") + std::string(tableName) + ": " + e.what());
            AddStatus("Error Copying " + std::string(tableName) + " Table!");
            return false;
        }
    }
    try {
        // The skeleton's layout is read on a connection of its own: attached to the session, every
        // skeleton file of a chain took a place among the work files the step's statements use, and
        // pushed them out to be attached again. The project's table is read as the session has it: the
        // step works on it through the session anyway.
        const db::TableDef layout = LayoutOf(skeleton);
        db::TableDef current = db::AttachedLayout(session_, target);
        // The name is taken over so that the comparison below depends on the structure alone and
        // not on how the table is called.
        current.name = layout.name;
        // A table that has the skeleton's layout already is left as it is: rewriting it changes nothing.
        // A field whose type or size changed keeps its values wherever the change cannot lose anything
        // (a wider text, a longer integer, text into a memo): dropping and adding it again would throw
        // away data for nothing. Only a field the template lacks, or one that cannot be converted
        // without loss, loses its values.
        const fsys::path file = session_.ResolveTablePath(dir.string(), tableName);
        if (current == layout) {
            // nothing to do
        } else if (const auto added = FieldsAddedAtEnd(current, layout); added && inPlaceRestructure_) {
            // Only new empty fields at the end: the rows stay where they are and every one of them reads
            // NULL there, exactly what a copy into the new layout gives, without rewriting the table.
            // The step's snapshot puts the file back should anything after this fail.
            db::Transaction tx(session_, {file});
            // ADD COLUMN appends, so adding the fields in layout order gives the skeleton's field
            // order, and the next run finds the layouts equal. All the columns are added in one
            // transaction, which is committed only after the last of them.
            for (const db::FieldDef& f : *added)
                db::ExecBound(dir.string(),
                              "ALTER TABLE " + db::QuoteIdent(tableName) + " ADD COLUMN " +
                                  db::QuoteIdent(f.name) + " " + db::DeclaredType(f),
                              {}, session_);
            tx.Commit();
        } else {
            // The rebuild can lose data in two ways, and both are reported: fields with no
            // counterpart are named in the status list, and rows the new layout refuses are kept
            // in files of their own.
            const db::RestructureResult r = db::RestructureTable(file, layout, session_);
            if (!r.droppedFields.empty())
                AddStatus("    Fields dropped, with their values: " + FieldList(r.droppedFields));
            KeepRowsSetAside(tableName, r);
        }
    } catch (const std::exception& e) {
        log::Warning(std::string("conversion: restructure of ") + std::string(tableName) + ": " + e.what());
        AddStatus("Error Restructuring " + std::string(tableName) + " Table!");
        return false;
    }
    view_->ProcessMessages();
    return true;
}

// Hands the two kinds of refused rows to KeepSetAside, each with a singular and a plural wording,
// because only the row count there decides which one fits. For the problem rows, a non-empty
// keyFieldMissing means the table lacked a field of the key; otherwise a required field was empty.
void TProjectConversion::KeepRowsSetAside(std::string_view tableName, const db::RowsSetAside& rows) {
    const bool withoutKey = !rows.keyFieldMissing.empty();
    KeepSetAside(tableName, rows.keyViolations, rows.keyViolTable, "repeats the key of another row",
                 "repeat the key of another row");
    // Both texts are named variables because KeepSetAside takes plain character pointers, which
    // must stay valid until the call has returned.
    const std::string lacking = "lacks the field \"" + rows.keyFieldMissing + "\" of the table's key";
    const std::string lack = "lack the field \"" + rows.keyFieldMissing + "\" of the table's key";
    KeepSetAside(tableName, rows.problemRows, rows.problemTable,
                 withoutKey ? lacking.c_str() : "leaves a required field empty",
                 withoutKey ? lack.c_str() : "leave a required field empty");
}

// Moves one file of refused rows to its lasting place, reports it in the status list and notes it
// for SetAsideLines. Without a file or without rows nothing is moved or reported.
void TProjectConversion::KeepSetAside(std::string_view tableName, std::int64_t rows,
                                      const std::optional<fsys::path>& file, const char* one,
                                      const char* many) {
    if (!file || rows == 0) return;
    // Named for the table as well: the next restructure's rows would replace a plain KEYVIOL.DB. A table
    // of a folder ("ULO/ULO_INFO.DB") is named with its folder, in a name of one part.
    std::string table(tableName);
    // The last dot cuts off the extension, and a name without a dot stays whole. "ULO/ULO_INFO.DB"
    // becomes "ULO ULO_INFO", so its KEYVIOL.DB is kept as "ULO ULO_INFO KEYVIOL.DB".
    std::string stem = table.substr(0, table.rfind('.'));
    std::replace(stem.begin(), stem.end(), '/', ' ');
    // When no directory for set-aside rows is given, the file stays in its own directory and only
    // gets the longer name.
    const fsys::path directory = setAsideDir_.empty() ? file->parent_path() : setAsideDir_;
    fsys::path kept = directory / (stem + " " + file->filename().string());
    // The session may still hold the file from the restructure and has to let go of it before it
    // can be moved or deleted.
    session_.ReleaseFile(*file);
    std::error_code ec;
    // The error code is not looked at here because the rename overwrites it; a directory that
    // could not be made shows up as a failed rename.
    fsys::create_directories(directory, ec);
    fsys::rename(*file, kept, ec);
    if (ec) {
        // Another file system: copied, then taken away from the work directory.
        ec.clear();
        fsys::copy_file(*file, kept, fsys::copy_options::overwrite_existing, ec);
        if (!ec) fsys::remove(*file, ec);
    }
    // Whether the copy or the removal failed, the original file is still in place, so the report
    // names that location.
    if (ec) {
        log::Warning("conversion: the rows set aside from " + table + " stay in " + file->string() + ": " +
                     ec.message());
        kept = *file;
    }
    // For one row this reads "1 row that repeats the key of another row was set aside", for three
    // "3 rows that repeat the key of another row were set aside".
    const std::string what = std::to_string(rows) + (rows == 1 ? " row that " + std::string(one)
                                                               : " rows that " + std::string(many));
    AddStatus("    " + what + (rows == 1 ? " was" : " were") + " set aside in " + kept.string());
    // Keyed by the final path, so each kept file has one line; a later file kept under the same
    // path replaces both the file and its line.
    setAside_[kept] = table + ": " + what + ", kept in " + kept.string();
}

std::vector<std::string> TProjectConversion::SetAsideLines() const {
    std::vector<std::string> lines;
    for (const auto& [file, line] : setAside_) lines.push_back(line);
    return lines;
}

bool TProjectConversion::RestructureTable(std::string_view tableName) {
    return RestructureIn(workDir_, SkeletonDirectory(), tableName);
}

// The folder is looked for without regard to case, since its spelling in a project can differ from
// the skeleton's on a file system that tells case apart. A project without the folder has nothing
// to convert, which counts as success.
bool TProjectConversion::RestructureUloTable(std::string_view tableName) {
    fsys::path ulo;
    std::error_code ec;
    for (const auto& e : fsys::directory_iterator(workDir_, ec))
        if (e.is_directory() && helper::EqualsNoCase(e.path().filename().string(), "ULO")) ulo = e.path();
    if (ulo.empty()) return true;
    return RestructureIn(ulo, SkeletonDirectory() / "ULO", tableName);
}

// Copies from the skeleton only those tables that are absent; an existing table is left alone
// whatever its layout. The first failed copy ends the run with false, and tables copied before it
// stay.
bool TProjectConversion::AddMissingTables(const std::vector<std::string>& names) {
    for (const auto& name : names) {
        if (!fsys::exists(WorkTable(name))) {
            AddStatus("  Adding table: " + name);
            try {
                db::CopyTable(session_.ResolveTablePath(SkeletonDirectory().string(), name), workDir_ / name,
                              session_);
            } catch (const std::exception& e) {
                log::Warning("conversion: copy of " + name + ": " + e.what());
                AddStatus("Error Copying " + name + " Table!");
                return false;
            }
        }
        view_->ProcessMessages();
    }
    return true;
}

bool TProjectConversion::PackTable(std::string_view tableName) {
    AddStatus("  Packing table: " + std::string(tableName));
    try {
        db::PackTable(WorkTable(tableName), session_);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// One UPDATE does the whole replacement. NULL never equals a bound value in SQL, so rows without a
// value stay as they are even when oldValue is 0. Errors are not caught here and reach the caller.
void TProjectConversion::ReplaceFieldValue(std::string_view tableName, std::string_view fieldName,
                                           std::int64_t oldValue, std::int64_t newValue) {
    const std::string field = db::QuoteIdent(fieldName);
    db::Query q(workDir_.string(),
                "UPDATE " + db::QuoteIdent(tableName) + " SET " + field + " = ? WHERE " + field + " = ?",
                session_);
    // The order follows the question marks in the statement: the new value belongs to SET, the old
    // one to WHERE.
    db::BindValues(q, {newValue, oldValue});
    q.ExecSQL();
}

// Each default has the form "Field=value" and is used only where that field is NULL; a value
// already present is never overwritten. Fields the table does not have are passed over, so one
// list can serve several layouts.
bool TProjectConversion::FillNullFields(std::string_view directory, std::string_view tableName,
                                        const std::vector<std::string>& defaults) {
    try {
        std::vector<std::pair<std::string, std::string>> pairs;
        for (const auto& d : defaults) {
            // The split is at the first equals sign, so the value may contain more of them:
            // "Note=a=b" gives the field Note the text "a=b". An entry without one is skipped.
            auto eq = d.find('=');
            if (eq == std::string::npos) continue;
            pairs.emplace_back(d.substr(0, eq), d.substr(eq + 1));
        }
        db::Table t(directory, tableName, session_);
        t.Open();
        for (t.First(); !t.Eof(); t.Next()) {
            bool edited = false;
            for (const auto& [name, value] : pairs) {
                db::Field* f = t.FindField(name);
                if (!f || !f->IsNull()) continue;
                // The row goes into edit state at its first NULL field and is posted once after
                // the last, so rows with nothing to fill are not written.
                if (!edited) t.Edit();
                edited = true;
                f->SetAsString(value);
            }
            if (edited) t.Post();
        }
        t.Close();
        return true;
    } catch (const std::exception& e) {
        log::Warning(std::string("conversion: fill of ") + std::string(tableName) + ": " + e.what());
        return false;
    }
}

// The two lists are paired by position, and entries beyond the shorter list are ignored. Models
// must match exactly, including case.
bool TProjectConversion::ReplaceModels(std::string_view tableName, const std::vector<std::string>& oldModels,
                                       const std::vector<std::string>& newModels) {
    try {
        db::Table t(workDir_.string(), tableName, session_);
        t.Open();
        for (t.First(); !t.Eof(); t.Next()) {
            // The model is read once, before the pairs are tried, so a replacement is not itself
            // replaced: with A to B and B to C in the lists, a row holding A ends as B.
            const std::string model = t.FieldByName("Model").AsString();
            for (std::size_t i = 0; i < oldModels.size() && i < newModels.size(); ++i) {
                if (model != oldModels[i]) continue;
                t.Edit();
                t.FieldByName("Model").SetAsString(newModels[i]);
                t.Post();
            }
        }
        t.Close();
        return true;
    } catch (const std::exception& e) {
        log::Warning(std::string("conversion: models of ") + std::string(tableName) + ": " + e.what());
        return false;
    }
}

// Makes sure OBJECT.DB has the index FixAnnoyance over exactly these fields in this order. The
// table is rewritten only when the index is missing or covers other fields, so repeated calls cost
// no more than reading the layout.
void TProjectConversion::EnsureObjectIndex() {
    static const std::vector<std::string> kFields = {"Cabinet Number", "Slot Position", "Function Flag",
                                                     "Device Address", "DOV Address"};
    const fsys::path file = WorkTable("OBJECT.DB");
    db::TableDef layout;
    {
        // Opened only to take the definition, and closed again before RestructureTable rewrites
        // the same file.
        db::Table t(workDir_.string(), "OBJECT.DB", session_);
        t.SetReadOnly(true);
        t.Open();
        layout = t.Def();
        t.Close();
    }
    // Compared position by position because the order of the fields is part of what an index is;
    // names are matched without regard to case.
    auto sameFields = [](const std::vector<std::string>& a) {
        if (a.size() != kFields.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (!helper::EqualsNoCase(a[i], kFields[i])) return false;
        return true;
    };
    for (auto it = layout.indexes.begin(); it != layout.indexes.end(); ++it) {
        if (!helper::EqualsNoCase(it->name, "FixAnnoyance")) continue;
        if (sameFields(it->fields)) return;
        // Erasing invalidates the iterator, so the loop has to be left right after it. The index
        // is then added again below with the wanted fields.
        layout.indexes.erase(it);
        break;
    }
    layout.indexes.push_back(db::IndexDef{"FixAnnoyance", kFields, false, true, false});
    db::RestructureTable(file, layout, session_);
}

// Names are compared with the text stored in the project, so their spelling here is part of the
// match. An unknown or empty name gives 1033 for the primary language and 0 for the secondary,
// where 0 stands for no known language.
int TProjectConversion::LanguageId(std::string_view name, bool primary) {
    static const std::pair<std::string_view, int> kIds[] = {{"English U.S.", 1033},
                                                            {"French Canadien", 3084},
                                                            {"Spanish (SA)", 2058},
                                                            {"English U.K.", 2057},
                                                            {"Russian", 1049}};
    for (const auto& [n, id] : kIds)
        if (helper::EqualsNoCase(n, name)) return id;
    return primary ? 1033 : 0;
}

// Fills the time settings that are still NULL in one row. A closed table is opened on its first
// row, while an open one is taken at its current row, so the caller must have positioned it. The
// table stays open afterwards, and an empty one counts as success.
bool TProjectConversion::ApplyTimeSyncDefaults(db::Table& table) {
    try {
        if (!table.Active()) {
            table.Open();
            table.First();
        }
        if (table.Eof()) return true;
        table.Edit();
        bool changed = false;
        auto isNull = [&](const char* f) { return table.FieldByName(f).IsNull(); };
        // The post-communication check depends on whether a time source was stored. With no
        // source, the source becomes 0 and the check is set to true whatever it held; with a
        // source and no check, the check becomes false.
        if (isNull("SystemTimeSource")) {
            table.FieldByName("SystemTimeSource").SetAsInteger(0);
            table.FieldByName("PostCommTimeCheck").SetAsBoolean(true);
            changed = true;
        } else if (isNull("PostCommTimeCheck")) {
            table.FieldByName("PostCommTimeCheck").SetAsBoolean(false);
            changed = true;
        }
        if (isNull("IgnoreTimeDifference")) {
            table.FieldByName("IgnoreTimeDifference").SetAsInteger(30);
            changed = true;
        }
        if (isNull("TimePortAddress")) {
            table.FieldByName("TimePortAddress").SetAsInteger(0);
            changed = true;
        }
        // Name and bias come from the same local zone and are written together. Only the name is
        // tested, so a stored name keeps the bias stored with it.
        if (isNull("TimeZoneName")) {
            core::TimeZoneDefaults tz = core::LocalTimeZoneDefaults();
            table.FieldByName("TimeZoneName").SetAsString(tz.timeZoneName);
            table.FieldByName("TimeZoneBias").SetAsInteger(tz.timeZoneBias);
            changed = true;
        }
        // Edit was called before it was known whether anything is missing, so a complete row
        // leaves edit state through Cancel and is not written.
        if (changed)
            table.Post();
        else
            table.Cancel();
        return true;
    } catch (const std::exception& e) {
        log::Warning(std::string("conversion: time defaults: ") + e.what());
        // UpgradeProjectParameters goes on using the same table after a false answer, so a
        // half-made edit must not be left pending.
        if (table.Active() && table.State() != db::DataSetState::Browse) table.Cancel();
        return false;
    }
}

// Reads what it needs from the old PV_PROJ.DB first, because the restructure may drop those
// fields, then restructures, writes the values into the new fields and finally adjusts the
// cabinets. A false from the restructure or the time defaults is kept as the result while the
// remaining steps still run.
bool TProjectConversion::UpgradeProjectParameters() {
    bool hadTestTimeout = false, hadRestoreEvent = false;
    {
        db::Table t(workDir_.string(), "PV_PROJ.DB", session_);
        t.SetReadOnly(true);
        t.Open();
        // Whether the old layout had these two fields has to be noted now; after the restructure
        // their presence would no longer tell. The cabinet step at the end depends on both
        // answers.
        hadTestTimeout = t.FindField("Test Timeout Period") != nullptr;
        hadRestoreEvent = t.FindField("RestoreEventOnDisable") != nullptr;
        t.Close();
    }
    bool result = false;
    try {
        std::int64_t buzzer = 0;
        bool languages = false;
        // These values stay in force wherever no matching row of FONT.DB is found.
        int primaryId = 1033, secondaryId = 1033;
        std::string primaryFont = "Arial", secondaryFont = "Arial";
        int primarySize = 8, secondarySize = 8;
        {
            db::Table t(workDir_.string(), "PV_PROJ.DB", session_);
            t.SetReadOnly(true);
            t.Open();
            t.First();
            if (auto* f = t.FindField("Buzzer Reminder Def")) buzzer = f->AsInteger();
            if (auto* lp = t.FindField("Language Primary")) {
                languages = true;
                const std::string primary = lp->AsString();
                std::string secondary;
                // The secondary language counts only when the project is marked bilingual;
                // otherwise the name stays empty and the defaults above remain.
                if (auto* bi = t.FindField("Bilingual"); bi && bi->AsBoolean())
                    if (auto* ls = t.FindField("Language Secondary")) secondary = ls->AsString();
                primaryId = LanguageId(primary, true);
                const int wantedSecondary = LanguageId(secondary, false);
                db::Table fonts((appDir_ / "GLOBAL").string(), "FONT.DB", session_);
                fonts.SetReadOnly(true);
                const bool haveFonts = fonts.Exists();
                if (haveFonts) fonts.Open();
                // Language and font are settled together. "Russian" gives 1049 with the name and
                // size from its font row; without such a row the id falls back to 1033, to go with
                // the default Arial 8.
                if (haveFonts && fonts.FindKey({db::Value(primaryId)})) {
                    primaryFont = fonts.FieldByName("Font Name").AsString();
                    primarySize = static_cast<int>(fonts.FieldByName("Font Size").AsInteger());
                } else {
                    primaryId = 1033;
                }
                // The looked-up id is held apart from secondaryId until its font row is found, so
                // the secondary language changes only together with its font.
                if (haveFonts && !secondary.empty() && fonts.FindKey({db::Value(wantedSecondary)})) {
                    secondaryId = wantedSecondary;
                    secondaryFont = fonts.FieldByName("Font Name").AsString();
                    secondarySize = static_cast<int>(fonts.FieldByName("Font Size").AsInteger());
                }
                if (haveFonts) fonts.Close();
            }
            t.Close();
        }
        // The table read above is closed by now, and it is opened anew below to see the new
        // layout.
        result = RestructureTable("PV_PROJ.DB");
        db::Table t(workDir_.string(), "PV_PROJ.DB", session_);
        t.Open();
        t.First();
        if (result) result = ApplyTimeSyncDefaults(t);
        // Without a project row there is nowhere to write the values, and the cabinets are left
        // alone too.
        if (t.Eof()) {
            t.Close();
            return result;
        }
        auto write = [&](auto&& apply) {
            t.Edit();
            apply();
            t.Post();
        };
        if (languages) {
            write([&] {
                t.FieldByName("Primary LGID").SetAsInteger(primaryId);
                t.FieldByName("Primary Font Name").SetAsString(primaryFont);
                t.FieldByName("Primary Font Size").SetAsInteger(primarySize);
                t.FieldByName("Secondary LGID").SetAsInteger(secondaryId);
                t.FieldByName("Secondary Font Name").SetAsString(secondaryFont);
                t.FieldByName("Secondary Font Size").SetAsInteger(secondarySize);
            });
        }
        // Carries the value read before the restructure over to the new table, or 0 if the old one
        // had no such field; an equal value causes no write.
        if (t.FieldByName("Buzzer Reminder Def").AsInteger() != buzzer)
            write([&] { t.FieldByName("Buzzer Reminder Def").SetAsInteger(buzzer); });
        if (t.FieldByName("Allow DB Conversion").IsNull())
            write([&] { t.FieldByName("Allow DB Conversion").SetAsBoolean(true); });
        if (t.FieldByName("AS Cancel Delay Timer").IsNull()) {
            const bool european =
                helper::EqualsNoCase(t.FieldByName("Market Place Name").AsString(), "European");
            write([&] { t.FieldByName("AS Cancel Delay Timer").SetAsInteger(european ? 10 : 40); });
        }
        t.Close();
        // Runs only when the old layout lacked at least one of the two fields. Once PV_PROJ.DB has
        // both, a later run leaves the cabinet filters alone.
        if (!hadTestTimeout || !hadRestoreEvent) {
            db::Table cab(workDir_.string(), "CABINET.DB", session_);
            cab.Open();
            for (cab.First(); !cab.Eof(); cab.Next()) {
                cab.Edit();
                bool changed = false;
                auto update = [&](const char* field, std::int64_t value) {
                    db::Field& f = cab.FieldByName(field);
                    // NULL is treated as 0, so setting 0 on an empty field is no change, while any
                    // other value is. The row is posted only if some field really changed.
                    if (f.IsNull() ? value == 0 : f.AsInteger() == value) return;
                    f.SetAsInteger(value);
                    changed = true;
                };
                if (!hadTestTimeout) {
                    for (const char* f : {"Display Filters", "Port 1 Filter", "Port 2 Filter"}) {
                        std::int64_t v = cab.FieldByName(f).AsInteger();
                        // Bit 0x20 is added wherever 0x10 is set: 0x12 becomes 0x32, while 0x02
                        // stays as it is.
                        if (v & 0x10) update(f, v | 0x20);
                    }
                }
                if (!hadRestoreEvent) {
                    // Sets the four bits of 0x0F00 and keeps the rest, so 0x0032 becomes 0x0F32.
                    for (const char* f : {"Port 1 Filter", "Port 2 Filter"})
                        update(f, cab.FieldByName(f).AsInteger() | 0x0F00);
                }
                // Has to come after the two steps above: a port of any type other than 1, 3, 8 or
                // 9 ends with filter 0, including the bits just added.
                for (int port : {1, 2}) {
                    const std::string type = "Port " + std::to_string(port) + " Type";
                    const std::int64_t pt = cab.FieldByName(type).AsInteger();
                    if (pt != 1 && pt != 3 && pt != 8 && pt != 9)
                        update(port == 1 ? "Port 1 Filter" : "Port 2 Filter", 0);
                }
                if (changed)
                    cab.Post();
                else
                    cab.Cancel();
            }
            cab.Close();
        }
    } catch (const std::exception& e) {
        log::Warning(std::string("conversion: PV_PROJ: ") + e.what());
        AddStatus("Error updating PV_PROJ Table!");
        return false;
    }
    return result;
}

// The old LOGICDEV.DB is first copied whole to LOGICTMP.DB and the copy marked complete, the new table
// built in LOGICNEW.DB and copied over LOGICDEV.DB only when complete; LOGICTMP.DB goes last, then its
// mark. An interrupted run therefore always leaves the old rows in a marked LOGICTMP.DB or in
// LOGICDEV.DB, and the next run starts again from the marked copy. An unmarked LOGICTMP.DB (half copied,
// or left by something else) is never taken over a LOGICDEV.DB.
bool TProjectConversion::ConvertLogicDevices() {
    AddStatus("  Restructuring table: LOGICDEV.DB");
    const fsys::path logicDev = WorkTable("LOGICDEV.DB");
    const fsys::path tmp = WorkTable("LOGICTMP.DB");
    const fsys::path build = workDir_ / "LOGICNEW.DB";
    // The field "Logic Type" tells the old layout from the new one. The table is closed before the
    // answer is given, so the test does not keep the file in use.
    auto hasLogicType = [&](const fsys::path& file) {
        db::Table t(workDir_.string(), file.filename().string(), session_);
        t.SetReadOnly(true);
        t.Open();
        bool has = t.FindField("Logic Type") != nullptr;
        t.Close();
        return has;
    };
    auto removeTable = [&](const fsys::path& file) {
        session_.ReleaseFile(file);
        std::error_code ec;
        fsys::remove(file, ec);
    };
    const fsys::path mark = workDir_ / kLogicScratchMark;
    try {
        // Resuming takes all three: the copy, its mark and the old layout in the copy. If one is
        // missing, the copy is not relied on and work starts from LOGICDEV.DB.
        bool resume = fsys::exists(tmp) && fsys::exists(mark) && hasLogicType(tmp);
        if (!resume) {
            if (fsys::exists(tmp)) removeTable(tmp);
            std::error_code ec;
            // A leftover mark has to go before the copy is made again, or an interruption during
            // the copying would leave a partial LOGICTMP.DB that looks complete.
            fsys::remove(mark, ec);
            // No table, or one already in the new layout, means there is nothing to convert, and
            // that is a success.
            if (!fsys::exists(logicDev) || !hasLogicType(logicDev)) return true;
            db::CopyTable(logicDev, workDir_ / "LOGICTMP.DB", session_);
            // Written only after CopyTable has returned, since the mark vouches for a complete
            // copy.
            fs::WriteTextFileAtomic(mark, "LOGICTMP.DB holds every row of the old LOGICDEV.DB\r\n");
        } else {
            log::Info("conversion: LOGICDEV.DB resumes from the marked LOGICTMP.DB");
        }
        // A build left by an interrupted run may hold part of the rows, so each run starts again
        // from the skeleton.
        if (fsys::exists(build)) removeTable(build);
        try {
            db::CopyTable(session_.ResolveTablePath(SkeletonDirectory().string(), "LOGICDEV.DB"), build,
                          session_);
        } catch (const std::exception& e) {
            log::Warning(std::string("conversion: copy of LOGICDEV.DB: ") + e.what());
            AddStatus("Error Copying LOGICDEV.DB Table!");
            return false;
        }
        {
            // The scope ends before the files are copied and removed below, so neither table
            // object outlives it.
            db::Table oldRows(workDir_.string(), "LOGICTMP.DB", session_);
            oldRows.SetReadOnly(true);
            db::Table newRows(workDir_.string(), "LOGICNEW.DB", session_);
            db::Transaction tx(session_, {WorkTable("LOGICTMP.DB"), build});
            oldRows.Open();
            newRows.Open();
            std::vector<std::pair<int, int>> common;  // old index -> new index
            std::vector<db::FieldChange> left;        // what the new layout has no place for
            // Fields are paired by name because their positions can differ: one at index 4 may sit
            // at 6 in the new table. The pairs are worked out once and then used for every row.
            for (int i = 0; i < oldRows.FieldCount(); ++i) {
                const std::string name = oldRows.Fields(i).FieldName();
                if (db::Field* f = newRows.FindField(name))
                    common.emplace_back(i, f->Index());
                else if (!helper::EqualsNoCase(name, "Logic Type"))  // it lives on as the group's DOV
                    left.push_back({name, "not in the template"});
            }
            if (!left.empty()) AddStatus("    Fields dropped, with their values: " + FieldList(left));
            for (oldRows.First(); !oldRows.Eof(); oldRows.Next()) {
                newRows.Append();
                for (auto [from, to] : common) newRows.Fields(to).SetValue(oldRows.Fields(from).AsValue());
                const std::string type = oldRows.FieldByName("Logic Type").AsString();
                // Only the first character counts, and only in upper case: a text starting with T
                // gives 24, one starting with t gives nothing. Any other text leaves dov at 0, and
                // Group DOV is then not touched.
                if (!type.empty()) {
                    int dov = 0;
                    switch (type[0]) {
                        case 'A':
                            dov = 27;
                            break;
                        case 'S':
                            dov = 26;
                            break;
                        case 'T':
                            dov = 24;
                            break;
                        case 'Z':
                            dov = 25;
                            break;
                        default:
                            break;
                    }
                    // Comes after the common fields have been copied, so the derived number wins
                    // over a value carried across under the same name.
                    if (dov) newRows.FieldByName("Group DOV").SetAsInteger(dov);
                }
                newRows.Post();
            }
            tx.Commit();
            newRows.Close();
            oldRows.Close();
        }
        // Reached only after the rows are committed and both tables closed. An existing
        // LOGICDEV.DB is replaced under the path it was found by; if it is gone, the standard name
        // is used.
        db::CopyTable(build, fsys::exists(logicDev) ? logicDev : workDir_ / "LOGICDEV.DB", session_);
        removeTable(build);
        // The copy goes before its mark. Interrupted between the two, the next run finds a mark
        // without a copy, removes it, sees the new layout in LOGICDEV.DB and is done. Interrupted
        // earlier, it repeats the conversion from the marked copy.
        removeTable(WorkTable("LOGICTMP.DB"));
        std::error_code ec;
        fsys::remove(mark, ec);
        return true;
    } catch (const std::exception& e) {
        // LOGICTMP.DB and its mark are not cleaned up on failure, since they are what the next run
        // resumes from.
        log::Warning(std::string("conversion: LOGICDEV.DB: ") + e.what());
        return false;
    }
}

}  // namespace qor::workspace
