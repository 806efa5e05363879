// Partition routings: the matrix layout, the dialog's rules and the renumbering of references.
#include <gtest/gtest.h>

#include <stdexcept>

#include "CabinetFixture.h"
#include "cabinet/modules/PartitionRouting.h"

namespace qor::cabinet::test {
namespace {

class PartitionRoutingTest : public CabinetFixture {
  protected:
    // The partition's number goes into the Device Address. Cabinet and slot are 0 because a
    // partition belongs to no module.
    static void AddPartition(int number, const std::string& label) {
        AddWork("OBJECT.DB", {{"Cabinet Number", db::Value(0)},
                              {"Slot Position", db::Value(0)},
                              {"Device Address", db::Value(number)},
                              {"Function Flag", db::Value("G")},
                              {"DOV Address", db::Value(23)},
                              {"Label Text", db::Value(label)}});
    }
    // The matrix is built with the production function, so these rows are only as right as the
    // layout checked in the PartitionMatrix test.
    static void AddRouting(int id, const std::string& label, const std::vector<int>& partitions) {
        const auto m = MatrixOfPartitions(partitions);
        AddWork("PART_ROUTING.DB", {{"PRouting ID", db::Value(id)},
                                    {"PRouting Label", db::Value(label)},
                                    {"PRouting Matrix", db::Value(db::Bytes(m.begin(), m.end()))}});
    }
    // Routings 0 to 4 with a cabinet and a keypad on each of 2, 3 and 4.
    void FiveRoutings() {
        AddRouting(0, kAllPartitions, {});
        AddRouting(1, kNoPartitions, {});
        // Cabinet, keypad and routing share one number, so after a delete any shifted reference
        // can be read straight from the query result.
        for (int id : {2, 3, 4}) {
            AddRouting(id, "R" + std::to_string(id), {id});
            AddWork("CABINET.DB",
                    {{"Cabinet Number", db::Value(id)}, {"UI Partition Routing", db::Value(id)}});
            AddWork("KEL_PLX_DTL.DB", {{"DOV_SEQ_NO", db::Value(1)},
                                       {"DEV_INDEX_NO", db::Value(id)},
                                       {"PLX_PROUTING", db::Value(id)}});
        }
    }
    // Puts the first field of each row into one string with a blank after every value, which is
    // why the expected strings end in a blank.
    static std::string Refs(const std::string& sql) {
        db::Query q("TAV_WORK", sql);
        q.Open();
        std::string out;
        for (q.First(); !q.Eof(); q.Next()) out += q.Fields(0).AsString() + " ";
        return out;
    }
};

TEST(PartitionMatrix, PartitionsAtBothEndsAndInTheMiddle) {
    // Partition p sits in byte 31 - (p - 1) / 8, at bit (p - 1) % 8. For 9 that is byte 30, bit 0;
    // for 255 it is byte 0, bit 6, which is 0x40.
    const struct {
        int partition;
        int byte;
        std::uint8_t bits;
    } cases[] = {{1, 31, 0x01},   {8, 31, 0x80},  {9, 30, 0x01}, {128, 16, 0x80},
                 {129, 15, 0x01}, {255, 0, 0x40}, {256, 0, 0x80}};
    for (const auto& c : cases) {
        const auto m = MatrixOfPartitions({c.partition});
        // The whole matrix is compared, so a stray bit in another byte fails as well.
        for (int i = 0; i < 32; ++i)
            EXPECT_EQ(m[static_cast<std::size_t>(i)], i == c.byte ? c.bits : 0)
                << c.partition << " byte " << i;
        EXPECT_TRUE(PartitionInMatrix(m, c.partition));
        EXPECT_FALSE(PartitionInMatrix(m, c.partition == 1 ? 2 : 1));
    }
    // Numbers outside 1 to 256 leave the matrix empty and raise no error.
    for (int outside : {0, -3, 257}) EXPECT_EQ(MatrixOfPartitions({outside}), PartitionMatrix{}) << outside;
}

TEST_F(PartitionRoutingTest, DeletingRouting2MovesTheReferencesAndClosesTheGap) {
    FiveRoutings();
    PartitionRoutings routings;
    // Whatever pointed to the deleted routing 2 falls back to 0, and the routings above it move
    // down by one together with their references: 3 becomes 2 and 4 becomes 3.
    routings.Delete(2);
    EXPECT_EQ(Refs("SELECT \"PRouting ID\" || ':' || \"PRouting Label\" FROM \"PART_ROUTING.DB\" ORDER BY 1"),
              "0:All_Partitions 1:No_Partitions 2:R3 3:R4 ");
    EXPECT_EQ(
        Refs("SELECT \"UI Partition Routing\" FROM \"CABINET.DB\" WHERE \"Cabinet Number\" >= 2 ORDER BY "
             "\"Cabinet Number\""),
        "0 2 3 ");
    EXPECT_EQ(Refs("SELECT PLX_PROUTING FROM \"KEL_PLX_DTL.DB\" ORDER BY DEV_INDEX_NO"), "0 2 3 ");
    // The matrices travel with their routings.
    EXPECT_TRUE(PartitionInMatrix(routings.Find(2)->matrix, 3));
}

TEST_F(PartitionRoutingTest, AFailedDeleteChangesNothing) {
    FiveRoutings();
    const auto before = Snapshot();
    // The callable handed to the constructor runs during the delete and throws. The snapshot must
    // then match the one from before, with neither routings nor references half moved.
    PartitionRoutings routings({[] { throw std::runtime_error("disk full"); }});
    EXPECT_THROW(routings.Delete(2), std::runtime_error);
    EXPECT_EQ(Snapshot(), before);
}

TEST_F(PartitionRoutingTest, AfterADeleteTheRoutingShownIsLoadedEvenRouting0) {
    AddPartition(1, "Lobby");
    AddPartition(2, "Vault");
    AddRouting(0, "Front", {2});
    AddRouting(1, "Back", {1});
    PartitionRoutings routings;
    PartitionRoutingEditor editor(routings);
    editor.Select("Back");
    // Back holds partition 1 and Front partition 2, so ticks left over from Back would be easy to
    // tell from Front's own.
    editor.Delete();
    // 0 is a real routing number, so having no current routing is an empty optional and must not
    // be tested as zero.
    ASSERT_EQ(editor.CurrentId(), 0);
    EXPECT_FALSE(editor.Items()[0].ticked);
    EXPECT_TRUE(editor.Items()[1].ticked);
    editor.Close();
    // Leaving the editor must not write the ticks of the deleted routing over routing 0.
    EXPECT_EQ(routings.Find(0)->matrix, MatrixOfPartitions({2}));
}

TEST_F(PartitionRoutingTest, NewRenameAndTheReservedRoutings) {
    AddPartition(3, "Lobby");
    AddPartition(200, "Roof");
    PartitionRoutings routings;
    PartitionRoutingEditor editor(routings);
    EXPECT_FALSE(editor.CurrentId());
    EXPECT_FALSE(editor.GridEnabled());
    // New returns the text of a refusal, or nothing when it succeeds. An empty label is refused
    // before any row exists.
    EXPECT_EQ(editor.New("").value_or(""), "Please specify a Partition Routing Label.")
        << "checked on an empty table";
    EXPECT_FALSE(editor.New(kAllPartitions));
    editor.TickAll(false);
    EXPECT_FALSE(editor.GridEnabled());
    EXPECT_FALSE(editor.New("abc"));
    EXPECT_EQ(editor.CurrentLabel(), "abc");
    // A new routing holds every partition there is.
    EXPECT_EQ(routings.Find(1)->matrix, MatrixOfPartitions({3, 200}));
    // Labels are compared without regard to case, so ABC collides with abc.
    EXPECT_EQ(editor.New("ABC").value_or(""),
              "The specified Partition Routing Label 'ABC' already exists.\r\nThe new Partiton Routing was "
              "not added!");
    // The items follow the partitions 3 and 200, so index 1 is Roof and Lobby alone stays ticked.
    editor.SetTick(1, false);
    // Renaming to the label it already has is no duplicate. The longer label that follows is cut
    // to its first 18 characters.
    EXPECT_FALSE(editor.Rename("abc"));
    EXPECT_FALSE(editor.Rename("Lobby_only_routing_and_more"));
    EXPECT_EQ(routings.Find(1)->label, "Lobby_only_routing");
    EXPECT_EQ(routings.Find(1)->matrix, MatrixOfPartitions({3})) << "the ticks are saved before the rename";
    // The reserved routing keeps its matrix whatever its ticks, and cannot be renamed or deleted.
    const auto all = routings.Find(0)->matrix;
    editor.Select(kAllPartitions);
    EXPECT_FALSE(editor.CanDeleteOrRename());
    editor.SetTick(0, false);
    // Neither the delete nor the rename gives a message for the reserved routing, so the checks
    // after Close are what prove that nothing changed.
    editor.Delete();
    EXPECT_FALSE(editor.Rename("Other"));
    editor.Close();
    EXPECT_EQ(routings.Find(0)->label, kAllPartitions);
    EXPECT_EQ(routings.Find(0)->matrix, all);
    EXPECT_EQ(editor.Labels(), (std::vector<std::string>{kAllPartitions, "Lobby_only_routing"}));
}

}  // namespace
}  // namespace qor::cabinet::test
