// The access-control module's devices: type and class changes, copies, serial numbers, keys and the
// objects the devices become.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AccessControlFixture.h"
#include "cabinet/modules/AccessControlModule.h"
#include "platform/db/Errors.h"
#include "platform/log/Log.h"

namespace qor::cabinet::test {
namespace {

using db::Value;
using AccessControlModuleTest = AccessControlFixture;

// Follows device 7 from its tables to its objects. Edits go to the device tables first, and
// UpdateObjectsOnClose turns them into objects at 700 (the device), 710 and 711 (its two inputs)
// and 735 (its relay).
TEST_F(AccessControlModuleTest, ANewVyroBecomesItsObjectsPointsInputsAndTaskRows) {
    auto m = Module();
    m.ChangeDeviceType(7, kKelVyro);
    m.SetDeviceLabel(7, "Front door");
    // The loop label is written straight to the table, after ChangeDeviceType has given the device
    // its loop row and before the closing that copies the label to object 710.
    db::Query("TAV_WORK",
              "UPDATE \"KEL_VYRO_LOOP_DTL.DB\" SET LOOP_1_LABEL_STR = 'Door_contact' WHERE DEV_INDEX_NO = 7")
        .ExecSQL();
    m.UpdateObjectsOnClose(false);

    EXPECT_EQ(ObjectField(700, "Tav Index"), "95");
    EXPECT_EQ(ObjectField(700, "CCU Index"), "127");
    // The label was entered as "Front door"; the space has become an underscore.
    EXPECT_EQ(ObjectField(700, "Label Text"), "Front_door");
    EXPECT_EQ(ObjectField(700, "DOV Address"), "");
    for (int id : {1, 3, 35}) EXPECT_NE(ObjectField(700 + id, "Tav Index"), "<none>") << id;
    // The inputs do not keep the library's Tav Index 23 and CCU Index 1 from the fixture. Their
    // type comes from the loop settings, here 200 and 128.
    EXPECT_EQ(ObjectField(710, "Tav Index"), "200");
    EXPECT_EQ(ObjectField(710, "CCU Index"), "128");
    EXPECT_EQ(ObjectField(710, "DOV Address"), std::to_string(kDovAddress));
    EXPECT_EQ(ObjectField(710, "Label Text"), "Door_contact");
    EXPECT_EQ(ObjectField(711, "Tav Index"), "200");
    EXPECT_EQ(ObjectField(711, "Label Text"), "");
    // The default output circuit (door motor control) gives the relay its type.
    EXPECT_EQ(ObjectField(735, "Tav Index"), "36");
    EXPECT_EQ(ObjectField(735, "CCU Index"), "76");
    EXPECT_EQ(
        Count(
            "SELECT COUNT(*) FROM \"ACTVERS.DB\" WHERE \"Cabinet Number\" = 1 AND \"Slot Position\" = 8 AND "
            "\"Device Address\" = 700 AND \"DOV Type\" = 'Vyro' AND \"Function Flag\" = 'L' AND \"Data "
            "Type\" IN (0, 1)"),
        2);
    // No other device became anything.
    EXPECT_EQ(Rows("OBJECT.DB", 100, 699) + Rows("OBJECT.DB", 800, 6299), 0);

    // A request-to-exit input and a non-supervised output take their own types on the next closing.
    db::Query("TAV_WORK", "UPDATE \"KEL_VYRO_LOOP_DTL.DB\" SET LOOP_1_TYPE = 206 WHERE DEV_INDEX_NO = 7")
        .ExecSQL();
    db::Query("TAV_WORK", "UPDATE \"KEL_VYRO_DTL.DB\" SET VYRO_OUTPUT_CIRCUIT = 3 WHERE DEV_INDEX_NO = 7")
        .ExecSQL();
    // The tables stay the same between this closing and the next, so the argument alone moves the
    // relay from 56 with true to 44 with false. The second closing also shows that existing
    // objects are rewritten, not left as they were.
    m.UpdateObjectsOnClose(true);
    EXPECT_EQ(ObjectField(710, "Tav Index"), "32");
    EXPECT_EQ(ObjectField(710, "CCU Index"), "31");
    EXPECT_EQ(ObjectField(735, "Tav Index"), "56");
    m.UpdateObjectsOnClose(false);
    EXPECT_EQ(ObjectField(735, "Tav Index"), "44");
    EXPECT_EQ(ObjectField(735, "CCU Index"), "67");
}

// Changing between the two Vyro types keeps the detail rows and objects, while changing to Plavex
// removes them and starts from default settings. KelTypeChangeQuestion only supplies the text;
// ChangeDeviceType never asks, so a caller has to put the question before calling it.
TEST_F(AccessControlModuleTest, VyroToVyroXmKeepsSettingsAndVyroToPlavexAsksAndReplacesThem) {
    auto m = Module();
    m.ChangeDeviceType(3, kKelVyro);
    db::Query("TAV_WORK", "UPDATE \"KEL_VYRO_DTL.DB\" SET VYRO_OUTPUT_CIRCUIT = 2 WHERE DEV_INDEX_NO = 3")
        .ExecSQL();
    m.UpdateObjectsOnClose(false);

    EXPECT_FALSE(KelTypeChangeQuestion(kKelVyro, kKelVyroXm));
    m.ChangeDeviceType(3, kKelVyroXm);
    // The 2 written before the change must still be here, which shows that the detail row was not
    // replaced by a default one.
    EXPECT_EQ(Text("SELECT VYRO_OUTPUT_CIRCUIT FROM \"KEL_VYRO_DTL.DB\" WHERE DEV_INDEX_NO = 3"), "2");
    EXPECT_EQ(ObjectField(300, "Tav Index"), "95");

    EXPECT_EQ(KelTypeChangeQuestion(kKelVyro, kKelPlavex).value_or(""),
              "Changing this device type to Plavex will delete all of the information for the existing "
              "Vyro.\r\n\r\n"
              "Are you sure that you want to change this Vyro to Plavex?");
    m.ChangeDeviceType(3, kKelPlavex);
    for (const char* t : {"KEL_VYRO_DTL.DB", "KEL_VYRO_LOOP_DTL.DB", "KEL_VYRO_CMDLIST.DB"})
        EXPECT_EQ(Details(t, 3), 0) << t;
    EXPECT_EQ(Details("KEL_PLX_DTL.DB", 3), 1);
    // The three defaults are joined into one value so that a single comparison covers them.
    EXPECT_EQ(
        Text("SELECT PLX_ROUTE_PRIORITY_MASK || '/' || PLX_LOGIN_RETRIES || '/' || PLX_DEBOUNCE_TIME FROM "
             "\"KEL_PLX_DTL.DB\" WHERE DEV_INDEX_NO = 3"),
        "31/3/5");
    // The old objects go as soon as the type changes. The new one appears only with the closing
    // below, so between the two calls the device has no object at all.
    EXPECT_EQ(Rows("OBJECT.DB", 300, 399), 0);
    m.UpdateObjectsOnClose(false);
    EXPECT_EQ(ObjectField(300, "Tav Index"), "99");
    // Address 310 held the Vyro's first input. The keypad library has only point 1, so a row left
    // here would be a remnant of the old type.
    EXPECT_EQ(ObjectField(310, "Tav Index"), "<none>");
}

// Types 4 and 5 count as one kind and change into each other without a question. Starting from 0
// there is nothing to lose, and 6 to 6 is no change, so neither asks.
TEST_F(AccessControlModuleTest, TypeQuestionsAskOnlyWhenAConfiguredDeviceChangesItsKind) {
    const struct {
        int from, to;
        bool asks;
    } cases[] = {{0, 4, false}, {0, 6, false}, {4, 5, false}, {5, 4, false}, {4, 0, true},
                 {5, 6, true},  {6, 0, true},  {6, 4, true},  {6, 6, false}};
    for (const auto& c : cases)
        EXPECT_EQ(KelTypeChangeQuestion(c.from, c.to).has_value(), c.asks) << c.from << c.to;
}

// Class A ends at device 30. The chosen numbers cover a device that stays (5), both ends of the
// range that goes (31 and 62) and a keypad inside it (45).
TEST_F(AccessControlModuleTest, ClassBToALeavesNoRowOfDevices31To62AndBackShowsThemEmpty) {
    auto m = Module();
    for (int n : {5, 31, 45, 62}) m.ChangeDeviceType(n, n == 45 ? kKelPlavex : kKelVyro);
    for (int n : {5, 31, 45, 62}) m.SetDeviceLabel(n, "Dev" + std::to_string(n));
    m.UpdateObjectsOnClose(false);
    m.SetPartition(31, 9);
    m.SetPartition(5, 9);
    // Without these two checks the zero counts after the class change could pass simply because no
    // rows had ever been written.
    ASSERT_GT(Rows("OBJECT.DB", 3100, 6299), 0);
    ASSERT_GT(Rows("LOGICDEV.DB", 3100, 3199), 0);

    m.ChangeClass(kKelClassA);
    for (const char* t :
         {"OBJECT.DB", "LOGICDEV.DB", "ACTVERS.DB", "CHECKDEV.DB", "MATRXDEV.DB", "GUARDDEV.DB"})
        EXPECT_EQ(Rows(t, 3100, 6299), 0) << t;
    for (const char* t : {"KEL_VYRO_DTL.DB", "KEL_VYRO_LOOP_DTL.DB", "KEL_VYRO_CMDLIST.DB", "KEL_PLX_DTL.DB"})
        EXPECT_EQ(Count("SELECT COUNT(*) FROM \"" + std::string(t) + "\" WHERE DEV_INDEX_NO > 30"), 0) << t;
    // The KEL_DEVICE.DB rows themselves remain, reset to type 0 and an empty label. That is why
    // going back to class B can show 62 devices again.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM \"KEL_DEVICE.DB\" WHERE DOV_SEQ_NO = 1 AND DEV_INDEX_NO > 30 AND "
                    "(DEV_TYPE_CD <> 0 OR DEV_LABEL_STR <> '')"),
              0);
    EXPECT_EQ(Text("SELECT COMM_CLASS_CD FROM \"KEL_3.DB\" WHERE DOV_SEQ_NO = 1"), "1");
    EXPECT_EQ(m.Devices().size(), 30u);
    // Device 5 and the other module keep everything.
    EXPECT_EQ(ObjectField(500, "Label Text"), "Dev5");
    // Partition 9 gave device 5 these two membership rows, and the class change must leave them
    // alone.
    EXPECT_EQ(Rows("LOGICDEV.DB", 500, 599), 2);

