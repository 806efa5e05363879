/*
 * Exercises inserting, replacing, changing, picking and removing rows of OBJECT.DB, through an
 * ObjectRowWriter, through free functions and through an open table. A NewObjectRow describes a
 * row to write, an ObjectSelection says which rows are meant, and a change names the fields to
 * set. Stored and StoredKeys read the results back with SQL of their own, so the writer is not
 * checked by its own reading. The removal tests share one population and refer to its rows by
 * position, which makes the order of that list part of the expected results.
 */
#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <tuple>

#include "ProjectFixture.h"
#include "core/ObjectRows.h"
#include "platform/db/BoundStatements.h"
#include "platform/db/Errors.h"

namespace qor::core::test {
namespace {

// Stored gives one object's row as twelve values in the order of its SELECT. The tests index them
// by position, so a column added or moved there changes what their numbers mean.
class ObjectRowsTest : public ProjectFixture {
  protected:
    // Every column a builder reads, as stored.
    static std::vector<db::Value> Stored(int cab, int slot, int addr, const char* flag = "L") {
        db::Query q("TAV_WORK",
                    "SELECT \"DOV Address\", \"CCU Index\", \"Tav Index\", \"Label Text\", \"Label Edit\", "
                    "\"Text Edited\", \"Message\", \"Routing Index\", \"Alt Routing Index\", "
                    "\"AnnunciationRouteID\", \"AltAnnunciationRouteID\", \"Is Selected Flag\" FROM "
                    "\"OBJECT.DB\" WHERE \"Cabinet Number\" = ?1 AND \"Slot Position\" = ?2 AND "
                    "\"Device Address\" = ?3 AND \"Function Flag\" = ?4");
        q.SetParam(1, cab);
        q.SetParam(2, slot);
        q.SetParam(3, addr);
        q.SetParam(4, flag);
        q.Open();
        std::vector<db::Value> out;
        // An empty vector is how a test sees that no such object exists. Several tests assert a
        // size of 12 first, because indexing an empty vector is undefined behaviour.
        if (q.Eof()) return out;
        for (int i = 0; i < 12; ++i) out.push_back(q.Fields(i).AsValue());
        return out;
    }
};

TEST_F(ObjectRowsTest, ANewObjectHasEveryDefaultAndOnlyTheMessageMayBeNull) {
    InsertObjectRow("TAV_WORK", NewObjectRow(1, 4, 7, 20, 96, "ACCOUNT 7"));
    auto row = Stored(1, 4, 7);
    ASSERT_EQ(row.size(), 12u);
    EXPECT_EQ(row[0].AsInteger(), 0);  // DOV Address
    EXPECT_EQ(row[1].AsInteger(), 20);
    EXPECT_EQ(row[2].AsInteger(), 96);
    EXPECT_EQ(row[3].AsText(), "ACCOUNT 7");
    EXPECT_EQ(row[4].AsInteger(), 1);  // Label Edit
    EXPECT_TRUE(row[6].IsNull());      // no message
    // These are Text Edited, the two routing indexes, the two route ids and the selected flag.
    // They must hold a stored 0, so null is ruled out separately from the value.
    for (int i : {5, 7, 8, 9, 10, 11}) {
        EXPECT_FALSE(row[i].IsNull()) << i;
        EXPECT_EQ(row[i].AsInteger(), 0) << i;
    }
}

TEST_F(ObjectRowsTest, ReplaceKeepsOneRowPerKeyAndInsertRefusesADuplicate) {
    AddObject(1, 4, 7, "L");
    AddObject(1, 4, 7, "A");  // same address, other function: stays
    ObjectRowWriter writer("TAV_WORK", db::Session::Default());
    // The zero byte in the middle shows that the message is stored by its length and not cut like
    // a C string.
    const db::Bytes message = {'M', 0, 'X'};
    NewObjectRow replacement(1, 4, 7, 0, 12, "NEW");
    replacement.message = message;
    // Replace must clear the old row with this key first, as a plain insert of the same key throws
    // below. The count of 2 shows that the old row went and that the row with flag A did not.
    writer.Replace(replacement);
    EXPECT_EQ(CountWork("OBJECT.DB"), 2);
    auto row = Stored(1, 4, 7);
    ASSERT_EQ(row.size(), 12u);
    EXPECT_EQ(row[3].AsText(), "NEW");
    EXPECT_EQ(row[6].AsBytes(), message);
    EXPECT_EQ(Stored(1, 4, 7, "A")[3].AsText(), "P7");
    EXPECT_THROW(writer.Insert(NewObjectRow(1, 4, 7, 0, 12, "AGAIN")), db::EKeyViolation);
    // The refused insert must leave the existing row as it was, not half replaced.
    EXPECT_EQ(Stored(1, 4, 7)[3].AsText(), "NEW");
}

TEST_F(ObjectRowsTest, ABatchWritesWhatSingleInsertsWriteAndAnUnknownCcuIndexStaysNull) {
    NewObjectRow known(3, 5, 1, 67, 44, "OUT 1");
    NewObjectRow unknown(3, 5, 2, 0, 135, "OUT 2");
    // The flag overrides the 0 passed as the CCU index: the column becomes null, which readers can
    // tell from a real 0.
    unknown.ccuIndexUnknown = true;
    ObjectRowWriter("TAV_WORK", db::Session::Default()).InsertAll({known, unknown});
    // This repeats the first batch row at another address. Stored does not read the device
    // address, so the two results must agree in every column.
    InsertObjectRow("TAV_WORK", NewObjectRow(3, 5, 3, 67, 44, "OUT 1"));
    auto batch = Stored(3, 5, 1), single = Stored(3, 5, 3);
    ASSERT_EQ(batch.size(), 12u);
    ASSERT_EQ(single.size(), 12u);
    for (std::size_t i = 0; i < batch.size(); ++i) {
        EXPECT_EQ(batch[i].IsNull(), single[i].IsNull()) << i;
        // The message is null in both rows, so null is compared first and the text only where
        // there is a value.
        if (!batch[i].IsNull()) {
            EXPECT_EQ(batch[i].AsText(), single[i].AsText()) << i;
        }
    }
    EXPECT_TRUE(Stored(3, 5, 2)[1].IsNull());  // CCU Index
}

TEST_F(ObjectRowsTest, AnObjectAppendedThroughATableIsTheOneTheWriterInsertsAndMeetsTheTablesChecks) {
    NewObjectRow group(0, 0, 5, 22, 50, "GROUP", "G");
    group.dovAddress = 3;
    int posted = 0;
    {
        db::Table objects("TAV_WORK", "OBJECT.DB");
        // The counter shows that the row goes through the table's own posting event. It must end
        // at 1, since the append that fails below never gets as far as a post.
        objects.BeforePost = [&](db::Table&) { ++posted; };
        objects.Open();
        AppendObjectRow(objects, group);
        objects.Post();
        NewObjectRow tooLong = group;
        tooLong.address = 7;
        tooLong.label = std::string(41, 'X');
        // The label of 41 characters is refused while the row is being filled, before any Post.
        // Cancel then drops the unfinished row, and address 7 stays empty.
        EXPECT_THROW(AppendObjectRow(objects, tooLong), db::EFieldValueError);
        objects.Cancel();
    }
    EXPECT_EQ(posted, 1);
    group.address = 6;
    InsertObjectRow("TAV_WORK", group);
    // Address 5 came through the table and address 6 through the writer; equal columns mean that
    // both ways fill in the same defaults.
    EXPECT_EQ(Stored(0, 0, 5, "G"), Stored(0, 0, 6, "G"));
    EXPECT_EQ(Stored(0, 0, 5, "G")[0].AsInteger(), 3);  // DOV Address
    EXPECT_TRUE(Stored(0, 0, 7, "G").empty());

    NewObjectRow device(1, 8, 100, 127, 160, "VYRO");
    // As with the CCU index, an unknown DOV address is stored as null instead of the usual default
    // of 0.
    device.dovAddressUnknown = true;
    InsertObjectRow("TAV_WORK", device);
    EXPECT_TRUE(Stored(1, 8, 100)[0].IsNull());
}

TEST_F(ObjectRowsTest, RemoveTakesTheObjectsAtTheAddressAndOfTheTypeWhenOneIsGiven) {
    AddObject(1, 4, 7, "L", 113);
    AddObject(1, 4, 7, "A", 113);
    AddObject(1, 4, 8, "L", 1);
    ObjectRowWriter writer("TAV_WORK", db::Session::Default());
    // The object at address 8 was added with type 1, so a removal that asks for type 113 must pass
    // it by. Without a type, as further down, the address and flag are enough.
    EXPECT_EQ(writer.Remove(1, 4, 8, "L", 113), 0);  // another device type stays
    EXPECT_EQ(writer.Remove(1, 4, 7, "L", 113), 1);
    // The object went with the call before. The one with flag A at the same address does not count
    // as a match.
    EXPECT_EQ(writer.Remove(1, 4, 7, "L"), 0);
    EXPECT_EQ(writer.Remove(1, 4, 8, "L"), 1);
    EXPECT_EQ(CountWork("OBJECT.DB"), 1);
    EXPECT_EQ(Stored(1, 4, 7, "A").size(), 12u);
}

// The objects every removal case starts from: modules' points, control-centre points of two cabinets, the
// password points of one company in two cabinets, and group objects of two kinds.
std::vector<NewObjectRow> RemovalPopulation() {
    auto row = [](int cab, int slot, int addr, const char* flag, int dov, int tav, const char* label) {
        NewObjectRow r(cab, slot, addr, 0, tav, label, flag);
        r.dovAddress = dov;
        return r;
    };
    // The cases below name these rows by index, 0 to 12, so a new row belongs at the end. Rows 10
    // and 11 differ in nothing but their DOV address, 22 and 23, and both can be stored.
    return {row(1, 1, 613, "L", 0, 1, "CC"),       row(1, 1, 614, "L", 0, 1, "P614"),
            row(1, 2, 5, "L", 0, 1, "P5"),         row(1, 3, 5, "A", 0, 1, "A5"),
            row(1, 4, 99, "L", 0, 56, "IN 99"),    row(1, 4, 100, "L", 0, 56, "IN 100"),
            row(1, 4, 135, "A", 0, 56, "OUT 135"), row(2, 1, 613, "L", 0, 1, "CC"),
            row(2, 2, 257, "L", 2, 97, "CO 1"),    row(1, 5, 257, "L", 5, 97, "CO 1"),
            row(0, 0, 0, "G", 22, 50, "NONE"),     row(0, 0, 0, "G", 23, 50, "NONE"),
            row(0, 0, 3, "G", 22, 50, "CMD 3")};
}

using ObjectKey = std::tuple<std::int64_t, std::int64_t, std::int64_t, std::string, std::int64_t>;

// The DOV address is part of the key here because rows 10 and 11 of the population would otherwise
// fall together in the set, and the loss of one of them would go unnoticed.
std::set<ObjectKey> StoredKeys() {
    db::Query q("TAV_WORK",
                "SELECT \"Cabinet Number\", \"Slot Position\", \"Device Address\", \"Function Flag\", "
                "\"DOV Address\" FROM \"OBJECT.DB\"");
    std::set<ObjectKey> keys;
    q.OpenForEach([&] {
        keys.emplace(q.Fields(0).AsInteger(), q.Fields(1).AsInteger(), q.Fields(2).AsInteger(),
                     q.Fields(3).AsString(), q.Fields(4).AsInteger());
    });
    return keys;
}

ObjectKey KeyOf(const NewObjectRow& r) {
    return {r.cabinet, r.slot, r.address, r.functionFlag, r.dovAddress};
}

TEST_F(ObjectRowsTest, ASelectionRemovesExactlyTheObjectsThatMeetEveryConditionItGives) {
    struct Case {
        const char* shape;
        ObjectSelection selection;
        std::set<std::size_t> removed;  // indices into RemovalPopulation()
    };
    // The conditions of a selection must all hold, and a condition of 0 is not the same as one
    // left out. For the group object at address 0, ignoring that 0 would take row 12 as well as
    // row 10. Ranges include both ends: slots 2 to 4 of cabinet 1 take rows 2 to 6 and leave row 9
    // in slot 5.
    const std::vector<Case> cases = {
        {"one key", {.cabinet = 1, .slot = 4, .address = 100, .functionFlag = "L"}, {5}},
        {"a whole cabinet", {.cabinet = 2}, {7, 8}},
        {"a range of a cabinet's slots", {.cabinet = 1, .firstSlot = 2, .lastSlot = 4}, {2, 3, 4, 5, 6}},
        {"a module's objects from an address on",
         {.cabinet = 1, .slot = 4, .firstAddress = 100, .functionFlag = "L"},
         {5}},
        {"a module's objects of one flag", {.cabinet = 1, .slot = 4, .functionFlag = "A"}, {6}},
        {"addresses of one slot in every cabinet",
         {.slot = 1, .firstAddress = 613, .lastAddress = 615, .functionFlag = "L"},
         {0, 1, 7}},
        {"a device type at an address in every cabinet", {.address = 257, .tavIndex = 97}, {8, 9}},
        {"a group object of one kind",
         {.cabinet = 0, .slot = 0, .address = 0, .functionFlag = "G", .dovAddress = 22},
         {10}},
        {"group objects of one kind by label",
         {.cabinet = 0, .slot = 0, .functionFlag = "G", .dovAddress = 22, .label = "NONE"},
         {10}},
        {"nothing that matches", {.cabinet = 9}, {}},
    };
    const std::vector<NewObjectRow> population = RemovalPopulation();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shape);
        // Each case runs in a transaction left without a commit, so the next starts from the same rows.
        db::Transaction tx(db::Session::Default(),
                           {db::Session::Default().ResolveTablePath("TAV_WORK", "OBJECT.DB")});
        ObjectRowWriter writer("TAV_WORK", db::Session::Default());
        writer.InsertAll(population);
        std::set<ObjectKey> expected;
        // What should remain is worked out from the population, so a selection that takes too much
        // fails just as one that takes too little.
        for (std::size_t i = 0; i < population.size(); ++i)
            if (!c.removed.count(i)) expected.insert(KeyOf(population[i]));
        EXPECT_EQ(writer.Remove(c.selection), static_cast<std::int64_t>(c.removed.size()));
        EXPECT_EQ(StoredKeys(), expected);
    }
    // The table is empty again although each case inserted the full population, which shows that
    // no case leaked rows into the next.
    EXPECT_EQ(CountWork("OBJECT.DB"), 0);
}

