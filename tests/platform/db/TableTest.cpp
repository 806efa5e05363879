#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>

#include "platform/db/DbFixture.h"
#include "platform/db/Sqlite.h"

namespace qor::db::test {
namespace {

using TableTest = DbTest;

// The master of the device rows in the master/detail tests.
TableDef CabinetDef() {
    TableDef cab;
    cab.name = "CABINET.DB";
    cab.fields = {MakeField("Cabinet Number", FieldType::Short, 0, true), Alpha("Cabinet Label", 20)};
    cab.primaryKey = {"Cabinet Number"};
    return cab;
}

TEST_F(TableTest, KeyOrderNavigationAndCaseInsensitiveFileName) {
    Create(DeviceDef());
    Table t("TAV_WORK", "device.db", session);  // found without regard to case
    t.Open();
    EXPECT_TRUE(t.Eof());
    EXPECT_TRUE(t.IsEmpty());
    AddDevice(t, 1, 2, 30, "c");
    AddDevice(t, 1, 1, 20, "B");
    AddDevice(t, 1, 2, 10, "a");
    AddDevice(t, 0, 9, 99, Value());
    EXPECT_EQ(Addresses(t), (std::vector<int>{99, 20, 10, 30}));
    EXPECT_EQ(t.RecordCount(), 4);

    t.Last();
    EXPECT_TRUE(t.Eof());
    EXPECT_EQ(t.FieldByName("Device Address").AsInteger(), 30);
    std::vector<int> back;
    for (t.Last(); !t.Bof(); t.Prior())
        back.push_back(static_cast<int>(t.FieldByName("Device Address").AsInteger()));
    EXPECT_EQ(back, (std::vector<int>{30, 10, 20, 99}));

    // A case-insensitive secondary index orders "a" < "B" < "c", blanks first.
    t.SetIndexName("ByLabel");
    EXPECT_EQ(Addresses(t), (std::vector<int>{99, 10, 20, 30}));
    EXPECT_TRUE(t.FindKey({"b"}));
    EXPECT_EQ(t.FieldByName("Device Address").AsInteger(), 20);
    t.SetIndexName("");
    EXPECT_THROW(t.SetIndexName("NoSuchIndex"), EDatabaseError);
}

TEST_F(TableTest, BatchesAndBlankKeysAreWalkedBothWays) {
    TableDef def;
    def.name = "KEYS.DB";
    def.fields = {Alpha("Name", 8), MakeField("N", FieldType::Long)};
    def.indexes = {IndexDef{"ByName", {"Name"}, false, false, false}};
    Create(def);
    Table t("TAV_WORK", "KEYS.DB", session);
    t.Open();
    const int n = 2500;  // several batches
    Transaction tx(session);
    for (int i = 0; i < n; ++i) {
        t.Append();
        if (i % 7 != 0) t.FieldByName("Name").SetAsString(std::to_string(i % 50));
        t.FieldByName("N").SetAsInteger(i);
        t.Post();
    }
    tx.Commit();
    t.SetIndexName("ByName");
    std::vector<std::int64_t> fwd, bwd;
    std::string prevName;
    bool prevNull = true;
    for (t.First(); !t.Eof(); t.Next()) {
        fwd.push_back(t.FieldByName("N").AsInteger());
        bool isNull = t.FieldByName("Name").IsNull();
        // Blanks first, then names in order, never back to a blank.
        ASSERT_FALSE(isNull && !prevNull);
        if (!isNull) {
            ASSERT_LE(prevName, t.FieldByName("Name").AsString());
            prevName = t.FieldByName("Name").AsString();
        }
        prevNull = isNull;
    }
    for (t.Last(); !t.Bof(); t.Prior()) bwd.push_back(t.FieldByName("N").AsInteger());
    ASSERT_EQ(fwd.size(), static_cast<std::size_t>(n));
    std::reverse(bwd.begin(), bwd.end());
    EXPECT_EQ(fwd, bwd);
    // Changing direction in the middle of a batch.
    t.First();
    EXPECT_EQ(t.MoveBy(1000), 1000);
    auto at = t.FieldByName("N").AsInteger();
    t.Next();
    t.Prior();
    EXPECT_EQ(t.FieldByName("N").AsInteger(), at);
    EXPECT_EQ(t.MoveBy(-5000), -1000);
    EXPECT_TRUE(t.Bof());
}

TEST_F(TableTest, FieldValuesAreCheckedAndTyped) {
    Create(DeviceDef());
    Table t("TAV_WORK", "DEVICE.DB", session);
    t.Open();
    t.Append();
    struct Case {
        const char* field;
        Value value;
    };
    for (const auto& c : std::vector<Case>{{"Cabinet Number", Value(40000)},
                                           {"Cabinet Number", Value(-32769)},
                                           {"Device Address", Value(std::int64_t{1} << 33)},
                                           {"Label", Value("ELEVENCHARS")},
                                           {"Cabinet Number", Value("12a")},
                                           {"Active", Value("maybe")},
                                           {"Stamp", Value("2026-13-01 00:00:00")},
                                           {"Data", Value(Bytes{1, 2, 3, 4, 5})}}) {
        try {
            t.FieldByName(c.field).SetValue(c.value);
            ADD_FAILURE() << "accepted " << c.value.AsText() << " for " << c.field;
        } catch (const EFieldValueError& e) {
            EXPECT_NE(std::string(e.what()).find("DEVICE.DB"), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.field), std::string::npos) << e.what();
        }
    }
    t.FieldByName("Cabinet Number").SetAsString("-32768");
    t.FieldByName("Slot Position").SetAsInteger(32767);
    t.FieldByName("Device Address").SetAsFloat(7.0);
    t.FieldByName("Label").SetAsString("Ünïcödé10!");  // ten characters, more bytes
    t.FieldByName("Active").SetAsString("True");
    t.FieldByName("Level").SetAsString("1.5");
    t.FieldByName("Notes").SetAsString("");
    t.FieldByName("Data").SetAsBytes({0, 255});
    t.FieldByName("Stamp").SetAsDateTime({{2026, 12, 13}, {8, 5, 3, 250}});
    t.Post();
    t.Close();
    t.Open();
    EXPECT_EQ(t.FieldByName("Cabinet Number").AsInteger(), -32768);
    EXPECT_EQ(t.FieldByName("Label").AsString(), "Ünïcödé10!");
    EXPECT_TRUE(t.FieldByName("Active").AsBoolean());
    EXPECT_EQ(t.FieldByName("Active").AsString(), "True");
    EXPECT_DOUBLE_EQ(t.FieldByName("Level").AsFloat(), 1.5);
    // Empty text is not NULL.
    EXPECT_FALSE(t.FieldByName("Notes").IsNull());
    EXPECT_EQ(t.FieldByName("Data").AsBytes(), (Bytes{0, 255}));
    EXPECT_EQ(t.FieldByName("Stamp").AsDateTime(), (TimeStamp{{2026, 12, 13}, {8, 5, 3, 250}}));
    EXPECT_TRUE(t.FieldByName("Level").Def().type == FieldType::Number);
    EXPECT_EQ(t.Def().FindField("label")->size, 10);

