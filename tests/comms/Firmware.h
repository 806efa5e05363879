// Firmware files for tests: a header as the modules' tools write it (little-endian, texts zero-padded)
// with its CRC, then the data.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "comms/firmware/FirmwareHeader.h"
#include "platform/helper/Crc16.h"

namespace qor::comms::test {

// Builds the bytes of a firmware file from a description whose defaults already make a valid one,
// so a test states only what differs. MakeFirmware places the fields at fixed offsets, adds the
// compatibility blocks and the data, and computes the CRC last. Two switches spoil the result: one
// breaks the CRC, the other leaves the header out.
struct FirmwareSpec {
    std::string association = "Q-CPU";
    std::uint16_t dataType = 0;
    std::string version = "032000";
    std::uint32_t baseAddress = 0x260000, recommended = 32768, compatible = 32512;
    std::uint16_t marketKey = 0;
    std::vector<TCompatBlock> blocks{};
    std::vector<std::uint8_t> data = {0x00, 0x02, 0xAA, 0xBB, 0x01, 0x02, 0x03};
    bool goodCrc = true;
    bool withHeader = true;
};

inline std::vector<std::uint8_t> MakeFirmware(const FirmwareSpec& s) {
    if (!s.withHeader) return s.data;
    const std::size_t headerLength = kFixedHeaderSize + s.blocks.size() * kCompatBlockSize;
    std::vector<std::uint8_t> f(headerLength, 0);
    auto text = [&f](std::size_t at, const std::string& t, std::size_t width) {
        // Longer texts are cut at the field's width, and shorter ones keep the zeros behind them.
        for (std::size_t i = 0; i < width && i < t.size(); ++i) f[at + i] = static_cast<std::uint8_t>(t[i]);
    };
    auto le = [&f](std::size_t at, std::uint32_t v, int width) {
        // Low byte first: 32512 (0x7F00) becomes 00 7F 00 00.
        for (int i = 0; i < width; ++i)
            f[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    text(2, std::string(kFormatMark), 26);
    le(28, static_cast<std::uint32_t>(headerLength), 2);
    text(75, s.association, 6);
    le(81, s.dataType, 2);
    text(83, s.version, 6);
    le(89, s.baseAddress, 4);
    le(95, s.recommended, 4);
    le(99, s.compatible, 4);
    le(103, s.marketKey, 2);
    le(111, static_cast<std::uint32_t>(s.blocks.size()), 2);
    for (std::size_t i = 0; i < s.blocks.size(); ++i) {
        const std::size_t at = kFixedHeaderSize + i * kCompatBlockSize;
        text(at, s.blocks[i].Association, 6);
        le(at + 6, static_cast<std::uint32_t>(s.blocks[i].DataType), 2);
        text(at + 8, s.blocks[i].Version, 6);
        f[at + 14] = static_cast<std::uint8_t>(s.blocks[i].Limiter);
    }
    f.insert(f.end(), s.data.begin(), s.data.end());
    // The CRC covers everything after its own two bytes, so no field may change after this.
    std::uint16_t crc = helper::CalcCRC16ForArray(std::span(f).subspan(2));
    // Flipping fixed bits guarantees a value that differs from the right one.
    if (!s.goodCrc) crc ^= 0x5555;
    le(0, crc, 2);
    return f;
}

}  // namespace qor::comms::test
