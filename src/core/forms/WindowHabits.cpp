// The habits every window of the program keeps as it shows: fit, mnemonics and first focus.
#include "core/forms/WindowHabits.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QBoxLayout>
#include <QComboBox>
#include <QDialog>
#include <QEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHash>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProxyStyle>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpacerItem>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOptionComboBox>
#include <QStyleOptionViewItem>
#include <QTabBar>
#include <QTableView>
#include <QTableWidget>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <QToolTip>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "core/controls/ColorStringGrid.h"
#include "core/forms/FormPlacement.h"
#include "platform/log/Log.h"

namespace qor::core {

namespace {

// True when the text has a mnemonic: an "&" before a letter or digit, not one of a doubled "&&" (a lone
// "&" between words, "Fire & Smoke", is meant as the character).
bool HasMnemonic(const QString& text) {
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != '&') continue;
        if (text[i + 1].isLetterOrNumber()) return true;
        ++i;
    }
    return false;
}

// A label without a control shows its text as written: a mnemonic or a doubled "&&" shows as typed.
bool ShowsEscapes(const QString& text) { return HasMnemonic(text) || text.contains("&&"); }

// The text to show without mnemonic processing: "&x" becomes "x", "&&" becomes "&", a lone "&" stays.
QString WithoutMnemonic(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == '&' && i + 1 < text.size() && (text[i + 1] == '&' || text[i + 1].isLetterOrNumber()))
            ++i;
        out += text[i];
    }
    return out;
}

bool Usable(const QWidget& w) { return w.isVisibleTo(w.window()) && w.isEnabled(); }

// The first field at or inside `w`, in its tab order.
QWidget* FieldWithin(QWidget* w) {
    if (!w) return nullptr;
    if (IsField(*w) && (w->focusPolicy() & Qt::TabFocus)) return w;
    for (QWidget* next = w->nextInFocusChain(); next && next != w; next = next->nextInFocusChain()) {
        if (!w->isAncestorOf(next)) continue;
        if (IsField(*next) && Usable(*next) && (next->focusPolicy() & Qt::TabFocus)) return next;
    }
    return nullptr;
}

QWidget* FieldWithin(QLayoutItem* item);

QWidget* FieldWithin(QLayout* layout) {
    for (int i = 0; layout && i < layout->count(); ++i)
        if (QWidget* w = FieldWithin(layout->itemAt(i))) return w;
    return nullptr;
}

QWidget* FieldWithin(QLayoutItem* item) {
    if (!item) return nullptr;
    if (item->widget()) return FieldWithin(item->widget());
    return FieldWithin(item->layout());
}

// The layout, at any depth under `layout`, that holds `w` directly.
QLayout* LayoutHolding(QLayout* layout, QWidget* w) {
    if (!layout) return nullptr;
    if (layout->indexOf(w) >= 0) return layout;
    for (int i = 0; i < layout->count(); ++i)
        if (QLayout* found = LayoutHolding(layout->itemAt(i)->layout(), w)) return found;
    return nullptr;
}

// The control a label stands for by its place in its layout.
QWidget* ControlBeside(QLabel& label) {
    QWidget* parent = label.parentWidget();
    QLayout* layout = parent ? LayoutHolding(parent->layout(), &label) : nullptr;
    if (!layout) return nullptr;
    if (auto* form = qobject_cast<QFormLayout*>(layout)) {
        int row = -1;
        QFormLayout::ItemRole role{};
        form->getWidgetPosition(&label, &row, &role);
        return role == QFormLayout::LabelRole ? FieldWithin(form->itemAt(row, QFormLayout::FieldRole))
                                              : nullptr;
    }
    const int index = layout->indexOf(&label);
    if (auto* grid = qobject_cast<QGridLayout*>(layout)) {
        int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
        grid->getItemPosition(index, &row, &column, &rowSpan, &columnSpan);
        for (int c = column + columnSpan; c < grid->columnCount(); ++c)
            if (QWidget* w = FieldWithin(grid->itemAtPosition(row, c))) return w;
        return nullptr;
    }
    if (qobject_cast<QBoxLayout*>(layout)) return FieldWithin(layout->itemAt(index + 1));
    return nullptr;
}

bool IsRichText(const QLabel& label) {
    return label.textFormat() == Qt::RichText ||
           (label.textFormat() == Qt::AutoText && Qt::mightBeRichText(label.text()));
}

// The program's own grid, also a companion library's copy of its class (which a cast by the class's
// meta-object does not know): the copy is the same code.
const TQorColorStringGrid* AsColorGrid(const QTableView& view) {
    return view.inherits("qor::core::TQorColorStringGrid") ? static_cast<const TQorColorStringGrid*>(&view)
                                                           : nullptr;
}

// The widths of texts, each measured once in each font: a grid's texts are measured at every change of its
// cells (a page filled again, the window opened again) and the library's texts at every opening, and laying
// out a text costs far more than looking its width up. Held by the application, so that it goes with the
// fonts it measured in; past a bound a font's texts are forgotten, so that a long session that fills grids
// with ever new texts does not grow without end.
class TextWidths final : public QObject {
  public:
    static int Of(const QFont& font, const QString& text) {
        TextWidths* widths = Instance();
        return widths ? widths->Measure(font, text) : QFontMetrics(font).horizontalAdvance(text);
    }
    // The font's line height, from the metrics kept for it.
    static int Height(const QFont& font) {
        TextWidths* widths = Instance();
        return widths ? widths->In(font).metrics.height() : QFontMetrics(font).height();
    }

  private:
    static constexpr qsizetype kTextsPerFont = 20000;
    static constexpr std::size_t kFonts = 64;
    struct Measured {
        QFont font;
        QFontMetrics metrics;
        QHash<QString, int> widths;
    };
    using QObject::QObject;

    static TextWidths* Instance() {
        static QPointer<TextWidths> instance;
        if (!instance && QCoreApplication::instance())
            instance = new TextWidths(QCoreApplication::instance());
        return instance;
    }

    Measured& In(const QFont& font) {
        if (!last_ || !(last_->font == font)) {
            const auto same = std::find_if(fonts_.begin(), fonts_.end(),
                                           [&font](const auto& measured) { return measured->font == font; });
            if (same != fonts_.end()) {
                last_ = same->get();
            } else {
                if (fonts_.size() >= kFonts) fonts_.clear();
                fonts_.push_back(std::make_unique<Measured>(Measured{font, QFontMetrics(font), {}}));
                last_ = fonts_.back().get();
            }
        }
        return *last_;
    }

    int Measure(const QFont& font, const QString& text) {
        QHash<QString, int>& widths = In(font).widths;
        if (const auto known = widths.constFind(text); known != widths.cend()) return *known;
        if (widths.size() >= kTextsPerFont) widths.clear();
        const int width = last_->metrics.horizontalAdvance(text);
        widths.insert(text, width);
        return width;
    }

    std::vector<std::unique_ptr<Measured>> fonts_;
    Measured* last_ = nullptr;
};

// Nothing but spaces (or nothing at all).
bool Blank(QStringView text) {
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.isSpace(); });
}

