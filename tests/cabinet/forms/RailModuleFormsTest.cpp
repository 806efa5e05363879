// The display, telephone, zone card, amplifier and audio unit windows, offscreen, with the user played
// through the prompt service.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>

#include "cabinet/CabinetModules.h"
#include "cabinet/ModuleDispatch.h"
#include "cabinet/RailModulesFixture.h"
#include "cabinet/forms/AmplifierForm.h"
#include "cabinet/forms/AudioUnitForm.h"
#include "cabinet/forms/CabinetForm.h"
#include "cabinet/forms/DisplayForm.h"
#include "cabinet/forms/FirePhoneForm.h"
#include "cabinet/forms/FormsRegistration.h"
#include "cabinet/forms/ZoneCardForm.h"
#include "core/HelpContext.h"
#include "core/ProjectCodePage.h"
#include "core/TypedText.h"
#include "platform/ui/ScriptedPrompt.h"
#include "support/OpeningFaults.h"
#include "support/QtApp.h"

namespace qor::cabinet::test {
namespace {

// Plays a user through the module windows and checks both what the grids and boxes show and what
// OK, Cancel or a refusal leaves in the work tables. Each test first lays down slots, points and
// rows through the fixture, then opens a window on a cabinet and slot and acts on its widgets.
// Prompts are scripted before the action that raises them, and leftovers are checked when the
// fixture is destroyed. A second fixture further down reaches two of the same windows through the
// cabinet window instead.
class RailModuleFormsTest : public RailModulesFixture {
  protected:
    RailModuleFormsTest() { qor::test::QtApp(); }
    // The check runs in the destructor's body, while the prompt is still alive. The scope is
    // declared after the prompt and so is destroyed before it.
    ~RailModuleFormsTest() override { prompt.VerifyDone(); }

    // Triggers the menu item of that text as a click on it does.
    static void Pick(QMenu* menu, const std::string& text) {
        // ASSERT and FAIL leave only this helper, not the test that called it, so a missing item
        // is reported and the test runs on.
        ASSERT_NE(menu, nullptr);
        for (QAction* a : menu->actions()) {
            if (a->text().toStdString() == text) {
                ASSERT_TRUE(a->isEnabled() && a->isVisible()) << text;
                a->trigger();
                return;
            }
            // Submenus are searched one level deep, and their items are triggered without the
            // enabled and visible check made above.
            if (a->menu())
                for (QAction* sub : a->menu()->actions())
                    if (sub->text().toStdString() == text) {
                        sub->trigger();
                        return;
                    }
        }
        FAIL() << "no item " << text;
    }
    // The cell must hold an item: QTableWidget returns null for a cell that was never given one.
    static std::string Cell(QTableWidget* grid, int row, int column) {
        return grid->item(row, column)->text().toStdString();
    }
    // Looks through the whole transcript, so a beep from earlier in the same test counts too.
    bool Beeped() const {
        for (const auto& r : prompt.Transcript())
            if (r.call == ui::PromptCall::Beep) return true;
        return false;
    }

