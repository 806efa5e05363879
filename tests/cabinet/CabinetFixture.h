// A generated installation with the cabinet library rows of tests/cabinet/data (module, cabinet and rail
// types, device types), the version and pseudo-point tables, and a new project in WORK made of the
// skeleton tables.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cabinet/CabinetModules.h"
#include "cabinet/DialerTables.h"
#include "cabinet/modules/AccessControlTables.h"
#include "core/FoundationTables.h"
#include "core/ProjectTables.h"
#include "core/PseudoTables.h"
#include "core/Subsystems.h"
#include "core/VersionTables.h"
#include "loopdevices/Registration.h"
#include "platform/db/Query.h"
#include "platform/db/Table.h"
#include "platform/db/TableDefs.h"
#include "support/TempDir.h"
#include "support/TestInstallation.h"

namespace qor::cabinet::test {

using Row = std::vector<std::pair<std::string, db::Value>>;

inline std::filesystem::path CabinetDataDir() {
    return qor::test::DataSourceDir().parent_path() / "tests" / "cabinet" / "data";
}

class CabinetFixture : public ::testing::Test {
  protected:
    CabinetFixture() : installation_(MakeInstallation()) {
        // The removal of the loop devices' rows that core's slot clean-up calls, installed as the program
        // installs it.
        core::SubsystemRegistry subsystems;
        loopdevices::RegisterLoopDevices(subsystems);
        for (const auto& e : registry_)
            if (e.home == db::TableHome::Skeleton)
                db::CopyTable(installation_->Skeleton() / e.def.name, installation_->Work() / e.def.name);
    }

    std::unique_ptr<qor::test::TestInstallation> MakeInstallation() {
        core::RegisterVersionTables(registry_);
        core::RegisterProjectTables(registry_);
        core::RegisterFoundationTables(registry_);
        core::RegisterPseudoPointTables(registry_);
        RegisterDialerTables(registry_);
        RegisterAccessControlTables(registry_);
        return std::make_unique<qor::test::TestInstallation>(registry_, CabinetDataDir());
    }

    // Settings with a running number of our own and a key source that records what it handed out.
    CabinetSettings Settings(int market = 1) {
        CabinetSettings s;
        s.marketId = market;
        s.labelStyle = 1;
        s.nextAutoInc = [this] { return std::to_string(++autoInc_); };
        return s;
    }

    static void Add(const std::string& alias, const std::string& table, const Row& row) {
        db::Table t(alias, table);
        t.Open();
        t.Append();
        for (const auto& [field, value] : row) t.FieldByName(field).SetValue(value);
        t.Post();
    }
    static void AddWork(const std::string& table, const Row& row) { Add("TAV_WORK", table, row); }

    static std::int64_t Count(const std::string& sql, const std::vector<db::Value>& params = {}) {
        db::Query q("TAV_WORK", sql);
        for (std::size_t i = 0; i < params.size(); ++i) q.SetParam(static_cast<int>(i + 1), params[i]);
        q.Open();
        q.First();
        return q.Fields(0).AsInteger();
    }
    static std::string Text(const std::string& sql, const std::vector<db::Value>& params = {}) {
        db::Query q("TAV_WORK", sql);
        for (std::size_t i = 0; i < params.size(); ++i) q.SetParam(static_cast<int>(i + 1), params[i]);
        q.Open();
        if (q.IsEmpty()) return "<none>";
        q.First();
        return q.Fields(0).AsString();
    }

    // Every row of every table of the project, as text, by table.
    std::map<std::string, std::vector<std::string>> Snapshot() const {
        std::map<std::string, std::vector<std::string>> all;
        for (const auto& e : std::filesystem::directory_iterator(installation_->Work())) {
            const std::string name = e.path().filename().string();
            if (e.path().extension() != ".DB") continue;
            db::Query q("TAV_WORK", "SELECT * FROM \"" + name + "\"");
            q.Open();
            auto& rows = all[name];
            for (q.First(); !q.Eof(); q.Next()) {
                std::string r;
                for (int i = 0; i < q.FieldCount(); ++i) r += q.Fields(i).AsString() + "|";
                rows.push_back(r);
            }
            std::sort(rows.begin(), rows.end());
        }
        return all;
    }

    db::TableRegistry registry_;
    std::unique_ptr<qor::test::TestInstallation> installation_;
    int autoInc_ = 0;
};

}  // namespace qor::cabinet::test
