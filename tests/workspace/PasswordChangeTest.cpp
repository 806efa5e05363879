/*
 * Exercises the change of a project's password over its stored versions, from the texts typed into
 * the form to the stored rows and the message list. A test queues the boxes it expects on the
 * scripted prompt and the further passwords in typedProofs, presses OK on a model, and then checks
 * through a new ProjectPasswordStore which password each version answers to. Both queues must be
 * filled before OkClick, because the boxes and the requests for passwords come up while it runs.
 * The outcome is thus read back from storage and not taken from the model's word.
 */
#include <gtest/gtest.h>

#include "WorkspaceFixture.h"
#include "platform/db/Table.h"
#include "platform/ui/ScriptedPrompt.h"
#include "workspace/PasswordChange.h"
#include "workspace/ProjectPasswords.h"
#include "workspace/ProjectRows.h"

namespace qor::workspace {
namespace {

// Members are built in the order they stand here and destroyed in reverse: scoped takes a
// reference to prompt, so prompt must stay declared before it.
struct PasswordChangeTest : ::testing::Test {
    test::WorkspaceInstallation ws;
    ui::ScriptedPrompt prompt;
    ui::ScopedPrompt scoped{prompt};
    // The answers to the model's requests for another version's password, first one first. An
    // empty optional stands for Cancel.
    std::vector<std::optional<std::string>> typedProofs;

    void SetUp() override {
        for (const char* v : {"01.00.00", "02.00.00", "03.00.00"}) ws.AddProject("MALL", v);
        ws.AddProject("OTHER", "01.00.00");
        ProjectPasswordStore store;
        // MALL 01 and 03 hold one password in different letter case, 02 holds another, and OTHER
        // shares the word with MALL 03, so that a change that strayed into another project would
        // show.
        store.Set("MALL", "01.00.00", "Secret");
        store.Set("MALL", "02.00.00", "elsewise");
        store.Set("MALL", "03.00.00", "SECRET");
        store.Set("OTHER", "01.00.00", "SECRET");
    }

    PasswordChangeModel Model(const char* version = "03.00.00") {
        // Every request takes the front entry off typedProofs. front() needs a non-empty vector,
        // so a test must queue at least as many entries as the model will ask for. The callback
        // holds the fixture's pointer, so the model must not outlive the fixture.
        return PasswordChangeModel("MALL", version, [this]() -> std::optional<std::string> {
            auto next = typedProofs.front();
            typedProofs.erase(typedProofs.begin());
            return next;
        });
    }

    bool Proves(const char* name, const char* version, const char* password) {
        return ProjectPasswordStore().Prove(name, version, password);
    }