    ui::ScriptedPrompt prompt;
    ui::ScopedPrompt scope{prompt};
};

TEST_F(RailModuleFormsTest, EveryModuleKindOpensFromTheCabinetWindowsDispatch) {
    core::SubsystemRegistry registry;
    RegisterCabinetForms(registry);
    const LoopControllerNames names;
    for (const char* type : {"12SW/24LED", "Q-HEB", "Q-GROD", "Q-ZA50", "Q-IDC8/4"}) {
        // The dispatch gives the window's name and the registry is asked for that name, so a kind
        // spelled differently on the two sides shows up as a null here.
        const auto kind = ModuleWindowName(DispatchFor(type, names).window);
        EXPECT_NE(registry.ModuleSettingsWindow(kind), nullptr) << type;
    }
    AddSlot(1, 5, "12SW/24LED", "A", db::Value(255), {}, "Lobby");
    prompt.ExpectModal("TfmDisplay", [](ui::IModalForm& form) {
        auto& f = dynamic_cast<TfmDisplay&>(form);
        EXPECT_EQ(f.windowTitle().toStdString(), "12SW/24LED - Lobby");
        return ui::ModalResult::Cancel;
    });
    (*registry.ModuleSettingsWindow("Display"))({1, 5, false});
}

// Each module's window as the cabinet window's dispatch opens it: it fits the smallest screen, the keyboard
// is in its first field and no caption shows a literal "&".
TEST_F(RailModuleFormsTest, EveryModuleWindowOpensFittingFocusedAndWithoutLiteralAmpersands) {
    core::SubsystemRegistry registry;
    RegisterCabinetForms(registry);
    const LoopControllerNames names;
    struct Kind {
        int slot;
        const char* type;
        const char* flag;
        const char* form;
    };
    // Each kind gets its own slot in cabinet 1, because the slots of earlier rounds stay in the
    // table.
    for (const Kind& k : {Kind{5, "12SW/24LED", "A", "TfmDisplay"}, Kind{6, "Q-HEB", "L", "TfmASMCfg"},
                          Kind{7, "Q-GROD", "L", "TfmFPhoneCfg"}, Kind{8, "Q-ZA50", "L", "TfmAmpCfg"},
                          Kind{9, "Q-IDC8/4", "L", "TfmTZC_Config"}}) {
        SCOPED_TRACE(k.type);
        AddSlot(1, k.slot, k.type, k.flag, db::Value(0), db::Value(0), "Main");
        // Filled inside the modal callback but compared after it, so a mismatch prints the whole
        // list of faults under the module's type.
        std::vector<std::string> faults;
        prompt.ExpectModal(k.form, [&](ui::IModalForm& form) {
            auto& window = dynamic_cast<QWidget&>(form);
            faults = qor::test::OpenedWindowFaults(window, k.form);
            // The grid a window opens on shows every column whole: the display's switch types, the
            // audio unit's labels.
            window.show();
            // Lets the show and layout events run first; the widths measured below are not settled
            // before that.
            QApplication::processEvents();
            for (QTableWidget* grid : window.findChildren<QTableWidget*>()) {
                // Grids on pages that are not showing are skipped, since this check is about the
                // page the window opens on.
                if (!grid->isVisible()) continue;
                // The last column's left edge plus its width is the grid's right edge: a column
                // starting at 300 and 100 wide needs a viewport of at least 400.
                const int last = grid->columnCount() - 1;
                EXPECT_LE(grid->columnViewportPosition(last) + grid->columnWidth(last),
                          grid->viewport()->width())
                    << grid->objectName().toStdString();
                for (int r = 0; r < grid->rowCount(); ++r) {
                    for (int c = 0; c < grid->columnCount(); ++c) {
                        const QTableWidgetItem* item = grid->item(r, c);
                        if (!item) continue;
                        // The text's bare advance is measured, without the cell's margins.
                        EXPECT_LE(grid->fontMetrics().horizontalAdvance(item->text()), grid->columnWidth(c))
                            << item->text().toStdString();
                    }
                }
            }
            window.hide();
            return ui::ModalResult::Cancel;
        });
        (*registry.ModuleSettingsWindow(ModuleWindowName(DispatchFor(k.type, names).window)))(
            {1, k.slot, false});
        // Checked in each round, so a window that never opened is reported under its own type and
        // not at the end of the test.
        prompt.VerifyDone();
        EXPECT_EQ(faults, std::vector<std::string>{});
    }
}

TEST_F(RailModuleFormsTest, DisplayGridOffersSwitchTypesOnlyWhereThereAreSwitches) {
    AddSlot(1, 5, "12SW/24LED", "A", db::Value(255));
    // Switches take addresses 1 to 12 and LEDs 129 to 152. A grid row pairs switch n with LED 128
    // + n, which gives 24 rows of which the last twelve have an LED but no switch.
    for (int i = 1; i <= 12; ++i) AddPoint(1, 5, i, "A", 115, 36);
    for (int i = 1; i <= 24; ++i) AddPoint(1, 5, 128 + i, "A", 43, 72);
    TfmDisplay f(1, 5);
    ASSERT_EQ(f.gdDisplay->rowCount(), 24);
    EXPECT_EQ(Cell(f.gdDisplay, 0, TfmDisplay::kTypeColumn), "Toggle");
    // Switch numbers count from 1 and grid rows from 0, so switch 13 is row 12, the first row
    // without a switch.
    EXPECT_EQ(f.SwitchTypeMenu(13), nullptr);
    EXPECT_FALSE(f.gdDisplay->item(12, TfmDisplay::kLabelColumn)->flags() & Qt::ItemIsEditable);
    EXPECT_TRUE(f.gdDisplay->item(23, TfmDisplay::kLedColumn)->flags() & Qt::ItemIsEditable);
    // The pick on switch 2 also changes its neighbours: switches 1 to 3 become Interlock together
    // and switch 4 keeps its type.
    Pick(f.SwitchTypeMenu(2), "Interlock");
    for (int r = 0; r < 3; ++r) EXPECT_EQ(Cell(f.gdDisplay, r, TfmDisplay::kTypeColumn), "Interlock");
    EXPECT_EQ(Cell(f.gdDisplay, 3, TfmDisplay::kTypeColumn), "Toggle");
    // Typed labels: the filter's changes are told, é is kept, and 中 or text past forty is refused with
    // the reason while the cell keeps the label it had.
    prompt.ExpectNotice(LabelStoredAsMessage("Fan_@1", true)).Kind(ui::MsgKind::Information);
    f.gdDisplay->item(0, TfmDisplay::kLabelColumn)->setText("Fan #1");  // typed
    QApplication::processEvents();  // told once the cell's change is handled
    EXPECT_EQ(Cell(f.gdDisplay, 0, TfmDisplay::kLabelColumn), "Fan_@1");
    QCoreApplication::processEvents();  // the message waits until the cell's edit is over
    prompt.VerifyDone();
    // Five characters and 35 more make forty. In UTF-8 the string has 41 bytes, as é takes two
    // there, so a limit counted on the UTF-8 text would wrongly refuse it.
    const std::string cafe = "Caf\xC3\xA9_" + std::string(35, 'x');  // forty bytes of the code page
    struct Typed {
        std::string text, message, shown;
    };
    // The order matters: the first entry is accepted and stays in the cell, and the two refused
    // ones expect to find it there.
    for (const Typed& t :
         {Typed{cafe, "", cafe}, Typed{cafe + "y", core::TooLongTextMessage(40), cafe},
          Typed{"Fan \xE4\xB8\xAD",
                core::UnholdableCharacterMessage("\xE4\xB8\xAD", core::ProjectCodePageName()), cafe}}) {
        SCOPED_TRACE(t.text);
        // An empty message means that the text is taken silently; a notice is scripted just for
        // the refusals.
        if (!t.message.empty()) prompt.ExpectNotice(t.message).Kind(ui::MsgKind::Warning);
        f.gdDisplay->item(1, TfmDisplay::kLedColumn)->setText(QString::fromStdString(t.text));
        QApplication::processEvents();  // told once the cell's change is handled
        EXPECT_EQ(Cell(f.gdDisplay, 1, TfmDisplay::kLedColumn), t.shown);
        prompt.VerifyDone();
    }
    f.OkClicked();
    EXPECT_EQ(f.result(), QDialog::Accepted);
    EXPECT_EQ(DovParam(1, 5, 1), "10");
    EXPECT_EQ(Field("OBJECT.DB", "Label Text", "\"Device Address\" = 1", {}), "Fan_@1");
    // Row 1 is the second LED, so its label is stored at address 128 + 2 = 130.
    EXPECT_EQ(Field("OBJECT.DB", "Label Text", "\"Device Address\" = 130", {}), cafe);
}

TEST_F(RailModuleFormsTest, TelephoneRouteListFollowsTheNetworkRoutingDialog) {
    AddSlot(1, 4, "Q-GROD", "L", {}, {}, "Phones");
    for (int id : {1, 2, 3})
        AddWork("ROUTING.DB",
                {{"Routing ID", db::Value(id)}, {"Routing Label", db::Value("R" + std::to_string(id))}});
    {
        // The inner block destroys the cancelled window before the row count and before a second
        // window opens on the same slot.
        TfmFPhoneCfg f(1, 4);
        EXPECT_EQ(f.windowTitle().toStdString(), "Q-GROD Configuration - Phones");
        EXPECT_EQ(f.seOffHook->value(), 10);
        EXPECT_EQ(f.cbCommClass->currentText().toStdString(), "Class A");
        EXPECT_EQ(f.cbCallInRoute->currentIndex(), 0);
        f.reject();
    }
    EXPECT_EQ(Count("SELECT COUNT(*) FROM \"FIREPHON.DB\""), 1);  // kept after Cancel
    TfmFPhoneCfg f(1, 4);
    f.cbCallInRoute->setCurrentIndex(2);
    // The callback plays the routing dialog by changing ROUTING.DB itself. The new ID 0 comes
    // first in the list and moves "R3" from index 2 to 3, so a window that kept the bare index
    // would now show "R2".
    prompt.ExpectModal("TfmNetworkRouting", [](ui::IModalForm&) {
        AddWork("ROUTING.DB", {{"Routing ID", db::Value(0)}, {"Routing Label", db::Value("R0")}});
        return ui::ModalResult::OK;
    });
    f.NetworkRoutingClicked();
    EXPECT_EQ(f.cbCallInRoute->currentText().toStdString(), "R3");  // the same label, one further down
    // This time the chosen routing itself is deleted, so there is no label left to return to.
    prompt.ExpectModal("TfmNetworkRouting", [](ui::IModalForm&) {
        db::Query("TAV_WORK", "DELETE FROM \"ROUTING.DB\" WHERE \"Routing ID\" = 3").ExecSQL();
        return ui::ModalResult::OK;
    });
    f.NetworkRoutingClicked();
    EXPECT_EQ(f.cbCallInRoute->currentIndex(), 0);  // gone: the first routing
    f.cbCommClass->setCurrentIndex(1);
    f.OkClicked();
    // The condition "1 = 1" takes the row without naming a slot, which works because the table
    // holds a single one, as counted above.
    EXPECT_EQ(Field("FIREPHON.DB", "Firephone Class", "1 = 1", {}), "1");
    EXPECT_EQ(Field("FIREPHON.DB", "CallInRoute", "1 = 1", {}), "0");
}

TEST_F(RailModuleFormsTest, ZoneCardSmokeVerificationNoneRoundTripAndARefusedZone) {
    AddSlot(1, 6, "Q-IDC8/4");
    TfmTZC_Config f(1, 6);
    EXPECT_EQ(f.windowTitle().toStdString(), "Q-IDC8/4 - Configuration");
    // The timing box depends on the zone types: it is disabled as long as no zone is SMOKEVFY and
    // is enabled further down once the types change.
    EXPECT_FALSE(f.cbTiming->isEnabled());
    // Class A is hidden on this card.
    QMenu* classes = f.ClassMenu(1);
    EXPECT_FALSE(classes->actions()[0]->isVisible());
    // Cancel must leave zone 2 on SMOKE. The same pick is then repeated with OK, so both answers
    // start from the same state.
    prompt.ExpectMessage(kSmokeMixQuestionToVerified, ui::ModalResult::Cancel);
    Pick(f.TypeMenu(2), "SMOKEVFY");
    EXPECT_EQ(Cell(f.strgdTZC, 1, TfmTZC_Config::kTypeColumn), "SMOKE");
    prompt.ExpectMessage(kSmokeMixQuestionToVerified, ui::ModalResult::OK);
    Pick(f.TypeMenu(2), "SMOKEVFY");
    // One pick on zone 2 changed all eight zones: after OK the card does not mix SMOKE and
    // SMOKEVFY.
    for (int r = 0; r < 8; ++r) EXPECT_EQ(Cell(f.strgdTZC, r, TfmTZC_Config::kTypeColumn), "SMOKEVFY");
    EXPECT_TRUE(f.cbTiming->isEnabled());
    EXPECT_EQ(f.cbTiming->currentIndex(), 1);
    // Input zones offer no output types.
    QMenu* inputs = f.TypeMenu(3);
    // Types sit in submenus, so plain items are passed over and each submenu is searched for the
    // output type.
    for (QAction* a : inputs->actions()) {
        if (!a->menu()) continue;
        for (QAction* sub : a->menu()->actions()) EXPECT_NE(sub->text().toStdString(), "BELL");
    }
    // Taking a zone out of use also clears its class. That empty class is what makes the later
    // change to HEAT fail.
    Pick(f.TypeMenu(5), "None");
    EXPECT_EQ(Cell(f.strgdTZC, 4, TfmTZC_Config::kClassColumn), "");
    f.OkClicked();
    EXPECT_EQ(f.result(), QDialog::Accepted);
    EXPECT_EQ(DovParam(1, 6, 1), "1");
    // Eight zones less the one set to None leave seven rows.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM \"HARDZONE.DB\""), 7);

    TfmTZC_Config again(1, 6);
    // The unused zone has no row of its own, yet a new window must still show it, as NONE.
    EXPECT_EQ(Cell(again.strgdTZC, 4, TfmTZC_Config::kTypeColumn), "NONE");
    Pick(again.TypeMenu(5), "HEAT");
    // Taken after the pick and before OK, so the comparison below shows that the refused OK wrote
    // nothing, not even the zones that were in order.
    const auto before = Snapshot();
    prompt.ExpectMessage("Communication class is required for zone 5.").Kind(ui::MsgKind::Information);
    again.OkClicked();
    EXPECT_NE(again.result(), QDialog::Accepted);
    EXPECT_EQ(Snapshot(), before);
}

TEST_F(RailModuleFormsTest, AmplifierSourceQuestionBackupRefusalAndTheQuestionOnClosing) {
    // Two units in cabinets 2 and 3 give the amplifiers a choice. Cabinet 1, where the first
    // amplifiers stand, has none of its own.
    for (int c : {2, 3}) {
        AddSlot(c, 4, "Q-HEB");
        AddWork("ASM.DB", {{"Cabinet Number", db::Value(c)}, {"Slot Position", db::Value(4)}});
    }
    // The last value, 2, is the cabinet of the assigned unit: the window shows it as "Cab2", and
    // it is read back below as parameter 2.
    AddSlot(1, 5, "Q-ZA90/25", "L", db::Value(0), db::Value(2), "AmpA");
    AddSlot(1, 7, "Q-ZA90/25", "L", db::Value(0), db::Value(2), "AmpB");
    {
        TfmAmpCfg f(1, 5);
        EXPECT_EQ(f.windowTitle().toStdString(), "Q-ZA90/25 - AmpA");
        // Asks isHidden and not isVisible, because the window is never shown and isVisible would
        // be false for each of its widgets.
        EXPECT_TRUE(f.cbAmpDevType->isHidden());
        ASSERT_EQ(f.cbASMCab->count(), 2);
        EXPECT_EQ(f.cbASMCab->currentText().toStdString(), "Cab2");
        f.cbASMCab->setCurrentIndex(1);
        // Moving AmpA to "Cab3" while AmpB stays with "Cab2" raises the question. After No, the
        // box returns to "Cab2" and AmpB's parameter is unchanged.
        prompt.ExpectMessageContaining("assigned to the HEB in Cab3", ui::ModalResult::No);
        f.OkClicked();
        EXPECT_EQ(f.cbASMCab->currentText().toStdString(), "Cab2");  // back to the old choice
        EXPECT_EQ(DovParam(1, 7, 2), "2");
    }
    AddSlot(2, 6, "Q-ZA50", "L", db::Value(0), db::Value(0), "Solo");
    TfmAmpCfg solo(2, 6);
    EXPECT_FALSE(solo.cbAmpDevType->isHidden());
    solo.ckBackup->setChecked(true);
    // Index -1 clears the selection. The missing output type is met before the backup check, so
    // this OK ends in a beep and not in the message expected next.
    solo.cbAmpDevType->setCurrentIndex(-1);
    solo.OkClicked();
    EXPECT_TRUE(Beeped());  // no output type chosen
    solo.cbAmpDevType->setCurrentIndex(0);
    // Solo is the one amplifier in cabinet 2. The two in cabinet 1 do not count as others for its
    // backup.
    prompt.ExpectMessage(kNoOtherAmplifiers);
    solo.OkClicked();
    // Still the value the slot was added with: neither refused OK stored the backup tick.
    EXPECT_EQ(DovParam(2, 6, 1), "0");
    // Cancelled, still without a unit: the window offers the one chosen.
    prompt.ExpectMessage(
        "Amplifier was not assigned to the HEB. Do you want assign amplifier to the HEB in cabinet "
        "\"Cab2\"?",
        ui::ModalResult::Yes);
    // Cancel still writes when the question is answered with Yes: parameter 2 goes from 0 to 2,
    // the cabinet offered.
    solo.reject();
    EXPECT_EQ(DovParam(2, 6, 2), "2");
}

TEST_F(RailModuleFormsTest, AudioUnitChannelDefaultsDeletionAndOk) {
    AddSlot(1, 5, "Q-HEB");
    Row asmRow = {{"Cabinet Number", db::Value(1)},
                  {"Slot Position", db::Value(5)},
                  {"ASM Class", db::Value("B")},
                  {"Memory", db::Value(0)},
                  {"PreAnnounce Tone Type", db::Value(0)}};
    // Channel types 2, 3 and 5 are filled in and type 1, evacuation, is left out, so that the pick
    // on channel 4 below can supply it.
    const std::vector<std::pair<int, std::string>> channels = {{2, "A"}, {3, "P"}, {5, "G"}};
    for (std::size_t i = 0; i < channels.size(); ++i) {
        asmRow.push_back({"Channel" + std::to_string(i + 1) + " Type", db::Value(channels[i].first)});
        asmRow.push_back({"Channel" + std::to_string(i + 1) + " Label", db::Value(channels[i].second)});
    }
    AddWork("ASM.DB", asmRow);
    AddPoint(1, 5, 1, "L", 113, 74, "Default_Alert_01_05", false);
    AddPoint(1, 5, 2, "L", 113, 74, "Hello");
    AddPoint(1, 5, 3, "L", 113, 74, "Bye");
    TfmASMCfg f(1, 5);
    EXPECT_EQ(f.lblQuantity->text().toStdString(), "Message Quantity: 3");
    EXPECT_EQ(Cell(f.strgdASM, 0, 1), "Alert");
    // The new channel brings its default message in at the top and moves the others down:
    // Default_Evac is 1, Default_Alert 2, Hello 3 and Bye 4.
    Pick(f.ChannelTypeMenu(4), "Evacuation");
    EXPECT_EQ(Cell(f.strgdMessages, 0, 1), "Default_Evac_01_05");
    EXPECT_FALSE(f.strgdMessages->item(0, 1)->flags() & Qt::ItemIsEditable);
    prompt.ExpectNotice(LabelStoredAsMessage("E_vac", true)).Kind(ui::MsgKind::Information);
    f.strgdASM->item(3, 2)->setText("E vac");
    QApplication::processEvents();  // told once the cell's change is handled
    EXPECT_EQ(Cell(f.strgdASM, 3, 2), "E_vac");
    QCoreApplication::processEvents();  // the message waits until the cell's edit is over
    prompt.VerifyDone();
    // Messages are selected by number from 1, while the grid's rows count from 0.
    f.SelectMessage(2);
    EXPECT_FALSE(f.btnDeleteMsg->isEnabled());  // a default message
    f.SelectMessage(4);
    prompt.ExpectMessage("Do you want delete message number 4?", ui::ModalResult::Yes);
    f.DeleteMessage();
    // Three loaded, one added with the evacuation channel and one deleted make three again.
    EXPECT_EQ(f.lblQuantity->text().toStdString(), "Message Quantity: 3");
    f.tnbASMCfg->setCurrentIndex(2);
    EXPECT_EQ(core::CurrentHelpContext, TfmASMCfg::kHelpMessages);
    // The box's index 1 is stored as "4", so the column holds a value of its own and not the place
    // in the list.
    f.cbMemory->setCurrentIndex(1);
    ASSERT_TRUE(f.OkClicked());
    EXPECT_EQ(Count("SELECT COUNT(*) FROM \"OBJECT.DB\" WHERE \"Tav Index\" = 113"), 3);
    // Hello was loaded at address 2 and is saved at 3, since the evacuation default now stands in
    // front. The default message numbers checked below follow the same new order.
    EXPECT_EQ(Field("OBJECT.DB", "Label Text", "\"Device Address\" = 3 AND \"Tav Index\" = 113", {}),
              "Hello");
    EXPECT_EQ(Field("ASM.DB", "Channel4 Label", "1 = 1", {}), "E_vac");
    EXPECT_EQ(Field("ASM.DB", "Memory", "1 = 1", {}), "4");
    EXPECT_EQ(Field("ASM.DB", "Default Evac Msg", "1 = 1", {}), "1");
    EXPECT_EQ(Field("ASM.DB", "Default Alert Msg", "1 = 1", {}), "2");
}

TEST_F(RailModuleFormsTest, AudioUnitRefusalKeepsTheWindowOpenAndCancelWritesNothing) {
    AddSlot(1, 5, "Q-HEB");
    AddWork("ASM.DB", {{"Cabinet Number", db::Value(1)},
                       {"Slot Position", db::Value(5)},
                       {"Channel1 Type", db::Value(2)},
                       {"Channel1 Label", db::Value("A")}});
    AddPoint(1, 5, 1, "L", 113, 74, "Hello");
    // The window has yet to open, so the last comparison covers opening it, the refused OK and the
    // cancel together.
    const auto before = Snapshot();
    TfmASMCfg f(1, 5);
    // The unit has just an alert channel; the other required kinds are missing, and that is why OK
    // is refused.
    prompt.ExpectMessageContaining("A Q-HEB must have at least one of each of the following channels:")
        .Kind(ui::MsgKind::Error);
    EXPECT_FALSE(f.OkClicked());
    f.reject();
    EXPECT_EQ(Snapshot(), before);
}

TEST_F(RailModuleFormsTest, AUnitLoadedWithTooManyMessagesCannotBeCancelledAndIsSavedOnceTheyFit) {
    AddSlot(1, 5, "Q-HEB");
    AddWork("ASM.DB", {{"Cabinet Number", db::Value(1)},
                       {"Slot Position", db::Value(5)},
                       {"Channel1 Type", db::Value(1)},
                       {"Channel1 Label", db::Value("E")},
                       {"Channel2 Type", db::Value(2)},
                       {"Channel2 Label", db::Value("A")},
                       {"Channel3 Type", db::Value(3)},
                       {"Channel3 Label", db::Value("P")},
                       {"Channel4 Type", db::Value(5)},
                       {"Channel4 Label", db::Value("G")}});
    // One recursive statement makes 256 messages, M1 to M256 at addresses 1 to 256, which is one
    // more than the limit of 255.
    db::Query(
        "TAV_WORK",
        "WITH RECURSIVE n(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM n WHERE k < 256) INSERT INTO "
        "\"OBJECT.DB\" (\"Cabinet Number\", \"Slot Position\", \"Device Address\", \"Function Flag\", \"DOV "
        "Address\", \"Tav Index\", \"CCU Index\", \"Label Text\", \"Label Edit\") SELECT 1, 5, k, 'L', 0, "
        "113, "
        "74, 'M' || k, 1 FROM n")
        .ExecSQL();
    TfmASMCfg f(1, 5);
    int closed = 0;
    // A dialog's result starts as Rejected, so result() could not tell a refused close from a
    // cancel. Counting the finished signal can.
    QObject::connect(&f, &QDialog::finished, [&closed] { ++closed; });
    EXPECT_FALSE(f.CancelBtn->isEnabled());
    EXPECT_FALSE(f.btnAddMsg->isEnabled());
    prompt.ExpectMessage("Messages exceed Maximum limit of 255!\n\rPlease delete some messages.");
    // Called directly because the button is disabled; Escape reaches a QDialog by this same way.
    f.reject();
    EXPECT_EQ(closed, 0);  // refused
    EXPECT_EQ(Count("SELECT COUNT(*) FROM \"OBJECT.DB\""), 256);
    // Deleting one message brings 256 down to 255, which is within the limit, so the next close
    // can go through.
    f.SelectMessage(256);
    prompt.ExpectMessage("Do you want delete message number 256?", ui::ModalResult::Yes);
    f.DeleteMessage();
    f.reject();  // closing now runs OK's work
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(f.result(), QDialog::Accepted);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM \"OBJECT.DB\""), 255);
}

