// The program's time-of-day field.
#include "core/controls/QorHHMM.h"

#include <QApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QFont>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QTimer>
#include <algorithm>

#include "core/TypedText.h"
#include "core/controls/SpinEdit.h"
#include "core/forms/TypedTextGuard.h"
#include "platform/ui/Prompt.h"

namespace qor::core {

namespace {

int ReadNumber(const QString& text) {
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    return ok ? value : 0;
}

// The field's text as a number: its digits alone (blanks around them aside), empty when it holds none; -1
// when it holds anything else.
int WholeNumber(const QString& text) {
    const QString digits = text.trimmed();
    for (const QChar c : digits)
        if (c < '0' || c > '9') return -1;
    return digits.isEmpty() ? 0 : digits.toInt();
}

// A number up to `maximum`, whose keys all stand as typed (a time typed "12:6O" whole, up to its five
// characters): the time is checked whole as the keyboard leaves it and at its window's OK.
QLineEdit* MakeField(QWidget* parent) {
    auto* field = new QLineEdit(parent);
    field->setFrame(false);
    HoldWhole(*field, 5);
    QFont font = field->font();
    font.setPointSize(10);
    font.setBold(true);
    field->setFont(font);
    field->setAlignment(Qt::AlignRight);
    field->setBackgroundRole(QPalette::Base);
    return field;
}

}  // namespace

TQorHHMM::TQorHHMM(QWidget* parent) : QFrame(parent) {
    setFrameStyle(QFrame::Box | QFrame::Plain);
    setLineWidth(1);
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
    setFixedSize(80, 25);

    hour_ = MakeField(this);
    colon_ = new QLabel(" :", this);
    QFont colonFont = colon_->font();
    colonFont.setPointSize(8);
    colonFont.setBold(true);
    colon_->setFont(colonFont);
    minute_ = MakeField(this);
    upDown_ = new TMySpinButton(this);
    upDown_->setFixedWidth(15);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(1, 1, 1, 1);
    row->setSpacing(0);
    row->addWidget(hour_, 2);
    row->addWidget(colon_);
    row->addWidget(minute_, 2);
    row->addWidget(upDown_);

    active_ = hour_;
    for (QLineEdit* field : {hour_, minute_}) {
        field->installEventFilter(this);
        connect(field, &QLineEdit::textChanged, this, [this, field] { Changed(field); });
    }
    connect(upDown_, &TMySpinButton::upClick, this, [this] { Step(+1, true); });
    connect(upDown_, &TMySpinButton::downClick, this, [this] { Step(-1, true); });
    SetHour(12);
    SetMinute(0);
}

TQorHHMM::~TQorHHMM() = default;

int TQorHHMM::Hour() const { return ReadNumber(hour_->text()); }
int TQorHHMM::Minute() const { return ReadNumber(minute_->text()); }

void TQorHHMM::SetHour(int hour) {
    const QSignalBlocker quiet(hour_);
    hour_->setText(QString::asprintf("%2d", std::clamp(hour, 0, 23)));
}

void TQorHHMM::SetMinute(int minute) {
    const QSignalBlocker quiet(minute_);
    minute_->setText(QString::asprintf("%2.2d", std::clamp(minute, 0, 59)));
}

void TQorHHMM::SetTimeInMinutes(int minutes) {
    minutes = std::clamp(minutes, 0, 24 * 60 - 1);
    SetHour(minutes / 60);
    SetMinute(minutes % 60);
}

bool TQorHHMM::eventFilter(QObject* watched, QEvent* event) {
    auto* field = qobject_cast<QLineEdit*>(watched);
    if (field != hour_ && field != minute_) return QFrame::eventFilter(watched, event);
    switch (event->type()) {
        case QEvent::FocusIn:
            Enter(field);
            break;
        case QEvent::FocusOut: {
            const auto reason = static_cast<QFocusEvent*>(event)->reason();
            // A notice or a menu over the window, or another window taking the keyboard, leaves the user in
            // the field.
            if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
                Left(field, QApplication::focusWidget());
            break;
        }
        case QEvent::KeyPress: {
            // The colon between hours and minutes, typed as the time is written, moves on to the minutes.
            const QString text = static_cast<QKeyEvent*>(event)->text();
            if (field == hour_ && (text == ":" || text == ".")) {
                minute_->setFocus(Qt::TabFocusReason);
                if (active_ != minute_) Enter(minute_);
                minute_->selectAll();
                return true;
            }
            break;
        }
        case QEvent::KeyRelease: {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Up || key == Qt::Key_Down) {
                active_ = field;
                Step(key == Qt::Key_Up ? +1 : -1, false);
            }
            break;
        }
        default:
            break;
    }
    return QFrame::eventFilter(watched, event);
}

void TQorHHMM::Enter(QLineEdit* field) {
    active_ = field;
    max_ = MaxOf(field, hour_);
    position_ = ReadNumber(field->text());
    // After the field's own focus handling, which would otherwise place the cursor instead.
    QTimer::singleShot(0, field, &QLineEdit::selectAll);
    field->selectAll();
}

void TQorHHMM::Changed(QLineEdit* field) {
    // What is typed stands; only a number within the field's range moves the up-down button.
    const int value = WholeNumber(field->text());
    if (field == active_ && value >= 0 && value <= MaxOf(field, hour_)) position_ = value;
}

QLineEdit* TQorHHMM::RefusedField() const {
    for (QLineEdit* field : {hour_, minute_}) {
        const int value = WholeNumber(field->text());
        if (value < 0 || value > MaxOf(field, hour_)) return field;
    }
    return nullptr;
}

std::string TQorHHMM::Refusal() const {
    if (!RefusedField()) return {};
    return TimeOfDayRefusedMessage((hour_->text().trimmed() + ":" + minute_->text().trimmed()).toStdString());
}

void TQorHHMM::Left(QLineEdit* field, QWidget* next) {
    // Going from the hours to the minutes is still typing the time.
    if (next == hour_ || next == minute_ || !isEnabled()) return;
    const std::string refusal = Refusal();
    if (refusal.empty()) return;
    ShowWhenHandled(refusal, ui::MsgKind::Warning, RefusedField() ? RefusedField() : field);
}

bool TQorHHMM::CheckWhole() {
    QLineEdit* refused = RefusedField();
    if (!refused || !isEnabled()) return true;
    refused->setFocus(Qt::OtherFocusReason);
    refused->selectAll();
    ShowWhenHandled(Refusal(), ui::MsgKind::Warning, refused);
    return false;
}

void TQorHHMM::Step(int direction, bool selectAll) {
    max_ = MaxOf(active_, hour_);
    int value = ReadNumber(active_->text()) + direction;
    if (value > max_) value = 0;
    if (value < 0) value = max_;
    position_ = value;
    Show(active_, value);
    if (selectAll) active_->selectAll();
}

void TQorHHMM::Show(QLineEdit* field, int value) {
    field->setText(field == hour_ ? QString::asprintf("%2d", value) : QString::asprintf("%2.2d", value));
}

}  // namespace qor::core
