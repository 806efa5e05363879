// The product's installation: every data file of data/ belongs to a table some subsystem registers.
#include <gtest/gtest.h>

#include "apps/ProductSubsystems.h"
#include "platform/db/Installation.h"
#include "platform/db/TableDefs.h"
#include "support/TempDir.h"
#include "support/TestInstallation.h"

namespace qor::apps {
namespace {

TEST(ProductDataTest, EveryDataFileBelongsToARegisteredTableAndLoads) {
    db::TableRegistry registry;
    RegisterProductTables(registry);
    test::TempDir dir;
    // Strict, as the program and the installation tool generate it: a data file of no table is an error.
    db::InstallReport report =
        db::GenerateInstallation(registry, test::ProductDataDirs(), dir.Path() / "inst");
    EXPECT_GT(report.tablesFilled, 0);
    for (const char* table : {"CABTYPE.DB", "RAILTYPE.DB", "Model.DB", "XCHECK.DB", "Convert.DB"})
        EXPECT_NE(registry.Find(table), nullptr) << table;
}

}  // namespace
}  // namespace qor::apps
