// Frames and payloads written as hex strings ("02 00 01 4B 00 4B 0D").
#pragma once

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "platform/serial/LineFrame.h"

namespace qor::comms::test {

inline std::vector<std::uint8_t> Hex(const std::string& text) {
    std::vector<std::uint8_t> out;
    std::istringstream in(text);
    std::string b;
    while (in >> b) out.push_back(static_cast<std::uint8_t>(std::stoi(b, nullptr, 16)));
    return out;
}

// The whole line frame (start, escapes, sum, CR) around a payload written in hex.
inline std::vector<std::uint8_t> Frame(const std::string& payloadHex) {
    return serial::EncodeLineFrame(Hex(payloadHex));
}

}  // namespace qor::comms::test
