#include "platform/db/TableFile.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "platform/db/Errors.h"
#include "platform/db/FieldValues.h"
#include "platform/db/FileLocks.h"
#include "platform/db/GroupCommit.h"
#include "platform/db/Sqlite.h"
#include "platform/helper/AsciiText.h"
#include "platform/helper/Utf8.h"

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

namespace {

// The statements that create `def` as table `table`; `qualifier` (a quoted schema and a dot, or nothing)
// goes before each name created. Without one they are the text SQLite keeps of them in the file.
std::vector<std::string> StatementsFor(const std::string& qualifier, const std::string& table,
                                       const TableDef& def) {
    std::string create = "CREATE TABLE " + qualifier + QuoteIdent(table) + " (";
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
        s += qualifier + QuoteIdent(StoredIndexName(table, ix.name)) + " ON " + QuoteIdent(table) + " (";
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

}  // namespace

std::vector<std::string> CreateTableStatements(std::string_view schema, const TableDef& def) {
    return StatementsFor(QuoteIdent(schema) + ".", def.TableName(), def);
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

// One word or sign of a stored definition, as far as its meaning goes: blanks between them mean nothing,
// nor does the letter case of a keyword or a name, nor whether a name that is no keyword is quoted.
struct DefinitionToken {
    enum class Kind { Keyword, Name, Other } kind = Kind::Other;
    std::string text;    // a name without its quotes; anything else as written
    std::size_t at = 0;  // where it starts in the definition
};

bool NameByte(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '$' || static_cast<unsigned char>(c) >= 0x80;
}

std::vector<DefinitionToken> DefinitionTokens(std::string_view text) {
    using Kind = DefinitionToken::Kind;
    std::vector<DefinitionToken> tokens;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
            ++i;
            continue;
        }
        DefinitionToken t;
        t.at = i;
        std::size_t j = i + 1;
        if (c == '"' || c == '`' || c == '[' || c == '\'') {
            // A quoted name, or a string, whose doubled quotes stand for one.
            const char close = c == '[' ? ']' : c;
            bool closed = false;
            std::string inside;
            for (; j < text.size(); ++j) {
                if (text[j] != close) {
                    inside += text[j];
                } else if (close != ']' && j + 1 < text.size() && text[j + 1] == close) {
                    inside += close;
                    ++j;
                } else {
                    closed = true;
                    ++j;
                    break;
                }
            }
            if (closed && c != '\'') {
                t.kind = Kind::Name;
                t.text = std::move(inside);
            } else {
                t.text = std::string(text.substr(i, j - i));
            }
        } else if (NameByte(c)) {
            while (j < text.size() && NameByte(text[j])) ++j;
            t.text = std::string(text.substr(i, j - i));
            if (c < '0' || c > '9')
                t.kind = sqlite3_keyword_check(t.text.data(), static_cast<int>(t.text.size())) ? Kind::Keyword
                                                                                               : Kind::Name;
        } else {
            t.text = std::string(1, c);
        }
        tokens.push_back(std::move(t));
        i = j;
    }
    return tokens;
}

bool SameToken(const DefinitionToken& a, const DefinitionToken& b) {
    if (a.kind != b.kind) return false;
    return a.kind == DefinitionToken::Kind::Other ? a.text == b.text : helper::EqualsNoCase(a.text, b.text);
}

// Some of a file's text, fit for a message: no control characters, cut short.
std::string Excerpt(std::string_view text) {
    constexpr std::size_t kLength = 48;
    std::string out;
    for (std::size_t i = 0; i < text.size() && i < kLength; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        out += c < 0x20 || c >= 0x7F ? '?' : static_cast<char>(c);
    }
    if (text.size() > kLength) out += "...";
    return out;
}

// A name the file gives, quoted in a message without disguising it.
std::string NameInQuotes(std::string_view name) { return "\"" + helper::VisibleText(name) + "\""; }

