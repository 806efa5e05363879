// The time control section of a CPU image.
#include "paneldb/cpuimage/TimeControls.h"

#include <algorithm>

#include "platform/db/Query.h"

namespace qor::paneldb {

// Loads the time control rows into memory, sorts them by minute and hour, and writes a count
// followed by fixed-size entries. The order of the calls matters: Load replaces the entries in
// group address order, Sort rearranges them in place, and Write emits them as they stand without
// checking their order.
void TTimeContDefList::Load() {
    entries_.clear();
    db::Query q("TAV_WORK",
                "SELECT \"Hour\", \"Minute\", \"Group Address\", \"Month\", \"Day of Week\", \"Day\" FROM "
                "\"TIMECONT.DB\" ORDER BY \"Group Address\"",
                session_);
    q.Open();
    entries_.reserve(static_cast<std::size_t>(q.RecordCount()));
    for (q.First(); !q.Eof(); q.Next())
        entries_.push_back({.hour = static_cast<std::int32_t>(q.Fields(0).AsInteger()),
                            .minute = static_cast<std::uint8_t>(q.Fields(1).AsInteger()),
                            .groupAddress = static_cast<std::uint8_t>(q.Fields(2).AsInteger()),
                            .month = static_cast<std::uint16_t>(q.Fields(3).AsInteger()),
                            .dayOfWeek = static_cast<std::uint16_t>(q.Fields(4).AsInteger()),
                            .day = static_cast<std::uint32_t>(q.Fields(5).AsInteger())});
}

void TTimeContDefList::Sort() {
    // Minute 5, hour 9 therefore comes before minute 30, hour 2. The sort has to be stable so that
    // entries equal in both keep the group address order of Load's query.
    std::stable_sort(entries_.begin(), entries_.end(), [](const TTimeContDef& a, const TTimeContDef& b) {
        return a.minute != b.minute ? a.minute < b.minute : a.hour < b.hour;
    });
}

void TTimeContDefList::Write(TSectionStream& stream) const {
    stream.WriteU16(static_cast<std::uint16_t>(entries_.size()));
    for (const TTimeContDef& e : entries_) {
        // The fields take 4 + 1 + 1 + 2 + 2 + 4 = 14 bytes, which `kEntrySize` must match because
        // Size computes from it. The cast keeps the bit pattern of a negative hour.
        stream.WriteU32(static_cast<std::uint32_t>(e.hour));
        stream.WriteU8(e.minute);
        stream.WriteU8(e.groupAddress);
        stream.WriteU16(e.month);
        stream.WriteU16(e.dayOfWeek);
        stream.WriteU32(e.day);
    }
}

void TTimeControlSection::Make(const TCpuBuild&, db::Session& session, TSectionStream& stream) {
    TTimeContDefList list(session);
    list.Load();
    list.Sort();
    list.Write(stream);
}

}  // namespace qor::paneldb
