// Which values a statement writes into which sized fields, read from its text.
#include "platform/db/WriteSizes.h"

#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <span>

#include "platform/db/Errors.h"
#include "platform/db/FieldValues.h"
#include "platform/helper/AsciiText.h"

namespace qor::db::detail {

namespace {

enum class Kind { Word, Name, Text, Number, Mark, Punct };

struct Token {
    Kind kind;
    std::string_view text;
};

bool IdentChar(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '$' || c >= 0x80;
}
bool Digit(unsigned char c) { return c >= '0' && c <= '9'; }

// The index just past the quoted run opening at `at`, quotes doubled inside it; none when it never closes.
std::optional<std::size_t> PastQuote(std::string_view s, std::size_t at, char close) {
    for (std::size_t i = at + 1; i < s.size(); ++i)
        if (s[i] == close) {
            if (close != ']' && i + 1 < s.size() && s[i + 1] == close) {
                ++i;
                continue;
            }
            return i + 1;
        }
    return std::nullopt;
}

// The statement's tokens as SQLite reads them, comments left out; none for a text SQLite would not take.
std::optional<std::vector<Token>> Tokens(std::string_view s) {
    std::vector<Token> out;
    std::size_t i = 0;
    const auto next = [&](std::size_t at) -> unsigned char { return at < s.size() ? s[at] : '\0'; };
    while (i < s.size()) {
        const unsigned char c = s[i];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
            ++i;
            continue;
        }
        if (c == '-' && next(i + 1) == '-') {
            const std::size_t end = s.find('\n', i);
            i = end == std::string_view::npos ? s.size() : end + 1;
            continue;
        }
        if (c == '/' && next(i + 1) == '*') {
            const std::size_t end = s.find("*/", i + 2);
            i = end == std::string_view::npos ? s.size() : end + 2;
            continue;
        }
        const std::size_t start = i;
        Kind kind = Kind::Punct;
        if (c == '\'' || c == '"' || c == '`' || c == '[') {
            const auto end = PastQuote(s, i, c == '[' ? ']' : static_cast<char>(c));
            if (!end) return std::nullopt;
            i = *end;
            kind = c == '\'' ? Kind::Text : Kind::Name;
        } else if (c == '?') {
            for (++i; Digit(next(i));) ++i;
            kind = Kind::Mark;
        } else if ((c == ':' || c == '@' || c == '$') && IdentChar(next(i + 1))) {
            for (++i; IdentChar(next(i));) ++i;
            kind = Kind::Mark;
        } else if (Digit(c) || (c == '.' && Digit(next(i + 1)))) {
            for (++i; IdentChar(next(i)) || next(i) == '.' ||
                      ((next(i) == '+' || next(i) == '-') && (next(i - 1) == 'e' || next(i - 1) == 'E'));)
                ++i;
            kind = Kind::Number;
        } else if (IdentChar(c)) {
            while (IdentChar(next(i))) ++i;
            kind = Kind::Word;
        } else {
            static constexpr std::string_view kPairs[] = {
                "||", "<=", ">=", "<>", "!=", "==", "<<", ">>", "->"};
            const bool pair = std::any_of(std::begin(kPairs), std::end(kPairs),
                                          [&](std::string_view p) { return s.substr(i, 2) == p; });
            i += pair ? 2 : 1;
        }
        out.push_back({kind, s.substr(start, i - start)});
    }
    return out;
}

// A quoted name or text without its quotes, the quotes doubled inside it single again.
std::string Unquoted(std::string_view quoted) {
    std::string plain;
    const char close = quoted.front() == '[' ? ']' : quoted.front();
    for (std::size_t i = 1; i + 1 < quoted.size(); ++i) {
        plain += quoted[i];
        if (quoted[i] == close && close != ']') ++i;
    }
    return plain;
}

// A name as SQLite reads it: a word as it stands, a quoted name without its quotes.
std::string NameOf(const Token& t) { return t.kind == Kind::Name ? Unquoted(t.text) : std::string(t.text); }

// What one value of a VALUES row or of a SET is: a parameter, a caller's keyed value, a constant, or
// anything else.
struct ValueKind {
    enum { Parameter, Keyed, Constant, Other } kind = Other;
    std::size_t index = 0;  // the parameter's or keyed value's
    std::string constant;   // the constant's text, as stored
};

class Reader {
  public:
    Reader(const std::vector<Token>& tokens, sqlite3_stmt* stmt, const TableDef& def, WriteSizes& sizes)
        : t_(tokens), def_(def), sizes_(sizes) {
        NumberMarks(stmt);
    }

