#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>

#include "platform/db/FieldValues.h"
#include "platform/db/Table.h"
#include "platform/db/TableDefs.h"
#include "platform/db/TableFile.h"
#include "support/OutsideSql.h"
#include "support/PeakMemory.h"
#include "support/TempDir.h"

namespace qor::db {
namespace {

namespace fsys = std::filesystem;
using Row = std::vector<Value>;
using qor::test::ExecOutside;

TableDef Def(std::string name, std::vector<FieldDef> fields, std::vector<std::string> key = {},
             std::vector<IndexDef> indexes = {}) {
    TableDef d;
    d.name = std::move(name);
    d.fields = std::move(fields);
    d.primaryKey = std::move(key);
    d.indexes = std::move(indexes);
    return d;
}

class TableFileOps : public ::testing::Test {
  protected:
    fsys::path Make(const TableDef& def, const std::vector<Row>& rows) {
        fsys::path file = dir / def.name;
        CreateTableFile(file, def);
        Table t(dir.Path().string(), def.name, session);
        t.Open();
        Transaction tx(session, {file});
        for (const auto& r : rows) {
            t.Append();
            for (std::size_t i = 0; i < r.size(); ++i) t.Fields(static_cast<int>(i)).SetValue(r[i]);
            t.Post();
        }
        tx.Commit();
        t.Close();
        return file;
    }
    std::vector<Row> Rows(const fsys::path& file) {
        Table t(file.parent_path().string(), file.filename().string(), session);
        t.Open();
        std::vector<Row> rows;
        for (t.First(); !t.Eof(); t.Next()) {
            Row r;
            for (int i = 0; i < t.FieldCount(); ++i) r.push_back(t.Fields(i).AsValue());
            rows.push_back(r);
        }
        return rows;
    }
    TableDef Layout(const fsys::path& file) {
        FileConnection c(file, true);
        return ReadTableDef(c.db, "main", c.label);
    }
    static std::string Bytes(const fsys::path& file) {
        std::ifstream in(file, std::ios::binary);
        std::string bytes(fsys::file_size(file), '\0');
        in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return bytes;
    }
    // Overwrites one page of an SQLite file (4096-byte pages, numbered from 1) with garbage.
    static void DamagePage(const fsys::path& file, int page) {
        std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(static_cast<std::streamoff>(page - 1) * 4096);
        std::string junk(4096, '\xA5');
        f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
    }
    // An unkeyed table big enough to span many pages.
    fsys::path MakeLarge(const std::string& name, int rows) {
        std::vector<Row> r;
        for (int i = 0; i < rows; ++i) r.push_back({i, std::string(60, static_cast<char>('a' + i % 26))});
        return Make(Def(name, {MakeField("N", FieldType::Long), Alpha("Text", 80)}), r);
    }
    std::vector<std::string> Leftovers() {
        std::vector<std::string> r;
        for (const auto& e : fsys::directory_iterator(dir.Path()))
            if (e.path().filename().string().find(".tmp-") != std::string::npos ||
                e.path().extension() == ".bak")
                r.push_back(e.path().filename().string());
        return r;
    }

    qor::test::TempDir dir;
    Session session;
};

// ----- the registry

TEST(TableRegistry, FindsWithoutRegardToCaseAndKeepsHomes) {
    TableRegistry reg;
    auto dev = Def("DEV_TYPE.DB", {MakeField("Type", FieldType::Short)}, {"Type"});
    reg.Add(TableHome::Global, dev);
    reg.Add(TableHome::Skeleton, Def("OBJECT.DB", {Alpha("Name", 10)}));
    reg.Add(TableHome::Global, dev);  // a registration function run twice
    reg.Add(TableHome::Temp, dev);    // the same layout in a second home

    ASSERT_NE(reg.Find("dev_type.db"), nullptr);
    EXPECT_EQ(reg.Find("Dev_Type")->name, "DEV_TYPE.DB");
    EXPECT_EQ(reg.Find("NOPE.DB"), nullptr);
    EXPECT_EQ(reg.size(), 3u);
    ASSERT_NE(reg.Find(TableHome::Skeleton, "object.DB"), nullptr);
    EXPECT_EQ(reg.Find(TableHome::Global, "OBJECT.DB"), nullptr);
    EXPECT_EQ(reg.Find(TableHome::Skeleton, "OBJECT.DB")->RelativePath(),
              fsys::path("GLOBAL/SKELETON/OBJECT.DB"));
    EXPECT_EQ(reg.InHome(TableHome::Temp).size(), 1u);
}

TEST(TableRegistry, RefusesASecondLayoutForOneName) {
    TableRegistry reg;
    reg.Add(TableHome::Global, Def("DEV_TYPE.DB", {Alpha("Name", 10)}));
    EXPECT_THROW(reg.Add(TableHome::Global, Def("DEV_TYPE.DB", {Alpha("Name", 20)})), EDatabaseError);
    EXPECT_THROW(reg.Add(TableHome::Skeleton, Def("dev_type.db", {Alpha("Name", 10)})), EDatabaseError);
}

TEST(TableRegistry, RefusesInvalidLayouts) {
    struct Case {
        const char* what;
        TableDef def;
    };
    const Case cases[] = {
        {"no fields", Def("A.DB", {})},
        {"not a .DB name", Def("A.TXT", {Alpha("X", 1)})},
        {"a directory in the name", Def("../A.DB", {Alpha("X", 1)})},
        {"field twice (letter case)", Def("A.DB", {Alpha("Name", 1), Alpha("NAME", 2)})},
        {"alpha without size", Def("A.DB", {Alpha("X", 0)})},
        {"short with a size", Def("A.DB", {MakeField("X", FieldType::Short, 2)})},
        {"unknown key field", Def("A.DB", {Alpha("X", 1)}, {"Y"})},
        {"unknown index field", Def("A.DB", {Alpha("X", 1)}, {}, {IndexDef{"I", {"Y"}}})},
        {"index without fields", Def("A.DB", {Alpha("X", 1)}, {}, {IndexDef{"I", {}}})},
    };
    for (const auto& c : cases) {
        TableRegistry reg;
        EXPECT_THROW(reg.Add(TableHome::Global, c.def), EDatabaseError) << c.what;
        EXPECT_TRUE(reg.empty()) << c.what;
    }
}

TEST(TableHomes, MapToInstallationDirectories) {
    for (TableHome h : kAllTableHomes) EXPECT_EQ(HomeFromDirectory(HomeDirectory(h)), h);
    EXPECT_EQ(HomeFromDirectory("global/text/mls"), TableHome::Mls);
    EXPECT_EQ(HomeFromDirectory("GLOBAL/TEXT"), std::nullopt);
    EXPECT_EQ(HomeFromDirectory("WORK"), std::nullopt);
}

// ----- restructure

TEST_F(TableFileOps, RestructureKeepsConvertsAndDropsFieldsByTheirChange) {
    const TableDef old = Def("OLD.DB", {
                                           Alpha("Same", 10),
                                           Alpha("Wider", 10),
                                           Alpha("Narrower", 10),
                                           MakeField("Count", FieldType::Short),
                                           MakeField("Total", FieldType::Long),
                                           MakeField("Flag", FieldType::Logical),
                                           Alpha("Code", 5),
                                           Alpha("Name", 10),
                                           MakeField("When", FieldType::Date),
                                           MakeField("Ratio", FieldType::Number),
                                           Alpha("Gone", 5),
                                       });
    const Row row = {"same", "wide", "narrow", 7, 100000, true, "12", "n", "2020-01-02", 2.5, "g"};
    fsys::path file = Make(old, {row});

    struct Case {
        FieldDef target;
        Value expected;
        const char* outcome;  // kept, converted, dropped, added
    };
    const Case cases[] = {
        {Alpha("Same", 10), "same", "kept"},
        {Alpha("Wider", 20), "wide", "converted"},
        {Alpha("Narrower", 5), Value(), "dropped"},
        {MakeField("Count", FieldType::Long), 7, "converted"},
        {MakeField("Total", FieldType::Number), 100000.0, "converted"},
        {MakeField("Flag", FieldType::Short), Value(), "dropped"},
        {MakeField("Code", FieldType::Short), Value(), "dropped"},
        {Alpha("NAME", 10), "n", "kept"},  // matched without regard to case
        {MakeField("When", FieldType::Timestamp), "2020-01-02 00:00:00.000", "converted"},
        {MakeField("Ratio", FieldType::Short), Value(), "dropped"},
        {Alpha("New", 8), Value(), "added"},
    };
    TableDef tmpl;
    tmpl.name = "TEMPLATE.DB";
    for (const auto& c : cases) tmpl.fields.push_back(c.target);
    tmpl.primaryKey = {"Same"};

    RestructureResult r = RestructureTable(file, tmpl, session);

    auto has = [](const std::vector<std::string>& list, const std::string& name) {
        return std::find(list.begin(), list.end(), name) != list.end();
    };
    auto dropped = [&](const std::string& name) {
        return std::any_of(r.droppedFields.begin(), r.droppedFields.end(),
                           [&](const FieldChange& c) { return c.field == name; });
    };
    const auto rows = Rows(file);
    ASSERT_EQ(rows.size(), 1u);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        const std::string name = c.target.name;
        EXPECT_EQ(rows[0][i], c.expected) << name;
        const std::string outcome = c.outcome;
        EXPECT_EQ(has(r.keptFields, name), outcome == "kept") << name;
        EXPECT_EQ(has(r.convertedFields, name), outcome == "converted") << name;
        EXPECT_EQ(has(r.addedFields, name), outcome == "added") << name;
        EXPECT_EQ(dropped(name), outcome == "dropped") << name;
    }
    EXPECT_TRUE(dropped("Gone"));
    EXPECT_EQ(r.rowsKept, 1);
    EXPECT_EQ(r.keyViolations, 0);

