// A new user's first project with a module of every type, made in a fresh installation through the program's
// windows: every module placed, its settings window left with OK, a display key and LED labelled, a
// detector reporting to a dialer account, two rules that use them, and a compile. The compile warns only
// about what the project itself leaves undone.
#include <gtest/gtest.h>

#include <QApplication>
#include <QStatusBar>
#include <QTableWidget>
#include <set>
#include <string>
#include <vector>

#include "EveryModuleType.h"
#include "ProgramRoad.h"
#include "cabinet/forms/CabinetForm.h"
#include "cabinet/forms/DialerForms.h"
#include "cabinet/forms/DisplayForm.h"
#include "core/controls/MessageDlg.h"
#include "loopdevices/forms/CorvelEditorForm.h"
#include "platform/db/Query.h"
#include "rules/forms/CompileMessagesForm.h"
#include "rules/forms/RuleCompileForm.h"
#include "rules/forms/RulesEditorForm.h"

namespace qor::apps {
namespace {

using namespace road;

constexpr const char* kFirstProjectPassword = "First1";

// The compiler's log of one priority (1 errors, 2 warnings): "number: description" each.
std::vector<std::string> Logged(int priority) {
    std::vector<std::string> rows;
    db::Query q("TAV_WORK",
                "SELECT \"Message Number\", \"Description\" FROM \"COEVENT.DB\" WHERE \"Priority\" = ?1");
    q.SetParam(1, priority);
    q.OpenForEach([&] { rows.push_back(q.Fields(0).AsString() + ": " + q.Fields(1).AsString()); });
    return rows;
}

class FirstProjectRoadTest : public ProgramTest {};

TEST_F(FirstProjectRoadTest, AProjectOfEveryModuleTypeCompilesWithOnlyTheWarningsItsContentDeserves) {
    ProgramInstallation installation;
    Program p(installation);
    const EveryModuleProject made =
        MakeEveryModuleProject(p, prompt, looking, "FIRST", kFirstProjectPassword);
    EXPECT_EQ(made.notPlaced, std::vector<std::string>{});
    auto* cabinets = p.Child<cabinet::TfmMainCabCfg>();
    ASSERT_NE(cabinets, nullptr);

    // The switch display's first key and first LED get their labels in the display's window.
    const auto [displayCabinet, displaySlot] = WhereIs("12SW/24LED");
    ASSERT_GT(displayCabinet, 0);
    ShowCabinet(*cabinets, displayCabinet - 1);
    ShowModuleLayer(*cabinets, "A");
    SelectSlot(*cabinets, displaySlot);
    prompt.ExpectModal("TfmDisplay", [](ui::IModalForm& f) {
        auto& d = dynamic_cast<cabinet::TfmDisplay&>(f);
        EXPECT_GE(d.gdDisplay->rowCount(), 1);
        d.gdDisplay->item(0, 1)->setText("KEY_1");
        d.gdDisplay->item(0, 3)->setText("LED_1");
        d.btnOK->click();
        return static_cast<ModalResult>(d.result());
    });
    cabinets->btnDOVConfigParams->click();
    Settle();
    prompt.VerifyDone();

    // The voice dialer reports to a central station: a receiver and the account LOBBY.
    const auto [dialerCabinet, dialerSlot] = WhereIs("Q-PARLONPV");
    ASSERT_GT(dialerCabinet, 0);
    ShowCabinet(*cabinets, dialerCabinet - 1);
    ShowModuleLayer(*cabinets, "L");
    SelectSlot(*cabinets, dialerSlot);
    prompt.ExpectModal("TdlgMainParlon", [this](ui::IModalForm& f) {
        auto& d = dynamic_cast<cabinet::TdlgMainParlon&>(f);
        AddCentralReceiver(prompt, d);
        prompt.ExpectModal("TdlgAccounttProperties", [](ui::IModalForm& af) {
            auto& a = dynamic_cast<cabinet::TdlgAccounttProperties&>(af);
            a.Label()->setText("LOBBY");
            a.Number()->setText("1234");
            return a.TryOk() ? ModalResult::OK : ModalResult::Cancel;
        });
        d.AccountPage()->Insert();
        return d.TryOk() ? ModalResult::OK : ModalResult::Cancel;
    });
    cabinets->btnDOVConfigParams->click();
    Settle();
    prompt.VerifyDone();

    // A detector on the first loop of the Corvel loop controller, labelled and given its serial number.
    AddLabelledDetector(prompt, *cabinets, "CRVA-PS", "SMOKE_1");
    cabinets->btnCabCfgClose->click();
    Settle();
    prompt.VerifyDone();
    ASSERT_EQ(p.Child<cabinet::TfmMainCabCfg>(), nullptr);

    // The key lights the LED; the detector's alarm goes to the account.
    p.Pick("EditRule1");
    auto* editor = p.Child<rules::TfmRulesEditor>();
    ASSERT_NE(editor, nullptr);
    editor->Memo1->setPlainText(
        "[KEY] SWITCH 'KEY_1': STEADY 'LED_1';\n"
        "[FIRE] ALARM 'SMOKE_1': SEND 'LOBBY' MSG \"Fire\";\n");
    editor->btnOK->click();
    Settle();
    prompt.VerifyDone();

    // The pre-compile checks found what the project leaves undone; the user goes on to the compile.
    prompt.ExpectMessageContaining("and 0 error messages found.", ModalResult::Yes);
    prompt.ExpectModal("TfmRuleCompile", [](ui::IModalForm& f) {
        auto& form = dynamic_cast<rules::TfmRuleCompile&>(f);
        form.Timer1Timer();
        return static_cast<ModalResult>(form.result());
    });
    // The compile's own questions, each answered No: whether to look at the correlation warnings, and
    // whether to build the databases now.
    std::vector<std::string> questions;
    for (int i = 0; i < 2; ++i)
        prompt.ExpectModal("TfMsgDlg", [&questions](ui::IModalForm& f) {
            auto& dlg = dynamic_cast<core::TfMsgDlg&>(f);
            questions.push_back(dlg.Text());
            dlg.LayOut();
            for (QPushButton* b : dlg.Buttons())
                if (b->text() == "&No") b->click();
            return static_cast<ModalResult>(dlg.result());
        });
    p.Pick("Compile1");
    Settle();
    prompt.VerifyDone();
    ASSERT_EQ(questions.size(), 2u);
    EXPECT_NE(questions[0].find("Input/Output Correlation Warnings were found."), std::string::npos);
    EXPECT_NE(questions[1].find("Rule Compilation has completed successfully!"), std::string::npos);
    if (auto* messages = p.Child<rules::TfmCompile>()) messages->close();
    Settle();

    EXPECT_EQ(Logged(1), std::vector<std::string>{});
    // What the project leaves undone: points no one has labelled yet (each named with its device type), and
    // alarm and trouble points that no rule reports to the dialer's account or lets activate a signal. The
    // detector's alarm is reported; nothing comes of the library's own texts or rows.
    std::vector<std::string> undeserved;
    for (const std::string& w : Logged(2)) {
        const std::size_t type = w.find(", Device Type ");
        const bool blankLabel =
            w.rfind("100: Cabinet ", 0) == 0 && type != std::string::npos && type + 14 < w.size();
        const bool uncovered =
            (w.rfind("390: ", 0) == 0 || w.rfind("392: ", 0) == 0 || w.rfind("394: ", 0) == 0) &&
            (w.rfind("392: ", 0) != 0 || w.find("SMOKE_1") == std::string::npos);
        if (!blankLabel && !uncovered) undeserved.push_back(w);
    }
    EXPECT_EQ(undeserved, std::vector<std::string>{});
    // The rules compiled into their rows: the key's input and the LED's and the account's outputs.
    EXPECT_GT(Count("SELECT COUNT(*) FROM \"RULE_IN.DB\""), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM \"RO_DEV.DB\" WHERE \"Object Index\" = 20"), 1);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM \"RO_DEV.DB\" WHERE \"Object Index\" = 40"), 1);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM \"RULE_IN.DB\" WHERE \"Activates Account\""), 1);
}

// A program that ends without closing a project it created and never saved (killed, or a crash) leaves the
// project's row behind; the next start discards it as Close would have, says so in the status line, and the
// user's next New takes the same name.
TEST_F(FirstProjectRoadTest, AProjectNeverSavedBeforeAnUncleanEndLeavesItsNameFree) {
    ProgramInstallation installation;
    {
        Program first(installation);
        NewProject(prompt, first, "LOST", "Lost1");
        first.Child<workspace::TfmProjectParameters>()->btnOk->click();
        Settle();
        // The program ends here without Close or Exit: its windows go, as a kill takes them, and no command
        // of the project store runs.
        EXPECT_TRUE(first.Logic().ProjectOpen());
    }
    Program second(installation);
    EXPECT_EQ(second.Window().statusBar()->currentMessage().toStdString(),
              "The program ended last time without closing LOST 01.00.00, which was never saved: it was "
              "discarded and its name is free again.");
    NewProject(prompt, second, "LOST", "Lost2");
    EXPECT_TRUE(second.Logic().ProjectOpen());
}

}  // namespace
}  // namespace qor::apps
