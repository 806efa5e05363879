// The dialer dialog on the installation's own library rows: a receiver of each kind and an account are
// added the way the user adds them.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <filesystem>

#include "cabinet/DialerTables.h"
#include "cabinet/forms/DialerForms.h"
#include "core/CommonRoutines.h"
#include "core/ProjectTables.h"
#include "core/VersionTables.h"
#include "platform/db/Query.h"
#include "platform/db/TableDefs.h"
#include "platform/ui/ScriptedPrompt.h"
#include "support/QtApp.h"
#include "support/TestInstallation.h"

namespace qor::cabinet {
namespace {

// Takes the dialer dialog from a module without receivers to a configuration that its own OK
// accepts. The table registry feeds the test installation, and the scripted prompt stands in for
// the user, so the members depend on their declaration order. The test queues each expected window
// or message before the call that raises it, since the script answers while that call is still
// running.
struct DialerOnInstalledRows : ::testing::Test {
    db::TableRegistry registry = [] {
        db::TableRegistry r;
        core::RegisterProjectTables(r);
        core::RegisterVersionTables(r);
        RegisterDialerTables(r);
        return r;
    }();
    qor::test::TestInstallation inst{registry};
    ui::ScriptedPrompt prompt;
    ui::ScopedPrompt scoped{prompt};

    // The Qt application comes first because the test builds widgets. The copy takes files
    // directly in the skeleton folder whose extension is exactly ".DB"; subfolders are not
    // entered.
    void SetUp() override {
        qor::test::QtApp();
        for (const auto& entry : std::filesystem::directory_iterator(inst.Skeleton()))
            if (entry.is_regular_file() && entry.path().extension() == ".DB")
                db::CopyTable(entry.path(), inst.Work() / entry.path().filename());
    }

    // Reads the value from the library by type name, so the test holds no copy of the number. The
    // type must have a row in DOVTYPE.DB, as the first row is read without a check.
    int ModuleValue(const char* type) {
        db::Query q("TAV_GLOBAL", "select \"CCU DOV Value\" from \"DOVTYPE.DB\" where \"DOV Type\" = :T");
        q.SetParam("T", type);
        q.Open();
        q.First();
        return static_cast<int>(q.Fields(0).AsInteger());
    }
};

TEST_F(DialerOnInstalledRows, ReceiversAndAnAccountAreAddedThroughTheDialog) {
    TParlonData data;
    data.SetCurrentModule(1, 4, ModuleValue("Q-PARLONP"), "Q-PARLONP");
    data.DbFetchParlon(true);
    TdlgMainParlon dialog(data);
    ASSERT_EQ(dialog.Tabs()->count(), 3);

    // The protocol is found by its stored number, not its place in the list. Defaults is clicked
    // last, once the protocol it works with is set.
    auto fillReceiver = [](TdlgRecvrProperties& rd, const char* label, int protocol) {
        rd.Label()->setText(label);
        rd.Phone1()->setText("5551234");
        rd.ProtocolCombo()->setCurrentIndex(rd.ProtocolCombo()->findData(protocol));
        rd.DefaultsButton()->click();
    };
    // The module's first receiver, under the NFPA rules of a new module.
    prompt.ExpectModal("TdlgRecvrProperties", [&](ui::IModalForm& form) {
        auto& rd = dynamic_cast<TdlgRecvrProperties&>(form);
        EXPECT_TRUE(rd.Nfpa());
        fillReceiver(rd, "CENTRAL", 1);
        return rd.TryOk() ? ui::ModalResult::OK : ui::ModalResult::Cancel;
    });
    dialog.ReceiverPage()->Insert();
    // A paging receiver: the library's texts wait for a pager ID.
    prompt.ExpectModal("TdlgRecvrProperties", [&](ui::IModalForm& form) {
        auto& rd = dynamic_cast<TdlgRecvrProperties&>(form);
        fillReceiver(rd, "PAGER", 4);
        // Refused while the texts still hold the placeholder; the message queued below, before
        // Insert runs, answers this attempt.
        EXPECT_FALSE(rd.TryOk());
        QTableWidget* grid = rd.MessagesGrid();
        // Puts the ID into column 1 of each row, so a text such as "<PAGERID>$(CR)FIRE ALARM"
        // becomes "5550100$(CR)FIRE ALARM".
        for (int i = 0; i < grid->rowCount(); ++i)
            grid->item(i, 1)->setText(QString::fromStdString(
                core::ReplaceAllOccurrences("<PAGERID>", "5550100", grid->item(i, 1)->text().toStdString())));
        return rd.TryOk() ? ui::ModalResult::OK : ui::ModalResult::Cancel;
    });
    prompt.ExpectMessageContaining("A valid Pager ID must be specified!");
    dialog.ReceiverPage()->Insert();
    const auto receivers = data.Receivers();
    ASSERT_EQ(receivers.size(), 2u);
    EXPECT_EQ(dialog.ReceiverPage()->Grid()->rowCount(), 2);
    EXPECT_EQ(data.Messages(receivers[1].number)[0].text, "5550100$(CR)FIRE ALARM");

    prompt.ExpectModal("TdlgAccounttProperties", [&](ui::IModalForm& form) {
        auto& ad = dynamic_cast<TdlgAccounttProperties&>(form);
        ad.Label()->setText("HALL");
        ad.ReceiverCombo()->setCurrentIndex(ad.ReceiverCombo()->findData(receivers[1].number));
        EXPECT_EQ(ad.Number()->echoMode(), QLineEdit::Password);
        ad.Number()->setText("123456");
        return ad.TryOk() ? ui::ModalResult::OK : ui::ModalResult::Cancel;
    });
    dialog.AccountPage()->Reload();
    dialog.AccountPage()->Insert();
    ASSERT_EQ(data.Accounts().size(), 1u);
    // The account was tied to the second receiver, so protocol 4 is expected here and not the
    // first receiver's 1.
    EXPECT_EQ(data.GetAccountProtocol(1, 4, data.Accounts()[0].number), 4);
    // The whole configuration passes the checks of OK.
    EXPECT_TRUE(dialog.TryOk());
    // An empty queue shows that the expected windows and the message really came up.
    EXPECT_TRUE(prompt.Pending().empty());
    EXPECT_EQ(prompt.Failure(), "");
}

}  // namespace
}  // namespace qor::cabinet
