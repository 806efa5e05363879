// Windows as a user meets them again and again on a real X display with a window manager: each opens at
// the same size whatever it holds, keeps its size and its columns while the user types into it, gives
// room it has to what needs it, and the boxes that tell of a failure stand over the window they belong to.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QHeaderView>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "CompanionPrompt.h"
#include "EveryModuleType.h"
#include "ProgramRoad.h"
#include "RoadSteps.h"
#include "UloRoad.h"
#include "core/CompanionLibraries.h"
#include "core/controls/MessageDlg.h"
#include "loopdevices/forms/TolkEditorForm.h"
#include "loopdevices/forms/VunEditorForm.h"
#include "platform/ui/QtPrompt.h"
#include "support/FileHolder.h"
#include "workspace/forms/ProjectStoreForms.h"

namespace qor::apps {
namespace {

using namespace road;

std::string SizeText(const QSize& s) { return std::to_string(s.width()) + "x" + std::to_string(s.height()); }

// The window on the screen, once the window manager has framed it and its size has held for a few turns
// of the event loop: the size the user sees it open at.
QSize SizeAsOpened(QWidget& window) {
    window.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window, 30000)) << window.metaObject()->className();
    QSize last;
    int held = 0;
    (void)QTest::qWaitFor(
        [&] {
            const QSize now = window.frameGeometry().size();
            held = now == last ? held + 1 : 0;
            last = now;
            return held >= 5;
        },
        3000);
    return window.size();
}

// Where each column of a grid starts and how wide it is.
std::vector<std::pair<int, int>> ColumnPlaces(const QTableView& grid) {
    std::vector<std::pair<int, int>> at;
    const QHeaderView& header = *grid.horizontalHeader();
    for (int c = 0; c < header.count(); ++c)
        at.emplace_back(header.sectionPosition(c), header.sectionSize(c));
    return at;
}

const QString kLongestLabel = "NORTH_WING_SECOND_FLOOR_STAIRWELL_DOOR_4";

class OpeningSizeRoadTest : public ProgramTest {
  protected:
    void SetUp() override {
        ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "sizes are looked at on a real X display only";
    }
    // The cabinet window of a new project on its modules page with the modules of `placed` (slot, type).
    cabinet::TfmMainCabCfg* Cabinets(Program& p, const std::vector<std::pair<int, std::string>>& placed) {
        return NewProjectWithModules(prompt, p, "SIZES", "Sizes1", placed);
    }
    // The settings window of the module in `slot` opened with its button, its size as it opens noted, then
    // `work` done in it and the window left with its OK.
    template <class Form>
    QSize OpenSettings(cabinet::TfmMainCabCfg& cabinets, int slot, const char* name,
                       const std::function<void(Form&)>& work) {
        QPushButton* Form::*ok = nullptr;
        if constexpr (std::is_same_v<Form, cabinet::TfmVrinConfig>)
            ok = &Form::bnOK;
        else if constexpr (std::is_same_v<Form, loopdevices::TfmVunSensor>)
            ok = &Form::btbnOK;
        else
            ok = &Form::btnOK;
        QSize opened;
        SelectSlot(cabinets, slot);
        prompt.ExpectModal(name, [&](ui::IModalForm& f) {
            auto& d = dynamic_cast<Form&>(f);
            opened = SizeAsOpened(d);
            work(d);
            (d.*ok)->click();
            return static_cast<ModalResult>(d.result());
        });
        cabinets.btnDOVConfigParams->click();
        Settle();
        prompt.VerifyDone();
        return opened;
    }
};

