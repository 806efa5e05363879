// The project table reader: chained read-only cursors, and the reports and releases of a failed open.
#include <gtest/gtest.h>

#include <sstream>

#include "CompareFixture.h"
#include "compare/engine/ProjectTables.h"
#include "compare/engine/RuleRows.h"
#include "platform/db/Table.h"
#include "platform/helper/MessageList.h"

namespace qor::compare {
namespace {

namespace fs = std::filesystem;

std::vector<std::int64_t> Column(db::Table& t, const char* field) {
    std::vector<std::int64_t> out;
    for (t.First(); !t.Eof(); t.Next()) out.push_back(t.FieldByName(field).AsInteger());
    return out;
}

class ProjectTablesTest : public test::CompareTest {
  protected:
    ProjectTablesTest() {
        test::MakeProject(project);
        // Two cabinets; cabinet 1 has a loop controller in slot 3 and a display in slot 5, cabinet 2 none.
        test::Exec(project, "INSERT INTO CABINET (\"Cabinet Number\") VALUES (1), (2)");
        test::Exec(
            project,
            "INSERT INTO DOV (\"Cabinet Number\", \"Slot Position\", \"Function Flag\", \"Rail Segment\", "
            "\"DOV Type\") VALUES (1, 3, 'L', 1, 'Q-TOLK'), (1, 5, 'L', 1, 'Q-LCD'), (1, 6, 'A', 1, "
            "'Q-LCD')");
        const char* object =
            "INSERT INTO OBJECT (\"Cabinet Number\", \"Slot Position\", \"Device Address\", \"Function "
            "Flag\", "
            "\"DOV Address\", \"Tav Index\", \"Label Edit\", \"Label Text\") VALUES (?, ?, ?, ?, ?, ?, ?, ?)";
        for (const auto& row :
             std::vector<std::vector<db::Value>>{{1, 3, 1, "L", 1, 3, false, "smoke 1"},
                                                 {1, 3, 2, "L", 1, 4, false, "heat 2"},
                                                 {1, 3, 3, "A", 1, 4, false, "annunciator"},
                                                 {1, 5, 1, "L", 2, 65, false, "display"},
                                                 {1, 3, 0, "L", 1, 3, false, "address 0"},
                                                 {1, 3, 4, "L", 1, 113, false, "message"},
                                                 {1, 3, 5, "L", 1, 72, false, "guard"},
                                                 {1, 3, 6, "L", 1, 5, true, "edited"},
                                                 {255, 0, 9, "L", 0, 30, false, "network"},
                                                 {0, 0, 1, "G", 23, 78, false, "partition 1"}})
            test::Exec(project, object, row);
        test::Exec(
            project,
            "INSERT INTO MODULE (\"Cabinet Number\", \"Slot Position\", \"Device Address\", \"Loop Number\", "
            "\"Function Flag\") VALUES (1, 3, 2, 1, 'L')");
        test::Exec(
            project,
            "INSERT INTO RULE_IN (\"Rule Sequence\", \"Rule ID\", \"Cabinet Number\", \"Slot Position\", "
            "\"Device Address\", \"Function Flag\", \"DOV Address\") VALUES (1, 10, 1, 3, 1, 'L', 1), "
            "(2, 20, 1, 3, 1, 'L', 1), (3, 30, 1, 3, 2, 'L', 1)");
        test::Exec(
            project,
            "INSERT INTO RO_DEV (\"Rule Sequence\", \"Rule ID\", \"Sequence Number\", \"Cabinet Number\", "
            "\"Slot Position\", \"Device Address\", \"Function Flag\", \"DOV Address\") VALUES "
            "(1, 10, 1, 1, 5, 1, 'L', 2), (2, 20, 1, 1, 3, 2, 'L', 1), (2, 20, 2, 1, 3, 1, 'L', 1)");
    }

    // The tables of `project` still held open by this process.
    std::vector<std::string> OpenTables() {
        std::vector<std::string> open;
        for (const auto& e : fs::directory_iterator(project))
            if (db::Session::Default().IsTableInUse(e.path())) open.push_back(e.path().filename().string());
        return open;
    }

