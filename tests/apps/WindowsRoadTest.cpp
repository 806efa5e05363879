// Windows that must not mislead a new user, walked through the program's real windows: an editor never
// shows rows older than the tables, a field keeps what the user typed where it was refused, and the
// keyboard is where the user expects it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableWidget>
#include <QTest>
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "EveryModuleType.h"
#include "ProgramRoad.h"
#include "cabinet/forms/CabinetForm.h"
#include "cabinet/forms/DisplayForm.h"
#include "cabinet/forms/VrinConfigForm.h"
#include "core/controls/ColorStringGrid.h"
#include "core/forms/ProjectPasswordDialog.h"
#include "core/forms/WindowHabits.h"
#include "loopdevices/forms/CorvelEditorForm.h"
#include "objects/forms/MessageForm.h"
#include "objects/forms/ObjectCfgForm.h"
#include "platform/ui/ScriptedPrompt.h"
#include "rules/forms/CompileMessagesForm.h"
#include "rules/forms/RuleCompileForm.h"
#include "rules/forms/RulesEditorForm.h"
#include "workspace/forms/ProjectParametersForm.h"
#include "workspace/forms/ProjectStoreForms.h"

namespace qor::apps {
namespace {

using namespace road;

class WindowsRoadTest : public ProgramTest {};

// The label shown for a slot on the modules page.
std::string Label(cabinet::TfmMainCabCfg& form, int slot) {
    for (int r = 0; r < form.gdHardware->rowCount(); ++r)
        if (form.gdHardware->item(r, 1)->text().toInt() == slot)
            return form.gdHardware->item(r, 3)->text().toStdString();
    return "<no slot " + std::to_string(slot) + ">";
}

// A new project's cabinet window on its modules page, with a Corvel loop controller in slot 4; the project
// in `market` when one is named.
cabinet::TfmMainCabCfg* CabinetWithLoops(ui::ScriptedPrompt& prompt, Program& p,
                                         const std::string& market = {}) {
    return NewProjectWithLoops(prompt, p, "WALK", "Walk1", market);
}

TEST_F(WindowsRoadTest, ARefusedSerialNumberStaysToBeMendedAndTheEditorIsNeverOpenedTwice) {
    ProgramInstallation installation;
    Program p(installation);
    cabinet::TfmMainCabCfg* cabinets = CabinetWithLoops(prompt, p);
    ASSERT_NE(cabinets, nullptr);

    std::string wrong = Serial(1);
    wrong.back() = wrong.back() == '9' ? '0' : static_cast<char>(wrong.back() + 1);
    WithDetectors(prompt, *cabinets, 4, [&](loopdevices::TfmLPCCfg& loops) {
        AddDetectors(prompt, loops, 1, "CRVA-PS");
        core::TQorColorStringGrid* grid = loops.Grid(1);
        const int serial = loops.Column(1, "Serial Number");
        // The serial number typed into its cell with a wrong check digit, and Enter.
        grid->setCurrentCell(1, serial);
        grid->editItem(grid->item(1, serial));
        auto* cell = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        if (!cell) cell = grid->viewport()->findChild<QLineEdit*>();
        ASSERT_NE(cell, nullptr);
        QTest::keyClicks(cell, QString::fromStdString(wrong));
        prompt.ExpectNoticeContaining("Contains an invalid check digit.").Kind(ui::MsgKind::Error);
        QTest::keyClick(cell, Qt::Key_Return);
        Settle();
        prompt.VerifyDone();
        // The refused cell is the current one again, its editor open with the digits the user typed; the
        // table keeps no number.
        EXPECT_EQ(grid->currentRow(), 1);
        EXPECT_EQ(grid->currentColumn(), serial);
        auto* again = qobject_cast<QLineEdit*>(grid->indexWidget(grid->model()->index(1, serial)));
        ASSERT_NE(again, nullptr) << "the cell's editor is not open";
        EXPECT_EQ(loops.focusWidget(), again) << "the keyboard is not in the cell";
        EXPECT_EQ(again->text().toStdString(), wrong);
        EXPECT_EQ(Count("SELECT COUNT(*) FROM \"SENSOR.DB\" WHERE \"Serial Number\" <> ''"), 0);
        // Mended and entered, it is stored.
        again->setText(QString::fromStdString(Serial(1)));
        QTest::keyClick(again, Qt::Key_Return);
        Settle();
        EXPECT_EQ(grid->Cell(serial, 1), Serial(1));
        grid->SetCell(loops.Column(1, "Label Text"), 1, "HALL_NEW");
        // DOV Config pressed again while the editor is open brings it forward: no second editor.
        cabinets->btnDOVConfigParams->click();
        Settle();
    });
    // The next DOV Config opens the one editor, on what the tables hold now.
    WithDetectors(prompt, *cabinets, 4, [&](loopdevices::TfmLPCCfg& loops) {
        int editors = 0;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<loopdevices::TfmLPCCfg*>(w)) ++editors;
        EXPECT_EQ(editors, 1);
        EXPECT_EQ(loops.Grid(1)->Cell(loops.Column(1, "Serial Number"), 1), Serial(1));
        EXPECT_EQ(loops.Grid(1)->Cell(loops.Column(1, "Label Text"), 1), "HALL_NEW");
    });
    EXPECT_EQ(Count("SELECT COUNT(*) FROM \"OBJECT.DB\" WHERE \"Label Text\" = 'HALL_NEW'"), 1);
}

// The label of a module placed from the type list: the analog controllers get theirs as the CPU and the
// power supply do, so the network routing opens.
TEST_F(WindowsRoadTest, APlacedModuleHasTheLabelOfItsKind) {
    ProgramInstallation installation;
    Program p(installation);
    cabinet::TfmMainCabCfg* cabinets = CabinetWithLoops(prompt, p, kVunMarket);
    ASSERT_NE(cabinets, nullptr);
    for (const auto& [slot, type] : {std::pair{5, "Q-TOLK"}, std::pair{6, "Q-VUND"}}) {
        SelectSlot(*cabinets, slot);
        ChooseFrom(*cabinets->cbDOVType, type);
        prompt.VerifyDone();
        ASSERT_EQ(SlotType(*cabinets, slot), type);
        const std::string label = Label(*cabinets, slot);
        EXPECT_EQ(label.rfind(type, 0), 0u) << label;
        EXPECT_GT(label.size(), std::string(type).size()) << label;
    }
    EXPECT_TRUE(cabinets->ChangePage(cabinet::TfmMainCabCfg::kNetworkPage));
    EXPECT_EQ(cabinets->nbCabinetConfig->currentIndex(), cabinet::TfmMainCabCfg::kNetworkPage);
}

// Cabinet > Delete on the first of two cabinets, each with a loop controller and its detectors: the first
// cabinet's rows go from every table, those of the owned ones (task list, loop devices) through their
// owners, and the second cabinet's rows become cabinet 1's.
TEST_F(WindowsRoadTest, DeletingACabinetTakesItsRowsAndMovesTheNextDown) {
    ProgramInstallation installation;
    Program p(installation);
    cabinet::TfmMainCabCfg* cabinets = CabinetWithLoops(prompt, p);
    ASSERT_NE(cabinets, nullptr);
    WithDetectors(prompt, *cabinets, 4,
                  [&](loopdevices::TfmLPCCfg& loops) { AddDetectors(prompt, loops, 2, "CRVA-PS"); });
    cabinets->nbCabinetConfig->setCurrentIndex(0);
    cabinets->btnAdd->click();
    Settle();
    prompt.VerifyDone();
    ASSERT_EQ(cabinets->dbgdCabinet->rowCount(), 2);
    cabinets->dbgdCabinet->setCurrentCell(1, 1);
    cabinets->nbCabinetConfig->setCurrentIndex(cabinet::TfmMainCabCfg::kModulesPage);
    Place(*cabinets, 4, "Q-FREL", "LOOPS_2");
    prompt.VerifyDone();
    WithDetectors(prompt, *cabinets, 4,
                  [&](loopdevices::TfmLPCCfg& loops) { AddDetectors(prompt, loops, 3, "CRVA-PS"); });
    const auto rows = [](const char* table, int cabinet) {
        return Count(std::string("SELECT COUNT(*) FROM \"") + table +
                     "\" WHERE \"Cabinet Number\" = " + std::to_string(cabinet));
    };
    ASSERT_EQ(rows("SENSOR.DB", 1), 2);
    ASSERT_EQ(rows("SENSOR.DB", 2), 3);
    const std::int64_t secondTasks = rows("ACTVERS.DB", 2);
    ASSERT_GT(secondTasks, 0);
    ASSERT_GT(rows("ACTVERS.DB", 1), 0);

    cabinets->nbCabinetConfig->setCurrentIndex(0);
    cabinets->dbgdCabinet->setCurrentCell(0, 1);
    Settle();
    prompt.ExpectMessage("Delete cabinet number 1?", ModalResult::OK).Kind(ui::MsgKind::Confirmation);
    cabinets->btnDelete->click();
    Settle();
    prompt.VerifyDone();
    EXPECT_EQ(cabinets->dbgdCabinet->rowCount(), 1);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM \"CABINET.DB\""), 1);
    EXPECT_EQ(rows("SENSOR.DB", 1), 3);
    EXPECT_EQ(rows("SENSOR.DB", 2), 0);
    EXPECT_EQ(rows("ACTVERS.DB", 1), secondTasks);
    EXPECT_EQ(rows("ACTVERS.DB", 2), 0);
}

