#include <gtest/gtest.h>

#include "ProjectFixture.h"
#include "core/ObjectRows.h"
#include "platform/db/Errors.h"

namespace qor::core::test {
namespace {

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
    for (int i : {5, 7, 8, 9, 10, 11}) {
        EXPECT_FALSE(row[i].IsNull()) << i;
        EXPECT_EQ(row[i].AsInteger(), 0) << i;
    }
}

TEST_F(ObjectRowsTest, ReplaceKeepsOneRowPerKeyAndInsertRefusesADuplicate) {
    AddObject(1, 4, 7, "L");
    AddObject(1, 4, 7, "A");  // same address, other function: stays
    ObjectRowWriter writer("TAV_WORK", db::Session::Default());
    const db::Bytes message = {'M', 0, 'X'};
    NewObjectRow replacement(1, 4, 7, 0, 12, "NEW");
    replacement.message = message;
    writer.Replace(replacement);
    EXPECT_EQ(CountWork("OBJECT.DB"), 2);
    auto row = Stored(1, 4, 7);
    ASSERT_EQ(row.size(), 12u);
    EXPECT_EQ(row[3].AsText(), "NEW");
    EXPECT_EQ(row[6].AsBytes(), message);
    EXPECT_EQ(Stored(1, 4, 7, "A")[3].AsText(), "P7");
    EXPECT_THROW(writer.Insert(NewObjectRow(1, 4, 7, 0, 12, "AGAIN")), db::EKeyViolation);
    EXPECT_EQ(Stored(1, 4, 7)[3].AsText(), "NEW");
}

TEST_F(ObjectRowsTest, ABatchWritesWhatSingleInsertsWriteAndAnUnknownCcuIndexStaysNull) {
    NewObjectRow known(3, 5, 1, 67, 44, "OUT 1");
    NewObjectRow unknown(3, 5, 2, 0, 135, "OUT 2");
    unknown.ccuIndexUnknown = true;
    ObjectRowWriter("TAV_WORK", db::Session::Default()).InsertAll({known, unknown});
    InsertObjectRow("TAV_WORK", NewObjectRow(3, 5, 3, 67, 44, "OUT 1"));
    auto batch = Stored(3, 5, 1), single = Stored(3, 5, 3);
    ASSERT_EQ(batch.size(), 12u);
    ASSERT_EQ(single.size(), 12u);
    for (std::size_t i = 0; i < batch.size(); ++i) {
        EXPECT_EQ(batch[i].IsNull(), single[i].IsNull()) << i;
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
        objects.BeforePost = [&](db::Table&) { ++posted; };
        objects.Open();
        AppendObjectRow(objects, group);
        objects.Post();
        NewObjectRow tooLong = group;
        tooLong.address = 7;
        tooLong.label = std::string(41, 'X');
        EXPECT_THROW(AppendObjectRow(objects, tooLong), db::EFieldValueError);
        objects.Cancel();
    }
    EXPECT_EQ(posted, 1);
    group.address = 6;
    InsertObjectRow("TAV_WORK", group);
    EXPECT_EQ(Stored(0, 0, 5, "G"), Stored(0, 0, 6, "G"));
    EXPECT_EQ(Stored(0, 0, 5, "G")[0].AsInteger(), 3);  // DOV Address
    EXPECT_TRUE(Stored(0, 0, 7, "G").empty());

    NewObjectRow device(1, 8, 100, 127, 160, "VYRO");
    device.dovAddressUnknown = true;
    InsertObjectRow("TAV_WORK", device);
    EXPECT_TRUE(Stored(1, 8, 100)[0].IsNull());
}

TEST_F(ObjectRowsTest, RemoveTakesTheObjectsAtTheAddressAndOfTheTypeWhenOneIsGiven) {
    AddObject(1, 4, 7, "L", 113);
    AddObject(1, 4, 7, "A", 113);
    AddObject(1, 4, 8, "L", 1);
    ObjectRowWriter writer("TAV_WORK", db::Session::Default());
    EXPECT_EQ(writer.Remove(1, 4, 8, "L", 113), 0);  // another device type stays
    EXPECT_EQ(writer.Remove(1, 4, 7, "L", 113), 1);
    EXPECT_EQ(writer.Remove(1, 4, 7, "L"), 0);
    EXPECT_EQ(writer.Remove(1, 4, 8, "L"), 1);
    EXPECT_EQ(CountWork("OBJECT.DB"), 1);
    EXPECT_EQ(Stored(1, 4, 7, "A").size(), 12u);
}

TEST_F(ObjectRowsTest, RowsWrittenInsideATransactionGoWithItsRollback) {
    {
        db::Transaction tx(db::Session::Default(),
                           {db::Session::Default().ResolveTablePath("TAV_WORK", "OBJECT.DB")});
        ObjectRowWriter writer("TAV_WORK", db::Session::Default());
        for (int a = 1; a <= 3; ++a) writer.Insert(NewObjectRow(2, 1, a, 0, 1, ""));
    }
    EXPECT_EQ(CountWork("OBJECT.DB"), 0);
}

}  // namespace
}  // namespace qor::core::test
