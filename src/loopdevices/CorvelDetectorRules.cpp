/*
 * Applies the editing rules to one detector at a time: a DetectorRow is loaded from SENSOR.DB,
 * checked and changed in memory, and written back as a whole. The TCorvelDetectorRules methods
 * settle conflicting settings by asking the user, then keep three things in line: the row, the
 * device's point in OBJECT.DB and the count of grouped bases that TCorvelEditor holds for the
 * loop. Methods that touch groups first select the row's loop in the editor, because its group ids
 * and counts belong to the loop selected last. The functions for model choices work from their
 * arguments alone.
 */
#include "loopdevices/CorvelDetectorRules.h"

#include <algorithm>

#include "core/ObjectKinds.h"
#include "core/ObjectRows.h"
#include "core/RowMaintenance.h"
#include "loopdevices/CorvelSql.h"
#include "loopdevices/LoopDeviceFields.h"
#include "platform/helper/AsciiText.h"
#include "platform/ui/Prompt.h"

namespace qor::loopdevices {

namespace sfield = loopdevices::sensorfield;
namespace ofield = core::objectfield;
namespace okind = core::objectkind;

using namespace corvelsql;

namespace {

// Columns that CheckDetectorCell toggles through DetectorRow::Flag. It dereferences the result
// directly, so a name added here needs a branch in Flag as well.
const char* const kBaseColumns[] = {
    "Follow_local_alarm", "Follow_alarm_verification", "Follow_local_prealarm", "Device_alarm_overrides",
    "SA_local_alarm",     "SA_alarm_verification",     "SA_local_prealarm"};
// Columns that stay read-only for models with fixed settings, see fixedSettings in
// CheckDetectorCell.
const char* const kSettingColumns[] = {"Sensitivity Description", "Alt Sensitivity Description",
                                       "Alm Vfy Description",     "Alt Alm Vfy Description",
                                       "Pre Alarm Description",   "Alt Pre Alarm Description"};

bool IsOneOf(const std::string& s, std::initializer_list<const char*> names) {
    return std::any_of(names.begin(), names.end(), [&](const char* n) { return s == n; });
}

// An answer other than Yes counts as a refusal and puts the caller on its No path.
bool Ask(const std::string& text) {
    return ui::Prompt().MessageDlg(text, ui::MsgKind::Confirmation, ui::MsgButton::YesNo) ==
           ui::ModalResult::Yes;
}

// Shared key for Load, Save and the OBJECT.DB lookup in UpdateDevicePoint. It takes ?1 to ?3 as
// cabinet, slot and address, so a statement that appends it binds those three first and numbers
// its own values from ?4.
const std::string kSensorKey = " WHERE " + sfield::kCabinetNumber + " = ?1 AND " + sfield::kSlotPosition +
                               " = ?2 AND " + sfield::kDeviceAddress + " = ?3 AND " + sfield::kFunctionFlag +
                               " = 'L'";

}  // namespace

// The pointer leads into this row: writing through it changes the row in memory, and it is valid
// only as long as the row lives. Names are matched exactly, including case.
bool* DetectorRow::Flag(const std::string& f) {
    if (f == "Follow_local_alarm") return &followLocalAlarm;
    if (f == "Follow_alarm_verification") return &followAlarmVerification;
    if (f == "Follow_local_prealarm") return &followLocalPrealarm;
    if (f == "Device_alarm_overrides") return &deviceAlarmOverrides;
    if (f == "SA_alarm_verification") return &saAlarmVerification;
    if (f == "SA_local_alarm") return &saLocalAlarm;
    if (f == "SA_local_prealarm") return &saLocalPrealarm;
    if (f == "Supervisory_duct_detector") return &ductDetector;
    return nullptr;
}

// The select list and the r[] indexes below are tied by position, so a column inserted in the
// middle shifts the indexes after it. A missing row throws instead of yielding a default detector,
// whose Save would match no row.
DetectorRow DetectorRow::Load(int cabinet, int slot, int address) {
    const auto rows =
        Work("SELECT " + sfield::kLoopNumber + ", " + sfield::kSerialNumber + ", " + sfield::kModel + ", " +
                 sfield::kBase + ", " + sfield::kSensitivity + ", " + sfield::kAltSensitivity + ", " +
                 sfield::kAlarmVerification + ", " + sfield::kAltAlarmVerification + ", " +
                 sfield::kPreAlarm + ", " + sfield::kAltPreAlarm + ", " + sfield::kGroupNumber + ", " +
                 sfield::kPersonalityCode + ", " + sfield::kCcuIndex + ", " + sfield::kTavIndex + ", " +
                 sfield::kSupervisoryDuctDetector + ", " + sfield::kFollowLocalAlarm + ", " +
                 sfield::kFollowAlarmVerification + ", " + sfield::kFollowLocalPrealarm + ", " +
                 sfield::kDeviceAlarmOverrides + ", " + sfield::kSaAlarmVerification + ", " +
                 sfield::kSaLocalAlarm + ", " + sfield::kSaLocalPrealarm + " FROM \"SENSOR.DB\"" + kSensorKey,
             {cabinet, slot, address});
    if (rows.empty()) throw ELoopDeviceError("Detector " + std::to_string(address) + " is not on this card.");
    const auto& r = rows[0];
    DetectorRow d;
    d.cabinet = cabinet;
    d.slot = slot;
    d.address = address;
    d.loop = Int(r[0]);
    d.serial = Text(r[1]);
    d.model = Text(r[2]);
    d.base = Int(r[3]);
    d.sensitivity = Int(r[4]);
    d.altSensitivity = Int(r[5]);
    d.alarmVerification = Int(r[6]);
    d.altAlarmVerification = Int(r[7]);
    d.preAlarm = Int(r[8]);
    d.altPreAlarm = Int(r[9]);
    // NULL becomes -1, the same no-group value that ChangeBase writes for bases 0 and 2.
    d.groupNumber = r[10].IsNull() ? -1 : Int(r[10]);
    // A NULL personality reads as 1, the code DetectorPersonalityChoices offers for every model.
    d.personality = r[11].IsNull() ? 1 : Int(r[11]);
    d.ccuIndex = Int(r[12]);
    d.tavIndex = Int(r[13]);
    d.ductDetector = Bool(r[14]);
    d.followLocalAlarm = Bool(r[15]);
    d.followAlarmVerification = Bool(r[16]);
    d.followLocalPrealarm = Bool(r[17]);
    d.deviceAlarmOverrides = Bool(r[18]);
    d.saAlarmVerification = Bool(r[19]);
    d.saLocalAlarm = Bool(r[20]);
    d.saLocalPrealarm = Bool(r[21]);
    return d;
}

void DetectorRow::Save() const {
    // Writes the whole row, so an old DetectorRow overwrites what was changed in SENSOR.DB since
    // its Load. Loop and serial are not among the columns set, which leaves a serial stored by
    // TCorvelEditor::EnterSerial untouched. The bound values follow the placeholders: the three
    // key values, then ?4 for model up to ?23 for saLocalPrealarm.
    Exec("UPDATE \"SENSOR.DB\" SET " + sfield::kModel + " = ?4, " + sfield::kBase + " = ?5, " +
             sfield::kSensitivity + " = ?6, " + sfield::kAltSensitivity + " = ?7, " +
             sfield::kAlarmVerification + " = ?8, " + sfield::kAltAlarmVerification + " = ?9, " +
             sfield::kPreAlarm + " = ?10, " + sfield::kAltPreAlarm + " = ?11, " + sfield::kGroupNumber +
             " = ?12, " + sfield::kPersonalityCode + " = ?13, " + sfield::kCcuIndex + " = ?14, " +
             sfield::kTavIndex + " = ?15, " + sfield::kSupervisoryDuctDetector + " = ?16, " +
             sfield::kFollowLocalAlarm + " = ?17, " + sfield::kFollowAlarmVerification + " = ?18, " +
             sfield::kFollowLocalPrealarm + " = ?19, " + sfield::kDeviceAlarmOverrides + " = ?20, " +
             sfield::kSaAlarmVerification + " = ?21, " + sfield::kSaLocalAlarm + " = ?22, " +
             sfield::kSaLocalPrealarm + " = ?23" + kSensorKey,
         {cabinet,
          slot,
          address,
          model,
          base,
          sensitivity,
          altSensitivity,
          alarmVerification,
          altAlarmVerification,
          preAlarm,
          altPreAlarm,
          groupNumber,
          personality,
          ccuIndex,
          tavIndex,
          ductDetector,
          followLocalAlarm,
          followAlarmVerification,
          followLocalPrealarm,
          deviceAlarmOverrides,
          saAlarmVerification,
          saLocalAlarm,
          saLocalPrealarm});
    MarkProjectModified();
}

void UpdateDevicePoint(int cabinet, int slot, int address, int ccuIndex, int tavIndex) {
    const auto rows =
        Work("SELECT " + ofield::kTavIndex + " FROM \"OBJECT.DB\"" + kSensorKey, {cabinet, slot, address});
    // A device without a point in OBJECT.DB is skipped and does not mark the project modified.
    if (rows.empty()) return;
    // Memberships are revised only when the Tav Index really differs, and before ChangeObjects
    // overwrites the old one in the point.
    if (Int(rows[0][0]) != tavIndex)
        core::UpdateDeviceGroupMemberships(cabinet, slot, address, "L", tavIndex);
    core::ChangeObjects(kWorkDatabase,
                        {.cabinet = cabinet, .slot = slot, .address = address, .functionFlag = "L"},
                        {.ccuIndex = db::Value(ccuIndex), .tavIndex = tavIndex});
    MarkProjectModified();
}

// Decides and toggles in one step: a result with toggled set means the row already differs from
// the database and still has to be saved, for which SaveToggle exists. A field that no rule names
// falls through with both flags false.
CellAccess CheckDetectorCell(DetectorRow& row, const std::string& field, int noneGroupId,
                             int individualGroupId) {
    CellAccess access;
    // find matches part of the name, so a longer model name that contains CRVA-H or CRVA-IM counts
    // too.
    const bool fixedSettings =
        row.model.find("CRVA-H") != std::string::npos || row.model.find("CRVA-IM") != std::string::npos;
    if (fixedSettings &&
        std::find(std::begin(kSettingColumns), std::end(kSettingColumns), field) != std::end(kSettingColumns))
        return {true, false};
    if (field == "Supervisory_duct_detector") {
        // Conflicts with verification or pre-alarm are not looked at here; the question about them
        // is in ChangeDuctDetector.
        if (!DuctDetectorAllowed(row.model)) return {true, false};
        row.ductDetector = !row.ductDetector;
        return {false, true};
    }
    // Bases 0 and 2 belong to no group, so there is no group to pick for them.
    if (field == "Group_Name") return {row.base == 0 || row.base == 2, false};
    if (std::find(std::begin(kBaseColumns), std::end(kBaseColumns), field) != std::end(kBaseColumns)) {
        // Grouped is tested as well because both ids are -1 while the loop has no groups, and -1
        // is also the groupNumber of an ungrouped row.
        const bool inNone = row.Grouped() && row.groupNumber == noneGroupId;
        const bool inIndividual = row.Grouped() && row.groupNumber == individualGroupId;
        bool allowed = row.base != 0 && row.base != 2;
        // In the None group these flags have set values, which ChangeGroup writes when that group
        // is picked.
        if (inNone && (field == "Follow_local_alarm" || field == "SA_local_alarm")) allowed = false;
        // Following a pre-alarm needs a pre-alarm value: with preAlarm and altPreAlarm both 0, Pre
        // is false and the cell is read-only. The next test treats verification the same way.
        if (field == "Follow_local_prealarm" && (inNone || !row.Pre())) allowed = false;
        if (field == "Follow_alarm_verification" && (inNone || !row.Vfy())) allowed = false;
        // Matches ChangeGroup, which clears deviceAlarmOverrides for base 1 in the Individual
        // group; a toggle would switch it back on.
        if (inIndividual && row.base == 1 && field == "Device_alarm_overrides") allowed = false;
        if (!allowed) return {true, false};
        bool* flag = row.Flag(field);
        *flag = !*flag;
        return {false, true};
    }
    return access;
}

// CRVA-SD is tied to base 1, the base ChangeModel also gives it.
std::vector<int> DetectorBaseChoices(const std::string& model) {
    if (model == "CRVA-SD") return {1};
    return {};
}

std::vector<int> DetectorSensitivityChoices(const std::string& model) {
    if (model == "CRVA-SD") return {5};
    return {};
}

// For these two models the values 1 to 9 are held back: 0 and 10 are offered, 5 is not. Case is
// ignored in the model name here, unlike in the neighbouring functions.
bool DetectorPreAlarmOffered(const std::string& model, int preAlarm) {
    if (helper::EqualsNoCase(model, "CRVA-IS") || helper::EqualsNoCase(model, "CRVA-IPHS"))
        return preAlarm < 1 || preAlarm > 9;
    return true;
}

bool DuctDetectorAllowed(const std::string& model) {
    return IsOneOf(model, {"CRVA-IPHS", "CRVA-PHS", "CRVA-PS", "CRVA-SD"});
}

std::vector<int> DetectorPersonalityChoices(const std::string& model) {
    // Code 3 depends on DuctDetectorAllowed, so a model added there gets the duct personality too.
    if (DuctDetectorAllowed(model)) return {1, 3};
    return {1};
}

// With changed set no question is asked. A refusal returns before the row or the editor's selected
// loop is touched; otherwise the new settings are saved at once.
bool TCorvelDetectorRules::ChangeModel(DetectorRow& row, const std::string& model, bool changed) {
    // The question discards the user's settings: Enter, pressed once too often on the pick list, keeps
    // them.
    if (!changed && ui::Prompt().MessageDlg(kDetectorDefaultsQuestion, ui::MsgKind::Confirmation,
                                            ui::MsgButton::YesNo, ui::MsgButton::No) != ui::ModalResult::Yes)
        return false;
    // Has to come before AddBaseDevice, RemoveBaseDevice and NoneGroupId, which work on the
    // editor's selected loop.
    editor_.SetGroupLoop(row.loop);
    row.model = model;
    // CRVA-IM ends on base 2, which takes no group, so a detector that had base 1 or 3 leaves the
    // loop's count. Grouped reads base and must be tested before base is overwritten.
    if (model == "CRVA-IM") {
        row.saLocalAlarm = row.saAlarmVerification = row.saLocalPrealarm = false;
        row.followLocalAlarm = row.followAlarmVerification = row.followLocalPrealarm = false;
        row.deviceAlarmOverrides = false;
        row.groupNumber = -1;
        if (row.Grouped()) editor_.RemoveBaseDevice();
        row.base = 2;
    }
    if (model == "CRVA-SD") {
        // Counted only if it was not grouped before; going from base 3 to 1 leaves the count
        // alone. NoneGroupId is read afterwards because the loop's first grouped base creates the
        // groups and with them the id.
        if (!row.Grouped()) editor_.AddBaseDevice();
        row.base = 1;
        row.groupNumber = editor_.NoneGroupId();
    }
    const ModelDefaults d = editor_.Funcs().GetModelDefaults(model, row.cabinet, row.slot);
    // The Tav index is fetched from the same helper right after the lookup. Keep the two calls
    // together in this order, as ChangeVerificationOrPreAlarm does.
    const int ccu = editor_.Funcs().LookupDeviceType(d.typeText);
    const int tav = editor_.Funcs().RememberedTavIndex();
    UpdateDevicePoint(row.cabinet, row.slot, row.address, ccu, tav);
    row.sensitivity = d.sensitivity;
    row.altSensitivity = d.altSensitivity;
    row.alarmVerification = d.alarmVerification;
    row.altAlarmVerification = d.altAlarmVerification;
    // Pre-alarm goes to 0 whatever the model, so it cannot clash with the verification defaults
    // just assigned.
    row.preAlarm = row.altPreAlarm = 0;
    row.ccuIndex = ccu;
    row.tavIndex = tav;
    row.ductDetector = false;
    row.personality = 1;
    row.Save();
    return true;
}

// Keeps the editor's count of grouped bases in step with the move: 0 to 1 adds one, 1 to 3 changes
// nothing, 3 to 2 removes one. wasGrouped is taken first because row.base changes on the way.
void TCorvelDetectorRules::ChangeBase(DetectorRow& row, int newBase) {
    editor_.SetGroupLoop(row.loop);
    const bool wasGrouped = row.Grouped();
    if (newBase == 1 || newBase == 3) {
        if (!wasGrouped) editor_.AddBaseDevice();
        // Base 1 takes the relay half of the slot's defaults, base 3 the sounder half.
        const BaseDefaults d = editor_.ReadBaseDefaults();
        const bool relay = newBase == 1;
        row.base = newBase;
        row.groupNumber = editor_.NoneGroupId();
        row.followLocalAlarm = relay ? d.relayLocalAlarm : d.sounderLocalAlarm;
        // The default can switch following on only if the detector has a verification value; the
        // next line does the same for pre-alarm. CheckDetectorCell refuses to toggle these cells
        // under the same condition.
        row.followAlarmVerification = row.Vfy() && (relay ? d.relayLocalVerify : d.sounderLocalVerify);
        row.followLocalPrealarm = row.Pre() && (relay ? d.relayLocalPrealarm : d.sounderLocalPrealarm);
        row.deviceAlarmOverrides = relay ? d.relayDeviceOverride : d.sounderDeviceOverride;
        row.saAlarmVerification = true;
        row.saLocalAlarm = row.saLocalPrealarm = !relay;
    } else if (newBase == 0 || newBase == 2) {
        if (wasGrouped) editor_.RemoveBaseDevice();
        row.base = newBase;
        row.groupNumber = -1;
        row.followLocalAlarm = row.followAlarmVerification = row.followLocalPrealarm = false;
        row.deviceAlarmOverrides = row.saLocalAlarm = row.saAlarmVerification = row.saLocalPrealarm = false;
    } else {
        // Another base code leaves the row as it is and saves nothing.
        return;
    }
    row.Save();
}

void TCorvelDetectorRules::ChangeGroup(DetectorRow& row, int uniqueIndex) {
    editor_.SetGroupLoop(row.loop);
    const auto group =
        Work("SELECT \"Group_Index_no\" FROM \"CorvelGroups.DB\" WHERE \"UniqueIndex\" = ?1", {uniqueIndex});
    row.groupNumber = uniqueIndex;
    // Group_Index_no 0 marks the None group, whose flags are set as a block;
    // followAlarmVerification is off there when both verification values are 0. Picking another
    // group keeps the flags, apart from the rule for base 1 below.
    if (!group.empty() && Int(group[0][0]) == 0) {
        row.followLocalAlarm = true;
        row.followAlarmVerification = row.Vfy();
        row.followLocalPrealarm = false;
        row.deviceAlarmOverrides = true;
        row.saAlarmVerification = true;
        row.saLocalAlarm = true;
        row.saLocalPrealarm = false;
    } else if (row.base == 1 && row.groupNumber == editor_.IndividualGroupId()) {
        row.deviceAlarmOverrides = false;
    }
    row.Save();
}

// Verification, pre-alarm and the duct detector exclude one another. The new value goes into the
// row first, so that Pre and Vfy judge the state it would lead to; a refusal then clears the kind
// just entered and keeps the other setting.
void TCorvelDetectorRules::ChangeVerificationOrPreAlarm(DetectorRow& row, const std::string& field,
                                                        int value) {
    const bool vfy = field == "Alarm Verification" || field == "Alt Alarm Verification";
    if (!vfy && field != "Pre Alarm" && field != "Alt Pre Alarm") return;
    const std::string kind = vfy ? "Verification" : "Pre Alarm";
    const std::string other = vfy ? "Pre Alarm" : "Verification";
    if (field == "Alarm Verification") row.alarmVerification = value;
    if (field == "Alt Alarm Verification") row.altAlarmVerification = value;
    if (field == "Pre Alarm") row.preAlarm = value;
    if (field == "Alt Pre Alarm") row.altPreAlarm = value;
    // Clears the normal and the alternate value of one kind together with its follow flag, so that
    // no flag follows a value that is gone.
    auto zero = [&row](bool verification) {
        if (verification) {
            row.alarmVerification = row.altAlarmVerification = 0;
            row.followAlarmVerification = false;
        } else {
            row.preAlarm = row.altPreAlarm = 0;
            row.followLocalPrealarm = false;
        }
    };
    if (row.ductDetector) {
        if (!Ask(kind + " settings are not compatible with supervisory duct detectors!\r\n"
                        "Do you want to remove the supervisory duct detector selection and continue?")) {
            // The duct detector stays, so the device type does too, and the point needs no update.
            zero(vfy);
            row.Save();
            return;
        }
        row.ductDetector = false;
    }
    // Example: preAlarm is 5 and Alarm Verification is set to 2. Yes runs zero(false) and leaves
    // verification 2 and pre-alarm 0; No runs zero(true) and leaves verification 0 and pre-alarm
    // 5.
    if (row.Pre() && row.Vfy()) {
        if (!Ask("Selecting a " + kind + " value requires that there be no " + other + " values!\r\n" +
                 "Do you want to zero the " + other + " values and continue?")) {
            zero(vfy);
            row.Save();
            return;
        }
        zero(!vfy);
    }
    // The type text is derived from the four values, so it is worked out after the conflicts are
    // settled; earlier it could describe a value that is then zeroed.
    const std::string type = TCommonDeviceFuncs::GetSensorTypeText(
        row.alarmVerification, row.altAlarmVerification, row.preAlarm, row.altPreAlarm);
    row.ccuIndex = editor_.Funcs().LookupDeviceType(type);
    row.tavIndex = editor_.Funcs().RememberedTavIndex();
    UpdateDevicePoint(row.cabinet, row.slot, row.address, row.ccuIndex, row.tavIndex);
    row.Save();
}

bool TCorvelDetectorRules::ChangeDuctDetector(DetectorRow& row, bool value) {
    if (value) {
        // If both kinds are set the question names Pre Alarm, yet a Yes clears all four values.
        const char* conflict = row.Pre() ? "Pre Alarm" : row.Vfy() ? "Verification" : nullptr;
        if (conflict != nullptr) {
            if (!Ask(std::string("The supervisory duct detector setting is not compatible with ") + conflict +
                     " settings!\r\nDo you want to remove the " + conflict + " settings and continue?")) {
                // Nothing is saved on a refusal; only the flag in memory is reset.
                row.ductDetector = false;
                return false;
            }
            row.preAlarm = row.altPreAlarm = row.alarmVerification = row.altAlarmVerification = 0;
        }
        row.ductDetector = true;
        // Both type numbers are set directly here, not through LookupDeviceType as in the other
        // methods.
        row.ccuIndex = 11;
        row.tavIndex = okind::kSupervisoryDuct;
    } else {
        row.ductDetector = false;
        row.ccuIndex = 0;
        row.tavIndex = okind::kSmoke;
    }
    row.Save();
    UpdateDevicePoint(row.cabinet, row.slot, row.address, row.ccuIndex, row.tavIndex);
    return true;
}

}  // namespace qor::loopdevices
