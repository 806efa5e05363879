// Frames byte-exact, the logon check, the packing of caller TLVs and the reply checks.
#include <gtest/gtest.h>

#include "platform/helper/Crc16.h"
#include "servers/nlp/NlpFrame.h"
#include "servers/nlp/TraceFile.h"

using namespace qor::nlp;

namespace {

// Frames are built with TtrnNLP, then read back through the TLV reader or TrcvNLP and compared
// with expected bytes. A caller's TLVs are queued on the application layer; BuildLayers lays out
// the transport, session, presentation and application parts and returns their length, and
// WriteFrame puts header and parts into a buffer. The transmitter keeps its sequence number and
// the rest of the queue between frames, so the order of builds within a test matters.
const std::array<std::uint8_t, 16> kNoContext{};

// BuildLayers must run first, as its result sizes the buffer that WriteFrame fills. Each call uses
// up a sequence number and, for a data frame, the next share of the queue, so two calls give
// different frames.
std::vector<std::uint8_t> Build(TtrnNLP& trn, std::uint8_t type, std::uint8_t state = 6, bool reset = false,
                                std::size_t offset = 0) {
    const std::size_t length = trn.BuildLayers(type, kNoContext, state, reset);
    std::vector<std::uint8_t> buffer(offset + kFrameHeaderSize + length);
    trn.WriteFrame(buffer, type, state, offset, length);
    return buffer;
}

// The first byte of the value steers the packing and does not go on the line. With 0 the rest is
// plain data, so {0, 0xAA, 0xBB} is sent as AA BB; with 1 a two-byte record size and one more byte
// precede the records.
TNLPTLV Caller(char form, unsigned type, std::vector<std::uint8_t> value) {
    TNLPTLV tlv(form, type);
    tlv.AddBytes(value);
    return tlv;
}

// The application value of a frame without its checksum.
std::vector<std::uint8_t> AppValue(const std::vector<std::uint8_t>& frame) {
    std::size_t index = kFrameHeaderSize;
    TNLPTLV tlv;
    // Each read moves index past one TLV, so the fourth leaves the application part in tlv. An
    // absent part still takes one zero byte, which keeps the count at four.
    for (int i = 0; i < 4; ++i) tlv.ReadFromVariant(frame, index);
    const auto& v = tlv.Value();
    // A value too short for the checksum would make the size minus two below wrap around.
    if (v.size() < 2) return {};
    EXPECT_EQ(AppChecksum(std::span(v).first(v.size() - 2)), v[v.size() - 2] << 8 | v[v.size() - 1]);
    return {v.begin(), v.end() - 2};
}

}  // namespace

// The check covers 27 bytes: 9 of frame header, 4 of transport, and the session TLV's 2 header
// bytes with its first 12 value bytes. The session length 0x0E is those 12 plus the 2 check bytes,
// which follow high byte first.
TEST(NlpFrame, LogonFrameIsByteExactWithItsCheck) {
    for (const std::string password : {"", "1A2B"}) {
        TtrnNLP trn(NlpSettings{0x5AA5});
        trn.SetAddress(1, 2, 3, 255, 255, 255);
        trn.session = {3, 1, UpidFromText("0102030405060708"), 0x0102};
        trn.application.password = password;
        trn.application.Enqueue(Caller('B', 39, {0, 0xAA, 0xBB}));
        const auto frame = Build(trn, kFrameLogon, 6, true);
        const std::vector<std::uint8_t> head = {
            2,    1,    2,    3,    255,  255,  255, 0,    static_cast<std::uint8_t>(frame.size() - 9),
            0x01, 0x02, 0xA0, 0x01, 0x01, 0x0E, 3,   1,    1,
            2,    3,    4,    5,    6,    7,    8,   0x01, 0x02};
        ASSERT_EQ(std::vector<std::uint8_t>(frame.begin(), frame.begin() + 27), head);
        // An empty password leaves the seed from the settings; otherwise the password's hex digits
        // are the seed.
        const std::uint16_t seed = password.empty() ? 0x5AA5 : 0x1A2B;
        const std::uint16_t crc = qor::helper::CalcCRC16ForArray(std::span(frame).first(27), seed);
        EXPECT_EQ(frame[27], crc >> 8);
        EXPECT_EQ(frame[28], crc & 0xFF);
        // presentation off: one zero byte; the application part: 'B' 39 with the two data bytes
        EXPECT_EQ(frame[29], 0x00);
        EXPECT_EQ(AppValue(frame), (std::vector<std::uint8_t>{0xA7, 0x00, 0x02, 0xAA, 0xBB}));
    }
}

TEST(NlpFrame, UpidOfFourDigitsIsPaddedWithZeros) {
    EXPECT_EQ(UpidFromText("ABCD"), (std::array<std::uint8_t, 8>{0xAB, 0xCD, 0, 0, 0, 0, 0, 0}));
}

