#include "platform/ui/QtPrompt.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHideEvent>
#include <QInputDialog>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMdiArea>
#include <QMessageBox>
#include <QMoveEvent>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollArea>
#include <QStringList>
#include <QTabBar>
#include <QTimer>
#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "platform/ui/FileFilter.h"

namespace qor::ui {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }
QString Q(const std::filesystem::path& p) { return QString::fromStdString(p.string()); }

// A busy cursor set by a long operation must not hang over a question.
class ArrowCursor {
  public:
    ArrowCursor() { QGuiApplication::setOverrideCursor(Qt::ArrowCursor); }
    ~ArrowCursor() { QGuiApplication::restoreOverrideCursor(); }
    ArrowCursor(const ArrowCursor&) = delete;
    ArrowCursor& operator=(const ArrowCursor&) = delete;
};

QMessageBox::Icon IconOf(MsgKind kind) {
    switch (kind) {
        case MsgKind::Warning:
            return QMessageBox::Warning;
        case MsgKind::Error:
            return QMessageBox::Critical;
        case MsgKind::Information:
            return QMessageBox::Information;
        case MsgKind::Confirmation:
            return QMessageBox::Question;
        case MsgKind::Custom:
            break;
    }
    return QMessageBox::NoIcon;
}

// The field the next notices are about, when it is not the one with the keyboard (NoticeField).
QPointer<QWidget> noticeField;

// A page of controls a scroll area shows in part (a page of settings taller than its window), as opposed to
// a scroll area that is a control itself (a grid, a text box).
bool IsScrolledPage(const QWidget& w) {
    const auto* area = qobject_cast<const QScrollArea*>(&w);
    return area && area->widget();
}

// What the user sees of `w` in `window`'s coordinates: its area cut to each of what holds it, so that a
// control of a scrolled page shows only as far as the page shows it (empty when scrolled out of sight).
QRect ShownPart(const QWidget& window, const QWidget& w) {
    QRect shown(w.mapTo(&window, QPoint(0, 0)), w.size());
    for (const QWidget* up = w.parentWidget(); up && up != &window; up = up->parentWidget())
        shown &= QRect(up->mapTo(&window, QPoint(0, 0)), up->size());
    return shown;
}

// The controls of `window` a notice could hide from the user (what shows a value, takes a click or a key),
// other than the field it is about and what holds that field, in the window's coordinates: each as far as
// it is seen (a scrolled page's controls are counted one by one, those scrolled out of sight not at all).
}  // namespace

std::vector<QRect> ControlsANoticeMayHide(QWidget& window, const QWidget* field) {
    std::vector<QRect> controls;
    for (QWidget* w : window.findChildren<QWidget*>()) {
        if (!w->isVisible() || w->isWindow() || w->window() != &window || w->objectName() == "qorNotice" ||
            IsScrolledPage(*w))
            continue;
        if (field && (w == field || w->isAncestorOf(field) || field->isAncestorOf(w))) continue;
        // The main window's area of windows holds windows, whose controls are counted one by one.
        if (qobject_cast<QMdiArea*>(w)) continue;
        const bool control = qobject_cast<QLabel*>(w) || qobject_cast<QAbstractButton*>(w) ||
                             qobject_cast<QLineEdit*>(w) || qobject_cast<QAbstractSpinBox*>(w) ||
                             qobject_cast<QComboBox*>(w) || qobject_cast<QAbstractScrollArea*>(w) ||
                             qobject_cast<QAbstractSlider*>(w) || qobject_cast<QTabBar*>(w);
        if (!control) continue;
        // A control inside another (a spin box's line, a combo box's, a grid's editor) is counted with it.
        bool inner = false;
        for (QWidget* up = w->parentWidget(); up && up != &window && !inner; up = up->parentWidget())
            inner = qobject_cast<QAbstractSpinBox*>(up) || qobject_cast<QComboBox*>(up) ||
                    (qobject_cast<QAbstractScrollArea*>(up) && !IsScrolledPage(*up) &&
                     !qobject_cast<QMdiArea*>(up));
        if (inner) continue;
        if (const QRect shown = ShownPart(window, *w); !shown.isEmpty()) controls.push_back(shown);
    }
    return controls;
}

