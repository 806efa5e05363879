// Small byte and field helpers the panel database builders share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/db/Table.h"

namespace qor::paneldb {

inline std::uint8_t LowByte(std::int64_t value) { return static_cast<std::uint8_t>(value & 0xFF); }
inline std::uint16_t LowWord(std::int64_t value) { return static_cast<std::uint16_t>(value & 0xFFFF); }

// Byte `i` of a template; 0 past its end.
inline std::uint8_t ByteAt(const std::vector<std::uint8_t>& t, std::size_t i) {
    return i < t.size() ? t[i] : 0;
}

inline std::uint16_t U16Field(db::Field& f) { return static_cast<std::uint16_t>(f.AsInteger()); }

// CPU pseudo points are numbered from here.
inline constexpr std::int32_t kPseudoLimit = 600;

}  // namespace qor::paneldb