// The keyboard is where the user types next, and a command leaves no cell open to a stray key.
TEST_F(WindowsRoadTest, TheKeyboardIsWhereTheUserTypesNext) {
    ProgramInstallation installation;
    Program p(installation);
    // The welcome panel of a fresh start goes with Enter.
    {
        auto* greeting = p.Window().findChild<QWidget*>("GreetingPanel");
        ASSERT_NE(greeting, nullptr);
        ASSERT_TRUE(greeting->isVisible());
        QApplication::setActiveWindow(&p.Window());
        QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr) << "the keyboard is nowhere";
        QTest::keyClick(focused, Qt::Key_Return);
        EXPECT_FALSE(greeting->isVisible()) << "Enter left the welcome panel";
    }
    // New: Enter in the password box is OK; the welcome panel goes.
    prompt.ExpectModal("TfmNewProject", [](ui::IModalForm& f) {
        auto& d = dynamic_cast<workspace::TfmNewProject&>(f);
        d.show();
        QTest::keyClicks(d.ebProjectName, "KEYS");
        QTest::keyClick(d.ebProjectName, Qt::Key_Return);
        QTest::keyClicks(d.ebPassword, "Keys1");
        QTest::keyClick(d.ebPassword, Qt::Key_Return);
        return static_cast<ModalResult>(d.result());
    });
    prompt.ExpectModal("TProjectPWDlg", [](ui::IModalForm& f) {
        auto& d = dynamic_cast<core::TProjectPWDlg&>(f);
        d.eMultiMeaningEdit->setText("Keys1");
        d.btbnOK->click();
        return ModalResult::OK;
    });
    p.Pick("New1");
    prompt.VerifyDone();
    ASSERT_TRUE(p.Logic().ProjectOpen());
    auto* greeting = p.Window().findChild<QWidget*>("GreetingPanel");
    ASSERT_NE(greeting, nullptr);
    EXPECT_FALSE(greeting->isVisible()) << "the welcome panel covers the project's windows";
    p.Child<workspace::TfmProjectParameters>()->btnOk->click();
    Settle();
    if (auto* cabinets = p.Child<cabinet::TfmMainCabCfg>()) {
        // Add: the header names the new cabinet.
        cabinets->btnAdd->click();
        prompt.VerifyDone();
        EXPECT_EQ(cabinets->lblSelectedCabinet->text().left(10), "Number: 2 ");
        cabinets->btnCabCfgClose->click();
    }
    Settle();

    // Msg = Label leaves the label cell closed; Find opens with the keyboard in its text.
    p.Pick("Groups");
    auto* objects = p.Child<objects::TfmObjectCfg>();
    ASSERT_NE(objects, nullptr);
    ASSERT_GT(objects->grdObjects->model()->rowCount(), 0);
    // A point whose label the user may type: the move to it opens its cell.
    QAbstractItemModel& model = *objects->grdObjects->model();
    const int labelColumn = static_cast<int>(objects::ObjectColumn::LabelText);
    int row = 0;
    while (row < model.rowCount() && !(model.flags(model.index(row, labelColumn)) & Qt::ItemIsEditable))
        ++row;
    ASSERT_LT(row, model.rowCount());
    objects->grdObjects->setCurrentIndex(model.index(row, labelColumn));
    Settle();
    objects->btnMsgLabel->click();
    Settle();
    EXPECT_EQ(objects->grdObjects->indexWidget(objects->grdObjects->currentIndex()), nullptr)
        << "the cell is left open to the next key";
    objects->btnSearch->click();
    Settle();
    auto* find = objects->findChild<objects::TfmFind*>();
    ASSERT_NE(find, nullptr);
    // On a real display the window manager activates the window a moment after it shows.
    EXPECT_TRUE(QTest::qWaitFor([find] { return QApplication::activeWindow() == find; }, 2000));
    EXPECT_EQ(QApplication::activeWindow(), find);
    QWidget* typing = find->focusWidget();
    EXPECT_TRUE(typing == find->cbFindWhat || (typing && typing->parentWidget() == find->cbFindWhat));
    find->btnClose->click();
    objects->btnClose->click();
    Settle();

    // Open: project and version come chosen, the keyboard is in the password.
    prompt.ExpectModal("TfmSaveProject", [](ui::IModalForm& f) {
        auto& d = dynamic_cast<workspace::TfmSaveProject&>(f);
        d.moDescription->setPlainText("keys");
        d.btnOK->click();
        return static_cast<ModalResult>(d.result());
    });
    p.Pick("Save1");
    p.Pick("CloseMenuItem");
    prompt.VerifyDone();
    prompt.ExpectModal("TfmOpenDeleteProject", [](ui::IModalForm& f) {
        auto& d = dynamic_cast<workspace::TfmOpenDeleteProject&>(f);
        EXPECT_EQ(d.focusWidget(), d.EditBoxUserPassword);
        return ModalResult::Cancel;
    });
    p.Pick("Open1");
    prompt.VerifyDone();
}

