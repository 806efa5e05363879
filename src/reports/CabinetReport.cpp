// The cabinet report.
#include <map>
#include <optional>
#include <tuple>

#include "core/ModuleTypes.h"
#include "core/SharedTableFields.h"
#include "platform/db/Query.h"
#include "reports/ProjectReports.h"

namespace qor::reports {

namespace dovfield = core::dovfield;
namespace cabinetfield = core::cabinetfield;

// Builds owned strings, so the result does not depend on the lifetime of what CorvelModels
// returns.
LoopControllerNames LoopControllerNamesFor(int editionKind) {
    const core::moduletype::CorvelModelNames names = core::moduletype::CorvelModels(editionKind);
    return {std::string(names.first), std::string(names.second)};
}

// The abnormal flag is tested first and therefore wins when both flags are set. A null pointer
// means that the port has no row in ECP.DB.
std::string CardAccessText(const EcpSettings* ecp) {
    if (!ecp) return "N/A";
    if (ecp->sendAbnormal) return "Send only Abnormal events";
    if (ecp->sendNormal) return "Send All events";
    return "Send No events";
}

// Values other than 1 and 2, zero included, read as no logging. Null is kept apart from them as
// "N/A".
std::string CommandLoggingText(const EcpSettings* ecp) {
    if (!ecp) return "N/A";
    switch (ecp->commandLogging) {
        case 1:
            return "Log Partition Commands";
        case 2:
            return "Log All Commands";
        default:
            return "No Command Logging";
    }
}

// The two ports word the same flag differently. Port 1 prints TRUE or FALSE and keeps "N/A" for
// missing settings, while the other port prints "X" when the flag is set and "N/A" both for a
// cleared flag and for missing settings.
std::string ControlCenterText(int port, const EcpSettings* ecp, bool market10) {
    if (market10) return "";
    if (port == 1) return ecp ? (ecp->controlCenter ? "TRUE" : "FALSE") : "N/A";
    return ecp && ecp->controlCenter ? "X" : "N/A";
}

// Just the value 1 selects the small battery; any other stored value, 0 included, reads as 30 amp
// hours or more. Null means that no matching power supply row was found for the cabinet.
std::string BatteryTypeText(const int* param1) {
    if (!param1) return "N/A";
    return *param1 == 1 ? "< 30 Amp Hours" : ">= 30 Amp Hours";
}

namespace {

// The defaults differ only in the blank: `port` captions the rows of the port options and
// `display` those of the display options. A queue name found in the database replaces both.
struct QueueCaptions {
    std::array<std::string, 4> port{"Bin 1", "Bin 2", "Bin 3", "Bin 4"};
    std::array<std::string, 4> display{"Bin1", "Bin2", "Bin3", "Bin4"};
};

// Goes from the project's market name to the market's ID and from there to its queue names. A
// project without a matching market keeps all the defaults, and a queue without a row keeps its
// own.
QueueCaptions ReadQueueCaptions(const ReportContext& c) {
    QueueCaptions captions;
    // Only the first 25 characters of the project's market name take part in the comparison, so a
    // longer name still finds its market by that prefix.
    db::Query market("TAV_WORK",
                     "SELECT m.\"Market Place ID\" FROM \"PV_PROJ.DB\" p JOIN \":TAV_GLOBAL:MARKET.DB\" m ON "
                     "m.\"Market Place Name\" = SUBSTR(p.\"Market Place Name\", 1, 25) LIMIT 1",
                     c.Session());
    market.Open();
    if (market.IsEmpty()) return captions;
    db::Query queues("TAV_GLOBAL",
                     "SELECT \"Queue\", \"Name\" FROM \"QUEUES.DB\" WHERE \"Market Place ID\" = ?",
                     c.Session());
    queues.SetParam(1, market.Fields(0).AsValue());
    queues.OpenForEach([&] {
        const auto n = queues.Fields(0).AsInteger();
        // Queue numbers count from 1 and the arrays from 0, so queue 3 fills index 2. Numbers
        // outside 1 to 4 are dropped here because they would index past the arrays.
        if (n < 1 || n > 4) return;
        captions.port[static_cast<std::size_t>(n - 1)] = queues.Fields(1).AsString();
        captions.display[static_cast<std::size_t>(n - 1)] = queues.Fields(1).AsString();
    });
    return captions;
}

std::string Mark(long long bits, long long bit) { return (bits & bit) ? "X" : ""; }

// These three tests sort the port type codes. Each gateway type also logs commands, type 6 logs
// commands without being a gateway, and only types 4 and 10 send card access events. The port
// sections below choose their lines by these answers.
bool IsGateway(long long t) { return t == 4 || t == 5 || t == 7 || t == 10 || t == 11; }
bool LogsCommands(long long t) { return t == 4 || t == 5 || t == 6 || t == 7 || t == 10 || t == 11; }
bool SendsCardAccess(long long t) { return t == 4 || t == 10; }

}  // namespace

// Loads the small tables into maps first, then runs one joined query over the cabinets and lays
// out a complete block for each row. The maps serve lookups by cabinet, by cabinet and port, or by
// routing index, which saves a query for each cabinet.
ReportDocument CabinetReport(const ReportContext& c, const LoopControllerNames& controllers) {
    ReportDocument d = NewReport(c, "Cabinet Report", Orientation::Portrait, false);
    const QueueCaptions queues = ReadQueueCaptions(c);

    // `primary` and `alternate` are indexes into PART_ROUTING.DB, not texts; partitionRoute
    // resolves them when the port is printed.
    struct EcpRow {
        EcpSettings settings;
        long long primary = 0, alternate = 0;
    };
    // Keyed by cabinet and port number, with ports counted from 1. Should two rows share a key,
    // the one read later replaces the other.
    std::map<std::pair<long long, long long>, EcpRow> ecp;
    {
        db::Query q(
            "TAV_WORK",
            "SELECT \"Cabinet Number\", \"Port Number\", \"Control Center\", \"Send Normal CA Events\", "
            "\"Send Abnormal CA Events\", \"CommandLogging\", \"Primary Routing Index\", "
            "\"Alternate Routing Index\" FROM \"ECP.DB\"",
            c.Session());
        q.OpenForEach([&] {
            ecp[{q.Fields(0).AsInteger(), q.Fields(1).AsInteger()}] =
                EcpRow{EcpSettings{q.Fields(2).AsBoolean(), q.Fields(3).AsBoolean(), q.Fields(4).AsBoolean(),
                                   static_cast<int>(q.Fields(5).AsInteger())},
                       q.Fields(6).AsInteger(), q.Fields(7).AsInteger()};
        });
    }
    std::map<long long, int> battery;     // cabinet -> "Param 1" of its power supply
    std::map<long long, bool> expansion;  // cabinet -> memory expansion card
    {
        // One query serves both maps: slot 3 holds the power supply and slot 1 tells about the
        // memory expansion, each judged by its own test below.
        db::Query q("TAV_WORK",
                    "SELECT " + dovfield::kCabinetNumber + ", " + dovfield::kSlotPosition + ", " +
                        dovfield::kRailSegment + ", " + dovfield::kDovType + ", " + dovfield::kParam1 +
                        " "
                        "FROM \"DOV.DB\" WHERE " +
                        dovfield::kFunctionFlag + " = 'L' AND " + dovfield::kSlotPosition + " IN (1, 3)",
                    c.Session());
        q.OpenForEach([&] {
            const long long cabinet = q.Fields(0).AsInteger();
            const long long slot = q.Fields(1).AsInteger();
            // Slot 3 counts only on rail segment 1 and only when the type is the power supply.
            // Otherwise the cabinet gets no entry, which later prints as "N/A".
            if (slot == 3 && q.Fields(2).AsInteger() == 1 &&
                q.Fields(3).AsString() == core::moduletype::kPowerSupply)
                battery[cabinet] = static_cast<int>(q.Fields(4).AsInteger());
            // Only cabinets with the card are entered, so the report can ask by count() alone.
            if (slot == 1 && q.Fields(4).AsInteger() == 2) expansion[cabinet] = true;
        });
    }
    std::map<long long, std::string> partitionRoutes;
    {
        db::Query q("TAV_WORK", "SELECT \"PRouting ID\", \"PRouting Label\" FROM \"PART_ROUTING.DB\"",
                    c.Session());
        q.OpenForEach([&] { partitionRoutes[q.Fields(0).AsInteger()] = q.Fields(1).AsString(); });
    }
    // An index without a row gives an empty text. find() is used instead of the subscript
    // operator, which would add an entry for each unknown index.
    auto partitionRoute = [&](long long index) {
        const auto it = partitionRoutes.find(index);
        return it == partitionRoutes.end() ? std::string() : it->second;
    };

    // The position in this list numbers the join aliases r0 to r5 and the columns Route0 to
    // Route5. It must stay in the same order as kRoutingCaptions below, or labels would print
    // under the wrong caption.
    static const char* const kRouting[] = {
        cabinetfield::kNetStateIndex.c_str(),        cabinetfield::kNetResetIndex.c_str(),
        cabinetfield::kNetAlarmSilenceIndex.c_str(), cabinetfield::kNetTroubleSilenceIndex.c_str(),
        cabinetfield::kNetDrillIndex.c_str(),        cabinetfield::kNetAckIndex.c_str()};
    // c.* brings the raw codes, and the aliases ending in C bring the readable texts for them, so
    // both can be read from one row by different names.
    std::string sql =
        "SELECT c.*, rb.\"Baud Description\" AS RailBaudC, t1.\"Printer Type Description\" AS P1TypeC, "
        "t2.\"Printer Type Description\" AS P2TypeC, b1.\"Printer Description\" AS P1PrtBaudC, "
        "b2.\"Printer Description\" AS P2PrtBaudC";
    // The left joins keep a cabinet in the report even when one of its codes has no row in a
    // lookup table. BAUD.DB is joined three times because the rail and the two ports each have
    // their own rate.
    std::string joins =
        " FROM \"CABINET.DB\" c LEFT JOIN \":TAV_GLOBAL:BAUD.DB\" rb ON rb.\"Baud\" = c." +
        cabinetfield::kRailBaud + " LEFT JOIN \":TAV_GLOBAL:PTR_TYPE.DB\" t1 ON t1.\"Printer Type\" = c." +
        cabinetfield::kPort1Type + " LEFT JOIN \":TAV_GLOBAL:PTR_TYPE.DB\" t2 ON t2.\"Printer Type\" = c." +
        cabinetfield::kPort2Type + " LEFT JOIN \":TAV_GLOBAL:BAUD.DB\" b1 ON b1.\"Baud\" = c." +
        cabinetfield::kPort1Baud + " LEFT JOIN \":TAV_GLOBAL:BAUD.DB\" b2 ON b2.\"Baud\" = c." +
        cabinetfield::kPort2Baud;
    // Adds one join on ROUTING.DB for each routing index. For i = 0 the column becomes r0."Routing
    // Label" AS Route0, and the network routing section reads it back by that name.
    for (int i = 0; i < 6; ++i) {
        const std::string a = "r" + std::to_string(i);
        sql += ", " + a + ".\"Routing Label\" AS Route" + std::to_string(i);
        joins +=
            " LEFT JOIN \"ROUTING.DB\" " + a + " ON " + a + ".\"Routing ID\" = c.\"" + kRouting[i] + "\"";
    }
    db::Query q("TAV_WORK", sql + joins + " ORDER BY c." + cabinetfield::kCabinetNumber, c.Session());
    const bool market10 = c.IsMarket10();
    q.OpenForEach([&] {
        auto text = [&q](std::string_view field) { return q.FieldByName(field).AsString(); };
        auto number = [&q](std::string_view field) { return q.FieldByName(field).AsInteger(); };
        // Caption and value take 45 and 55 of a total width of 100, the same split as the display
        // options heading.
        auto line = [&d](std::string caption, std::string value) {
            d.Add(BandKind::Detail, {{std::move(caption), 45}, {std::move(value), 55}});
        };
        const long long cabinet = number(cabinetfield::kCabinetNumber);
        // Separates a cabinet from the one before it; nothing is put in front of the first one
        // while the document has no detail band.
        if (d.HasDetail()) d.Add(BandKind::Separator, {});
        d.Add(BandKind::Heading, {{"Cabinet", 100, true}});
        line("Number", text(cabinetfield::kCabinetNumber));
        line("Label", text(cabinetfield::kCabinetLabel));
        line("Type", text(cabinetfield::kCabinetType));
        line("Rail 1", text(cabinetfield::kRail1Type));
        line("Rail 2", text(cabinetfield::kRail2Type));
        line("Rail 3", text(cabinetfield::kRail3Type));

        d.Add(BandKind::Heading, {{"Display Options", 45, true}, {"Cabinet", 55, true}});
        const long long display = number(cabinetfield::kDisplayFilters);
        // Bits 0 to 3 stand for queues 1 to 4, so a filter of 0x5 marks the first and the third.
        // The next two bits are the service rows that follow.
        for (int i = 0; i < 4; ++i)
            line(queues.display[static_cast<std::size_t>(i)], Mark(display, 1LL << i));
        line("Service Group", Mark(display, 0x10));
        line("Service Device", Mark(display, 0x20));

        line("Rail Baud", text("RailBaudC"));
        const auto power = battery.find(cabinet);
        // The map entry is passed by pointer so that a cabinet without a power supply stays
        // distinct from one whose parameter is 0.
        line("Battery Type", BatteryTypeText(power == battery.end() ? nullptr : &power->second));
        line("Class A Audio Supervision", LogicalText(q.FieldByName(cabinetfield::kAudioClassWiring)));
        line("Memory Expansion Card", expansion.count(cabinet) ? "True" : "False");
        line("Enable Security Functions", LogicalText(q.FieldByName(cabinetfield::kSecurityCfg)));
        if (!market10) {
            line("Access Level Override", LogicalText(q.FieldByName(cabinetfield::kAccessLevelOverride)));
            line("Use as Control Center", LogicalText(q.FieldByName(cabinetfield::kControlCenter)));
        }

        d.Add(BandKind::Heading, {{"Network Routing", 100, true}});
        static const char* const kRoutingCaptions[] = {"State",           "Reset", "Alarm Silence",
                                                       "Trouble Silence", "Drill", "Acknowledge"};
        for (int i = 0; i < 6; ++i) line(kRoutingCaptions[i], text(("Route" + std::to_string(i)).c_str()));
        line("Partition Filtering", partitionRoute(number(cabinetfield::kUiPartitionRouting)));

        // Type and filter are put into arrays so that the loops below can treat both ports alike,
        // with index 0 for port 1.
        const long long type[2] = {number(cabinetfield::kPort1Type), number(cabinetfield::kPort2Type)};
        const long long filter[2] = {number(cabinetfield::kPort1Filter), number(cabinetfield::kPort2Filter)};
        d.Add(BandKind::Heading, {{"Port Options", 45, true}, {"Port 1", 27, true}, {"Port 2", 28, true}});
        // Each mask belongs to the row caption at the same index of kPortRows. The masks are not
        // consecutive: they go from 0x020 straight to 0x100, so they cannot be derived by shifting
        // the row number.
        static const long long kPortBits[] = {0x001, 0x002, 0x004, 0x008, 0x010,
                                              0x020, 0x100, 0x200, 0x400, 0x800};
        // The first four entries are placeholders, because those rows take their captions from the
        // queue names.
        static const char* const kPortRows[] = {"",
                                                "",
                                                "",
                                                "",
                                                "Service Group",
                                                "Service Device",
                                                "Commands",
                                                "Partition Events",
                                                "Guard Station Events",
                                                "Acknowledgements"};
        for (int r = 0; r < 10; ++r) {
            std::string caption = r < 4 ? queues.port[static_cast<std::size_t>(r)] : kPortRows[r];
            std::vector<Cell> cells{{caption, 45}};
            // Type 0 prints "N/A" in every row, whatever bits the filter holds. The widths 45, 27
            // and 28 add up to 100 and match the heading above.
            for (int p = 0; p < 2; ++p)
                cells.push_back({type[p] == 0 ? "N/A" : Mark(filter[p], kPortBits[r]), p == 0 ? 27 : 28});
            d.Add(BandKind::Detail, std::move(cells));
        }
        for (int p = 0; p < 2; ++p) {
            const int port = p + 1;
            const std::string n = std::to_string(port);
            d.Add(BandKind::Heading, {{"Port " + n, 100, true}});
            line("Type", text(p == 0 ? "P1TypeC" : "P2TypeC"));
            line("Baud", text(p == 0 ? "P1PrtBaudC" : "P2PrtBaudC"));
            const long long t = type[p];
            const auto row = ecp.find({cabinet, port});
            // Null when ECP.DB has no row for this port. The lines below test `settings` before
            // they touch `row`, which is then the end iterator and must not be dereferenced.
            const EcpSettings* settings = row == ecp.end() ? nullptr : &row->second.settings;
            const bool gateway = IsGateway(t), logging = LogsCommands(t);
            if (gateway || logging) {
                d.Add(BandKind::Heading, {{"Gateway/RDU Settings", 100, true}});
                d.Add(BandKind::Separator, {});
                line("Primary", settings ? partitionRoute(row->second.primary) : "N/A");
                line("Alternate", settings ? partitionRoute(row->second.alternate) : "N/A");
            }
            // The market is tested here already, so for market 10 the whole line is left out
            // instead of appearing with an empty value.
            if (gateway && !market10) line("Control Center", ControlCenterText(port, settings, market10));
            if (SendsCardAccess(t)) line("Card Access Events", CardAccessText(settings));
            if (logging) line("Command Logging", CommandLoggingText(settings));
        }

        d.Add(BandKind::Heading,
              {{"MicroCode Versions", 40, true}, {"Application", 30, true}, {"Bootloader", 30, true}});
        const std::string single = controllers.single, dual = controllers.dual;
        // A null third entry marks a module without a bootloader version. The line feed in a
        // heading stacks the two model names that share one version row.
        const std::tuple<std::string, const char*, const char*> versions[] = {
            {"Q-HEB", cabinetfield::kAsmCodeVersion.c_str(), cabinetfield::kAsmBootVersion.c_str()},
            {"Q-CPU", cabinetfield::kCcuCodeVersion.c_str(), cabinetfield::kCcuBootVersion.c_str()},
            {"Q-PARLON", cabinetfield::kParlonCodeVersion.c_str(), cabinetfield::kParlonBootVersion.c_str()},
            {"Q-KEL", cabinetfield::kKelCodeVersion.c_str(), nullptr},
            {"VYRO", cabinetfield::kVyroCodeVersion.c_str(), nullptr},
            {"PLAVEX", cabinetfield::kPlavexCodeVersion.c_str(), nullptr},
            {"Q-TOLK", cabinetfield::kZasCodeVersion.c_str(), cabinetfield::kZasBootVersion.c_str()},
            {"Q-TOLK1", cabinetfield::kTol1CodeVersion.c_str(), cabinetfield::kTol1BootVersion.c_str()},
            {single + " /\n" + dual, cabinetfield::kLpcCodeVersion.c_str(),
             cabinetfield::kLpcBootVersion.c_str()},
            {single + "1 /\n" + dual + "1", cabinetfield::kQui1CodeVersion.c_str(),
             cabinetfield::kQui1BootVersion.c_str()},
            {"Q-VUNS /\nQ-VUND", cabinetfield::kVunxCodeVersion.c_str(),
             cabinetfield::kVunxBootVersion.c_str()},
        };
        // The null test on `boot` is needed because the lambda takes a string_view, which must not
        // be built from a null pointer. Such rows keep an empty third cell.
        for (const auto& [heading, code, boot] : versions)
            d.Add(BandKind::Detail, {{heading, 40}, {text(code), 30}, {boot ? text(boot) : "", 30}});
    });
    return d;
}

}  // namespace qor::reports