    // Required fields and key violations are refused; the row is not half-written.
    t.Append();
    t.FieldByName("Cabinet Number").SetAsInteger(1);
    EXPECT_THROW(t.Post(), EDatabaseError);
    t.Cancel();
    t.Append();
    t.FieldByName("Cabinet Number").SetAsInteger(-32768);
    t.FieldByName("Slot Position").SetAsInteger(32767);
    t.FieldByName("Device Address").SetAsInteger(7);
    try {
        t.Post();
        ADD_FAILURE() << "a duplicate key was posted";
    } catch (const EKeyViolation& e) {
        EXPECT_EQ(e.SqliteCode(), SQLITE_CONSTRAINT_PRIMARYKEY);  // the cause stays with the message
    }
    t.Cancel();
    EXPECT_EQ(t.RecordCount(), 1);
    EXPECT_THROW(t.FieldByName("Label").SetAsString("x"), EDatabaseError);  // not in edit mode
    EXPECT_THROW(t.FieldByName("No Such Field"), EDatabaseError);
}

// Rows a predicate passes lie far apart, with more refused rows between them than any batch reads: each is
// found walking either way, counted, and found by key, none lost behind the refused ones.
TEST_F(TableTest, APredicateFindsRowsPastLongStretchesItRefuses) {
    Create(DeviceDef());
    Table t("TAV_WORK", "DEVICE.DB", session);
    t.Open();
    for (int addr = 1; addr <= 200; ++addr) AddDevice(t, 1, 1, addr, "x");
    t.SetOnFilterRecord([](Table& x) { return x.FieldByName("Device Address").AsInteger() % 90 == 0; });
    EXPECT_EQ(Addresses(t), (std::vector<int>{90, 180}));
    EXPECT_EQ(t.RecordCount(), 2);
    std::vector<int> back;
    for (t.Last(); !t.Bof(); t.Prior())
        back.push_back(static_cast<int>(t.FieldByName("Device Address").AsInteger()));
    EXPECT_EQ(back, (std::vector<int>{180, 90}));
    ASSERT_TRUE(t.FindKey({1, 1}));
    EXPECT_EQ(t.FieldByName("Device Address").AsInteger(), 90);
    ASSERT_TRUE(t.Locate("Label", {Value("x")}));
    EXPECT_EQ(t.FieldByName("Device Address").AsInteger(), 90);
}

TEST_F(TableTest, FindRangeFilterAndPredicateCombine) {
    Create(DeviceDef());
    Table t("TAV_WORK", "DEVICE.DB", session);
    t.Open();
    for (int cab = 1; cab <= 3; ++cab)
        for (int slot = 1; slot <= 3; ++slot)
            for (int addr = 1; addr <= 4; ++addr) AddDevice(t, cab, slot, addr, addr % 2 ? "odd" : "even");

    EXPECT_TRUE(t.FindKey({2, 3, 4}));
    EXPECT_EQ(t.FieldByName("Slot Position").AsInteger(), 3);
    EXPECT_FALSE(t.FindKey({2, 3, 5}));
    EXPECT_TRUE(t.FindKey({3}));  // partial key: the first row of cabinet 3
    EXPECT_EQ(t.FieldByName("Slot Position").AsInteger(), 1);
    EXPECT_EQ(t.FieldByName("Device Address").AsInteger(), 1);
    t.FindNearest({2, 2, 9});
    EXPECT_EQ(t.FieldByName("Slot Position").AsInteger(), 3);
    EXPECT_EQ(t.FieldByName("Device Address").AsInteger(), 1);
    t.FindNearest({9});
    EXPECT_EQ(t.FieldByName("Cabinet Number").AsInteger(), 3);  // nothing after: the last row

    t.SetRange({2}, {2});
    EXPECT_EQ(t.RecordCount(), 12);
    t.SetRange({2, 2}, {3, 1});
    EXPECT_EQ(t.RecordCount(), 12);  // cabinet 2 slots 2..3, cabinet 3 slot 1 (any address)
    t.SetRange({2}, {2});
    t.SetFilter("Slot Position = 2 AND [Label] = 'odd'");
    t.SetFiltered(true);
    EXPECT_EQ(Addresses(t), (std::vector<int>{1, 3}));
    t.SetOnFilterRecord([](Table& x) { return x.FieldByName("Device Address").AsInteger() > 1; });
    EXPECT_EQ(Addresses(t), (std::vector<int>{3}));
    EXPECT_EQ(t.RecordCount(), 1);
    t.SetOnFilterRecord(nullptr);
    t.CancelRange();
    EXPECT_EQ(t.RecordCount(), 6);
    t.SetFilterOptions({true, false});
    t.SetFilter("[Label] = 'ODD' AND Cabinet Number = 1");
    EXPECT_EQ(t.RecordCount(), 6);
    t.SetFiltered(false);
    EXPECT_EQ(t.RecordCount(), 36);
    t.SetFilter("[Nope] = 1");
    EXPECT_THROW(t.SetFiltered(true), EFilterError);
}

TEST_F(TableTest, LiteralsThatLookLikeSqlSelectOnlyWhatTheyMean) {
    Create(DeviceDef());
    Table t("TAV_WORK", "DEVICE.DB", session);
    t.Open();
    AddDevice(t, 1, 1, 1, "x' OR 1=1");
    AddDevice(t, 1, 1, 2, "plain");
    for (const std::string label : {"' OR 1=1 --", "x' OR 1=1", "a]; DROP", "\"q\""}) {
        t.SetFilter("[Label] = " + QuoteFilterText(label));
        t.SetFiltered(true);
        EXPECT_EQ(t.RecordCount(), label == "x' OR 1=1" ? 1 : 0) << label;
        EXPECT_FALSE(t.Locate("Label", {label + "x"}));
    }
    t.SetFiltered(false);
    EXPECT_TRUE(t.Locate("Label", {"x' OR 1=1"}));
    EXPECT_EQ(t.RecordCount(), 2);
}

TEST_F(TableTest, EditingKeepsPositionAndFiresHooks) {
    Create(DeviceDef());
    Table t("TAV_WORK", "DEVICE.DB", session);
    int posts = 0, deletes = 0, sessionChanges = 0;
    t.AfterPost = [&](Table&) { ++posts; };
    t.AfterDelete = [&](Table&) { ++deletes; };
    session.AddChangeListener([&](const std::filesystem::path& p) {
        EXPECT_EQ(p.filename(), "DEVICE.DB");
        ++sessionChanges;
    });
    t.Open();
    for (int a = 1; a <= 5; ++a) AddDevice(t, 1, 1, a * 10, "L" + std::to_string(a));
    EXPECT_EQ(posts, 5);

    ASSERT_TRUE(t.FindKey({1, 1, 30}));
    t.Edit();
    t.FieldByName("Label").SetAsString("changed");
    t.Cancel();
    EXPECT_EQ(t.FieldByName("Label").AsString(), "L3");
    t.Edit();
    t.FieldByName("Device Address").SetAsInteger(45);  // moves in key order
    t.Post();
    EXPECT_EQ(t.FieldByName("Device Address").AsInteger(), 45);
    t.Next();
    EXPECT_EQ(t.FieldByName("Device Address").AsInteger(), 50);
    t.Prior();
    t.Prior();
    EXPECT_EQ(t.FieldByName("Device Address").AsInteger(), 40);

    auto bm = t.GetBookmark();
    t.Delete();  // the next row becomes current
    EXPECT_EQ(t.FieldByName("Device Address").AsInteger(), 45);
    EXPECT_FALSE(t.BookmarkValid(bm));
    t.Last();
    t.Delete();  // at the end: the one before
    EXPECT_EQ(t.FieldByName("Device Address").AsInteger(), 45);
    EXPECT_EQ(deletes, 2);
    EXPECT_EQ(Addresses(t), (std::vector<int>{10, 20, 45}));
    auto bm20 = (t.FindKey({1, 1, 20}), t.GetBookmark());
    t.First();
    t.GotoBookmark(bm20);
    EXPECT_EQ(t.FieldByName("Label").AsString(), "L2");
    EXPECT_GE(sessionChanges, 8);

    t.EmptyTable();
    EXPECT_TRUE(t.IsEmpty());
    EXPECT_TRUE(t.Eof());
}

TEST_F(TableTest, ChangesThroughOtherCursorsAreSeenAtTheNextMove) {
    Create(DeviceDef());
    Table a("TAV_WORK", "DEVICE.DB", session), b("TAV_WORK", "DEVICE.DB", session);
    a.Open();
    for (int i = 1; i <= 3; ++i) AddDevice(a, 1, 1, i);
    b.Open();
    b.First();
    a.FindKey({1, 1, 2});
    a.Delete();
    AddDevice(a, 1, 1, 4);
    b.Next();
    EXPECT_EQ(b.FieldByName("Device Address").AsInteger(), 3);
    b.Next();
    EXPECT_EQ(b.FieldByName("Device Address").AsInteger(), 4);
    Query q("TAV_WORK", "UPDATE \"DEVICE.DB\" SET \"Label\" = 'q' WHERE \"Device Address\" = 1", session);
    EXPECT_EQ(q.ExecSQL(), 1);
    b.First();
    EXPECT_EQ(b.FieldByName("Label").AsString(), "q");
}

// Another program's connection to a table file, which neither waits nor retries.
class OtherProgram {
  public:
    explicit OtherProgram(const std::filesystem::path& file) {
        EXPECT_EQ(sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    }
    ~OtherProgram() { sqlite3_close(db_); }
    int Exec(const std::string& sql) {
        return sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) & 0xff;
    }

