// The input/output correlation with every input picked, and the gateway export, over 64 cabinets, against
// one full read of the tables each reads with plain SQLite (one read transaction, a sized cache, every
// column of every row). The correlation must stay within five times that read, the export within three.
// Best of three runs at each size.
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
#include "cabinet/Registration.h"
#include "core/Registration.h"
#include "core/Subsystems.h"
#include "objects/Registration.h"
#include "platform/db/Table.h"
#include "platform/db/TableDefs.h"
#include "platform/fs/FileOps.h"
#include "platform/helper/MessageList.h"
#include "reports/CorrelationReport.h"
#include "reports/GatewayExport.h"
#include "reports/Registration.h"
#include "rules/Registration.h"
#include "workspace/Registration.h"

using namespace qor;

namespace {

constexpr int kCabinets = 64;

void Fill(const char* alias, const char* table, std::size_t rows,
          const std::function<void(std::size_t, db::Table&, std::vector<db::Value>&)>& fill) {
    db::Transaction transaction(db::Session::Default());
    db::Table t(alias, table);
    t.Open();
    t.AppendRows(rows, [&](std::size_t r, std::vector<db::Value>& v) { fill(r, t, v); });
    t.Close();
    transaction.Commit();
}

int Col(db::Table& t, const char* field) { return t.FieldByName(field).Index(); }

// Object n of `objects`: 64 cabinets, four loops of 500 addresses each; every tenth a signal, the rest
// smoke detectors.
struct Layout {
    int objects;
    int PerCabinet() const { return (objects + kCabinets - 1) / kCabinets; }
    void Key(int n, int& cabinet, int& slot, int& device) const {
        cabinet = n / PerCabinet() + 1;
        slot = 4 + (n % PerCabinet()) / 500;
        device = n % 500 + 1;
    }
};

void Populate(const Layout& l) {
    Fill("TAV_GLOBAL", "INPSTATE.DB", 2, [](std::size_t r, db::Table& t, std::vector<db::Value>& v) {
        v[Col(t, "Tav Index")] = 1;
        v[Col(t, "Map Response")] = r == 0 ? 2 : 1;
        v[Col(t, "Event Type")] = r == 0 ? "ALARM" : "TROUBLE";
    });
    Fill("TAV_GLOBAL", "OCOMMAND.DB", 3, [](std::size_t r, db::Table& t, std::vector<db::Value>& v) {
        v[Col(t, "Object Command")] = r == 2 ? 6 : 1;
        v[Col(t, "Object Index")] = r == 2 ? 1 : 5;
        v[Col(t, "Tav Index")] = r == 2 ? 0 : 33;
        v[Col(t, "Command Syntax")] = r == 2 ? 4 : 1;
        v[Col(t, "Tav Command")] = r == 0 ? "ON" : r == 1 ? "ACTIVATE" : "SHIFT";
        v[Col(t, "Device Type")] = r == 2 ? "PATTERN" : "SIGNAL";
    });
    Fill("TAV_GLOBAL", "DEV_TYPE.DB", 2, [](std::size_t r, db::Table& t, std::vector<db::Value>& v) {
        v[Col(t, "Tav Index")] = r == 0 ? 1 : 33;
        v[Col(t, "CCU Index")] = r == 0 ? 1 : 33;
        v[Col(t, "Device Type")] = r == 0 ? "SMOKE" : "SIGNAL";
        v[Col(t, "Use As Input")] = r == 0;
    });
    Fill("TAV_WORK", "CABINET.DB", kCabinets, [](std::size_t r, db::Table& t, std::vector<db::Value>& v) {
        v[Col(t, "Cabinet Number")] = static_cast<int>(r + 1);
        v[Col(t, "Cabinet Label")] = "CAB " + std::to_string(r + 1);
    });
    std::vector<std::uint8_t> message;
    helper::SaveQTavMsgStringList({"", "FIRST  FLOOR\r\nEAST WING", "FF", ""}, message);
    Fill("TAV_WORK", "OBJECT.DB", static_cast<std::size_t>(l.objects),
         [&](std::size_t r, db::Table& t, std::vector<db::Value>& v) {
             int cabinet, slot, device;
             l.Key(static_cast<int>(r), cabinet, slot, device);
             v[Col(t, "Cabinet Number")] = cabinet;
             v[Col(t, "Slot Position")] = slot;
             v[Col(t, "Device Address")] = device;
             v[Col(t, "Function Flag")] = "L";
             v[Col(t, "DOV Address")] = slot - 3;
             v[Col(t, "Tav Index")] = r % 10 == 0 ? 33 : 1;
             v[Col(t, "Label Text")] = "DEVICE " + std::to_string(r);
             v[Col(t, "Message")] = db::Bytes(message.begin(), message.end());
             v[Col(t, "Is Selected Flag")] = r % 10 != 0;
         });
    const int rules = l.objects / 10, signals = l.objects / 10;
    const auto keyOf = [&](int n, db::Table& t, std::vector<db::Value>& v) {
        int cabinet, slot, device;
        l.Key(n, cabinet, slot, device);
        v[Col(t, "Cabinet Number")] = cabinet;
        v[Col(t, "Slot Position")] = slot;
        v[Col(t, "Device Address")] = device;
        v[Col(t, "Function Flag")] = "L";
        v[Col(t, "DOV Address")] = slot - 3;
    };
    Fill("TAV_WORK", "RULE_IN.DB", static_cast<std::size_t>(rules),
         [&](std::size_t r, db::Table& t, std::vector<db::Value>& v) {
             int n = static_cast<int>((r * 7919) % static_cast<std::size_t>(l.objects));
             if (n % 10 == 0) n = (n + 1) % l.objects;
             keyOf(n, t, v);
             v[Col(t, "Rule Sequence")] = static_cast<int>(r + 1);
             v[Col(t, "Rule ID")] = static_cast<int>(r + 1);
             v[Col(t, "Map Response")] = 2;
         });
    Fill("TAV_WORK", "RO_DEV.DB", static_cast<std::size_t>(rules) * 3,
         [&](std::size_t r, db::Table& t, std::vector<db::Value>& v) {
             keyOf(static_cast<int>(((r * 131) % static_cast<std::size_t>(signals)) * 10), t, v);
             v[Col(t, "Rule Sequence")] = static_cast<int>(r / 3 + 1);
             v[Col(t, "Rule ID")] = static_cast<int>(r / 3 + 1);
             v[Col(t, "Object Command")] = 1;
             v[Col(t, "Object Index")] = 5;
         });
    Fill("TAV_WORK", "RO_PATRN.DB", static_cast<std::size_t>(rules),
         [&](std::size_t r, db::Table& t, std::vector<db::Value>& v) {
             v[Col(t, "Rule Sequence")] = static_cast<int>(r + 1);
             v[Col(t, "Rule ID")] = static_cast<int>(r + 1);
             v[Col(t, "Object Command")] = 6;
             v[Col(t, "Object Index")] = 1;
             v[Col(t, "Pattern")] = db::Bytes{0, 0, 1, 2, 0, 0, 0, 0};
         });
    db::Session::Default().ReleaseIdleFiles();
}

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

template <class F>
double Best(F f) {
    double best = 1e9;
    for (int i = 0; i < 3; ++i) {
        const auto start = std::chrono::steady_clock::now();
        f();
        best = std::min(best, bench::SecondsSince(start));
    }
    return best;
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
    int failures = 0;
    for (int objects : sizes) {
        // The tables of the subsystems the two read, not the whole product's: the installation is made
        // at each size.
        db::TableRegistry registry;
        core::SubsystemRegistry subsystems;
        core::RegisterCore(subsystems);
        workspace::RegisterWorkspace(subsystems);
        cabinet::RegisterCabinet(subsystems);
        objects::RegisterObjects(subsystems);
        rules::RegisterRules(subsystems);
        reports::RegisterReports(subsystems);
        subsystems.RegisterTables(registry);
        bench::TempInstallation installation(registry, {});
        const Layout layout{objects};
        Populate(layout);

        std::size_t lines = 0;
        const double correlation = Best([&] {
            reports::CorrelationScratch scratch;
            if (reports::PrepareCorrelation({false, true, false, false}, reports::FixedTextMeasure(6), 684) !=
                reports::CorrelationEnd::Done)
                std::abort();
            db::Table t("TAV_TEMP", reports::kCorDetTable);
            t.Open();
            lines = static_cast<std::size_t>(t.RecordCount());
            t.Close();
        });
        db::Session::Default().ReleaseIdleFiles();
        const double correlationRead = Best([&] {
            bench::ReadFilesRaw(Files({{"TAV_WORK", "OBJECT.DB"},
                                       {"TAV_WORK", "RULE_IN.DB"},
                                       {"TAV_WORK", "RO_DEV.DB"},
                                       {"TAV_WORK", "RO_PATRN.DB"},
                                       {"TAV_GLOBAL", "INPSTATE.DB"},
                                       {"TAV_GLOBAL", "OCOMMAND.DB"},
                                       {"TAV_GLOBAL", "DEV_TYPE.DB"}}));
        });

        reports::GatewayExportSettings settings;
        settings.projectName = "BENCH";
        const auto out = installation.Base() / "gateway";
        settings.queueCcuIndex = {1, 2, 3, 4};
        std::filesystem::create_directories(out);
        const double gateway = Best([&] {
            std::string error;
            if (!reports::ExportGatewayFiles(settings, out, error)) std::abort();
        });
        db::Session::Default().ReleaseIdleFiles();
        const double gatewayRead = Best([&] {
            bench::ReadFilesRaw(Files({{"TAV_WORK", "OBJECT.DB"},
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
                                       {"TAV_GLOBAL", "OCOMMAND.DB"}}));
        });
        const double r1 = correlation / correlationRead, r2 = gateway / gatewayRead;
        std::printf(
            "%7d objects, %6d rules: correlation %.3f s (%zu lines), plain read %.3f s, ratio %.2f (limit "
            "5)\n",
            objects, objects / 10, correlation, lines, correlationRead, r1);
        std::printf(
            "%7d objects: gateway export %.3f s, plain read %.3f s, ratio %.2f (limit 3), files' digest "
            "%016llx\n",
            objects, gateway, gatewayRead, r2,
            static_cast<unsigned long long>(Digest(out, reports::GatewayFileStem(settings.projectName))));
        failures += (r1 > 5) + (r2 > 3);
    }
    return failures == 0 ? 0 : 1;
}