    // Reads the rows in the order the table gives them, so comparing the result with a list checks
    // the order of the messages as well as their text.
    std::vector<std::string> MessageList() {
        std::vector<std::string> lines;
        db::Table t("TAV_TEMP", "MSG_LIST.DB");
        t.Open();
        for (t.First(); !t.Eof(); t.Next()) lines.push_back(t.FieldByName("Message").AsString());
        return lines;
    }
};

TEST_F(PasswordChangeTest, InputErrorsKeepTheFormOpen) {
    struct Case {
        const char *current, *fresh, *verify, *message;
    };
    // Each row passes the checks before the one it is about: the second has the right current
    // password, and in the third the two empty entries agree with each other, so what remains to
    // complain of is that nothing was entered.
    const Case cases[] = {
        {"wrong", "NEW", "NEW", "Current Password is incorrect.\r\nPlease try again!"},
        {"secret", "NEW", "OLD", "Unable to verify new password.\r\nPlease try again!"},
        {"secret", "", "", "Please enter the new password!"},
    };
    for (const auto& c : cases) {
        auto model = Model();
        model.SetCurrentPassword(c.current);
        model.SetNewPassword(c.fresh);
        model.SetVerifyPassword(c.verify);
        prompt.ExpectMessage(c.message).Kind(ui::MsgKind::Error).Buttons(ui::MsgButton::OK);
        EXPECT_FALSE(model.OkClick()) << c.message;
    }
    prompt.VerifyDone();
    // Three refused attempts later the old password still holds, so a refusal changes nothing in
    // the store.
    EXPECT_TRUE(Proves("MALL", "03.00.00", "SECRET"));
}

TEST_F(PasswordChangeTest, LowerCaseCurrentPasswordChangesEveryProvedVersion) {
    auto model = Model();
    model.SetCurrentPassword("secret");  // typed in lower case; the edits show it upper case
    EXPECT_EQ(model.CurrentPassword(), "SECRET");
    model.SetNewPassword("new one");  // the blank becomes "_"
    model.SetVerifyPassword("NEW_ONE");
    // Version 02 has another password: it is asked for; a wrong one first, then Cancel.
    typedProofs = {std::string("nope"), std::nullopt};
    prompt
        .ExpectMessage(
            "Project MALL Version 02.00.00 has a different password from the one specified.\r\nPlease "
            "enter the correct password for this project.")
        .Kind(ui::MsgKind::Information);
    prompt.ExpectMessage("The password is incorrect.  Please try again!").Kind(ui::MsgKind::Error);
    // Version 01 was stored as "Secret" and goes through on "SECRET". Version 02 does not, so the
    // first box appears; "nope" brings the error box, and the empty optional then skips that
    // version. The walk goes on to 03, and OK still succeeds although one version kept its
    // password.
    ASSERT_TRUE(model.OkClick());
    prompt.VerifyDone();
    const std::vector<std::string> expected = {
        "Changed password for Project MALL Version 01.00.00",
        "WARNING: Password was not changed for Project MALL Version 02.00.00",
        "Changed password for Project MALL Version 03.00.00"};
    EXPECT_EQ(model.Messages(), expected);
    // The model's own list and the rows in MSG_LIST.DB must agree, line for line.
    EXPECT_EQ(MessageList(), expected);
    EXPECT_TRUE(Proves("MALL", "01.00.00", "new_one"));
    EXPECT_TRUE(Proves("MALL", "02.00.00", "ELSEWISE"));
    EXPECT_TRUE(Proves("MALL", "03.00.00", "NEW_ONE"));
    EXPECT_TRUE(Proves("OTHER", "01.00.00", "SECRET"));
    // The panel's characters follow the new password; no clear text is stored.
    auto row = ProjectRows().Find("MALL", "03.00.00");
    ASSERT_TRUE(row);
    // The first four characters of "NEW_ONE".
    EXPECT_EQ(row->panelPassword, "NEW_");
    EXPECT_TRUE(IsHashedProjectPassword(row->password));
}

TEST_F(PasswordChangeTest, OnlyTheOpenVersionOrAProvedOne) {
    auto model = Model("01.00.00");
    // With this off, version 03 keeps its password even though it is the same one. "X" and "x"
    // count as equal in the verification, and no box is queued because none may come up.
    model.SetChangeAllVersions(false);
    model.SetCurrentPassword("SECRET");
    model.SetNewPassword("X");
    model.SetVerifyPassword("x");
    ASSERT_TRUE(model.OkClick());
    EXPECT_TRUE(Proves("MALL", "01.00.00", "X"));
    EXPECT_TRUE(Proves("MALL", "03.00.00", "SECRET"));

    auto all = Model("01.00.00");
    all.SetCurrentPassword("x");
    all.SetNewPassword("Y");
    all.SetVerifyPassword("Y");
    // By now 01 answers to "X", 02 to "elsewise" and 03 to "SECRET". The typed "x" fits the open
    // version alone, so the other two are asked for in version order. Each proof is right at the
    // first try, which is why there is one box per version and no error box.
    typedProofs = {std::string("elsewise"), std::string("secret")};
    prompt.ExpectMessageContaining("Version 02.00.00 has a different password");
    prompt.ExpectMessageContaining("Version 03.00.00 has a different password");
    ASSERT_TRUE(all.OkClick());
    prompt.VerifyDone();
    for (const char* v : {"01.00.00", "02.00.00", "03.00.00"}) EXPECT_TRUE(Proves("MALL", v, "y")) << v;
}

}  // namespace
}  // namespace qor::workspace
