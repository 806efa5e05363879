// Matching of a Corvel loop's reported devices against the configured ones.
#include "loopdevices/CorvelMatching.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <unordered_map>

#include "core/LoopDeviceFields.h"
#include "core/ObjectRows.h"
#include "loopdevices/CatalogueCache.h"
#include "loopdevices/DeviceObjects.h"
#include "loopdevices/LoopDeviceFields.h"
#include "loopdevices/LoopDevicesInternal.h"
#include "loopdevices/MappingStatistics.h"
#include "platform/db/BoundStatements.h"
#include "platform/db/Query.h"
#include "platform/db/Session.h"
#include "platform/ini/IniFile.h"

namespace qor::loopdevices {

namespace ofield = core::objectfield;

namespace {

bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

using detail::Digits;

using detail::FieldInt;

// An actual device address outside the range of its loop and kind is no address at all.
int ActualAddress(int address, int loop, int kind) {
    // The base starts at 1 for loop 1 and at 251 for any other loop number, and modules lie 125
    // above the detectors. Loop 1 thus has detectors 1 to 125 and modules 126 to 250, while the
    // other loop has 251 to 375 and 376 to 500. A loop 1 detector that reports 126 comes back as
    // 0.
    const int lo = (loop == 1 ? 1 : 251) + (kind == kMapDetector ? 0 : 125);
    return address >= lo && address <= lo + 124 ? address : 0;
}

// The expected rows of a loop and kind with their object's label, in address order; `oneAddress`
// adds a fourth parameter for a single device address.
db::Query ExpectedQuery(bool det, bool oneAddress) {
    namespace sf = core::sensorfield;
    namespace mf = core::modulefield;
    namespace lf = core::loopfield;
    // ReadExpectedRow takes the columns by position: seven common ones first, then these from
    // index 7 on. Adding or moving a name here means renumbering there. The LEFT JOIN below keeps
    // a device that has no object row, so a missing label does not hide the device from the
    // mapping.
    const std::string cols =
        det ? std::string("s." + sf::kBase + ", s." + sf::kSensitivity + ", s." + sf::kAltSensitivity +
                          ", s." + sf::kPreAlarm + ", s." + sf::kAltPreAlarm + ", s." +
                          sf::kAlarmVerification + ", s." + sf::kAltAlarmVerification + ", s." +
                          sf::kGroupNumber)
            : std::string("s." + mf::kDualAddress + ", s." + mf::kDualPrimary + ", s." +
                          mf::kAlarmVerification + ", s." + mf::kAltAlarmVerification + ", s." +
                          mf::kStandaloneAlarm + ", s." + mf::kTimer + ", s." + mf::kMaxDeltaCount);
    // The fields both tables have name the rows of either.
    return db::Query(
        kWorkDatabase,
        "SELECT s." + lf::kDeviceAddress + ", s." + lf::kSerialNumber + ", s." + lf::kModel + ", s." +
            lf::kPersonalityCode + ", s." + lf::kCcuIndex + ", s." + lf::kTavIndex + ", o." +
            ofield::kLabelText + ", " + cols + " FROM \"" + (det ? "SENSOR.DB" : "MODULE.DB") +
            "\" s LEFT JOIN \"OBJECT.DB\" o ON o." + ofield::kCabinetNumber + " = s." + lf::kCabinetNumber +
            " AND o." + ofield::kSlotPosition + " = s." + lf::kSlotPosition + " AND o." +
            ofield::kDeviceAddress + " = s." + lf::kDeviceAddress + " AND o." + ofield::kFunctionFlag +
            " = s." + lf::kFunctionFlag + " WHERE s." + lf::kCabinetNumber + " = ?1 AND s." +
            lf::kSlotPosition + " = ?2 AND s." + lf::kLoopNumber + " = ?3" +
            (oneAddress ? std::string(" AND s." + lf::kDeviceAddress + " = ?4") : std::string()) +
            " ORDER BY s." + lf::kDeviceAddress + ", s." + lf::kLoopNumber + ", s." + lf::kFunctionFlag);
}

// A detector's group index is its group number here; the caller resolves it.
TEDevice ReadExpectedRow(db::Query& q, int kind, int cabinet, int slot) {
    // deviceType is left unset here because it comes from the library, not from this row; Load and
    // ReloadExpected fill it by tavIndex.
    TEDevice e;
    e.kind = kind;
    e.cabinet = cabinet;
    e.slot = slot;
    e.deviceAddress = FieldInt(q.Fields(0));
    e.serial = q.Fields(1).AsString();
    e.model = q.Fields(2).AsString();
    e.personality = FieldInt(q.Fields(3));
    e.ccuIndex = FieldInt(q.Fields(4));
    e.tavIndex = FieldInt(q.Fields(5));
    e.labelText = q.Fields(6).AsString();
    // From index 7 on, the same positions carry different columns for the two kinds, so `kind`
    // must be the one that ExpectedQuery was built for.
    if (kind == kMapDetector) {
        e.base = FieldInt(q.Fields(7));
        e.sensitivity = FieldInt(q.Fields(8));
        e.altSensitivity = FieldInt(q.Fields(9));
        e.preAlarm = FieldInt(q.Fields(10));
        e.altPreAlarm = FieldInt(q.Fields(11));
        e.alarmVerification = FieldInt(q.Fields(12));
        e.altAlarmVerification = FieldInt(q.Fields(13));
        e.groupIndex = FieldInt(q.Fields(14));
    } else {
        e.dualAddress = FieldInt(q.Fields(7));
        e.dualPrimary = q.Fields(8).AsBoolean();
        e.modAlarmVerification = q.Fields(9).AsBoolean();
        e.modAltAlarmVerification = q.Fields(10).AsBoolean();
        e.standaloneAlarm = q.Fields(11).AsBoolean();
        e.timer = FieldInt(q.Fields(12));
        e.maxDeltaCount = FieldInt(q.Fields(13));
    }
    return e;
}

using DeviceTypes = std::unordered_map<int, std::string>;
std::shared_ptr<const DeviceTypes> DeviceTypeNames() {
    return CachedLibraryRead<DeviceTypes>(
        kGlobalDatabase, "mapping device types", {"DEV_TYPE.DB"}, std::function<DeviceTypes()>([] {
            DeviceTypes types;
            db::Query q(kGlobalDatabase, "SELECT \"Tav Index\", \"Device Type\" FROM \"DEV_TYPE.DB\"");
            // emplace keeps the first name when a Tav Index occurs twice.
            q.OpenForEach([&] { types.emplace(FieldInt(q.Fields(0)), q.Fields(1).AsString()); });
            return types;
        }));
}

constexpr const char* kIniSection = "Tav Mapping";

}  // namespace

// The position in this list is the code that the ini file stores and that ComposeLineText switches
// on. Inserting or reordering a name therefore changes the meaning of settings already saved, and
// the switch has to follow.
const char* const kAssociatedDataNames[kAssociatedCodeCount] = {"None",
                                                                "Actual Device Address",
                                                                "Actual Serial Number",
                                                                "Actual Model",
                                                                "Actual Base/Personality",
                                                                "Actual Short Address",
                                                                "Expected Label Text",
                                                                "Expected Device Address",
                                                                "Expected Serial Number",
                                                                "Expected Model",
                                                                "Expected Base/Personality",
                                                                "Expected Device Type",
                                                                "Level Number"};

// Beyond exact equality, two models agree when both start with the same family prefix. A CRVA-HFS
// model does not agree with a CRVA-HRS one, since both sides are tested against one family at a
// time. ComputeDeviceStatus uses this for detectors; modules must have equal models.
bool ModelsCompatible(const std::string& actualModel, const std::string& expectedModel) {
    if (actualModel == expectedModel) return true;
    for (const char* family : {"CRVA-HFS", "CRVA-HRS"})
        if (StartsWith(actualModel, family) && StartsWith(expectedModel, family)) return true;
    return false;
}

// Base 3 counts as base 1 on either side, so 1 and 3 agree while 2 and 3 do not.
bool BasesAgree(int actual, int expected) {
    auto norm = [](int b) { return b == 3 ? 1 : b; };
    return norm(actual) == norm(expected);
}

// The exception runs one way: a reported 0 satisfies a configured 1, but a reported 1 does not
// satisfy a configured 0.
bool DetectorPersonalitiesAgree(int actual, int expected) {
    return actual == expected || (actual == 0 && expected == 1);
}

// Limits the comparison of the maximum delta count in ComputeDeviceStatus to these two models; for
// other modules a differing count does not affect the status.
bool IsDeltaCountModel(const std::string& model) { return model == "CRVA-MD" || model == "CRVA-SEC2"; }

// ComputeDeviceStatus compares the timers of a module pair when the configured personality is one
// of these, and ignores a timer difference otherwise.
bool IsTimerPersonality(int code) {
    return code == 23 || code == 24 || code == 25 || code == 31 || code == 32;
}

// Builds a condition and its parameter list in step, so the caller must bind `params` in the order
// given. Address 0 and an empty serial mean "do not filter on this". With both given the address
// is ?4 and the serial ?5; with the serial alone it is ?4.
DeviceFilter FilterDeviceTable(int cabinet, int slot, const std::string& serial, int deviceAddress,
                               int loop) {
    DeviceFilter f;
    f.where = loopfield::kCabinetNumber + " = ?1 AND " + loopfield::kSlotPosition + " = ?2 AND " +
              loopfield::kLoopNumber + " = ?3";
    f.params = {cabinet, slot, loop};
    if (deviceAddress != 0) {
        // The value goes in before the text is written, because the placeholder number is the size
        // of the list after the addition.
        f.params.emplace_back(deviceAddress);
        f.where += " AND " + loopfield::kDeviceAddress + " = ?" + std::to_string(f.params.size());
    }
    if (!serial.empty()) {
        // A serial with any character other than a digit turns the condition into one that no row
        // meets. It adds no parameter, so the placeholders and the list still agree.
        if (!std::all_of(serial.begin(), serial.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            f.where += " AND 0";
        } else {
            f.params.emplace_back(serial);
            f.where += " AND " + loopfield::kSerialNumber + " = ?" + std::to_string(f.params.size());
        }
    }
    return f;
}

AssociatedCodes LoadAssociatedData(const std::filesystem::path& iniName) {
    AssociatedCodes codes = kDefaultAssociatedCodes;
    const ini::IniFile ini(iniName);
    // The section and the keys DefAssocData0 to DefAssocData9 are the ones SaveAssociatedData
    // writes; change them in both places. The default code of each position serves as the fallback
    // for its read.
    for (int i = 0; i < 10; ++i) {
        const auto key = "DefAssocData" + std::to_string(i);
        const int v = ini.ReadInteger(kIniSection, key, codes[static_cast<std::size_t>(i)]);
        // A code the diagram does not know shows nothing rather than something undefined.
        codes[static_cast<std::size_t>(i)] = v >= 0 && v < kAssociatedCodeCount ? v : 0;
    }
    return codes;
}

// The codes are written as they are, without a range check. LoadAssociatedData does that check, so
// a saved -1 reads back as 0.
void SaveAssociatedData(const std::filesystem::path& iniName, const AssociatedCodes& codes) {
    ini::IniFile ini(iniName);
    for (int i = 0; i < 10; ++i)
        ini.WriteInteger(kIniSection, "DefAssocData" + std::to_string(i), codes[static_cast<std::size_t>(i)]);
    ini.UpdateFile();
}

// In these tables -1 stands for "none". ExpectedByAddress, ExpectedBySerial, ActualByShort and
// Status are indexed by short address, while MatchedByAddress and MatchedBySerial are indexed by
// position in Expected. Mixing the two kinds of index gives plausible but wrong answers.
void TCorvelMapping::ResetTables() {
    ExpectedByAddress.fill(-1);
    ExpectedBySerial.fill(-1);
    ActualByShort.fill(-1);
    Status.fill(-1);
    MatchedByAddress.fill(false);
    MatchedBySerial.fill(false);
    HighestChainLevel = 1;
}

// The lists and the tables have to be emptied together, because the tables hold positions in the
// lists. Pointers handed out by ActualAt, GetMatchedExpected or FindDualPartners are invalid
// afterwards.
void TCorvelMapping::Clear() {
    Expected.clear();
    Actual.clear();
    Problems.clear();
    ResetTables();
}

// Reads the reported devices, then the configured ones, resolves their groups and type names, and
// finally matches the two lists. It returns false when the controller has no reported row on any
// loop; true can still come with an empty Actual. `stats` may be null. Unusable rows are described
// in Problems and do not stop the load.
bool TCorvelMapping::Load(int cabinet, int slot, int loop, bool mappingEnabled, TLoopStatistics* stats) {
    Clear();
    Cabinet = cabinet;
    Slot = slot;
    Loop = loop;
    MappingEnabled = mappingEnabled;
    db::ReadScope read;
    // Declared outside the loop over the kinds, so without mapping the first module chains to the
    // last detector kept.
    int previousShort = 0;
    for (const int kind : {kMapDetector, kMapModule}) {
        const bool det = kind == kMapDetector;
        const std::string cols =
            det ? "\"Base\", \"Sensitivity\", \"Alt Sensitivity\", \"Pre Alarm\", \"Alt Pre Alarm\", "
                  "\"Alarm Verification\", \"Alt Alarm Verification\", \"Group_Number\""
                : "\"Dual Address\", \"Dual Primary\", \"Alarm Verification\", \"Alt Alarm Verification\", "
                  "\"Standalone Alarm\", \"Timer\", \"Max Delta Count\"";
        // Fields 0 to 8 are common to both tables and those from 9 on depend on the kind, in the
        // order of `cols`. The serial order matters when mapping is off, because the chain is then
        // made from the row order; rowid settles equal serials.
        db::Query q(
            kWorkDatabase,
            "SELECT \"Short Address\", \"Device Address\", \"Serial Number\", \"Model\", "
            "\"Personality Code\", \"Chain Level\", \"Chain Next Short Address\", \"State\", "
            "\"Ready Com\", " +
                cols + " FROM \"" + (det ? "ACTSENS.DB" : "ACTMOD.DB") +
                "\" WHERE \"Cabinet Number\" = ?1 AND \"Slot Position\" = ?2 AND \"Loop Number\" = ?3 "
                "ORDER BY \"Serial Number\", rowid");
        db::BindValues(q, {cabinet, slot, loop});
        q.OpenForEach([&] {
            TADevice a;
            a.kind = kind;
            a.cabinet = cabinet;
            a.slot = slot;
            a.shortAddress = FieldInt(q.Fields(0));
            a.deviceAddress = ActualAddress(FieldInt(q.Fields(1)), loop, kind);
            a.serial = q.Fields(2).AsString();
            a.model = q.Fields(3).AsString();
            a.personality = FieldInt(q.Fields(4));
            a.chainLevel = FieldInt(q.Fields(5));
            a.chainNext = FieldInt(q.Fields(6));
            a.stateNull = q.Fields(7).IsNull();
            a.state = FieldInt(q.Fields(7));
            a.readyCom = q.Fields(8).AsBoolean();
            if (det) {
                a.base = FieldInt(q.Fields(9));
                a.sensitivity = FieldInt(q.Fields(10));
                a.altSensitivity = FieldInt(q.Fields(11));
                a.preAlarm = FieldInt(q.Fields(12));
                a.altPreAlarm = FieldInt(q.Fields(13));
                a.alarmVerification = FieldInt(q.Fields(14));
                a.altAlarmVerification = FieldInt(q.Fields(15));
                a.groupNumber = FieldInt(q.Fields(16));
            } else {
                a.dualAddress = FieldInt(q.Fields(9));
                a.dualPrimary = q.Fields(10).AsBoolean();
                a.modAlarmVerification = q.Fields(11).AsBoolean();
                a.modAltAlarmVerification = q.Fields(12).AsBoolean();
                a.standaloneAlarm = q.Fields(13).AsBoolean();
                a.timer = FieldInt(q.Fields(14));
                a.maxDeltaCount = FieldInt(q.Fields(15));
            }
            // With mapping on, a device at chain level 0 is dropped without a problem entry and is
            // not counted. Actual can therefore end up empty although the table has rows, which is
            // why the check after this loop asks the database again.
            if (mappingEnabled && a.chainLevel == 0) return;
            // The short address indexes the fixed tables directly, so a value outside them must
            // not get past this point. The range in the message is a literal and has to be changed
            // along with kMapSlots.
            if (a.shortAddress < 0 || a.shortAddress >= kMapSlots) {
                Problems.push_back("Actual " + std::string(det ? "detector" : "module") + " " + a.serial +
                                   " has short address " + std::to_string(a.shortAddress) +
                                   ", outside 0..300; it is left out.");
                return;
            }
            if (!mappingEnabled) {
                // Without mapping the controller's chain is not trusted: the devices hang in serial
                // order, the second half of a dual module below its first.
                a.chainNext = previousShort;
                // If a first half with short address 7 is followed by its second half with 8, then
                // 7 gets level 1, and 8 gets level 2 with chainNext 7, so BuildDiagram hangs 8
                // below 7. The parent is simply the device kept just before, so this depends on
                // the two halves being neighbours in the row order.
                if (a.dualAddress != 0 && !a.dualPrimary) {
                    a.chainLevel = 2;
                    HighestChainLevel = std::max(HighestChainLevel, 2);
                } else {
                    a.chainLevel = 1;
                }
            }
            if (a.chainLevel == 0) a.chainLevel = 1;
            // BuildDiagram makes one pass for each level up to this maximum; a device above it
            // would get no line.
            HighestChainLevel = std::max(HighestChainLevel, a.chainLevel);
            previousShort = a.shortAddress;
            // Counted here because the rejected rows have already returned and the next statement
            // moves the device away.
            if (stats) stats->CountDevice(a.model, true, a.dualPrimary);
            Actual.push_back(std::move(a));
        });
    }

    // A controller that reported nothing at all, on either loop, has no diagram.
    if (Actual.empty() && Problems.empty()) {
        // The loop number is left out on purpose of the condition. If the other loop has reported,
        // loading goes on with an empty Actual, and the configured devices can still be listed as
        // unmatched.
        db::Query q(kWorkDatabase,
                    "SELECT EXISTS (SELECT 1 FROM \"ACTSENS.DB\" WHERE \"Cabinet Number\" = ?1 AND "
                    "\"Slot Position\" = ?2) OR EXISTS (SELECT 1 FROM \"ACTMOD.DB\" WHERE \"Cabinet Number\" "
                    "= ?1 AND "
                    "\"Slot Position\" = ?2)");
        db::BindValues(q, {cabinet, slot});
        q.Open();
        if (!q.Fields(0).AsBoolean()) {
            ResetTables();
            return false;
        }
    }
    // Group numbers are the groups' unique indexes. The controller's own groups are read by their key;
    // a number that points elsewhere is looked up alone.
    std::unordered_map<int, int> groupIndexes;
    {
        db::Query q(
            kWorkDatabase,
            "SELECT \"UniqueIndex\", \"Group_Index_no\" FROM \"CorvelGroups.DB\" WHERE \"Cabinet Number\" "
            "= ?1 AND \"Slot Position\" = ?2");
        db::BindValues(q, {cabinet, slot});
        q.OpenForEach([&] { groupIndexes.emplace(FieldInt(q.Fields(0)), FieldInt(q.Fields(1))); });
    }
    // Each answer is remembered, including 0 for a group that does not exist, so a repeated number
    // costs one query at most.
    auto GroupIndexOf = [&](int uniqueIndex) {
        if (auto it = groupIndexes.find(uniqueIndex); it != groupIndexes.end()) return it->second;
        db::Query q(kWorkDatabase,
                    "SELECT \"Group_Index_no\" FROM \"CorvelGroups.DB\" WHERE \"UniqueIndex\" = ?1");
        q.SetParam(1, uniqueIndex);
        q.Open();
        const int index = q.IsEmpty() ? 0 : FieldInt(q.Fields(0));
        groupIndexes.emplace(uniqueIndex, index);
        return index;
    };
    int skippedExpected = 0;
    for (const int kind : {kMapDetector, kMapModule}) {
        auto q = ExpectedQuery(kind == kMapDetector, false);
        db::BindValues(q, {cabinet, slot, loop});
        q.OpenForEach([&] {
            // Positions in Expected index the matched flags, so the list is capped. Detectors and
            // modules share the limit, and since detectors are read first, modules are the first
            // to be left out.
            if (static_cast<int>(Expected.size()) >= kMapSlots) {
                ++skippedExpected;
                return;
            }
            TEDevice e = ReadExpectedRow(q, kind, cabinet, slot);
            if (stats) stats->CountDevice(e.model, false, e.dualPrimary);
            Expected.push_back(std::move(e));
        });
    }
    // Until this loop groupIndex holds the group's unique index; afterwards it holds the index
    // that ComputeDeviceStatus compares with the reported group number. It must run once per row,
    // as a second pass would look up a result as if it were a key.
    for (TEDevice& e : Expected)
        if (e.kind == kMapDetector) e.groupIndex = GroupIndexOf(e.groupIndex);
    // The library last, once the project's tables are read.
    if (!Expected.empty()) {
        const auto deviceTypes = DeviceTypeNames();
        for (TEDevice& e : Expected)
            if (auto it = deviceTypes->find(e.tavIndex); it != deviceTypes->end()) e.deviceType = it->second;
    }
    if (skippedExpected)
        Problems.push_back(std::to_string(skippedExpected) + " expected device(s) beyond the first " +
                           std::to_string(kMapSlots) + " of the loop are left out of the mapping.");

    // When two devices report the same short address, the later one owns the entry, although both
    // stay in Actual. Modules follow detectors in the list, so a module takes it from a detector.
    for (int i = 0; i < static_cast<int>(Actual.size()); ++i)
        ActualByShort[static_cast<std::size_t>(Actual[static_cast<std::size_t>(i)].shortAddress)] = i;
    // Matching comes last because the status comparison needs the resolved group indexes.
    RematchAll();
    return true;
}

// Refreshes one configured device from the database: replaced in place, added, or removed when its
// row is gone. The match tables and statuses are not touched, so RematchAll has to run before they
// are used again.
void TCorvelMapping::ReloadExpected(int kind, int address) {
    const auto at = std::find_if(Expected.begin(), Expected.end(), [&](const TEDevice& e) {
        return e.kind == kind && e.deviceAddress == address;
    });
    auto q = ExpectedQuery(kind == kMapDetector, true);
    db::BindValues(q, {Cabinet, Slot, Loop, address});
    q.Open();
    if (q.IsEmpty()) {
        // Removal shifts the positions behind it. With entry 4 erased, the old entry 5 becomes 4,
        // while the match tables still say 5 until RematchAll rebuilds them.
        if (at != Expected.end()) Expected.erase(at);
        return;
    }
    TEDevice e = ReadExpectedRow(q, kind, Cabinet, Slot);
    if (kind == kMapDetector) {
        db::Query g(kWorkDatabase,
                    "SELECT \"Group_Index_no\" FROM \"CorvelGroups.DB\" WHERE \"UniqueIndex\" = ?1");
        // At this point groupIndex is still the unique index read from the row; the next lines
        // replace it, with 0 for a missing group.
        g.SetParam(1, e.groupIndex);
        g.Open();
        e.groupIndex = g.IsEmpty() ? 0 : FieldInt(g.Fields(0));
    }
    const auto deviceTypes = DeviceTypeNames();
    if (auto it = deviceTypes->find(e.tavIndex); it != deviceTypes->end()) e.deviceType = it->second;
    // Overwriting in place keeps the positions of the other devices. A new device is dropped when
    // the list is full, and no problem entry is made here.
    if (at != Expected.end())
        *at = std::move(e);
    else if (static_cast<int>(Expected.size()) < kMapSlots)
        Expected.push_back(std::move(e));
}

// Works from the two lists in memory, without the database. ActualByShort and HighestChainLevel
// stay as they are because they depend on Actual alone. Statuses are computed afresh from each
// device's fields, so a status set by MarkNodeReconciled survives only if the device's own `state`
// is positive as well.
void TCorvelMapping::RematchAll() {
    ExpectedByAddress.fill(-1);
    ExpectedBySerial.fill(-1);
    MatchedByAddress.fill(false);
    MatchedBySerial.fill(false);
    for (int i = 0; i < static_cast<int>(Actual.size()); ++i) {
        const TADevice& a = Actual[static_cast<std::size_t>(i)];
        // The match has to come first, since the status is taken against the entry it leaves in
        // ExpectedBySerial. A ready device with state 0 at the configured address but with another
        // serial therefore counts as a mismatch, even though ExpectedByAddress finds a partner.
        MatchActualDevice(a.state, a.shortAddress, a.deviceAddress, a.serial);
        Status[static_cast<std::size_t>(a.shortAddress)] =
            ComputeDeviceStatus(i, ExpectedBySerial[static_cast<std::size_t>(a.shortAddress)]);
    }
}

// The cast is valid because this method is not const and the device lives in its own Actual. Do
// not change shortAddress through the pointer: ActualByShort would still point from the old
// address.
TADevice* TCorvelMapping::MutableActualAt(int shortAddress) {
    return const_cast<TADevice*>(ActualAt(shortAddress));
}

// Walks Expected once, looking for one row by address and one by serial, and returns the last row
// hit or -1. With state 0, the address in row 2 and the serial in row 5, ExpectedByAddress becomes
// 2, ExpectedBySerial becomes 5 and the result is 5. The kind is not compared. Both entries should
// be -1 beforehand, as RematchAll arranges, because a leftover value ends the walk at the first
// hit.
int TCorvelMapping::MatchActualDevice(int state, int shortAddress, int deviceAddress,
                                      const std::string& serial) {
    if (shortAddress < 0 || shortAddress >= kMapSlots) return -1;
    const auto sa = static_cast<std::size_t>(shortAddress);
    int result = -1;
    for (int i = 0; i < static_cast<int>(Expected.size()); ++i) {
        const TEDevice& e = Expected[static_cast<std::size_t>(i)];
        const auto ei = static_cast<std::size_t>(i);
        if (e.deviceAddress == deviceAddress) {
            ExpectedByAddress[sa] = i;
            MatchedByAddress[ei] = true;
            result = i;
            // Not a reason to skip the serial test below: while no serial match exists, the same
            // row may supply it too.
            if (ExpectedBySerial[sa] != -1) break;
        }
        if (e.serial == serial) {
            ExpectedBySerial[sa] = i;
            // With a nonzero state the serial decides both tables. In the example of rows 2 and 5,
            // ExpectedByAddress is moved from 2 to 5, while row 2 keeps its matched flag. If the
            // serial comes first, both entries are set at once and the walk ends before the
            // address row is seen.
            if (state != 0) {
                ExpectedByAddress[sa] = i;
                MatchedByAddress[ei] = true;
            }
            MatchedBySerial[ei] = true;
            result = i;
            if (ExpectedByAddress[sa] != -1) break;
        }
    }
    return result;
}

// Detectors get odd codes and modules even ones, and a higher code outranks a lower one in the
// diagram. From the top: 10 and 11 for a device that does not fit or has no partner, 8 and 9 for
// not ready, 4 and 5 for differing settings, 2 and 3 for a positive state, 0 and 1 for agreement.
// PropagateStatus and MarkNodeReconciled rely on both the order and the parity. An expectedIndex
// out of range means no partner; an actualIndex out of range throws.
int TCorvelMapping::ComputeDeviceStatus(int actualIndex, int expectedIndex) const {
    const TADevice& a = Actual.at(static_cast<std::size_t>(actualIndex));
    const TEDevice* e = expectedIndex >= 0 && expectedIndex < static_cast<int>(Expected.size())
                            ? &Expected[static_cast<std::size_t>(expectedIndex)]
                            : nullptr;
    // This is also the final result for a module that agrees in everything.
    int status = 0;
    if (a.kind == kMapDetector) {
        // Readiness is tested first, so the values of a device that is not ready are not compared.
        // The `!e` test must stay at the front of the next condition, because the settings
        // comparison after it uses `e` unchecked.
        if (!a.readyCom)
            status = 9;
        else if (!e || !ModelsCompatible(a.model, e->model) || a.deviceAddress != e->deviceAddress ||
                 a.serial != e->serial || !BasesAgree(a.base, e->base) ||
                 !DetectorPersonalitiesAgree(a.personality, e->personality))
            status = 11;
        else if (a.sensitivity != e->sensitivity || a.altSensitivity != e->altSensitivity ||
                 a.preAlarm != e->preAlarm || a.altPreAlarm != e->altPreAlarm ||
                 a.alarmVerification != e->alarmVerification ||
                 a.altAlarmVerification != e->altAlarmVerification || a.groupNumber != e->groupIndex)
            status = 5;
        else
            status = 1;
    } else {
        // Of the dual address, what counts is whether both sides have one, not its value: 5
        // against 9 passes. The primary flag is compared for dual modules alone.
        if (!a.readyCom)
            status = 8;
        else if (!e || a.model != e->model || a.deviceAddress != e->deviceAddress || a.serial != e->serial ||
                 a.personality != e->personality || (a.dualAddress != 0) != (e->dualAddress != 0) ||
                 (a.dualAddress != 0 && a.dualPrimary != e->dualPrimary) ||
                 (IsTimerPersonality(e->personality) && a.timer != e->timer))
            status = 10;
        else if ((IsDeltaCountModel(a.model) && a.maxDeltaCount != e->maxDeltaCount) ||
                 a.modAlarmVerification != e->modAlarmVerification ||
                 a.modAltAlarmVerification != e->modAltAlarmVerification ||
                 a.standaloneAlarm != e->standaloneAlarm)
            status = 4;
    }
    // A positive state overrides whatever was found above, including not ready.
    if (a.state > 0) status = a.kind == kMapDetector ? 3 : 2;
    return status;
}

namespace {

// The kind is later recovered by masking LinkStyle with 3, so the kinds must fit in two bits and
// adding kOrphanKind must leave those bits alone.
std::uint8_t NodeKindOf(const TADevice& a) {
    if (a.kind == kMapDetector) return kNodeDetector;
    if (a.dualAddress == 0) return kNodeModule;
    return a.dualPrimary ? kNodeDualFirst : kNodeDualSecond;
}

// Both images are set so that a node shows the same status open and collapsed.
void SetDisplayed(core::OutlineNode& n, int status) {
    n.ImageKind = n.CollapsedImageKind = static_cast<std::uint8_t>(status);
}

}  // namespace

// Goes level by level, so a parent on a lower level exists before the devices that chain to it.
// Load must have filled Actual and Status. Node pointers are kept while the tree grows, which
// requires that adding nodes does not move existing ones.
void TCorvelMapping::BuildDiagram(core::OutlineTree& tree) const {
    tree.BeginUpdate();
    tree.Clear();
    // The first node of each short address: where the devices that chain to it hang.
    std::array<core::OutlineNode*, kMapSlots> nodeOf{};
    core::OutlineNode* lastNode = nullptr;
    int lastShort = 0;
    for (int level = 1; level <= HighestChainLevel; ++level) {
        for (const TADevice& a : Actual) {
            if (a.chainLevel != level) continue;
            const int status = Status[static_cast<std::size_t>(a.shortAddress)];
            std::uint8_t kind = NodeKindOf(a);
            std::int32_t line = 0;
            if (level == 1) {
                line = tree.Add(0, "", static_cast<std::uint8_t>(status), kind);
            } else {
                core::OutlineNode* parent = nullptr;
                // The most recently added node below level 1 is preferred when it has the wanted
                // short address. This matters for duplicates: nodeOf remembers the first node of
                // an address, lastNode the latest.
                if (lastNode && a.chainNext == lastShort)
                    parent = lastNode;
                else if (a.chainNext >= 0 && a.chainNext < kMapSlots)
                    parent = nodeOf[static_cast<std::size_t>(a.chainNext)];
                if (parent) {
                    line = tree.AddChild(parent->Index(), "", static_cast<std::uint8_t>(status), kind);
                } else {
                    // A device whose parent has no line yet is placed at the top level and marked
                    // as an orphan. One at level 3 that chains to 40, with no device 40 drawn so
                    // far, ends up here, and its own followers still hang below it.
                    kind = static_cast<std::uint8_t>(kind + kOrphanKind);
                    line = tree.Add(0, "", static_cast<std::uint8_t>(status), kind);
                }
            }
            if (line <= 0) continue;
            core::OutlineNode& n = tree.Items(line);
            // The tag is the way back from a line to the device; the status methods use it as an
            // index into Status without a check.
            n.Tag = a.shortAddress;
            if (!nodeOf[static_cast<std::size_t>(a.shortAddress)])
                nodeOf[static_cast<std::size_t>(a.shortAddress)] = &n;
            if (level > 1) {
                lastNode = &n;
                lastShort = a.shortAddress;
            }
        }
    }
    // Done after the last level, because which nodes are leaves is not settled before.
    PropagateLeafStatuses(tree);
    tree.EndUpdate();
}

// Climbs from a line towards the root and raises each node that shows less than the worst status
// met so far. The raised value keeps the parity of the node's own kind: a module with 10 below a
// detector showing 1 makes the detector show 11. Without `force` the climb ends at the first node
// that already shows enough.
void TCorvelMapping::PropagateStatus(core::OutlineTree& tree, std::int32_t line, bool force) const {
    core::OutlineNode* n = &tree.Items(line);
    int b = Status[static_cast<std::size_t>(n->Tag)];
    for (core::OutlineNode* w = n; w && w != &tree.Root(); w = w->Parent()) {
        if (w->ImageKind < b) {
            SetDisplayed(*w, (b & ~1) + ((w->LinkStyle & 3) == kNodeDetector ? 1 : 0));
        } else if (!force) {
            break;
        }
        // An ancestor's own status joins the maximum, so the nodes above it also reflect its
        // trouble, not just that of the starting line.
        b = std::max(b, Status[static_cast<std::size_t>(w->Tag)]);
    }
}

void TCorvelMapping::PropagateLeafStatuses(core::OutlineTree& tree) const {
    for (std::int32_t i = 1; i <= tree.ItemCount(); ++i) {
        core::OutlineNode& n = tree.Items(i);
        // Starting from the leaves is enough, since every inner node lies on the path of some
        // leaf. `force` is needed because a fresh leaf already shows its own status, which would
        // otherwise end the climb at once.
        if (n.Level() > 1 && !n.HasItems()) PropagateStatus(tree, i, true);
    }
}

// Changes Status and the displayed images, not the device's `state`.
void TCorvelMapping::MarkNodeReconciled(core::OutlineTree& tree, std::int32_t line) {
    core::OutlineNode& n = tree.Items(line);
    const int own = (n.LinkStyle & 3) == kNodeDetector ? 3 : 2;
    Status[static_cast<std::size_t>(n.Tag)] = own;
    // The node shows its new status unless a device below it needs more attention; its ancestors are
    // raised when it now needs more than they show.
    int shown = own;
    for (const core::OutlineNode* c : n.Children()) shown = std::max<int>(shown, c->ImageKind);
    // Takes the severity from the worst child and the parity from the node itself: a detector with
    // own status 3 above a module showing 8 displays 9. Looking at direct children suffices
    // because their images already include what lies below them.
    SetDisplayed(n, (shown & ~1) + (own & 1));
    for (core::OutlineNode* w = n.Parent(); w && w != &tree.Root(); w = w->Parent()) {
        if (w->ImageKind >= own) break;
        SetDisplayed(*w, (own & ~1) + ((w->LinkStyle & 3) == kNodeDetector ? 1 : 0));
    }
}

// Null covers both an address outside the table and one that no device uses. The pointer goes into
// Actual and lasts until the next Clear or Load.
const TADevice* TCorvelMapping::ActualAt(int shortAddress) const {
    if (shortAddress < 0 || shortAddress >= kMapSlots) return nullptr;
    const int i = ActualByShort[static_cast<std::size_t>(shortAddress)];
    return i < 0 ? nullptr : &Actual[static_cast<std::size_t>(i)];
}

// `byAddress` chooses which of the two matches to follow; they differ when address and serial
// belong to different configured devices. The status is computed from the serial match whichever
// is chosen here.
const TEDevice* TCorvelMapping::GetMatchedExpected(int shortAddress, bool byAddress) const {
    if (shortAddress < 0 || shortAddress >= kMapSlots) return nullptr;
    const int i = (byAddress ? ExpectedByAddress : ExpectedBySerial)[static_cast<std::size_t>(shortAddress)];
    return i < 0 ? nullptr : &Expected[static_cast<std::size_t>(i)];
}

int TCorvelMapping::FindNodeOfExpected(core::OutlineTree& tree, int expectedIndex) const {
    for (std::int32_t i = 1; i <= tree.ItemCount(); ++i) {
        const int sa = tree.Items(i).Tag;
        // The test for a nonnegative index is needed because unmatched devices hold -1, and a
        // search for -1 would otherwise return the first of them.
        if (sa >= 0 && sa < kMapSlots && ExpectedByAddress[static_cast<std::size_t>(sa)] == expectedIndex &&
            expectedIndex >= 0)
            return i;
    }
    return -1;
}

// One pass finds the first device at each address and stops when both are known. An absent address
// gives -1, and equal arguments give the same position twice. The kind is not considered.
std::pair<int, int> TCorvelMapping::FindExpectedByAddresses(int address1, int address2) const {
    int i1 = -1, i2 = -1;
    for (int i = 0; i < static_cast<int>(Expected.size()) && (i1 < 0 || i2 < 0); ++i) {
        const int a = Expected[static_cast<std::size_t>(i)].deviceAddress;
        if (i1 < 0 && a == address1) i1 = i;
        if (i2 < 0 && a == address2) i2 = i;
    }
    return {i1, i2};
}

// Collects the reported device, its other half, and the configured pair. There are three cases: a
// matched dual module, an unmatched one for which the caller names a dual address and half, and
// the rest, where the plain match is returned without a configured partner. The pointers go into
// Actual and Expected and do not outlive changes to those lists.
DualPartners TCorvelMapping::FindDualPartners(int shortAddress, bool byAddress, bool dualPrimary,
                                              int dualAddress) const {
    DualPartners p;
    p.actual = ActualAt(shortAddress);
    if (!p.actual) return p;
    const TADevice& a = *p.actual;
    // The other half shares the dual address and has the opposite primary flag.
    if (a.dualAddress != 0)
        for (const TADevice& o : Actual)
            if (&o != &a && o.kind == kMapModule && o.dualAddress == a.dualAddress &&
                o.dualPrimary != a.dualPrimary) {
                p.actualPartner = &o;
                break;
            }
    const TEDevice* match = GetMatchedExpected(shortAddress, byAddress);
    // Here the partner is told apart by its device address and not by its primary flag, so two
    // configured halves both marked primary are still found as a pair.
    if (match && a.dualAddress != 0) {
        p.expected = match;
        for (const TEDevice& e : Expected)
            if (e.kind == kMapModule && e.cabinet == match->cabinet && e.dualAddress == match->dualAddress &&
                e.deviceAddress != match->deviceAddress) {
                p.expectedPartner = &e;
                // The caller treats the partner of a primary as the second half, whatever it says.
                p.expectedPartnerWasPrimary = match->dualPrimary && e.dualPrimary;
                break;
            }
    } else if (!match && a.dualAddress != 0 && dualAddress != 0) {
        for (const TEDevice& e : Expected)
            if (e.kind == kMapModule && e.dualAddress == dualAddress && e.dualPrimary == dualPrimary) {
                p.expected = &e;
                break;
            }
        if (p.expected)
            for (const TEDevice& e : Expected)
                if (e.kind == kMapModule && e.cabinet == p.expected->cabinet &&
                    e.dualAddress == p.expected->dualAddress && e.dualPrimary != a.dualPrimary) {
                    p.expectedPartner = &e;
                    break;
                }
        // In this case a configured half is offered only together with its partner; a lone half is
        // withdrawn.
        if (!p.expectedPartner) p.expected = nullptr;
    } else {
        p.expected = match;
    }
    if (p.expectedPartner) {
        p.partnerAddress = p.expectedPartner->deviceAddress;
        p.partnerSerial = p.expectedPartner->serial;
    }
    return p;
}

// Relies on the flags left by the last RematchAll. A device can be missing from one match or from
// both, and then appears in one list or in both.
void TCorvelMapping::BuildUnmatchedLists(TLoopStatistics& stats) const {
    stats.UnmatchedAddresses.clear();
    stats.UnmatchedSerials.clear();
    stats.UnmatchedAddressCount = stats.UnmatchedSerialCount = 0;
    for (std::size_t i = 0; i < Expected.size(); ++i) {
        if (MatchedByAddress[i] && MatchedBySerial[i]) continue;
        const TEDevice& e = Expected[i];
        const std::string serial = e.serial.empty() ? "No Serial #" : e.serial;
        if (!MatchedByAddress[i]) {
            // The field that failed to match stands outside the brackets: address 12 with serial
            // 4711 gives "12(4711)" here and "(12)4711" in the serial list.
            stats.UnmatchedAddresses.push_back(std::to_string(e.deviceAddress) + "(" + serial + ")");
            ++stats.UnmatchedAddressCount;
        }
        if (!MatchedBySerial[i]) {
            stats.UnmatchedSerials.push_back("(" + std::to_string(e.deviceAddress) + ")" + serial);
            ++stats.UnmatchedSerialCount;
        }
    }
}

// Joins the chosen items in the order of `codes`. With codes 2, 8, 0 and 12, serial 4711, no
// configured partner and level 2, the text is "(4711)[][2]". An unknown short address gives an
// empty text.
std::string TCorvelMapping::ComposeLineText(int shortAddress, int level, const AssociatedCodes& codes,
                                            bool byAddress) const {
    const TADevice* a = ActualAt(shortAddress);
    if (!a) return {};
    const TEDevice* e = GetMatchedExpected(shortAddress, byAddress);
    // A pair that does not fit shows only its brackets: a dual module against a single one or the
    // reverse, or a first half matched to a configured second half.
    if (e && a->kind == kMapModule &&
        ((a->dualAddress != 0) != (e->dualAddress != 0) ||
         (a->dualAddress != 0 && a->dualPrimary && !e->dualPrimary)))
        e = nullptr;
    // Matching ignores the kind, so a detector can be paired with a configured module; such a pair
    // is shown as unmatched.
    if (e && e->kind != a->kind) e = nullptr;
    std::string text;
    for (const int code : codes) {
        std::string item;
        switch (code) {
            case 1:
                item = Digits(a->deviceAddress, 3);
                break;
            case 2:
                item = a->serial;
                break;
            case 3:
                item = a->model;
                break;
            case 4:
                item = a->kind == kMapDetector ? std::to_string(a->base) : Digits(a->personality, 2);
                break;
            case 5:
                item = Digits(a->shortAddress, 3);
                break;
            case 6:
                item = e ? e->labelText : "";
                break;
            case 7:
                item = e ? Digits(e->deviceAddress, 3) : "";
                break;
            case 8:
                item = e ? e->serial : "";
                break;
            case 9:
                item = e ? e->model : "";
                break;
            case 10:
                item = !e                        ? ""
                       : e->kind == kMapDetector ? std::to_string(e->base)
                                                 : Digits(e->personality, 2);
                break;
            case 11:
                item = e ? e->deviceType : "";
                break;
            case 12:
                item = std::to_string(level);
                break;
            default:
                // This continues the loop over the codes, so code 0 adds nothing at all; a break
                // would leave an empty pair of brackets.
                continue;
        }
        // Codes up to 5 are reported values and get round brackets; configured values and the
        // level get square ones.
        text += code <= 5 ? "(" + item + ")" : "[" + item + "]";
    }
    return text;
}

// Counts the nodes that have a sibling, not the branching points: a parent with three children
// adds 3, one with a single child adds nothing.
int TCorvelMapping::CountTTaps(core::OutlineTree& tree) {
    int n = 0;
    for (std::int32_t i = 1; i <= tree.ItemCount(); ++i) {
        const core::OutlineNode& node = tree.Items(i);
        const core::OutlineNode* parent = node.Parent();
        if (parent && parent->Children().size() > 1) ++n;
    }
    return n;
}

}  // namespace qor::loopdevices
