#include "platform/db/TableDefs.h"

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <system_error>
#include <thread>

#include "platform/db/FieldValues.h"
#include "platform/db/FileLocks.h"
#include "platform/db/GroupCommit.h"
#include "platform/db/Sqlite.h"
#include "platform/db/TableFile.h"
#include "platform/db/ValueMending.h"
#include "platform/fs/FileNames.h"
#include "platform/fs/FileOps.h"
#include "platform/fs/FsError.h"
#include "platform/helper/AsciiText.h"
#include "platform/helper/TextFit.h"
#include "platform/helper/Utf8.h"

namespace qor::db {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------------------------------
// Homes

fs::path HomeDirectory(TableHome home) {
    switch (home) {
        case TableHome::Global:
            return "GLOBAL";
        case TableHome::Skeleton:
            return fs::path("GLOBAL") / "SKELETON";
        case TableHome::Mls:
            return fs::path("GLOBAL") / "TEXT" / "MLS";
        case TableHome::Temp:
            return "TEMP";
        case TableHome::UloSkeleton:
            return fs::path("GLOBAL") / "SKELETON" / "ULO";
    }
    return "GLOBAL";
}

std::optional<TableHome> HomeFromDirectory(const fs::path& relative) {
    std::vector<std::string> given;
    for (const auto& part : relative.lexically_normal())
        if (!part.empty() && part != ".") given.push_back(part.string());
    for (TableHome home : kAllTableHomes) {
        std::vector<std::string> parts;
        for (const auto& part : HomeDirectory(home)) parts.push_back(part.string());
        if (parts.size() == given.size() &&
            std::equal(parts.begin(), parts.end(), given.begin(),
                       [](const std::string& a, const std::string& b) { return helper::EqualsNoCase(a, b); }))
            return home;
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------------------
// Layout checks and the registry

namespace {

// ".DB" is optional in a look-up, as it is when a Table is opened.
std::string WithExtension(std::string_view fileName) {
    std::string n(fileName);
    if (!fs::path(n).has_extension()) n += ".DB";
    return n;
}

std::string Quoted(std::string_view s) { return "\"" + std::string(s) + "\""; }

// The size range each sized type accepts; the old engine's limits.
std::pair<int, int> SizeRange(FieldType type) {
    switch (type) {
        case FieldType::Alpha:
        case FieldType::Bytes:
            return {1, 255};
        case FieldType::BCD:
            return {0, 32};
        case FieldType::Memo:
        case FieldType::FmtMemo:
        case FieldType::Graphic:
        case FieldType::Ole:
        case FieldType::Blob:
            return {0, 240};
        default:
            return {0, 0};
    }
}

}  // namespace

void ValidateTableDef(const TableDef& def) {
    const std::string& label = def.name;
    auto fail = [&](const std::string& message) { throw EDatabaseError(label, message); };
    if (def.name.empty() || def.name.find('/') != std::string::npos ||
        def.name.find('\\') != std::string::npos || !helper::EndsWithNoCase(def.name, ".DB") ||
        def.TableName().empty())
        fail("a table needs a plain file name ending in .DB");
    if (def.fields.empty()) fail("a table needs at least one field");
    if (def.fields.size() > 255) fail("a table has at most 255 fields");
    std::set<std::string> names;
    for (const auto& f : def.fields) {
        if (f.name.empty()) fail("a field has no name");
        if (!names.insert(helper::UpperAscii(f.name)).second)
            fail("field " + Quoted(f.name) + " is defined twice");
        auto [lo, hi] = SizeRange(f.type);
        if (f.size < lo || f.size > hi)
            fail("field " + Quoted(f.name) + ": " + std::string(FieldTypeName(f.type)) +
                 " cannot have size " + std::to_string(f.size));
    }
    std::set<std::string> keyNames;
    for (const auto& k : def.primaryKey) {
        if (!def.FindField(k)) fail("key field " + Quoted(k) + " is not a field of the table");
        if (!keyNames.insert(helper::UpperAscii(k)).second)
            fail("key field " + Quoted(k) + " is named twice");
    }
    std::set<std::string> indexNames;
    for (const auto& ix : def.indexes) {
        if (ix.name.empty()) fail("an index has no name");
        if (!indexNames.insert(helper::UpperAscii(ix.name)).second)
            fail("index " + Quoted(ix.name) + " is defined twice");
        if (ix.fields.empty()) fail("index " + Quoted(ix.name) + " has no fields");
        for (const auto& f : ix.fields)
            if (!def.FindField(f))
                fail("index " + Quoted(ix.name) + ": " + Quoted(f) + " is not a field of the table");
    }
}

void TableRegistry::Add(TableHome home, TableDef def) {
    ValidateTableDef(def);
    for (const auto& e : entries_) {
        if (!helper::EqualsNoCase(e.def.name, def.name)) continue;
        if (!(e.def == def))
            throw EDatabaseError(def.name, "the table is defined twice with different layouts");
        if (e.home == home) return;
    }
    entries_.push_back(RegisteredTable{home, std::move(def)});
}

const TableDef* TableRegistry::Find(std::string_view fileName) const {
    const std::string name = WithExtension(fileName);
    for (const auto& e : entries_)
        if (helper::EqualsNoCase(e.def.name, name)) return &e.def;
    return nullptr;
}

const RegisteredTable* TableRegistry::Find(TableHome home, std::string_view fileName) const {
    const std::string name = WithExtension(fileName);
    for (const auto& e : entries_)
        if (e.home == home && helper::EqualsNoCase(e.def.name, name)) return &e;
    return nullptr;
}

std::vector<const RegisteredTable*> TableRegistry::InHome(TableHome home) const {
    std::vector<const RegisteredTable*> r;
    for (const auto& e : entries_)
        if (e.home == home) r.push_back(&e);
    return r;
}

TableRegistry& Tables() {
    static TableRegistry registry;
    return registry;
}

// ---------------------------------------------------------------------------------------------------
// File operations

namespace {

std::string Label(const fs::path& file) { return file.filename().string(); }

// A whole-table write of a shared table only by its owner or a writer allowed one (TableOwners.h).
void RequireWholeTableWriter(const fs::path& file, const WriterSite& site) {
    if (auto why = HoldRowWrite(file.filename().string(), RowWrite::WholeTable, site))
        throw EDatabaseError(Label(file), *why, SQLITE_AUTH);
}

// The file as it is spelled on disk.
fs::path ResolveFile(const fs::path& file) {
    fs::path dir = file.parent_path();
    if (dir.empty()) dir = ".";
    try {
        return qor::fs::ResolveNoCase(dir, file.filename().string());
    } catch (const qor::fs::FsError& e) {
        throw EDatabaseError(Label(file), e.what());
    }
}

// Holds a lock on a table file for the length of an operation, after making sure no Table has it open.
// Exclusive keeps every Table out; shared (for a file only read) keeps out only exclusive opens.
// Without a session, the caller has let go of the file itself.
class FileLock {
  public:
    FileLock(Session& session, const fs::path& file, bool exclusive) : FileLock(&session, file, exclusive) {}
    FileLock(Session* session, const fs::path& file, bool exclusive) {
        const std::string label = Label(file);
        std::error_code ec;
        if (!fs::exists(file, ec)) return;
        if (exclusive && session && !session->ReleaseFile(file))
            throw ETableInUse(label, "the table is in use");
        try {
            lock_ = detail::FileLock::Take(
                file, exclusive ? detail::FileLockKind::Exclusive : detail::FileLockKind::Shared, label);
        } catch (const ETableInUse&) {
            throw ETableInUse(label, exclusive ? "the table is in use" : "the table is open exclusively");
        }
    }

  private:
    detail::FileLock lock_;
};

// A table file being built beside its target; removed unless it is renamed into place.
class StagedFile {
  public:
    explicit StagedFile(const fs::path& target) : target_(target) {
        std::string tmpl =
            (target.parent_path() / ("." + target.filename().string() + ".tmp-XXXXXX")).string();
        int fd = ::mkstemp(tmpl.data());
        if (fd < 0)
            throw EDatabaseError(Label(target), "cannot create a file beside " + target.string() + ": " +
                                                    std::strerror(errno));
        ::close(fd);
        path_ = tmpl;
    }
    ~StagedFile() {
        Close();
        if (!committed_) {
            std::error_code ec;
            fs::remove(path_, ec);
            fs::remove(fs::path(path_.string() + "-journal"), ec);
        }
    }
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    // Opens the staged file and creates `def` in it.
    sqlite3* Create(const TableDef& def) {
        const char* vfs = detail::EnsureEngineVfs();
        int rc = sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, vfs);
        if (rc != SQLITE_OK) sql::Fail(db_, rc, Label(target_), "cannot create the new file");
        sql::Configure(db_);
        // Nobody sees the file until it is whole, synced and renamed over the target, and one that fails
        // half-way is thrown away: a journal on the disk would only cost its syncs. Kept in memory, it
        // still takes back a refused row.
        sql::Exec(db_, "PRAGMA journal_mode = MEMORY", Label(target_));
        sql::Exec(db_, "BEGIN", Label(target_));
        for (const auto& s : CreateTableStatements("main", def)) sql::Exec(db_, s, Label(target_));
        return db_;
    }
    void Finish() {
        if (db_) sql::Exec(db_, "COMMIT", Label(target_));
        Close();
    }
    // Closes once the statements still using the file are finalized.
    void Close() {
        if (db_) sqlite3_close_v2(db_);
        db_ = nullptr;
    }
    // Renames the finished file over the target.
    void Commit() {
        Close();
        std::error_code ec;
        fs::rename(path_, target_, ec);
        if (ec)
            throw EDatabaseError(Label(target_), "cannot replace " + target_.string() + ": " + ec.message());
        committed_ = true;
        qor::fs::SyncDirectory(target_.parent_path());
    }
    const fs::path& Path() const { return path_; }

  private:
    fs::path target_;
    fs::path path_;
    sqlite3* db_ = nullptr;
    bool committed_ = false;
};

// The name of the one table in an open file (the file stem, unless the file was renamed by hand).
std::string StoredTableName(sqlite3* db, std::string_view label) {
    sql::Statement st(
        db,
        "SELECT name FROM main.sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' "
        "ESCAPE '\\'",
        label);
    int rc = sqlite3_step(st);
    if (rc == SQLITE_ROW) return reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    sql::Check(db, rc, label, "cannot read the table layout");
    // A table file always holds its table: one that holds none (cut to nothing under the program, which
    // SQLite takes for an empty database) is damaged as a file that is no database is.
    throw EDamagedTable(std::string(label), "the file holds no table", SQLITE_NOTADB);
}

bool IsKeyViolation(int rc) {
    return rc == SQLITE_CONSTRAINT_PRIMARYKEY || rc == SQLITE_CONSTRAINT_UNIQUE ||
           rc == SQLITE_CONSTRAINT_ROWID;
}

using Row = std::vector<Value>;

// Receives rows for a new file: inserts each, and keeps aside the rows the new file's constraints refuse.
class RowSink {
  public:
    // What becomes of a row the new file refuses.
    enum class Refusals {
        SetAside,  // kept, to be set aside in a table of its own
        Named,     // counted, and the first few kept to name them: the table is to be refused
        All,       // every row is refused, as one that leaves a required field empty, and kept
    };
    // A row kept to be named, with its number in the file it came from.
    struct NamedRow {
        Row row;
        std::int64_t rowid = 0;
    };
    static constexpr std::size_t kNamedRows = 3;
    // A table to be refused is read no further once this many of its rows are refused: the message says
    // "or more", and a file of many thousands of bad rows costs what a few thousand do.
    static constexpr std::int64_t kCountedRefusals = 1000;

    RowSink(sqlite3* db, const TableDef& def, std::string label, Refusals refusals = Refusals::SetAside)
        : db_(db), label_(std::move(label)), refusals_(refusals) {
        std::string cols, marks;
        for (std::size_t i = 0; i < def.fields.size(); ++i) {
            if (i) {
                cols += ", ";
                marks += ", ";
            }
            cols += QuoteIdent(def.fields[i].name);
            marks += "?";
        }
        insert_ = sql::Statement(
            db, "INSERT INTO main." + QuoteIdent(def.TableName()) + " (" + cols + ") VALUES (" + marks + ")",
            label_);
    }
    void Put(const Row& row, std::int64_t rowid = 0) {
        if (mend) {
            Row mended = row;
            mend(mended, rowid);
            return PutAsItIs(mended, rowid);
        }
        PutAsItIs(row, rowid);
    }
    // Changes a row before it is written (ValueMending).
    std::function<void(Row&, std::int64_t rowid)> mend;
    void PutAsItIs(const Row& row, std::int64_t rowid) {
        if (refusals_ == Refusals::All) {
            Refuse(false, row, rowid);
            return;
        }
        sql::ResetGuard reset(insert_);
        for (std::size_t i = 0; i < row.size(); ++i) sql::Bind(insert_, static_cast<int>(i) + 1, row[i]);
        int rc = sqlite3_step(insert_);
        if (rc == SQLITE_DONE)
            ++copied;
        else if ((rc & 0xff) == SQLITE_CONSTRAINT)
            Refuse(IsKeyViolation(rc), row, rowid);
        else
            sql::Fail(db_, rc, label_, "cannot write a row");
    }
    // True once a table to be refused has had enough of its rows refused to say so.
    bool Enough() const {
        return refusals_ == Refusals::Named && keyCount + problemCount >= kCountedRefusals;
    }
    std::int64_t copied = 0;
    // The rows refused, by cause: all of them where they are set aside, else the first few.
    std::vector<Row> keyViolations;
    std::vector<Row> problems;
    std::int64_t keyCount = 0, problemCount = 0;
    std::vector<NamedRow> namedKey, namedProblems;

  private:
    void Refuse(bool key, const Row& row, std::int64_t rowid) {
        ++(key ? keyCount : problemCount);
        if (refusals_ != Refusals::Named)
            (key ? keyViolations : problems).push_back(row);
        else if (auto& named = key ? namedKey : namedProblems; named.size() < kNamedRows)
            named.push_back({row, rowid});
    }

    sqlite3* db_;
    std::string label_;
    Refusals refusals_;
    sql::Statement insert_;
};

// A row as a message names it: its number in its file and its key (its first fields when the layout has
// none), "row 7 (\"Cabinet Number\" 1, \"Function Flag\" \"L\")", and with `emptyRequired` the first
// required field it leaves empty.
std::string NamedRowText(const TableDef& def, const RowSink::NamedRow& named, bool emptyRequired) {
    std::vector<std::string> shown = def.primaryKey;
    for (std::size_t i = 0; shown.empty() && i < def.fields.size() && i < 3; ++i)
        shown.push_back(def.fields[i].name);
    std::string text = "row " + std::to_string(named.rowid) + " (";
    const auto valueText = [](const Value& v) {
        if (v.IsNull()) return std::string("empty");
        if (v.IsBytes()) return std::string("bytes");
        if (v.IsText()) return "\"" + helper::VisibleText(v.AsText().substr(0, 40)) + "\"";
        return v.AsText();
    };
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const int at = def.FieldIndex(shown[i]);
        if (at < 0 || static_cast<std::size_t>(at) >= named.row.size()) continue;
        text += (i ? ", " : "") + Quoted(shown[i]) + " " + valueText(named.row[static_cast<std::size_t>(at)]);
    }
    if (emptyRequired)
        for (std::size_t i = 0; i < def.fields.size() && i < named.row.size(); ++i)
            if (def.fields[i].required && named.row[i].IsNull()) {
                if (std::find(shown.begin(), shown.end(), def.fields[i].name) == shown.end())
                    text += "; " + Quoted(def.fields[i].name) + " empty";
                break;
            }
    return text + ")";
}

// The rows of one cause a sink refused, for the message that refuses the table: "row 7 (...) repeats ...",
// or "3 rows repeat ...: row 7 (...), row 9 (...), row 12 (...)" and how many more; `counted` false when the
// reading stopped short of the table's end (RowSink::Enough), so that there may be more.
std::string RefusedRowsText(const TableDef& def, std::int64_t count,
                            const std::vector<RowSink::NamedRow>& named, bool key, bool counted) {
    const char* one =
        key ? " repeats the key or a unique index of another row" : " leaves a required field empty";
    const char* many = key ? " rows repeat the key or a unique index of another row: "
                           : " rows leave a required field empty: ";
    if (count == 1 && counted && !named.empty()) return NamedRowText(def, named.front(), !key) + one;
    std::string text = std::to_string(count) + (counted ? "" : " or more") + many;
    for (std::size_t i = 0; i < named.size(); ++i)
        text += (i ? ", " : "") + NamedRowText(def, named[i], !key);
    if (!counted)
        text += " and others";
    else if (count > static_cast<std::int64_t>(named.size()))
        text += " and " + std::to_string(count - static_cast<std::int64_t>(named.size())) + " more";
    return text;
}

// Reads the rows of `select` (its first column the rowid, then the values) into `sink`, in rowid order.
// `select` must end in "WHERE rowid >= ?1 ORDER BY rowid". Strict reading raises at the first error; a
// tolerant one skips past the damage by seeking ever further ahead, and records what it could not read.
// `skipped` counts the row numbers passed over at the damaged places, the best measure of the rows lost
// when the damage hides the row count.
void CopyRows(sqlite3* src, const std::string& select, RowSink& sink, std::string_view label, bool tolerant,
              std::vector<std::string>* damage, std::int64_t* skipped = nullptr) {
    sql::Statement st(src, select, label);
    const int n = sqlite3_column_count(st) - 1;
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    std::int64_t start = kMin;
    std::optional<std::int64_t> last;
    Row row(static_cast<std::size_t>(n));
    int errors = 0;
    bool afterDamage = false;
    for (;;) {
        sqlite3_reset(st);
        sqlite3_bind_int64(st, 1, start);
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            const std::int64_t rowid = sqlite3_column_int64(st, 0);
            if (afterDamage && skipped && last) *skipped += rowid - *last - 1;
            afterDamage = false;
            last = rowid;
            for (int i = 0; i < n; ++i) sql::ColumnInto(st, i + 1, row[static_cast<std::size_t>(i)]);
            sink.Put(row, rowid);
            if (sink.Enough()) return;
        }
        if (rc == SQLITE_DONE) break;
        if (!tolerant) sql::Fail(src, rc, label, "cannot read the rows");
        std::string message = sqlite3_errmsg(src);
        if (damage)
            damage->push_back(last ? "rows after row " + std::to_string(*last) + " cannot be read: " + message
                                   : "rows cannot be read: " + message);
        if (++errors > 64) break;
        // Find the next readable row by seeking 1, 2, 4, ... rows past the last good one.
        std::int64_t from = last ? *last : kMin;
        bool found = false;
        for (std::int64_t jump = 1; jump > 0 && from <= kMax - jump; jump = jump > kMax / 2 ? 0 : jump * 2) {
            std::int64_t probe = from + jump;
            sqlite3_reset(st);
            sqlite3_bind_int64(st, 1, probe);
            int prc = sqlite3_step(st);
            if (prc == SQLITE_DONE) break;
            if (prc == SQLITE_ROW) {
                start = probe;
                found = true;
                afterDamage = true;
                break;
            }
        }
        if (!found) break;
    }
    sqlite3_reset(st);
}

// KEYVIOL.DB / PROBLEM.DB: the new layout without key, indexes or required fields, so any row fits.
std::optional<fs::path> WriteSideTable(const fs::path& dir, const std::string& name, const TableDef& layout,
                                       const std::vector<Row>& rows, Session& session) {
    if (rows.empty()) return std::nullopt;
    TableDef def;
    def.name = name;
    def.fields = layout.fields;
    for (auto& f : def.fields) {
        f.required = false;
        if (f.type == FieldType::AutoInc) f.type = FieldType::Long;
    }
    fs::path target = ResolveFile(dir / name);
    FileLock lock(session, target, true);
    StagedFile staged(target);
    {
        RowSink sink(staged.Create(def), def, name);
        for (const auto& r : rows) sink.Put(r);
    }
    staged.Finish();
    staged.Commit();
    return target;
}

// The rows a new file of `def` refused, set aside beside it in `dir` (KEYVIOL.DB, PROBLEM.DB) and counted.
void SetRowsAside(RowsSetAside& into, const fs::path& dir, const TableDef& def,
                  const std::vector<Row>& keyViol, const std::vector<Row>& problems, Session& session) {
    into.keyViolations = static_cast<std::int64_t>(keyViol.size());
    into.problemRows = static_cast<std::int64_t>(problems.size());
    into.keyViolTable = WriteSideTable(dir, "KEYVIOL.DB", def, keyViol, session);
    into.problemTable = WriteSideTable(dir, "PROBLEM.DB", def, problems, session);
}

std::string TypeText(const FieldDef& f) {
    std::string t(FieldTypeName(f.type));
    if (FieldTypeHasSize(f.type)) t += "(" + std::to_string(f.size) + ")";
    return t;
}

bool IsInteger(FieldType t) {
    return t == FieldType::Short || t == FieldType::Long || t == FieldType::AutoInc;
}
bool IsFloat(FieldType t) { return t == FieldType::Number || t == FieldType::Money || t == FieldType::BCD; }
bool IsMemo(FieldType t) { return t == FieldType::Memo || t == FieldType::FmtMemo; }

// The characters a number of the type needs as text.
int TextWidth(FieldType t) { return t == FieldType::Short ? 6 : 11; }

// The expression that carries an old field's values into a new field without loss, or nullopt when
// the change could lose values (the field is then dropped).
std::optional<std::string> Conversion(const FieldDef& from, const FieldDef& to) {
    const std::string col = QuoteIdent(from.name);
    const FieldType a = from.type, b = to.type;
    if (a == b) {
        if (from.size == to.size || IsMemo(a) || a == FieldType::Blob || a == FieldType::Graphic ||
            a == FieldType::Ole)
            return col;  // memo and blob sizes only say how much sits in the record
        if ((a == FieldType::Alpha || a == FieldType::Bytes || a == FieldType::BCD) && to.size > from.size)
            return col;
        return std::nullopt;
    }
    if (a == FieldType::Alpha && IsMemo(b)) return col;
    if (IsMemo(a) && IsMemo(b)) return col;
    if (a == FieldType::Bytes && b == FieldType::Blob) return col;
    if (a == FieldType::Short && b == FieldType::Long) return col;
    if (a == FieldType::AutoInc && b == FieldType::Long) return col;
    if (IsInteger(a) && IsFloat(b)) return "CAST(" + col + " AS REAL)";
    if ((a == FieldType::Number || a == FieldType::Money) &&
        (b == FieldType::Number || b == FieldType::Money))
        return col;
    if (a == FieldType::BCD && (b == FieldType::Number || b == FieldType::Money)) return col;
    if (IsInteger(a) && b == FieldType::Alpha && to.size >= TextWidth(a)) return "CAST(" + col + " AS TEXT)";
    if (a == FieldType::Date && b == FieldType::Timestamp)
        return "CASE WHEN " + col + " IS NULL THEN NULL ELSE " + col + " || ' 00:00:00.000' END";
    return std::nullopt;
}

std::string SelectFrom(sqlite3* db, std::string_view label, const std::vector<std::string>& exprs) {
    std::string s = "SELECT rowid";
    for (const auto& e : exprs) s += ", " + e;
    s += " FROM main." + QuoteIdent(StoredTableName(db, label)) + " WHERE rowid >= ?1 ORDER BY rowid";
    return s;
}

}  // namespace

