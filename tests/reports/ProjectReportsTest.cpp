// The cabinet and project configuration reports.
#include <gtest/gtest.h>

#include <algorithm>

#include "reports/ProjectReports.h"
#include "reports/ReportsFixture.h"

namespace qor::reports::test {
namespace {

using Strings = std::vector<std::string>;

// The value printed beside a caption; "<absent>" when the caption is not printed.
std::string ValueOf(const ReportDocument& d, const std::string& caption, int occurrence = 0) {
    // The occurrence counts down only on a caption match, because && stops earlier otherwise. It
    // runs over the whole document, so an index depends on which earlier blocks print that
    // caption. A row with a caption alone gives "", which stays distinct from "<absent>".
    for (const auto& row : d.Rows())
        if (!row.empty() && row[0] == caption && occurrence-- == 0) return row.size() > 1 ? row[1] : "";
    return "<absent>";
}

// Gives the whole first matching row, for lines with more than one value, or an empty vector when
// the caption is not printed.
std::vector<std::string> RowOf(const ReportDocument& d, const std::string& caption) {
    for (const auto& row : d.Rows())
        if (!row.empty() && row[0] == caption) return row;
    return {};
}

// Only the first cell of Heading bands is compared, so the same text in a detail row does not
// count.
bool HasHeading(const ReportDocument& d, const std::string& heading) {
    return std::any_of(d.bands.begin(), d.bands.end(), [&](const Band& b) {
        return b.kind == BandKind::Heading && !b.cells.empty() && b.cells[0].text == heading;
    });
}

TEST(CabinetValueTextTest, PortAndModuleLinesFollowTheirSettings) {
    // The settings are filled by position. Setting only the second flag gives "Send All events";
    // setting all three gives "Send only Abnormal events", so the abnormal setting wins when both
    // are on.
    const EcpSettings none{}, normal{false, true, false, 1}, both{true, true, true, 2},
        other{false, false, false, 7};
    // The battery text takes a pointer so that null can mean that there is no value, which is
    // different from 0, the large battery.
    const int smallBattery = 1, largeBattery = 0;
    struct Case {
        std::string got, expected;
    };
    // For the control center line the first argument selects the form: 1 gives TRUE or FALSE, 2
    // gives X or N/A. A true last argument blanks both. A logging value with no text of its own,
    // such as 7, reads as no logging.
    const Case cases[] = {
        {CardAccessText(nullptr), "N/A"},
        {CardAccessText(&none), "Send No events"},
        {CardAccessText(&normal), "Send All events"},
        {CardAccessText(&both), "Send only Abnormal events"},
        {CommandLoggingText(nullptr), "N/A"},
        {CommandLoggingText(&normal), "Log Partition Commands"},
        {CommandLoggingText(&both), "Log All Commands"},
        {CommandLoggingText(&other), "No Command Logging"},
        {ControlCenterText(1, nullptr, false), "N/A"},
        {ControlCenterText(1, &both, false), "TRUE"},
        {ControlCenterText(1, &none, false), "FALSE"},
        {ControlCenterText(2, &both, false), "X"},
        {ControlCenterText(2, &none, false), "N/A"},
        {ControlCenterText(1, &both, true), ""},
        {ControlCenterText(2, &both, true), ""},
        {BatteryTypeText(nullptr), "N/A"},
        {BatteryTypeText(&smallBattery), "< 30 Amp Hours"},
        {BatteryTypeText(&largeBattery), ">= 30 Amp Hours"},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(cases[i].got, cases[i].expected) << "case " << i;
}

TEST(ProjectValueTextTest, TimesKeysAndSourcesReadAsText) {
    struct Case {
        std::string got, expected;
    };
    // 3725 seconds are 3600 + 2 * 60 + 5. The reminder packs two times in tenths of a second: in
    // 0x0A14 the high byte 10 is 1 second on and the low byte 20 is 2 seconds off. 125 is seconds
    // for the user timeout but minutes for the test time. A key function past the named ones
    // prints its number.
    const Case cases[] = {
        {TroubleResoundText(3725), "1 hours 2 minutes 5 seconds"},
        {AcPowerDelayText(5400), "1 hours 30 minutes"},
        {ReminderTimesText(0x0A14, true), "1 seconds"},
        {ReminderTimesText(0x0A14, false), "2 seconds"},
        {ReminderTimesText(0x0F00, true), "1.5 seconds"},
        {UserTimeoutText(125), "2 minutes 5 seconds"},
        {TestTimeText(125), "02 : 05  (HH:MM)"},
        {KeyFunctionName(0), "Not Used"},
        {KeyFunctionName(3), "Panel/Trouble Silence"},
        {KeyFunctionName(10), "System Function 4"},
        {KeyFunctionName(12), "12"},
        {TimeSourceName(2), "Q-PARLON/NIST"},
        {TimeSourceName(5), ""},
        {TimeSourceName(7), "None"},
        {DateFormatText(2), "YYYYMMDD"},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(cases[i].got, cases[i].expected) << "case " << i;
}

class ProjectReportsTest : public ReportsFixture {};

TEST_F(ProjectReportsTest, CabinetBlocksShowPortsGatewaysAndModulesByTheirTypes) {
    // Port 2's filter and the display filters feed the X marks checked below, so a changed bit in
    // either moves those marks.
    AddCabinet(1, "Lobby",
               {{"Port 1 Type", 6},
                {"Port 2 Type", 4},
                {"Port 2 Filter", 0x101},
                {"Display Filters", 0x21},
                {"Audio Class Wiring", true},
                {"Control Center", true},
                {"UI Partition Routing", 2}});
    // This cabinet has no settings, no ECP row and no modules, so its block shows the defaults.
    AddCabinet(2, "Annex");
    // Routing 2 is named by the cabinet's UI routing and by the ECP row, so its label is expected
    // in both places.
    Add("TAV_WORK", "PART_ROUTING.DB", {{"PRouting ID", 2}, {"PRouting Label", "EAST WING"}});
    // Only port 2 gets an ECP row. Port 1 has none, which is why its lines read N/A.
    Add("TAV_WORK", "ECP.DB",
        {{"Cabinet Number", 1},
         {"Port Number", 2},
         {"Control Center", true},
         {"Primary Routing Index", 2},
         {"Send Normal CA Events", true},
         {"Send Abnormal CA Events", true},
         {"CommandLogging", 2}});
    // The meaning of Param 1 depends on the module: here 1 selects the small battery, while on the
    // Q-CPU below 2 reports the memory expansion card.
    AddModule(1, 3, "Q-PS/M", "Power", {{"Param 1", 1}});
    AddModule(1, 1, "Q-CPU", "CPU", {{"Param 1", 2}});

    ReportDocument d = CabinetReport(context_);
    EXPECT_EQ(d.title, "Cabinet Report");
    // Cabinet 1: port 1 of type 6 logs commands but is no gateway; port 2 of type 4 is both.
    EXPECT_EQ(ValueOf(d, "Label"), "Lobby");
    EXPECT_EQ(ValueOf(d, "Battery Type"), "< 30 Amp Hours");
    EXPECT_EQ(ValueOf(d, "Memory Expansion Card"), "True");
    EXPECT_EQ(ValueOf(d, "Class A Audio Supervision"), "True");
    EXPECT_EQ(ValueOf(d, "Use as Control Center"), "True");
    EXPECT_EQ(ValueOf(d, "Partition Filtering"), "EAST WING");
    EXPECT_EQ(ValueOf(d, "Primary", 0), "N/A");          // port 1: no ECP row
    EXPECT_EQ(ValueOf(d, "Command Logging", 0), "N/A");  // port 1
    EXPECT_EQ(ValueOf(d, "Primary", 1), "EAST WING");    // port 2
    EXPECT_EQ(ValueOf(d, "Control Center", 0), "X");     // only port 2 prints it
    // Port 1 is no gateway and does not print this line, so port 2 holds occurrence 0 here but
    // occurrence 1 for Command Logging.
    EXPECT_EQ(ValueOf(d, "Card Access Events", 0), "Send only Abnormal events");
    EXPECT_EQ(ValueOf(d, "Command Logging", 1), "Log All Commands");
    // Queue names of the project's market replace the default bin captions.
    EXPECT_EQ(ValueOf(d, "Alarm"), "X");
    EXPECT_EQ(ValueOf(d, "Service Device"), "X");
    EXPECT_EQ(ValueOf(d, "Service Group"), "");
    EXPECT_EQ(RowOf(d, "Commands"), (Strings{"Commands", "", "X"}));
    // Cabinet 2: both ports of type 0.
    EXPECT_EQ(ValueOf(d, "Battery Type", 1), "N/A");
    EXPECT_EQ(ValueOf(d, "Memory Expansion Card", 1), "False");
    // Occurrences 0 and 1 belong to the ports of cabinet 1. Ports of type 0 print no such line, so
    // there is no third one.
    EXPECT_EQ(ValueOf(d, "Primary", 2), "<absent>");
    // Counting the cells of whole rows also catches an N/A that appears or vanishes in a line no
    // other check names.
    int notAvailable = 0;
    for (const auto& row : d.Rows())
        notAvailable += static_cast<int>(std::count(row.begin(), row.end(), "N/A"));
    EXPECT_EQ(notAvailable, 2 + 2 + 20);  // port 1's two lines of cabinet 1, the battery and 20 port cells
    EXPECT_EQ(RowOf(d, "Q-QUIL /\nQ-FREL").size(), 3u);
    // Other loop controller names change the caption but not the layout: still a caption and two
    // values.
    EXPECT_EQ(RowOf(CabinetReport(context_, LoopControllerNamesFor(2)), "Q-BEMR1 /\nQ-FREL1").size(), 3u);

    context_.marketId = 10;
    ReportDocument market10 = CabinetReport(context_);
    // For this market the lines are gone altogether, not just blank, while the gateway heading
    // below stays.
    EXPECT_EQ(ValueOf(market10, "Use as Control Center"), "<absent>");
    EXPECT_EQ(ValueOf(market10, "Access Level Override"), "<absent>");
    EXPECT_EQ(ValueOf(market10, "Control Center"), "<absent>");
    EXPECT_TRUE(HasHeading(market10, "Gateway/RDU Settings"));
}

TEST_F(ProjectReportsTest, NoCabinetPrintsNothing) { EXPECT_FALSE(CabinetReport(context_).Prints()); }

TEST_F(ProjectReportsTest, ProjectParametersPrintAsReadableText) {
    {
        // The project record must already exist, since it is edited in place: Edit comes before
        // the field changes and Post writes them. The inner block ends the table's lifetime before
        // the report reads the project.
        db::Table pv("TAV_WORK", "PV_PROJ.DB");
        pv.Open();
        pv.First();
        pv.Edit();
        pv.FieldByName("Buzzer Reminder Timer").SetAsInteger(3725);
        pv.FieldByName("AC Power Fail Delay").SetAsInteger(5400);
        pv.FieldByName("Buzzer Reminder Def").SetAsInteger(0x0A14);
        // With both key fields null the report falls back to default functions and access level 0,
        // as Key 1 and Key 4 show below.
        pv.FieldByName("KeyPressures").Clear();
        pv.FieldByName("KeyAccessLvls").Clear();
        pv.FieldByName("SystemTimeSource").SetAsInteger(3);
        // 302 is cabinet 3, port 2 (3 * 100 + 2), so the cabinet added below must have number 3
        // for the name Tower to appear.
        pv.FieldByName("TimePortAddress").SetAsInteger(302);
        pv.FieldByName("User Label1").SetAsString("Plain label");
        pv.Post();
    }
    AddCabinet(3, "Tower", {{"Port 2 Type", 4}});
    ReportDocument d = ProjectConfigurationReport(context_);
    EXPECT_EQ(d.title, "Project Report");
    EXPECT_EQ(ValueOf(d, "Trouble Resound"), "1 hours 2 minutes 5 seconds");
    EXPECT_EQ(ValueOf(d, "AC Power Delay"), "1 hours 30 minutes");
    EXPECT_EQ(ValueOf(d, "On Time"), "1 seconds");
    EXPECT_EQ(ValueOf(d, "Off Time"), "2 seconds");
    EXPECT_EQ(RowOf(d, "Key 1"), (Strings{"Key 1", "Reset", "0"}));
    EXPECT_EQ(RowOf(d, "Key 4"), (Strings{"Key 4", "Drill", "0"}));
    EXPECT_EQ(ValueOf(d, "User Label Line 1"), "Plain label");
    EXPECT_EQ(ValueOf(d, "System Time Source:"), "Gateway");
    const std::string gateway = ValueOf(d, "Gateway Port Used as Time Source:");
    // Finding the text at position 0 makes this a prefix test; what follows the port number is
    // left open.
    EXPECT_EQ(gateway.rfind("Tower - Port 2 - ", 0), 0u) << gateway;
    EXPECT_EQ(ValueOf(d, "Orvane Analog Test Time of Day"), "<absent>");
    // Only the presence of the line is checked, not its value. The two spaces in the caption
    // matter, since captions are compared exactly.
    EXPECT_NE(ValueOf(d, "Control Center Comm Fault  Access Level Override"), "<absent>");
    context_.marketId = 10;
    // The project data is the same as above; the market alone removes the line.
    EXPECT_EQ(
        ValueOf(ProjectConfigurationReport(context_), "Control Center Comm Fault  Access Level Override"),
        "<absent>");
}

}  // namespace
}  // namespace qor::reports::test
