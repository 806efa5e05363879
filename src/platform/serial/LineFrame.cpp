// The escaped, checksummed frame of the serial line.
#include "platform/serial/LineFrame.h"

#include <stdexcept>

namespace qor::serial {

// Setting bit 7 moves the second byte clear of the three reserved values: 0x02 goes out as 0x1B
// 0x82 and 0x0D as 0x1B 0x8D. A raw start or end byte inside a frame can therefore only be a
// boundary.
void AppendEscaped(std::vector<std::uint8_t>& out, std::uint8_t b) {
    if (b == kFrameStart || b == kFrameEnd || b == kEscape) {
        out.push_back(kEscape);
        out.push_back(static_cast<std::uint8_t>(b | 0x80));
    } else {
        out.push_back(b);
    }
}

std::vector<std::uint8_t> EncodeLineFrame(std::span<const std::uint8_t> data) {
    if (data.empty() || data.size() > kMaxLineData)
        throw std::length_error("a line frame holds 1 to " + std::to_string(kMaxLineData) +
                                " data bytes, not " + std::to_string(data.size()));
    // Taken over the data before escaping and without the length bytes, as Finish adds it up
    // again. At most 4093 * 255 = 1043715, so 32 bits cannot overflow.
    std::uint32_t sum = 0;
    for (std::uint8_t b : data) sum += b;
    std::vector<std::uint8_t> out;
    out.reserve(data.size() + data.size() / 16 + 8);
    out.push_back(kFrameStart);
    // The length counts unescaped data bytes, but is itself escaped: for 13 data bytes the low
    // byte 0x0D goes out as 0x1B 0x8D.
    AppendEscaped(out, static_cast<std::uint8_t>(data.size() >> 8));
    AppendEscaped(out, static_cast<std::uint8_t>(data.size() & 0xFF));
    for (std::uint8_t b : data) AppendEscaped(out, b);
    AppendEscaped(out, static_cast<std::uint8_t>((sum >> 8) & 0xFF));
    AppendEscaped(out, static_cast<std::uint8_t>(sum & 0xFF));
    out.push_back(kFrameEnd);
    return out;
}

void LineDeframer::Feed(std::span<const std::uint8_t> bytes) {
    for (std::uint8_t b : bytes) Feed(b);
}

void LineDeframer::Feed(std::uint8_t b) {
    if (b == kFrameStart) {
        // The partial frame is dropped and this byte begins a new one, so a lost end byte costs
        // only the frame it belonged to.
        if (receiving_) ++counters_.restarted;
        receiving_ = true;
        buffer_.clear();
        return;
    }
    if (!receiving_) {
        if (onOutside_) onOutside_(b);
        return;
    }
    if (b == kFrameEnd) {
        Finish();
        return;
    }
    // The limit applies to bytes still escaped: the buffer takes 8191, and one more drops the
    // frame. What follows counts as outside bytes until the next start byte.
    if (buffer_.size() + 1 > kReceiveBufferSize - 1) {
        ++counters_.overflow;
        lastBody_ = SIZE_MAX;
        Reset();
        return;
    }
    buffer_.push_back(b);
}

void LineDeframer::Finish() {
    std::vector<std::uint8_t> body;
    body.reserve(buffer_.size());
    bool escaped = false;
    for (std::uint8_t b : buffer_) {
        if (escaped) {
            body.push_back(static_cast<std::uint8_t>(b & 0x7F));
            escaped = false;
        } else if (b == kEscape) {
            escaped = true;
        } else {
            body.push_back(b);
        }
    }
    // Done before the checks and the handler, so each way out leaves the deframer ready for the
    // next start byte.
    Reset();
    lastBody_ = body.size();
    // An escape with nothing after it spoils the frame, unless it lies among bytes that are ignored.
    if (escaped && !trailingIgnored_) {
        ++counters_.badEscape;
        return;
    }
    if (body.size() < 2) {
        ++counters_.badLength;
        return;
    }
    const std::size_t length = static_cast<std::size_t>(body[0] << 8 | body[1]);
    // The 4 are two length and two checksum bytes: a length of 5 needs a body of 9. This also
    // keeps the checksum indexes below within the body.
    const bool whole = trailingIgnored_ ? body.size() >= length + 4 : body.size() == length + 4;
    if (length == 0 || length > kMaxReceivedLength || !whole) {
        ++counters_.badLength;
        return;
    }
    std::uint32_t sum = 0;
    for (std::size_t i = 2; i < 2 + length; ++i) sum += body[i];
    const std::uint16_t stated = static_cast<std::uint16_t>(body[2 + length] << 8 | body[3 + length]);
    if (static_cast<std::uint16_t>(sum & 0xFFFF) != stated) {
        ++counters_.badChecksum;
        return;
    }
    ++counters_.goodFrames;
    if (onFrame_)
        onFrame_(std::vector<std::uint8_t>(body.begin() + 2,
                                           body.begin() + static_cast<std::ptrdiff_t>(length + 4)));
}

}  // namespace qor::serial
