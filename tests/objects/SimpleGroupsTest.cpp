// Command lists and logical outputs: save results and their checks, "#" in labels, moving an item with its
// description, the free address, deleting, and a failed save leaving both tables as they were.
#include <gtest/gtest.h>

#include "objects/GroupFixture.h"
#include "objects/SimpleGroups.h"
#include "platform/db/Query.h"

namespace qor::objects {
namespace {

// Checks the store behind command lists and logical outputs, which keeps an item as an OBJECT row
// plus a description row in a table of its kind. The tests save, move and delete items through
// TSimpleGroupStore and read both tables with plain SQL, so a half-done change shows. Save takes
// the held address by reference: it tells which item is being edited, and comes back as the
// address to go on with.
class SimpleGroupsTest : public test::GroupFixture {
  protected:
    static SimpleGroupSave SaveNew(TSimpleGroupStore& store, int address, const std::string& label,
                                   const std::string& description = "") {
        // Save may change the held address, so a copy is passed and its new value dropped. Holding
        // the target address itself is how these tests save a new item.
        int held = address;
        return store.Save(held, address, false, description, label);
    }
    static std::string Text(const std::string& sql) {
        db::Query q("TAV_WORK", sql);
        q.Open();
        return q.IsEmpty() ? "<none>" : q.Fields(0).AsString();
    }
};

TEST_F(SimpleGroupsTest, SaveResultsFollowTheChecksInOrder) {
    TSimpleGroupStore lists(CommandListKind());
    ASSERT_EQ(SaveNew(lists, 1, "Doors", "Open the doors"), SimpleGroupSave::Saved);
    ASSERT_EQ(SaveNew(lists, 2, "Fans"), SimpleGroupSave::Saved);
    // The other kind may use the same label and address.
    TSimpleGroupStore outputs(LogicalOutputKind());
    // Uniqueness is checked within one kind, so "DOORS" at address 1 does not clash with the
    // command list "Doors" at the same address.
    EXPECT_EQ(SaveNew(outputs, 1, "DOORS"), SimpleGroupSave::Saved);

    struct Case {
        int held, address;
        const char* label;
        SimpleGroupSave expected;
    } cases[] = {
        {1, 2, "Doors", SimpleGroupSave::AddressInUse},  // another item's address
        {1, 2, "   ", SimpleGroupSave::AddressInUse},    // the address is checked first
        {3, 3, "   ", SimpleGroupSave::BlankLabel},       {3, 3, "", SimpleGroupSave::BlankLabel},
        {3, 3, "dOORS", SimpleGroupSave::LabelNotUnique},  // case-equal
        {3, 3, "Fans ", SimpleGroupSave::Saved},           // stored as Fans_, no clash
        {1, 1, "doors", SimpleGroupSave::Saved},           // its own label in another case
    };
    // The cases share one store and run in order. Refused saves must leave address 3 free until
    // "Fans " takes it. That label passes because its trailing space is stored as "_", which makes
    // it differ from "Fans". The last case passes because an item is not compared with itself.
    for (const Case& c : cases) {
        int held = c.held;
        EXPECT_EQ(lists.Save(held, c.address, false, "", c.label), c.expected) << c.label;
    }
    EXPECT_EQ(Text("SELECT \"Label Text\" FROM OBJECT WHERE \"Tav Index\" = 98 AND \"Device Address\" = 1"),
              "doors");
    EXPECT_EQ(Text("SELECT \"Label Text\" FROM OBJECT WHERE \"Tav Index\" = 98 AND \"Device Address\" = 3"),
              "Fans_");
    EXPECT_EQ(SimpleGroupSaveMessage(CommandListKind(), SimpleGroupSave::AddressInUse, 7),
              "Error: The specified Device Address (7) is already being used for a Command List group");
}

TEST_F(SimpleGroupsTest, ANewItemHasItsKindsObjectAndDescription) {
    TSimpleGroupStore outputs(LogicalOutputKind());
    ASSERT_EQ(SaveNew(outputs, 4, "Out_#", "Sounder relay"), SimpleGroupSave::Saved);
    db::Query q(
        "TAV_WORK",
        "SELECT \"Cabinet Number\", \"Slot Position\", \"Function Flag\", \"DOV Address\", \"CCU Index\", "
        "\"Tav Index\", \"Label Text\", \"Label Edit\", \"Text Edited\" FROM OBJECT");
    q.Open();
    // A single row also shows that the copied OBJECT table started out empty, so the fields read
    // below belong to the new item.
    ASSERT_EQ(q.RecordCount(), 1);
    EXPECT_EQ(q.Fields(0).AsInteger(), 0);
    EXPECT_EQ(q.Fields(1).AsInteger(), 0);
    EXPECT_EQ(q.Fields(2).AsString(), "G");
    // The DOV Address, CCU Index and Tav Index belong to the kind: logical outputs have 21, 67 and
    // 184, whereas command lists use 22 and 98 for the first and last of these.
    EXPECT_EQ(q.Fields(3).AsInteger(), 21);
    EXPECT_EQ(q.Fields(4).AsInteger(), 67);
    EXPECT_EQ(q.Fields(5).AsInteger(), 184);
    // The "#" in the label is replaced by the item's address when it is saved.
    EXPECT_EQ(q.Fields(6).AsString(), "Out_4");
    EXPECT_TRUE(q.Fields(7).AsBoolean());
    EXPECT_EQ(q.Fields(8).AsInteger(), 0);
    EXPECT_EQ(Text("SELECT \"DESCRIPTION\" FROM \"LogicalOutputs.DB\" WHERE \"INDEX\" = 4"), "Sounder relay");
}

TEST_F(SimpleGroupsTest, AddAnotherMovesToTheNextFreeAddressAndTheHashFollows) {
    TSimpleGroupStore lists(CommandListKind());
    ASSERT_EQ(SaveNew(lists, 2, "Taken"), SimpleGroupSave::Saved);
    int held = 1;
    // No item exists at the held address 1, so this adds one at 12. With 2 and 12 taken, the
    // lowest free address is 1, and that is what held becomes.
    ASSERT_EQ(lists.Save(held, 12, true, "", "List_#"), SimpleGroupSave::Saved);
    EXPECT_EQ(held, 1);
    // Saving at 1 leaves 1, 2 and 12 taken, so held moves on to 3.
    ASSERT_EQ(lists.Save(held, held, true, "", "List_#"), SimpleGroupSave::Saved);
    EXPECT_EQ(held, 3);
    const auto items = lists.Items();
    ASSERT_EQ(items.size(), 3u);
    // The default order is by address: 1, 2, 12. Sorting by label as text would put "List_12"
    // ahead of "Taken" as well.
    EXPECT_EQ(items[0].label, "List_1");
    EXPECT_EQ(items[2].label, "List_12");
    // The second argument false turns the order round, so "Taken" comes before both "List_"
    // labels.
    EXPECT_EQ(lists.Items(SimpleGroupColumn::Label, false)[0].label, "Taken");
}

TEST_F(SimpleGroupsTest, AddAnotherWithNoAddressLeftKeepsTheSavedItem) {
    TSimpleGroupStore outputs(LogicalOutputKind());
    // Fills addresses 1 to 498 with one statement, leaving 499, the highest a logical output can
    // have, as the only free one.
    db::Query(
        "TAV_WORK",
        "WITH RECURSIVE n(a) AS (SELECT 1 UNION ALL SELECT a + 1 FROM n WHERE a < 498) "
        "INSERT INTO OBJECT (\"Cabinet Number\", \"Slot Position\", \"Device Address\", \"Function Flag\", "
        "\"DOV Address\", \"Tav Index\", \"Label Text\") SELECT 0, 0, a, 'G', 21, 184, 'LO' || a FROM n")
        .ExecSQL();
    ASSERT_EQ(outputs.FreeAddress(), 499);
    int held = 499;
    // NoFreeAddress is not a refusal: the item has been stored, as the count of 499 shows, and
    // only the step to a next address failed.
    EXPECT_EQ(outputs.Save(held, 499, true, "", "Last"), SimpleGroupSave::NoFreeAddress);
    EXPECT_EQ(outputs.Items().size(), 499u);
    EXPECT_EQ(outputs.FreeAddress(), std::nullopt);
}

TEST_F(SimpleGroupsTest, MovingAnItemMovesBothRowsAndDeleteRemovesBoth) {
    TSimpleGroupStore lists(CommandListKind());
    ASSERT_EQ(SaveNew(lists, 5, "Lifts", "Recall"), SimpleGroupSave::Saved);
    int held = 5;
    ASSERT_EQ(lists.Save(held, 9, false, "Recall lifts", "Lifts"), SimpleGroupSave::Saved);
    EXPECT_EQ(held, 9);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM OBJECT WHERE \"Device Address\" = 5"), 0);
    EXPECT_EQ(Text("SELECT \"CL_DESC_STR\" FROM \"CL_CMDLIST.DB\" WHERE \"CL_INDEX_NO\" = 9"),
              "Recall lifts");
    // One row in total proves that the description moved along with the object and that no second
    // one was added at 9.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM \"CL_CMDLIST.DB\""), 1);
    EXPECT_EQ(lists.FreeAddress(), 1);

