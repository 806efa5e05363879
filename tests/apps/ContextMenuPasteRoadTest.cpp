// A paste from a multi-line box's own context menu after the clipboard emptied: the menu is opened by a
// right click while the clipboard holds text (its Paste enabled), then the clipboard's owner goes (data of
// no format is left, as on a real display) before Paste is clicked. In a box a menu opens (the project's
// description) and in one a button opens (a time control's description), the box keeps its text and the
// program goes on.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "ProgramRoad.h"
#include "objects/forms/TimeControlForms.h"
#include "support/ContextMenu.h"
#include "workspace/forms/ProjectParametersForm.h"

namespace qor::apps {
namespace {

using namespace road;

class ContextMenuPasteRoadTest : public ProgramTest {};

// "KEPT" typed into the box, then its context menu's Paste clicked after the clipboard emptied.
void TypeThenPasteFromTheMenuOfNothing(QPlainTextEdit& box) {
    box.setFocus();
    QTest::keyClicks(&box, "KEPT");
    QApplication::clipboard()->setText("PASTED");
    QMenu* menu = test::RightClickMenu(box);
    ASSERT_NE(menu, nullptr) << "no context menu";
    QAction* paste = test::MenuEntry(*menu, "edit-paste");
    ASSERT_NE(paste, nullptr);
    ASSERT_TRUE(paste->isEnabled());
    QApplication::clipboard()->setMimeData(new QMimeData);
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(paste).center());
    QApplication::processEvents();
    if (QApplication::activePopupWidget() == menu) menu->close();
    EXPECT_EQ(box.toPlainText().toStdString(), "KEPT");
}

TEST_F(ContextMenuPasteRoadTest, APasteOfNothingFromTheBoxsMenuKeepsTheTextAndTheProgram) {
    ProgramInstallation installation;
    Program p(installation);
    NewProject(prompt, p, "PASTE", "Paste1");
    auto* parameters = p.Child<workspace::TfmProjectParameters>();
    ASSERT_NE(parameters, nullptr);
    {
        SCOPED_TRACE("the project's description");
        TypeThenPasteFromTheMenuOfNothing(*parameters->memoDescription);
    }
    parameters->btnOk->click();
    Settle();
    auto* cabinets = p.Child<cabinet::TfmMainCabCfg>();
    ASSERT_NE(cabinets, nullptr);
    cabinets->btnCabCfgClose->click();
    Settle();

    p.Pick("TimeControls");
    auto* list = p.Child<objects::TdlgPickTimeCtrl>();
    ASSERT_NE(list, nullptr);
    prompt.ExpectModal("TfmTimeCtrl", [](ui::IModalForm& f) {
        auto& editor = dynamic_cast<objects::TfmTimeCtrl&>(f);
        editor.show();
        SCOPED_TRACE("a time control's description");
        TypeThenPasteFromTheMenuOfNothing(*editor.memDescription);
        return ModalResult::Cancel;
    });
    list->btnNew->click();
    Settle();
    prompt.VerifyDone();
}

}  // namespace
}  // namespace qor::apps