    m.ChangeClass(kKelClassB);
    const auto all = m.Devices();
    ASSERT_EQ(all.size(), 62u);
    // The list counts from zero, so index 61 is device 62, which was a labelled Vyro before the
    // class changes.
    EXPECT_EQ(all[61].type, kKelNoDevice);
    EXPECT_EQ(all[61].label, "");
}

TEST_F(AccessControlModuleTest, LabelsLoseTheCharactersThatBreakFiltersAndPanelTexts) {
    // A space becomes an underscore; #, % and * become @; both quote characters become a dot;
    // angle and curly brackets become round ones. Square brackets pass unchanged.
    EXPECT_EQ(KelFilterLabel("a b#%*'`<{>}[]"), "a_b@@@..(())[]");
    auto m = Module();
    m.ChangeDeviceType(1, kKelVyro);
    // SetDeviceLabel applies the same replacement before storing, so what is read back can differ
    // from what was entered.
    m.SetDeviceLabel(1, "Door 'A'");
    EXPECT_EQ(m.Device(1)->label, "Door_.A.");
}

// The count includes the starting device: last - device + 1, which is 62 - 60 + 1 = 3 for class B
// and 30 - 28 + 1 = 3 for class A.
TEST_F(AccessControlModuleTest, AddMultipleStopsAtTheClassesLastDevice) {
    const struct {
        int commClass, device, most;
    } cases[] = {{kKelClassB, 1, 62}, {kKelClassB, 60, 3}, {kKelClassB, 62, 1},
                 {kKelClassA, 1, 30}, {kKelClassA, 28, 3}, {kKelClassA, 30, 1}};
    for (const auto& c : cases)
        EXPECT_EQ(KelMaxAddCount(c.commClass, c.device), c.most) << c.commClass << "/" << c.device;
}

