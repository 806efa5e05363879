#include "platform/db/Query.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <typeinfo>
#include <unordered_map>

#include "platform/db/FileLocks.h"
#include "platform/db/SessionInternal.h"
#include "platform/db/Sqlite.h"
#include "platform/db/TableFile.h"
#include "platform/helper/AsciiText.h"

namespace qor::db {

namespace fs = std::filesystem;
using detail::Connection;
using detail::FileSlot;

namespace {

// A statement split into literal text and references to table files.
struct Piece {
    std::string text;  // literal SQL
    int fileRef = -1;  // index into refs, or -1
};

struct FileRefText {
    std::string directory;  // alias or directory
    std::string file;
};

// Skips a quoted run starting at s[i] (the opening quote); returns the index after the closing quote.
std::size_t SkipQuoted(std::string_view s, std::size_t i, char close) {
    ++i;
    while (i < s.size()) {
        if (s[i] == close) {
            if (close != ']' && i + 1 < s.size() && s[i + 1] == close) {
                i += 2;
                continue;
            }
            return i + 1;
        }
        ++i;
    }
    return i;
}

std::size_t SkipComment(std::string_view s, std::size_t i) {
    if (s.compare(i, 2, "--") == 0) {
        auto e = s.find('\n', i);
        return e == std::string_view::npos ? s.size() : e + 1;
    }
    auto e = s.find("*/", i + 2);
    return e == std::string_view::npos ? s.size() : e + 2;
}

std::vector<std::string> SplitStatements(std::string_view s) {
    std::vector<std::string> out;
    std::size_t start = 0, i = 0;
    while (i < s.size()) {
        char c = s[i];
        if (c == '\'' || c == '"' || c == '`') {
            i = SkipQuoted(s, i, c);
        } else if (c == '[') {
            i = SkipQuoted(s, i, ']');
        } else if ((c == '-' && i + 1 < s.size() && s[i + 1] == '-') ||
                   (c == '/' && i + 1 < s.size() && s[i + 1] == '*')) {
            i = SkipComment(s, i);
        } else if (c == ';') {
            out.emplace_back(s.substr(start, i - start));
            start = ++i;
        } else {
            ++i;
        }
    }
    out.emplace_back(s.substr(start));
    out.erase(std::remove_if(
                  out.begin(), out.end(),
                  [](const std::string& t) { return t.find_first_not_of(" \t\r\n") == std::string::npos; }),
              out.end());
    return out;
}

bool EndsWithDb(std::string_view s) { return s.size() > 3 && helper::EndsWithNoCase(s, ".DB"); }

std::string Unquote(std::string_view q) {
    std::string r;
    for (std::size_t i = 1; i + 1 < q.size(); ++i) {
        r += q[i];
        if (q[i] == '"' && i + 1 < q.size() - 1 && q[i + 1] == '"') ++i;
    }
    return r;
}

// Finds the table-file references written as "FILE.DB" or ":ALIAS:FILE.DB".
std::vector<Piece> SplitReferences(std::string_view s, const std::string& defaultDir,
                                   std::vector<FileRefText>& refs) {
    std::vector<Piece> out;
    std::string lit;
    std::size_t i = 0;
    while (i < s.size()) {
        char c = s[i];
        if (c == '"') {
            std::size_t e = SkipQuoted(s, i, '"');
            std::string name = Unquote(s.substr(i, e - i));
            FileRefText ref;
            bool isRef = false;
            if (name.size() > 2 && name[0] == ':') {
                auto second = name.find(':', 1);
                if (second != std::string::npos && second + 1 < name.size()) {
                    ref.directory = name.substr(1, second - 1);
                    ref.file = name.substr(second + 1);
                    isRef = true;
                }
            } else if (EndsWithDb(name)) {
                ref.directory = defaultDir;
                ref.file = name;
                isRef = true;
            }
            if (isRef) {
                out.push_back({lit, -1});
                lit.clear();
                refs.push_back(ref);
                out.push_back({"", static_cast<int>(refs.size() - 1)});
            } else {
                lit.append(s.substr(i, e - i));
            }
            i = e;
        } else if (c == '\'' || c == '`') {
            std::size_t e = SkipQuoted(s, i, c);
            lit.append(s.substr(i, e - i));
            i = e;
        } else if (c == '[') {
            std::size_t e = SkipQuoted(s, i, ']');
            lit.append(s.substr(i, e - i));
            i = e;
        } else if ((c == '-' && i + 1 < s.size() && s[i + 1] == '-') ||
                   (c == '/' && i + 1 < s.size() && s[i + 1] == '*')) {
            std::size_t e = SkipComment(s, i);
            lit.append(s.substr(i, e - i));
            i = e;
        } else {
            lit += c;
            ++i;
        }
    }
    out.push_back({lit, -1});
    return out;
}

// The text of the same insert for `rows` rows when `text` is a plain single-row insert of anonymous
// marks, "INSERT INTO <table> [(<columns>)] VALUES (?, ..., ?)"; empty for any other statement (a
// conflict clause, a SELECT, numbered or named marks, expressions, comments), which runs row by row.
std::string ManyRowInsert(std::string_view text, std::size_t rows) {
    std::size_t i = 0;
    const auto space = [&] {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n'))
            ++i;
    };
    const auto word = [&](std::string_view w) {
        space();
        if (text.size() - i < w.size() || !helper::EqualsNoCase(text.substr(i, w.size()), w)) return false;
        const std::size_t end = i + w.size();
        if (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '_'))
            return false;
        i = end;
        return true;
    };
    // A name, plain or in double quotes, optionally qualified.
    const auto name = [&] {
        space();
        for (bool part = true; part;) {
            if (i < text.size() && text[i] == '"') {
                i = SkipQuoted(text, i, '"');
            } else {
                const std::size_t start = i;
                while (i < text.size() &&
                       (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '_'))
                    ++i;
                if (i == start) return false;
            }
            part = i < text.size() && text[i] == '.';
            if (part) ++i;
        }
        return true;
    };
    const auto punct = [&](char c) {
        space();
        if (i >= text.size() || text[i] != c) return false;
        ++i;
        return true;
    };
    if (!word("INSERT") || !word("INTO") || !name()) return {};
    if (punct('(')) {
        do {
            if (!name()) return {};
        } while (punct(','));
        if (!punct(')')) return {};
    }
    if (!word("VALUES")) return {};
    const std::size_t groupStart = i;
    if (!punct('(')) return {};
    do {
        if (!punct('?')) return {};
    } while (punct(','));
    if (!punct(')')) return {};
    const std::string_view group = text.substr(groupStart, i - groupStart);
    space();
    if (i != text.size()) return {};
    std::string out(text.substr(0, i));
    for (std::size_t r = 1; r < rows; ++r) {
        out += ',';
        out += group;
    }
    return out;
}

using Access = detail::StatementAccess;

// The statement being prepared on this thread records what it touches here. The authorizer stays on the
// connection for good, because installing or removing one expires every statement prepared on it: the
// table cursors would all prepare theirs again after each query. With no capture it lets everything pass.
thread_local std::vector<Access>* t_capture = nullptr;
// Who makes the statement being prepared (TableOwners.h), and where the authorizer says why it refused it
// (the preparing call's own: a library that links this layer must not keep a thread's object with a
// destructor, which would hold it loaded until the thread ends).
thread_local const WriterSite* t_writer = nullptr;
thread_local std::optional<std::string>* t_refusal = nullptr;

std::optional<std::string> RefusedAccess(const Access& a, const WriterSite& writer) {
    // The connection's own scratch tables (main, temp) belong to nobody.
    if (!a.write || a.ddl || a.schema == "main" || a.schema == "temp") return std::nullopt;
    const RowWrite kind = a.action == SQLITE_INSERT   ? RowWrite::Insert
                          : a.action == SQLITE_UPDATE ? RowWrite::Update
                                                      : RowWrite::Delete;
    return HoldRowWrite(a.table, kind, writer);
}

// A statement that changes a table of a file as a whole (its layout altered, the table dropped or made):
// the table's every row with it, so it is held as a whole-table write.
std::optional<std::string> RefusedLayoutChange(std::string_view schema, const char* table) {
    if (!t_writer || schema == "main" || schema == "temp") return std::nullopt;
    return HoldRowWrite(table, RowWrite::WholeTable, *t_writer);
}

// The file among a statement's whose pages are damaged: its only one, else the first whose quick check
// finds damage; none when the checks find none.
const FileSlot* DamagedFileOf(sqlite3* db, const std::vector<FileSlot*>& slots) {
    if (slots.size() == 1) return slots.front();
    for (const FileSlot* s : slots) {
        sqlite3_stmt* check = nullptr;
        const std::string text = "PRAGMA " + QuoteIdent(s->schema) + ".quick_check(1)";
        bool sound = sqlite3_prepare_v2(db, text.c_str(), -1, &check, nullptr) == SQLITE_OK &&
                     sqlite3_step(check) == SQLITE_ROW;
        if (sound) {
            const auto* result = reinterpret_cast<const char*>(sqlite3_column_text(check, 0));
            sound = result && std::string_view(result) == "ok";
        }
        sqlite3_finalize(check);
        if (!sound) return s;
    }
    return nullptr;
}

int Authorizer(void*, int action, const char* a3, const char* a4, const char* dbName, const char*) {
    auto* accesses = t_capture;
    if (!accesses) return SQLITE_OK;
    switch (action) {
        case SQLITE_READ:
        case SQLITE_INSERT:
        case SQLITE_UPDATE:
        case SQLITE_DELETE:
            // A table read for no column (SELECT count(*)) comes without its schema: found by name later.
            if (a3) {
                accesses->push_back({dbName ? dbName : "", a3, action != SQLITE_READ, false, action});
                // A shared table's rows are written only by its owner, however the text was put together.
                if (t_writer)
                    if (auto why = RefusedAccess(accesses->back(), *t_writer)) {
                        if (t_refusal && !*t_refusal) *t_refusal = std::move(why);
                        return SQLITE_DENY;
                    }
            }
            break;
        case SQLITE_ALTER_TABLE:
            if (a3 && a4) {
                accesses->push_back({a3, a4, true, true});
                if (auto why = RefusedLayoutChange(a3, a4)) {
                    if (t_refusal && !*t_refusal) *t_refusal = std::move(why);
                    return SQLITE_DENY;
                }
            }
            break;
        case SQLITE_CREATE_TABLE:
        case SQLITE_DROP_TABLE:
            // A table of a file made or dropped in it: the file's table as a whole.
            if (a3 && dbName)
                if (auto why = RefusedLayoutChange(dbName, a3)) {
                    if (t_refusal && !*t_refusal) *t_refusal = std::move(why);
                    return SQLITE_DENY;
                }
            break;
        case SQLITE_CREATE_INDEX:
        case SQLITE_DROP_INDEX:
            if (a4 && dbName) accesses->push_back({dbName, a4, true, true});
            break;
        default:
            break;
    }
    return SQLITE_OK;
}

// The caller's values of the statement a query runs (SetKeyedValues), and where the last key was found: a
// pass over a table asks for its keys in order, and for each several times.
struct KeyedValuesScope {
    const Query::KeyedValues* values = nullptr;
    std::size_t last = 0;
    // The values of the key at index `held`, asked for once however many of them a row's statement reads.
    std::optional<std::size_t> held;
    std::vector<Value> row;
    // The sized fields the statement writes the values into, and the first value past its field's size.
    const detail::WriteSizes* sizes = nullptr;
    std::optional<std::string> misfit;

