// Message-annunciation groups, routes and the rows of their two reports.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "objects/MsgAnnunciationGroups.h"
#include "objects/MsgAnnunciationReports.h"
#include "objects/MsgAnnunciationRouting.h"
#include "objects/ObjectsFixture.h"
#include "platform/db/Query.h"

namespace qor::objects::test {
namespace {

using db::Value;

// Shared ground for the annunciation tests: the static helpers write table rows directly, the code
// under test then works on those tables, and the results are read back as text or as a route
// matrix. Rows written this way skip the checks and number choice of `groups_` and `routes_`, so a
// test can set up states such as a route holding a group that does not exist. The fixed rows must
// exist first, which the constructor sees to.
class MsgAnnunciationTest : public ObjectsFixture {
  protected:
    // The first call has rows to add and so returns true. Every test therefore starts with group 0
    // and routes 0 and 1 in place, and its own rows must use group numbers from 1 and route
    // numbers from 2.
    MsgAnnunciationTest() { EXPECT_TRUE(AddMissingAnnunciationRows()); }

    static void Group(int id, const std::string& label) {
        Add("MSGANNUNCIATIONGROUPS.DB", {{"ID", id}, {"Label", label}});
    }
    // The matrix holds exactly the groups given. Unlike `routes_.Add`, nothing is set on its own,
    // so group 0 is in the route only if the test names it.
    static void Route(int id, const std::string& label, std::initializer_list<int> groups) {
        core::TMARoutingArray r;
        for (int g : groups) r.AddGroup(g);
        Add("MSGANNUNCIATIONROUTING.DB", {{"Routing ID", id},
                                          {"Routing Label", label},
                                          {"Routing Matrix", db::Bytes(r.Matrix.begin(), r.Matrix.end())}});
    }
    // One cabinet row carries up to three annunciators, the display and two ports, each with its
    // own group field. The port types are numbers looked up in PTR_TYPE.DB, which a test must fill
    // itself if it expects a description.
    static void Cabinet(int cab, const std::string& label, int lcd, int p1, int p2, int t1 = 1, int t2 = 1) {
        Add("CABINET.DB", {{"Cabinet Number", cab},
                           {"Cabinet Label", label},
                           {"LCDAnnunciationGroupID", lcd},
                           {"Port1AnnunciationGroupID", p1},
                           {"Port2AnnunciationGroupID", p2},
                           {"Port 1 Type", t1},
                           {"Port 2 Type", t2}});
    }
    static void Module(int cab, int slot, const std::string& flag, const std::string& type,
                       const std::string& label, int dovAddress = 0) {
        Add("DOV.DB", {{"Cabinet Number", cab},
                       {"Slot Position", slot},
                       {"Function Flag", flag},
                       {"Rail Segment", 1},
                       {"DOV Type", type},
                       {"DOV Label", label},
                       {"DOV Address", dovAddress}});
    }
    // An access-control module with its own object and keypads at the given indexes.
    static void Kel(int cab, int slot, int seq, int dovAddress, std::vector<std::pair<int, int>> keypads) {
        // The sequence number ties the tables together: KEL_3.DB maps cabinet and slot to `seq`,
        // and the keypad tables know only `seq` and the keypad index. Two modules in one test
        // therefore need different sequence numbers, or their keypads would mix.
        Module(cab, slot, "L", "Q-KEL", "Kel" + std::to_string(seq), dovAddress);
        Add("KEL_3.DB", {{"CABINET_NO", cab}, {"SLOT_NO", slot}, {"DOV_SEQ_NO", seq}});
        Object(cab, slot, 0, "KelObj" + std::to_string(seq), 0, 0, false, 1, dovAddress);
        for (auto [index, group] : keypads) {
            Add("KEL_PLX_DTL.DB",
                {{"DOV_SEQ_NO", seq}, {"DEV_INDEX_NO", index}, {"AnnunciationGroupID", group}});
            Add("KEL_DEVICE.DB", {{"DOV_SEQ_NO", seq},
                                  {"DEV_INDEX_NO", index},
                                  {"DEV_LABEL_STR", "Pad" + std::to_string(index)}});
            // A keypad's object sits at its index times 100, which is where the lists look for its
            // label: keypad 3 has device address 300, the last four digits of 04120300.
            Object(cab, slot, index * 100, "PadObj" + std::to_string(index));
        }
    }
    static void Object(int cab, int slot, int address, const std::string& label, int route = 0, int alt = 0,
                       bool picked = false, int tav = 1, int dovAddress = 0) {
        Add("OBJECT.DB", {{"Cabinet Number", cab},
                          {"Slot Position", slot},
                          {"Device Address", address},
                          {"Function Flag", "L"},
                          {"DOV Address", dovAddress},
                          {"Tav Index", tav},
                          {"Label Text", label},
                          {"AnnunciationRouteID", route},
                          {"AltAnnunciationRouteID", alt},
                          {"Is Selected Flag", picked}});
    }
    // Fields are joined by a colon and every row ends with a space, so expected strings need that
    // trailing space and an empty result is an empty string.
    static std::string Rows(const std::string& sql) {
        db::Query q("TAV_WORK", sql);
        q.Open();
        std::string out;
        for (q.First(); !q.Eof(); q.Next()) {
            for (int i = 0; i < q.FieldCount(); ++i) out += (i ? ":" : "") + q.Fields(i).AsString();
            out += " ";
        }
        return out;
    }
    // Loads through a new object, so the matrix comes from the stored row and not from anything
    // `routes_` may hold. The route must exist, because the result is dereferenced unchecked.
    static core::TMARoutingArray Matrix(int route) { return *MsgAnnunciationRoutes().Load(route); }

