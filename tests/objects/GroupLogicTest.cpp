// Groups: new addresses, deletion with the closing-up, membership limits and partition moves, group
// expansion, queue bits, allowed queues, guard routes and the two designers.
#include <gtest/gtest.h>

#include "objects/GroupDesigners.h"
#include "objects/GroupFixture.h"
#include "objects/GroupPages.h"
#include "platform/ui/ScriptedPrompt.h"

namespace qor::objects {
namespace {

using test::GroupFixture;

// Exercises group editing against real tables: finding addresses, deleting, adding picked objects,
// setting queues and classes, and the guard and matrix designers. A typical test writes groups,
// objects and memberships with the fixture's helpers, scripts the answers it expects to be asked
// for, calls one operation and then reads the tables back. Scripted messages must be registered
// before the call that shows them, and VerifyDone at the end proves that none was left over. Many
// tests also plant a neighbouring group or kind with the same numbers, to show that the operation
// leaves it alone.
class GroupLogicTest : public GroupFixture {
  protected:
    ui::ScriptedPrompt prompt_;
};

TEST_F(GroupLogicTest, TheLowestFreeAddressFillsGapsAndStopsAtTheMaximum) {
    struct Case {
        int code;
        std::vector<int> taken;
        std::optional<int> expected;
    };
    // A gap is filled first: 1, 2, 4 gives 3. Without a gap the next number follows: 1, 2, 3 gives
    // 4. An empty table gives 1, and so does one whose first number is missing.
    const Case cases[] = {
        {kAndCode, {1, 2, 4}, 3}, {kAndCode, {1, 2, 3}, 4}, {kAndCode, {}, 1}, {kTextCode, {2, 3}, 1}};
    for (const Case& c : cases) {
        // Both tables are emptied for each case, or the addresses of the previous one would still
        // count as taken.
        db::Query("TAV_WORK", "DELETE FROM \"AND.DB\"; DELETE FROM \"TEXT.DB\"").ExecSQL();
        for (int a : c.taken) Add(std::string(FindGroupKind(c.code)->kindTable), {{"Group Address", a}});
        EXPECT_EQ(DetermineNewGroupAddress(*FindGroupKind(c.code)), c.expected) << c.taken.size();
    }
    for (const auto& [code, max] : {std::pair{kCheckInCode, 255}, std::pair{kZoneCode, 999}}) {
        const GroupKind& kind = *FindGroupKind(code);
        db::Query fill("TAV_WORK", "INSERT INTO " + std::string("\"") + std::string(kind.kindTable) +
                                       "\" (\"Group Address\") VALUES (?1)");
        // The index passed in starts at 0 and addresses at 1, so the table is filled with 1 to max
        // and has no gap left. The answer is then no address at all, not max + 1.
        fill.ExecSQLForEach(static_cast<std::size_t>(max),
                            [](std::size_t i, std::vector<db::Value>& v) { v = {static_cast<int>(i) + 1}; });
        EXPECT_EQ(DetermineNewGroupAddress(kind), std::nullopt);
        EXPECT_EQ(MaximumGroupsMessage(max),
                  "You cannot add a new group of this type!  \r\nThe maximum number (" + std::to_string(max) +
                      ") already exist!");
    }
}

TEST_F(GroupLogicTest, DeletingAMiddleAndGroupClosesUpOnlyItsKind) {
    for (int g : {1, 2, 3}) AddGroup(kAndCode, g);
    // A zone group with number 3 and a member at the same device address as an AND member: closing
    // up by number alone would move these too.
    AddGroup(kZoneCode, 3);
    AddMember(kAndCode, 2, 1, 1, 5);
    AddMember(kAndCode, 3, 1, 1, 6);
    AddMember(kAndCode, 3, 1, 1, 7);
    AddMember(kZoneCode, 3, 1, 1, 6);
    // A module whose own DOV address is 27 keeps its points.
    AddObject(1, 2, 9, 1, "POINT", false, "L", kAndCode);

    DeleteGroup(*FindGroupKind(kAndCode), 2);

    // Two rows with a maximum of 2 means that groups 1 and 2 remain and old group 3 has moved
    // down.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM \"AND.DB\""), 2);
    EXPECT_EQ(Count("SELECT MAX(\"Group Address\") FROM \"AND.DB\""), 2);
    // The group's object row takes the new number but keeps its label, so group 2 is now called
    // AND_Group3.
    EXPECT_EQ(
        Count("SELECT COUNT(*) FROM \"OBJECT.DB\" WHERE \"DOV Address\" = 27 AND \"Function Flag\" = 'G' "
              "AND \"Device Address\" = 2 AND \"Label Text\" = 'AND_Group3'"),
        1);
    // The members at addresses 6 and 7 followed their group from 3 to 2, while the member at 5
    // went with the deleted group.
    EXPECT_EQ(
        Count("SELECT COUNT(*) FROM \"LOGICDEV.DB\" WHERE \"Group DOV\" = 27 AND \"Group Address\" = 2"), 2);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM \"LOGICDEV.DB\" WHERE \"Device Address\" = 5"), 0);
    EXPECT_EQ(Count("SELECT \"Group Address\" FROM \"LOGICDEV.DB\" WHERE \"Group DOV\" = 25"), 3);
    EXPECT_EQ(Count("SELECT \"Device Address\" FROM \"OBJECT.DB\" WHERE \"DOV Address\" = 25"), 3);
    EXPECT_EQ(Count("SELECT \"Device Address\" FROM \"OBJECT.DB\" WHERE \"Label Text\" = 'POINT'"), 9);
}

