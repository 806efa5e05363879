// The in-memory picture of one market's reference library: its LCD display models with their layouts,
// its languages with their Windows and DOS code pages, and the glyph sets of those code pages. The
// project settings own one marketplace for the open project; the location-text editors measure with it
// how much of an LCD line a text fills.
//
// The tree is read-only reference data: it loads glyph sets, then LCD models, then languages (the order
// in which the child collections are registered), and loading leaves every object unmodified, so a save
// of the tree writes nothing but glyph sets and glyphs that an editor marked modified.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/PersistentTree.h"
#include "core/market/GlyphSets.h"
#include "core/market/Languages.h"
#include "core/market/LcdModels.h"
#include "core/market/MarketplaceTables.h"

namespace qor::core {

// The colour in which a fit gauge shows its value.
enum class TFitColor { LimeGreen, Red };

// What a fit display shows: a gauge from Min to Max at Position in Color, and a label text.
struct TFitDisplay {
    int Min = 0;
    int Max = 100;
    int Position = 0;
    TFitColor Color = TFitColor::LimeGreen;
    std::string Label;
};

class TMarketplace : public TQorPersistentItem {
  public:
    TMarketplace();
    ~TMarketplace() override;

    std::string DatabaseName = "TAV_GLOBAL";
    std::int32_t MarketplaceID = 0;
    std::string MarketplaceName;
    std::int32_t PrimaryLGID = 0;
    std::int32_t SecondaryLGID = 0;

    TMarketplaceTables* MarketTables() const { return tables_.get(); }
    TLCDsColl* LCDs() const { return lcds_.get(); }
    TLanguagesColl* Languages() const { return languages_.get(); }
    TGlyphSetsColl* GlyphSets() const { return glyphSets_.get(); }
    TLanguage* PrimaryLanguage() const { return primaryLanguage_; }
    TLanguage* SecondaryLanguage() const { return secondaryLanguage_; }

    void SetPrimaryLanguage(std::int32_t lgid);
    void SetSecondaryLanguage(std::int32_t lgid);

    // How much of the location field of layout `loid` on the LCD model (tavIndex, ccuIndex) the text
    // (code-page bytes) fills; returns the number of leading characters that fit one line (21 when the
    // text is empty, there is no primary language or anything fails).
    std::int32_t ShowLocationFit(const std::string& text, TFitDisplay& display, std::int32_t loid,
                                 std::int32_t tavIndex, std::int32_t ccuIndex, bool twoLines);
    // The number of leading characters of `text` that fit `maxWidth` pixels.
    std::int32_t FitLength(const std::string& text, std::int32_t maxWidth, std::int32_t textWidth,
                           std::int32_t tavIndex);
    // The same display against the abbreviation width; false when anything fails.
    bool ShowAbbreviationFit(const std::string& text, TFitDisplay& display, std::int32_t loid,
                             std::int32_t tavIndex, std::int32_t ccuIndex);

  private:
    void LoadMarketplace();
    void FreeCollections();

    std::unique_ptr<TMarketplaceTables> tables_;
    std::unique_ptr<TGlyphSetsColl> glyphSets_;
    std::unique_ptr<TLCDsColl> lcds_;
    std::unique_ptr<TLanguagesColl> languages_;
    TLanguage* primaryLanguage_ = nullptr;
    TLanguage* secondaryLanguage_ = nullptr;
};

}  // namespace qor::core