namespace {

// How much of the controls a notice at `place` would hide.
long long HiddenArea(const QRect& place, const std::vector<QRect>& controls) {
    long long area = 0;
    for (const QRect& c : controls) {
        const QRect both = place.intersected(c);
        if (!both.isEmpty()) area += static_cast<long long>(both.width()) * both.height();
    }
    return area;
}

// The notice of a window: a small panel over the window's own area, beside the field it is about, which
// takes neither the keyboard nor the mouse. It is a part of the window rather than a window of its own, so
// that a click on it reaches the control beneath on every platform: a window manager gives the window under
// the pointer the click, and no window property keeps a window of its own from taking it everywhere. It
// stands where it hides the fewest other controls. The window that owns it frees it; it goes when that
// window hides, is resized or loses the keyboard, or after the time it takes to read it.
class NoticeWindow final : public QLabel {
  public:
    static constexpr const char* kName = "qorNotice";

    explicit NoticeWindow(QWidget& owner) : QLabel(&owner) {
        setObjectName(kName);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        setWordWrap(true);
        setTextFormat(Qt::PlainText);
        setAutoFillBackground(true);
        hide();
        timer_.setSingleShot(true);
        connect(&timer_, &QTimer::timeout, this, &QWidget::hide);
        owner.installEventFilter(this);
    }