// How the stored definition `stored` departs from `ours`, the text this engine writes for the same layout;
// empty when the two mean the same.
std::string Departure(std::string_view stored, std::string_view ours) {
    const std::vector<DefinitionToken> a = DefinitionTokens(stored), b = DefinitionTokens(ours);
    std::size_t i = 0;
    while (i < a.size() && i < b.size() && SameToken(a[i], b[i])) ++i;
    if (i == a.size() && i == b.size()) return {};
    if (i == a.size()) return "ends before " + Excerpt(ours.substr(b[i].at));
    // What a comma adds is what follows it.
    if (a[i].text == "," && a[i].kind == DefinitionToken::Kind::Other && i + 1 < a.size()) ++i;
    return "holds " + Excerpt(stored.substr(a[i].at));
}

// The most fields a table has: the old engine's limit. Past it a file is not one of ours, and a row of
// it would not fit one statement.
constexpr std::size_t kMostFields = 255;

struct StoredObject {
    std::string type, name, table;
    std::optional<std::string> sqlText;
};

std::vector<StoredObject> StoredObjects(sqlite3* db, std::string_view schema, std::string_view label) {
    std::vector<StoredObject> objects;
    sql::Statement st(
        db, "SELECT type, name, tbl_name, sql FROM " + QuoteIdent(schema) + ".sqlite_master ORDER BY rowid",
        label);
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        StoredObject o{ColumnText(st, 0), ColumnText(st, 1), ColumnText(st, 2), std::nullopt};
        if (sqlite3_column_type(st, 3) != SQLITE_NULL) o.sqlText = ColumnText(st, 3);
        objects.push_back(std::move(o));
    }
    sql::Check(db, rc, label, "cannot read the table layout");
    return objects;
}

// What a table's own definition holds that this engine never writes, in words for the user; empty when
// it is exactly what CreateTableStatements writes for the layout read from it. `def` is that layout.
std::string ForeignInTable(sqlite3* db, std::string_view schema, std::string_view label,
                           const StoredObject& table, TableDef& def) {
    const std::string qs = QuoteIdent(schema);
    const std::string named = "table " + NameInQuotes(table.name);
    {
        // What SQLite knows of each field beyond its type: computed by the file, or with a default.
        sql::Statement st(db, "PRAGMA " + qs + ".table_xinfo(" + QuoteIdent(table.name) + ")", label);
        int rc;
        std::size_t fields = 0;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            const std::string field = ColumnText(st, 1);
            if (sqlite3_column_int(st, 6) != 0)
                return "field " + NameInQuotes(field) + " of " + named + " is computed by the file";
            if (sqlite3_column_type(st, 4) != SQLITE_NULL)
                return "field " + NameInQuotes(field) + " of " + named + " has a default of the file's";
            ++fields;
        }
        sql::Check(db, rc, label, "cannot read the table layout");
        if (fields > kMostFields)
            return named + " has " + std::to_string(fields) + " fields; a table has at most " +
                   std::to_string(kMostFields);
    }
    {
        // A table without row ids can neither be read nor rebuilt as ours are.
        sql::Statement st(db, "PRAGMA " + qs + ".table_list(" + QuoteIdent(table.name) + ")", label);
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW)
            if (sqlite3_column_int(st, 4) != 0) return named + " is kept without row ids";
        sql::Check(db, rc, label, "cannot read the table layout");
    }
    {
        sql::Statement st(db, "PRAGMA " + qs + ".index_list(" + QuoteIdent(table.name) + ")", label);
        int rc;
        std::vector<std::string> indexes;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            if (sqlite3_column_int(st, 4) != 0)
                return "index " + NameInQuotes(ColumnText(st, 1)) + " of " + named + " holds only some rows";
            indexes.push_back(ColumnText(st, 1));
        }
        sql::Check(db, rc, label, "cannot read the indexes");
        for (const std::string& index : indexes) {
            sql::Statement xinfo(db, "PRAGMA " + qs + ".index_xinfo(" + QuoteIdent(index) + ")", label);
            while ((rc = sqlite3_step(xinfo)) == SQLITE_ROW) {
                if (sqlite3_column_int(xinfo, 5) == 0) continue;  // not a key column
                if (sqlite3_column_int(xinfo, 1) == -2)
                    return "index " + NameInQuotes(index) + " of " + named + " is on an expression";
                const std::string collation = ColumnText(xinfo, 4);
                if (!helper::EqualsNoCase(collation, "BINARY") && !helper::EqualsNoCase(collation, "NOCASE"))
                    return "index " + NameInQuotes(index) + " of " + named + " is in the order of \"" +
                           Excerpt(collation) + "\", a collation this program does not have";
            }
            sql::Check(db, rc, label, "cannot read the indexes");
        }
    }
    def = ReadTableDef(db, schema, label, table.name);
    if (!table.sqlText) return "the definition of " + named + " is missing";
    const std::vector<std::string> ours = StatementsFor("", table.name, def);
    if (const std::string departure = Departure(*table.sqlText, ours.front()); !departure.empty())
        return "the definition of " + named + " " + departure;
    return {};
}

