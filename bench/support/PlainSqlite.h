// The plain-SQLite side of a benchmark's baseline: a checked call and a prepared statement, written as
// a competent hand-written program would, so that every baseline is measured the same way.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace qor::bench {

inline void Check(int rc, sqlite3* db) {
    if (rc != SQLITE_OK && rc != SQLITE_ROW && rc != SQLITE_DONE)
        throw std::runtime_error(std::string("sqlite: ") + sqlite3_errmsg(db));
}

// One prepared statement, reused through Done().
struct Stmt {
    sqlite3* db;
    sqlite3_stmt* s = nullptr;
    Stmt(sqlite3* d, const std::string& sql) : db(d) {
        Check(sqlite3_prepare_v2(d, sql.c_str(), -1, &s, nullptr), d);
    }
    ~Stmt() { sqlite3_finalize(s); }
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;
    Stmt& Bind(int i, int v) {
        sqlite3_bind_int(s, i, v);
        return *this;
    }
    Stmt& Bind(int i, const std::string& v) {
        sqlite3_bind_text(s, i, v.c_str(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Stmt& Bind(int i, const std::vector<std::uint8_t>& v) {
        sqlite3_bind_blob(s, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
        return *this;
    }
    // True while a row is there.
    bool Step() {
        const int rc = sqlite3_step(s);
        Check(rc, db);
        return rc == SQLITE_ROW;
    }
    // Ready for the next run; the bound values stay until bound again.
    void Done() { sqlite3_reset(s); }
    int Int(int i) const { return sqlite3_column_int(s, i); }
    std::string Text(int i) const {
        const auto* t = sqlite3_column_text(s, i);
        return t ? reinterpret_cast<const char*>(t) : "";
    }
};

// The benchmark's project for one size: built when first asked for, and again (after the previous one
// is gone) when the size changes, so that only one lives at a time.
template <typename Project>
Project& ProjectOfSize(int size) {
    static std::unique_ptr<Project> project;
    static int built = -1;
    if (built != size) {
        project.reset();
        project = std::make_unique<Project>(size);
        built = size;
    }
    return *project;
}

}  // namespace qor::bench
