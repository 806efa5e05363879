// The input/output correlation with every input picked, and the gateway export, over 64 cabinets, on a
// project made by the program's installer, filled through the program's own routines and compiled, against
// one full read of the tables each reads with plain SQLite (one read transaction, a sized cache, every
// column of every row). The correlation must stay within five times that read, the export within three:
// the median of the rounds at each size, each taking turns with its read.
//   ./build/release/bench/qor_reports_iii_bench [objects...]
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "Bounds.h"
#include "InstalledProject.h"
#include "platform/db/Query.h"
#include "platform/db/Table.h"
#include "platform/db/TableDefs.h"
#include "platform/fs/FileOps.h"
#include "reports/CorrelationReport.h"
#include "reports/GatewayExport.h"

using namespace qor;

namespace {

constexpr int kCabinets = 64;

// A digest of the four exported files, so a change of speed is seen to leave their bytes as they were.
std::uint64_t Digest(const std::filesystem::path& directory, const std::string& stem) {
    std::uint64_t h = 1469598103934665603ull;
    for (const char* extension : reports::kGatewayExtensions) {
        for (std::uint8_t b : fs::ReadFileBytes(directory / (stem + extension)))
            h = (h ^ b) * 1099511628211ull;
        h = (h ^ 0xff) * 1099511628211ull;
    }
    return h;
}

// A digest of the correlation's three tables, row by row, so a change of speed is seen to leave them as
// they were.
std::uint64_t CorrelationDigest() {
    std::uint64_t h = 1469598103934665603ull;
    for (const char* table : {reports::kCorDevTable, reports::kCorResTable, reports::kCorDetTable}) {
        db::Table t("TAV_TEMP", table);
        t.Open();
        for (t.First(); !t.Eof(); t.Next()) {
            for (int f = 0; f < t.FieldCount(); ++f) {
                for (char c : t.Fields(f).AsString())
                    h = (h ^ static_cast<std::uint8_t>(c)) * 1099511628211ull;
                h = (h ^ 0xfe) * 1099511628211ull;
            }
            h = (h ^ 0xff) * 1099511628211ull;
        }
        t.Close();
    }
    return h;
}

std::vector<std::filesystem::path> Files(std::initializer_list<std::pair<const char*, const char*>> tables) {
    std::vector<std::filesystem::path> files;
    for (const auto& [alias, name] : tables) files.push_back(db::Table(alias, name).FilePath());
    return files;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
    if (sizes.empty()) sizes = {10000, 100000};
    for (int objects : sizes) {
        // The project as the user has one: made by the program's installer with the shipped library,
        // filled by the large-project generator through the program's own routines and compiled as
        // Rules > Compile compiles it; every input (the rules' smoke detectors) then picked.
        bench::InstalledLargeProject installation(bench::ShapeOfObjects(objects, kCabinets));
        bench::CompileProjectRules();
        db::Query("TAV_WORK", "UPDATE \"OBJECT.DB\" SET \"Is Selected Flag\" = (\"Label Text\" GLOB 'SMK_*')")
            .ExecSQL();
        db::Session::Default().ReleaseIdleFiles();

        std::size_t lines = 0;
        auto release = [] { db::Session::Default().ReleaseIdleFiles(); };
        const auto correlationFiles = Files({{"TAV_WORK", "OBJECT.DB"},
                                             {"TAV_WORK", "RULE_IN.DB"},
                                             {"TAV_WORK", "RO_DEV.DB"},
                                             {"TAV_WORK", "RO_PATRN.DB"},
                                             {"TAV_GLOBAL", "INPSTATE.DB"},
                                             {"TAV_GLOBAL", "OCOMMAND.DB"},
                                             {"TAV_GLOBAL", "DEV_TYPE.DB"}});
        bench::KeepBoundInRounds(
            "Correlation, " + std::to_string(objects) + " objects, " + std::to_string(objects / 10) +
                " rules",
            5.0, bench::Timed([&] {
                reports::CorrelationScratch scratch;
                if (reports::PrepareCorrelation({false, true, false, false}, reports::FixedTextMeasure(6),
                                                684) != reports::CorrelationEnd::Done)
                    std::abort();
                db::Table t("TAV_TEMP", reports::kCorDetTable);
                t.Open();
                lines = static_cast<std::size_t>(t.RecordCount());
                t.Close();
            }),
            bench::Timed([&] { bench::ReadFilesRaw(correlationFiles); }, release));
        std::uint64_t correlationDigest = 0;
        {
            reports::CorrelationScratch scratch;
            reports::PrepareCorrelation({false, true, false, false}, reports::FixedTextMeasure(6), 684);
            correlationDigest = CorrelationDigest();
        }
        release();

        reports::GatewayExportSettings settings;
        settings.projectName = "BENCH";
        const auto out = installation.Base() / "gateway";
        settings.queueCcuIndex = {1, 2, 3, 4};
        std::filesystem::create_directories(out);
        const auto gatewayFiles = Files({{"TAV_WORK", "OBJECT.DB"},
                                         {"TAV_WORK", "CABINET.DB"},
                                         {"TAV_WORK", "SENSOR.DB"},
                                         {"TAV_WORK", "MODULE.DB"},
                                         {"TAV_WORK", "DOV.DB"},
                                         {"TAV_WORK", "LOGICDEV.DB"},
                                         {"TAV_WORK", "AND.DB"},
                                         {"TAV_WORK", "GUARD.DB"},
                                         {"TAV_WORK", "MATRX.DB"},
                                         {"TAV_WORK", "Partition.DB"},
                                         {"TAV_WORK", "ASM.DB"},
                                         {"TAV_GLOBAL", "OCOMMAND.DB"}});
        bench::KeepBoundInRounds("Gateway export, " + std::to_string(objects) + " objects", 3.0,
                                 bench::Timed([&] {
                                     std::string error;
                                     if (!reports::ExportGatewayFiles(settings, out, error)) std::abort();
                                 }),
                                 bench::Timed([&] { bench::ReadFilesRaw(gatewayFiles); }, release));
        std::printf(
            "%7d objects: correlation of %zu lines, tables' digest %016llx; gateway files' digest %016llx\n",
            objects, lines, static_cast<unsigned long long>(correlationDigest),
            static_cast<unsigned long long>(Digest(out, reports::GatewayFileStem(settings.projectName))));
    }
    return bench::BenchExitStatus();
}