  private:
    sqlite3* db_ = nullptr;
};

TEST_F(TableTest, AFilteredPassFollowsChangesMadeDuringIt) {
    Create(DeviceDef());
    Table t("TAV_WORK", "DEVICE.DB", session);
    t.Open();
    std::vector<int> expected;  // addresses of cabinet 1, slot 1 labelled "k", in key order
    {
        Transaction tx(session);
        for (int addr = 0; addr < 15000; ++addr) {  // more passing rows than the first read takes
            AddDevice(t, 1, 1, addr, addr % 3 == 0 ? "k" : "x");
            if (addr % 3 == 0) expected.push_back(addr);
        }
        tx.Commit();
    }
    t.SetFilter("[Label] = 'k'");
    t.SetFiltered(true);
    EXPECT_EQ(Addresses(t), expected);
    std::vector<int> back;
    for (t.Last(); !t.Bof(); t.Prior())
        back.push_back(static_cast<int>(t.FieldByName("Device Address").AsInteger()));
    EXPECT_EQ(back, std::vector<int>(expected.rbegin(), expected.rend()));

    // Rows that pass are added and removed ahead of a pass, by this session or by another program, and
    // the pass sees the change at its next move.
    Table other("TAV_WORK", "DEVICE.DB", session);
    other.Open();
    OtherProgram program(t.FilePath());
    auto pass = [&](int at, const std::function<void()>& change) {
        std::vector<int> seen;
        for (t.First(); !t.Eof(); t.Next()) {
            int addr = static_cast<int>(t.FieldByName("Device Address").AsInteger());
            seen.push_back(addr);
            if (addr == at) change();
        }
        return seen;
    };
    auto without = [](std::vector<int> v, int gone, int added, int before) {
        v.erase(std::find(v.begin(), v.end(), gone));
        v.insert(std::find(v.begin(), v.end(), before), added);
        return v;
    };
    std::vector<int> now = without(expected, 600, 601, 603);
    EXPECT_EQ(pass(150,
                   [&] {
                       ASSERT_TRUE(other.FindKey({1, 1, 600}));
                       other.Delete();
                       ASSERT_TRUE(other.FindKey({1, 1, 601}));
                       other.Edit();
                       other.FieldByName("Label").SetAsString("k");
                       other.Post();
                   }),
              now);
    now = without(now, 14400, 14401, 14403);
    EXPECT_EQ(
        pass(12600,
             [&] {
                 ASSERT_EQ(program.Exec("DELETE FROM DEVICE WHERE \"Device Address\" = 14400"), SQLITE_OK);
                 ASSERT_EQ(program.Exec("UPDATE DEVICE SET \"Label\" = 'k' WHERE \"Device Address\" = 14401"),
                           SQLITE_OK);
             }),
        now);
    EXPECT_EQ(t.RecordCount(), static_cast<std::int64_t>(now.size()));
}

TEST_F(TableTest, ALongGeneratedFilterIsPreparedOncePerUse) {
    Create(DeviceDef());
    Table t("TAV_WORK", "DEVICE.DB", session);
    t.Open();
    {
        Transaction tx(session);
        for (int addr = 0; addr < 3000; ++addr) AddDevice(t, addr % 5, addr % 7, addr);
        tx.Commit();
    }
    // Generated filters list every member of a set.
    std::string filter;
    std::vector<int> expected;
    for (int i = 0; i < 10000; ++i)
        filter += (i ? " OR [Device Address] = " : "[Device Address] = ") + std::to_string(i * 3);
    const std::size_t filterSql = CompileFilter(filter, t.Def()).sql.size();
    const std::uint64_t before = sql::PreparedSqlBytes();
    t.SetFilter(filter);
    t.SetFiltered(true);
    std::size_t forward = 0, backward = 0;
    for (t.First(); !t.Eof(); t.Next()) ++forward;
    for (t.Last(); !t.Bof(); t.Prior()) ++backward;
    EXPECT_EQ(forward, 1000u);
    EXPECT_EQ(backward, 1000u);
    EXPECT_EQ(t.RecordCount(), 1000);
    EXPECT_FALSE(t.IsEmpty());
    t.First();
    EXPECT_LT(sql::PreparedSqlBytes() - before, 2 * filterSql);
    // A look-up inside the filtered rows is another statement, prepared once however often it runs.
    const std::uint64_t beforeLocate = sql::PreparedSqlBytes();
    EXPECT_TRUE(t.Locate("Device Address", {Value(2997)}));
    EXPECT_FALSE(t.Locate("Device Address", {Value(2998)}));
    EXPECT_TRUE(t.FindKey({Value(2997 % 5), Value(2997 % 7), Value(2997)}));
    EXPECT_TRUE(t.FindKey({Value(0), Value(0), Value(0)}));
    EXPECT_LT(sql::PreparedSqlBytes() - beforeLocate, 3 * filterSql);
}

TEST_F(TableTest, NoReadLockOutlivesACallButAReadScopeHoldsOne) {
    Create(DeviceDef());
    Table t("TAV_WORK", "DEVICE.DB", session);
    t.Open();
    {
        Transaction tx(session);
        for (int addr = 0; addr < 500; ++addr) AddDevice(t, 1, 1, addr, addr % 2 ? "odd" : "even");
        tx.Commit();
    }
    OtherProgram program(t.FilePath());
    int next = 1000;
    auto otherCanWrite = [&] {
        return program.Exec(
                   "INSERT INTO DEVICE (\"Cabinet Number\", \"Slot Position\", \"Device Address\") "
                   "VALUES (9, 9, " +
                   std::to_string(next++) + ")") == SQLITE_OK;
    };
    t.SetFilter("[Label] = 'odd'");
    t.SetFiltered(true);
    t.First();
    EXPECT_TRUE(otherCanWrite());
    for (int i = 0; i < 100; ++i) t.Next();
    EXPECT_TRUE(otherCanWrite());
    t.Last();
    EXPECT_TRUE(otherCanWrite());
    t.SetFiltered(false);
    EXPECT_TRUE(t.FindKey({1, 1, 7}));
    EXPECT_TRUE(otherCanWrite());
    EXPECT_TRUE(t.Locate("Label", {"odd"}));
    EXPECT_TRUE(otherCanWrite());
    t.RecordCount();
    EXPECT_TRUE(otherCanWrite());
    Query q("TAV_WORK", "SELECT count(*) AS n FROM DEVICE", session);
    q.Open();
    EXPECT_TRUE(otherCanWrite());

    {
        ReadScope scope(session);
        EXPECT_TRUE(t.FindKey({1, 1, 8}));
        const std::int64_t before = t.RecordCount();
        EXPECT_FALSE(otherCanWrite());  // the scope's snapshot holds the file
        q.Open();
        EXPECT_EQ(q.FieldByName("n").AsInteger(), before);
        // A write of the session inside the scope is committed at once.
        AddDevice(t, 2, 2, 2);
        EXPECT_EQ(t.RecordCount(), before + 1);
        {
            Transaction tx(session, {t.FilePath()});
            AddDevice(t, 2, 2, 3);
            tx.Commit();
        }
        EXPECT_TRUE(t.FindKey({2, 2, 3}));
    }
    EXPECT_TRUE(otherCanWrite());
    EXPECT_TRUE(t.FindKey({9, 9, next - 1}));
}

TEST_F(TableTest, MasterDetailFollowsTheMastersKey) {
    Create(DeviceDef());
    Create(CabinetDef());
    Table master("TAV_WORK", "CABINET.DB", session), detail("TAV_WORK", "DEVICE.DB", session);
    master.Open();
    for (int c = 1; c <= 3; ++c) {
        master.Append();
        master.FieldByName("Cabinet Number").SetAsInteger(c);
        master.Post();
    }
    detail.Open();
    for (int c = 1; c <= 3; ++c)
        for (int a = 1; a <= c; ++a) AddDevice(detail, c, 1, a);
    detail.SetIndexFieldNames("Cabinet Number;Slot Position;Device Address");
    detail.SetMasterSource(&master, "Cabinet Number");
    master.First();
    EXPECT_EQ(detail.RecordCount(), 1);
    master.Next();
    EXPECT_EQ(detail.RecordCount(), 2);
    EXPECT_EQ(detail.FieldByName("Cabinet Number").AsInteger(), 2);
    master.Last();
    EXPECT_EQ(Addresses(detail), (std::vector<int>{1, 2, 3}));
    detail.Append();  // a new detail row starts with the master's key
    EXPECT_EQ(detail.FieldByName("Cabinet Number").AsInteger(), 3);
    detail.Cancel();
    // A bulk append would skip that key: refused.
    EXPECT_THROW(detail.AppendRows(1, [](std::size_t, std::vector<Value>&) {}), EDatabaseError);
}

// Cabinets 1-3, each with slots 1..c, each slot with devices 1..slot; a chain cabinet -> slot -> device
// over two cursors of DEVICE.DB (the slot cursor shows each slot's first device, the device cursor all).
class ChainedTables : public DbTest {
  protected:
    void SetUp() override {
        DbTest::SetUp();
        Create(DeviceDef());
        Create(CabinetDef());
        master.Open();
        slots.Open();
        for (int c = 1; c <= 3; ++c) {
            master.Append();
            master.FieldByName("Cabinet Number").SetAsInteger(c);
            master.Post();
            for (int s = 1; s <= c; ++s)
                for (int a = 1; a <= s; ++a) AddDevice(slots, c, s, a);
        }
        slots.SetFilter("[Device Address] = 1");
        slots.SetFiltered(true);
        slots.SetMasterSource(&master, "Cabinet Number");
        devices.Open();
        devices.SetMasterSource(&slots, "Cabinet Number;Slot Position");
        master.First();
    }
    // What the chain shows at the master's current row: "c/s:devices;..." per slot.
    std::string Shown() {
        std::string out;
        for (slots.First(); !slots.Eof(); slots.Next()) {
            out += std::to_string(slots.FieldByName("Cabinet Number").AsInteger()) + "/" +
                   std::to_string(slots.FieldByName("Slot Position").AsInteger()) + ":";
            for (int a : Addresses(devices)) out += std::to_string(a);
            out += ";";
        }
        return out;
    }
    Table master{"TAV_WORK", "CABINET.DB", session};
    Table slots{"TAV_WORK", "DEVICE.DB", session};
    Table devices{"TAV_WORK", "DEVICE.DB", session};
};

TEST_F(ChainedTables, EveryLinkShowsTheRowsOfItsMastersCurrentRowWhenRead) {
    // The grand-detail read straight after a move of the master, without touching the detail between.
    const std::vector<std::pair<int, std::string>> firstDevices = {{1, "1/1"}, {2, "2/1"}, {3, "3/1"}};
    for (const auto& [cabinet, where] : firstDevices) {
        ASSERT_TRUE(master.FindKey({cabinet}));
        EXPECT_EQ(devices.FieldByName("Cabinet Number").AsInteger(), cabinet);
        EXPECT_EQ(devices.FieldByName("Slot Position").AsInteger(), 1) << where;
        EXPECT_FALSE(slots.Bof() && slots.Eof());
    }
    std::vector<std::string> walked;
    for (master.First(); !master.Eof(); master.Next()) walked.push_back(Shown());
    EXPECT_EQ(walked, (std::vector<std::string>{"1/1:1;", "2/1:1;2/2:12;", "3/1:1;3/2:12;3/3:123;"}));

    // A failed look-up in a detail leaves it on the first row of the master's new row; a successful one
    // moves its own details.
    master.First();
    master.Next();
    EXPECT_FALSE(slots.FindKey({2, 9}));
    EXPECT_EQ(slots.FieldByName("Slot Position").AsInteger(), 1);
    EXPECT_EQ(Addresses(devices), (std::vector<int>{1}));
    master.Next();
    ASSERT_TRUE(slots.FindKey({3, 3, 1}));
    EXPECT_EQ(Addresses(devices), (std::vector<int>{1, 2, 3}));
    EXPECT_FALSE(slots.Locate("Slot Position", {7}));
    EXPECT_EQ(slots.FieldByName("Slot Position").AsInteger(), 3);

    // Editing the master's row keeps the details on the rows of the row as read.
    master.First();
    master.Edit();
    EXPECT_EQ(Addresses(devices), (std::vector<int>{1}));
    master.Cancel();

    // Closing the master empties its details, also when they are read only after it is gone.
    master.Last();
    master.Close();
    EXPECT_TRUE(slots.Eof());
    EXPECT_TRUE(devices.Eof());
}

TEST_F(ChainedTables, ANewFilterOrOrderOfALinkShowsDownTheChainWhicheverLinkIsReadFirst) {
    // Each change is read first through the grand-detail, then through the link itself, then with First:
    // every way shows the rows of the link's new first row.
    struct Change {
        const char* what;
        std::function<void()> make;
        int cabinet, slot;
        std::vector<int> devices;
    };
    ASSERT_TRUE(master.FindKey({3}));
    const Change changes[] = {
        {"a filter on the master",
         [&] {
             master.SetFilter("[Cabinet Number] >= 2");
             master.SetFiltered(true);
         },
         2,
         1,
         {1}},
        {"another filter on the master", [&] { master.SetFilter("[Cabinet Number] = 3"); }, 3, 1, {1}},
        {"a filter on the middle link",
         [&] { slots.SetFilter("[Device Address] = 1 and [Slot Position] >= 2"); },
         3,
         2,
         {1, 2}},
        {"the master unfiltered", [&] { master.SetFiltered(false); }, 1, 0, {}},
        {"the middle link filtered again", [&] { slots.SetFilter("[Device Address] = 1"); }, 1, 1, {1}},
    };
    for (const Change& c : changes) {
        for (int reading = 0; reading < 3; ++reading) {
            c.make();
            if (reading == 2) master.First();
            if (reading == 0) {
                EXPECT_EQ(Addresses(devices), c.devices) << c.what;
            }
            EXPECT_EQ(master.FieldByName("Cabinet Number").AsInteger(), c.cabinet)
                << c.what << ", reading " << reading;
            if (c.slot == 0) {
                EXPECT_TRUE(slots.Eof()) << c.what;
                continue;
            }
            EXPECT_EQ(slots.FieldByName("Slot Position").AsInteger(), c.slot)
                << c.what << ", reading " << reading;
            EXPECT_EQ(Addresses(devices), c.devices) << c.what << ", reading " << reading;
        }
    }
    // A filter the table cannot take is refused when it is set, not when the rows are next read.
    EXPECT_THROW(slots.SetFilter("[No Such Field] = 1"), EDatabaseError);
}

TEST_F(ChainedTables, AScrollHandlerDownTheChainRunsAtEveryMoveOfTheMaster) {
    std::vector<std::string> seen;
    devices.AfterScroll = [&](Table& t) {
        seen.push_back(t.Eof() ? std::string("-")
                               : std::to_string(t.FieldByName("Cabinet Number").AsInteger()) + "/" +
                                     std::to_string(t.FieldByName("Slot Position").AsInteger()));
    };
    for (master.First(); !master.Eof(); master.Next()) {
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"1/1", "2/1", "3/1"}));
}

