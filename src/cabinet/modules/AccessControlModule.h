// One access-control module and the devices on its bus: the device rows, type and class changes, the
// default device and its copies, serial numbers, keys, and the objects, inputs, relay outputs, partition
// memberships and task-list rows each configured device becomes.
//
// Qt-free; the module's window asks the questions and shows the messages this class hands back. Each
// change that touches several tables runs in one transaction, so a failure half-way leaves every table
// as it was. Labels, serial numbers and keys reach SQL only as bound values. Keys are never handed out,
// shown or logged: the device rows read here carry no key at all.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/db/Session.h"
#include "platform/db/Value.h"
#include "platform/ini/IniFile.h"

namespace qor::core {
class TPseudoManager;
}

namespace qor::cabinet {

// Device types on the bus.
inline constexpr int kKelNoDevice = 0;
inline constexpr int kKelVyro = 4;
inline constexpr int kKelVyroXm = 5;
inline constexpr int kKelPlavex = 6;
inline constexpr int kKelClassB = 0;
inline constexpr int kKelClassA = 1;
inline constexpr int kKelClassALimit = 30;
inline constexpr int kKelClassBLimit = 62;

inline bool IsKelReader(int type) { return type == kKelVyro || type == kKelVyroXm; }
// "None", "Vyro", "VyroXM", "Plavex"; empty for any other code.
std::string KelTypeName(int type);
// The question asked before a configured device changes its kind; nothing when no question is asked.
std::optional<std::string> KelTypeChangeQuestion(int oldType, int newType);
// The highest device number shown in the class.
int KelClassLimit(int commClass);
// How many devices one type change may set from device n on: the devices up to the class's last one.
int KelMaxAddCount(int commClass, int device);
// The lowest baud code a module may use on a rail of that speed.
int RailBaudToMinBaud(int railBaud);
// What a typed label character becomes: blank "_", "#" "%" "*" "@", "'" "`" ".", "<" "{" "(", ">" "}" ")".
std::string KelFilterLabel(std::string_view text);
// The device and input labels' length, in bytes of the code page.
inline constexpr std::size_t kKelLabelLength = 40;
// KelFilterLabel's text, cut between characters to what `maxBytes` of the code page hold. The windows
// refuse longer text; the cut keeps a stored label whole when a caller passes more.
std::string KelStoredLabel(std::string_view text, std::size_t maxBytes = kKelLabelLength);

inline constexpr const char* kKelClassConfusion =
    "Houston we have a problem... \n\rCommClass Confusion in VrinConfig";

// --- serial numbers ---

inline constexpr const char* kSerialLengthMessage = "Serial Number must be 10 characters in length!";
inline constexpr const char* kSerialCheckDigitMessage = "Serial Number contains bad check digit!";
inline constexpr const char* kSerialDigitsMessage = "Serial Number must contain only the digits 0 to 9!";
inline constexpr const char* kSerialWarningText =
    "The Serial Number must be 10 characters in length!\r\nSelect one of the options below.";

// What an entry in a serial field amounts to before anything is stored.
struct SerialEntry {
    enum class Kind {
        Accept,       // `value` may be stored (after the duplicate check)
        Refuse,       // `message` tells why (empty: refused silently)
        AddressCode,  // eight digits: try them as a device's address code first, else ask `padded`
        AskPadding,   // too short: offer `padded` and `withCheckDigit`
    };
    Kind kind = Kind::Refuse;
    std::string value;
    std::string message;
    std::string padded;          // the number with leading zeros to ten digits
    std::string withCheckDigit;  // the number with leading zeros to nine digits and their check digit
    bool offerPadded = false;    // the padded form already ends in its own check digit
};
SerialEntry CheckSerialEntry(std::string_view text);
// The warning dialog's answers: 1 padded, 6 with check digit, 2 cancel; anything else keeps the text.
inline constexpr int kSerialTakePadded = 1;
inline constexpr int kSerialTakeCheckDigit = 6;
inline constexpr int kSerialCancel = 2;
// The entry after the warning dialog's answer; nothing when the entry is refused.
std::optional<std::string> SerialAfterWarning(const SerialEntry& entry, std::string_view typed, int answer);

// Characters 1-2 cabinet, 3-4 slot, 5-7 device number of an eight-character address code.
struct AddressCode {
    int cabinet = 0;
    int slot = 0;
    int device = 0;
};
std::optional<AddressCode> ParseAddressCode(std::string_view text);

// Another device that holds a serial number.
struct SerialHolder {
    int dovSeqNo = 0;
    int device = 0;
    int type = 0;
    int cabinet = 0;
    int slot = 0;
};
std::string DuplicateSerialQuestion(std::string_view serial, const SerialHolder& other);

// --- keys ---

// The two factory keys "Set Encryption Keys" gives every device, from TAV.INI's "Access Control"
// section; the built-in defaults stand in for an installation that sets none.
struct FactoryKeys {
    std::string master;
    std::string working;
};
FactoryKeys ReadFactoryKeys(const ini::IniFile& tavIni);
bool IsDeviceKey(std::string_view key);  // sixteen hexadecimal digits
inline constexpr const char* kSetKeysQuestion =
    "Set the factory encryption keys on every device of this Q-KEL?";

// --- the module ---

// One device position as the window shows it: no key among its fields.
struct KelDevice {
    int device = 0;
    int type = 0;
    std::string label;
    std::string description;
    std::string serial;
    std::string firmware;
    int keySize = 0;
    int partition = 0;
};

struct KeypadDefaults {
    std::string label1;
    std::string label2;
    int reminderTime = 0;
};

struct AccessControlSettings {
    // The pseudo-point library's text set and language, for the devices' status points.
    int textSetId = 1;
    int languageId = 1033;
    bool prependAddress = true;
    // Called for each device once the objects of all are written on closing (a test's failure goes here).
    std::function<void(int device)> afterDeviceObjects;
};

class AccessControlModule {
  public:
    // Reads the module's KEL_3.DB row; throws std::runtime_error when the slot has none.
    AccessControlModule(int cabinet, int slot, int dovAddress, AccessControlSettings settings = {},
                        db::Session& session = db::Session::Default());
    ~AccessControlModule();
    AccessControlModule(const AccessControlModule&) = delete;
    AccessControlModule& operator=(const AccessControlModule&) = delete;

