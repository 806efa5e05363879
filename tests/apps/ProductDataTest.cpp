// The product's installation: every data file of data/ belongs to a table some subsystem registers.
#include <gtest/gtest.h>

#include "apps/ProductSubsystems.h"
#include "platform/db/Errors.h"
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

// Each library catalogue has one owner; a second layout of its name, wherever it comes from, stops the
// registration instead of being passed over.
TEST(ProductDataTest, ACatalogueLaidOutDifferentlyElsewhereIsRefused) {
    for (const char* name :
         {"Kel_Dev_Loop_Type.DB", "Kel_Dev_App_Type.DB", "Kel_Dev_Pers_Type.DB", "Kel_Dev_Output_Type.DB",
          "KEL_DEV_TYPE.DB", "CHANNELTYPES.DB", "KeyFunctions.DB", "PropertyVerbiage.DB"}) {
        db::TableRegistry registry;
        registry.Add(db::TableHome::Global,
                     db::MakeTable(name, {db::Short("Other Code", true)}, {"Other Code"}));
        EXPECT_THROW(RegisterProductTables(registry), db::EDatabaseError) << name;
    }
    // The same layouts registered twice stay one entry each.
    db::TableRegistry registry;
    RegisterProductTables(registry);
    const std::size_t once = registry.size();
    RegisterProductTables(registry);
    EXPECT_EQ(registry.size(), once);
}

}  // namespace
}  // namespace qor::apps
