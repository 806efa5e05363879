// A database file of several tables.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "platform/db/DatabaseFile.h"
#include "platform/db/Table.h"
#include "platform/db/TableFile.h"
#include "support/TempDir.h"

namespace qor::db {
namespace {

namespace fsys = std::filesystem;

// Devices comes first and Changes second; tests rely on that order, both for the list of names and
// when they take element 1 to get Changes alone. The ID of both tables is required.
std::vector<TableDef> TwoTables() {
    return {MakeTable("Devices", {Long("ID", true), Alpha("Label", 8)}, {}, {IndexDef{"ByID", {"ID"}}}),
            MakeTable("Changes", {Long("ID", true), Long("DeviceID"), Memo("Value")}, {},
                      {IndexDef{"ByDevice", {"DeviceID"}}})};
}

TEST(DatabaseFile, HoldsSeveralTablesWithTheirLayoutsAndIndexes) {
    qor::test::TempDir dir;
    const fsys::path file = dir / "out.mdb";
    DatabaseFile::Create(file, TwoTables());
    DatabaseFile db(file);
    EXPECT_EQ(db.TableNames(), (std::vector<std::string>{"Devices", "Changes"}));
    // The lookup ignores letter case, and the layout it returns keeps the spelling the table was
    // created with.
    const TableDef changes = db.TableLayout("CHANGES");
    EXPECT_EQ(changes.name, "Changes");
    ASSERT_EQ(changes.fields.size(), 3u);
    EXPECT_TRUE(changes.fields[0].required);
    ASSERT_EQ(changes.indexes.size(), 1u);
    EXPECT_EQ(changes.indexes[0].name, "ByDevice");
    EXPECT_EQ(db.TableLayout("Devices").FindField("Label")->size, 8);
    EXPECT_THROW(db.TableLayout("Nothing"), EDatabaseError);
    // A one-table file reader refuses it rather than read one of its tables.
    EXPECT_THROW(Table(dir.Path().string(), "out.mdb").Open(), EDamagedTable);
}

TEST(DatabaseFile, AViewInATablesPlaceOrATriggerIsRefusedAtOpenAndNoStatementMayRewriteTheSchema) {
    qor::test::TempDir dir;
    const fsys::path file = dir / "out.mdb";
    // Both statements are planted through a plain SQLite connection, past the engine's own checks.
    // The view counts up without end, so reading it as if it were the table would never finish.
    // The trigger makes an insert into Devices write to Changes as well, a table the statement
    // does not name.
    for (
        const char* planted :
        {"DROP TABLE Changes; CREATE VIEW Changes AS WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 "
         "FROM c) SELECT x AS ID, x AS DeviceID, x AS Value FROM c",
         "CREATE TRIGGER spread AFTER INSERT ON Devices BEGIN INSERT INTO Changes VALUES (1, 1, 'x'); END"}) {
        SCOPED_TRACE(planted);
        // Creating the file anew in each pass removes what the pass before planted, so each
        // refusal has one cause.
        DatabaseFile::Create(file, TwoTables());
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, planted, nullptr, nullptr, nullptr), SQLITE_OK);
        // The plain connection is closed first, so the engine opens a file that no other handle of
        // the test holds.
        sqlite3_close(db);
        EXPECT_THROW(DatabaseFile(file, true), EDamagedTable);
    }
    // The schema is the engine's: a statement cannot make it writable and change it.
    DatabaseFile::Create(file, TwoTables());
    DatabaseFile db(file);
    // Two statements in one text: the first tries to lift the protection, the second to use that.
    // An error from either satisfies the check, and the table list read next shows that the schema
    // still works.
    EXPECT_THROW(
        db.Exec("PRAGMA writable_schema = ON; UPDATE sqlite_master SET sql = 'x' WHERE name = 'Devices'"),
        EDatabaseError);
    EXPECT_EQ(db.TableNames(), (std::vector<std::string>{"Devices", "Changes"}));
}