    TableDef now = Layout(file);
    EXPECT_EQ(now.fields, tmpl.fields);
    EXPECT_EQ(now.primaryKey, tmpl.primaryKey);
    EXPECT_TRUE(VerifyTable(file, &tmpl, session).ok);
    EXPECT_TRUE(Leftovers().empty());
}

TEST_F(TableFileOps, RestructureMovesKeyViolationsToKeyviolTable) {
    fsys::path file = Make(Def("ZONE.DB", {MakeField("Zone", FieldType::Short), Alpha("Text", 10)}),
                           {{1, "first"}, {1, "second"}, {2, "third"}});
    auto keyed = Def("ZONE.DB", {MakeField("Zone", FieldType::Short), Alpha("Text", 10)}, {"Zone"});

    RestructureResult r = RestructureTable(file, keyed, session);

    EXPECT_EQ(r.rowsKept, 2);
    EXPECT_EQ(r.keyViolations, 1);
    ASSERT_TRUE(r.keyViolTable);
    EXPECT_EQ(r.keyViolTable->filename(), "KEYVIOL.DB");
    EXPECT_EQ(Rows(file), (std::vector<Row>{{1, "first"}, {2, "third"}}));
    EXPECT_EQ(Rows(*r.keyViolTable), (std::vector<Row>{{1, "second"}}));
    EXPECT_FALSE(r.problemTable);
}

TEST_F(TableFileOps, RestructureSetsAsideRowsThatLackANewRequiredValue) {
    fsys::path file = Make(Def("A.DB", {Alpha("Name", 10)}), {{"x"}});
    auto tmpl = Def("A.DB", {Alpha("Name", 10), MakeField("Must", FieldType::Short, 0, true)});

    RestructureResult r = RestructureTable(file, tmpl, session);

    EXPECT_EQ(r.rowsKept, 0);
    EXPECT_EQ(r.problemRows, 1);
    ASSERT_TRUE(r.problemTable);
    EXPECT_EQ(Rows(*r.problemTable), (std::vector<Row>{{"x", Value()}}));
}

TEST_F(TableFileOps, FailingRestructureLeavesTheFileAsItWas) {
    fsys::path file = MakeLarge("BIG.DB", 3000);
    DamagePage(file, 10);
    const std::string before = Bytes(file);
    auto tmpl = Def("BIG.DB", {MakeField("N", FieldType::Long), Alpha("Text", 90)});

    EXPECT_THROW(RestructureTable(file, tmpl, session), EDatabaseError);

    EXPECT_EQ(Bytes(file), before);
    EXPECT_TRUE(Leftovers().empty());
    EXPECT_FALSE(fsys::exists(dir / "KEYVIOL.DB"));
}

// ----- a table from outside made exactly a layout of ours

// A table whose definition is one this engine writes, but not for the layout of ours: fields named after
// SQL's words and functions (and one whose name is a statement) beside ours, ours in other letters, in
// another order, of a wider type and of a type that cannot hold their values, a key and an index of the
// sender's. Its rows come over field by field into exactly our layout: what it has of ours is kept (the
// wider type's values converted), every other field is dropped and named in the file's order, and the
// fields it lacks get what a new row gets, the auto-increment numbering the rows in their order.
TEST_F(TableFileOps, ATableFromOutsideIsMadeExactlyOurLayoutAndNamesTheFieldsItDropped) {
    const TableDef layout =
        Def("PV.DB",
            {Alpha("Name", 10), MakeField("N", FieldType::Long), MakeField("Count", FieldType::Short),
             MakeField("Id", FieldType::AutoInc), Alpha("Added", 5)},
            {"Name"}, {IndexDef{"ByN", {"N"}}});
    const fsys::path file = dir / "PV.DB";
    ExecOutside(file,
                "CREATE TABLE \"pv\" (\"CHECK\" SHORT INTEGER, \"N\" SHORT INTEGER, \"name\" ALPHA TEXT(10), "
                "\"WHERE\" ALPHA TEXT(20), \"Count\" ALPHA TEXT(5), \"LENGTH\" LONG INTEGER, \"HEX\" MEMO "
                "TEXT(1), \"ZEROBLOB\" BYTES BLOB(4), \"MIN\" LOGICAL INTEGER, \"DROP TABLE PV\" SHORT "
                "INTEGER, PRIMARY KEY (\"WHERE\")); CREATE INDEX \"pv.ByHex\" ON \"pv\" (\"HEX\"); "
                "INSERT INTO \"pv\" VALUES (1, 20, 'b', 'w1', 'seven', 100000000, 'hex', x'00', 1, 5); "
                "INSERT INTO \"pv\" VALUES (2, 10, 'a', 'w2', '8', 2, 'h', x'01', 0, 6)");
    ASSERT_NO_THROW(RefuseForeignOrDamagedFile(file));

    const ConformResult r = ConformTable(file, layout, session);

    EXPECT_TRUE(r.rewritten);
    std::vector<std::string> dropped;
    for (const FieldChange& c : r.droppedFields) dropped.push_back(c.field + ": " + c.reason);
    EXPECT_EQ(dropped,
              (std::vector<std::string>{"CHECK: not in the layout", "WHERE: not in the layout",
                                        "Count: ALPHA(5) cannot become SHORT", "LENGTH: not in the layout",
                                        "HEX: not in the layout", "ZEROBLOB: not in the layout",
                                        "MIN: not in the layout", "DROP TABLE PV: not in the layout"}));
    EXPECT_EQ(r.addedFields, (std::vector<std::string>{"Id", "Added"}));
    EXPECT_EQ(r.rowsKept, 2);
    EXPECT_EQ(ReadLayout(file), layout);
    EXPECT_NO_THROW(RefuseForeignOrDamagedFile(file));
    EXPECT_TRUE(VerifyTable(file, &layout, session).ok);
    // In our key's order; the numbers follow the sender's order of rows.
    EXPECT_EQ(Rows(file), (std::vector<Row>{{"a", 10, Value(), 2, Value()}, {"b", 20, Value(), 1, Value()}}));
    EXPECT_TRUE(Leftovers().empty());

    // Our own table is left as it is, to the byte.
    session.ReleaseIdleFiles();
    const std::string ours = Bytes(file);
    const ConformResult again = ConformTable(file, layout, session);
    EXPECT_FALSE(again.rewritten);
    EXPECT_TRUE(again.droppedFields.empty());
    EXPECT_TRUE(Bytes(file) == ours);
}

// Whatever else departs from the layout, each field kept, is made ours too; rows our key, a unique index
// or a required field refuses leave the file as it was, naming the cause and the first rows by their
// number and key, or, for a conversion, are set aside beside the table, which keeps the rest.
TEST_F(TableFileOps, ATableFromOutsideDepartingInAnythingElseIsMadeOursOrLeftAsItWas) {
    const std::string fields = "\"Name\" ALPHA TEXT(10), \"N\" LONG INTEGER";
    const auto rows = [](const std::string& table) {
        return "INSERT INTO \"" + table + "\" VALUES ('a', 1); INSERT INTO \"" + table + "\" VALUES ('b', 1)";
    };
    const TableDef keyed = Def("PV.DB", {Alpha("Name", 10), MakeField("N", FieldType::Long)}, {"Name"});
    struct Case {
        const char* what;
        std::string create;
        TableDef layout;
        std::string refused;  // empty: made ours, keeping both rows
        // The rows a conversion sets aside instead of refusing the table: repeating the key or a unique
        // index, breaking another constraint, and the key field the file lacks.
        std::int64_t keyViolations = 0, problemRows = 0;
        std::string keyFieldMissing = "";
        const char* table = "PV";  // as the sender named it
    };
    const std::vector<Case> cases = {
        {"another key", "CREATE TABLE \"PV\" (" + fields + ", PRIMARY KEY (\"N\", \"Name\"))", keyed, ""},
        {"no index where we have one", "CREATE TABLE \"PV\" (" + fields + ", PRIMARY KEY (\"Name\"))",
         Def("PV.DB", keyed.fields, {"Name"}, {IndexDef{"ByN", {"N"}}}), ""},
        {"an index of its own",
         "CREATE TABLE \"PV\" (" + fields + "); CREATE INDEX \"PV.x\" ON \"PV\" (\"N\")", keyed, ""},
        {"the table named otherwise", "CREATE TABLE \"OTHER\" (" + fields + ", PRIMARY KEY (\"Name\"))",
         keyed, "", 0, 0, "", "OTHER"},
        {"a field required", "CREATE TABLE \"PV\" (\"Name\" ALPHA TEXT(10) NOT NULL, \"N\" LONG INTEGER)",
         keyed, ""},
        {"rows our key refuses", "CREATE TABLE \"PV\" (" + fields + ")", Def("PV.DB", keyed.fields, {"N"}),
         "row 2 (\"N\" 1) repeats the key or a unique index of another row", 1},
        {"rows our unique index refuses", "CREATE TABLE \"PV\" (" + fields + ")",
         Def("PV.DB", keyed.fields, {}, {IndexDef{"ByN", {"N"}, true}}),
         "row 2 (\"Name\" \"b\") repeats the key or a unique index of another row", 1},
        {"a required field it lacks", "CREATE TABLE \"PV\" (" + fields + ")",
         Def("PV.DB", {Alpha("Name", 10), MakeField("N", FieldType::Long),
                       MakeField("Must", FieldType::Short, 0, true)}),
         "2 rows leave a required field empty: row 1 (\"Name\" \"a\"; \"Must\" empty), row 2 (\"Name\" "
         "\"b\"; "
         "\"Must\" empty) (the file has no field \"Must\")",
         0, 2},
        {"a field of our key it lacks", "CREATE TABLE \"PV\" (" + fields + ")",
         Def("PV.DB", {Alpha("Name", 10), MakeField("N", FieldType::Long), Alpha("Code", 4)}, {"Code"}),
         "the file has no field \"Code\", which the table's key takes", 0, 2, "Code"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fsys::path file = dir / "PV.DB";
        ExecOutside(file, c.create + "; " + rows(c.table));
        const std::string sent = Bytes(file);
        if (c.refused.empty()) {
            const ConformResult r = ConformTable(file, c.layout, session);
            EXPECT_TRUE(r.rewritten);
            EXPECT_TRUE(r.droppedFields.empty());
            EXPECT_EQ(ReadLayout(file), c.layout);
            EXPECT_EQ(Rows(file).size(), 2u);
        } else {
            try {
                ConformTable(file, c.layout, session);
                ADD_FAILURE() << "the rows were taken";
            } catch (const EDatabaseError& e) {
                EXPECT_EQ(std::string(e.what()), "Table PV.DB: " + c.refused);
            }
            EXPECT_TRUE(Bytes(file) == sent);
            // Set aside, the rows the layout cannot take go beside the table, and it keeps the others.
            const ConformResult r = ConformTable(file, c.layout, session, QOR_WRITER_SITE,
                                                 ConformValues::Check, RefusedRows::SetAside);
            EXPECT_EQ(r.keyViolations, c.keyViolations);
            EXPECT_EQ(r.problemRows, c.problemRows);
            EXPECT_EQ(r.keyFieldMissing, c.keyFieldMissing);
            EXPECT_EQ(ReadLayout(file), c.layout);
            EXPECT_EQ(static_cast<std::int64_t>(Rows(file).size()), 2 - c.keyViolations - c.problemRows);
            for (const auto& [count, table] :
                 {std::pair{c.keyViolations, r.keyViolTable}, std::pair{c.problemRows, r.problemTable}}) {
                ASSERT_EQ(table.has_value(), count > 0);
                if (!table) continue;
                EXPECT_EQ(static_cast<std::int64_t>(Rows(*table).size()), count);
                session.ReleaseIdleFiles();
                fsys::remove(*table);
            }
        }
        EXPECT_TRUE(Leftovers().empty());
        session.ReleaseIdleFiles();
        fsys::remove(file);
    }
}

TEST_F(TableFileOps, ReadLayoutGivesWhatAnOpenTableShowsAndRefusesWhatIsNoTable) {
    auto def =
        Def("Lay.DB", {Alpha("Name", 10), MakeField("N", FieldType::Short), MakeField("M", FieldType::Memo)},
            {"Name"}, {IndexDef{"ByN", {"N"}, true}, IndexDef{"ByNameN", {"N", "Name"}}});
    fsys::path file = Make(def, {{"a", 1, "x"}});
    Table t(dir.Path().string(), "Lay.DB", session);
    t.SetReadOnly(true);
    t.Open();
    const TableDef opened = t.Def();
    t.Close();
    // The name is found without regard to case, and labels the layout as the open table does.
    EXPECT_EQ(ReadLayout(dir / "LAY.DB"), opened);
    EXPECT_EQ(ReadLayout(file).name, "Lay.DB");

    EXPECT_THROW(ReadLayout(dir / "NONE.DB"), EDatabaseError);
    std::ofstream(dir / "TEXT.DB", std::ios::binary) << "Type Code,Type Name\n1,Smoke\n";
    EXPECT_THROW(ReadLayout(dir / "TEXT.DB"), EDatabaseError);
}

TEST_F(TableFileOps, AFileHoldingAnythingButItsTableAndIndexesIsRefusedAndItsRebuildDropsIt) {
    const auto def = Def("PV.DB", {Alpha("Name", 10), MakeField("N", FieldType::Long)}, {"Name"},
                         {IndexDef{"ByN", {"N"}}});
    struct Case {
        const char* what;
        std::string sql;
        std::string named;
    };
    const std::vector<Case> cases = {
        // Every change of the table would write rows without end.
        {"a trigger",
         "CREATE TRIGGER grow AFTER UPDATE ON PV BEGIN INSERT INTO PV SELECT Name || 'x', N + 1 FROM PV; END",
         "a trigger \"grow\""},
        {"a view",
         "CREATE VIEW endless AS WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) "
         "SELECT x FROM c",
         "a view \"endless\""},
        {"planner statistics", "ANALYZE", "a table of SQLite's own \"sqlite_stat1\""},
        // SQL inside the table's own definition, run at each read or write of a row.
        {"a computed field", "ALTER TABLE PV ADD COLUMN G MEMO TEXT(1) AS (hex(zeroblob(1000)))",
         "field \"G\" of table \"PV\" is computed by the file"},
        // A field added later may only have a constant default; the file's own all the same.
        {"a default", "ALTER TABLE PV ADD COLUMN D LONG INTEGER DEFAULT 5",
         "field \"D\" of table \"PV\" has a default of the file's"},
        {"a check", "ALTER TABLE PV ADD COLUMN C LONG INTEGER CHECK (C IS NULL OR length(zeroblob(C)) > 0)",
         "the definition of table \"PV\" holds CHECK"},
        {"a reference to another table", "ALTER TABLE PV ADD COLUMN R LONG INTEGER REFERENCES PV (N)",
         "the definition of table \"PV\" holds REFERENCES"},
        {"an index on an expression", "CREATE INDEX \"PV.e\" ON PV (length(zeroblob(N)))",
         "index \"PV.e\" of table \"PV\" is on an expression"},
        {"an index of some rows", "CREATE INDEX \"PV.p\" ON PV (N) WHERE length(zeroblob(N)) > 0",
         "index \"PV.p\" of table \"PV\" holds only some rows"},
        {"an index in another order of its own", "CREATE INDEX \"PV.c\" ON PV (Name COLLATE RTRIM)",
         "index \"PV.c\" of table \"PV\" is in the order of \"RTRIM\", a collation this program does not "
         "have"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fsys::path file = Make(def, {{"a", 1}, {"b", 2}});
        session.ReleaseIdleFiles();
        ExecOutside(file, c.sql);
        const std::string before = Bytes(file);
        // Every road into the file refuses it, naming what it holds.
        try {
            Table t(dir.Path().string(), "PV.DB", session);
            t.Open();
            t.First();
            t.Edit();
            t.FieldByName("N").SetAsInteger(5);
            t.Post();
            ADD_FAILURE() << "the table opened";
        } catch (const EDamagedTable& e) {
            EXPECT_NE(std::string(e.what()).find(c.named), std::string::npos) << e.what();
        }
        EXPECT_THROW(ReadLayout(file), EDamagedTable);
        EXPECT_THROW(RefuseForeignSchema(file), EDamagedTable);
        EXPECT_EQ(Bytes(file), before);  // nothing ran
        const VerifyResult verified = VerifyTable(file, nullptr, session);
        EXPECT_FALSE(verified.ok);
        // Rebuilt from its layout, the table keeps its rows and loses what it should not have held.
        const RebuildResult rebuilt = RebuildTable(file, &def, session);
        EXPECT_EQ(rebuilt.rowsCopied, 2);
        EXPECT_NO_THROW(RefuseForeignSchema(file));
        EXPECT_TRUE(VerifyTable(file, &def, session).ok);
        EXPECT_EQ(Rows(file).size(), 2u);
        session.ReleaseIdleFiles();
        fsys::remove(file);
    }
    // A field of the file that the layout does not have is data, not code: the file opens, and a rebuild
    // from its layout drops the field and says so.
    const fsys::path file = Make(def, {{"a", 1}});
    session.ReleaseIdleFiles();
    ExecOutside(file, "ALTER TABLE PV ADD COLUMN \"Extra\" ALPHA TEXT(8)");
    EXPECT_NO_THROW(RefuseForeignSchema(file));
    const RebuildResult rebuilt = RebuildTable(file, &def, session);
    EXPECT_EQ(rebuilt.rowsCopied, 1);
    EXPECT_EQ(rebuilt.problems,
              std::vector<std::string>{"field \"Extra\" of the file is not in the layout and was dropped"});
    EXPECT_EQ(ReadLayout(file), def);
}

// A file written whole by another program: its definitions are ours only when they say what this engine
// writes for their layout, whatever words its field names make (the fields below are named after SQL's
// words and functions, which a definition may then spell bare).
TEST_F(TableFileOps, ADefinitionIsOursOnlyAsThisEngineWritesItWhateverItsFieldsAreNamed) {
    const std::string words =
        "\"Name\" ALPHA TEXT(10), \"N\" LONG INTEGER, \"CHECK\" SHORT INTEGER, \"LENGTH\" SHORT INTEGER, "
        "\"HEX\" SHORT INTEGER, \"ZEROBLOB\" SHORT INTEGER, \"MIN\" SHORT INTEGER, \"WHERE\" SHORT INTEGER";
    const std::string key = ", PRIMARY KEY (\"Name\"))";
    // 100 MB made and read again at each write of a row.
    const std::string costly = "LENGTH(HEX(ZEROBLOB(MIN(100000000, \"N\"))))";
    std::string wide = "CREATE TABLE \"PV\" (\"Name\" ALPHA TEXT(10), \"N\" LONG INTEGER";
    for (int i = 0; i < 1998; ++i) wide += ", \"F" + std::to_string(i) + "\" SHORT INTEGER";
    wide += ")";
    struct Case {
        const char* what;
        std::string sql;
        std::string named;    // empty: the file is ours
        bool rebuilt = true;  // a table without row ids is only refused: a rebuild reads rows by their ids
    };
    const std::vector<Case> cases = {
        {"a check spelt in the fields' names",
         "CREATE TABLE \"PV\" (" + words + ", CHECK (" + costly + ")" + key,
         "the definition of table \"PV\" holds CHECK (LENGTH(HEX(ZEROBLOB(MIN(100000000, \"N\")))..."},
        {"a check on a field", "CREATE TABLE \"PV\" (" + words + " CHECK (" + costly + ")" + key,
         "the definition of table \"PV\" holds CHECK (LENGTH(HEX("},
        {"an index of some rows spelt in the fields' names",
         "CREATE TABLE \"PV\" (" + words + key + "; CREATE INDEX \"PV.w\" ON \"PV\" (\"N\") WHERE " + costly,
         "index \"PV.w\" of table \"PV\" holds only some rows"},
        {"an index on a field named after a function",
         "CREATE TABLE \"PV\" (" + words + key + "; CREATE INDEX \"PV.h\" ON \"PV\" (HEX)", ""},
        {"an index in an order of the sender's own, quoted",
         "CREATE TABLE \"PV\" (" + words + key +
             "; CREATE INDEX \"PV.q\" ON \"PV\" (\"Name\" COLLATE \"weird\")",
         "index \"PV.q\" of table \"PV\" is in the order of \"weird\", a collation this program does not "
         "have"},
        {"a unique constraint", "CREATE TABLE \"PV\" (" + words + ", UNIQUE (\"N\")" + key,
         "the definition of table \"PV\" holds UNIQUE (\"N\"), PRIMARY KEY (\"Name\"))"},
        {"a table without row ids", "CREATE TABLE \"PV\" (" + words + key + " WITHOUT ROWID",
         "table \"PV\" is kept without row ids", false},
        {"a comment", "CREATE TABLE \"PV\" (" + words + " /* sent */" + key,
         "the definition of table \"PV\" holds /* sent */, PRIMARY KEY"},
        {"an index named unlike ours",
         "CREATE TABLE \"PV\" (" + words + key + "; CREATE INDEX \"w\" ON \"PV\" (\"N\")",
         "index \"w\" of table \"PV\" is not named as this program names an index"},
        {"more fields than a table has", wide, "table \"PV\" has 2000 fields; a table has at most 255"},
        // Blanks, the letter case and the quotes of names change nothing of what a definition says.
        {"ours in other letters and quotes",
         "create   table PV (Name alpha text(10),\n N long integer, [CHECK] short integer, \"LENGTH\" short "
         "integer, "
         "`HEX` SHORT INTEGER, \"ZEROBLOB\" SHORT INTEGER, \"MIN\" SHORT INTEGER, \"WHERE\" SHORT INTEGER, "
         "primary key (name)); create index \"PV.n\" on pv (n collate nocase desc)",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fsys::path file = dir / "PV.DB";
        {
            sqlite3* db = nullptr;
            ASSERT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr),
                      SQLITE_OK);
            // The sender's own collation, which the reader does not have.
            sqlite3_create_collation(db, "weird", SQLITE_UTF8, nullptr,
                                     [](void*, int a, const void* x, int b, const void* y) {
                                         return std::memcmp(x, y, static_cast<std::size_t>(std::min(a, b)));
                                     });
            char* err = nullptr;
            const std::string script = c.sql + "; INSERT INTO \"PV\" (\"Name\", \"N\") VALUES ('a', 1)";
            const int rc = sqlite3_exec(db, script.c_str(), nullptr, nullptr, &err);
            const std::string message = err ? err : "";
            sqlite3_free(err);
            sqlite3_close(db);
            ASSERT_EQ(rc, SQLITE_OK) << message;
        }
        if (c.named.empty()) {
            EXPECT_NO_THROW(RefuseForeignSchema(file));
            EXPECT_NO_THROW(RefuseForeignOrDamagedFile(file));
            EXPECT_EQ(Rows(file).size(), 1u);
        } else {
            const std::string before = Bytes(file);
            for (const auto& road : std::vector<std::function<void()>>{
                     [&] { RefuseForeignSchema(file); }, [&] { RefuseForeignOrDamagedFile(file); },
                     [&] { ReadLayout(file); },
                     [&] {
                         Table t(dir.Path().string(), "PV.DB", session);
                         t.Open();
                         t.First();
                         t.Edit();
                         t.FieldByName("N").SetAsInteger(5);
                         t.Post();
                     }}) {
                try {
                    road();
                    ADD_FAILURE() << "the file was taken";
                } catch (const EDamagedTable& e) {
                    EXPECT_NE(std::string(e.what()).find(c.named), std::string::npos) << e.what();
                }
            }
            EXPECT_TRUE(Bytes(file) == before);  // nothing ran
        }
        if (!c.named.empty() && c.rebuilt) {
            // Rebuilt from a layout of ours, it keeps its row and nothing of the sender's SQL.
            const TableDef layout =
                Def("PV.DB", {Alpha("Name", 10), MakeField("N", FieldType::Long)}, {"Name"});
            EXPECT_EQ(RebuildTable(file, &layout, session).rowsCopied, 1);
            EXPECT_NO_THROW(RefuseForeignOrDamagedFile(file));
            EXPECT_EQ(ReadLayout(file), layout);
        }
        session.ReleaseIdleFiles();
        fsys::remove(file);
    }
}

// Damage that the quick check of an open does not see, an index that has lost the rows of its table and a
// table read from another's pages, is found in a file that comes from outside.
TEST_F(TableFileOps, AFileFromOutsideIsCheckedPageByPageAndIndexByIndex) {
    const auto def = Def("PV.DB", {Alpha("Name", 10), MakeField("N", FieldType::Long)}, {"Name"},
                         {IndexDef{"ByN", {"N"}}});
    struct Case {
        const char* what;
        std::string sql;
        std::string named;
    };
    const std::vector<Case> cases = {
        // The index said to be on the names still holds the numbers.
        {"an index that does not match its table",
         "PRAGMA writable_schema = ON; UPDATE sqlite_master SET sql = 'CREATE INDEX \"PV.ByN\" ON \"PV\" "
         "(\"Name\")' WHERE name = 'PV.ByN'",
         "the file is damaged (row 1 missing from index PV.ByN"},
        {"a table whose root page is its index's",
         "PRAGMA writable_schema = ON; UPDATE sqlite_master SET rootpage = (SELECT rootpage FROM "
         "sqlite_master "
         "WHERE name = 'PV.ByN') WHERE name = 'PV'",
         "the file is damaged ("},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fsys::path file = Make(def, {{"a", 1}, {"b", 2}});
        session.ReleaseIdleFiles();
        ExecOutside(file, c.sql);
        EXPECT_TRUE(QuickCheckTable(file, session).empty() || std::string(c.what).starts_with("a table"));
        try {
            RefuseForeignOrDamagedFile(file);
            ADD_FAILURE() << "the file was taken";
        } catch (const EDamagedTable& e) {
            EXPECT_NE(std::string(e.what()).find("Table PV.DB: " + c.named), std::string::npos) << e.what();
        }
        session.ReleaseIdleFiles();
        fsys::remove(file);
    }
    EXPECT_NO_THROW(RefuseForeignOrDamagedFile(Make(def, {{"a", 1}})));
}

// A value longer than its field, or of another kind, or out of its range, or one no window writes (a day or
// time there is none of, bytes that are no characters, a NUL, an auto-increment number the engine never
// gives), is refused from outside: by the check of a file from an archive and by its making into a layout
// of ours (the file's own layout, where nothing needs rewriting, or another). The refusal names the field,
// its row and the sizes, leaves the file as it was, and reads no value past the largest a field of the table
// takes: 50 MB in a one-character field cost no 50 MB. A value at its field's edge is taken. What the
// program merely does not write is no refusal of a version the store holds, and its verify names it.
TEST_F(TableFileOps, AValuePastItsFieldIsRefusedFromOutsideWithoutBeingRead) {
    struct Case {
        const char* what;
        FieldDef field;
        std::string value;    // SQL
        std::string refused;  // empty: taken
        // Refused only as what the program writes: a version the store holds opens with it, and its
        // verify names it.
        bool readable = false;
    };
    const std::string big = "printf('%.*c', 50000000, 'x')";
    // Past the ceiling of a memo or blob, which bounds what any field of these tables takes.
    const std::string large = "printf('%.*c', 17000000, 'x')";
    const std::vector<Case> cases = {
        {"50 MB in a one-character text", Alpha("Class", 1), big,
         "field \"Class\" of row 1 holds a text of 50000000 bytes; ALPHA(1) takes at most 1 character"},
        {"a character more than a text takes", Alpha("Label", 3), "'äöüa'",
         "field \"Label\" of row 1 holds a text of 4 characters; ALPHA(3) takes at most 3"},
        {"a text at its size in characters of two bytes", Alpha("Label", 3), "'äöü'", ""},
        {"a byte more than bytes take", MakeField("Code", FieldType::Bytes, 2), "x'010203'",
         "field \"Code\" of row 1 holds 3 bytes; BYTES(2) takes at most 2"},
        {"a memo past what a memo holds", Memo("Description"), "printf('%.*c', 1048577, 'm')",
         "field \"Description\" of row 1 holds a text of 1048577 bytes; MEMO takes at most 1048576"},
        {"a memo at what a memo holds", Memo("Description"), "printf('%.*c', 1048576, 'm')", ""},
        {"a blob past what a blob holds", MakeField("Message", FieldType::Blob), "zeroblob(17000000)",
         "field \"Message\" of row 1 holds 17000000 bytes; BINARY takes at most 16777216"},
        {"a large text where a blob goes", MakeField("Message", FieldType::Blob), large,
         "field \"Message\" of row 1 holds text where BINARY takes bytes"},
        {"a large blob where a text goes", Alpha("Class", 1), "zeroblob(17000000)",
         "field \"Class\" of row 1 holds bytes where ALPHA(1) takes text"},
        {"a timestamp that goes on", MakeField("When", FieldType::Timestamp),
         "'2024-02-29 23:59:00.000' || " + large,
         "field \"When\" of row 1 holds a text of 17000023 bytes; TIMESTAMP takes at most 23"},
        {"a date of another form", MakeField("Day", FieldType::Date), "'29.02.2024'",
         "field \"Day\" of row 1 holds \"29.02.2024\", which is not a date"},
        {"a day the month does not have", MakeField("Day", FieldType::Date), "'2026-02-30'",
         "field \"Day\" of row 1 holds \"2026-02-30\", which is not a date", true},
        {"a thirteenth month", MakeField("Day", FieldType::Date), "'2026-13-01'",
         "field \"Day\" of row 1 holds \"2026-13-01\", which is not a date", true},
        {"the day a leap year adds", MakeField("Day", FieldType::Date), "'2024-02-29'", ""},
        {"an hour and minute past the day's", MakeField("At", FieldType::Time), "'25:61:00'",
         "field \"At\" of row 1 holds \"25:61:00\", which is not a time", true},
        {"the last moment of a day", MakeField("At", FieldType::Time), "'23:59:59.999'", ""},
        {"a timestamp of a day there is none of", MakeField("When", FieldType::Timestamp),
         "'2025-02-29 10:00:00.000'",
         "field \"When\" of row 1 holds \"2025-02-29 10:00:00.000\", which is not a date and time", true},
        {"a timestamp of an hour there is none of", MakeField("When", FieldType::Timestamp),
         "'2025-02-28 24:00:00.000'",
         "field \"When\" of row 1 holds \"2025-02-28 24:00:00.000\", which is not a date and time", true},
        {"bytes that are no characters in a text", Alpha("Label", 8), "CAST(x'4142FF43' AS TEXT)",
         "field \"Label\" of row 1 holds bytes that are no characters", true},
        {"a NUL in a text", Alpha("Label", 8), "CAST(x'41004243' AS TEXT)",
         "field \"Label\" of row 1 holds a NUL character, which no line of text holds", true},
        {"bytes that are no characters in a memo", Memo("Description"), "CAST(x'C0AF' AS TEXT)",
         "field \"Description\" of row 1 holds bytes that are no characters", true},
        // A multi-line box keeps a pasted NUL.
        {"a NUL in a memo", Memo("Description"), "CAST(x'6C696E6500656E64' AS TEXT)", ""},
        {"characters of other scripts", Alpha("Label", 8), "'\xE4\xB8\xAD\xF0\x9F\x94\xA5'", ""},
        {"an auto-increment number the engine never gives", MakeField("Number", FieldType::AutoInc), "-1",
         "field \"Number\" of row 1 holds -1; AUTOINC takes 1 to 2147483647", true},
        {"an auto-increment number of none", MakeField("Number", FieldType::AutoInc), "0",
         "field \"Number\" of row 1 holds 0; AUTOINC takes 1 to 2147483647", true},
        {"the first auto-increment number", MakeField("Number", FieldType::AutoInc), "1", ""},
        {"a short past its range", Short("Count"), "70000",
         "field \"Count\" of row 1 holds 70000; SHORT takes -32768 to 32767"},
        {"a long past its range", MakeField("Count", FieldType::Long), "2147483648",
         "field \"Count\" of row 1 holds 2147483648; LONG takes -2147483648 to 2147483647"},
        {"a logical neither true nor false", Logical("Flag"), "2",
         "field \"Flag\" of row 1 holds 2; LOGICAL takes 0 or 1"},
        {"text where a number goes", Short("Count"), "'seven'",
         "field \"Count\" of row 1 holds text where SHORT takes whole numbers"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TableDef own = Def("T.DB", {Alpha("Key", 8), c.field}, {"Key"});
        // Ours but for one field more: the rows are copied into it.
        TableDef wider = own;
        wider.fields.push_back(Alpha("Added", 4));
        const fsys::path file = Make(own, {{"a", Value()}});
        session.ReleaseIdleFiles();
        ExecOutside(file, "UPDATE \"T\" SET " + QuoteIdent(c.field.name) + " = " + c.value);
        const std::string sent = Bytes(file);
        if (c.refused.empty()) {
            EXPECT_NO_THROW(RefuseForeignOrDamagedFile(file));
            EXPECT_FALSE(ConformTable(file, own, session).rewritten);
            EXPECT_TRUE(ConformTable(file, wider, session).rewritten);
        } else {
            const auto refusal = [&](const std::function<void()>& road) {
                std::string message;
                const qor::test::WorkCost cost = qor::test::MeasureWork(road);
                EXPECT_LT(cost.peakMemoryGrowth, (16u << 20) * qor::test::kSanitizedMemoryScale);
                try {
                    road();
                } catch (const EDatabaseError& e) {
                    message = e.what();
                }
                EXPECT_TRUE(Bytes(file) == sent);
                return message;
            };
            EXPECT_EQ(refusal([&] { RefuseForeignOrDamagedFile(file); }), "Table T.DB: " + c.refused);
            EXPECT_EQ(refusal([&] { ConformTable(file, own, session); }), "Table T.DB: " + c.refused);
            EXPECT_EQ(refusal([&] { ConformTable(file, wider, session); }), "Table T.DB: " + c.refused);
            EXPECT_EQ(FileValuePastItsField(file, ValueRule::Readable).has_value(), !c.readable);
            std::string verified;
            for (const std::string& problem : VerifyTable(file, nullptr, session).problems)
                verified += problem + "\n";
            EXPECT_NE(verified.find("field \"" + c.field.name + "\""), std::string::npos) << verified;
        }
        EXPECT_TRUE(Leftovers().empty());
        session.ReleaseIdleFiles();
        fsys::remove(file);
    }
}

// The rows of a table from outside take the layout's key from the file's own fields: a file without a key
// field, or with one only spelt alike in other letters, or of a type the key's cannot take, is refused once
// it holds a row, the name it gives shown with what could disguise it escaped. Without rows it is made ours.
TEST_F(TableFileOps, ATableFromOutsideWithoutTheFieldsOfOurKeyIsRefused) {
    const TableDef layout = Def("PV.DB", {Alpha("Project Name", 8), Alpha("Version Number", 8)},
                                {"Project Name", "Version Number"});
    struct Case {
        const char* what;
        std::string fields;
        std::string refused;
    };
    const std::vector<Case> cases = {
        {"no field of the key", "\"Version Number\" ALPHA TEXT(8)",
         "the file has no field \"Project Name\", which the table's key takes"},
        {"the key's field spelt in look-alike letters",
         "\"Pro\xD1\x98"
         "ect Name\" ALPHA TEXT(8), \"Version Number\" ALPHA TEXT(8)",
         "the file has no field \"Project Name\", which the table's key takes"},
        {"the key's field of another type", "\"Project Name\" LONG INTEGER, \"Version Number\" ALPHA TEXT(8)",
         "the file's field \"Project Name\", which the table's key takes, is LONG and cannot become "
         "ALPHA(8)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fsys::path file = dir / "PV.DB";
        ExecOutside(file, "CREATE TABLE \"PV\" (" + c.fields + ")");
        ExecOutside(file, "INSERT INTO \"PV\" (\"Version Number\") VALUES ('01.00.00')");
        const std::string sent = Bytes(file);
        try {
            ConformTable(file, layout, session);
            ADD_FAILURE() << "the rows were taken";
        } catch (const EDatabaseError& e) {
            EXPECT_EQ(e.Detail(), c.refused);
        }
        EXPECT_TRUE(Bytes(file) == sent);
        // Without a row, nothing is without its key.
        ExecOutside(file, "DELETE FROM \"PV\"");
        EXPECT_TRUE(ConformTable(file, layout, session).rewritten);
        EXPECT_EQ(ReadLayout(file), layout);
        session.ReleaseIdleFiles();
        fsys::remove(file);
    }
}

// A table whose definition means ours in other words (names in brackets, other blanks and letter case of
// the words) is written anew as this engine writes it, as any other from outside is; ours is left alone.
TEST_F(TableFileOps, ATableFromOutsideDefinedInOtherWordsIsWrittenAnew) {
    const TableDef layout = Def("PV.DB", {Alpha("Name", 10), MakeField("N", FieldType::Long)}, {"Name"},
                                {IndexDef{"ByN", {"N"}}});
    const fsys::path file = dir / "PV.DB";
    ExecOutside(file,
                "create table [PV] ([Name]   alpha text(10), [N] LONG INTEGER, primary key ([Name])); "
                "create index [PV.ByN] on [PV] ([N]); INSERT INTO PV VALUES ('a', 1)");
    ASSERT_NO_THROW(RefuseForeignOrDamagedFile(file));
    ASSERT_EQ(ReadLayout(file), layout);
    const ConformResult r = ConformTable(file, layout, session);
    EXPECT_TRUE(r.rewritten);
    EXPECT_EQ(r.rowsKept, 1);
    EXPECT_EQ(
        qor::test::StoredDefinitions(file),
        (std::vector<std::string>{
            "CREATE INDEX \"PV.ByN\" ON \"PV\" (\"N\")",
            "CREATE TABLE \"PV\" (\"Name\" ALPHA TEXT(10), \"N\" LONG INTEGER, PRIMARY KEY (\"Name\"))"}));
    session.ReleaseIdleFiles();
    const std::string ours = Bytes(file);
    EXPECT_FALSE(ConformTable(file, layout, session).rewritten);
    EXPECT_TRUE(Bytes(file) == ours);
}

// ----- verify and rebuild

TEST_F(TableFileOps, VerifyPassesAHealthyTableAndChecksTheExpectedLayout) {
    auto def = Def("OK.DB", {Alpha("Name", 10), MakeField("N", FieldType::Short)}, {"Name"},
                   {IndexDef{"ByN", {"N"}}});
    fsys::path file = Make(def, {{"a", 1}, {"b", 2}});
    auto r = VerifyTable(file, &def, session);
    EXPECT_TRUE(r.ok) << (r.problems.empty() ? "" : r.problems.front());
    // The layout it read, as a reading of its own would find it.
    ASSERT_TRUE(r.layout);
    EXPECT_EQ(*r.layout, ReadLayout(file));

    auto expected = def;
    expected.fields.push_back(Alpha("Extra", 3));
    expected.indexes.push_back(IndexDef{"ByName", {"Name"}});
    r = VerifyTable(file, &expected, session);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.problems.size(), 2u);
}

TEST_F(TableFileOps, VerifyReportsTheDamageOfALargeFileAndNoValueFindings) {
    // Past a megabyte the value scan runs beside the integrity check; on a damaged file only the
    // damage is reported, as on a small one.
    fsys::path file = MakeLarge("HUGE.DB", 16000);
    ASSERT_GE(fsys::file_size(file), 1u << 20);
    EXPECT_TRUE(VerifyTable(file, nullptr, session).ok);
    DamagePage(file, 40);
    VerifyResult r;
    ASSERT_NO_THROW(r = VerifyTable(file, nullptr, session));
    EXPECT_FALSE(r.ok);
    ASSERT_FALSE(r.problems.empty());
    for (const auto& p : r.problems) EXPECT_EQ(p.find("values of field"), std::string::npos) << p;
}

TEST_F(TableFileOps, VerifyReportsALargeFileCutShortWithoutReadingPastItsEnd) {
    // A large file is read through a map of its pages: one cut short must be reported as damaged, its
    // missing pages never touched.
    fsys::path file = MakeLarge("CUT.DB", 16000);
    const std::string content = Bytes(file);
    ASSERT_GE(content.size(), 1u << 20);
    for (const std::size_t kept : {content.size() / 2, std::size_t{(1u << 20) + 4096}}) {
        SCOPED_TRACE(kept);
        std::ofstream(file, std::ios::binary | std::ios::trunc) << content.substr(0, kept);
        VerifyResult r;
        ASSERT_NO_THROW(r = VerifyTable(file, nullptr, session));
        EXPECT_FALSE(r.ok);
        EXPECT_FALSE(r.problems.empty());
    }
}

TEST_F(TableFileOps, VerifyReportsDamagedFiles) {
    fsys::path good = MakeLarge("GOOD.DB", 2000);
    const std::string content = Bytes(good);
    struct Case {
        const char* what;
        std::string bytes;
    };
    const Case cases[] = {
        {"truncated", content.substr(0, content.size() / 2)},
        {"zero bytes", ""},
        {"a text file", "Type Code,Type Name\n1,Smoke\n"},
        {"a damaged page",
         [&] {
             std::string s = content;
             std::fill_n(s.begin() + 4 * 4096, 4096, '\x5A');
             return s;
         }()},
    };
    for (const auto& c : cases) {
        fsys::path file = dir / "BAD.DB";
        std::ofstream(file, std::ios::binary | std::ios::trunc) << c.bytes;
        VerifyResult r;
        ASSERT_NO_THROW(r = VerifyTable(file, nullptr, session)) << c.what;
        EXPECT_FALSE(r.ok) << c.what;
        EXPECT_FALSE(r.problems.empty()) << c.what;
        if (c.bytes.size() < 100) {
            EXPECT_FALSE(r.layout) << c.what;
        }
    }
    EXPECT_FALSE(VerifyTable(dir / "MISSING.DB", nullptr, session).ok);
    EXPECT_TRUE(VerifyTable(good, nullptr, session).ok);
}

TEST_F(TableFileOps, VerifyReportsValuesThatDoNotFitTheirFields) {
    // The same rows in a small table and in one padded with sound rows past a megabyte, where the value
    // scan reads beside the integrity check: the findings must not depend on the table's size.
    for (const int padding : {0, 60000}) {
        SCOPED_TRACE(padding);
        fsys::path file = Make(
            Def("V.DB", {MakeField("S", FieldType::Short), Alpha("T", 3), MakeField("L", FieldType::Long),
                         MakeField("B", FieldType::Logical), MakeField("D", FieldType::Date),
                         MakeField("H", FieldType::Time), MakeField("W", FieldType::Timestamp),
                         MakeField("Y", FieldType::Bytes, 2), MakeField("N", FieldType::Number)}),
            {});
        {
            FileConnection c(file);
            // Sound rows first, including the edges: three characters of two bytes each fit an Alpha(3).
            c.Exec(
                "INSERT INTO \"V\" VALUES (-32768, 'äöü', 2147483647, 1, '2024-02-29', '23:59:00', "
                "'2024-02-29 23:59:00', x'0102', 1.5), (NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, 7)");
            if (padding > 0)
                c.Exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                       std::to_string(padding) +
                       ") INSERT INTO \"V\" (\"S\", \"T\", \"W\") SELECT i % 30000, 'abc', "
                       "'2024-02-29 23:59:00' FROM n");
            EXPECT_TRUE(VerifyTable(file, nullptr, session).ok);
            c.Exec(
                "INSERT INTO \"V\" VALUES ('abc', 'äöüa', 2147483648, 2, '2024-2-29', '9:00', "
                "'2024-02-29T23:59', x'010203', 'x'), (70000, 'ok', 5, 0, '2024-02-29 ', '09:00:00', "
                "'2024-02-29 23:59:00', 'abc', NULL)");
        }
        auto r = VerifyTable(file, nullptr, session);
        EXPECT_FALSE(r.ok);
        const std::vector<std::string> expected = {"1 values of field \"S\" are not SHORT",
                                                   "1 values of field \"S\" are out of range",
                                                   "1 values of field \"T\" are longer than 3 characters",
                                                   "1 values of field \"L\" are out of range",
                                                   "1 values of field \"B\" are neither true nor false",
                                                   "2 values of field \"D\" are not dates",
                                                   "1 values of field \"H\" are not times",
                                                   "1 values of field \"W\" are not timestamps",
                                                   "1 values of field \"Y\" are not BYTES",
                                                   "2 values of field \"Y\" are longer than 2 bytes",
                                                   "1 values of field \"N\" are not NUMBER"};
        EXPECT_EQ(r.problems, expected);
        if (padding > 0) {
            EXPECT_GE(fsys::file_size(file), 1u << 20);
        }
        session.ReleaseIdleFiles();
        fsys::remove(file);
    }
}

TEST_F(TableFileOps, RebuildCopiesTheReadableRowsOfADamagedTable) {
    const int total = 3000;
    fsys::path file = MakeLarge("BIG.DB", total);
    DamagePage(file, 10);
    ASSERT_FALSE(VerifyTable(file, nullptr, session).ok);

    RebuildResult r = RebuildTable(file, nullptr, session);

    EXPECT_GT(r.rowsCopied, total / 2);
    EXPECT_LT(r.rowsCopied, total);
    EXPECT_EQ(r.rowsCopied + r.rowsLost, total);  // the rows have consecutive row numbers
    EXPECT_FALSE(r.problems.empty());
    EXPECT_TRUE(VerifyTable(file, nullptr, session).ok);
    EXPECT_EQ(static_cast<std::int64_t>(Rows(file).size()), r.rowsCopied);
    EXPECT_TRUE(Leftovers().empty());
}

TEST_F(TableFileOps, RebuildOfAHealthyTableKeepsEveryRowAndIndex) {
    auto def = Def("H.DB", {Alpha("Name", 10), MakeField("N", FieldType::Short)}, {"Name"},
                   {IndexDef{"ByN", {"N"}, false, false, true}});
    fsys::path file = Make(def, {{"a", 1}, {"b", Value()}});
    RebuildResult r = RebuildTable(file, nullptr, session);
    EXPECT_EQ(r.rowsCopied, 2);
    EXPECT_EQ(r.rowsLost, 0);
    EXPECT_TRUE(r.problems.empty());
    EXPECT_EQ(Rows(file), (std::vector<Row>{{"a", 1}, {"b", Value()}}));
    TableDef now = Layout(file);
    EXPECT_EQ(now.indexes, def.indexes);
}

// ----- copy, create, pack and tables in use

// The names of the files created in `dir` while `work` runs.
std::vector<std::string> CreatedDuring(const fsys::path& dir, const std::function<void()>& work) {
    const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0 || ::inotify_add_watch(fd, dir.c_str(), IN_CREATE) < 0) {
        ADD_FAILURE() << "cannot watch " << dir;
        work();
        return {};
    }
    work();
    std::vector<std::string> names;
    alignas(inotify_event) char buffer[16384];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        for (char* p = buffer; p < buffer + n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(p);
            if (e->len) names.emplace_back(e->name);
            p += sizeof(inotify_event) + e->len;
        }
    ::close(fd);
    return names;
}

TEST_F(TableFileOps, AFileBuiltAsideWritesNoJournalAndStillRefusesARow) {
    fsys::path src = MakeLarge("SRC.DB", 2000);
    fsys::path zones = Make(Def("ZONE.DB", {MakeField("Zone", FieldType::Short), Alpha("Text", 10)}),
                            {{1, "first"}, {1, "second"}, {2, "third"}});
    RestructureResult r;
    const auto created = CreatedDuring(dir.Path(), [&] {
        CopyTable(src, dir / "COPY.DB", session);
        r = RestructureTable(
            zones, Def("ZONE.DB", {MakeField("Zone", FieldType::Short), Alpha("Text", 10)}, {"Zone"}),
            session);
    });
    // Nobody sees a staged file before it is whole, and one that fails is thrown away: a journal of it on
    // the disk would only add its syncs to every copy and restructure.
    ASSERT_TRUE(std::any_of(created.begin(), created.end(),
                            [](const std::string& n) { return n.find(".tmp-") != std::string::npos; }));
    for (const auto& name : created)
        EXPECT_FALSE(name.find(".tmp-") != std::string::npos && name.ends_with("-journal")) << name;
    EXPECT_EQ(Rows(dir / "COPY.DB"), Rows(src));
    // The journal in memory still takes back the refused row alone.
    EXPECT_EQ(r.keyViolations, 1);
    EXPECT_EQ(Rows(zones), (std::vector<Row>{{1, "first"}, {2, "third"}}));
}

TEST_F(TableFileOps, CopyReplacesTheDestinationWithTheWholeTable) {
    auto def = Def("SRC.DB", {Alpha("Name", 10), MakeField("N", FieldType::Short)}, {"Name"},
                   {IndexDef{"ByN", {"N"}}});
    fsys::path src = Make(def, {{"a", 1}, {"b", 2}});
    fsys::path dst = Make(Def("DST.DB", {MakeField("Other", FieldType::Long)}), {{5}});

    EXPECT_TRUE(CopyTable(src, dir / "dst.db", session));  // found without regard to case

    TableDef copied = Layout(dst);
    EXPECT_EQ(copied.fields, def.fields);
    EXPECT_EQ(copied.indexes, def.indexes);
    EXPECT_EQ(Rows(dst), (std::vector<Row>{{"a", 1}, {"b", 2}}));
    Table t(dir.Path().string(), "DST.DB", session);  // the table inside is named after its new file
    EXPECT_NO_THROW(t.Open());
    t.Close();
    EXPECT_EQ(Rows(src).size(), 2u);
    EXPECT_THROW(CopyTable(dir / "NONE.DB", dst, session), EDatabaseError);
}

TEST_F(TableFileOps, OperationsRefuseATableThatIsOpen) {
    auto def = Def("USED.DB", {Alpha("Name", 10)});
    fsys::path file = Make(def, {{"a"}});
    fsys::path other = Make(Def("OTHER.DB", {Alpha("Name", 10)}), {{"b"}});
    {
        Table t(dir.Path().string(), "USED.DB", session);
        t.Open();
        EXPECT_THROW(RestructureTable(file, def, session), ETableInUse);
        EXPECT_THROW(RebuildTable(file, nullptr, session), ETableInUse);
        EXPECT_THROW(PackTable(file, session), ETableInUse);
        EXPECT_THROW(VerifyTable(file, nullptr, session), ETableInUse);
        EXPECT_THROW(CopyTable(other, file, session), ETableInUse);
        EXPECT_THROW(CreateTable(file, def, true, session), ETableInUse);
        // Another session (another process alike) holds its lock on the file too.
        Session second;
        EXPECT_THROW(PackTable(file, second), ETableInUse);
        // Reading it is fine: a copy from an open table works.
        EXPECT_TRUE(CopyTable(file, dir / "COPY.DB", session));
    }
    EXPECT_NO_THROW(PackTable(file, session));
    EXPECT_EQ(Rows(file), (std::vector<Row>{{"a"}}));
}

TEST_F(TableFileOps, CreateTableInADirectoryOrAtAPath) {
    auto def = Def("NEW.DB", {Alpha("Name", 10)});
    EXPECT_EQ(CreateTable(dir.Path(), def, false, session), dir / "NEW.DB");
    EXPECT_THROW(CreateTable(dir.Path(), def, false, session), EDatabaseError);
    EXPECT_EQ(CreateTable(dir / "Renamed.DB", def, false, session), dir / "Renamed.DB");
    EXPECT_EQ(Layout(dir / "Renamed.DB").fields, def.fields);
    EXPECT_THROW(CreateTable(dir.Path(), Def("BAD.DB", {}), false, session), EDatabaseError);
}

TEST_F(TableFileOps, PackGivesDeletedSpaceBack) {
    fsys::path file = MakeLarge("P.DB", 3000);
    {
        FileConnection c(file);
        c.Exec("DELETE FROM \"P\" WHERE \"N\" >= 10");
    }
    const auto access = fsys::perms::owner_read | fsys::perms::owner_write | fsys::perms::group_read |
                        fsys::perms::others_read;
    fsys::permissions(file, access);
    const fsys::path inPlace = dir / "INPLACE.DB";
    fsys::copy_file(file, inPlace);
    {
        FileConnection c(inPlace);
        c.Exec("VACUUM");
    }
    const auto before = fsys::file_size(file);
    PackTable(file, session);
    EXPECT_LT(fsys::file_size(file), before / 4);
    EXPECT_EQ(Rows(file).size(), 10u);
    // The pages are those SQLite's own pack in place leaves; only the header's count of changes to the
    // file (and the copy of it that dates the version number) may differ.
    std::string packed = Bytes(file), vacuumed = Bytes(inPlace);
    ASSERT_EQ(packed.size(), vacuumed.size());
    for (std::size_t offset : {24, 92}) {
        packed.replace(offset, 4, 4, '\0');
        vacuumed.replace(offset, 4, 4, '\0');
    }
    EXPECT_EQ(packed, vacuumed);
    EXPECT_EQ(fsys::status(file).permissions(), access);
    EXPECT_TRUE(Leftovers().empty());

    // Packed, it has no space left to give back: a second pack leaves the very file as it is.
    struct stat first {
    }, second{};
    ASSERT_EQ(::stat(file.c_str(), &first), 0);
    const std::string bytes = Bytes(file);
    PackTable(file, session);
    ASSERT_EQ(::stat(file.c_str(), &second), 0);
    EXPECT_EQ(second.st_ino, first.st_ino);
    EXPECT_TRUE(Bytes(file) == bytes);
    EXPECT_TRUE(Leftovers().empty());
}

}  // namespace
}  // namespace qor::db
