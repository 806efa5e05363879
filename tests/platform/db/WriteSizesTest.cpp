// Every write of the table engine holds a value to its field's size, as the check of a file from outside
// holds it: what the engine stores, that check takes again.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DbFixture.h"
#include "platform/db/FieldValues.h"
#include "platform/db/Query.h"
#include "platform/db/Table.h"
#include "platform/db/TableFile.h"
#include "support/OutsideSql.h"

namespace qor::db::test {
namespace {

namespace fsys = std::filesystem;

// A table of each sized kind of field, keyed by a text.
TableDef SizedDef(const std::string& name) {
    TableDef d;
    d.name = name;
    d.fields = {Alpha("Key", 8),
                Alpha("Label", 3),
                MakeField("Code", FieldType::Bytes, 2),
                Memo("Notes", 240),
                MakeField("Message", FieldType::Blob),
                Short("Count"),
                MakeField("Day", FieldType::Date, 0),
                MakeField("Clock", FieldType::Time, 0),
                MakeField("Stamp", FieldType::Timestamp, 0)};
    d.primaryKey = {"Key"};
    return d;
}

class WriteSizesTest : public DbTest {
  protected:
    void SetUp() override {
        DbTest::SetUp();
        Create(SizedDef("T.DB"));
        Create(SizedDef("S.DB"));
    }

