// The 32-bit link word of one address of a multi-address loop device:
//   bits 0-4 position within the device, 5-13 linked address, 14-21 link type,
//   bit 30 last address of the device, bit 31 first address.
// GetLinkWord gives the word as a number; the panel database writes it big-endian like every other
// multi-byte value, so the bytes of the array itself (least significant first) never go out as they are.
#pragma once

#include <cstdint>

#include "core/BitArrays.h"

namespace qor::core {

class TDevLinkArray : public T_BitArray {
  public:
    TDevLinkArray() : T_BitArray(32) {}

    // A value too wide for its field is not stored: 0; else 1.
    std::int32_t SetPosition(std::uint32_t v) { return SetBitsFromInt(v, 0, 4); }
    std::int32_t SetLinkedAddress(std::uint32_t v) { return SetBitsFromInt(v, 5, 13); }
    std::int32_t SetLinkType(std::uint32_t v) { return SetBitsFromInt(v, 14, 21); }
    void SetFirst(bool flag) { SetBit(31, flag); }
    void SetLast(bool flag) { SetBit(30, flag); }
    void SetLinkWord(std::uint32_t v) { SetBitsFromInt(v, 0, 31); }

    std::uint32_t GetPosition() const { return GetBitsAsInt(0, 4); }
    std::uint32_t GetLinkedAddress() const { return GetBitsAsInt(5, 13); }
    bool IsFirst() const { return GetBit(31); }
    bool IsLast() const { return GetBit(30); }
    std::uint32_t GetLinkWord() const { return GetBitsAsInt(0, 31); }
};

}  // namespace qor::core
