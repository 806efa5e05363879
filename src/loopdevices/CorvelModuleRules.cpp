/*
 * Decides what a user may do to a module row and carries out the chosen change across the tables
 * that depend on it. CheckCell and the three Choices methods answer from the row held in memory
 * and the library's cross-check tables: XCHECK.DB for a single or first-address module, XCHECK2.DB
 * for the second address of a dual pair. The Change methods return early when nothing differs,
 * then open a ModuleChange, alter the ModuleRow, save it and commit last. Where a change affects
 * the dual pairing, ChangeModuleModel returns a new DualState, which must be copied into the row
 * before the final Save.
 */
#include "loopdevices/CorvelModuleRules.h"

#include <algorithm>
#include <set>

#include "core/ObjectKinds.h"
#include "core/ProjectData.h"
#include "core/RowMaintenance.h"
#include "core/VersionCompatibility.h"
#include "loopdevices/CorvelDetectorRules.h"
#include "loopdevices/CorvelSql.h"
#include "loopdevices/LoopDeviceFields.h"
#include "platform/ui/Prompt.h"

namespace qor::loopdevices {

namespace mfield = loopdevices::modulefield;
namespace okind = core::objectkind;

using namespace corvelsql;

namespace {

// Takes up parameters ?1 to ?3, so a statement that appends this key must number its own values
// from ?4 and pass cabinet, slot and address first.
const std::string kModuleKey = " WHERE " + mfield::kCabinetNumber + " = ?1 AND " + mfield::kSlotPosition +
                               " = ?2 AND " + mfield::kDeviceAddress + " = ?3 AND " + mfield::kFunctionFlag +
                               " = 'L'";

// The device tables one module change may touch, changed together.
core::RowChange ModuleChange() {
    // A table that a module change writes to, directly or through the editor's functions, belongs
    // in this list. The change takes effect through Commit, which the callers reach as their last
    // step; an exception thrown earlier skips it.
    return core::RowChange(kWorkDatabase,
                           {"SENSOR.DB", "MODULE.DB", "OBJECT.DB", "InterLockGps.DB", "CHECKDEV.DB",
                            "GUARDDEV.DB", "LOGICDEV.DB", "MATRXDEV.DB", "ACTSENS.DB", "ACTMOD.DB"},
                           false);
}

// An unset optional is bound as an empty db::Value rather than as 0 or false, so that "not set"
// stays distinct from a real 0, as the IsNull tests in ModuleRow::Load expect.
db::Value Opt(const std::optional<int>& v) { return v ? db::Value(*v) : db::Value(); }
db::Value Opt(const std::optional<bool>& v) { return v ? db::Value(*v) : db::Value(); }

// Tav Index of the cross-check rows' "Device Type" (the first DEV_TYPE.DB row of that name).
const char* const kTavOfType =
    "(SELECT MIN(d.\"Tav Index\") FROM \"DEV_TYPE.DB\" d WHERE d.\"Device Type\" = x.\"Device Type\")";

// Reads the first column and drops nulls. That matters for kTavOfType, because MIN over no rows is
// null: a cross-check row whose device type name is missing from DEV_TYPE.DB yields no choice
// instead of a bogus index 0.
std::vector<int> Ints(const Rows& rows) {
    std::vector<int> out;
    for (const auto& r : rows)
        if (!r[0].IsNull()) out.push_back(Int(r[0]));
    return out;
}

// With no project data the mask is -1, which has every bit set, so no market key is masked out.
bool ModelCompatible(const std::string& model) {
    const std::int64_t mask = core::ProjectDataExists() ? core::ProjectData().MarketKeyMask() : -1;
    return core::IsModelCompatible(model, mask);
}

}  // namespace

// The columns are read by position, so a column added to or moved in the SELECT needs the r[...]
// indexes below changed with it. A missing row is an error, not an empty ModuleRow, so callers can
// rely on the result being a stored module.
ModuleRow ModuleRow::Load(int cabinet, int slot, int address) {
    const auto rows =
        Work("SELECT " + mfield::kLoopNumber + ", " + mfield::kSerialNumber + ", " + mfield::kModel + ", " +
                 mfield::kPersonalityCode + ", " + mfield::kTimer + ", " + mfield::kDualAddress + ", " +
                 mfield::kCcuIndex + ", " + mfield::kTavIndex + ", " + mfield::kAlarmVerification + ", " +
                 mfield::kAltAlarmVerification + ", " + mfield::kStandaloneAlarm + ", " +
                 mfield::kDualPrimary + ", " + mfield::kDelays + ", " + mfield::kMaxDeltaCount + ", " +
                 mfield::kFastPolling + " FROM \"MODULE.DB\"" + kModuleKey,
             {cabinet, slot, address});
    if (rows.empty()) throw ELoopDeviceError("Module " + std::to_string(address) + " is not on this card.");
    const auto& r = rows[0];
    ModuleRow m;
    m.cabinet = cabinet;
    m.slot = slot;
    m.address = address;
    m.loop = Int(r[0]);
    m.serial = Text(r[1]);
    m.model = Text(r[2]);
    m.personality = Int(r[3]);
    m.timer = Int(r[4]);
    m.dualAddress = Int(r[5]);
    m.ccuIndex = Int(r[6]);
    m.tavIndex = Int(r[7]);
    m.alarmVerification = Bool(r[8]);
    m.altAlarmVerification = Bool(r[9]);
    m.standaloneAlarm = Bool(r[10]);
    m.dualPrimary = Bool(r[11]);
    // These three columns may be null, and the optional then stays empty. Save writes that state
    // back unchanged.
    if (!r[12].IsNull()) m.delays = Int(r[12]);
    if (!r[13].IsNull()) m.maxDeltaCount = Int(r[13]);
    if (!r[14].IsNull()) m.fastPolling = Bool(r[14]);
    return m;
}

// Corrects the row itself before writing it, so after the call the caller's copy holds the stored
// values. Serial number and loop are not written, and the function flag in the key limits the
// update to the 'L' row.
void ModuleRow::Save() {
    const int defaultTimer = static_cast<int>(FirstInt(Global(
        "SELECT \"Default Timer\" FROM \"Personal.DB\" WHERE CAST(\"Personality Code\" AS INTEGER) = ?1",
        {personality})));
    if (IsNonStandaloneAlarmPersonality(personality)) standaloneAlarm = false;
    // A default of 0 means the personality has no timer and forces 0; otherwise the default
    // replaces just a timer of 0. With a default of 30, a timer of 0 becomes 30 and a timer of 45
    // stays; with a default of 0, the 45 becomes 0.
    if (timer == 0 || defaultTimer == 0) timer = defaultTimer;
    // ?4 to ?16 follow the order of the value list after cabinet, slot and address. A new column
    // has to be added at the same place in both, or the values shift into the wrong columns.
    Exec("UPDATE \"MODULE.DB\" SET " + mfield::kModel + " = ?4, " + mfield::kPersonalityCode + " = ?5, " +
             mfield::kTimer + " = ?6, " + mfield::kDualAddress + " = ?7, " + mfield::kCcuIndex + " = ?8, " +
             mfield::kTavIndex + " = ?9, " + mfield::kAlarmVerification + " = ?10, " +
             mfield::kAltAlarmVerification + " = ?11, " + mfield::kStandaloneAlarm + " = ?12, " +
             mfield::kDualPrimary + " = ?13, " + mfield::kDelays + " = ?14, " + mfield::kMaxDeltaCount +
             " = ?15, " + mfield::kFastPolling + " = ?16" + kModuleKey,
         {cabinet, slot, address, model, personality, timer, dualAddress, ccuIndex, tavIndex,
          alarmVerification, altAlarmVerification, standaloneAlarm, dualPrimary, Opt(delays),
          Opt(maxDeltaCount), Opt(fastPolling)});
    MarkProjectModified();
}

std::string MaxDeltaCountText(const ModuleRow& row) {
    if (!okind::IsAccessInput(row.tavIndex) || !row.maxDeltaCount) return {};
    return std::to_string(*row.maxDeltaCount);
}

std::string TimerText(const ModuleRow& row) {
    return row.timer == 0 ? std::string() : std::to_string(row.timer);
}

// Several rows may share a Tav Index; the one with the lowest CCU Index gives the name, so the
// result does not depend on row order.
std::string TCorvelModuleRules::DeviceTypeName(int tavIndex) {
    return FirstText(
        Global("SELECT \"Device Type\" FROM \"DEV_TYPE.DB\" WHERE \"Tav Index\" = ?1 ORDER BY \"CCU Index\" "
               "LIMIT 1",
               {tavIndex}));
}

// Without toggle this is a pure query. With toggle, the three flag columns are inverted and saved
// when allowed, and beep is set when they are not; the other columns ignore toggle. A field name
// not handled here gets the default access, which is editable.
ModuleCellAccess TCorvelModuleRules::CheckCell(ModuleRow& row, const std::string& field, bool toggle) {
    ModuleCellAccess a;
    const int p = row.personality, t = row.tavIndex;
    if (field == "Timer") {
        // The minimum and the step keep the defaults of ModuleCellAccess, so personalities 23 and
        // 24 offer 5 to 75 in steps of 5, and 31 and 32 offer 5 to 120.
        if (p == 23 || p == 24) {
            a.timerMax = 75;
        } else if (p == 31 || p == 32) {
            a.timerMax = 120;
        } else {
            a.readOnly = true;
        }
        return a;
    }
    if (field == "Max Delta Count" || field == "DelayDescription") {
        a.readOnly = t < okind::kFirstAccessInput || t > okind::kLastAccessInput;
        return a;
    }
    if (field == "Standalone Alarm") {
        const std::string cls = editor_.Funcs().GetDeviceClass(t);
        // A relay is refused even if its class or model would qualify. The two named models are
        // admitted whatever their device class.
        const bool allowed =
            t != okind::kRelay && (cls == "Supervised Output" || cls == "Non-Supervised Output" ||
                                   row.model == "CRVA-MIO" || row.model == "CRVA-IO");
        if (!allowed) {
            a.readOnly = true;
            a.beep = toggle;
        } else if (toggle) {
            row.standaloneAlarm = !row.standaloneAlarm;
            // Save applies the personality's standalone rule after the inversion, so the flag to
            // show afterwards is the one in row, not the inverted value.
            row.Save();
            a.toggled = true;
        }
        return a;
    }
    if (field == "Alarm Verification" || field == "Alt Alarm Verification") {
        // Verification applies to a typed module with CCU Index 0 and one of the personalities 13,
        // 14, 20 or 21. These form the pairs 13/14 and 20/21 that the toggle below moves between.
        const bool allowed = t != 0 && row.ccuIndex == 0 && (p == 13 || p == 14 || p == 20 || p == 21);
        if (!allowed) {
            a.readOnly = true;
            a.beep = toggle;
            return a;
        }
        if (!toggle) return a;
        bool& value = field == "Alarm Verification" ? row.alarmVerification : row.altAlarmVerification;
        value = !value;
        // The two flags together decide the type: 14 while at least one is on, 12 when both are
        // off.
        const int next = row.alarmVerification || row.altAlarmVerification ? 14 : 12;
        row.tavIndex = next;
        row.ccuIndex = 0;
        // The personality moves to the other half of its pair just when the type changes. From
        // type 12 with personality 13, the first flag switched on gives 14 and 14; the second flag
        // leaves both alone; switching both off returns to 12 and 13. Without the test, the second
        // flag would flip the personality back.
        if (next != t) row.personality = p == 14 || p == 21 ? p - 1 : p + 1;
        auto change = ModuleChange();
        row.Save();
        // The device point carries the same type as the module row, so both are written inside one
        // change and cannot be committed apart.
        UpdateDevicePoint(row.cabinet, row.slot, row.address, 0, next);
        change.Commit();
        a.toggled = true;
        return a;
    }
    return a;
}

// A second address may take just the types listed for its pair's dual device key, while other
// modules are looked up by model. The interlock types are filtered out by name in the model query
// unless the market flag allows them.
std::vector<int> TCorvelModuleRules::DeviceTypeChoices(const ModuleRow& row) {
    Rows rows;
    if (row.Secondary()) {
        const std::string key = editor_.Funcs().GetDualDeviceKey(row.cabinet, row.slot, row.dualAddress);
        rows = Global(std::string("SELECT DISTINCT ") + kTavOfType +
                          " AS t FROM \"XCHECK2.DB\" x WHERE x.\"Dual Device Key\" = ?1 ORDER BY t",
                      {key});
    } else {
        std::string sql = std::string("SELECT DISTINCT ") + kTavOfType +
                          " AS t FROM \"XCHECK.DB\" x WHERE x.\"Model\" = ?1";
        if (!market12or13_)
            sql += " AND x.\"Device Type\" <> 'INTERLOCK' AND x.\"Device Type\" <> 'INTERLOCKFEEDBACK'";
        rows = Global(sql + " ORDER BY t", {row.model});
    }
    std::vector<int> out;
    // Indexes outside 0 to 255 are dropped; the query's ascending order is kept.
    for (int v : Ints(rows))
        if (v >= 0 && v <= 255) out.push_back(v);
    return out;
}

// Keeps the current personality if the cross-check table still lists it, and otherwise relaxes the
// search step by step. For type T, model M and code 13 it tries T with M and 13, then the first
// row for T with M, then the first row for T alone. The ORDER BY makes that first row predictable.
int TCorvelModuleRules::GetNewPersonality(int cabinet, int slot, int currentPersonality, int dualAddress,
                                          bool dualPrimary, const std::string& deviceType,
                                          const std::string& model) {
    const std::string p = std::to_string(currentPersonality);
    const char* order = " ORDER BY \"Device Type\", \"Model\", \"Personality Code\" LIMIT 1";
    if (dualPrimary || dualAddress == 0) {
        auto first = [&](const std::string& where, std::initializer_list<db::Value> params) {
            return Global(
                "SELECT CAST(\"Personality Code\" AS INTEGER) FROM \"XCHECK.DB\" WHERE " + where + order,
                params);
        };
        auto rows = first("\"Device Type\" = ?1 AND \"Model\" = ?2 AND \"Personality Code\" = ?3",
                          {deviceType, model, p});
        if (rows.empty()) rows = first("\"Device Type\" = ?1 AND \"Model\" = ?2", {deviceType, model});
        if (rows.empty()) rows = first("\"Device Type\" = ?1", {deviceType});
        return static_cast<int>(FirstInt(rows));
    }
    // A second address is judged by its pair's key instead of its model. The last step drops the
    // device type too, so it accepts the first code listed for the key.
    const std::string key = editor_.Funcs().GetDualDeviceKey(cabinet, slot, dualAddress);
    auto first = [&](const std::string& where, std::initializer_list<db::Value> params) {
        return Global("SELECT CAST(\"Personality Code\" AS INTEGER) FROM \"XCHECK2.DB\" WHERE " + where +
                          " ORDER BY \"Dual Device Key\", \"Device Type\" LIMIT 1",
                      params);
    };
    auto rows = first("\"Dual Device Key\" = ?1 AND \"Device Type\" = ?2 AND \"Personality Code\" = ?3",
                      {key, deviceType, p});
    if (rows.empty()) rows = first("\"Dual Device Key\" = ?1 AND \"Device Type\" = ?2", {key, deviceType});
    if (rows.empty()) rows = first("\"Dual Device Key\" = ?1", {key});
    return static_cast<int>(FirstInt(rows));
}

// Order matters here: the interlock rows are cleaned up for the old type before those of the new
// type are made, the type-dependent fields are set before the personality is chosen, and the
// partner is adjusted after this row is stored.
void TCorvelModuleRules::ChangeDeviceType(ModuleRow& row, const std::string& deviceType) {
    const int oldType = row.tavIndex;
    auto& funcs = editor_.Funcs();
    const int ccu = funcs.LookupDeviceType(deviceType);
    // Must directly follow LookupDeviceType: the name look-up returns the CCU Index, and the Tav
    // Index is fetched from it by this second call. Another look-up in between could replace the
    // remembered value.
    const int next = funcs.RememberedTavIndex();
    if (ccu < 0 || next < 0) throw ELoopDeviceError("Unknown device type \"" + deviceType + "\".");
    if (next == oldType) return;
    auto change = ModuleChange();
    row.ccuIndex = ccu;
    row.tavIndex = next;
    // A module that stops being an interlock may still be assigned in other modules' rows, so
    // those assignments go back to 0 and the rows stay. A module that stops being feedback owns
    // its row, which is deleted below.
    if (oldType == kInterlockTav)
        Exec(
            "UPDATE \"InterLockGps.DB\" SET \"Assigned Interlock Addr\" = 0 WHERE \"Cabinet Number\" = ?1 "
            "AND "
            "\"Slot Position\" = ?2 AND \"Assigned Interlock Addr\" = ?3",
            {row.cabinet, row.slot, row.address});
    if (oldType == kInterlockFeedbackTav)
        Exec(
            "DELETE FROM \"InterLockGps.DB\" WHERE \"Cabinet Number\" = ?1 AND \"Slot Position\" = ?2 AND "
            "\"Device Address\" = ?3",
            {row.cabinet, row.slot, row.address});
    if (next == kInterlockFeedbackTav) {
        // Any leftover row for this address goes first, so that exactly one remains after the
        // insert, with 0 for no interlock assigned yet.
        Exec(
            "DELETE FROM \"InterLockGps.DB\" WHERE \"Cabinet Number\" = ?1 AND \"Slot Position\" = ?2 AND "
            "\"Device Address\" = ?3",
            {row.cabinet, row.slot, row.address});
        Exec(
            "INSERT INTO \"InterLockGps.DB\" (\"Cabinet Number\", \"Slot Position\", \"Device Address\", "
            "\"Assigned Interlock Addr\") VALUES (?1, ?2, ?3, 0)",
            {row.cabinet, row.slot, row.address});
    } else if (next == okind::kFirstAccessInput || next == okind::kSecondAccessInput) {
        // Access types start from fixed settings, replacing whatever the previous type left: a
        // delay of 1 for the first two access inputs, 0 for types 202 to 205, and a max delta
        // count of 3 for both groups.
        row.delays = 1;
        row.maxDeltaCount = 3;
        row.fastPolling = false;
    } else if (next >= 202 && next <= 205) {
        row.delays = 0;
        row.maxDeltaCount = 3;
        row.fastPolling = false;
    } else {
        row.maxDeltaCount.reset();
        row.fastPolling.reset();
    }
    // Type 14 is the verification type, so both flags follow it. This agrees with CheckCell, which
    // picks 14 when a flag is on and 12 when none is.
    row.alarmVerification = row.altAlarmVerification = next == 14;
    UpdateDevicePoint(row.cabinet, row.slot, row.address, ccu, next);

    const int oldP = row.personality;
    int p = GetNewPersonality(row.cabinet, row.slot, oldP, row.dualAddress, row.dualPrimary, deviceType,
                              row.model);
    // Personality 18 is shared by both halves of a pair: when the first address has it, the second
    // takes it too, whatever the cross-check table suggested. A result of 0 is left at 0.
    if (row.Secondary() && p != 0 &&
        funcs.GetDualPrimaryPersonality(row.cabinet, row.slot, row.dualAddress) == 18)
        p = 18;
    row.personality = p;
    const bool primary = row.Primary();
    const bool cc2a = row.model.find("CC2A") != std::string::npos;
    auto outputPersonality = [](int v) { return v == 7 || v == 30; };
    // Cases in which the first address needs its pairing worked out again: the personality moves
    // from 4 or below, or from 18, to 5 or above other than 18; CRVA-SEC2 gets 3; type 16 is left
    // or entered; or a CC2A model crosses between 7 or 30 and the rest. For example, 3 to 7 on
    // another model qualifies, and so does 7 to 8 on a CC2A model, but 7 to 30 on a CC2A model
    // does not by that last rule.
    if (primary && ((p >= 5 && p != 18 && (oldP <= 4 || oldP == 18) && row.model != "CRVA-SEC2") ||
                    (p == 3 && row.model == "CRVA-SEC2") || oldType == 16 || next == 16 ||
                    (outputPersonality(p) != outputPersonality(oldP) && cc2a))) {
        // ChangeModuleModel gets the module's address, not this object, so the new type and
        // personality have to be in the table before it runs.
        row.Save();
        const DualState s = funcs.ChangeModuleModel(editor_.Maps(), row.cabinet, row.slot, row.address,
                                                    deviceType, row.model, std::to_string(p));
        // Save writes the dual fields from row, so without these two copies the Save below would
        // put the old pairing back.
        row.dualAddress = s.dualAddress;
        row.dualPrimary = s.dualPrimary;
    }
    row.Save();
    // The partner had taken 18 from this module, so its personality is chosen again for its own
    // type. This waits until row is saved, since the partner's key is looked up from the stored
    // pair. Code 18 is tried first and stays if it is still listed.
    if (oldP == 18 && row.Primary()) {
        const auto partner =
            Work("SELECT " + mfield::kDeviceAddress + " FROM \"MODULE.DB\" WHERE " + mfield::kCabinetNumber +
                     " = ?1 AND " + mfield::kSlotPosition + " = ?2 AND " + mfield::kDualAddress +
                     " = ?3 AND " + mfield::kDualPrimary + " = 0",
                 {row.cabinet, row.slot, row.dualAddress});
        if (!partner.empty()) {
            ModuleRow other = ModuleRow::Load(row.cabinet, row.slot, Int(partner[0][0]));
            other.personality =
                GetNewPersonality(row.cabinet, row.slot, 18, other.dualAddress, other.dualPrimary,
                                  DeviceTypeName(other.tavIndex), other.model);
            other.Save();
        }
    }
    change.Commit();
}

// The cast makes the codes distinct and sorted as numbers, so 5 comes before 13; as text it would
// come after.
std::vector<int> TCorvelModuleRules::PersonalityChoices(const ModuleRow& row) {
    const std::string type = DeviceTypeName(row.tavIndex);
    Rows rows;
    if (row.Secondary()) {
        const std::string key = editor_.Funcs().GetDualDeviceKey(row.cabinet, row.slot, row.dualAddress);
        rows = Global(
            "SELECT DISTINCT CAST(\"Personality Code\" AS INTEGER) AS p FROM \"XCHECK2.DB\" WHERE "
            "\"Dual Device Key\" = ?1 AND \"Device Type\" = ?2 ORDER BY p",
            {key, type});
    } else {
        rows = Global(
            "SELECT DISTINCT CAST(\"Personality Code\" AS INTEGER) AS p FROM \"XCHECK.DB\" WHERE "
            "\"Device Type\" = ?1 AND \"Model\" = ?2 ORDER BY p",
            {type, row.model});
    }
    // No cross-check rows: nothing is offered (an empty code would make the personality look-up's
    // condition unreadable).
    return Ints(rows);
}

// A second address has no model choice of its own, which matches ChangeModel returning at once for
// it. For other modules the set removes duplicates and sorts the names; the row's present model is
// not added if it fails the compatibility test.
std::vector<std::string> TCorvelModuleRules::ModelChoices(const ModuleRow& row) {
    if (row.Secondary()) return {row.model};
    std::set<std::string> models;
    for (const auto& r : Global("SELECT DISTINCT \"Model\" FROM \"XCHECK.DB\" WHERE \"Device Type\" = ?1",
                                {DeviceTypeName(row.tavIndex)}))
        if (const std::string m = Text(r[0]); ModelCompatible(m)) models.insert(m);
    return {models.begin(), models.end()};
}

// The personality becomes the first code listed for the device type with the new model, or stays
// as it is when none is listed. Unlike the other two changes, this one runs ChangeModuleModel for
// any non-secondary row, since a new model can turn a single module into a pair or back.
void TCorvelModuleRules::ChangeModel(ModuleRow& row, const std::string& model) {
    if (row.Secondary()) return;
    const std::string type = DeviceTypeName(row.tavIndex);
    const auto code = Global(
        "SELECT CAST(\"Personality Code\" AS INTEGER) FROM \"XCHECK.DB\" WHERE \"Device Type\" = ?1 "
        "AND \"Model\" = ?2 ORDER BY \"Personality Code\" LIMIT 1",
        {type, model});
    const int p = static_cast<int>(FirstInt(code, row.personality));
    if (model == row.model) return;
    auto change = ModuleChange();
    row.model = model;
    row.personality = p;
    // Stored before ChangeModuleModel, which works by address, and saved again afterwards with the
    // pairing it returned.
    row.Save();
    const DualState s = editor_.Funcs().ChangeModuleModel(editor_.Maps(), row.cabinet, row.slot, row.address,
                                                          type, model, std::to_string(p));
    row.dualAddress = s.dualAddress;
    row.dualPrimary = s.dualPrimary;
    row.Save();
    change.Commit();
}

// The code is not checked against PersonalityChoices here, so the caller must offer codes from
// that list.
void TCorvelModuleRules::ChangePersonality(ModuleRow& row, int code) {
    if (code == row.personality) return;
    auto change = ModuleChange();
    row.personality = code;
    row.Save();
    // Judges the new code alone, without comparing the old one as ChangeDeviceType does. On a
    // first address, 7 reworks the pairing for models other than CRVA-SEC2, 3 does so for
    // CRVA-SEC2, and 18 does so for neither.
    if (row.Primary() &&
        ((code >= 5 && code != 18 && row.model != "CRVA-SEC2") || (code == 3 && row.model == "CRVA-SEC2"))) {
        const DualState s =
            editor_.Funcs().ChangeModuleModel(editor_.Maps(), row.cabinet, row.slot, row.address,
                                              DeviceTypeName(row.tavIndex), row.model, std::to_string(code));
        row.dualAddress = s.dualAddress;
        row.dualPrimary = s.dualPrimary;
        row.Save();
    }
    change.Commit();
}

}  // namespace qor::loopdevices