TEST_F(ObjectRowsTest, ASelectionWithoutAConditionIsRefusedAndRemovesNothing) {
    AddObject(1, 4, 7);
    // An empty selection would match the whole table, so it throws instead of deleting everything.
    EXPECT_THROW(RemoveObjects("TAV_WORK", ObjectSelection{}), std::invalid_argument);
    EXPECT_EQ(CountWork("OBJECT.DB"), 1);
}

TEST_F(ObjectRowsTest, RemoveRowsTakesTheRowsOfTheIdsReadAndNoOther) {
    ObjectRowWriter writer("TAV_WORK", db::Session::Default());
    const std::vector<NewObjectRow> population = RemovalPopulation();
    writer.InsertAll(population);
    std::vector<std::int64_t> rowids;
    // Type 97 belongs to rows 8 and 9, which lie in different cabinets and slots.
    db::Query q("TAV_WORK", "SELECT rowid FROM \"OBJECT.DB\" WHERE \"Tav Index\" = 97");
    q.OpenForEach([&] { rowids.push_back(q.Fields(0).AsInteger()); });
    ASSERT_EQ(rowids.size(), 2u);
    // An empty list of ids simply removes nothing, unlike an empty selection, which is an error.
    EXPECT_EQ(writer.RemoveRows({}), 0);
    EXPECT_EQ(writer.RemoveRows(rowids), 2);
    // The ids are stale by now; they are not an error and add nothing to the count.
    EXPECT_EQ(writer.RemoveRows(rowids), 0);
    std::set<ObjectKey> expected;
    for (std::size_t i = 0; i < population.size(); ++i)
        if (i != 8 && i != 9) expected.insert(KeyOf(population[i]));
    EXPECT_EQ(StoredKeys(), expected);
}

