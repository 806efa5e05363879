// A generated installation with the version library tables and the project tables, the skeleton
// tables copied into WORK as a new project has them, and a small DEV_TYPE.DB of its own.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/ProjectTables.h"
#include "core/VersionTables.h"
#include "platform/db/Filter.h"
#include "platform/db/Query.h"
#include "platform/db/Table.h"
#include "platform/db/TableDefs.h"
#include "platform/ui/ScriptedPrompt.h"
#include "support/TempDir.h"
#include "support/TestInstallation.h"

namespace qor::core::test {

using Row = std::vector<std::pair<std::string, db::Value>>;

// Tests fill tables through static helpers, each of which opens its own Table by alias and name,
// so no cursor is shared between calls and a row is posted before the helper returns.
class ProjectFixture : public ::testing::Test {
  protected:
    ProjectFixture() : installation_(MakeInstallation()) {
        // Only tables whose home is Skeleton are copied to WORK, and under the same file name,
        // because AddWork and CountWork later open them there by that name.
        for (const auto& e : registry_)
            if (e.home == db::TableHome::Skeleton)
                db::CopyTable(installation_->Skeleton() / e.def.name, installation_->Work() / e.def.name);
        // Comes after installation_ is built because Global() supplies the directory. No data file
        // is copied for this table, so tests add the rows they need.
        db::CreateTable(installation_->Global(), DevTypeDef());
    }

    // The body of a destructor runs before members are destroyed, so prompt_ is still alive here
    // and every test ends with the check on its scripted messages.
    ~ProjectFixture() override { prompt_.VerifyDone(); }

    // Only this data files: other tables' data needs their own registrations.
    std::unique_ptr<qor::test::TestInstallation> MakeInstallation() {
        // Both registrations must come before the installation is made, since it is built from
        // registry_.
        RegisterVersionTables(registry_);
        RegisterProjectTables(registry_);
        const auto source = qor::test::DataSourceDir() / "GLOBAL";
        std::filesystem::create_directories(dataDir_ / "GLOBAL");
        // copy_file throws when a source is missing, so a lost data file stops the test in the
        // constructor instead of leaving a table without its rows.
        for (const char* f :
             {"MVERSION.DB.csv", "COMPAT.DB.csv", "DOVTYPE.DB.csv", "MODTYPE.DB.csv", "SENSTYPE.DB.csv"})
            std::filesystem::copy_file(source / f, dataDir_ / "GLOBAL" / f);
        return std::make_unique<qor::test::TestInstallation>(registry_, dataDir_.Path());
    }

    static db::TableDef DevTypeDef() {
        db::TableDef d;
        d.name = "DEV_TYPE.DB";
        d.fields = {db::MakeField("Tav Index", db::FieldType::Short),
                    db::MakeField("CCU Index", db::FieldType::Short), db::Alpha("Device Type", 30)};
        for (const char* f : {"Use In ALARM Logics", "Use In NON ALARM Logics", "Use In CHECK IN",
                              "Use In GUARD", "Use In SERVICE", "Use In PARTITION"})
            d.fields.push_back(db::MakeField(f, db::FieldType::Logical));
        d.primaryKey = {"Tav Index", "CCU Index"};
        return d;
    }

    static void Add(const std::string& alias, const std::string& table, const Row& row) {
        db::Table t(alias, table);
        t.Open();
        // Fields that row does not name are not assigned here. A default-constructed Value in row
        // writes a blank, which some tests rely on.
        t.Append();
        for (const auto& [field, value] : row) t.FieldByName(field).SetValue(value);
        t.Post();
    }
    static void AddWork(const std::string& table, const Row& row) { Add("TAV_WORK", table, row); }
    static void AddGlobal(const std::string& table, const Row& row) { Add("TAV_GLOBAL", table, row); }

    static void Empty(const std::string& alias, const std::string& table) {
        db::Table t(alias, table);
        t.Open();
        t.EmptyTable();
    }

    static std::int64_t Count(const std::string& alias, const std::string& table,
                              const std::string& filter = "") {
        db::Table t(alias, table);
        // An empty filter counts the whole table. Otherwise the filter is in force before Open, so
        // RecordCount covers the matching rows.
        if (!filter.empty()) {
            t.SetFilter(filter);
            t.SetFiltered(true);
        }
        t.Open();
        return t.RecordCount();
    }
    static std::int64_t CountWork(const std::string& table, const std::string& filter = "") {
        return Count("TAV_WORK", table, filter);
    }

    // A point row of the object table.
    static void AddObject(int cab, int slot, int addr, const char* flag = "L", int tav = 1) {
        // Address 235 gives the label "P235". DOV Address 0 counts as assigned, so these rows
        // alone never make a project look uncompiled.
        AddWork("OBJECT.DB", {{"Cabinet Number", cab},
                              {"Slot Position", slot},
                              {"Device Address", addr},
                              {"Function Flag", flag},
                              {"DOV Address", 0},
                              {"Tav Index", tav},
                              {"Label Text", "P" + std::to_string(addr)}});
    }

    // registry_ and dataDir_ must stay declared above installation_: its initialiser runs
    // MakeInstallation, which fills the first and copies files into the second.
    db::TableRegistry registry_;
    qor::test::TempDir dataDir_;
    std::unique_ptr<qor::test::TestInstallation> installation_;
    ui::ScriptedPrompt prompt_;
    // Declared after prompt_ so that it is built later and destroyed earlier than the object it
    // refers to.
    ui::ScopedPrompt scopedPrompt_{prompt_};
};

}  // namespace qor::core::test