TEST(NlpFrame, TerminateAndFinishFramesAndSequenceWrap) {
    TtrnNLP trn;
    trn.SetAddress(1, 2, 3, 4, 5, 6);
    trn.session.companyIdx = 7;
    trn.session.payloadType = 8;
    EXPECT_EQ(Build(trn, kFrameTerminate, 9, true),
              (std::vector<std::uint8_t>{4, 1, 2, 3, 4, 5, 6, 0, 10, 0x01, 0x02, 0xA0, 0x01, 0x03, 0x02, 7, 8,
                                         0x00, 0x00}));
    EXPECT_EQ(Build(trn, kFrameFinish, 11), (std::vector<std::uint8_t>{7, 1, 2, 3, 4, 5, 6, 0, 7, 0x01, 0x02,
                                                                       0xA0, 0x02, 0x00, 0x00, 0x00}));
    // The two frames above took numbers 1 and 2, so this loop uses 3 to 255. The next number is 1,
    // not 0.
    for (int i = 3; i <= 255; ++i) Build(trn, kFrameTerminate);
    EXPECT_EQ(trn.LastSequence(), 255);
    Build(trn, kFrameTerminate);
    EXPECT_EQ(trn.LastSequence(), 1);
}

TEST(NlpFrame, RecordModeFillsTheBudgetWithWholeRecords) {
    TtrnNLP trn;
    // The application part may take 300 - 64 = 236 bytes, 3 of them for the 'B' header. In the 233
    // left, 11 records of 20 use 220; a twelfth would need 240, so it waits whole for the next
    // frame.
    trn.application.maxMessageLength = 300;
    std::vector<std::uint8_t> value = {1, 0, 20, 0};  // record size 20, no context
    for (int r = 0; r < 12; ++r) value.insert(value.end(), 20, static_cast<std::uint8_t>(r));
    trn.application.Enqueue(Caller('B', 2, value));
    const auto first = AppValue(Build(trn, kFrameData));
    EXPECT_EQ(first.size(), 3u + 220u);  // 233 bytes of budget: 11 records
    EXPECT_FALSE(trn.application.Exhausted());
    const auto second = AppValue(Build(trn, kFrameData));
    EXPECT_EQ(second, (std::vector<std::uint8_t>{0x82, 0x00, 20, 11, 11, 11, 11, 11, 11, 11, 11, 11,
                                                 11,   11,   11, 11, 11, 11, 11, 11, 11, 11, 11}));
    EXPECT_TRUE(trn.application.Exhausted());
}

// The first frame holds 'A' 4 alone, though 'B' 5 is already queued. The second opens with the
// zero-length part of 'A' 4 and then takes 'B' 5, whose own closing part needs a third frame.
TEST(NlpFrame, ByteModeClosesTheFrameAfterTheFileHeader) {
    TtrnNLP trn;
    trn.application.Enqueue(Caller('A', 4, {0, 1, 2, 3, 4, 5}));
    trn.application.Enqueue(Caller('B', 5, {0, 9, 9}));
    EXPECT_EQ(AppValue(Build(trn, kFrameData)), (std::vector<std::uint8_t>{0x04, 0x05, 1, 2, 3, 4, 5}));
    EXPECT_EQ(AppValue(Build(trn, kFrameData)),
              (std::vector<std::uint8_t>{0x04, 0x00, 0x85, 0x00, 0x02, 9, 9}));
    // In byte mode every TLV that went whole is followed by its zero-length part.
    EXPECT_EQ(AppValue(Build(trn, kFrameData)), (std::vector<std::uint8_t>{0x85, 0x00, 0x00}));
    EXPECT_TRUE(trn.application.Exhausted());
}

TEST(NlpFrame, ByteModeCutsLargeTlvsAtTheBudget) {
    TtrnNLP trn;
    trn.application.maxMessageLength = 300;
    trn.application.Enqueue(Caller('A', 4, {0, 1}));
    std::vector<std::uint8_t> big = {0};
    big.insert(big.end(), 500, 0x33);
    trn.application.Enqueue(Caller('D', 5, big));
    Build(trn, kFrameData);
    std::size_t carried = 0;
    // 500 bytes need at least three frames of at most 236; the limit of five ends the loop should
    // the queue never run out.
    for (int i = 0; i < 5 && !trn.application.Exhausted(); ++i) {
        const auto app = AppValue(Build(trn, kFrameData));
        EXPECT_LE(app.size(), 300u - 64u);
        for (std::uint8_t b : app) carried += b == 0x33;
    }
    EXPECT_EQ(carried, 500u);
    EXPECT_TRUE(trn.application.Exhausted());
}

TEST(NlpFrame, RecordLargerThanAnEmptyFrameIsReportedNotLooped) {
    TtrnNLP trn;
    // 0x03E8 is 1000. One build must return with the oversized flag set, so that a caller can
    // stop.
    std::vector<std::uint8_t> value = {1, 0x03, 0xE8, 0};  // records of 1000 bytes
    value.insert(value.end(), 1000, 1);
    trn.application.Enqueue(Caller('B', 2, value));
    Build(trn, kFrameData);
    EXPECT_TRUE(trn.application.Oversized());
}

