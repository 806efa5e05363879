// Converting a Corvel card's upload and the chooser's lists, on fixture tables: the rank's code-version
// column by generation and the gauge it gives, a test converter that steps, fails or is cancelled (the
// previous rows stay unless a run finishes), the missing converter, and the chooser's cabinets and cards
// by number with its task-list writes.
#include <gtest/gtest.h>

#include "CorvelFixture.h"
#include "StepConverter.h"
#include "core/ModuleTypes.h"
#include "core/ObjectKinds.h"
#include "core/ProjectData.h"
#include "core/VersionCompatibility.h"
#include "loopdevices/ChooseLoop.h"
#include "loopdevices/CrvaConv.h"
#include "loopdevices/UploadConversion.h"
#include "platform/db/BoundStatements.h"

namespace qor::loopdevices::test {
namespace {

// Runs upload conversions and the chooser against fixture tables, checking what ends up in the
// database and in global state. The constructor seeds code versions, their ranks and one old
// sensor row. Tests then install a converter factory, since the run obtains its converter only
// through that global hook, and call the planner or the runner. A run passes its rank to the
// factory, so the recorded levels tie the planning half to the running half. Factories, project
// data and the current compatibility code outlive a single call, which is why they are put back
// afterwards.
class UploadConversionTest : public CorvelFixture {
  protected:
    UploadConversionTest() {
        if (!core::ProjectDataExists()) core::CreateProjectData();
        core::ProjectData().Modified = false;
        // The two columns hold different versions on purpose: the rank a plan returns then shows
        // which column was read.
        db::Query("TAV_WORK",
                  "UPDATE \"CABINET.DB\" SET \"QUI1 Code Version\" = '02.00.00', \"LPC Code Version\" = "
                  "'01.00.00'")
            .ExecSQL();
        // Recommended is the rank a plan returns for a matching version: 02.00.00 gives 3 here,
        // and 01.00.00 gives 0 in the next row.
        Add("TAV_GLOBAL", "MVERSION.DB",
            {{"Association", "Q-BEMR"}, {"Version", "02.00.00"}, {"Data Type", 0}, {"Recommended", 3}});
        Add("TAV_GLOBAL", "MVERSION.DB",
            {{"Association", "Q-BEMR"}, {"Version", "01.00.00"}, {"Data Type", 0}, {"Recommended", 0}});
        // The rows of an earlier upload.
        AddWork("ACTSENS.DB", {{"Cabinet Number", kCab},
                               {"Slot Position", kSlot},
                               {"Loop Number", 1},
                               {"Device Address", 9},
                               {"Short Address", 9},
                               {"Serial Number", "1000000009"}});
    }
    // The installed factory captures this fixture, so it must be dropped before the object goes,
    // or the global hook would keep a dangling pointer. Freeing the project data makes the next
    // constructor build its own.
    ~UploadConversionTest() override {
        SetLoopConverterFactories(nullptr, nullptr);
        core::FreeProjectData();
    }
    // Installs only the first of the two factories. A failAt of 0 means that no step fails.
    void Install(int steps, int failAt) {
        SetLoopConverterFactories(
            [this, steps, failAt](int level) {
                // Recorded when the converter is built, so the list shows both the rank passed and
                // how often a converter was requested.
                levels_.push_back(level);
                return std::make_unique<StepConverter>(level, steps, failAt);
            },
            nullptr);
    }
    // Sorted by serial, so comparisons don't depend on the order in which rows were inserted.
    std::vector<std::string> Serials() {
        return Rows("SELECT \"Serial Number\" FROM \"ACTSENS.DB\" ORDER BY 1");
    }
    std::vector<int> levels_;
};

TEST_F(UploadConversionTest, TheRankComesFromTheGenerationsCodeVersionColumn) {
    struct Case {
        const char* type;
        int edition;
        bool second;
        int rank, gauge;
    };
    // A second-generation type reads 02.00.00 and gets rank 3 with gauge 11; the others read
    // 01.00.00 and get rank 0 with gauge 10. Q-QUIL1 appears twice because the edition decides:
    // second generation in edition 0, but not in edition 2.
    const Case cases[] = {
        {"Q-QUIL1", 0, true, 3, 11}, {"Q-FREL1", 0, true, 3, 11},  {"Q-QUIL", 0, false, 0, 10},
        {"Q-BEMR1", 2, true, 3, 11}, {"Q-QUIL1", 2, false, 0, 10},  // not a type of that edition
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " edition " + std::to_string(c.edition));
        db::ExecBound("TAV_WORK", "UPDATE \"DOV.DB\" SET \"DOV Type\" = ?1", {c.type});
        const UploadConversionPlan plan = PlanUploadConversion(kCab, kSlot, c.edition);
        EXPECT_EQ(plan.secondGeneration, c.second);
        EXPECT_EQ(plan.rank, c.rank);
        EXPECT_EQ(plan.gaugeMax, c.gauge);
    }
    // Both version rows change, so whichever one the card matches yields 6, a rank the planner
    // refuses by throwing instead of returning a plan.
    db::Query("TAV_GLOBAL", "UPDATE \"MVERSION.DB\" SET \"Recommended\" = 6").ExecSQL();
    EXPECT_THROW(PlanUploadConversion(kCab, kSlot, 0), ELoopDeviceError);
    EXPECT_THROW(PlanUploadConversion(kCab, 9, 0), ELoopDeviceError);
}

TEST_F(UploadConversionTest, OnlyAFinishedRunReplacesTheRowsAndMarksTheProject) {
    struct Case {
        const char* name;
        // In failAt and cancelAt, 0 means never; otherwise they give the 1-based step at which the
        // run breaks off.
        int steps, failAt, cancelAt;
        ConversionOutcome outcome;
        std::vector<std::string> serials;
    };
    // A finished run leaves one row per step, so three steps give serials ending in 1 to 3. The
    // broken-off runs reach step 2 and must still show only the old serial.
    const std::vector<Case> cases = {
        {"finished", 3, 0, 0, ConversionOutcome::Done, {"5000000001", "5000000002", "5000000003"}},
        {"failing at step 2", 3, 2, 0, ConversionOutcome::Failed, {"1000000009"}},
        {"cancelled at step 2", 3, 0, 2, ConversionOutcome::Cancelled, {"1000000009"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The finished case replaces the old row, so each case starts again from the same single
        // row.
        db::Query("TAV_WORK", "DELETE FROM \"ACTSENS.DB\"").ExecSQL();
        AddWork("ACTSENS.DB", {{"Cabinet Number", kCab},
                               {"Slot Position", kSlot},
                               {"Loop Number", 1},
                               {"Device Address", 9},
                               {"Short Address", 9},
                               {"Serial Number", "1000000009"}});
        core::ProjectData().Modified = false;
        levels_.clear();
        Install(c.steps, c.failAt);
        int steps = 0;
        // The callback is asked during the run and cancels by returning true. The count is raised
        // before the comparison, so it starts at 1 and a cancelAt of 0 never matches.
        const ConversionResult r = RunUploadConversion(kCab, kSlot, 0, [&] { return ++steps == c.cancelAt; });
        EXPECT_EQ(r.outcome, c.outcome);
        EXPECT_EQ(Serials(), c.serials);
        EXPECT_EQ(core::ProjectData().Modified, c.outcome == ConversionOutcome::Done);
        // Exactly one converter is built, with rank 3, even when the run later fails or is
        // cancelled.
        EXPECT_EQ(levels_, std::vector<int>{3});
        if (c.outcome == ConversionOutcome::Failed) {
            EXPECT_NE(r.error.find("ACTSENS.RCV"), std::string::npos);
        }
    }
    // Cabinet 0 converts nothing; without a builder nothing is available.
    EXPECT_EQ(RunUploadConversion(0, kSlot, 0, {}).outcome, ConversionOutcome::Nothing);
    SetLoopConverterFactories(nullptr, nullptr);
    EXPECT_EQ(RunUploadConversion(kCab, kSlot, 0, {}).outcome, ConversionOutcome::NotAvailable);
}

// The reported devices' models are looked up among the library's models that suit the card's installed
// code version: the conversion runs with the card's compatibility code, and leaves the one before.
TEST_F(UploadConversionTest, TheConversionRunsWithTheCardsCompatibilityCode) {
    db::ExecBound("TAV_WORK", "UPDATE \"DOV.DB\" SET \"DOV Type\" = ?1",
                  {std::string(core::moduletype::kFrel)});
    // Clears the card's address 0 object first, so the loop controller added next is the only one
    // there.
    db::ExecBound("TAV_WORK",
                  "DELETE FROM \"OBJECT.DB\" WHERE \"Cabinet Number\" = ?1 AND \"Slot Position\" = ?2 AND "
                  "\"Device Address\" = 0",
                  {kCab, kSlot});
    AddWork("OBJECT.DB", {{"Cabinet Number", kCab},
                          {"Slot Position", kSlot},
                          {"Device Address", 0},
                          {"Function Flag", "L"},
                          {"DOV Address", 0},
                          {"Tav Index", core::objectkind::kFrelLoopController}});
    // MC Version has the digits of the cabinet's 01.00.00 without the dots. This row is the source
    // of 003003, the code expected while the converter runs.
    Add("TAV_GLOBAL", "COMPAT.DB",
        {{"MC Association", std::string(core::moduletype::kCorvelFamily)},
         {"MC Data Type", 0},
         {"MC Version", "010000"},
         {"Association", std::string(core::moduletype::kCorvelFamily)},
         {"Data Type", 19},
         {"Version", "003003"},
         {"Limiter", "="}});
    std::string during;
    SetLoopConverterFactories(
        [&](int level) {
            // The hook reads the global from inside the single step, because by the time the run
            // returns the value has already been put back.
            return std::make_unique<StepConverter>(level, 1, 0,
                                                   [&](int) { during = core::CurrentLoopCardCompat; });
        },
        nullptr);
    // Set to something other than 003003, so the checks can tell the code used during the run from
    // the one restored after it.
    core::CurrentLoopCardCompat = "001001";  // a loop editor's card
    EXPECT_EQ(RunUploadConversion(kCab, kSlot, 0, {}).outcome, ConversionOutcome::Done);
    EXPECT_EQ(during, "003003");
    EXPECT_EQ(core::CurrentLoopCardCompat, "001001");
    // The code is a global that the fixture doesn't reset, so it is cleared here to keep it out of
    // later tests.
    core::CurrentLoopCardCompat = core::kNoCompatCode;
}

TEST_F(UploadConversionTest, TheChooserListsCabinetsByNumberAndWritesTheTaskList) {
    // A second cabinet with the same label, and a card of another family.
    AddWork("CABINET.DB", {{"Cabinet Number", 2}, {"Cabinet Label", "Main"}});
    // Cabinet 3 gets only a Q-TOLK card, so it must be absent from the list although it exists.
    AddWork("CABINET.DB", {{"Cabinet Number", 3}, {"Cabinet Label", "Annex"}});
    // Slot 5 is added before slot 3, so a list in slot order can't come from insertion order
    // alone.
    for (const auto& [cab, slot, type, label] :
         {std::tuple{2, 5, "Q-FREL1", "Second card"}, std::tuple{2, 3, "Q-QUIL", "First card"},
          std::tuple{3, 2, "Q-TOLK", "Other family"}})
        AddWork("DOV.DB", {{"Cabinet Number", cab},
                           {"Slot Position", slot},
                           {"Function Flag", "L"},
                           {"Rail Segment", 1},
                           {"DOV Type", type},
                           {"DOV Label", label}});
    const TChooseBemr chooser(0);
    std::vector<std::string> cabinets;
    for (const auto& c : chooser.Cabinets()) cabinets.push_back(std::to_string(c.cabinet) + ":" + c.text);
    EXPECT_EQ(cabinets, (std::vector<std::string>{"1:Main (Cabinet 1)", "2:Main (Cabinet 2)"}));
    std::vector<std::string> cards;
    for (const auto& c : chooser.Controllers(2)) cards.push_back(std::to_string(c.slot) + ":" + c.label);
    EXPECT_EQ(cards, (std::vector<std::string>{"3:First card", "5:Second card"}));
    // Edition 2 names its generations otherwise: the Q-QUIL card is not one of them.
    EXPECT_EQ(TChooseBemr(2).Controllers(2).size(), 1u);

    // The cabinet follows from the slot: kSlot rows belong to kCab, the slot 3 row to cabinet 2.
    // All start with a nonzero action, so any reset is visible.
    for (const auto& [slot, type, action, mapping] :
         {std::tuple{kSlot, 1, 2, true}, std::tuple{kSlot, 0, 1, false}, std::tuple{3, 1, 4, false}})
        AddWork("ACTVERS.DB", {{"Cabinet Number", slot == kSlot ? kCab : 2},
                               {"Slot Position", slot},
                               {"Data Type", type},
                               {"Action", action},
                               {"Loop1 Mapping", mapping}});
    // Only the chosen card's data type 1 row gets action 3. Its type 0 row drops from 1 to 0, and
    // the other card's row from 4 to 0, so no earlier task stays set.
    chooser.PrepareUpload(kCab, kSlot);
    EXPECT_EQ(
        Rows(
            "SELECT \"Slot Position\" || ':' || \"Data Type\" || ':' || \"Action\" FROM \"ACTVERS.DB\" ORDER "
            "BY 1"),
        (std::vector<std::string>{"3:1:0", "4:0:0", "4:1:3"}));
    // The answer is true although the card's data type 0 row holds false, and it still holds after
    // the task list was rewritten.
    EXPECT_TRUE(chooser.Loop1Mapping(kCab, kSlot));
    EXPECT_FALSE(chooser.Loop1Mapping(2, 3));
}

}  // namespace
}  // namespace qor::loopdevices::test
