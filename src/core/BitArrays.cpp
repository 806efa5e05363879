/*
 * Packs bits into a byte vector sized once at construction, and reads or writes them singly, by
 * range or as integer fields. Bit access goes through CheckedIndex, which folds negative indexes
 * and rejects those outside the array. Range methods check both ends first, so a bad range throws
 * before the first write. Integer fields with a non-negative start take a faster path a byte at a
 * time; the others go bit by bit through SetBit and GetBit.
 */
#include "core/BitArrays.h"

#include <algorithm>
#include <limits>

#include "core/ProgramException.h"

namespace qor::core {

namespace {
constexpr const char* kSource = "T_BitArray";
constexpr const char* kMsgAllocate = "Attempting to allocate bit array on heap";
constexpr const char* kMsgAccessFault = "Array access fault.";
}  // namespace

// The upper limit is tested before the byte count is computed, so adding 7 cannot overflow. The
// division rounds up: 10 bits take 2 bytes, leaving 6 spare bits in the last one.
T_BitArray::T_BitArray(std::int32_t numBits) : bitCount_(numBits) {
    if (numBits > kMaxBits) {
        throw EGeneralTavError(kMsgAllocate, kSource, kErrTooBig, EGeneralTavError::kLogAndShow);
    }
    if (numBits <= 0) {
        throw EGeneralTavError(kMsgAllocate, kSource, kErrNoBits, EGeneralTavError::kLogAndShow);
    }
    bytes_.assign(static_cast<std::size_t>((numBits + 7) / 8), 0);
}

void T_BitArray::RaiseAccessFault() {
    throw EGeneralTavError(kMsgAccessFault, kSource, kErrAccessFault, EGeneralTavError::kLogAndShow);
}

// Returns a bit index, not a byte position: -3 becomes 3. Callers divide it by 8 themselves.
std::int32_t T_BitArray::CheckedIndex(std::int32_t index) const {
    // The most negative index has no positive counterpart; it is outside every array.
    if (index == std::numeric_limits<std::int32_t>::min()) RaiseAccessFault();
    if (index < 0) index = -index;
    if (index >= bitCount_) RaiseAccessFault();
    return index;
}

// An empty range passes unchecked, even when its ends lie outside the array.
void T_BitArray::CheckRange(std::int32_t first, std::int32_t last) const {
    if (last < first) return;
    // Indexes run monotonically, so the largest absolute value is at one end.
    CheckedIndex(first);
    CheckedIndex(last);
}

void T_BitArray::Clear() { std::fill(bytes_.begin(), bytes_.end(), std::uint8_t{0}); }

void T_BitArray::SetBit(std::int32_t index, bool value) {
    index = CheckedIndex(index);
    // Index 10 selects byte 1 and mask 4, that is bit 2 of that byte.
    const auto mask = static_cast<std::uint8_t>(1u << (index % 8));
    std::uint8_t& b = bytes_[static_cast<std::size_t>(index / 8)];
    b = value ? static_cast<std::uint8_t>(b | mask) : static_cast<std::uint8_t>(b & ~mask);
}

bool T_BitArray::GetBit(std::int32_t index) const {
    index = CheckedIndex(index);
    return (bytes_[static_cast<std::size_t>(index / 8)] >> (index % 8)) & 1u;
}

// With a negative start the folded indexes run downwards first: -3 to -1 touches bits 3, 2 and 1.
void T_BitArray::SetRange(std::int32_t first, std::int32_t last, bool value) {
    CheckRange(first, last);
    for (std::int64_t i = first; i <= last; ++i) SetBit(static_cast<std::int32_t>(i), value);
}

// Byte indexes are not folded as bit indexes are; a negative one raises the fault.
std::uint8_t T_BitArray::GetByte(std::int32_t i) const {
    if (i < 0 || i >= GetByteCount()) RaiseAccessFault();
    return bytes_[static_cast<std::size_t>(i)];
}

void T_BitArray::SetByte(std::int32_t i, std::uint8_t b) {
    if (i < 0 || i >= GetByteCount()) RaiseAccessFault();
    bytes_[static_cast<std::size_t>(i)] = b;
}

std::int32_t T_BitArray::FindFirst(std::int32_t start, bool value) const {
    if (start < 0 || start >= bitCount_) return -1;
    for (std::int32_t i = start; i < bitCount_; ++i) {
        // Whole bytes that cannot hold a match are skipped.
        if (i % 8 == 0) {
            const std::uint8_t b = bytes_[static_cast<std::size_t>(i / 8)];
            // A zero byte holds no set bit and a 0xFF byte no clear one. Adding 7 here plus the
            // loop's own increment lands on the next byte. A start inside a byte is tested bit by
            // bit up to the boundary.
            if (b == (value ? 0x00 : 0xFF)) {
                i += 7;
                continue;
            }
        }
        if (GetBit(i) == value) return i;
    }
    return -1;
}

std::int32_t T_BitArray::GetSignificantBits(std::uint32_t v) {
    v &= 0x7FFFFFFFu;
    std::int32_t n = 0;
    while (v != 0) {
        ++n;
        v >>= 1;
    }
    return n;
}

// The value 5 needs 3 bits, so it fits 4..6 but not 4..5. Zero needs none, yet an empty range is
// still refused.
bool T_BitArray::FitsInRange(std::uint32_t v, std::int32_t first, std::int32_t last) {
    return last >= first && static_cast<std::int64_t>(last) - first + 1 >= GetSignificantBits(v);
}

std::int32_t T_BitArray::SetBitsFromInt(std::uint32_t v, std::int32_t first, std::int32_t last) {
    // This comes before the bounds check, so a value too wide for its range gives 0 even where the
    // range itself would raise the fault.
    if (!FitsInRange(v, first, last)) return 0;
    CheckRange(first, last);
    if (first >= 0) {
        // The range is checked whole: the bits are set a byte at a time without checking each (the words
        // of every image entry go through here). Bits past the value's 32 are cleared.
        const std::int64_t width = static_cast<std::int64_t>(last) - first + 1;
        // Each pass fills up to the end of the current byte. Writing 0xB7 to 6..13 puts its low 2
        // bits (3) into bits 6-7 of byte 0, then the remaining 6 bits (0x2D) into the bottom of
        // byte 1; neighbouring bits are kept.
        for (std::int64_t k = 0; k < width;) {
            const auto index = static_cast<std::size_t>(first + k);
            const auto offset = static_cast<unsigned>(index % 8);
            const auto n = static_cast<unsigned>(std::min<std::int64_t>(8 - offset, width - k));
            const auto low = static_cast<std::uint32_t>((1u << n) - 1u);
            // Shifting a 32-bit value by 32 or more is undefined, hence the test on k.
            const std::uint32_t bits = k < 32 ? (v >> k) & low : 0u;
            std::uint8_t& b = bytes_[index / 8];
            b = static_cast<std::uint8_t>((b & ~(low << offset)) | (bits << offset));
            k += n;
        }
        return 1;
    }
    // Negative indexes mirror the field: for -3..-1, bit 0 of the value goes to bit 3 and bit 2 to
    // bit 1. GetBitsAsInt reads it back in the same order.
    for (std::int64_t k = 0; k <= static_cast<std::int64_t>(last) - first; ++k) {
        SetBit(static_cast<std::int32_t>(first + k), k < 32 && ((v >> k) & 1u));
    }
    return 1;
}

std::uint32_t T_BitArray::GetBitsAsInt(std::int32_t first, std::int32_t last) const {
    if (last < first) return 0;
    CheckRange(first, last);
    std::uint32_t result = 0;
    // The cap keeps every shift by k below 32. The range check above still covers the full range,
    // including the part that is not read.
    const std::int64_t width = std::min<std::int64_t>(static_cast<std::int64_t>(last) - first + 1, 32);
    if (first >= 0) {
        // A byte at a time, as the bits are set.
        for (std::int64_t k = 0; k < width;) {
            const auto index = static_cast<std::size_t>(first + k);
            const auto offset = static_cast<unsigned>(index % 8);
            const auto n = static_cast<unsigned>(std::min<std::int64_t>(8 - offset, width - k));
            const std::uint32_t bits =
                (static_cast<std::uint32_t>(bytes_[index / 8]) >> offset) & ((1u << n) - 1u);
            result |= bits << k;
            k += n;
        }
        return result;
    }
    for (std::int64_t k = 0; k < width; ++k)
        if (GetBit(static_cast<std::int32_t>(first + k))) result |= 1u << k;
    return result;
}

// Whole bytes are compared, so spare bits in the last byte count if SetByte has set them.
std::int32_t T_BitArray::Compare(const T_BitArray& other) const {
    if (bitCount_ != other.bitCount_) return bitCount_ < other.bitCount_ ? -1 : 1;
    for (std::size_t i = 0; i < bytes_.size(); ++i) {
        if (bytes_[i] != other.bytes_[i]) return bytes_[i] < other.bytes_[i] ? -1 : 1;
    }
    return 0;
}

bool T_BitArray::Combine(const T_BitArray& other, bool andMode) {
    if (bitCount_ != other.bitCount_) return false;
    for (std::size_t i = 0; i < bytes_.size(); ++i) {
        bytes_[i] = andMode ? static_cast<std::uint8_t>(bytes_[i] & other.bytes_[i])
                            : static_cast<std::uint8_t>(bytes_[i] | other.bytes_[i]);
    }
    return true;
}

}  // namespace qor::core
