// A card-reader controller's door, inputs and command lists.
#include "cabinet/modules/CardReaderSettings.h"

#include <algorithm>
#include <initializer_list>

#include "cabinet/CabinetInternal.h"
#include "cabinet/modules/ModuleSql.h"
#include "core/ObjectKinds.h"
#include "core/ObjectRows.h"
#include "core/RowMaintenance.h"
#include "platform/db/BoundStatements.h"
#include "platform/db/Query.h"
#include "platform/db/Table.h"

namespace qor::cabinet {

namespace ofield = core::objectfield;
namespace okind = core::objectkind;

namespace {

using db::Value;

using detail::kWork;

// The codes have gaps (no 3 or 9), so entries are found by code, never by position. SendToPanelFor
// searches these texts, so rewording a name can change which inputs report to the panel.
const CodeItem kApplications[] = {{0, "Access Door Contact"},
                                  {1, "Security Device"},
                                  {2, "Emergency Exit Door Contact"},
                                  {4, "Request to Exit Motion Detector"},
                                  {5, "Request to Exit Motion Detector with Bypass"},
                                  {6, "Request to Exit Button"},
                                  {7, "Request to Exit Button with Bypass"},
                                  {8, "Request to Unlock"},
                                  {10, "Request to Open"},
                                  {11, "Request to Open with Bypass"},
                                  {12, "Request to Exit with Delayed Egress"},
                                  {13, "Access Door Contact with Exit Reminder"}};

// Builds a menu in the order of the codes given, which is why the lists below are not sorted.
std::vector<CodeItem> Items(std::initializer_list<int> codes) {
    std::vector<CodeItem> out;
    for (int c : codes) out.push_back({c, ApplicationName(c)});
    return out;
}

bool In(int v, std::initializer_list<int> set) { return std::find(set.begin(), set.end(), v) != set.end(); }

using detail::Contains;

using detail::Int;

// Both inputs of a controller share one row, with the input number inside the column name: input 2
// and "TYPE" give "LOOP_2_TYPE". The result goes into SQL text unquoted, so field must be a column
// name fixed in the code.
std::string Loop(int input, const char* field) { return "LOOP_" + std::to_string(input) + "_" + field; }

}  // namespace

// The position in this table is the field number SetCommandList takes and the index into the array
// CommandLists returns. Reordering it changes the meaning of both for their callers.
const std::array<CommandListField, 15> kCommandListFields = {{
    {"ACC_GRANT_CL_INDEX_NO", "Access Granted:"},
    {"ACC_GRANT_IRR_INDEX_NO", "Access Granted Irregular:"},
    {"ACC_GRANT_ANTI_INDEX_NO", "Access Granted Antipassback:"},
    {"ACC_GRANT_MUSTER_INDEX_NO", "Access Granted Muster:"},
    {"ACC_DENY_CL_INDEX_NO", "Access Denied Unknown:"},
    {"ACC_DENY_DISABLE_INDEX_NO", "Access Denied Reader Disabled:"},
    {"ACC_DENY_NOT_ACT_INDEX_NO", "Access Denied Ranks Not Active:"},
    {"ACC_DENY_OUT2_INDEX_NO", "Access Denied Outside Schedule 2:"},
    {"ACC_DENY_OUT1_INDEX_NO", "Access Denied Outside Schedule 1:"},
    {"ACC_DENY_ARMED_INDEX_NO", "Access Denied Partition Armed:"},
    {"ACC_DENY_PIN_ENT_INDEX_NO", "Access Denied Pin Not Entered:"},
    {"ACC_DENY_PIN_INV_INDEX_NO", "Access Denied Pin Not Valid:"},
    {"ACC_DENY_2MAN_INDEX_NO", "Access Denied 2 Person Timeout:"},
    {"ACC_DENY_ANTI_INDEX_NO", "Access Denied Antipassback:"},
    {"ACC_DENY_ESCORT_INDEX_NO", "Access Denied Escort:"},
}};

// The query must select the text first and the number second, since the columns are read by
// position.
std::vector<NumberedChoice> ReadChoices(db::Session& session, const std::string& sql) {
    std::vector<NumberedChoice> out;
    db::Query q(kWork, sql, session);
    q.Open();
    for (q.First(); !q.Eof(); q.Next()) out.push_back({q.Fields(0).AsString(), Int(q, 1)});
    return out;
}

// An unknown code gives an empty name, which SendToPanelFor then treats as neither delayed egress
// nor unlock.
std::string ApplicationName(int code) {
    for (const auto& a : kApplications)
        if (a.code == code) return a.name;
    return "";
}

// A missing type, and one without a case of its own such as 200, gets the door contact list of the
// default branch. ApplicationAfterType holds the matching rule for stored values, so a change to
// one usually needs the other.
std::vector<CodeItem> ApplicationsFor(std::optional<int> type) {
    switch (type.value_or(0)) {
        case 201:
            return Items({4, 5, 1});
        case 202:
        case 205:
            return Items({1});
        case 203:
            return Items({2, 1});
        case 204:
            return Items({12, 1});
        case kRequestToExitCircuit:
            return Items({6, 7, 8, 10, 11, 12});
        default:
            return Items({0, 13, 1});
    }
}

// Keeps the stored application when the new type allows it, else falls back to 1, or to 6 for the
// request-to-exit circuit. With type 203 a stored 2 stays, while a stored 4 becomes 1.
int ApplicationAfterType(int type, int stored) {
    switch (type) {
        case 200:
            return In(stored, {0, 1, 13}) ? stored : 1;
        case 201:
            return In(stored, {1, 4, 5}) ? stored : 1;
        case 202:
        case 205:
            return 1;
        case 203:
            return In(stored, {1, 2}) ? stored : 1;
        case 204:
            return In(stored, {1, 12}) ? stored : 1;
        case kRequestToExitCircuit:
            return stored >= 6 && stored <= 12 ? stored : 6;
        default:
            // A type without a rule leaves the stored application alone.
            return stored;
    }
}

// The request-to-exit circuit has a single choice. For the others the codes are the same, and only
// the wording of code 4 depends on whether a type is set.
std::vector<CodeItem> PersonalitiesFor(std::optional<int> type) {
    if (type == kRequestToExitCircuit) return {{1, "Security Open"}};
    return {{0, "Basic Security"},
            {1, "Security Open"},
            {2, "Security Closed"},
            {3, "Security Open with Tamper"},
            {4, type.value_or(0) == 0 ? "Security Closed Tamper" : "Security Closed with Tamper"}};
}

// The request-to-exit circuit lies outside 200 to 205 and so falls in class 1. SetInputPartition
// passes the class on with the membership.
int InputMembershipClass(int type) { return type >= 200 && type <= 205 ? 2 : 1; }

// Device groups know the request-to-exit circuit by 32, while the other types go by their own
// code. ApplyCircuitType needs this when it updates the memberships.
int InputDeviceTypeNumber(int type) { return type == kRequestToExitCircuit ? 32 : type; }

// Decides by the application's name whether the box is shown and which value a hidden box must
// have. On a request-to-exit circuit "Request to Open" shows the box, "Request to Exit with
// Delayed Egress" hides it with true, and "Request to Unlock" hides it with false. On other
// circuits it is hidden with true.
SendToPanelBox SendToPanelFor(int type, std::string_view app) {
    SendToPanelBox box;
    box.caption = "Send \"" + std::string(app) + "\" event to Panel";
    box.visible = type == kRequestToExitCircuit && !Contains(app, "Delayed Egress") &&
                  !Contains(app, "Request to Unlock");
    box.hiddenValue = !(type == kRequestToExitCircuit && Contains(app, "Request to Unlock"));
    return box;
}

CardReaderSettings::CardReaderSettings(AccessControlModule& module, db::Session& session)
    : module_(module), session_(session) {}

std::int64_t CardReaderSettings::Exec(const std::string& sql, const std::vector<Value>& params) const {
    return ExecWork(session_, sql, params);
}

// No row gives an empty result, which SetDelayedEgress and ApplyAccessRules take as a reason to do
// nothing. The columns are read by position, so the select list and the initialiser must keep the
// same order.
std::optional<ReaderDetail> CardReaderSettings::Detail(int device) const {
    db::Query q(
        kWork,
        "SELECT VYRO_LOCK_TYPE, VYRO_OUTPUT_CIRCUIT, VYRO_ANTI_PASSBACK, VYRO_MUSTER, "
        "VYRO_MUSTER_STATION, VYRO_2_MAN_RULE, VYRO_DELAYED_EGRESS_SECS FROM \"KEL_VYRO_DTL.DB\" WHERE "
        "DOV_SEQ_NO = ?1 AND DEV_INDEX_NO = ?2",
        session_);
    db::BindValues(q, {module_.DovSeqNo(), device});
    q.Open();
    if (q.IsEmpty()) return std::nullopt;
    q.First();
    return ReaderDetail{Int(q, 0),      Int(q, 1),      Int(q, 2), Int(q, 3) != 0,
                        Int(q, 4) != 0, Int(q, 5) != 0, Int(q, 6)};
}

std::optional<ReaderInput> CardReaderSettings::Input(int device, int input) const {
    std::string cols;
    // The order of these names fixes the positions read below: LABEL_STR must stay seventh and
    // SEND_TO_PANEL eighth.
    for (const char* f : {"TYPE", "APPLICATION_TYPE", "PERSONALITY_TYPE", "PARTITION_INDEX_NO",
                          "RESTORE_COUNT", "DELAYS_TYPE", "LABEL_STR", "SEND_TO_PANEL"})
        cols += (cols.empty() ? "" : ", ") + Loop(input, f);
    db::Query q(
        kWork,
        "SELECT " + cols + " FROM \"KEL_VYRO_LOOP_DTL.DB\" WHERE DOV_SEQ_NO = ?1 AND DEV_INDEX_NO = ?2",
        session_);
    db::BindValues(q, {module_.DovSeqNo(), device});
    q.Open();
    if (q.IsEmpty()) return std::nullopt;
    q.First();
    return ReaderInput{
        Int(q, 0),     Int(q, 1), Int(q, 2), Int(q, 3), Int(q, 4), Int(q, 5), q.Fields(6).AsString(),
        Int(q, 7) != 0};
}

// A controller without a row gives fifteen zeros, the number CommandListChoices offers as "NONE".
std::array<int, 15> CardReaderSettings::CommandLists(int device) const {
    std::array<int, 15> lists{};
    std::string cols;
    // The columns follow kCommandListFields, so the value at position i belongs to entry i of that
    // table.
    for (const auto& f : kCommandListFields) cols += (cols.empty() ? "" : ", ") + std::string(f.field);
    db::Query q(
        kWork, "SELECT " + cols + " FROM \"KEL_VYRO_CMDLIST.DB\" WHERE DOV_SEQ_NO = ?1 AND DEV_INDEX_NO = ?2",
        session_);
    db::BindValues(q, {module_.DovSeqNo(), device});
    q.Open();
    if (q.IsEmpty()) return lists;
    q.First();
    for (int i = 0; i < 15; ++i) lists[static_cast<std::size_t>(i)] = Int(q, i);
    return lists;
}

// Only an existing row is updated; none is inserted for a controller that lacks one. The column
// name becomes part of the SQL text and must be a constant from the code, while the value is
// bound.
void CardReaderSettings::SetDetailField(int device, const char* field, const Value& value) {
    Exec(std::string("UPDATE \"KEL_VYRO_DTL.DB\" SET ") + field +
             " = ?3 WHERE DOV_SEQ_NO = ?1 AND DEV_INDEX_NO = ?2",
         {module_.DovSeqNo(), device, value});
}

void CardReaderSettings::SetInputField(int device, int input, const char* field, const Value& value) {
    Exec("UPDATE \"KEL_VYRO_LOOP_DTL.DB\" SET " + Loop(input, field) +
             " = ?3 WHERE DOV_SEQ_NO = ?1 AND DEV_INDEX_NO = ?2",
         {module_.DovSeqNo(), device, value});
}

// Any value other than 1 is stored as 0.
void CardReaderSettings::SetLockType(int device, int lockType) {
    SetDetailField(device, "VYRO_LOCK_TYPE", lockType == 1 ? 1 : 0);
}

// Out-of-range values are moved to the nearest limit, not refused: 7 is stored as 5.
void CardReaderSettings::SetOutputCircuit(int device, int circuit) {
    SetDetailField(device, "VYRO_OUTPUT_CIRCUIT", std::clamp(circuit, 0, 5));
}

void CardReaderSettings::SetEgressSeconds(int device, int seconds) {
    // While an input uses delayed egress, 0 is not allowed, because SetDelayedEgress reads 0 as
    // "not set" and would replace it with the default at the next type or application change.
    const int lowest = DelayedEgressWanted(device) ? 1 : 0;
    SetDetailField(device, "VYRO_DELAYED_EGRESS_SECS", std::clamp(seconds, lowest, kMaxEgressSeconds));
}

void CardReaderSettings::SetInputLabel(int device, int input, std::string_view label) {
    SetInputField(device, input, "LABEL_STR", Value(KelStoredLabel(label)));
}

void CardReaderSettings::SetInputSendToPanel(int device, int input, bool send) {
    SetInputField(device, input, "SEND_TO_PANEL", Value(send));
}

void CardReaderSettings::SetPersonality(int device, int input, int personality) {
    // The stored type decides whether a choice exists at all, so the input is read first; without
    // a row nothing is written.
    const auto in = Input(device, input);
    // The request-to-exit input has only "Security Open".
    if (!in || in->type == kRequestToExitCircuit) return;
    SetInputField(device, input, "PERSONALITY_TYPE", std::clamp(personality, 0, 4));
}

void CardReaderSettings::SetRestoreCount(int device, int input, int count) {
    SetInputField(device, input, "RESTORE_COUNT", std::clamp(count, 0, 9));
}

void CardReaderSettings::SetDelays(int device, int input, int delays) {
    SetInputField(device, input, "DELAYS_TYPE", std::clamp(delays, 0, 2));
}

void CardReaderSettings::SetCommandList(int device, int field, int number) {
    // The field number indexes kCommandListFields, so one outside 0 to 14 is ignored before it can
    // reach the table.
    if (field < 0 || field >= 15) return;
    Exec(std::string("UPDATE \"KEL_VYRO_CMDLIST.DB\" SET ") +
             kCommandListFields[static_cast<std::size_t>(field)].field +
             " = ?3 WHERE DOV_SEQ_NO = ?1 AND DEV_INDEX_NO = ?2",
         {module_.DovSeqNo(), device, number});
}

void CardReaderSettings::SetReaderPartition(int device, int group) {
    const auto d = Detail(device);
    // A muster station belongs to no partition, so its stored flag overrides the group asked for.
    // ApplyAccessRules relies on this and therefore writes the flag before calling here.
    module_.SetPartition(device, d && d->musterStation ? 0 : group);
}

// Writes the input's own partition column and its membership in one change, so the two tables
// agree. Group 0 removes the input from its partition.
void CardReaderSettings::SetInputPartition(int device, int input, int group) {
    const auto in = Input(device, input);
    if (!in) return;
    core::RowChange change(kWork, {"KEL_VYRO_LOOP_DTL.DB", "LOGICDEV.DB"}, false, session_);
    if (group != 0) {
        // Joining a partition sets a restore count of 3, except on the request-to-exit circuit,
        // where ApplyCircuitType sets the count to 0.
        if (in->type != kRequestToExitCircuit) SetInputField(device, input, "RESTORE_COUNT", 3);
        // Only the two access input types get delay 1 on joining; for other types the stored delay
        // stays as it was.
        if (in->type == okind::kFirstAccessInput || in->type == okind::kSecondAccessInput)
            SetInputField(device, input, "DELAYS_TYPE", 1);
        SetInputField(device, input, "PARTITION_INDEX_NO", group);
    } else {
        // Leaving the partition also clears the count and delay that joining may have set.
        for (const char* f : {"PARTITION_INDEX_NO", "RESTORE_COUNT", "DELAYS_TYPE"})
            SetInputField(device, input, f, 0);
    }
    // An input's address is the device number times 100 plus 9 plus the input: device 3 has its
    // inputs at 310 and 311. ApplyCircuitType builds the same number, and the two must stay alike.
    module_.SetPartitionMembership(device * 100 + 9 + input, group, InputMembershipClass(in->type));
    change.Commit();
}

// Brings everything that depends on the circuit type into line with it. With picked false, neither
// the type nor the device group memberships are written, only the dependent fields. Type 0 and an
// input without a row change nothing.
void CardReaderSettings::ApplyCircuitType(int device, int input, int type, bool picked) {
    auto in = Input(device, input);
    if (!in || type == 0) return;
    core::RowChange change(kWork, {"KEL_VYRO_LOOP_DTL.DB", "KEL_VYRO_DTL.DB"}, false, session_);
    // The type is written first because UpdateSendToPanel reads the input again from the table and
    // would otherwise judge by the old type.
    if (picked) SetInputField(device, input, "TYPE", type);
    if (type != kRequestToExitCircuit) {
        SetInputField(device, input, "SEND_TO_PANEL", Value(true));
    } else {
        // The request-to-exit circuit uses neither a restore count nor a delay, so values left
        // from an earlier type are cleared.
        SetInputField(device, input, "RESTORE_COUNT", 0);
        SetInputField(device, input, "DELAYS_TYPE", 0);
    }
    // The copy read at the start is still valid here, since the writes above touch neither
    // application nor personality.
    const int application = ApplicationAfterType(type, in->application);
    if (application != in->application) SetInputField(device, input, "APPLICATION_TYPE", application);
    if (type == kRequestToExitCircuit && in->personality != 1)
        SetInputField(device, input, "PERSONALITY_TYPE", 1);
    // This must follow the write of the application: DelayedEgressWanted reads both inputs back
    // from the table, and the delay belongs to the whole controller.
    SetDelayedEgress(device, DelayedEgressWanted(device));
    UpdateSendToPanel(device);
    change.Commit();
    // The memberships follow the point's new device type once the type is stored.
    if (picked)
        core::UpdateDeviceGroupMemberships(module_.Cabinet(), module_.Slot(), device * 100 + 9 + input, "L",
                                           InputDeviceTypeNumber(type));
}

// Stores the application as given, without the correction ApplicationAfterType makes, and then
// brings the dependent fields into line. An input without a type is left alone.
void CardReaderSettings::ApplyApplication(int device, int input, int application) {
    auto in = Input(device, input);
    if (!in || in->type == 0) return;
    core::RowChange change(kWork, {"KEL_VYRO_LOOP_DTL.DB", "KEL_VYRO_DTL.DB"}, false, session_);
    SetInputField(device, input, "APPLICATION_TYPE", application);
    if (in->type == kRequestToExitCircuit && in->personality != 1)
        SetInputField(device, input, "PERSONALITY_TYPE", 1);
    // Reading back after the write lets a change on one input keep the delay when the other still
    // uses delayed egress.
    SetDelayedEgress(device, DelayedEgressWanted(device));
    UpdateSendToPanel(device);
    change.Commit();
}

// One input with the delayed egress application is enough. An input without a row counts as not
// using it.
bool CardReaderSettings::DelayedEgressWanted(int device) const {
    const auto a = Input(device, 1), b = Input(device, 2);
    return (a && a->application == kDelayedEgressApplication) ||
           (b && b->application == kDelayedEgressApplication);
}

// Switching on fills in the default only where the seconds are 0, so a delay the user has set
// survives repeated calls. Switching off clears it. The result repeats the requested state as 1 or
// 0, and is 0 without a detail row.
int CardReaderSettings::SetDelayedEgress(int device, bool on) {
    const auto d = Detail(device);
    if (!d) return 0;
    if (on && d->egressSeconds == 0)
        SetDetailField(device, "VYRO_DELAYED_EGRESS_SECS", kEgressDefaultSeconds);
    if (!on && d->egressSeconds != 0) SetDetailField(device, "VYRO_DELAYED_EGRESS_SECS", 0);
    return on ? 1 : 0;
}

void CardReaderSettings::UpdateSendToPanel(int device) {
    for (int input : {1, 2}) {
        const auto in = Input(device, input);
        if (!in) continue;
        const SendToPanelBox box = SendToPanelFor(in->type, ApplicationName(in->application));
        // A visible box holds the user's own choice and is not touched. A hidden one is forced to
        // its fixed value and written only when it differs, so repeated calls cause no needless
        // updates.
        if (!box.visible && in->sendToPanel != box.hiddenValue)
            SetInputField(device, input, "SEND_TO_PANEL", Value(box.hiddenValue));
    }
}

// Settles the rules that exclude each other, where source tells which control was changed, and
// returns the values actually stored so that the caller can show them. A device that is no reader,
// or has no detail row, gives an empty result and nothing is written.
std::optional<AccessRules> CardReaderSettings::ApplyAccessRules(int device, AccessRuleSource source, int ap,
                                                                bool muster, bool musterStation,
                                                                bool twoPerson) {
    const auto d = module_.Device(device);
    if (!d || !IsKelReader(d->type) || !Detail(device)) return std::nullopt;
    AccessRules r{ap, muster, musterStation, twoPerson};
    core::RowChange change(kWork, {"KEL_VYRO_DTL.DB", "KEL_DEVICE.DB", "LOGICDEV.DB"}, false, session_);
    if (musterStation) {
        // Partition, antipassback and two-person rule are cleared only when the muster station
        // itself was just chosen. With another source the requested values stay, and the result is
        // merely marked locked.
        if (source == AccessRuleSource::MusterStation) {
            // The muster station first, so the partition change sees it.
            SetDetailField(device, "VYRO_MUSTER_STATION", Value(true));
            SetReaderPartition(device, 0);
            r.partitionCleared = true;
            r.antiPassback = 0;
            r.twoPerson = false;
        }
        r.locked = true;
    }
    // Choosing the two-person rule sets antipassback to 3. When another control was changed, the
    // antipassback value passed in is kept.
    if (r.twoPerson && source == AccessRuleSource::TwoPerson) r.antiPassback = 3;
    // All the rules are written together, whichever control changed, and the antipassback time is
    // set back to 0 each time.
    Exec(
        "UPDATE \"KEL_VYRO_DTL.DB\" SET VYRO_ANTI_PASSBACK = ?3, VYRO_MUSTER = ?4, VYRO_MUSTER_STATION = ?5, "
        "VYRO_2_MAN_RULE = ?6, VYRO_ANTI_PASSBACK_TIME = 0 WHERE DOV_SEQ_NO = ?1 AND DEV_INDEX_NO = ?2",
        {module_.DovSeqNo(), device, r.antiPassback, Value(r.muster), Value(r.musterStation),
         Value(r.twoPerson)});
    change.Commit();
    return r;
}

std::vector<CodeItem> CardReaderSettings::CircuitTypes() const {
    std::vector<CodeItem> out;
    // Each code first gets its number as its name, so the list is complete even when the library
    // lacks the table or a row for it.
    for (int code = 200; code <= kRequestToExitCircuit; ++code) out.push_back({code, std::to_string(code)});
    if (!db::Table("TAV_GLOBAL", "KEL_DEV_LOOP_TYPE.DB", session_).Exists()) return out;
    db::Query q("TAV_GLOBAL", "SELECT DEV_LOOP_TYPE_CD, DEV_LOOP_TYPE_DESC_STR FROM \"KEL_DEV_LOOP_TYPE.DB\"",
                session_);
    q.Open();
    for (q.First(); !q.Eof(); q.Next()) {
        const int code = Int(q, 0);
        // The range test guards the index: code 203 renames entry 3, and a code outside the list
        // is ignored.
        if (code >= 200 && code <= kRequestToExitCircuit)
            out[static_cast<std::size_t>(code - 200)].name = q.Fields(1).AsString();
    }
    return out;
}

std::vector<NumberedChoice> CardReaderSettings::PartitionChoices() const {
    // Only partition groups: a loop point whose module sits at DOV address 23 is no partition.
    auto out = ReadChoices(session_, "SELECT " + ofield::kLabelText + ", " + ofield::kDeviceAddress +
                                         " FROM \"OBJECT.DB\" WHERE " + ofield::kDovAddress + " = 23 AND " +
                                         ofield::kFunctionFlag + " = 'G' ORDER BY " + ofield::kLabelText);
    // Number 0 is the value SetInputPartition takes as leaving the partition. It is put in front
    // after the sorted query so that it stays first.
    out.insert(out.begin(), NumberedChoice{"None", 0});
    return out;
}

// Address 0 is left out of the query, so the "NONE" entry added below is the only one with number
// 0, even if such a row is stored.
std::vector<NumberedChoice> CardReaderSettings::CommandListChoices() const {
    auto out = ReadChoices(session_, "SELECT " + ofield::kLabelText + ", " + ofield::kDeviceAddress +
                                         " FROM \"OBJECT.DB\" WHERE " + ofield::kDovAddress + " = 22 AND " +
                                         ofield::kFunctionFlag + " = 'G' AND " + ofield::kDeviceAddress +
                                         " <> 0 ORDER BY " + ofield::kDeviceAddress);
    out.insert(out.begin(), NumberedChoice{"NONE", 0});
    return out;
}

// The row described here has number 0, which CommandListChoices filters out and replaces with an
// entry of its own, so the list does not depend on it.
void CardReaderSettings::RemoveLeftoverNoneCommandRow(db::Session& session) {
    core::RemoveObjects(
        kWork,
        {.cabinet = 0, .slot = 0, .address = 0, .functionFlag = "G", .dovAddress = 22, .label = "NONE"},
        session);
}

// Looks through the whole project. The join limits the search to cabinet and slot positions that
// also have a row in KEL_3.DB, and one match is enough, so the query stops there.
bool CardReaderSettings::AnyModuleHasSupervisedOutput() const {
    db::Query q(kWork,
                "SELECT 1 FROM \"OBJECT.DB\" o JOIN \"KEL_3.DB\" k ON o." + ofield::kCabinetNumber +
                    " = k.CABINET_NO AND o." + ofield::kSlotPosition + " = k.SLOT_NO WHERE o." +
                    ofield::kFunctionFlag + " = 'L' AND o." + ofield::kTavIndex + " = " +
                    db::SqlNumber<okind::kControl> + " AND o." + ofield::kCcuIndex + " = 66 LIMIT 1",
                session_);
    q.Open();
    return !q.IsEmpty();
}

// The same test for this module alone: cabinet and slot are bound directly, so the join is not
// needed. A change to the object conditions belongs in both queries.
bool CardReaderSettings::ModuleHasSupervisedOutput() const {
    db::Query q(kWork,
                "SELECT 1 FROM \"OBJECT.DB\" WHERE " + ofield::kCabinetNumber + " = ?1 AND " +
                    ofield::kSlotPosition + " = ?2 AND " + ofield::kFunctionFlag + " = 'L' AND " +
                    ofield::kTavIndex + " = " + db::SqlNumber<okind::kControl> + " AND " + ofield::kCcuIndex +
                    " = 66 LIMIT 1",
                session_);
    db::BindValues(q, {module_.Cabinet(), module_.Slot()});
    q.Open();
    return !q.IsEmpty();
}

}  // namespace qor::cabinet