    // The n-th value of the key at `index`; nullptr, with the statement's error set, when the caller's
    // values fail (an exception must not cross SQLite's frames).
    const Value* At(sqlite3_context* context, std::size_t index, std::size_t n) {
        if (held != index) {
            held.reset();
            try {
                row.resize(values->width);
                values->row(index, row);
            } catch (const std::exception& e) {
                sqlite3_result_error(context, e.what(), -1);
                return nullptr;
            }
            if (sizes)
                for (std::size_t n = 0; n < row.size() && n < sizes->keyed.size(); ++n)
                    if (auto why = sizes->KeyedMisfit(n, row[n])) {
                        misfit = std::move(why);
                        sqlite3_result_error(context, misfit->c_str(), -1);
                        return nullptr;
                    }
            held = index;
        }
        return &row[n];
    }

    // The index of `key`, or none.
    std::optional<std::size_t> Find(std::int64_t key) {
        const auto keys = values->keys;
        for (std::size_t at : {last, last + 1})
            if (at < keys.size() && keys[at] == key) return last = at;
        const auto it = std::lower_bound(keys.begin(), keys.end(), key);
        if (it == keys.end() || *it != key) return std::nullopt;
        return last = static_cast<std::size_t>(it - keys.begin());
    }
};
thread_local KeyedValuesScope* t_keyedValues = nullptr;

void RowValue(sqlite3_context* context, int, sqlite3_value** args) {
    KeyedValuesScope* scope = t_keyedValues;
    if (!scope) {
        sqlite3_result_error(context, "row_value has no values in this statement", -1);
        return;
    }
    const std::int64_t n = sqlite3_value_int64(args[1]);
    if (sqlite3_value_type(args[1]) != SQLITE_INTEGER || n < 0 ||
        static_cast<std::uint64_t>(n) >= scope->values->width) {
        sqlite3_result_error(context, "row_value: no such value for a row", -1);
        return;
    }
    if (sqlite3_value_type(args[0]) == SQLITE_NULL) return;
    const auto at = scope->Find(sqlite3_value_int64(args[0]));
    if (!at) return;
    const Value* v = scope->At(context, *at, static_cast<std::size_t>(n));
    if (!v) return;
    const auto& raw = v->Raw();
    switch (raw.index()) {
        case 1:
            sqlite3_result_int64(context, std::get<std::int64_t>(raw));
            break;
        case 2:
            sqlite3_result_double(context, std::get<double>(raw));
            break;
        case 3: {
            const auto& text = std::get<std::string>(raw);
            sqlite3_result_text(context, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
            break;
        }
        case 4: {
            const auto& bytes = std::get<Bytes>(raw);
            // An empty blob stays a zero-length blob, not NULL.
            sqlite3_result_blob(context, bytes.empty() ? "" : static_cast<const void*>(bytes.data()),
                                static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
            break;
        }
        default:
            break;
    }
}

void RowGiven(sqlite3_context* context, int, sqlite3_value** args) {
    KeyedValuesScope* scope = t_keyedValues;
    if (!scope) {
        sqlite3_result_error(context, "row_given has no values in this statement", -1);
        return;
    }
    sqlite3_result_int(
        context, sqlite3_value_type(args[0]) != SQLITE_NULL && scope->Find(sqlite3_value_int64(args[0])));
}

// Whether an SQL value is exactly the value: the same kind and the same content.
bool SameValue(sqlite3_value* given, const Value& v) {
    const auto& raw = v.Raw();
    switch (sqlite3_value_type(given)) {
        case SQLITE_NULL:
            return raw.index() == 0;
        case SQLITE_INTEGER:
            return raw.index() == 1 && std::get<std::int64_t>(raw) == sqlite3_value_int64(given);
        case SQLITE_FLOAT:
            return raw.index() == 2 && std::get<double>(raw) == sqlite3_value_double(given);
        case SQLITE_TEXT: {
            if (raw.index() != 3) return false;
            const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(given));
            const auto size = static_cast<std::size_t>(sqlite3_value_bytes(given));
            return std::string_view(text ? text : "", size) == std::get<std::string>(raw);
        }
        case SQLITE_BLOB: {
            if (raw.index() != 4) return false;
            const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_value_blob(given));
            const auto size = static_cast<std::size_t>(sqlite3_value_bytes(given));
            const Bytes& want = std::get<Bytes>(raw);
            return want.size() == size && (size == 0 || std::equal(want.begin(), want.end(), bytes));
        }
        default:
            return false;
    }
}

// row_same(key, n, a, b, ...): whether the key has values and its n-th, (n + 1)-th, ... are exactly a, b,
// ...: a row compared with what it is to hold in one call instead of one for each column.
void RowSame(sqlite3_context* context, int count, sqlite3_value** args) {
    KeyedValuesScope* scope = t_keyedValues;
    if (!scope) {
        sqlite3_result_error(context, "row_same has no values in this statement", -1);
        return;
    }
    const std::int64_t n = count >= 2 ? sqlite3_value_int64(args[1]) : -1;
    if (count < 2 || sqlite3_value_type(args[1]) != SQLITE_INTEGER || n < 0 ||
        static_cast<std::uint64_t>(n) + static_cast<std::uint64_t>(count - 2) > scope->values->width) {
        sqlite3_result_error(context, "row_same: no such values for a row", -1);
        return;
    }
    const auto at =
        sqlite3_value_type(args[0]) == SQLITE_NULL ? std::nullopt : scope->Find(sqlite3_value_int64(args[0]));
    bool same = at.has_value();
    for (int i = 2; same && i < count; ++i) {
        const Value* v =
            scope->At(context, *at, static_cast<std::size_t>(n) + static_cast<std::size_t>(i - 2));
        if (!v) return;
        same = SameValue(args[i], *v);
    }
    sqlite3_result_int(context, same);
}

// What a statement writes into the sized fields of the one table file it inserts into or updates; null
// when it writes none. A statement that writes several files holds its rows as they are written.
// The table files whose table a statement inserts rows into or updates: none for a statement that changes a
// layout (its writes of SQLite's own schema table are no rows of ours).
std::vector<FileSlot*> RowsWrittenIn(const Connection& conn, const std::vector<Access>& accesses) {
    std::vector<FileSlot*> written;
    if (std::any_of(accesses.begin(), accesses.end(), [](const Access& a) { return a.ddl; })) return written;
    for (const Access& a : accesses) {
        if (!a.write || (a.action != SQLITE_INSERT && a.action != SQLITE_UPDATE)) continue;
        for (FileSlot* s : conn.attached)
            if (s->schema == a.schema && helper::EqualsNoCase(s->tableName, a.table) &&
                std::find(written.begin(), written.end(), s) == written.end())
                written.push_back(s);
    }
    return written;
}

std::shared_ptr<const detail::WriteSizes> WrittenSizes(const Connection& conn,
                                                       const std::vector<Access>& accesses,
                                                       std::string_view text, sqlite3_stmt* stmt) {
    const std::vector<FileSlot*> written = RowsWrittenIn(conn, accesses);
    if (written.empty()) return nullptr;
    detail::WriteSizes sizes;
    if (written.size() == 1) {
        sizes = detail::ReadWriteSizes(text, stmt, written.front()->def, written.front()->label);
    } else {
        sizes.table = written.front()->label;
        sizes.rowsHeld = true;
    }
    if (sizes.HoldsNothing()) return nullptr;
    return std::make_shared<const detail::WriteSizes>(std::move(sizes));
}

}  // namespace