  public:
    // The roads below write through these.
    using DbTest::session;
    fsys::path File(const std::string& name) { return session.ResolveTablePath("TAV_WORK", name); }
    std::vector<std::vector<Value>> Rows(const std::string& table) { return RowsOf(table); }
    // What the check of a file from outside says of the file: nothing when it takes every value.
    std::optional<std::string> ImportSays(const std::string& table) {
        session.ReleaseIdleFiles();
        return FileValuePastItsField(File(table));
    }
    void Exec(const std::string& sql, const std::vector<Value>& values = {}) {
        Query q("TAV_WORK", sql, session);
        for (std::size_t i = 0; i < values.size(); ++i) q.SetParam(static_cast<int>(i + 1), values[i]);
        q.ExecSQL();
    }
};

struct SizedValue {
    const char* field;
    Value atSize;
    Value pastSize;
};

std::vector<SizedValue> SizedValues() {
    return {
        {"Label", Value("\xC3\xA4\xC3\xB6\xC3\xBC"),
         Value("\xC3\xA4\xC3\xB6\xC3\xBC"
               "a")},
        {"Code", Value(Bytes{1, 2}), Value(Bytes{1, 2, 3})},
        {"Notes", Value(std::string(kMaxMemoBytes, 'm')), Value(std::string(kMaxMemoBytes + 1, 'm'))},
        {"Message", Value(Bytes(kMaxBlobBytes, 7)), Value(Bytes(kMaxBlobBytes + 1, 7))},
        // A number goes into a text as its digits.
        {"Label", Value(std::int64_t{999}), Value(std::int64_t{1000})},
        // What no window writes is refused as the import refuses it: bytes that are no characters (half of
        // one, cut short), a NUL in one line of text (a memo's many lines may hold one), a day or a time
        // there is none of.
        {"Label", Value("\xC3\xA9"), Value("a\xC3")},
        {"Label", Value("a\xC3\xA9"), Value("\xFF")},
        {"Label", Value("a b"), Value(std::string("a\0b", 3))},
        {"Notes", Value(std::string("a\0b", 3)), Value("caf\xC3")},
        {"Day", Value("2024-02-29"), Value("2026-02-30")},
        {"Clock", Value("23:59:59"), Value("25:61:00")},
        {"Stamp", Value("2024-02-29 23:59:59"), Value("2026-02-30 10:00:00")},
    };
}

// Each road by which a value reaches a table through the engine, writing `value` into `field` of row
// "b" of T.DB, which holds rows "a" (before) and "c" (after) when the road changes a row.
struct Road {
    const char* what;
    std::size_t rowsLeft;  // the rows T.DB holds after the road refused the value
    std::function<void(WriteSizesTest&, const std::string& field, const Value& value)> write;
};

// The value put by hand into row "b" of S.DB, as another program would.
void Plant(const fsys::path& file, const std::string& field, const Value& value) {
    qor::test::ExecOutside(file, "UPDATE \"S\" SET " + QuoteIdent(field) + " = ?1 WHERE \"Key\" = 'b'",
                           {value});
}

std::vector<Road> Roads() {
    const auto table = [](WriteSizesTest& t) {
        auto table = std::make_unique<Table>("TAV_WORK", "T.DB", t.session);
        table->Open();
        return table;
    };
    return {
        {"a table's new row", 0,
         [table](WriteSizesTest& t, const std::string& field, const Value& value) {
             auto tb = table(t);
             tb->Append();
             tb->FieldByName("Key").SetAsString("b");
             tb->FieldByName(field).SetValue(value);
             tb->Post();
         }},
        {"a table's row edited", 1,
         [table](WriteSizesTest& t, const std::string& field, const Value& value) {
             t.Exec("INSERT INTO \"T.DB\" (\"Key\") VALUES ('b')");
             auto tb = table(t);
             ASSERT_TRUE(tb->FindKey({Value("b")}));
             tb->Edit();
             tb->FieldByName(field).SetValue(value);
             tb->Post();
         }},
        {"rows appended at once", 0,
         [table](WriteSizesTest& t, const std::string& field, const Value& value) {
             auto tb = table(t);
             const int column = tb->FieldByName(field).Index();
             tb->AppendRows(1, [&](std::size_t, std::vector<Value>& row) {
                 row[0] = Value("b");
                 row[static_cast<std::size_t>(column)] = value;
             });
         }},
        {"a statement's numbered value", 0,
         [](WriteSizesTest& t, const std::string& field, const Value& value) {
             t.Exec("INSERT INTO \"T.DB\" (\"Key\", " + QuoteIdent(field) + ") VALUES (?1, ?2)",
                    {"b", value});
         }},
        {"a statement's named value", 1,
         [](WriteSizesTest& t, const std::string& field, const Value& value) {
             t.Exec("INSERT INTO \"T.DB\" (\"Key\") VALUES ('b')");
             Query q("TAV_WORK", "UPDATE \"T.DB\" SET " + QuoteIdent(field) + " = :v WHERE \"Key\" = :k",
                     t.session);
             q.SetParam("k", Value("b"));
             q.SetParam("v", value);
             q.ExecSQL();
         }},
        {"many rows through one statement", 39,
         [](WriteSizesTest& t, const std::string& field, const Value& value) {
             // Forty rows go several to a statement; the one past its size is the last.
             Query q("TAV_WORK", "INSERT INTO \"T.DB\" (\"Key\", " + QuoteIdent(field) + ") VALUES (?, ?)",
                     t.session);
             q.ExecSQLForEach(40, [&](std::size_t r, std::vector<Value>& row) {
                 row[0] = r == 39 ? Value("b") : Value("m" + std::to_string(r));
                 row[1] = r == 39 ? value : Value();
             });
         }},
        {"the caller's values for each row", 1,
         [](WriteSizesTest& t, const std::string& field, const Value& value) {
             t.Exec("INSERT INTO \"T.DB\" (\"Key\") VALUES ('b')");
             Query row("TAV_WORK", "SELECT rowid FROM \"T.DB\" WHERE \"Key\" = 'b'", t.session);
             row.Open();
             const std::vector<std::int64_t> keys = {row.Fields(0).AsInteger()};
             const Query::KeyedValues given{keys, 1,
                                            [&](std::size_t, std::vector<Value>& v) { v[0] = value; }};
             Query q(
                 "TAV_WORK",
                 "UPDATE \"T.DB\" SET " + QuoteIdent(field) + " = row_value(rowid, 0) WHERE row_given(rowid)",
                 t.session);
             q.SetKeyedValues(&given);
             q.ExecSQL();
         }},
        {"a value the statement works out", 0,
         [](WriteSizesTest& t, const std::string& field, const Value& value) {
             t.Exec(
                 "INSERT INTO \"T.DB\" (\"Key\", " + QuoteIdent(field) + ") VALUES ('b', coalesce(?1, ?1))",
                 {value});
         }},
        {"rows taken from another table file", 0,
         [](WriteSizesTest& t, const std::string& field, const Value& value) {
             t.Exec("INSERT INTO \"S.DB\" (\"Key\") VALUES ('b')");
             t.session.ReleaseIdleFiles();
             Plant(t.File("S.DB"), field, value);
             t.Exec("INSERT INTO \"T.DB\" SELECT * FROM \"S.DB\" WHERE \"Key\" = 'b'");
         }},
    };
}

// Every road of the engine, with a value of each sized kind: at its field's size the value is stored and
// the check of a file from outside takes the file; one past it the write is refused in that check's words
// (but for the row, which the check names), naming the table, the field and the sizes, and nothing of it is
// stored. So is every other value that check refuses: text that is no characters, a day there is none of.
TEST_F(WriteSizesTest, EveryRoadStoresAValueAtItsFieldsSizeAndRefusesOnePastIt) {
    for (const Road& road : Roads())
        for (const SizedValue& v : SizedValues()) {
            SCOPED_TRACE(std::string(road.what) + ", " + v.field);
            const auto clear = [this] {
                Exec("DELETE FROM \"T.DB\"");
                Exec("DELETE FROM \"S.DB\"");
            };
            clear();
            road.write(*this, v.field, v.atSize);
            const std::vector<std::vector<Value>> stored = Rows("T.DB");
            ASSERT_FALSE(stored.empty());
            EXPECT_EQ(stored.back()[1], Value("b"));
            EXPECT_EQ(ImportSays("T.DB"), std::nullopt);

            clear();
            // The import's words for the same value, planted by hand.
            Exec("INSERT INTO \"S.DB\" (\"Key\") VALUES ('b')");
            session.ReleaseIdleFiles();
            Plant(File("S.DB"), v.field, v.pastSize);
            std::optional<std::string> importSays = ImportSays("S.DB");
            ASSERT_TRUE(importSays.has_value());
            // The import names the row the value lies in, which a value on its way has none of yet.
            const std::string row = " of row 1 holds";
            ASSERT_NE(importSays->find(row), std::string::npos) << *importSays;
            importSays->replace(importSays->find(row), row.size(), " holds");
            clear();
            std::string refused;
            try {
                road.write(*this, v.field, v.pastSize);
            } catch (const EFieldValueError& e) {
                refused = e.what();
            }
            const std::size_t column = static_cast<std::size_t>(SizedDef("T.DB").FieldIndex(v.field)) + 1;
            const auto left = Rows("T.DB");
            EXPECT_EQ(left.size(), road.rowsLeft);
            for (const auto& row : left) EXPECT_NE(row[column], v.pastSize) << "the refused value was stored";
            EXPECT_EQ(refused, "Table T.DB: " + *importSays);
            EXPECT_EQ(ImportSays("T.DB"), std::nullopt);
        }
}

// An older row may hold what the import refuses (a day there is none of, a byte that starts no character):
// a change of its other fields keeps it as it was, whatever the road, and the check of the file still
// names it for the verify to mend.
TEST_F(WriteSizesTest, AChangeOfAnotherFieldOfARowKeepsWhatItHeld) {
    Exec("INSERT INTO \"T.DB\" (\"Key\") VALUES ('b')");
    session.ReleaseIdleFiles();
    qor::test::ExecOutside(
        File("T.DB"), "UPDATE \"T\" SET \"Day\" = '2026-02-30', \"Label\" = x'FF' || '' WHERE \"Key\" = 'b'");
    Exec("UPDATE \"T.DB\" SET \"Notes\" = coalesce(\"Notes\", '') || ?1", {"x"});
    Table table("TAV_WORK", "T.DB", session);
    table.Open();
    ASSERT_TRUE(table.FindKey({Value("b")}));
    table.Edit();
    table.FieldByName("Count").SetAsInteger(2);
    table.Post();
    table.Close();
    const auto rows = Rows("T.DB");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][static_cast<std::size_t>(SizedDef("T.DB").FieldIndex("Notes")) + 1], Value("x"));
    const auto says = ImportSays("T.DB");
    ASSERT_TRUE(says.has_value());
    EXPECT_NE(says->find("\"Label\" of row 1 holds bytes that are no characters"), std::string::npos)
        << *says;
    // Written anew, the value is held to the rule again.
    EXPECT_THROW(Exec("UPDATE \"T.DB\" SET \"Day\" = ?1", {"2026-02-31"}), EFieldValueError);
}

