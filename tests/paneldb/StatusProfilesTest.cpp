// The status profiles, full and short, and the contact state table.
#include <gtest/gtest.h>

#include "DataSectionsFixture.h"
#include "paneldb/cpuimage/StatusProfiles.h"
#include "platform/fs/FsError.h"
#include "platform/log/Log.h"

namespace qor::paneldb::test {
namespace {

// Fills PROFILE.DB and MARKET.DB and compares whole sections with bytes laid out by hand. A
// profile takes twelve event bytes and twelve response bytes, followed from version 0x8204 by
// twelve four-byte characteristics: 24 or 72 bytes. Profiles count from 0 and those without rows
// are filled with zeros, so the highest profile number sets the size of the section.
class StatusProfilesTest : public DataSectionsFixture {
  protected:
    static void AddProfile(int profile, int eventType, int responseBit, int bit,
                           db::Bytes characteristics = {}) {
        AddGlobal("PROFILE.DB", {{"Profile", profile},
                                 {"Event Type", eventType},
                                 {"Response Bit", responseBit},
                                 {"Profile Bit", bit},
                                 {"Characteristics", characteristics}});
    }
    // Takes a temporary section; inside, the parameter has a name and so binds to the plain
    // reference that Run wants.
    static std::vector<std::uint8_t> Section(ICpuSection&& section, std::int32_t version) {
        TCpuBuild b = Build(version);
        return Run(section, b);
    }
};

TEST_F(StatusProfilesTest, EveryProfileUpToTheHighestByVersion) {
    // Characteristics are fitted to four bytes: of these five the last is dropped, giving
    // 0x01020304, and the single 0xAB below is followed by zeros, giving 0xAB000000.
    AddProfile(1, 4, 2, 0, {1, 2, 3, 4, 5});
    AddProfile(1, 9, 7, 11, {0xAB});
    AddProfile(3, 1, 0, 5);
    // Profiles 0 and 2 have no rows; profile 1 has bits 0 and 11, profile 3 bit 5.
    ExpectedBytes older, newer;
    for (int p = 0; p <= 3; ++p) {
        ExpectedBytes events, responses, characteristics;
        for (int b = 0; b < 12; ++b) {
            const bool p1b0 = p == 1 && b == 0, p1b11 = p == 1 && b == 11, p3b5 = p == 3 && b == 5;
            events.U8(p1b0 ? 4 : p1b11 ? 9 : p3b5 ? 1 : 0);
            responses.U8(p1b0 ? 2 : p1b11 ? 7 : 0);
            characteristics.U32(p1b0 ? 0x01020304 : p1b11 ? 0xAB000000 : 0);
        }
        older.Raw(events.bytes).Raw(responses.bytes);
        newer.Raw(events.bytes).Raw(responses.bytes).Raw(characteristics.bytes);
    }
    // Four profiles of 24 bytes make 96, four of 72 make 288. Checking the expectation first keeps
    // a slip in the loop above from passing as a fault of the section.
    ASSERT_EQ(older.bytes.size(), 96u);
    ASSERT_EQ(newer.bytes.size(), 288u);
    // 0x8203 and 0x8204 are neighbours, so this pins the exact version at which the
    // characteristics join.
    EXPECT_EQ(Section(TStatusProfileSection(), 0x8203), older.bytes);
    EXPECT_EQ(Section(TStatusProfileSection(), 0x8204), newer.bytes);

    TStatusProfileList list;
    list.Load();
    EXPECT_EQ(list.Size(0x8203), 96u);
    EXPECT_EQ(list.Size(0x8313), 288u);
    // The short form of the access controllers: the event bytes alone.
    ASSERT_EQ(list.ShortSize(), 48u);
    const auto events = list.EventBytes();
    // An event byte lies at profile * 12 + bit: 12 is profile 1 bit 0, 23 is profile 1 bit 11, and
    // 41 is profile 3 bit 5.
    EXPECT_EQ(events[12], 4);
    EXPECT_EQ(events[23], 9);
    EXPECT_EQ(events[36 + 5], 1);
    TSectionStream stream;
    list.WriteEvents(stream);
    EXPECT_EQ(stream.Bytes(), events);
}

TEST_F(StatusProfilesTest, ARowOutsideTheTwelveBitsIsLeftOutAndLogged) {
    // 12 and -1 are the nearest values on either side of the range 0 to 11. With profile 0 alone,
    // offset 12 is already the first response byte, so an unchecked bit 12 would land in the wrong
    // group.
    AddProfile(0, 1, 0, 12);
    AddProfile(0, 2, 1, -1);
    AddProfile(0, 3, 2, 3);
    // The sink has to exist before the section is built, as the warnings are raised during the
    // build.
    log::CaptureSink log;
    const auto bytes = Section(TStatusProfileSection(), 0x8100);
    EXPECT_EQ(bytes.size(), 24u);
    EXPECT_EQ(bytes[3], 3);
    // Bit 3 is the one event byte set; the other eleven stay zero, so neither rejected row left a
    // trace among them.
    EXPECT_EQ(std::count(bytes.begin(), bytes.begin() + 12, 0), 11);
    EXPECT_TRUE(log.Contains(log::Level::kWarning, "profile bit 12"));
    EXPECT_TRUE(log.Contains(log::Level::kWarning, "profile bit -1"));
}

TEST_F(StatusProfilesTest, NoProfilesNoSection) {
    EXPECT_TRUE(Section(TStatusProfileSection(), 0x8313).empty());
    // A row alone does not make a section: with -1 as the highest number there is no profile from
    // 0 up to write.
    AddProfile(-1, 1, 0, 0);
    EXPECT_TRUE(Section(TStatusProfileSection(), 0x8313).empty());
}

TEST_F(StatusProfilesTest, TheMarketsContactStateTableIsCopiedWhole) {
    // A market name with a quote reaches the table as a value, not as part of the statement.
    const std::string market = "O'Brien's \"Market\"";
    SetProject({{"Market Place Name", market}});
    AddCabinet(1, {{"CCU Code Version", "03.50.00"}});
    AddGlobal("MARKET.DB",
              {{"Market Place Name", market}, {"Directory", "OBRIEN"}, {"Contact State Table", "CST"}});
    AddGlobal("MARKET.DB",
              {{"Market Place Name", "Other"}, {"Directory", "OTHER"}, {"Contact State Table", "CST"}});
    // The table says OBRIEN and CST while the file is in lower case, so the lookup must ignore
    // case. The other market's file holds a different byte, which would show if the wrong row were
    // picked.
    PutFile("GLOBAL/MARKET/obrien/03_50_00/cst.bin", {9, 8, 7, 6, 5});
    PutFile("GLOBAL/MARKET/OTHER/03_50_00/CST.BIN", {1});
    EXPECT_EQ(Section(TContactStateSection(), 0x8313), (std::vector<std::uint8_t>{9, 8, 7, 6, 5}));
    // Code 03.00.00 takes the table of data version 03.00.00, which this market lacks.
    Exec("TAV_WORK", "UPDATE \"CABINET.DB\" SET \"CCU Code Version\" = '03.00.00'");
    EXPECT_THROW(Section(TContactStateSection(), 0x8313), fs::FsError);
    // No row of MARKET.DB has this name; an unknown market ends in the same exception type as a
    // missing file.
    SetProject({{"Market Place Name", "Nowhere"}});
    EXPECT_THROW(Section(TContactStateSection(), 0x8313), fs::FsError);
}

}  // namespace
}  // namespace qor::paneldb::test
