/*
 * Checks whether the code versions of a project's cabinets are new enough for the features the
 * project uses. Each version is turned into a rank through MVERSION.DB, and the ranks are compared
 * with what a feature needs. Evaluate answers true when nothing has to change; otherwise it leaves
 * entries that propose an upgrade, where cabinet 0 stands for all cabinets.
 * CheckFeatureCompatibility hands such a model to the presenter, whose OkClick writes the ticked
 * rows and reports each change through the hook. Presenter and hook are global, so they are
 * cleared after every test.
 */
#include <gtest/gtest.h>

#include "ProjectFixture.h"
#include "RowOwnersAboveCore.h"
#include "core/FeatureRequirements.h"
#include "core/MsgAnnunciationRoutes.h"
#include "platform/db/Schema.h"
#include "platform/db/TableDefs.h"

namespace qor::core::test {
namespace {

class FeatureRequirementsTest : public ProjectFixture {
  protected:
    void SetUp() override {
        qor::test::RegisterRowOwnersAboveCore();
        Empty("TAV_GLOBAL", "MVERSION.DB");
        Empty("TAV_GLOBAL", "COMPAT.DB");
        // 03.20.00 and 03.21.00 share the rank 32512, so either one satisfies a feature that needs
        // it. 33555 is the highest rank here, which makes 03.83.00 the version proposed when the
        // newest suitable one is wanted.
        const std::pair<const char*, int> versions[] = {
            {"03.00.00", 32257}, {"03.20.00", 32512}, {"03.21.00", 32512}, {"03.30.00", 32768},
            {"03.50.00", 33283}, {"03.80.00", 33541}, {"03.83.00", 33555}};
        for (auto [v, rank] : versions)
            AddGlobal("MVERSION.DB",
                      {{"Association", "Q-CPU"}, {"Version", v}, {"Data Type", 0}, {"Recommended", rank}});
        db::CreateTable(
            installation_->Work(),
            db::MakeTable("PV_PROJ.DB", {db::Logical("Degraded Mode"), db::Long("Secondary LGID")}), false);
        db::CreateTable(installation_->Work(), db::MakeTable("Partition.DB", {db::Short("Group Address")}),
                        false);
        // Degraded Mode is on so that it raises no finding of its own; the test that needs that
        // finding switches it off.
        AddWork("PV_PROJ.DB", {{"Degraded Mode", true}});
    }
    // The functions a test installs capture its local variables by reference, so leaving them
    // installed would let a later call reach variables that are gone.
    void TearDown() override {
        SetCpuVersionChangeHook({});
        SetFeaturesPresenter({});
    }
    static void Cabinet(int n, const char* version) {
        AddWork("CABINET.DB", {{"Cabinet Number", n}, {"CCU Code Version", version}});
    }
    // Opens the table afresh, so the answer is what was stored and not what a model still holds in
    // memory.
    static std::string CabinetVersion(int n) {
        db::Table t("TAV_WORK", "CABINET.DB");
        t.Open();
        t.FindKey({db::Value(std::int64_t{n})});
        return t.FieldByName("CCU Code Version").AsString();
    }
};

TEST_F(FeatureRequirementsTest, ThresholdsDecideWhetherAFindingIsRaised) {
    Cabinet(1, "03.50.00");  // 33283: partitions are fine
    AddWork("Partition.DB", {{"Group Address", 1}});
    TFeaturesModel model;
    EXPECT_TRUE(model.Evaluate(kFeatureAll));

    db::Table t("TAV_WORK", "CABINET.DB");
    t.Open();
    t.First();
    t.Edit();
    t.FieldByName("CCU Code Version").SetAsString("03.30.00");  // 32768: one rank too old
    t.Post();
    t.Close();
    TFeaturesModel older;
    EXPECT_FALSE(older.Evaluate(kFeatureAll));
    EXPECT_EQ(older.Recommendations(),
              "* Partitions found.\r\n   Requires Q-CPU Application Code Version 03.50.00 or higher.\r\n");
    ASSERT_EQ(older.Entries().size(), 1u);
    EXPECT_EQ(older.Entries()[0].Cabinet, 0);
    EXPECT_EQ(older.Entries()[0].Version, "03.83.00");  // the newest of that rank or more
    EXPECT_EQ(TFeaturesModel::RowCaption(older.Entries()[0]),
              "Upgrade all cabinets to Q-CPU Application Code version:");
    // A mask without the partition bit (and without bit 1) does not look for partitions.
    TFeaturesModel masked;
    // The cabinet still has 03.30.00 and the partition row is still there, so true can only come
    // from the mask.
    EXPECT_TRUE(masked.Evaluate(kFeatureBilingualFirephone | kFeatureTroubleZones));
}

// Both cabinets have rank 33555, above the 33283 that the partition row asks for, so no entry is
// needed.
TEST_F(FeatureRequirementsTest, AllCabinetsAtTheNewestLevelAreNeverTestedFurther) {
    Cabinet(1, "03.83.00");
    Cabinet(2, "03.83.00");
    AddWork("Partition.DB", {{"Group Address", 1}});
    TFeaturesModel model;
    EXPECT_TRUE(model.Evaluate(kFeatureAll));
}

// Cabinet 2 holds the Q-GROD row and has rank 32257, below the 32512 the telephone needs. The
// finding is only a potential one, so the user gets two proposals, all cabinets or cabinet 2
// alone, and neither is mandatory.
TEST_F(FeatureRequirementsTest, TheBilingualTelephoneAloneProposesItsCabinetAndAllCabinets) {
    Cabinet(1, "03.83.00");
    Cabinet(2, "03.00.00");
    db::Table pv("TAV_WORK", "PV_PROJ.DB");
    pv.Open();
    pv.First();
    pv.Edit();
    pv.FieldByName("Secondary LGID").SetAsInteger(1036);
    pv.Post();
    pv.Close();
    AddWork("DOV.DB",
            {{"Cabinet Number", 2}, {"Slot Position", 3}, {"Function Flag", "L"}, {"DOV Type", "Q-GROD"}});
    TFeaturesModel model;
    EXPECT_FALSE(model.Evaluate(kFeatureBilingualFirephone));
    ASSERT_EQ(model.Entries().size(), 2u);
    EXPECT_EQ(model.Entries()[0].Cabinet, 0);
    EXPECT_EQ(model.Entries()[0].Version, "03.83.00");
    EXPECT_EQ(model.Entries()[1].Cabinet, 2);
    EXPECT_EQ(model.Entries()[1].Version, "03.83.00");  // the newest of rank 32512 or more
    EXPECT_NE(model.Recommendations().find("* Potential Bilingual Firephone located in Cabinet 2."),
              std::string::npos);
    EXPECT_EQ(model.MandatoryCount(), 0);

    // A mandatory finding of 32768 covers the telephone: its cabinet row goes.
    AddWork("LOGICDEV.DB", {{"Cabinet Number", 1},
                            {"Slot Position", 1},
                            {"Device Address", 5},
                            {"Function Flag", "L"},
                            {"Group DOV", 24},
                            {"Group Address", 1}});
    // Same device as the row above, in a second group. It is the count of two groups for one
    // device that raises the mandatory finding; either row alone would leave it in a single group.
    AddWork("LOGICDEV.DB", {{"Cabinet Number", 1},
                            {"Slot Position", 1},
                            {"Device Address", 5},
                            {"Function Flag", "L"},
                            {"Group DOV", 24},
                            {"Group Address", 2}});
    TFeaturesModel both;
    EXPECT_FALSE(both.Evaluate(kFeatureAll | kFeatureBilingualFirephone));
    ASSERT_EQ(both.Entries().size(), 1u);
    EXPECT_EQ(both.Entries()[0].Cabinet, 0);
    EXPECT_TRUE(both.Entries()[0].Mandatory);
    EXPECT_EQ(both.MandatoryCount(), 1);
}

// Switching Degraded Mode off asks for rank 32512, which cabinet 1 with 32257 does not reach. The
// check then runs twice on the same data, first with the row refused and then with it accepted;
// the second run depends on the first having written nothing.
TEST_F(FeatureRequirementsTest, OkChangesOnlyTickedRowsAndReportsThePreviousVersion) {
    Cabinet(1, "03.00.00");
    Cabinet(2, "03.20.00");
    db::Table pv("TAV_WORK", "PV_PROJ.DB");
    pv.Open();
    pv.First();
    pv.Edit();
    pv.FieldByName("Degraded Mode").SetAsBoolean(false);
    pv.Post();
    pv.Close();
    std::vector<std::string> changes;
    // Receives the version before and after for each cabinet, so the old one has to be read before
    // the row is overwritten.
    SetCpuVersionChangeHook([&](int cabinet, const std::string& from, const std::string& to) {
        changes.push_back(std::to_string(cabinet) + ":" + from + ">" + to);
    });

    // The user unticks the row for all cabinets: nothing is written, and a mandatory row left unticked
    // ends the dialog with Cancel.
    int shown = 0;
    // Stands in for the dialog: it changes the model as a user would, and the answer of OkClick
    // becomes the result of the check.
    SetFeaturesPresenter([&](TFeaturesModel& model) {
        ++shown;
        EXPECT_EQ(model.Recommendations(),
                  "* Degraded Mode disabled.\r\n   Requires Q-CPU Application Code Version 03.20.00 or "
                  "higher.\r\n");
        model.ticked[0] = false;
        return model.OkClick();
    });
    EXPECT_FALSE(CheckFeatureCompatibility(kFeatureDegradedMode, false));
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(CabinetVersion(1), "03.00.00");
    EXPECT_TRUE(changes.empty());

    // Replaces the first presenter and leaves the row ticked. The row covers all cabinets, so
    // cabinet 2 is changed too, although its 03.20.00 already has the rank needed. The version
    // picked by the user is written, not the newest one proposed.
    SetFeaturesPresenter([&](TFeaturesModel& model) {
        model.versions[0] = "03.21.00";
        return model.OkClick();
    });
    EXPECT_TRUE(CheckFeatureCompatibility(kFeatureDegradedMode, false));
    EXPECT_EQ(CabinetVersion(1), "03.21.00");
    EXPECT_EQ(CabinetVersion(2), "03.21.00");
    EXPECT_EQ(changes, (std::vector<std::string>{"1:03.00.00>03.21.00", "2:03.20.00>03.21.00"}));
}

// Pins the threshold from both sides: 33541 is refused and 33542 accepted. 03.81.00 is not among
// the fixture's versions, so its row is added before the cabinet is moved to it.
TEST_F(FeatureRequirementsTest, MessageAnnunciationNeedsCabinetOneAtItsRank) {
    EXPECT_FALSE(IsMsgAnnunciationVersion("Q-CPU"));  // no cabinet: too old
    Cabinet(1, "03.80.00");                           // 33541
    EXPECT_FALSE(IsMsgAnnunciationVersion("Q-CPU"));
    AddGlobal("MVERSION.DB",
              {{"Association", "Q-CPU"}, {"Version", "03.81.00"}, {"Data Type", 0}, {"Recommended", 33542}});
    db::Table t("TAV_WORK", "CABINET.DB");
    t.Open();
    t.First();
    t.Edit();
    t.FieldByName("CCU Code Version").SetAsString("03.81.00");
    t.Post();
    t.Close();
    EXPECT_TRUE(IsMsgAnnunciationVersion("Q-CPU"));
}

// The limit is exclusive: six groups are more than 5 but not more than 6. The rows differ only in
// Group Address, so they count as one device. A table without rows gives false even for the limit
// 1. The method reads the tables itself and needs no Evaluate before it.
TEST_F(FeatureRequirementsTest, DevicesInTooManyGroupsAreFoundWithOneGroupedCount) {
    TFeaturesModel model;
    for (int g = 1; g <= 6; ++g)
        AddWork("MATRXDEV.DB", {{"Cabinet Number", 1},
                                {"Slot Position", 2},
                                {"Device Address", 7},
                                {"Function Flag", "L"},
                                {"Group Address", g}});
    EXPECT_TRUE(model.DeviceInMoreGroups(5, "MATRXDEV.DB", 0));
    EXPECT_FALSE(model.DeviceInMoreGroups(6, "MATRXDEV.DB", 0));
    EXPECT_FALSE(model.DeviceInMoreGroups(1, "LOGICDEV.DB", 24));
}

}  // namespace
}  // namespace qor::core::test
