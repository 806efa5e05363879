/*
 * Saves the placement of windows to an ini file, restores it into fresh ones and compares
 * geometry, window state and the stored entries. Entries are kept in a section named after the
 * form's class, so two windows of one class share a section and another class finds nothing there.
 * State is stored as 0 for normal, 1 for minimised and 2 for maximised. The last tests turn to the
 * helpers beside it: grid title colours, picture glyphs, check cells and moving the cursor to a
 * control.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QCursor>
#include <QDialog>
#include <QHeaderView>
#include <QLabel>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPixmap>
#include <QTableView>
#include <QTableWidget>

#include "core/FoundationInstallation.h"
#include "core/forms/FormPlacement.h"
#include "platform/ini/IniFile.h"
#include "support/QtApp.h"
#include "support/TempDir.h"

namespace qor::core {
namespace {

class FormPlacementTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { qor::test::QtApp(); }

    // Makes a new IniFile on each call, so a test that saves again must call it again to look at
    // the new contents.
    ini::IniFile Ini() const { return ini::IniFile(ini); }

    test::TempDir dir;
    // Built from dir, which must therefore be declared first.
    std::filesystem::path ini = dir / "FORMS.INI";
};

TEST_F(FormPlacementTest, WithoutASectionTheDesignedPlacementStays) {
    QMainWindow form;
    form.setGeometry(40, 50, 300, 200);
    RestoreFormPlacement(form, ini);
    EXPECT_EQ(form.geometry(), QRect(40, 50, 300, 200));
    EXPECT_FALSE(form.isMaximized());
    // Restoring just reads: it must not leave an empty file behind.
    EXPECT_FALSE(std::filesystem::exists(ini));
}

TEST_F(FormPlacementTest, NormalWindowRoundTrip) {
    {
        QMainWindow form;
        form.show();
        form.move(123, 87);
        form.resize(411, 233);
        SaveFormPlacement(form, ini);
    }
    const auto file = Ini();
    EXPECT_EQ(file.ReadInteger("QMainWindow", "State", -1), 0);
    EXPECT_EQ(file.ReadInteger("QMainWindow", "Width", -1), 411);
    EXPECT_EQ(file.ReadInteger("QMainWindow", "Height", -1), 233);

    QMainWindow again;
    // Differs from the saved 411 by 233, so a restore that did nothing would be noticed.
    again.resize(300, 200);
    RestoreFormPlacement(again, ini);
    again.show();
    EXPECT_EQ(again.pos(), QPoint(123, 87));
    EXPECT_EQ(again.size(), QSize(411, 233));

    // Another form class has a section of its own.
    QDialog other;
    other.resize(100, 90);
    RestoreFormPlacement(other, ini);
    EXPECT_EQ(other.size(), QSize(100, 90));
}

// A window that never came on the screen (a session window whose port was refused) keeps no place of its
// own: the place it was made with, the screen's corner, would be given back at its next opening. The place
// a shown one was left at stays.
TEST_F(FormPlacementTest, AWindowNeverShownKeepsNoPlace) {
    int left = 0;
    {
        QDialog shown;
        shown.show();
        shown.move(123, 87);
        shown.resize(411, 233);
        // The window's own area is what gets stored, and a desktop frame may shift it from the 123
        // given to move, so the expected value is taken from the window.
        left = shown.geometry().x();
        SaveFormPlacement(shown, ini);
    }
    {
        QDialog never;
        never.resize(300, 200);
        // Goes to the same QDialog section as the window above; if it were written, Width would
        // read 300 instead of 411.
        SaveFormPlacement(never, ini);
    }
    const auto file = Ini();
    EXPECT_EQ(file.ReadInteger("QDialog", "State", -1), 0);
    EXPECT_EQ(file.ReadInteger("QDialog", "Width", -1), 411);
    EXPECT_EQ(file.ReadInteger("QDialog", "Height", -1), 233);
    EXPECT_EQ(file.ReadInteger("QDialog", "Left", -1), left);
    // A window never placed may sit at 0, so the check on Left tells the two windows apart only if
    // the shown one is elsewhere.
    EXPECT_NE(left, 0);
}

// Closing a window that was neither moved nor sized leaves the file alone (a rewrite would swap in a new
// file, with a new inode); a move writes it again.
TEST_F(FormPlacementTest, AnUnchangedPlacementIsNotWrittenAgain) {
    auto inode = [this] {
        struct stat st {};
        EXPECT_EQ(::stat(ini.c_str(), &st), 0);
        return st.st_ino;
    };
    QMainWindow form;
    form.show();
    form.move(60, 70);
    form.resize(320, 240);
    SaveFormPlacement(form, ini);
    // Both savers run once before the inode is noted, so that neither has anything new to write
    // when they are repeated.
    SaveSheetPosition(form, ini);
    const auto written = inode();
    SaveFormPlacement(form, ini);
    SaveSheetPosition(form, ini);
    EXPECT_EQ(inode(), written);

    form.move(61, 70);
    SaveFormPlacement(form, ini);
    EXPECT_NE(inode(), written);
    // The window's own area, where the desktop's frame (if any) is left out.
    EXPECT_EQ(Ini().ReadInteger("QMainWindow", "Left", -1), form.geometry().x());
    // geometry().x() - x() is the width of the frame's left side: with a frame of 4 pixels the
    // entry is 65, without one it is 61.
    EXPECT_EQ(Ini().ReadInteger("QMainWindow", "Left", -1), 61 + form.geometry().x() - form.x());
}

TEST_F(FormPlacementTest, AnMdiChildIsPlacedByItsFrame) {
    QMdiArea area;
    area.resize(900, 700);
    area.show();
    {
        auto* form = new QDialog;
        QMdiSubWindow* frame = area.addSubWindow(form);
        frame->show();
        frame->setGeometry(70, 45, 420, 300);
        // The dialog is passed, but what is stored is the geometry of the subwindow around it, in
        // the coordinates of the MDI area.
        SaveFormPlacement(*form, ini);
        frame->close();
    }
    const auto file = Ini();
    EXPECT_EQ(file.ReadInteger("QDialog", "Left", -1), 70);
    EXPECT_EQ(file.ReadInteger("QDialog", "Top", -1), 45);
    EXPECT_EQ(file.ReadInteger("QDialog", "Width", -1), 420);

    // The form restores itself when made, and its frame once the main window has put it in one.
    auto* form = new QDialog;
    RestoreFormPlacement(*form, ini);
    QMdiSubWindow* frame = area.addSubWindow(form);
    frame->show();
    // The first call came before the dialog had a frame to place, so it is this second one that
    // must give the frame its stored geometry.
    RestoreFormPlacement(*form, ini);
    EXPECT_EQ(frame->geometry(), QRect(70, 45, 420, 300));

    frame->showMaximized();
    SaveFormPlacement(*form, ini);
    EXPECT_EQ(Ini().ReadInteger("QDialog", "State", -1), 2);
}

TEST_F(FormPlacementTest, MaximisedAndMinimisedWindowsKeepOnlyTheirState) {
    struct Case {
        Qt::WindowState state;
        int stored;
    };
    for (const Case c : {Case{Qt::WindowMaximized, 2}, Case{Qt::WindowMinimized, 1}}) {
        // Removes what the previous case stored, so the checks for absent entries speak of this
        // case alone.
        std::filesystem::remove(ini);
        {
            QMainWindow form;
            form.resize(300, 200);
            // The window is never shown, yet its state is stored; a normal window never shown
            // stores nothing, as tested above.
            form.setWindowState(c.state);
            SaveFormPlacement(form, ini);
        }
        const auto file = Ini();
        EXPECT_EQ(file.ReadInteger("QMainWindow", "State", -1), c.stored);
        EXPECT_FALSE(file.ValueExists("QMainWindow", "Height"));
        EXPECT_FALSE(file.ValueExists("QMainWindow", "Top"));

        QMainWindow again;
        again.resize(320, 240);
        RestoreFormPlacement(again, ini);
        // windowState is a set of flags, so the one bit is tested rather than the whole value
        // compared.
        EXPECT_TRUE(again.windowState() & c.state) << c.stored;
        // With no size in the file, the new window keeps its own, which is the size it returns to
        // when it leaves this state.
        EXPECT_EQ(again.size(), QSize(320, 240));
    }
}

TEST_F(FormPlacementTest, SavedNormalStateUndoesAMaximisedWindow) {
    ini::IniFile file(ini);
    file.WriteInteger("QMainWindow", "State", 0);
    file.WriteInteger("QMainWindow", "Height", 222);  // the other entries keep the form's values
    // RestoreFormPlacement is given just the path, so the entries must be in the file before it is
    // called.
    file.UpdateFile();
    QMainWindow form;
    form.setGeometry(10, 20, 300, 200);
    form.setWindowState(Qt::WindowMaximized);
    RestoreFormPlacement(form, ini);
    EXPECT_FALSE(form.isMaximized());
    // Height comes from the file and the missing Width from the form: 300 by 222. The size can
    // apply because the stored 0 first takes the window out of its maximised state.
    EXPECT_EQ(form.size(), QSize(300, 222));
}

TEST_F(FormPlacementTest, SheetPositionAndFormSettings) {
    {
        QDialog sheet;
        sheet.show();
        sheet.move(211, 144);
        SaveSheetPosition(sheet, ini);
        WriteFormSetting(sheet, "Column0", "80", ini);
    }
    // A sheet stores its position without a State entry, unlike SaveFormPlacement.
    EXPECT_FALSE(Ini().ValueExists("QDialog", "State"));
    QDialog sheet;
    RestoreSheetPosition(sheet, ini);
    sheet.show();
    EXPECT_EQ(sheet.pos(), QPoint(211, 144));
    // This is another dialog than the one that wrote the setting; the class name is what ties them
    // together. A missing entry and a missing section both read as an empty text.
    EXPECT_EQ(ReadFormSetting(sheet, "Column0", ini), "80");
    EXPECT_EQ(ReadFormSetting(sheet, "Column1", ini), "");
    QMainWindow unsaved;
    EXPECT_EQ(ReadFormSetting(unsaved, "Column0", ini), "");
}

TEST_F(FormPlacementTest, GridTitlesTakeTheCaptionColours) {
    // The row indicator must stand out from the caption: yellow on the dark blue, black on the
    // light one.
    for (const auto& [caption, indicator] : {std::pair{QColor(10, 36, 106), QColor(Qt::yellow)},
                                             std::pair{QColor(200, 220, 240), QColor(Qt::black)}}) {
        QDialog form;
        QPalette palette = form.palette();
        palette.setColor(QPalette::Active, QPalette::Highlight, caption);
        palette.setColor(QPalette::Active, QPalette::HighlightedText, Qt::white);
        form.setPalette(palette);
        auto* grid = new QTableView(&form);
        // Sits inside a plain child widget, so the colours reach it only if the search goes below
        // the form's direct children.
        auto* nested = new QTableWidget(new QWidget(&form));
        ApplyGridTitleColors(form);
        for (QTableView* view : {grid, static_cast<QTableView*>(nested)}) {
            EXPECT_EQ(view->horizontalHeader()->palette().color(QPalette::Button), caption);
            EXPECT_EQ(view->horizontalHeader()->palette().color(QPalette::ButtonText), QColor(Qt::white));
            EXPECT_EQ(view->property(kRowIndicatorColorProperty).value<QColor>(), indicator);
        }
    }
}

TEST_F(FormPlacementTest, PictureGlyphsAndCheckCells) {
    foundation_test::FoundationInstallation foundation;
    QLabel image;
    LoadPictureGlyph(image, 1);
    EXPECT_EQ(image.pixmap().size(), QSize(16, 16));
    // An unknown number must clear the label; glyph 1 was loaded first, so a call that did nothing
    // would leave its picture there.
    LoadPictureGlyph(image, 999);
    EXPECT_TRUE(image.pixmap().isNull());

    QTableWidget grid(3, 3);
    // The column comes before the row here, the reverse of QTableWidget::item, so 2, 1 is read
    // back as item(1, 2). An unticked cell holds one space, not an empty text.
    SetGridCheckCell(grid, true, 2, 1);
    EXPECT_EQ(grid.item(1, 2)->text(), "X");
    SetGridCheckCell(grid, false, 2, 1);
    EXPECT_EQ(grid.item(1, 2)->text(), " ");
}

TEST_F(FormPlacementTest, CursorGoesNearTheControlsRightEdge) {
    QDialog form;
    form.setGeometry(100, 120, 400, 300);
    auto* button = new QWidget(&form);
    button->setGeometry(30, 40, 200, 50);
    form.show();
    MoveCursorToControl(button);
    // The button is 200 by 50, so the target is 10 pixels in from its right edge, 200 - 10 = 190,
    // and half way down, 25.
    EXPECT_EQ(QCursor::pos(), button->mapToGlobal(QPoint(190, 25)));
    const QPoint before = QCursor::pos();
    // Null controls and a form without a preview must be accepted quietly: the cursor stays where
    // it was and the form is not maximised.
    MoveCursorToControl(nullptr);
    MaximizeReportPreview(nullptr);
    MaximizeReportPreview(&form);  // no preview among its children
    EXPECT_EQ(QCursor::pos(), before);
    EXPECT_FALSE(form.isMaximized());
}

}  // namespace
}  // namespace qor::core