TEST_F(GroupLogicTest, AFailedDeletionLeavesEveryTableAsItWas) {
    for (int g : {1, 2, 3}) AddGroup(kAndCode, g);
    AddMember(kAndCode, 3, 1, 1, 6);
    // A second session holds the membership table exclusively, so the deletion fails when it needs
    // that table.
    db::Session other;
    other.SetAlias("TAV_WORK", installation_->Work());
    db::Table held("TAV_WORK", "LOGICDEV.DB", other);
    held.SetExclusive(true);
    held.Open();
    EXPECT_ANY_THROW(DeleteGroup(*FindGroupKind(kAndCode), 2));
    // Released before the checks, because Count has to read the same table.
    held.Close();
    EXPECT_EQ(Count("SELECT COUNT(*) FROM \"AND.DB\""), 3);
    // The three counts together show that neither the group, nor its object row, nor the
    // renumbering of members was kept.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM \"OBJECT.DB\" WHERE \"DOV Address\" = 27"), 3);
    EXPECT_EQ(Count("SELECT \"Group Address\" FROM \"LOGICDEV.DB\""), 3);
    // A transaction left open would also take in the later statements of this session, so the
    // failure has to end it.
    EXPECT_FALSE(db::Session::Default().InTransaction());
}

TEST_F(GroupLogicTest, DeletingAPartitionKeepsLaterAddressesAndClearsTheModulesLink) {
    for (int g : {1, 2, 3}) AddGroup(kPartitionCode, g);
    // Links cabinet 1, slot 5 to the module with sequence number 9. In these tests the device
    // index matches the hundreds of the address: 300 goes with index 3.
    Add("KEL_3.DB", {{"CABINET_NO", 1}, {"SLOT_NO", 5}, {"DOV_SEQ_NO", 9}});
    Add("KEL_DEVICE.DB", {{"DOV_SEQ_NO", 9}, {"DEV_INDEX_NO", 3}, {"DEV_PARTITION_INDEX_NO", 2}});
    AddObject(1, 5, 300, 95, "READER");
    AddMember(kPartitionCode, 2, 1, 5, 300);
    AddMember(kPartitionCode, 3, 1, 5, 301);

    DeleteGroup(*FindGroupKind(kPartitionCode), 2);

    // Partitions do not close up: 3 stays 3, unlike the AND groups above. The link that named
    // partition 2 becomes 0, since no partition of that number is left.
    EXPECT_EQ(Count("SELECT MAX(\"Group Address\") FROM \"Partition.DB\""), 3);
    EXPECT_EQ(Count("SELECT \"Group Address\" FROM \"LOGICDEV.DB\""), 3);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM \"LOGICDEV.DB\""), 1);
    EXPECT_EQ(Count("SELECT \"DEV_PARTITION_INDEX_NO\" FROM \"KEL_DEVICE.DB\""), 0);
}

TEST_F(GroupLogicTest, ValidationRefusesNoPicksBlankLabelsAndIncompatibleTypes) {
    ui::ScopedPrompt scoped(prompt_);
    // The checks run on one members object while picks change between them, so each call has to
    // look at the table again.
    AddGroup(kZoneCode, 1);
    AddObject(1, 1, 1, 1, "SMOKE");
    auto members = Members(kZoneCode, 1);
    prompt_.ExpectMessage("A minimum of one object must be selected!");
    EXPECT_FALSE(members.ValidatePicks());
    AddObject(1, 1, 2, 1, "", true);
    prompt_.ExpectMessage("All selected objects must have labels assigned to them!");
    EXPECT_FALSE(members.ValidatePicks());
    // Each picked object is dropped before the next case, or its own message would come up again
    // in place of the one being tested.
    Pick(1, 1, 2, false);
    AddObject(1, 1, 3, 3, "BELL_1", true);
    prompt_.ExpectMessage(
        "Object 'BELL_1' has an incompatible Device Type (BELL) and cannot be added to this group!");
    EXPECT_FALSE(members.ValidatePicks());
    Pick(1, 1, 3, false);
    Pick(1, 1, 1);
    // No message is scripted for this call: a labelled object of a permitted type passes silently.
    EXPECT_TRUE(members.ValidatePicks());
    prompt_.VerifyDone();
}