// The heading of a grid's column: its header's text, or the text of the first fixed row of a grid that
// keeps its headings there.
QString ColumnHeading(const QTableView& view, int column) {
    if (const auto* grid = AsColorGrid(view); grid && grid->FixedRows() > 0)
        return QString::fromStdString(grid->Cell(column, 0)).trimmed();
    const QAbstractItemModel* model = view.model();
    return model ? model->headerData(column, Qt::Horizontal).toString() : QString();
}

// A scroll area that asks for its content's whole size instead of a few dozen lines of it.
class ContentScrollArea final : public QScrollArea {
  public:
    QSize sizeHint() const override {
        const QWidget* content = widget();
        if (!content) return QScrollArea::sizeHint();
        const int frame = 2 * frameWidth();
        return content->sizeHint() + QSize(frame + verticalScrollBar()->sizeHint().width(), frame);
    }
};

// Tabs with less room beside their captions, for a strip of many tabs.
class CompactTabStyle final : public QProxyStyle {
  public:
    using QProxyStyle::QProxyStyle;
    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
        if (metric == PM_TabBarTabHSpace) return QProxyStyle::pixelMetric(metric, option, widget) / 3;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
};

// Every grid of the window asks for all its columns and rows (its layout then gives it what the window
// has), so the window's own size hint covers its content on every page.
void AskForContent(QWidget& window) {
    // A list box asks for its longest entry whenever its entries change (a module list refilled for
    // another slot), not only for those it had when first shown.
    // A list box no layout sizes (one placed by hand over a grid's cell) asks for no room, and is left as
    // it is: told so, it would make its drop-down list at once, long before it is opened if ever.
    for (QComboBox* box : window.findChildren<QComboBox*>()) {
        if (box->sizeAdjustPolicy() != QComboBox::AdjustToContentsOnFirstShow) continue;
        const QWidget* parent = box->parentWidget();
        if (parent && LayoutHolding(parent->layout(), box))
            box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    }
    for (QTableView* view : window.findChildren<QTableView*>()) {
        if (view->sizeAdjustPolicy() != QAbstractScrollArea::AdjustIgnored) continue;
        view->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
        // The layouts between the grid and the window forget the size they knew, also on a page not
        // shown, whose own layout is not told.
        for (QWidget* w = view; w && w != &window; w = w->parentWidget()) w->updateGeometry();
    }
    if (QLayout* layout = window.layout()) layout->invalidate();
}

// Whether the window (or the MDI sub-window around a form) was given back the place and size the user
// left it at: it opens so, not grown for its content.
bool HasRestoredPlacement(const QWidget& top) {
    const QWidget* form = &top;
    if (const auto* sub = qobject_cast<const QMdiSubWindow*>(&top); sub && sub->widget())
        form = sub->widget();
    return form->property(kPlacementRestoredProperty).toBool() ||
           top.property(kPlacementRestoredProperty).toBool();
}

// What the window manager adds around a window; before it has framed the window, a title bar and borders
// as desktops draw them.
QSize FrameOf(const QWidget& window) {
    const QSize frame = window.frameGeometry().size() - window.geometry().size();
    if (!frame.isEmpty() || window.windowType() == Qt::Tool ||
        (window.windowFlags() & Qt::FramelessWindowHint))
        return frame.expandedTo(QSize(0, 0));
    return {10, 40};
}

// The room the working area that shows an MDI child gives it: the area's, within the screen's.
QSize WorkingRoom(const QMdiSubWindow& sub) {
    const QWidget* area = sub.parentWidget();
    return area ? area->size().boundedTo(ScreenRoom(*area)) : ScreenRoom(sub);
}

// The window, frame included, moved wholly within its screen's room; an MDI child within the working
// area that shows it.
void PlaceWithinScreen(QWidget& window) {
    if (auto* sub = qobject_cast<QMdiSubWindow*>(&window)) return HoldWithinWorkingArea(*sub);
    const QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    if (!screen || QGuiApplication::platformName() == "offscreen" || !window.isWindow()) return;
    const QRect area = screen->availableGeometry();
    // A window given back the place the user left it at is held by its own area, with the frame the
    // desktop drew around it then (where known): a guessed frame would move it at every opening.
    if (HasRestoredPlacement(window)) {
        const QMargins margins = window.windowHandle() ? window.windowHandle()->frameMargins() : QMargins();
        const QRect room = area.marginsRemoved(margins);
        QRect own = window.geometry();
        own.moveTo(std::clamp(own.x(), room.left(), std::max(room.left(), room.right() + 1 - own.width())),
                   std::clamp(own.y(), room.top(), std::max(room.top(), room.bottom() + 1 - own.height())));
        if (own != window.geometry()) window.setGeometry(own);
        return;
    }
    // A message box takes its size from its text only as it shows, after this: centred now, by the size of
    // its text on one line, it stood far to the left of its window once it had wrapped the text. Left
    // unplaced, it is centred over its window (within the screen's room) by Qt once it has its size.
    if (qobject_cast<QMessageBox*>(&window) && !window.testAttribute(Qt::WA_Moved)) return;
    const QSize frame = FrameOf(window);
    const int right = area.right() + 1 - window.width() - frame.width();
    const int bottom = area.bottom() + 1 - window.height() - frame.height();
    // A dialog nobody has placed yet opens centred over the window it belongs to (the screen's room
    // without one), as Qt places a dialog as it shows. Moved from where it was made, (0,0), into a room
    // that starts past a desktop panel, it would be taken as placed, and Qt leaves a placed dialog where
    // it is: in the room's top-left corner.
    QPoint from = window.pos();
    if (qobject_cast<QDialog*>(&window) && !window.testAttribute(Qt::WA_Moved) && !window.isMaximized() &&
        !window.isFullScreen()) {
        const QWidget* owner = window.parentWidget() ? window.parentWidget()->window() : nullptr;
        const QRect over = owner && owner->isVisible() && !owner->isMinimized() ? owner->geometry() : area;
        // Own area over own area: the frame, where the desktop has drawn one yet, stands around it.
        from = over.center() - QPoint(window.width() / 2, window.height() / 2) -
               (window.geometry().topLeft() - window.pos());
    }
    const QPoint at(std::clamp(from.x(), area.left(), std::max(area.left(), right)),
                    std::clamp(from.y(), area.top(), std::max(area.top(), bottom)));
    if (at != window.pos()) window.move(at);
}

