// The rules compiler window and the compile messages window, driven through the prompt service.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTextCursor>

#include "core/ProjectData.h"
#include "core/Subsystems.h"
#include "core/controls/MessageDlg.h"
#include "rules/CompilerLog.h"
#include "rules/RulesFixture.h"
#include "rules/ScratchTables.h"
#include "rules/forms/CompileMessagesForm.h"
#include "rules/forms/FormsRegistration.h"
#include "rules/forms/RuleCompileForm.h"
#include "rules/forms/RulesForms.h"
#include "rules/forms/WarningForm.h"
#include "support/QtApp.h"

namespace qor::rules {
namespace {

// The first rule's input side presses the window's Cancel button.
class CancellingStages final : public NoCompilerStages {
  public:
    TfmRuleCompile* form = nullptr;
    bool CompileInputs(RuleCompileRun&, const ParsedRule&) override {
        form->btbnCancel->click();
        return false;
    }
};

class RuleCompileFormTest : public test::RulesFixture {
  protected:
    RuleCompileFormTest() { qor::test::QtApp(); }

    // Runs the window as the program does: shown modally, the run on its first tick.
    int RunForm(ICompileStages& stages) {
        TfmRuleCompile form(stages, Settings());
        form.Timer1Timer();
        lastProgress_ = form.lblProgress->text().toStdString();
        return form.result();
    }
    int RunForm() { return RunForm(noCompiler_); }
    void PressOnMessageBox(const char* caption) {
        const std::string c = caption;
        prompt_.ExpectModal("TfMsgDlg", [c](ui::IModalForm& f) {
            auto& dlg = dynamic_cast<core::TfMsgDlg&>(f);
            dlg.LayOut();
            for (QPushButton* b : dlg.Buttons())
                if (b->text().toStdString() == c) b->click();
            return static_cast<ui::ModalResult>(dlg.result());
        });
    }
    // One object (Fire_Door_1) and one rule, "[R1] RESET: SILENCE;", with the library rows it needs, in a
    // project without a market (the queues of the market definition stay unnamed).
    void OneRuleProject() {
        Add("TAV_WORK", "OBJECT.DB",
            {{"Cabinet Number", 1},
             {"Slot Position", 1},
             {"Device Address", 3},
             {"Function Flag", "L"},
             {"DOV Address", 0},
             {"Label Text", "Fire_Door_1"}});
        db::CreateTable(installation_->Work(),
                        db::MakeTable("PV_PROJ.DB", {db::Alpha("Market Place Name", 40)}));
        Add("TAV_GLOBAL", "INPSTATE.DB",
            {{"Event Type", "SYSTEMRESET"}, {"Event Abbr", "RESET"}, {"Input Syntax", 0}});
        Add("TAV_GLOBAL", "OCOMMAND.DB", {{"Tav Command", "SILENCE"}, {"Command Syntax", 7}});
        WriteRules("[R1] RESET: SILENCE;");
    }
    std::string lastProgress_;
    NoCompilerStages noCompiler_;
};

TEST_F(RuleCompileFormTest, ACleanCompileEndsWithTheAnswerToTheSuccessQuestion) {
    WriteRules("[R1] SYSTEMRESET: SILENCE;\r\n[R2] ALARM 'A': ON 'B';");
    PressOnMessageBox("&All");
    EXPECT_EQ(RunForm(), kResultBuildAll);
}

TEST_F(RuleCompileFormTest, SyntaxErrorsAreCountedAndTheRunStops) {
    WriteRules("[R1] SYSTEMRESET: SILENCE;\r\n[R2] ALARM 'A': FLY 'B';");
    prompt_.ExpectMessage(std::string(kSyntaxErrorsMessage), ui::ModalResult::Cancel);
    EXPECT_EQ(RunForm(), kResultStopped);
    EXPECT_EQ(lastProgress_, "Performing Syntax Check... (1) Errors");
}

TEST_F(RuleCompileFormTest, TheFailingRuleIsShownWithItsOffendingCharacterSelected) {
    const std::string bad = "[R2] ALARM 'A': ON 'B' 'C';";
    WriteRules("[R1] SYSTEMRESET: SILENCE;\r\n" + bad);
    prompt_.ExpectMessage(std::string(kSyntaxErrorsMessage), ui::ModalResult::Cancel);
    TfmRuleCompile form(noCompiler_, Settings());
    form.Timer1Timer();
    EXPECT_EQ(form.memoRuleText->toPlainText().toStdString(), bad);
    const QTextCursor cursor = form.memoRuleText->textCursor();
    EXPECT_EQ(cursor.selectionStart(), static_cast<int>(bad.find("'C'")));
    EXPECT_EQ(cursor.selectedText().toStdString(), "'");
}

TEST_F(RuleCompileFormTest, TheWarningBoxAndTheCancelButtonReachTheRun) {
    WriteRules("[R1] SYSTEMRESET: SILENCE;\r\n[R2] SYSTEMRESET: SILENCE;");
    test::OneWarningStages warning;
    prompt_.ExpectModal("TfmWarning", [](ui::IModalForm& f) {
        auto& w = dynamic_cast<TfmWarning&>(f);
        w.btnOKForCompile->click();
        return static_cast<ui::ModalResult>(w.result());
    });
    PressOnMessageBox("&No");
    EXPECT_EQ(RunForm(warning), kResultCompiled);
    EXPECT_EQ(LoggedNumbers(), (std::vector<int>{501, 501}));

    // Cancel pressed while a rule is compiled: the next check ends the run.
    CancellingStages cancelling;
    prompt_.ExpectMessage("User Aborted Rules Compile!");
    TfmRuleCompile form(cancelling, Settings());
    cancelling.form = &form;
    form.Timer1Timer();
    EXPECT_EQ(form.result(), kResultStopped);
}

// Counts the paints of one widget.
class PaintCounter final : public QObject {
  public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};

TEST_F(RuleCompileFormTest, TheShownWindowFollowsTheRunAFewTimesASecondNotAtEveryRule) {
    constexpr int kRules = 400;
    std::string rules;
    for (int i = 1; i <= kRules; ++i) rules += "[R" + std::to_string(i) + "] SYSTEMRESET: SILENCE;\r\n";
    WriteRules(rules);
    PressOnMessageBox("&No");
    TfmRuleCompile form(noCompiler_, Settings());
    form.show();
    int ruleTexts = 0;
    QObject::connect(form.memoRuleText, &QPlainTextEdit::textChanged, [&ruleTexts] { ++ruleTexts; });
    PaintCounter progress;
    form.lblProgress->installEventFilter(&progress);
    QElapsedTimer took;
    took.start();
    form.Timer1Timer();
    const qint64 ms = took.elapsed();
    EXPECT_EQ(form.result(), kResultCompiled);
    // The window ends showing where the run ended.
    EXPECT_EQ(form.lblRuleNumber->text().toStdString(), "400 of 400");
    EXPECT_EQ(form.memoRuleText->toPlainText().toStdString(), "[R400] SYSTEMRESET: SILENCE;");
    // Each rule sets its text and its progress twice; the window shows them every 40 ms at most, and once
    // more before it closes.
    const qint64 shows = ms / 40 + 3;
    EXPECT_LE(ruleTexts, shows) << "in " << ms << " ms";
    EXPECT_LE(progress.paints, shows) << "in " << ms << " ms";
}

TEST_F(RuleCompileFormTest, TheCompileMenuEntryPreparesTheScratchTablesAndCompiles) {
    core::SubsystemRegistry registry;
    RegisterRulesForms(registry);
    const auto* command = registry.MenuCommand("Compile1");
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(registry.HelpContext("TfmCompile"), 188);

    OneRuleProject();
    // The answer to the success question decides what is built next, through the main window's
    // database commands.
    std::vector<std::string> builds;
    registry.AddMenuCommand("muCreateQCPUDatabases", [&] { builds.push_back("Q-CPU"); });
    registry.AddMenuCommand("muCreateAllDatabases", [&] { builds.push_back("All"); });
    for (auto [answer, build] : {std::pair{"&No", ""}, {"&Yes", "Q-CPU"}, {"&All", "All"}}) {
        SCOPED_TRACE(answer);
        builds.clear();
        prompt_.ExpectModal("TfmRuleCompile", [](ui::IModalForm& f) {
            auto& form = dynamic_cast<TfmRuleCompile&>(f);
            form.Timer1Timer();
            return static_cast<ui::ModalResult>(form.result());
        });
        PressOnMessageBox(answer);
        (*command)();
        prompt_.VerifyDone();
        EXPECT_EQ(builds, *build ? std::vector<std::string>{build} : std::vector<std::string>{});
    }
    db::Table temp("TAV_TEMP", "OBJECT.DB");
    temp.Open();
    ASSERT_TRUE(temp.FindKey({1, 1, 3, "L", 0}));
    EXPECT_EQ(temp.FieldByName("Label Text").AsString(), "FIRE#DOOR#1");
    temp.Close();
    db::Table rule("TAV_WORK", "RULE.DB");
    rule.Open();
    EXPECT_EQ(rule.RecordCount(), 1);
    rule.Close();
    // The rule went all the way: its input row and its pattern output.
    db::Table in("TAV_WORK", "RULE_IN.DB");
    in.Open();
    EXPECT_EQ(in.RecordCount(), 1);
    in.Close();
    db::Table out("TAV_WORK", "RO_PATRN.DB");
    out.Open();
    EXPECT_EQ(out.RecordCount(), 1);
    // Edit Rules is the main window's entry; the rules offer their editor as a window it opens.
    EXPECT_EQ(registry.MenuCommand("EditRule1"), nullptr);
    EXPECT_NE(registry.Window("TfmRulesEditor"), nullptr);
}

TEST_F(RuleCompileFormTest, ScratchCopiesServeOnlyTheTablesTheyWereMadeFrom) {
    core::CreateProjectData();
    struct ProjectDataGoes {
        ~ProjectDataGoes() { core::FreeProjectData(); }
    } goes;
    core::SubsystemRegistry registry;
    RegisterRulesForms(registry);
    const auto* compile = registry.MenuCommand("Compile1");
    ASSERT_NE(compile, nullptr);
    OneRuleProject();
    // One compile from the menu; answers whether the pre-compile run took place.
    auto compileOnce = [&] {
        const std::size_t before = prompt_.Progresses().size();
        prompt_.ExpectModal("TfmRuleCompile", [](ui::IModalForm& f) {
            auto& form = dynamic_cast<TfmRuleCompile&>(f);
            form.Timer1Timer();
            return static_cast<ui::ModalResult>(form.result());
        });
        PressOnMessageBox("&No");
        (*compile)();
        prompt_.VerifyDone();
        core::ProjectData().Modified = false;  // as a save would leave it
        return prompt_.Progresses().size() > before;
    };
    auto scratchLabel = [] {
        db::Table temp("TAV_TEMP", "OBJECT.DB");
        temp.Open();
        return temp.FindKey({1, 1, 3, "L", 0}) ? temp.FieldByName("Label Text").AsString() : std::string("-");
    };

    EXPECT_TRUE(compileOnce());  // the mark is set at first
    EXPECT_FALSE(core::ProjectData().PrecompileRequired);
    EXPECT_FALSE(compileOnce());  // nothing changed: the copies serve
    // The work tables change under an unmodified project (another project opened into the shared work
    // directory, a table changed by another program): the copies are made again before compiling.
    db::Query("TAV_WORK", "UPDATE \"OBJECT.DB\" SET \"Label Text\" = 'Exit_Door'").ExecSQL();
    core::ProjectData().Modified = false;
    EXPECT_TRUE(compileOnce());
    EXPECT_EQ(scratchLabel(), "EXIT#DOOR");
    // Copies the program emptied on an open are made again too; so is a run the main window asks for.
    EmptyScratchTables();
    EXPECT_TRUE(compileOnce());
    core::ProjectData().PrecompileRequired = true;
    EXPECT_TRUE(compileOnce());
}

TEST_F(RuleCompileFormTest, TheMessagesWindowIsReusedWhileItIsOpen) {
    LogCompilerMessage("TAV_WORK", 1, "Rule [R1]", "PRECOMPILE", 320);
    TfmCompile* first =
        ShowRulesCompileMessages("1 Error Messages", "0 Warning Messages", "Type = 'PRECOMPILE'");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->windowTitle().toStdString(), "Rules Compile Messages");
    EXPECT_EQ(first->strgdPreCompile->rowCount(), 2);
    EXPECT_EQ(first->strgdPreCompile->item(0, 0)->text().toStdString(), "ERROR");
    EXPECT_EQ(first->strgdPreCompile->item(1, 1)->text().toStdString(), "Rule [R1]");
    EXPECT_EQ(first->lblErrors->text().toStdString(), "1 Error Messages");
    LogCompilerMessage("TAV_WORK", 2, "later", "PRECOMPILE", 100);
    TfmCompile* again = ShowRulesCompileMessages("", "", "Type = 'PRECOMPILE'");
    EXPECT_EQ(again, first);
    EXPECT_EQ(again->strgdPreCompile->rowCount(), 2);  // its old list
    EXPECT_FALSE(again->pnlCounts->isVisible());
    again->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    TfmCompile* fresh = ShowRulesCompileMessages("", "", "Type = 'PRECOMPILE'");
    EXPECT_EQ(fresh->strgdPreCompile->rowCount(), 4);
    fresh->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(RuleCompileFormTest, MessageListsHaveAWindowPerCaption) {
    db::CreateTable(installation_->Temp(), db::MakeTable("MSG_LIST.DB", {db::Memo("Message", 240)}));
    Add("TAV_TEMP", "MSG_LIST.DB", {{"Message", "ERROR:Missing ASM.DB file!"}});
    TfmCompile* info = ShowMessageList("Project Information");
    EXPECT_EQ(info->windowTitle().toStdString(), "Project Information");
    EXPECT_EQ(info->strgdPreCompile->item(0, 1)->text().toStdString(), "Missing ASM.DB file!");
    EXPECT_FALSE(info->pnlCounts->isVisible());
    EXPECT_EQ(ShowMessageList("Project Information"), info);
    TfmCompile* other = ShowMessageList("Changed Project Passwords");
    EXPECT_NE(other, info);
    info->close();
    other->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace
}  // namespace qor::rules