Query::Query(Session& session, WriterSite site) : session_(session), site_(site) {}

Query::Query(std::string_view databaseName, std::string_view sql, Session& session, WriterSite site)
    : Query(session, site) {
    databaseName_ = std::string(databaseName);
    sql_ = std::string(sql);
}

Query::~Query() = default;

void Query::SetDatabaseName(std::string_view aliasOrDirectory) {
    Close();
    databaseName_ = std::string(aliasOrDirectory);
}

void Query::SetSQL(std::string_view sql) {
    Close();
    sql_ = std::string(sql);
}

void Query::SetParam(int position, Value value) {
    for (auto& [p, v] : positional_)
        if (p == position) {
            v = std::move(value);
            return;
        }
    positional_.emplace_back(position, std::move(value));
}

void Query::SetParam(std::string_view name, Value value) {
    std::string n(name);
    if (!n.empty() && (n[0] == ':' || n[0] == '@' || n[0] == '$')) n.erase(0, 1);
    for (auto& [p, v] : named_)
        if (p == n) {
            v = std::move(value);
            return;
        }
    named_.emplace_back(std::move(n), std::move(value));
}

void Query::ClearParams() {
    named_.clear();
    positional_.clear();
}

void Query::Open() {
    Close();
    Run(true, nullptr);
    active_ = true;
    pos_ = 0;
    bof_ = true;
    eof_ = rows_.empty();
}