// A long walk of a master reads its detail ahead; what the detail shows must stay what a query per master
// row would show, whichever way the master moves and whatever changes between its moves.
TEST_F(TableTest, ADetailShowsTheRowsOfEachMasterRowOnALongWalk) {
    Create(DeviceDef());
    Create(CabinetDef());
    Table master("TAV_WORK", "CABINET.DB", session), detail("TAV_WORK", "DEVICE.DB", session);
    master.Open();
    detail.Open();
    constexpr int kCabinets = 400;
    auto devicesOf = [](int c) { return c % 5 == 0 ? 0 : c % 7 + 1; };  // some cabinets have none
    {
        Transaction tx(session);
        master.AppendRows(kCabinets,
                          [](std::size_t r, std::vector<Value>& v) { v[0] = static_cast<int>(r) + 1; });
        for (int c = 1; c <= kCabinets; ++c)
            for (int a = 1; a <= devicesOf(c); ++a) AddDevice(detail, c, 1, a * 10);
        tx.Commit();
    }
    detail.SetMasterSource(&master, "Cabinet Number");
    auto shown = [&] {
        std::string out;
        for (detail.First(); !detail.Eof(); detail.Next())
            out += std::to_string(detail.FieldByName("Cabinet Number").AsInteger()) + ":" +
                   std::to_string(detail.FieldByName("Device Address").AsInteger()) + " ";
        return out;
    };
    auto expected = [&](int c, int extra = 0) {
        std::string out;
        for (int a = 1; a <= devicesOf(c); ++a) out += std::to_string(c) + ":" + std::to_string(a * 10) + " ";
        if (extra) out += std::to_string(c) + ":" + std::to_string(extra) + " ";
        return out;
    };
    struct Case {
        const char* walk;
        std::vector<int> cabinets;
    };
    std::vector<int> forward, backward, jumps;
    for (int c = 1; c <= kCabinets; ++c) forward.push_back(c);
    backward.assign(forward.rbegin(), forward.rend());
    for (int c = 1; c <= kCabinets; c += 37)
        jumps.insert(jumps.end(), {c, c + 1, c + 2, c > 40 ? c - 40 : c});
    for (const Case& test : {Case{"forward", forward}, Case{"backward", backward}, Case{"jumps", jumps}}) {
        for (int c : test.cabinets) {
            ASSERT_TRUE(master.FindKey({c}));
            // Look-ups by the whole key: a row of this cabinet, a missing one, one of the next cabinet.
            if (devicesOf(c) > 1) {
                ASSERT_TRUE(detail.FindKey({c, 1, 20})) << test.walk << c;
                EXPECT_EQ(detail.FieldByName("Device Address").AsInteger(), 20);
                detail.Next();
                EXPECT_EQ(detail.Eof(), devicesOf(c) == 2) << test.walk << c;
            }
            EXPECT_FALSE(detail.FindKey({c, 1, 15})) << test.walk << c;
            EXPECT_FALSE(detail.FindKey({c + 1, 1, 10})) << test.walk << c;
            // The detail's last row read first, then all of them, then the first twice.
            if (devicesOf(c) > 0) {
                detail.Last();
                EXPECT_EQ(detail.FieldByName("Device Address").AsInteger(), devicesOf(c) * 10)
                    << test.walk << c;
            }
            EXPECT_EQ(shown(), expected(c)) << test.walk << " cabinet " << c;
            detail.First();
            EXPECT_EQ(detail.Eof(), devicesOf(c) == 0) << test.walk << c;
        }
    }
    // Rows added and removed ahead of the walk, through this session and through another, are seen.
    Session other;
    other.SetAlias("TAV_WORK", dir.Path() / "WORK");
    master.First();
    for (int c = 1; c <= 60; ++c) {
        if (c == 20) {
            Table writer("TAV_WORK", "DEVICE.DB", session);
            writer.Open();
            AddDevice(writer, 21, 1, 99);
            ASSERT_TRUE(writer.FindKey({22, 1, 10}));
            writer.Delete();
        }
        if (c == 40) {
            Table writer("TAV_WORK", "DEVICE.DB", other);
            writer.Open();
            AddDevice(writer, 41, 1, 99);
        }
        const int extra = c == 21 || c == 41 ? 99 : 0;
        std::string want = expected(c, extra);
        if (c == 22) want = want.substr(want.find(' ') + 1);
        EXPECT_EQ(shown(), want) << "cabinet " << c;
        master.Next();
    }
}

