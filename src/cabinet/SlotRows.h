// The rows of the rail-module tables the cabinet's logic reads: a slot of DOV.DB and a module type of
// the library's DOVTYPE.DB.
#pragma once

#include <cstdint>
#include <string>

namespace qor::cabinet {

// The type of an empty slot.
inline constexpr const char* kNone = "None";

// One row of DOV.DB.
struct SlotRow {
    int cabinet = 0;
    int slot = 0;
    std::string flag;
    int rail = 0;
    std::string type = kNone;
    std::string label;
    bool labelEdit = false;
    std::int64_t ccu = 0;
    int dovAddress = 0;
    int param1 = 0;
    int param2 = 0;
    bool Empty() const { return type == kNone; }
};

// One row of the library's DOVTYPE.DB.
struct DovTypeInfo {
    std::string type;
    std::string flag;
    std::string description;
    int slotCount = 0;
    int slotProfile = 0;  // DOVSlotProfile: picks the rail's first-slot row in FirstSlot.DB
    std::int64_t ccu = 0;
    int tavIndex = 0;
    std::string defaultLabel;
};

}  // namespace qor::cabinet
