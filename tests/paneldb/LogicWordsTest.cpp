// The packed logic header and device pointer words: fields, over-wide values, layout changes, bytes.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "paneldb/cpuimage/LogicWords.h"

namespace qor::paneldb {
namespace {

// Compares the packed 32-bit logic header and the eight-byte device pointer with literal words and
// bytes. Each header case runs its setters on a fresh header of one layout, then checks the last
// answer, the value, the bytes and what reaches a stream. The expected bytes come from this
// helper, most significant first, so 0x19005000 gives 19 00 50 00 without using the class under
// test. The other tests carry an object through a series of calls, where the order matters.
std::array<std::uint8_t, 4> B(std::uint32_t v) {
    return {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
            static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
}

TEST(LogicWordsTest, LogicHeaderFieldsPerLayout) {
    struct Case {
        const char* what;
        std::uint8_t layout;
        // The setters are mostly joined by &&, so a chain stops at its first refusal and the
        // answer alone cannot tell which setter refused. The expected value can: 0x19000000 after
        // queue 16 shows that kind 1 and queue 9 were stored.
        std::function<bool(TLogicHeader&)> set;  // the last setter's answer is checked
        bool took;
        std::uint32_t value;
    };
    // Layout 0 holds the kind in bits 28-31, the queue in bits 24-27 and the group in bits 12-23:
    // 0x10000000 + 0x09000000 + 0x5000 = 0x19005000.
    const std::vector<Case> cases = {
        {"layout 0 kind 1, queue 9, group 5", 0,
         [](TLogicHeader& h) { return h.SetKind(1) && h.SetQueue(9) && h.SetGroup(5); }, true, 0x19005000},
        {"layout 0 delays", 0, [](TLogicHeader& h) { return h.SetKind(3) && h.SetDelays(3); }, true,
         0x30000003},
        {"kind 2 flag", 0, [](TLogicHeader& h) { return h.SetKind(2) && h.SetFlag(true); }, true, 0x20000001},
        {"kind 4 fields A B C", 0,
         [](TLogicHeader& h) {
             // Field A fills bits 8-11 (0xF00); B and C together fill bits 1-7 (0xFE), and bit 0
             // stays clear.
             return h.SetKind(4) && h.SetFieldA(0xF) && h.SetFieldB(0x3F) && h.SetFieldC(true);
         },
         true, 0x40000FFE},
        {"kind 5 position", 0, [](TLogicHeader& h) { return h.SetKind(5) && h.SetPosition(0xAB); }, true,
         0x500000AB},
        {"layout 1 high and low", 1, [](TLogicHeader& h) { return h.SetHigh(0xBEEF) && h.SetLow(0x1234); },
         true, 0xBEEF1234},
        {"layout 2 x and y", 2, [](TLogicHeader& h) { return h.SetX(0x12) && h.SetY(0x34); }, true,
         0x12340000},
        {"layout 3 member", 3,
         [](TLogicHeader& h) {
             // The largest values take 7 + 8 + 4 + 12 = 31 bits, so only the top bit stays clear.
             return h.SetCabinet(0x7F) && h.SetModule(0xFF) && h.SetQueue(0xF) && h.SetAddress(0xFFF);
         },
         true, 0x7FFFFFFF},
        {"layout 4 member", 4,
         [](TLogicHeader& h) {
             return h.SetFlag(true) && h.SetCabinet(3) && h.SetModule(0x3F) && h.SetQueue(0xF) &&
                    h.SetAddress(0x3FFF);
         },
         true, 0x83FFFFFF},
        {"layout 5 partition member", 5,
         [](TLogicHeader& h) {
             // 4 + 2 + 2 + 5 + 14 = 27 bits, all set. The module has five of them, so 32 is
             // refused further down.
             return h.SetKind5(0xF) && h.SetQueue5(3) && h.SetDelays(3) && h.SetModule(0x1F) &&
                    h.SetAddress(0x3FFF);
         },
         true, 0x07FFFFFF},
        // Too wide, negative, or a field the layout does not have: not stored, the rest kept.
        {"queue 16 in 4 bits", 0,
         [](TLogicHeader& h) { return h.SetKind(1) && h.SetQueue(9) && h.SetQueue(16); }, false, 0x19000000},
        {"group of 13 bits", 0,
         [](TLogicHeader& h) {
             h.SetGroup(5);
             return h.SetGroup(0x1000);
         },
         false, 0x00005000},
        {"negative address", 3,
         [](TLogicHeader& h) {
             h.SetAddress(7);
             // Cut to 12 bits, -1 would be stored as 0xFFF; the 7 that remains shows it was
             // refused before any masking.
             return h.SetAddress(-1);
         },
         false, 0x00000007},
        {"address past 31 bits", 4, [](TLogicHeader& h) { return h.SetAddress(std::int64_t{1} << 31); },
         false, 0},
        {"module 32 in layout 5", 5, [](TLogicHeader& h) { return h.SetModule(32); }, false, 0},
        {"cabinet 128 in 7 bits", 3, [](TLogicHeader& h) { return h.SetCabinet(128); }, false, 0},
        {"x in layout 1", 1, [](TLogicHeader& h) { return h.SetX(1); }, false, 0},
        {"field A outside kind 4", 0, [](TLogicHeader& h) { return h.SetKind(5) && h.SetFieldA(1); }, false,
         0x50000000},
        {"flag in layout 3", 3, [](TLogicHeader& h) { return h.SetFlag(true); }, false, 0},
        {"kind in layout 1", 1, [](TLogicHeader& h) { return h.SetKind(1); }, false, 0},
        {"kind 16", 0, [](TLogicHeader& h) { return h.SetKind(2) && h.SetFlag(true) && h.SetKind(16); },
         false, 0x20000001},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TLogicHeader h(c.layout);
        EXPECT_EQ(c.set(h), c.took);
        EXPECT_EQ(h.Value(), c.value);
        // Taken from the expected value, not from h.Value(), so a wrong word cannot confirm its
        // own bytes.
        const auto bytes = B(c.value);
        EXPECT_EQ(h.Bytes(), bytes);
        TSectionStream s;
        h.WriteTo(s);
        EXPECT_EQ(s.Bytes(), std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    }
}

TEST(LogicWordsTest, KindAndLayoutChangesClearTheWord) {
    TLogicHeader h(0);
    // The kind comes first, because changing it clears the group and the other fields.
    ASSERT_TRUE(h.SetKind(4));
    ASSERT_TRUE(h.SetGroup(0x123));
    ASSERT_TRUE(h.SetFieldA(2));
    EXPECT_TRUE(h.SetKind(4));  // the same kind keeps the fields
    EXPECT_EQ(h.Value(), 0x40123200u);
    EXPECT_TRUE(h.SetKind(5));  // another kind starts afresh
    EXPECT_EQ(h.Value(), 0x50000000u);
    EXPECT_EQ(h.GetKind(), 5);

    // Delays shares its bits with Position: the last setter wins.
    ASSERT_TRUE(h.SetPosition(0xFF));
    // Delays covers only the low two bits of Position's eight, so 0xFF becomes 0xFC.
    ASSERT_TRUE(h.SetDelays(0));
    EXPECT_EQ(h.Value(), 0x500000FCu);

    TLogicHeader member(3);
    ASSERT_TRUE(member.SetCabinet(2));
    member.SetLayout(3);  // no change
    EXPECT_EQ(member.Value(), 0x02000000u);
    member.SetLayout(4);
    EXPECT_EQ(member.Value(), 0u);
    EXPECT_EQ(member.GetKind(), -1);
}

TEST(LogicWordsTest, DevicePointerFieldsAndOverWideValues) {
    TDevPtrArray p;
    EXPECT_TRUE(p.SetCCUIndex(0xAB));
    EXPECT_TRUE(p.SetModule(0xCD));
    EXPECT_TRUE(p.SetAddress(0x1234));
    EXPECT_TRUE(p.SetOutputUsage(2));
    EXPECT_TRUE(p.SetProfile(0x3F));
    EXPECT_TRUE(p.SetHeaderAddress(0x2601F0));
    EXPECT_EQ(p.GetHigh(), 0xABCD1234u);
    // The usage takes the top two bits and the profile the next six: 0x80 + 0x3F = 0xBF, above the
    // 24-bit header address.
    EXPECT_EQ(p.GetLow(), 0xBF2601F0u);
    EXPECT_EQ(p.Bytes(), (std::array<std::uint8_t, 8>{0xAB, 0xCD, 0x12, 0x34, 0xBF, 0x26, 0x01, 0xF0}));

    // A header address of 2^24 does not fit: the field and the others keep what they held.
    EXPECT_FALSE(p.SetHeaderAddress(std::int64_t{1} << 24));
    EXPECT_FALSE(p.SetOutputUsage(4));
    EXPECT_FALSE(p.SetProfile(64));
    EXPECT_FALSE(p.SetCCUIndex(256));
    EXPECT_FALSE(p.SetAddress(-3));
    EXPECT_EQ(p.Bytes(), (std::array<std::uint8_t, 8>{0xAB, 0xCD, 0x12, 0x34, 0xBF, 0x26, 0x01, 0xF0}));

    TDevPtrArray fresh;
    // Stored without a range check, bit 24 would land in the profile and make the low word
    // 0x01000000.
    EXPECT_FALSE(fresh.SetHeaderAddress(0x1000000));
    EXPECT_EQ(fresh.GetLow(), 0u);
    TSectionStream s;
    p.WriteTo(s);
    EXPECT_EQ(s.Bytes(), (std::vector<std::uint8_t>{0xAB, 0xCD, 0x12, 0x34, 0xBF, 0x26, 0x01, 0xF0}));
}

}  // namespace
}  // namespace qor::paneldb
