// The object list of a cabinet and the response lists of its objects: for every object and every
// response value of its inputs, the internal responses (executed by this cabinet) and the external ones
// (sent to the other cabinets), as calls of the call blocks and inline records.
//
// Object list (TDevAddrList): the OBJECT.DB rows of cabinet N, then 0, then 255, unique by (DOV Address,
// Device Address), sorted by them; a row of cabinet N wins over one of 0, and that over one of 255. It
// fixes the order of the response lists, the object headers and the device pointer table.
//
// Response-list image (big-endian): internal length (bytes of the internal entries + 4), 0, the internal
// entries, FE00, then only with an external part: external length, the external entries; last FF00.
// A call is 13 13, the block's address (4), 6.
//
// A list whose length word would pass 16 bits is a build error naming the object. An external list that
// would take more than 3000 bytes with every call replaced by its block is shown to the user ("External
// response longer than 3000 bytes for device - ...") and ends the build: the panel cannot send it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "paneldb/cpuimage/CallBlocks.h"
#include "paneldb/cpuimage/ResponseRecords.h"

namespace qor::paneldb {

class TResponseSources;

inline constexpr std::int64_t kMaxExternalResponse = 3000;

struct TDevAddrInfo {
    std::int32_t Slot = 0;
    std::int32_t DovAddress = 0;
    std::int32_t DeviceAddress = 0;
    std::int32_t CcuIndex = 0;
    std::int32_t TavIndex = 0;
    std::int32_t Row = -1;  // the OBJECT.DB row it came from
    bool operator==(const TDevAddrInfo& o) const {
        return DovAddress == o.DovAddress && DeviceAddress == o.DeviceAddress;
    }
};

class TDevAddrList {
  public:
    TDevAddrList(std::int32_t cabinet, const TResponseSources& sources)
        : cabinet_(cabinet), sources_(sources) {}
    void LoadObjects();
    const std::vector<TDevAddrInfo>& Entries() const { return entries_; }
    std::int32_t Cabinet() const { return cabinet_; }

  private:
    std::int32_t cabinet_;
    const TResponseSources& sources_;
    std::vector<TDevAddrInfo> entries_;
};

class TCallCall final : public TBaseResp {
  public:
    TCallCall(std::int32_t ruleId, std::int32_t block, std::uint32_t target) : Target(target) {
        RuleID = ruleId;
        BlockNumber = block;
        Length = 6;
    }
    RespKind Kind() const override { return RespKind::Call; }
    std::uint32_t Target;
    bool IsLessThan(const TBaseResp& other) const override { return ListOrderLess(other, *this); }
    bool IsSameKey(const TBaseResp& other) const override;
    void WriteTo(TSectionStream& stream) const override;
};

// One list of entries: calls (owned) and records (of the record list).
struct TRespParentList {
    bool External = false;
    std::int64_t Bytes = 0;
    std::int64_t ExpandedBytes = 0;  // counted wide: a long list must not pass for a short one
    std::vector<const TBaseResp*> Entries;
    std::vector<TCallCall> Calls;  // made whole before Entries point at them
};

struct TMapRules {
    std::int32_t Response = 0;
    std::vector<std::int32_t> Rules;  // Rule IDs in table order
};

struct TDeviceRespObj {
    std::int32_t Size = 0;
    std::uint32_t Address = 0;
    TMapRules Rules;
    std::uint16_t InternalLength = 0;
    std::uint16_t ExternalLength = 0;
    bool HasExternal = false;
    bool IsCommandList = false;
    TRespParentList InternalList;
    TRespParentList ExternalList;
};

struct TDevRespListForOne {
    TDevAddrInfo Object;
    std::uint32_t StartAddress = 0;
    std::int32_t Size = 0;
    std::vector<TDeviceRespObj> Responses;  // ascending response value
};

class TDevRespListForAll {
  public:
    TDevRespListForAll(const TDevAddrList& objects, const TResponseSources& sources)
        : objects_(objects), sources_(sources) {}

    // `cpuDbVersion` selects the response value field and the filters.
    void BuildResponseLists(const TCallWrParentList& blocks, const TRespWrParentList& records,
                            std::int32_t cabinet, std::uint32_t startAddress, std::int32_t cpuDbVersion);
    void WriteResponseLists(TSectionStream& stream) const;

    std::uint32_t StartAddress() const { return startAddress_; }
    std::uint32_t TotalSize() const { return totalSize_; }
    // One per object-list entry, in its order.
    const std::vector<TDevRespListForOne>& Lists() const { return lists_; }

  private:
    void BuildList(TRespParentList& list, const TDeviceRespObj& response, const TDevAddrInfo& object,
                   const TCallWrParentList& blocks, const TRespWrParentList& records, bool finish) const;

    const TDevAddrList& objects_;
    const TResponseSources& sources_;
    std::int32_t cabinet_ = 0;
    std::int32_t version_ = 0;
    std::uint32_t startAddress_ = 0;
    std::uint32_t totalSize_ = 0;
    std::vector<TDevRespListForOne> lists_;
    // Room kept from one object to the next.
    std::vector<std::pair<std::int32_t, std::int32_t>> valueRules_;
    mutable std::vector<const TBaseResp*> entries_;
};

}  // namespace qor::paneldb
