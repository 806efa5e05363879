// The loop-controller table builders: byte-exact tables of small fixture controllers, the values that
// have no place in their tables, write failures and cancels that keep the older files, the purge files,
// and uploads read back into the installed devices.
#include <algorithm>
#include <functional>
#include <map>
#include <stdexcept>

#include "LoopTablesFixture.h"
#include "core/RowMaintenance.h"
#include "paneldb/looptables/AnalogConverter.h"
#include "paneldb/looptables/LoopBuilders.h"
#include "paneldb/looptables/SingleLoopConverter.h"
#include "paneldb/looptables/TwoLoopConverter.h"
#include "paneldb/looptables/UploadedTables.h"
#include "paneldb/looptables/VunConverter.h"
#include "paneldb/run/WorkItems.h"
#include "support/PeakMemory.h"

namespace qor::paneldb::test {

namespace {

constexpr int kCab = 12, kSlot = 4;

Bytes SliceOrEmpty(const Bytes& b, std::size_t from, std::size_t n) {
    return from + n <= b.size()
               ? Bytes(b.begin() + static_cast<long>(from), b.begin() + static_cast<long>(from + n))
               : Bytes{};
}

class TwoLoopTest : public LoopTablesFixture {
  protected:
    TwoLoopTest() { AddController(kCab, kSlot, {{"Dual Loop Flag", true}}); }
    std::unique_ptr<TDLCConv2> Make(int level) {
        auto c = std::make_unique<TDLCConv2>(level, context_);
        c->Cabinet = kCab;
        c->Slot = kSlot;
        return c;
    }
    // The controller's tables built anew by the run's converter of that kind and level; answers the
    // steps it reported.
    int ConvertFresh(std::uint8_t itemKind, int level, const loopdevices::TConversionContext& context) {
        std::filesystem::remove_all(Folder(kCab, kSlot));
        auto c = MakeConverter(itemKind, level, context);
        if (!c) throw std::logic_error("no converter of kind " + std::to_string(itemKind));
        c->Cabinet = kCab;
        c->Slot = kSlot;
        int done = 0;
        c->OnTableDone = [&] { ++done; };
        c->Convert();
        return done;
    }
    static int Planned(std::uint8_t itemKind, int level, bool interlockMarket = false) {
        return itemKind == kind::kVunLoop ? kVunLoopSteps : PlannedLoopSteps(level, interlockMarket);
    }
};

TEST_F(TwoLoopTest, TablesByDeviceAndShortAddressAreByteExact) {
    AddGlobal("SENSTYPE.DB", {{"Model", "CRVA-PS"}, {"Family Type", 3}, {"Hardware Type", 9}});
    AddGlobal("MODTYPE.DB", {{"Model", "CRVA-MM"}, {"Family Type", 5}, {"Hardware Type", 4}});
    AddSensor(kCab, kSlot, 1, "0712345675", {{"Base", 2}, {"Sensitivity", 3}, {"Pre Alarm", 1}});
    AddSensor(kCab, kSlot, 251, "0700000011");
    AddModuleRow(kCab, kSlot, 130, "0712345682");
    AddModuleRow(kCab, kSlot, 131, "0712345699");
    AddInstalled(true, kCab, kSlot, 1, 130, 130, "0712345682");
    AddInstalled(false, kCab, kSlot, 1, 1, 5, "0712345675");
    auto c = Make(2);
    c->Convert();
    EXPECT_TRUE(FolderIsPrivate(kCab, kSlot));

    // Detector 251 sits in entry 0 of the second loop's tables, detector 1 in entry 1 of the first's.
    EXPECT_EQ(ReadTable(kCab, kSlot, "DEVTYPDA").size(), 251u);
    EXPECT_EQ(ReadTable(kCab, kSlot, "DEVTYPDA")[1], 0x83);  // base 2 in bits 6-7, family 3
    EXPECT_EQ(ReadTable(kCab, kSlot, "DEVTYPD2")[0], 0x03);
    EXPECT_EQ(ReadTable(kCab, kSlot, "DEVTYPDA")[130], 5);
    EXPECT_EQ(SliceOrEmpty(ReadTable(kCab, kSlot, "ASENSINX"), 2, 2), (Bytes{11, 0}));
    // The installed module keeps its short address 130; the other takes the lowest free one, 129.
    const Bytes satoda = ReadTable(kCab, kSlot, "EESATODA");
    EXPECT_EQ(SliceOrEmpty(satoda, 260, 2), (Bytes{0, 130}));
    EXPECT_EQ(SliceOrEmpty(satoda, 258, 2), (Bytes{0, 131}));
    EXPECT_EQ(SliceOrEmpty(satoda, 10, 2), (Bytes{0, 1}));
    // Serial 07 1234568: family 07 and the number 1234568 big-endian; the detector adds base 2.
    EXPECT_EQ(SliceOrEmpty(ReadTable(kCab, kSlot, "EESERSA"), 4 * 130, 4), (Bytes{0x07, 0x12, 0xD6, 0x88}));
    EXPECT_EQ(SliceOrEmpty(ReadTable(kCab, kSlot, "EESERSA"), 4 * 5, 4), (Bytes{0x87, 0x12, 0xD6, 0x87}));
    EXPECT_EQ(ReadTable(kCab, kSlot, "EEHTYSA1")[130], 4);
    // The purge-like initial values of the status tables where no device is.
    const Bytes in2 = ReadTable(kCab, kSlot, "IN2STATD");
    EXPECT_EQ(in2[2], 7);
    EXPECT_EQ(in2[200], 0x82);
    EXPECT_EQ(in2[130], 11);
    EXPECT_EQ(ReadTable(kCab, kSlot, "TRBLTDA2")[17], 29);
    const Bytes info = ReadTable(kCab, kSlot, "EECRDINF");
    ASSERT_EQ(info.size(), 60u);
    EXPECT_EQ(SliceOrEmpty(info, 0, 4), (Bytes{3, 12, 1, 0}));
    EXPECT_EQ(SliceOrEmpty(info, 12, 3), (Bytes{0x01, 0x02, 0x03}));
    EXPECT_EQ(SliceOrEmpty(info, 18, 3), (Bytes{0x03, 0x14, 0x26}));
    EXPECT_EQ(std::string(info.begin() + 23, info.begin() + 29), "038401");
    EXPECT_EQ(info[30], 3);
    EXPECT_EQ(std::string(info.begin() + 35, info.begin() + 43), "PLANTWID");
    EXPECT_EQ(std::string(info.begin() + 43, info.begin() + 59), "0102033003140926");
    EXPECT_EQ(info[59], 1);
    EXPECT_EQ(ReadTable(kCab, kSlot, "ALTSENS").size(), 256u);
    EXPECT_EQ(ReadTable(kCab, kSlot, "DEVPER30").size(), 512u);
    EXPECT_EQ(ReadTable(kCab, kSlot, "ISTTOCS")[8], 5);
    EXPECT_EQ(ReadTable(kCab, kSlot, "GroupSA").size(), 256u);
    EXPECT_FALSE(Exists(kCab, kSlot, "INTLCKFB"));
}

TEST_F(TwoLoopTest, LevelOneStopsAfterTheModuleTimersAndKeepsTheOlderFiles) {
    PutFile(kCab, kSlot, "EEPartDA.TRN", {1, 2, 3});
    auto c = Make(1);
    int done = 0;
    c->OnTableDone = [&] { ++done; };
    c->Convert();
    EXPECT_EQ(done, 15);
    EXPECT_TRUE(Exists(kCab, kSlot, "EEMTYMD2"));
    EXPECT_EQ(ReadTable(kCab, kSlot, "EEPartDA"), (Bytes{1, 2, 3}));
    EXPECT_EQ(ReadTable(kCab, kSlot, "DEVPER20").size(), 512u);
}

TEST_F(TwoLoopTest, CapacitanceModuleTimerAndLittleEndianInterlockFeedback) {
    Exec("TAV_WORK", "UPDATE \"LPC.DB\" SET \"XMLProperty\" = ?1",
         {"<CONTROLLER><CC2ACapacitance>3</CC2ACapacitance></CONTROLLER>"});
    AddModuleRow(
        kCab, kSlot, 130, "0712345682",
        {{"Model", "CRVA-CC2A"}, {"Personality Code", 19}, {"Dual Primary", true}, {"Dual Address", 2}});
    AddModuleRow(kCab, kSlot, 131, "0712345699", {{"Timer", 30}});
    AddWork("InterLockGps.DB", {{"Cabinet Number", kCab},
                                {"Slot Position", kSlot},
                                {"Device Address", 130},
                                {"Assigned Interlock Addr", 131}});
    context_.marketID = 12;
    auto c = Make(5);
    c->Convert();
    EXPECT_EQ(SliceOrEmpty(ReadTable(kCab, kSlot, "EEMTYMDA"), 8, 4), (Bytes{0x03, 0x0A, 0, 60}));
    EXPECT_EQ(SliceOrEmpty(ReadTable(kCab, kSlot, "INTLCKFB"), 8, 4), (Bytes{0x00, 0x83, 0x0A, 0x00}));
    EXPECT_EQ(ReadTable(kCab, kSlot, "DEVPER40").size(), 640u);
}

TEST_F(TwoLoopTest, MappedChainPointsAtTheConfiguredDeviceAndUnmatchedLoopOneClearsTheVersion) {
    Exec("TAV_WORK", "UPDATE \"LPC.DB\" SET \"Loop2 Mapping\" = 1");
    AddSensor(kCab, kSlot, 260, "0700000028");
    AddSensor(kCab, kSlot, 300, "0700000035");
    AddSensor(kCab, kSlot, 2, "0700000042");  // loop 1 is mapped below and this one is not installed
    AddInstalled(false, kCab, kSlot, 2, 9, 9, "0700000028",
                 {{"Map", 0x207F}, {"Chain Level", 5}, {"Chain Next Short Address", 40}});
    AddInstalled(false, kCab, kSlot, 2, 49, 40, "0700000035");
    auto c = Make(2);
    c->Loop1Mapping = true;
    c->Loop2Mapping = true;
    EXPECT_TRUE(c->MatchActualDevices());
    EXPECT_EQ(c->Work(260).chainNext, 300);
    EXPECT_FALSE(c->Work(2).present);
    c->Convert();
    // Device 260 is entry 9 of the second loop: 300 in the chain bits, the map word around it.
    EXPECT_EQ(SliceOrEmpty(ReadTable(kCab, kSlot, "CNFGMAP2"), 36, 4), (Bytes{0x21, 0x2C, 5, 0x7F}));
    EXPECT_EQ(ReadTable(kCab, kSlot, "CNFGMAP"), Bytes(1004, 0));
    EXPECT_EQ(SliceOrEmpty(ReadTable(kCab, kSlot, "EECRDINF"), 12, 3), (Bytes{0, 0, 0}));
    EXPECT_EQ(ReadTable(kCab, kSlot, "DEVTYPDA")[2], 0);
}

TEST_F(TwoLoopTest, ValuesWithoutAPlaceInTheirTableNameTheDevice) {
    struct Case {
        const char* name;
        std::function<void()> setup;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"address", [] { AddSensor(kCab, kSlot, 501, "0700000011"); }, "The detector at address 501"},
        {"group",
         [] {
             AddSensor(kCab, kSlot, 3, "0700000011", {{"Group_Number", 1}});
             AddWork("CorvelGroups.DB", {{"Cabinet Number", kCab},
                                         {"Slot Position", kSlot},
                                         {"Loop", 1},
                                         {"Group_Index_no", 40},
                                         {"Output_Type", 151}});
         },
         "in a group of index 40"},
        {"short address",
         [] {
             AddSensor(kCab, kSlot, 3, "0700000011");
             AddInstalled(false, kCab, kSlot, 1, 3, 300, "0700000011");
         },
         "short address 300"},
        {"interlock",
         [] {
             AddModuleRow(kCab, kSlot, 130, "0700000011");
             AddWork("InterLockGps.DB", {{"Cabinet Number", kCab},
                                         {"Slot Position", kSlot},
                                         {"Device Address", 130},
                                         {"Assigned Interlock Addr", 600}});
         },
         "names the partner 600"},
        {"balanced",
         [] {
             // 120 detectors and 6 modules, all balanced, on loop 1.
             for (int i = 0; i < 126; ++i) {
                 const std::string serial = "07" + std::to_string(1000000 + i) + "0";
                 const bool module = i >= 120;
                 const int address = module ? 130 + i - 120 : i + 1;
                 if (module)
                     AddModuleRow(kCab, kSlot, address, serial);
                 else
                     AddSensor(kCab, kSlot, address, serial);
                 AddInstalled(module, kCab, kSlot, 1, address, address, serial, {{"Balance EOL", true}});
             }
         },
         "125 a loop's end-of-line table holds"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        for (const char* t :
             {"SENSOR.DB", "MODULE.DB", "ACTSENS.DB", "ACTMOD.DB", "CorvelGroups.DB", "InterLockGps.DB"})
            Exec("TAV_WORK", std::string("DELETE FROM \"") + t + "\"");
        k.setup();
        context_.marketID = 12;
        auto c = Make(2);
        try {
            c->Convert();
            ADD_FAILURE() << "no error";
        } catch (const loopdevices::ELoopTableError& e) {
            EXPECT_NE(std::string(e.what()).find(k.message), std::string::npos) << e.what();
        }
    }
}

TEST_F(TwoLoopTest, AFailedWriteOrACancelKeepsTheOlderFiles) {
    PutFile(kCab, kSlot, "CORRMTRX.TRN", {9, 9});
    // DEVTYPDA cannot be put in place: a folder stands where its file goes.
    std::filesystem::create_directories(Folder(kCab, kSlot) / "DEVTYPDA.TRN" / "x");
    auto c = Make(2);
    EXPECT_THROW(c->Convert(), loopdevices::ELoopTableError);
    EXPECT_EQ(ReadTable(kCab, kSlot, "ALMVRFY").size(), 502u);
    EXPECT_EQ(ReadTable(kCab, kSlot, "CORRMTRX"), (Bytes{9, 9}));
    std::filesystem::remove_all(Folder(kCab, kSlot) / "DEVTYPDA.TRN");

    int asked = 0, done = 0;
    c->CancelQuery = [&] { return ++asked == 3; };
    c->OnTableDone = [&] { ++done; };
    c->Convert();
    EXPECT_EQ(done, 2);
    EXPECT_TRUE(Exists(kCab, kSlot, "DEVTYPDA"));
    EXPECT_EQ(ReadTable(kCab, kSlot, "CORRMTRX"), (Bytes{9, 9}));
}

TEST_F(TwoLoopTest, PurgeFilesFollowTheLoopsToReinitialise) {
    auto c = Make(2);
    c->ConvertSettings(kCab, kSlot, false, false, true);
    EXPECT_TRUE(Exists(kCab, kSlot, "EECRDINF"));
    EXPECT_FALSE(Exists(kCab, kSlot, "IN2STATD"));

    // A controller without a second loop is reinitialised whole.
    c->ConvertSettings(kCab, kSlot, true, false, false);
    const Bytes in2 = ReadTable(kCab, kSlot, "IN2STATD");
    ASSERT_EQ(in2.size(), 251u);
    EXPECT_EQ(in2[125], 7);
    EXPECT_EQ(in2[126], 0x82);
    EXPECT_EQ(in2[250], 0x82);
    EXPECT_TRUE(Exists(kCab, kSlot, "IN2STATD2"));
    EXPECT_EQ(ReadTable(kCab, kSlot, "GroupSA").size(), 256u);
    EXPECT_EQ(ReadTable(kCab, kSlot, "EECRDINF")[12], 0);  // the refreshed date clears the version

    // A table that holds both loops stays whole, at the size the download sends: the loop reinitialised
    // alone gets its half purged, the other keeps its half of the built table.
    Bytes built(256);
    for (std::size_t i = 0; i < built.size(); ++i) built[i] = static_cast<std::uint8_t>(i | 1);
    PutFile(kCab, kSlot, "GroupSA.TRN", built);
    c->ConvertSettings(kCab, kSlot, true, false, true);
    Bytes loop1Purged = built;
    std::fill(loop1Purged.begin(), loop1Purged.begin() + 128, 0);
    EXPECT_EQ(ReadTable(kCab, kSlot, "GroupSA"), loop1Purged);
    EXPECT_FALSE(Exists(kCab, kSlot, "GroupSA2"));

    PutFile(kCab, kSlot, "GroupSA.TRN", built);
    c->ConvertSettings(kCab, kSlot, false, true, true);
    Bytes loop2Purged = built;
    std::fill(loop2Purged.begin() + 128, loop2Purged.end(), 0);
    EXPECT_EQ(ReadTable(kCab, kSlot, "GroupSA"), loop2Purged);
    EXPECT_EQ(ReadTable(kCab, kSlot, "TRBLTDA2"), Bytes(251, 0x1D));

    // Without the built table there is no half to keep: the purge says so and writes nothing short.
    PutFile(kCab, kSlot, "GroupSA.TRN", Bytes(128, 7));
    try {
        c->ConvertSettings(kCab, kSlot, true, false, true);
        ADD_FAILURE() << "no error";
    } catch (const loopdevices::ELoopTableError& e) {
        EXPECT_NE(std::string(e.what()).find("GroupSA holds both loops"), std::string::npos) << e.what();
    }
    EXPECT_EQ(ReadTable(kCab, kSlot, "GroupSA"), Bytes(128, 7));
}

TEST_F(TwoLoopTest, MissingMarketFileIsAnErrorOfTheController) {
    Exec("TAV_GLOBAL", "UPDATE \"MARKET.DB\" SET \"Card Stat Table\" = 'NOSUCH'");
    auto c = Make(2);
    try {
        c->Convert();
        ADD_FAILURE() << "no error";
    } catch (const loopdevices::ELoopTableError& e) {
        EXPECT_NE(std::string(e.what()).find("Can not locate file NOSUCH.TRN"), std::string::npos);
    }
}

TEST(LoopConverterBase, PackConfigMapEntry) {
    EXPECT_EQ(loopdevices::TCrvaConv::PackConfigMapEntry({12, 0xFF, 0, 0}, 0x0305, 7),
              (std::array<std::uint8_t, 4>{0xFB, 0x05, 7, 12}));
}

// ------------------------------------------------------------------------------------------ uploads

class UploadTest : public TwoLoopTest {
  protected:
    void Put(const std::string& name, const Bytes& b) { PutFile(kCab, kSlot, name + ".RCV", b); }
};

TEST_F(UploadTest, ReadersFillTheInstalledDevicesAndFlags) {
    AddWork("ACTVERS.DB", {{"Cabinet Number", kCab},
                           {"Slot Position", kSlot},
                           {"DOV Type", "Q-QUIL1"},
                           {"Function Flag", "L"},
                           {"Data Type", 1},
                           {"Device Address", 3}});
    Bytes serials(2048, 0);
    for (auto [at, bytes] :
         {std::pair{4 * 3, Bytes{0x87, 0x12, 0xD6, 0x87}}, std::pair{1024 + 4 * 130, Bytes{7, 0, 0, 1}},
          std::pair{4 * 128, Bytes{7, 0, 0, 2}}})
        std::copy(bytes.begin(), bytes.end(), serials.begin() + at);
    Put("SERIALSA", serials);
    Bytes satoda(1024, 0);
    satoda[512 + 2 * 130 + 1] = 12;  // loop 2: 12 becomes 262
    satoda[2 * 3 + 1] = 1;
    Put("SATODA", satoda);
    Bytes devper(512, 0);
    devper[256 + 130] = 23;
    Put("DEVPERSA", devper);
    Bytes curmap(2048, 0);
    for (std::size_t k = 0; k < 4; ++k) curmap[4 * 3 + k] = Bytes{0x20, 0x01, 0x05, 0x7F}[k];
    curmap[1024 + 4 * 130] = 0x18;  // valid and balanced
    Put("CURMAP", curmap);
    Bytes ready(64, 0);
    ready[16] = 0x80;
    Put("READYCOM", ready);
    Bytes timers(512, 0);
    timers[256 + 2 * 2 + 1] = 200;
    Put("MTYMSA", timers);
    Bytes info(60, 0);
    info[9] = 1;
    Put("EECRDINF", info);
    for (const char* missing : {"HTYSA", "UPASENS", "ALMVRFY", "CORRMTRX"})
        prompt_.ExpectMessageContaining(std::string(missing) + ".RCV not found.");
    TDLCConv2 c(2, context_);
    c.Cabinet = kCab;
    c.Slot = kSlot;
    c.ConvertUploadedTables();

    EXPECT_EQ(
        Select("SELECT \"Short Address\", \"Device Address\", \"Serial Number\", \"Base\", \"Balance EOL\", "
               "\"Map\", \"Chain Next Short Address\", \"Chain Level\" FROM \"ACTSENS.DB\""),
        (std::vector<std::vector<std::string>>{{"3", "1", "0712345673", "2", "False", "8319", "1", "5"}}));
    EXPECT_EQ(
        Select(
            "SELECT \"Loop Number\", \"Short Address\", \"Device Address\", \"Personality Code\", \"Timer\", "
            "\"Balance EOL\", \"Ready Com\" FROM \"ACTMOD.DB\" ORDER BY \"Loop Number\""),
        (std::vector<std::vector<std::string>>{{"1", "128", "0", "0", "0", "False", "True"},
                                               {"2", "130", "262", "23", "75", "True", "False"}}));
    EXPECT_EQ(Select("SELECT \"Loop1Balanced\", \"Loop2Balanced\" FROM \"LPC.DB\""),
              (std::vector<std::vector<std::string>>{{"False", "True"}}));
    EXPECT_EQ(Select("SELECT \"Loop1 Mapping\", \"Loop2 Mapping\" FROM \"ACTVERS.DB\""),
              (std::vector<std::vector<std::string>>{{"True", "False"}}));
}

TEST_F(UploadTest, ABadUploadLeavesTheInstalledDevicesAsTheyWere) {
    AddInstalled(false, kCab, kSlot, 1, 1, 5, "0712345675");
    TDLCConv2 c(2, context_);
    c.Cabinet = kCab;
    c.Slot = kSlot;
    // Nothing uploaded, then an upload without its serial numbers: each said as the user knows it.
    for (const char* expected : {kNothingUploadedText, "The upload of this loop controller is incomplete"}) {
        try {
            c.ConvertUploadedTables();
            ADD_FAILURE() << "converted without " << expected;
        } catch (const loopdevices::ELoopTableError& e) {
            EXPECT_EQ(std::string(e.what()).rfind(expected, 0), 0u) << e.what();
        }
        Put("HTYSA", Bytes(512, 0));
    }
    Put("SERIALSA", Bytes(2048, 0));
    Put("CURMAP", Bytes(100, 0));
    EXPECT_THROW(c.ConvertUploadedTables(), loopdevices::ELoopTableError);  // CURMAP cut short
    EXPECT_EQ(Select("SELECT \"Serial Number\" FROM \"ACTSENS.DB\"").size(), 1u);
    // A table of a gigabyte and a half is no loop controller's: it is refused by its size before it is
    // read, with the memory of the read bounded.
    Put("CURMAP", Bytes(2048, 0));
    std::filesystem::resize_file(c.GetUploadFileName("CURMAP", false), 1536ull << 20);  // sparse
    EXPECT_LT(qor::test::PeakMemoryGrowth([&] { c.ConvertUploadedTables(); }), 16u << 20);
    try {
        c.ConvertUploadedTables();
        ADD_FAILURE() << "the upload was read";
    } catch (const loopdevices::ELoopTableError& e) {
        EXPECT_STREQ(
            e.what(),
            "The uploaded table CURMAP.RCV is 1610612736 bytes long, more than any loop controller's "
            "table (at most 1048576 bytes): the installed devices are left as they were.");
    }
    EXPECT_EQ(Select("SELECT \"Serial Number\" FROM \"ACTSENS.DB\"").size(), 1u);
}

// The upload conversion window converts inside a change of its own over the same tables, so that a
// cancelled or failed run leaves the previous rows: the readers join that change instead of refusing it.
TEST_F(UploadTest, TheReadersJoinTheChangeOfTheWindowThatRunsThem) {
    AddInstalled(false, kCab, kSlot, 1, 1, 5, "0712345675");
    Bytes serials(2048, 0);
    for (std::size_t k = 0; k < 4; ++k) serials[4 * 3 + k] = Bytes{7, 0, 0, 3}[k];
    Put("SERIALSA", serials);
    TDLCConv2 c(2, context_);
    c.Cabinet = kCab;
    c.Slot = kSlot;
    const std::vector<std::string> tables = {"ACTMOD.DB", "ACTSENS.DB", "ACTVERS.DB", "LPC.DB"};
    for (const bool commit : {false, true}) {
        SCOPED_TRACE(commit);
        for (const char* missing : {"HTYSA", "SATODA", "DEVPERSA", "CURMAP", "READYCOM", "UPASENS",
                                    "EECRDINF", "ALMVRFY", "CORRMTRX", "MTYMSA"})
            prompt_.ExpectMessageContaining(std::string(missing) + ".RCV not found.");
        core::RowChange change("TAV_WORK", tables, false);
        c.ConvertUploadedTables();
        if (commit) change.Commit();
    }
    prompt_.VerifyDone();
    EXPECT_EQ(Select("SELECT \"Serial Number\" FROM \"ACTSENS.DB\""),
              (std::vector<std::vector<std::string>>{{"0700000034"}}));
}

TEST(UploadDecoding, CurrentMapEntriesOfEveryForm) {
    struct Case {
        Bytes entry;
        bool valid, balance;
        int map, next, level;
    };
    const std::vector<Case> cases = {
        {{0x20, 0x01, 0x05, 0x7F}, true, false, 0x207F, 1, 5},      // bit 5
        {{0x17, 0xFF, 0x02, 0x01}, true, false, 0x1701, 0x7FF, 2},  // bit 4, chain bits 8-10
        {{0x38, 0x00, 0x00, 0x00}, true, true, 0x3800, 0, 0},       // balanced end of line
        {{0x0F, 0x10, 0x03, 0x04}, false, false, 0, 0, 0},          // neither bit: not valid
    };
    for (const Case& k : cases) {
        TUploadFiles files;
        Bytes serials(1024, 0), curmap(1024, 0);
        serials[4 * 9] = 7;
        serials[4 * 9 + 3] = 1;
        std::copy(k.entry.begin(), k.entry.end(), curmap.begin() + 4 * 9);
        files["SERIALSA"] = serials;
        files["CURMAP"] = curmap;
        const TUploadResult r = ParseUploadedTables(false, files);
        ASSERT_EQ(r.devices.size(), 1u);
        EXPECT_EQ(r.devices[0].map, k.map);
        EXPECT_EQ(r.devices[0].chainNext, k.next);
        EXPECT_EQ(r.devices[0].chainLevel, k.level);
        EXPECT_EQ(r.devices[0].balance, k.balance);
        EXPECT_EQ(r.loop1Balanced, k.balance);
    }
}

// A serial entry's number past seven digits makes no ten-digit serial: the installed device keeps its first
// ten characters, which its table holds (the whole text, of eleven, made the saved version one its own
// import refused). A number of seven digits keeps its check digit.
TEST(UploadDecoding, ASerialNumberPastSevenDigitsKeepsTheTenCharactersItsTableHolds) {
    const std::vector<std::pair<Bytes, std::string>> cases = {
        {{0x07, 0x98, 0x96, 0x7F}, "0799999998"},  // 9999999, the largest of seven digits
        {{0x07, 0x98, 0x96, 0x80}, "0710000000"},  // 10000000: "07100000000" and its check digit cut
        {{0x07, 0xFF, 0xFF, 0xFF}, "0716777215"},
    };
    for (const auto& [entry, serial] : cases) {
        TUploadFiles files;
        Bytes serials(1024, 0);
        std::copy(entry.begin(), entry.end(), serials.begin() + 4 * 9);
        files["SERIALSA"] = serials;
        const TUploadResult r = ParseUploadedTables(false, files);
        ASSERT_EQ(r.devices.size(), 1u);
        EXPECT_EQ(r.devices[0].serial, serial);
    }
}

// ------------------------------------------------------------------------------------- single loop

TEST_F(TwoLoopTest, SingleLoopTakesEveryDeviceWithoutMappingAndReportsTheMismatch) {
    Exec("TAV_WORK", "UPDATE \"PV_PROJ.DB\" SET \"Alarm Silence Response\" = 3");
    AddSensor(kCab, kSlot, 1, "0700000011", {{"CCU Index", 9}});
    AddModuleRow(kCab, kSlot, 130, "0700000028", {{"Tav Index", 136}});
    TDLCConv c(0, context_);
    c.Cabinet = kCab;
    c.Slot = kSlot;
    int done = 0;
    c.OnTableDone = [&] { ++done; };
    EXPECT_TRUE(c.MatchActualDevices());
    c.Convert();
    EXPECT_EQ(done, 13);
    EXPECT_EQ(ReadTable(kCab, kSlot, "INSTATDA")[1], 9);
    EXPECT_EQ(ReadTable(kCab, kSlot, "INSTATDA")[130], 19);
    // Type 136 under silence response 3 keeps its row-6 bit on the single-loop controller.
    EXPECT_EQ(ReadTable(kCab, kSlot, "CORRMTRX")[192 + 130 / 8], 0x80 >> (130 % 8));
    EXPECT_EQ(ReadTable(kCab, kSlot, "EECRDINF").size(), 59u);
    EXPECT_EQ(ReadTable(kCab, kSlot, "DEVPER").size(), 512u);
    EXPECT_EQ(ReadTable(kCab, kSlot, "EOLDA"), Bytes(750, 0));
}

// ---------------------------------------------------------------------------------- analog and Vun

TEST_F(TwoLoopTest, AnalogLevelsDecideTheTablesAndTheirForms) {
    Exec("TAV_WORK", "UPDATE \"CABINET.DB\" SET \"ZAS Code Version\" = '01.00.00'");
    AddModuleRow(kCab, kSlot, 150, "",
                 {{"Personality Code", 44}, {"Tav Index", 201}, {"Max Delta Count", 6}});
    AddSensor(kCab, kSlot, 20, "", {{"Sensitivity", 2}, {"Pre Alarm", 1}});
    struct Case {
        int level;
        bool extra;
        std::size_t behaviour;
        std::string text;
        Bytes sens;
    };
    for (const Case& k : {Case{102, false, 256, "000000", {2, 0}}, Case{104, true, 512, "040000", {18, 0}},
                          Case{100, false, 256, "010000", {2, 0}}}) {
        SCOPED_TRACE(k.level);
        std::filesystem::remove_all(Folder(kCab, kSlot));
        TSysSensConv c(k.level, 2, context_);
        c.Cabinet = kCab;
        c.Slot = kSlot;
        c.Convert();
        EXPECT_TRUE(FolderIsPrivate(kCab, kSlot));
        EXPECT_EQ(Exists(kCab, kSlot, "EEResPDO"), k.extra);
        EXPECT_EQ(ReadTable(kCab, kSlot, "DEVBHVDA").size(), k.behaviour);
        const Bytes info = ReadTable(kCab, kSlot, "EECRDINF");
        EXPECT_EQ(SliceOrEmpty(info, 30, 3),
                  (Bytes{static_cast<std::uint8_t>(std::stoi(k.text.substr(0, 2))), 0, 0}));
        EXPECT_EQ(SliceOrEmpty(ReadTable(kCab, kSlot, "ASENSINX"), 40, 2), k.sens);
        EXPECT_TRUE(Exists(kCab, kSlot, "ANALGLVL"));
        if (k.extra) {
            EXPECT_EQ(ReadTable(kCab, kSlot, "EEResPDO"), Bytes(48, 0));  // personality 44 sets no bit
        }
    }
    // A cancel after DEVTYPDA leaves the later tables and the market files unwritten.
    std::filesystem::remove_all(Folder(kCab, kSlot));
    TSysSensConv c(100, 2, context_);
    c.Cabinet = kCab;
    c.Slot = kSlot;
    int asked = 0;
    c.CancelQuery = [&] { return ++asked == 2; };
    c.Convert();
    EXPECT_TRUE(Exists(kCab, kSlot, "DEVTYPDA"));
    EXPECT_FALSE(Exists(kCab, kSlot, "ASENSINX"));
    EXPECT_FALSE(Exists(kCab, kSlot, "ANALGLVL"));
}

// The conversion run plans a controller's steps by its kind and level before it starts: every converter
// reports exactly as many tables as that, so the loop gauge neither stops short nor fills early.
TEST_F(TwoLoopTest, EachConverterReportsTheStepsTheRunPlansForIt) {
    Exec("TAV_WORK", "UPDATE \"CABINET.DB\" SET \"VUNX Code Version\" = '02.00.00'");
    AddSensor(kCab, kSlot, 20, "0700000011");
    AddModuleRow(kCab, kSlot, 150, "0700000028");
    struct Case {
        std::uint8_t kind;
        int level;
        int market = 1;
        const char* marketName = nullptr;  // with its key mask, when not the project's market
        std::int64_t keyMask = 0;
    };
    for (const Case& k :
         {Case{kind::kSingleLoopCorvel, 0}, Case{kind::kTwoLoopCorvel, 1}, Case{kind::kTwoLoopCorvel, 2},
          Case{kind::kNewerTwoLoopCorvel, 3}, Case{kind::kTwoLoopCorvel, 4}, Case{kind::kTwoLoopCorvel, 5},
          Case{kind::kTwoLoopCorvel, 3, 12}, Case{kind::kTwoLoopCorvel, 5, 13},
          Case{kind::kAnalogAddressable, 100}, Case{kind::kAnalogAddressable, 101},
          Case{kind::kAnalogAddressable1, 103}, Case{kind::kAnalogAddressable, 104},
          Case{kind::kAnalogAddressable1, 105},
          Case{kind::kVunLoop, 203, 5, "European", 4}}) {  // a market of the Vun family
        SCOPED_TRACE(std::to_string(k.kind) + " at " + std::to_string(k.level) + " in market " +
                     std::to_string(k.market));
        auto context = context_;
        context.marketID = k.market;
        if (k.marketName) {
            context.marketName = k.marketName;
            context.marketKeyMask = k.keyMask;
        }
        EXPECT_EQ(ConvertFresh(k.kind, k.level, context), Planned(k.kind, k.level, k.market >= 12));
    }
}

// Every loop-controller family under each of its shipped code versions, against the library's own version
// and compatibility rows: the level the run builds it at and the market folder its files come from, or the
// error that names the module and its version when the version is not the market's; then the controller
// built in every market of the installation that may run that version, every table of its plan, with that
// market's own files, and refused with that error in every other.
TEST_F(TwoLoopTest, EachFamilysVersionsGiveItsLevelAndMarketFolderFromTheShippedRows) {
    struct Case {
        const char* type;
        const char* codeName;
        const char* version;
        const char* market;
        std::uint8_t kind;
        int level;
        const char* folder;
        const char* refusal = nullptr;  // the start of the error in `market`, which may not run the version
    };
    const Case cases[] = {
        {"Q-FREL", "LPC", "01.40.00", "US Market Local", kind::kSingleLoopCorvel, 0, "03_00_00"},
        {"Q-QUIL", "LPC", "01.50.00", "US Market Local", kind::kSingleLoopCorvel, 0, "03_00_00"},
        {"Q-FREL", "LPC", "02.50.00", "Asia Pacific", kind::kTwoLoopCorvel, 1, "03_00_00"},
        {"Q-FREL1", "QUI1", "02.00.00", "US Market Local", kind::kTwoLoopCorvel, 1, "03_50_00"},
        {"Q-QUIL1", "QUI1", "02.00.00", "European", kind::kTwoLoopCorvel, 1, "03_50_00"},
        {"Q-TOLK", "ZAS", "01.00.00", "US Market Local", kind::kAnalogAddressable, 100, "03_00_00"},
        {"Q-TOLK", "ZAS", "02.00.00", "US Market Local", kind::kAnalogAddressable, 104, "03_50_00"},
        {"Q-TOLK1", "TOL1", "01.00.00", "US Market Local", kind::kAnalogAddressable1, 100, "03_00_00"},
        {"Q-TOLK1", "TOL1", "02.00.00", "US Market Local", kind::kAnalogAddressable1, 104, "03_50_00"},
        {"Q-VUND", "VUNX", "02.00.00", "Australian", kind::kVunLoop, 3, "03_50_00"},
        {"Q-VUNS", "VUNX", "02.00.00", "US Market Local", kind::kVunLoop, 3, "03_50_00",
         "The Q-VUNS in Cabinet 12 Slot 4 has the application code version 02.00.00, which is not released "
         "for the market \"US Market Local\""},
        {"Q-VUNS", "VUNX", "02.00.00", "European", kind::kVunLoop, 3, "03_50_00"},
        {"Q-VUNS", "VUNX", "01.00.00", "European", kind::kVunLoop, 1, "03_50_00"},
        {"Q-VUND", "VUNX", "01.00.00", "US Market Local", kind::kVunLoop, 1, "03_50_00",
         "The Q-VUND in Cabinet 12 Slot 4 has the application code version 01.00.00, which is not released "
         "for the market \"US Market Local\""},
    };
    struct Market {
        std::string name, directory;
        std::int64_t mask = 0;
    };
    std::vector<Market> markets;
    {
        db::Query q("TAV_GLOBAL",
                    "SELECT \"Market Place Name\", \"Directory\", \"Device Bit\" FROM \"MARKET.DB\"");
        q.OpenForEach([&] {
            markets.push_back({q.Fields(0).AsString(), q.Fields(1).AsString(),
                               std::int64_t{1} << (q.Fields(2).AsInteger() - 1)});
        });
    }
    ASSERT_EQ(markets.size(), 10u);
    // The shipped files of the two data versions are alike; here the older ones differ, so that a controller
    // given the other version's files is caught.
    for (const Market& m : markets)
        for (const char* name : {"SENSTAB0.TRN", "ANLGLVL0.TRN"}) {
            const auto path = installation_->Root() / "GLOBAL" / "MARKET" / m.directory / "03_00_00" / name;
            std::ifstream in(path, std::ios::binary);
            Bytes bytes{std::istreambuf_iterator<char>(in), {}};
            in.close();
            for (auto& b : bytes) b = static_cast<std::uint8_t>(~b);
            std::ofstream(path, std::ios::binary | std::ios::trunc)
                .write(reinterpret_cast<const char*>(bytes.data()),
                       static_cast<std::streamsize>(bytes.size()));
        }
    auto contextIn = [this](const std::string& market, std::int64_t mask) {
        auto context = context_;
        context.marketName = market;
        const auto row = loopdevices::ReadMarketRow(market, db::Session::Default());
        EXPECT_TRUE(row.found) << market;
        context.marketID = row.id;
        context.marketKeyMask = mask;
        return context;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.version + " in " + c.market);
        const char* association = c.kind == kind::kVunLoop ? "Q-VUNX"
                                  : c.kind == kind::kAnalogAddressable || c.kind == kind::kAnalogAddressable1
                                      ? "Q-TOLK"
                                      : "Q-BEMR";
        Exec("TAV_WORK", "UPDATE \"DOV.DB\" SET \"DOV Type\" = ?1", {c.type});
        Exec("TAV_WORK",
             "UPDATE \"CABINET.DB\" SET " + db::QuoteIdent(std::string(c.codeName) + " Code Version") +
                 " = ?1",
             {c.version});
        // The other Corvel generation's code goes with the other data version.
        if (std::string(c.codeName) == "LPC")
            Exec("TAV_WORK", "UPDATE \"CABINET.DB\" SET \"QUI1 Code Version\" = '02.00.00'");
        if (std::string(c.codeName) == "QUI1")
            Exec("TAV_WORK", "UPDATE \"CABINET.DB\" SET \"LPC Code Version\" = '01.50.00'");
        const TNewDOVToConvert item = MakeWorkList({{kCab, kSlot, kind::kTwoLoopCorvel}}, 0).front();
        EXPECT_EQ(item.Kind, c.kind);
        EXPECT_EQ(item.Level, c.level);

        const auto caseMarket =
            std::find_if(markets.begin(), markets.end(), [&](const Market& m) { return m.name == c.market; });
        ASSERT_NE(caseMarket, markets.end());
        try {
            EXPECT_EQ(loopdevices::MarketVersionFolder(contextIn(c.market, caseMarket->mask), kCab, kSlot,
                                                       association, c.codeName),
                      c.folder);
            EXPECT_EQ(c.refusal, nullptr);
        } catch (const loopdevices::ELoopTableError& e) {
            ASSERT_NE(c.refusal, nullptr) << e.what();
            EXPECT_EQ(std::string(e.what()).rfind(c.refusal, 0), 0u) << e.what();
        }
        const auto key = Select(
            "SELECT \"Market Key\" FROM \":TAV_GLOBAL:MVERSION.DB\" WHERE \"Association\" = ?1 AND "
            "\"Version\" = "
            "?2 AND \"Data Type\" = 0",
            {association, c.version});
        ASSERT_EQ(key.size(), 1u);
        for (const Market& m : markets) {
            SCOPED_TRACE(m.name);
            const auto context = contextIn(m.name, m.mask);
            if ((std::stoll(key[0][0]) & m.mask) == 0) {
                EXPECT_THROW(ConvertFresh(item.Kind, item.Level, context), loopdevices::ELoopTableError);
                EXPECT_FALSE(std::filesystem::exists(Folder(kCab, kSlot) / "ALTSENS.TRN"));
                continue;
            }
            EXPECT_EQ(ConvertFresh(item.Kind, item.Level, context), Planned(item.Kind, item.Level));
            // The market's own files, from the folder of the version's CPU data: its sensitivity table, or
            // an analog controller's level table.
            const bool analog = c.kind == kind::kAnalogAddressable || c.kind == kind::kAnalogAddressable1;
            std::ifstream in(installation_->Root() / "GLOBAL" / "MARKET" / m.directory / c.folder /
                                 (analog ? "ANLGLVL0.TRN" : "SENSTAB0.TRN"),
                             std::ios::binary);
            const Bytes source{std::istreambuf_iterator<char>(in), {}};
            EXPECT_FALSE(source.empty());
            EXPECT_EQ(ReadTable(kCab, kSlot, analog ? "ANALGLVL" : "ALTSENS"), source);
        }
    }
}

// One run's builder reads the market library once for all its controllers and converts each from the
// match it just made: two controllers whose cabinets run code versions with market files in different
// folders, one with its detector installed and one without, get from the run exactly the files each gets
// from a converter of its own.
TEST_F(TwoLoopTest, TheRunsControllersGetTheFilesOfTheirOwnVersionAndMatch) {
    constexpr int kOtherCab = 13;
    AddController(kOtherCab, kSlot, {{"Dual Loop Flag", true}}, {{"LPC Code Version", "02.50.00"}});
    Exec("TAV_WORK", "UPDATE \"DOV.DB\" SET \"DOV Type\" = 'Q-FREL'");
    Exec("TAV_WORK",
         "UPDATE \"CABINET.DB\" SET \"LPC Code Version\" = '02.00.00' WHERE \"Cabinet Number\" = ?1", {kCab});
    // The two data versions' sensitivity tables differ, so that a controller given the other's is caught.
    const auto older = installation_->Root() / "GLOBAL" / "MARKET" / "USLOCAL" / "03_00_00" / "SENSTAB0.TRN";
    Bytes inverted;
    {
        std::ifstream in(older, std::ios::binary);
        inverted.assign(std::istreambuf_iterator<char>(in), {});
    }
    ASSERT_FALSE(inverted.empty());
    for (auto& b : inverted) b = static_cast<std::uint8_t>(~b);
    std::ofstream(older, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(inverted.data()), static_cast<std::streamsize>(inverted.size()));
    for (const int cabinet : {kCab, kOtherCab}) {
        AddSensor(cabinet, kSlot, 1, "0712345675");
        AddModuleRow(cabinet, kSlot, 130, "0712345682");
    }
    AddInstalled(false, kCab, kSlot, 1, 1, 7, "0712345675");

    auto items =
        MakeWorkList({{kCab, kSlot, kind::kTwoLoopCorvel}, {kOtherCab, kSlot, kind::kTwoLoopCorvel}}, 0);
    ASSERT_EQ(items.size(), 2u);
    auto files = [&](int cabinet) {
        std::map<std::string, Bytes> bytes;
        for (const auto& e : std::filesystem::directory_iterator(Folder(cabinet, kSlot))) {
            std::ifstream in(e.path(), std::ios::binary);
            bytes[e.path().filename().string()] = Bytes(std::istreambuf_iterator<char>(in), {});
        }
        return bytes;
    };
    struct QuietProgress final : IConversionProgress {
        void Report(ConversionStep) override {}
        bool StepCpuProgress() override { return false; }
        bool StepItemProgress() override { return false; }
        bool Cancelled() const override { return false; }
        void Cancel() override {}
    } progress;
    TLoopTableBuilder builder(BuilderRole::TwoLoopCorvel,
                              std::make_shared<loopdevices::TConversionContext>(context_));
    for (auto& item : items) {
        EXPECT_EQ(item.Kind, kind::kTwoLoopCorvel);
        TBuildCall call{item, progress};
        EXPECT_FALSE(builder.MatchActualDevices(call));
        builder.Build(call);
    }
    const auto run = files(kCab), otherRun = files(kOtherCab);
    EXPECT_TRUE(otherRun.at("ALTSENS.TRN") == inverted);
    EXPECT_FALSE(run.at("ALTSENS.TRN") == inverted);

    for (const auto& item : items) {
        SCOPED_TRACE(item.Cabinet);
        std::filesystem::remove_all(Folder(item.Cabinet, kSlot));
        auto c = MakeConverter(item.Kind, item.Level, context_);
        c->Cabinet = item.Cabinet;
        c->Slot = kSlot;
        c->Convert();
        const auto fresh = files(item.Cabinet);
        const auto& built = item.Cabinet == kCab ? run : otherRun;
        EXPECT_EQ(fresh.size(), built.size());
        for (const auto& [name, bytes] : fresh)
            EXPECT_TRUE(built.count(name) && built.at(name) == bytes) << name;
    }
}

TEST(VunEntries, AddressesMapToEntries) {
    for (auto [address, entry] :
         {std::pair{999, -1}, std::pair{1000, 0}, std::pair{1001, 1}, std::pair{1127, 127},
          std::pair{2000, 128}, std::pair{2127, 255}, std::pair{2128, 0}})
        EXPECT_EQ(TLoopConvObj::EntryOf(address), entry) << address;
    // Two address banks: a second-bank address, as a key (n above 127) or stored (3001 and up for loop 1,
    // 4001 and up for loop 2), takes the entry of its first-bank device on its own loop.
    for (auto [address, entry] :
         {std::pair{999, -1}, std::pair{1000, 0}, std::pair{1005, 5}, std::pair{1132, 5}, std::pair{3005, 5},
          std::pair{3127, 127}, std::pair{1127, 127}, std::pair{2000, 128}, std::pair{2005, 133},
          std::pair{2132, 133}, std::pair{4005, 133}, std::pair{4127, 255}, std::pair{5001, 0}})
        EXPECT_EQ(TLoopConvObj::EntryOf(address, true), entry) << address;
}

TEST_F(TwoLoopTest, VunCodeLevelWidensTheCorrelationTables) {
    for (auto [rank, corr, lcorr] : {std::tuple{2, 224u, 192u}, std::tuple{3, 448u, 384u}}) {
        Exec("TAV_GLOBAL", "DELETE FROM \"MVERSION.DB\" WHERE \"Association\" = 'Q-VUNX'");
        AddGlobal("MVERSION.DB", {{"Association", "Q-VUNX"},
                                  {"Version", "01.00.00"},
                                  {"Data Type", 0},
                                  {"Recommended", rank},
                                  {"Market Key", 255}});
        Exec("TAV_WORK", "UPDATE \"CABINET.DB\" SET \"VUNX Code Version\" = '01.00.00'");
        std::filesystem::remove_all(Folder(kCab, kSlot));
        TVunConv c(context_);
        c.Cabinet = kCab;
        c.Slot = kSlot;
        int done = 0;
        c.OnTableDone = [&] { ++done; };
        c.Convert();
        EXPECT_EQ(c.CodeLevel(), 200 + rank);
        EXPECT_TRUE(FolderIsPrivate(kCab, kSlot));
        EXPECT_EQ(done, 12);
        EXPECT_EQ(ReadTable(kCab, kSlot, "CORRMTRX").size(), corr);
        EXPECT_EQ(ReadTable(kCab, kSlot, "LCORRMTR").size(), lcorr);
        EXPECT_EQ(ReadTable(kCab, kSlot, "EECRDINF")[7], 2);
        EXPECT_TRUE(Exists(kCab, kSlot, "anlgcort"));
    }
}

}  // namespace

}  // namespace qor::paneldb::test
