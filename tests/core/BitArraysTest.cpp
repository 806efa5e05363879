/*
 * Checks a bit array packed into bytes, lowest bit first, from its size limits to ranges,
 * searches, integer fields and comparison. Bad sizes and accesses raise an exception, which a
 * shared helper turns into its error number so that many faults can be checked in a loop. Reading
 * the raw bytes back shows where bits land and that a refused call wrote nothing.
 */
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "core/BitArrays.h"
#include "core/ProgramException.h"

namespace qor::core {
namespace {

// The error number of what `fn` raises; 0 when it raises nothing.
std::int32_t ErrorOf(const std::function<void()>& fn) {
    // Source and report mode are checked here for each fault; an exception of another type is not
    // caught and fails the test.
    try {
        fn();
    } catch (const EGeneralTavError& e) {
        EXPECT_EQ(e.GetSource(), "T_BitArray");
        EXPECT_EQ(e.GetReportMode(), 3);
        return e.GetErrorNumber();
    }
    return 0;
}

TEST(T_BitArray, SizesAreChecked) {
    // 524224 bits are 65528 full bytes and the largest size taken; one bit more raises 900, while
    // zero and negative sizes raise 910.
    EXPECT_EQ(T_BitArray(524224).GetByteCount(), 65528);
    EXPECT_EQ(T_BitArray(1).GetByteCount(), 1);
    EXPECT_EQ(T_BitArray(17).GetByteCount(), 3);
    EXPECT_EQ(ErrorOf([] { T_BitArray a(524225); }), 900);
    EXPECT_EQ(ErrorOf([] { T_BitArray a(0); }), 910);
    EXPECT_EQ(ErrorOf([] { T_BitArray a(-8); }), 910);
    try {
        T_BitArray a(0);
    } catch (const EGeneralTavError& e) {
        EXPECT_STREQ(e.what(), "Attempting to allocate bit array on heap");
    }
}

TEST(T_BitArray, BitsLandInKnownBytes) {
    T_BitArray a(16);
    a.SetBit(15, true);
    a.SetBit(0, true);
    a.SetBit(-3, true);  // a negative index counts as its absolute value
    EXPECT_EQ(a.Bytes(), (std::vector<std::uint8_t>{0x09, 0x80}));
    EXPECT_TRUE(a.GetBit(-15));
    a.SetBit(0, false);
    EXPECT_EQ(a.GetByte(0), 0x08);
    // Bits 4 to 7 turn 0x08 into 0xF8 and bits 8 to 11 turn 0x80 into 0x8F; both ends belong to
    // the range.
    a.SetRange(4, 11, true);
    EXPECT_EQ(a.Bytes(), (std::vector<std::uint8_t>{0xF8, 0x8F}));
    a.SetRange(9, 8, false);  // empty range
    EXPECT_EQ(a.GetByte(1), 0x8F);
    a.Clear();
    EXPECT_EQ(a.Bytes(), (std::vector<std::uint8_t>{0, 0}));
}

TEST(T_BitArray, AccessOutsideIsFault901AndChangesNothing) {
    T_BitArray a(16);
    a.SetByte(0, 0x5A);
    // The lambdas share one array by reference, so a range that starts inside, such as 10 to 16,
    // must be refused before its first bit is written or the final byte comparison fails.
    // INT32_MIN has no positive counterpart in 32 bits and must fault as well.
    const std::vector<std::function<void()>> faults = {
        [&] { a.SetBit(16, true); },           [&] { a.SetBit(-16, true); },
        [&] { a.SetBit(INT32_MIN, true); },    [&] { (void)a.GetBit(16); },
        [&] { a.SetRange(10, 16, true); },     [&] { a.SetBitsFromInt(1, 14, 17); },
        [&] { (void)a.GetBitsAsInt(15, 16); }, [&] { (void)a.GetByte(2); },
        [&] { (void)a.GetByte(-1); },          [&] { a.SetByte(2, 0xFF); },
    };
    for (std::size_t i = 0; i < faults.size(); ++i) EXPECT_EQ(ErrorOf(faults[i]), 901) << "case " << i;
    EXPECT_EQ(a.Bytes(), (std::vector<std::uint8_t>{0x5A, 0x00}));
    try {
        a.GetBit(16);
    } catch (const EGeneralTavError& e) {
        EXPECT_STREQ(e.what(), "Array access fault.");
    }
}

TEST(T_BitArray, FindFirst) {
    T_BitArray a(20);
    a.SetRange(0, 2, true);
    EXPECT_EQ(a.FindFirst(0, false), 3);
    EXPECT_EQ(a.FindFirstClear(0), 3);
    EXPECT_EQ(a.FindFirst(1, true), 1);
    EXPECT_EQ(a.FindFirst(3, true), -1);
    a.SetBit(19, true);
    EXPECT_EQ(a.FindFirst(3, true), 19);
    // A negative start is not turned positive, unlike a bit index, and finds nothing.
    EXPECT_EQ(a.FindFirst(-1, false), -1);
    EXPECT_EQ(a.FindFirst(20, false), -1);
    a.SetRange(0, 19, true);
    // Twenty bits occupy three bytes; the four spare bits must not be reported as clear.
    EXPECT_EQ(a.FindFirst(0, false), -1);
    EXPECT_EQ(a.FindFirst(9, true), 9);
}

TEST(T_BitArray, IntegerFields) {
    struct Sig {
        std::uint32_t v;
        std::int32_t bits;
    };
    // Bit 31 is left out of the count: 0x80000000 gives 0 and 0x80000001 gives 1.
    for (const Sig& s :
         {Sig{0, 0}, Sig{1, 1}, Sig{5, 3}, Sig{0x7FFFFFFF, 31}, Sig{0x80000000u, 0}, Sig{0x80000001u, 1}}) {
        EXPECT_EQ(T_BitArray::GetSignificantBits(s.v), s.bits) << s.v;
    }
    EXPECT_FALSE(T_BitArray::FitsInRange(0, 3, 2));
    EXPECT_TRUE(T_BitArray::FitsInRange(0, 3, 3));

    T_BitArray a(16);
    EXPECT_EQ(a.SetBitsFromInt(5, 2, 3), 0);  // 5 needs three bits
    EXPECT_EQ(a.GetByte(0), 0);
    EXPECT_EQ(a.SetBitsFromInt(5, 2, 4), 1);
    EXPECT_EQ(a.GetByte(0), 0x14);
    EXPECT_EQ(a.GetBitsAsInt(2, 4), 5u);
    EXPECT_EQ(a.GetBitsAsInt(4, 2), 0u);
    // A field is written whole: bits of the range beyond the value's width are cleared.
    a.SetRange(0, 15, true);
    // 0x21 sets bits 5 and 10 and clears the rest of 5 to 12; bits 0 to 4 and 13 to 15 stay set,
    // giving 0x3F and 0xE4.
    EXPECT_EQ(a.SetBitsFromInt(0x21, 5, 12), 1);
    EXPECT_EQ(a.Bytes(), (std::vector<std::uint8_t>{0x3F, 0xE4}));
    EXPECT_EQ(a.GetBitsAsInt(5, 12), 0x21u);
    EXPECT_EQ(a.GetBitsAsInt(0, 15), 0xE43Fu);
}

// Every field of a word over set bits: written whole (the bits past the value's 32 cleared, those outside
// the field kept) and read back, against the bits one by one.
TEST(T_BitArray, EveryFieldOfAWordIsWrittenAndReadWhole) {
    for (std::int32_t first = 0; first < 48; ++first)
        for (std::int32_t last = first; last < 48; ++last) {
            const std::int32_t width = last - first + 1;
            // The value is cut to the field's width, since a wider one would be refused; from 31
            // bits on it is used whole, as its highest set bit is bit 30.
            const std::uint32_t value =
                width >= 31 ? 0x5A5A5A5Bu & 0x7FFFFFFFu : 0x5A5A5A5Bu & ((1u << width) - 1u);
            T_BitArray a(48);
            a.SetRange(0, 47, true);
            ASSERT_EQ(a.SetBitsFromInt(value, first, last), 1) << first << ".." << last;
            std::uint32_t read = 0;
            for (std::int32_t i = 0; i < 48; ++i) {
                const std::int32_t k = i - first;
                // The test k < 32 also keeps the shift defined, as fields reach 48 bits.
                const bool expected = i < first || i > last || (k < 32 && ((value >> k) & 1u));
                EXPECT_EQ(a.GetBit(i), expected) << first << ".." << last << " bit " << i;
                if (k >= 0 && k < 32 && i <= last && a.GetBit(i)) read |= 1u << k;
            }
            EXPECT_EQ(a.GetBitsAsInt(first, last), read) << first << ".." << last;
        }
}

TEST(T_BitArray, CompareAndCombine) {
    T_BitArray a(16), b(16), shorter(15);
    EXPECT_EQ(a.Compare(b), 0);
    // Length decides first: both arrays are all zero, yet the longer one is greater.
    EXPECT_EQ(a.Compare(shorter), 1);
    EXPECT_EQ(shorter.Compare(a), -1);
    a.SetByte(0, 0x01);
    b.SetByte(1, 0x80);
    // Byte 0 decides before byte 1, as unsigned numbers.
    EXPECT_EQ(a.Compare(b), 1);
    EXPECT_EQ(b.Compare(a), -1);

    a.SetByte(1, 0xC0);
    T_BitArray anded = a;
    // True combines with AND, false with OR; arrays of unequal size are refused with a false
    // result.
    EXPECT_TRUE(anded.Combine(b, true));
    EXPECT_EQ(anded.Bytes(), (std::vector<std::uint8_t>{0x00, 0x80}));
    a.OrWith(b);
    EXPECT_EQ(a.Bytes(), (std::vector<std::uint8_t>{0x01, 0xC0}));
    EXPECT_FALSE(a.Combine(shorter, false));
    EXPECT_EQ(a.Bytes(), (std::vector<std::uint8_t>{0x01, 0xC0}));
}

}  // namespace
}  // namespace qor::core