    // Reads the statement; false when it is of a shape not read here.
    bool Read() {
        if (Word("INSERT") || Word("REPLACE")) return Insert();
        if (Word("UPDATE")) return Update();
        return false;
    }

  private:
    // The parameter index of each mark, numbered as SQLite numbers them: "?" one past the highest so
    // far, "?NNN" its number, a name the number SQLite gave it. Marks of a text SQLite numbered otherwise
    // are not known.
    void NumberMarks(sqlite3_stmt* stmt) {
        marks_.assign(t_.size(), 0);
        int highest = 0;
        for (std::size_t i = 0; i < t_.size(); ++i) {
            if (t_[i].kind != Kind::Mark) continue;
            int index = 0;
            if (t_[i].text == "?") {
                index = highest + 1;
            } else if (t_[i].text.front() == '?') {
                std::from_chars(t_[i].text.data() + 1, t_[i].text.data() + t_[i].text.size(), index);
            } else {
                index = sqlite3_bind_parameter_index(stmt, std::string(t_[i].text).c_str());
            }
            if (index <= 0) {
                marksKnown_ = false;
                return;
            }
            marks_[i] = index;
            highest = std::max(highest, index);
        }
        marksKnown_ = highest == sqlite3_bind_parameter_count(stmt);
    }

    bool AtEnd() const { return at_ >= t_.size(); }
    bool IsWord(std::string_view w, std::size_t ahead = 0) const {
        return at_ + ahead < t_.size() && t_[at_ + ahead].kind == Kind::Word &&
               helper::EqualsNoCase(t_[at_ + ahead].text, w);
    }
    bool IsPunct(std::string_view p) const {
        return !AtEnd() && t_[at_].kind == Kind::Punct && t_[at_].text == p;
    }
    bool Word(std::string_view w) {
        if (!IsWord(w)) return false;
        ++at_;
        return true;
    }
    bool Punct(std::string_view p) {
        if (!IsPunct(p)) return false;
        ++at_;
        return true;
    }
    std::optional<std::string> Name() {
        if (AtEnd() || (t_[at_].kind != Kind::Word && t_[at_].kind != Kind::Name)) return std::nullopt;
        return NameOf(t_[at_++]);
    }
    // The written table's name, maybe qualified, and its alias.
    bool TableName() {
        if (!Name()) return false;
        if (Punct(".") && !Name()) return false;
        if (Word("AS") && !Name()) return false;
        return true;
    }

    // The fields of a list of names, its opening parenthesis read: "a, b, c)" (null: a field the table
    // lacks).
    bool Columns(std::vector<const FieldDef*>& columns) {
        do {
            const auto name = Name();
            if (!name) return false;
            columns.push_back(def_.FindField(*name));
        } while (Punct(","));
        return Punct(")");
    }

    // INSERT [OR ...] INTO table [(columns)] VALUES (...), ... | DEFAULT VALUES | SELECT ...
    bool Insert() {
        if (Word("OR") && !Name()) return false;
        if (!Word("INTO") || !TableName()) return false;
        std::vector<const FieldDef*> columns;
        if (Punct("(")) {
            if (!Columns(columns)) return false;
        } else {
            for (const FieldDef& f : def_.fields) columns.push_back(&f);
        }
        if (Word("DEFAULT")) return Word("VALUES") && Rest();
        if (!Word("VALUES")) {
            // The rows of a SELECT: their values are known only as they are written.
            for (const FieldDef* f : columns) Other(f);
            return true;
        }
        do {
            if (!Punct("(")) return false;
            for (std::size_t column = 0;; ++column) {
                const std::size_t from = at_;
                SkipValue({});
                if (from == at_ || column >= columns.size()) return false;
                Take(columns[column], from, at_);
                if (Punct(")")) {
                    if (column + 1 != columns.size()) return false;
                    break;
                }
                if (!Punct(",")) return false;
            }
        } while (Punct(","));
        return Rest();
    }

