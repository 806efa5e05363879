// Filter texts come from routines that splice in typed-in names, so the compiler must take any bytes:
// it either raises EFilterError or gives SQL that SQLite accepts, with one bound value per placeholder
// and no quoted text of its own making. Anything else (another exception, a crash, SQL that does not
// prepare) is a finding.
//
// Input: the first byte selects the options, the rest is the filter text.

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/db/Errors.h"
#include "platform/db/Filter.h"

using namespace qor::db;

namespace {

// The compiler and the SQLite table both take their fields from this one definition, so a column
// the compiled SQL names also exists in `t`. The names are awkward on purpose of the test: spaces,
// words such as "Is" and "Not", one name that begins another, and a bracket and a double quote
// inside a name.
const TableDef& Layout() {
    static const TableDef def{
        "OBJECT.DB",
        {MakeField("Cabinet Number", FieldType::Short), MakeField("Slot Position", FieldType::Short),
         Alpha("Label Text", 40), MakeField("Is Selected Flag", FieldType::Logical),
         MakeField("Not Used", FieldType::Long), MakeField("Is", FieldType::AutoInc),
         MakeField("Level", FieldType::Number), MakeField("Cost", FieldType::Money),
         MakeField("Digits", FieldType::BCD, 8), MakeField("Install Date", FieldType::Date),
         MakeField("Start Time", FieldType::Time), MakeField("Stamp", FieldType::Timestamp),
         MakeField("Notes", FieldType::Memo, 240), MakeField("Param 1", FieldType::Short),
         MakeField("Odd]Name\"", FieldType::FmtMemo, 10), MakeField("Data", FieldType::Blob, 1),
         MakeField("Raw", FieldType::Bytes, 4)},
        {},
        {}};
    return def;
}

// The filter is a view with no terminating zero, so it is printed by its length; a zero byte
// inside it still ends the printed text early.
[[noreturn]] void Finding(const std::string& what, std::string_view filter, const std::string& sql) {
    std::fprintf(stderr, "FINDING: %s\nfilter: %.*s\nsql: %s\n", what.c_str(),
                 static_cast<int>(filter.size()), filter.data(), sql.c_str());
    std::abort();
}

// The database is built on the first call and kept for the whole process, so each input runs
// against the same two rows. The filters only ever run inside a SELECT.
sqlite3* Database() {
    static sqlite3* db = [] {
        sqlite3* d = nullptr;
        if (sqlite3_open(":memory:", &d) != SQLITE_OK) std::abort();
        std::string create = "CREATE TABLE t (";
        const auto& fields = Layout().fields;
        for (std::size_t i = 0; i < fields.size(); ++i)
            create += (i ? ", " : "") + QuoteIdent(fields[i].name) + " " + DeclaredType(fields[i]);
        create += ")";
        if (sqlite3_exec(d, create.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) std::abort();
        // The values stand in the order of the fields in Layout, 17 for 17, so a field added there
        // needs a value here too.
        sqlite3_exec(d,
                     "INSERT INTO t VALUES (1, 2, 'Lobby', 1, NULL, 3, 1.5, 2.25, 10, '2020-01-05', "
                     "'08:30:00.000', '2020-01-05 08:30:00.000', 'memo', 5, 'x', x'0102', x'')",
                     nullptr, nullptr, nullptr);
        // The columns left out become NULL as well, so each filter also meets a row with no values
        // at all.
        sqlite3_exec(d, "INSERT INTO t (\"Cabinet Number\") VALUES (NULL)", nullptr, nullptr, nullptr);
        return d;
    }();
    return db;
}

// `i` counts from 1, as SQLite numbers its parameters. SQLITE_TRANSIENT makes SQLite copy the
// text, so the value need not outlive the call. A value that is neither a number nor text is bound
// as NULL.
void Bind(sqlite3_stmt* st, int i, const Value& v) {
    if (v.IsInteger())
        sqlite3_bind_int64(st, i, v.AsInteger());
    else if (v.IsFloat())
        sqlite3_bind_double(st, i, v.AsFloat());
    else if (auto t = v.TextPtr())
        sqlite3_bind_text(st, i, t->data(), static_cast<int>(t->size()), SQLITE_TRANSIENT);
    else
        sqlite3_bind_null(st, i);
}

void RunInSqlite(std::string_view filter, const CompiledFilter& f) {
    if (f.sql.empty()) Finding("empty SQL", filter, f.sql);
    if (f.sql.find('\'') != std::string::npos) Finding("a quoted text in the SQL", filter, f.sql);
    // Counting every question mark works because no field name in Layout contains one and quoted
    // text was ruled out just above.
    auto placeholders = static_cast<std::size_t>(std::count(f.sql.begin(), f.sql.end(), '?'));
    if (placeholders != f.binds.size()) Finding("placeholders and binds differ", filter, f.sql);

    std::string sql = "SELECT count(*) FROM t WHERE " + f.sql;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(Database(), sql.c_str(), static_cast<int>(sql.size()), &st, nullptr) != SQLITE_OK)
        Finding(std::string("SQLite refused the SQL: ") + sqlite3_errmsg(Database()), filter, f.sql);
    // Binds count from 0 and parameters from 1, so binds[0] goes to parameter 1.
    for (std::size_t i = 0; i < f.binds.size(); ++i) Bind(st, static_cast<int>(i + 1), f.binds[i]);
    int rc = sqlite3_step(st);
    sqlite3_finalize(st);
    // A count(*) query gives one row even when nothing matches, so any other result means that
    // running the filter failed.
    if (rc != SQLITE_ROW)
        Finding(std::string("the query failed: ") + sqlite3_errmsg(Database()), filter, f.sql);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    FilterOptions options;
    // Bits 0 and 1 are independent: a first byte of 3 sets both options, and the higher bits have
    // no effect.
    options.caseInsensitive = (data[0] & 1) != 0;
    options.noPartialCompare = (data[0] & 2) != 0;
    std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

    // Only EFilterError is caught. Any other exception leaves the function and ends the run, which
    // is how it becomes a finding.
    try {
        RunInSqlite(text, CompileFilter(text, Layout(), options));
    } catch (const EFilterError&) {
        // the expected answer to a filter it cannot read
    }

    // Any value placed with QuoteFilterText reads back as exactly that value.
    std::string quoted = "[Label Text] = " + QuoteFilterText(text);
    // This call stands outside the try block, so a quoted value that the compiler refuses ends the
    // run too. The options are fixed and do not depend on the first byte.
    CompiledFilter f = CompileFilter(quoted, Layout(), FilterOptions{.noPartialCompare = true});
    // The size is tested before binds[0] is read. Empty text is exempt from this comparison, but
    // its filter still has to run in SQLite below.
    if (!text.empty() && !(f.binds.size() == 1 && f.binds[0] == Value(text)))
        Finding("the quoted value did not come back", quoted, f.sql);
    RunInSqlite(quoted, f);
    return 0;
}
