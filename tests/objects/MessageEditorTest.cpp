// The message editor's rules on the generated glyph tables: fit and split points on one- and two-line
// models with the error marks and status texts, the coder command, the blank padding, the "Text Edited"
// mark and the hidden caption sequence.
#include <gtest/gtest.h>

#include "core/market/LcdModels.h"
#include "objects/MessageEditor.h"
#include "objects/MessageFixture.h"

namespace qor::objects {
namespace {

class MessageEditorTest : public test::MessageFixture {
  protected:
    // Market 1 has the two-line Q-LCD (320 pixels a line, two lines) and the single-line model (320).
    void SetUp() override {
        AddObject(1, 1, 1, 65, 127, "LCD_1");
        AddObject(1, 1, 2, 179, 127, "LCDXL_1");
        market_ = LoadMarket(1);
    }
    std::unique_ptr<core::TMarketplace> market_;
};

TEST_F(MessageEditorTest, FitSplitsTheTextAndMarksTheDisplaysItOverflows) {
    TMessageFit fit(*market_, 1, false);
    ASSERT_TRUE(fit.Page(LcdPage::TwoLine).present);
    ASSERT_TRUE(fit.Page(LcdPage::XLSingleLine).present);
    EXPECT_FALSE(fit.Page(LcdPage::XLTwoLine).present);
    EXPECT_EQ(fit.Page(LcdPage::TwoLine).caption, "Two-Line Display (Q-LCD)");

    // Glyphs are 8 pixels wide: 40 characters fill one line of the two-line model.
    struct Case {
        int length;
        std::string twoLinePercent, singlePercent;
        std::size_t line1;
        int marked;
        const char* status;
    } cases[] = {
        {40, "50%", "100%", 40, 0, ""},
        {50, "63%", "125%", 40, 1, kOneDisplayTooLong},
        {90, "113%", "225%", 40, 2, kManyDisplaysTooLong},
        {41, "52%", "103%", 40, 1, kOneDisplayTooLong},  // shortened: one mark goes
        {20, "25%", "50%", 20, 0, ""},
    };
    for (const Case& c : cases) {
        const std::string text(static_cast<std::size_t>(c.length), 'A');
        fit.LocationChanged(text);
        const PageFit& two = fit.Page(LcdPage::TwoLine);
        const PageFit& single = fit.Page(LcdPage::XLSingleLine);
        EXPECT_EQ(two.display.Label, c.twoLinePercent) << c.length;
        EXPECT_EQ(single.display.Label, c.singlePercent) << c.length;
        EXPECT_EQ(two.line1.size(), c.line1) << c.length;
        EXPECT_EQ(two.line1 + two.line2, text);
        EXPECT_EQ(single.line1, text);
        EXPECT_EQ(fit.MarkedPages(), c.marked) << c.length;
        EXPECT_EQ(fit.StatusText(), c.status) << c.length;
        EXPECT_EQ(single.marked, c.marked > 0) << c.length;
        if (single.marked) {
            EXPECT_EQ(single.caption, "(ERROR) Single Line Display (Q-LCDXL)");
        }
        EXPECT_EQ(two.marked, c.length == 90);
    }

    EXPECT_EQ(fit.Page(LcdPage::XLSingleLine).caption, "Single Line Display (Q-LCDXL)");  // mark taken off
    EXPECT_EQ(fit.Page(LcdPage::TwoLine).caption, "Two-Line Display (Q-LCD)");

    // Emptied: every gauge, percentage and mark starts again.
    fit.LocationChanged(std::string(90, 'A'));
    fit.LocationChanged("");
    for (LcdPage p : {LcdPage::TwoLine, LcdPage::XLSingleLine}) {
        EXPECT_EQ(fit.Page(p).display.Position, 0);
        EXPECT_EQ(fit.Page(p).display.Label, "0%");
        EXPECT_EQ(fit.Page(p).display.Color, core::TFitColor::LimeGreen);
        EXPECT_FALSE(fit.Page(p).marked);
    }
    EXPECT_EQ(fit.MarkedPages(), 0);
    EXPECT_EQ(fit.StatusText(), "");

    // The abbreviation is measured on the two-line model: 8 characters of 128 pixels.
    EXPECT_EQ(fit.AbbreviationFit(std::string(8, 'A')).Label, "50%");
}

TEST_F(MessageEditorTest, WithoutDisplayModelsTheAbbreviationUsesTheQLcd) {
    auto market = std::make_unique<core::TMarketplace>();
    market->MarketplaceID = 1;
    ASSERT_TRUE(market->Load());
    market->SetPrimaryLanguage(1033);
    for (std::int32_t i = 0; i < market->LCDs()->LCDCount(); ++i) market->LCDs()->LCDAt(i)->InUse = false;
    TMessageFit fit(*market, 1, false);
    for (LcdPage p : {LcdPage::TwoLine, LcdPage::XLSingleLine, LcdPage::XLTwoLine})
        EXPECT_FALSE(fit.Page(p).present);
    EXPECT_EQ(fit.AbbreviationModel(), (LcdModel{65, 127}));
    fit.LocationChanged(std::string(200, 'A'));
    EXPECT_EQ(fit.MarkedPages(), 0);
}

TEST_F(MessageEditorTest, SpacerWidthsComeFromTheCurrentDisplay) {
    TMessageFit fit(*market_, 1, false);
    const auto two = fit.DisplayWidths(LcdPage::TwoLine);
    ASSERT_TRUE(two);
    EXPECT_EQ(two->blank, 8);
    EXPECT_EQ(two->line, 320);
    // Outside markets 6 and 7 the XL two-line page pads for the single-line model.
    EXPECT_EQ(fit.CurrentDisplay(LcdPage::XLTwoLine), (LcdModel{179, 127}));
    EXPECT_EQ(TMessageFit(*market_, 1, true).CurrentDisplay(LcdPage::XLTwoLine), (LcdModel{186, 127}));
    // No layout for the project's layout number: no widths, so no spacer.
    EXPECT_FALSE(TMessageFit(*market_, 7, false).DisplayWidths(LcdPage::TwoLine));

    struct Case {
        int before;
        SpacerWidths widths;
        int blanks;
    } cases[] = {
        {80, {8, 320}, 30}, {84, {8, 320}, 29}, {320, {8, 320}, 0},
        {400, {8, 320}, 0}, {0, {0, 320}, 0},  // a blank of no width: nothing, never a division by zero
        {0, {8, 0}, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(SpacerBlanks(c.before, c.widths), c.blanks) << c.before;
}

TEST_F(MessageEditorTest, CoderCommandLoadsAndSavesAsThePanelWritesIt) {
    struct Case {
        const char* stored;
        bool on;
        std::array<int, 4> values;
        const char* saved;
    } cases[] = {
        {"", false, {0, 0, 0, 0}, ""},
        {"12", true, {0, 0, 1, 2}, "0012"},
        {"!!!!", true, {-1, -1, -1, -1}, "!!!!"},
        {"AZ", true, {0, 0, 10, 35}, "00AZ"},
        {"123456", true, {1, 2, 3, 4}, "1234"},
        {"9?b", true, {0, 9, 0, 0}, "0900"},
    };
    for (const Case& c : cases) {
        const CoderCommand coder = LoadCoder(c.stored);
        EXPECT_EQ(coder.on, c.on) << c.stored;
        EXPECT_EQ(coder.values, c.values) << c.stored;
        EXPECT_EQ(SaveCoder(coder), c.saved) << c.stored;
    }
    EXPECT_EQ(SaveCoder({false, {1, 2, 3, 4}}), "");
    EXPECT_EQ(ExtendedMessageLimit(kTextTav), 2000);
    EXPECT_EQ(ExtendedMessageLimit(2), 4096);

    std::array<int, 4> v{0, -1, 3, 4};
    NormalizeCoder(v, 1);
    EXPECT_EQ(v, (std::array<int, 4>{-1, -1, -1, -1}));
    v = {-1, -1, 5, -1};
    NormalizeCoder(v, 2);
    EXPECT_EQ(v, (std::array<int, 4>{0, 0, 5, 0}));
}

TEST_F(MessageEditorTest, TextEditedAndTheHiddenSequence) {
    struct Case {
        int old;
        bool restored;
        const char *loaded, *saved;
        int expected;
    } cases[] = {
        {0, false, "Hall", "Hall", 0}, {1, false, "Hall", "Hall 2", 3}, {2, false, "", "", 2},
        {3, true, "Hall", "Other", 0}, {0, false, "", "Hall", 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TextEditedAfterSave(c.old, c.restored, c.loaded, c.saved), c.expected) << c.saved;

    using C = THiddenSequence::Caption;
    THiddenSequence s;
    const std::vector<std::pair<C, bool>> clicks = {
        {C::Abbreviation, false},                        // does not start the sequence: ignored
        {C::Location, false},     {C::Location, false},  // out of turn: ignored
        {C::Abbreviation, false}, {C::Location, false},     {C::Abbreviation, false},
        {C::Location, true},      {C::Abbreviation, false}, {C::Location, true},
    };
    for (const auto& [caption, unfolds] : clicks) EXPECT_EQ(s.Click(caption), unfolds) << s.Counter();
}

}  // namespace
}  // namespace qor::objects