// The access controller's window, with a card reader and a keypad on it, within the smallest screen.
TEST_F(WindowsRoadTest, TheAccessControllerWindowFitsTheSmallestScreen) {
    ProgramInstallation installation;
    Program p(installation);
    cabinet::TfmMainCabCfg* cabinets = CabinetWithLoops(prompt, p);
    ASSERT_NE(cabinets, nullptr);
    Place(*cabinets, 6, "Q-KEL", "DOORS_1");
    prompt.VerifyDone();
    SelectSlot(*cabinets, 6);
    const QFont before = QApplication::font();
    // At the program's font the settings pages keep the width of their fields beside the device list;
    // on a laptop scaled up for reading (a larger font than the offscreen one) the window still fits the
    // smallest screen with OK in reach, a page scrolling sideways where the screen has no more room.
    for (const double points : {before.pointSizeF(), 14.0}) {
        SCOPED_TRACE(points);
        const bool enlarged = points > before.pointSizeF();
        QFont font = before;
        font.setPointSizeF(points);
        QApplication::setFont(font);
        prompt.ExpectModal("TfmVrinConfig", [this, enlarged](ui::IModalForm& f) {
            auto& d = dynamic_cast<cabinet::TfmVrinConfig&>(f);
            d.show();
            for (const auto& [device, name] : {std::pair{4, "Vyro"}, std::pair{5, "Plavex"}}) {
                d.SelectDevice(device);
                const int index = d.lcbDeviceType->findText(name, Qt::MatchContains);
                EXPECT_GE(index, 0) << name;
                d.lcbDeviceType->setCurrentIndex(index);
                emit d.lcbDeviceType->activated(index);
                Settle();
                const QSize size = d.frameGeometry().size();
                EXPECT_LE(size.width(), core::kSmallestScreen.width()) << name;
                EXPECT_LE(size.height(), core::kSmallestScreen.height()) << name;
                EXPECT_TRUE(d.rect().contains(d.bnOK->geometry())) << "OK is out of reach";
                // The settings page is as wide as its fields: it scrolls down, never sideways.
                auto* page = qobject_cast<QScrollArea*>(d.pcPages->currentWidget());
                EXPECT_NE(page, nullptr);
                if (page && !enlarged) {
                    EXPECT_EQ(page->horizontalScrollBar()->maximum(), 0) << name << " page squeezed";
                }
            }
            // None for a position hides its pages; the Device Type box stays under the user's mouse.
            const QPoint typeBox = d.lcbDeviceType->mapTo(&d, QPoint());
            d.SelectDevice(4);
            const int none = d.lcbDeviceType->findData(cabinet::kKelNoDevice);
            EXPECT_GE(none, 0);
            d.lcbDeviceType->setCurrentIndex(none);
            prompt.ExpectMessageContaining("Are you sure that you want to change this", ModalResult::Yes);
            emit d.lcbDeviceType->activated(none);
            Settle();
            EXPECT_FALSE(d.pcPages->isVisible());
            EXPECT_EQ(d.lcbDeviceType->mapTo(&d, QPoint()), typeBox) << "the Device Type box moved";
            d.bnOK->click();
            return ModalResult::OK;
        });
        cabinets->btnDOVConfigParams->click();
        Settle();
        prompt.VerifyDone();
    }
    QApplication::setFont(before);
}

