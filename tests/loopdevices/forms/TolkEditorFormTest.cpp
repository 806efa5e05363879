// The analog addressable controller editor shown offscreen, played through the scripted prompt.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <tuple>

#include "core/ProjectCodePage.h"
#include "core/TypedText.h"
#include "core/controls/NumberBox.h"
#include "core/controls/SpinEdit.h"
#include "loopdevices/ConversionSeen.h"
#include "loopdevices/CorvelEditor.h"
#include "loopdevices/TolkFixture.h"
#include "loopdevices/forms/LoopPickerForms.h"
#include "loopdevices/forms/TolkEditorForm.h"
#include "support/OpeningFaults.h"
#include "support/QtApp.h"

namespace qor::loopdevices::test {
namespace {

using ui::ModalResult;
using G = TolkGrid;

// Opens the editor on a project with one card, at slot 4. Tests that need a second card or other
// stored devices add them before calling Run, since the window is built there.
class TolkEditorFormTest : public TolkFixture {
  protected:
    TolkEditorFormTest() {
        qor::test::QtApp();
        AddCard(4, "North loop");
    }
    // Shows the editor of slot 4 modally; `act` plays the user, and the window is cancelled unless the
    // user closed it. `expect` queues the prompts the window shows meanwhile.
    void Run(const std::function<void(TfmVelsor&)>& act, const std::function<void()>& expect = {}) {
        TfmVelsor form(1, 4);
        form.placementFile = ini_.Path() / "FORMS.INI";
        // The window's own entry is queued first; prompts raised while it is open are taken from
        // the queue after it.
        prompt_.ExpectModal("TfmVelsor", [&](ui::IModalForm&) {
            form.show();
            act(form);
            // A test that closed the window itself is left alone. Otherwise Cancel is pressed, and
            // if something was changed this raises the save question, which the test must have
            // queued by then.
            if (form.isVisible()) form.btnCancel->click();
            return form.result() == QDialog::Accepted ? ModalResult::OK : ModalResult::Cancel;
        });
        // Prompts raised while the window is being shown have to be queued here: act runs only
        // after show() and would be too late for them.
        if (expect) expect();
        const ModalResult result = ui::Prompt().RunModal(form);
        (void)result;
        // The form object still exists at this point, so the lists must have been released by
        // closing the window and not by its destructor.
        EXPECT_EQ(TolkLoopDefs(), nullptr);  // the shared lists went with the window
    }
    // Looks the column up by its header, because the number of columns changes with the card's
    // version. If the grid was not built, the check fails and an empty text is returned instead of
    // following a null pointer.
    static std::string Cell(TfmVelsor& f, G grid, int row, const char* header) {
        EXPECT_NE(f.Grid(grid), nullptr) << "the page was never shown";
        return f.Grid(grid) ? f.Grid(grid)->Cell(f.Editor().ColumnOf(grid, header), row) : "";
    }
    // The model cell has to be selected first, as its list is then open for choosing. A failed
    // ASSERT leaves only this helper, and the calling test goes on.
    static void Place(TfmVelsor& f, G grid, int row, const char* model) {
        f.SelectCell(grid, row, tolkcol::kModel);
        ASSERT_NE(f.CellList(grid), nullptr);
        f.ChooseInCell(grid, model);
    }
    qor::test::TempDir ini_;
};

TEST_F(TolkEditorFormTest, OpeningAndClosingWithoutChangesAsksNothing) {
    // No save question is queued, so the Cancel pressed by Run has to close the window silently.
    Run([&](TfmVelsor& f) {
        EXPECT_EQ(f.windowTitle().toStdString(), "TOLK Configuration");
        EXPECT_EQ(f.lblController->text().toStdString(), "TOLK: North loop");
        EXPECT_EQ(f.lblCabinet->text().toStdString(), "Cabinet: Main");
        EXPECT_FALSE(f.btnCopyDefaults->isEnabled());  // the project's only card
        EXPECT_EQ(f.cbLinkGraphics->currentIndex(), 2);
        EXPECT_TRUE(f.rbBSeries->isChecked());
        // Both grids are made as the window opens, so that it opens large enough for either page.
        ASSERT_NE(f.Grid(G::Sensors), nullptr);
        ASSERT_NE(f.Grid(G::Modules), nullptr);
        f.ShowPage(1);
        EXPECT_EQ(f.Grid(G::Sensors)->columnCount(), 13);
        // Cell takes the column before the row: this is the address column in row 99.
        EXPECT_EQ(f.Grid(G::Sensors)->Cell(0, 99), "99");
        f.ShowPage(2);
        EXPECT_EQ(f.Grid(G::Modules)->columnCount(), 15);
        // Module addresses are the row number plus 100, so row 1 shows 101.
        EXPECT_EQ(f.Grid(G::Modules)->Cell(0, 1), "101");
        EXPECT_EQ(f.btnDeleteAll->toolTip().toStdString(), "Delete All Modules");
        EXPECT_TRUE(f.btnConvert->isVisible());
        EXPECT_FALSE(f.btnCopyDefaults->isVisible());
    });
}

TEST_F(TolkEditorFormTest, AnOlderCardShowsElevenSensorColumnsAndNoPreAlarmDefaults) {
    // Both settings are changed before Run because the window is built from them.
    Exec("UPDATE \"CABINET.DB\" SET \"TOL1 Code Version\" = '00.90.00'");
    core::ProjectData().AllowSoftShort = false;
    Run([&](TfmVelsor& f) {
        f.ShowPage(1);
        // Two fewer than the 13 sensor columns of the newer card; the module grid below goes from
        // 15 to 14.
        EXPECT_EQ(f.Grid(G::Sensors)->columnCount(), 11);
        EXPECT_EQ(f.Grid(G::Sensors)->Cell(9, 0), "WF Delay");
        EXPECT_EQ(f.Grid(G::Sensors)->Cell(10, 0), "Fast Polling");
        f.ShowPage(2);
        EXPECT_EQ(f.Grid(G::Modules)->columnCount(), 14);
        f.ShowPage(0);
        f.SelectDefault(G::Sensors, "VS-MULTI", 1);
        // Only the Pre Alarm field disappears. Sensitivity is checked as well, to show that the
        // defaults of this model are displayed at all.
        EXPECT_FALSE(f.cbSensor["Pre Alarm"]->isVisibleTo(&f));
        EXPECT_TRUE(f.cbSensor["Sensitivity"]->isVisibleTo(&f));
    });
}

TEST_F(TolkEditorFormTest, DevicesTheMarketDoesNotOfferAreReportedOnceAndTheCloseAsksToSave) {
    // Module address 105 is row 5, which the warning lists as 05.
    AddDevice("MODULE.DB", 105, "VS-OLD", 16);
    AddDevice("SENSOR.DB", 2, "VS-PHOTO", 10);
    // Only the sensor is counted here; its model is offered, so it stays.
    Run([&](TfmVelsor& f) { EXPECT_EQ(f.lblAddressCount->text().toStdString(), "1"); },
        [&] {
            // The order matters: the warning comes while the window opens, the save question when
            // it closes. The question appears although the user changed nothing, because dropping
            // the module is itself a change.
            prompt_
                .ExpectMessage(
                    "The following devices are not valid with the selected Market Place or Brand "
                    ":\r\n\r\nVS-OLD : 05\r\n")
                .Kind(ui::MsgKind::Warning);
            prompt_.ExpectMessage(kTolkSaveQuestion, ModalResult::Yes);
        });
    // Answering Yes writes the removal, so the module's row is gone and the sensor's remains.
    EXPECT_EQ(Count("MODULE.DB"), 0);
    EXPECT_EQ(Count("SENSOR.DB"), 1);
}

// The editor fits the smallest screen, opens with the keyboard in a field and shows no literal "&".
TEST_F(TolkEditorFormTest, TheEditorOpensFittingFocusedAndWithoutLiteralAmpersands) {
    std::vector<std::string> faults;
    // The faults are collected while the window is open and compared afterwards with an empty
    // list, so that a failure prints each of them.
    Run([&](TfmVelsor& f) { faults = qor::test::OpenedWindowFaults(f, "TfmVelsor"); });
    EXPECT_EQ(faults, std::vector<std::string>{});
}

TEST_F(TolkEditorFormTest, ACombinedModelIsPlacedAndDeletedFromEitherGrid) {
    Run([&](TfmVelsor& f) {
        f.ShowPage(2);  // both grids built
        // The same device is placed and deleted once from each side, and both grids must agree
        // each time.
        for (G grid : {G::Sensors, G::Modules}) {
            SCOPED_TRACE(grid == G::Sensors ? "sensors" : "modules");
            f.ShowPage(grid == G::Sensors ? 1 : 2);
            Place(f, grid, 7, "RZB12-6");
            EXPECT_EQ(Cell(f, G::Sensors, 7, tolkcol::kModel), "RZB12-6");
            EXPECT_EQ(Cell(f, G::Modules, 7, tolkcol::kModel), "RZB12-6");
            // The combined model takes more than its own row: module row 8 is filled as well and
            // names its part in the Link column.
            EXPECT_EQ(Cell(f, G::Modules, 8, tolkcol::kLink), "RZB-S");
            // The label counts the devices of the page shown: one sensor, or two modules for the
            // same combined device.
            EXPECT_EQ(f.lblAddressCount->text().toStdString(), grid == G::Sensors ? "1" : "2");
            // A cell other than the model is selected, to show that deleting works from anywhere
            // in the device's row.
            f.SelectCell(grid, 7, tolkcol::kLabel);
            EXPECT_TRUE(f.btnDeleteSelected->isEnabled());
            f.btnDeleteSelected->click();
            EXPECT_EQ(Cell(f, G::Sensors, 7, tolkcol::kModel), "");
            EXPECT_EQ(Cell(f, G::Modules, 8, tolkcol::kModel), "");
        }
        // A label is translated; é is one byte of the forty, 中 and text past forty are refused with the
        // reason, and the cell shows the stored label again.
        Place(f, G::Modules, 3, "VS-RLY");
        // Spaces become underscores and # becomes @. The 14 characters before the é, the é itself
        // and 25 y make exactly 40, although the é takes two bytes in this UTF-8 source text.
        const std::string fits = "Plant_room_@2_\xC3\xA9" + std::string(25, 'y');
        f.TypeLabel(G::Modules, 3, "Plant room #2 \xC3\xA9" + std::string(25, 'y'));
        EXPECT_EQ(f.Editor().Control().Module(3).Label, fits);
        EXPECT_EQ(Cell(f, G::Modules, 3, tolkcol::kLabel), fits);
        struct Refused {
            std::string typed, message;
        };
        // The first text has 26 y and so comes to 41. The second is short enough but holds a
        // character that the project's code page lacks.
        for (const Refused& r :
             {Refused{"Plant room #2 \xC3\xA9" + std::string(26, 'y'), core::TooLongTextMessage(40)},
              Refused{"Plant \xE4\xB8\xAD",
                      core::UnholdableCharacterMessage("\xE4\xB8\xAD", core::ProjectCodePageName())}}) {
            SCOPED_TRACE(r.typed);
            prompt_.ExpectNotice(r.message).Kind(ui::MsgKind::Warning);
            f.TypeLabel(G::Modules, 3, r.typed);
            QCoreApplication::processEvents();  // told once the grid has taken the text
            // Verified within the loop, so that a missing message is reported for the text that
            // should have caused it.
            prompt_.VerifyDone();
            EXPECT_EQ(f.Editor().Control().Module(3).Label, fits);
            EXPECT_EQ(Cell(f, G::Modules, 3, tolkcol::kLabel), fits);
        }
        // Typed into the cell's editor, the text stops at the limit with one message: the forty
        // characters typed so far are kept, not thrown away on Enter.
        f.SelectCell(G::Modules, 3, tolkcol::kLabel);
        core::TQorColorStringGrid* grid = f.Grid(G::Modules);
        const int col = f.Editor().ColumnOf(G::Modules, tolkcol::kLabel);
        grid->editItem(grid->item(3, col));
        auto* cell = qobject_cast<QLineEdit*>(grid->indexWidget(grid->model()->index(3, col)));
        ASSERT_NE(cell, nullptr);
        const std::string forty = "Hall_\xC3\xA9" + std::string(34, 'z');
        // Five characters of "Hall_", the é and 34 z make 40, and chopping one leaves 39. Of the
        // two z typed next, the first fills the limit and the second is refused, which gives a
        // single message.
        cell->setText(QString::fromStdString(forty).chopped(1));
        prompt_.ExpectNotice(core::TooLongTextMessage(40)).Kind(ui::MsgKind::Warning);
        QTest::keyClicks(cell, "zz");
        QCoreApplication::processEvents();  // the refused key's message follows the key
        prompt_.VerifyDone();
        EXPECT_EQ(cell->text().toStdString(), forty);
        QTest::keyClick(cell, Qt::Key_Return);
        QCoreApplication::processEvents();  // the grid takes the text from its editor after the key
        EXPECT_EQ(f.Editor().Control().Module(3).Label, forty);
        // OK saves and closes the window, so Run presses no Cancel and no save question is
        // expected.
        f.btnOK->click();
    });
    // Only the relay is left, as the combined devices were deleted again. Row 3 is stored under
    // address 103.
    EXPECT_EQ(Count("MODULE.DB"), 1);
    EXPECT_EQ(Count("OBJECT.DB", "\"Device Address\" = 103 AND \"Label Text\" LIKE 'Hall_%'"), 1);
}

// The columns are laid out for every text the library can put in them as the window opens: placing a
// device of each model (its link's description and picture in the Link column) moves no column.
TEST_F(TolkEditorFormTest, ColumnsKeepTheirWidthsAsADeviceOfEveryModelIsPlaced) {
    Run([&](TfmVelsor& f) {
        f.ShowPage(2);
        for (G grid : {G::Sensors, G::Modules}) {
            SCOPED_TRACE(grid == G::Sensors ? "sensors" : "modules");
            f.ShowPage(grid == G::Sensors ? 1 : 2);
            core::TQorColorStringGrid* g = f.Grid(grid);
            // Widths are taken before the first device is placed and compared after the last one,
            // so a column that moved at any point and stayed so is found.
            std::vector<int> before;
            for (int c = 0; c < g->columnCount(); ++c) before.push_back(g->columnWidth(c));
            // Each model on rows of its own, far enough from the devices of either grid for its every
            // address (a combined model takes rows in both).
            const auto free = [&f](int row) {
                for (int r = row; r < row + 4; ++r)
                    if (r > kTolkRows || f.Editor().InUse(G::Sensors, r) || f.Editor().InUse(G::Modules, r))
                        return false;
                return true;
            };
            int row = 1;
            for (const std::string& model : f.Editor().ModelNames(grid)) {
                while (row <= kTolkRows && !free(row)) ++row;
                // Stops with the model's name if the grid is full, instead of selecting a row that
                // does not exist.
                ASSERT_LE(row, kTolkRows) << "no room left for " << model;
                Place(f, grid, row, model.c_str());
                EXPECT_TRUE(f.Editor().InUse(grid, row)) << model;
            }
            std::vector<int> after;
            for (int c = 0; c < g->columnCount(); ++c) after.push_back(g->columnWidth(c));
            EXPECT_EQ(after, before);
        }
        // Queued last because only the Cancel that Run presses after this callback raises the
        // question.
        prompt_.ExpectMessage(kTolkSaveQuestion, ModalResult::No);
    });
}

TEST_F(TolkEditorFormTest, TheTwentyFirstFastPollingModuleWarnsOnceAndTheLabelCounts) {
    Run([&](TfmVelsor& f) {
        f.ShowPage(2);
        // Index 1 belongs to the module page. With it checked, choosing a model asks how many to
        // place.
        f.cbAddMultiple[1]->setChecked(true);
        f.SelectCell(G::Modules, 1, tolkcol::kModel);
        // The number box waits in its own loop; it is answered once it is up.
        QTimer::singleShot(0, [&] {
            auto* box = f.Grid(G::Modules)->viewport()->findChild<core::TNumberBox*>();
            ASSERT_NE(box, nullptr);
            box->SpinEdit()->SetValue(21);
            box->OKButton()->click();
        });
        // Queued once: the 21st module raises it, and the 22nd placed further down must not raise
        // it again.
        prompt_.ExpectMessage(kTolkFastPollWarning);
        f.ChooseInCell(G::Modules, "M500FP");
        // Placing began at row 1, so the 21st module stands in row 21.
        EXPECT_EQ(Cell(f, G::Modules, 21, tolkcol::kModel), "M500FP");
        EXPECT_TRUE(f.lblFastPoll->isVisibleTo(&f));
        EXPECT_EQ(f.lblFastPoll->text().toStdString(), ">20 Fast Polling Devices (21)");
        EXPECT_TRUE(f.fastPollTimer->isActive());
        // Switched off so that the next module is placed alone and no number box opens.
        f.cbAddMultiple[1]->setChecked(false);
        Place(f, G::Modules, 30, "M500FP");
        EXPECT_EQ(f.lblFastPoll->text().toStdString(), ">20 Fast Polling Devices (22)");
        f.SelectCell(G::Modules, 30, tolkcol::kModel);
        f.btnDeleteSelected->click();
        f.SelectCell(G::Modules, 21, tolkcol::kModel);
        f.btnDeleteSelected->click();
        // Two deletions bring 22 down to 20. The limit itself is allowed, so the label is hidden
        // and its timer stops.
        EXPECT_FALSE(f.lblFastPoll->isVisibleTo(&f));
        EXPECT_FALSE(f.fastPollTimer->isActive());
        prompt_.ExpectMessage(kTolkSaveQuestion, ModalResult::No);
    });
}

TEST_F(TolkEditorFormTest, AlarmVerificationOfAModuleChangesItsDeviceType) {
    Run([&](TfmVelsor& f) {
        f.ShowPage(2);
        Place(f, G::Modules, 1, "VS-MIO3");
        // The model placed at row 1 fills the rows after it too, and its smoke zone is in row 3.
        EXPECT_EQ(Cell(f, G::Modules, 3, tolkcol::kDeviceType), "SMOKE");
        f.ClickCheckCell(G::Modules, 3, tolkcol::kAlarmVfy);
        EXPECT_EQ(Cell(f, G::Modules, 3, tolkcol::kAlarmVfy), "X");
        EXPECT_EQ(Cell(f, G::Modules, 3, tolkcol::kDeviceType), "SMOKEVFY");
        // Device type and index change together: SMOKE is 12 and SMOKEVFY is 14, so clearing the
        // tick brings back 12.
        EXPECT_EQ(f.Editor().Control().Module(3).TavIndex, 14);
        f.ClickCheckCell(G::Modules, 3, tolkcol::kAlarmVfy);
        EXPECT_EQ(f.Editor().Control().Module(3).TavIndex, 12);
        // A model without verification keeps its cell.
        f.ClickCheckCell(G::Modules, 1, tolkcol::kAlarmVfy);
        EXPECT_EQ(Cell(f, G::Modules, 1, tolkcol::kAlarmVfy), "");
        // The space bar toggles like a click.
        f.SelectCell(G::Modules, 3, tolkcol::kAltAlarmVfy);
        QTest::keyClick(f.Grid(G::Modules), Qt::Key_Space);
        EXPECT_EQ(f.Editor().Control().Module(3).TavIndex, 14);
        EXPECT_EQ(Cell(f, G::Modules, 3, tolkcol::kAltAlarmVfy), "X");
        prompt_.ExpectMessage(kTolkSaveQuestion, ModalResult::No);
    });
    prompt_.VerifyDone();
}

TEST_F(TolkEditorFormTest, AResetDefaultMarksTheFormSoTheCloseAsks) {
    Run([&](TfmVelsor& f) {
        // Can be queued up front because nothing before the close raises a prompt.
        prompt_.ExpectMessage(kTolkSaveQuestion, ModalResult::No);
        f.SelectDefault(G::Modules, "VS-MIO3", 3);
        EXPECT_EQ(f.lblModDescriptor->text().toStdString(),
                  "(VS-MIO3) Velsor two-monitor and smoke zone module [VSMIO-C]");
        EXPECT_TRUE(f.chkModule["Alarm Vfy"]->isEnabled());
        // Showing a default is not a change. The reset is, even though no default had been edited
        // before.
        EXPECT_FALSE(f.Editor().Modified);
        f.btnModReset->click();
        EXPECT_TRUE(f.Editor().Modified);
    });
    // The answer No leaves the project without any stored defaults.
    EXPECT_EQ(Count("LOOPDEFS.DB"), 0);
}

// The module defaults show a field only where the model has it, and its caption with it: no caption
// stands beside nothing.
TEST_F(TolkEditorFormTest, AModuleDefaultsFieldTheModelHasNotIsHiddenWithItsCaption) {
    // Delay has no flag of its own, since in these models it is shown exactly where Max Delta
    // Count is.
    struct Case {
        const char* model;
        int device;
        bool personality, delta;
    };
    const Case cases[] = {
        {"VS-MIO3", 3, false, false}, {"VS-RLY", 1, true, false}, {"VS-ACC", 1, true, true}};
    Run([&](TfmVelsor& f) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.model);
            f.SelectDefault(G::Modules, c.model, c.device);
            const std::tuple<const char*, QWidget*, bool> fields[] = {
                {"Personality Code", f.cbModPersonality, c.personality},
                {"Max Delta Count", f.seModMaxDelta, c.delta},
                {"Delay", f.cbModDelay, c.delta}};
            for (const auto& [caption, field, shown] : fields) {
                SCOPED_TRACE(caption);
                QLabel* label = nullptr;
                // The caption is found by its text among the labels that share the field's parent.
                // If none matches, the ASSERT below ends the check.
                for (QLabel* l : field->parentWidget()->findChildren<QLabel*>())
                    if (l->text().toStdString() == caption) label = l;
                ASSERT_NE(label, nullptr);
                EXPECT_EQ(field->isVisibleTo(&f), shown);
                EXPECT_EQ(label->isVisibleTo(&f), shown);
            }
        }
    });
}

