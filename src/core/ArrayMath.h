// Maps an item number to the byte and bit of a bitmap kept as an array of bytes. Byte indexes and item
// numbers count from 1 unless set zero-based; by default the bitmap runs backwards, its first item in
// bit 1 of the last byte (as the partition routing bitmaps of the panel are laid out).
#pragma once

#include <cstdint>

namespace qor::core {

class TArrayMath {
  public:
    TArrayMath() = default;
    virtual ~TArrayMath() = default;

    bool ZeroBasedBytes() const { return zeroBasedBytes_; }
    bool ZeroBasedItems() const { return zeroBasedItems_; }
    std::int32_t ByteOffset() const { return zeroBasedBytes_ ? 0 : 1; }
    std::int32_t ItemOffset() const { return zeroBasedItems_ ? 0 : 1; }
    bool ForwardOrder = false;

    void SetZeroBasedBytes(bool value) { zeroBasedBytes_ = value; }
    void SetZeroBasedItems(bool value) { zeroBasedItems_ = value; }

    // Sets (value 1) or clears (any other value) bit bitNo - 1 of b; a bit number outside 1-8 changes
    // nothing.
    void SetBit(std::int32_t bitNo, std::int32_t value, std::uint8_t& b) const;
    // False for a bit number outside 1-8.
    bool IsBitSet(std::int32_t bitNo, std::uint8_t b) const;
    // The byte that holds `item` in a bitmap of `length` bytes; -1 when the item lies beyond it (or
    // before its first item).
    std::int32_t GetByteIndex(std::int32_t item, std::int32_t length) const;
    // The bit (1-8) that holds `item` within its byte.
    std::int32_t GetBitNumber(std::int32_t item) const;

  private:
    bool zeroBasedBytes_ = false;
    bool zeroBasedItems_ = false;
};

}  // namespace qor::core