// Every table of `schema` with its layout, once each table, each index and nothing else in the file is
// exactly what CreateTableStatements writes for those layouts. Raises EDamagedTable naming the first
// object that is not, and why.
// The layouts a check found, by the text of the schema checked. The check reads nothing but that text
// (SQLite derives every field, key and index it asks about from it), and every file of one layout holds
// the same text: each project's copy of a table, and a file attached again after the session let it go.
// So a layout is checked once per process instead of at every attach; only layouts that passed are kept.
class CheckedSchemas {
  public:
    static std::string KeyOf(const std::vector<StoredObject>& objects) {
        std::string key(1, triggersAdmitted ? 'T' : 'N');
        for (const StoredObject& o : objects) {
            for (const std::string* part : {&o.type, &o.name, &o.table}) {
                key += *part;
                key += '\0';
            }
            key += o.sqlText ? '+' + *o.sqlText : std::string("-");
            key += '\x01';
        }
        return key;
    }

    std::optional<std::vector<std::pair<std::string, TableDef>>> Find(const std::string& key,
                                                                      std::string_view label) {
        std::lock_guard lock(mutex_);
        const auto it = layouts_.find(key);
        if (it == layouts_.end()) return std::nullopt;
        std::vector<std::pair<std::string, TableDef>> found = it->second;
        for (auto& [table, def] : found) def.name = std::string(label);
        return found;
    }

    void Keep(std::string key, const std::vector<std::pair<std::string, TableDef>>& layouts) {
        std::lock_guard lock(mutex_);
        // A program meets a few hundred layouts; a run that meets far more (files made by the thousand)
        // starts over rather than grow without end.
        if (layouts_.size() >= kMostKept) layouts_.clear();
        layouts_.emplace(std::move(key), layouts);
    }

  private:
    static constexpr std::size_t kMostKept = 2048;
    std::mutex mutex_;
    std::unordered_map<std::string, std::vector<std::pair<std::string, TableDef>>> layouts_;
};

CheckedSchemas& CheckedSchemaTexts() {
    static CheckedSchemas schemas;
    return schemas;
}

