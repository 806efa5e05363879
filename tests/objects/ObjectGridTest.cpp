// The object window's logic: filter texts, the cabinet tree, the grid's picks, labels, routes, Msg = Label,
// computed columns, and the find dialog's search and history.
#include <gtest/gtest.h>

#include <fstream>

#include "core/HelperLibraryBinding.h"
#include "objects/FindDialogLogic.h"
#include "objects/ObjectFilter.h"
#include "objects/ObjectGrid.h"
#include "objects/ObjectsFixture.h"
#include "platform/db/Query.h"

namespace qor::objects {
namespace {

using test::ObjectsFixture;
using test::Row;

// Each case pairs a filter state with the exact text BuildObjectFilter must return. The whole
// string is compared, spacing included, so the missing blank in "[Slot Position] =3" is part of
// the expected result. A default state restricts nothing and gives an empty text.
TEST(ObjectFilterText, BuiltFromTheChoices) {
    struct Case {
        ObjectFilterState state;
        const char* text;
    };
    ObjectFilterState cabinetModule;
    cabinetModule.cabinet = 2;
    cabinetModule.slot = 3;
    cabinetModule.functionFlag = "L";
    // The two address bounds enter the filter because allAddresses is false; both ends are
    // inclusive, so 10 and 20 themselves match.
    ObjectFilterState typeAndRange;
    typeAndRange.tavIndex = 12;
    typeAndRange.ccuIndex = 7;
    typeAndRange.allAddresses = false;
    typeAndRange.lowerAddress = 10;
    typeAndRange.upperAddress = 20;
    // In tree mode the node's code supplies the numbers: "01030300" splits into cabinet 01, slot
    // 03 and address 0300. The device covers a block of one hundred addresses, hence the upper
    // bound 0399. The digits go into the text with their leading zeros.
    ObjectFilterState block;
    block.treeMode = true;
    block.hasNode = true;
    block.nodeKind = TreeNodeKind::AccessDevice;
    block.nodeCode = "01030300";
    // Copying block keeps treeMode and hasNode set, so just the kind and the code differ. A
    // four-digit code holds cabinet and slot, and this kind asks for flag 'A' without an address
    // range.
    ObjectFilterState otherModule = block;
    otherModule.nodeKind = TreeNodeKind::OtherModule;
    otherModule.nodeCode = "0204";
    // Two digits name a cabinet alone, so neither slot nor flag may appear in the text.
    ObjectFilterState cabinetNode = block;
    cabinetNode.nodeKind = TreeNodeKind::Cabinet;
    cabinetNode.nodeCode = "05";
    ObjectFilterState noNode;
    noNode.treeMode = true;
    noNode.cabinet = 4;  // list choices do not count in tree mode
    const Case cases[] = {
        {ObjectFilterState{}, ""},
        {cabinetModule, "[Cabinet Number] = 2 AND [Slot Position] =3 AND [Function Flag] = 'L'"},
        {typeAndRange,
         "[Tav Index] = 12 AND [CCU Index] = 7 AND [Device Address] >= 10 AND [Device Address] <= 20"},
        {block,
         "[Cabinet Number] = 01 AND [Slot Position] = 03 AND [Device Address] >= 0300 AND [Device Address] "
         "<= 0399 "
         "AND [Function Flag] = 'L'"},
        {otherModule, "[Cabinet Number] = 02 AND [Slot Position] = 04 AND [Function Flag] = 'A'"},
        {cabinetNode, "[Cabinet Number] = 05"},
        {noNode, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(BuildObjectFilter(c.state), c.text);
}

class ObjectGridTest : public ObjectsFixture {
  protected:
    // The counts in the tests rest on these rows: seven objects, five in cabinet 1 and two in
    // cabinet 2. Adding or moving an object here changes the expected numbers throughout the
    // class.
    void SetUp() override {
        Add("CABINET.DB", {{"Cabinet Number", 1}, {"Cabinet Label", "Lobby"}});
        Add("CABINET.DB", {{"Cabinet Number", 2}, {"Cabinet Label", "Annex"}});
        Add("DOV.DB", {{"Cabinet Number", 1},
                       {"Slot Position", 1},
                       {"Function Flag", "L"},
                       {"Rail Segment", 1},
                       {"DOV Type", "Q-CPU1"},
                       {"DOV Label", "CPU_1"},
                       {"DOV Address", 5}});
        Add("DOV.DB", {{"Cabinet Number", 1},
                       {"Slot Position", 3},
                       {"Function Flag", "L"},
                       {"Rail Segment", 1},
                       {"DOV Type", "Q-KEL"},
                       {"DOV Label", "Doors"},
                       {"DOV Address", 6}});
        Add("DOV.DB", {{"Cabinet Number", 2},
                       {"Slot Position", 1},
                       {"Function Flag", "L"},
                       {"Rail Segment", 1},
                       {"DOV Type", "Q-CPU"},
                       {"DOV Label", "CPU_2"},
                       {"DOV Address", 1}});
        Add("DOV.DB", {{"Cabinet Number", 2},
                       {"Slot Position", 4},
                       {"Function Flag", "A"},
                       {"Rail Segment", 1},
                       {"DOV Type", "24LED"},
                       {"DOV Label", "Leds"},
                       {"DOV Address", 2}});
        // Device types live in TAV_GLOBAL, apart from the work tables. Object() writes one number
        // as both Tav Index and CCU Index, so tav 1 resolves to SMOKE and tav 2 to HEAT.
        AddTo("TAV_GLOBAL", "DEV_TYPE.DB", {{"Tav Index", 1}, {"CCU Index", 1}, {"Device Type", "SMOKE"}});
        AddTo("TAV_GLOBAL", "DEV_TYPE.DB", {{"Tav Index", 2}, {"CCU Index", 2}, {"Device Type", "HEAT"}});
        Object(1, 1, 0, "CPU_One", true);
        // Its index 30 has no row in DEV_TYPE.DB, and Label Edit is false; several tests use it as
        // the generated label that gets special treatment.
        Object(1, 1, 7, "CPU_TROUBLE_01_01", false, 30);
        Object(1, 1, 410, "Pull_410", true, 2);
        Object(1, 1, 510, "Relay_510", true, 2);
        Object(1, 1, 20, "Smoke_20", true);
        Object(2, 1, 5, "smoke_annex", true);
        // The flag must be "A" here to agree with the module in cabinet 2, slot 4, which is the
        // one DOV row with that flag.
        Object(2, 4, 1, "Led_1", true, 2, "A");
    }

    // Writes tav to both index fields and starts each object unpicked and with no edit mark. DOV
    // Address is fixed at 1, so two objects differ in their key through cabinet, slot, address or
    // flag. Message and route fields are left unset.
    static void Object(int cabinet, int slot, int address, const char* label, bool labelEdit, int tav = 1,
                       const char* flag = "L") {
        Add("OBJECT.DB", {{"Cabinet Number", cabinet},
                          {"Slot Position", slot},
                          {"Device Address", address},
                          {"Function Flag", flag},
                          {"DOV Address", 1},
                          {"Tav Index", tav},
                          {"CCU Index", tav},
                          {"Label Text", label},
                          {"Label Edit", labelEdit},
                          {"Is Selected Flag", false},
                          {"Text Edited", 0}});
    }

    // Counts in the stored table by SQL, not through the grid. It therefore sees rows the grid's
    // filter hides and shows that a change was really written. Column names with blanks need
    // double quotes in the condition.
    static std::int64_t Count(const std::string& where) {
        db::Query q("TAV_WORK", "SELECT count(*) FROM OBJECT WHERE " + where);
        q.Open();
        return q.Fields(0).AsInteger();
    }

    // Finds a row by its exact, case-sensitive label among the rows now shown. The index holds for
    // the current filter only, so look it up again after SetFilter. A missing label records a
    // failure but does not stop the test, which goes on with row 0.
    std::size_t RowOf(TObjectGrid& g, const std::string& label) {
        for (std::size_t i = 0; i < g.RowCount(); ++i)
            if (g.Row(i).label == label) return i;
        ADD_FAILURE() << label;
        return 0;
    }
};

// The extra row has no cabinet number. It is added before the grid opens, so seven rows afterwards
// means that it was dropped.
TEST_F(ObjectGridTest, OpeningDropsKeylessRowsAndShowsObjectsInWindowOrder) {
    Add("OBJECT.DB",
        {{"Slot Position", 1}, {"Device Address", 1}, {"Function Flag", "L"}, {"DOV Address", 1}});
    TObjectGrid g;
    g.EnsureIndexes();
    g.Open();
    ASSERT_EQ(g.RowCount(), 7u);
    // Asked of the table itself: the row is deleted, not merely left out of the display.
    EXPECT_EQ(Count("\"Cabinet Number\" IS NULL"), 0);
    // Cabinet, slot, flag, address.
    EXPECT_EQ(g.Row(0).label, "CPU_One");
    // Within cabinet 1, slot 1 the addresses run 0, 7, 20, 410, 510. Smoke_20 is therefore third,
    // although SetUp adds it after the two objects at 410 and 510.
    EXPECT_EQ(g.Row(1).label, "CPU_TROUBLE_01_01");
    EXPECT_EQ(g.Row(2).label, "Smoke_20");
    EXPECT_EQ(g.Row(6).label, "Led_1");
    // The module label is matched by place, not by DOV Address: this object carries DOV Address 1
    // while the CPU_1 row has 5, yet both sit in cabinet 1, slot 1.
    EXPECT_EQ(g.CellText(2, ObjectColumn::CabinetLabel), "Lobby");
    EXPECT_EQ(g.CellText(2, ObjectColumn::DovLabel), "CPU_1");
    EXPECT_EQ(g.CellText(2, ObjectColumn::DeviceType), "SMOKE");
    EXPECT_EQ(g.CellText(6, ObjectColumn::DovLabel), "Leds");

    // SetFilter returns true when the text differs from the current filter and false when the same
    // text is set again.
    EXPECT_TRUE(g.SetFilter("[Cabinet Number] = 2"));
    EXPECT_FALSE(g.SetFilter("[Cabinet Number] = 2"));
    EXPECT_EQ(g.RowCount(), 2u);
}

TEST_F(ObjectGridTest, PicksClearedOnlyForTheRowsShown) {
    TObjectGrid g;
    g.Open();
    // SetPicksShown works on the rows of the current filter. With no filter set, that is the whole
    // table, so all seven are picked.
    g.SetPicksShown(true);
    EXPECT_EQ(Count("\"Is Selected Flag\" = 1"), 7);
    g.SetFilter("[Cabinet Number] = 2");
    EXPECT_EQ(g.PickedCountShown(), 2);
    // Two of the seven picks lie in cabinet 2, so clearing under this filter leaves 7 - 2 = 5, all
    // of them in cabinet 1.
    g.SetPicksShown(false);
    EXPECT_EQ(Count("\"Is Selected Flag\" = 1"), 5);
    EXPECT_EQ(Count("\"Is Selected Flag\" = 1 AND \"Cabinet Number\" = 2"), 0);
    // Row 0 is now the first row of cabinet 2, whose pick was just cleared, so toggling sets it
    // and the total becomes 5 + 1 = 6.
    g.TogglePick(0);
    EXPECT_TRUE(g.Row(0).picked);
    EXPECT_EQ(Count("\"Is Selected Flag\" = 1"), 6);
    // Unlike SetPicksShown(false), this ignores the filter: the five picks hidden in cabinet 1 go
    // as well.
    g.ClearAllPicks();
    EXPECT_EQ(Count("\"Is Selected Flag\" = 1"), 0);
}

TEST_F(ObjectGridTest, EditableCellsByKind) {
    // Two objects with index 113, at addresses 3 and 6, lie on either side of the limit at address
    // 5. They are added before Open so that the grid loads them.
    Object(1, 1, 3, "Default_3", true, 113);
    Object(1, 1, 6, "Msg_6", false, 113);
    TObjectGrid g;
    g.Open();
    struct Case {
        const char* label;
        bool labelCell, messageCell;
    };
    // The stored Label Edit flag does not decide whether the label cell can be edited: CPU_One has
    // it set and is locked, while Msg_6 has it clear and is open. Address, index and the kind of
    // label decide instead.
    const Case cases[] = {
        {"CPU_One", false, true},            // a module object: address 0
        {"CPU_TROUBLE_01_01", true, false},  // a generated pseudo label
        {"Smoke_20", true, true},
        {"Default_3", false, true},  // Tav Index 113 below address 5
        {"Msg_6", true, true},
    };
    for (const auto& c : cases) {
        const std::size_t row = RowOf(g, c.label);
        EXPECT_EQ(g.IsCellEditable(row, ObjectColumn::LabelText), c.labelCell) << c.label;
        EXPECT_EQ(g.IsCellEditable(row, ObjectColumn::Message), c.messageCell) << c.label;
        // Holds for every kind in the table: the route cell is open even where label or message is
        // locked, and the address cannot be edited.
        EXPECT_TRUE(g.IsCellEditable(row, ObjectColumn::AltMaRoutingLabel));
        EXPECT_FALSE(g.IsCellEditable(row, ObjectColumn::Address));
    }
}

TEST_F(ObjectGridTest, LabelsAreSafeAndMarkEditedGeneratedTextsOnceUnlessSuppressed) {
    // Characters are replaced one for one, so the length stays the same: a blank becomes "_", both
    // quote marks become ".", angle and curly brackets become round ones, and "#", "%" and "*"
    // become "@".
    EXPECT_EQ(TypedLabelText("a b'c`d<e>{f}#g%h*"), "a_b.c.d(e)(f)@g@h@");
    TObjectGrid g;
    g.Open();
    const std::size_t smoke = RowOf(g, "Smoke_20");
    // The typed text is converted before it is stored, so the query has to look for 'A_B'.
    g.SetLabel(smoke, "A B");
    EXPECT_EQ(Count("\"Label Text\" = 'A_B' AND \"Text Edited\" = 0"), 1);  // a user label: no mark

    const std::size_t pseudo = RowOf(g, "CPU_TROUBLE_01_01");
    // The suppression lasts for one label change. The next SetLabel on the generated text uses it
    // up and leaves textEdited at 0; the change after that sets the mark to 1.
    g.SuppressTextEditedMark();
    g.SetLabel(pseudo, "Mine");
    EXPECT_EQ(g.Row(pseudo).textEdited, 0);
    EXPECT_FALSE(g.TextEditedMarkSuppressed());
    // The row index is still good after the first change, because the window order depends on
    // cabinet, slot, flag and address, not on the label.
    g.SetLabel(pseudo, "Mine*2");
    EXPECT_EQ(g.Row(pseudo).label, "Mine@2");
    EXPECT_EQ(Count("\"Label Text\" = 'Mine@2' AND \"Text Edited\" = 1"), 1);
}

TEST_F(ObjectGridTest, RoutesGoToEveryPickedObjectOfTheFilter) {
    Add("ROUTING.DB", {{"Routing ID", 4}, {"Routing Label", "North"}});
    TObjectGrid g;
    g.Open();
    // Both picks are made before the filter is set. The one in cabinet 2 is then hidden but
    // remains picked, which is what the test needs.
    g.SetPick(RowOf(g, "Smoke_20"), true);
    g.SetPick(RowOf(g, "smoke_annex"), true);
    g.SetFilter("[Cabinet Number] = 1");
    const std::size_t current = RowOf(g, "Pull_410");
    // SetRoute writes to the given row whether it is picked or not. AssignRouteToPicked then
    // reaches Smoke_20 alone, the one pick shown, and returns 1; together two rows hold route 4.
    g.SetRoute(current, 1, 4);
    EXPECT_EQ(g.AssignRouteToPicked(1, 4), 1);
    EXPECT_EQ(Count("\"Routing Index\" = 4"), 2);  // the current row and the picked one shown
    EXPECT_EQ(g.CellText(RowOf(g, "Smoke_20"), ObjectColumn::RoutingLabel), "North");
    g.SetFilter("");
    // Routes are numbered from 1 in the calls but from 0 in the row, so routes[0] is route 1. The
    // hidden pick was passed over and still holds 0.
    EXPECT_EQ(g.Row(RowOf(g, "smoke_annex")).routes[0], 0);
    // With the filter gone both picks are reached. The fourth route is stored in
    // AltAnnunciationRouteID, and ID 9 is accepted although ROUTING.DB has no such row.
    EXPECT_EQ(g.AssignRouteToPicked(4, 9), 2);
    EXPECT_EQ(Count("\"AltAnnunciationRouteID\" = 9"), 2);
}

TEST_F(ObjectGridTest, MsgEqualsLabelSkipsGeneratedLabels) {
    TObjectGrid g;
    g.Open();
    g.SetPicksShown(true);
    // The current row is picked, so the call covers all picked objects: seven, less the generated
    // CPU_TROUBLE_01_01, makes 6. That object's message stays empty.
    EXPECT_EQ(g.MessageEqualsLabel(RowOf(g, "Smoke_20")), 6);
    EXPECT_EQ(g.CellText(RowOf(g, "Smoke_20"), ObjectColumn::Message), "Smoke_20");
    EXPECT_EQ(g.CellText(RowOf(g, "CPU_One"), ObjectColumn::Message), "CPU_One");
    EXPECT_EQ(g.CellText(RowOf(g, "CPU_TROUBLE_01_01"), ObjectColumn::Message), "");

    g.SetPicksShown(false);
    // The object must be looked up as "Led_One" from here on, since RowOf goes by the present
    // label.
    g.SetLabel(RowOf(g, "Led_1"), "Led_One");
    EXPECT_EQ(g.MessageEqualsLabel(RowOf(g, "Led_One")), 1);  // not picked: the current object alone
    EXPECT_EQ(g.CellText(RowOf(g, "Led_One"), ObjectColumn::Message), "Led_One");
    // Still the text from the first call; the second call did not touch other rows.
    EXPECT_EQ(g.CellText(RowOf(g, "Smoke_20"), ObjectColumn::Message), "Smoke_20");
    // Being the current object does not help a generated label: nothing is copied and the count is
    // 0.
    EXPECT_EQ(g.MessageEqualsLabel(RowOf(g, "CPU_TROUBLE_01_01")), 0);
}

TEST_F(ObjectGridTest, SerialNumbersAndModelsComeFromTheirOwnTables) {
    Add("MODULE.DB", {{"Cabinet Number", 1},
                      {"Slot Position", 1},
                      {"Device Address", 410},
                      {"Loop Number", 1},
                      {"Function Flag", "L"},
                      {"Serial Number", "M410"},
                      {"Model", "CRVA-IO"},
                      {"Personality Code", 3}});
    Add("SENSOR.DB", {{"Cabinet Number", 1},
                      {"Slot Position", 1},
                      {"Device Address", 20},
                      {"Loop Number", 1},
                      {"Function Flag", "L"},
                      {"Serial Number", "S20"},
                      {"Model", "PHOTO"},
                      {"Base", 2}});
    // A keypad's serial number takes two steps: cabinet 1 and slot 3 lead to DOV_SEQ_NO 9 in
    // KEL_3.DB, then 9 and device index 3 lead to KEL_DEVICE.DB. The index is the hundreds of the
    // address, 300 giving 3.
    Add("KEL_3.DB", {{"CABINET_NO", 1}, {"SLOT_NO", 3}, {"DOV_SEQ_NO", 9}});
    Add("KEL_DEVICE.DB", {{"DOV_SEQ_NO", 9}, {"DEV_INDEX_NO", 3}, {"DEV_SERIAL_NO", "K300"}});
    Object(1, 3, 300, "Keypad_3", true, 99);
    Object(1, 1, 1001, "Analog_Sensor", true);
    Object(1, 1, 1002, "Analog_Module", true);
    // These two devices have no row in MODULE.DB or SENSOR.DB. Their ModelID leads to the name in
    // TAV_GLOBAL's Model.DB, and ModelType picks the column: 3 shows under Sensor, 300 under
    // Module.
    Add("LOOPDEVICE.DB",
        {{"CabinetNumber", 1}, {"SlotPosition", 1}, {"DeviceAddress", 1001}, {"ModelID", 11}});
    Add("LOOPDEVICE.DB",
        {{"CabinetNumber", 1}, {"SlotPosition", 1}, {"DeviceAddress", 1002}, {"ModelID", 12}});
    AddTo("TAV_GLOBAL", "Model.DB", {{"ModelID", 11}, {"Model", "OPTI-S"}, {"ModelType", 3}});
    AddTo("TAV_GLOBAL", "Model.DB", {{"ModelID", 12}, {"Model", "MOD-M"}, {"ModelType", 300}});
    TObjectGrid g;
    g.Open();
    EXPECT_EQ(g.CellText(RowOf(g, "Pull_410"), ObjectColumn::SerialNumber), "M410");
    EXPECT_EQ(g.CellText(RowOf(g, "Pull_410"), ObjectColumn::Module), "CRVA-IO");
    EXPECT_EQ(g.CellText(RowOf(g, "Pull_410"), ObjectColumn::Personality), "3");
    // Relay_510 shares cabinet, slot and flag with Pull_410 but has no MODULE.DB row, so an empty
    // cell shows that the address takes part in the match.
    EXPECT_EQ(g.CellText(RowOf(g, "Relay_510"), ObjectColumn::SerialNumber), "");
    EXPECT_EQ(g.CellText(RowOf(g, "Smoke_20"), ObjectColumn::SerialNumber), "S20");
    EXPECT_EQ(g.CellText(RowOf(g, "Smoke_20"), ObjectColumn::Sensor), "PHOTO");
    EXPECT_EQ(g.CellText(RowOf(g, "Smoke_20"), ObjectColumn::Base), "2");
    EXPECT_EQ(g.CellText(RowOf(g, "Keypad_3"), ObjectColumn::SerialNumber), "K300");
    EXPECT_EQ(g.CellText(RowOf(g, "Analog_Sensor"), ObjectColumn::Sensor), "OPTI-S");
    // No table row here supplies a base for this sensor; the text is a fixed default.
    EXPECT_EQ(g.CellText(RowOf(g, "Analog_Sensor"), ObjectColumn::Base), "STANDARD BASE");
    EXPECT_EQ(g.CellText(RowOf(g, "Analog_Sensor"), ObjectColumn::Module), "");
    EXPECT_EQ(g.CellText(RowOf(g, "Analog_Module"), ObjectColumn::Module), "MOD-M");
}

TEST_F(ObjectGridTest, TreeAndChoiceListsCarryTheirNumbers) {
    Add("KEL_3.DB", {{"CABINET_NO", 1}, {"SLOT_NO", 3}, {"DOV_SEQ_NO", 9}});
    Add("KEL_DEVICE.DB",
        {{"DOV_SEQ_NO", 9}, {"DEV_INDEX_NO", 2}, {"DEV_TYPE_CD", 6}, {"DEV_LABEL_STR", "Gate"}});
    // Device type 0 marks an entry that gets no node. Were it listed, there would be nine nodes
    // and the later indexes would shift.
    Add("KEL_DEVICE.DB", {{"DOV_SEQ_NO", 9}, {"DEV_INDEX_NO", 1}, {"DEV_TYPE_CD", 0}});
    const auto nodes = BuildCabinetTree();
    // The list is flat, with each parent before its children: the two cabinets are at 1 and 5,
    // their modules at 2, 3, 6 and 7, and the access device at 4, below its module.
    ASSERT_EQ(nodes.size(), 8u);
    EXPECT_EQ(nodes[1].text, "Cabinet 01 - 'Lobby'");
    EXPECT_EQ(nodes[1].code, "01");
    EXPECT_EQ(nodes[2].text, "0101   Q-CPU1      'CPU_1'");
    EXPECT_EQ(nodes[3].code, "0103");
    EXPECT_EQ(nodes[4].text, "01030200   PLAVEX  'Gate'");
    EXPECT_EQ(nodes[4].kind, TreeNodeKind::AccessDevice);
    // The parent is an index into the same list: 3 is module 0103, and 5 below is cabinet 02.
    EXPECT_EQ(nodes[4].parent, 3);
    EXPECT_EQ(nodes[7].kind, TreeNodeKind::OtherModule);
    EXPECT_EQ(nodes[7].parent, 5);

    const auto cabinets = CabinetChoices();
    ASSERT_EQ(cabinets.size(), 3u);
    // The entry for all cabinets stays first and the rest are sorted by label, so Annex, number 2,
    // precedes Lobby, number 1. A position in the list does not give the cabinet number; the
    // entry's own field does.
    EXPECT_EQ(cabinets[0].label, "ALL CABINETs");
    EXPECT_EQ(cabinets[1].label, "Annex");
    EXPECT_EQ(cabinets[1].cabinet, 2);
    const auto modules = ModuleChoices(2);
    ASSERT_EQ(modules.size(), 3u);
    EXPECT_EQ(modules[2].label, "Leds");
    EXPECT_EQ(modules[2].functionFlag, "A");
    std::vector<std::string> keys;
    const auto types = DeviceTypeChoices(&keys);
    ASSERT_EQ(types.size(), 3u);
    EXPECT_EQ(types[1].name, "HEAT");
    EXPECT_EQ(types[1].tavIndex, 2);
    // A key is the Tav Index and the CCU Index, each padded to three digits. "030030" can only
    // stem from the object with index 30, since DEV_TYPE.DB has no row for it.
    EXPECT_EQ(keys, (std::vector<std::string>{"001001", "002002", "030030"}));
}

TEST_F(ObjectGridTest, TheCabinetListReadsTheNumbersInItsLabelsAsNumbers) {
    // Starts at 3 because SetUp already uses 1 and 2. The labels take the numbers 3 to 9 in the
    // order given, which makes the expected pairs traceable.
    int number = 3;
    for (const char* label : {"Cab10", "Cab2", "Cab1", "Cab11", "Cab02", "Annex9", "Cab"})
        Add("CABINET.DB", {{"Cabinet Number", number++}, {"Cabinet Label", label}});
    std::vector<std::pair<std::string, int>> listed;
    for (const auto& c : CabinetChoices()) listed.emplace_back(c.label, c.cabinet);
    // Digits compare by value, so Cab2 comes before Cab10, where plain text order would reverse
    // them. Cab2 and Cab02 have equal values and stand side by side, and the bare Cab precedes its
    // numbered forms.
    EXPECT_EQ(listed, (std::vector<std::pair<std::string, int>>{{"ALL CABINETs", -1},
                                                                {"Annex", 2},
                                                                {"Annex9", 8},
                                                                {"Cab", 9},
                                                                {"Cab1", 5},
                                                                {"Cab2", 4},
                                                                {"Cab02", 7},
                                                                {"Cab10", 3},
                                                                {"Cab11", 6},
                                                                {"Lobby", 1}}));
}

TEST_F(ObjectGridTest, FindWithAndWithoutCaseFromTopAndCursor) {
    TObjectGrid g;
    g.Open();
    TFindSearch find(g);
    find.SetupFind({"Label Text", "Device Address", "Device Type", "Module", "Sensor", "Serial Number"});
    // Six names are offered and five are kept, so SetupFind leaves out a column it does not
    // search.
    ASSERT_EQ(find.Columns().size(), 5u);
    SearchFrom from = SearchFrom::Top;
    find.Shown();
    // A search from the top ignores the cursor row 4 passed in. The variable from is updated by
    // the call: a hit switches it to Cursor, so that the next call continues from there.
    auto r = find.FindNext("smoke", false, from, 4);
    ASSERT_EQ(r.kind, FindOutcome::Found);
    EXPECT_EQ(g.Row(r.row).label, "CPU_One");  // its device type is SMOKE
    EXPECT_EQ(from, SearchFrom::Cursor);
    // With case respected, neither the type SMOKE nor the label Smoke_20 matches "smoke", so the
    // search runs on into cabinet 2.
    r = find.FindNext("smoke", true, from, r.row);
    ASSERT_EQ(r.kind, FindOutcome::Found);
    EXPECT_EQ(g.Row(r.row).label, "smoke_annex");
    // The search goes on after the current row and does not wrap. On failure the row handed in
    // comes back and from returns to Top, so a repeated search would start over.
    r = find.FindNext("smoke", true, from, r.row);
    EXPECT_EQ(r.kind, FindOutcome::NotFound);
    EXPECT_EQ(g.Row(r.row).label, "smoke_annex");  // back where it began
    EXPECT_EQ(from, SearchFrom::Top);
    EXPECT_EQ(find.FindNext("", false, from, 0).kind, FindOutcome::NoText);

    // The first search after showing includes the current row.
    TFindSearch again(g);
    // A new search object counts as just shown, even without a call to Shown(). Otherwise the
    // search would begin below Pull_410 and miss it.
    again.SetupFind({"Device Address"});
    SearchFrom cursor = SearchFrom::Cursor;
    r = again.FindNext("410", false, cursor, RowOf(g, "Pull_410"));
    EXPECT_EQ(r.row, RowOf(g, "Pull_410"));

    int asked = 0;
    from = SearchFrom::Top;
    // The callback is asked during the search, and returning true stops it. The outcome is then
    // Cancelled, not NotFound, with the starting row handed back.
    r = find.FindNext("nowhere", false, from, 0, [&] { return ++asked >= 1; });
    EXPECT_EQ(r.kind, FindOutcome::Cancelled);
    EXPECT_EQ(r.row, 0u);
}

TEST(SearchHistory, KeepsThirtyNewestFirstAndMovesAnExistingItem) {
    qor::test::TempDir dir;
    TSearchHistory h;
    // Added in ascending order, so item30 ends up at the front and item1 at the back of a list
    // that is now exactly full.
    for (int i = 1; i <= 30; ++i) h.Add("item" + std::to_string(i));
    // Matching ignores case and the stored spelling wins: item5 moves to the front as it was, and
    // the size stays 30.
    h.Add("ITEM5");
    ASSERT_EQ(h.Items().size(), 30u);
    EXPECT_EQ(h.Items().front(), "item5");
    h.Add("new");
    ASSERT_EQ(h.Items().size(), 30u);
    EXPECT_EQ(h.Items().front(), "new");
    EXPECT_EQ(h.Items().back(), "item2");  // item1 dropped
    // An empty text is ignored, so the front entry does not change.
    h.Add("");
    EXPECT_EQ(h.Items().front(), "new");
    // The test does not create the folder "sub"; Save has to make it.
    const auto file = dir.Path() / "sub" / "SEARCH.DAT";
    h.Save(file);
    TSearchHistory back;
    back.Load(file);
    EXPECT_EQ(back.Items(), h.Items());
    // back still holds thirty items here, so an empty list shows that loading a missing file
    // clears the old contents.
    back.Load(dir.Path() / "missing.dat");
    EXPECT_TRUE(back.Items().empty());
}

}  // namespace
}  // namespace qor::objects