    fs::path project = temp / "PROJECT";
};

TEST_F(ProjectTablesTest, DetailCursorsFollowTheirMastersDownTheCabinetChain) {
    TProjectTables tables;
    ASSERT_TRUE(tables.InitializeTables(project)) << testing::PrintToString(test::Events(log));
    auto& cabinets = *tables.moBaseCabinetTable;
    auto& dov = *tables.moCabinetDovTable;
    auto& objects = *tables.moObjectTable;
    EXPECT_EQ(cabinets.FieldByName("Cabinet Number").AsInteger(), 1);
    EXPECT_EQ(Column(dov, "Slot Position"), (std::vector<std::int64_t>{3, 5}));  // only function flag 'L'
    dov.First();
    EXPECT_EQ(Column(objects, "Device Address"), (std::vector<std::int64_t>{0, 1, 2, 4, 5, 6}));
    // Pseudo points of the module, of any function flag: no address 0, no edited label, no group,
    // message or account objects.
    EXPECT_EQ(Column(*tables.moPseudoPointsObjectTable, "Device Address"),
              (std::vector<std::int64_t>{1, 2, 3}));
    // An object's rule inputs by the object index, the outputs of the current rule, and their objects.
    objects.First();
    objects.Next();  // address 1
    auto& inputs = *tables.moObjectRulesInputTable;
    EXPECT_EQ(Column(inputs, "Rule ID"), (std::vector<std::int64_t>{10, 20}));
    inputs.Last();
    EXPECT_EQ(Column(*tables.moObjectRulesDeviceTable, "Sequence Number"), (std::vector<std::int64_t>{1, 2}));
    tables.moObjectRulesDeviceTable->First();
    EXPECT_EQ(tables.moObjectRulesObjectTable->FieldByName("Label Text").AsString(), "heat 2");
    objects.Next();  // address 2: a loop module
    EXPECT_EQ(Column(*tables.moModuleTable, "Device Address"), (std::vector<std::int64_t>{2}));
    EXPECT_EQ(Column(*tables.moObjectRulesInputTable, "Rule ID"), (std::vector<std::int64_t>{30}));
    // A reader switches the objects to the other function flag and places them itself.
    objects.SetFilter("[Function Flag] = 'A'");
    EXPECT_EQ(Column(objects, "Device Address"), (std::vector<std::int64_t>{3}));
    dov.Next();
    EXPECT_EQ(Column(*tables.moDisplayTable, "Slot Position"), (std::vector<std::int64_t>{}));
    // A cabinet without rail modules empties every cursor below it.
    cabinets.Next();
    EXPECT_TRUE(dov.IsEmpty());
    EXPECT_TRUE(objects.IsEmpty());
    EXPECT_TRUE(tables.moModuleTable->IsEmpty());
    // The project's own pseudo points and its partitions.
    EXPECT_EQ(Column(*tables.moProjectPseudoPointObjectTable, "Device Address"),
              (std::vector<std::int64_t>{9}));
    EXPECT_EQ(Column(*tables.Group(GroupKind::Partition).ObjectTable, "Device Address"),
              (std::vector<std::int64_t>{1}));
    EXPECT_TRUE(tables.Group(GroupKind::InstrText).GroupsTable == nullptr);
    EXPECT_TRUE(tables.Group(GroupKind::TimeControl).DeviceTable == nullptr);
    // Read-only: nothing can be written through the reader.
    EXPECT_THROW(objects.Edit(), db::EDatabaseError);
    EXPECT_TRUE(tables.DestroyTables());
    EXPECT_TRUE(OpenTables().empty());
    EXPECT_TRUE(test::Events(log).empty());
    prompt.VerifyDone();
}

TEST_F(ProjectTablesTest, AMissingCursorTableIsLoggedAndEverythingOpenedIsReleased) {
    fs::remove(project / "KEL_PLX_DTL.DB");
    int pumped = 0;
    Library().SetMessagePump([&] { ++pumped; });
    TProjectTables tables;
    EXPECT_FALSE(tables.InitializeTables(project));
    EXPECT_EQ(test::Events(log),
              std::vector<std::string>{"Error #-1 has occurred in TProjectTables.InitializeTables:  "
                                       "Keypad Detail table object could not be created."});
    EXPECT_TRUE(OpenTables().empty());
    EXPECT_EQ(tables.moBaseCabinetTable, nullptr);
    EXPECT_EQ(tables.Group(GroupKind::And).ObjectTable, nullptr);
    EXPECT_GT(pumped, 40);                // the window stays live while the cursors close
    EXPECT_TRUE(tables.DestroyTables());  // a second release finds nothing to do
    prompt.VerifyDone();
}

TEST_F(ProjectTablesTest, AMissingGroupTableIsShownThenTheLaterKindsAreNotOpened) {
    fs::remove(project / "TIMECONT.DB");
    prompt.ExpectMessage(
        "Error #-1 has occurred in TProjectTables.InitializeTimeControlGroupTables:\r\n"
        "Time-Control-Groups table object could not be created.");
    prompt.ExpectMessage(
        "Error #-1 has occurred in TProjectTables.InitializeGroupTables:\r\n"
        "Time-Control-Group tables could not be initialized.");
    TProjectTables tables;
    EXPECT_FALSE(tables.InitializeTables(project));
    prompt.VerifyDone();
    const auto events = test::Events(log);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(
        events[2],
        "Error #-1 has occurred in TProjectTables.InitializeTables:  Group table initialization failed.");
    EXPECT_TRUE(OpenTables().empty());
}

TEST_F(ProjectTablesTest, RuleInputsWithoutTheirObjectIndexGiveTheSameRows) {
    // A project compiled before the rule inputs were indexed by object.
    test::Exec(project, "DROP INDEX \"RULE_IN.ByDevice\"");
    TProjectTables tables;
    ASSERT_TRUE(tables.InitializeTables(project));
    tables.moObjectTable->First();
    tables.moObjectTable->Next();
    EXPECT_EQ(Column(*tables.moObjectRulesInputTable, "Rule ID"), (std::vector<std::int64_t>{10, 20}));
}

// The objects whose rule cursors a comparison moves: those a rule input names (flags in any letter case),
// every object of a cabinet one of whose inputs has an empty key field, and in every cabinet the object an
// input of no cabinet names; the same with or without the rule inputs' object index.
TEST_F(ProjectTablesTest, ObjectsNoRuleNamesAreKnownWithoutMovingTheCursors) {
    test::Exec(project,
               "INSERT INTO RULE_IN (\"Rule Sequence\", \"Rule ID\", \"Cabinet Number\", \"Slot Position\", "
               "\"Device Address\", \"Function Flag\", \"DOV Address\") VALUES (4, 40, 2, 7, 8, 'a', 3), "
               "(5, 50, 3, 1, 1, 'L', NULL)");
    struct Case {
        int cabinet, slot, address;
        const char* flag;
        int dov;
        bool named;
    };
    const Case cases[] = {{1, 3, 1, "L", 1, true},  {1, 3, 2, "L", 1, true},  {1, 3, 4, "L", 1, false},
                          {1, 3, 1, "A", 1, false}, {1, 3, 1, "L", 2, false}, {2, 7, 8, "A", 3, true},
                          {2, 7, 8, "a", 3, true},  {2, 7, 9, "A", 3, false}, {1, 3, 2, "L", 1, true},
                          {3, 9, 9, "L", 0, true},  {4, 1, 1, "L", 1, false}};
    for (const bool indexed : {true, false}) {
        SCOPED_TRACE(indexed ? "indexed" : "without the index");
        if (!indexed) test::Exec(project, "DROP INDEX \"RULE_IN.ByDevice\"");
        {
            TProjectTables tables;
            ASSERT_TRUE(tables.InitializeTables(project));
            for (const Case& c : cases) {
                SCOPED_TRACE(testing::Message()
                             << c.cabinet << "/" << c.slot << "/" << c.address << c.flag << c.dov);
                EXPECT_EQ(tables.MayHaveRuleInputs(c.cabinet, c.slot, c.address, c.flag, c.dov), c.named);
            }
        }
        // An input of no cabinet may name its object in any cabinet.
        test::Exec(project,
                   "INSERT INTO RULE_IN (\"Rule Sequence\", \"Rule ID\", \"Slot Position\", \"Device "
                   "Address\", \"Function Flag\", \"DOV Address\") VALUES (6, 60, 1, 1, 'L', 1)");
        {
            TProjectTables tables;
            ASSERT_TRUE(tables.InitializeTables(project));
            EXPECT_TRUE(tables.MayHaveRuleInputs(4, 1, 1, "L", 1));
            EXPECT_TRUE(tables.MayHaveRuleInputs(1, 1, 1, "L", 1));
            EXPECT_FALSE(tables.MayHaveRuleInputs(4, 1, 2, "L", 1));
        }
        test::Exec(project, "DELETE FROM RULE_IN WHERE \"Cabinet Number\" IS NULL");
    }
}

// Every kept row of each rule table as it reads, field by field, with whether its object's message decodes.
std::string RowsAsText(TRuleRows& rows) {
    std::ostringstream out;
    for (TCachedRows* t : {&rows.Inputs, &rows.Devices, &rows.Patterns, &rows.Objects}) {
        out << t->Name() << "\n";
        for (std::size_t r = 0; r < t->RowCount(); ++r) {
            t->Show(static_cast<int>(r));
            for (int f = 0; f < t->FieldCount(); ++f) {
                const db::Field& field = t->Fields(f);
                out << (field.IsNull() ? std::string("null") : field.AsValue().AsText()) << ";";
            }
            const std::optional<bool> decodes = t->CheckedAt();
            out << (decodes ? (*decodes ? "decodes" : "does not decode") : "") << "\n";
        }
        t->Show(-1);
    }
    return out.str();
}

// The rule rows read beside the loading are those read where they are first needed, messages included,
// and always the directory's the tables show when they are needed: rows read ahead for another directory
// are dropped.
TEST_F(ProjectTablesTest, RuleRowsReadAheadAreThoseOfTheDirectoryShownWhenNeeded) {
    const db::Bytes decodable = helper::EncodeMessageBlob({{{0, {"instruction", "location"}}}});
    db::Bytes damaged = decodable;
    damaged.back() ^= 0xff;
    test::Exec(project, "UPDATE OBJECT SET \"Message\" = ? WHERE \"Label Text\" = 'display'", {decodable});
    test::Exec(project, "UPDATE OBJECT SET \"Message\" = ? WHERE \"Label Text\" = 'heat 2'", {damaged});
    const fs::path other = temp / "OTHER";
    test::MakeProject(other);
    fs::copy(project, other, fs::copy_options::overwrite_existing);
    test::Exec(other, "DELETE FROM RO_DEV WHERE \"Rule Sequence\" = 2");
    test::Exec(other, "UPDATE OBJECT SET \"Message\" = ? WHERE \"Label Text\" = 'heat 2'", {decodable});

    auto readWhenNeeded = [](const fs::path& dir) {
        TRuleRows rows;
        rows.Load(dir);
        return RowsAsText(rows);
    };
    const std::string own = readWhenNeeded(project), others = readWhenNeeded(other);
    ASSERT_NE(own, others);
    EXPECT_NE(own.find("does not decode"), std::string::npos);

    TProjectTables tables;
    ASSERT_TRUE(tables.InitializeTables(project));
    tables.ReadRuleRowsAhead();
    EXPECT_EQ(RowsAsText(tables.RuleRows()), own);
    ASSERT_TRUE(tables.InitializeTables(project));
    tables.ReadRuleRowsAhead();
    ASSERT_TRUE(tables.InitializeTables(other));
    EXPECT_EQ(RowsAsText(tables.RuleRows()), others);
}

// Tables destroyed while their rule rows are still being read hold none of their files afterwards.
TEST_F(ProjectTablesTest, TablesDestroyedWhileTheirRuleRowsAreReadAheadLeaveNoFileOpen) {
    {
        TProjectTables tables;
        ASSERT_TRUE(tables.InitializeTables(project));
        tables.ReadRuleRowsAhead();
        EXPECT_TRUE(tables.DestroyTables());
        EXPECT_TRUE(OpenTables().empty()) << testing::PrintToString(OpenTables());
        tables.ReadRuleRowsAhead();
    }
    EXPECT_TRUE(OpenTables().empty()) << testing::PrintToString(OpenTables());
}

}  // namespace
}  // namespace qor::compare
