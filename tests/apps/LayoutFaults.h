// What a user sees cut short in a window shown on a real display: a caption, heading, tab, button or list
// box too narrow for its text, a widget of no size or reaching out of its parent, a window larger than the
// screen or reaching past it, a button off the screen, and a window that hides part of its content behind
// a scroll bar while the screen has room to show it. The window must be shown and laid out (its window
// manager done with it) when looked at.
#pragma once

#include <QAbstractButton>
#include <QAbstractItemDelegate>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QMdiArea>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionGroupBox>
#include <QStyleOptionViewItem>
#include <QTabBar>
#include <QTableView>
#include <QTableWidget>
#include <QTextDocument>
#include <QToolTip>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "RealPointer.h"
#include "core/controls/ColorStringGrid.h"
#include "core/forms/ProgramIcon.h"
#include "core/forms/WindowHabits.h"

namespace qor::apps::road {

// The text a caption shows: its mnemonic marks gone ("&&" stays one "&").
inline QString ShownCaption(QString text) {
    text.replace("&&", QString(QChar(0xE000)));
    text.remove('&');
    text.replace(QChar(0xE000), '&');
    return text;
}

// The width of the widest line of `text`.
inline int TextWidth(const QFontMetrics& fm, const QString& text) {
    int widest = 0;
    for (const QString& line : text.split('\n')) widest = std::max(widest, fm.horizontalAdvance(line));
    return widest;
}

// How a widget is named in a fault: its class, its object name, and its text when it has one.
inline std::string Named(const QWidget& w, const QString& text = {}) {
    std::string name = w.metaObject()->className();
    if (!w.objectName().isEmpty()) name += " " + w.objectName().toStdString();
    if (!text.isEmpty()) name += " \"" + text.left(60).toStdString() + "\"";
    return name;
}

// Inside an item view's viewport (cell editors, index widgets) or a scroll area's content, a widget is
// placed by the view, and its parts may be scrolled out of sight by design.
inline bool PlacedByAView(const QWidget& w, const QWidget& window) {
    for (const QWidget* p = w.parentWidget(); p && p != &window; p = p->parentWidget())
        if (const auto* view = qobject_cast<const QAbstractItemView*>(p->parentWidget());
            view && view->viewport() == p)
            return true;
    return false;
}

inline bool ContentOfAScrollArea(const QWidget& w) {
    const QWidget* parent = w.parentWidget();
    const auto* area = parent ? qobject_cast<const QAbstractScrollArea*>(parent->parentWidget()) : nullptr;
    return area && area->viewport() == parent;
}

inline bool PartOfAnEmptyHeader(const QWidget& w) {
    for (const QWidget* p = &w; p; p = p->parentWidget())
        if (const auto* header = qobject_cast<const QHeaderView*>(p)) return header->count() == 0;
    // The corner button between the headers is as wide as the row header.
    const auto* view = qobject_cast<const QTableView*>(w.parentWidget());
    return view && w.inherits("QAbstractButton") && view->verticalHeader()->count() == 0;
}

inline std::vector<std::string> LabelFaults(const QLabel& label) {
    if (label.text().isEmpty() || label.wordWrap() || !label.pixmap().isNull()) return {};
    if (label.textFormat() == Qt::RichText ||
        (label.textFormat() == Qt::AutoText && Qt::mightBeRichText(label.text())))
        return {};
    const QString text = label.buddy() ? ShownCaption(label.text()) : label.text();
    const QFontMetrics fm = label.fontMetrics();
    const QRect room =
        label.contentsRect().adjusted(label.margin(), label.margin(), -label.margin(), -label.margin());
    const int lines = static_cast<int>(text.count('\n')) + 1;
    if (TextWidth(fm, text) > room.width() || lines * fm.height() > room.height() + 2)
        return {Named(label, text) + " shows " + std::to_string(room.width()) + " x " +
                std::to_string(room.height()) + " of " + std::to_string(TextWidth(fm, text)) + " x " +
                std::to_string(lines * fm.height())};
    return {};
}

inline std::vector<std::string> ButtonFaults(const QAbstractButton& button) {
    if (button.text().isEmpty()) return {};
    QStyle::SubElement contents;
    QStyleOptionButton option;
    option.initFrom(&button);
    option.text = button.text();
    option.icon = button.icon();
    option.iconSize = button.iconSize();
    if (qobject_cast<const QPushButton*>(&button))
        contents = QStyle::SE_PushButtonContents;
    else if (qobject_cast<const QCheckBox*>(&button))
        contents = QStyle::SE_CheckBoxContents;
    else if (qobject_cast<const QRadioButton*>(&button))
        contents = QStyle::SE_RadioButtonContents;
    else
        return {};
    const QRect room = button.style()->subElementRect(contents, &option, &button);
    int needed = TextWidth(button.fontMetrics(), ShownCaption(button.text()));
    if (!button.icon().isNull()) needed += button.iconSize().width() + 4;
    if (needed > room.width())
        return {Named(button, ShownCaption(button.text())) + " shows " + std::to_string(room.width()) +
                " of " + std::to_string(needed) + " px"};
    return {};
}

inline std::vector<std::string> ComboFaults(const QComboBox& box) {
    QStyleOptionComboBox option;
    option.initFrom(&box);
    option.editable = box.isEditable();
    option.currentText = box.currentText();
    option.subControls = QStyle::SC_All;
    const int room =
        box.style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, &box).width();
    std::vector<std::string> faults;
    const QFontMetrics fm = box.fontMetrics();
    // Every entry, since any of them is what the box shows once chosen.
    for (int i = 0; i < box.count(); ++i) {
        const QString text = box.itemText(i);
        int needed = fm.horizontalAdvance(text);
        if (!box.itemIcon(i).isNull()) needed += box.iconSize().width() + 4;
        if (needed > room) {
            faults.push_back(Named(box, text) + " shows " + std::to_string(room) + " of " +
                             std::to_string(needed) + " px");
            break;
        }
    }
    return faults;
}

