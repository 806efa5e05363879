/*
 * Adds, changes and deletes the detector and module rows of a loop card with their object and
 * interlock rows, and hands out free addresses and dual pair numbers. The address maps are the
 * shared state: BuildAddressMaps fills them from the tables, the add methods take free entries
 * from them, and the caller's maps change only after the row change is committed. The device type
 * and dual partner lookups return one value and leave a second in tavIndex_ or
 * partnerPersonality_, which has to be read before the next lookup. The free functions work on
 * stored rows without maps.
 */
#include "loopdevices/CommonDeviceFuncs.h"

#include <algorithm>
#include <filesystem>
#include <vector>

#include "core/CabinetSlotRange.h"
#include "core/LoopDeviceFields.h"
#include "core/ObjectKinds.h"
#include "core/ObjectRows.h"
#include "core/RowMaintenance.h"
#include "loopdevices/LoopDeviceFields.h"
#include "loopdevices/LoopDevicesInternal.h"
#include "platform/db/BoundStatements.h"
#include "platform/db/Query.h"
#include "platform/helper/TextFit.h"
#include "platform/ui/Prompt.h"

namespace qor::loopdevices {

namespace mfield = loopdevices::modulefield;
namespace sfield = loopdevices::sensorfield;
namespace ofield = core::objectfield;
namespace okind = core::objectkind;

namespace {

// DeviceChange names the whole list for each change, whichever of the tables the calling method
// writes.
const std::vector<std::string> kChangedTables = {
    "SENSOR.DB",   "MODULE.DB",   "OBJECT.DB",   "InterLockGps.DB", "CHECKDEV.DB",
    "GUARDDEV.DB", "LOGICDEV.DB", "MATRXDEV.DB", "ACTSENS.DB",      "ACTMOD.DB"};

// One change over the card's device tables (a caller's running transaction takes it in).
core::RowChange DeviceChange() { return core::RowChange(kWorkDatabase, kChangedTables, false); }

using detail::ToInt;

using detail::GlobalQuery;
using detail::WorkQuery;

// Index 0 is outside the map on purpose: addresses and pair numbers start at 1, and a dual address
// of 0 in a row means that it has no pair.
bool InMap(int index, std::size_t size) { return index >= 1 && static_cast<std::size_t>(index) < size; }

template <std::size_t N>
void Mark(std::array<std::uint8_t, N>& map, int index, std::uint8_t value) {
    // An index outside the map is skipped without an error, so stored addresses can be passed in
    // unchecked and clearing pair number 0 does nothing.
    if (InMap(index, N)) map[static_cast<std::size_t>(index)] = value;
}

// Delays, Max Delta Count and Fast Polling of a module by its Tav Index; null when the type has none.
struct DelayFields {
    // The members start as null, and a null is bound as such, so a module type without these
    // settings gets NULL in the columns rather than 0 or false.
    db::Value delays, maxDelta, fastPolling;
};
DelayFields DelaysFor(int tav) {
    // The first two access inputs get a delay of 1 and the later ones 0. That 0 is a real value
    // and differs from null: ChangeModuleModel writes Delays for 0 but leaves the column alone for
    // null.
    if (tav == okind::kFirstAccessInput || tav == okind::kSecondAccessInput) return {1, 3, false};
    if (tav >= okind::kThirdAccessInput && tav <= okind::kLastAccessInput) return {0, 3, false};
    return {};
}

// Decides the Standalone Alarm column of a new module from its Tav Index alone; the personality
// plays no part here, unlike in ChangeModuleModel.
bool StandaloneAlarm(int tav) {
    return tav == okind::kStandaloneAlarmOutput || tav == okind::kCommonAlarmOutput ||
           tav == okind::kDrillOutput || tav == okind::kNonSilenceableCommonAlarmOutput;
}

// A failed LookupDeviceType leaves -1 in both indexes, and the callers put -1 in both for an empty
// type, so this one test stops either case before a row with a negative index is written.
void CheckKnown(int ccu, int tav, const std::string& deviceType) {
    if (ccu < 0 || tav < 0) throw ELoopDeviceError("Unknown device type \"" + deviceType + "\".");
}

}  // namespace

// Each loop owns 250 keys, split evenly between detectors and modules. Loop 1 gives detectors 1 to
// 125 and modules 126 to 250; any other loop number is taken as the second loop, with detectors
// 251 to 375 and modules 376 to 500. As the ranges do not overlap, one Address map serves both
// kinds and both loops.
KeyRange CorvelKeyRange(int loop, int kind) {
    const int base = loop == 1 ? 0 : 250;
    return kind == kDetectorKind ? KeyRange{base + 1, base + 125} : KeyRange{base + 126, base + 250};
}

std::int64_t RemoveCabinetLoopDeviceRows(std::string_view databaseName, int cabinet,
                                         std::optional<int> firstSlot, std::optional<int> lastSlot,
                                         db::Session& session) {
    // Both tables are filtered with the same text and the same values, which is why the MODULE.DB
    // and SENSOR.DB columns for cabinet and slot must keep the same names.
    const std::string where =
        " WHERE " + core::CabinetSlotRangeWhere(loopfield::kCabinetNumber, loopfield::kSlotPosition);
    const std::vector<db::Value> values = core::CabinetSlotRangeValues(cabinet, firstSlot, lastSlot);
    // A database may have only one of the two tables. An absent one is passed over and adds
    // nothing to the count, where a DELETE on it would fail.
    auto present = [&](const char* table) {
        return std::filesystem::exists(session.ResolveTablePath(databaseName, table));
    };
    std::int64_t removed = 0;
    if (present("MODULE.DB"))
        removed += db::ExecBound(databaseName, "DELETE FROM \"MODULE.DB\"" + where, values, session);
    if (present("SENSOR.DB"))
        removed += db::ExecBound(databaseName, "DELETE FROM \"SENSOR.DB\"" + where, values, session);
    return removed;
}

// Turns detectors that have a pre-alarm but no base into plain smoke detectors, in their object
// rows and in SENSOR.DB alike. A NULL pre-alarm counts as 0 through COALESCE, so such a row is not
// selected by it.
void DropBaselessPreAlarms(std::string_view databaseName, std::optional<int> cabinet, db::Session& session) {
    const std::string where = " WHERE " + sfield::kBase + " IS NULL AND (COALESCE(" + sfield::kPreAlarm +
                              ", 0) <> 0 OR COALESCE(" + sfield::kAltPreAlarm +
                              ", 0) <> 0) AND (?1 IS NULL OR " + sfield::kCabinetNumber + " = ?1)";
    // A null value makes the test "?1 IS NULL" true for each row, so leaving out the cabinet
    // covers the whole table.
    const db::Value only = cabinet ? db::Value(*cabinet) : db::Value();
    // The detectors are collected before anything is written. The UPDATE at the end sets both
    // pre-alarms to 0, after which the same WHERE finds none of them and their object rows could
    // no longer be matched.
    std::vector<core::ObjectSelection> objects;
    for (auto q = db::OpenBound(databaseName,
                                "SELECT " + sfield::kCabinetNumber + ", " + sfield::kSlotPosition + ", " +
                                    sfield::kDeviceAddress + " FROM \"SENSOR.DB\"" + where,
                                {only}, session);
         !q->Eof(); q->Next())
        objects.push_back({.cabinet = static_cast<int>(q->Fields(0).AsInteger()),
                           .slot = static_cast<int>(q->Fields(1).AsInteger()),
                           .address = static_cast<int>(q->Fields(2).AsInteger()),
                           .functionFlag = "L"});
    core::ObjectRowWriter writer(databaseName, session);
    // The object rows get the same CCU Index 0 and smoke Tav Index as the sensor rows below; the
    // two tables have to agree on a device's type.
    for (const auto& object : objects)
        writer.Change(object, {.ccuIndex = db::Value(0), .tavIndex = okind::kSmoke});
    db::ExecBound(databaseName,
                  "UPDATE \"SENSOR.DB\" SET " + sfield::kPreAlarm + " = 0, " + sfield::kAltPreAlarm +
                      " = 0, " + sfield::kTavIndex + " = " + db::SqlNumber<okind::kSmoke> + ", " +
                      sfield::kCcuIndex + " = 0" + where,
                  {only}, session);
}

// Only rows with a value other than 0 are updated. A NULL Soft Short stays NULL, because in SQL
// the comparison NULL <> 0 is not true.
void ClearModuleSoftShorts(std::string_view databaseName, const std::vector<std::string>& models,
                           db::Session& session) {
    for (const auto& model : models)
        db::ExecBound(databaseName,
                      "UPDATE \"MODULE.DB\" SET " + mfield::kSoftShort + " = 0 WHERE " + mfield::kModel +
                          " = ?1 AND " + mfield::kSoftShort + " <> 0",
                      {model}, session);
}

// For a listed code ChangeModuleModel resets the partner's Standalone Alarm. A code that is not
// listed, such as 5, leaves the stored flag as it is, so this answers whether to clear and not
// which value to set.
bool IsNonStandaloneAlarmPersonality(int code) {
    static constexpr int kCodes[] = {0,  1,  2,  3,  4,  6,  9,  10, 11, 12, 13, 14, 18, 20,
                                     21, 23, 24, 26, 28, 29, 41, 42, 43, 44, 45, 46, 47, 48};
    return std::find(std::begin(kCodes), std::end(kCodes), code) != std::end(kCodes);
}

TCommonDeviceFuncs::TCommonDeviceFuncs() {
    // Opening each table once tells a missing or damaged table at once rather than at the first edit.
    for (const char* t : {"DEV_TYPE.DB", "XCHECK.DB", "XCHECK2.DB"})
        GlobalQuery(std::string("SELECT 1 FROM \"") + t + "\" LIMIT 1").Open();
    for (const char* t : {"OBJECT.DB", "MODULE.DB", "InterLockGps.DB", "SENSOR.DB"})
        WorkQuery(std::string("SELECT 1 FROM \"") + t + "\" LIMIT 1").Open();
}

// Returns the CCU Index and leaves the Tav Index in tavIndex_, so a caller has to copy tavIndex_
// before it looks up another type. When a type has several rows, the one with the lowest Tav Index
// and then the lowest CCU Index is taken.
int TCommonDeviceFuncs::LookupDeviceType(const std::string& deviceType) {
    if (deviceType.empty()) return tavIndex_;
    auto q = GlobalQuery(
        "SELECT \"Tav Index\", \"CCU Index\" FROM \"DEV_TYPE.DB\" WHERE \"Device Type\" = ?1 "
        "ORDER BY \"Tav Index\", \"CCU Index\" LIMIT 1");
    q.SetParam(1, deviceType);
    q.Open();
    if (q.IsEmpty()) {
        // Overwritten here too, so that the Tav Index of an earlier lookup cannot be taken for
        // that of the unknown type.
        tavIndex_ = -1;
        return -1;
    }
    q.First();
    tavIndex_ = static_cast<int>(q.Fields(0).AsInteger());
    return static_cast<int>(q.Fields(1).AsInteger());
}

int TCommonDeviceFuncs::CountFreeAddresses(const CorvelAddressMaps& maps, int loop, int kind) {
    const KeyRange r = CorvelKeyRange(loop, kind);
    int n = 0;
    // Each comparison adds 1 or 0. With 3 detectors on loop 1 the result is 125 - 3 = 122.
    for (int k = r.lo; k <= r.hi; ++k) n += maps.Address[static_cast<std::size_t>(k)] == 0;
    return n;
}

// Returns a free key of the loop and kind, or -1 when the range is full. Nothing is reserved: the
// caller has to mark the key before it searches again, or it gets the same one.
int TCommonDeviceFuncs::FindFreeAddress(const CorvelAddressMaps& maps, int loop, int kind, int start,
                                        bool needPair) {
    const KeyRange r = CorvelKeyRange(loop, kind);
    auto free = [&](int k) { return maps.Address[static_cast<std::size_t>(k)] == 0; };
    // A start outside the range means "from the beginning"; callers pass 0 for this.
    if (start < r.lo || start > r.hi) start = r.lo;
    // The pair search ignores start and takes the lowest two neighbours. With 126 and 128 in use
    // and the rest free it skips 127 and returns 129. If no neighbours are found, the search goes
    // on below for a single key, so a caller that wants a pair must still look for the second one.
    if (needPair)
        for (int k = r.lo; k + 1 < r.hi; ++k)
            if (free(k) && free(k + 1)) return k;
    for (int k = start; k <= r.hi; ++k)
        if (free(k)) return k;
    // Wraps round to the part before start. With start 200 and 200 to 250 in use, the search goes
    // on from 126.
    for (int k = r.lo; k <= start; ++k)
        if (free(k)) return k;
    return -1;
}

// Pair numbers run from 1 to 125 for the whole card, not per loop; 0 is left out because it stands
// for "no pair" in the rows.
int TCommonDeviceFuncs::FindFreeDualNumber(const CorvelAddressMaps& maps) {
    for (int n = 1; n <= 125; ++n)
        if (maps.DualPair[static_cast<std::size_t>(n)] == 0) return n;
    return -1;
}

// An empty result means that the combination has no dual device, whether the row is missing or its
// key is blank. Without a personality the row with the lowest Personality Code decides.
std::string TCommonDeviceFuncs::DualKeyOf(const std::string& deviceType, const std::string& model,
                                          const std::string& personality) {
    std::string sql =
        "SELECT \"Dual Device Key\" FROM \"XCHECK.DB\" WHERE \"Device Type\" = ?1 AND \"Model\" = ?2";
    if (!personality.empty()) sql += " AND \"Personality Code\" = ?3";
    auto q = GlobalQuery(sql + " ORDER BY \"Device Type\", \"Model\", \"Personality Code\" LIMIT 1");
    db::BindValues(q, {deviceType, model});
    // Bound only when the condition was added above, since the statement has no ?3 otherwise.
    if (!personality.empty()) q.SetParam(3, personality);
    q.Open();
    if (q.IsEmpty()) return {};
    q.First();
    return q.Fields(0).AsString();
}

// Finds the device type that goes with a dual model and leaves its personality in
// partnerPersonality_. The key comes from XCHECK.DB, the partner from the XCHECK2.DB rows with
// that key.
std::string TCommonDeviceFuncs::LookupDualPartner(const std::string& deviceType,
                                                  const std::string& preferredType, const std::string& model,
                                                  const std::string& personality) {
    if (deviceType.empty() || model.empty()) return partnerPersonality_;
    const std::string key = helper::FitText(DualKeyOf(deviceType, model, personality), 5);
    // Cleared before the tries, so when none of them matches, the empty type returned does not
    // come with the personality of an earlier lookup.
    partnerPersonality_.clear();
    const char* base =
        "SELECT \"Device Type\", \"Personality Code\" FROM \"XCHECK2.DB\" WHERE \"Dual Device Key\" = ?1";
    const std::string order = " ORDER BY \"Dual Device Key\", \"Device Type\" LIMIT 1";
    // From the narrowest to the widest: the preferred type, the device's own type, the row marked
    // as default, and last any row with the key. The first try that finds a row ends the search,
    // so their order decides the partner.
    const std::vector<std::pair<std::string, std::string>> tries = {
        {" AND \"Device Type\" = ?2", preferredType},
        {" AND \"Device Type\" = ?2", deviceType},
        {" AND \"Default Device Type\" = ?2", "TRUE"},
        {"", ""}};
    for (const auto& [condition, value] : tries) {
        auto q = GlobalQuery(base + condition + order);
        q.SetParam(1, key);
        // The last try has no condition and so no ?2 to bind.
        if (!condition.empty()) q.SetParam(2, value);
        q.Open();
        if (q.IsEmpty()) continue;
        q.First();
        partnerPersonality_ = q.Fields(1).AsString();
        return q.Fields(0).AsString();
    }
    return {};
}

void TCommonDeviceFuncs::InsertObjectRow(int cabinet, int slot, int address, int ccu, int tav) {
    core::InsertObjectRow(kWorkDatabase, core::NewObjectRow(cabinet, slot, address, ccu, tav, ""));
}

// Checks the type, takes the lowest free detector key of the loop, then writes the sensor row and
// its object row as one change. Returns the key, which is also the device address. A full loop or
// an unknown type throws before anything is written.
int TCommonDeviceFuncs::AddSensor(CorvelAddressMaps& maps, int cabinet, int slot, int loop,
                                  const SensorSettings& s) {
    if (s.tavIndex < 0 || s.ccuIndex < 0 || !GetDeviceTypeKnown(s.tavIndex))
        throw ELoopDeviceError("Unknown device type " + std::to_string(s.tavIndex) + ".");
    const int key = FindFreeAddress(maps, loop, kDetectorKind, 0, false);
    if (key < 0)
        throw ELoopDeviceError("No free detector address is left on loop " + std::to_string(loop) + ".");
    auto change = DeviceChange();
    auto q = WorkQuery(
        "INSERT INTO \"SENSOR.DB\" (" + sfield::kCabinetNumber + ", " + sfield::kSlotPosition + ", " +
        sfield::kDeviceAddress + ", " + sfield::kLoopNumber + ", " + sfield::kFunctionFlag + ", " +
        sfield::kModel + ", " + sfield::kBase + ", " + sfield::kSensitivity + ", " + sfield::kAltSensitivity +
        ", " + sfield::kAlarmVerification + ", " + sfield::kAltAlarmVerification + ", " + sfield::kPreAlarm +
        ", " + sfield::kAltPreAlarm + ", " + sfield::kCcuIndex + ", " + sfield::kTavIndex + ", " +
        sfield::kGroupNumber + ", " + sfield::kFollowLocalAlarm + ", " + sfield::kFollowAlarmVerification +
        ", " + sfield::kFollowLocalPrealarm + ", " + sfield::kDeviceAlarmOverrides + ", " +
        sfield::kSaLocalAlarm + ", " + sfield::kSaAlarmVerification + ", " + sfield::kSaLocalPrealarm + ", " +
        sfield::kSupervisoryDuctDetector + ", " + sfield::kPersonalityCode +
        ") VALUES (?1, ?2, ?3, ?4, 'L', ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, "
        "?19, ?20, ?21, ?22, ?23, ?24)");
    // The order must follow the column list. The function flag is the literal 'L' and takes no
    // parameter, so from the model on a parameter's number is one less than its column's: the
    // model is the sixth column but ?5.
    const db::Value values[] = {cabinet,
                                slot,
                                key,
                                loop,
                                helper::FitText(s.model, 20),
                                s.base,
                                s.sensitivity,
                                s.altSensitivity,
                                s.alarmVerification,
                                s.altAlarmVerification,
                                s.preAlarm,
                                s.altPreAlarm,
                                s.ccuIndex,
                                s.tavIndex,
                                s.groupNumber,
                                s.followLocalAlarm,
                                s.followAlarmVerification,
                                s.followLocalPrealarm,
                                s.deviceAlarmOverrides,
                                s.saLocalAlarm,
                                s.saAlarmVerification,
                                s.saLocalPrealarm,
                                s.supervisoryDuctDetector,
                                s.personality};
    for (std::size_t i = 0; i < std::size(values); ++i) q.SetParam(static_cast<int>(i + 1), values[i]);
    q.ExecSQL();
    InsertObjectRow(cabinet, slot, key, s.ccuIndex, s.tavIndex);
    change.Commit();
    // Marked only after the commit, so that a failed insert does not leave the key taken in the
    // caller's map.
    Mark(maps.Address, key, 1);
    return key;
}

bool TCommonDeviceFuncs::GetDeviceTypeKnown(int tavIndex) {
    auto q = GlobalQuery("SELECT COUNT(*) FROM \"DEV_TYPE.DB\" WHERE \"Tav Index\" = ?1");
    q.SetParam(1, tavIndex);
    q.Open();
    return q.Fields(0).AsInteger() > 0;
}

// A personality without a row gives 0, the same as a stored timer of 0.
int TCommonDeviceFuncs::GetDefaultTimer(const std::string& personality) {
    auto q =
        GlobalQuery("SELECT \"Default Timer\" FROM \"Personal.DB\" WHERE \"Personality Code\" = ?1 LIMIT 1");
    q.SetParam(1, personality);
    q.Open();
    if (q.IsEmpty()) return 0;
    q.First();
    return static_cast<int>(q.Fields(0).AsInteger());
}

// Writes one module row. Delays, Max Delta Count, Fast Polling and Standalone Alarm are not passed
// in but follow from the Tav Index, so a caller has to pass the index that belongs to the row
// itself, not that of its partner.
void TCommonDeviceFuncs::InsertModuleRow(int cabinet, int slot, int address, int loop,
                                         const std::string& model, const std::string& personality, bool av,
                                         bool altAv, int ccu, int tav, int dualAddress, bool dualPrimary,
                                         int timer) {
    const DelayFields delays = DelaysFor(tav);
    auto q = WorkQuery(
        "INSERT INTO \"MODULE.DB\" (" + mfield::kCabinetNumber + ", " + mfield::kSlotPosition + ", " +
        mfield::kDeviceAddress + ", " + mfield::kLoopNumber + ", " + mfield::kFunctionFlag + ", " +
        mfield::kModel + ", " + mfield::kPersonalityCode + ", " + mfield::kAlarmVerification + ", " +
        mfield::kAltAlarmVerification + ", " + mfield::kCcuIndex + ", " + mfield::kTavIndex + ", " +
        mfield::kDualAddress + ", " + mfield::kDualPrimary + ", " + mfield::kStandaloneAlarm + ", " +
        mfield::kTimer + ", " + mfield::kDelays + ", " + mfield::kMaxDeltaCount + ", " +
        mfield::kFastPolling +
        ") VALUES (?1, ?2, ?3, ?4, 'L', ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17)");
    // As with the sensors, the literal 'L' has no parameter, so the 17 values fill 18 columns and
    // must keep the column order.
    const db::Value values[] = {cabinet,
                                slot,
                                address,
                                loop,
                                helper::FitText(model, 20),
                                ToInt(personality),
                                av,
                                altAv,
                                ccu,
                                tav,
                                dualAddress,
                                dualPrimary,
                                StandaloneAlarm(tav),
                                timer,
                                delays.delays,
                                delays.maxDelta,
                                delays.fastPolling};
    for (std::size_t i = 0; i < std::size(values); ++i) q.SetParam(static_cast<int>(i + 1), values[i]);
    q.ExecSQL();
}

// Writes a single module, both halves of a dual one (dualPrimary), or just the second half for a
// module that exists already (partnerOnly). Returns the pair number, 0 for a single module. It
// marks the maps as it goes and can throw after that, so callers hand it a working copy and commit
// the change themselves.
int TCommonDeviceFuncs::AddModuleRows(CorvelAddressMaps& maps, int cabinet, int slot, int loop, bool av,
                                      bool altAv, std::string deviceType, const std::string& model,
                                      std::string personality, bool partnerOnly, bool dualPrimary) {
    int pair = 0;
    std::string partnerType, partnerPersonality;
    int partnerTimer = 0;
    if (dualPrimary || partnerOnly) {
        // The number is taken before any row is written, because both rows of the pair store it.
        pair = FindFreeDualNumber(maps);
        if (pair < 0) throw ELoopDeviceError("No dual address pair number is free on this card.");
        Mark(maps.DualPair, pair, 1);
        partnerType = helper::FitText(LookupDualPartner(deviceType, "", model, personality), 25);
        // Read right after LookupDualPartner, which sets it as a side result.
        partnerPersonality = helper::FitText(partnerPersonality_, 50);
        partnerTimer = GetDefaultTimer(partnerPersonality);
        // The row to be written is the partner, so its type and personality replace the given
        // ones; the timer, address and indexes below then belong to the partner.
        if (partnerOnly) {
            deviceType = partnerType;
            personality = partnerPersonality;
        }
    }
    const int timer = GetDefaultTimer(personality);
    const int a = FindFreeAddress(maps, loop, kModuleKind, 0, dualPrimary);
    if (a < 0) throw ELoopDeviceError("No free module address is left on loop " + std::to_string(loop) + ".");
    // Has to be marked before the second search, which starts at this same key and would otherwise
    // return it again.
    Mark(maps.Address, a, 1);
    const int ccu = deviceType.empty() ? -1 : LookupDeviceType(deviceType);
    // Copied to a local now, because the lookup of the partner's type below overwrites tavIndex_.
    const int tav = deviceType.empty() ? -1 : tavIndex_;
    CheckKnown(ccu, tav, deviceType);

    int b = -1, partnerCcu = -1, partnerTav = -1;
    if (dualPrimary) {
        // Starts at the first key and so prefers its neighbour: with 129 taken as the first, 130
        // is the second if it is free. If no neighbours were left, the next free key further on is
        // used, and the pair is not adjacent.
        b = FindFreeAddress(maps, loop, kModuleKind, a, false);
        if (b < 0)
            throw ELoopDeviceError("No free module address is left on loop " + std::to_string(loop) +
                                   " for the second address of the pair.");
        Mark(maps.Address, b, 1);
        partnerCcu = partnerType.empty() ? -1 : LookupDeviceType(partnerType);
        partnerTav = partnerType.empty() ? -1 : tavIndex_;
        CheckKnown(partnerCcu, partnerTav, partnerType);
    }

    // A feedback module needs its own interlock row; the address 0 in it means that no interlock
    // is assigned yet.
    if (tav == okind::kInterlockFeedback) {
        auto q = WorkQuery(
            "INSERT INTO \"InterLockGps.DB\" (\"Cabinet Number\", \"Slot Position\", \"Device Address\", "
            "\"Assigned Interlock Addr\") VALUES (?1, ?2, ?3, 0)");
        db::BindValues(q, {cabinet, slot, a});
        q.ExecSQL();
    }
    InsertModuleRow(cabinet, slot, a, loop, model, personality, av, altAv, ccu, tav, pair, dualPrimary,
                    timer);
    InsertObjectRow(cabinet, slot, a, ccu, tav);
    if (dualPrimary) {
        // The second half has the same pair number but is not the primary, which is how
        // FindPartner tells the two apart. Its verification flags are off; only the first half
        // takes those given.
        InsertModuleRow(cabinet, slot, b, loop, model, partnerPersonality, false, false, partnerCcu,
                        partnerTav, pair, false, partnerTimer);
        InsertObjectRow(cabinet, slot, b, partnerCcu, partnerTav);
    }
    return pair;
}

int TCommonDeviceFuncs::AddModule(CorvelAddressMaps& maps, int cabinet, int slot, int loop, bool av,
                                  bool altAv, const std::string& deviceType, const std::string& model,
                                  const std::string& personality, bool partnerOnly, bool dualPrimary) {
    // All marks go to a copy. If a step throws, the caller's maps still describe the committed
    // rows, and they are replaced only after the commit.
    CorvelAddressMaps work = maps;
    auto change = DeviceChange();
    const int pair = AddModuleRows(work, cabinet, slot, loop, av, altAv, deviceType, model, personality,
                                   partnerOnly, dualPrimary);
    change.Commit();
    maps = work;
    return pair;
}

// Reads a loop module into row; when there is none it returns false and leaves row as it was.
bool TCommonDeviceFuncs::FindModule(int cabinet, int slot, int address, ModuleRow& row) {
    auto q = WorkQuery("SELECT " + mfield::kLoopNumber + ", " + mfield::kDualAddress + ", " +
                       mfield::kDualPrimary + ", " + mfield::kTavIndex + ", " + mfield::kPersonalityCode +
                       ", " + mfield::kModel + " FROM \"MODULE.DB\" WHERE " + mfield::kCabinetNumber +
                       " = ?1 AND " + mfield::kSlotPosition + " = ?2 AND " + mfield::kDeviceAddress +
                       " = ?3 AND " + mfield::kFunctionFlag + " = 'L' LIMIT 1");
    db::BindValues(q, {cabinet, slot, address});
    q.Open();
    if (q.IsEmpty()) return false;
    q.First();
    // The values follow the member order of ModuleRow, not the order of the SELECT: the primary
    // flag is column 2 but comes after the Tav Index and personality in columns 3 and 4.
    row = ModuleRow{cabinet,
                    slot,
                    address,
                    static_cast<int>(q.Fields(0).AsInteger()),
                    static_cast<int>(q.Fields(1).AsInteger()),
                    static_cast<int>(q.Fields(3).AsInteger()),
                    static_cast<int>(q.Fields(4).AsInteger()),
                    q.Fields(2).AsBoolean(),
                    q.Fields(5).AsString()};
    return true;
}

// Looks for the half of the pair that is not the primary; a NULL flag counts as not primary. Asked
// for the pair of a row that is itself the second half, it can return that same row, so callers
// compare the addresses.
bool TCommonDeviceFuncs::FindPartner(int cabinet, int slot, int dualAddress, ModuleRow& row) {
    auto q = WorkQuery("SELECT " + mfield::kDeviceAddress + " FROM \"MODULE.DB\" WHERE " +
                       mfield::kCabinetNumber + " = ?1 AND " + mfield::kSlotPosition + " = ?2 AND " +
                       mfield::kDualAddress + " = ?3 AND (" + mfield::kDualPrimary + " = 0 OR " +
                       mfield::kDualPrimary + " IS NULL) ORDER BY " + mfield::kDeviceAddress + " LIMIT 1");
    db::BindValues(q, {cabinet, slot, dualAddress});
    q.Open();
    if (q.IsEmpty()) return false;
    q.First();
    return FindModule(cabinet, slot, static_cast<int>(q.Fields(0).AsInteger()), row);
}

// Makes a dual module single: its pair number is released, its own row stays with the pair fields
// reset, and the partner is deleted with its object rows and address. It opens no change of its
// own, so it belongs inside the caller's.
void TCommonDeviceFuncs::ClearPair(CorvelAddressMaps& maps, const ModuleRow& row) {
    Mark(maps.DualPair, row.dualAddress, 0);
    // The row gives up its pair number before the search below, so FindPartner can only meet the
    // other half. The number itself is still held in the row argument.
    auto u =
        WorkQuery("UPDATE \"MODULE.DB\" SET " + mfield::kDualAddress + " = 0, " + mfield::kDualPrimary +
                  " = 0 WHERE " + mfield::kCabinetNumber + " = ?1 AND " + mfield::kSlotPosition +
                  " = ?2 AND " + mfield::kDeviceAddress + " = ?3 AND " + mfield::kFunctionFlag + " = 'L'");
    db::BindValues(u, {row.cabinet, row.slot, row.address});
    u.ExecSQL();
    ModuleRow partner;
    const bool hasPartner =
        FindPartner(row.cabinet, row.slot, row.dualAddress, partner) && partner.address != row.address;
    if (!hasPartner) return;
    core::DeleteDeviceRows(row.cabinet, row.slot, partner.address, -1, "L", false, false);
    Mark(maps.Address, partner.address, 0);
    auto d = WorkQuery("DELETE FROM \"MODULE.DB\" WHERE " + mfield::kCabinetNumber + " = ?1 AND " +
                       mfield::kSlotPosition + " = ?2 AND " + mfield::kDeviceAddress + " = ?3 AND " +
                       mfield::kFunctionFlag + " = 'L'");
    db::BindValues(d, {row.cabinet, row.slot, partner.address});
    d.ExecSQL();
}

// Brings the pair in line with a new model. With a dual key, an existing partner is rewritten in
// place and a missing one is added; without a key, or without a model, an existing pair is
// dissolved. The module's own type, model and personality columns are not written here. Returns
// the pair number and primary flag that hold afterwards.
DualState TCommonDeviceFuncs::ChangeModuleModel(CorvelAddressMaps& maps, int cabinet, int slot,
                                                int deviceAddress, const std::string& deviceType,
                                                const std::string& model, const std::string& personality) {
    ModuleRow row;
    if (!FindModule(cabinet, slot, deviceAddress, row))
        throw ELoopDeviceError("No module at device address " + std::to_string(deviceAddress) + ".");
    CorvelAddressMaps work = maps;
    auto change = DeviceChange();
    // Starts as the stored state, so a single module that stays single and a pair whose partner is
    // only rewritten return what they had.
    DualState state{row.dualAddress, row.dualPrimary};
    const bool dual = row.dualAddress != 0;
    if (!model.empty()) {
        if (deviceType.empty()) ui::Prompt().Beep();
        const std::string key = DualKeyOf(deviceType, model, personality);
        if (!key.empty() && dual) {
            ModuleRow partner;
            // The partner keeps its address and pair number. If no other half is found, nothing is
            // written and the state stays as it was.
            if (FindPartner(cabinet, slot, row.dualAddress, partner) && partner.address != row.address) {
                const std::string partnerType = LookupDualPartner(deviceType, "", model, personality);
                // Saved and used only with the type returned just above; both come from the same
                // XCHECK2.DB row.
                const std::string partnerPersonality = partnerPersonality_;
                const int ccu = partnerType.empty() ? -1 : LookupDeviceType(partnerType);
                const int tav = partnerType.empty() ? -1 : tavIndex_;
                CheckKnown(ccu, tav, partnerType);
                // The object row and the module row below must get the same CCU and Tav Index, so
                // both are part of this change.
                core::ChangeObjects(
                    kWorkDatabase,
                    {.cabinet = cabinet, .slot = slot, .address = partner.address, .functionFlag = "L"},
                    {.ccuIndex = db::Value(ccu), .tavIndex = tav});
                const DelayFields delays = DelaysFor(tav);
                std::string sql = "UPDATE \"MODULE.DB\" SET " + mfield::kCcuIndex + " = ?4, " +
                                  mfield::kTavIndex + " = ?5, " + mfield::kPersonalityCode + " = ?6, " +
                                  mfield::kModel + " = ?7, " + mfield::kMaxDeltaCount + " = ?8, " +
                                  mfield::kFastPolling + " = ?9";
                // Delays is set only for types that have a value for it and otherwise keeps what
                // is stored, while Max Delta Count and Fast Polling are written in either case, if
                // need be as NULL. The parameter is the last, ?10, so leaving it out does not
                // shift the others.
                if (!delays.delays.IsNull()) sql += ", " + mfield::kDelays + " = ?10";
                if (IsNonStandaloneAlarmPersonality(ToInt(partnerPersonality)))
                    sql += ", " + mfield::kStandaloneAlarm + " = 0";
                auto m = WorkQuery(sql + " WHERE " + mfield::kCabinetNumber + " = ?1 AND " +
                                   mfield::kSlotPosition + " = ?2 AND " + mfield::kDeviceAddress +
                                   " = ?3 AND " + mfield::kFunctionFlag + " = 'L'");
                // The first three values serve the WHERE clause and ?4 to ?9 the SET list,
                // although the SET list comes first in the text: the numbers decide, not the
                // position.
                db::BindValues(m, {cabinet, slot, partner.address, ccu, tav, ToInt(partnerPersonality),
                                   helper::FitText(model, 20), delays.maxDelta, delays.fastPolling});
                if (!delays.delays.IsNull()) m.SetParam(10, delays.delays);
                m.ExecSQL();
            }
        } else if (!key.empty()) {
            // Personalities 14 and 21 of this module switch on both verification flags of the
            // partner that is added; for any other code both are off.
            const bool flags = personality == "14" || personality == "21";
            // Adds only the second half on the same loop. It has to run before the UPDATE below,
            // which stores the pair number it returns in this module and makes it the primary.
            const int pair = AddModuleRows(work, cabinet, slot, row.loop, flags, flags, deviceType, model,
                                           personality, true, false);
            auto u = WorkQuery("UPDATE \"MODULE.DB\" SET " + mfield::kDualAddress + " = ?4, " +
                               mfield::kDualPrimary + " = 1 WHERE " + mfield::kCabinetNumber + " = ?1 AND " +
                               mfield::kSlotPosition + " = ?2 AND " + mfield::kDeviceAddress + " = ?3 AND " +
                               mfield::kFunctionFlag + " = 'L'");
            db::BindValues(u, {cabinet, slot, deviceAddress, pair});
            u.ExecSQL();
            state = {pair, true};
        } else if (dual) {
            ClearPair(work, row);
            state = {};
        }
    } else if (dual) {
        ClearPair(work, row);
        state = {};
    }
    change.Commit();
    // Taken over only after the commit, as in AddModule, so a throw on the way leaves the caller's
    // maps untouched.
    maps = work;
    return state;
}

// Rebuilds the maps of one card from its stored rows. The old marks are cleared first, so marks
// for rows that were never saved are lost.
void TCommonDeviceFuncs::BuildAddressMaps(CorvelAddressMaps& maps, int cabinet, int slot) {
    maps.Clear();
    auto m = WorkQuery("SELECT " + mfield::kDeviceAddress + ", " + mfield::kDualPrimary + ", " +
                       mfield::kDualAddress + " FROM \"MODULE.DB\" WHERE " + mfield::kCabinetNumber +
                       " = ?1 AND " + mfield::kSlotPosition + " = ?2");
    db::BindValues(m, {cabinet, slot});
    m.Open();
    for (m.First(); !m.Eof(); m.Next()) {
        const int address = static_cast<int>(m.Fields(0).AsInteger());
        // Module addresses from 1000 on have a map of their own, less 1000: address 1005 marks
        // High 5. Address 1000 would give index 0, which Mark skips.
        if (address < 1000)
            Mark(maps.Address, address, 1);
        else
            Mark(maps.High, address - 1000, 1);
        // Only the primary row marks the pair number, so a second half whose primary is gone does
        // not keep the number in use.
        if (m.Fields(1).AsBoolean()) Mark(maps.DualPair, static_cast<int>(m.Fields(2).AsInteger()), 1);
    }
    auto s = WorkQuery("SELECT " + sfield::kDeviceAddress + " FROM \"SENSOR.DB\" WHERE " +
                       sfield::kCabinetNumber + " = ?1 AND " + sfield::kSlotPosition + " = ?2");
    db::BindValues(s, {cabinet, slot});
    s.Open();
    for (s.First(); !s.Eof(); s.Next()) {
        const int address = static_cast<int>(s.Fields(0).AsInteger());
        // Detectors share the Address map with the modules; higher detector addresses are left out
        // and have no entry in High.
        if (address < 1000) Mark(maps.Address, address, 1);
    }
}

// Goes from the pair's primary row by its Tav Index to the device type, and from there with model
// and personality to the key. The result is a single space, not an empty text, when there is no
// primary or no key, so a caller must not test it with empty().
std::string TCommonDeviceFuncs::GetDualDeviceKey(int cabinet, int slot, int dualAddress) {
    auto q =
        WorkQuery("SELECT " + mfield::kTavIndex + ", " + mfield::kModel + ", " + mfield::kPersonalityCode +
                  " FROM \"MODULE.DB\" WHERE " + mfield::kCabinetNumber + " = ?1 AND " +
                  mfield::kSlotPosition + " = ?2 AND " + mfield::kDualAddress + " = ?3 AND " +
                  mfield::kDualPrimary + " = 1 ORDER BY " + mfield::kDeviceAddress + " LIMIT 1");
    db::BindValues(q, {cabinet, slot, dualAddress});
    q.Open();
    if (q.IsEmpty()) return " ";
    q.First();
    auto t = GlobalQuery(
        "SELECT \"Device Type\" FROM \"DEV_TYPE.DB\" WHERE \"Tav Index\" = ?1 "
        "ORDER BY \"CCU Index\" LIMIT 1");
    t.SetParam(1, q.Fields(0).AsInteger());
    t.Open();
    // An unknown Tav Index leaves the type empty; the comma expression moves to the first row
    // before its field is read.
    const std::string type = t.IsEmpty() ? std::string() : (t.First(), t.Fields(0).AsString());
    const std::string key = DualKeyOf(type, q.Fields(1).AsString(), q.Fields(2).AsString());
    return key.empty() ? " " : key;
}

// Returns 0 when the pair has no primary row. As 0 is also listed among the personality codes
// above, the result alone does not tell the two cases apart.
int TCommonDeviceFuncs::GetDualPrimaryPersonality(int cabinet, int slot, int dualAddress) {
    auto q = WorkQuery("SELECT " + mfield::kPersonalityCode + " FROM \"MODULE.DB\" WHERE " +
                       mfield::kCabinetNumber + " = ?1 AND " + mfield::kSlotPosition + " = ?2 AND " +
                       mfield::kDualAddress + " = ?3 AND " + mfield::kDualPrimary + " = 1 ORDER BY " +
                       mfield::kDeviceAddress + " LIMIT 1");
    db::BindValues(q, {cabinet, slot, dualAddress});
    q.Open();
    if (q.IsEmpty()) return 0;
    q.First();
    return static_cast<int>(q.Fields(0).AsInteger());
}

// Does nothing for other module types, so DeleteModule can call it for each row without a test.
// For both interlock types the row of the address itself goes.
void TCommonDeviceFuncs::DeleteInterlockRows(int cabinet, int slot, int address, int tavIndex) {
    if (tavIndex != okind::kInterlock && tavIndex != okind::kInterlockFeedback) return;
    // The inner SELECT limits the deletion to one row, because SQLite accepts LIMIT directly in a
    // DELETE only when built with that option.
    auto d = WorkQuery(
        "DELETE FROM \"InterLockGps.DB\" WHERE rowid IN (SELECT rowid FROM \"InterLockGps.DB\" WHERE "
        "\"Cabinet Number\" = ?1 AND \"Slot Position\" = ?2 AND \"Device Address\" = ?3 LIMIT 1)");
    db::BindValues(d, {cabinet, slot, address});
    d.ExecSQL();
    // From here on the module is an interlock. Rows that hold its address as the assigned one are
    // set back to 0, the value a new feedback row starts with, so none points to a deleted module.
    // A deleted feedback module needs no such step, since its assignment was in its own row.
    if (tavIndex != okind::kInterlock) return;
    // The interlocks this feedback module was assigned to lose their feedback.
    auto u = WorkQuery(
        "UPDATE \"InterLockGps.DB\" SET \"Assigned Interlock Addr\" = 0 WHERE \"Cabinet Number\" = ?1 AND "
        "\"Slot Position\" = ?2 AND \"Assigned Interlock Addr\" = ?3");
    db::BindValues(u, {cabinet, slot, address});
    u.ExecSQL();
}

// Deletes a module and, if it belongs to a pair, the other half too, whichever of the two was
// named. An address without a module is ignored, with no error.
void TCommonDeviceFuncs::DeleteModule(CorvelAddressMaps& maps, int cabinet, int slot, int deviceAddress) {
    ModuleRow row;
    if (!FindModule(cabinet, slot, deviceAddress, row)) return;
    CorvelAddressMaps work = maps;
    auto change = DeviceChange();
    // The rows are read in full before the first deletion, because the Tav Index of each is needed
    // for its interlock rows.
    std::vector<ModuleRow> rows;
    if (row.dualAddress != 0) {
        Mark(work.DualPair, row.dualAddress, 0);
        auto q = WorkQuery("SELECT " + mfield::kDeviceAddress + " FROM \"MODULE.DB\" WHERE " +
                           mfield::kCabinetNumber + " = ?1 AND " + mfield::kSlotPosition + " = ?2 AND " +
                           mfield::kDualAddress + " = ?3 ORDER BY " + mfield::kDeviceAddress);
        db::BindValues(q, {cabinet, slot, row.dualAddress});
        q.Open();
        for (q.First(); !q.Eof(); q.Next()) {
            ModuleRow r;
            if (FindModule(cabinet, slot, static_cast<int>(q.Fields(0).AsInteger()), r)) rows.push_back(r);
        }
    } else {
        rows.push_back(row);
    }
    auto d = WorkQuery("DELETE FROM \"MODULE.DB\" WHERE " + mfield::kCabinetNumber + " = ?1 AND " +
                       mfield::kSlotPosition + " = ?2 AND " + mfield::kDeviceAddress + " = ?3 AND " +
                       mfield::kFunctionFlag + " = 'L'");
    // One prepared DELETE serves all rows and is bound anew for each address.
    for (const auto& r : rows) {
        core::DeleteDeviceRows(cabinet, slot, r.address, -1, "L", false, false);
        Mark(work.Address, r.address, 0);
        DeleteInterlockRows(cabinet, slot, r.address, r.tav);
        db::BindValues(d, {cabinet, slot, r.address});
        d.ExecSQL();
    }
    change.Commit();
    maps = work;
}

// There is no check that the detector exists; for an address without one the statements match no
// SENSOR.DB row and the mark is cleared all the same.
void TCommonDeviceFuncs::DeleteSensor(CorvelAddressMaps& maps, int cabinet, int slot, int deviceAddress) {
    auto change = DeviceChange();
    core::DeleteDeviceRows(cabinet, slot, deviceAddress, -1, "L", false, false);
    auto d = WorkQuery("DELETE FROM \"SENSOR.DB\" WHERE " + sfield::kCabinetNumber + " = ?1 AND " +
                       sfield::kSlotPosition + " = ?2 AND " + sfield::kDeviceAddress + " = ?3 AND " +
                       sfield::kFunctionFlag + " = 'L'");
    db::BindValues(d, {cabinet, slot, deviceAddress});
    d.ExecSQL();
    change.Commit();
    // Detectors need no working copy of the maps: there is a single mark to clear, and it is
    // cleared once the change is committed.
    Mark(maps.Address, deviceAddress, 0);
}

// Takes no maps, so the caller's address maps keep their marks for the range; BuildAddressMaps
// brings them in line with the tables again.
void TCommonDeviceFuncs::DeleteAddressRange(int cabinet, int slot, int addrFrom, int addrTo) {
    core::DeleteDeviceRows(cabinet, slot, addrFrom, addrTo, "L", true, false);
}

// Verification wins over pre-alarm, and the alternate setting counts as much as the normal one:
// with altAv 1 and pre 1 the text is "SMOKEVFY".
std::string TCommonDeviceFuncs::GetSensorTypeText(int av, int altAv, int pre, int altPre) {
    if (av + altAv > 0) return "SMOKEVFY";
    if (pre + altPre > 0) return "SMOKEPRE";
    return "SMOKE";
}

// If several types share the Tav Index, the one with the lowest CCU Index decides; an unknown
// index gives an empty text.
std::string TCommonDeviceFuncs::GetDeviceClass(int tavIndex) {
    auto q = GlobalQuery(
        "SELECT \"Device Class\" FROM \"DEV_TYPE.DB\" WHERE \"Tav Index\" = ?1 "
        "ORDER BY \"CCU Index\" LIMIT 1");
    q.SetParam(1, tavIndex);
    q.Open();
    if (q.IsEmpty()) return {};
    q.First();
    return q.Fields(0).AsString();
}

// Collects the settings a new detector of the model starts with. For four models they come from
// the card's LPC.DB row, for CRVA-SD they are fixed, and for the rest the initial values of
// ModelDefaults stay.
ModelDefaults TCommonDeviceFuncs::GetModelDefaults(const std::string& model, int cabinet, int slot) {
    ModelDefaults d;
    const char* prefix = nullptr;
    // The names are compared whole, not by their ending, so "CRVA-IPHS" takes the prefix "IPHS"
    // and is not caught by "PHS".
    for (const auto& [name, p] : {std::pair{"CRVA-IPHS", "IPHS"}, std::pair{"CRVA-IS", "IS"},
                                  std::pair{"CRVA-PHS", "PHS"}, std::pair{"CRVA-PS", "PS"}})
        if (model == name) prefix = p;
    if (prefix != nullptr) {
        const std::string p = prefix;
        // Each of these models has its own set of columns, such as "IS Sensitivity". A column name
        // cannot be bound as a parameter, so it is put together from the fixed prefixes above.
        auto q = WorkQuery(
            "SELECT \"" + p + " Sensitivity\", \"" + p + " Alt Sensitivity\", \"" + p + " Alarm Vfy\", \"" +
            p + " Alt Alarm Vfy\" FROM \"LPC.DB\" WHERE \"Cabinet Number\" = ?1 AND \"Slot Position\" = ?2");
        db::BindValues(q, {cabinet, slot});
        q.Open();
        // A card without an LPC.DB row is no error; the initial values remain, just as for a model
        // that is not listed.
        if (!q.IsEmpty()) {
            q.First();
            d.sensitivity = static_cast<int>(q.Fields(0).AsInteger());
            d.altSensitivity = static_cast<int>(q.Fields(1).AsInteger());
            d.alarmVerification = static_cast<int>(q.Fields(2).AsInteger());
            d.altAlarmVerification = static_cast<int>(q.Fields(3).AsInteger());
        }
    } else if (model == "CRVA-SD") {
        d.sensitivity = 5;
        d.altSensitivity = 5;
    }
    // Has to come after the values are read, because the last two cases depend on the verification
    // settings. Heat models are recognised by a part of the name and tested first, so their text
    // does not depend on those settings.
    if (model.find("HFS") != std::string::npos || model.find("HRS") != std::string::npos)
        d.typeText = "HEAT";
    else if (model == "CRVA-IM")
        d.typeText = "ISOLATOR";
    else if (d.alarmVerification > 0 || d.altAlarmVerification > 0)
        d.typeText = "SMOKEVFY";
    else
        d.typeText = "SMOKE";
    return d;
}

}  // namespace qor::loopdevices
