// The local data section: byte for byte at the newest layout and at the module table's older form, the
// size at every gate, the key functions' command indices, the keypad displays' routings, and what the
// layout cannot hold.
#include <gtest/gtest.h>

#include "DataSectionsFixture.h"
#include "core/ProjectData.h"
#include "paneldb/cpuimage/DataSectionSupport.h"
#include "paneldb/cpuimage/LocalData.h"

namespace qor::paneldb::test {
namespace {

db::Bytes Matrix(std::size_t size, std::initializer_list<std::pair<std::size_t, std::uint8_t>> bytes) {
    db::Bytes m(size, 0);
    for (auto [at, b] : bytes) m[at] = b;
    return m;
}

class LocalDataTest : public DataSectionsFixture {
  protected:
    LocalDataTest() {
        SetProject({});
        AddCabinet(1, {{"Net State Index", 0x0A01},
                       {"Display Filters", 0x35},
                       {"Port 1 Type", 4},
                       {"Port 1 Filter", 0x0F73},
                       {"Port 2 Type", 0},
                       {"Port 2 Filter", 0x0FFF},  // no port: no filter
                       {"Net Reset Index", 0x11},
                       {"Net Trouble Silence Index", 0x12},
                       {"Net Alarm Silence Index", 0x13},
                       {"Net Drill Index", 0x14},
                       {"Net Ack Index", 0x15},
                       {"UI Partition Routing", 5},
                       {"Cabinet Options", 0x44},
                       {"SecurityCfg", true},
                       {"History Filters", 0x0321},
                       {"Control Center", true},
                       {"LCDAnnunciationGroupID", 1}});
        AddCabinet(2);
        AddCabinet(3);
        // Another cabinet's gateway sends card-access events and serves a control centre.
        AddWork("ECP.DB", {{"Cabinet Number", 3},
                           {"Port Number", 1},
                           {"Control Center", true},
                           {"Send Normal CA Events", true}});
        AddWork("FIREPHON.DB", {{"Cabinet Number", 1}, {"Slot Position", 9}, {"CallInRoute", 4}});
        AddWork("ACMONITORS.DB", {{"Monitored Cabinet", 1},
                                  {"Cabinet Number", 2},
                                  {"Slot Position", 3},
                                  {"Device Address", 0x0102},
                                  {"DOV Address", 7}});
        // The modules of cabinet 1: two loop controllers, an access module with keypad displays and one
        // without; an audio unit and a loop controller of another edition's name do not count.
        AddModule(1, 3, "Q-QUIL", 3);
        AddModule(1, 4, "Q-TOLK", 4);
        AddModule(1, 5, "Q-HEB", 5);
        AddModule(1, 6, "Q-BEMR", 6);
        AddModule(1, 8, "Q-KEL", 20);
        AddModule(1, 9, "Q-KEL", 21);
        AddWork("KEL_3.DB", {{"CABINET_NO", 1}, {"SLOT_NO", 8}, {"DOV_SEQ_NO", 11}});
        AddWork("KEL_3.DB", {{"CABINET_NO", 1}, {"SLOT_NO", 9}, {"DOV_SEQ_NO", 12}});
        AddWork("KEL_3.DB", {{"CABINET_NO", 2}, {"SLOT_NO", 8}, {"DOV_SEQ_NO", 21}});
        AddKeypad(11, 1, 2, 1);
        AddKeypad(11, 2, 3, 2);
        AddKeypad(21, 1, 4, 3);  // cabinet 2's
        AddWork("PART_ROUTING.DB",
                {{"PRouting ID", 2}, {"PRouting Matrix", Matrix(32, {{0, 0x80}, {31, 0x01}})}});
        AddWork("PART_ROUTING.DB", {{"PRouting ID", 3}, {"PRouting Matrix", Matrix(32, {{1, 0x40}})}});
        AddWork("PART_ROUTING.DB", {{"PRouting ID", 4}, {"PRouting Matrix", Matrix(32, {{5, 0xFF}})}});
        AddWork("PART_ROUTING.DB", {{"PRouting ID", 5}, {"PRouting Matrix", db::Bytes{0x12, 0x34}}});
        // Both network routings of the keypad displays hold cabinet 3; the second also cabinet 9.
        AddWork("ROUTING.DB", {{"Routing ID", 1}, {"Routing Matrix", Matrix(8, {{7, 0x04}})}});
        AddWork("ROUTING.DB", {{"Routing ID", 2}, {"Routing Matrix", Matrix(8, {{6, 0x01}, {7, 0x04}})}});
        AddWork("ROUTING.DB", {{"Routing ID", 3}, {"Routing Matrix", db::Bytes(8, 0xFF)}});
        // Message-annunciation route 3 holds group 1, the group of cabinet 1's display.
        AddWork("MSGANNUNCIATIONROUTING.DB",
                {{"Routing ID", 3}, {"Routing Matrix", Matrix(32, {{31, 0x02}})}});
    }
    static void AddKeypad(int sequence, int device, int partitionRouting, int panelRouting) {
        AddWork("KEL_PLX_DTL.DB", {{"DOV_SEQ_NO", sequence},
                                   {"DEV_INDEX_NO", device},
                                   {"PLX_PROUTING", partitionRouting},
                                   {"PLX_PANEL_ROUTING", panelRouting}});
    }