fs::path CreateTable(const fs::path& dirOrFile, const TableDef& def, bool replace, Session& session,
                     WriterSite site) {
    std::error_code ec;
    fs::path file =
        fs::is_directory(dirOrFile, ec) ? ResolveFile(dirOrFile / def.name) : ResolveFile(dirOrFile);
    RequireWholeTableWriter(file, site);
    TableDef d = def;
    d.name = file.filename().string();
    ValidateTableDef(d);
    if (!replace && fs::exists(file, ec)) throw EDatabaseError(d.name, "the table already exists");
    FileLock lock(session, file, true);
    // The session may still hold a file of this name that no one has open: made anew, the file may get
    // the old one's inode number, and the session would take the old handle for it. A file a running
    // transaction holds stays as it is.
    try {
        session.ReleaseFile(file);
    } catch (const EDatabaseError&) {
    }
    CreateTableFile(file, d, replace, site);
    return file;
}

TableDef ReadLayout(const fs::path& fileGiven) {
    const fs::path file = ResolveFile(fileGiven);
    std::error_code ec;
    if (!fs::is_regular_file(file, ec))
        throw EDatabaseError(Label(file), "Table does not exist in " + TablePlace(file));
    FileConnection connection(file, true);
    return ReadTableDef(connection.db, "main", connection.label);
}

