// The rows a module brings with it when it is placed: its object, version rows, loop-controller,
// audio unit, telephone and access-control defaults, and the amplifiers' audio unit assignments.

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "audio/SoundMessageRows.h"
#include "cabinet/CabinetModules.h"
#include "cabinet/CabinetModulesDetail.h"
#include "core/CodeVersions.h"
#include "core/ObjectKinds.h"
#include "core/ObjectRows.h"
#include "core/PseudoPoints.h"
#include "core/SharedTableFields.h"
#include "platform/fs/FileNames.h"

namespace qor::cabinet {

namespace dovfield = core::dovfield;
namespace asmfield = core::asmfield;

using namespace detail;
namespace okind = core::objectkind;
using db::Value;

// For a single row. Code that adds several rows creates one writer and passes it to the other
// overload.
void CabinetModules::AddObjectRow(int cabinet, int slot, std::string_view flag, int address, int ccu, int tav,
                                  const std::string& label, bool labelEdit, bool withMessage) {
    core::ObjectRowWriter writer(kWork, session_);
    AddObjectRow(writer, cabinet, slot, flag, address, ccu, tav, label, labelEdit, withMessage);
}

void CabinetModules::AddObjectRow(core::ObjectRowWriter& writer, int cabinet, int slot, std::string_view flag,
                                  int address, int ccu, int tav, const std::string& label, bool labelEdit,
                                  bool withMessage) {
    core::NewObjectRow object(cabinet, slot, address, ccu, tav, label, std::string(flag));
    object.labelEdit = labelEdit;
    // Address 0 is the module's own object, which gets the default message made from its label
    // even when the caller asks for none.
    if (withMessage || address == 0) object.message = Value(DefaultMessage(label));
    writer.Replace(object);
}

// Adds the object of a module with a label built from the type's default label and the suffix.
// AddModuleRows does the same work but takes the label already stored for the slot.
void CabinetModules::AddModuleObject(int cabinet, int slot, std::string_view type, const std::string& suffix,
                                     std::string_view flag) {
    auto d = DovType(type, flag);
    // A type may be listed under another flag only, so the lookup is repeated without the flag. If
    // that finds nothing too, the index is 0 and the label is built from an empty text.
    if (!d) d = DovType(type);
    const int tav = d ? d->tavIndex : 0;
    const std::string label = NumberedLabel(d ? d->defaultLabel : std::string(), suffix);
    AddObjectRow(cabinet, slot, flag, 0, CcuIndexOf(session_, tav, type), tav, label, false);
    if (settings_.pseudo) settings_.pseudo->AddModulePseudoPoints(cabinet, slot, -1, flag, type, false);
}

// The slot's own row has to be in place before this call, since the object's label is copied from
// it; without that row the label stays empty.
void CabinetModules::AddModuleRows(int cabinet, std::string_view type, int slot, std::string_view flag) {
    auto d = DovType(type, flag);
    if (!d) d = DovType(type);
    const int tav = d ? d->tavIndex : 0;
    auto row = Slot(cabinet, slot, flag);
    AddObjectRow(cabinet, slot, flag, 0, CcuIndexOf(session_, tav, type), tav, row ? row->label : "", false);
    if (settings_.pseudo) settings_.pseudo->AddModulePseudoPoints(cabinet, slot, -1, flag, type, false);
}

// Sets the active version row for the first `count` entries of the list: 3 covers "0", "1" and
// "2", while 2 leaves out "2". The array has three entries, so `count` must not be above 3.
void CabinetModules::AddVersionRows(int cabinet, int slot, std::string_view type, std::string_view flag,
                                    int count) {
    static const char* const kTypes[] = {"0", "1", "2"};
    for (int i = 0; i < count; ++i) core::SetActiveVersionRow(cabinet, slot, 0, kWork, kTypes[i], type, flag);
}

// Writes the loop settings of a loop controller. The initial values stand for every type not named
// below: protocol 0, one loop, loop 2 balanced and hardwired outputs. The named types switch the
// last two off and differ in protocol and loop count, so the dual VUN type ends with protocol 2
// and the dual flag set.
void CabinetModules::AddLpcDefaults(std::string_view type, int cabinet, int slot) {
    const auto& n = settings_.names;
    int protocol = 0;
    bool dual = false, loop2Balanced = true, hardwired = true;
    if (type == n.quil || type == n.quil1) {
        protocol = 1, loop2Balanced = false, hardwired = false;
    } else if (type == mt::kFrel || type == mt::kFrel1) {
        protocol = 1, dual = true, loop2Balanced = false, hardwired = false;
    } else if (type == mt::kVunSingle) {
        protocol = 2, loop2Balanced = false, hardwired = false;
    } else if (type == mt::kVunDual) {
        protocol = 2, dual = true, loop2Balanced = false, hardwired = false;
    }
    std::string cols =
        "\"Cabinet Number\", \"Slot Position\", \"Protocol\", \"Dual Loop Flag\", \"Loop2Balanced\", "
        "\"Hardwired Outputs\", \"Loop1 Class\", \"Loop2 Class\", \"Loop1 Mapping\", \"Loop2 Mapping\", "
        "\"Loop1Balanced\", \"Mod Alarm Vfy\", \"Mod Alt Alarm Vfy\", \"Version\"";
    // Columns and values are two separate lists matched by position, so a change to one needs the
    // same change in the other. Here 14 columns meet six parameters and eight constants.
    std::string vals = "?1, ?2, ?3, ?4, ?5, ?6, 'B', 'B', 0, 0, 0, 0, 0, '01.00.00'";
    // Each of the four prefixes adds four columns and four values in the same order, which brings
    // the statement to 30 columns.
    for (const char* prefix : {"IPHS", "IS", "PHS", "PS"}) {
        std::string p(prefix);
        cols += ", \"" + p + " Sensitivity\", \"" + p + " Alt Sensitivity\", \"" + p + " Alarm Vfy\", \"" +
                p + " Alt Alarm Vfy\"";
        vals += ", 5, 5, 0, 0";
    }
    // The old row is deleted first, so placing a controller in the same slot again leaves one row
    // with fresh defaults.
    Exec("DELETE FROM \"LPC.DB\" WHERE \"Cabinet Number\" = ?1 AND \"Slot Position\" = ?2", {cabinet, slot});
    Exec("INSERT INTO \"LPC.DB\" (" + cols + ") VALUES (" + vals + ")",
         {cabinet, slot, protocol, dual, loop2Balanced, hardwired});
}

// Gives a new audio unit its settings row, four message rows and the four matching message
// objects. The message numbers written to ASM.DB refer to the rows and objects created further
// down, so the three parts have to be changed together.
void CabinetModules::AddHebDefaults(int c, int s) {
    const std::string cc = Two(c), ss = Two(s);
    Exec("DELETE FROM \"ASM.DB\" WHERE " + asmfield::kCabinetNumber + " = ?1 AND " + asmfield::kSlotPosition +
             " = ?2",
         {c, s});
    // Channels 1 to 5 get the types 1 to 5 and a label each; channels 6 to 8 get type 0 and no
    // label. The last four values are message numbers: 3 for evacuation, 2 for alert, 1 for
    // quiescent and 4 for pre-announcement.
    Exec("INSERT INTO \"ASM.DB\" (" + asmfield::kCabinetNumber + ", " + asmfield::kSlotPosition + ", " +
             asmfield::kAudioDBVersion + ", " + asmfield::kMemory + ", " + asmfield::kRemoteMicFlag + ", " +
             asmfield::kRemoteMicAcSupv + ", " + asmfield::kChannel1Type + ", " + asmfield::kChannel2Type +
             ", " + asmfield::kChannel3Type + ", " + asmfield::kChannel4Type + ", " +
             asmfield::kChannel5Type + ", " + asmfield::kChannel6Type + ", " + asmfield::kChannel7Type +
             ", " + asmfield::kChannel8Type + ", " + asmfield::kChannel1Label + ", " +
             asmfield::kChannel2Label + ", " + asmfield::kChannel3Label + ", " + asmfield::kChannel4Label +
             ", " + asmfield::kChannel5Label + ", " + asmfield::kPageDeactivationTimer + ", " +
             asmfield::kPageCancelTimer + ", " + asmfield::kPageTroubleTimer + ", " +
             asmfield::kPreAnnounceToneType + ", " + asmfield::kAsmClass + ", " +
             asmfield::kAuxPageSourcePower + ", " + asmfield::kDefaultEvacMsg + ", " +
             asmfield::kDefaultAlertMsg + ", " + asmfield::kDefaultQuiescentMsg + ", " +
             asmfield::kDefaultPreAnnounceMsg +
             ") VALUES (?1, ?2, '01.00.00', 0, 0, 0, 1, 2, "
             "3, 4, "
             "5, 0, 0, 0, ?3, ?4, ?5, ?6, ?7, 9, 120, 2, 2, 'B', 0, 3, 2, 1, 4)",
         {c, s, Value("Ch_Evac_" + cc + "_" + ss), Value("Ch_Alert_" + cc + "_" + ss),
          Value("Ch_Page_" + cc + "_" + ss), Value("Ch_Aux_" + cc + "_" + ss),
          Value("Ch_Gen_" + cc + "_" + ss)});
    // New messages, without a recording: never named after one a removed unit left behind.
    audio::SoundMessageRowWriter sounds(kWork, session_);
    const std::filesystem::path soundFolder = fs::ResolveNoCase(session_.ResolveDirectory(kWork), "SOUND");
    for (int m = 1; m <= 4; ++m)
        sounds.InsertMissing(c, s, m, audio::NewSoundFileName(kWork, soundFolder, c, s, m, session_));
    // The order fixes the addresses: entry i becomes address i + 1. "Default_Evac_" is at index 2
    // and so gets address 3, the number stored above as the default evacuation message. Reordering
    // the list would put the labels on the wrong messages.
    const char* const prefixes[] = {"Default_Normal_", "Default_Alert_", "Default_Evac_", "Default_Pre_"};
    core::ObjectRowWriter writer(kWork, session_);
    for (int i = 0; i < 4; ++i)
        AddObjectRow(writer, c, s, "L", i + 1, 74, okind::kMessage, prefixes[i] + cc + "_" + ss, false, true);
}

// Replaces the slot's row with the default class and timers, so any earlier timer settings of this
// slot are lost.
void CabinetModules::AddFirePhoneRow(int c, int s) {
    Exec("DELETE FROM \"FIREPHON.DB\" WHERE \"Cabinet Number\" = ?1 AND \"Slot Position\" = ?2", {c, s});
    Exec(
        "INSERT INTO \"FIREPHON.DB\" (\"Cabinet Number\", \"Slot Position\", \"Firephone Class\", "
        "\"Off Hook Timer\", \"Scroll Timer\", \"Hang Up Timer\", \"Inactivity Timer\") "
        "VALUES (?1, ?2, 1, 10, 3, 10, 20)",
        {c, s});
}

// Adds one KEL_3.DB row for the module and a fixed set of device rows under it. The devices carry
// no cabinet or slot; DOV_SEQ_NO alone ties them to their module.
void CabinetModules::AddKelModuleRows(int c, int s) {
    auto q = Select(kWork, "SELECT MAX(\"DOV_SEQ_NO\") FROM \"KEL_3.DB\"", {}, session_);
    q->First();
    // One above the highest number in the table, so the new devices cannot be mixed up with those
    // of a module already there.
    const std::int64_t n = q->Fields(0).AsInteger() + 1;
    Exec(
        "INSERT INTO \"KEL_3.DB\" (\"CABINET_NO\", \"SLOT_NO\", \"COMM_CLASS_CD\", \"BAUD_RATE_CD\", "
        "\"DOV_SEQ_NO\") VALUES (?1, ?2, 0, 4, ?3)",
        {c, s, n});
    const DeviceKeySource& key = settings_.deviceKey;
    // Device indexes start at 1. Each device gets two separate keys, from the configured key
    // source if there is one and otherwise generated at random. The source's first argument tells
    // them apart: 1 for the master key, 0 for the working key.
    for (int i = 1; i <= kKelDeviceCount; ++i) {
        std::string master = key ? key(1, c, s, i) : RandomDeviceKey();
        std::string working = key ? key(0, c, s, i) : RandomDeviceKey();
        Exec(
            "INSERT INTO \"KEL_DEVICE.DB\" (\"DOV_SEQ_NO\", \"DEV_INDEX_NO\", \"DEV_TYPE_CD\", "
            "\"DEV_LABEL_STR\", "
            "\"DEV_DESC_STR\", \"DEV_SERIAL_NO\", \"DEV_PARTITION_INDEX_NO\", \"DEV_FIRMWARE_VERS_STR\", "
            "\"DEV_KEY_SIZE\", \"DEV_MASTER_KEY\", \"DEV_WORKING_KEY\") VALUES (?1, ?2, 0, '', '', '', 0, "
            "'', ?3, "
            "?4, ?5)",
            {n, i, kKelKeySize, Value(std::move(master)), Value(std::move(working))});
    }
}

// Picks the rows that go with a newly placed module. The version rows come first, in independent
// tests; the chain after them then adds the object rows. A CPU, for example, gets its version rows
// from the first part and its object from the final branch.
void CabinetModules::AddModuleCompanionRows(int c, std::string_view type, int s, std::string_view f,
                                            int rail) {
    const auto& names = settings_.names;
    // Loop controllers are finished here. Without the return they would reach the final branch and
    // have their module object and pseudo points added a second time.
    if (names.IsLoopController(type)) {
        AddVersionRows(c, s, type, f, 3);
        AddModuleRows(c, type, s, f);
        AddLpcDefaults(type, c, s);
        return;
    }
    if (mt::IsCpu(type)) AddVersionRows(c, s, type, f, 3);
    if (type == mt::kAccessController || mt::IsCardReader(type)) {
        AddVersionRows(c, s, type, f, 2);
        AddKelModuleRows(c, s);
    }
    // Every dialer variant gets its version rows under the one base type name, not under its own
    // type.
    if (Contains(type, mt::kDialer)) AddVersionRows(c, s, mt::kDialer, f, 3);

    if (mt::IsAmplifier(type)) {
        AddModuleRows(c, type, s, f);
        // A one-slot amplifier has a single hard zone, which takes the type of the first "VISIBLE"
        // device in the library, lowest indexes first.
        if (!mt::IsTwoSlotAmplifier(type)) {
            auto q =
                Select(kGlobal,
                       "SELECT \"Tav Index\", \"CCU Index\" FROM \"DEV_TYPE.DB\" WHERE \"Device Type\" = ?1 "
                       "ORDER BY \"Tav Index\", \"CCU Index\"",
                       {Value("VISIBLE")}, session_);
            // Both indexes stay 0 if the library has no such device type; the rows are still
            // written.
            int t = 0, k = 0;
            if (!q->IsEmpty()) {
                q->First();
                t = static_cast<int>(q->Fields(0).AsInteger());
                k = static_cast<int>(q->Fields(1).AsInteger());
            }
            Exec(
                "INSERT INTO \"HARDZONE.DB\" (\"Cabinet Number\", \"Slot Position\", \"Hard Zone Number\", "
                "\"Tav Index\", \"CCU Index\") VALUES (?1, ?2, 1, ?3, ?4)",
                {c, s, t, k});
            // The object at address 1 carries the same two indexes as the hard zone row, so both
            // describe the same device.
            AddObjectRow(c, s, f, 1, k, t, "", true);
        } else {
            // A two-slot amplifier also fills slot s + 1, and its second half is labelled by that
            // slot, not by the first.
            const std::string suffix = Two(c) + Two(s + 1);
            const std::string_view second =
                Contains(type, mt::kAmplifier90) ? mt::kAmplifierHalf90 : mt::kAmplifierHalf95;
            // The second half's object is added only when the slot really took the module.
            if (SetSlotModule(c, rail, s + 1, suffix, second, f))
                AddModuleObject(c, s + 1, second, suffix, "L");
        }
    } else if (type == mt::kZoneCard) {
        core::ObjectRowWriter writer(kWork, session_);
        // Each of the eight zones gets a hard zone row and an object with the zone number as its
        // address. Both start as smoke with CCU index 0 and have to agree.
        for (int z = 1; z <= 8; ++z) {
            Exec(
                "INSERT INTO \"HARDZONE.DB\" (\"Cabinet Number\", \"Slot Position\", \"Hard Zone Number\", "
                "\"Hard Zone Class\", \"CCU Index\", \"Tav Index\", \"Soft Short\") VALUES (?1, ?2, ?3, 'B', "
                "0, " +
                    db::SqlNumber<okind::kSmoke> + ", 0)",
                {c, s, z});
            AddObjectRow(writer, c, s, "L", z, 0, okind::kSmoke, "", true);
        }
        AddModuleRows(c, type, s, "L");
    } else if (mt::IsDisplaySwitch(type)) {
        // The function flag is part of the condition because cabinet and slot alone do not single
        // out one row.
        Exec("UPDATE \"DOV.DB\" SET " + dovfield::kParam1 + " = 255 WHERE " + dovfield::kCabinetNumber +
                 " = ?1 AND " + dovfield::kSlotPosition +
                 " = "
                 "?2 AND " +
                 dovfield::kFunctionFlag + " = ?3",
             {c, s, Value(f)});
        auto d = DovType(type, f);
        const int t = d ? d->tavIndex : 0;
        const int k = CcuIndexOf(session_, t, type);
        // A display type not named below has 24 LEDs and no switches.
        int leds = 24, switches = 0;
        if (type == "12SW/12LED") leds = 12, switches = 12;
        if (type == "12SW/24LED") leds = 24, switches = 12;
        if (type == "3SW/3LEDx6") leds = 18, switches = 18;
        core::ObjectRowWriter writer(kWork, session_);
        // This branch writes its own object at address 0 and later its own pseudo points, as it
        // does not go through AddModuleRows.
        AddObjectRow(writer, c, s, "A", 0, k, t, "", true, true);
        for (int i = 1; i <= switches; ++i)
            AddObjectRow(writer, c, s, "A", i, 36, okind::kKey, "", true, true);
        // LED addresses are offset by 128 to keep them apart from the switches, which count from
        // 1. A "12SW/24LED" has switches at 1 to 12 and LEDs at 129 to 152.
        for (int i = 1; i <= leds; ++i)
            AddObjectRow(writer, c, s, "A", 128 + i, 72, okind::kLed, "", true, true);
        if (settings_.pseudo) settings_.pseudo->AddModulePseudoPoints(c, s, -1, f, type, false);
    } else {
        AddModuleRows(c, type, s, f);
    }
}

// Sets the second parameter of a new amplifier, which holds the number of the cabinet whose HEB
// feeds it. A HEB in the same cabinet comes first; otherwise the amplifier follows its neighbours.
// If neither gives a number, the row is left as it is.
void CabinetModules::AssignNewAmplifier(int c, int s, std::string_view flag, int rail) {
    auto heb = Select(kWork,
                      "SELECT 1 FROM \"DOV.DB\" WHERE " + dovfield::kCabinetNumber + " = ?1 AND " +
                          dovfield::kDovType + " = ?2",
                      {c, mt::kAudioSource}, session_);
    std::optional<int> assign;
    if (!heb->IsEmpty()) {
        assign = c;
    } else {
        // The first other amplifier with an assignment decides. The new one is left out by slot
        // and flag, so that a value already in its own row is not copied back. With neighbours at
        // 0 and 2, the result is 2.
        for (const auto& r : Slots(c))
            if (mt::IsAmplifier(r.type) && r.param2 != 0 && !(r.slot == s && r.flag == flag)) {
                assign = r.param2;
                break;
            }
    }
    if (assign)
        Exec("UPDATE \"DOV.DB\" SET " + dovfield::kParam2 + " = ?5 WHERE " + dovfield::kCabinetNumber +
                 " = ?1 AND " + dovfield::kSlotPosition +
                 " = ?2 "
                 "AND " +
                 dovfield::kFunctionFlag + " = ?3 AND " + dovfield::kRailSegment + " = ?4",
             {c, s, Value(flag), rail, *assign});
}

// Points all amplifiers of the cabinet at its own new HEB. The old assignments are read before the
// update, because the notice needs them: amplifiers in cabinet 3 that were fed from cabinet 1 give
// a text naming cabinet 1.
void CabinetModules::AssignCabinetAmplifiersToHeb(int c, std::vector<std::string>* notices) {
    bool other = false;
    int last = 0;
    for (const auto& r : Slots(c))
        if (mt::IsAmplifier(r.type)) {
            if (r.param2 != c) other = true;
            last = r.param2;
        }
    // The first parameter serves twice, as the cabinet searched for and as the new assignment.
    Exec("UPDATE \"DOV.DB\" SET " + dovfield::kParam2 + " = ?1 WHERE " + dovfield::kCabinetNumber +
             " = ?1 AND " + dovfield::kDovType +
             " LIKE '%' || "
             "?2 || "
             "'%'",
         {c, mt::kAmplifierFamily});
    // No notice is given when every amplifier already pointed here or there was none. A caller
    // that passes null gets the update without the text.
    if (other && notices)
        notices->push_back(
            last != 0 ? "All amplifiers from the current cabinet were reassigned from the HEB inside "
                        "the cabinet " +
                            std::to_string(last) + " to the new HEB inside the current cabinet."
                      : "All amplifiers for the current cabinet were assigned to the new HEB.");
}

// Clears the assignments to this cabinet once it has no HEB left. The HEB's row therefore has to
// be gone before the call, otherwise nothing happens. The update is not limited to the cabinet
// itself: amplifiers elsewhere that pointed to it are released too.
void CabinetModules::ReleaseCabinetAmplifiers(int c) {
    auto heb = Select(kWork,
                      "SELECT 1 FROM \"DOV.DB\" WHERE " + dovfield::kCabinetNumber + " = ?1 AND " +
                          dovfield::kDovType + " = ?2",
                      {c, mt::kAudioSource}, session_);
    if (heb->IsEmpty())
        Exec("UPDATE \"DOV.DB\" SET " + dovfield::kParam2 + " = 0 WHERE " + dovfield::kParam2 + " = ?1 AND " +
                 dovfield::kDovType +
                 " LIKE '%' || ?2 || "
                 "'%'",
             {c, mt::kAmplifierFamily});
}

// Closes the gap in the assignments when cabinet number n drops out. With n = 3, an amplifier
// pointing to 2 stays, one pointing to 3 becomes 0 and one pointing to 4 becomes 3. It has to run
// once per dropped number, since each run moves the higher ones down again. Amplifiers in cabinet
// n itself are not touched.
void CabinetModules::ShiftAmplifierAssignments(int n) {
    Exec("UPDATE \"DOV.DB\" SET " + dovfield::kParam2 + " = CASE WHEN " + dovfield::kParam2 +
             " = ?1 THEN 0 ELSE " + dovfield::kParam2 +
             " - 1 END "
             "WHERE " +
             dovfield::kCabinetNumber + " <> ?1 AND " + dovfield::kParam2 + " >= ?1 AND " +
             dovfield::kDovType + " LIKE '%' || ?2 || '%'",
         {n, mt::kAmplifierFamily});
}

}  // namespace qor::cabinet
