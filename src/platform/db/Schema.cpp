/*
 * Translates field types between an enum, a one-letter code and the declared column type stored in
 * the SQLite schema, and builds and searches table layouts. One constant table drives the
 * translations, so a type's name, code, storage and sizing are changed in a single row.
 * DeclaredType writes a column's type and ParseDeclaredType accepts that form back, so the two
 * must change together. The searches return the first match, and nothing here keeps mutable state
 * or touches a file.
 */
#include "platform/db/Schema.h"

#include <array>
#include <charconv>

#include "platform/helper/AsciiText.h"

namespace qor::db {

namespace {

struct TypeInfo {
    FieldType type;
    std::string_view name;
    char code;
    StorageClass storage;
    bool hasSize;
};

// The names end up in the declared types of existing files: once one is renamed, ParseDeclaredType
// returns nullopt for columns written with the old word. Names and codes must stay unique because
// lookups stop at the first match, and codes must be upper case because FieldTypeFromCode folds
// only its argument.
constexpr std::array<TypeInfo, 17> kTypes{{
    {FieldType::Alpha, "ALPHA", 'A', StorageClass::Text, true},
    {FieldType::Number, "NUMBER", 'N', StorageClass::Real, false},
    {FieldType::Money, "MONEY", '$', StorageClass::Real, false},
    {FieldType::Short, "SHORT", 'S', StorageClass::Integer, false},
    {FieldType::Long, "LONG", 'I', StorageClass::Integer, false},
    {FieldType::BCD, "BCD", '#', StorageClass::Real, true},
    {FieldType::Date, "DATE", 'D', StorageClass::Text, false},
    {FieldType::Time, "TIME", 'T', StorageClass::Text, false},
    {FieldType::Timestamp, "TIMESTAMP", '@', StorageClass::Text, false},
    {FieldType::Memo, "MEMO", 'M', StorageClass::Text, true},
    {FieldType::FmtMemo, "FMTMEMO", 'F', StorageClass::Text, true},
    {FieldType::Graphic, "GRAPHIC", 'G', StorageClass::Blob, true},
    {FieldType::Ole, "OLE", 'O', StorageClass::Blob, true},
    {FieldType::Logical, "LOGICAL", 'L', StorageClass::Integer, false},
    {FieldType::AutoInc, "AUTOINC", '+', StorageClass::Integer, false},
    {FieldType::Blob, "BINARY", 'B', StorageClass::Blob, true},
    {FieldType::Bytes, "BYTES", 'Y', StorageClass::Blob, true},
}};

const TypeInfo& Info(FieldType t) {
    for (const auto& i : kTypes)
        if (i.type == t) return i;
    // Reached only for a value that has no row, which is then treated as the first row, Alpha;
    // keep that row first.
    return kTypes[0];
}

std::string_view StorageWord(StorageClass s) {
    switch (s) {
        case StorageClass::Integer:
            return "INTEGER";
        case StorageClass::Real:
            return "REAL";
        case StorageClass::Text:
            return "TEXT";
        case StorageClass::Blob:
            return "BLOB";
    }
    return "TEXT";
}

}  // namespace

// Cuts from the last dot, whatever the extension, then drops everything up to the last slash:
// "LIB/OBJECT.DB" becomes "LIB/OBJECT", then "OBJECT".
std::string TableDef::TableName() const {
    std::string n = name;
    auto dot = n.rfind('.');
    if (dot != std::string::npos) n.erase(dot);
    auto slash = n.find_last_of('/');
    if (slash != std::string::npos) n.erase(0, slash + 1);
    return n;
}

// The pointer leads into `fields`, so it is good only until that vector changes or the TableDef
// goes away.
const FieldDef* TableDef::FindField(std::string_view fieldName) const {
    for (const auto& f : fields)
        if (helper::EqualsNoCase(f.name, fieldName)) return &f;
    return nullptr;
}

int TableDef::FieldIndex(std::string_view fieldName) const {
    for (std::size_t i = 0; i < fields.size(); ++i)
        if (helper::EqualsNoCase(fields[i].name, fieldName)) return static_cast<int>(i);
    return -1;
}

const IndexDef* TableDef::FindIndex(std::string_view indexName) const {
    for (const auto& i : indexes)
        if (helper::EqualsNoCase(i.name, indexName)) return &i;
    return nullptr;
}

StorageClass StorageOf(FieldType type) { return Info(type).storage; }
std::string_view FieldTypeName(FieldType type) { return Info(type).name; }
char FieldTypeCode(FieldType type) { return Info(type).code; }
bool FieldTypeHasSize(FieldType type) { return Info(type).hasSize; }

std::optional<FieldType> FieldTypeFromName(std::string_view name) {
    for (const auto& i : kTypes)
        if (helper::EqualsNoCase(i.name, name)) return i.type;
    return std::nullopt;
}

std::optional<FieldType> FieldTypeFromCode(char code) {
    for (const auto& i : kTypes)
        if (i.code == helper::AsciiUpper(code)) return i.type;
    return std::nullopt;
}

// An Alpha of size 40 gives "ALPHA TEXT(40)"; a Short gives "SHORT INTEGER", its size left out.
// `required` is not part of the text.
std::string DeclaredType(const FieldDef& f) {
    const auto& info = Info(f.type);
    std::string t(info.name);
    t += ' ';
    t += StorageWord(info.storage);
    if (info.hasSize) {
        t += '(';
        t += std::to_string(f.size);
        t += ')';
    }
    return t;
}

// For "ALPHA TEXT(40)" the space is at 5 and the parenthesis at 10, so the type is "ALPHA", the
// size "40" and the storage word the 4 characters from 6, "TEXT". `required` stays false, as the
// text does not carry it.
std::optional<FieldDef> ParseDeclaredType(std::string_view fieldName, std::string_view declared) {
    auto sp = declared.find(' ');
    if (sp == std::string_view::npos) return std::nullopt;
    auto type = FieldTypeFromName(declared.substr(0, sp));
    if (!type) return std::nullopt;
    FieldDef f;
    f.name = std::string(fieldName);
    f.type = *type;
    auto open = declared.find('(');
    if (FieldTypeHasSize(*type)) {
        auto close = declared.find(')', open == std::string_view::npos ? 0 : open);
        if (open == std::string_view::npos || close == std::string_view::npos) return std::nullopt;
        auto num = declared.substr(open + 1, close - open - 1);
        auto [p, ec] = std::from_chars(num.data(), num.data() + num.size(), f.size);
        // The whole text between the parentheses must be a number: "()", "(4x)", a negative size
        // and one too large for int are all refused.
        if (ec != std::errc() || p != num.data() + num.size() || f.size < 0) return std::nullopt;
    } else if (open != std::string_view::npos) {
        return std::nullopt;
    }
    // The storage word must be the one the type's row gives, so "ALPHA INTEGER(40)" is refused. No
    // known type name holds a parenthesis, so `open` lies after `sp` here and the length cannot
    // wrap below zero.
    if (helper::UpperAscii(declared.substr(sp + 1, (open == std::string_view::npos ? declared.size() : open) -
                                                       sp - 1)) != StorageWord(Info(*type).storage))
        return std::nullopt;
    return f;
}

FieldDef Alpha(std::string name, int size, bool required) {
    return FieldDef{std::move(name), FieldType::Alpha, size, required};
}

FieldDef MakeField(std::string name, FieldType type, int size, bool required) {
    return FieldDef{std::move(name), type, size, required};
}

// Size 0 is also what ParseDeclaredType leaves for a type without a size, so the sizes agree when
// a built layout is compared with one read back.
FieldDef Short(std::string name, bool required) {
    return MakeField(std::move(name), FieldType::Short, 0, required);
}
FieldDef Long(std::string name, bool required) {
    return MakeField(std::move(name), FieldType::Long, 0, required);
}
FieldDef Logical(std::string name, bool required) {
    return MakeField(std::move(name), FieldType::Logical, 0, required);
}
FieldDef Memo(std::string name, int size) { return MakeField(std::move(name), FieldType::Memo, size); }

TableDef MakeTable(std::string name, std::vector<FieldDef> fields, std::vector<std::string> primaryKey,
                   std::vector<IndexDef> indexes) {
    TableDef d;
    d.name = std::move(name);
    d.fields = std::move(fields);
    d.primaryKey = std::move(primaryKey);
    d.indexes = std::move(indexes);
    return d;
}

std::string QuoteIdent(std::string_view ident) {
    std::string r;
    r.reserve(ident.size() + 2);
    r += '"';
    for (char c : ident) {
        // A quote inside the name is written twice, so A"B becomes "A""B" and cannot end the
        // identifier early.
        if (c == '"') r += '"';
        r += c;
    }
    r += '"';
    return r;
}

// With `first` 3 and `count` 2 the result is "?3, ?4"; a count of 0 gives an empty string. SQLite
// numbers parameters from 1, so `first` must be at least 1.
std::string ParameterMarks(int first, std::size_t count) {
    std::string marks;
    for (std::size_t i = 0; i < count; ++i)
        marks += (i ? ", ?" : "?") + std::to_string(first + static_cast<int>(i));
    return marks;
}

}  // namespace qor::db