TEST(DatabaseFile, ValuesAreBoundAndATransactionIsAllOrNothing) {
    qor::test::TempDir dir;
    const fsys::path file = dir / "out.mdb";
    DatabaseFile::Create(file, TwoTables());
    DatabaseFile db(file);
    // Parameters are numbered from 1, whereas result columns are numbered from 0. The same
    // statement serves three rows and then one more after the rollback, so it must accept new
    // values after each Run.
    auto insert = db.Prepare("INSERT INTO Devices (ID, Label) VALUES (?, ?)");
    db.Begin();
    for (int i = 1; i <= 3; ++i) {
        insert.BindInt(1, i);
        // Pasted into the SQL, this text would end the literal and drop the table. Bound, it is a
        // mere label, and Devices is still there for the statements that follow.
        insert.BindText(2, "x'); DROP TABLE Devices; --");
        insert.Run();
    }
    db.Rollback();
    // Exec returns the number of rows changed. The condition would match IDs 1 to 3, so 0 proves
    // that the rollback took them away.
    EXPECT_EQ(db.Exec("DELETE FROM Devices WHERE ID > ?", {Value(0)}), 0);
    db.Begin();
    insert.Bind(1, Value(7));
    insert.Bind(2, Value("seven"));
    insert.Run();
    db.Commit();
    std::vector<std::string> labels;
    db.ForEach("SELECT Label FROM Devices WHERE ID = ?", {Value(7)},
               [&](DatabaseFile::Statement& row) { labels.push_back(row.Column(0).AsText()); });
    EXPECT_EQ(labels, std::vector<std::string>{"seven"});
    // The ID is left out, and nothing fills it in: a required field without a value is refused.
    EXPECT_THROW(db.Exec("INSERT INTO Devices (Label) VALUES ('no id')"), EDatabaseError);  // ID is required
    // The earlier Commit ended the transaction, so there is none left to commit, and that is an
    // error rather than a silent success.
    EXPECT_THROW(db.Commit(), EDatabaseError);
}

TEST(DatabaseFile, ACellReadInPlaceHasTheKindAndBytesOfItsValue) {
    qor::test::TempDir dir;
    const fsys::path file = dir / "out.mdb";
    DatabaseFile::Create(file, TwoTables());
    DatabaseFile db(file);
    using Kind = DatabaseFile::Statement::Kind;
    // An empty text and empty bytes are not NULL; a text's bytes run past an embedded zero.
    db.ForEach("SELECT NULL, -5, 2.5, '', 'a' || char(0) || 'b', x'', x'00ff'", {},
               [&](DatabaseFile::Statement& row) {
                   // One kind for each selected column, in the order of the SELECT. A column added
                   // there needs its entry here, because the loop indexes this list by column
                   // number.
                   const std::vector<Kind> kinds = {Kind::Null, Kind::Integer, Kind::Float, Kind::Text,
                                                    Kind::Text, Kind::Bytes,   Kind::Bytes};
                   for (int c = 0; c < row.ColumnCount(); ++c) {
                       SCOPED_TRACE(c);
                       EXPECT_EQ(row.ColumnKind(c), kinds[static_cast<std::size_t>(c)]);
                       // Column gives the cell as a Value, and the in-place readers are checked
                       // against it.
                       const Value v = row.Column(c);
                       EXPECT_EQ(row.ColumnIsNull(c), v.IsNull());
                       if (v.IsText()) {
                           EXPECT_EQ(row.ColumnView(c), *v.TextPtr());
                       }
                       if (v.IsBytes()) {
                           // Built from iterators, the string keeps zero bytes, which a conversion
                           // from a C string would cut off.
                           EXPECT_EQ(row.ColumnView(c),
                                     std::string(v.BytesPtr()->begin(), v.BytesPtr()->end()));
                       }
                   }
                   EXPECT_EQ(row.ColumnInt(1), -5);
                   EXPECT_EQ(row.ColumnFloat(2), 2.5);
                   // The bytes are a, zero and b. A view that stopped at the zero would have size
                   // 1.
                   EXPECT_EQ(row.ColumnView(4).size(), 3u);
                   // The length is given because the literal starts with a zero byte: measured as
                   // a C string, it would be empty.
                   EXPECT_EQ(row.ColumnView(6), std::string_view("\0\xff", 2));
               });
}

TEST(DatabaseFile, AFileStillOpenIsNotReplacedAndAFailedCreateLeavesTheOldOne) {
    qor::test::TempDir dir;
    const fsys::path file = dir / "out.mdb";
    DatabaseFile::Create(file, TwoTables());
    {
        // The connection lives until the closing brace. After that the file is free, so the
        // failure that follows comes from the layout and not from the file being in use.
        DatabaseFile open(file, true);
        EXPECT_THROW(DatabaseFile::Create(file, {}), ETableInUse);
    }
    // A layout that cannot be made leaves the earlier file as it was.
    EXPECT_THROW(DatabaseFile::Create(file, {MakeTable("Empty", {})}), EDatabaseError);
    // SQLite cannot make a table without columns. Both earlier tables are still there, so the
    // failed attempt did not touch the file.
    EXPECT_EQ(DatabaseFile(file).TableNames().size(), 2u);
    // Create replaces the file as a whole and adds nothing to the old one: given Changes alone,
    // Devices is gone.
    DatabaseFile::Create(file, {TwoTables()[1]});
    EXPECT_EQ(DatabaseFile(file).TableNames(), std::vector<std::string>{"Changes"});
    EXPECT_THROW(DatabaseFile(dir / "missing.mdb"), EDatabaseError);
    // One file means that the failed Create left no temporary copy behind and that opening
    // missing.mdb did not create it.
    int files = 0;
    for (const auto& e : fsys::directory_iterator(dir.Path())) files += e.is_regular_file();
    EXPECT_EQ(files, 1);  // nothing left aside
}

}  // namespace
}  // namespace qor::db
