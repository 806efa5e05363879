// The program's own message box.
#include "core/controls/MessageDlg.h"

#include <QApplication>
#include <QFontMetrics>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <algorithm>

#include "platform/ui/MdiHost.h"

namespace qor::core {

namespace {

QStyle::StandardPixmap IconOf(ui::MsgKind kind) {
    switch (kind) {
        case ui::MsgKind::Warning:
            return QStyle::SP_MessageBoxWarning;
        case ui::MsgKind::Error:
            return QStyle::SP_MessageBoxCritical;
        case ui::MsgKind::Information:
            return QStyle::SP_MessageBoxInformation;
        // Any other kind gets the question mark. LayOut does not ask for Custom, whose icon it
        // hides.
        default:
            return QStyle::SP_MessageBoxQuestion;
    }
}

}  // namespace

// Builds the widgets with placeholder texts and a rough size; the real text, size and buttons come
// from Setup and LayOut. The dialog's own font is made bold so that the message label inherits it
// and LayOut, measuring with font(), measures what the label will draw.
TfMsgDlg::TfMsgDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle("Message");
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    QFont f = font();
    f.setBold(true);
    setFont(f);
    Panel1 = new QFrame(this);
    Panel1->setFrameShape(QFrame::NoFrame);
    Glyph = new QLabel(Panel1);
    MsgLabel = new QLabel("Message", Panel1);
    MsgLabel->setWordWrap(true);
    SecondLabel = new QLabel("##", Panel1);
    QFont plain = font();
    plain.setBold(false);
    SecondLabel->setFont(plain);
    SecondLabel->setAlignment(Qt::AlignRight);
    SecondLabel->hide();
    Timer = new QTimer(this);
    Timer->setInterval(1000);
    connect(Timer, &QTimer::timeout, this, &TfMsgDlg::Tick);
    resize(140, 55);
}

TfMsgDlg::~TfMsgDlg() = default;

// Only stores the request and chooses the window's frame. It must run before the box is shown,
// because LayOut reads these fields from the show event. A negative `seconds` counts as 0.
void TfMsgDlg::Setup(const std::string& text, ui::MsgKind kind, ui::MsgButton buttons, int seconds,
                     const std::string& caption, bool centred, QPoint position) {
    text_ = text;
    kind_ = kind;
    buttonSet_ = buttons;
    countDown_ = CountDown(seconds > 0 ? seconds : 0);
    caption_ = caption;
    centred_ = centred;
    position_ = position;
    setWindowTitle(QString::fromStdString(caption));
    // The caption "<" asks for the borderless form outright; otherwise it takes both no buttons
    // and no caption. With no buttons and the caption "Note" the box keeps its title bar.
    borderless_ = caption == "<" || (buttons == ui::MsgButton::None && caption.empty());
    if (borderless_) {
        setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
        Panel1->setFrameShape(QFrame::Box);
        Panel1->setLineWidth(1);
    }
}

