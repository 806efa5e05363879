// The mass assignment: default shares from the saved grid, percentages, and Apply over the door rows.
#include <gtest/gtest.h>

#include "DialogsFixture.h"
#include "platform/db/Errors.h"
#include "platform/fs/FileOps.h"
#include "resources/AllocationSummary.h"
#include "resources/MassAssignment.h"

namespace qor::resources::test {

namespace {

// Each test starts from the fixture's allocation with no door rows, adds the rows it needs through
// Door, and drives TAssignmentsLogic directly. Grid cells are addressed as (column, row): column 0
// holds the company, 1 the kind, 2 the cardholders and 3 to 5 the three other quantities.
struct MassAssignmentTest : DialogsFixture {
    void SetUp() override { StartAllocation(); }

    // Saves a company's four rows: cardholders of each kind (schedules and the rest 200 on readers).
    void Saved(const std::string& company, std::int64_t firstRow, std::array<std::int64_t, 4> cardholders) {
        // The first two kinds are the readers and carry all four quantities. The last two get NULL
        // in the other three columns, which the grid must show as blank cells, not as 0. The four
        // rows take the numbers firstRow to firstRow + 3, so a caller saving several companies has
        // to step by 4.
        for (std::int64_t k = 0; k < 4; ++k) {
            const bool reader = k < 2;
            Ulo("INSERT INTO \"ULO_ASSIGNED.DB\" VALUES (?, ?, ?, ?, ?, ?, ?)",
                {company, firstRow + k, std::string(KindInfo(static_cast<AssignKind>(k)).text),
                 cardholders[static_cast<std::size_t>(k)],
                 reader ? db::Value(std::int64_t{200}) : db::Value(),
                 reader ? db::Value(std::int64_t{200}) : db::Value(),
                 reader ? db::Value(std::int64_t{200}) : db::Value()});
        }
    }

    // The cardholder cells of a company's four rows (company 1 is at grid row 1).
    static std::array<std::string, 4> Cardholders(const TAssignmentsLogic& grid, int company) {
        // Row 0 is the heading and each company takes four rows, so company 3 starts at 1 + 4 * 2
        // = 9 and its cells are read from rows 9 to 12.
        std::array<std::string, 4> c;
        for (int k = 0; k < 4; ++k) c[static_cast<std::size_t>(k)] = grid.Cell(2, 1 + 4 * (company - 1) + k);
        return c;
    }

