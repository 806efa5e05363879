// What the object message editor decides: the coder command in and out, how the location text fits each
// LCD model of the project with the marks of the displays it overflows, the blanks that push the rest of
// the text to the second line, the "Text Edited" mark of a save, and the caption clicks that unfold the
// whole form.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/market/Marketplace.h"
#include "platform/helper/MessageList.h"

namespace qor::objects {

inline constexpr int kExtendedMessageLimit = 4096;
inline constexpr int kTextGroupExtendedLimit = 2000;
inline constexpr int kAbbreviationLength = 40;
// "Text Edited" bits.
inline constexpr int kLabelEditedBit = 1, kMessageEditedBit = 2;

// Message list entries.
inline constexpr std::size_t kExtendedEntry = 0, kLocationEntry = 1, kAbbreviationEntry = 2, kCoderEntry = 3;

int ExtendedMessageLimit(int tavIndex);

// The coder command: off, or four values 0 to 35 (all four -1 for "!!!!").
struct CoderCommand {
    bool on = false;
    std::array<int, 4> values{0, 0, 0, 0};
};
CoderCommand LoadCoder(std::string_view entry);
std::string SaveCoder(const CoderCommand& coder);
// After value `changed` (0 to 3) took a new value: -1 there makes all four -1, otherwise a -1 elsewhere
// becomes 0.
void NormalizeCoder(std::array<int, 4>& values, int changed);

struct LcdModel {
    int tavIndex = 0;
    int ccuIndex = 0;
    bool operator==(const LcdModel&) const = default;
};

enum class LcdPage { TwoLine = 0, XLSingleLine = 1, XLTwoLine = 2 };

struct PageFit {
    bool present = false;
    LcdModel model;
    bool twoLines = true;
    std::string caption;       // as shown, "(ERROR) " before the fixed caption while marked
    std::string fixedCaption;  // what the error mark is put before
    core::TFitDisplay display;
    std::string line1, line2;
    bool marked = false;
};

inline constexpr const char* kOneDisplayTooLong =
    "The location text message is too long to fit on an LCD display.";
inline constexpr const char* kManyDisplaysTooLong =
    "The location text message is too long to fit on multiple LCD displays.";

// The widths the blank padding needs: one blank and the display's location line, both in pixels.
struct SpacerWidths {
    int blank = 0;
    int line = 0;
};
// How many blanks to insert at a cursor after `widthBefore` pixels of text so that the rest starts on
// the next line; 0 when none fit.
int SpacerBlanks(int widthBefore, SpacerWidths widths);

class TMessageFit {
  public:
    // The models present are those the market's LCD list marks in use; `loid` the project's layout and
    // `market6or7` whether the project's market is 6 or 7.
    TMessageFit(core::TMarketplace& market, std::int32_t loid, bool market6or7);

    const PageFit& Page(LcdPage page) const { return pages_[static_cast<std::size_t>(page)]; }
    // The model against which the abbreviation is measured (the two-line page's, 65 / 127 without one).
    LcdModel AbbreviationModel() const { return Page(LcdPage::TwoLine).model; }

    // Every present page's fit, lines and mark for the location text. An empty text resets them all.
    void LocationChanged(const std::string& text);
    int MarkedPages() const { return marked_; }
    std::string StatusText() const;
    core::TFitDisplay AbbreviationFit(const std::string& text);

    // The model the blank padding measures on for the active page.
    LcdModel CurrentDisplay(LcdPage active) const;
    // The widths of that model; nullopt when the market lacks its layout, the primary language cannot
    // measure on it or a blank measures 0 pixels (the spacer is then disabled).
    std::optional<SpacerWidths> DisplayWidths(LcdPage active) const;
    // The pixel width of `text` on the model; -1 when it cannot be measured.
    int TextWidth(const std::string& text, LcdModel model) const;

  private:
    void ShowFit(PageFit& page, const std::string& text);
    void UpdateMark(PageFit& page);

    core::TMarketplace& market_;
    std::int32_t loid_;
    bool market6or7_;
    std::array<PageFit, 3> pages_;
    int marked_ = 0;
};

// "Text Edited" after a save: 0 when the default texts were restored, else the old value with the
// message bit added when the location text differs from the one loaded.
int TextEditedAfterSave(int old, bool defaultsRestored, std::string_view loadedLocation,
                        std::string_view savedLocation);

// The hidden sequence of caption clicks: clicks alternate between the location-text caption (which
// starts the sequence) and the abbreviation caption; other clicks are ignored. True when the click
// unfolds the form: the fifth counted click and every later counted click of the starting group.
class THiddenSequence {
  public:
    static constexpr int kClicks = 5;
    enum class Caption { Location, Abbreviation };
    bool Click(Caption caption);
    int Counter() const { return counter_; }

  private:
    int counter_ = 0;
};

// The message list the editor writes.
helper::MsgStringList BuildMessageList(const std::string& extended, const std::string& location,
                                       const std::string& abbreviation, const CoderCommand& coder);

}  // namespace qor::objects
