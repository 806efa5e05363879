// The logic group membership report.
#include "reports/LogicReport.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "core/HelperLibraryBinding.h"
#include "core/ObjectRows.h"
#include "core/SharedTableFields.h"
#include "core/market/MarketDefinition.h"
#include "objects/ObjectTables.h"
#include "platform/db/BoundStatements.h"
#include "platform/db/Query.h"
#include "platform/db/Schema.h"
#include "platform/helper/MessageList.h"
#include "platform/log/Log.h"

namespace qor::reports {

namespace logicdevfield = core::logicdevfield;

namespace ofield = core::objectfield;

namespace {

// One row per group kind, which steers both the queries and the printed columns of the report. The
// extra captions follow the four fixed member columns in the order their cells are pushed, so a
// change to one needs the same change to the other; unused slots stay null.
struct KindInfo {
    const char* caption;
    const char* title;
    const char* memberTable;  // nullptr: a kind without members
    bool byGroupKind;         // the member table holds several kinds, told apart by "Group DOV"
    const char* extraCaptions[4];
};

// The row is found by position, so the rows must stay in the order of the kind codes. A code
// outside the eleven kinds is clamped to the first or last row instead of reading past the table.
const KindInfo& Kind(int code) {
    static const KindInfo kinds[] = {
        {"Logical Outputs", "Logical Output", nullptr, false, {}},
        {"Command Lists", "Command List", nullptr, false, {}},
        {"Partitions", "Partition", "LOGICDEV.DB", true, {"S  W  E"}},
        {"Instruction Text Groups", "Instruction Text Group", "LOGICDEV.DB", true, {"Q1 Q2 Q3 Q4"}},
        {"Zone Groups", "Zone Group", "LOGICDEV.DB", true, {}},
        {"Service Groups", "Service Group", "LOGICDEV.DB", true, {}},
        {"AND Groups", "AND Group", "LOGICDEV.DB", true, {"Q1 Q2 Q3 Q4 NA"}},
        {"Matrix Groups", "Matrix Group", "MATRXDEV.DB", false, {"X", "Y", "Q1 Q2 Q3 Q4"}},
        {"Check In Groups", "Check In Group", "CHECKDEV.DB", false, {}},
        {"Time Controls", "Time Control", nullptr, false, {}},
        {"Guard Groups", "Guard Patrol Group", "GUARDDEV.DB", false, {"Station", "Route", "Min", "Max"}},
    };
    return kinds[std::clamp(code - kFirstGroupKind, 0, 10)];
}

struct Member {
    std::vector<std::string> cells;
};

// Gives the first byte of the field, or -1 when it is null or empty. The two mark functions turn
// -1 into an empty cell, which keeps "nothing stored" apart from a stored 0.
int QueueByte(const db::Field& field) {
    if (field.IsNull()) return -1;
    const db::Bytes bytes = field.AsBytes();
    if (bytes.empty()) return -1;
    return bytes[0];
}

}  // namespace

std::string GroupKindCaption(int code) { return Kind(code).caption; }
std::string GroupKindTitle(int code) { return Kind(code).title; }

// The range in the query keeps the array index valid: null and other addresses never reach the
// callback. Kinds that are not found stay false.
GroupKindSelection AvailableGroupKinds(const ReportContext& c) {
    GroupKindSelection available{};
    db::Query q("TAV_WORK",
                "SELECT DISTINCT " + ofield::kDovAddress + " FROM \"OBJECT.DB\" WHERE " +
                    ofield::kDovAddress + " BETWEEN 21 AND 31",
                c.Session());
    q.OpenForEach(
        [&] { available[static_cast<std::size_t>(q.Fields(0).AsInteger() - kFirstGroupKind)] = true; });
    return available;
}

// Queues are numbered from 1 and the array from 0, so queue 1 lands in element 0, where the report
// looks up event 0. If loading fails, the elements not yet filled stay empty.
std::array<std::string, 4> ProjectQueueNames() {
    std::array<std::string, 4> names;
    try {
        auto market = core::TMarketPlaceDefinition::CreateDefault();
        market->LoadForProject();
        for (int n = 1; n <= 4; ++n) names[static_cast<std::size_t>(n - 1)] = market->Queue(n).Name;
    } catch (const std::exception& e) {
        // The activation events then print without names; the groups and members still print.
        log::Warning(std::string("Queue names of the logic group report: ") + e.what());
    }
    return names;
}

// Each mark sits at the character where its caption starts in "Q1 Q2 Q3 Q4 NA": 0, 3, 6, 9 and 12.
// The bits run the other way, 0x08 for Q1 down to 0x01 for Q4, with 0x10 for NA. For example, 0x0A
// marks positions 0 and 6, that is Q1 and Q3. A stored 0 gives thirteen blanks, not an empty text.
std::string QueueMarks(int queueType) {
    std::string marks(13, ' ');
    if (queueType < 0) return "";
    const int b = queueType & 0x1F;
    if (b & 0x10) marks[12] = 'X';
    if (b & 0x08) marks[0] = 'X';
    if (b & 0x04) marks[3] = 'X';
    if (b & 0x02) marks[6] = 'X';
    if (b & 0x01) marks[9] = 'X';
    return marks;
}

// Here the low five bits are one value, not separate flags: 1 marks W, 2 marks S and 3 marks E, so
// 3 does not mean both of the others. The blanks before the X place it under the caption "S  W
// E".
std::string PartitionClassMark(int queueType) {
    if (queueType < 0) return "";
    switch (queueType & 0x1F) {
        case 1:
            return "   X";
        case 2:
            return "X";
        case 3:
            return "      X";
        default:
            return "";
    }
}

// Sizes the title band and memo from the text length at 160 characters a line, plus one line for
// each carriage return. For example, 200 characters with one return give 1.25, rounded to 1, so 2
// + 1 = 3 lines: memo 60, header 100, caption top 83.
TextHeaderLayout InstructionTextHeaderLayout(const std::string& extended) {
    TextHeaderLayout layout;
    if (extended.empty()) return layout;
    // Halves go to the even neighbour, as the rounding of the report engine did.
    const double exact = static_cast<double>(extended.size()) / 160.0;
    // Under the default rounding mode 240 characters (1.5) and 400 characters (2.5) both round to
    // 2. A result of 0 is raised to the same two lines that 1 gives.
    const int n = static_cast<int>(std::nearbyint(exact));
    int lines = n == 0 ? 2 : n + 1;
    lines += static_cast<int>(std::count(extended.begin(), extended.end(), '\r'));
    layout.memoHeight = 20 * lines;
    layout.headerHeight = layout.memoHeight + 40;
    layout.captionTop = layout.headerHeight - 17;
    return layout;
}

// Members and settings are read into maps first, then the groups are walked once and looked up by
// kind and number, so no query runs per group.
ReportDocument LogicGroupMembershipReport(const ReportContext& c, const GroupKindSelection& kinds,
                                          const std::array<std::string, 4>& queueNames) {
    ReportDocument d = NewReport(c, "Logics Membership Report", Orientation::Landscape, true);
    std::vector<db::Value> codes;
    for (int i = 0; i < 11; ++i)
        if (kinds[static_cast<std::size_t>(i)])
            codes.emplace_back(static_cast<std::int64_t>(kFirstGroupKind + i));
    // Without a selected kind the group query's IN list would have no parameters, so the report
    // ends here with no bands added.
    if (codes.empty()) return d;
    // An event outside 0 to 3 takes the name of the first queue, which keeps the index inside the
    // array.
    auto eventName = [&queueNames](long long event) {
        return queueNames[static_cast<std::size_t>(event >= 0 && event <= 3 ? event : 0)];
    };

    // The members of every selected kind, by kind and group number, in their table's order.
    std::map<std::pair<long long, long long>, std::vector<Member>> members;
    for (const auto& code : codes) {
        const int kind = static_cast<int>(code.AsInteger());
        const KindInfo& info = Kind(kind);
        if (!info.memberTable) continue;
        // A member field: LOGICDEV.DB's named through its constant, the other member tables' (of the same
        // name) as they are.
        const auto m = [&](std::string_view logicField, const char* otherField) {
            return "m." + db::QuoteIdent(info.byGroupKind ? logicField : std::string_view(otherField));
        };
        // The extra columns start at field 5, after group, label, cabinet, slot and device. The
        // callback below reads them by number, so their order here is fixed.
        std::string extra;
        if (kind == objects::kMatrixCode) extra = ", m.\"X\", m.\"Y\", m.\"Queue Type\"";
        if (kind == objects::kGuardPatrolCode)
            extra = ", m.\"Station Number\", m.\"Route ID\", m.\"Min Time\", m.\"Max Time\"";
        if (info.byGroupKind) extra = ", " + m(logicdevfield::kQueueType, "Queue Type");
        const std::string cabinet = m(logicdevfield::kCabinetNumber, "Cabinet Number"),
                          slot = m(logicdevfield::kSlotPosition, "Slot Position"),
                          device = m(logicdevfield::kDeviceAddress, "Device Address"),
                          group = m(logicdevfield::kGroupAddress, "Group Address");
        // The label comes from a subquery rather than a join: a member without a matching object
        // still gives a row, and several matching objects do not repeat it.
        db::Query q("TAV_WORK",
                    "SELECT " + group + ", (SELECT o." + ofield::kLabelText +
                        " FROM \"OBJECT.DB\" o WHERE o." + ofield::kCabinetNumber + " = " + cabinet +
                        " AND o." + ofield::kSlotPosition + " = " + slot + " AND o." +
                        ofield::kDeviceAddress + " = " + device + " AND o." + ofield::kFunctionFlag + " = " +
                        m(logicdevfield::kFunctionFlag, "Function Flag") + " LIMIT 1), " + cabinet + ", " +
                        slot + ", " + device + extra + " FROM \"" + info.memberTable + "\" m" +
                        (info.byGroupKind ? std::string(" WHERE m." + logicdevfield::kGroupDov + " = ?1")
                                          : std::string()) +
                        " ORDER BY " + group + ", m.rowid",
                    c.Session());
        // Only the tables shared by several kinds have the ?1 condition, so only they get a value
        // bound.
        if (info.byGroupKind) q.SetParam(1, code);
        q.OpenForEach([&] {
            // These four cells stand in the order of the captions Label, Cabinet, Slot and Device
            // Address.
            std::vector<std::string> cells{q.Fields(1).AsString(), q.Fields(2).AsString(),
                                           q.Fields(3).AsString(), q.Fields(4).AsString()};
            if (kind == objects::kMatrixCode) {
                cells.push_back(q.Fields(5).AsString());
                cells.push_back(q.Fields(6).AsString());
                // The marks must be the last cell pushed, because the print loop sets the fixed
                // pitch on the last cell of the row.
                cells.push_back(QueueMarks(QueueByte(q.Fields(7))));
            } else if (kind == objects::kGuardPatrolCode) {
                for (int f = 5; f <= 8; ++f) cells.push_back(q.Fields(f).AsString());
            } else if (kind == objects::kAndCode || kind == objects::kTextCode) {
                cells.push_back(QueueMarks(QueueByte(q.Fields(5))));
            } else if (kind == objects::kPartitionCode) {
                cells.push_back(PartitionClassMark(QueueByte(q.Fields(5))));
            }
            // The key uses the kind as well as the number, since groups of different kinds can
            // share a number.
            members[{kind, q.Fields(0).AsInteger()}].push_back({std::move(cells)});
        });
    }
    // The AND and matrix groups' settings by group number.
    std::map<std::pair<long long, long long>, std::vector<std::pair<std::string, std::string>>> settings;
    for (const auto& [kind, table] :
         {std::pair{objects::kAndCode, "AND.DB"}, std::pair{objects::kMatrixCode, "MATRX.DB"}}) {
        // An unselected kind's settings table is not read at all.
        if (!kinds[static_cast<std::size_t>(kind - kFirstGroupKind)]) continue;
        const bool matrix = kind == objects::kMatrixCode;
        db::Query q("TAV_WORK",
                    std::string("SELECT \"Group Address\", \"Activation Number\", \"Activation Event\"") +
                        (matrix ? ", \"Radius\"" : "") + " FROM \"" + table + "\"",
                    c.Session());
        q.OpenForEach([&] {
            auto& s = settings[{kind, q.Fields(0).AsInteger()}];
            s.emplace_back("Activation Number:", q.Fields(1).AsString());
            // Field 3 exists only in the matrix query. The lines print in the order they are added
            // here, so the radius comes between number and event.
            if (matrix) s.emplace_back("Radius:", q.Fields(3).AsString());
            s.emplace_back("Activation Event:", eventName(q.Fields(2).AsInteger()));
        });
    }

    // The group objects themselves are the rows with flag 'G' in cabinet 0. Sorting by kind and
    // then number sets the print order of the whole report.
    db::Query groups("TAV_WORK",
                     "SELECT " + ofield::kCabinetNumber + ", " + ofield::kDovAddress + ", " +
                         ofield::kDeviceAddress + ", " + ofield::kLabelText + ", " + ofield::kMessage +
                         " FROM \"OBJECT.DB\" WHERE " + ofield::kFunctionFlag + " = 'G' AND " +
                         ofield::kCabinetNumber + " = 0 AND " + ofield::kDovAddress + " IN (" +
                         db::ParameterMarks(1, codes.size()) + ") ORDER BY " + ofield::kDovAddress + ", " +
                         ofield::kDeviceAddress,
                     c.Session());
    db::BindValues(groups, codes);
    helper::MsgStringList list;
    bool firstGroup = true;
    groups.OpenForEach([&] {
        const long long kind = groups.Fields(1).AsInteger();
        const long long number = groups.Fields(2).AsInteger();
        const KindInfo& info = Kind(static_cast<int>(kind));
        core::LoadQTavMsgStringList(list, groups, ofield::kMessage);
        // The first entry is copied before it is blanked below, because the instruction text
        // groups print it separately as the extended message.
        const std::string extended = list.empty() ? "" : list[0];
        // Entries 0 and 3 are blanked, not removed, so the others keep their positions when the
        // inline message is built.
        if (list.size() > 3) list[3].clear();
        if (!list.empty()) list[0].clear();
        std::string message = helper::GetOldQTavInLineText(list, 1);
        if (message.empty()) message = "None";

        if (!firstGroup) d.Add(BandKind::Separator, {});
        firstGroup = false;
        // The title's index is kept because its height is set only after further bands have been
        // added.
        const std::size_t title = d.bands.size();
        d.Add(BandKind::Heading, {{info.title, 100, true}});
        d.Add(BandKind::Text,
              {{"Logical Address:", 20},
               {Padded(groups.Fields(0).AsInteger(), 2) + Padded(kind, 2) + Padded(number, 4), 80}});
        d.Add(BandKind::Text, {{"Label:", 20}, {groups.Fields(3).AsString(), 80}});
        d.Add(BandKind::Text, {{"Message:", 20}, {message, 80, false, true}});
        if (const auto s = settings.find({kind, number}); s != settings.end())
            for (const auto& [caption, value] : s->second)
                d.Add(BandKind::Text, {{caption, 20}, {value, 80}});
        if (kind == objects::kTextCode) {
            const TextHeaderLayout layout = InstructionTextHeaderLayout(extended);
            d.bands[title].height = layout.headerHeight;
            // An empty extended text has no memo height, so its line is left out.
            if (layout.memoHeight)
                d.Add(BandKind::Text, {{"Extended Message", 20}, {extended, 80}}).height = layout.memoHeight;
        } else {
            d.bands[title].height = 40;
        }
        // Leaves the callback for this group only; the next group still prints.
        if (!info.memberTable) return;
        std::vector<Cell> caption{
            {"Label", 30, true}, {"Cabinet", 10, true}, {"Slot", 8, true}, {"Device Address", 12, true}};
        for (const char* extra : info.extraCaptions)
            if (extra) caption.push_back({extra, 0, true});
        // The queue marks are placed by character under "Q1 Q2 Q3 Q4 NA" or "S  W  E": heading and marks
        // print in a fixed-pitch font.
        const bool marks = kind == objects::kAndCode || kind == objects::kTextCode ||
                           kind == objects::kMatrixCode || kind == objects::kPartitionCode;
        // The marks column is the last caption for each of these four kinds; for the matrix groups
        // it follows X and Y.
        if (marks) caption.back().fixedPitch = true;
        d.Add(BandKind::GroupHeader, caption);
        // A group without members still prints its column captions, with no rows beneath them.
        if (const auto m = members.find({kind, number}); m != members.end()) {
            for (const auto& member : m->second) {
                std::vector<Cell> cells;
                // Each cell takes the width of the caption above it, and a cell beyond the
                // captions gets width 0.
                for (std::size_t i = 0; i < member.cells.size(); ++i)
                    cells.push_back({member.cells[i], i < caption.size() ? caption[i].width : 0});
                if (marks && !cells.empty()) cells.back().fixedPitch = true;
                d.Add(BandKind::Detail, std::move(cells));
            }
        }
    });
    return d;
}

}  // namespace qor::reports
