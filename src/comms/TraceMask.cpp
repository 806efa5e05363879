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
    std::vector<std::uint8_t> shown;
    shown.reserve(all.size());
    for (std::size_t i = 0; i < all.size();) {
        if (maskingFrame_) {
            // The rest of a frame that carried the code, its checksum above all: the sum of the code's
            // digits could be worked out from it.
            const bool ends = all[i] == serial::kFrameEnd || all[i] == serial::kFrameStart;
            if (ends) maskingFrame_ = false;
            shown.push_back(ends ? all[i] : kMasked);
            ++i;
            continue;
        }
        const std::size_t rest = all.size() - i;
        const std::size_t compared = std::min(rest, pattern_.size());
        if (std::equal(all.begin() + static_cast<std::ptrdiff_t>(i),
                       all.begin() + static_cast<std::ptrdiff_t>(i + compared), pattern_.begin())) {
            if (rest < pattern_.size()) {
                // A tail that begins the code waits for the next read.
                held_.assign(all.begin() + static_cast<std::ptrdiff_t>(i), all.end());
                break;
            }
            shown.insert(shown.end(), pattern_.size(), kMasked);
            i += pattern_.size();
            maskingFrame_ = true;
            continue;
        }
        shown.push_back(all[i]);
        ++i;
    }
    return shown;
}

std::vector<std::uint8_t> RawCodeMask::Flush() {
    // What was held begins the code: shown masked, since the rest of it may never come.
    std::vector<std::uint8_t> rest(held_.size(), kMasked);
    held_.clear();
    maskingFrame_ = false;
    return rest;
}

}  // namespace qor::comms