TEST_F(GroupLogicTest, ACheckInGroupTakesNoMoreThan255) {
    ui::ScopedPrompt scoped(prompt_);
    AddGroup(kCheckInCode, 1);
    db::Query fill(
        "TAV_WORK",
        "INSERT INTO \"CHECKDEV.DB\" (\"Cabinet Number\", \"Slot Position\", \"Device Address\", "
        "\"Function Flag\", \"DOV Address\", \"Group Address\", \"Index\") VALUES (2, 1, ?1, 'L', 1, 1, 1)");
    // 254 members leave room for exactly one more. They sit in cabinet 2, so none of them is the
    // same device as a picked object in cabinet 1.
    fill.ExecSQLForEach(254, [](std::size_t i, std::vector<db::Value>& v) { v = {static_cast<int>(i) + 1}; });
    for (int a : {1, 2, 3}) AddObject(1, 1, a, 1, "P" + std::to_string(a), true);
    prompt_.ExpectMessage(
        "The group (CHK) contains the maximum number of devices (255)\n\rSome selected devices were not "
        "added to "
        "this CHECK IN Group!");
    const auto result = Members(kCheckInCode, 1, "CHK").AddPickedObjects();
    // 254 + 1 reaches 255. The two other picks are turned away with a single message for both.
    EXPECT_EQ(result.added, 1);
    EXPECT_TRUE(result.full);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM \"CHECKDEV.DB\""), 255);
    prompt_.VerifyDone();
}

TEST_F(GroupLogicTest, AZoneLimitAnsweredAllSkipsTheRestSilently) {
    ui::ScopedPrompt scoped(prompt_);
    AddGroup(kZoneCode, 1);
    AddGroup(kZoneCode, 2);
    for (int a : {1, 2, 3}) AddObject(1, 1, a, 1, "P" + std::to_string(a), true);
    // P1 and P2 already have their one zone, and P3 is already in the target group. So P1 raises
    // the question, the answer All silences it for P2, and P3 never gets that far.
    AddMember(kZoneCode, 1, 1, 1, 1);
    AddMember(kZoneCode, 1, 1, 1, 2);
    AddMember(kZoneCode, 2, 1, 1, 3);  // already in this group: skipped without a word
    prompt_.ExpectMessage("Object 'P1' already belongs to the maximum 1 ZONE groups!", ui::ModalResult::All);
    const auto result = Members(kZoneCode, 2).AddPickedObjects();
    EXPECT_EQ(result.added, 0);
    // The one row is P3's own from the start; nothing was added.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM \"LOGICDEV.DB\" WHERE \"Group Address\" = 2"), 1);
    prompt_.VerifyDone();
}

TEST_F(GroupLogicTest, AKelInputMovesWithYesWhileAKeypadKeepsItsIndex) {
    ui::ScopedPrompt scoped(prompt_);
    AddGroup(kPartitionCode, 1);
    AddGroup(kPartitionCode, 2);
    // The input's link is in the loop table with partition 1, the keypad's is in the device table.
    // The keypad starts with 7, a number no group here has, so any write to it would show.
    Add("KEL_3.DB", {{"CABINET_NO", 1}, {"SLOT_NO", 5}, {"DOV_SEQ_NO", 9}});
    Add("KEL_DEVICE.DB", {{"DOV_SEQ_NO", 9}, {"DEV_INDEX_NO", 4}, {"DEV_PARTITION_INDEX_NO", 7}});
    Add("KEL_VYRO_LOOP_DTL.DB", {{"DOV_SEQ_NO", 9}, {"DEV_INDEX_NO", 3}, {"LOOP_2_PARTITION_INDEX_NO", 1}});
    AddObject(1, 5, 301, 201, "INPUT", true);
    AddObject(1, 5, 400, 99, "KEYPAD", true);
    AddMember(kPartitionCode, 1, 1, 5, 301);
    AddMember(kPartitionCode, 1, 1, 5, 400);
    prompt_.ExpectMessage(
        "Object 'INPUT' already belongs to the maximum 1 Partitions!\r\rMove INPUT to this Partion?",
        ui::ModalResult::Yes);
    const auto result = Members(kPartitionCode, 2).AddPickedObjects();
    // A move is counted apart from an addition: the input changes its row from group 1 to 2 and
    // keeps a single membership.
    EXPECT_EQ(result.moved, 1);
    EXPECT_EQ(result.added, 1);  // the keypad may belong to many partitions
    EXPECT_EQ(Count("SELECT \"Group Address\" FROM \"LOGICDEV.DB\" WHERE \"Device Address\" = 301"), 2);
    // The keypad keeps its old membership and gains a second one.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM \"LOGICDEV.DB\" WHERE \"Device Address\" = 400"), 2);
    // The input's link follows the move from 1 to 2.
    EXPECT_EQ(Count("SELECT \"LOOP_2_PARTITION_INDEX_NO\" FROM \"KEL_VYRO_LOOP_DTL.DB\""), 2);
    EXPECT_EQ(Count("SELECT \"DEV_PARTITION_INDEX_NO\" FROM \"KEL_DEVICE.DB\""), 7);
    prompt_.VerifyDone();
}

