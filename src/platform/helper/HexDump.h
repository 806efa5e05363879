// Hex dumps for trace files and diagnostics.
//
// One line per 16 bytes: the offset (eight hex digits), two blanks, the bytes as two upper-case hex
// digits each separated by blanks (an extra blank after the eighth), padded so that the character column
// always starts at the same place, two blanks, and the bytes as characters between bars, printable ASCII
// as itself and everything else as ".". Every line ends in "\n"; no bytes give an empty text.
//   00000000  41 42 0D 0A                                       |AB..|
#pragma once

#include <cstdint>
#include <iosfwd>
#include <span>
#include <string>

namespace qor::helper {

// `firstOffset` is the offset shown for the first byte.
std::string HexDumpBuffer(std::span<const std::uint8_t> data, std::uint64_t firstOffset = 0);

// The rest of the stream from its current position (offsets count from that position).
// Throws HelperError when the stream cannot be read.
std::string DumpStream(std::istream& stream);

}  // namespace qor::helper