TEST_F(AccessControlModuleTest, ADeviceSetBackToNoneKeepsItsKeysAndLosesTheRest) {
    auto m = Module();
    m.ChangeDeviceType(12, kKelVyro);
    m.SetDeviceLabel(12, "Gate");
    m.StoreSerial(12, "1000000018");
    // Fills the remaining columns so that the reset has something to remove. The DOV_SEQ_NO
    // condition matters here because module 2 has a device 12 as well.
    db::Query("TAV_WORK",
              "UPDATE \"KEL_DEVICE.DB\" SET DEV_DESC_STR = 'd', DEV_FIRMWARE_VERS_STR = '1.0', "
              "DEV_PARTITION_INDEX_NO = 4 WHERE DEV_INDEX_NO = 12 AND DOV_SEQ_NO = 1")
        .ExecSQL();
    m.ChangeDeviceType(12, kKelNoDevice);
    // In SQL, joining with a null gives null, so this comparison also requires the reset columns
    // to hold empty strings. The expected text begins with four empty fields, followed by
    // partition 0 and key size 64.
    EXPECT_EQ(Text("SELECT DEV_LABEL_STR || '|' || DEV_SERIAL_NO || '|' || DEV_DESC_STR || '|' || "
                   "DEV_FIRMWARE_VERS_STR || '|' || DEV_PARTITION_INDEX_NO || '|' || DEV_KEY_SIZE || '|' || "
                   "DEV_MASTER_KEY || '|' || DEV_WORKING_KEY FROM \"KEL_DEVICE.DB\" WHERE DOV_SEQ_NO = 1 AND "
                   "DEV_INDEX_NO = 12"),
              "||||0|64|" + KeyOf('M', 1, 12) + "|" + KeyOf('W', 1, 12));
}

