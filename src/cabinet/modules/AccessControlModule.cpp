// The access-control module's devices, their serial numbers, keys and objects.
#include "cabinet/modules/AccessControlModule.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <map>
#include <memory>
#include <new>
#include <stdexcept>

#include "cabinet/CabinetInternal.h"
#include "core/CodeVersions.h"
#include "core/CommonRoutines.h"
#include "core/GroupMemberships.h"
#include "core/ModuleTypes.h"
#include "core/ObjectKinds.h"
#include "core/ObjectRows.h"
#include "core/ProjectCodePage.h"
#include "core/PseudoPoints.h"
#include "core/RowMaintenance.h"
#include "core/SharedTableFields.h"
#include "loopdevices/SerialNumbers.h"
#include "platform/db/BoundStatements.h"
#include "platform/db/Errors.h"
#include "platform/db/Query.h"
#include "platform/db/Table.h"
#include "platform/helper/AsciiText.h"
#include "platform/helper/CodePage.h"
#include "platform/helper/TextFit.h"
#include "platform/log/Log.h"

namespace qor::cabinet {

namespace ofield = core::objectfield;
namespace okind = core::objectkind;
namespace cabinetfield = core::cabinetfield;

namespace {

using db::Value;

using detail::kGlobal;
using detail::kWork;
// Keeps one Q-KEL's rows: its module row, its devices, the detail rows of each device kind, and
// the objects made from them. The constructor reads the module row first, because its DOV sequence
// number keys the device and detail tables. Edits to type, class, serial or partition are written
// at once, those of several statements inside a core::RowChange that is committed last. Objects
// and task rows are brought up to date separately by UpdateDevices, whose callers open the change.
// Device n owns the object addresses from n * 100, so device 5 has 500, its inputs 510 and 511 and
// its relay output 535.
constexpr int kReaderTav = core::objectkind::kCardReader;
constexpr int kKeypadTav = core::objectkind::kKeypadDisplay;

// The tables one change of this module may touch.
const char* const kChangeTables[] = {
    "OBJECT.DB",       "CHECKDEV.DB",          "GUARDDEV.DB",         "LOGICDEV.DB",
    "MATRXDEV.DB",     "ACTVERS.DB",           "KEL_DEVICE.DB",       "KEL_3.DB",
    "KEL_VYRO_DTL.DB", "KEL_VYRO_LOOP_DTL.DB", "KEL_VYRO_CMDLIST.DB", "KEL_PLX_DTL.DB"};

using detail::Select;

using detail::Int;

// "Tav Index" and "CCU Index" of an input object by its circuit type.
std::pair<int, int> InputIndexes(int circuit) {
    // A circuit code other than the monitor zone and 0 is itself the Tav index and goes through
    // unchanged, with CCU index 128.
    if (circuit == okind::kMonitorZone) return {okind::kDuctSmoke, 31};
    if (circuit == 0) return {okind::kFirstAccessInput, 128};
    return {circuit, 128};
}

// "Tav Index" and "CCU Index" of the relay output object by the output circuit.
std::pair<int, int> RelayIndexes(int circuit, bool supervised) {
    switch (circuit) {
        case 0:
            return {35, 66};
        case 1:
            return {33, 66};
        case 2:
            return {34, 66};
        case 3:
            // The supervised choice matters for output circuit 3 alone, where it changes both
            // indexes.
            return supervised ? std::pair{56, 66} : std::pair{44, 67};
        // Takes in circuit 4, which CreateReaderDetail gives a new reader, and any code not listed
        // above.
        default:
            return {36, 76};
    }
}

// An empty text passes, so callers have to test the length themselves, as CheckSerialEntry and
// ParseAddressCode do.
bool AllDigits(std::string_view s) {
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

}  // namespace

// --- plain rules ---

std::string KelTypeName(int type) {
    switch (type) {
        case kKelNoDevice:
            return "None";
        case kKelVyro:
            return "Vyro";
        case kKelVyroXm:
            return "VyroXM";
        case kKelPlavex:
            return "Plavex";
        default:
            return "";
    }
}

// Asks only where ChangeDeviceType will delete detail rows. Vyro to VyroXM keeps them and a device
// without a type has none, so both give no question.
std::optional<std::string> KelTypeChangeQuestion(int oldType, int newType) {
    const bool asks = (IsKelReader(oldType) && (newType == kKelNoDevice || newType == kKelPlavex)) ||
                      (oldType == kKelPlavex && (newType == kKelNoDevice || IsKelReader(newType)));
    if (!asks) return std::nullopt;
    const std::string o = KelTypeName(oldType), n = KelTypeName(newType);
    return "Changing this device type to " + n + " will delete all of the information for the existing " + o +
           "." + "\r\n\r\n" + "Are you sure that you want to change this " + o + " to " + n + "?";
}

int KelClassLimit(int commClass) { return commClass == kKelClassA ? kKelClassALimit : kKelClassBLimit; }

// Counts the device itself among those that still fit: with a limit of 10, device 8 gives 10 + 1 -
// 8 = 3, for 8, 9 and 10. A device beyond the limit gives 0 and not a negative number.
int KelMaxAddCount(int commClass, int device) {
    const int n = KelClassLimit(commClass) + 1 - device;
    return n < 0 ? 0 : n;
}

// Gives the lowest module baud code that BaudChoices may offer for the cabinet's rail. The default
// of 0 sets no lower bound.
int RailBaudToMinBaud(int railBaud) {
    switch (railBaud) {
        case 3:
            return 2;
        case 4:
            return 4;
        default:
            return 0;
    }
}

std::string KelFilterLabel(std::string_view text) {
    // The program's safe-name characters, and the quotes that would end a label in a filter text.
    std::string out = core::MakeSafeName(text);
    // One character takes the place of one character, so the length stays as MakeSafeName left it.
    for (char& c : out)
        if (c == '\'' || c == '`') c = '.';
    return out;
}

// Cleans the text before fitting it, so that the byte limit is applied to the very text that gets
// stored, in the project's code page.
std::string KelStoredLabel(std::string_view text, std::size_t maxBytes) {
    return helper::FitText(KelFilterLabel(text), maxBytes, core::ProjectCodePageName());
}

// Sorts a typed serial number by its length. Empty or ten good digits are accepted, bad input
// comes back with a message, and a shorter number comes back with proposals for the user to choose
// from. SerialAfterWarning then turns the user's answer into the number to store.
SerialEntry CheckSerialEntry(std::string_view s) {
    SerialEntry e;
    // An empty entry is valid: it means a device without a serial number, and the value stays
    // empty.
    if (s.empty()) {
        e.kind = SerialEntry::Kind::Accept;
        return e;
    }
    // The serial line drops no key: a letter typed or pasted among the digits refuses the entry whole.
    if (!AllDigits(s)) {
        e.message = kSerialDigitsMessage;
        return e;
    }
    if (s.size() > 10) {
        e.message = kSerialLengthMessage;
        return e;
    }
    if (s.size() == 10) {
        // Only a number that starts with 0 has its last digit tested. The subtraction turns that
        // character into its number, so '7' compares as 7.
        if (s[0] == '0' && core::SerialCheckDigit(s) != s[9] - '0') {
            e.message = kSerialCheckDigitMessage;
            return e;
        }
        e.kind = SerialEntry::Kind::Accept;
        e.value = std::string(s);
        return e;
    }
    // Eight digits may be an address code instead of a short serial number, so that length gets
    // its own kind. The proposals below are filled in for both kinds.
    e.kind = s.size() == 8 ? SerialEntry::Kind::AddressCode : SerialEntry::Kind::AskPadding;
    const loopdevices::SerialCorrections c = loopdevices::ProposeSerialCorrections(s);
    // Zeros go in front up to ten digits: 12345 becomes 0000012345. The length is below 10 here,
    // so the subtraction cannot wrap round.
    e.padded = std::string(10 - s.size(), '0') + std::string(s);
    e.withCheckDigit = c.withCheckDigit;
    e.offerPadded = !c.padded.empty();
    return e;
}

// Null means that the user cancelled and nothing is to be stored. An answer that is none of the
// three known ones keeps the number as typed.
std::optional<std::string> SerialAfterWarning(const SerialEntry& entry, std::string_view typed, int answer) {
    switch (answer) {
        case kSerialTakePadded:
            return entry.padded;
        case kSerialTakeCheckDigit:
            return entry.withCheckDigit;
        case kSerialCancel:
            return std::nullopt;
        default:
            return std::string(typed);
    }
}

// Splits eight characters into two digits of cabinet, two of slot and three of device. 01020051
// gives cabinet 1, slot 2, device 5. The eighth character must be there but is neither tested nor
// used.
std::optional<AddressCode> ParseAddressCode(std::string_view text) {
    if (text.size() != 8 || !AllDigits(text.substr(0, 7))) return std::nullopt;
    // The parts are known to be digits and at most three long, so from_chars can neither fail nor
    // overflow and its result needs no test.
    auto num = [&](std::size_t from, std::size_t n) {
        int v = 0;
        std::from_chars(text.data() + from, text.data() + from + n, v);
        return v;
    };
    return AddressCode{num(0, 2), num(2, 2), num(4, 3)};
}

// A device whose type is none can still hold a serial number; the type name is then left blank
// instead of reading "None".
std::string DuplicateSerialQuestion(std::string_view serial, const SerialHolder& other) {
    return "The Serial Number - " + std::string(serial) + " - is currently assigned to the " +
           (other.type == kKelNoDevice ? std::string() : KelTypeName(other.type)) + "\r\n" +
           " at Device No. " + std::to_string(other.device) + " on the Q-KEL located in Cabinet " +
           std::to_string(other.cabinet) + " Slot " + std::to_string(other.slot) + "." + "\r\n" +
           "Assign Serial Number to current device?";
}

// Sample factory keys: the installation sets the real ones in TAV.INI.
FactoryKeys ReadFactoryKeys(const ini::IniFile& tavIni) {
    FactoryKeys k;
    k.master = tavIni.ReadString("Access Control", "DefaultMasterKey", "0123456789ABCDEF");
    k.working = tavIni.ReadString("Access Control", "DefaultWorkingKey", "FEDCBA9876543210");
    return k;
}

// Takes both letter cases; SetEncryptionKeys turns the keys to upper case when it writes them.
bool IsDeviceKey(std::string_view key) {
    if (key.size() != 16) return false;
    for (char c : key)
        if (!IsHex(c)) return false;
    return true;
}

// --- the module ---

AccessControlModule::AccessControlModule(int cabinet, int slot, int dovAddress,
                                         AccessControlSettings settings, db::Session& session)
    : cabinet_(cabinet),
      slot_(slot),
      dovAddress_(dovAddress),
      settings_(std::move(settings)),
      session_(session) {
    // Throws when the module row is absent, so an object that was constructed has its sequence
    // number, class and baud code.
    ReadModule();
}

AccessControlModule::~AccessControlModule() = default;

// Every direct write of this class to the work tables goes through here. The result is the number
// of rows written, which SetEncryptionKeys reports.
std::int64_t AccessControlModule::Exec(const std::string& sql, const std::vector<Value>& params) const {
    return db::ExecBound(kWork, sql, params, session_);
}

void AccessControlModule::ReadModule() {
    auto q =
        Select(kWork,
               "SELECT DOV_SEQ_NO, COMM_CLASS_CD, BAUD_RATE_CD FROM \"KEL_3.DB\" WHERE CABINET_NO = ?1 AND "
               "SLOT_NO = ?2",
               {cabinet_, slot_}, session_);
    if (q->IsEmpty())
        throw std::runtime_error("The Q-KEL in cabinet " + std::to_string(cabinet_) + " slot " +
                                 std::to_string(slot_) + " has no module row.");
    q->First();
    dovSeqNo_ = Int(*q, 0);
    // A class code other than A counts as class B, so commClass_ holds one of the two values.
    // ChangeClass treats its argument the same way.
    commClass_ = Int(*q, 1) == kKelClassA ? kKelClassA : kKelClassB;
    baud_ = Int(*q, 2);
}

// Resolves the same list that the changes below open, so a table added to a change must be added
// to kChangeTables for both to agree.
std::vector<std::filesystem::path> AccessControlModule::ChangeFiles() const {
    std::vector<std::filesystem::path> files;
    for (const char* t : kChangeTables) files.push_back(session_.ResolveTablePath(kWork, t));
    return files;
}

namespace {
std::vector<std::string> ChangeTableNames() { return {std::begin(kChangeTables), std::end(kChangeTables)}; }

// Reads by position: the order of the fields here and of the columns in kDeviceColumns must change
// together.
KelDevice ReadDevice(db::Query& q) {
    KelDevice d;
    d.device = Int(q, 0);
    d.type = Int(q, 1);
    d.label = q.Fields(2).AsString();
    d.description = q.Fields(3).AsString();
    d.serial = q.Fields(4).AsString();
    d.firmware = q.Fields(5).AsString();
    d.keySize = Int(q, 6);
    d.partition = Int(q, 7);
    return d;
}

// Ends inside the WHERE clause, with a trailing space, so that each caller can add its own AND
// condition. ?1 is the DOV sequence number in both uses.
constexpr const char* kDeviceColumns =
    "SELECT DEV_INDEX_NO, DEV_TYPE_CD, DEV_LABEL_STR, DEV_DESC_STR, DEV_SERIAL_NO, DEV_FIRMWARE_VERS_STR, "
    "DEV_KEY_SIZE, DEV_PARTITION_INDEX_NO FROM \"KEL_DEVICE.DB\" WHERE DOV_SEQ_NO = ?1 ";
}  // namespace

// Rows above the limit may exist in the table and are left out here, in the order of their device
// numbers otherwise.
std::vector<KelDevice> AccessControlModule::Devices() const {
    auto q = Select(kWork, std::string(kDeviceColumns) + "AND DEV_INDEX_NO <= ?2 ORDER BY DEV_INDEX_NO",
                    {dovSeqNo_, Limit()}, session_);
    std::vector<KelDevice> out;
    for (q->First(); !q->Eof(); q->Next()) out.push_back(ReadDevice(*q));
    return out;
}

// Finds a device by its number without looking at the limit; null means that this module has no
// such row.
std::optional<KelDevice> AccessControlModule::Device(int device) const {
    auto q =
        Select(kWork, std::string(kDeviceColumns) + "AND DEV_INDEX_NO = ?2", {dovSeqNo_, device}, session_);
    if (q->IsEmpty()) return std::nullopt;
    q->First();
    return ReadDevice(*q);
}

std::vector<std::pair<int, std::string>> AccessControlModule::BaudChoices() const {
    auto rail = Select(kWork,
                       "SELECT " + cabinetfield::kRailBaud + " FROM \"CABINET.DB\" WHERE " +
                           cabinetfield::kCabinetNumber + " = ?1",
                       {cabinet_}, session_);
    // A cabinet without a row leaves 0, which offers the whole baud table. With rail code 3 the
    // minimum becomes 2, and the codes below it are not offered.
    int min = 0;
    if (!rail->IsEmpty()) {
        rail->First();
        min = RailBaudToMinBaud(Int(*rail, 0));
    }
    auto q =
        Select(kGlobal, "SELECT Baud, \"KEL Decription\" FROM \"BAUD.DB\" WHERE Baud >= ?1 ORDER BY Baud",
               {min}, session_);
    std::vector<std::pair<int, std::string>> out;
    for (q->First(); !q->Eof(); q->Next()) out.emplace_back(Int(*q, 0), q->Fields(1).AsString());
    return out;
}

void AccessControlModule::SetBaud(int code) {
    Exec("UPDATE \"KEL_3.DB\" SET BAUD_RATE_CD = ?3 WHERE CABINET_NO = ?1 AND SLOT_NO = ?2",
         {cabinet_, slot_, code});
    // Set after the write, so a failed statement leaves the remembered code in step with the
    // table.
    baud_ = code;
}

std::vector<std::pair<int, std::string>> AccessControlModule::TypeNames() const {
    std::map<int, std::string> names;
    // The built-in names go in first and the library's rows then replace them by code or add codes
    // of their own. The map also puts the result in code order.
    for (int code : {kKelNoDevice, kKelVyro, kKelVyroXm, kKelPlavex}) names[code] = KelTypeName(code);
    // The library's names where it has them; its layout is the allocation library's (code, text).
    if (!db::Table(kGlobal, "KEL_DEV_TYPE.DB", session_).Exists()) return {names.begin(), names.end()};
    auto q = Select(kGlobal, "SELECT * FROM \"KEL_DEV_TYPE.DB\"", {}, session_);
    for (q->First(); !q->Eof(); q->Next()) names[Int(*q, 0)] = q->Fields(1).AsString();
    return {names.begin(), names.end()};
}

KeypadDefaults AccessControlModule::ReadKeypadDefaults() const {
    KeypadDefaults d;
    // A project without its parameter table gives its keypads empty labels rather than no keypads.
    if (!db::Table(kWork, "PV_PROJ.DB", session_).Exists()) return d;
    auto q = Select(kWork,
                    "SELECT \"New User Label1\", \"User Label1\", \"New User Label2\", \"User Label2\", "
                    "\"Buzzer Reminder Timer\" FROM \"PV_PROJ.DB\" LIMIT 1",
                    {}, session_);
    if (q->IsEmpty()) return d;
    q->First();
    // The label may be stored as raw bytes; these are taken as they are, and any other value is
    // read as text.
    auto text = [&](int i) {
        const Value& v = q->Fields(i).AsValue();
        if (const auto* b = v.BytesPtr()) return std::string(b->begin(), b->end());
        return q->Fields(i).AsString();
    };
    // The newer label field wins, and the older one is used only when it is empty.
    d.label1 = text(0).empty() ? text(1) : text(0);
    d.label2 = text(2).empty() ? text(3) : text(2);
    d.reminderTime = Int(*q, 4);
    return d;
}

// Changes the device row alone; the label reaches the device's object when UpdateDevices next
// runs.
void AccessControlModule::SetDeviceLabel(int device, std::string_view label) {
    Exec("UPDATE \"KEL_DEVICE.DB\" SET DEV_LABEL_STR = ?3 WHERE DOV_SEQ_NO = ?1 AND DEV_INDEX_NO = ?2",
         {dovSeqNo_, device, Value(KelStoredLabel(label))});
}

// Stores the partition in the device row and in the memberships within one change, so that the two
// are committed together.
void AccessControlModule::SetPartition(int device, int partition) {
    core::RowChange change(kWork, ChangeTableNames(), false, session_);
    Exec(
        "UPDATE \"KEL_DEVICE.DB\" SET DEV_PARTITION_INDEX_NO = ?3 WHERE DOV_SEQ_NO = ?1 AND DEV_INDEX_NO = "
        "?2",
        {dovSeqNo_, device, partition});
    // The device's own point takes class 1. A reader has a second point in class 2, so for reader
    // 5 the points are 500 and 503, and for a keypad only the first.
    SetPartitionMembership(device * 100, partition, 1);
    if (auto d = Device(device); d && IsKelReader(d->type))
        SetPartitionMembership(device * 100 + 3, partition, 2);
    change.Commit();
}

// --- detail rows ---

void AccessControlModule::CreateReaderDetail(int n) {
    // Each of the three reader tables is cleared for the device before its insert, so a row left
    // from earlier use cannot end up beside the new one.
    Exec("DELETE FROM \"KEL_VYRO_CMDLIST.DB\" WHERE DOV_SEQ_NO = ?1 AND DEV_INDEX_NO = ?2", {dovSeqNo_, n});
    Exec(
        "INSERT INTO \"KEL_VYRO_CMDLIST.DB\" (DOV_SEQ_NO, DEV_INDEX_NO, ACC_GRANT_CL_INDEX_NO, "
        "ACC_GRANT_IRR_INDEX_NO, ACC_GRANT_ANTI_INDEX_NO, ACC_GRANT_MUSTER_INDEX_NO, ACC_DENY_CL_INDEX_NO, "
        "ACC_DENY_DISABLE_INDEX_NO, ACC_DENY_NOT_ACT_INDEX_NO, ACC_DENY_OUT2_INDEX_NO, "
        "ACC_DENY_OUT1_INDEX_NO, "
        "ACC_DENY_ARMED_INDEX_NO, ACC_DENY_PIN_ENT_INDEX_NO, ACC_DENY_PIN_INV_INDEX_NO, "
        "ACC_DENY_2MAN_INDEX_NO, "
        "ACC_DENY_ANTI_INDEX_NO, ACC_DENY_ESCORT_INDEX_NO) VALUES (?1, ?2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "
        "0, 0, "
        "0, 0)",
        {dovSeqNo_, n});
    Exec("DELETE FROM \"KEL_VYRO_DTL.DB\" WHERE DOV_SEQ_NO = ?1 AND DEV_INDEX_NO = ?2", {dovSeqNo_, n});
    // A new reader has zeros in its settings except for output circuit 4, which RelayIndexes maps
    // through its default case to Tav index 36 and CCU index 76.
    Exec(
        "INSERT INTO \"KEL_VYRO_DTL.DB\" (DOV_SEQ_NO, DEV_INDEX_NO, VYRO_DELAYED_EGRESS_SECS, "
        "VYRO_KEYPAD_LINK_ADDR, VYRO_ANTI_PASSBACK, VYRO_ANTI_PASSBACK_TIME, VYRO_MUSTER, VYRO_2_MAN_RULE, "
        "VYRO_LOCK_TYPE, VYRO_OUTPUT_CIRCUIT, VYRO_RELAY_OPEN_SECS, VYRO_MUSTER_STATION) VALUES (?1, ?2, 0, "
        "0, 0, "
        "0, 0, 0, 0, 4, 0, 0)",
        {dovSeqNo_, n});
    Exec("DELETE FROM \"KEL_VYRO_LOOP_DTL.DB\" WHERE DOV_SEQ_NO = ?1 AND DEV_INDEX_NO = ?2", {dovSeqNo_, n});
    // Both inputs start alike: circuit type 200, no label, and sending to the panel switched on.
    Exec(
        "INSERT INTO \"KEL_VYRO_LOOP_DTL.DB\" (DOV_SEQ_NO, DEV_INDEX_NO, LOOP_1_TYPE, "
        "LOOP_1_APPLICATION_TYPE, "
        "LOOP_1_PERSONALITY_TYPE, LOOP_1_PARTITION_INDEX_NO, LOOP_1_RESTORE_COUNT, LOOP_1_DELAYS_TYPE, "
        "LOOP_1_LABEL_STR, LOOP_1_SEND_TO_PANEL, LOOP_2_TYPE, LOOP_2_APPLICATION_TYPE, "
        "LOOP_2_PERSONALITY_TYPE, "
        "LOOP_2_PARTITION_INDEX_NO, LOOP_2_RESTORE_COUNT, LOOP_2_DELAYS_TYPE, LOOP_2_LABEL_STR, "
        "LOOP_2_SEND_TO_PANEL) VALUES (?1, ?2, 200, 0, 0, 0, 0, 0, '', 1, 200, 0, 0, 0, 0, 0, '', 1)",
        {dovSeqNo_, n});
}

void AccessControlModule::CreateKeypadDetail(int n) {
    // The project's defaults are read for the first keypad and kept for later ones. A separate
    // flag records the reading, because empty labels are a valid result and must not cause another
    // one.
    if (!keypadDefaultsRead_) {
        keypadDefaults_ = ReadKeypadDefaults();
        keypadDefaultsRead_ = true;
    }
    const KeypadDefaults& d = keypadDefaults_;
    Exec("DELETE FROM \"KEL_PLX_DTL.DB\" WHERE DOV_SEQ_NO = ?1 AND DEV_INDEX_NO = ?2", {dovSeqNo_, n});
    // The fixed starting values stand in the statement; the two labels and the reminder time come
    // from the project, each label fitted with a limit of 21. The priority mask 31 has its five
    // lowest bits set.
    Exec(
        "INSERT INTO \"KEL_PLX_DTL.DB\" (DOV_SEQ_NO, DEV_INDEX_NO, PLX_DEBOUNCE_TIME, PLX_LOGIN_RETRIES, "
        "PLX_USER_TIMEOUT_PERIOD, PLX_USER_LOGIN_PERIOD, PLX_USER_LOCKOUT_PERIOD, PLX_KEYPAD_LBL1, "
        "PLX_KEYPAD_LBL2, PLX_ANNUN_REMINDER_TIME, PLX_ROUTE_PRIORITY_MASK, PLX_PROUTING, PLX_PANEL_ROUTING, "
        "PLX_RESET_ROUTING, PLX_PANEL_SILENCE_ROUTING, PLX_ALARM_SILENCE_ROUTING, PLX_BELL_INSTRUCTION_NUM, "
        "AnnunciationGroupID, AutoDisarmOnEntry, AlwaysDisplayStatus) VALUES (?1, ?2, 5, 3, 60, 30, 60, ?3, "
        "?4, "
        "?5, 31, 0, 0, 0, 0, 0, 0, 0, 0, 0)",
        {dovSeqNo_, n, Value(core::FitProjectText(d.label1, 21)), Value(core::FitProjectText(d.label2, 21)),
         d.reminderTime});
}

// The removal reaches tables beyond the reader's detail rows, so a change that may call it has to
// take the full table list.
void AccessControlModule::DeleteReaderRows(int n) {
    core::DeleteKelReaderRows(cabinet_, slot_, dovSeqNo_, n);
}
void AccessControlModule::DeleteKeypadRows(int n) {
    core::DeleteKelKeypadRows(cabinet_, slot_, dovSeqNo_, n);
}

// Leaves the type code alone, as ChangeDeviceType has written the new one before it calls this.
void AccessControlModule::ClearDeviceRow(int n) {
    // A device that loses its type keeps its key length and keys.
    Exec(
        "UPDATE \"KEL_DEVICE.DB\" SET DEV_LABEL_STR = '', DEV_DESC_STR = '', DEV_SERIAL_NO = '', "
        "DEV_FIRMWARE_VERS_STR = '', DEV_PARTITION_INDEX_NO = 0 WHERE DOV_SEQ_NO = ?1 AND DEV_INDEX_NO = ?2",
        {dovSeqNo_, n});
}

// Writes the new type code, then removes the detail rows of the old kind and creates those of the
// new one. The old type is read before the update, since it decides which rows have to go.
void AccessControlModule::ChangeDeviceType(int n, int newType) {
    auto current = Device(n);
    if (!current) throw std::runtime_error("Device " + std::to_string(n) + " is not on this Q-KEL.");
    const int old = current->type;
    core::RowChange change(kWork, ChangeTableNames(), false, session_);
    Exec("UPDATE \"KEL_DEVICE.DB\" SET DEV_TYPE_CD = ?3 WHERE DOV_SEQ_NO = ?1 AND DEV_INDEX_NO = ?2",
         {dovSeqNo_, n, newType});
    // A device without a type has no detail rows, so there is nothing to delete and the new kind's
    // rows are simply created.
    if (old == kKelNoDevice) {
        if (IsKelReader(newType)) CreateReaderDetail(n);
        if (newType == kKelPlavex) CreateKeypadDetail(n);
    } else if (IsKelReader(old)) {
        // A change between Vyro and VyroXM meets none of these three conditions, so the reader
        // keeps its settings.
        if (newType == kKelNoDevice || newType == kKelPlavex) DeleteReaderRows(n);
        // The device row is emptied only when the type becomes none. A reader turned into a keypad
        // keeps its label, serial number and partition.
        if (newType == kKelNoDevice) ClearDeviceRow(n);
        if (newType == kKelPlavex) CreateKeypadDetail(n);
    } else if (old == kKelPlavex) {
        if (newType == kKelNoDevice || IsKelReader(newType)) DeleteKeypadRows(n);
        if (newType == kKelNoDevice) ClearDeviceRow(n);
        // The keypad's rows are gone by now, so the reader starts from the standard detail rows.
        if (IsKelReader(newType)) CreateReaderDetail(n);
    }
    change.Commit();
}

void AccessControlModule::ChangeClass(int newClass) {
    newClass = newClass == kKelClassA ? kKelClassA : kKelClassB;
    core::RowChange change(kWork, ChangeTableNames(), false, session_);
    // Only the step from B to A takes devices away, those numbered above the class A limit. From A
    // to B, or with the class unchanged, the device rows are not touched.
    if (commClass_ == kKelClassB && newClass == kKelClassA) {
        auto q = Select(kWork,
                        "SELECT DEV_INDEX_NO, DEV_TYPE_CD FROM \"KEL_DEVICE.DB\" WHERE DOV_SEQ_NO = ?1 AND "
                        "DEV_INDEX_NO > ?2 AND DEV_TYPE_CD <> 0 ORDER BY DEV_INDEX_NO",
                        {dovSeqNo_, kKelClassALimit}, session_);
        // The list is complete before the first deletion, so the loop does not read from a table
        // that it is changing.
        std::vector<std::pair<int, int>> gone;
        for (q->First(); !q->Eof(); q->Next()) gone.emplace_back(Int(*q, 0), Int(*q, 1));
        for (auto [n, type] : gone) {
            if (IsKelReader(type)) DeleteReaderRows(n);
            if (type == kKelPlavex) DeleteKeypadRows(n);
            // Codes the module does not know have no detail rows; their device rows go all the same.
        }
        // Keeps the rows themselves and sets their type to none, so these device numbers are free
        // again if the module goes back to class B.
        Exec(
            "UPDATE \"KEL_DEVICE.DB\" SET DEV_LABEL_STR = '', DEV_DESC_STR = '', DEV_SERIAL_NO = '', "
            "DEV_TYPE_CD = 0 WHERE DOV_SEQ_NO = ?1 AND DEV_INDEX_NO > ?2 AND DEV_TYPE_CD <> 0",
            {dovSeqNo_, kKelClassALimit});
    }
    Exec("UPDATE \"KEL_3.DB\" SET COMM_CLASS_CD = ?3 WHERE CABINET_NO = ?1 AND SLOT_NO = ?2",
         {cabinet_, slot_, newClass});
    change.Commit();
    // The remembered class changes only after the commit; if anything above throws, this object
    // still holds the old class.
    commClass_ = newClass;
}

// Copies a device's row in one table to another device of the same module. The columns are taken
// from the result set by name, so one routine serves tables of different layouts.
void AccessControlModule::CopyRow(const char* table, int from, int to) {
    auto src = Select(
        kWork, std::string("SELECT * FROM \"") + table + "\" WHERE DEV_INDEX_NO = ?1 AND DOV_SEQ_NO = ?2",
        {from, dovSeqNo_}, session_);
    // Without a source row the target keeps what it has.
    if (src->IsEmpty()) return;
    src->First();
    std::vector<std::string> names;
    std::vector<Value> values;
    for (int i = 0; i < src->FieldCount(); ++i) {
        const std::string& f = src->Fields(i).FieldName();
        // These columns belong to the device itself: its place, serial number, label and keys.
        // Copying them would make two devices share one identity. The type code is not among them
        // and is copied.
        if (f == "DOV_SEQ_NO" || f == "DEV_INDEX_NO" || f == "DEV_SERIAL_NO" || f == "DEV_LABEL_STR" ||
            f == "DEV_MASTER_KEY" || f == "DEV_WORKING_KEY")
            continue;
        names.push_back(f);
        values.push_back(src->Fields(i).AsValue());
    }
    const bool exists =
        !Select(kWork,
                std::string("SELECT 1 FROM \"") + table + "\" WHERE DEV_INDEX_NO = ?1 AND DOV_SEQ_NO = ?2",
                {to, dovSeqNo_}, session_)
             ->IsEmpty();
    std::string sql;
    if (exists) {
        sql = std::string("UPDATE \"") + table + "\" SET ";
        // ?1 and ?2 are the target's key, so the first copied column is ?3 and the second ?4. The
        // insert below numbers its marks the same way, which lets both statements share one
        // parameter list.
        for (std::size_t i = 0; i < names.size(); ++i)
            sql += (i ? ", \"" : "\"") + names[i] + "\" = ?" + std::to_string(i + 3);
        sql += " WHERE DOV_SEQ_NO = ?1 AND DEV_INDEX_NO = ?2";
    } else {
        sql = std::string("INSERT INTO \"") + table + "\" (DOV_SEQ_NO, DEV_INDEX_NO";
        std::string marks = "?1, ?2";
        for (std::size_t i = 0; i < names.size(); ++i) {
            sql += ", \"" + names[i] + "\"";
            marks += ", ?" + std::to_string(i + 3);
        }
        sql += ") VALUES (" + marks + ")";
    }
    // The key comes first and the copied values follow in the order of `names`, as the numbering
    // above expects.
    std::vector<Value> params{dovSeqNo_, to};
    params.insert(params.end(), values.begin(), values.end());
    Exec(sql, params);
}

// Makes device c like the default device d. It does nothing when either is absent, when both are
// the same device, or when the default has no known type.
void AccessControlModule::CopyFromDefault(int d, int c, bool commandListsOnly) {
    auto def = Device(d);
    auto cur = Device(c);
    if (!def || !cur || d == c) return;
    core::RowChange change(kWork, ChangeTableNames(), false, session_);
    if (IsKelReader(def->type)) {
        // The keypad's rows are removed first. Fresh reader rows are then made, so that c has a
        // full set even where d lacks a row and CopyRow changes nothing.
        if (cur->type == kKelPlavex) {
            DeleteKeypadRows(c);
            CreateReaderDetail(c);
        }
        if (commandListsOnly) {
            CopyRow("KEL_VYRO_CMDLIST.DB", d, c);
        } else {
            // The device table is part of the list because its row carries the type code: this
            // copy is what gives c the kind of d.
            for (const char* t :
                 {"KEL_VYRO_DTL.DB", "KEL_VYRO_LOOP_DTL.DB", "KEL_VYRO_CMDLIST.DB", "KEL_DEVICE.DB"})
                CopyRow(t, d, c);
        }
    } else if (def->type == kKelPlavex) {
        if (IsKelReader(cur->type)) {
            DeleteReaderRows(c);
            CreateKeypadDetail(c);
        }
        // A device that had no type needs no rows made beforehand, as CopyRow inserts the detail
        // row when c has none.
        for (const char* t : {"KEL_PLX_DTL.DB", "KEL_DEVICE.DB"}) CopyRow(t, d, c);
    }
    change.Commit();
}

// --- serial numbers ---

std::optional<SerialHolder> AccessControlModule::FindSerialHolder(std::string_view serial, int device,
                                                                  bool kelOverride) const {
    // An empty serial is held by every new device: there is nothing to take from anyone.
    if (kelOverride || serial.empty()) return std::nullopt;
    // Looks through the devices of every Q-KEL in the work tables, leaving out the device being
    // edited. The left join still finds a holder whose module row is absent. With several holders,
    // the first by sequence and device number is returned.
    auto q = Select(kWork,
                    "SELECT d.DOV_SEQ_NO, d.DEV_INDEX_NO, d.DEV_TYPE_CD, k.CABINET_NO, k.SLOT_NO FROM "
                    "\"KEL_DEVICE.DB\" d LEFT JOIN \"KEL_3.DB\" k ON k.DOV_SEQ_NO = d.DOV_SEQ_NO WHERE "
                    "d.DEV_SERIAL_NO = ?1 AND NOT (d.DOV_SEQ_NO = ?2 AND d.DEV_INDEX_NO = ?3) ORDER BY "
                    "d.DOV_SEQ_NO, d.DEV_INDEX_NO LIMIT 1",
                    {Value(serial), dovSeqNo_, device}, session_);
    if (q->IsEmpty()) return std::nullopt;
    q->First();
    return SerialHolder{Int(*q, 0), Int(*q, 1), Int(*q, 2), Int(*q, 3), Int(*q, 4)};
}

void AccessControlModule::StoreSerial(int device, std::string_view serial,
                                      const std::optional<SerialHolder>& from) {
    // Taking the number from its holder and giving it to this device is one change, so no commit
    // can leave it with both or with neither.
    core::RowChange change(kWork, {"KEL_DEVICE.DB"}, false, session_);
    // The holder is passed only when it should lose the number; without one, just the edited
    // device is written.
    if (from)
        Exec("UPDATE \"KEL_DEVICE.DB\" SET DEV_SERIAL_NO = '' WHERE DOV_SEQ_NO = ?1 AND DEV_INDEX_NO = ?2",
             {from->dovSeqNo, from->device});
    Exec("UPDATE \"KEL_DEVICE.DB\" SET DEV_SERIAL_NO = ?3 WHERE DOV_SEQ_NO = ?1 AND DEV_INDEX_NO = ?2",
         {dovSeqNo_, device, Value(serial)});
    change.Commit();
}

std::optional<int> AccessControlModule::TakeDeviceByAddressCode(std::string_view code) {
    auto a = ParseAddressCode(code);
    // The code must name this very module: in cabinet 1, slot 2, the code 01020051 stands for
    // device 5, and anywhere else it gives null.
    if (!a || a->cabinet != cabinet_ || a->slot != slot_) return std::nullopt;
    auto d = Device(a->device);
    // A device number without a row or without a type cannot be chosen this way.
    if (!d || d->type == kKelNoDevice) return std::nullopt;
    Exec("UPDATE \"KEL_DEVICE.DB\" SET DEV_SERIAL_NO = '' WHERE DOV_SEQ_NO = ?1 AND DEV_INDEX_NO = ?2",
         {dovSeqNo_, a->device});
    return a->device;
}

// --- keys ---

int AccessControlModule::SetEncryptionKeys(const FactoryKeys& keys) {
    // Both keys are tested before the update, so a bad one leaves the keys of every device as they
    // were.
    if (!IsDeviceKey(keys.master) || !IsDeviceKey(keys.working))
        throw std::runtime_error(
            "The factory encryption keys of this installation are not 16 hexadecimal digits.");
    // The condition has no test of the type, so devices without one get the keys as well.
    // ClearDeviceRow relies on the same idea and keeps the keys of a device that loses its type.
    const auto n = Exec(
        "UPDATE \"KEL_DEVICE.DB\" SET DEV_MASTER_KEY = ?3, DEV_WORKING_KEY = ?4 WHERE DOV_SEQ_NO = ?1 AND "
        "DEV_INDEX_NO <= ?2",
        {dovSeqNo_, Limit(), Value(helper::UpperAscii(keys.master)),
         Value(helper::UpperAscii(keys.working))});
    // The log names the module and the number of devices and leaves the keys out.
    log::Info("Set Encryption Keys: factory keys given to " + std::to_string(n) +
              " devices of the Q-KEL in cabinet " + std::to_string(cabinet_) + " slot " +
              std::to_string(slot_));
    return static_cast<int>(n);
}

// --- objects ---

core::TPseudoManager& AccessControlModule::Pseudo() {
    // Built on first use and kept for the life of the module object, so work that adds no points
    // never makes one.
    if (!pseudo_)
        pseudo_ = std::make_unique<core::TPseudoManager>(
            kGlobal, kWork, settings_.textSetId, settings_.languageId, settings_.prependAddress, session_);
    return *pseudo_;
}

namespace {
// The changes of the objects of one device's points, each by its device address.
using PointChanges = std::vector<std::pair<int, core::ObjectChange>>;
}  // namespace

// Maps each object address of the module to its Tav index. The points of a device are included
// along with the device's own object, so a look-up of 510 or 535 tells whether that point exists.
std::map<int, int> AccessControlModule::DeviceObjectTavs() const {
    std::map<int, int> tav;
    // The range runs to the class B limit whatever the present class is: the last device's
    // addresses end at limit * 100 + 99.
    auto q =
        Select(kWork,
               "SELECT " + ofield::kDeviceAddress + ", " + ofield::kTavIndex + " FROM \"OBJECT.DB\" WHERE " +
                   ofield::kCabinetNumber + " = ?1 AND " + ofield::kSlotPosition + " = ?2 AND " +
                   ofield::kFunctionFlag + " = 'L' AND " + ofield::kDeviceAddress + " BETWEEN ?3 AND ?4",
               {cabinet_, slot_, 100, kKelClassBLimit * 100 + 99}, session_);
    for (q->First(); !q->Eof(); q->Next()) tav[Int(*q, 0)] = Int(*q, 1);
    return tav;
}

namespace {

// Whether a device's object, of the Tav index given, is of the other kind than the device now is (or the
// device is gone): its rows go before it gets the objects of its kind.
bool ObjectOfOtherKind(int tav, int deviceType) {
    // Vyro and VyroXM share one object kind, so a change between them does not count.
    if (tav == kReaderTav) return deviceType == kKelNoDevice || deviceType == kKelPlavex;
    if (tav == kKeypadTav) return deviceType == kKelNoDevice || IsKelReader(deviceType);
    // An object with any other Tav index is never judged to be of the wrong kind, so its rows
    // stay.
    return false;
}

}  // namespace

// Brings the objects and task rows of the given devices into line with their types. In order, it
// removes objects of the wrong kind, adds points, writes the device objects, renews the task rows,
// and last writes labels, inputs and relays. It opens no change itself: the caller must have one
// open over the tables this can reach, and must commit it.
void AccessControlModule::UpdateDevices(const std::vector<KelDevice>& devices, bool supervisedOutput) {
    try {
        auto before = DeviceObjectTavs();
        // A device whose object is of the other kind loses it first; then every device without an object
        // gets its status points and its object, and a new card-reader controller its inputs.
        std::vector<int> readerBases, keypadBases;
        // Holds only readers that had no object before. One that takes the place of a keypad is in
        // readerBases but not here.
        std::vector<int> newReaders;
        for (const KelDevice& d : devices) {
            const int a = d.device * 100;
            const bool reader = IsKelReader(d.type);
            auto it = before.find(a);
            if (it != before.end()) {
                // A device whose object already fits its type goes into none of the lists; only
                // its label, inputs and relay are written further down.
                if (ObjectOfOtherKind(it->second, d.type)) {
                    if (it->second == kReaderTav) {
                        DeleteReaderRows(d.device);
                        // A device that no longer has a type loses its rows and gets nothing in
                        // their place.
                        if (d.type == kKelPlavex) keypadBases.push_back(a);
                    } else {
                        DeleteKeypadRows(d.device);
                        if (reader) readerBases.push_back(a);
                    }
                }
            } else if (reader) {
                readerBases.push_back(a);
                newReaders.push_back(a);
            } else if (d.type == kKelPlavex) {
                keypadBases.push_back(a);
            }
        }
        if (!readerBases.empty()) Pseudo().AddKelBusPoints(cabinet_, slot_, '_', dovAddress_, readerBases);
        if (!keypadBases.empty()) Pseudo().AddKelBusPoints(cabinet_, slot_, 'c', dovAddress_, keypadBases);

        // Read again because the deletions and the added points have changed the objects; `before`
        // no longer tells which rows exist.
        const auto now = DeviceObjectTavs();
        PointChanges updates, inputs;
        std::vector<core::NewObjectRow> inserts;
        std::vector<std::pair<int, bool>> tasks;  // device address, keypad
        // Decides for one device address between changing the row that is already there and
        // inserting a new one, and notes the address for the task list in both cases.
        auto written = [&](int a, bool keypad) {
            const int tav = keypad ? kKeypadTav : kReaderTav;
            // This label is only a start: the label step below puts the device's own label on the
            // same object.
            const char* label = keypad ? "PLX" : "VYRO";
            if (now.count(a)) {
                updates.emplace_back(a, core::ObjectChange{.dovAddress = Value(),
                                                           .ccuIndex = Value(127),
                                                           .tavIndex = tav,
                                                           .label = label,
                                                           .message = Value(),
                                                           .routingIndex = 0,
                                                           .altRoutingIndex = 0,
                                                           .selected = false});
            } else {
                // A device's object has no DOV address of its own.
                core::NewObjectRow object(cabinet_, slot_, a, 127, tav, label);
                object.dovAddressUnknown = true;
                inserts.push_back(std::move(object));
            }
            tasks.emplace_back(a, keypad);
        };
        for (int a : readerBases) written(a, false);
        for (int a : keypadBases) written(a, true);
        core::ObjectRowWriter objects(kWork, session_);
        // Turns pairs of address and change into selections within this cabinet and slot, and
        // passes them to the writer in a single call.
        const auto change = [&](const PointChanges& changes) {
            std::vector<core::ObjectRowWriter::SelectedChange> each;
            each.reserve(changes.size());
            for (const auto& [address, c] : changes)
                each.emplace_back(
                    core::ObjectSelection{
                        .cabinet = cabinet_, .slot = slot_, .address = address, .functionFlag = "L"},
                    c);
            objects.ChangeEach(each);
        };
        change(updates);
        // The inserts have to be done before the labels are written, as those changes select the
        // rows by address.
        objects.InsertAll(inserts);
        // The task list's rows of each device, made anew.
        std::vector<core::ActiveVersionRow> taskRows;
        // Each device gets two task rows at its own address, one for data type 0 and one for 1: a
        // new reader 5 has both at 500.
        for (const auto& [a, keypad] : tasks)
            for (const char* dataType : {"0", "1"})
                taskRows.push_back(
                    {.address = a,
                     .dataType = dataType,
                     .dovType = keypad ? core::moduletype::kPlavexDevice : core::moduletype::kVyro});
        core::SetActiveVersionRows(cabinet_, slot_, kWork, "L", taskRows, session_);
        // Without its first input a new device has no inputs written at all.
        for (int a : newReaders)
            if (now.count(a + 10))
                for (int point : {a + 10, a + 11})
                    inputs.emplace_back(point, core::ObjectChange{.dovAddress = Value(dovAddress_),
                                                                  .ccuIndex = Value(128),
                                                                  .tavIndex = okind::kFirstAccessInput,
                                                                  .label = "",
                                                                  .labelEdit = true,
                                                                  .routingIndex = 0,
                                                                  .altRoutingIndex = 0,
                                                                  .selected = false});
        change(inputs);

        // Labels, inputs and relay outputs of every device that has its object now.
        std::map<int, std::vector<Value>> loops;
        // Loop and output settings are read for the whole module at once and looked up by device
        // number, in place of two queries for each device.
        std::map<int, int> outputs;
        {
            auto q = Select(
                kWork,
                "SELECT DEV_INDEX_NO, LOOP_1_TYPE, LOOP_1_LABEL_STR, LOOP_2_TYPE, LOOP_2_LABEL_STR FROM "
                "\"KEL_VYRO_LOOP_DTL.DB\" WHERE DOV_SEQ_NO = ?1",
                {dovSeqNo_}, session_);
            for (q->First(); !q->Eof(); q->Next())
                loops[Int(*q, 0)] = {Int(*q, 1), q->Fields(2).AsString(), Int(*q, 3),
                                     q->Fields(4).AsString()};
            auto o = Select(
                kWork,
                "SELECT DEV_INDEX_NO, VYRO_OUTPUT_CIRCUIT FROM \"KEL_VYRO_DTL.DB\" WHERE DOV_SEQ_NO = ?1",
                {dovSeqNo_}, session_);
            for (o->First(); !o->Eof(); o->Next()) outputs[Int(*o, 0)] = Int(*o, 1);
        }
        // The inserted objects are added by hand instead of reading the table again. Their 0 is no
        // real Tav index; from here on only the presence of an address is tested.
        auto after = now;
        for (const auto& row : inserts) after[row.address] = 0;
        PointChanges labels, inputRows, relays;
        for (const KelDevice& d : devices) {
            const int a = d.device * 100;
            if (!after.count(a)) continue;
            labels.emplace_back(a, core::ObjectChange{.label = d.label});
            // Inputs and a relay output belong to readers, so a keypad is finished once its label
            // is noted.
            if (!IsKelReader(d.type)) continue;
            if (auto l = loops.find(d.device); l != loops.end() && after.count(a + 10))
                for (int input = 0; input < 2; ++input) {
                    // The stored list is circuit, label, circuit, label, so input 1 takes elements
                    // 2 and 3. For reader 5 it is written to address 511.
                    const auto [tav, ccu] = InputIndexes(static_cast<int>(l->second[input * 2].AsInteger()));
                    inputRows.emplace_back(a + 10 + input,
                                           core::ObjectChange{.ccuIndex = Value(ccu),
                                                              .tavIndex = tav,
                                                              .label = l->second[input * 2 + 1].AsText()});
                }
            if (auto o = outputs.find(d.device); o != outputs.end() && after.count(a + 35)) {
                // The supervised choice is one setting for the whole call and applies to each
                // reader alike.
                const auto [tav, ccu] = RelayIndexes(o->second, supervisedOutput);
                relays.emplace_back(a + 35, core::ObjectChange{.ccuIndex = Value(ccu), .tavIndex = tav});
            }
        }
        change(labels);
        change(inputRows);
        change(relays);
        // Runs after all rows are written but before the caller commits, once for each device
        // passed in, including those without an object.
        if (settings_.afterDeviceObjects)
            for (const KelDevice& d : devices) settings_.afterDeviceObjects(d.device);
    } catch (const std::bad_alloc& e) {
        // The handlers go from the special to the general, as std::exception would also catch
        // bad_alloc. The database case is thrown again as its own type to keep the SQLite code for
        // the caller.
        throw std::runtime_error(std::string("Error Creating Message List In DbAddOrUpdateKelObject: ") +
                                 e.what());
    } catch (const db::EDatabaseError& e) {
        throw db::EDatabaseError("", std::string("Database Error In DbAddOrUpdateKelObject: ") + e.what(),
                                 e.SqliteCode());
    } catch (const std::exception& e) {
        throw std::runtime_error(std::string("Error In DbAddOrUpdateKelObject: ") + e.what());
    }
}

// Updates the objects of a single device in a change of its own. The division drops the point
// number, so 500 and 535 both mean device 5. Only the number, type and label are filled in, which
// is all that UpdateDevices uses.
void AccessControlModule::DbAddOrUpdateKelObject(int address, std::string_view label, int deviceType,
                                                 bool supervisedOutput) {
    KelDevice d;
    d.device = address / 100;
    d.type = deviceType;
    d.label = std::string(label);
    core::RowChange change(kWork, ChangeTableNames(), false, session_);
    UpdateDevices({d}, supervisedOutput);
    change.Commit();
}

void AccessControlModule::UpdateObjectsOnClose(bool supervisedOutput) {
    std::vector<KelDevice> typed;
    for (auto& d : Devices())
        if (d.type >= 1) typed.push_back(std::move(d));
    // Unless a device changed kind, the close writes objects and task rows only: the transaction takes
    // those two tables, not every table a device's removal reaches, whose opening cost more than the rows.
    const std::map<int, int> objects = DeviceObjectTavs();
    // Uses the same test as UpdateDevices does for its deletions. The two must stay alike, because
    // the short table list is enough only when no device rows are deleted.
    const bool kindChanged = std::any_of(typed.begin(), typed.end(), [&](const KelDevice& d) {
        const auto it = objects.find(d.device * 100);
        return it != objects.end() && ObjectOfOtherKind(it->second, d.type);
    });
    core::RowChange change(
        kWork, kindChanged ? ChangeTableNames() : std::vector<std::string>{"OBJECT.DB", "ACTVERS.DB"}, false,
        session_);
    UpdateDevices(typed, supervisedOutput);
    change.Commit();
}

// Removes this module's objects from address 100 up, which is where device 1 begins, so objects at
// lower addresses stay. It opens no change here.
void AccessControlModule::DbRemoveKelObjects() {
    try {
        core::RemoveObjects(
            kWork, {.cabinet = cabinet_, .slot = slot_, .firstAddress = 100, .functionFlag = "L"}, session_);
    } catch (const std::exception& e) {
        throw std::runtime_error(std::string("Error In DbRemoveKelObjects: ") + e.what());
    }
}

// Reads the supervised setting back from the objects: one relay output, at an address such as 135
// or 535, with the Tav index kControl is enough to answer yes for the whole module.
bool AccessControlModule::SavedAsSupervised() const {
    return !Select(kWork,
                   "SELECT 1 FROM \"OBJECT.DB\" WHERE " + ofield::kCabinetNumber + " = ?1 AND " +
                       ofield::kSlotPosition + " = ?2 AND " + ofield::kFunctionFlag + " = 'L' AND " +
                       ofield::kDeviceAddress + " % 100 = 35 AND " + ofield::kDeviceAddress + " >= 100 AND " +
                       ofield::kTavIndex + " = " + db::SqlNumber<okind::kControl> + " LIMIT 1",
                   {cabinet_, slot_}, session_)
                ->IsEmpty();
}

// Works in the opposite direction to UpdateDevices: labels edited on the objects are carried back
// to the device rows and the input rows. Objects without the edit mark are not read, so their rows
// keep their labels.
void AccessControlModule::SyncLabelsFromObjects() {
    auto q = Select(kWork,
                    "SELECT " + ofield::kDeviceAddress + ", " + ofield::kLabelText +
                        " FROM \"OBJECT.DB\" WHERE " + ofield::kCabinetNumber + " = ?1 AND " +
                        ofield::kSlotPosition + " = ?2 AND " + ofield::kFunctionFlag + " = 'L' AND " +
                        ofield::kDeviceAddress + " > 0 AND " + ofield::kLabelEdit + " = 1",
                    {cabinet_, slot_}, session_);
    // With no edited label there is nothing to write, and no change is opened.
    if (q->IsEmpty()) return;
    std::map<int, std::string> labels;
    for (q->First(); !q->Eof(); q->Next()) labels[Int(*q, 0)] = q->Fields(1).AsString();
    core::RowChange change(kWork, {"KEL_DEVICE.DB", "KEL_VYRO_LOOP_DTL.DB"}, false, session_);
    // Adds the label behind the two key values, which makes it ?3 in each statement. An address
    // without an edited label runs no statement at all.
    auto setIf = [&](int address, const std::string& sql, std::vector<Value> key) {
        auto it = labels.find(address);
        if (it == labels.end()) return;
        key.emplace_back(it->second);
        Exec(sql, key);
    };
    for (int n = 1; n <= kKelClassBLimit; ++n) {
        // IS NOT skips rows that already have the text, and unlike <> it also matches a row whose
        // label is null.
        setIf(
            n * 100,
            "UPDATE \"KEL_DEVICE.DB\" SET DEV_LABEL_STR = ?3 WHERE DOV_SEQ_NO = ?1 AND DEV_INDEX_NO = ?2 AND "
            "DEV_LABEL_STR IS NOT ?3",
            {dovSeqNo_, n});
        // Inputs 1 and 2 lie at 10 and 11 above the device address, so labels at 510 and 511 go to
        // the two loops of device 5. A keypad has no loop row, and the update then matches
        // nothing.
        setIf(n * 100 + 10,
              "UPDATE \"KEL_VYRO_LOOP_DTL.DB\" SET LOOP_1_LABEL_STR = ?3 WHERE DOV_SEQ_NO = ?1 AND "
              "DEV_INDEX_NO = "
              "?2 AND LOOP_1_LABEL_STR IS NOT ?3",
              {dovSeqNo_, n});
        setIf(n * 100 + 11,
              "UPDATE \"KEL_VYRO_LOOP_DTL.DB\" SET LOOP_2_LABEL_STR = ?3 WHERE DOV_SEQ_NO = ?1 AND "
              "DEV_INDEX_NO = "
              "?2 AND LOOP_2_LABEL_STR IS NOT ?3",
              {dovSeqNo_, n});
    }
    change.Commit();
}

// Adds this module's place and DOV address to the call. It opens no change, so SetPartition runs
// it inside its own.
void AccessControlModule::SetPartitionMembership(int point, int group, int partitionClass) {
    core::SetPartitionMembership(kWork, cabinet_, slot_, point, dovAddress_, group, partitionClass, session_);
}

}  // namespace qor::cabinet