    int Cabinet() const { return cabinet_; }
    int Slot() const { return slot_; }
    int DovAddress() const { return dovAddress_; }
    int DovSeqNo() const { return dovSeqNo_; }
    int CommClass() const { return commClass_; }
    int BaudCode() const { return baud_; }
    int Limit() const { return KelClassLimit(commClass_); }

    // The devices the class shows, in number order.
    std::vector<KelDevice> Devices() const;
    std::optional<KelDevice> Device(int device) const;
    // The baud codes (and texts) a module on this cabinet's rail may use.
    std::vector<std::pair<int, std::string>> BaudChoices() const;
    void SetBaud(int code);
    // The type names by code: the library's where it has them, else "None", "Vyro", "VyroXM", "Plavex".
    std::vector<std::pair<int, std::string>> TypeNames() const;
    KeypadDefaults ReadKeypadDefaults() const;

    void SetDeviceLabel(int device, std::string_view label);
    void SetPartition(int device, int partition);

    // One device's type change with its detail rows; the question is the caller's.
    void ChangeDeviceType(int device, int newType);
    // Class B to A removes devices 31-62 with everything they own; A to B shows them again.
    void ChangeClass(int newClass);
    // The current device becomes a copy of the default one (or takes its command lists only); its label,
    // serial number and keys stay its own.
    void CopyFromDefault(int defaultDevice, int device, bool commandListsOnly);

    // --- serial numbers ---
    // The first other device of the project holding the serial number; nothing with the override set.
    std::optional<SerialHolder> FindSerialHolder(std::string_view serial, int device, bool kelOverride) const;
    // Stores the serial (and takes it from `from`, when given) in one transaction.
    void StoreSerial(int device, std::string_view serial, const std::optional<SerialHolder>& from = {});
    // The device the address code names on this module when it has a type (its serial is then emptied).
    std::optional<int> TakeDeviceByAddressCode(std::string_view code);

    // --- keys ---
    // Every device the class shows gets the factory keys; the key length stays. Returns how many.
    int SetEncryptionKeys(const FactoryKeys& keys);

    // --- objects ---
    // Brings every typed device's objects up to date in one transaction; the first failure undoes all
    // and is raised again with its prefix.
    void UpdateObjectsOnClose(bool supervisedOutput);
    void DbAddOrUpdateKelObject(int address, std::string_view label, int deviceType, bool supervisedOutput);
    void DbRemoveKelObjects();
    // Whether the module's non-supervised relay outputs were last saved as supervised ones.
    bool SavedAsSupervised() const;
    // Labels edited in the object window come back into the device rows.
    void SyncLabelsFromObjects();
    // The point's partition membership: group 0 removes it.
    void SetPartitionMembership(int point, int group, int partitionClass);

  private:
    void ReadModule();
    void CreateReaderDetail(int device);
    void CreateKeypadDetail(int device);
    void DeleteReaderRows(int device);
    void DeleteKeypadRows(int device);
    void ClearDeviceRow(int device);
    void CopyRow(const char* table, int from, int to);
    // The objects of the devices brought up to date (the caller holds the transaction).
    void UpdateDevices(const std::vector<KelDevice>& devices, bool supervisedOutput);
    // The Tav index of every device's object and point of the module, by device address.
    std::map<int, int> DeviceObjectTavs() const;
    core::TPseudoManager& Pseudo();  // made on first use, kept while the module lives
    std::vector<std::filesystem::path> ChangeFiles() const;
    std::int64_t Exec(const std::string& sql, const std::vector<db::Value>& params) const;

    int cabinet_;
    int slot_;
    int dovAddress_;
    AccessControlSettings settings_;
    db::Session& session_;
    int dovSeqNo_ = 0;
    int commClass_ = kKelClassB;
    int baud_ = 0;
    KeypadDefaults keypadDefaults_;
    bool keypadDefaultsRead_ = false;
    std::unique_ptr<core::TPseudoManager> pseudo_;
};

}  // namespace qor::cabinet
