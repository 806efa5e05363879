#include "workspace/ProjectHistory.h"

#include <ctime>
#include <thread>

#include "platform/db/Table.h"
#include "platform/db/TableDefs.h"
#include "platform/log/Log.h"

namespace qor::workspace {

namespace {

db::TimeStamp LocalTimeStamp(std::chrono::system_clock::time_point point) {
    std::time_t tt = std::chrono::system_clock::to_time_t(point);
    std::tm tmv{};
    localtime_r(&tt, &tmv);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(point.time_since_epoch()).count() % 1000;
    if (ms < 0) ms += 1000;
    return db::TimeStamp{db::Date{tmv.tm_year + 1900, tmv.tm_mon + 1, tmv.tm_mday},
                         db::Time{tmv.tm_hour, tmv.tm_min, tmv.tm_sec, static_cast<int>(ms)}};
}

std::string MemoText(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += line + "\r\n";
    return text;
}

}  // namespace

const std::vector<std::string>& HistoryKeyFields() {
    static const std::vector<std::string> fields = {"Date", "Time", "Serial Number", "Project Name",
                                                    "Version"};
    return fields;
}

ProjectHistory::ProjectHistory(db::Session& session, Clock clock, Sleeper sleep)
    : session_(session),
      clock_(clock ? std::move(clock) : Clock([] { return std::chrono::system_clock::now(); })),
      sleep_(sleep ? std::move(sleep)
                   : Sleeper([](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); })) {}

bool ProjectHistory::SecondIsFree(std::chrono::system_clock::time_point when) const {
    using namespace std::chrono;
    return !last_ || when >= floor<seconds>(*last_) + seconds(1);
}

bool ProjectHistory::Write(const HistorySubject& subject, std::string_view eventType, int priority,
                           const std::optional<std::vector<std::string>>& description) {
    KeptRow row{subject, std::string(eventType), priority, description};
    const auto when = clock_();
    if (!kept_.empty() || !SecondIsFree(when)) {
        // Never a time that has not come yet: the row waits for its second, the caller does not.
        kept_.push_back(std::move(row));
        return true;
    }
    return Store(row, when);
}

std::optional<std::chrono::milliseconds> ProjectHistory::DueIn() const {
    using namespace std::chrono;
    if (kept_.empty()) return std::nullopt;
    const auto now = clock_();
    if (SecondIsFree(now)) return milliseconds(0);
    return ceil<milliseconds>(floor<seconds>(*last_) + seconds(1) - now);
}

void ProjectHistory::WriteDue() {
    while (!kept_.empty()) {
        const auto now = clock_();
        if (!SecondIsFree(now)) return;
        const KeptRow row = std::move(kept_.front());
        kept_.pop_front();
        Store(row, now);
    }
}

void ProjectHistory::Flush(const Sleeper& wait) {
    while (const auto in = DueIn()) {
        if (in->count() > 0) (wait ? wait : sleep_)(*in);
        WriteDue();
    }
}

bool ProjectHistory::Store(const KeptRow& row, std::chrono::system_clock::time_point when) {
    db::TimeStamp stamp = LocalTimeStamp(when);
    db::Table table(kHistoryAlias, kHistoryTable, session_);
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
        table.FieldByName("Serial Number").SetAsString(row.subject.serialNumber);
        table.FieldByName("Project Name").SetAsString(row.subject.projectName);
        table.FieldByName("Version").SetAsString(row.subject.versionNumber);
        table.FieldByName("Type").SetAsString(row.eventType);
        table.FieldByName("Priority").SetAsInteger(row.priority);
        if (row.description) table.FieldByName("Description").SetAsString(MemoText(*row.description));
        table.Post();
        stored = true;
    } catch (const db::EDatabaseError& e) {
        // A refused row is dropped; the command that wrote it goes on.
        table.Cancel();
        log::Warning(std::string("History row not stored: ") + e.what());
    }
    table.Close();
    last_ = when;
    return stored;
}

void RebuildHistoryKey(db::Session& session) {
    std::filesystem::path file = session.ResolveTablePath(kHistoryAlias, kHistoryTable);
    db::TableDef def;
    {
        db::Table table(kHistoryAlias, kHistoryTable, session);
        table.SetExclusive(true);
        table.Open();  // a table held elsewhere raises here
        def = table.Def();
        table.Close();
    }
    session.ReleaseFile(file);
    if (def.primaryKey != HistoryKeyFields()) {
        try {
            def.primaryKey = HistoryKeyFields();
            db::RestructureTable(file, def, session);
        } catch (const db::EDatabaseError& e) {
            log::Warning(std::string("History key not rebuilt: ") + e.what());
        }
    }
    try {
        db::PackTable(file, session);
    } catch (const db::EDatabaseError& e) {
        log::Warning(std::string("History table not packed: ") + e.what());
    }
}

}  // namespace qor::workspace