    MsgAnnunciationGroups groups_;
    MsgAnnunciationRoutes routes_;
};

TEST_F(MsgAnnunciationTest, AnOpenedProjectGetsThePoolAndBothFixedRoutesOnce) {
    EXPECT_EQ(Rows("SELECT \"ID\", \"Label\" FROM \"MSGANNUNCIATIONGROUPS.DB\""), "0:Annunciator_Pool ");
    EXPECT_EQ(Rows("SELECT \"Routing ID\", \"Routing Label\" FROM \"MSGANNUNCIATIONROUTING.DB\""),
              "0:All_Groups 1:No_Groups ");
    // Only group 0 has a row here, yet route 0 already contains 1, 128 and 255: its matrix is full
    // from the start, so groups added later belong to it without a write.
    for (int g : {0, 1, 128, 255}) {
        EXPECT_TRUE(Matrix(0).IsGroupSet(g)) << g;
        EXPECT_FALSE(Matrix(1).IsGroupSet(g)) << g;
    }
    // With all the fixed rows present a second call adds nothing and reports false, so opening a
    // project again does not duplicate them.
    EXPECT_FALSE(AddMissingAnnunciationRows());
    // Idle table files are let go first, so that the table can be deleted from under the session.
    db::Session::Default().ReleaseIdleFiles();
    std::filesystem::remove(installation_->Work() / "MSGANNUNCIATIONGROUPS.DB");
    EXPECT_FALSE(AddMissingAnnunciationRows());  // nothing to add to
}

TEST_F(MsgAnnunciationTest, NewGroupsTakeTheLowestFreeIdUntilAllAreTaken) {
    for (int g : {1, 2, 4}) Group(g, "G" + std::to_string(g));
    EXPECT_EQ(groups_.NewGroupId(), 3);
    // Group 4 is skipped because it was added above. Numbers 0 to 255 are then all taken, and no
    // number is returned instead of one past the matrix.
    for (int g = 3; g <= 255; ++g)
        if (g != 4) Group(g, "G" + std::to_string(g));
    EXPECT_EQ(groups_.NewGroupId(), std::nullopt);
}

TEST_F(MsgAnnunciationTest, GroupLabelsAreCheckedWithoutRegardToCase) {
    Group(1, "Lobby");
    struct Case {
        std::string label;
        bool rename;
        LabelProblem problem;
        std::string tail;
    };
    // The rename flag changes only the wording of a clash, not the rule. In the last case the
    // empty tail matches any message, so only the problem code is tested there.
    for (const auto& c : std::vector<Case>{{"", false, LabelProblem::Empty, "Label."},
                                           {"LOBBY", false, LabelProblem::Exists, "was not added!"},
                                           {"lobby", true, LabelProblem::Exists, "label was not changed!"},
                                           {"Stairs", true, LabelProblem::None, ""}}) {
        const auto check = groups_.CheckLabel(c.label, c.rename);
        EXPECT_EQ(check.problem, c.problem) << c.label;
        EXPECT_TRUE(check.message.ends_with(c.tail)) << check.message;
    }
    // The group's own row counts as a clash too: a label cannot be changed to itself in another
    // case.
    EXPECT_EQ(groups_.Rename(1, "LOBBY").problem, LabelProblem::Exists);
    // Each # is replaced by the number, not just the first, so Floor#_# with 7 becomes Floor7_7.
    EXPECT_EQ(groups_.Add(7, ReplaceHash("Floor#_#", 7)).problem, LabelProblem::None);
    EXPECT_EQ(Rows("SELECT \"Label\" FROM \"MSGANNUNCIATIONGROUPS.DB\" WHERE \"ID\" = 7"), "Floor7_7 ");
}

TEST_F(MsgAnnunciationTest, AReusedGroupNumberStartsInNoUserRoute) {
    // Route 2 still holds group 7 although no such group exists. Adding the group must clear that
    // bit, or the new group would silently inherit the old membership; its neighbours 0 and 255
    // must survive.
    Route(2, "R2", {0, 7, 255});
    ASSERT_EQ(groups_.Add(7, "Seven").problem, LabelProblem::None);
    EXPECT_FALSE(Matrix(2).IsGroupSet(7));
    EXPECT_TRUE(Matrix(2).IsGroupSet(0));
    EXPECT_TRUE(Matrix(2).IsGroupSet(255));
    EXPECT_TRUE(Matrix(0).IsGroupSet(7));  // the fixed route is left alone
}

TEST_F(MsgAnnunciationTest, ListsShowEachKindWithItsAddressFormat) {
    Group(3, "Three");
    AddTo("TAV_GLOBAL", "PTR_TYPE.DB", {{"Printer Type", 1}, {"Printer Type Description", "Printer"}});
    Cabinet(4, "North", 3, 3, 3, 1, 11);
    Module(4, 1, "A", "Q-LCD", "Front");
    // Slot 6 and module address 12 differ on purpose: the listed address 04120300 is built from
    // cabinet 4, module address 12 and device address 300, not from the slot.
    Kel(4, 6, 9, 12, {{3, 3}});
    std::vector<std::vector<std::string>> texts;
    for (const auto& e : groups_.Annunciators(3)) texts.push_back({e.texts.begin(), e.texts.end()});
    EXPECT_EQ(texts, (std::vector<std::vector<std::string>>{{"1", "04320000", "North", "Q-LCD", "Front"},
                                                            {"2", "04", "North", "<port 1>", "Printer"},
                                                            {"2", "04", "North", "<port 2>", "Undefined"},
                                                            {"3", "04120300", "North", "KelObj9", "Pad3"}}));
    auto entries = groups_.Annunciators(3);
    // Sorts by the fifth text, descending: Undefined, Printer, Pad3, Front.
    SortAnnunciators(entries, 4, false);
    EXPECT_EQ(entries.front().texts[4], "Undefined");
    EXPECT_EQ(entries.back().texts[4], "Front");
}

TEST_F(MsgAnnunciationTest, DeletingAGroupSendsItsAnnunciatorsToThePoolAndLeavesEveryRoute) {
    Group(3, "Three");
    Group(5, "Five");
    Route(2, "R2", {3, 5});
    Route(3, "R3", {3});
    Cabinet(1, "C1", 3, 3, 5);
    Kel(1, 5, 1, 1, {{1, 3}, {2, 3}, {3, 5}});
    // The display and port 1 fall back to group 0 while port 2 keeps group 5; keypads 1 and 2 do
    // the same and keypad 3 stays. Both routes lose group 3, which leaves route 3 empty but still
    // present.
    groups_.Delete(3);
    EXPECT_EQ(
        Rows("SELECT \"LCDAnnunciationGroupID\", \"Port1AnnunciationGroupID\", \"Port2AnnunciationGroupID\" "
             "FROM \"CABINET.DB\""),
        "0:0:5 ");
    EXPECT_EQ(Rows("SELECT \"AnnunciationGroupID\" FROM \"KEL_PLX_DTL.DB\" ORDER BY \"DEV_INDEX_NO\""),
              "0 0 5 ");
    EXPECT_FALSE(Matrix(2).IsGroupSet(3));
    EXPECT_TRUE(Matrix(2).IsGroupSet(5));
    EXPECT_FALSE(Matrix(3).IsGroupSet(3));
    EXPECT_EQ(Rows("SELECT \"ID\" FROM \"MSGANNUNCIATIONGROUPS.DB\""), "0 5 ");
    groups_.Delete(0);  // the pool stays
    EXPECT_EQ(Rows("SELECT \"ID\" FROM \"MSGANNUNCIATIONGROUPS.DB\""), "0 5 ");
}

TEST_F(MsgAnnunciationTest, MovingMovesDisplaysPortsAndKeypads) {
    Group(3, "Three");
    Group(5, "Five");
    Cabinet(1, "C1", 3, 0, 3);
    Kel(1, 5, 1, 1, {{1, 3}, {2, 0}});
    // The display, port 2 and keypad 1 are in group 3 and move, giving the three entries of group
    // 5. Port 1 and keypad 2 are in the pool and stay there.
    groups_.MoveAll(3, 5);
    EXPECT_TRUE(groups_.Annunciators(3).empty());
    EXPECT_EQ(groups_.Annunciators(5).size(), 3u);
    EXPECT_EQ(
        Rows("SELECT \"LCDAnnunciationGroupID\", \"Port1AnnunciationGroupID\", \"Port2AnnunciationGroupID\" "
             "FROM \"CABINET.DB\""),
        "5:0:5 ");
    // The selected ones only: port 2 and the keypad back to the pool.
    groups_.Move({{2, 2, 1, ""}, {3, 1, 1, ""}}, 0);
    // The first number of each moved entry is the kind shown in the lists: 2 for a port, 3 for a
    // keypad.
    EXPECT_EQ(Rows("SELECT \"Port2AnnunciationGroupID\" FROM \"CABINET.DB\""), "0 ");
    EXPECT_EQ(Rows("SELECT \"AnnunciationGroupID\" FROM \"KEL_PLX_DTL.DB\" ORDER BY \"DEV_INDEX_NO\""),
              "0 0 ");
}

TEST_F(MsgAnnunciationTest, RouteMatricesHoldGroupsFromTheLastByteOn) {
    Group(255, "Last");
    const auto added = routes_.Add("Route#");
    ASSERT_EQ(added.id, 2);
    EXPECT_EQ(Rows("SELECT \"Routing Label\" FROM \"MSGANNUNCIATIONROUTING.DB\" WHERE \"Routing ID\" = 2"),
              "Route2 ");
    for (int g : {0, 255}) EXPECT_TRUE(Matrix(2).IsGroupSet(g));  // a new route has every group
    EXPECT_FALSE(Matrix(2).IsGroupSet(1));                        // and no group that does not exist
    core::TMARoutingArray groups;
    for (int g : {0, 9, 255}) groups.AddGroup(g);
    routes_.SaveGroups(2, groups);
    routes_.SaveGroups(1, groups);  // fixed routes are not written
    // Group g lies in byte 31 - g / 8, at bit g % 8. So group 0 is bit 0 of byte 31 (0x01), group
    // 9 is bit 1 of byte 30 (0x02) and group 255 is bit 7 of byte 0 (0x80).
    const auto m = Matrix(2).Matrix;
    EXPECT_EQ(m[31], 0x01);
    EXPECT_EQ(m[30], 0x02);
    EXPECT_EQ(m[0], 0x80);
    EXPECT_FALSE(Matrix(1).IsGroupSet(0));
}

TEST_F(MsgAnnunciationTest, RouteLabelsClashWithTheirOwnInAnotherCase) {
    ASSERT_TRUE(routes_.Add("Upper").id);
    const auto check = routes_.Rename(2, "UPPER");
    EXPECT_EQ(check.problem, LabelProblem::Exists);
    EXPECT_TRUE(check.message.ends_with("was not changed!"));
    EXPECT_EQ(routes_.Add("").check.problem, LabelProblem::Empty);
    // A fixed route refuses any new label, and reports it as an existing one although no route is
    // called Other.
    EXPECT_EQ(routes_.Rename(0, "Other").problem, LabelProblem::Exists);
    // Routes 0 to 2 exist already, so this takes every remaining number below the limit and the
    // next `Add` returns no id.
    for (int r = 3; r < kMaxAnnunciationRoutes; ++r) Route(r, "R" + std::to_string(r), {});
    EXPECT_EQ(routes_.Add("Full").id, std::nullopt);
}

TEST_F(MsgAnnunciationTest, TheRouteListPutsTheFixedRoutesFirst) {
    // Routes 0 and 1 lead by number, even though Zed would sort last. The others follow by label
    // without regard to case: a case-sensitive sort would put beta after Gamma and give 2, 4, 3.
    const auto order = RouteListOrder({{3, "beta"}, {0, "Zed"}, {2, "Alpha"}, {1, "Aaa"}, {4, "Gamma"}});
    std::vector<int> ids;
    for (const auto& r : order) ids.push_back(r.id);
    EXPECT_EQ(ids, (std::vector<int>{0, 1, 2, 3, 4}));
}

class RouteDeleteTest : public MsgAnnunciationTest {
  protected:
    // Each route holds only the group of its own number, so after a renumbering the matrix still
    // tells which route it came from. The objects use route 3 once as primary and once as
    // alternate.
    RouteDeleteTest() {
        for (int r = 2; r <= 6; ++r) Route(r, "R" + std::to_string(r), {r});
        Object(1, 1, 1, "uses3", 3, 5);
        Object(1, 1, 2, "uses5", 5, 3);
        Object(1, 1, 3, "uses2", 2, 6);
    }
    // Puts routes and object references into one string, split by a bar, so that a single
    // comparison covers both tables. Objects come in device address order.
    static std::string State() {
        return Rows(
                   "SELECT \"Routing ID\", \"Routing Label\" FROM \"MSGANNUNCIATIONROUTING.DB\" ORDER BY 1") +
               "| " +
               Rows(
                   "SELECT \"AnnunciationRouteID\", \"AltAnnunciationRouteID\" FROM \"OBJECT.DB\" ORDER BY "
                   "\"Device Address\"");
    }
};

TEST_F(RouteDeleteTest, DeletingAMiddleRouteRenumbersRoutesAndBothObjectFields) {
    routes_.Delete(3);
    // Route 3 goes, and 4, 5 and 6 each move down by one. In the objects 3 becomes 0 and higher
    // numbers drop by one: 3/5 turns into 0/4, 5/3 into 4/0 and 2/6 into 2/5, while route 2 is
    // untouched.
    EXPECT_EQ(State(), "0:All_Groups 1:No_Groups 2:R2 3:R4 4:R5 5:R6 | 0:4 4:0 2:5 ");
    EXPECT_TRUE(Matrix(4).IsGroupSet(5));  // the matrix moves with its route
}

TEST_F(RouteDeleteTest, AFailedDeletionChangesNothing) {
    const auto before = State();
    db::Session::Default().ReleaseIdleFiles();
    // A damaged object table: it has lost its alternate route column.
    std::filesystem::remove(installation_->Work() / "OBJECT.DB");
    db::CreateTable(installation_->Work() / "OBJECT.DB",
                    db::MakeTable("OBJECT.DB", {db::Short("AnnunciationRouteID")}, {}));
    EXPECT_THROW(routes_.Delete(3), std::exception);
    // Only the part before the bar is compared, since the object table was replaced by the test
    // itself. The route table must be as it was although the deletion failed on the objects.
    EXPECT_EQ(Rows("SELECT \"Routing ID\", \"Routing Label\" FROM \"MSGANNUNCIATIONROUTING.DB\" ORDER BY 1"),
              before.substr(0, before.find('|')));
}

// ------------------------------------------------------------------------------------------ reports

class MembershipTest : public MsgAnnunciationTest {
  protected:
    MembershipTest() {
        Group(2, "Two");
        for (auto [type, text] : std::vector<std::pair<int, std::string>>{{1, "Printer"}, {2, "Gateway"}})
            AddTo("TAV_GLOBAL", "PTR_TYPE.DB", {{"Printer Type", type}, {"Printer Type Description", text}});
        // Port 1 is in group 2 with type 2, the display and port 2 are in the pool, and port 2 has
        // type 1. Cabinet 2 has its display field set to group 2 but gets no display module, so
        // that field must produce no row.
        Cabinet(1, "C1", 0, 2, 0, 2, 1);
        Module(1, 1, "A", "Q-LCD", "Lcd1", 1);
        Object(1, 1, 0, "Cpu1");
        Kel(1, 4, 11, 4, {{1, 2}});
        Kel(1, 5, 12, 5, {{3, 2}});
        Cabinet(2, "C2", 2, 0, 0, 5, 0);
        Module(2, 1, "A", "Q-SW", "Sw2");
        Kel(2, 3, 21, 3, {{2, 0}});
    }
    // Writes each row as group/cabinet/kind/type/keypad. The kind is 0 for a display, the port
    // number for a port and a letter for a keypad's module.
    static std::string Text(const std::vector<MembershipRow>& rows) {
        std::string out;
        for (const auto& r : rows)
            out += std::to_string(r.group) + "/" + std::to_string(r.cabinet) + "/" + r.kind + "/" + r.type +
                   "/" + std::to_string(r.keypad) + " ";
        return out;
    }
};

TEST_F(MembershipTest, AllGroupsListDisplaysListedPortsAndKeypadsByCabinet) {
    // Cabinet 1: the display in the pool, port 1 (type 2) not listed, port 2 (printer) in the pool;
    // keypads of its two modules are A and B; cabinet 2's module starts again at A; cabinet 2's
    // switch module is no display and its port types are not in the library.
    EXPECT_EQ(Text(BuildMembershipRows(kAllAnnunciationGroups)),
              "0/1/0/Q-LCD/0 0/1/2/1/0 0/2/A/PLAVEX/2 2/1/A/PLAVEX/1 2/1/B/PLAVEX/3 ");
}

TEST_F(MembershipTest, OneGroupListsItsPortsWhateverTheirType) {
    // Port 1 of type 2 appears here, while the list of all groups leaves it out. The keypads are
    // still lettered by module: A for the one in slot 4, B for the one in slot 5.
    EXPECT_EQ(Text(BuildMembershipRows(2)), "2/1/1/2/0 2/1/A/PLAVEX/1 2/1/B/PLAVEX/3 ");
    const auto report = MembershipReport(2, {"P", "1", "Tav", "01.02.03"});
    std::vector<std::vector<std::string>> details;
    for (const auto& l : report.lines)
        if (l.kind == core::ReportLineKind::Detail) details.push_back(l.cells);
    EXPECT_EQ(details,
              (std::vector<std::vector<std::string>>{{"Gateway", "01000000", "C1", "<Port 1>", ""},
                                                     {"PLAVEX", "01040100", "C1", "Kel11", "PadObj1"},
                                                     {"PLAVEX", "01050300", "C1", "Kel12", "PadObj3"}}));
    EXPECT_EQ(report.lines[2].cells[0], "Message Annunciation Display Group: Two");
    // Group 5 has no row and no members; the report is still built, just without detail lines.
    EXPECT_FALSE(MembershipReport(5, {}).HasDetail());
}

TEST_F(MembershipTest, TheCompilersScratchModuleTableIsNeverTouched) {
    // The temporary folder has a table of the same name as the project's module table. The report
    // must work without writing there, so the file is compared byte for byte before and after.
    const auto scratch = installation_->Temp() / "DOV.DB";
    db::CreateTable(scratch, db::MakeTable("DOV.DB", {db::Short("Cabinet Number")}, {}));
    AddTo("TAV_TEMP", "DOV.DB", {{"Cabinet Number", 42}});
    db::Session::Default().ReleaseIdleFiles();
    auto bytes = [&] {
        return (std::stringstream() << std::ifstream(scratch, std::ios::binary).rdbuf()).str();
    };
    const std::string before = bytes();
    MembershipReport(kAllAnnunciationGroups, {});
    db::Session::Default().ReleaseIdleFiles();
    EXPECT_EQ(bytes(), before);
}

TEST(CorrelationLayout, ColumnsFollowTheLongestLabel) {
    struct Case {
        std::size_t longest;
        int columns;
        std::size_t width;
    };
    // The cases sit on both sides of each limit: up to 24 characters give 5 columns of 27, up to
    // 30 give 4 of 33, and 31 gives 3 of 45. A full line thus stays between 132 and 135
    // characters.
    for (const auto& c : std::vector<Case>{{24, 5, 27}, {25, 4, 33}, {30, 4, 33}, {31, 3, 45}}) {
        const int columns = CorrelationColumns(c.longest);
        EXPECT_EQ(columns, c.columns) << c.longest;
        // One label more than a line holds, so the second line has a single cell, which is padded
        // to the full column width as well.
        std::vector<std::string> labels(static_cast<std::size_t>(columns) + 1, "x");
        const auto lines = GroupMembershipLines(labels, columns);
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0].size(), c.width * static_cast<std::size_t>(columns));
        EXPECT_EQ(lines[1], "x" + std::string(c.width - 1, ' '));
    }
    EXPECT_EQ(GroupMembershipLines({}, 5), std::vector<std::string>{"No Routing"});
}

