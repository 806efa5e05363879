// Accepting and committing mapped Corvel devices.
#include "loopdevices/CorvelAccept.h"

#include <algorithm>
#include <array>
#include <functional>
#include <set>
#include <utility>

#include "core/GroupMemberships.h"
#include "core/LoopDeviceFields.h"
#include "core/ObjectRows.h"
#include "core/ProjectData.h"
#include "core/RowMaintenance.h"
#include "loopdevices/LoopDeviceFields.h"
#include "loopdevices/LoopDevicesInternal.h"
#include "platform/db/BoundStatements.h"
#include "platform/db/Query.h"
#include "platform/db/Table.h"
#include "platform/ui/Prompt.h"

namespace qor::loopdevices {

namespace mfield = loopdevices::modulefield;
namespace sfield = loopdevices::sensorfield;
namespace ofield = core::objectfield;

namespace {

// Both the transaction in Run and TAcceptTablesHeld work from this list, so a table that an accept
// or commit body begins to write has to be added here. LOGICDEV.DB belongs in it too, although its
// rows are moved through core. CorvelGroups.DB is absent because it is only read here.
const std::vector<std::string> kAcceptTables = {
    "SENSOR.DB",   "MODULE.DB",  "OBJECT.DB", "CHECKDEV.DB",     "GUARDDEV.DB",    "LOGICDEV.DB",
    "MATRXDEV.DB", "ACTSENS.DB", "ACTMOD.DB", "BaseLoopDefs.DB", "InterLockGps.DB"};

// The logic groups' memberships (LOGICDEV.DB) move through core, which owns them.
const char* const kMembershipTables[] = {"CHECKDEV.DB", "GUARDDEV.DB", "MATRXDEV.DB"};

// No free address is left for a device the operation must place; nothing of it is written.
struct NoFreeAddress {};

using detail::FieldInt;

// The result is the number of rows changed. The accept bodies rely on it: an UPDATE that reports 0
// means the row does not exist yet and has to be inserted.
std::int64_t ExecWork(const std::string& sql, const std::vector<db::Value>& values) {
    return db::ExecBound(kWorkDatabase, sql, values);
}

// Translates the mapping's kind into the kind that CorvelKeyRange and the free-address search
// expect. Whatever is not a detector counts as a module.
int MapKind(int mapKind) { return mapKind == kMapDetector ? kDetectorKind : kModuleKind; }

// Both ends belong to the range. On loop 1, 126 and 250 pass while 125 and 0 fail; on loop 2 the
// range is 376..500, so a loop-1 module key such as 130 fails there.
bool InModuleRange(int loop, int address) {
    const KeyRange r = CorvelKeyRange(loop, kModuleKind);
    return address >= r.lo && address <= r.hi;
}

// Index 0 and anything beyond 508 is ignored, so callers may pass 0 for "no expected device"
// without a check of their own.
void SetUsed(std::array<std::uint8_t, 509>& map, int address, bool used) {
    if (address >= 1 && address < static_cast<int>(map.size()))
        map[static_cast<std::size_t>(address)] = used ? 1 : 0;
}

// An address outside 1..508 reads as free, so 0 never looks like a conflict.
bool Used(const std::array<std::uint8_t, 509>& map, int address) {
    return address >= 1 && address < static_cast<int>(map.size()) && map[static_cast<std::size_t>(address)];
}

void ReportNoFreeAddress() {
    ui::Prompt().MessageDlg(kNoFreeAddressText, ui::MsgKind::Error, ui::MsgButton::OK);
}

}  // namespace

// Reads the device types the library allows for a model. A first half or single module is looked
// up in XCHECK.DB by model alone. A second half depends on its first half: the personality
// reported for that half and the model give the dual device keys in XCHECK.DB, and those keys
// select the partner types in XCHECK2.DB. The result may be empty, which PreselectDeviceType
// answers with -1.
std::vector<DevTypeRow> QueryValidDeviceTypes(int cabinet, int slot, bool isSecondHalf,
                                              const std::string& model, int dualAddress) {
    std::vector<DevTypeRow> rows;
    std::unique_ptr<db::Query> q;
    // The left join keeps a device type whose personality has no row in Personal.DB; a plain join
    // would drop it from the choice. The codes are cast on both sides so that they compare as
    // numbers and not as stored text.
    const std::string join =
        " LEFT JOIN \"Personal.DB\" p ON CAST(p.\"Personality Code\" AS INTEGER) = CAST(x."
        "\"Personality Code\" AS INTEGER)";
    if (isSecondHalf) {
        // Finds the first half of the same pair among the reported modules, by its dual address.
        // Its personality narrows the partner types in the query below.
        auto first =
            db::OpenBound(kWorkDatabase,
                          "SELECT \"Personality Code\" FROM \"ACTMOD.DB\" WHERE \"Cabinet Number\" = ?1 "
                          "AND \"Slot Position\" = ?2 AND \"Dual Primary\" = ?3 AND \"Dual Address\" "
                          "= ?4 LIMIT 1",
                          {cabinet, slot, true, dualAddress});
        const std::string select =
            "SELECT x.\"Device Type\", CAST(x.\"Personality Code\" AS INTEGER), p.\"Description\", "
            "x.\"Default Device Type\" FROM \"XCHECK2.DB\" x" +
            join;
        // With no first half reported there is no personality to go by, so the partner types of
        // the fixed key 'UM0' are offered instead.
        if (first->IsEmpty()) {
            q = db::OpenBound(kGlobalDatabase,
                              select + " WHERE x.\"Dual Device Key\" = 'UM0' ORDER BY x.\"Device Type\"", {});
        } else {
            // The 2 in ORDER BY is the second selected column, the numeric personality, so types
            // of equal name come in number order. Row order matters: PreselectDeviceType falls
            // back to the first row and lets an earlier row win a tie in its lower tiers.
            q = db::OpenBound(kGlobalDatabase,
                              select +
                                  " WHERE x.\"Dual Device Key\" IN (SELECT c.\"Dual Device Key\" FROM "
                                  "\"XCHECK.DB\" c WHERE c.\"Model\" = ?1 AND CAST(c.\"Personality Code\" AS "
                                  "INTEGER) = ?2) ORDER BY x.\"Device Type\", 2",
                              {model, FieldInt(first->Fields(0))});
        }
        q->OpenForEach([&] {
            rows.push_back({q->Fields(0).AsString(), FieldInt(q->Fields(1)), q->Fields(2).AsString(), false,
                            q->Fields(3).AsString() == "TRUE"});
        });
    } else {
        // The module rows carry no default flags of their own: only a pair's partners name a
        // usual one.
        q = db::OpenBound(
            kGlobalDatabase,
            "SELECT x.\"Device Type\", CAST(x.\"Personality Code\" AS INTEGER), p.\"Description\" "
            "FROM \"XCHECK.DB\" x" +
                join + " WHERE x.\"Model\" = ?1 ORDER BY x.\"Device Type\", 2",
            {model});
        q->OpenForEach([&] {
            rows.push_back(
                {q->Fields(0).AsString(), FieldInt(q->Fields(1)), q->Fields(2).AsString(), false, false});
        });
    }
    return rows;
}

// Scores each row and returns the index of the best one, 0 when nothing scores and -1 for an empty
// list. Example without an actual address, for type "X" and personality 4, with no row flagged as
// default for its personality: row 0 is another type but a default device type (10), row 1 is "X"
// with personality 2 and a default device type (30), row 2 is "X" with personality 4 (40), so the
// result is 2.
int PreselectDeviceType(const std::vector<DevTypeRow>& rows, int personality, const std::string& deviceType,
                        std::optional<int> preferred, bool actualAddressGiven) {
    if (rows.empty()) return -1;
    int chosen = 0, score = 0;
    const bool typeGiven = !deviceType.empty();
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
        const DevTypeRow& r = rows[static_cast<std::size_t>(i)];
        auto take = [&](int s) {
            chosen = i;
            score = s;
        };
        // The strongest match, open only when the module reported an address: the type must fit
        // and so must the preferred personality, or the expected one when none is preferred. The
        // continue keeps the weaker tests from replacing this row's score.
        if (actualAddressGiven && typeGiven &&
            (preferred ? r.personality == *preferred : r.personality == personality) &&
            r.deviceType == deviceType) {
            take(60);
            continue;
        }
        if ((score < 50 && preferred && r.personality == *preferred && r.defaultForPersonality) ||
            (!preferred && r.defaultForPersonality))
            take(50);
        // The tiers 40, 30 and 20 apply only without an actual address. They compare with the
        // expected device's own type and personality, from both matching down to personality
        // alone. Each requires a lower score so far, so a later row that fits less well cannot
        // displace a better one.
        if (score < 40 && !actualAddressGiven && typeGiven && r.deviceType == deviceType &&
            r.personality == personality)
            take(40);
        if (score < 30 && !actualAddressGiven && typeGiven && r.deviceType == deviceType &&
            r.defaultDeviceType)
            take(30);
        if (score < 20 && !actualAddressGiven && typeGiven && r.personality == personality &&
            r.defaultForPersonality)
            take(20);
        // The weakest hint: a default device type is taken over the plain first row, whether or
        // not an address was given.
        if (score < 10 && r.defaultDeviceType) take(10);
    }
    return chosen;
}

