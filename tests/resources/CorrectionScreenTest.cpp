// The correction screen's rules: the primary company chosen on a flagged reader, what may be edited and
// how it is coloured, OK copying the rows back with the tree's marks, and the dialer mode.
#include <gtest/gtest.h>

#include <memory>

#include "DialogsFixture.h"
#include "resources/OverAllocationEdit.h"

namespace qor::resources::test {

namespace {

// SetUp makes one device for each kind of finding and loads the list into the screen. The shared
// reader is over with 3 * 3000 = 9000 cardholders and 3 * 500 = 1500 schedules, the keypad with 2
// * 150 = 300 cardholders, and the muster door has no primary company. Tests then change the
// screen's rows and look at the door table and the recording tree after OK.
struct CorrectionScreenTest : DialogsFixture {
    void SetUp() override {
        StartAllocation();
        // The shared reader, held by three companies, Acme primary.
        Door(1, kShared, kVyro, 3000, 500, true);
        Door(2, kShared, kVyro, 3000, 500);
        Door(3, kShared, kVyro, 3000, 500);
        Door(1, kKeypadA, kKeypad, 150);
        Door(2, kKeypadA, kKeypad, 150);
        Door(1, kMusterDoor, kVyro, 0);
        // The order matters: the device check finds what is over, the fill completes those rows,
        // and the primary check then adds to the same list.
        dm->CheckDoorAllocations();
        dm->FillOverAllocations();
        // The muster door has no primary company: listed with its flag.
        dm->CheckPrimaryCompanies();
        // The tree starts with the mark on company 1, matching the stored primary, so the move of
        // the mark can be seen after OK.
        tree.texts[{1, 1, 1, 10, kShared}] = "Shared door *PRIMARY COMPANY*";
        tree.texts[{2, 1, 1, 10, kShared}] = "Shared door";
        tree.texts[{3, 1, 1, 10, kShared}] = "Shared door";
        screen = std::make_unique<TUloOverAllocationsLogic>(*dm);
        // Rows is a copy of the list taken at this moment. A test that changes "ULO_OVER.DB"
        // afterwards has to load again before the screen sees it.
        screen->LoadDevices();
    }
    // Gives the first matching row, or -1 if the device is not listed for that company. Callers
    // use the result as an index, so the row has to exist.
    int RowOf(std::int64_t company, std::int64_t device) const {
        for (std::size_t i = 0; i < screen->Rows.size(); ++i)
            if (screen->Rows[i].key.company == company && screen->Rows[i].key.devIndex == device)
                return static_cast<int>(i);
        return -1;
    }
    RecordingTree tree;
    std::unique_ptr<TUloOverAllocationsLogic> screen;  // made once the allocation is open
};

TEST_F(CorrectionScreenTest, PrimaryClickedOnAReaderOfThreeCompaniesMovesTheMarkInTheTree) {
    ASSERT_GE(RowOf(3, kShared), 0);
    EXPECT_TRUE(screen->ClickPrimary(RowOf(3, kShared)));
    // Choosing a primary has to clear the mark on the reader's other rows in the same step, which
    // leaves one primary among three companies.
    int primaries = 0;
    for (const OverRow& o : screen->Rows)
        if (o.key.devIndex == kShared && o.primary.AsBool()) ++primaries;
    EXPECT_EQ(primaries, 1);
    screen->SetQuantity(RowOf(2, kShared), OverColumn::Cardholders, 1000);
    // OK carries the edited rows into the door table and renames the tree nodes. Company 2's cut
    // brings the cardholders to 3000 + 1000 + 3000 = 7000.
    screen->OkDevices(tree);
    EXPECT_EQ(DoorValues(1, kShared), Values(3000, 500, 500, 500, false));
    EXPECT_EQ(DoorValues(2, kShared), Values(1000, 500, 500, 500, false));
    EXPECT_EQ(DoorValues(3, kShared), Values(3000, 500, 500, 500, true));
    // The company that stops being primary loses its mark: one primary shown, as stored.
    EXPECT_EQ(tree.texts[(DoorKey{1, 1, 1, 10, kShared})], "Shared door");
    EXPECT_EQ(tree.texts[(DoorKey{2, 1, 1, 10, kShared})], "Shared door");
    EXPECT_EQ(tree.texts[(DoorKey{3, 1, 1, 10, kShared})], "Shared door *PRIMARY COMPANY*");
}

TEST_F(CorrectionScreenTest, PrimaryRefusedOnKeypadsAndWhereAUserSetRowHoldsTheDevice) {
    // A keypad refuses without a message; no prompt is expected for it.
    EXPECT_FALSE(screen->ClickPrimary(RowOf(1, kKeypadA)));
    // The user-set row belongs to company 2, but the click below is on company 3: one held row
    // blocks the change for the whole device.
    Ulo("UPDATE \"ULO_OVER.DB\" SET MANUAL_UPDATE = 1 WHERE COMPANY_INDEX_NO = 2 AND DEV_INDEX_NO = ?",
        {kShared});
    screen->LoadDevices();
    // This refers to an element of Rows, so it must not be used after the next LoadDevices, which
    // fills the rows again.
    const OverRow& held = screen->Rows[static_cast<std::size_t>(RowOf(2, kShared))];
    prompt.ExpectMessage(UserSetRefusal(held.company, held.device));
    EXPECT_FALSE(screen->ClickPrimary(RowOf(3, kShared)));
    // The refusal says what the user changes, and where.
    const std::string refusal = UserSetRefusal(held.company, held.device);
    EXPECT_EQ(refusal.rfind("A company has the User Set checked on this device.", 0), 0u);
    EXPECT_NE(refusal.find(held.company + " holds " + held.device), std::string::npos) << refusal;
    EXPECT_NE(refusal.find("untick USER SET"), std::string::npos) << refusal;
    // The refusal changes nothing, so company 1 is still primary.
    EXPECT_TRUE(screen->Rows[static_cast<std::size_t>(RowOf(1, kShared))].primary.AsBool());
    // Rows of partition 98000 keep their flag when another company is made primary.
    Ulo("UPDATE \"ULO_OVER.DB\" SET MANUAL_UPDATE = 0");
    // Company 1's row moves to partition 98000 and the user-set marks are gone, so the next click
    // is accepted but leaves that row's flag alone.
    Ulo("UPDATE \"ULO_OVER.DB\" SET PARTITION_INDEX_NO = 98000 WHERE COMPANY_INDEX_NO = 1 AND DEV_INDEX_NO = "
        "?",
        {kShared});
    screen->LoadDevices();
    EXPECT_TRUE(screen->ClickPrimary(RowOf(2, kShared)));
    EXPECT_TRUE(screen->Rows[static_cast<std::size_t>(RowOf(1, kShared))].primary.AsBool());
    prompt.VerifyDone();
}

TEST_F(CorrectionScreenTest, EditingRulesAndColours) {
    // The shared reader's row is that of company 2, the middle of three neighbouring rows. The
    // steps to shared - 1 and shared + 1 further down depend on that order.
    const int shared = RowOf(2, kShared), keypad = RowOf(1, kKeypadA), muster = RowOf(1, kMusterDoor);
    ASSERT_GE(keypad, 0);
    ASSERT_GE(muster, 0);
    struct Case {
        int row;
        OverColumn column;
        bool editable;
        CellLook look;
    };
    // A cell's look follows from what was found and from the device type. A keypad has only
    // cardholders to correct, so its other cells are silver and locked. The muster door is the
    // reverse: its cardholders are locked and its missing primary company is flagged.
    const Case cases[] = {
        {shared, OverColumn::Cardholders, true, CellLook::Flagged},
        {shared, OverColumn::Schedules, true, CellLook::Flagged},
        {shared, OverColumn::Primary, true, CellLook::Plain},
        {shared, OverColumn::Company, false, CellLook::Plain},
        {keypad, OverColumn::Cardholders, true, CellLook::Flagged},
        {keypad, OverColumn::Schedules, false, CellLook::Silver},
        {keypad, OverColumn::Primary, false, CellLook::Silver},
        {muster, OverColumn::Cardholders, false, CellLook::Silver},
        {muster, OverColumn::Primary, true, CellLook::Flagged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.row) + "/" + OverColumnOf(c.column).title);
        EXPECT_EQ(screen->Editable(c.row, c.column), c.editable);
        EXPECT_EQ(screen->Look(c.row, c.column), c.look);
    }
    // The upper bound depends on the row: 8000 for the reader, 200 for the keypad and 0 for the
    // muster door.
    EXPECT_EQ(screen->CardholderMax(shared), 8000);
    EXPECT_EQ(screen->CardholderMax(keypad), 200);
    EXPECT_EQ(screen->CardholderMax(muster), 0);
    // A number above the bound is cut down to it instead of being refused, so 500 becomes 200.
    screen->SetQuantity(keypad, OverColumn::Cardholders, 500);
    EXPECT_EQ(screen->Text(keypad, OverColumn::Cardholders), "200");
    // A flagged value that is gone is grey and can no longer be edited.
    screen->Rows[static_cast<std::size_t>(shared)].cardholders = db::Value();
    EXPECT_EQ(screen->Look(shared, OverColumn::Cardholders), CellLook::Grey);
    EXPECT_FALSE(screen->Editable(shared, OverColumn::Cardholders));
    // Enter walks the quantities, then the next row's cardholders, skipping an empty one.
    EXPECT_EQ(screen->NextCell(shared, OverColumn::Schedules, false),
              std::make_pair(shared, OverColumn::Holidays));
    // The row in between is skipped because its cardholders were emptied above; without that the
    // step would end on shared itself.
    EXPECT_EQ(screen->NextCell(shared - 1, OverColumn::Access, false),
              std::make_pair(shared + 1, OverColumn::Cardholders));
    // With the last argument true, the step from the cardholders goes to the primary column.
    EXPECT_EQ(screen->NextCell(keypad, OverColumn::Cardholders, true).second, OverColumn::Primary);
}

TEST_F(CorrectionScreenTest, DialerModeEditsTheTranslationRowsAndPrintsThem) {
    Ulo("INSERT INTO \"ULO_COMPANY_BUILDING.DB\" VALUES (1, 96001, 'Dialer One', 'Dialer of Acme')");
    // The two companies use 4000 + 3000 = 7000 of the module. The screen works on these very
    // elements, so the vector has to outlive it and must not be resized meanwhile.
    std::vector<TdmULOTables::TranslationScratchRow> scratch = {{1, 96001, 20, 4000}, {2, 96002, 20, 3000}};
    screen->LoadDialers(scratch);
    ASSERT_EQ(screen->Dialers.size(), 2u);
    EXPECT_EQ(screen->Dialers[0].company, "Acme");
    EXPECT_EQ(screen->Dialers[0].dialer, "Dialer of Acme");
    EXPECT_EQ(screen->DialerLook(0, 2), CellLook::Flagged);
    EXPECT_EQ(screen->DialerLook(1, 1), CellLook::Grey);
    // The edit goes through the pointer into the caller's vector, so no copying back is needed.
    screen->Dialers[0].scratch->translationSpace = 2000;
    EXPECT_EQ(scratch[0].translationSpace, 2000);
    const core::BandedReport report = screen->Report(true);
    EXPECT_EQ(report.title, "ULO OVER ALLOCATED PARLONS");
    EXPECT_EQ(report.columns[2].heading, "TRANSLATION SPACE");
    EXPECT_EQ(report.columns[3].heading, "");
    // The report shows the edited 2000 rather than the loaded 4000. Dialer mode fills three of the
    // six columns and leaves the others blank.
    EXPECT_EQ(report.lines[0].cells, (std::vector<std::string>{"Acme", "Dialer One", "2000", "", "", ""}));
    EXPECT_EQ(screen->Report(false).title, "ULO OVER ALLOCATED DEVICES");
}

}  // namespace

}  // namespace qor::resources::test
