// Table layouts with the old engine's field types and sizes.
//
// Every NAME.DB file is an SQLite database that holds one table. Each column's declared type carries
// the field's type and size as "<TYPE> <STORAGE>(<size>)", e.g. "ALPHA TEXT(40)", "SHORT INTEGER",
// "LOGICAL INTEGER", "MEMO TEXT(240)", "BYTES BLOB(1)". The first word is the field type; the
// storage word only gives SQLite the right affinity (a declared "ALPHA(40)" alone would get NUMERIC
// affinity and turn the text "0123" into the number 123).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/helper/AsciiText.h"

namespace qor::db {

enum class FieldType {
    Alpha,      // A: text of at most Size characters
    Number,     // N: floating point
    Money,      // $: floating point
    Short,      // S: -32768..32767
    Long,       // I: 32-bit signed
    BCD,        // #: decimal, kept as floating point
    Date,       // D
    Time,       // T
    Timestamp,  // @
    Memo,       // M: text of any length
    FmtMemo,    // F: formatted memo, text of any length
    Graphic,    // G: bytes
    Ole,        // O: bytes
    Logical,    // L: true/false
    AutoInc,    // +: 32-bit, given by the engine
    Blob,       // B: bytes
    Bytes,      // Y: at most Size bytes
};

enum class StorageClass { Integer, Real, Text, Blob };

struct FieldDef {
    std::string name;
    FieldType type = FieldType::Alpha;
    int size = 0;  // Alpha: characters; Bytes: bytes; Memo/Blob: the size kept in the record; BCD: digits
    bool required = false;

    friend bool operator==(const FieldDef&, const FieldDef&) = default;
};

struct IndexDef {
    std::string name;
    std::vector<std::string> fields;
    bool unique = false;
    bool caseInsensitive = false;
    bool descending = false;

    friend bool operator==(const IndexDef&, const IndexDef&) = default;
};

// A table's layout. `name` is the file name as its owner spells it ("OBJECT.DB").
struct TableDef {
    std::string name;
    std::vector<FieldDef> fields;
    std::vector<std::string> primaryKey;  // empty: an unkeyed table, kept in entry order
    std::vector<IndexDef> indexes;

    // The table's name inside its file: the file name without ".DB".
    std::string TableName() const;
    const FieldDef* FindField(std::string_view fieldName) const;  // without regard to case
    int FieldIndex(std::string_view fieldName) const;             // -1 when absent
    const IndexDef* FindIndex(std::string_view indexName) const;  // without regard to case

    friend bool operator==(const TableDef&, const TableDef&) = default;
};

StorageClass StorageOf(FieldType type);
// "ALPHA", "SHORT", ... the first word of the declared type.
std::string_view FieldTypeName(FieldType type);
std::optional<FieldType> FieldTypeFromName(std::string_view name);
// The one-letter code of the old engine's table definitions ("A", "S", "$", "+", ...).
char FieldTypeCode(FieldType type);
std::optional<FieldType> FieldTypeFromCode(char code);
bool FieldTypeHasSize(FieldType type);

std::string DeclaredType(const FieldDef& field);
// Parses a declared type back; nullopt for a type not written by this engine.
std::optional<FieldDef> ParseDeclaredType(std::string_view fieldName, std::string_view declared);

// Builders for readable layouts in code.
FieldDef Alpha(std::string name, int size, bool required = false);
FieldDef MakeField(std::string name, FieldType type, int size = 0, bool required = false);
FieldDef Short(std::string name, bool required = false);
FieldDef Long(std::string name, bool required = false);
FieldDef Logical(std::string name, bool required = false);
FieldDef Memo(std::string name, int size = 0);
TableDef MakeTable(std::string name, std::vector<FieldDef> fields, std::vector<std::string> primaryKey = {},
                   std::vector<IndexDef> indexes = {});

// SQL identifier quoting: "name" with embedded quotes doubled.
std::string QuoteIdent(std::string_view ident);

// The parameter marks "?first, ?first+1, ..." of `count` values bound from position `first` on, so that
// a list of values reaches the SQL as parameters and never as text.
std::string ParameterMarks(int first, std::size_t count);

}  // namespace qor::db