// Opens the accept tables in shared mode and keeps them open for the object's lifetime, so that a
// run over many devices does not depend on each device's own transaction to open them. Shared mode
// is set before Open. If one table fails to open, the exception leaves the constructor and the
// tables already collected are released.
TAcceptTablesHeld::TAcceptTablesHeld() {
    tables_.reserve(kAcceptTables.size());
    for (const std::string& name : kAcceptTables) {
        auto t = std::make_unique<db::Table>(kWorkDatabase, name);
        t->SetExclusive(false);
        t->Open();
        tables_.push_back(std::move(t));
    }
}

TAcceptTablesHeld::~TAcceptTablesHeld() = default;

// What one operation changed, applied to the lists once it is committed.
struct TCorvelAccept::Work {
    // A set, because a swap names the same address more than once and one reload per address is
    // enough.
    std::set<std::pair<int, int>> touched;  // kind, address
    // The pointers refer to entries of the mapping's actual list and are read after the commit, so
    // nothing may reload that list while a body runs.
    std::vector<std::pair<const TADevice*, int>> states;
    std::vector<int> groupCleared;  // short addresses whose reported group is gone
};

// Runs one operation as a single transaction. The body writes rows and changes maps_ directly, but
// leaves the lists alone and notes its effects in Work. When it returns false or throws, the
// change stays uncommitted and maps_ is restored from the copy. The lists follow only after
// Commit, so they never show something that was not written. True means committed.
bool TCorvelAccept::Run(const char* what, const std::function<bool(Work&)>& body) {
    const CorvelAddressMaps before = maps_;
    Work w;
    try {
        core::RowChange change(kWorkDatabase, kAcceptTables, false);
        // False is the quiet way out, for instance when the user cancels an address choice halfway
        // through. No message is shown, and rows already written by the body go with the
        // uncommitted change.
        if (!body(w)) {
            maps_ = before;
            return false;
        }
        change.Commit();
        if (core::ProjectDataExists()) core::ProjectData().Modified = true;
    } catch (const NoFreeAddress&) {
        maps_ = before;
        ReportNoFreeAddress();
        return false;
    } catch (const std::exception& ex) {
        maps_ = before;
        ui::Prompt().MessageDlg(std::string(what) + " failed; nothing of it was written.\r\n\r\n" + ex.what(),
                                ui::MsgKind::Error, ui::MsgButton::OK);
        // After an unexpected error the lists and maps are read again from the tables, so that
        // work goes on from what is really stored. Callers must not use pointers into the mapping
        // after a failed Run.
        Reload();
        return false;
    }
    // The entry is looked up again by short address because states holds pointers to const.
    // Clearing stateNull goes with setting a state: the row now has a value.
    for (const auto& [a, state] : w.states)
        if (TADevice* m = mapping_.MutableActualAt(a->shortAddress)) {
            m->state = state;
            m->stateNull = false;
        }
    for (const int sa : w.groupCleared)
        if (TADevice* m = mapping_.MutableActualAt(sa)) m->groupNumber = 0;
    // Both ends of a move are in touched, since the old address may now hold nothing or another
    // device. Matching comes last because it has to see the reloaded expected devices.
    for (const auto& [kind, address] : w.touched) mapping_.ReloadExpected(kind, address);
    mapping_.RematchAll();
    return true;
}

// Reads the same card again into the mapping and rebuilds the address maps from it. Both must be
// renewed together, since a conflict is judged from the maps while the devices come from the
// lists. Pointers to list entries taken earlier are to be treated as stale; Reloaded tells the
// owner that this happened.
void TCorvelAccept::Reload() {
    mapping_.Load(mapping_.Cabinet, mapping_.Slot, mapping_.Loop, mapping_.MappingEnabled, nullptr);
    funcs_.BuildAddressMaps(maps_, mapping_.Cabinet, mapping_.Slot);
    Reloaded = true;
}