// A header draws its sections' texts in bold (the style's choice for a highlighted section, which Qt also
// sizes sections for), so a section must hold its text in bold.
inline std::vector<std::string> HeaderFaults(const QHeaderView& header) {
    std::vector<std::string> faults;
    const auto* model = header.model();
    if (!model || header.orientation() != Qt::Horizontal) return faults;
    QFont bold = header.font();
    bold.setBold(true);
    const QFontMetrics fm(bold);
    const int margin = 2 * header.style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, &header);
    for (int i = 0; i < header.count(); ++i) {
        if (header.isSectionHidden(i)) continue;
        const QString text = model->headerData(i, Qt::Horizontal).toString();
        if (text.isEmpty()) continue;
        const int needed = TextWidth(fm, text) + margin;
        // The last section stretched to the view's end is as wide as the view leaves it.
        if (needed > header.sectionSize(i))
            faults.push_back(Named(header, text) + " column " + std::to_string(i) + " shows " +
                             std::to_string(header.sectionSize(i)) + " of " + std::to_string(needed) + " px");
    }
    return faults;
}

// The room the screen gives windows: where each must fit, frame included.
inline QRect ScreenRoom() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect(QPoint(), core::kSmallestScreen);
}

// Where a window stands on the screen, frame included, as the window manager shows it: asked of the X
// server, whose word stands where Qt's record of the window's place lags behind the manager's moves; on a
// display without one, Qt's. In the program's own pixels (the server's divided by the scale it draws at).
inline QRect ShownFrame(const QWidget& window) {
    if (!window.isWindow() || QGuiApplication::platformName() != "xcb") return window.frameGeometry();
    const auto shown = pointer::FrameOnTheServer(window.winId(), std::chrono::milliseconds(2000));
    if (!shown) return window.frameGeometry();
    const double scale = window.devicePixelRatioF();
    const auto logical = [scale](int device) { return static_cast<int>(std::lround(device / scale)); };
    return QRect(QPoint(logical(shown->x), logical(shown->y)),
                 QPoint(logical(shown->x + shown->width) - 1, logical(shown->y + shown->height) - 1));
}