    EXPECT_TRUE(lists.Delete(9));
    // Deleting an item that no longer exists reports false and does not throw.
    EXPECT_FALSE(lists.Delete(9));
    EXPECT_EQ(Count("SELECT COUNT(*) FROM OBJECT"), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM \"CL_CMDLIST.DB\""), 0);
}

TEST_F(SimpleGroupsTest, AFailedSaveLeavesTheObjectAsItWas) {
    // An item whose description row is missing gets one on its next save; the description table is
    // held by another program, so the save fails after the object has been moved.
    Add("OBJECT.DB", {{"Cabinet Number", 0},
                      {"Slot Position", 0},
                      {"Device Address", 5},
                      {"Function Flag", "G"},
                      {"DOV Address", 22},
                      {"Tav Index", 98},
                      {"Label Text", "Lifts"}});
    TSimpleGroupStore lists(CommandListKind());
    // Makes sure the hand-written row counts as a command list; otherwise the save below would not
    // be moving an existing item.
    ASSERT_EQ(lists.Items().size(), 1u);
    // A session of its own, with its own alias for the same directory, plays the other program.
    // Its exclusive hold on the description table makes the save throw.
    db::Session other;
    other.SetAlias("TAV_WORK", installation_->Work());
    db::Table held("TAV_WORK", "CL_CMDLIST.DB", other);
    held.SetExclusive(true);
    held.Open();
    int address = 5;
    EXPECT_ANY_THROW(lists.Save(address, 9, false, "Moved", "Moved"));
    held.Close();
    // The held address must still name the item's old place, as the move to 9 was rolled back. The
    // checks below confirm the same for the row, and that no transaction stays open.
    EXPECT_EQ(address, 5);
    EXPECT_EQ(Text("SELECT \"Label Text\" FROM OBJECT WHERE \"Device Address\" = 5"), "Lifts");
    EXPECT_EQ(Count("SELECT COUNT(*) FROM OBJECT"), 1);
    EXPECT_FALSE(db::Session::Default().InTransaction());
}

