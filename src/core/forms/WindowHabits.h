// What every dialog and MDI child of the program does as it shows: it fits the smallest screen the
// program supports, its caption mnemonics work, and it opens with the keyboard in its first field, so the
// first thing the user types is not lost.
//
// InstallWindowHabits puts one event filter on the application that applies PrepareWindow to every
// top-level window and every MDI child's form as it shows; forms need not call anything themselves.
#pragma once

#include <QSize>
#include <QString>
#include <QStringList>
#include <vector>

class QAbstractItemView;
class QBoxLayout;
class QComboBox;
class QModelIndex;
class QMdiSubWindow;
class QTableView;
class QWidget;

namespace qor::core {

// The smallest screen the program supports: every window must fit it, buttons and all.
inline constexpr QSize kSmallestScreen{1024, 768};

// The room the screen under `window` gives windows (its desktop panels left out); on a platform without a
// real screen (the tests' offscreen one) the smallest screen stands for it.
QSize ScreenRoom(const QWidget& window);

// A control the user types or picks a value in (edits, combo boxes, spin boxes, grids and lists).
bool IsField(const QWidget& widget);

// The first visible, enabled field of the window in its tab order; nullptr when it has none.
QWidget* FirstField(QWidget& window);

// Puts the keyboard in the window's first field unless a field already has it. A window without fields
// keeps the focus Qt gave it (its default button). True when a field has the focus afterwards.
bool FocusFirstField(QWidget& window);

// A window larger than the room its screen gives, frame included, is made to fit it.
void FitSmallestScreen(QWidget& window);

// An MDI child (its frame) no larger than the working area that shows it, within the screen, and placed
// wholly inside it: a size and place kept from a larger screen, or a larger main window, would leave its
// buttons out of reach. A maximised or minimised child is left as it is.
void HoldWithinWorkingArea(QMdiSubWindow& sub);

// A label written with a mnemonic ("Key &1") underlines its letter only when it names a control: a label
// without one is given the control beside it in its layout (the field of its form row, the next cell of
// its grid row, the next widget of its box), and a label with none loses the "&" rather than show it.
void ShowMnemonics(QWidget& window);

// Shows or hides a field together with the label of its form row, so that no label stands beside nothing.
// A field outside a form layout is shown or hidden alone.
void ShowWithLabel(QWidget& field, bool visible);

// A grid at least as wide as its columns (with its row header and a vertical scroll bar), so the window
// that holds it opens showing every column; never wider than the smallest screen allows.
void WidenToColumns(QTableView& view);

// The width grid column `column` needs to show its heading whole (0 without one).
int HeadingWidthFor(const QTableView& view, int column);

// The width a grid column needs to show `text` whole on one line of a cell (its margins and the grid line
// included), in the grid's font.
int CellWidthFor(const QTableView& view, const QString& text);

// The whole text of the cell at `index` when the view shows it cut (elided, clipped, or wrapped onto more
// lines than its row holds); empty when it shows it whole, or shows something else than its text. Every
// view of the program shows this text in a tip when the mouse rests on the cell.
QString CutCellText(const QAbstractItemView& view, const QModelIndex& index);

// Column `column` of the grid is kept wide enough, from when its window opens, for each of `texts`: the
// texts the library can put in it, so that the window opens large enough for any of them and keeps its
// size as the user fills the grid. (Every grid's columns also widen to the texts their cells hold, within
// the grid once its window is open.)
void HoldColumnTexts(QTableView& view, int column, const QStringList& texts);

// Column `column` holds the user's own texts (labels, names), as long as their authors made them: unlike
// the program's texts, they do not widen it, so that its window opens at the same size whatever the user
// stored; a text cut there shows whole where the mouse rests on it (CutCellText).
void KeepUsersTexts(QTableView& view, int column);

// Columns `columns` of the grid (its labels, names and other texts of some length) share the room its other
// columns leave: each as wide as its heading and texts want where the room allows, else the widest giving
// up width first, down to their headings, so that the grid shows every column without a sideways scroll;
// a text cut so shows whole where the mouse rests on it (CutCellText). Held as the grid is resized or its
// rows change; a window that opens for the grid grows for what these columns want, as far as the screen
// allows. Their cells' texts do not widen them otherwise (as KeepUsersTexts).
void ShareRoomAmong(QTableView& view, const std::vector<int>& columns);

// The list box is made wide enough, once, for each of `texts` (every entry the library can put in it), and
// keeps that width as it is filled for another choice, so that neither it nor the controls beside it move.
void HoldComboTexts(QComboBox& box, const QStringList& texts);

// Every grid column is made at least as wide as its heading (a header's text, or a fixed first row's) and
// as the texts its cells hold (and the library's texts given to HoldColumnTexts), so that none shows cut; a
// column of no width (hidden by its window), stretched or sized by Qt to its contents is left as it is.
void ShowHeadingsWhole(QWidget& window);

// Every tab strip shows each caption whole and, where the screen has room for the whole strip, every tab
// without scroll arrows (its window then opens at least as wide as the strip).
void ShowTabsWhole(QWidget& window);

// A row of controls wider than the screen gives `window` (frame and margins aside) is made two: its widgets
// from index `from` on move to a row of their own just below it, so that none is squeezed or pushed past
// the screen's edge. A row that fits is left as it is.
void SplitRowForScreen(QWidget& window, QBoxLayout& row, int from);

// The title the desktop shows in a window's title bar: its own, followed by the program's name.
QString ShownTitle(const QWidget& window);

// How wide a window must be (inside its frame) for the desktop to show its whole title in its title bar;
// 0 for a window without a title bar.
int TitleBarWidthFor(const QWidget& window);

// The window opens large enough for what it holds, on every page of its tabs: its grids' columns and rows
// and its scrolled panes' settings whole, and its title, as far as the screen's room allows; then it is
// placed wholly within the screen.
void OpenToContent(QWidget& window);

// `content` in a frameless scroll area that follows its width: a page of settings taller than the
// screen scrolls instead of making its window grow past it. The area asks for its content's whole size,
// so a window opens showing all of it where the screen has room.
QWidget* Scrolled(QWidget* content);

// Tab in every multi-line box of the window moves on to the next control, as in every other field: a tab
// character has no place in a description, a history or a note, and the user would be held in the box. A
// box whose text is code with its own indentation (the rules editor) says so with TypesTabs. A tab pasted
// into a box that takes none is left out and told (core::InstallPasteGuard).
inline constexpr const char* kTypesTabs = "qorTypesTabs";
void TabMovesOn(QWidget& window);
void TypesTabs(QWidget& box);

// TabMovesOn, ShowHeadingsWhole, ShowTabsWhole, OpenToContent, FitSmallestScreen, ShowMnemonics and
// FocusFirstField, in that order.
void PrepareWindow(QWidget& window);

// Captions of the window that would show a literal "&": labels with a mnemonic and no control, table
// headers and the window title. Empty when there are none.
std::vector<QString> LiteralAmpersandCaptions(const QWidget& window);

// A desktop that scales by a fraction (at 120 dpi, by 1.25) has the program drawn at the whole scale below
// it, with its texts at the desktop's size: drawn at the fraction, a box's content and its frame are rounded
// apart, so that boxes and grids show cut at an edge, and the whole scale leaves the windows more of the
// screen. Called before the application object is made (the program's main, and the tests' application).
void UseWholeScaleFactors();

// Installs the event filter on the application (once; later calls do nothing).
void InstallWindowHabits();

}  // namespace qor::core
