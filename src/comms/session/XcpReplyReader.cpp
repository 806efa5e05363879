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

XcpReplyReader::XcpReplyReader() {
    deframer_.SetFrameHandler([this](std::vector<std::uint8_t> frame) {
        frame_ = std::move(frame);
        frameSeen_ = true;
    });
    deframer_.SetOutsideByteHandler([this](std::uint8_t) { noise_ = true; });
}

void XcpReplyReader::Start() {
    deframer_.Reset();
    frame_.clear();
    frameSeen_ = false;
    noise_ = false;
    restartsBefore_ = deframer_.Stats().restarted;
}

bool XcpReplyReader::Feed(std::uint8_t b) {
    deframer_.Feed(b);
    return b == serial::kFrameEnd;
}

ReplyOutcome XcpReplyReader::Judge(int requestIndex) const {
    ReplyOutcome out;
    out.nackKind = kNackData;
    // Start, length, body and CR as the module's side stores them: too many when they fill its buffer.
    const std::size_t body = deframer_.LastBodySize();
    if (body == SIZE_MAX || body + 2 >= kReceiveLimit) {
        out.text = "Response contains too many characters.";
        return out;
    }
    if (!frameSeen_ || noise_ || deframer_.Stats().restarted != restartsBefore_ || frame_.size() < 3)
        return out;
    const std::size_t n = frame_.size();
    out.payload.assign(frame_.begin(), frame_.end() - 2);
    out.sum = static_cast<std::uint16_t>(frame_[n - 2] << 8 | frame_[n - 1]);
    const std::uint8_t code = out.payload[0];
    if (code == 'r' && n == 4) {
        out.nackKind = kNackNegative;
        return out;
    }
    if (code == 's' && n == 5) {
        out.nackKind = kNackWait;
        return out;
    }
    const ExpectedReply expected = ExpectedReplyOf(requestIndex);
    if (code == 'r' || code == 's' ||
        (code == expected.code && (expected.length == 0 || static_cast<int>(n) == expected.length + 2))) {
        out.good = true;
        out.nackKind = 0;
    }
    return out;
}

}  // namespace qor::comms
