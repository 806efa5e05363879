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
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTableView>
#include <QTableWidget>
#include <QTextDocument>
#include <QTextEdit>
#include <algorithm>

#include "core/controls/ColorStringGrid.h"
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

// The heading of a grid's column: its header's text, or the text of the first fixed row of a grid that
// keeps its headings there.
QString ColumnHeading(const QTableView& view, int column) {
    if (const auto* grid = qobject_cast<const TQorColorStringGrid*>(&view); grid && grid->FixedRows() > 0)
        return QString::fromStdString(grid->Cell(column, 0)).trimmed();
    const QAbstractItemModel* model = view.model();
    return model ? model->headerData(column, Qt::Horizontal).toString() : QString();
}

class WindowHabitsFilter final : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Show || !watched->isWidgetType()) return false;
        auto* w = static_cast<QWidget*>(watched);
        if (auto* sub = qobject_cast<QMdiSubWindow*>(w)) {
            if (QWidget* form = sub->widget()) {
                // A child larger than the main window's working area would hide its own buttons.
                if (!sub->isMaximized())
                    if (const QWidget* area = sub->parentWidget()) {
                        const QSize limit = area->size().boundedTo(kSmallestScreen);
                        if (sub->width() > limit.width() || sub->height() > limit.height())
                            sub->resize(sub->size().boundedTo(limit));
                    }
                ShowMnemonics(*form);
                ShowHeadingsWhole(*form);
                FocusFirstField(*form);
            }
            return false;
        }
        if (!w->isWindow() || qobject_cast<QMainWindow*>(w)) return false;
        const Qt::WindowType type = w->windowType();
        if (type != Qt::Dialog && type != Qt::Window && type != Qt::Tool && type != Qt::Sheet) return false;
        PrepareWindow(*w);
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
    const int width = view.horizontalHeader()->length() + (rows->isHidden() ? 0 : rows->sizeHint().width()) +
                      2 * view.frameWidth() + view.verticalScrollBar()->sizeHint().width();
    // Room for the window's own margins and frame on the smallest screen.
    view.setMinimumWidth(std::min(width, kSmallestScreen.width() - 80));
}

QWidget* Scrolled(QWidget* content) {
    auto* area = new QScrollArea;
    area->setWidget(content);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    return area;
}

void FitSmallestScreen(QWidget& window) {
    const QSize frame = window.frameGeometry().size() - window.geometry().size();
    const QSize limit = kSmallestScreen - frame;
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
        QHeaderView* header = view->horizontalHeader();
        const auto* grid = qobject_cast<const TQorColorStringGrid*>(view);
        const bool fixedRow = grid && grid->FixedRows() > 0;
        // A grid with its headings in a fixed row hides its header, whose sections still size the columns.
        if (!header || (header->isHidden() && !fixedRow) || !view->model()) continue;
        const QFontMetrics fm = fixedRow ? view->fontMetrics() : header->fontMetrics();
        const int margin = 2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header) + 4;
        for (int c = 0; c < header->count(); ++c) {
            // A column the window sized keeps its width; one left at the default is made wide enough.
            if (header->isSectionHidden(c) || header->sectionSize(c) != header->defaultSectionSize())
                continue;
            const QString heading = ColumnHeading(*view, c);
            if (heading.isEmpty()) continue;
            const int needed = fm.horizontalAdvance(heading) + margin;
            if (needed > header->sectionSize(c)) header->resizeSection(c, needed);
        }
    }
}

void PrepareWindow(QWidget& window) {
    FitSmallestScreen(window);
    ShowMnemonics(window);
    ShowHeadingsWhole(window);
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