TEST_F(MsgAnnunciationTest, CorrelationBlocksFollowThePrimaryOrAlternateRoute) {
    Group(1, "Lobby");
    Group(2, "Stairs");
    Route(2, "Both", {1, 2});
    // The object row keeps module address 0, so the 07 in 01070012 has to come from this module
    // row, found through cabinet 1 and slot 3.
    Module(1, 3, "L", "Q-LOOP", "Loop", 7);
    AddTo("TAV_GLOBAL", "DEV_TYPE.DB", {{"Tav Index", 1}, {"CCU Index", 1}, {"Device Type", "SMOKE"}});
    Object(1, 3, 12, "Picked", 2, 1, true);
    Object(1, 3, 13, "NotPicked", 2, 2, false);
    const auto primary = BuildCorrelationBlocks(false);
    ASSERT_EQ(primary.size(), 1u);
    EXPECT_EQ(primary[0].address, "01070012");
    EXPECT_EQ(primary[0].deviceType, "SMOKE");
    EXPECT_EQ(primary[0].routeLabel, "Both");
    // Both labels are filled up to 27 characters, the width for 5 columns; columns without a label
    // add nothing. The pool is not listed because route 2 does not contain group 0.
    EXPECT_EQ(primary[0].groupLines, std::vector<std::string>{std::string("Lobby") + std::string(22, ' ') +
                                                              "Stairs" + std::string(21, ' ')});
    const auto alternate = BuildCorrelationBlocks(true);
    EXPECT_EQ(alternate[0].routeLabel, "No_Groups");
    EXPECT_EQ(alternate[0].groupLines, std::vector<std::string>{"No Routing"});
    const auto report = CorrelationReport(true, {});
    EXPECT_EQ(report.lines[5].cells[0], "Alt Msg Annunciation Label:");
}

