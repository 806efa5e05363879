// The printed wiring diagram of an outline: the visible tree laid out on a grid of sheets (one column per
// level, K levels per sheet across, as many rows as fit down), with the lines from parents to children and
// siblings and the arrows where a line runs on to another sheet. Plain geometry in printer pixels; the
// outline widget draws the sheets on the printer (controls/OutlinePrinter.h).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/ColorGridLogic.h"
#include "core/OutlineNodes.h"

namespace qor::core {

struct OutlinePrintMetrics {
    int pageWidth = 0;  // printable page in printer pixels
    int pageHeight = 0;
    int dpiX = 0;  // printer pixels per inch
    int dpiY = 0;
    OutlineSize size = OutlineSize::osLarge;
    // The width in printer pixels of a text in the print font (Arial bold, 10 or 8 points).
    std::function<int(const std::string&)> textWidth;
    // Height / width of picture `index` (0 to 47); 1 when not given.
    std::function<double(int index)> pictureAspect;
};

struct PrintedText {
    int x = 0, y = 0;  // top-left
    std::string text;
};

struct PrintedPicture {
    int index = 0;  // 0 to 47
    GridRect box;
};

struct PrintedLine {
    std::vector<GridPoint> points;
    int penWidth = 6;
    bool closed = false;  // an arrow's outline
};

struct PrintedSheet {
    int horizontalPage = 1;  // H
    int verticalPage = 1;    // V
    std::vector<PrintedText> texts;
    std::vector<PrintedPicture> pictures;
    std::vector<PrintedLine> lines;
    PrintedText label;  // "V,H"
};

struct OutlinePrintLayout {
    double pageHeightInches = 0;  // PageH: the usable height, whole inches
    int levelsPerPage = 0;        // K
    std::vector<PrintedSheet> sheets;
};

// Lays out the visible nodes of `tree`. Sheets that would receive nothing are left out; every sheet has
// its label. Throws std::invalid_argument for a page without size or resolution.
OutlinePrintLayout LayOutOutlinePrint(OutlineTree& tree, const OutlinePrintMetrics& metrics);

}  // namespace qor::core