// Gives a free or chosen address. Callers treat a negative result as "no free address" and 0 as
// "cancelled"; the automatic path yields a key or -1 and so cannot cancel. The address is not
// marked as used here, that is left to the operation that writes the device.
int TCorvelAccept::PickDeviceAddress(int current, int kind, bool automatic) {
    if (automatic) return TCommonDeviceFuncs::FindFreeAddress(maps_, mapping_.Loop, MapKind(kind), 0, false);
    return choices_.PickAddress(current, mapping_.Loop, MapKind(kind), maps_);
}

// personality and deviceType go in as the expected values that steer the preselection and come out
// as the chosen row's values. False means the user dismissed the choice. In automatic mode the
// preselected row is taken without asking and the result is true.
bool TCorvelAccept::ChooseDeviceType(bool automatic, int& personality, std::string& deviceType,
                                     bool isSecondHalf, const std::string& model, int actualPersonality,
                                     int actualAddress, int dualAddress) {
    DevTypeRequest r;
    r.cabinet = mapping_.Cabinet;
    r.slot = mapping_.Slot;
    r.isSecondHalf = isSecondHalf;
    r.model = model;
    r.preferredPersonality = actualPersonality;
    r.actualAddress = actualAddress;
    r.dualAddress = dualAddress;
    r.rows = QueryValidDeviceTypes(r.cabinet, r.slot, isSecondHalf, model, dualAddress);
    // An actual address of 0 counts as not given, which opens the tiers that compare with the
    // expected type and personality.
    r.preselected =
        PreselectDeviceType(r.rows, personality, deviceType, r.preferredPersonality, actualAddress != 0);
    int chosen = r.preselected;
    if (!automatic) {
        const auto answer = choices_.PickDeviceType(r, AutoDeviceTypes);
        if (!answer) return false;
        chosen = *answer;
    }
    // With no valid type the index is -1, and the values passed in stay as they were while the
    // result is still true. That is why AcceptModule checks for an empty or unknown type itself.
    if (chosen >= 0 && chosen < static_cast<int>(r.rows.size())) {
        deviceType = r.rows[static_cast<std::size_t>(chosen)].deviceType;
        personality = r.rows[static_cast<std::size_t>(chosen)].personality;
    }
    return true;
}

// Rewrites an address wherever the project stores it: the device row, its object, its group
// memberships and, for modules, the interlock rows. It does not look whether the target is
// occupied and does not change maps_; both are the caller's part. A row already at the target
// would end up sharing the key, so the caller must clear it first.
void TCorvelAccept::MoveDevice(Work& w, int kind, int from, int to) {
    // The statements below share this one parameter list: ?1 is the new address, ?2 and ?3 the
    // card, ?4 the old address. A changed order would have to be followed in each of them.
    const std::vector<db::Value> v = {to, mapping_.Cabinet, mapping_.Slot, from};
    const std::string where = " SET " + loopfield::kDeviceAddress + " = ?1 WHERE " +
                              loopfield::kCabinetNumber + " = ?2 AND " + loopfield::kSlotPosition +
                              " = ?3 AND " + loopfield::kDeviceAddress + " = ?4 AND " +
                              loopfield::kFunctionFlag + " = 'L'";
    ExecWork(std::string("UPDATE \"") + (kind == kMapDetector ? "SENSOR.DB" : "MODULE.DB") + "\"" + where, v);
    core::ChangeObjects(
        kWorkDatabase,
        {.cabinet = mapping_.Cabinet, .slot = mapping_.Slot, .address = from, .functionFlag = "L"},
        {.address = to});
    for (const char* t : kMembershipTables) ExecWork(std::string("UPDATE \"") + t + "\"" + where, v);
    core::MoveDeviceMemberships(kWorkDatabase, mapping_.Cabinet, mapping_.Slot, from, to);
    // An interlock's feedback rows name both modules by address.
    if (kind == kMapModule)
        for (const char* field : {"Device Address", "Assigned Interlock Addr"})
            ExecWork(std::string("UPDATE \"InterLockGps.DB\" SET \"") + field +
                         "\" = ?1 WHERE \"Cabinet Number\" = ?2 " + "AND \"Slot Position\" = ?3 AND \"" +
                         field + "\" = ?4",
                     v);
    w.touched.emplace(kind, from);
    w.touched.emplace(kind, to);
}

// Makes newAddress available when another device holds it. A device that already has an address
// swaps with the holder; a new device (currentAddress 0) sends the holder to a free key. When
// newAddress is free or is the device's own, nothing happens, and moving the device to a free
// address is left to the caller.
bool TCorvelAccept::ResolveAddressConflict(Work& w, int kind, int currentAddress, int newAddress) {
    if (newAddress == 0 || !Used(maps_.Address, newAddress)) return true;
    if (currentAddress != 0 && currentAddress != newAddress) {
        // The swap needs a third address, because moving directly would put two rows on one key
        // and the next UPDATE would then take both. From 130 to 140: 130 goes to the swap address,
        // 140 to 130, the swap address to 140. Both keys stay occupied, so maps_ needs no change.
        MoveDevice(w, kind, currentAddress, kSwapAddress);
        MoveDevice(w, kind, newAddress, currentAddress);
        MoveDevice(w, kind, kSwapAddress, newAddress);
    } else if (currentAddress == 0) {
        // The holder gives way to a device without an address of its own. Its new key is marked at
        // once so that a later search in the same operation, such as the one for a dual partner,
        // does not hand it out again. newAddress stays marked because the arriving device takes
        // it.
        const int free = TCommonDeviceFuncs::FindFreeAddress(maps_, mapping_.Loop, MapKind(kind), 0, false);
        if (free < 0) throw NoFreeAddress{};
        MoveDevice(w, kind, newAddress, free);
        SetUsed(maps_.Address, free, true);
    }
    return true;
}

// Updates the point of a device, or creates it when no object row was changed. Both callers pass
// the same address twice, because MoveDevice has already carried an existing object along by then.
void TCorvelAccept::WriteObject(Work&, int oldAddress, int address, int ccu, int tav) {
    const auto changed = core::ChangeObjects(
        kWorkDatabase,
        {.cabinet = mapping_.Cabinet, .slot = mapping_.Slot, .address = oldAddress, .functionFlag = "L"},
        {.address = address, .ccuIndex = db::Value(ccu), .tavIndex = tav, .selected = false});
    if (changed == 0)
        core::InsertObjectRow(kWorkDatabase,
                              core::NewObjectRow(mapping_.Cabinet, mapping_.Slot, address, ccu, tav, ""));
}