    // What may follow the rows: an upsert whose DO UPDATE writes values read only as it runs.
    bool Rest() {
        for (; !AtEnd(); ++at_)
            if (IsWord("DO") && IsWord("UPDATE", 1))
                for (const FieldDef& f : def_.fields) Other(&f);
        return true;
    }

    // UPDATE [OR ...] table [INDEXED BY name | NOT INDEXED] SET a = value, (b, c) = ..., ... [FROM ...]
    bool Update() {
        if (Word("OR") && !Name()) return false;
        if (!TableName()) return false;
        if (Word("INDEXED")) {
            if (!Word("BY") || !Name()) return false;
        } else if (Word("NOT") && !Word("INDEXED")) {
            return false;
        }
        if (!Word("SET")) return false;
        static constexpr std::string_view kEnds[] = {"FROM", "WHERE", "RETURNING", "ORDER", "LIMIT"};
        do {
            std::vector<const FieldDef*> columns;
            if (Punct("(")) {
                if (!Columns(columns)) return false;
            } else {
                const auto name = Name();
                if (!name) return false;
                columns.push_back(def_.FindField(*name));
            }
            if (!Punct("=")) return false;
            const std::size_t from = at_;
            SkipValue(kEnds);
            if (from == at_) return false;
            if (columns.size() == 1) {
                Take(columns.front(), from, at_);
            } else {
                for (const FieldDef* f : columns) Other(f);
            }
        } while (Punct(","));
        return true;
    }

    // Moves past one value: to the comma or closing parenthesis that ends it, or a word of `ends`, outside
    // any parentheses of its own.
    void SkipValue(std::span<const std::string_view> ends) {
        int depth = 0;
        for (; !AtEnd(); ++at_) {
            const Token& t = t_[at_];
            if (t.kind == Kind::Punct) {
                if (t.text == "(") ++depth;
                if ((t.text == ")" || t.text == ",") && depth == 0) return;
                if (t.text == ")") --depth;
            } else if (t.kind == Kind::Word && depth == 0) {
                for (std::string_view end : ends)
                    if (helper::EqualsNoCase(t.text, end)) return;
            }
        }
    }

    ValueKind KindOf(std::size_t from, std::size_t to) const {
        ValueKind v;
        const std::size_t n = to - from;
        const Token& first = t_[from];
        if (n == 1 && first.kind == Kind::Mark && marksKnown_) {
            v.kind = ValueKind::Parameter;
            v.index = static_cast<std::size_t>(marks_[from]);
        } else if (n == 1 && first.kind == Kind::Text) {
            v.kind = ValueKind::Constant;
            v.constant = Unquoted(first.text);
        } else if (n == 1 && first.kind == Kind::Number &&
                   std::all_of(first.text.begin(), first.text.end(), [](char c) { return Digit(c); })) {
            // A whole number stored as a text takes no more characters than it is written with.
            v.kind = ValueKind::Constant;
            v.constant = std::string(first.text);
        } else if (n == 1 && first.kind == Kind::Word &&
                   (helper::EqualsNoCase(first.text, "NULL") || helper::EqualsNoCase(first.text, "TRUE") ||
                    helper::EqualsNoCase(first.text, "FALSE"))) {
            v.kind = ValueKind::Constant;
        } else if (n >= 6 && first.kind == Kind::Word && helper::EqualsNoCase(first.text, "row_value") &&
                   t_[from + 1].text == "(" && t_[to - 1].text == ")" && t_[to - 3].text == "," &&
                   t_[to - 2].kind == Kind::Number && OneCall(from + 1, to - 1)) {
            std::size_t column = 0;
            const std::string_view digits = t_[to - 2].text;
            if (std::from_chars(digits.data(), digits.data() + digits.size(), column).ptr ==
                digits.data() + digits.size()) {
                v.kind = ValueKind::Keyed;
                v.index = column;
            }
        }
        return v;
    }

    // Whether the parenthesis at `open` closes at `close` and the comma before `close` stands inside no
    // parentheses of its own.
    bool OneCall(std::size_t open, std::size_t close) const {
        int depth = 0;
        for (std::size_t i = open; i <= close; ++i) {
            if (t_[i].kind != Kind::Punct) continue;
            if (t_[i].text == "(") ++depth;
            if (t_[i].text == ")" && --depth == 0 && i != close) return false;
            if (t_[i].text == "," && i == close - 2 && depth != 1) return false;
        }
        return depth == 0;
    }