bool CopyTable(const fs::path& source, const fs::path& destination, Session& session, WriterSite site) {
    const fs::path src = ResolveFile(source);
    std::error_code ec;
    fs::path dst = fs::is_directory(destination, ec) ? ResolveFile(destination / src.filename())
                                                     : ResolveFile(destination);
    if (!fs::exists(src, ec)) throw EDatabaseError(Label(src), "the table does not exist");
    if (fs::equivalent(src, dst, ec))
        throw EDatabaseError(Label(src), "a table cannot be copied onto itself");
    RequireWholeTableWriter(dst, site);
    FileLock srcLock(session, src, false);
    FileLock dstLock(session, dst, true);
    FileConnection in(src, true);
    TableDef def = ReadTableDef(in.db, "main", in.label);
    def.name = dst.filename().string();
    std::vector<std::string> cols;
    for (const auto& f : def.fields) cols.push_back(QuoteIdent(f.name));
    StagedFile staged(dst);
    {
        RowSink sink(staged.Create(def), def, Label(dst));
        CopyRows(in.db, SelectFrom(in.db, in.label, cols), sink, in.label, false, nullptr);
        if (!sink.keyViolations.empty() || !sink.problems.empty())
            throw EDamagedTable(Label(src),
                                "rows break the table's own key or required fields; verify and rebuild it");
    }
    staged.Finish();
    staged.Commit();
    return true;
}

