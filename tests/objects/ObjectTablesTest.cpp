// The object and group tables: group objects and kind rows, members of one group, queue and partition
// defaults, and the access-control partition link.
#include <gtest/gtest.h>

#include "objects/ObjectsFixture.h"

namespace qor::objects {
namespace {

using test::ObjectsFixture;

// Kinds are looked up by number, and an unknown number gives a null pointer. The other lookups
// here are dereferenced directly, so a kind missing from the list would crash the test instead of
// failing it.
TEST(GroupKinds, TheEightKindsWithTheirNumbersAndNames) {
    ASSERT_EQ(GroupKinds().size(), 8u);
    const GroupKind* andKind = FindGroupKind(27);
    ASSERT_NE(andKind, nullptr);
    EXPECT_EQ(andKind->tavIndex, 70);
    EXPECT_EQ(andKind->memberTable, "LOGICDEV.DB");
    // The number is appended without padding, and the kind's own prefix decides whether an
    // underscore stands before it: "AND_Group12" but "Partition_3".
    EXPECT_EQ(NewGroupLabel(*andKind, 12), "AND_Group12");
    EXPECT_EQ(NewGroupLabel(*FindGroupKind(23), 3), "Partition_3");
    EXPECT_EQ(FindGroupKind(30), nullptr);  // time controls are no group kind
    EXPECT_EQ(FindGroupKind(31)->maxMembers, 63);
    EXPECT_EQ(FindGroupKind(29)->maxMembers, 255);
    EXPECT_EQ(FindGroupKind(25)->maxAddress, 999);
    EXPECT_EQ(FindGroupKind(28)->maxAddress, 255);
    // The limit depends on the group kind and on the second argument: under kind 23 the values 95
    // and 203 allow one group, while 1 allows 255. Under kind 24 the value 1 allows four.
    EXPECT_EQ(MaxGroupsPerObject(*FindGroupKind(23), 95), 1);
    EXPECT_EQ(MaxGroupsPerObject(*FindGroupKind(23), 203), 1);
    EXPECT_EQ(MaxGroupsPerObject(*FindGroupKind(23), 1), 255);
    EXPECT_EQ(MaxGroupsPerObject(*FindGroupKind(24), 1), 4);
}

TEST(GroupKinds, QueueBitsAndPartitionClasses) {
    // Entry 1 is the highest of four bits and entry 4 the lowest, so the mask runs from 8 down to
    // 1. Entries outside 1 to 4 give 0, that is no queue, and not an error.
    EXPECT_EQ(QueueMaskOfEntry(1), 8);
    EXPECT_EQ(QueueMaskOfEntry(4), 1);
    EXPECT_EQ(QueueMaskOfEntry(0), 0);
    EXPECT_EQ(QueueMaskOfEntry(5), 0);
    EXPECT_EQ(NewPartitionClass(200), kClassStandard);
    EXPECT_EQ(NewPartitionClass(205), kClassStandard);
    EXPECT_EQ(NewPartitionClass(1), kClassWarning);
}

TEST_F(ObjectsFixture, CreatingAGroupWritesItsObjectAndKindRowTogether) {
    CreateGroup(*FindGroupKind(kAndCode), 5, 70, 61);
    db::Table o("TAV_WORK", "OBJECT.DB");
    o.Open();
    // A group object has no place in a cabinet: cabinet and slot are 0, the flag is "G", and the
    // kind's number stands in the DOV Address part of the key. Address 5 is the group's own
    // number.
    ASSERT_TRUE(o.FindKey({0, 0, 5, "G", 27}));
    EXPECT_EQ(o.FieldByName("Tav Index").AsInteger(), 70);
    EXPECT_EQ(o.FieldByName("Label Text").AsString(), "AND_Group5");
    EXPECT_TRUE(o.FieldByName("Label Edit").AsBoolean());
    o.Close();
    db::Table a("TAV_WORK", "AND.DB");
    a.Open();
    // The kind table is keyed by the group address alone. The two activation values are defaults,
    // since the call does not pass them.
    ASSERT_TRUE(a.FindKey({5}));
    EXPECT_EQ(a.FieldByName("Activation Number").AsInteger(), 1);
    EXPECT_EQ(a.FieldByName("Activation Event").AsInteger(), 0);
    a.Close();

    // The last argument, left out in the first call, turns on Trouble Enabled for the zone.
    CreateGroup(*FindGroupKind(kZoneCode), 1, 75, 60, true);
    db::Table z("TAV_WORK", "ZONE.DB");
    z.Open();
    ASSERT_TRUE(z.FindKey({1}));
    EXPECT_TRUE(z.FieldByName("Trouble Enabled").AsBoolean());
    z.Close();

    // A taken address fails whole: the object row is not left without its kind row.
    Add("OBJECT.DB", {{"Cabinet Number", 0},
                      {"Slot Position", 0},
                      {"Device Address", 2},
                      {"Function Flag", "G"},
                      {"DOV Address", 23}});
    // The key 0, 0, 2, "G", 23 is already taken by the row above, so the insert fails. The empty
    // Partition.DB below shows that no kind row was left behind either.
    EXPECT_THROW(CreateGroup(*FindGroupKind(kPartitionCode), 2, 78, 62), db::EKeyViolation);
    db::Table p("TAV_WORK", "Partition.DB");
    p.Open();
    EXPECT_TRUE(p.IsEmpty());
    p.Close();
    // Address 256 is refused with an exception of its own, not a key violation.
    EXPECT_THROW(CreateGroup(*FindGroupKind(kMatrixCode), 256, 73, 63), std::out_of_range);
}

TEST_F(ObjectsFixture, LabelsArePostedWithoutTheRuleLanguagesCharacters) {
    db::Table o("TAV_WORK", "OBJECT.DB");
    // The guard is attached to the table before it opens and converts the label when a row is
    // posted, so code that writes the field needs no conversion of its own.
    GuardObjectLabels(o);
    o.Open();
    const char* typed[] = {"Fire Door #2", "a*b%c", "<x>{y}"};
    const char* stored[] = {"Fire_Door_@2", "a@b@c", "(x)(y)"};
    for (int i = 0; i < 3; ++i) {
        o.Append();
        o.FieldByName("Cabinet Number").SetAsInteger(1);
        o.FieldByName("Slot Position").SetAsInteger(1);
        o.FieldByName("Device Address").SetAsInteger(i);
        o.FieldByName("Function Flag").SetAsString("L");
        o.FieldByName("DOV Address").SetAsInteger(0);
        o.FieldByName("Label Text").SetAsString(typed[i]);
        o.Post();
        // Looks the row up again by its full key, so the label compared is the stored one and not
        // the text just typed. The loop counter serves as address and keeps the three keys
        // distinct.
        ASSERT_TRUE(o.FindKey({1, 1, i, "L", 0}));
        EXPECT_EQ(o.FieldByName("Label Text").AsString(), stored[i]);
    }
}

TEST_F(ObjectsFixture, AGuardPatrolsMembersComeOnceAndLogicMembersByKind) {
    // Three routes times two addresses make six rows for guard patrol 4. The route is not part of
    // a member's identity, so two members remain.
    for (int route = 1; route <= 3; ++route)
        for (int addr : {1, 2})
            Add("GUARDDEV.DB", {{"Cabinet Number", 1},
                                {"Slot Position", 2},
                                {"Device Address", addr},
                                {"Function Flag", "L"},
                                {"Group Address", 4},
                                {"Route ID", route}});
    TTempGroupTable guard;
    guard.OpenMembers(kGuardPatrolCode, 4);
    EXPECT_EQ(guard.RecordCount(), 2);
    guard.Close();

    // Both rows carry group address 7 in the one table that logic groups share. Group DOV tells
    // them apart, 25 for the zone and 27 for the AND group, so opening zone 7 must return just the
    // object at address 1.
    Add("LOGICDEV.DB", {{"Cabinet Number", 1},
                        {"Slot Position", 2},
                        {"Device Address", 1},
                        {"Function Flag", "L"},
                        {"Group DOV", 25},
                        {"Group Address", 7}});
    Add("LOGICDEV.DB", {{"Cabinet Number", 1},
                        {"Slot Position", 2},
                        {"Device Address", 2},
                        {"Function Flag", "L"},
                        {"Group DOV", 27},
                        {"Group Address", 7}});
    TTempGroupTable zone;
    zone.OpenMembers(kZoneCode, 7);
    ASSERT_EQ(zone.RecordCount(), 1);
    EXPECT_EQ(zone.FieldByName("Device Address").AsInteger(), 1);
}

TEST_F(ObjectsFixture, AccessControlPartitionsReachTheModulesTables) {
    // Cabinet 1 and slot 5 lead to DOV_SEQ_NO 9, under which the device and loop tables are keyed
    // together with the device index.
    Add("KEL_3.DB", {{"CABINET_NO", 1}, {"SLOT_NO", 5}, {"DOV_SEQ_NO", 9}});
    Add("KEL_DEVICE.DB", {{"DOV_SEQ_NO", 9}, {"DEV_INDEX_NO", 3}, {"DEV_PARTITION_INDEX_NO", 0}});
    Add("KEL_VYRO_LOOP_DTL.DB", {{"DOV_SEQ_NO", 9},
                                 {"DEV_INDEX_NO", 3},
                                 {"LOOP_1_RESTORE_COUNT", 4},
                                 {"LOOP_1_DELAYS_TYPE", 2},
                                 {"LOOP_2_RESTORE_COUNT", 5}});
    // The hundreds of the address give device 3. Addresses 310 and 311 are its loops 1 and 2,
    // whose partition goes into the loop table, while 300 is the device itself and goes to
    // KEL_DEVICE.DB.
    SetKelPartition(1, 5, 310, 200, 4);
    SetKelPartition(1, 5, 311, 201, 4);
    SetKelPartition(1, 5, 300, 95, 4);
    db::Table loops("TAV_WORK", "KEL_VYRO_LOOP_DTL.DB");
    loops.Open();
    ASSERT_TRUE(loops.FindKey({9, 3}));
    EXPECT_EQ(loops.FieldByName("LOOP_1_PARTITION_INDEX_NO").AsInteger(), 4);
    EXPECT_EQ(loops.FieldByName("LOOP_2_PARTITION_INDEX_NO").AsInteger(), 4);
    loops.Close();
    db::Table dev("TAV_WORK", "KEL_DEVICE.DB");
    dev.Open();
    ASSERT_TRUE(dev.FindKey({9, 3}));
    EXPECT_EQ(dev.FieldByName("DEV_PARTITION_INDEX_NO").AsInteger(), 4);
    dev.Close();

    // Clearing a loop entry clears its restore count and delays type; a keypad is never linked.
    SetKelPartition(1, 5, 310, 200, 0);
    // The device already holds partition 4 from the call with 95. With 99 the call must change
    // nothing, so 4 and not 7 is expected at the end.
    SetKelPartition(1, 5, 300, 99, 7);
    // Both tables were closed before the second round of calls and are opened again here, so the
    // values are read afresh.
    loops.Open();
    ASSERT_TRUE(loops.FindKey({9, 3}));
    EXPECT_EQ(loops.FieldByName("LOOP_1_PARTITION_INDEX_NO").AsInteger(), 0);
    EXPECT_EQ(loops.FieldByName("LOOP_1_RESTORE_COUNT").AsInteger(), 0);
    EXPECT_EQ(loops.FieldByName("LOOP_1_DELAYS_TYPE").AsInteger(), 0);
    // Clearing is limited to the loop addressed: loop 2 keeps its restore count of 5.
    EXPECT_EQ(loops.FieldByName("LOOP_2_RESTORE_COUNT").AsInteger(), 5);
    dev.Open();
    ASSERT_TRUE(dev.FindKey({9, 3}));
    EXPECT_EQ(dev.FieldByName("DEV_PARTITION_INDEX_NO").AsInteger(), 4);
}

}  // namespace
}  // namespace qor::objects
