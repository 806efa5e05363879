// The rules report, the object report, the security devices outside every partition and the DOV report.
#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <tuple>
#include <unordered_map>

#include "core/CommonRoutines.h"
#include "core/HelperLibraryBinding.h"
#include "core/ModuleTypes.h"
#include "core/ObjectKinds.h"
#include "core/ObjectRows.h"
#include "core/SharedTableFields.h"
#include "objects/ObjectTables.h"
#include "platform/db/BoundStatements.h"
#include "platform/db/Query.h"
#include "platform/helper/AsciiText.h"
#include "platform/helper/MessageList.h"
#include "reports/ObjectReports.h"
#include "reports/ReportsInternal.h"

namespace qor::reports {

namespace ofield = core::objectfield;
namespace okind = core::objectkind;
namespace logicdevfield = core::logicdevfield;
namespace dovfield = core::dovfield;
namespace cabinetfield = core::cabinetfield;

namespace {

// The entry for all rules is offered only where there is a choice: an empty list stays empty and a
// single rule stands alone.
void WithAllFirst(std::vector<std::string>& items) {
    if (items.size() > 1) items.insert(items.begin(), kAllEntry);
}

}  // namespace

// --- inputs and outputs by rule ---

std::vector<std::string> RuleLabels(const ReportContext& c) {
    std::vector<std::string> labels;
    // The labels come in rule order, not alphabetically, and two rules that share a label give two
    // entries.
    db::Query q("TAV_WORK", "SELECT \"Rule Label\" FROM \"RULE.DB\" ORDER BY \"Rule Sequence\"", c.Session());
    q.OpenForEach([&] { labels.push_back(q.Fields(0).AsString()); });
    WithAllFirst(labels);
    return labels;
}

// The report is built in two passes. The command names and the rows of both device tables are
// first read into maps, the rows keyed by rule sequence. A last query then walks the rules and
// takes each rule's rows from the maps, which spares two queries per rule. A rule found in neither
// map prints its text alone.
ReportDocument RulesReport(const ReportContext& c, const std::string& ruleLabel) {
    ReportDocument d = NewReport(c, "Rules Report", Orientation::Landscape, false);
    d.versionLabel.clear();
    d.headerLabel += "  Rule Label: " + ruleLabel;
    const bool all = ruleLabel == kAllEntry;
    // The condition goes into both the device statements and the closing rule statement, so one
    // rule's report cannot mix in rows of another label. The label itself travels as ?1, so a
    // quote in it cannot disturb the SQL text.
    const std::string chosen = all ? "" : " WHERE \"Rule Label\" = ?1";
    auto bindLabel = [&](db::Query& q) {
        // With all rules chosen the statements hold no ?1, so there is nothing to bind.
        if (!all) q.SetParam(1, db::Value(ruleLabel));
    };

    // The command names by Tav index, command and index: the first row of each.
    std::map<std::tuple<long long, long long, long long>, std::string> commands;
    {
        db::Query q("TAV_GLOBAL",
                    "SELECT \"Tav Index\", \"Object Command\", \"Object Index\", \"Tav Command\" FROM "
                    "\"OCOMMAND.DB\"",
                    c.Session());
        q.OpenForEach([&] {
            // An existing key is left as it is by emplace, so a later row with the same three
            // numbers does not replace the name read first.
            commands.emplace(
                std::make_tuple(q.Fields(0).AsInteger(), q.Fields(1).AsInteger(), q.Fields(2).AsInteger()),
                q.Fields(3).AsString());
        });
    }
    struct Member {
        // The finished texts of one printed row in the order of the header's columns: six for an
        // input, a seventh with the command name for an output.
        std::vector<std::string> cells;
    };
    // A key exists only for a rule with at least one row, which the search at the end relies on to
    // leave out empty headers. The vectors keep the order in which the query delivered the rows.
    std::map<long long, std::vector<Member>> inputs, outputs;
    // Both tables share the first ten result columns, 0 to 9. Outputs add 10 to 12 for command,
    // index and attribute, which may therefore be read only when `output` is set.
    for (const bool output : {false, true}) {
        const std::string table = output ? "RO_DEV.DB" : "RULE_IN.DB";
        // The left join keeps a device row whose object no longer exists; its label and type are
        // then NULL, while cabinet and module labels are still found from the device row's own
        // numbers. All five address fields are needed to meet the right object. Ordering by rowid
        // after the sequence keeps the stored order of the devices within a rule.
        db::Query q(
            "TAV_WORK",
            std::string("SELECT a.\"Rule Sequence\", o." + ofield::kLabelText + ", a.\"Device Address\", o." +
                        ofield::kTavIndex + ", ") +
                "(SELECT t.\"Device Type\" FROM \":TAV_GLOBAL:DEV_TYPE.DB\" t WHERE t.\"Tav Index\" = o." +
                ofield::kTavIndex + " LIMIT 1), a.\"Rule ID\", (SELECT c." + cabinetfield::kCabinetLabel +
                " FROM \"CABINET.DB\" c WHERE c." + cabinetfield::kCabinetNumber +
                " = a.\"Cabinet Number\"), a.\"Cabinet Number\", (SELECT v." + dovfield::kDovLabel +
                " FROM \"DOV.DB\" v WHERE v." + dovfield::kCabinetNumber + " = a.\"Cabinet Number\" AND v." +
                dovfield::kSlotPosition + " = a.\"Slot Position\" AND v." + dovfield::kFunctionFlag +
                " = a.\"Function Flag\" LIMIT 1), a.\"Slot Position\"" +
                (output ? ", a.\"Object Command\", a.\"Object Index\", a.\"Attribute\"" : "") + " FROM \"" +
                table + "\" a LEFT JOIN \"OBJECT.DB\" o ON o." + ofield::kCabinetNumber +
                " = a.\"Cabinet Number\" AND o." + ofield::kSlotPosition + " = a.\"Slot Position\" AND o." +
                ofield::kDeviceAddress + " = a.\"Device Address\" AND o." + ofield::kFunctionFlag +
                " = a.\"Function Flag\" AND o." + ofield::kDovAddress + " = a.\"DOV Address\"" +
                (all ? ""
                     : " WHERE a.\"Rule Sequence\" IN (SELECT \"Rule Sequence\" FROM \"RULE.DB\"" + chosen +
                           ")") +
                " ORDER BY a.\"Rule Sequence\", a.rowid",
            c.Session());
        bindLabel(q);
        q.OpenForEach([&] {
            const std::string cabinetLabel = q.Fields(6).AsString();
            const std::string moduleLabel = q.Fields(8).AsString();
            // The test is for NULL, not for empty text. NULL comes both from a missing object and
            // from a Tav index without a row in the type table; an output then shows an error text
            // and an input a blank.
            const bool typeKnown = !q.Fields(4).IsNull();
            std::vector<std::string> cells{
                q.Fields(1).AsString(),
                q.Fields(2).AsString(),
                typeKnown ? q.Fields(4).AsString() : (output ? "FindKey error" : ""),
                q.Fields(5).AsString(),
                cabinetLabel.empty() ? "N/A" : cabinetLabel + " (" + Padded(q.Fields(7).AsInteger(), 2) + ")",
                moduleLabel.empty() ? "" : moduleLabel + " (" + Padded(q.Fields(9).AsInteger(), 2) + ")"};
            if (output) {
                // A LED under command 1 is named by its attribute, so its three ways of lighting
                // can be told apart. Other pairs are looked up by Tav index, command and object
                // index. An unknown attribute or a key not in the map leaves the name empty, but
                // the cell is still added so that the row keeps its seven columns.
                const long long tav = q.Fields(3).AsInteger(), command = q.Fields(10).AsInteger();
                std::string name;
                if (tav == okind::kLed && command == 1) {
                    switch (q.Fields(12).AsInteger()) {
                        case 1:
                            name = "STEADY";
                            break;
                        case 2:
                            name = "SLOWBLINK";
                            break;
                        case 3:
                            name = "FASTBLINK";
                            break;
                        default:
                            break;
                    }
                } else {
                    const auto it = commands.find({tav, command, q.Fields(11).AsInteger()});
                    if (it != commands.end()) name = it->second;
                }
                cells.push_back(name);
            }
            (output ? outputs : inputs)[q.Fields(0).AsInteger()].push_back({std::move(cells)});
        });
    }

    // The six widths add up to 100, the width of the rule text's band. For outputs the last two
    // give up 4 each, which makes exactly the 8 that the command column takes: 24 + 8 + 18 + 8 +
    // 17 + 17 + 8 = 100.
    const std::vector<int> widths = {24, 8, 18, 8, 21, 21};
    // The column titles are added as a band inside the document because inputs and outputs have
    // different columns and the titles come again under each rule.
    auto header = [&](const char* label, bool output) {
        std::vector<Cell> cells{{label, widths[0], true},
                                {"Device\nAddress", widths[1], true},
                                {"Device Type", widths[2], true},
                                {"Rule\nGroup", widths[3], true},
                                {"Cabinet Label (Number)", widths[4] - (output ? 4 : 0), true},
                                {"DOV Label (Slot)", widths[5] - (output ? 4 : 0), true}};
        if (output) cells.push_back({"Command", 8, true});
        d.Add(BandKind::GroupHeader, std::move(cells));
    };
    auto rows = [&](const std::vector<Member>& members, bool output) {
        for (const auto& m : members) {
            std::vector<Cell> cells;
            // The widths must follow the same arithmetic as the header, or the cells no longer
            // stand under their titles. The test for i < 6 also keeps the seventh cell from
            // reading past the end of `widths`.
            for (std::size_t i = 0; i < m.cells.size(); ++i)
                cells.push_back({m.cells[i], i < 6 ? widths[i] - (output && i >= 4 ? 4 : 0) : 8});
            d.Add(BandKind::Detail, std::move(cells));
        }
    };
    db::Query q(
        "TAV_WORK",
        "SELECT \"Rule Sequence\", \"Rule Text\" FROM \"RULE.DB\"" + chosen + " ORDER BY \"Rule Sequence\"",
        c.Session());
    // The chosen label must be bound here again, since this is a statement of its own with its own
    // ?1.
    bindLabel(q);
    q.OpenForEach([&] {
        const long long sequence = q.Fields(0).AsInteger();
        d.Add(BandKind::Detail, {{q.Fields(1).AsString(), 100, true}});
        // Looking up with find instead of the index operator adds no empty entry, and a rule
        // without inputs gets no input header.
        if (const auto in = inputs.find(sequence); in != inputs.end()) {
            header("Input Label", false);
            rows(in->second, false);
        }
        if (const auto out = outputs.find(sequence); out != outputs.end()) {
            header("Output Label", true);
            rows(out->second, true);
        }
    });
    return d;
}

// --- objects by logical address ---

std::vector<std::string> ObjectCabinetChoices(const ReportContext& c) {
    std::vector<std::string> choices;
    db::Query q("TAV_WORK", "SELECT " + cabinetfield::kCabinetLabel + " FROM \"CABINET.DB\"", c.Session());
    q.OpenForEach([&] { choices.push_back(q.Fields(0).AsString()); });
    // This entry is added before the sort and so takes its place among the cabinet labels, unlike
    // the entry for all cabinets in DovCabinetChoices, which is put in front afterwards.
    choices.push_back(kLogicGroupsEntry);
    // The numbers in the labels read as numbers (Cab2 before Cab10), as the object window lists them.
    std::sort(choices.begin(), choices.end(), helper::LabelBeforeByNumbers);
    return choices;
}

// Where several cabinets share the label, the lowest number is taken. A label that no cabinet has
// gives 0, the number under which ObjectReport reads the DOV address from the object itself.
int CabinetNumberOfLabel(const ReportContext& c, const std::string& label) {
    db::Query q("TAV_WORK",
                "SELECT " + cabinetfield::kCabinetNumber + " FROM \"CABINET.DB\" WHERE " +
                    cabinetfield::kCabinetLabel + " = ? ORDER BY " + cabinetfield::kCabinetNumber +
                    " "
                    "LIMIT 1",
                c.Session());
    q.SetParam(1, db::Value(label));
    q.Open();
    return q.IsEmpty() ? 0 : static_cast<int>(q.Fields(0).AsInteger());
}

std::vector<std::string> ModuleChoices(const ReportContext& c, int cabinetNumber) {
    std::vector<std::string> choices{kAllEntry};
    // Rows of type 'None' are left out, and so are rows whose type is NULL, because SQL does not
    // count a comparison with NULL as true.
    db::Query q("TAV_WORK",
                "SELECT " + dovfield::kDovLabel + " FROM \"DOV.DB\" WHERE " + dovfield::kCabinetNumber +
                    " = ? AND " + dovfield::kDovType + " <> 'None'",
                c.Session());
    q.SetParam(1, db::Value(static_cast<std::int64_t>(cabinetNumber)));
    q.OpenForEach([&] { choices.push_back(q.Fields(0).AsString()); });
    // This is plain character order, in which "M10" stands before "M2", and the entry for all
    // modules is sorted along with the labels.
    std::sort(choices.begin(), choices.end());
    return choices;
}

// The steps build on one another: the module text is turned into a slot and flag, these fix the
// condition on the objects, the condition gives the row count and the rows. Cabinet label and
// module addresses are gathered before the object rows are walked, as each row needs the
// addresses.
ReportDocument ObjectReport(const ReportContext& c, int cabinetNumber, const std::string& moduleText) {
    ReportDocument d = NewReport(c, "Objects by Logical Address", Orientation::Landscape, false);
    d.columns = {{"Logical\nAddress", 9}, {"Label", 25},   {"Device Type", 16},
                 {"Slot\nPosition", 7},   {"Message", 35}, {"Coder", 8}};
    // The module, the cabinet's label, its module addresses and its objects are read as of one moment, and
    // the statements share one read transaction instead of taking one each.
    db::ReadScope reads(c.Session());
    const db::Value cabinet(static_cast<std::int64_t>(cabinetNumber));
    const bool oneModule = moduleText != kAllEntry;
    db::Value slot, flag;
    if (oneModule) {
        // A module is known to the objects by slot and function flag, not by its label. The full
        // ordering makes the pick repeatable when two modules of the cabinet share the label: the
        // one in the lowest slot is used.
        db::Query m("TAV_WORK",
                    "SELECT " + dovfield::kSlotPosition + ", " + dovfield::kFunctionFlag +
                        " FROM \"DOV.DB\" WHERE " + dovfield::kDovLabel + " = ? AND " +
                        dovfield::kCabinetNumber + " = ? ORDER BY " + dovfield::kCabinetNumber + ", " +
                        dovfield::kSlotPosition + ", " + dovfield::kFunctionFlag + ", " +
                        dovfield::kRailSegment + ", " + dovfield::kDovType + " LIMIT 1",
                    c.Session());
        db::BindValues(m, {db::Value(moduleText), cabinet});
        m.Open();
        if (!m.IsEmpty()) {
            slot = m.Fields(0).AsValue();
            flag = m.Fields(1).AsValue();
        }
    }
    // The objects the report lists, as the rows are read below.
    const std::string objects =
        " FROM \"OBJECT.DB\" o WHERE o." + ofield::kCabinetNumber + " = ?1 COLLATE NOCASE" +
        (oneModule ? std::string(" AND o." + ofield::kSlotPosition + " = ?2 COLLATE NOCASE AND o." +
                                 ofield::kFunctionFlag + " = ?3")
                   : std::string());
    // One binder serves all three statements that contain `objects`, either as their row source or
    // inside the count. They must keep the same meaning for ?1 to ?3. A numbered parameter may
    // stand several times in a statement and is still set once. With all modules chosen, ?2 and ?3
    // do not occur.
    const auto bind = [&](db::Query& query) {
        query.SetParam(1, cabinet);
        if (oneModule) {
            query.SetParam(2, slot);
            query.SetParam(3, flag);
        }
    };
    // The cabinet's label and the number of rows to come ride on the statement that reads the module rows,
    // evaluated once for it: the document is sized once, where grown row by row it would hold twice its
    // rows' room each time it grew. A cabinet without module rows (the logic groups) asks for them alone.
    const std::string labelAndCount = "(SELECT " + cabinetfield::kCabinetLabel +
                                      " FROM \"CABINET.DB\" WHERE " + cabinetfield::kCabinetNumber +
                                      " = ?1), (SELECT COUNT(*)" + objects + ")";
    std::string cabinetLabel;
    // An empty value means that no statement has delivered label and count yet, so it also serves
    // as the sign that the second attempt is needed.
    std::optional<std::int64_t> rowCount;
    // `at` is the column where the label stands, with the count right after it: 3 behind the
    // module columns, 0 when the two are asked for alone.
    const auto takeLabelAndCount = [&](const db::Query::RowReader& row, int at) {
        // Every module row repeats the same label and count, so only the first one is used.
        if (rowCount) return;
        cabinetLabel.assign(row.AsText(at));
        rowCount = row.AsInteger(at + 1);
    };
    // (slot, function flag) -> the DOV address of the first module row of the slot in key order.
    std::map<std::pair<long long, std::string>, long long> moduleAddresses;
    {
        // The ordering decides which row counts for a slot: after slot and flag it goes by rail
        // segment and type, and the map below keeps the first row it meets.
        db::Query v("TAV_WORK",
                    "SELECT v." + dovfield::kSlotPosition + ", v." + dovfield::kFunctionFlag + ", v." +
                        dovfield::kDovAddress + ", " + labelAndCount + " FROM \"DOV.DB\" v WHERE v." +
                        dovfield::kCabinetNumber + " = ?1 ORDER BY v." + dovfield::kCabinetNumber +
                        ", "
                        "v." +
                        dovfield::kSlotPosition + ", v." + dovfield::kFunctionFlag + ", v." +
                        dovfield::kRailSegment + ", v." + dovfield::kDovType,
                    c.Session());
        bind(v);
        v.OpenForEachRow([&](const db::Query::RowReader& row) {
            takeLabelAndCount(row, 3);
            // With two rows for slot 5 and the same flag, holding addresses 12 and 13 in this
            // order, the entry stays 12, because try_emplace leaves an existing key untouched.
            moduleAddresses.try_emplace({row.AsInteger(0), std::string(row.AsText(1))}, row.AsInteger(2));
        });
    }
    // Without a module row the function above did not run even once. A SELECT without FROM yields
    // exactly one row, so label and count arrive even for a cabinet number that does not exist,
    // with a NULL label.
    if (!rowCount) {
        db::Query l("TAV_WORK", "SELECT " + labelAndCount, c.Session());
        bind(l);
        l.OpenForEachRow([&](const db::Query::RowReader& row) { takeLabelAndCount(row, 0); });
    }
    // Each object row becomes one band, so the count is the exact room needed. The lower bound of
    // 0 keeps a negative number from turning into a huge size in the cast.
    d.bands.reserve(static_cast<std::size_t>(std::max<std::int64_t>(0, rowCount.value_or(0))));
    // The header can be completed only here, since the cabinet label may have come from either of
    // the two statements above.
    d.headerLabel += "     Cabinet: " + cabinetLabel + "     DOV: " + moduleText;

    // The device types are read once, not looked up for every object.
    const auto deviceTypes = LibraryDeviceTypes(c.Session());
    // The rows are chosen by the same text that was counted, so a change to the condition reaches
    // both the count and the list.
    db::Query q("TAV_WORK",
                "SELECT o." + ofield::kCabinetNumber + ", o." + ofield::kDovAddress + ", o." +
                    ofield::kDeviceAddress + ", o." + ofield::kLabelText + ", o." + ofield::kTavIndex +
                    ", o." + ofield::kSlotPosition + ", o." + ofield::kMessage + ", o." +
                    ofield::kFunctionFlag + objects +
                    // The order of the case-insensitive index on these five fields, which the rows are read
                    // in (on the numbers the collation changes nothing).
                    " ORDER BY o." + ofield::kCabinetNumber + " COLLATE NOCASE, o." + ofield::kSlotPosition +
                    " COLLATE NOCASE, o." + ofield::kFunctionFlag + " COLLATE NOCASE, o." +
                    ofield::kDeviceAddress + " COLLATE NOCASE, o." + ofield::kDovAddress + " COLLATE NOCASE",
                c.Session());
    bind(q);
    helper::MsgStringList list;
    const std::string noType;
    // The key lives outside the row function so that its text keeps its storage from one row to
    // the next instead of being allocated for each lookup.
    std::pair<long long, std::string> slotKey;
    // The row's columns are read where the statement holds them, not copied into values first.
    q.OpenForEachRow([&](const db::Query::RowReader& row) {
        // Objects of cabinet 0 carry their own DOV address. In the other cabinets the address
        // comes from the module row with the same slot and function flag, not from the object's
        // own field, and is 0 when there is no such row.
        const long long cab = row.AsInteger(0);
        long long moduleAddress = 0;
        if (cab == 0) {
            moduleAddress = row.AsInteger(1);
        } else {
            slotKey.first = row.AsInteger(5);
            slotKey.second.assign(row.AsText(7));
            const auto m = moduleAddresses.find(slotKey);
            moduleAddress = m == moduleAddresses.end() ? 0 : m->second;
        }
        const auto type = deviceTypes->find(row.AsInteger(4));
        helper::LoadQTavMsgStringList(list, row.AsBytes(6));
        // Entry 3 of the message holds the coder text and has a column of its own. It must be read
        // before it is cleared below; a message with fewer than four entries shows no coder.
        std::string coder = core::FormatCoderText(list.size() > 3 ? list[3] : "");
        if (list.size() > 3) list[3].clear();
        // Entries 0 and 3 are emptied, not removed, so the other entries keep their positions when
        // the list is joined for the message column.
        if (!list.empty()) list[0].clear();
        // The cells are made where the row keeps them, each text moved in.
        std::vector<Cell> cells;
        cells.reserve(d.columns.size());
        const auto add = [&](std::string text) {
            // The number of cells made so far is the index of the column being filled. The calls
            // below must therefore follow the order of d.columns, one call per column; a call too
            // many would read past its end.
            cells.push_back(Cell{std::move(text), d.columns[cells.size()].width});
        };
        // The logical address is cabinet, module and device in 2 + 2 + 4 places: cabinet 12,
        // module 34 and device 5678 give "12345678", which fits the column of 9.
        add(Padded(cab, 2) + Padded(moduleAddress, 2) + Padded(row.AsInteger(2), 4));
        add(std::string(row.AsText(3)));
        add(type == deviceTypes->end() ? noType : type->second);
        add(std::string(row.AsText(5)));
        add(helper::GetOldQTavInLineText(list, 1));
        add(std::move(coder));
        // Index 4 is the message column and depends on the order of the calls above; a column put
        // in before it moves this index too.
        cells[4].languageFont = true;
        d.Add(BandKind::Detail, std::move(cells));
    });
    return d;
}

// --- security devices outside every partition ---

ReportDocument SecurityDevicesNotInPartitionReport(const ReportContext& c) {
    ReportDocument d = NewReport(c, "Security Devices not in Partitions Report", Orientation::Portrait, true);
    d.columns = {{"Object Labels", 28}, {"Cabinet", 18}, {"DOV", 18},
                 {"Device Type", 20},   {"Slot", 6},     {"Device\nAddress", 10}};
    // An object is listed when its Tav index lies in the access input range, both ends included,
    // its flag is 'L', and no LOGICDEV row of the partition group has the same cabinet, slot and
    // device address. Membership in a group of another code does not take it off the list. Labels
    // and type are subqueries, so a device whose cabinet or module row is missing is still
    // reported.
    db::Query q("TAV_WORK",
                std::string("SELECT o." + ofield::kLabelText + ", ") + kObjectCabinetLabel + ", " +
                    kObjectModuleLabel + ", " + kObjectDeviceType + ", o." + ofield::kSlotPosition + ", o." +
                    ofield::kDeviceAddress + " FROM \"OBJECT.DB\" o WHERE o." + ofield::kTavIndex +
                    " >= " + db::SqlNumber<okind::kFirstAccessInput> + " AND o." + ofield::kTavIndex +
                    " <= " + db::SqlNumber<okind::kLastAccessInput> + " AND o." + ofield::kFunctionFlag +
                    " = 'L' AND NOT EXISTS (SELECT 1 FROM "
                    "\"LOGICDEV.DB\" l WHERE l." +
                    logicdevfield::kGroupDov + " = ?1 AND l." + logicdevfield::kCabinetNumber + " = o." +
                    ofield::kCabinetNumber +
                    " "
                    "AND "
                    "l." +
                    logicdevfield::kSlotPosition + " = o." + ofield::kSlotPosition + " AND l." +
                    logicdevfield::kDeviceAddress + " = o." + ofield::kDeviceAddress +
                    " AND "
                    "l." +
                    logicdevfield::kFunctionFlag + " = 'L') ORDER BY o." + ofield::kCabinetNumber + ", o." +
                    ofield::kSlotPosition +
                    ", "
                    "o." +
                    ofield::kDeviceAddress + ", o." + ofield::kFunctionFlag + ", o." + ofield::kDovAddress,
                c.Session());
    // Only the group code is bound; the two range limits are constants written into the statement
    // text.
    q.SetParam(1, db::Value(static_cast<std::int64_t>(objects::kPartitionCode)));
    q.OpenForEach([&] {
        // The cells follow the select list, which has the same order as d.columns, so the two must
        // be changed together.
        d.AddRow({q.Fields(0).AsString(), q.Fields(1).AsString(), q.Fields(2).AsString(),
                  q.Fields(3).AsString(), q.Fields(4).AsString(), q.Fields(5).AsString()});
    });
    return d;
}

// --- modules of the cabinets ---

std::vector<std::string> DovCabinetChoices(const ReportContext& c) {
    std::vector<std::string> choices;
    db::Query q("TAV_WORK", "SELECT " + cabinetfield::kCabinetLabel + " FROM \"CABINET.DB\"", c.Session());
    q.OpenForEach([&] { choices.push_back(q.Fields(0).AsString()); });
    std::sort(choices.begin(), choices.end(), helper::LabelBeforeByNumbers);
    // The entry for all cabinets is put in after sorting so that it stands first whatever the
    // labels are. It is there even with one cabinet or none, unlike in the rule list.
    choices.insert(choices.begin(), kAllEntry);
    return choices;
}

ReportDocument DovReport(const ReportContext& c, const std::string& cabinetText) {
    ReportDocument d = NewReport(c, "DOV Report", Orientation::Portrait, false);
    d.headerLabel += "       Cabinet: " + cabinetText;
    d.columns = {{"Cabinet Label", 20}, {"DOV Type", 15}, {"DOV Label", 20}, {"Cabinet No.", 10},
                 {"Rail", 7},           {"Slot", 7},      {"Assignment", 21}};
    const bool all = cabinetText == kAllEntry;
    // The cabinet label is looked up per module, so a module whose cabinet row is missing still
    // appears, with an empty label. Modules of type 'None' or with no type at all are left out, as
    // in ModuleChoices.
    db::Query q(
        "TAV_WORK",
        std::string("SELECT (SELECT c." + cabinetfield::kCabinetLabel + " FROM \"CABINET.DB\" c WHERE c." +
                    cabinetfield::kCabinetNumber +
                    " = "
                    "v." +
                    dovfield::kCabinetNumber + "), v." + dovfield::kDovType + ", v." + dovfield::kDovLabel +
                    ", v." + dovfield::kCabinetNumber +
                    ", "
                    "v." +
                    dovfield::kRailSegment + ", v." + dovfield::kSlotPosition + ", v." + dovfield::kParam2 +
                    " FROM \"DOV.DB\" v WHERE "
                    "v." +
                    dovfield::kDovType + " <> 'None'") +
            (all ? std::string() : std::string(" AND v." + dovfield::kCabinetNumber + " = ?1")) +
            " ORDER BY v." + dovfield::kCabinetNumber + ", v." + dovfield::kSlotPosition + ", v." +
            dovfield::kFunctionFlag + ", v." + dovfield::kRailSegment +
            ", "
            "v." +
            dovfield::kDovType,
        c.Session());
    // The statement filters by number, so the chosen label is translated first. A label that is
    // not found becomes 0 and the report then holds the modules stored under cabinet 0, if there
    // are such rows.
    if (!all) q.SetParam(1, db::Value(static_cast<std::int64_t>(CabinetNumberOfLabel(c, cabinetText))));
    q.OpenForEach([&] {
        const std::string type = q.Fields(1).AsString();
        // The assignment is filled only when the type begins with the amplifier family's name;
        // searching backwards from position 0 tests exactly that start. A value of 3 in the last
        // field prints "Q-HEB (3)", and other types leave the cell blank.
        d.AddRow({q.Fields(0).AsString(), type, q.Fields(2).AsString(), q.Fields(3).AsString(),
                  q.Fields(4).AsString(), q.Fields(5).AsString(),
                  type.rfind(core::moduletype::kAmplifierFamily, 0) == 0
                      ? "Q-HEB (" + q.Fields(6).AsString() + ")"
                      : ""});
    });
    return d;
}

}  // namespace qor::reports
