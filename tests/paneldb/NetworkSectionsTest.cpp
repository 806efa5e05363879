// The topology, routing pattern and gateway port sections.
#include <gtest/gtest.h>

#include "DataSectionsFixture.h"
#include "core/ProjectData.h"
#include "paneldb/cpuimage/NetworkSections.h"

namespace qor::paneldb::test {
namespace {

// Builds one network section at a time for a chosen cabinet, always at version 0x8313, and
// compares its bytes with rows the test has just added. Gateway records copy whole routes by
// index, so that test fills ROUTING.DB as well as ECP.DB and the cabinets' port types.
class NetworkSectionsTest : public DataSectionsFixture {
  protected:
    std::vector<std::uint8_t> Section(ICpuSection&& section, int cabinet = 1) {
        TCpuBuild b = Build(0x8313, cabinet);
        return Run(section, b);
    }
};

TEST_F(NetworkSectionsTest, TheTopologyNamesTheNeighboursOnTheWiring) {
    struct Case {
        int cabinets;
        int cabinet;
        bool classA;
        std::vector<std::uint8_t> bytes;
    };
    // The bytes are cabinet, cabinet count, previous, next, class A flag and audio wiring. Class A
    // closes the ring, so cabinet 1 of 3 gets 3 and 2; class B leaves the ends open, so it gets 0
    // and 2. A lone cabinet still expects 2 as its next, and cabinet 4 of 3 gets no neighbours.
    const std::vector<Case> cases = {
        {3, 3, true, {3, 3, 2, 1, 1, 0}},  {3, 3, false, {3, 3, 2, 0, 0, 0}},
        {3, 1, true, {1, 3, 3, 2, 1, 0}},  {3, 1, false, {1, 3, 0, 2, 0, 0}},
        {3, 2, true, {2, 3, 1, 3, 1, 0}},  {1, 1, true, {1, 1, 1, 2, 1, 0}},
        {1, 1, false, {1, 1, 0, 2, 0, 0}}, {3, 4, true, {4, 3, 0, 0, 1, 0}},
    };
    SetProject({});
    // The cases share one project, so this tracks how many cabinets it holds: going from 3 to 1
    // deletes numbers 2 and 3, and going back to 3 adds them again.
    int made = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.cabinet) + " of " + std::to_string(c.cabinets) +
                     (c.classA ? " A" : " B"));
        for (; made < c.cabinets; ++made) AddCabinet(made + 1);
        if (made > c.cabinets) {
            Exec("TAV_WORK", "DELETE FROM \"CABINET.DB\" WHERE \"Cabinet Number\" > ?1", {c.cabinets});
            made = c.cabinets;
        }
        SetProject({{"Communications Class", c.classA ? "A" : "B"}});
        EXPECT_EQ(Section(TTopologySection(), c.cabinet), c.bytes);
    }
}

TEST_F(NetworkSectionsTest, TheAudioWiringCountsOnlyInAClassAAudioProject) {
    AddCabinet(1, {{"Audio Class Wiring", true}});
    AddCabinet(2, {{"Audio Class Wiring", false}});
    SetProject({{"Audio Class", "B"}});
    EXPECT_EQ(Section(TTopologySection())[5], 0);
    SetProject({{"Audio Class", "A"}});
    EXPECT_EQ(Section(TTopologySection())[5], 1);
    EXPECT_EQ(Section(TTopologySection(), 2)[5], 0);
}

// The rows go in as 7, then 2, to show that the order comes from the key. The ten-byte route is
// cut to eight bytes and the two-byte one is padded with zeros.
TEST_F(NetworkSectionsTest, RoutingPatternsAreTheRoutesFirstEightBytesInKeyOrder) {
    AddWork("ROUTING.DB", {{"Routing ID", 7}, {"Routing Matrix", db::Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}}});
    AddWork("ROUTING.DB", {{"Routing ID", 2}, {"Routing Matrix", db::Bytes{0xAA, 0xBB}}});
    EXPECT_EQ(Section(TRoutingPatternSection()),
              (std::vector<std::uint8_t>{0xAA, 0xBB, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST_F(NetworkSectionsTest, GatewayPortRecordsByPortType) {
    AddWork("ROUTING.DB", {{"Routing ID", 0}, {"Routing Matrix", db::Bytes(8, 0x0F)}});
    AddWork("ROUTING.DB", {{"Routing ID", 1}, {"Routing Matrix", db::Bytes(8, 0x11)}});
    AddWork("ROUTING.DB", {{"Routing ID", 2}, {"Routing Matrix", db::Bytes(8, 0x22)}});
    auto port = [](int cabinet, int number, int primary, int alternate, bool normal, bool abnormal,
                   int logging) {
        AddWork("ECP.DB", {{"Cabinet Number", cabinet},
                           {"Port Number", number},
                           {"Primary Routing Index", primary},
                           {"Alternate Routing Index", alternate},
                           {"Send Normal CA Events", normal},
                           {"Send Abnormal CA Events", abnormal},
                           {"CommandLogging", logging}});
    };
    struct Case {
        int type;
        bool normal, abnormal;
        int logging;
        std::uint16_t value, flags;
    };
    // In the type 10 and type 4 cases normal events add 0x80, abnormal ones 0x40, logging 1 adds
    // 0x400 and logging 2 adds 0x600. Types 5 and 11 show none of these bits even with both events
    // on.
    const std::vector<Case> cases = {
        {10, true, true, 1, 0, 0x400 | 0x100 | 0x80 | 0x40},
        {10, false, true, 0, 0, 0x100 | 0x40},
        {4, true, false, 2, 0, 0x600 | 0x80},
        {5, true, true, 0, 0, 0x39},
        {6, false, false, 0, 0x8000, 0x1E},
        {7, false, false, 0, 0, 0x38},
        {11, true, true, 0, 0, 0x109},
        {3, true, true, 0, 0, 0},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const int cabinet = static_cast<int>(i) + 1;
        AddCabinet(cabinet, {{"Port 2 Type", c.type}});
        port(cabinet, 2, 1, 2, c.normal, c.abnormal, c.logging);
    }
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.type);
        ExpectedBytes e;
        e.Fill(16, 0x0F).Zeros(10);  // port 1 has no row: route 0 twice and nothing else
        e.Fill(8, 0x11).Fill(8, 0x22).U32(0x01000000).U16(1).U16(c.value).U16(c.flags);
        EXPECT_EQ(Section(TGatewayPortSection(), static_cast<int>(i) + 1), e.bytes);
    }
    // Edition 2 gives every port but a type-6 one the value 72.
    core::CreateProjectData().EditionNumber = 2;
    // Cabinets are numbered case index + 1, so 4 and 5 are the type 5 and type 6 cases. A record
    // is 8 + 8 + 4 + 2 + 2 + 2 = 26 bytes, which puts the high byte of port 2's value at 26 + 22.
    const auto five = Section(TGatewayPortSection(), 4);
    const auto six = Section(TGatewayPortSection(), 5);
    // Both sections must be built before this release, since the edition set above decides the
    // value they write.
    core::FreeProjectData();
    EXPECT_EQ(five[26 + 22] << 8 | five[26 + 23], 72);
    EXPECT_EQ(six[26 + 22] << 8 | six[26 + 23], 0x8000);
}

}  // namespace
}  // namespace qor::paneldb::test
