// The serial-number entry tool fed by scripted scans on a fixture project: two Corvel controllers and an
// access controller, the scans a worksheet's barcodes give, and the rows written on save.
#include <gtest/gtest.h>

#include "ReportsFixture.h"
#include "platform/db/Query.h"
#include "reports/Barcode.h"
#include "reports/SerialNumberEntry.h"

namespace qor::reports::test {
namespace {

using ui::ModalResult;

class SerialNumberEntryTest : public ReportsFixture {
  protected:
    SerialNumberEntryTest() {
        AddCabinet(1, "Lobby");
        AddCabinet(2, "Garage");
        AddModule(1, 4, "Q-QUIL", "Loop A", {{"DOV Address", 2}});
        AddModule(1, 5, "Q-FREL", "Loop B", {{"DOV Address", 3}});
        AddModule(2, 6, "Q-KEL", "Doors", {{"DOV Address", 5}});
        AddModule(2, 7, "Q-CPU", "Main", {{"DOV Address", 6}});
        AddDevice("SENSOR.DB", 1, 4, 1, "CRVA-PS", "");
        AddDevice("SENSOR.DB", 1, 4, 2, "CRVA-PS", "0100000016");
        AddDevice("MODULE.DB", 1, 4, 126, "CRVA-MM", "", {{"Dual Address", 1}, {"Dual Primary", true}});
        AddDevice("MODULE.DB", 1, 4, 127, "CRVA-MM", "", {{"Dual Address", 1}, {"Dual Primary", false}});
        AddDevice("SENSOR.DB", 1, 5, 1, "CRVA-HFS", "");
        AddObject(1, 4, 1, "L", 2, 10, "Hall smoke");
        AddObject(1, 4, 126, "L", 2, 30, "Door monitor");
        Add("TAV_WORK", "KEL_3.DB", {{"CABINET_NO", 2}, {"SLOT_NO", 6}, {"DOV_SEQ_NO", 7}});
        AddKel(1, 4, "Front door");
        AddKel(2, 6, "Keypad");
        AddKel(3, 0, "Unused");
    }
    static void AddDevice(const std::string& table, int cab, int slot, int address, const std::string& model,
                          const std::string& serial, Row extra = {}) {
        Row row{{"Cabinet Number", cab}, {"Slot Position", slot}, {"Device Address", address},
                {"Loop Number", 1},      {"Function Flag", "L"},  {"Model", model}};
        if (!serial.empty()) row.push_back({"Serial Number", serial});
        row.insert(row.end(), extra.begin(), extra.end());
        Add("TAV_WORK", table, row);
    }
    static void AddKel(int index, int type, const std::string& label) {
        Add("TAV_WORK", "KEL_DEVICE.DB",
            {{"DOV_SEQ_NO", 7}, {"DEV_INDEX_NO", index}, {"DEV_TYPE_CD", type}, {"DEV_LABEL_STR", label}});
    }
    static std::string Serial(const std::string& table, int cab, int slot, int address) {
        db::Query q(
            "TAV_WORK",
            "SELECT \"Serial Number\" FROM \"" + table +
                "\" WHERE \"Cabinet Number\" = ? AND \"Slot Position\" = ? AND \"Device Address\" = ?");
        q.SetParam(1, cab);
        q.SetParam(2, slot);
        q.SetParam(3, address);
        q.Open();
        return q.IsEmpty() ? "<none>" : q.Fields(0).AsString();
    }
    static std::string KelSerial(int index) {
        db::Query q("TAV_WORK", "SELECT \"DEV_SERIAL_NO\" FROM \"KEL_DEVICE.DB\" WHERE \"DEV_INDEX_NO\" = ?");
        q.SetParam(1, index);
        q.Open();
        return q.Fields(0).AsString();
    }
    // What a worksheet's address barcode gives the scanner.
    static std::string Address(int cab, int dov, int device) {
        return AddressBarcodeDigits(cab, dov, device);
    }
    std::vector<std::string> Addresses() const {
        std::vector<std::string> a;
        for (const auto& r : tool_.Rows()) a.push_back(r.address + "/" + r.state);
        return a;
    }

