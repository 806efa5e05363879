// The trouble table kept open by the status window: the grid worked out from the rows of a refresh is the
// one the table gives back for every column and direction, a value the table cannot hold leaves the rows
// as they were, and a file damaged, replaced or removed while the store has it open is made anew.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "comms/diagnostics/TroubleTable.h"
#include "platform/db/Errors.h"
#include "platform/db/Query.h"
#include "platform/db/Schema.h"
#include "platform/db/Session.h"
#include "platform/db/TableDefs.h"
#include "support/TestInstallation.h"

namespace qor::comms::diag {
namespace {

class TroubleTableTest : public ::testing::Test {
  protected:
    std::filesystem::path File() const { return inst.Temp() / "trbltbl.db"; }
    static std::int64_t CountThroughTheSession() {
        db::Query q("TAV_TEMP", "SELECT count(*) FROM \"trbltbl.db\"");
        q.Open();
        return q.Fields(0).AsInteger();
    }

    db::TableRegistry registry;
    qor::test::TestInstallation inst{registry, std::vector<std::filesystem::path>{}};
};

// 37 devices (two inserts of sixteen and five alone), with equal keys in every column, values missing,
// a label longer than the table's with bytes of the project's code page, a serial number with a leading
// zero and one without a serial number.
std::vector<TroubleRow> Upload() {
    std::vector<TroubleRow> rows;
    for (int i = 0; i < 37; ++i) {
        TroubleRow r;
        r.serial = i == 4 ? "" : (i % 3 ? "12" : "05") + std::to_string(10000000 + i % 7 * 3);
        r.address = i % 5 == 0 ? 1001 + i % 2 : 1000 + 37 - i;
        r.loop = i % 2 + 1;
        r.label = i % 6 == 0 ? std::string(45, 'L') + "\xC4\xE9"
                  : i % 4    ? "Hall \xB0" + std::to_string(i % 3)
                             : "";
        for (std::size_t c = 0; c < 12; ++c)
            if ((i + static_cast<int>(c)) % 4 != 0) r.faults.Set(c, (i * 7 + static_cast<int>(c)) % 3 == 0);
        if (i % 3) r.percentDirty = i % 4 * 10;
        if (i % 5) r.productionDate = db::Date{2000 + i % 4, i % 12 + 1, i % 28 + 1};
        if (i % 2) r.maintenanceDate = db::Date{2019, 3, i % 3 + 1};
        if (i % 4 != 1) r.calibration = i % 3 == 0 ? 0 : 86400 * (i % 5) + 61 * i;
        rows.push_back(std::move(r));
    }
    return rows;
}

TEST_F(TroubleTableTest, TheGridWorkedOutFromTheRowsIsTheOneTheTableGivesBack) {
    const auto rows = Upload();
    struct Case {
        int kind, level;
    } cases[] = {{7, 0}, {7, 1}, {9, 102}, {9, 103}, {12, 0}};
    TroubleTableStore store(db::Session::Default());
    for (const auto& c : cases)
        for (const auto& column : TroubleColumns(c.kind, c.level))
            for (bool ascending : {true, false}) {
                const auto shown = store.Replace(rows, c.kind, c.level, column, ascending);
                ASSERT_EQ(shown.size(), rows.size());
                EXPECT_EQ(shown, store.Read(c.kind, c.level, column, ascending))
                    << c.kind << "/" << c.level << " " << column
                    << (ascending ? " ascending" : " descending");
            }
    EXPECT_EQ(CountThroughTheSession(), 37);
    // What a refresh shows, cell by cell for one device of the upload.
    const auto shown = store.Replace(rows, 7, 1, "Device Address", false);
    ASSERT_EQ(shown.front().size(), 18u);
    // The highest address, 1036, is the second device's.
    EXPECT_EQ(shown.front()[0], "1210000003");
    EXPECT_EQ(shown.front()[1], "1036");
    EXPECT_EQ(shown.front()[2], "2");
    EXPECT_EQ(shown.front()[3],
              "Hall \xB0"
              "1");
    EXPECT_EQ(shown.front()[15], "10");
    EXPECT_EQ(shown.front()[16], "2001-02-02");
    EXPECT_EQ(shown.front()[17], "2019-03-02");
    const auto byLabel = store.Read(7, 1, "Label", false);
    EXPECT_EQ(byLabel.front()[3], std::string(40, 'L'));
    EXPECT_EQ(store.Read(7, 1, "Serial Number", true).front()[0], "");
    EXPECT_EQ(store.Read(7, 1, "Serial Number", true)[1][0], "0510000000");
    EXPECT_THROW(store.Replace(rows, 7, 0, "Maint Alert", true), std::invalid_argument);
}

TEST_F(TroubleTableTest, AValueTheTableCannotHoldLeavesTheRowsAsTheyWere) {
    TroubleTableStore store(db::Session::Default());
    const auto rows = Upload();
    const auto before = store.Replace(rows, 9, 103, "Device Address", true);
    for (auto spoil :
         {+[](TroubleRow& r) { r.address = 40000; }, +[](TroubleRow& r) { r.serial = "12345678901"; },
          +[](TroubleRow& r) { r.percentDirty = -40000; }}) {
        auto bad = rows;
        spoil(bad.back());
        EXPECT_THROW(store.Replace(bad, 9, 103, "Device Address", true), db::EFieldValueError);
        EXPECT_EQ(store.Read(9, 103, "Device Address", true), before);
    }
}

TEST_F(TroubleTableTest, AFileDamagedReplacedOrRemovedWhileOpenIsMadeAnew) {
    TroubleTableStore store(db::Session::Default());
    const auto rows = Upload();
    const std::vector<TroubleRow> three(rows.begin(), rows.begin() + 3);
    const auto expected = store.Replace(three, 12, 0, "Device Address", true);
    ASSERT_EQ(expected.size(), 3u);
    const std::function<void()> spoil[] = {
        // Damaged in place: the store's connection still has it open.
        [&] { std::ofstream(File(), std::ios::binary | std::ios::in) << std::string(4096, 'x'); },
        // Another layout put in its place.
        [&] {
            const auto other = db::CreateTable(inst.Root() / "trbltbl.db",
                                               db::MakeTable("trbltbl.db", {db::Short("Device Address")}));
            std::filesystem::rename(other, File());
        },
        [&] { std::filesystem::remove(File()); },
    };
    for (const auto& s : spoil) {
        store.Replace(rows, 12, 0, "Device Address", true);
        s();
        EXPECT_EQ(store.Replace(three, 12, 0, "Device Address", true), expected);
        EXPECT_EQ(ReadTroubleTable(12, 0, "Device Address", true, db::Session::Default()), expected);
        EXPECT_EQ(CountThroughTheSession(), 3);
    }
}

}  // namespace
}  // namespace qor::comms::diag
