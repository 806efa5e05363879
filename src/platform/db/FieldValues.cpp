// The values each field type takes, and the check of a table's values against their fields.
#include "platform/db/FieldValues.h"

#include <sqlite3.h>

#include <algorithm>
#include <limits>
#include <vector>

#include "platform/db/Errors.h"
#include "platform/db/Sqlite.h"
#include "platform/db/TableFile.h"
#include "platform/helper/Utf8.h"

namespace qor::db {

namespace {

// Whether `text` begins in `shape`: '9' stands for a digit, any other character for itself.
bool BeginsInShape(std::string_view text, std::string_view shape) {
    if (text.size() < shape.size()) return false;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        if (shape[i] == '9' ? !digit : text[i] != shape[i]) return false;
    }
    return true;
}

// Characters as SQLite's length() steps over them: a byte that starts a sequence takes the bytes that
// continue it, any other byte is a character of its own; past a zero byte too, where length() stops.
std::int64_t CharactersOf(const unsigned char* text, int bytes) {
    std::int64_t chars = 0;
    for (int i = 0; i < bytes; ++chars)
        if (text[i++] >= 0xC0)
            while (i < bytes && (text[i] & 0xC0) == 0x80) ++i;
    return chars;
}

// A text of `bytes` bytes keeps to an ALPHA field: no longer in bytes than it has characters, or no more
// characters (as SQLite counts them) than it has.
bool AlphaFits(const FieldDef& f, const unsigned char* text, std::uint64_t bytes) {
    return bytes <= static_cast<std::uint64_t>(std::max(f.size, 0)) ||
           CharactersOf(text, static_cast<int>(std::min<std::uint64_t>(
                                  bytes, static_cast<std::uint64_t>(std::numeric_limits<int>::max())))) <=
               f.size;
}

bool IsMemoType(FieldType t) { return t == FieldType::Memo || t == FieldType::FmtMemo; }
bool IsBlobType(FieldType t) {
    return t == FieldType::Blob || t == FieldType::Graphic || t == FieldType::Ole;
}

// The longest text a date, time or timestamp is written as ("2024-02-29 23:59:00.000").
std::uint64_t LongestMoment(FieldType t) {
    return t == FieldType::Date ? 10 : t == FieldType::Time ? 12 : 23;
}

// "ALPHA(40)"; a memo's or blob's size (what of it the record keeps) says nothing of what it takes.
std::string SizedTypeText(const FieldDef& f) {
    std::string t(FieldTypeName(f.type));
    if (FieldTypeHasSize(f.type) && !IsMemoType(f.type) && !IsBlobType(f.type))
        t += "(" + std::to_string(f.size) + ")";
    return t;
}

// The field, and its row when the value lies in a table's file already: the row by its number there.
std::string FieldOf(const FieldDef& f, std::optional<std::int64_t> rowid = std::nullopt) {
    return "field \"" + helper::VisibleText(f.name) + "\"" +
           (rowid ? " of row " + std::to_string(*rowid) : "");
}

// Whether stored text is characters as a window writes them: well-formed UTF-8, and in one line of text no
// NUL, which the one-line boxes refuse as they refuse every control character. A multi-line box keeps a
// pasted NUL, so a memo may hold one.
bool IsCharacters(const unsigned char* text, int bytes, bool oneLine) {
    const std::string_view view(reinterpret_cast<const char*>(text), static_cast<std::size_t>(bytes));
    return (!oneLine || view.find('\0') == std::string_view::npos) && helper::IsValidUtf8(view);
}

// Whether a date, time or timestamp of the right length is one the program writes: its shape, and under
// ValueRule::AsWritten a day and time there are.
bool IsMoment(FieldType type, std::string_view text, ValueRule rule) {
    const bool real = rule == ValueRule::Readable;
    if (type == FieldType::Date)
        return text.size() == 10 && BeginsInShape(text, "9999-99-99") && (real || Date::Parse(text));
    if (type == FieldType::Timestamp)
        return BeginsInShape(text, "9999-99-99 99:99:") && (real || TimeStamp::Parse(text));
    return BeginsInShape(text, "99:99:") && (real || Time::Parse(text));
}

// The least an auto-increment number may be: the engine numbers rows from 1.
std::int64_t LeastAutoInc(ValueRule rule) { return rule == ValueRule::AsWritten ? 1 : -2147483648LL; }

const char* KindText(int kind) {
    switch (kind) {
        case SQLITE_INTEGER:
        case SQLITE_FLOAT:
            return "a number";
        case SQLITE_TEXT:
            return "text";
        default:
            return "bytes";
    }
}

const char* StorageText(StorageClass storage) {
    switch (storage) {
        case StorageClass::Integer:
            return "whole numbers";
        case StorageClass::Real:
            return "numbers";
        case StorageClass::Text:
            return "text";
        case StorageClass::Blob:
            break;
    }
    return "bytes";
}

std::string OfKind(const FieldDef& f, int kind, std::optional<std::int64_t> rowid) {
    return FieldOf(f, rowid) + " holds " + KindText(kind) + " where " + SizedTypeText(f) + " takes " +
           StorageText(StorageOf(f.type));
}

// `bytes` of a value of `f` held as `kind`, past what the field takes.
std::string OfSize(const FieldDef& f, int kind, std::uint64_t bytes,
                   std::optional<std::int64_t> rowid = std::nullopt) {
    std::string what = FieldOf(f, rowid) + " holds " + (kind == SQLITE_TEXT ? "a text of " : "") +
                       std::to_string(bytes) + " bytes; " + SizedTypeText(f) + " takes at most ";
    if (f.type == FieldType::Alpha)
        return what + std::to_string(f.size) + (f.size == 1 ? " character" : " characters");
    return what + std::to_string(MaxValueBytes(f));
}

// An ALPHA field's text of `characters`, past what it takes.
std::string OfCharacters(const FieldDef& f, std::int64_t characters,
                         std::optional<std::int64_t> rowid = std::nullopt) {
    return FieldOf(f, rowid) + " holds a text of " + std::to_string(characters) + " characters; " +
           SizedTypeText(f) + " takes at most " + std::to_string(f.size);
}

// The text SQLite stores a number as in a field of text ("12", "1.5", "100.0").
std::string NumberText(const Value& v) {
    if (v.IsInteger()) return std::to_string(v.AsInteger());
    char text[64];
    sqlite3_snprintf(sizeof text, text, "%!.15g", v.AsFloat());
    return text;
}

// A text of bytes that are no characters, or with a NUL in one line.
std::string NotCharacters(const FieldDef& f, std::string_view text,
                          std::optional<std::int64_t> rowid = std::nullopt) {
    return FieldOf(f, rowid) + (text.find('\0') != std::string_view::npos
                                    ? " holds a NUL character, which no line of text holds"
                                    : " holds bytes that are no characters");
}

// A date, time or timestamp of its length that there is none of.
std::string NotAMoment(const FieldDef& f, std::string_view text,
                       std::optional<std::int64_t> rowid = std::nullopt) {
    return FieldOf(f, rowid) + " holds \"" + helper::VisibleText(text) + "\", which is not " +
           (f.type == FieldType::Date   ? "a date"
            : f.type == FieldType::Time ? "a time"
                                        : "a date and time");
}

bool IsMomentType(FieldType t) {
    return t == FieldType::Date || t == FieldType::Time || t == FieldType::Timestamp;
}

// Why a value that FaultOfValue refused for `fault` does not fit: `f` holds it at `col` of `st` as `kind`,
// in row `rowid`.
std::string Misfit(const FieldDef& f, sqlite3_stmt* st, int col, int kind, ValueFault fault, ValueRule rule,
                   std::int64_t rowid) {
    if (fault == ValueFault::Text) {
        const std::string_view text(reinterpret_cast<const char*>(sqlite3_column_text(st, col)),
                                    static_cast<std::size_t>(sqlite3_column_bytes(st, col)));
        return NotCharacters(f, text, rowid);
    }
    switch (f.type) {
        case FieldType::Alpha:
            return OfCharacters(f, CharactersOf(sqlite3_column_text(st, col), sqlite3_column_bytes(st, col)),
                                rowid);
        case FieldType::Short:
            return FieldOf(f, rowid) + " holds " + std::to_string(sqlite3_column_int64(st, col)) +
                   "; SHORT takes -32768 to 32767";
        case FieldType::Long:
        case FieldType::AutoInc:
            return FieldOf(f, rowid) + " holds " + std::to_string(sqlite3_column_int64(st, col)) + "; " +
                   SizedTypeText(f) + " takes " +
                   std::to_string(f.type == FieldType::AutoInc ? LeastAutoInc(rule) : -2147483648LL) +
                   " to 2147483647";
        case FieldType::Logical:
            return FieldOf(f, rowid) + " holds " + std::to_string(sqlite3_column_int64(st, col)) +
                   "; LOGICAL takes 0 or 1";
        case FieldType::Date:
        case FieldType::Time:
        case FieldType::Timestamp: {
            const auto bytes = static_cast<std::uint64_t>(sqlite3_column_bytes(st, col));
            if (bytes > LongestMoment(f.type)) return OfSize(f, kind, bytes, rowid);
            const std::string_view text(reinterpret_cast<const char*>(sqlite3_column_text(st, col)), bytes);
            return NotAMoment(f, text, rowid);
        }
        default:
            return OfSize(f, kind, static_cast<std::uint64_t>(sqlite3_column_bytes(st, col)), rowid);
    }
}

// The connection's largest string or blob, for the life of the object: SQLite refuses to read a larger
// value (SQLITE_TOOBIG) before it takes memory for it.
class LongestValue {
  public:
    LongestValue(sqlite3* db, std::uint64_t bytes)
        : db_(db),
          before_(sqlite3_limit(
              db, SQLITE_LIMIT_LENGTH,
              static_cast<int>(std::min<std::uint64_t>(bytes, std::numeric_limits<int>::max())))) {}
    ~LongestValue() { sqlite3_limit(db_, SQLITE_LIMIT_LENGTH, before_); }
    LongestValue(const LongestValue&) = delete;
    LongestValue& operator=(const LongestValue&) = delete;