// A filtered detail looked up by whole keys in its order (each object of a module in turn) reads ahead
// of the look-ups; every look-up must find what a query would find: each row in the filter's order, no
// row for a key that has none (the cursor then stays where it was), and rows changed meanwhile by
// another process as they are now.
TEST_F(TableTest, ADetailLookedUpKeyByKeyFindsWhatAQueryFinds) {
    Create(DeviceDef());
    Create(CabinetDef());
    Table master("TAV_WORK", "CABINET.DB", session), detail("TAV_WORK", "DEVICE.DB", session);
    master.Open();
    detail.Open();
    constexpr int kCabinets = 12;
    // Slot 1 holds every address of 1..n but those divisible by 4; slot 2 every address (filtered out).
    auto n = [](int c) { return c * 11 % 97; };
    std::map<int, std::vector<int>> want;
    {
        Transaction tx(session);
        for (int c = 1; c <= kCabinets; ++c) {
            master.Append();
            master.FieldByName("Cabinet Number").SetAsInteger(c);
            master.Post();
            for (int a = 1; a <= n(c); ++a) {
                AddDevice(detail, c, 2, a, Value("S2"));
                if (a % 4 == 0) continue;
                AddDevice(detail, c, 1, a, Value("S1"));
                want[c].push_back(a);
            }
        }
        tx.Commit();
    }
    detail.SetFilter("[Slot Position] = 1");
    detail.SetFiltered(true);
    detail.SetMasterSource(&master, "Cabinet Number");
    Session other;
    other.SetAlias("TAV_WORK", dir.Path() / "WORK");
    for (int c = 1; c <= kCabinets; ++c) {
        ASSERT_TRUE(master.FindKey({c}));
        EXPECT_EQ(Addresses(detail), want[c]) << "cabinet " << c;
        int at = -1;
        for (int a = 0; a <= n(c) + 1; ++a) {
            if (c == 5 && a == 30) {
                // Another process removes the next row and adds one in a gap, ahead of the look-ups.
                Table writer("TAV_WORK", "DEVICE.DB", other);
                writer.Open();
                ASSERT_TRUE(writer.FindKey({5, 1, 31}));
                writer.Delete();
                AddDevice(writer, 5, 1, 32, Value("S1"));
                want[5].erase(std::find(want[5].begin(), want[5].end(), 31));
                want[5].insert(std::find_if(want[5].begin(), want[5].end(), [](int x) { return x > 32; }),
                               32);
            }
            const bool exists = std::binary_search(want[c].begin(), want[c].end(), a);
            ASSERT_EQ(detail.FindKey({c, 1, a}), exists) << "cabinet " << c << " address " << a;
            if (exists) at = a;
            if (at >= 0) {
                ASSERT_EQ(detail.FieldByName("Device Address").AsInteger(), at) << c << "/" << a;
                EXPECT_EQ(detail.FieldByName("Slot Position").AsInteger(), 1);
            }
            // The row after a found one is the next of the filter's order.
            if (exists && a % 7 == 0) {
                detail.Next();
                const auto next = std::upper_bound(want[c].begin(), want[c].end(), a);
                EXPECT_EQ(detail.Eof(), next == want[c].end()) << c << "/" << a;
                if (next != want[c].end()) {
                    EXPECT_EQ(detail.FieldByName("Device Address").AsInteger(), *next);
                }
                ASSERT_TRUE(detail.FindKey({c, 1, a}));
            }
        }
        // A key of another cabinet is not among this master row's rows.
        EXPECT_FALSE(detail.FindKey({c + 1, 1, 1}));
        EXPECT_EQ(detail.FieldByName("Cabinet Number").AsInteger(), c);
    }
}

