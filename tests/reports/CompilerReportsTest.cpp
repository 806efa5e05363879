// The compiler messages and project history reports, their criteria lists and the Reports entries'
// checks.
#include <gtest/gtest.h>

#include "reports/CompilerReports.h"
#include "reports/ReportsFixture.h"
#include "rules/CompilerLog.h"
#include "workspace/ProjectHistory.h"

namespace qor::reports::test {
namespace {

using Strings = std::vector<std::string>;

// Fills the compiler message log or the project history and reads the result back through the
// criteria lists, the reports and the entry checks. Each test starts from the shared reports
// fixture, which opens project DEMO, version V1, with neither messages nor history. The second
// argument of the criteria functions chooses the source: false reads the compiler messages, true
// the history.
class CompilerReportsTest : public ReportsFixture {};

TEST_F(CompilerReportsTest, CriteriaListTheTypesAndPrioritiesThatExist) {
    rules::LogCompilerMessage("TAV_WORK", 1, "bad rule", "Rule Compile", 12);
    // A single type or priority is listed alone. "< All >" is put in front only when there are at
    // least two values to choose from.
    EXPECT_EQ(MessageTypes(context_, false), Strings{"Rule Compile"});
    EXPECT_EQ(MessagePriorities(context_, false, "Rule Compile"), Strings{"Errors"});
    rules::LogCompilerMessage("TAV_WORK", 2, "odd", "PRECOMPILE", 0);
    rules::LogCompilerMessage("TAV_WORK", 3, "fine", "Rule Compile", 0);
    EXPECT_EQ(MessageTypes(context_, false), (Strings{"< All >", "PRECOMPILE", "Rule Compile"}));
    // The priorities are in alphabetical order and not by level: levels 1, 2 and 3 print as
    // Errors, Warnings and Information, but Information comes before Warnings.
    EXPECT_EQ(MessagePriorities(context_, false, "< All >"),
              (Strings{"< All >", "Errors", "Information", "Warnings"}));
    // Rule Compile has messages of levels 1 and 3 only, so Warnings is left out although another
    // type has one.
    EXPECT_EQ(MessagePriorities(context_, false, "Rule Compile"),
              (Strings{"< All >", "Errors", "Information"}));
    EXPECT_TRUE(MessagePriorities(context_, false, "").empty());
}

TEST_F(CompilerReportsTest, MessagesAreFilteredByTypeAndPriorityWithTheLibraryText) {
    Add("TAV_GLOBAL", "MESSAGE.DB", {{"Message Number", 901}, {"Text", "Label not found"}});
    // Number 901 has a library text, which is printed above the logged text with a line break
    // between them. Number 0 in the next two calls has none, so only the logged text appears.
    rules::LogCompilerMessage("TAV_WORK", 1, "rule 4: LOBBY", "Rule Compile", 901);
    rules::LogCompilerMessage("TAV_WORK", 2, "unused", "Rule Compile", 0);
    // The apostrophe checks that a quote character in a message passes unchanged through the log
    // and the report.
    rules::LogCompilerMessage("TAV_WORK", 1, "it's broken", "PRECOMPILE", 0);

    ReportDocument all = CompilerMessagesReport(context_, "< All >", "< All >");
    EXPECT_EQ(all.title, "Compiler Messages");
    EXPECT_EQ(all.orientation, Orientation::Landscape);
    EXPECT_EQ(all.headerLabel, "Project: DEMO Version: V1");
    EXPECT_EQ(all.versionLabel, "Tav Version 03.02.01");
    // The rows keep the order in which they were logged. Sorting by type would put the PRECOMPILE
    // message first.
    EXPECT_EQ(Column(all, 2), (Strings{"Label not found\nrule 4: LOBBY", "unused", "it's broken"}));
    EXPECT_EQ(Column(all, 1), (Strings{"Errors", "Warnings", "Errors"}));
    EXPECT_EQ(Column(all, 5)[0], "901");

    EXPECT_EQ(Column(CompilerMessagesReport(context_, "Rule Compile", "Errors"), 2),
              Strings{"Label not found\nrule 4: LOBBY"});
    EXPECT_EQ(Column(CompilerMessagesReport(context_, "< All >", "Errors"), 0),
              (Strings{"Rule Compile", "PRECOMPILE"}));
    // The rule compiler's entry: its type and no priority; a type that matches nothing prints nothing.
    EXPECT_EQ(CompilerMessagesReport(context_, kRuleCompileType, "").Rows().size(), 2u);
    EXPECT_FALSE(CompilerMessagesReport(context_, "Acct Correlation", "").Prints());
}

TEST_F(CompilerReportsTest, HistoryIsTheOpenVersionsNewestFirstWithTheInstallationsName) {
    Add("TAV_GLOBAL", "ULCER.DB", {{"Name", "Site Office"}, {"Serial Number", "S-1"}});
    workspace::ProjectHistory history;
    history.Write({"S-1", "DEMO", "V1"}, workspace::kEventOpen, 3);
    // Version V2 is not the open one, so this row must not show up. The report would otherwise
    // have a fourth line.
    history.Write({"S-1", "DEMO", "V2"}, workspace::kEventOpen, 3);
    // Serial number S-9 has no row in the installation table. Its line is still listed, because
    // project and version match, but the name column stays blank.
    history.Write({"S-9", "DEMO", "V1"}, workspace::kEventSave, 3);
    history.Write({"S-1", "DEMO", "V1"}, workspace::kEventClose, 3);

    EXPECT_EQ(MessageTypes(context_, true), (Strings{"< All >", "CLOSE", "OPEN", "SAVE"}));
    EXPECT_EQ(MessagePriorities(context_, true, "OPEN"), Strings{"Information"});
    ReportDocument d = ProjectHistoryReport(context_, "< All >", "Information");
    EXPECT_EQ(d.title, "Project History");
    EXPECT_EQ(Column(d, 0), (Strings{"CLOSE", "SAVE", "OPEN"}));
    EXPECT_EQ(Column(d, 5), (Strings{"Site Office", "", "Site Office"}));
    EXPECT_EQ(Column(ProjectHistoryReport(context_, "SAVE", "< All >"), 0), Strings{"SAVE"});
    // An empty history still prints its page.
    EXPECT_TRUE(ProjectHistoryReport(context_, "DELETE", "").Prints());
}

TEST_F(CompilerReportsTest, EntriesStopWithTheirMessageOnAProjectWithoutWhatTheyReport) {
    struct Case {
        const char* entry;
        const char* message;
    };
    // Each entry meets a project that lacks just what it reports on, and has its own message for
    // that.
    const Case cases[] = {
        {"CompileReport", "There are not any compiler messages in current project."},
        {"EventHistory1", "There are not any history messages for current project."},
        {"LogicsReport", "There are not any logical groups available."},
        {"DOVReport", "There are not any cabinets in current project."},
        {"ObjectsUnlabeled1", "There are not any objects without labels."},
        {"miRulesandLabelsReport", "There are not any rules in the project."},
        {"miLabelsInRules", "There are not any rules in the project."},
        {"SecurityDevicesnotinaPartition1", "This project has no Partitions."},
    };
    // Both callbacks agree, so a refusal below can come only from what the project lacks.
    EntryChecks checks{[] { return true; }, [] { return true; }};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        // The expected message has to be registered before the call that shows it.
        prompt_.ExpectMessage(c.message).Kind(ui::MsgKind::Information);
        EXPECT_FALSE(RunEntryChecks(c.entry, checks));
    }
    // These entries have no such condition and go ahead even on this empty project.
    for (const char* open : {"CabinetsReport", "ProjectConfiguration1", "miObjectsNotInRules", "Objects"})
        EXPECT_TRUE(RunEntryChecks(open, checks)) << open;
    // One logged message is enough to turn the first case from refused to allowed.
    rules::LogCompilerMessage("TAV_WORK", 1, "x", "Rule Compile", 0);
    EXPECT_TRUE(RunEntryChecks("CompileReport", checks));
}

TEST_F(CompilerReportsTest, EntryChecksRunPrinterFirstAndAskAboutRulesOnlyForTheObjectReport) {
    std::vector<std::string> calls;
    bool printer = false, compiled = false;
    // The callbacks record their names and read the two flags by reference, so changing a flag
    // between calls changes the next answer.
    EntryChecks checks{[&] {
                           calls.push_back("printer");
                           return printer;
                       },
                       [&] {
                           calls.push_back("rules");
                           return compiled;
                       }};
    // The project has no compiler messages either, but the printer check fails first and ends the
    // run, so no message is expected here.
    EXPECT_FALSE(RunEntryChecks("CompileReport", checks));
    EXPECT_EQ(calls, Strings{"printer"});
    printer = true;
    calls.clear();
    // The printer now agrees and the rules callback still answers false, which alone stops the
    // object report.
    EXPECT_FALSE(RunEntryChecks("Objects", checks));
    EXPECT_EQ(calls, (Strings{"printer", "rules"}));
    calls.clear();
    // The rules flag is still false, yet this entry passes because it never asks.
    EXPECT_TRUE(RunEntryChecks("CabinetsReport", checks));
    EXPECT_EQ(calls, Strings{"printer"});
}

}  // namespace
}  // namespace qor::reports::test