// The length a grid's columns need: a stretched column is as wide as the grid leaves it, which is not
// what it needs (counted so, a window grew by a scroll bar's width at each opening).
// The widths a grid's columns must keep whatever their headings: the widest of the texts the library can
// put in each (HoldColumnTexts) and of the texts its cells have held. A child of the grid, found by its name.
class ColumnFloors final : public QObject {
  public:
    static constexpr const char* kName = "qorColumnFloors";
    explicit ColumnFloors(QObject* view) : QObject(view) { setObjectName(kName); }
    static ColumnFloors* Of(const QTableView& view) {
        return view.findChild<ColumnFloors*>(kName, Qt::FindDirectChildrenOnly);
    }
    static ColumnFloors& For(QTableView& view) {
        ColumnFloors* floors = Of(view);
        return floors ? *floors : *new ColumnFloors(&view);
    }
    int At(int column) const { return column < static_cast<int>(widths.size()) ? widths[column] : 0; }
    // A column of the user's texts, which its cells' texts do not widen (KeepUsersTexts).
    bool Kept(int column) const { return kept.count(column) > 0; }
    // The width a column sharing the grid's room wants; -1 for a column that does not share it.
    int Wanted(int column) const {
        const auto shared = sharing.find(column);
        return shared == sharing.end() ? -1 : shared->second;
    }
    // True when the floor rose.
    bool Raise(int column, int width) {
        if (column < 0 || width <= At(column)) return false;
        if (column >= static_cast<int>(widths.size())) widths.resize(static_cast<std::size_t>(column) + 1, 0);
        widths[static_cast<std::size_t>(column)] = width;
        return true;
    }
    std::vector<int> widths;
    std::set<int> kept;
    // The columns that share the grid's room (ShareRoomAmong), each with the width its heading and texts
    // want, as last measured.
    std::map<int, int> sharing;
};

// A column as wide as its grid leaves it: stretched, or the last one of a grid that stretches its last.
bool IsStretched(const QHeaderView& header, int section) {
    if (header.sectionResizeMode(section) == QHeaderView::Stretch) return true;
    if (!header.stretchLastSection()) return false;
    for (int v = header.count() - 1; v >= 0; --v)
        if (!header.isSectionHidden(header.logicalIndex(v))) return header.logicalIndex(v) == section;
    return false;
}

int NeededLength(const QHeaderView& header) {
    const auto* view = qobject_cast<const QTableView*>(header.parentWidget());
    const ColumnFloors* floors = view ? ColumnFloors::Of(*view) : nullptr;
    int length = 0;
    for (int i = 0; i < header.count(); ++i) {
        if (header.isSectionHidden(i)) continue;
        if (const int wanted = floors ? floors->Wanted(i) : -1; wanted >= 0)
            length += std::max(header.sectionSize(i), wanted);
        else
            length += IsStretched(header, i)
                          ? std::max({header.minimumSectionSize(), header.sectionSizeHint(i),
                                      floors ? floors->At(i) : 0})
                          : header.sectionSize(i);
    }
    return length;
}

// How much wider the shown grids, and taller the shown panes, of the window would have to be to show
// their content without a scroll bar, once the window is laid out: what the size hints could not know
// (a row header sized only when shown, a scroll bar that came with the rows).
QSize ShownContentShortfall(QWidget& window) {
    // Laid out now: a grid made a moment ago has no size of its own yet.
    if (QLayout* layout = window.layout()) layout->activate();
    QSize shortfall(0, 0);
    const auto note = [&shortfall](int across, int down) {
        shortfall = shortfall.expandedTo(QSize(across, down));
    };
    for (const QAbstractScrollArea* area : window.findChildren<QAbstractScrollArea*>()) {
        if (!area->isVisible()) continue;
        const int frame = 2 * area->frameWidth();
        const int bar = area->verticalScrollBar()->sizeHint().width();
        if (const auto* view = qobject_cast<const QTableView*>(area)) {
            const QHeaderView* rows = view->verticalHeader();
            const QHeaderView* columns = view->horizontalHeader();
            const int rowsShown = view->height() - frame - (columns->isHidden() ? 0 : columns->height());
            const bool scrollsDown =
                area->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOn || rows->length() > rowsShown;
            note(NeededLength(*columns) + (rows->isHidden() ? 0 : rows->sizeHint().width()) + frame +
                     (scrollsDown ? bar : 0) - view->width(),
                 0);
        } else if (const auto* pane = dynamic_cast<const ContentScrollArea*>(area); pane && pane->widget()) {
            const QWidget* content = pane->widget();
            const int down = content->sizeHint().height() + frame - pane->height();
            note(content->sizeHint().width() + frame + (down > 0 ? bar : 0) - pane->width(), down);
        }
    }
    return shortfall;
}

// At a scale by a fraction the desktop may show a window a pixel narrower or lower than the size it was
// given (that size rounded to the screen's pixels and back): a window sized to hold something whole is given
// that pixel more. An MDI child is placed in the program's own pixels and needs none.
QSize RoundingSlack(const QWidget& window) {
    const qreal scale = window.devicePixelRatioF();
    return window.isWindow() && scale != std::floor(scale) ? QSize(1, 1) : QSize(0, 0);
}

// Once laid out, `top` (the window, or the MDI sub-window around a form) grows by what its grids and
// panes still lack, as far as `room` allows.
void GrowByShortfall(QWidget& top, QWidget& content, const QSize& room) {
    if (HasRestoredPlacement(top)) return;
    const QSize shortfall = ShownContentShortfall(content);
    if (shortfall.isNull()) return;
    const QSize wanted = (top.size() + shortfall + RoundingSlack(top)).boundedTo(room).expandedTo(top.size());
    if (wanted != top.size()) top.resize(wanted);
    PlaceWithinScreen(top);
}

// The minimum width WidenToColumns gave a grid.
constexpr const char* kWidenedTo = "qorWidenedToColumns";

void GrowForShownContent(QWidget& content);

// A few pixels more than an item's text measures, so that an item view that wraps its texts at words
// never breaks one whose width it rounds up.
constexpr int kWrapSlack = 6;

// The widest picture the program's grid may draw beside a cell's text.
int WidestPicture(const TQorColorStringGrid& grid) {
    int widest = 0;
    if (grid.OnGetImageIndex && grid.Images())
        for (const QImage& image : grid.Images()->Images) widest = std::max(widest, image.width());
    return widest;
}

// The width cell (row, column) needs to show what it holds whole on one line; 0 for a cell drawn as
// something else than its text (a check box, a wire, a picture of its own) or holding none.
// `columnFont`, when given, is the font of the column's cells below the headings (a grid that chooses no
// font cell by cell): looked up once for the column instead of once for each of its cells.
int HeldCellWidth(const QTableView& view, const TQorColorStringGrid* grid, int row, int column,
                  const QFont* columnFont = nullptr) {
    const QAbstractItemModel* model = view.model();
    if (!model) return 0;
    if (grid) {
        const QTableWidgetItem* item = grid->item(row, column);
        const QString text = item ? item->text() : QString();
        if (text.isEmpty() || grid->IsCheckBoxColumn(column) || grid->OnGetBitmap) return 0;
        if (row < grid->FixedRows()) return 0;  // the headings' row: sized as headings
        int wire = 0;
        QColor wireColor;
        if (grid->OnGetWireStyle) grid->OnGetWireStyle(row, column, wire, wireColor);
        if (wire != 0) return 0;
        int picture = 0;
        if (grid->OnGetImageIndex && grid->Images()) {
            int image = -1;
            QorAlign align = QorAlign::qaLeft;
            grid->OnGetImageIndex(row, column, CellState{}, image, align);
            const auto& images = grid->Images()->Images;
            if (image >= 0 && image < static_cast<int>(images.size()) && align != QorAlign::qaTop &&
                align != QorAlign::qaTopCentered && align != QorAlign::qaBottom &&
                align != QorAlign::qaBottomCentered)
                picture = images[static_cast<std::size_t>(image)].width() + 2;
        }
        const QFont font = columnFont ? *columnFont : grid->CellFont(row, column);
        int widest = 0;
        if (!text.contains(u'\n')) {
            widest = Blank(text) ? 0 : TextWidths::Of(font, text);
        } else {
            for (const QString& line : text.split(u'\n'))
                if (!Blank(line)) widest = std::max(widest, TextWidths::Of(font, line));
        }
        return widest == 0 ? 0 : picture + widest + 4 + (grid->showGrid() ? 1 : 0);
    }
    const QModelIndex index = model->index(row, column);
    if (view.indexWidget(index)) return 0;
    const QString text = index.data(Qt::DisplayRole).toString();
    if (text.trimmed().isEmpty()) return 0;
    const QAbstractItemDelegate* delegate = view.itemDelegateForIndex(index);
    if (!delegate) return CellWidthFor(view, text);
    // The option the view paints its items with, less the wrapping: the text's width on one line.
    struct Access : QTableView {
        static void Option(const QTableView& v, QStyleOptionViewItem* o) {
            (v.*&Access::initViewItemOption)(o);
        }
    };
    QStyleOptionViewItem option;
    Access::Option(view, &option);
    option.features &= ~QStyleOptionViewItem::WrapText;
    // In bold, as a pick list shows the rows picked.
    option.font.setBold(true);
    return delegate->sizeHint(option, index).width() + (view.showGrid() ? 1 : 0) + kWrapSlack;
}

