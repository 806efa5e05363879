/*
 * Checks that short addresses are handed out from 1 upwards, skipping reserved ones, until 127 is
 * used and -1 reports that none is left.
 */
#include <gtest/gtest.h>

#include "core/ProgramException.h"
#include "core/ShortAddresses.h"

namespace qor::core {
namespace {

TEST(T_AvailShortAddr, AllocatesFromOneUpAndRunsOut) {
    T_AvailShortAddr a;
    EXPECT_EQ(a.GetBitCount(), 128);
    EXPECT_FALSE(a.IsAvailable(0));
    EXPECT_FALSE(a.Reserve(0));
    EXPECT_EQ(a.AllocateNext(), 1);
    EXPECT_EQ(a.AllocateNext(), 2);
    EXPECT_TRUE(a.Reserve(4));
    EXPECT_FALSE(a.Reserve(4));
    // Address 4 was reserved by hand, so the next two allocations give 3 and then 5.
    EXPECT_EQ(a.AllocateNext(), 3);
    EXPECT_EQ(a.AllocateNext(), 5);
    for (int i = 6; i < 128; ++i) ASSERT_EQ(a.AllocateNext(), i);
    EXPECT_EQ(a.AllocateNext(), -1);

    a.Reset();
    // A reset still leaves bit 0 set, so address 0 stays taken.
    EXPECT_EQ(a.GetByte(0), 0x01);
    for (int i = 1; i < 16; ++i) EXPECT_EQ(a.GetByte(i), 0x00);
    EXPECT_TRUE(a.IsAvailable(127));
}

TEST(T_AvailShortAddr, AddressBeyondTheLoopIsAFault) {
    T_AvailShortAddr a;
    try {
        a.Reserve(128);
        FAIL() << "no exception";
    } catch (const EGeneralTavError& e) {
        EXPECT_EQ(e.GetErrorNumber(), 901);
    }
}

}  // namespace
}  // namespace qor::core
