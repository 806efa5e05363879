// The 48 pictures of the outline control, drawn here: a module (a card) or a sensor (a round head) in
// the colour of its state, each also with a plus sign for a collapsed node with children, in a large
// (32 x 32) and a small (11 x 11) size, on olive, the transparent colour.
#pragma once

#include <QColor>
#include <QImage>

namespace qor::core {

inline const QColor kOutlineTransparent(128, 128, 0);  // olive

// Picture `index` (0 to 47), in the order of the outline's picture properties.
QImage OutlinePicture(int index);

}  // namespace qor::core