std::vector<std::pair<std::string, TableDef>> CheckedLayouts(sqlite3* db, std::string_view schema,
                                                             std::string_view label) {
    const std::vector<StoredObject> objects = StoredObjects(db, schema, label);
    std::string key = CheckedSchemas::KeyOf(objects);
    if (auto known = CheckedSchemaTexts().Find(key, label)) return std::move(*known);
    auto refuse = [&](const std::string& why) {
        throw EDamagedTable(std::string(label), why +
                                                    "; a table file holds only its tables and indexes, "
                                                    "as this program writes them");
    };
    std::vector<std::pair<std::string, TableDef>> layouts;
    std::map<std::string, std::string> ourIndexes;  // stored name, upper-case -> the statement we write
    for (const StoredObject& o : objects) {
        if (o.type == "index" || (o.type == "trigger" && triggersAdmitted)) continue;
        if (o.type != "table") refuse("the file holds a " + o.type + " " + NameInQuotes(o.name));
        if (helper::StartsWithNoCase(o.name, "sqlite_"))
            refuse("the file holds a table of SQLite's own " + NameInQuotes(o.name));
        if (o.sqlText && helper::StartsWithNoCase(*o.sqlText, "CREATE VIRTUAL"))
            refuse("the file holds a virtual table " + NameInQuotes(o.name));
        TableDef def;
        if (const std::string why = ForeignInTable(db, schema, label, o, def); !why.empty()) refuse(why);
        std::vector<std::string> statements = StatementsFor("", o.name, def);
        for (std::size_t i = 0; i < def.indexes.size(); ++i)
            ourIndexes[helper::UpperAscii(StoredIndexName(o.name, def.indexes[i].name))] =
                std::move(statements[i + 1]);
        layouts.emplace_back(o.name, std::move(def));
    }
    for (const StoredObject& o : objects) {
        // An index without a definition is the one SQLite keeps for a primary key, which the table's own
        // definition has declared.
        if (o.type != "index" || !o.sqlText) continue;
        const std::string named = "index " + NameInQuotes(o.name) + " of table " + NameInQuotes(o.table);
        const auto ours = ourIndexes.find(helper::UpperAscii(o.name));
        if (ours == ourIndexes.end()) refuse(named + " is not named as this program names an index");
        if (const std::string departure = Departure(*o.sqlText, ours->second); !departure.empty())
            refuse("the definition of " + named + " " + departure);
    }
    CheckedSchemaTexts().Keep(std::move(key), layouts);
    return layouts;
}

}  // namespace

void RefuseForeignSchema(sqlite3* db, std::string_view schema, std::string_view label) {
    CheckedLayouts(db, schema, label);
}

void RefuseForeignSchema(const fsys::path& file) {
    FileConnection conn(file, true);
    RefuseForeignSchema(conn.db, "main", conn.label);
}

bool HoldsTableFileHeader(const fsys::path& file) {
    char head[16] = {};
    std::ifstream in(file, std::ios::binary);
    return in.read(head, sizeof head) && std::memcmp(head, "SQLite format 3", 16) == 0;
}

void RefuseForeignOrDamagedFile(const fsys::path& file) {
    FileConnection conn(file, true);
    const std::vector<std::pair<std::string, TableDef>> layouts = CheckedLayouts(conn.db, "main", conn.label);
    // Each value keeps to its field before any is compared with an index: a value past its field's size
    // is measured where it lies, never read.
    for (const auto& [table, def] : layouts) {
        std::optional<std::string> misfit;
        try {
            misfit = ValuePastItsField(conn.db, "main", table, def, conn.label);
        } catch (const EDatabaseError& e) {
            throw EDamagedTable(conn.label, "the file is damaged (" + Excerpt(e.Detail()) + ")");
        }
        if (misfit) throw EDamagedTable(conn.label, *misfit);
    }
    std::vector<std::string> problems;
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(conn.db, "PRAGMA integrity_check(10)", -1, &st, nullptr);
    if (rc == SQLITE_OK)
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            // One row may hold several findings, a line each, headed by the name of the schema read, which
            // says nothing here.
            const std::string report = ColumnText(st, 0);
            for (std::string_view rest = report; !rest.empty();) {
                const std::size_t end = std::min(rest.find('\n'), rest.size());
                const std::string_view line = rest.substr(0, end);
                rest.remove_prefix(std::min(end + 1, rest.size()));
                if (!line.empty() && line != "ok" && !line.starts_with("*** in database"))
                    problems.emplace_back(line);
            }
        }
    std::string failure = rc == SQLITE_DONE ? "" : sqlite3_errmsg(conn.db);
    sqlite3_finalize(st);
    if (!failure.empty()) throw EDamagedTable(conn.label, "the file is damaged (" + Excerpt(failure) + ")");
    if (!problems.empty())
        throw EDamagedTable(conn.label, "the file is damaged (" + Excerpt(problems.front()) +
                                            (problems.size() > 1 ? ", and more" : "") + ")");
}