// The compile messages window opens large enough to read its messages.
TEST_F(WindowsRoadTest, TheCompileMessagesWindowOpensReadable) {
    ProgramInstallation installation;
    Program p(installation);
    NewProject(prompt, p, "MSGS", "Msgs1");
    p.Child<workspace::TfmProjectParameters>()->btnOk->click();
    Settle();
    // Two cabinets of one label: the pre-compile check has an error to show.
    auto* cabinets = p.Child<cabinet::TfmMainCabCfg>();
    ASSERT_NE(cabinets, nullptr);
    cabinets->btnAdd->click();
    ASSERT_EQ(cabinets->dbgdCabinet->rowCount(), 2);
    cabinets->dbgdCabinet->item(1, 1)->setText(cabinets->dbgdCabinet->item(0, 1)->text());
    cabinets->btnCabCfgClose->click();
    Settle();
    prompt.VerifyDone();
    prompt.ExpectMessageContaining("Cannot compile rules.");
    p.Pick("Compile1");
    Settle();
    prompt.VerifyDone();
    auto* messages = p.Child<rules::TfmCompile>();
    ASSERT_NE(messages, nullptr);
    // Its frame in the main window holds both columns and some lines of messages.
    EXPECT_GE(messages->width(), 680);
    EXPECT_GE(messages->height(), 400);
    EXPECT_GE(messages->strgdPreCompile->viewport()->width(),
              messages->strgdPreCompile->columnWidth(0) + 500);
}

