// The small routines beside the number box that the loop-controller, sensor and access-control forms
// share: a cabinet's label and a slot's module from the open project (TAV_WORK, read only), the count of
// filled cells in a grid column, and the expansion of a label template's wildcards.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/db/Session.h"
#include "platform/db/Table.h"

namespace qor::core {

// "Cabinet Label" of CABINET.DB; empty when the cabinet has no row.
std::string GetCabinetLabel(int cabinet, db::Session& session = db::Session::Default());

struct SlotModuleInfo {
    std::int32_t address = 0;  // "DOV Address"; 0 when the slot has no module row
    std::string label;         // "DOV Label", or "<Unlabeled - Slot 07>" when it is empty
    std::string moduleType;    // "DOV Type"; empty when the slot has no module row
};
// The module (function flag "L") in the slot.
SlotModuleInfo GetSlotModuleInfo(int cabinet, int slot, db::Session& session = db::Session::Default());
// The text for a slot whose module has no label.
std::string UnlabeledSlotText(int slot);

// The cells of column `col` in rows 1 to rowCount - 1 that hold text.
std::int32_t CountFilledCells(const std::function<std::string(int col, int row)>& cell, int rowCount,
                              int col);

inline constexpr std::size_t kMaxLabelLength = 40;
// "%" becomes the cabinet, ">" the slot, "#" the address and "<" the device's prefabricated name (from
// `dataSet`, GetPrefabDeviceName); text put in by a replacement is not searched again. At most 40
// characters.
std::string ExpandLabelWildcards(int cabinet, std::string_view labelTemplate, int address, int slot,
                                 int deviceTypeIndex, int panelTypeIndex, db::Table& dataSet);
// The same with the prefabricated name given.
std::string ExpandLabelWildcards(int cabinet, std::string_view labelTemplate, int address, int slot,
                                 std::string_view prefabName);

// The values and number widths of a pattern of the prefabricated texts: "*" is the counter, "%" the
// cabinet, ">" the slot, "#" the address (only with `substituteAddress`; otherwise "#" stays), "<" the
// device type's substitution text. A width w writes at least w digits, zero-padded; 0 writes the plain
// number.
struct LabelWildcards {
    int cabinet = 0;
    int slot = 0;
    int address = 0;
    int counter = 0;
    std::string prefabName;
    int counterWidth = 0;
    int addressWidth = 0;
    int cabinetWidth = 0;
    int slotWidth = 0;
    bool substituteAddress = true;
    bool substituteCounter = true;
};
// One pass, like the other forms: text put in by a replacement is never searched again. Not cut.
std::string ExpandLabelWildcards(std::string_view pattern, const LabelWildcards& values);
// A number as the width writes it ("%0w.wd").
std::string WildcardNumber(int value, int width);

}  // namespace qor::core
