#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>

#include "cabinet/CabinetFixture.h"
#include "cabinet/forms/CabinetForm.h"
#include "cabinet/forms/FormsRegistration.h"
#include "core/HelpContext.h"
#include "core/Preferences.h"
#include "core/PseudoPoints.h"
#include "core/Subsystems.h"
#include "core/forms/WindowHabits.h"
#include "core/market/MarketTables.h"
#include "platform/db/Query.h"
#include "platform/ui/MdiHost.h"
#include "platform/ui/ScriptedPrompt.h"
#include "support/QtApp.h"

namespace qor::cabinet::test {
namespace {

// The main window as the cabinet window sees it: keeps the children it is given.
class FakeHost : public ui::IMdiHost {
  public:
    // No main window, and therefore no Communications command whose key could be taken;
    // HostWithMenu supplies both.
    QWidget* Window() override { return nullptr; }
    // Kept as a guarded pointer without ownership: the test deletes the child, and the entry then
    // reads as null.
    void AddChild(QWidget* child) override { children.emplace_back(child); }
    // Answers true when a living child is of the given class or derived from it. This is what
    // keeps a second menu command from adding a second window.
    bool ShowExistingChild(const QMetaObject& formClass) override {
        for (auto& c : children)
            if (c && c->metaObject()->inherits(&formClass)) return true;
        return false;
    }
    std::vector<QPointer<QWidget>> children;
};

// Fixture holding one initialised cabinet window and the scripted prompt. Most tests go to the
// Modules page first and then work with SelectSlot() and GridType(), which find rows by slot
// number, not by position.
class CabinetFormTest : public CabinetFixture {
  protected:
    // The Qt application has to exist before the first widget. Opening takes two steps,
    // construction and then InitCabinetConfig(), and tests that build their own window repeat
    // both.
    CabinetFormTest() {
        qor::test::QtApp();
        form = new TfmMainCabCfg(Settings());
        form->InitCabinetConfig();
    }
    // A test may already have deleted or closed the window; the guarded pointer is then null and
    // the delete does nothing. The script is checked last so that prompts raised during
    // destruction count too.
    ~CabinetFormTest() override {
        delete form.data();
        prompt.VerifyDone();
    }
    // The row of the slot in the module grid.
    void SelectSlot(int slot) {
        // Column 1 holds the slot number. The return leaves the helper at the first match, so FAIL
        // is reached when no row has the slot.
        for (int r = 0; r < form->gdHardware->rowCount(); ++r)
            if (form->gdHardware->item(r, 1)->text().toInt() == slot) return form->SelectSlotRow(r);
        FAIL() << "no row for slot " << slot;
    }
    std::string GridType(int slot) {
        for (int r = 0; r < form->gdHardware->rowCount(); ++r)
            if (form->gdHardware->item(r, 1)->text().toInt() == slot)
                return form->gdHardware->item(r, 2)->text().toStdString();
        return "<none>";
    }
    ui::ScriptedPrompt prompt;
    ui::ScopedPrompt scope{prompt};
    // Guarded because the window can delete itself when it closes, which the close test checks
    // through isNull().
    QPointer<TfmMainCabCfg> form;
};

TEST_F(CabinetFormTest, TheMenuEntryOpensOneWindowWithCabinetOne) {
    core::SubsystemRegistry registry;
    RegisterCabinetForms(registry);
    const auto* open = registry.MenuCommand("Cabinet1");
    ASSERT_NE(open, nullptr);
    FakeHost host;
    // The earlier host is put back before the assertions: a failing ASSERT leaves the test at
    // once, and the program would keep a pointer to a local object that is gone.
    ui::IMdiHost* previous = ui::SetMdiHost(&host);
    (*open)();
    (*open)();
    ui::SetMdiHost(previous);
    // The command ran twice, so a count of one shows that the second run found the first window.
    ASSERT_EQ(host.children.size(), 1u);
    auto* opened = qobject_cast<TfmMainCabCfg*>(host.children[0].data());
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(opened->windowTitle().toStdString(), "Cabinet Configuration");
    EXPECT_EQ(opened->dbgdCabinet->rowCount(), 1);
    EXPECT_EQ(opened->dbgdCabinet->item(0, 1)->text().toStdString(), "Cab1");
    EXPECT_EQ(opened->cbRail[0]->currentText().toStdString(), "Q-CHAS7");
    // The host does not own its children, so the test has to delete the window.
    delete opened;
}

// The main window with its Communications command, as the cabinet window reaches it.
class HostWithMenu : public FakeHost {
  public:
    // The action belongs to the window member and is recognised by its object name, not its
    // caption. F9 is the key that the cabinet window must take away and later give back.
    HostWithMenu() {
        comms = new QAction("&Communications...", &window);
        comms->setObjectName(kCommunicationsAction);
        comms->setShortcut(QKeySequence("F9"));
    }
    QWidget* Window() override { return &window; }
    QWidget window;
    QAction* comms;
};

TEST_F(CabinetFormTest, TheCommunicationsKeyIsTakenWhileTheWindowIsOpen) {
    core::SubsystemRegistry registry;
    RegisterCabinetForms(registry);
    HostWithMenu host;
    ui::IMdiHost* previous = ui::SetMdiHost(&host);
    (*registry.MenuCommand("Cabinet1"))();
    ui::SetMdiHost(previous);
    ASSERT_EQ(host.children.size(), 1u);
    // The shortcut is empty while the cabinet window lives, and destroying that window is what
    // restores F9.
    EXPECT_TRUE(host.comms->shortcut().isEmpty());
    delete host.children[0].data();
    EXPECT_EQ(host.comms->shortcut(), QKeySequence("F9"));
}

TEST_F(CabinetFormTest, TheFrameShowsTheMarketsQueuesAndTheSelectedCabinet) {
    db::TableRegistry markets;
    core::RegisterMarketTables(markets);
    // The market tables do not all live in the global directory; those with another home are
    // passed over.
    for (const auto& table : markets.Entries())
        if (table.home == db::TableHome::Global)
            db::CreateTable(installation_->Root() / "GLOBAL", table.def, false);
    Add("TAV_GLOBAL", "MARKET.DB",
        {{"Market Place Name", db::Value(std::string("Tenth"))},
         {"Market Place ID", db::Value(std::int64_t{10})}});
    // Queues 1 and 3 get names and queue 2 does not. The boxes count from 0, so index 0 shows
    // queue 1, index 1 falls back to "Supervisory" and index 2 shows queue 3.
    for (const auto& [queue, name] : {std::pair{1, "Fire"}, std::pair{3, "Fault"}})
        Add("TAV_GLOBAL", "QUEUES.DB",
            {{"Market Place ID", db::Value(std::int64_t{10})},
             {"Queue", db::Value(std::int64_t{queue})},
             {"Name", db::Value(std::string(name))}});
    db::CreateTable(installation_->Work(), db::MakeTable("PV_PROJ.DB", {db::Alpha("Market Place Name", 25)}),
                    false);
    // The project refers to its market by name, and that name leads to ID 10, under which the
    // queues are stored.
    AddWork("PV_PROJ.DB", {{"Market Place Name", db::Value(std::string("Tenth"))}});
    // A row of an older release: no value in the option fields.
    db::Query("TAV_WORK",
              "UPDATE \"CABINET.DB\" SET \"SecurityCfg\" = NULL, \"DOV Level Verify\" = NULL, \"UI Partition "
              "Routing\" = NULL, \"Cabinet Options\" = 1, \"Cabinet Label\" = 'Lobby'")
        .ExecSQL();

    // A second window is needed because the fixture's own was initialised before these rows
    // existed.
    TfmMainCabCfg window(Settings(10));
    window.InitCabinetConfig();
    EXPECT_EQ(window.cbDisplay[0]->text(), "Fire");
    EXPECT_EQ(window.cbDisplay[1]->text(), "Supervisory");  // no name for queue 2: as designed
    EXPECT_EQ(window.cbPortFilter[2]->text(), "Fault");
    EXPECT_EQ(window.lblSelectedCabinet->text(), "Number: 1   Label: Lobby");
    EXPECT_EQ(window.gbSelectedCabinet->title(), "Selected Cabinet");
    EXPECT_EQ(window.dbgdCabinet->item(0, 6)->text(), "1");
    // Opening the window must have replaced the three NULL fields with 0 in the table itself, not
    // just on the screen.
    EXPECT_EQ(
        Count("SELECT COUNT(*) FROM \"CABINET.DB\" WHERE \"SecurityCfg\" = 0 AND \"DOV Level Verify\" = 0 "
              "AND \"UI Partition Routing\" = 0"),
        1);
    EXPECT_FALSE(window.cbRailBaud1->isEnabled());
}

TEST_F(CabinetFormTest, ModulesArePlacedSlotBySlotWithinTheLimits) {
    ASSERT_TRUE(form->ChangePage(TfmMainCabCfg::kModulesPage));
    EXPECT_EQ(GridType(1), "Q-CPU3");
    // Slot 1 holds the CPU, which has no settings to open, so the button stays disabled until a
    // configurable module is selected.
    SelectSlot(1);
    EXPECT_FALSE(form->btnDOVConfigParams->isEnabled());
    SelectSlot(4);
    // The list shows each type with its description and keeps the bare type as what is chosen.
    std::vector<std::string> offered;
    for (int i = 0; i < form->cbDOVType->count(); ++i) {
        offered.push_back(form->cbDOVType->itemData(i).toString().toStdString());
        const auto info = form->Modules().DovType(offered.back(), "L");
        // A type without a description, or with one that merely repeats its name, is left out of
        // the text check.
        if (info && !info->description.empty() && info->description != offered.back()) {
            EXPECT_EQ(form->cbDOVType->itemText(i).toStdString(), offered.back() + " - " + info->description);
        }
    }
    EXPECT_NE(std::find(offered.begin(), offered.end(), "Q-KEL"), offered.end());
    EXPECT_TRUE(form->cbDOVType->findText("Q-KEL - ", Qt::MatchStartsWith) >= 0);
    EXPECT_EQ(std::find(offered.begin(), offered.end(), "Q-CPU3"), offered.end());

    form->ChooseModuleType("Q-KEL");  // automatic settings wait on a preference that is not set
    EXPECT_EQ(GridType(4), "Q-KEL");
    EXPECT_TRUE(form->btnDOVConfigParams->isEnabled());
    // No subsystem has registered a settings window for this module in this test, so the button
    // leads to the message.
    prompt.ExpectMessage("The module Q-KEL has no settings window yet.").Kind(ui::MsgKind::Information);
    form->btnDOVConfigParams->click();

    SelectSlot(5);
    form->ChooseModuleType("Q-KEL");
    SelectSlot(6);
    // Slots 4 and 5 already hold the two that are allowed. The third is refused and slot 6 stays
    // "None"; ticking cbQKEL lifts the limit, and the same choice then succeeds.
    prompt.ExpectMessage("The maximum number of Q-KEL (2) s for this cabinet has been reached.");
    form->ChooseModuleType("Q-KEL");
    EXPECT_EQ(GridType(6), "None");
    form->cbQKEL->setChecked(true);
    form->ChooseModuleType("Q-KEL");
    EXPECT_EQ(GridType(6), "Q-KEL");
    // Each module brings 62 device rows, so three make 186. The refused attempt must have left
    // none behind.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM \"KEL_DEVICE.DB\""), 3 * 62);
}

TEST_F(CabinetFormTest, ModulesArePlacedWhileTheWindowKeepsItsPseudoPointManager) {
    // The program gives the window the project's pseudo-point manager; the module change then needs
    // OBJECT.DB to itself, which the manager must not be holding between its own operations.
    form->AttachPseudoManager(
        std::make_unique<core::TPseudoManager>("TAV_GLOBAL", "TAV_WORK", 1, 1033, false));
    ASSERT_TRUE(form->ChangePage(TfmMainCabCfg::kModulesPage));
    // Three different module types, so that the table is needed several times in a row while the
    // manager stays attached.
    for (auto [slot, type] : {std::pair{4, "Q-FREL"}, {5, "Q-PARLON"}, {6, "Q-KEL"}}) {
        SelectSlot(slot);
        form->ChooseModuleType(type);
        EXPECT_EQ(GridType(slot), type);
    }
    SelectSlot(4);
    form->ChooseModuleType("None");  // and taken out again
    EXPECT_EQ(GridType(4), "None");
    // An error in any of these changes would have been told through the prompt. The streamed text
    // is evaluated only on failure, so front() is not called on an empty transcript.
    EXPECT_TRUE(prompt.Transcript().empty()) << ui::Describe(prompt.Transcript().front());
}

TEST_F(CabinetFormTest, AModulesSettingsWindowIsTheOneItsSubsystemRegistered) {
    ASSERT_TRUE(form->ChangePage(TfmMainCabCfg::kModulesPage));
    SelectSlot(4);
    form->ChooseModuleType("Q-KEL");
    std::vector<std::pair<int, int>> opened;
    // The registry belongs to the whole program and the handler refers to local variables, so it
    // is cleared below before they go out of scope.
    core::SubsystemRegistry::Program().AddModuleSettings(
        "AccessControl", [&](int cabinet, int slot) { opened.emplace_back(cabinet, slot); });
    form->btnDOVConfigParams->click();
    core::SubsystemRegistry::Program().Clear();
    // The handler receives the cabinet first and the slot second: cabinet 1, slot 4.
    EXPECT_EQ(opened, (std::vector<std::pair<int, int>>{{1, 4}}));
}

TEST_F(CabinetFormTest, RemovingAModuleAsksForDialersAndTellsOfTheCardAboveIt) {
    ASSERT_TRUE(form->ChangePage(TfmMainCabCfg::kModulesPage));
    SelectSlot(4);
    form->ChooseModuleType("Q-PARLON");
    // Placed without its dialog (the preference is off), the dialer still gets its records.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM \"MC_DOV_SEQ.DB\" WHERE CABINET_NO = 1 AND SLOT_NO = 4"), 1);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM \"MC_OPTIONS.DB\""), 1);
    const std::string removeDialer =
        "Removing this PARLON will result in the removal of all Receiver and Account "
        "information for this PARLON.\r\nDo you want to remove the PARLON?";
    // The same removal is tried twice. No must leave the module in the grid; Yes must take it out
    // together with its rows in both dialer tables.
    prompt.ExpectMessage(removeDialer, ui::ModalResult::No).Kind(ui::MsgKind::Confirmation);
    form->ChooseModuleType("None");
    EXPECT_EQ(GridType(4), "Q-PARLON");
    prompt.ExpectMessage(removeDialer, ui::ModalResult::Yes);
    form->ChooseModuleType("None");
    EXPECT_EQ(GridType(4), "None");
    EXPECT_EQ(Count("SELECT COUNT(*) FROM \"MC_DOV_SEQ.DB\""), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM \"MC_OPTIONS.DB\""), 0);

