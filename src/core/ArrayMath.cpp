#include "core/ArrayMath.h"

namespace qor::core {

void TArrayMath::SetBit(std::int32_t bitNo, std::int32_t value, std::uint8_t& b) const {
    if (bitNo < 1 || bitNo > 8) return;
    const auto mask = static_cast<std::uint8_t>(1u << (bitNo - 1));
    b = value == 1 ? static_cast<std::uint8_t>(b | mask) : static_cast<std::uint8_t>(b & ~mask);
}

bool TArrayMath::IsBitSet(std::int32_t bitNo, std::uint8_t b) const {
    if (bitNo < 1 || bitNo > 8) return false;
    return (b >> (bitNo - 1)) & 1u;
}

std::int32_t TArrayMath::GetByteIndex(std::int32_t item, std::int32_t length) const {
    // An item before the first one would otherwise land in a byte past the end of a backward bitmap.
    if (item < ItemOffset()) return -1;
    const std::int32_t n = (item - ItemOffset()) / 8;
    // n counts bytes from 0 whatever the numbering, so n = length is already past the end.
    if (n >= length) return -1;
    if (ForwardOrder) return n + ByteOffset();
    return length - n - 1 + ByteOffset();
}

std::int32_t TArrayMath::GetBitNumber(std::int32_t item) const {
    // Items before the first one wrap into 1-8 instead of giving a bit number of 0 or less.
    const std::int32_t r = (item - ItemOffset()) % 8;
    return (r < 0 ? r + 8 : r) + 1;
}

}  // namespace qor::core