// A change of a whole large grid at once (a refill, a grid of the program's own model over many thousands of
// rows it reads a page at a time) is measured in its first rows, as many as a user reads through; the
// library's texts are held by HoldColumnTexts, and a text cut further down shows whole when the mouse rests
// on it.
constexpr int kMeasuredRows = 2000;

// Raises the floors of the columns of rows `fromRow`..`toRow` of a grid to what their cells hold.
bool RaiseToHeldCells(QTableView& view, int fromRow, int toRow, int fromColumn, int toColumn) {
    if (!view.model() || fromRow < 0 || fromColumn < 0) return false;
    toRow = std::min({toRow, fromRow + kMeasuredRows, view.model()->rowCount() - 1});
    toColumn = std::min(toColumn, view.model()->columnCount() - 1);
    if (toRow < fromRow || toColumn < fromColumn) return false;
    ColumnFloors& floors = ColumnFloors::For(view);
    const TQorColorStringGrid* grid = AsColorGrid(view);
    bool raised = false;
    for (int c = fromColumn; c <= toColumn; ++c) {
        if (floors.Kept(c)) continue;
        std::optional<QFont> font;
        if (grid && !grid->OnGetCellColor) font = grid->CellFont(std::max(fromRow, grid->FixedRows()), c);
        for (int r = fromRow; r <= toRow; ++r)
            raised = floors.Raise(c, HeldCellWidth(view, grid, r, c, font ? &*font : nullptr)) || raised;
    }
    return raised;
}

// Widens the columns of one grid that are narrower than their headings or than their floors; `grow`: the
// window that shows the grid is asked for the room (as when its headings are filled in after it opened).
void WidenColumns(QTableView& view, bool grow) {
    QHeaderView* header = view.horizontalHeader();
    const auto* grid = AsColorGrid(view);
    const bool fixedRow = grid && grid->FixedRows() > 0;
    const ColumnFloors* floors = ColumnFloors::Of(view);
    // A grid with its headings in a fixed row hides its header, whose sections still size the columns; so
    // does a grid without headings, whose columns still hold their texts.
    if (!header || (header->isHidden() && !fixedRow && !floors) || !view.model()) return;
    bool widened = false;
    for (int c = 0; c < header->count(); ++c) {
        // A stretched column is as wide as the view leaves it, and a column sized to its contents as wide
        // as its heading and texts: resized, either would be sized back at once, which widens it again,
        // without end (the export window ended the program so).
        if (header->isSectionHidden(c) || header->sectionSize(c) <= 0 || IsStretched(*header, c) ||
            header->sectionResizeMode(c) == QHeaderView::ResizeToContents)
            continue;
        const int heading = header->isHidden() && !fixedRow ? 0 : HeadingWidthFor(view, c);
        const int needed = std::max(heading, floors ? floors->At(c) : 0);
        if (needed > header->sectionSize(c)) {
            header->resizeSection(c, needed);
            widened = true;
        }
    }
    // A grid its window made as wide as its columns stays so (unless the window has since set its width).
    if (widened && view.minimumWidth() > 0 && view.property(kWidenedTo).toInt() == view.minimumWidth())
        WidenToColumns(view);
    if (widened && grow && view.isVisible()) GrowForShownContent(view);
}

void WidenToHeadings(QTableView& view) { WidenColumns(view, true); }

// The grid keeps its headings and the texts its cells hold whole from now on: when its columns, headings
// or cells change, and when its window (or the user) sizes a column narrower. A text put in a cell once the
// window is open widens its column within the grid, which scrolls: the window keeps its size while the user
// works in it (it opened large enough for what the library can put in its grids, HoldColumnTexts).
void KeepHeadingsWhole(QTableView& view) {
    constexpr const char* kKept = "qorHeadingsKept";
    if (view.property(kKept).toBool()) return;
    view.setProperty(kKept, true);
    // What its cells hold already, filled before its window showed.
    if (const QAbstractItemModel* model = view.model(); model && model->rowCount() > 0)
        RaiseToHeldCells(view, 0, model->rowCount() - 1, 0, model->columnCount() - 1);
    QHeaderView* header = view.horizontalHeader();
    // The grid while it is one: its header's and model's signals still come while its window takes it
    // apart, when it is a grid no longer (a plain cast then reads a widget as a grid).
    const auto grid = [guarded = QPointer<QObject>(&view)] {
        return qobject_cast<QTableView*>(guarded.data());
    };
    const auto widen = [grid] {
        if (QTableView* v = grid()) WidenToHeadings(*v);
    };
    QObject::connect(header, &QHeaderView::sectionCountChanged, &view, widen);
    QObject::connect(header, &QHeaderView::sectionResized, &view, widen);
    if (QAbstractItemModel* model = view.model()) {
        // A model read anew (another filter of a grid that reads its rows a page at a time), or given
        // rows with their texts.
        QObject::connect(model, &QAbstractItemModel::modelReset, &view, [grid] {
            QTableView* v = grid();
            if (!v || !v->model()) return;
            const QAbstractItemModel& m = *v->model();
            if (RaiseToHeldCells(*v, 0, m.rowCount() - 1, 0, m.columnCount() - 1)) WidenColumns(*v, false);
        });
        QObject::connect(model, &QAbstractItemModel::rowsInserted, &view,
                         [grid](const QModelIndex& parent, int first, int last) {
                             QTableView* v = grid();
                             if (!v || !v->model() || parent.isValid()) return;
                             if (RaiseToHeldCells(*v, first, last, 0, v->model()->columnCount() - 1))
                                 WidenColumns(*v, false);
                         });
        QObject::connect(model, &QAbstractItemModel::headerDataChanged, &view,
                         [widen](Qt::Orientation o, int, int) {
                             if (o == Qt::Horizontal) widen();
                         });
        QObject::connect(model, &QAbstractItemModel::dataChanged, &view,
                         [grid](const QModelIndex& from, const QModelIndex& to) {
                             QTableView* v = grid();
                             if (!v || !from.isValid()) return;
                             // The headings a grid keeps in its first row.
                             const bool headings = from.row() == 0 && AsColorGrid(*v);
                             const bool held =
                                 RaiseToHeldCells(*v, from.row(), to.row(), from.column(), to.column());
                             if (headings || held) WidenColumns(*v, headings);
                         });
    }
}

