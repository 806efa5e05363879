// The project pseudo points, paired by device address, and the properties every object row compares.
#include <gtest/gtest.h>

#include "ObjectsFixture.h"

namespace qor::compare {
namespace {

namespace fs = std::filesystem;
using Table = std::vector<std::vector<std::string>>;

// Checks a table of object pairs in a single comparison run. Each case puts one row into the
// master and one into the compare project under an address of its own, which both pairs the two
// rows and finds their changes again afterwards. Two further points exist on one side only, and
// the last query checks the device rows of all points together with their order.
class PseudoPointsTest : public test::ObjectsTest {};

TEST_F(PseudoPointsTest, EachCommonPropertyThatDiffersIsOneChangeOfTheProjectPoint) {
    struct Case {
        const char* what;
        test::ObjectRow mine, theirs;
        Table changes;  // property, master text, compare text
    };
    // Points differ only in address and message unless a case alters them. The message texts go by
    // position: instruction, location, abbreviation, card-reader code.
    auto point = [](int address, std::vector<std::string> message = {}) {
        test::ObjectRow r = test::Object(255, 0, address, "L", 0, 12, "Point");
        r.message = std::move(message);
        return r;
    };
    // Takes the row by value, so the change touches only the copy that is returned.
    auto with = [](test::ObjectRow r, auto change) {
        change(r);
        return r;
    };
    // Keep the addresses unique, ascending and between 1 and 19: the expected device rows follow
    // this order, and hash order matches it only while address modulo 20 is the address itself.
    const std::vector<Case> cases = {
        {"label",
         with(point(1), [](auto& r) { r.label = "Net fail"; }),
         point(1),
         {{"201", "Net fail", "Point"}}},
        {"slot", point(2), with(point(2), [](auto& r) { r.slot = 1; }), {{"206", "0", "1"}}},
        {"device type",
         point(3),
         with(point(3), [](auto& r) { r.tavIndex = 8; }),
         {{"203", "SMOKE", "VISIBLE"}}},
        // A letter that names no function compares as itself.
        {"function flag",
         with(point(4), [](auto& r) { r.flag = "X"; }),
         point(4),
         {{"204", "X", "Hardware"}}},
        {"instruction", point(5, {"Call 911"}), point(5), {{"208", "Call 911", ""}}},
        {"location", point(6, {"", "Floor 2"}), point(6, {"", "Floor 3"}), {{"209", "Floor 2", "Floor 3"}}},
        {"abbreviation", point(7, {"", "", "ABR"}), point(7, {"", "", "ABX"}), {{"212", "ABR", "ABX"}}},
        {"card-reader code", point(8, {"", "", "", "1A"}), point(8), {{"213", "1-10", ""}}},
        // Route 9 names no route of the compare version: its label is empty.
        {"route",
         with(point(9), [](auto& r) { r.routing = 1; }),
         with(point(9), [](auto& r) { r.routing = 9; }),
         {{"210", "Evac", ""}}},
        {"annunciation route",
         with(point(10), [](auto& r) { r.annunciationRoute = 2; }),
         with(point(10), [](auto& r) { r.annunciationRoute = 2; }),
         {{"214", "Lobby", "Foyer"}}},
        {"the same", point(11, {"Call"}), point(11, {"Call"}), {}},
    };
    for (const Case& c : cases) {
        test::AddObject(master, c.mine);
        test::AddObject(compare, c.theirs);
    }
    // Neither point has a partner: 20 is expected as an addition (difference type 0) and 21 as a
    // deletion (type 1).
    test::AddObject(master, point(20));
    test::AddObject(compare, point(21));
    for (const fs::path& dir : {master, compare})
        test::Exec(dir, "INSERT INTO ROUTING (\"Routing ID\", \"Routing Label\") VALUES (1, 'Evac')");
    // Both versions use route ID 2 under different labels, so case 10 expects a change although
    // its two rows hold the same number.
    test::Exec(master,
               "INSERT INTO MSGANNUNCIATIONROUTING (\"Routing ID\", \"Routing Label\") VALUES (2, 'Lobby')");
    test::Exec(compare,
               "INSERT INTO MSGANNUNCIATIONROUTING (\"Routing ID\", \"Routing Label\") VALUES (2, 'Foyer')");

    ASSERT_TRUE(RunComparison()) << testing::PrintToString(test::Events(log));

    // The query needs no ORDER BY, since a case expects one change row at most.
    for (const Case& c : cases)
        EXPECT_EQ(
            test::Rows(
                "SELECT c.PropertyID, c.MasterValue, c.CompareValue FROM MekChanges c JOIN MekDevices d "
                "ON d.ID = c.DeviceID WHERE d.DeviceCategory = 0 AND d.DeviceAddress = ?",
                {c.mine.address}),
            c.changes)
            << c.what;
    // Project points are written as project data, in cabinet 255, in hash order (bucket = address
    // modulo 20: point 20 first), the deleted one after the master's points.
    Table expected = {{"0", "0", "255", "20", "L"}};
    // An unchanged pair leaves no device row, so the case without changes is skipped. The flag X,
    // which names no function, is expected as NULL in the device row although the change row shows
    // it as text.
    for (const Case& c : cases)
        if (!c.changes.empty())
            expected.push_back(
                {"0", "2", "255", std::to_string(c.mine.address), c.mine.flag == "X" ? "null" : "L"});
    // Address 21 falls into bucket 1 like point 1, yet comes last because RunComparison starts the
    // compare project's pass after the master's.
    expected.push_back({"0", "1", "255", "21", "L"});
    EXPECT_EQ(test::Rows("SELECT DeviceCategory, DifferenceType, CabinetNumber, DeviceAddress, FunctionFlag "
                         "FROM MekDevices WHERE DeviceCategory = 0 ORDER BY ID"),
              expected);
}

}  // namespace
}  // namespace qor::compare
