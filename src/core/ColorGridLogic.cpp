/*
 * Works out what a grid cell holds and how it is drawn, without drawing anything itself. Column
 * lists are parsed into a bit set that the column test then reads, cell texts are judged and
 * toggled as ticks, and pictures, text lines and boxes are placed by integer arithmetic on the
 * cell rectangle. The symbol functions return stroke lists whose order is the painting order,
 * fills before the lines that lie on them. The functions keep no state between calls, so each
 * result depends on the arguments alone.
 */
#include "core/ColorGridLogic.h"

#include <limits>
#include <stdexcept>

#include "platform/helper/AsciiText.h"

namespace qor::core {

// Every character that is not a digit ends a run, the minus sign included, so "3,12;300" sets 3
// and 12 and drops 300, and "-5" sets 5. The old content of the set is cleared first, even when
// the text is empty.
void ParseCheckBoxColumns(std::string_view text, CheckBoxColumnSet& set) {
    set.reset();
    std::string run;
    auto flush = [&] {
        if (run.empty()) return;
        long long v = 0;
        for (char c : run) {
            v = v * 10 + (c - '0');
            // Tested after each digit, so a run of whatever length throws long before the 64-bit
            // value could overflow.
            if (v > std::numeric_limits<std::int32_t>::max())
                throw std::out_of_range("'" + run + "' is not a valid integer value");
        }
        if (v <= 255) set.set(static_cast<std::size_t>(v));
        run.clear();
    };
    for (char c : text) {
        if (c >= '0' && c <= '9')
            run += c;
        else
            flush();
    }
    // A number at the very end has no separator after it: in "1,2" the 2 is stored by this call.
    flush();
}

// The range is tested before the cast and the lookup, because bitset::test throws for 256 and
// above and a negative column would turn into a huge index.
bool IsCheckBoxColumn(const CheckBoxColumnSet& set, int column) {
    return column >= 0 && column <= 255 && set.test(static_cast<std::size_t>(column));
}

bool IsTicked(std::string_view cellText) { return helper::EqualsNoCase(cellText, "X"); }

// The comparison is exact, so a lower-case "x" first becomes "X" and the next click empties it.
std::string ToggledCheckText(std::string_view cellText) { return cellText == "X" ? "" : "X"; }

// The text rectangle starts as the whole cell and loses the picture's width or height on the
// picture's side. A 16 x 16 picture with qaLeftCentered in the cell (0, 0, 100, 20) has freeY 2,
// lies at (0, 2) and leaves the text (16, 0, 100, 20). Nothing is clamped: a picture higher than
// the cell gets a negative freeY and starts above it.
PictureLayout PlacePicture(QorAlign align, const GridRect& cell, int w, int h) {
    PictureLayout out;
    out.text = cell;
    const int freeX = (cell.Width() - w) / 2;
    const int freeY = (cell.Height() - h) / 2;
    switch (align) {
        case QorAlign::qaLeft:
        case QorAlign::qaLeftCentered:
            out.picture = {cell.left, align == QorAlign::qaLeft ? cell.top : cell.top + freeY};
            out.text.left += w;
            break;
        case QorAlign::qaRight:
        case QorAlign::qaRightCentered:
            out.picture = {cell.right - w, align == QorAlign::qaRight ? cell.top : cell.top + freeY};
            out.text.right -= w;
            break;
        case QorAlign::qaTop:
        case QorAlign::qaTopCentered:
            out.picture = {align == QorAlign::qaTop ? cell.left : cell.left + freeX, cell.top};
            out.text.top += h;
            break;
        case QorAlign::qaBottom:
        case QorAlign::qaBottomCentered:
            out.picture = {align == QorAlign::qaBottom ? cell.left : cell.left + freeX, cell.bottom - h};
            out.text.bottom -= h;
            break;
    }
    return out;
}

std::vector<std::string> CellTextLines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t pos = 0;
    while (true) {
        const std::size_t crlf = text.find("\r\n", pos);
        std::string_view line =
            text.substr(pos, crlf == std::string_view::npos ? std::string_view::npos : crlf - pos);
        // "a\r\nb\r\n\r\nc" gives "a" and "b", and an empty text gives no lines. A CR LF at the
        // very end adds no empty line either.
        if (line.empty()) break;
        lines.emplace_back(line);
        if (crlf == std::string_view::npos) break;
        // May equal the text's length, for which substr still returns an empty view instead of
        // throwing, and the loop ends at the next test.
        pos = crlf + 2;
    }
    return lines;
}

int CenteredLineLeft(const GridRect& text, int lineWidth) {
    return text.left + (text.right - text.left) / 2 - lineWidth / 2;
}

