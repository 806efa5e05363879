// Keys typed into the grids of every window in the process: a character or Enter typed on a cell that
// cannot be edited edits nothing and does nothing else (a beep says so), instead of the grid's
// type-to-search taking it to another row, or Enter pressing the window's default button (closing the
// window, opening another, taking a dialog's OK). Enter on a cell that can be edited opens its editor, and
// Enter in the editor commits the cell; neither goes on to the window's default button, which would take
// the dialog before the cell's text was committed.
//
// A grid that cannot edit the current cell searches its column for the typed text and makes the row found
// current; a grid that edits the cell it enters (or a window that opens its own editor over it) then opens
// that row's editor, and the keys after the first go into another object's label without the user seeing
// why. The program's grids have no type-to-search: InstallGridKeyGuard puts one filter on the application
// that lets a typed character reach a grid only where it edits the current cell, and beeps otherwise. Lists
// and outlines whose items nobody edits keep their search by the first letters.
#pragma once

#include <vector>

class QAbstractItemView;

namespace qor::core {

// The columns of `view` into whose cells the window types the keys itself (its own event filter on the
// view) although the view cannot edit them, every column when `columns` is empty: a character typed there
// reaches the window's filter.
void TypedByTheWindow(QAbstractItemView& view, const std::vector<int>& columns);

// A list of rows to choose from, whose window takes the row on Enter (its default button): Enter is left
// to it.
void EnterChoosesTheRow(QAbstractItemView& view);

// Once per application; the filter lives as long as the application.
void InstallGridKeyGuard();

}  // namespace qor::core
