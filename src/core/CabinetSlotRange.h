// The rows of one cabinet, or only those of its slots firstSlot..lastSlot, as the owners of the tables a
// cabinet's modules leave rows in remove them when a cabinet, a rail or a slot goes.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/Schema.h"
#include "platform/db/Value.h"

namespace qor::core {

// The condition on the cabinet's and the slot's fields (named bare, "Cabinet Number" and "Slot Position"
// unless the table's owner names them), bound as ?1 to ?3 by CabinetSlotRangeValues: both ends of the slot
// range included, an end left open bounding nothing.
inline std::string CabinetSlotRangeWhere(std::string_view cabinetField = "Cabinet Number",
                                         std::string_view slotField = "Slot Position") {
    const std::string slot = db::QuoteIdent(slotField);
    return db::QuoteIdent(cabinetField) + " = ?1 AND (?2 IS NULL OR " + slot + " >= ?2) AND (?3 IS NULL OR " +
           slot + " <= ?3)";
}

inline std::vector<db::Value> CabinetSlotRangeValues(int cabinet, std::optional<int> firstSlot,
                                                     std::optional<int> lastSlot) {
    return {cabinet, firstSlot ? db::Value(*firstSlot) : db::Value(),
            lastSlot ? db::Value(*lastSlot) : db::Value()};
}

}  // namespace qor::core