// Writes the state of an actual device to its table and notes it in Work for the list. Accepting
// writes 1, committing writes 2. The list entry changes only after the commit, so a failed
// operation leaves the old state on display.
void TCorvelAccept::SetActualState(Work& w, const TADevice& a, int state) {
    ExecWork(std::string("UPDATE \"") + (a.kind == kMapDetector ? "ACTSENS.DB" : "ACTMOD.DB") +
                 "\" SET \"State\" = ?1 WHERE \"Cabinet Number\" = ?2 AND \"Slot Position\" = ?3 AND "
                 "\"Loop Number\" = ?4 AND \"Short Address\" = ?5",
             {state, a.cabinet, a.slot, mapping_.Loop, a.shortAddress});
    w.states.emplace_back(&a, state);
}

// Takes a reported device over into the expected configuration. It settles the address and device
// type first, asking the user where the Auto settings are off, and only then starts the
// transaction. A cancelled question at this stage therefore leaves nothing to undo. False covers
// an unknown short address, a cancel, a refusal and a failure alike.
bool TCorvelAccept::AcceptActual(int shortAddress, bool byAddress) {
    CommittedShortAddress = -1;
    const TADevice* a = mapping_.ActualAt(shortAddress);
    if (!a) return false;
    const int loop = mapping_.Loop;
    if (a->kind == kMapDetector) {
        const TEDevice* e = mapping_.GetMatchedExpected(shortAddress, byAddress);
        // The address comes from the first source that has one: the reported device, then the
        // matched expected device, then a pick. A detector reported at 9 and matched to an
        // expected one at 5 is therefore accepted at 9, and AcceptDetector moves the expected row.
        int address = a->deviceAddress;  // already 0 when outside the loop's detector range
        if (address == 0) address = e ? e->deviceAddress : 0;
        if (address == 0) {
            address = PickDeviceAddress(0, kMapDetector, AutoAddress);
            if (address == 0) return false;
            if (address < 0) {
                ReportNoFreeAddress();
                return false;
            }
        }
        const TEDevice copy = e ? *e : TEDevice{};
        const bool hasExpected = e != nullptr;
        return Run("Accepting the detector",
                   [&](Work& w) { return AcceptDetector(w, *a, hasExpected ? &copy : nullptr, address); });
    }

    const TEDevice* matched = mapping_.GetMatchedExpected(shortAddress, byAddress);
    // For a dual module both halves are gathered on both sides, since accepting one half also
    // writes the other.
    const DualPartners p = mapping_.FindDualPartners(shortAddress, byAddress, matched && matched->dualPrimary,
                                                     matched ? matched->dualAddress : 0);
    const TEDevice* e = p.expected;
    const int role = a->dualAddress == 0 ? 0 : a->dualPrimary ? 1 : 2;
    // A crossed pair: each actual half sits where the other expected half is.
    if (p.actual && p.actualPartner && p.expected && p.expectedPartner &&
        a->deviceAddress == p.expectedPartner->deviceAddress &&
        p.expected->deviceAddress == p.actualPartner->deviceAddress) {
        const int from = p.expectedPartner->deviceAddress, to = p.expected->deviceAddress;
        const TADevice* partner = p.actualPartner;
        return Run("Accepting the dual module", [&](Work& w) {
            ResolveAddressConflict(w, kMapModule, from, to);
            SetActualState(w, *a, 1);
            SetActualState(w, *partner, 1);
            return true;
        });
    }
    // A differing model is refused only while addresses are chosen by hand; with AutoAddress on,
    // the accept goes on and the expected row takes the reported model. An expected device without
    // a model fits anything.
    if (e && !e->model.empty() && e->model != a->model && !AutoAddress) {
        ui::Prompt().MessageDlg(kModelMismatchText, ui::MsgKind::Error, ui::MsgButton::OK);
        return false;
    }
    int address = a->deviceAddress;
    // A reported address counts only when it lies in this loop's module range. Otherwise the
    // expected device keeps its own address, and without an expected device one is picked.
    if (!InModuleRange(loop, address)) {
        if (!e) {
            address = PickDeviceAddress(0, kMapModule, AutoAddress);
            if (address == 0) return false;
            if (address < 0) {
                ReportNoFreeAddress();
                return false;
            }
        } else {
            address = e->deviceAddress;
        }
    }
    int personality = e ? e->personality : 0;
    std::string deviceType = e ? e->deviceType : "";
    // The reported address is passed, not the one settled above, so the preselection knows whether
    // the device itself gave one. Role 2, the second half of a pair, selects from the partner
    // types.
    if (!ChooseDeviceType(AutoDeviceTypes, personality, deviceType, role == 2, a->model, a->personality,
                          a->deviceAddress, a->dualAddress))
        return false;
    return Run("Accepting the module",
               [&](Work& w) { return AcceptModule(w, *a, p, address, personality, deviceType); });
}