  private:
    sqlite3* db_;
    int before_;
};

// The value past `longest` bytes in the first row after `after` (none: from the first row), found and
// measured where it lies, without reading it.
std::string MeasuredInPlace(sqlite3* db, std::string_view schema, const std::string& table,
                            const TableDef& def, const std::string& from, std::optional<std::int64_t> after,
                            std::uint64_t longest, std::string_view label) {
    std::string kinds;
    for (const FieldDef& f : def.fields) kinds += ", typeof(" + QuoteIdent(f.name) + ")";
    sql::Statement row(
        db, "SELECT rowid" + kinds + " FROM " + from + " WHERE rowid > ?1 ORDER BY rowid LIMIT 1", label);
    sqlite3_bind_int64(row, 1, after.value_or(std::numeric_limits<std::int64_t>::min()));
    const int rc = sqlite3_step(row);
    if (rc != SQLITE_ROW) sql::Fail(db, rc, label, "");
    const sqlite3_int64 rowid = sqlite3_column_int64(row, 0);
    const std::string schemaName(schema);
    for (std::size_t i = 0; i < def.fields.size(); ++i) {
        const FieldDef& f = def.fields[i];
        const std::string kind =
            reinterpret_cast<const char*>(sqlite3_column_text(row, static_cast<int>(i) + 1));
        if (kind != "text" && kind != "blob") continue;
        sqlite3_blob* blob = nullptr;
        int bytes = -1;
        if (sqlite3_blob_open(db, schemaName.c_str(), table.c_str(), f.name.c_str(), rowid, 0, &blob) ==
            SQLITE_OK)
            bytes = sqlite3_blob_bytes(blob);
        sqlite3_blob_close(blob);
        if (bytes < 0 || static_cast<std::uint64_t>(bytes) <= longest) continue;
        const int sqliteKind = kind == "text" ? SQLITE_TEXT : SQLITE_BLOB;
        if (!StoredAs(StorageOf(f.type), sqliteKind)) return OfKind(f, sqliteKind, rowid);
        return OfSize(f, sqliteKind, static_cast<std::uint64_t>(bytes), rowid);
    }
    return "a value of row " + std::to_string(rowid) + " is larger than " + std::to_string(longest) +
           " bytes";
}

}  // namespace