    SelectSlot(5);
    form->ChooseModuleType("Q-FREL");
    // Layer 1 is the operator layer, stored as "A". The slot is selected again after each change
    // of layer so that the choice goes to the row now on display.
    form->ShowLayer(1);
    SelectSlot(5);
    form->ChooseModuleType("12SW/24LED");
    form->ShowLayer(0);
    SelectSlot(5);
    // Removing the lower module takes the card above it along, without a question but with a
    // notice. Its slot then reads "None", and no OBJECT.DB row is left for slot 5.
    prompt.ExpectMessage("Operator layer card for slot 5 has been removed.").Kind(ui::MsgKind::Information);
    form->ChooseModuleType("None");
    EXPECT_EQ(form->Modules().Slot(1, 5, "A")->type, "None");
    EXPECT_EQ(Count("SELECT COUNT(*) FROM \"OBJECT.DB\" WHERE \"Slot Position\" = 5"), 0);
}

TEST_F(CabinetFormTest, ADialersLabelTypedInTheGridReachesTheDialerAndCountsCodePageBytes) {
    ASSERT_TRUE(form->ChangePage(TfmMainCabCfg::kModulesPage));
    SelectSlot(4);
    form->ChooseModuleType("Q-PARLON");
    // 40 characters, one of them "\xC3\xA9": 40 bytes in the project's code page, 41 in UTF-8.
    const std::string label = "Hall\xC3\xA9" + std::string(35, 'D');
    const std::string longer = label + "XY";
    // Plays the edit by setting the label cell, column 3, of the row for slot 4; the table's
    // change notification does the rest.
    auto type = [this](const std::string& typed) {
        for (int r = 0; r < form->gdHardware->rowCount(); ++r)
            if (form->gdHardware->item(r, 1)->text().toInt() == 4)
                form->gdHardware->item(r, 3)->setText(QString::fromStdString(typed));
        QApplication::processEvents();  // what the cell's change leaves to tell is told after it
    };
    // A label over the limit is refused with the limit named, never cut short without a word; a character
    // the project's code page lacks is refused by name. Either way the label stays.
    struct Case {
        std::string typed;
        std::string message;
    };
    // The order matters: the first case stores the label, and the other two are refused and must
    // leave that label in place. A case with no message expects no notice.
    for (const Case& c : {Case{label, ""}, Case{longer, "holds at most 40 characters"},
                          Case{"Hall\xD7\xA9", "The character \"\xD7\xA9\" cannot be shown"}}) {
        if (!c.message.empty()) prompt.ExpectNoticeContaining(c.message).Kind(ui::MsgKind::Warning);
        type(c.typed);
        prompt.VerifyDone();
        // The label is kept in two places, the module's own record and the dialer's table, and
        // both must agree after each attempt.
        EXPECT_EQ(form->Modules().Slot(1, 4, "L")->label, label) << c.typed;
        EXPECT_EQ(Text("SELECT PARLON_LABEL_STR FROM \"MC_DOV_SEQ.DB\" WHERE CABINET_NO = 1 AND SLOT_NO = 4"),
                  label);
    }
}

// A cabinet label typed in a Western project: what its code page holds is kept, a character it cannot
// hold is refused by name, and a label the panel's rules change is stored changed with the user told.
TEST_F(CabinetFormTest, ACabinetLabelKeepsWhatTheCodePageHoldsAndSaysWhatItChanges) {
    // Column 1 of the cabinet grid is the label, and setting its text goes the same way as an edit
    // by the user.
    auto type = [this](const char* utf8) {
        form->dbgdCabinet->item(0, 1)->setText(QString::fromUtf8(utf8));
        QApplication::processEvents();  // what the cell's change leaves to tell is told after it
    };
    type("Caf\xC3\xA9");
    EXPECT_EQ(form->Modules().CabinetField(1, "Cabinet Label"), "Caf\xC3\xA9");
    // The heading of the selected cabinet follows the label typed in the grid.
    EXPECT_EQ(form->lblSelectedCabinet->text(), QString::fromUtf8("Number: 1   Label: Caf\xC3\xA9"));
    // One character the code page lacks refuses the whole entry: "Hall " is not stored in part,
    // and both the stored label and the cell go back to the earlier one.
    prompt
        .ExpectNotice(
            "The character \"\xE4\xB8\xAD\" cannot be shown in the project's code page (CP1252) and "
            "was not accepted.")
        .Kind(ui::MsgKind::Warning);
    type("Hall \xE4\xB8\xAD");
    prompt.VerifyDone();
    EXPECT_EQ(form->Modules().CabinetField(1, "Cabinet Label"), "Caf\xC3\xA9");
    EXPECT_EQ(form->dbgdCabinet->item(0, 1)->text(), QString::fromUtf8("Caf\xC3\xA9"));
    // The blank becomes an underscore, so "Main hall" is stored, and shown in the heading, as
    // "Main_hall".
    prompt.ExpectNoticeContaining("The label was stored as \"Main_hall\"").Kind(ui::MsgKind::Information);
    type("Main hall");
    prompt.VerifyDone();
    EXPECT_EQ(form->Modules().CabinetField(1, "Cabinet Label"), "Main_hall");
    EXPECT_EQ(form->lblSelectedCabinet->text(), "Number: 1   Label: Main_hall");
}

// Opened in a main window of the smallest screen: the window fits it and the keyboard is in its first
// field.
TEST_F(CabinetFormTest, TheWindowOpensWithinTheSmallestScreenReadyForTyping) {
    // Installed before anything is shown, so that the habits are in force when the subwindow
    // opens.
    core::InstallWindowHabits();
    QMainWindow main;
    auto* area = new QMdiArea(&main);
    main.setCentralWidget(area);
    main.resize(core::kSmallestScreen);
    main.show();
    // From here on the subwindow owns the form, until it is taken out again at the end of the
    // test.
    QMdiSubWindow* sub = area->addSubWindow(form.data());
    sub->show();
    QApplication::processEvents();
    // Compared with the viewport of the MDI area, which is what remains for a child, not with the
    // full height of the main window.
    EXPECT_LE(sub->height(), area->viewport()->height());
    ASSERT_NE(form->focusWidget(), nullptr);
    EXPECT_TRUE(core::IsField(*form->focusWidget())) << form->focusWidget()->metaObject()->className();
    EXPECT_EQ(core::LiteralAmpersandCaptions(*form), std::vector<QString>{});
    // Takes the form back out before the main window is destroyed, since the subwindow would
    // otherwise delete it as its child. The fixture then deletes it as usual.
    sub->setWidget(nullptr);
    form->setParent(nullptr);
}

TEST_F(CabinetFormTest, TheOutputModuleWindowStoresItsCircuitType) {
    ASSERT_TRUE(form->ChangePage(TfmMainCabCfg::kModulesPage));
    SelectSlot(7);
    // Placed with its preference set, the module opens its window at once; closed unchanged it keeps
    // the first type.
    core::TPreference().SetBoolPreference("AutoConfigOPS", true);
    // Runs while ChooseModuleType() is waiting on the dialog. The cast to a reference throws if a
    // form of another class was opened.
    prompt.ExpectModal("TfmUlo", [&](ui::IModalForm& f) {
        dynamic_cast<TfmUlo&>(f).btnClose->click();
        return ui::ModalResult::OK;
    });
    form->ChooseModuleType("Q-OPS");
    // The stored type counts from 1 and the buttons from 0: rbType[0] is stored as 1, and
    // rbType[2] below as 3.
    EXPECT_EQ(form->Modules().Slot(1, 7, "L")->param1, 1);
    // Set inside the dialog and checked after it. It starts as false, so a dialog that never
    // opened is noticed too.
    bool firstShown = false;
    prompt.ExpectModal("TfmUlo", [&](ui::IModalForm& f) {
        auto& ulo = dynamic_cast<TfmUlo&>(f);
        EXPECT_EQ(ulo.windowTitle().toStdString(), "Q-OPS Configuration");
        firstShown = ulo.rbType[0]->isChecked();
        ulo.rbType[2]->setChecked(true);
        ulo.btnClose->click();
        return ui::ModalResult::OK;
    });
    form->btnDOVConfigParams->click();
    EXPECT_TRUE(firstShown);
    EXPECT_EQ(form->Modules().Slot(1, 7, "L")->param1, 3);
}

TEST_F(CabinetFormTest, EachPageLayerPortAndModuleDialogShowsItsOwnHelpTopic) {
    // Opening the window in the fixture has already set the topic of the cabinet page.
    EXPECT_EQ(core::CurrentHelpContext, 40);
    // The cabinet page comes late in the list so that it is reached by a real change of page, and
    // the Modules page comes last because the layer checks that follow need it.
    const std::pair<TfmMainCabCfg::Page, int> pages[] = {
        {TfmMainCabCfg::kNetworkPage, 41}, {TfmMainCabCfg::kPortsPage, 62},
        {TfmMainCabCfg::kOptionsPage, 64}, {TfmMainCabCfg::kMicroCodePage, 171},
        {TfmMainCabCfg::kCabinetPage, 40}, {TfmMainCabCfg::kModulesPage, 44}};
    for (const auto& [page, topic] : pages) {
        ASSERT_TRUE(form->ChangePage(page));
        EXPECT_EQ(core::CurrentHelpContext, topic) << "page " << page;
    }
    // The operator layer has its own topic, 60, within the Modules page; going back to layer 0
    // restores the page's 44.
    form->ShowLayer(1);
    EXPECT_EQ(core::CurrentHelpContext, 60);
    form->ShowLayer(0);
    EXPECT_EQ(core::CurrentHelpContext, 44);

    // The dispatch's dialogs carry their own topics, and the page's comes back after them.
    int inside = 0;
    SelectSlot(7);
    form->ChooseModuleType("Q-OPS");
    // The topic has to be read while the dialog is open, because the page's own topic is back by
    // the time click() returns.
    prompt.ExpectModal("TfmUlo", [&](ui::IModalForm&) {
        inside = core::CurrentHelpContext;
        return ui::ModalResult::OK;
    });
    form->btnDOVConfigParams->click();
    EXPECT_EQ(inside, 175);
    EXPECT_EQ(core::CurrentHelpContext, 44);
    SelectSlot(4);
    form->ChooseModuleType("Q-FREL");
    // The same check for a settings window that a subsystem registered: 54 inside the handler, 44
    // again afterwards.
    core::SubsystemRegistry::Program().AddModuleSettings(
        "CorvelEditor", [&](int, int) { inside = core::CurrentHelpContext; });
    form->btnDOVConfigParams->click();
    core::SubsystemRegistry::Program().Clear();
    EXPECT_EQ(inside, 54);
    EXPECT_EQ(core::CurrentHelpContext, 44);

    ASSERT_TRUE(form->ChangePage(TfmMainCabCfg::kPortsPage));
    form->ShowPort(2);
    EXPECT_EQ(core::CurrentHelpContext, 63);
    // Deleted here, not in the fixture, to see the topic cleared; the fixture's own delete then
    // finds a null pointer.
    delete form.data();
    EXPECT_EQ(core::CurrentHelpContext, core::kNoHelpContext);
}

TEST_F(CabinetFormTest, PageGuardsKeepTheUserWithTheirMessages) {
    form->Modules().SetCabinetLabel(1, "");
    prompt.ExpectMessage("You must enter a cabinet label.").Kind(ui::MsgKind::Information);
    EXPECT_FALSE(form->ChangePage(TfmMainCabCfg::kModulesPage));
    form->Modules().SetCabinetLabel(1, "Main hall");
    // The label was changed in the model behind the window's back, so the cabinet is selected
    // again before the page change is retried.
    form->SelectCabinet(1);
    ASSERT_TRUE(form->ChangePage(TfmMainCabCfg::kModulesPage));
    EXPECT_EQ(form->nbCabinetConfig->currentIndex(), TfmMainCabCfg::kModulesPage);
    SelectSlot(4);
    form->ChooseModuleType("Q-FREL");
    // Written straight to the table, past the checks of the grid, to bring about the state that
    // the page guard must catch.
    db::Query q("TAV_WORK", "UPDATE \"DOV.DB\" SET \"DOV Label\" = '' WHERE \"Slot Position\" = 4");
    q.ExecSQL();
    prompt.ExpectMessage(
        "The hardware slot number 4 of cabinet 1 (Q-FREL) must have a label: type it in the \"DOV Label\" "
        "column of its row on the Modules page.");
    EXPECT_FALSE(form->ChangePage(TfmMainCabCfg::kCabinetPage));
    // A refused change must leave the notebook on the old page, not just return false.
    EXPECT_EQ(form->nbCabinetConfig->currentIndex(), TfmMainCabCfg::kModulesPage);
}

TEST_F(CabinetFormTest, RailTypeChangesAskFirst) {
    form->Modules().SetRailType(1, 2, "Q-CHAS7",
                                false);  // a cabinet of one rail offers only "None" for rail 2
    // Slot 8 stands for rail 2 here, as the seven slots of rail 1 come before it. With No it is
    // still there; with Yes its record is gone.
    prompt.ExpectMessage(RailDeletionText(2), ui::ModalResult::No).Buttons(ui::MsgButton::YesNo);
    form->ChooseRailType(2, "None");
    EXPECT_TRUE(form->Modules().Slot(1, 8, "L").has_value());
    prompt.ExpectMessage(RailDeletionText(2), ui::ModalResult::Yes);
    form->ChooseRailType(2, "None");
    EXPECT_FALSE(form->Modules().Slot(1, 8, "L").has_value());
    // This question has a third way out: Cancel keeps the rail type as it was.
    prompt.ExpectMessage(KeepOrDeleteText(1), ui::ModalResult::Cancel).Kind(ui::MsgKind::Confirmation);
    form->ChooseRailType(1, "Q-CHAS4");
    EXPECT_EQ(form->Modules().CabinetField(1, "Rail1 Type"), "Q-CHAS7");

    // A larger cabinet asks nothing; a smaller one asks, and No keeps the type.
    form->ChooseCabinetType("Q-CAB21");
    EXPECT_EQ(form->cbCabTypes_N->currentText().toStdString(), "Q-CAB21");
    // Nothing was scripted for the larger type above, so a question there would have been
    // unexpected. The smaller one asks, and No keeps Q-CAB21.
    prompt.ExpectMessage(kCabinetTypeQuestion, ui::ModalResult::No).Buttons(ui::MsgButton::YesNo);
    form->ChooseCabinetType("Q-CAB14");
    EXPECT_EQ(form->Modules().CabinetField(1, "Cabinet Type"), "Q-CAB21");
}

TEST_F(CabinetFormTest, CloseChecksKeepTheWindowOpenUntilTheyPass) {
    form->show();
    ASSERT_TRUE(form->ChangePage(TfmMainCabCfg::kModulesPage));
    form->ShowLayer(1);
    SelectSlot(1);
    // Slot 1 of the display layer holds the Q-LCD; emptying it breaks the rule that the close
    // check enforces.
    form->ChooseModuleType("None");
    const std::string noDisplay =
        "There are no Q-LCDx's present on the Display Layer!\r\nAt least one cabinet must have a Q-LCD.";
    prompt.ExpectMessage(noDisplay).Kind(ui::MsgKind::Error);
    form->close();
    // An ASSERT, because the following lines use the window and must not run if it has been
    // deleted.
    ASSERT_FALSE(form.isNull());
    EXPECT_TRUE(form->isVisible());

    // A check that fails on the tables reports it and keeps the window.
    SelectSlot(1);
    // The display goes back in so that its check passes and the missing table is the one thing
    // left to stop the close.
    form->ChooseModuleType("Q-LCD");
    // Renaming the table makes the check itself fail. It must be named back before the last close,
    // and the window must survive in between.
    std::filesystem::rename(installation_->Work() / "DOV.DB", installation_->Work() / "DOV.KEEP");
    prompt.ExpectMessageContaining("").Kind(ui::MsgKind::Error);
    form->close();
    ASSERT_FALSE(form.isNull());
    EXPECT_TRUE(form->isVisible());
    std::filesystem::rename(installation_->Work() / "DOV.KEEP", installation_->Work() / "DOV.DB");
    form->close();
    // The window is deleted through a deferred event after closing, so that event has to be
    // delivered by hand before the pointer can turn null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(form.isNull());
}

}  // namespace
}  // namespace qor::cabinet::test