// Writes the expected detector from the reported one inside the caller's transaction: first the
// address is cleared and the old row moved, then the detector and object rows are written, then
// group and base settings, which need the row to exist. An error at any step is thrown and Run
// discards what came before.
bool TCorvelAccept::AcceptDetector(Work& w, const TADevice& a, const TEDevice* e, int address) {
    const int cab = mapping_.Cabinet, slot = mapping_.Slot, loop = mapping_.Loop;
    const int old = e ? e->deviceAddress : 0;
    // Read before the conflict is resolved, because it decides who moves the expected device. From
    // 5 to 9 with 9 occupied, the swap has already moved it and both keys stay in use. With 9
    // free, the block below moves it and gives 5 back.
    const bool taken = Used(maps_.Address, address);
    ResolveAddressConflict(w, kMapDetector, old, address);
    if (e && old != address && !taken) {
        // The expected device moves to the free address with its object and memberships.
        MoveDevice(w, kMapDetector, old, address);
        SetUsed(maps_.Address, old, false);
    }
    SetUsed(maps_.Address, address, true);

    const ModelDefaults d = funcs_.GetModelDefaults(a.model, cab, slot);
    // The Tav Index is remembered from the last lookup, so it must be read before another device
    // type is looked up.
    const int ccu = funcs_.LookupDeviceType(d.typeText);
    const int tav = funcs_.RememberedTavIndex();
    if (ccu < 0)
        throw ELoopDeviceError("The device type \"" + d.typeText + "\" of model " + a.model +
                               " is not in the library.");
    // UPDATE and INSERT use the same numbers ?1..?16, so order and count here must match both
    // statements. A reported sensitivity of 0 means none was given and is replaced by the model's
    // default; for example 0 with a default of 3 writes 3, while a reported 2 stays 2.
    const std::vector<db::Value> values = {loop,
                                           a.serial,
                                           a.base,
                                           a.alarmVerification,
                                           a.altAlarmVerification,
                                           a.preAlarm,
                                           a.altPreAlarm,
                                           a.model,
                                           a.personality,
                                           a.sensitivity != 0 ? a.sensitivity : d.sensitivity,
                                           a.altSensitivity != 0 ? a.altSensitivity : d.altSensitivity,
                                           ccu,
                                           tav,
                                           cab,
                                           slot,
                                           address};
    const std::string set = sfield::kLoopNumber + " = ?1, " + sfield::kSerialNumber + " = ?2, " +
                            sfield::kBase + " = ?3, " + sfield::kAlarmVerification + " = ?4, " +
                            sfield::kAltAlarmVerification + " = ?5, " + sfield::kPreAlarm + " = ?6, " +
                            sfield::kAltPreAlarm + " = ?7, " + sfield::kModel + " = ?8, " +
                            sfield::kPersonalityCode +
                            " "
                            "= ?9, " +
                            sfield::kSensitivity + " = ?10, " + sfield::kAltSensitivity + " = ?11, " +
                            sfield::kCcuIndex + " = ?12, " + sfield::kTavIndex + " = ?13";
    const std::string key = " WHERE " + sfield::kCabinetNumber + " = ?14 AND " + sfield::kSlotPosition +
                            " = ?15 AND " + sfield::kDeviceAddress + " = ?16 AND " + sfield::kFunctionFlag +
                            " = 'L'";
    // Without an expected device the row is inserted straight away; with one, the insert is the
    // fallback for a row that no longer exists in the table. The group and base settings start at
    // 0 in a new row and are filled in further down.
    if (!e || ExecWork("UPDATE \"SENSOR.DB\" SET " + set + key, values) == 0) {
        ExecWork("INSERT INTO \"SENSOR.DB\" (" + sfield::kLoopNumber + ", " + sfield::kSerialNumber + ", " +
                     sfield::kBase + ", " + sfield::kAlarmVerification + ", " +
                     sfield::kAltAlarmVerification + ", " + sfield::kPreAlarm + ", " + sfield::kAltPreAlarm +
                     ", " + sfield::kModel + ", " + sfield::kPersonalityCode + ", " + sfield::kSensitivity +
                     ", " + sfield::kAltSensitivity + ", " + sfield::kCcuIndex + ", " + sfield::kTavIndex +
                     ", " + sfield::kCabinetNumber + ", " + sfield::kSlotPosition + ", " +
                     sfield::kDeviceAddress + ", " + sfield::kFunctionFlag + ", " + sfield::kGroupNumber +
                     ", " + sfield::kFollowLocalAlarm + ", " + sfield::kFollowAlarmVerification + ", " +
                     sfield::kFollowLocalPrealarm + ", " + sfield::kDeviceAlarmOverrides + ", " +
                     sfield::kSaLocalAlarm + ", " + sfield::kSaAlarmVerification + ", " +
                     sfield::kSaLocalPrealarm + ", " + sfield::kSupervisoryDuctDetector +
                     ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, 'L', "
                     "0, 0, 0, 0, 0, 0, 0, 0, 0)",
                 values);
    }
    WriteObject(w, address, address, ccu, tav);

    // Group and base defaults.
    int group = 0;
    // Only bases 1 and 3 take a group and the card's base defaults. For other bases the group
    // stays 0 and the follow settings of an existing row are left as they are.
    if (a.base == 1 || a.base == 3) {
        // The detector reports the group by its index on the loop, while SENSOR.DB stores the
        // group's UniqueIndex, so the number is translated here and not copied.
        auto g =
            db::OpenBound(kWorkDatabase,
                          "SELECT \"UniqueIndex\" FROM \"CorvelGroups.DB\" WHERE \"Cabinet Number\" = ?1 AND "
                          "\"Slot Position\" = ?2 AND \"Loop\" = ?3 AND \"Group_Index_no\" = ?4",
                          {a.cabinet, a.slot, loop, a.groupNumber});
        if (!g->IsEmpty())
            group = FieldInt(g->Fields(0));
        else {
            // The reported group does not exist in the project. The detector is accepted with
            // group 0, and the reported number is cleared in the table now and in the list after
            // the commit, so both agree.
            ExecWork(
                "UPDATE \"ACTSENS.DB\" SET \"Group_Number\" = 0 WHERE \"Cabinet Number\" = ?1 AND "
                "\"Slot Position\" = ?2 AND \"Loop Number\" = ?3 AND \"Short Address\" = ?4",
                {a.cabinet, a.slot, loop, a.shortAddress});
            w.groupCleared.push_back(a.shortAddress);
        }
        auto b =
            db::OpenBound(kWorkDatabase,
                          "SELECT \"relay_local_alarm\", \"relay_local_verify\", \"relay_local_prealarm\", "
                          "\"relay_device_override\", \"sounder_local_alarm\", \"sounder_local_verify\", "
                          "\"sounder_local_prealarm\" FROM \"BaseLoopDefs.DB\" WHERE \"Cabinet Number\" = ?1 "
                          "AND \"Slot Position\" = ?2",
                          {cab, slot});
        // Follow_local_alarm, Follow_alarm_verification, Follow_local_prealarm, Device_alarm_overrides,
        // SA_local_alarm, SA_alarm_verification, SA_local_prealarm.
        std::array<bool, 7> f{};
        const bool relay = a.base == 1;
        if (!b->IsEmpty()) {
            // Fields are read by position, so the order of the SELECT above matters: 0 to 3 are
            // the relay columns, used for base 1, and 4 to 6 the sounder columns, used for base 3.
            auto B = [&](int i) { return b->Fields(i).AsBoolean(); };
            if (relay)
                f = {B(0), B(1), B(2), B(3), false, false, false};
            else
                f = {false, false, false, false, B(4), B(5), B(6)};
        } else {
            // The first accepted detector with such a base creates the card's defaults row, so
            // later ones on the same card find it.
            ExecWork(
                "INSERT INTO \"BaseLoopDefs.DB\" (\"Cabinet Number\", \"Slot Position\", "
                "\"relay_local_alarm\", "
                "\"relay_local_verify\", \"relay_local_prealarm\", \"relay_device_override\", "
                "\"sounder_local_alarm\", \"sounder_local_verify\", \"sounder_local_prealarm\", "
                "\"sounder_device_override\") VALUES (?1, ?2, 1, 0, 0, 0, 1, 1, 1, 0)",
                {cab, slot});
            f = {true, false, false, false, !relay, !relay, !relay};
        }
        ExecWork("UPDATE \"SENSOR.DB\" SET " + sfield::kFollowLocalAlarm + " = ?1, " +
                     sfield::kFollowAlarmVerification + " = ?2, " + sfield::kFollowLocalPrealarm + " = ?3, " +
                     sfield::kDeviceAlarmOverrides + " = ?4, " + sfield::kSaLocalAlarm + " = ?5, " +
                     sfield::kSaAlarmVerification + " = ?6, " + sfield::kSaLocalPrealarm + " = ?7, " +
                     sfield::kSupervisoryDuctDetector + " = ?8 WHERE " + sfield::kCabinetNumber +
                     " = ?9 AND " + sfield::kSlotPosition + " = ?10 AND " + sfield::kDeviceAddress +
                     " = ?11 AND " + sfield::kFunctionFlag + " = 'L'",
                 {f[0], f[1], f[2], f[3], f[4], f[5], f[6], false, cab, slot, address});
    }
    // Runs for every base, so an existing row loses a former group when the reported detector has
    // none that applies.
    ExecWork("UPDATE \"SENSOR.DB\" SET " + sfield::kGroupNumber + " = ?1 WHERE " + sfield::kCabinetNumber +
                 " = ?2 AND " + sfield::kSlotPosition + " = ?3 AND " + sfield::kDeviceAddress + " = ?4 AND " +
                 sfield::kFunctionFlag + " = 'L'",
             {group, cab, slot, address});
    SetActualState(w, a, 1);
    w.touched.emplace(kMapDetector, address);
    return true;
}

