// A generated installation with the market, market reference, version, device-type and project tables
// filled from data/ (the market definition files included), a project in WORK made of the skeleton
// tables, and the project's parameter row (PV_PROJ.DB) with the fields the project settings read.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/FoundationTables.h"
#include "core/ProjectTables.h"
#include "core/VersionTables.h"
#include "core/market/MarketReferenceTables.h"
#include "core/market/MarketTables.h"
#include "platform/db/Installation.h"
#include "platform/db/Table.h"
#include "platform/db/TableDefs.h"
#include "platform/fs/FileNames.h"
#include "platform/ui/ScriptedPrompt.h"
#include "support/TempDir.h"
#include "support/TestInstallation.h"

namespace qor::core::test {

using MarketRow = std::vector<std::pair<std::string, db::Value>>;

// gtest makes a new object for each test, so a test starts from its own tables and its own prompt,
// and rows it adds do not reach the next one.
class MarketFixture : public ::testing::Test {
  protected:
    // The base tables exist once the initializer has run. The body then gives the project its
    // tables by copying those the registry homes in the skeleton, and makes the parameter table
    // apart, from its own definition.
    MarketFixture() : installation_(MakeInstallation()) {
        for (const auto& e : registry_)
            if (e.home == db::TableHome::Skeleton)
                db::CopyTable(installation_->Skeleton() / e.def.name, installation_->Work() / e.def.name);
        db::CreateTable(installation_->Work(), ProjectParameterDef());
    }

    // A scripted answer the test never used up is reported here, while the members are still
    // alive.
    ~MarketFixture() override { prompt_.VerifyDone(); }

    // Runs inside the constructor's initializer list, so it may use only members declared before
    // installation_: registry_ and dataDir_.
    std::unique_ptr<qor::test::TestInstallation> MakeInstallation() {
        RegisterFoundationTables(registry_);
        RegisterVersionTables(registry_);
        RegisterProjectTables(registry_);
        RegisterMarketTables(registry_);
        RegisterMarketReferenceTables(registry_);
        // Only the data files of these tables: other data needs other registrations.
        for (const auto& table : registry_) {
            const auto relative = db::DataFileOf(table);
            const auto source = fs::ResolvePathNoCase(qor::test::DataSourceDir(), relative.string());
            // A registered table without a checked-in data file is passed over, not treated as an
            // error.
            if (!std::filesystem::exists(source)) continue;
            std::filesystem::create_directories(dataDir_ / relative.parent_path());
            std::filesystem::copy_file(source, dataDir_ / relative);
        }
        // Makes only the last directory, MARKET. GLOBAL has to exist already, from the tables
        // copied in the loop above.
        std::filesystem::copy(qor::test::DataSourceDir() / "GLOBAL" / "MARKET",
                              dataDir_ / "GLOBAL" / "MARKET", std::filesystem::copy_options::recursive);
        return std::make_unique<qor::test::TestInstallation>(registry_, dataDir_.Path());
    }

    // The parameter row's fields that the project settings read.
    static db::TableDef ProjectParameterDef() {
        using db::Alpha;
        using db::Logical;
        using db::Long;
        using db::Short;
        return db::MakeTable(
            "PV_PROJ.DB",
            {Alpha("Project Name", 8), Alpha("Version Number", 8), Alpha("Market Place Name", 25),
             Logical("Bilingual"), Long("Primary LGID"), Long("Secondary LGID"), Short("SystemTimeSource"),
             Logical("PostCommTimeCheck"), Short("IgnoreTimeDifference"), Long("FeedbackResponse"),
             Long("TimePortAddress"), Alpha("TimeZoneName", 64), Long("TimeZoneBias"),
             Logical("Allow DB Conversion"), Short("VunTestTime"), Short("OtherOptions")},
            {"Project Name", "Version Number"});
    }

    // Writes one row through a database alias. Fields that `row` does not name stay as Append left
    // them.
    static void Add(const std::string& alias, const std::string& table, const MarketRow& row) {
        db::Table t(alias, table);
        t.Open();
        t.Append();
        for (const auto& [field, value] : row) t.FieldByName(field).SetValue(value);
        t.Post();
    }
    static void AddWork(const std::string& table, const MarketRow& row) { Add("TAV_WORK", table, row); }
    static void AddGlobal(const std::string& table, const MarketRow& row) { Add("TAV_GLOBAL", table, row); }

    // A project of `market` whose cabinet 1 runs CPU code `cpuVersion`.
    static void MakeProject(const char* market, const char* cpuVersion, MarketRow more = {}) {
        MarketRow row = {{"Project Name", "DEMO"}, {"Version Number", "01.00.00"}};
        // A null `market` leaves the field unset, which differs from setting an empty name.
        if (market) row.emplace_back("Market Place Name", market);
        // The extra fields come last, so they are set after the project's own.
        row.insert(row.end(), more.begin(), more.end());
        AddWork("PV_PROJ.DB", row);
        // A null `cpuVersion` gives a project without any cabinet row.
        if (cpuVersion) AddWork("CABINET.DB", {{"Cabinet Number", 1}, {"CCU Code Version", cpuVersion}});
    }

    std::filesystem::path Root() const { return installation_->Root(); }
    std::filesystem::path Work() const { return installation_->Work(); }

    // Declaration order matters here: the registry and the data directory must be built before
    // installation_, whose initializer fills and reads both.
    db::TableRegistry registry_;
    qor::test::TempDir dataDir_;
    std::unique_ptr<qor::test::TestInstallation> installation_;
    ui::ScriptedPrompt prompt_;
    // Declared after prompt_, so it is destroyed first and does not outlast the prompt it refers
    // to.
    ui::ScopedPrompt scopedPrompt_{prompt_};
};

}  // namespace qor::core::test
