// A generated installation with the loop-device library (the sample catalogue of data/), DEV_TYPE.DB
// and MARKET.DB, and a project in WORK made of the skeleton tables.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/FoundationTables.h"
#include "core/ProjectTables.h"
#include "core/Subsystems.h"
#include "core/VersionTables.h"
#include "core/market/MarketTables.h"
#include "loopdevices/DeviceObjects.h"
#include "loopdevices/Registration.h"
#include "platform/db/Query.h"
#include "platform/db/Table.h"
#include "platform/db/TableDefs.h"
#include "platform/ui/ScriptedPrompt.h"
#include "support/TempDir.h"
#include "support/TestInstallation.h"

namespace qor::loopdevices::test {

// The market-ten settings (its key bit and the second bank of stored addresses).
inline const MarketSettings kMarket10{4, true};

using Row = std::vector<std::pair<std::string, db::Value>>;

// Base of the loop-device tests. Each test gets its own temporary installation, with the WORK
// tables copied fresh from the skeleton, and scripted answers in place of real dialogs. The static
// helpers write and read the WORK tables without going through the code under test.
class LoopFixture : public ::testing::Test {
  protected:
    LoopFixture() : installation_(MakeInstallation()) {
        // Only tables registered with the skeleton as their home get a copy in WORK; a test that
        // needs another table there creates it itself.
        for (const auto& e : registry_)
            if (e.home == db::TableHome::Skeleton)
                db::CopyTable(installation_->Skeleton() / e.def.name, installation_->Work() / e.def.name);
        // The map and the property IDs below are set through free functions and so are not part of
        // the fixture. Setting them here keeps a test from depending on what an earlier one left
        // behind.
        ResetCCUIndexMap();
        SetSensorFlagPropertyIDs(1209, 1210);
        // The removal of their rows that core's device removals call, installed as the program installs it.
        core::SubsystemRegistry subsystems;
        RegisterLoopDevices(subsystems);
    }
    ~LoopFixture() override {
        SetSensorFlagPropertyIDs(0, 0);
        // A prompt that a test expected but that was never shown is reported here, at the end of
        // the test.
        prompt_.VerifyDone();
    }

    // Runs from the constructor's initialiser list, so it may use only members declared before
    // installation_: it fills registry_ and copies the source files into dataDir_.
    std::unique_ptr<qor::test::TestInstallation> MakeInstallation() {
        core::RegisterFoundationTables(registry_);
        core::RegisterProjectTables(registry_);
        core::RegisterMarketTables(registry_);
        core::RegisterVersionTables(registry_);
        const auto source = qor::test::DataSourceDir() / "GLOBAL";
        std::filesystem::create_directories(dataDir_ / "GLOBAL");
        // The catalogue comes from two source folders, the shared test data here and the
        // loop-device library below, gathered in one GLOBAL folder. copy_file throws if a source
        // is missing or the target exists, so no name may appear in both lists.
        for (const char* f : {"DEV_TYPE.DB.csv", "MARKET.DB.csv", "SENSTYPE.DB.csv", "MODTYPE.DB.csv"})
            std::filesystem::copy_file(source / f, dataDir_ / "GLOBAL" / f);
        const std::filesystem::path loop = std::filesystem::path(QOR_LOOP_DATA_DIR) / "GLOBAL";
        for (const char* f : {"Model.DB.csv", "VunBehavior.DB.csv", "PropertySet.DB.csv", "Property.DB.csv",
                              "PropertyList.DB.csv", "PropertyListValue.DB.csv", "PropertyValue.DB.csv",
                              "PropertyListDefault.DB.csv", "XCHECK.DB.csv", "XCHECK2.DB.csv",
                              "Personal.DB.csv", "BaseOutputType.DB.csv", "BASE.DB.csv", "SENSITIV.DB.csv",
                              "ALMVFY.DB.csv", "PREALARM.DB.csv", "Delays.DB.csv"})
            std::filesystem::copy_file(loop / f, dataDir_ / "GLOBAL" / f);
        return std::make_unique<qor::test::TestInstallation>(registry_, dataDir_.Path());
    }

    // Appends one row through the table layer. Fields that are not named in the row are left
    // unset, which tests use to get rows without a serial number or XML.
    static void Add(const std::string& alias, const std::string& table, const Row& row) {
        db::Table t(alias, table);
        t.Open();
        t.Append();
        for (const auto& [field, value] : row) t.FieldByName(field).SetValue(value);
        t.Post();
    }
    static void AddWork(const std::string& table, const Row& row) { Add("TAV_WORK", table, row); }

    // A loop controller row; dual: two loops.
    static void AddController(int cab, int slot, bool dual, const char* cls = "A") {
        // The same class goes into both loop columns, even for a card with one loop. Style 3 is
        // the value that tests compare with after a load or a failed save.
        AddWork("LPC.DB", {{"Cabinet Number", cab},
                           {"Slot Position", slot},
                           {"Dual Loop Flag", dual},
                           {"Loop1 Class", cls},
                           {"Loop2 Class", cls},
                           {"XMLProperty", "<CONTROLLER><STYLE>3</STYLE></CONTROLLER>"}});
    }

    // Rows a query selects, as one text per row ("a|b|c").
    static std::vector<std::string> Rows(const std::string& sql, const std::vector<db::Value>& params = {}) {
        db::Query q("TAV_WORK", sql);
        // Statement parameters are numbered from 1 while the vector counts from 0, so params[0]
        // fills ?1.
        for (std::size_t i = 0; i < params.size(); ++i) q.SetParam(static_cast<int>(i + 1), params[i]);
        q.Open();
        std::vector<std::string> rows;
        for (q.First(); !q.Eof(); q.Next()) {
            std::string r;
            for (int f = 0; f < q.FieldCount(); ++f) r += (f ? "|" : "") + q.Fields(f).AsString();
            rows.push_back(r);
        }
        return rows;
    }
    // The default condition 1 is true for every row, so without a second argument the whole table
    // is counted.
    static std::int64_t Count(const std::string& table, const std::string& where = "1",
                              const std::vector<db::Value>& params = {}) {
        db::Query q("TAV_WORK", "SELECT COUNT(*) FROM \"" + table + "\" WHERE " + where);
        for (std::size_t i = 0; i < params.size(); ++i) q.SetParam(static_cast<int>(i + 1), params[i]);
        q.Open();
        return q.Fields(0).AsInteger();
    }

    // The order of these members matters: installation_ is built from registry_ and dataDir_, and
    // is destroyed before them.
    db::TableRegistry registry_;
    qor::test::TempDir dataDir_;
    std::unique_ptr<qor::test::TestInstallation> installation_;
    ui::ScriptedPrompt prompt_;
    // Declared after prompt_ because it refers to it, and so it is destroyed first.
    ui::ScopedPrompt scopedPrompt_{prompt_};
};

}  // namespace qor::loopdevices::test
