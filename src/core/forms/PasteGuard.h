// Pastes into the text fields of every window in the process (the program's and the companions'): a paste
// while the clipboard offers nothing does nothing.
//
// Qt 6.4's multi-line text box reads the first format the clipboard offers without looking whether there
// is one: a paste while the clipboard has no owner (emptied by the rules editor, or by a program that
// copied and ended) or holds data of no format ends the process. InstallPasteGuard puts one filter on the
// application that drops such a paste on every road a user has to it: Ctrl+V, Shift+Insert,
// Ctrl+Shift+Insert and a middle click (the selection), and the Paste entry of a text box's own context
// menu; the program's own Paste commands go through PasteInto. (A drop of data of no format is refused by
// the box itself.)
//
// A one-line field (a line, a grid cell's editor, the text of a combo box) pastes the clipboard's text
// over its selection even when there is none, which deletes the selection: there a paste of no text does
// nothing, on the same roads.
#pragma once

#include <QClipboard>
#include <functional>

class QLineEdit;
class QMenu;
class QObject;
class QPlainTextEdit;
class QTextEdit;

namespace qor::core {

// True when the clipboard of `mode` offers data of at least one format.
bool ClipboardOffersData(QClipboard::Mode mode = QClipboard::Clipboard);

// The box's paste, when the clipboard offers something; nothing otherwise.
void PasteInto(QPlainTextEdit& edit);
void PasteInto(QTextEdit& edit);
// The line's paste, when the clipboard holds text; nothing otherwise.
void PasteInto(QLineEdit& edit);

// The Paste entry of a widget's own context menu made to run `paste` instead, for as long as `owner` lives;
// an entry already made so is left as it is.
void ReroutePasteEntry(QMenu& menu, QObject& owner, std::function<void()> paste);

// Once per application; the filter lives as long as the application.
void InstallPasteGuard();

}  // namespace qor::core
