// A generated installation with the sample catalogue of the analog addressable controllers, its code
// versions and device types, and a project in WORK with one cabinet and its Q-TOLK1 cards.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/DeviceTypeDefinitions.h"
#include "core/FoundationTables.h"
#include "core/ProjectData.h"
#include "core/ProjectTables.h"
#include "core/VersionTables.h"
#include "core/market/MarketTables.h"
#include "loopdevices/TolkModel.h"
#include "platform/db/Query.h"
#include "platform/db/Table.h"
#include "platform/db/TableDefs.h"
#include "platform/ui/ScriptedPrompt.h"
#include "support/TempDir.h"
#include "support/TestInstallation.h"

namespace qor::loopdevices::test {

// Builds a throwaway installation for each test: catalogue files are copied into a temporary
// directory, the installation is created over them, and its skeleton tables become the empty work
// project. The constructor then sets the process-wide device types and project data and adds one
// cabinet. Cards and devices are left to the test, which adds them through AddCard and AddDevice
// in that order, since a device belongs to the card in slot 4. Exec, Count and Snapshot work on
// the same work tables. The destructor takes the shared state down again.
class TolkFixture : public ::testing::Test {
  protected:
    using Row = std::vector<std::pair<std::string, db::Value>>;

    TolkFixture() {
        // The registry has to be complete first: the installation is created from it, and the loop
        // below walks it to find the skeleton tables.
        core::RegisterFoundationTables(registry_);
        core::RegisterProjectTables(registry_);
        core::RegisterMarketTables(registry_);
        core::RegisterVersionTables(registry_);
        const auto source = qor::test::DataSourceDir() / "GLOBAL";
        std::filesystem::create_directories(data_ / "GLOBAL");
        // The catalogue files go in before the installation is created over this directory.
        // MVERSION and COMPAT are among them because rows are appended to both tables further
        // down.
        for (const char* f : {"DEV_TYPE.DB.csv", "MARKET.DB.csv", "SENSTYPE.DB.csv", "MODTYPE.DB.csv",
                              "TOLKMODELDEFS.DB.csv", "TOLKMODELBEHAVIOR.DB.csv", "TOLKPROPERTIES.DB.csv",
                              "MVERSION.DB.csv", "COMPAT.DB.csv", "DOVTYPE.DB.csv"})
            std::filesystem::copy_file(source / f, data_ / "GLOBAL" / f);
        installation_ = std::make_unique<qor::test::TestInstallation>(registry_, data_.Path());
        // Only tables whose home is the skeleton are copied, each under its own name, so the work
        // project starts with the full set of project tables.
        for (const auto& e : registry_)
            if (e.home == db::TableHome::Skeleton)
                db::CopyTable(installation_->Skeleton() / e.def.name, installation_->Work() / e.def.name);
        types_ = std::make_unique<core::TDeviceTypeDefinitions>();
        core::SetDeviceTypeDefinitions(types_.get());
        core::TProjectData& project = core::CreateProjectData();
        project.AllowSoftShort = true;
        project.EditionNumber = 0;
        // An older code version whose cards know no pre-alarm levels.
        Add("TAV_GLOBAL", "MVERSION.DB",
            {{"Association", "Q-TOLK"},
             {"Version", "00.90.00"},
             {"Data Type", 0},
             {"Recommended", 2},
             {"Market Key", 255}});
        // The same version is written in two forms: "00.90.00" in MVERSION and "009000" here,
        // without the dots. This row ties it to card version "001001" with the limiter "=".
        Add("TAV_GLOBAL", "COMPAT.DB",
            {{"MC Association", "Q-TOLK"},
             {"MC Data Type", 0},
             {"MC Version", "009000"},
             {"Association", "Q-TOLK"},
             {"Data Type", 19},
             {"Version", "001001"},
             {"Limiter", "="}});
        // The shipped release whose cards know the pre-alarm levels (level 104).
        AddWork("CABINET.DB",
                {{"Cabinet Number", 1}, {"Cabinet Label", "Main"}, {"TOL1 Code Version", "02.00.00"}});
    }
    ~TolkFixture() override {
        // The globals go before the members they may refer to. The device type pointer is cleared
        // while types_ still exists, because members are destroyed only after this body.
        // VerifyDone then checks that every scripted answer was used.
        FreeTolkGlobals();
        core::FreeProjectData();
        core::SetDeviceTypeDefinitions(nullptr);
        prompt_.VerifyDone();
    }

