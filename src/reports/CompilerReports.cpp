// The compiler-messages and project-history reports.
#include "reports/CompilerReports.h"

#include <algorithm>
#include <map>

#include "platform/db/BoundStatements.h"
#include "platform/db/Query.h"

namespace qor::reports {

namespace {

// The entry goes in after the sort, so it leads the list wherever its text would sort. A single
// item stays alone, because choosing it or everything would give the same rows; an empty list
// stays empty.
void WithAllFirst(std::vector<std::string>& items) {
    std::sort(items.begin(), items.end());
    if (items.size() > 1) items.insert(items.begin(), kAllEntry);
}

// The alias and the table name must be picked with the same flag, since a query opened on one
// alias names the table of that alias. Both lists below pass their `historyMode` to the two
// functions and to Where.
const char* Alias(bool historyMode) { return historyMode ? "TAV_GLOBAL" : "TAV_WORK"; }
const char* Table(bool historyMode) { return historyMode ? "\"PREVENT.DB\"" : "\"COEVENT.DB\""; }

// The conditions of the criteria, with their values bound in order.
std::string Where(const ReportContext& c, bool historyMode, const std::string& type, int priority,
                  std::vector<db::Value>& values) {
    // Each condition is added together with its value, so the question marks and `values` keep the
    // same order. With history mode, a type and priority 2 the text holds four conditions and
    // `values` four entries: name, version, type, 2.
    std::string where;
    auto add = [&where](const std::string& condition) {
        where += (where.empty() ? " WHERE " : " AND ") + condition;
    };
    // PREVENT.DB lies in the global directory, so its rows must be held to the open project and
    // version.
    if (historyMode) {
        add("a.\"Project Name\" = ?");
        values.emplace_back(c.projectName);
        add("a.\"Version\" = ?");
        values.emplace_back(c.projectVersion);
    }
    if (type != kAllEntry) {
        add("a.\"Type\" = ?");
        values.emplace_back(type);
    }
    // Priority 0 stands for no choice and adds no condition.
    if (priority) {
        add("a.\"Priority\" = ?");
        values.emplace_back(static_cast<std::int64_t>(priority));
    }
    // With no condition the result is empty, and otherwise it begins with a space, so callers
    // append it straight after the table's alias `a`.
    return where;
}

void Bind(db::Query& q, const std::vector<db::Value>& values) { db::BindValues(q, values); }

}  // namespace

std::vector<std::string> MessageTypes(const ReportContext& c, bool historyMode) {
    std::vector<db::Value> values;
    db::Query q(Alias(historyMode),
                std::string("SELECT DISTINCT a.\"Type\" FROM ") + Table(historyMode) + " a" +
                    Where(c, historyMode, kAllEntry, 0, values),
                c.Session());
    // `values` is filled while the constructor's SQL argument is built, so binding has to follow
    // the construction.
    Bind(q, values);
    q.Open();
    std::vector<std::string> types;
    for (q.First(); !q.Eof(); q.Next()) types.push_back(q.Fields(0).AsString());
    WithAllFirst(types);
    return types;
}

std::vector<std::string> MessagePriorities(const ReportContext& c, bool historyMode,
                                           const std::string& typeText) {
    std::vector<std::string> items;
    // An empty type would otherwise be taken as a condition and look for rows whose type is empty.
    if (typeText.empty()) return items;
    std::vector<db::Value> values;
    db::Query q(Alias(historyMode),
                std::string("SELECT DISTINCT a.\"Priority\" FROM ") + Table(historyMode) + " a" +
                    Where(c, historyMode, typeText, 0, values),
                c.Session());
    Bind(q, values);
    q.Open();
    for (q.First(); !q.Eof(); q.Next()) {
        // Priorities without a text offer nothing to pick.
        const std::string text = PriorityText(q.Fields(0).AsInteger());
        if (!text.empty()) items.push_back(text);
    }
    // The entry for all depends on the texts kept, not on the rows read: two priorities of which
    // one has no text give a list of one item.
    WithAllFirst(items);
    return items;
}

ReportDocument CompilerMessagesReport(const ReportContext& c, const std::string& typeText,
                                      const std::string& priorityText) {
    ReportDocument d = NewReport(c, "Compiler Messages", Orientation::Landscape, false);
    // The widths add up to 100, so a wider column has to take its share from another.
    d.columns = {{"Type", 14}, {"Priority", 9}, {"Message / Description", 50},
                 {"Date", 9},  {"Time", 9},     {"Msg Number", 9}};
    std::vector<db::Value> values;
    const std::string where = Where(c, false, typeText, PriorityValue(priorityText), values);
    // The left join keeps messages whose number has no entry in MESSAGE.DB. The query runs on the
    // project's alias and reaches the global table through the alias in its name; rowid keeps the
    // table's own order.
    db::Query q(
        "TAV_WORK",
        "SELECT a.\"Type\", a.\"Priority\", a.\"Description\", a.\"Date\", a.\"Time\", a.\"Message Number\", "
        "m.\"Text\" FROM \"COEVENT.DB\" a LEFT JOIN \":TAV_GLOBAL:MESSAGE.DB\" m ON m.\"Message Number\" = "
        "a.\"Message Number\"" +
            where + " ORDER BY a.rowid",
        c.Session());
    Bind(q, values);
    q.OpenForEach([&] {
        std::string text = q.Fields(6).AsString();
        const std::string description = q.Fields(2).AsString();
        // The line break stands between two texts, so a message with one of them gets no blank
        // line.
        if (!text.empty() && !description.empty()) text += "\n";
        text += description;
        d.AddRow({q.Fields(0).AsString(), PriorityText(q.Fields(1).AsInteger()), text, q.Fields(3).AsString(),
                  q.Fields(4).AsString(), q.Fields(5).IsNull() ? "" : q.Fields(5).AsString()});
    });
    return d;
}

ReportDocument ProjectHistoryReport(const ReportContext& c, const std::string& typeText,
                                    const std::string& priorityText) {
    ReportDocument d = NewReport(c, "Project History", Orientation::Portrait, true);
    d.columns = {{"Type", 16}, {"Priority", 10}, {"Description", 36},
                 {"Date", 11}, {"Time", 11},     {"User", 16}};
    // The installation records by the serial number the history rows carry.
    std::map<std::string, std::string> users;
    {
        db::Query u("TAV_GLOBAL", "SELECT \"Serial Number\", \"Name\" FROM \"ULCER.DB\"", c.Session());
        // The first record of a serial number wins. A look-up in this map gives one line per
        // history row, where a join would repeat the row for each duplicate.
        u.OpenForEach([&] { users.emplace(u.Fields(0).AsString(), u.Fields(1).AsString()); });
    }
    std::vector<db::Value> values;
    const std::string where = Where(c, true, typeText, PriorityValue(priorityText), values);
    db::Query q(
        "TAV_GLOBAL",
        "SELECT a.\"Type\", a.\"Priority\", a.\"Description\", a.\"Date\", a.\"Time\", a.\"Serial Number\" "
        "FROM \"PREVENT.DB\" a" +
            where + " ORDER BY a.\"Date\" DESC, a.\"Time\" DESC",
        c.Session());
    Bind(q, values);
    q.OpenForEach([&] {
        // A serial number without an installation record leaves the user column blank and keeps
        // the row.
        const auto user = users.find(q.Fields(5).AsString());
        d.AddRow({q.Fields(0).AsString(), PriorityText(q.Fields(1).AsInteger()), q.Fields(2).AsString(),
                  q.Fields(3).AsString(), q.Fields(4).AsString(), user == users.end() ? "" : user->second});
    });
    return d;
}

}  // namespace qor::reports