// The columns that share a grid's room (ShareRoomAmong) made as wide as their headings and texts want, where
// the grid's room less its other columns allows; where it does not, the widest give up width first, each
// down to no less than its heading, so that every column shows without a sideways scroll (a text cut so
// shows whole where the mouse rests on it). A wider grid gives the texts back. `measure`: their texts are
// measured anew (their rows changed); else the widths last measured are shared (the grid resized).
void FitSharedColumns(QTableView& view, bool measure) {
    ColumnFloors* floors = ColumnFloors::Of(view);
    QHeaderView* header = view.horizontalHeader();
    if (!floors || floors->sharing.empty() || !view.model() || !header) return;
    const TQorColorStringGrid* grid = AsColorGrid(view);
    const int rows = std::min(view.model()->rowCount(), kMeasuredRows);
    struct Share {
        int column;
        int least;
        int wanted;
    };
    std::vector<Share> shares;
    int others = 0;
    for (int c = 0; c < header->count(); ++c) {
        if (header->isSectionHidden(c)) continue;
        const auto shared = floors->sharing.find(c);
        if (shared == floors->sharing.end()) {
            others += header->sectionSize(c);
            continue;
        }
        const int least = HeadingWidthFor(view, c);
        if (measure) {
            int wanted = std::max(least, header->minimumSectionSize());
            for (int r = 0; r < rows; ++r) wanted = std::max(wanted, HeldCellWidth(view, grid, r, c));
            shared->second = wanted;
        }
        shares.push_back({c, least, std::max(least, shared->second)});
    }
    if (shares.empty()) return;
    const int room = view.viewport()->width() - others;
    const auto widths = [&shares](int cap) {
        int all = 0;
        for (const Share& s : shares) all += std::max(s.least, std::min(s.wanted, cap));
        return all;
    };
    // The largest common cap that fits the room (none does below the headings: they are kept whole).
    int low = 0;
    int high = 0;
    for (const Share& s : shares) high = std::max(high, s.wanted);
    while (low < high) {
        const int mid = (low + high + 1) / 2;
        if (widths(mid) <= room)
            low = mid;
        else
            high = mid - 1;
    }
    for (const Share& s : shares) {
        const int width = std::max(s.least, std::min(s.wanted, low));
        if (header->sectionSize(s.column) != width) header->resizeSection(s.column, width);
    }
}

// Fits a grid's sharing columns once the turn that changed its rows, columns or room is done: a grid
// filled cell by cell is measured once.
class RoomSharing final : public QObject {
  public:
    static constexpr const char* kName = "qorRoomSharing";
    explicit RoomSharing(QTableView& view) : QObject(&view) {
        setObjectName(kName);
        view.viewport()->installEventFilter(this);
        QHeaderView* header = view.horizontalHeader();
        connect(header, &QHeaderView::sectionResized, this, [this](int section) {
            // Its own columns' widths are the fitting's; another column sized anew leaves another room.
            const QTableView* v = View();
            const ColumnFloors* floors = v ? ColumnFloors::Of(*v) : nullptr;
            if (!fitting_ && floors && floors->Wanted(section) < 0) Later();
        });
        connect(header, &QHeaderView::sectionCountChanged, this, [this] { Later(); });
        if (QAbstractItemModel* model = view.model()) {
            connect(model, &QAbstractItemModel::modelReset, this, [this] { Later(); });
            connect(model, &QAbstractItemModel::layoutChanged, this, [this] { Later(); });
            connect(model, &QAbstractItemModel::rowsInserted, this, [this] { Later(); });
            connect(model, &QAbstractItemModel::rowsRemoved, this, [this] { Later(); });
            connect(model, &QAbstractItemModel::dataChanged, this, [this] { Later(); });
        }
    }
    void Later() {
        if (queued_) return;
        queued_ = true;
        QTimer::singleShot(0, this, [this] {
            queued_ = false;
            Fit(true);
        });
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Resized, the grid shares out the widths last measured: its texts have not changed. Shown, its
        // texts are measured in the font it shows them in.
        const QTableView* v = View();
        if (v && watched == v->viewport() && event->type() == QEvent::Resize) Fit(false);
        if (v && watched == v->viewport() && event->type() == QEvent::Show) Later();
        return false;
    }

  private:
    // The grid while it is one: its viewport, header and model still signal while its window takes it
    // apart, when it is a grid no longer.
    QTableView* View() const { return qobject_cast<QTableView*>(parent()); }
    void Fit(bool measure) {
        QTableView* v = View();
        if (fitting_ || !v) return;
        fitting_ = true;
        FitSharedColumns(*v, measure);
        fitting_ = false;
    }
    bool queued_ = false;
    bool fitting_ = false;
};

// Set on a window (or the MDI sub-window around a form) once it has opened and grown for its content: from
// then on it keeps its size while the user works in it, a page or grid shown later scrolling in it.
constexpr const char* kSettled = "qorSettled";

// The window opens anew: it may grow for its content until it has settled, a turn of the event loop after
// the growth its showing queued (and the growth of the grids shown with it, queued after that).
void Unsettle(QWidget& top) { top.setProperty(kSettled, false); }
void SettleAfterThisTurn(QWidget& top) {
    QPointer<QWidget> guarded(&top);
    QTimer::singleShot(0, &top, [guarded] {
        if (guarded) guarded->setProperty(kSettled, true);
    });
}

// A grid or pane shown while its window opens (on another tab, or made when first needed): the window, or
// the MDI sub-window around its form, grows by what it lacks once laid out, as far as the room goes. Once
// the window has settled it keeps still.
void GrowForShownContent(QWidget& content) {
    QWidget* top = content.window();
    QSize room;
    if (qobject_cast<QMainWindow*>(top)) {
        QMdiSubWindow* sub = nullptr;
        for (QWidget* p = &content; p && !sub; p = p->parentWidget()) sub = qobject_cast<QMdiSubWindow*>(p);
        if (!sub || !sub->mdiArea()) return;
        top = sub;
        room = sub->mdiArea()->size().boundedTo(ScreenRoom(*sub->mdiArea()));
    } else {
        room = ScreenRoom(*top) - FrameOf(*top);
    }
    if (top->property(kSettled).toBool()) return;
    QPointer<QWidget> grown(top);
    QTimer::singleShot(0, top, [grown, room] {
        if (!grown || !grown->isVisible() || grown->isMaximized() || grown->isFullScreen() ||
            grown->property(kSettled).toBool())
            return;
        QWidget* form = grown.data();
        if (auto* sub = qobject_cast<QMdiSubWindow*>(form)) form = sub->widget();
        if (form) GrowByShortfall(*grown, *form, room);
    });
}