// How much larger `top` could be made and stay within `room` (the screen, or a main window's working area
// for an MDI child).
inline QSize SpareRoom(const QWidget& top, const QRect& room) {
    const QSize size = top.isWindow() ? ShownFrame(top).size() : top.size();
    return room.size() - size;
}

// A grid hiding columns behind its horizontal scroll bar, or a pane of settings scrolling, while the window
// could be made large enough, within the screen, to show them whole: the window opened too small.
inline std::vector<std::string> CrampedFaults(const QAbstractScrollArea& area, const QSize& spare) {
    std::vector<std::string> faults;
    const auto* view = qobject_cast<const QAbstractItemView*>(&area);
    const QScrollBar* across = area.horizontalScrollBar();
    // A grid scrolls by whole columns: what it hides is measured by its header.
    const auto* table = qobject_cast<const QTableView*>(&area);
    const int hiddenAcross = !across->isVisible() ? 0
                             : table ? table->horizontalHeader()->length() - table->viewport()->width()
                                     : across->maximum() - across->minimum();
    if (hiddenAcross > 0 && hiddenAcross <= spare.width())
        faults.push_back(Named(area) + " hides " + std::to_string(hiddenAcross) +
                         " px of its width behind a scroll bar while the screen has room for it");
    // A list scrolls its rows by design; a pane of settings shows them all where it can.
    const QScrollBar* down = area.verticalScrollBar();
    const int hiddenDown = down->isVisible() ? down->maximum() - down->minimum() : 0;
    if (!view && qobject_cast<const QScrollArea*>(&area) && hiddenDown > 0 && hiddenDown <= spare.height())
        faults.push_back(Named(area) + " hides " + std::to_string(hiddenDown) +
                         " px of its height behind a scroll bar while the screen has room for it");
    return faults;
}

// A button the user cannot reach: outside the screen's room, or outside the working area that shows an
// MDI child.
inline std::vector<std::string> OffScreenFaults(const QAbstractButton& button, const QRect& room) {
    const QRect global(button.mapToGlobal(QPoint(0, 0)), button.size());
    if (room.contains(global)) return {};
    return {Named(button, ShownCaption(button.text())) + " lies outside the screen (" +
            std::to_string(global.x()) + ", " + std::to_string(global.y()) + " in " +
            std::to_string(room.width()) + " x " + std::to_string(room.height()) + ")"};
}

// The headings a grid keeps in its fixed first row.
inline std::vector<std::string> FixedRowFaults(const core::TQorColorStringGrid& grid) {
    std::vector<std::string> faults;
    if (grid.FixedRows() < 1) return faults;
    for (int c = 0; c < grid.columnCount(); ++c) {
        if (grid.isColumnHidden(c)) continue;
        const QString text = QString::fromStdString(grid.Cell(c, 0)).trimmed();
        if (text.isEmpty()) continue;
        const QFontMetrics fm(grid.CellFont(0, c));
        const int needed = fm.horizontalAdvance(text) + 4;
        if (needed > grid.columnWidth(c))
            faults.push_back(Named(grid, text) + " column " + std::to_string(c) + " shows " +
                             std::to_string(grid.columnWidth(c)) + " of " + std::to_string(needed) + " px");
    }
    return faults;
}

// A column headed as what users type or name (a label, message, description or name) holds texts as long
// as their authors made them, which the column need not show whole where the grid has no room to spare:
// the user widens it, or reads the text where it is edited. Where the grid leaves room beside its columns
// that would show the text whole, it is cut for nothing. Every other cell shows the program's own texts
// (types, states, places, numbers, captions), which must show whole.
inline bool HoldsUsersText(const QString& heading) {
    for (const char* word : {"label", "message", "description", "name", "text", "company"})
        if (heading.contains(QLatin1String(word), Qt::CaseInsensitive)) return true;
    return false;
}

