// The object window offscreen: opened, filtered, picked, routed, Msg = Label, found and closed, with the
// user played through the prompt service.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <cstdlib>

#include "core/Preferences.h"
#include "objects/ObjectsFixture.h"
#include "objects/forms/ObjectCfgForm.h"
#include "platform/db/Query.h"
#include "platform/ui/ScriptedPrompt.h"
#include "support/QtApp.h"

namespace qor::objects {
namespace {

// Drives the object window by its own methods and by sent keys and mouse events, then checks both
// what its model shows and what the OBJECT table holds. SetUp seeds the tables before a window
// exists. The tests install the scripted prompt first, queue an expected question ahead of the
// action that asks it, and finish with VerifyDone. Once a window is closed they look only at the
// database and the script, not at the window.
class ObjectCfgFormTest : public test::ObjectsFixture {
  protected:
    void SetUp() override {
        // Qt needs its application object before the first widget is constructed.
        qor::test::QtApp();
        // Points the configuration at this fixture's own directory, which is also where the find
        // test later reads SEARCH.DAT.
        setenv("TAV_CONFIG_DIR", config_.Path().c_str(), 1);
        Add("CABINET.DB", {{"Cabinet Number", 1}, {"Cabinet Label", "Lobby"}});
        Add("CABINET.DB", {{"Cabinet Number", 2}, {"Cabinet Label", "Annex"}});
        // The only module at first: cabinet 2, slot 3, flag L, the same three values as in cabinet
        // 2's objects. Cabinet 1 has objects but no module, which matters for the tree test.
        Add("DOV.DB", {{"Cabinet Number", 2},
                       {"Slot Position", 3},
                       {"Function Flag", "L"},
                       {"Rail Segment", 1},
                       {"DOV Type", "Q-BEMR"},
                       {"DOV Label", "Loop_A"},
                       {"DOV Address", 2}});
        Add("ROUTING.DB", {{"Routing ID", 2}, {"Routing Label", "East"}});
        // Six objects, Dev_1_1 to Dev_2_3. With all of them shown, the row is (cabinet - 1) * 3 +
        // address - 1, so Dev_2_1 is row 3.
        for (int cabinet = 1; cabinet <= 2; ++cabinet)
            for (int address = 1; address <= 3; ++address)
                Add("OBJECT.DB",
                    {{"Cabinet Number", cabinet},
                     {"Slot Position", 3},
                     {"Device Address", address},
                     {"Function Flag", "L"},
                     {"DOV Address", 2},
                     {"Tav Index", 1},
                     {"CCU Index", 1},
                     {"Label Text", "Dev_" + std::to_string(cabinet) + "_" + std::to_string(address)},
                     {"Label Edit", true},
                     {"Is Selected Flag", false}});
    }
    // The environment belongs to the whole process, so the setting would otherwise reach the tests
    // that run next.
    void TearDown() override { unsetenv("TAV_CONFIG_DIR"); }

    // Asks the table and not the grid, so the window's filter has no influence on the number.
    // count(*) gives one row even when nothing matches, so field 0 can be read without a check.
    static std::int64_t Count(const std::string& where) {
        db::Query q("TAV_WORK", "SELECT count(*) FROM OBJECT WHERE " + where);
        q.Open();
        return q.Fields(0).AsInteger();
    }