    // Sets a company's four rows: cardholders and the readers' three other quantities.
    static void Enter(TAssignmentsLogic& grid, int company, std::array<std::int64_t, 4> cardholders,
                      std::int64_t others) {
        // Rows are worked out as in Cardholders. Columns 3 to 5 are overwritten on all four rows,
        // blank on the non-reader ones, so nothing FormShow put there as a default or from the
        // saved grid survives into the test.
        for (int k = 0; k < 4; ++k) {
            const int row = 1 + 4 * (company - 1) + k;
            grid.SetCell(2, row, std::to_string(cardholders[static_cast<std::size_t>(k)]));
            for (int col = 3; col < 6; ++col) grid.SetCell(col, row, k < 2 ? std::to_string(others) : "");
        }
    }
};

// One saved state of ULO_ASSIGNED.DB and the cardholder cells Cora must then show. The name goes
// to SCOPED_TRACE, so a failure tells which state it came from.
struct DefaultsCase {
    const char* name;
    std::vector<std::pair<std::string, std::array<std::int64_t, 4>>> saved;
    std::array<std::string, 4> cora;  // the defaults of the one company without saved rows, or its saved row
};

// The expected numbers follow from pools of 80% of each kind's capacity: 6400 of 8000, 28800 of
// 36000, 160 of 200 and 4480 of 5600. What the saved rows use is taken off, and the rest is
// divided by the companies without rows, rounding down.
TEST_F(MassAssignmentTest, DefaultSharesFromTheSavedTotals) {
    // With nothing saved, 6400 / 3 gives 2133. With two companies saved at 1000 each, 6400 - 2000
    // leaves 4400 for the third. A total of 28801 is one past its pool of 28800 and must give 0,
    // not -1. With four saved names against three companies the divisor has to stay at 1, giving
    // 6400 - 400 = 6000.
    const DefaultsCase cases[] = {
        {"nothing saved: three companies share each pool", {}, {"2133", "9600", "53", "1493"}},
        {"two saved: the third takes what they leave",
         {{"Acme", {1000, 2000, 50, 1000}}, {"Beta", {1000, 2000, 50, 1000}}},
         {"4400", "24800", "60", "2480"}},
        {"pools used up exactly or past",
         {{"Acme", {6400, 28801, 160, 4480}}, {"Beta", {0, 0, 0, 0}}},
         {"0", "0", "0", "0"}},
        // Rows of companies that are gone: the plain count of companies without rows falls below one.
        {"saved rows outnumber the companies",
         {{"Acme", {100, 100, 10, 100}},
          {"Beta", {100, 100, 10, 100}},
          {"Gone", {100, 100, 10, 100}},
          {"Old", {100, 100, 10, 100}}},
         {"6000", "28400", "120", "4080"}},
        {"every company saved: no defaults",
         {{"Acme", {1, 2, 3, 4}}, {"Beta", {5, 6, 7, 8}}, {"Cora", {9, 10, 11, 12}}},
         {"9", "10", "11", "12"}},
    };
    // The saved rows are replaced for each case, and a new grid object reads them, so no case sees
    // the cells of the one before.
    for (const DefaultsCase& c : cases) {
        SCOPED_TRACE(c.name);
        Ulo("DELETE FROM \"ULO_ASSIGNED.DB\"");
        std::int64_t row = 1;
        for (const auto& [company, cardholders] : c.saved) {
            Saved(company, row, cardholders);
            row += 4;
        }
        TAssignmentsLogic grid(*dm);
        grid.FormShow();
        // One heading row and four rows for each of three companies. This holds also when rows of
        // companies that no longer exist are saved: they count against the pools but get no place
        // in the grid.
        ASSERT_EQ(grid.RowCount(), 13);
        EXPECT_EQ(Cardholders(grid, 3), c.cora);
        EXPECT_EQ(grid.Cell(0, 9), "Cora");
        EXPECT_EQ(grid.Cell(1, 11), "KEYPAD DISPLAYS");
    }
    // A saved keypad row has no schedules; a company without rows gets 200 of each on its readers.
    TAssignmentsLogic grid(*dm);
    // The grid is filled by FormShow, so the table has to be in its final state before that call,
    // not before the object is made.
    Ulo("DELETE FROM \"ULO_ASSIGNED.DB\"");
    Saved("Acme", 1, {1, 2, 3, 4});
    grid.FormShow();
    EXPECT_EQ(grid.Cell(3, 3), "");
    EXPECT_EQ(grid.Cell(3, 5), "200");
    EXPECT_FALSE(grid.CellUsed(3, 3));
    // The upper bound depends on the row's kind in the cardholder column, 36000 in row 2 and 5600
    // in row 4, whereas column 4 of a reader row is bounded by 255.
    EXPECT_EQ(grid.EditorMax(2, 2), 36000);
    EXPECT_EQ(grid.EditorMax(2, 4), 5600);
    EXPECT_EQ(grid.EditorMax(4, 1), 255);
}

// LimitMessage takes the typed number by reference and lowers it to the limit when it is too high:
// 8001 comes back as 8000 together with a message. A number exactly at the limit, such as 200 in
// row 3, is accepted with an empty message.
TEST_F(MassAssignmentTest, EditorLimitsAndMoves) {
    TAssignmentsLogic grid(*dm);
    grid.FormShow();
    std::int64_t typed = 8001;
    EXPECT_EQ(grid.LimitMessage(2, 1, typed), "Maximum limit is 8000.");
    EXPECT_EQ(typed, 8000);
    typed = 200;
    EXPECT_EQ(grid.LimitMessage(2, 3, typed), "");
    typed = 256;
    EXPECT_EQ(grid.LimitMessage(5, 2, typed), "Maximum limit is 255.");
    // Moves run along the used cells: a reader row goes through columns 2 to 5 and then on to
    // column 2 of the next row, while row 3 has one used cell and leads straight to row 4. The
    // last used cell, (2, 12), leads to itself, so the move never leaves the grid.
    EXPECT_EQ(grid.NextCell(2, 1), std::make_pair(3, 1));
    EXPECT_EQ(grid.NextCell(5, 1), std::make_pair(2, 2));
    EXPECT_EQ(grid.NextCell(2, 3), std::make_pair(2, 4));
    EXPECT_EQ(grid.NextCell(2, 12), std::make_pair(2, 12));
}

// Both conversions round down, so going to percentages and back can lose a little. 200 of 255 is
// 78.4%, shown as 78, and 78% of 255 is 198.9, which returns as 198. Likewise 6399 of 8000 becomes
// 79 and then 6320.
TEST_F(MassAssignmentTest, PercentagesOfTheCapacitiesAndBack) {
    TAssignmentsLogic grid(*dm);
    grid.FormShow();
    struct Case {
        int col, row;
        std::string quantity, percent, back;
    };
    // The last case is a cell its row does not use: it goes in blank but comes out as 0 in both
    // directions. The expected values must allow for that.
    const Case cases[] = {
        {2, 1, "4000", "50", "4000"},  {3, 1, "255", "100", "255"},     {4, 1, "0", "0", "0"},
        {5, 1, "200", "78", "198"},    {2, 2, "36000", "100", "36000"}, {2, 3, "200", "100", "200"},
        {2, 4, "5600", "100", "5600"}, {2, 5, "6399", "79", "6320"},    {3, 3, "", "0", "0"},
    };
    // All cells are set before the switch, because SetPercentage converts the whole grid at once.
    for (const Case& c : cases) grid.SetCell(c.col, c.row, c.quantity);
    grid.SetPercentage(true);
    for (const Case& c : cases) EXPECT_EQ(grid.Cell(c.col, c.row), c.percent) << c.col << "," << c.row;
    grid.SetPercentage(false);
    for (const Case& c : cases) EXPECT_EQ(grid.Cell(c.col, c.row), c.back) << c.col << "," << c.row;
}

// The entered quantities differ for each company and kind, so a door value shows which grid row it
// came from. Untouched rows are recognised by the 10 and 1 they were inserted with.
TEST_F(MassAssignmentTest, ApplyTakesFloorsForSingleOwnersAndLeavesUserSetAndMusterRows) {
    Door(1, kReaderA, kVyro, 10, 1);  // Acme alone: the floors, and primary
    Door(1, kShared, kVyro, 10, 1);   // shared by Acme and Beta: values as entered
    Door(2, kShared, kVyro, 10, 1);
    Door(1, kMusterDoor, kVyro, 10, 1);              // a muster station: left alone
    Door(2, kReaderXm, kVyroXm, 10, 1, true, true);  // user set: left alone
    Door(1, kKeypadA, kKeypad, 10, 9);               // a keypad of two companies
    Door(2, kKeypadA, kKeypad, 10, 9);
    Door(3, kKeypadB, kKeypad, 10, 9);   // Cora's own keypad: at least 160
    Door(3, kReaderXm, kVyroXm, 10, 1);  // the XM reader is shared with Beta's user-set row
    Ulo("INSERT INTO \"ULO_MC_TRANSLATION.DB\" VALUES (1, 96001, 96001, 20, 1, 0), (1, 96001, 96002, 20, 2, "
        "0), "
        "(2, 96002, 96003, 20, 1, 0)");
    RecordingTree tree;
    // SetDoorPrimary changes the text already held for a node, so the label has to be there before
    // Apply for the marked text to be complete.
    tree.texts[{1, 1, 1, 10, kReaderA}] = "Door A";
    TAssignmentsLogic grid(*dm);
    grid.FormShow();
    Enter(grid, 1, {1000, 3000, 50, 1200}, 100);
    Enter(grid, 2, {2000, 4000, 60, 2200}, 120);
    Enter(grid, 3, {3000, 5000, 70, 3200}, 130);
    int corrections = 0;
    std::vector<std::string> texts;
    // The first hook is left null here, so Apply has to cope with a hook that is not set. The
    // others record the progress texts and count the offers of the correction screen.
    grid.Apply(tree,
               {nullptr, [&](int, const std::string& t) { texts.push_back(t); }, [&] { ++corrections; }, {}});

    // Acme entered 1000 and 100, but as the reader's sole owner it is raised to 6400, which is 80%
    // of 8000, and to 200 for the other three quantities.
    EXPECT_EQ(DoorValues(1, kReaderA), Values(6400, 200, 200, 200, true));
    EXPECT_EQ(DoorValues(1, kShared), Values(1000, 100, 100, 100, false));
    EXPECT_EQ(DoorValues(2, kShared), Values(2000, 120, 120, 120, false));
    EXPECT_EQ(DoorValues(1, kMusterDoor), Values(10, 1, 1, 1, false));
    // The row marked as set by the user keeps its quantities and also its primary flag.
    EXPECT_EQ(DoorValues(2, kReaderXm), Values(10, 1, 1, 1, true));
    // Keypad rows take the cardholder cell of the third grid row. Their other three quantities are
    // written as 0, replacing the 9 they were inserted with.
    EXPECT_EQ(DoorValues(1, kKeypadA), Values(50, 0, 0, 0, false));
    EXPECT_EQ(DoorValues(2, kKeypadA), Values(60, 0, 0, 0, false));
    // Cora entered 70, which the sole-owner floor raises to 160, or 80% of 200.
    EXPECT_EQ(DoorValues(3, kKeypadB), Values(160, 0, 0, 0, false));
    // The entered 5000 stands without a floor: Beta's row on this reader is left alone by Apply,
    // but it still counts as a second owner.
    EXPECT_EQ(DoorValues(3, kReaderXm), Values(5000, 130, 130, 130, false));
    EXPECT_EQ(tree.texts[(DoorKey{1, 1, 1, 10, kReaderA})], "Door A *PRIMARY COMPANY*");
    EXPECT_EQ(
        UloRows("SELECT COMPANY_INDEX_NO FROM \"ULO_COMPANY.DB\" WHERE UPDATE_FLAG = 1 ORDER BY 1").size(),
        3u);
    // The fourth grid row feeds the translation space. Both of Acme's translation rows get the
    // full 1200; it is not divided between them.
    EXPECT_EQ(UloRows("SELECT TRANSLATION_SPACE FROM \"ULO_MC_TRANSLATION.DB\" ORDER BY PARTITION_INDEX_NO"),
              (std::vector<Row>{{std::int64_t{1200}}, {std::int64_t{1200}}, {std::int64_t{2200}}}));
    // The allocation held in memory is indexed by company number and must agree with what was
    // entered for company 3, not just the tables.
    EXPECT_EQ(dm->VyroXmAllocation[3], (CompanyAllocation{5000, 130, 130, 130}));
    // The shared door has no primary company: the correction screen was offered.
    EXPECT_EQ(corrections, 1);
    EXPECT_EQ(texts.back(), "Saving Settings");
    EXPECT_EQ(UloRows("SELECT ROW_NO FROM \"ULO_ASSIGNED.DB\"").size(), 12u);
    // What was applied is what is saved: the blank cells as 0.
    EXPECT_EQ(UloRows("SELECT CARDHOLDER_QTY, SCHEDULE_QTY FROM \"ULO_ASSIGNED.DB\" WHERE ROW_NO = 3"),
              (std::vector<Row>{{std::int64_t{50}, std::int64_t{0}}}));
    EXPECT_EQ(dm->Context().cardholderLimit, 36000);
}

// Apply's door, flag and over-list changes must stand or fall together. The snapshots are taken
// before anything is broken, and the one of the over list includes rowid, so a list deleted and
// written again would show up too.
TEST_F(MassAssignmentTest, AFailedApplyLeavesDoorsFlagsAndTranslationsAsTheyWere) {
    Door(1, kReaderA, kVyro, 10, 1);
    Door(2, kShared, kVyro, 10, 1);
    Ulo("INSERT INTO \"ULO_MC_TRANSLATION.DB\" VALUES (1, 96001, 96001, 20, 1, 0)");
    Ulo("INSERT INTO \"ULO_OVER.DB\" (DOV_SEQ_NO, DEV_INDEX_NO, CARDHOLDER_OVER) VALUES (10, 7, 1)");
    const auto doors = AllDoors();
    const auto over = UloRows("SELECT rowid, * FROM \"ULO_OVER.DB\" ORDER BY rowid");
    const auto flags = UloRows("SELECT COMPANY_INDEX_NO, UPDATE_FLAG FROM \"ULO_COMPANY.DB\" ORDER BY 1");
    // The translation table loses its translation-space column: the last of Apply's writes fails.
    dm->CloseAllTables();
    // The tables are closed and idle files released first, so that the file can be removed and
    // replaced by one of the same name with fewer columns.
    db::Session::Default().ReleaseIdleFiles();
    const auto file = ctx.UloDirectory() / "ULO_MC_TRANSLATION.DB";
    fsys::remove(file);
    db::CreateTable(ctx.UloDirectory(), db::MakeTable("ULO_MC_TRANSLATION.DB", {db::Long("COMPANY_INDEX_NO"),
                                                                                db::Long("DOV_SEQ_NO")}));
    Ulo("INSERT INTO \"ULO_MC_TRANSLATION.DB\" VALUES (1, 20)");
    RecordingTree tree;
    TAssignmentsLogic grid(*dm);
    grid.FormShow();
    Enter(grid, 1, {1000, 3000, 50, 1200}, 100);
    EXPECT_ANY_THROW(grid.Apply(tree, {}));
    // The grid stays saved as typed (the keypad row's unused cells blank); its quantities were not.
    EXPECT_EQ(UloRows("SELECT CARDHOLDER_QTY, SCHEDULE_QTY FROM \"ULO_ASSIGNED.DB\" WHERE ROW_NO = 3"),
              (std::vector<Row>{{std::int64_t{50}, db::Value()}}));
    EXPECT_EQ(AllDoors(), doors);
    EXPECT_EQ(UloRows("SELECT rowid, * FROM \"ULO_OVER.DB\" ORDER BY rowid"), over);
    EXPECT_EQ(UloRows("SELECT COMPANY_INDEX_NO, UPDATE_FLAG FROM \"ULO_COMPANY.DB\" ORDER BY 1"), flags);
    // Any call to SetDoorPrimary would have created an entry, so an empty map proves the tree was
    // not told of a change that was then undone. Acme is the sole owner of reader A, so a
    // successful Apply would have marked it.
    EXPECT_TRUE(tree.texts.empty());
}

// Two kinds of door row are out of reach here: one of company 300 and one on module 5000. Nothing
// is entered in the grid, so Apply works with the default shares; these differ from the stored 10
// and 1, so a stray write would be noticed.
TEST_F(MassAssignmentTest, CompaniesAndDevicesOutsideTheTablesAreReportedAndLeftAlone) {
    Ulo("INSERT INTO \"ULO_COMPANY.DB\" (COMPANY_INDEX_NO, COMPANY_LABEL_STR, UPDATE_FLAG) VALUES (300, "
        "'Far', 0)");
    Ulo("INSERT INTO \"ULO_KEL_DEVICE.DB\" (DOV_SEQ_NO, DEV_INDEX_NO, DEV_TYPE_CD, DEV_LABEL_STR) VALUES "
        "(5000, 1, 4, "
        "'Remote door')");
    Door(300, kReaderA, kVyro, 10, 1);
    // The Door helper is fixed to module 10, so the row for module 5000 has to be inserted by
    // hand.
    Ulo("INSERT INTO \"ULO_BUILDING_DOOR.DB\" (COMPANY_INDEX_NO, BUILDING_INDEX_NO, PARTITION_INDEX_NO, "
        "DOV_SEQ_NO, "
        "DEV_INDEX_NO, DEV_TYPE_CD, CARDHOLDER_QTY, SCHEDULE_QTY, HOLIDAY_QTY, ACCESS_LEVEL, "
        "PRIMARY_COMPANY, "
        "MANUAL_UPDATE) VALUES (1, 1, 1, 5000, 1, 4, 10, 1, 1, 1, 1, 0)");
    const auto before = AllDoors();
    TAssignmentsLogic grid(*dm);
    grid.FormShow();
    // The expected message is registered before Apply, which raises it. VerifyDone at the end
    // checks that it really came.
    prompt.ExpectMessageContaining("Company Far (300)");
    RecordingTree tree;
    grid.Apply(tree, {});
    EXPECT_EQ(AllDoors(), before);
    ASSERT_EQ(grid.ApplyNotes().size(), 3u);
    EXPECT_NE(grid.ApplyNotes()[1].find("Remote door (module 5000, index 1)"), std::string::npos);
    EXPECT_EQ(UloRows("SELECT UPDATE_FLAG FROM \"ULO_COMPANY.DB\" WHERE COMPANY_INDEX_NO = 300"),
              (std::vector<Row>{{std::int64_t{0}}}));
    prompt.VerifyDone();
}

// A second grid object reads the table, so the values can't come from the first one's memory. A
// reader cell cleared by the user must stay blank and not fall back to the default of 200.
TEST_F(MassAssignmentTest, SavedGridIsReadBackAsEntered) {
    TAssignmentsLogic grid(*dm);
    grid.FormShow();
    Enter(grid, 2, {7, 8, 9, 10}, 11);
    grid.SetCell(3, 1, "");
    grid.SaveAssignments();
    TAssignmentsLogic again(*dm);
    again.FormShow();
    EXPECT_EQ(Cardholders(again, 2), (std::array<std::string, 4>{"7", "8", "9", "10"}));
    EXPECT_EQ(again.Cell(3, 1), "");
    EXPECT_EQ(again.Cell(4, 5), "11");
}

// Apply works the checks out from the door rows it holds; the table routines, which other callers use,
// must leave the same list (row for row, in the same order) and the same door rows.
struct ChecksCase {
    const char* name;
    std::array<std::int64_t, 3> readers;  // each company's cardholders on both reader kinds
    std::array<std::int64_t, 3> keypads;
    bool singleCompany;
};

// Both ways of checking run from identical door rows and must agree on the list, the doors, the
// missing-primary flag and the number of correction offers. The table routines serve as the
// reference, so no expected list is spelled out here.
TEST_F(MassAssignmentTest, ChecksOverHeldDoorRowsMatchTheTableRoutines) {
    // With 5000, 2000 and 3000 entered, the reader shared by all three reaches 10000 against a
    // capacity of 8000. Keypad A reaches 150 + 100 = 250 against 200; counting company 1 once for
    // each partition would wrongly make it 400.
    Door(1, kShared, kVyro, 10, 1);
    Door(2, kShared, kVyro, 10, 1);
    Door(3, kShared, kVyro, 10, 1);
    Door(1, kReaderA, kVyro, 10, 1);
    Door(2, kReaderA, kVyro, 10, 1, false, false, 2);
    Door(2, kReaderXm, kVyroXm, 10, 1, true, true);  // user set, primary
    Door(3, kReaderXm, kVyroXm, 10, 1);
    Door(1, kKeypadA, kKeypad, 10, 0, false, false, 1);  // one company in two partitions counts once
    Door(1, kKeypadA, kKeypad, 10, 0, false, false, 2);
    Door(2, kKeypadA, kKeypad, 10, 0);
    Door(3, kKeypadB, kKeypad, 10, 0);
    Door(1, kMusterDoor, kVyro, 9000, 1);  // a muster station over the limit on its own
    const std::string doorsSql = "SELECT rowid, * FROM \"ULO_BUILDING_DOOR.DB\" ORDER BY rowid";
    const std::string overSql = "SELECT rowid, * FROM \"ULO_OVER.DB\" ORDER BY rowid";
    // The rows as entered, then stored in key order as an import leaves them (the order the checks walk
    // them in, so nothing needs sorting there).
    for (const bool keyOrder : {false, true}) {
        SCOPED_TRACE(keyOrder ? "rows in key order" : "rows as entered");
        if (keyOrder) {
            const std::string columns =
                "COMPANY_INDEX_NO, BUILDING_INDEX_NO, PARTITION_INDEX_NO, DOV_SEQ_NO, DEV_INDEX_NO, "
                "DEV_TYPE_CD, "
                "CARDHOLDER_QTY, SCHEDULE_QTY, HOLIDAY_QTY, ACCESS_LEVEL, PRIMARY_COMPANY, MANUAL_UPDATE, "
                "PLAVEX_PRIVILEGES, PRIMARY_PARTITION";
            const auto rows =
                UloRows("SELECT " + columns +
                        " FROM \"ULO_BUILDING_DOOR.DB\" ORDER BY COMPANY_INDEX_NO, BUILDING_INDEX_NO, "
                        "PARTITION_INDEX_NO, DOV_SEQ_NO, DEV_INDEX_NO");
            // Deleting and inserting again gives the rows new rowids in key order. The starting
            // values below are therefore read after this step, as they are put back by rowid.
            Ulo("DELETE FROM \"ULO_BUILDING_DOOR.DB\"");
            for (const Row& r : rows)
                Ulo("INSERT INTO \"ULO_BUILDING_DOOR.DB\" (" + columns +
                        ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                    r);
        }
        // The column order matches the placeholders of the UPDATE in run, with rowid last for its
        // WHERE clause, so a row can be passed on as it is.
        const auto initial = UloRows(
            "SELECT CARDHOLDER_QTY, SCHEDULE_QTY, HOLIDAY_QTY, ACCESS_LEVEL, PRIMARY_COMPANY, rowid FROM "
            "\"ULO_BUILDING_DOOR.DB\"");

        const ChecksCase cases[] = {
            {"shared devices over their limits, none at the threshold",
             {5000, 2000, 3000},
             {150, 100, 0},
             false},
            {"a company at the threshold becomes primary", {5000, 6000, 3000}, {100, 100, 100}, false},
            {"nothing over", {100, 100, 100}, {10, 10, 10}, false},
            {"single company", {5000, 6000, 3000}, {150, 100, 0}, true},
        };
        for (const ChecksCase& c : cases) {
            SCOPED_TRACE(c.name);
            dm->Context().singleCompany = c.singleCompany;
            struct Outcome {
                std::vector<Row> over, doors;
                bool noPrimary = false;
                int corrections = 0;
            };
            // Apply changes the doors, the list and the context, so each run first puts all three
            // back. Without that the second run would start from the first one's result and the
            // comparison would prove little.
            auto run = [&](bool throughTables) {
                Ulo("DELETE FROM \"ULO_OVER.DB\"");
                Ulo("INSERT INTO \"ULO_OVER.DB\" (DOV_SEQ_NO, DEV_INDEX_NO) VALUES (99, 99)");  // a stale row
                for (const Row& r : initial)
                    Ulo("UPDATE \"ULO_BUILDING_DOOR.DB\" SET CARDHOLDER_QTY = ?, SCHEDULE_QTY = ?, "
                        "HOLIDAY_QTY = "
                        "?, "
                        "ACCESS_LEVEL = ?, PRIMARY_COMPANY = ? WHERE rowid = ?",
                        r);
                // The flag lives in the shared context and would otherwise carry over from the
                // previous run.
                dm->Context().noPrimaryCompany = false;
                TAssignmentsLogic grid(*dm);
                grid.FormShow();
                for (int company = 1; company <= 3; ++company) {
                    const auto at = static_cast<std::size_t>(company - 1);
                    Enter(grid, company, {c.readers[at], c.readers[at], c.keypads[at], 0}, 100);
                }
                grid.SetChecksThroughTables(throughTables);
                Outcome o;
                RecordingTree tree;
                grid.Apply(tree, {nullptr, nullptr, [&] { ++o.corrections; }, {}});
                o.over = UloRows(overSql);
                o.doors = UloRows(doorsSql);
                o.noPrimary = dm->Context().noPrimaryCompany;
                return o;
            };
            const Outcome tables = run(true);
            const Outcome held = run(false);
            EXPECT_EQ(held.over, tables.over);
            EXPECT_EQ(held.doors, tables.doors);
            EXPECT_EQ(held.noPrimary, tables.noPrimary);
            EXPECT_EQ(held.corrections, tables.corrections);
            // Two equal empty lists would also pass the comparisons above, so the cases that must
            // find something are checked for it. For the low quantities and the single company,
            // agreement of the two ways is all that is asked.
            if (!c.singleCompany && c.readers[0] > 1000) {
                EXPECT_FALSE(held.over.empty());
            }
        }
    }
}

// Doors of three companies on which a shared reader and a keypad display are over their limits.
struct OverListTest : MassAssignmentTest {
    // The base SetUp has to come first, since it creates the tables the doors go into. Reader A is
    // shared as well but stays under its limit with kGrid, at 5000 + 2000 = 7000 of 8000, so it is
    // a device that must not be listed.
    void SetUp() override {
        MassAssignmentTest::SetUp();
        Door(1, kShared, kVyro, 10, 1);
        Door(2, kShared, kVyro, 10, 1);
        Door(3, kShared, kVyro, 10, 1);
        Door(1, kReaderA, kVyro, 10, 1);
        Door(2, kReaderA, kVyro, 10, 1, false, false, 2);
        Door(1, kKeypadA, kKeypad, 10, 0);
        Door(2, kKeypadA, kKeypad, 10, 0);
        dm->Context().singleCompany = false;
    }
    using Grid = std::array<std::array<std::int64_t, 4>, 3>;
    static constexpr Grid kGrid = {{{5000, 5000, 150, 1200}, {2000, 2000, 100, 0}, {3000, 3000, 0, 0}}};
    // Each call makes a new grid, loads the saved one and overwrites all three companies' rows, so
    // the result depends on the grid passed in and the stored doors, not on an earlier object.
    void Apply(const Grid& g, bool throughTables = false, const AssignmentApplyHooks& hooks = {}) {
        TAssignmentsLogic grid(*dm);
        grid.FormShow();
        for (int company = 1; company <= 3; ++company)
            Enter(grid, company, g[static_cast<std::size_t>(company - 1)], 100);
        grid.SetChecksThroughTables(throughTables);
        RecordingTree tree;
        grid.Apply(tree, hooks);
    }
    // The rowid is part of the comparison, so the list must match in numbering and order as well
    // as in content.
    static std::vector<Row> Over() { return UloRows("SELECT rowid, * FROM \"ULO_OVER.DB\" ORDER BY rowid"); }
};

// The second Apply must notice that nothing differs and leave the files untouched, yet it may not
// skip the comparison: a change made from outside has to be found and corrected by the next Apply.
TEST_F(OverListTest, ApplyingTheSameGridAgainWritesNoFileButMendsAChangedList) {
    const std::string overSql = "SELECT rowid, * FROM \"ULO_OVER.DB\" ORDER BY rowid";
    auto apply = [&] { Apply(kGrid); };
    apply();
    const auto over = UloRows(overSql);
    const auto doors = AllDoors();
    ASSERT_FALSE(over.empty());
    // Every commit changes a written file's bytes (its change counter at least).
    const char* files[] = {"ULO_BUILDING_DOOR.DB", "ULO_OVER.DB", "ULO_COMPANY.DB", "ULO_ASSIGNED.DB"};
    std::map<std::string, std::vector<std::uint8_t>> before;
    for (const char* f : files) before[f] = fs::ReadFileBytes(ctx.UloDirectory() / f);
    apply();
    for (const char* f : files) EXPECT_EQ(fs::ReadFileBytes(ctx.UloDirectory() / f), before[f]) << f;
    EXPECT_EQ(UloRows(overSql), over);
    EXPECT_EQ(AllDoors(), doors);

    // A list of the same length that differs in one value, or a door changed outside, is put right.
    Ulo("UPDATE \"ULO_OVER.DB\" SET CARDHOLDER_QTY = 12345 WHERE rowid = (SELECT max(rowid) FROM "
        "\"ULO_OVER.DB\")");
    // One door is moved from its applied quantity to 7, so both tables now differ from what the
    // grid asks for.
    Ulo("UPDATE \"ULO_BUILDING_DOOR.DB\" SET CARDHOLDER_QTY = 7 WHERE rowid = 1");
    apply();
    EXPECT_EQ(UloRows(overSql), over);
    EXPECT_EQ(AllDoors(), doors);
}

// Whatever a hook of Apply does (the window shows its progress and so looks at the events, where the user
// may open the summary, which reads the door table) runs outside Apply's commit, on either way of checking.
TEST_F(OverListTest, EveryHookOfApplyRunsWithNoChangeUnderWayAndTheSummaryCanRead) {
    for (const bool throughTables : {false, true}) {
        SCOPED_TRACE(throughTables ? "checks through the tables" : "checks over held rows");
        // The list is emptied and the doors are set back before each way of checking, because
        // applying the same grid again would find nothing to write and the hooks would not run
        // around a real change.
        Ulo("DELETE FROM \"ULO_OVER.DB\"");
        Ulo("UPDATE \"ULO_BUILDING_DOOR.DB\" SET CARDHOLDER_QTY = 10, PRIMARY_COMPANY = 0");
        std::vector<std::string> faults;
        int calls = 0;
        // Stands in for a user acting while a hook runs: it notes an open transaction and then
        // reads the doors through the summary. Errors are collected, not thrown, so one fault
        // neither stops Apply nor hides later ones.
        const auto user = [&](const std::string& hook) {
            ++calls;
            if (dm->GetSession().InTransaction()) faults.push_back(hook + ": inside a change");
            try {
                TSummaryLogic summary(*dm);
                summary.FormCreate();
            } catch (const std::exception& e) {
                faults.push_back(hook + ": " + e.what());
            }
        };
        int corrections = 0;
        Apply(kGrid, throughTables,
              {[&](int) { user("setMax"); },
               [&](int position, const std::string&) { user("progress " + std::to_string(position)); },
               [&] {
                   ++corrections;
                   user("correctDevices");
               },
               {}});
        EXPECT_EQ(faults, std::vector<std::string>{});
        EXPECT_EQ(corrections, 1);
        // A lower bound on the calls keeps the test from passing because the hooks were hardly
        // called.
        EXPECT_GE(calls, 9);
    }
}

TEST_F(OverListTest, AStoredListIsBroughtToTheCheckedOneWhateverItHolds) {
    Apply(kGrid);
    const auto over = Over();
    // At least three rows are needed for the middle-row case to differ from the one that removes
    // the last row.
    ASSERT_GE(over.size(), 3u);
    const struct {
        const char* name;
        const char* change;
    } cases[] = {
        {"the last row gone",
         "DELETE FROM \"ULO_OVER.DB\" WHERE rowid = (SELECT max(rowid) FROM \"ULO_OVER.DB\")"},
        {"a middle row gone",
         "DELETE FROM \"ULO_OVER.DB\" WHERE rowid = (SELECT min(rowid) + 1 FROM \"ULO_OVER.DB\")"},
        {"every row gone", "DELETE FROM \"ULO_OVER.DB\""},
        {"a row too many", "INSERT INTO \"ULO_OVER.DB\" (DOV_SEQ_NO, DEV_INDEX_NO) VALUES (99, 99)"},
        {"a key changed",
         "UPDATE \"ULO_OVER.DB\" SET PARTITION_INDEX_NO = 77 WHERE rowid = (SELECT max(rowid) FROM "
         "\"ULO_OVER.DB\")"},
        {"a label cleared and a flag set",
         "UPDATE \"ULO_OVER.DB\" SET DEV_LABEL_STR = NULL, NO_PRI_COMPANY = 1 WHERE rowid = (SELECT "
         "min(rowid) FROM \"ULO_OVER.DB\")"},
        {"rows renumbered", "UPDATE \"ULO_OVER.DB\" SET rowid = rowid + 1000"},
    };
    // The cases run one after another on the same list, each starting from the one the previous
    // Apply restored. The ASSERT_NE makes sure the change really took hold; for the renumbered
    // rows it can do so because Over reads the rowid.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Ulo(c.change);
        ASSERT_NE(Over(), over);
        Apply(kGrid);
        EXPECT_EQ(Over(), over);
    }
}

// The first Apply stores a list and the second must update it in place. The shared reader goes
// from 10000 to 10300 and stays over 8000. The keypad display stays at 250 while its two shares
// move from 150 and 100 to 140 and 110.
TEST_F(OverListTest, NewQuantitiesOverAStoredListGiveWhatTheTableRoutinesGive) {
    // The same devices stay over their limits, so the stored list keeps its rows and keys and only
    // their quantities move.
    constexpr Grid kChanged = {{{5100, 4900, 140, 1100}, {2100, 2000, 110, 0}, {3100, 3000, 0, 0}}};
    const auto initial = UloRows(
        "SELECT CARDHOLDER_QTY, SCHEDULE_QTY, HOLIDAY_QTY, ACCESS_LEVEL, PRIMARY_COMPANY, rowid FROM "
        "\"ULO_BUILDING_DOOR.DB\"");
    auto run = [&](bool throughTables) {
        Ulo("DELETE FROM \"ULO_OVER.DB\"");
        for (const Row& r : initial)
            Ulo("UPDATE \"ULO_BUILDING_DOOR.DB\" SET CARDHOLDER_QTY = ?, SCHEDULE_QTY = ?, HOLIDAY_QTY = ?, "
                "ACCESS_LEVEL = ?, PRIMARY_COMPANY = ? WHERE rowid = ?",
                r);
        Apply(kGrid, throughTables);
        const auto first = Over();
        Apply(kChanged, throughTables);
        return std::pair{first, Over()};
    };
    const auto [tablesFirst, tables] = run(true);
    // The doors are saved before the second run, which sets them back to their starting values.
    const auto tableDoors = AllDoors();
    const auto held = run(false).second;
    // The same number of rows shows that the list kept its devices, and the inequality after it
    // that the quantities did change. Without both, the test would not exercise the update it is
    // about.
    ASSERT_EQ(held.size(), tablesFirst.size());
    EXPECT_NE(tables, tablesFirst);
    EXPECT_EQ(held, tables);
    EXPECT_EQ(AllDoors(), tableDoors);
}

// A door column may hold what its type does not promise (a text, a real, NULL). Apply keeps the door rows
// it holds compactly; the list and the doors it leaves must still be what the table routines leave, value
// and kind alike.
TEST_F(OverListTest, OddDoorValuesReachTheListAsTheTableRoutinesCopyThem) {
    Ulo("UPDATE \"ULO_BUILDING_DOOR.DB\" SET PLAVEX_PRIVILEGES = 'all', PRIMARY_PARTITION = NULL, "
        "SCHEDULE_QTY = 12.5 WHERE COMPANY_INDEX_NO = 2");
    Ulo("UPDATE \"ULO_BUILDING_DOOR.DB\" SET MANUAL_UPDATE = 0.5, HOLIDAY_QTY = 'many' WHERE "
        "COMPANY_INDEX_NO = "
        "3");
    // The rows are read in full, rowid first, in the order in which the INSERT below names its
    // columns. Putting whole rows back restores the odd values with their kinds, which Apply may
    // have overwritten in the run before.
    const auto initial = UloRows("SELECT rowid, * FROM \"ULO_BUILDING_DOOR.DB\" ORDER BY rowid");
    auto run = [&](bool throughTables) {
        Ulo("DELETE FROM \"ULO_BUILDING_DOOR.DB\"");
        for (const Row& r : initial)
            Ulo("INSERT INTO \"ULO_BUILDING_DOOR.DB\" (rowid, COMPANY_INDEX_NO, BUILDING_INDEX_NO, "
                "PARTITION_INDEX_NO, DOV_SEQ_NO, DEV_INDEX_NO, DEV_TYPE_CD, CARDHOLDER_QTY, SCHEDULE_QTY, "
                "HOLIDAY_QTY, ACCESS_LEVEL, PRIMARY_COMPANY, MANUAL_UPDATE, PLAVEX_PRIVILEGES, "
                "PRIMARY_PARTITION) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                r);
        Ulo("DELETE FROM \"ULO_OVER.DB\"");
        Apply(kGrid, throughTables);
        // Both results are read inside the run, since the next run deletes the doors and the list.
        return std::pair{Over(), UloRows("SELECT rowid, * FROM \"ULO_BUILDING_DOOR.DB\" ORDER BY rowid")};
    };
    const auto tables = run(true);
    const auto held = run(false);
    ASSERT_FALSE(tables.first.empty());
    EXPECT_EQ(held.first, tables.first);
    EXPECT_EQ(held.second, tables.second);
    // The odd values did reach the list.
    const db::Value all("all"), many("many");
    // Two lists that had both dropped the texts would still be equal, so at least one of the two
    // texts must be found in the list itself.
    bool text = false;
    for (const Row& r : held.first)
        for (const db::Value& v : r) text = text || v == all || v == many;
    EXPECT_TRUE(text);
}

}  // namespace

}  // namespace qor::resources::test
