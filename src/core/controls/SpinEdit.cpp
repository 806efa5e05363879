/*
 * Builds a number field with up and down buttons from three layers: a button that repeats while
 * held, a pair of them, and a line edit that holds the pair. A step travels from the button's
 * spinClick through upClick or downClick to the edit, which asks its logic object to change the
 * number. The logic and the edit each keep the text and update each other, and Sync ends that
 * exchange once both agree. Typed keys and pasted text are checked character by character against
 * the logic before they go in.
 */
#include "core/controls/SpinEdit.h"

#include <qdrawutil.h>

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLocale>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <algorithm>

#include "core/forms/FieldBoxes.h"
#include "platform/ui/Prompt.h"
#include "platform/ui/QtPrompt.h"

namespace qor::core {

// The 9 x 6 arrow of a spin button: the up arrow's tip at the top, the down arrow's at the bottom.
QImage ArrowGlyph(bool up) {
    QImage img(9, 6, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    for (int row = 0; row < 5; ++row) {
        // `row` counts from the arrow's wide base (9 pixels) to its tip (1 pixel).
        const int y = up ? 5 - row : row;
        // Each line loses a pixel at both ends: row 0 fills x 0 to 8, row 4 only x 4. Five lines
        // in a height of six leave one blank, at the top for the up arrow and at the bottom for
        // the down arrow.
        for (int x = row; x < 9 - row; ++x) img.setPixel(x, y, qRgb(0, 0, 0));
    }
    return img;
}

// --- TMyTimerSpeedButton ---------------------------------------------------------------------------------

TMyTimerSpeedButton::TMyTimerSpeedButton(QWidget* parent) : QAbstractButton(parent) {
    // Pressing the button must not take the keyboard from the field it serves; Pressed decides
    // where the focus goes.
    setFocusPolicy(Qt::NoFocus);
    connect(&timer_, &QTimer::timeout, this, &TMyTimerSpeedButton::RepeatTick);
    // A click counts as a step of its own, so a button held down gives one step for each tick and
    // another when it is released over the button.
    connect(this, &QAbstractButton::clicked, this, &TMyTimerSpeedButton::spinClick);
}

void TMyTimerSpeedButton::RepeatTick() {
    // Each tick sets the wait before the next one, which lets the pace change while the button is
    // held.
    timer_.setInterval(pace_.Tick());
    // With the mouse dragged off the button it is no longer down: the timer runs on without steps,
    // and they resume when the mouse comes back.
    if (isDown()) {
        try {
            emit spinClick();
        } catch (...) {
            // A step that throws would otherwise throw again at every tick, so the repeat ends
            // before the exception goes on.
            timer_.stop();
            throw;
        }
    }
}

void TMyTimerSpeedButton::mousePressEvent(QMouseEvent* event) {
    // The base class goes first because it sets the down state tested next; a press it does not
    // take, such as the right button, starts no repeat.
    QAbstractButton::mousePressEvent(event);
    if (AllowRepeat && isDown()) {
        timer_.setInterval(pace_.Start());
        timer_.start();
    }
}

void TMyTimerSpeedButton::mouseReleaseEvent(QMouseEvent* event) {
    // Stopped before the base class emits clicked, so that no tick arrives while a handler of that
    // click is still running, for instance one showing a message.
    timer_.stop();
    QAbstractButton::mouseReleaseEvent(event);
}

void TMyTimerSpeedButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QBrush face = palette().button();
    qDrawWinButton(&p, rect(), palette(), isDown(), &face);
    const int shift = isDown() ? 1 : 0;
    if (!Glyph.isNull())
        p.drawImage(QPoint((width() - Glyph.width()) / 2 + shift, (height() - Glyph.height()) / 2 + shift),
                    Glyph);
    if (DrawFocusRect) {
        QStyleOptionFocusRect f;
        f.initFrom(this);
        f.rect = rect().adjusted(3, 3, -3, -3).translated(isDown() ? 2 : 0, isDown() ? 2 : 0);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &f, &p, this);
    }
}

// --- TMySpinButton ----------------------------------------------------------------------------------------