    qor::test::TempDir config_;
    // Outlives the ScopedPrompt in each test body, because locals are destroyed before the
    // fixture's members.
    ui::ScriptedPrompt prompt_;
};

TEST_F(ObjectCfgFormTest, OpenedFilteredPickedRoutedAndClosed) {
    ui::ScopedPrompt scoped(prompt_);
    auto* form = new TfmObjectCfg;
    EXPECT_FALSE(form->TreeMode());
    ASSERT_EQ(form->Model().rowCount(), 6);
    ASSERT_EQ(form->cbCabinet->itemText(0), "ALL CABINETs");
    // Cabinets are listed by label, so a list index is not a cabinet number: index 1 is Annex (2)
    // and index 2 is Lobby (1).
    ASSERT_EQ(form->cbCabinet->itemText(1), "Annex");

    form->ChooseCabinet(1);  // Annex, cabinet 2
    EXPECT_EQ(form->Grid().Filter(), "[Cabinet Number] = 2");
    ASSERT_EQ(form->Model().rowCount(), 3);
    EXPECT_EQ(form->cbDOV->itemText(1), "Loop_A");
    form->ChooseModule(1);
    // Compared as text, so the spacing counts. Tree mode states the same condition with padded
    // numbers, 02 and 03.
    EXPECT_EQ(form->Grid().Filter(), "[Cabinet Number] = 2 AND [Slot Position] =3 AND [Function Flag] = 'L'");

    form->PickAll(true);
    // Three of the six: only the rows that pass the filter are picked.
    EXPECT_EQ(Count("\"Is Selected Flag\" = 1"), 3);
    form->SetCurrentRow(1);
    // Space toggles the current row, so row 1 loses its pick and rows 0 and 2 keep theirs.
    // sendEvent delivers at once and takes no ownership, which allows an event on the stack.
    QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ");
    QCoreApplication::sendEvent(form->grdObjects, &space);
    EXPECT_EQ(Count("\"Is Selected Flag\" = 1"), 2);

    prompt_.ExpectMessage("Do you want to assign this Routing to all Checked Objects?", ui::ModalResult::Yes)
        .Kind(ui::MsgKind::Confirmation);
    form->ChooseRoute(1, 1, 2);
    EXPECT_EQ(Count("\"Routing Index\" = 2"), 3);  // the two picked and the current row
    // Row 0 was picked but not current, so this shows that the other changed rows are refreshed in
    // the model as well.
    EXPECT_EQ(form->Model()
                  .data(form->Model().index(0, static_cast<int>(ObjectColumn::RoutingLabel)), Qt::DisplayRole)
                  .toString(),
              "East");

    // Typed labels are converted and stored.
    ASSERT_TRUE(form->Model().setData(form->Model().index(0, static_cast<int>(ObjectColumn::LabelText)),
                                      "Door A", Qt::EditRole));
    EXPECT_EQ(Count("\"Label Text\" = 'Door_A'"), 1);
    // The routing step left row 1 in use, so the row just renamed is made current before its label
    // is copied. The message then gets the converted text, not "Door A" as typed.
    form->SetCurrentRow(0);
    form->MsgEqualsLabel();
    EXPECT_EQ(form->Model()
                  .data(form->Model().index(0, static_cast<int>(ObjectColumn::Message)), Qt::DisplayRole)
                  .toString(),
              "Door_A");

    // Changing the cabinet clears the picks of the objects shown before, not the others.
    form->ChooseCabinet(0);
    // The picks on rows 0 and 2 were both among the objects shown until now.
    EXPECT_EQ(Count("\"Is Selected Flag\" = 1"), 0);
    form->ChooseCabinet(2);  // Lobby
    form->PickAll(true);
    form->ChooseCabinet(0);
    form->ChooseCabinet(1);
    EXPECT_EQ(Count("\"Is Selected Flag\" = 1"), 0);
    form->ChooseCabinet(0);
    // Both bounds are included. Addresses 2 and 3 in two cabinets give four objects, the 4 counted
    // after the range is lifted.
    form->ApplyRange(false, 2, 3);
    EXPECT_EQ(form->Grid().Filter(), "[Device Address] >= 2 AND [Device Address] <= 3");
    EXPECT_EQ(form->edAddressRange->text(), "2 - 3");
    form->PickAll(true);
    form->ApplyRange(true, 0, 9999);  // back to every address: the picks stay
    EXPECT_EQ(Count("\"Is Selected Flag\" = 1"), 4);
    EXPECT_EQ(form->edAddressRange->text(), "All Devices");

    form->close();
    QCoreApplication::processEvents();
    // Closing clears the four picks that the change of range had kept.
    EXPECT_EQ(Count("\"Is Selected Flag\" = 1"), 0);
    prompt_.VerifyDone();
}

// Moves from cell to cell with Home and End, first from a plain cell and then from route cells,
// where a combo box has the keyboard. After each pair of moves from a route cell the table must
// still hold no route.
TEST_F(ObjectCfgFormTest, HomeAndEndInARouteCellMoveThroughTheGridAndLeaveTheRouteAsItWas) {
    ui::ScopedPrompt scoped(prompt_);
    auto* form = new TfmObjectCfg;
    form->show();
    // QApplication::focusWidget() reports a widget only while one of the application's windows is
    // active.
    QApplication::setActiveWindow(form);
    form->SetCurrentRow(0);
    form->grdObjects->setFocus();
    // Home goes to the first column the user can see, so hidden columns are skipped here too.
    int firstColumn = 0;
    while (form->grdObjects->isColumnHidden(firstColumn)) ++firstColumn;
    const auto column = [form] {
        return static_cast<ObjectColumn>(form->grdObjects->currentIndex().column());
    };

    // Ctrl+End: the last object, in the column the user is in; no route list is opened on the way.
    QTest::keyClick(form->grdObjects, Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(form->grdObjects->currentIndex().row(), 5);
    EXPECT_EQ(column(), ObjectColumn::LabelText);
    EXPECT_EQ(qobject_cast<QComboBox*>(QApplication::focusWidget()), nullptr);

    // Home from a route cell: the first column of the same row; the route keeps its (empty) choice.
    form->grdObjects->setCurrentIndex(
        form->Model().index(5, static_cast<int>(ObjectColumn::AltRoutingLabel)));
    // Entering a route cell opens its list, which takes the focus. The keys below are therefore
    // sent to the focus widget and not to the grid.
    ASSERT_NE(qobject_cast<QComboBox*>(QApplication::focusWidget()), nullptr);
    // A plain combo box answers Home by choosing its first entry and End by choosing its last.
    // Here both must move the cell instead.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Home);
    QCoreApplication::processEvents();
    EXPECT_EQ(form->grdObjects->currentIndex().row(), 5);
    EXPECT_EQ(form->grdObjects->currentIndex().column(), firstColumn);
    // The seeded objects have no route. A column left null is not counted either, since null <> 0
    // is not true in SQL.
    EXPECT_EQ(Count("\"Alt Routing Index\" <> 0 OR \"Routing Index\" <> 0"), 0);

    // End and Ctrl+Home from a route cell: the row's last column, then the first object in that column.
    form->grdObjects->setCurrentIndex(form->Model().index(2, static_cast<int>(ObjectColumn::RoutingLabel)));
    ASSERT_NE(qobject_cast<QComboBox*>(QApplication::focusWidget()), nullptr);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_End);
    EXPECT_EQ(column(), ObjectColumn::AltRoutingLabel);
    EXPECT_EQ(form->grdObjects->currentIndex().row(), 2);
    // The focus widget is looked up again because End has moved to another cell.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(form->grdObjects->currentIndex().row(), 0);
    EXPECT_EQ(column(), ObjectColumn::AltRoutingLabel);
    EXPECT_EQ(Count("\"Alt Routing Index\" <> 0 OR \"Routing Index\" <> 0"), 0);
    form->close();
    QCoreApplication::processEvents();
    prompt_.VerifyDone();
}

TEST_F(ObjectCfgFormTest, FindNextCancelAndHistory) {
    ui::ScopedPrompt scoped(prompt_);
    auto* form = new TfmObjectCfg;
    // The search looks in the field chosen here, so this comes before the dialog is used.
    form->cbSearchFields->setCurrentIndex(3);  // Label Text
    TfmFind* find = form->OpenFind();
    find->cbFindWhat->setCurrentText("dev_2");
    find->FindNextClick();
    // "dev_2" finds Dev_2_1: part of the label is enough, and case is ignored until chkMatchCase
    // is set.
    EXPECT_EQ(form->CurrentRow(), 3);
    // A hit switches the start to the cursor, so the same search then goes on to row 4 instead of
    // finding row 3 again.
    EXPECT_EQ(find->rgSearchFrom->currentText(), "Cursor");
    find->FindNextClick();
    EXPECT_EQ(form->CurrentRow(), 4);
    // With case matched, "dev_2" fits no "Dev_" label. The miss leaves the row at 4 and sets the
    // start back to "Top".
    find->chkMatchCase->setChecked(true);
    prompt_.ExpectMessage("Search item not found!").Kind(ui::MsgKind::Warning);
    find->FindNextClick();
    EXPECT_EQ(form->CurrentRow(), 4);
    EXPECT_EQ(find->rgSearchFrom->currentText(), "Top");
    // "Cancel Search" stops the search at the row reached and leaves the dialog open.
    QString closeCaption;
    // The timer can fire only while events are processed, which happens inside the FindNextClick
    // below. It has to be set beforehand, since that call returns only when the search is over.
    QTimer::singleShot(0, find, [&] {
        closeCaption = find->btnClose->text();
        find->CloseClick();
    });
    find->cbFindWhat->setCurrentText("nowhere");
    // No "not found" message is queued for this call: a search that was cancelled ends silently.
    find->FindNextClick();
    EXPECT_EQ(closeCaption, "Cancel Search");
    EXPECT_EQ(find->btnClose->text(), "Close");
    EXPECT_TRUE(find->isVisible());
    find->cbFindWhat->setCurrentText("");
    prompt_.ExpectMessage("No search text has been specified!").Kind(ui::MsgKind::Error);
    find->FindNextClick();
    find->CloseClick();
    QCoreApplication::processEvents();

    TSearchHistory saved;
    saved.Load(config_.Path() / "SEARCH.DAT");
    // Newest first, "dev_2" once although it was searched three times, and the refused empty text
    // not at all.
    EXPECT_EQ(saved.Items(), (std::vector<std::string>{"nowhere", "dev_2"}));

    // The newest item is offered again.
    find = form->OpenFind();
    EXPECT_EQ(find->cbFindWhat->currentText(), "nowhere");
    find->close();
    form->close();
    QCoreApplication::processEvents();
    prompt_.VerifyDone();
}

// Typed into the box and Enter pressed again and again, as a user searches: each Enter finds the next hit,
// and the box stays open with the keyboard in its field.
TEST_F(ObjectCfgFormTest, EachEnterInTheFindBoxFindsTheNextHit) {
    ui::ScopedPrompt scoped(prompt_);
    auto* form = new TfmObjectCfg;
    form->show();
    form->cbSearchFields->setCurrentIndex(3);  // Label Text
    TfmFind* find = form->OpenFind();
    find->show();
    QApplication::setActiveWindow(find);
    QCoreApplication::processEvents();
    QTest::keyClicks(find->cbFindWhat->lineEdit(), "dev_2");
    for (int row : {3, 4}) {
        SCOPED_TRACE(row);
        // The key goes to whatever holds the focus in the box, so a focus that had moved to a
        // button after the first Enter would show in the second round.
        ASSERT_NE(find->focusWidget(), nullptr);
        QTest::keyClick(find->focusWidget(), Qt::Key_Return);
        QCoreApplication::processEvents();
        ASSERT_TRUE(find->isVisible());
        EXPECT_EQ(form->CurrentRow(), row);
        QWidget* typing = find->focusWidget();
        // The focus may be reported as the combo box or as the line edit inside it.
        EXPECT_TRUE(typing == find->cbFindWhat || (typing && typing->parentWidget() == find->cbFindWhat));
    }
    find->close();
    form->close();
    QCoreApplication::processEvents();
    prompt_.VerifyDone();
}

TEST_F(ObjectCfgFormTest, TreeModeFiltersByNodeAndPicksByMouse) {
    ui::ScopedPrompt scoped(prompt_);
    // Set before the window is constructed, as the mode decides which of its controls are shown.
    core::TPreference().SetBoolPreference("DOVTreeView", true);
    // Added after the slot 3 module but listed before it: the tree goes by position, not by order
    // of entry.
    Add("DOV.DB", {{"Cabinet Number", 2},
                   {"Slot Position", 1},
                   {"Function Flag", "L"},
                   {"Rail Segment", 1},
                   {"DOV Type", "Q-CPU"},
                   {"DOV Label", "CPU_2"},
                   {"DOV Address", 1}});
    auto* form = new TfmObjectCfg;
    form->show();
    ASSERT_TRUE(form->TreeMode());
    // Qt shows "&&" as one ampersand; a single one would mark a shortcut key.
    EXPECT_EQ(form->lblCabinet->text(), "Cabinet && DOV");
    EXPECT_FALSE(form->cbCabinet->isVisibleTo(form));
    QTreeWidgetItem* root = form->tcbCabinetDOV->topLevelItem(0);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->text(0), "ALL CABINETS & DOVS");
    // Cabinet 1 is left out because it has no module.
    ASSERT_EQ(root->childCount(), 1);
    QTreeWidgetItem* cabinet = root->child(0);
    EXPECT_EQ(cabinet->text(0), "Cabinet 02 - 'Annex'");
    ASSERT_EQ(cabinet->childCount(), 2);
    // "0203" is cabinet 02 and slot 03, two digits each.
    EXPECT_EQ(cabinet->child(1)->text(0), "0203   Q-BEMR      'Loop_A'");
    form->tcbCabinetDOV->setCurrentItem(cabinet->child(1));
    EXPECT_EQ(form->Grid().Filter(),
              "[Cabinet Number] = 02 AND [Slot Position] = 03 AND [Function Flag] = 'L'");
    ASSERT_EQ(form->Model().rowCount(), 3);

    const QRect cell = form->grdObjects->visualRect(form->Model().index(2, 0));
    // visualRect gives viewport coordinates, so the mouse events go to the viewport and not to the
    // grid around it.
    QTest::mousePress(form->grdObjects->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    QTest::mouseRelease(form->grdObjects->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    // Row 2 is address 3. The first count shows that the right object was picked, the second that
    // no other was.
    EXPECT_EQ(Count("\"Is Selected Flag\" = 1 AND \"Device Address\" = 3 AND \"Cabinet Number\" = 2"), 1);
    EXPECT_EQ(Count("\"Is Selected Flag\" = 1"), 1);
    form->close();
    QCoreApplication::processEvents();
    EXPECT_EQ(Count("\"Is Selected Flag\" = 1"), 0);
    prompt_.VerifyDone();
}

}  // namespace
}  // namespace qor::objects
