// The two packed words of the CPU image: the 32-bit logic header with which object headers describe
// group memberships, member references and their options, and the 64-bit device pointer of the device
// pointer table. Both keep their value in a core::T_BitArray (bit 0 the least significant) and are
// written most significant byte first.
//
// A field of bits a..b holds a number whose bit 0 is bit a. A value the field cannot hold (too wide, or
// negative) is not stored and the field keeps its previous bits; every setter answers whether its field
// took the value, so a builder can report what was dropped. A setter whose field the word's layout (or
// kind) does not have changes nothing and answers false.
//
// TLogicHeader layouts (bits):
//   0, any kind   Kind 28..31, Queue 24..27, Group 12..23, Delays 0..1
//   0, kind 2     Flag 0
//   0, kind 4     field A 8..11, field B 2..7, field C 1
//   0, kind 5     Position 0..7
//   1             High 16..31, Low 0..15
//   2             X 24..31, Y 16..23
//   3             Cabinet 24..30, Module 16..23, Queue 12..15, Address 0..11 (member reference, older)
//   4             Flag 31, Cabinet 24..30, Module 18..23, Queue 14..17, Address 0..13 (member reference)
//   5             Kind5 23..26, Queue5 21..22, Delays 19..20, Module 14..18, Address 0..13 (partition
//                 member)
// In layout 0 Delays shares bits with Flag, field C and Position: whichever setter runs last wins.
//
// TDevPtrArray: CCU Index 56..63, module address 48..55, device address 32..47, output usage 30..31,
// profile 24..29, address of the device's object header 0..23.
#pragma once

#include <array>
#include <cstdint>

#include "core/BitArrays.h"
#include "paneldb/cpuimage/SectionStream.h"

namespace qor::paneldb {

class TLogicHeader : public core::T_BitArray {
  public:
    static constexpr std::uint8_t kLayouts = 6;

    explicit TLogicHeader(std::uint8_t layout = 0);

    std::uint8_t Layout() const { return layout_; }
    // A different layout clears every bit.
    void SetLayout(std::uint8_t layout);
    // Layout 0 only. A different kind clears every bit first; the same kind keeps the other fields.
    bool SetKind(std::int64_t kind);
    // Bits 28..31 in layout 0, -1 in the others.
    std::int32_t GetKind() const;

    bool SetQueue(std::int64_t value);
    bool SetGroup(std::int64_t value);
    bool SetFieldA(std::int64_t value);
    bool SetFieldB(std::int64_t value);
    bool SetFieldC(bool value);
    bool SetPosition(std::int64_t value);
    bool SetX(std::int64_t value);
    bool SetY(std::int64_t value);
    bool SetCabinet(std::int64_t value);
    bool SetModule(std::int64_t value);
    bool SetAddress(std::int64_t value);
    bool SetHigh(std::int64_t value);
    bool SetLow(std::int64_t value);
    bool SetDelays(std::int64_t value);
    bool SetQueue5(std::int64_t value);
    bool SetKind5(std::int64_t value);
    bool SetFlag(bool value);

    std::uint32_t GetHigh() const { return GetBitsAsInt(16, 31); }
    std::uint32_t GetLow() const { return GetBitsAsInt(0, 15); }
    std::uint32_t Value() const { return GetHigh() << 16 | GetLow(); }

    // The high and the low half, each as a big-endian 16-bit number.
    void WriteTo(TSectionStream& stream) const;
    std::array<std::uint8_t, 4> Bytes() const;

  private:
    bool Store(std::int64_t value, int first, int last);
    bool InKind(std::int32_t kind) const { return layout_ == 0 && GetKind() == kind; }

    std::uint8_t layout_;
};

// Whether `value` fits bits first..last of a packed word: not negative and not wider than the field.
bool FitsField(std::int64_t value, int first, int last);

class TDevPtrArray : public core::T_BitArray {
  public:
    // The fields' bits (first, last).
    static constexpr int kCCUIndex[2] = {56, 63}, kModule[2] = {48, 55}, kAddress[2] = {32, 47},
                         kOutputUsage[2] = {30, 31}, kProfile[2] = {24, 29}, kHeaderAddress[2] = {0, 23};

    TDevPtrArray();

    bool SetCCUIndex(std::int64_t value);
    bool SetModule(std::int64_t value);
    bool SetAddress(std::int64_t value);
    bool SetOutputUsage(std::int64_t value);
    bool SetProfile(std::int64_t value);
    bool SetHeaderAddress(std::int64_t value);

    std::uint32_t GetHigh() const { return GetBitsAsInt(32, 63); }
    std::uint32_t GetLow() const { return GetBitsAsInt(0, 31); }

    // The high and the low half, each as a big-endian 32-bit number.
    void WriteTo(TSectionStream& stream) const;
    std::array<std::uint8_t, 8> Bytes() const;

  private:
    bool Store(std::int64_t value, int first, int last);
};

}  // namespace qor::paneldb
