// The 16-bit CRC of firmware file headers and of any other block the program checks with it.
//
// Variant: CRC-16/ARC (also known as CRC-16/IBM, CRC-16/LHA):
//   width 16, polynomial 0x8005 (0xA001 reflected), initial value 0x0000, input and output reflected,
//   final XOR 0x0000; check value of the ASCII text "123456789": 0xBB3D.
// It is the polynomial, table and bit order of the network logon frame check, whose only difference
// is its seed; callers pass that seed as `crc`. The firmware header stores the value little-endian in
// its first two bytes and covers the file from byte 2 to its end.
//
// The value is computed byte by byte from a 256-entry table: crc = (crc >> 8) ^ table[(crc ^ byte) & 0xFF].
// Feeding a block in pieces, each call seeded with the previous result, gives the value of the whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <span>

namespace qor::helper {

inline constexpr std::uint16_t kCrc16Check = 0xBB3D;  // CRC of "123456789" with seed 0

std::uint16_t CalcCRC16ForArray(std::span<const std::uint8_t> data, std::uint16_t crc = 0);
std::uint16_t CalcCRC16ForArray(const void* data, std::size_t size, std::uint16_t crc = 0);

// The whole stream from its start; the stream's read position is restored afterwards.
// Throws HelperError when the stream cannot be positioned or read.
std::uint16_t CalcCRC16ForStream(std::istream& stream);

// From the stream's current read position to its end; the position is left at the end ("no seek").
// Throws HelperError when the stream cannot be read.
std::uint16_t CalcCRC16ForStreamNS(std::istream& stream);

}  // namespace qor::helper