// The access controller's window opens at one size whether its first device is nothing or a card reader,
// and so do the analog and Vun loop editors whether their grids are empty or hold devices with labels as
// long as a label may be.
TEST_F(OpeningSizeRoadTest, EveryModulesWindowOpensAtOneSizeWhateverItHolds) {
    ProgramInstallation installation;
    Program p(installation);
    p.Window().showMaximized();
    cabinet::TfmMainCabCfg* cabinets = Cabinets(p, {{4, "Q-KEL"}, {5, "Q-TOLK"}, {6, "Q-VUNS"}});
    ASSERT_NE(cabinets, nullptr);

    const auto chooseType = [](cabinet::TfmVrinConfig& d, int device, int type) {
        d.SelectDevice(device);
        const int index = d.lcbDeviceType->findData(type);
        ASSERT_GE(index, 0) << type;
        d.lcbDeviceType->setCurrentIndex(index);
        emit d.lcbDeviceType->activated(index);
        Settle();
    };
    const QSize kelEmpty = OpenSettings<cabinet::TfmVrinConfig>(
        *cabinets, 4, "TfmVrinConfig",
        [&](cabinet::TfmVrinConfig& d) { chooseType(d, 1, cabinet::kKelVyro); });
    const QSize kelReader =
        OpenSettings<cabinet::TfmVrinConfig>(*cabinets, 4, "TfmVrinConfig", [&](cabinet::TfmVrinConfig& d) {
            d.SelectDevice(1);
            Settle();
            d.edVyroLabel->setFocus();
            QTest::keyClicks(d.edVyroLabel, kLongestLabel);
            QTest::keyClick(d.edVyroLabel, Qt::Key_Tab);
            chooseType(d, 2, cabinet::kKelPlavex);
        });
    const QSize kelBoth =
        OpenSettings<cabinet::TfmVrinConfig>(*cabinets, 4, "TfmVrinConfig", [](cabinet::TfmVrinConfig&) {});
    EXPECT_EQ(SizeText(kelReader), SizeText(kelEmpty)) << "Q-KEL with a card reader on its first device";
    EXPECT_EQ(SizeText(kelBoth), SizeText(kelEmpty)) << "Q-KEL with a reader and a keypad display";

    namespace col = loopdevices::tolkcol;
    const auto sensors = loopdevices::TolkGrid::Sensors;
    const QSize tolkEmpty =
        OpenSettings<loopdevices::TfmVelsor>(*cabinets, 5, "TfmVelsor", [&](loopdevices::TfmVelsor& d) {
            d.ShowPage(1);
            Settle();
            d.SelectCell(sensors, 1, col::kModel);
            d.ChooseInCell(sensors, "RZB12-6");
            d.TypeLabel(sensors, 1, kLongestLabel.toStdString());
            Settle();
        });
    const QSize tolkLabelled =
        OpenSettings<loopdevices::TfmVelsor>(*cabinets, 5, "TfmVelsor", [](loopdevices::TfmVelsor&) {});
    EXPECT_EQ(SizeText(tolkLabelled), SizeText(tolkEmpty)) << "Q-TOLK with a sensor labelled";

    const QSize vunEmpty = OpenSettings<loopdevices::TfmVunSensor>(
        *cabinets, 6, "TfmVunSensor", [&](loopdevices::TfmVunSensor& d) {
            d.ShowPage(1);
            d.SelectCell(1, 1, 3);
            ChooseFirstOfferedVunModel(d);
            // The label typed straight into its cell, key by key, as the window takes it.
            d.SelectCell(1, 1, 2);
            d.gridLoop[0]->setFocus();
            QTest::keyClicks(d.gridLoop[0], kLongestLabel);
            Settle();
        });
    const QSize vunLabelled = OpenSettings<loopdevices::TfmVunSensor>(*cabinets, 6, "TfmVunSensor",
                                                                      [](loopdevices::TfmVunSensor&) {});
    EXPECT_EQ(SizeText(vunLabelled), SizeText(vunEmpty)) << "Q-VUNS with a device labelled";
}

