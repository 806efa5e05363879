// The print control's rules without a printer: its design resolution and the size a captured control is
// stretched to on the page for each scale mode.
#pragma once

#include <cstdint>

namespace qor::core {

enum class PrintScale { poNone, poProportional, poPrintToFit };

class PrintControlSettings {
  public:
    explicit PrintControlSettings(int screenPixelsPerInch = 96) : screen_(screenPixelsPerInch) {}

    // The stored value, or the screen's when 0 is stored.
    int PixelsPerInch() const { return stored_ == 0 ? screen_ : stored_; }
    // Ignored when equal to the current value; accepted when 0 or at least 36.
    void SetPixelsPerInch(int value);
    void SetScreenPixelsPerInch(int value) { screen_ = value; }

    PrintScale Scale = PrintScale::poProportional;

  private:
    int screen_;
    int stored_ = 0;
};

struct PrintSize {
    int width = 0;
    int height = 0;
};

// The printed size of a w × h bitmap on a page of pageW × pageH printer pixels.
PrintSize PrintedBitmapSize(PrintScale scale, int w, int h, int pageW, int pageH, int printerDpiX,
                            int printerDpiY, int designPixelsPerInch);

}  // namespace qor::core
