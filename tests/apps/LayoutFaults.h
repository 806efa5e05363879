// What a user sees cut short in a window shown on a real display: a caption, heading, button or list box
// too narrow for its text, a widget of no size or reaching out of its parent, a window larger than the
// smallest screen. The window must be shown and laid out (its window manager done with it) when looked at.
#pragma once

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QMdiArea>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionGroupBox>
#include <QTableWidget>
#include <QTextDocument>
#include <algorithm>
#include <string>
#include <vector>

#include "core/controls/ColorStringGrid.h"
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

inline std::vector<std::string> HeaderFaults(const QHeaderView& header) {
    std::vector<std::string> faults;
    const auto* model = header.model();
    if (!model || header.orientation() != Qt::Horizontal) return faults;
    const QFontMetrics fm(header.font());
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

// The headings a grid keeps in its fixed first row.
inline std::vector<std::string> FixedRowFaults(const core::TQorColorStringGrid& grid) {
    std::vector<std::string> faults;
    if (grid.FixedRows() < 1) return faults;
    const QFontMetrics fm = grid.fontMetrics();
    for (int c = 0; c < grid.columnCount(); ++c) {
        if (grid.isColumnHidden(c)) continue;
        const QString text = QString::fromStdString(grid.Cell(c, 0)).trimmed();
        if (text.isEmpty()) continue;
        const int needed = fm.horizontalAdvance(text) + 4;
        if (needed > grid.columnWidth(c))
            faults.push_back(Named(grid, text) + " column " + std::to_string(c) + " shows " +
                             std::to_string(grid.columnWidth(c)) + " of " + std::to_string(needed) + " px");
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

// Every fault of `window` as it stands on the screen; `name` heads each. `top` is what must fit the
// smallest screen (the window itself, or the MDI sub-window around a child).
inline std::vector<std::string> LayoutFaults(QWidget& window, const std::string& name, const QWidget& top) {
    std::vector<std::string> faults;
    const auto parentOf = [](const QWidget& w) {
        const QWidget* parent = w.parentWidget();
        return parent ? Named(*parent) + " of " + std::to_string(parent->width()) + " x " +
                            std::to_string(parent->height())
                      : std::string("window");
    };
    const QSize size = top.isWindow() ? top.frameGeometry().size() : top.size();
    if (size.width() > core::kSmallestScreen.width() || size.height() > core::kSmallestScreen.height())
        faults.push_back(name + " opens " + std::to_string(size.width()) + " x " +
                         std::to_string(size.height()));
    for (QWidget* w : window.findChildren<QWidget*>()) {
        if (!w->isVisible() || w->isWindow() || PlacedByAView(*w, window)) continue;
        std::vector<std::string> found;
        // An empty caption shows nothing, whatever its size.
        const auto* caption = qobject_cast<const QLabel*>(w);
        if ((w->width() <= 0 || w->height() <= 0) &&
            !(caption && caption->text().isEmpty() && caption->pixmap().isNull()))
            found.push_back(Named(*w) + " is of no size (" + std::to_string(w->width()) + " x " +
                            std::to_string(w->height()) + " in its " + parentOf(*w) + ")");
        const QWidget* parent = w->parentWidget();
        if (parent && !ContentOfAScrollArea(*w) && !qobject_cast<const QMdiArea*>(parent->parentWidget()) &&
            !parent->rect().contains(w->geometry()))
            found.push_back(Named(*w) + " reaches out of its " + parent->metaObject()->className());
        if (auto* label = qobject_cast<QLabel*>(w)) {
            for (auto& f : LabelFaults(*label)) found.push_back(f);
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            for (auto& f : ButtonFaults(*button)) found.push_back(f);
        } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
            for (auto& f : ComboFaults(*combo)) found.push_back(f);
        } else if (auto* header = qobject_cast<QHeaderView*>(w)) {
            for (auto& f : HeaderFaults(*header)) found.push_back(f);
        } else if (w->inherits("qor::core::TQorColorStringGrid")) {
            // By its class's name: a companion library has a copy of the class of its own, which the
            // test's qobject_cast does not know.
            for (auto& f : FixedRowFaults(static_cast<const core::TQorColorStringGrid&>(*w)))
                found.push_back(f);
        } else if (auto* box = qobject_cast<QGroupBox*>(w)) {
            for (auto& f : GroupBoxFaults(*box)) found.push_back(f);
        }
        for (std::string& f : found) faults.push_back(name + ": " + f);
    }
    return faults;
}

}  // namespace qor::apps::road
