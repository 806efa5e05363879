/*
 * Calculates with plain integers which resolution a control is designed for and how large its
 * bitmap becomes on the page.
 */
#include "core/PrintControlLogic.h"

#include <cmath>

namespace qor::core {

void PrintControlSettings::SetPixelsPerInch(int value) {
    // The comparison is with the effective value: at a screen value of 96 with 0 stored, setting
    // 96 stores nothing, and the result goes on following the screen.
    if (value == PixelsPerInch()) return;
    if (value == 0 || value >= 36) stored_ = value;
}

namespace {

// Multiply, then divide, to the nearest integer, without overflow.
int MulDiv(int a, int b, int c) {
    if (c == 0) return 0;
    return static_cast<int>(std::llround(static_cast<double>(a) * b / c));
}

}  // namespace

PrintSize PrintedBitmapSize(PrintScale scale, int w, int h, int pageW, int pageH, int printerDpiX,
                            int printerDpiY, int designPixelsPerInch) {
    switch (scale) {
        case PrintScale::poProportional:
            return {MulDiv(w, printerDpiX, designPixelsPerInch), MulDiv(h, printerDpiY, designPixelsPerInch)};
        case PrintScale::poPrintToFit: {
            if (w <= 0 || h <= 0) return {0, 0};
            // Tries the full page height first and falls back to the full width. A 200 × 100
            // bitmap on a 1000 × 2000 page would be 4000 wide, so it is printed 1000 × 500.
            const int widthAtPageHeight = MulDiv(w, pageH, h);
            if (widthAtPageHeight < pageW) return {widthAtPageHeight, pageH};
            return {pageW, MulDiv(h, pageW, w)};
        }
        case PrintScale::poNone:
        default:
            return {w, h};
    }
}

}  // namespace qor::core
