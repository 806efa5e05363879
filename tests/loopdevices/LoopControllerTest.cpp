/*
 * Drives TVunLoopController over a generated project: devices are added, edited, moved and deleted
 * in memory, SaveAll writes them, and a second controller or a direct query reads back what was
 * stored. A project needs its LPC.DB row before the controller loads, because the number of loops
 * comes from there. Device keys and stored addresses differ in the second bank, so checks on the
 * controller use keys while checks on the tables use stored addresses. The later tests cover what
 * a save must leave alone: rows after a failure, rows of the other loop and rows that already hold
 * the right values.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "LoopFixture.h"
#include "loopdevices/LoopController.h"

namespace qor::loopdevices::test {
namespace {

// Settings without the second bank, the counterpart of the fixture's kMarket10.
const MarketSettings kMarket1{1, false};

class LoopControllerTest : public LoopFixture {
  protected:
    // Builds a controller and loads it at once. The default cabinet 1 and slot 3 match the row
    // that AddController(1, 3, ...) writes, so a test calls that first unless it wants a
    // controller with no loops. The caller owns the result, and destroying it before a second Load
    // proves that values came from the tables.
    std::unique_ptr<TVunLoopController> Load(MarketSettings m = kMarket1, int cab = 1, int slot = 3) {
        auto c = std::make_unique<TVunLoopController>(cab, slot, "", "", m);
        c->LoadAll();
        return c;
    }
};

// Up to 127 within a loop, key and stored address are equal. Above that the stored address starts
// again at 3001 for loop 1 and 4001 for loop 2: key 1128 gives 3000 + (1128 - 1127) = 3001, and
// 2254 gives 4000 + (2254 - 2127) = 4127. The mapping is checked both ways because loading needs
// the reverse.
TEST_F(LoopControllerTest, StoredAddressesOfTheSecondBank) {
    struct Case {
        int key, stored;
    };
    for (const Case& c : {Case{1001, 1001}, Case{1127, 1127}, Case{1128, 3001}, Case{2127, 2127},
                          Case{2132, 4005}, Case{2254, 4127}}) {
        EXPECT_EQ(StoredAddress(c.key), c.stored) << c.key;
        EXPECT_EQ(KeyOfStored(c.stored), c.key) << c.stored;
    }
}

TEST_F(LoopControllerTest, RoundTripOfBothLoopsWithLabelsPropertiesAndPersonality) {
    AddController(1, 3, true);
    {
        auto c = Load();
        ASSERT_EQ(c->LoopCount, 2);
        EXPECT_EQ(c->Style, 3);
        // The arguments are loop, first key, count, model and type index: this fills 1001, 1002
        // and 1003 with model 2001 of type 10.
        c->AddDevicesFromDefault(1, 1001, 3, 2001, 10);
        c->AddDevicesFromDefault(2, 2005, 1, 2103, 55);
        c->SetDeviceLabel(1, 1002, "Lobby");
        c->SetDeviceProperty(1, 1002, "Sensitivity", "3");
        // Set on the device object itself, since the save has to pick up this field as well as
        // what the setters change.
        c->FindDevice(2, 2005)->PersonalityCode = 5;
        c->Style = 4;
        c->SaveAll();
        EXPECT_FALSE(c->Modified);
    }
    // The first controller is gone by now, so everything below was read from the tables.
    auto c = Load();
    EXPECT_EQ(c->Style, 4);
    ASSERT_EQ(c->GetDeviceCount(1), 3);
    ASSERT_EQ(c->GetDeviceCount(2), 1);
    // The position counts from zero, so position 2 is the third device.
    EXPECT_EQ(c->GetDeviceAddress(1, 2), 1003);
    EXPECT_EQ(c->GetModelName(1, 1002), "VPH-1");
    EXPECT_EQ(c->GetDeviceTypeName(1, 1002), "PHOTO");
    EXPECT_EQ(c->GetCCUIndex(1, 1002), 2);
    EXPECT_EQ(c->GetDeviceLabel(1, 1002), "Lobby");
    EXPECT_EQ(c->GetDeviceProperty(1, 1002, "Sensitivity"), "3");
    EXPECT_EQ(c->GetPropertyValueText(1, 1002, 2), "High");
    // The neighbour keeps the default 2: a property set on 1002 must not reach devices added in
    // the same call.
    EXPECT_EQ(c->GetDeviceProperty(1, 1001, "Sensitivity"), "2");
    EXPECT_EQ(c->FindDevice(2, 2005)->PersonalityCode, 5);
    // Read from the column as well, so that the check does not rest on the controller's own
    // loading.
    EXPECT_EQ(Rows("SELECT PersonalityCode FROM \"LOOPDEVICE.DB\" WHERE DeviceAddress = 2005"),
              std::vector<std::string>{"5"});
    // New point rows start with zero routing; the label is the device's.
    EXPECT_EQ(Rows("SELECT \"DOV Address\", \"Routing Index\", \"AnnunciationRouteID\", \"Label Text\", "
                   "\"Tav Index\" "
                   "FROM \"OBJECT.DB\" WHERE \"Device Address\" = 1002 AND \"Function Flag\" = 'L'"),
              std::vector<std::string>{"0|0|0|Lobby|10"});
}

TEST_F(LoopControllerTest, MarketTenStoresTheSecondBankAboveThreeThousand) {
    AddController(1, 3, true);
    {
        auto c = Load(kMarket10);
        // The second bank of each loop: 1128 is stored at 3001, and 2132 below at 4005.
        c->AddDevicesFromDefault(1, 1128, 1, 2001, 10);
        c->AddDevicesFromDefault(2, 2132, 1, 2001, 10);
        c->AddDevicesFromDefault(1, 1250, 10, 2001, 10);  // runs past the last address: 1250..1254 only
        c->SaveAll();
    }
    // 1250 is stored at 3000 + (1250 - 1127) = 3123 and the last key 1254 at 3127, so the ten
    // requested devices shrink to five rows.
    EXPECT_EQ(Rows("SELECT DeviceAddress FROM \"LOOPDEVICE.DB\" ORDER BY DeviceAddress"),
              (std::vector<std::string>{"3001", "3123", "3124", "3125", "3126", "3127", "4005"}));
    auto c = Load(kMarket10);
    EXPECT_TRUE(c->DeviceExists(1, 1128));
    EXPECT_TRUE(c->DeviceExists(2, 2132));
    // One device at 1128 and five from 1250 to 1254.
    EXPECT_EQ(c->GetDeviceCount(1), 6);
    // Outside market 10 such rows load, but a save neither writes nor deletes them.
    auto plain = Load(kMarket1);
    EXPECT_TRUE(plain->DeviceExists(1, 1128));
    // Goes from this controller's memory only; the row at 3001 must still be there after the save.
    plain->DeleteDevice(1, 1128);
    plain->SaveAll();
    EXPECT_EQ(Count("LOOPDEVICE.DB", "DeviceAddress = 3001"), 1);
}

// Both loops of a dual card are saved from one read of its rows: what one loop deletes, moves or adds
// in the second bank must neither hide nor resurrect the other loop's rows.
TEST_F(LoopControllerTest, OneSaveOfBothLoopsDeletesMovesAndAddsInBothBanks) {
    AddController(1, 3, true);
    {
        auto c = Load(kMarket10);
        c->AddDevicesFromDefault(1, 1001, 2, 2001, 10);
        c->AddDevicesFromDefault(1, 1128, 2, 2001, 10);
        c->AddDevicesFromDefault(2, 2001, 2, 2103, 55);
        c->AddDevicesFromDefault(2, 2128, 1, 2103, 55);
        c->SaveAll();
    }
    // A fresh load, so that the save below compares its changes with rows already stored in both
    // banks.
    auto c = Load(kMarket10);
    c->DeleteDevice(1, 1128);      // stored at 3001
    // Both addresses stay occupied after the swap, which is why 1002 and 3002 both appear in the
    // rows expected below.
    c->MoveDevice(1, 1002, 1129);  // swaps with the device stored at 3002
    c->DeleteDevice(2, 2001);
    c->AddDevicesFromDefault(2, 2130, 1, 2103, 55);  // stored at 4003
    c->SetDeviceLabel(2, 2002, "Stair");
    c->SaveAll();
    // Loop 1 ends with 1001, 1002 and 1129 (stored at 3002), loop 2 with 2002, 2128 (4001) and
    // 2130 (4003). The loop number is selected too, because a stored address in the 3000s or 4000s
    // does not begin with its loop's digit.
    EXPECT_EQ(Rows("SELECT DeviceAddress || ':' || LoopNumber FROM \"LOOPDEVICE.DB\" ORDER BY DeviceAddress"),
              (std::vector<std::string>{"1001:1", "1002:1", "2002:2", "3002:1", "4001:2", "4003:2"}));
    // The point rows carry the same stored addresses as the device rows, so both tables must
    // change together.
    EXPECT_EQ(Rows("SELECT \"Device Address\" FROM \"OBJECT.DB\" ORDER BY \"Device Address\""),
              (std::vector<std::string>{"1001", "1002", "2002", "3002", "4001", "4003"}));
    auto again = Load(kMarket10);
    EXPECT_EQ(again->GetDeviceCount(1), 3);
    EXPECT_EQ(again->GetDeviceCount(2), 3);
    EXPECT_TRUE(again->DeviceExists(1, 1129));
    EXPECT_FALSE(again->DeviceExists(1, 1128));
    EXPECT_EQ(again->GetDeviceLabel(2, 2002), "Stair");
    EXPECT_TRUE(again->DeviceExists(2, 2130));
}

TEST_F(LoopControllerTest, ReloadingALoopWithOneRowEmptiesItFirst) {
    AddController(1, 3, false);
    // Written straight to the table, so the controller finds exactly one stored device when it
    // loads and again when it reloads.
    AddWork("LOOPDEVICE.DB", {{"CabinetNumber", 1},
                              {"SlotPosition", 3},
                              {"DeviceAddress", 1010},
                              {"LoopNumber", 1},
                              {"ModelID", 2002},
                              {"TavIndex", 2},
                              {"CCUIndex", 3}});
    auto c = Load();
    // Unsaved devices at 1001 and 1002 join the stored 1010, which makes three.
    c->AddDevicesFromDefault(1, 1001, 2, 2001, 10);
    ASSERT_EQ(c->GetDeviceCount(1), 3);
    // Reloading drops the two unsaved devices and reads 1010 once more. If the loop were not
    // emptied first, the count would stay at three or grow.
    c->LoadLoop(1);
    EXPECT_EQ(c->GetDeviceCount(1), 1);
    EXPECT_TRUE(c->DeviceExists(1, 1010));
}

TEST_F(LoopControllerTest, AFailedSaveReachesTheCallerWritesNothingAndStaysModified) {
    AddController(1, 3, false);
    auto c = Load();
    c->AddDevicesFromDefault(1, 1001, 1, 2001, 10);
    c->SetDeviceLabel(1, 1001, "X");
    // Controller row, device, label and defaults are all changed, so that a save which stopped
    // halfway would leave a trace in at least one table.
    c->Style = 9;
    c->DeviceDefaults().SetDefaultLabel(2001, "Default");
    c->DeviceDefaults().Modified = true;
    // The session gives up the files it holds before the table is taken from the disk; a handle
    // still open could block the removal or keep the table usable.
    db::Session::Default().ReleaseIdleFiles();
    std::filesystem::remove(installation_->Work() / "LOOPDEVICE.DB");
    EXPECT_ANY_THROW(c->SaveAll());
    // Both flags stay set, so the caller can still see that there is something to save and try
    // again.
    EXPECT_TRUE(c->Modified);
    EXPECT_TRUE(c->DeviceDefaults().Modified);
    // Style 9 must not have reached the row, although LPC.DB itself could be written.
    EXPECT_EQ(Rows("SELECT XMLProperty FROM \"LPC.DB\""),
              std::vector<std::string>{"<CONTROLLER><STYLE>3</STYLE></CONTROLLER>"});
    EXPECT_EQ(Count("LoopDeviceDefault.DB"), 0);
    EXPECT_EQ(Count("OBJECT.DB"), 0);
}

TEST_F(LoopControllerTest, DeletingAndRetypingDevices) {
    AddController(1, 3, false);
    {
        auto c = Load();
        c->AddDevicesFromDefault(1, 1001, 2, 2001, 10);
        c->SetDeviceLabel(1, 1001, "Keep");
        c->SetDeviceProperty(1, 1001, "BaseType", "1");
        c->SetDeviceProperty(1, 1001, "BaseOperation", "2");
        c->SaveAll();
    }
    auto c = Load();
    c->DeleteDevice(1, 1002);
    EXPECT_TRUE(c->Modified);
    // The model stays 2001 and only the type changes, from 10 to 12. The label and BaseType carry
    // over, while BaseOperation falls from 2 to the new type's default.
    c->ChangeDeviceType(1, 1001, 2001, 12);
    // Looked up after the change, so the checks hold whether the change edits the device or puts a
    // new one in its place.
    const TDeviceObj* d = c->FindDevice(1, 1001);
    EXPECT_EQ(d->TavIndex, 12);
    EXPECT_EQ(d->LabelText, "Keep");
    EXPECT_EQ(d->Properties.GetValue("BaseType"), "1");
    EXPECT_EQ(d->Properties.GetValue("BaseOperation"), "0");  // the new type's default
    EXPECT_TRUE(d->Properties.PropertyExists("FlagMode"));
    EXPECT_FALSE(c->IsSensorFlagPropertyOn(1, 1001));
    c->SetDeviceProperty(1, 1001, "SensorFlag", "1");
    EXPECT_TRUE(c->IsSensorFlagPropertyOn(1, 1001));
    // 1209 is the first of the two property IDs that the fixture registers for the sensor flag.
    EXPECT_EQ(c->GetPropertyValueTextByID(1, 1001, 1209), "On");
    c->SetDeviceProperty(1, 1001, "SensorFlag", "0");
    c->SetDeviceProperty(1, 1001, "FlagMode", "4");  // flag off: the companion is saved as 0
    c->SaveAll();
    EXPECT_EQ(Count("LOOPDEVICE.DB", "DeviceAddress = 1002"), 0);
    // Deleting a device has to take its point rows along, not only its own row.
    EXPECT_EQ(Count("OBJECT.DB", "\"Device Address\" = 1002"), 0);
    auto again = Load();
    EXPECT_EQ(again->GetDeviceProperty(1, 1001, "FlagMode"), "0");
    EXPECT_EQ(again->GetTavIndex(1, 1001), 12);
}

TEST_F(LoopControllerTest, MovingOntoAnOccupiedAddressSwaps) {
    AddController(1, 3, false);
    auto c = Load();
    c->AddDevicesFromDefault(1, 1001, 1, 2001, 10);
    c->AddDevicesFromDefault(1, 1002, 1, 2002, 2);
    // Cleared by hand after the additions, so the checks below show what each move does to it: the
    // swap leaves it false and the move to the free address 1050 sets it.
    c->Modified = false;
    c->MoveDevice(1, 1001, 1002);
    EXPECT_EQ(c->GetModelID(1, 1001), 2002);
    EXPECT_EQ(c->GetModelID(1, 1002), 2001);
    EXPECT_FALSE(c->Modified);
    c->MoveDevice(1, 1002, 1050);
    EXPECT_EQ(c->GetModelID(1, 1050), 2001);
    EXPECT_FALSE(c->DeviceExists(1, 1002));
    EXPECT_TRUE(c->Modified);
}

TEST_F(LoopControllerTest, ACompanionGivenAsKeyPlus2000BecomesAnIsolatorAtKeyPlus127) {
    AddController(1, 3, false);
    auto c = Load(kMarket10);
    // 3005 stands for a companion of 1005 and lands at 1005 + 127 = 1132. The type index 10 passed
    // here is not used for it: the device gets type 44 and CCU index 67.
    c->AddDevicesFromDefault(1, 1005 + 2000, 1, 2001, 10);
    ASSERT_TRUE(c->DeviceExists(1, 1132));
    EXPECT_EQ(c->GetTavIndex(1, 1132), 44);
    EXPECT_EQ(c->GetCCUIndex(1, 1132), 67);
}

TEST_F(LoopControllerTest, AControllerWithoutItsRowLoadsAndWritesNothing) {
    // No AddController call precedes this, so the load finds no row and ends with zero loops
    // instead of an error.
    auto c = Load();
    EXPECT_EQ(c->LoopCount, 0);
    c->Style = 7;
    c->SaveAll();
    EXPECT_EQ(Count("LPC.DB"), 0);
}

TEST_F(LoopControllerTest, SounderBase) {
    // The inquiry is given only cabinet, slot and address, so the rows are written directly and no
    // controller is loaded.
    AddWork("LOOPDEVICE.DB", {{"CabinetNumber", 1},
                              {"SlotPosition", 3},
                              {"DeviceAddress", 1001},
                              {"LoopNumber", 1},
                              {"XMLProperty", "<SENSOR><BaseType>1</BaseType></SENSOR>"}});
    AddWork("LOOPDEVICE.DB", {{"CabinetNumber", 1},
                              {"SlotPosition", 3},
                              {"DeviceAddress", 1002},
                              {"LoopNumber", 1},
                              {"XMLProperty", "<SENSOR><Sensitivity>1</Sensitivity></SENSOR>"}});
    TSounderBaseInquiry q;
    EXPECT_TRUE(q.IsSounderBase(1, 3, 1001));
    EXPECT_FALSE(q.IsSounderBase(1, 3, 1002));
    // An address without a row answers no, just like 1002, whose XML has no BaseType.
    EXPECT_FALSE(q.IsSounderBase(1, 3, 1003));
}

// A save leaves alone the rows that already hold what it would write, and writes every row that differs
// in anything the save sets, whoever changed it since the load.
TEST_F(LoopControllerTest, ASaveRewritesOnlyTheRowsThatDifferFromWhatItWrites) {
    AddController(1, 3, true);
    {
        auto c = Load();
        c->AddDevicesFromDefault(1, 1001, 4, 2001, 10);
        c->AddDevicesFromDefault(2, 2001, 2, 2103, 55);
        c->SaveAll();
    }
    auto c = Load();
    auto& session = db::Session::Default();
    int writes = 0;
    // Counts change notices for the three tables that the save writes. The callback holds a
    // reference to the local counter, so it is removed again before the test ends.
    const int listener = session.AddChangeListener([&](const std::filesystem::path& file) {
        const auto name = file.filename();
        if (name == "LOOPDEVICE.DB" || name == "OBJECT.DB" || name == "LPC.DB") ++writes;
    });
    // Nothing was edited since the load, so the save must find every row equal and touch no file.
    c->SaveAll();
    EXPECT_EQ(writes, 0);

    // Rows changed behind the controller's back, each in one thing the save sets; one device changed
    // in the controller.
    const std::vector<std::string> objectsBefore = Rows(
        "SELECT \"Device Address\", \"Tav Index\", \"CCU Index\", \"Label Text\", \"Label Edit\", "
        "\"Text Edited\", \"Is Selected Flag\" FROM \"OBJECT.DB\" ORDER BY \"Device Address\"");
    const std::vector<std::string> devicesBefore = Rows(
        "SELECT DeviceAddress, LoopNumber, ModelID, TavIndex, CCUIndex, PersonalityCode, XMLProperty "
        "FROM \"LOOPDEVICE.DB\" ORDER BY DeviceAddress");
    const char* controllerRow =
        "SELECT \"Loop1 Class\", \"Loop2 Class\", \"Loop2 Mapping\", Loop2Balanced, XMLProperty "
        "FROM \"LPC.DB\"";
    const std::vector<std::string> controllerBefore = Rows(controllerRow);
    // Each statement spoils one column, twice with a value set to NULL in a point or device row
    // and once in the controller row: a NULL has to count as different from the value the save
    // writes.
    for (const char* change :
         {"UPDATE \"OBJECT.DB\" SET \"Is Selected Flag\" = 1 WHERE \"Device Address\" = 1001",
          "UPDATE \"OBJECT.DB\" SET \"Label Edit\" = NULL WHERE \"Device Address\" = 1002",
          "UPDATE \"OBJECT.DB\" SET \"Label Text\" = 'Other' WHERE \"Device Address\" = 2001",
          "UPDATE \"LOOPDEVICE.DB\" SET XMLProperty = '<x/>' WHERE DeviceAddress = 1003",
          "UPDATE \"LOOPDEVICE.DB\" SET CCUIndex = NULL WHERE DeviceAddress = 2002",
          "UPDATE \"LPC.DB\" SET \"Loop2 Class\" = NULL"})
        db::Query("TAV_WORK", change).ExecSQL();
    c->SetDeviceLabel(1, 1004, "Plant room");
    // The statements above change the same files, so the count starts again just before the save.
    writes = 0;
    c->SaveAll();
    session.RemoveChangeListener(listener);
    EXPECT_GT(writes, 0);
    std::vector<std::string> objectsAfter = objectsBefore;
    // Index 3 is the fourth row by address, 1004. It is the only one expected to differ from the
    // earlier picture: it has the new label, and Label Edit reads True.
    objectsAfter[3] = "1004|10|2|Plant room|True|0|False";
    EXPECT_EQ(Rows("SELECT \"Device Address\", \"Tav Index\", \"CCU Index\", \"Label Text\", \"Label "
                   "Edit\", \"Text Edited\", \"Is Selected Flag\" FROM \"OBJECT.DB\" ORDER BY \"Device "
                   "Address\""),
              objectsAfter);
    EXPECT_EQ(
        Rows("SELECT DeviceAddress, LoopNumber, ModelID, TavIndex, CCUIndex, PersonalityCode, XMLProperty "
             "FROM \"LOOPDEVICE.DB\" ORDER BY DeviceAddress"),
        devicesBefore);
    EXPECT_EQ(Rows(controllerRow), controllerBefore);
}
}  // namespace
}  // namespace qor::loopdevices::test
