/*
 * Checks the CRC-16/ARC routines against known values and against a plain bitwise loop. A result
 * can seed the next call, so a text may be summed in pieces. The two stream forms differ in where
 * they begin: CalcCRC16ForStream covers everything and puts the position back,
 * CalcCRC16ForStreamNS runs from the current position to the end.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "platform/helper/Crc16.h"
#include "platform/helper/HelperError.h"

namespace qor::helper {
namespace {

std::uint16_t Crc(const std::string& text, std::uint16_t seed = 0) {
    return CalcCRC16ForArray(text.data(), text.size(), seed);
}

// Bit by bit, without the table: the definition the table must agree with.
std::uint16_t BitwiseArc(const std::string& text, std::uint16_t crc) {
    // The unsigned type matters: a signed char above 127 would be sign-extended and disturb the
    // high byte of crc as well.
    for (unsigned char c : text) {
        crc ^= c;
        for (int i = 0; i < 8; ++i) {
            // The low bit leaves first, so the polynomial 0x8005 appears with its bits reversed,
            // as 0xA001.
            crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001)
                            : static_cast<std::uint16_t>(crc >> 1);
        }
    }
    return crc;
}

TEST(Crc16Test, KnownVectorsOfCrc16Arc) {
    EXPECT_EQ(Crc("123456789"), kCrc16Check);
    EXPECT_EQ(kCrc16Check, 0xBB3D);
    EXPECT_EQ(Crc(""), 0x0000);
    EXPECT_EQ(Crc("A"), 0x30C0);
    EXPECT_EQ(Crc("123456789", 0x1234), 0xAFDB);  // seeded, as the logon frame check seeds it
    const std::string all = [] {
        std::string s;
        for (int i = 0; i < 256; ++i) s.push_back(static_cast<char>(i));
        return s;
    }();
    // Every length, so that each remainder of the four-byte steps is taken.
    for (std::uint16_t seed : {0x0000, 0xFFFF, 0x5A5A}) {
        for (std::size_t n = 0; n <= all.size(); ++n) {
            EXPECT_EQ(Crc(all.substr(0, n), seed), BitwiseArc(all.substr(0, n), seed)) << seed << " " << n;
        }
    }
}

TEST(Crc16Test, PiecesSeededWithThePreviousResultGiveTheWhole) {
    const std::string text = "Nil credam et omnia cavebo";
    // Holds because this CRC starts at zero and inverts nothing at the end: the result is the
    // running state itself.
    EXPECT_EQ(Crc(text.substr(10), Crc(text.substr(0, 10))), Crc(text));
}

TEST(Crc16Test, StreamFormsCoverTheWholeStreamOrTheRestOfIt) {
    // The literal is split because a hex escape takes every hex digit after it; unsplit, \xBB
    // would swallow the digits.
    const std::string file =
        "\x3D\xBB"
        "123456789";
    std::istringstream stream(file);
    stream.seekg(2);
    EXPECT_EQ(CalcCRC16ForStream(stream), Crc(file));
    EXPECT_EQ(stream.tellg(), 2);                          // position restored
    EXPECT_EQ(CalcCRC16ForStreamNS(stream), kCrc16Check);  // from byte 2, as the firmware header is checked
    EXPECT_TRUE(stream.eof());

    std::istringstream empty("");
    EXPECT_EQ(CalcCRC16ForStreamNS(empty), 0);
}

TEST(Crc16Test, FirmwareHeaderCrcIsStoredLittleEndianOverByteTwoOn) {
    std::vector<std::uint8_t> file(2, 0);
    const std::string rest = "Nil credam et omnia cavebo\x71\x00";
    file.insert(file.end(), rest.begin(), rest.end());
    // The sum leaves out bytes 0 and 1, so storing it there does not change it.
    const std::uint16_t crc = CalcCRC16ForArray(std::span(file).subspan(2));
    file[0] = static_cast<std::uint8_t>(crc);
    file[1] = static_cast<std::uint8_t>(crc >> 8);
    std::istringstream stream(std::string(file.begin(), file.end()));
    stream.seekg(2);
    EXPECT_EQ(CalcCRC16ForStreamNS(stream), file[0] | (file[1] << 8));
}

TEST(Crc16Test, UnreadableStreamIsAnError) {
    std::istringstream stream("abc");
    // A broken stream must not pass for an empty one, whose CRC is 0.
    stream.setstate(std::ios::badbit);
    EXPECT_THROW(CalcCRC16ForStreamNS(stream), HelperError);
}

}  // namespace
}  // namespace qor::helper