// A label as long as a label may be, typed key by key into the analog loop editor's grid: the window keeps
// its size, and no column of the grid moves or changes its width.
TEST_F(OpeningSizeRoadTest, ALongLabelTypedIntoTheAnalogGridMovesNoColumn) {
    ProgramInstallation installation;
    Program p(installation);
    p.Window().showMaximized();
    cabinet::TfmMainCabCfg* cabinets = Cabinets(p, {{5, "Q-TOLK"}});
    ASSERT_NE(cabinets, nullptr);
    namespace col = loopdevices::tolkcol;
    const auto sensors = loopdevices::TolkGrid::Sensors;
    OpenSettings<loopdevices::TfmVelsor>(*cabinets, 5, "TfmVelsor", [&](loopdevices::TfmVelsor& d) {
        d.ShowPage(1);
        Settle();
        d.SelectCell(sensors, 1, col::kModel);
        d.ChooseInCell(sensors, "RZB12-6");
        Settle();
        core::TQorColorStringGrid* grid = d.Grid(sensors);
        const QSize before = d.size();
        const auto columns = ColumnPlaces(*grid);
        const int label = d.Editor().ColumnOf(sensors, col::kLabel);
        d.SelectCell(sensors, 1, col::kLabel);
        grid->setCurrentCell(1, label);
        grid->setFocus();
        grid->edit(grid->currentIndex());
        QWidget* editor = QApplication::focusWidget();
        ASSERT_NE(editor, nullptr);
        QTest::keyClicks(editor, kLongestLabel, Qt::NoModifier, 20);
        QTest::keyClick(editor, Qt::Key_Return);
        Settle();
        EXPECT_EQ(d.Editor().Control().Sensor(1).Label, kLongestLabel.toStdString());
        EXPECT_EQ(ColumnPlaces(*grid), columns) << "a column moved or changed its width";
        EXPECT_EQ(SizeText(d.size()), SizeText(before));
    });
}

// Ulodesk on a wide main window: a company named as long as names may be shows whole in its company tree,
// which takes the room the window has beside it.
TEST_F(OpeningSizeRoadTest, UlodesksCompanyTreeShowsALongCompanyNameWhole) {
    OdbcHome odbc;
    ProgramInstallation installation;
    Program p(installation);
    p.Window().showMaximized();
    cabinet::TfmMainCabCfg* cabinets = Cabinets(p, {{4, "Q-KEL"}});
    ASSERT_NE(cabinets, nullptr);
    AddReaderAndKeypad(prompt, *cabinets, 4);
    cabinets->btnCabCfgClose->click();
    Settle();
    const std::string longest = "NORTHERN REGIONAL FIRE AND RESCUE AGENCY";
    AddCompanies(prompt, p, {longest, "ACME"});
    CompileWithoutRules(prompt, p);

    CompanionPrompt library(installation.inst.Root() / core::kCompanionDirectory / core::kUlokitFile,
                            "UloUsePrompt", looking);
    prompt.ExpectModal("TfrmMainUloWindow", [&](ui::IModalForm& f) {
        auto& window = dynamic_cast<QWidget&>(f);
        window.resize(QGuiApplication::primaryScreen()->availableGeometry().size() * 9 / 10);
        UloWindow w(prompt, window);
        (void)QTest::qWaitForWindowExposed(&window, 30000);
        Settle();
        QTreeWidgetItem* company = w.Node({longest});
        if (company) {
            const int wanted = w.Tree().indentation() +
                               QFontMetrics(company->font(0)).horizontalAdvance(company->text(0)) + 8;
            EXPECT_GE(w.Tree().viewport()->width(), wanted)
                << "the company tree is " << w.Tree().width() << " px wide in a window of " << window.width();
        }
        w.Trigger("mnMenuFormExit");
        return static_cast<ModalResult>(w.Dialog().result());
    });
    p.Pick("muUlo");
    prompt.VerifyDone();
}