    // Beside the anchor (global coordinates), as far as the window shows it: under it, above it, after it
    // or before it, the first of these that hides no other control of the window, else the one that hides
    // the least, never over the field with the keyboard while another place is left; always within the
    // window. It goes with `field` (the field it is about) when the field is hidden, as a page of tabs left
    // hides it, or scrolled away.
    void Tell(const QString& text, MsgKind kind, const QRect& globalAnchor, QWidget* field) {
        // A cell's editor closes as its text is taken: the notice goes with the grid.
        if (QWidget* viewport = field ? field->parentWidget() : nullptr)
            if (auto* view = qobject_cast<QAbstractItemView*>(viewport->parentWidget());
                view && view->viewport() == viewport)
                field = view;
        // What it is about, for whoever looks at where it stands (the tests).
        setProperty("qorNoticeAbout", QVariant::fromValue<QObject*>(field));
        if (field_ != field) {
            if (field_) field_->removeEventFilter(this);
            for (const QPointer<QWidget>& page : pages_)
                if (page) page->removeEventFilter(this);
            pages_.clear();
            field_ = field;
            if (field_) field_->installEventFilter(this);
            // The pages that scroll the field: scrolled, they take it away from where the notice stands.
            for (QWidget* up = field_ ? field_->parentWidget() : nullptr; up && !up->isWindow();
                 up = up->parentWidget())
                if (IsScrolledPage(*up)) {
                    QWidget* page = static_cast<QScrollArea*>(up)->widget();
                    page->installEventFilter(this);
                    pages_.emplace_back(page);
                }
        }
        setStyleSheet(
            kind == MsgKind::Information
                ? "QLabel { background: #ffffe1; color: black; border: 1px solid #808080; padding: 3px; }"
                : "QLabel { background: #ffffe1; color: black; border: 1px solid #c00000; padding: 3px; }");
        setText(BreakableText(text));
        QWidget& owner = *parentWidget();
        const QRect room = owner.rect().adjusted(2, 2, -2, -2);
        // The field as far as it is seen: a page that scrolls may show it in part.
        QRect anchor(owner.mapFromGlobal(globalAnchor.topLeft()), globalAnchor.size());
        if (field && field->window() == &owner)
            if (const QRect shown = anchor & ShownPart(owner, *field); !shown.isEmpty()) anchor = shown;
        // The field with the keyboard, when the notice is about another: the user goes on typing there.
        QRect keyboard;
        if (QWidget* focused = QApplication::focusWidget(); focused && focused->window() == &owner &&
                                                            focused != field &&
                                                            !(field && field->isAncestorOf(focused)))
            keyboard = ShownPart(owner, *focused);
        setMaximumWidth(std::max(40, std::min(420, room.width())));
        setMinimumWidth(std::min(std::max(anchor.width(), 280), maximumWidth()));
        // Never taller than the window, whatever the text.
        setMaximumHeight(std::max(20, room.height()));
        adjustSize();
        const QSize size = this->size();
        const auto within = [&room, &size](QPoint at) {
            at.setX(std::clamp(at.x(), room.left(), std::max(room.left(), room.right() + 1 - size.width())));
            at.setY(std::clamp(at.y(), room.top(), std::max(room.top(), room.bottom() + 1 - size.height())));
            return QRect(at, size);
        };
        const QRect places[] = {
            within({anchor.left(), anchor.bottom() + 3}),
            within({anchor.left(), anchor.top() - size.height() - 2}),
            within({anchor.right() + 3, anchor.top()}),
            within({anchor.left() - size.width() - 2, anchor.top()}),
        };
        const std::vector<QRect> controls = ControlsANoticeMayHide(owner, field);
        const auto free = [&](const QRect& place) {
            return !place.intersects(anchor) && !place.intersects(keyboard) &&
                   HiddenArea(place, controls) == 0;
        };
        for (const QRect& place : places)
            if (free(place)) return ShowAt(place, text);
        // None beside the field is free: the free room of the window nearest to it, so that it hides nothing
        // the user goes to next.
        std::optional<QRect> nearest;
        long long nearestDistance = 0;
        for (int y = room.top(); y + size.height() <= room.bottom() + 1; y += 8) {
            for (int x = room.left(); x + size.width() <= room.right() + 1; x += 8) {
                const QRect place(QPoint(x, y), size);
                if (!free(place)) continue;
                const long long dx =
                    std::max({0, anchor.left() - place.right(), place.left() - anchor.right()});
                const long long dy =
                    std::max({0, anchor.top() - place.bottom(), place.top() - anchor.bottom()});
                const long long distance = dx * dx + dy * dy;
                if (!nearest || distance < nearestDistance) {
                    nearest = place;
                    nearestDistance = distance;
                }
            }
        }
        if (nearest) return ShowAt(*nearest, text);
        // A small dialog full of controls has no free room: it gains a message line under its controls, the
        // notice's own, for as long as the notice stands.
        if (const std::optional<QRect> line = MessageLine(owner)) return ShowAt(*line, text);
        QRect best = places[0];
        long long least = -1;
        // A place over the field itself, or over the field with the keyboard, hides what the user types:
        // taken only when every place is.
        for (const bool overTyping : {false, true}) {
            for (const QRect& place : places) {
                if (!overTyping && (place.intersects(anchor) || place.intersects(keyboard))) continue;
                const long long hidden = HiddenArea(place, controls);
                if (least < 0 || hidden < least) {
                    best = place;
                    least = hidden;
                }
                if (hidden == 0) break;
            }
            if (least >= 0) break;
        }
        ShowAt(best, text);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The field hidden, alone or with what holds it (a page of tabs left, a panel closed).
        if (watched == field_ && event->type() == QEvent::Hide) hide();
        // The page that holds the field scrolled.
        if (event->type() == QEvent::Move &&
            std::any_of(pages_.begin(), pages_.end(),
                        [watched](const QPointer<QWidget>& p) { return p == watched; }))
            hide();
        if (watched == parent()) {
            switch (event->type()) {
                case QEvent::Resize:
                    // The window growing by the notice's own message line, or back.
                    if (grownBy_ > 0 && static_cast<QResizeEvent*>(event)->size() == grownSize_) break;
                    hide();
                    break;
                case QEvent::Move:
                    // The window rising for the notice's own message line.
                    if (risenTo_ && static_cast<QMoveEvent*>(event)->pos() == *risenTo_) break;
                    hide();
                    break;
                case QEvent::Hide:
                case QEvent::WindowDeactivate:
                    hide();
                    break;
                default:
                    break;
            }
        }
        return QLabel::eventFilter(watched, event);
    }

  protected:
    void hideEvent(QHideEvent* event) override {
        QLabel::hideEvent(event);
        TakeMessageLineBack();
    }