// The cell (0, 0, 30, 20) gives the box (10, 5, 20, 15). The size is fixed, so in a cell smaller
// than 10 pixels the box reaches beyond the edges.
GridRect CheckBoxRect(const GridRect& cell) {
    const int left = (cell.left + cell.right - 10) / 2;
    const int top = (cell.top + cell.bottom - 10) / 2;
    return {left, top, left + 10, top + 10};
}

namespace {

GridStroke Line(std::vector<GridPoint> pts, StrokeColor color, int pen = 1) {
    return {GridStroke::Shape::Polyline, std::move(pts), pen, color};
}

}  // namespace

std::vector<GridStroke> CheckBoxStrokes(const GridRect& cell, bool ticked, bool threeD) {
    const GridRect b = CheckBoxRect(cell);
    const int l = b.left, t = b.top, r = b.right, bo = b.bottom;
    std::vector<GridStroke> s;
    if (threeD) {
        // The fill comes first, since it would cover the frame and the cross if it were painted
        // after them. Two lines then run along the box edge and two more one pixel outside it.
        s.push_back({GridStroke::Shape::FilledRectangle, {{l, t}, {r, bo}}, 1, StrokeColor::Window});
        s.push_back(Line({{r - 1, t}, {l, t}, {l, bo + 1}}, StrokeColor::Black));
        s.push_back(Line({{l + 1, bo}, {r, bo}, {r, t - 1}}, StrokeColor::GrayText));
        s.push_back(Line({{l, bo + 1}, {r + 1, bo + 1}, {r + 1, t - 1}}, StrokeColor::White));
        s.push_back(Line({{r, t - 1}, {l - 1, t - 1}, {l - 1, bo + 1}}, StrokeColor::Gray));
        if (ticked) {
            // Each diagonal is three lines one pixel apart, which thickens the cross while the pen
            // stays at 1.
            s.push_back(Line({{r - 2, t + 2}, {l + 1, bo - 1}}, StrokeColor::Black));
            s.push_back(Line({{r - 3, t + 2}, {l + 1, bo - 2}}, StrokeColor::Black));
            s.push_back(Line({{r - 2, t + 3}, {l + 2, bo - 1}}, StrokeColor::Black));
            s.push_back(Line({{l + 2, t + 2}, {r - 1, bo - 1}}, StrokeColor::Black));
            s.push_back(Line({{l + 3, t + 2}, {r - 1, bo - 2}}, StrokeColor::Black));
            s.push_back(Line({{l + 2, t + 3}, {r - 2, bo - 1}}, StrokeColor::Black));
        }
    } else {
        const int wr = r + 1, wb = bo + 1;  // widened one pixel right and down
        s.push_back({GridStroke::Shape::FilledRectangle, {{l, t}, {wr, wb}}, 1, StrokeColor::Window});
        s.push_back(
            {GridStroke::Shape::Rectangle, {{l - 1, t - 1}, {wr + 1, wb + 1}}, 1, StrokeColor::Black});
        if (ticked) {
            s.push_back(Line({{wr, t - 1}, {l - 1, wb}}, StrokeColor::Black));
            s.push_back(Line({{l - 1, t - 1}, {wr, wb}}, StrokeColor::Black));
        }
    }
    return s;
}

