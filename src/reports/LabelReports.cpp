// The object label reports: objects without labels, unused object labels and the rules using a label.
#include <set>
#include <string_view>
#include <vector>

#include "core/ObjectKinds.h"
#include "core/ObjectRows.h"
#include "core/SharedTableFields.h"
#include "platform/db/BoundStatements.h"
#include "platform/db/Query.h"
#include "platform/db/Schema.h"
#include "reports/ObjectReports.h"
#include "reports/ReportsInternal.h"

namespace qor::reports {

namespace okind = core::objectkind;
namespace dovfield = core::dovfield;
namespace cabinetfield = core::cabinetfield;

namespace ofield = core::objectfield;

namespace {

// The module type of an object row `o`, beside the lookups in reports/ReportsInternal.h.
constexpr auto kModuleType = "(SELECT v." + dovfield::kDovType + " FROM \"DOV.DB\" v WHERE v." +
                             dovfield::kCabinetNumber + " = o." + ofield::kCabinetNumber + " AND v." +
                             dovfield::kSlotPosition + " = o." + ofield::kSlotPosition + " AND v." +
                             dovfield::kFunctionFlag + " = o." + ofield::kFunctionFlag + " LIMIT 1)";
constexpr auto kKeyFields = ofield::kCabinetNumber + ", " + ofield::kSlotPosition + ", " +
                            ofield::kDeviceAddress + ", " + ofield::kFunctionFlag + ", " +
                            ofield::kDovAddress;
// The same key in the rule tables and the report's scratch table, which name it alike.
constexpr const char* kRowKeyFields =
    "\"Cabinet Number\", \"Slot Position\", \"Device Address\", \"Function Flag\", \"DOV Address\"";

}  // namespace

ReportDocument ObjectsWithoutLabelsReport(const ReportContext& c) {
    ReportDocument d = NewReport(c, "Objects without Labels", Orientation::Portrait, false);
    d.columns = {{"Cabinet", 20},        {"DOV", 20}, {"DOV Type", 15}, {"Device Type", 25},
                 {"Device Address", 12}, {"Slot", 8}};
    db::Query q("TAV_WORK",
                std::string("SELECT ") + kObjectCabinetLabel + ", " + kObjectModuleLabel + ", " +
                    kModuleType + ", " + kObjectDeviceType + ", o." + ofield::kDeviceAddress + ", o." +
                    ofield::kSlotPosition + " FROM \"OBJECT.DB\" o WHERE COALESCE(o." + ofield::kLabelText +
                    ", '') = '' AND o." + ofield::kTavIndex + " <> " + db::SqlNumber<okind::kNone>,
                c.Session());
    q.OpenForEach([&] {
        d.AddRow({q.Fields(0).AsString(), q.Fields(1).AsString(), q.Fields(2).AsString(),
                  q.Fields(3).AsString(), q.Fields(4).AsString(), q.Fields(5).AsString()});
    });
    return d;
}

ReportDocument UnusedObjectLabelsReport(const ReportContext& c, const std::string& deleteStatement) {
    ReportDocument d = NewReport(c, "Unused Object Labels", Orientation::Portrait, false);
    d.columns = {{"Object Labels", 30}, {"Cabinet", 18}, {"DOV", 18},
                 {"Device Type", 18},   {"Slot", 6},     {"Device Address", 10}};
    // The scratch table is left empty, whatever an earlier run left in it.
    EmptyScratchTable("TEMP_OBJ.DB", deleteStatement, c.Session());
    const ObjectLookups lookups(c.Session());
    // The labelled objects that no rule reads or drives, in the order of their keys, read in one pass: the
    // rows a scratch table of their keys would give, joined back to the objects, without its every key
    // written to the disk and read back. A key is left out only where it is surely in a rule's list ("IS
    // NOT TRUE": a key with an empty field is no surer match now than it was when such keys were deleted
    // from the table).
    std::string unused = "SELECT " + ofield::kLabelText + ", " + ofield::kCabinetNumber + ", " +
                         ofield::kSlotPosition + ", " + ofield::kFunctionFlag + ", " + ofield::kTavIndex +
                         ", " + ofield::kDeviceAddress + ", " + ofield::kDovAddress +
                         " FROM \"OBJECT.DB\" WHERE COALESCE(" + ofield::kLabelText + ", '') <> ''";
    for (const char* rules : {"RULE_IN.DB", "RO_DEV.DB"})
        unused += std::string(" AND ((") + kKeyFields + ") IN (SELECT " + kRowKeyFields + " FROM \"" + rules +
                  "\")) IS NOT TRUE";
    unused += std::string(" ORDER BY ") + kKeyFields;
    db::Query q("TAV_WORK", unused, c.Session());
    std::size_t count = 0;
    q.OpenForEachRow([&](const db::Query::RowReader& row) {
        // Counted, but not printed, is an object with an empty key field: no key is equal to it, so the
        // object cannot be found again by its key.
        ++count;
        for (int keyField : {1, 2, 3, 5, 6})
            if (row.IsNull(keyField)) return;
        const db::Value cabinet = row.Get(1), slot = row.Get(2);
        // The cells are made where the row keeps them, each text copied once.
        std::vector<Cell> cells;
        cells.reserve(d.columns.size());
        for (std::string_view text :
             {row.AsText(0), std::string_view(lookups.CabinetLabel(cabinet)),
              std::string_view(lookups.ModuleLabel(cabinet, slot, row.Get(3))),
              std::string_view(lookups.DeviceType(row.Get(4))), row.AsText(2), row.AsText(5)})
            cells.push_back(Cell{std::string(text), d.columns[cells.size()].width});
        d.Add(BandKind::Detail, std::move(cells));
    });
    d.headerLabel += "    " + std::to_string(count) + " Objects Unused";
    return d;
}

namespace {

struct ObjectKey {
    db::Value cabinet, slot, device, flag, dovAddress;
};

std::optional<ObjectKey> FirstObjectWithLabel(const ReportContext& c, const std::string& label) {
    db::Query q("TAV_WORK",
                std::string("SELECT ") + kKeyFields + " FROM \"OBJECT.DB\" WHERE " + ofield::kLabelText +
                    " = ? ORDER BY " + kKeyFields + " LIMIT 1",
                c.Session());
    q.SetParam(1, db::Value(label));
    q.Open();
    if (q.IsEmpty()) return std::nullopt;
    return ObjectKey{q.Fields(0).AsValue(), q.Fields(1).AsValue(), q.Fields(2).AsValue(),
                     q.Fields(3).AsValue(), q.Fields(4).AsValue()};
}

}  // namespace

std::optional<std::string> LabelCriteriaRefusal(const ReportContext& c, const std::string& label) {
    if (label.empty()) return std::string("You did not enter any label.");
    const auto key = FirstObjectWithLabel(c, label);
    if (!key) return "There is not object with label - \"" + label + "\" for current project.";
    for (const char* table : {"RO_DEV.DB", "RULE_IN.DB"}) {
        db::Query q(
            "TAV_WORK",
            std::string("SELECT 1 FROM \"") + table +
                "\" WHERE \"Cabinet Number\" = ? AND \"DOV Address\" = ? AND \"Device Address\" = ? LIMIT 1",
            c.Session());
        db::BindValues(q, {key->cabinet, key->dovAddress, key->device});
        q.Open();
        if (!q.IsEmpty()) return std::nullopt;
    }
    return "There are not any rules for object with label - \"" + label + "\".";
}

ReportDocument LabelInRulesReport(const ReportContext& c, const std::string& label) {
    ReportDocument d = NewReport(c, "Object Label Used in Rule", Orientation::Portrait, false);
    d.headerLabel += "    Object Label: " + label;
    d.columns = {{"Rule Text", 100}};
    const auto key = FirstObjectWithLabel(c, label);
    if (!key) return d;
    std::vector<db::Value> sequences;
    std::set<std::int64_t> seen;
    for (const char* table : {"RO_DEV.DB", "RULE_IN.DB"}) {
        db::Query q(
            "TAV_WORK",
            std::string("SELECT \"Rule Sequence\" FROM \"") + table +
                "\" WHERE \"Cabinet Number\" = ? AND \"Slot Position\" = ? AND \"Function Flag\" = ? AND "
                "\"DOV Address\" = ? AND \"Device Address\" = ? ORDER BY rowid",
            c.Session());
        db::BindValues(q, {key->cabinet, key->slot, key->flag, key->dovAddress, key->device});
        q.OpenForEach([&] {
            if (seen.insert(q.Fields(0).AsInteger()).second) sequences.push_back(q.Fields(0).AsValue());
        });
    }
    if (sequences.empty()) return d;
    db::Query rules("TAV_WORK",
                    "SELECT \"Rule Text\" FROM \"RULE.DB\" WHERE \"Rule Sequence\" IN (" +
                        db::ParameterMarks(1, sequences.size()) + ") ORDER BY \"Rule Sequence\"",
                    c.Session());
    db::BindValues(rules, sequences);
    rules.OpenForEach([&] { d.AddRow({rules.Fields(0).AsString()}); });
    return d;
}

}  // namespace qor::reports
