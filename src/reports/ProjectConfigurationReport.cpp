// The project configuration report.
#include <cstdio>

#include "core/CommonRoutines.h"
#include "core/KeySettings.h"
#include "core/ProjectData.h"
#include "core/SharedTableFields.h"
#include "platform/db/BoundStatements.h"
#include "platform/db/NullableValues.h"
#include "platform/db/Query.h"
#include "platform/db/Table.h"
#include "reports/ProjectReports.h"

namespace qor::reports {

namespace cabinetfield = core::cabinetfield;

// Builds a document of headings and caption/value lines from the first row of PV_PROJ.DB, together
// with lookups in the global tables, the loaded project data and the cabinet table. The small
// functions that come first turn a stored number into its printed text and touch no table, so they
// can be called in any order. The report function opens the project row once, reads fields through
// short lambdas and adds bands in print order. A lookup that finds no row leaves its value empty
// and the line still prints.
std::string KeyFunctionName(int value) {
    static const char* const kNames[] = {"Not Used",
                                         "Reset",
                                         "Alarm Silence",
                                         "Panel/Trouble Silence",
                                         "Drill",
                                         "Lamp Test",
                                         "Alternate Sensitivity",
                                         "System Function 1",
                                         "System Function 2",
                                         "System Function 3",
                                         "System Function 4"};
    // A value the table does not name prints as its number, so the page never hides a stored setting.
    if (value < 0 || value > 10) return std::to_string(value);
    return kNames[value];
}

// Codes 5 and 6, like any other code without a case, give an empty text, so the caption prints
// with nothing after it. Code 3 is also tested by the report itself, which then adds the gateway
// line; keep the two in step.
std::string TimeSourceName(int value) {
    switch (value) {
        case 0:
            return "Q-LCD User Interface";
        case 1:
            return "Q-PARLON/NELB";
        case 2:
            return "Q-PARLON/NIST";
        case 3:
            return "Gateway";
        case 4:
            return "Input Circuit";
        case 7:
            return "None";
        default:
            return "";
    }
}

std::string DateFormatText(int value) {
    switch (value) {
        case 0:
            return "MMDDYYYY";
        case 1:
            return "DDMMYYYY";
        case 2:
            return "YYYYMMDD";
        default:
            return "";
    }
}

// Seconds left over after whole minutes are dropped: 11130 gives h = 3 and m = 185 - 180 = 5, so
// "3 hours 5 minutes".
std::string AcPowerDelayText(long long seconds) {
    const long long h = seconds / 3600;
    const long long m = seconds / 60 - 60 * h;
    return std::to_string(h) + " hours " + std::to_string(m) + " minutes";
}

// Keeps the remainder at each step, so nothing is lost: 5430 gives "1 hours 30 minutes 30
// seconds".
std::string TroubleResoundText(long long seconds) {
    return std::to_string(seconds / 3600) + " hours " + std::to_string((seconds % 3600) / 60) + " minutes " +
           std::to_string(seconds % 60) + " seconds";
}

// Minutes are not carried into hours: 3900 gives "65 minutes 0 seconds".
std::string UserTimeoutText(long long seconds) {
    return std::to_string(seconds / 60) + " minutes " + std::to_string(seconds % 60) + " seconds";
}

// One number packs two times in tenths of a second, the on time in bits 8 to 15 and the off time
// in bits 0 to 7. 0x0F05 gives 15 tenths, "1.5 seconds", for on and 5 tenths, "0.5 seconds", for
// off; 20 tenths print as "2 seconds" without a decimal.
std::string ReminderTimesText(long long definition, bool onTime) {
    const long long tenths = onTime ? (definition >> 8) & 0xFF : definition & 0xFF;
    std::string text = std::to_string(tenths / 10);
    if (tenths % 10) text += "." + std::to_string(tenths % 10);
    return text + " seconds";
}

std::string TestTimeText(long long minutes) {
    char text[40];
    // The precision of 2 pads with zeros, so 125 minutes give "02 : 05  (HH:MM)".
    std::snprintf(text, sizeof text, "%2.2lld : %2.2lld  (HH:MM)", minutes / 60, minutes % 60);
    return text;
}

ReportDocument ProjectConfigurationReport(const ReportContext& c) {
    ReportDocument d = NewReport(c, "Project Report", Orientation::Portrait, false);
    db::Table pv("TAV_WORK", "PV_PROJ.DB", c.Session());
    pv.SetReadOnly(true);
    pv.Open();
    // Without a project row there is nothing to read, so the document goes back without any of the
    // sections below.
    if (pv.IsEmpty()) return d;
    pv.First();
    // These lambdas hold the table by reference and read its current row, so the table has to stay
    // open and on this record until the last line is added.
    auto text = [&pv](const char* field) { return pv.FieldByName(field).AsString(); };
    auto number = [&pv](const char* field) { return pv.FieldByName(field).AsInteger(); };
    auto isTrue = [&pv](const char* field) {
        const db::Field& f = pv.FieldByName(field);
        return db::BoolOr(f);
    };
    auto heading = [&d](const char* title) { d.Add(BandKind::Heading, {{title, 100, true}}); };
    // The two widths add up to 100, the full line; the value is always cell 1, which the user
    // label lines rely on.
    auto line = [&d](std::string caption, std::string value) {
        d.Add(BandKind::Detail, {{std::move(caption), 45}, {std::move(value), 55}});
    };

    // Declared outside the block so that they outlive the query; both stay empty when no project
    // matches the name and version.
    std::string conversionDate, revision;
    {
        db::Query p(
            "TAV_GLOBAL",
            "SELECT \"Conversion Date\", \"Revision\" FROM \"PROJECT.DB\" WHERE \"Project Name\" = ? AND "
            "\"Version Number\" = ?",
            c.Session());
        // The values follow the order of the question marks, name before version.
        db::BindValues(p, {db::Value(c.projectName), db::Value(c.projectVersion)});
        p.Open();
        if (!p.IsEmpty()) {
            conversionDate = p.Fields(0).AsString();
            revision = p.Fields(1).AsString();
        }
    }
    heading("PROJECT");
    line("Conversion Date", conversionDate);
    line("Revisions", revision);
    for (int n = 1; n <= 2; ++n) {
        std::string label;
        // The blob text has precedence; the plain label field is read only when the blob yields an
        // empty text.
        core::ReadBlobText(label, pv, "New User Label" + std::to_string(n));
        if (label.empty()) label = text(n == 1 ? "User Label1" : "User Label2");
        line("User Label Line " + std::to_string(n), label);
        // The band changed here is the one just added by line(), so no other band may be added in
        // between.
        d.bands.back().cells[1].languageFont = true;
    }
    line("Project Description", text("Description"));

    heading("OPERATIONS");
    const std::string market = text("Market Place Name");
    line("Market Place Name", market);
    std::string primary, secondary;
    // The language names come from the loaded project data, not from the table; without that data
    // both lines print empty.
    if (core::ProjectDataExists()) {
        primary = core::ProjectData().PrimaryLanguage.Name;
        secondary = core::ProjectData().SecondaryLanguage.Name;
    }
    line("Primary Language", primary);
    line("Secondary Language", secondary);
    line("Date Format", DateFormatText(static_cast<int>(number("Date Format"))));
    line("Waterflow Silence", LogicalText(pv.FieldByName("Waterflow Silence")));
    line("Zone Resound Inhibit", number("Zone Resound Inhibit") != 0 ? "True" : "False");
    line("Standalone Mode", isTrue("Degraded Mode") ? "True" : "False");
    line("Restore Event on Disable", isTrue("RestoreEventOnDisable") ? "True" : "False");
    // Only 2 selects "Audible Only"; every other stored value prints as "Visual & Audible".
    line("Alarm Silence", number("Alarm Silence Response") == 2 ? "Audible Only" : "Visual & Audible");
    line("Drill Response", number("Drill Response") == 2 ? "Audible Only" : "Visual & Audible");
    // Tests a single bit of the option word: 2 and 3 print "True", 1 and 4 print "False", and a
    // null field prints "False".
    line("Standalone Alarm During dB Download",
         !pv.FieldByName("DOVOptions").IsNull() && (number("DOVOptions") & 2) ? "True" : "False");
    line("Re-evaluate SET Priorities on Restore",
         !pv.FieldByName("OtherOptions").IsNull() && (number("OtherOptions") & 1) ? "True" : "False");

    heading("TIMING");
    // Whole minutes only: 150 seconds print as "2 minutes".
    line("Auto Signal Silence", std::to_string(number("Drill Cut Off") / 60) + " minutes");
    line("Silence Inhibit", std::to_string(number("SW Inhibit") / 60) + " minutes");
    line("Page Inhibit", std::to_string(number("Page Inhibit")) + " seconds");
    line("AC Power Delay", AcPowerDelayText(number("AC Power Fail Delay")));
    line("Trouble Resound", TroubleResoundText(number("Buzzer Reminder Timer")));
    line("Alarm Silence Cancel Delay", std::to_string(number("AS Cancel Delay Timer")) + " seconds");
    line("Test Timeout Period", std::to_string(number("Test Timeout Period")) + " minutes");
    line("User Timeout", UserTimeoutText(number("User Timeout Period")));
    line("Two Stage Time", std::to_string(number("Two Stage Time")) + " seconds");
    // The comparison is exact, so any other market name leaves the line out altogether.
    if (market == "European") line("Orvane Analog Test Time of Day", TestTimeText(number("VunTestTime")));

    heading("NETWORK");
    std::string baud;
    {
        db::Query b("TAV_GLOBAL", "SELECT \"Baud Description\" FROM \"BAUD.DB\" WHERE \"Baud\" = ?",
                    c.Session());
        // The project row stores the baud code; the query exchanges it for the description to
        // print.
        b.SetParam(1, pv.FieldByName("Panel Panel Baud").AsValue());
        b.Open();
        if (!b.IsEmpty()) baud = b.Fields(0).AsString();
    }
    line("Network Data Class", text("Communications Class"));
    line("Network Baud Rate", baud);
    line("Network Audio Class", text("Audio Class"));

    // Added directly because the heading lambda makes only one cell; the widths 45, 35 and 20 are
    // repeated in the key rows so that the columns line up.
    d.Add(BandKind::Heading,
          {{"KEY FUNCTIONS", 45, true}, {"Key Function", 35, true}, {"Access Level", 20, true}});
    // Two parallel lists: entry k of each belongs to key k + 1, so both need at least four
    // entries.
    const core::KeySettings keys = core::ReadKeySettingsBlob(pv, core::kKeyPressuresField);
    const core::KeySettings levels = core::ReadKeySettingsBlob(pv, core::kKeyAccessLevelsField);
    for (int k = 0; k < 4; ++k)
        d.Add(BandKind::Detail, {{"Key " + std::to_string(k + 1), 45},
                                 {KeyFunctionName(keys[static_cast<std::size_t>(k)]), 35},
                                 {std::to_string(levels[static_cast<std::size_t>(k)]), 20}});
    // An empty line takes the place of the override line here, so the section has the same number
    // of lines either way.
    if (c.IsMarket10())
        line("", "");
    else
        line("Control Center Comm Fault  Access Level Override",
             isTrue("CC Access Level Override") ? "True" : "False");

    heading("TROUBLE REMINDER");
    line("On Time", ReminderTimesText(number("Buzzer Reminder Def"), true));
    line("Off Time", ReminderTimesText(number("Buzzer Reminder Def"), false));

    heading("TIME SYNCHRONIZATION");
    const long long source = number("SystemTimeSource");
    line("System Time Source:", TimeSourceName(static_cast<int>(source)));
    line("Check time after each network communications:", isTrue("PostCommTimeCheck") ? "TRUE" : "FALSE");
    line("Ignore time differences less than:", std::to_string(number("IgnoreTimeDifference")) + " seconds");
    line("Time Zone:", text("TimeZoneName"));
    if (source == 3) {
        // Without a time-synchronisation port the line names none.
        std::string gateway;
        const long long address = number("TimePortAddress");
        if (address > 0) {
            // The address is the cabinet number times 100 plus the port: 1201 is cabinet 12, port
            // 1, and 1202 is cabinet 12, port 2. Any remainder other than 1 counts as port 2.
            const long long cabinet = address / 100;
            const int port = address - 100 * cabinet == 1 ? 1 : 2;
            // The port number is part of a column name, which a parameter cannot supply; it can
            // only be 1 or 2 here. The left join keeps the cabinet's row when its port type has no
            // description, so the cabinet and port still print.
            db::Query g(
                "TAV_WORK",
                std::string("SELECT c." + cabinetfield::kCabinetLabel +
                            ", t.\"Printer Type Description\" FROM \"CABINET.DB\" c "
                            "LEFT JOIN \":TAV_GLOBAL:PTR_TYPE.DB\" t ON t.\"Printer Type\" = c.\"Port ") +
                    std::to_string(port) + " Type\" WHERE c." + cabinetfield::kCabinetNumber + " = ?",
                c.Session());
            g.SetParam(1, db::Value(static_cast<std::int64_t>(cabinet)));
            g.Open();
            if (!g.IsEmpty())
                gateway = g.Fields(0).AsString() + " - Port " + std::to_string(port) + " - " +
                          g.Fields(1).AsString();
        }
        line("Gateway Port Used as Time Source:", gateway);
    }
    return d;
}

}  // namespace qor::reports
