// Masking the connect code in the frames and raw bytes of a link trace.
#include "comms/TraceMask.h"

#include <algorithm>

#include "platform/serial/LineFrame.h"

namespace qor::comms {

namespace {

constexpr std::uint8_t kMasked = '*';

}  // namespace

void MaskConnectCode(std::vector<std::uint8_t>& payload) {
    auto mask = [&payload](std::size_t from) {
        for (std::size_t i = from; i < from + 4 && i < payload.size(); ++i) payload[i] = kMasked;
    };
    if (!payload.empty() && payload[0] == 'A') mask(2);
    if (!payload.empty() && payload[0] == 'D') mask(27);
}

void RawCodeMask::SetCode(std::string_view code) {
    pattern_.clear();
    for (char c : code) serial::AppendEscaped(pattern_, static_cast<std::uint8_t>(c));
}

std::vector<std::uint8_t> RawCodeMask::Take(std::span<const std::uint8_t> bytes) {
    std::vector<std::uint8_t> all = std::move(held_);
    held_.clear();
    all.insert(all.end(), bytes.begin(), bytes.end());
    if (pattern_.empty()) return all;
    for (auto at = std::search(all.begin(), all.end(), pattern_.begin(), pattern_.end()); at != all.end();
         at = std::search(at, all.end(), pattern_.begin(), pattern_.end()))
        at = std::fill_n(at, pattern_.size(), kMasked);
    // The longest tail that begins the code waits for the next read.
    for (std::size_t n = std::min(all.size(), pattern_.size() - 1); n > 0; --n) {
        if (std::equal(all.end() - static_cast<std::ptrdiff_t>(n), all.end(), pattern_.begin())) {
            held_.assign(all.end() - static_cast<std::ptrdiff_t>(n), all.end());
            all.resize(all.size() - n);
            break;
        }
    }
    return all;
}

std::vector<std::uint8_t> RawCodeMask::Flush() {
    // What was held begins the code: shown masked, since the rest of it may never come.
    std::vector<std::uint8_t> rest(held_.size(), kMasked);
    held_.clear();
    return rest;
}

}  // namespace qor::comms