std::int64_t Query::ExecSQL() {
    Close();
    std::int64_t changed = 0;
    Run(false, &changed);
    return changed;
}

std::int64_t Query::ExecSQLForEach(std::size_t rows, const ParameterFill& fill) {
    Close();
    if (SplitStatements(sql_).size() != 1)
        throw EDatabaseError("", "ExecSQLForEach runs exactly one statement");
    std::int64_t changed = 0;
    const Batch batch{rows, &fill};
    if (rows > 0) Run(false, &changed, &batch);
    return changed;
}

void Query::SetKeyedValues(const KeyedValues* values) {
    if (values && values->width > 0 && !values->row)
        throw EDatabaseError("", "the keyed values have no way to give their values");
    keyedValues_ = values;
}

void Query::OpenForEach(const std::function<void()>& onRow) {
    Close();
    struct Closer {
        Query& q;
        ~Closer() { q.Close(); }
    } closer{*this};
    Run(true, nullptr, nullptr, &onRow);
}

void Query::OpenForEachRow(const std::function<void(const RowReader& row)>& onRow) {
    Close();
    Run(true, nullptr, nullptr, nullptr, &onRow);
}

int Query::RowReader::ColumnCount() const { return sqlite3_column_count(stmt_); }

namespace {

// A column's value, asked of the statement once: each sqlite3_column_* call checks the statement and its
// connection again, which a read of every row of a large table pays on every column. The value is read
// on the connection's own thread, as every statement of a session is (its connections take no mutex).
sqlite3_value* ColumnValue(sqlite3_stmt* stmt, int column) { return sqlite3_column_value(stmt, column); }

}  // namespace

bool Query::RowReader::IsNull(int column) const {
    return sqlite3_value_type(ColumnValue(stmt_, column)) == SQLITE_NULL;
}

std::optional<std::int64_t> Query::RowReader::Integer(int column) const {
    sqlite3_value* v = ColumnValue(stmt_, column);
    if (sqlite3_value_type(v) != SQLITE_INTEGER) return std::nullopt;
    return sqlite3_value_int64(v);
}

Value Query::RowReader::Get(int column) const { return sql::Column(stmt_, column); }

std::int64_t Query::RowReader::AsInteger(int column) const {
    sqlite3_value* v = ColumnValue(stmt_, column);
    switch (sqlite3_value_type(v)) {
        case SQLITE_INTEGER:
            return sqlite3_value_int64(v);
        case SQLITE_NULL:
        case SQLITE_BLOB:
            return 0;  // as Value::AsInteger reads an empty field or bytes, without a Value made
        default:
            return Get(column).AsInteger();
    }
}

std::string_view Query::RowReader::AsText(int column) const {
    sqlite3_value* v = ColumnValue(stmt_, column);
    switch (sqlite3_value_type(v)) {
        case SQLITE_TEXT: {
            const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(v));
            return {p, static_cast<std::size_t>(sqlite3_value_bytes(v))};
        }
        case SQLITE_BLOB: {
            const auto* p = static_cast<const char*>(sqlite3_value_blob(v));
            return {p, static_cast<std::size_t>(sqlite3_value_bytes(v))};
        }
        case SQLITE_NULL:
            return {};
        default: {
            // A number's text as a Value gives it (SQLite's own text of a real number differs).
            // Sized once for every column of the row: a text handed over for one column must stay where
            // it is while the caller reads the others.
            if (numberTexts_.size() <= static_cast<std::size_t>(column))
                numberTexts_.resize(std::max(static_cast<std::size_t>(column) + 1,
                                             static_cast<std::size_t>(sqlite3_column_count(stmt_))));
            std::string& text = numberTexts_[static_cast<std::size_t>(column)];
            if (sqlite3_value_type(v) == SQLITE_INTEGER) {
                // As std::to_string writes it (Value::AsText), into the room the column's text had.
                char digits[24];
                const auto end = std::to_chars(digits, digits + sizeof digits, sqlite3_value_int64(v)).ptr;
                text.assign(digits, end);
            } else {
                text = Get(column).AsText();
            }
            return text;
        }
    }
}

