// The device pointer table, last in the response section: for every entry of the object list, in its
// order, the way from a device's module and address to its device type data and its object header.
//
// Image (big-endian): the entry count (2), then 8 bytes per entry: below 0x8100 the key (module address
// shifted left by 10, or-ed with the device address; 2), the CCU Index (2) and the header address (4);
// from 0x8100 to 0x8200 the key, output usage x 64 + profile (1), the CCU Index's low byte and the header
// address; from 0x8201 the packed 64-bit device pointer word.
//
// From 0x8000 a group point of CCU Index 40 or 41 takes the CCU Index of the queue its activation event
// names when that queue is a valid activation event, unless the event is the bin of device type 70 (73).
// From 0x8200 a Corvel loop point whose group code has bit 0 or 8 set has output usage 1.
#pragma once

#include <cstdint>
#include <vector>

#include "paneldb/cpuimage/SectionStream.h"

namespace qor::paneldb {

class TDevAddrList;
class TDevHeaderMainList;
class TResponseSources;
struct TCpuBuild;

struct TDevicePTR {
    std::uint16_t Key = 0;
    std::int32_t Module = 0;
    std::int32_t Address = 0;
    std::int32_t OutputUsage = 0;
    std::int32_t Profile = 0;
    std::int32_t CCUIndex = 0;
    std::uint32_t HeaderAddress = 0;
    // A display model: the catalogue numbers some of them past the word's eight bits of CCU Index.
    bool Display = false;
};

class TDevicePTRList {
  public:
    TDevicePTRList(const TDevAddrList& objects, const TDevHeaderMainList& headers, std::int32_t cabinet,
                   const TResponseSources& sources)
        : objects_(objects), headers_(headers), cabinet_(cabinet), sources_(sources) {}

    void Build(std::uint32_t address, TCpuBuild& build);
    void Write(TSectionStream& stream) const;

    std::uint32_t Address() const { return address_; }
    std::uint32_t Size() const { return static_cast<std::uint32_t>(8 * entries_.size() + 2); }
    const std::vector<TDevicePTR>& Entries() const { return entries_; }

  private:
    const TDevAddrList& objects_;
    const TDevHeaderMainList& headers_;
    std::int32_t cabinet_;
    const TResponseSources& sources_;
    std::int32_t version_ = 0;
    std::uint32_t address_ = 0;
    std::vector<TDevicePTR> entries_;
};

}  // namespace qor::paneldb