TEST_F(ObjectRowsTest, AChangeSetsOnlyTheFieldsItGivesOnTheObjectsItSelects) {
    ObjectRowWriter writer("TAV_WORK", db::Session::Default());
    NewObjectRow edited(1, 4, 7, 20, 96, "OLD");
    edited.message = db::Bytes{'M'};
    writer.InsertAll(
        {edited, NewObjectRow(1, 4, 7, 20, 96, "OTHER FLAG", "A"), NewObjectRow(1, 4, 8, 20, 96, "")});
    // These two neighbours differ from the edited object in one key part each, the flag and the
    // address. Comparing them before and after catches a condition that was dropped.
    const auto untouchedA = Stored(1, 4, 7, "A");
    const auto untouched8 = Stored(1, 4, 8);
    // A field given as an empty db::Value is set to null, while a field left out keeps its
    // content. The false for labelEdit counts as given too and is stored as 0.
    EXPECT_EQ(writer.Change({.cabinet = 1, .slot = 4, .address = 7, .functionFlag = "L"},
                            {.dovAddress = db::Value(),
                             .ccuIndex = db::Value(),
                             .tavIndex = 50,
                             .label = "NEW",
                             .labelEdit = false,
                             .selected = true}),
              1);
    auto row = Stored(1, 4, 7);
    ASSERT_EQ(row.size(), 12u);
    EXPECT_TRUE(row[0].IsNull());
    EXPECT_TRUE(row[1].IsNull());
    EXPECT_EQ(row[2].AsInteger(), 50);
    EXPECT_EQ(row[3].AsText(), "NEW");
    EXPECT_EQ(row[4].AsInteger(), 0);
    EXPECT_EQ(row[6].AsBytes(), (db::Bytes{'M'}));  // not given: kept
    EXPECT_EQ(row[11].AsInteger(), 1);
    EXPECT_EQ(Stored(1, 4, 7, "A"), untouchedA);
    EXPECT_EQ(Stored(1, 4, 8), untouched8);

    // A message for the objects without one only: the one with a message keeps it.
    EXPECT_EQ(writer.Change({.cabinet = 1, .slot = 4}, {.messageWhenEmpty = db::Value(db::Bytes{'D'})}), 3);
    EXPECT_EQ(Stored(1, 4, 7)[6].AsBytes(), (db::Bytes{'M'}));
    EXPECT_EQ(Stored(1, 4, 8)[6].AsBytes(), (db::Bytes{'D'}));

    // A row id selects one row; the key of an object moves with a change of its address.
    db::Query q("TAV_WORK", "SELECT rowid FROM \"OBJECT.DB\" WHERE \"Device Address\" = 8");
    q.Open();
    const std::int64_t rowid = q.Fields(0).AsInteger();
    q.Close();
    EXPECT_EQ(writer.Change({.rowid = rowid}, {.address = 9, .routingIndex = 3, .routesDefaulted = true}), 1);
    // Nothing is left at address 8, so the object was moved and not copied; its new key finds it
    // at 9.
    EXPECT_TRUE(Stored(1, 4, 8).empty());
    row = Stored(1, 4, 9);
    ASSERT_EQ(row.size(), 12u);
    EXPECT_EQ(row[7].AsInteger(), 3);
    EXPECT_EQ(row[8].AsInteger(), 0);
}

