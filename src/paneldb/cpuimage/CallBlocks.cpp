// The call blocks of one cabinet.
#include "paneldb/cpuimage/CallBlocks.h"

#include <stdexcept>
#include <string>

namespace qor::paneldb {

namespace {

// Groups the shared response records of a cabinet into blocks that input lists can call, gives
// each block its address and writes the blocks out. BuildCallBlocks walks the ranked record list
// and hands each selection to AddBlock, which sizes it and places it directly behind the previous
// block. WriteCallBlocks then emits the blocks in that same order, so it must follow
// BuildCallBlocks. The blocks hold plain pointers to the records, so the record list has to
// outlive them.
constexpr std::uint32_t kMaxBody = 0xFFFF;

}  // namespace

void TCallWrParentList::AddBlock(const std::vector<const TRespWr*>& records, bool internal, bool external) {
    TCallWr b;
    b.Internal = internal;
    b.External = external;
    b.RuleID = records.front()->RuleID;
    b.BlockNumber = records.front()->BlockNumber;
    b.Records = records;
    std::uint32_t body = 4;
    // A record takes its Length plus 2 bytes, and the initial 4 stand for the end record. Records
    // of Length 6 and 10 give a body of 4 + 8 + 12 = 24 and, with the two leading words, a Size of
    // 28.
    for (const TRespWr* r : records) body += r->Length + 2u;
    if (body > kMaxBody)
        throw std::runtime_error("Rule " + std::to_string(b.RuleID) + " shares " + std::to_string(body - 4) +
                                 " bytes of responses in one block; a call block holds at most 65531.");
    b.BodySize = static_cast<std::uint16_t>(body);
    b.Size = static_cast<std::int32_t>(body + 4);
    b.Address = blocks_.empty() ? sectionAddress_
                                : blocks_.back().Address + static_cast<std::uint32_t>(blocks_.back().Size);
    totalSize_ += static_cast<std::uint32_t>(b.Size);
    blocks_.push_back(std::move(b));
}

void TCallWrParentList::BuildCallBlocks(const TRespWrParentList& list) {
    blocks_.clear();
    ruleRanges_.Clear();
    totalSize_ = 0;
    const auto& records = list.Records();
    // The records of one rule block follow one another, ranked: not shared, shared internally only,
    // externally only, both ways.
    for (std::size_t i = 0; i < records.size();) {
        std::size_t j = i;
        while (j < records.size() && records[j]->RuleID == records[i]->RuleID &&
               records[j]->BlockNumber == records[i]->BlockNumber)
            ++j;
        std::vector<const TRespWr*> internalOnly, externalOnly, both;
        for (std::size_t k = i; k < j; ++k) {
            // Records of a rank other than 3, 4 or 5 are left out of every block.
            const int rank = records[k]->ClassRank();
            if (rank == 3) internalOnly.push_back(records[k].get());
            if (rank == 4) externalOnly.push_back(records[k].get());
            if (rank == 5) both.push_back(records[k].get());
        }
        if (internalOnly.empty() && externalOnly.empty()) {
            if (!both.empty()) AddBlock(both, true, true);
        } else {
            // The records shared both ways go into both blocks, so that each kind of list calls them
            // once; an internal block is made for them even when no record is shared internally only.
            internalOnly.insert(internalOnly.end(), both.begin(), both.end());
            externalOnly.insert(externalOnly.end(), both.begin(), both.end());
            if (!internalOnly.empty()) AddBlock(internalOnly, true, false);
            if (!externalOnly.empty()) AddBlock(externalOnly, false, true);
        }
        i = j;
    }
    // Indexes the blocks as half-open ranges per rule. This relies on a rule's blocks being
    // neighbours, which holds as long as the record list keeps the rule's records together.
    for (std::size_t i = 0; i < blocks_.size();) {
        std::size_t j = i;
        while (j < blocks_.size() && blocks_[j].RuleID == blocks_[i].RuleID) ++j;
        ruleRanges_.Add(blocks_[i].RuleID, i, j);
        i = j;
    }
}

std::span<const TCallWr> TCallWrParentList::BlocksOfRule(std::int32_t ruleId) const {
    const auto [begin, end] = ruleRanges_.Find(ruleId);
    return std::span(blocks_).subspan(begin, end - begin);
}

void TCallWrParentList::WriteCallBlocks(TSectionStream& stream) const {
    for (const TCallWr& b : blocks_) {
        stream.WriteU16(b.BodySize);
        stream.WriteU16(0);
        for (const TRespWr* r : b.Records) r->WriteTo(stream);
        const std::uint8_t end[] = {0x14, 0x00, 0x00, 0x02};
        stream.WriteBytes(end);
    }
}

}  // namespace qor::paneldb
