// The serial-number entry tool without its window: a keyboard-wedge scanner types a device-address
// barcode (eight characters) or a device serial (ten digits), each ended by Enter; the tool shows the
// devices of the scanned loop controller or access controller and writes the scanned serials into
// SENSOR.DB, MODULE.DB or KEL_DEVICE.DB on save.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/db/Session.h"

namespace qor::reports {

// One line of the device list. `state` is the device kind ("S" detector, "M" module, "C" card-reader
// controller, "K" keypad display), followed once a serial is entered by " U" (a new serial) or "RU"
// (a serial taken from another device, which loses it on save). A three-character state is saved.
struct SerialListRow {
    std::string address;
    std::string serial;
    std::string label;
    std::string model;
    std::string state;
    bool Changed() const { return state.size() == 3; }
};

inline constexpr const char* kScanAddressFirst =
    "Scan the Device Address Barcode on either a Q-KEL or Corvel Barcode Worksheet.";
inline constexpr const char* kScanThenSerial =
    "Scan the Device Address Barcode on either a Q-KEL or Corvel Barcode Worksheet then scan the associated "
    "Serial Number Barcode on the same worksheet.";
inline constexpr const char* kSerialLength = "Serial Number must be 10 characters in length!";
// What the field asks for before any device address was scanned.
inline constexpr const char* kAddressLength =
    "Address Number must be 8 digits: scan the Device Address Barcode.";
inline constexpr const char* kSerialDigitsOnly = "Serial Number must hold digits only!";
inline constexpr const char* kBadCheckDigit = "Serial Number contains bad check digit!";
inline constexpr const char* kInvalidAddress = "Invalid Address.";
// An address scanned in a project whose controllers have no DOV address yet: nothing can match it.
inline constexpr const char* kAddressesFromCompile =
    "The modules of this project have no DOV address yet: device addresses come from a compile. Compile "
    "the rules (Rules > Compile), print the barcode worksheet again and scan its Device Address Barcode.";
inline constexpr const char* kSaveDovChanges = "Save all changes made on this DOV?";
inline constexpr const char* kSerialExists =
    "Serial Number already exist.\rUse serial number here and errase other?";
inline constexpr const char* kCancelChanges = "Are you sure that you want to cancel all changes made?";
inline constexpr const char* kNoDeviceChosen = "Scan a Device Address Barcode before its Serial Number.";
// An address scanned on a controller that has no device at it.
inline std::string DeviceNotListed(const std::string& deviceAddress) {
    return "Device Address " + deviceAddress +
           " is not a device of this DOV: scan the Device Address Barcode.";
}

class TfrmSeriaNoEntryLogic {
  public:
    // `editionNumber` names the Corvel loop controllers (edition 2 calls the first and third
    // generation Q-BEMR and Q-BEMR1).
    explicit TfrmSeriaNoEntryLogic(int editionNumber, db::Session& session = db::Session::Default());

    // Enter in the entry field: runs the scan and, when it is accepted, selects the current row (the
    // first when none). The entry text is used up either way.
    bool Enter(const std::string& text);
    bool ProcessScan(const std::string& text);
    void LocateDeviceRow();
    // The serial of a dual-address module's partner: the device number + 1 with a new check digit;
    // empty when the number has no successor in seven digits.
    static std::string NextSerialNumber(const std::string& serial);
    // Writes every changed row in one transaction, then empties the list.
    void SaveChanges();
    // OK: save. Cancel: true when the form may close (asks when serials are pending).
    void Ok() { SaveChanges(); }
    bool Cancel();
    // The user picks a list row.
    void SelectRow(int row);

    // --- what the window shows ---
    // Row 0 is the title row.
    const std::vector<SerialListRow>& Rows() const { return rows_; }
    int CurrentRow() const { return currentRow_; }
    int SelectedRow() const { return selectedRow_; }
    bool Pending() const { return pending_; }
    const std::string& CabinetNumberText() const { return cabinetNumber_; }
    const std::string& DovAddressText() const { return dovAddress_; }
    const std::string& DeviceAddressText() const { return deviceAddress_; }
    const std::string& SlotText() const { return slot_; }
    const std::string& CabinetLabel() const { return cabinetLabel_; }
    const std::string& DovTypeText() const { return dovTypeText_; }
    const std::string& Instruction() const { return instruction_; }
    const std::string& SerialCaption() const { return serialCaption_; }
    const std::string& Mirror() const { return mirror_; }
    void SetMirror(std::string text) { mirror_ = std::move(text); }
    bool CaptionsVisible() const { return captionsVisible_; }

  private:
    bool ScanAddress(const std::string& text);
    bool ScanSerial(const std::string& text);
    void FillList(int cabinet, int dovAddress, int deviceAddress);
    void ResetList();  // the title row and one empty row
    void InvalidAddress();
    bool SerialIsFree(char kind, const std::string& serial) const;

    db::Session& session_;
    int edition_;
    std::vector<SerialListRow> rows_;
    int currentRow_ = 0;
    int selectedRow_ = 0;
    bool pending_ = false;
    bool listFilled_ = false;  // the list holds the shown controller's devices
    std::string cabinetNumber_;
    std::string dovAddress_ = "0";
    std::string deviceAddress_;
    std::string slot_;
    std::string cabinetLabel_;
    std::string dovTypeText_;
    std::string instruction_ = kScanAddressFirst;
    std::string serialCaption_ = "Address Number:";
    std::string mirror_;
    bool captionsVisible_ = false;
    // The controller shown.
    int slotNumber_ = 0;
    std::string dovType_;
    std::int64_t kelSequence_ = 0;
};

}  // namespace qor::reports
