#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include "core/LoopCardRoutines.h"
#include "core/TypedText.h"
#include "core/controls/NumberBox.h"
#include "core/controls/SpinEdit.h"
#include "loopdevices/LoopFixture.h"
#include "loopdevices/forms/LoopPickerForms.h"
#include "loopdevices/forms/VunEditorForm.h"
#include "support/QtApp.h"

namespace qor::loopdevices::test {
namespace {

using ui::ModalResult;

class VunEditorFormTest : public LoopFixture {
  protected:
    VunEditorFormTest() { qor::test::QtApp(); }

    // A card of the family in cabinet 1 with its module row.
    static void AddCard(int slot, bool dual, const char* label) {
        AddController(1, slot, dual);
        db::Query q("TAV_WORK", "UPDATE \"LPC.DB\" SET Protocol = 2 WHERE \"Slot Position\" = ?1");
        q.SetParam(1, slot);
        q.ExecSQL();
        AddWork("DOV.DB", {{"Cabinet Number", 1},
                           {"Slot Position", slot},
                           {"Function Flag", "L"},
                           {"Rail Segment", 1},
                           {"DOV Type", dual ? "Q-VUND" : "Q-VUNS"},
                           {"DOV Label", label}});
    }
    // Shows the editor of slot 3 modally; `act` plays the user on it.
    void Run(MarketSettings market, const std::function<void(TfmVunSensor&)>& act) {
        TfmVunSensor form(1, 3, market);
        form.placementFile = ini_.Path() / "FORMS.INI";
        prompt_.ExpectModal("TfmVunSensor", [&](ui::IModalForm&) {
            form.show();
            act(form);
            return ModalResult::OK;
        });
        ui::Prompt().RunModal(form);
    }
    qor::test::TempDir ini_;
};

// At the size the editor opens with, a loop's grid shows every column from the address on.
TEST_F(VunEditorFormTest, TheLoopGridShowsTheAddressAndTheLink) {
    AddCard(3, false, "North wing");
    Run(kMarket10, [&](TfmVunSensor& f) {
        f.ShowPage(1);
        QApplication::processEvents();
        core::TQorColorStringGrid* grid = f.gridLoop[0];
        for (int column = 0; column < grid->columnCount(); ++column) {
            EXPECT_GE(grid->columnViewportPosition(column), 0) << column;
            EXPECT_LE(grid->columnViewportPosition(column) + grid->columnWidth(column),
                      grid->viewport()->width())
                << column;
        }
    });
}

TEST_F(VunEditorFormTest, SingleLoopCardInTheTwoBankMarketSavesOnTheCloseQuestion) {
    AddCard(3, false, "North wing");
    Run(kMarket10, [&](TfmVunSensor& f) {
        EXPECT_EQ(f.windowTitle().toStdString(), "Orvane Analog Single Loop Controller Configuration");
        EXPECT_EQ(f.lblController->text().toStdString(), "VUNS: North wing");
        EXPECT_FALSE(f.pcOrvaneAnalogPages->isTabVisible(2));
        EXPECT_FALSE(f.btbnCopyOtherDefault->isEnabled());
        // Two banks: 254 device rows, the second shown from 3001.
        EXPECT_EQ(f.gridLoop[0]->rowCount(), 255);
        EXPECT_EQ(f.gridLoop[0]->Cell(0, 128), "3001");
        // The drop-downs carry the market's property IDs.
        EXPECT_EQ(f.Combo(1201), nullptr);
        ASSERT_NE(f.Combo(3201), nullptr);
        f.SelectDefaultModel(3225027);
        EXPECT_TRUE(f.Combo(3201)->combo->isVisibleTo(&f));
        EXPECT_TRUE(f.Combo(3289)->combo->isVisibleTo(&f));
        EXPECT_FALSE(f.Combo(3202)->combo->isVisibleTo(&f));
        EXPECT_EQ(f.lblModelDefaults->text().toStdString(), "(VHD-1)   Heat and photoelectric detector");
        // Keys past the label's forty places are refused with the limit named, once for the burst.
        prompt_.ExpectNotice(core::TooLongTextMessage(40)).Kind(ui::MsgKind::Warning);
        f.TypeDefaultLabel("Hall #1" + std::string(40, 'x'));
        QApplication::processEvents();
        prompt_.VerifyDone();
        EXPECT_EQ(f.edDefLabel->text().toStdString(), "Hall_@1" + std::string(33, 'x'));
        f.rbSupNonLatching->setChecked(true);
        f.rbBlink->setChecked(true);
        prompt_.ExpectMessage("Changes have been made!\r\nDo you want to save changes?", ModalResult::Yes)
            .Kind(ui::MsgKind::Warning);
        f.btbnCancel->click();
    });
    EXPECT_EQ(Rows("SELECT ModelID, DeviceLabel FROM \"LoopDeviceDefault.DB\""),
              std::vector<std::string>{"3225027|Hall_@1" + std::string(33, 'x')});
    EXPECT_EQ(Rows("SELECT \"Loop2 Mapping\", Loop2Balanced FROM \"LPC.DB\""),
              std::vector<std::string>{"False|True"});
}

TEST_F(VunEditorFormTest, LoopPagePlacesConfiguresAndLabelsDevices) {
    AddCard(3, true, "");
    Run(kMarket10, [&](TfmVunSensor& f) {
        f.ShowPage(1);
        EXPECT_EQ(f.CurrentLoop(), 1);
        f.SelectCell(1, 5, 3);
        ASSERT_TRUE(f.cbLoopList[0]->isVisibleTo(&f));
        f.ChooseInLoopList(1, "VPM-2");
        EXPECT_EQ(f.gridLoop[0]->Cell(3, 5), "VPM-2 - Point 1");
        EXPECT_EQ(f.gridLoop[0]->Cell(3, 132), "VPM-2 - Point 1");
        EXPECT_EQ(f.pnlTotals->text().toStdString(), " Loop 1 Device Addresses used: 4");
        f.SelectCell(1, 5, 2);
        EXPECT_EQ(f.lblConfiguration->text().toStdString(), "AS1668 Module with Affect Area Relay");
        QTest::keyClicks(f.gridLoop[0], "Pump%1");
        EXPECT_EQ(f.gridLoop[0]->Cell(2, 5), "Pump@1");
        EXPECT_EQ(f.gridLoop[0]->Cell(2, 132), "vPump@1");
        // Enter moves on to the next address's label and leaves the editor open.
        QTest::keyClick(f.gridLoop[0], Qt::Key_Return);
        EXPECT_EQ(f.result(), QDialog::Rejected);
        EXPECT_EQ(f.gridLoop[0]->currentRow(), 6);
        EXPECT_EQ(f.gridLoop[0]->currentColumn(), 2);
        // The second address is neither deleted nor moved on its own.
        f.SelectCell(1, 6, 2);
        EXPECT_FALSE(f.btbnDeleteOneDevice->isEnabled());

        // Add Multiple asks for the number of copies in the number box over the cell.
        f.cbMultiple[0]->setChecked(true);
        f.SelectCell(1, 40, 3);
        QTimer::singleShot(0, [&] {
            auto* box = f.gridLoop[0]->viewport()->findChild<core::TNumberBox*>();
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->Caption()->text().toStdString(), "Number To Add:");
            box->SpinEdit()->SetValue(3);
            box->OKButton()->click();
        });
        f.ChooseInLoopList(1, "ZP086");
        for (int row = 40; row <= 46; ++row)
            EXPECT_EQ(f.gridLoop[0]->Cell(3, row),
                      row < 46 ? (row % 2 ? "ZP086 - Zone 2" : "ZP086 - Zone 1") : "")
                << row;
        f.cbMultiple[0]->setChecked(false);

        f.SelectCell(1, 20, 3);
        f.ChooseInLoopList(1, "VCM-6");
        f.SelectCell(1, 20, 2);
        f.gridProperty[0]->setCurrentCell(2, 1);  // the input configuration
        ASSERT_TRUE(f.cbLoopProperty[0]->isVisibleTo(&f));
        f.ChooseProperty(1, 9);
        EXPECT_TRUE(f.pnDipSwitches[0]->isVisibleTo(&f));
        std::vector<bool> on;
        for (QLabel* pic : f.dipOn[0]) on.push_back(pic->isVisibleTo(&f));
        EXPECT_EQ(on, (std::vector<bool>{true, false, false, true}));
        f.btbnOK->click();
    });
    EXPECT_EQ(Rows("SELECT DeviceAddress, ModelID, TavIndex, PersonalityCode FROM \"LOOPDEVICE.DB\" "
                   "WHERE DeviceAddress IN (1005, 1006, 3005, 1023, 1025) ORDER BY DeviceAddress"),
              (std::vector<std::string>{"1005|3225024|5|1", "1006|3225025|5|1", "1023|3225007|17|0",
                                        "1025|3225009|11|0", "3005|3225024|44|0"}));
    EXPECT_EQ(Rows("SELECT \"Device Address\", \"Label Text\" FROM \"OBJECT.DB\" WHERE \"Device Address\" IN "
                   "(1005, 3005) ORDER BY 1"),
              (std::vector<std::string>{"1005|Pump@1", "3005|vPump@1"}));
}

// Labels typed into the device grid and the model defaults' "Object Label" in a Western project: é is kept
// as the character and counted as the one byte the panel stores, 中 is refused with a message naming it,
// and backspace takes a whole character.
TEST_F(VunEditorFormTest, TypedLabelsKeepWhatTheCodePageHoldsAndRefuseTheRest) {
    AddCard(3, true, "");
    const QString e = QString::fromUtf8("\xC3\xA9"), zhong = QString::fromUtf8("\xE4\xB8\xAD");
    auto type = [](QWidget* w, const QString& text) {
        for (const QChar c : text) {
            QKeyEvent key(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QApplication::sendEvent(w, &key);
            QApplication::processEvents();  // a refused key's message follows the key
        }
    };
    Run(kMarket10, [&](TfmVunSensor& f) {
        f.ShowPage(1);
        f.SelectCell(1, 7, 3);
        f.ChooseInLoopList(1, "VHD-1");
        f.SelectCell(1, 7, 2);
        type(f.gridLoop[0], "Caf" + e + "x");
        QTest::keyClick(f.gridLoop[0], Qt::Key_Backspace);
        prompt_.ExpectNoticeContaining("The character \"\xE4\xB8\xAD\" cannot be shown")
            .Kind(ui::MsgKind::Warning);
        type(f.gridLoop[0], zhong);
        prompt_.VerifyDone();
        EXPECT_EQ(f.gridLoop[0]->Cell(2, 7), "Caf\xC3\xA9");
        // Forty bytes of the code page: the last é fits, another character does not and is refused
        // with the limit named.
        type(f.gridLoop[0], QString(35, 'a') + e);
        prompt_.ExpectNotice(core::TooLongTextMessage(40)).Kind(ui::MsgKind::Warning);
        type(f.gridLoop[0], "b");
        prompt_.VerifyDone();
        EXPECT_EQ(f.gridLoop[0]->Cell(2, 7), "Caf\xC3\xA9" + std::string(35, 'a') + "\xC3\xA9");

        f.ShowPage(0);
        f.SelectDefaultModel(3225027);
        f.edDefLabel->clear();
        prompt_.ExpectNoticeContaining("The character \"\xE4\xB8\xAD\" cannot be shown")
            .Kind(ui::MsgKind::Warning);
        f.TypeDefaultLabel("Gar\xC3\xA7on\xE4\xB8\xAD #1");
        QApplication::processEvents();
        prompt_.VerifyDone();
        EXPECT_EQ(f.edDefLabel->text(), QString::fromUtf8("Gar\xC3\xA7on_@1"));
        // Keys typed into the field itself meet the same limit, named, and the label stays whole.
        f.edDefLabel->end(false);
        QTest::keyClicks(f.edDefLabel, QString(31, 'x'));
        prompt_.ExpectNotice(core::TooLongTextMessage(40)).Kind(ui::MsgKind::Warning);
        QTest::keyClick(f.edDefLabel, Qt::Key_Y);
        QApplication::processEvents();
        prompt_.VerifyDone();
        EXPECT_EQ(f.edDefLabel->text(), QString::fromUtf8("Gar\xC3\xA7on_@1") + QString(31, 'x'));
        for (int i = 0; i < 31; ++i) QTest::keyClick(f.edDefLabel, Qt::Key_Backspace);
        f.btbnOK->click();
    });
    EXPECT_EQ(Rows("SELECT \"Label Text\" FROM \"OBJECT.DB\" WHERE \"Device Address\" = 1007"),
              std::vector<std::string>{"Caf\xC3\xA9" + std::string(35, 'a') + "\xC3\xA9"});
    EXPECT_EQ(Rows("SELECT ModelID, DeviceLabel FROM \"LoopDeviceDefault.DB\" WHERE ModelID = 3225027"),
              std::vector<std::string>{"3225027|Gar\xC3\xA7on_@1"});
}

// The base type decides whether the base operation shows, as a grid of marks over the next row.
TEST_F(VunEditorFormTest, SounderBaseShowsTheBaseOperationFromAFreshDefault) {
    AddCard(3, true, "");
    Run(kMarket10, [&](TfmVunSensor& f) {
        f.ShowPage(1);
        f.SelectCell(1, 50, 3);
        f.ChooseInLoopList(1, "VHD-1");
        auto& c = f.Editor().Controller();
        c.SetDeviceProperty(1, 1050, "FlagMode", "4");
        f.SelectCell(1, 50, 2);
        auto* props = f.gridProperty[0];
        EXPECT_EQ(props->Cell(0, 2), "Sensor flag");
        EXPECT_EQ(props->rowCount(), 3);  // the base operation row stays hidden
        props->setCurrentCell(2, 1);
        f.ChooseProperty(1, 1);  // On
        EXPECT_EQ(c.GetDeviceProperty(1, 1050, "FlagMode"), "1");
        EXPECT_TRUE(f.gridSounder[0]->isVisibleTo(&f));
        EXPECT_EQ(f.gridSounder[0]->Cell(1, 2), "X");  // "Mode 1" holds the value's bit
        EXPECT_EQ(props->rowCount(), 4);
        props->setCurrentCell(2, 1);
        f.ChooseProperty(1, 0);  // Off
        EXPECT_EQ(c.GetDeviceProperty(1, 1050, "FlagMode"), "0");
        EXPECT_FALSE(f.gridSounder[0]->isVisibleTo(&f));
        prompt_.ExpectMessage("Changes have been made!\r\nDo you want to save changes?", ModalResult::No);
        f.btbnCancel->click();
    });
}

// The model defaults' base operation: neither its caption nor its grid shows until a model's base type
// asks for it (the grid is made then), and it goes again with the base type.
TEST_F(VunEditorFormTest, DefaultBaseOperationShowsOnlyWhenTheBaseTypeAsksForIt) {
    AddCard(3, true, "");
    Run(kMarket10, [&](TfmVunSensor& f) {
        EXPECT_FALSE(f.lblDefBaseOperation->isVisibleTo(&f));
        EXPECT_EQ(f.sgDefBaseOperation, nullptr);
        f.SelectDefaultModel(3225027);
        TCompObj* flag = f.Combo(SensorFlagPropertyID());
        ASSERT_NE(flag, nullptr);
        ASSERT_TRUE(flag->combo->isVisibleTo(&f));
        EXPECT_FALSE(f.lblDefBaseOperation->isVisibleTo(&f));
        flag->combo->setCurrentIndex(1);
        emit flag->combo->activated(1);
        ASSERT_NE(f.sgDefBaseOperation, nullptr);
        EXPECT_TRUE(f.lblDefBaseOperation->isVisibleTo(&f));
        EXPECT_TRUE(f.sgDefBaseOperation->isVisibleTo(&f));
        EXPECT_NE(f.sgDefBaseOperation->Cell(0, 0), "");
        flag->combo->setCurrentIndex(0);
        emit flag->combo->activated(0);
        EXPECT_FALSE(f.lblDefBaseOperation->isVisibleTo(&f));
        EXPECT_FALSE(f.sgDefBaseOperation->isVisibleTo(&f));
        prompt_.ExpectMessage("Changes have been made!\r\nDo you want to save changes?", ModalResult::No);
        f.btbnCancel->click();
    });
}

// Both loops show their devices' properties in one panel, which goes with the page in view: each loop's
// choices act on its own device, and the first loop's sounder-base marks never show over the second's.
TEST_F(VunEditorFormTest, ThePropertyPanelGoesWithTheLoopInView) {
    AddCard(3, true, "");
    Run(kMarket10, [&](TfmVunSensor& f) {
        auto& c = f.Editor().Controller();
        f.ShowPage(1);
        f.SelectCell(1, 50, 3);
        f.ChooseInLoopList(1, "VHD-1");
        c.SetDeviceProperty(1, 1050, "FlagMode", "4");
        f.SelectCell(1, 50, 2);
        auto* props = f.gridProperty[0];
        props->setCurrentCell(2, 1);
        f.ChooseProperty(1, 1);  // the sensor flag on: the base operation shows
        ASSERT_TRUE(f.gridSounder[0]->isVisibleTo(&f));

        f.ShowPage(2);
        f.SelectCell(2, 7, 3);
        f.ChooseInLoopList(2, "VHD-1");
        f.SelectCell(2, 7, 2);
        EXPECT_EQ(f.gridProperty[1], props);
        EXPECT_TRUE(props->isVisibleTo(&f));
        EXPECT_EQ(props->Cell(0, 2), "Sensor flag");
        EXPECT_FALSE(f.gridSounder[1]->isVisibleTo(&f));
        props->setCurrentCell(2, 1);
        ASSERT_TRUE(f.cbLoopProperty[1]->isVisibleTo(&f));
        f.ChooseProperty(2, 1);
        EXPECT_EQ(c.GetDeviceProperty(2, 2007, "FlagMode"), "1");
        EXPECT_EQ(c.GetDeviceProperty(1, 1050, "FlagMode"), "1");
        props->setCurrentCell(2, 1);
        f.ChooseProperty(2, 0);
        EXPECT_EQ(c.GetDeviceProperty(2, 2007, "FlagMode"), "0");
        EXPECT_EQ(c.GetDeviceProperty(1, 1050, "FlagMode"), "1");

        f.ShowPage(1);
        f.SelectCell(1, 50, 2);
        EXPECT_TRUE(props->isVisibleTo(&f));
        EXPECT_TRUE(f.gridSounder[0]->isVisibleTo(&f));
        prompt_.ExpectMessage("Changes have been made!\r\nDo you want to save changes?", ModalResult::No);
        f.btbnCancel->click();
    });
}

// A device placed or selected right after an empty address shows every property, not the first only.
TEST_F(VunEditorFormTest, DeviceAfterAnEmptyAddressShowsAllItsProperties) {
    AddCard(3, true, "");
    Run(kMarket10, [&](TfmVunSensor& f) {
        f.ShowPage(1);
        f.SelectCell(1, 50, 3);
        auto* props = f.gridProperty[0];
        EXPECT_EQ(props->rowCount(), 2);
        f.ChooseInLoopList(1, "VHD-1");
        EXPECT_EQ(props->Cell(0, 2), "Sensor flag");
        f.SelectCell(1, 51, 2);
        EXPECT_TRUE(props->isRowHidden(1));
        EXPECT_EQ(props->Cell(0, 1), "");
        f.SelectCell(1, 50, 2);
        EXPECT_FALSE(props->isRowHidden(1));
        EXPECT_NE(props->Cell(0, 1), "");
        EXPECT_EQ(props->Cell(0, 2), "Sensor flag");
        prompt_.ExpectMessage("Changes have been made!\r\nDo you want to save changes?", ModalResult::No);
        f.btbnCancel->click();
    });
}

// The second loop's page is made when it is first needed; its devices are edited and saved as the first's.
// Both loops' pages are made as the window opens, so that it opens large enough for either.
TEST_F(VunEditorFormTest, SecondLoopPageIsBuiltAsTheWindowOpens) {
    AddCard(3, true, "");
    Run(kMarket10, [&](TfmVunSensor& f) {
        ASSERT_NE(f.gridLoop[1], nullptr);
        f.ShowPage(2);
        EXPECT_EQ(f.gridLoop[1]->rowCount(), 255);
        EXPECT_EQ(f.gridLoop[1]->Cell(0, 128), "4001");
        EXPECT_EQ(f.gridLoop[1]->horizontalHeader()->palette(), f.gridLoop[0]->horizontalHeader()->palette());
        f.SelectCell(2, 7, 3);
        f.ChooseInLoopList(2, "VHD-1");
        f.SelectCell(2, 7, 2);
        f.TypeLabel(2, "Stair");
        EXPECT_EQ(f.gridLoop[1]->Cell(2, 7), "Stair");
        f.btbnOK->click();
    });
    EXPECT_EQ(
        Rows("SELECT \"Device Address\", \"Label Text\" FROM \"OBJECT.DB\" WHERE \"Device Address\" = 2007"),
        std::vector<std::string>{"2007|Stair"});
}

// A loop page's grid is told of the cells a showing changed, so that its columns hold the library's texts
// they show (a stored label as long as labels go keeps the label column as it opens: the user's texts do
// not size the window), and of none when the page is shown again as it was: the grid does not measure all
// its rows again at each page change.
TEST_F(VunEditorFormTest, ALoopPageShownAgainAsItWasIsNotMeasuredAgain) {
    AddCard(3, true, "");
    const std::string label(core::kMaxLabelLength, 'W');
    int opened = 0;
    Run(kMarket10, [&](TfmVunSensor& f) {
        f.ShowPage(1);
        opened = f.gridLoop[0]->columnWidth(2);
        f.SelectCell(1, 5, 3);
        f.ChooseInLoopList(1, "VHD-1");
        f.SelectCell(1, 5, 2);
        f.TypeLabel(1, label);
        f.btbnOK->click();
    });
    Run(kMarket10, [&](TfmVunSensor& f) {
        core::TQorColorStringGrid* grid = f.gridLoop[0];
        QSignalSpy told(grid->model(), &QAbstractItemModel::dataChanged);
        f.ShowPage(1);
        ASSERT_EQ(grid->Cell(2, 5), label);
        EXPECT_FALSE(told.isEmpty());
        // The user's label, however wide, leaves its column as an empty loop opens it.
        EXPECT_EQ(grid->columnWidth(2), opened);
        f.ShowPage(2);
        told.clear();
        f.ShowPage(1);
        EXPECT_TRUE(told.isEmpty());
        f.btbnCancel->click();
    });
}

TEST_F(VunEditorFormTest, SensorsTreeIsBuiltWhenItsTabIsFirstShownAndPicksTheModel) {
    AddCard(3, false, "");
    Run(kMarket10, [&](TfmVunSensor& f) {
        EXPECT_EQ(f.fctvDefSensors, nullptr);
        f.pcDefaults->setCurrentIndex(1);
        ASSERT_NE(f.fctvDefSensors, nullptr);
        EXPECT_TRUE(f.fctvDefSensors->isVisibleTo(&f));
        const auto found = f.fctvDefSensors->findItems("VHD-1", Qt::MatchContains | Qt::MatchRecursive);
        ASSERT_EQ(found.size(), 1);
        f.fctvDefSensors->setCurrentItem(found.front());
        EXPECT_EQ(f.lblModelDefaults->text().toStdString(), "(VHD-1)   Heat and photoelectric detector");
        // Back on the Modules tab and again on Sensors: the same tree, its pick kept.
        f.pcDefaults->setCurrentIndex(0);
        QTreeWidget* sensors = f.fctvDefSensors;
        f.pcDefaults->setCurrentIndex(1);
        EXPECT_EQ(f.fctvDefSensors, sensors);
        EXPECT_EQ(f.fctvDefSensors->currentItem(), found.front());
        f.btbnCancel->click();
    });
}

// The Sensors tab shown with no sensor chosen shows no model's defaults: not the device type, properties
// and label of the module last chosen on the Modules tab.
TEST_F(VunEditorFormTest, TheSensorsTabWithNoSensorChosenShowsNoModulesDefaults) {
    AddCard(3, false, "");
    Run(kMarket10, [&](TfmVunSensor& f) {
        f.show();
        const auto relay = f.fctvDefModules->findItems("VRM-1", Qt::MatchContains | Qt::MatchRecursive);
        ASSERT_EQ(relay.size(), 1);
        f.fctvDefModules->setCurrentItem(relay.front());
        ASSERT_TRUE(f.cbDefDeviceType->isVisibleTo(&f));
        ASSERT_EQ(f.cbDefDeviceType->currentText().toStdString(), "RELAY");
        f.pcDefaults->setCurrentIndex(1);
        EXPECT_EQ(f.fctvDefSensors->currentItem(), nullptr);
        EXPECT_EQ(f.lblModelDefaults->text().toStdString(), "Model Default Settings");
        EXPECT_FALSE(f.cbDefDeviceType->isVisibleTo(&f));
        EXPECT_EQ(f.cbDefDeviceType->count(), 0);
        EXPECT_TRUE(f.edDefLabel->text().isEmpty());
        EXPECT_FALSE(f.edDefLabel->isEnabled());
        // Back on Modules, the relay chosen there is shown again.
        f.pcDefaults->setCurrentIndex(0);
        EXPECT_EQ(f.cbDefDeviceType->currentText().toStdString(), "RELAY");
        EXPECT_TRUE(f.edDefLabel->isEnabled());
        f.btbnCancel->click();
    });
}

TEST_F(VunEditorFormTest, CopyDefaultsThenNoKeepsTheStoredDefaults) {
    AddWork("CABINET.DB", {{"Cabinet Number", 1}, {"Cabinet Label", "Main"}});
    AddCard(3, true, "Mine");
    AddCard(5, false, "Theirs");
    AddWork("LoopDeviceDefault.DB", {{"CabinetNumber", 1},
                                     {"SlotPosition", 3},
                                     {"ModelID", 2001},
                                     {"TavIndex", 10},
                                     {"DeviceLabel", "Mine"}});
    AddWork("LoopDeviceDefault.DB", {{"CabinetNumber", 1},
                                     {"SlotPosition", 5},
                                     {"ModelID", 2001},
                                     {"TavIndex", 10},
                                     {"DeviceLabel", "Theirs"}});
    prompt_.ExpectModal("TfmVunSensor", [&](ui::IModalForm& form) -> ModalResult {
        auto& f = dynamic_cast<TfmVunSensor&>(form);
        f.placementFile = ini_.Path() / "FORMS.INI";
        f.show();
        EXPECT_TRUE(f.btbnCopyOtherDefault->isEnabled());
        prompt_.ExpectModal("TfmPickLoop", [](ui::IModalForm& pf) {
            auto& p = dynamic_cast<TfmPickLoop&>(pf);
            EXPECT_EQ(p.windowTitle().toStdString(), " Pick a Q-VUND Card");
            EXPECT_EQ(p.cbController->currentText().toStdString(), "Theirs");
            p.btnOK->click();
            return ModalResult::OK;
        });
        f.btbnCopyOtherDefault->click();
        f.SelectDefaultModel(2001);
        EXPECT_EQ(f.edDefLabel->text().toStdString(), "Theirs");
        prompt_.ExpectMessage("Changes have been made!\r\nDo you want to save changes?", ModalResult::No);
        f.btbnCancel->click();
        return ModalResult::Cancel;
    });
    // The registered entry point opens the card (the market of no open project: the first).
    OpenVunEditor(1, 3);
    EXPECT_EQ(Rows("SELECT SlotPosition, DeviceLabel FROM \"LoopDeviceDefault.DB\" ORDER BY 1"),
              (std::vector<std::string>{"3|Mine", "5|Theirs"}));
}

TEST_F(VunEditorFormTest, PickersReturnNumbersNotLabels) {
    for (int cab : {1, 2}) AddWork("CABINET.DB", {{"Cabinet Number", cab}, {"Cabinet Label", "Main"}});
    AddCard(3, true, "Same");
    AddController(2, 4, false);
    db::Query("TAV_WORK", "UPDATE \"LPC.DB\" SET Protocol = 2").ExecSQL();
    AddWork("DOV.DB", {{"Cabinet Number", 2},
                       {"Slot Position", 4},
                       {"Function Flag", "L"},
                       {"Rail Segment", 1},
                       {"DOV Type", "Q-VUNS"},
                       {"DOV Label", "Same"}});
    TfmPickLoop pick(kPickAnalogLoopFamily, 2, 1, 3);
    ASSERT_EQ(pick.cbCabinet->count(), 1);  // cabinet 1 holds only the caller
    pick.btnOK->click();
    EXPECT_EQ(pick.CabinetNumber, 2);
    EXPECT_EQ(pick.SlotPosition, 4);

    std::array<std::uint8_t, 509> used{};
    used[376] = 1;
    TfmAvailDevAddrs addrs;
    addrs.Setup(0, 2, 2, used);
    EXPECT_EQ(addrs.grid->item(0, 0)->text().toStdString(), "376");
    EXPECT_EQ(addrs.grid->item(12, 4)->text().toStdString(), "500");
    EXPECT_EQ(addrs.grid->currentColumn(), 1);  // the first free key
    addrs.grid->setCurrentCell(12, 7);
    addrs.btnOK->click();
    ASSERT_FALSE(prompt_.Transcript().empty());
    EXPECT_EQ(prompt_.Transcript().back().call, ui::PromptCall::Beep);
    EXPECT_EQ(addrs.result(), 0);
    addrs.grid->setCurrentCell(0, 0);  // a key in use may be chosen
    addrs.btnOK->click();
    EXPECT_EQ(addrs.Address(), 376);
}

}  // namespace
}  // namespace qor::loopdevices::test
