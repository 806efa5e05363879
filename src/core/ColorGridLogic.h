// What the program's colour string grid draws, as plain geometry: the check-box columns and the tick
// rule, where a cell's picture and text go, the check box, the wire symbols and the bind marks. The grid
// widget (controls/ColorStringGrid.h) asks its owner for the styles and draws the strokes given here.
//
// Coordinates are pixels; a cell is (L, T, R, B) with R and B one past its last pixel. A stroke is a
// polyline drawn from point to point, as the old drawing surface drew line by line.
#pragma once

#include <bitset>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qor::core {

struct GridPoint {
    int x = 0;
    int y = 0;
    bool operator==(const GridPoint&) const = default;
};

struct GridRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool operator==(const GridRect&) const = default;
};

// Which colour a stroke takes: the owner's (wire or bind colour) or a fixed one.
enum class StrokeColor { Owner, Black, White, GrayText, Gray, Window };

struct GridStroke {
    enum class Shape { Polyline, Ellipse, Rectangle, FilledRectangle };
    Shape shape = Shape::Polyline;
    std::vector<GridPoint> points;  // polyline points; two corners for the other shapes
    int penWidth = 1;
    StrokeColor color = StrokeColor::Owner;
};

// --- check-box columns --------------------------------------------------------------------------

using CheckBoxColumnSet = std::bitset<256>;

// Runs of digits, separated by anything else, name the columns; numbers above 255 are ignored. A run too
// long for a 32-bit integer throws std::out_of_range after `set` holds the numbers read before it.
void ParseCheckBoxColumns(std::string_view text, CheckBoxColumnSet& set);
bool IsCheckBoxColumn(const CheckBoxColumnSet& set, int column);
// A check-box cell is ticked when it holds "X" in either case.
bool IsTicked(std::string_view cellText);
// A click on a check-box cell: "X" (upper case only) becomes empty, anything else "X".
std::string ToggledCheckText(std::string_view cellText);

// --- pictures and text --------------------------------------------------------------------------

enum class QorAlign : std::uint8_t {
    qaLeft = 0,
    qaRight = 1,
    qaTop = 2,
    qaBottom = 3,
    qaLeftCentered = 4,
    qaRightCentered = 5,
    qaTopCentered = 6,
    qaBottomCentered = 7,
};

struct PictureLayout {
    GridPoint picture;  // the picture's top-left corner; it keeps its own size
    GridRect text;      // what is left of the cell for the text
};
PictureLayout PlacePicture(QorAlign align, const GridRect& cell, int pictureWidth, int pictureHeight);

// The lines of a cell text drawn beside a picture: split at CR LF, up to the first empty line.
std::vector<std::string> CellTextLines(std::string_view text);
// The left of a line centred in the text rectangle.
int CenteredLineLeft(const GridRect& text, int lineWidth);

// --- check box, wire symbols, bind marks ----------------------------------------------------------

// The 10 x 10 box centred in the cell.
GridRect CheckBoxRect(const GridRect& cell);
// The box with its frame and, when ticked, its cross. `threeD`: the grid's 3D look on a colour that is
// not pure white.
std::vector<GridStroke> CheckBoxStrokes(const GridRect& cell, bool ticked, bool threeD);

enum class KoWireStyle : std::uint8_t {
    wsNone = 0,
    wsTeeDown = 1,
    wsVertical = 2,
    wsTeeRight = 3,
    wsCornerDown = 4,
    wsHorizontal = 5,
    wsDoubleVertical = 6,
    wsCircleCross = 7,
    wsBoxCross = 8,
    wsTeeDownRightBlack = 9,
    wsTeeDownStemBlack = 10,
    wsTeeRightStubBlack = 11,
    wsTeeRightLowerBlack = 12,
};
// The strokes of a wire symbol, after the cell is filled with the brush; none for 0 and above 12.
std::vector<GridStroke> WireStrokes(int wireStyle, const GridRect& cell);

enum KoBindStyle : std::uint8_t { bkTop = 1, bkSides = 2, bkBottom = 4, bkZigzag = 8 };
// The bind marks on the cell as it was given, in the order top, sides, bottom, zigzag.
std::vector<GridStroke> BindStrokes(std::uint8_t bindFlags, const GridRect& cell);

// --- the digits-only grid ---------------------------------------------------------------------------

// Whether a character typed into the digits-only grid reaches it: digits and control characters other
// than Enter; the rest is swallowed with a beep.
bool MyGridAcceptsChar(char32_t key);

}  // namespace qor::core