TMySpinButton::TMySpinButton(QWidget* parent)
    : QWidget(parent),
      up_(new TMyTimerSpeedButton(this)),
      down_(new TMyTimerSpeedButton(this)),
      focused_(up_) {
    setFocusPolicy(Qt::NoFocus);  // not a tab stop unless the form makes it one
    up_->Glyph = ArrowGlyph(true);
    down_->Glyph = ArrowGlyph(false);
    connect(up_, &TMyTimerSpeedButton::spinClick, this, &TMySpinButton::upClick);
    connect(down_, &TMyTimerSpeedButton::spinClick, this, &TMySpinButton::downClick);
    // pressed comes before clicked, so the keyboard focus has been moved by the time the step is
    // made.
    connect(up_, &QAbstractButton::pressed, this, [this] { Pressed(up_); });
    connect(down_, &QAbstractButton::pressed, this, [this] { Pressed(down_); });
    resize(20, 25);
}

void TMySpinButton::SetUpGlyph(const QImage& glyph) {
    // A null image brings the built-in arrow back, so the button is not left blank.
    up_->Glyph = glyph.isNull() ? ArrowGlyph(true) : glyph;
    up_->update();
}

void TMySpinButton::SetDownGlyph(const QImage& glyph) {
    down_->Glyph = glyph.isNull() ? ArrowGlyph(false) : glyph;
    down_->update();
}

// Remembers the pressed half for the Space key and the focus frame, which matters only when the
// pair is a tab stop. Then the focus goes to FocusControl if that can take it and lacks it, or
// else to the pair itself if it is a tab stop.
void TMySpinButton::Pressed(TMyTimerSpeedButton* button) {
    if (focusPolicy() & Qt::TabFocus) {
        if (button != focused_) {
            focused_->DrawFocusRect = false;
            focused_->update();
            focused_ = button;
        }
        focused_->DrawFocusRect = hasFocus();
    }
    if (FocusControl && (FocusControl->focusPolicy() & Qt::TabFocus) && FocusControl->isEnabled() &&
        !FocusControl->hasFocus())
        FocusControl->setFocus(Qt::MouseFocusReason);
    else if ((focusPolicy() & Qt::TabFocus) && isEnabled() && !hasFocus())
        setFocus(Qt::MouseFocusReason);
}

void TMySpinButton::resizeEvent(QResizeEvent*) {
    const int w = std::max(15, width());
    const int h = height();
    up_->setGeometry(0, 0, w, h / 2);
    const int upH = up_->height();
    // The halves share one pixel row so their borders do not double. At a height of 25 the upper
    // takes 0 to 11 and the lower starts at 11 with a height of 14, ending flush with the bottom.
    down_->setGeometry(0, upH - 1, w, h - upH + 1);
}

void TMySpinButton::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Space:
            focused_->click();
            break;
        case Qt::Key_Up:
            focused_ = up_;
            up_->click();
            break;
        case Qt::Key_Down:
            focused_ = down_;
            down_->click();
            break;
        default:
            // The base class ignores keys it does not use, so they reach the parent; the return
            // keeps the accept below from swallowing them.
            QWidget::keyPressEvent(event);
            return;
    }
    event->accept();
}

void TMySpinButton::focusInEvent(QFocusEvent* event) {
    focused_->DrawFocusRect = true;
    focused_->update();
    QWidget::focusInEvent(event);
}

void TMySpinButton::focusOutEvent(QFocusEvent* event) {
    focused_->DrawFocusRect = false;
    focused_->update();
    QWidget::focusOutEvent(event);
}

// --- TQorSpinEdit -----------------------------------------------------------------------------------------

TQorSpinEdit::TQorSpinEdit(QWidget* parent) : QLineEdit(parent), button_(new TMySpinButton(this)) {
    // Pressing either half puts the keyboard in this edit.
    button_->FocusControl = this;
    HoldsNoField(*this);  // a number, stored as one
    button_->resize(15, 11);
    // Set before the first Sync and before any text can change, so no change in the logic is
    // missed by the edit.
    logic_.OnChange = [this] { Sync(); };
    // Typed or set by a form, the edit's text is the logic's.
    connect(this, &QLineEdit::textChanged, this,
            [this](const QString& t) { logic_.SetText(t.toStdString()); });
    connect(button_, &TMySpinButton::upClick, this, &TQorSpinEdit::UpClick);
    connect(button_, &TMySpinButton::downClick, this, &TQorSpinEdit::DownClick);
    // Keeps the digits clear of the button: its width of 15 plus the 2 pixels PlaceButton leaves
    // at the right edge.
    setTextMargins(0, 0, 15 + 2, 0);
    setMinimumHeight(MinimumEditHeight());
    PlaceButton();
    Sync();
}

