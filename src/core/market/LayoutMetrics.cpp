/*
 * Loads the layout rows of LCD models from LCD_LAYOUT_METRICS into items owned by their
 * collection. When shared tables are set, the collection copies every field from the current
 * detail rows, and the items' own load has nothing left to do. Otherwise the collection runs one
 * query that yields only the keys, and each item reads its widths and line count by those keys in
 * its own load. The key fields must therefore be set before an item is loaded.
 */
#include "core/market/LayoutMetrics.h"

#include "core/market/MarketInternal.h"
#include "core/market/MarketplaceTables.h"
#include "platform/db/BoundStatements.h"
#include "platform/db/Query.h"
#include "platform/db/Table.h"

namespace qor::core {

TLayoutMetric::TLayoutMetric(TLayoutMetricsColl* collection)
    : TQorPersistentItem(static_cast<TQorPersistentCollection*>(collection)) {
    OnLoad = [this] { LoadMetric(); };
    // Saving and deleting do nothing here, so changed fields stay in memory and do not reach the
    // table.
    OnSave = [] {};
    OnDelete = [] {};
}

void TLayoutMetric::LoadMetric() {
    if (Tables() != nullptr) return;  // the collection filled the fields from the shared rows
    db::Query q(
        DatabaseName,
        "SELECT * FROM LCD_LAYOUT_METRICS WHERE LCD_Tav_Index = ? AND LCD_CCU_Index = ? AND LOID = ?");
    db::BindValues(q, {TavIndex, CCUIndex, LOID});
    q.Open();
    if (q.Eof()) return;
    LocationPixelWidth = IntField(q, "Location_Pixel_Width");
    AbbreviationPixelWidth = IntField(q, "Abbreviation_Pixel_Width");
    LocationNumLines = IntField(q, "Location_Num_Lines");
}

TLayoutMetricsColl::TLayoutMetricsColl(TQorPersistentItem* lcd) : TOwningPersistentCollection(lcd) {
    OnLoad = [this] { LoadMetrics(); };
    OnSave = [] {};
    OnDelete = [] {};
}

TLayoutMetricsColl::~TLayoutMetricsColl() { ClearMetrics(); }

void TLayoutMetricsColl::ClearMetrics() { ClearOwned(); }

void TLayoutMetricsColl::AddMetric(std::unique_ptr<TLayoutMetric> metric) {
    if (!AddOwned(std::move(metric))) throw std::runtime_error("cannot add a layout metric");
}

TLayoutMetric* TLayoutMetricsColl::FindMetric(std::int32_t tavIndex, std::int32_t ccuIndex,
                                              std::int32_t loid) const {
    return FindOwned([&](const TLayoutMetric& m) {
        return m.TavIndex == tavIndex && m.CCUIndex == ccuIndex && m.LOID == loid;
    });
}

void TLayoutMetricsColl::LoadMetrics() {
    // Emptied first, so that a second load replaces the items instead of doubling them.
    ClearMetrics();
    if (auto* shared = dynamic_cast<TMarketplaceTables*>(Tables())) {
        db::Table* rows = shared->LayoutMetrics();  // the detail rows of the current MARKET_LCDS row
        if (rows == nullptr) return;
        for (rows->First(); !rows->Eof(); rows->Next()) {
            auto m = std::make_unique<TLayoutMetric>(this);
            m->SetCascade(Cascade());
            // Must come before raw->Load(): with the tables set, LoadMetric returns at once
            // instead of running a query for each row.
            m->SetTables(shared);
            m->TavIndex = IntField(*rows, "LCD_Tav_Index");
            m->CCUIndex = IntField(*rows, "LCD_CCU_Index");
            m->LOID = IntField(*rows, "LOID");
            m->LocationPixelWidth = IntField(*rows, "Location_Pixel_Width");
            m->AbbreviationPixelWidth = IntField(*rows, "Abbreviation_Pixel_Width");
            m->LocationNumLines = IntField(*rows, "Location_Num_Lines");
            // Taken before the move, which leaves m empty.
            TLayoutMetric* raw = m.get();
            AddMetric(std::move(m));
            raw->Load();
        }
        return;
    }
    db::Query q(DatabaseName, "");
    if (LOID != 0) {
        q.SetSQL(
            "SELECT * FROM LCD_LAYOUT_METRICS WHERE LCD_Tav_Index = ? AND LCD_CCU_Index = ? AND LOID = ?");
        // LOID belongs to the third placeholder; the first two are bound below for both forms of
        // the statement.
        q.SetParam(3, LOID);
    } else {
        q.SetSQL("SELECT * FROM LCD_LAYOUT_METRICS WHERE LCD_Tav_Index = ? AND LCD_CCU_Index = ?");
    }
    db::BindValues(q, {TavIndex, CCUIndex});
    q.Open();
    for (q.First(); !q.Eof(); q.Next()) {
        auto m = std::make_unique<TLayoutMetric>(this);
        m->DatabaseName = DatabaseName;
        // Only the key is copied; LoadMetric uses it to fetch the pixel widths and the number of
        // lines.
        m->LOID = IntField(q, "LOID");
        m->TavIndex = IntField(q, "LCD_Tav_Index");
        m->CCUIndex = IntField(q, "LCD_CCU_Index");
        AddMetric(std::move(m));
    }
}

}  // namespace qor::core
