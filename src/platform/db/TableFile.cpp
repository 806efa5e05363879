#include "platform/db/TableFile.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <set>
#include <system_error>

#include "platform/db/Errors.h"
#include "platform/db/FileLocks.h"
#include "platform/db/GroupCommit.h"
#include "platform/db/Sqlite.h"
#include "platform/helper/AsciiText.h"

namespace qor::db {

namespace fsys = std::filesystem;

std::string StoredIndexName(std::string_view tableName, std::string_view indexName) {
    // Index names are per schema in SQLite; one table per file keeps them unique, the prefix keeps them
    // clear of the table's own name.
    std::string r(tableName);
    r += '.';
    r += indexName;
    return r;
}

std::vector<std::string> CreateTableStatements(std::string_view schema, const TableDef& def) {
    const std::string table = def.TableName();
    const std::string qs = QuoteIdent(schema);
    std::string create = "CREATE TABLE " + qs + "." + QuoteIdent(table) + " (";
    for (std::size_t i = 0; i < def.fields.size(); ++i) {
        const auto& f = def.fields[i];
        if (i) create += ", ";
        create += QuoteIdent(f.name) + " " + DeclaredType(f);
        if (f.required) create += " NOT NULL";
    }
    if (!def.primaryKey.empty()) {
        create += ", PRIMARY KEY (";
        for (std::size_t i = 0; i < def.primaryKey.size(); ++i) {
            if (i) create += ", ";
            const FieldDef* f = def.FindField(def.primaryKey[i]);
            create += QuoteIdent(f ? f->name : def.primaryKey[i]);
        }
        create += ")";
    }
    create += ")";
    std::vector<std::string> out{create};
    for (const auto& ix : def.indexes) {
        std::string s = ix.unique ? "CREATE UNIQUE INDEX " : "CREATE INDEX ";
        s += qs + "." + QuoteIdent(StoredIndexName(table, ix.name)) + " ON " + QuoteIdent(table) + " (";
        for (std::size_t i = 0; i < ix.fields.size(); ++i) {
            if (i) s += ", ";
            const FieldDef* f = def.FindField(ix.fields[i]);
            s += QuoteIdent(f ? f->name : ix.fields[i]);
            if (ix.caseInsensitive) s += " COLLATE NOCASE";
            if (ix.descending) s += " DESC";
        }
        s += ")";
        out.push_back(std::move(s));
    }
    return out;
}

namespace {

std::string ColumnText(sqlite3_stmt* s, int i) {
    auto p = sqlite3_column_text(s, i);
    return p ? reinterpret_cast<const char*>(p) : "";
}

}  // namespace

std::vector<std::string> TableNamesIn(sqlite3* db, std::string_view schema, std::string_view label) {
    std::vector<std::string> tables;
    sql::Statement st(
        db, "SELECT name FROM " + QuoteIdent(schema) + ".sqlite_master WHERE type = 'table' ORDER BY rowid",
        label);
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        std::string n = ColumnText(st, 0);
        if (n.rfind("sqlite_", 0) != 0) tables.push_back(n);
    }
    sql::Check(db, rc, label, "cannot read the table layout");
    return tables;
}

namespace {
std::atomic<bool> triggersAdmitted{false};
}  // namespace

void detail::AdmitTriggersForFaultInjection() { triggersAdmitted = true; }

