// The helpers the conversion routines share, and their registration.
#include "workspace/ConversionRoutines.h"

#include <system_error>

#include "core/CorvelLoopGroups.h"
#include "core/ModuleTypes.h"
#include "core/ProjectData.h"
#include "platform/db/BoundStatements.h"
#include "platform/db/TableDefs.h"
#include "platform/helper/AsciiText.h"
#include "platform/log/Log.h"

namespace qor::workspace {

// Registers the conversion steps in three groups and gives them shared helpers that work on the
// tables of the conversion's work directory through its session. The helpers cover bound SQL,
// opening and probing tables, redefining fields and updating card numbers. Both ways of changing a
// field end in RebuildWithField, which fills a second table and then copies it over the first.
void RegisterConversionRoutines(ConversionRoutineRegistry& routines) {
    conversion::RegisterEarlySteps(routines);
    conversion::RegisterAccessSteps(routines);
    conversion::RegisterLateSteps(routines);
}

}  // namespace qor::workspace

namespace qor::workspace::conversion {

namespace fsys = std::filesystem;

std::int64_t Exec(TProjectConversion& c, const std::string& sql, const std::vector<db::Value>& params) {
    return db::ExecBound(c.WorkDirectory().string(), sql, params, c.GetSession());
}

// Reads only the first field of the first row; a query without rows gives a default Value instead
// of an error.
db::Value Scalar(TProjectConversion& c, const std::string& sql, const std::vector<db::Value>& params) {
    const auto q = db::OpenBound(c.WorkDirectory().string(), sql, params, c.GetSession());
    return q->Eof() ? db::Value() : q->Fields(0).AsValue();
}

std::unique_ptr<db::Table> OpenWork(TProjectConversion& c, std::string_view table,
                                    const std::string& filter) {
    auto t = std::make_unique<db::Table>(c.WorkDirectory().string(), table, c.GetSession());
    // The filter is in place before First, so the returned table already stands on the first
    // matching row; an empty filter leaves all rows visible.
    if (!filter.empty()) {
        t->SetFilter(filter);
        t->SetFiltered(true);
    }
    t->Open();
    t->First();
    return t;
}

bool WorkTableExists(TProjectConversion& c, std::string_view table) {
    return db::Table(c.WorkDirectory().string(), table, c.GetSession()).Exists();
}

bool HasField(TProjectConversion& c, std::string_view table, std::string_view field) {
    db::Table t(c.WorkDirectory().string(), table, c.GetSession());
    // A missing table is answered like a missing field, with false.
    if (!t.OpenReadOnlyIfExists()) return false;
    const bool has = t.FindField(field) != nullptr;
    t.Close();
    return has;
}

// Stops at the first table that fails; those before it stay restructured. An empty list succeeds.
bool RestructureChain(TProjectConversion& c, const std::vector<std::string>& tables) {
    for (const auto& t : tables)
        if (!c.RestructureTable(t)) return false;
    return true;
}

namespace {

// The table rebuilt aside with the field's new definition and swapped in whole; `newName` empty keeps
// the field's name.
void RebuildWithField(db::Session& session, const fsys::path& directory, std::string_view table,
                      std::string_view field, std::string_view newName, db::FieldType type, int size) {
    const fsys::path file = session.ResolveTablePath(directory.string(), table);
    // A project without this table has nothing to change, so that is no error.
    if (!fsys::exists(file)) return;
    db::TableDef def;
    {
        db::Table t(directory.string(), table, session);
        t.SetReadOnly(true);
        t.Open();
        def = t.Def();
        t.Close();
    }
    // Points into def.fields, so the edits below change the definition the new table is created
    // from.
    db::FieldDef* target = nullptr;
    for (auto& f : def.fields)
        if (helper::EqualsNoCase(f.name, field)) target = &f;
    if (!target) return;
    const bool renamed = !newName.empty() && newName != target->name;
    // Nothing to do when name, type and size already fit, which spares a full copy of the table. A
    // size of 0 means the caller does not ask for a particular one.
    if (!renamed && target->type == type && (size == 0 || target->size == size)) return;
    target->type = type;
    // An Alpha field needs a length, so size 0 keeps the old one: Alpha 20 that is only renamed
    // stays 20, while the same field turned into a Blob gets 0.
    if (size != 0 || type != db::FieldType::Alpha) target->size = size;
    if (renamed) target->name = std::string(newName);
    const std::string built = target->name;
    const fsys::path build = directory / "CHGFIELD.DB";
    def.name = "CHGFIELD.DB";
    db::CreateTable(build, def, true, session);
    {
        db::Table from(directory.string(), table, session);
        from.SetReadOnly(true);
        db::Table to(directory.string(), "CHGFIELD.DB", session);
        // Declared after both tables, so if a row fails to convert, the transaction ends before
        // the tables are destroyed.
        db::Transaction tx(session, {file, build});
        from.Open();
        to.Open();
        for (from.First(); !from.Eof(); from.Next()) {
            to.Append();
            for (int i = 0; i < from.FieldCount(); ++i) {
                db::Field& src = from.Fields(i);
                const bool changed = helper::EqualsNoCase(src.FieldName(), field);
                // The destination is looked up by name, and the changed field by its new one,
                // because the old name may no longer exist there.
                db::Field& dst = to.FieldByName(changed ? built : src.FieldName());
                // Nulls are not copied, so they are never turned into empty text by the conversion
                // below.
                if (src.IsNull()) continue;
                if (changed) {
                    // The changed field passes through its text form: a Blob receives the
                    // characters as bytes, any other type converts from the string. A text the new
                    // type cannot take therefore matters here, not in the untouched fields.
                    const std::string text = src.AsString();
                    if (type == db::FieldType::Blob)
                        dst.SetAsBytes(db::Bytes(text.begin(), text.end()));
                    else
                        dst.SetAsString(text);
                } else {
                    dst.SetValue(src.AsValue());
                }
            }
            to.Post();
        }
        tx.Commit();
        to.Close();
        from.Close();
    }
    // The original is overwritten only now, after all rows are committed, so an error during the
    // copying leaves it as it was.
    db::CopyTable(build, file, session);
    session.ReleaseFile(build);
    // With an error code, a leftover build file that cannot be removed does not fail a change
    // already made.
    std::error_code ec;
    fsys::remove(build, ec);
}

}  // namespace

// Addresses the table by name in the work directory and never renames the field; the table need
// not be open.
void ChangeFieldType(TProjectConversion& c, std::string_view table, std::string_view field,
                     db::FieldType type, int size) {
    RebuildWithField(c.GetSession(), c.WorkDirectory(), table, field, {}, type, size);
}

// The caller must hold the table open and exclusive, and gets it back closed, so it has to be
// opened again before further use.
void ChangeField(db::Table& table, std::string_view field, const FieldRedefinition& change,
                 db::Session& session) {
    if (!table.Active()) throw db::EDatabaseError(table.TableName(), "Table must be opened to restructure");
    if (!table.Exclusive())
        throw db::EDatabaseError(table.TableName(), "Table must be opened exclusively to restructure");
    db::Field& current = table.FieldByName(field);
    // Name, type, size and path are all taken before Close, since they come from the open table.
    const std::string name = current.FieldName();
    const db::FieldDef* def = table.Def().FindField(name);
    const db::FieldType type = change.type.value_or(def ? def->type : db::FieldType::Alpha);
    // Another type without a size takes that type's own size.
    const bool sameType = def && def->type == type;
    // For an Alpha 20 field, a change that gives neither type nor size keeps 20; a change to
    // another type without a size passes 0.
    const int size = change.size != 0 ? change.size : (sameType ? def->size : 0);
    const fsys::path file = table.FilePath();
    // The rebuild opens the same file itself and then replaces it, which this exclusive handle
    // would stand in the way of.
    table.Close();
    RebuildWithField(session, file.parent_path(), file.filename().string(), name, change.name, type, size);
}

void UpdateCorvelCards(TProjectConversion& c, const std::vector<std::pair<int, int>>& cards) {
    if (cards.empty()) return;
    db::Session& session = c.GetSession();
    std::vector<fsys::path> files;
    for (const char* t : {"CorvelGroups.DB", "OBJECT.DB", "SENSOR.DB"})
        files.push_back(session.ResolveTablePath(c.WorkDirectory().string(), t));
    // One transaction spans all three tables, so the card changes are committed together; an
    // exception skips the commit.
    db::Transaction tx(session, files);
    core::UpdateCorvelGroupObjects(cards, c.WorkDirectory().string(), session);
    tx.Commit();
}

// The device numbers do not follow the order of the names: 93, 89, 68 and 69 select first to
// fourth. Any other index gives an empty string, which callers must expect.
std::string LoopControllerModelName(int devTypeIndex, int editionNumber) {
    const core::moduletype::CorvelModelNames names = core::moduletype::CorvelModels(editionNumber);
    switch (devTypeIndex) {
        case 93:
            return std::string(names.first);
        case 68:
            return std::string(names.third);
        case 89:
            return std::string(names.second);
        case 69:
            return std::string(names.fourth);
        default:
            return {};
    }
}

void ReloadProjectSettings(TProjectConversion& c) {
    // Project data that has not been created is left alone; this only refreshes what is already in
    // memory from the converted tables.
    if (!core::ProjectDataExists()) return;
    core::ProjectData().LoadFromProject(c.AppDirectory(), c.WorkDirectory(), false);
}

}  // namespace qor::workspace::conversion
