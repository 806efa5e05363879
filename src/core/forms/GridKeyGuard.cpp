// The application's guard against typed characters that a grid would take to another row.
#include "core/forms/GridKeyGuard.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QTableView>
#include <QVariant>

#include "core/forms/ApplicationFilter.h"
#include "platform/ui/Prompt.h"

namespace qor::core {

namespace {

constexpr const char* kGridKeyGuardInstalled = "qorGridKeyGuard";
constexpr const char* kTypedColumns = "qorTypedColumns";
constexpr const char* kEnterChoosesRow = "qorEnterChoosesRow";

// A view whose search by typed text may land on a cell that is then edited: every grid, and a list or
// outline whose items a key or a move of the cursor opens for editing; not the drop-down list of a combo
// box, where typed letters pick the entry as in any list.
bool GuardedView(const QAbstractItemView& view) {
    for (const QWidget* w = view.parentWidget(); w; w = w->parentWidget())
        if (qobject_cast<const QComboBox*>(w)) return false;
    return qobject_cast<const QTableView*>(&view) ||
           (view.editTriggers() & (QAbstractItemView::AnyKeyPressed | QAbstractItemView::CurrentChanged));
}

// A character the view would search for: text that types something, without a modifier that makes the
// key a command. The space bar stays the windows' own (a pick, a check box) and the view's selection key.
bool TypedCharacter(const QKeyEvent& key) {
    const QString text = key.text();
    if (text.isEmpty() || key.key() == Qt::Key_Space || key.key() == Qt::Key_Select) return false;
    if (key.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
    return text[0].isHighSurrogate() || text[0].isPrint();
}

// Whether the key reaches an editor of the current cell: one the view keeps open there, or one the key
// opens.
bool EditsTheCell(const QAbstractItemView& view, const QModelIndex& at) {
    if (!at.isValid() || !view.model()) return false;
    if (view.isPersistentEditorOpen(at)) return true;
    const QModelIndex buddy = view.model()->buddy(at);
    return (view.editTriggers() & QAbstractItemView::AnyKeyPressed) &&
           (view.model()->flags(buddy.isValid() ? buddy : at) & Qt::ItemIsEditable);
}

// Whether the grid opens the cell's editor in some way of its own (entering the cell, a double click, F2):
// Enter opens it as well.
bool OpensTheCell(const QAbstractItemView& view, const QModelIndex& at) {
    if (!at.isValid() || !view.model() || view.editTriggers() == QAbstractItemView::NoEditTriggers)
        return false;
    const QModelIndex buddy = view.model()->buddy(at);
    return view.model()->flags(buddy.isValid() ? buddy : at) & Qt::ItemIsEditable;
}

bool TypedByItsWindow(const QAbstractItemView& view, int column) {
    const QVariant columns = view.property(kTypedColumns);
    if (!columns.isValid()) return false;
    const QList<int> list = columns.value<QList<int>>();
    return list.contains(-1) || list.contains(column);
}

// Enter (of either key), which a grid passes on to its window when no editor of the cell takes it: the
// window's default button would then run (close an editor, open another window, take a dialog's OK).
bool EnterKey(const QKeyEvent& key) {
    return (key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter) &&
           !(key.modifiers() & ~Qt::KeypadModifier);
}

class GridKeyFilter final : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return false;
        const auto& key = static_cast<const QKeyEvent&>(*event);
        if (EnterKey(key)) return EnterLeftByTheGrid(watched);
        auto* view = qobject_cast<QAbstractItemView*>(watched);
        if (!view || !GuardedView(*view) || !TypedCharacter(key)) return false;
        if (TakesTheKey(*view)) return false;
        // Nothing here takes the character: it stays where the user typed it, as a key no cell takes.
        ui::Prompt().Beep();
        return true;
    }

  private:
    static bool TakesTheKey(const QAbstractItemView& view) {
        const QModelIndex at = view.currentIndex();
        return EditsTheCell(view, at) || (at.isValid() && TypedByItsWindow(view, at.column()));
    }

    // The grid whose keyboard `focus` is: the grid itself, or the grid whose cell's editor it is.
    static QAbstractItemView* GridWithTheKeyboard(QWidget* focus) {
        if (auto* view = qobject_cast<QAbstractItemView*>(focus)) return view;
        for (QWidget* w = focus ? focus->parentWidget() : nullptr; w && !w->isWindow(); w = w->parentWidget())
            if (auto* view = qobject_cast<QAbstractItemView*>(w))
                return view->viewport()->isAncestorOf(focus) ? view : nullptr;
        return nullptr;
    }

    // Enter that a grid with the keyboard has left unhandled (no editor of its cell took it, nor the grid's
    // window, whose own filter of the grid comes first) reaches what holds the grid, the window last. It
    // goes no further: in a cell's editor it has committed the cell (the delegate does so as the editor
    // gets the key), on a cell that can be edited it opens the cell's editor, and on one that cannot it
    // beeps. Were it to reach the window's default button, OK would take the dialog before the cell's text
    // was committed, a loop editor would close under the user, or another window would open.
    //
    // The keyboard is the one of the window the key is in: a window the window manager has not (or not yet)
    // made the active one still has its focus widget, where the application's may be none or another
    // window's, and a grid there would otherwise let Enter through to the default button.
    static bool EnterLeftByTheGrid(QObject* watched) {
        auto* holder = qobject_cast<QWidget*>(watched);
        QWidget* focus = holder ? holder->window()->focusWidget() : nullptr;
        QAbstractItemView* view = GridWithTheKeyboard(focus);
        if (!view || !holder || holder == view || !holder->isAncestorOf(view) || !GuardedView(*view) ||
            view->property(kEnterChoosesRow).toBool())
            return false;
        if (focus != view) return true;
        const QModelIndex at = view->currentIndex();
        if (EditsTheCell(*view, at) || OpensTheCell(*view, at)) {
            if (!view->isPersistentEditorOpen(at)) view->edit(at);
            return true;
        }
        if (at.isValid() && TypedByItsWindow(*view, at.column())) return true;
        ui::Prompt().Beep();
        return true;
    }
};

}  // namespace

void TypedByTheWindow(QAbstractItemView& view, const std::vector<int>& columns) {
    QList<int> list(columns.begin(), columns.end());
    if (list.isEmpty()) list.append(-1);
    view.setProperty(kTypedColumns, QVariant::fromValue(list));
}

void EnterChoosesTheRow(QAbstractItemView& view) { view.setProperty(kEnterChoosesRow, true); }

void InstallGridKeyGuard() { InstallApplicationFilterOnce<GridKeyFilter>(kGridKeyGuardInstalled); }

}  // namespace qor::core
