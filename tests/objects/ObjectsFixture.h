// A generated installation with the core's and this subsystem's tables (no library rows) and the
// skeleton tables copied into WORK, as a new project has them.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/CoreTables.h"
#include "loopdevices/LoopDeviceTables.h"
#include "objects/ObjectTables.h"
#include "platform/db/Table.h"
#include "platform/db/TableDefs.h"
#include "support/TempDir.h"
#include "support/TestInstallation.h"

namespace qor::objects::test {

using Row = std::vector<std::pair<std::string, db::Value>>;

// Gives each test that uses it a fresh set of tables, since GoogleTest builds a new fixture object
// per test. The constructor registers the table definitions before the installation is built from
// them, then copies the skeleton tables to the place the tests work in. Add and AddTo write rows
// straight into a named table, so a test can set up data without going through the class it
// checks.
class ObjectsFixture : public ::testing::Test {
  protected:
    ObjectsFixture() {
        core::RegisterCoreTables(registry_);
        RegisterObjectTables(registry_);
        loopdevices::RegisterLoopDeviceTables(registry_);
        installation_ = std::make_unique<qor::test::TestInstallation>(registry_, data_.Path());
        for (const auto& e : registry_)
            if (e.home == db::TableHome::Skeleton)
                db::CopyTable(installation_->Skeleton() / e.def.name, installation_->Work() / e.def.name);
    }

    static void Add(const std::string& table, const Row& row) { AddTo("TAV_WORK", table, row); }
    static void AddTo(const std::string& database, const std::string& table, const Row& row) {
        db::Table t(database, table);
        t.Open();
        t.Append();
        for (const auto& [field, value] : row) t.FieldByName(field).SetValue(value);
        t.Post();
    }

    // Members are destroyed in reverse order, so the installation goes before the directory and
    // the registry it was built from.
    db::TableRegistry registry_;
    qor::test::TempDir data_;
    std::unique_ptr<qor::test::TestInstallation> installation_;
};

}  // namespace qor::objects::test