TEST_F(GroupLogicTest, APartitionQuestionAnsweredCancelEndsTheAdd) {
    ui::ScopedPrompt scoped(prompt_);
    AddGroup(kPartitionCode, 1);
    AddGroup(kPartitionCode, 2);
    AddObject(1, 5, 301, 201, "IN1", true);
    AddObject(1, 5, 302, 201, "IN2", true);
    // An ordinary object without a partition, which would join without any question. It shows that
    // Cancel stops the whole add and not just the object asked about.
    AddObject(1, 5, 303, 1, "PLAIN", true);
    AddMember(kPartitionCode, 1, 1, 5, 301);
    AddMember(kPartitionCode, 1, 1, 5, 302);
    // Only one question is scripted, so IN2 must not lead to another after the Cancel.
    prompt_.ExpectMessageContaining("Move IN1", ui::ModalResult::Cancel);
    const auto result = Members(kPartitionCode, 2).AddPickedObjects();
    EXPECT_TRUE(result.aborted);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM \"LOGICDEV.DB\" WHERE \"Group Address\" = 2"), 0);
    prompt_.VerifyDone();
}

TEST_F(GroupLogicTest, APickedGroupBringsItsMembersWithTheirOwnTypes) {
    ui::ScopedPrompt scoped(prompt_);
    AddGroup(kZoneCode, 1);
    AddGroup(kPartitionCode, 1);
    AddGroup(kPartitionCode, 2);
    // Neither the reader nor the input is picked; they can only arrive through the zone group they
    // belong to.
    AddObject(1, 5, 300, 95, "READER");
    AddObject(1, 5, 301, 201, "INPUT");
    AddMember(kZoneCode, 1, 1, 5, 300);
    AddMember(kZoneCode, 1, 1, 5, 301);
    AddMember(kPartitionCode, 1, 1, 5, 300);
    // Picks the zone group itself, by its object row with flag "G" and the zone code 25 as "DOV
    // Address".
    db::Query("TAV_WORK",
              "UPDATE \"OBJECT.DB\" SET \"Is Selected Flag\" = 1 WHERE \"Function Flag\" = 'G' AND "
              "\"DOV Address\" = 25")
        .ExecSQL();
    // The reader is held to its one partition by its own type; the input joins as Standard.
    prompt_.ExpectMessageContaining("Object 'READER' already belongs to the maximum 1 Partitions!",
                                    ui::ModalResult::No);
    const auto result = Members(kPartitionCode, 2).AddPickedObjects();
    // The answer No leaves the reader in partition 1, so the input is the only one added.
    EXPECT_EQ(result.added, 1);
    const auto rows = Members(kPartitionCode, 2).Members();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].key.address, 301);
    EXPECT_EQ(rows[0].queueType, kClassStandard);
    EXPECT_EQ(
        Count("SELECT COUNT(*) FROM \"LOGICDEV.DB\" WHERE \"Group DOV\" = 23 AND \"Device Address\" = 25"),
        0);
    prompt_.VerifyDone();
}

TEST_F(GroupLogicTest, AnAndGroupTakesTheTypesQueueAndALogicalOutputItself) {
    SetTypeEntry(3, 2);  // device type 2 (CCU Index 2) -> queue 2
    AddGroup(kAndCode, 1);
    AddObject(1, 1, 1, 2, "SMOKE", true);
    // A logical output also carries flag "G", but it joins as itself and is not expanded into
    // members like a picked zone.
    AddObject(0, 0, 4, kLogicalOutputTav, "LOGIC_4", true, "G", kLogicalOutputCode);
    const auto result = Members(kAndCode, 1).AddPickedObjects();
    EXPECT_EQ(result.added, 2);
    const auto rows = Members(kAndCode, 1).Members();
    // The output is in cabinet 0 and so comes before the device in cabinet 1.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].label, "LOGIC_4");
    // Queue 2 was stored at position 3 and not 2, because index 2 counts from 0 and positions
    // count from 1.
    EXPECT_EQ(rows[1].queueType, kQueue2);
    // Adding again adds nothing and says nothing.
    EXPECT_EQ(Members(kAndCode, 1).AddPickedObjects().added, 0);
}

