// The rules file of a project of 100,000 objects and ten thousand rules (made by the program's installer
// with the shipped library and filled through the program's own routines) read, cut, stored in RULE.DB
// and parsed against the shipped command table as the compiler's syntax pass does: the whole must stay well
// under a second, however many rules a project has: the median of the rounds against it.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "Bounds.h"
#include "InstalledProject.h"
#include "platform/db/Query.h"
#include "platform/db/Table.h"
#include "platform/db/TableDefs.h"
#include "rules/PreCompilePreparation.h"
#include "rules/RuleKeywords.h"
#include "rules/RuleStore.h"
#include "rules/RuleTables.h"

using namespace qor;
using namespace qor::rules;

namespace {

// The project as the user has one: made by the program's installer with the shipped library and filled by
// the large-project generator through the program's own routines (64 cabinets, 100,000 objects), with its
// rules file of 10,000 rules written for the shipped command table.
const bench::InstalledLargeProject& TheProject() {
    static const bench::InstalledLargeProject project(bench::ShapeOfObjects(100000));
    project.Use();
    return project;
}

void BM_LoadAndParseRules(benchmark::State& state) {
    const bench::InstalledLargeProject& project = TheProject();
    const int n = project.Made().rules;
    const auto dir = project.Work();
    const auto file = dir / "PROJRULE.TXT";
    // The command table the compiler reads: the shipped library's.
    const TableRuleKeywords keywords("TAV_GLOBAL");
    auto once = [&] {
        db::Session::Default().ReleaseIdleFiles();
        db::CreateTable(dir, RuleTableDef(), true);
        const auto start = std::chrono::steady_clock::now();
        const RuleLoadResult load = LoadRuleFile(file, false, dir.string());
        if (load.status != RuleLoadResult::Status::Stored ||
            load.cut.rules.size() != static_cast<std::size_t>(n))
            throw std::runtime_error("the rules did not load");
        db::Query rows;
        rows.SetDatabaseName(dir.string());
        rows.SetSQL("SELECT \"Rule Text\" FROM RULE ORDER BY \"Rule Sequence\"");
        rows.Open();
        int errors = 0;
        for (rows.First(); !rows.Eof(); rows.Next())
            if (TryParseRule(rows.Fields(0).AsString(), keywords).error) ++errors;
        if (errors != 0) throw std::runtime_error("a rule did not parse");
        rows.Close();
        db::Session::Default().ReleaseIdleFiles();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    // The limit is the second the header promises the user.
    for (auto _ : state)
        bench::KeepBoundsInRounds(
            {{std::to_string(n) + " rules read, cut, stored and parsed", 0, bench::kNoFloor, 1.0, 1.0}},
            [&](int) { return std::vector<double>{once()}; });
}
BENCHMARK(BM_LoadAndParseRules)->Unit(benchmark::kMillisecond)->Iterations(1);

// The scratch object table is rebuilt at every compile; a project reaches 100,000 objects.
void BM_CopyObjectsToTemp(benchmark::State& state) {
    const bench::InstalledLargeProject& project = TheProject();
    db::Query count("TAV_WORK", "SELECT COUNT(*) FROM \"OBJECT.DB\"");
    count.Open();
    const std::int64_t n = count.Fields(0).AsInteger();
    count.Close();
    rules::PreparationSettings settings;
    settings.workDatabase = project.Work().string();
    settings.tempDatabase = (project.Root() / "TEMP").string();
    rules::PreCompilePreparation prep(settings);
    for (auto _ : state) prep.CopyObjectsToTemp();
    db::Session::Default().ReleaseIdleFiles();
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_CopyObjectsToTemp)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

int main(int argc, char** argv) { return qor::bench::RunBenchmarksWithBounds(argc, argv); }