std::span<const std::uint8_t> Query::RowReader::AsBytes(int column) const {
    sqlite3_value* v = ColumnValue(stmt_, column);
    const int type = sqlite3_value_type(v);
    if (type != SQLITE_TEXT && type != SQLITE_BLOB) return {};
    const auto* p = type == SQLITE_TEXT ? reinterpret_cast<const std::uint8_t*>(sqlite3_value_text(v))
                                        : static_cast<const std::uint8_t*>(sqlite3_value_blob(v));
    return {p, static_cast<std::size_t>(sqlite3_value_bytes(v))};
}

void Query::Close() {
    active_ = false;
    rows_.clear();
    pos_ = 0;
    eof_ = bof_ = true;
}

namespace {

// A value bound into a sized field is held to the field's size: the one place a bound value is checked,
// whether it comes with the query or from a batch's fill.
void HoldBoundValue(const detail::WriteSizes* sizes, int parameter, const Value& value) {
    if (!sizes) return;
    if (auto misfit = sizes->ParamMisfit(parameter, value)) throw EFieldValueError(sizes->table, *misfit);
}

// A kept statement is reset for its next query, the rest finalized, whatever way the query ends.
struct StatementUse {
    sqlite3_stmt* stmt;
    std::shared_ptr<detail::CachedStatement> cached;
    ~StatementUse() {
        if (cached && !cached->forgotten) {
            sqlite3_reset(stmt);
            sqlite3_clear_bindings(stmt);
            cached->busy = false;
        } else {
            sqlite3_finalize(stmt);
        }
    }
};

// One statement of a query's text on its way through the engine, step by step: its files gathered on one
// connection, the statement prepared there and checked, kept for the next query of its text, its parameters
// bound, its rows stepped, and the files it wrote told. The files it took are let go when it goes.
struct StatementRun {
    Session& session;
    const std::string& databaseName;
    const WriterSite& site;
    const std::string& label;
    const fs::path& defaultDir;
    KeyedValuesScope& keyed;

    std::vector<Piece> pieces;
    std::vector<FileSlot*> slots;     // every file the statement uses, each taken once
    std::vector<FileSlot*> refSlots;  // those its text names, in the order of its references
    Connection* conn = nullptr;
    sqlite3_stmt* stmt = nullptr;
    std::vector<Access> accesses;
    std::string prepared;
    std::shared_ptr<detail::CachedStatement> cached;
    std::shared_ptr<const detail::WriteSizes> sizes;

    StatementRun(Session& s, const std::string& database, const WriterSite& w, const std::string& l,
                 const fs::path& d, KeyedValuesScope& k)
        : session(s), databaseName(database), site(w), label(l), defaultDir(d), keyed(k) {}
    ~StatementRun() {
        for (auto* x : slots) session.ReleaseFileRef(x);
    }
    StatementRun(const StatementRun&) = delete;
    StatementRun& operator=(const StatementRun&) = delete;

    // The files the text names, each in the directory it names or the query's own.
    void GatherFiles(const std::string& text) {
        std::vector<FileRefText> refTexts;
        pieces = SplitReferences(text, databaseName, refTexts);
        for (const auto& r : refTexts) {
            if (r.directory.empty())
                throw EDatabaseError(r.file, "the query has no database to find the table in");
            FileSlot* s = session.AcquireFile(session.ResolveTablePath(r.directory, r.file));
            slots.push_back(s);
            refSlots.push_back(s);
        }
    }

    // The functions every statement of a connection may call, and the authorizer that sees what it touches.
    void InstallOnConnection() {
        if (!conn->authorizerInstalled) {
            sqlite3_set_authorizer(conn->db, Authorizer, nullptr);
            conn->authorizerInstalled = true;
        }
        if (!conn->keyedValuesInstalled) {
            // Registered once per connection: replacing a function would expire its statements.
            constexpr int flags = SQLITE_UTF8 | SQLITE_DIRECTONLY;
            sqlite3_create_function_v2(conn->db, "row_value", 2, flags, nullptr, RowValue, nullptr, nullptr,
                                       nullptr);
            sqlite3_create_function_v2(conn->db, "row_given", 1, flags, nullptr, RowGiven, nullptr, nullptr,
                                       nullptr);
            sqlite3_create_function_v2(conn->db, "row_same", -1, flags, nullptr, RowSame, nullptr, nullptr,
                                       nullptr);
            conn->keyedValuesInstalled = true;
        }
    }

    // A table SQLite did not find: true when the query's own directory has its file, which is then taken
    // for another attempt.
    bool TakeMissingTable(const std::string& msg, int code) {
        const std::string prefix = "no such table: ";
        if (msg.rfind(prefix, 0) != 0 || msg.find('.', prefix.size()) != std::string::npos ||
            defaultDir.empty())
            return false;
        std::string name = msg.substr(prefix.size());
        fs::path file = session.ResolveTablePath(databaseName, name + ".DB");
        std::error_code ec;
        if (!fs::is_regular_file(file, ec)) return false;
        FileSlot* s = session.AcquireFile(file);
        if (std::find(slots.begin(), slots.end(), s) != slots.end()) {
            session.ReleaseFileRef(s);
            throw EDatabaseError(name, msg, code);
        }
        slots.push_back(s);
        return true;
    }