    TfrmSeriaNoEntryLogic tool_{0};
};

TEST_F(SerialNumberEntryTest, AWorksheetAddressThenASerialIsWrittenOnOk) {
    EXPECT_TRUE(tool_.Enter(Address(1, 2, 126)));
    EXPECT_EQ(Addresses(), (std::vector<std::string>{"Address/", "1/S", "2/S", "126/M", "127/M"}));
    EXPECT_EQ(tool_.Rows()[1].label, "Hall smoke");
    EXPECT_EQ(tool_.Rows()[3].label, "Door monitor");
    EXPECT_EQ(tool_.Rows()[2].serial, "0100000016");
    EXPECT_EQ(tool_.CurrentRow(), 3);
    EXPECT_EQ(tool_.SelectedRow(), 3);
    EXPECT_EQ(tool_.CabinetLabel(), "Lobby");
    EXPECT_EQ(tool_.DovTypeText(), "Q-QUIL: Loop A");
    EXPECT_EQ(tool_.Instruction(), kScanThenSerial);
    EXPECT_TRUE(tool_.CaptionsVisible());

    // The same controller again only moves the selection.
    EXPECT_TRUE(tool_.Enter(Address(1, 2, 1)));
    EXPECT_EQ(tool_.SelectedRow(), 1);
    EXPECT_TRUE(tool_.Enter("1234567895"));  // no check-digit test for a serial not starting with 0
    EXPECT_EQ(tool_.Rows()[1].state, "S U");
    EXPECT_EQ(tool_.SerialCaption(), "Serial Number:");
    EXPECT_EQ(Serial("SENSOR.DB", 1, 4, 1), "");
    tool_.Ok();
    EXPECT_EQ(Serial("SENSOR.DB", 1, 4, 1), "1234567895");
    EXPECT_EQ(Serial("SENSOR.DB", 1, 4, 2), "0100000016");
    EXPECT_EQ(Addresses(), (std::vector<std::string>{"Address/", "/"}));
}

// A worksheet scanned top to bottom: each serial lands on the device whose address was scanned just
// before it, on this controller and after a move to another. An address that names no device of the
// controller is refused, and the serial scanned after it goes nowhere instead of onto the device before.
TEST_F(SerialNumberEntryTest, EachSerialOfAWorksheetLandsOnTheDeviceScannedBeforeIt) {
    struct Scan {
        std::string text;
        bool taken;
        std::string message;
    };
    const Scan scans[] = {
        {Address(1, 2, 1), true, ""},
        {"1200000012", true, ""},
        {Address(1, 2, 126), true, ""},
        {"1200000029", true, ""},  // its dual-address partner (127) gets 1200000036
        {Address(1, 2, 9), false, DeviceNotListed("9")},
        {"1200000043", false, kNoDeviceChosen},
        {Address(1, 3, 1), true, kSaveDovChanges},  // another controller: Yes saves the first one's
        {"1200000050", true, ""},
    };
    for (const Scan& s : scans) {
        SCOPED_TRACE(s.text);
        // The save question asks; a refused scan is told beside the field, without a box.
        if (s.message == kSaveDovChanges)
            prompt_.ExpectMessage(s.message, ModalResult::Yes);
        else if (!s.message.empty())
            prompt_.ExpectNotice(s.message);
        EXPECT_EQ(tool_.Enter(s.text), s.taken);
        prompt_.VerifyDone();
    }
    tool_.Ok();
    EXPECT_EQ(Serial("SENSOR.DB", 1, 4, 1), "1200000012");
    EXPECT_EQ(Serial("SENSOR.DB", 1, 4, 2), "0100000016");
    EXPECT_EQ(Serial("MODULE.DB", 1, 4, 126), "1200000029");
    EXPECT_EQ(Serial("MODULE.DB", 1, 4, 127), TfrmSeriaNoEntryLogic::NextSerialNumber("1200000029"));
    EXPECT_EQ(Serial("SENSOR.DB", 1, 5, 1), "1200000050");
}

TEST_F(SerialNumberEntryTest, RejectedScansChangeNothing) {
    struct Case {
        bool addressFirst;
        std::string scan;
        std::string message;
    };
    for (const Case& c : std::vector<Case>{{false, "0100000016", kNoDeviceChosen},
                                           {false, "123", kAddressLength},
                                           {false, "", kAddressLength},
                                           {true, "", kSerialLength},
                                           {true, "010000001", kSerialLength},
                                           {true, "01000000160", kSerialLength},
                                           {true, "0100000017", kBadCheckDigit},
                                           {true, "01000A0016", kSerialDigitsOnly},
                                           {true, "0100000016\n", kSerialLength},
                                           {true, "1x00000016", kSerialDigitsOnly}}) {
        SCOPED_TRACE(c.scan);
        TfrmSeriaNoEntryLogic tool(0);
        if (c.addressFirst) {
            ASSERT_TRUE(tool.Enter(Address(1, 2, 1)));
        }
        prompt_.ExpectNotice(c.message);
        EXPECT_FALSE(tool.Enter(c.scan));
        EXPECT_FALSE(tool.Pending());
        if (c.addressFirst) {
            EXPECT_EQ(tool.Rows()[1].state, "S");
        }
        prompt_.VerifyDone();
    }
}

TEST_F(SerialNumberEntryTest, AddressesOfOtherModulesAreInvalid) {
    for (const std::string& scan : {Address(2, 6, 1), Address(1, 9, 1), std::string("01x20038")}) {
        SCOPED_TRACE(scan);
        TfrmSeriaNoEntryLogic tool(0);
        ASSERT_TRUE(tool.Enter(Address(1, 2, 1)));
        prompt_.ExpectNotice(kInvalidAddress);
        EXPECT_FALSE(tool.Enter(scan));
        EXPECT_EQ(tool.CabinetNumberText(), "0");
        EXPECT_EQ(tool.DovAddressText(), "0");
        EXPECT_EQ(tool.SlotText(), "0");
        EXPECT_EQ(tool.CabinetLabel(), "");
        EXPECT_EQ(tool.Rows().size(), 2u);
        // No device is chosen now: a serial is refused rather than put into the empty row.
        prompt_.ExpectNotice(kNoDeviceChosen);
        EXPECT_FALSE(tool.Enter("1234567895"));
        prompt_.VerifyDone();
    }
    // Edition 2 names its first-generation controller Q-BEMR: a Q-QUIL is not one of its controllers.
    TfrmSeriaNoEntryLogic bemr(2);
    prompt_.ExpectNotice(kInvalidAddress);
    EXPECT_FALSE(bemr.Enter(Address(1, 2, 1)));
}

// Before the first compile a module has no DOV address: a worksheet's address finds no module, and the tool
// says where the addresses come from instead of calling the scan invalid; no type is shown for the
// module it did not find.
TEST_F(SerialNumberEntryTest, AProjectNeverCompiledSaysThatAddressesComeFromACompile) {
    // Every controller numbered; then one with no number yet; then one placed since, holding none.
    for (const int slot : {0, 8, 9}) {
        SCOPED_TRACE(slot);
        if (slot == 8) AddModule(2, 8, "Q-FREL", "Loop C", {{"DOV Address", -1}});
        if (slot == 9) {
            db::Query("TAV_WORK", "DELETE FROM \"DOV.DB\" WHERE \"Slot Position\" = 8").ExecSQL();
            AddModule(2, 9, "Q-FREL", "Loop D", {{"DOV Address", db::Value()}});
        }
        TfrmSeriaNoEntryLogic tool(0);
        prompt_.ExpectNotice(slot == 0 ? kInvalidAddress : kAddressesFromCompile);
        EXPECT_FALSE(tool.Enter(Address(2, 1, 1)));
        EXPECT_EQ(tool.DovTypeText(), "");
        prompt_.VerifyDone();
    }
}

TEST_F(SerialNumberEntryTest, ASerialHeldElsewhereIsTakenOnlyOnYesAndClearedThereOnSave) {
    ASSERT_TRUE(tool_.Enter(Address(1, 2, 1)));
    prompt_.ExpectMessage(kSerialExists, ModalResult::No);
    EXPECT_TRUE(tool_.Enter("0100000016"));
    EXPECT_EQ(tool_.Rows()[1].serial, "");
    EXPECT_EQ(tool_.Rows()[1].state, "S");

    prompt_.ExpectMessage(kSerialExists, ModalResult::Yes);
    EXPECT_TRUE(tool_.Enter("0100000016"));
    EXPECT_EQ(tool_.Rows()[1].state, "SRU");
    tool_.Ok();
    EXPECT_EQ(Serial("SENSOR.DB", 1, 4, 1), "0100000016");
    EXPECT_EQ(Serial("SENSOR.DB", 1, 4, 2), "");

    // The device's own serial scanned again is not a duplicate.
    ASSERT_TRUE(tool_.Enter(Address(1, 2, 1)));
    EXPECT_TRUE(tool_.Enter("0100000016"));
    EXPECT_EQ(tool_.Rows()[1].state, "S U");
}

TEST_F(SerialNumberEntryTest, ADualAddressPrimaryGivesItsPartnerTheNextSerial) {
    struct Case {
        std::string serial, partner;
    };
    for (const Case& c : std::vector<Case>{{"0199999994", ""}, {"0100000993", "0100001006"}}) {
        SCOPED_TRACE(c.serial);
        TfrmSeriaNoEntryLogic tool(0);
        ASSERT_TRUE(tool.Enter(Address(1, 2, 126)));
        ASSERT_TRUE(tool.Enter(c.serial));
        EXPECT_EQ(tool.Rows()[4].serial, c.partner);
        EXPECT_EQ(tool.Rows()[4].state, c.partner.empty() ? "M" : "M U");
        tool.Ok();
        EXPECT_EQ(Serial("MODULE.DB", 1, 4, 126), c.serial);
        EXPECT_EQ(Serial("MODULE.DB", 1, 4, 127), c.partner);
    }
    // The secondary gives nothing to the row after it.
    ASSERT_TRUE(tool_.Enter(Address(1, 2, 127)));
    ASSERT_TRUE(tool_.Enter("0100000023"));
    EXPECT_EQ(TfrmSeriaNoEntryLogic::NextSerialNumber("0100000993"), "0100001006");
}

TEST_F(SerialNumberEntryTest, LeavingAControllerWithUnsavedSerialsAsks) {
    for (ModalResult answer : {ModalResult::No, ModalResult::Yes}) {
        TfrmSeriaNoEntryLogic tool(0);
        ASSERT_TRUE(tool.Enter(Address(1, 2, 1)));
        ASSERT_TRUE(tool.Enter("1234567895"));
        prompt_.ExpectMessage(kSaveDovChanges, answer);
        ASSERT_TRUE(tool.Enter(Address(1, 3, 1)));
        EXPECT_FALSE(tool.Pending());
        EXPECT_EQ(tool.Rows().size(), 2u);  // the other controller's one detector
        EXPECT_EQ(tool.DovAddressText(), "3");
        EXPECT_EQ(Serial("SENSOR.DB", 1, 4, 1), answer == ModalResult::Yes ? "1234567895" : "");
        prompt_.VerifyDone();
    }
}

TEST_F(SerialNumberEntryTest, CancelAsksOnlyWithPendingSerials) {
    EXPECT_TRUE(tool_.Cancel());
    ASSERT_TRUE(tool_.Enter(Address(1, 2, 1)));
    ASSERT_TRUE(tool_.Enter("1234567895"));
    prompt_.ExpectMessage(kCancelChanges, ModalResult::No);
    EXPECT_FALSE(tool_.Cancel());
    prompt_.ExpectMessage(kCancelChanges, ModalResult::Yes);
    EXPECT_TRUE(tool_.Cancel());
    EXPECT_EQ(Serial("SENSOR.DB", 1, 4, 1), "");
}

TEST_F(SerialNumberEntryTest, AccessControllerDevicesTakeTheirSerials) {
    ASSERT_TRUE(tool_.Enter(Address(2, 5, 2)));
    EXPECT_EQ(Addresses(), (std::vector<std::string>{"Address/", "1/C", "2/K"}));
    EXPECT_EQ(tool_.Rows()[1].model, "Vyro");
    EXPECT_EQ(tool_.Rows()[2].model, "Plavex");
    EXPECT_EQ(tool_.CurrentRow(), 2);
    ASSERT_TRUE(tool_.Enter("0234567898"));
    tool_.Ok();
    EXPECT_EQ(KelSerial(2), "0234567898");
    EXPECT_EQ(KelSerial(1), "");
}

TEST_F(SerialNumberEntryTest, AnAccessControllerWithoutItsDeviceTableShowsNoDevicesAndTakesNoSerial) {
    // A second access controller whose KEL_3 row is missing, scanned after the first one's list.
    AddModule(2, 8, "Q-KEL", "Gate", {{"DOV Address", 9}});
    ASSERT_TRUE(tool_.Enter(Address(2, 5, 2)));
    ASSERT_EQ(Addresses(), (std::vector<std::string>{"Address/", "1/C", "2/K"}));
    prompt_.ExpectNotice(DeviceNotListed("2"));
    EXPECT_FALSE(tool_.Enter(Address(2, 9, 2)));
    EXPECT_EQ(tool_.SlotText(), "8");
    EXPECT_EQ(tool_.DovAddressText(), "9");
    EXPECT_EQ(Addresses(), (std::vector<std::string>{"Address/", "/"}));
    prompt_.ExpectNotice(kNoDeviceChosen);
    EXPECT_FALSE(tool_.Enter("0234567898"));
    tool_.Ok();
    EXPECT_EQ(KelSerial(1), "");
    EXPECT_EQ(KelSerial(2), "");
}

}  // namespace
}  // namespace qor::reports::test