std::uint64_t MaxValueBytes(const FieldDef& field) {
    const auto size = static_cast<std::uint64_t>(std::max(field.size, 0));
    switch (field.type) {
        case FieldType::Alpha:
            return 4 * size;
        case FieldType::Bytes:
            return size;
        case FieldType::Memo:
        case FieldType::FmtMemo:
            return kMaxMemoBytes;
        case FieldType::Blob:
        case FieldType::Graphic:
        case FieldType::Ole:
            return kMaxBlobBytes;
        case FieldType::Date:
        case FieldType::Time:
        case FieldType::Timestamp:
            return LongestMoment(field.type);
        default:
            return 8;
    }
}

bool HoldsSizedValues(FieldType type) {
    return type == FieldType::Alpha || type == FieldType::Bytes || IsMemoType(type) || IsBlobType(type);
}

std::optional<std::string> PastFieldSize(const FieldDef& field, std::string_view value, bool text) {
    if (FitsAtAGlance(field, value.size()) || !HoldsSizedValues(field.type)) return std::nullopt;
    const auto* bytes = reinterpret_cast<const unsigned char*>(value.data());
    if (field.type == FieldType::Alpha) {
        if (AlphaFits(field, bytes, value.size())) return std::nullopt;
        // Past what a count in an int reaches, the text is past every ALPHA field in bytes alone.
        if (value.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
            return OfSize(field, text ? SQLITE_TEXT : SQLITE_BLOB, value.size());
        return OfCharacters(field, CharactersOf(bytes, static_cast<int>(value.size())));
    }
    if (value.size() <= MaxValueBytes(field)) return std::nullopt;
    return OfSize(field, text ? SQLITE_TEXT : SQLITE_BLOB, value.size());
}

std::optional<std::string> PastFieldSize(const FieldDef& field, const Value& value) {
    if (!HoldsSizedValues(field.type)) return std::nullopt;
    if (const std::string* text = value.TextPtr()) return PastFieldSize(field, *text, true);
    if (const Bytes* bytes = value.BytesPtr())
        return PastFieldSize(field, {reinterpret_cast<const char*>(bytes->data()), bytes->size()}, false);
    if (value.IsInteger() || value.IsFloat()) return PastFieldSize(field, NumberText(value), true);
    return std::nullopt;
}

bool HoldsCheckedValues(FieldType type) { return HoldsSizedValues(type) || IsMomentType(type); }

std::optional<std::string> RefusedValue(const FieldDef& field, std::string_view value, bool text) {
    if (auto past = PastFieldSize(field, value, text)) return past;
    if (!text) return std::nullopt;
    const auto* bytes = reinterpret_cast<const unsigned char*>(value.data());
    // Past its size the value was refused above, so its length fits an int here.
    const int length = static_cast<int>(std::min<std::size_t>(value.size(), std::numeric_limits<int>::max()));
    switch (field.type) {
        case FieldType::Alpha:
        case FieldType::Memo:
        case FieldType::FmtMemo:
            if (IsCharacters(bytes, length, field.type == FieldType::Alpha)) return std::nullopt;
            return NotCharacters(field, value);
        case FieldType::Date:
        case FieldType::Time:
        case FieldType::Timestamp:
            if (value.size() > LongestMoment(field.type)) return OfSize(field, SQLITE_TEXT, value.size());
            if (IsMoment(field.type, value, ValueRule::AsWritten)) return std::nullopt;
            return NotAMoment(field, value);
        default:
            return std::nullopt;
    }
}

std::optional<std::string> RefusedValue(const FieldDef& field, const Value& value) {
    if (const std::string* text = value.TextPtr()) return RefusedValue(field, *text, true);
    return PastFieldSize(field, value);
}

bool StoredAs(StorageClass storage, int kind) {
    switch (storage) {
        case StorageClass::Integer:
            return kind == SQLITE_INTEGER;
        case StorageClass::Real:
            return kind == SQLITE_FLOAT || kind == SQLITE_INTEGER;
        case StorageClass::Text:
            return kind == SQLITE_TEXT;
        case StorageClass::Blob:
            return kind == SQLITE_BLOB;
    }
    return false;
}

ValueFault FaultOfValue(const FieldDef& f, sqlite3_stmt* st, int col, int kind, ValueRule rule) {
    const bool asWritten = rule == ValueRule::AsWritten;
    switch (f.type) {
        case FieldType::Alpha: {
            const auto* text = sqlite3_column_text(st, col);
            const int bytes = sqlite3_column_bytes(st, col);
            if (!AlphaFits(f, text, static_cast<std::uint64_t>(bytes))) return ValueFault::Size;
            return asWritten && kind == SQLITE_TEXT && !IsCharacters(text, bytes, true) ? ValueFault::Text
                                                                                        : ValueFault::None;
        }
        case FieldType::Memo:
        case FieldType::FmtMemo:
        case FieldType::Bytes:
        case FieldType::Blob:
        case FieldType::Graphic:
        case FieldType::Ole: {
            // A number is measured as the text SQLite would make of it; bytes are measured as they lie.
            const bool memoText =
                kind == SQLITE_TEXT && (f.type == FieldType::Memo || f.type == FieldType::FmtMemo);
            const unsigned char* text = kind == SQLITE_INTEGER || kind == SQLITE_FLOAT || memoText
                                            ? sqlite3_column_text(st, col)
                                            : nullptr;
            const int bytes = sqlite3_column_bytes(st, col);
            if (static_cast<std::uint64_t>(bytes) > MaxValueBytes(f)) return ValueFault::Size;
            return asWritten && memoText && !IsCharacters(text, bytes, false) ? ValueFault::Text
                                                                              : ValueFault::None;
        }
        case FieldType::Short:
            return kind != SQLITE_INTEGER ||
                           (sqlite3_column_int64(st, col) >= -32768 && sqlite3_column_int64(st, col) <= 32767)
                       ? ValueFault::None
                       : ValueFault::Size;
        case FieldType::Long:
        case FieldType::AutoInc: {
            const std::int64_t least = f.type == FieldType::AutoInc ? LeastAutoInc(rule) : -2147483648LL;
            return kind != SQLITE_INTEGER || (sqlite3_column_int64(st, col) >= least &&
                                              sqlite3_column_int64(st, col) <= 2147483647LL)
                       ? ValueFault::None
                       : ValueFault::Size;
        }
        case FieldType::Logical:
            return kind != SQLITE_INTEGER || sqlite3_column_int64(st, col) == 0 ||
                           sqlite3_column_int64(st, col) == 1
                       ? ValueFault::None
                       : ValueFault::Size;
        case FieldType::Date:
        case FieldType::Timestamp:
        case FieldType::Time: {
            if (kind != SQLITE_TEXT) return ValueFault::None;
            const std::string_view text(reinterpret_cast<const char*>(sqlite3_column_text(st, col)),
                                        static_cast<std::size_t>(sqlite3_column_bytes(st, col)));
            if (text.size() > LongestMoment(f.type)) return ValueFault::Size;
            return IsMoment(f.type, text, rule) ? ValueFault::None : ValueFault::Form;
        }
        default:
            return ValueFault::None;
    }
}

std::optional<std::string> ValuePastItsField(sqlite3* db, std::string_view schema, const std::string& table,
                                             const TableDef& def, std::string_view label, ValueRule rule) {
    if (def.fields.empty()) return std::nullopt;
    const std::string from = QuoteIdent(schema) + "." + QuoteIdent(table);
    std::string sqlText = "SELECT rowid";
    std::uint64_t longest = 0;
    for (const FieldDef& f : def.fields) {
        sqlText += ", " + QuoteIdent(f.name);
        longest = std::max(longest, MaxValueBytes(f));
    }
    // Prepared before the limit is lowered: the file's schema is read at its own length.
    sql::Statement st(db, sqlText + " FROM " + from + " ORDER BY rowid", label);
    std::optional<std::int64_t> last;
    int rc;
    {
        LongestValue limit(db, longest);
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            last = sqlite3_column_int64(st, 0);
            for (std::size_t i = 0; i < def.fields.size(); ++i) {
                const int col = static_cast<int>(i) + 1;
                const int kind = sqlite3_column_type(st, col);
                if (kind == SQLITE_NULL) continue;
                const FieldDef& f = def.fields[i];
                if (!StoredAs(StorageOf(f.type), kind)) return OfKind(f, kind, *last);
                if (const ValueFault fault = FaultOfValue(f, st, col, kind, rule); fault != ValueFault::None)
                    return Misfit(f, st, col, kind, fault, rule, *last);
            }
        }
    }
    if (rc == SQLITE_DONE) return std::nullopt;
    if ((rc & 0xff) != SQLITE_TOOBIG) sql::Fail(db, rc, label, "");
    sqlite3_reset(st);
    return MeasuredInPlace(db, schema, table, def, from, last, longest, label);
}

std::optional<std::string> FileValuePastItsField(const std::filesystem::path& file, ValueRule rule) {
    FileConnection conn(file, true);
    // Nothing of a definition of the sender's runs while the values are read.
    RefuseForeignSchema(conn.db, "main", conn.label);
    for (const std::string& table : TableNamesIn(conn.db, "main", conn.label))
        if (auto misfit = ValuePastItsField(
                conn.db, "main", table, ReadTableDef(conn.db, "main", conn.label, table), conn.label, rule))
            return misfit;
    return std::nullopt;
}

}  // namespace qor::db
