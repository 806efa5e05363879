/*
 * Tests the project parameters window against a test installation with real tables. The fixture
 * fills a parameter row and two markets, then each test builds the window, calls LoadParameters()
 * to fill it from that row, and works its controls. Results are read from the widgets, from
 * Values(), or from a fresh model when the stored row matters. The market named in the row decides
 * limits, key lists and visible controls, so a test that needs another market sets it before
 * loading. Message boxes go to the scripted prompt, tones to callbacks, and the time zone root
 * points to a directory no test here creates.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QFormLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QTimer>
#include <atomic>
#include <fstream>
#include <mutex>
#include <stdexcept>

#include "core/CodeVersions.h"
#include "core/HelpContext.h"
#include "core/forms/WindowHabits.h"
#include "core/market/MarketDefinition.h"
#include "platform/db/Query.h"
#include "platform/db/Table.h"
#include "platform/db/TableDefs.h"
#include "platform/ui/ScriptedPrompt.h"
#include "support/QtApp.h"
#include "workspace/WorkspaceFixture.h"
#include "workspace/forms/ProjectParametersForm.h"

namespace qor::workspace {
namespace {

struct ProjectParametersFormTest : ::testing::Test {
    ProjectParametersFormTest() { qor::test::QtApp(); }
    test::WorkspaceInstallation ws;
    ui::ScriptedPrompt prompt;
    ui::ScopedPrompt scoped{prompt};

    // The skeleton goes in first, because the parameter row edited last belongs to the work
    // tables. The delay of 5400 seconds is 1 hour 30 minutes, which the first test finds split
    // over two boxes.
    void SetUp() override {
        ws.PutSkeletonInWork();
        ws.CreateMarkets({{"US Market Local", 1}, {"Twelve", 12, 1, 90}});
        ws.EditParameterRow([](db::Table& t) {
            t.FieldByName("Project Name").SetAsString("MALL");
            t.FieldByName("Version Number").SetAsString("01.00.00");
            t.FieldByName("Market Place Name").SetAsString("US Market Local");
            t.FieldByName("AC Power Fail Delay").SetAsInteger(5400);
        });
    }
    // Changes the stored row only, so call it before LoadParameters(). The name must be that of a
    // market already in the market table.
    void SetMarket(const char* name) {
        ws.EditParameterRow([name](db::Table& t) { t.FieldByName("Market Place Name").SetAsString(name); });
    }
};

TEST_F(ProjectParametersFormTest, OkWritesTheRowAndANewProjectGoesOnToItsCabinets) {
    int cabinetsOpened = 0, closed = 0;
    // Allocated with new because the window frees itself when OK closes it. The pointer must not
    // be used after btnOkClick(), and the counters are locals that outlive the window.
    auto* form = new TfmProjectParameters({.zoneInfoRoot = ws.inst.Root() / "no-zones",
                                           .openCabinets = [&] { ++cabinetsOpened; },
                                           .closed = [&] { ++closed; }});
    form->LoadParameters();
    EXPECT_EQ(form->windowTitle(), "Project Parameters");
    EXPECT_EQ(form->seACPwrDelayHours->Value(), 1);
    EXPECT_EQ(form->seACPwrDelayMin->Value(), 30);
    EXPECT_EQ(form->lblReminderOn->text().endsWith(" seconds"), true);
    form->meUserLabel1->setText("LOBBY");
    form->show();
    form->btnOkClick();  // closes and frees the window
    // processEvents() does not deliver deferred deletions here, so they are sent explicitly.
    // Without this the window would still exist when the callbacks are counted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
    prompt.VerifyDone();
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(cabinetsOpened, 1);
    // A new model reads the row again, which proves that the label was stored and not merely kept
    // in the window's field.
    ProjectParametersModel model;
    EXPECT_EQ(model.Load().userLabel1, "LOBBY");
}

// Opened in the main window as Configure > Project opens it: the first thing typed goes into the first
// field, and the key captions ("Key &1") underline their letter instead of showing the "&".
TEST_F(ProjectParametersFormTest, TheWindowOpensReadyForTypingWithItsMnemonicsShown) {
    core::InstallWindowHabits();
    // These two rows supply the texts and codes that the baud rate list is compared with at the
    // end of the test.
    db::Query("TAV_GLOBAL",
              "INSERT INTO \"BAUD.DB\" (\"Baud\", \"Baud Description\") VALUES (3, '38.4 Kbaud'), (4, '57.6 "
              "Kbaud')")
        .ExecSQL();
    QMainWindow main;
    auto* area = new QMdiArea(&main);
    main.setCentralWidget(area);
    main.show();
    auto* form = new TfmProjectParameters({.zoneInfoRoot = ws.inst.Root() / "no-zones"});
    area->addSubWindow(form)->show();
    form->LoadParameters();  // as the program loads it: once the window has shown
    QApplication::processEvents();
    ASSERT_NE(form->focusWidget(), nullptr);
    EXPECT_TRUE(core::IsField(*form->focusWidget())) << form->focusWidget()->metaObject()->className();
    EXPECT_EQ(core::LiteralAmpersandCaptions(*form), std::vector<QString>{});
    // No label stands beside nothing on any tab (the market's unused controls go with their labels).
    for (const QFormLayout* rows : form->findChildren<QFormLayout*>())
        for (int r = 0; r < rows->rowCount(); ++r) {
            QLayoutItem* label = rows->itemAt(r, QFormLayout::LabelRole);
            QLayoutItem* field = rows->itemAt(r, QFormLayout::FieldRole);
            // Rows that span both columns or hold a layout instead of a widget have no label and
            // field to compare.
            if (!label || !field || !label->widget() || !field->widget()) continue;
            EXPECT_EQ(label->widget()->isVisibleTo(form), field->widget()->isVisibleTo(form))
                << qobject_cast<QLabel*>(label->widget())->text().toStdString();
        }
    // A user label typed in this Western project keeps "\xC3\xA9" and refuses "\xE4\xB8\xAD" by name.
    form->meUserLabel1->clear();
    for (const char* typed : {"Caf\xC3\xA9", "\xE4\xB8\xAD"}) {
        // Only the second text starts with this byte, so the warning is expected for it alone. The
        // first text must go in without any message.
        if (typed[0] == '\xE4')
            prompt.ExpectNoticeContaining("The character \"\xE4\xB8\xAD\" cannot be shown")
                .Kind(ui::MsgKind::Warning);
        // The text is decoded first and sent as one key press per character, so the two bytes of
        // the accented letter arrive as a single key, as they would from a keyboard.
        for (const QChar c : QString::fromUtf8(typed)) {
            QKeyEvent key(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QApplication::sendEvent(form->meUserLabel1, &key);
            QApplication::processEvents();  // the refused key's message follows the key
        }
    }
    prompt.VerifyDone();
    EXPECT_EQ(form->meUserLabel1->text(), QString::fromUtf8("Caf\xC3\xA9"));
    // The baud rate shows the library's texts and keeps the code.
    std::vector<std::string> bauds;
    for (int i = 0; i < form->cbBaudRate->count(); ++i)
        bauds.push_back(form->cbBaudRate->itemText(i).toStdString() + "=" +
                        std::to_string(form->cbBaudRate->itemData(i).toInt()));
    EXPECT_EQ(bauds, (std::vector<std::string>{"38.4 Kbaud=3", "57.6 Kbaud=4"}));
    prompt.VerifyDone();
}

TEST_F(ProjectParametersFormTest, TimingLimitsFollowTheMarketAndTheCpu) {
    SetMarket("Twelve");
    TfmProjectParameters form({.zoneInfoRoot = ws.inst.Root() / "no-zones"});
    form.LoadParameters();
    form.seUserTimeoutMin->SetValue(0);
    form.seUserTimeoutSec->SetValue(1);
    EXPECT_EQ(form.seUserTimeoutSec->Value(), 5);  // market 12: not below 0:05
    form.seUserTimeoutMin->SetValue(1);
    form.seUserTimeoutSec->SetValue(0);
    EXPECT_EQ(form.seUserTimeoutSec->Value(), 0);  // 1:00 is allowed everywhere
    // Stepping below a box's limit steps the box it is linked to.
    form.seUserTimeoutMin->SetValue(2);
    // From 2:00 the seconds box is already at 0, so one step down borrows a minute and gives 1:59.
    form.seUserTimeoutSec->DownClick();
    EXPECT_EQ(form.Values().userTimeout, (MinutesSeconds{1, 59}));
    // Sets 2:00:00. A step down in the seconds then borrows through the minutes and from the
    // hours, giving 1:59:59.
    for (int i = 0; i < 3; ++i) form.seTroubleResound[i]->SetValue(i == 0 ? 2 : 0);
    form.seTroubleResound[2]->DownClick();
    EXPECT_EQ(form.Values().troubleResound, (HoursMinutesSeconds{1, 59, 59}));
    form.seIgnore[2]->SetValue(59);
    // The same link works upward: 59 seconds plus one step carries into the minutes and gives
    // 0:01:00.
    form.seIgnore[2]->UpClick();
    EXPECT_EQ(form.Values().ignoreTime, (HoursMinutesSeconds{0, 1, 0}));

    // An old CPU takes 12 hours at most; the market's minimum is 1:30.
    form.seACPwrDelayMin->SetValue(30);
    // With 30 minutes already set, 12 hours would make 12:30. The limit is 12:00, so the hours
    // stay and the minutes drop to 0.
    form.seACPwrDelayHours->SetValue(12);
    EXPECT_EQ(form.seACPwrDelayHours->Value(), 12);
    EXPECT_EQ(form.seACPwrDelayMin->Value(), 0);
    form.seACPwrDelayHours->SetValue(1);
    // 1:00 lies below the minimum of 1:30, so the minutes go back to 30 while the hour is kept.
    form.seACPwrDelayMin->SetValue(0);
    EXPECT_EQ(form.seACPwrDelayHours->Value(), 1);
    EXPECT_EQ(form.seACPwrDelayMin->Value(), 30);

    prompt.ExpectModal("TfmMarketPlaceDescription", ui::ModalResult::OK);
    form.btnMarketPlaceDescriptionClick();
    prompt.VerifyDone();
}

TEST_F(ProjectParametersFormTest, KeyDefaultsComeFromTheMarketDefinition) {
    {
        // Gives the market the directory and file name from which the definition's path is formed.
        // The file written further down has to use the same two values, or the window will not
        // find it.
        db::Table m("TAV_GLOBAL", "MARKET.DB");
        m.Open();
        ASSERT_TRUE(m.Locate("Market Place Name", {db::Value(std::string("US Market Local"))}));
        m.Edit();
        m.FieldByName("Directory").SetAsString("US");
        m.FieldByName("File Name").SetAsString("us.def");
        m.Post();
    }
    std::string image(1024, '\0');
    const char functions[] = {5, 6, 1, 2, 0, 0, 0};
    const char levels[] = {1, 2, 3, 4};
    // The lengths are passed explicitly because the function codes contain zero bytes, at which a
    // plain C string would end. The seven codes fill offsets 356 to 362 and the access levels
    // follow directly at 363.
    image.replace(356, 7, functions, 7);
    image.replace(363, 4, levels, 4);
    const auto file =
        core::MarketDefinitionFile(ws.inst.Root(), "US", core::GetCpuDataVersion(1, "TAV_WORK"), "us.def");
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << image;

    TfmProjectParameters form({.zoneInfoRoot = ws.inst.Root() / "no-zones"});
    form.LoadParameters();
    // Clearing first makes sure that the values checked after the defaults button come from the
    // definition file and not from the loaded row.
    form.btbnClearClick();
    EXPECT_EQ(form.cbKeyFunctions[0]->currentIndex(), 0);
    form.btbnDefaultsClick();
    EXPECT_EQ(form.cbKeyFunctions[0]->currentText(), "Lamp Test");
    EXPECT_EQ(form.cbKeyFunctions[1]->currentText(), "Alternate Sensitivity");
    EXPECT_EQ(form.seKeyAccess[0]->value(), 1);
    EXPECT_EQ(form.seKeyAccess[3]->value(), 4);
    EXPECT_EQ(form.Values().keyFunctions, (core::KeySettings{5, 6, 1, 2, 0, 0, 0}));
}

TEST_F(ProjectParametersFormTest, TheGatewayTimeSourceNeedsAGatewayPort) {
    TfmProjectParameters form({.zoneInfoRoot = ws.inst.Root() / "no-zones"});
    form.LoadParameters();
    form.cbTimeSources->setCurrentIndex(1);
    // Scripted after the index has changed, so the message belongs to the handler called next.
    // That handler refuses the source and puts the list back to entry 0.
    prompt.ExpectMessage(std::string(kNoGatewayPortMessage));
    form.cbTimeSourcesChange();
    prompt.VerifyDone();
    EXPECT_EQ(form.cbTimeSources->currentIndex(), 0);
    EXPECT_TRUE(form.cbPostCommTimeCheck->isChecked());
    EXPECT_FALSE(form.cbPostCommTimeCheck->isEnabled());
    // The form is never shown, so isVisible() would be false for every control. isHidden() tells
    // whether this one was hidden on purpose.
    EXPECT_TRUE(form.cbGatewayPortUsed->isHidden());
}

TEST_F(ProjectParametersFormTest, TheReminderTestSoundsOnAndOffUntilStopped) {
    std::mutex lock;
    std::vector<std::pair<int, int>> tones;
    std::atomic<int> count = 0;
    TfmProjectParameters form({.zoneInfoRoot = ws.inst.Root() / "no-zones",
                               .playTone =
                                   [&](int frequency, int ms) {
                                       // The lock and the atomic counter let the tone callback run
                                       // on another thread than the one that drives the window.
                                       std::lock_guard<std::mutex> g(lock);
                                       tones.emplace_back(frequency, ms);
                                       ++count;
                                   },
                               .stopTone = [] {}});
    form.LoadParameters();
    // The boxes count tenths of a second: 3 is shown as 0.3 seconds and played as 300 ms, and 7
    // becomes a pause of 700 ms.
    form.eseBuzzerReminderOn->setValue(3);
    form.eseBuzzerReminderOff->setValue(7);
    EXPECT_EQ(form.lblReminderOn->text(), "0.3 seconds");
    form.cbPlayContinuously->setChecked(false);
    form.btbnBuzzerReminderTestClick();  // one tone, no pause
    EXPECT_EQ(tones, (std::vector<std::pair<int, int>>{{2000, 300}}));

    tones.clear();
    count = 0;
    form.cbPlayContinuously->setChecked(true);
    QTimer stopper;
    // In continuous mode the click below does not return until the test is stopped, so the stop
    // has to come from a timer that fires while it runs. The timer reads only the atomic count and
    // needs no lock.
    QObject::connect(&stopper, &QTimer::timeout, &form, [&] {
        if (count >= 3) form.btbnStopTestClick();
    });
    stopper.start(1);
    form.btbnBuzzerReminderTestClick();
    // At least three, because another tone may be recorded before the stop takes effect. It is an
    // ASSERT since the next lines index the first three entries.
    ASSERT_GE(tones.size(), 3u);
    EXPECT_EQ(tones[0], (std::pair<int, int>{2000, 300}));
    // A pause is reported as a tone of frequency 0 that lasts for the off time.
    EXPECT_EQ(tones[1], (std::pair<int, int>{0, 700}));
    EXPECT_EQ(tones[2], (std::pair<int, int>{2000, 300}));
    EXPECT_TRUE(form.btnOk->isEnabled());
    EXPECT_TRUE(form.btbnStopTest->isHidden());

    // With both times at 0 there is nothing to play, so the test button is disabled.
    form.eseBuzzerReminderOn->setValue(0);
    form.eseBuzzerReminderOff->setValue(0);
    EXPECT_FALSE(form.btbnBuzzerReminderTest->isEnabled());
}

// A window closed while its reminder test sounds stops the test and goes once the test's loop has ended:
// deleted at once, the loop would go on in it.
TEST_F(ProjectParametersFormTest, ClosingTheWindowDuringTheReminderTestStopsItFirst) {
    std::atomic<int> count = 0;
    // Should the close not stop it, the tenth tone ends the test rather than sounding on.
    QPointer<TfmProjectParameters> form =
        new TfmProjectParameters({.zoneInfoRoot = ws.inst.Root() / "no-zones",
                                  .playTone =
                                      [&](int, int) {
                                          if (++count >= 10) throw std::runtime_error("still sounding");
                                      },
                                  .stopTone = [] {}});
    form->LoadParameters();
    form->show();
    form->eseBuzzerReminderOn->setValue(3);
    form->eseBuzzerReminderOff->setValue(7);
    form->cbPlayContinuously->setChecked(true);
    bool asked = false, closedAtOnce = true;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        // Two tones show that the test is really running before the window is closed, and the
        // asked flag makes the timer close it only once.
        if (form && count >= 2 && !asked) {
            asked = true;
            closedAtOnce = form->close();
        }
    });
    closer.start(1);
    // The tenth tone's exception would surface here, so a test that goes on after the close fails
    // instead of hanging.
    EXPECT_NO_THROW(form->btbnBuzzerReminderTestClick());
    closer.stop();
    // close() reports false because the window cannot go while its loop runs. It is hidden by the
    // time the click returns, but the object lives on until the deferred deletion is delivered,
    // which clears the QPointer.
    EXPECT_FALSE(closedAtOnce);
    ASSERT_TRUE(form);
    EXPECT_FALSE(form->isVisible());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(form);
}

TEST_F(ProjectParametersFormTest, KeyListsHelpPagesAndLanguagesFollowTheMarket) {
    {
        db::Table m("TAV_GLOBAL", "MARKET.DB");
        m.Open();
        // The markets must exist before the parameter row names them. Only the ids differ, 4 and
        // 10, so what differs between the two windows below follows from the market.
        for (const auto& [name, id] : {std::pair{"European", 4}, std::pair{"Ten", 10}}) {
            m.Append();
            m.FieldByName("Market Place Name").SetAsString(name);
            m.FieldByName("Market Place ID").SetAsInteger(id);
            m.FieldByName("Device Bit").SetAsInteger(1);
            m.Post();
        }
    }
    SetMarket("European");
    {
        TfmProjectParameters form({.zoneInfoRoot = ws.inst.Root() / "no-zones"});
        form.LoadParameters();
        // A Reset key of the European market cannot be left at access level 0.
        form.seKeyAccess[0]->setValue(0);
        // The entry is found by its text, as its position in the list depends on the market. Level
        // 0 was set beforehand, so the handler has to raise it to 1.
        form.cbKeyFunctions[0]->setCurrentIndex(form.cbKeyFunctions[0]->findText("Reset"));
        form.cbKeyFunctionsChange(0);
        EXPECT_EQ(form.seKeyAccess[0]->value(), 1);
        // The counterexample: with Drill, whose code is 4, level 0 is allowed and stays.
        form.cbKeyFunctions[0]->setCurrentIndex(form.cbKeyFunctions[0]->findText("Drill"));
        form.cbKeyFunctionsChange(0);
        form.seKeyAccess[0]->setValue(0);
        EXPECT_EQ(form.seKeyAccess[0]->value(), 0);
        EXPECT_EQ(form.Values().keyFunctions[0], 4);

        // Each page has its help; the last keeps the one before.
        for (const auto& [page, help] :
             {std::pair{0, 20}, std::pair{3, 23}, std::pair{5, 25}, std::pair{6, 25}}) {
            form.pageParameters->setCurrentIndex(page);
            EXPECT_EQ(core::CurrentHelpContext, help) << page;
        }
        // No language of the library goes with the primary one: no secondary language is offered.
        EXPECT_TRUE(form.ckbBilingual->isHidden());
        EXPECT_FALSE(form.Values().bilingual);
    }
    SetMarket("Ten");
    TfmProjectParameters form({.zoneInfoRoot = ws.inst.Root() / "no-zones"});
    form.LoadParameters();
    // In this market the second key offers a single choice, Disable, which is stored as code 0,
    // while the first key still shows Reset.
    EXPECT_EQ(form.cbKeyFunctions[1]->count(), 1);
    EXPECT_EQ(form.cbKeyFunctions[1]->currentText(), "Disable");
    EXPECT_EQ(form.cbKeyFunctions[0]->currentText(), "Reset");
    EXPECT_EQ(form.Values().keyFunctions[1], 0);
    EXPECT_TRUE(form.cbCCAccessOverride->isHidden());
}

}  // namespace
}  // namespace qor::workspace