TEST_F(MsgAnnunciationTest, ShiftClicksPickTheRowsUpToTheAnchor) {
    AddTo("TAV_GLOBAL", "DEV_TYPE.DB", {{"Tav Index", 1}, {"CCU Index", 1}, {"Device Type", "SMOKE"}});
    for (int a = 1; a <= 8; ++a) Object(1, 2, a, "O" + std::to_string(a));
    CorrelationPicker picker;
    const ObjectScope all;
    // Reads the rows anew each time, so the string shows the stored picks and not the older `rows`
    // copy passed to `PickRange`.
    auto picked = [&] {
        std::string s;
        for (const auto& r : picker.Rows(all)) s += r.picked ? '1' : '0';
        return s;
    };
    auto rows = picker.Rows(all);
    picker.SetPick(rows[2], true);  // row 3 is the anchor
    // The clicked row is given by its index from 0: a click on 6 adds rows 3 to 6 to the anchor at
    // 2. The next click, on 0, goes upwards and adds 0 and 1 without dropping the earlier picks.
    picker.PickRange(rows, rows[2].Key(), 6, true);
    EXPECT_EQ(picked(), "00111110");
    picker.PickRange(rows, rows[2].Key(), 0, true);
    EXPECT_EQ(picked(), "11111110");
    picker.PickRange(rows, rows[2].Key(), 2, false);  // on the anchor itself: nothing
    EXPECT_EQ(picked(), "11111110");
    ObjectScope module;
    module.cabinet = 1;
    module.slot = 2;
    module.functionFlag = "L";
    module.tavIndex = 1;
    // All eight objects match this cabinet, slot, flag and index, so clearing the module's picks
    // leaves none.
    picker.PickAll(module, false);
    EXPECT_FALSE(picker.AnyPicked());
    picker.PickAll(all, true);
    EXPECT_EQ(picked(), "11111111");
    ObjectScope none;
    // An impossible scope returns no rows even though its other fields are unset, which by
    // themselves would mean every object.
    none.impossible = true;
    EXPECT_TRUE(picker.Rows(none).empty());
    picker.ClearAllPicks();
    EXPECT_FALSE(picker.AnyPicked());
}

}  // namespace
}  // namespace qor::objects::test
