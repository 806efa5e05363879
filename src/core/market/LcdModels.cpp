/*
 * Builds the list of LCD models from MARKET_LCDS, either from shared tables already narrowed to a
 * market or from a query of its own, and then marks the models that occur among the objects of the
 * work project. Each model looks up its device type name when one of its indexes is set. Loading a
 * model does not read its layouts or glyph sets itself; it hands the model's keys and data source
 * to those two child collections. In shared mode the order matters, because the detail tables
 * follow the MARKET_LCDS row being read.
 */
#include "core/market/LcdModels.h"

#include <exception>

#include "core/ObjectKinds.h"
#include "core/ObjectRows.h"
#include "core/market/MarketInternal.h"
#include "core/market/MarketplaceTables.h"
#include "platform/db/BoundStatements.h"
#include "platform/db/Query.h"
#include "platform/db/Table.h"
#include "platform/log/Log.h"
#include "platform/ui/Prompt.h"

namespace qor::core {

namespace ofield = core::objectfield;
namespace okind = core::objectkind;

// ---- TLCD ----

TLCD::TLCD(TLCDsColl* collection)
    : TQorPersistentItem(static_cast<TQorPersistentCollection*>(collection)),
      layoutMetrics_(std::make_unique<TLayoutMetricsColl>(this)),
      glyphSets_(std::make_unique<TGlyphSetsColl>(this)) {
    // The child collections are registered as raw pointers; the unique_ptr members keep the
    // ownership.
    GetChildCollections()->AddCollection(layoutMetrics_.get(), false, "");
    GetChildCollections()->AddCollection(glyphSets_.get(), false, "");
    OnLoad = [this] { LoadLCD(); };
    OnSave = [] {};
    OnDelete = [] {};
}

TLCD::~TLCD() {
    try {
        layoutMetrics_.reset();
    } catch (...) {
        ReportMarketError(kMsgErrorDeletingLayoutMetrics);
    }
    try {
        glyphSets_.reset();
    } catch (...) {
        ReportMarketError(kMsgErrorDeletingLCDGlyphSets);
    }
}

void TLCD::SetTavIndex(std::int32_t value) {
    tavIndex_ = value;
    // The name depends on both indexes, so after the first of the two setters it is looked up with
    // the other index still at its former value. It fits the model once both have been set.
    DeviceType = GetDeviceTypeName();
}

void TLCD::SetCCUIndex(std::int32_t value) {
    ccuIndex_ = value;
    DeviceType = GetDeviceTypeName();
}

std::string TLCD::GetDeviceTypeName() {
    try {
        if (auto* shared = dynamic_cast<TMarketplaceTables*>(Tables())) {
            db::Table* devType = shared->DevType();  // follows the MARKET_LCDS row being read
            if (devType == nullptr) return {};
            devType->First();
            return devType->Eof() ? std::string() : devType->FieldByName("Device Type").AsString();
        }
        // Without shared tables the name comes from the global database, whatever DatabaseName the
        // model carries.
        db::Query q(
            "TAV_GLOBAL",
            "SELECT a.\"Device Type\" FROM DEV_TYPE a WHERE a.\"Tav Index\" = ? AND a.\"CCU Index\" = ?");
        db::BindValues(q, {tavIndex_, ccuIndex_});
        q.Open();
        return q.Eof() ? std::string() : q.FieldByName("Device Type").AsString();
    } catch (const std::exception& e) {
        // A failed look-up is logged and yields an empty name, so it does not stop the loading of
        // the model.
        log::Warning(std::string("TLCD::GetDeviceTypeName failed: ") + e.what());
        return {};
    }
}

void TLCD::LoadLCD() {
    glyphSets_->SharedLoad = true;
    if (auto* shared = dynamic_cast<TMarketplaceTables*>(Tables())) {
        layoutMetrics_->SetTables(shared);
        glyphSets_->SetTables(shared);
        // The glyph sets are narrowed by Tav Index alone, while the layouts below take the CCU
        // Index and LOID as well.
        glyphSets_->LCDFilter = tavIndex_;
        return;
    }
    layoutMetrics_->TavIndex = tavIndex_;
    layoutMetrics_->CCUIndex = ccuIndex_;
    layoutMetrics_->LOID = LOID;
    layoutMetrics_->DatabaseName = DatabaseName;
    glyphSets_->LCDFilter = tavIndex_;
    glyphSets_->DatabaseName = DatabaseName;
}

// ---- TLCDsColl ----

TLCDsColl::TLCDsColl(TQorPersistentItem* owner) : TOwningPersistentCollection(owner) {
    OnLoad = [this] {
        try {
            LoadLCDs();
        } catch (const std::exception& e) {
            // The message is shown here, and the exception still goes on, so the caller learns
            // that the load failed.
            ReportMarketError(e.what());
            throw;
        }
    };
    OnSave = [] {};
    OnDelete = [] {};
}

TLCDsColl::~TLCDsColl() { ClearLCDs(); }

void TLCDsColl::ClearLCDs() { ClearOwned(); }

void TLCDsColl::AddLCD(std::unique_ptr<TLCD> lcd) {
    if (!AddOwned(std::move(lcd))) throw std::runtime_error("cannot add an LCD model");
}

TLCD* TLCDsColl::FindLCD(std::int32_t tavIndex, std::int32_t ccuIndex) const {
    return FindOwned([&](const TLCD& l) { return l.TavIndex() == tavIndex && l.CCUIndex() == ccuIndex; });
}

bool TLCDsColl::IsLCDUsed(std::int32_t tavIndex, std::int32_t ccuIndex) const {
    // A model that is not in the collection counts as not used.
    const TLCD* lcd = FindLCD(tavIndex, ccuIndex);
    return lcd != nullptr && lcd->InUse;
}

void TLCDsColl::LoadLCDs() {
    ClearLCDs();
    if (auto* shared = dynamic_cast<TMarketplaceTables*>(Tables())) {
        db::Table* rows = shared->MarketLCDs();  // narrowed to the market already
        if (rows != nullptr) {
            for (rows->First(); !rows->Eof(); rows->Next()) {
                auto lcd = std::make_unique<TLCD>(this);
                // Must precede the two index setters, which would otherwise query DEV_TYPE in the
                // global database for each row.
                lcd->SetTables(shared);
                lcd->MarketplaceID = MarketplaceID;
                lcd->SetTavIndex(IntField(*rows, "LCD_Tav_Index"));
                lcd->SetCCUIndex(IntField(*rows, "LCD_CCU_Index"));
                if (MarketplaceID != 0) lcd->LOID = IntField(*rows, "LOID");
                TLCD* raw = lcd.get();
                AddLCD(std::move(lcd));
                // Loaded now, while the detail tables stand on this model's rows.
                raw->Load();
            }
        }
    } else {
        db::Query q(DatabaseName, "");
        if (MarketplaceID != 0) {
            q.SetSQL("SELECT * FROM MARKET_LCDS WHERE Marketplace_ID = ?");
            q.SetParam(1, MarketplaceID);
        } else {
            // One model may belong to several markets; DISTINCT lists each index pair once. This
            // result has no LOID column, which is why LOID is read only when a market is given.
            q.SetSQL("SELECT DISTINCT LCD_Tav_Index, LCD_CCU_Index FROM MARKET_LCDS");
        }
        q.Open();
        for (q.First(); !q.Eof(); q.Next()) {
            auto lcd = std::make_unique<TLCD>(this);
            lcd->DatabaseName = DatabaseName;
            lcd->MarketplaceID = MarketplaceID;
            lcd->SetTavIndex(IntField(q, "LCD_Tav_Index"));
            lcd->SetCCUIndex(IntField(q, "LCD_CCU_Index"));
            if (MarketplaceID != 0) lcd->LOID = IntField(q, "LOID");
            AddLCD(std::move(lcd));
        }
    }
    // The result is not checked: when the project cannot be read, the failure is logged and the
    // models stay loaded.
    MarkUsedLCDs("TAV_WORK");
}

bool TLCDsColl::MarkUsedLCDs(const std::string& databaseName) {
    try {
        // Cleared before the query, so a model whose objects have since been removed does not keep
        // its mark, and a failing query leaves the models unmarked.
        ForEachOwned([](TLCD& l) { l.InUse = false; });
        db::Query q(databaseName, "SELECT DISTINCT a." + ofield::kTavIndex + ", a." + ofield::kCcuIndex +
                                      " FROM OBJECT a WHERE a." + ofield::kTavIndex + " = " +
                                      db::SqlNumber<okind::kDisplay> + " OR a." + ofield::kTavIndex + " = " +
                                      db::SqlNumber<okind::kLargeDisplay> + " OR a." + ofield::kTavIndex +
                                      " = " + db::SqlNumber<okind::kLargeDisplay2>);
        q.Open();
        for (q.First(); !q.Eof(); q.Next()) {
            // The query selects by Tav Index only, so the pair may name a model outside this
            // collection; such a row is skipped.
            if (TLCD* lcd = FindLCD(IntField(q, "Tav Index"), IntField(q, "CCU Index"))) lcd->InUse = true;
        }
        return true;
    } catch (const std::exception& e) {
        log::Warning(std::string("TLCDsColl::MarkUsedLCDs failed: ") + e.what());
        return false;
    }
}

}  // namespace qor::core
