/*
 * Exercises the shared loop device functions against fixture tables: finding free keys, adding and
 * deleting detectors and modules, pairing dual modules, and clearing a cabinet's rows. The address
 * maps passed in decide which key is free, while the devices go to SENSOR.DB or MODULE.DB with a
 * matching row in OBJECT.DB. The tests therefore check that maps and tables change together and
 * that a refused call changes neither.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "LoopFixture.h"
#include "loopdevices/CommonDeviceFuncs.h"

namespace qor::loopdevices::test {
namespace {

class CommonDeviceFuncsTest : public LoopFixture {
  protected:
    // Settings for a detector that AddSensor accepts; a test spoils one field to get a refusal.
    SensorSettings Photo() {
        SensorSettings s;
        s.model = "CRVA-PS";
        s.tavIndex = 10;
        s.ccuIndex = 2;
        return s;
    }
    // Starts empty in every test, since the framework builds a new fixture for each one. Writing
    // keys straight into it fills a loop without creating rows.
    CorvelAddressMaps maps;
};

TEST_F(CommonDeviceFuncsTest, FreeAddressScans) {
    TCommonDeviceFuncs f;
    // The object keeps state between lookups: the first and last lookups here pass the same
    // argument but get 0 and -1, so the order of the calls matters.
    EXPECT_EQ(f.LookupDeviceType(""), 0);
    // Loop 2's module keys begin at 376, so the start key 7 is ignored. The 40 below lies within
    // loop 1's detector keys, is free, and is returned itself.
    EXPECT_EQ(TCommonDeviceFuncs::FindFreeAddress(maps, 2, kModuleKind, 7, false),
              376);  // start outside the range
    EXPECT_EQ(TCommonDeviceFuncs::FindFreeAddress(maps, 1, kDetectorKind, 40, false), 40);
    for (int k = 126; k <= 248; ++k) maps.Address[k] = 1;
    // Only 249 and 250 are free: a pair may not end on the last key, so one key is offered.
    EXPECT_EQ(TCommonDeviceFuncs::FindFreeAddress(maps, 1, kModuleKind, 0, true), 249);
    EXPECT_EQ(TCommonDeviceFuncs::CountFreeAddresses(maps, 1, kModuleKind), 2);
    EXPECT_EQ(f.LookupDeviceType("RELAY"), 65);
    EXPECT_EQ(f.RememberedTavIndex(), 55);
    EXPECT_EQ(f.LookupDeviceType("NO SUCH TYPE"), -1);
    EXPECT_EQ(f.LookupDeviceType(""), -1);
}

TEST_F(CommonDeviceFuncsTest, DetectorsUntilTheLoopIsFullThenOneMoreIsRefusedWithoutWriting) {
    TCommonDeviceFuncs f;
    // The lowest free key is handed out each time, so the loop gets 1 to 125 in order. Key 5 is
    // reused further down for the same reason once its detector is deleted.
    for (int i = 1; i <= 125; ++i) ASSERT_EQ(f.AddSensor(maps, 1, 4, 1, Photo()), i);
    const CorvelAddressMaps before = maps;
    EXPECT_THROW(f.AddSensor(maps, 1, 4, 1, Photo()), ELoopDeviceError);
    // The maps are compared as well as the tables: a key marked before the refusal would stay lost
    // to later adds.
    EXPECT_EQ(maps.Address, before.Address);
    EXPECT_EQ(Count("SENSOR.DB"), 125);
    EXPECT_EQ(Count("OBJECT.DB"), 125);
    EXPECT_EQ(f.AddSensor(maps, 1, 4, 2, Photo()), 251);  // loop 2 still has room
    f.DeleteSensor(maps, 1, 4, 5);
    EXPECT_EQ(maps.Address[5], 0);
    EXPECT_EQ(Count("SENSOR.DB", "\"Device Address\" = 5") + Count("OBJECT.DB", "\"Device Address\" = 5"), 0);
    EXPECT_EQ(f.AddSensor(maps, 1, 4, 1, Photo()), 5);
}

TEST_F(CommonDeviceFuncsTest, AnUnknownDeviceTypeIsRefused) {
    TCommonDeviceFuncs f;
    SensorSettings bad = Photo();
    // AddSensor takes the type index itself, and -1 is what LookupDeviceType gives for an unknown
    // name. AddModule is handed the name instead, so both ways in are covered.
    bad.tavIndex = -1;
    EXPECT_THROW(f.AddSensor(maps, 1, 4, 1, bad), ELoopDeviceError);
    EXPECT_THROW(f.AddModule(maps, 1, 4, 1, false, false, "NO SUCH TYPE", "CRVA-MM", "1", false, false),
                 ELoopDeviceError);
    EXPECT_EQ(Count("MODULE.DB") + Count("SENSOR.DB") + Count("OBJECT.DB"), 0);
    EXPECT_EQ(maps.Address, CorvelAddressMaps{}.Address);
}

TEST_F(CommonDeviceFuncsTest, ADualPairAndItsDeletion) {
    TCommonDeviceFuncs f;
    EXPECT_EQ(f.AddModule(maps, 1, 4, 1, true, false, "GENALARM", "CRVA-DIM", "1", false, true), 1);
    // The pair takes two adjacent keys. Both halves share the type, CCU index, personality and
    // pair number 1, while only the first is primary and has alarm verification on.
    EXPECT_EQ(
        Rows("SELECT \"Device Address\", \"Tav Index\", \"CCU Index\", \"Personality Code\", \"Dual "
             "Address\", "
             "\"Dual Primary\", \"Alarm Verification\", \"Standalone Alarm\", \"Timer\" FROM \"MODULE.DB\" "
             "ORDER BY \"Device Address\""),
        (std::vector<std::string>{"126|5|6|1|1|True|True|False|0", "127|5|6|1|1|False|False|False|0"}));
    EXPECT_EQ(maps.DualPair[1], 1);
    EXPECT_EQ(f.GetDualDeviceKey(1, 4, 1), "DIM01");
    EXPECT_EQ(f.GetDualDeviceKey(1, 4, 9), " ");
    EXPECT_EQ(f.GetDualPrimaryPersonality(1, 4, 1), 1);
    // Maps kept up to date by the add must equal maps read afresh from the tables.
    CorvelAddressMaps rebuilt;
    f.BuildAddressMaps(rebuilt, 1, 4);
    EXPECT_EQ(rebuilt.Address, maps.Address);
    EXPECT_EQ(rebuilt.DualPair, maps.DualPair);

    // Deletion is asked for the second half, 127, yet both halves, their objects and the pair
    // number go.
    f.DeleteModule(maps, 1, 4, 127);
    EXPECT_EQ(Count("MODULE.DB") + Count("OBJECT.DB"), 0);
    EXPECT_EQ(maps.Address[126] + maps.Address[127] + maps.DualPair[1], 0);
}

TEST_F(CommonDeviceFuncsTest, APairThatDoesNotFitIsRefusedWithoutWriting) {
    TCommonDeviceFuncs f;
    // Only 250 stays free, one key short of a pair.
    for (int k = 126; k <= 249; ++k) maps.Address[k] = 1;
    const CorvelAddressMaps before = maps;
    EXPECT_THROW(f.AddModule(maps, 1, 4, 1, false, false, "GENALARM", "CRVA-DIM", "1", false, true),
                 ELoopDeviceError);
    EXPECT_EQ(maps.Address, before.Address);
    EXPECT_EQ(maps.DualPair, before.DualPair);
    EXPECT_EQ(Count("MODULE.DB"), 0);
}

TEST_F(CommonDeviceFuncsTest, ChangingAModelMakesAndUndoesThePair) {
    TCommonDeviceFuncs f;
    f.AddModule(maps, 1, 4, 1, false, false, "SWITCH", "CRVA-MM", "1", false, false);
    // The module at 126 stays and becomes the primary half; the next key, 127, gets the partner
    // with the same type index 7.
    const DualState dual = f.ChangeModuleModel(maps, 1, 4, 126, "SWITCH", "CRVA-DIM", "1");
    EXPECT_EQ(dual.dualAddress, 1);
    EXPECT_TRUE(dual.dualPrimary);
    EXPECT_EQ(
        Rows(
            "SELECT \"Device Address\", \"Tav Index\", \"Dual Address\", \"Dual Primary\" FROM \"MODULE.DB\" "
            "ORDER BY \"Device Address\""),
        (std::vector<std::string>{"126|7|1|True", "127|7|1|False"}));
    const DualState single = f.ChangeModuleModel(maps, 1, 4, 126, "SWITCH", "", "1");
    EXPECT_EQ(single.dualAddress, 0);
    EXPECT_EQ(Rows("SELECT \"Device Address\", \"Dual Address\" FROM \"MODULE.DB\""),
              std::vector<std::string>{"126|0"});
    EXPECT_EQ(Count("OBJECT.DB"), 1);
    // The partner's key and the pair number are both given back, so a later pair can use them.
    EXPECT_EQ(maps.Address[127] + maps.DualPair[1], 0);
}

TEST_F(CommonDeviceFuncsTest, InterlocksLeaveWithTheirModule) {
    TCommonDeviceFuncs f;
    AddWork("InterLockGps.DB", {{"Cabinet Number", 1},
                                {"Slot Position", 4},
                                {"Device Address", 130},
                                {"Assigned Interlock Addr", 140}});
    AddWork("InterLockGps.DB", {{"Cabinet Number", 1},
                                {"Slot Position", 4},
                                {"Device Address", 140},
                                {"Assigned Interlock Addr", 0}});
    // Module 130 is interlocked to 140. Removing 140 deletes its own row and resets the reference
    // in row 130 to 0, so no row points at a module that is gone.
    f.DeleteInterlockRows(1, 4, 140, 137);
    EXPECT_EQ(Rows("SELECT \"Device Address\", \"Assigned Interlock Addr\" FROM \"InterLockGps.DB\""),
              std::vector<std::string>{"130|0"});
    f.DeleteInterlockRows(1, 4, 130, 55);  // not an interlock type: nothing happens
    EXPECT_EQ(Count("InterLockGps.DB"), 1);
}

TEST_F(CommonDeviceFuncsTest, TextsAndDefaults) {
    TCommonDeviceFuncs f;
    EXPECT_EQ(TCommonDeviceFuncs::GetSensorTypeText(1, 0, 0, 0), "SMOKEVFY");
    EXPECT_EQ(TCommonDeviceFuncs::GetSensorTypeText(0, 0, 0, 2), "SMOKEPRE");
    EXPECT_EQ(TCommonDeviceFuncs::GetSensorTypeText(0, 0, 0, 0), "SMOKE");
    EXPECT_EQ(f.GetDeviceClass(55), "Output");
    EXPECT_EQ(f.GetDefaultTimer("3"), 5);
    EXPECT_EQ(f.GetDefaultTimer("99"), 0);
    // This row sets defaults for cabinet 1, slot 4: CRVA-PS gets sensitivity 7, and its alarm
    // verification value turns the type into SMOKEVFY. CRVA-SD still gets 5.
    AddWork("LPC.DB",
            {{"Cabinet Number", 1}, {"Slot Position", 4}, {"PS Sensitivity", 7}, {"PS Alarm Vfy", 2}});
    const ModelDefaults ps = f.GetModelDefaults("CRVA-PS", 1, 4);
    EXPECT_EQ(ps.sensitivity, 7);
    EXPECT_EQ(ps.typeText, "SMOKEVFY");
    EXPECT_EQ(f.GetModelDefaults("CRVA-SD", 1, 4).sensitivity, 5);
    EXPECT_EQ(f.GetModelDefaults("CRVA-HFS", 1, 4).typeText, "HEAT");
    EXPECT_EQ(f.GetModelDefaults("CRVA-IM", 1, 4).typeText, "ISOLATOR");
    EXPECT_TRUE(IsNonStandaloneAlarmPersonality(48));
    EXPECT_FALSE(IsNonStandaloneAlarmPersonality(56));
}

TEST_F(CommonDeviceFuncsTest,
       TheDevicesOfACabinetOrOfItsSlotRangeGoFromBothTablesAndOtherCabinetsKeepTheirs) {
    // Each case starts again from the same eight rows, because the call before it may have removed
    // some.
    auto fill = [] {
        for (const char* t : {"MODULE.DB", "SENSOR.DB"}) {
            db::Table table("TAV_WORK", t);
            table.Open();
            table.EmptyTable();
        }
        // A module at address 130 and a detector at 3 in each slot named, cabinet 2's in the same slot.
        struct Devices {
            const char* table;
            int address;
            std::vector<std::pair<int, int>> slots;
        };
        for (const Devices& d : {Devices{"MODULE.DB", 130, {{1, 4}, {1, 5}, {1, 7}, {2, 5}}},
                                 Devices{"SENSOR.DB", 3, {{1, 4}, {1, 6}, {1, 7}, {2, 5}}}})
            for (auto [cabinet, slot] : d.slots)
                AddWork(d.table, {{"Cabinet Number", cabinet},
                                  {"Slot Position", slot},
                                  {"Device Address", d.address},
                                  {"Loop Number", 1},
                                  {"Function Flag", "L"}});
    };
    // cabinet:slot of the rows that stay, modules then detectors.
    auto left = [] {
        std::string text;
        for (const char* t : {"MODULE.DB", "SENSOR.DB"})
            for (const auto& r :
                 Rows(std::string("SELECT \"Cabinet Number\" || ':' || \"Slot Position\" FROM \"") + t +
                      "\" ORDER BY 1"))
                text += (text.empty() ? "" : ",") + r;
        return text;
    };
    struct Case {
        std::optional<int> first, last;
        std::int64_t removed;
        const char* left;
    };
    // The counts cover both tables. Cabinet 1 holds 3 modules and 3 detectors, hence 6 without a
    // range; slots 5 to 6 catch the module in slot 5 and the detector in slot 6. Cabinet 2 keeps
    // its rows in each case.
    const Case cases[] = {
        {std::nullopt, std::nullopt, 6, "2:5,2:5"},
        {5, 6, 2, "1:4,1:7,2:5,1:4,1:7,2:5"},
        {7, std::nullopt, 2, "1:4,1:5,2:5,1:4,1:6,2:5"},
        {8, 12, 0, "1:4,1:5,1:7,2:5,1:4,1:6,1:7,2:5"},
    };
    for (const auto& c : cases) {
        fill();
        EXPECT_EQ(RemoveCabinetLoopDeviceRows("TAV_WORK", 1, c.first, c.last), c.removed);
        EXPECT_EQ(left(), c.left) << c.first.value_or(-1) << ".." << c.last.value_or(-1);
    }

    // Inside a caller's change the rows go with it: rolled back, they are all there again.
    fill();
    auto& session = db::Session::Default();
    {
        // Nothing commits this transaction, so leaving the block rolls the removal back although
        // the call itself reported 6 rows. The session is passed on so that the call takes part in
        // it.
        db::Transaction tx(session, {session.ResolveTablePath("TAV_WORK", "MODULE.DB"),
                                     session.ResolveTablePath("TAV_WORK", "SENSOR.DB")});
        EXPECT_EQ(RemoveCabinetLoopDeviceRows("TAV_WORK", 1, std::nullopt, std::nullopt, session), 6);
    }
    // The last case removes nothing, so its text lists the full set of rows.
    EXPECT_EQ(left(), cases[3].left);

    // A project without the detectors' table still loses its modules.
    session.ReleaseIdleFiles();
    std::filesystem::remove(session.ResolveTablePath("TAV_WORK", "SENSOR.DB"));
    // Of cabinet 1's modules, those in slots 5 and 7 fall in the range; the one in slot 4 and
    // cabinet 2's module remain.
    EXPECT_EQ(RemoveCabinetLoopDeviceRows("TAV_WORK", 1, 5, 7), 2);
    EXPECT_EQ(Count("MODULE.DB"), 2);
}

}  // namespace
}  // namespace qor::loopdevices::test