    // The value at tokens [from, to) written into field `f` (null: a field the table lacks).
    void Take(const FieldDef* f, std::size_t from, std::size_t to) {
        if (!f) return Held();
        if (!HoldsCheckedValues(f->type)) return;
        const ValueKind v = KindOf(from, to);
        switch (v.kind) {
            case ValueKind::Parameter:
                return Into(sizes_.params, v.index, *f);
            case ValueKind::Keyed:
                return Into(sizes_.keyed, v.index, *f);
            case ValueKind::Constant:
                if (RefusedValue(*f, v.constant, true)) Held();
                return;
            case ValueKind::Other:
                return Held();
        }
    }
    void Other(const FieldDef* f) {
        if (!f || HoldsCheckedValues(f->type)) Held();
    }
    void Held() { sizes_.rowsHeld = true; }
    // One value into one field; a value written into two sized fields of other sizes is held as the rows
    // are written (into two of the same size, as the first: a misfit names that one).
    void Into(std::vector<std::optional<FieldDef>>& into, std::size_t index, const FieldDef& f) {
        if (into.size() <= index) into.resize(index + 1);
        if (!into[index]) {
            into[index] = f;
        } else if (into[index]->type != f.type || into[index]->size != f.size) {
            Held();
        }
    }

    const std::vector<Token>& t_;
    const TableDef& def_;
    WriteSizes& sizes_;
    std::vector<int> marks_;
    bool marksKnown_ = true;
    std::size_t at_ = 0;
};

std::optional<std::string> Misfit(const std::vector<std::optional<FieldDef>>& fields, std::size_t index,
                                  const Value& value) {
    if (index >= fields.size() || !fields[index]) return std::nullopt;
    return RefusedValue(*fields[index], value);
}

}  // namespace

std::optional<std::string> WriteSizes::KeyedMisfit(std::size_t n, const Value& value) const {
    return Misfit(keyed, n, value);
}

WriteSizes ReadWriteSizes(std::string_view sql, sqlite3_stmt* stmt, const TableDef& def, std::string table) {
    WriteSizes sizes;
    sizes.table = std::move(table);
    const auto tokens = Tokens(sql);
    bool read = false;
    if (tokens) {
        Reader reader(*tokens, stmt, def, sizes);
        read = reader.Read();
    }
    if (!read) {
        // A write of a shape not read here: whatever it writes is held as it is written.
        sizes.params.clear();
        sizes.keyed.clear();
        sizes.rowsHeld = std::any_of(def.fields.begin(), def.fields.end(),
                                     [](const FieldDef& f) { return HoldsCheckedValues(f.type); });
    }
    return sizes;
}

namespace {
constexpr const char* kSavepoint = "SAVEPOINT qor_field_sizes";
constexpr const char* kUndo = "ROLLBACK TO qor_field_sizes";
constexpr const char* kRelease = "RELEASE qor_field_sizes";

// Whether a row's value is the one it held before the change: the same kind and the same bytes.
bool SameValue(sqlite3_value* a, sqlite3_value* b) {
    const int kind = sqlite3_value_type(a);
    if (kind != sqlite3_value_type(b)) return false;
    if (kind == SQLITE_INTEGER) return sqlite3_value_int64(a) == sqlite3_value_int64(b);
    if (kind == SQLITE_FLOAT) return sqlite3_value_double(a) == sqlite3_value_double(b);
    const void* x =
        kind == SQLITE_TEXT ? static_cast<const void*>(sqlite3_value_text(a)) : sqlite3_value_blob(a);
    const void* y =
        kind == SQLITE_TEXT ? static_cast<const void*>(sqlite3_value_text(b)) : sqlite3_value_blob(b);
    const int bytes = sqlite3_value_bytes(a);
    return bytes == sqlite3_value_bytes(b) &&
           (bytes == 0 || std::memcmp(x, y, static_cast<std::size_t>(bytes)) == 0);
}

// Why the value SQLite is about to write is past the field's size or otherwise what the import refuses;
// nothing when it may be written. `kept`: the row held this value before the change, which is only held
// to its size: a change of another field of an older row is never refused for what this one held (the
// verify names it and the repair mends it).
std::optional<std::string> WrittenMisfit(const FieldDef& f, sqlite3_value* v, bool kept) {
    switch (sqlite3_value_type(v)) {
        case SQLITE_TEXT: {
            const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(v));
            const std::string_view value(text ? text : "", static_cast<std::size_t>(sqlite3_value_bytes(v)));
            return kept ? PastFieldSize(f, value, true) : RefusedValue(f, value, true);
        }
        case SQLITE_BLOB: {
            const auto* bytes = static_cast<const char*>(sqlite3_value_blob(v));
            return PastFieldSize(f, {bytes ? bytes : "", static_cast<std::size_t>(sqlite3_value_bytes(v))},
                                 false);
        }
        case SQLITE_INTEGER:
            return PastFieldSize(f, Value(static_cast<std::int64_t>(sqlite3_value_int64(v))));
        case SQLITE_FLOAT:
            return PastFieldSize(f, Value(sqlite3_value_double(v)));
        default:
            return std::nullopt;
    }
}
}  // namespace

