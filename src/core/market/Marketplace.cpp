/*
 * Loads one market's reference tree and measures how much of an LCD line a text fills. A load
 * opens the shared library tables, narrows them to the market and passes their raw pointer to the
 * LCD and language collections. The fit methods measure a text with the primary language's code
 * page, look up the layout's pixel width and fill a TFitDisplay, so SetPrimaryLanguage has to find
 * a language first. Exceptions in the fit methods are logged and become fallback results.
 */
#include "core/market/Marketplace.h"

#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>

#include "core/market/MarketInternal.h"
#include "platform/db/Query.h"
#include "platform/log/Log.h"
#include "platform/ui/Prompt.h"

namespace qor::core {

// ---- TMarketplace ----

TMarketplace::TMarketplace()
    : glyphSets_(std::make_unique<TGlyphSetsColl>(this)),
      lcds_(std::make_unique<TLCDsColl>(this)),
      languages_(std::make_unique<TLanguagesColl>(this)) {
    // The order of a cascading load: glyph sets, then LCD models, then languages.
    GetChildCollections()->AddCollection(glyphSets_.get(), false, "");
    GetChildCollections()->AddCollection(lcds_.get(), false, "");
    GetChildCollections()->AddCollection(languages_.get(), false, "");
    // The market object itself writes and deletes nothing, hence the empty save and delete
    // handlers.
    OnLoad = [this] { LoadMarketplace(); };
    OnSave = [] {};
    OnDelete = [] {};
}

TMarketplace::~TMarketplace() { FreeCollections(); }

void TMarketplace::FreeCollections() {
    // Both pointers refer to objects owned by languages_, so they are cleared before that
    // collection goes.
    primaryLanguage_ = nullptr;
    secondaryLanguage_ = nullptr;
    auto free = [](auto& object, const char* message) {
        try {
            object.reset();
        } catch (...) {
            ReportMarketError(message);
        }
    };
    free(lcds_, "Error Deleting LCDs");
    free(languages_, "Error Deleting Languages");
    free(glyphSets_, "Error Deleting Glyph Sets");
    // The tables go last because the LCD and language collections were given their raw pointer in
    // LoadMarketplace.
    free(tables_, "Error Deleting Marketplace Tables");
}

void TMarketplace::LoadMarketplace() {
    // The old tables are closed before new ones are created and opened.
    tables_.reset();
    tables_ = std::make_unique<TMarketplaceTables>();
    tables_->Open("TAV_MLS");
    tables_->MarketplaceGlyphSets = glyphSets_.get();
    db::Query q(DatabaseName, "SELECT a.\"Market Place Name\" FROM MARKET a WHERE a.\"Market Place ID\" = ?");
    q.SetParam(1, MarketplaceID);
    q.Open();
    if (q.Eof()) return;  // no market row: every model and language of the library, by query
    db::Field& name = q.FieldByName("Market Place Name");
    if (!name.IsNull()) MarketplaceName = name.AsString();
    // The filter is set before the collections receive the tables, so they start on rows of this
    // market.
    tables_->SelectMarketplace(MarketplaceID);
    lcds_->MarketplaceID = MarketplaceID;
    lcds_->SetTables(tables_.get());
    languages_->MarketplaceID = MarketplaceID;
    languages_->SetTables(tables_.get());
    // The market's full glyph-set list is read by query; the code pages and LCDs then list its sets.
    glyphSets_->MarketplaceID = MarketplaceID;
    glyphSets_->SetTables(nullptr);
    glyphSets_->SharedLoad = false;
}

// The language is looked up here and not again, so assigning PrimaryLGID directly would leave the
// measuring language unchanged. An unknown id is still stored, with a null language.
void TMarketplace::SetPrimaryLanguage(std::int32_t lgid) {
    PrimaryLGID = lgid;
    primaryLanguage_ = languages_ ? languages_->FindLanguage(lgid) : nullptr;
}

void TMarketplace::SetSecondaryLanguage(std::int32_t lgid) {
    SecondaryLGID = lgid;
    secondaryLanguage_ = languages_ ? languages_->FindLanguage(lgid) : nullptr;
}

namespace {

// Throws instead of returning null, so a missing model or layout ends in the fallback result of
// the calling fit method.
const TLayoutMetric& MetricOf(TLCDsColl& lcds, std::int32_t loid, std::int32_t tavIndex,
                              std::int32_t ccuIndex) {
    TLCD* lcd = lcds.FindLCD(tavIndex, ccuIndex);
    if (lcd == nullptr) throw std::runtime_error("no such LCD model");
    const TLayoutMetric* metric = lcd->LayoutMetrics()->FindMetric(tavIndex, ccuIndex, loid);
    if (metric == nullptr) throw std::runtime_error("no such layout");
    return *metric;
}

// The bar is clipped but the label is not: 130 gives a full red bar labelled "130%", while exactly
// 100 is still green.
void ShowPercent(TFitDisplay& display, std::int32_t percent) {
    display.Min = 0;
    display.Max = 100;
    display.Label = std::to_string(percent) + "%";
    if (percent <= 100) {
        display.Position = percent;
        display.Color = TFitColor::LimeGreen;
    } else {
        display.Position = display.Max;
        display.Color = TFitColor::Red;
    }
}

}  // namespace

std::int32_t TMarketplace::ShowLocationFit(const std::string& text, TFitDisplay& display, std::int32_t loid,
                                           std::int32_t tavIndex, std::int32_t ccuIndex, bool twoLines) {
    // This early return leaves the display as it was.
    if (text.empty() || primaryLanguage_ == nullptr) return 21;
    try {
        display.Min = 0;
        display.Max = 100;
        const std::int32_t width = primaryLanguage_->CodePage()->GetTextPixelWidth(text, tavIndex);
        // A text that cannot be measured is no fit of 0%.
        if (width < 0) throw std::runtime_error("the text cannot be measured");
        const std::int32_t lineWidth = MetricOf(*lcds_, loid, tavIndex, ccuIndex).LocationPixelWidth;
        const std::int32_t capacity = twoLines ? 2 * lineWidth : lineWidth;
        if (capacity <= 0) throw std::runtime_error("a layout without width");
        // Adding 0.0099 before truncating lifts nearly every fraction to the next percent, so a
        // slight overflow shows red: 121 of 120 pixels gives 101, while 60 of 120 stays 50.
        const auto percent =
            static_cast<std::int32_t>(std::trunc((static_cast<double>(width) / capacity + 0.0099) * 100.0));
        ShowPercent(display, percent);
        // The result refers to one line even with twoLines: 200 pixels on two 120-pixel lines show
        // 84%, but the count is of the characters fitting the first 120.
        return FitLength(text, lineWidth, width, tavIndex);
    } catch (const std::exception& e) {
        log::Warning(std::string("TMarketplace::ShowLocationFit failed: ") + e.what());
        return 21;
    }
}

std::int32_t TMarketplace::FitLength(const std::string& text, std::int32_t maxWidth, std::int32_t textWidth,
                                     std::int32_t tavIndex) {
    try {
        const auto length = static_cast<std::int32_t>(text.size());
        if (textWidth <= maxWidth) return length;
        if (primaryLanguage_ == nullptr) throw std::runtime_error("no primary language");
        TCodePage* page = primaryLanguage_->CodePage();
        // Prefixes are measured from 15 characters upwards; if 18 are the first to exceed
        // maxWidth, the answer is 17.
        for (std::int32_t n = 15; n <= length; ++n) {
            if (page->GetTextPixelWidth(text.substr(0, static_cast<std::size_t>(n)), tavIndex) > maxWidth)
                return n - 1;
        }
        return length;
    } catch (const std::exception& e) {
        log::Warning(std::string("TMarketplace::FitLength failed: ") + e.what());
        return 21;
    }
}

bool TMarketplace::ShowAbbreviationFit(const std::string& text, TFitDisplay& display, std::int32_t loid,
                                       std::int32_t tavIndex, std::int32_t ccuIndex) {
    try {
        if (primaryLanguage_ == nullptr) throw std::runtime_error("no primary language");
        const std::int32_t width = primaryLanguage_->CodePage()->GetTextPixelWidth(text, tavIndex);
        if (width < 0) throw std::runtime_error("the text cannot be measured");
        const std::int32_t abbreviation = MetricOf(*lcds_, loid, tavIndex, ccuIndex).AbbreviationPixelWidth;
        if (abbreviation <= 0) throw std::runtime_error("a layout without width");
        // Rounds down without the allowance used for locations: 61 of 120 pixels shows 50%.
        ShowPercent(display,
                    static_cast<std::int32_t>(std::trunc(static_cast<double>(width) / abbreviation * 100.0)));
        return true;
    } catch (const std::exception& e) {
        log::Warning(std::string("TMarketplace::ShowAbbreviationFit failed: ") + e.what());
        return false;
    }
}

}  // namespace qor::core
