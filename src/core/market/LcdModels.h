// The LCD display models of a market, identified by the (Tav Index, CCU Index) of their device type, each
// with its layouts and its glyph sets, and which of them the open project uses.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/OwningCollection.h"
#include "core/PersistentTree.h"
#include "core/market/GlyphSets.h"
#include "core/market/LayoutMetrics.h"

namespace qor::core {

class TLCDsColl;

inline constexpr const char* kMsgErrorDeletingLayoutMetrics = "Error deleting Layout Metrics";
inline constexpr const char* kMsgErrorDeletingLCDGlyphSets = "Error deleting Glyphset";

class TLCD : public TQorPersistentItem {
  public:
    explicit TLCD(TLCDsColl* collection = nullptr);
    ~TLCD() override;

    std::int32_t MarketplaceID = 0;
    std::int32_t TavIndex() const { return tavIndex_; }
    std::int32_t CCUIndex() const { return ccuIndex_; }
    std::string DeviceType;
    std::string DatabaseName = "TAV_MLS";
    std::int32_t LOID = 0;
    bool InUse = false;

    TLayoutMetricsColl* LayoutMetrics() const { return layoutMetrics_.get(); }
    TGlyphSetsColl* GlyphSets() const { return glyphSets_.get(); }

    // Keep the value and refresh DeviceType.
    void SetTavIndex(std::int32_t value);
    void SetCCUIndex(std::int32_t value);
    // "Device Type" of the model's DEV_TYPE.DB row; empty when there is none or the look-up fails.
    std::string GetDeviceTypeName();

  private:
    void LoadLCD();
    std::int32_t tavIndex_ = 0;
    std::int32_t ccuIndex_ = 0;
    std::unique_ptr<TLayoutMetricsColl> layoutMetrics_;
    std::unique_ptr<TGlyphSetsColl> glyphSets_;
};

class TLCDsColl : public TOwningPersistentCollection<TLCD> {
  public:
    explicit TLCDsColl(TQorPersistentItem* owner = nullptr);
    ~TLCDsColl() override;

    std::string DatabaseName = "TAV_MLS";
    std::int32_t MarketplaceID = 0;  // 0: every model of the library

    std::int32_t LCDCount() const { return OwnedCount(); }
    TLCD* LCDAt(std::int32_t index) const { return OwnedAt(index); }
    TLCD* FindLCD(std::int32_t tavIndex, std::int32_t ccuIndex) const;
    bool IsLCDUsed(std::int32_t tavIndex, std::int32_t ccuIndex) const;
    // Marks the models of which the project in `databaseName` has objects; false on a failure.
    bool MarkUsedLCDs(const std::string& databaseName);
    void ClearLCDs();

  private:
    void LoadLCDs();
    void AddLCD(std::unique_ptr<TLCD> lcd);
};

}  // namespace qor::core
