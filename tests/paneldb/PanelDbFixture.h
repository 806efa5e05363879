// A generated installation with the product's table layouts and the version library tables, a project
// in WORK made row by row (cabinets, their CPU modules, loop controllers, access modules), a scripted
// prompt service, and stand-ins for the builders and the CPU image's sections whose output and steps
// the tests choose.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "apps/ProductSubsystems.h"
#include "paneldb/cpuimage/CpuSections.h"
#include "paneldb/run/ItemBuilders.h"
#include "platform/db/Table.h"
#include "platform/db/TableDefs.h"
#include "platform/helper/AsciiText.h"
#include "platform/ui/ScriptedPrompt.h"
#include "support/TableRows.h"
#include "support/TempDir.h"
#include "support/TestInstallation.h"

namespace qor::paneldb::test {

using qor::test::Row;

// The base address of the sample CPU code versions.
inline constexpr std::uint32_t kSampleCodeBase = 0x260000;

class PanelDbFixture : public ::testing::Test {
  protected:
    static inline const std::set<std::string> kTables = {
        "CABINET.DB", "DOV.DB", "LPC.DB", "KEL_3.DB", "KEL_DEVICE.DB", "ASM.DB", "PV_PROJ.DB", "OBJECT.DB",
        "COEVENT.DB", "PROJECT.DB", "MVERSION.DB", "COMPAT.DB", "DOVTYPE.DB", "DEV_TYPE.DB", "NEWPREFS.DB",
        "MARKET.DB",
        // The compiled rules, the groups and memberships and the look-ups of the response section.
        "RULE_IN.DB", "RO_DEV.DB", "RO_PATRN.DB", "LOGICDEV.DB", "MATRXDEV.DB", "CHECKDEV.DB", "GUARDDEV.DB",
        "AND.DB", "ZONE.DB", "MATRX.DB", "CHECKIN.DB", "TIMECONT.DB", "GUARD.DB", "PARTITION.DB", "TEXT.DB",
        "KEL_VYRO_LOOP_DTL.DB", "MODULE.DB", "SENSOR.DB", "QUEUES.DB", "CORVELGROUPS.DB"};

    PanelDbFixture() : PanelDbFixture(kTables) {}
    // The product's layouts of the tables a run reads, not all of them: a project is made quickly.
    // `tables` names them in upper case.
    explicit PanelDbFixture(const std::set<std::string>& tables) {
        db::TableRegistry product;
        apps::RegisterProductTables(product);
        for (const auto& e : product)
            if (tables.contains(helper::UpperAscii(e.def.name))) registry_.Add(e.home, e.def);
        const auto source = qor::test::DataSourceDir() / "GLOBAL";
        std::filesystem::create_directories(data_ / "GLOBAL");
        for (const char* f : {"MVERSION.DB.csv", "COMPAT.DB.csv", "DOVTYPE.DB.csv"})
            std::filesystem::copy_file(source / f, data_ / "GLOBAL" / f);
        installation_ = std::make_unique<qor::test::TestInstallation>(registry_, data_.Path());
        for (const auto& e : registry_)
            if (e.home == db::TableHome::Skeleton)
                db::CopyTable(installation_->Skeleton() / e.def.name, installation_->Work() / e.def.name);
        AddWork("PV_PROJ.DB", {{"Project Name", "PLANT"}, {"Version Number", "01.02.03"}});
    }
    ~PanelDbFixture() override { prompt_.VerifyDone(); }

    static void AddWork(const std::string& table, const Row& row) {
        qor::test::AppendRow("TAV_WORK", table, row);
    }
    static void AddGlobal(const std::string& table, const Row& row) {
        qor::test::AppendRow("TAV_GLOBAL", table, row);
    }

    // A Q-CPU code version of the library with its ranks.
    static void AddCpuVersion(const std::string& version, int recommended, int compatible = 0, int base = 0) {
        AddGlobal("MVERSION.DB", {{"Association", "Q-CPU"},
                                  {"Version", version},
                                  {"Data Type", 0},
                                  {"Recommended", recommended},
                                  {"Compatible with", compatible},
                                  {"Market Key", 255},
                                  {"Base Address", base}});
    }
    // A code version of another family with its rank.
    static void AddFamilyVersion(const std::string& association, const std::string& version,
                                 int recommended) {
        AddGlobal("MVERSION.DB", {{"Association", association},
                                  {"Version", version},
                                  {"Data Type", 0},
                                  {"Recommended", recommended},
                                  {"Market Key", 255}});
    }

