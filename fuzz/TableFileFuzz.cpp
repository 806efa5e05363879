// Table files come from outside, in archives and saved versions: whatever their bytes, the check of a file
// from outside either refuses it with the engine's error or takes it, and a file it takes holds only tables
// and indexes on plain fields in the engine's two orders (no trigger, view, computed field, default, index
// of some rows or on an expression), whose every row reads back with every value of its field's kind and
// within its field's size or range. A file taken is then made a layout of the
// program's: that either refuses it with the engine's error, leaving it byte for byte, or leaves exactly
// that layout with every row the file had, which the check takes again and a second making leaves alone.
// Anything else (another exception, a crash, a file taken with SQL of its own, a row that cannot be read, a
// layout or a row count off after the making) is a finding.
//
// Input: the bytes of the file.

#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/Errors.h"
#include "platform/db/FieldValues.h"
#include "platform/db/Schema.h"
#include "platform/db/Session.h"
#include "platform/db/TableDefs.h"
#include "platform/db/TableFile.h"

namespace {

namespace fsys = std::filesystem;

[[noreturn]] void Finding(const std::string& what) {
    std::fprintf(stderr, "finding: %s\n", what.c_str());
    std::abort();
}

// The rows of `sqlText` on `db`, each column of each row; a statement that fails is a finding.
std::vector<std::vector<std::string>> Rows(sqlite3* db, const std::string& sqlText) {
    std::vector<std::vector<std::string>> rows;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sqlText.c_str(), -1, &st, nullptr) != SQLITE_OK)
        Finding("a file taken cannot be read: " + sqlText + ": " + sqlite3_errmsg(db));
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        auto& row = rows.emplace_back();
        for (int i = 0; i < sqlite3_column_count(st); ++i) {
            const auto* text = sqlite3_column_text(st, i);
            row.emplace_back(text ? reinterpret_cast<const char*>(text) : "");
        }
    }
    if (rc != SQLITE_DONE) Finding("a file taken cannot be read: " + sqlText + ": " + sqlite3_errmsg(db));
    sqlite3_finalize(st);
    return rows;
}

// A condition that holds for a value of `f` of another kind than its field's, or past its size or range,
// as SQL says it.
std::string PastItsField(const qor::db::FieldDef& f) {
    using qor::db::FieldType;
    const std::string c = qor::db::QuoteIdent(f.name);
    const std::string size = std::to_string(f.size);
    std::string kinds;
    switch (qor::db::StorageOf(f.type)) {
        case qor::db::StorageClass::Integer:
            kinds = "'integer'";
            break;
        case qor::db::StorageClass::Real:
            kinds = "'integer', 'real'";
            break;
        case qor::db::StorageClass::Text:
            kinds = "'text'";
            break;
        case qor::db::StorageClass::Blob:
            kinds = "'blob'";
            break;
    }
    std::string past = "typeof(" + c + ") NOT IN ('null', " + kinds + ")";
    const auto bytes = [&](std::uint64_t most) {
        return " OR length(CAST(" + c + " AS BLOB)) > " + std::to_string(most);
    };
    switch (f.type) {
        case FieldType::Alpha:
            return past + " OR length(" + c + ") > " + size;
        case FieldType::Bytes:
            return past + bytes(static_cast<std::uint64_t>(f.size));
        case FieldType::Memo:
        case FieldType::FmtMemo:
            return past + bytes(qor::db::kMaxMemoBytes);
        case FieldType::Blob:
        case FieldType::Graphic:
        case FieldType::Ole:
            return past + bytes(qor::db::kMaxBlobBytes);
        case FieldType::Short:
            return past + " OR " + c + " NOT BETWEEN -32768 AND 32767";
        case FieldType::Long:
        case FieldType::AutoInc:
            return past + " OR " + c + " NOT BETWEEN -2147483648 AND 2147483647";
        case FieldType::Logical:
            return past + " OR " + c + " NOT IN (0, 1)";
        case FieldType::Date:
            return past + " OR length(" + c + ") <> 10";
        case FieldType::Time:
            return past + " OR length(" + c + ") > 12";
        case FieldType::Timestamp:
            return past + " OR length(" + c + ") > 23";
        default:
            return past;
    }
}

