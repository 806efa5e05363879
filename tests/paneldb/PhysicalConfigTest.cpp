// The physical configuration section byte for byte: the strings in rail-address order with their
// padding and the display-length patch, the six port bytes, the card definitions and their flag bytes.
#include <gtest/gtest.h>

#include "CabinetConfigFixture.h"
#include "paneldb/cpuimage/PhysicalConfig.h"
#include "platform/db/Query.h"

namespace qor::paneldb::test {
namespace {

constexpr std::uint32_t kConfigAddress = 0x260100;

// The expected bytes, put together field by field.
struct Expected {
    Bytes bytes;
    Expected& Add(const Bytes& b) {
        bytes.insert(bytes.end(), b.begin(), b.end());
        return *this;
    }
    Expected& U16(std::uint16_t v) {
        return Add({static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)});
    }
    Expected& U32(std::uint32_t v) {
        return Add({static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
                    static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)});
    }
    Expected& Card(std::uint16_t display, std::uint16_t ccu, std::uint32_t string) {
        return U16(display).U16(ccu).U32(string);
    }
    Expected& EmptyCards(int n) {
        for (int i = 0; i < n; ++i) Card(0, 0, 0);
        return *this;
    }
};

class PhysicalConfigTest : public CabinetConfigFixture {
  protected:
    PhysicalConfigTest() { SetProject(); }

    static void SetPorts(int railBaud, int type1, int baud1, int type2, int baud2) {
        db::Table t("TAV_WORK", "CABINET.DB");
        t.Open();
        ASSERT_TRUE(t.FindKey({db::Value(1)}));
        t.Edit();
        t.FieldByName("Rail Baud").SetAsInteger(railBaud);
        t.FieldByName("Port 1 Type").SetAsInteger(type1);
        t.FieldByName("Port 1 Baud").SetAsInteger(baud1);
        t.FieldByName("Port 2 Type").SetAsInteger(type2);
        t.FieldByName("Port 2 Baud").SetAsInteger(baud2);
        t.Post();
    }

    // The section as the CPU image builds it: its bytes, and the address it answers for the header.
    static Bytes Section(std::int32_t version, std::uint32_t& portBytes, int cabinet = 1,
                         TCpuRunStore* store = nullptr) {
        TCpuBuild build;
        build.runStore = store;
        build.cabinet = cabinet;
        build.cpuDbVersion = version;
        build.physicalCfgSelector = 9;
        TSectionStream stream;
        TPhysicalCfgSection section;
        portBytes = section.Build(build, kConfigAddress, stream);
        return stream.Bytes();
    }
};

TEST_F(PhysicalConfigTest, StringsPortsAndCardsOfAModuleWithItsDisplay) {
    SetPorts(2, 9, 4, 13, 5);
    AddTemplate(30, "L", 0, {1, 2, 3});
    AddTemplate(32, "A", 0, {0x0C, 0x18, 0x00, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6});
    // The module at 3 with its display at 35, the module at 4 with its display at 36.
    AddModule(1, 4, "Q-FREL", 3, 3);
    AddModule(1, 4, "12SW/24LED", 35, 32, 1, 0, "A");
    AddModule(1, 5, "Q-OPS", 4, 30);
    AddModule(1, 5, "12SW/24LED", 36, 32, 255, 0, "A");
    AddModule(1, 6, "Q-ANNSM", 5, 33);
    AddModule(1, 7, "Q-FREL", 6, 3);
    // A display whose module has no string: the string before it (the module at 6) is not patched.
    AddModule(1, 9, "Q-CPU3", 8, 21);
    AddModule(1, 9, "12SW/24LED", 40, 32, 2, 0, "A");

    std::uint32_t portBytes = 0;
    const Bytes section = Section(0x8203, portBytes);
    const Bytes display = {9, 0x0C, 0x18, 0x00};
    Expected e;
    // 3: no pad (its display byte is set), the byte before its display byte holds the display's length
    // + 1. Its display: 3 + 10 is odd, one pad byte.
    e.Add({0, 11, 0xA0});
    e.Add(display).Add({0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0});
    // 4 and its display: 6 + 10 is even, no pad.
    e.Add({3, 1, 2, 3, 11, 0xA0});
    e.Add(display).Add({0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6});
    // 5 and 6 without displays: padded to even.
    e.Add({3, 0, 0, 0, 1, 0});
    e.Add({0, 1, 0, 0});
    e.Add(display).Add({0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA});
    const std::uint32_t s = 50;
    ASSERT_EQ(e.bytes.size(), s);
    // The ports: panel baud, rail baud, port 1 type 9 as 6, its baud, port 2 type 13 as it is, its baud.
    e.Add({3, 2, 6, 4, 13, 5});
    e.EmptyCards(3);
    e.Card(32, 3, kConfigAddress);
    e.Card(32, 30, kConfigAddress + 14);
    e.Card(0, 33, kConfigAddress + 30);
    e.Card(0, 3, kConfigAddress + 36);
    e.EmptyCards(1);
    e.Card(32, 21, 0);  // a module without a string
    e.EmptyCards(11);
    e.Add(Bytes(20, 0));  // the flag bytes
    EXPECT_EQ(section, e.bytes);
    EXPECT_EQ(portBytes, kConfigAddress + s);
}