// Text height, a quarter of the smaller of the field's and the application's font heights, and 6
// pixels for the borders: two heights of 16 give 16 + 4 + 6 = 26.
int TQorSpinEdit::MinimumEditHeight() const {
    const int charHeight = QFontMetrics(font()).height();
    const int systemHeight = QFontMetrics(QApplication::font()).height();
    return charHeight + std::min(charHeight, systemHeight) / 4 + 4 + 2;
}

void TQorSpinEdit::PlaceButton() {
    const int bw = button_->width();
    // An edit 100 wide and 26 high puts a button of 15 at x 83 with a height of 24. The height
    // never falls below 1, even in an edit squeezed flat.
    button_->setGeometry(width() - bw - 2, 1, bw, std::max(1, height() - 2));
}

// The callback captures this edit, so it is cut before the members and the base class are
// destroyed.
TQorSpinEdit::~TQorSpinEdit() { logic_.OnChange = nullptr; }

void TQorSpinEdit::Sync() {
    const QString t = QString::fromStdString(logic_.Text());
    // The comparison breaks the circle: setText raises textChanged, which calls SetText on the
    // logic, which may call back here. It also spares the cursor position when nothing differs.
    if (text() != t) setText(t);
}

std::int32_t TQorSpinEdit::Value() { return logic_.Value(); }

void TQorSpinEdit::SetValue(std::int64_t value) { logic_.SetValue(value); }

void TQorSpinEdit::SetLeadingZeros(std::int32_t n) { logic_.SetLeadingZeros(n); }

void TQorSpinEdit::SetShowHex(bool on) { logic_.SetShowHex(on); }

void TQorSpinEdit::SetLinkSpinUpper(TQorSpinEdit* upper) {
    // Linking to itself, to null or to an edit the logic refuses ends with no link at all; an
    // earlier link is dropped too. That keeps upper_ and the logic in step.
    if (upper == this || !logic_.SetLinkSpinUpper(upper ? &upper->logic_ : nullptr)) {
        logic_.SetLinkSpinUpper(nullptr);
        upper_ = nullptr;
        return;
    }
    upper_ = upper;
}

void TQorSpinEdit::UpClick() {
    // Read-only is a state of the line edit, so it is copied to the logic just before each step. A
    // step the logic turns down is answered with a beep.
    logic_.SetReadOnly(isReadOnly());
    if (!logic_.UpClick()) ui::Prompt().Beep();
}

void TQorSpinEdit::DownClick() {
    logic_.SetReadOnly(isReadOnly());
    if (!logic_.DownClick()) ui::Prompt().Beep();
}

// The order matters: arrows step the number, paste and cut have their own rules, and what remains
// is checked as typed text. One refused character stops the whole key event, so the line edit
// never sees it.
void TQorSpinEdit::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Up) {
        UpClick();
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Down) {
        DownClick();
        event->accept();
        return;
    }
    if (event->matches(QKeySequence::Paste)) {
        PasteAsTyped();
        event->accept();
        return;
    }
    if (event->matches(QKeySequence::Cut)) {
        if (logic_.EditorEnabled() && !isReadOnly())
            QLineEdit::keyPressEvent(event);
        else
            event->accept();
        return;
    }
    const QString typed = event->text();
    if (!typed.isEmpty() && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        const char32_t separator = DecimalSeparator();
        for (QChar c : typed) {
            if (!logic_.IsValidChar(c.unicode(), separator)) {
                // Told, and the entry refused whole as the field is left: the other keys alone would make
                // another number.
                const std::string why = logic_.RefusedCharactersMessage(typed.toStdString());
                ui::Prompt().Notice(why, ui::MsgKind::Warning);
                RefuseEntryKey(*this, typed, why);
                event->accept();
                return;
            }
        }
    }
    QLineEdit::keyPressEvent(event);
}