// Device 2 serves as the source and gets a value in every place a copy could take from: label,
// serial, settings and command list. Device 9 has its own label and keys, so anything wrongly
// copied would show.
TEST_F(AccessControlModuleTest, CopyFromDefaultTakesTypeAndSettingsButNotLabelSerialOrKeys) {
    auto m = Module();
    m.ChangeDeviceType(2, kKelVyroXm);
    m.SetDeviceLabel(2, "Default");
    m.StoreSerial(2, "1000000018");
    db::Query("TAV_WORK", "UPDATE \"KEL_VYRO_DTL.DB\" SET VYRO_OUTPUT_CIRCUIT = 1 WHERE DEV_INDEX_NO = 2")
        .ExecSQL();
    db::Query("TAV_WORK",
              "UPDATE \"KEL_VYRO_CMDLIST.DB\" SET ACC_GRANT_CL_INDEX_NO = 7 WHERE DEV_INDEX_NO = 2")
        .ExecSQL();
    m.SetDeviceLabel(9, "Mine");

    // With false as the last argument, the type, the settings and the command list all reach
    // device 9, which had no type until now.
    m.CopyFromDefault(2, 9, false);
    const auto d = m.Device(9);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->type, kKelVyroXm);
    EXPECT_EQ(d->label, "Mine");
    EXPECT_EQ(d->serial, "");
    EXPECT_EQ(Text("SELECT VYRO_OUTPUT_CIRCUIT FROM \"KEL_VYRO_DTL.DB\" WHERE DEV_INDEX_NO = 9"), "1");
    EXPECT_EQ(Text("SELECT ACC_GRANT_CL_INDEX_NO FROM \"KEL_VYRO_CMDLIST.DB\" WHERE DEV_INDEX_NO = 9"), "7");
    EXPECT_EQ(Text("SELECT DEV_MASTER_KEY FROM \"KEL_DEVICE.DB\" WHERE DOV_SEQ_NO = 1 AND DEV_INDEX_NO = 9"),
              KeyOf('M', 1, 9));

    // A keypad that copies a reader's command lists becomes a reader first.
    m.ChangeDeviceType(10, kKelPlavex);
    // With true, the command list still arrives, although a keypad has no such row. The target
    // therefore loses its keypad details and gets reader rows.
    m.CopyFromDefault(2, 10, true);
    EXPECT_EQ(Details("KEL_PLX_DTL.DB", 10), 0);
    EXPECT_EQ(Text("SELECT ACC_GRANT_CL_INDEX_NO FROM \"KEL_VYRO_CMDLIST.DB\" WHERE DEV_INDEX_NO = 10"), "7");
}

