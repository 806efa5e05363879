// The global data section: byte for byte at the newest layout, field presence and size at every gate,
// the project values the panel reads differently (delays, timeouts), the right-to-left user labels, and
// what the layout cannot hold.
#include <gtest/gtest.h>

#include <functional>

#include "DataSectionsFixture.h"
#include "paneldb/cpuimage/GlobalData.h"

namespace qor::paneldb::test {
namespace {

class GlobalDataTest : public DataSectionsFixture {
  protected:
    GlobalDataTest() {
        SetProject({{"AC Power Fail Delay", 50000},
                    {"SW Inhibit", 7},
                    {"Page Inhibit", 8},
                    {"Waterflow Silence", true},
                    {"Drill Cut Off", 9},
                    {"User Timeout Period", 3},
                    {"User Label1", "Lobby"},
                    {"User Label2", "Not this one"},
                    {"New User Label2", db::Bytes{'A', 'n', 'n', 'e', 'x'}},
                    {"Drill Response", 2},
                    {"Alarm Silence Response", 3},
                    {"Degraded Mode", false},
                    {"DOVOptions", 4},
                    {"Buzzer Reminder Timer", 86400},
                    {"RestoreEventOnDisable", 1},
                    {"OtherOptions", 0x1FF},
                    {"Scroll Rate", 5},
                    {"DepletedBatteryDuration", 2},
                    {"Primary LGID", 1033}});
        // Nine cabinets: the ninth has display filters, the second a classic port 1, the third a classic
        // port 2; port type 2 is not one.
        for (int c = 1; c <= 9; ++c) {
            Row more;
            if (c == 9) more.push_back({"Display Filters", 3});
            if (c == 2) more.push_back({"Port 1 Type", 1});
            if (c == 3) more.push_back({"Port 2 Type", 3});
            if (c == 4) more.push_back({"Port 1 Type", 2});
            AddCabinet(c, more);
        }
        AddModule(2, 4, "Q-HEB", 5);
        AddModule(1, 7, "Q-HEB", 6);
    }

    std::vector<std::uint8_t> Section(std::int32_t version) {
        TGlobalDataSection section;
        TCpuBuild b = Build(version);
        return Run(section, b);
    }
};

TEST_F(GlobalDataTest, TheNewestLayoutByteForByte) {
    ExpectedBytes e;
    e.U16(833).U16(7).U16(8).U16(1).U16(9);  // 50000 s of AC power-fail delay in whole minutes
    e.U64(0x100).U64(0x2).U64(0x4);          // row 9, cabinet 2, cabinet 3
    e.U16(2).U8(1).U8(6).U8(2).U8(5).Zeros(124);
    e.U16(0).Zeros(128);  // no fire-fighter telephone unit
    e.U16(15);            // a user timeout of 3 counts as 15
    e.Text("Lobby", 44).Text("Annex", 44);
    e.U16(2 * 4 + 3);
    e.U16(1 | 4);  // not degraded, or-ed with the options
    e.U32(86400).U16(0);
    // The module type library: group 1 (the power supply) and group 10 (the dialers) have their own
    // messages; every other group keeps the defaults.
    for (int g = 0; g < 20; ++g) e.U16(g == 1 ? 602 : g == 10 ? 605 : 601);
    for (int g = 0; g < 20; ++g) e.U16(g == 1 ? 610 : g == 10 ? 613 : 609);
    e.U8(1).U8(0xFF).U8(5).U8(0).U16(2 * 60 - 1).Text("Battery Depleted", 22);
    EXPECT_EQ(Section(0x8313), e.bytes);
}

TEST_F(GlobalDataTest, EveryGateHasItsFieldsAndSize) {
    struct Case {
        std::int32_t version;
        std::size_t size;
        std::uint16_t acDelay;  // offset 0
        int degraded;           // the word at 386, -1 when absent
    };
    const std::vector<Case> cases = {
        {0x7E01, 386, 43200, -1}, {0x7F00, 388, 43200, 1}, {0x8100, 392, 43200, 1}, {0x8201, 474, 43200, 1},
        {0x8203, 474, 43200, 1},  {0x8204, 474, 43200, 1}, {0x8300, 474, 43200, 1}, {0x8301, 474, 43200, 1},
        {0x8302, 476, 43200, 5},  {0x8305, 476, 833, 5},   {0x8306, 476, 833, 5},   {0x8312, 502, 833, 5},
        {0x8313, 502, 833, 5}};
    ASSERT_EQ(cases.size(), kGates.size());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        const auto bytes = Section(c.version);
        ASSERT_EQ(bytes.size(), c.size);
        EXPECT_EQ(bytes.size(), TGlobalData::SizeOf(c.version));
        EXPECT_EQ(bytes[0] << 8 | bytes[1], c.acDelay);
        if (c.degraded >= 0) {
            EXPECT_EQ(bytes[386] << 8 | bytes[387], c.degraded);
        }
        // The fault messages start after the buzzer reminder and a zero word.
        if (c.version >= 0x8201) {
            EXPECT_EQ(bytes[394] << 8 | bytes[395], 601);
        }
    }
}

TEST_F(GlobalDataTest, AZeroPowerFailDelayCountsAsFifteenSeconds) {
    SetProject({{"AC Power Fail Delay", 0}});
    EXPECT_EQ(Section(0x8302)[1], 15);
    EXPECT_EQ(Section(0x8305)[1], 0);  // 15 s are no whole minute
}

TEST_F(GlobalDataTest, ARightToLeftProjectReordersItsUserLabelsInItsCodePage) {
    AddGlobal("FONT.DB", {{"LGID", 1037}, {"BiDi", true}});
    qor::test::AppendRow("TAV_MLS", "LANGINFO.DB", {{"LGID", 1037}, {"CodePage", 1255}});
    SetProject({{"Primary LGID", 1037}, {"New User Label2", db::Bytes{}}, {"User Label2", "שלום"}});
    const auto bytes = Section(0x8100);
    // Windows-1255 shin, lamed, vav, final mem, in display order.
    const std::size_t label2 = 2 * 5 + 3 * 8 + 2 * 130 + 2 + 44;
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + label2, bytes.begin() + label2 + 5),
              (std::vector<std::uint8_t>{0xED, 0xE5, 0xEC, 0xF9, 0}));
}

TEST_F(GlobalDataTest, WhatTheLayoutCannotHoldStopsTheBuild) {
    struct Case {
        const char* what;
        std::function<void()> arrange, undo;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"a user label of 45 bytes",
         [] {
             SetProject({{"New User Label1", db::Bytes(45, 'y')}});
         },
         [] {
             SetProject({{"New User Label1", db::Bytes{}}});
         },
         "user label 1"},
        {"a 65th audio source unit",
         [] {
             for (int slot = 10; slot < 73; ++slot) AddModule(5, slot, "Q-HEB", slot % 29);
         },
         [] { Exec("TAV_WORK", "DELETE FROM \"DOV.DB\" WHERE \"Cabinet Number\" = 5"); },
         "65 modules of type Q-HEB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.arrange();
        try {
            Section(0x8313);
            ADD_FAILURE() << "built";
        } catch (const ECpuLayoutError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
        c.undo();
        EXPECT_EQ(Section(0x8313).size(), 502u);
    }
}

}  // namespace
}  // namespace qor::paneldb::test
