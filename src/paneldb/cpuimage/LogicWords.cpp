// The logic header and device pointer words of the CPU image.
#include "paneldb/cpuimage/LogicWords.h"

namespace qor::paneldb {

// Checked here rather than by the bit array alone: a value that needs more than 31 bits (or is negative)
// must never pass for a narrow field's low bits.
bool FitsField(std::int64_t value, int first, int last) {
    // Both ends count, so bits 28..31 are four wide and take 0 to 15, while 16 is refused.
    const int width = last - first + 1;
    // The width test comes before the shift because shifting a signed 64-bit one by 63 or more
    // cannot give a usable limit, and every non-negative value fits such a field anyway.
    return value >= 0 && width > 0 && (width >= 63 || value < (std::int64_t{1} << width));
}

namespace {

// The range is checked on the 64-bit value before it is narrowed. Otherwise 4294967297 would
// become 1 in the cast and be stored as if it fitted. A refused value returns before the bits are
// touched.
bool StoreBits(core::T_BitArray& bits, std::int64_t value, int first, int last) {
    if (!FitsField(value, first, last)) return false;
    return bits.SetBitsFromInt(static_cast<std::uint32_t>(value), first, last) == 1;
}

}  // namespace

// The layout is taken as given. One outside 0..5 matches no setter, so each of them would answer
// false.
TLogicHeader::TLogicHeader(std::uint8_t layout) : core::T_BitArray(32), layout_(layout) {}

bool TLogicHeader::Store(std::int64_t value, int first, int last) {
    return StoreBits(*this, value, first, last);
}

// The same bits belong to different fields in different layouts: 24..27 are Queue in layout 0 but
// part of X in layout 2. Old bits are therefore dropped on a change, and the layout has to be set
// before the fields.
void TLogicHeader::SetLayout(std::uint8_t layout) {
    if (layout == layout_) return;
    layout_ = layout;
    Clear();
}

// The range is tested before anything is cleared, so a refused kind leaves the word whole. A new
// kind also wipes Queue and Group, so callers set the kind first and the other fields after it.
bool TLogicHeader::SetKind(std::int64_t kind) {
    if (layout_ != 0 || !FitsField(kind, 28, 31)) return false;
    if (kind == GetKind()) return true;
    Clear();
    return Store(kind, 28, 31);
}

// Layout 0 answers 0 to 15, so -1 cannot be mistaken for a kind.
std::int32_t TLogicHeader::GetKind() const {
    return layout_ == 0 ? static_cast<std::int32_t>(GetBitsAsInt(28, 31)) : -1;
}

// Queue is four bits wide in each layout that has it, 0 to 15; only its place moves.
bool TLogicHeader::SetQueue(std::int64_t value) {
    switch (layout_) {
        case 0:
            return Store(value, 24, 27);
        case 3:
            return Store(value, 12, 15);
        case 4:
            return Store(value, 14, 17);
        default:
            return false;
    }
}

bool TLogicHeader::SetGroup(std::int64_t value) { return layout_ == 0 && Store(value, 12, 23); }
// Fields A, B and C exist only once SetKind(4) has succeeded in layout 0. Their ranges are 0..15,
// 0..63 and a single bit.
bool TLogicHeader::SetFieldA(std::int64_t value) { return InKind(4) && Store(value, 8, 11); }
bool TLogicHeader::SetFieldB(std::int64_t value) { return InKind(4) && Store(value, 2, 7); }
bool TLogicHeader::SetFieldC(bool value) { return InKind(4) && Store(value ? 1 : 0, 1, 1); }
bool TLogicHeader::SetPosition(std::int64_t value) { return InKind(5) && Store(value, 0, 7); }
bool TLogicHeader::SetX(std::int64_t value) { return layout_ == 2 && Store(value, 24, 31); }
bool TLogicHeader::SetY(std::int64_t value) { return layout_ == 2 && Store(value, 16, 23); }
// Seven bits, 0 to 127: bit 31 is left out because layout 4 keeps its flag there.
bool TLogicHeader::SetCabinet(std::int64_t value) {
    return (layout_ == 3 || layout_ == 4) && Store(value, 24, 30);
}

// The width shrinks from eight to six to five bits. Module 40 is stored in layouts 3 and 4 but
// refused in layout 5, which ends at 31.
bool TLogicHeader::SetModule(std::int64_t value) {
    switch (layout_) {
        case 3:
            return Store(value, 16, 23);
        case 4:
            return Store(value, 18, 23);
        case 5:
            return Store(value, 14, 18);
        default:
            return false;
    }
}

// Layout 3 ends at 4095 because Queue starts at bit 12; layouts 4 and 5 reach 16383.
bool TLogicHeader::SetAddress(std::int64_t value) {
    switch (layout_) {
        case 3:
            return Store(value, 0, 11);
        case 4:
        case 5:
            return Store(value, 0, 13);
        default:
            return false;
    }
}

bool TLogicHeader::SetHigh(std::int64_t value) { return layout_ == 1 && Store(value, 16, 31); }
bool TLogicHeader::SetLow(std::int64_t value) { return layout_ == 1 && Store(value, 0, 15); }

bool TLogicHeader::SetDelays(std::int64_t value) {
    switch (layout_) {
        case 0:
            return Store(value, 0, 1);
        case 5:
            return Store(value, 19, 20);
        default:
            return false;
    }
}

bool TLogicHeader::SetQueue5(std::int64_t value) { return layout_ == 5 && Store(value, 21, 22); }
bool TLogicHeader::SetKind5(std::int64_t value) { return layout_ == 5 && Store(value, 23, 26); }

// Kind 2 of layout 0 uses the lowest bit and layout 4 the highest. Any other layout or kind
// answers false, even when the flag to store is false.
bool TLogicHeader::SetFlag(bool value) {
    if (InKind(2)) return Store(value ? 1 : 0, 0, 0);
    if (layout_ == 4) return Store(value ? 1 : 0, 31, 31);
    return false;
}

// The same byte order as WriteTo, without a stream: 0x12345678 gives 12, 34, 56, 78.
std::array<std::uint8_t, 4> TLogicHeader::Bytes() const {
    const std::uint32_t v = Value();
    return {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
            static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
}

void TLogicHeader::WriteTo(TSectionStream& stream) const {
    stream.WriteU16(static_cast<std::uint16_t>(GetHigh()));
    stream.WriteU16(static_cast<std::uint16_t>(GetLow()));
}

TDevPtrArray::TDevPtrArray() : core::T_BitArray(64) {}

bool TDevPtrArray::Store(std::int64_t value, int first, int last) {
    return StoreBits(*this, value, first, last);
}

// This word has no layouts or kinds, so a setter here can refuse only for range, and the setters
// may run in any order because no two fields overlap.
bool TDevPtrArray::SetCCUIndex(std::int64_t value) { return Store(value, kCCUIndex[0], kCCUIndex[1]); }
bool TDevPtrArray::SetModule(std::int64_t value) { return Store(value, kModule[0], kModule[1]); }
bool TDevPtrArray::SetAddress(std::int64_t value) { return Store(value, kAddress[0], kAddress[1]); }
bool TDevPtrArray::SetOutputUsage(std::int64_t value) {
    return Store(value, kOutputUsage[0], kOutputUsage[1]);
}
bool TDevPtrArray::SetProfile(std::int64_t value) { return Store(value, kProfile[0], kProfile[1]); }
// The field has 24 bits. An address above 0xFFFFFF is refused whole rather than cut to its low
// bits.
bool TDevPtrArray::SetHeaderAddress(std::int64_t value) {
    return Store(value, kHeaderAddress[0], kHeaderAddress[1]);
}

std::array<std::uint8_t, 8> TDevPtrArray::Bytes() const {
    std::array<std::uint8_t, 8> b{};
    const std::uint32_t high = GetHigh(), low = GetLow();
    // The shift runs 24, 16, 8, 0, so each half goes out most significant byte first, the high
    // half in bytes 0..3 and the low half in 4..7.
    for (int i = 0; i < 4; ++i) {
        b[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(high >> (24 - 8 * i));
        b[static_cast<std::size_t>(4 + i)] = static_cast<std::uint8_t>(low >> (24 - 8 * i));
    }
    return b;
}

void TDevPtrArray::WriteTo(TSectionStream& stream) const {
    stream.WriteU32(GetHigh());
    stream.WriteU32(GetLow());
}

}  // namespace qor::paneldb
