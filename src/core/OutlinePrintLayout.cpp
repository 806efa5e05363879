/*
 * Turns the visible nodes of an outline tree into printable sheets of text, pictures, link lines
 * and arrows, in device pixels. The tree is cut into a grid of sheets, depth running across and
 * rows running down, and one pass over all the nodes produces one column of that grid from top to
 * bottom. Passes must run from left to right, because text cut at the right edge of one sheet is
 * kept for the next pass to print. Links that leave a sheet end in an arrow at its edge, so that
 * neighbouring sheets can be matched.
 */
#include "core/OutlinePrintLayout.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "platform/helper/Utf8.h"

namespace qor::core {

namespace {

// These lengths are in inches; X and Y scale them by the resolution of their own axis, so shapes
// keep their proportions when dpiX and dpiY differ.
constexpr double kArrowLength = 0.21875;    // a
constexpr double kArrowHalfWidth = 0.0625;  // s
// The straight part of the arrow, measured from its base; the point takes the remaining 0.21875 -
// 0.125 = 0.09375 inch.
constexpr double kArrowHead = 0.125;        // t
constexpr double kFirstRow = 0.5;
constexpr int kPen = 6;
constexpr int kThickPen = 18;

// All in inches: the picture's width, the text's distance from the picture's left edge, the
// distance between rows, and the width given to one level.
struct Sizes {
    double picSize, textOffset, rowStep, columnWidth;
};

// Serves one layout: the constructor fixes the page grid, then Run fills the sheets. It keeps
// references to the metrics and the result, so both must outlive it.
class Printer {
  public:
    Printer(const OutlinePrintMetrics& m, OutlinePrintLayout& out) : m_(m), out_(out) {
        const bool large = m.size == OutlineSize::osLarge;
        sz_ = large ? Sizes{0.25, 0.3, 0.3, 1.0} : Sizes{0.125, 0.15, 0.15, 0.5};
        // The limit for a row's top position, not the paper height: 3300 pixels at 300 dpi give
        // trunc(11 - 0.5) = 10. Below 1.5 inches it drops to 0 and every row takes a page of its
        // own.
        out.pageHeightInches = std::trunc(static_cast<double>(m.pageHeight) / m.dpiY - 0.5);
        // Half an inch of left margin and one arrow length (0.21875) are set aside before dividing
        // into columns. A page 8.5 inches wide holds 7 large levels (7.78 cut down) or 15 small
        // ones.
        const double k = (m.pageWidth - 0.71875 * m.dpiX) / (m.dpiX * sz_.columnWidth);
        // A page too narrow for one column still prints one column per sheet rather than none.
        out.levelsPerPage = std::max(1, static_cast<int>(k));
        pageH_ = out.pageHeightInches;
        K_ = out.levelsPerPage;
    }

    void Run(OutlineTree& tree) {
        nodes_ = tree.VisibleNodes();
        const std::size_t n = nodes_.size();
        levels_.resize(n);
        for (std::size_t i = 0; i < n; ++i) levels_[i] = nodes_[i]->Level();
        rest_.assign(n, std::string());
        const int M = tree.MaxVisibleLevel();
        // The extra passes catch text running off the deepest sheets: with 8 levels and 7 per
        // page, level 8 is on sheet 2 across and its cut text needs pass 3. A pass that finds
        // nothing to draw adds no sheet.
        for (int H = 1; H <= M / K_ + 2; ++H) Pass(H);
    }

  private:
    int X(double in) const { return static_cast<int>(std::lround(in * m_.dpiX)); }
    int Y(double in) const { return static_cast<int>(std::lround(in * m_.dpiY)); }
    // Without a measuring function every text counts as zero wide.
    int Width(const std::string& s) const { return m_.textWidth ? m_.textWidth(s) : 0; }