// The mouse resting on a grid's or list's cell whose text it shows cut: the whole text in a tip beside
// it. A cell with a tip of its own, or shown whole, is left to the view (and a tip of the view itself).
bool ShowCutCellText(QWidget& viewport, QHelpEvent& help) {
    auto* view = qobject_cast<QAbstractItemView*>(viewport.parentWidget());
    if (!view || view->viewport() != &viewport) return false;
    const QModelIndex index = view->indexAt(help.pos());
    if (!index.isValid() || !index.data(Qt::ToolTipRole).toString().isEmpty()) return false;
    const QString whole = CutCellText(*view, index);
    if (whole.isEmpty()) return false;
    // A text that looks like markup is shown as the characters it is.
    const QString tip =
        Qt::mightBeRichText(whole) ? Qt::convertFromPlainText(whole, Qt::WhiteSpaceNoWrap) : whole;
    QToolTip::showText(help.globalPos(), tip, &viewport, view->visualRect(index));
    return true;
}

class WindowHabitsFilter final : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::ToolTip && watched->isWidgetType())
            return ShowCutCellText(static_cast<QWidget&>(*watched), static_cast<QHelpEvent&>(*event));
        if (event->type() != QEvent::Show || !watched->isWidgetType()) return false;
        auto* w = static_cast<QWidget*>(watched);
        // A box shown later than its window (on a page built when it is first opened) as well.
        if (auto* plain = qobject_cast<QPlainTextEdit*>(w)) {
            if (!plain->property(kTypesTabs).toBool()) plain->setTabChangesFocus(true);
            return false;
        }
        if (auto* rich = qobject_cast<QTextEdit*>(w)) {
            if (!rich->property(kTypesTabs).toBool()) rich->setTabChangesFocus(true);
            return false;
        }
        if (auto* view = qobject_cast<QTableView*>(w)) {
            KeepHeadingsWhole(*view);
            WidenToHeadings(*view);
            GrowForShownContent(*view);
            return false;
        }
        if (dynamic_cast<ContentScrollArea*>(w)) {
            GrowForShownContent(*w);
            return false;
        }
        if (auto* sub = qobject_cast<QMdiSubWindow*>(w)) {
            if (QWidget* form = sub->widget()) {
                ShowHeadingsWhole(*form);
                ShowTabsWhole(*form);
                // As large as its content asks, within the main window's working area: a child larger
                // than the area, or reaching past it, would hide its own buttons.
                if (!sub->isMaximized() && sub->parentWidget()) {
                    AskForContent(*form);
                    const QSize limit = WorkingRoom(*sub);
                    if (!HasRestoredPlacement(*sub)) {
                        const QSize wanted = sub->size().expandedTo(sub->sizeHint()).boundedTo(limit);
                        if (wanted != sub->size()) sub->resize(wanted);
                    }
                    HoldWithinWorkingArea(*sub);
                    QPointer<QMdiSubWindow> shown(sub);
                    Unsettle(*sub);
                    QTimer::singleShot(0, sub, [shown, limit] {
                        if (!shown) return;
                        if (shown->widget() && !shown->isMaximized())
                            GrowByShortfall(*shown, *shown->widget(), limit);
                        SettleAfterThisTurn(*shown);
                    });
                }
                ShowMnemonics(*form);
                FocusFirstField(*form);
            }
            return false;
        }
        if (!w->isWindow() || qobject_cast<QMainWindow*>(w)) return false;
        const Qt::WindowType type = w->windowType();
        if (type != Qt::Dialog && type != Qt::Window && type != Qt::Tool && type != Qt::Sheet) return false;
        Unsettle(*w);
        PrepareWindow(*w);
        QPointer<QWidget> shown(w);
        QTimer::singleShot(0, w, [shown] {
            if (!shown) return;
            if (shown->isVisible() && !shown->isMaximized() && !shown->isFullScreen())
                GrowByShortfall(*shown, *shown, ScreenRoom(*shown) - FrameOf(*shown));
            SettleAfterThisTurn(*shown);
        });
        return false;
    }
};

}  // namespace

bool IsField(const QWidget& w) {
    return qobject_cast<const QLineEdit*>(&w) || qobject_cast<const QAbstractSpinBox*>(&w) ||
           qobject_cast<const QComboBox*>(&w) || qobject_cast<const QTextEdit*>(&w) ||
           qobject_cast<const QPlainTextEdit*>(&w) || qobject_cast<const QAbstractItemView*>(&w);
}

QWidget* FirstField(QWidget& window) {
    for (QWidget* next = window.nextInFocusChain(); next && next != &window;
         next = next->nextInFocusChain()) {
        if (!window.isAncestorOf(next)) continue;
        if (IsField(*next) && Usable(*next) && (next->focusPolicy() & Qt::TabFocus)) return next;
    }
    return nullptr;
}

bool FocusFirstField(QWidget& window) {
    // The line edit inside an editable combo or a spin box is focused through its owner.
    auto owner = [&window](QWidget* w) {
        while (w && w != &window && !IsField(*w)) w = w->parentWidget();
        return w;
    };
    if (QWidget* current = owner(window.focusWidget()); current && current != &window && Usable(*current))
        return true;
    QWidget* first = FirstField(window);
    if (!first) return false;
    first->setFocus(Qt::TabFocusReason);
    return true;
}

void WidenToColumns(QTableView& view) {
    const QHeaderView* rows = view.verticalHeader();
    const int width = NeededLength(*view.horizontalHeader()) +
                      (rows->isHidden() ? 0 : rows->sizeHint().width()) + 2 * view.frameWidth() +
                      view.verticalScrollBar()->sizeHint().width();
    // Room for the window's own margins and frame on the smallest screen.
    view.setMinimumWidth(std::min(width, kSmallestScreen.width() - 80));
    view.setProperty(kWidenedTo, view.minimumWidth());
}

int HeadingWidthFor(const QTableView& view, int column) {
    const QString heading = ColumnHeading(view, column);
    if (heading.isEmpty()) return 0;
    const QHeaderView* header = view.horizontalHeader();
    // A header draws a highlighted section's text in bold: every section is sized for that. A grid with
    // its headings in a fixed row draws them in the font of that row's cells.
    QFont font = header->font();
    font.setBold(true);
    if (const auto* grid = AsColorGrid(view); grid && grid->FixedRows() > 0) font = grid->CellFont(0, column);
    int widest = 0;
    for (const QString& line : heading.split(u'\n')) widest = std::max(widest, TextWidths::Of(font, line));
    return widest + 2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header) + 4;
}

int CellWidthFor(const QTableView& view, const QString& text) {
    // The program's own grid paints its texts from 2 px inside the cell, in the grid's font.
    if (AsColorGrid(view)) return TextWidths::Of(view.font(), text) + 4 + (view.showGrid() ? 1 : 0);
    // An item's text stands inside the focus frame's margin and one pixel more on each side.
    const int margin = view.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &view) + 1;
    return TextWidths::Of(view.font(), text) + 2 * margin + (view.showGrid() ? 1 : 0);
}

