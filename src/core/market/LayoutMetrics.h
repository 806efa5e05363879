// The layouts of one LCD model: how many pixels a location text and an abbreviation may take, and on how
// many lines a location text is shown.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/OwningCollection.h"
#include "core/PersistentTree.h"

namespace qor::core {

class TLayoutMetricsColl;

class TLayoutMetric : public TQorPersistentItem {
  public:
    explicit TLayoutMetric(TLayoutMetricsColl* collection = nullptr);

    std::string DatabaseName = "TAV_MLS";
    std::int32_t TavIndex = 0;
    std::int32_t CCUIndex = 0;
    std::int32_t LOID = 0;
    std::int32_t LocationPixelWidth = 0;
    std::int32_t AbbreviationPixelWidth = 0;
    std::int32_t LocationNumLines = 0;

  private:
    void LoadMetric();
};

class TLayoutMetricsColl : public TOwningPersistentCollection<TLayoutMetric> {
  public:
    explicit TLayoutMetricsColl(TQorPersistentItem* lcd = nullptr);
    ~TLayoutMetricsColl() override;

    std::string DatabaseName = "TAV_MLS";
    std::int32_t TavIndex = 0;
    std::int32_t CCUIndex = 0;
    std::int32_t LOID = 0;  // 0: every layout of the model

    std::int32_t MetricCount() const { return OwnedCount(); }
    TLayoutMetric* MetricAt(std::int32_t index) const { return OwnedAt(index); }
    TLayoutMetric* FindMetric(std::int32_t tavIndex, std::int32_t ccuIndex, std::int32_t loid) const;
    void ClearMetrics();

  private:
    void LoadMetrics();
    void AddMetric(std::unique_ptr<TLayoutMetric> metric);
};

}  // namespace qor::core