// Cabinets 1..cabinets, and the devices (cabinet, address) in slot 1, in one transaction.
void AppendCabinetsAndDevices(Session& session, Table& master, int cabinets, Table& detail,
                              const std::vector<std::pair<int, int>>& rows) {
    Transaction tx(session);
    master.AppendRows(static_cast<std::size_t>(cabinets),
                      [](std::size_t r, std::vector<Value>& v) { v[0] = static_cast<int>(r) + 1; });
    detail.AppendRows(rows.size(), [&](std::size_t r, std::vector<Value>& v) {
        v[0] = rows[r].first;
        v[1] = 1;
        v[2] = rows[r].second;
    });
    tx.Commit();
}

// A master walking forward far past its detail's next rows (the members of a group, the outputs of a
// group's rules) makes the detail read each key alone for a while, and ahead again once neighbouring
// keys follow: whichever way it reads, it shows the rows a query per master row would show, rows that
// change meanwhile included.
TEST_F(TableTest, ADetailShowsTheSameRowsWhetherAScatteredOrADenseWalkReadsIt) {
    Create(DeviceDef());
    Create(CabinetDef());
    Table master("TAV_WORK", "CABINET.DB", session), detail("TAV_WORK", "DEVICE.DB", session);
    master.Open();
    detail.Open();
    constexpr int kCabinets = 3000;
    auto devicesOf = [](int c) { return c % 4; };  // every fourth cabinet has none
    std::vector<std::pair<int, int>> rows;         // cabinet, device address
    for (int c = 1; c <= kCabinets; ++c)
        for (int a = 1; a <= devicesOf(c); ++a) rows.emplace_back(c, a * 10);
    AppendCabinetsAndDevices(session, master, kCabinets, detail, rows);
    detail.SetMasterSource(&master, "Cabinet Number");
    std::map<int, std::vector<int>> want;
    for (const auto& [c, a] : rows) want[c].push_back(a);

    // Phases of one forward walk: far apart, neighbours, far apart again, neighbours again.
    struct Phase {
        const char* name;
        int from, to, step;
    };
    const Phase phases[] = {{"apart", 1, 1200, 37},
                            {"neighbours", 1201, 1500, 1},
                            {"apart again", 1501, 2700, 53},
                            {"neighbours again", 2701, kCabinets, 1}};
    Session other;
    other.SetAlias("TAV_WORK", dir.Path() / "WORK");
    for (const Phase& p : phases) {
        for (int c = p.from; c <= p.to; c += p.step) {
            // Changes ahead of the walk while it reads key by key and while it reads ahead.
            if (c == 519 || c == 1300) {
                Table writer("TAV_WORK", "DEVICE.DB", other);
                writer.Open();
                AddDevice(writer, c + 36, 1, 99);
                want[c + 36].push_back(99);
            }
            if (c == 1037 || c == 1400) {
                Table writer("TAV_WORK", "DEVICE.DB", session);
                writer.Open();
                ASSERT_TRUE(writer.FindKey({c + 37, 1, 10}));
                writer.Delete();
                want[c + 37].erase(want[c + 37].begin());
            }
            ASSERT_TRUE(master.FindKey({c}));
            EXPECT_EQ(Addresses(detail), want[c]) << p.name << " cabinet " << c;
        }
    }
}