// A save that another program stops, and a compile: the boxes that tell of them, the prompt's and the
// program's own, stand over the main window, where the user is looking, wherever it stands on the screen.
TEST_F(OpeningSizeRoadTest, TheBoxesOfAFailedSaveAndOfACompileStandOverTheMainWindow) {
    ProgramInstallation installation;
    Program p(installation);
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect room = screen->availableGeometry();
    // Towards the screen's right edge: a box centred on the screen, or at its left, is nowhere near it.
    p.Window().setGeometry(room.right() - 860, room.top() + 60, 820, 560);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&p.Window(), 30000));
    NewProject(prompt, p, "BOXES", "Boxes1");
    AcceptParameters(prompt, p);
    if (auto* cabinets = p.Child<cabinet::TfmMainCabCfg>()) cabinets->btnCabCfgClose->click();
    Settle();
    TypeRules(prompt, p, "[R1] SYSTEMRESET: SILENCE;\n");
    SaveDescribed(prompt, p, "first");
    p.Pick("Project2");
    AcceptParameters(prompt, p);
    const fsys::path rules = installation.inst.Work() / "PROJRULE.TXT";
    auto holder = std::make_unique<test::FileHolder>(
        std::vector<std::string>{"lock", "posix", "write", rules.string()});
    ASSERT_TRUE(holder->Ready()) << holder->Errors();

    // From here the windows and boxes are the program's own: the save's window gets a description and
    // its OK, each box is noted where it stands once the window manager has framed it, and answered No
    // (the compile's offer of a build) or OK.
    ui::QtPrompt real("Qor3 Tavmaker", &p.Window());
    ui::ScopedPrompt scopedReal(real);
    struct Box {
        std::string text;
        QRect at;
    };
    std::vector<Box> boxes;
    const auto framed = [](const QWidget& w) { return w.geometry().top() - w.frameGeometry().top() > 4; };
    QTimer user;
    QObject::connect(&user, &QTimer::timeout, [&] {
        QWidget* w = QApplication::activeModalWidget();
        if (!w || !w->windowHandle() || !w->windowHandle()->isExposed()) return;
        if (auto* save = dynamic_cast<workspace::TfmSaveProject*>(w)) {
            save->moDescription->setPlainText("refused");
            return save->btnOK->click();
        }
        if (auto* box = qobject_cast<QMessageBox*>(w)) {
            if (!framed(*box)) return;
            boxes.push_back({box->text().toStdString(), box->geometry()});
            if (QAbstractButton* ok = box->button(QMessageBox::Ok)) return ok->click();
            box->close();
            return;
        }
        if (auto* own = qobject_cast<core::TfMsgDlg*>(w)) {
            if (!framed(*own)) return;
            boxes.push_back({own->Text(), own->geometry()});
            for (QPushButton* b : own->Buttons())
                if (b->text() == "&No" || b->text() == "OK" || b->text() == "&OK") return b->click();
        }
        for (QPushButton* b : w->findChildren<QPushButton*>())
            if (b->text() == "Done" && b->isVisible()) return b->click();
    });
    user.start(50);
    p.Pick("Save1");
    holder.reset();
    p.Pick("Compile1");
    user.stop();

    ASSERT_GE(boxes.size(), 2u) << "the failed save and the compile did not both say so";
    EXPECT_NE(boxes.front().text.find("already in use by another process"), std::string::npos);
    EXPECT_NE(boxes.back().text.find("Rule Compilation has completed"), std::string::npos) << [&] {
        std::string all;
        for (const Box& box : boxes) all += box.text + " | ";
        return all;
    }();
    const QPoint over = p.Window().geometry().center();
    for (const Box& box : boxes)
        EXPECT_LE((box.at.center() - over).manhattanLength(), 40)
            << "\"" << box.text << "\" stood at " << box.at.x() << "," << box.at.y() << " " << box.at.width()
            << "x" << box.at.height() << ", not over the main window at " << p.Window().x() << ","
            << p.Window().y() << " " << p.Window().width() << "x" << p.Window().height();
}

}  // namespace
}  // namespace qor::apps
