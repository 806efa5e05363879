/*
 * Compiles filter texts and judges most of them by the rows they select from a real SQLite table
 * in memory. SetUp builds the table from the same layout that CompileFilter reads, so column names
 * and types agree on both sides. A filter becomes an SQL condition with question marks and a list
 * of values; Run places the condition after WHERE, binds the values in order and returns the
 * matching ids in ascending order. Filters that must be refused go through ErrorOf, which returns
 * the message. The expected id lists refer to the rows inserted in SetUp, so a changed row there
 * alters expectations in several tests.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/db/Errors.h"
#include "platform/db/Filter.h"

namespace qor::db {
namespace {

using Ids = std::vector<std::int64_t>;

// A real SQLite table with the layout's declared types, so that every compiled filter is judged by the
// rows it selects.
class FilterTest : public ::testing::Test {
  protected:
    // Rebuilds layout, database and rows for each test, so a test may delete rows without harm to
    // the next.
    void SetUp() override {
        def_.name = "OBJECT.DB";
        def_.fields = {MakeField("Id", FieldType::Long),
                       MakeField("Cabinet Number", FieldType::Short),
                       MakeField("Slot Position", FieldType::Short),
                       Alpha("Label Text", 40),
                       MakeField("Is Selected Flag", FieldType::Logical),
                       MakeField("Level", FieldType::Number),
                       MakeField("Install Date", FieldType::Date),
                       MakeField("Start Time", FieldType::Time),
                       MakeField("Stamp", FieldType::Timestamp),
                       MakeField("Param 1", FieldType::Short),
                       Alpha("Odd]Name\"", 10),
                       MakeField("Data", FieldType::Blob, 1)};
        // The database lives in memory and lasts as long as this handle. If opening fails, the
        // assertion ends SetUp before the handle is used.
        ASSERT_EQ(sqlite3_open(":memory:", &db_), SQLITE_OK);
        std::string create = "CREATE TABLE t (";
        // Names are quoted by the engine's own function, as one holds a double quote that must be
        // doubled. The declared types matter too, because SQLite converts stored and compared
        // values by them.
        for (std::size_t i = 0; i < def_.fields.size(); ++i)
            create += (i ? ", " : "") + QuoteIdent(def_.fields[i].name) + " " + DeclaredType(def_.fields[i]);
        Exec(create + ")");
        // A Value built without an argument is NULL.
        Value n;
        // Id, Cabinet, Slot, Label, Selected, Level, Date, Time, Stamp, Param 1, Odd]Name", Data
        Insert(
            {1, 1, 1, "Lobby", 1, 1.5, "2020-01-05", "08:30:00.000", "2020-01-05 08:30:00.000", 5, "a", n});
        // The data field holds zero bytes, which is not NULL to SQLite, yet the filters count it
        // as blank: "[Data] = NULL" selects row 2 as well.
        Insert({2, 1, 2, "lobby east", 0, 2.0, "2021-12-31", "17:00:00.000", "2021-12-31 17:00:00.000", 0, n,
                Bytes{}});
        Insert({3, 2, 1, "O'Brien \"Q\"", 0, -3.25, "1999-07-04", n, n, 1, "]", Bytes{1, 2}});
        // Row 4 has an empty label and row 5 a NULL one. A test for a blank label must treat both
        // alike, so they appear together in the expected lists.
        Insert({4, 2, 3, "", n, 0.0, n, n, n, n, n, n});
        Insert({5, 3, 3, n, 1, n, n, n, n, n, n, n});
        Insert({6, 10, 5, "' OR 1=1 --", 0, 10.0, n, n, n, n, n, n});
        // The star is part of this label. It tells a prefix search, which finds rows 1 and 7, from
        // a search for the exact text, which finds row 7.
        Insert({7, 10, 1, "Lobby*", 1, 7.0, n, n, n, n, n, n});
        Insert({8, -1, 300, "[x]; DROP TABLE t", 0, n, n, n, n, n, n, n});
    }

    // Closing a null handle does nothing in SQLite, so this also holds when no database was
    // opened.
    void TearDown() override { sqlite3_close(db_); }

    void Exec(const std::string& sql) {
        char* err = nullptr;
        // The assertion returns from this helper alone, and the caller goes on after a failure.
        ASSERT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err), SQLITE_OK)
            << (err ? err : "") << sql;
    }

    // Binds by the kind the value has, not by the column's type. Text and bytes are passed with
    // their length, and SQLITE_TRANSIENT makes SQLite copy them, so the source may go away before
    // the statement runs. An empty byte value needs the zeroblob call: its data pointer may be
    // null, and sqlite3_bind_blob would then store NULL.
    static void BindValue(sqlite3_stmt* st, int i, const Value& v) {
        if (v.IsInteger())
            sqlite3_bind_int64(st, i, v.AsInteger());
        else if (v.IsFloat())
            sqlite3_bind_double(st, i, v.AsFloat());
        else if (auto t = v.TextPtr())
            sqlite3_bind_text(st, i, t->data(), static_cast<int>(t->size()), SQLITE_TRANSIENT);
        else if (auto b = v.BytesPtr(); b && b->empty())
            sqlite3_bind_zeroblob(st, i, 0);
        else if (auto b = v.BytesPtr())
            sqlite3_bind_blob(st, i, b->data(), static_cast<int>(b->size()), SQLITE_TRANSIENT);
        else
            sqlite3_bind_null(st, i);
    }

    void Insert(const std::vector<Value>& row) {
        std::string sql = "INSERT INTO t VALUES (";
        // Builds one mark for each value, so three values give "?, ?, ?". No columns are named, so
        // a row must have a value for each of the twelve fields or the statement fails to prepare.
        for (std::size_t i = 0; i < row.size(); ++i) sql += i ? ", ?" : "?";
        sql += ")";
        sqlite3_stmt* st = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sqlite3_errmsg(db_);
        // SQLite numbers parameters from 1, hence the shift.
        for (std::size_t i = 0; i < row.size(); ++i) BindValue(st, static_cast<int>(i + 1), row[i]);
        EXPECT_EQ(sqlite3_step(st), SQLITE_DONE) << sqlite3_errmsg(db_);
        sqlite3_finalize(st);
    }

    Ids Run(const CompiledFilter& f) {
        std::string sql = "SELECT \"Id\" FROM t WHERE " + f.sql + " ORDER BY \"Id\"";
        sqlite3_stmt* st = nullptr;
        Ids ids;
        // The function returns a value, so a fatal assertion cannot be used in it. The failure is
        // recorded and an empty list returned.
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
            ADD_FAILURE() << sqlite3_errmsg(db_) << " in " << sql;
            return ids;
        }
        // SQLite reads an unbound parameter as NULL without complaint. Comparing the counts
        // exposes a filter whose marks and values do not match, which could otherwise pass by
        // selecting nothing.
        EXPECT_EQ(sqlite3_bind_parameter_count(st), static_cast<int>(f.binds.size())) << sql;
        for (std::size_t i = 0; i < f.binds.size(); ++i) BindValue(st, static_cast<int>(i + 1), f.binds[i]);
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) ids.push_back(sqlite3_column_int64(st, 0));
        // The loop stops at the first result that is not a row. Checking for SQLITE_DONE tells a
        // finished query from one that broke off with an error.
        EXPECT_EQ(rc, SQLITE_DONE) << sqlite3_errmsg(db_) << " in " << sql;
        sqlite3_finalize(st);
        return ids;
    }

    Ids Select(std::string_view filter, FilterOptions options = {}) {
        return Run(CompileFilter(filter, def_, options));
    }

    // Catches the filter's own error type and nothing else, so another exception still fails the
    // test. The text for a filter that was accepted contains none of the expected messages.
    std::string ErrorOf(std::string_view filter) {
        try {
            CompileFilter(filter, def_);
        } catch (const EFilterError& e) {
            return e.what();
        }
        return "(no error)";
    }

    TableDef def_;
    sqlite3* db_ = nullptr;
};

// The ids must be listed in ascending order, as Run returns them and the lists are compared
// element by element.
struct Case {
    std::string_view filter;
    Ids ids;
};

TEST_F(FilterTest, SelectsTheRowsTheOldEngineSelected) {
    // Some results differ from bare SQL. "[Label Text] <> 'Lobby'" includes row 5, whose label is
    // NULL, where SQL's own comparison would drop it. With a trailing star, greater-than looks at
    // the prefix: for 'Lobby*' rows 1 and 7 start with Lobby and so are not greater, row 6 starts
    // with a quote and sorts lower, which leaves 2, 3 and 8.
    const Case cases[] = {
        // field names: bracketed, bare with blanks, any letter case, blanks around
        {"[Cabinet Number] = 1", {1, 2}},
        {"Cabinet Number = 2 AND Slot Position = 3", {4}},
        {"[cabinet NUMBER]=2 and [ Slot Position ] =1", {3}},
        {"CABINET NUMBER = 10 and slot position >= 2", {6}},
        {"Param 1 = 5", {1}},
        {"Is Selected Flag = True", {1, 5, 7}},
        {"[Odd]]Name\"] = ']'", {3}},
        // operators
        {"[Slot Position] <> 1", {2, 4, 5, 6, 8}},
        {"[Slot Position] != 1", {2, 4, 5, 6, 8}},
        {"[Slot Position] < 3", {1, 2, 3, 7}},
        {"[Slot Position] <= 3", {1, 2, 3, 4, 5, 7}},
        {"[Slot Position] > 3", {6, 8}},
        {"[Slot Position] >= 300", {8}},
        {"3 < [Slot Position]", {6, 8}},
        {"1 = Cabinet Number AND 2 = Slot Position", {2}},
        // numbers: leading zeros, signs, decimals, quoted numbers on numeric fields
        {"[Cabinet Number] = 01 AND [Slot Position] = 02", {2}},
        {"[Cabinet Number] = -1", {8}},
        {"[Cabinet Number] = 1.0", {1, 2}},
        {"[Cabinet Number] < 1.5", {1, 2, 8}},
        {"[Level] = 1.5 OR [Level] = -3.25", {1, 3}},
        {"[Level] > 2", {6, 7}},
        {"[Level] = '2'", {2}},
        {"[Cabinet Number] = ' 10 '", {6, 7}},
        {"[Cabinet Number] = 99999999999999999999", {}},
        // AND before OR, parentheses, NOT
        {"[Cabinet Number] = 1 OR [Cabinet Number] = 2 AND [Slot Position] = 3", {1, 2, 4}},
        {"([Cabinet Number] = 1 OR [Cabinet Number] = 2) AND [Slot Position] = 1", {1, 3}},
        {"NOT [Cabinet Number] = 1", {3, 4, 5, 6, 7, 8}},
        {"not ([Cabinet Number] = 1 or [Cabinet Number] = 10)", {3, 4, 5, 8}},
        {"NOT NOT [Slot Position] = 3", {4, 5}},
        {"(((Slot Position = 5)))", {6}},
        // logical fields
        {"[Is Selected Flag] = 'TRUE'", {1, 5, 7}},
        {"[Is Selected Flag] = 'True'", {1, 5, 7}},
        {"[Is Selected Flag] = FALSE", {2, 3, 6, 8}},
        {"[Is Selected Flag] = 'F'", {2, 3, 6, 8}},
        {"[Is Selected Flag] = 't'", {1, 5, 7}},
        {"[Is Selected Flag] = 1", {1, 5, 7}},
        {"[Is Selected Flag] = 0", {2, 3, 6, 8}},
        {"[Is Selected Flag] = 'FALSE'and [Slot Position] <> 2", {3, 6, 8}},
        {"TRUE = [Is Selected Flag]", {1, 5, 7}},
        // NULL and blank
        {"[Is Selected Flag] = NULL", {4}},
        {"[Is Selected Flag] IS NULL", {4}},
        {"[Is Selected Flag] <> NULL", {1, 2, 3, 5, 6, 7, 8}},
        {"[Level] IS NOT NULL", {1, 2, 3, 4, 6, 7}},
        {"[Level] = ''", {5, 8}},
        {"[Label Text] = ''", {4, 5}},
        {"[Label Text] = NULL", {4, 5}},
        {"Label Text IS NULL", {4, 5}},
        {"[Label Text] <> ''", {1, 2, 3, 6, 7, 8}},
        {"Label Text is not null", {1, 2, 3, 6, 7, 8}},
        {"NULL = [Label Text]", {4, 5}},
        {"Label Text < \" \"", {4, 5}},
        {"[Label Text] <> 'Lobby'", {2, 3, 4, 5, 6, 7, 8}},
        {"[Install Date] = ''", {4, 5, 6, 7, 8}},
        {"[Data] = NULL", {1, 2, 4, 5, 6, 7, 8}},
        {"[Data] <> ''", {3}},
        // quotes of both kinds; a doubled quote is one quote
        {"[Label Text] = 'O''Brien \"Q\"'", {3}},
        {"[Label Text] = \"O'Brien \"\"Q\"\"\"", {3}},
        {"Label Text = \"Lobby\" or Label Text = 'lobby east'", {1, 2}},
        {"'Lobby' = [Label Text]", {1}},
        {"'Lobby' = Label Text AND Slot Position = 1", {1}},
        // case matters without the option
        {"[Label Text] = 'LOBBY'", {}},
        {"[Label Text] > 'a'", {2}},
        // a trailing '*' compares the prefix
        {"[Label Text] = 'Lobby*'", {1, 7}},
        {"[Label Text] = 'lob*'", {2}},
        {"[Label Text] <> 'Lobby*'", {2, 3, 4, 5, 6, 8}},
        {"[Label Text] = '*'", {1, 2, 3, 4, 5, 6, 7, 8}},
        {"[Label Text] > 'Lobby*'", {2, 3, 8}},
        {"[Label Text] = 'Lo*by'", {}},
        // texts one after the other are one value; only a '*' ending the last one is a wildcard
        {"[Label Text] = 'Lobby*' ''", {7}},
        {"[Label Text] <> 'Lobby*' ''", {1, 2, 3, 4, 5, 6, 8}},
        {"[Label Text] = 'Lob' \"by*\"", {1, 7}},
        {"[Label Text] = 'Lob' 'by'", {1}},
        // dates, times and timestamps, ISO and US forms
        {"[Install Date] = '2020-01-05'", {1}},
        {"[Install Date] = '1/5/2020'", {1}},
        {"[Install Date] >= '07/04/1999' and [Install Date] < '12/31/2021'", {1, 3}},
        {"[Start Time] = '08:30'", {1}},
        {"[Start Time] = '8:30:00 AM'", {1}},
        {"[Start Time] > '5:00 PM'", {}},
        {"[Start Time] >= '17:00:00.000'", {2}},
        {"[Stamp] = '2020-01-05 08:30'", {1}},
        {"[Stamp] = '1/5/2020 8:30:00 AM'", {1}},
        {"[Stamp] > '2020-01-05T09:00:00'", {2}},
        {"[Stamp] > '2020-01-05'", {1, 2}},
        // a number against a text field is its text
        {"[Odd]]Name\"] = 5", {}},
    };
    // The filter is printed on a failure, since the loop hides which entry was at fault.
    for (const auto& c : cases) EXPECT_EQ(Select(c.filter), c.ids) << c.filter;
}

TEST_F(FilterTest, OptionsChangeTextComparisons) {
    // Ignoring case compares in lower case, and row 8 shows it: in "[Label Text] < 'LOBBY E'" its
    // bracket sorts below a small l, though above a capital L. Row 7 stays out because a star
    // sorts after a blank, and row 1 is in because it ends sooner.
    const FilterOptions nocase{.caseInsensitive = true};
    // With this option a trailing star is an ordinary character, so 'Lobby*' matches row 7 and no
    // longer row 1.
    const FilterOptions whole{.noPartialCompare = true};
    const struct {
        std::string_view filter;
        FilterOptions options;
        Ids ids;
    } cases[] = {
        {"[Label Text] = 'LOBBY'", nocase, {1}},
        {"[Label Text] = 'LOBBY*'", nocase, {1, 2, 7}},
        {"[Label Text] <> 'LOBBY*'", nocase, {3, 4, 5, 6, 8}},
        {"[Label Text] < 'LOBBY E'", nocase, {1, 4, 5, 6, 8}},
        {"[Label Text] = 'Lobby*'", whole, {7}},
        {"[Label Text] <> 'Lobby*'", whole, {1, 2, 3, 4, 5, 6, 8}},
        // the option touches text only
        {"[Is Selected Flag] = 'true'", nocase, {1, 5, 7}},
        {"[Install Date] = '2020-01-05'", nocase, {1}},
    };
    for (const auto& c : cases) EXPECT_EQ(Select(c.filter, c.options), c.ids) << c.filter;
}

TEST_F(FilterTest, LiteralsAreBoundAndNeverBecomeSql) {
    // An empty id list allows two outcomes: the filter is refused, or it compiles and selects
    // nothing. A list with ids demands that it compiles.
    const Case cases[] = {
        {"[Label Text] = ''' OR 1=1 --'", {6}},
        {"[Label Text] = '' OR 1=1 --'", {}},  // '' is blank, and "OR 1=1 --'" is no condition
        {"[Label Text] = \"' OR 1=1 --\"", {6}},
        {"[Label Text] = '[x]; DROP TABLE t'", {8}},
        {"[Label Text] = '[x]; DROP*'", {8}},
        {"[Label Text] = 'x'')) OR ((1=1'", {}},
        {"[Label Text] = '\"Q\"'", {}},
    };
    for (const auto& c : cases) {
        CompiledFilter f;
        try {
            f = CompileFilter(c.filter, def_);
        } catch (const EFilterError&) {
            // A refusal passes only where no rows were expected. The checks below need a compiled
            // filter, so the loop moves on.
            EXPECT_TRUE(c.ids.empty()) << c.filter << " was refused";
            continue;
        }
        EXPECT_EQ(Run(f), c.ids) << c.filter;
        // The SQL may hold column names, operators and marks, but no piece of a literal. None of
        // the columns used here has a single quote in its name, so one in the SQL would have to
        // come from a value.
        EXPECT_EQ(f.sql.find('\''), std::string::npos) << f.sql;
        EXPECT_EQ(f.sql.find("1=1"), std::string::npos) << f.sql;
        EXPECT_EQ(f.sql.find("DROP"), std::string::npos) << f.sql;
        EXPECT_EQ(f.sql.find(';'), std::string::npos) << f.sql;
    }
    // The lowest cabinet is -1, so this condition matches all eight rows and would miss any that
    // had been lost.
    EXPECT_EQ(Select("[Cabinet Number] >= -1"), (Ids{1, 2, 3, 4, 5, 6, 7, 8})) << "the table survived";
}

TEST_F(FilterTest, TheSqlNamesColumnsAsTheLayoutSpellsThem) {
    // The filter writes the names in lower case, while the SQL must carry the layout's spelling.
    auto f = CompileFilter("cabinet number = 3 and [odd]]name\"] = 'a'", def_);
    EXPECT_NE(f.sql.find("\"Cabinet Number\""), std::string::npos) << f.sql;
    // The field is Odd]Name followed by a double quote. In the filter the closing bracket is
    // doubled; in SQL the bracket stands alone and the quote is doubled instead.
    EXPECT_NE(f.sql.find("\"Odd]Name\"\"\""), std::string::npos) << f.sql;
    ASSERT_EQ(f.binds.size(), 2u);
    // The field is a whole number, so its value is bound as an integer, unlike the one for Level
    // below.
    EXPECT_EQ(f.binds[0], Value(3));
    EXPECT_EQ(f.binds[1], Value("a"));

    auto number = CompileFilter("[Level] = 3", def_);
    ASSERT_EQ(number.binds.size(), 1u);
    EXPECT_TRUE(number.binds[0].IsFloat()) << "a real field gets a floating-point value";

    for (std::string_view blank : {"", "   ", "\t\r\n"}) {
        auto empty = CompileFilter(blank, def_);
        // A blank filter becomes the constant 1, which is true for each row, so the caller can
        // place it after WHERE without a special case.
        EXPECT_EQ(empty.sql, "1");
        EXPECT_TRUE(empty.binds.empty());
    }
}

TEST_F(FilterTest, AFieldNameThatLooksLikeAKeywordIsStillAField) {
    // One name begins with the word Not and the other is the word Is, so the reader has to look
    // for a field before it settles on a keyword.
    TableDef def{
        "ODD.DB", {MakeField("Not Used", FieldType::Short), MakeField("Is", FieldType::Short)}, {}, {}};
    // Read as the operator, Not would leave a field named Used, which this layout lacks.
    EXPECT_EQ(CompileFilter("Not Used = 1", def).sql, "\"Not Used\" = ?");
    // No field is called "Not Is", so here the first word is the operator and the second the
    // field.
    EXPECT_EQ(CompileFilter("NOT Is = 1", def).sql, "NOT \"Is\" = ?");
    // The first Is stands where a field belongs, the second where an operator does.
    EXPECT_EQ(CompileFilter("Is IS NULL", def).sql, "\"Is\" IS NULL");
}

TEST_F(FilterTest, ALongListOfAlternativesStaysWithinSqliteLimits) {
    // Generated filters list every member of a set; SQLite refuses expressions nested 1000 deep.
    std::string filter;
    // The values run from 4 to 3003. Of the slots in the table 5 and 300 fall in that range, which
    // are rows 6 and 8; slot 3 is just below it.
    for (int i = 0; i < 3000; ++i)
        filter += (i ? " OR [Slot Position] = " : "[Slot Position] = ") + std::to_string(i + 4);
    EXPECT_EQ(Select(filter), (Ids{6, 8}));
    // Equalities on one column become one list, whose values stay in the order of their '?'.
    CompiledFilter f = CompileFilter(
        "[Slot Position] = 4 OR [Label Text] = 'Lobby' OR Slot Position = 6 OR "
        "([Slot Position] = 5 AND [Label Text] = 'x')",
        def_);
    // The equalities for 4 and 6 join at the place of the first, although the label test stood
    // between them. The one for 5 stays out because it is tied to a label by AND. Its brackets
    // disappear, as AND binds tighter than OR anyway.
    EXPECT_EQ(f.sql,
              "\"Slot Position\" IN (?, ?) OR \"Label Text\" = ? OR \"Slot Position\" = ? AND "
              "\"Label Text\" = ?");
    // Joining changes the order of the values: written as 4, Lobby, 6, 5, x, they are bound as 4,
    // 6, Lobby, 5, x. A value left in its written place would go to the wrong column.
    EXPECT_EQ(f.binds, (std::vector<Value>{4, 6, "Lobby", 5, "x"}));
    // Builds the expected ids from two simpler filters. Slots 1 and 2 give rows 1, 2, 3 and 7; row
    // 1 is also the one labelled Lobby, so it is not added twice.
    Ids either = Select("[Slot Position] >= 1 AND [Slot Position] <= 2");
    for (std::int64_t id : Select("[Label Text] = 'Lobby'"))
        if (std::find(either.begin(), either.end(), id) == either.end()) either.push_back(id);
    // An id taken from the label filter would be appended at the end, while Run returns ids in
    // ascending order.
    std::sort(either.begin(), either.end());
    // Guards the comparison below: two empty lists would be equal and prove nothing.
    EXPECT_GT(either.size(), 1u);
    EXPECT_EQ(Select("[Slot Position] = 1 OR [Label Text] = 'Lobby' OR Slot Position = 2"), either);
}

TEST_F(FilterTest, RejectsWhatItCannotReadAndSaysWhy) {
    // Positions count from 1 in the filter text. In "[Cabinet Number] = 3)" the name takes 16
    // characters, the 3 stands at 20 and the stray bracket at 21. When the text ends too early,
    // the position is one past its last character: 19 characters give 20. For a quoted value it is
    // that of the opening quote.
    const struct {
        std::string_view filter;
        std::string_view message;
    } cases[] = {
        {"[Cabinet Nmber] = 3", "unknown field \"Cabinet Nmber\""},
        {"Cabinet Nmber = 3", "unknown field \"Cabinet Nmber\""},
        {"Lable IS NULL", "unknown field \"Lable\""},
        {"3 = [Cabinet Nmber]", "unknown field \"Cabinet Nmber\""},
        {"'a' = Label Txt AND [Level] = 1", "unknown field \"Label Txt\""},
        {"[Cabinet Number] = 3)", "syntax error at position 21: ')' without a matching '('"},
        {"([Cabinet Number] = 3", "syntax error at position 22: expected ')'"},
        {"[Cabinet Number] = ", "syntax error at position 20: expected a value"},
        {"[Cabinet Number] 3", "syntax error at position 18: expected a comparison operator"},
        {"[Cabinet Number] = 3 AND", "syntax error at position 25: expected a condition"},
        {"[Label Text] = 'abc", "syntax error at position 16: text without a closing quote"},
        {"[Label Text = 'abc'", "syntax error at position 1: '[' without a closing ']'"},
        {"[Cabinet Number] = 3 4", "syntax error at position 22: expected AND, OR or the end"},
        {"[Cabinet Number] = 3abc", "syntax error at position 20: invalid number"},
        {"[Cabinet Number] = 1.2.3", "invalid number"},
        {"1 = 1", "syntax error at position 5: expected a field name"},
        {"[] = 1", "empty field name"},
        {"()", "expected a condition before ')'"},
        {"[Label Text] IS 'x'", "expected NULL after IS"},
        {"[Label Text] > NULL", "NULL can only be compared with = or <>"},
        {"[Cabinet Number] = 'abc'", "\"abc\" at position 20 is not a number for field \"Cabinet Number\""},
        {"[Cabinet Number] = TRUE", "is not a value of this field's type"},
        {"[Level] < ''", "a blank value only allows = and <>"},
        {"[Is Selected Flag] = 'Yes please'", "is not a truth value"},
        {"[Is Selected Flag] = 2", "is not a truth value"},
        {"[Install Date] = '2020-02-30'", "is not a date"},
        {"[Install Date] = 20200105", "is not a date"},
        {"[Start Time] = '25:00'", "is not a time"},
        {"[Stamp] = 'yesterday'", "is not a date and time"},
        {"[Label Text] = TRUE", "is not a text"},
        {"[Data] = 'abc'", "holds bytes"},
        {"[Cabinet Number] = 1e999", "is not a number"},
    };
    for (const auto& c : cases) {
        std::string what = ErrorOf(c.filter);
        // Looks for part of the message, so several entries give just the wording that matters and
        // leave out the position.
        EXPECT_NE(what.find(c.message), std::string::npos) << c.filter << " -> " << what;
        // Each message must also name the table and repeat the filter as it was written, so that a
        // reader can tell which filter failed.
        EXPECT_NE(what.find("Table OBJECT.DB: Filter \"" + std::string(c.filter) + "\": "), std::string::npos)
            << what;
    }
}

TEST_F(FilterTest, DeepNestingIsRefusedWithoutExhaustingTheStack) {
    // Repeats the opening text and closes it again for brackets alone, as NOT needs no closing:
    // depth 2 with a bracket gives (([Slot Position] = 5)).
    auto nested = [](int depth, std::string_view open) {
        std::string f;
        for (int i = 0; i < depth; ++i) f += open;
        f += "[Slot Position] = 5";
        if (open == "(") f += std::string(depth, ')');
        return f;
    };
    EXPECT_EQ(Select(nested(20, "(")), (Ids{6}));
    // Twenty NOTs cancel out because the number is even; an odd depth would select the other rows.
    EXPECT_EQ(Select(nested(20, "NOT ")), (Ids{6}));
    // Nesting near the limit (18 levels of parentheses and NOTs between AND and OR) still prepares.
    std::string alternating;
    // Each round opens two brackets and one NOT, so six rounds make 18 levels and need 12 closing
    // brackets. In row 6 the slot is 5, so each NOT yields true. For a row with another slot and a
    // known level, the result flips with each round and is back at false after six.
    for (int i = 0; i < 6; ++i) alternating += "([Level] > 100 OR NOT ([Slot Position] <> 5 AND ";
    alternating += "[Slot Position] = 5" + std::string(12, ')');
    EXPECT_EQ(Select(alternating), (Ids{6}));
    // At this depth the reader must stop by its own count, with a filter error; recursion that
    // went on could use up the stack and end the whole test program.
    EXPECT_NE(ErrorOf(nested(100000, "(")).find("nested deeper than"), std::string::npos);
    EXPECT_NE(ErrorOf(nested(100000, "NOT ")).find("nested deeper than"), std::string::npos);
}

TEST_F(FilterTest, AQuotedValueSelectsExactlyThatValue) {
    // The values are all different, so each one should find its own row and no other. They hold
    // quotes, brackets, keywords, digits, line breaks and stars, which mean something in a filter
    // when they stand outside a quoted text.
    const std::vector<std::string> tricky = {
        "",
        "plain",
        "O'Brien",
        "''",
        "'",
        "\"",
        "\"\"x\"",
        "a ] b",
        "[Label Text]",
        " padded ",
        "x' OR '1'='1",
        "; DROP TABLE t; --",
        "NULL",
        "TRUE",
        "Lobby",
        "lobby",
        "10",
        "ünïcödé ✓",
        "back\\slash",
        "tab\there",
        "multi\nline",
        "percent % and _ underscore",
        "*",
        "ends with star*",
        "**",
    };
    // The rows from SetUp would mix with the new ones. Ids start again at 1, so a value's id is
    // its place in the list plus one.
    Exec("DELETE FROM t");
    std::int64_t id = 0;
    for (const auto& v : tricky)
        Insert({++id, 1, 1, v, 0, 0.0, Value(), Value(), Value(), 0, Value(), Value()});
    // One more row with a NULL label. From here on id keeps this row's number, which the loop
    // needs for the blank value.
    Insert({++id, 1, 1, Value(), 0, 0.0, Value(), Value(), Value(), 0, Value(), Value()});

    for (const auto& v : tricky) {
        // Whatever the value ends in, with or without the option that turns the wildcard off.
        for (FilterOptions options : {FilterOptions{}, FilterOptions{.noPartialCompare = true}}) {
            // The expected ids come from comparing the strings in C++, apart from both the filter
            // code and SQLite.
            Ids expected;
            for (std::size_t i = 0; i < tricky.size(); ++i)
                if (tricky[i] == v) expected.push_back(static_cast<std::int64_t>(i + 1));
            if (v.empty()) expected.push_back(id);  // the blank field is NULL
            // Bracketed and bare names are read in different ways, so the quoted value is tried
            // after both.
            for (std::string prefix : {"[Label Text] = ", "Label Text = "})
                EXPECT_EQ(Select(prefix + QuoteFilterText(v), options), expected)
                    << prefix << QuoteFilterText(v);
        }
        // A prefix only when asked for.
        Ids starting;
        // A match at position 0 means that the label starts with the value. For a single star
        // these are the labels * and **.
        for (std::size_t i = 0; i < tricky.size(); ++i)
            if (tricky[i].rfind(v, 0) == 0 && !(v.empty() && tricky[i].empty()))
                starting.push_back(static_cast<std::int64_t>(i + 1));
        // The empty value is left out: as a prefix it would match any label, which the list built
        // above does not cover.
        if (!v.empty()) {
            // The value's own star must stay a plain character beside the added one: a single star
            // is written as '**', where the last one is the wildcard.
            EXPECT_EQ(Select("[Label Text] = " + QuoteFilterText(v, FilterMatch::Prefix)), starting) << v;
        }
    }
    EXPECT_EQ(QuoteFilterText("it's"), "'it''s'");
    // The empty text after the value joins it without changing it. As the last text does not end
    // in a star, the star of ab* is compared as a character and not taken as a wildcard.
    EXPECT_EQ(QuoteFilterText("ab*"), "'ab*' ''");
    // With a prefix asked for, the star goes inside the quotes at the end, and no empty text may
    // follow it.
    EXPECT_EQ(QuoteFilterText("ab", FilterMatch::Prefix), "'ab*'");
}

}  // namespace
}  // namespace qor::db