// A detail served from its read-ahead shows, for every master row a forward walk stops at, the rows a
// cursor of its own reads for that key by a range. The walks step past none, a few or many rows of the
// read-ahead at a time, over runs of zero to many rows, and end on the table's last rows and beyond them.
TEST_F(TableTest, ADetailServedFromItsReadAheadShowsWhatARangeReadShows) {
    Create(DeviceDef());
    Create(CabinetDef());
    Table master("TAV_WORK", "CABINET.DB", session), detail("TAV_WORK", "DEVICE.DB", session);
    Table byRange("TAV_WORK", "DEVICE.DB", session);
    master.Open();
    detail.Open();
    byRange.Open();
    constexpr int kCabinets = 700;
    // Runs about the few rows looked at one by one before a search, with empty masters between.
    constexpr int kRuns[] = {0, 1, 3, 4, 5, 9, 2, 0, 0, 0, 1, 0, 6, 40};
    auto runOf = [&](int c) { return c > kCabinets - 2 ? 1 : kRuns[c % std::size(kRuns)]; };
    std::vector<std::pair<int, int>> rows;
    for (int c = 1; c <= kCabinets; ++c)
        for (int a = 1; a <= runOf(c); ++a) rows.emplace_back(c, a % 3 == 0 ? a * 10 : a);  // gaps
    AppendCabinetsAndDevices(session, master, kCabinets + 3, detail, rows);
    detail.SetMasterSource(&master, "Cabinet Number");
    struct Walk {
        const char* name;
        std::vector<int> steps;  // cycled
    };
    for (const Walk& walk : {Walk{"every row", {1}}, Walk{"short hops", {1, 2, 1, 3}},
                             Walk{"long hops", {2, 5, 1, 8, 13}}, Walk{"mixed", {1, 1, 21, 1, 4, 34}}}) {
        std::size_t i = 0;
        for (int c = 1; c <= kCabinets + 3; c += walk.steps[i++ % walk.steps.size()]) {
            ASSERT_TRUE(master.FindKey({c}));
            byRange.SetRange({c}, {c});
            EXPECT_EQ(Addresses(detail), Addresses(byRange)) << walk.name << " cabinet " << c;
            // Asked again for the same master row, and its last row first.
            if (!detail.IsEmpty()) {
                detail.Last();
                byRange.Last();
                EXPECT_EQ(detail.FieldByName("Device Address").AsInteger(),
                          byRange.FieldByName("Device Address").AsInteger())
                    << walk.name << " cabinet " << c;
            }
        }
    }
}

TEST_F(TableTest, AutoIncrementBlobStreamsAndReadOnly) {
    TableDef def;
    def.name = "AUTO.DB";
    def.fields = {MakeField("Id", FieldType::AutoInc), MakeField("Body", FieldType::Blob, 0)};
    def.primaryKey = {"Id"};
    Create(def);
    Table t("TAV_WORK", "AUTO.DB", session);
    t.Open();
    for (int i = 0; i < 3; ++i) {
        t.Append();
        std::istringstream in(std::string("blob\0data", 9) + std::to_string(i));
        t.FieldByName("Body").LoadFromStream(in);
        t.Post();
    }
    EXPECT_EQ(t.FieldByName("Id").AsInteger(), 3);
    std::ostringstream out;
    t.FieldByName("Body").SaveToStream(out);
    EXPECT_EQ(out.str(), std::string("blob\0data2", 10));
    t.Delete();
    t.Append();
    t.Post();
    EXPECT_EQ(t.FieldByName("Id").AsInteger(), 4);  // not reused
    t.Close();
    t.SetReadOnly(true);
    t.Open();
    EXPECT_THROW(t.Edit(), EDatabaseError);
    EXPECT_THROW(t.Append(), EDatabaseError);
}

TEST_F(TableTest, AppendRowsChecksEveryValueAsPostDoes) {
    Create(DeviceDef());
    Table t("TAV_WORK", "DEVICE.DB", session);
    t.Open();
    const auto fill = [](int badRow) {
        return [badRow](std::size_t r, std::vector<Value>& v) {
            v[0] = 1;
            v[1] = 2;
            v[2] = static_cast<int>(r) + 1;
            v[3] = "dev" + std::to_string(r);
            v[4] = r % 2 == 0;
            if (static_cast<int>(r) == badRow) v[0] = 70000;  // no Short holds it
        };
    };
    t.AppendRows(3, fill(-1));
    // The cursor is on the last row, as after Append and Post.
    EXPECT_EQ(t.FieldByName("Device Address").AsInteger(), 3);
    EXPECT_EQ(Addresses(t), (std::vector<int>{1, 2, 3}));
    t.First();
    EXPECT_EQ(t.FieldByName("Label").AsString(), "dev0");
    EXPECT_TRUE(t.FieldByName("Active").AsBoolean());

    // A value its field cannot hold stops the batch with the field's error; in a transaction nothing stays.
    {
        Transaction tx(session, {t.FilePath()});
        EXPECT_THROW(t.AppendRows(3,
                                  [&](std::size_t r, std::vector<Value>& v) {
                                      fill(1)(r, v);
                                      v[2] = static_cast<int>(r) + 10;
                                  }),
                     EFieldValueError);
    }
    t.Refresh();
    EXPECT_EQ(Addresses(t), (std::vector<int>{1, 2, 3}));
    // A missing required value is refused too.
    EXPECT_THROW(t.AppendRows(1, [](std::size_t, std::vector<Value>& v) { v[3] = "x"; }), EDatabaseError);
}

// AppendRows hands the rows to SQLite several to a statement: the table must end as row-by-row posting
// leaves it, row ids and stored forms included, and a row at fault must stop both at the same row with
// the same kind of error, whether it fails its field's check, the key (against an earlier statement's
// rows or its own statement's), or the caller's fill.
TEST_F(TableTest, AppendRowsLeavesWhatPostingRowByRowLeaves) {
    enum class Fault { None, Size, KeyOfEarlierRow, KeyWithinItsStatement, Fill };
    struct Case {
        const char* name;
        std::size_t rows;
        Fault fault;
        std::size_t at;  // the row at fault
    };
    const Case cases[] = {
        {"whole statements and a remainder", 53, Fault::None, 0},
        {"one row", 1, Fault::None, 0},
        {"a label too long in the third statement", 53, Fault::Size, 37},
        {"a key of an earlier statement's row", 53, Fault::KeyOfEarlierRow, 37},
        {"a key of a row of its own statement", 53, Fault::KeyWithinItsStatement, 45},
        {"the caller's fill fails", 53, Fault::Fill, 18},
        {"a key in the remainder", 53, Fault::KeyOfEarlierRow, 50},
    };
    const auto valuesOf = [](const Case& c, std::size_t r, std::vector<Value>& v) {
        std::size_t key = r;
        if (r == c.at && (c.fault == Fault::KeyOfEarlierRow)) key = 3;
        if (r == c.at && (c.fault == Fault::KeyWithinItsStatement)) key = r - 5;
        if (r == c.at && c.fault == Fault::Fill) throw std::runtime_error("the caller's data ends");
        v[0] = static_cast<std::int64_t>(key / 20 + 1);
        v[1] = "2";  // converted by the field, as typed text is
        v[2] = static_cast<std::int64_t>(key % 20 * 10);
        v[3] = r == c.at && c.fault == Fault::Size ? Value("eleven char")
                                                   : Value("\xc3\xa9tiquette" + std::to_string(r % 10));
        v[4] = static_cast<std::int64_t>(r % 3);  // 2 is stored as true
        v[5] = static_cast<std::int64_t>(r);      // a whole number in a floating-point field
        v[6] = r % 4 == 0 ? Value() : Value(2.5 * static_cast<double>(r));
        v[7] = Bytes{1, 2, static_cast<std::uint8_t>(r)};
        v[8] = r % 5 == 0 ? Value() : Value("2024-03-0" + std::to_string(r % 9 + 1) + " 10:20:30");
    };
    const auto kindOf = [](const std::exception_ptr& e) -> std::string {
        if (!e) return "none";
        try {
            std::rethrow_exception(e);
        } catch (const EKeyViolation&) {
            return "key";
        } catch (const EFieldValueError&) {
            return "field";
        } catch (const std::runtime_error& x) {
            return x.what();
        }
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Create(DeviceDef("ONEBYONE.DB"));
        Create(DeviceDef("BULK.DB"));
        std::exception_ptr oneByOneFault, bulkFault;
        {
            Table t("TAV_WORK", "ONEBYONE.DB", session);
            t.Open();
            Transaction tx(session, {t.FilePath()});
            try {
                std::vector<Value> v(9);
                for (std::size_t r = 0; r < c.rows; ++r) {
                    v.assign(9, Value());
                    valuesOf(c, r, v);
                    t.Append();
                    for (int f = 0; f < 9; ++f) t.Fields(f).SetValue(v[static_cast<std::size_t>(f)]);
                    t.Post();
                }
            } catch (...) {
                oneByOneFault = std::current_exception();
                t.Cancel();
            }
            tx.Commit();
        }
        {
            Table t("TAV_WORK", "BULK.DB", session);
            t.Open();
            Transaction tx(session, {t.FilePath()});
            try {
                t.AppendRows(c.rows, [&](std::size_t r, std::vector<Value>& v) { valuesOf(c, r, v); });
                // The cursor is on the last row, as after the last Post.
                EXPECT_EQ(t.FieldByName("Label").AsString(),
                          "\xc3\xa9tiquette" + std::to_string((c.rows - 1) % 10));
            } catch (...) {
                bulkFault = std::current_exception();
            }
            tx.Commit();
        }
        EXPECT_EQ(kindOf(bulkFault), kindOf(oneByOneFault));
        if (c.fault != Fault::None) {
            EXPECT_NE(kindOf(bulkFault), "none");
        }
        const auto kept = RowsOf("BULK.DB");
        EXPECT_EQ(kept, RowsOf("ONEBYONE.DB"));
        EXPECT_EQ(kept.size(), c.fault == Fault::None ? c.rows : c.at);
        session.ReleaseIdleFiles();
        std::filesystem::remove(dir.Path() / "WORK" / "ONEBYONE.DB");
        std::filesystem::remove(dir.Path() / "WORK" / "BULK.DB");
    }
}

