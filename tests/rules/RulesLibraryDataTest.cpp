// The keyword and message rows the installation ships: a rules file in the words the rule language is
// written in compiles against them, so an installation with empty keyword tables cannot go unnoticed.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/CoreTables.h"
#include "platform/db/Table.h"
#include "rules/CompilerLog.h"
#include "rules/RuleCompileRun.h"
#include "rules/RuleTables.h"
#include "rules/RulesFixture.h"
#include "support/TestInstallation.h"

namespace qor::rules {
namespace {

using ui::ModalResult;

class RulesLibraryDataTest : public ::testing::Test {
  protected:
    RulesLibraryDataTest() {
        core::RegisterCoreTables(registry_);
        RegisterRuleTables(registry_);
        registry_.Add(db::TableHome::Skeleton, test::CoEventDef());
        // The product's own data directory, as the program's installation is generated from it.
        installation_ = std::make_unique<qor::test::TestInstallation>(registry_);
        for (const auto& e : registry_)
            if (e.home == db::TableHome::Skeleton)
                db::CopyTable(installation_->Skeleton() / e.def.name, installation_->Work() / e.def.name);
    }
    ~RulesLibraryDataTest() override { prompt_.VerifyDone(); }

    db::TableRegistry registry_;
    std::unique_ptr<qor::test::TestInstallation> installation_;
    ui::ScriptedPrompt prompt_;
    ui::ScopedPrompt scoped_{prompt_};
};

TEST_F(RulesLibraryDataTest, TypicalRulesCompileAgainstTheShippedKeywordTables) {
    // Event words, their abbreviations, device types and the command forms of the rule language.
    const std::vector<std::string> labels = {"Smoke", "Key", "Fault", "First", "Reset", "Verify", "Dial"};
    std::ofstream(installation_->Work() / "PROJRULE.TXT", std::ios::binary)
        << "{ keyword sample }\r\n"
           "[Smoke] ALARM GENSMOKE 'ZONE_1*': ON VISIBLE 'BELL_1*', +DELAY 'HORN_1' , ACT -HIGH 'STROBE',\r\n"
           "   PLAY -HIGH 'EVAC' TO 'CH_1', AMPON 'AMP_1' TO 'CH_1', SLOW 'LED_1';\r\n"
           "[Key] SW 'KEY_1': -DLY 'HORN_1', DISABLE SMOKE 'DET_2', NETWORK 'ALL';\r\n"
           "[Fault] TRB RELAY 'REL_*': SETVALUE 12, REROUTE 'Z1' ROUTE 2;\r\n"
           "[First] FIRSTALARM: SILENCE, SYSTIME 12:00:00;\r\n"
           "[Reset] SYSTEMRESET: ALTERNATELANGUAGE, SYSCMD 2 'CAB_1';\r\n"
           "[Verify] ALARMVERIFY SMOKE: TIMER 0:30;\r\n"
           "[Dial] ALARM 'PULL_1': SEND 'ACCT_1' MSG \"FIRE $(LOCATION)\" PRI 3;\r\n";

    RuleCompileSettings settings;  // keywords: the installation's INPSTATE.DB and OCOMMAND.DB
    settings.skipLabelCheck = false;
    settings.marketCompileFlags = [] { return 15; };
    settings.isMarket3or4 = [] { return false; };
    settings.allowDbConversion = [] { return false; };
    PromptCompileUi ui;
    prompt_.ExpectModal("TfMsgDlg", [](ui::IModalForm&) { return ModalResult::No; });  // the success question
    NoCompilerStages stages;
    RuleCompileRun run(ui, stages, std::move(settings));
    run.Create();
    int result = -1;
    try {
        result = run.Run();  // a syntax error brings up a box the script does not expect
    } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
    }
    EXPECT_EQ(result, kResultCompiled);
    for (const auto& d : run.Diagnostics()) ADD_FAILURE() << "diagnostic " << d.code << ": " << d.message;

    db::Table rule("TAV_WORK", "RULE.DB");
    rule.Open();
    std::vector<std::string> stored;
    for (rule.First(); !rule.Eof(); rule.Next()) stored.push_back(rule.FieldByName("Rule Label").AsString());
    EXPECT_EQ(stored, labels);

    db::Table log("TAV_WORK", "COEVENT.DB");
    log.Open();
    EXPECT_EQ(log.RecordCount(), 0);

    // Every command row names a clause form the parser knows, and the numbers the compiler logs have texts.
    db::Table commands("TAV_GLOBAL", "OCOMMAND.DB");
    commands.Open();
    ASSERT_GT(commands.RecordCount(), 0);
    for (commands.First(); !commands.Eof(); commands.Next()) {
        const auto syntax = commands.FieldByName("Command Syntax").AsInteger();
        EXPECT_TRUE(syntax >= 1 && syntax <= 12) << commands.FieldByName("Tav Command").AsString();
    }
    for (int number : {300, 301, 320, 330, 340, 350, 370, 380, 399, 403})
        EXPECT_FALSE(MessageText(number).empty()) << number;
    EXPECT_EQ(MessageText(320), "Invalid Event Type");
}

}  // namespace
}  // namespace qor::rules
