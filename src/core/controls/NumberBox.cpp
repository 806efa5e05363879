/*
 * Asks for a number inside a form by running a nested event loop. Setup builds the fields, and
 * Execute shows them and waits until `answered` is emitted. The buttons, Enter in the spin edit
 * and the panel being hidden all end in ButtonClick, which records the answer in tag_ before it
 * wakes the loop. CountFilledCells stands apart and only hands a grid's cells to the shared
 * counting routine.
 */
#include "core/controls/NumberBox.h"

#include <QApplication>
#include <QEventLoop>
#include <QHideEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <algorithm>

#include "core/LoopCardRoutines.h"
#include "core/controls/SpinEdit.h"

namespace qor::core {

// The explicit hide() keeps the panel from appearing together with its parent.
TNumberBox::TNumberBox(QWidget* parent) : QFrame(parent) { hide(); }

TNumberBox::~TNumberBox() = default;

void TNumberBox::Setup(int top, int left, int maxValue, int minValue, int value, const std::string& caption) {
    setGeometry(left, top, 125, 97);
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    setLineWidth(1);
    setAutoFillBackground(true);

    // A repeated Setup replaces the fields; on the first call the pointers are null and delete
    // does nothing.
    delete caption_;
    delete spin_;
    delete ok_;
    delete cancel_;
    caption_ = new QLabel(QString::fromStdString(caption), this);
    caption_->setGeometry(12, 8, 99, 16);
    caption_->setAlignment(Qt::AlignCenter);
    QFont f("Arial", 10, QFont::Bold);
    caption_->setFont(f);

    spin_ = new TQorSpinEdit(this);
    spin_->setGeometry(11, 28, 101, 26);
    spin_->SetMaxValue(maxValue);
    spin_->SetMinValue(minValue);
    spin_->SetValue(value);
    spin_->installEventFilter(this);

    ok_ = new QPushButton("OK", this);
    ok_->setGeometry(10, 60, 51, 29);
    ok_->setDefault(true);
    cancel_ = new QPushButton("Cancel", this);
    cancel_->setGeometry(62, 60, 51, 29);
    connect(ok_, &QPushButton::clicked, this, [this] { ButtonClick(1); });
    connect(cancel_, &QPushButton::clicked, this, [this] { ButtonClick(2); });
    hide();
}

void TNumberBox::ButtonClick(int tag) {
    tag_ = tag;
    emit answered();
}

bool TNumberBox::eventFilter(QObject* watched, QEvent* event) {
    if (watched == spin_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Enter forces the value into its limits (no carry: the box has no linked field) and says OK.
            const int v = spin_->Value();
            // The upper limit is raised to the lower one if it lies below it, as std::clamp needs
            // them in order: limits of 5 and 0 both become 5.
            spin_->SetValue(std::clamp(v, spin_->MinValue(), std::max(spin_->MinValue(), spin_->MaxValue())));
            ok_->click();
            return true;
        }
    }
    return QFrame::eventFilter(watched, event);
}

void TNumberBox::hideEvent(QHideEvent* event) {
    QFrame::hideEvent(event);
    // A window closed while the panel waits would leave its command waiting for ever on a panel nobody
    // sees, and the window's own loop behind it. A window only minimised keeps the panel waiting.
    if (waiting_ && tag_ == 0 && !event->spontaneous()) ButtonClick(2);
}

// While the panel waits, focus that goes to anything but its three controls, or to nothing (null),
// is brought back to the spin edit.
void TNumberBox::KeepFocus(QWidget* now) {
    if (!waiting_ || tag_ != 0 || !spin_) return;
    if (now == spin_ || now == ok_ || now == cancel_) return;
    spin_->setFocus(Qt::OtherFocusReason);
}

int TNumberBox::Execute() {
    if (!spin_) Setup(y(), x(), 0, 0, 0, "");
    tag_ = 0;
    show();
    raise();
    spin_->setFocus(Qt::OtherFocusReason);
    QEventLoop loop;
    const auto done = connect(this, &TNumberBox::answered, &loop, &QEventLoop::quit);
    const auto focus =
        connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { KeepFocus(now); });
    waiting_ = true;
    // An answer given before this point has already emitted its signal, and a quit() before exec()
    // is lost, so the loop is entered only while there is no answer.
    if (tag_ == 0) loop.exec();
    waiting_ = false;
    disconnect(done);
    // This connection is bound to the panel, not to the local loop, and would outlive the call.
    disconnect(focus);
    return tag_ == 2 ? -1 : spin_->Value();
}

int CountFilledCells(const QTableWidget& grid, int col) {
    return qor::core::CountFilledCells(
        [&grid](int c, int row) {
            // A cell that was never filled has no item and counts as empty text. The callback gets
            // the column first, while item() takes the row first.
            const QTableWidgetItem* item = grid.item(row, c);
            return item ? item->text().toStdString() : std::string();
        },
        grid.rowCount(), col);
}

}  // namespace qor::core