// Writes the module and, when it belongs to a pair, its other half in the same transaction, so
// that a pair is never stored by halves. The device pointers refer to the mapping's lists, which
// stay unchanged until the commit: e and ep keep telling the addresses from before any move made
// here.
bool TCorvelAccept::AcceptModule(Work& w, const TADevice& a, const DualPartners& p, int address,
                                 int personality, const std::string& deviceType) {
    const int cab = mapping_.Cabinet, slot = mapping_.Slot, loop = mapping_.Loop;
    const TEDevice* e = p.expected;
    const TEDevice* ep = p.expectedPartner;
    const TADevice* ap = p.actualPartner;
    const int old = e ? e->deviceAddress : 0;
    const int epAddress = ep ? ep->deviceAddress : 0;
    // The same rule as for detectors: an occupied target is settled by the swap, a free one by the
    // move below, and in that case the old key is released.
    const bool taken = Used(maps_.Address, address);
    ResolveAddressConflict(w, kMapModule, old, address);
    if (e && old != address && !taken) {
        MoveDevice(w, kMapModule, old, address);
        SetUsed(maps_.Address, old, false);
    }
    SetUsed(maps_.Address, address, true);
    // The index pair of this half is taken now, because the partner's lookup further down
    // overwrites the remembered Tav Index.
    const int ccu = funcs_.LookupDeviceType(deviceType);
    const int tav = funcs_.RememberedTavIndex();
    if (ccu < 0 || deviceType.empty())
        throw ELoopDeviceError("No device type of the library fits model " + a.model + ".");

    // Stays 0 when neither branch below applies, and then no partner is written.
    int pair = 0;
    int partnerPersonality = 0;
    std::string partnerType;
    if (e && e->dualAddress != 0) {
        // An expected pair keeps its number. The partner's type starts from the expected partner
        // and is chosen again without asking, with the reported partner's model and personality
        // when there is one.
        pair = e->dualAddress;
        partnerPersonality = ep ? ep->personality : 0;
        partnerType = ep ? ep->deviceType : "";
        ChooseDeviceType(true, partnerPersonality, partnerType, ep && !ep->dualPrimary,
                         ap ? ap->model : a.model, ap ? ap->personality : 0, ap ? ap->deviceAddress : 0,
                         ap ? ap->dualAddress : 0);
    } else if (!e && a.dualAddress != 0) {
        // A pair new to the project gets the first free number of the card, not the reported dual
        // address. It is marked in maps_ at once; if the accept fails later, Run restores the map
        // and the number is free again.
        pair = TCommonDeviceFuncs::FindFreeDualNumber(maps_);
        if (pair < 0) throw ELoopDeviceError("No free dual pair number is left on this card.");
        maps_.DualPair[static_cast<std::size_t>(pair)] = 1;
        // A first half needs a second-half type for its partner, so the lookup goes through the
        // reported first half, which is this module. For a second half the partner is the first
        // half: some models have a fixed type and personality for it, the others are looked up by
        // model.
        if (a.dualPrimary) {
            ChooseDeviceType(true, partnerPersonality, partnerType, true, ap ? ap->model : a.model,
                             ap ? ap->personality : 0, ap ? ap->deviceAddress : 0, a.dualAddress);
        } else if (a.model == "CRVA-WTM") {
            partnerType = "WATERFLOW";
            partnerPersonality = 2;
        } else if (a.model == "CRVA-270P" || a.model == "CRVC-270PB") {
            partnerType = "STAGEONE";
            partnerPersonality = 4;
        } else {
            ChooseDeviceType(true, partnerPersonality, partnerType, false, ap ? ap->model : a.model,
                             ap ? ap->personality : 0, ap ? ap->deviceAddress : 0, a.dualAddress);
        }
    }

    // One module row from its actual row.
    auto writeModule = [&](const TADevice& src, int at, int pers, int ccuIndex, int tavIndex, bool primary,
                           bool verification, bool existing) {
        const std::vector<db::Value> v = {loop,
                                          src.serial,
                                          verification && src.modAlarmVerification,
                                          verification && src.modAltAlarmVerification,
                                          src.model,
                                          primary,
                                          src.standaloneAlarm,
                                          src.maxDeltaCount,
                                          src.timer,
                                          pers,
                                          ccuIndex,
                                          tavIndex,
                                          pair,
                                          cab,
                                          slot,
                                          at};
        if (!existing ||
            ExecWork("UPDATE \"MODULE.DB\" SET " + mfield::kLoopNumber + " = ?1, " + mfield::kSerialNumber +
                         " = ?2, " + mfield::kAlarmVerification + " = ?3, " + mfield::kAltAlarmVerification +
                         " = ?4, " + mfield::kModel + " = ?5, " + mfield::kDualPrimary + " = ?6, " +
                         mfield::kStandaloneAlarm + " = ?7, " + mfield::kMaxDeltaCount + " = ?8, " +
                         mfield::kTimer + " = ?9, " + mfield::kPersonalityCode + " = ?10, " +
                         mfield::kCcuIndex + " = ?11, " + mfield::kTavIndex + " = ?12, " +
                         mfield::kDualAddress + " = ?13 WHERE " + mfield::kCabinetNumber + " = ?14 AND " +
                         mfield::kSlotPosition + " = ?15 AND " + mfield::kDeviceAddress + " = ?16 AND " +
                         mfield::kFunctionFlag + " = 'L'",
                     v) == 0)
            ExecWork(
                "INSERT INTO \"MODULE.DB\" (" + mfield::kLoopNumber + ", " + mfield::kSerialNumber + ", " +
                    mfield::kAlarmVerification + ", " + mfield::kAltAlarmVerification + ", " +
                    mfield::kModel + ", " + mfield::kDualPrimary + ", " + mfield::kStandaloneAlarm + ", " +
                    mfield::kMaxDeltaCount + ", " + mfield::kTimer + ", " + mfield::kPersonalityCode + ", " +
                    mfield::kCcuIndex + ", " + mfield::kTavIndex + ", " + mfield::kDualAddress + ", " +
                    mfield::kCabinetNumber + ", " + mfield::kSlotPosition + ", " + mfield::kDeviceAddress +
                    ", " + mfield::kFunctionFlag +
                    ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, 'L')",
                v);
        WriteObject(w, at, at, ccuIndex, tavIndex);
        w.touched.emplace(kMapModule, at);
    };
    writeModule(a, address, personality, ccu, tav, a.dualAddress != 0 && a.dualPrimary, true, e != nullptr);
    SetActualState(w, a, 1);

    if (pair != 0) {
        // The expected partner may have been moved by the first half's swap.
        const int epNow = ep && epAddress == address ? old : epAddress;
        int partnerAddress = ap ? ap->deviceAddress : 0;
        if (ep) {
            // The reported partner's address is preferred, then the place the expected partner has
            // now. If neither lies in the loop's module range, one is picked, and this question
            // comes up while the transaction is open.
            if (partnerAddress == 0) partnerAddress = epNow;
            if (!InModuleRange(loop, partnerAddress)) {
                partnerAddress = PickDeviceAddress(0, kMapModule, AutoAddress);
                if (partnerAddress < 0) throw NoFreeAddress{};
                // A cancel here also drops the first half: Run leaves the whole change uncommitted
                // and restores the maps.
                if (partnerAddress == 0) return false;
            }
        } else if (partnerAddress == 0) {
            partnerAddress = TCommonDeviceFuncs::FindFreeAddress(maps_, loop, kModuleKind, 0, false);
            // A pair without its second half would be a broken device: the whole accept is dropped.
            if (partnerAddress < 0) throw NoFreeAddress{};
        }
        // The address of the first half is already marked as used, so the partner's placement is
        // judged against the state after that half was written.
        const bool partnerTaken = Used(maps_.Address, partnerAddress);
        ResolveAddressConflict(w, kMapModule, epNow, partnerAddress);
        if (ep && epNow != partnerAddress && !partnerTaken && epNow != 0) {
            MoveDevice(w, kMapModule, epNow, partnerAddress);
            SetUsed(maps_.Address, epNow, false);
        }
        SetUsed(maps_.Address, partnerAddress, true);
        const int pccu = funcs_.LookupDeviceType(partnerType);
        const int ptav = funcs_.RememberedTavIndex();
        if (pccu < 0 || partnerType.empty())
            throw ELoopDeviceError("No device type of the library fits the partner of model " + a.model +
                                   ".");
        TADevice src = ap ? *ap : a;
        // With no reported partner the other half is made from this module: same model, serial
        // number and timer, but the opposite primary flag. If this half is primary, the partner
        // row is written as not primary.
        if (!ap) src.dualPrimary = !a.dualPrimary;
        writeModule(src, partnerAddress, partnerPersonality, pccu, ptav, src.dualPrimary, false,
                    ep != nullptr);
        if (ap) SetActualState(w, *ap, 1);
    }
    return true;
}