char32_t TQorSpinEdit::DecimalSeparator() {
    const QString sep = QLocale().decimalPoint();
    // Falls back to a point when the locale names no separator; of a longer one, the first
    // character counts.
    return sep.isEmpty() ? U'.' : sep.at(0).unicode();
}

void TQorSpinEdit::PasteAsTyped() {
    if (!logic_.EditorEnabled() || isReadOnly()) return;
    // The pasted characters go in as if typed one by one: those a key could not type are left out, and
    // said, while the field keeps the keyboard.
    const char32_t separator = DecimalSeparator();
    QString taken, refused;
    for (const QChar c : QGuiApplication::clipboard()->text()) {
        if (c.unicode() < 0x20) continue;  // line ends and tabs of a copied cell
        (logic_.IsValidChar(c.unicode(), separator) ? taken : refused) += c;
    }
    // insert replaces the selection, so it is skipped when nothing usable was pasted and the
    // selected digits stay. If the logic refuses x, pasting 1x2 inserts 12 and reports x.
    if (!taken.isEmpty()) insert(taken);
    if (!refused.isEmpty()) {
        const std::string why = logic_.RefusedCharactersMessage(refused.toStdString());
        ui::Prompt().Notice(why, ui::MsgKind::Warning);
        RefuseEntryKey(*this, refused, why);
    }
}

// Compares the shortcut shown after the tab, as in "Paste\tCtrl+V", with each of the platform's
// bindings for the key. The label is left out because it is translated; an action showing no
// shortcut matches nothing.
bool IsStandardAction(const QAction& action, QKeySequence::StandardKey key) {
    const QString text = action.text();
    const qsizetype tab = text.indexOf('\t');
    if (tab < 0) return false;
    const QString shortcut = text.mid(tab + 1);
    for (const QKeySequence& k : QKeySequence::keyBindings(key))
        if (k.toString(QKeySequence::NativeText) == shortcut) return true;
    return false;
}

QMenu* TQorSpinEdit::CreateContextMenu() {
    QMenu* menu = createStandardContextMenu();
    // The standard actions carry no names; their shortcut, shown after a tab, tells them apart.
    for (QAction* a : menu->actions()) {
        if (IsStandardAction(*a, QKeySequence::Paste)) {
            // The menu's paste goes in as Ctrl+V's does.
            QObject::disconnect(a, &QAction::triggered, nullptr, nullptr);
            connect(a, &QAction::triggered, this, &TQorSpinEdit::PasteAsTyped);
        }
        // The same condition that PasteAsTyped and the cut key test, so the menu offers nothing
        // the keyboard would refuse.
        if (!logic_.EditorEnabled() || isReadOnly())
            if (IsStandardAction(*a, QKeySequence::Paste) || IsStandardAction(*a, QKeySequence::Cut))
                a->setEnabled(false);
    }
    return menu;
}

void TQorSpinEdit::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = CreateContextMenu();
    // popup returns while the menu is still open, so the menu has to delete itself on closing.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void TQorSpinEdit::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    // Arriving by keyboard selects the number for overtyping; with the left button down the click
    // places the cursor instead.
    if (!(QApplication::mouseButtons() & Qt::LeftButton)) selectAll();
}

void TQorSpinEdit::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    // Exit runs on every loss of focus, read-only or not; only the notice depends on a message
    // being returned and the field being editable.
    if (const std::string limited = logic_.Exit(); !limited.empty() && !isReadOnly()) {
        // The keyboard has gone on; the notice stands by the field it speaks of.
        ui::NoticeField about(*this);
        ui::Prompt().Notice(limited, ui::MsgKind::Warning);
    }
}

void TQorSpinEdit::resizeEvent(QResizeEvent* event) {
    QLineEdit::resizeEvent(event);
    // The minimum height is the layout's to keep: resizing here would fight it and leave the buttons
    // where they were made, over the first digit.
    PlaceButton();
}

void TQorSpinEdit::changeEvent(QEvent* event) {
    QLineEdit::changeEvent(event);
    // A new font changes the text height, so the minimum is worked out again; any resize that
    // follows places the button through resizeEvent.
    if (event->type() == QEvent::FontChange) setMinimumHeight(MinimumEditHeight());
}

}  // namespace qor::core