    // Appends one row and posts it. Fields not named in the row are not set, so a test lists just
    // the columns it cares about.
    static void Add(const std::string& alias, const std::string& table, const Row& row) {
        db::Table t(alias, table);
        t.Open();
        t.Append();
        for (const auto& [field, value] : row) t.FieldByName(field).SetValue(value);
        t.Post();
    }
    static void AddWork(const std::string& table, const Row& row) { Add("TAV_WORK", table, row); }
    static void Exec(const std::string& sql) {
        db::Query q("TAV_WORK", sql);
        q.ExecSQL();
    }
    // The default condition "1" is true for every row, so leaving it out counts the whole table.
    // The condition goes into the SQL as written, so column names need their own quotes.
    static std::int64_t Count(const std::string& table, const std::string& where = "1") {
        db::Query q("TAV_WORK", "SELECT COUNT(*) FROM \"" + table + "\" WHERE " + where);
        q.Open();
        return q.Fields(0).AsInteger();
    }
    // Every row of the tables, as text, to compare before and after.
    static std::vector<std::string> Snapshot(const std::vector<std::string>& tables) {
        // Rows come in rowid order with the table name in front, so two snapshots are equal only
        // if content and order both match, table by table.
        std::vector<std::string> rows;
        for (const auto& table : tables) {
            db::Query q("TAV_WORK", "SELECT * FROM \"" + table + "\" ORDER BY rowid");
            q.Open();
            for (q.First(); !q.Eof(); q.Next()) {
                std::string row = table;
                for (int f = 0; f < q.FieldCount(); ++f) row += "|" + q.Fields(f).AsString();
                rows.push_back(row);
            }
        }
        return rows;
    }

    // A Q-TOLK1 card in cabinet 1: its module row, card row and card object.
    static void AddCard(int slot, const char* label = "Loop A") {
        // The module row and the card object must carry the same address, slot + 2: a card in slot
        // 4 gets address 6.
        AddWork("DOV.DB", {{"Cabinet Number", 1},
                           {"Slot Position", slot},
                           {"Function Flag", "L"},
                           {"Rail Segment", 1},
                           {"DOV Type", "Q-TOLK1"},
                           {"DOV Label", label},
                           {"DOV Address", slot + 2}});
        AddWork("LPC.DB", {{"Cabinet Number", 1},
                           {"Slot Position", slot},
                           {"Loop1 Class", "B"},
                           {"Loop2 Class", "B"},
                           {"XMLProperty", "<CONTROLLER><STYLE>2</STYLE></CONTROLLER>"}});
        // Device address 0 marks the object of the card itself; its devices use the other
        // addresses in the same slot.
        AddWork("OBJECT.DB", {{"Cabinet Number", 1},
                              {"Slot Position", slot},
                              {"Device Address", 0},
                              {"Function Flag", "L"},
                              {"DOV Address", slot + 2},
                              {"Tav Index", 79}});
    }
    // A stored device of the card in slot 4 with its object.
    static void AddDevice(const char* table, int address, const char* model, int tav, int link = 0) {
        AddWork(table, {{"Cabinet Number", 1},
                        {"Slot Position", 4},
                        {"Device Address", address},
                        {"Loop Number", 1},
                        {"Function Flag", "L"},
                        {"Model", model},
                        {"Tav Index", tav},
                        {"DeviceLink", link}});
        // The address 6 is that of a card in slot 4 (4 + 2), so this row matches AddCard(4). The
        // label joins model and address, as in "VS-PHOTO 7".
        AddWork("OBJECT.DB", {{"Cabinet Number", 1},
                              {"Slot Position", 4},
                              {"Device Address", address},
                              {"Function Flag", "L"},
                              {"DOV Address", 6},
                              {"Tav Index", tav},
                              {"Label Text", std::string(model) + " " + std::to_string(address)}});
    }

    db::TableRegistry registry_;
    qor::test::TempDir data_;
    std::unique_ptr<qor::test::TestInstallation> installation_;
    std::unique_ptr<core::TDeviceTypeDefinitions> types_;
    // Declared before scoped_, which refers to it and is therefore destroyed first.
    ui::ScriptedPrompt prompt_;
    ui::ScopedPrompt scoped_{prompt_};
};

}  // namespace qor::loopdevices::test
