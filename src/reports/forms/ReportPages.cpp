// The report's pages: layout in device-independent units and painting at any resolution.
#include "reports/forms/ReportPages.h"

#include <QColor>
#include <QFontMetricsF>
#include <QPainter>
#include <QPen>
#include <QTextLayout>
#include <QTextOption>
#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "core/forms/QtText.h"
#include "reports/Barcode.h"

namespace qor::reports {

// A font with the metrics the layout uses; a line advances by a whole number of units, so that a band
// cut between its lines is cut exactly there.
struct ReportFace {
    QFont font;
    QFontMetricsF metrics;
    // Rounded up: a font height of 12.3 units gives lines of 13, so stacked lines never overlap
    // and their edges fall on whole units.
    int line;
    // The distance from the top of a line to its baseline. Drawing text at a point places its
    // baseline there, so the painting code adds this to the top.
    double ascent;
    explicit ReportFace(const QFont& f)
        : font(f),
          metrics(f),
          line(static_cast<int>(std::ceil(metrics.height()))),
          ascent(metrics.ascent()) {}
};

namespace {

using Face = ReportFace;

using core::Q;

// A floating-point copy of the unit, so that divisions by it keep their fractions.
constexpr double kUnits = TReportPages::kUnitsPerInch;
constexpr int kMargin = TReportPages::kUnitsPerInch / 4;
// The room left between two cells of a line.
constexpr int kCellGap = TReportPages::kUnitsPerInch / 25;
// The border of a framed band: three pixels of a 96-dot screen.
constexpr double kFramePen = kUnits * 3 / 96;

// A point is 1/72 inch, so 36 points come out as half of kUnitsPerInch, rounded to the nearest
// unit.
int Units(double points) { return static_cast<int>(std::lround(points * kUnits / 72.0)); }

// The size is set in pixels that stand for layout units, not in points, which Qt would convert by
// the resolution of the screen. The same text therefore breaks at the same places on screen and
// paper. The lower bound is there because a pixel size must be above zero.
QFont SizedFont(const QString& family, double points, bool bold) {
    QFont font(family);
    font.setPixelSize(std::max(1, Units(points)));
    font.setBold(bold);
    return font;
}

QFont FixedPitchFont(double points, bool bold) {
    QFont font = SizedFont("Monospace", points, bold);
    // The hint and the fixed-pitch flag steer Qt to a typewriter face when the named family is not
    // installed.
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    return font;
}

int PaperWidth(Orientation o) {
    return static_cast<int>((o == Orientation::Landscape ? 11.0 : 8.5) * kUnits);
}
int PaperHeight(Orientation o) {
    return static_cast<int>((o == Orientation::Landscape ? 8.5 : 11.0) * kUnits);
}

// Built on first use, because fonts need a running application object. It has the family and size
// of Geometry's body face, so that widths measured outside a report match its ordinary cells.
const Face& BodyFace() {
    static const Face body(SizedFont("Sans Serif", 8, false));
    return body;
}

// Each cell's text rectangle across a line: its share of the width, less the gap before the next.
struct CellSpan {
    double left, width;
};
// Cells with a width take that percentage of the line; those without share what is left equally.
// Widths of 30, 0 and 0 on a line of 1000 give shares of 30, 35 and 35, so the cells start at 0,
// 300 and 650. If the fixed widths use up 100 or more, nothing is left for the open cells.
std::vector<CellSpan> CellSpans(const std::vector<Cell>& cells, double left, double width) {
    int fixed = 0, open = 0;
    for (const auto& c : cells) (c.width > 0 ? fixed += c.width : ++open);
    const double rest = std::max(0, 100 - fixed);
    std::vector<CellSpan> spans;
    double x = left;
    for (const auto& c : cells) {
        const double share = c.width > 0 ? c.width : (open ? rest / open : 0);
        const double w = width * share / 100.0;
        // The gap is taken from the right of the cell, and the result is held to at least one unit
        // so that wrapping always has a positive width. The next cell still starts after the full
        // share.
        spans.push_back({x, std::max(1.0, w - kCellGap)});
        x += w;
    }
    return spans;
}

QString Line(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The lines of a text, without the carriage returns of its line ends.
std::vector<std::string_view> OwnLines(std::string_view text) {
    // The views point into the given text, which must outlive them. There is always at least one
    // line: an empty text gives one empty line, and a text ending in a newline gives an empty last
    // one. "a\r\nb\n" yields "a", "b" and "".
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find('\n', start);
        std::string_view line = text.substr(start, end == std::string_view::npos ? text.npos : end - start);
        while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return lines;
}

// A line too wide for its cell, broken at word boundaries, inside a word only where the word itself is
// too wide.
std::vector<QString> Wrapped(const QString& line, const Face& face, double width) {
    std::vector<QString> out;
    QTextLayout layout(line, face.font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    while (true) {
        QTextLine l = layout.createLine();
        if (!l.isValid()) break;
        // The width must be set before the start and length are read, since it is what decides
        // where the line ends.
        l.setLineWidth(width);
        QString piece = line.mid(l.textStart(), l.textLength());
        while (!piece.isEmpty() && piece.back().isSpace()) piece.chop(1);
        out.push_back(piece);
    }
    layout.endLayout();
    // Callers count on at least one line, even for an empty text.
    if (out.empty()) out.emplace_back();
    return out;
}

// What a cell prints: its lines as they fit its width.
std::vector<QString> CellLines(const std::string& text, const Face& face, double width) {
    // Splits the text at its own line ends first and wraps only the lines that are too wide.
    // Layout and painting both use this, so they agree on the breaks as long as they pass the same
    // face and width.
    std::vector<QString> out;
    for (std::string_view own : OwnLines(text)) {
        const QString line = Line(own);
        if (face.metrics.horizontalAdvance(line) <= width) {
            out.push_back(line);
        } else {
            for (QString& piece : Wrapped(line, face, width)) out.push_back(std::move(piece));
        }
    }
    return out;
}

// Gives the number of lines CellLines would return, but answers the common case of one short line
// without building the list. The two must stay in step, because the band heights rest on this
// count.
int CellLineCount(const std::string& text, const Face& face, double width) {
    if (text.find('\n') == std::string::npos) {
        const QString line = Line(OwnLines(text).front());
        if (face.metrics.horizontalAdvance(line) <= width) return 1;
    }
    return static_cast<int>(CellLines(text, face, width).size());
}

}  // namespace

// Rounded up, while ReportCellWidth rounds down, so a text found to fit by comparing the two does
// fit.
int ReportTextWidth(std::string_view text) {
    return static_cast<int>(std::ceil(BodyFace().metrics.horizontalAdvance(Line(text))));
}

// The usable width of a cell with the given percentage, by the same arithmetic as CellSpans on a
// full page line. The indent of a side box or a frame is not taken into account.
int ReportCellWidth(Orientation orientation, int share) {
    const double width = PaperWidth(orientation) - 2 * kMargin;
    return static_cast<int>(std::max(1.0, width * share / 100.0 - kCellGap));
}

// The faces and fixed measures of one document, worked out once and shared by layout and painting.
// The font members come before the heights because the constructor derives the heights from their
// metrics.
struct TReportPages::Geometry {
    int paperWidth, paperHeight;
    QRect page;  // inside the margins
    Face title{SizedFont("Sans Serif", 14, true)};
    Face header{SizedFont("Sans Serif", 9, false)};
    Face small{SizedFont("Sans Serif", 7, false)};
    Face body{SizedFont("Sans Serif", 8, false)};
    Face bold{SizedFont("Sans Serif", 8, true)};
    Face mono{FixedPitchFont(8, false)};
    Face monoBold{FixedPitchFont(8, true)};
    Face language;
    int lineGap = 0;
    // The column height stays 0 for a report without columns; otherwise the TReportPages
    // constructor sets it, as it needs the finished faces.
    int headerHeight = 0, columnsHeight = 0, footerHeight = 0;
    int strip = 0;                // the width of a side box
    std::vector<char> inSideBox;  // per band: whether a side box stands at its left

    explicit Geometry(const ReportDocument& d)
        : paperWidth(PaperWidth(d.orientation)),
          paperHeight(PaperHeight(d.orientation)),
          page(kMargin, kMargin, paperWidth - 2 * kMargin, paperHeight - 2 * kMargin),
          language(d.languageFontName.empty()
                       ? SizedFont("Sans Serif", 8, false)
                       : SizedFont(Q(d.languageFontName), d.languageFontSize > 0 ? d.languageFontSize : 8,
                                   false)) {
        // A quarter of the body height, rounded up. It is the spacing used between bands, around
        // the header and inside frames.
        lineGap = static_cast<int>(std::ceil(body.metrics.height() * 0.25));
        headerHeight = title.line + header.line + 2 * lineGap;
        footerHeight = header.line + 2 * lineGap;
        strip = static_cast<int>(std::ceil(bold.metrics.height() * 1.6));
        inSideBox.assign(d.bands.size(), 0);
        for (std::size_t i = 0; i < d.bands.size(); ++i) {
            const Band& b = d.bands[i];
            if (b.sideBox.empty()) continue;
            // A box of 3 bands starting at band 4 marks bands 4, 5 and 6. A count below 1 is taken
            // as 1, and the box ends with the document.
            const std::size_t last =
                std::min(d.bands.size(), i + static_cast<std::size_t>(std::max(1, b.sideBoxBands)));
            for (std::size_t j = i; j < last; ++j) inSideBox[j] = 1;
        }
    }

    // The order of the tests matters: a fixed-pitch cell keeps its face even if it is also marked
    // for the language font, and a language cell prints in its one weight even when bold is asked
    // for.
    const Face& FaceOf(const Cell& c, bool strong) const {
        if (c.fixedPitch) return strong || c.bold ? monoBold : mono;
        if (c.languageFont) return language;
        return strong || c.bold ? bold : body;
    }

    int Indent(std::size_t band) const { return inSideBox[band] ? strip + lineGap : 0; }
    // The room a framed band leaves on each side of its texts: its border and a gap.
    int Frame() const { return static_cast<int>(kFramePen) + lineGap; }

    // The height of a line of cells across the page from `indent`; `oneLine` tells whether every text
    // fits on one line of its cell.
    int CellsHeight(const std::vector<Cell>& cells, bool strong, int indent, bool* oneLine = nullptr) const {
        // Starts from one body line, so a band with empty cells, or with none, still takes up
        // room.
        int h = body.line;
        bool single = true;
        const auto spans = CellSpans(cells, 0, page.width() - indent);
        for (std::size_t i = 0; i < cells.size(); ++i) {
            // Boxes and barcodes are not text to be wrapped; BandHeight gives them their room.
            // They also leave the one-line answer untouched.
            if (cells[i].box || cells[i].barcode) continue;
            const Face& face = FaceOf(cells[i], strong);
            const int lines = CellLineCount(cells[i].text, face, spans[i].width);
            single = single && lines == 1;
            h = std::max(h, face.line * lines);
        }
        if (oneLine) *oneLine = single;
        return h;
    }
};

namespace {

// Bands whose cells print bold without being marked so. Measuring and painting must both ask here,
// or the measured text would be narrower than the printed one.
bool Strong(const Band& b) { return b.kind == BandKind::Heading || b.kind == BandKind::GroupHeader; }

bool HasMark(const Band& b) {
    return std::any_of(b.cells.begin(), b.cells.end(), [](const Cell& c) { return c.barcode || c.box; });
}

// The digits as an Interleaved 2 of 5 symbol filling the cell's height, with quiet zones of ten narrow
// modules; digits that cannot be encoded print as text.
bool DrawBarcode(QPainter& p, const QRectF& rect, const std::string& digits) {
    std::vector<int> widths;
    try {
        widths = Interleaved25Widths(digits);
    } catch (const std::invalid_argument&) {
        return false;
    }
    // The two quiet zones of ten modules are counted with the bars. Bars adding up to 80 modules
    // make 100; in a cell 200 wide a module is then 1.9, and the first bar starts 19 from the
    // left.
    int modules = 20;
    for (int w : widths) modules += w;
    const double module = rect.width() * 0.95 / modules;
    double x = rect.left() + module * 10;
    const QRectF bars(x, rect.top() + rect.height() * 0.1, 0, rect.height() * 0.8);
    // The widths alternate between bar and space, beginning with a bar; spaces only move the
    // position on.
    bool bar = true;
    for (int w : widths) {
        if (bar) p.fillRect(QRectF(x, bars.top(), module * w, bars.height()), Qt::black);
        x += module * w;
        bar = !bar;
    }
    return true;
}

}  // namespace

// Sets up the layout without making a page. Pages are made on demand: the paginator asks for the
// height and step of the bands it needs, LayOutOne stores the finished page, and Paint draws only
// stored pages. A height of -1 marks a band not yet measured.
TReportPages::TReportPages(const ReportDocument& document)
    : document_(document),
      g_(std::make_unique<Geometry>(document)),
      heights_(document.bands.size(), -1),
      oneLine_(document.bands.size(), 0) {
    // Must come before the paginator is built, since BodyTop includes the column height. The two
    // gaps are the room above the headings and the room below them for the rule.
    if (!document_.columns.empty())
        g_->columnsHeight = g_->CellsHeight(document_.columns, true, 0) + 2 * g_->lineGap;
    const int body = BodyBottom();
    // The paginator is given the body height of the first page and that of the later ones; page 2
    // can stand for them all because BodyTop treats only page 1 specially. The measuring function
    // holds `this`, so the object must stay at its address.
    paginator_ = std::make_unique<ReportPaginator>(
        document_,
        [this](std::size_t i) {
            return BandMeasure{BandHeight(i), BandStep(document_.bands[i])};
        },
        body - BodyTop(1), body - BodyTop(2));
}

// Defined here, where Geometry is a complete type; the owning pointer could not delete it from the
// header.
TReportPages::~TReportPages() = default;

QSizeF TReportPages::PaperInches() const { return QSizeF(g_->paperWidth / kUnits, g_->paperHeight / kUnits); }

// The column headings are repeated on each page, while the title header may be limited to page 1.
// Paint advances by the same heights, so a change here needs the same change there.
int TReportPages::BodyTop(int number) const {
    const bool header = number == 1 || !document_.headerOnFirstPageOnly;
    return g_->page.top() + (header ? g_->headerHeight : 0) + g_->columnsHeight;
}

// The bottom of a QRect is its last row inside, top + height - 1, hence the added 1 to get the
// edge.
int TReportPages::BodyBottom() const { return g_->page.bottom() + 1 - g_->footerHeight; }

// Returns the heading texts that have a word wider than their cell, which wrapping could only
// print broken inside the word. Headings that wrap between words are not reported.
std::vector<std::string> TReportPages::CutHeadings() const {
    std::vector<std::string> cut;
    // The cells of one line of headings, across `width` from `indent`.
    const auto hold = [this, &cut](const std::vector<Cell>& cells, int indent, int width) {
        const auto spans = CellSpans(cells, indent, width);
        for (std::size_t i = 0; i < cells.size(); ++i) {
            const Cell& cell = cells[i];
            if (cell.box || cell.barcode) continue;
            // Headings are measured in the strong faces, as they are painted.
            const Face& face = g_->FaceOf(cell, true);
            bool whole = true;
            for (std::string_view line : OwnLines(cell.text))
                for (const QString& word : Line(line).split(' ', Qt::SkipEmptyParts))
                    whole = whole && face.metrics.horizontalAdvance(word) <= spans[i].width;
            if (!whole) cut.push_back(cell.text);
        }
    };
    hold(document_.columns, 0, g_->page.width());
    // A report without a column header heads its sections and their columns with heading bands.
    for (std::size_t i = 0; i < document_.bands.size(); ++i) {
        const Band& b = document_.bands[i];
        if (b.kind != BandKind::Heading) continue;
        // The frame takes room on both sides: once in the indent at the left and once more from
        // the width at the right.
        const int frame = b.framed ? g_->Frame() : 0;
        const int indent = g_->Indent(i) + frame;
        hold(b.cells, indent, g_->page.width() - indent - frame);
    }
    return cut;
}

// Measures a band on first request and keeps the result. It also records in oneLine_ whether each
// text fits on one line, so that flag is valid only after this has run for the band.
int TReportPages::BandHeight(std::size_t i) {
    if (heights_[i] >= 0) return heights_[i];
    const Band& b = document_.bands[i];
    const Geometry& g = *g_;
    int h;
    if (b.kind == BandKind::Separator) {
        h = 2 * g.lineGap;
    } else {
        bool oneLine = false;
        // CellsHeight takes its indent off the page width, so both sides of a frame are added to
        // it. This must give the cell widths PaintBand uses, or the text would wrap differently
        // from what was measured.
        h = g.CellsHeight(b.cells, Strong(b), g.Indent(i) + (b.framed ? 2 * g.Frame() : 0), &oneLine);
        oneLine_[i] = oneLine;
        // A height the report fixes is in its units, 1/100 inch as the band editor measured, at half scale.
        if (b.height > 0) h = std::max(h, static_cast<int>(std::ceil(b.height * kUnits / 200.0)));
        // A barcode or a label box wants room for a scanner and a sticker.
        if (HasMark(b)) h = std::max(h, static_cast<int>(kUnits * 0.45));
        // A framed band gets a gap above and below its text. The further gap added to each band
        // other than a separator keeps it apart from the next one.
        if (b.framed) h += 2 * g.lineGap;
        h += g.lineGap;
    }
    heights_[i] = h;
    return h;
}

int TReportPages::BandStep(const Band& b) const {
    // Only lines of text may be cut between lines; a mark, a box or a frame goes whole.
    if (b.kind == BandKind::Separator || HasMark(b) || b.framed || !b.sideBox.empty()) return 0;
    // The step is the tallest line among the cells, the unit in which the paginator may cut the
    // band. A band without cells gives 0 and so is not cut either.
    int step = 0;
    for (const Cell& c : b.cells) step = std::max(step, g_->FaceOf(c, Strong(b)).line);
    return step;
}

// Adds the next page to pages_ and returns false once the paginator has no more.
bool TReportPages::LayOutOne() {
    const auto page = paginator_->Next();
    if (!page) return false;
    pages_.push_back(*page);
    return true;
}

// Lays out just as many pages as needed to know the given one. Returns false for a number past the
// last page, and also for one below 1, for which nothing is laid out.
bool TReportPages::Reach(int number) {
    while (PagesKnown() < number)
        if (!LayOutOne()) return false;
    return number >= 1;
}

bool TReportPages::Complete() const { return paginator_->Done(); }

// Lays out the rest of the document to get the true count, which can take long for a large report.
// Complete tells beforehand whether that work is already done.
int TReportPages::PageCount() {
    while (LayOutOne()) {
    }
    return PagesKnown();
}

// Gives the place of each band on a page, laying the page out if needed; a page that does not
// exist gives an empty list. The arithmetic mirrors that of Paint, and the two must change
// together.
std::vector<TReportPages::Placed> TReportPages::PlacedBands(int number) {
    std::vector<Placed> placed;
    if (!Reach(number)) return placed;
    const ReportPage& page = pages_[static_cast<std::size_t>(number - 1)];
    int y = BodyTop(number);
    for (std::size_t i = page.repeatFirst; i < page.repeatEnd; ++i) {
        placed.push_back({i, y, BandHeight(i)});
        y += BandHeight(i);
    }
    for (std::size_t i = page.first; i < page.end; ++i) {
        // Only the first band may be continued from the page before and only the last may be cut.
        // A band of height 100 cut at 60 takes 60 here through endOffset, and the remaining 40 on
        // the next page through offset.
        const int from = i == page.first ? page.offset : 0;
        const int to = i + 1 == page.end && page.endOffset > 0 ? page.endOffset : BandHeight(i);
        // What a band that no page can hold leaves below the body is not drawn.
        placed.push_back({i, y, std::min(to - from, BodyBottom() - y)});
        y += to - from;
    }
    return placed;
}

// Draws band `i` with its visible part starting at `top`. `offset` is the height already printed
// on the page before, `visible` the height to show now, and `spanHeight` the height of the bands
// its side box covers, which matters only if it has one.
void TReportPages::PaintBand(QPainter& p, std::size_t i, double top, int offset, int visible,
                             int spanHeight) {
    const Band& b = document_.bands[i];
    const Geometry& g = *g_;
    // Asked first because it also settles oneLine_ for this band, which is read further down.
    const int h = BandHeight(i);
    const double left = g.page.left(), width = g.page.width();
    p.save();
    // Only a band cut at a page break, or one higher than the page, needs its edge drawn by a clip.
    if (offset > 0 || visible < h || top + visible > BodyBottom())
        p.setClipRect(QRectF(left, top, width, std::min<double>(visible, BodyBottom() - top)),
                      Qt::IntersectClip);
    // From here on the band is drawn in its own coordinates, from 0 to h, as if it were whole.
    // With an offset of 60 its first 60 units land above `top`, where the clip set before, in page
    // coordinates, hides them.
    p.translate(0, top - offset);
    if (b.shaded) p.fillRect(QRectF(left, 0, width, h), QColor(0xE8, 0xE8, 0xE8));
    if (b.framed) {
        const double pen = kFramePen;
        p.setPen(QPen(Qt::black, pen));
        p.setBrush(QColor(0xC0, 0xC0, 0xC0));
        // The pen is centred on the line it draws, so the rectangle is drawn in by half its width
        // to keep the border inside the band. The gap to the next band stays outside the frame.
        p.drawRect(QRectF(left + pen / 2, pen / 2, width - pen, h - g.lineGap - pen));
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(Qt::black));
    }
    if (!b.sideBox.empty()) {
        // The band that starts the side box draws it for all the bands it covers, so the box
        // reaches below that band's own height.
        const QRectF box(left, g.lineGap / 2.0, g.strip, spanHeight - g.lineGap);
        p.fillRect(box, QColor(0xC0, 0xC0, 0xC0));
        p.drawRect(box);
        const std::string& text = b.sideBox;
        // The letters stand one below the other, each in an equal share of the height. If a share
        // is lower than the bold face, the font shrinks to fit: a share of 10 units gives 9
        // pixels.
        const double share = box.height() / static_cast<double>(text.size());
        QFont font = g.bold.font;
        if (share < g.bold.metrics.height()) font.setPixelSize(std::max(1, static_cast<int>(share * 0.9)));
        p.setFont(font);
        for (std::size_t k = 0; k < text.size(); ++k)
            p.drawText(QRectF(box.left(), box.top() + share * static_cast<double>(k), box.width(), share),
                       Qt::AlignCenter, Q(text.substr(k, 1)));
    }
    if (b.kind == BandKind::Separator) {
        // The rule runs through the middle of the separator, which is two gaps high.
        p.drawLine(QPointF(left, g.lineGap), QPointF(left + width, g.lineGap));
    } else {
        // A framed band's texts keep clear of its border.
        const int indent = g.Indent(i) + (b.framed ? g.Frame() : 0);
        const double textTop = b.framed ? g.lineGap : 0;
        // The same room the band was measured with in BandHeight: the page less the side box
        // indent and both sides of the frame.
        const auto spans = CellSpans(b.cells, left + indent, width - indent - (b.framed ? g.Frame() : 0));
        for (std::size_t c = 0; c < b.cells.size(); ++c) {
            const Cell& cell = b.cells[c];
            const QRectF rect(spans[c].left, textTop, spans[c].width, h - g.lineGap - 2 * textTop);
            if (cell.box) {
                p.drawRect(rect.adjusted(g.lineGap, g.lineGap / 2.0, -g.lineGap, -g.lineGap / 2.0));
                continue;
            }
            // Digits that cannot be encoded return false, and the cell falls through to be printed
            // as text below.
            if (cell.barcode && DrawBarcode(p, rect, cell.text)) continue;
            const Face& face = g.FaceOf(cell, Strong(b));
            p.setFont(face.font);
            // What the layout found on one line is drawn without measuring it again.
            if (oneLine_[i]) {
                p.drawText(QPointF(spans[c].left, textTop + face.ascent), Line(OwnLines(cell.text).front()));
                continue;
            }
            const auto lines = CellLines(cell.text, face, spans[c].width);
            for (std::size_t k = 0; k < lines.size(); ++k)
                p.drawText(QPointF(spans[c].left, textTop + face.ascent + static_cast<double>(face.line * k)),
                           lines[k]);
        }
        // The rule under a group header lies in the gap that closes the band, so it needs no
        // height of its own. A framed header already has its border.
        if (b.kind == BandKind::GroupHeader && !b.framed)
            p.drawLine(QPointF(left + indent, h - g.lineGap / 2.0),
                       QPointF(left + width, h - g.lineGap / 2.0));
    }
    p.restore();
}

// Draws a page already laid out into `sheet`; for a page not yet known it draws nothing, so
// callers have to Reach it first.
void TReportPages::Paint(QPainter& p, int number, const QRectF& sheet) {
    if (number < 1 || number > PagesKnown()) return;
    const ReportPage& page = pages_[static_cast<std::size_t>(number - 1)];
    const Geometry& g = *g_;
    const ReportDocument& d = document_;
    p.save();
    p.translate(sheet.topLeft());
    // Maps the paper in layout units onto the target rectangle. All drawing below stays in layout
    // units, which makes the breaks the same at any resolution.
    p.scale(sheet.width() / g.paperWidth, sheet.height() / g.paperHeight);
    p.setPen(QPen(Qt::black));
    const double left = g.page.left(), width = g.page.width();
    double y = g.page.top();
    // The print date appears once on a page: beside the footer label if there is one, otherwise at
    // the right of the title line.
    const bool dateInFooter = !d.footerLabel.empty();
    if (number == 1 || !d.headerOnFirstPageOnly) {
        p.setFont(g.title.font);
        p.drawText(QRectF(left, y, width, g.title.line), Qt::AlignHCenter | Qt::AlignTop, Q(d.title));
        p.setFont(g.header.font);
        if (!dateInFooter)
            p.drawText(QRectF(left, y, width, g.header.line), Qt::AlignRight | Qt::AlignTop, Q(d.printedAt));
        y += g.title.line + g.lineGap;
        p.drawText(QRectF(left, y, width * 0.7, g.header.line), Qt::AlignLeft | Qt::AlignTop,
                   Q(PageHeaderLabel(d, page.first)));
        p.setFont(g.small.font);
        p.drawText(QRectF(left + width * 0.7, y, width * 0.3, g.header.line), Qt::AlignRight | Qt::AlignTop,
                   Q(d.versionLabel));
        // Set from the header height rather than added up from the lines drawn, so that what
        // follows starts where BodyTop expects it. Without the header, y stays at the top of the
        // page.
        y = g.page.top() + g.headerHeight;
    }
    if (!d.columns.empty()) {
        const auto spans = CellSpans(d.columns, left, width);
        for (std::size_t c = 0; c < d.columns.size(); ++c) {
            const Face& face = g.FaceOf(d.columns[c], true);
            p.setFont(face.font);
            const auto lines = CellLines(d.columns[c].text, face, spans[c].width);
            for (std::size_t k = 0; k < lines.size(); ++k)
                p.drawText(
                    QPointF(spans[c].left, y + g.lineGap + face.ascent + static_cast<double>(face.line * k)),
                    lines[k]);
        }
        y += g.columnsHeight;
        // Of the two gaps in the column height one lies above the headings and one below; the rule
        // is drawn at the top of the lower one.
        p.drawLine(QPointF(left, y - g.lineGap), QPointF(left + width, y - g.lineGap));
    }
    // The footer.
    p.setFont(g.header.font);
    // The footer text is set at the very bottom of the page, which leaves the two gaps of the
    // footer height as space under the body.
    const QRectF footer(left, g.page.bottom() + 1 - g.header.line, width, g.header.line);
    p.drawText(footer, Qt::AlignHCenter | Qt::AlignTop, Q(PageFooterText(number)));
    if (dateInFooter) {
        p.drawText(footer, Qt::AlignLeft | Qt::AlignTop, Q(d.footerLabel));
        p.drawText(footer, Qt::AlignRight | Qt::AlignTop, Q(d.printedAt));
    }
    // The bands, the running heading first.
    const auto spanHeight = [&](std::size_t i, std::size_t end) {
        const Band& b = d.bands[i];
        if (b.sideBox.empty()) return 0;
        // The box is cut off at the end of the bands on this page, so it does not run past the
        // last one into the footer.
        const std::size_t last = std::min(end, i + static_cast<std::size_t>(std::max(1, b.sideBoxBands)));
        int span = 0;
        for (std::size_t j = i; j < last; ++j) span += BandHeight(j);
        return span;
    };
    // The repeated headings are drawn whole and push the page's own bands down by their height.
    int top = BodyTop(number);
    for (std::size_t i = page.repeatFirst; i < page.repeatEnd; ++i) {
        PaintBand(p, i, top, 0, BandHeight(i), spanHeight(i, page.repeatEnd));
        top += BandHeight(i);
    }
    for (std::size_t i = page.first; i < page.end; ++i) {
        const int from = i == page.first ? page.offset : 0;
        const int to = i + 1 == page.end && page.endOffset > 0 ? page.endOffset : BandHeight(i);
        // The side box is measured from this band to the end of the page, while only the part from
        // `from` to `to` of the band itself is shown.
        PaintBand(p, i, top, from, to - from, spanHeight(i, page.end));
        top += to - from;
    }
    p.restore();
}

}  // namespace qor::reports