QString CutCellText(const QAbstractItemView& view, const QModelIndex& index) {
    const QAbstractItemModel* model = view.model();
    if (!model || !index.isValid() || index.model() != model || view.indexWidget(index) ||
        view.isPersistentEditorOpen(index))
        return {};
    const auto* table = qobject_cast<const QTableView*>(&view);
    if (const TQorColorStringGrid* grid = table ? AsColorGrid(*table) : nullptr) {
        const int row = index.row();
        const int column = index.column();
        // The headings' row is kept whole by the grid's column sizing.
        const int wide = HeldCellWidth(*table, grid, row, column);
        if (wide == 0) return {};
        const QString text = QString::fromStdString(grid->Cell(column, row));
        const int lines = static_cast<int>(text.count(u'\n')) + 1;
        const bool cut = wide > grid->columnWidth(column) ||
                         lines * TextWidths::Height(grid->CellFont(row, column)) + 2 > grid->rowHeight(row);
        return cut ? text : QString();
    }
    const QString text = index.data(Qt::DisplayRole).toString();
    const QAbstractItemDelegate* delegate = view.itemDelegateForIndex(index);
    if (Blank(text) || !delegate) return {};
    struct Access : QAbstractItemView {
        static void Option(const QAbstractItemView& v, QStyleOptionViewItem* o) {
            (v.*&Access::initViewItemOption)(o);
        }
    };
    QStyleOptionViewItem option;
    Access::Option(view, &option);
    option.rect = view.visualRect(index);
    // A grid's cell gives its last pixels to the grid line.
    if (table && table->showGrid()) option.rect.adjust(0, 0, -1, -1);
    if (option.rect.isEmpty()) return {};
    // The text as the cell lays it out, wrapped where the view wraps: wider or taller than the cell, it
    // is elided or clipped. A wrapped text's last line may reach into the grid line below.
    const QSize needed = delegate->sizeHint(option, index);
    const bool cut = needed.width() > option.rect.width() || needed.height() > option.rect.height() + 2;
    return cut ? text : QString();
}

void HoldColumnTexts(QTableView& view, int column, const QStringList& texts) {
    const auto* grid = AsColorGrid(view);
    // Beside the picture the program's grid may draw in the cell.
    const int picture = grid ? WidestPicture(*grid) : 0;
    // An item view's texts measured in bold, as its cells are (HeldCellWidth).
    QFont bold = view.font();
    bold.setBold(true);
    const int margin = 2 * (view.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &view) + 1) +
                       (view.showGrid() ? 1 : 0) + kWrapSlack;
    int widest = 0;
    for (const QString& text : texts)
        if (!Blank(text))
            widest = std::max(widest, grid ? CellWidthFor(view, text) + (picture ? picture + 2 : 0)
                                           : TextWidths::Of(bold, text) + margin);
    if (ColumnFloors::For(view).Raise(column, widest)) WidenColumns(view, false);
}

void KeepUsersTexts(QTableView& view, int column) { ColumnFloors::For(view).kept.insert(column); }

void ShareRoomAmong(QTableView& view, const std::vector<int>& columns) {
    ColumnFloors& floors = ColumnFloors::For(view);
    for (int c : columns) {
        floors.kept.insert(c);
        floors.sharing.emplace(c, 0);
    }
    if (!view.findChild<QObject*>(RoomSharing::kName, Qt::FindDirectChildrenOnly)) new RoomSharing(view);
    FitSharedColumns(view, true);
}

void HoldComboTexts(QComboBox& box, const QStringList& texts) {
    const QFontMetrics fm = box.fontMetrics();
    int widest = 0;
    const QFont font = box.font();
    for (const QString& text : texts) widest = std::max(widest, TextWidths::Of(font, text));
    QStyleOptionComboBox option;
    option.initFrom(&box);
    option.editable = box.isEditable();
    const QSize size =
        box.style()->sizeFromContents(QStyle::CT_ComboBox, &option, QSize(widest, fm.height()), &box);
    // Sized by this once, not by the entries it holds at a time.
    box.setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    box.setMinimumWidth(std::max(box.minimumWidth(), size.width()));
    box.setMaximumWidth(box.minimumWidth());
}

QWidget* Scrolled(QWidget* content) {
    auto* area = new ContentScrollArea;
    area->setWidget(content);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    return area;
}

QSize ScreenRoom(const QWidget& window) {
    const QScreen* screen = window.screen();
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen || QGuiApplication::platformName() == "offscreen") return kSmallestScreen;
    return screen->availableGeometry().size();
}

void HoldWithinWorkingArea(QMdiSubWindow& sub) {
    const QWidget* area = sub.parentWidget();
    if (!area || sub.isMaximized() || sub.isMinimized()) return;
    const QSize room = WorkingRoom(sub);
    const QSize size = sub.size().boundedTo(room);
    if (size != sub.size()) sub.resize(size);
    const QPoint at(std::clamp(sub.x(), 0, std::max(0, room.width() - sub.width())),
                    std::clamp(sub.y(), 0, std::max(0, room.height() - sub.height())));
    if (at != sub.pos()) sub.move(at);
}

void FitSmallestScreen(QWidget& window) {
    const QSize frame = FrameOf(window);
    const QSize limit = ScreenRoom(window) - frame;
    if (window.width() <= limit.width() && window.height() <= limit.height()) return;
    if (window.minimumWidth() > limit.width() || window.minimumHeight() > limit.height())
        log::Warning("The window " + window.objectName().toStdString() + " (" +
                     window.metaObject()->className() + ") cannot be made to fit the smallest screen.");
    window.resize(window.size().boundedTo(limit));
}

void ShowMnemonics(QWidget& window) {
    for (QLabel* label : window.findChildren<QLabel*>()) {
        if (label->buddy() || IsRichText(*label) || !ShowsEscapes(label->text())) continue;
        if (QWidget* control = HasMnemonic(label->text()) ? ControlBeside(*label) : nullptr) {
            label->setBuddy(control);
        } else {
            label->setText(WithoutMnemonic(label->text()));
        }
    }
}

void ShowWithLabel(QWidget& field, bool visible) {
    QWidget* parent = field.parentWidget();
    if (auto* form = qobject_cast<QFormLayout*>(parent ? LayoutHolding(parent->layout(), &field) : nullptr)) {
        int row = -1;
        QFormLayout::ItemRole role{};
        form->getWidgetPosition(&field, &row, &role);
        if (row >= 0 && role == QFormLayout::FieldRole) {
            form->setRowVisible(row, visible);
            return;
        }
    }
    field.setVisible(visible);
}

void ShowHeadingsWhole(QWidget& window) {
    for (QTableView* view : window.findChildren<QTableView*>()) {
        KeepHeadingsWhole(*view);
        WidenToHeadings(*view);
    }
}