    // Valid only after BeginSheet; the next BeginSheet may move the sheets, so don't hold the
    // reference across it.
    PrintedSheet& Sheet() { return out_.sheets.back(); }
    void BeginSheet(int H, int V) {
        PrintedSheet s;
        s.horizontalPage = H;
        s.verticalPage = V;
        out_.sheets.push_back(std::move(s));
    }
    void EndSheet(int H, int V) {
        // The label gives the position down first, then across: "2,1" is the second sheet down in
        // the first column of sheets.
        Sheet().label = {m_.pageWidth - X(0.5), m_.pageHeight - Y(0.25),
                         std::to_string(V) + "," + std::to_string(H)};
    }

    void Line(std::vector<GridPoint> pts, int pen) { Sheet().lines.push_back({std::move(pts), pen, false}); }
    void Arrow(std::vector<GridPoint> pts) {
        // Repeating the first point closes the outline.
        pts.push_back(pts.front());
        Sheet().lines.push_back({std::move(pts), kPen, true});
    }
    void DownArrow(int xc) {
        // The tip touches the paper's bottom edge. At 300 dpi on 3300 pixels the base is at 3234,
        // the shoulders at 3272 and the tip at 3300.
        const int PH = m_.pageHeight;
        const int s = X(kArrowHalfWidth), a = Y(kArrowLength), t = Y(kArrowHead);
        Arrow({{xc + s, PH - a}, {xc + s, PH - a + t}, {xc, PH}, {xc - s, PH - a + t}, {xc - s, PH - a}});
    }
    void UpArrow(int xc) {
        const int s = X(kArrowHalfWidth), a = Y(kArrowLength), t = Y(kArrowHead);
        Arrow({{xc - s, a}, {xc - s, a - t}, {xc, 0}, {xc + s, a - t}, {xc + s, a}});
    }
    void RightArrow(int y) {
        const int x0 = m_.pageWidth - X(kArrowLength);
        const int s = Y(kArrowHalfWidth), t = X(kArrowHead);
        Arrow({{x0, y - s}, {x0 + t, y - s}, {m_.pageWidth, y}, {x0 + t, y + s}, {x0, y + s}});
    }
    void LeftArrow(int y) {
        // The base at 0.45 inch meets the short line PrintNode draws leftwards from a picture at
        // 0.5 inch.
        const int v = X(0.45), s = Y(kArrowHalfWidth), t = X(kArrowHead), a = X(kArrowLength);
        Arrow({{v, y - s}, {v - t, y - s}, {v - a, y}, {v - t, y + s}, {v, y + s}});
    }

    // The next sibling's distance in visible rows; 0 when the node has none.
    std::size_t RowsToNextSibling(std::size_t i) const {
        // Depth-first order puts a node's descendants right after it, so deeper levels are skipped
        // and a shallower one ends the search. For levels 1, 2, 3, 2 the second node gets 2.
        for (std::size_t j = i + 1; j < nodes_.size(); ++j) {
            if (levels_[j] < levels_[i]) return 0;
            if (levels_[j] == levels_[i]) return j - i;
        }
        return 0;
    }
    // An earlier sibling: an earlier item of the same level found before the parent.
    bool HasEarlierSibling(std::size_t i) const {
        for (std::size_t j = i; j-- > 0;) {
            if (levels_[j] < levels_[i]) return false;
            if (levels_[j] == levels_[i]) return true;
        }
        return false;
    }

