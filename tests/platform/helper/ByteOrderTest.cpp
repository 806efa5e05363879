/*
 * Pins down the helpers that turn 16- and 32-bit numbers into big-endian bytes and back:
 * conversion in place, stores and loads in a buffer, a stream writer and a span reader. The buffer
 * calls and the writer report trouble by throwing HelperError, while the reader returns false and
 * leaves its position alone. FailingBuffer plays a device that runs full, so that the writer's
 * error path can be reached.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <streambuf>

#include "platform/helper/ByteOrder.h"
#include "platform/helper/HelperError.h"

namespace qor::helper {
namespace {

TEST(ByteOrderTest, MotConversionLeavesBigEndianBytesInMemory) {
    std::uint32_t value32 = 0x01020304;
    LongToMot(value32);
    std::uint8_t bytes32[4];
    // Copying the bytes out shows them as they lie in memory; comparing value32 itself would give
    // a result that depends on the host's byte order.
    std::memcpy(bytes32, &value32, 4);
    EXPECT_EQ(bytes32[0], 0x01);
    EXPECT_EQ(bytes32[1], 0x02);
    EXPECT_EQ(bytes32[2], 0x03);
    EXPECT_EQ(bytes32[3], 0x04);

    std::uint16_t value16 = 0xA1B2;
    WordToMot(value16);
    std::uint8_t bytes16[2];
    std::memcpy(bytes16, &value16, 2);
    EXPECT_EQ(bytes16[0], 0xA1);
    EXPECT_EQ(bytes16[1], 0xB2);

    std::uint8_t raw[3] = {1, 2, 3};
    // With an odd length the outer bytes trade places and the middle one has no partner.
    ReverseByteOrder(raw, 3);
    EXPECT_EQ(raw[0], 3);
    EXPECT_EQ(raw[2], 1);
}

TEST(ByteOrderTest, BoundariesRoundUp) {
    // 131071 is 0x1FFFF, so rounding it up carries into 0x20000; a result cut to 16 bits would
    // come out as 0.
    const struct {
        std::uint64_t size, word, dword;
    } cases[] = {{0, 0, 0}, {1, 2, 4}, {2, 2, 4}, {3, 4, 4}, {4, 4, 4}, {5, 6, 8}, {131071, 131072, 131072}};
    for (const auto& c : cases) {
        EXPECT_EQ(SetToWORDBoundary(c.size), c.word) << c.size;
        EXPECT_EQ(SetToDWORDBoundary(c.size), c.dword) << c.size;
    }
}

TEST(ByteOrderTest, BufferStoresAreCheckedAgainstTheBufferEnd) {
    std::uint8_t buffer[6] = {};
    // Four bytes at offset 2 fill bytes 2 to 5 and end exactly at the buffer's end, the last place
    // where they fit.
    PutU32BE(buffer, 2, 0xDEADBEEF);
    PutU16BE(buffer, 0, 0x1234);
    const std::uint8_t expected[6] = {0x12, 0x34, 0xDE, 0xAD, 0xBE, 0xEF};
    EXPECT_EQ(std::memcmp(buffer, expected, 6), 0);
    EXPECT_EQ(GetU32BE(buffer, 2), 0xDEADBEEFu);
    EXPECT_EQ(GetU16BE(buffer, 4), 0xBEEF);

    EXPECT_THROW(PutU32BE(buffer, 3, 1), HelperError);
    EXPECT_THROW(PutU16BE(buffer, 5, 1), HelperError);
    // The largest size_t plus 2 wraps to 1, which would pass a check written as offset + 2 <=
    // size.
    EXPECT_THROW(PutU16BE(buffer, static_cast<std::size_t>(-1), 1), HelperError);  // no wrap-around
    EXPECT_THROW(GetU32BE(buffer, 4), HelperError);
    EXPECT_EQ(std::memcmp(buffer, expected, 6), 0);  // a refused store writes nothing
}

TEST(ByteOrderTest, WriterWritesBigEndianAndAligns) {
    std::ostringstream out;
    BigEndianWriter writer(out);
    writer.WriteU8(0x01);
    // One byte is out, so three zeros follow and the next number starts at offset 4.
    writer.AlignTo(4);
    writer.WriteU16(0x0203);
    writer.WriteU32(0x04050607);
    const std::uint8_t tail[] = {0xFF};
    writer.WriteBytes(tail);
    // 4 + 2 + 4 + 1 = 11 bytes so far; one zero makes it 12.
    writer.AlignTo(2);
    EXPECT_EQ(writer.BytesWritten(), 12u);
    EXPECT_EQ(out.str(), std::string("\x01\0\0\0\x02\x03\x04\x05\x06\x07\xFF\0", 12));
}

// A device that takes `capacity` bytes and then fails.
class FailingBuffer : public std::streambuf {
  public:
    explicit FailingBuffer(std::size_t capacity) : capacity_(capacity) {}
    std::string written;

  protected:
    // No put area is ever set, so single characters arrive here one at a time; returning eof is
    // how the stream learns that the device is full.
    int_type overflow(int_type ch) override {
        if (traits_type::eq_int_type(ch, traits_type::eof()) || written.size() >= capacity_) {
            return traits_type::eof();
        }
        written.push_back(traits_type::to_char_type(ch));
        return ch;
    }
    // Block writes come this way. A count smaller than n marks the write as failed, yet the bytes
    // already taken stay in the device.
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        std::streamsize done = 0;
        while (done < n && written.size() < capacity_) {
            written.push_back(s[done++]);
        }
        return done;
    }

  private:
    std::size_t capacity_;
};

TEST(ByteOrderTest, WriterReportsADeviceThatFailsMidWrite) {
    FailingBuffer device(5);
    std::ostream out(&device);
    BigEndianWriter writer(out);
    writer.WriteU32(0x01020304);
    try {
        writer.WriteU32(0x05060708);  // only one byte of it fits
        FAIL() << "the short write went unnoticed";
    } catch (const HelperError& e) {
        // The offset named is where the failed number began, not how far the device got.
        EXPECT_NE(std::string(e.what()).find("offset 4"), std::string::npos) << e.what();
    }
    // Only whole writes count: the device took a fifth byte, the writer still says 4.
    EXPECT_EQ(writer.BytesWritten(), 4u);
    EXPECT_THROW(writer.WriteZeros(1), HelperError);  // the failed stream stays failed
}

TEST(ByteOrderTest, ReaderNeverReadsPastTheEnd) {
    const std::uint8_t data[] = {0x00, 0x01, 0x02, 0x03, 0x04};
    BigEndianReader reader(data);
    std::uint16_t word = 0;
    std::uint32_t dword = 0;
    ASSERT_TRUE(reader.ReadU16(word));
    EXPECT_EQ(word, 0x0001);
    EXPECT_FALSE(reader.ReadU32(dword));  // three bytes left
    EXPECT_EQ(reader.Position(), 2u);     // a failed read does not move
    std::span<const std::uint8_t> bytes;
    EXPECT_FALSE(reader.ReadBytes(4, bytes));
    // Succeeds only because the refused ReadBytes(4) consumed nothing.
    ASSERT_TRUE(reader.ReadBytes(3, bytes));
    EXPECT_EQ(bytes[2], 0x04);
    EXPECT_TRUE(reader.AtEnd());
    std::uint8_t byte = 0;
    EXPECT_FALSE(reader.ReadU8(byte));
    EXPECT_FALSE(reader.Skip(1));
    EXPECT_TRUE(reader.Skip(0));
}

}  // namespace
}  // namespace qor::helper
