/*
 * Opens, filters and closes the read-only tables that a marketplace tree shares. Open brings up
 * the language side and then the LCD side, and SelectMarketplace afterwards narrows the two market
 * tables to one id. On the LCD side MARKET_LCDS is the master: moving its row moves the device
 * type, layout metrics and glyph-set link tables with it. Exceptions from these steps are logged
 * and reported as false.
 */
#include "core/market/MarketplaceTables.h"

#include <memory>
#include <stdexcept>
#include <string>

#include "platform/db/Table.h"
#include "platform/log/Log.h"

namespace qor::core {

namespace {

// Read-only mode, index and master link are all set before Open, and the table is left on its
// first row. The master is passed as a raw pointer, so it has to outlive the detail table.
std::unique_ptr<db::Table> OpenTable(const std::string& database, const char* name,
                                     const char* indexName = nullptr, db::Table* master = nullptr,
                                     const char* masterFields = nullptr, const char* indexFields = nullptr) {
    auto t = std::make_unique<db::Table>(database, name);
    t->SetReadOnly(true);
    if (indexName != nullptr) t->SetIndexName(indexName);
    if (indexFields != nullptr) t->SetIndexFieldNames(indexFields);
    if (master != nullptr) t->SetMasterSource(master, masterFields);
    t->Open();
    t->First();
    return t;
}

}  // namespace

// ---- TMarketplaceTables ----

TMarketplaceTables::TMarketplaceTables() = default;

TMarketplaceTables::~TMarketplaceTables() { Close(); }

bool TMarketplaceTables::OpenLanguageSide() {
    try {
        marketLanguages_ = OpenTable(DatabaseName, "MARKET_LANGUAGES.DB");
        langInfo_ = OpenTable(DatabaseName, "LANGINFO.DB", "secidxLGID");
        codePages_ = OpenTable(DatabaseName, "CODEPAGES.DB");
        // This table and GLYPHSETS.DB are opened a second time on the LCD side, so each side moves
        // its own cursor without disturbing the other.
        codePageGlyphSets_ = OpenTable(DatabaseName, "CODEPAGE_LCD_GLYPHSETS.DB");
        codePageSideGlyphSets_ = OpenTable(DatabaseName, "GLYPHSETS.DB");
        return true;
    } catch (const std::exception& e) {
        log::Warning(std::string("TMarketplaceTables::OpenLanguageSide failed: ") + e.what());
        return false;
    }
}

bool TMarketplaceTables::OpenLCDSide() {
    try {
        // Opened first because the linked tables below take its pointer as their master.
        marketLcds_ = OpenTable(DatabaseName, "MARKET_LCDS.DB");
        devType_ = OpenTable("TAV_GLOBAL", "DEV_TYPE.DB", "ByTavCCU", marketLcds_.get(),
                             "LCD_Tav_Index;LCD_CCU_Index");
        // Linked on LOID as well as the model's two indexes, so it follows one layout of a model;
        // DEV_TYPE and the glyph-set links follow the model alone.
        layoutMetrics_ = OpenTable(DatabaseName, "LCD_LAYOUT_METRICS.DB", nullptr, marketLcds_.get(),
                                   "LCD_Tav_Index;LCD_CCU_Index;LOID", "LCD_Tav_Index;LCD_CCU_Index;LOID");
        lcdGlyphSetLinks_ = OpenTable(DatabaseName, "CODEPAGE_LCD_GLYPHSETS.DB", "ByTavCCU",
                                      marketLcds_.get(), "LCD_Tav_Index;LCD_CCU_Index");
        lcdSideGlyphSets_ = OpenTable(DatabaseName, "GLYPHSETS.DB");
        return true;
    } catch (const std::exception& e) {
        log::Warning(std::string("TMarketplaceTables::OpenLCDSide failed: ") + e.what());
        return false;
    }
}

bool TMarketplaceTables::Open(const std::string& databaseName) {
    DatabaseName = databaseName;
    bool opened = OpenLanguageSide() && OpenLCDSide();
    IsOpen = true;
    return opened;
}

bool TMarketplaceTables::SelectMarketplace(std::int32_t id) {
    try {
        // For id 7 the filter reads "[Marketplace_ID] = 7".
        const std::string filter = "[Marketplace_ID] = " + std::to_string(id);
        for (db::Table* t : {marketLanguages_.get(), marketLcds_.get()}) {
            if (t == nullptr) throw std::runtime_error("the market tables are not open");
            t->SetFilter(filter);
            t->SetFiltered(true);
            // Moves the cursor off a row the new filter may exclude; for MARKET_LCDS this also
            // repositions its detail tables.
            t->First();
        }
        IsOpen = true;
        return true;
    } catch (const std::exception& e) {
        log::Warning(std::string("TMarketplaceTables::SelectMarketplace failed: ") + e.what());
        return false;
    }
}

bool TMarketplaceTables::CloseLanguageSide() {
    try {
        codePageSideGlyphSets_.reset();
        codePageGlyphSets_.reset();
        codePages_.reset();
        langInfo_.reset();
        marketLanguages_.reset();
        return true;
    } catch (const std::exception& e) {
        log::Warning(std::string("TMarketplaceTables::CloseLanguageSide failed: ") + e.what());
        return false;
    }
}

bool TMarketplaceTables::CloseLCDSide() {
    try {
        // Details first: each unhooks itself from its master.
        lcdSideGlyphSets_.reset();
        lcdGlyphSetLinks_.reset();
        layoutMetrics_.reset();
        devType_.reset();
        marketLcds_.reset();
        return true;
    } catch (const std::exception& e) {
        log::Warning(std::string("TMarketplaceTables::CloseLCDSide failed: ") + e.what());
        return false;
    }
}

bool TMarketplaceTables::Close() {
    // Resetting an empty pointer does nothing, so the destructor can run this again after an
    // explicit Close.
    IsOpen = false;
    const bool languages = CloseLanguageSide();
    return languages && CloseLCDSide();
}

}  // namespace qor::core