TEST_F(PhysicalConfigTest, TwentyFiveCardsBelow0x8203TwentyWithFlagBytesFromIt) {
    AddModule(1, 2, "Q-FREL", 1, 3);
    AddModule(1, 3, "Q-PARLONP", 2, 2563);
    AddModule(1, 5, "Q-PARLON", 4, 2562);
    AddWork("MC_DOV_SEQ.DB", {{"CABINET_NO", 1}, {"SLOT_NO", 3}, {"DOV_SEQ_NO", 77}});
    AddWork("MC_DOV_SEQ.DB", {{"CABINET_NO", 1}, {"SLOT_NO", 5}, {"DOV_SEQ_NO", 78}});
    AddWork("MC_OPTIONS.DB", {{"DOV_SEQ_NO", 77}, {"NFPA_COMPLIANCE_CD", 0x11}});
    AddWork("MC_OPTIONS.DB", {{"DOV_SEQ_NO", 78}, {"NFPA_COMPLIANCE_CD", 0x0E}});
    for (std::int32_t version : {0x8202, 0x8203}) {
        SCOPED_TRACE(version);
        const int n = version >= 0x8203 ? 20 : 25;
        std::uint32_t portBytes = 0;
        const Bytes section = Section(version, portBytes);
        Expected e;
        e.Add({0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0});
        e.Add({3, 0, 0, 0, 0, 0});
        e.EmptyCards(1)
            .Card(0, 3, kConfigAddress)
            .Card(0, 2563, kConfigAddress + 4)
            .EmptyCards(1)
            .Card(0, 2562, kConfigAddress + 8);
        e.EmptyCards(n - 5);
        if (version >= 0x8203) {
            // The model (value − 2560) in the top three bits, the compliance bits 0x31 below.
            Bytes flags(20, 0);
            flags[2] = 0x71;
            flags[4] = 0x40;
            e.Add(flags);
        }
        EXPECT_EQ(section, e.bytes);
        EXPECT_EQ(section.size(), version >= 0x8203 ? 12u + 6 + 9 * 20 : 12u + 6 + 8 * 25);
        EXPECT_EQ(portBytes, kConfigAddress + 12);
    }
}

TEST_F(PhysicalConfigTest, WithoutStringsThePortBytesAreAtTheSectionsOwnAddress) {
    // The CPU's card tells whether the cabinet's first display is there.
    AddModule(1, 1, "Q-CPU", 0, 0xFF01);
    AddModule(1, 1, "Q-LCD", 32, 20, 0, 0, "A");
    AddWork("CABINET.DB", {{"Cabinet Number", 2}});
    AddModule(2, 1, "Q-CPU", 0, 0xFF01);
    AddModule(2, 1, "None", 32, 0, 0, 0, "A");
    for (int cabinet : {1, 2}) {
        std::uint32_t portBytes = 0;
        const Bytes section = Section(0x8202, portBytes, cabinet);
        EXPECT_EQ(portBytes, kConfigAddress);
        Expected e;
        e.Add(Bytes(6, 0));
        e.bytes[0] = 3;
        e.Card(cabinet == 1 ? 0xFFFF : 0, 0xFF01, 0).EmptyCards(24);
        EXPECT_EQ(section, e.bytes) << "cabinet " << cabinet;
    }
}

TEST_F(PhysicalConfigTest, PortTypesAreMappedForThePanel) {
    const std::vector<std::pair<int, int>> cases = {{0, 0}, {3, 3},  {5, 4},  {6, 4},  {7, 4},  {8, 5},
                                                    {9, 6}, {10, 4}, {11, 4}, {12, 1}, {13, 13}};
    for (auto [type, written] : cases) EXPECT_EQ(MapPortType(type), written) << type;
}

TEST_F(PhysicalConfigTest, AModuleBeyondTheCardTableStopsTheBuildNamingIt) {
    AddModule(1, 21, "Q-FREL", 20, 3);
    std::uint32_t portBytes = 0;
    try {
        Section(0x8203, portBytes);
        ADD_FAILURE() << "built";
    } catch (const ECfgStrError& e) {
        EXPECT_EQ(
            std::string(e.what()),
            "The module Q-FREL in slot 21 of cabinet 1 (rail address 20) cannot be configured: a cabinet's "
            "CPU holds modules at the rail addresses 0 to 19 only.");
    }
    // Below 0x8203 the table has room for it.
    const Bytes section = Section(0x8202, portBytes);
    EXPECT_EQ(Bytes(section.begin() + 4 + 6 + 8 * 20, section.begin() + 4 + 6 + 8 * 21),
              (Bytes{0, 0, 0, 3, 0x00, 0x26, 0x01, 0x00}));
}

TEST_F(PhysicalConfigTest, ARunReadsTheProjectOnceForAllItsCabinets) {
    AddWork("CABINET.DB", {{"Cabinet Number", 2}});
    AddModule(2, 2, "Q-FREL", 1, 3);
    TCpuRunStore run;
    std::uint32_t portBytes = 0;
    Section(0x8203, portBytes, 1, &run);
    db::Query("TAV_WORK", "DELETE FROM \"DOV.DB\" WHERE \"Cabinet Number\" = 2").ExecSQL();
    // Within the run cabinet 2 is built from what the run read; a new run reads the change.
    EXPECT_EQ(Section(0x8203, portBytes, 2, &run).size(), 4u + 6 + 9 * 20);
    TCpuRunStore next;
    EXPECT_EQ(Section(0x8203, portBytes, 2, &next).size(), 6u + 9 * 20);
}

}  // namespace
}  // namespace qor::paneldb::test