// The editor's whole road through a group of every kind: two members added to one group and one to another,
// queues or a partition class set, one member removed, the first group deleted (the later groups close up,
// partitions keep their addresses) and a group emptied. The memberships of every other kind stay exactly as
// they were.
TEST_F(GroupLogicTest, EveryKindOfGroupIsFilledSetEmptiedAndDeleted) {
    ui::ScopedPrompt scoped(prompt_);
    for (int a : {1, 2, 3}) AddObject(1, 3, a, 2, "Dev_" + std::to_string(a));
    auto addresses = [&](int code, int group) {
        std::vector<int> found;
        for (const MemberRow& m : Members(code, group).Members()) found.push_back(m.key.address);
        return found;
    };
    // Every membership of the other kinds, as text.
    auto others = [&](const GroupKind& kind) {
        std::string rows;
        for (const char* table : {"LOGICDEV.DB", "MATRXDEV.DB", "CHECKDEV.DB", "GUARDDEV.DB"}) {
            // A kind with a table of its own leaves that table out entirely. LOGICDEV.DB is
            // shared, so it is always read, with just the rows of the current kind filtered out.
            if (kind.memberTable == table && kind.memberTable != "LOGICDEV.DB") continue;
            db::Query q("TAV_WORK", std::string("SELECT * FROM \"") + table + "\"" +
                                        (std::string_view(table) == "LOGICDEV.DB"
                                             ? " WHERE \"Group DOV\" <> " + std::to_string(kind.code)
                                             : std::string()) +
                                        " ORDER BY 1, 2, 3, 4, 5, 6");
            // The fixed sort order and the table name before each row make two texts comparable
            // regardless of the order in which rows are stored.
            q.OpenForEach([&] {
                rows += table;
                for (int i = 0; i < q.FieldCount(); ++i) rows += "|" + q.Fields(i).AsString();
                rows += "\n";
            });
        }
        return rows;
    };
    const MemberKey first{1, 3, 1, "L"}, second{1, 3, 2, "L"};
    // Rows left by one kind stay for the next, so later rounds have real memberships of other
    // kinds to compare. Each round numbers its groups 1 to 3 again, which makes the numbers
    // overlap on purpose.
    for (const GroupKind& kind : GroupKinds()) {
        SCOPED_TRACE(std::string(kind.name));
        const int code = kind.code;
        const bool partition = code == kPartitionCode;
        // Taken before the round changes anything and compared at its end.
        const std::string before = others(kind);
        for (int g : {1, 2, 3}) AddGroup(code, g);

        Pick(1, 3, 1);
        Pick(1, 3, 2);
        EXPECT_EQ(Members(code, 2).AddPickedObjects().added, 2);
        // Picks outlast an add, so the first two are dropped before device 3 goes into group 3.
        Pick(1, 3, 1, false);
        Pick(1, 3, 2, false);
        Pick(1, 3, 3);
        EXPECT_EQ(Members(code, 3).AddPickedObjects().added, 1);
        Pick(1, 3, 3, false);
        EXPECT_EQ(addresses(code, 2), (std::vector<int>{1, 2}));
        EXPECT_EQ(addresses(code, 3), (std::vector<int>{3}));

        // An empty result means that the device is not in the group, which differs from a member
        // whose queue value is 0.
        auto queueOf = [&](int group, int address) -> std::optional<std::uint8_t> {
            for (const MemberRow& m : Members(code, group).Members())
                if (m.key.address == address) return m.queueType;
            return std::nullopt;
        };
        if (partition) {
            EXPECT_TRUE(Members(code, 2).SetPartitionClass(second, kClassError));
            EXPECT_EQ(queueOf(2, 2), kClassError);
            // Device 1 was not touched, so this is the class an ordinary device gets when it
            // joins.
            EXPECT_EQ(queueOf(2, 1), kClassWarning);
        } else if (kind.memberTable == "LOGICDEV.DB" || code == kMatrixCode) {
            Members(code, 2).SetQueueType(first, kQueue1 | kQueue4);
            EXPECT_EQ(queueOf(2, 1), kQueue1 | kQueue4);
            // Column 5 stands for not active. It is set on top of the two queues of device 1,
            // although ToggleQueueBit refuses that combination for a single click.
            Members(code, 2).ApplyToAll(TGroupMembers::QueueOp::Check, 5);
            EXPECT_EQ(queueOf(2, 1), kQueue1 | kQueue4 | kQueueNotActive);
            EXPECT_EQ(queueOf(2, 2).value_or(0) & kQueueNotActive, kQueueNotActive);
            // Applying to all means all members of group 2; the member of group 3 must stay
            // without the bit.
            EXPECT_EQ(queueOf(3, 3).value_or(0) & kQueueNotActive, 0);
        }

        prompt_.ExpectMessage(
            "Are you sure that you want to remove the device from this " + std::string(kind.name) + "?",
            ui::ModalResult::Yes);
        EXPECT_TRUE(Members(code, 2).RemoveMember(second));
        EXPECT_EQ(addresses(code, 2), (std::vector<int>{1}));

        // Group 1 has no members, so only the renumbering shows. Old groups 2 and 3 become 1 and
        // 2, except for partitions, which keep 2 and 3.
        DeleteGroup(kind, 1);
        const int firstLeft = partition ? 2 : 1, secondLeft = partition ? 3 : 2;
        EXPECT_EQ(addresses(code, firstLeft), (std::vector<int>{1}));
        EXPECT_EQ(addresses(code, secondLeft), (std::vector<int>{3}));

        prompt_.ExpectMessage(
            "Are you sure that you want to clear all devices from this " + std::string(kind.name) + "?",
            ui::ModalResult::Yes);
        EXPECT_TRUE(Members(code, secondLeft).ClearMembers());
        EXPECT_TRUE(addresses(code, secondLeft).empty());
        // Clearing one group must leave the member of the other in place.
        EXPECT_EQ(addresses(code, firstLeft), (std::vector<int>{1}));
        EXPECT_EQ(others(kind), before);
    }
    prompt_.VerifyDone();
}

