// The call blocks of one cabinet: the response records that several inputs share, written once at the
// start of the response section and called from the inputs' response lists.
//
// Block image (big-endian): body size (2; the block's size - 4), 0 (2), the records, the end record
// 14 00 00 02. A rule block's records shared internally only and those shared both ways make its
// internal block; those shared externally only and those shared both ways its external block; a rule
// block whose shared records all go both ways gets one block serving both kinds of list. The internal
// block comes first. A block whose records pass 65531 bytes is a build error naming the rule.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "paneldb/cpuimage/ResponseRecords.h"

namespace qor::paneldb {

struct TCallWr {
    std::uint32_t Address = 0;
    std::uint16_t BodySize = 0;
    std::int32_t Size = 0;
    bool External = false;
    bool Internal = false;
    std::int32_t RuleID = 0;
    std::int32_t BlockNumber = 0;
    std::vector<const TRespWr*> Records;
};

class TCallWrParentList {
  public:
    explicit TCallWrParentList(std::uint32_t sectionAddress) : sectionAddress_(sectionAddress) {}

    void BuildCallBlocks(const TRespWrParentList& records);
    void WriteCallBlocks(TSectionStream& stream) const;

    std::uint32_t SectionAddress() const { return sectionAddress_; }
    std::uint32_t TotalSize() const { return totalSize_; }
    const std::vector<TCallWr>& Blocks() const { return blocks_; }
    // The blocks of a rule in order; empty when it has none.
    std::span<const TCallWr> BlocksOfRule(std::int32_t ruleId) const;

  private:
    void AddBlock(const std::vector<const TRespWr*>& records, bool internal, bool external);

    std::uint32_t sectionAddress_;
    std::uint32_t totalSize_ = 0;
    std::vector<TCallWr> blocks_;
    TRuleRanges ruleRanges_;
};

}  // namespace qor::paneldb
