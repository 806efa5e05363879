// The label, rule, object, partition and DOV reports and the criteria they take.
#include <gtest/gtest.h>

#include "platform/db/Query.h"
#include "reports/ObjectReports.h"
#include "reports/ReportsFixture.h"

namespace qor::reports::test {
namespace {

using Strings = std::vector<std::string>;

// The count is read back through a fresh query, so a test sees what a report really left in the
// table. COUNT(*) yields one row even for an empty table, so the first field can be read without
// checking for an end of data.
std::int64_t TempObjRows() {
    db::Query q("TAV_TEMP", "SELECT COUNT(*) FROM \"TEMP_OBJ.DB\"");
    q.Open();
    return q.Fields(0).AsInteger();
}

// The tests share one data set, and many expected counts and texts follow from it: one object
// without a label, one unused label, one rule with an input and an output, and one with an output
// only. A change to SmallProject therefore shifts expectations in several tests at once.
class ObjectReportsTest : public ReportsFixture {
  protected:
    // Cabinet 1 "Lobby" with a loop controller in slot 4 at DOV address 5; objects on it, one a label
    // with a quote; two rules.
    void SmallProject() {
        AddCabinet(1, "Lobby");
        AddModule(1, 4, "Q-LCX", "Loop A", {{"DOV Address", 5}});
        // The arguments are cabinet, slot, device address, function flag, DOV address, Tav index
        // and label. The first five form the key by which modules and rules find the object.
        AddObject(1, 4, 12, "L", 5, 1, "SMOKE 1");
        AddObject(1, 4, 13, "L", 5, 1, "SOUNDER \"N\"");
        AddObject(1, 4, 14, "L", 5, 1, "SPARE");
        AddObject(1, 4, 15, "L", 5, 1, "");
        AddObject(1, 4, 16, "L", 5, 0, "");  // no Tav index: not an object without a label
        AddRule(1, "FIRE", "SMOKE 1 -> SOUNDER \"N\"");
        AddRule(2, "SILENCE", "SWITCH -> SOUNDER \"N\" OFF");
        // Rule 1 takes device 12 as input and drives device 13; rule 2 only drives device 13.
        // Device 14 is in neither, which makes SPARE the unused label.
        AddRuleObject("RULE_IN.DB", 1, 1, 4, 12, "L", 5);
        AddRuleObject("RO_DEV.DB", 1, 1, 4, 13, "L", 5, {{"Object Command", 2}});
        AddRuleObject("RO_DEV.DB", 2, 1, 4, 13, "L", 5, {{"Object Command", 2}});
    }
};

TEST_F(ObjectReportsTest, ObjectsWithoutLabelsListTheUnlabelledObjectsWithTheirModule) {
    SmallProject();
    // Only device 15 qualifies: 12 to 14 have labels and 16 has no Tav index.
    ReportDocument d = ObjectsWithoutLabelsReport(context_);
    ASSERT_EQ(d.Rows().size(), 1u);
    // The fourth cell is taken from the row itself, so its text is left open while the other five
    // are fixed.
    EXPECT_EQ(d.Rows()[0], (Strings{"Lobby", "Loop A", "Q-LCX", d.Rows()[0][3], "15", "4"}));
}

// A key an earlier run left in the scratch table.
void LeaveScratchKey() {
    // No object in the tests that call this has this key, so it can't change which labels count as
    // unused. It only shows whether the report clears rows it did not write.
    Add("TAV_TEMP", "TEMP_OBJ.DB",
        {{"Cabinet Number", 9},
         {"Slot Position", 9},
         {"Device Address", 9},
         {"Function Flag", "L"},
         {"DOV Address", 9}});
}

TEST_F(ObjectReportsTest, UnusedLabelsLeaveOutInputsAndOutputsAndEmptyTheScratchTable) {
    SmallProject();
    LeaveScratchKey();
    ReportDocument d = UnusedObjectLabelsReport(context_);
    EXPECT_EQ(Column(d, 0), Strings{"SPARE"});
    EXPECT_EQ(d.headerLabel, "Project: DEMO Version: V1    1 Objects Unused");
    // Zero covers both the key left beforehand and whatever the report wrote itself.
    EXPECT_EQ(TempObjRows(), 0);
    // Every labelled object used: the count reads 0 and nothing prints.
    AddRuleObject("RULE_IN.DB", 2, 1, 4, 14, "L", 5);
    // Device 14 is now an input of rule 2, so the last unused label is gone. The header is still
    // built with its count although the report does not print.
    ReportDocument none = UnusedObjectLabelsReport(context_);
    EXPECT_EQ(none.headerLabel, "Project: DEMO Version: V1    0 Objects Unused");
    EXPECT_FALSE(none.Prints());
}

TEST_F(ObjectReportsTest, TheScratchTableIsEmptiedRowByRowWhenItsDeleteFails) {
    SmallProject();
    LeaveScratchKey();
    // The second argument replaces the statement that empties the scratch table. It names a table
    // that does not exist, so the statement fails and the same end result has to come from the
    // fallback.
    ReportDocument d = UnusedObjectLabelsReport(context_, "DELETE FROM Temp_Obj_Missing");
    EXPECT_EQ(Column(d, 0), Strings{"SPARE"});
    EXPECT_EQ(TempObjRows(), 0);
}

TEST_F(ObjectReportsTest, UnusedLabelsNameTheCabinetModuleAndDeviceTypeThatEachObjectsKeyMatches) {
    AddCabinet(1, "Lobby");
    // Two modules share a slot and flag: the first in the order of DOV.DB's key names the objects there,
    // though it was added last.
    AddModule(1, 4, "Q-LCX", "Segment 2", {{"Rail Segment", 2}});
    AddModule(1, 4, "Q-LCX", "Segment 1", {{"Rail Segment", 1}});
    AddModule(1, 4, "Q-LCX", "Flag D", {{"Function Flag", "D"}});
    // Cabinet 2 is never added, so the cabinet and module cells stay blank, yet the row is kept
    // and its device type is still found through Tav index 1.
    AddObject(2, 4, 12, "L", 5, 1, "NO CABINET");
    // Tav index 30000 has no device type, which leaves only that cell blank.
    AddObject(1, 4, 13, "L", 5, 30000, "NO TYPE");
    AddObject(1, 4, 12, "L", 5, 1, "SMOKE");
    AddObject(1, 4, 11, "D", 5, 1, "DRIVER");
    // The expected name is read from the global table instead of being written here. Several rows
    // may share a Tav index, so the lowest CCU Index decides.
    db::Query type("TAV_GLOBAL",
                   "SELECT \"Device Type\" FROM \"DEV_TYPE.DB\" WHERE \"Tav Index\" = 1 ORDER BY "
                   "\"CCU Index\" LIMIT 1");
    type.Open();
    const std::string smoke = type.Fields(0).AsString();
    // An empty name would make a found type look the same as the missing one expected for NO TYPE.
    ASSERT_FALSE(smoke.empty());
    // The objects were added in exactly the reverse of the expected order, so insertion order
    // can't pass for key order.
    ReportDocument d = UnusedObjectLabelsReport(context_);
    // In the order of the objects' keys: cabinet, slot, device address, flag, DOV address.
    EXPECT_EQ(d.Rows(), (std::vector<Strings>{{"DRIVER", "Lobby", "Flag D", smoke, "4", "11"},
                                              {"SMOKE", "Lobby", "Segment 1", smoke, "4", "12"},
                                              {"NO TYPE", "Lobby", "Segment 1", "", "4", "13"},
                                              {"NO CABINET", "", "", smoke, "4", "12"}}));
    EXPECT_EQ(d.headerLabel, "Project: DEMO Version: V1    4 Objects Unused");
}

TEST_F(ObjectReportsTest, ALabelWithAQuoteFindsItsObjectAndItsRules) {
    SmallProject();
    EXPECT_EQ(LabelCriteriaRefusal(context_, ""), "You did not enter any label.");
    // The quotes in this label would close a quoted SQL literal and make the condition true for
    // every row. Getting the refusal shows that the whole text is compared as a label.
    EXPECT_EQ(LabelCriteriaRefusal(context_, "NOBODY\" OR \"\"=\""),
              "There is not object with label - \"NOBODY\" OR \"\"=\"\" for current project.");
    EXPECT_EQ(LabelCriteriaRefusal(context_, "SPARE"),
              "There are not any rules for object with label - \"SPARE\".");
    // No value means no refusal: the label exists and at least one rule uses it.
    EXPECT_EQ(LabelCriteriaRefusal(context_, "SOUNDER \"N\""), std::nullopt);
    ReportDocument d = LabelInRulesReport(context_, "SOUNDER \"N\"");
    EXPECT_EQ(d.title, "Object Label Used in Rule");
    EXPECT_EQ(d.headerLabel, "Project: DEMO Version: V1    Object Label: SOUNDER \"N\"");
    EXPECT_EQ(Column(d, 0), (Strings{"SMOKE 1 -> SOUNDER \"N\"", "SWITCH -> SOUNDER \"N\" OFF"}));
    // SMOKE 1 is only an input, so this covers the input side; the label above is only an output.
    EXPECT_EQ(Column(LabelInRulesReport(context_, "SMOKE 1"), 0), Strings{"SMOKE 1 -> SOUNDER \"N\""});
}

TEST_F(ObjectReportsTest, RulesReportPrintsEachRuleWithItsInputsAndOutputs) {
    SmallProject();
    // This row turns object command 2 for Tav index 1 into the ON expected for the sounder.
    Add("TAV_GLOBAL", "OCOMMAND.DB",
        {{"Tav Index", 1}, {"Object Command", 2}, {"Object Index", 0}, {"Tav Command", "ON"}});
    AddObject(1, 4, 20, "L", 5, 43, "LAMP");
    AddObject(1, 4, 21, "L", 5, 9999, "ODD");
    AddRuleObject("RO_DEV.DB", 2, 1, 4, 20, "L", 5, {{"Object Command", 1}, {"Attribute", 2}});
    AddRuleObject("RO_DEV.DB", 2, 1, 4, 21, "L", 5, {{"Object Command", 1}});
    // ODD is now both input and output of rule 2, and its Tav index 9999 has no device type. The
    // two roles show that differently: blank as an input, "FindKey error" as an output.
    AddRuleObject("RULE_IN.DB", 2, 1, 4, 21, "L", 5);
    EXPECT_EQ(RuleLabels(context_), (Strings{"< All >", "FIRE", "SILENCE"}));

    ReportDocument fire = RulesReport(context_, "FIRE");
    EXPECT_EQ(fire.headerLabel, "Project: DEMO Version: V1  Rule Label: FIRE");
    EXPECT_TRUE(fire.versionLabel.empty());
    const auto rows = fire.Rows();
    // One row for the rule text, one for its input and one for its output, in that order.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], Strings{"SMOKE 1 -> SOUNDER \"N\""});
    EXPECT_EQ(rows[1][0], "SMOKE 1");
    EXPECT_EQ(rows[1][4], "Lobby (01)");
    EXPECT_EQ(rows[1][5], "Loop A (04)");
    EXPECT_EQ(rows[2][0], "SOUNDER \"N\"");
    EXPECT_EQ(rows[2][6], "ON");

    const auto silence = RulesReport(context_, "SILENCE").Rows();
    // The rule text, the input ODD, then the outputs SOUNDER, LAMP and ODD at indexes 2 to 4.
    ASSERT_EQ(silence.size(), 1u + 1u + 3u);
    EXPECT_EQ(silence[1][0], "ODD");
    EXPECT_EQ(silence[1][2], "");  // an input without a device type
    EXPECT_EQ(silence[3][0], "LAMP");
    EXPECT_EQ(silence[3][6], "SLOWBLINK");
    EXPECT_EQ(silence[4][2], "FindKey error");
    EXPECT_EQ(RulesReport(context_, "< All >").Rows().size(), 3u + 5u);
}

TEST_F(ObjectReportsTest, ObjectReportListsACabinetsModuleOrTheLogicGroupsByLogicalAddress) {
    SmallProject();
    AddModule(1, 6, "Q-KEL", "Doors", {{"DOV Address", 7}});
    AddObject(1, 6, 1, "L", 7, 200, "DOOR 1",
              {{"Message", MessageBlob({"Extended", "Front\r\nDoor", "FD", "1A!"})}});
    AddObject(0, 0, 5, "G", 27, 70, "AND 5");
    AddCabinet(2, "Lobby");
    // Equal labels are listed once per cabinet, not merged.
    EXPECT_EQ(ObjectCabinetChoices(context_), (Strings{"<Logic Groups>", "Lobby", "Lobby"}));
    // A label shared by two cabinets resolves to the lower number; the logic groups entry resolves
    // to 0, the cabinet number their objects carry.
    EXPECT_EQ(CabinetNumberOfLabel(context_, "Lobby"), 1);
    EXPECT_EQ(CabinetNumberOfLabel(context_, kLogicGroupsEntry), 0);
    EXPECT_EQ(ModuleChoices(context_, 1), (Strings{"< All >", "Doors", "Loop A"}));

    ReportDocument all = ObjectReport(context_, 1, "< All >");
    EXPECT_EQ(all.headerLabel, "Project: DEMO Version: V1     Cabinet: Lobby     DOV: < All >");
    // The logical address is two digits of cabinet, two of DOV address and four of device address:
    // 1, 5 and 12 give 01050012. The slot plays no part. Objects without a label or a Tav index
    // are listed too.
    EXPECT_EQ(Column(all, 0),
              (Strings{"01050012", "01050013", "01050014", "01050015", "01050016", "01070001"}));
    ReportDocument doors = ObjectReport(context_, 1, "Doors");
    ASSERT_EQ(doors.Rows().size(), 1u);
    // The line break inside the message becomes a single space.
    EXPECT_EQ(doors.Rows()[0][4], "Front Door");
    EXPECT_EQ(doors.Rows()[0][5], "1-10!");
    // The message is a panel text: it prints in the project's primary-language font.
    EXPECT_TRUE(doors.bands[0].cells[4].languageFont);
    EXPECT_FALSE(doors.bands[0].cells[3].languageFont);
    ReportDocument groups = ObjectReport(context_, 0, "< All >");
    EXPECT_EQ(groups.headerLabel, "Project: DEMO Version: V1     Cabinet:      DOV: < All >");
    EXPECT_EQ(Column(groups, 0), Strings{"00270005"});
    // A cabinet without objects still names itself.
    ReportDocument empty = ObjectReport(context_, 2, "< All >");
    EXPECT_EQ(empty.headerLabel, "Project: DEMO Version: V1     Cabinet: Lobby     DOV: < All >");
    EXPECT_TRUE(empty.Rows().empty());
}

TEST_F(ObjectReportsTest, SecurityDevicesOutsideEveryPartitionAreListed) {
    AddCabinet(1, "Lobby");
    // Tav indexes 200 and 205 count as security devices while 199 and 206 do not, so the four
    // objects test both ends of the range.
    AddObject(1, 6, 1, "L", 7, 200, "IN PARTITION");
    AddObject(1, 6, 2, "L", 7, 205, "IN ZONE ONLY");
    AddObject(1, 6, 3, "L", 7, 199, "NOT SECURITY");
    AddObject(1, 6, 4, "L", 7, 206, "NOT SECURITY EITHER");
    // The first five fields repeat the object's key, so a changed slot or DOV address above must
    // be changed here too. Group DOV alone tells a partition from a zone.
    auto member = [](int device, int kind) {
        Add("TAV_WORK", "LOGICDEV.DB",
            {{"Cabinet Number", 1},
             {"Slot Position", 6},
             {"Device Address", device},
             {"Function Flag", "L"},
             {"DOV Address", 7},
             {"Group Address", 1},
             {"Group DOV", kind}});
    };
    member(1, objects::kPartitionCode);
    member(2, objects::kZoneCode);
    ReportDocument d = SecurityDevicesNotInPartitionReport(context_);
    EXPECT_EQ(Column(d, 0), Strings{"IN ZONE ONLY"});
    // Device 2 is now in a zone and a partition; the partition membership is enough to drop it
    // from the list.
    member(2, objects::kPartitionCode);
    ReportDocument none = SecurityDevicesNotInPartitionReport(context_);
    EXPECT_TRUE(none.Rows().empty());
    // Unlike the unused labels report, this one prints even with no rows.
    EXPECT_TRUE(none.Prints());
}

TEST_F(ObjectReportsTest, TheCabinetChoicesReadTheNumbersInTheLabelsAsNumbers) {
    int number = 1;
    // Compared as plain text, Cab10 would come before Cab2. Annex gets the highest cabinet number
    // yet sorts first, so the label decides the order.
    for (const char* label : {"Cab10", "Cab2", "Cab1", "Annex"}) AddCabinet(number++, label);
    EXPECT_EQ(ObjectCabinetChoices(context_), (Strings{"<Logic Groups>", "Annex", "Cab1", "Cab2", "Cab10"}));
    EXPECT_EQ(DovCabinetChoices(context_), (Strings{"< All >", "Annex", "Cab1", "Cab2", "Cab10"}));
}

TEST_F(ObjectReportsTest, DovReportListsTheModulesOfTheChosenCabinet) {
    AddCabinet(1, "Lobby");
    AddCabinet(2, "Lobby");
    AddCabinet(3, "Annex");
    // Param 2 holds 3 and leads to the Q-HEB in slot 3 of the same cabinet, hence "Q-HEB (3)" on
    // the Amp row.
    AddModule(1, 2, "Q-ZA50", "Amp", {{"Param 2", 3}});
    AddModule(1, 3, "Q-HEB", "Audio");
    // A module of type None is left out of the report.
    AddModule(1, 5, "None", "");
    AddModule(2, 2, "Q-CPU", "Second lobby");
    AddModule(3, 2, "Q-CPU", "Annex CPU");
    EXPECT_EQ(DovCabinetChoices(context_), (Strings{"< All >", "Annex", "Lobby", "Lobby"}));
    // Two cabinets are called Lobby; only the modules of the first are listed.
    ReportDocument lobby = DovReport(context_, "Lobby");
    EXPECT_EQ(lobby.headerLabel, "Project: DEMO Version: V1       Cabinet: Lobby");
    EXPECT_EQ(Column(lobby, 2), (Strings{"Amp", "Audio"}));
    EXPECT_EQ(Column(lobby, 6), (Strings{"Q-HEB (3)", ""}));
    // With all cabinets chosen the rows follow the cabinet numbers, so Annex comes last here
    // though it leads the choices.
    EXPECT_EQ(Column(DovReport(context_, "< All >"), 2),
              (Strings{"Amp", "Audio", "Second lobby", "Annex CPU"}));
}

}  // namespace
}  // namespace qor::reports::test