std::pair<std::string, TableDef> ReadNamedTableDef(sqlite3* db, std::string_view schema,
                                                   std::string_view label) {
    std::vector<std::pair<std::string, TableDef>> layouts = CheckedLayouts(db, schema, label);
    // Holding no table at all, the file is damaged as one that is no database is (see StoredTableName).
    if (layouts.empty()) throw EDamagedTable(std::string(label), "the file holds no table", SQLITE_NOTADB);
    if (layouts.size() != 1) throw EDamagedTable(std::string(label), "the file holds more than one table");
    return std::move(layouts.front());
}

TableDef ReadTableDef(sqlite3* db, std::string_view schema, std::string_view label) {
    return ReadNamedTableDef(db, schema, label).second;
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

// A connection of a file's own holds the owners' rule as the session's connections do (Query.cpp): a row
// written in a shared table by a site outside its owner, or the table made, dropped or altered, is refused
// when the statement is compiled.
int FileConnection::Authorize(void* self, int action, const char* table, const char* arg4, const char* schema,
                              const char*) {
    // ALTER TABLE names the schema first and the table second.
    if (action == SQLITE_ALTER_TABLE) schema = table, table = arg4;
    if (!table || (schema && std::string_view(schema) == "temp")) return SQLITE_OK;
    RowWrite kind;
    switch (action) {
        case SQLITE_CREATE_TABLE:
        case SQLITE_DROP_TABLE:
        case SQLITE_ALTER_TABLE:
            // The table made, dropped or laid out anew: every row of it.
            kind = RowWrite::WholeTable;
            break;
        case SQLITE_INSERT:
            kind = RowWrite::Insert;
            break;
        case SQLITE_UPDATE:
            kind = RowWrite::Update;
            break;
        case SQLITE_DELETE:
            kind = RowWrite::Delete;
            break;
        default:
            return SQLITE_OK;
    }
    auto& connection = *static_cast<FileConnection*>(self);
    std::optional<std::string> why = HoldRowWrite(table, kind, connection.site_);
    if (!why) return SQLITE_OK;
    connection.refusal_ = std::move(why);
    return SQLITE_DENY;
}

FileConnection::FileConnection(const fsys::path& file, bool readOnly, WriterSite site)
    : label(file.filename().string()), site_(site) {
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
    sqlite3_set_authorizer(db, &FileConnection::Authorize, this);
}

FileConnection::~FileConnection() {
    sqlite3_close_v2(db);
    detail::NoteSqliteClose(identity_);
}

void FileConnection::Exec(const std::string& sqlText) {
    try {
        sql::Exec(db, sqlText, label);
    } catch (const EDatabaseError& e) {
        RaiseWithRefusal(e);
    }
}

void FileConnection::RaiseWithRefusal(const EDatabaseError& failed) {
    std::optional<std::string> why = std::exchange(refusal_, std::nullopt);
    if (why && (failed.SqliteCode() & 0xff) == SQLITE_AUTH) throw EDatabaseError(label, *why, SQLITE_AUTH);
    throw;
}

void CreateTableFile(const fsys::path& file, const TableDef& def, bool replace, WriterSite site) {
    const std::string label = file.filename().string();
    std::error_code ec;
    if (!replace && fsys::exists(file, ec)) throw EDatabaseError(label, "the table already exists");
    CreateDatabaseFile(file, {def}, site);
}

void CreateDatabaseFile(const fsys::path& file, const std::vector<TableDef>& defs, WriterSite site) {
    const std::string label = file.filename().string();
    // A shared table's file is its owner's whatever tables it is made to hold, and a shared table its
    // owner's in whatever file.
    if (auto why = HoldRowWrite(label, RowWrite::WholeTable, site))
        throw EDatabaseError(label, *why, SQLITE_AUTH);
    std::error_code ec;
    for (const auto& def : defs) {
        if (def.fields.empty()) throw EDatabaseError(label, "a table needs at least one field");
        if (auto why = HoldRowWrite(def.name, RowWrite::WholeTable, site))
            throw EDatabaseError(label, *why, SQLITE_AUTH);
    }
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