    // Every table the statement touches must be one of ours, from the directory it was meant in: true when a
    // file was taken instead of one SQLite found elsewhere, for another attempt.
    bool TakeOwnFiles() {
        for (auto& a : accesses) {
            if (a.schema.empty()) {
                // Table names are unique on a connection, so the name finds the file.
                for (auto* s : conn->attached)
                    if (helper::EqualsNoCase(s->tableName, a.table)) a.schema = s->schema;
            }
            if (a.schema.empty() || a.schema == "main" || a.schema == "temp") continue;
            FileSlot* owner = nullptr;
            for (auto* s : conn->attached)
                if (s->schema == a.schema) owner = s;
            if (!owner) continue;
            if (std::find(slots.begin(), slots.end(), owner) != slots.end()) continue;
            std::error_code ec;
            bool sameDir = !defaultDir.empty() && fs::equivalent(owner->folder, defaultDir, ec);
            if (sameDir) {
                // Acquire it properly: a file replaced on disk since it was attached is attached anew.
                sqlite3_finalize(stmt);
                stmt = nullptr;
                slots.push_back(session.AcquireFile(owner->path));
                return true;
            }
            // An unqualified name found a file of another directory: take the query's own file.
            fs::path mine =
                defaultDir.empty() ? fs::path() : session.ResolveTablePath(databaseName, owner->label);
            if (mine.empty() || !fs::is_regular_file(mine, ec)) {
                sqlite3_finalize(stmt);
                throw EDatabaseError(owner->label, "no such table in " + databaseName + ": " + a.table);
            }
            FileSlot* s = session.AcquireFile(mine);
            slots.push_back(s);
            return true;
        }
        return false;
    }

    // The statement prepared on the one connection that holds all its files, checked by the owners' rule
    // and for the tables it reaches; attempted again after each file it needed was taken.
    void Prepare() {
        for (int attempt = 0;; ++attempt) {
            if (attempt > 2 * detail::kMaxAttachedPerConnection + 2)
                throw EDatabaseError("", "cannot resolve the tables of: " + label);
            conn = session.GatherOnOneConnection(slots);
            session.KeepOnlyDirectory(conn, slots, defaultDir);
            session.ForgetReplacedIdleFiles(conn);
            std::string assembled;
            for (const auto& p : pieces)
                assembled +=
                    p.fileRef < 0 ? p.text : refSlots[static_cast<std::size_t>(p.fileRef)]->qualified;
            prepared = assembled;
            accesses.clear();
            InstallOnConnection();
            // The same text on a connection whose files are as they were when it was prepared (the cache
            // is emptied whenever they change) finds the same tables: it passed the checks below then.
            if (const auto hit = conn->statements.find(assembled);
                hit != conn->statements.end() && !hit->second->busy) {
                // Kept for another writer: the owners are asked again for this one.
                for (const auto& a : hit->second->accesses)
                    if (auto why = RefusedAccess(a, site)) throw EDatabaseError(a.table, *why);
                cached = hit->second;
                stmt = cached->stmt;
                accesses = cached->accesses;
                return;
            }
            std::optional<std::string> refusal;
            t_capture = &accesses;
            t_writer = &site;
            t_refusal = &refusal;
            int rc = sqlite3_prepare_v2(conn->db, assembled.c_str(), static_cast<int>(assembled.size()),
                                        &stmt, nullptr);
            t_capture = nullptr;
            t_writer = nullptr;
            t_refusal = nullptr;
            if (rc != SQLITE_OK && refusal) {
                sqlite3_finalize(stmt);
                throw EDatabaseError("", *refusal, SQLITE_AUTH);
            }
            if (rc != SQLITE_OK) {
                std::string msg = sqlite3_errmsg(conn->db);
                const int code = sqlite3_extended_errcode(conn->db);
                sqlite3_finalize(stmt);
                stmt = nullptr;
                if (TakeMissingTable(msg, code)) continue;
                sql::Raise(code, "", msg + " in: " + label);
            }
            if (!TakeOwnFiles()) return;
            if (stmt) sqlite3_finalize(stmt);
            stmt = nullptr;
            // The foreign file must leave this connection so the name resolves to ours.
            // Releasing detaches the file from `conn->attached` and frees its slot: collect first.
            std::vector<fs::path> foreign;
            for (auto* s : conn->attached) {
                if (std::find(slots.begin(), slots.end(), s) == slots.end() && s->refs == 0)
                    foreign.push_back(s->path);
            }
            for (const auto& f : foreign) session.ReleaseFile(f);
        }
    }

    // What the statement writes into sized fields, read once for a kept statement; and the statement kept
    // for the next query of the text when it names its files alone (none found for it while it was
    // checked) and changes no table's layout.
    void KeepForReuse() {
        sizes = cached ? cached->sizes : WrittenSizes(*conn, accesses, prepared, stmt);
        if (!cached && stmt && slots.size() == refSlots.size() &&
            std::none_of(accesses.begin(), accesses.end(), [](const Access& a) { return a.ddl; })) {
            constexpr std::size_t kKeptStatements = 64;
            if (conn->statements.size() >= kKeptStatements) conn->ForgetStatements();
            auto made =
                std::make_shared<detail::CachedStatement>(detail::CachedStatement{stmt, accesses, sizes});
            // A text already kept (busy in a query that runs this one from its rows) keeps its own.
            if (conn->statements.emplace(prepared, made).second) cached = std::move(made);
        }
        if (cached) cached->busy = true;
    }

    // A table another process holds exclusively is not read or changed under it: a shared lock on every
    // file of the statement for as long as it runs.
    std::vector<detail::FileLock> LockFiles() const {
        std::vector<detail::FileLock> locks;
        locks.reserve(slots.size());
        for (auto* s : slots)
            locks.push_back(detail::FileLock::ForStatement(s->path, {s->device, s->inode}, s->label));
        return locks;
    }

    // Parameters: named first, then positional; each written into a sized field held to its size.
    void BindParameters(const std::vector<std::pair<std::string, Value>>& named,
                        const std::vector<std::pair<int, Value>>& positional) {
        const int count = sqlite3_bind_parameter_count(stmt);
        const auto bind = [&](int idx, const Value& v) {
            HoldBoundValue(sizes.get(), idx, v);
            sql::Bind(stmt, idx, v);
        };
        for (const auto& [name, v] : named) {
            for (char prefix : {':', '@', '$'}) {
                int idx = sqlite3_bind_parameter_index(stmt, (std::string(1, prefix) + name).c_str());
                if (idx > 0) bind(idx, v);
            }
        }
        for (const auto& [p, v] : positional)
            if (p >= 1 && p <= count) bind(p, v);
        keyed.sizes = sizes.get();
    }

