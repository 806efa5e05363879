// Time controls: their pattern and object, the duration limit, saving and deleting.
#include "objects/TimeControls.h"

#include <algorithm>
#include <bit>

#include "core/CommonRoutines.h"
#include "core/ObjectKinds.h"
#include "core/ObjectRows.h"
#include "core/ProjectCodePage.h"
#include "core/ProjectPasswordEntry.h"
#include "objects/ObjectTables.h"
#include "platform/db/BoundStatements.h"
#include "platform/db/Query.h"
#include "platform/db/Table.h"
#include "platform/helper/AsciiText.h"
#include "platform/helper/CodePage.h"
#include "platform/helper/TextFit.h"

namespace qor::objects {

namespace ofield = core::objectfield;
namespace okind = core::objectkind;

namespace {

// The three masks do not overlap, so weekdays and the holiday rule share one stored number and can
// be taken apart again.
constexpr std::uint32_t kWeekdayMask = 0x7F, kIfHolidayBit = 1u << 7, kIfNotHolidayBit = 1u << 8;

// The time-control pseudo objects among OBJECT.DB's rows.
constexpr auto kTimeControlObjects = ofield::kCabinetNumber + " = 0 AND " + ofield::kSlotPosition +
                                     " = 0 AND " + ofield::kDeviceAddress + " < 256 AND " +
                                     ofield::kDovAddress + " = 30 AND " + ofield::kTavIndex + " = " +
                                     db::SqlNumber<okind::kTimeControl>;

// A mask of the lowest n bits: 3 gives 7. Shifting a 32-bit value by 32 is undefined, so that
// width is handled apart.
std::uint32_t LowBits(int n) { return n >= 32 ? ~0u : (1u << n) - 1; }

// The rowid identifies the row even while its number changes, which Delete relies on when it
// renumbers.
struct LabelledObject {
    std::int64_t rowid;
    int number;
    std::string label;
};

// The ascending order by number is part of the contract: Delete hands this list to CloseUpMoves,
// which takes a row's place in the list as its new number.
std::vector<LabelledObject> TimeControlObjects(const std::string& database, db::Session& session) {
    db::Query q(database,
                std::string("SELECT rowid, " + ofield::kDeviceAddress + ", " + ofield::kLabelText +
                            " FROM OBJECT WHERE ") +
                    kTimeControlObjects + " ORDER BY " + ofield::kDeviceAddress,
                session);
    std::vector<LabelledObject> rows;
    q.OpenForEach([&] {
        rows.push_back(
            {q.Fields(0).AsInteger(), static_cast<int>(q.Fields(1).AsInteger()), q.Fields(2).AsString()});
    });
    return rows;
}

// Gives the rows numbers 1 to n in the order given: `numbers` their current numbers, `update` a statement
// taking the new number as ?1 and the row's key as ?2. Each row moves only down into a number already
// freed, so no two rows ever share a key.
// The (key, new number) of each entry whose number is not its place in the list (from 1).
std::vector<std::pair<std::int64_t, int>> CloseUpMoves(
    const std::vector<std::pair<std::int64_t, int>>& keysAndNumbers) {
    // The input must be in ascending order of number. Keys 10, 11, 12 with numbers 1, 3, 4 give
    // the moves (11, 2) and (12, 3); the first row is already in place and is left out.
    std::vector<std::pair<std::int64_t, int>> moves;
    for (std::size_t i = 0; i < keysAndNumbers.size(); ++i)
        if (keysAndNumbers[i].second != static_cast<int>(i) + 1)
            moves.emplace_back(keysAndNumbers[i].first, static_cast<int>(i) + 1);
    return moves;
}

void CloseUp(db::Query& update, const std::vector<std::pair<std::int64_t, int>>& keysAndNumbers) {
    const auto moves = CloseUpMoves(keysAndNumbers);
    if (moves.empty()) return;
    // The moves run in list order, and this matters: with 1, 3, 4 the row 3 must become 2 before
    // row 4 can take 3. Where the key is the number itself, it is still the old one when its turn
    // comes, since earlier moves touch only lower rows.
    update.ExecSQLForEach(moves.size(), [&](std::size_t row, std::vector<db::Value>& values) {
        values[0] = moves[row].second;
        values[1] = moves[row].first;
    });
}

}  // namespace

// Monday to Friday (0x1F) with IfNotHoliday gives 0x11F. SpecifiedOnly adds no bit, so the result
// is zero only when no weekday is checked and no holiday rule is set; Save uses that as its test.
std::uint32_t TimeControl::DayOfWeekBits() const {
    std::uint32_t bits = weekdays & kWeekdayMask;
    if (holiday == HolidayRule::IfHoliday) bits |= kIfHolidayBit;
    if (holiday == HolidayRule::IfNotHoliday) bits |= kIfNotHolidayBit;
    return bits;
}

// If both holiday bits are set, IfHoliday wins, and higher bits are dropped. Such a value
// therefore reads back from DayOfWeekBits in a reduced form.
void TimeControl::SetDayOfWeekBits(std::uint32_t bits) {
    weekdays = bits & kWeekdayMask;
    holiday = (bits & kIfHolidayBit)      ? HolidayRule::IfHoliday
              : (bits & kIfNotHolidayBit) ? HolidayRule::IfNotHoliday
                                          : HolidayRule::SpecifiedOnly;
}

// The shortest checked month decides, so February is tested first. January with April gives 30,
// and adding February gives 29. With no month checked the result is 31.
int DaysMaximum(std::uint32_t months) {
    if (months & (1u << 1)) return 29;
    constexpr std::uint32_t kThirtyDays = (1u << 3) | (1u << 5) | (1u << 8) | (1u << 10);
    return (months & kThirtyDays) ? 30 : 31;
}

// Needs n from 1 to 32, the width of the mask. For hours 6, 8 and 22 of 24, the wrap-around gives
// 24 - 22 + 6 = 8 and the steps give 2 and 14, so the result is 2.
int ShortestGap(std::uint32_t bits, int n) {
    bits &= LowBits(n);
    // Also keeps zero away from the bit scans below, which would give no usable first and last
    // position.
    if (std::popcount(bits) <= 1) return n;
    const int first = std::countr_zero(bits);
    const int last = 31 - std::countl_zero(bits);
    // Starts with the distance from the last position over the end of the ring to the first; the
    // loop then looks at neighbours within the ring.
    int gap = n - last + first;
    for (int previous = first, p = first + 1; p <= last; ++p)
        if (bits & (1u << p)) {
            gap = std::min(gap, p - previous);
            previous = p;
        }
    return gap;
}

// Works out the day distance from dates and weekdays, then fits in the hours. Each gap is at least
// 1, so the days in the result are never negative.
DurationLimit TimeControlDurationLimit(const TimeControl& tc, int daysMaximum) {
    const int h = ShortestGap(tc.hours, 24);
    // Masked before counting, so that date 31 does not count as a second date when the months
    // allow only 30.
    const std::uint32_t dates = tc.dates & LowBits(daysMaximum);
    int d = ShortestGap(dates, daysMaximum);
    const int dateCount = std::popcount(dates);
    // Dates within one week: the weekdays decide how often it starts in that week.
    if (dateCount >= 2 && (31 - std::countl_zero(dates)) - std::countr_zero(dates) < 7) d = daysMaximum;
    const int w = ShortestGap(tc.weekdays, 7);
    int g = w;
    // The date gap replaces the weekday gap only when it is longer and at most one weekday or one
    // date is checked. Monday alone with dates 1 and 15 gives w = 7 and d = 14, so g is 14. Monday
    // and Tuesday with the same dates keep g at 1.
    if (d > w && (w == 7 || dateCount <= 1)) g = d;
    // A gap of 24 means at most one hour is checked, so the limit is whole days. Checked daily at
    // 6 and 18, g is 1 and h is 12, which gives 0 days and 12 hours.
    return h == 24 ? DurationLimit{g, 0} : DurationLimit{g - 1, h};
}

std::string DurationLimitMessage(const DurationLimit& limit) {
    return "The Duration of the Time Control must be less than or equal to " + std::to_string(limit.days) +
           " days(s) and " + std::to_string(limit.hours) +
           " hour(s) or the Time Control will repeat before it is finished!";
}

char TimeControlLabelKey(char typed) { return core::ProjectPWKeyFilter(typed, false); }

std::string TimeControlSaveMessage(TimeControlSave result) {
    switch (result) {
        case TimeControlSave::LabelUsed:
            return "Time Control Label Text already used.";
        case TimeControlSave::LabelRequired:
            return "Label required.";
        case TimeControlSave::NoMonth:
            return "Month selection is required.";
        case TimeControlSave::NoDayOfWeek:
            return "Day of Week selection is required.";
        case TimeControlSave::NoDate:
            return "Date selection is required.";
        case TimeControlSave::NoHour:
            return "Hour selection is required.";
        case TimeControlSave::Saved:
        case TimeControlSave::RowMissing:
            break;
    }
    return {};
}

TimeControlStore::TimeControlStore(std::string_view database, db::Session& session)
    : database_(database), session_(session) {}

std::vector<std::string> TimeControlStore::Labels() const {
    std::vector<std::string> labels;
    for (auto& row : TimeControlObjects(database_, session_)) labels.push_back(std::move(row.label));
    // The sort is stable, so labels that differ only in case stay in the order of their numbers.
    std::stable_sort(labels.begin(), labels.end(), helper::LessNoCase{});
    return labels;
}

// Count plus one is a free number only because Delete leaves the rows numbered 1 to n without
// gaps.
int TimeControlStore::Count() const {
    db::Query q(database_, "SELECT count(*) FROM TIMECONT", session_);
    q.Open();
    return static_cast<int>(q.Fields(0).AsInteger());
}

// Compares with the stored text, so the label must be in the safe form that Save returns. If
// several objects carry it, the lowest number is taken.
std::optional<int> TimeControlStore::NumberOf(std::string_view label) const {
    db::Query q(database_,
                std::string("SELECT " + ofield::kDeviceAddress + " FROM OBJECT WHERE ") +
                    kTimeControlObjects + " AND " + ofield::kLabelText + " = ?1 ORDER BY " +
                    ofield::kDeviceAddress + " LIMIT 1",
                session_);
    q.SetParam(1, std::string(label));
    q.Open();
    if (q.IsEmpty()) return std::nullopt;
    return static_cast<int>(q.Fields(0).AsInteger());
}

// Reads only TIMECONT, so a pattern whose object is missing still loads. The masks drop stored
// bits beyond 24 hours, 31 dates and 12 months, which the gap and count calculations would
// otherwise have to deal with.
std::optional<TimeControl> TimeControlStore::Load(int number) const {
    db::Query q(
        database_,
        "SELECT \"Minute\", \"Hour\", \"Day\", \"Month\", \"Day of Week\", \"Duration\", \"Description\" "
        "FROM TIMECONT WHERE \"Group Address\" = ?1",
        session_);
    q.SetParam(1, number);
    q.Open();
    if (q.IsEmpty()) return std::nullopt;
    TimeControl tc;
    tc.number = number;
    tc.minute = static_cast<int>(q.Fields(0).AsInteger());
    tc.hours = static_cast<std::uint32_t>(q.Fields(1).AsInteger()) & LowBits(24);
    tc.dates = static_cast<std::uint32_t>(q.Fields(2).AsInteger()) & LowBits(31);
    tc.months = static_cast<std::uint32_t>(q.Fields(3).AsInteger()) & LowBits(12);
    tc.SetDayOfWeekBits(static_cast<std::uint32_t>(q.Fields(4).AsInteger()));
    tc.duration = q.Fields(5).AsInteger();
    tc.description = q.Fields(6).AsString();
    return tc;
}

TimeControlSave TimeControlStore::Save(const TimeControl& tc, std::string_view loadedLabel,
                                       std::string& label) {
    // Converted and cut before any comparison, because the stored labels have been through the
    // same steps. The caller's text changes even when the save is then refused.
    label = core::MakeSafeName(label);
    label = helper::FitText(label, kTimeControlLabelLength, core::ProjectCodePageName());
    const bool isNew = loadedLabel.empty();
    // Read once before the transaction; the same list serves the label check and, further down,
    // the search for this time control's object.
    const std::vector<LabelledObject> objects = TimeControlObjects(database_, session_);
    // An unchanged label is not checked again. For an existing time control its own object is
    // excepted by number; for a new one any match refuses the save. The comparison is exact, so
    // labels differing only in case are accepted.
    if (isNew || label != loadedLabel) {
        for (const LabelledObject& o : objects)
            if (o.label == label && (isNew || o.number != tc.number)) return TimeControlSave::LabelUsed;
    }
    if (label.empty()) return TimeControlSave::LabelRequired;
    if (!isNew && !Load(tc.number)) return TimeControlSave::RowMissing;
    if (tc.months == 0) return TimeControlSave::NoMonth;
    // Tests the combined bits, so a holiday rule without any weekday is enough.
    if (tc.DayOfWeekBits() == 0) return TimeControlSave::NoDayOfWeek;
    if (tc.dates == 0) return TimeControlSave::NoDate;
    if (tc.hours == 0) return TimeControlSave::NoHour;

    db::Table rows(database_, "TIMECONT.DB", session_);
    db::Table objectTable(database_, "OBJECT.DB", session_);
    db::Transaction tx(session_, {rows.FilePath(), objectTable.FilePath()});
    rows.Open();
    if (isNew) {
        rows.Append();
        rows.FieldByName("Group Address").SetAsInteger(tc.number);
    } else {
        // The earlier Load ran outside the transaction, so the row is looked up again. Nothing has
        // been written yet when this returns.
        if (!rows.FindKey({tc.number})) return TimeControlSave::RowMissing;
        rows.Edit();
    }
    rows.FieldByName("Duration").SetAsInteger(tc.duration);
    rows.FieldByName("Minute").SetAsInteger(tc.minute);
    rows.FieldByName("Month").SetAsInteger(tc.months);
    rows.FieldByName("Day of Week").SetAsInteger(tc.DayOfWeekBits());
    rows.FieldByName("Day").SetAsInteger(tc.dates);
    rows.FieldByName("Hour").SetAsInteger(tc.hours);
    rows.FieldByName("Description").SetAsString(tc.description);
    rows.Post();
    rows.Close();

    // Searched by number rather than label, since the label may be the very thing that changed.
    const auto existing = std::find_if(objects.begin(), objects.end(),
                                       [&](const LabelledObject& o) { return o.number == tc.number; });
    if (isNew || existing == objects.end()) {
        // A time control whose object went missing gets a new one rather than losing its label.
        GuardObjectLabels(objectTable);
        objectTable.Open();
        // The object gets the number of the TIMECONT row as its address; that shared number is all
        // that pairs the two.
        AppendGroupObject(objectTable, tc.number, kTimeControlCode, kTimeControlTav, kTimeControlCcuIndex,
                          label);
        objectTable.Post();
        objectTable.Close();
    } else {
        // Selected by rowid, and the address is not among the changes, so the pairing with the
        // TIMECONT row stays as it is.
        core::ChangeObjects(
            database_, {.rowid = existing->rowid},
            {.functionFlag = "G", .label = label, .labelEdit = true, .textEdited = 0, .selected = false},
            session_);
    }
    tx.Commit();
    return TimeControlSave::Saved;
}

bool TimeControlStore::Delete(std::string_view label) {
    std::vector<LabelledObject> objects = TimeControlObjects(database_, session_);
    const auto victim = std::find_if(objects.begin(), objects.end(),
                                     [&](const LabelledObject& o) { return o.label == label; });
    if (victim == objects.end()) return false;
    // Copied now because the erase further down invalidates the iterator.
    const int number = victim->number;

    db::Table rows(database_, "TIMECONT.DB", session_);
    db::Table objectTable(database_, "OBJECT.DB", session_);
    db::Transaction tx(session_, {rows.FilePath(), objectTable.FilePath()});
    // Removing both rows first frees their number, which the renumbering needs before higher rows
    // can move down.
    core::ObjectRowWriter(database_, session_).RemoveRows({victim->rowid});
    db::Query deleteRow(database_, "DELETE FROM TIMECONT WHERE \"Group Address\" = ?1", session_);
    deleteRow.SetParam(1, number);
    deleteRow.ExecSQL();

    std::vector<std::pair<std::int64_t, int>> rowNumbers;
    db::Query read(database_, "SELECT \"Group Address\" FROM TIMECONT ORDER BY \"Group Address\"", session_);
    // The numbers are collected before any update, so the reading does not run over rows that are
    // being renumbered. The number serves as both key and current value, as it is what the update
    // selects by.
    read.OpenForEach([&] {
        const auto n = read.Fields(0).AsInteger();
        rowNumbers.emplace_back(n, static_cast<int>(n));
    });
    db::Query renumberRows(
        database_, "UPDATE TIMECONT SET \"Group Address\" = ?1 WHERE \"Group Address\" = ?2", session_);
    // After 3 is deleted from 1 to 5, this moves 4 to 3 and then 5 to 4.
    CloseUp(renumberRows, rowNumbers);

    // The list read at the start is still in ascending order without the victim, so the objects
    // need no second query.
    objects.erase(victim);
    std::vector<std::pair<std::int64_t, int>> objectNumbers;
    for (const LabelledObject& o : objects) objectNumbers.emplace_back(o.rowid, o.number);
    core::ObjectRowWriter renumberObjects(database_, session_);
    // Applies the same rule to the objects on their own. The pairs survive because both tables
    // held the same numbers, so each pair gets the same new one. Only the address changes.
    for (const auto& [rowid, number] : CloseUpMoves(objectNumbers))
        renumberObjects.Change({.rowid = rowid}, {.address = number});
    // Committing both deletions and both renumberings at once keeps a half-renumbered state, where
    // patterns would belong to the wrong labels, from being stored.
    tx.Commit();
    return true;
}

}  // namespace qor::objects