  private:
    // The window `owner` grown at its foot by a line as tall as the notice at the window's width, which its
    // layout keeps free; where the notice stands then. None for a window that cannot grow so: the main
    // window, a window without a layout, maximised, or with no room below it on its screen.
    std::optional<QRect> MessageLine(QWidget& owner) {
        QLayout* layout = owner.layout();
        if (!layout || !owner.isWindow() || owner.isMaximized() || owner.isFullScreen() ||
            owner.inherits("QMainWindow"))
            return std::nullopt;
        if (grownBy_ > 0) {
            // The line the window has already: the next notice stands there too.
            const int width = std::max(40, grownSize_.width() - margins_.left() - margins_.right());
            setMinimumWidth(width);
            setMaximumWidth(width);
            resize(width, grownBy_ - 4);
            return QRect(QPoint(margins_.left(), grownSize_.height() - margins_.bottom() - grownBy_ + 2),
                         QSize(width, grownBy_ - 4));
        }
        const QMargins margins = layout->contentsMargins();
        const int width = std::max(40, owner.width() - margins.left() - margins.right());
        const int height = hasHeightForWidth() ? heightForWidth(width) : sizeHint().height();
        const int grow = height + 4;
        const QScreen* screen = owner.screen();
        if (!screen) return std::nullopt;
        const QRect available = screen->availableGeometry();
        // Without room below the window on its screen, the window rises by the line, where it has room above.
        const int rise = std::max(0, owner.frameGeometry().bottom() + grow - available.bottom());
        if (rise > 0 && owner.frameGeometry().top() - rise < available.top()) return std::nullopt;
        const int top = owner.height() - margins.bottom();
        if (rise > 0) {
            risenFrom_ = owner.pos();
            risenTo_ = owner.pos() - QPoint(0, rise);
            owner.move(*risenTo_);
        }
        fixedHeight_ = owner.minimumHeight() == owner.maximumHeight();
        grownBy_ = grow;
        margins_ = margins;
        grownSize_ = QSize(owner.width(), owner.height() + grow);
        layout->setContentsMargins(margins.left(), margins.top(), margins.right(), margins.bottom() + grow);
        if (fixedHeight_)
            owner.setFixedHeight(grownSize_.height());
        else
            owner.resize(grownSize_);
        setMinimumWidth(width);
        setMaximumWidth(width);
        resize(width, height);
        return QRect(QPoint(margins.left(), top + 2), QSize(width, height));
    }

    void TakeMessageLineBack() {
        if (grownBy_ == 0) return;
        auto* owner = parentWidget();
        const int grew = std::exchange(grownBy_, 0);
        if (!owner) return;
        if (QLayout* layout = owner->layout()) layout->setContentsMargins(margins_);
        if (fixedHeight_)
            owner->setFixedHeight(owner->height() - grew);
        else
            owner->resize(owner->width(), std::max(1, owner->height() - grew));
        if (risenTo_) {
            if (owner->pos() == *risenTo_) owner->move(risenFrom_);
            risenTo_.reset();
        }
    }

    void ShowAt(const QRect& place, const QString& text) {
        move(place.topLeft());
        show();
        raise();
        // Time to read it: a few seconds, more for a longer text.
        timer_.start(std::clamp(3000 + 60 * static_cast<int>(text.size()), 4000, 15000));
    }

    // The text with a break allowed between the characters of a word too long for a line (a pasted text
    // named whole): the label breaks lines between words only, and would let such a word run past its
    // edge. The breaks have no width.
    static QString BreakableText(const QString& text) {
        constexpr qsizetype kLongWord = 24;
        QString out;
        for (qsizetype i = 0; i < text.size();) {
            qsizetype end = i;
            while (end < text.size() && !text[end].isSpace()) ++end;
            if (end == i) {
                out += text[i++];
                continue;
            }
            const bool longWord = end - i > kLongWord;
            for (; i < end; ++i) {
                out += text[i];
                // Never inside a pair of surrogates or before a mark that goes with its letter.
                if (longWord && i + 1 < end && !text[i + 1].isLowSurrogate() && !text[i + 1].isMark())
                    out += QChar(0x200B);
            }
        }
        return out;
    }

