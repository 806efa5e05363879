// Export readiness: gateway, rules and panel database checks from the file times, and the report.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/PanelBuildOutput.h"
#include "core/RuleCompileOutput.h"
#include "platform/db/Schema.h"
#include "platform/db/Table.h"
#include "platform/db/TableDefs.h"
#include "workspace/ProjectStatus.h"
#include "workspace/WorkspaceFixture.h"

namespace qor::workspace {
namespace {

namespace fsys = std::filesystem;

// Members are initialised in declaration order, which matters here: dir comes from the
// installation and status is built on dir.
struct ProjectStatusTest : ::testing::Test {
    test::WorkspaceInstallation installation;
    fsys::path dir = installation.inst.Work();
    TProjectStatus status{dir};
    // Ten hours back keeps the offsets used below in the past; the largest, 4, still lies six
    // hours before now.
    const fsys::file_time_type base = fsys::file_time_type::clock::now() - std::chrono::hours(10);

    // A file whose last write lies `hours` after the base time.
    void Touch(const std::string& name, int hours) {
        // Creates the file only when it is absent, so an existing one keeps its content. The
        // temporary stream closes at the end of this statement, before the time is set; a later
        // close could write and move the time again.
        if (!fsys::exists(dir / name)) std::ofstream(dir / name) << name;
        fsys::last_write_time(dir / name, base + std::chrono::hours(hours));
    }
    // Replaces the cabinet table on each call and numbers the rows from 1, so {{1, 2}, {11, 0}}
    // gives cabinet 2 a first port of type 11.
    void Cabinets(std::vector<std::pair<int, int>> ports) {
        db::CreateTable(dir,
                        db::MakeTable("CABINET.DB", {db::Short("Cabinet Number"), db::Short("Port 1 Type"),
                                                     db::Short("Port 2 Type")}),
                        true);
        db::Table t(dir.string(), "CABINET.DB");
        t.Open();
        int n = 0;
        for (auto [p1, p2] : ports) {
            t.Append();
            t.FieldByName("Cabinet Number").SetAsInteger(++n);
            t.FieldByName("Port 1 Type").SetAsInteger(p1);
            t.FieldByName("Port 2 Type").SetAsInteger(p2);
            t.Post();
        }
        t.Close();
    }
    // Writes the report, then returns its messages in table order, which lets the tests check
    // lines by index.
    std::vector<std::string> Report(const std::string& name) {
        status.WriteStatusReport(name);
        std::vector<std::string> lines;
        db::Table t("TAV_TEMP", "MSG_LIST.DB");
        t.Open();
        for (t.First(); !t.Eof(); t.Next()) lines.push_back(t.FieldByName("Message").AsString());
        t.Close();
        return lines;
    }
};

// Here 0 means ready and 1 means not. Port types 10 and 11 satisfy the check on either port, while
// 1, 2, 3 and 6 do not.
TEST_F(ProjectStatusTest, GatewayNeedsTheEcpTableAndAGatewayPort) {
    EXPECT_EQ(TProjectStatus::StatusText(0), "OK for Export");
    EXPECT_EQ(TProjectStatus::StatusText(8), "PROJECT CANNOT BE EXPORTED!");
    EXPECT_EQ(TProjectStatus::StatusText(9), "");
    Cabinets({{1, 2}, {11, 0}});
    // The port of type 11 is already there, so the missing table alone causes this result.
    EXPECT_EQ(status.CheckGateway(), 1);  // no ECP.DB
    Touch("ECP.DB", 0);
    EXPECT_EQ(status.CheckGateway(), 0);  // cabinet 2, port 1 of type 11
    Cabinets({{1, 2}, {3, 10}});
    EXPECT_EQ(status.CheckGateway(), 0);
    Cabinets({{1, 2}, {3, 6}});
    EXPECT_EQ(status.CheckGateway(), 1);
    EXPECT_EQ(status.GetCabinetCount(), 2);
}

// The passing order is rules text at hour 1, both rule tables at 2 and RO_DEV.DB at 3. Moving the
// text to hour 4 makes it newer than its output and breaks the chain.
TEST_F(ProjectStatusTest, RulesCompiledFollowsTheChainOfFileTimes) {
    // With no text there is nothing to compile, so this is true; the absence of rules is reported
    // by CheckRulesPresent instead.
    EXPECT_TRUE(status.RulesCompiled());  // no rules text
    EXPECT_EQ(status.CheckRulesPresent(), TProjectStatus::kNoRules);
    Touch("PROJRULE.TXT", 1);
    EXPECT_FALSE(status.RulesCompiled());
    EXPECT_EQ(status.CheckRulesPresent(), 0);
    Touch("RULE.DB", 2);
    Touch("RULE_IN.DB", 2);
    Touch("RO_DEV.DB", 3);
    EXPECT_TRUE(status.RulesCompiled());
    Touch("PROJRULE.TXT", 4);  // edited after the compile
    EXPECT_FALSE(status.RulesCompiled());
}

// The file times are the same as in the passing chain above, so only the started mark can turn the
// answer to false, and finishing restores it without touching a file.
TEST_F(ProjectStatusTest, RulesOfACompileThatNeverFinishedAreNotCompiled) {
    Touch("PROJRULE.TXT", 1);
    Touch("RULE.DB", 2);
    Touch("RULE_IN.DB", 2);
    Touch("RO_DEV.DB", 3);
    core::MarkRuleCompileStarted(dir);  // a compile killed after its rows were partly written
    EXPECT_FALSE(status.RulesCompiled());
    core::MarkRuleCompileFinished(dir);
    EXPECT_TRUE(status.RulesCompiled());
}

TEST_F(ProjectStatusTest, ReportAndConversionOfThreeCabinets) {
    Cabinets({{1, 0}, {1, 0}, {1, 0}});
    Touch("ASM.DB", 1);
    Touch("RO_DEV.DB", 2);
    Touch("CAB1.BIN", 3);
    Touch("CAB2.BIN", 3);
    EXPECT_FALSE(status.DatabasesConverted());
    auto lines = Report("ALPHA");
    // An assertion that stops the test, since the lines are indexed right after it.
    ASSERT_EQ(lines.size(), 8u);
    // The zero date stands for a project with no creation event on record.
    EXPECT_EQ(lines[0], "Project Created: 0000-00-00 00:00:00");
    EXPECT_EQ(lines[1], "Q-HEB (Message/Channel) change: " + DateTimeText(base + std::chrono::hours(1)));
    EXPECT_EQ(lines[2], "ERROR:Missing SOUNDMSG.DB file!");
    EXPECT_EQ(lines[3], "ERROR:Missing SENSOR.DB file!");
    EXPECT_EQ(lines[4], "ERROR:Missing MODULE.DB file!");
    EXPECT_EQ(lines[5], "Rules Compile: " + DateTimeText(base + std::chrono::hours(2)));
    // The time comes from the two cabinet files that exist; the third is missing, which adds the
    // error line after it.
    EXPECT_EQ(lines[6], "DB Conversion: " + DateTimeText(base + std::chrono::hours(3)));
    EXPECT_EQ(lines[7], "ERROR:DB Conversion: Never completed or cabinets added!");

    // All three files now exist, so the count no longer explains the failure and the last message
    // changes.
    Touch("CAB3.BIN", 1);  // older than CAB1 and than the rules: a conversion that stopped
    EXPECT_FALSE(status.DatabasesConverted());
    EXPECT_EQ(Report("ALPHA").back(), "ERROR:DB Conversion: Last conversion failed or cancelled");
    Touch("CAB3.BIN", 3);
    EXPECT_TRUE(status.DatabasesConverted());
    // Only the conversion error disappears, from 8 lines to 7; the three missing table errors
    // remain and do not affect DatabasesConverted.
    EXPECT_EQ(Report("ALPHA").size(), 7u);  // emptied first, nothing wrong at the end
    // A build that stopped half way left its mark, whatever the files' times say.
    core::MarkBuildUnfinished(dir, {{1, 4}});
    EXPECT_FALSE(status.DatabasesConverted());
    EXPECT_EQ(Report("ALPHA").back(), "ERROR:DB Conversion: Last conversion failed or cancelled");
    // An empty list removes the mark, and the unchanged file times count again.
    core::MarkBuildUnfinished(dir, {});
    EXPECT_TRUE(status.DatabasesConverted());

    // Creation events sit in one table shared by projects, so the report must pick by project
    // name: ALPHA gets this date and BETA keeps the zeros.
    db::Table events("TAV_GLOBAL", "PREVENT.DB");
    events.Open();
    events.Append();
    events.FieldByName("Project Name").SetAsString("ALPHA");
    events.FieldByName("Type").SetAsString("CREATE");
    events.FieldByName("Date").SetAsDate({2024, 5, 6});
    events.FieldByName("Time").SetAsTime({7, 8, 9, 0});
    events.Post();
    events.Close();
    EXPECT_EQ(Report("ALPHA").front(), "Project Created: 2024-05-06 07:08:09");
    EXPECT_EQ(Report("BETA").front(), "Project Created: 0000-00-00 00:00:00");
}

// Without a cabinet table the count is 0 and no cabinet awaits a file, so DatabasesConverted is
// true. That does not mean a conversion ran: the report still ends with the "Never performed"
// error.
TEST_F(ProjectStatusTest, NoCabinetFileCountsAsNoCabinet) {
    EXPECT_EQ(status.GetCabinetCount(), 0);
    EXPECT_TRUE(status.DatabasesConverted());
    EXPECT_EQ(Report("ALPHA").back(), "ERROR:DB Conversion: Never performed!");
}

}  // namespace
}  // namespace qor::workspace
