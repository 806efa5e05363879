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
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "compare/engine/Architecture.h"
#include "compare/engine/RuleRows.h"
#include "compare/objects/MekObject.h"

namespace qor::compare {

class TMekResponse;

// The responses of one object without loading them: for each of its rule inputs in loading order, the
// input's event and the outputs its rule triggers; Count responses in all.
struct TResponseRun {
    std::vector<std::pair<std::int32_t, const TRuleOutputs*>> Inputs;
    std::size_t Count = 0;

    bool operator==(const TResponseRun& other) const;
};

// The run of the object the rule cursors of `rulesTables` (all nullptr: the project's object rule cursors)
// stand on, as TResponsesColl::SetDataHandler would load it. False when one of its outputs does not load
// plainly (a guard-patrol group output, a message that cannot be decoded, a key that leaves 64 bits): only
// loading its responses tells what they are.
// `masterKey`, when given, is the key of the row the master shows, known without reading the master.
bool ListRuleResponses(TProjectTables& tables, const TRulesTables& rulesTables, TResponseRun& run,
                       const TObjectKey* masterKey = nullptr);
// Works out every rule input's outputs and event in the version's rule rows, as the first list above
// does: the rule rows, read ahead, come with them (TProjectTables::ReadRuleRowsAhead).
void WorkOutRuleResponses(TRuleRows& rows);
// The rule-input cursor of `rulesTables` (all nullptr: the project's object rule cursors).
db::Table* RuleInputCursor(TProjectTables& tables, const TRulesTables& rulesTables);

class TResponsesColl final : public TArchitectureColl {
  public:
    explicit TResponsesColl(TMekObject* owner);
    std::string_view ClassName() const override { return "TResponsesColl"; }

    // Loads the responses from the rule cursors the owner placed on itself, or, with OwnKey set, those of
    // the row of that key the input cursor's master would show once placed.
    bool SetDataHandler();
    std::optional<TObjectKey> OwnKey;
    // (Cabinet shl 32) + (DOV shl 24) + (Device Address shl 16) + (Object Command shl 8) + Object Index;
    // a sum that leaves 64 bits raises.
    static std::int64_t GetResponseKey(const TResponseOutput& response);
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

class TMekResponse final : public TArchitectureObject, public IMessageSource, public TResponseOutput {
  public:
    TMekResponse(TResponsesColl* collection, TMekObject* owner);
    ~TMekResponse() override;
    std::string_view ClassName() const override { return "TMekResponse"; }

    TResponsesColl* OwnerCollection = nullptr;
    std::int32_t ProfileEventResponse = 0;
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
