/*
 * Drives the workspace's Qt dialogs and main-window commands as a user would, by clicks, typed
 * keys and menu triggers, then checks both what the widgets show and what was stored. Each test
 * starts from its own installation, temporary home directory and scripted prompt, which stands in
 * for the user's answers. An answer has to be queued before the click or trigger that needs it,
 * because the dialog or message comes up inside that call; VerifyDone then confirms that the queue
 * was used up. Stored results are read back through the settings, password store, preference or
 * ini objects, so a value that merely shows in a widget does not pass.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTest>
#include <fstream>

#include "core/CompanionLibraries.h"
#include "core/Preferences.h"
#include "core/TypedText.h"
#include "core/forms/WindowHabits.h"
#include "core/market/MarketReferenceTables.h"
#include "core/market/MarketTables.h"
#include "platform/db/Table.h"
#include "platform/db/TableDefs.h"
#include "platform/ui/ScriptedPrompt.h"
#include "support/QtApp.h"
#include "workspace/OutsideEditor.h"
#include "workspace/ProjectPasswords.h"
#include "workspace/WorkspaceFixture.h"
#include "workspace/forms/FormsRegistration.h"
#include "workspace/forms/MainForm.h"
#include "workspace/forms/MarketDescriptionForm.h"
#include "workspace/forms/PasswordChangeForm.h"
#include "workspace/forms/PreferencesForm.h"
#include "workspace/forms/ProjectParametersForm.h"
#include "workspace/forms/WorkspaceCommands.h"

namespace qor::workspace {
namespace {

// Declaration order matters: scoped refers to prompt, so it is declared after it and destroyed
// before it. The members are built before the constructor body calls QtApp, so none of them may
// depend on that call.
struct WorkspaceFormsTest : ::testing::Test {
    WorkspaceFormsTest() { qor::test::QtApp(); }
    test::WorkspaceInstallation ws;
    ui::ScriptedPrompt prompt;
    ui::ScopedPrompt scoped{prompt};
    qor::test::TempDir home;

    // A library table the workspace's own test installation lacks, created in GLOBAL.
    void CreateLibraryTable(void (*registerTables)(db::TableRegistry&), const char* name) {
        // The local registry serves just to look up the definition. A name that matches no entry
        // creates nothing and reports nothing here; the test would notice later, when it opens the
        // table.
        db::TableRegistry registry;
        registerTables(registry);
        for (const auto& entry : registry.Entries())
            if (entry.def.name == name) db::CreateTable(ws.inst.Root() / "GLOBAL", entry.def, false);
    }
};

// The dialog a new user opens from Environment > Customize: it fits the smallest screen, every choice shows
// one item chosen, and the keyboard is in a field.
TEST_F(WorkspaceFormsTest, PreferencesDialogFitsTheSmallestScreenWithEveryChoiceMade) {
    core::InstallWindowHabits();
    ini::IniFile userIni(home / "TAV.INI");
    PreferenceSettings settings(userIni);
    TfmPreferences form(settings, {.formsIni = home / "FORMS.INI"});
    // The layout's minimum is checked as well as the shown size, since a window cannot be laid out
    // properly below its minimum. The later frameGeometry checks add the title bar and borders.
    EXPECT_LE(form.minimumSizeHint().height(), core::kSmallestScreen.height());
    form.show();
    QApplication::processEvents();
    EXPECT_LE(form.frameGeometry().height(), core::kSmallestScreen.height());
    EXPECT_LE(form.frameGeometry().width(), core::kSmallestScreen.width());
    // QButtonGroup::checkedId returns -1 when no button is checked, so an id of 0 or more proves a
    // choice. This relies on the buttons having been given explicit ids, as the ids Qt assigns by
    // itself are negative.
    for (auto it = form.choiceGroups.begin(); it != form.choiceGroups.end(); ++it)
        EXPECT_GE(it.value()->checkedId(), 0) << it.key().toStdString();
    ASSERT_NE(form.focusWidget(), nullptr);
    EXPECT_TRUE(core::IsField(*form.focusWidget())) << form.focusWidget()->metaObject()->className();
    form.BitBtn2->click();
}

TEST_F(WorkspaceFormsTest, PreferencesDialogLoadsChangesAndWritesOnOkOnly) {
    core::TPreference prefs;
    prefs.SetBoolPreference("FillRails", true);
    prefs.SetPreference("UserDefaultComPort", "Com2");
    qor::test::TempDir dev;
    // Empty files stand in for serial devices. Of the three, ttyUSB0 alone adds an entry to the
    // port list: 8 fixed Com names + 1 = 9, so the ttyS files must not be listed a second time.
    for (const char* name : {"ttyS0", "ttyS1", "ttyUSB0"}) std::ofstream(dev / name).flush();
    ini::IniFile userIni(home / "TAV.INI");
    PreferenceSettings settings(userIni);

    const auto formsIni = home / "FORMS.INI";
    // The temporary stream closes at the end of the statement, so the file is complete on disk
    // before the dialog is made.
    std::ofstream(formsIni) << "[TfmX]\n";
    {
        TfmPreferences form(settings, {.deviceDirectory = dev.Path(), .formsIni = formsIni});
        EXPECT_EQ(form.windowTitle(), "Customize Q-Tav Environment");
        // A double ampersand is Qt's way to show one ampersand in a tab title; a single one would
        // mark a shortcut letter.
        EXPECT_EQ(form.pcPreferences->tabText(2), "Font && Languages");
        EXPECT_TRUE(form.flagBoxes["FillRails"]->isChecked());
        EXPECT_EQ(form.cbComPort->count(), 9);  // Com1 to Com8 and the USB port
        EXPECT_EQ(form.cbComPort->currentText(), "Com2");
        EXPECT_TRUE(form.cbUseDefault->isChecked());
        EXPECT_FALSE(form.edRulesEditor->isEnabled());
        EXPECT_EQ(form.choiceGroups["AfterRuleSpecial"]->checkedId(), 0);
        form.flagBoxes["LowBattery"]->setChecked(true);
        // Resetting positions acts at once: the file is gone before Cancel is pressed, and Cancel
        // does not bring it back. The ticked LowBattery box, by contrast, is dropped.
        form.btnResetPostionsClick();
        EXPECT_FALSE(std::filesystem::exists(formsIni));
        form.BitBtn2->click();  // Cancel: nothing written
    }
    EXPECT_FALSE(prefs.GetBoolPreference("LowBattery"));

    const auto editor = home / "my editor";
    std::ofstream(editor) << "#!/bin/sh\n";
    ::chmod(editor.c_str(), 0755);
    TfmPreferences form(settings, {.deviceDirectory = dev.Path(), .formsIni = formsIni});
    form.flagBoxes["LowBattery"]->setChecked(true);
    // Indexes count from 0, so Com1 to Com8 take 0 to 7 and the USB port is 8.
    form.cbComPort->setCurrentIndex(8);  // the USB port, after Com1 to Com8
    form.cbUseDefault->click();          // unticked: the editor boxes open
    EXPECT_TRUE(form.edRulesEditor->isEnabled());
    prompt.AnswerOpenFile(editor);
    form.sbBrowseClick();
    EXPECT_EQ(form.edRulesEditor->text().toStdString(), editor.string());
    form.edParameters->setText("-n");
    form.BitBtn1->click();
    prompt.VerifyDone();
    EXPECT_TRUE(prefs.GetBoolPreference("LowBattery"));
    // A port from the device directory is stored by its full path, unlike the Com entries, which
    // are stored by name, such as Com2 above.
    EXPECT_EQ(prefs.GetPreference("UserDefaultComPort"), (dev / "ttyUSB0").string());
    // A second IniFile over the same path does the reading, so the check does not lean on the
    // object that the settings wrote through.
    EXPECT_EQ(ReadRulesEditorChoice(ini::IniFile(home / "TAV.INI")).program, editor.string());
}

TEST_F(WorkspaceFormsTest, AFontChangeIsStoredAtOnceAndCancelSaysSo) {
    CreateLibraryTable(core::RegisterMarketReferenceTables, "FONT.DB");
    {
        db::Table fonts("TAV_GLOBAL", "FONT.DB");
        fonts.Open();
        fonts.Append();
        fonts.FieldByName("LGID").SetAsInteger(1033);
        fonts.FieldByName("Font Name").SetAsString("Arial");
        fonts.FieldByName("Font Size").SetAsInteger(9);
        fonts.Post();
        fonts.Close();
    }
    ini::IniFile userIni(home / "TAV.INI");
    PreferenceSettings settings(userIni);
    // The injected chooser returns this font in place of a font dialog. It differs from the stored
    // row in name and size, 12 against 9, so a change that was not stored would show.
    QFont offered("Courier", 12);
    TfmPreferences form(settings,
                        {.chooseFont = [&](const QFont&) { return std::optional<QFont>(offered); }});
    ASSERT_EQ(form.grdFonts->rowCount(), 1);
    EXPECT_EQ(form.grdCharacters->item(0, 0)->text(), "!");
    EXPECT_EQ(form.grdCharacters->item(6, 28)->text(), "");
    form.btbnChangeFontClick();
    EXPECT_TRUE(form.FontChanged());
    prompt.ExpectMessage("Any Font changes will be unaffected");
    form.BitBtn2->click();
    prompt.VerifyDone();
    auto rows = settings.LanguageFonts();
    // An assertion rather than an expectation, because rows[0] below would be out of range on an
    // empty result.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].font.Name, offered.family().toStdString());
    EXPECT_EQ(rows[0].font.Size, 12);
}

TEST_F(WorkspaceFormsTest, MarketDescriptionOfAnUnknownMarketIsEmpty) {
    CreateLibraryTable(core::RegisterMarketTables, "MARKET.DB");
    db::Table market("TAV_GLOBAL", "MARKET.DB");
    market.Open();
    // Two rows, with the wanted one second, so a form that just showed the first record would
    // fail.
    for (auto [name, text] :
         {std::pair{"Alpha Market", "The first one."}, std::pair{"Beta Market", "The second."}}) {
        market.Append();
        market.FieldByName("Market Place Name").SetAsString(name);
        market.FieldByName("Description").SetAsString(text);
        market.Post();
    }
    market.Close();
    TfmMarketPlaceDescription form;
    EXPECT_EQ(form.windowTitle(), "Market Place Description");
    form.SetMarketName("Beta Market");
    EXPECT_EQ(form.DBMemo1->toPlainText(), "The second.");
    EXPECT_TRUE(form.DBMemo1->isReadOnly());
    // Asked after a market that was found, so the empty text also proves that the previous
    // description is cleared and not left standing.
    form.SetMarketName("Gamma Market");
    EXPECT_EQ(form.DBMemo1->toPlainText(), "");
}

TEST_F(WorkspaceFormsTest, PasswordDialogTurnsTypedTextUpperAndEnterMovesOn) {
    ws.AddProject("MALL", "01.00.00");
    ProjectPasswordStore().Set("MALL", "01.00.00", "SECRET");
    PasswordChangeModel model("MALL", "01.00.00", [] { return std::nullopt; });
    TfmPasswordChange form(model);
    form.show();
    // A widget reports focus only while its window is the active one, so the hasFocus checks below
    // need this.
    QApplication::setActiveWindow(&form);
    form.edCurrentPassword->setFocus();
    // Typed letters turn to capitals and the blank becomes an underscore, so "sec ret" reads
    // SEC_RET. That is not the stored password, hence the replacement below.
    QTest::keyClicks(form.edCurrentPassword, "sec ret");
    EXPECT_EQ(form.edCurrentPassword->text(), "SEC_RET");
    form.edCurrentPassword->setText("secret");
    QTest::keyClick(form.edCurrentPassword, Qt::Key_Return);
    EXPECT_TRUE(form.edNewPassword->hasFocus());
    QTest::keyClicks(form.edNewPassword, "fresh");
    QTest::keyClick(form.edNewPassword, Qt::Key_Return);
    QTest::keyClicks(form.edVerifyPassword, "FRESH");
    QTest::keyClick(form.edVerifyPassword, Qt::Key_Return);  // presses OK
    EXPECT_EQ(form.result(), static_cast<int>(ui::ModalResult::OK));
    EXPECT_TRUE(ProjectPasswordStore().Prove("MALL", "01.00.00", "fresh"));
}

// A new password pasted longer than a password holds keeps what fits, and the cut is told without showing
// the characters left out.
TEST_F(WorkspaceFormsTest, APastedPasswordLongerThanAPasswordIsCutWithAWord) {
    ws.AddProject("MALL", "01.00.00");
    PasswordChangeModel model("MALL", "01.00.00", [] { return std::nullopt; });
    TfmPasswordChange form(model);
    QApplication::clipboard()->setText("ABCDEFGHIJKLMN");
    form.edNewPassword->paste();
    // Fourteen letters are pasted and the first twelve stay; M and N are dropped. The expected
    // notice is built with an empty second argument, so it does not name them.
    EXPECT_EQ(form.edNewPassword->text(), "ABCDEFGHIJKL");
    EXPECT_EQ(prompt.Notices(), std::vector<std::string>{core::CutTextMessage(kMaxPasswordLength, {})});
}

// A refused OK empties what the user must type again, with the keyboard there; the rest stays typed.
TEST_F(WorkspaceFormsTest, ARefusedPasswordIsTypedAgainFromAnEmptyField) {
    ws.AddProject("MALL", "01.00.00");
    ProjectPasswordStore().Set("MALL", "01.00.00", "SECRET");
    PasswordChangeModel model("MALL", "01.00.00", [] { return std::nullopt; });
    TfmPasswordChange form(model);
    form.show();
    QApplication::setActiveWindow(&form);
    form.edCurrentPassword->setText("WRONG");
    form.edNewPassword->setText("FRESH");
    form.edVerifyPassword->setText("FRESH");
    prompt.ExpectMessage("Current Password is incorrect.\r\nPlease try again!").Kind(ui::MsgKind::Error);
    form.btbnOK->click();
    EXPECT_EQ(form.edCurrentPassword->text(), "");
    EXPECT_TRUE(form.edCurrentPassword->hasFocus());
    EXPECT_EQ(form.edNewPassword->text(), "FRESH");

    // The second refusal has the opposite cause: the current password is right and stays, while
    // FRESH and FRESK differ, so both new fields are emptied.
    form.edCurrentPassword->setText("SECRET");
    form.edVerifyPassword->setText("FRESK");
    prompt.ExpectMessage("Unable to verify new password.\r\nPlease try again!").Kind(ui::MsgKind::Error);
    form.btbnOK->click();
    EXPECT_EQ(form.edCurrentPassword->text(), "SECRET");
    EXPECT_EQ(form.edNewPassword->text(), "");
    EXPECT_EQ(form.edVerifyPassword->text(), "");
    EXPECT_TRUE(form.edNewPassword->hasFocus());
    prompt.VerifyDone();
    // Neither refused attempt may have touched the stored password.
    EXPECT_TRUE(ProjectPasswordStore().Prove("MALL", "01.00.00", "SECRET"));
}

TEST_F(WorkspaceFormsTest, EditRulesStartsTheUsersOutsideEditorElseOpensTheBuiltInOne) {
    // The built-in editor is the compiler's window; the shared preference table naming another program
    // is not the user's choice and starts nothing.
    core::TPreference().SetPreference("RulesEditor", "/bin/true");
    // Declared before the form, which keeps a pointer to it, so that the registry outlives the
    // form.
    core::SubsystemRegistry registry;
    RegisterWorkspaceForms(registry);
    int builtInOpened = 0;
    registry.AddWindow(kBuiltInRulesEditor, [&] { ++builtInOpened; });
    TMainForm form({.tavIniPath = ws.tavIni, .registry = &registry});
    ASSERT_TRUE(form.Initialize());
    // No project is opened in this test, so the project menus are switched on by hand.
    form.Logic().EnableProjectMenus(true);
    const auto rules = ws.inst.Work() / std::string(kRulesFileName);
    struct Case {
        const char* program;  // the user's choice in TAV.INI
        int builtIn;          // openings of the built-in editor after the pick
        bool fileMade;        // the rules file made for the outside editor
    };
    // The counter runs on across the cases. The first pick raises it from 0 to 1; in the second it
    // must still be 1, meaning that the built-in editor was not opened again.
    for (const Case& c : {Case{"", 1, false}, Case{"/bin/true", 1, true}}) {
        WriteRulesEditorChoice(form.Logic().TavIni(), {c.program, ""});
        // Removed before each pick, so that finding the file afterwards can be credited to that
        // pick alone. Removing a file that does not exist is not an error.
        std::filesystem::remove(rules);
        form.Action("EditRule1")->trigger();
        EXPECT_EQ(builtInOpened, c.builtIn) << c.program;
        EXPECT_EQ(std::filesystem::exists(rules), c.fileMade) << c.program;
    }
    prompt.VerifyDone();
}

TEST_F(WorkspaceFormsTest, WorkspaceMenuEntriesRunThroughTheMainWindow) {
    core::SubsystemRegistry registry;
    RegisterWorkspaceForms(registry);
    TMainForm form({.tavIniPath = ws.tavIni, .registry = &registry});
    ASSERT_TRUE(form.Initialize());
    form.Logic().EnableProjectMenus(true);
    EXPECT_EQ(form.Action("Contents1")->text(), "&Help Topics\tF1");
    // The F1 after the tab in the text is drawn in the menu's shortcut column, but the action
    // itself claims no key.
    EXPECT_TRUE(form.Action("Contents1")->shortcut().isEmpty());

    prompt.ExpectModal("TfmPreferences", ui::ModalResult::Cancel);
    form.Action("Environment1")->trigger();
    prompt.ExpectModal("TfmAbout", ui::ModalResult::OK);
    form.Action("muAbout")->trigger();
    // No outside editor and no built-in one in this build: said plainly.
    prompt.ExpectMessageContaining("The built-in rules editor is not part of this build.");
    form.Action("EditRule1")->trigger();
    prompt.ExpectMessageContaining("Unable to load Mek.DLL\r\nThe file ");
    form.Logic().RunMenuCommand("miProject_Compare");
    prompt.VerifyDone();

    // Configure, Project: one parameters window, brought forward when it is open.
    ws.PutSkeletonInWork();
    // Cleared first, so that the true value read further down must come from the two picks of the
    // parameters window.
    form.Logic().SetPrecompileRequired(false);
    form.Action("Project2")->trigger();
    form.Action("Project2")->trigger();
    // Stops the test here if no window opened, since front() on an empty list is undefined.
    ASSERT_EQ(form.ChildWindowCount(), 1);
    EXPECT_NE(qobject_cast<TfmProjectParameters*>(form.MdiArea()->subWindowList().front()->widget()),
              nullptr);
    EXPECT_TRUE(form.Logic().PrecompileRequired());

    // Tools, DB Conversion: the main window's command hands its work list to the conversion run.
    std::vector<core::SubsystemRegistry::ConversionWorkItem> handed;
    // Set after the form was built, which works because the form was given the registry's address.
    // The handler copies the items, so they can be examined after the command returns.
    registry.SetDatabaseConversion([&](const auto& items) { handed = items; });
    form.Action("muCreateQCPUDatabases")->trigger();
    ASSERT_EQ(handed.size(), 1u);
    EXPECT_EQ(handed[0].kind, 5);
}

}  // namespace
}  // namespace qor::workspace
