// Rules > Compile right after the cabinet window was closed with a keypad display just renamed in the
// access controller's window opened from it: no table may still be held by what the window left behind, and
// the compile runs to its end every time.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <string>

#include "ProgramRoad.h"
#include "RoadSteps.h"
#include "cabinet/forms/CabinetForm.h"
#include "cabinet/forms/VrinConfigForm.h"
#include "cabinet/modules/AccessControlModule.h"
#include "platform/ui/ScriptedPrompt.h"
#include "rules/forms/CompileMessagesForm.h"
#include "rules/forms/RuleCompileForm.h"

namespace qor::apps {
namespace {

using namespace road;

class CabinetThenCompileRoadTest : public ProgramTest {};

TEST_F(CabinetThenCompileRoadTest, TheCompileAfterAKeypadWasRenamedFindsNoTableBusy) {
    ProgramInstallation installation;
    Program p(installation);
    NewProject(prompt, p, "KEYPADS", "Keypad1");
    p.Child<workspace::TfmProjectParameters>()->btnOk->click();
    Settle();
    {
        auto* cabinets = p.Child<cabinet::TfmMainCabCfg>();
        ASSERT_NE(cabinets, nullptr);
        cabinets->nbCabinetConfig->setCurrentIndex(cabinet::TfmMainCabCfg::kModulesPage);
        Place(*cabinets, 4, "Q-KEL", "DOORS_1");
        AddReaderAndKeypad(prompt, *cabinets, 4);
        cabinets->btnCabCfgClose->click();
        Settle();
        prompt.VerifyDone();
    }
    TypeRules(prompt, p, "[R1] SYSTEMRESET: SILENCE;\n");
    for (int round = 1; round <= 50; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        p.Pick("Cabinet1");
        auto* cabinets = p.Child<cabinet::TfmMainCabCfg>();
        ASSERT_NE(cabinets, nullptr);
        cabinets->nbCabinetConfig->setCurrentIndex(cabinet::TfmMainCabCfg::kModulesPage);
        SelectSlot(*cabinets, 4);
        const std::string label = "KEYPAD_" + std::to_string(round);
        prompt.ExpectModal("TfmVrinConfig", [&label](ui::IModalForm& f) {
            auto& d = dynamic_cast<cabinet::TfmVrinConfig&>(f);
            d.SelectDevice(2);
            d.edPlxLabel->setText(QString::fromStdString(label));
            emit d.edPlxLabel->editingFinished();
            d.bnOK->click();
            return static_cast<ModalResult>(d.result());
        });
        cabinets->btnDOVConfigParams->click();
        Settle();
        prompt.VerifyDone();
        cabinets->btnCabCfgClose->click();
        Settle();
        prompt.VerifyDone();
        ASSERT_EQ(p.Children(), 0);
        // Rules > Compile: the pre-compile's warnings of the project's open ends answered Yes, the compile
        // window run to its end, and no database built.
        prompt.ExpectMessageContaining("0 error messages found.", ModalResult::Yes);
        ExpectCompileWindow(prompt, false);
        p.Pick("Compile1");
        prompt.VerifyDone();
        EXPECT_EQ(Count("SELECT COUNT(*) FROM \"COEVENT.DB\" WHERE \"Priority\" = 1"), 0);
        ASSERT_EQ(p.Child<rules::TfmCompile>(), nullptr) << "the compile messages window opened";
        EXPECT_EQ(Count("SELECT COUNT(*) FROM \"OBJECT.DB\" WHERE \"Label Text\" = '" + label + "'"), 1);
    }
}

}  // namespace
}  // namespace qor::apps
