// The modules' configuration strings byte for byte: each kind, its framing and display byte, the
// templates it copies, and the project rows the audio unit, amplifier and fire-fighter telephone gather.
#include <gtest/gtest.h>

#include "CabinetConfigFixture.h"
#include "paneldb/cpuimage/AudioConfigStrings.h"
#include "workspace/ProjectPasswords.h"
#include "workspace/ProjectRows.h"

namespace qor::paneldb::test {
namespace {

class ConfigStringsTest : public CabinetConfigFixture {};

TEST_F(ConfigStringsTest, TheSimpleKindsByteForByte) {
    SetProject();
    AddModule(1, 2, "Q-FREL", 1, 3);
    AddModule(1, 3, "Q-KEL", 2, 10);
    AddModule(1, 3, "Q-LCD", 34, 0x23, 0, 0, "A");  // an LCD: a display byte, no string of its own
    AddModule(1, 4, "Q-OPS", 3, 30, 0x40);
    AddTemplate(30, "L", 0, {0x01, 0x02, 0x03});
    AddModule(1, 5, "Q-ANNSM", 4, 33, 0x05);  // no template: its bytes are zeros
    AddModule(1, 6, "Q-VUNS", 5, 8);
    AddModule(1, 7, "Q-QUIL", 6, 3);
    AddModule(1, 8, "Q-BEMR", 7, 3);
    AddModule(1, 9, "Q-PARLONP", 8, 2563);
    AddModule(1, 10, "Q-XYZ", 9, 99);
    AddModule(1, 11, "XTR-QA90", 10, 28, 0x02);
    AddTemplate(28, "L", 0, {0x10, 0x20, 0x30, 0x40});

    struct Case {
        int address;
        Bytes edition0, edition2;
    };
    const Bytes plain = {0, 1, 0};
    const std::vector<Case> cases = {
        {1, plain, plain},
        {2, {0, 0, 0xA3}, {0, 0, 0xA3}},  // the display at 34 gives 0x80 | 0x23
        {3, {3, 0x41, 0x02, 0x03, 1, 0}, {3, 0x41, 0x02, 0x03, 1, 0}},
        {4, {3, 0x05, 0, 0, 1, 0}, {3, 0x05, 0, 0, 1, 0}},
        {5, plain, plain},
        // The single-loop controllers' names follow the installation's edition.
        {6, plain, {}},
        {7, {}, plain},
        {8, plain, plain},
        {9, {}, {}},
        {10, {3, 0x12, 0x20, 0x30, 1, 0}, {3, 0x12, 0x20, 0x30, 1, 0}},
    };
    for (int edition : {0, 2}) {
        TCfgStrSettings settings = Settings();
        settings.edition = edition;
        const auto list = Strings(settings);
        for (const Case& c : cases)
            EXPECT_EQ(StringAt(*list, c.address), edition == 0 ? c.edition0 : c.edition2)
                << "address " << c.address << ", edition " << edition;
    }
}

TEST_F(ConfigStringsTest, APowerSupplyTakesItsTemplateAndTheLowBatteryPreference) {
    SetProject();
    AddModule(1, 3, "Q-PS/M", 1, 257, 0x01);
    AddModule(1, 4, "Q-PS/M", 2, 256, 0x00);
    Bytes t;
    for (int i = 0; i < 24; ++i) t.push_back(static_cast<std::uint8_t>(100 + i));
    AddTemplate(257, "L", 0, t);
    AddTemplate(256, "L", 0, t);
    for (bool lowBattery : {false, true}) {
        TCfgStrSettings settings = Settings();
        settings.lowBattery = lowBattery;
        const auto list = Strings(settings);
        for (int address : {1, 2}) {
            const Bytes s = StringAt(*list, address);
            ASSERT_EQ(s.size(), 28u);
            EXPECT_EQ(s[0], 25);
            EXPECT_EQ(s[1], address == 1 ? 101 : 100);  // "Param 1" OR C0
            EXPECT_EQ(s[2], address == 1 ? 1 : 0);      // 1 only for the module value 257
            for (int i = 1; i <= 23; ++i)
                EXPECT_EQ(s[static_cast<std::size_t>(2 + i)], i == 21 && lowBattery ? 121 - 16 : 100 + i)
                    << "C" << i;
            EXPECT_EQ(s[26], 1);
            EXPECT_EQ(s[27], 0);
        }
    }
}

TEST_F(ConfigStringsTest, AZoneCardCarriesItsConfiguredZones) {
    SetProject({{"Drill Response", 2}, {"Alarm Silence Response", 1}});
    AddTemplate(29, "L", 0, {0x40});
    AddTemplate(29, "L", 2, {1, 2, 3, 4, 5, 6, 7, 8});
    AddTemplate(29, "L", 3, {0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17});
    // Zones 1 (type 2), 2 (type 0: left out), 3 (no point: left out), 4 (type 3), 5 (type 9: no template).
    AddModule(1, 3, "Q-IDC8/4", 1, 29, 1, 0);
    AddPoint(1, 3, 1, 1, 2);
    AddPoint(1, 3, 1, 2, 0);
    AddPoint(1, 3, 1, 4, 3);
    AddPoint(1, 3, 1, 5, 9);
    // A card whose eight zones are all of type 0, with the fixed verification.
    AddModule(1, 4, "Q-IDC8/4", 2, 29, 1, 1);
    for (int n = 1; n <= 8; ++n) AddPoint(1, 4, 2, n, 0);
    // A card without verification.
    AddModule(1, 5, "Q-IDC8/4", 3, 29, 0, 1);

    const auto list = Strings(Settings());
    // The market's reset time 3 and retard time 2; drill response 2 gives 1, alarm silence 1 gives 12,
    // with T0 0x40.
    Bytes first = {23, 0x23, 0x4D, 1, 2, 3, 4, 5, 6, 7, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17};
    first.insert(first.end(), 7, 0);
    first.insert(first.end(), {1, 0});
    EXPECT_EQ(StringAt(*list, 1), first);
    EXPECT_EQ(StringAt(*list, 2), (Bytes{2, 0x12, 0x4D, 1, 0}));
    EXPECT_EQ(StringAt(*list, 3), (Bytes{2, 0x00, 0x4D, 1, 0}));
}

TEST_F(ConfigStringsTest, DisplaySwitchesByParam1) {
    SetProject();
    AddTemplate(32, "A", 0, {0x0C, 0x18, 0x00, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6});
    for (int m = 1; m <= 4; ++m) AddModule(1, m + 2, "Q-OPS", m, 30);
    AddModule(1, 3, "12SW/24LED", 33, 32, 1, 0, "A");
    AddModule(1, 4, "12SW/24LED", 34, 32, 255, 0, "A");
    AddModule(1, 5, "12SW/24LED", 35, 32, 10, 0, "A");
    AddModule(1, 6, "12SW/24LED", 36, 32, 10, 0, "A");  // mixed switches without a DISPLAY.DB row
    // 23 switch values (the 24th is missing); a value above 3 keeps its two low bits.
    AddWork("DISPLAY.DB", {{"Cabinet Number", 1},
                           {"Slot Position", 5},
                           {"Switches", db::Value(Bytes{3, 2, 1, 0, 1, 1, 1, 1, 0, 0, 0, 3,
                                                        2, 2, 2, 2, 3, 3, 3, 3, 0, 1, 7})}});
    const auto list = Strings(Settings());
    const Bytes head = {9, 0x0C, 0x18, 0x00};
    auto with = [&](Bytes switches) {
        Bytes b = head;
        b.insert(b.end(), switches.begin(), switches.end());
        return b;
    };
    EXPECT_EQ(StringAt(*list, 33), with({0x55, 0x55, 0x55, 0x55, 0x55, 0x55}));
    EXPECT_EQ(StringAt(*list, 34), with({0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6}));
    EXPECT_EQ(StringAt(*list, 35), with({0xE4, 0x55, 0x03, 0xAA, 0xFF, 0x1C}));
    EXPECT_EQ(StringAt(*list, 36), with({0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6}));
    EXPECT_EQ(list->FindByAddress(33)->displayByte, 0);
}

TEST_F(ConfigStringsTest, AnAudioUnitGathersItsRowsAndThePanelPassword) {
    SetProject({{"Audio Class", "A"}});
    PutPhoneText("ENGLISH", "T");
    AddModule(1, 6, "Q-HEB", 5, 2);
    AddModule(1, 7, "Q-GROD", 6, 23);  // a telephone at the next address
    AddAudioUnitRow(1, 6, {3, 1, 1, 0, 4, 5, 6, 7},
                    {{"Memory", 4},
                     {"Remote Mic Flag", true},
                     {"Remote Mic AC Supv", false},
                     {"PreAnnounce Tone Type", 1},
                     {"Default Evac Msg", 5},
                     {"Default Alert Msg", 6},
                     {"Page Deactivation Timer", 7},
                     {"Default PreAnnounce Msg", 8},
                     {"Page Cancel Timer", 9},
                     {"Default Quiescent Msg", 10},
                     {"AudioDBVersion", "02.01.05"},
                     {"Page Trouble Timer", 11},
                     {"Aux Page Source Power", 12}});
    // Two versions of the project with passwords of their own: only this version's panel characters
    // count, and never the stored hash.
    workspace::ProjectRows rows;
    rows.Insert({.projectName = kProject, .versionNumber = kVersion});
    rows.Insert({.projectName = kProject, .versionNumber = "01.00.00"});
    workspace::ProjectPasswordStore store;
    ASSERT_TRUE(store.Set(kProject, kVersion, "AB"));
    ASSERT_TRUE(store.Set(kProject, "01.00.00", "WXYZ"));

    const auto list = Strings(Settings());
    const Bytes expected = {28, 3, 1,  1,    0,    4, 5, 6,  7,  4,   0x13, 1,   5,   6, 9, 7,
                            8,  9, 10, 0x00, 0x02, 1, 5, 11, 12, ' ', ' ',  'A', 'B', 1, 0};
    EXPECT_EQ(StringAt(*list, 5), expected);
    EXPECT_TRUE(list->FindByAddress(5)->AlwaysEven());

    // A password set before hashing is kept apart on the way, its first four characters taken.
    ASSERT_TRUE(rows.Edit(kProject, kVersion, [](db::Table& t) {
        t.FieldByName("Password").SetAsString("secret");
        t.FieldByName(workspace::kPanelPasswordField).SetAsString("");
    }));
    const Bytes again = StringAt(*Strings(Settings()), 5);
    EXPECT_EQ(Bytes(again.begin() + 25, again.begin() + 29), (Bytes{'s', 'e', 'c', 'r'}));
    EXPECT_TRUE(workspace::IsHashedProjectPassword(rows.Find(kProject, kVersion)->password));
}

TEST_F(ConfigStringsTest, AnAmplifierCarriesTheChannelListOfItsAudioUnit) {
    SetProject({{"Drill Response", 1}, {"Alarm Silence Response", 2}});
    AddModule(1, 2, "Q-HEB", 1, 2);
    AddAudioUnitRow(1, 2, {3, 1, 1, 0, 4, 5, 6, 7});
    AddTemplate(26, "L", 0, {0x32, 0x01, 0x02});
    // Four amplifiers fed by cabinet 1, each with its zone's CCU Index.
    const std::vector<std::pair<int, int>> zones = {{64, 1}, {65, 2}, {68, 3}, {70, 70}};
    for (std::size_t i = 0; i < zones.size(); ++i) {
        const int slot = static_cast<int>(3 + i), address = static_cast<int>(2 + i);
        AddModule(1, slot, "Q-ZA50", address, 26, 0x21, 1);
        AddWork("HARDZONE.DB", {{"Cabinet Number", 1},
                                {"Slot Position", slot},
                                {"Hard Zone Number", 1},
                                {"CCU Index", zones[i].first}});
    }
    // A two-slot amplifier has no zone of its own: its zone class is 0.
    AddModule(1, 7, "Q-ZA90", 6, 26, 0x21, 1);
    AddModule(1, 3, "Q-LCD", 34, 0x05, 0, 0, "A");
    const auto list = Strings(Settings());
    for (std::size_t i = 0; i <= zones.size(); ++i) {
        Bytes expected = {31, 3, 6, 6, 1, 1, 4, 5, 0, 7, 7, 0, 6, 1, 1, 2, 4, 5, 3, 7, 0, 0x32, 0x21};
        expected.push_back(static_cast<std::uint8_t>(i < zones.size() ? zones[i].second : 0));
        // Drill 1 gives 12, alarm silence 2 gives 2; the market's five timings (the last one's low byte).
        expected.insert(expected.end(), {14, 11, 12, 13, 14, 0x0F, 0x01, 0x02});
        expected.insert(expected.end(), {static_cast<std::uint8_t>(i == 0 ? 0 : 1),
                                         static_cast<std::uint8_t>(i == 0 ? 0x85 : 0)});
        EXPECT_EQ(StringAt(*list, static_cast<int>(2 + i)), expected) << "amplifier " << i;
    }
}

TEST_F(ConfigStringsTest, TheChannelList) {
    struct Case {
        std::array<std::int32_t, 8> types;
        Bytes codes, channels;
    };
    const std::vector<Case> cases = {
        {{3, 1, 1, 0, 4, 5, 6, 7}, {3, 6, 6, 1, 1, 4, 5, 0, 7, 7}, {0, 6, 1, 1, 2, 4, 5, 3, 7, 0}},
        // Without a type 1, 8 or 3: two closing entries of type code 0 and channel 0.
        {{0, 2, 4, 5, 6, 7, 0, 0}, {6, 2, 4, 5, 0, 0, 0, 7, 0, 0}, {4, 1, 2, 3, 0, 6, 7, 5, 0, 0}},
        // Type 8 pages as type 1 but sorts before it.
        {{8, 0, 0, 0, 0, 0, 0, 0}, {6, 1, 0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 1, 2, 3, 4, 5, 6, 7, 0}},
    };
    for (const Case& c : cases) {
        const TListOfTypeChann list(c.types);
        Bytes codes, channels;
        for (const auto& e : list.Entries()) {
            codes.push_back(e.typeCode);
            channels.push_back(e.channel);
        }
        EXPECT_EQ(codes, c.codes);
        EXPECT_EQ(channels, c.channels);
    }
}

TEST_F(ConfigStringsTest, AFireFighterTelephoneCarriesOneOrTwoTextBlocks) {
    AddTemplate(23, "L", 0, {1, 2, 3, 4, 5, 6});
    AddModule(1, 4, "Q-GROD", 3, 23);
    AddWork("FIREPHON.DB", {{"Cabinet Number", 1},
                            {"Slot Position", 4},
                            {"Firephone Class", 2},
                            {"Off Hook Timer", 10},
                            {"Scroll Timer", 20},
                            {"Hang Up Timer", 30},
                            {"Inactivity Timer", 40}});
    const std::string english(120, 'E');  // longer than a block: 117 bytes are taken
    PutPhoneText("ENGLISH", english);
    PutPhoneText("FRENCH", "court");  // shorter: the rest of the block is zero
    SetProject({{"Bilingual", true}, {"Secondary LGID", 1036}});
    auto block = [](const std::string& text) {
        Bytes b(117, 0);
        std::copy_n(text.begin(), std::min<std::size_t>(text.size(), 117), b.begin());
        return b;
    };
    struct Case {
        std::int32_t version;
        bool bilingual;
        std::size_t payload;
        std::uint8_t last;
    };
    for (const Case& c :
         {Case{0x8203, true, 245, 1}, Case{0x7F00, true, 245, 1}, Case{0x7EFF, true, 128, 0}}) {
        SCOPED_TRACE(c.version);
        Bytes expected = {static_cast<std::uint8_t>(c.payload), 2, 1, 2, 3, 4, 5, 6};
        const Bytes primary = block(english);
        expected.insert(expected.end(), primary.begin(), primary.end());
        expected.insert(expected.end(), {10, 20, 30, 40});
        if (c.payload == 245) {
            const Bytes secondary = block("court");
            expected.insert(expected.end(), secondary.begin(), secondary.end());
        }
        expected.insert(expected.end(), {1, c.last});
        EXPECT_EQ(StringAt(*Strings(Settings(c.version)), 3), expected);
    }
}

TEST_F(ConfigStringsTest, MissingRowsStopTheBuildNamingTheModule) {
    SetProject();
    PutPhoneText("ENGLISH", "T");
    // Cabinet 1: a complete audio unit feeding the amplifiers of the other cabinets.
    AddModule(1, 2, "Q-HEB", 1, 2);
    AddAudioUnitRow(1, 2, {1, 0, 0, 0, 0, 0, 0, 0});
    auto amplifier = [](int cabinet, int feedingCabinet, bool zone) {
        AddModule(cabinet, 4, "Q-ZA50", 3, 26, 0, feedingCabinet);
        if (zone)
            AddWork("HARDZONE.DB", {{"Cabinet Number", cabinet},
                                    {"Slot Position", 4},
                                    {"Hard Zone Number", 1},
                                    {"CCU Index", 64}});
    };
    amplifier(2, 3, true);  // cabinet 3 has no audio unit
    amplifier(4, 5, true);  // cabinet 5's audio unit has no ASM.DB row
    AddModule(5, 2, "Q-HEB", 1, 2);
    amplifier(6, 1, false);  // no zone of its own
    AddModule(7, 2, "Q-HEB", 1, 2);
    AddWork("DOV.DB", {{"Cabinet Number", 8},
                       {"Slot Position", 2},
                       {"Function Flag", "L"},
                       {"Rail Segment", 1},
                       {"DOV Type", "Q-HEB"},
                       {"DOV Address", 1},
                       {"CCU DOV Value", 2}});  // no point of its own
    AddAudioUnitRow(8, 2, {1, 0, 0, 0, 0, 0, 0, 0});
    AddWork("DOV.DB", {{"Cabinet Number", 9},
                       {"Slot Position", 2},
                       {"Function Flag", "L"},
                       {"Rail Segment", 1},
                       {"DOV Type", "Q-GROD"},
                       {"DOV Address", 1},
                       {"CCU DOV Value", 23}});

    const std::string amp = "The amplifier Q-ZA50 in slot 4 of cabinet ";
    struct Case {
        int cabinet;
        std::string message;
    };
    const std::vector<Case> cases = {
        {2, amp + "2 (rail address 3) is fed by cabinet 3, which has no Q-HEB audio unit."},
        {4,
         amp +
             "4 (rail address 3) is fed by cabinet 5, whose Q-HEB audio unit in slot 2 has no configuration "
             "(ASM.DB)."},
        {6, amp + "6 (rail address 3) has no zone (HARDZONE.DB)."},
        {7, "Invalid Q-HEB configuration for cabinet 7.\n\rContact technical services."},
        {8, "Invalid Q-HEB configuration for cabinet 8.\n\rContact technical services."},
    };
    for (const Case& c : cases) {
        try {
            Strings(Settings(0x8203, c.cabinet));
            ADD_FAILURE() << "cabinet " << c.cabinet << " was built";
        } catch (const ECfgStrError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
    // A telephone text that is missing stops the build with the file's name.
    try {
        PutPhoneText("ENGLISH", "");
        std::filesystem::remove(installation_->Global() / "TEXT" / "Q-GROD" / "01_00_00" / "ENGLISH.FFT");
        Strings(Settings(0x8203, 9));
        ADD_FAILURE() << "the telephone was built without its text";
    } catch (const ECfgStrError& e) {
        EXPECT_NE(std::string(e.what()).find("Q-GROD/01_00_00/ENGLISH.FFT"), std::string::npos) << e.what();
    }
}

}  // namespace
}  // namespace qor::paneldb::test
