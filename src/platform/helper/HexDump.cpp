/*
 * Formats bytes as dump text, 16 to a line. HexDumpBuffer does the formatting; DumpStream first
 * collects the rest of its stream in memory and then hands it over, so its offsets start at zero.
 */
#include "platform/helper/HexDump.h"

#include <cstdio>
#include <istream>
#include <iterator>
#include <vector>

#include "platform/helper/HelperError.h"

namespace qor::helper {

std::string HexDumpBuffer(std::span<const std::uint8_t> data, std::uint64_t firstOffset) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (std::size_t line = 0; line < data.size(); line += 16) {
        // Holds the 16 digits of the largest 64-bit offset and the ending zero; an offset above
        // FFFFFFFF makes its line wider.
        char offset[17];
        std::snprintf(offset, sizeof offset, "%08llX", static_cast<unsigned long long>(firstOffset + line));
        out += offset;
        out += "  ";
        std::string chars;
        for (std::size_t i = 0; i < 16; ++i) {
            if (i == 8) {
                out += ' ';
            }
            if (line + i < data.size()) {
                const std::uint8_t b = data[line + i];
                out += kHex[b >> 4];
                out += kHex[b & 0xF];
                out += ' ';
                chars += (b >= 0x20 && b < 0x7F) ? static_cast<char>(b) : '.';
            } else {
                // A missing byte takes the same three columns as a present one, which keeps the
                // bars aligned on a short last line.
                out += "   ";
            }
        }
        out += " |" + chars + "|\n";
    }
    return out;
}

std::string DumpStream(std::istream& stream) {
    std::vector<std::uint8_t> bytes;
    char buffer[4096];
    while (stream.read(buffer, sizeof buffer) || stream.gcount() > 0) {
        // The last block is usually short, so only the bytes just read are added.
        bytes.insert(bytes.end(), buffer, buffer + stream.gcount());
        if (!stream) {
            break;
        }
    }
    if (stream.bad()) {
        throw HelperError("read error while dumping a stream");
    }
    return HexDumpBuffer(bytes);
}

}  // namespace qor::helper