void ShowTabsWhole(QWidget& window) {
    const int room = ScreenRoom(window).width() - FrameOf(window).width();
    // Whether the window, told that a strip changed, can still be as narrow as the screen.
    const auto fits = [&window, room](QWidget* changed) {
        for (QWidget* w = changed; w && w != &window; w = w->parentWidget()) w->updateGeometry();
        if (QLayout* layout = window.layout()) layout->invalidate();
        return window.minimumSizeHint().width() <= room;
    };
    for (QTabBar* bar : window.findChildren<QTabBar*>()) {
        // Without scroll arrows the strip asks for all its tabs (its size hint is their sum); a strip of
        // many tabs closes up the room beside each caption before it scrolls.
        bar->setElideMode(Qt::ElideNone);
        bar->setUsesScrollButtons(false);
        if (fits(bar)) continue;
        if (!dynamic_cast<CompactTabStyle*>(bar->style())) {
            auto* compact = new CompactTabStyle(QStyleFactory::create(QApplication::style()->name()));
            compact->setParent(bar);
            bar->setStyle(compact);
            if (fits(bar)) continue;
        }
        // Too many captions for the screen's width: every tab stays in sight, a caption cut short where it
        // must, and shown whole where the mouse rests on its tab.
        bar->setElideMode(Qt::ElideRight);
        for (int i = 0; i < bar->count(); ++i)
            if (bar->tabToolTip(i).isEmpty()) bar->setTabToolTip(i, WithoutMnemonic(bar->tabText(i)));
        if (fits(bar)) continue;
        bar->setUsesScrollButtons(true);
        fits(bar);
    }
}

void SplitRowForScreen(QWidget& window, QBoxLayout& row, int from) {
    // The window's margins, an MDI child's frame and the main window's around it, the desktop's frame.
    constexpr int kAroundRow = 48;
    auto* holder = qobject_cast<QBoxLayout*>(row.parent());
    if (!holder || row.sizeHint().width() <= ScreenRoom(window).width() - kAroundRow) return;
    auto* second = new QHBoxLayout;
    bool spaced = false;
    while (row.count() > from) {
        QLayoutItem* item = row.takeAt(from);
        if (QWidget* w = item->widget()) {
            delete item;
            second->addWidget(w);
        } else {
            spaced = spaced || item->spacerItem();
            second->addItem(item);
        }
    }
    // Without a stretch of their own, the moved controls stand at the row's start as they stood.
    if (!spaced) second->addStretch(1);
    holder->insertLayout(holder->indexOf(&row) + 1, second);
}

QString ShownTitle(const QWidget& window) {
    QString title = window.windowTitle();
    // The platform follows a window's title with the program's name once the program has been given one:
    // "New Project" alone fits a dialog that shows "New Proj... Tavmaker". A title that already ends with
    // the name (the main window's) shows it once.
    const QString program = QGuiApplication::applicationDisplayName();
    if (program != QCoreApplication::applicationName() && !title.endsWith(program)) {
        if (!title.isEmpty()) title += QStringLiteral(" \u2014 ");
        title += program;
    }
    return title;
}

int TitleBarWidthFor(const QWidget& window) {
    if (!window.isWindow() || window.windowTitle().isEmpty() || window.windowType() == Qt::Tool ||
        (window.windowFlags() & Qt::FramelessWindowHint))
        return 0;
    // Desktops draw the title in a bold face of about the program's size, between the window's icon and
    // its three buttons.
    QFont bold = QApplication::font();
    bold.setBold(true);
    return TextWidths::Of(bold, ShownTitle(window)) + 8 * TextWidths::Height(bold);
}

void OpenToContent(QWidget& window) {
    AskForContent(window);
    const QSize frame = FrameOf(window);
    const QSize room = ScreenRoom(window) - frame;
    // A window the user placed and sized opens again exactly so (within the screen), only widened when
    // it now shows a longer title (a window that serves several lists, each with its title).
    const int titleWidth = TitleBarWidthFor(window) + RoundingSlack(window).width();
    if (HasRestoredPlacement(window)) {
        if (window.width() < std::min(titleWidth, room.width()))
            window.resize(std::min(titleWidth, room.width()), window.height());
        PlaceWithinScreen(window);
        return;
    }
    // A dialog narrower than its title shows it cut short ("Message An…tion Criteria").
    const QSize title(titleWidth, 0);
    // A window of a fixed width too, which it was given without its title in mind.
    if (window.minimumWidth() == window.maximumWidth() && window.maximumWidth() < title.width())
        window.setFixedWidth(std::min(title.width(), room.width()));
    // A message box sizes itself from its layout as it shows, after this, measuring its title without the
    // program's name: its layout gets a strut as wide as the title the desktop shows.
    if (auto* box = qobject_cast<QMessageBox*>(&window)) {
        auto* grid = qobject_cast<QGridLayout*>(box->layout());
        constexpr const char* kStrut = "qorTitleStrut";
        const int strut = std::min(title.width(), room.width());
        if (grid && box->property(kStrut).toInt() < strut) {
            box->setProperty(kStrut, strut);
            grid->addItem(new QSpacerItem(strut, 0, QSizePolicy::Fixed, QSizePolicy::Minimum),
                          grid->rowCount(), 0, 1, std::max(1, grid->columnCount()));
        }
    }
    const QSize wanted =
        window.size().expandedTo(window.sizeHint() + RoundingSlack(window)).expandedTo(title).boundedTo(room);
    if (wanted != window.size()) window.resize(wanted);
    PlaceWithinScreen(window);
}

void UseWholeScaleFactors() {
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(
        Qt::HighDpiScaleFactorRoundingPolicy::RoundPreferFloor);
}

void TabMovesOn(QWidget& window) {
    for (QPlainTextEdit* box : window.findChildren<QPlainTextEdit*>())
        if (!box->property(kTypesTabs).toBool()) box->setTabChangesFocus(true);
    for (QTextEdit* box : window.findChildren<QTextEdit*>())
        if (!box->property(kTypesTabs).toBool()) box->setTabChangesFocus(true);
}

void TypesTabs(QWidget& box) {
    box.setProperty(kTypesTabs, true);
    if (auto* plain = qobject_cast<QPlainTextEdit*>(&box)) plain->setTabChangesFocus(false);
    if (auto* rich = qobject_cast<QTextEdit*>(&box)) rich->setTabChangesFocus(false);
}

void PrepareWindow(QWidget& window) {
    TabMovesOn(window);
    ShowHeadingsWhole(window);
    ShowTabsWhole(window);
    OpenToContent(window);
    FitSmallestScreen(window);
    ShowMnemonics(window);
    FocusFirstField(window);
}

std::vector<QString> LiteralAmpersandCaptions(const QWidget& window) {
    std::vector<QString> found;
    if (ShowsEscapes(window.windowTitle())) found.push_back(window.windowTitle());
    for (const QLabel* label : window.findChildren<QLabel*>())
        if (!label->buddy() && !IsRichText(*label) && ShowsEscapes(label->text()))
            found.push_back(label->text());
    for (const QTableWidget* grid : window.findChildren<QTableWidget*>()) {
        for (int c = 0; c < grid->columnCount(); ++c)
            if (const QTableWidgetItem* h = grid->horizontalHeaderItem(c); h && ShowsEscapes(h->text()))
                found.push_back(h->text());
    }
    return found;
}

void InstallWindowHabits() {
    QCoreApplication* app = QCoreApplication::instance();
    constexpr const char* kInstalled = "qorWindowHabits";
    if (!app || app->property(kInstalled).toBool()) return;
    app->setProperty(kInstalled, true);
    app->installEventFilter(new WindowHabitsFilter(app));
}

}  // namespace qor::core
