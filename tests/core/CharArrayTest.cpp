/*
 * Checks a growable byte buffer through its ways of filling, byte by byte, at a position and from
 * another array, with the count and capacity that each leaves; zero bytes are ordinary content
 * throughout.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "core/CharArray.h"
#include "core/ProgramException.h"

namespace qor::core {
namespace {

TEST(T_CharArray, AppendKeepsASpareByteAndGrowsBy256) {
    T_CharArray a;
    EXPECT_EQ(a.Count(), 0);
    EXPECT_EQ(a.Capacity(), 256);
    // 255 bytes fill all but the spare one, so the next append goes to 512 although one byte is
    // still free.
    for (int i = 0; i < 255; ++i) ASSERT_EQ(a.Append(static_cast<std::uint8_t>(i)), i);
    EXPECT_EQ(a.Capacity(), 256);
    EXPECT_EQ(a.Append(0xEE), 255);
    EXPECT_EQ(a.Capacity(), 512);
    EXPECT_EQ(a.Count(), 256);
    EXPECT_EQ(a.GetAt(254), 254);
    EXPECT_EQ(a.GetAt(255), 0xEE);
    EXPECT_EQ(a.GetAt(256), 0);
    EXPECT_EQ(a.GetAt(-1), 0);
}

TEST(T_CharArray, SetAtBeyondTheEndFillsWithZeros) {
    T_CharArray a;
    EXPECT_EQ(a.SetAt(7, 512), 512);
    EXPECT_EQ(a.Count(), 513);
    // 513 bytes do not fit 512, so the capacity is a higher multiple of 256.
    EXPECT_GT(a.Capacity(), 513);
    EXPECT_EQ(a.Capacity() % 256, 0);
    EXPECT_EQ(a.GetAt(511), 0);
    EXPECT_EQ(a.GetAt(512), 7);
    // Appending after a SetAt at the very end of the buffer still has room.
    EXPECT_EQ(a.Append(9), 513);
    EXPECT_EQ(a.SetAt(1, 3), 3);
    EXPECT_EQ(a.Count(), 514);

    // Filling byte by byte through SetAt grows the buffer as Append does, not a step per byte.
    T_CharArray b;
    // 1000 bytes and the spare one fit in 1024, the fourth multiple of 256.
    for (int i = 0; i < 1000; ++i) b.SetAt(1, i);
    EXPECT_EQ(b.Capacity(), 1024);

    try {
        a.SetAt(1, -1);
        FAIL() << "no exception";
    } catch (const EGeneralTavError& e) {
        EXPECT_EQ(e.GetErrorNumber(), 901);
    }
    EXPECT_EQ(a.Count(), 514);
}

TEST(T_CharArray, ClearAssignAndCopies) {
    T_CharArray a;
    const std::uint8_t data[] = {'Q', 0x00, 'R', 0xFF};
    a.AppendBytes(data, 4);
    std::string text;
    a.AsText(text);
    EXPECT_EQ(text, std::string("Q\0R\xFF", 4));

    T_CharArray b;
    b.Append('x');
    b.AppendArray(&a);
    b.AppendArray(nullptr);  // a missing source stands for the byte 105
    b.AsText(text);
    EXPECT_EQ(text, std::string("xQ\0R\xFFi", 6));
    // Appending an array to itself copies its 6 bytes once; the source grows during the call and
    // must not be followed to its new end.
    b.AppendArray(&b);
    EXPECT_EQ(b.Count(), 12);

    b.Assign(&a);
    EXPECT_EQ(b.Count(), 4);
    EXPECT_EQ(b.GetAt(3), 0xFF);

    std::ostringstream out;
    EXPECT_EQ(b.WriteToStream(out), 4);
    EXPECT_EQ(out.str(), std::string("Q\0R\xFF", 4));

    for (int i = 0; i < 600; ++i) b.Append(1);
    // Clearing also gives back the grown buffer, which 604 bytes had pushed past 512.
    b.Clear();
    EXPECT_EQ(b.Count(), 0);
    EXPECT_EQ(b.Capacity(), 256);
    EXPECT_EQ(b.GetAt(0), 0);
}

}  // namespace
}  // namespace qor::core
