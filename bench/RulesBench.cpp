// A rules file of ten thousand rules read, cut, stored in RULE.DB and parsed as the compiler's syntax
// pass does: the whole must stay well under a second, however many rules a project has.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/CoreTables.h"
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

std::string RulesFile(int n) {
    std::string text = "{ a project of many rules }\r\n";
    for (int i = 0; i < n; ++i) {
        text +=
            "[Rule " + std::to_string(i) + "] ALARM SMOKE 'FLOOR_" + std::to_string(i % 40) + "_ZONE_*':\r\n";
        text += "   ON 'BELL_" + std::to_string(i % 40) + "_*', ACTIVATE -HIGH 'STROBE_<N+1:2>', { why }\r\n";
        text += "   PLAY 'EVAC' TO 'CH_1', SEND 'ACCT_1' MSG \"Fire on floor " + std::to_string(i % 40) +
                "\";\r\n";
    }
    return text;
}

TableRuleKeywords Keywords() {
    KeywordTable inputs;
    inputs.Add("ALARM", "ALM", 1);
    KeywordTable commands;
    commands.Add("ON", "", 1);
    commands.Add("ACTIVATE", "ACT", 9);
    commands.Add("PLAY", "", 2);
    commands.Add("SEND", "", 11);
    return TableRuleKeywords(std::move(inputs), std::move(commands));
}

void BM_LoadAndParseRules(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const auto dir =
        std::filesystem::temp_directory_path() / ("qor_rules_bench_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto file = dir / "PROJRULE.TXT";
    std::ofstream(file, std::ios::binary) << RulesFile(n);
    const TableRuleKeywords keywords = Keywords();
    for (auto _ : state) {
        state.PauseTiming();
        db::CreateTable(dir, RuleTableDef(), true);
        state.ResumeTiming();
        const RuleLoadResult load = LoadRuleFile(file, false, dir.string());
        if (load.status != RuleLoadResult::Status::Stored ||
            load.cut.rules.size() != static_cast<std::size_t>(n))
            state.SkipWithError("the rules did not load");
        db::Query rows;
        rows.SetDatabaseName(dir.string());
        rows.SetSQL("SELECT \"Rule Text\" FROM RULE ORDER BY \"Rule Sequence\"");
        rows.Open();
        int errors = 0;
        for (rows.First(); !rows.Eof(); rows.Next())
            if (TryParseRule(rows.Fields(0).AsString(), keywords).error) ++errors;
        if (errors != 0) state.SkipWithError("a rule did not parse");
        rows.Close();
        db::Session::Default().ReleaseIdleFiles();
    }
    std::filesystem::remove_all(dir);
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_LoadAndParseRules)->Arg(10000)->Unit(benchmark::kMillisecond);

// The scratch object table is rebuilt at every compile; a project reaches 100,000 objects.
void BM_CopyObjectsToTemp(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const auto root =
        std::filesystem::temp_directory_path() / ("qor_prep_bench_" + std::to_string(::getpid()));
    const auto work = root / "WORK";
    const auto temp = root / "TEMP";
    std::filesystem::create_directories(work);
    std::filesystem::create_directories(temp);
    db::TableRegistry registry;
    core::RegisterCoreTables(registry);
    db::CreateTable(work, *registry.Find("OBJECT.DB"), true);
    {
        db::Table t(work.string(), "OBJECT.DB");
        db::Transaction tx(db::Session::Default(), {t.FilePath()});
        t.Open();
        for (int i = 0; i < n; ++i) {
            t.Append();
            t.FieldByName("Cabinet Number").SetAsInteger(1 + i / 20000);
            t.FieldByName("Slot Position").SetAsInteger(1 + (i / 1000) % 20);
            t.FieldByName("Device Address").SetAsInteger(i % 1000);
            t.FieldByName("Function Flag").SetAsString("L");
            t.FieldByName("DOV Address").SetAsInteger(0);
            t.FieldByName("Tav Index").SetAsInteger(3);
            t.FieldByName("Label Text").SetAsString("Smoke_detector_" + std::to_string(i));
            t.Post();
        }
        t.Close();
        tx.Commit();
    }
    rules::PreparationSettings settings;
    settings.workDatabase = work.string();
    settings.tempDatabase = temp.string();
    rules::PreCompilePreparation prep(settings);
    for (auto _ : state) prep.CopyObjectsToTemp();
    db::Session::Default().ReleaseIdleFiles();
    std::filesystem::remove_all(root);
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_CopyObjectsToTemp)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