// Collects every size the layout depends on into a MessageBoxInput, lets LayOutMessageBox compute
// the positions, then applies them to the widgets. It may run again for a later show, so it
// replaces what the earlier run built.
void TfMsgDlg::LayOut() {
    const QScreen* screen = QApplication::primaryScreen();
    const QRect sg = screen ? screen->geometry() : QRect(0, 0, 1024, 768);
    MessageBoxInput in;
    in.screenWidth = sg.width();
    in.screenHeight = sg.height();
    if (kind_ == ui::MsgKind::Custom) {
        in.iconWidth = in.iconHeight = 0;
        Glyph->hide();
    } else {
        const QPixmap icon = style()->standardIcon(IconOf(kind_)).pixmap(32, 32);
        Glyph->setPixmap(icon);
        in.iconWidth = icon.width();
        in.iconHeight = icon.height();
        Glyph->show();
    }
    // The whole message is measured, however long.
    const QString text = QString::fromStdString(ui::DisplayText(text_));
    // The text wraps at half the screen's width, 960 pixels on a screen of 1920, and the height of
    // 0 does not limit it: the rectangle returned grows with the number of lines.
    const QRect measured =
        QFontMetrics(font()).boundingRect(QRect(0, 0, sg.width() / 2, 0), Qt::TextWordWrap, text);
    in.textWidth = measured.width();
    in.textHeight = measured.height();
    buttonKinds_ = MessageBoxButtons(buttonSet_);
    in.buttonCount = static_cast<int>(buttonKinds_.size());
    in.captionEmpty = caption_.empty();
    in.centred = centred_;
    in.x = position_.x();
    in.y = position_.y();
    // The count is set before the label is measured, so the layout reserves room for the number
    // the count-down starts from; a later one, such as 9 after 10, needs no more digits.
    SecondLabel->setText(QString::number(countDown_.Left()));
    SecondLabel->adjustSize();
    in.secondsLabelWidth = SecondLabel->width();
    in.secondsLabelHeight = SecondLabel->height();
    const MessageBoxLayout l = LayOutMessageBox(in);

    Glyph->setGeometry(l.iconLeft, l.iconTop, in.iconWidth, in.iconHeight);
    MsgLabel->setText(text);
    MsgLabel->setGeometry(l.labelLeft, l.labelTop, in.textWidth, in.textHeight);
    // Buttons left from an earlier show are deleted here, as they would otherwise stay on the
    // panel beneath the new ones.
    for (QPushButton* b : buttons_) delete b;
    buttons_.clear();
    for (std::size_t i = 0; i < buttonKinds_.size(); ++i) {
        const MessageBoxButton& kind = buttonKinds_[i];
        auto* b = new QPushButton(QString::fromStdString(kind.caption), Panel1);
        b->setGeometry(l.buttonLefts[i], l.buttonTop, MessageBoxLayout::kButtonWidth,
                       MessageBoxLayout::kButtonHeight);
        b->setDefault(kind.isDefault);
        b->setAutoDefault(kind.isDefault);
        const int result = kind.result;
        // A button whose result is 0 is left unconnected, so pressing it does not close the box.
        if (result != 0) connect(b, &QPushButton::clicked, this, [this, result] { done(result); });
        // The panel is already visible when this runs from the show event, and Qt does not show
        // children added to a visible parent by itself.
        b->show();
        buttons_.push_back(b);
    }
    // Setup has put the empty caption in the title bar; the kind's own caption takes its place.
    if (caption_.empty() && !borderless_)
        setWindowTitle(QString::fromStdString(std::string(MessageBoxKindCaption(kind_))));
    setFixedSize(l.clientWidth, l.clientHeight);
    Panel1->setGeometry(0, 0, l.clientWidth, l.clientHeight);
    QPoint at(l.formLeft, l.formTop);
    // A centred box stands over the window it speaks for, which need not be at the screen's centre; it
    // is held within that window's screen.
    const QWidget* over = parentWidget() ? parentWidget()->window() : nullptr;
    if (centred_ && over && over->isVisible()) {
        const QRect room = over->screen() ? over->screen()->availableGeometry() : sg;
        const QPoint centre = over->frameGeometry().center();
        // The highest left edge is right() + 1 less the width, since QRect's right() is the last
        // pixel inside. In a room of 0 to 1919 a box 300 wide centred on 1900 would start at 1750
        // and is held at 1620. The std::max keeps the upper limit from falling below the lower
        // one, which std::clamp does not allow, when the box is larger than the room.
        at = QPoint(std::clamp(centre.x() - l.clientWidth / 2, room.left(),
                               std::max(room.left(), room.right() + 1 - l.clientWidth)),
                    std::clamp(centre.y() - l.clientHeight / 2, room.top(),
                               std::max(room.top(), room.bottom() + 1 - l.clientHeight)));
    }
    move(at);
    if (countDown_.Active()) {
        SecondLabel->move(l.secondsLeft, l.secondsTop);
        SecondLabel->show();
        Timer->start();
    }
}

// Called by Timer once a second. The timer is stopped before done() so that no further tick
// arrives once the box has its result.
void TfMsgDlg::Tick() {
    if (countDown_.Tick()) {
        Timer->stop();
        done(kTimedOutResult);
        return;
    }
    SecondLabel->setText(QString::number(countDown_.Left()));
}

// The layout waits until now so that it uses the screen and the parent window's place as they are
// when the box appears.
void TfMsgDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    LayOut();
}

// Escape answers with the first button marked as the escape one. Without such a button the key is
// swallowed, because QDialog would pass it to reject() and close the box with Cancel. Other keys
// keep QDialog's handling, such as Enter for the default button.
void TfMsgDlg::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        for (const MessageBoxButton& b : buttonKinds_)
            if (b.isEscape) {
                done(b.result);
                return;
            }
        return;
    }
    QDialog::keyPressEvent(event);
}

// The close box.
void TfMsgDlg::reject() { done(static_cast<int>(ui::ModalResult::Cancel)); }

namespace {

// The box belongs to the main window when there is a host, which is also the window LayOut centres
// it over; without one it has no parent and takes the place the layout computed.
int Show(const std::string& text, ui::MsgKind kind, ui::MsgButton buttons, int seconds,
         const std::string& caption, bool centred, QPoint position) {
    ui::IMdiHost* host = ui::MdiHost();
    TfMsgDlg dialog(host ? host->Window() : nullptr);
    dialog.Setup(text, kind, buttons, seconds, caption, centred, position);
    return static_cast<int>(ui::Prompt().RunModal(dialog));
}

}  // namespace

int QorMessageDlg(const std::string& text, ui::MsgKind kind, ui::MsgButton buttons, int seconds,
                  const std::string& caption) {
    return Show(text, kind, buttons, seconds, caption, true, {});
}

// The point is passed on by value, so the caller's `position` is not changed.
int QorMessageDlgPos(const std::string& text, ui::MsgKind kind, ui::MsgButton buttons, int seconds,
                     const std::string& caption, QPoint& position) {
    return Show(text, kind, buttons, seconds, caption, false, position);
}

}  // namespace qor::core
