/*
 * Stores event rows in the history table and, separately, restores that table's key and packs it.
 * Write takes a time from NextStamp and hands it to Store, which appends the row and remembers the
 * time in last_ for the following call. The first call also consults the table through
 * LatestStamp, so times carry on from rows an earlier run left. RebuildHistoryKey works outside
 * the class on the same table and needs it to itself.
 */
#include "workspace/ProjectHistory.h"

#include <ctime>

#include "platform/db/Query.h"
#include "platform/db/Table.h"
#include "platform/db/TableDefs.h"
#include "platform/log/Log.h"

namespace qor::workspace {

namespace {

// Splits the time into local date and time fields. LatestStamp does the reverse, so the two must
// change together or times read back would no longer compare with the clock.
db::TimeStamp LocalTimeStamp(std::chrono::system_clock::time_point point) {
    std::time_t tt = std::chrono::system_clock::to_time_t(point);
    std::tm tmv{};
    localtime_r(&tt, &tmv);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(point.time_since_epoch()).count() % 1000;
    // The remainder is negative for times before 1970: -250 ms becomes 750.
    if (ms < 0) ms += 1000;
    return db::TimeStamp{db::Date{tmv.tm_year + 1900, tmv.tm_mon + 1, tmv.tm_mday},
                         db::Time{tmv.tm_hour, tmv.tm_min, tmv.tm_sec, static_cast<int>(ms)}};
}

// The time of the table's last row, read as the local time it was written in; nothing for an empty or
// missing table.
std::optional<std::chrono::system_clock::time_point> LatestStamp(db::Session& session) {
    if (!db::Table(kHistoryAlias, kHistoryTable, session).Exists()) return std::nullopt;
    db::Query q(kHistoryAlias,
                "SELECT \"Date\", \"Time\" FROM \"PREVENT.DB\" ORDER BY \"Date\" DESC, \"Time\" DESC LIMIT 1",
                session);
    q.Open();
    if (q.Eof()) return std::nullopt;
    const auto date = db::Date::Parse(q.Fields(0).AsString());
    const auto time = db::Time::Parse(q.Fields(1).AsString());
    q.Close();
    // A date or time that does not parse counts as no last row, so NextStamp falls back to the
    // clock.
    if (!date || !time) return std::nullopt;
    std::tm tmv{};
    tmv.tm_year = date->year - 1900;
    tmv.tm_mon = date->month - 1;
    tmv.tm_mday = date->day;
    tmv.tm_hour = time->hour;
    tmv.tm_min = time->minute;
    tmv.tm_sec = time->second;
    // With -1, mktime works out itself whether daylight saving time applied; a fixed 0 would shift
    // summer times by an hour.
    tmv.tm_isdst = -1;
    const std::time_t tt = std::mktime(&tmv);
    if (tt == static_cast<std::time_t>(-1)) return std::nullopt;
    return std::chrono::system_clock::from_time_t(tt) + std::chrono::milliseconds(time->msec);
}

// Ends every line with CR LF, the last one too: "a" and "b" give "a\r\nb\r\n", and an empty list
// gives an empty text.
std::string MemoText(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += line + "\r\n";
    return text;
}

}  // namespace

// The order counts: RebuildHistoryKey compares the whole list, so moving a field here restructures
// existing tables.
const std::vector<std::string>& HistoryKeyFields() {
    static const std::vector<std::string> fields = {"Date", "Time", "Serial Number", "Project Name",
                                                    "Version"};
    return fields;
}

ProjectHistory::ProjectHistory(db::Session& session, Clock clock)
    : session_(session),
      clock_(clock ? std::move(clock) : Clock([] { return std::chrono::system_clock::now(); })) {}

std::filesystem::path ProjectHistory::TableFile() const {
    return session_.ResolveTablePath(kHistoryAlias, kHistoryTable);
}

// Works in whole seconds: after a row at 10:00:05.700, a call at 10:00:05.900 gets 10:00:06.000,
// and another at 10:00:05.950 gets 10:00:07.000. From 10:00:08 on the clock's own time is used
// again, milliseconds included.
std::chrono::system_clock::time_point ProjectHistory::NextStamp() {
    using namespace std::chrono;
    const auto now = clock_();
    if (!tableRead_) {
        // Set before the read, so a failed read is logged once and not repeated for each row.
        tableRead_ = true;
        // A row a little ahead of the clock was stamped by a run that ended moments ago; one far ahead
        // (a clock set back since) is not followed, or every row from now on would carry its time.
        constexpr auto kFollowedAhead = seconds(10);
        try {
            // With the clock at 10:00:00, a last row at 10:00:04 is followed and the new row gets
            // 10:00:05; one at 10:00:11 is ignored.
            if (const auto latest = LatestStamp(session_);
                latest && *latest > now && *latest <= now + kFollowedAhead)
                last_ = *latest;
        } catch (const db::EDatabaseError& e) {
            log::Warning(std::string("The history's last time could not be read: ") + e.what());
        }
    }
    if (last_ && now < floor<seconds>(*last_) + seconds(1)) return floor<seconds>(*last_) + seconds(1);
    return now;
}

bool ProjectHistory::Write(const HistorySubject& subject, std::string_view eventType, int priority,
                           const std::optional<std::vector<std::string>>& description) {
    return Store(subject, eventType, priority, description, NextStamp());
}

bool ProjectHistory::Store(const HistorySubject& subject, std::string_view eventType, int priority,
                           const std::optional<std::vector<std::string>>& description,
                           std::chrono::system_clock::time_point when) {
    db::TimeStamp stamp = LocalTimeStamp(when);
    db::Table table(kHistoryAlias, kHistoryTable, session_);
    // Leaves before last_ is touched, as no row has used the time.
    if (!table.Exists()) {
        log::Warning("History row not stored: the history table is not installed");
        return false;
    }
    table.Open();
    bool stored = false;
    try {
        table.Append();
        table.FieldByName("Date").SetAsDate(stamp.date);
        table.FieldByName("Time").SetAsTime(stamp.time);
        table.FieldByName("Serial Number").SetAsString(subject.serialNumber);
        table.FieldByName("Project Name").SetAsString(subject.projectName);
        table.FieldByName("Version").SetAsString(subject.versionNumber);
        table.FieldByName("Type").SetAsString(eventType);
        table.FieldByName("Priority").SetAsInteger(priority);
        // Without a description the field is not assigned at all, whereas an empty list assigns an
        // empty text.
        if (description) table.FieldByName("Description").SetAsString(MemoText(*description));
        table.Post();
        stored = true;
    } catch (const db::EDatabaseError& e) {
        // A refused row is dropped; the command that wrote it goes on.
        table.Cancel();
        log::Warning(std::string("History row not stored: ") + e.what());
    }
    table.Close();
    // Also moves on after a refused row, so a retry within the same second gets a new time and
    // does not meet the same key again.
    last_ = when;
    return stored;
}

void RebuildHistoryKey(db::Session& session) {
    std::filesystem::path file = session.ResolveTablePath(kHistoryAlias, kHistoryTable);
    db::TableDef def;
    {
        db::Table table(kHistoryAlias, kHistoryTable, session);
        // Exclusive access is asked for before opening and outside any try block, so a table in
        // use stops the routine before anything is changed.
        table.SetExclusive(true);
        table.Open();  // a table held elsewhere raises here
        def = table.Def();
        table.Close();
    }
    // Comes after the block above, whose end destroys the table object; the steps below work on
    // the file by its path.
    session.ReleaseFile(file);
    if (def.primaryKey != HistoryKeyFields()) {
        try {
            def.primaryKey = HistoryKeyFields();
            db::RestructureTable(file, def, session);
        } catch (const db::EDatabaseError& e) {
            log::Warning(std::string("History key not rebuilt: ") + e.what());
        }
    }
    // A try block of its own, so the table is packed even when the key could not be rebuilt.
    try {
        db::PackTable(file, session);
    } catch (const db::EDatabaseError& e) {
        log::Warning(std::string("History table not packed: ") + e.what());
    }
}

}  // namespace qor::workspace
