// The rows of the voice messages as their owner writes them for the cabinet window, the audio unit's
// dialog and the recorder: the file-name format, a new row's defaults, and the placement's rows that leave
// a message already there alone.
#include <gtest/gtest.h>

#include <optional>
#include <tuple>

#include "audio/AudioFixture.h"
#include "audio/SoundMessageRows.h"
#include "audio/SoundStore.h"
#include "platform/db/Query.h"

namespace qor::audio {
namespace {

// The underscore separates only the cabinet; slot and number run together. Slot 5, message 3 gives
// 05003, and the fixed widths are what keep the two apart.
TEST(SoundFileNameTest, CabinetAndSlotTakeTwoDigitsAndTheNumberThree) {
    EXPECT_EQ(SoundFileName(1, 5, 3), "01_05003");
    EXPECT_EQ(SoundFileName(12, 20, 255), "12_20255");
    // Slot 0 is padded like any other.
    EXPECT_EQ(SoundFileName(3, 0, 1), "03_00001");
}

TEST(SoundMessageRowsTest, ANewRowStartsUnconvertedWithNoSizesAndAnExistingRowStays) {
    test::AudioInstallation inst;
    const std::string work = inst.folders.work.string();
    SoundMessageRowWriter rows(work, db::Session::Default());
    rows.Insert(1, 5, 1, "01_05001");
    // Marks the first row with values a new row would not have, so the loop below would show if it
    // were overwritten. The condition needs only the message number because this is the sole row.
    inst.Exec(inst.folders.work,
              "UPDATE \"SOUNDMSG.DB\" SET \"Size WAV\" = 40, \"Convert WAV\" = 1 WHERE \"MSG Number\" = 1",
              {});
    // Message 1 is already there and must be skipped; 2 and 3 are missing and must be added.
    for (int n = 1; n <= 3; ++n) rows.InsertMissing(1, 5, n, SoundFileName(1, 5, n));

    // Ordering by the first column fixes the sequence compared below. Fields count from zero, so
    // Fields(1) is the file name.
    db::Query q(work,
                "SELECT \"MSG Number\", \"FileName\", \"Size WAV\", \"Size ADPCM\", \"Convert WAV\" FROM "
                "\"SOUNDMSG.DB\" ORDER BY 1");
    q.Open();
    std::vector<std::string> got;
    for (q.First(); !q.Eof(); q.Next())
        got.push_back(q.Fields(1).AsString() + " " + q.Fields(2).AsValue().AsText() + " " +
                      q.Fields(3).AsValue().AsText() + " " +
                      (q.Fields(4).IsNull() ? "NULL" : q.Fields(4).AsString()));
    // A new row's conversion flag must be a real False: a NULL would print as "NULL" and fail the
    // comparison.
    EXPECT_EQ(got,
              (std::vector<std::string>{"01_05001 40 0 True", "01_05002 0 0 False", "01_05003 0 0 False"}));

    EXPECT_EQ(rows.Remove(1, 5, 2), 1);
    // Remove reports how many rows went, so repeating it gives 0 rather than an error.
    EXPECT_EQ(rows.Remove(1, 5, 2), 0);
    SoundStore store(inst.folders);
    // The unit's label is blank here and message 3 is still found, so the lookup rests on cabinet,
    // slot and number.
    EXPECT_FALSE(store.Sound({1, 5, ""}, 2));
    EXPECT_TRUE(store.Sound({1, 5, ""}, 3));
}

TEST(SoundMessageRowsTest, RenumberedMessagesSwapTheirNumbersAndTakeTheirNewRecordingsNames) {
    test::AudioInstallation inst;
    const std::string work = inst.folders.work.string();
    SoundMessageRowWriter rows(work, db::Session::Default());
    for (int n = 1; n <= 3; ++n) rows.Insert(1, 5, n, SoundFileName(1, 5, n));
    // Another slot with the same message number 1, which renumbering slot 5 must leave alone.
    rows.Insert(1, 6, 1, SoundFileName(1, 6, 1));
    // The size of 7 marks the row itself, so it can be followed to its new number.
    inst.Exec(inst.folders.work, "UPDATE \"SOUNDMSG.DB\" SET \"Size WAV\" = 7 WHERE \"MSG Number\" = 3", {});
    // A swap cannot be done by plain updates in sequence: moving 3 to 1 would leave two rows
    // numbered 1, and moving 1 to 3 would then take both.
    rows.Renumber(1, 5, {{3, 1}, {1, 3}});
    db::Query q(work,
                "SELECT \"Slot Position\", \"MSG Number\", \"FileName\", \"Size WAV\" FROM \"SOUNDMSG.DB\" "
                "ORDER BY 1, 2");
    q.Open();
    std::vector<std::string> got;
    for (q.First(); !q.Eof(); q.Next())
        got.push_back(q.Fields(0).AsString() + ":" + q.Fields(1).AsString() + " " + q.Fields(2).AsString() +
                      " " + q.Fields(3).AsString());
    // The mark has moved to number 1, but the file name there is 01_05001: names are made from the
    // new number, while the size travels with the row.
    EXPECT_EQ(got, (std::vector<std::string>{"5:1 01_05001 7", "5:2 01_05002 0", "5:3 01_05003 0",
                                             "6:1 01_06001 0"}));
}

TEST(SoundMessageRowsTest, TheMessagesOfACabinetOrOfItsSlotRangeGoAndOtherCabinetsKeepTheirs) {
    test::AudioInstallation inst;
    const std::string work = inst.folders.work.string();
    SoundMessageRowWriter rows(work, db::Session::Default());
    struct Case {
        std::optional<int> first, last;
        std::int64_t removed;
        const char* left;  // cabinet:slot:message of the rows that stay
    };
    // Both bounds are inclusive: 5 to 6 removes three rows and 8 to 8 one. Without a last slot the
    // range runs upward from the first, and without either bound the whole cabinet goes.
    const Case cases[] = {
        {std::nullopt, std::nullopt, 4, "2:5:1"},    {5, 6, 3, "1:8:1,2:5:1"},
        {8, 8, 1, "1:5:1,1:5:2,1:6:1,2:5:1"},        {6, std::nullopt, 2, "1:5:1,1:5:2,2:5:1"},
        {9, 12, 0, "1:5:1,1:5:2,1:6:1,1:8:1,2:5:1"},
    };
    for (const auto& c : cases) {
        // InsertMissing puts back what the previous case removed and skips what stayed, so the
        // cases start from the same five rows and do not depend on their order.
        for (auto [cabinet, slot, number] : {std::tuple{1, 5, 1}, {1, 5, 2}, {1, 6, 1}, {1, 8, 1}, {2, 5, 1}})
            rows.InsertMissing(cabinet, slot, number, SoundFileName(cabinet, slot, number));
        EXPECT_EQ(rows.RemoveCabinetRows(1, c.first, c.last), c.removed);
        // The remaining rows are joined into one string such as "1:8:1,2:5:1", so a single
        // comparison covers both which rows stayed and which went.
        db::Query q(
            work,
            "SELECT GROUP_CONCAT(k, ',') FROM (SELECT \"Cabinet Number\" || ':' || \"Slot Position\" || ':' "
            "|| \"MSG Number\" AS k FROM \"SOUNDMSG.DB\" ORDER BY 1)");
        q.Open();
        q.First();
        // On failure the range is printed, with -1 for an absent bound.
        EXPECT_EQ(q.Fields(0).AsString(), c.left) << c.first.value_or(-1) << ".." << c.last.value_or(-1);
    }
}

}  // namespace
}  // namespace qor::audio
