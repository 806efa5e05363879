// The response records of one cabinet: the compiled rules' outputs turned into the panel's byte format,
// classified (acts in this cabinet, is sent to the others, is shared by several inputs) and sorted.
//
// Every record is its payload followed by a 16-bit big-endian word holding the payload's length. The
// first byte is the command byte: the low byte of the object command OR the modifier (bits 6 and 7).
//   device list     command, object index, cabinet (0 for DOV Address 21), DOV Address, entry count (2;
//                   not in account records), entries: device address (2), priority, attribute; an
//                   account entry is priority, device address (low byte), confirm command list (2), text
//                   length, the text and a pad byte when the length is even
//   cabinet command command, object index, cabinet, DOV Address, value (2; not for object index 5)
//   indexed command command, object index, value (2)
//   pattern         command, object index, the pattern bytes
//
// Only the rules with an input in this cabinet (or a group input) give records, except the indexed
// commands, which every rule gives. A rule whose Rule ID lies outside 1..10000, or an account text over
// 255 bytes, is a build error naming the rule.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/RuleCompileOutput.h"
#include "paneldb/cpuimage/SectionStream.h"

namespace qor::paneldb {

class TResponseSources;

inline constexpr std::int32_t kMaxRuleId = core::kMaxRuleId;

// What a record is; the order of the kinds in the sorted lists of an input.
enum class RespKind : std::uint8_t { DeviceList, CabinetCommand, Indexed, Pattern, Call };

class TBaseResp {
  public:
    virtual ~TBaseResp() = default;
    virtual RespKind Kind() const = 0;
    std::int32_t RuleID = 0;
    std::int32_t BlockNumber = 0;
    std::uint16_t Length = 0;  // the payload's bytes, without the length word

    // True when `other` sorts before this record.
    virtual bool IsLessThan(const TBaseResp& other) const = 0;
    virtual bool IsSameKey(const TBaseResp& other) const = 0;
    virtual void WriteTo(TSectionStream& stream) const = 0;
    std::vector<std::uint8_t> Bytes() const;
};

class TRespWr : public TBaseResp {
  public:
    bool SharedInternal = false;
    bool SharedExternal = false;
    bool Local = false;
    bool Remote = false;
    std::int32_t ObjectCommand = 0;
    std::int32_t ObjectIndex = 0;
    std::uint8_t Modifier = 0;
    std::int32_t SequenceNumber = 0;
    bool SingleCabinet = false;

    std::uint8_t CommandByte() const { return static_cast<std::uint8_t>((ObjectCommand & 0xFF) | Modifier); }
    // 0..5: not shared (not remote; remote only; remote and local), shared internally, externally, both.
    int ClassRank() const;
    bool IsLessThan(const TBaseResp& other) const override;
    bool IsSameKey(const TBaseResp& other) const override;
    void WriteTo(TSectionStream&) const override {}
    // Copies the common fields; the kinds copy their own from a record of the same kind.
    virtual void Assign(const TRespWr& source);
    virtual bool IsEqual(const TRespWr& other) const;
    virtual std::unique_ptr<TRespWr> Clone() const = 0;
    // The order among the records of one rule block (the kinds, then their own fields).
    int KindOrder() const;
};

struct TDPA {
    std::uint16_t DeviceAddress = 0;
    std::uint8_t Priority = 0;
    std::uint8_t Attribute = 0;
    bool Account = false;
    std::uint16_t ConfirmCmdList = 0;
    std::string Text;
    std::uint16_t Size() const;
    bool operator==(const TDPA& other) const;
};

class TRespWrDPA final : public TRespWr {
  public:
    RespKind Kind() const override { return RespKind::DeviceList; }
    std::int32_t Cabinet = 0;
    std::int32_t DovAddress = 0;
    bool Account = false;
    std::vector<TDPA> Entries;
    std::uint16_t EntryCount() const { return static_cast<std::uint16_t>(Entries.size()); }
    bool IsSameKey(const TBaseResp& other) const override;
    void WriteTo(TSectionStream& stream) const override;
    void Assign(const TRespWr& source) override;
    bool IsEqual(const TRespWr& other) const override;
    std::unique_ptr<TRespWr> Clone() const override;
};

class TRespWrCCA final : public TRespWr {
  public:
    RespKind Kind() const override { return RespKind::CabinetCommand; }
    std::int32_t Cabinet = 0;
    std::int32_t DovAddress = 0;
    std::uint16_t Value = 0;
    bool IsSameKey(const TBaseResp& other) const override;
    void WriteTo(TSectionStream& stream) const override;
    void Assign(const TRespWr& source) override;
    bool IsEqual(const TRespWr& other) const override;
    std::unique_ptr<TRespWr> Clone() const override;
};

class TRespWrIdx final : public TRespWr {
  public:
    RespKind Kind() const override { return RespKind::Indexed; }
    std::uint16_t Value = 0;
    bool IsSameKey(const TBaseResp& other) const override;
    void WriteTo(TSectionStream& stream) const override;
    void Assign(const TRespWr& source) override;
    bool IsEqual(const TRespWr& other) const override;
    std::unique_ptr<TRespWr> Clone() const override;
};

class TRespWrPAT final : public TRespWr {
  public:
    RespKind Kind() const override { return RespKind::Pattern; }
    std::vector<std::uint8_t> Pattern;
    bool IsSameKey(const TBaseResp& other) const override;
    void WriteTo(TSectionStream& stream) const override;
    void Assign(const TRespWr& source) override;
    bool IsEqual(const TRespWr& other) const override;
    std::unique_ptr<TRespWr> Clone() const override;
};

// The order of the entries of one response list: by rule and rule block; calls first, by target; then
// device lists and cabinet commands by (cabinet, DOV Address), indexed commands by (object index,
// value), patterns, and last the patterns of commands 21 to 23. True when `a` goes before `b`.
bool ListOrderLess(const TBaseResp& a, const TBaseResp& b);

// Where each rule's items lie in a list sorted by Rule ID, found by the rule's number: a cabinet's lists
// ask for every rule of every input, and a hash would make its nodes anew for every cabinet.
class TRuleRanges {
  public:
    void Clear() { ranges_.clear(); }
    // The rule's range; a Rule ID is one a record can have (1 to kMaxRuleId).
    void Add(std::int32_t ruleId, std::size_t begin, std::size_t end);
    // The range of the rule; {0, 0} when it has none.
    std::pair<std::size_t, std::size_t> Find(std::int32_t ruleId) const {
        const auto at = static_cast<std::size_t>(ruleId);
        if (ruleId < 0 || at >= ranges_.size()) return {0, 0};
        return ranges_[at];
    }