TEST_F(ObjectRowsTest, ChangesOfEachSelectionEndAsTheChangesOneByOneWouldInRunsOfOneShape) {
    // The order of this list matters. The object at address 1 is labelled twice and the later
    // label must win, and the one at address 2 moves to 5 before a label is set there. Grouping
    // changes that look alike across such steps would give another result.
    const std::vector<ObjectRowWriter::SelectedChange> changes = {
        {{.cabinet = 1, .slot = 4, .address = 1, .functionFlag = "L"}, {.label = "ONE"}},
        {{.cabinet = 1, .slot = 4, .address = 2, .functionFlag = "L"}, {.label = "TWO"}},
        {{.cabinet = 1, .slot = 4, .address = 1, .functionFlag = "L"},
         {.tavIndex = 50, .label = "ONE AGAIN"}},
        {{.cabinet = 1, .slot = 4, .address = 3, .functionFlag = "L"}, {}},  // sets nothing
        // The address moves before the next change finds the object by it.
        {{.cabinet = 1, .slot = 4, .address = 2, .functionFlag = "L"}, {.address = 5}},
        {{.cabinet = 1, .slot = 4, .address = 5, .functionFlag = "L"}, {.label = "FIVE"}},
        {{.cabinet = 1, .slot = 4, .address = 9, .functionFlag = "L"}, {.label = "NONE THERE"}},
        {{.cabinet = 1, .slot = 4}, {.selected = true}},
    };
    auto fill = [] {
        ObjectRowWriter writer("TAV_WORK", db::Session::Default());
        writer.InsertAll({NewObjectRow(1, 4, 1, 20, 96, "A"), NewObjectRow(1, 4, 2, 20, 96, "B"),
                          NewObjectRow(1, 4, 3, 20, 96, "C")});
    };
    // Reading addresses 1 to 9 includes the empty ones, so a moved object is checked at its old
    // place as well as at its new one.
    auto table = [] {
        std::vector<std::vector<db::Value>> rows;
        for (int address = 1; address <= 9; ++address) rows.push_back(Stored(1, 4, address));
        return rows;
    };
    fill();
    // Single calls make the reference that the combined call must match, both in the rows and in
    // the count. Here that is 1 + 1 + 1 + 0 + 1 + 1 + 0 + 3 = 8.
    std::int64_t oneByOne = 0;
    {
        ObjectRowWriter writer("TAV_WORK", db::Session::Default());
        for (const auto& [selection, change] : changes) oneByOne += writer.Change(selection, change);
    }
    const auto expected = table();
    // The second run has to start from the same three objects, and the insert would fail on keys
    // left from the first.
    db::ExecBound("TAV_WORK", "DELETE FROM \"OBJECT.DB\"", {});
    fill();
    ObjectRowWriter writer("TAV_WORK", db::Session::Default());
    EXPECT_EQ(writer.ChangeEach(changes), oneByOne);
    EXPECT_EQ(table(), expected);
    // The index is the address less one, so entry 4 is address 5, where the object labelled TWO
    // ended up.
    EXPECT_EQ(expected[4][3].AsText(), "FIVE");
    EXPECT_EQ(expected[0][3].AsText(), "ONE AGAIN");
    // The rule against selections without a condition holds for each entry of a list too.
    EXPECT_THROW(writer.ChangeEach({{ObjectSelection{}, {.label = "ALL"}}}), std::invalid_argument);
}