    QTimer timer_;
    QPointer<QWidget> field_;
    std::vector<QPointer<QWidget>> pages_;
    // The message line the window gained for the notice: its height, the layout's margins before it, the
    // size the window grew to, and whether its height was fixed.
    int grownBy_ = 0;
    QMargins margins_;
    QSize grownSize_;
    bool fixedHeight_ = false;
    // Where the window stood before it rose for the line, and where it rose to.
    QPoint risenFrom_;
    std::optional<QPoint> risenTo_;
};

// The field a notice is about, as the user sees it: the cell being typed into where a grid has the
// keyboard itself, else the whole field.
QRect NoticeAnchor(QWidget& field) {
    if (auto* view = qobject_cast<QAbstractItemView*>(&field); view && view->currentIndex().isValid()) {
        const QRect cell = view->visualRect(view->currentIndex()).intersected(view->viewport()->rect());
        if (!cell.isEmpty()) return {view->viewport()->mapToGlobal(cell.topLeft()), cell.size()};
    }
    return {field.mapToGlobal(QPoint(0, 0)), field.size()};
}

QMessageBox::StandardButton StandardOf(MsgButton button) {
    switch (button) {
        case MsgButton::Yes:
            return QMessageBox::Yes;
        case MsgButton::No:
            return QMessageBox::No;
        case MsgButton::OK:
            return QMessageBox::Ok;
        case MsgButton::Cancel:
            return QMessageBox::Cancel;
        case MsgButton::Abort:
            return QMessageBox::Abort;
        case MsgButton::Retry:
            return QMessageBox::Retry;
        case MsgButton::Ignore:
            return QMessageBox::Ignore;
        case MsgButton::NoToAll:
            return QMessageBox::NoToAll;
        case MsgButton::YesToAll:
            return QMessageBox::YesToAll;
        case MsgButton::Help:
            return QMessageBox::Help;
        default:
            return QMessageBox::NoButton;
    }
}

void Pump() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

// Room in a window's frame for the icon and the buttons beside its caption.
constexpr int kFrameButtonsWidth = 120;

// A window made without Cancel must not be cancelled by Escape or its close box either.
class ProgressDialog final : public QProgressDialog {
  public:
    ProgressDialog(const QString& text, bool cancellable, int max, QWidget* parent)
        : QProgressDialog(text, cancellable ? QObject::tr("Cancel") : QString(), 0, std::max(max, 0), parent),
          cancellable_(cancellable) {}

    void reject() override {
        if (cancellable_) cancel();
    }

  protected:
    void closeEvent(QCloseEvent* event) override {
        if (cancellable_) {
            QProgressDialog::closeEvent(event);
        } else {
            event->ignore();
        }
    }

  private:
    bool cancellable_;
};

class QtProgress final : public IProgress {
  public:
    QtProgress(QWidget* parent, const std::string& caption, const std::string& text, int max,
               bool cancellable)
        : dialog_(new ProgressDialog(Q(DisplayText(text)), cancellable, max, parent)),
          max_(std::max(max, 0)),
          cancellable_(cancellable) {
        dialog_->setWindowTitle(Q(caption));
        // As wide as its caption in the frame (where the program's name follows it) and the frame's
        // buttons: a window sized to a short label cuts its own title down to a few letters.
        QFont titleFont = dialog_->font();
        titleFont.setBold(true);
        QString title = Q(caption);
        if (!QGuiApplication::applicationDisplayName().isEmpty())
            title += QStringLiteral(" \u2014 ") + QGuiApplication::applicationDisplayName();
        dialog_->setMinimumWidth(QFontMetrics(titleFont).horizontalAdvance(title) + kFrameButtonsWidth);
        dialog_->setWindowModality(Qt::ApplicationModal);
        dialog_->setAutoClose(false);
        dialog_->setAutoReset(false);
        dialog_->setMinimumDuration(0);
        dialog_->setValue(0);
        dialog_->show();
        Pump();
    }
    ~QtProgress() override { Close(); }