    // A read joins the session's read scope; a write ends it on this connection (and joins the session's
    // transaction).
    void JoinReadOrWrite(std::optional<detail::ReadBatch>& readHold) {
        if (!session.InTransaction() && sqlite3_stmt_readonly(stmt))
            readHold.emplace(session, conn, true);
        else
            session.EnterTransaction(conn);
    }

    bool RowsHeld() const { return sizes && sizes->rowsHeld; }

    // Rows whose values are not all bound ones are held to the sizes as they are written.
    std::vector<detail::HeldRows::File> HeldFiles() const {
        std::vector<detail::HeldRows::File> files;
        if (RowsHeld())
            for (const FileSlot* s : RowsWrittenIn(*conn, accesses))
                files.push_back({s->schema, s->tableName, s->label, &s->def});
        return files;
    }

    // A step that failed: a keyed value past its field's size says so, the rest as SQLite does.
    [[noreturn]] void Failed(int rc, const std::string& what) const {
        if (keyed.misfit) throw EFieldValueError(sizes ? sizes->table : "", *keyed.misfit);
        try {
            sql::Fail(conn->db, rc, "", what + label);
        } catch (const EDamagedTable& e) {
            // The engine says the pages it read are damaged, not whose: a statement of several tables
            // names the one found so, for whoever tells the user which table to repair.
            const FileSlot* damaged = DamagedFileOf(conn->db, slots);
            throw EDamagedTable(damaged ? damaged->label : std::string(), e.Detail(), e.SqliteCode(),
                                damaged ? damaged->path : fs::path());
        } catch (const EDatabaseError& e) {
            // A full disk or a failing disk is told by the table it stopped: the one the statement reads,
            // or the one of several that it writes.
            if (typeid(e) != typeid(EDatabaseError)) throw;
            const FileSlot* whose = slots.size() == 1 ? slots.front() : nullptr;
            if (!whose)
                if (const auto written = RowsWrittenIn(*conn, accesses); written.size() == 1)
                    whose = written.front();
            if (!whose) throw;
            throw EDatabaseError(whose->label, e.Detail(), e.SqliteCode(), whose->path);
        }
    }

    // The statement run to its end once, its rows (a write's RETURNING) passed over.
    void StepOnce(std::int64_t* changed) {
        detail::HeldRows held(conn->db, HeldFiles());
        int rc;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        }
        if (rc != SQLITE_DONE) Failed(rc, "statement failed: ");
        held.Finish();
        if (changed) *changed += sqlite3_changes64(conn->db);
    }

    // The rows of a statement that returns them: to the reader as they come, or kept in `rows` (streamed one
    // at a time through `onRow` when it is given), their fields made with `fieldsFound` (at the first row
    // for a stream, told so, else after the last).
    void StepRows(std::vector<std::vector<Value>>& rows,
                  const std::function<void(const std::vector<FieldDef>&, bool streamed)>& fieldsFound,
                  const std::function<void()>* onRow,
                  const std::function<void(const Query::RowReader&)>* onReader) {
        int cols = sqlite3_column_count(stmt);
        if (cols == 0) throw EDatabaseError("", "the statement returns no rows: " + label);
        // A write that returns rows holds them as any other.
        detail::HeldRows held(conn->db, HeldFiles());
        int rc;
        if (onReader) {
            const Query::RowReader reader(stmt);
            while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) (*onReader)(reader);
            if (rc != SQLITE_DONE) Failed(rc, "query failed: ");
            held.Finish();
            return;
        }
        std::vector<FieldDef> defs;
        for (int c = 0; c < cols; ++c) {
            const char* name = sqlite3_column_name(stmt, c);
            const char* decl = sqlite3_column_decltype(stmt, c);
            std::optional<FieldDef> f;
            if (decl) f = ParseDeclaredType(name ? name : "", decl);
            if (!f) f = FieldDef{name ? name : "", FieldType::Memo, 0, false};
            defs.push_back(*f);
        }
        rows.clear();
        bool typed = false;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            // Streamed rows take turns in the one row kept.
            if (!onRow || rows.empty()) rows.emplace_back(static_cast<std::size_t>(cols));
            auto& row = rows.back();
            for (int c = 0; c < cols; ++c) sql::ColumnInto(stmt, c, row[static_cast<std::size_t>(c)]);
            if (!typed) {
                // Computed columns take their type from the first row's values.
                for (int c = 0; c < cols; ++c) {
                    if (sqlite3_column_decltype(stmt, c)) continue;
                    const Value& v = row[static_cast<std::size_t>(c)];
                    auto& d = defs[static_cast<std::size_t>(c)];
                    if (v.IsInteger())
                        d.type = FieldType::Long;
                    else if (v.IsFloat())
                        d.type = FieldType::Number;
                    else if (v.IsBytes())
                        d.type = FieldType::Blob;
                }
                typed = true;
                if (onRow) fieldsFound(defs, true);
            }
            if (onRow) (*onRow)();
        }
        if (rc != SQLITE_DONE) Failed(rc, "query failed: ");
        if (!onRow) fieldsFound(defs, false);
        held.Finish();
    }

    // One row's values through the statement of one row; they stay as they are until the next reset, so
    // they are bound without a copy.
    void StepOneRow(const std::vector<Value>& values, std::size_t columns, std::int64_t* changed) {
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
        for (std::size_t p = 0; p < values.size() && p < columns; ++p)
            sql::BindBorrowed(stmt, static_cast<int>(p + 1), values[p]);
        StepOnce(changed);
    }

    // The rows of a batch, each filled by the caller and held to the sizes of the fields it is written into.
    void StepBatch(std::size_t rows, const Query::ParameterFill& filler, std::int64_t* changed) {
        const auto columns = static_cast<std::size_t>(sqlite3_bind_parameter_count(stmt));
        const auto fill = [&](std::size_t r, std::vector<Value>& values) {
            filler(r, values);
            for (std::size_t p = 0; p < values.size() && p < columns; ++p)
                HoldBoundValue(sizes.get(), static_cast<int>(p + 1), values[p]);
        };
        // A plain insert of many rows goes to SQLite several rows to a statement: the same rows in the same
        // order, without the cost of a statement per row. A constraint failure undoes that statement alone,
        // and its rows go again one by one, so the rows before the one at fault stay and its error is
        // raised, as row by row.
        constexpr std::size_t kRowsPerInsert = 16;
        const std::size_t perInsert =
            columns == 0 ? 1 : std::min(kRowsPerInsert, std::max<std::size_t>(1, 999 / columns));
        sql::Statement many;
        if (perInsert > 1 && rows >= 2 * perInsert && !RowsHeld()) {
            const std::string text = ManyRowInsert(prepared, perInsert);
            if (!text.empty()) many = sql::Statement(conn->db, text, "");
        }
        std::vector<Value> row(columns);
        if (!many) {
            for (std::size_t r = 0; r < rows; ++r) {
                fill(r, row);
                StepOneRow(row, columns, changed);
            }
            return;
        }
        std::vector<std::vector<Value>> held(perInsert);
        std::size_t n = 0;
        const auto runHeld = [&] {
            const bool inTransaction = !sqlite3_get_autocommit(conn->db);
            int rc;
            {
                sql::ResetGuard reset(many);
                int index = 1;
                for (const auto& values : held)
                    for (std::size_t p = 0; p < columns; ++p, ++index)
                        if (p < values.size()) sql::BindBorrowed(many, index, values[p]);
                rc = sqlite3_step(many);
            }
            if (rc == SQLITE_DONE) {
                if (changed) *changed += sqlite3_changes64(conn->db);
            } else if ((rc & 0xff) == SQLITE_CONSTRAINT &&
                       inTransaction == !sqlite3_get_autocommit(conn->db)) {
                for (const auto& values : held) StepOneRow(values, columns, changed);
            } else {
                Failed(rc, "statement failed: ");
            }
            n = 0;
        };
        for (std::size_t r = 0; r < rows; ++r) {
            try {
                fill(r, row);
            } catch (...) {
                // The rows before this one are in, as when each goes as it is filled.
                for (std::size_t k = 0; k < n; ++k) StepOneRow(held[k], columns, changed);
                throw;
            }
            held[n] = row;
            if (++n == perInsert) runHeld();
        }
        for (std::size_t k = 0; k < n; ++k) StepOneRow(held[k], columns, changed);
    }

    // Tells every file written to, and re-reads the layout of altered ones.
    void TellWrites() {
        std::set<FileSlot*> written, altered;
        for (const auto& a : accesses) {
            if (!a.write) continue;
            for (auto* s : conn->attached)
                if (s->schema == a.schema) (a.ddl ? altered : written).insert(s);
        }
        if (!altered.empty()) conn->ForgetStatements();
        for (auto* s : altered) {
            s->FinalizeStatements();
            s->def = ReadTableDef(conn->db, s->schema, s->label);
            ++s->epoch;
            written.insert(s);
        }
        for (auto* s : written) session.NotifyChanged(s);
    }
};

}  // namespace

