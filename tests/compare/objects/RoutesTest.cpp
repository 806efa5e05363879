// Network, annunciation and partition routes: what entered or left a route, read as the routing windows
// lay the matrices out, with labels by bound value and IDs from the run's one object counter.
#include <gtest/gtest.h>

#include "ObjectsFixture.h"

namespace qor::compare {
namespace {

namespace fs = std::filesystem;
using Table = std::vector<std::vector<std::string>>;

// A network route's 8 bytes with cabinets `cabinets`: cabinets 1 to 8 in the last byte.
db::Bytes NetMatrix(std::initializer_list<int> cabinets) {
    db::Bytes m(8, 0);
    for (int c : cabinets) m[7 - (c - 1) / 8] |= static_cast<std::uint8_t>(1u << ((c - 1) % 8));
    return m;
}

// An annunciation route's 32 bytes with groups `groups`: groups 0 to 7 in the last byte.
db::Bytes GroupMatrix(std::initializer_list<int> groups) {
    db::Bytes m(32, 0);
    for (int g : groups) m[31 - g / 8] |= static_cast<std::uint8_t>(1u << (g % 8));
    return m;
}

void AddRoute(const fs::path& dir, const char* table, int id, const std::string& label,
              const db::Value& matrix) {
    const std::string prefix = std::string(table) == "PART_ROUTING" ? "PRouting" : "Routing";
    test::Exec(dir,
               "INSERT INTO " + std::string(table) + " (\"" + prefix + " ID\", \"" + prefix + " Label\", \"" +
                   prefix + " Matrix\") VALUES (?, ?, ?)",
               {id, label, matrix});
}

class RoutesTest : public test::ObjectsTest {};

TEST_F(RoutesTest, EveryMemberThatEnteredOrLeftARouteIsOneRowUnderItsRoute) {
    for (const auto& [n, label] :
         std::vector<std::pair<int, std::string>>{{1, "Cab one"}, {2, "Cab two"}, {64, "Cab 64"}})
        test::Exec(master, "INSERT INTO CABINET (\"Cabinet Number\", \"Cabinet Label\") VALUES (?, ?)",
                   {n, label});
    // The compare version's cabinet labels are not the ones written: a member's label is the master's.
    test::Exec(compare, "INSERT INTO CABINET (\"Cabinet Number\", \"Cabinet Label\") VALUES (2, 'Old two')");
    AddRoute(master, "ROUTING", 1, "Evac", NetMatrix({1, 64}));
    AddRoute(compare, "ROUTING", 1, "Evac", NetMatrix({1, 2}));
    AddRoute(compare, "ROUTING", 2, "Gone", NetMatrix({1}));
    AddRoute(master, "ROUTING", 3, "New label", NetMatrix({5}));
    AddRoute(compare, "ROUTING", 3, "Old label", NetMatrix({5}));
    AddRoute(master, "ROUTING", 4, "Same", db::Value());
    AddRoute(compare, "ROUTING", 4, "Same", NetMatrix({}));
    AddRoute(master, "ROUTING", 300, "Out of range", NetMatrix({1}));
    test::Exec(master, "INSERT INTO MSGANNUNCIATIONGROUPS (\"ID\", \"Label\") VALUES (200, 'Lobby panels')");
    AddRoute(master, "MSGANNUNCIATIONROUTING", 5, "Lobby", GroupMatrix({3, 200}));
    AddRoute(compare, "MSGANNUNCIATIONROUTING", 5, "Lobby", GroupMatrix({3}));
    // Partition 1 is bit 0 of the last byte, partition 256 bit 7 of the first.
    db::Bytes last(32, 0), first(32, 0);
    last[31] = 0x01;
    first[0] = 0x80;
    AddRoute(master, "PART_ROUTING", 7, "Doors", last);
    AddRoute(compare, "PART_ROUTING", 7, "Doors", first);
    // A short matrix reads its missing bytes as 0: one byte 01 is partition 249.
    AddRoute(master, "PART_ROUTING", 8, "Short", db::Bytes{0x01});
    AddRoute(compare, "PART_ROUTING", 8, "Short", db::Value());
    for (const auto& [n, label] :
         std::vector<std::pair<int, std::string>>{{1, "Part one"}, {256, "Part last"}})
        test::AddObject(master, test::Object(0, 0, n, "G", 23, 78, label));

    ASSERT_TRUE(RunComparison()) << testing::PrintToString(test::Events(log));

    // Additions and changes in the master's pass, the deletion in the compare version's.
    EXPECT_EQ(test::Rows("SELECT DeviceCategory, DeviceTypeID, DifferenceType, DeviceAddress, LabelText, "
                         "CabinetNumber FROM MekDevices WHERE DeviceCategory = 4 ORDER BY ID"),
              (Table{{"4", "167", "2", "1", "Evac", "0"},
                     {"4", "167", "2", "3", "New label", "0"},
                     {"4", "185", "2", "5", "Lobby", "0"},
                     {"4", "168", "2", "7", "Doors", "0"},
                     {"4", "168", "2", "8", "Short", "0"},
                     {"4", "167", "1", "2", "Gone", "0"}}));
    EXPECT_EQ(
        test::Rows("SELECT d.DeviceAddress, m.CabinetNumber, m.DifferenceType, m.DeviceTypeID, m.LabelText "
                   "FROM MekGroupMembers m JOIN MekDevices d ON d.ID = m.DeviceID ORDER BY m.ID"),
        (Table{{"1", "64", "0", "167", "Cab 64"},
               {"1", "2", "1", "167", "Cab two"},
               {"5", "200", "0", "185", "Lobby panels"},
               {"7", "256", "1", "168", "Part last"},
               {"7", "1", "0", "168", "Part one"},
               {"8", "249", "0", "168", ""}}));
    // A route's ID is drawn before its members'.
    EXPECT_EQ(test::Rows("SELECT COUNT(*) FROM MekGroupMembers m JOIN MekDevices d ON d.ID = m.DeviceID "
                         "WHERE m.ID < d.ID"),
              (Table{{"0"}}));
    // The routes' own change rows (the cabinets of the fixture are compared too: cabinet 2's label).
    EXPECT_EQ(
        test::Rows("SELECT d.DeviceAddress, c.PropertyID, c.MasterValue, c.CompareValue FROM MekChanges c "
                   "JOIN MekDevices d ON d.ID = c.DeviceID WHERE d.DeviceCategory = 4"),
        (Table{{"3", "201", "New label", "Old label"}}));
    const auto events = test::Events(log);
    ASSERT_EQ(events.size(), 1u) << testing::PrintToString(events);
    EXPECT_NE(events[0].find("Route 300 \"Out of range\" lies outside the route IDs 0 to 254"),
              std::string::npos);
    prompt.VerifyDone();
}

}  // namespace
}  // namespace qor::compare