TEST_F(AccessControlModuleTest, SerialEntriesAreCheckedCompletedOrRefused) {
    using K = SerialEntry::Kind;
    // The check digit weights the digits 3, 1, 3 and so on from the right and fills up to the next
    // ten: 123 gives 9 + 2 + 3 = 14, so 6, and the full number is 0000001236. The padded form is
    // offered only if its own last digit passes: in 0000000123 the 12 gives 6 + 1 = 7, so 3, which
    // fits, while 0000000001 would need a 0.
    const struct {
        const char* typed;
        K kind;
        const char* message;
        const char* padded;
        const char* withCheck;
        bool offerPadded;
    } cases[] = {
        {"", K::Accept, "", "", "", false},
        {"123", K::AskPadding, "", "0000000123", "0000001236", true},
        {"1", K::AskPadding, "", "0000000001", "0000000017", false},
        {"0000000018", K::Refuse, kSerialCheckDigitMessage, "", "", false},
        {"1000000018", K::Accept, "", "", "", false},  // no check-digit test unless it begins with 0
        {"0000001236", K::Accept, "", "", "", false},
        {"12345678901", K::Refuse, kSerialLengthMessage, "", "", false},
        {"12A4", K::Refuse, kSerialDigitsMessage, "", "", false},  // pasted letters
        {"00000 123", K::Refuse, kSerialDigitsMessage, "", "", false},
        {"01080070", K::AddressCode, "", "0001080070", "0010800706", true},
    };
    for (const auto& c : cases) {
        const SerialEntry e = CheckSerialEntry(c.typed);
        EXPECT_EQ(e.kind, c.kind) << c.typed;
        EXPECT_EQ(e.message, c.message) << c.typed;
        EXPECT_EQ(e.padded, c.padded) << c.typed;
        EXPECT_EQ(e.withCheckDigit, c.withCheck) << c.typed;
        EXPECT_EQ(e.offerPadded, c.offerPadded) << c.typed;
    }
    const SerialEntry e = CheckSerialEntry("123");
    // The user's choice picks one of the two numbers prepared in the entry. Cancel yields no value
    // at all, not the typed text, so the caller must handle an empty result.
    EXPECT_EQ(SerialAfterWarning(e, "123", kSerialTakePadded), "0000000123");
    EXPECT_EQ(SerialAfterWarning(e, "123", kSerialTakeCheckDigit), "0000001236");
    EXPECT_EQ(SerialAfterWarning(e, "123", kSerialCancel), std::nullopt);
}

// A serial may belong to one device across all modules, so the search started from module 1 has to
// find device 17 of module 2. Finding and moving are separate steps, and the question to the user
// belongs between them.
TEST_F(AccessControlModuleTest, ADuplicateSerialNamesItsHolderAndMovesOnlyWhenAsked) {
    auto m = Module();
    AccessControlModule other(2, 4, 3);
    other.ChangeDeviceType(17, kKelPlavex);
    other.StoreSerial(17, "1000000018");

    const auto holder = m.FindSerialHolder("1000000018", 6, false);
    ASSERT_TRUE(holder);
    EXPECT_EQ(DuplicateSerialQuestion("1000000018", *holder),
              "The Serial Number - 1000000018 - is currently assigned to the Plavex\r\n at Device No. 17 on "
              "the Q-KEL "
              "located in Cabinet 2 Slot 4.\r\nAssign Serial Number to current device?");
    EXPECT_FALSE(m.FindSerialHolder("1000000018", 6, true));  // the override skips the search
    // Devices without a serial hold an empty string, so a search for one would otherwise match
    // nearly every row.
    EXPECT_FALSE(m.FindSerialHolder("", 6, false));
    // The serial is a bound value: quotes find nothing and change nothing.
    EXPECT_FALSE(m.FindSerialHolder("1' OR '1'='1", 6, false));

    // Passing the holder makes the store a move: device 6 gets the number and the row of device 17
    // in module 2 is emptied. A number given without the holder would leave the other row as it
    // is.
    m.StoreSerial(6, "1000000018", holder);
    EXPECT_EQ(m.Device(6)->serial, "1000000018");
    EXPECT_EQ(Text("SELECT DEV_SERIAL_NO FROM \"KEL_DEVICE.DB\" WHERE DOV_SEQ_NO = 2 AND DEV_INDEX_NO = 17"),
              "");
    EXPECT_FALSE(m.FindSerialHolder("1000000018", 6, false));  // its own row does not count
}

