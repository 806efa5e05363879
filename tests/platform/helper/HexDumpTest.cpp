/*
 * Fixes the exact text of a hex dump: offset, two groups of eight bytes, then the characters
 * between bars.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "platform/helper/HexDump.h"

namespace qor::helper {
namespace {

TEST(HexDumpTest, LinesOfSixteenBytesWithAFixedCharacterColumn) {
    std::vector<std::uint8_t> data;
    for (int i = 0; i < 18; ++i) {
        data.push_back(static_cast<std::uint8_t>(0x3E + i));
    }
    // Neither 0x0D nor 0xFF is printable, so each shows as a dot.
    data[1] = 0x0D;
    data[17] = 0xFF;
    EXPECT_EQ(HexDumpBuffer(data, 0x100),
              "00000100  3E 0D 40 41 42 43 44 45  46 47 48 49 4A 4B 4C 4D  |>.@ABCDEFGHIJKLM|\n"
              "00000110  4E FF                                             |N.|\n");
    EXPECT_EQ(HexDumpBuffer({}), "");
}

TEST(HexDumpTest, DumpStreamStartsAtTheCurrentPosition) {
    std::istringstream stream("xxAB");
    stream.seekg(2);
    // Offsets count from where reading began, hence 0 and not 2.
    EXPECT_EQ(DumpStream(stream), "00000000  41 42                                             |AB|\n");
}

}  // namespace
}  // namespace qor::helper
