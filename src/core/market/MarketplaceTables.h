// The library tables of one market, shared by every object of its marketplace tree: the language side
// (languages, code pages, their glyph-set links) and the LCD side (models, layouts, glyph-set links).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/PersistentTree.h"

namespace qor::db {
class Table;
}

namespace qor::core {

class TGlyphSetsColl;

// The library tables of one market, opened once and shared by the marketplace's tree. The detail
// tables follow the row of their master that is current, so the objects read "their" rows from them
// instead of querying row by row.
class TMarketplaceTables : public TPersistantTables {
  public:
    TMarketplaceTables();
    ~TMarketplaceTables() override;

    // Opens the language side and, when that succeeded, the LCD side on `databaseName` (DEV_TYPE.DB on
    // TAV_GLOBAL). True when the LCD side opened.
    bool Open(const std::string& databaseName);
    // Narrows MARKET_LANGUAGES and MARKET_LCDS to the market and puts both on their first row.
    bool SelectMarketplace(std::int32_t id);
    // True when both sides closed cleanly.
    bool Close();

    // Language side.
    db::Table* MarketLanguages() const { return marketLanguages_.get(); }
    db::Table* LangInfo() const { return langInfo_.get(); }  // detail of MarketLanguages on "LGID"
    db::Table* CodePages() const { return codePages_.get(); }
    db::Table* CodePageGlyphSets() const { return codePageGlyphSets_.get(); }  // unlinked
    db::Table* CodePageSideGlyphSets() const { return codePageSideGlyphSets_.get(); }
    // LCD side.
    db::Table* MarketLCDs() const { return marketLcds_.get(); }
    db::Table* DevType() const { return devType_.get(); }
    db::Table* LayoutMetrics() const { return layoutMetrics_.get(); }
    db::Table* LCDGlyphSetLinks() const { return lcdGlyphSetLinks_.get(); }
    db::Table* LCDSideGlyphSets() const { return lcdSideGlyphSets_.get(); }

    // The marketplace's full glyph-set list: a shared load of a code page's or an LCD's sets takes them
    // from here instead of loading them again.
    TGlyphSetsColl* MarketplaceGlyphSets = nullptr;

  private:
    bool OpenLanguageSide();
    bool OpenLCDSide();
    bool CloseLanguageSide();
    bool CloseLCDSide();

    std::unique_ptr<db::Table> marketLanguages_, langInfo_, codePages_, codePageGlyphSets_,
        codePageSideGlyphSets_;
    std::unique_ptr<db::Table> marketLcds_, devType_, layoutMetrics_, lcdGlyphSetLinks_, lcdSideGlyphSets_;
};

}  // namespace qor::core
