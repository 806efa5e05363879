#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/db/DbFixture.h"
#include "platform/fs/FileOps.h"
#include "support/FileDamage.h"

namespace qor::db::test {
namespace {

class QueryTest : public DbTest {
  protected:
    void SetUp() override {
        DbTest::SetUp();
        Create(DeviceDef());
        TableDef types;
        types.name = "DEV_TYPE.DB";
        types.fields = {MakeField("Tav Index", FieldType::Short, 0, true), Alpha("Type Name", 20)};
        types.primaryKey = {"Tav Index"};
        Create(types, "TAV_GLOBAL");
        Table d("TAV_WORK", "DEVICE.DB", session);
        d.Open();
        for (int a = 1; a <= 5; ++a) AddDevice(d, 1, 1, a, a % 2 ? "odd" : "even");
        Table ty("TAV_GLOBAL", "DEV_TYPE.DB", session);
        ty.Open();
        for (int i = 1; i <= 3; ++i) {
            ty.Append();
            ty.FieldByName("Tav Index").SetAsInteger(i);
            ty.FieldByName("Type Name").SetAsString("Type " + std::to_string(i));
            ty.Post();
        }
    }
};

// The engine says that pages it read are damaged, not whose: a statement of several tables names the table
// whose file is, so that the user can be told which to repair. A table whose pages are sound is never named.
TEST_F(QueryTest, TheDamagedTableOfAStatementOfSeveralIsNamed) {
    const std::string join =
        "SELECT d.\"Device Address\", t.\"Type Name\" FROM \"DEVICE.DB\" d JOIN \":TAV_GLOBAL:DEV_TYPE.DB\" "
        "t "
        "ON t.\"Tav Index\" = d.\"Device Address\"";
    session.ReleaseIdleFiles();
    for (const auto& [alias, damaged] :
         {std::pair{"TAV_WORK", "DEVICE.DB"}, std::pair{"TAV_GLOBAL", "DEV_TYPE.DB"}}) {
        SCOPED_TRACE(damaged);
        const std::filesystem::path file = session.ResolveTablePath(alias, damaged);
        const std::filesystem::path sound = dir.Path() / "sound";
        std::filesystem::copy_file(file, sound, std::filesystem::copy_options::overwrite_existing);
        // The table's own pages (those after the schema's first page) overwritten.
        const auto size = static_cast<std::streamoff>(std::filesystem::file_size(file));
        ASSERT_GE(size, 2 * 4096);
        qor::test::RewriteBytes(file, 4096, static_cast<std::size_t>(size - 4096),
                                [](char) { return '\x5a'; });
        Query q("TAV_WORK", join, session);
        try {
            q.Open();
            ADD_FAILURE() << "the damaged table was read";
        } catch (const EDatabaseError& e) {
            EXPECT_TRUE(e.BytesDamaged()) << e.what();
            EXPECT_EQ(e.Table(), damaged) << e.what();
        }
        session.ReleaseIdleFiles();
        std::filesystem::copy_file(sound, file, std::filesystem::copy_options::overwrite_existing);
    }
}

TEST_F(QueryTest, SelectsAcrossFilesAndAliasesWithBoundParameters) {
    Query q("TAV_WORK",
            "SELECT d.\"Device Address\", t.\"Type Name\" FROM \"DEVICE.DB\" d "
            "JOIN \":TAV_GLOBAL:DEV_TYPE.DB\" t ON t.\"Tav Index\" = d.\"Device Address\" "
            "WHERE d.\"Label\" = :label AND d.\"Device Address\" >= ? ORDER BY 1",
            session);
    q.SetParam("label", "odd");
    q.SetParam(2, 1);
    q.Open();
    ASSERT_EQ(q.RecordCount(), 2);
    EXPECT_EQ(q.FieldByName("Device Address").AsInteger(), 1);
    EXPECT_EQ(q.FieldByName("Device Address").DataType(), FieldType::Long);
    q.Next();
    EXPECT_EQ(q.FieldByName("Type Name").AsString(), "Type 3");
    q.Next();
    EXPECT_TRUE(q.Eof());

    // A bare table name is found in the query's own database.
    Query bare("TAV_WORK", "SELECT count(*) AS n FROM DEVICE WHERE \"Label\" = ?", session);
    bare.SetParam(1, "' OR 1=1 --");
    bare.Open();
    EXPECT_EQ(bare.FieldByName("n").AsInteger(), 0);
    // Double-quoted text is an identifier, never a string.
    Query dqs("TAV_WORK", "SELECT * FROM DEVICE WHERE \"Label\" = \"odd\"", session);
    EXPECT_THROW(dqs.Open(), EDatabaseError);
}

TEST_F(QueryTest, AnUnqualifiedNameNeverReachesAnotherDirectorysTable) {
    // The same table name in two directories: each query gets its own directory's file.
    Create(DeviceDef(), "TAV_GLOBAL");
    Table g("TAV_GLOBAL", "DEVICE.DB", session);
    g.Open();
    AddDevice(g, 9, 9, 9);
    Query global("TAV_GLOBAL", "SELECT count(*) AS n FROM DEVICE", session);
    global.Open();
    EXPECT_EQ(global.FieldByName("n").AsInteger(), 1);
    Query work("TAV_WORK", "SELECT count(*) AS n FROM DEVICE", session);
    work.Open();
    EXPECT_EQ(work.FieldByName("n").AsInteger(), 5);
    Query missing("TAV_GLOBAL", "SELECT * FROM NOTHERE", session);
    EXPECT_THROW(missing.Open(), EDatabaseError);
}

TEST_F(QueryTest, ExecSqlChangesTablesAndAlterReReadsTheLayout) {
    Query q("TAV_WORK",
            "UPDATE DEVICE SET \"Label\" = 'x' WHERE \"Device Address\" > 3; "
            "DELETE FROM DEVICE WHERE \"Device Address\" = 1",
            session);
    EXPECT_EQ(q.ExecSQL(), 3);
    Query alter("TAV_WORK", "ALTER TABLE DEVICE ADD COLUMN \"Param 1\" SHORT INTEGER", session);
    alter.ExecSQL();
    Table t("TAV_WORK", "DEVICE.DB", session);
    t.Open();
    ASSERT_NE(t.FindField("Param 1"), nullptr);
    EXPECT_EQ(t.FieldByName("Param 1").DataType(), FieldType::Short);
    EXPECT_EQ(t.RecordCount(), 4);
}

// A statement is kept for the next query of its text: it must bring nothing of the last query along (values
// bound, rows), serve a query of the same text run from its own rows, and never read a file that was
// replaced on the disk or a layout that was changed since it was prepared.
TEST_F(QueryTest, AKeptStatementServesTheNextQueryOfItsTextAsAFreshOneWould) {
    const char* byLabel = "SELECT count(*) FROM \"DEVICE.DB\" WHERE \"Label\" = ?1";
    const auto count = [&](const char* label) {
        Query q("TAV_WORK", byLabel, session);
        q.SetParam(1, label);
        q.Open();
        return q.Fields(0).AsInteger();
    };
    EXPECT_EQ(count("odd"), 3);
    EXPECT_EQ(count("even"), 2);
    Query unbound("TAV_WORK", byLabel, session);
    unbound.Open();
    EXPECT_EQ(unbound.Fields(0).AsInteger(), 0);  // no value left bound from the query before

    // The same text from the rows of a query of that text.
    Query outer("TAV_WORK", "SELECT \"Label\" FROM \"DEVICE.DB\" ORDER BY \"Device Address\"", session);
    std::vector<std::string> seen;
    outer.OpenForEach([&] {
        Query inner("TAV_WORK", "SELECT \"Label\" FROM \"DEVICE.DB\" ORDER BY \"Device Address\"", session);
        inner.Open();
        seen.push_back(outer.Fields(0).AsString() + "/" + std::to_string(inner.RecordCount()));
    });
    EXPECT_EQ(seen, (std::vector<std::string>{"odd/5", "even/5", "odd/5", "even/5", "odd/5"}));

    // The file replaced on the disk by an older copy of it: the copy's rows are read.
    const auto file = session.ResolveTablePath("TAV_WORK", "DEVICE.DB");
    session.ReleaseIdleFiles();
    std::filesystem::copy_file(file, dir.Path() / "copy.db");
    {
        Table d("TAV_WORK", "DEVICE.DB", session);
        d.Open();
        AddDevice(d, 1, 1, 6, "odd");
    }
    EXPECT_EQ(count("odd"), 4);
    session.ReleaseIdleFiles();
    std::filesystem::rename(dir.Path() / "copy.db", file);
    EXPECT_EQ(count("odd"), 3);

    // A column added: the kept statement of "SELECT *" returns it.
    const auto columns = [&] {
        Query q("TAV_WORK", "SELECT * FROM \"DEVICE.DB\"", session);
        q.Open();
        return q.FieldCount();
    };
    const int before = columns();
    Query("TAV_WORK", "ALTER TABLE DEVICE ADD COLUMN \"Param 1\" SHORT INTEGER", session).ExecSQL();
    EXPECT_EQ(columns(), before + 1);
}

TEST_F(QueryTest, OneStatementRunsForManyRowsAndRowsStreamOneAtATime) {
    // Each row's values are bound: a value that looks like SQL stays a value.
    const std::vector<std::pair<int, std::string>> labels = {{2, "two"}, {4, "' OR 1=1--"}, {9, "none"}};
    Query u("TAV_WORK", "UPDATE DEVICE SET \"Label\" = ? WHERE \"Device Address\" = ?", session);
    EXPECT_EQ(u.ExecSQLForEach(labels.size(),
                               [&](std::size_t r, std::vector<Value>& v) {
                                   v[0] = labels[r].second;
                                   v[1] = labels[r].first;
                               }),
              2);
    Query two("TAV_WORK", "SELECT 1; SELECT 2", session);
    EXPECT_THROW(two.ExecSQLForEach(1, [](std::size_t, std::vector<Value>&) {}), EDatabaseError);

    Query q("TAV_WORK", "SELECT \"Device Address\", \"Label\" FROM DEVICE ORDER BY 1", session);
    std::vector<std::string> seen;
    q.OpenForEach([&] {
        EXPECT_EQ(q.RecordCount(), 1);  // only the current row is held
        seen.push_back(std::to_string(q.FieldByName("Device Address").AsInteger()) + ":" +
                       q.Fields(1).AsString());
    });
    EXPECT_EQ(seen, (std::vector<std::string>{"1:odd", "2:two", "3:odd", "4:' OR 1=1--", "5:odd"}));
    EXPECT_FALSE(q.Active());

    // A failure inside the callback closes the query and leaves the tables free for writing.
    EXPECT_THROW(q.OpenForEach([] { throw std::runtime_error("stop"); }), std::runtime_error);
    EXPECT_FALSE(q.Active());
    Query del("TAV_WORK", "DELETE FROM DEVICE WHERE \"Device Address\" = 5", session);
    EXPECT_EQ(del.ExecSQL(), 1);
}

TEST_F(QueryTest, RowsReadStraightFromTheStatementKeepEveryKindOfValue) {
    Query q(
        "TAV_WORK",
        "SELECT \"Device Address\", NULL, 'text', 2.5, x'0100', 7 FROM DEVICE WHERE \"Device Address\" <= 2 "
        "ORDER BY 1",
        session);
    std::vector<std::vector<Value>> rows;
    q.OpenForEachRow([&](const Query::RowReader& row) {
        ASSERT_EQ(row.ColumnCount(), 6);
        // The texts of number columns read one after the other are all there at once, the first row's
        // included.
        const std::string_view first = row.AsText(0), last = row.AsText(5), real = row.AsText(3);
        EXPECT_EQ(std::string(first), std::to_string(rows.size() + 1));
        EXPECT_EQ(std::string(last), "7");
        EXPECT_EQ(std::string(real), Value(2.5).AsText());
        std::vector<Value>& r = rows.emplace_back();
        for (int c = 0; c < row.ColumnCount(); ++c) {
            const auto n = row.Integer(c);
            r.push_back(n ? Value(*n) : row.Get(c));
            EXPECT_EQ(row.IsNull(c), c == 1);
            EXPECT_EQ(n.has_value(), c == 0 || c == 5);
            // Read in place, every kind converts as a value of it does.
            const Value v = row.Get(c);
            EXPECT_EQ(row.AsInteger(c), v.AsInteger()) << c;
            EXPECT_EQ(std::string(row.AsText(c)), v.AsText()) << c;
            const auto bytes = row.AsBytes(c);
            EXPECT_EQ(Bytes(bytes.begin(), bytes.end()), v.AsBytes()) << c;
        }
    });
    const std::vector<Value> tail = {Value(), Value("text"), Value(2.5), Value(Bytes{1, 0}), Value(7)};
    ASSERT_EQ(rows.size(), 2u);
    for (std::int64_t a = 1; a <= 2; ++a) {
        std::vector<Value> want = {Value(a)};
        want.insert(want.end(), tail.begin(), tail.end());
        EXPECT_EQ(rows[static_cast<std::size_t>(a - 1)], want);
    }
    // A failure inside the callback leaves the table free for writing.
    EXPECT_THROW(q.OpenForEachRow([](const Query::RowReader&) { throw std::runtime_error("stop"); }),
                 std::runtime_error);
    Query del("TAV_WORK", "DELETE FROM DEVICE WHERE \"Device Address\" = 5", session);
    EXPECT_EQ(del.ExecSQL(), 1);
}

// A plain insert run for many rows goes to SQLite several rows to a statement; with numbered marks the
// same insert runs row by row. Both must leave the same rows and changes, and stop at the same row with
// the same kind of error: a key of an earlier statement's row, of a row of its own statement, of a row
// of the remainder, or the caller's fill failing. Rows given fewer values than marks have NULL in the
// rest, never the values of the row before.
TEST_F(QueryTest, ManyRowsOfAPlainInsertLeaveWhatRowByRowLeaves) {
    struct Case {
        const char* name;
        std::size_t at;      // the row at fault, or rows
        std::size_t repeat;  // the row whose key it repeats
        bool fillFails;
    };
    constexpr std::size_t kRows = 70;
    const Case cases[] = {
        {"no fault", kRows, 0, false},
        {"a key of an earlier statement's row", 41, 3, false},
        {"a key of a row of its own statement", 45, 40, false},
        {"a key in the remainder", 66, 65, false},
        {"the caller's fill fails", 20, 0, true},
    };
    struct Outcome {
        std::int64_t changed = -1;
        std::string fault = "none";
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto run = [&](const std::string& file, const char* marks) {
            Create(DeviceDef(file));
            Outcome o;
            Transaction tx(session, {session.ResolveTablePath("TAV_WORK", file)});
            Query q(
                "TAV_WORK",
                "INSERT INTO \"" + file +
                    "\" (\"Cabinet Number\", \"Slot Position\", \"Device Address\", \"Label\", \"Active\") "
                    "VALUES " +
                    marks,
                session);
            try {
                o.changed = q.ExecSQLForEach(kRows, [&](std::size_t r, std::vector<Value>& v) {
                    if (r == c.at && c.fillFails) throw std::runtime_error("the caller's data ends");
                    const std::size_t key = r == c.at ? c.repeat : r;
                    const auto address = static_cast<std::int64_t>(key);
                    if (r % 7 == 0)
                        v = {std::int64_t{1}, std::int64_t{2}, address};
                    else
                        v = {std::int64_t{1}, std::int64_t{2}, address, "row " + std::to_string(r),
                             std::int64_t{r % 2 == 0}};
                });
            } catch (const EKeyViolation&) {
                o.fault = "key";
            } catch (const std::runtime_error& e) {
                o.fault = e.what();
            }
            tx.Commit();
            return o;
        };
        const Outcome many = run("MANY.DB", "(?, ?, ?, ?, ?)");
        const Outcome one = run("ONE.DB", "(?1, ?2, ?3, ?4, ?5)");
        EXPECT_EQ(many.fault, one.fault);
        EXPECT_EQ(many.changed, one.changed);
        const auto rows = RowsOf("MANY.DB");
        EXPECT_EQ(rows, RowsOf("ONE.DB"));
        EXPECT_EQ(rows.size(), c.at);
        ASSERT_GT(rows.size(), 14u);
        EXPECT_TRUE(rows[14][4].IsNull());  // row 14 was given three values
        EXPECT_EQ(rows[13][4], Value("row 13"));
        session.ReleaseIdleFiles();
        std::filesystem::remove(dir.Path() / "WORK" / "MANY.DB");
        std::filesystem::remove(dir.Path() / "WORK" / "ONE.DB");
    }
}

// The write syscalls this process has made so far, as the kernel counts them.
std::int64_t WritesSoFar() {
    std::ifstream io("/proc/self/io");
    std::string name;
    std::int64_t count = 0;
    while (io >> name >> count)
        if (name == "syscw:") return count;
    return -1;
}

// Inside a transaction each statement of a many-row insert keeps the pages it changes in a journal of its
// own; that journal stays in memory instead of going to a temporary file page by page, so the rows reach
// the disk once, at the commit.
TEST_F(QueryTest, ManyRowsInsertedInATransactionWriteNothingBeforeTheCommit) {
    Create(DeviceDef("MANY.DB"));
    constexpr std::size_t kRows = 20000;
    Transaction tx(session, {session.ResolveTablePath("TAV_WORK", "MANY.DB")});
    Query q("TAV_WORK",
            "INSERT INTO \"MANY.DB\" (\"Cabinet Number\", \"Slot Position\", \"Device Address\", \"Label\", "
            "\"Notes\") VALUES (?, ?, ?, ?, ?)",
            session);
    const std::int64_t before = WritesSoFar();
    ASSERT_GE(before, 0);
    // Keys and labels out of order, so each statement's rows land on pages of their own.
    EXPECT_EQ(q.ExecSQLForEach(kRows,
                               [](std::size_t r, std::vector<Value>& v) {
                                   const auto key = static_cast<std::int64_t>((r * 7919) % kRows);
                                   v = {std::int64_t{1}, std::int64_t{2}, key,
                                        std::to_string(key * 31 % kRows),
                                        std::string(60, static_cast<char>('a' + r % 26))};
                               }),
              static_cast<std::int64_t>(kRows));
    EXPECT_LT(WritesSoFar() - before, 50);
    tx.Commit();
    EXPECT_EQ(RowsOf("MANY.DB").size(), kRows);
}

// One pass that gives rows their own values by key must leave what a statement run for each of those rows
// leaves, for values of every kind; rows without values, and keys without rows, change nothing.
TEST_F(QueryTest, KeyedValuesInOnePassLeaveWhatAStatementPerRowLeaves) {
    const std::vector<std::int64_t> keys = {2, 3, 5, 9};  // no row has key 9
    const std::vector<Value> values = {
        Value("two"),   Value(2.5),   Value(Bytes{1, 0, 2}), Value(true),    Value(), Value(3),
        Value(Bytes{}), Value(false), Value("five"),         Value(nullptr), Value(), Value(true),
        Value("nine"),  Value(9.0),   Value(Bytes{9}),       Value(true),
    };
    constexpr std::size_t kWidth = 4;
    const auto fill = [&](const std::string& file) {
        Create(DeviceDef(file));
        Query add("TAV_WORK",
                  "INSERT INTO \"" + file +
                      "\" (\"Cabinet Number\", \"Slot Position\", \"Device Address\", \"Notes\", \"Level\") "
                      "VALUES (1, 1, ?1, 'old', 0.5)",
                  session);
        add.ExecSQLForEach(6, [](std::size_t r, std::vector<Value>& v) { v = {std::int64_t(r + 1)}; });
    };
    fill("ONE.DB");
    fill("KEYED.DB");
    Query one(
        "TAV_WORK",
        "UPDATE \"ONE.DB\" SET \"Notes\" = ?, \"Level\" = ?, \"Data\" = ?, \"Active\" = ? WHERE rowid = ?",
        session);
    EXPECT_EQ(one.ExecSQLForEach(keys.size(),
                                 [&](std::size_t r, std::vector<Value>& v) {
                                     v.assign(values.begin() + static_cast<std::ptrdiff_t>(r * kWidth),
                                              values.begin() + static_cast<std::ptrdiff_t>((r + 1) * kWidth));
                                     v.push_back(keys[r]);
                                 }),
              3);
    int asked = 0;
    const Query::KeyedValues given{keys, kWidth, [&](std::size_t index, std::vector<Value>& row) {
                                       ++asked;
                                       for (std::size_t n = 0; n < kWidth; ++n)
                                           row[n] = values[index * kWidth + n];
                                   }};
    const std::string pass =
        "UPDATE \"KEYED.DB\" SET \"Notes\" = row_value(rowid, 0), \"Level\" = row_value(rowid, 1), "
        "\"Data\" = row_value(rowid, 2), \"Active\" = row_value(rowid, 3) WHERE row_given(rowid)";
    Query keyed("TAV_WORK", pass, session);
    keyed.SetKeyedValues(&given);
    EXPECT_EQ(keyed.ExecSQL(), 3);
    EXPECT_EQ(asked, 3);  // once for each row given, not once for each value
    const auto rows = RowsOf("KEYED.DB");
    EXPECT_EQ(rows, RowsOf("ONE.DB"));
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(rows[2][8], Value(Bytes{}));  // an empty blob stays a blob
    EXPECT_EQ(rows[3][7], Value("old"));    // key 4 was given nothing

    // A row compared whole: key 3 was given the integer 3, which the real column holds as 3.0.
    Query same("TAV_WORK",
               "SELECT rowid FROM \"KEYED.DB\" WHERE row_same(rowid, 0, \"Notes\", \"Level\", \"Data\", "
               "\"Active\") ORDER BY rowid",
               session);
    same.SetKeyedValues(&given);
    std::vector<std::int64_t> sameRows;
    same.OpenForEach([&] { sameRows.push_back(same.Fields(0).AsInteger()); });
    EXPECT_EQ(sameRows, (std::vector<std::int64_t>{2, 5}));
    // Keys asked for in turn within one row each get their own values, a text reusing the room of the
    // one before.
    Query turns("TAV_WORK", "SELECT row_value(2, 0), row_value(5, 0), row_value(2, 3), row_value(9, 0)",
                session);
    turns.SetKeyedValues(&given);
    turns.Open();
    EXPECT_EQ(turns.Fields(0).AsValue(), Value("two"));
    EXPECT_EQ(turns.Fields(1).AsValue(), Value("five"));
    EXPECT_EQ(turns.Fields(2).AsValue(), Value(true));
    EXPECT_EQ(turns.Fields(3).AsValue(), Value("nine"));
    Query beyond("TAV_WORK", "SELECT row_same(2, 3, 1, 2)", session);
    beyond.SetKeyedValues(&given);
    EXPECT_THROW(beyond.Open(), EDatabaseError);

    // Giving the rows the values they hold, in columns no index covers, leaves the file as it was.
    session.ReleaseIdleFiles();
    const auto file = dir.Path() / "WORK" / "KEYED.DB";
    const auto bytes = fs::ReadFileBytes(file);
    Query again("TAV_WORK", pass, session);
    again.SetKeyedValues(&given);
    {
        Transaction tx(session, {file});
        again.ExecSQL();
        tx.Commit();
    }
    session.ReleaseIdleFiles();
    EXPECT_EQ(fs::ReadFileBytes(file), bytes);

    // A value outside the width, or the functions in a query given no values, are errors.
    Query outside("TAV_WORK", "SELECT row_value(2, 4) FROM \"KEYED.DB\"", session);
    outside.SetKeyedValues(&given);
    EXPECT_THROW(outside.Open(), EDatabaseError);
    Query none("TAV_WORK", "SELECT count(*) FROM \"KEYED.DB\" WHERE row_given(rowid)", session);
    EXPECT_THROW(none.Open(), EDatabaseError);
    const Query::KeyedValues without{keys, kWidth, nullptr};
    EXPECT_THROW(none.SetKeyedValues(&without), EDatabaseError);
    none.SetKeyedValues(&given);
    none.Open();
    EXPECT_EQ(none.Fields(0).AsInteger(), 3);

    // Values that cannot be worked out fail the statement, leaving the rows as they were.
    const Query::KeyedValues failing{
        keys, kWidth, [](std::size_t, std::vector<Value>&) { throw std::runtime_error("no values"); }};
    const auto before = RowsOf("KEYED.DB");
    Query broken("TAV_WORK", "UPDATE \"KEYED.DB\" SET \"Notes\" = row_value(rowid, 0) WHERE row_given(rowid)",
                 session);
    broken.SetKeyedValues(&failing);
    EXPECT_THROW(broken.ExecSQL(), EDatabaseError);
    EXPECT_EQ(RowsOf("KEYED.DB"), before);
}

TEST_F(QueryTest, TransactionsSpanManyFilesAndRollBackWhole) {
    // Twelve files: more than one connection can hold.
    std::vector<std::filesystem::path> files;
    for (int i = 0; i < 12; ++i) {
        Create(DeviceDef("T" + std::to_string(i) + ".DB"));
        files.push_back(session.ResolveTablePath("TAV_WORK", "T" + std::to_string(i) + ".DB"));
    }
    auto fill = [&](int rows) {
        for (int i = 0; i < 12; ++i) {
            Query q("TAV_WORK",
                    "INSERT INTO \"T" + std::to_string(i) +
                        ".DB\" (\"Cabinet Number\", \"Slot Position\", \"Device Address\") VALUES (1, 1, ?)",
                    session);
            for (int r = 0; r < rows; ++r) {
                q.SetParam(1, r);
                q.ExecSQL();
            }
        }
    };
    auto count = [&](int i) {
        Table t("TAV_WORK", "T" + std::to_string(i) + ".DB", session);
        t.Open();
        return t.RecordCount();
    };
    {
        Transaction tx(session, files);
        fill(2);
        // Leaving without Commit rolls back every file.
    }
    for (int i = 0; i < 12; ++i) EXPECT_EQ(count(i), 0) << i;
    {
        Transaction tx(session, {files[0], files[1]});
        Table t("TAV_WORK", "T0.DB", session);
        t.Open();
        AddDevice(t, 1, 1, 1);
        fill(1);
        EXPECT_THROW(fill(1), EKeyViolation);  // a failure half-way ...
    }
    for (int i = 0; i < 12; ++i) EXPECT_EQ(count(i), 0) << i;  // ... leaves nothing behind
    {
        Transaction tx(session, files);
        fill(3);
        tx.Commit();
    }
    for (int i = 0; i < 12; ++i) EXPECT_EQ(count(i), 3) << i;
}

TEST_F(QueryTest, ATransactionGathersFilesAlreadySpreadOverConnections) {
    // Files attached earlier by statements and held open by tables must be moved, not shuffled forever.
    std::vector<std::filesystem::path> files;
    std::vector<std::unique_ptr<Table>> open;
    for (int i = 0; i < 25; ++i) {
        std::string name = "S" + std::to_string(i) + ".DB";
        Create(DeviceDef(name));
        files.push_back(session.ResolveTablePath("TAV_WORK", name));
        Query q("TAV_WORK", "SELECT count(*) FROM \"" + name + "\"", session);
        q.Open();
        if (i % 3 == 0) {
            open.push_back(std::make_unique<Table>("TAV_WORK", name, session));
            open.back()->Open();
        }
    }
    std::vector<std::filesystem::path> some(files.begin() + 2, files.begin() + 24);
    for (int round = 0; round < 2; ++round) {
        Transaction tx(session, some);
        for (std::size_t i = 0; i < some.size(); ++i) {
            Query q("TAV_WORK",
                    "INSERT INTO \"" + some[i].filename().string() +
                        "\" (\"Cabinet Number\", \"Slot Position\", \"Device Address\") VALUES (1, 1, ?)",
                    session);
            q.SetParam(1, round);
            q.ExecSQL();
        }
        if (round == 1) tx.Commit();
    }
    for (auto& t : open) {
        t->Refresh();
        bool inTx = false;
        for (auto& f : some) inTx = inTx || f == t->FilePath();
        EXPECT_EQ(t->RecordCount(), inTx ? 1 : 0) << t->TableName();
    }
}

}  // namespace
}  // namespace qor::db::test
