// The program's own icon, drawn with the painter at each size so that small sizes stay sharp.
#include "core/forms/ProgramIcon.h"

#include <QApplication>
#include <QIconEngine>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <algorithm>

namespace qor::core {

namespace {

// The sizes desktops ask for: title bars and menus (16, 24), task bars and switchers (32 to 256).
constexpr int kIconSizes[] = {16, 20, 24, 32, 48, 64, 128, 256};

// The icon drawn on a square of `side` pixels at the painter's origin; the drawing is laid out on a
// 64-unit square.
void DrawIcon(QPainter& painter, int side) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(side / 64.0, side / 64.0);

    // The tile: a red of the fire services, darker towards its foot.
    QLinearGradient red(0, 2, 0, 62);
    red.setColorAt(0, QColor(0xE5, 0x39, 0x35));
    red.setColorAt(1, QColor(0x9A, 0x0F, 0x0F));
    painter.setPen(QPen(QColor(0x6D, 0x08, 0x08), 2));
    painter.setBrush(red);
    painter.drawRoundedRect(QRectF(2, 2, 60, 60), 12, 12);

    // The flame: an outer tongue in white, its heart in amber.
    QPainterPath outer;
    outer.moveTo(32, 56);
    outer.cubicTo(20, 56, 14, 47, 16, 37);
    outer.cubicTo(18, 29, 24, 26, 25, 17);
    outer.cubicTo(30, 22, 31, 27, 30, 32);
    outer.cubicTo(35, 27, 38, 19, 36, 8);
    outer.cubicTo(45, 16, 50, 27, 48, 38);
    outer.cubicTo(47, 48, 42, 56, 32, 56);
    outer.closeSubpath();
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawPath(outer);

    QPainterPath heart;
    heart.moveTo(32, 52);
    heart.cubicTo(26, 52, 23, 47, 25, 42);
    heart.cubicTo(27, 38, 30, 37, 31, 32);
    heart.cubicTo(35, 36, 40, 41, 38, 47);
    heart.cubicTo(37, 50, 35, 52, 32, 52);
    heart.closeSubpath();
    painter.setBrush(QColor(0xFF, 0xB3, 0x00));
    painter.drawPath(heart);
    painter.restore();
}

// Draws the icon whenever a size of it is asked for (the toolkit keeps what it drew in its pixmap cache):
// the icon itself holds no pixmap, so it may outlive the application object.
class ProgramIconEngine final : public QIconEngine {
  public:
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode, QIcon::State) override {
        const int side = std::min(rect.width(), rect.height());
        painter->save();
        painter->translate(rect.x() + (rect.width() - side) / 2, rect.y() + (rect.height() - side) / 2);
        DrawIcon(*painter, side);
        painter->restore();
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode, QIcon::State) override {
        const int side = std::max(1, std::min(size.width(), size.height()));
        QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        DrawIcon(painter, side);
        painter.end();
        return QPixmap::fromImage(image);
    }
    QIconEngine* clone() const override { return new ProgramIconEngine; }
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override {
        QList<QSize> sizes;
        for (const int side : kIconSizes) sizes.append(QSize(side, side));
        return sizes;
    }
    QString key() const override { return QStringLiteral("qorProgramIcon"); }
};

}  // namespace

const QIcon& ProgramIcon() {
    static const QIcon icon(new ProgramIconEngine);
    return icon;
}

void InstallProgramIcon() { QApplication::setWindowIcon(ProgramIcon()); }

}  // namespace qor::core
