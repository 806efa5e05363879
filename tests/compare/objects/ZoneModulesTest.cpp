// Comparing zone amplifiers and 8/4 zone modules: each setting's change row, the audio source named by
// the cabinet of each version, and the zones the module's object rows give.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "ModuleRows.h"

namespace qor::compare {
namespace {

namespace fs = std::filesystem;
using test::Exec;
using test::OneChange;
using test::ResultRows;

// Gives both projects the same amplifier and zone module, so that any row in the result comes from
// the change a test makes to one of them.
class ZoneModulesTest : public test::ModulesTest {
  protected:
    // A zone needs two rows that agree on its number: the point in slot 4 and its HARDZONE row. A
    // zone without the second one makes the whole comparison fail.
    static void Zone(const fs::path& dir, int address, const std::string& label) {
        Point(dir, 1, 4, address, 1, label);
        Exec(dir,
             "INSERT INTO HARDZONE (\"Cabinet Number\", \"Slot Position\", \"Hard Zone Number\") VALUES (1, "
             "4, ?)",
             {address});
    }
    // A zone amplifier in slot 3, backed up and fed from cabinet 1's audio unit, and an 8/4 zone module in
    // slot 4 whose object rows were written in the order 0, 1, 2, 9, 3.
    static void Standard(const fs::path& dir) {
        Cabinet(dir, 1, "Lobby");
        Module(dir, 1, 3, 80, "Q-ZAMP", "Amplifier", 1, 1);
        Module(dir, 1, 4, 88, "Q-IDC8/4", "Zones");
        Exec(dir,
             "INSERT INTO LPC (\"Cabinet Number\", \"Slot Position\", \"Loop2 Mapping\") VALUES (1, 4, 0)");
        // Zone 9 is written before zone 3 so that the stored order differs from the address order.
        // Zone 3 must still be loaded and zone 9 must not, which a load that simply stopped at the
        // first row with address 9 would get wrong.
        Zone(dir, 1, "Zone 1");
        Zone(dir, 2, "Zone 2");
        Zone(dir, 9, "Zone 9");
        Zone(dir, 3, "Zone 3");
    }
    void SetUp() override {
        Standard(master);
        Standard(compare);
    }
};

TEST_F(ZoneModulesTest, IdenticalModulesWriteNothing) {
    ASSERT_TRUE(RunComparison());
    EXPECT_EQ(Devices(), ResultRows{});
}

// Each case alters only the compare version, so the master value in an expected row is the one
// Standard wrote and the compare value the one from the case's SQL.
class ZoneChangeTest : public ZoneModulesTest, public ::testing::WithParamInterface<OneChange> {};

TEST_P(ZoneChangeTest, OneSettingGivesExactlyItsRows) {
    Exec(compare, GetParam().sql);
    ASSERT_TRUE(RunComparison());
    EXPECT_EQ(Changes(), GetParam().changes);
}

// An empty list of changes is a result too. Param 1 going from 1 to 5 stays True on both sides, so
// no row is written. Relabelling cabinet 1 gives two rows, since the amplifier names its audio
// source by that cabinet's label as well as its number.
const OneChange kZoneChanges[] = {
    {"NoLongerBackup",
     "UPDATE DOV SET \"Param 1\" = 0 WHERE \"Slot Position\" = 3",
     {{"1303", "True", "False"}}},
    {"AnyNonZeroIsBackup", "UPDATE DOV SET \"Param 1\" = 5 WHERE \"Slot Position\" = 3", {}},
    {"AudioSourceRelabelled",
     "UPDATE CABINET SET \"Cabinet Label\" = 'Hall'",
     {{"102", "Lobby", "Hall"}, {"1302", "Heb on Cab #1 (Lobby)", "Heb on Cab #1 (Hall)"}}},
    {"Loop2Mapping", "UPDATE LPC SET \"Loop2 Mapping\" = 1", {{"701", "False", "True"}}},
    {"ThirdZoneIsLoaded",
     "UPDATE OBJECT SET \"Label Text\" = 'Stairs' WHERE \"Slot Position\" = 4 AND \"Device Address\" = 3",
     {{"201", "Zone 3", "Stairs"}}},
    {"ZonesEndBeforeAddressNine",
     "UPDATE OBJECT SET \"Label Text\" = 'Roof' WHERE \"Slot Position\" = 4 AND \"Device Address\" = 9",
     {}},
};

INSTANTIATE_TEST_SUITE_P(ZoneModules, ZoneChangeTest, ::testing::ValuesIn(kZoneChanges),
                         [](const auto& info) { return std::string(info.param.name); });

// Both amplifiers point to cabinet 2, so their stored settings are equal; the difference arises
// only because the compare version has no such cabinet to name. The query keeps to property 1302
// to leave out other rows the extra cabinet may cause.
TEST_F(ZoneModulesTest, AudioCabinetOfTheMasterOnlyShowsNotAvailableInTheCompareVersion) {
    Cabinet(master, 2, "Annex");
    for (const fs::path& dir : {master, compare})
        Exec(dir, "UPDATE DOV SET \"Param 2\" = 2 WHERE \"Slot Position\" = 3 AND \"Cabinet Number\" = 1");
    ASSERT_TRUE(RunComparison());
    EXPECT_EQ(
        test::Rows("SELECT PropertyID, MasterValue, CompareValue FROM MekChanges WHERE PropertyID = 1302"),
        (ResultRows{{"1302", "Heb on Cab #2 (Annex)", "N/A"}}));
}

TEST_F(ZoneModulesTest, ZonesPairByHardZoneNumber) {
    // The compare version's zone 2 sits at hard zone 7: zone 2 is gone and zone 7 is new.
    Exec(compare, "UPDATE HARDZONE SET \"Hard Zone Number\" = 7 WHERE \"Hard Zone Number\" = 2");
    // The object row has to move together with the hard zone row, or zone 2 would be left without
    // its HARDZONE row and the load would stop.
    Exec(compare,
         "UPDATE OBJECT SET \"Device Address\" = 7 WHERE \"Slot Position\" = 4 AND \"Device Address\" = 2");
    ASSERT_TRUE(RunComparison());
    // Difference type 0 is a zone found only in the master and 1 a zone found only in the compare
    // version. Pairing by position would have shown one changed zone instead.
    EXPECT_EQ(test::Rows("SELECT DifferenceType, DeviceAddress FROM MekDevices WHERE DeviceCategory = 3 "
                         "ORDER BY DeviceAddress"),
              (ResultRows{{"0", "2"}, {"1", "7"}}));
}

TEST_F(ZoneModulesTest, ZoneWithoutItsHardZoneRowStopsTheLoad) {
    Exec(compare, "DELETE FROM HARDZONE WHERE \"Hard Zone Number\" = 2");
    EXPECT_FALSE(RunComparison());
    const auto messages = prompt.Messages();
    EXPECT_TRUE(std::any_of(messages.begin(), messages.end(), [](const std::string& m) {
        return m.find("Error adding IDCZone to collection.") != std::string::npos;
    }));
}

}  // namespace
}  // namespace qor::compare
