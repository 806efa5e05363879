// Table files come from outside, in archives and saved versions: whatever their bytes, the check of a file
// from outside either refuses it with the engine's error or takes it, and a file it takes holds only tables
// and indexes on plain fields in the engine's two orders (no trigger, view, computed field, default, index
// of some rows or on an expression), whose every row reads back. Anything else (another exception, a crash,
// a file taken with SQL of its own, a row that cannot be read) is a finding.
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
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/Errors.h"
#include "platform/db/Schema.h"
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
    }
    sqlite3_close(db);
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
    if (taken) HoldOnlyPlainTables(file);
    std::error_code ec;
    fsys::remove(file, ec);
    return 0;
}
