// Buildings (their indexes, names and deletion), the selection lists, contacts, command lists and the
// about box's texts.
#include <gtest/gtest.h>

#include "DialogsFixture.h"
#include "core/BuildInfo.h"
#include "resources/AboutInfo.h"
#include "resources/AllocationReports.h"
#include "resources/AllocationSummary.h"
#include "resources/BuildingEditor.h"
#include "resources/CommandLists.h"
#include "resources/ContactEdit.h"
#include "resources/SelectionLists.h"
#include "resources/UloDesk.h"

namespace qor::resources::test {

namespace {

// Building writes its row straight into the table, past the editor and its checks, so a test can
// leave gaps between indexes. It links the building to no company, which is what lets the editor
// delete one again.
struct BuildingsAndListsTest : DialogsFixture {
    void SetUp() override { StartAllocation(); }
    static void Building(std::int64_t index, const std::string& label) {
        Ulo("INSERT INTO \"ULO_BUILDING.DB\" (BUILDING_LABEL_STR, BUILDING_INDEX_NO) VALUES (?, ?)",
            {label, index});
    }
};

// The next index is the last plus one as long as the last is at most 255, and gaps below it are
// left alone: 1, 2, 5 gives 6. Once the last is 256 or more, the lowest unused index from 1 up is
// taken instead.
TEST(BuildingIndexTest, NewIndexFollowsTheLastOrFillsTheFirstGap) {
    struct Case {
        std::vector<std::int64_t> indexes;
        std::int64_t next;
    };
    // The pairs meet at the limit: a last index of 255 still gives 256, while 2 and 256 give 1
    // because nothing holds 1. No indexes at all also gives 1.
    const Case cases[] = {{{}, 1},       {{1, 2, 5}, 6},   {{1, 2, 4, 300}, 3},
                          {{2, 256}, 1}, {{1, 2, 256}, 3}, {{255}, 256}};
    for (const Case& c : cases)
        EXPECT_EQ(NextBuildingIndex(c.indexes), c.next) << ::testing::PrintToString(c.indexes);
}

// The second argument opens the editor for adding. Each message is scripted before the Ok that
// raises it, so the order of these lines matters.
TEST_F(BuildingsAndListsTest, NewBuildingsAreNamedOnceAndNeverBlank) {
    Building(2, "Annex");
    Building(5, "Depot");
    TBuildingEditorLogic added(*dm, true);
    // The index is settled when the editor is made, before Ok. Buildings 1, 2 and 5 exist here, so
    // it is 5 + 1 = 6 and the gap at 3 stays open.
    EXPECT_EQ(added.Index(), 6);
    added.Label = "Tower";
    EXPECT_EQ(added.Ok(), BuildingOutcome::Added);
    prompt.ExpectMessage("A building with that name already exsist.");
    TBuildingEditorLogic twice(*dm, true);
    twice.Label = "Tower";
    EXPECT_EQ(twice.Ok(), BuildingOutcome::Duplicate);
    prompt.ExpectMessage("Building NOT added because Name is blank.");
    TBuildingEditorLogic blank(*dm, true);
    EXPECT_EQ(blank.Ok(), BuildingOutcome::Blank);
    // Four rows show that neither the duplicate nor the blank attempt stored anything.
    EXPECT_EQ(UloRows("SELECT BUILDING_INDEX_NO, BUILDING_LABEL_STR FROM \"ULO_BUILDING.DB\" ORDER BY 1"),
              (std::vector<Row>{{std::int64_t{1}, "Main"},
                                {std::int64_t{2}, "Annex"},
                                {std::int64_t{5}, "Depot"},
                                {std::int64_t{6}, "Tower"}}));
    prompt.VerifyDone();
}

// With false as second argument the editor changes the building whose index is the third. The
// steps build on each other: the first rename leaves buildings 2 and 3 both called Annex, and the
// later checks need that.
TEST_F(BuildingsAndListsTest, EditingRenamesAndClearingDeletesOnlyAnUnusedBuilding) {
    Building(2, "Annex");
    Building(3, "Depot");
    // Renaming to the name of exactly one other building is accepted.
    TBuildingEditorLogic rename(*dm, false, 3);
    // The editor starts with the stored label, so an Ok without changes would not look like a
    // cleared name.
    EXPECT_EQ(rename.Label, "Depot");
    rename.Label = "Annex";
    EXPECT_EQ(rename.Ok(), BuildingOutcome::Saved);
    // Now two are named so: a third rename to it is refused.
    prompt.ExpectMessage("A building with that name already exsist.");
    TBuildingEditorLogic third(*dm, false, 1);
    third.Label = "Annex";
    EXPECT_EQ(third.Ok(), BuildingOutcome::Duplicate);
    // Building 1 is held by the three companies: clearing its name keeps it.
    prompt.ExpectMessage(
        "Unable to Delete Main Building.\n\rbuilding used by the following companies: "
        "\n\rAcme\n\rBeta\n\rCora");
    // The refused rename was not stored, so building 1 is still Main, and that is the name the
    // message carries.
    TBuildingEditorLogic cleared(*dm, false, 1);
    cleared.Label.clear();
    EXPECT_EQ(cleared.Ok(), BuildingOutcome::InUse);
    // Two buildings are called Annex by now. The deletion goes by index, so number 2 goes and
    // number 3 keeps the name.
    TBuildingEditorLogic unused(*dm, false, 2);
    unused.Label.clear();
    EXPECT_EQ(unused.Ok(), BuildingOutcome::Deleted);
    EXPECT_EQ(UloRows("SELECT BUILDING_INDEX_NO, BUILDING_LABEL_STR FROM \"ULO_BUILDING.DB\" ORDER BY 1"),
              (std::vector<Row>{{std::int64_t{1}, "Main"}, {std::int64_t{3}, "Annex"}}));
    prompt.VerifyDone();
}

TEST_F(BuildingsAndListsTest, ListsOfWhatACompanyMayStillBeGivenWithTheirKeys) {
    Building(2, "Annex");
    Ulo("DELETE FROM \"ULO_COMPANY_BUILDING.DB\" WHERE COMPANY_INDEX_NO = 2");
    Ulo("INSERT INTO \"ULO_PARTITION.DB\" (PARTITION_LABEL_STR, PARTITION_INDEX_NO) VALUES ('Stairs', 2), "
        "('Own', "
        "32001)");
    // These doors give company 1 a reader and a keypad, which then have to drop out of the lists
    // of what it may still be given.
    Door(1, kReaderA, kVyro, 0, 0, false, false, 32001);
    Door(1, kKeypadA, kKeypad, 0, 0, false, false, 64003);
    auto labels = [&](const ListSource& s) {
        std::vector<std::string> l;
        for (const ListRow& r : ReadList(*dm, s)) l.push_back(r.label);
        return l;
    };
    // Company 1 still holds Main and is offered only Annex. Company 2 lost its link to Main above,
    // so it is offered both.
    EXPECT_EQ(labels(AvailableBuildings(1)), std::vector<std::string>{"Annex"});
    EXPECT_EQ(labels(AvailableBuildings(2)), (std::vector<std::string>{"Main", "Annex"}));
    // A building's key is its index alone. A device needs two values, the module and then its
    // index in that module, as the keys of the readers and keypads below show.
    EXPECT_EQ(ReadList(*dm, AvailableBuildings(2))[1].key, Row{std::int64_t{2}});
    EXPECT_EQ(labels(AvailablePartitions(1)), std::vector<std::string>{"Stairs"});
    EXPECT_EQ(labels(AvailableVyros(1)), (std::vector<std::string>{"Door B", "Muster door", "Shared door"}));
    EXPECT_EQ(ReadList(*dm, AvailableVyros(1))[0].key, (Row{std::int64_t{10}, std::int64_t{2}}));
    EXPECT_EQ(labels(AvailableKeypads(1)), std::vector<std::string>{"Keypad 2"});
    // A second keypad labelled like the one the company has is still offered: keypads go by their key.
    Ulo("INSERT INTO \"ULO_KEL_DEVICE.DB\" (DOV_SEQ_NO, DEV_INDEX_NO, DEV_TYPE_CD, DEV_LABEL_STR, "
        "DEV_PARTITION_INDEX_NO) VALUES (10, 8, 6, 'Keypad 1', 64008)");
    // The new keypad comes last although its label sorts first, so the order is not that of the
    // labels. A caller has to use the key of a row to tell two equal labels apart.
    EXPECT_EQ(labels(AvailableKeypads(1)), (std::vector<std::string>{"Keypad 2", "Keypad 1"}));
    EXPECT_EQ(ReadList(*dm, AvailableKeypads(1))[1].key, (Row{std::int64_t{10}, std::int64_t{8}}));
    // The update flag is what puts a company on the list of those to export.
    Ulo("UPDATE \"ULO_COMPANY.DB\" SET UPDATE_FLAG = 1 WHERE COMPANY_INDEX_NO = 3");
    EXPECT_EQ(ReadList(*dm, CompaniesRequiringExport())[0].label, "Cora");
    EXPECT_EQ(std::string(ConfigFor(SelectionKind::NotAssigned).caption), kNotAssignedCaption);
    EXPECT_FALSE(ConfigFor(SelectionKind::NotAssigned).ok);
    EXPECT_TRUE(ConfigFor(SelectionKind::Buildings).buildingButtons);
}

TEST_F(BuildingsAndListsTest, CommandListsOfACompany) {
    Ulo("INSERT INTO \"ULO_CMDLIST.DB\" VALUES (0, 'None', ''), (1, 'Evacuate', 'Evacuation'), (2, "
        "'Lockdown', "
        "'Lock all'), (9000, 'Far list', 'Numbered high')");
    TCmdListLogic lists(*dm, 1);
    lists.FormCreate();
    // FormCreate removes the entry numbered 0 from the table itself, not just from the view, so
    // three of the four lists inserted above are left to offer.
    EXPECT_EQ(Count(kUloFolder, "SELECT count(*) FROM \"ULO_CMDLIST.DB\" WHERE CL_INDEX_NO = 0"), 0);
    std::vector<CmdListItem> left, right;
    lists.FormShow(left, right);
    EXPECT_EQ(left.size(), 3u);
    EXPECT_TRUE(right.empty());
    // Ok takes the whole right-hand side, not only what was moved, and stores the labels as given.
    lists.Ok({{"Evacuate (Acme)", 1}, {"Far list", 9000}});
    // The label stored for the company stays, whatever the list is called now.
    Ulo("UPDATE \"ULO_CMDLIST.DB\" SET CL_LABEL_STR = 'Renamed' WHERE CL_INDEX_NO = 1");
    lists.FormShow(left, right);
    ASSERT_EQ(right.size(), 2u);
    EXPECT_EQ(right[0].label, "Evacuate (Acme)");
    // Evacuate is left out on the left by its index. Its label there is now Renamed and matches
    // nothing the company has stored.
    EXPECT_EQ(left[0].label, "Lockdown");
    // The items passed to Ok carry just a label and an index, so the description was looked up in
    // the table of command lists.
    EXPECT_EQ(
        UloRows("SELECT CMD_LIST_DESC_STR FROM \"ULO_COMPANY_CMDLIST.DB\" WHERE CMD_LIST_INDEX_NO = 9000"),
        (std::vector<Row>{{"Numbered high"}}));
    // Everything moved back: the list above 8000 goes too.
    lists.Ok({});
    EXPECT_EQ(Count(kUloFolder, "SELECT count(*) FROM \"ULO_COMPANY_CMDLIST.DB\" WHERE COMPANY_INDEX_NO = 1"),
              0);
}

TEST_F(BuildingsAndListsTest, ContactRecordsAndTheNameFieldsKeys) {
    // A key is mapped once only: a typed backslash arrives as an ampersand and is not turned on
    // into a hyphen, though a typed ampersand is. A carriage return yields no character at all.
    const std::pair<char, char> keys[] = {{'\\', '&'}, {'&', '-'}, {'/', '-'}, {'!', '-'},
                                          {'a', 'a'},  {'7', '7'}, {' ', ' '}, {':', ':'}};
    for (const auto& [typed, arrives] : keys) EXPECT_EQ(MapNameKey(typed), arrives) << typed;
    EXPECT_EQ(MapNameKey('\r'), std::nullopt);
    // The caption alone decides which record a cancel concerns, so rewording a caption can change
    // what the window does.
    EXPECT_EQ(CancelKindOfCaption(kCompanyContactCaption), ContactKind::Company);
    EXPECT_EQ(CancelKindOfCaption(kBuildingContactCaption), ContactKind::Building);
    EXPECT_EQ(CancelKindOfCaption("Address and  Contact Information"), ContactKind::Operator);
    EXPECT_TRUE(OkPostsItself(kOperatorContactCaption));
    EXPECT_FALSE(OkPostsItself(kCompanyContactCaption));

    TContactRecord company(*dm, ContactKind::Company, 2);
    EXPECT_EQ(company.Get(ContactEdit::Name), "Beta");
    // Set puts the record into editing and holds the value back. Cancel drops it, and only Post
    // writes to the table.
    company.Set(ContactEdit::City, "Leeds");
    EXPECT_TRUE(company.Editing());
    company.Cancel();
    EXPECT_EQ(company.Get(ContactEdit::City), "");
    company.Set(ContactEdit::Addr2, "Unit 4\r\nDock road");
    company.Post();
    EXPECT_EQ(UloRows("SELECT ADDRESS_LINE_2 FROM \"ULO_COMPANY.DB\" WHERE COMPANY_INDEX_NO = 2"),
              (std::vector<Row>{{"Unit 4\r\nDock road"}}));
    // A building's name and description reach every company's row of it with the building's own.
    TContactRecord building(*dm, ContactKind::Building, 1);
    building.Set(ContactEdit::Name, "Main Hall");
    building.Set(ContactEdit::Desc, "Rebuilt");
    building.Set(ContactEdit::City, "York");
    building.Post();
    EXPECT_EQ(UloRows("SELECT BUILDING_LABEL_STR, ADDRESS_CITY FROM \"ULO_BUILDING.DB\""),
              (std::vector<Row>{{"Main Hall", "York"}}));
    EXPECT_EQ(UloRows("SELECT DISTINCT BUILDING_LABEL_STR, BUILDING_DESC_STR, count(*) FROM "
                      "\"ULO_COMPANY_BUILDING.DB\" WHERE BUILDING_INDEX_NO = 1"),
              (std::vector<Row>{{"Main Hall", "Rebuilt", std::int64_t{3}}}));
    // The operator's record is the first row of the information table, made when there is none.
    TContactRecord op(*dm, ContactKind::Operator);
    op.Set(ContactEdit::ContactName, "Pat");
    // For the operator the Name field is stored as the database version, so 2.1 ends up in
    // DATABASE_VERSION.
    op.Set(ContactEdit::Name, "2.1");
    op.Post();
    EXPECT_EQ(UloRows("SELECT DATABASE_VERSION, CONTACT_NAME FROM \"ULO_INFO.DB\""),
              (std::vector<Row>{{"2.1", "Pat"}}));
}

TEST_F(BuildingsAndListsTest, AboutBoxTexts) {
    // Kinds 2, 3 and 6 have pictures of their own; the other two tried, 4 and 0, share picture 2.
    const std::pair<int, int> pictures[] = {{2, 3}, {3, 4}, {6, 5}, {4, 2}, {0, 2}};
    for (const auto& [kind, picture] : pictures) EXPECT_EQ(AboutPictureId(kind), picture) << kind;
    db::CreateTable(ctx.GlobalDirectory(),
                    db::MakeTable("ULCER.DB", {db::Alpha("Name", 40), db::Alpha("Description", 80)}));
    Exec(kUloGlobal, "INSERT INTO \"ULCER.DB\" VALUES ('Site', 'Licensed to\r\nNorth Works')");
    Ulo("INSERT INTO \"ULO_INFO.DB\" (DATABASE_VERSION, CONTACT_NAME) VALUES ('3.0', NULL)");
    const AboutTexts texts = ReadAboutTexts(*dm);
    EXPECT_EQ(texts.productName, "Ulodesk - Version: " + std::string(core::kFileVersion));
    // The carriage return and the line feed each become a space, hence the two spaces in the
    // middle.
    EXPECT_EQ(texts.installation, "Licensed to  North Works");
    EXPECT_EQ(texts.version, "DB Version: 3.0");
    // A NULL contact name leaves the bare prefix with its trailing spaces.
    EXPECT_EQ(texts.caption, "ULO Contact:  ");
}

// A device without a label is listed and printed by its place in the panel wherever devices are named,
// and each list heads its column with what it holds rather than with the field its rows come from.
TEST_F(BuildingsAndListsTest, ADeviceWithoutALabelIsNamedByItsPlace) {
    // This row ties module 10 to cabinet 1, slot 16, the place the names below are built from.
    Ulo("INSERT INTO \"ULO_KEL_3.DB\" (CABINET_NO, SLOT_NO, DOV_SEQ_NO) VALUES (1, 16, 10)");
    // An empty label, a NULL and one of spaces only all count as having no label.
    Ulo("UPDATE \"ULO_KEL_DEVICE.DB\" SET DEV_LABEL_STR = '' WHERE DEV_INDEX_NO = ?", {kReaderXm});
    Ulo("UPDATE \"ULO_KEL_DEVICE.DB\" SET DEV_LABEL_STR = NULL WHERE DEV_INDEX_NO = ?", {kKeypadB});
    Ulo("UPDATE \"ULO_KEL_DEVICE.DB\" SET DEV_LABEL_STR = '   ' WHERE DEV_INDEX_NO = ?", {kShared});
    auto labels = [&](const ListSource& s) {
        std::vector<std::string> l;
        for (const ListRow& r : ReadList(*dm, s)) l.push_back(r.label);
        return l;
    };
    // The address is the device's index times 100: device 2 is at 200 and the shared door, device
    // 7, at 700.
    EXPECT_EQ(labels(AvailableVyros(1)),
              (std::vector<std::string>{"Door A", "Cabinet 1, Slot 16, Address 200", "Muster door",
                                        "Cabinet 1, Slot 16, Address 700"}));
    EXPECT_EQ(labels(AvailableKeypads(1)),
              (std::vector<std::string>{"Keypad 1", "Cabinet 1, Slot 16, Address 400"}));
    // The rows keep their keys; a list of other records keeps its labels as they are.
    EXPECT_EQ(ReadList(*dm, AvailableVyros(1))[1].key, (Row{std::int64_t{10}, kReaderXm}));
    EXPECT_EQ(labels(AvailableBuildings(2)), std::vector<std::string>{});
    // The reports print it so too.
    Door(1, kReaderXm, kVyroXm, 10);
    bool printed = false;
    // The device name is the second cell. Lines with fewer cells are skipped by the size test,
    // which must come first.
    for (const core::ReportLine& line : TfrmUloReports().Build(*dm).lines)
        printed = printed || (line.cells.size() > 1 && line.cells[1] == "Cabinet 1, Slot 16, Address 200");
    EXPECT_TRUE(printed);
    // The allocation window's door grid and company tree show it so.
    DoorFilter acme;
    acme.company = 1;
    const auto doors = ReadDoorRows(*dm, acme);
    ASSERT_EQ(doors.size(), 1u);
    EXPECT_EQ(doors[0].deviceLabel, "Cabinet 1, Slot 16, Address 200");
    TUloCompanyTree tree;
    tree.Load(*dm, load);
    // Asserted rather than expected, because the next line dereferences the result.
    ASSERT_TRUE(tree.DoorNode(1, 1, 10, kReaderXm).has_value());
    EXPECT_EQ(tree.Node(*tree.DoorNode(1, 1, 10, kReaderXm)).text, "Cabinet 1, Slot 16, Address 200");
    // And so does the summary's grid.
    TSummaryLogic summary(*dm);
    summary.FormCreate();
    bool listed = false;
    for (int row = 0; row < static_cast<int>(summary.Rows.size()); ++row)
        listed = listed || summary.Text(row, SummaryColumn::Device) == "Cabinet 1, Slot 16, Address 200";
    EXPECT_TRUE(listed);
    // A module the allocation does not know still names its device.
    EXPECT_EQ(DeviceNames(*dm).Name("", 11, 3), "Module 11, Address 300");
    for (SelectionKind kind :
         {SelectionKind::Buildings, SelectionKind::Partitions, SelectionKind::Vyros, SelectionKind::Keypads,
          SelectionKind::CompaniesToExport, SelectionKind::ZeroCardholders, SelectionKind::NotAssigned}) {
        // An underscore would betray a raw field name such as DEV_LABEL_STR. The kinds are listed
        // by hand, so a new one is checked only once it is added here.
        const std::string column = ConfigFor(kind).column;
        EXPECT_FALSE(column.empty()) << ConfigFor(kind).caption;
        EXPECT_EQ(column.find('_'), std::string::npos) << column;
    }
    EXPECT_EQ(std::string(ConfigFor(SelectionKind::NotAssigned).column), "Device");
}

}  // namespace

}  // namespace qor::resources::test
