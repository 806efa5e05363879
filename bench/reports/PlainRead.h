// What the reports' benchmarks share: filling project tables, the best hand-written read of a set of table
// files (each opened alone, one read transaction, a cache sized for it, every column of every row fetched),
// and a report held against that read in rounds.
#pragma once

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "Bounds.h"
#include "platform/db/GroupCommit.h"
#include "platform/db/Table.h"

namespace qor::bench {

// Appends `rows` rows to a project table in one transaction; `row` fills each row's values.
inline void Fill(const char* table, std::size_t rows,
                 const std::function<void(std::size_t, std::vector<db::Value>&)>& row) {
    db::Table t("TAV_WORK", table);
    db::Transaction tx(db::Session::Default(), {t.FilePath()});
    t.Open();
    t.AppendRows(rows, [&](std::size_t r, std::vector<db::Value>& v) { row(r, v); });
    t.Close();
    tx.Commit();
}

// The position of a project table's field in its row values.
inline int FieldIndex(const char* table, const char* field) {
    db::Table t("TAV_WORK", table);
    t.Open();
    return t.FieldByName(field).Index();
}

// `root` holds the installation directory "qor3"; the files are named below it ("WORK/OBJECT.DB").
inline double ReadRaw(const std::filesystem::path& root, const std::vector<const char*>& files) {
    const auto start = std::chrono::steady_clock::now();
    std::int64_t sum = 0;
    for (const char* rel : files) {
        sum += bench::ReadFileRaw(root / "qor3" / rel);
    }
    benchmark::DoNotOptimize(sum);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

template <typename F>
double Seconds(F f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// `unit` names what the size counts ("objects", "devices"); the report (`ours`, which gives its seconds)
// against the plain read of the tables it reads, `files` below `root`, the two taking turns in rounds and
// kept within `bound` times the read (Bounds.h).
inline bool KeepReportBound(const char* name, const char* unit, long size, double bound,
                            const std::function<double()>& ours, const std::filesystem::path& root,
                            const std::vector<const char*>& files) {
    return KeepBoundInRounds(std::string(name) + ", " + std::to_string(size) + " " + unit, bound, ours,
                             [&] { return ReadRaw(root, files); });
}

}  // namespace qor::bench
