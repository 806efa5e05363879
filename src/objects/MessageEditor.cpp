// The object message editor's rules: coder command, fit on the project's displays, padding, marks.
#include "objects/MessageEditor.h"

#include "core/CommonRoutines.h"
#include "core/market/LayoutMetrics.h"
#include "core/market/LcdModels.h"
#include "objects/ObjectTables.h"

namespace qor::objects {

namespace {

// The two-line variants share one number and differ in the other, so a display is identified only
// by both together; every lookup below passes the pair.
constexpr LcdModel kQLcd{65, 127}, kQLcdVariant1{65, 383}, kQLcdVariant2{65, 639}, kXLSingle{179, 127},
    kXLTwo{186, 127};

// Turns one coder value into its character: -1 becomes '!', 7 becomes '7' and 12 becomes 'C'. Any
// value outside -1 to 35 gives '\0', which SaveCoder leaves out of the text.
char CoderChar(int value) {
    if (value == -1) return '!';
    if (value >= 0 && value <= 9) return static_cast<char>('0' + value);
    if (value >= 10 && value <= 35) return static_cast<char>('A' + value - 10);
    return '\0';
}

}  // namespace

int ExtendedMessageLimit(int tavIndex) {
    return tavIndex == kTextTav ? kTextGroupExtendedLimit : kExtendedMessageLimit;
}

// An empty entry means no command and returns the default one. A shorter entry is filled with
// zeros on the left, so "12" is read as "0012"; of a longer one only the first four characters
// count.
CoderCommand LoadCoder(std::string_view entry) {
    CoderCommand coder;
    if (entry.empty()) return coder;
    std::string padded(entry);
    if (padded.size() < 4) padded.insert(0, 4 - padded.size(), '0');
    coder.on = true;
    for (std::size_t i = 0; i < 4; ++i) coder.values[i] = core::CoderCharToNumber(padded[i]);
    return coder;
}

std::string SaveCoder(const CoderCommand& coder) {
    std::string out;
    if (!coder.on) return out;
    for (int v : coder.values)
        if (const char c = CoderChar(v); c != '\0') out += c;
    return out;
}

// Keeps the four values either all -1 or all set, led by the one just changed. Setting position 2
// to 5 in four times -1 gives 0, 0, 5, 0; setting any position to -1 turns all four to -1. An
// index outside 0 to 3 changes nothing.
void NormalizeCoder(std::array<int, 4>& values, int changed) {
    if (changed < 0 || changed > 3) return;
    if (values[static_cast<std::size_t>(changed)] == -1) {
        values.fill(-1);
        return;
    }
    for (int& v : values)
        if (v == -1) v = 0;
}

// The division rounds down, so the blanks never run past the line: 120 wide with 45 used and
// blanks of 4 gives 18. A text already wider than the line gives 0, as do widths that are not
// positive.
int SpacerBlanks(int widthBefore, SpacerWidths widths) {
    if (widths.blank <= 0 || widths.line <= 0) return 0;
    const int n = (widths.line - widthBefore) / widths.blank;
    return n > 0 ? n : 0;
}

TMessageFit::TMessageFit(core::TMarketplace& market, std::int32_t loid, bool market6or7)
    : market_(market), loid_(loid), market6or7_(market6or7) {
    core::TLCDsColl* lcds = market.LCDs();
    auto used = [&](LcdModel m) { return lcds && lcds->IsLCDUsed(m.tavIndex, m.ccuIndex); };
    auto typeName = [&](LcdModel m) {
        core::TLCD* lcd = lcds ? lcds->FindLCD(m.tavIndex, m.ccuIndex) : nullptr;
        return lcd ? lcd->DeviceType : std::string();
    };

    PageFit& two = pages_[static_cast<std::size_t>(LcdPage::TwoLine)];
    two.fixedCaption = "Two-Line Display (Q-LCD)";
    two.model = kQLcd;
    two.caption = two.fixedCaption;
    // The first variant in use decides which model the two-line page measures with, so the order
    // of this list is a ranking. If none is used, the page keeps the base model but is not
    // present.
    for (LcdModel m : {kQLcd, kQLcdVariant1, kQLcdVariant2}) {
        if (!used(m)) continue;
        two.present = true;
        two.model = m;
        if (!(m == kQLcd)) two.caption = "Two-Line Display (" + typeName(m) + ")";
        break;
    }

    PageFit& single = pages_[static_cast<std::size_t>(LcdPage::XLSingleLine)];
    single.fixedCaption = "Single Line Display (Q-LCDXL)";
    single.model = kXLSingle;
    // This page alone shows its text on one line; ShowFit then leaves out the split and fills
    // `line1` only.
    single.twoLines = false;
    single.present = used(kXLSingle);
    single.caption = "Single-Line Display (" + typeName(kXLSingle) + ")";

    PageFit& xl = pages_[static_cast<std::size_t>(LcdPage::XLTwoLine)];
    xl.fixedCaption = "Two-Line Display (Q-LCDXL)";
    xl.model = kXLTwo;
    xl.present = used(kXLTwo);
    xl.caption = xl.fixedCaption;

    for (PageFit& p : pages_) p.display.Label = "0%";
}

void TMessageFit::ShowFit(PageFit& page, const std::string& text) {
    const auto k = market_.ShowLocationFit(text, page.display, loid_, page.model.tavIndex,
                                           page.model.ccuIndex, page.twoLines);
    if (page.twoLines) {
        const std::size_t split = k < 0 ? 0 : static_cast<std::size_t>(k);
        page.line1 = text.substr(0, std::min(split, text.size()));
        page.line2 = split < text.size() ? text.substr(split) : std::string();
    } else {
        page.line1 = text;
    }
}

// Acts only when the state changes, so `marked_` stays equal to the number of marked pages however
// often the same text is measured.
void TMessageFit::UpdateMark(PageFit& page) {
    const bool red = page.display.Color == core::TFitColor::Red;
    if (red && !page.marked) {
        page.marked = true;
        page.caption = "(ERROR) " + page.fixedCaption;
        ++marked_;
    } else if (!red && page.marked) {
        page.marked = false;
        page.caption = page.fixedCaption;
        --marked_;
    }
}

void TMessageFit::LocationChanged(const std::string& text) {
    // The reset covers absent pages too, whereas a text is measured only on present ones.
    // UpdateMark still runs for each page so that the count follows the fresh display.
    if (text.empty()) {
        // Nothing to measure: every display shows an empty line again.
        for (PageFit& p : pages_) {
            p.display = core::TFitDisplay{};
            p.display.Label = "0%";
            p.line1.clear();
            p.line2.clear();
            UpdateMark(p);
        }
        return;
    }
    for (LcdPage which : {LcdPage::TwoLine, LcdPage::XLTwoLine, LcdPage::XLSingleLine}) {
        PageFit& p = pages_[static_cast<std::size_t>(which)];
        if (!p.present) continue;
        ShowFit(p, text);
        UpdateMark(p);
    }
}

std::string TMessageFit::StatusText() const {
    if (marked_ == 0) return {};
    return marked_ == 1 ? kOneDisplayTooLong : kManyDisplaysTooLong;
}

// Works on a display of its own and touches neither the pages nor `marked_`, so an abbreviation
// that is too long does not show up in StatusText.
core::TFitDisplay TMessageFit::AbbreviationFit(const std::string& text) {
    core::TFitDisplay display;
    display.Label = "0%";
    const LcdModel m = AbbreviationModel();
    market_.ShowAbbreviationFit(text, display, loid_, m.tavIndex, m.ccuIndex);
    return display;
}

LcdModel TMessageFit::CurrentDisplay(LcdPage active) const {
    switch (active) {
        case LcdPage::TwoLine:
            return Page(LcdPage::TwoLine).model;
        case LcdPage::XLSingleLine:
            return kXLSingle;
        case LcdPage::XLTwoLine:
            // Outside markets 6 and 7 the XL two-line page is measured with the single-line model.
            return market6or7_ ? kXLTwo : kXLSingle;
    }
    return kQLcd;
}

int TMessageFit::TextWidth(const std::string& text, LcdModel model) const {
    core::TLanguage* language = market_.PrimaryLanguage();
    if (!language) return -1;
    return language->GetTextPixelWidth(text, model.tavIndex);
}

// Both widths are positive whenever a value is returned. That check also catches the -1 that
// TextWidth gives when there is no primary language.
std::optional<SpacerWidths> TMessageFit::DisplayWidths(LcdPage active) const {
    const LcdModel m = CurrentDisplay(active);
    core::TLCDsColl* lcds = market_.LCDs();
    core::TLCD* lcd = lcds ? lcds->FindLCD(m.tavIndex, m.ccuIndex) : nullptr;
    core::TLayoutMetric* metric = lcd && lcd->LayoutMetrics()
                                      ? lcd->LayoutMetrics()->FindMetric(m.tavIndex, m.ccuIndex, loid_)
                                      : nullptr;
    if (!metric) return std::nullopt;
    SpacerWidths widths{TextWidth(" ", m), metric->LocationPixelWidth};
    if (widths.blank <= 0 || widths.line <= 0) return std::nullopt;
    return widths;
}

// Restoring the defaults wins over a changed text and clears all bits, not just the edited one.
// Otherwise the bit is only ever added: saving an unchanged location keeps an earlier mark.
int TextEditedAfterSave(int old, bool defaultsRestored, std::string_view loadedLocation,
                        std::string_view savedLocation) {
    if (defaultsRestored) return 0;
    return loadedLocation != savedLocation ? (old | kMessageEditedBit) : old;
}

// Clicks must alternate, starting with Location; a click out of turn is ignored and does not reset
// the count. Since the counter is not set back here either, later Location clicks in turn keep
// returning true once the count is reached.
bool THiddenSequence::Click(Caption caption) {
    const bool expectStart = counter_ % 2 == 0;
    if ((caption == Caption::Location) != expectStart) return false;
    ++counter_;
    return caption == Caption::Location && counter_ >= kClicks;
}

helper::MsgStringList BuildMessageList(const std::string& extended, const std::string& location,
                                       const std::string& abbreviation, const CoderCommand& coder) {
    // The position in the list tells the texts apart, so the order must stay. A command that is
    // off still takes its place as an empty string.
    return {extended, location, abbreviation, SaveCoder(coder)};
}

}  // namespace qor::objects