// The rows of a grid whose cells are looked at: every row, as the user scrolls to each, up to as many as
// a user reads through.
inline constexpr int kLookedAtRows = 2000;

// The text of the tip `widget` shows where the mouse rests at `at` (as plain text); empty without one.
inline QString TipOver(QWidget& widget, const QPoint& at) {
    const QPoint global = widget.mapToGlobal(at);
    // A tip standing already is replaced by the one the widget shows, and only hides a moment after it is
    // told to: a mark of the test's own stands first, so that a tip left in its place is none.
    const QString mark = QStringLiteral("\u2063no tip\u2063");
    QToolTip::showText(global, mark, &widget);
    QHelpEvent help(QEvent::ToolTip, at, global);
    QApplication::sendEvent(&widget, &help);
    QString tip = QToolTip::isVisible() ? QToolTip::text() : QString();
    if (tip == mark) tip.clear();
    if (Qt::mightBeRichText(tip)) {
        QTextDocument shown;
        shown.setHtml(tip);
        tip = shown.toPlainText();
    }
    return tip;
}

// The text of the tip the view shows where the mouse rests on the cell, scrolled into sight first (as
// plain text); empty without one. A tip the view shows for itself rather than for the cell counts too.
inline QString TipAt(QAbstractItemView& view, const QModelIndex& index) {
    view.scrollTo(index);
    return TipOver(*view.viewport(), view.visualRect(index).center());
}

// Each tab shows its whole caption (or, cut, shows it whole where the mouse rests on the tab), and every
// tab is in sight without the strip's scroll arrows.
inline std::vector<std::string> TabBarFaults(QTabBar& bar) {
    std::vector<std::string> faults;
    const QFontMetrics fm = bar.fontMetrics();
    const int space = bar.style()->pixelMetric(QStyle::PM_TabBarTabHSpace, nullptr, &bar);
    for (int i = 0; i < bar.count(); ++i) {
        if (!bar.isTabVisible(i)) continue;
        const QString text = ShownCaption(bar.tabText(i));
        int needed = fm.horizontalAdvance(text) + space;
        if (!bar.tabIcon(i).isNull()) needed += bar.iconSize().width() + 4;
        const QRect tab = bar.tabRect(i);
        const bool inSight = tab.left() >= 0 && tab.right() < bar.width();
        if (inSight && tab.width() < needed && TipOver(bar, tab.center()) == text) continue;
        if (tab.width() < needed || !inSight)
            faults.push_back(
                Named(bar, text) + " tab " + std::to_string(i) + " shows " +
                std::to_string(std::clamp(
                    std::min(tab.right(), bar.width() - 1) - std::max(tab.left(), 0) + 1, 0, tab.width())) +
                " of " + std::to_string(needed) + " px");
    }
    return faults;
}

// The view's scroll bars put back where they stood once its cells were looked at.
class KeptScroll {
  public:
    explicit KeptScroll(QAbstractScrollArea& area)
        : area_(area),
          across_(area.horizontalScrollBar()->value()),
          down_(area.verticalScrollBar()->value()) {}
    ~KeptScroll() {
        area_.horizontalScrollBar()->setValue(across_);
        area_.verticalScrollBar()->setValue(down_);
        QToolTip::hideText();
    }
    KeptScroll(const KeptScroll&) = delete;
    KeptScroll& operator=(const KeptScroll&) = delete;

  private:
    QAbstractScrollArea& area_;
    int across_, down_;
};

