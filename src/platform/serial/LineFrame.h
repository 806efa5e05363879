// The frame of the serial line, both directions: what PimServer carries and what the direct module link
// speaks:
//
//   0x02, escaped body [length: 2][data: length bytes][checksum: 2], 0x0D
//
// Length is the number of data bytes; the checksum is the 16-bit sum of the data bytes; both big-endian.
// A body byte 0x02, 0x0D or 0x1B goes as 0x1B followed by the byte OR 0x80. A receiver accepts lengths
// 1..4095; a sender refuses more than kMaxLineData data bytes so that every frame it sends is accepted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace qor::serial {

inline constexpr std::uint8_t kFrameStart = 0x02;
inline constexpr std::uint8_t kFrameEnd = 0x0D;
inline constexpr std::uint8_t kEscape = 0x1B;
inline constexpr std::size_t kMaxLineData = 4093;
inline constexpr std::size_t kMaxReceivedLength = 4095;
inline constexpr std::size_t kReceiveBufferSize = 8192;

// The whole frame for `data`; throws std::length_error for no data or more than kMaxLineData bytes.
std::vector<std::uint8_t> EncodeLineFrame(std::span<const std::uint8_t> data);
// The bytes a body byte takes on the line: itself, or the escape and the byte OR 0x80.
void AppendEscaped(std::vector<std::uint8_t>& out, std::uint8_t b);
inline std::size_t EscapedSize(std::uint8_t b) {
    return b == kFrameStart || b == kFrameEnd || b == kEscape ? 2 : 1;
}

// Finds frames in the bytes of a line, one byte at a time. Bytes outside a frame are handed to the
// caller unchanged (the autobaud answer travels that way).
class LineDeframer {
  public:
    struct Counters {
        std::uint32_t goodFrames = 0;
        std::uint32_t badLength = 0;  // 0, 4096 and more, or not the body's size
        std::uint32_t badChecksum = 0;
        std::uint32_t badEscape = 0;  // an escape byte with nothing after it
        std::uint32_t overflow = 0;   // more than the receive buffer holds
        std::uint32_t restarted = 0;  // a start byte inside a frame
    };

    // `frame` gets the bytes after the length: the data and the two checksum bytes.
    using FrameHandler = std::function<void(std::vector<std::uint8_t> frame)>;
    using ByteHandler = std::function<void(std::uint8_t byte)>;

    void SetFrameHandler(FrameHandler handler) { onFrame_ = std::move(handler); }
    // Bytes between the checksum and the end are ignored instead of making the frame's length wrong
    // (the diagnostics link reads its replies so).
    void SetTrailingBytesIgnored(bool ignored) { trailingIgnored_ = ignored; }
    void SetOutsideByteHandler(ByteHandler handler) { onOutside_ = std::move(handler); }

    void Feed(std::span<const std::uint8_t> bytes);
    void Feed(std::uint8_t byte);
    void Reset() {
        receiving_ = false;
        buffer_.clear();
    }
    bool Receiving() const { return receiving_; }
    // The bytes between the start and the end of the last frame that ended (accepted or not), escapes
    // removed; SIZE_MAX after an overflow.
    std::size_t LastBodySize() const { return lastBody_; }
    const Counters& Stats() const { return counters_; }

  private:
    void Finish();

    bool receiving_ = false;
    bool trailingIgnored_ = false;
    std::size_t lastBody_ = 0;
    std::vector<std::uint8_t> buffer_;
    Counters counters_;
    FrameHandler onFrame_;
    ByteHandler onOutside_;
};

}  // namespace qor::serial
