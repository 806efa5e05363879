// The serial line's frame: escapes and checksum byte-exact, and every kind of bad frame dropped.
#include <gtest/gtest.h>

#include "platform/serial/LineFrame.h"

using namespace qor::serial;

namespace {

struct Collected {
    std::vector<std::vector<std::uint8_t>> frames;
    std::vector<std::uint8_t> outside;
};

Collected Deframe(LineDeframer& d, const std::vector<std::uint8_t>& bytes) {
    Collected c;
    d.SetFrameHandler([&c](std::vector<std::uint8_t> f) { c.frames.push_back(std::move(f)); });
    d.SetOutsideByteHandler([&c](std::uint8_t b) { c.outside.push_back(b); });
    d.Feed(bytes);
    return c;
}

}  // namespace

TEST(LineFrame, EncodesWithEscapesAndChecksum) {
    EXPECT_EQ(EncodeLineFrame(std::vector<std::uint8_t>{0x01, 0x02, 0x0D}),
              (std::vector<std::uint8_t>{0x02, 0x00, 0x03, 0x01, 0x1B, 0x82, 0x1B, 0x8D, 0x00, 0x10, 0x0D}));
    EXPECT_EQ(EncodeLineFrame(std::vector<std::uint8_t>{0x1B}),
              (std::vector<std::uint8_t>{0x02, 0x00, 0x01, 0x1B, 0x9B, 0x00, 0x1B, 0x9B, 0x0D}));
    EXPECT_THROW(EncodeLineFrame({}), std::length_error);
    EXPECT_THROW(EncodeLineFrame(std::vector<std::uint8_t>(kMaxLineData + 1)), std::length_error);
    EXPECT_NO_THROW(EncodeLineFrame(std::vector<std::uint8_t>(kMaxLineData)));
}

TEST(LineFrame, RoundTripsAndRestartsAtASecondStart) {
    std::vector<std::uint8_t> data(300);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i);
    auto line = EncodeLineFrame(data);
    line.insert(line.begin(), {0x02, 0x33});  // a start, a byte, then a new start: the frame restarts
    line.insert(line.begin(), 0x06);          // outside any frame
    LineDeframer d;
    const auto c = Deframe(d, line);
    ASSERT_EQ(c.frames.size(), 1u);
    EXPECT_EQ(std::vector<std::uint8_t>(c.frames[0].begin(), c.frames[0].end() - 2), data);
    EXPECT_EQ(c.outside, std::vector<std::uint8_t>{0x06});
    EXPECT_EQ(d.Stats().restarted, 1u);
}

TEST(LineFrame, DropsBadFramesAndCountsWhy) {
    struct Case {
        std::vector<std::uint8_t> bytes;
        std::uint32_t LineDeframer::Counters::*counter;
    };
    std::vector<std::uint8_t> tooLong = {0x02, 0x10, 0x00};  // length 4096
    tooLong.insert(tooLong.end(), 4096, 0x41);
    tooLong.insert(tooLong.end(), {0x00, 0x00, 0x0D});
    std::vector<std::uint8_t> overflow = {0x02};
    overflow.insert(overflow.end(), kReceiveBufferSize, 0x41);
    const Case cases[] = {
        {{0x02, 0x00, 0x00, 0x00, 0x00, 0x0D}, &LineDeframer::Counters::badLength},  // length 0
        {tooLong, &LineDeframer::Counters::badLength},
        {{0x02, 0x00, 0x02, 0x01, 0x00, 0x03, 0x0D},
         &LineDeframer::Counters::badLength},  // shorter than said
        {{0x02, 0x00, 0x01, 0x05, 0x00, 0x06, 0x0D}, &LineDeframer::Counters::badChecksum},
        {{0x02, 0x00, 0x01, 0x05, 0x00, 0x05, 0x1B, 0x0D},
         &LineDeframer::Counters::badEscape},  // escape at the end
        {overflow, &LineDeframer::Counters::overflow},
    };
    for (const auto& c : cases) {
        LineDeframer d;
        const auto got = Deframe(d, c.bytes);
        EXPECT_TRUE(got.frames.empty());
        EXPECT_EQ(d.Stats().*c.counter, 1u);
        // The deframer is ready for the next good frame.
        const auto after = Deframe(d, EncodeLineFrame(std::vector<std::uint8_t>{0x02}));
        EXPECT_EQ(after.frames.size(), 1u);
    }
}

TEST(LineFrame, TrailingBytesAreDroppedOrIgnoredAsTheReaderChooses) {
    // Two bytes and a lone escape after the sum of a frame carrying 0x05.
    const std::vector<std::uint8_t> line = {0x02, 0x00, 0x01, 0x05, 0x00, 0x05, 0x41, 0x42, 0x1B, 0x0D};
    LineDeframer exact;
    EXPECT_TRUE(Deframe(exact, line).frames.empty());
    EXPECT_EQ(exact.Stats().badEscape, 1u);
    LineDeframer lenient;
    lenient.SetTrailingBytesIgnored(true);
    EXPECT_EQ(Deframe(lenient, line).frames, (std::vector<std::vector<std::uint8_t>>{{0x05, 0x00, 0x05}}));
    // A frame short of its sum is no frame either way.
    EXPECT_TRUE(Deframe(lenient, {0x02, 0x00, 0x01, 0x05, 0x00, 0x0D}).frames.empty());
}
