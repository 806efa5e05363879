// The serial-number entry tool without its window.
#include "reports/SerialNumberEntry.h"

#include <algorithm>

#include "core/CommonRoutines.h"
#include "core/ModuleTypes.h"
#include "core/ObjectRows.h"
#include "core/SharedTableFields.h"
#include "loopdevices/LoopDeviceFields.h"
#include "loopdevices/LoopDeviceRowChanges.h"
#include "platform/db/BoundStatements.h"
#include "platform/db/Query.h"
#include "platform/ui/Prompt.h"
#include "reports/ReportsInternal.h"

namespace qor::reports {

namespace mfield = loopdevices::modulefield;
namespace ofield = core::objectfield;
namespace dovfield = core::dovfield;
namespace cabinetfield = core::cabinetfield;

namespace {

// An empty text passes, so callers check the length first. Comparing with '0' and '9' directly
// keeps the answer independent of the locale and of characters with negative codes.
bool AllDigits(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The text is not checked here: the pieces of a scan have passed AllDigits before. The longest
// such piece has seven digits, which an int holds easily. Leading zeros vanish, "045" gives 45,
// and an empty text gives 0.
int Number(std::string_view digits) {
    int n = 0;
    for (char c : digits) n = n * 10 + (c - '0');
    return n;
}

// The titles occupy index 0 of the list, so devices start at 1 and 0 can stand for no device. The
// empty state marks the row as one that takes no serial number.
SerialListRow TitleRow() { return {"Address", "Serial Number", "Label", "Model", ""}; }

// Whether a module of the hardware layer has no DOV address yet: a module placed and never compiled holds
// none (NULL), one not numbered a negative one.
bool ControllersWithoutAddress(db::Session& session) {
    // One matching row is enough for the answer, hence the limit. ScanAddress uses it only to
    // choose between two messages, not to accept or refuse a scan.
    db::Query q(kWork,
                "SELECT 1 FROM \"DOV.DB\" WHERE " + dovfield::kDovType + " <> ?1 AND " +
                    dovfield::kFunctionFlag + " = 'L' AND (" + dovfield::kDovAddress + " IS NULL OR " +
                    dovfield::kDovAddress + " < 0) LIMIT 1",
                session);
    q.SetParam(1, "None");
    q.Open();
    return !q.IsEmpty();
}

// A refused scan is told beside the entry field, which keeps the keyboard: a box would take the keys of the
// next scan, which the scanner types straight after.
void Message(const std::string& text) { ui::Prompt().Notice(text, ui::MsgKind::Warning); }

// Any answer other than Yes counts as No, so a question closed in another way takes over or saves
// nothing.
bool AskYes(const std::string& text) {
    return ui::Prompt().MessageDlg(text, ui::MsgKind::Warning, ui::MsgButton::YesNo) == ui::ModalResult::Yes;
}

// The table and field holding the serials of a device kind.
struct SerialHome {
    // Both pointers refer to string literals, which live as long as the program, so the struct can
    // be returned and copied freely.
    const char* table;
    const char* field;
};
// 'M' and 'S' have a table each. The remaining letters used here, 'C' and 'K', share the access
// controller's device table, so a serial is compared across both of these kinds.
SerialHome HomeOf(char kind) {
    if (kind == 'M') return {"MODULE.DB", "Serial Number"};
    if (kind == 'S') return {"SENSOR.DB", "Serial Number"};
    return {"KEL_DEVICE.DB", "DEV_SERIAL_NO"};
}

}  // namespace

// The list begins with its title row and keeps one at each later refill, so index 0 is valid at
// all times.
TfrmSeriaNoEntryLogic::TfrmSeriaNoEntryLogic(int editionNumber, db::Session& session)
    : session_(session), edition_(editionNumber), rows_{TitleRow()} {}

// ProcessScan only finds the row; SelectRow then makes it the chosen one. A serial scanned next is
// written to that chosen row, so an address scan must pass through here to take effect. A refused
// scan returns before this step.
bool TfrmSeriaNoEntryLogic::Enter(const std::string& text) {
    if (!ProcessScan(text)) return false;
    if (currentRow_ == 0) currentRow_ = 1;
    if (currentRow_ < static_cast<int>(rows_.size())) SelectRow(currentRow_);
    return true;
}

bool TfrmSeriaNoEntryLogic::ProcessScan(const std::string& text) {
    // Until a device address is scanned the field is captioned "Address Number:", and a refusal speaks of
    // the address the user is asked for, not of a serial number he was not asked for yet.
    if (text.empty()) {
        Message(cabinetNumber_.empty() ? kAddressLength : kSerialLength);
        return false;
    }
    // The length tells the two barcodes apart: eight characters are an address at any time, and
    // everything else is treated as a serial number once an address has been scanned.
    if (text.size() == 8) return ScanAddress(text);
    if (cabinetNumber_.empty()) {
        // Ten digits have the form of a serial number, so the user is told that a device must be
        // chosen first; any other text is reported as an address of the wrong length.
        Message(text.size() == 10 && AllDigits(text) ? kNoDeviceChosen : kAddressLength);
        return false;
    }
    return ScanSerial(text);
}

// The order matters here: unsaved serials of the previous controller are settled first, then the
// module is looked up, and only for a suitable module is the list filled or searched for the
// device.
bool TfrmSeriaNoEntryLogic::ScanAddress(const std::string& text) {
    // The eighth character is the barcode's check digit; the seven before it are the address.
    if (!AllDigits(std::string_view(text).substr(0, 7))) {
        Message(kInvalidAddress);
        InvalidAddress();
        return false;
    }
    // Two digits for the cabinet, two for the DOV address, three for the device: 0312045 gives 3,
    // 12 and 45. Turned back into text without leading zeros, they can be compared with the stored
    // members.
    const int cab = Number(std::string_view(text).substr(0, 2));
    const int dov = Number(std::string_view(text).substr(2, 2));
    const int dev = Number(std::string_view(text).substr(4, 3));
    const std::string cabText = std::to_string(cab), dovText = std::to_string(dov);

    // The question comes only when the scan leads to another controller; within the same one the
    // entries stay pending. It must precede the lookups below, because SaveChanges writes with the
    // old cabinet, slot and device table sequence. A stored "0" stands for no controller and is
    // not compared.
    if (pending_ && ((dovText != dovAddress_ && dovAddress_ != "0") ||
                     (cabText != cabinetNumber_ && cabinetNumber_ != "0"))) {
        if (AskYes(kSaveDovChanges))
            SaveChanges();
        else
            rows_.assign(1, TitleRow());
        // Whether saved or dropped, the old list is finished, and clearing this flag makes sure
        // that the new controller's devices are read.
        listFilled_ = false;
        currentRow_ = 0;
        pending_ = false;
    }

    std::string dovLabel;
    // The type of the module scanned before must go first, since the lookup sets it only when it
    // finds a row and the checks below would otherwise accept the old type.
    dovType_.clear();
    {
        db::Query q(kWork,
                    "SELECT " + dovfield::kSlotPosition + ", " + dovfield::kDovType + ", " +
                        dovfield::kDovLabel + " FROM \"DOV.DB\" WHERE " + dovfield::kCabinetNumber +
                        " "
                        "= "
                        "? AND " +
                        dovfield::kDovAddress + " = ? AND " + dovfield::kFunctionFlag + " = 'L' ORDER BY " +
                        dovfield::kCabinetNumber +
                        ", \"Slot "
                        "Position\", " +
                        dovfield::kFunctionFlag + " LIMIT 1",
                    session_);
        db::BindValues(q, {cab, dov});
        q.Open();
        // The devices are stored by slot, while the barcode carries the DOV address; this lookup
        // translates one into the other. No module gives slot 0, and of several at one address the
        // lowest slot is taken.
        slotNumber_ = q.IsEmpty() ? 0 : static_cast<int>(q.Fields(0).AsInteger());
        if (!q.IsEmpty()) {
            dovType_ = q.Fields(1).AsString();
            dovLabel = q.Fields(2).AsString();
        }
        slot_ = std::to_string(slotNumber_);
    }
    {
        db::Query q(kWork,
                    "SELECT " + cabinetfield::kCabinetLabel + " FROM \"CABINET.DB\" WHERE " +
                        cabinetfield::kCabinetNumber + " = ?",
                    session_);
        q.SetParam(1, cab);
        q.Open();
        cabinetLabel_ = q.IsEmpty() ? "" : q.Fields(0).AsString();
    }
    if (!cabinetLabel_.empty()) {
        instruction_ = kScanThenSerial;
        captionsVisible_ = true;
        serialCaption_ = "Address Number:";
    }
    // No module at the address shows no type rather than a lone ":".
    dovTypeText_ = dovType_.empty() ? std::string() : dovType_ + ": " + dovLabel;

    // The loop controllers' type names depend on the edition. A module that is neither one of
    // these four nor the access controller is refused, as FillList has a device source for these
    // two groups only.
    const auto corvel = core::moduletype::CorvelModels(edition_);
    const bool access = dovType_ == core::moduletype::kAccessController;
    const bool loop = dovType_ == corvel.first || dovType_ == corvel.second || dovType_ == corvel.third ||
                      dovType_ == corvel.fourth;
    if (!access && !loop) {
        // Before the first compile no module has its DOV address: the scan is not wrong, the project is
        // not numbered yet.
        Message(dovType_.empty() && ControllersWithoutAddress(session_) ? kAddressesFromCompile
                                                                        : kInvalidAddress);
        InvalidAddress();
        return false;
    }
    // This must be set before the list is searched, as LocateDeviceRow compares the rows with it.
    deviceAddress_ = std::to_string(dev);
    // A list emptied by a save is filled again, even for the controller it showed.
    if (listFilled_ && cabText == cabinetNumber_ && dovText == dovAddress_) {
        // The same controller keeps its list, and with it the serials entered but not yet saved.
        // The row is set to 0 first because the search changes it only on a match, and 0
        // afterwards means not found.
        currentRow_ = 0;
        LocateDeviceRow();
    } else {
        cabinetNumber_ = cabText;
        dovAddress_ = dovText;
        currentRow_ = 0;
        FillList(cab, dov, dev);
    }
    if (currentRow_ == 0) {
        // An address that names no device of the list must not leave the row of the device scanned
        // before under the next serial: that serial would overwrite the other device's.
        // Nor may the window name it as the device at hand: no device is chosen until one is scanned.
        selectedRow_ = 0;
        // The message names the device address, so it is made before the address is cleared.
        Message(DeviceNotListed(deviceAddress_));
        deviceAddress_.clear();
        return false;
    }
    return true;
}

// The numbers become "0" rather than empty. ScanAddress and SelectRow read "0" as no controller at
// hand, while ProcessScan, which tests for empty, from then on passes a serial number to
// ScanSerial, where the blank row of the reset list refuses it.
void TfrmSeriaNoEntryLogic::InvalidAddress() {
    cabinetNumber_ = dovAddress_ = deviceAddress_ = slot_ = "0";
    slotNumber_ = 0;
    cabinetLabel_.clear();
    mirror_.clear();
    ResetList();
}

// A blank row is kept under the titles. Its state is empty, so ScanSerial refuses a number for it,
// and the cleared flag makes the next accepted address read the devices again.
void TfrmSeriaNoEntryLogic::ResetList() {
    listFilled_ = false;
    rows_.assign(1, TitleRow());
    rows_.emplace_back();
}

// Relies on the type and slot that ScanAddress has just looked up. The rows are gathered in a
// local list and replace the old one only when all are read. It sets the current row if the device
// is found and otherwise leaves the 0 given by the caller.
void TfrmSeriaNoEntryLogic::FillList(int cab, int dov, int dev) {
    std::vector<SerialListRow> rows{TitleRow()};
    if (dovType_ == core::moduletype::kAccessController) {
        db::Query seq(kWork,
                      "SELECT \"DOV_SEQ_NO\" FROM \"KEL_3.DB\" WHERE \"CABINET_NO\" = ? AND \"SLOT_NO\" = ?",
                      session_);
        db::BindValues(seq, {cab, slotNumber_});
        seq.Open();
        if (seq.IsEmpty()) {
            // A controller without its device table has no devices to show; the list of the controller
            // shown before must not stay, or a serial scanned next would be saved under this one.
            kelSequence_ = 0;
            currentRow_ = 0;
            selectedRow_ = 0;
            ResetList();
            return;
        }
        // The sequence number is the key of the controller's devices. It is kept because
        // SaveChanges needs it to write the serials back to the same rows.
        kelSequence_ = seq.Fields(0).AsInteger();
        db::Query q(
            kWork,
            "SELECT \"DEV_INDEX_NO\", \"DEV_SERIAL_NO\", \"DEV_LABEL_STR\", \"DEV_TYPE_CD\" FROM "
            "\"KEL_DEVICE.DB\" WHERE \"DOV_SEQ_NO\" = ? AND \"DEV_TYPE_CD\" <> 0 ORDER BY \"DOV_SEQ_NO\", "
            "\"DEV_INDEX_NO\"",
            session_);
        q.SetParam(1, kelSequence_);
        q.OpenForEach([&] {
            SerialListRow row{q.Fields(0).AsString(), q.Fields(1).AsString(), q.Fields(2).AsString(), "", ""};
            // The type code gives the model and the kind letter that later leads to the device
            // table. A device with another code is shown without either, and its empty state keeps
            // it from taking a serial number.
            switch (q.Fields(3).AsInteger()) {
                case 4:
                    row.model = "Vyro", row.state = "C";
                    break;
                case 5:
                    row.model = "Vyro-XM", row.state = "C";
                    break;
                case 6:
                    row.model = "Plavex", row.state = "K";
                    break;
                default:
                    break;
            }
            rows.push_back(std::move(row));
        });
    } else {
        // Detectors are listed before modules, each group by device address. This order brings a
        // module's successor by address to the next row, where ScanSerial expects the dual-address
        // partner. The letter becomes the row's first state, which means unchanged.
        for (const char* kind : {"S", "M"}) {
            db::Query q(
                kWork,
                std::string("SELECT d.\"Device Address\", d.\"Serial Number\", o." + ofield::kLabelText +
                            ", d.\"Model\" "
                            "FROM \"") +
                    HomeOf(kind[0]).table + "\" d LEFT JOIN \"OBJECT.DB\" o ON o." + ofield::kCabinetNumber +
                    " = d.\"Cabinet Number\" AND "
                    "o." +
                    ofield::kSlotPosition + " = d.\"Slot Position\" AND o." + ofield::kDeviceAddress +
                    " = d.\"Device "
                    "Address\" AND o." +
                    ofield::kFunctionFlag + " = 'L' AND o." + ofield::kDovAddress +
                    " = ? WHERE d.\"Cabinet "
                    "Number\" = ? AND d.\"Slot Position\" = ? ORDER BY d.\"Device Address\", d.\"Loop "
                    "Number\", d.\"Function Flag\"",
                session_);
            // The values follow the question marks in the text: the DOV address comes first
            // because it stands in the join, ahead of the WHERE clause. Being part of the join, it
            // costs a device without a matching object only its label, not its row.
            db::BindValues(q, {dov, cab, slotNumber_});
            q.OpenForEach([&] {
                rows.push_back(SerialListRow{q.Fields(0).AsString(), q.Fields(1).AsString(),
                                             q.Fields(2).AsString(), q.Fields(3).AsString(), kind});
            });
        }
    }
    rows_ = std::move(rows);
    listFilled_ = true;
    const std::string device = std::to_string(dev);
    // The search runs to the end, so the last match wins: if a detector and a module share the
    // address, the module further down is chosen.
    for (int i = 1; i < static_cast<int>(rows_.size()); ++i)
        if (rows_[static_cast<std::size_t>(i)].address == device) currentRow_ = i;
}

// The member keeps its value when nothing matches, so the caller sets it to 0 beforehand. As in
// FillList, the last of several matches is taken.
void TfrmSeriaNoEntryLogic::LocateDeviceRow() {
    for (int i = 1; i < static_cast<int>(rows_.size()); ++i)
        if (rows_[static_cast<std::size_t>(i)].address == deviceAddress_) currentRow_ = i;
}

// Only the table of the given kind is searched, so a number held by a detector still counts as
// free for a module.
bool TfrmSeriaNoEntryLogic::SerialIsFree(char kind, const std::string& serial) const {
    const SerialHome home = HomeOf(kind);
    db::Query q(kWork,
                std::string("SELECT 1 FROM \"") + home.table + "\" WHERE \"" + home.field + "\" = ? LIMIT 1",
                session_);
    q.SetParam(1, serial);
    q.Open();
    return q.IsEmpty();
}

bool TfrmSeriaNoEntryLogic::ScanSerial(const std::string& text) {
    serialCaption_ = "Serial Number:";
    if (text.size() != 10) {
        Message(kSerialLength);
        return false;
    }
    // The entry field drops no key: a typo is refused here whole, never left as another number.
    if (!AllDigits(text)) {
        Message(kSerialDigitsOnly);
        return false;
    }
    // Only numbers that begin with 0 are held to the check digit in their tenth place; those with
    // another first digit are accepted without this test.
    if (text[0] == '0' && text[9] - '0' != core::SerialCheckDigit(text)) {
        Message(kBadCheckDigit);
        return false;
    }
    // Row 0 is the title row, and a row with an empty state is either the blank one of a reset
    // list or a device of unknown kind. None of them has a table to which the number could be
    // saved.
    if (selectedRow_ <= 0 || selectedRow_ >= static_cast<int>(rows_.size()) ||
        rows_[static_cast<std::size_t>(selectedRow_)].state.empty()) {
        Message(kNoDeviceChosen);
        return false;
    }
    pending_ = true;
    currentRow_ = selectedRow_;
    SerialListRow& row = rows_[static_cast<std::size_t>(currentRow_)];
    const char kind = row.state[0];
    bool changed = false;
    // The device's own number is accepted without a search, which would find this very device and
    // report the number as taken.
    if (row.serial == text || SerialIsFree(kind, text)) {
        row.serial = text;
        // The state is three characters long: the kind, a blank or 'R', and 'U' for changed. "M U"
        // stores a module's number plainly, while "MRU" also takes it away from other devices.
        // SaveChanges reads the first two by position.
        row.state = std::string(1, kind) + " U";
        changed = true;
    } else if (AskYes(kSerialExists)) {
        row.serial = text;
        row.state = std::string(1, kind) + "RU";
        changed = true;
    }
    // Only modules have dual-address partners (the detector table has no such columns).
    if (changed && kind == 'M' && currentRow_ + 1 < static_cast<int>(rows_.size())) {
        db::Query q(kWork,
                    "SELECT " + mfield::kDualAddress + ", " + mfield::kDualPrimary +
                        " FROM \"MODULE.DB\" WHERE " + mfield::kCabinetNumber + " = ? AND " +
                        mfield::kSlotPosition + " = ? AND " + mfield::kDeviceAddress + " = ? LIMIT 1",
                    session_);
        db::BindValues(q, {Number(cabinetNumber_), slotNumber_, Number(row.address)});
        q.Open();
        // Only the primary module of a pair passes its number on. Scanning the secondary one
        // changes that module alone.
        if (!q.IsEmpty() && q.Fields(0).AsInteger() != 0 && q.Fields(1).AsBoolean()) {
            const std::string next = NextSerialNumber(text);
            if (!next.empty()) {
                SerialListRow& partner = rows_[static_cast<std::size_t>(currentRow_ + 1)];
                partner.serial = next;
                // The partner takes the whole state, so when the first number is taken over from
                // another device, the following one is treated in the same way on saving.
                partner.state = rows_[static_cast<std::size_t>(currentRow_)].state;
            }
        }
    }
    return true;
}

// Works on the first nine characters: two stay as they are, seven are counted up, and the check
// digit is made anew. "120000099" becomes "120000100" followed by its digit. An empty result means
// that there is no next number, and the caller then leaves the partner unchanged.
std::string TfrmSeriaNoEntryLogic::NextSerialNumber(const std::string& serial) {
    if (serial.size() < 9 || !AllDigits(serial.substr(0, 9))) return "";
    const int next = Number(std::string_view(serial).substr(2, 7)) + 1;
    // Beyond 9999999 the counter would need an eighth digit and no longer fit, and the padding
    // below would be computed from a negative length.
    if (next > 9999999) return "";
    std::string number = std::to_string(next);
    // Conversion to text drops the leading zeros, so they are put back: 100 has three digits and
    // gets four zeros in front.
    std::string nine = serial.substr(0, 2) + std::string(7 - number.size(), '0') + number;
    return nine + static_cast<char>('0' + core::SerialCheckDigit(nine));
}

// Writes the changed rows to the controller named by the current cabinet, slot and sequence
// members, so it must run before a new scan replaces these.
void TfrmSeriaNoEntryLogic::SaveChanges() {
    std::vector<std::filesystem::path> files;
    for (const char* t : {"SENSOR.DB", "MODULE.DB", "KEL_DEVICE.DB"})
        files.push_back(session_.ResolveTablePath(kWork, t));
    const int cab = Number(cabinetNumber_);
    {
        // The transaction is opened over all three tables because one list can hold both detectors
        // and modules; the rows go in together under one commit.
        db::Transaction tx(session_, files);
        for (int i = 1; i < static_cast<int>(rows_.size()); ++i) {
            const SerialListRow& row = rows_[static_cast<std::size_t>(i)];
            if (!row.Changed()) continue;
            // If storing a row throws, the selection is left on the row that could not be saved.
            selectedRow_ = i;
            const char kind = row.state[0];
            const bool takeFromOthers = row.state[1] == 'R';
            // Detectors and modules are the loop devices' rows, stored through their owner.
            if (kind == 'M' || kind == 'S') {
                loopdevices::StoreSerialNumber(
                    kWork,
                    kind == 'M' ? loopdevices::SerialTable::Modules : loopdevices::SerialTable::Detectors,
                    cab, slotNumber_, Number(row.address), row.serial, takeFromOthers, session_);
                continue;
            }
            const SerialHome home = HomeOf(kind);
            const std::string device = "\"DOV_SEQ_NO\" = ? AND \"DEV_INDEX_NO\" = ?";
            // `first` is the position of the first of the two key parameters. It is 2 in both
            // statements below, since the serial number comes before the key in each.
            auto bindDevice = [&](db::Query& q, int first) {
                q.SetParam(first, kelSequence_);
                q.SetParam(first + 1, Number(row.address));
            };
            if (takeFromOthers) {
                // The number is removed from its other holders before it is written here, so it
                // does not stand twice in the table even for a moment. The NOT clause spares the
                // device itself.
                db::Query clear(kWork,
                                std::string("UPDATE \"") + home.table + "\" SET \"" + home.field +
                                    "\" = NULL WHERE \"" + home.field + "\" = ? AND NOT (" + device + ")",
                                session_);
                clear.SetParam(1, row.serial);
                bindDevice(clear, 2);
                clear.ExecSQL();
            }
            db::Query write(
                kWork,
                std::string("UPDATE \"") + home.table + "\" SET \"" + home.field + "\" = ? WHERE " + device,
                session_);
            write.SetParam(1, row.serial);
            bindDevice(write, 2);
            write.ExecSQL();
        }
        // Reached only when all changed rows have been stored; an exception on the way leaves the
        // block before the commit.
        tx.Commit();
    }
    // Emptying the list after the commit also drops the change marks, so a second save finds
    // nothing to write again, and the next address reads the stored values.
    ResetList();
    pending_ = false;
}

// Tells whether the window may be left: at once when nothing is pending, otherwise only after a
// Yes. It discards nothing itself.
bool TfrmSeriaNoEntryLogic::Cancel() { return !pending_ || AskYes(kCancelChanges); }

// A row outside the list is ignored and the selection stays. Row 0 is allowed and amounts to no
// device, since ScanSerial refuses it.
void TfrmSeriaNoEntryLogic::SelectRow(int row) {
    if (row < 0 || row >= static_cast<int>(rows_.size())) return;
    selectedRow_ = row;
    // Without a controller the selection still moves, but the shown serial and the device address
    // are left alone, as the reset list has no device to take them from.
    if (cabinetNumber_ == "0") return;
    mirror_ = rows_[static_cast<std::size_t>(row)].serial;
    deviceAddress_ = rows_[static_cast<std::size_t>(row)].address;
    if (!mirror_.empty()) serialCaption_ = "Serial Number:";
}

}  // namespace qor::reports