// What a file the check took must be: asked of SQLite itself, not of the check's own reading.
void HoldOnlyPlainTables(const fsys::path& file) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        Finding("a file taken cannot be opened");
    for (const auto& object : Rows(db, "SELECT type, name, sql IS NULL FROM sqlite_master")) {
        const std::string& type = object[0];
        const std::string name = qor::db::QuoteIdent(object[1]);
        if (type == "index") {
            for (const auto& column : Rows(db, "PRAGMA index_xinfo(" + name + ")"))
                if (column[5] == "1" &&
                    (column[1] == "-2" || (column[4] != "BINARY" && column[4] != "NOCASE")))
                    Finding("a file taken has an index on an expression or in an order of its own");
            continue;
        }
        if (type != "table") Finding("a file taken holds a " + type);
        if (object[1].starts_with("sqlite_")) Finding("a file taken holds a table of SQLite's own");
        for (const auto& field : Rows(db, "PRAGMA table_xinfo(" + name + ")"))
            if (field[6] != "0" || !field[4].empty())
                Finding("a file taken has a computed field or a default");
        for (const auto& index : Rows(db, "PRAGMA index_list(" + name + ")"))
            if (index[4] != "0") Finding("a file taken has an index of some rows");
        Rows(db, "SELECT * FROM " + name);
        for (const auto& field : Rows(db, "PRAGMA table_info(" + name + ")"))
            if (const auto def = qor::db::ParseDeclaredType(field[1], field[2]))
                for (const auto& count :
                     Rows(db, "SELECT count(*) FROM " + name + " WHERE " + PastItsField(*def)))
                    if (count[0] != "0") Finding("a file taken holds a value past its field " + field[1]);
    }
    sqlite3_close(db);
}

std::string Bytes(const fsys::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::int64_t RowCount(const fsys::path& file) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        Finding("a file taken cannot be opened");
    std::int64_t count = 0;
    for (const auto& table : Rows(db, "SELECT name FROM sqlite_master WHERE type = 'table'"))
        count += std::stoll(Rows(db, "SELECT count(*) FROM " + qor::db::QuoteIdent(table[0]))[0][0]);
    sqlite3_close(db);
    return count;
}

// A layout of the program's, with fields the corpus's tables share spelt as they do (the key required), one
// of them wider, one of a longer type, one they lack and an auto-increment field.
qor::db::TableDef ProgramLayout() {
    using namespace qor::db;
    return MakeTable(
        "T.DB",
        {Alpha("Project Name", 8, true), Alpha("Version Number", 20), MakeField("N", FieldType::Long),
         MakeField("Id", FieldType::AutoInc), Alpha("Added", 5)},
        {"Project Name"}, {IndexDef{"ByN", {"N"}}});
}

void MadeTheProgramsLayout(const fsys::path& file) {
    static qor::db::Session session;
    const qor::db::TableDef layout = ProgramLayout();
    const std::string sent = Bytes(file);
    const std::int64_t rows = RowCount(file);
    qor::db::ConformResult made;
    try {
        made = qor::db::ConformTable(file, layout, session);
    } catch (const qor::db::EDatabaseError&) {
        if (Bytes(file) != sent) Finding("a file the making refused was changed");
        return;
    }
    if (!made.rewritten && Bytes(file) != sent) Finding("a file left alone was changed");
    try {
        qor::db::RefuseForeignOrDamagedFile(file);
    } catch (const qor::db::EDatabaseError& e) {
        Finding(std::string("a file made the program's layout is refused: ") + e.what());
    }
    if (!(qor::db::ReadLayout(file) == layout)) Finding("a file made the program's layout has another");
    if (made.rowsKept != (made.rewritten ? rows : 0) || RowCount(file) != rows)
        Finding("a file made the program's layout lost rows");
    HoldOnlyPlainTables(file);
    const std::string ours = Bytes(file);
    if (qor::db::ConformTable(file, layout, session).rewritten || Bytes(file) != ours)
        Finding("a file of the program's layout was made again");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const fsys::path dir = [] {
        std::string tmpl = (fsys::temp_directory_path() / "qor-fuzz-table-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) Finding("no scratch directory");
        return fsys::path(tmpl);
    }();
    const fsys::path file = dir / "T.DB";
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    bool taken = false;
    try {
        qor::db::RefuseForeignOrDamagedFile(file);
        taken = true;
    } catch (const qor::db::EDatabaseError&) {
    }
    if (taken) {
        HoldOnlyPlainTables(file);
        MadeTheProgramsLayout(file);
    }
    std::error_code ec;
    fsys::remove(file, ec);
    return 0;
}
