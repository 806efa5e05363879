// The time control section of a CPU image: when each of the project's time controls (TIMECONT.DB) fires
// and which time-control group it drives. The table's record count (16 bits), then one 14-byte entry per
// row, big-endian: "Hour" (32 bits), "Minute" (8), "Group Address" (8), "Month" (16), "Day of Week"
// (16), "Day" (32). The panel looks the entries up by minute first: they are sorted by minute, then by
// hour, and entries with equal keys keep their table order.
#pragma once

#include <cstdint>
#include <vector>

#include "paneldb/cpuimage/CpuSections.h"
#include "paneldb/cpuimage/DataSectionSupport.h"
#include "platform/db/Session.h"

namespace qor::paneldb {

struct TTimeContDef {
    std::int32_t hour = 0;
    std::uint8_t minute = 0;
    std::uint8_t groupAddress = 0;
    std::uint16_t month = 0;
    std::uint16_t dayOfWeek = 0;
    std::uint32_t day = 0;
};

class TTimeContDefList {
  public:
    static constexpr std::size_t kEntrySize = 14;

    explicit TTimeContDefList(db::Session& session = db::Session::Default()) : session_(session) {}
    // One entry per row in key order.
    void Load();
    void Sort();
    void Write(TSectionStream& stream) const;
    std::size_t Size() const { return kEntrySize * entries_.size() + 2; }
    const std::vector<TTimeContDef>& Entries() const { return entries_; }

  private:
    db::Session& session_;
    std::vector<TTimeContDef> entries_;
};

class TTimeControlSection final : public TCabinetIndependentSection {
  public:
    TTimeControlSection() : TCabinetIndependentSection("time controls") {}

  private:
    void Make(const TCpuBuild& build, db::Session& session, TSectionStream& stream) override;
};

}  // namespace qor::paneldb
