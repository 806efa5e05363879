/*
 * Checks how TPseudoManager turns library rows into points in OBJECT.DB, for single modules, the
 * project, cabinets, control centers and access control buses, and how a full rebuild treats the
 * points already there. The tests first write library rows and project rows, then run a manager,
 * then read the points back by cabinet, slot and device address. A rebuild marks old system points
 * through Is Selected Flag, adds or updates the points the modules define, and deletes what is
 * still marked. Rows must therefore be written before the manager runs, and the project group has
 * to exist for a rebuild.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "core/HelperLibraryBinding.h"
#include "core/PseudoFixture.h"
#include "core/PseudoPoints.h"

namespace qor::core::test {
namespace {

class RepseudoTest : public PseudoFixture {
  protected:
    // The project group with the first-alarm point, which every rebuild needs.
    void ProjectLibrary() {
        AddPseudo("PROJECT", 2, "FIRST_ALARM", 1002);
        AddText(1002, "First Alarm");
    }
    // Layout 1 and language 1033 are the pair that AddText writes, so both must change together.
    // With prepend set, module messages start with the eight-digit point text.
    std::unique_ptr<TPseudoManager> Manager(bool prepend = false) {
        return std::make_unique<TPseudoManager>("tav_global", "TAV_WORK", 1, 1033, prepend);
    }
    // An empty filter counts the whole table.
    static std::int64_t Points(const std::string& filter = "") { return CountWork("OBJECT.DB", filter); }
};

// Several module types share one library group. The last cases return the type itself: "Q-VUND"
// maps to "Q-VUN" but "Q-VUNX" does not, and "Q-CPU_CCP1" is not folded into "Q-CPU", so matching
// on a prefix alone would be wrong.
TEST_F(RepseudoTest, GroupOfModuleType) {
    const std::pair<const char*, const char*> cases[] = {
        {"Q-LCDXL", "Q-LCD"},  {"Q-ANNCPU", "Q-CPU"},        {"XTR-QAU95", "Q-MULQ"},
        {"Q-QUIL1", "Q-BEMR"}, {"Q-BEMR", "Q-BEMR"},         {"Q-PARLON2", "Q-PARLON"},
        {"Q-ZA8", "AMP"},      {"XQ-TOLK5", "Q-TOLK"},       {"Q-VUND", "Q-VUN"},
        {"Q-KEL", "Q-KEL"},    {"Q-CPU_CCP1", "Q-CPU_CCP1"}, {"Q-VUNX", "Q-VUNX"}};
    for (auto [type, group] : cases) EXPECT_EQ(PseudoGroupOfModuleType(type), group) << type;
}

TEST_F(RepseudoTest, ModulePointsWithAndWithoutAddress) {
    AddPseudo("Q-LCD", 1, "LCD_TROUBLE", 10, 7);
    AddText(10, "Display\r\nTrouble\r\n");
    {
        auto m = Manager(true);
        m->AddModulePseudoPoints(3, 1, 5, "L", "Q-LCDXL", false);
        // Address -1 means the module has none: DOV Address is stored as null and the prefix
        // becomes eight zeros. The last argument ends up in Label Edit.
        m->AddModulePseudoPoints(4, 2, -1, "L", "Q-LCD", true);
    }
    db::Table t;
    ASSERT_TRUE(FindPoint(t, 3, 1, 1));
    EXPECT_EQ(t.FieldByName("Label Text").AsString(), "LCD_TROUBLE_03_01");
    EXPECT_EQ(t.FieldByName("DOV Address").AsInteger(), 5);
    EXPECT_EQ(t.FieldByName("Routing Index").AsInteger(), 7);
    EXPECT_EQ(t.FieldByName("AltAnnunciationRouteID").AsInteger(), 7);
    EXPECT_FALSE(t.FieldByName("Is Selected Flag").AsBoolean());
    auto msg = Message(t);
    // The prefix is cabinet 03, DOV address 05 and device address 0001; the slot is not part of
    // it. The line break that ends the library text is dropped, the one inside it stays.
    EXPECT_EQ(msg[1], "03050001Display\r\nTrouble");
    EXPECT_EQ(msg[2], "03050001");

    ASSERT_TRUE(FindPoint(t, 4, 2, 1));
    EXPECT_TRUE(t.FieldByName("DOV Address").IsNull());
    EXPECT_TRUE(t.FieldByName("Label Edit").AsBoolean());
    msg = Message(t);
    EXPECT_EQ(msg[1], "00000000Display\r\nTrouble");
    EXPECT_EQ(msg[2], "");  // the no-address text is never written as the point text
}

TEST_F(RepseudoTest, ProjectPointsAndNumberedPoints) {
    AddPseudo("PROJECT", 3, "GROUND", 30);
    AddText(30, "Ground Fault");
    AddPseudo("CFGMISMATCH", 300, "CFG_", 31);
    AddText(31, "Mismatch 01 of 01");
    AddPseudo("BEMRINCOMPAT", 400, "BEMR_", 32);
    AddText(32, "Incompatible");
    {
        auto m = Manager(true);
        m->AddProjectPseudoPoints();
    }
    db::Table t;
    // Project points live under cabinet 255, slot 0, with the library ID as device address.
    ASSERT_TRUE(FindPoint(t, 255, 0, 3));
    EXPECT_EQ(t.FieldByName("Label Text").AsString(), "GROUND_00_00");
    EXPECT_EQ(t.FieldByName("DOV Address").AsInteger(), 0);
    EXPECT_EQ(Message(t)[1], "Ground Fault");  // no prefix for project points
    EXPECT_EQ(Message(t)[2], "00000003");

    // Numbered points add their number to the library ID, so 300 + 7 gives address 307 and label
    // "CFG_07".
    ASSERT_TRUE(FindPoint(t, 255, 0, 307));
    EXPECT_EQ(t.FieldByName("Label Text").AsString(), "CFG_07");
    // The number replaces the first "01" in the text; the one after "of" is left alone.
    EXPECT_EQ(Message(t)[1], "Mismatch 07 of 01");
    // Here the text is 00, the point number 07 and the device address 0307.
    EXPECT_EQ(Message(t)[2], "00070307");
    ASSERT_TRUE(FindPoint(t, 255, 0, 419));
    EXPECT_EQ(Message(t)[1], "Incompatible");
    // One point comes from the PROJECT group and 19 from each of the two numbered groups, whose
    // last addresses are 319 and 419.
    EXPECT_EQ(Points("[Cabinet Number] = 255"), 1 + 19 + 19);
}

TEST_F(RepseudoTest, CommFaultPointsPerCabinetAndLastOneDeleted) {
    AddPseudo("PANELCOMMFAULT", 100, "COMM_", 40);
    AddText(40, "Panel 01 Comm");
    for (int c : {1, 2, 3}) AddCabinet(c);
    auto m = Manager();
    EXPECT_EQ(m->GetCabinetCount(), 3);
    m->AddPanelCommFaultPoints();
    db::Table t;
    // The address is the library ID plus the cabinet number, 100 + 2, and the cabinet number also
    // replaces the "01" in the message.
    ASSERT_TRUE(FindPoint(t, 255, 0, 102));
    EXPECT_EQ(t.FieldByName("Label Text").AsString(), "COMM_02");
    EXPECT_EQ(Message(t)[1], "Panel 02 Comm");
    EXPECT_EQ(Message(t)[2], "00000102");
    EXPECT_EQ(Points(), 3);
    m->DeleteLastCabinetPoint();
    EXPECT_EQ(Points(), 2);
    // Of cabinets 1 to 3 the highest one loses its point, 100 + 3.
    EXPECT_EQ(Points("[Device Address] = 103"), 0);
}

TEST_F(RepseudoTest, ControlCenterLabelsUseTheCabinetNumber) {
    // Just the integer placeholder and the doubled percent sign are expanded: for cabinet 3, "%d"
    // gives "3", "%02d" gives "03" and "%%" gives "%".
    AddPseudo("Q-CPU_CC", 613, "CC%d_TROUBLE%%", 50);
    AddPseudo("Q-CPU_CCP2", 615, "CC%02d_P2 %s", 51);
    AddCabinet(3, "Q-CAB", true);
    // Port 2 is a control center and brings in the group Q-CPU_CCP2; port 1 is not.
    AddWork("ECP.DB", {{"Cabinet Number", 3}, {"Port Number", 2}, {"Control Center", true}});
    AddWork("ECP.DB", {{"Cabinet Number", 3}, {"Port Number", 1}, {"Control Center", false}});
    Manager()->AddControlCenterPoints();
    db::Table t;
    ASSERT_TRUE(FindPoint(t, 3, 1, 613));
    EXPECT_EQ(t.FieldByName("Label Text").AsString(), "CC3_TROUBLE%");
    ASSERT_TRUE(FindPoint(t, 3, 1, 615));
    EXPECT_EQ(t.FieldByName("Label Text").AsString(), "CC03_P2 %s");  // library text is never a format
    EXPECT_EQ(Points(), 2);
}

TEST_F(RepseudoTest, RebuildKeepsUserEditsAndRemovesStalePoints) {
    ProjectLibrary();
    AddPseudo("Q-CPU", 1, "CPU_TROUBLE", 60);
    AddText(60, "CPU Trouble");
    // Library ID 205 of this group ends up at device address 75, not 205, which the check after
    // the rebuilds shows.
    AddPseudo("Q-KEL", 205, "KEL_TAMPER", 61);
    AddPseudo("AMP", 3, "AMP_ZONE", 62);
    AddCabinet(1);
    AddDov(1, 1, "Q-CPU", 1);
    // A slot of type "None" is an empty place and must not produce points.
    AddDov(1, 2, "None", 0);
    AddDov(1, 4, "Q-KEL", 4);
    AddDov(1, 6, "Q-ZA8", 6);
    ASSERT_TRUE(Manager()->RebuildPseudoPoints());
    ASSERT_TRUE(Manager()->RebuildPseudoPoints());  // a second rebuild updates the same rows
    EXPECT_EQ(Points("[Slot Position] = 2"), 0);
    EXPECT_EQ(Points("[Slot Position] = 4"), 1);
    EXPECT_EQ(Points("[Slot Position] = 4 and [Device Address] = 75"), 1);

    // The user edits the CPU point's label and message; a stale system point and user objects exist.
    db::Table t;
    // The label and the message are changed directly in the row, with Text Edited set, to imitate
    // a user's edit that the next rebuild has to respect.
    ASSERT_TRUE(FindPoint(t, 1, 1, 1));
    t.Edit();
    t.FieldByName("Label Text").SetAsString("MY LABEL");
    t.FieldByName("Text Edited").SetAsInteger(3);
    helper::MsgStringList mine = {"", "my text", "", ""};
    SaveQTavMsgStringList(mine, t, "Message");
    t.Post();
    // Closing the table makes the later FindPoint open it afresh, after the rebuild has changed
    // the rows.
    t.Close();
    AddSystemPoint(1, 1, 9);  // system point no module defines any more
    // A user object on an ordinary module survives the rebuild. The next one has the same device
    // address 20 but sits on the amplifier in slot 6, where it is deleted.
    AddWork("OBJECT.DB", {{"Cabinet Number", 1},
                          {"Slot Position", 1},
                          {"Device Address", 20},
                          {"Function Flag", "L"},
                          {"DOV Address", 1},
                          {"Label Edit", true}});
    AddWork("OBJECT.DB", {{"Cabinet Number", 1},
                          {"Slot Position", 6},
                          {"Device Address", 20},
                          {"Function Flag", "L"},
                          {"DOV Address", 6},
                          {"Label Edit", true}});
    AddSystemPoint(1, 1, 11, 113);  // excluded device type: never marked

    // Records the progress texts in order, so the test can tell that deletion is announced before
    // the first module.
    struct Status : PseudoStatus {
        std::vector<std::string> shown;
        bool hidden = false;
        void Show(const std::string& text) override { shown.push_back(text); }
        void Hide() override { hidden = true; }
    } status;
    {
        auto m = Manager();
        ASSERT_TRUE(m->RebuildPseudoPoints(&status));
        EXPECT_EQ(m->ErrorText(), "");
    }
    EXPECT_TRUE(status.hidden);
    EXPECT_EQ(status.shown.front(), "Deleting old Pseudo Points");
    EXPECT_EQ(status.shown[1], "Adding Pseudo Points for DOV in Cabinet 1 Slot 1");

    ASSERT_TRUE(FindPoint(t, 1, 1, 1));
    EXPECT_EQ(t.FieldByName("Label Text").AsString(), "MY LABEL");
    EXPECT_EQ(Message(t)[1], "my text");
    EXPECT_EQ(Points("[Slot Position] = 1 and [Device Address] = 9"), 0);
    EXPECT_EQ(Points("[Slot Position] = 1 and [Device Address] = 20"), 1);
    EXPECT_EQ(Points("[Slot Position] = 1 and [Device Address] = 11"), 1);
    EXPECT_EQ(Points("[Slot Position] = 6 and [Device Address] = 20"), 0);  // zoned amplifier
    EXPECT_EQ(Points("[Slot Position] = 6 and [Device Address] = 3"), 1);
    // No mark may outlive a successful rebuild, since a row left marked would count as stale.
    EXPECT_EQ(Points("[Is Selected Flag] = True"), 0);
}

TEST_F(RepseudoTest, MissingTranslationLeavesTheMessage) {
    // Message 99 has no translation row. The label must still be written, while the stored message
    // stays instead of being blanked.
    AddPseudo("Q-CPU", 1, "CPU_TROUBLE", 99);
    AddObject(1, 1, 1);
    db::Table t;
    ASSERT_TRUE(FindPoint(t, 1, 1, 1));
    t.Edit();
    helper::MsgStringList old = {"", "old", "01010001", ""};
    SaveQTavMsgStringList(old, t, "Message");
    t.Post();
    Manager(true)->AddModulePseudoPoints(1, 1, 1, "L", "Q-CPU", false);
    // The manager wrote through its own tables while this one stayed open, so the rows are read
    // again before the check.
    t.Refresh();
    ASSERT_TRUE(FindPoint(t, 1, 1, 1));
    EXPECT_EQ(Message(t)[1], "old");
    EXPECT_EQ(t.FieldByName("Label Text").AsString(), "CPU_TROUBLE_01_01");
}

TEST_F(RepseudoTest, AccessControlBusPoints) {
    ProjectLibrary();
    AddPseudo("VYRO", 10, "DOOR", 70, 3, 95);
    AddPseudo("VYRO", 35, "ACCESS", 71, 3, 95);
    AddPseudo("PLAVEX", 1, "KEYPAD", 72, 3, 99);
    AddText(71, "Access");
    AddCabinet(2);
    AddDov(2, 5, "Q-KEL", 8);
    // KEL_3.DB ties cabinet 2, slot 5 to the sequence number 77, and KEL_DEVICE.DB lists the bus
    // devices under that number.
    AddWork("KEL_3.DB", {{"CABINET_NO", 2}, {"SLOT_NO", 5}, {"DOV_SEQ_NO", 77}});
    AddWork("KEL_DEVICE.DB", {{"DOV_SEQ_NO", 77}, {"DEV_INDEX_NO", 1}, {"DEV_TYPE_CD", 4}});
    AddWork("KEL_DEVICE.DB", {{"DOV_SEQ_NO", 77}, {"DEV_INDEX_NO", 2}, {"DEV_TYPE_CD", 6}});
    AddWork("KEL_DEVICE.DB", {{"DOV_SEQ_NO", 77}, {"DEV_INDEX_NO", 3}, {"DEV_TYPE_CD", 0}});
    ASSERT_TRUE(Manager(true)->RebuildPseudoPoints());
    db::Table t;
    // A bus point's address is 100 times the device index plus the library ID: device 1 with ID 10
    // gives 110, and device 2 with ID 1 gives 201.
    ASSERT_TRUE(FindPoint(t, 2, 5, 110));
    EXPECT_TRUE(t.FieldByName("Label Edit").AsBoolean());
    EXPECT_TRUE(t.FieldByName("Label Text").IsNull());  // the door's label is the user's
    ASSERT_TRUE(FindPoint(t, 2, 5, 135));
    // Bus labels carry a third number, the device index, after cabinet and slot.
    EXPECT_EQ(t.FieldByName("Label Text").AsString(), "ACCESS_02_05_01");
    EXPECT_EQ(Message(t)[1], "02080135Access");
    ASSERT_TRUE(FindPoint(t, 2, 5, 201));
    EXPECT_EQ(t.FieldByName("Label Text").AsString(), "KEYPAD_02_05_02");
    // Device 3 has type 0 and gets no points, so nothing exists from address 300 up.
    EXPECT_EQ(Points("[Device Address] >= 300 and [Cabinet Number] = 2"), 0);
}

TEST_F(RepseudoTest, NoBusPointsWithoutAccessControlTables) {
    ProjectLibrary();
    AddPseudo("VYRO", 35, "ACCESS", 71, 3, 95);
    AddDov(2, 5, "Q-KEL", 8);
    AddWork("KEL_3.DB", {{"CABINET_NO", 2}, {"SLOT_NO", 5}, {"DOV_SEQ_NO", 77}});
    AddWork("KEL_DEVICE.DB", {{"DOV_SEQ_NO", 77}, {"DEV_INDEX_NO", 1}, {"DEV_TYPE_CD", 4}});
    // The table is removed after its rows were written, so it is the absent table, not absent
    // data, that keeps the bus points away. The rebuild must still succeed.
    std::filesystem::remove(installation_->Work() / "KEL_3.DB");
    ASSERT_TRUE(Manager()->RebuildPseudoPoints());
    EXPECT_EQ(Points("[Cabinet Number] = 2"), 0);
}

TEST_F(RepseudoTest, FailedRebuildReportsAndKeepsMarkedRows) {
    ProjectLibrary();
    // The stem is 40 characters long; with "_01_01" the label would need 46, so adding the point
    // fails in the middle of the rebuild.
    AddPseudo("Q-CPU", 1, "A_LABEL_THAT_FILLS_ALL_FORTY_CHARACTERS_", 60);
    AddDov(1, 1, "Q-CPU", 1);
    AddSystemPoint(1, 1, 9);
    auto m = Manager();
    EXPECT_FALSE(m->RebuildPseudoPoints());
    EXPECT_EQ(m->ErrorText(), "Error Adding Pseudo Points to Object Table!");
    // The failure comes after marking and before deletion, so the stale point is still there with
    // its mark set.
    EXPECT_EQ(Points("[Device Address] = 9 and [Is Selected Flag] = True"), 1);
}

}  // namespace
}  // namespace qor::core::test
