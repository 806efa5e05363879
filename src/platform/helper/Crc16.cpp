/*
 * Computes CRC-16/ARC values over memory blocks and streams. The tables are built at compile time,
 * one for single bytes and a set of four for steps of four bytes. The array and stream functions
 * all end in Update, so a value does not depend on how the bytes arrived. Streams are read in
 * blocks, each block seeded with the value of those before it.
 */
#include "platform/helper/Crc16.h"

#include <array>
#include <istream>

#include "platform/helper/HelperError.h"

namespace qor::helper {

namespace {

// Each entry is its index run through eight reflected shift steps. For index 1 the value goes
// A001, F001, D801, CC01, C601, C301, C181 and ends at C0C1, the value the static_assert below
// expects.
constexpr std::array<std::uint16_t, 256> MakeTable() {
    std::array<std::uint16_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        std::uint16_t value = static_cast<std::uint16_t>(i);
        for (int bit = 0; bit < 8; ++bit) {
            value = (value & 1) ? static_cast<std::uint16_t>((value >> 1) ^ 0xA001)
                                : static_cast<std::uint16_t>(value >> 1);
        }
        table[i] = value;
    }
    return table;
}

constexpr std::array<std::uint16_t, 256> kTable = MakeTable();
static_assert(kTable[1] == 0xC0C1 && kTable[255] == 0x4040, "CRC-16/ARC table");

// kSlices[k][i]: the CRC of byte i followed by k zero bytes, so that four bytes are taken in one step
// (message lists and panel images are checked for every object of a report or a build).
constexpr std::array<std::array<std::uint16_t, 256>, 4> MakeSlices() {
    std::array<std::array<std::uint16_t, 256>, 4> slices{};
    slices[0] = kTable;
    for (std::size_t k = 1; k < slices.size(); ++k) {
        for (unsigned i = 0; i < 256; ++i) {
            const std::uint16_t before = slices[k - 1][i];
            slices[k][i] = static_cast<std::uint16_t>((before >> 8) ^ kTable[before & 0xFF]);
        }
    }
    return slices;
}

constexpr std::array<std::array<std::uint16_t, 256>, 4> kSlices = MakeSlices();

std::uint16_t Update(std::uint16_t crc, const std::uint8_t* data, std::size_t size) {
    std::size_t i = 0;
    for (; i + 4 <= size; i += 4) {
        // The bytes are combined lowest first, so the 16-bit crc meets only the first two. The
        // first byte still has three bytes after it and uses kSlices[3]; the last has none and
        // uses kSlices[0].
        const std::uint32_t x = crc ^ (std::uint32_t{data[i]} | std::uint32_t{data[i + 1]} << 8 |
                                       std::uint32_t{data[i + 2]} << 16 | std::uint32_t{data[i + 3]} << 24);
        crc = static_cast<std::uint16_t>(kSlices[3][x & 0xFF] ^ kSlices[2][(x >> 8) & 0xFF] ^
                                         kSlices[1][(x >> 16) & 0xFF] ^ kSlices[0][x >> 24]);
    }
    for (; i < size; ++i) {
        crc = static_cast<std::uint16_t>((crc >> 8) ^ kTable[(crc ^ data[i]) & 0xFF]);
    }
    return crc;
}

std::uint16_t UpdateFromStream(std::istream& stream, std::uint16_t crc) {
    char buffer[8192];
    // A short last block puts the stream in the fail state yet still delivers bytes, so gcount()
    // decides whether there is something to add.
    while (stream.read(buffer, sizeof buffer) || stream.gcount() > 0) {
        crc = Update(crc, reinterpret_cast<const std::uint8_t*>(buffer),
                     static_cast<std::size_t>(stream.gcount()));
        if (!stream) {
            break;
        }
    }
    // Reaching the end is the one normal way out; a stream that stopped for another reason would
    // give the CRC of only a part.
    if (stream.bad() || !stream.eof()) {
        throw HelperError("read error while computing a CRC");
    }
    return crc;
}

}  // namespace

std::uint16_t CalcCRC16ForArray(std::span<const std::uint8_t> data, std::uint16_t crc) {
    return Update(crc, data.data(), data.size());
}

std::uint16_t CalcCRC16ForArray(const void* data, std::size_t size, std::uint16_t crc) {
    return Update(crc, static_cast<const std::uint8_t*>(data), size);
}

std::uint16_t CalcCRC16ForStream(std::istream& stream) {
    // tellg() returns -1 on a failed stream, so an earlier failure is cleared first.
    stream.clear();
    const std::streampos saved = stream.tellg();
    stream.seekg(0, std::ios::beg);
    if (saved == std::streampos(-1) || !stream) {
        throw HelperError("stream cannot be positioned for a CRC");
    }
    const std::uint16_t crc = UpdateFromStream(stream, 0);
    // Reading to the end has set the fail state, in which seekg() would not move.
    stream.clear();
    stream.seekg(saved);
    return crc;
}

std::uint16_t CalcCRC16ForStreamNS(std::istream& stream) { return UpdateFromStream(stream, 0); }

}  // namespace qor::helper