// The first build takes the request 'B' 17 and raises reportRequest. The 'B' 18 behind it must go
// out with the context passed to BuildLayers, not with its queued zeros, and lowers the flag
// again.
TEST(NlpFrame, ReportTransferWritesTheLatestContext) {
    TtrnNLP trn;
    trn.application.Enqueue(Caller('B', 17, {0}));
    std::vector<std::uint8_t> next = {0};
    next.insert(next.end(), 16, 0);
    trn.application.Enqueue(Caller('B', 18, next));
    Build(trn, kFrameData);
    EXPECT_EQ(trn.reportKind, 1);
    EXPECT_TRUE(trn.reportRequest);
    std::array<std::uint8_t, 16> context{};
    context.fill(0xC7);
    const std::size_t length = trn.BuildLayers(kFrameData, context, 8, false);
    std::vector<std::uint8_t> frame(kFrameHeaderSize + length);
    trn.WriteFrame(frame, kFrameData, 8, 0, length);
    const auto app = AppValue(frame);
    ASSERT_EQ(app.size(), 3u + 16u);
    EXPECT_EQ(app[3], 0xC7);
    EXPECT_FALSE(trn.reportRequest);
}

TEST(NlpFrame, EncryptedApplicationRoundTripsThroughTheReader) {
    TtrnNLP trn;
    trn.presentationOn = true;
    std::size_t length = 0;
    trn.key = KeyFromHex("0123456789ABCDEF", length);
    trn.keyLength = length;
    trn.application.Enqueue(Caller('B', 3, {0, 1, 2, 3}));
    auto frame = Build(trn, kFrameData);
    // TrcvNLP reads replies, so the sent frame is relabelled as a positive one.
    frame[0] = kFramePositive;
    TrcvNLP rcv;
    rcv.key = trn.key;
    rcv.keyLength = length;
    const ReadResult read = rcv.ReadFrame(frame, 0, false, 0, trn.LastSequence());
    EXPECT_EQ(read.corrupt, cdNone);
    EXPECT_EQ(rcv.Application().Value().size(), 3u + 3u + 2u);
}

TEST(NlpFrame, ReplyChecksGiveTheirCodes) {
    // positive reply: seq 5, session none, presentation none, application 'B' 1 [01 01 55][sum]
    const std::vector<std::uint8_t> good = {1, 9, 9, 9,    1, 2, 3,    0,    12,   0x01, 0x02, 0xA0,
                                            5, 0, 0, 0x81, 0, 5, 0x01, 0x01, 0x55, 0x00, 0x57};
    struct Case {
        std::size_t patchAt;
        std::uint8_t patch;
        std::uint8_t expected;
        TxCorruptData code;
    };
    // With 0x07 at byte 14 the following 0x81 becomes the presentation length: 129 bytes claimed,
    // 7 left.
    const Case cases[] = {
        {0, 1, 5, cdNone},           {0, 1, 6, cdTransData},  // another sequence
        {22, 0x58, 5, cdAppData},                             // wrong application checksum
        {9, 0x02, 5, cdTransFormat},                          // transport not 'A' type 1
        {14, 0x07, 5, cdPresFormat},                          // a presentation TLV longer than the frame
    };
    for (const auto& c : cases) {
        auto bytes = good;
        // Offset 0 stands for an unchanged frame, so the type byte itself cannot be patched.
        if (c.patchAt != 0) bytes[c.patchAt] = c.patch;
        TrcvNLP rcv;
        const ReadResult r = rcv.ReadFrame(bytes, 0, false, 0, c.expected);
        EXPECT_EQ(r.corrupt, c.code) << c.patchAt;
        EXPECT_EQ(r.frameType, 1);
    }
    TrcvNLP rcv;
    EXPECT_EQ(rcv.ReadFrame(std::span(good).first(11), 0, false, 0, 5).frameType,
              0);  // 11 bytes: not decoded
}

TEST(NlpFrame, TransferDataMustBeWholeTlvs) {
    EXPECT_TRUE(ParseTransferData(std::vector<std::uint8_t>{0x01, 0x02, 0, 5, 0x02, 0x00}).has_value());
    EXPECT_FALSE(ParseTransferData(std::vector<std::uint8_t>{0x01, 0x05, 0, 5}).has_value());
    EXPECT_FALSE(ParseTransferData(std::vector<std::uint8_t>{0x00}).has_value());
    EXPECT_FALSE(ParseTransferData(std::vector<std::uint8_t>{0xE1}).has_value());
}

TEST(NlpFrame, RelogonFrameCarriesThePasswordNumberMaskedInTraces) {
    TtrnNLP trn;
    trn.application.password = "1234ABCD";
    // In this state the password travels as data, eight hex digits in an 'A' 5 TLV of four bytes.
    // The trace masks those four and leaves type and length readable.
    const auto frame = Build(trn, kFrameLogon, kStatePasswordRelogon, true);
    EXPECT_EQ(AppValue(frame), (std::vector<std::uint8_t>{0x05, 0x04, 0x12, 0x34, 0xAB, 0xCD}));
    const std::string traced = TraceBytes(frame, 0);
    EXPECT_EQ(traced.find("[12] [34] [AB] [CD]"), std::string::npos);
    EXPECT_NE(traced.find("[05] [04] [**] [**] [**] [**]"), std::string::npos);
}
