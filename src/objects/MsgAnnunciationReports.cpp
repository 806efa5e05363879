// The message-annunciation membership and correlation reports and the correlation report's picking.
#include "objects/MsgAnnunciationReports.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>
#include <set>
#include <tuple>

#include "core/ModuleTypes.h"
#include "core/ObjectRows.h"
#include "core/RoutingMatrices.h"
#include "core/SharedTableFields.h"
#include "objects/MsgAnnunciationGroups.h"
#include "objects/ObjectsInternal.h"
#include "platform/db/BoundStatements.h"
#include "platform/db/NullableValues.h"
#include "platform/db/Query.h"
#include "platform/helper/AsciiText.h"
#include "platform/log/Log.h"

namespace qor::objects {

namespace ofield = core::objectfield;
namespace dovfield = core::dovfield;
namespace cabinetfield = core::cabinetfield;

namespace {

using db::Value;
using detail::kWork;

// Eight digits when the numbers fit: cabinet 3, DOV address 5 and device address 200 give
// "03050200", the form the group lists use for keypads.
std::string Address(long long cabinet, long long dovAddress, long long address) {
    return ZeroPadded(cabinet, 2) + ZeroPadded(dovAddress, 2) + ZeroPadded(address, 4);
}

// Only these kinds of port carry event messages to an annunciator of their own: printers and the like.
bool ListedPortType(int type) {
    for (int t : {0, 1, 3, 8, 9, 12})
        if (t == type) return true;
    return false;
}

// The map is ordered by ID, and the correlation report lists the groups of a route in that order.
std::map<int, std::string> GroupLabels(db::Session& session) {
    std::map<int, std::string> labels;
    db::Query q(kWork, "SELECT \"ID\", \"Label\" FROM \"MSGANNUNCIATIONGROUPS.DB\" ORDER BY \"ID\"", session);
    q.Open();
    for (q.First(); !q.Eof(); q.Next()) labels[db::IntOr(q.Fields(0))] = q.Fields(1).AsString();
    return labels;
}

void StampNow(core::BandedReport& report) { report.Stamp(std::time(nullptr)); }

}  // namespace

// The name and version are put in as given; an empty one leaves its caption standing.
std::string AnnunciationReportHeader::ProjectLine() const {
    return "Project: " + projectName + " Version: " + projectVersion + "     ";
}

std::string AnnunciationReportHeader::ProgramLine() const {
    return programName + " Version " + programVersion;
}

// ------------------------------------------------------------------------------------------ membership

std::vector<MembershipRow> BuildMembershipRows(int choice, db::Session& session) {
    // The choice is either a group ID or the constant for all groups. The two cases also select
    // ports by different rules, see below.
    const bool all = choice == kAllAnnunciationGroups;
    // The groups of the display and the two ports, with the port types. Index 0 of the arrays is
    // port 1.
    struct Cabinet {
        int lcd = 0, port[2] = {0, 0}, type[2] = {0, 0};
    };
    // Cabinets, modules and keypads are read into maps first, so the loop over the modules further
    // down runs no query of its own.
    std::map<int, Cabinet> cabinets;
    {
        db::Query q(kWork,
                    "SELECT " + cabinetfield::kCabinetNumber + ", " + cabinetfield::kLCDAnnunciationGroupID +
                        ", " + cabinetfield::kPort1AnnunciationGroupID + ", " +
                        cabinetfield::kPort2AnnunciationGroupID + ", " + cabinetfield::kPort1Type + ", " +
                        cabinetfield::kPort2Type + " FROM \"CABINET.DB\"",
                    session);
        q.Open();
        for (q.First(); !q.Eof(); q.Next())
            cabinets[db::IntOr(q.Fields(0))] = {db::IntOr(q.Fields(1)),
                                                {db::IntOr(q.Fields(2)), db::IntOr(q.Fields(3))},
                                                {db::IntOr(q.Fields(4)), db::IntOr(q.Fields(5))}};
    }
    const auto printerTypes = PrinterTypeDescriptions(session);
    // Leads from cabinet and slot, which the DOV rows have, to the module number under which the
    // keypads are stored.
    std::map<std::pair<int, int>, int> moduleSeq;
    {
        db::Query q(kWork, "SELECT \"CABINET_NO\", \"SLOT_NO\", \"DOV_SEQ_NO\" FROM \"KEL_3.DB\"", session);
        q.Open();
        for (q.First(); !q.Eof(); q.Next())
            moduleSeq[{db::IntOr(q.Fields(0)), db::IntOr(q.Fields(1))}] = db::IntOr(q.Fields(2));
    }
    // The query's order leaves each module's keypads sorted by index.
    std::map<int, std::vector<std::pair<int, int>>> keypads;  // seq -> (index, group)
    {
        db::Query q(
            kWork,
            "SELECT \"DOV_SEQ_NO\", \"DEV_INDEX_NO\", \"AnnunciationGroupID\" FROM \"KEL_PLX_DTL.DB\" "
            "ORDER BY \"DOV_SEQ_NO\", \"DEV_INDEX_NO\"",
            session);
        q.Open();
        for (q.First(); !q.Eof(); q.Next())
            keypads[db::IntOr(q.Fields(0))].emplace_back(db::IntOr(q.Fields(1)), db::IntOr(q.Fields(2)));
    }

    std::vector<MembershipRow> rows;
    int running = 0;
    // Fills in the place and the running number, which the callers leave at 0 in their braces. The
    // running number differs in every row and records the order in which the rows were found.
    auto add = [&](MembershipRow r, int cabinet, int slot) {
        r.cabinet = cabinet;
        r.slot = slot;
        r.running = ++running;
        rows.push_back(std::move(r));
    };
    // Fetches the slot 1 module with function flag A, which stands for the cabinet's display and
    // ports, and the access-control modules. The order by cabinet and slot brings slot 1 ahead of
    // the later slots and keeps the rows of a cabinet together, which the letter count relies on.
    db::Query q(kWork,
                "SELECT d." + dovfield::kCabinetNumber + ", d." + dovfield::kSlotPosition + ", d." +
                    dovfield::kDovType + ", d." + dovfield::kDovLabel +
                    " FROM \"DOV.DB\" d "
                    "WHERE (d." +
                    dovfield::kFunctionFlag + " = 'A' AND d." + dovfield::kSlotPosition + " = 1) OR d." +
                    dovfield::kDovType +
                    " = 'Q-KEL' "
                    "ORDER BY d." +
                    dovfield::kCabinetNumber + ", d." + dovfield::kSlotPosition + ", d." +
                    dovfield::kRailSegment + ", d." + dovfield::kFunctionFlag,
                session);
    q.Open();
    // No cabinet is -1, so the first row starts a new count.
    int letters = 0, letterCabinet = -1;
    for (q.First(); !q.Eof(); q.Next()) {
        const int k = db::IntOr(q.Fields(0)), s = db::IntOr(q.Fields(1));
        const std::string t = q.Fields(2).AsString(), l = q.Fields(3).AsString();
        // The keypads' letters count the access-control modules of one cabinet, even one whose slot-1
        // module is missing.
        if (k != letterCabinet) letters = 0, letterCabinet = k;
        if (t != core::moduletype::kAccessController) {
            letters = 0;
            const auto c = cabinets.find(k);
            // Without a cabinet row there are no groups or port types to report, so the module is
            // passed over.
            if (c == cabinets.end()) continue;
            // The display is recognized by a part of the type name, so every type that contains it
            // counts. The ports are listed whether or not the module has a display.
            const bool display = t.find(core::moduletype::kDisplay) != std::string::npos;
            if (display && (all || c->second.lcd == choice))
                add({c->second.lcd, 0, 0, "0", 0, t, l, 0}, k, s);
            for (int p = 0; p < 2; ++p) {
                const int type = c->second.type[p];
                // With all groups the port's type decides, with one group only the port's
                // membership. If the printer types couldn't be read, the report on all groups
                // therefore lists no ports, while the report on one group still does.
                bool listed;
                if (all) {
                    // A type the library lacks is not a printer the panel would feed.
                    listed = printerTypes.count(type) && ListedPortType(type);
                } else {
                    listed = c->second.port[p] == choice;
                }
                if (listed)
                    add({c->second.port[p], 0, 0, std::to_string(p + 1), 0, std::to_string(type),
                         "<Port " + std::to_string(p + 1) + ">", 0},
                        k, s);
            }
        } else {
            // Counted before the lookups below, so a module without keypads still uses up its
            // letter: if the first has none, the keypads of the second are under B. The count
            // stops at 10, so an eleventh module shares J with the tenth.
            letters = std::min(letters + 1, 10);
            const std::string letter(1, static_cast<char>('A' + letters - 1));
            const auto seq = moduleSeq.find({k, s});
            if (seq == moduleSeq.end()) continue;
            const auto pads = keypads.find(seq->second);
            if (pads == keypads.end()) continue;
            // All keypads of a module share its letter and its label; the index tells them apart.
            for (const auto& [index, group] : pads->second)
                if (all || group == choice)
                    add({group, 0, 0, letter, 0, std::string(core::moduletype::kPlavex), l, index}, k, s);
        }
    }
    // Sorts by group first, as the report starts a new band at each change of group. The kind is
    // text, so "0" for the display comes before ports "1" and "2" and those before the letters.
    // The running number then keeps rows of one kind in the order found, also where two modules
    // share J.
    std::stable_sort(rows.begin(), rows.end(), [](const MembershipRow& a, const MembershipRow& b) {
        return std::tie(a.group, a.cabinet, a.kind, a.running, a.type) <
               std::tie(b.group, b.cabinet, b.kind, b.running, b.type);
    });
    return rows;
}

// Turns the sorted rows into bands, one for each group, and looks up the texts the rows lack:
// group name, printer type, cabinet label and the object's address and label.
core::BandedReport MembershipReport(int choice, const AnnunciationReportHeader& header,
                                    db::Session& session) {
    core::BandedReport report;
    report.title = "Annunciation Group Membership Report";
    report.columns = {{"Type", 0, 2.0},
                      {"Address", 2.1, 1.0},
                      {"Cabinet  Label", 3.2, 2.2},
                      {"DOV  Label", 5.5, 2.0},
                      {"Object  Label", 7.6, 2.4}};
    report.headingsInTitle = false;
    report.pageNumbers = true;
    report.printWhenEmpty = false;
    StampNow(report);
    const auto rows = BuildMembershipRows(choice, session);
    // Returned without the project and program lines, so the report stays without content and its
    // setting for empty reports applies.
    if (rows.empty()) return report;
    report.AddGroup(header.ProjectLine());
    report.AddGroup(header.ProgramLine());

    const auto groups = GroupLabels(session);
    const auto printerTypes = PrinterTypeDescriptions(session);
    std::map<int, std::string> cabinetLabels;
    {
        db::Query q(kWork,
                    "SELECT " + cabinetfield::kCabinetNumber + ", " + cabinetfield::kCabinetLabel +
                        " FROM \"CABINET.DB\"",
                    session);
        q.Open();
        for (q.First(); !q.Eof(); q.Next()) cabinetLabels[db::IntOr(q.Fields(0))] = q.Fields(1).AsString();
    }
    // Prepared once and given new values for each row below. The subquery fetches the module's DOV
    // address, limited to one because a module can have several DOV rows.
    db::Query object(kWork,
                     "SELECT o." + ofield::kCabinetNumber + ", (SELECT d." + dovfield::kDovAddress +
                         " FROM \"DOV.DB\" d WHERE d." + dovfield::kCabinetNumber + " = o." +
                         ofield::kCabinetNumber + " AND d." + dovfield::kSlotPosition + " = o." +
                         ofield::kSlotPosition + " AND d." + dovfield::kFunctionFlag + " = o." +
                         ofield::kFunctionFlag + " LIMIT 1), o." + ofield::kDeviceAddress + ", o." +
                         ofield::kLabelText + " FROM \"OBJECT.DB\" o WHERE o." + ofield::kCabinetNumber +
                         " = ?1 AND o." + ofield::kSlotPosition + " = ?2 AND o." + ofield::kDeviceAddress +
                         " = ?3 AND o." + ofield::kFunctionFlag + " = 'L'",
                     session);
    // Group IDs start at 0, so -1 makes the first row open a band.
    int group = -1;
    for (const auto& r : rows) {
        if (r.group != group) {
            group = r.group;
            // A number that no group has still gets its band, with nothing after the colon.
            const auto g = groups.find(group);
            report.AddGroup("Message Annunciation Display Group: " +
                            (g == groups.end() ? std::string() : g->second));
            report.AddHeadings();
        }
        std::string type = r.type;
        // Port rows are told by their label. Their type is a number in text form, "3" for
        // instance, and is replaced here by the library's description, or by an empty text if the
        // library has none.
        if (r.label.rfind("<Port ", 0) == 0) {
            const auto t = printerTypes.find(std::atoi(r.type.c_str()));
            type = t == printerTypes.end() ? std::string() : t->second;
        }
        // The keypad with index 2 has its object at device address 200. Displays and ports have
        // index 0 and so find the object at address 0.
        db::BindValues(object, {r.cabinet, r.slot, r.keypad * 100});
        object.Open();
        // Both texts stay empty when there is no such object; the row is printed all the same.
        std::string address, objectLabel;
        if (!object.IsEmpty()) {
            object.First();
            address = Address(db::IntOr(object.Fields(0)), db::IntOr(object.Fields(1)),
                              db::IntOr(object.Fields(2)));
            // Both ports find the same object at address 0 as the display does, so its label is
            // left out for them and shown only for displays and keypads.
            if (r.kind != "1" && r.kind != "2") objectLabel = object.Fields(3).AsString();
        }
        // Closed in each pass so that the next row can bind its values and open the query again.
        object.Close();
        const auto cab = cabinetLabels.find(r.cabinet);
        report.AddDetail(
            {type, address, cab == cabinetLabels.end() ? std::string() : cab->second, r.label, objectLabel});
    }
    return report;
}

// ----------------------------------------------------------------------------------------- correlation

int CorrelationColumns(std::size_t longestLabel) {
    // The limits belong to the cell widths in GroupMembershipLines: 24 and 30 characters leave
    // three blanks in cells of 27 and 33. A label of the full 40 still leaves five in a cell of
    // 45. Change both functions together.
    if (longestLabel <= 24) return 5;
    if (longestLabel <= 30) return 4;
    return 3;
}

std::vector<std::string> GroupMembershipLines(const std::vector<std::string>& labels, int columns) {
    // An empty list still gives one line, so each block of the report has something to show as its
    // membership.
    if (labels.empty()) return {"No Routing"};
    // The three layouts come out about equally wide: 5 times 27 and 3 times 45 are 135 characters,
    // 4 times 33 are 132. Any number other than 5 or 4 is laid out in three columns.
    const std::size_t width = columns == 5 ? 27 : columns == 4 ? 33 : 45;
    const auto perLine = static_cast<std::size_t>(columns == 5 ? 5 : columns == 4 ? 4 : 3);
    std::vector<std::string> lines;
    // Seven labels in five columns give a line of five and a line of two; the inner limit keeps
    // the last line from reading past the end.
    for (std::size_t i = 0; i < labels.size(); i += perLine) {
        std::string line;
        for (std::size_t j = i; j < std::min(i + perLine, labels.size()); ++j) {
            std::string cell = labels[j];
            // Padded but never cut: a label longer than its cell pushes the rest of the line to
            // the right.
            if (cell.size() < width) cell.append(width - cell.size(), ' ');
            line += cell;
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

// Formats the membership lines of each route once, then gives every picked object the lines of its
// route, so many objects on one route cost no further work. The flag chooses between the normal
// and the alternate route of an object.
std::vector<CorrelationBlock> BuildCorrelationBlocks(bool alternate, db::Session& session) {
    const auto groups = GroupLabels(session);
    // Measured over all groups, not only those of one route, so every block of the report has the
    // same columns.
    std::size_t longest = 0;
    for (const auto& [id, label] : groups) longest = std::max(longest, label.size());
    const int columns = CorrelationColumns(longest);

    struct Route {
        std::string label;
        std::vector<std::string> lines;
    };
    std::map<int, Route> routes;
    {
        db::Table t(kWork, "MSGANNUNCIATIONROUTING.DB", session);
        // The report only reads the routes, so the table is opened read-only.
        t.SetReadOnly(true);
        t.Open();
        for (t.First(); !t.Eof(); t.Next()) {
            core::TMARoutingArray r;
            r.LoadFromDataSet(t);
            if (routes.count(r.RouteID)) continue;  // the first row of an ID counts
            std::vector<std::string> labels;
            // Goes through the existing groups rather than the bits. A bit set for a number
            // without a group adds nothing, and route 0 with all its bits set lists just the
            // groups there are.
            for (const auto& [id, label] : groups)
                if (r.IsGroupSet(id)) labels.push_back(label);
            routes[r.RouteID] = {r.RouteLabel, GroupMembershipLines(labels, columns)};
        }
    }
    // Stands in for a route number that has no row in the routing table.
    const Route none{"", {"No Routing"}};

    // The column name is one of two constants, never input, which is why it can be put into the
    // statement directly.
    const std::string field(alternate ? std::string_view(ofield::kAltAnnunciationRouteId)
                                      : std::string_view(ofield::kAnnunciationRouteId));
    // Joined once rather than looked up per object: the library's type table has no index on the Tav
    // Index, and a module may have rows on several rail segments (the lowest address stands for it).
    db::Query q(
        kWork,
        "SELECT o." + ofield::kCabinetNumber + ", d.a, o." + ofield::kDeviceAddress + ", t.n, o." +
            ofield::kLabelText + ", o.\"" + field + "\" FROM \"OBJECT.DB\" o LEFT JOIN (SELECT " +
            dovfield::kCabinetNumber + " c, " + dovfield::kSlotPosition + " s, " + dovfield::kFunctionFlag +
            " f, MIN(" + dovfield::kDovAddress +
            ") a FROM \"DOV.DB\" GROUP BY 1, 2, 3) d ON d.c = "
            "o." +
            ofield::kCabinetNumber + " AND d.s = o." + ofield::kSlotPosition + " AND d.f = o." +
            ofield::kFunctionFlag +
            " LEFT JOIN "
            "(SELECT \"Tav Index\" i, MIN(\"Device Type\") n FROM \":TAV_GLOBAL:DEV_TYPE.DB\" GROUP BY 1) t "
            "ON t.i = o." +
            ofield::kTavIndex + " WHERE o." + ofield::kIsSelectedFlag + " = 1 ORDER BY o." +
            ofield::kCabinetNumber +
            ", "
            "o." +
            ofield::kSlotPosition + ", o." + ofield::kDeviceAddress + ", o." + ofield::kFunctionFlag,
        session);
    // One block for each object whose selected flag is 1, the flag that CorrelationPicker sets.
    // The left joins keep an object whose module or device type isn't found.
    std::vector<CorrelationBlock> blocks;
    q.OpenForEach([&] {
        const auto r = routes.find(db::IntOr(q.Fields(5)));
        // A reference is enough, as the routes and the substitute both outlive the loop; the block
        // takes its own copy of the lines.
        const Route& route = r == routes.end() ? none : r->second;
        blocks.push_back({Address(db::IntOr(q.Fields(0)), db::IntOr(q.Fields(1)), db::IntOr(q.Fields(2))),
                          q.Fields(3).AsString(), q.Fields(4).AsString(), route.label, route.lines});
    });
    return blocks;
}

// Prints each block as pairs of caption and value in two columns without headings.
core::BandedReport CorrelationReport(bool alternate, const AnnunciationReportHeader& header,
                                     db::Session& session) {
    core::BandedReport report;
    report.title = "Object Annunciation Correlation Report";
    report.columns = {{"", 0, 2.0}, {"", 2.0, 8.0}};
    report.headingsInTitle = false;
    report.pageNumbers = true;
    // Unlike the membership report, this one is printed even when no object is picked, and then
    // has just the project and program lines.
    report.printWhenEmpty = true;
    StampNow(report);
    report.AddGroup(header.ProjectLine());
    report.AddGroup(header.ProgramLine());
    const std::string routeCaption = alternate ? "Alt Msg Annunciation Label:" : "Msg Annunciation Label:";
    // The blocks are built for this loop alone, so their texts can be moved out of them.
    for (auto& b : BuildCorrelationBlocks(alternate, session)) {
        report.AddDetail({"Logical Address:", std::move(b.address)});
        report.AddDetail({"Device Type:", std::move(b.deviceType)});
        report.AddDetail({"Label:", std::move(b.label)});
        report.AddDetail({routeCaption, std::move(b.routeLabel)});
        // The caption stands only beside the first line; the others get an empty cell, so the
        // groups line up below each other.
        for (std::size_t i = 0; i < b.groupLines.size(); ++i)
            report.AddDetail({i == 0 ? "  Group Membership" : "", std::move(b.groupLines[i])});
    }
    return report;
}

// ------------------------------------------------------------------------------------------ picking

std::string PickRow::Key() const {
    // Fields of fixed width in the order in which Rows sorts, so comparing keys as text gives the
    // order of the rows. Cabinet 3, slot 2, flag L, address 15 and DOV address 7 give
    // "0302L001507". This holds as long as the numbers fit their digits; PickRange depends on it.
    return ZeroPadded(cabinet, 2) + ZeroPadded(slot, 2) + functionFlag.substr(0, 1) + ZeroPadded(address, 4) +
           ZeroPadded(dovAddress, 2);
}

CorrelationPicker::CorrelationPicker(db::Session& session) : session_(session) {}

// Sorted by label for choosing by name. The number comes along because labels needn't be unique,
// and the scope filters by number.
std::vector<CorrelationCabinet> CorrelationPicker::Cabinets() const {
    db::Query q(kWork,
                "SELECT " + cabinetfield::kCabinetLabel + ", " + cabinetfield::kCabinetNumber +
                    " FROM \"CABINET.DB\" ORDER BY " + cabinetfield::kCabinetLabel,
                session_);
    q.Open();
    std::vector<CorrelationCabinet> v;
    for (q.First(); !q.Eof(); q.Next()) v.push_back({q.Fields(0).AsString(), db::IntOr(q.Fields(1))});
    return v;
}

// The tables are joined without outer joins, so a module is offered only if at least one object on
// it has a device type that can be used as input. Without a cabinet the modules of all cabinets
// are searched.
std::vector<CorrelationModule> CorrelationPicker::Modules(std::optional<int> cabinet) const {
    // The library table is attached by its alias; no installation path ever enters the statement.
    std::string sql = "SELECT DISTINCT DOV." + dovfield::kSlotPosition + ", DOV." + dovfield::kFunctionFlag +
                      ", DOV." + dovfield::kDovLabel +
                      " FROM \"DOV.DB\" "
                      "DOV, "
                      "\"OBJECT.DB\" O, \":TAV_GLOBAL:DEV_TYPE.DB\" DT WHERE DOV." +
                      dovfield::kDovLabel + " <> 'None' ";
    if (cabinet) sql += "AND DOV." + dovfield::kCabinetNumber + " = :CabNo ";
    sql += "AND DOV." + dovfield::kCabinetNumber + " = O." + ofield::kCabinetNumber + " AND DOV." +
           dovfield::kSlotPosition + " = O." + ofield::kSlotPosition +
           " "
           "AND "
           "DOV." +
           dovfield::kFunctionFlag + " = O." + ofield::kFunctionFlag + " AND O." + ofield::kTavIndex +
           " = DT.\"Tav Index\" AND "
           "DT.\"Use As Input\" = 1";
    db::Query q(kWork, sql, session_);
    // Bound under the same condition that put :CabNo into the text; the two tests must stay alike.
    if (cabinet) q.SetParam("CabNo", *cabinet);
    q.Open();
    std::vector<CorrelationModule> v;
    std::set<std::string> seen;
    for (q.First(); !q.Eof(); q.Next()) {
        std::string label = q.Fields(2).AsString();
        // DISTINCT covers slot, flag and label together, so a label can come back with several
        // slots. Only the first is kept, and its slot and function flag stand for the label.
        if (!seen.insert(label).second) continue;
        v.push_back({std::move(label), db::IntOr(q.Fields(0)), q.Fields(1).AsString()});
    }
    std::sort(v.begin(), v.end(), [](const auto& a, const auto& b) { return a.label < b.label; });
    return v;
}

// Collects the device type numbers in use within the scope, then keeps the library types with
// those numbers. The function flag counts only together with a slot.
std::vector<std::pair<std::string, int>> CorrelationPicker::DeviceTypes(
    std::optional<int> cabinet, std::optional<int> slot, const std::string& functionFlag) const {
    // The condition that is always true lets each optional one start with AND, whichever of them
    // are present.
    std::string sql = "SELECT DISTINCT " + ofield::kTavIndex + " FROM \"OBJECT.DB\" WHERE 1 = 1";
    std::vector<Value> params;
    if (cabinet)
        sql += " AND " + ofield::kCabinetNumber + " = ?" + std::to_string(params.size() + 1),
            params.push_back(*cabinet);
    // Slot and function flag together identify a module, so they are added as a pair. The
    // placeholder's number is taken before its value is appended: with a cabinet already in the
    // list, the slot becomes ?2 and the flag ?3.
    if (slot) {
        sql += " AND " + ofield::kSlotPosition + " = ?" + std::to_string(params.size() + 1),
            params.push_back(*slot);
        sql += " AND " + ofield::kFunctionFlag + " = ?" + std::to_string(params.size() + 1),
            params.push_back(functionFlag);
    }
    db::Query q(kWork, sql, session_);
    db::BindValues(q, params);
    q.Open();
    std::set<int> used;
    for (q.First(); !q.Eof(); q.Next()) used.insert(db::IntOr(q.Fields(0)));
    // Wider than the module list: besides input types it lets through SWITCH and the class
    // Logical, as long as an object in the scope uses them.
    db::Query t("TAV_GLOBAL",
                "SELECT \"Device Type\", \"Tav Index\" FROM \"DEV_TYPE.DB\" WHERE \"Use As Input\" = 1 OR "
                "\"Device Type\" = 'SWITCH' OR \"Device Class\" = 'Logical'",
                session_);
    t.Open();
    std::vector<std::pair<std::string, int>> v;
    for (t.First(); !t.Eof(); t.Next())
        if (used.count(db::IntOr(t.Fields(1))))
            v.emplace_back(t.Fields(0).AsString(), db::IntOr(t.Fields(1)));
    // Pairs sort by name and then by number, so types with the same name have a fixed order.
    std::sort(v.begin(), v.end());
    return v;
}

namespace {

// The scope's condition on OBJECT.DB (alias o) with its bound values.
std::string ScopeWhere(const ObjectScope& scope, std::vector<Value>& params) {
    // A scope that can match nothing gives a condition without values, so the callers run their
    // usual statement and get no rows.
    if (scope.impossible) return "0 = 1";
    // Leaves out objects whose device type the library lacks. As this condition is always there,
    // those added below can all begin with AND.
    std::string where =
        "o." + ofield::kTavIndex + " IN (SELECT t.\"Tav Index\" FROM \":TAV_GLOBAL:DEV_TYPE.DB\" t)";
    auto add = [&](std::string_view field, Value v) {
        // Appended before the number is taken, so the placeholder is the value's position in the
        // list. Values the caller has put in beforehand shift the numbering, which PickAll uses.
        params.push_back(std::move(v));
        where += " AND o." + db::QuoteIdent(field) + " = ?" + std::to_string(params.size());
    };
    if (scope.cabinet) add(ofield::kCabinetNumber, *scope.cabinet);
    if (scope.slot) {
        add(ofield::kSlotPosition, *scope.slot);
        add(ofield::kFunctionFlag, scope.functionFlag);
    }
    if (scope.tavIndex) add(ofield::kTavIndex, *scope.tavIndex);
    return where;
}

}  // namespace

// Cabinet label, module label and device type come from subqueries, so each object gives exactly
// one row even where DOV.DB has several for its module. The sort order is that of PickRow::Key and
// must stay so for PickRange.
std::vector<PickRow> CorrelationPicker::Rows(const ObjectScope& scope) const {
    std::vector<Value> params;
    const std::string where = ScopeWhere(scope, params);
    db::Query q(
        kWork,
        "SELECT o." + ofield::kCabinetNumber + ", o." + ofield::kSlotPosition + ", o." +
            ofield::kFunctionFlag + ", o." + ofield::kDeviceAddress + ", o." + ofield::kDovAddress +
            ", (SELECT c." + cabinetfield::kCabinetLabel + " FROM \"CABINET.DB\" c WHERE c." +
            cabinetfield::kCabinetNumber + " = o." + ofield::kCabinetNumber + "), (SELECT d." +
            dovfield::kDovLabel + " FROM \"DOV.DB\" d WHERE d." + dovfield::kCabinetNumber + " = o." +
            ofield::kCabinetNumber + " AND d." + dovfield::kSlotPosition + " = o." + ofield::kSlotPosition +
            " AND d." + dovfield::kFunctionFlag + " = o." + ofield::kFunctionFlag +
            " LIMIT 1), (SELECT t.\"Device Type\" FROM \":TAV_GLOBAL:DEV_TYPE.DB\" t WHERE t.\"Tav Index\" = "
            "o." +
            ofield::kTavIndex + " LIMIT 1), o." + ofield::kLabelText + ", o." + ofield::kIsSelectedFlag +
            " FROM \"OBJECT.DB\" o WHERE " + where + " ORDER BY o." + ofield::kCabinetNumber + ", o." +
            ofield::kSlotPosition + ", o." + ofield::kFunctionFlag + ", o." + ofield::kDeviceAddress +
            ", "
            "o." +
            ofield::kDovAddress,
        session_);
    db::BindValues(q, params);
    std::vector<PickRow> rows;
    q.OpenForEach([&] {
        rows.push_back({db::IntOr(q.Fields(0)), db::IntOr(q.Fields(1)), q.Fields(2).AsString(),
                        db::IntOr(q.Fields(3)), db::IntOr(q.Fields(4)), q.Fields(5).AsString(),
                        q.Fields(6).AsString(), q.Fields(7).AsString(), q.Fields(8).AsString(),
                        db::IntOr(q.Fields(9)) != 0});
    });
    return rows;
}

// The object is found by cabinet, slot, device address and function flag; the DOV address of the
// row takes no part.
void CorrelationPicker::SetPick(const PickRow& row, bool picked) {
    core::ChangeObjects(
        kWork,
        {.cabinet = row.cabinet, .slot = row.slot, .address = row.address, .functionFlag = row.functionFlag},
        {.selected = picked}, session_);
}

void CorrelationPicker::PickAll(const ObjectScope& scope, bool picked) {
    // The scope numbers its values after the pick's own ?1.
    std::vector<Value> params{Value()};
    // With the one placeholder in the list, the first scope value becomes ?2. For cabinet 3 the
    // condition ends in "= ?2".
    const std::string where = ScopeWhere(scope, params);
    // The placeholder has done its work once the numbers are in the text. The values are handed
    // over without it, so for cabinet 3 the list is just that 3.
    params.erase(params.begin());
    core::SetObjectsPicked(kWork, {where, params}, picked, session_);
}

void CorrelationPicker::ClearAllPicks() { core::ClearObjectPicks(kWork, session_); }

// Tests the flag by which the correlation report chooses its objects, and stops at the first one
// found.
bool CorrelationPicker::AnyPicked() const {
    db::Query q(kWork, "SELECT 1 FROM \"OBJECT.DB\" WHERE " + ofield::kIsSelectedFlag + " = 1 LIMIT 1",
                session_);
    q.Open();
    return !q.IsEmpty();
}

// Picks or unpicks from the clicked row towards the anchor and returns the indices changed, the
// clicked row first. The anchor itself isn't touched. The rows must be in the order of their keys,
// as Rows delivers them.
std::vector<std::size_t> CorrelationPicker::PickRange(const std::vector<PickRow>& rows,
                                                      const std::string& anchorKey, std::size_t clicked,
                                                      bool picked) {
    std::vector<std::size_t> marked;
    // An index past the end changes nothing, and neither does a click on the anchor itself.
    if (clicked >= rows.size()) return marked;
    const std::string clickedKey = rows[clicked].Key();
    if (clickedKey == anchorKey) return marked;
    // The direction comes from comparing keys, so the anchor's index isn't needed. A smaller
    // anchor key means that the anchor lies above the clicked row.
    const bool backwards = anchorKey < clickedKey;
    std::vector<std::size_t> walk;
    // With the anchor at index 2 and a click on 5 the walk is 5, 4, 3; with the anchor at 5 and a
    // click on 2 it is 2, 3, 4. If the anchor isn't among the rows, the walk runs to the end of
    // the list in its direction.
    for (std::size_t i = clicked; i < rows.size(); backwards ? --i : ++i) {
        if (rows[i].Key() == anchorKey) break;
        walk.push_back(i);
        // The index is unsigned, so the walk stops at row 0 instead of counting below it.
        if (backwards && i == 0) break;
    }
    if (walk.empty()) return marked;
    // One transaction holds the whole range, so its picks are committed together rather than row
    // by row.
    db::Transaction tx(session_, {session_.ResolveTablePath(kWork, "OBJECT.DB")});
    for (std::size_t i : walk) {
        SetPick(rows[i], picked);
        marked.push_back(i);
    }
    tx.Commit();
    return marked;
}

}  // namespace qor::objects