// Confirms an expected device as the reported one by writing the reported serial number to its row
// and state 2 to the actual device. Address, type and settings of the expected row are not
// changed. CommittedShortAddress tells the caller which device was handled, which for a second
// half may be its first half.
bool TCorvelAccept::CommitExpected(int shortAddress, bool byAddress, bool sheetVisible,
                                   int shownExpectedAddress) {
    CommittedShortAddress = shortAddress;
    const TADevice* a = mapping_.ActualAt(shortAddress);
    if (!a) return false;
    if (a->kind == kMapDetector) {
        const TEDevice* e = nullptr;
        // The expected device shown in the sheet takes precedence over the matched one, so the
        // user can commit to a device the matching did not pick. If the shown address holds no
        // detector, the match is used.
        if (sheetVisible && shownExpectedAddress != 0) {
            const auto [i, unused] = mapping_.FindExpectedByAddresses(shownExpectedAddress, -1);
            (void)unused;
            if (i >= 0 && mapping_.Expected[static_cast<std::size_t>(i)].kind == kMapDetector)
                e = &mapping_.Expected[static_cast<std::size_t>(i)];
        }
        if (!e) e = mapping_.GetMatchedExpected(shortAddress, byAddress);
        if (!e) return false;
        const int address = e->deviceAddress;
        return Run("Committing the detector", [&](Work& w) {
            ExecWork("UPDATE \"SENSOR.DB\" SET " + sfield::kSerialNumber + " = ?1 WHERE " +
                         sfield::kCabinetNumber + " = ?2 AND " + sfield::kSlotPosition + " = ?3 AND " +
                         sfield::kDeviceAddress + " = ?4 AND " + sfield::kFunctionFlag + " = 'L'",
                     {a->serial, mapping_.Cabinet, mapping_.Slot, address});
            SetActualState(w, *a, 2);
            w.touched.emplace(kMapDetector, address);
            return true;
        });
    }
    // Matching by serial number, a second half commits through its first half.
    if (!byAddress && a->dualAddress != 0 && !a->dualPrimary)
        for (const TADevice& o : mapping_.Actual)
            if (o.kind == kMapModule && o.dualAddress == a->dualAddress && o.dualPrimary) {
                a = &o;
                CommittedShortAddress = o.shortAddress;
                break;
            }
    // Without a sheet the expected module is looked for at the address the device reports, so a
    // module that has none at that address is not committed.
    const int address = sheetVisible ? (shownExpectedAddress != 0 ? shownExpectedAddress : a->deviceAddress)
                                     : a->deviceAddress;
    const TEDevice* e = nullptr;
    for (const TEDevice& x : mapping_.Expected)
        if (x.kind == kMapModule && x.deviceAddress == address) e = &x;
    const TEDevice* ep = nullptr;
    // Only a second half is taken as expected partner here; its serial number is then written
    // along with that of the first half.
    if (e && e->dualAddress != 0)
        for (const TEDevice& x : mapping_.Expected)
            if (x.kind == kMapModule && x.dualAddress == e->dualAddress && &x != e && !x.dualPrimary) ep = &x;
    const TADevice* ap = nullptr;
    if (a->dualAddress != 0)
        for (const TADevice& o : mapping_.Actual)
            if (&o != a && o.kind == kMapModule && o.dualAddress == a->dualAddress &&
                o.dualPrimary != a->dualPrimary)
                ap = &o;
    // A single module cannot stand for an expected pair, since the other half would stay without a
    // counterpart; the user is told why.
    if (e && a->dualAddress == 0 && e->dualAddress != 0) {
        ui::Prompt().ShowMessage(kDualSingleText);
        return false;
    }
    // The halves must have the same role, otherwise the serial number would be written to the
    // wrong half. This is refused without a message.
    if (e && a->dualAddress != 0 && a->dualPrimary != e->dualPrimary) return false;
    if (!e) return false;
    return Run("Committing the module", [&](Work& w) {
        // exp may be null, and then only the state is written. An equal serial number needs no
        // UPDATE and no reload of the expected device.
        auto commitOne = [&](const TADevice& act, const TEDevice* exp) {
            SetActualState(w, act, 2);
            if (exp && exp->serial != act.serial) {
                ExecWork("UPDATE \"MODULE.DB\" SET " + mfield::kSerialNumber + " = ?1 WHERE " +
                             mfield::kCabinetNumber + " = ?2 AND " + mfield::kSlotPosition + " = ?3 AND " +
                             mfield::kDeviceAddress + " = ?4 AND " + mfield::kFunctionFlag + " = 'L'",
                         {act.serial, mapping_.Cabinet, mapping_.Slot, exp->deviceAddress});
                w.touched.emplace(kMapModule, exp->deviceAddress);
            }
        };
        if (ep) {
            // The list may be older than the table. If the partner's row is gone by now, the
            // commit is dropped before either half is written.
            auto row =
                db::OpenBound(kWorkDatabase,
                              "SELECT 1 FROM \"MODULE.DB\" WHERE " + mfield::kCabinetNumber + " = ?1 AND " +
                                  mfield::kSlotPosition + " = ?2 AND " + mfield::kDeviceAddress +
                                  " = ?3 AND " + mfield::kFunctionFlag + " = 'L'",
                              {mapping_.Cabinet, mapping_.Slot, ep->deviceAddress});
            if (row->IsEmpty()) return false;
        }
        commitOne(*a, e);
        if (ap) commitOne(*ap, ep);
        return true;
    });
}

