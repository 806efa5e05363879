#include "core/LoopCardRoutines.h"

#include <cstdio>

#include "core/FieldText.h"
#include "core/ProjectQueries.h"
#include "core/SharedTableFields.h"

namespace qor::core {

namespace {
// Named for this file: a unity batch joins it to other files that keep an alias of their own.
constexpr const char* kLoopCardWork = "TAV_WORK";
}  // namespace

std::string GetCabinetLabel(int cabinet, db::Session& session) {
    db::Table cab(kLoopCardWork, "CABINET.DB", session);
    cab.Open();
    // A missing cabinet has no label; the row that happens to be current is not the cabinet asked for.
    if (!cab.FindKey({cabinet})) return "";
    return cab.FieldByName(cabinetfield::kCabinetLabel).AsString();
}

std::string UnlabeledSlotText(int slot) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%2.2d", slot);
    return std::string("<Unlabeled - Slot ") + buf + ">";
}

SlotModuleInfo GetSlotModuleInfo(int cabinet, int slot, db::Session& session) {
    SlotModuleInfo info;
    db::Table dov(kLoopCardWork, "DOV.DB", session);
    dov.Open();
    if (dov.Locate(FieldList(dovfield::kCabinetNumber, dovfield::kSlotPosition, dovfield::kFunctionFlag),
                   {cabinet, slot, "L"})) {
        info.address = static_cast<std::int32_t>(dov.FieldByName(dovfield::kDovAddress).AsInteger());
        info.moduleType = dov.FieldByName(dovfield::kDovType).AsString();
        info.label = dov.FieldByName(dovfield::kDovLabel).AsString();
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
    if (out.size() > kMaxLabelLength) out.resize(kMaxLabelLength);
    return out;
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
