// A keypad display's timings, labels, queues, routings and partition options.
#include "cabinet/modules/KeypadSettings.h"

#include <algorithm>

#include "cabinet/CabinetInternal.h"
#include "cabinet/modules/ModuleSql.h"
#include "core/ObjectRows.h"
#include "core/ProjectCodePage.h"
#include "platform/db/BoundStatements.h"
#include "platform/db/Query.h"
#include "platform/helper/CodePage.h"
#include "platform/helper/TextFit.h"

namespace qor::cabinet {

namespace ofield = core::objectfield;

namespace {

using db::Value;

using detail::kGlobal;
using detail::kWork;
// 18 h 12 min 15 s: the minutes and seconds that still fit beside 18 hours.
constexpr int kTopMinutesSeconds = 12 * 60 + 15;

using detail::Int;

}  // namespace

// Zero and negative totals give an all-zero time. The hours are not capped here: 100000 s splits
// into 27 h 46 min 40 s.
Hms SplitSeconds(int s) {
    if (s <= 0) return {};
    return {s / 3600, (s / 60) % 60, s % 60};
}

// Each limit follows from the other two fields as they stand, so a caller that changes one field
// must ask again before using the limits of the rest.
HmsLimits UserTimeLimits(const Hms& t) {
    // The limits keep the total within the field: at 18 hours only 12 min 15 s more fit.
    HmsLimits l;
    // 12 min 16 s is 736 s against a top of 735, so 18 hours on top would pass 65535 and the hours
    // stop at 17.
    l.maxHours = t.minutes * 60 + t.seconds > kTopMinutesSeconds ? 17 : 18;
    if (t.hours >= 18) {
        // Beside 18 hours, 16 to 59 seconds fit only up to 11 minutes (18:11:59 is 65519 s), while
        // 12 minutes leave room for 15 seconds (65535 s).
        l.maxMinutes = t.seconds > 15 ? 11 : 12;
        l.maxSeconds = t.minutes >= 12 ? 15 : 59;
    }
    // The seconds may reach 0 only while hours or minutes hold something, which keeps the shortest
    // time at 1 s.
    l.minSeconds = t.hours == 0 && t.minutes == 0 ? 1 : 0;
    return l;
}

// The minimum of one second is not applied here: 0:00:00 passes through unchanged, and
// UserTimeTotal turns it into 1.
Hms ClampUserTime(Hms t) {
    // Seconds first, then minutes, then hours, each against the limits the others leave.
    t.hours = std::clamp(t.hours, 0, 18);
    // The seconds are judged against the minutes as passed in: 18:59:59 becomes 18:59:15 here and
    // 18:12:15 on the next line, exactly kMaxUserTime.
    t.seconds = std::clamp(t.seconds, 0, UserTimeLimits(t).maxSeconds);
    t.minutes = std::clamp(t.minutes, 0, UserTimeLimits(t).maxMinutes);
    t.hours = std::clamp(t.hours, 0, UserTimeLimits(t).maxHours);
    return t;
}

// Only the sum is limited, not the single fields: 18:12:16 adds up to 65536 and gives 65535.
int UserTimeTotal(const Hms& t) {
    const long total = long{t.hours} * 3600 + long{t.minutes} * 60 + t.seconds;
    if (total <= 0) return 1;
    return static_cast<int>(std::min<long>(total, kMaxUserTime));
}

// Unlike UserTimeTotal, each field is clamped before the sum and 0 stays 0. The field ranges alone
// still allow 27:59:59, which is 100799 s, so the sum is cut to 100000 as well.
int ReminderTotal(const Hms& t) {
    const long total = long{std::clamp(t.hours, 0, 27)} * 3600 + long{std::clamp(t.minutes, 0, 59)} * 60 +
                       std::clamp(t.seconds, 0, 59);
    return static_cast<int>(std::min<long>(total, kMaxReminderTime));
}

// Queue i is bit i: the first and third ticked give 1 + 4 = 5, all five give 31.
int RouteMask(const std::array<bool, kRouteQueues>& ticked) {
    int mask = 0;
    for (int i = 0; i < kRouteQueues; ++i)
        if (ticked[static_cast<std::size_t>(i)]) mask |= 1 << i;
    return mask;
}

// The inverse of RouteMask for the five low bits. Higher bits are ignored, so 37 shows the same
// ticks as 5.
std::array<bool, kRouteQueues> RouteTicks(int mask) {
    std::array<bool, kRouteQueues> t{};
    for (int i = 0; i < kRouteQueues; ++i) t[static_cast<std::size_t>(i)] = (mask >> i) & 1;
    return t;
}

// SetField joins this name into its UPDATE, since a column name cannot be a bound parameter. It
// must therefore stay fixed text that matches the column in KEL_PLX_DTL.DB.
const char* KeypadFieldName(KeypadField f) {
    switch (f) {
        case KeypadField::LoginRetries:
            return "PLX_LOGIN_RETRIES";
        case KeypadField::UserTimeout:
            return "PLX_USER_TIMEOUT_PERIOD";
        case KeypadField::UserLockout:
            return "PLX_USER_LOCKOUT_PERIOD";
        case KeypadField::ReminderTime:
            return "PLX_ANNUN_REMINDER_TIME";
        case KeypadField::RouteMask:
            return "PLX_ROUTE_PRIORITY_MASK";
        case KeypadField::PartitionRouting:
            return "PLX_PROUTING";
        case KeypadField::PanelRouting:
            return "PLX_PANEL_ROUTING";
        case KeypadField::ResetRouting:
            return "PLX_RESET_ROUTING";
        case KeypadField::PanelSilenceRouting:
            return "PLX_PANEL_SILENCE_ROUTING";
        case KeypadField::AlarmSilenceRouting:
            return "PLX_ALARM_SILENCE_ROUTING";
        case KeypadField::BellInstruction:
            return "PLX_BELL_INSTRUCTION_NUM";
        case KeypadField::AnnunciationGroup:
            return "AnnunciationGroupID";
    }
    // Each enumerator returns above; only a value outside the enum gets here.
    return "";
}

KeypadControlState KeypadControls(bool hasPartition, bool annunciationMode, bool displayStatus) {
    KeypadControlState s;
    s.optionsEnabled = hasPartition && annunciationMode;
    // The idle labels give way to the status display only when the options apply at all; a
    // leftover displayStatus without a partition or annunciation mode does not hide them.
    s.labelsVisible = !(s.optionsEnabled && displayStatus);
    s.partitionRoutingEnabled = hasPartition;
    return s;
}

// Expects the options with the click already applied. When the click cleared the last tick, the
// other box is ticked instead: unticking autoDisarm with displayStatus off gives displayStatus on,
// and the other way round.
KeypadOptions AfterOptionClick(KeypadOption clicked, KeypadOptions o) {
    if (clicked == KeypadOption::AutoDisarm) {
        if (!o.autoDisarm && !o.displayStatus) o.displayStatus = true;
    } else if (!o.displayStatus && !o.autoDisarm) {
        o.autoDisarm = true;
    }
    return o;
}

KeypadSettings::KeypadSettings(AccessControlModule& module, db::Session& session)
    : module_(module), session_(session) {}

std::int64_t KeypadSettings::Exec(const std::string& sql, const std::vector<Value>& params) const {
    return ExecWork(session_, sql, params);
}

// Reads the row afresh on each call, so it reflects the writes of the setters below. No row for
// this module and device gives nullopt, which callers must tell apart from default settings.
std::optional<KeypadDetail> KeypadSettings::Detail(int device) const {
    db::Query q(
        kWork,
        "SELECT PLX_LOGIN_RETRIES, PLX_USER_TIMEOUT_PERIOD, PLX_USER_LOCKOUT_PERIOD, PLX_KEYPAD_LBL1, "
        "PLX_KEYPAD_LBL2, PLX_ANNUN_REMINDER_TIME, PLX_ROUTE_PRIORITY_MASK, PLX_PROUTING, "
        "PLX_PANEL_ROUTING, PLX_RESET_ROUTING, PLX_PANEL_SILENCE_ROUTING, PLX_ALARM_SILENCE_ROUTING, "
        "PLX_BELL_INSTRUCTION_NUM, AnnunciationGroupID, AutoDisarmOnEntry, AlwaysDisplayStatus FROM "
        "\"KEL_PLX_DTL.DB\" WHERE DOV_SEQ_NO = ?1 AND DEV_INDEX_NO = ?2",
        session_);
    db::BindValues(q, {module_.DovSeqNo(), device});
    q.Open();
    if (q.IsEmpty()) return std::nullopt;
    q.First();
    KeypadDetail d;
    // The fields are read by position, so a column added to or moved in the SELECT shifts the
    // indexes from here on.
    d.loginRetries = Int(q, 0);
    d.userTimeout = Int(q, 1);
    d.userLockout = Int(q, 2);
    d.label1 = q.Fields(3).AsString();
    d.label2 = q.Fields(4).AsString();
    d.reminderTime = Int(q, 5);
    d.routeMask = Int(q, 6);
    d.partitionRouting = Int(q, 7);
    d.panelRouting = Int(q, 8);
    d.resetRouting = Int(q, 9);
    d.panelSilenceRouting = Int(q, 10);
    d.alarmSilenceRouting = Int(q, 11);
    d.bellInstruction = Int(q, 12);
    d.annunciationGroup = Int(q, 13);
    d.autoDisarm = Int(q, 14) != 0;
    d.displayStatus = Int(q, 15) != 0;
    return d;
}

// Brings the value into its field's range before writing, so out-of-range input is corrected
// without any notice to the caller.
void KeypadSettings::SetField(int device, KeypadField field, int value) {
    switch (field) {
        case KeypadField::LoginRetries:
            value = std::clamp(value, 1, 255);
            break;
        case KeypadField::UserTimeout:
        case KeypadField::UserLockout:
            value = std::clamp(value, 1, kMaxUserTime);
            break;
        case KeypadField::ReminderTime:
            value = std::clamp(value, 0, kMaxReminderTime);
            break;
        case KeypadField::RouteMask:
            // Keeps the five queue bits: 37 is stored as 5, and -1 as 31.
            value &= (1 << kRouteQueues) - 1;
            break;
        default:
            // Routings, the bell instruction and the annunciation group have only a lower bound
            // here; a negative "no choice" becomes 0.
            value = std::max(value, 0);
    }
    Exec(std::string("UPDATE \"KEL_PLX_DTL.DB\" SET ") + KeypadFieldName(field) +
             " = ?3 WHERE DOV_SEQ_NO = ?1 AND DEV_INDEX_NO = ?2",
         {module_.DovSeqNo(), device, value});
}

// Any line other than 2 writes the first label. The text is fitted to kKeypadLabelLength in the
// project's code page before it is bound.
void KeypadSettings::SetLabel(int device, int line, std::string_view text) {
    Exec(std::string("UPDATE \"KEL_PLX_DTL.DB\" SET ") + (line == 2 ? "PLX_KEYPAD_LBL2" : "PLX_KEYPAD_LBL1") +
             " = ?3 WHERE DOV_SEQ_NO = ?1 AND DEV_INDEX_NO = ?2",
         {module_.DovSeqNo(), device,
          Value(helper::FitText(text, kKeypadLabelLength, core::ProjectCodePageName()))});
}

// Stores both flags as given; the rule that one stays ticked is applied by ClickOption and
// SetPartition before they call this.
void KeypadSettings::SetOptions(int device, const KeypadOptions& o) {
    Exec(
        "UPDATE \"KEL_PLX_DTL.DB\" SET AutoDisarmOnEntry = ?3, AlwaysDisplayStatus = ?4 WHERE DOV_SEQ_NO = "
        "?1 AND "
        "DEV_INDEX_NO = ?2",
        {module_.DovSeqNo(), device, Value(o.autoDisarm), Value(o.displayStatus)});
}

// The partition is written first, so it is set even when the keypad has no detail row and the
// option and label steps are skipped.
void KeypadSettings::SetPartition(int device, int group, bool annunciationMode) {
    module_.SetPartition(device, group);
    const auto d = Detail(device);
    if (!d) return;
    if (group != 0 && annunciationMode) {
        // Only a keypad with neither option gets the default; an existing choice survives a change
        // from one partition to another.
        if (!d->autoDisarm && !d->displayStatus) SetOptions(device, {true, false});
    } else {
        if (d->autoDisarm || d->displayStatus) SetOptions(device, {false, false});
        // With displayStatus off the labels must come back; this does nothing when none were
        // hidden through this object.
        ShowLabels(device, true);
    }
}

// Starts from the stored options, not the caller's view of them, and returns what was stored so
// the boxes can follow. With only autoDisarm on, unticking it yields displayStatus alone and hides
// the labels.
KeypadOptions KeypadSettings::ClickOption(int device, KeypadOption clicked, bool ticked) {
    const auto d = Detail(device);
    if (!d) return {};
    KeypadOptions o{d->autoDisarm, d->displayStatus};
    (clicked == KeypadOption::AutoDisarm ? o.autoDisarm : o.displayStatus) = ticked;
    o = AfterOptionClick(clicked, o);
    SetOptions(device, o);
    ShowLabels(device, !o.displayStatus);
    return o;
}

// The hidden texts live only in hidden_, at most one entry per device, while the table holds empty
// labels.
void KeypadSettings::ShowLabels(int device, bool show) {
    auto it = std::find_if(hidden_.begin(), hidden_.end(), [&](const auto& h) { return h.first == device; });
    if (show) {
        if (it == hidden_.end()) return;
        // The entry is erased only after both texts are written back, since they are read through
        // the iterator.
        SetLabel(device, 1, it->second[0]);
        SetLabel(device, 2, it->second[1]);
        hidden_.erase(it);
        return;
    }
    if (it != hidden_.end()) return;  // already hidden: the remembered texts stay
    const auto d = Detail(device);
    if (!d) return;
    // The texts must be remembered before the table is blanked, or there would be nothing left to
    // restore.
    hidden_.push_back({device, {d->label1, d->label2}});
    SetLabel(device, 1, "");
    SetLabel(device, 2, "");
}

std::vector<NumberedChoice> KeypadSettings::Choices(const std::string& sql) const {
    return ReadChoices(session_, sql);
}

// Yields label and device address, in that column order. "None" goes in front with number 0, the
// value SetPartition takes as no partition.
std::vector<NumberedChoice> KeypadSettings::PartitionChoices() const {
    auto out = Choices("SELECT " + ofield::kLabelText + ", " + ofield::kDeviceAddress +
                       " FROM \"OBJECT.DB\" WHERE " + ofield::kFunctionFlag + " = 'G' AND " +
                       ofield::kDovAddress + " = 23 ORDER BY " + ofield::kCabinetNumber + ", " +
                       ofield::kSlotPosition + ", " + ofield::kDeviceAddress);
    out.insert(out.begin(), NumberedChoice{"None", 0});
    return out;
}

// Group 0 matches the leading "None" of PartitionChoices; of equal numbers the first wins.
int KeypadSettings::IndexOfPartition(const std::vector<NumberedChoice>& choices, int group) {
    // A partition whose object is gone shows as "None".
    for (std::size_t i = 0; i < choices.size(); ++i)
        if (choices[i].number == group) return static_cast<int>(i);
    return 0;
}

std::vector<NumberedChoice> KeypadSettings::PartitionRoutingChoices() const {
    return Choices(
        "SELECT \"PRouting Label\", \"PRouting ID\" FROM \"PART_ROUTING.DB\" ORDER BY \"PRouting ID\"");
}

std::vector<NumberedChoice> KeypadSettings::NetworkRoutingChoices() const {
    return Choices("SELECT \"Routing Label\", \"Routing ID\" FROM \"ROUTING.DB\" ORDER BY \"Routing ID\"");
}

std::vector<NumberedChoice> KeypadSettings::AnnunciationGroupChoices() const {
    return Choices("SELECT \"Label\", \"ID\" FROM \"MSGANNUNCIATIONGROUPS.DB\" ORDER BY \"ID\"");
}

// Reads the global database, not the project's. All of the market's rows are returned, without a
// cut to kRouteQueues.
std::vector<std::string> KeypadSettings::QueueNames(int marketId) const {
    std::vector<std::string> out;
    db::Query q(
        kGlobal,
        "SELECT \"Bin Name\" FROM \"PlavexQueues.DB\" WHERE \"Market Place ID\" = ?1 ORDER BY \"Queue\"",
        session_);
    q.SetParam(1, marketId);
    q.Open();
    for (q.First(); !q.Eof(); q.Next()) out.push_back(q.Fields(0).AsString());
    return out;
}

}  // namespace qor::cabinet
