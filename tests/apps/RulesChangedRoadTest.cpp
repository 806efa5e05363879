// Rules edited and saved after their last compile, met in the program as shipped: Build > All Databases
// and the download of the databases say that the output is of the rules as they were compiled, and offer to
// compile first; the build asked for goes on once the compile ends, and once compiled, the build goes on
// without a word.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "ProgramRoad.h"
#include "RoadSteps.h"
#include "comms/forms/TaskListForm.h"
#include "core/RuleCompileOutput.h"
#include "platform/fs/FileNames.h"
#include "platform/fs/FileOps.h"

namespace qor::apps {
namespace {

using namespace road;

class RulesChangedRoadTest : public ProgramTest {
  protected:
    // Rules > Compile of the project, whose checks find nothing: the compile window run to its end, and its
    // closing question answered with `next` ("&No", or "&Yes" to build the Q-CPU databases).
    void ExpectCompile(const std::string& next) {
        prompt.ExpectModal("TfmRuleCompile", [](ui::IModalForm& f) {
            auto& form = dynamic_cast<rules::TfmRuleCompile&>(f);
            form.Timer1Timer();
            return static_cast<ModalResult>(form.result());
        });
        ExpectMessageBox(prompt, "Rule Compilation has completed successfully!", next);
    }

    static std::int64_t RuleCount() { return Count("SELECT COUNT(*) FROM \"RULE.DB\""); }
};

TEST_F(RulesChangedRoadTest, ABuildAndADownloadOfRulesChangedSinceTheirCompileSaySoAndOfferTheCompile) {
    ProgramInstallation installation;
    Program p(installation);
    NewProject(prompt, p, "EDITED", "Edited1");
    p.Child<workspace::TfmProjectParameters>()->btnOk->click();
    Settle();
    if (auto* cabinets = p.Child<cabinet::TfmMainCabCfg>()) cabinets->btnCabCfgClose->click();
    Settle();
    prompt.VerifyDone();

    // Compiled and built: nothing to say.
    TypeRules(prompt, p, "[R1] SYSTEMRESET: SILENCE;\n");
    ExpectCompile("&No");
    p.Pick("Compile1");
    prompt.VerifyDone();
    ASSERT_EQ(BuildEveryDatabase(prompt, p), "Conversion Complete");
    const fsys::path work = installation.inst.Work();
    const fsys::path image = fs::ResolveNoCase(work, "CAB1.BIN");
    const std::string built = fs::ReadTextFile(image);
    ASSERT_EQ(RuleCount(), 1);

    // A rule added and the version saved, not compiled.
    TypeRules(prompt, p, "[R1] SYSTEMRESET: SILENCE;\n[R2] SYSTEMRESET: SILENCE;\n");
    SaveDescribed(prompt, p, "a rule added");
    ASSERT_FALSE(p.Logic().Settings().Modified());

    // Build: the user is told, and Cancel builds nothing.
    prompt.ExpectMessage(std::string(core::kRulesChangedBuildQuestion), ModalResult::Cancel)
        .Kind(ui::MsgKind::Warning)
        .Buttons(ui::MsgButton::YesNoCancel);
    p.Pick("muCreateAllDatabases");
    prompt.VerifyDone();
    EXPECT_EQ(fs::ReadTextFile(image), built);
    EXPECT_EQ(RuleCount(), 1);

    // Build again: Yes compiles, without offering a build of its own at its end, and the build asked for
    // goes on once the rules are compiled.
    prompt.ExpectMessage(std::string(core::kRulesChangedBuildQuestion), ModalResult::Yes);
    prompt.ExpectModal("TfmRuleCompile", [](ui::IModalForm& f) {
        auto& form = dynamic_cast<rules::TfmRuleCompile&>(f);
        form.Timer1Timer();
        return static_cast<ModalResult>(form.result());
    });
    std::string status;
    ExpectConversionWindow(prompt, status);
    p.Pick("muCreateAllDatabases");
    prompt.VerifyDone();
    EXPECT_EQ(status, "Conversion Complete");
    EXPECT_EQ(RuleCount(), 2);
    EXPECT_NE(fs::ReadTextFile(image), built);

    // A third rule, saved and not compiled, for the download.
    TypeRules(prompt, p,
              "[R1] SYSTEMRESET: SILENCE;\n[R2] SYSTEMRESET: SILENCE;\n[R3] SYSTEMRESET: SILENCE;\n");
    SaveDescribed(prompt, p, "a third rule");

    // The databases marked for download: the user is told, and Yes compiles, whose end builds the Q-CPU
    // databases; no communications window opens.
    p.Pick("muDownload");
    auto* list = p.Child<comms::TfmXCPUI>();
    ASSERT_NE(list, nullptr);
    list->CheckOnly(list->DataTypeBox(2));
    ASSERT_EQ(list->DataTypeBox(2)->text().toStdString(), "Database");
    list->BulkButton(comms::BulkAction::AllDownload)->click();
    Settle();
    ASSERT_GT(Count("SELECT COUNT(*) FROM \"ACTVERS.DB\" WHERE \"Action\" = 1 AND \"Data Type\" = 1"), 0);
    prompt.ExpectMessage(std::string(core::kRulesChangedDownloadQuestion), ModalResult::Yes)
        .Kind(ui::MsgKind::Warning)
        .Buttons(ui::MsgButton::YesNoCancel);
    ExpectCompile("&Yes");
    ExpectConversionWindow(prompt, status);
    list->DownloadButton()->click();
    Settle();
    prompt.VerifyDone();
    EXPECT_EQ(status, "Conversion Complete");
    EXPECT_EQ(RuleCount(), 3);
    list->close();
    Settle();

    // Compiled: the build goes on without a word.
    ExpectConversionWindow(prompt, status);
    p.Pick("muCreateAllDatabases");
    prompt.VerifyDone();
    EXPECT_EQ(status, "Conversion Complete");
}

}  // namespace
}  // namespace qor::apps