// A cell of the user's text cut where the grid has no room to spare for it: its whole text must show where
// the mouse rests on it.
inline std::vector<std::string> TipFaults(QAbstractItemView& view, const QModelIndex& index,
                                          const QString& text) {
    const QString tip = TipAt(view, index);
    if (tip == text) return {};
    return {Named(view, text) + " cell " + std::to_string(index.row()) + ", " +
            std::to_string(index.column()) + " shows its text cut, and " +
            (tip.isEmpty() ? std::string("no tip") : "the tip \"" + tip.left(60).toStdString() + "\"") +
            " where the mouse rests on it"};
}

// What a grid's cells show cut short: a text elided, clipped, or wrapped onto more lines than its row
// holds, in every row (and every column: the user scrolls across to read one). A cell with an editor or a
// widget of its own shows that instead. At most one fault is told per column.
inline std::vector<std::string> CellFaults(QTableView& view) {
    std::vector<std::string> faults;
    const QAbstractItemModel* model = view.model();
    if (!model || model->rowCount() == 0) return faults;
    const KeptScroll kept(view);
    // The option the view paints its items with, and whether it edits a cell: protected members, reached
    // through the view's own class.
    struct Access : QTableView {
        static void Option(const QTableView& v, QStyleOptionViewItem* o) {
            (v.*&Access::initViewItemOption)(o);
        }
        static bool Editing(const QTableView& v) { return (v.*&Access::state)() == EditingState; }
    };
    QStyleOptionViewItem base;
    Access::Option(view, &base);
    const int first = 0;
    const int last = std::min(model->rowCount(), kLookedAtRows) - 1;
    const int grid = view.showGrid() ? 1 : 0;
    const bool editing = Access::Editing(view);
    // The room the grid leaves beside its columns.
    const int spare = view.viewport()->width() - view.horizontalHeader()->length();
    for (int c = 0; c < model->columnCount(); ++c) {
        if (view.isColumnHidden(c) || view.columnWidth(c) <= 0) continue;
        const bool users = HoldsUsersText(model->headerData(c, Qt::Horizontal).toString());
        for (int r = first; r <= last; ++r) {
            if (view.isRowHidden(r)) continue;
            const QModelIndex index = model->index(r, c);
            const QString text = index.data(Qt::DisplayRole).toString();
            if (text.trimmed().isEmpty() || view.indexWidget(index) || view.isPersistentEditorOpen(index) ||
                (editing && view.currentIndex() == index))
                continue;
            QAbstractItemDelegate* delegate = view.itemDelegateForIndex(index);
            if (!delegate) continue;
            QStyleOptionViewItem option = base;
            option.rect = QRect(0, 0, view.columnWidth(c) - grid, view.rowHeight(r) - grid);
            const QSize needed = delegate->sizeHint(option, index);
            // A wrapped text's last line may reach into the grid line below.
            bool cut = needed.width() > option.rect.width() || needed.height() > option.rect.height() + 2;
            if (cut && users) {
                QStyleOptionViewItem oneLine = base;
                oneLine.features &= ~QStyleOptionViewItem::WrapText;
                // Cut for nothing where the room beside the columns would show it; else whole in its tip.
                if (spare <= 0 || delegate->sizeHint(oneLine, index).width() - option.rect.width() > spare) {
                    std::vector<std::string> tip = TipFaults(view, index, text);
                    if (!tip.empty()) {
                        faults.push_back(std::move(tip.front()));
                        break;
                    }
                    cut = false;
                }
            }
            if (cut) {
                faults.push_back(Named(view, text) + " cell " + std::to_string(r) + ", " + std::to_string(c) +
                                 " shows " + std::to_string(option.rect.width()) + " x " +
                                 std::to_string(option.rect.height()) + " of " +
                                 std::to_string(needed.width()) + " x " + std::to_string(needed.height()));
                break;
            }
        }
    }
    return faults;
}