    std::vector<std::uint8_t> Section(std::int32_t version, int cabinet = 1,
                                      core::KeySettings keys = {1, 2, 3, 4, 6, 7, 0}) {
        TLocalDataSection section;
        TCpuBuild b = Build(version, cabinet);
        b.keyPressures = keys;
        b.ccAccessLevelOverride = true;
        return Run(section, b);
    }
};

TEST_F(LocalDataTest, TheNewestLayoutByteForByte) {
    ExpectedBytes e;
    e.U16(0x0A01).U16(0x35 & 15).U16(0x0F03);
    e.U8(0x11).U8(0x13).U8(0x12).U8(0x14).U8(0x15).U8(0x01).U8(1);  // key functions 1, 2, 3, 4, 6, 7, 0
    e.U8(128).U8(4).U8(0);
    e.U16(0x3B);  // display filter bits 4 and 5, port 1 filter bits 4, 5 and 6
    e.Zeros(3).U8(1).U8(1).Zeros(15);
    e.U8(0x08 | 0x01).U8(0x02).Zeros(7);  // cabinets 3 and 9, and the mark of a used routing
    e.U8(4 | 0x20);
    ExpectedBytes partitions;
    partitions.U8(0x01).Zeros(29).U8(0x40).U8(0x80);
    e.Raw(partitions.bytes);
    e.Fill(30, 255).U8(0x34).U8(0x12);  // a two-byte route: the rest stays open
    e.U64(0x5).U8(1).U8(0x44);          // cabinets 1 and 3 are control centres
    e.U8(0x08).Zeros(127);              // cabinet 1's display is in route 3
    e.U16(0x0321).U8(2).U8(7).U16(0x0102);
    EXPECT_EQ(Section(0x8313), e.bytes);
}

TEST_F(LocalDataTest, EveryGateHasItsSizeAndTheOlderModuleTable) {
    const std::vector<std::pair<std::int32_t, std::size_t>> sizes = {
        {0x7E01, 18},  {0x7F00, 18},  {0x8100, 18},  {0x8201, 48},  {0x8203, 80},
        {0x8204, 80},  {0x8300, 112}, {0x8301, 122}, {0x8302, 122}, {0x8305, 122},
        {0x8306, 250}, {0x8312, 252}, {0x8313, 256}};
    ASSERT_EQ(sizes.size(), kGates.size());
    for (auto [version, size] : sizes) {
        SCOPED_TRACE(version);
        EXPECT_EQ(Section(version).size(), size);
        EXPECT_EQ(TLocalData::SizeOf(version), size);
    }
    // Before the key functions: the four command indices; before 0x8203 no security flag.
    const auto early = Section(0x7F00);
    EXPECT_EQ(std::vector<std::uint8_t>(early.begin() + 6, early.begin() + 14),
              (std::vector<std::uint8_t>{0, 0x11, 0, 0x12, 0, 0x13, 0, 0x14}));
    EXPECT_EQ(Section(0x8201)[13], 0);
    // Before 0x8203 the nine bytes after the first twenty module bytes are the module table's: the
    // access module with keypad displays at 20 and the one without at 21.
    const auto older = Section(0x8201);
    EXPECT_EQ(std::vector<std::uint8_t>(older.begin() + 38, older.end()),
              (std::vector<std::uint8_t>{3, 1, 0, 0, 0, 0, 0, 0, 0, 4 | 0x20}));
}

TEST_F(LocalDataTest, KeyFunctionsSelectTheirCommandIndex) {
    // The defaults, then the rest of the functions; 5 and unknown functions give 1.
    const auto defaults = Section(0x8100, 1, {1, 2, 3, 4, 0, 0, 0});
    EXPECT_EQ(std::vector<std::uint8_t>(defaults.begin() + 6, defaults.begin() + 13),
              (std::vector<std::uint8_t>{0x11, 0x13, 0x12, 0x14, 1, 1, 1}));
    const auto other = Section(0x8100, 1, {5, 6, 7, 8, 9, 10, 11});
    EXPECT_EQ(std::vector<std::uint8_t>(other.begin() + 6, other.begin() + 13),
              (std::vector<std::uint8_t>{1, 0x15, 0x01, 0x01, 0x01, 0x01, 1}));
}

TEST_F(LocalDataTest, ACabinetSeesOnlyItsOwnKeypadDisplaysAndDefaults) {
    // Cabinet 2: its one keypad display's partition route, network route 3 (every cabinet); no
    // telephone unit, so the call-in route is 1, and no AC power monitor.
    const auto two = Section(0x8313, 2);
    EXPECT_EQ(two[14], 1);
    EXPECT_EQ(two[47], 0x20);  // no modules; another cabinet's gateway sends card-access events
    EXPECT_EQ(std::vector<std::uint8_t>(two.begin() + 38, two.begin() + 47),
              (std::vector<std::uint8_t>{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}));
    EXPECT_EQ(two[48 + 31 - 5], 0xFF);
    EXPECT_EQ(std::vector<std::uint8_t>(two.end() - 4, two.end()), (std::vector<std::uint8_t>{0, 0, 0, 0}));
    // Cabinet 3 has no access module: no keypad routing at all, whatever the other cabinets use.
    const auto three = Section(0x8313, 3);
    EXPECT_EQ(std::vector<std::uint8_t>(three.begin() + 38, three.begin() + 47),
              std::vector<std::uint8_t>(9, 0));
    EXPECT_EQ(std::vector<std::uint8_t>(three.begin() + 48, three.begin() + 80),
              std::vector<std::uint8_t>(32, 0));
    EXPECT_EQ(three[47], 0);  // its own gateway's events do not count
}

TEST_F(LocalDataTest, TheEditionNamesTheCorvelControllers) {
    core::CreateProjectData().EditionNumber = 2;
    const auto bytes = Section(0x8201);
    core::FreeProjectData();
    EXPECT_EQ(bytes[18 + 3], 0);  // Q-QUIL is not a module of edition 2
    EXPECT_EQ(bytes[18 + 6], 1);  // Q-BEMR is
}

TEST_F(LocalDataTest, WhatTheModuleTableCannotHoldStopsTheBuild) {
    AddModule(2, 3, "Q-TOLK1", 29);
    EXPECT_THROW(Section(0x8313, 2), ECpuLayoutError);
    for (int slot = 4; slot < 36; ++slot) AddModule(3, slot, "Q-TOLK", slot % 29);
    try {
        Section(0x8313, 3);
        ADD_FAILURE() << "built";
    } catch (const ECpuLayoutError& e) {
        EXPECT_NE(std::string(e.what()).find("more than 31"), std::string::npos) << e.what();
    }
    // Thirty-one modules still fit.
    Exec("TAV_WORK", "DELETE FROM \"DOV.DB\" WHERE \"Cabinet Number\" = 3 AND \"Slot Position\" = 35");
    EXPECT_EQ(Section(0x8313, 3)[47], 31);
}

}  // namespace
}  // namespace qor::paneldb::test
