// TRuleDecompiler: turns what the rule compiler produced back into text, so that compiled responses
// compare and show as text. A compiled input (a RULE_IN.DB row) becomes the name of its input event; a
// compiled output (a RO_DEV.DB or RO_PATRN.DB row) becomes one line close to the rule clause that made
// it. The lines are only shown and stored, never parsed again.
//
// The keyword tables of the library are read once, when the decompiler is made; every line after that
// costs one keyword look-up in memory plus, for the outputs that name one, a keyed read in a project
// table the caller hands in (never a scan, never a value spliced into SQL). Missing rows never fail a
// line: they give the fixed texts below, an empty keyword (and so an empty line) or 0.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "compare/engine/HashTable.h"

namespace qor::core {
class IMessageSubstitutions;
}
namespace qor::db {
class Table;
}

namespace qor::compare {

// The answer of FindCommand.
struct TRuleCommandInfo {
    std::string Command;
    std::string DeviceType;
    std::int32_t Syntax = 0;
};

// The fields of one compiled output and the project cursors its line may name. A pattern output passes
// only its command, index, modifier and pattern.
struct TDecompileOutput {
    std::int32_t CabinetNumber = 0;
    std::int32_t SlotPosition = 0;
    std::int32_t DovAddress = 0;
    std::int32_t DeviceAddress = 0;
    std::int32_t TavIndex = 0;
    std::int32_t ObjectCommand = 0;
    std::int32_t ObjectIndex = 0;
    std::int32_t Attribute = 0;
    std::int32_t Priority = 0;
    std::int32_t OutModifierFlag = 0;
    std::int32_t ConfirmCmdListNo = 0;
    std::array<std::uint8_t, 8> Pattern{};
    std::string SendMsgStr;
    std::string LabelText;
    std::string LocationText;
    // MC_ACCOUNT, MC_RECEIVER, MC_DOV_SEQ, CL_CMDLIST, DOV and ASM of the output's project.
    db::Table* AccountTable = nullptr;
    db::Table* ReceiverTable = nullptr;
    db::Table* DovSeqTable = nullptr;
    db::Table* CommandListTable = nullptr;
    db::Table* DovTable = nullptr;
    db::Table* AsmTable = nullptr;
};

class TRuleDecompiler {
  public:
    // Reads the library tables of `globalDir`; the compare market defaults to the master's. A table that
    // cannot be read raises.
    TRuleDecompiler(const std::filesystem::path& globalDir, const std::string& masterMarketName,
                    const std::string& compareMarketName);
    ~TRuleDecompiler();
    TRuleDecompiler(const TRuleDecompiler&) = delete;
    TRuleDecompiler& operator=(const TRuleDecompiler&) = delete;

    // The event name of a compiled input of object (tavIndex, deviceAddress): its profile's event for the
    // lowest set bit of `profileEventResponse`. AND (70) and matrix (73) groups take the keyword whose
    // code is their activation queue's, in the master's or the compare version's market.
    std::string DecompileInput(std::int32_t tavIndex, std::int32_t deviceAddress, bool useMasterQueues,
                               db::Table* matrixTable, db::Table* andTable,
                               std::int32_t profileEventResponse);
    std::string DecompileOutput(const TDecompileOutput& output);

    TRuleCommandInfo FindCommand(std::int32_t tavIndex, std::int32_t objectCommand, std::int32_t attribute,
                                 std::int32_t objectIndex);
    std::int32_t GetMarketPlaceID(const std::string& name) const;
    const std::string& DeviceTypeName(std::int32_t tavIndex) const;
    std::int32_t DeviceProfile(std::int32_t tavIndex) const;
    std::int32_t ProfileEventType(std::int32_t profile, std::int32_t bit) const;
    static std::int32_t LowestSetBit(std::int32_t value);
    static std::int32_t GroupActivationEvent(std::int32_t groupAddress, db::Table* table);
    static std::int32_t ReceiverProtocol(std::int32_t cabinet, std::int32_t slot, std::int32_t account,
                                         db::Table* dovSeq, db::Table* accounts, db::Table* receivers);
    static std::string HebChannelLabel(std::int32_t cabinet, std::int32_t channel, db::Table* asmTable);
    static std::string AmplifierChannelLabel(std::int32_t cabinet, std::int32_t slot, std::int32_t channel,
                                             db::Table* dovTable, db::Table* asmTable);
    static std::string CommandListLabel(std::int32_t number, db::Table* table);
    // The keys of the three keyword tables; a key that leaves 32 bits raises.
    static std::int64_t CommandKey(std::int32_t tavIndex, std::int32_t objectCommand,
                                   std::int32_t objectIndex);
    static std::int64_t InputStateKey(std::int32_t tavIndex, std::int32_t eventType);
    static std::int64_t ProfileKey(std::int32_t profile, std::int32_t bit);

    const std::array<std::int32_t, 8>& QueueCodes() const { return queueCodes_; }

  private:
    struct CommandEntry {
        std::string DeviceType;
        std::string TavCommand;
        std::int32_t CommandSyntax = 0;
        std::int32_t Restrictions = 0;
        std::int32_t Decompile = 0;
    };
    struct InputStateEntry {
        std::string EventType;
        std::string DeviceType;
        std::int32_t Restrictions = 0;
        std::int32_t Decompile = 0;
    };

    void CreateForMarkets(std::int32_t compareID, std::int32_t masterID);
    void LoadDeviceTypes();
    void LoadQueueCodes(std::int32_t masterID, std::int32_t compareID);
    void LoadCommands();
    void LoadInputStates();
    void LoadProfiles();
    std::string ExpandMacros(std::int32_t protocol, const std::string& text) const;

    THashTable<InputStateEntry> inputStates_{35};
    THashTable<CommandEntry> commands_{35};
    THashTable<std::int32_t> profiles_{35};
    // The entries the tables point at.
    std::deque<InputStateEntry> inputStateEntries_;
    std::deque<CommandEntry> commandEntries_;
    std::deque<std::int32_t> profileEntries_;
    std::array<std::int32_t, 256> deviceProfiles_{};
    std::array<std::string, 256> deviceTypeNames_;
    std::filesystem::path globalDir_;
    std::array<std::int32_t, 8> queueCodes_{};
    std::unique_ptr<core::IMessageSubstitutions> messageSubstituter_;
};

}  // namespace qor::compare
