/*
 * Tracks used loop addresses as set bits, so that reserving a chosen address and allocating the
 * first free one work on the same record.
 */
#include "core/ShortAddresses.h"

namespace qor::core {

T_AvailShortAddr::T_AvailShortAddr() : T_BitArray(kAddressCount) { Reset(); }

void T_AvailShortAddr::Reset() {
    SetRange(0, kAddressCount - 1, false);
    // Must follow the clearing, which covers bit 0 too.
    SetBit(0, true);
}

bool T_AvailShortAddr::Reserve(std::int32_t address) {
    if (!IsAvailable(address)) return false;
    SetBit(address, true);
    return true;
}

std::int32_t T_AvailShortAddr::AllocateNext() {
    const std::int32_t address = FindFirstClear(0);
    if (address >= 0) SetBit(address, true);
    return address;
}

}  // namespace qor::core