HeldRows::HeldRows(sqlite3* db, std::vector<File> files) : db_(db), files_(std::move(files)) {
    if (files_.empty()) return;
    began_ = sqlite3_get_autocommit(db_) != 0;
    char* error = nullptr;
    const int rc = sqlite3_exec(db_, kSavepoint, nullptr, nullptr, &error);
    const std::string why = error ? error : sqlite3_errstr(rc);
    sqlite3_free(error);
    if (rc != SQLITE_OK)
        throw EDatabaseError(files_.front().label, "cannot hold the rows written: " + why, rc);
    open_ = true;
    sqlite3_preupdate_hook(db_, &HeldRows::Watch, this);
}

HeldRows::~HeldRows() {
    if (open_) Leave(true);
}

void HeldRows::Watch(void* self, sqlite3* db, int op, const char* schema, const char* table, long long,
                     long long) {
    auto& held = *static_cast<HeldRows*>(self);
    if (held.misfit_ || (op != SQLITE_INSERT && op != SQLITE_UPDATE) || !schema || !table) return;
    for (const File& file : held.files_) {
        if (file.schema != schema || !helper::EqualsNoCase(file.table, table)) continue;
        const int columns = std::min(sqlite3_preupdate_count(db), static_cast<int>(file.def->fields.size()));
        for (int i = 0; i < columns; ++i) {
            const FieldDef& f = file.def->fields[static_cast<std::size_t>(i)];
            sqlite3_value* v = nullptr;
            if (!HoldsCheckedValues(f.type) || sqlite3_preupdate_new(db, i, &v) != SQLITE_OK || !v) continue;
            sqlite3_value* before = nullptr;
            const bool kept = op == SQLITE_UPDATE && sqlite3_preupdate_old(db, i, &before) == SQLITE_OK &&
                              before && SameValue(before, v);
            if (auto why = WrittenMisfit(f, v, kept)) {
                held.misfit_.emplace(file.label, std::move(*why));
                return;
            }
        }
        return;
    }
}

void HeldRows::Leave(bool undo) {
    sqlite3_preupdate_hook(db_, nullptr, nullptr);
    open_ = false;
    // A failure that ended the whole transaction took the savepoint with it: there is nothing left to undo.
    if (began_) {
        if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        return;
    }
    if (undo) sqlite3_exec(db_, kUndo, nullptr, nullptr, nullptr);
    sqlite3_exec(db_, kRelease, nullptr, nullptr, nullptr);
}

void HeldRows::Finish() {
    if (!open_) return;
    if (misfit_) {
        Leave(true);
        throw EFieldValueError(misfit_->first, misfit_->second);
    }
    sqlite3_preupdate_hook(db_, nullptr, nullptr);
    // Outside a transaction the release commits the statement's rows, and may fail as a commit does.
    char* error = nullptr;
    const int rc = sqlite3_exec(db_, kRelease, nullptr, nullptr, &error);
    if (rc == SQLITE_OK) {
        open_ = false;
        return;
    }
    const std::string why = error ? error : sqlite3_errstr(rc);
    const int code = sqlite3_extended_errcode(db_);
    sqlite3_free(error);
    Leave(true);
    throw EDatabaseError(files_.front().label, "cannot keep the rows written: " + why, code);
}

}  // namespace qor::db::detail