// The program's own grid paints each text itself, from 2 px inside the cell's corner, clipped by the cell,
// or beside the picture the grid draws in the cell; a cell with a picture of its own making or a wire
// symbol is drawn otherwise and not measured. Its fixed first row holds its headings.
inline std::vector<std::string> ColorGridCellFaults(core::TQorColorStringGrid& grid) {
    std::vector<std::string> faults;
    const KeptScroll kept(grid);
    // The headings' row is held by FixedRowFaults.
    const int first = std::min(grid.FixedRows(), 1);
    const int last = std::min(grid.rowCount(), kLookedAtRows) - 1;
    // The room the grid leaves beside its columns.
    const int spare = grid.viewport()->width() - grid.horizontalHeader()->length();
    for (int c = 0; c < grid.columnCount(); ++c) {
        if (grid.isColumnHidden(c) || grid.columnWidth(c) <= 0 || grid.IsCheckBoxColumn(c)) continue;
        const bool users = grid.FixedRows() > 0 && HoldsUsersText(QString::fromStdString(grid.Cell(c, 0)));
        for (int r = first; r <= last; ++r) {
            const QString text = QString::fromStdString(grid.Cell(c, r));
            if (text.trimmed().isEmpty()) continue;
            if (grid.OnGetBitmap) continue;
            int wire = 0;
            QColor wireColor;
            if (grid.OnGetWireStyle) grid.OnGetWireStyle(r, c, wire, wireColor);
            if (wire != 0) continue;
            // The picture drawn at the cell's side, the text beside it.
            int picture = 0;
            if (grid.OnGetImageIndex && grid.Images()) {
                int index = -1;
                core::QorAlign align = core::QorAlign::qaLeft;
                grid.OnGetImageIndex(r, c, core::CellState{}, index, align);
                const auto& images = grid.Images()->Images;
                if (index >= 0 && index < static_cast<int>(images.size())) {
                    if (align != core::QorAlign::qaLeft && align != core::QorAlign::qaLeftCentered &&
                        align != core::QorAlign::qaRight && align != core::QorAlign::qaRightCentered)
                        continue;
                    picture = images[static_cast<std::size_t>(index)].width();
                }
            }
            const QFontMetrics fm(grid.CellFont(r, c));
            const QSize needed(picture + TextWidth(fm, text) + 2,
                               static_cast<int>(text.count('\n') + 1) * fm.height() + 2);
            bool cut = needed.width() > grid.columnWidth(c) || needed.height() > grid.rowHeight(r);
            // The user's text: cut for nothing where the room beside the columns would show it; else whole
            // in its tip.
            const bool forNothing = spare > 0 && needed.width() > grid.columnWidth(c) &&
                                    needed.width() - grid.columnWidth(c) <= spare;
            if (cut && users && !forNothing) {
                std::vector<std::string> tip = TipFaults(grid, grid.model()->index(r, c), text);
                if (!tip.empty()) {
                    faults.push_back(std::move(tip.front()));
                    break;
                }
                cut = false;
            }
            if (cut) {
                faults.push_back(Named(grid, text) + " cell " + std::to_string(r) + ", " + std::to_string(c) +
                                 " shows " + std::to_string(grid.columnWidth(c)) + " x " +
                                 std::to_string(grid.rowHeight(r)) + " of " + std::to_string(needed.width()) +
                                 " x " + std::to_string(needed.height()));
                break;
            }
        }
    }
    return faults;
}

inline std::vector<std::string> GroupBoxFaults(const QGroupBox& box) {
    if (box.title().isEmpty()) return {};
    const int needed = box.fontMetrics().horizontalAdvance(ShownCaption(box.title())) + 16;
    if (needed > box.width())
        return {Named(box, ShownCaption(box.title())) + " shows " + std::to_string(box.width()) + " of " +
                std::to_string(needed) + " px"};
    return {};
}

// Windows whose page area scrolls by design: the report previews.
inline bool IsPreview(const QWidget& window) {
    const std::string_view type = window.metaObject()->className();
    return window.inherits("QPrintPreviewDialog") || window.objectName() == "TQRPreview" ||
           type.ends_with("TPreviewForm");
}

