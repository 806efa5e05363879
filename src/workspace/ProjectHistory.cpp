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

bool ProjectHistory::Write(const HistorySubject& subject, std::string_view eventType, int priority,
                           const std::optional<std::vector<std::string>>& description) {
    using namespace std::chrono;
    auto when = clock_();
    // The key holds the time to the second: wait for the next second rather than write a time that has
    // not come yet.
    if (last_) {
        const auto next = floor<seconds>(*last_) + seconds(1);
        while (when < next) {
            sleep_(ceil<milliseconds>(next - when));
            when = clock_();
        }
    }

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
        table.FieldByName("Serial Number").SetAsString(subject.serialNumber);
        table.FieldByName("Project Name").SetAsString(subject.projectName);
        table.FieldByName("Version").SetAsString(subject.versionNumber);
        table.FieldByName("Type").SetAsString(eventType);
        table.FieldByName("Priority").SetAsInteger(priority);
        if (description) table.FieldByName("Description").SetAsString(MemoText(*description));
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