// Needs no fixture, as the function works on its two bytes alone. The cases fix the bits: 8, 4, 2
// and 1 for queues 1 to 4, and 16 for not active.
TEST(ToggleQueueBit, ClicksOnQueueAndNotActiveColumns) {
    struct Case {
        std::uint8_t old, bit, expected;
    };
    const Case cases[] = {
        {8 + 16, kQueue2, 4 + 16},        // NA drops the other queues
        {8 + 2, kQueueNotActive, 8 + 2},  // NA refused with two queues
        {8, kQueueNotActive, 8 + 16},     // NA with one queue
        {0, kQueueNotActive, 16},         // NA alone
        {8, kQueue1, 0},                  // the last queue cleared
        {8, kQueue3, 8 + 2},              // a queue added
        {16, kQueueNotActive, 0},         // NA cleared
        {0xE0 | 4, kQueue4, 4 + 1},       // high bits ignored
    };
    // The values are cast to int because a std::uint8_t would be printed as a character.
    for (const Case& c : cases)
        EXPECT_EQ(ToggleQueueBit(c.old, c.bit), c.expected) << int(c.old) << "/" << int(c.bit);
}

TEST_F(GroupLogicTest, AllowedQueuesComeFromTheInputStatesOfTheType) {
    // Positions 1, 2, 3 -> queues 1, 3, 4.
    SetTypeEntry(1, 1);
    SetTypeEntry(2, 3);
    SetTypeEntry(3, 4);
    AddObject(1, 1, 1, 2, "SMOKE");
    // Bins count from 0 and positions from 1: bin 0 reads position 1 and gives queue 1, bin 1
    // reads position 2 and gives queue 3. Bin 2 would give queue 4 but carries a restriction. Bins
    // -1 and 46 add no queue.
    for (const auto& [bin, restriction] :
         std::vector<std::pair<int, int>>{{0, 0}, {1, 0}, {2, 7}, {-1, 0}, {46, 0}})
        AddTo("TAV_GLOBAL", "INPSTATE.DB",
              {{"Tav Index", 2}, {"Type2Bin", bin}, {"Restrictions", restriction}});
    TAllowedQueues allowed(*market_);
    EXPECT_EQ(allowed.Get(1, 1, 1, "L"), (std::set<int>{1, 3}));  // the restricted row needs an I/O point
    // The same slot and address under cabinet 0 yield an empty set, not the queues of the object
    // in cabinet 1.
    EXPECT_TRUE(allowed.Get(0, 1, 1, "L").empty());
    EXPECT_TRUE(allowed.Get(1, 1, 9, "L").empty());  // no object: no type with input states
}

TEST_F(GroupLogicTest, GuardPatrolRoutesStationsAndCounts) {
    ui::ScopedPrompt scoped(prompt_);
    AddGroup(kGuardPatrolCode, 1);
    db::Query("TAV_WORK", "UPDATE \"GUARD.DB\" SET \"Number of Routes\" = 3").ExecSQL();
    AddObject(1, 1, 1, 1, "STATION", true);
    // One device on three routes counts as three additions, since each route has its own row.
    const auto result = Members(kGuardPatrolCode, 1).AddPickedObjects(3);
    EXPECT_EQ(result.added, 3);
    // Stations are counted per device and not per row: three rows, one station.
    EXPECT_EQ(Count("SELECT \"Number of Stations\" FROM \"GUARD.DB\""), 1);
    // The result is the number of the new route, 3 + 1 = 4, and the device gets a row on it.
    EXPECT_EQ(AddGuardRoute(1, 1), std::optional<int>(4));
    EXPECT_EQ(Count("SELECT COUNT(*) FROM \"GUARDDEV.DB\" WHERE \"Route ID\" = 4"), 1);
    db::Query("TAV_WORK", "UPDATE \"GUARD.DB\" SET \"Number of Routes\" = 10").ExecSQL();
    // With ten routes there is no further one, and the result is empty.
    EXPECT_EQ(AddGuardRoute(1, 1), std::nullopt);

    // Remove takes the device off every route and recounts the stations.
    prompt_.ExpectMessage("Are you sure that you want to remove the device from this Guard Patrol Group?",
                          ui::ModalResult::Yes);
    EXPECT_TRUE(Members(kGuardPatrolCode, 1).RemoveMember({1, 1, 1, "L"}));
    EXPECT_EQ(Count("SELECT COUNT(*) FROM \"GUARDDEV.DB\""), 0);
    EXPECT_EQ(Count("SELECT \"Number of Stations\" FROM \"GUARD.DB\""), 0);
    // With the last member gone the route count falls from 10 back to 1, not to 0.
    EXPECT_EQ(Count("SELECT \"Number of Routes\" FROM \"GUARD.DB\""), 1);
    prompt_.VerifyDone();
}

TEST_F(GroupLogicTest, ClearOnAPartitionEmptiesTheModulesLink) {
    ui::ScopedPrompt scoped(prompt_);
    AddGroup(kPartitionCode, 4);
    Add("KEL_3.DB", {{"CABINET_NO", 1}, {"SLOT_NO", 5}, {"DOV_SEQ_NO", 9}});
    // The loop table links to partition 4, the group to be cleared, so the final 0 can only come
    // from clearing.
    Add("KEL_VYRO_LOOP_DTL.DB", {{"DOV_SEQ_NO", 9}, {"DEV_INDEX_NO", 3}, {"LOOP_1_PARTITION_INDEX_NO", 4}});
    AddObject(1, 5, 310, 200, "IN");
    AddMember(kPartitionCode, 4, 1, 5, 310);
    prompt_.ExpectMessage("Are you sure that you want to clear all devices from this Partition?",
                          ui::ModalResult::No);
    // Answering No returns false, and the member is still there for the second attempt to remove.
    EXPECT_FALSE(Members(kPartitionCode, 4).ClearMembers());
    prompt_.ExpectMessage("Are you sure that you want to clear all devices from this Partition?",
                          ui::ModalResult::Yes);
    EXPECT_TRUE(Members(kPartitionCode, 4).ClearMembers());
    EXPECT_EQ(Count("SELECT COUNT(*) FROM \"LOGICDEV.DB\""), 0);
    EXPECT_EQ(Count("SELECT \"LOOP_1_PARTITION_INDEX_NO\" FROM \"KEL_VYRO_LOOP_DTL.DB\""), 0);
    prompt_.VerifyDone();
}