void Query::Run(bool wantRows, std::int64_t* changed, const Batch* batch, const std::function<void()>* onRow,
                const std::function<void(const RowReader&)>* onReader) {
    KeyedValuesScope keyed;
    keyed.values = keyedValues_;
    struct KeyedReset {
        KeyedValuesScope* before = t_keyedValues;
        ~KeyedReset() { t_keyedValues = before; }
    } keyedReset;
    t_keyedValues = keyedValues_ ? &keyed : nullptr;
    if (sql_.empty()) throw EDatabaseError("", "no SQL statement given");
    auto statements = SplitStatements(sql_);
    if (wantRows && statements.size() != 1) throw EDatabaseError("", "Open runs exactly one statement");
    const std::string label = sql_.size() > 60 ? sql_.substr(0, 60) + "..." : sql_;
    fs::path defaultDir;
    if (!databaseName_.empty()) defaultDir = session_.ResolveDirectory(databaseName_);

    // A stream's fields are made at its first row, when the row's computed columns have their types.
    const auto fieldsFound = [this](const std::vector<FieldDef>& defs, bool streamed) {
        BuildFields(defs);
        if (!streamed) return;
        active_ = true;
        pos_ = 0;
        bof_ = eof_ = false;
    };
    for (const auto& text : statements) {
        StatementRun statement(session_, databaseName_, site_, label, defaultDir, keyed);
        statement.GatherFiles(text);
        statement.Prepare();
        statement.KeepForReuse();
        const StatementUse use{statement.stmt, statement.cached};
        const std::vector<detail::FileLock> locks = statement.LockFiles();
        statement.BindParameters(named_, positional_);
        std::optional<detail::ReadBatch> readHold;
        statement.JoinReadOrWrite(readHold);
        if (wantRows)
            statement.StepRows(rows_, fieldsFound, onRow, onReader);
        else if (batch)
            statement.StepBatch(batch->rows, *batch->fill, changed);
        else
            statement.StepOnce(changed);
        statement.TellWrites();
    }
}

void Query::First() {
    pos_ = 0;
    bof_ = true;
    eof_ = rows_.empty();
}

void Query::Last() {
    pos_ = rows_.empty() ? 0 : rows_.size() - 1;
    eof_ = true;
    bof_ = rows_.empty();
}

void Query::Next() {
    if (pos_ + 1 < rows_.size()) {
        ++pos_;
        bof_ = false;
    } else {
        eof_ = true;
    }
}

void Query::Prior() {
    if (pos_ > 0) {
        --pos_;
        eof_ = false;
    } else {
        bof_ = true;
    }
}

const Value& Query::CurrentValue(int index) const {
    static const Value kNull;
    if (!active_ || rows_.empty()) return kNull;
    return rows_[pos_][static_cast<std::size_t>(index)];
}

}  // namespace qor::db
