// A fixed-size array of bits for the panel database builders and the rule compiler, with access by
// bit, by range and by integer field. Bit i lives in byte i / 8 at bit i % 8 (bit 0 the least
// significant), so GetByte hands out the bytes exactly as they are packed.
//
// Every access is checked: an index outside the array raises EGeneralTavError "Array access fault."
// (number 901) before anything is changed.
#pragma once

#include <cstdint>
#include <vector>

namespace qor::core {

class T_BitArray {
  public:
    static constexpr std::int32_t kMaxBits = 524224;
    static constexpr std::int32_t kErrTooBig = 900;
    static constexpr std::int32_t kErrAccessFault = 901;
    static constexpr std::int32_t kErrNoBits = 910;

    // 1 to kMaxBits bits, all clear. More raises "Attempting to allocate bit array on heap" number
    // 900; 0 (or a negative count) the same message with number 910.
    explicit T_BitArray(std::int32_t numBits);
    virtual ~T_BitArray() = default;
    T_BitArray(const T_BitArray&) = default;
    T_BitArray& operator=(const T_BitArray&) = default;

    void Clear();

    // A negative index counts as its absolute value; one at or above BitCount raises number 901.
    void SetBit(std::int32_t index, bool value);
    bool GetBit(std::int32_t index) const;
    // SetBit for every index from first to last; nothing when last < first. The whole range is
    // checked before any bit changes.
    void SetRange(std::int32_t first, std::int32_t last, bool value);

    std::int32_t GetBitCount() const { return bitCount_; }
    std::int32_t GetByteCount() const { return static_cast<std::int32_t>(bytes_.size()); }
    // Byte i, 0 to ByteCount - 1; another index raises number 901.
    std::uint8_t GetByte(std::int32_t i) const;
    void SetByte(std::int32_t i, std::uint8_t b);
    const std::vector<std::uint8_t>& Bytes() const { return bytes_; }

    // The first index from `start` up whose bit equals `value`; -1 when none, or when `start` is
    // negative or not below BitCount.
    std::int32_t FindFirst(std::int32_t start, bool value) const;
    std::int32_t FindFirstClear(std::int32_t start) const { return FindFirst(start, false); }

    // 1 + the number of the highest set bit among bits 0..30 of v (bit 31 is not counted); 0 when
    // none of them is set.
    static std::int32_t GetSignificantBits(std::uint32_t v);
    static bool FitsInRange(std::uint32_t v, std::int32_t first, std::int32_t last);
    // Bit first + k := bit k of v for k = 0 .. last - first: 1. When v does not fit: 0, nothing
    // changed.
    std::int32_t SetBitsFromInt(std::uint32_t v, std::int32_t first, std::int32_t last);
    // Bit k of the result := bit first + k, for the first 32 bits of the range; 0 when last < first.
    std::uint32_t GetBitsAsInt(std::int32_t first, std::int32_t last) const;

    // Fewer bits: -1, more: 1; else the first differing byte from byte 0 up decides (unsigned).
    std::int32_t Compare(const T_BitArray& other) const;
    // Same bit count: each byte ANDed (andMode) or ORed with other's, true; else nothing, false.
    bool Combine(const T_BitArray& other, bool andMode);
    void OrWith(const T_BitArray& other) { Combine(other, false); }

  private:
    // The byte position of a checked bit index (negative counted as its absolute value).
    std::int32_t CheckedIndex(std::int32_t index) const;
    void CheckRange(std::int32_t first, std::int32_t last) const;
    [[noreturn]] static void RaiseAccessFault();

    std::int32_t bitCount_;
    std::vector<std::uint8_t> bytes_;
};

}  // namespace qor::core
