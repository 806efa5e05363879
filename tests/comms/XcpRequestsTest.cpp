// The download road's payloads: versions as BCD, the download request byte for byte, the version reply,
// the loop controller's status texts, download parcels (bounded by the module and by the frame buffer)
// and uploads written aside until their end sum holds.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "comms/Hex.h"
#include "comms/session/XcpLink.h"
#include "comms/session/XcpRequests.h"
#include "support/TempDir.h"

namespace qor::comms::test {
namespace {

// An in-memory source that hands out its data from where the last read stopped. Near the end a
// read is shorter than the buffer, and after it every read returns 0. The size of each read is
// logged in `fills`, so a test can see how far ahead a transfer reads.
struct BytesSource : TransferSource {
    Bytes data;
    std::size_t at = 0;
    std::vector<std::size_t> fills;
    std::size_t Fill(std::span<std::uint8_t> buffer) override {
        const std::size_t n = std::min(buffer.size(), data.size() - at);
        std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(at), n, buffer.begin());
        at += n;
        fills.push_back(n);
        return n;
    }
};

// Stands in where a link is needed only for its transmit buffer: these tests open no port, so no
// reply has to be recorded.
struct NoSink : XcpSessionSink {
    void HandleReply(std::span<const std::uint8_t>) override {}
    void HandleNack(int, const std::string&) override {}
    void AbortCommunication() override {}
};

TEST(XcpRequests, VersionsGoAsBcd) {
    struct Case {
        const char* text;
        std::array<std::uint8_t, 4> bcd;
    } cases[] = {
        {"03.A5.10", {0, 0x03, 0x00, 0x10}}, {"12.34.56", {0, 0x12, 0x34, 0x56}}, {"", {0, 0, 0, 0}}};
    // A part that is not two decimal digits becomes 0 without spoiling its neighbours: "03.A5.10"
    // keeps 03 and 10 around a 00. The version fills the last three bytes, the first staying 0,
    // and an empty text gives four zeros.
    for (const auto& c : cases) EXPECT_EQ(VersionToBcd(c.text), c.bcd) << c.text;
    EXPECT_EQ(BcdText(0x07), "07");
    // The tens go into the high half of the byte: 95 becomes 9 * 16 + 5 = 0x95, which is 149 and
    // not 95.
    EXPECT_EQ(IntToBcd(95), 0x95);
}

TEST(XcpRequests, TheDownloadRequestIsByteExact) {
    DownloadRequestFields f;
    f.downloadVersion = "03.20.01";
    f.year = 2026;
    f.month = 12;
    f.day = 9;
    f.programNumber = 0xA1B2C3D4;
    f.projectSerial = 0;  // a project without a serial number
    f.moduleSize = 70000;
    f.baseAddress = {0, 0x26, 0, 0};
    f.itemCount = 3;
    f.downloadKind = '1';
    f.moduleTypeCode = 7;
    f.databaseFlag = '0';
    // Two number forms are mixed in one request. The version and the date are BCD, the date as
    // month, day and two-digit year (12 09 26), while serials, size and count are binary with the
    // high byte first: 70000 is 0x00011170. A zero serial still takes its four bytes, so later
    // fields keep their places.
    EXPECT_EQ(BuildDownloadRequest(f),
              Hex("44 00 03 20 01 00 12 09 26 A1 B2 C3 D4 00 00 00 00 00 01 11 70 00 26 00 "
                  "00 00 03 37 33 36 34 31 07 30"));
    EXPECT_EQ(BuildDownloadRequest(f).size(), 34u);
}

// The reply's date and database state are kept only when they are a day there is and a printable state
// letter: the task list keeps nothing a window could not have stored.
TEST(XcpRequests, AVersionReplyGivesItsDateOnlyWhenItIsOne) {
    // The last two members have defaults, so rows about dates leave the state letter out. The
    // two-digit year turns at 70: 0x70 is read as 1970 and 0x69 as 2069. A day must exist in its
    // month and year, so 29 February passes for 2024 and 30 February fails for 2026.
    struct Case {
        std::uint8_t month, day, year;
        std::optional<db::Date> date;
        std::uint8_t status = 'V';
        std::string statusKept = "V";
    } cases[] = {
        {0x06, 0x15, 0x70, db::Date{1970, 6, 15}},
        {0x06, 0x15, 0x69, db::Date{2069, 6, 15}},
        {0x13, 0x15, 0x24, std::nullopt},
        {0x06, 0x00, 0x24, std::nullopt},
        {0x02, 0x30, 0x26, std::nullopt},
        {0x02, 0x29, 0x24, db::Date{2024, 2, 29}},
        {0x04, 0x31, 0x26, std::nullopt},
        {0x06, 0x15, 0x70, db::Date{1970, 6, 15}, 0x00, ""},
        {0x06, 0x15, 0x70, db::Date{1970, 6, 15}, 0xC3, ""},
    };
    for (const auto& c : cases) {
        // Multi-byte numbers stand high byte first: 00 00 30 39 is 12345, shown padded to six
        // digits, and 00 01 00 00 is 65536. The state letter is byte 21, the last one.
        Bytes p = {'c',  0,    0x03, 0x10, 0x07, 0, c.month, c.day, c.year, 0, 0,
                   0x30, 0x39, 0,    0,    0,    7, 0,       1,     0,      0, c.status};
        auto r = ParseVersionReply(p);
        // A bad date or state letter empties only its own field; the reply as a whole still
        // parses.
        ASSERT_TRUE(r);
        EXPECT_EQ(r->date, c.date);
        EXPECT_EQ(r->version, "03.10.07");
        EXPECT_EQ(r->programSerial, "012345");
        EXPECT_EQ(r->createSerial, "000007");
        EXPECT_EQ(r->databaseSize, 65536);
        EXPECT_EQ(r->databaseStatus, c.statusKept);
    }
    // One byte short of the 22 a reply needs, so there is no result at all, even though the first
    // letter is right.
    EXPECT_FALSE(ParseVersionReply(Bytes(21, 'c')));
}

TEST(XcpRequests, TheLoopControllerStatusNamesWhatIsGoingOn) {
    // The indices 8 and 11 count from the start of the payload, behind a 7-byte header, so they
    // are the second and fifth data bytes. `n` must be at least 5, or the write to `p[11]` falls
    // outside the vector.
    auto parcel = [](std::uint8_t b8, std::uint8_t b11, std::size_t n = 6, std::uint8_t number = 0) {
        Bytes p = {'i', 0, static_cast<std::uint8_t>(n), 0, 0, 0, number};
        p.resize(7 + n, 0);
        p[8] = b8;
        p[11] = b11;
        return p;
    };
    struct Case {
        Bytes payload;
        std::optional<std::string> text;
    } cases[] = {
        {parcel(0, 0), std::nullopt},
        {parcel(0, 0x10), "Device New Starts in Progress"},
        {parcel(0, 0x50), "Mapping Pending, Loop 2"},  // the later rule wins
        {parcel(0x20, 0x70), "Mapping In Progress, Loop 2"},
        {parcel(0, 0, 5), "Invalid message length or block id."},
        {parcel(0, 0, 6, 1), "Invalid message length or block id."},
    };
    // The 2 passed here is the loop number that appears in the mapping texts. 0x50 holds both the
    // 0x10 and the 0x40 bit, and the text for 0x40 is the one reported.
    for (const auto& c : cases) EXPECT_EQ(LoopStatusText(c.payload, 2), c.text);
}

TEST(ParcelTransfer, TheModulesLargestParcelBoundsEveryParcel) {
    rpc::EventLoop loop;
    NoSink sink;
    TfmCFXCP link(loop, sink, {});
    BytesSource source;
    for (int i = 0; i < 250; ++i) source.data.push_back(static_cast<std::uint8_t>(i));
    ParcelTransfer t(source, 250);
    std::vector<std::uint16_t> lengths;
    std::uint32_t sum = 0;
    for (std::uint32_t n = 0; !t.Finished(); ++n) {
        t.BuildParcelFrame(link, 100);
        lengths.push_back(t.LastParcelLength());
        // The refusal must also leave the transfer as it was, since the right number is accepted
        // straight afterwards.
        EXPECT_FALSE(t.Accept(n + 1));  // another parcel's number is no answer to this one
        ASSERT_TRUE(t.Accept(n));
    }
    for (std::uint8_t b : source.data) sum += b;
    EXPECT_EQ(lengths, (std::vector<std::uint16_t>{100, 100, 50}));
    // Parcels count from 0, so the third and last is number 2. The sum runs over the data bytes
    // alone: 0 to 249 add up to 31125, or 0x7995, sent as 79 95.
    EXPECT_EQ(t.Confirmation(),
              (Bytes{'G', 0, 0, 0, 2, static_cast<std::uint8_t>(sum >> 8), static_cast<std::uint8_t>(sum)}));
}

TEST(ParcelTransfer, AnAllEscapedParcelIsCutSoItsFrameFitsTheBuffer) {
    rpc::EventLoop loop;
    NoSink sink;
    TfmCFXCP link(loop, sink, {});
    BytesSource source;
    // Each 0x1B takes two bytes on the wire, so 8000 of them would need more than 16000 bytes
    // before any framing. This is the worst case for the frame size.
    source.data.assign(9000, 0x1B);
    ParcelTransfer t(source, 9000);
    std::uint32_t total = 0;
    for (std::uint32_t n = 0; !t.Finished(); ++n) {
        const std::size_t size = t.BuildParcelFrame(link, 8000);
        ASSERT_LE(size, kMaxParcelFrame);
        // The prepared frame is a whole line frame of the parcel.
        serial::LineDeframer d;
        Bytes got;
        d.SetFrameHandler([&](Bytes f) { got = std::move(f); });
        // Only the first `size` bytes belong to this frame; the buffer behind them may still hold
        // bytes of a longer earlier one.
        d.Feed(std::span(link.TransmitBuffer()).first(size));
        // With the escapes undone, the frame has 7 header bytes (letter, two for the length, four
        // for the number), the data and two checksum bytes.
        ASSERT_EQ(got.size(), 7u + t.LastParcelLength() + 2u);
        EXPECT_EQ(got[0], 'F');
        EXPECT_EQ(got[6], static_cast<std::uint8_t>(n));
        total += t.LastParcelLength();
        ASSERT_TRUE(t.Accept(n));
    }
    // What a cut parcel leaves over has to go out in later ones: the lengths must add up to the
    // whole source, with nothing dropped or sent twice.
    EXPECT_EQ(total, 9000u);
    EXPECT_EQ(source.fills.front(), 8000u);  // the source is read 8000 bytes at a time
}

class UploadTableTest : public ::testing::Test {
  protected:
    // The length and the number go high byte first. Only the low 16 bits of the number are filled
    // in, which is enough for the few parcels sent here.
    static Bytes Parcel(std::uint32_t number, const Bytes& data) {
        Bytes p = {
            'i', static_cast<std::uint8_t>(data.size() >> 8), static_cast<std::uint8_t>(data.size()), 0,
            0,   static_cast<std::uint8_t>(number >> 8),      static_cast<std::uint8_t>(number)};
        p.insert(p.end(), data.begin(), data.end());
        return p;
    }
    // A length of zero marks the end of an upload; the two sum bytes that follow are not counted
    // in it.
    static Bytes End(std::uint32_t number, std::uint16_t sum) {
        return {'i',
                0,
                0,
                0,
                0,
                static_cast<std::uint8_t>(number >> 8),
                static_cast<std::uint8_t>(number),
                static_cast<std::uint8_t>(sum >> 8),
                static_cast<std::uint8_t>(sum)};
    }
    // Uploads `size` bytes in parcels of 1000 (the end sum off by `sumError`); the writes and the result.
    UploadTable::Result Upload(std::size_t size, int sumError, std::vector<std::size_t>& writes) {
        // Nothing here creates the L01051 folder, so the table has to make it before it can write.
        UploadTable u(dir / "L01051" / "EEStick1.rcv", 14);
        std::uint32_t sum = 0, number = 0;
        // The last parcel carries what is left: 8001 bytes go as eight parcels of 1000 and one of
        // a single byte, numbered 0 to 8, and the end parcel takes number 9.
        for (std::size_t done = 0; done < size; done += 1000) {
            Bytes data;
            for (std::size_t i = done; i < std::min(size, done + 1000); ++i)
                data.push_back(static_cast<std::uint8_t>(i));
            for (std::uint8_t b : data) sum += b;
            EXPECT_EQ(u.TakeUploadParcel(Parcel(number++, data)), UploadTable::Result::More);
        }
        auto result = u.TakeUploadParcel(End(number, static_cast<std::uint16_t>(sum + sumError)));
        writes = u.Writes();
        return result;
    }
    qor::test::TempDir dir;
};

TEST_F(UploadTableTest, TablesAreWrittenInBlocksOf8000AndOnlyWithTheRightSum) {
    struct Case {
        std::size_t size;
        std::vector<std::size_t> writes;
    } cases[] = {{8000, {8000}}, {8001, {8000, 1}}};
    for (const auto& c : cases) {
        std::vector<std::size_t> writes;
        ASSERT_EQ(Upload(c.size, 0, writes), UploadTable::Result::Done);
        EXPECT_EQ(writes, c.writes);
        EXPECT_EQ(std::filesystem::file_size(dir / "L01051" / "EEStick1.rcv"), c.size);
    }
    std::vector<std::size_t> writes;
    // This runs after the good uploads on purpose, to the same path, so that there is an 8001-byte
    // file for the failed upload to leave alone.
    EXPECT_EQ(Upload(3000, 1, writes), UploadTable::Result::BadSum);
    EXPECT_EQ(std::filesystem::file_size(dir / "L01051" / "EEStick1.rcv"),
              8001u);  // the last good upload stays
}

TEST_F(UploadTableTest, AParcelOutOfOrderOrOfTheWrongLengthIsRefused) {
    UploadTable u(dir / "T.rcv", 3);
    EXPECT_EQ(u.NextRequest(), (Bytes{'I', 0, 3, 0, 0, 0, 0}));
    // Number 1 comes while 0 is expected. A wrong number gives the same result as a wrong length.
    EXPECT_EQ(u.TakeUploadParcel(Parcel(1, {1, 2})), UploadTable::Result::BadLength);
    Bytes shortParcel = Parcel(0, {1, 2, 3});
    // The header still announces three data bytes, but only two follow.
    shortParcel.pop_back();
    EXPECT_EQ(u.TakeUploadParcel(shortParcel), UploadTable::Result::BadLength);
    // Neither refusal moved the count on, so parcel 0 is still welcome, and only now does the next
    // request ask for number 1.
    EXPECT_EQ(u.TakeUploadParcel(Parcel(0, {1, 2, 3})), UploadTable::Result::More);
    EXPECT_EQ(u.NextRequest(), (Bytes{'I', 0, 3, 0, 0, 0, 1}));
    // No end parcel has arrived, so nothing may stand under the final name yet.
    EXPECT_FALSE(std::filesystem::exists(dir / "T.rcv"));
}

}  // namespace
}  // namespace qor::comms::test
