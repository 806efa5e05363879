/*
 * Checks how a market definition keeps a file of at most 1024 bytes as a raw image and reads typed
 * values out of it. Tests either write a patterned file and load it by path, or set up a project
 * and let the definition find its own file under the installation root. Results are then compared
 * both as single image bytes and through the getters, which pins the byte offsets as well as the
 * values. Queue names, device types and cabinet rows come from the database tables, so those tests
 * rely on the fixture's installation. The global MarketFileFound is shared between loads, so a
 * test that checks it sets it first.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "core/RowOwnersAboveCore.h"
#include "core/market/MarketDefinition.h"
#include "core/market/MarketFixture.h"
#include "platform/db/Query.h"
#include "platform/db/Table.h"
#include "platform/fs/FileOps.h"

namespace qor::core::test {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Def = TMarketPlaceDefinition;

// Generated files go to a temporary directory of their own, apart from the installation under
// Root() that the definitions are built on.
class MarketDefinitionTest : public MarketFixture {
  protected:
    // A definition file of `size` bytes whose byte i is (i * 7 + seed) & 0xFF, with overrides.
    std::string File(int size, std::vector<std::pair<int, std::uint8_t>> set = {}, int seed = 3) {
        // Overrides are applied after the pattern and are not range checked, so an offset must be
        // below `size`. With the default seed byte 8 is 8 * 7 + 3 = 59, which matters to the bin
        // table tests. A size of 0 gives an empty file.
        Bytes bytes(static_cast<std::size_t>(size));
        for (int i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + seed);
        for (auto [offset, value] : set) bytes[offset] = value;
        const auto path = files_ / ("def" + std::to_string(fileCount_++) + ".MKT");
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), size);
        return path.string();
    }

    // Loads with the last argument false, the quiet form that only clears MarketFileFound when the
    // file is missing. The market number selects the queue rows and also takes part in the key
    // pressure mirroring.
    Def Loaded(const std::string& file, std::int32_t marketID = 1) {
        Def d(Root().string());
        d.LoadFile(file, "Test", marketID, 1, false);
        return d;
    }

    qor::test::TempDir files_;
    // Makes file names unique within a test; SaveWritesTheImageWholeOrNotAtAll also uses it as the
    // number of files that File has written.
    int fileCount_ = 0;
};

TEST_F(MarketDefinitionTest, ResetGivesTheDefaultsOfADefinitionWithoutFile) {
    Def d(Root().string());
    EXPECT_EQ(d.CodeVersion(), 33539);
    EXPECT_TRUE(d.MirrorKeyPressures());
    EXPECT_EQ(d.MarketID(), 0);
    EXPECT_EQ(d.MarketName(), "");
    // The reset image is zero except for six bytes holding 1. Byte 347 is the low half of the
    // big-endian test timeout at 346, which is why GetTestTimeout gives 1 below.
    for (int offset = 0; offset < Def::kImageSize; ++offset) {
        const bool one = offset == 170 || offset == 171 || offset == 390 || offset == 391 || offset == 345 ||
                         offset == 347;
        ASSERT_EQ(d.Image()[offset], one ? 1 : 0) << "offset " << offset;
    }
    EXPECT_EQ(d.GetTestTimeout(), 1);
    EXPECT_EQ(d.GetPhysicalCfgGroup(), 1);
    EXPECT_EQ(d.GetPhysicalCfgIndex(), 1);
}

// The boundary lies between 404 and 405 bytes: up to 404 the code version is 33537, above it
// 33539. A 2000-byte file is cut to the 1024 bytes of the image, and Size() reports the cut
// length.
TEST_F(MarketDefinitionTest, TheFileLengthSelectsTheCodeVersion) {
    struct Case {
        int size;
        int expectedSize;
        std::int32_t codeVersion;
    };
    for (const Case c : {Case{1, 1, 33537}, Case{404, 404, 33537}, Case{405, 405, 33539},
                         Case{1024, 1024, 33539}, Case{2000, 1024, 33539}}) {
        const auto d = Loaded(File(c.size));
        EXPECT_EQ(d.Size(), c.expectedSize) << c.size;
        EXPECT_EQ(d.CodeVersion(), c.codeVersion) << c.size;
        for (int i = 0; i < c.expectedSize; ++i)
            ASSERT_EQ(d.Image()[i], static_cast<std::uint8_t>(i * 7 + 3)) << c.size << " offset " << i;
    }
}

// The two seeds tell the loads apart. Byte 299 is (299 * 7 + 9) & 0xFF = 54 from the second file,
// while byte 300 is (300 * 7 + 5) & 0xFF = 57 from the first; the second pattern would have given
// 61 there.
TEST_F(MarketDefinitionTest, AShortFileLeavesTheBytesPastItsEnd) {
    Def d(Root().string());
    d.LoadFile(File(1024, {}, 5), "Test", 1, 1, false);
    d.LoadFile(File(300, {}, 9), "Test", 1, 1, false);
    EXPECT_EQ(d.Size(), 300);
    EXPECT_EQ(d.Image()[299], static_cast<std::uint8_t>(299 * 7 + 9));
    EXPECT_EQ(d.Image()[300], static_cast<std::uint8_t>(300 * 7 + 5));
    EXPECT_EQ(d.Image()[1023], static_cast<std::uint8_t>(1023 * 7 + 5));
}

TEST_F(MarketDefinitionTest, AMissingFileKeepsTheImageAndClearsTheFoundMark) {
    Def d(Root().string());
    d.LoadFile(File(500), "Test", 1, 1, false);
    const Bytes before(d.Image().begin(), d.Image().end());
    // Set to true beforehand so that the false checked afterwards can only come from this load.
    MarketFileFound = true;
    d.LoadFile((files_ / "none.MKT").string(), "Other", 3, 2, false);
    EXPECT_FALSE(MarketFileFound);
    EXPECT_EQ(Bytes(d.Image().begin(), d.Image().end()), before);
    EXPECT_EQ(d.Size(), 500);
    EXPECT_EQ(d.CodeVersion(), 33539);
    // Name, number and queues follow the new market all the same.
    EXPECT_EQ(d.MarketName(), "Other");
    EXPECT_EQ(d.MarketID(), 3);
    EXPECT_EQ(d.Queue(1).Name, "Q1 - Alarm");
}

TEST_F(MarketDefinitionTest, AMissingReportedFileWritesTheRecommendedVersions) {
    qor::test::RegisterRowOwnersAboveCore();
    AddWork("CABINET.DB", {{"Cabinet Number", 1}, {"CCU Code Version", "03.00.00"}});
    MarketFileFound = true;
    Def d(Root().string());
    d.LoadFile((files_ / "none.MKT").string(), "US Market Local", 1, 1, true);
    EXPECT_TRUE(MarketFileFound);
    db::Table cabinets("TAV_WORK", "CABINET.DB");
    cabinets.Open();
    EXPECT_EQ(cabinets.FieldByName("CCU Code Version").AsString(), "03.83.00");
}

TEST_F(MarketDefinitionTest, QueuesComeFromTheMarketsRows) {
    const auto d = Loaded(File(404), 10);
    EXPECT_EQ(d.Queue(1).Name, "Q1 - Fire");
    EXPECT_EQ(d.Queue(3).Name, "Q3 - Fault");
    EXPECT_EQ(d.Queue(2).CCUIndex, 11);
    EXPECT_EQ(d.Queue(4).CCUIndex, 32);
    EXPECT_TRUE(d.Queue(1).ValidActivationEvent);
    EXPECT_FALSE(d.Queue(3).ValidActivationEvent);
    // A market without queue rows keeps the queues it had.
    Def e(Root().string());
    e.LoadFile(File(404), "A", 1, 1, false);
    // Market 99 has no queue rows, so queue 4 still carries the name loaded for market 1.
    e.LoadFile(File(404), "B", 99, 1, false);
    EXPECT_EQ(e.Queue(4).Name, "Q4 - Monitor");
}

TEST_F(MarketDefinitionTest, ByteAndNibbleBinTables) {
    // Byte 8 holds entry 1 and also decides the mode: 15 still means one entry per byte, 16
    // already means nibbles. In byte mode entry n is byte 7 + n, so entry 128 is byte 135. Entry
    // 129 answers 0 although byte 136 holds 2, because the table ends at 128.
    const auto byteMode = Loaded(File(404, {{8, 15}, {9, 3}, {135, 4}, {136, 2}}));
    EXPECT_TRUE(byteMode.ByteMode());
    EXPECT_EQ(byteMode.GetTypeEntry(1), 15);
    EXPECT_EQ(byteMode.GetTypeEntry(2), 3);
    EXPECT_EQ(byteMode.GetTypeEntry(128), 4);
    EXPECT_EQ(byteMode.GetTypeEntry(129), 0);
    EXPECT_EQ(byteMode.GetTypeEntry(0), 0);
    EXPECT_EQ(byteMode.GetTypeEntry(-1), 0);

    // In nibble mode entry n sits in byte 8 + (n - 1) / 2, odd entries in the low half and even
    // ones in the high half. Thus 0x21 gives entry 1 = 1 and entry 2 = 2. Entry 264 would be the 6
    // in 0x65, but the table ends at 263 and the answer is 0.
    const auto nibbleMode = Loaded(File(404, {{8, 0x21}, {9, 0x43}, {139, 0x65}, {140, 0x77}}));
    EXPECT_FALSE(nibbleMode.ByteMode());
    EXPECT_EQ(nibbleMode.GetTypeEntry(1), 1);
    EXPECT_EQ(nibbleMode.GetTypeEntry(2), 2);
    EXPECT_EQ(nibbleMode.GetTypeEntry(3), 3);
    EXPECT_EQ(nibbleMode.GetTypeEntry(4), 4);
    EXPECT_EQ(nibbleMode.GetTypeEntry(263), 5);  // low nibble of byte 139
    EXPECT_EQ(nibbleMode.GetTypeEntry(264), 0);
    EXPECT_FALSE(Loaded(File(404, {{8, 16}})).ByteMode());
}

TEST_F(MarketDefinitionTest, TheDefaultBinMaskIsTheMaskOfEntry31) {
    // Byte 8 is set to 0 to select byte mode, since the pattern's 59 would select nibbles. Entry
    // 31 is then byte 7 + 31 = 38, and its bin 3 gives mask 2.
    EXPECT_EQ(Loaded(File(404, {{8, 0}, {38, 3}})).DefaultBinMask(), 2);
    EXPECT_EQ(Loaded(File(404, {{8, 0}, {38, 1}})).DefaultBinMask(), 8);
    EXPECT_EQ(Loaded(File(404, {{8, 0}, {38, 5}})).DefaultBinMask(), 0);
    // Bins 1 to 4 map to 1 << (4 - bin), so bin 1 is the highest bit, 8. A bin outside that range
    // gives an empty mask.
    for (auto [bin, mask] : {std::pair{0, 0}, {1, 8}, {2, 4}, {3, 2}, {4, 1}, {5, 0}, {-1, 0}})
        EXPECT_EQ(Def::BinMask(bin), mask) << bin;
}

TEST_F(MarketDefinitionTest, TypeBinsGoThroughTheDeviceTypesCCUIndex) {
    // DEV_TYPE.DB: Tav Index 2 (HEAT) has CCU Index 3, so its bin is entry 4 (byte 11).
    auto d = Loaded(File(404, {{8, 0}, {11, 2}, {9, 1}}));
    // Entry 2 (byte 9) holds 1, so using the Tav Index directly as the entry number would return 1
    // here. The expected 2 proves the step through the CCU Index.
    EXPECT_EQ(d.GetTypeBin(2), 2);
    EXPECT_EQ(d.GetTypeBinMask(2), 4);
    EXPECT_EQ(d.GetTypeBin(1), 0);  // out of the answered range whatever the table holds
    EXPECT_EQ(d.GetTypeBin(255), 0);
    EXPECT_EQ(d.GetTypeBin(0), 0);
}

// Follows the whole chain: the object row gives Tav Index 2, its CCU Index 3 leads to entry 4 at
// byte 11, and the bin 3 stored there becomes mask 2. A wrong address or function flag finds no
// object, which yields index 0 or mask 0 rather than an error.
TEST_F(MarketDefinitionTest, DeviceBinMaskLooksUpTheObjectsTavIndex) {
    AddWork("OBJECT.DB", {{"Cabinet Number", 1},
                          {"Slot Position", 3},
                          {"Device Address", 1001},
                          {"Function Flag", "L"},
                          {"Tav Index", 2}});
    auto d = Loaded(File(404, {{8, 0}, {11, 3}}));
    EXPECT_EQ(d.LookupTavIndex(1, 3, 1001, "L"), 2);
    EXPECT_EQ(d.GetDeviceTypeBinMask(1, 3, 1001, "L"), 2);
    EXPECT_EQ(d.LookupTavIndex(1, 3, 1002, "L"), 0);
    EXPECT_EQ(d.GetDeviceTypeBinMask(1, 3, 1001, "A"), 0);
}

TEST_F(MarketDefinitionTest, KeyPressuresMirrorExceptInNewerFilesOfMarket10) {
    struct Case {
        int size;
        std::int32_t market;
        bool mirrored;
    };
    // Mirroring is off only when both conditions hold: market 10 and a file above 404 bytes. The
    // other two cases each break one of them.
    for (const Case c : {Case{405, 10, false}, Case{404, 10, true}, Case{405, 5, true}}) {
        // The older positions are zeroed first, because the pattern would otherwise leave values
        // there and a missing mirror write could not be recognised as 0.
        auto d = Loaded(File(c.size, {{177, 0}, {179, 0}, {183, 0}}), c.market);
        EXPECT_EQ(d.MirrorKeyPressures(), c.mirrored);
        d.SetKeyPressure1(3);
        d.SetKeyPressure4(9);
        d.SetKeyPressure5(6);
        // Key pressure 1 is stored at 356 and key pressure 5 at 360. With mirroring, pressures 1
        // and 4 are also copied to 177 and 183; none of the three setters touches 179.
        EXPECT_EQ(d.Image()[356], 3);
        EXPECT_EQ(d.GetKeyPressure4(), 9);
        EXPECT_EQ(d.Image()[360], 6);
        EXPECT_EQ(d.Image()[177], c.mirrored ? 3 : 0) << c.size << "/" << c.market;
        EXPECT_EQ(d.Image()[183], c.mirrored ? 9 : 0);
        EXPECT_EQ(d.Image()[179], 0);
    }
}

TEST_F(MarketDefinitionTest, SettersStoreBigEndianAndIgnoreWhatIsOutOfRange) {
    Def d(Root().string());
    // 300 is 0x012C, so the high byte 0x01 goes to offset 346 and the low byte 0x2C to 347.
    d.SetTestTimeout(300);
    EXPECT_EQ(d.Image()[346], 0x01);
    EXPECT_EQ(d.Image()[347], 0x2C);
    EXPECT_EQ(d.GetTestTimeout(), 300);
    d.SetTwoStageTime(0x1234);
    // A rejected value leaves the earlier one in place, so the bytes must still read 0x12 and
    // 0x34.
    d.SetTwoStageTime(-1);
    EXPECT_EQ(d.Image()[4], 0x12);
    EXPECT_EQ(d.Image()[5], 0x34);
    d.SetDateFormat(2);
    d.SetDateFormat(3);
    d.SetDateFormat(-1);
    EXPECT_EQ(d.GetDateFormat(), 2);
    d.SetASCancelDelay(0x01020304);
    EXPECT_EQ((Bytes{d.Image()[396], d.Image()[397], d.Image()[398], d.Image()[399]}), (Bytes{1, 2, 3, 4}));
    EXPECT_EQ(d.GetASCancelDelay(), 0x01020304u);
    // One call writes both bytes: 171 is checked directly, and the physical configuration index
    // shows the second copy.
    d.SetByte171And391(7);
    EXPECT_EQ(d.Image()[171], 7);
    EXPECT_EQ(d.GetPhysicalCfgIndex(), 7);
    d.SetZoneResoundInhibit(true);
    EXPECT_EQ(d.Image()[388], 0);
    EXPECT_EQ(d.Image()[389], 1);
    EXPECT_TRUE(d.GetZoneResoundInhibit());
    d.SetKeyAccessLevel4(3);
    // Access levels exist for keys 1 to 4 only. Key 5 would fall on byte 367, the one after key 4,
    // so that byte has to stay 0.
    d.SetKeyAccessLevel(5, 3);
    EXPECT_EQ(d.Image()[366], 3);
    EXPECT_EQ(d.Image()[367], 0);
    d.SetBuzzerReminderHi(5);
    d.SetBuzzerReminderLo(50);
    EXPECT_EQ(d.Image()[168], 5);
    EXPECT_EQ(d.Image()[169], 50);
}

TEST_F(MarketDefinitionTest, FlagsReadTheirBits) {
    // 0x0A sets compile flags 1 and 3. Panel flags B come from byte 350: 0xF4 has bit 2 set and
    // bit 3 clear, and its set bit 4 shows that flag 4 is refused by range, not by value. Panel
    // flags A come from byte 351, where 0x88 sets bits 3 and 7.
    const auto d = Loaded(File(404, {{173, 0x0A}, {350, 0xF4}, {351, 0x88}}));
    EXPECT_FALSE(d.GetCompileFlag0());
    EXPECT_TRUE(d.GetCompileFlag1());
    EXPECT_TRUE(d.GetCompileFlag3());
    EXPECT_TRUE(d.GetPanelFlagB2());
    EXPECT_FALSE(d.GetPanelFlagB3());
    EXPECT_FALSE(d.GetPanelFlagB(4));  // panel flags B has bits 0 to 3 only
    EXPECT_TRUE(d.GetPanelFlagA3());
    EXPECT_TRUE(d.GetPanelFlagA7());
    EXPECT_FALSE(d.GetPanelFlagA0());
    EXPECT_TRUE(Def::TestBit(0x80, 7));
    EXPECT_FALSE(Def::TestBit(0xFF, 8));
    EXPECT_FALSE(Def::TestBit(0xFF, -1));
}

TEST_F(MarketDefinitionTest, SaveWritesTheImageWholeOrNotAtAll) {
    auto d = Loaded(File(700));
    d.SetTestTimeout(600);
    const auto target = files_ / "saved.MKT";
    // Without an explicit size the loaded length is used, so 700 bytes are written and not the
    // full 1024.
    d.SaveFile(target);
    const Bytes written = fs::ReadFileBytes(target);
    ASSERT_EQ(written.size(), 700u);
    EXPECT_EQ(Bytes(d.Image().begin(), d.Image().begin() + 700), written);
    EXPECT_EQ(Loaded(target.string()).GetTestTimeout(), 600);

    // A write that cannot be put in place leaves the old file and no temporary behind.
    std::filesystem::create_directory(files_ / "blocked.MKT");
    std::filesystem::create_directory(files_ / "blocked.MKT" / "x");
    // The target is a directory that is not empty, so a file cannot take its place and the save
    // has to throw.
    EXPECT_ANY_THROW(d.SaveFile(files_ / "blocked.MKT", 404));
    EXPECT_TRUE(std::filesystem::is_directory(files_ / "blocked.MKT" / "x"));
    // An explicit size must be 1 to 1024; a refused one leaves the earlier saved.MKT unchanged, as
    // the comparison below confirms.
    EXPECT_THROW(d.SaveFile(target, 0), std::out_of_range);
    EXPECT_THROW(d.SaveFile(target, 1025), std::out_of_range);
    EXPECT_EQ(fs::ReadFileBytes(target), written);
    int entries = 0;
    // Counting the directory entries would reveal a leftover temporary file under whatever name it
    // had.
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(files_.Path())) ++entries;
    EXPECT_EQ(entries, fileCount_ + 2);  // the loaded files, saved.MKT and blocked.MKT
}

// An empty definition file loads (its bytes are simply absent) but cannot be saved back: the error says
// why and names the file, and nothing is written.
TEST_F(MarketDefinitionTest, AnEmptyDefinitionFileIsRefusedClearlyOnSave) {
    const std::string empty = File(0);
    auto d = Loaded(empty);
    EXPECT_EQ(d.Size(), 0);
    const auto target = files_ / "saved.MKT";
    // std::out_of_range is a logic_error and not a runtime_error, so the two handlers do not
    // overlap, and a plain range error fails the test. ADD_FAILURE does not stop the test, so the
    // check that no file was written still runs.
    try {
        d.SaveFile(target);
        ADD_FAILURE() << "an empty definition was saved";
    } catch (const std::out_of_range& e) {
        ADD_FAILURE() << "a range error instead of a reason: " << e.what();
    } catch (const std::runtime_error& e) {
        const std::string what = e.what();
        EXPECT_NE(what.find("holds nothing to save"), std::string::npos) << what;
        EXPECT_NE(what.find(empty), std::string::npos) << what;
        EXPECT_NE(what.find("is empty"), std::string::npos) << what;
    }
    EXPECT_FALSE(std::filesystem::exists(target));

    // A definition that never loaded a file also has size 0 and is refused in the same way.
    Def never(Root().string());
    EXPECT_THROW(never.SaveFile(target), std::runtime_error);
    EXPECT_FALSE(std::filesystem::exists(target));
}

TEST_F(MarketDefinitionTest, LoadForProjectFindsTheMarketsDataVersionFolder) {
    MakeProject("Australian", "03.50.00");
    Def d(Root().string());
    d.LoadForProject();
    EXPECT_EQ(d.MarketName(), "Australian");
    EXPECT_EQ(d.MarketID(), 10);
    EXPECT_EQ(d.Size(), 1024);
    EXPECT_EQ(d.CodeVersion(), 33539);
    EXPECT_FALSE(d.MirrorKeyPressures());
    EXPECT_EQ(std::filesystem::path(d.MarketDirectory()), Root() / "GLOBAL/MARKET/AUSTRAL/03_50_00");
    EXPECT_EQ(d.Queue(4).Name, "Q4 - Other");
    EXPECT_EQ(d.GetDateFormat(), 1);
}

// Code version 03.00.00 leads to the folder 03_00_00, whose 404-byte file gives the older code
// version 33537.
TEST_F(MarketDefinitionTest, AnOlderCpuLoadsTheOlderDefinition) {
    MakeProject("US Market Local", "03.00.00");
    Def d(Root().string());
    d.LoadForProject();
    EXPECT_EQ(d.Size(), 404);
    EXPECT_EQ(d.CodeVersion(), 33537);
    EXPECT_EQ(std::filesystem::path(d.MarketDirectory()), Root() / "GLOBAL/MARKET/USLOCAL/03_00_00");
}

TEST_F(MarketDefinitionTest, AProjectWithoutMarketLoadsNothing) {
    MakeProject(nullptr, "03.50.00");
    Def d(Root().string());
    d.LoadForProject();
    EXPECT_EQ(d.MarketName(), "");
    EXPECT_EQ(d.Size(), 0);
    // Byte 170 is one of the reset defaults, so it shows that the image was left as constructed.
    EXPECT_EQ(d.Image()[170], 1);
}

TEST_F(MarketDefinitionTest, AMarketWithoutDataVersionIsReported) {
    MakeProject("US Market Local", "03.50.00");
    // No CPU data version goes with the project's code any more.
    db::Query q("TAV_GLOBAL",
                "DELETE FROM \"MVERSION.DB\" WHERE \"Association\" = 'Q-CPU' AND \"Data Type\" = 13");
    q.ExecSQL();
    // The expectation has to be in place before LoadForProject, which raises the message while it
    // runs. Afterwards the name and size are still those of an unloaded definition.
    prompt_.ExpectMessageContaining("The selected marketplace version folder does not exsit!\r\n")
        .Kind(ui::MsgKind::Error)
        .Buttons(ui::MsgButton::OK);
    Def d(Root().string());
    d.LoadForProject();
    EXPECT_EQ(d.MarketName(), "");
    EXPECT_EQ(d.Size(), 0);
}

TEST_F(MarketDefinitionTest, DefinitionFilesStayInsideTheMarketDirectory) {
    // A directory name that climbs out of the market folder is refused with an exception instead
    // of being turned into a path.
    EXPECT_ANY_THROW(MarketDefinitionFile(Root(), "../..", "03_50_00", "x"));
    // Directory and file names are converted to upper case, so lower-case input still gives the
    // installation's spelling.
    EXPECT_EQ(MarketDefinitionFile(Root(), "austral", "03_50_00", "austral.mkt"),
              Root() / "GLOBAL/MARKET/AUSTRAL/03_50_00/AUSTRAL.MKT");
}

}  // namespace
}  // namespace qor::core::test