TEST_F(GroupLogicTest, PickMembersPicksOnlyStandardPartitionMembers) {
    AddGroup(kPartitionCode, 1);
    AddObject(1, 5, 310, 200, "IN", false);
    AddObject(1, 5, 311, 1, "PLAIN", false);
    AddObject(1, 5, 312, 1, "OTHER", true);
    // Written directly because AddMember sets no "Queue Type", and the class byte is what
    // separates the two members: 2 here, 1 on the next.
    Add("LOGICDEV.DB", {{"Cabinet Number", 1},
                        {"Slot Position", 5},
                        {"Device Address", 310},
                        {"Function Flag", "L"},
                        {"DOV Address", 1},
                        {"Group Address", 1},
                        {"Group DOV", 23},
                        {"Queue Type", db::Bytes{2}}});
    Add("LOGICDEV.DB", {{"Cabinet Number", 1},
                        {"Slot Position", 5},
                        {"Device Address", 311},
                        {"Function Flag", "L"},
                        {"DOV Address", 1},
                        {"Group Address", 1},
                        {"Group DOV", 23},
                        {"Queue Type", db::Bytes{1}}});
    Members(kPartitionCode, 1).PickMembers(false);
    // The pick set on 312 beforehand is gone, and 310 is the only one picked. Both checks are
    // needed: Count reads one row, and the second query proves there is no other.
    EXPECT_EQ(Count("SELECT \"Device Address\" FROM \"OBJECT.DB\" WHERE \"Is Selected Flag\" = 1"), 310);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM \"OBJECT.DB\" WHERE \"Is Selected Flag\" = 1"), 1);
    // The class of an access-control input stays Standard; an ordinary device changes.
    EXPECT_FALSE(Members(kPartitionCode, 1).SetPartitionClass({1, 5, 310, "L"}, kClassWarning));
    EXPECT_TRUE(Members(kPartitionCode, 1).SetPartitionClass({1, 5, 311, "L"}, kClassError));
    // Members come back in address order, so index 1 is the device at 311.
    EXPECT_EQ(Members(kPartitionCode, 1).Members()[1].queueType, kClassError);
}

TEST_F(GroupLogicTest, GuardDesignerPlacesMembersByKeyAndDeletesRoutes) {
    ui::ScopedPrompt scoped(prompt_);
    AddGroup(kGuardPatrolCode, 1);
    db::Query("TAV_WORK", "UPDATE \"GUARD.DB\" SET \"Number of Routes\" = 3").ExecSQL();
    AddObject(1, 1, 1, 1, "SAME");
    AddObject(1, 1, 2, 1, "SAME");
    // Both devices go on each of the three routes, so every route starts with two unplaced
    // members.
    for (int route : {1, 2, 3})
        for (int a : {1, 2}) AddMember(kGuardPatrolCode, 1, 1, 1, a, route);
    TGuardPatrolDesign design(1);
    // The two labels are equal, so only the key can tell the devices apart. They are placed
    // crosswise, device 2 at station 1 and device 1 at station 2, to expose a lookup by label.
    design.Assign(1, 1, MemberKey{1, 1, 2, "L"});
    design.Assign(1, 2, MemberKey{1, 1, 1, "L"});
    EXPECT_EQ(design.AtStation(1, 1)->key.address, 2);
    EXPECT_EQ(design.AtStation(1, 2)->key.address, 1);
    // The flag selects the minimum when false and the maximum when true. Here 1:00 and 1:09 are 9
    // seconds apart, just under the 10 that the closing checks ask for.
    design.SetTime(1, 1, false, 1, 0);
    design.SetTime(1, 1, true, 1, 9);
    int minutes = 75, seconds = 0;
    // The minutes stop at 60, so 75 is cut down, and the result reports true.
    EXPECT_TRUE(TGuardPatrolDesign::ClampTime(minutes, seconds));
    EXPECT_EQ(minutes, 60);
    // From 1:00 to 1:10 is exactly 10 seconds, which is enough.
    design.SetTime(1, 2, false, 1, 0);
    design.SetTime(1, 2, true, 1, 10);
    EXPECT_EQ(GuardTimeText(70), "01:10");
    EXPECT_EQ(GuardTimeText(0), "Unassigned");

    // Replaced by "<None>": back among the unplaced with both times 0.
    design.Assign(1, 2, std::nullopt);
    EXPECT_EQ(design.RouteMembers(1)[0].stationNumber, 0);
    EXPECT_EQ(design.RouteMembers(1)[0].maxTime, 0);
    // Taking the device off its station set both times to 0, so placing it again means entering
    // them again.
    design.Assign(1, 2, MemberKey{1, 1, 1, "L"});
    design.SetTime(1, 2, false, 1, 0);
    design.SetTime(1, 2, true, 1, 10);

    const auto messages = design.ClosingMessages();
    // Asserted because the messages are indexed below. They are ordered by check and not by route:
    // the missing times of routes 2 and 3, at 2 and 3, precede the short interval of route 1 at 4.
    ASSERT_EQ(messages.size(), 7u);
    EXPECT_EQ(messages[0],
              "Guard Patrol Group \"GUARD_PATROL_Group1\" Route (2) is missing station assignments!");
    EXPECT_EQ(messages[3],
              "Guard Patrol Group \"GUARD_PATROL_Group1\" Route (3) is missing Min or Max Timing "
              "assigments!");
    EXPECT_EQ(messages[2],
              "Guard Patrol Group \"GUARD_PATROL_Group1\" Route (2) is missing Min or Max Timing "
              "assigments!");
    EXPECT_EQ(messages[4],
              "Guard Patrol Group \"GUARD_PATROL_Group1\" Route (1) has less then a 10 second Min or "
              "Max Timing differential!");
    prompt_.ExpectMessage(messages[0], ui::ModalResult::OK);
    // All ends the series: the five messages after this one are not shown.
    prompt_.ExpectMessage(messages[1], ui::ModalResult::All);
    design.RunClosingChecks();

    // Route 2 of 3 deleted: route 3 becomes 2.
    design.Assign(3, 7, MemberKey{1, 1, 1, "L"});
    design.DeleteRoute(2);
    EXPECT_EQ(design.NumberOfRoutes(), 2);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM \"GUARDDEV.DB\" WHERE \"Route ID\" = 3"), 0);
    EXPECT_EQ(design.AtStation(2, 7)->key.address, 1);
    // The route before the deleted one keeps its placements.
    EXPECT_EQ(design.AtStation(1, 1)->key.address, 2);
    prompt_.VerifyDone();
}