// A statement that works its values out is held row by row as SQLite writes them: one row past its field
// undoes the whole statement, and inside a transaction only that statement, whose other writes go on and
// commit.
TEST_F(WriteSizesTest, AStatementWithARowPastItsFieldIsUndoneWholeAndTheTransactionGoesOn) {
    for (const char* key : {"a", "bb", "ccc"})
        Exec("INSERT INTO \"T.DB\" (\"Key\", \"Label\") VALUES (?1, ?1)", {key});
    Transaction tx(session, {File("T.DB"), File("S.DB")});
    Exec("INSERT INTO \"S.DB\" (\"Key\") VALUES ('kept')");
    try {
        Exec("UPDATE \"T.DB\" SET \"Label\" = \"Label\" || ?1", {"x"});
        ADD_FAILURE() << "a label of four characters was stored";
    } catch (const EFieldValueError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Table T.DB: field \"Label\" holds a text of 4 characters; ALPHA(3) takes at most 3");
    }
    Exec("UPDATE \"T.DB\" SET \"Label\" = 'z' WHERE \"Key\" = 'a'");
    tx.Commit();
    std::vector<std::string> labels;
    for (const auto& row : Rows("T.DB")) labels.push_back(row[2].AsText());
    EXPECT_EQ(labels, (std::vector<std::string>{"z", "bb", "ccc"}));
    EXPECT_EQ(Rows("S.DB").size(), 1u);
    // A constant of the statement's own text is held as well.
    EXPECT_THROW(Exec("UPDATE \"T.DB\" SET \"Label\" = 'four'"), EFieldValueError);
    EXPECT_NO_THROW(Exec("UPDATE \"T.DB\" SET \"Label\" = 'one', \"Count\" = 70 WHERE \"Key\" = 'a'"));
}

}  // namespace
}  // namespace qor::db::test