// Moves the matched expected device to an address the user picks; the reported device serves only
// to find it. A dual half moves alone, as the pair hangs together by its pair number and not by
// address.
bool TCorvelAccept::ChangeExpectedAddress(int shortAddress, bool byAddress) {
    const TADevice* a = mapping_.ActualAt(shortAddress);
    const TEDevice* e = mapping_.GetMatchedExpected(shortAddress, byAddress);
    if (!a || !e) return false;
    const int kind = e->kind;
    const int old = e->deviceAddress;
    const int chosen = PickDeviceAddress(old, kind, false);
    if (chosen < 0) {
        ReportNoFreeAddress();
        return false;
    }
    // 0 is a cancel and the old address means no change; neither starts a transaction, and neither
    // shows a message.
    if (chosen == 0 || chosen == old) return false;
    return Run("Changing the device address", [&](Work& w) {
        // From 130 to an occupied 140 the two devices swap and both keys stay in use. To a free
        // 140 the device moves alone, 130 is released and 140 is marked.
        if (Used(maps_.Address, chosen)) {
            ResolveAddressConflict(w, kind, old, chosen);
        } else {
            MoveDevice(w, kind, old, chosen);
            SetUsed(maps_.Address, old, false);
            SetUsed(maps_.Address, chosen, true);
        }
        return true;
    });
}

// Accepts the reported devices one by one, each in its own transaction, so a failure or refusal of
// one leaves those already written in place. The result counts successful calls: the half of a
// pair written along with its partner is visited again in its own turn.
int TCorvelAccept::AcceptAll(bool byAddress) {
    // The short addresses are collected first, because an accept changes the lists and may reload
    // them after an error, which would break a loop running over the list itself. An address that
    // has vanished meanwhile makes AcceptActual return false.
    std::vector<int> shorts;
    shorts.reserve(mapping_.Actual.size());
    for (const TADevice& a : mapping_.Actual) shorts.push_back(a.shortAddress);
    TAcceptTablesHeld held;
    int written = 0;
    for (const int sa : shorts) written += AcceptActual(sa, byAddress) ? 1 : 0;
    return written;
}

// Works like AcceptAll: addresses collected first, tables held open, one transaction per device.
// No sheet is involved, so detectors go by their match and modules by the address they report.
// When matching by serial number, both halves of a pair lead to the first half, so such a pair can
// count twice.
int TCorvelAccept::CommitAll(bool byAddress) {
    std::vector<int> shorts;
    shorts.reserve(mapping_.Actual.size());
    for (const TADevice& a : mapping_.Actual) shorts.push_back(a.shortAddress);
    TAcceptTablesHeld held;
    int written = 0;
    for (const int sa : shorts) written += CommitExpected(sa, byAddress, false, 0) ? 1 : 0;
    return written;
}

}  // namespace qor::loopdevices