namespace {

// The first word or sign of a table's or an index's stored definition that the engine never writes
// there, upper-cased; empty when there is none. Names in quotes are names, whatever they spell, and so
// are the upper-cased `names` (the table's and its fields') unquoted; the rest may only be the words and
// signs of a plain layout: fields with their types and sizes, NOT NULL, the primary key, and for an
// index its fields with NOCASE and DESC. Anything else (CHECK, DEFAULT, AS, REFERENCES, WHERE, a
// function or an operator) is SQL of the file's sender that SQLite would run.
std::string WordNotOurs(std::string_view sqlText, bool index, const std::set<std::string>& names) {
    static constexpr std::string_view kTableWords[] = {"CREATE", "TABLE",   "NOT",  "NULL", "PRIMARY",
                                                       "KEY",    "INTEGER", "REAL", "TEXT", "BLOB"};
    static constexpr std::string_view kIndexWords[] = {"CREATE",  "UNIQUE", "INDEX", "ON",
                                                       "COLLATE", "NOCASE", "DESC"};
    std::size_t i = 0;
    while (i < sqlText.size()) {
        const char c = sqlText[i];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '(' || c == ')' || c == ',') {
            ++i;
        } else if (c == '"' || c == '`' || c == '[') {
            const char close = c == '[' ? ']' : c;
            std::size_t j = i + 1;
            for (;; ++j) {
                if (j >= sqlText.size()) return std::string(1, c);  // a name never closed
                if (sqlText[j] != close) continue;
                if (close != ']' && j + 1 < sqlText.size() && sqlText[j + 1] == close) {
                    ++j;  // a doubled quote inside the name
                    continue;
                }
                break;
            }
            i = j + 1;
        } else if (c >= '0' && c <= '9') {
            while (i < sqlText.size() && sqlText[i] >= '0' && sqlText[i] <= '9') ++i;
        } else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_') {
            std::size_t j = i;
            while (j < sqlText.size() &&
                   ((sqlText[j] >= 'A' && sqlText[j] <= 'Z') || (sqlText[j] >= 'a' && sqlText[j] <= 'z') ||
                    (sqlText[j] >= '0' && sqlText[j] <= '9') || sqlText[j] == '_' || sqlText[j] == '$'))
                ++j;
            const std::string word = helper::UpperAscii(sqlText.substr(i, j - i));
            bool ours = names.count(word) != 0;
            if (index) {
                for (auto w : kIndexWords) ours = ours || word == w;
            } else {
                for (auto w : kTableWords) ours = ours || word == w;
                ours = ours || FieldTypeFromName(word).has_value();
            }
            if (!ours) return word.substr(0, 40);
            i = j;
        } else {
            return std::string(1, c);
        }
    }
    return {};
}

// The first place where a table or an index of `schema` is defined with SQL of its own, in words for
// the user; empty when every definition is a plain layout.
std::string CodeInDefinitions(sqlite3* db, std::string_view schema, std::string_view label) {
    const std::string qs = QuoteIdent(schema);
    struct Object {
        std::string type, name, table, sqlText;
    };
    std::vector<Object> objects;
    {
        sql::Statement st(db,
                          "SELECT type, name, tbl_name, sql FROM " + qs +
                              ".sqlite_master WHERE type IN ('table', 'index') ORDER BY rowid",
                          label);
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW)
            objects.push_back({ColumnText(st, 0), ColumnText(st, 1), ColumnText(st, 2), ColumnText(st, 3)});
        sql::Check(db, rc, label, "cannot read the table layout");
    }
    for (const Object& o : objects) {
        if (o.type == "index" && o.sqlText.empty()) continue;  // an index SQLite made for a key
        // The table's fields, and for a table itself what SQLite says of each: computed, or with a default.
        std::set<std::string> names{helper::UpperAscii(o.name), helper::UpperAscii(o.table)};
        {
            sql::Statement st(db, "PRAGMA " + qs + ".table_xinfo(" + QuoteIdent(o.table) + ")", label);
            int rc;
            while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
                const std::string field = ColumnText(st, 1);
                names.insert(helper::UpperAscii(field));
                if (o.type != "table") continue;
                if (sqlite3_column_int(st, 6) != 0)
                    return "field \"" + field + "\" of table \"" + o.name + "\" is computed by the file";
                if (sqlite3_column_type(st, 4) != SQLITE_NULL)
                    return "field \"" + field + "\" of table \"" + o.name + "\" has a default of the file's";
            }
            sql::Check(db, rc, label, "cannot read the table layout");
        }
        if (o.type == "table") {
            if (const std::string word = WordNotOurs(o.sqlText, false, names); !word.empty())
                return "the definition of table \"" + o.name + "\" holds " + word;
            continue;
        }
        const std::string index = "index \"" + o.name + "\" of table \"" + o.table + "\"";
        {
            sql::Statement st(db, "PRAGMA " + qs + ".index_xinfo(" + QuoteIdent(o.name) + ")", label);
            int rc;
            while ((rc = sqlite3_step(st)) == SQLITE_ROW)
                if (sqlite3_column_int(st, 5) != 0 && sqlite3_column_int(st, 1) == -2)
                    return index + " is on an expression";
            sql::Check(db, rc, label, "cannot read the indexes");
        }
        if (const std::string word = WordNotOurs(o.sqlText, true, names); !word.empty())
            return word == "WHERE" ? index + " holds only some rows" : index + " holds " + word;
    }
    return {};
}

}  // namespace