// Every fault of `window` as it stands on the screen; `name` heads each. `top` is what must fit the
// screen (the window itself, or the MDI sub-window around a child, which must fit the working area).
// `opening`: the window is looked at as it opened; once the user has filled it, a grid may scroll to show
// what was put in it (the window keeps its size while the user works in it).
inline std::vector<std::string> LayoutFaults(QWidget& window, const std::string& name, const QWidget& top,
                                             bool opening = true) {
    std::vector<std::string> faults;
    const auto parentOf = [](const QWidget& w) {
        const QWidget* parent = w.parentWidget();
        return parent ? Named(*parent) + " of " + std::to_string(parent->width()) + " x " +
                            std::to_string(parent->height())
                      : std::string("window");
    };
    // An MDI child must lie within the working area that shows it, a window within the screen.
    QRect room = ScreenRoom();
    QRect placed = ShownFrame(top);
    if (!top.isWindow() && top.parentWidget()) {
        room = QRect(top.parentWidget()->mapToGlobal(QPoint(0, 0)), top.parentWidget()->size());
        placed = QRect(top.mapToGlobal(QPoint(0, 0)), top.size());
    }
    if (placed.width() > room.width() || placed.height() > room.height())
        faults.push_back(name + " opens " + std::to_string(placed.width()) + " x " +
                         std::to_string(placed.height()) + " on " + std::to_string(room.width()) + " x " +
                         std::to_string(room.height()));
    // The window manager's one-pixel border may lie on the screen's edge.
    else if (!room.adjusted(-1, -1, 1, 1).contains(placed))
        faults.push_back(name + " opens partly off the screen, at " + std::to_string(placed.x()) + ", " +
                         std::to_string(placed.y()));
    // The title bar, the task bar and the window switcher show the program's own icon.
    if (top.windowIcon().cacheKey() != core::ProgramIcon().cacheKey())
        faults.push_back(name + " shows another icon than the program's");
    // The title bar shows the window's whole title.
    if (const int title = top.isWindow() ? core::TitleBarWidthFor(top) : 0;
        top.width() < std::min(title, room.width()))
        faults.push_back(name + " opens " + std::to_string(top.width()) + " px wide, its title \"" +
                         top.windowTitle().toStdString() + "\" wanting " + std::to_string(title));
    const QSize spare = SpareRoom(top, room);
    const bool preview = IsPreview(window);
    for (QWidget* w : window.findChildren<QWidget*>()) {
        if (!w->isVisible() || w->isWindow() || PlacedByAView(*w, window)) continue;
        std::vector<std::string> found;
        // An empty caption shows nothing, whatever its size; nor does the row header of a grid without
        // rows, with its parts.
        const auto* caption = qobject_cast<const QLabel*>(w);
        if ((w->width() <= 0 || w->height() <= 0) &&
            !(caption && caption->text().isEmpty() && caption->pixmap().isNull()) && !PartOfAnEmptyHeader(*w))
            found.push_back(Named(*w) + " is of no size (" + std::to_string(w->width()) + " x " +
                            std::to_string(w->height()) + " in its " + parentOf(*w) + ")");
        const QWidget* parent = w->parentWidget();
        const bool scrolled = ContentOfAScrollArea(*w);
        if (parent && !scrolled && !qobject_cast<const QMdiArea*>(parent->parentWidget()) &&
            !parent->rect().contains(w->geometry()))
            found.push_back(Named(*w) + " reaches out of its " + parent->metaObject()->className());
        if (auto* area = qobject_cast<QAbstractScrollArea*>(w); area && !preview && opening)
            for (auto& f : CrampedFaults(*area, spare)) found.push_back(f);
        if (auto* label = qobject_cast<QLabel*>(w)) {
            for (auto& f : LabelFaults(*label)) found.push_back(f);
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            for (auto& f : ButtonFaults(*button)) found.push_back(f);
            // A button inside a scrolled pane is brought into sight by scrolling.
            bool inPane = false;
            for (const QWidget* p = w; p && p != &window && !inPane; p = p->parentWidget())
                inPane = ContentOfAScrollArea(*p);
            if (!inPane)
                for (auto& f : OffScreenFaults(*button, room)) found.push_back(f);
        } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
            for (auto& f : ComboFaults(*combo)) found.push_back(f);
        } else if (auto* header = qobject_cast<QHeaderView*>(w)) {
            for (auto& f : HeaderFaults(*header)) found.push_back(f);
        } else if (auto* tabs = qobject_cast<QTabBar*>(w)) {
            for (auto& f : TabBarFaults(*tabs)) found.push_back(f);
        } else if (w->inherits("qor::core::TQorColorStringGrid")) {
            // By its class's name: a companion library has a copy of the class of its own, which the
            // test's qobject_cast does not know.
            auto& grid = static_cast<core::TQorColorStringGrid&>(*w);
            for (auto& f : FixedRowFaults(grid)) found.push_back(f);
            for (auto& f : ColorGridCellFaults(grid)) found.push_back(f);
        } else if (auto* table = qobject_cast<QTableView*>(w)) {
            for (auto& f : CellFaults(*table)) found.push_back(f);
        } else if (auto* box = qobject_cast<QGroupBox*>(w)) {
            for (auto& f : GroupBoxFaults(*box)) found.push_back(f);
        }
        for (std::string& f : found) faults.push_back(name + ": " + f);
    }
    return faults;
}

