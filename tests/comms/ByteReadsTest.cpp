// The readers every decoder of panel replies, uploaded tables and firmware headers goes through: both byte
// orders, and zeros where a short reply or file ends instead of a read beyond it.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "comms/ByteReads.h"

namespace qor::comms {
namespace {

TEST(ByteReadsTest, BothOrdersAndZerosPastTheEnd) {
    const std::array<std::uint8_t, 5> b = {0x12, 0x34, 0x56, 0x78, 0x9A};
    struct Case {
        std::size_t at;
        std::uint16_t be16, le16;
        std::uint32_t be32, le32;
    };
    for (const Case& c :
         {Case{0, 0x1234, 0x3412, 0x12345678, 0x78563412}, Case{1, 0x3456, 0x5634, 0x3456789A, 0x9A785634},
          Case{3, 0x789A, 0x9A78, 0x789A0000, 0x00009A78}, Case{4, 0x9A00, 0x009A, 0x9A000000, 0x0000009A},
          Case{5, 0, 0, 0, 0}, Case{1000, 0, 0, 0, 0}}) {
        SCOPED_TRACE(c.at);
        EXPECT_EQ(Be16(b, c.at), c.be16);
        EXPECT_EQ(Le16(b, c.at), c.le16);
        EXPECT_EQ(Be32(b, c.at), c.be32);
        EXPECT_EQ(Le32(b, c.at), c.le32);
    }
}

}  // namespace
}  // namespace qor::comms
