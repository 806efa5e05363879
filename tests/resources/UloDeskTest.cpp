// The allocation window's logic over a small allocation: the company tree, the Delete key, the door
// grid's limits and primary-company questions, assignments and removals, the translation spaces and the
// export's archive.
#include <gtest/gtest.h>

#include "platform/fs/FileOps.h"
#include "resources/ArchiveMember.h"
#include "resources/DialogsFixture.h"
#include "resources/UloDesk.h"
#include "resources/UloExport.h"

namespace qor::resources::test {

namespace {

// Each test adds doors and rows to the allocation that StartAllocation sets up, runs one part of
// the window's logic on it, and reads the tables, the tree or the status line back. An expected
// prompt is queued before the call that raises it, because it is answered inside that call. The
// script is verified in TearDown, which runs even when a failed ASSERT has ended the test early.
struct UloDeskTest : DialogsFixture {
    void SetUp() override { StartAllocation(); }
    void TearDown() override { prompt.VerifyDone(); }

    // Reads the company's UPDATE_FLAG straight from the table, so a test sees what was stored
    // rather than what an object remembers.
    static bool Flag(std::int64_t company) {
        return Count(kUloFolder, "SELECT UPDATE_FLAG FROM \"ULO_COMPANY.DB\" WHERE COMPANY_INDEX_NO = ?",
                     {company}) == 1;
    }
    // Gives the door's row on module 10 as it stands at the moment of the call. The grid is handed
    // such a snapshot, so tests read it again for each change. With no matching door, at(0) throws
    // and the test fails there.
    static DoorRow RowOf(TdmULOTables& t, std::int64_t company, std::int64_t device) {
        DoorFilter f;
        f.company = company;
        f.dovSeqNo = 10;
        f.devIndex = device;
        return ReadDoorRows(t, f).at(0);
    }
};

// Flattens the tree with each node ahead of its children, so that a plain list can state both the
// order and the nesting.
std::vector<std::pair<std::string, UloNodeKind>> Texts(const TUloCompanyTree& tree) {
    std::vector<std::pair<std::string, UloNodeKind>> out;
    // A std::function, because the lambda has to call itself by name.
    std::function<void(int)> walk = [&](int id) {
        out.emplace_back(tree.Node(id).text, tree.Node(id).kind);
        for (int c : tree.Node(id).children) walk(c);
    };
    for (int r : tree.Roots()) walk(r);
    return out;
}

TEST_F(UloDeskTest, TreeShowsEachKindWithItsSuffixAndDropsRowsWithoutACompany) {
    // The arguments are company, device, type, cardholders, one number for the other three
    // quantities, primary company, the user-set mark and the partition. The later ones may be left
    // out; the door then sits in partition 1 of building 1.
    Door(1, kReaderA, kVyro, 100, 0, true);
    Door(1, kKeypadA, kKeypad, 10);
    // PRIMARY_PARTITION is what gives the keypad its Auto-Disarm suffix in the expected texts. The
    // update needs the door row, so it follows Door.
    Ulo("UPDATE \"ULO_BUILDING_DOOR.DB\" SET PRIMARY_PARTITION = 1 WHERE DEV_INDEX_NO = ?", {kKeypadA});
    // A reader's own partition, a keypad's own partition and a dialer building with its item.
    Ulo("INSERT INTO \"ULO_BUILDING_PARTITION.DB\" VALUES (2, 1, 32002, 'Door B', ''), (2, 1, 64003, 'Keypad "
        "1', "
        "'')");
    // A door in a partition of its own becomes no child node. The partition's node stands for the
    // device and takes the primary-company suffix, which is why Door B is expected as a Vyro with
    // nothing beneath it.
    Door(2, kReaderXm, kVyroXm, 10, 0, true, false, 32002);
    Door(2, kKeypadA, kKeypad, 10, 0, false, false, 64003);
    Ulo("INSERT INTO \"ULO_COMPANY_BUILDING.DB\" VALUES (3, 96001, 'Dialer One', '')");
    Ulo("INSERT INTO \"ULO_BUILDING_PARTITION.DB\" VALUES (3, 96001, 96001, 'Acct 1', '')");
    // Orphans.
    Ulo("INSERT INTO \"ULO_COMPANY_BUILDING.DB\" VALUES (NULL, 7, 'Lost', '')");
    Ulo("INSERT INTO \"ULO_BUILDING_DOOR.DB\" (COMPANY_INDEX_NO, BUILDING_INDEX_NO, PARTITION_INDEX_NO, "
        "DOV_SEQ_NO, "
        "DEV_INDEX_NO) VALUES (NULL, 1, 1, 10, 2)");

    TUloCompanyTree tree;
    tree.Load(*dm, load);
    using K = UloNodeKind;
    // Beta's Lobby has no children here, since both of Beta's doors are in partitions of their
    // own, while Acme's two doors are listed under its Lobby.
    const std::vector<std::pair<std::string, K>> expected = {
        {"Acme", K::Company},
        {"Main", K::Building},
        {"Lobby", K::Partition},
        {"Door A *PRIMARY COMPANY*", K::DoorVyro},
        {"Keypad 1 *Auto-Disarm on Log-On*", K::DoorKeypad},
        {"Beta", K::Company},
        {"Main", K::Building},
        {"Lobby", K::Partition},
        {"Door B *PRIMARY COMPANY*", K::Vyro},
        {"Keypad 1", K::Keypad},  // loading adds no suffix at partition level
        {"Cora", K::Company},
        {"Main", K::Building},
        {"Lobby", K::Partition},
        {"Dialer One", K::DialerBuilding},
        {"Acct 1", K::DialerItem}};
    EXPECT_EQ(Texts(tree), expected);
    // Loading deletes the rows without a company from the tables themselves; leaving them out of
    // the tree would not pass.
    EXPECT_EQ(
        Count(kUloFolder, "SELECT count(*) FROM \"ULO_COMPANY_BUILDING.DB\" WHERE COMPANY_INDEX_NO IS NULL"),
        0);
    EXPECT_EQ(
        Count(kUloFolder, "SELECT count(*) FROM \"ULO_BUILDING_DOOR.DB\" WHERE COMPANY_INDEX_NO IS NULL"), 0);
    // Look-ups by key, and the images of the selected door nodes.
    const int door = tree.DoorNode(1, 1, 10, kReaderA).value();
    EXPECT_EQ(tree.Node(door).Image(), 5);
    EXPECT_EQ(tree.Node(door).SelectedImage(), 4);
    // The reader has no door node, so the look-up by its full key has to end at the partition node
    // that stands for it.
    EXPECT_EQ(tree.DeviceNode({2, 1, 32002, 10, kReaderXm}), tree.PartitionNode(2, 32002));
    // Building 7 was in the row without a company, so no company may have gained it.
    EXPECT_FALSE(tree.BuildingNode(1, 7));
}

// Each door is named after its own device: its label, its place when the label is blank or the device row
// is missing. A device row keyed by something other than whole numbers (which no door can meet) changes
// no name.
TEST_F(UloDeskTest, TreeNamesEachDoorAfterItsOwnDevice) {
    // Two spaces count as a blank label, so this keypad falls back to its place.
    Ulo("UPDATE \"ULO_KEL_DEVICE.DB\" SET DEV_LABEL_STR = '  ' WHERE DEV_INDEX_NO = ?", {kKeypadA});
    // Neither row may name a door of module 10: one belongs to module 11, and the other has device
    // number 8 but no module. Door 8 below therefore shows its place and not "Keyless", which
    // proves that module and device must both match.
    Ulo("INSERT INTO \"ULO_KEL_DEVICE.DB\" (DOV_SEQ_NO, DEV_INDEX_NO, DEV_LABEL_STR) VALUES (11, 9, 'Far "
        "door'), (NULL, 8, 'Keyless')");
    Door(1, kReaderA, kVyro, 10);
    Door(1, kKeypadA, kKeypad, 10);
    Door(1, 8, kVyro, 10);  // no device row of its own
    Door(2, kReaderXm, kVyroXm, 10);
    Door(2, kReaderA, kVyro, 10);
    // The address shown is the device number times 100, so device 8 gives 800. Door A comes before
    // Door B in company 2 although its row was inserted second.
    const std::vector<std::string> expected = {"Door A", "Module 10, Address 300", "Module 10, Address 800",
                                               "Door A", "Door B"};
    // The second pass adds the text-keyed row to the same tables and loads a fresh tree, which
    // must give the very names of the first pass.
    for (const bool oddKey : {false, true}) {
        SCOPED_TRACE(oddKey ? "with a device row keyed by text" : "every device row keyed by numbers");
        if (oddKey)
            Ulo("INSERT INTO \"ULO_KEL_DEVICE.DB\" (DOV_SEQ_NO, DEV_INDEX_NO, DEV_LABEL_STR) VALUES ('ten', "
                "1, 'Odd')");
        TUloCompanyTree tree;
        tree.Load(*dm, load);
        std::vector<std::string> doors;
        for (const auto& [text, kind] : Texts(tree))
            if (kind == UloNodeKind::DoorVyro || kind == UloNodeKind::DoorKeypad) doors.push_back(text);
        EXPECT_EQ(doors, expected);
    }
}

TEST_F(UloDeskTest, DeleteKeyAndCommandStatesFollowTheNodeKind) {
    Door(1, kReaderA, kVyro, 100);
    Ulo("INSERT INTO \"ULO_BUILDING_PARTITION.DB\" VALUES (2, 1, 32002, 'Door B', ''), (2, 1, 64003, 'Keypad "
        "1', "
        "'')");
    Ulo("INSERT INTO \"ULO_COMPANY_BUILDING.DB\" VALUES (3, 96001, 'Dialer One', '')");
    Ulo("INSERT INTO \"ULO_BUILDING_PARTITION.DB\" VALUES (3, 96001, 96001, 'Acct 1', '')");
    TUloCompanyTree tree;
    tree.Load(*dm, load);
    struct Case {
        const char* name;
        int id;
        bool deleteRemoves;
        // Null for the nodes where no particular command is looked for; their other checks still
        // run.
        const char* enabledItem;  // one item the node enables
    };
    // A reader can be removed where it is a partition-level node, but not where it is a door
    // beneath a partition. Likewise an ordinary building can be removed and a dialer building
    // cannot.
    const Case cases[] = {
        {"company", *tree.CompanyNode(1), false, "mnMenuXfereExportToNel"},
        {"building", *tree.BuildingNode(1, 1), true, "MI_BldgDelete"},
        {"dialer building", *tree.BuildingNode(3, 96001), false, nullptr},
        {"partition", *tree.PartitionNode(1, 1), true, "MI_RemovePartition"},
        {"reader", *tree.PartitionNode(2, 32002), true, "MI_RemoveVyro"},
        {"keypad", *tree.PartitionNode(2, 64003), true, "MI_RemoveKeypad"},
        {"dialer item", *tree.PartitionNode(3, 96001), false, nullptr},
        {"door", *tree.DoorNode(1, 1, 10, kReaderA), false, nullptr},
    };
    // For each node the Delete key, the popup entry and the enabled commands are checked together,
    // so that a change to one that leaves the others behind shows up.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DeleteKeyRemoves(tree, c.id), c.deleteRemoves);
        const CommandStates s = StatesFor(tree, c.id, *dm, false);
        if (c.enabledItem) {
            EXPECT_TRUE(s.enabled.count(c.enabledItem));
        }
        // "&Remove" is offered exactly where the Delete key removes.
        EXPECT_EQ(s.visible.count("popUpItemDelete") > 0, c.deleteRemoves);
        // A command enabled under a name that ControlledEnabling does not list fails here, even
        // when the node's expected item is right.
        for (const std::string& e : s.enabled) EXPECT_TRUE(ControlledEnabling().count(e)) << e;
    }
}

TEST_F(UloDeskTest, FullReaderAsksThePrimaryCompanyAndTheAnswerDecides) {
    for (const bool accept : {true, false}) {
        SCOPED_TRACE(accept ? "OK" : "Cancel");
        // The second pass would otherwise meet the doors, the 8000 cardholders and the moved
        // primary company left by the first.
        Ulo("DELETE FROM \"ULO_BUILDING_DOOR.DB\"");
        Door(1, kReaderA, kVyro, 0);
        // Company 2 starts as the primary company of the reader, so filling it for company 1
        // raises a question about whom it belongs to.
        Door(2, kReaderA, kVyro, 0, 0, true);
        RecordingTree marks;
        TUloDoorGrid grid(*dm, marks);
        prompt.ExpectMessage("Beta is assigned Primary Company for this Vyro.\rMake this company Primary?",
                             accept ? ui::ModalResult::OK : ui::ModalResult::Cancel);
        // 8000 is the most a reader takes, and reaching it is what brings the question.
        ASSERT_TRUE(grid.LeaveCardholders(RowOf(*dm, 1, kReaderA), 8000));
        // DoorValues lists cardholders, schedules, holidays, access levels and primary company.
        // The 8000 is stored with either answer; just the last value depends on it.
        EXPECT_EQ(DoorValues(1, kReaderA), Values(8000, 0, 0, 0, accept));
        // The primary company moves rather than being added: on OK company 2 loses it in the same
        // step, so the reader never ends with two.
        EXPECT_EQ(DoorValues(2, kReaderA), Values(0, 0, 0, 0, !accept));
        // A moved primary company changes two nodes, the one that gains it and the one that loses
        // it. After Cancel the tree must not be touched at all.
        if (accept) {
            EXPECT_EQ(marks.texts.at({1, 1, 1, 10, kReaderA}), std::string(kPrimaryCompanySuffix));
            EXPECT_EQ(marks.texts.at({2, 1, 1, 10, kReaderA}), "");
        } else {
            EXPECT_TRUE(marks.texts.empty());
        }
        // The cardholders were written in both passes, so the company counts as changed either
        // way.
        EXPECT_TRUE(Flag(1));
    }
}

TEST_F(UloDeskTest, KeypadUsersOver200AcrossCompaniesAreRefused) {
    Door(1, kKeypadA, kKeypad, 150);
    Door(2, kKeypadA, kKeypad, 40);
    // The same keypad in a second building of company 2 counts once.
    Ulo("INSERT INTO \"ULO_BUILDING_DOOR.DB\" (COMPANY_INDEX_NO, BUILDING_INDEX_NO, PARTITION_INDEX_NO, "
        "DOV_SEQ_NO, "
        "DEV_INDEX_NO, DEV_TYPE_CD, CARDHOLDER_QTY) VALUES (2, 2, 1, 10, ?, 6, 40)",
        {kKeypadA});
    RecordingTree marks;
    TUloDoorGrid grid(*dm, marks);
    // 150 for company 1 and 40 for company 2 make 190. Adding the row of the second building as
    // well would give 230.
    EXPECT_EQ(OverallFor(*dm, RowOf(*dm, 1, kKeypadA)).cardholders, 190);
    prompt.ExpectNotice("Total CardHolder allocations exceed device limits.");
    // 161 with company 2's 40 would be 201, one above the keypad's 200.
    EXPECT_FALSE(grid.LeaveCardholders(RowOf(*dm, 1, kKeypadA), 161));
    // The refused number must not show in the line, which still gives the total that is stored.
    EXPECT_EQ(grid.statusLine, "Overall Allocations for Keypad 1:  CardHolders = 190");
    EXPECT_EQ(Row(DoorValues(1, kKeypadA)).at(0), db::Value(150));
    // 50 with company 1's 150 is exactly 200, so the limit itself is allowed.
    EXPECT_TRUE(grid.LeaveCardholders(RowOf(*dm, 2, kKeypadA), 50));
    // Every row of company 2's keypad took the users.
    EXPECT_EQ(Count(kUloFolder,
                    "SELECT count(*) FROM \"ULO_BUILDING_DOOR.DB\" WHERE COMPANY_INDEX_NO = 2 AND "
                    "CARDHOLDER_QTY = 50 "
                    "AND MANUAL_UPDATE = 1"),
              2);
}

TEST_F(UloDeskTest, ADevicesTotalOverItsLimitIsRefusedAndTheRowKeepsItsValue) {
    // Company 3 starts with 100 of each quantity beside two companies with 500, so the device
    // stands at 1100 and has 100 left up to 1200.
    Door(1, kShared, kVyro, 10, 500);
    Door(2, kShared, kVyro, 10, 500);
    Door(3, kShared, kVyro, 10, 100);
    RecordingTree marks;
    TUloDoorGrid grid(*dm, marks);
    // Up to the limit: written, and the status line gives the device's totals with it.
    EXPECT_TRUE(grid.LeaveQuantity(RowOf(*dm, 3, kShared), "SCHEDULE_QTY", 200));
    EXPECT_EQ(grid.statusLine,
              "Overall Allocations for Shared door:  CardHolders = 30  Schedules = 1200  Holidays = 1100  "
              "Access Levels = 1100");
    EXPECT_EQ(DoorValues(3, kShared), Values(10, 200, 100, 100, false));
    // One past it: refused, nothing written, the totals as they stand.
    Ulo("UPDATE \"ULO_COMPANY.DB\" SET UPDATE_FLAG = 0");
    prompt.ExpectNotice("Total Holiday allocations exceed device limits.");
    // 500 + 500 + 201 makes 1201 holidays.
    EXPECT_FALSE(grid.LeaveQuantity(RowOf(*dm, 3, kShared), "HOLIDAY_QTY", 201));
    EXPECT_EQ(DoorValues(3, kShared), Values(10, 200, 100, 100, false));
    EXPECT_FALSE(Flag(3));
    EXPECT_EQ(grid.statusLine,
              "Overall Allocations for Shared door:  CardHolders = 30  Schedules = 1200  Holidays = 1100  "
              "Access Levels = 1100");
    // A cardholder post is checked too; its line carries the new cardholders.
    EXPECT_TRUE(grid.LeaveCardholders(RowOf(*dm, 3, kShared), 40));
    EXPECT_EQ(grid.statusLine,
              "Overall Allocations for Shared door:  CardHolders = 60  Schedules = 1200  Holidays = 1100  "
              "Access Levels = 1100");
    // While a mass assignment runs, nothing is checked or said.
    ctx.statusLineEnabled = false;
    EXPECT_TRUE(grid.LeaveQuantity(RowOf(*dm, 1, kShared), "ACCESS_LEVEL", 255));
    ctx.statusLineEnabled = true;
}

TEST_F(UloDeskTest, ZeroOverZeroCardholdersClearsTheUserSet) {
    // Both doors start with MANUAL_UPDATE set, one with 0 cardholders and the other with 70, so
    // the same kind of unchanged entry can be compared on each.
    Door(1, kReaderA, kVyro, 0, 0, false, true);
    Door(1, kReaderXm, kVyroXm, 70, 0, false, true);
    RecordingTree marks;
    TUloDoorGrid grid(*dm, marks);
    // Reads the mark from the table after each call, as the grid may write it without any quantity
    // having changed.
    auto manual = [](std::int64_t device) {
        return Count(kUloFolder,
                     "SELECT MANUAL_UPDATE FROM \"ULO_BUILDING_DOOR.DB\" WHERE COMPANY_INDEX_NO = 1 AND "
                     "DEV_INDEX_NO = ?",
                     {device});
    };
    // Entering the 0 that is already there is how the user gives the door back: no quantity
    // changes, yet the mark is cleared.
    EXPECT_TRUE(grid.LeaveCardholders(RowOf(*dm, 1, kReaderA), 0));
    EXPECT_EQ(manual(kReaderA), 0);
    // An unchanged value that is not 0 leaves it alone.
    EXPECT_TRUE(grid.LeaveCardholders(RowOf(*dm, 1, kReaderXm), 70));
    EXPECT_EQ(manual(kReaderXm), 1);
}

TEST_F(UloDeskTest, BuildingGoesToEverySelectedCompanyThatLacksIt) {
    Ulo("INSERT INTO \"ULO_BUILDING.DB\" (BUILDING_LABEL_STR, BUILDING_DESC_STR, BUILDING_INDEX_NO) VALUES "
        "('Annex', "
        "'Annex building', 2)");
    // Company 2 has the building beforehand, which makes it the case that must not be given a
    // second row or node.
    Ulo("INSERT INTO \"ULO_COMPANY_BUILDING.DB\" VALUES (2, 2, 'Annex', 'Annex building')");
    TUloCompanyTree tree;
    tree.Load(*dm, load);
    TUloAssignments assign(*dm, tree);
    // The first list holds the companies; the second holds the keys of the picked rows, here the
    // one building index 2.
    assign.AssignBuildings({1, 2, 3}, {{std::int64_t{2}}});
    EXPECT_EQ(UloRows("SELECT COMPANY_INDEX_NO, BUILDING_LABEL_STR FROM \"ULO_COMPANY_BUILDING.DB\" WHERE "
                      "BUILDING_INDEX_NO = 2 ORDER BY COMPANY_INDEX_NO"),
              (std::vector<Row>{{1, "Annex"}, {2, "Annex"}, {3, "Annex"}}));
    // The flag must be up for company 2 as well, although it already had the building.
    for (std::int64_t c : {1, 2, 3}) {
        ASSERT_TRUE(tree.BuildingNode(c, 2)) << c;
        EXPECT_TRUE(Flag(c));
    }
    // The two children are building 1 from the fixture and the Annex.
    EXPECT_EQ(tree.Node(*tree.CompanyNode(2)).children.size(), 2u);  // not added twice
}

TEST_F(UloDeskTest, AssignedItemsGetTheirFirstQuantitiesAndRemovalKeepsOtherCompanies) {
    Door(2, kReaderA, kVyro, 500);
    Door(3, kReaderA, kVyro, 500);
    // A door of company 1 in building 1, so that the removal below has a row to take away.
    Door(1, kKeypadB, kKeypad, 25, 0, false, true);
    // These rows tell which devices belong to a partition, and their fourth value ends up as
    // PRIMARY_PARTITION: 1 for keypad A, 0 for the two readers. Assigning a partition finds its
    // doors through them.
    Ulo("INSERT INTO \"ULO_KEL_PARTITION.DB\" VALUES (10, ?, 1, 0, 4), (10, ?, 1, 1, 6)",
        {kReaderA, kKeypadA});
    Ulo("INSERT INTO \"ULO_KEL_PARTITION.DB\" VALUES (10, ?, 32002, 0, 5)", {kReaderXm});
    Ulo("INSERT INTO \"ULO_BUILDING.DB\" (BUILDING_LABEL_STR, BUILDING_INDEX_NO) VALUES ('Annex', 2)");
    Ulo("INSERT INTO \"ULO_COMPANY_BUILDING.DB\" VALUES (1, 2, 'Annex', '')");
    TUloCompanyTree tree;
    tree.Load(*dm, load);
    TUloAssignments assign(*dm, tree);
    // Company 1 and building 2. With the last argument false the new doors start at 0 cardholders
    // and without a primary company, although other companies already use reader A.
    assign.AssignPartitions({1, 2, false}, {{std::int64_t{1}}});
    // A reader is picked by module and device; its partition 32002 comes from the partition row
    // above.
    assign.AssignVyros({1, 2, false}, {{std::int64_t{10}, kReaderXm}});
    EXPECT_EQ(
        UloRows(
            "SELECT PARTITION_INDEX_NO, DEV_INDEX_NO, CARDHOLDER_QTY, PRIMARY_COMPANY, PRIMARY_PARTITION "
            "FROM "
            "\"ULO_BUILDING_DOOR.DB\" WHERE COMPANY_INDEX_NO = 1 AND BUILDING_INDEX_NO = 2 ORDER BY 1, 2"),
        (std::vector<Row>{{1, kReaderA, 0, 0, 0}, {1, kKeypadA, 0, 0, 1}, {32002, kReaderXm, 0, 0, 0}}));
    // The key holds company, partition, module and device but no building. Company 1 has keypad A
    // in building 2 alone, so this finds the node just added.
    ASSERT_TRUE(tree.DoorNode(1, 1, 10, kKeypadA));
    EXPECT_EQ(tree.Node(*tree.DoorNode(1, 1, 10, kKeypadA)).text, "Keypad 1 *Auto-Disarm on Log-On*");
    ASSERT_TRUE(tree.PartitionNode(1, 32002));

    // Removing company 1's building 1 leaves the other companies' rows of it.
    prompt.ExpectMessage("Are You Sure You Want To Remove \"Main\".", ui::ModalResult::Cancel);
    // Cancel makes Remove return false, and the building is still there for the second attempt.
    EXPECT_FALSE(assign.Remove(*tree.BuildingNode(1, 1)));
    prompt.ExpectMessage("Are You Sure You Want To Remove \"Main\".");
    EXPECT_TRUE(assign.Remove(*tree.BuildingNode(1, 1)));
    EXPECT_EQ(
        Count(kUloFolder, "SELECT count(*) FROM \"ULO_COMPANY_BUILDING.DB\" WHERE BUILDING_INDEX_NO = 1"), 2);
    // The two rows left are reader A of companies 2 and 3; company 1's keypad B went with its
    // building.
    EXPECT_EQ(Count(kUloFolder, "SELECT count(*) FROM \"ULO_BUILDING_DOOR.DB\" WHERE BUILDING_INDEX_NO = 1"),
              2);
    // The three rows left are those assigned to building 2 above.
    EXPECT_EQ(Count(kUloFolder, "SELECT count(*) FROM \"ULO_BUILDING_DOOR.DB\" WHERE COMPANY_INDEX_NO = 1"),
              3);
    EXPECT_FALSE(tree.BuildingNode(1, 1));
    // Partition 1 existed under both buildings of company 1. Once building 1 is gone, the look-up
    // must lead to the remaining node under building 2 and not to the removed one.
    ASSERT_TRUE(tree.PartitionNode(1, 1));
    EXPECT_EQ(tree.Node(*tree.PartitionNode(1, 1)).data.BuildingIndex, 2);
    EXPECT_TRUE(tree.BuildingNode(2, 1));
}

TEST_F(UloDeskTest, FirstQuantitiesByDeviceAndMode) {
    // The expected quantities stand in the order cardholders, schedules, holidays, access levels,
    // primary, manual and privileges; an empty list means all zero and false.
    struct Case {
        int type;
        bool single;
        FirstQuantities q;
    };
    // In single mode a reader starts at 80 percent of its limit: 6400 of 8000, and 28800 of 36000
    // for the XM. A keypad gets its full 200, has no primary company, and is the one kind here
    // with privileges.
    const Case cases[] = {{kVyro, false, {}},
                          {kVyro, true, {6400, 200, 200, 200, true, true, 0}},
                          {kVyroXm, true, {28800, 200, 200, 200, true, true, 0}},
                          {kKeypad, false, {}},
                          {kKeypad, true, {200, 0, 0, 0, false, true, 7}}};
    for (const Case& c : cases) {
        const FirstQuantities q = FirstQuantitiesFor(c.type, c.single);
        // Compared as one tuple, so the failure message names the device type and the mode.
        EXPECT_EQ(std::tie(q.cardholders, q.schedules, q.holidays, q.accessLevel, q.primary, q.manual,
                           q.privileges),
                  std::tie(c.q.cardholders, c.q.schedules, c.q.holidays, c.q.accessLevel, c.q.primary,
                           c.q.manual, c.q.privileges))
            << c.type << c.single;
    }
}

TEST(UloDeskGridRules, CursorMovesAndEditorHintsByDeviceKind) {
    // The muster row has the type of an ordinary reader and differs by its muster mark alone, so
    // the rules must look at that mark and not just at the type.
    DoorRow reader, xm, keypad, muster;
    reader.devType = muster.devType = kVyro;
    xm.devType = kVyroXm;
    keypad.devType = kKeypad;
    muster.muster = true;
    struct Case {
        const char* name;
        // Refers to the rows declared above, which have to be filled in before the rules are
        // asked.
        const DoorRow& row;
        const char* field;
        std::string entered, afterTab, afterRelease, hint;
    };
    // For a keypad, Tab from CARDHOLDER_QTY gives ACCESS_LEVEL, and the key release there gives
    // MANUAL_UPDATE, so the cursor passes over the quantities a keypad does not use. The label
    // columns send the cursor to CARDHOLDER_QTY on entry, whatever the device.
    const Case cases[] = {
        {"keypad primary", keypad, "PRIMARY_COMPANY", "CARDHOLDER_QTY", "", "", ""},
        {"reader primary", reader, "PRIMARY_COMPANY", "", "", "", ""},
        {"building label", reader, "BUILDING_LABEL_STR", "CARDHOLDER_QTY", "", "", ""},
        {"partition label", keypad, "PARTITION_LABEL_STR", "CARDHOLDER_QTY", "", "", ""},
        {"keypad users", keypad, "CARDHOLDER_QTY", "", "ACCESS_LEVEL", "", "Maximum value is: 200"},
        {"reader users", reader, "CARDHOLDER_QTY", "", "", "", "Maximum value is: 8000"},
        {"xm users", xm, "CARDHOLDER_QTY", "", "", "", "Maximum value is: 36000"},
        {"muster users", muster, "CARDHOLDER_QTY", "", "", "", "Muster station value not used."},
        {"muster user set", muster, "MANUAL_UPDATE", "", "ACCESS_LEVEL", "", ""},
        {"reader user set", reader, "MANUAL_UPDATE", "", "", "", ""},
        {"keypad access", keypad, "ACCESS_LEVEL", "", "", "MANUAL_UPDATE", "Value not used."},
        {"reader access", reader, "ACCESS_LEVEL", "", "", "", "Maximum value is: 255"},
        {"muster holidays", muster, "HOLIDAY_QTY", "", "", "", "Value not used."},
        {"xm schedules", xm, "SCHEDULE_QTY", "", "", "", "Maximum value is: 255"},
    };
    // All four rules are asked for each row, so a case also fails when a rule moves the cursor
    // where no move is listed.
    for (const Case& c : cases) {
        EXPECT_EQ(GridColumnEntered(c.row, c.field), c.entered) << c.name;
        EXPECT_EQ(GridColumnAfterTab(c.row, c.field), c.afterTab) << c.name;
        EXPECT_EQ(GridColumnAfterKeyRelease(c.row, c.field), c.afterRelease) << c.name;
        EXPECT_EQ(EditorHint(c.row, c.field), c.hint) << c.name;
    }
}

TEST_F(UloDeskTest, ContentVersionRisesOnceBetweenClosingsAndIsHandedBackToTheProject) {
    // The test needs one known row, so that the stored version is 4 and nothing else.
    Ulo("DELETE FROM \"ULO_INFO.DB\"");
    Ulo("INSERT INTO \"ULO_INFO.DB\" (CONTENT_VERSION) VALUES (4)");
    Work("DELETE FROM \"PV_PROJ.DB\"");
    // The project holds the same 4 as ULO_INFO, which means that nothing has been exported since
    // the last closing.
    Work("INSERT INTO \"PV_PROJ.DB\" (\"Project Name\", \"ULO Content Version\") VALUES ('DEMO', 4)");
    // One changed company is enough to call for a new version.
    Ulo("UPDATE \"ULO_COMPANY.DB\" SET UPDATE_FLAG = 1 WHERE COMPANY_INDEX_NO = 1");
    NullExportStatus status;
    TUloExport exporter(*dm, status, {});
    EXPECT_EQ(exporter.NextContentVersion(), 5);            // changed since the version handed back
    Ulo("UPDATE \"ULO_INFO.DB\" SET CONTENT_VERSION = 5");  // as an export writes it
    EXPECT_EQ(exporter.NextContentVersion(), 5);            // not again before the window closes
    // The project now holds 5 like ULO_INFO, so a company that still has its flag calls for 6 at
    // the next export.
    HandBackContentVersion(*dm);
    EXPECT_EQ(Count("TAV_WORK", "SELECT \"ULO Content Version\" FROM \"PV_PROJ.DB\""), 5);
    EXPECT_EQ(exporter.NextContentVersion(), 6);
    // With no company flagged the stored 5 is given back unchanged.
    Ulo("UPDATE \"ULO_COMPANY.DB\" SET UPDATE_FLAG = 0");
    EXPECT_EQ(exporter.NextContentVersion(), 5);  // nothing left to export
}

TEST_F(UloDeskTest, TranslationSpaceUpToTheDialerLimit) {
    Ulo("DELETE FROM \"ULO_MC_TRANSLATION.DB\"");
    // Companies 2 and 3 each have their row twice. The rows lie in two dialer buildings, but all
    // on module 20.
    Ulo("INSERT INTO \"ULO_MC_TRANSLATION.DB\" (COMPANY_INDEX_NO, BUILDING_INDEX_NO, DOV_SEQ_NO, "
        "TRANSLATION_SPACE) "
        "VALUES (1, 96001, 20, 2000), (2, 96001, 20, 2000), (2, 96001, 20, 2000), (3, 96002, 20, 1000), (3, "
        "96002, 20, "
        "1000)");
    TUloTranslationEditor editor(*dm);
    editor.Load(3, 96002);
    // 2000 + 2000 + 1000: a repeated row of the same company counts once, and both buildings are
    // included.
    EXPECT_EQ(editor.Total(), 5000);
    prompt.ExpectMessage(kTranslationExceeded);
    // The other two companies hold 4000, so 1601 would make 5601, one above what is allowed.
    EXPECT_FALSE(editor.Ok("1601"));
    // Both rows of company 3 must still have their 1000 after the refusal.
    EXPECT_EQ(
        Count(kUloFolder, "SELECT count(*) FROM \"ULO_MC_TRANSLATION.DB\" WHERE TRANSLATION_SPACE = 1000"),
        2);
    // 4000 + 1600 is 5600, exactly the limit. The value goes into both rows of the company.
    EXPECT_TRUE(editor.Ok("1600"));
    EXPECT_EQ(editor.StatusLine(), "Total Translation Space Allocated: 5600");
    EXPECT_EQ(
        Count(kUloFolder, "SELECT count(*) FROM \"ULO_MC_TRANSLATION.DB\" WHERE TRANSLATION_SPACE = 1600"),
        2);
    // A second change is measured against the same share of the others; refused, the stored value and
    // its total stand.
    prompt.ExpectMessage(kTranslationExceeded);
    // 4000 + 1700 is 5700. The others' share must stay 4000 after the first change, or this sum
    // would be wrong.
    EXPECT_FALSE(editor.Ok("1700"));
    EXPECT_EQ(editor.Stored(), 1600);
    EXPECT_EQ(editor.StatusLine(), "Total Translation Space Allocated: 5600");
    // One notice is queued for two calls, so a lone 0 has to pass without a word.
    prompt.ExpectNotice(kLeadingZerosMessage);
    EXPECT_EQ(TUloTranslationEditor::CheckLeadingZero("0123"), "0");
    EXPECT_EQ(TUloTranslationEditor::CheckLeadingZero("0"), "0");
}

TEST_F(UloDeskTest, ProposedArchiveNamesCannotLeaveTheChosenFolder) {
    // Dots, slashes, backslashes, colons and tabs each become one underscore. "../etc/x" starts
    // with three such characters and so turns into "___etc_x".
    const std::pair<const char*, const char*> cases[] = {{"Acme", "Acme.ZIP"},
                                                         {"../etc/x", "___etc_x.ZIP"},
                                                         {"A\\B:C", "A_B_C.ZIP"},
                                                         {"Tab\tEnd", "Tab_End.ZIP"},
                                                         {"", "_.ZIP"}};
    for (const auto& [label, name] : cases) EXPECT_EQ(ProposedArchiveName(label), name) << label;
}

TEST_F(UloDeskTest, ArchiveIsEncryptedWithThePasswordAndAFailedWriteKeepsTheOldOne) {
    const qor::test::TempDir dir;
    fs::WriteTextFileAtomic(dir / "ulodb.mdb", "export database");
    // The second pass writes over the archive of the first, so replacing an existing file is
    // covered too.
    for (const ArchiveEncryption e : {ArchiveEncryption::Traditional, ArchiveEncryption::Aes256}) {
        WriteArchive(dir / "ulodb.mdb", "ulodb.mdb", dir / "Acme.ZIP", {"Secret1234567890", e});
        EXPECT_EQ(ArchiveMember(dir / "Acme.ZIP", "Secret1234567890"), "export database");
        // With another password the reader has to return something different; an exception would
        // fail the test as well.
        EXPECT_NE(ArchiveMember(dir / "Acme.ZIP", "wrong"), "export database");
    }
    // The bytes of the last archive written, to be compared after the failures below.
    const auto before = fs::ReadFileBytes(dir / "Acme.ZIP");
    // The source file does not exist, so the write fails while an archive of that name is already
    // there.
    EXPECT_THROW(WriteArchive(dir / "missing.mdb", "ulodb.mdb", dir / "Acme.ZIP", {"Secret1234567890"}),
                 std::runtime_error);
    EXPECT_THROW(WriteArchive(dir / "ulodb.mdb", "ulodb.mdb", dir / "Acme.ZIP", {""}), std::runtime_error);
    EXPECT_EQ(fs::ReadFileBytes(dir / "Acme.ZIP"), before);
    // Looks for files with ".part" in their path, which a failed write may not leave beside the
    // archive.
    for (const auto& e : fsys::directory_iterator(dir.Path()))
        EXPECT_EQ(e.path().string().find(".part"), std::string::npos) << e.path();
}

}  // namespace
}  // namespace qor::resources::test
