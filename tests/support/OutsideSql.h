// SQL run on a table file as another program would run it, outside the engine: what a test plants in a
// file that comes from outside.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/db/Value.h"

namespace qor::test {

// Runs `sqlText` on `file`, made when missing; a statement that fails fails the test.
inline void ExecOutside(const std::filesystem::path& file, const std::string& sqlText) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr),
              SQLITE_OK);
    char* err = nullptr;
    const int rc = sqlite3_exec(db, sqlText.c_str(), nullptr, nullptr, &err);
    const std::string message = err ? err : "";
    sqlite3_free(err);
    sqlite3_close(db);
    ASSERT_EQ(rc, SQLITE_OK) << message;
}

// Runs one statement on `file` with `values` bound to ?1, ?2, ... as another program would: what a test
// plants in a file that no road of the program would write (a value past its field).
inline void ExecOutside(const std::filesystem::path& file, const std::string& sqlText,
                        const std::vector<db::Value>& values) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    const int prepared = sqlite3_prepare_v2(db, sqlText.c_str(), -1, &st, nullptr);
    int rc = prepared;
    if (prepared == SQLITE_OK) {
        for (std::size_t i = 0; i < values.size(); ++i) {
            const int at = static_cast<int>(i + 1);
            const db::Value& v = values[i];
            if (const std::string* text = v.TextPtr())
                sqlite3_bind_text(st, at, text->data(), static_cast<int>(text->size()), SQLITE_TRANSIENT);
            else if (const db::Bytes* bytes = v.BytesPtr())
                sqlite3_bind_blob(st, at, bytes->empty() ? "" : static_cast<const void*>(bytes->data()),
                                  static_cast<int>(bytes->size()), SQLITE_TRANSIENT);
            else if (v.IsInteger())
                sqlite3_bind_int64(st, at, v.AsInteger());
            else if (v.IsFloat())
                sqlite3_bind_double(st, at, v.AsFloat());
        }
        rc = sqlite3_step(st);
    }
    const std::string message = sqlite3_errmsg(db);
    sqlite3_finalize(st);
    sqlite3_close(db);
    ASSERT_EQ(rc, prepared == SQLITE_OK ? SQLITE_DONE : SQLITE_OK) << message;
}

// The definitions `file` holds as SQLite keeps them (tables, indexes, ...), in the order of their text;
// none when the file cannot be opened.
inline std::vector<std::string> StoredDefinitions(const std::filesystem::path& file) {
    std::vector<std::string> texts;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "SELECT sql FROM sqlite_master WHERE sql IS NOT NULL ORDER BY sql", -1, &st,
                           nullptr);
        while (sqlite3_step(st) == SQLITE_ROW)
            texts.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return texts;
}

}  // namespace qor::test
