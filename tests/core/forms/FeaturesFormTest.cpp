/*
 * Builds a small project whose only cabinet runs a version too old for the partition in it, lets
 * TFeaturesModel evaluate it, and opens TfmFeatures on the result. The test then picks one of the
 * offered versions, calls the OK handler directly and reads the cabinet table to see that the
 * choice was stored.
 */
#include <gtest/gtest.h>

#include <QComboBox>

#include "core/FeatureRequirements.h"
#include "core/ProjectTables.h"
#include "core/RowOwnersAboveCore.h"
#include "core/VersionTables.h"
#include "core/forms/FeaturesForm.h"
#include "platform/db/Schema.h"
#include "platform/db/Table.h"
#include "platform/ui/ScriptedPrompt.h"
#include "support/QtApp.h"
#include "support/TempDir.h"
#include "support/TestInstallation.h"

namespace qor::core {
namespace {

db::TableRegistry Registry() {
    db::TableRegistry registry;
    RegisterVersionTables(registry);
    RegisterProjectTables(registry);
    return registry;
}

struct FeaturesFormTest : ::testing::Test {
    FeaturesFormTest() {
        qor::test::QtApp();
        qor::test::RegisterRowOwnersAboveCore();
    }
    // The installation is built from the registry and the empty directory, so both must be
    // declared before it.
    db::TableRegistry registry = Registry();
    qor::test::TempDir noData;
    qor::test::TestInstallation inst{registry, noData.Path()};
    ui::ScriptedPrompt prompt;
    ui::ScopedPrompt scoped{prompt};

    static void Add(const char* alias, const char* table,
                    std::vector<std::pair<const char*, db::Value>> row) {
        db::Table t(alias, table);
        t.Open();
        t.Append();
        // Fields are found by name, so a row needs to list just those that matter; Post is what
        // stores the appended row.
        for (auto& [f, v] : row) t.FieldByName(f).SetValue(v);
        t.Post();
    }
};

TEST_F(FeaturesFormTest, TheGridShowsTheUpgradesAndOkWritesTheChosenVersion) {
    db::CopyTable(inst.Skeleton() / "CABINET.DB", inst.Work() / "CABINET.DB");
    db::CreateTable(inst.Work(), db::MakeTable("Partition.DB", {db::Short("Group Address")}), false);
    for (auto [v, rank] :
         {std::pair{"03.30.00", 32768}, std::pair{"03.50.00", 33283}, std::pair{"03.51.00", 33283}})
        Add("TAV_GLOBAL", "MVERSION.DB",
            {{"Association", "Q-CPU"}, {"Version", v}, {"Data Type", 0}, {"Recommended", rank}});
    Add("TAV_WORK", "CABINET.DB", {{"Cabinet Number", 1}, {"CCU Code Version", "03.30.00"}});
    Add("TAV_WORK", "Partition.DB", {{"Group Address", 1}});

    TFeaturesModel model;
    // False means that some feature in use does not fit the cabinets' version. The form takes its
    // texts and rows from this model, so the evaluation must come first.
    ASSERT_FALSE(model.Evaluate(kFeatureAll));
    TfmFeatures form(model);
    EXPECT_EQ(form.windowTitle(), "Features not compatible with selected Q-CPU MicroCode");
    EXPECT_TRUE(form.memoRecommendations->toPlainText().startsWith("* Partitions found."));
    ASSERT_EQ(form.clrgridConfirmUpdates->rowCount(), 1);
    EXPECT_EQ(form.clrgridConfirmUpdates->item(0, 0)->checkState(), Qt::Checked);
    EXPECT_EQ(form.clrgridConfirmUpdates->item(0, 1)->text(),
              "Upgrade all cabinets to Q-CPU Application Code version:");
    auto* versions = qobject_cast<QComboBox*>(form.clrgridConfirmUpdates->cellWidget(0, 2));
    ASSERT_NE(versions, nullptr);
    EXPECT_EQ(versions->count(), 2);  // the versions of the rank or newer
    versions->setCurrentText("03.50.00");
    form.btbnOKClick();
    EXPECT_EQ(form.result(), static_cast<int>(ui::ModalResult::OK));
    // Reads the row through a table of its own, so the check rests on what was stored and not on
    // what the form displays.
    db::Table cabinets("TAV_WORK", "CABINET.DB");
    cabinets.Open();
    cabinets.First();
    EXPECT_EQ(cabinets.FieldByName("CCU Code Version").AsString(), "03.50.00");
}

}  // namespace
}  // namespace qor::core
