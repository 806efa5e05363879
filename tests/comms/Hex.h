// Frames and payloads written as hex strings ("02 00 01 4B 00 4B 0D"), and the text of the trace files
// they are logged to.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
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

// The whole text of a file (a link's trace); empty when there is none.
inline std::string TextOfFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace qor::comms::test
