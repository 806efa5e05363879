// The report preview, its saves and the criteria dialogs and menu entries, offscreen with scripted answers.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolBar>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "core/Subsystems.h"
#include "reports/ObjectReports.h"
#include "reports/ReportsFixture.h"
#include "reports/forms/CriteriaForms.h"
#include "reports/forms/FormsRegistration.h"
#include "reports/forms/ReportPreview.h"
#include "rules/CompilerLog.h"
#include "support/QtApp.h"
#include "support/TempDir.h"

namespace qor::reports::test {
namespace {

using Strings = std::vector<std::string>;

// Binary mode keeps each "\r\n" as it stands on disk, which the exact CSV comparison below depends
// on. A file that cannot be opened yields an empty string, so a save that wrote nothing shows up
// as a failed comparison in the test.
std::string ReadFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class ReportFormsTest : public ReportsFixture {
  protected:
    // Qt needs its application object before the first widget is built, so it is obtained here,
    // ahead of every test body.
    ReportFormsTest() { qor::test::QtApp(); }

    // The next preview: its document goes to `seen`, and it closes.
    void ExpectPreview(std::vector<ReportDocument>& seen) {
        // The callback runs only when a preview opens, so `seen` must outlive that run. The
        // document is stored in the vector and can still be examined once the preview has closed.
        // A form of another type makes the reference cast throw.
        prompt_.ExpectModal("TQRPreview", [&seen](ui::IModalForm& form) {
            seen.push_back(dynamic_cast<TReportPreview&>(form).Document());
            return ui::ModalResult::Cancel;
        });
    }
};

TEST_F(ReportFormsTest, PreviewHasNoMinimiseBoxAndAddsPrintAndSaveWithIcons) {
    AddCabinet(1, "Lobby");
    TReportPreview preview(DovReport(context_, "< All >"));
    EXPECT_FALSE(preview.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(preview.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(preview.windowFlags() & Qt::WindowSystemMenuHint);
    // These are ASSERTs because the icon checks below dereference both pointers.
    ASSERT_NE(preview.PrintAction(), nullptr);
    ASSERT_NE(preview.SaveAction(), nullptr);
    EXPECT_FALSE(preview.PrintAction()->icon().isNull());
    EXPECT_FALSE(preview.SaveAction()->icon().isNull());
    auto* bar = preview.findChild<QToolBar*>();
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->actions().contains(preview.SaveAction()));
    EXPECT_TRUE(bar->actions().contains(preview.PrintAction()));
}

TEST_F(ReportFormsTest, SaveWritesPdfTextCsvAndHtml) {
    // The comma and quotes force CSV quoting, and the angle brackets in the module label force
    // HTML escaping.
    AddCabinet(1, "Lobby, \"Main\"");
    AddModule(1, 2, "Q-CPU", "CPU <1>");
    qor::test::TempDir dir;
    TReportPreview preview(DovReport(context_, "< All >"));
    // The same SaveAs call serves all four formats; only the extension of the answered name
    // differs. Each answer has to be queued before the call that asks for it.
    for (const char* name : {"dov.pdf", "dov.txt", "dov.csv", "dov.htm"}) {
        prompt_.AnswerSaveFile(dir.Path() / name);
        preview.SaveAs();
    }
    // rfind with position 0 can match only at the very start, so this tests for a prefix.
    EXPECT_EQ(ReadFile(dir.Path() / "dov.pdf").rfind("%PDF", 0), 0u);
    const std::string text = ReadFile(dir.Path() / "dov.txt");
    EXPECT_NE(text.find("DOV Report"), std::string::npos);
    EXPECT_NE(text.find("Page 1"), std::string::npos);
    EXPECT_NE(text.find("CPU <1>"), std::string::npos);
    // The whole file is compared. Lobby, "Main" is wrapped in quotes with its inner quotes
    // doubled, CPU <1> needs no quoting, and the empty Assignment leaves a trailing comma.
    EXPECT_EQ(ReadFile(dir.Path() / "dov.csv"),
              "Cabinet Label,DOV Type,DOV Label,Cabinet No.,Rail,Slot,Assignment\r\n"
              "\"Lobby, \"\"Main\"\"\",Q-CPU,CPU <1>,1,1,2,\r\n");
    const std::string html = ReadFile(dir.Path() / "dov.htm");
    EXPECT_NE(html.find("<td>CPU &lt;1&gt;</td>"), std::string::npos);
    EXPECT_NE(html.find("<h1>DOV Report</h1>"), std::string::npos);
}

TEST_F(ReportFormsTest, CriteriaOkRunsAFreshReportEachTimeAndStaysOpen) {
    AddCabinet(1, "Lobby");
    AddCabinet(2, "Annex");
    AddModule(1, 2, "Q-CPU", "Lobby CPU");
    AddModule(2, 2, "Q-CPU", "Annex CPU");
    std::vector<ReportDocument> seen;
    // This script does not run until RunModal below, by which time both previews its OK clicks
    // open have been queued.
    prompt_.ExpectModal("TfmDOVCriteria", [&](ui::IModalForm& form) {
        auto& criteria = dynamic_cast<TfmDOVCriteria&>(form);
        EXPECT_EQ(criteria.windowTitle(), "DOV Report Criteria");
        EXPECT_EQ(criteria.Cabinets()->itemText(0), "< All >");
        criteria.OkButton()->click();
        // Added between the two OK clicks: the first report must lack this module and the second
        // must list it, which fails if the dialog reuses rows read earlier.
        AddModule(2, 3, "Q-HEB", "Annex audio");
        criteria.Cabinets()->setCurrentText("Annex");
        criteria.OkButton()->click();
        EXPECT_TRUE(criteria.isVisibleTo(nullptr) || !criteria.result());
        criteria.CancelButton()->click();
        return ui::ModalResult::Cancel;
    });
    ExpectPreview(seen);
    ExpectPreview(seen);
    TfmDOVCriteria form(context_);
    ui::Prompt().RunModal(form);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(Column(seen[0], 2), (Strings{"Lobby CPU", "Annex CPU"}));
    EXPECT_EQ(Column(seen[1], 2), (Strings{"Annex CPU", "Annex audio"}));
    EXPECT_EQ(seen[1].headerLabel, "Project: DEMO Version: V1       Cabinet: Annex");
}

TEST_F(ReportFormsTest, LabelCriteriaTellWhyNothingRuns) {
    AddCabinet(1, "Lobby");
    // The label holds both an apostrophe and double quotes, so looking it up fails if either kind
    // breaks the search.
    AddObject(1, 4, 12, "L", 5, 1, "IT'S \"HERE\"");
    AddRule(1, "R", "IT'S \"HERE\" -> X");
    // The last five arguments repeat the first five given to AddObject; they tie the rule to that
    // object.
    AddRuleObject("RULE_IN.DB", 1, 1, 4, 12, "L", 5);
    std::vector<ReportDocument> seen;
    prompt_.ExpectModal("TfmCritLabel", [&](ui::IModalForm& form) {
        auto& criteria = dynamic_cast<TfmCritLabel&>(form);
        // Three OK clicks, with an empty, an unknown and a known label, meet the two messages and
        // the one preview queued below, in that order.
        criteria.OkButton()->click();
        criteria.Label()->setText("IT'S");
        criteria.OkButton()->click();
        criteria.Label()->setText("IT'S \"HERE\"");
        criteria.OkButton()->click();
        return ui::ModalResult::Cancel;
    });
    prompt_.ExpectMessage("You did not enter any label.").Kind(ui::MsgKind::Information);
    prompt_.ExpectMessage("There is not object with label - \"IT'S\" for current project.");
    ExpectPreview(seen);
    TfmCritLabel form(context_);
    ui::Prompt().RunModal(form);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(Column(seen[0], 0), Strings{"IT'S \"HERE\" -> X"});
}

TEST_F(ReportFormsTest, CompilerMessageCriteriaRefillPrioritiesAndHideThemForHistory) {
    rules::LogCompilerMessage("TAV_WORK", 1, "a", "Rule Compile", 0);
    rules::LogCompilerMessage("TAV_WORK", 2, "b", "PRECOMPILE", 0);
    TfmCompilerMessagesCriteria form(context_, false);
    EXPECT_EQ(form.TypeLabel()->text(), "Message Type");
    EXPECT_EQ(form.MsgTypes()->count(), 3);
    EXPECT_EQ(form.Priorities()->count(), 3);  // "< All >", "Errors", "Warnings"
    form.MsgTypes()->setCurrentText("PRECOMPILE");
    // Only the message logged with 2 is of this type, so the list shrinks from three entries to
    // one and "< All >" goes as well.
    EXPECT_EQ(form.Priorities()->count(), 1);
    EXPECT_EQ(form.Priorities()->currentText(), "Warnings");
    TfmCompilerMessagesCriteria history(context_, true);
    EXPECT_EQ(history.windowTitle(), "Project History Report Criteria");
    EXPECT_EQ(history.TypeLabel()->text(), "Event Type");
    // The window is never shown, so isVisible() would be false for every child; isHidden() is true
    // only for one that was hidden explicitly.
    EXPECT_TRUE(history.Priorities()->isHidden());
}

TEST_F(ReportFormsTest, MenuEntriesAndTheCompilersReportRunThroughTheRegistry) {
    core::SubsystemRegistry registry;
    // Both checks answer true, so neither holds an entry back.
    RegisterReportsForms(registry, EntryChecks{[] { return true; }, [] { return true; }});
    for (const char* entry :
         {"CabinetsReport", "CompileReport", "LogicsReport", "DOVReport", "Objects", "ObjectsUnlabeled1",
          "ProjectConfiguration1", "EventHistory1", "miRulesandLabelsReport", "miLabelsInRules",
          "miObjectsNotInRules", "SecurityDevicesnotinaPartition1"})
        EXPECT_NE(registry.MenuCommand(entry), nullptr) << entry;
    // The compiler's report is looked up as a window command, apart from the menu entries, and is
    // dereferenced below.
    ASSERT_NE(registry.Window(core::kCompilerMessagesReportCommand), nullptr);

    rules::LogCompilerMessage("TAV_WORK", 1, "syntax", "Rule Compile", 0);
    rules::LogCompilerMessage("TAV_WORK", 1, "other", "PRECOMPILE", 0);
    std::vector<ReportDocument> seen;
    ExpectPreview(seen);
    (*registry.Window(core::kCompilerMessagesReportCommand))();
    ASSERT_EQ(seen.size(), 1u);
    // Of the two logged messages only the "Rule Compile" one is reported, and the preview opens
    // with no criteria dialog before it.
    EXPECT_EQ(Column(seen[0], 2), Strings{"syntax"});

    // No object has been added yet, so the entry answers with a message and no preview is queued
    // for it.
    prompt_.ExpectMessage("There are not any objects without labels.");
    (*registry.MenuCommand("ObjectsUnlabeled1"))();
    AddCabinet(1, "Lobby");
    ExpectPreview(seen);
    (*registry.MenuCommand("CabinetsReport"))();
    // `seen` still holds the compiler report, so the cabinet report is the second document.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].title, "Cabinet Report");
}

// A report registered without a row saying what it needs to open would open on nothing, unchecked: its
// registration is refused, naming it, and it gets no command; every report the subsystem registers has one.
TEST_F(ReportFormsTest, AReportEntryWithoutItsRuleIsRefusedAtRegistration) {
    core::SubsystemRegistry registry;
    const EntryChecks checks{[] { return true; }, [] { return true; }};
    try {
        AddReportEntry(registry, checks, "PlantedReport", [] {});
        // Reached only if nothing was thrown. It does not end the test, so the checks after the
        // catch still run.
        ADD_FAILURE() << "a report entry without its rule was registered";
    } catch (const std::logic_error& e) {
        EXPECT_NE(std::string(e.what()).find("PlantedReport"), std::string::npos) << e.what();
    }
    // The refusal must leave no command behind in the registry.
    EXPECT_EQ(registry.MenuCommand("PlantedReport"), nullptr);
    // The same registry is used again, so the refused entry must not get in the way of the regular
    // registration.
    EXPECT_NO_THROW(RegisterReportsForms(registry, checks));
}

}  // namespace
}  // namespace qor::reports::test
