// What the reports' benchmarks share: filling project tables, the best hand-written read of a set of table
// files (each opened alone, one read transaction, a cache sized for it, every column of every row fetched),
// the best of three runs, and the printed comparison.
#pragma once

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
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
double Best(F f) {
    double best = 1e9;
    for (int i = 0; i < 3; ++i) best = std::min(best, f());
    return best;
}

template <typename F>
double Seconds(F f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// `unit` names what the size counts ("objects", "devices"); the report's time against the plain read,
// kept within `bound` times it (Bounds.h).
inline void Report(benchmark::State& state, const char* name, const char* unit, double ours, double baseline,
                   double bound) {
    state.counters["ours_s"] = ours;
    state.counters["baseline_s"] = baseline;
    std::printf("%-36s %s %7lld: ours %.3f s, plain read %.3f s\n", name, unit,
                static_cast<long long>(state.range(0)), ours, baseline);
    KeepBound(state, std::string(name) + ", " + std::to_string(state.range(0)) + " " + unit, ours / baseline,
              bound);
}

}  // namespace qor::bench
