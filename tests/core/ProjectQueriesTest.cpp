/*
 * Checks the filter texts and label rules used by project queries, then the queries themselves
 * against real tables in a generated installation. The text tests need no tables and call the
 * functions directly. The table tests add a few rows, call a query and then look at its result or
 * at the rows it changed. Where a query reports a problem, the expected message is scripted before
 * the call.
 */
#include <gtest/gtest.h>

#include "core/HelperLibraryBinding.h"
#include "core/KeySettings.h"
#include "core/ProjectQueries.h"
#include "core/PseudoFixture.h"

namespace qor::core::test {
namespace {

TEST(ProjectQueryTextsTest, FilterTexts) {
    // A quote inside a rail name is doubled, so O'Rail becomes 'O''Rail' and does not end the
    // literal early. A profile of -1 is written as it is.
    const std::pair<std::string, std::string> cases[] = {
        {PortType3Or9Filter(), "Port 1 Type = 3 OR Port 2 Type = 3 OR Port 1 Type = 9 OR Port 2 Type = 9"},
        {FirstAlarmPseudoFilter(), "Cabinet Number = 255 AND Slot Position = 0 AND Device Address = 2"},
        {FirstSlotFilter("Std Rail", 3), "RailType = 'Std Rail' AND DOVSlotProfile = 3"},
        {FirstSlotFilter("O'Rail", -1), "RailType = 'O''Rail' AND DOVSlotProfile = -1"},
        {AcMonitorFilter(12), "[Monitored Cabinet] = 12"},
        {UnassignedModuleFilter(), "[DOV Type] <> 'None' and ([DOV Address] IS NULL or [DOV Address] < 0)"},
        {UnassignedPointFilter(), "([DOV Address] IS NULL or [DOV Address] < 0)"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(text, expected);
}

TEST(ProjectQueryTextsTest, DatabaseTypeConditions) {
    // The run of three spaces after an inner OR is part of the expected text, as the comparison is
    // exact.
    const std::string sql4 =
        "([Database Type] = 'LPC40' OR (([Database Type] = 'LPC30' OR   [Database Type] = 'LPC20') AND "
        "[Bab Table Index] <> 17))";
    // The filter form differs from the SQL form: field names carry no brackets and values stand in
    // double quotes.
    const std::string filter5 =
        "(Database Type = \"LPC50\" OR ((Database Type = \"LPC40\" OR   Database Type = \"LPC30\" OR   "
        "Database Type = \"LPC20\") AND Bab Table Index <> 17))";
    struct Case {
        // One function pointer type lets the SQL, filter and TOLK variants share a single table of
        // cases, as all of them take a level and write into a string.
        void (*fn)(int, std::string&);
        int level;
        std::string expected;
    } cases[] = {
        {GetLoopCardDatabaseTypeSQL, 0, "[Database Type] = 'LPC10'"},
        {GetLoopCardDatabaseTypeSQL, 3,
         "([Database Type] = 'LPC30' OR ([Database Type] = 'LPC20' AND [Bab Table Index] <> 17))"},
        {GetLoopCardDatabaseTypeSQL, 4, sql4},
        {GetLoopCardDatabaseTypeFilter, 1, "Database Type = \"LPC20\""},
        {GetLoopCardDatabaseTypeFilter, 5, filter5},
        {GetLoopCardDatabaseTypeFilter, 6, "unchanged"},
        {GetTolkDatabaseTypeFilter, 100, "Database Type = \"TOLK\""},
        {GetTolkDatabaseTypeFilter, 103, "Database Type = \"TOLK\" OR Database Type = \"TOLK30\""},
        {GetTolkDatabaseTypeFilter, 105,
         "( Database Type = \"TOLK\" AND BAB Table Index <> 6 AND BAB Table Index <> 8 ) OR Database Type = "
         "\"TOLK30\" OR ( Database Type = \"TOLK40\" AND BAB Table Index <> 8 ) OR Database Type = "
         "\"TOLK50\""},
        {GetTolkDatabaseTypeFilter, 101, "unchanged"},
    };
    // For a level without a condition of its own, such as 6 for loop cards or 101 for TOLK, the
    // function must leave the caller's string alone.
    for (const auto& c : cases) {
        // The marker shows whether the function wrote anything; an empty string could not tell an
        // untouched result from a cleared one.
        std::string f = "unchanged";
        c.fn(c.level, f);
        EXPECT_EQ(f, c.expected) << c.level;
    }
}

TEST(ProjectQueryTextsTest, GeneratedLabelRules) {
    // With the first argument false and the second 5, 94 counts as another key while 95, 99 and
    // 113 do not. A true first argument or a zero second one rules it out for index 1.
    EXPECT_TRUE(IsOtherKey(false, 5, 94));
    for (int tav : {95, 99, 113}) EXPECT_FALSE(IsOtherKey(false, 5, tav)) << tav;
    EXPECT_FALSE(IsOtherKey(true, 5, 1));
    EXPECT_FALSE(IsOtherKey(false, 0, 1));
    // Index 113 has a default text at cabinet 255, slot 0 with the last argument true, yet none at
    // cabinet 1, slot 5 with it false.
    EXPECT_TRUE(HasDefaultPseudoText(255, 0, 113, true));
    EXPECT_TRUE(HasDefaultPseudoText(1, 5, 73, false));
    // 73 passes just above, so its neighbours 72 and 74 show that the rule picks single indexes
    // and not a range.
    for (int tav : {70, 72, 74, 78, 95, 99, 113, 184})
        EXPECT_FALSE(HasDefaultPseudoText(1, 5, tav, false)) << tav;
    EXPECT_FALSE(HasDefaultPseudoText(1, 0, 1, false));
}

// A separate suite name is needed because GoogleTest does not allow TEST and TEST_F to share one
// suite.
class ProjectQueriesTest : public PseudoFixture {};

TEST_F(ProjectQueriesTest, CabinetsPortsAndSlots) {
    AddCabinet(1);
    AddCabinet(2);
    AddDov(1, 3, "Q-PS/M");
    AddDov(2, 3, "Q-PS/M");
    AddDov(2, 4, "Q-HEB");
    // Cabinet 1 holds just a Q-PS/M and gives 1. Cabinet 2 also holds a Q-HEB and gives 2, which
    // is also the answer for cabinet 3, where no module was added.
    EXPECT_EQ(GetCabinetAudioWiringKind(1), 1);
    EXPECT_EQ(GetCabinetAudioWiringKind(2), 2);
    EXPECT_EQ(GetCabinetAudioWiringKind(3), 2);
    EXPECT_FALSE(AnyPortOfType3Or9("TAV_WORK"));
    // Type 9 on port 2 alone is enough, with port 1 left unset.
    AddWork("CABINET.DB", {{"Cabinet Number", 4}, {"Port 2 Type", 9}});
    EXPECT_TRUE(AnyPortOfType3Or9("TAV_WORK"));
    EXPECT_EQ(GetModuleReportTitle("P", "01.00.00", 2, 3),
              "Project: P   Version: 01.00.00   Cabinet: Cab2   Q-PS/M: Q-PS/M label");
    // Cabinet 9 does not exist, so its label and the module's type and label come out blank while
    // the fixed parts of the title stay.
    EXPECT_EQ(GetModuleReportTitle("P", "V", 9, 9), "Project: P   Version: V   Cabinet:    : ");

    AddGlobal("FirstSlot.DB", {{"RailType", "O'Rail"}, {"DOVSlotProfile", 2}, {"FirstSlotNo", 7}});
    // The quote in the rail name has to survive the filter for this row to be found.
    EXPECT_EQ(GetFirstSlotNumber("O'Rail", 2), 7);
    // With no matching row the answer falls back to 4.
    EXPECT_EQ(GetFirstSlotNumber("Missing", 2), 4);
    EXPECT_FALSE(HasUnassignedModuleAddresses());
    // A module of type None is ignored even with address -1, whereas the Q-LCD added next with the
    // same address counts.
    AddDov(1, 5, "None", -1);
    EXPECT_FALSE(HasUnassignedModuleAddresses());
    AddDov(1, 6, "Q-LCD", -1);
    EXPECT_TRUE(HasUnassignedModuleAddresses());
}

// A project counts as compiled only when every module in a slot and every object has its address: one
// never compiled holds blank addresses, one changed since holds negative ones.
TEST_F(ProjectQueriesTest, AModuleOrObjectWithoutItsAddressCountsAsUncompiled) {
    // A default-constructed Value is null, which is how an address that was never assigned is
    // stored.
    const db::Value blank;
    struct Case {
        const char* table;
        const char* dovType;  // the module's type; unused for an object
        db::Value address;
        bool unassigned;
    } cases[] = {
        {"DOV.DB", "Q-LCD", blank, true}, {"DOV.DB", "Q-LCD", -1, true},    {"DOV.DB", "Q-LCD", 0, false},
        {"DOV.DB", "Q-LCD", 7, false},    {"DOV.DB", "None", blank, false}, {"DOV.DB", "None", -1, false},
        {"OBJECT.DB", "", blank, true},   {"OBJECT.DB", "", -1, true},      {"OBJECT.DB", "", 0, false},
        {"OBJECT.DB", "", 7, false},
    };
    for (const Case& c : cases) {
        // All cases run inside one test and share its tables, so both are emptied to keep an
        // earlier row from deciding a later case.
        Empty("TAV_WORK", "DOV.DB");
        Empty("TAV_WORK", "OBJECT.DB");
        // A neighbour with its address, so that only the row of the case can decide.
        AddDov(1, 3, "Q-PS/M", 1);
        AddObject(1, 3, 0);
        // Wrapping the name in a string_view compares characters; comparing the two char pointers
        // would compare addresses.
        if (std::string_view(c.table) == "DOV.DB")
            AddDov(1, 4, c.dovType, c.address);
        else
            AddWork("OBJECT.DB", {{"Cabinet Number", 1},
                                  {"Slot Position", 4},
                                  {"Device Address", 0},
                                  {"Function Flag", "L"},
                                  {"DOV Address", c.address},
                                  {"Tav Index", 1},
                                  {"Label Text", "P"}});
        EXPECT_EQ(HasUnassignedModuleAddresses(), c.unassigned)
            << c.table << " " << c.dovType << " " << (c.address.IsNull() ? "blank" : c.address.AsText());
    }
}

TEST_F(ProjectQueriesTest, LoopModulesAndGroups) {
    AddWork("MODULE.DB", {{"Cabinet Number", 1},
                          {"Slot Position", 2},
                          {"Device Address", 380},
                          {"Loop Number", 2},
                          {"Function Flag", "L"},
                          {"Model", "CRVA-IO"}});
    EXPECT_TRUE(IsCrvaIOModuleAddress(1, 2, 380, nullptr, "L"));
    // The function flag is part of the match: the row was stored with "L", so "C" finds nothing at
    // the same address.
    EXPECT_FALSE(IsCrvaIOModuleAddress(1, 2, 380, nullptr, "C"));
    db::Table module("TAV_WORK", "MODULE.DB");
    // This filter hides the row at address 380, so the next check can pass only if the lookup gets
    // past it.
    module.SetFilter("[Device Address] = 1");
    module.SetFiltered(true);
    EXPECT_TRUE(IsCrvaIOModuleAddress(1, 2, 380, &module, "L"));  // the caller's filter is switched off
    // The lookup opened a table that the caller had not opened, and leaves it open.
    EXPECT_TRUE(module.Active());
    // Only address 380 has a module row, so these three give false through the same reused table.
    for (int addr : {125, 251, 501}) EXPECT_FALSE(IsCrvaIOModuleAddress(1, 2, addr, &module, "L"));

    AddWork("LOOPDEVICE.DB",
            {{"CabinetNumber", 1}, {"SlotPosition", 2}, {"DeviceAddress", 1001}, {"ModelID", 3225025}});
    // With a null table pointer the function still finds the row. The next address, 1002, has no
    // row and gives false.
    EXPECT_TRUE(IsLoopDeviceIOModel(1, 2, 1001, nullptr));
    EXPECT_FALSE(IsLoopDeviceIOModel(1, 2, 1002, nullptr));

    AddWork("AND.DB", {{"Group Address", 4}, {"Activation Event", 2}});
    // The stored event 2 comes back as 3 for second argument 27, while 28 and 29 give 0 for the
    // same group.
    EXPECT_EQ(GetGroupActivationEvent(4, 27), 3);
    EXPECT_EQ(GetGroupActivationEvent(4, 28), 0);
    EXPECT_EQ(GetGroupActivationEvent(4, 29), 0);
}

TEST_F(ProjectQueriesTest, PropertyTextOfAController) {
    AddWork("LPC.DB", {{"Cabinet Number", 1},
                       {"Slot Position", 2},
                       {"XMLProperty",
                        "<CONTROLLER><Other>5</Other><CC2ACapacitance>40</CC2ACapacitance></CONTROLLER>"}});
    db::Table lpc("TAV_WORK", "LPC.DB");
    lpc.Open();
    EXPECT_EQ(GetXMLPropertyInt(lpc, "XMLProperty", "CC2ACapacitance", "CONTROLLER"), 40);
    // An element that is not in the text reads as 0, the same as one that holds 0.
    EXPECT_EQ(GetXMLPropertyInt(lpc, "XMLProperty", "Missing", "CONTROLLER"), 0);
    // Writing rebuilds the text from the named property alone, so the Other element that was there
    // before is gone afterwards.
    SetXMLPropertyInt(lpc, "XMLProperty", "CC2ACapacitance", 12, "CONTROLLER");
    // The record is read again so that the check sees the stored text and not what the cursor held
    // before the write.
    lpc.Refresh();
    EXPECT_EQ(lpc.FieldByName("XMLProperty").AsString(),
              "<CONTROLLER><CC2ACapacitance>12</CC2ACapacitance></CONTROLLER>");
}

TEST_F(ProjectQueriesTest, AccessControlLabelsAndFirstAlarm) {
    // This row ties cabinet 1, slot 4 to sequence number 9, which leads to the device row added
    // next. Device index 2 there pairs with object address 235.
    AddWork("KEL_3.DB", {{"CABINET_NO", 1}, {"SLOT_NO", 4}, {"DOV_SEQ_NO", 9}});
    AddWork("KEL_DEVICE.DB", {{"DOV_SEQ_NO", 9}, {"DEV_INDEX_NO", 2}, {"DEV_LABEL_STR", "old"}});
    AddObject(1, 4, 235, "L", 95);  // device 2 of the module in slot 4
    AddObject(1, 5, 235, "L", 95);  // no module row: nothing changes
    CopyKelDeviceLabels();
    // The label "P235" was made by AddObject from the address, so finding it shows that "old" was
    // replaced.
    EXPECT_EQ(CountWork("KEL_DEVICE.DB", "DEV_LABEL_STR = 'P235'"), 1);

    // The message must be scripted before the call that raises it. The object at cabinet 255, slot
    // 0, device 2 is still missing at this point.
    prompt_
        .ExpectMessage(
            "SetFirstAlarmPseudo: Unable to find object\rCabinet = 255, Slot = 0, Device = 2\rAborting.")
        .Kind(ui::MsgKind::Error);
    EXPECT_FALSE(SetFirstAlarmPseudo("TAV_WORK"));
    AddObject(255, 0, 2);
    // A port of type 3 is present for the successful call, the condition that AnyPortOfType3Or9
    // tests.
    AddWork("CABINET.DB", {{"Cabinet Number", 1}, {"Port 1 Type", 3}});
    EXPECT_TRUE(SetFirstAlarmPseudo("TAV_WORK"));
    db::Table t("TAV_WORK", "OBJECT.DB");
    t.Open();
    // The key needs all four parts; "L" is the default flag that AddObject gave the row.
    ASSERT_TRUE(t.FindKey({255, 0, 2, "L"}));
    helper::MsgStringList list;
    LoadQTavMsgStringList(list, t, "Message");
    // The list counts from zero, so this is the fourth message string.
    EXPECT_EQ(list[3], "!!!!");
}

TEST_F(ProjectQueriesTest, AcPowerMonitors) {
    AddCabinet(1);                  // own power supply: the monitor row goes
    AddCabinet(2, "Q-ANN Series");  // annunciator: kept, DOV address taken from the point
    AddCabinet(3);                  // monitor point missing: reported
    for (int c : {1, 2, 3}) AddDov(c, 3, c == 3 ? "None" : "Q-PS/M");
    // The monitor point. Its DOV Address 42 is the value that must turn up in the monitor row of
    // cabinet 2.
    AddWork("OBJECT.DB", {{"Cabinet Number", 5},
                          {"Slot Position", 1},
                          {"Device Address", 7},
                          {"Function Flag", "L"},
                          {"DOV Address", 42},
                          {"Tav Index", 183}});
    // The rows start without a DOV Address, so a value found there later was filled in by the
    // check.
    auto monitor = [](int cab, int addr) {
        AddWork("ACMONITORS.DB", {{"Monitored Cabinet", cab},
                                  {"Cabinet Number", 5},
                                  {"Slot Position", 1},
                                  {"Device Address", addr}});
    };
    monitor(1, 7);
    monitor(2, 7);
    // No object exists at address 8, which makes this the row with the missing point.
    monitor(3, 8);
    prompt_
        .ExpectMessage(
            "AC Power Monitoring required for Cabinet Labeled: Cab3\n\rCorrect this problem in "
            "Cabinet Configuration!")
        .Kind(ui::MsgKind::Error);
    EXPECT_FALSE(CheckACPowerMonitors());
    // Of three rows one is left: that of cabinet 1 is not needed, and that of cabinet 3 is removed
    // along with the report.
    EXPECT_EQ(CountWork("ACMONITORS.DB"), 1);
    EXPECT_EQ(CountWork("ACMONITORS.DB", "[Monitored Cabinet] = 2 and [DOV Address] = 42"), 1);
    // The second run succeeds without a message, since the faulty row went during the first.
    EXPECT_TRUE(CheckACPowerMonitors());
}

TEST_F(ProjectQueriesTest, KeySettingsBlobs) {
    AddObject(1, 1, 1);
    db::Table t("TAV_WORK", "OBJECT.DB");
    t.Open();
    t.First();
    EXPECT_EQ(DefaultKeySettings("KeyPressures"), (KeySettings{1, 2, 3, 4, 0, 0, 0}));
    // The blob field of this table stands in for the parameters' blobs: any other name defaults to 0.
    EXPECT_EQ(ReadKeySettingsBlob(t, "Message"), (KeySettings{0, 0, 0, 0, 0, 0, 0}));
    // Writing takes effect only while the record is in edit mode, so the field must still be null
    // afterwards.
    WriteKeySettingsBlob({9, 9, 9, 9, 9, 9, 9}, t, "Message");  // browsing: nothing happens
    EXPECT_TRUE(t.FieldByName("Message").IsNull());
    t.Edit();
    // Each setting is stored as one byte: 256 + 6 = 262 keeps its low byte and comes back as 6.
    WriteKeySettingsBlob({5, 256 + 6, 7, 0, 1, 2, 3}, t, "Message");
    t.Post();
    EXPECT_EQ(t.FieldByName("Message").AsBytes(), (db::Bytes{5, 6, 7, 0, 1, 2, 3}));
    EXPECT_EQ(ReadKeySettingsBlob(t, "Message"), (KeySettings{5, 6, 7, 0, 1, 2, 3}));
    t.Edit();
    // A blob shorter than seven bytes is allowed, and the settings it does not reach read as 0.
    t.FieldByName("Message").SetAsBytes({3, 1, 4});
    t.Post();
    EXPECT_EQ(ReadKeySettingsBlob(t, "Message"), (KeySettings{3, 1, 4, 0, 0, 0, 0}));
}

}  // namespace
}  // namespace qor::core::test
