// What a value of each field type may be (its kind, its size, range or form), and the check of a table
// file's values against their fields that reads no value larger than its field may hold.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/db/Schema.h"
#include "platform/db/Value.h"

struct sqlite3;
struct sqlite3_stmt;

namespace qor::db {

// The most a memo (text) and a blob, graphic or OLE field (bytes) may hold, each by its kind. A memo holds
// what a user types or the program words (a description, a rule's text, a property list): a mebibyte is
// far more than any, and a window shows it whole. The largest bytes the program writes are a message
// list, which its codec bounds at 16 MiB (helper/MessageList.h); a voice message's samples are far less.
inline constexpr std::uint64_t kMaxMemoBytes = std::uint64_t{1} << 20;
inline constexpr std::uint64_t kMaxBlobBytes = std::uint64_t{16} << 20;

// The most bytes a value of `field` may take as it is stored: an Alpha's characters at four bytes each, a
// Bytes field's size, a memo's or blob's ceiling, the text of a date, time or timestamp; 8 for the types
// held as numbers.
std::uint64_t MaxValueBytes(const FieldDef& field);

// Whether the values of a field of `type` are held to a size: texts (ALPHA, memos) and bytes (BYTES,
// blobs).
bool HoldsSizedValues(FieldType type);

// Whether a text or bytes of `bytes` bytes fits `field` without a look at its characters: what every
// write asks first, so that a value well within its field costs a comparison.
inline bool FitsAtAGlance(const FieldDef& field, std::uint64_t bytes) {
    switch (field.type) {
        case FieldType::Alpha:
        case FieldType::Bytes:
            return bytes <= static_cast<std::uint64_t>(field.size > 0 ? field.size : 0);
        case FieldType::Memo:
        case FieldType::FmtMemo:
            return bytes <= kMaxMemoBytes;
        case FieldType::Blob:
        case FieldType::Graphic:
        case FieldType::Ole:
            return bytes <= kMaxBlobBytes;
        default:
            return true;
    }
}

// Why `value`, text (`text`) or bytes, is larger than `field` takes, in the words of ValuePastItsField
// below but for the row, which a value on its way has none of yet ("field \"Description\" holds a text of
// 1100026 bytes; MEMO takes at most 1048576"); nothing when
// it fits, and for a field that holds no sized values. The one rule of sizes: the check of a file from
// outside and every write of the engine hold a value to it, so that the program never stores what its own
// import refuses.
std::optional<std::string> PastFieldSize(const FieldDef& field, std::string_view value, bool text);
// The same for a value about to be written: text and bytes as they are, a number as the text SQLite
// makes of it in a field of text (what the check above measures).
std::optional<std::string> PastFieldSize(const FieldDef& field, const Value& value);

// Whether a field's values are held to more than their kind when they are written (RefusedValue): texts and
// bytes to their size, texts to being characters, dates, times and timestamps to being real ones.
bool HoldsCheckedValues(FieldType type);

// Why the import of a file from outside would refuse `value`, text (`text`) or bytes, in `field`, in the
// words ValuePastItsField below uses but for the row: past its size (PastFieldSize), text of bytes that are
// no characters, a NUL in an Alpha's one line of text, a date, time or timestamp there is none of
// ("field \"Date Of Download\" holds \"2026-02-30\", which is not a date"); nothing when it may be
// stored. The one rule of what a value may be: the engine holds every write to it, and the import's check
// (FaultOfValue under ValueRule::AsWritten) says the same of a value that lies in a file, so that nothing the
// program stores is refused when it comes back.
std::optional<std::string> RefusedValue(const FieldDef& field, std::string_view value, bool text);
// The same for a value about to be written; a number in a field of text is measured as the text SQLite
// makes of it.
std::optional<std::string> RefusedValue(const FieldDef& field, const Value& value);

// Whether a value SQLite holds as `kind` (SQLITE_INTEGER, ...) is stored as `storage` keeps its values.
bool StoredAs(StorageClass storage, int kind);

// How much of what the program writes a value is held to.
enum class ValueRule {
    // Everything a window or the program itself could have stored: besides Readable, a text is characters
    // (well-formed UTF-8, and an Alpha's without a NUL, which a one-line box refuses), a date, time or
    // timestamp is a real one (no 30 February, no month 13, no 25:61), and an auto-increment number is one
    // the engine gives (1 and up).
    AsWritten,
    // What reading the value safely takes: its kind, its size or range, a date's or time's shape. For the
    // values of a version the store holds already, which an open must not be refused for; the verify
    // names the rest.
    Readable,
};

// What keeps a value from its field.
enum class ValueFault {
    None,
    Size,  // longer than its field takes, or out of its type's range (an auto-increment below 1 as well)
    Text,  // bytes that are no characters, or a NUL character in one line of text
    Form,  // a date, time or timestamp of another form, or one there is none of
};
// What keeps the non-null value at column `col` of `st`, held as `kind`, from its field under `rule`. A
// value of another kind than its field's passes here (StoredAs tells), except where the size rule reads any
// value (Alpha, Bytes, memos and blobs).
ValueFault FaultOfValue(const FieldDef& field, sqlite3_stmt* st, int col, int kind,
                        ValueRule rule = ValueRule::AsWritten);

// The first value of table `table` in `schema` that is of another kind than its field's or does not keep
// to `rule`, said in a few words with the field, its row and the sizes ("field \"Class\" of row 1 holds a
// text of 52428800 bytes; ALPHA(1) takes at most 1 character"); nothing when every value fits. Only the
// fields of `def` are read, and no value past the largest any of them may hold is read into memory: such a
// value is measured where it lies. Raises EDatabaseError (EDamagedTable for damaged pages) when the rows
// cannot be read.
std::optional<std::string> ValuePastItsField(sqlite3* db, std::string_view schema, const std::string& table,
                                             const TableDef& def, std::string_view label,
                                             ValueRule rule = ValueRule::AsWritten);

// ValuePastItsField for every table of the table file `file`, read on a connection of its own once the
// file is known to hold nothing but its tables and indexes as this engine writes them (RefuseForeignSchema):
// the first value found, as there; nothing when every value fits. Raises as opening the file and
// RefuseForeignSchema do (EDamagedTable for a file not ours) and as ValuePastItsField does.
std::optional<std::string> FileValuePastItsField(const std::filesystem::path& file,
                                                 ValueRule rule = ValueRule::AsWritten);

}  // namespace qor::db
