/*
 * Packs a link's fields into one 32-bit word and reads them back: position in bits 0 to 4, linked
 * address in 5 to 13, link type in 14 to 21, the last mark in bit 30 and the first mark in bit 31.
 * The setters for numbers answer 1 when the value fits and 0 when it does not, leaving the word as
 * it was.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/DeviceLinkArray.h"

namespace qor::core {
namespace {

TEST(TDevLinkArray, FieldsPackIntoTheLinkWord) {
    TDevLinkArray l;
    EXPECT_EQ(l.GetBitCount(), 32);
    EXPECT_EQ(l.SetPosition(3), 1);
    EXPECT_EQ(l.SetLinkedAddress(511), 1);
    EXPECT_EQ(l.SetLinkType(0xA5), 1);
    l.SetFirst(true);
    EXPECT_EQ(l.GetLinkWord(), 0x80000003u | (511u << 5) | (0xA5u << 14));
    // The array's own bytes, least significant first: 0x80297FE3.
    EXPECT_EQ(l.Bytes(), (std::vector<std::uint8_t>{0xE3, 0x7F, 0x29, 0x80}));
    EXPECT_EQ(l.GetPosition(), 3u);
    EXPECT_EQ(l.GetLinkedAddress(), 511u);
    EXPECT_TRUE(l.IsFirst());
    EXPECT_FALSE(l.IsLast());
    l.SetLast(true);
    l.SetFirst(false);
    EXPECT_EQ(l.GetLinkWord() >> 30, 1u);
}

TEST(TDevLinkArray, ValueTooWideForItsFieldIsNotStored) {
    TDevLinkArray l;
    l.SetPosition(17);
    // Five bits hold at most 31, so 32 is refused and the 17 stays.
    EXPECT_EQ(l.SetPosition(32), 0);
    EXPECT_EQ(l.GetPosition(), 17u);
    EXPECT_EQ(l.SetLinkedAddress(512), 0);
    EXPECT_EQ(l.SetLinkType(256), 0);
    EXPECT_EQ(l.GetLinkWord(), 17u);
}

TEST(TDevLinkArray, WholeWordAndClear) {
    TDevLinkArray l;
    // 0xC0000000 sets both marks, and 0x421 is 0x21 * 32 + 1.
    l.SetLinkWord(0xC0000421u);
    EXPECT_TRUE(l.IsFirst());
    EXPECT_TRUE(l.IsLast());
    EXPECT_EQ(l.GetPosition(), 1u);
    EXPECT_EQ(l.GetLinkedAddress(), 0x21u);
    EXPECT_EQ(l.GetLinkWord(), 0xC0000421u);
    l.Clear();
    EXPECT_EQ(l.GetLinkWord(), 0u);
}

}  // namespace
}  // namespace qor::core
