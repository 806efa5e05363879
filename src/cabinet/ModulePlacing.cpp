// Placing, replacing and removing a slot's module: the types a slot accepts, the limits, and the change
// itself in one transaction.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "cabinet/CabinetModules.h"
#include "cabinet/CabinetModulesDetail.h"
#include "cabinet/CabinetRowWrites.h"
#include "cabinet/Dialer.h"
#include "core/CodeVersions.h"
#include "core/ObjectRows.h"
#include "core/ProjectQueries.h"
#include "core/RowMaintenance.h"
#include "core/SharedTableFields.h"
#include "core/VersionCompatibility.h"

namespace qor::cabinet {

namespace ofield = core::objectfield;
namespace dovfield = core::dovfield;
namespace cabinetfield = core::cabinetfield;

using namespace detail;
using db::Value;

// Adds up the loops of the loop controllers in the cabinet's hardware layer. A two-loop model
// marked dual and a single-loop one give 2 + 1 = 3. CheckModuleLimits compares this sum with the
// limit.
int CabinetModules::CabinetLoopCount(int c) const {
    const auto& n = settings_.names;
    int count = 0;
    for (const auto& r : Slots(c, "L")) {
        if (!n.IsLoopController(r.type)) continue;
        int loops = 1;
        // Models outside these three count as one loop without a look at LPC.DB. For these three
        // the stored flag decides, and a controller that has no LPC.DB row yet counts as one.
        if (r.type == mt::kFrel || r.type == mt::kFrel1 || r.type == mt::kVunDual) {
            auto q = Select(kWork,
                            "SELECT \"Dual Loop Flag\" FROM \"LPC.DB\" WHERE \"Cabinet Number\" = ?1 AND "
                            "\"Slot Position\" = ?2",
                            {c, r.slot}, session_);
            if (!q->IsEmpty()) {
                q->First();
                if (q->Fields(0).AsBoolean()) loops = 2;
            }
        }
        count += loops;
    }
    return count;
}

// Returns the refusal text, or an empty string when the module may be placed. The counts come from
// the stored rows, so the module about to be replaced is still among them; ChangeModule therefore
// calls this before it writes anything.
std::string CabinetModules::CheckModuleLimits(int c, std::string_view next, std::string_view previous) const {
    const auto& n = settings_.names;
    if (n.IsLoopController(next)) {
        // The need is the loops in place plus those of the new module, less those of the outgoing
        // one. With 4 loops in the cabinet, a Q-VUND replacing a Q-VUNS needs 4 + 2 - 1 = 5.
        int need = CabinetLoopCount(c) + ((Contains(next, mt::kFrel) || next == mt::kVunDual) ? 2 : 1);
        // The outgoing controller is still in the count above, so its share is taken off here. A
        // previous module that is no loop controller matches neither branch and earns no credit.
        if (previous == mt::kFrel || previous == mt::kVunDual || previous == mt::kFrel1)
            need -= 2;
        else if (mt::IsTolk(previous) || previous == mt::kVunSingle || previous == n.quil ||
                 previous == n.quil1)
            need -= 1;
        if (need > kMaxLoopsPerCabinet)
            return "The maximum number of " + n.quil + "/Q-FREL/Q-TOLK/Q-TOLK1/Q-VUNS/Q-VUND/" + n.quil1 +
                   "/Q-FREL1 (" + std::to_string(kMaxLoopsPerCabinet) + ") has been reached.";
        return "";
    }
    // The statements passed in are plain COUNT queries, which yield one row even when nothing
    // matches, so the result is read without a test for emptiness.
    auto countIn = [&](const std::string& sql, const std::vector<Value>& p) {
        auto q = Select(kWork, sql, p, session_);
        q->First();
        return q->Fields(0).AsInteger();
    };
    if (next == mt::kAccessController) {
        // The comparison is "at least" because the new module is not stored yet: with the maximum
        // already in place, one more would exceed it. When the limit is switched off, the count is
        // not run.
        if (!settings_.kelLimitOff &&
            countIn("SELECT COUNT(*) FROM \"DOV.DB\" WHERE " + dovfield::kCabinetNumber + " = ?1 AND " +
                        dovfield::kDovType + " = ?2",
                    {c, mt::kAccessController}) >= kMaxKelPerCabinet)
            return "The maximum number of Q-KEL (" + std::to_string(kMaxKelPerCabinet) +
                   ") s for this cabinet has been reached.";
        return "";
    }
    // Both dialer types share one limit, and the query has no cabinet condition because the limit
    // is for the project.
    if (next == mt::kDialer || next == mt::kPagingDialer) {
        if (countIn("SELECT COUNT(*) FROM \"DOV.DB\" WHERE " + dovfield::kDovType + " IN (?1, ?2)",
                    {mt::kDialer, mt::kPagingDialer}) >= kMaxDialersPerProject)
            return "The maximum number of PARLON(P)s (" + std::to_string(kMaxDialersPerProject) +
                   ") for this project has been reached.";
        return "";
    }
    // One row anywhere in ASM.DB is enough; it need not belong to this cabinet.
    if (mt::IsAmplifier(next)) {
        if (countIn("SELECT COUNT(*) FROM \"ASM.DB\"", {}) == 0)
            return "Amplifiers require at least one Q-HEB in cabinet network.";
        return "";
    }
    if (next == mt::kPowerSupply) {
        if (countIn("SELECT COUNT(*) FROM \"DOV.DB\" WHERE " + dovfield::kCabinetNumber + " = ?1 AND " +
                        dovfield::kDovType + " = ?2",
                    {c, mt::kPowerSupply}) >= kMaxBoosterSupplies)
            return "The maximum number of booster power supplies (" + std::to_string(kMaxBoosterSupplies) +
                   ") for this cabinet has been reached.";
    }
    return "";
}

// Works in two stages. The slot's position, neighbours and present module first give a list of
// names, then the library's types are filtered by that list, the market and the free width. The
// result is in name order, with "None" added at the end where an empty slot is allowed. A slot
// without a row accepts nothing.
std::vector<std::string> CabinetModules::LegalTypes(int c, int s, std::string_view flag) const {
    auto row = Slot(c, s, flag);
    if (!row) return {};
    const std::string T = row->type;
    const int R = row->rail;
    const bool ann = CabinetField(c, cabinetfield::kCabinetType) == mt::kAnnunciatorSeries;
    const std::string rail1 = CabinetField(c, cabinetfield::kRail1Type);
    // On an annunciator, slots after the first are measured from the slot before them. For slot 5
    // with the next module at 8, the span is 8 - 4 = 4 instead of 3.
    const int adj = (ann && s != 1) ? -1 : 0;
    // An empty string means that the slot has no row, which the rules below tell apart from a row
    // holding "None".
    auto hardwareAt = [&](int slot) {
        auto h = Slot(c, slot, "L");
        return h ? h->type : std::string();
    };
    // The free span: slots from here to the next occupied slot of the rail and layer.
    auto freeSpan = [&](int slot, std::string_view f) {
        // `last` is the highest slot number of the rail. Numbers on rail 2 continue after those of
        // rail 1, so both counts are added, while rail 3 has a fixed offset of 14.
        int last = 0;
        if (R == 1)
            last = RailTypeSlotCount(rail1);
        else if (R == 2)
            last = RailTypeSlotCount(rail1) + RailTypeSlotCount(CabinetField(c, cabinetfield::kRail2Type));
        else if (R == 3)
            last = RailTypeSlotCount(CabinetField(c, cabinetfield::kRail3Type)) + 14;
        auto q = Select(kWork,
                        "SELECT MIN(" + dovfield::kSlotPosition + ") FROM \"DOV.DB\" WHERE " +
                            dovfield::kCabinetNumber + " = ?1 AND " + dovfield::kSlotPosition + " > ?2 AND " +
                            dovfield::kFunctionFlag + " = ?3 AND " + dovfield::kRailSegment + " = ?4 AND " +
                            dovfield::kDovType + " <> 'None'",
                        {c, slot, Value(f), R}, session_);
        q->First();
        // MIN over no rows is NULL, meaning that the rest of the rail is free. From slot 3 with
        // `last` 9 that gives 7 slots; with the next module at 6 it gives 3.
        if (q->Fields(0).IsNull()) return last - slot + 1;
        return static_cast<int>(q->Fields(0).AsInteger()) - slot;
    };
    std::vector<std::string> list;
    // `allow` tells how `list` is read: true makes it the types offered, false the types withheld.
    // `addNone` puts "None" into the list, and so has the opposite effect under each reading.
    bool allow = true, addNone = true;
    int maxSlots = 0;
    if (flag == "L") {
        // A two-slot amplifier already holds its second slot, so its width is taken as 2 without
        // measuring.
        maxSlots = mt::IsTwoSlotAmplifier(T) ? 2 : freeSpan(s + adj, "L");
        // This makes the list non-empty, so the "everything but" rule further down does not apply
        // to slot 3: an ordinary slot there is offered the power supply and "None".
        if (s == 3 && !ann) list.emplace_back(mt::kPowerSupply);
        // A CPU can be exchanged for another CPU of the same cabinet kind, but "None" is not
        // offered, so the slot cannot be emptied from this list. The assignment also drops the
        // power supply if it was put in above.
        if (mt::IsCpu(T)) {
            if (ann)
                list.emplace_back(mt::kAnnunciatorCpu);
            else
                list = Names({mt::kCpu, mt::kCpu1, mt::kCpu3});
            addNone = false;
        } else if (T == mt::kAudioSource || T == mt::kFirePhoneUnit || T == mt::kAmplifierHalf90 ||
                   T == mt::kAmplifierHalfU95 || T == mt::kAmplifierHalf95) {
            // These modules are offered nothing but their own type, and no "None", except that
            // slot 3 keeps the power supply added above.
            list.push_back(T);
            addNone = false;
        } else if (ann && s != 1) {
            // Annunciator slots fill from left to right, so what is offered depends on the
            // neighbours on both sides.
            const std::string P = hardwareAt(s - 1);
            // Behind an empty slot nothing can be placed, which prevents gaps. Slot 4 is exempt
            // and goes on to the rail rules even when slot 3 is empty.
            if (P == kNone && s != 4) {
                list.push_back(kNone);
                addNone = false;
            } else {
                const std::string N = hardwareAt(s + 1);
                // With a module standing after this one, "None" is withheld, since emptying the
                // slot would leave a gap in the row.
                if (!N.empty() && N != kNone) addNone = false;
                if (mt::IsAnnunciatorDisplayRail(rail1))
                    list.emplace_back(mt::kAnnSm);
                else if (rail1 == "EV1" || rail1 == "EV2")
                    list.emplace_back(mt::kEvDvr);
                else if (rail1 == "EV3" || rail1 == "EV Custom") {
                    // Keeps `kAnnSm` modules ahead of `kEvDvr` ones: after a `kEvDvr`, or beyond
                    // slot 7, just `kEvDvr` fits.
                    if (s > 7 || P == mt::kEvDvr)
                        list.emplace_back(mt::kEvDvr);
                    else {
                        list.emplace_back(mt::kAnnSm);
                        // A `kEvDvr` here would stand before the `kAnnSm` that follows, so it is
                        // withheld in that case.
                        if (N != mt::kAnnSm) list.emplace_back(mt::kEvDvr);
                    }
                }
            }
        }
        // No special rule matched, so this is an ordinary slot: the list turns into the types that
        // have fixed places elsewhere, and the remaining library types are offered.
        if (list.empty() && addNone) {
            allow = false;
            list = Names({mt::kCpu, mt::kCpu1, mt::kCpu3, mt::kAnnunciatorCpu, mt::kAmplifierHalf90,
                          mt::kAmplifierHalf95, mt::kAmplifierHalfU95, mt::kAudioSource, mt::kFirePhoneUnit,
                          mt::kAnnSm, mt::kEvDvr});
            // "None" has to stay out of a list of withheld types; in it, it would stop the user
            // from emptying the slot.
            addNone = false;
        }
    } else {
        // The first operator slot of an annunciator has a fixed width of 4; elsewhere the free
        // span of the operator layer counts.
        maxSlots = (ann && s == 1) ? 4 : freeSpan(s + adj, "A");
        if (s == 1) {
            // On EV1 and EV2 rails no display is added, which leaves "None" as the sole choice for
            // the first slot.
            if (rail1 != "EV1" && rail1 != "EV2") {
                const bool ev = rail1 == "EV3" || rail1 == "EV Custom";
                list.emplace_back(mt::kDisplay);
                if (!ev) list.emplace_back(mt::kDisplayXl);
                list.emplace_back(mt::kDisplayAu);
                if (!ev) list.emplace_back(mt::kDisplayAu2);
            }
        } else {
            // An operator card depends on the hardware behind it. Over an empty or missing
            // hardware slot, an audio source or a fire phone unit, neither branch applies and just
            // "None" remains.
            const std::string H = hardwareAt(s);
            if (ann && H == mt::kEvDvr) {
                list.push_back("12SW/24LED");
                addNone = false;
            } else if (H != kNone && H != mt::kAudioSource && H != mt::kFirePhoneUnit && !H.empty()) {
                // Over other hardware any card may go except the displays, which belong in slot 1.
                allow = false;
                list = Names({mt::kDisplay, mt::kDisplayXl, mt::kDisplayAu, mt::kDisplayAu2});
                addNone = false;
            }
        }
    }
    if (addNone) list.push_back(kNone);
    std::vector<std::string> result;
    // Only the types of the project's market: a row shows when its "Market Key" shares a bit with the
    // market's (a row without a key is for every market).
    auto q =
        Select(kGlobal,
               "SELECT \"DOV Type\", \"Number of Slots\" FROM \"DOVTYPE.DB\" WHERE \"Function Flag\" = ?1 "
               "AND (\"Market Key\" IS NULL OR (\"Market Key\" & ?2) <> 0) ORDER BY \"DOV Type\"",
               {Value(flag), settings_.marketKeyMask}, session_);
    std::set<std::string> listed(list.begin(), list.end());
    for (q->First(); !q->Eof(); q->Next()) {
        const std::string t = q->Fields(0).AsString();
        // Skips a type when its presence in the list disagrees with the reading: an unlisted type
        // when the list is what is offered, a listed one when it is what is withheld.
        if (allow != (listed.count(t) > 0)) continue;
        // A type that takes no slot is a device on an access-control module's bus, never a rail module.
        const std::int64_t slots = q->Fields(1).AsInteger();
        // A four-slot type is dropped when three slots are free, so a chosen module does not reach
        // into its neighbour.
        if (slots < 1 || slots > maxSlots) continue;
        result.push_back(t);
    }
    // "None" is no library type; it is offered whenever the rules allow an empty slot: named among the
    // types offered, or, for a hardware slot that takes every type but some, not among those (the road by
    // which a user removes a module from a rail slot).
    const bool emptyAllowed = allow ? listed.count(kNone) > 0 : flag == "L" && listed.count(kNone) == 0;
    if (emptyAllowed && std::find(result.begin(), result.end(), kNone) == result.end())
        result.push_back(kNone);
    return result;
}

// Tests everything that can refuse the change first, then clears what the old module owned,
// rewrites the slot row, adjusts the neighbouring rows and adds the new module's own rows. Later
// steps rely on the row already holding the new type. A refusal comes back in the result, while a
// missing slot or unknown type throws.
ModuleChange CabinetModules::ChangeModule(int c, int s, std::string_view flag, std::string_view next) {
    ModuleChange result;
    auto oldRow = Slot(c, s, flag);
    if (!oldRow) throw std::runtime_error("Error: Could not locate DOV Type.");
    // The old module's values are kept here because the steps after the UPDATE still ask what
    // stood in the slot.
    const SlotRow old = *oldRow;
    // Nothing to do is no refusal: the caller gets `applied` false with an empty `refusal`.
    if (next.empty() || next == old.type) return result;
    result.refusal = CheckModuleLimits(c, next, old.type);
    if (!result.refusal.empty()) return result;
    const auto& names = settings_.names;
    std::optional<DovTypeInfo> info;
    // For "None" `info` stays empty, and the code below then uses index 0, CCU value 0 and a width
    // of one slot.
    if (next != kNone) {
        info = DovType(next, flag);
        if (!info) throw std::runtime_error("DOV type not found.");
    }
    const int R = old.rail;
    const std::string F(flag);
    const std::string railType = CabinetField(c, "Rail" + std::to_string(R) + " Type");

    ChangeScope tx(session_, WorkFiles());
    // A dialer module that loses its paging protocol loses its paging receivers and their accounts; the
    // caller asked first (DialerQuestion). Removed or replaced by another kind, the slot clean-up below
    // takes every dialer row of it.
    if (old.type == mt::kPagingDialer && next == mt::kDialer && HasWorkTable("MC_DOV_SEQ.DB"))
        TParlonData(session_).DbRemoveTapReceivers(c, s);
    // The replaced module's backup-amplifier role goes with it.
    if (old.param1 == 1 || old.param1 == 2) {
        std::vector<SlotRow> amps;
        for (const auto& r : Slots(c, F))
            if (mt::IsAmplifier(r.type)) amps.push_back(r);
        if (old.param1 == 2 || (amps.size() == 1 && amps[0].param1 == 2))
            Exec("UPDATE \"DOV.DB\" SET " + dovfield::kParam1 + " = 0 WHERE " + dovfield::kCabinetNumber +
                     " = ?1 AND " + dovfield::kFunctionFlag +
                     " = "
                     "?2 AND " +
                     dovfield::kDovType + " LIKE '%' || ?3 || '%' AND " +
                     (old.param1 == 1 ? std::string(dovfield::kParam1 + " = 2") : std::string("1 = 1")),
                 {c, Value(F), mt::kAmplifierFamily});
    }
    // An operator card cannot outlive the hardware it sits on, so emptying a hardware slot clears
    // the card's data and then the card. The notice is given just when there was something to
    // remove.
    if (next == kNone && F == "L") {
        DeleteSlotData(c, s, "A");
        if (ClearSlotModules(c, s, "A"))
            result.notices.push_back("Operator layer card for slot " + std::to_string(s) +
                                     " has been removed.");
    }
    // `fresh` means that the new module starts from nothing. It turns false when the module is
    // carried over to a related type, and then the parameters, label and address are kept and no
    // companion rows are added.
    bool fresh = true;
    const bool tolkSwap = mt::IsTolk(old.type) && mt::IsTolk(next);
    // Points the object rows of the slot at the new type, for changes in which the devices stay in
    // place.
    auto objectIndexes = [&] {
        const int t = info ? info->tavIndex : 0;
        core::ChangeObjects(kWork, {.cabinet = c, .slot = s, .address = 0, .functionFlag = std::string(F)},
                            {.ccuIndex = db::Value(CcuIndexOf(session_, t, next)), .tavIndex = t}, session_);
    };
    // CabinetLoopCount reads this flag, so it has to follow the model whenever a controller
    // changes between one and two loops.
    auto setDual = [&](bool dual) {
        Exec(
            "UPDATE \"LPC.DB\" SET \"Dual Loop Flag\" = ?3 WHERE \"Cabinet Number\" = ?1 AND \"Slot "
            "Position\" = ?2",
            {c, s, dual});
    };
    auto deleteLpc = [&] {
        for (const char* t : {"LPC.DB", "CorvelGroups.DB"})
            Exec(std::string("DELETE FROM \"") + t +
                     "\" WHERE \"Cabinet Number\" = ?1 AND \"Slot Position\" = ?2",
                 {c, s});
    };
    if (tolkSwap) {
        objectIndexes();
        fresh = false;
    }
    // True while the change has a VUN controller on either side and one of the branches below has
    // dealt with its loop data; the last branch clears it, handing the change to the general
    // rules.
    bool vunRule = true;
    if (old.type == mt::kVunSingle && next == mt::kVunDual) {
        setDual(true);
        fresh = false;
    } else if (old.type == mt::kVunDual && next == mt::kVunSingle) {
        // Going down to one loop, the flag and the devices must change together, or the loop count
        // and the stored devices would disagree.
        setDual(false);
        DeleteLoopDevices(c, s, true);
        fresh = false;
    } else if (mt::IsVun(old.type) && !mt::IsVun(next)) {
        // Between a VUN and another kind no loop data carries over, in either direction: devices,
        // LPC.DB row and groups go, and `fresh` stays true.
        DeleteLoopDevices(c, s, false);
        deleteLpc();
    } else if (mt::IsVun(next) && !mt::IsVun(old.type)) {
        DeleteLoopDevices(c, s, false);
        deleteLpc();
    } else {
        vunRule = false;
    }
    const bool oldCorvel = names.IsCorvel(old.type), newCorvel = names.IsCorvel(next);
    if (vunRule) {
        RemoveOldModuleData(c, s, old, next, result.notices);
        // True just for the swaps between the single and dual VUN, whose remaining devices need
        // the new type's indexes.
        if (!fresh) objectIndexes();
    } else {
        if (!oldCorvel) {
            RemoveOldModuleData(c, s, old, next, result.notices);
        } else if (!newCorvel) {
            // Leaving the Corvel family, the groups, interlock groups and loop row are removed
            // here, before the general clean-up.
            Exec("DELETE FROM \"CorvelGroups.DB\" WHERE \"Cabinet Number\" = ?1 AND \"Slot Position\" = ?2",
                 {c, s});
            Exec("DELETE FROM \"InterLockGps.DB\" WHERE \"Cabinet Number\" = ?1 AND \"Slot Position\" = ?2",
                 {c, s});
            Exec("DELETE FROM \"LPC.DB\" WHERE \"Cabinet Number\" = ?1 AND \"Slot Position\" = ?2", {c, s});
            RemoveOldModuleData(c, s, old, next, result.notices);
        } else {
            // One Corvel controller replaced by another keeps its devices where they still fit.
            if (next == names.quil || next == mt::kFrel)
                Exec(
                    "DELETE FROM \"InterLockGps.DB\" WHERE \"Cabinet Number\" = ?1 AND \"Slot Position\" = "
                    "?2",
                    {c, s});
            // The version rows are tied to the model, so the old ones are deleted before those of
            // the new model are added; the other order would delete the new rows too.
            objectIndexes();
            core::DeleteActiveVersionRows(c, s, 0, kWork);
            AddVersionRows(c, s, next, "L", 3);
            if (next == mt::kFrel || next == mt::kFrel1) setDual(true);
            if (next == names.quil || next == names.quil1) {
                setDual(false);
                // From a two-loop model to a one-loop one, the devices from 251 to 500 have no
                // loop left and are deleted. From one single-loop model to the other this step is
                // skipped.
                if (old.type == mt::kFrel || old.type == mt::kFrel1)
                    core::DeleteDeviceRows(c, s, 251, 500, "L", true, true);
                Exec(
                    "DELETE FROM \"CorvelGroups.DB\" WHERE \"Cabinet Number\" = ?1 AND \"Slot Position\" = "
                    "?2 AND "
                    "\"Loop\" = 2",
                    {c, s});
            }
            fresh = false;
        }
        // Amplifiers of this series and, below, the two dialer types are close enough to keep
        // their settings when swapped.
        if (mt::IsNinetySeriesAmplifier(old.type) && mt::IsNinetySeriesAmplifier(next)) fresh = false;
        if ((old.type == mt::kDialer && next == mt::kPagingDialer) ||
            (old.type == mt::kPagingDialer && next == mt::kDialer))
            fresh = false;
    }
    // The slot row: cleared for a fresh module, then given the new type.
    // Every placed module gets the label its kind has by default, as the modules a rail brings get theirs:
    // the network routing and the compile refuse a module without one. A module carried over to a related
    // type keeps the label it had.
    std::string label;
    // An emptied slot keeps the empty label. Style 2 builds the label from type, cabinet and slot;
    // otherwise a running number is drawn, and just when a new label is needed.
    if (next != kNone) {
        if (!fresh && !old.label.empty())
            label = old.label;
        else if (settings_.labelStyle == 2)
            label = StyledLabel(next, c, s);
        else
            label = NumberedLabel(next, NextAutoInc());
    }
    // A fresh module starts with empty parameters (its dialog gives them their first value).
    Value param1 = fresh ? Value() : Value(old.param1);
    // A fresh zone card is the exception: its second parameter starts at 1 instead of empty.
    Value param2 = fresh ? (Contains(next, mt::kZoneCard) ? Value(1) : Value()) : Value(old.param2);
    if (next == mt::kPowerSupply) {
        // Read before the UPDATE below, so if slot 3 itself is being filled, its old row is seen
        // and the value becomes 1. A stored 0 also becomes 1, while a stored 2 is copied.
        auto ps = Slot(c, 3, "L");
        // The battery value of the cabinet's power supply; 1 without one.
        const int battery = (ps && ps->type == mt::kPowerSupply && ps->rail == 1) ? ps->param1 : 1;
        param1 = battery == 0 ? 1 : battery;
    } else if (mt::IsDisplay(next)) {
        // The display's model number follows from its type and the market, so it replaces even a
        // value carried over from the old module.
        param1 = mt::DisplayModel(next, settings_.marketId);
    } else if (next == mt::kMulQ || next == mt::kAnnSm || next == mt::kEvDvr) {
        param1 = 2;  // these have no dialog; their setting is fixed
    } else if (mt::IsCpu(next)) {
        // The flag every CPU row carries, as a rail's own CPU gets it: the CPU image's build reads the
        // module's memory from it, and finds none without it.
        param1 = 1;
    }
    // The type, label and parameters go in with one statement. ?10 is `fresh`: a fresh module
    // loses the old address, a carried-over one keeps it. The rail is part of the condition along
    // with cabinet, slot and layer.
    Exec("UPDATE \"DOV.DB\" SET " + dovfield::kDovType + " = ?5, " + dovfield::kDovLabel + " = ?6, " +
             dovfield::kLabelEdit + " = 0, " + dovfield::kCcuDovValue + " = ?7, " + dovfield::kParam1 +
             " = ?8, " + dovfield::kParam2 + " = ?9, " + dovfield::kDovAddress +
             " = CASE WHEN ?10 THEN NULL ELSE " + dovfield::kDovAddress + " END WHERE " +
             dovfield::kCabinetNumber + " = ?1 AND " + dovfield::kSlotPosition + " = ?2 AND " +
             dovfield::kFunctionFlag + " = ?3 AND " + dovfield::kRailSegment + " = ?4",
         {c, s, Value(F), R, Value(next), Value(label), info ? info->ccu : 0, param1, param2, fresh});
    if (mt::IsAmplifier(next)) AssignNewAmplifier(c, s, F, R);
    // A controller carried over to a related model keeps only the devices the new model supports.
    if (tolkSwap || (oldCorvel && newCorvel))
        core::DeleteIncompatibleDevicesInSlot(c, s, settings_.marketKeyMask, settings_.editionNumber);

    // Modules that span several slots take or give back the rows of the slots after them.
    if (!mt::IsTwoSlotAmplifier(next)) {
        // An old type that the library does not know counts as one slot wide, so it gives back no
        // rows.
        int oldN = 1;
        if (auto d = DovType(old.type)) oldN = d->slotCount;
        const int newN = info ? info->slotCount : 1;
        const int limit = core::GetFirstSlotNumber(railType, info ? info->slotProfile : 0, session_);
        // When the module grows, just rows holding "None" are deleted, so a real module in the way
        // would survive. LegalTypes avoids that case by offering types that fit the free span.
        if (newN > oldN) {
            for (int m = 1; m < newN; ++m)
                if (s + m < limit)
                    Exec("DELETE FROM \"DOV.DB\" WHERE " + dovfield::kCabinetNumber + " = ?1 AND " +
                             dovfield::kSlotPosition + " = ?2 AND " + dovfield::kFunctionFlag + " = ?3 AND " +
                             dovfield::kRailSegment + " = ?4 AND " + dovfield::kDovType + " = 'None'",
                         {c, s + m, Value(F), R});
        } else if (newN < oldN) {
            // Every slot the old module covered becomes empty again, whatever its row still held; then
            // the smaller module takes the slots it covers.
            for (int m = 1; m < oldN; ++m)
                if (s + 1 >= limit &&
                    Exec("UPDATE \"DOV.DB\" SET " + dovfield::kDovType + " = 'None', " + dovfield::kDovLabel +
                             " = '', " + dovfield::kLabelEdit + " = NULL, " + dovfield::kCcuDovValue +
                             " = NULL, " + dovfield::kDovAddress + " = NULL, " + dovfield::kParam1 +
                             " = NULL, " + dovfield::kParam2 + " = NULL WHERE " + dovfield::kCabinetNumber +
                             " = ?1 AND " + dovfield::kRailSegment + " = ?2 AND " + dovfield::kSlotPosition +
                             " = ?3 AND " + dovfield::kFunctionFlag + " = ?4",
                         {c, R, s + m, Value(F)}) == 0)
                    Exec("INSERT INTO \"DOV.DB\" (" + dovfield::kCabinetNumber + ", " +
                             dovfield::kRailSegment + ", " + dovfield::kSlotPosition + ", " +
                             dovfield::kFunctionFlag + ", " + dovfield::kDovType + ", " +
                             dovfield::kDovLabel + ") VALUES (?1, ?2, ?3, ?4, 'None', '')",
                         {c, R, s + m, Value(F)});
            // Going from four slots to two at slot 5, slots 6, 7 and 8 are emptied above, provided
            // slot 6 is not before `limit`. This loop then removes the row of 6, leaving 7 and 8
            // free.
            for (int m = 1; m < newN; ++m)
                Exec("DELETE FROM \"DOV.DB\" WHERE " + dovfield::kCabinetNumber + " = ?1 AND " +
                         dovfield::kSlotPosition + " = ?2 AND " + dovfield::kFunctionFlag + " = ?3 AND " +
                         dovfield::kRailSegment + " = ?4 AND " + dovfield::kDovType + " = 'None'",
                     {c, s + m, Value(F), R});
        }
    }
    // These cabinet settings are reset whenever a module with "LCD" in its type name leaves the
    // slot, even if another display takes its place.
    if (Contains(old.type, "LCD"))
        Exec("UPDATE \"CABINET.DB\" SET " + cabinetfield::kSecurityCfg + " = 0, " +
                 cabinetfield::kControlCenter + " = 0, " + cabinetfield::kAccessLevelOverride +
                 " = 0 WHERE " + cabinetfield::kCabinetNumber + " = ?1",
             {c});
    // Companion rows are for fresh modules; a carried-over module still has those of its
    // predecessor, and adding them again would double them.
    if (next != kNone && fresh && !tolkSwap) AddModuleCompanionRows(c, next, s, F, R);
    // Since the old and new types differ at this point, at most one of these two calls runs. Both
    // come after the slot row is rewritten, so the cabinet already shows the audio source as
    // placed or gone.
    if (next == mt::kAudioSource) AssignCabinetAmplifiersToHeb(c, &result.notices);
    if (old.type == mt::kAudioSource) ReleaseCabinetAmplifiers(c);
    // This module comes with its operator card, the one LegalTypes offers for that slot. It is
    // placed when the operator slot has a row holding "None"; a card already there is left alone.
    if (next == mt::kEvDvr) {
        auto op = Slot(c, s, "A");
        if (op && op->type == kNone) {
            const std::string suffix = NextAutoInc();
            // The card's companion rows are added just when the card itself was placed.
            if (SetSlotModule(c, R, s, suffix, "12SW/24LED", "A"))
                AddModuleCompanionRows(c, "12SW/24LED", s, "A", R);
        }
    }
    tx.Commit();
    // Comes after the commit, so a change that fails earlier with an exception never reaches the
    // removal of files.
    TidyRemovedFiles();
    result.applied = true;
    // Tells the caller that the slot now holds a module that may need its settings; after a
    // removal there is nothing to configure.
    result.configure = next != kNone;
    return result;
}

}  // namespace qor::cabinet