TEST_F(TolkEditorFormTest, CopyDefaultsTakesTheOtherCardsOrTheFactoryDefaults) {
    AddCard(6, "South loop");
    // The other card stores a default for one model only, the one the editor knows as VS-RLY.
    // Every other model of that card therefore has nothing to copy.
    AddWork("LOOPDEFS.DB", {{"Cabinet Number", 1},
                            {"Slot Position", 6},
                            {"ModelId", 2003},
                            {"ModelType", "M"},
                            {"DeviceNumber", 1},
                            {"Label", "South relay"},
                            {"Default Tav Index", 56}});
    Run([&](TfmVelsor& f) {
        EXPECT_TRUE(f.btnCopyDefaults->isEnabled());
        TTolk_DeviceDefinition* relay = f.Editor().Control().ModuleDefinitions().FindDefinition("VS-RLY", 1);
        TTolk_DeviceDefinition* monitor =
            f.Editor().Control().ModuleDefinitions().FindDefinition("VS-MON", 1);
        ASSERT_NE(relay, nullptr);
        ASSERT_NE(monitor, nullptr);
        // Gives the monitor a value of its own, so that both the cancelled copy, which must keep
        // it, and the real copy, which must replace it, can be told apart.
        f.Editor().SetDefaultLabel(*monitor, "Mine");
        // Cancel in the picker changes nothing.
        prompt_.ExpectModal("TfmPickLoop", ModalResult::Cancel);
        f.btnCopyDefaults->click();
        EXPECT_EQ(monitor->ModuleTemplate->Label, "Mine");
        // The script sets the picker's result fields directly instead of choosing in its widgets.
        prompt_.ExpectModal("TfmPickLoop", [](ui::IModalForm& form) {
            auto& pick = dynamic_cast<TfmPickLoop&>(form);
            pick.CabinetNumber = 1;
            pick.SlotPosition = 6;
            return ModalResult::OK;
        });
        f.btnCopyDefaults->click();
        EXPECT_EQ(relay->ModuleTemplate->Label, "South relay");
        EXPECT_EQ(relay->ModuleTemplate->TavIndex, 56);
        EXPECT_EQ(monitor->ModuleTemplate->Label, "");  // the other card has none: factory defaults
        prompt_.ExpectMessage(kTolkSaveQuestion, ModalResult::Yes);
    });
    // The copied default is saved under this card's slot 4; the row of slot 6 is only its source.
    EXPECT_EQ(Count("LOOPDEFS.DB", "\"Slot Position\" = 4 AND \"Label\" = 'South relay'"), 1);
}