    void Pass(int H) {
        double Yin = kFirstRow;
        int V = 1;
        bool pageStarted = false, contStarted = false, firstNodeDrawn = false;
        std::vector<bool> linkedFromAbove(static_cast<std::size_t>(K_), false);
        for (std::size_t i = 0; i < nodes_.size(); ++i) {
            const OutlineNode& node = *nodes_[i];
            const int d = levels_[i] - 1;
            // With 7 levels per page, depth 8 (counted from 0) falls on sheet 2 across, in column
            // 1.
            if (d / K_ == H - 1) {
                if (!pageStarted) {
                    pageStarted = true;
                    // Carried-over text from a row higher up may already have opened this sheet; a
                    // second BeginSheet would split the page in two.
                    if (!contStarted) BeginSheet(H, V);
                    firstNodeDrawn = H == 1 && V == 1;
                    std::fill(linkedFromAbove.begin(), linkedFromAbove.end(), V == 1);
                }
                PrintNode(i, node, d, H, V, Yin, firstNodeDrawn, linkedFromAbove);
            } else if (H > 1 && d / K_ == H - 2 && !rest_[i].empty()) {
                if (!pageStarted && !contStarted) {
                    contStarted = true;
                    BeginSheet(H, V);
                }
                // Printed from the paper's left edge at the row height of its first part, so the
                // two halves line up when the sheets are laid side by side.
                Sheet().texts.push_back({0, Y(Yin), rest_[i]});
            }
            // Advances for every visible node, including those this pass doesn't draw; this keeps
            // rows and page breaks the same in all passes. Large rows with a limit of 10 run from
            // 0.5 to 9.8, which is 32 per page.
            Yin += sz_.rowStep;
            if (Yin > pageH_) {
                if (pageStarted || contStarted) EndSheet(H, V);
                pageStarted = contStarted = false;
                ++V;
                Yin = kFirstRow;
            }
        }
        if (pageStarted || contStarted) EndSheet(H, V);
    }

