#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextEdit>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/forms/PasteGuard.h"
#include "support/ContextMenu.h"
#include "support/QtApp.h"

namespace qor::core {
namespace {

// Puts on the clipboard what the paste will meet.
using Fill = std::function<void()>;

void OfferNoFormat() { QApplication::clipboard()->setMimeData(new QMimeData); }
void OfferText() { QApplication::clipboard()->setText("PASTED"); }

QPlainTextEdit* Plain(QAbstractScrollArea& box) { return qobject_cast<QPlainTextEdit*>(&box); }

QString Text(QAbstractScrollArea& box) {
    return Plain(box) ? Plain(box)->toPlainText() : static_cast<QTextEdit&>(box).toPlainText();
}

// Every road a user has to a paste that the offscreen platform carries (it has no selection, so no middle
// click): the clipboard is filled by `fill` just before the paste itself.
struct Road {
    std::string name;
    std::function<void(QAbstractScrollArea&, const Fill&)> paste;
};

const std::vector<Road>& Roads() {
    static const std::vector<Road> roads = {
        {"Ctrl+V",
         [](QAbstractScrollArea& box, const Fill& fill) {
             fill();
             QTest::keyClick(&box, Qt::Key_V, Qt::ControlModifier);
         }},
        {"Shift+Insert",
         [](QAbstractScrollArea& box, const Fill& fill) {
             fill();
             QTest::keyClick(&box, Qt::Key_Insert, Qt::ShiftModifier);
         }},
        // The box's own context menu, opened by a right click in the box (the click reaches its viewport,
        // which becomes the menu's parent) while the clipboard held text, so its Paste is enabled; the
        // clipboard is emptied before the entry is clicked.
        {"context menu",
         [](QAbstractScrollArea& box, const Fill& fill) {
             OfferText();
             QMenu* menu = test::RightClickMenu(box);
             ASSERT_NE(menu, nullptr) << "no context menu";
             fill();
             QAction* paste = test::MenuEntry(*menu, "edit-paste");
             ASSERT_NE(paste, nullptr);
             ASSERT_TRUE(paste->isEnabled());
             QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(paste).center());
             if (QApplication::activePopupWidget() == menu) menu->close();
         }},
        {"the program's Paste",
         [](QAbstractScrollArea& box, const Fill& fill) {
             fill();
             if (Plain(box))
                 PasteInto(*Plain(box));
             else
                 PasteInto(static_cast<QTextEdit&>(box));
         }},
    };
    return roads;
}

class PasteGuardTest : public ::testing::Test {
  protected:
    PasteGuardTest() {
        test::QtApp();
        InstallPasteGuard();
    }
    // Both kinds of multi-line box, shown, holding "KEPT" with the caret at its end.
    static std::vector<std::unique_ptr<QAbstractScrollArea>> Boxes() {
        std::vector<std::unique_ptr<QAbstractScrollArea>> boxes;
        auto plain = std::make_unique<QPlainTextEdit>("KEPT");
        plain->moveCursor(QTextCursor::End);
        boxes.push_back(std::move(plain));
        auto rich = std::make_unique<QTextEdit>();
        rich->setPlainText("KEPT");
        rich->moveCursor(QTextCursor::End);
        boxes.push_back(std::move(rich));
        for (auto& box : boxes) {
            box->show();
            box->setFocus();
        }
        QApplication::processEvents();
        return boxes;
    }
};

// Data of no format on the clipboard (as on a real display while nobody owns it) would end the process
// in the box's paste: every road leaves the box as it was.
TEST_F(PasteGuardTest, APasteOfNothingLeavesEveryBoxAsItWas) {
    for (const Road& road : Roads()) {
        SCOPED_TRACE(road.name);
        for (auto& box : Boxes()) {
            SCOPED_TRACE(box->metaObject()->className());
            road.paste(*box, OfferNoFormat);
            QApplication::processEvents();
            EXPECT_EQ(Text(*box), "KEPT");
        }
    }
    EXPECT_FALSE(ClipboardOffersData());
}

// The guard holds back nothing else: text on the clipboard is pasted on every road, a read-only box
// still takes none.
TEST_F(PasteGuardTest, TextOnTheClipboardIsPastedOnEveryRoad) {
    for (const Road& road : Roads()) {
        SCOPED_TRACE(road.name);
        for (auto& box : Boxes()) {
            SCOPED_TRACE(box->metaObject()->className());
            road.paste(*box, OfferText);
            QApplication::processEvents();
            EXPECT_TRUE(Text(*box).contains("PASTED")) << Text(*box).toStdString();
        }
    }
    EXPECT_TRUE(ClipboardOffersData());
    QPlainTextEdit readOnly("KEPT");
    readOnly.setReadOnly(true);
    readOnly.show();
    QTest::keyClick(&readOnly, Qt::Key_V, Qt::ControlModifier);
    PasteInto(readOnly);
    EXPECT_EQ(readOnly.toPlainText(), "KEPT");
}

// A one-line field holding "KEPT" selected whole, as Ctrl+A leaves it, and the roads of a paste into it:
// the clipboard is emptied (or holds data but no text) just before the paste itself.
TEST_F(PasteGuardTest, APasteOfNoTextLeavesTheSelectionOfEveryLineAsItWas) {
    const auto noText = [] {
        auto* image = new QMimeData;
        image->setData("image/png", QByteArray("\x89PNG", 4));
        QApplication::clipboard()->setMimeData(image);
    };
    const auto emptied = [] { QApplication::clipboard()->clear(); };
    const auto openMenu = [](QLineEdit& line) {
        const QPoint at(5, 5);
        QContextMenuEvent rightClick(QContextMenuEvent::Mouse, at, line.mapToGlobal(at));
        QApplication::sendEvent(&line, &rightClick);
        QApplication::processEvents();
        return qobject_cast<QMenu*>(QApplication::activePopupWidget());
    };
    struct LineRoad {
        std::string name;
        // The field that has the keyboard (a line, or the combo box of its line), and its line.
        std::function<void(QWidget&, QLineEdit&, const Fill&)> paste;
    };
    const std::vector<LineRoad> roads = {
        {"Ctrl+V",
         [](QWidget& field, QLineEdit&, const Fill& fill) {
             fill();
             QTest::keyClick(&field, Qt::Key_V, Qt::ControlModifier);
         }},
        {"Shift+Insert",
         [](QWidget& field, QLineEdit&, const Fill& fill) {
             fill();
             QTest::keyClick(&field, Qt::Key_Insert, Qt::ShiftModifier);
         }},
        // Opened while the clipboard held text, so that its Paste is enabled; emptied before the click.
        {"context menu",
         [&openMenu](QWidget&, QLineEdit& line, const Fill& fill) {
             OfferText();
             QMenu* menu = openMenu(line);
             ASSERT_NE(menu, nullptr) << "no context menu";
             fill();
             QAction* paste = nullptr;
             for (QAction* action : menu->actions())
                 if (action->text().startsWith("&Paste")) paste = action;
             ASSERT_NE(paste, nullptr);
             QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(paste).center());
             if (QApplication::activePopupWidget() == menu) menu->close();
         }},
        {"the program's Paste",
         [](QWidget&, QLineEdit& line, const Fill& fill) {
             fill();
             PasteInto(line);
         }},
    };
    for (const auto& [what, fill] : {std::pair<const char*, Fill>{"emptied", emptied}, {"no text", noText}}) {
        for (const LineRoad& road : roads) {
            SCOPED_TRACE(std::string(what) + ", " + road.name);
            QLineEdit line("KEPT");
            QComboBox combo;
            combo.setEditable(true);
            combo.setEditText("KEPT");
            for (QWidget* field : {static_cast<QWidget*>(&line), static_cast<QWidget*>(&combo)}) {
                SCOPED_TRACE(field->metaObject()->className());
                QLineEdit& edit = field == &line ? line : *combo.lineEdit();
                field->show();
                field->activateWindow();
                field->setFocus();
                QApplication::processEvents();
                edit.selectAll();
                road.paste(*field, edit, fill);
                QApplication::processEvents();
                EXPECT_EQ(edit.text(), "KEPT");
                EXPECT_EQ(edit.selectedText(), "KEPT");
                field->hide();
            }
        }
    }
    // Text on the clipboard is pasted over the selection, on every road.
    for (const LineRoad& road : roads) {
        SCOPED_TRACE(road.name);
        QLineEdit line("KEPT");
        line.show();
        line.setFocus();
        line.selectAll();
        road.paste(line, line, OfferText);
        QApplication::processEvents();
        EXPECT_EQ(line.text(), "PASTED");
    }
}

}  // namespace
}  // namespace qor::core