  private:
    std::vector<std::pair<std::size_t, std::size_t>> ranges_;  // by Rule ID
};

// The outputs of one rule block, counted for the sharing classification.
struct TRuleBlock {
    std::int32_t RuleID = 0;
    std::int32_t BlockNumber = 0;
    std::int32_t All = 0;
    std::int32_t This = 0;  // in cabinet N
    std::int32_t Zero = 0;  // in cabinet 0
};

class TRespWrParentList {
  public:
    TRespWrParentList(std::int32_t cabinet, const TResponseSources& sources);

    void LoadResponses();
    void SortResponses();

    std::int32_t Cabinet() const { return cabinet_; }
    bool SingleCabinet() const { return singleCabinet_; }
    const std::vector<std::unique_ptr<TRespWr>>& Records() const { return records_; }
    // The records of a rule in the sorted list; empty when it has none.
    std::span<const std::unique_ptr<TRespWr>> RecordsOfRule(std::int32_t ruleId) const;
    // Inputs of the rule in cabinet N (255 counted as N), in cabinet 0.
    std::int32_t InputsHere(std::int32_t ruleId) const;
    std::int32_t InputsZero(std::int32_t ruleId) const;
    bool HasInputs(std::int32_t ruleId) const { return InputsHere(ruleId) + InputsZero(ruleId) > 0; }

  private:
    void CountInputs();
    void LoadDeviceOutputs();
    void LoadPatternOutputs();
    void Append(std::unique_ptr<TRespWr> record);
    // The counts of the rule block classified last (its outputs, and its patterns once asked for).
    struct TBlockCounts {
        std::optional<TRuleBlock> outputs;
        std::optional<std::pair<std::int32_t, std::int32_t>> patterns;  // all, of commands 21 to 23
    };
    void ClassifyResponse(TRespWr& record, TBlockCounts& counts) const;
    // The outputs of the first run of the rule block, counted for this cabinet.
    TRuleBlock OutputBlockCount(std::int32_t ruleId, std::int32_t block) const;
    static void CheckRuleId(std::int32_t ruleId);

    std::int32_t cabinet_;
    const TResponseSources& sources_;
    bool singleCabinet_;
    std::vector<std::int32_t> here_, zero_, other_;  // indexed by Rule ID - 1
    std::vector<std::int32_t> rulesWithInputs_;      // HasInputs, ascending
    std::vector<std::unique_ptr<TRespWr>> records_;
    TRuleRanges ruleRanges_;
};

}  // namespace qor::paneldb