namespace {

// How the rows of a table laid out as `oldDef` are carried into `def`: one expression per field of `def`
// over the old table, and what becomes of each field. A field of `def` the old table lacks, or whose values
// cannot be carried without loss, is NULL, or (`numberAutoInc`) numbers the rows in their order when it
// is an auto-increment field, as rows appended one by one would be. A field of the old table that `def`
// lacks is dropped for the reason `absent`.
struct CopyPlan {
    std::vector<std::string> exprs;
    RestructureResult fates;  // dropped: the changes of type in the order of `def`, then the fields it lacks
};

CopyPlan PlanCopy(const TableDef& oldDef, const TableDef& def, bool numberAutoInc, const char* absent) {
    CopyPlan plan;
    auto& result = plan.fates;
    const auto fresh = [&](const FieldDef& f) {
        return numberAutoInc && f.type == FieldType::AutoInc
                   ? std::string("row_number() OVER (ORDER BY rowid)")
                   : std::string("NULL");
    };
    std::vector<bool> used(oldDef.fields.size(), false);
    for (const auto& f : def.fields) {
        int i = oldDef.FieldIndex(f.name);
        if (i < 0) {
            plan.exprs.push_back(fresh(f));
            result.addedFields.push_back(f.name);
            continue;
        }
        const FieldDef& o = oldDef.fields[static_cast<std::size_t>(i)];
        used[static_cast<std::size_t>(i)] = true;
        if (o.type == f.type && o.size == f.size) {
            plan.exprs.push_back(QuoteIdent(o.name));
            result.keptFields.push_back(f.name);
        } else if (auto conv = Conversion(o, f)) {
            plan.exprs.push_back(*conv);
            result.convertedFields.push_back(f.name);
        } else {
            plan.exprs.push_back(fresh(f));
            result.droppedFields.push_back({o.name, TypeText(o) + " cannot become " + TypeText(f)});
        }
    }
    for (std::size_t i = 0; i < oldDef.fields.size(); ++i)
        if (!used[i]) result.droppedFields.push_back({oldDef.fields[i].name, absent});
    return plan;
}

// Whether `found`, read from a file, is `layout` as this engine writes it: the same fields in the same
// order, spelling, type, size and requirement, the same key and the same indexes.
bool IsLayout(const TableDef& found, const TableDef& layout) {
    const auto sameNames = [](const std::vector<std::string>& a, const std::vector<std::string>& b) {
        return std::equal(
            a.begin(), a.end(), b.begin(), b.end(),
            [](const std::string& x, const std::string& y) { return helper::EqualsNoCase(x, y); });
    };
    if (found.fields != layout.fields || !sameNames(found.primaryKey, layout.primaryKey) ||
        found.indexes.size() != layout.indexes.size())
        return false;
    for (const IndexDef& ix : layout.indexes) {
        const IndexDef* other = found.FindIndex(ix.name);
        if (!other || !sameNames(other->fields, ix.fields) || other->unique != ix.unique ||
            other->caseInsensitive != ix.caseInsensitive || other->descending != ix.descending)
            return false;
    }
    return true;
}

// Whether the table holds a row, read without its values.
bool HoldsRows(sqlite3* db, const std::string& table, std::string_view label) {
    sql::Statement st(db, "SELECT 1 FROM main." + QuoteIdent(table) + " LIMIT 1", label);
    const int rc = sqlite3_step(st);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) sql::Fail(db, rc, label, "cannot read the rows");
    return rc == SQLITE_ROW;
}

