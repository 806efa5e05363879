/*
 * Connects a module's type name with the window that edits its settings, and keeps the type number
 * of the output module in the project database. DispatchFor turns the type into an entry with
 * window, title, preference name and a number; OpensIn then decides from that entry and the
 * caller's preference value whether the window opens. The question for a dialer change depends on
 * the two type names alone. The output module's number is read and written directly in its DOV.DB
 * row, so no state is held here between calls.
 */
#include "cabinet/ModuleDispatch.h"

#include <stdexcept>

#include "cabinet/CabinetInternal.h"
#include "core/SharedTableFields.h"
#include "platform/db/BoundStatements.h"
#include "platform/db/Query.h"

namespace qor::cabinet {

namespace dovfield = core::dovfield;

namespace {
using detail::Contains;
}  // namespace

// The tests run from top to bottom and the first match wins. Several look for a part of the name
// only, so a new type whose name contains such a part has to be tested before them.
DispatchEntry DispatchFor(std::string_view t, const LoopControllerNames& names) {
    if (Contains(t, mt::kAmplifierFamily))
        return {ModuleWindow::Amplifier, "Amplifier Configuration", "AutoConfigAMP", 173};
    if (Contains(t, mt::kAudioSource)) return {ModuleWindow::AudioUnit, "Q-HEB Configuration", "", 45};
    if (t == mt::kFirePhoneUnit) return {ModuleWindow::FirePhone, "Q-GROD Configuration", "", 172};
    if (names.IsCorvel(t))
        return {ModuleWindow::CorvelEditor, "Corvel Series Configuration", "AutoConfigBEMR", 54};
    if (mt::IsVun(t)) return {ModuleWindow::VunEditor, "VUNX Configuration", "AutoConfigVUND", 54};
    if (mt::IsTolk(t)) return {ModuleWindow::TolkEditor, "TOLK Configuration", "AutoConfigTOLK", 174};
    if (t == mt::kZoneCard) return {ModuleWindow::ZoneCard, "Q-IDC8/4 Configuration", "AutoConfigIDC84", 48};
    if (t == mt::kMulQ || t == mt::kAnnSm || t == mt::kEvDvr) return {ModuleWindow::FixedParam, "", "", 0};
    if (t == mt::kOutputModule)
        return {ModuleWindow::OutputModule, "Q-OPS Configuration", "AutoConfigOPS", 175};
    // Matches by part of the name, so that layouts such as "12SW/12LED" and "3SW/3LEDx6" share one
    // window.
    if (Contains(t, "SW/") || Contains(t, "24LED"))
        return {ModuleWindow::Display, "Display", "AutoConfigDisplay", 176};
    if (mt::IsDialer(t)) return {ModuleWindow::Dialer, "", "AUTOCONFIGPARLON", 0};
    if (t == mt::kAccessController)
        return {ModuleWindow::AccessControl, "Q-KEL and VRIN Configuration", "AutoConfigKEL", 0};
    // The types without settings of their own: the CPUs, the power supply, the LCD displays, the second half
    // of a two-slot amplifier (set in the amplifier's window), and the card readers and keypad displays,
    // which the access controller's window sets.
    if (mt::IsCpu(t) || t == mt::kPowerSupply || mt::IsDisplay(t) || t == mt::kAmplifierHalf90 ||
        t == mt::kAmplifierHalf95 || t == mt::kAmplifierHalfU95 || mt::IsAccessDevice(t))
        return {ModuleWindow::None, "", "", 0};
    // Differs from the entry above: a listed type with window None is known to have no settings,
    // while this one is not known at all. The flag lets the caller tell the two apart.
    DispatchEntry unlisted;
    unlisted.listed = false;
    return unlisted;
}

// A request by the user opens the window whatever the preference says. In the other modes the
// preference decides, but only for entries that name one: the zone card follows "AutoConfigIDC84",
// while the audio unit, with an empty name, opens in every mode.
bool OpensIn(const DispatchEntry& e, DispatchMode mode, bool preference) {
    if (e.window == ModuleWindow::None || e.window == ModuleWindow::FixedParam) return false;
    if (mode == DispatchMode::OnRequest || e.preference.empty()) return true;
    return preference;
}

std::string_view ModuleWindowName(ModuleWindow window) {
    switch (window) {
        case ModuleWindow::Amplifier:
            return "Amplifier";
        case ModuleWindow::AudioUnit:
            return "AudioUnit";
        case ModuleWindow::FirePhone:
            return "FirePhone";
        case ModuleWindow::CorvelEditor:
            return "CorvelEditor";
        case ModuleWindow::VunEditor:
            return "VunEditor";
        case ModuleWindow::TolkEditor:
            return "TolkEditor";
        case ModuleWindow::ZoneCard:
            return "ZoneCard";
        case ModuleWindow::Display:
            return "Display";
        case ModuleWindow::AccessControl:
            return "AccessControl";
        // These values have no window name and give an empty text. They are listed singly, without
        // a default, so that a compiler can warn when a new window is added to the enum but not
        // here.
        case ModuleWindow::None:
        case ModuleWindow::FixedParam:
        case ModuleWindow::OutputModule:
        case ModuleWindow::Dialer:
        case ModuleWindow::Count:
            break;
    }
    return {};
}

std::string NoSettingsWindowText(std::string_view type) {
    return "The module " + std::string(type) + " has no settings window yet.";
}

// An empty result means that no question is needed. That holds when the old module is no dialer,
// when the type stays the same and when one dialer type replaces another; only a removal or a
// change to another kind of module asks.
std::string DialerChangeQuestion(std::string_view oldType, std::string_view newType) {
    if (!mt::IsDialer(oldType) || oldType == newType) return "";
    if (newType == kNone)
        return "Removing this PARLON will result in the removal of all Receiver and Account information for "
               "this "
               "PARLON.\r\nDo you want to remove the PARLON?";
    if (!mt::IsDialer(newType))
        return "Replacing this PARLON will result in the removal of all Receiver and Account information for "
               "this "
               "PARLON.\r\nDo you want to replace the PARLON?";
    return "";
}

// Reads the number from the module's row and throws if the slot has no output module. A null
// counts as not yet set: 1 is then stored and returned, so this read can write to the project.
int OpsModuleType(int cabinet, int slot, db::Session& session) {
    db::Query q("TAV_WORK",
                "SELECT " + dovfield::kParam1 + " FROM \"DOV.DB\" WHERE " + dovfield::kCabinetNumber +
                    " = ?1 AND " + dovfield::kSlotPosition + " = ?2 AND " + dovfield::kFunctionFlag +
                    " = 'L' AND " + dovfield::kDovType + " = ?3",
                session);
    db::BindValues(q, {cabinet, slot, mt::kOutputModule});
    q.Open();
    if (q.IsEmpty()) throw std::runtime_error("Error: Could not locate DOV Type.");
    q.First();
    if (q.Fields(0).IsNull()) {
        SetOpsModuleType(cabinet, slot, 1, session);
        return 1;
    }
    return static_cast<int>(q.Fields(0).AsInteger());
}

void SetOpsModuleType(int cabinet, int slot, int type, db::Session& session) {
    // Checked before the statement is built, so a number outside 1 to 3 never reaches the table.
    if (type < 1 || type > 3) throw std::invalid_argument("The output module type is 1, 2 or 3.");
    db::Query q("TAV_WORK",
                "UPDATE \"DOV.DB\" SET " + dovfield::kParam1 + " = ?3 WHERE " + dovfield::kCabinetNumber +
                    " = ?1 AND " + dovfield::kSlotPosition + " = ?2 AND " + dovfield::kFunctionFlag +
                    " = 'L' AND " + dovfield::kDovType + " = ?4",
                session);
    // The values are bound by position: the type is ?3 although it comes first in the statement,
    // and the module type ?4 keeps the update off a slot that holds something else.
    db::BindValues(q, {cabinet, slot, type, mt::kOutputModule});
    q.ExecSQL();
}

}  // namespace qor::cabinet