    void SetPosition(int position) override {
        position_ = max_ > 0 ? std::clamp(position, 0, max_) : position;
        if (dialog_) dialog_->setValue(position_);
        Pump();
    }
    void Step(int by) override { SetPosition(position_ + by); }
    void SetText(const std::string& text) override {
        if (dialog_) dialog_->setLabelText(Q(DisplayText(text)));
        Pump();
    }
    void SetMax(int max) override {
        max_ = std::max(max, 0);
        if (dialog_) dialog_->setMaximum(max_);
        Pump();
    }
    int Position() const override { return position_; }
    bool Cancelled() override {
        Pump();
        return cancellable_ && dialog_ && dialog_->wasCanceled();
    }
    void Close() override {
        if (!dialog_) return;
        dialog_->hide();
        delete dialog_.data();
    }

  private:
    QPointer<ProgressDialog> dialog_;
    int max_;
    int position_ = 0;
    bool cancellable_;
};

}  // namespace

QtPrompt::QtPrompt(std::string appTitle, QWidget* mainWindow)
    : appTitle_(std::move(appTitle)), mainWindow_(mainWindow) {}

QWidget* QtPrompt::Parent() const {
    // A box stands over a window the user sees. The dialog whose OK started the work that failed (a save's)
    // is hidden by then, yet stays the active window until the desktop hands the focus back: a box over it
    // stood where that dialog had been, or, for one never placed, at the screen's corner.
    for (QWidget* w : {QApplication::activeModalWidget(), QApplication::activeWindow(), mainWindow_.data()})
        if (w && w->isVisible()) return w;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->isVisible() && top->isWindow() && !top->windowFlags().testFlag(Qt::Popup) &&
            !top->windowFlags().testFlag(Qt::ToolTip))
            return top;
    return nullptr;
}

std::string QtPrompt::AppTitle() const {
    return appTitle_.empty() ? QGuiApplication::applicationDisplayName().toStdString() : appTitle_;
}

ModalResult QtPrompt::ShowBox(const std::string& text, const std::string& caption, MsgKind kind,
                              MsgButton buttons, MsgButton defaultButton) {
    if (buttons == MsgButton::None) buttons = MsgButton::OK;
    QMessageBox box(Parent());
    box.setIcon(IconOf(kind));
    box.setWindowTitle(Q(caption));
    // Labels and file names from the tables may hold '<' and '&'; never guess rich text.
    box.setTextFormat(Qt::PlainText);
    box.setText(Q(DisplayText(text)));
    std::vector<std::pair<QAbstractButton*, MsgButton>> made;
    for (MsgButton b : kButtonOrder) {
        if (!Has(buttons, b)) continue;
        // Qt has no plain "All" button.
        QAbstractButton* widget = b == MsgButton::All
                                      ? box.addButton(QObject::tr("&All"), QMessageBox::YesRole)
                                      : box.addButton(StandardOf(b));
        made.emplace_back(widget, b);
    }
    const auto widgetOf = [&made](MsgButton b) -> QAbstractButton* {
        for (const auto& [widget, button] : made) {
            if (button == b) return widget;
        }
        return nullptr;
    };
    if (auto* def = qobject_cast<QPushButton*>(widgetOf(defaultButton))) box.setDefaultButton(def);
    if (QAbstractButton* escape = widgetOf(EscapeButtonFor(buttons))) box.setEscapeButton(escape);

    ArrowCursor cursor;
    box.exec();
    const QAbstractButton* clicked = box.clickedButton();
    for (const auto& [widget, button] : made) {
        if (widget == clicked) return ResultOf(button);
    }
    return ModalResult::Cancel;
}

ModalResult QtPrompt::MessageDlg(const std::string& text, MsgKind kind, MsgButton buttons,
                                 MsgButton defaultButton) {
    if (defaultButton == MsgButton::None) defaultButton = DefaultButtonFor(buttons);
    return ShowBox(text, MessageDlgCaption(kind, AppTitle()), kind, buttons, defaultButton);
}

ModalResult QtPrompt::MessageBox(const std::string& text, const std::string& caption, MsgKind kind,
                                 MsgButton buttons) {
    return ShowBox(text, caption.empty() ? AppTitle() : caption, kind, buttons, FirstButtonFor(buttons));
}