// Where a window stands and where each control in it stands, to hold against what it shows after the user
// chose something in it: the window keeps its place and size, and a control shown before and after keeps
// its place and size in the window (one placed by a view, or scrolled in a pane, moves with its content).
struct Placement {
    QRect frame;
    std::map<const QWidget*, QRect> controls;
};

inline Placement PlacementOf(const QWidget& window, const QWidget& top) {
    Placement placed;
    // In the program's own pixels, as Qt keeps them: at a scale by a fraction the server's pixels of one
    // place and size may round either way.
    placed.frame = top.isWindow() ? top.frameGeometry() : top.geometry();
    for (const QWidget* w : window.findChildren<QWidget*>()) {
        if (!w->isVisible() || w->isWindow() || PlacedByAView(*w, window)) continue;
        bool scrolled = false;
        for (const QWidget* p = w; p && p != &window && !scrolled; p = p->parentWidget())
            scrolled = ContentOfAScrollArea(*p);
        if (scrolled || qobject_cast<const QScrollBar*>(w) || w->inherits("QMenu")) continue;
        placed.controls[w] = QRect(w->mapTo(&window, QPoint(0, 0)), w->size());
    }
    return placed;
}

inline std::string Shown(const QRect& r) {
    return std::to_string(r.width()) + " x " + std::to_string(r.height()) + " at " + std::to_string(r.x()) +
           ", " + std::to_string(r.y());
}

// What moved or changed its size from `before` to `after`, named after `what` the user did; at most a few
// controls are told.
inline std::vector<std::string> MovedFaults(const Placement& before, const Placement& after,
                                            const QWidget& window, const std::string& name,
                                            const std::string& what) {
    std::vector<std::string> faults;
    if (before.frame != after.frame)
        faults.push_back(name + " went from " + Shown(before.frame) + " to " + Shown(after.frame) +
                         " after " + what);
    for (const auto& [w, was] : before.controls) {
        const auto now = after.controls.find(w);
        if (now == after.controls.end() || now->second == was) continue;
        // A control that lives on and its window both: still known among the window's children.
        bool alive = false;
        for (const QWidget* c : window.findChildren<QWidget*>()) alive = alive || c == w;
        if (!alive) continue;
        faults.push_back(name + ": " + Named(*w) + " went from " + Shown(was) + " to " + Shown(now->second) +
                         " after " + what);
        if (faults.size() >= 4) break;
    }
    return faults;
}

}  // namespace qor::apps::road