// Whether the file's table and indexes stand in it in exactly the text this engine writes for `layout`,
// named after the file: the same meaning in other words (names in brackets, other blanks) is still the
// sender's writing, and a file from outside keeps none of that.
bool WrittenAsThisEngineWritesIt(sqlite3* db, std::string_view label, const TableDef& layout) {
    // SQLite keeps a definition from the name it creates on, without the schema before it.
    const std::string schema = QuoteIdent("main") + ".";
    std::vector<std::string> ours = CreateTableStatements("main", layout);
    for (std::string& text : ours)
        if (const auto at = text.find(schema); at != std::string::npos) text.erase(at, schema.size());
    std::vector<std::string> theirs;
    sql::Statement st(db, "SELECT sql FROM main.sqlite_master WHERE sql IS NOT NULL", label);
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW)
        theirs.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sql::Check(db, rc, label, "cannot read the table layout");
    std::sort(ours.begin(), ours.end());
    std::sort(theirs.begin(), theirs.end());
    return ours == theirs;
}

// The layout a table file is to be rewritten in, named after the file; raises when the file is missing,
// when `site` may not write the whole table, or when the layout is invalid.
TableDef RewriteLayout(const fs::path& file, const TableDef& layout, const WriterSite& site) {
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) throw EDatabaseError(Label(file), "the table does not exist");
    RequireWholeTableWriter(file, site);
    TableDef def = layout;
    def.name = Label(file);
    ValidateTableDef(def);
    return def;
}

}  // namespace

RestructureResult RestructureTable(const fs::path& fileGiven, const TableDef& templateDef, Session& session,
                                   WriterSite site) {
    const fs::path file = ResolveFile(fileGiven);
    const std::string label = Label(file);
    const TableDef def = RewriteLayout(file, templateDef, site);
    FileLock lock(session, file, true);
    RestructureResult result;
    std::vector<Row> keyViol, problems;
    StagedFile staged(file);
    {
        FileConnection old(file);
        CopyPlan plan = PlanCopy(ReadTableDef(old.db, "main", label), def, false, "not in the template");
        result = std::move(plan.fates);
        RowSink sink(staged.Create(def), def, label);
        CopyRows(old.db, SelectFrom(old.db, label, plan.exprs), sink, label, false, nullptr);
        staged.Finish();
        result.rowsKept = sink.copied;
        keyViol = std::move(sink.keyViolations);
        problems = std::move(sink.problems);
    }
    // The rows set aside are safe before the table loses them.
    SetRowsAside(result, file.parent_path(), def, keyViol, problems, session);
    staged.Commit();
    return result;
}

ConformResult ConformTable(const fs::path& fileGiven, const TableDef& layout, Session& session,
                           WriterSite site, ConformValues values, RefusedRows refused) {
    const fs::path file = ResolveFile(fileGiven);
    const std::string label = Label(file);
    const TableDef def = RewriteLayout(file, layout, site);
    const bool setAside = refused == RefusedRows::SetAside;
    FileLock lock(session, file, true);
    ConformResult result;
    std::optional<StagedFile> staged;
    std::vector<Row> keyViol, problems;
    {
        FileConnection old(file);
        const TableDef oldDef = ReadTableDef(old.db, "main", label);
        const std::string table = StoredTableName(old.db, label);
        CopyPlan plan = PlanCopy(oldDef, def, true, "not in the layout");
        // The rows take the layout's key from the file's own fields: a key field the file lacks, or holds
        // in a type the layout's cannot take, would leave every row without its key.
        std::set<std::string> carried;
        for (const auto* names : {&plan.fates.keptFields, &plan.fates.convertedFields})
            for (const std::string& name : *names) carried.insert(helper::UpperAscii(name));
        for (const std::string& key : def.primaryKey) {
            if (carried.count(helper::UpperAscii(key)) || !HoldsRows(old.db, table, label)) continue;
            const FieldDef* theirs = oldDef.FindField(key);
            const FieldDef& ours = *def.FindField(key);
            if (setAside) {
                result.keyFieldMissing = ours.name;
                break;
            }
            throw EDatabaseError(
                label, theirs
                           ? "the file's field " + Quoted(helper::VisibleText(theirs->name)) +
                                 ", which the table's key takes, is " + TypeText(*theirs) +
                                 " and cannot become " + TypeText(ours)
                           : "the file has no field " + Quoted(ours.name) + ", which the table's key takes");
        }
        // Every value taken keeps to the size of the file's own field, which is never larger than the
        // layout's (a field the layout holds smaller is dropped above): nothing larger is read.
        if (values == ConformValues::Check) {
            TableDef taken;
            if (carried.size() == oldDef.fields.size()) {
                taken = oldDef;
            } else {
                for (const FieldDef& f : oldDef.fields)
                    if (carried.count(helper::UpperAscii(f.name))) taken.fields.push_back(f);
            }
            if (const auto misfit = ValuePastItsField(old.db, "main", table, taken, label))
                throw EDatabaseError(label, *misfit);
        }
        if (IsLayout(oldDef, def) && WrittenAsThisEngineWritesIt(old.db, label, def)) return result;
        result.rewritten = true;
        result.addedFields = std::move(plan.fates.addedFields);
        result.droppedFields = std::move(plan.fates.droppedFields);
        std::stable_sort(result.droppedFields.begin(), result.droppedFields.end(),
                         [&](const FieldChange& a, const FieldChange& b) {
                             return oldDef.FieldIndex(a.field) < oldDef.FieldIndex(b.field);
                         });
        staged.emplace(file);
        RowSink sink(staged->Create(def), def, label,
                     !result.keyFieldMissing.empty() ? RowSink::Refusals::All
                     : setAside                      ? RowSink::Refusals::SetAside
                                                     : RowSink::Refusals::Named);
        CopyRows(old.db, SelectFrom(old.db, label, plan.exprs), sink, label, false, nullptr);
        if (!setAside && (sink.keyCount > 0 || sink.problemCount > 0)) {
            std::string why;
            const bool counted = !sink.Enough();
            if (sink.keyCount > 0) why = RefusedRowsText(def, sink.keyCount, sink.namedKey, true, counted);
            if (sink.problemCount > 0) {
                if (!why.empty()) why += "; ";
                why += RefusedRowsText(def, sink.problemCount, sink.namedProblems, false, counted);
                for (const std::string& added : result.addedFields)
                    if (def.FindField(added)->required) {
                        why += " (the file has no field " + Quoted(added) + ")";
                        break;
                    }
            }
            throw EDatabaseError(label, why);
        }
        staged->Finish();
        result.rowsKept = sink.copied;
        keyViol = std::move(sink.keyViolations);
        problems = std::move(sink.problems);
    }
    // The rows set aside are safe before the table loses them.
    SetRowsAside(result, file.parent_path(), def, keyViol, problems, session);
    staged->Commit();
    return result;
}