// The message editor measures what is typed: the width meter of a display moves with its first line.
TEST_F(WindowsRoadTest, TheMessageEditorsMetersFollowTheText) {
    ProgramInstallation installation;
    Program p(installation);
    cabinet::TfmMainCabCfg* cabinets = CabinetWithLoops(prompt, p);
    ASSERT_NE(cabinets, nullptr);
    cabinets->DOVTabSet->setCurrentIndex(1);
    Settle();
    Place(*cabinets, 1, "Q-LCD", "LCD_1");
    prompt.VerifyDone();
    cabinets->btnCabCfgClose->click();
    Settle();
    p.Pick("Groups");
    auto* objects = p.Child<objects::TfmObjectCfg>();
    ASSERT_NE(objects, nullptr);
    objects->grdObjects->setCurrentIndex(objects->grdObjects->model()->index(0, 1));
    prompt.ExpectModal("TfmMessage", [](ui::IModalForm& f) -> ModalResult {
        auto& m = dynamic_cast<objects::TfmMessage&>(f);
        m.show();
        Settle();
        const auto page = static_cast<std::size_t>(objects::LcdPage::TwoLine);
        EXPECT_EQ(m.pcDisplays->currentWidget(), m.tsPages[page]);
        // The label the message opens with already takes some of the display.
        EXPECT_FALSE(m.edLine1[page]->text().isEmpty());
        const int opened = m.gauges[page]->value();
        EXPECT_GT(opened, 0);
        EXPECT_EQ(m.lblPercents[page]->text(), QString::number(opened) + "%");
        // A longer text takes more; no text takes none.
        m.edLocationText->selectAll();
        QTest::keyClicks(m.edLocationText, "MAIN ENTRANCE HALL NORTH");
        Settle();
        EXPECT_EQ(m.edLine1[page]->text().left(4), "MAIN");
        EXPECT_GT(m.gauges[page]->value(), opened);
        m.edLocationText->selectAll();
        QTest::keyClick(m.edLocationText, Qt::Key_Delete);
        Settle();
        EXPECT_EQ(m.gauges[page]->value(), 0);
        EXPECT_EQ(m.lblPercents[page]->text(), "0%");
        return ModalResult::Cancel;
    });
    objects->btnEditMessage->click();
    Settle();
    prompt.VerifyDone();
}

