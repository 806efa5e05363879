// Removing a module: every row it left in the project tables, its dialer rows, its loop devices, its built
// files, an audio unit's recordings, and the SOUND folder once the last audio unit is gone.

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "audio/SoundMessageRenumbering.h"
#include "cabinet/CabinetModules.h"
#include "cabinet/CabinetModulesDetail.h"
#include "cabinet/CabinetRowWrites.h"
#include "cabinet/Dialer.h"
#include "cabinet/ModuleDispatch.h"
#include "core/CodeVersions.h"
#include "core/ModuleFiles.h"
#include "core/ObjectKinds.h"
#include "core/ObjectRows.h"
#include "core/RowMaintenance.h"
#include "core/SharedTableFields.h"
#include "platform/fs/FileNames.h"

namespace qor::cabinet {

namespace ofield = core::objectfield;
namespace okind = core::objectkind;
namespace dovfield = core::dovfield;

using namespace detail;
using db::Value;

// Clears what a rail module leaves behind when it is removed or gives way to another type.
// RemoveOldModuleData compares the old and next types and either adapts the slot's rows in place
// or calls DeleteSlotData, which works through the shared slot clean-up, loop devices, module
// tables and dialer rows. Files are handled apart from rows: DeleteSlotData only notes the module
// in removedModules_ and an audio unit in audioUnitRemoved_. TidyRemovedFiles acts on those notes,
// and has to be called once no transaction is open, because a deleted file does not come back with
// a rollback.
void CabinetModules::DeleteLoopDevices(int c, int s, bool secondLoopOnly) {
    // In market 10 a loop holds two banks of 127; the second bank's keys are stored 1873 higher.
    const bool twoBanks = settings_.marketId == 10;
    // The second bank of loop two would have keys 2128 to 2254; stored 1873 higher they are 4001
    // to 4127, hence the extra range.
    if (secondLoopOnly) {
        core::DeleteLoopDeviceRows(c, s, 2001, 2127, "L");
        if (twoBanks) core::DeleteLoopDeviceRows(c, s, 4001, 4127, "L");
        return;
    }
    // For the whole card, 0 to 2127 takes in the first banks of both loops. The second banks start
    // at 1128 + 1873 = 3001, so 3001 to 4127 covers both of them.
    core::DeleteLoopDeviceRows(c, s, 0, 2127, "L");
    if (twoBanks) core::DeleteLoopDeviceRows(c, s, 3001, 4127, "L");
}

void CabinetModules::DeleteSlotData(int c, int s, std::string_view flag) {
    // The type is noted before any rows go, because TidyRemovedFiles later compares it with what
    // the slot holds then. Flag "A" notes nothing and stops after the shared clean-up, so the
    // module's own data stays.
    if (flag != "A")
        if (const auto module = Slot(c, s, "L")) removedModules_.push_back({c, s, module->type});
    core::DeleteSlotRows(c, s, flag);
    if (flag == "A") return;
    // What the shared slot clean-up leaves: the loop devices of an analog loop card, interlock groups,
    // the audio unit and telephone rows. Left behind they would attach to the next module placed here.
    auto devices =
        Select(kWork,
               "SELECT 1 FROM \"LOOPDEVICE.DB\" WHERE \"CabinetNumber\" = ?1 AND \"SlotPosition\" = ?2 "
               "LIMIT 1",
               {c, s}, session_);
    auto defaults = Select(kWork,
                           "SELECT 1 FROM \"LoopDeviceDefault.DB\" WHERE \"CabinetNumber\" = ?1 AND "
                           "\"SlotPosition\" = ?2 LIMIT 1",
                           {c, s}, session_);
    // A row in either table is enough, so a card with defaults but no devices is still cleared,
    // while other modules skip the range deletes.
    if (!devices->IsEmpty() || !defaults->IsEmpty()) DeleteLoopDevices(c, s, false);
    OwnedCabinetRows owned(session_, c, s, s);
    for (const char* t : {"InterLockGps.DB", "CorvelGroups.DB", "ASM.DB", "SOUNDMSG.DB", "FIREPHON.DB"}) {
        // Of these five tables only SOUNDMSG.DB has an owner that answers; the other four get
        // nullopt and are deleted directly. An owner's count of 0 means handled and does not lead
        // to the direct delete.
        const auto viaOwner = owned.Remove(t);
        const std::int64_t removed =
            viaOwner ? *viaOwner
                     : Exec(std::string("DELETE FROM \"") + t +
                                "\" WHERE \"Cabinet Number\" = ?1 AND \"Slot Position\" = ?2",
                            {c, s});
        // Set only when a row really went, so removing any other kind of module never starts the
        // work on the SOUND folder.
        if (removed > 0 && std::string_view(t) == "ASM.DB") audioUnitRemoved_ = true;
    }
    RemoveDialerRows(c, s);
}

void CabinetModules::RemoveDialerRows(int c, int s) {
    // A project made before dialer modules existed has no dialer tables and so nothing to remove.
    if (!HasWorkTable("MC_DOV_SEQ.DB")) return;
    TParlonData(session_).DbRemoveParlon(c, s);
}

std::string CabinetModules::DialerQuestion(int c, int s, std::string_view next) {
    auto row = Slot(c, s, "L");
    if (!row) return "";
    // The table check must come before IsParlonReceiverTAP, so that a project without dialer
    // tables is not asked about its receivers. When this question applies, it replaces the general
    // one.
    if (row->type == mt::kPagingDialer && next == mt::kDialer && HasWorkTable("MC_DOV_SEQ.DB") &&
        TParlonData(session_).IsParlonReceiverTAP(c, s))
        return "Replacing the Q-PARLONP will result in the removal of all TAP Receivers and their associated "
               "Accounts.\r\nDo you want to replace the Q-PARLONP?";
    return DialerChangeQuestion(row->type, next);
}

void CabinetModules::TidyRemovedFiles() {
    // Inside a transaction both notes are kept untouched for a later call.
    if (session_.InTransaction()) return;
    // The list is emptied before the walk, so an entry is handled at most once even if a removal
    // throws.
    for (const RemovedModule& removed : std::exchange(removedModules_, {})) {
        const auto now = Slot(removed.cabinet, removed.slot, "L");
        // Files stay when the slot holds the same type again, for instance after a rollback
        // restored the module or the same type was placed anew. An empty slot or another type
        // means they belong to nothing.
        if (!now || now->type != removed.type)
            core::RemoveModuleFiles(session_.ResolveDirectory(kWork), removed.cabinet, removed.slot);
    }
    if (!audioUnitRemoved_) return;
    audioUnitRemoved_ = false;
    auto q = Select(kWork, "SELECT COUNT(*) FROM \"ASM.DB\"", {}, session_);
    q->First();
    if (q->Fields(0).AsInteger() > 0) {
        // The removed units' recordings, recorded with their rows, go now that the rows are gone for good.
        audio::RecoverRecordingMove(kWork, fs::ResolveNoCase(session_.ResolveDirectory(kWork), "SOUND"),
                                    session_);
        return;
    }
    // The recorded messages belong to the audio units; without one they are of no use. A folder that
    // cannot be removed is left as it is.
    std::error_code ec;
    std::filesystem::remove_all(session_.ResolveDirectory(kWork) / "SOUND", ec);
}

void CabinetModules::DeleteRailSlots(int c, int rail, int minSlot, int maxSlot) {
    Exec("DELETE FROM \"DOV.DB\" WHERE " + dovfield::kCabinetNumber + " = ?1 AND " + dovfield::kRailSegment +
             " = ?2 AND " + dovfield::kSlotPosition + " >= ?3 AND " + dovfield::kSlotPosition +
             " <= ?4 AND (" + dovfield::kFunctionFlag + " = 'L' OR " + dovfield::kFunctionFlag + " = 'A')",
         {c, rail, minSlot, maxSlot});
}

void CabinetModules::RemoveOldModuleData(int c, int s, const SlotRow& old, std::string_view next,
                                         std::vector<std::string>& notices) {
    const auto& n = settings_.names;
    const std::string& o = old.type;
    auto setDual = [&](bool dual) {
        Exec(
            "UPDATE \"LPC.DB\" SET \"Dual Loop Flag\" = ?3 WHERE \"Cabinet Number\" = ?1 AND \"Slot "
            "Position\" = ?2",
            {c, s, dual});
    };
    auto actVersType = [&] {
        core::ChangeTaskRows(kWork, {.cabinet = c, .slot = s}, {.dovType = std::string(next)}, session_);
    };
    if (n.IsLoopController(o)) {
        // From a single to a dual type the existing devices remain valid, so the rows are only
        // retyped and the loop flag raised.
        if ((o == n.quil && next == mt::kFrel) || (o == n.quil1 && next == mt::kFrel1) ||
            (o == mt::kVunSingle && next == mt::kVunDual)) {
            actVersType();
            setDual(true);
        } else if ((o == mt::kFrel && next == n.quil) || (o == mt::kFrel1 && next == n.quil1)) {
            actVersType();
            setDual(false);
            // Going back to a single type gives up the range 251 to 500; devices below it keep
            // their rows.
            core::DeleteDeviceRows(c, s, 251, 500, "L", true, true);
        } else if ((mt::IsTolk(o) && mt::IsTolk(next)) || (o == mt::kVunDual && next == mt::kVunSingle)) {
            actVersType();
        } else {
            // Either flag takes DeleteSlotData's full path, as only "A" stops early there.
            DeleteSlotData(c, s, next == kNone ? "B" : "L");
        }
        return;
    }
    if (mt::IsAmplifier(o)) {
        if (!mt::IsTwoSlotAmplifier(o)) {
            DeleteSlotData(c, s, old.flag);
        } else if (mt::IsTwoSlotAmplifier(next)) {
            // Both types fill two slots, so the objects are rewritten rather than deleted: 517 for
            // the two x25 types, 518 for every other two-slot amplifier. The companion in slot s +
            // 1 gets its own fixed index and a half type matching the new family.
            const int ccu = (next == mt::kAmplifier90x25 || next == mt::kAmplifier95x25) ? 517 : 518;
            core::ChangeObjects(kWork, {.cabinet = c, .slot = s, .address = 0, .functionFlag = "L"},
                                {.ccuIndex = db::Value(ccu), .tavIndex = okind::kAmplifier}, session_);
            core::ChangeObjects(kWork, {.cabinet = c, .slot = s + 1, .address = 0, .functionFlag = "L"},
                                {.ccuIndex = db::Value(127), .tavIndex = okind::kMulQ}, session_);
            Exec("UPDATE \"DOV.DB\" SET " + dovfield::kDovType + " = ?3 WHERE " + dovfield::kCabinetNumber +
                     " = ?1 AND " + dovfield::kSlotPosition +
                     " "
                     "= ?2 AND " +
                     dovfield::kFunctionFlag + " = 'L'",
                 {c, s + 1,
                  Value(Contains(next, mt::kAmplifier95) ? mt::kAmplifierHalf95 : mt::kAmplifierHalf90)});
        } else {
            // The next type does not use the pair, so both slots are cleared. With the amplifier
            // in slot 3, slot 4 is reset as well and loses its operator layer cards, which the
            // user is told about.
            DeleteSlotData(c, s, old.flag);
            DeleteSlotData(c, s + 1, "B");
            // The companion slot becomes an empty slot again.
            Exec("UPDATE \"DOV.DB\" SET " + dovfield::kDovType + " = 'None', " + dovfield::kDovLabel +
                     " = '', " + dovfield::kLabelEdit + " = 0, " + dovfield::kCcuDovValue + " = NULL, " +
                     dovfield::kDovAddress + " = NULL, " + dovfield::kParam1 + " = NULL, " +
                     dovfield::kParam2 +
                     " = NULL "
                     "WHERE " +
                     dovfield::kCabinetNumber + " = ?1 AND " + dovfield::kSlotPosition + " = ?2 AND " +
                     dovfield::kFunctionFlag + " = 'L'",
                 {c, s + 1});
            if (ClearSlotModules(c, s + 1, "A"))
                notices.push_back("Operator layer cards for slot " + std::to_string(s + 1) +
                                  " has been removed.");
        }
        return;
    }
    // One dialer replacing another keeps the dialer rows, so nothing is deleted.
    if (mt::IsDialer(o) && mt::IsDialer(next)) return;
    DeleteSlotData(c, s, old.flag);
}

// An amplifier counts as unassigned when its kParam2 is 0 or NULL; COALESCE is needed because NULL
// would never equal 0.
void CabinetModules::DeleteUnassignedAmplifiers() {
    auto q = Select(kWork,
                    "SELECT * FROM \"DOV.DB\" WHERE " + dovfield::kFunctionFlag + " = 'L' AND " +
                        dovfield::kDovType +
                        " LIKE '%' || ?1 || '%' "
                        "AND COALESCE(" +
                        dovfield::kParam2 + ", 0) = 0",
                    {mt::kAmplifierFamily}, session_);
    // The rows are copied out first, so the query is not being read while the loop deletes from
    // and inserts into DOV.DB.
    std::vector<SlotRow> amps;
    for (q->First(); !q->Eof(); q->Next()) amps.push_back(ReadSlotRow(*q));
    ChangeScope tx(session_, WorkFiles());
    for (const auto& a : amps) {
        // A two-slot amplifier in slot 3 gives s = 3 and 4; a one-slot amplifier gives just its
        // own slot.
        const int e = mt::IsTwoSlotAmplifier(a.type) ? a.slot + 1 : a.slot;
        for (int s = a.slot; s <= e; ++s) {
            DeleteSlotData(a.cabinet, s, "B");
            Exec("DELETE FROM \"DOV.DB\" WHERE " + dovfield::kCabinetNumber + " = ?1 AND " +
                     dovfield::kSlotPosition + " = ?2",
                 {a.cabinet, s});
            // The slot must go on existing as an empty one, so both its "L" and "A" rows are put
            // back with type None on the amplifier's rail.
            for (const char* f : {"L", "A"})
                Exec("INSERT INTO \"DOV.DB\" (" + dovfield::kCabinetNumber + ", " + dovfield::kRailSegment +
                         ", " + dovfield::kSlotPosition + ", " + dovfield::kFunctionFlag + ", " +
                         dovfield::kDovType + ", " + dovfield::kDovLabel +
                         ") VALUES (?1, ?2, ?3, ?4, 'None', '')",
                     {a.cabinet, a.rail, s, Value(f)});
        }
    }
    tx.Commit();
}

}  // namespace qor::cabinet