// The eight digits read as cabinet, slot, three digits of device and one more: 01 08 007 9 means
// cabinet 1, slot 8, device 7. The last digit does not affect the choice here.
TEST_F(AccessControlModuleTest, AnAddressCodeSelectsATypedDeviceOfThisModuleOnly) {
    auto m = Module();
    m.ChangeDeviceType(7, kKelVyro);
    m.StoreSerial(7, "1000000018");
    EXPECT_EQ(m.TakeDeviceByAddressCode("01080079"), 7);
    // Selecting a device by its code also empties its stored serial, so the call is more than a
    // lookup.
    EXPECT_EQ(m.Device(7)->serial, "");
    EXPECT_EQ(m.TakeDeviceByAddressCode("01080080"), std::nullopt);  // device 8 has no type
    EXPECT_EQ(m.TakeDeviceByAddressCode("02080070"), std::nullopt);  // another cabinet
    // Seven digits do not make an address code; the length has to be exact.
    EXPECT_EQ(ParseAddressCode("0108007").has_value(), false);
}

// Class A is set first so that only 30 devices are shown. The keys must then reach those 30 and
// leave the hidden rows from 31 on with the keys the fixture gave them.
TEST_F(AccessControlModuleTest, FactoryKeysReachTheShownDevicesAndNeverTheLog) {
    auto m = Module();
    m.ChangeClass(kKelClassA);
    const auto keys = ReadFactoryKeys(ini::IniFile::FromText(
        "[Access Control]\nDefaultMasterKey=00112233445566AA\nDefaultWorkingKey=99887766554433BB\n"));
    // The sink has to exist before the keys are set, or the messages of that call would escape the
    // search below.
    log::CaptureSink log;
    EXPECT_EQ(m.SetEncryptionKeys(keys), 30);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM \"KEL_DEVICE.DB\" WHERE DOV_SEQ_NO = 1 AND DEV_MASTER_KEY = "
                    "'00112233445566AA' AND DEV_WORKING_KEY = '99887766554433BB' AND DEV_KEY_SIZE = 64"),
              30);
    EXPECT_EQ(Text("SELECT DEV_MASTER_KEY FROM \"KEL_DEVICE.DB\" WHERE DOV_SEQ_NO = 1 AND DEV_INDEX_NO = 31"),
              KeyOf('M', 1, 31));
    m.ChangeDeviceType(4, kKelVyro);
    m.UpdateObjectsOnClose(false);
    // An empty log would let the search for keys pass without testing anything.
    ASSERT_FALSE(log.Entries().empty());
    EXPECT_TRUE(log.Contains(log::Level::kInfo, "cabinet 1 slot 8"));
    // Besides the two new keys, the search covers M001 and W001, the beginnings of the old keys of
    // module 1, so replaced keys may not appear in a message either.
    for (const auto& e : log.Entries())
        for (const char* key : {"00112233445566AA", "99887766554433BB", "M001", "W001"})
            EXPECT_EQ(e.text.find(key), std::string::npos) << e.text;
    // Keys that are no keys are refused before anything changes.
    EXPECT_THROW(m.SetEncryptionKeys({"XYZ", "99887766554433BB"}), std::runtime_error);
    // With no entries in the ini file the reader still returns a master key of full length, 16
    // characters for the 64-bit key size.
    EXPECT_EQ(ReadFactoryKeys(ini::IniFile{}).master.size(), 16u);
}