namespace {

// Counts the rows whose value in `column` matches `condition`; reports a read error as a problem.
void CountProblem(sqlite3* db, const std::string& table, const FieldDef& f, const std::string& condition,
                  const std::string& what, VerifyResult& r) {
    std::string sqlText = "SELECT count(*) FROM main." + QuoteIdent(table) + " WHERE " + condition;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sqlText.c_str(), -1, &st, nullptr) != SQLITE_OK) {
        r.problems.push_back("field " + Quoted(f.name) + " cannot be checked: " + sqlite3_errmsg(db));
        sqlite3_finalize(st);
        return;
    }
    int rc = sqlite3_step(st);
    if (rc == SQLITE_ROW) {
        auto n = sqlite3_column_int64(st, 0);
        if (n > 0)
            r.problems.push_back(std::to_string(n) + " values of field " + Quoted(f.name) + " " + what);
    } else {
        r.problems.push_back("field " + Quoted(f.name) + " cannot be checked: " + sqlite3_errmsg(db));
    }
    sqlite3_finalize(st);
}

std::string ValueProblem(const FieldDef& f) {
    switch (f.type) {
        case FieldType::Alpha:
            return "are longer than " + std::to_string(f.size) + " characters";
        case FieldType::Bytes:
            return "are longer than " + std::to_string(f.size) + " bytes";
        case FieldType::Memo:
        case FieldType::FmtMemo:
        case FieldType::Blob:
        case FieldType::Graphic:
        case FieldType::Ole:
            return "are longer than " + std::to_string(MaxValueBytes(f)) + " bytes";
        case FieldType::Logical:
            return "are neither true nor false";
        case FieldType::Date:
            return "are not dates";
        case FieldType::Timestamp:
            return "are not timestamps";
        case FieldType::Time:
            return "are not times";
        default:
            return "are out of range";
    }
}

void CheckValues(sqlite3* db, const std::string& table, const TableDef& def, VerifyResult& r) {
    // The same checks as SQL conditions, run field by field only when the scan below fails, so the
    // message names the field that cannot be read.
    struct Check {
        const FieldDef* field;
        std::string condition, what;
    };
    std::vector<Check> checks;
    auto CountProblem = [&checks](sqlite3*, const std::string&, const FieldDef& f, std::string condition,
                                  std::string what, VerifyResult&) {
        checks.push_back({&f, std::move(condition), std::move(what)});
    };
    for (const auto& f : def.fields) {
        const std::string c = QuoteIdent(f.name);
        std::string allowed;
        switch (StorageOf(f.type)) {
            case StorageClass::Integer:
                allowed = "'integer'";
                break;
            case StorageClass::Real:
                allowed = "'real', 'integer'";
                break;
            case StorageClass::Text:
                allowed = "'text'";
                break;
            case StorageClass::Blob:
                allowed = "'blob'";
                break;
        }
        CountProblem(db, table, f, "typeof(" + c + ") NOT IN ('null', " + allowed + ")",
                     "are not " + std::string(FieldTypeName(f.type)), r);
        // The remaining checks look only at values of the right kind; others are counted above.
        const std::string isInt = "typeof(" + c + ") = 'integer' AND ";
        const std::string isText = "typeof(" + c + ") = 'text' AND ";
        switch (f.type) {
            case FieldType::Alpha:
                CountProblem(db, table, f, "length(" + c + ") > " + std::to_string(f.size),
                             "are longer than " + std::to_string(f.size) + " characters", r);
                break;
            case FieldType::Bytes:
                CountProblem(db, table, f, "length(CAST(" + c + " AS BLOB)) > " + std::to_string(f.size),
                             "are longer than " + std::to_string(f.size) + " bytes", r);
                break;
            case FieldType::Short:
                CountProblem(db, table, f, isInt + c + " NOT BETWEEN -32768 AND 32767", "are out of range",
                             r);
                break;
            case FieldType::Long:
            case FieldType::AutoInc:
                CountProblem(db, table, f, isInt + c + " NOT BETWEEN -2147483648 AND 2147483647",
                             "are out of range", r);
                break;
            case FieldType::Logical:
                CountProblem(db, table, f, isInt + c + " NOT IN (0, 1)", "are neither true nor false", r);
                break;
            case FieldType::Date:
                CountProblem(db, table, f,
                             isText + c + " NOT GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]'",
                             "are not dates", r);
                break;
            case FieldType::Timestamp:
                CountProblem(
                    db, table, f,
                    isText + c +
                        " NOT GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9] [0-9][0-9]:[0-9][0-9]:*'",
                    "are not timestamps", r);
                break;
            case FieldType::Time:
                CountProblem(db, table, f, isText + c + " NOT GLOB '[0-9][0-9]:[0-9][0-9]:*'",
                             "are not times", r);
                break;
            default:
                break;
        }
    }
    if (checks.empty()) return;
    // Every field is checked in one scan, in plain code: a table of 100,000 rows is read once, and the
    // per-value tests cost a type look-up and a compare instead of a dozen SQL expressions per field.
    std::string sqlText = "SELECT ";
    for (std::size_t i = 0; i < def.fields.size(); ++i)
        sqlText += (i ? ", " : "") + QuoteIdent(def.fields[i].name);
    sqlText += " FROM main." + QuoteIdent(table);
    std::vector<std::int64_t> wrongKind(def.fields.size(), 0), wrongValue(def.fields.size(), 0),
        noText(def.fields.size(), 0);
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(db, sqlText.c_str(), -1, &st, nullptr);
    if (rc == SQLITE_OK) {
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            for (std::size_t i = 0; i < def.fields.size(); ++i) {
                const int col = static_cast<int>(i);
                const int kind = sqlite3_column_type(st, col);
                if (kind == SQLITE_NULL) continue;
                const FieldDef& f = def.fields[i];
                if (!StoredAs(StorageOf(f.type), kind)) ++wrongKind[i];
                const ValueFault fault = FaultOfValue(f, st, col, kind);
                if (fault == ValueFault::Text)
                    ++noText[i];
                else if (fault != ValueFault::None)
                    ++wrongValue[i];
            }
        }
    }
    sqlite3_finalize(st);
    if (rc == SQLITE_DONE) {
        for (std::size_t i = 0; i < def.fields.size(); ++i) {
            const FieldDef& f = def.fields[i];
            if (wrongKind[i] > 0)
                r.problems.push_back(std::to_string(wrongKind[i]) + " values of field " + Quoted(f.name) +
                                     " are not " + std::string(FieldTypeName(f.type)));
            if (wrongValue[i] > 0)
                r.problems.push_back(std::to_string(wrongValue[i]) + " values of field " + Quoted(f.name) +
                                     " " + ValueProblem(f));
            if (noText[i] > 0)
                r.problems.push_back(
                    std::to_string(noText[i]) + " values of field " + Quoted(f.name) +
                    " hold bytes that are no characters, or a NUL character in one line of text");
        }
        return;
    }
    // The scan failed: check one by one, so the message names the field that cannot be read.
    for (const auto& c : checks) ::qor::db::CountProblem(db, table, *c.field, c.condition, c.what, r);
}