void RefuseForeignSchema(sqlite3* db, std::string_view schema, std::string_view label) {
    sql::Statement st(db,
                      "SELECT type, name FROM " + QuoteIdent(schema) +
                          ".sqlite_master WHERE NOT (type = 'index' OR (type = 'table' AND name NOT LIKE "
                          "'sqlite\\_%' ESCAPE '\\' AND ifnull(sql, '') NOT LIKE 'CREATE VIRTUAL%')" +
                          (triggersAdmitted ? " OR type = 'trigger'" : "") + ") ORDER BY rowid LIMIT 1",
                      label);
    const int rc = sqlite3_step(st);
    if (rc == SQLITE_ROW) {
        std::string type = ColumnText(st, 0);
        if (type == "table")
            type = helper::StartsWithNoCase(ColumnText(st, 1), "sqlite_") ? "table of SQLite's own"
                                                                          : "virtual table";
        throw EDamagedTable(std::string(label), "the file holds a " + type + " \"" + ColumnText(st, 1) +
                                                    "\"; a table file holds only its table and indexes");
    }
    sql::Check(db, rc, label, "cannot read the table layout");
    // Reading a table runs nothing of its definition, but every write does (a stored computed field, a
    // default, a check, an index on an expression), and a computed field runs at every read of it.
    if (const std::string code = CodeInDefinitions(db, schema, label); !code.empty())
        throw EDamagedTable(std::string(label), code + "; a table file's definition holds no code");
}

void RefuseForeignSchema(const fsys::path& file) {
    FileConnection conn(file, true);
    RefuseForeignSchema(conn.db, "main", conn.label);
}

TableDef ReadTableDef(sqlite3* db, std::string_view schema, std::string_view label) {
    RefuseForeignSchema(db, schema, label);
    std::vector<std::string> tables = TableNamesIn(db, schema, label);
    if (tables.size() != 1)
        throw EDamagedTable(std::string(label), tables.empty() ? "the file holds no table"
                                                               : "the file holds more than one table");
    return ReadTableDef(db, schema, label, tables[0]);
}

TableDef ReadTableDef(sqlite3* db, std::string_view schema, std::string_view label,
                      const std::string& table) {
    const std::string qs = QuoteIdent(schema);
    TableDef def;
    def.name = std::string(label);
    std::vector<std::pair<int, std::string>> pk;
    {
        sql::Statement st(db, "PRAGMA " + qs + ".table_info(" + QuoteIdent(table) + ")", label);
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            std::string name = ColumnText(st, 1);
            std::string type = ColumnText(st, 2);
            auto f = ParseDeclaredType(name, type);
            if (!f)
                throw EDamagedTable(std::string(label),
                                    "field \"" + name + "\" has an unknown type \"" + type + "\"");
            f->required = sqlite3_column_int(st, 3) != 0;
            int pkPos = sqlite3_column_int(st, 5);
            if (pkPos > 0) pk.emplace_back(pkPos, name);
            def.fields.push_back(*f);
        }
        sql::Check(db, rc, label, "cannot read the table layout");
    }
    if (def.fields.empty()) throw EDamagedTable(std::string(label), "the table has no fields");
    std::sort(pk.begin(), pk.end());
    for (auto& [pos, name] : pk) def.primaryKey.push_back(name);

    const std::string prefix = table + ".";
    std::vector<std::pair<std::string, bool>> indexNames;
    {
        sql::Statement st(db, "PRAGMA " + qs + ".index_list(" + QuoteIdent(table) + ")", label);
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            std::string origin = ColumnText(st, 3);
            if (origin != "c") continue;
            indexNames.emplace_back(ColumnText(st, 1), sqlite3_column_int(st, 2) != 0);
        }
        sql::Check(db, rc, label, "cannot read the indexes");
    }
    for (auto& [stored, unique] : indexNames) {
        IndexDef ix;
        ix.name = stored.rfind(prefix, 0) == 0 ? stored.substr(prefix.size()) : stored;
        ix.unique = unique;
        bool allNoCase = true, allDesc = true;
        sql::Statement st(db, "PRAGMA " + qs + ".index_xinfo(" + QuoteIdent(stored) + ")", label);
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            if (sqlite3_column_int(st, 5) == 0) continue;  // not a key column
            ix.fields.push_back(ColumnText(st, 2));
            allDesc = allDesc && sqlite3_column_int(st, 3) != 0;
            allNoCase = allNoCase && helper::EqualsNoCase(ColumnText(st, 4), "NOCASE");
        }
        sql::Check(db, rc, label, "cannot read the indexes");
        ix.caseInsensitive = !ix.fields.empty() && allNoCase;
        ix.descending = !ix.fields.empty() && allDesc;
        def.indexes.push_back(std::move(ix));
    }
    std::sort(def.indexes.begin(), def.indexes.end(),
              [](const IndexDef& a, const IndexDef& b) { return a.name < b.name; });
    return def;
}