// UpdateObjectsOnClose has to work as one unit: an error part way through undoes whatever was
// already written, and the error still reaches the caller.
TEST_F(AccessControlModuleTest, AFailureWhileClosingChangesNothing) {
    {
        auto m = Module();
        for (int n : {1, 2, 3}) m.ChangeDeviceType(n, n == 2 ? kKelPlavex : kKelVyro);
    }
    // The snapshot is taken after the type changes, so the comparison at the end covers only what
    // the failed closing did.
    const auto before = Snapshot();
    AccessControlSettings s;
    // The hook throws when it is called for device 2, one of three configured devices, which
    // breaks the closing off in the middle.
    s.afterDeviceObjects = [](int device) {
        if (device == 2) throw db::EDatabaseError("OBJECT.DB", "disk full");
    };
    auto m = Module(s);
    try {
        m.UpdateObjectsOnClose(false);
        FAIL() << "no error";
    } catch (const db::EDatabaseError& e) {
        // rfind with position 0 tests for a prefix. The error keeps its type, but its text now
        // starts with the name of the step that failed.
        EXPECT_EQ(std::string(e.what()).rfind("Database Error In DbAddOrUpdateKelObject: ", 0), 0u)
            << e.what();
    }
    EXPECT_EQ(Snapshot(), before);
}

// Labels normally go from the device tables to the objects. SyncLabelsFromObjects takes them the
// other way, for the device itself (400) and for its inputs (411 is loop 2).
TEST_F(AccessControlModuleTest, EditedObjectLabelsComeBackAndPartitionsKeepOtherMemberships) {
    auto m = Module();
    m.ChangeDeviceType(4, kKelVyro);
    m.SetDeviceLabel(4, "Old");
    m.UpdateObjectsOnClose(false);
    db::Query("TAV_WORK",
              "UPDATE \"OBJECT.DB\" SET \"Label Text\" = 'New', \"Label Edit\" = 1 WHERE \"Device "
              "Address\" = 400")
        .ExecSQL();
    // Unlike the row at 400, this one gets no "Label Edit" mark, and its label still has to come
    // back.
    db::Query("TAV_WORK", "UPDATE \"OBJECT.DB\" SET \"Label Text\" = 'Exit' WHERE \"Device Address\" = 411")
        .ExecSQL();
    m.SyncLabelsFromObjects();
    EXPECT_EQ(m.Device(4)->label, "New");
    EXPECT_EQ(Text("SELECT LOOP_2_LABEL_STR FROM \"KEL_VYRO_LOOP_DTL.DB\" WHERE DEV_INDEX_NO = 4"), "Exit");

    // This membership has Group DOV 21, while partitions use 23. It is there to show that
    // SetPartition touches only rows of its own kind.
    AddWork("LOGICDEV.DB", {{"Cabinet Number", Value(kCab)},
                            {"Slot Position", Value(kSlot)},
                            {"Device Address", Value(400)},
                            {"Function Flag", Value("L")},
                            {"Group Address", Value(2)},
                            {"Group DOV", Value(21)}});
    m.SetPartition(4, 7);
    // The partition row sits at point 3 of the reader, address 403, as well as at the device
    // address. hex() makes the stored byte comparable as text: "02" is one byte with the value 2.
    EXPECT_EQ(
        Text("SELECT hex(\"Queue Type\") FROM \"LOGICDEV.DB\" WHERE \"Device Address\" = 403 AND \"Group "
             "DOV\" = 23 AND \"Group Address\" = 7"),
        "02");
    EXPECT_EQ(Rows("LOGICDEV.DB", 400, 400), 2);
    // Partition 0 means none: the rows at 400 and 403 go and no new ones are written.
    m.SetPartition(4, 0);
    EXPECT_EQ(Rows("LOGICDEV.DB", 400, 499), 1);  // the zone membership stays
}

TEST_F(AccessControlModuleTest, TheRailLimitsTheBaudCodesOffered) {
    // Only rail codes 3 and 4 raise the lower limit. Other values, including the out-of-range 9,
    // leave it at 0, so an unexpected code offers every choice.
    const struct { int rail, lowest; } cases[] = {{0, 0}, {2, 0}, {3, 2}, {4, 4}, {9, 0}};
    for (const auto& c : cases) EXPECT_EQ(RailBaudToMinBaud(c.rail), c.lowest) << c.rail;
    AddWork("CABINET.DB", {{"Cabinet Number", Value(kCab)}, {"Rail Baud", Value(3)}});
    auto m = Module();
    const auto choices = m.BaudChoices();
    ASSERT_FALSE(choices.empty());
    // Each choice is a pair that starts with its baud code. Rail code 3 gives a limit of 2, so
    // codes 0 and 1 must not head the list.
    EXPECT_EQ(choices.front().first, 2);
}

}  // namespace
}  // namespace qor::cabinet::test
