/*
 * Checks the translation of an item number into a byte index and a bit number for bitmaps stored
 * in either direction, with bytes and items counted from zero or one, and the setting and testing
 * of single bits.
 */
#include <gtest/gtest.h>

#include "core/ArrayMath.h"

namespace qor::core {
namespace {

TEST(TArrayMath, OneBasedBackwardBitmapOf32Bytes) {
    const TArrayMath m;
    EXPECT_EQ(m.ByteOffset(), 1);
    EXPECT_EQ(m.ItemOffset(), 1);
    EXPECT_FALSE(m.ForwardOrder);
    struct Case {
        std::int32_t item, byte, bit;
    };
    // Backward order puts the first eight items in the last byte: item 9 lands at 32 - (9 - 1) / 8
    // = 31, bit 1.
    for (const Case& c : {Case{1, 32, 1}, Case{8, 32, 8}, Case{9, 31, 1}, Case{256, 1, 8}}) {
        EXPECT_EQ(m.GetByteIndex(c.item, 32), c.byte) << c.item;
        EXPECT_EQ(m.GetBitNumber(c.item), c.bit) << c.item;
    }
    EXPECT_EQ(m.GetByteIndex(257, 32), -1);
    EXPECT_EQ(m.GetByteIndex(0, 32), -1);
}

TEST(TArrayMath, ForwardAndZeroBasedNumbering) {
    TArrayMath m;
    m.ForwardOrder = true;
    EXPECT_EQ(m.GetByteIndex(1, 4), 1);
    EXPECT_EQ(m.GetByteIndex(32, 4), 4);
    EXPECT_EQ(m.GetByteIndex(33, 4), -1);

    m.SetZeroBasedBytes(true);
    m.SetZeroBasedItems(true);
    EXPECT_EQ(m.ByteOffset(), 0);
    EXPECT_EQ(m.ItemOffset(), 0);
    EXPECT_EQ(m.GetByteIndex(0, 4), 0);
    EXPECT_EQ(m.GetByteIndex(31, 4), 3);
    EXPECT_EQ(m.GetByteIndex(32, 4), -1);  // byte 4 of a 4-byte map does not exist
    // Bit numbers run from 1 to 8 even when items and bytes count from zero.
    EXPECT_EQ(m.GetBitNumber(0), 1);
    EXPECT_EQ(m.GetBitNumber(15), 8);

    // Backward with zero-based bytes stays inside 0 .. length - 1.
    m.ForwardOrder = false;
    EXPECT_EQ(m.GetByteIndex(0, 4), 3);
    EXPECT_EQ(m.GetByteIndex(31, 4), 0);
}

TEST(TArrayMath, SingleBitsCountFromOne) {
    const TArrayMath m;
    std::uint8_t b = 0;
    m.SetBit(1, 1, b);
    m.SetBit(8, 1, b);
    EXPECT_EQ(b, 0x81);
    m.SetBit(8, 0, b);
    // Bit numbers outside 1 to 8 leave the byte as it is, so 0x01 remains.
    m.SetBit(0, 1, b);
    m.SetBit(9, 1, b);
    EXPECT_EQ(b, 0x01);
    EXPECT_TRUE(m.IsBitSet(1, b));
    EXPECT_FALSE(m.IsBitSet(2, b));
    EXPECT_FALSE(m.IsBitSet(0, 0xFF));
}

}  // namespace
}  // namespace qor::core