TEST_F(TolkEditorFormTest, ASeriesAnsweredNoKeepsBSeriesAndTheFormUnchanged) {
    Run([&](TfmVelsor& f) {
        prompt_.ExpectMessage(kTolkASeriesQuestion, ModalResult::No);
        // The click has already checked the A series button when the question appears, so the
        // answer No has to switch the choice back.
        f.rbASeries->click();
        EXPECT_TRUE(f.rbBSeries->isChecked());
        // Still unmodified, which is why no save question is queued for the close.
        EXPECT_FALSE(f.Editor().Modified);
    });
}

TEST_F(TolkEditorFormTest, ConvertSavesAndHandsTheCardToTheConversion) {
    // Created before Run so that it is in place to record the card when Convert is pressed.
    ConversionSeen conversion;
    Run([&](TfmVelsor& f) {
        f.ShowPage(1);
        Place(f, G::Sensors, 4, "VS-PHOTO");
        Exec("DELETE FROM \"CABINET.DB\"");  // no code version left to be in error
        f.btnConvert->click();
        // Convert has saved the new sensor, so nothing is left unsaved and the close asks nothing.
        EXPECT_FALSE(f.Editor().Modified);
    });
    ASSERT_EQ(conversion.items.size(), 1u);
    const auto& item = conversion.items[0];
    // The card is handed over once, identified by cabinet 1, kind 2 and slot 4.
    EXPECT_EQ(std::tie(item.cabinet, item.kind, item.slot), std::make_tuple(1, 2, 4));
    // The sensor placed just before converting is in the database, which shows that the save took
    // place.
    EXPECT_EQ(Count("SENSOR.DB"), 1);
}

}  // namespace
}  // namespace qor::loopdevices::test
