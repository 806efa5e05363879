// The over-allocation checks, the primary companies of the card readers, the translation space of the
// dialers, and the door grid's entry rules.
#include <gtest/gtest.h>

#include "AllocationFixture.h"

namespace qor::resources::test {

namespace {

// Each test builds its own small project in the database: SetUp opens it with three companies,
// Device and Add put in devices and door rows, and the checks under test then run through dm. What
// a check finds is read back from "ULO_OVER.DB" with plain SQL, or from flags in ctx.
struct ChecksTest : AllocationFixture {
    void SetUp() override {
        Start(false);
        Ulo("INSERT INTO \"ULO_COMPANY.DB\" (COMPANY_INDEX_NO, COMPANY_LABEL_STR) VALUES (1, 'Acme'), (2, "
            "'Beta'), "
            "(3, 'Cora')");
    }
    // The module number is fixed at 10, the same that Add writes, so a device and its door rows
    // belong together as long as both use the same index.
    void Device(std::int64_t index, int type, const char* label) {
        Ulo("INSERT INTO \"ULO_KEL_DEVICE.DB\" (DOV_SEQ_NO, DEV_INDEX_NO, DEV_TYPE_CD, DEV_LABEL_STR) VALUES "
            "(10, ?, "
            "?, ?)",
            {index, type, label});
    }
    // The members are in the order the tests fill them by position, so a new member belongs at the
    // end. Add({1, 1, 2, kVyro, 10, 0, 1300}) means company 1, partition 1, device 2, 10
    // cardholders, no schedules and 1300 holidays.
    struct Door {
        std::int64_t company, partition, index;
        int type;
        std::int64_t cardholders, schedules = 0, holidays = 0, access = 0;
        bool primary = false;
    };
    // Building 1 and module 10 are constant, so door rows differ only by company, partition and
    // device.
    void Add(const Door& d) {
        Ulo("INSERT INTO \"ULO_BUILDING_DOOR.DB\" (COMPANY_INDEX_NO, BUILDING_INDEX_NO, PARTITION_INDEX_NO, "
            "DOV_SEQ_NO, DEV_INDEX_NO, DEV_TYPE_CD, CARDHOLDER_QTY, SCHEDULE_QTY, HOLIDAY_QTY, ACCESS_LEVEL, "
            "PRIMARY_COMPANY) VALUES (?, 1, ?, 10, ?, ?, ?, ?, ?, ?, ?)",
            {d.company, d.partition, d.index, d.type, d.cardholders, d.schedules, d.holidays, d.access,
             d.primary});
    }
    // Over flags per device: cardholders, schedules, holidays, access levels.
    std::vector<Row> Over() {
        // DISTINCT folds the rows of several companies into one per device. That works only while
        // they carry equal flags: a device whose rows disagreed would appear twice and fail the
        // comparison.
        return UloRows(
            "SELECT DISTINCT DEV_INDEX_NO, CARDHOLDER_OVER, SCHEDULE_OVER, HOLIDAY_OVER, ACCESS_OVER FROM "
            "\"ULO_OVER.DB\" ORDER BY 1");
    }
};

struct LimitCase {
    // Shown by SCOPED_TRACE, so a failure inside the loop tells which case it was.
    const char* name;
    int type;
    std::vector<std::int64_t> cardholders;  // one door row per company
    std::int64_t schedules;                 // on the first row
    // A filled row starts with the device index, followed by the four flags in the order Over()
    // selects them.
    Row flags;                              // empty: not listed
};

// Limits apply to the sum over the companies: 5000 + 3000 = 8000 still passes on a Vyro, while
// 5001 + 3000 = 8001 is listed. The keypad case has 150 + 150 = 300 against 200, although neither
// company is over by itself.
TEST_F(ChecksTest, DeviceLimitsAtAndOneOver) {
    // Declared as 64-bit integers because the rows compared here hold their numbers in that type.
    const std::int64_t T = 1, F = 0;
    const LimitCase cases[] = {
        {"Vyro at 8000", kVyro, {5000, 3000}, 0, {}},
        {"Vyro at 8001", kVyro, {5001, 3000}, 0, {std::int64_t{1}, T, F, F, F}},
        {"Vyro-XM at 36000", kVyroXm, {30000, 6000}, 0, {}},
        {"Vyro-XM at 36001", kVyroXm, {30000, 6001}, 0, {std::int64_t{1}, T, F, F, F}},
        {"schedules at 1200", kVyro, {10, 10}, 1200, {}},
        {"schedules at 1201", kVyro, {10, 10}, 1201, {std::int64_t{1}, F, T, F, F}},
        {"keypad of two companies, 150 each", kKeypad, {150, 150}, 0, {std::int64_t{1}, T, F, F, F}},
        {"keypad at 200", kKeypad, {100, 100}, 0, {}},
        {"another device type is not checked", 7, {90000}, 5000, {}},
    };
    // One device row serves all cases. Only the door rows change type, so the expected results
    // hold only if the limit is chosen by the type stored on the door row.
    Device(1, kVyro, "Door");
    for (const LimitCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Just the door rows are removed between cases. The over list is left as it was, so a case
        // that expects nothing after one that was listed also proves that the check drops its
        // earlier findings.
        Ulo("DELETE FROM \"ULO_BUILDING_DOOR.DB\"");
        // Company numbers start at 1 and the schedules go on the first row alone, so "schedules at
        // 1201" tests a total of 1201 + 0.
        for (std::size_t i = 0; i < c.cardholders.size(); ++i)
            Add({static_cast<std::int64_t>(i + 1), 1, 1, c.type, c.cardholders[i], i == 0 ? c.schedules : 0});
        dm->CheckDoorAllocations();
        const auto over = Over();
        if (c.flags.empty())
            EXPECT_TRUE(over.empty());
        else
            EXPECT_EQ(over, std::vector<Row>{c.flags});
    }
}

// A keypad's cardholder number is repeated on every partition row of a company. Adding up the rows
// would give 3 * 150 + 50 = 500, but the count per company is 150 + 50 = 200, exactly the limit.
TEST_F(ChecksTest, AKeypadCountsEachCompanyOnceWhateverItsPartitions) {
    Device(3, kKeypad, "Keypad");
    for (std::int64_t partition : {1, 2, 3}) Add({1, partition, 3, kKeypad, 150});
    Add({2, 1, 3, kKeypad, 50});
    dm->CheckDoorAllocations();
    EXPECT_TRUE(Over().empty());
    // One more cardholder makes 150 + 51 = 201, the smallest total that is listed.
    Ulo("UPDATE \"ULO_BUILDING_DOOR.DB\" SET CARDHOLDER_QTY = 51 WHERE COMPANY_INDEX_NO = 2");
    dm->CheckDoorAllocations();
    // The fill comes after the check, since it completes the list for the devices the check has
    // found.
    dm->FillOverAllocations();
    // One row per company of the keypad, each with the device's flags.
    EXPECT_EQ(
        UloRows("SELECT COMPANY_INDEX_NO, CARDHOLDER_OVER, DEV_LABEL_STR FROM \"ULO_OVER.DB\" ORDER BY 1"),
        (std::vector<Row>{{std::int64_t{1}, std::int64_t{1}, "Keypad"},
                          {std::int64_t{2}, std::int64_t{1}, "Keypad"}}));
}

// The correction screen names a device without a label by its place, as the lists do.
TEST_F(ChecksTest, AnUnlabelledDeviceIsListedByItsPlace) {
    // The place comes from this module row: module 10 sits in cabinet 2, slot 7. Device index 3 is
    // shown as address 300.
    Ulo("INSERT INTO \"ULO_KEL_3.DB\" (CABINET_NO, SLOT_NO, DOV_SEQ_NO) VALUES (2, 7, 10)");
    Device(3, kKeypad, "");
    // The two companies together have 150 + 51 = 201 cardholders, because a keypad within its
    // limit would not be listed and there would be no label to read.
    Add({1, 1, 3, kKeypad, 150});
    Add({2, 1, 3, kKeypad, 51});
    dm->CheckDoorAllocations();
    dm->FillOverAllocations();
    EXPECT_EQ(UloRows("SELECT DISTINCT DEV_LABEL_STR FROM \"ULO_OVER.DB\""),
              std::vector<Row>{{"Cabinet 2, Slot 7, Address 300"}});
}

// Two devices are over for different reasons, so flags taken from the wrong device would show.
// Door 1 has 8001 cardholders and 2000 schedules, door 2 has 1300 holidays, and both rows of a
// door must repeat that door's flags.
TEST_F(ChecksTest, EveryOverRowCarriesItsOwnDevicesFlags) {
    Device(1, kVyro, "Door 1");
    Device(2, kVyro, "Door 2");
    Add({1, 1, 1, kVyro, 8000, 1000});
    Add({2, 1, 1, kVyro, 1, 1000});  // door 1: both totals over
    Add({1, 1, 2, kVyro, 10, 0, 1300});
    Add({2, 1, 2, kVyro, 10});  // door 2: holidays over
    dm->CheckDoorAllocations();
    dm->FillOverAllocations();
    EXPECT_EQ(
        UloRows("SELECT DEV_INDEX_NO, COMPANY_INDEX_NO, CARDHOLDER_OVER, SCHEDULE_OVER, HOLIDAY_OVER, "
                "DEV_LABEL_STR FROM \"ULO_OVER.DB\" ORDER BY 1, 2"),
        (std::vector<Row>{
            {std::int64_t{1}, std::int64_t{1}, std::int64_t{1}, std::int64_t{1}, std::int64_t{0}, "Door 1"},
            {std::int64_t{1}, std::int64_t{2}, std::int64_t{1}, std::int64_t{1}, std::int64_t{0}, "Door 1"},
            {std::int64_t{2}, std::int64_t{1}, std::int64_t{0}, std::int64_t{0}, std::int64_t{1}, "Door 2"},
            {std::int64_t{2}, std::int64_t{2}, std::int64_t{0}, std::int64_t{0}, std::int64_t{1},
             "Door 2"}}));
}

// With a single company the device limits are not applied: 9000 cardholders on a reader and 500 on
// a keypad are both past the usual limits, yet nothing is listed.
TEST_F(ChecksTest, ASingleCompanyProjectListsNoDevicesAndMakesEveryReaderPrimary) {
    ctx.singleCompany = true;
    Device(1, kVyro, "Door");
    Device(3, kKeypad, "Keypad");
    Add({1, 1, 1, kVyro, 9000});
    Add({1, 1, 3, kKeypad, 500});
    dm->CheckDoorAllocations();
    dm->CheckPrimaryCompanies();
    EXPECT_EQ(Count(kUloFolder, "SELECT count(*) FROM \"ULO_OVER.DB\""), 0);
    // The reader's row becomes primary without reaching any threshold. The keypad keeps 0, as
    // keypads have no primary company.
    EXPECT_EQ(UloRows("SELECT DEV_INDEX_NO, PRIMARY_COMPANY FROM \"ULO_BUILDING_DOOR.DB\" ORDER BY 1"),
              (std::vector<Row>{{std::int64_t{1}, std::int64_t{1}}, {std::int64_t{3}, std::int64_t{0}}}));
}

// A company becomes primary when its own cardholders reach the threshold of the reader type, 5600
// on a Vyro and 28800 on a Vyro-XM. Device 1 stays without one at 5599 and 2400, and on device 4
// company 1's 5600 is not enough while company 2's 28800 is.
TEST_F(ChecksTest, PrimaryCompaniesByThresholdAndReadersSharingALabel) {
    Device(1, kVyro, "Door A");
    // The shared label shows that readers are told apart by index; matching by label would let
    // device 2's primary company stand in for device 1.
    Device(2, kVyro, "Door A");  // same label, another reader
    Device(4, kVyroXm, "Door X");
    Add({1, 1, 1, kVyro, 5599});
    Add({2, 1, 1, kVyro, 2400});                // neither reaches 5600
    Add({1, 1, 2, kVyro, 100, 0, 0, 0, true});  // has its primary company
    Add({1, 1, 4, kVyroXm, 5600});
    Add({2, 1, 4, kVyroXm, 28800});  // the XM threshold
    dm->AssignPrimaryCompanies();
    EXPECT_EQ(
        UloRows(
            "SELECT DEV_INDEX_NO, COMPANY_INDEX_NO FROM \"ULO_BUILDING_DOOR.DB\" WHERE PRIMARY_COMPANY = 1 "
            "ORDER BY 1"),
        (std::vector<Row>{{std::int64_t{2}, std::int64_t{1}}, {std::int64_t{4}, std::int64_t{2}}}));
    // The reader without one is found although another reader of its label has one.
    dm->ClearOverAllocations();
    dm->CheckPrimaryCompanies();
    EXPECT_TRUE(ctx.noPrimaryCompany);
    // Both companies of the reader are listed so that either can be chosen. The cardholder flag
    // stays 0, because 5599 + 2400 = 7999 is within the device limit.
    EXPECT_EQ(
        UloRows("SELECT DEV_INDEX_NO, COMPANY_INDEX_NO, NO_PRI_COMPANY, CARDHOLDER_OVER FROM \"ULO_OVER.DB\" "
                "ORDER BY 1, 2"),
        (std::vector<Row>{{std::int64_t{1}, std::int64_t{1}, std::int64_t{1}, std::int64_t{0}},
                          {std::int64_t{1}, std::int64_t{2}, std::int64_t{1}, std::int64_t{0}}}));
    Ulo("UPDATE \"ULO_BUILDING_DOOR.DB\" SET PRIMARY_COMPANY = 1 WHERE DEV_INDEX_NO = 1 AND COMPANY_INDEX_NO "
        "= 2");
    // CheckPrimaryCompanies keeps the rows it finds in the list, so the list is emptied before the
    // second run.
    dm->ClearOverAllocations();
    dm->CheckPrimaryCompanies();
    EXPECT_FALSE(ctx.noPrimaryCompany);
}

// The space of one dialer module is shared by two companies, 3000 + 2600 = 5600, exactly the
// limit. Counting company 1's repeated row would give 8600 and fail the first test.
struct TranslationTest : ChecksTest {
    void SetUp() override {
        // The base set-up has to run first, as it opens the project these inserts go into.
        ChecksTest::SetUp();
        Ulo("INSERT INTO \"ULO_MC_DOV_SEQ.DB\" (CABINET_NO, SLOT_NO, DOV_SEQ_NO) VALUES (1, 4, 20)");
        // Company 1's second row of the same module follows its first and counts once.
        Ulo("INSERT INTO \"ULO_MC_TRANSLATION.DB\" (COMPANY_INDEX_NO, BUILDING_INDEX_NO, DOV_SEQ_NO, "
            "TRANSLATION_SPACE) VALUES (1, 96001, 20, 3000), (1, 96001, 20, 3000), (2, 96002, 20, 2600)");
    }
    // Scratch rows are kept among the real door rows and are recognised only by a building number
    // above 96000. Add uses building 1, so ordinary doors are not counted.
    std::int64_t ScratchRows() {
        return Count(kUloFolder,
                     "SELECT count(*) FROM \"ULO_BUILDING_DOOR.DB\" WHERE BUILDING_INDEX_NO > 96000");
    }
};

// Passing true asks for a report only: true comes back at 3000 + 2601 = 5601, with no question to
// the user and no scratch rows left.
TEST_F(TranslationTest, AtTheLimitIsAcceptedOneOverIsReported) {
    EXPECT_FALSE(dm->CheckTranslationSpace(true));
    Ulo("UPDATE \"ULO_MC_TRANSLATION.DB\" SET TRANSLATION_SPACE = 2601 WHERE COMPANY_INDEX_NO = 2");
    EXPECT_TRUE(dm->CheckTranslationSpace(true));
    EXPECT_EQ(ScratchRows(), 0);
}

// The call returns false both when the user declines and when the correction is accepted, so the
// test tells the outcomes apart by the stored values and the scratch rows.
TEST_F(TranslationTest, TheCorrectionWritesBackAndNoScratchRowStays) {
    Ulo("UPDATE \"ULO_MC_TRANSLATION.DB\" SET TRANSLATION_SPACE = 4000 WHERE COMPANY_INDEX_NO = 2");
    const std::string question = "Parlon Translation Space over allocationed.\rPress OK to make corrections.";
    // Declined: nothing changes.
    prompt.ExpectMessage(question, ui::ModalResult::Cancel).Kind(ui::MsgKind::Warning);
    EXPECT_FALSE(dm->CheckTranslationSpace(false, [](auto&) { return true; }));
    EXPECT_EQ(ScratchRows(), 0);
    // A correction that fails half-way leaves no scratch row either.
    prompt.ExpectMessage(question, ui::ModalResult::OK);
    // The exception has to reach the caller, and the scratch rows must be removed on the way out,
    // or they would stay among the doors.
    EXPECT_THROW(dm->CheckTranslationSpace(false, [](auto&) -> bool { throw std::runtime_error("screen"); }),
                 std::runtime_error);
    EXPECT_EQ(ScratchRows(), 0);
    // Accepted: the screen sees one row per company and its values are written back.
    prompt.ExpectMessage(question, ui::ModalResult::OK);
    std::size_t seen = 0;
    EXPECT_FALSE(
        dm->CheckTranslationSpace(false, [&](std::vector<TdmULOTables::TranslationScratchRow>& rows) {
            // Company 1 has two translation rows but appears once here, so two scratch rows stand
            // for three stored ones.
            seen = rows.size();
            EXPECT_EQ(ScratchRows(), 2);
            // The rows are passed by reference, and what the callback leaves in them is written
            // back when it returns true.
            for (auto& r : rows) r.translationSpace = 2000;
            return true;
        }));
    EXPECT_EQ(seen, 2u);
    EXPECT_EQ(ScratchRows(), 0);
    // The sum is 3 * 2000, which shows that both of company 1's repeated rows received the new
    // value.
    EXPECT_EQ(Count(kUloFolder, "SELECT sum(TRANSLATION_SPACE) FROM \"ULO_MC_TRANSLATION.DB\""), 6000);
    prompt.VerifyDone();
}

// The door grid's entry rules.
struct DoorRulesTest : ChecksTest {
    // The total after an edit is the overall number less the row's old value plus the new one. An
    // edit of 300 gives 1000 - 100 + 300 = 1200, the limit, and 301 gives 1201.
    TdmULOTables::DoorPostState Row1(int editSchedules) {
        TdmULOTables::DoorPostState s;
        s.devTypeCd = kVyro;
        s.overallSchedules = 1000;  // the device's total when the row was entered, this row's 100 included
        s.rowSchedules = 100;
        s.editSchedules = editSchedules;
        s.enteredCardholders = 5;
        return s;
    }
};

TEST_F(DoorRulesTest, SchedulesUpToTheDeviceLimitAreAccepted) {
    ctx.statusLineText = "Overall Allocations for Door:  CardHolders = 10";
    auto s = Row1(300);
    dm->tbl_UloBldgDoorDetailBeforePost(s);
    EXPECT_EQ(s.editSchedules, 300);
    EXPECT_EQ(s.enteredCardholders, 0);
    // The cardholder part already in the status line is kept, and the new totals are put behind
    // it.
    EXPECT_EQ(
        ctx.statusLineText,
        "Overall Allocations for Door:  CardHolders = 10  Schedules = 1200  Holidays = 0  Access Levels = 0");
}

TEST_F(DoorRulesTest, OneOverIsRefusedAndTheShownValueRestored) {
    Device(1, kVyro, "Door");
    Add({1, 1, 1, kVyro, 10, 100});
    db::Table door(kUloFolder, "ULO_BUILDING_DOOR.DB");
    door.Open();
    door.First();
    door.Edit();
    door.FieldByName("SCHEDULE_QTY").SetAsInteger(301);
    auto s = Row1(301);
    prompt.ExpectNotice("Total Schedule allocations exceed device limits.");
    // The open table is passed along so that the refused value is replaced in the field as well as
    // in the state. This must happen before Post, which would otherwise store 301.
    dm->tbl_UloBldgDoorDetailBeforePost(s, &door);
    door.Post();
    prompt.VerifyDone();
    EXPECT_EQ(s.editSchedules, 100);
    EXPECT_EQ(door.FieldByName("SCHEDULE_QTY").AsInteger(), 100);
    // After the refusal the line shows the old total of 1000 again, not the 1201 that was tried.
    EXPECT_EQ(ctx.statusLineText, "  Schedules = 1000  Holidays = 0  Access Levels = 0");
    door.Close();
}

// An edit to 5000 would make a total of 5900, so each case passes only because the check is
// skipped. The entered cardholders are cleared all the same.
TEST_F(DoorRulesTest, NoCheckForKeypadsDuringMassAssignmentOrExport) {
    struct Case {
        const char* name;
        int type;
        bool enabled;
        const char* status;
    };
    for (const Case& c : {Case{"keypad", kKeypad, true, ""}, Case{"mass assignment", kVyro, false, ""},
                          Case{"export", kVyro, true, "Exporting"}}) {
        SCOPED_TRACE(c.name);
        ctx.statusLineEnabled = c.enabled;
        ctx.statusLineText = c.status;
        auto s = Row1(5000);
        s.devTypeCd = c.type;
        dm->tbl_UloBldgDoorDetailBeforePost(s);  // a message box here would fail the test
        EXPECT_EQ(s.editSchedules, 5000);
        EXPECT_EQ(ctx.statusLineText, c.status);
        EXPECT_EQ(s.enteredCardholders, 0);
    }
}

TEST_F(DoorRulesTest, DisplayTextsAndCascades) {
    // The muster flag blanks one cardholder cell and is taken back.
    ctx.musterFlag = true;
    // The order of these two calls matters: the first uses up the flag, so the same cell shows its
    // number the second time.
    EXPECT_EQ(dm->QuantityText("CARDHOLDER_QTY", std::int64_t{40}, kVyro), "");
    EXPECT_EQ(dm->QuantityText("CARDHOLDER_QTY", std::int64_t{40}, kVyro), "40");
    EXPECT_EQ(dm->PrimaryCompanyText(true, kKeypad), "");
    EXPECT_EQ(dm->PrimaryCompanyText(true, kVyro), "True");
    Ulo("INSERT INTO \"ULO_MC_DOV_SEQ.DB\" (CABINET_NO, SLOT_NO, DOV_SEQ_NO, PARLON_LABEL_STR) VALUES (1, 4, "
        "20, "
        "'Dialer One')");
    // An empty label on a dialer door is replaced by the label of its module, here 20. A label
    // that is present is used unchanged.
    EXPECT_EQ(dm->DeviceLabelText("", kDialerDoor, 20), "Dialer One");
    EXPECT_EQ(dm->DeviceLabelText("Door", kVyro, 20), "Door");
    // Deleting a company's building removes its partitions and doors, and nobody else's.
    Add({1, 1, 1, kVyro, 10});
    // Company 2 holds the same building, partition and device numbers, so a delete that left out
    // the company would remove its rows too.
    Add({2, 1, 1, kVyro, 10});
    Ulo("INSERT INTO \"ULO_BUILDING_PARTITION.DB\" (COMPANY_INDEX_NO, BUILDING_INDEX_NO, PARTITION_INDEX_NO) "
        "VALUES "
        "(1, 1, 1), (2, 1, 1)");
    Ulo("INSERT INTO \"ULO_COMPANY_BUILDING.DB\" (COMPANY_INDEX_NO, BUILDING_INDEX_NO) VALUES (1, 1), (2, "
        "1)");
    dm->DeleteCompanyBuilding(1, 1);
    for (const char* t : {"ULO_BUILDING_DOOR.DB", "ULO_BUILDING_PARTITION.DB", "ULO_COMPANY_BUILDING.DB"})
        EXPECT_EQ(UloRows(std::string("SELECT COMPANY_INDEX_NO FROM \"") + t + "\""),
                  std::vector<Row>{{std::int64_t{2}}})
            << t;
}

}  // namespace
}  // namespace qor::resources::test
