// The rule responses of a compared object: every compiled output (RO_DEV.DB or RO_PATRN.DB) that one of
// the object's rule inputs (RULE_IN.DB) triggers. A paired object loads its responses and its
// counterpart's, pairs them by place, and writes every added, deleted or changed response as one
// MekResponses row: the input event as the row's action and the output as a line of rule text
// (RuleDecompiler.h).
//
// Pairing by place: the responses sit in a hash table of 20 buckets keyed by their output's address and
// command, each bucket in loading order (rule input by rule input, outputs by sequence number), and the
// n-th response of a bucket pairs with the counterpart's n-th response of the same bucket. Two objects
// with the same compiled rules pair every response with its twin; one extra response shifts the pairs
// after it in its bucket.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "compare/engine/Architecture.h"
#include "compare/objects/MekObject.h"

namespace qor::compare {

class TMekResponse;
struct TRuleRows;

class TResponsesColl final : public TArchitectureColl {
  public:
    explicit TResponsesColl(TMekObject* owner);
    std::string_view ClassName() const override { return "TResponsesColl"; }

    // Loads the responses from the rule cursors the owner placed on itself.
    bool SetDataHandler();
    // (Cabinet shl 32) + (DOV shl 24) + (Device Address shl 16) + (Object Command shl 8) + Object Index;
    // a sum that leaves 64 bits raises.
    static std::int64_t GetResponseKey(const TMekResponse& response);
    TRulesTables* GetRulesTables() { return &rulesTables_; }
    // The version's rule rows, current on the response being read (nullptr before the collection is filled).
    TRuleRows* Rows() const { return rows_; }
    // Master side: pairs by place with the counterpart object's responses.
    bool SyncopateHandler();

    TMekObject* OwnerObject = nullptr;

  private:
    TRulesTables rulesTables_;
    TRuleRows* rows_ = nullptr;
};

class TMekResponse final : public TArchitectureObject, public IMessageSource {
  public:
    TMekResponse(TResponsesColl* collection, TMekObject* owner);
    ~TMekResponse() override;
    std::string_view ClassName() const override { return "TMekResponse"; }

    // 1 from RO_DEV.DB, 0 from RO_PATRN.DB.
    std::uint8_t OutputKind = 1;
    TResponsesColl* OwnerCollection = nullptr;
    std::int32_t ProfileEventResponse = 0;
    std::int32_t CabinetNumber = 0;
    std::int32_t SlotPosition = 0;
    std::int32_t DeviceAddress = 0;
    std::int32_t DovAddress = 0;
    std::uint8_t FunctionFlag = 0;
    std::string LabelText;
    std::int32_t TavIndex = 0;
    std::int32_t ObjectCommand = 0;
    std::int32_t ObjectIndex = 0;
    std::int32_t Priority = 0;
    std::int32_t Attribute = 0;
    std::int32_t OutModifierFlag = 0;
    std::int32_t ConfirmCmdListNo = 0;
    std::string SendMsgStr;
    std::array<std::uint8_t, 8> Pattern{};
    // The record source whose current row is the output object (nullptr: none).
    db::RecordSource* OutputTable = nullptr;

    bool SetDataHandler();
    bool ComparePropsHandler();
    bool InitDevRecHandler(TDataDeviceRec& rec);

    // The first 8 bytes of the current row's "Pattern" (missing bytes 0).
    static void ReadROPattern(db::RecordSource& table, std::array<std::uint8_t, 8>& pattern);
    TMekMessage* GetMessage();
    TRulesTables* GetRulesTables() { return OwnerCollection ? OwnerCollection->GetRulesTables() : nullptr; }

    db::RecordSource* MessageTable() override { return OutputTable; }
    std::string MessageLabel() const override { return LabelText; }

  private:
    // The response's output as its line of rule text, with the lookup cursors of its own project.
    std::string Decompile();
    TMekObject* OwnerObject() const;

    std::unique_ptr<TMekMessage> message_;
};

}  // namespace qor::compare
