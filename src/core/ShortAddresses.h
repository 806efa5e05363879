// The short addresses of a loop: 128 of them, bit a set when address a is in use. Address 0 is never
// handed out.
#pragma once

#include <cstdint>

#include "core/BitArrays.h"

namespace qor::core {

class T_AvailShortAddr : public T_BitArray {
  public:
    static constexpr std::int32_t kAddressCount = 128;

    T_AvailShortAddr();

    // All free but address 0.
    void Reset();
    // Marks a free address used: true; an address in use: false. An address outside 0..127 raises
    // EGeneralTavError number 901.
    bool Reserve(std::int32_t address);
    // The first free address, now used; -1 when all are used.
    std::int32_t AllocateNext();
    bool IsAvailable(std::int32_t address) const { return !GetBit(address); }
};

}  // namespace qor::core
