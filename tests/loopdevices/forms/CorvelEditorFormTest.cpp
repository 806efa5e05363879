#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include "core/TypedText.h"
#include "core/forms/WindowHabits.h"
#include "loopdevices/CorvelFixture.h"
#include "loopdevices/forms/CorvelEditorForm.h"
#include "support/QtApp.h"

namespace qor::loopdevices::test {
namespace {

class CorvelEditorFormTest : public CorvelFixture {
  protected:
    CorvelEditorFormTest() { qor::test::QtApp(); }

    // Opens the editor through its entry point; `act` plays the user on the shown window.
    void Run(const std::function<void(TfmLPCCfg&)>& act) {
        prompt_.ExpectModal("TfmLPCCfg", [&](ui::IModalForm& f) {
            auto& form = dynamic_cast<TfmLPCCfg&>(f);
            form.placementFile = ini_.Path() / "FORMS.INI";
            form.show();
            act(form);
            form.btnClose->click();
            return ui::ModalResult::OK;
        });
        OpenCorvelEditor(kCab, kSlot);
    }
    static void Pick(QMenu* menu, const std::string& text) {
        ASSERT_NE(menu, nullptr);
        for (QAction* a : menu->actions())
            if (a->text().toStdString() == text) {
                a->trigger();
                return;
            }
        FAIL() << "no choice " << text;
    }
    static std::vector<std::string> Choices(QMenu* menu) {
        std::vector<std::string> out;
        for (QAction* a : menu->actions()) out.push_back(a->text().toStdString());
        return out;
    }
    qor::test::TempDir ini_;
};

TEST_F(CorvelEditorFormTest, ASingleLoopControllerAndItsSettings) {
    db::Query("TAV_WORK", "UPDATE \"LPC.DB\" SET \"Dual Loop Flag\" = 0").ExecSQL();
    db::CreateTable(installation_->Work(), db::MakeTable("PV_PROJ.DB", {db::Alpha("Market Place Name", 25)}),
                    true);
    AddWork("PV_PROJ.DB", {{"Market Place Name", "European"}});
    db::Query("TAV_GLOBAL",
              "UPDATE \"MARKET.DB\" SET \"Max Vfy Time\" = 15 WHERE \"Market Place Name\" = 'European'")
        .ExecSQL();
    Run([&](TfmLPCCfg& f) {
        EXPECT_EQ(f.pcPages->count(), 3);
        EXPECT_TRUE(f.gbLoop[1]->isHidden());
        EXPECT_EQ(f.lblController->text().toStdString(), "Q-QUIL1: Loop card");
        EXPECT_EQ(f.btnDeleteAll->text().toStdString(), "Convert");
        EXPECT_FALSE(f.btnAdd->isVisible());

        f.tsModels->setCurrentIndex(3);
        EXPECT_EQ(f.gbModelDefaults->title().toStdString(), "Default Values for CRVA-PS detector");
        emit f.cbAltSensitivity->activated(4);
        // Steps of 4 seconds up to the market's 60: 57 is never reached, and 60 is stored as 15.
        for (int i = 0; i < 20; ++i) f.seAlarmVfy->UpClick();
        EXPECT_EQ(f.seAlarmVfy->Value(), 60);
        f.seAltAlarmVfy->UpClick();
        f.seAltAlarmVfy->UpClick();
        f.rbClassB[0]->setChecked(true);
        f.chkMapping[0]->setChecked(true);
        f.baseDefaultBoxes["sounder_local_verify"]->setChecked(false);
    });
    EXPECT_EQ(One("SELECT \"PS Alt Sensitivity\", \"PS Alarm Vfy\", \"Loop1 Class\", \"Loop1 Mapping\" FROM "
                  "\"LPC.DB\""),
              "5|15|B|True");
    EXPECT_EQ(One("SELECT \"PS Alt Alarm Vfy\" FROM \"LPC.DB\""), "2");
    EXPECT_EQ(One("SELECT \"sounder_local_verify\", \"sounder_local_alarm\" FROM \"BaseLoopDefs.DB\""),
              "False|True");
}

// Every title of a grid is painted in the title colours, those of the typed columns too.
TEST_F(CorvelEditorFormTest, EveryTitleOfTheGridIsPaintedAlike) {
    AddDetector(1);
    Run([&](TfmLPCCfg& f) {
        f.ShowPage(1);
        core::TQorColorStringGrid* grid = f.Grid(1);
        const QImage image = grid->viewport()->grab().toImage();
        // The colour a title cell is filled with, taken just inside its top left corner.
        const auto fill = [&](int col) {
            const QRect r = grid->visualRect(grid->model()->index(0, col));
            return image.pixel(r.left() + 3, r.top() + 3);
        };
        const QRgb address = fill(f.Column(1, "Device Address"));
        EXPECT_EQ(fill(f.Column(1, "Serial Number")), address);
        EXPECT_EQ(fill(f.Column(1, "Label Text")), address);
        EXPECT_NE(fill(f.Column(1, "Label Text")),
                  image.pixel(grid->visualRect(grid->model()->index(1, 2)).center()))
            << "a title looks like a cell";
    });
}

TEST_F(CorvelEditorFormTest, DetectorCellsFollowTheRules) {
    const int a = AddDetector(1, "CRVA-PS");
    Run([&](TfmLPCCfg& f) {
        f.ShowPage(1);
        EXPECT_EQ(f.btnAdd->text().toStdString(), "Add Detectors");
        EXPECT_EQ(f.pnlCounter->text().toStdString(), "Device Addresses Used: 1");
        core::TQorColorStringGrid* grid = f.Grid(1);
        ASSERT_EQ(f.RowOf(1, a), 1);
        // Without a relay or sounder base the base behaviour cannot be ticked.
        f.GridClick(1, 1, f.Column(1, "Follow_local_alarm"));
        EXPECT_EQ(grid->Cell(f.Column(1, "Follow_local_alarm"), 1), "");
        // A relay base from the base column's choices puts it into "None" with the defaults.
        f.GridClick(1, 1, f.Column(1, "Base Description"));
        Pick(f.choiceMenu, "Relay Base");
        EXPECT_EQ(grid->Cell(f.Column(1, "Base Description"), 1), "Relay Base");
        EXPECT_EQ(grid->Cell(f.Column(1, "Group_Name"), 1), "None");
        EXPECT_EQ(grid->Cell(f.Column(1, "Follow_local_alarm"), 1), "X");
        EXPECT_TRUE(f.btnAssignGroups->isEnabled());
        // In "None" the local alarm is fixed; the override toggles.
        f.GridClick(1, 1, f.Column(1, "Follow_local_alarm"));
        EXPECT_EQ(grid->Cell(f.Column(1, "Follow_local_alarm"), 1), "X");
        f.GridClick(1, 1, f.Column(1, "Device_alarm_overrides"));
        EXPECT_EQ(grid->Cell(f.Column(1, "Device_alarm_overrides"), 1), "X");
        // An ion-chamber-free model keeps pre-alarm 1..9 out of its list.
        f.GridClick(1, 1, f.Column(1, "Pre Alarm Description"));
        EXPECT_EQ(Choices(f.choiceMenu), (std::vector<std::string>{"None", "Level 5", "Level 10"}));
        Pick(f.choiceMenu, "Level 5");
        // The duct box on a pre-alarmed detector asks; No leaves it unticked.
        prompt_.ExpectMessageContaining("not compatible with Pre Alarm", ui::ModalResult::No);
        f.GridClick(1, 1, f.Column(1, "Supervisory_duct_detector"));
        EXPECT_EQ(grid->Cell(f.Column(1, "Supervisory_duct_detector"), 1), "");
        EXPECT_EQ(grid->Cell(f.Column(1, "Pre Alarm Description"), 1), "Level 5");
        // The isolator model takes the detector out of its group and fixes its base.
        f.GridClick(1, 1, f.Column(1, "Model"));
        QMenu* models = f.choiceMenu;
        EXPECT_EQ(Choices(models), (std::vector<std::string>{"CRVA-HFS", "CRVA-IM", "CRVA-PS", "CRVA-SD"}));
        // The list opens on the device's own model, so that Enter keeps it.
        ASSERT_NE(models->activeAction(), nullptr);
        EXPECT_EQ(models->activeAction()->text().toStdString(), grid->Cell(f.Column(1, "Model"), 1));
        Pick(models, "CRVA-IM");
        EXPECT_EQ(grid->Cell(f.Column(1, "Base Description"), 1), "Isolator Base");
        EXPECT_EQ(grid->Cell(f.Column(1, "Group_Name"), 1), "");
        EXPECT_FALSE(f.btnAssignGroups->isEnabled());
        f.GridClick(1, 1, f.Column(1, "Base Description"));
        EXPECT_EQ(f.choiceMenu, models);  // no base choices were offered
        Pick(models, "CRVA-PS");
    });
    EXPECT_EQ(
        One("SELECT \"Base\", \"Pre Alarm\", \"Device_alarm_overrides\", \"Tav Index\" FROM \"SENSOR.DB\""),
        "2|0|False|12");  // another model keeps the base; its type is SMOKE
}

TEST_F(CorvelEditorFormTest, TheDuctPersonalityShowsItsCloseUpTextUntilTheNextKey) {
    // A second-model controller whose code keeps the personality column.
    db::Query("TAV_WORK", "UPDATE \"CABINET.DB\" SET \"QUI1 Code Version\" = '02.00.00'").ExecSQL();
    db::Query("TAV_GLOBAL", "DELETE FROM \"MVERSION.DB\" WHERE \"Association\" = 'Q-BEMR'").ExecSQL();
    Add("TAV_GLOBAL", "MVERSION.DB",
        {{"Association", "Q-BEMR"}, {"Version", "02.00.00"}, {"Data Type", 0}, {"Recommended", 3}});
    const int a = AddDetector(1, "CRVA-PS");
    Run([&](TfmLPCCfg& f) {
        f.ShowPage(1);
        const int col = f.Column(1, "Personality Description");
        ASSERT_GE(col, 0);
        core::TQorColorStringGrid* grid = f.Grid(1);
        const int row = f.RowOf(1, a);
        f.GridClick(1, row, col);
        Pick(f.choiceMenu, kDuctPersonalityText);
        EXPECT_EQ(grid->Cell(col, row), kDuctPersonalityCloseUpText);
        // The key up on the selected cell shows the list's text again; the stored code is 3 either way.
        grid->setCurrentCell(row, col);
        QKeyEvent up(QEvent::KeyRelease, Qt::Key_Right, Qt::NoModifier);
        QCoreApplication::sendEvent(grid, &up);
        EXPECT_EQ(grid->Cell(col, row), kDuctPersonalityText);
    });
    EXPECT_EQ(One("SELECT \"Personality Code\" FROM \"SENSOR.DB\""), "3");
}

TEST_F(CorvelEditorFormTest, SerialCellsTypedAndScanned) {
    AddDetector(1);
    const int second = AddDetector(1);
    const std::string serial = "120000001" + std::to_string(SerialCheckDigit("1200000010"));
    Run([&](TfmLPCCfg& f) {
        f.ShowPage(1);
        core::TQorColorStringGrid* grid = f.Grid(1);
        const int col = f.Column(1, "Serial Number");
        grid->SetCell(col, 1, serial);
        EXPECT_EQ(grid->Cell(col, 1), serial);
        grid->setCurrentCell(1, col);
        grid->SetCell(col, 1, "0000002X");  // a scanned label of device 2
        EXPECT_EQ(grid->currentRow(), f.RowOf(1, second));
        EXPECT_EQ(grid->Cell(col, 1), serial);
        grid->SetCell(f.Column(1, "Label Text"), 2, "Hall #1");
    });
    EXPECT_EQ(Rows("SELECT \"Serial Number\" FROM \"SENSOR.DB\" ORDER BY \"Device Address\""),
              (std::vector<std::string>{serial, ""}));
    EXPECT_EQ(One("SELECT \"Label Text\" FROM \"OBJECT.DB\" WHERE \"Device Address\" = ?1", {second}),
              "Hall_@1");
}

// A serial number is checked whole: a letter typed among its digits, or pasted with them, stands in the
// cell, and the check refuses the number with its message and stores nothing, where a key dropped on the
// way would leave nine digits that the check completes into another device's valid serial. Nine digits
// alone are completed with their check digit.
TEST_F(CorvelEditorFormTest, TheSerialCellRefusesANumberWithAnythingButDigitsWhole) {
    AddDetector(1);
    Run([&](TfmLPCCfg& f) {
        f.ShowPage(1);
        core::TQorColorStringGrid* grid = f.Grid(1);
        const int col = f.Column(1, "Serial Number");
        const auto enter = [&](const QString& text, bool pasted) {
            grid->setFocus();
            grid->setCurrentCell(1, col);
            grid->edit(grid->currentIndex());
            auto* editor = grid->viewport()->findChild<QLineEdit*>(QString(), Qt::FindDirectChildrenOnly);
            if (!editor) return std::string("<no editor>");
            editor->selectAll();
            if (pasted) {
                QApplication::clipboard()->setText(text);
                editor->paste();
            } else {
                QTest::keyClicks(editor, text);
            }
            const std::string shown = editor->text().toStdString();
            QTest::keyClick(editor, Qt::Key_Return);
            QApplication::processEvents();
            return shown;
        };
        struct Case {
            QString entered;
            bool pasted;
            std::string stored;
            std::string told;  // empty: nothing
        };
        for (const Case& c :
             {Case{"12345678X9", false, "", "Serial Number 12345678X9 Contains Non-Numeric Characters."},
              Case{"1234-56789", true, "", "Serial Number 1234-56789 Contains Non-Numeric Characters."},
              Case{QString::fromUtf8("123456\xE4\xB8\xAD"
                                     "789"),
                   true, "",
                   "Serial Number (123456\xE4\xB8\xAD"
                   "789) has an Incorrect Length!"},
              // Longer than a serial number, as a scanner may give: refused whole by the check, never cut.
              Case{"123456789012", false, "", "Serial Number (123456789012) has an Incorrect Length!"},
              Case{"123456789", false, "1234567895", ""}}) {
            SCOPED_TRACE(c.entered.toStdString());
            const std::size_t told = prompt_.Notices().size();
            EXPECT_EQ(enter(c.entered, c.pasted), c.entered.toStdString()) << "the cell took it as it came";
            EXPECT_EQ(Rows("SELECT \"Serial Number\" FROM \"SENSOR.DB\""),
                      std::vector<std::string>{c.stored});
            const std::vector<std::string> notices = prompt_.Notices();
            if (c.told.empty()) {
                EXPECT_EQ(notices.size(), told);
            } else {
                ASSERT_GT(notices.size(), told);
                EXPECT_EQ(notices.back().rfind(c.told, 0), 0u) << notices.back();
            }
            for (auto* editor :
                 grid->viewport()->findChildren<QLineEdit*>(QString(), Qt::FindDirectChildrenOnly))
                QTest::keyClick(editor, Qt::Key_Escape);
            QApplication::processEvents();
        }
    });
}

TEST_F(CorvelEditorFormTest, BulkAddFromTheEditorUpToAFullLoop) {
    for (int i = 0; i < 120; ++i) AddDetector(2);
    Run([&](TfmLPCCfg& f) {
        f.ShowPage(3);
        EXPECT_EQ(f.pnlCounter->text().toStdString(), "Device Addresses Used: 120");
        prompt_.ExpectModal("TAddSensors", [&](ui::IModalForm& form) {
            auto& d = dynamic_cast<TAddDevicesForm&>(form);
            EXPECT_EQ(d.pnlRemaining->text().toStdString(), "5");
            d.seQuantity->SetValue(6);
            d.CellClick(1, 2);
            Pick(d.choiceMenu, "CRVA-HFS");
            EXPECT_EQ(d.pnlRemaining->text().toStdString(), "-1");
            EXPECT_FALSE(d.btnOK->isEnabled());
            // Typing the quantity reports the surplus beside the grid, without a box that would take the
            // keys typed next; typing 5 fills the loop exactly.
            prompt_.ExpectNotice(QuantityExceedsMessage(2)).Kind(ui::MsgKind::Error);
            d.grid->SetCell(d.QuantityColumn(), 1, "7");
            d.grid->SetCell(d.QuantityColumn(), 1, "5");
            EXPECT_EQ(d.pnlRemaining->text().toStdString(), "0");
            d.btnOK->click();
            return static_cast<ui::ModalResult>(d.result() == QDialog::Accepted ? 1 : 2);
        });
        f.btnAdd->click();
        EXPECT_EQ(f.pnlCounter->text().toStdString(), "Device Addresses Used: 125");
        EXPECT_EQ(f.Grid(3)->rowCount(), 126);
    });
    EXPECT_EQ(Count("SENSOR.DB", "\"Model\" = 'CRVA-HFS'"), 5);
}

// The add dialogs open showing all their columns, the quantity and the dual-module mark included, each
// with its whole heading.
TEST_F(CorvelEditorFormTest, TheAddDialogsOpenWithEveryColumnInView) {
    Run([&](TfmLPCCfg& f) {
        for (const int page : {1, 2}) {
            f.ShowPage(page);
            prompt_.ExpectModal(page == 1 ? "TAddSensors" : "TAddModules", [&](ui::IModalForm& form) {
                auto& d = dynamic_cast<TAddDevicesForm&>(form);
                // As the program's show filter opens it.
                d.adjustSize();
                core::PrepareWindow(d);
                d.show();
                QCoreApplication::processEvents();
                const int last = d.grid->columnCount() - 1;
                EXPECT_LE(d.grid->columnViewportPosition(last) + d.grid->columnWidth(last),
                          d.grid->viewport()->width())
                    << d.windowTitle().toStdString();
                for (int c = 0; c <= last; ++c) {
                    const QString heading = QString::fromStdString(d.grid->Cell(c, 0));
                    EXPECT_LE(d.grid->fontMetrics().horizontalAdvance(heading), d.grid->columnWidth(c))
                        << heading.toStdString();
                }
                return ui::ModalResult::Cancel;
            });
            f.btnAdd->click();
            prompt_.VerifyDone();
        }
    });
}

// The user picks the detector type first and then asks for three in the Quantity box: three are added.
TEST_F(CorvelEditorFormTest, TheQuantityAskedAfterTheTypeIsTheQuantityAdded) {
    Run([&](TfmLPCCfg& f) {
        f.ShowPage(1);
        prompt_.ExpectModal("TAddSensors", [&](ui::IModalForm& form) {
            auto& d = dynamic_cast<TAddDevicesForm&>(form);
            d.CellClick(1, 2);
            Pick(d.choiceMenu, "CRVA-PS");
            d.seQuantity->SetValue(3);
            EXPECT_EQ(d.grid->Cell(d.QuantityColumn(), 1), "3");
            d.btnOK->click();
            return static_cast<ui::ModalResult>(d.result() == QDialog::Accepted ? 1 : 2);
        });
        f.btnAdd->click();
    });
    EXPECT_EQ(Count("SENSOR.DB", "\"Model\" = 'CRVA-PS'"), 3);
}

TEST_F(CorvelEditorFormTest, ModulesDeleteAllAndTheInterlockDialog) {
    const int lock = AddModule(1, "ILOCK", "CRVA-CM", "3");
    const int fb1 = AddModule(1, "ILOCKFB"), fb2 = AddModule(1, "ILOCKFB");
    db::Query("TAV_WORK", "UPDATE \"OBJECT.DB\" SET \"Label Text\" = 'Damper' WHERE \"Tav Index\" = 137")
        .ExecSQL();
    {
        TfmAssignInterlocks d(kCab, kSlot, 1);
        ASSERT_EQ(d.lbInterlocks->count(), 1);
        EXPECT_EQ(d.lbInterlocks->item(0)->text().toStdString(), std::to_string(lock) + " - Damper");
        EXPECT_TRUE(d.grid->isEnabled());
        d.ToggleRow(2);
        EXPECT_EQ(d.grid->Cell(1, 2), "X");
        d.btnCheckAll->click();
        EXPECT_EQ(d.grid->Cell(1, 1), "X");
    }
    EXPECT_EQ(
        Rows("SELECT \"Device Address\", \"Assigned Interlock Addr\" FROM \"InterLockGps.DB\" ORDER BY 1"),
        (std::vector<std::string>{std::to_string(fb1) + "|" + std::to_string(lock),
                                  std::to_string(fb2) + "|" + std::to_string(lock)}));
    Run([&](TfmLPCCfg& f) {
        f.ShowPage(2);
        EXPECT_FALSE(f.btnAssignInterlocks->isVisible());  // not a market 12 or 13 project
        EXPECT_EQ(f.Grid(2)->rowCount(), 4);
        prompt_.ExpectMessage(kDeleteAllModulesQuestion, ui::ModalResult::OK);
        f.btnDeleteAll->click();
        EXPECT_EQ(f.Grid(2)->rowCount(), 1);
        EXPECT_FALSE(f.Grid(2)->isEnabled());
    });
    EXPECT_EQ(Count("MODULE.DB") + Count("InterLockGps.DB"), 0);
}

TEST_F(CorvelEditorFormTest, AnUnknownSlotIsReported) {
    prompt_.ExpectMessageContaining("has no module in slot 9").Kind(ui::MsgKind::Error);
    OpenCorvelEditor(kCab, 9);
}

}  // namespace
}  // namespace qor::loopdevices::test