TEST_F(GroupLogicTest, TheOnlyRouteKeepsItsMembersUnplaced) {
    AddGroup(kGuardPatrolCode, 1);
    AddGroup(kGuardPatrolCode, 2);
    // The same device is a member of two guard groups, so an operation that left out the group
    // number would change both.
    AddMember(kGuardPatrolCode, 1, 1, 1, 1);
    AddMember(kGuardPatrolCode, 2, 1, 1, 1);
    TGuardPatrolDesign(1).Assign(1, 3, MemberKey{1, 1, 1, "L"});
    TGuardPatrolDesign(2).Assign(1, 4, MemberKey{1, 1, 1, "L"});
    // The design objects here are temporaries, so each result has to travel through the tables.
    // The last remaining route is not removed: the count stays 1 and its member goes back to
    // station 0.
    TGuardPatrolDesign(1).DeleteRoute(1);
    EXPECT_EQ(TGuardPatrolDesign(1).NumberOfRoutes(), 1);
    EXPECT_EQ(TGuardPatrolDesign(1).RouteMembers(1)[0].stationNumber, 0);
    EXPECT_EQ(TGuardPatrolDesign(2).RouteMembers(1)[0].stationNumber, 4);
}

TEST_F(GroupLogicTest, MatrixDesignerPlacesMembersWithOneLabelAtTwoCells) {
    AddGroup(kMatrixCode, 1);
    AddObject(1, 1, 1, 1, "SAME");
    AddObject(1, 1, 2, 1, "SAME");
    AddObject(1, 1, 3, 1, "ALPHA");
    for (int a : {1, 2, 3}) AddMember(kMatrixCode, 1, 1, 1, a);
    TMatrixDesign design(1);
    // Unplaced members are listed by label, so ALPHA comes first although it has the highest
    // address.
    EXPECT_EQ(design.Unplaced()[0].label, "ALPHA");
    design.Assign(2, 3, MemberKey{1, 1, 2, "L"});
    design.Assign(5, 5, MemberKey{1, 1, 1, "L"});
    auto members = design.Members();
    // Members, by contrast, come in address order: index 0 is device 1 at (5, 5) and index 1 is
    // device 2 at (2, 3), despite their common label.
    EXPECT_EQ(std::pair(members[0].x, members[0].y), std::pair(5, 5));
    EXPECT_EQ(std::pair(members[1].x, members[1].y), std::pair(2, 3));
    // Moved through "<None>" and a new choice.
    design.Assign(2, 3, std::nullopt);
    design.Assign(9, 1, MemberKey{1, 1, 2, "L"});
    // The earlier list is a copy from before the move and has to be fetched again.
    members = design.Members();
    EXPECT_EQ(std::pair(members[1].x, members[1].y), std::pair(9, 1));
    // Devices 1 and 2 have cells, which leaves ALPHA alone.
    EXPECT_EQ(design.Unplaced().size(), 1u);
}

}  // namespace
}  // namespace qor::objects