    void PrintNode(std::size_t i, const OutlineNode& node, int d, int H, int V, double Yin,
                   bool& firstNodeDrawn, std::vector<bool>& linkedFromAbove) {
        const int column = d % K_;
        // The text, cut at the page's right edge; the rest goes to the next sheet across.
        const double textX = sz_.textOffset + 0.5 + column * sz_.columnWidth;
        const int tx = X(textX);
        const std::string& text = node.Text();
        std::string shown = text;
        rest_[i].clear();
        if (tx + Width(text) > m_.pageWidth) {
            // Character by character: a sheet never ends inside one.
            std::size_t fit = 0;
            while (fit < text.size()) {
                // Stepping at least one byte keeps the loop moving even if the prefix comes back
                // empty.
                const std::size_t next =
                    fit + std::max<std::size_t>(
                              1, helper::Utf8Prefix(std::string_view(text).substr(fit), 1).size());
                if (tx + Width(text.substr(0, next)) > m_.pageWidth) break;
                fit = next;
            }
            shown = text.substr(0, fit);
            rest_[i] = text.substr(fit, 999);
        }
        Sheet().texts.push_back({tx, Y(Yin), shown});

        // The picture: a kind above 11 prints the large sensor picture.
        int index = node.ImageKind > 11 ? 1 : node.ImageKind + (m_.size == OutlineSize::osSmall ? 24 : 0);
        const double aspect = m_.pictureAspect ? m_.pictureAspect(index) : 1.0;
        const double picX = column * sz_.columnWidth + 0.5;
        const double picY = Yin;
        // The aspect is height over width: a large picture with aspect 1.2 at 300 dpi is 0.25 ×
        // 1.2 × 300 = 90 pixels high.
        const int ph = static_cast<int>(std::lround(sz_.picSize * aspect * m_.dpiY));
        Sheet().pictures.push_back({index, {X(picX), Y(picY), X(picX + sz_.picSize), Y(picY) + ph}});

        // Vertical links of a column all run through this centre line, which is why pieces drawn
        // for different nodes join up.
        const int xc = X(picX + sz_.picSize / 2);
        const int yb = Y(picY) + ph;
        const int PH = m_.pageHeight;
        const auto thick = [](const OutlineNode& n) { return n.LinkStyle == 2 || n.LinkStyle == 6; };

        // Child link.
        if (i + 1 < nodes_.size() && levels_[i + 1] > levels_[i]) {
            const int pen = thick(node) ? kThickPen : kPen;
            const double nextY = Yin + sz_.rowStep;
            const int childMid = Y(nextY) + ph / 2;
            // The same sum and test as the page break in Pass, so the link goes to the bottom edge
            // exactly when the child starts a new page.
            if (nextY > pageH_) {
                Line({{xc, yb}, {xc, PH - Y(kArrowLength)}}, pen);
                DownArrow(xc);
            } else {
                Line({{xc, yb}, {xc, childMid}, {X(picX + sz_.columnWidth), childMid}}, pen);
            }
            if (column == K_ - 1 && (levels_[i + 1] - 1) / K_ == d / K_ + 1) {
                // From the last column the child is on the next sheet across, where its left
                // arrow, drawn at the same row, answers this one.
                Line({{xc, childMid}, {m_.pageWidth - X(kArrowLength), childMid}}, pen);
                RightArrow(childMid);
            }
        }
        // Sibling link.
        if (const std::size_t rows = RowsToNextSibling(i); rows > 0) {
            // With Yin 9.5, large rows and a sibling 2 rows on, ys is 10.1; past a limit of 10 the
            // line stops at the arrow's base instead of at the sibling.
            const double ys = Yin + static_cast<double>(rows) * sz_.rowStep;
            Line({{xc, yb}, {xc, ys < pageH_ ? Y(ys) + ph : PH - Y(kArrowLength)}}, kPen);
            if (ys >= pageH_ || Yin > pageH_ - sz_.rowStep) DownArrow(xc);
        }
        // Top link: a line that comes down from the sheet above.
        if (!linkedFromAbove[static_cast<std::size_t>(column)]) {
            // Set whether or not a line follows: only the first node drawn in each column of a
            // sheet is checked for a link from above.
            linkedFromAbove[static_cast<std::size_t>(column)] = true;
            if (V > 1 && HasEarlierSibling(i)) {
                Line({{xc, Y(picY)}, {xc, Y(kArrowLength)}}, kPen);
                UpArrow(xc);
            }
        }
        // Parent links.
        const bool parentBefore = i > 0 && nodes_[i - 1] == node.Parent();
        // The preceding node's style matters only when it is the parent, since both uses below
        // require parentBefore.
        const int pen = i > 0 && thick(*nodes_[i - 1]) ? kThickPen : kPen;
        const int mid = Y(picY) + ph / 2;
        if (!firstNodeDrawn) {
            firstNodeDrawn = true;
            if (parentBefore && V > 1) {
                // The centre of the parent's picture, one column to the left: for a large node in
                // column 1, 1.5 - 1 + 0.125 = 0.625 inch.
                const int px = X(picX - sz_.columnWidth + sz_.picSize / 2);
                Line({{X(picX), mid}, {px, mid}, {px, Y(kArrowLength)}}, pen);
                UpArrow(px);
            }
        }
        // Only a first child gets this arrow; later siblings hang on the vertical sibling line.
        if (column == 0 && H > 1 && parentBefore) {
            Line({{X(picX), mid}, {X(picX - 0.05), mid}}, pen);
            LeftArrow(mid);
        }
    }

    const OutlinePrintMetrics& m_;
    OutlinePrintLayout& out_;
    Sizes sz_{};
    double pageH_ = 0;
    int K_ = 1;
    // Not owned; the tree must stay unchanged while Run works. levels_ and rest_ share this list's
    // indices.
    std::vector<OutlineNode*> nodes_;
    std::vector<int> levels_;
    // The part of each text that didn't fit, written by the pass that draws the node and read by
    // the next one; empty when the text fitted.
    std::vector<std::string> rest_;
};

}  // namespace

OutlinePrintLayout LayOutOutlinePrint(OutlineTree& tree, const OutlinePrintMetrics& metrics) {
    // Resolutions are divisors in the page calculation, so zero has to be refused before the
    // Printer is built. A tree with no visible nodes is accepted and gives a layout without
    // sheets.
    if (metrics.pageWidth <= 0 || metrics.pageHeight <= 0 || metrics.dpiX <= 0 || metrics.dpiY <= 0)
        throw std::invalid_argument("The printer reports no page size or resolution");
    OutlinePrintLayout out;
    Printer printer(metrics, out);
    printer.Run(tree);
    return out;
}

}  // namespace qor::core
