// The amplifier's backup role and source unit among the amplifiers of its cabinet.
#include <gtest/gtest.h>

#include "RailModulesFixture.h"
#include "cabinet/modules/AmplifierModule.h"

namespace qor::cabinet::test {
namespace {

class AmplifierModuleTest : public RailModulesFixture {
  protected:
    // A source unit needs two rows, its slot and its "ASM.DB" entry. Amplifiers refer to it by
    // cabinet number alone.
    static void AddUnit(int cabinet, int slot) {
        AddSlot(cabinet, slot, "Q-HEB");
        AddWork("ASM.DB", {{"Cabinet Number", db::Value(cabinet)}, {"Slot Position", db::Value(slot)}});
    }
    // Keeps the source the amplifier starts with, so that Apply changes only what a test sets. The
    // source is an index into Sources(), not a cabinet number.
    static AmplifierChanges Keep(AmplifierModule& m, bool backup) {
        AmplifierChanges c;
        c.source = m.InitialSource();
        c.backup = backup;
        return c;
    }
};

// Parameter 1 holds 2 for the backup itself, 1 for an amplifier beside a backup and 0 where the
// cabinet has none. Parameter 2 holds the cabinet of the source unit.
TEST_F(AmplifierModuleTest, BackupRoleMovesAndIsRefusedForTheOnlyAmplifier) {
    AddSlot(1, 5, "Q-ZA50", "L", db::Value(2), db::Value(2), "AmpA");
    AddSlot(1, 6, "Q-ZA50", "L", db::Value(1), db::Value(2), "AmpB");
    AddSlot(1, 7, "Q-ZA50", "L", db::Value(1), db::Value(2), "AmpC");
    AddSlot(3, 5, "Q-ZA50", "L", db::Value(0), db::Value(2), "Alone");
    AddUnit(2, 4);
    {
        AmplifierModule b(1, 6);
        EXPECT_FALSE(b.IsBackup());
        EXPECT_EQ(b.CheckBackup(true), "");
        // One call gives slot 6 the role and takes it from slot 5: parameter 1 of slots 5, 6 and 7
        // goes from 2, 1, 1 to 1, 2, 1.
        const auto notices = b.Apply(Keep(b, true));
        EXPECT_EQ(notices, std::vector<std::string>{"Amplifier AmpA in slot 5 is no longer a backup."});
    }
    EXPECT_EQ(DovParam(1, 5, 1), "1");
    EXPECT_EQ(DovParam(1, 6, 1), "2");
    EXPECT_EQ(DovParam(1, 7, 1), "1");
    {
        AmplifierModule b(1, 6);  // unticking the only backup: nobody is one
        b.Apply(Keep(b, false));
    }
    for (int s : {5, 6, 7}) EXPECT_EQ(DovParam(1, s, 1), "0") << s;
    AmplifierModule alone(3, 5);
    // Only amplifiers of the same cabinet count, so the three in cabinet 1 do not help the one in
    // cabinet 3.
    EXPECT_EQ(alone.CheckBackup(true), kNoOtherAmplifiers);
    EXPECT_EQ(DovParam(3, 5, 1), "0");
}

TEST_F(AmplifierModuleTest, SourceListCasesAndTheAssignmentOfTheWholeCabinet) {
    AddUnit(1, 3);
    AddUnit(2, 4);
    AddUnit(3, 2);
    // With one label on two cabinets, the expectations below hold only if a source is found by its
    // cabinet number.
    db::Query("TAV_WORK",
              "UPDATE \"CABINET.DB\" SET \"Cabinet Label\" = 'Same' WHERE \"Cabinet Number\" IN (2, 3)")
        .ExecSQL();
    // A cabinet with its own unit offers only itself to a new amplifier.
    AddSlot(1, 5, "Q-ZA50", "L", db::Value(0), db::Value(0));
    AmplifierModule own(1, 5);
    ASSERT_EQ(own.Sources().size(), 1u);
    EXPECT_EQ(own.Sources()[0].cabinet, 1);
    EXPECT_EQ(own.InitialSource(), 0);

    // Elsewhere every unit is offered by cabinet, even two cabinets of one label.
    AddSlot(4, 5, "Q-ZA50", "L", db::Value(0), db::Value(3));
    AddSlot(4, 6, "Q-ZA50", "L", db::Value(0), db::Value(3));
    AmplifierModule a(4, 5);
    ASSERT_EQ(a.Sources().size(), 3u);
    // The units of cabinets 1, 2 and 3 have indexes 0, 1 and 2, so the stored source 3 gives index
    // 2.
    EXPECT_EQ(a.Sources()[a.InitialSource()].cabinet, 3);
    const auto plan = a.PlanSourceAssignment(1);  // cabinet 2, while the other amplifier is on 3
    EXPECT_EQ(plan.kind, SourceAssignment::Kind::Ask);
    EXPECT_EQ(plan.question,
              "You have changed the HEB assignment for current amplifier.All amplifiers for current cabinet "
              "will be "
              "assigned to the HEB in Same. Please confirm new assignment.");
    EXPECT_EQ(a.Sources()[plan.revertTo].cabinet, 3);
    AmplifierChanges yes = Keep(a, false);
    yes.source = 1;
    // Stands for a yes to the question: slot 6 is written together with slot 5.
    yes.assignAll = true;
    a.Apply(yes);
    EXPECT_EQ(DovParam(4, 5, 2), "2");
    EXPECT_EQ(DovParam(4, 6, 2), "2");  // not cabinet 3, whose label is the same
    // The same object already answers from the source just applied.
    EXPECT_EQ(a.PlanSourceAssignment(1).kind, SourceAssignment::Kind::Unchanged);

    // An unassigned partner follows without a question.
    AddSlot(5, 5, "Q-ZA50", "L", db::Value(0), db::Value(0));
    AddSlot(5, 6, "Q-ZA50", "L", db::Value(0), db::Value(0));
    AmplifierModule fresh(5, 5);
    EXPECT_EQ(fresh.Sources()[fresh.InitialSource()].cabinet, 1);  // the first unit
    // Both amplifiers of cabinet 5 have source 0, so no assignment is overwritten and nothing is
    // asked; in cabinet 4 the partner was on 3.
    EXPECT_EQ(fresh.PlanSourceAssignment(2).kind, SourceAssignment::Kind::All);
    ASSERT_TRUE(fresh.UnassignedQuestion(2));
    EXPECT_EQ(*fresh.UnassignedQuestion(2),
              "Amplifier was not assigned to the HEB. Do you want assign amplifier to the HEB in cabinet "
              "\"Same\"?");
    // Writes parameter 2 at once, without Apply. Index 2 is cabinet 3, hence the "3".
    fresh.AssignSource(2);
    EXPECT_EQ(DovParam(5, 5, 2), "3");
    EXPECT_FALSE(fresh.UnassignedQuestion(2));
}

TEST_F(AmplifierModuleTest, OutputTypeOfModelsWithAnOutput) {
    AddUnit(1, 3);
    AddSlot(1, 5, "Q-ZA50", "L", db::Value(0), db::Value(1));
    AddWork("HARDZONE.DB", {{"Cabinet Number", db::Value(1)},
                            {"Slot Position", db::Value(5)},
                            {"Hard Zone Number", db::Value(1)},
                            {"Tav Index", db::Value(8)},
                            {"CCU Index", db::Value(9)}});
    AddSlot(1, 8, "Q-ZA90/25", "L", db::Value(0), db::Value(1));
    AmplifierModule a(1, 5);
    ASSERT_TRUE(a.HasOutput());
    EXPECT_EQ(a.OutputTypes(), (std::vector<std::string>{"CONTROL", "RELAY", "VISIBLE"}));
    // The type is read from the indexes 8 and 9 of the hard zone row. Choosing RELAY changes that
    // row and the object at address 1.
    EXPECT_EQ(a.CurrentOutputType(), "VISIBLE");
    AmplifierChanges c = Keep(a, false);
    c.output = "RELAY";
    a.Apply(c);
    EXPECT_EQ(Field("HARDZONE.DB", "Tav Index", "\"Slot Position\" = 5", {}), "55");
    EXPECT_EQ(Field("OBJECT.DB", "CCU Index", "\"Slot Position\" = 5 AND \"Device Address\" = 1", {}), "65");
    AmplifierModule big(1, 8);
    EXPECT_FALSE(big.HasOutput());
    // An output type given to a model without an output is ignored, so slot 8 gets no object row.
    AmplifierChanges none = Keep(big, false);
    none.output = "RELAY";
    big.Apply(none);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM \"OBJECT.DB\" WHERE \"Slot Position\" = 8"), 0);
}

}  // namespace
}  // namespace qor::cabinet::test