    // A cabinet running that CPU code version, its CPU module in slot 1 with `memory` units of memory
    // (DOV.DB "Param 1").
    static void AddCabinet(int number, const std::string& cpuVersion = "03.00.00", int memory = 4,
                           Row more = {}) {
        Row row = {{"Cabinet Number", number},
                   {"Cabinet Label", "Cab" + std::to_string(number)},
                   {"CCU Code Version", cpuVersion}};
        row.insert(row.end(), more.begin(), more.end());
        AddWork("CABINET.DB", row);
        AddModule(number, 1, "Q-CPU", "CPU", memory);
    }
    static void AddModule(int cabinet, int slot, const std::string& type, const std::string& label,
                          int param1 = 0) {
        AddWork("DOV.DB", {{"Cabinet Number", cabinet},
                           {"Slot Position", slot},
                           {"Function Flag", "L"},
                           {"Rail Segment", 1},
                           {"DOV Type", type},
                           {"DOV Label", label},
                           {"Param 1", param1}});
    }

    std::filesystem::path Work() const { return installation_->Work(); }
    // The cabinet images and their temporaries in WORK, by name.
    std::set<std::string> ImageFiles() const {
        std::set<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(Work())) {
            std::string n = e.path().filename().string();
            std::string lower = n;
            std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) {
                return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
            });
            if (lower.find("cab") != std::string::npos && lower.find(".bin") != std::string::npos)
                names.insert(n);
        }
        return names;
    }
    std::vector<std::uint8_t> ReadImage(int cabinet) const {
        std::ifstream in(Work() / ("Cab" + std::to_string(cabinet) + ".bin"), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    void PutFile(const std::string& name, const std::string& content) const {
        std::ofstream(Work() / name, std::ios::binary) << content;
    }
    static std::string FileText(const std::filesystem::path& file) {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    db::TableRegistry registry_;
    qor::test::TempDir data_;
    std::unique_ptr<qor::test::TestInstallation> installation_;
    ui::ScriptedPrompt prompt_;
    ui::ScopedPrompt scopedPrompt_{prompt_};
};

// A builder that reports the steps it is told to and records its calls.
struct FakeBuilder : IItemBuilder {
    std::string name;
    std::vector<std::string>* journal = nullptr;
    int steps = 0;
    ConversionStep step = ConversionStep::LoopTable;
    bool mismatch = false;
    std::string incomplete;
    std::function<void(TBuildCall&)> during;  // runs after the steps (a failure, a cancel)

    FakeBuilder(std::string n, std::vector<std::string>* j, int s, ConversionStep code)
        : name(std::move(n)), journal(j), steps(s), step(code) {}

    std::string Incomplete() const override { return incomplete; }
    bool MatchActualDevices(TBuildCall&) override { return mismatch; }
    void Build(TBuildCall& call) override {
        if (journal)
            journal->push_back(name + " " + std::to_string(call.item.Cabinet) + "/" +
                               std::to_string(call.item.Slot));
        for (int i = 0; i < steps; ++i) call.progress.Report(step);
        if (during) during(call);
    }
};

// A section of a chosen size: `size` bytes of `fill`; the inner address it answers is its own address
// plus `inner` (none when negative); `steps` steps of its own; `during` runs before it writes.
struct FakeSection : ICpuSection {
    std::size_t size = 0;
    std::uint8_t fill = 0;
    std::int64_t inner = -1;
    int steps = 0;
    std::vector<std::uint32_t> addresses;  // where it was asked to build
    std::function<void(TCpuBuild&)> during;

    std::uint32_t Build(TCpuBuild& build, std::uint32_t address, TSectionStream& stream) override {
        addresses.push_back(address);
        if (during) during(build);
        for (int i = 0; i < steps; ++i) build.Step();
        stream.WriteBytes(std::vector<std::uint8_t>(size, fill));
        return inner < 0 ? 0 : static_cast<std::uint32_t>(address + inner);
    }
};

// Every section with a stand-in: `sizes` gives some sizes (the others are 8 bytes), each section filled
// with its place number + 1; the responses report their five steps, the physical configuration, the
// responses and the source code answer an inner address 4 bytes in.
inline std::map<CpuSection, std::shared_ptr<FakeSection>> FakeSections(
    const std::map<CpuSection, std::size_t>& sizes = {}) {
    std::map<CpuSection, std::shared_ptr<FakeSection>> all;
    for (int i = 0; i < kCpuSectionCount; ++i) {
        auto s = std::make_shared<FakeSection>();
        const auto section = static_cast<CpuSection>(i);
        auto it = sizes.find(section);
        s->size = it == sizes.end() ? 8 : it->second;
        s->fill = static_cast<std::uint8_t>(i + 1);
        if (section == CpuSection::Responses) s->steps = 5;
        if (section == CpuSection::PhysicalConfiguration || section == CpuSection::Responses ||
            section == CpuSection::SourceCode)
            s->inner = 4;
        all[section] = s;
    }
    return all;
}
inline TCpuSectionSet SetOf(const std::map<CpuSection, std::shared_ptr<FakeSection>>& sections) {
    TCpuSectionSet set;
    for (const auto& [place, section] : sections) set.Add(place, section);
    return set;
}

}  // namespace qor::paneldb::test