TEST_F(SimpleGroupsTest, LabelKeysAndLowestFreeAddress) {
    // Characters are mapped one at a time as they are typed. The "#" passes unchanged, because
    // Save needs it to put in the address.
    EXPECT_EQ(std::string({SimpleGroupLabelKey(' '), SimpleGroupLabelKey('%'), SimpleGroupLabelKey('*'),
                           SimpleGroupLabelKey('\''), SimpleGroupLabelKey('`'), SimpleGroupLabelKey('<'),
                           SimpleGroupLabelKey('{'), SimpleGroupLabelKey('>'), SimpleGroupLabelKey('}'),
                           SimpleGroupLabelKey('#'), SimpleGroupLabelKey('a')}),
              "_@@..(())#a");
    struct Case {
        std::vector<int> taken;
        int max;
        // The taken addresses may come in any order and may lie outside 1 to max: with 0, 7 and 1
        // taken and a maximum of 3, the answer is 2. An empty list gives 1, a full range gives no
        // value.
        std::optional<int> expected;
    } cases[] = {{{}, 5, 1}, {{2, 1, 4}, 5, 3}, {{1, 2, 3}, 3, std::nullopt}, {{0, 7, 1}, 3, 2}};
    for (const Case& c : cases) EXPECT_EQ(LowestFreeAddress(c.taken, c.max), c.expected);
}

}  // namespace
}  // namespace qor::objects