// The cabinet window opens the windows of the units its audio rail brings.
class CabinetWindowRailModulesTest : public CabinetFixture {
  protected:
    CabinetWindowRailModulesTest() { qor::test::QtApp(); }
    // The program's registry outlives the test, so it is emptied here; otherwise the two openers
    // would still be there for tests that run later in the process.
    ~CabinetWindowRailModulesTest() override {
        core::SubsystemRegistry::Program().Clear();
        prompt.VerifyDone();
    }
    ui::ScriptedPrompt prompt;
    ui::ScopedPrompt scope{prompt};
};

TEST_F(CabinetWindowRailModulesTest, TheAudioRailsUnitsOpenTheirWindowsFromTheCabinetWindow) {
    // Both openers are registered before the configure button is clicked, under the kind names for
    // the audio unit and the telephone module.
    core::SubsystemRegistry::Program().AddModuleSettings("AudioUnit", OpenAudioUnit);
    core::SubsystemRegistry::Program().AddModuleSettings("FirePhone", OpenFirePhoneModule);
    TfmMainCabCfg window(Settings());
    window.InitCabinetConfig();
    // The test adds no slots itself: the Q-HEB and Q-GROD rows searched for below come with this
    // rail type.
    window.Modules().SetRailType(1, 2, "Q-HEBFT", false);
    ASSERT_TRUE(window.ChangePage(TfmMainCabCfg::kModulesPage));
    // Finds the row by the type in column 2, selects it and clicks the configure button. The
    // window opens during the click, so its expectation must be queued before this is called.
    auto open = [&](const std::string& type) {
        for (int r = 0; r < window.gdHardware->rowCount(); ++r)
            if (window.gdHardware->item(r, 2)->text().toStdString() == type) {
                window.SelectSlotRow(r);
                window.btnDOVConfigParams->click();
                return;
            }
        FAIL() << "no " << type;
    };
    prompt.ExpectModal("TfmASMCfg", [](ui::IModalForm& form) {
        auto& f = dynamic_cast<TfmASMCfg&>(form);
        // The test laid down no messages or channels, so the four messages and the evacuation
        // channel are what a newly brought unit starts with.
        EXPECT_EQ(f.strgdMessages->rowCount(), 4);
        EXPECT_EQ(f.strgdASM->item(0, 1)->text().toStdString(), "Evacuation");
        return ui::ModalResult::Cancel;
    });
    open("Q-HEB");
    prompt.ExpectModal("TfmFPhoneCfg", [](ui::IModalForm& form) {
        auto& f = dynamic_cast<TfmFPhoneCfg&>(form);
        EXPECT_EQ(f.seInactivity->value(), 20);
        return ui::ModalResult::Cancel;
    });
    open("Q-GROD");
}

}  // namespace
}  // namespace qor::cabinet::test
