// Glyph sets: the fixed-size bitmap fonts, one per (code page, LCD model), described in GLYPHSETS.DB,
// tied to code pages and LCD models by CODEPAGE_LCD_GLYPHSETS.DB, their bitmaps in a table each whose
// name is the eight-digit glyph table code.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/OwningCollection.h"
#include "core/PersistentTree.h"
#include "core/market/Glyphs.h"

namespace qor::core {

inline constexpr const char* kMsgErrorDeletingGlyphSet = "Error deleting GlyphSet";

class TGlyphSetsColl;

class TGlyphSet : public TQorPersistentItem {
  public:
    explicit TGlyphSet(TGlyphSetsColl* collection = nullptr);
    ~TGlyphSet() override;

    std::string DatabaseName = "TAV_MLS";
    // 1: read the shared code-page-side GLYPHSETS table, otherwise the LCD-side one.
    std::int32_t Source = 1;
    // The glyph set's "ID" is the item's ID().
    std::string Name;
    std::string Version;
    std::int32_t GlyphTableCode = 0;
    std::string GlyphTableName = "00000000";
    std::string GlyphBlockReadFormat;
    std::int32_t CharacterSize = 0;
    std::int32_t CharPixelWidth = 0;
    std::int32_t CharPixelHeight = 0;
    bool VerticalScan = false;
    std::int32_t LCDTavIndex = 0;
    std::int32_t LCDCCUIndex = 0;
    std::int32_t CodePageID = 0;
    std::int32_t BlocksWide = 0;
    std::int32_t BlocksHigh = 0;
    bool BitOrientation = false;
    bool GlyphsFreed = false;

    TGlyphsColl* Glyphs() const { return glyphs_.get(); }

    // The table name follows the code: eight decimal digits with leading zeros.
    void SetGlyphTableCode(std::int32_t code);
    // Keep the value, derive the glyph table code (code page x 10000 + LCD Tav Index), mark modified.
    void SetCodePageID(std::int32_t id);
    void SetLCDTavIndex(std::int32_t index);
    std::int32_t GetBytesPerGlyph() const;

  private:
    void LoadSet();
    void SaveSet();
    std::unique_ptr<TGlyphsColl> glyphs_;
};

// The eight-digit name of a glyph table.
std::string GlyphTableNameOf(std::int32_t code);

class TGlyphSetsColl : public TOwningPersistentCollection<TGlyphSet> {
  public:
    explicit TGlyphSetsColl(TQorPersistentItem* ownerItem = nullptr);
    ~TGlyphSetsColl() override;

    std::string DatabaseName = "TAV_MLS";
    std::int32_t LCDFilter = 0;
    std::int32_t CodePageFilter = 0;
    std::int32_t MarketplaceID = 0;
    bool SharedLoad = false;

    std::int32_t SetCount() const { return static_cast<std::int32_t>(sets_.size()); }
    TGlyphSet* SetAt(std::int32_t index) const { return sets_.at(static_cast<std::size_t>(index)); }
    TGlyphSet* FindGlyphSet(std::int32_t tavIndex, std::int32_t codePage) const;
    TGlyphSet* FindByID(std::int32_t id) const;
    void ClearSets();

  private:
    void LoadSets();
    void AddSet(TGlyphSet* set, bool owned);

    std::vector<TGlyphSet*> sets_;  // the owned ones and those listed from the marketplace
};

}  // namespace qor::core