FileConnection::FileConnection(const fsys::path& file, bool readOnly) : label(file.filename().string()) {
    int flags = readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
    const char* vfs = detail::EnsureEngineVfs();
    int rc = sqlite3_open_v2(file.c_str(), &db, flags | SQLITE_OPEN_NOMUTEX, vfs);
    if (rc != SQLITE_OK) {
        std::string msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        if (db) rc = sqlite3_extended_errcode(db);
        sqlite3_close(db);
        db = nullptr;
        throw EDatabaseError(label, "cannot open it in " + TablePlace(file) + ": " + msg, rc);
    }
    sql::Configure(db);
    // Touch the schema now so a foreign file is reported here, not on first use.
    char* err = nullptr;
    rc = sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
        std::string msg = err ? err : sqlite3_errstr(rc);
        sqlite3_free(err);
        rc = sqlite3_extended_errcode(db);
        sqlite3_close(db);
        db = nullptr;
        if ((rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED)
            throw ETableInUse(label, "Table is busy: " + msg, rc);
        throw EDamagedTable(label, "not a readable table file: " + msg, rc);
    }
    identity_ = detail::IdentityOf(file);
    detail::NoteSqliteOpen(identity_);
}

FileConnection::~FileConnection() {
    sqlite3_close_v2(db);
    detail::NoteSqliteClose(identity_);
}

void FileConnection::Exec(const std::string& sqlText) { sql::Exec(db, sqlText, label); }

void CreateTableFile(const fsys::path& file, const TableDef& def, bool replace) {
    const std::string label = file.filename().string();
    std::error_code ec;
    if (!replace && fsys::exists(file, ec)) throw EDatabaseError(label, "the table already exists");
    CreateDatabaseFile(file, {def});
}

void CreateDatabaseFile(const fsys::path& file, const std::vector<TableDef>& defs) {
    const std::string label = file.filename().string();
    std::error_code ec;
    for (const auto& def : defs)
        if (def.fields.empty()) throw EDatabaseError(label, "a table needs at least one field");
    std::random_device rd;
    fsys::path tmp = file;
    tmp += ".tmp-" + std::to_string(rd());
    {
        const char* vfs = detail::EnsureEngineVfs();
        sqlite3* db = nullptr;
        int rc = sqlite3_open_v2(tmp.c_str(), &db,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, vfs);
        if (rc != SQLITE_OK) {
            std::string msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
            if (db) rc = sqlite3_extended_errcode(db);
            sqlite3_close(db);
            fsys::remove(tmp, ec);
            throw EDatabaseError(label, "cannot create " + file.string() + ": " + msg, rc);
        }
        sql::Configure(db);
        try {
            sql::Exec(db, "BEGIN", label);
            for (const auto& def : defs)
                for (const auto& s : CreateTableStatements("main", def)) sql::Exec(db, s, label);
            sql::Exec(db, "COMMIT", label);
        } catch (...) {
            sqlite3_close(db);
            fsys::remove(tmp, ec);
            throw;
        }
        sqlite3_close(db);
    }
    ::chmod(tmp.c_str(), 0600);
    fsys::rename(tmp, file, ec);
    if (ec) {
        fsys::remove(tmp, ec);
        throw EDatabaseError(label, "cannot create " + file.string() + ": " + ec.message());
    }
}

}  // namespace qor::db
