/*
 * Draws each outline picture from its index alone, splitting the number into size, plus sign,
 * shape and state.
 */
#include "core/controls/OutlineBitmaps.h"

#include <QPainter>

namespace qor::core {

namespace {

// Good, changed, warning, pers, communication, error.
QColor StateColor(int state) {
    static const QColor kColors[6] = {QColor(0, 128, 0),   QColor(0, 0, 255),   QColor(255, 255, 0),
                                      QColor(128, 0, 128), QColor(0, 255, 255), QColor(255, 0, 0)};
    // The index is not checked here: OutlinePicture passes kind / 2 with kind from 0 to 11, so 0
    // to 5.
    return kColors[state];
}

}  // namespace

QImage OutlinePicture(int index) {
    if (index < 0 || index >= 48) return {};
    // Index 41, for example, is small (24 or more), has a plus (41 % 24 = 17), and its kind 5 is
    // odd, a sensor, in state 2, yellow.
    const bool small = index >= 24;
    const int kind = index % 12;
    const bool plus = (index % 24) >= 12;
    const bool sensor = kind % 2 == 1;
    const int state = kind / 2;
    const int n = small ? 11 : 32;
    QImage img(n, n, QImage::Format_RGB32);
    img.fill(kOutlineTransparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(Qt::black);
    p.setBrush(StateColor(state));
    if (sensor) {
        const int m = small ? 1 : 4;
        // The further 1 is for the pen, which draws one pixel past the rectangle's size.
        p.drawEllipse(QRect(m, m, n - 2 * m - 1, n - 2 * m - 1));
    } else {
        // A card with its edge connector.
        const int m = small ? 1 : 3;
        p.drawRect(QRect(m, m, n - 2 * m - 1, n - 2 * m - 4));
        p.fillRect(QRect(n / 2 - (small ? 1 : 5), n - m - 3, small ? 3 : 11, 3), Qt::black);
    }
    if (plus) {
        const int c = n / 2, arm = small ? 3 : 8, w = small ? 1 : 3;
        p.fillRect(QRect(c - arm, c - w / 2, 2 * arm + 1, w), Qt::black);
        p.fillRect(QRect(c - w / 2, c - arm, w, 2 * arm + 1), Qt::black);
    }
    return img;
}

}  // namespace qor::core