// A module type shown in red on the MicroCode page comes with what the red means.
TEST_F(WindowsRoadTest, TheMicroCodePageSaysWhatItsRedMeans) {
    ProgramInstallation installation;
    Program p(installation);
    NewProject(prompt, p, "CODES", "Codes1");
    p.Child<workspace::TfmProjectParameters>()->btnOk->click();
    Settle();
    auto* cabinets = p.Child<cabinet::TfmMainCabCfg>();
    ASSERT_NE(cabinets, nullptr);
    cabinets->nbCabinetConfig->setCurrentIndex(cabinet::TfmMainCabCfg::kMicroCodePage);
    Settle();
    std::vector<std::string> red;
    for (QLabel* family : cabinets->lblFamily) {
        if (!family->styleSheet().contains("red")) continue;
        red.push_back(family->text().toStdString());
        EXPECT_FALSE(family->toolTip().isEmpty()) << family->text().toStdString();
    }
    // A new project's versions are the installation's own: none is unknown to its library.
    EXPECT_EQ(red, std::vector<std::string>{});
    EXPECT_EQ(cabinets->lblUnknownVersions->isVisible(), !red.empty());
    prompt.VerifyDone();
}

// Two labels typed key by key into the display module's grid, each with a blank: both are stored with the
// panel's "_", and the user is told once, after the edit is over, so that no box takes the keys the user
// goes on typing into the next cell.
TEST_F(WindowsRoadTest, DisplayLabelsWithBlanksAreToldOnceAndTheGridKeepsTheKeys) {
    ProgramInstallation installation;
    Program p(installation);
    NewProject(prompt, p, "WALK", "Walk1");
    p.Child<workspace::TfmProjectParameters>()->btnOk->click();
    Settle();
    auto* cabinets = p.Child<cabinet::TfmMainCabCfg>();
    ASSERT_NE(cabinets, nullptr);
    cabinets->nbCabinetConfig->setCurrentIndex(cabinet::TfmMainCabCfg::kModulesPage);
    ShowModuleLayer(*cabinets, "A");
    const int slot = FirstShownSlotOffering(*cabinets, "12SW/24LED");
    ASSERT_GT(slot, 0) << "no slot offers a display module";
    Place(*cabinets, slot, "12SW/24LED", "PANEL");
    Settle();
    prompt.VerifyDone();

    std::vector<std::string> labels;
    prompt.ExpectModal("TfmDisplay", [&](ui::IModalForm& f) {
        auto& display = dynamic_cast<cabinet::TfmDisplay&>(f);
        display.show();
        QApplication::setActiveWindow(&display);
        QTableWidget* grid = display.gdDisplay;
        grid->setFocus();
        grid->setCurrentCell(0, cabinet::TfmDisplay::kLabelColumn);
        const auto typeLabel = [&](const QString& text) {
            // The first key opens the cell's editor and goes into it.
            QTest::keyClicks(grid, text.left(1));
            auto* cell = qobject_cast<QLineEdit*>(grid->indexWidget(grid->currentIndex()));
            ASSERT_NE(cell, nullptr) << "typing did not open the cell";
            QTest::keyClicks(cell, text.mid(1));
            QTest::keyClick(cell, Qt::Key_Return);
        };
        typeLabel("KEY 1");
        EXPECT_EQ(prompt.Messages(), std::vector<std::string>{}) << "a box opened from the cell's commit";
        QTest::keyClick(grid, Qt::Key_Down);
        typeLabel("KEY 2");
        prompt.ExpectNoticeContaining("The label was stored as \"KEY_1\"").Kind(ui::MsgKind::Information);
        Settle();
        prompt.VerifyDone();
        for (int row : {0, 1})
            labels.push_back(grid->item(row, cabinet::TfmDisplay::kLabelColumn)->text().toStdString());
        display.btnOK->click();
        return static_cast<ModalResult>(display.result());
    });
    cabinets->btnDOVConfigParams->click();
    Settle();
    prompt.VerifyDone();
    EXPECT_EQ(labels, (std::vector<std::string>{"KEY_1", "KEY_2"}));
}

}  // namespace
}  // namespace qor::apps
