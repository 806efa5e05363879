// The rows of PROJECT.DB.
#include "workspace/ProjectRows.h"

#include <algorithm>

#include "platform/db/BoundStatements.h"
#include "platform/db/Query.h"
#include "workspace/StartupRepairs.h"

namespace qor::workspace {

namespace {

constexpr const char* kAlias = "TAV_GLOBAL";
constexpr const char* kTable = "PROJECT.DB";

// Returns the first column of every result row, sorted by character code: "01.02.00" comes before
// "01.10.00", and "Z" before "a".
std::vector<std::string> Column(db::Query& q) {
    std::vector<std::string> values;
    q.Open();
    for (q.First(); !q.Eof(); q.Next()) values.push_back(q.Fields(0).AsString());
    q.Close();
    std::sort(values.begin(), values.end());
    return values;
}

// The table positioned on the version's row by key; false without a row (the table stays open).
bool Seek(db::Table& t, std::string_view name, std::string_view version) {
    t.Open();
    // The values go in the order of the table's key, name before version.
    return t.FindKey({db::Value(name), db::Value(version)});
}

}  // namespace

bool ProjectRows::TableExists() const { return db::Table(kAlias, kTable, session_).Exists(); }

bool ProjectRows::Exists(std::string_view name, std::string_view version) const {
    if (!TableExists()) return false;
    db::Table t(kAlias, kTable, session_);
    t.SetReadOnly(true);
    bool found = Seek(t, name, version);
    t.Close();
    return found;
}

// Reports whether some version of the project exists besides the one in `apart`. With `apart` set
// to ABC 01.00.00, that row is passed over while ABC 02.00.00 still counts.
bool ProjectRows::AnyVersionOf(std::string_view name, bool ignoreCase,
                               const std::optional<ProjectVersionKey>& apart) const {
    if (!TableExists()) return false;
    db::Query q(
        kAlias,
        std::string(ignoreCase ? "SELECT 1 FROM \"PROJECT.DB\" WHERE upper(\"Project Name\") = upper(?1)"
                               : "SELECT 1 FROM \"PROJECT.DB\" WHERE \"Project Name\" = ?1") +
            " AND NOT (\"Project Name\" = ?2 AND \"Version Number\" = ?3) LIMIT 1",
        session_);
    q.SetParam(1, std::string(name));
    // Without `apart` both parameters are empty, so no row with a name or a version is excluded.
    q.SetParam(2, apart ? apart->name : std::string());
    q.SetParam(3, apart ? apart->version : std::string());
    q.Open();
    bool any = !q.IsEmpty();
    q.Close();
    return any;
}

std::vector<std::string> ProjectRows::Names() const {
    // The table has one row per version, so DISTINCT is needed to list each project once.
    db::Query q(kAlias, "SELECT DISTINCT \"Project Name\" FROM \"PROJECT.DB\"", session_);
    return Column(q);
}

std::vector<std::string> ProjectRows::Versions(std::string_view name) const {
    db::Query q(kAlias, "SELECT \"Version Number\" FROM \"PROJECT.DB\" WHERE \"Project Name\" = ?", session_);
    q.SetParam(1, std::string(name));
    return Column(q);
}

// Columns fetched with FindField may be absent from the table, and then the member keeps its
// initial value. A null Revision leaves `revision` unset, which a caller can tell apart from a
// stored 0.
std::optional<ProjectRow> ProjectRows::Find(std::string_view name, std::string_view version) const {
    if (!TableExists()) return std::nullopt;
    db::Table t(kAlias, kTable, session_);
    t.SetReadOnly(true);
    std::optional<ProjectRow> row;
    if (Seek(t, name, version)) {
        row.emplace();
        row->projectName = t.FieldByName("Project Name").AsString();
        row->versionNumber = t.FieldByName("Version Number").AsString();
        row->password = t.FieldByName("Password").AsString();
        if (auto* panel = t.FindField(kPanelPasswordField)) row->panelPassword = panel->AsString();
        if (!t.FieldByName("Revision").IsNull()) row->revision = t.FieldByName("Revision").AsInteger();
        if (auto* upid = t.FindField("UPID_SEQ_NUM_STR")) row->projectIdentifier = upid->AsString();
        // The date decides for both: without a date the time is not read either.
        if (!t.FieldByName("Conversion Date").IsNull()) {
            row->conversionDate = t.FieldByName("Conversion Date").AsString();
            row->conversionTime = t.FieldByName("Conversion Time").AsString();
        }
    }
    t.Close();
    return row;
}

// Stores the password and panel characters exactly as given, without hashing or cutting, so the
// caller prepares both beforehand. The conversion date and time in `row` are not written.
void ProjectRows::Insert(const ProjectRow& row) {
    // Comes before the table is opened, because the new row fills this column.
    EnsurePanelField();
    db::Table t(kAlias, kTable, session_);
    t.Open();
    t.Append();
    t.FieldByName("Project Name").SetAsString(row.projectName);
    t.FieldByName("Password").SetAsString(row.password);
    t.FieldByName(kPanelPasswordField).SetAsString(row.panelPassword);
    t.FieldByName("Version Number").SetAsString(row.versionNumber);
    // An unset revision is stored as 0, so Find later returns 0 for it rather than an unset value.
    t.FieldByName("Revision").SetAsInteger(row.revision.value_or(0));
    t.FieldByName("Compile Required").SetAsBoolean(false);
    if (!row.projectIdentifier.empty()) t.FieldByName("UPID_SEQ_NUM_STR").SetAsString(row.projectIdentifier);
    t.Post();
    t.Close();
}

// A missing table or row is no error; there is simply nothing to delete.
void ProjectRows::Delete(std::string_view name, std::string_view version) {
    if (!TableExists()) return;
    db::Query q(kAlias, "DELETE FROM \"PROJECT.DB\" WHERE \"Project Name\" = ? AND \"Version Number\" = ?",
                session_);
    db::BindValues(q, {std::string(name), std::string(version)});
    q.ExecSQL();
}

// Expects the table to exist, as it is not checked here. When no row matches, the update changes
// nothing and the caller is not told.
void ProjectRows::SetRevision(std::string_view name, std::string_view version, std::int64_t revision) {
    db::Query q(
        kAlias,
        "UPDATE \"PROJECT.DB\" SET \"Revision\" = ? WHERE \"Project Name\" = ? AND \"Version Number\" = ?",
        session_);
    db::BindValues(q, {revision, std::string(name), std::string(version)});
    q.ExecSQL();
}

// The callback runs between Edit and Post on the row that was found, so it should only set fields
// and leave posting to this method. Without a row it is not called at all, and the result is
// false.
bool ProjectRows::Edit(std::string_view name, std::string_view version,
                       const std::function<void(db::Table&)>& edit) {
    if (!TableExists()) return false;
    db::Table t(kAlias, kTable, session_);
    bool found = Seek(t, name, version);
    if (found) {
        t.Edit();
        edit(t);
        t.Post();
    }
    t.Close();
    return found;
}

void ProjectRows::EnsurePanelField() {
    // The width of 4 matches kPanelPasswordLength, the cut PanelPasswordOf makes; the two have to
    // change together.
    EnsureTableField(kAlias, kTable, "CHAR(4)", kPanelPasswordField, session_);
}

}  // namespace qor::workspace
