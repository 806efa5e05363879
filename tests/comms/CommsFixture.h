// A generated installation with every table of the product and its library rows, the skeleton tables
// copied into WORK as a new project has them, the open project's settings, and a scripted user.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "apps/ProductSubsystems.h"
#include "core/ProjectData.h"
#include "platform/db/Query.h"
#include "platform/db/Table.h"
#include "platform/db/TableDefs.h"
#include "platform/ui/ScriptedPrompt.h"
#include "support/TestInstallation.h"

namespace qor::comms::test {

using Row = std::vector<std::pair<std::string, db::Value>>;

// Builds a complete project on disk for the communication tests and gives them short ways to fill
// it. The constructor registers the tables, generates the installation, copies the empty project
// tables into WORK and then sets up the open project, in that order because each step uses the one
// before. Tests then add modules, rows and table files through the helpers, which work on those
// same folders through the database aliases. The project data is global, so the destructor frees
// it for the next test.
class CommsFixture : public ::testing::Test {
  protected:
    CommsFixture() {
        apps::RegisterProductTables(registry_);
        installation_ = std::make_unique<qor::test::TestInstallation>(registry_);
        // Only tables whose home is the skeleton belong in WORK; the others stay where the
        // installation put them.
        for (const auto& e : registry_)
            if (e.home == db::TableHome::Skeleton)
                db::CopyTable(installation_->Skeleton() / e.def.name, installation_->Work() / e.def.name);
        auto& project = core::CreateProjectData();
        // The name and version are given twice, here and in the PV_PROJ.DB row below, so that code
        // reading either source sees the same project.
        project.ProjectName = "DEMO";
        project.VersionNumber = "01.02.03";
        Add("PV_PROJ.DB", {{"Project Name", "DEMO"},
                           {"Version Number", "01.02.03"},
                           {"Communications Port", "Com2"},
                           {"Communications Baud", 19200},
                           {"Network Download", true},
                           {"Market Place Name", MarketName()}});
    }
    ~CommsFixture() override { core::FreeProjectData(); }

    static std::string MarketName() {
        // Takes whichever market comes first, so the project names one that exists in the library;
        // an empty table gives an empty name.
        db::Query q("TAV_GLOBAL", "SELECT \"Market Place Name\" FROM \"MARKET.DB\" LIMIT 1");
        q.Open();
        return q.IsEmpty() ? std::string() : q.Fields(0).AsString();
    }

    static void Add(const std::string& table, const Row& row) {
        db::Table t("TAV_WORK", table);
        t.Open();
        t.Append();
        // Only the named fields are set, and Post then stores the row. Tables outside WORK have to
        // be changed through Exec, which takes an alias.
        for (const auto& [field, value] : row) t.FieldByName(field).SetValue(value);
        t.Post();
    }

    static void Exec(const std::string& alias, const std::string& sql) {
        db::Query q(alias, sql);
        q.ExecSQL();
    }

    static std::int64_t Count(const std::string& alias, const std::string& sql) {
        db::Query q(alias, sql);
        q.Open();
        return q.Fields(0).AsInteger();
    }

    // A module: its CABINET.DB row (once), DOV.DB row and a task row per data type.
    void Module(int cabinet, int slot, const std::string& type, std::vector<int> dataTypes, int address = 0,
                int dovAddress = 10) {
        // Several modules may share a cabinet, so its row is added only by the first. Module(1, 4,
        // "Q-FREL", {0}) on an empty project adds cabinet CAB1, a module labelled Q-FREL 4 at
        // address 10 and one task row.
        if (Count("TAV_WORK", "select count(*) from \"CABINET.DB\" where \"Cabinet Number\" = " +
                                  std::to_string(cabinet)) == 0)
            Add("CABINET.DB",
                {{"Cabinet Number", cabinet}, {"Cabinet Label", "CAB" + std::to_string(cabinet)}});
        // Address 0 stands for the module itself. Any other address adds only task rows, so tasks
        // for a device can be added without a second DOV.DB row.
        if (address == 0)
            Add("DOV.DB", {{"Cabinet Number", cabinet},
                           {"Slot Position", slot},
                           {"Function Flag", "L"},
                           {"DOV Type", type},
                           {"DOV Label", type + " " + std::to_string(slot)},
                           {"DOV Address", dovAddress}});
        for (int dt : dataTypes)
            Add("ACTVERS.DB", {{"Cabinet Number", cabinet},
                               {"Slot Position", slot},
                               {"DOV Type", type},
                               {"Function Flag", "L"},
                               {"Device Address", address},
                               {"Data Type", dt},
                               {"Action", 0},
                               {"Status", 0}});
    }

    static void WriteFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
        // An output stream does not create missing folders, so they are made first.
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    // The two-loop tables of level 1 (LPC20) written into a module folder of WORK, each its catalogue size
    // with bytes of its own; by table index, with whether a download without mapping takes it.
    struct LoopTable {
        std::vector<std::uint8_t> bytes;
        bool withoutMapping = false;
    };
    // The returned map lets a test compare what was sent with what was written, without reading
    // the files again.
    std::map<std::uint16_t, LoopTable> WriteLoopTables(const std::string& folder) const {
        std::map<std::uint16_t, LoopTable> tables;
        db::Query q(
            "TAV_GLOBAL",
            "select \"Table Name\", \"Table Size\", \"Bab Table Index\", \"Download Mapping Disabled\" "
            "from \"BAB.DB\" where \"Database Type\" = 'LPC20' order by 3");
        q.OpenForEach([&] {
            std::vector<std::uint8_t> bytes(static_cast<std::size_t>(q.Fields(1).AsInteger()));
            // Each table counts up from its own index and wraps at 256: table 5 starts 5, 6, 7 and
            // its byte 251 is 0 again. A mixed-up table or a shifted block therefore shows in the
            // contents.
            for (std::size_t i = 0; i < bytes.size(); ++i)
                bytes[i] = static_cast<std::uint8_t>(i + q.Fields(2).AsInteger());
            WriteFile(Inst().Work() / folder / (q.Fields(0).AsString() + ".TRN"), bytes);
            // Fields count from 0 in the order selected, so 2 is the table index and 3 the flag
            // for downloads without mapping.
            tables[static_cast<std::uint16_t>(q.Fields(2).AsInteger())] = {bytes, q.Fields(3).AsBoolean()};
        });
        return tables;
    }

    const qor::test::TestInstallation& Inst() const { return *installation_; }

    ui::ScriptedPrompt prompt;
    ui::ScopedPrompt scoped{prompt};
    // Declared before the installation built from it, and so destroyed after it.
    db::TableRegistry registry_;
    std::unique_ptr<qor::test::TestInstallation> installation_;
};

}  // namespace qor::comms::test