std::vector<GridStroke> WireStrokes(int style, const GridRect& c) {
    const int L = c.left, T = c.top, R = c.right, B = c.bottom;
    const int W = R - L, H = B - T, hx = W / 2, hy = H / 2;
    // The smaller half, so that the circle of style 7 fits in the shorter direction of the cell.
    const int r = std::min(hx, hy);
    // An even size is made up by one pixel. For style 7 the ellipse's right edge thus lies at L +
    // hx + r + 1 for both parities: with r = 8, widths 20 and 21 both give L + 19.
    const int ew = W % 2 == 0 ? 1 : 0, eh = H % 2 == 0 ? 1 : 0;
    const auto wire = StrokeColor::Owner, black = StrokeColor::Black;
    std::vector<GridStroke> s;
    // The tee pieces: the horizontal stroke split at the centre and the vertical one split likewise, so
    // the variants can blacken one part.
    auto teeDown = [&](StrokeColor rightHalf, StrokeColor stem) {
        s.push_back(Line({{L - 1, T + hy}, {L + hx, T + hy}}, wire, 2));
        s.push_back(Line({{L + hx, T + hy}, {R, T + hy}}, rightHalf, 2));
        s.push_back(Line({{L + hx, T + hy}, {L + hx, B}}, stem, 2));
    };
    auto teeRight = [&](StrokeColor rightArm, StrokeColor lower) {
        s.push_back(Line({{L + hx, T}, {L + hx, T + hy}}, wire, 2));
        s.push_back(Line({{L + hx, T + hy}, {L + hx, B}}, lower, 2));
        s.push_back(Line({{L + hx, T + hy}, {R, T + hy}}, rightArm, 2));
    };
    // Styles 9 to 12 are the tees of styles 1 and 3 with one part in black; the first piece of a
    // tee keeps the owner's colour.
    switch (style) {
        case 1:
            teeDown(wire, wire);
            break;
        case 2:
            s.push_back(Line({{L + hx, T}, {L + hx, B}}, wire, 2));
            break;
        case 3:
            teeRight(wire, wire);
            break;
        case 4:
            s.push_back(Line({{L - 1, T + hy}, {L + hx, T + hy}, {L + hx, B}}, wire, 2));
            break;
        case 5:
            s.push_back(Line({{L - 1, T + hy}, {R, T + hy}}, wire, 2));
            break;
        case 6:
            s.push_back(Line({{L + hx - 2, T}, {L + hx - 2, B}}, wire, 2));
            s.push_back(Line({{L + hx + 2, T}, {L + hx + 2, B}}, wire, 2));
            break;
        case 7:
            s.push_back({GridStroke::Shape::Ellipse,
                         {{L + hx - r, T + hy - r}, {R - hx + r + ew, B - hy + r}},
                         1,
                         wire});
            s.push_back(Line({{L + hx, T + hy - r}, {L + hx, T + hy + r}}, wire));
            s.push_back(Line({{L + hx - r, T + hy}, {L + hx + r, T + hy}}, wire));
            break;
        case 8:
            s.push_back({GridStroke::Shape::Rectangle, {{L + 2, T + 2}, {R + ew - 1, B + eh - 1}}, 1, wire});
            s.push_back(Line({{L + hx, T + 2}, {L + hx, B - 2 - ew}}, wire));
            s.push_back(Line({{L + 2, T + hy}, {R - 2 - eh, T + hy}}, wire));
            break;
        case 9:
            teeDown(black, wire);
            break;
        case 10:
            teeDown(wire, black);
            break;
        case 11:
            teeRight(black, wire);
            break;
        case 12:
            teeRight(wire, black);
            break;
        default:
            break;
    }
    return s;
}

// The flags are bits tested one by one, so marks can be combined: 1 + 4 gives the top mark and
// then the bottom mark.
std::vector<GridStroke> BindStrokes(std::uint8_t flags, const GridRect& c) {
    const int L = c.left, T = c.top, R = c.right, B = c.bottom;
    std::vector<GridStroke> s;
    if (flags & bkTop) {
        // The bracket is open below and rises four pixels above the cell. It is drawn twice, one
        // pixel further in, to be two pixels thick.
        s.push_back(Line({{L, B}, {L, T - 4}, {R - 1, T - 4}, {R - 1, B}}, StrokeColor::Owner));
        s.push_back(Line({{L + 1, B}, {L + 1, T - 4}, {R - 2, T - 4}, {R - 2, B}}, StrokeColor::Owner));
    }
    if (flags & bkSides) {
        s.push_back(Line({{L + 1, T}, {L + 1, B + 1}}, StrokeColor::Owner, 2));
        s.push_back(Line({{R - 1, T}, {R - 1, B + 1}}, StrokeColor::Owner, 2));
    }
    if (flags & bkBottom) {
        s.push_back(Line({{L, T}, {L, B - 1}, {R - 1, B - 1}, {R - 1, T - 1}}, StrokeColor::Owner));
        s.push_back(Line({{L + 1, T}, {L + 1, B - 1}, {R - 2, B - 1}, {R - 2, T - 1}}, StrokeColor::Owner));
    }
    if (flags & bkZigzag) {
        std::vector<GridPoint> pts;
        // Nine points at a fixed step from L + 5 to L + 45, whatever the cell's width; odd ones
        // lie at B - 11 and even ones at B - 1.
        for (int i = 1; i <= 9; ++i) pts.push_back({L + 5 * i, i % 2 == 1 ? B - 11 : B - 1});
        s.push_back(Line(std::move(pts), StrokeColor::Owner));
    }
    return s;
}

// Backspace passes as a control character below the space, while a minus sign or a decimal point
// does not.
bool MyGridAcceptsChar(char32_t key) { return (key >= U'0' && key <= U'9') || (key < U' ' && key != U'\r'); }

}  // namespace qor::core