void CompareLayout(const TableDef& found, const TableDef& expected, VerifyResult& r) {
    for (const auto& e : expected.fields) {
        const FieldDef* f = found.FindField(e.name);
        if (!f)
            r.problems.push_back("field " + Quoted(e.name) + " is missing");
        else if (f->type != e.type || f->size != e.size)
            r.problems.push_back("field " + Quoted(e.name) + " is " + TypeText(*f) + " instead of " +
                                 TypeText(e));
    }
    for (const auto& f : found.fields)
        if (!expected.FindField(f.name))
            r.problems.push_back("field " + Quoted(f.name) + " is not in the layout");
    auto sameNames = [](const std::vector<std::string>& a, const std::vector<std::string>& b) {
        return std::equal(
            a.begin(), a.end(), b.begin(), b.end(),
            [](const std::string& x, const std::string& y) { return helper::EqualsNoCase(x, y); });
    };
    if (!sameNames(found.primaryKey, expected.primaryKey)) r.problems.push_back("the primary key differs");
    for (const auto& e : expected.indexes) {
        const IndexDef* ix = found.FindIndex(e.name);
        if (!ix)
            r.problems.push_back("index " + Quoted(e.name) + " is missing");
        else if (!sameNames(ix->fields, e.fields) || ix->unique != e.unique)
            r.problems.push_back("index " + Quoted(e.name) + " differs");
    }
}

}  // namespace

namespace {

VerifyResult CheckTableFile(const fs::path& fileGiven, const TableDef* expected, Session* session) {
    const fs::path file = ResolveFile(fileGiven);
    VerifyResult r;
    auto finish = [&]() {
        r.ok = r.problems.empty();
        return r;
    };
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) {
        r.problems.push_back("the file does not exist");
        return finish();
    }
    if (fs::file_size(file, ec) == 0) {
        r.problems.push_back("the file is empty");
        return finish();
    }
    FileLock lock(session, file, true);
    std::optional<FileConnection> conn;
    try {
        conn.emplace(file);
    } catch (const ETableInUse&) {
        throw;
    } catch (const EDatabaseError& e) {
        r.problems.push_back(e.Detail());
        return finish();
    }
    sqlite3* db = conn->db;
    // The file is read, never mapped: a mapped file another program cuts short during the check would end
    // the process with a signal instead of being named damaged. A large file's pages are read once each:
    // the cache holds the whole file, since the check and the scan come back to pages (an index's rows
    // looked up in its table) that a cache of SQLite's default size would read again and again.
    constexpr std::uintmax_t kWholeCacheFrom = 1u << 20;
    const auto fileSize = fs::file_size(file, ec);
    const std::string wholeCache = "PRAGMA cache_size = -" + std::to_string((ec ? 0 : fileSize) / 1024 + 64);
    if (!ec && fileSize >= kWholeCacheFrom) sqlite3_exec(db, wholeCache.c_str(), nullptr, nullptr, nullptr);
    // The layout first: the value scan needs it, and it costs a read of the schema only. Its failure is
    // reported after the integrity check's findings, as a check of its own.
    TableDef def;
    std::string table;
    std::optional<std::string> layoutProblem;
    try {
        def = ReadTableDef(db, "main", conn->label);
        table = StoredTableName(db, conn->label);
    } catch (const EDatabaseError& e) {
        layoutProblem = e.Detail();
    }
    // On a large table the value scan reads the rows on a second connection while the integrity check
    // reads the pages on this one: the two take about as long, so the verify costs little more than the
    // integrity check alone. Its findings count only when the table passed everything before it, as
    // when it runs after the check.
    constexpr std::uintmax_t kScanAsideFrom = 1u << 20;
    VerifyResult scanned;
    bool scanFailed = false;  // the scan aside raised: it runs again here
    std::thread scan;
    if (const auto size = fs::file_size(file, ec); !layoutProblem && !ec && size >= kScanAsideFrom) {
        try {
            auto reader = std::make_shared<FileConnection>(file, true);
            reader->Exec(wholeCache);
            scan = std::thread([reader, &table, &def, &scanned, &scanFailed] {
                try {
                    CheckValues(reader->db, table, def, scanned);
                } catch (...) {
                    scanFailed = true;
                }
            });
        } catch (const std::exception&) {
            // No second connection: the scan runs after the check, on this one.
        }
    }
    struct Joiner {
        std::thread& t;
        ~Joiner() {
            if (t.joinable()) t.join();
        }
    } joiner{scan};
    const bool scannedAside = scan.joinable();
    {
        sqlite3_stmt* st = nullptr;
        int rc = sqlite3_prepare_v2(db, "PRAGMA integrity_check(20)", -1, &st, nullptr);
        if (rc == SQLITE_OK) {
            while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
                auto p = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
                std::string line = p ? p : "";
                if (line != "ok") r.problems.push_back(line);
            }
        }
        if (rc != SQLITE_DONE)
            r.problems.push_back(std::string("the integrity check failed: ") + sqlite3_errmsg(db));
        sqlite3_finalize(st);
    }
    if (layoutProblem) {
        r.problems.push_back(*layoutProblem);
        return finish();
    }
    if (!helper::EqualsNoCase(table, file.stem().string()))
        r.problems.push_back("the table inside is named " + Quoted(table) + ", not after its file");
    for (const auto& ix : def.indexes)
        if (ix.fields.empty()) r.problems.push_back("index " + Quoted(ix.name) + " has no fields");
    if (scannedAside) {
        scan.join();
        if (r.problems.empty()) {
            if (scanFailed)
                CheckValues(db, table, def, r);
            else
                r.problems = std::move(scanned.problems);
        }
    } else if (r.problems.empty()) {
        CheckValues(db, table, def, r);
    }
    if (expected) CompareLayout(def, *expected, r);
    r.layout = std::move(def);
    return finish();
}

}  // namespace

VerifyResult VerifyTable(const fs::path& file, const TableDef* expected, Session& session) {
    return CheckTableFile(file, expected, &session);
}

VerifyResult VerifyReleasedTable(const fs::path& file, const TableDef* expected) {
    return CheckTableFile(file, expected, nullptr);
}

std::vector<std::string> QuickCheckTable(const fs::path& fileGiven, Session& session) {
    const fs::path file = ResolveFile(fileGiven);
    std::vector<std::string> problems;
    FileLock lock(session, file, false);
    std::optional<FileConnection> conn;
    try {
        conn.emplace(file, true);
    } catch (const ETableInUse&) {
        throw;
    } catch (const EDatabaseError& e) {
        problems.push_back(e.Detail());
        return problems;
    }
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(conn->db, "PRAGMA quick_check(10)", -1, &st, nullptr);
    if (rc == SQLITE_OK) {
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            auto p = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
            std::string line = p ? p : "";
            if (line != "ok") problems.push_back(line);
        }
    }
    if (rc != SQLITE_DONE) problems.push_back(std::string("the check failed: ") + sqlite3_errmsg(conn->db));
    sqlite3_finalize(st);
    return problems;
}

