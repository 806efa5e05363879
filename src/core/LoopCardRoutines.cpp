#include "core/LoopCardRoutines.h"

#include <cstdio>

#include "core/ProjectCodePage.h"
#include "core/ProjectQueries.h"
#include "core/SharedTableFields.h"
#include "platform/db/Query.h"

namespace qor::core {

namespace {
// Named for this file: a unity batch joins it to other files that keep an alias of their own.
constexpr const char* kLoopCardWork = "TAV_WORK";
}  // namespace

// Both reads below are keyed reads of one row: a query reads it and lets the file go, where a table
// opened for it would lock the file and read its first row before the one asked for.
std::string GetCabinetLabel(int cabinet, db::Session& session) {
    db::Query q(kLoopCardWork,
                "SELECT " + cabinetfield::kCabinetLabel + " FROM \"CABINET.DB\" WHERE " +
                    cabinetfield::kCabinetNumber + " = ?1",
                session);
    q.SetParam(1, cabinet);
    q.Open();
    // A missing cabinet has no label.
    return q.IsEmpty() ? "" : q.Fields(0).AsString();
}

std::string UnlabeledSlotText(int slot) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%2.2d", slot);
    return std::string("<Unlabeled - Slot ") + buf + ">";
}

SlotModuleInfo GetSlotModuleInfo(int cabinet, int slot, db::Session& session) {
    SlotModuleInfo info;
    // The first of the slot's module rows in the table's key order, as a walk of the table finds it.
    db::Query q(kLoopCardWork,
                "SELECT " + dovfield::kDovAddress + ", " + dovfield::kDovType + ", " + dovfield::kDovLabel +
                    " FROM \"DOV.DB\" WHERE " + dovfield::kCabinetNumber + " = ?1 AND " +
                    dovfield::kSlotPosition + " = ?2 AND " + dovfield::kFunctionFlag + " = 'L' ORDER BY " +
                    dovfield::kRailSegment + ", " + dovfield::kDovType + " LIMIT 1",
                session);
    q.SetParam(1, cabinet);
    q.SetParam(2, slot);
    q.Open();
    if (!q.IsEmpty()) {
        info.address = static_cast<std::int32_t>(q.Fields(0).AsInteger());
        info.moduleType = q.Fields(1).AsString();
        info.label = q.Fields(2).AsString();
    }
    if (info.label.empty()) info.label = UnlabeledSlotText(slot);
    return info;
}

std::int32_t CountFilledCells(const std::function<std::string(int col, int row)>& cell, int rowCount,
                              int col) {
    std::int32_t n = 0;
    for (int row = 1; row < rowCount; ++row)
        if (!cell(col, row).empty()) ++n;
    return n;
}

std::string ExpandLabelWildcards(int cabinet, std::string_view labelTemplate, int address, int slot,
                                 std::string_view prefabName) {
    LabelWildcards values;
    values.cabinet = cabinet;
    values.slot = slot;
    values.address = address;
    values.prefabName = std::string(prefabName);
    values.substituteCounter = false;  // these templates have no counter: "*" stays as typed
    std::string out = ExpandLabelWildcards(labelTemplate, values);
    return FitProjectText(out, kMaxLabelLength);
}

std::string WildcardNumber(int value, int width) {
    if (width <= 0) return std::to_string(value);
    char buf[32];
    // At least `width` digits: the precision pads with zeros, as "%0w.wd" does.
    std::snprintf(buf, sizeof buf, "%.*d", width, value);
    return buf;
}

std::string ExpandLabelWildcards(std::string_view pattern, const LabelWildcards& v) {
    std::string out;
    for (char c : pattern) {
        switch (c) {
            case '*':
                if (v.substituteCounter)
                    out += WildcardNumber(v.counter, v.counterWidth);
                else
                    out += c;
                break;
            case '%':
                out += WildcardNumber(v.cabinet, v.cabinetWidth);
                break;
            case '>':
                out += WildcardNumber(v.slot, v.slotWidth);
                break;
            case '#':
                if (v.substituteAddress)
                    out += WildcardNumber(v.address, v.addressWidth);
                else
                    out += c;
                break;
            case '<':
                out += v.prefabName;
                break;
            default:
                out += c;
                break;
        }
    }
    return out;
}

std::string ExpandLabelWildcards(int cabinet, std::string_view labelTemplate, int address, int slot,
                                 int deviceTypeIndex, int panelTypeIndex, db::Table& dataSet) {
    std::string prefab;
    if (labelTemplate.find('<') != std::string_view::npos)
        prefab = GetPrefabDeviceName(deviceTypeIndex, panelTypeIndex, dataSet);
    return ExpandLabelWildcards(cabinet, labelTemplate, address, slot, prefab);
}

}  // namespace qor::core