void QtPrompt::ShowMessage(const std::string& text) {
    ShowBox(text, AppTitle(), MsgKind::Custom, MsgButton::OK, MsgButton::OK);
}

void QtPrompt::Beep() { QApplication::beep(); }

void QtPrompt::Notice(const std::string& text, MsgKind kind) {
    QApplication::beep();
    QWidget* field =
        noticeField && noticeField->isVisible() ? noticeField.data() : QApplication::focusWidget();
    QWidget* window = field ? field->window() : Parent();
    if (!window) return;
    auto* notice = window->findChild<NoticeWindow*>(NoticeWindow::kName, Qt::FindDirectChildrenOnly);
    if (!notice) notice = new NoticeWindow(*window);
    notice->Tell(Q(DisplayText(text)), kind,
                 field ? NoticeAnchor(*field) : QRect(window->mapToGlobal(QPoint(0, 0)), window->size()),
                 field);
}

bool QtPrompt::InputQuery(const std::string& caption, const std::string& prompt, std::string& value,
                          bool password) {
    QInputDialog dialog(Parent());
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setWindowTitle(Q(caption));
    dialog.setLabelText(Q(prompt));
    dialog.setTextValue(Q(value));
    dialog.setTextEchoMode(password ? QLineEdit::Password : QLineEdit::Normal);
    ArrowCursor cursor;
    if (dialog.exec() != QDialog::Accepted) return false;
    value = dialog.textValue().toStdString();
    return true;
}

std::optional<std::filesystem::path> QtPrompt::FileName(const FileDialog& d, bool save) {
    QFileDialog dialog(Parent(), Q(d.caption), Q(d.dir));
    // Qt's own dialog matches the filters without regard to case, as file names are looked up
    // everywhere; a desktop's native one may not.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(!save && d.fileMustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    if (save && !d.overwritePrompt) dialog.setOption(QFileDialog::DontConfirmOverwrite);
    QStringList filters;
    for (const auto& f : QtNameFilters(d.filter)) filters << Q(f);
    if (!filters.isEmpty()) {
        dialog.setNameFilters(filters);
        if (d.filterIndex >= 1 && d.filterIndex <= filters.size())
            dialog.selectNameFilter(filters[d.filterIndex - 1]);
    }
    if (const std::string ext = NormalizeExtension(d.defaultExt); !ext.empty())
        dialog.setDefaultSuffix(Q(ext));
    if (!d.fileName.empty()) dialog.selectFile(Q(d.fileName));

    ArrowCursor cursor;
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty()) return std::nullopt;
    return std::filesystem::path(chosen.first().toStdString());
}

std::optional<std::filesystem::path> QtPrompt::OpenFileName(const FileDialog& dialog) {
    return FileName(dialog, false);
}

std::optional<std::filesystem::path> QtPrompt::SaveFileName(const FileDialog& dialog) {
    return FileName(dialog, true);
}

std::optional<std::filesystem::path> QtPrompt::SelectDirectory(const std::string& caption,
                                                               const std::filesystem::path& start) {
    QFileDialog dialog(Parent(), Q(caption), Q(start));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    ArrowCursor cursor;
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty()) return std::nullopt;
    return std::filesystem::path(chosen.first().toStdString());
}

std::unique_ptr<IProgress> QtPrompt::CreateProgress(const std::string& caption, const std::string& text,
                                                    int max, bool cancellable) {
    return std::make_unique<QtProgress>(Parent(), caption, text, max, cancellable);
}

NoticeField::NoticeField(QWidget& field) : previous_(noticeField) { noticeField = &field; }

NoticeField::~NoticeField() { noticeField = previous_; }

ModalResult QtPrompt::RunModal(IModalForm& form) {
    auto* dialog = dynamic_cast<QDialog*>(&form);
    if (!dialog)
        throw std::logic_error("the form " + form.FormName() +
                               " is not a dialog and cannot be shown modally");
    ArrowCursor cursor;
    const int result = dialog->exec();
    return result > 0 ? static_cast<ModalResult>(result) : ModalResult::Cancel;
}

}  // namespace qor::ui