namespace {

// The value of a rebuilt row's field `f` as ValueMending mends it; nothing when it is left as it is.
std::optional<std::string> MendValue(const FieldDef& f, Value& v, const ValueMending& mending) {
    const std::string* text = v.TextPtr();
    if (!text || !HoldsCheckedValues(f.type) || PastFieldSize(f, *text, true)) return std::nullopt;
    auto why = RefusedValue(f, *text, true);
    if (!why) return std::nullopt;
    if (f.type == FieldType::Date || f.type == FieldType::Time || f.type == FieldType::Timestamp) {
        v = Value();
        return *why + ": cleared";
    }
    std::string now = helper::MendedCharacters(*text, mending.codePage, f.type == FieldType::Alpha);
    *why += ": it now holds \"" + helper::VisibleText(now) + "\"";
    v = Value(std::move(now));
    return why;
}

RebuildResult RebuildTableMending(const fs::path& fileGiven, const TableDef* layout,
                                  const ValueMending* mending, std::vector<std::string>* mended,
                                  Session& session, WriterSite site) {
    const fs::path file = ResolveFile(fileGiven);
    const std::string label = Label(file);
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) throw EDatabaseError(label, "the table does not exist");
    RequireWholeTableWriter(file, site);
    FileLock lock(session, file, true);
    RebuildResult result;
    TableDef def;
    std::vector<Row> keyViol, problemRows;
    std::int64_t skipped = 0;
    StagedFile staged(file);
    {
        FileConnection old(file);
        if (layout) {
            def = *layout;
        } else {
            try {
                def = ReadTableDef(old.db, "main", label);
            } catch (const EDatabaseError& e) {
                throw EDamagedTable(
                    label, "the layout cannot be read (" + e.Detail() + "); rebuild it from its template");
            }
        }
        def.name = label;
        ValidateTableDef(def);
        const std::string table = StoredTableName(old.db, label);
        {
            sqlite3_stmt* st = nullptr;
            if (sqlite3_prepare_v2(old.db, ("SELECT count(*) FROM main." + QuoteIdent(table)).c_str(), -1,
                                   &st, nullptr) == SQLITE_OK &&
                sqlite3_step(st) == SQLITE_ROW)
                result.rowsBefore = sqlite3_column_int64(st, 0);
            sqlite3_finalize(st);
        }
        // Only the fields the file really has can be read; a layout given for a file that lacks some
        // leaves them NULL.
        // A field the file computes itself is not read: reading it would run the file's own SQL.
        std::set<std::string> present;
        {
            sqlite3_stmt* st = nullptr;
            if (sqlite3_prepare_v2(old.db, ("PRAGMA main.table_xinfo(" + QuoteIdent(table) + ")").c_str(), -1,
                                   &st, nullptr) == SQLITE_OK)
                while (sqlite3_step(st) == SQLITE_ROW) {
                    const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
                    const std::string field = name ? name : "";
                    if (sqlite3_column_int(st, 6) == 0 && def.FindField(field))
                        present.insert(helper::UpperAscii(field));
                    else if (!def.FindField(field))
                        result.problems.push_back("field " + Quoted(field) +
                                                  " of the file is not in the layout and was dropped");
                }
            sqlite3_finalize(st);
        }
        std::vector<std::string> exprs;
        for (const auto& f : def.fields) {
            if (present.count(helper::UpperAscii(f.name))) {
                exprs.push_back(QuoteIdent(f.name));
            } else {
                exprs.push_back("NULL");
                result.problems.push_back("field " + Quoted(f.name) + " is missing from the file");
            }
        }
        RowSink sink(staged.Create(def), def, label);
        if (mending)
            sink.mend = [&](Row& row, std::int64_t rowid) {
                for (std::size_t i = 0; i < row.size() && i < def.fields.size(); ++i)
                    if (auto line = MendValue(def.fields[i], row[i], *mending))
                        mended->push_back("row " + std::to_string(rowid) + ": " + *line);
            };
        CopyRows(old.db, SelectFrom(old.db, label, exprs), sink, label, true, &result.problems, &skipped);
        staged.Finish();
        result.rowsCopied = sink.copied;
        keyViol = std::move(sink.keyViolations);
        problemRows = std::move(sink.problems);
    }
    result.keyViolations = static_cast<std::int64_t>(keyViol.size());
    result.keyViolTable = WriteSideTable(file.parent_path(), "KEYVIOL.DB", def, keyViol, session);
    if (!problemRows.empty()) {
        WriteSideTable(file.parent_path(), "PROBLEM.DB", def, problemRows, session);
        result.problems.push_back(std::to_string(problemRows.size()) +
                                  " rows break a required field and went to PROBLEM.DB");
    }
    const std::int64_t accounted =
        result.rowsCopied + result.keyViolations + static_cast<std::int64_t>(problemRows.size());
    if (result.rowsBefore)
        result.rowsLost = std::max<std::int64_t>(0, *result.rowsBefore - accounted);
    else
        result.rowsLost = skipped;

    // The old file stays as NAME.DB.bak until the new one is in its place.
    fs::path backup = file;
    backup += ".bak";
    fs::remove(backup, ec);
    fs::create_hard_link(file, backup, ec);
    if (ec) throw EDatabaseError(label, "cannot keep a backup " + backup.string() + ": " + ec.message());
    try {
        staged.Commit();
    } catch (...) {
        fs::remove(backup, ec);
        throw;
    }
    fs::remove(backup, ec);
    return result;
}

}  // namespace

RebuildResult RebuildTable(const fs::path& file, const TableDef* layout, Session& session, WriterSite site) {
    return RebuildTableMending(file, layout, nullptr, nullptr, session, site);
}

RebuildResult RebuildTable(const fs::path& file, const TableDef* layout, const ValueMending& mending,
                           std::vector<std::string>& mended, Session& session, WriterSite site) {
    return RebuildTableMending(file, layout, &mending, &mended, session, site);
}

void PackTable(const fs::path& fileGiven, Session& session) {
    const fs::path file = ResolveFile(fileGiven);
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) throw EDatabaseError(Label(file), "the table does not exist");
    FileLock lock(session, file, true);
    // The packed file is written beside the table and renamed over it: a pack in place would write every
    // page twice more (once into its journal, once back over the table) for the same pages.
    {
        // A file without free pages has no space to give back: copying it whole and flushing the copy
        // (as a compile does with the project's objects every time) would change nothing.
        FileConnection conn(file, true);
        sql::Statement free(conn.db, "PRAGMA freelist_count", Label(file));
        if (sqlite3_step(free) == SQLITE_ROW && sqlite3_column_int64(free, 0) == 0) return;
    }
    StagedFile staged(file);
    // The packed table keeps the access its file had, which a file made beside it would not.
    fs::permissions(staged.Path(), fs::status(file).permissions(), ec);
    {
        FileConnection conn(file);
        // Packing changes no row, but SQLite copies every one of them into a new file to do it: the
        // owners' rule has nothing to hold here.
        sqlite3_set_authorizer(conn.db, nullptr, nullptr);
        const std::string label = Label(file);
        sql::Statement pack(conn.db, "VACUUM INTO ?1", label);
        const std::string into = staged.Path().string();
        sqlite3_bind_text(pack, 1, into.c_str(), static_cast<int>(into.size()), SQLITE_STATIC);
        const int rc = sqlite3_step(pack);
        if (rc != SQLITE_DONE) sql::Fail(conn.db, rc, label, "cannot pack the table");
    }
    staged.Commit();
}

}  // namespace qor::db
