// Values read out of bytes that came from a panel or a file: replies, uploaded tables, firmware headers.
// A read that runs past the end gives zero bytes there instead of reading beyond the data, so a short
// reply or file decodes to zeros that the caller's checks then refuse.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace qor::comms {

inline std::uint8_t ByteAt(std::span<const std::uint8_t> b, std::size_t i) { return i < b.size() ? b[i] : 0; }

// Most significant byte first, as the panels send their words.
inline std::uint16_t Be16(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint16_t>(ByteAt(b, at) << 8 | ByteAt(b, at + 1));
}
inline std::uint32_t Be32(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint32_t>(Be16(b, at)) << 16 | Be16(b, at + 2);
}

// Least significant byte first, as firmware headers and the devices' date tables are written.
inline std::uint16_t Le16(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint16_t>(ByteAt(b, at) | ByteAt(b, at + 1) << 8);
}
inline std::uint32_t Le32(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint32_t>(Le16(b, at)) | static_cast<std::uint32_t>(Le16(b, at + 2)) << 16;
}

}  // namespace qor::comms