TEST_F(ObjectRowsTest, AChangeWithoutAConditionIsRefusedAndOneThatSetsNothingChangesNothing) {
    AddObject(1, 4, 7);
    EXPECT_THROW(ChangeObjects("TAV_WORK", ObjectSelection{}, {.label = "ALL"}), std::invalid_argument);
    // The selection matches an object, yet the count is 0 because there was no field to set.
    EXPECT_EQ(ChangeObjects("TAV_WORK", {.cabinet = 1}, {}), 0);
}

TEST_F(ObjectRowsTest, PicksFollowAFilterAndAreClearedTogether) {
    ObjectRowWriter writer("TAV_WORK", db::Session::Default());
    writer.InsertAll({NewObjectRow(1, 4, 7, 20, 96, "A"), NewObjectRow(1, 4, 8, 20, 12, "B"),
                      NewObjectRow(2, 4, 8, 20, 12, "C")});
    // The filter is SQL text with its values bound in the order of the question marks: type 12
    // first, then cabinet 1.
    EXPECT_EQ(SetObjectsPicked("TAV_WORK", {"\"Tav Index\" = ? AND \"Cabinet Number\" = ?", {12, 1}}, true),
              1);
    // Two objects have type 12, but the one in cabinet 1 is already picked and is not counted
    // again.
    EXPECT_EQ(SetObjectsPicked("TAV_WORK", {"\"Tav Index\" = ?", {12}}, true), 1);  // the one not yet picked
    EXPECT_EQ(Stored(1, 4, 7)[11].AsInteger(), 0);
    EXPECT_EQ(Stored(1, 4, 8)[11].AsInteger(), 1);
    EXPECT_EQ(Stored(2, 4, 8)[11].AsInteger(), 1);
    // The count covers the two picked objects; the one at address 7 was never picked.
    EXPECT_EQ(ClearObjectPicks("TAV_WORK"), 2);
    EXPECT_EQ(Stored(2, 4, 8)[11].AsInteger(), 0);
}

TEST_F(ObjectRowsTest, RowsWrittenInsideATransactionGoWithItsRollback) {
    {
        // The transaction is given the path of the table it covers. Leaving the block without a
        // commit rolls it back, and the three inserts must go with it.
        db::Transaction tx(db::Session::Default(),
                           {db::Session::Default().ResolveTablePath("TAV_WORK", "OBJECT.DB")});
        ObjectRowWriter writer("TAV_WORK", db::Session::Default());
        for (int a = 1; a <= 3; ++a) writer.Insert(NewObjectRow(2, 1, a, 0, 1, ""));
    }
    EXPECT_EQ(CountWork("OBJECT.DB"), 0);
}

}  // namespace
}  // namespace qor::core::test