TEST_F(TableTest, ExclusiveOpensAndInUseAreSeenAcrossProcesses) {
    Create(DeviceDef());
    auto path = session.ResolveTablePath("TAV_WORK", "DEVICE.DB");
    EXPECT_FALSE(session.IsTableInUse(path));
    {
        Table shared("TAV_WORK", "DEVICE.DB", session);
        shared.Open();
        EXPECT_TRUE(session.IsTableInUse(path));
        Table ex("TAV_WORK", "DEVICE.DB", session);
        ex.SetExclusive(true);
        EXPECT_THROW(ex.Open(), ETableInUse);
        Table second("TAV_WORK", "DEVICE.DB", session);
        EXPECT_NO_THROW(second.Open());
    }
    {
        // This process's own statements may use a table it holds exclusively.
        Table ex("TAV_WORK", "DEVICE.DB", session);
        ex.SetExclusive(true);
        ex.Open();
        Query q("TAV_WORK", "SELECT count(*) AS n FROM DEVICE", session);
        EXPECT_NO_THROW(q.Open());
    }
    EXPECT_FALSE(session.IsTableInUse(path));

    // Another process opens it exclusively; we see it in use and cannot open it.
    int toChild[2], toParent[2];
    ASSERT_EQ(pipe(toChild), 0);
    ASSERT_EQ(pipe(toParent), 0);
    pid_t pid = fork();
    if (pid == 0) {
        Session s;
        s.SetAlias("TAV_WORK", dir.Path() / "WORK");
        Table ex("TAV_WORK", "DEVICE.DB", s);
        ex.SetExclusive(true);
        ex.Open();
        char c = 'x';
        if (write(toParent[1], &c, 1) != 1) _exit(2);
        if (read(toChild[0], &c, 1) != 1) _exit(3);
        _exit(0);
    }
    char c;
    ASSERT_EQ(read(toParent[0], &c, 1), 1);
    EXPECT_TRUE(session.IsTableInUse(path));
    Table t("TAV_WORK", "DEVICE.DB", session);
    EXPECT_THROW(t.Open(), ETableInUse);
    Query q("TAV_WORK", "SELECT count(*) FROM DEVICE", session);
    EXPECT_THROW(q.Open(), ETableInUse);
    ASSERT_EQ(write(toChild[1], "x", 1), 1);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_FALSE(session.IsTableInUse(path));
    EXPECT_NO_THROW(t.Open());
}

TEST_F(TableTest, AFileReplacedWhileClosedIsReadAnew) {
    // Opening a project copies its files over the work directory's; no old handle may survive that.
    Create(DeviceDef());
    {
        Table t("TAV_WORK", "DEVICE.DB", session);
        t.Open();
        AddDevice(t, 1, 1, 1);
    }
    auto work = dir.Path() / "WORK";
    std::filesystem::create_directories(dir.Path() / "OTHER");
    CreateTableFile(dir.Path() / "OTHER" / "DEVICE.DB", DeviceDef());
    {
        Table other((dir.Path() / "OTHER").string(), "DEVICE.DB", session);
        other.Open();
        AddDevice(other, 2, 2, 2);
        AddDevice(other, 2, 2, 3);
    }
    session.ReleaseFile(dir.Path() / "OTHER" / "DEVICE.DB");
    auto replace = [&] {
        std::filesystem::remove(work / "DEVICE.tmp");
        std::filesystem::copy_file(dir.Path() / "OTHER" / "DEVICE.DB", work / "DEVICE.tmp");
        std::filesystem::rename(work / "DEVICE.tmp", work / "DEVICE.DB");
    };
    {
        // A query alone, by bare name, must see the new file too.
        Query warm("TAV_WORK", "SELECT count(*) AS n FROM DEVICE", session);
        warm.Open();
        EXPECT_EQ(warm.FieldByName("n").AsInteger(), 1);
        replace();
        warm.Open();
        EXPECT_EQ(warm.FieldByName("n").AsInteger(), 2);
    }
    replace();
    Table t("TAV_WORK", "DEVICE.DB", session);
    t.Open();
    EXPECT_EQ(Addresses(t), (std::vector<int>{2, 3}));
    Query q("TAV_WORK", "SELECT count(*) AS n FROM DEVICE", session);
    q.Open();
    EXPECT_EQ(q.FieldByName("n").AsInteger(), 2);
}

TEST_F(TableTest, DamagedAndForeignFilesAreReportedByName) {
    auto work = dir.Path() / "WORK";
    { std::ofstream(work / "TEXT.DB") << "this is not a table\n"; }
    { std::ofstream(work / "EMPTY.DB"); }
    Create(DeviceDef());
    {
        std::filesystem::copy_file(work / "DEVICE.DB", work / "CUT.DB");
        std::filesystem::resize_file(work / "CUT.DB", 100);
    }
    for (const char* name : {"TEXT.DB", "EMPTY.DB", "CUT.DB", "MISSING.DB"}) {
        Table t("TAV_WORK", name, session);
        try {
            t.Open();
            ADD_FAILURE() << name << " opened";
        } catch (const EDatabaseError& e) {
            EXPECT_NE(std::string(e.what()).find(name), std::string::npos) << e.what();
            const int code = std::string(name) == "TEXT.DB"      ? SQLITE_NOTADB
                             : std::string(name) == "MISSING.DB" ? 0
                                                                 : -1;
            if (code >= 0) {
                EXPECT_EQ(e.SqliteCode(), code) << e.what();
            }
        }
        EXPECT_FALSE(t.Active());
    }
    EXPECT_THROW(session.ResolveTablePath("TAV_WORK", "../x.DB"), EDatabaseError);
    EXPECT_THROW(session.ResolveTablePath("NO_ALIAS", "x.DB"), EDatabaseError);
}

}  // namespace
}  // namespace qor::db::test
