// Reading and judging one reply of the direct serial link.
#include "comms/session/XcpReplyReader.h"

namespace qor::comms {

ExpectedReply ExpectedReplyOf(int index) {
    switch (index) {
        case 1:
            return {'a', 3};
        case 2:
        case 9:
            return {'c', 22};
        case 3:
            return {'d', 7};
        case 4:
            return {'e', 5};
        case 5:
            return {'f', 7};
        case 6:
            return {'g', 5};
        case 7:
        case 8:
            return {'i', 0};
        case 10:
        case 18:
            return {'q', 1};
        case 11:
        case 15:
            return {0x60, 1};
        case 14:
            return {'k', 4};
        case 16:
        case 17:
            return {'t', 5};
        default:
            return {'0', 0};
    }
}

void XcpReplyReader::Start() {
    stored_.clear();
    escapePending_ = false;
}

bool XcpReplyReader::Feed(std::uint8_t b) {
    const bool end = b == serial::kFrameEnd;  // the wait ends at the first CR on the line, as it stands
    if (b == serial::kEscape) {
        escapePending_ = true;
        return false;
    }
    if (escapePending_) {
        escapePending_ = false;
        b &= 0x7F;
    }
    if (stored_.size() < kReceiveLimit) stored_.push_back(b);
    return end;
}

ReplyOutcome XcpReplyReader::Judge(int requestIndex) const {
    ReplyOutcome out;
    out.nackKind = kNackData;
    if (stored_.size() >= kReceiveLimit) {
        out.text = "Response contains too many characters.";
        return out;
    }
    // Start, two length bytes, at least the code, two sum bytes and the CR. A frame is never looked for
    // further on: noise before the start makes the reply a data error.
    if (stored_.size() < 7 || stored_.front() != serial::kFrameStart) return out;
    const std::size_t n = stored_.size() - 4;  // payload and sum
    const std::size_t length = static_cast<std::size_t>(stored_[1] << 8 | stored_[2]);
    if (length != n - 2) return out;
    std::uint32_t sum = 0;
    for (std::size_t i = 3; i < 3 + length; ++i) sum += stored_[i];
    const std::uint16_t stated = static_cast<std::uint16_t>(stored_[3 + length] << 8 | stored_[4 + length]);
    if (static_cast<std::uint16_t>(sum) != stated) return out;
    out.payload.assign(stored_.begin() + 3, stored_.begin() + 3 + static_cast<std::ptrdiff_t>(length));
    out.sum = stated;
    const std::uint8_t code = out.payload[0];
    const std::size_t frame = length + 2;
    if (code == 'r' && frame == 4) {
        out.nackKind = kNackNegative;
        return out;
    }
    if (code == 's' && frame == 5) {
        out.nackKind = kNackWait;
        return out;
    }
    const ExpectedReply expected = ExpectedReplyOf(requestIndex);
    if (code == 'r' || code == 's' ||
        (code == expected.code && (expected.length == 0 || static_cast<int>(length) == expected.length))) {
        out.good = true;
        out.nackKind = 0;
    }
    return out;
}

}  // namespace qor::comms
