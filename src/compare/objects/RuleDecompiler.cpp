// The rule decompiler: compiled rule inputs and outputs back into text.
#include "compare/objects/RuleDecompiler.h"

#include <cstdio>
#include <limits>
#include <stdexcept>

#include "compare/engine/ErrorHandler.h"
#include "core/DialerMessages.h"
#include "core/ObjectKinds.h"
#include "core/SharedTableFields.h"
#include "platform/db/NullableValues.h"
#include "platform/db/Table.h"
#include "platform/helper/Utf8.h"

namespace qor::compare {

namespace okind = core::objectkind;
namespace dovfield = core::dovfield;

namespace {

// The width limit for every keyword, device type name and event type taken from the libraries;
// Cut25 applies it at load time, so the lookups hand out texts that are already cut.
constexpr std::size_t kKeywordWidth = 25;
constexpr const char* kPriorityNames[] = {"SET", "LATCH", "LOW", "MEDIUM", "HIGH", "ONEWAYSET"};

// Length and cut both go through the UTF-8 helpers rather than size() and substr(), which count
// bytes and could split a multi-byte character.
std::string Cut25(std::string text) {
    if (helper::Utf8Length(text) > kKeywordWidth) text = std::string(helper::Utf8Prefix(text, kKeywordWidth));
    return text;
}

// Opens one library table read-only; raises when it cannot be opened.
std::unique_ptr<db::Table> OpenLibrary(const std::filesystem::path& dir, const char* name) {
    // The caller owns the table. The field references the loaders take from it belong to it, so
    // they are used only while the pointer lives.
    auto table = std::make_unique<db::Table>(dir.string(), name);
    table->SetReadOnly(true);
    table->Open();
    return table;
}

// Keys are computed in 64 bits and must fit a signed 32-bit value. A Tav Index of 32768 gives
// 32768 * 65536 = 2147483648 in CommandKey, one past the limit, and raises instead of wrapping
// round to another row's key.
std::int64_t CheckedKey(std::int64_t key) {
    if (key < std::numeric_limits<std::int32_t>::min() || key > std::numeric_limits<std::int32_t>::max())
        throw std::overflow_error("Integer overflow");
    return key;
}

// printf's "%2.2d" and "%4.4d": at least that many digits, zero-padded.
std::string Digits(std::int32_t value, int width) {
    // Sixteen bytes hold the longest 32-bit value with its sign and terminator. The width is a
    // minimum only: 7 at width 2 gives "07", while 12345 at width 4 stays "12345".
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%.*d", width, value);
    return buffer;
}

std::string HexBytes(const std::array<std::uint8_t, 8>& bytes) {
    // Sixteen digits and a terminator. Each snprintf writes two digits and a zero byte that the
    // next pair overwrites; the last zero byte lands in buffer[16].
    char buffer[17];
    for (std::size_t i = 0; i < bytes.size(); ++i) std::snprintf(buffer + 2 * i, 3, "%02X", bytes[i]);
    return std::string(buffer, 16);
}

// The first four pattern bytes as one signed value, the first byte most significant.
std::int32_t PatternValue(const std::array<std::uint8_t, 8>& p) {
    // The bytes are widened to unsigned before the shift, so a first byte of 128 or more does not
    // shift into the sign bit of an int. Bytes 00 00 01 02 give 258; four FF bytes give -1 after
    // the cast.
    const std::uint32_t u = (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) |
                            (std::uint32_t{p[2]} << 8) | std::uint32_t{p[3]};
    return static_cast<std::int32_t>(u);
}

// The object part of a line: cabinet, DOV address and device number, the label and the location.
std::string ObjectText(std::int32_t cabinet, std::int32_t dov, std::int32_t device, const std::string& label,
                       const std::string& location) {
    // The three numbers run together without separators: cabinet 1, DOV address 2 and device 15
    // print as 01020015, followed by the label in single and the location in double quotes.
    return Digits(cabinet, 2) + Digits(dov, 2) + Digits(device, 4) + " '" + label + "' \"" + location + "\"";
}

}  // namespace

TRuleDecompiler::TRuleDecompiler(const std::filesystem::path& globalDir, const std::string& masterMarketName,
                                 const std::string& compareMarketName)
    : globalDir_(globalDir) {
    TraceScope trace("TRuleDecompiler.Create", kTraceAll);
    const std::int32_t masterID = GetMarketPlaceID(masterMarketName);
    const std::int32_t compareID = compareMarketName.empty() ? masterID : GetMarketPlaceID(compareMarketName);
    CreateForMarkets(compareID, masterID);
}

TRuleDecompiler::~TRuleDecompiler() = default;

// Takes the compare ID first, while LoadQueueCodes takes the master ID first. Both are plain
// integers, so the compiler does not notice a swap, which would exchange the two halves of the
// queue codes.
void TRuleDecompiler::CreateForMarkets(std::int32_t compareID, std::int32_t masterID) {
    // Without a dialer service no substitutions are loaded, and ExpandMacros then returns message
    // texts as they are.
    if (core::IDialerService* service = core::DialerService())
        messageSubstituter_ = service->LoadMessageSubstitutions(globalDir_.string());
    LoadDeviceTypes();
    LoadQueueCodes(masterID, compareID);
    LoadCommands();
    LoadInputStates();
    LoadProfiles();
}

std::int32_t TRuleDecompiler::GetMarketPlaceID(const std::string& name) const {
    auto markets = OpenLibrary(globalDir_, "MARKET.DB");
    // A name the market table does not know falls back to market 1 instead of failing.
    if (!markets->FindKey({db::Value(name)})) return 1;
    return db::IntOr(markets->FieldByName("Market Place ID"));
}

void TRuleDecompiler::LoadDeviceTypes() {
    auto t = OpenLibrary(globalDir_, "DEV_TYPE.DB");
    db::Field& tav = t->FieldByName("Tav Index");
    db::Field& name = t->FieldByName("Device Type");
    db::Field& profile = t->FieldByName("Profile");
    for (t->First(); !t->Eof(); t->Next()) {
        const std::int32_t i = db::IntOr(tav);
        // The name and profile arrays are addressed by Tav Index itself, so only 1 to 255 may be
        // stored. DeviceTypeName and DeviceProfile test the same range when reading. If two rows
        // share an index, the later one stays.
        if (i < 1 || i > 255) continue;
        deviceTypeNames_[static_cast<std::size_t>(i)] = Cut25(name.AsString());
        deviceProfiles_[static_cast<std::size_t>(i)] = db::IntOr(profile);
    }
}

void TRuleDecompiler::LoadQueueCodes(std::int32_t masterID, std::int32_t compareID) {
    // A compare ID of -1 stands for no separate market, so the master's rows fill both halves.
    if (compareID == -1) compareID = masterID;
    // Every row is read and the two markets picked here: the same rows a filter on the two IDs gives.
    auto t = OpenLibrary(globalDir_, "QUEUES.DB");
    db::Field& market = t->FieldByName("Market Place ID");
    db::Field& queue = t->FieldByName("Queue");
    db::Field& ccu = t->FieldByName("CCU Index");
    for (t->First(); !t->Eof(); t->Next()) {
        const std::int32_t id = db::IntOr(market);
        if (id != masterID && id != compareID) continue;
        const std::int32_t q = db::IntOr(queue) - 1;
        if (q < 0 || q > 3) continue;
        std::int32_t code;
        // Translates the CCU Index into the code the input-state library uses. For example, queue
        // 3 of the compare market with CCU Index 20 stores 127 in slot 2 + 4 = 6.
        switch (db::IntOr(ccu)) {
            case 0:
                code = 12;
                break;
            case 11:
                code = 6;
                break;
            case 20:
                code = 127;
                break;
            case 32:
                code = 32;
                break;
            default:
                // Continues the row loop, not the switch: a row with another CCU Index leaves its
                // slot as it was.
                continue;
        }
        // Two separate tests, not an else: when both sides share one market, the same row has to
        // fill both halves.
        if (id == masterID) queueCodes_[static_cast<std::size_t>(q)] = code;
        if (id == compareID) queueCodes_[static_cast<std::size_t>(q + 4)] = code;
    }
}

void TRuleDecompiler::LoadCommands() {
    // The index holds pointers into commandEntries_, so it is emptied before the entries they
    // point to are destroyed.
    commands_.Clear();
    commandEntries_.clear();
    auto t = OpenLibrary(globalDir_, "OCOMMAND.DB");
    db::Field& decompile = t->FieldByName("Decompile");
    db::Field& tav = t->FieldByName("Tav Index");
    db::Field& command = t->FieldByName("Object Command");
    db::Field& index = t->FieldByName("Object Index");
    db::Field& syntax = t->FieldByName("Command Syntax");
    db::Field& deviceType = t->FieldByName("Device Type");
    db::Field& keyword = t->FieldByName("Tav Command");
    db::Field& restrictions = t->FieldByName("Restrictions");
    for (t->First(); !t->Eof(); t->Next()) {
        if (decompile.IsNull() || decompile.AsInteger() < 0) continue;  // not to be turned back into text
        // The address of this entry goes into the index below, so the container must keep its
        // elements in place while it grows.
        CommandEntry& e = commandEntries_.emplace_back();
        e.DeviceType = Cut25(deviceType.AsString());
        e.TavCommand = Cut25(keyword.AsString());
        e.CommandSyntax = db::IntOr(syntax);
        e.Restrictions = db::IntOr(restrictions);
        e.Decompile = db::IntOr(decompile);
        // Commands that name no device are found under Tav Index 0, as a pattern output passes it.
        const bool noDevice = e.CommandSyntax == 4 || e.CommandSyntax == 5 || e.CommandSyntax == 7 ||
                              e.CommandSyntax == 10 || e.CommandSyntax == 12;
        commands_.Add(&e, CommandKey(noDevice ? 0 : db::IntOr(tav), db::IntOr(command), db::IntOr(index)));
    }
}

void TRuleDecompiler::LoadInputStates() {
    inputStates_.Clear();
    inputStateEntries_.clear();
    auto t = OpenLibrary(globalDir_, "INPSTATE.DB");
    db::Field& decompile = t->FieldByName("Decompile");
    db::Field& tav = t->FieldByName("Tav Index");
    db::Field& eventType = t->FieldByName("Profile Event Type");
    db::Field& keyword = t->FieldByName("Event Type");
    db::Field& deviceType = t->FieldByName("Device Type");
    db::Field& restrictions = t->FieldByName("Restrictions");
    for (t->First(); !t->Eof(); t->Next()) {
        if (decompile.IsNull() || decompile.AsInteger() <= 0) continue;
        InputStateEntry& e = inputStateEntries_.emplace_back();
        e.EventType = Cut25(keyword.AsString());
        e.DeviceType = Cut25(deviceType.AsString());
        e.Restrictions = db::IntOr(restrictions);
        e.Decompile = db::IntOr(decompile);
        inputStates_.Add(&e, InputStateKey(db::IntOr(tav), db::IntOr(eventType)));
    }
}

void TRuleDecompiler::LoadProfiles() {
    profiles_.Clear();
    profileEntries_.clear();
    auto t = OpenLibrary(globalDir_, "PROFILE.DB");
    db::Field& profile = t->FieldByName("Profile");
    db::Field& bit = t->FieldByName("Response Bit");
    db::Field& eventType = t->FieldByName("Event Type");
    for (t->First(); !t->Eof(); t->Next()) {
        // Only the event type is kept. Profile and response bit live on in the key alone, and the
        // index points at this element, so it must not move.
        std::int32_t& e = profileEntries_.emplace_back(db::IntOr(eventType));
        profiles_.Add(&e, ProfileKey(db::IntOr(profile), db::IntOr(bit)));
    }
}

std::int64_t TRuleDecompiler::CommandKey(std::int32_t tavIndex, std::int32_t objectCommand,
                                         std::int32_t objectIndex) {
    // Different triples give different keys only while command and index each stay within 0 to
    // 255. Loading and lookup both build their keys here, so a change of the layout reaches both.
    return CheckedKey(std::int64_t{tavIndex} * 65536 + std::int64_t{objectCommand} * 256 + objectIndex);
}

std::int64_t TRuleDecompiler::InputStateKey(std::int32_t tavIndex, std::int32_t eventType) {
    return CheckedKey(std::int64_t{tavIndex} * 256 + eventType);
}

std::int64_t TRuleDecompiler::ProfileKey(std::int32_t profile, std::int32_t bit) {
    // Profile 2 with response bit 5 gives 517. The bit comes from LowestSetBit and is at most 31,
    // well inside the 256 values reserved for it.
    return CheckedKey(std::int64_t{profile} * 256 + bit);
}

const std::string& TRuleDecompiler::DeviceTypeName(std::int32_t tavIndex) const {
    static const std::string kNone;
    // Returns a reference to a static empty string, so the result stays valid for the caller even
    // when the index is out of range.
    if (tavIndex < 1 || tavIndex > 255) return kNone;
    return deviceTypeNames_[static_cast<std::size_t>(tavIndex)];
}

std::int32_t TRuleDecompiler::DeviceProfile(std::int32_t tavIndex) const {
    if (tavIndex < 1 || tavIndex > 255) return 0;
    return deviceProfiles_[static_cast<std::size_t>(tavIndex)];
}

std::int32_t TRuleDecompiler::ProfileEventType(std::int32_t profile, std::int32_t bit) const {
    const std::int32_t* e = profiles_.Lookup(ProfileKey(profile, bit));
    return e ? *e : 0;
}

std::int32_t TRuleDecompiler::LowestSetBit(std::int32_t value) {
    // Tested as unsigned so that bit 31 of a negative value counts like the others. 12 (binary
    // 1100) gives 2. A value of 0 gives 0, the same answer as when bit 0 is set.
    const auto u = static_cast<std::uint32_t>(value);
    for (int bit = 0; bit < 32; ++bit)
        if (u & (1u << bit)) return bit;
    return 0;
}

std::int32_t TRuleDecompiler::GroupActivationEvent(std::int32_t groupAddress, db::Table* table) {
    if (!table || !table->FindKey({db::Value(groupAddress)})) return 0;
    return db::IntOr(table->FieldByName("Activation Event"));
}

TRuleCommandInfo TRuleDecompiler::FindCommand(std::int32_t tavIndex, std::int32_t objectCommand,
                                              std::int32_t attribute, std::int32_t objectIndex) {
    TRuleCommandInfo info;
    info.DeviceType = DeviceTypeName(tavIndex);
    const std::int64_t key = CommandKey(tavIndex, objectCommand, objectIndex);
    // The last matching row of the library wins.
    for (CommandEntry* e = commands_.FindFirst(key); e; e = commands_.FindNext(key)) {
        if (e->Decompile == attribute || e->CommandSyntax == 2 || e->CommandSyntax == 3) {
            info.Command = e->TavCommand;
            info.Syntax = e->CommandSyntax;
        }
    }
    return info;
}

std::int32_t TRuleDecompiler::ReceiverProtocol(std::int32_t cabinet, std::int32_t slot, std::int32_t account,
                                               db::Table* dovSeq, db::Table* accounts, db::Table* receivers) {
    // Three lookups in a chain: cabinet and slot give the DOV sequence number, that and the
    // account give the receiver, and the receiver gives the protocol. A step that finds nothing
    // passes -1 on as the next key, and -1 is also the answer when no receiver is found.
    std::int32_t seq = -1;
    if (dovSeq && dovSeq->FindKey({db::Value(cabinet), db::Value(slot)}))
        seq = db::IntOr(dovSeq->FieldByName("DOV_SEQ_NO"));
    std::int32_t receiver = -1;
    if (accounts && accounts->FindKey({db::Value(seq), db::Value(account)}))
        receiver = db::IntOr(accounts->FieldByName("MC_RECVR_SEQ_NO"));
    if (receivers && receivers->FindKey({db::Value(seq), db::Value(receiver)}))
        return db::IntOr(receivers->FieldByName("MC_RECVR_PROTOCOL"));
    return -1;
}

std::string TRuleDecompiler::HebChannelLabel(std::int32_t cabinet, std::int32_t channel,
                                             db::Table* asmTable) {
    if (channel < 1 || channel > 8) return "Invalid Channel Number";
    if (!asmTable || !asmTable->FindKey({db::Value(cabinet)})) return "Q-Heb does not exist!";
    // A unit table without the channel's label column has no label for it.
    const db::Field* label = asmTable->FindField("Channel" + std::to_string(channel) + " Label");
    return label ? label->AsString() : std::string();
}

std::string TRuleDecompiler::AmplifierChannelLabel(std::int32_t cabinet, std::int32_t slot,
                                                   std::int32_t channel, db::Table* dovTable,
                                                   db::Table* asmTable) {
    if (!dovTable || !dovTable->FindKey({db::Value(cabinet), db::Value(slot), db::Value("L")}))
        return "Invalid Amplifier";
    // The "L" row's second parameter, not the amplifier's own cabinet, is the key into the unit
    // table.
    return HebChannelLabel(db::IntOr(dovTable->FieldByName(dovfield::kParam2)), channel, asmTable);
}

std::string TRuleDecompiler::CommandListLabel(std::int32_t number, db::Table* table) {
    // Each failure has its own text, tested from the general to the particular, so a project
    // without the table is never reported as having a bad index.
    if (!table) return "Project does not support Command Lists";
    if (number < 1 || number > 65535) return "Invalid Command List Index";
    if (!table->FindKey({db::Value(number)})) return "Command List does not exist!";
    return table->FieldByName("CL_LABEL_STR").AsString();
}

std::string TRuleDecompiler::ExpandMacros(std::int32_t protocol, const std::string& text) const {
    return messageSubstituter_ ? messageSubstituter_->ExpandMacros(protocol, text) : text;
}

std::string TRuleDecompiler::DecompileOutput(const TDecompileOutput& o) {
    TraceScope trace("TRuleDecompiler.DecompileOutput", kTraceCompare);
    // The four system-command indexes share one keyword row.
    const std::int32_t lookupIndex = o.ObjectIndex >= 50 && o.ObjectIndex <= 53 ? 50 : o.ObjectIndex;
    // Matched with lookupIndex, while syntax 12 below prints from the original ObjectIndex; the
    // two must stay apart.
    const TRuleCommandInfo info = FindCommand(o.TavIndex, o.ObjectCommand, o.Attribute, lookupIndex);
    const std::string m = o.OutModifierFlag == 1 ? "+" : o.OutModifierFlag == 2 ? "-" : "";
    const std::string& c = info.Command;
    // A priority without a name prints its number.
    const std::string p =
        o.Priority >= 0 && o.Priority <= 5 ? kPriorityNames[o.Priority] : std::to_string(o.Priority);
    const std::string& d = info.DeviceType;
    switch (info.Syntax) {
        case 1:
        case 6:
        case 9:
            return m + c + " -" + p + " " + d + " " +
                   ObjectText(o.CabinetNumber, o.DovAddress, o.DeviceAddress, o.LabelText, o.LocationText);
        // Both forms end in a channel label and leave out the device type name. Syntax 2 uses the
        // attribute as the channel; syntax 3 subtracts 2, so attributes 3 to 10 mean channels 1 to
        // 8.
        case 2:
        case 3: {
            const std::string channel = info.Syntax == 2
                                            ? HebChannelLabel(o.CabinetNumber, o.Attribute, o.AsmTable)
                                            : AmplifierChannelLabel(o.CabinetNumber, o.SlotPosition,
                                                                    o.Attribute - 2, o.DovTable, o.AsmTable);
            return m + c + " -" + p + " " +
                   ObjectText(o.CabinetNumber, o.DovAddress, o.DeviceAddress, o.LabelText, o.LocationText) +
                   " to " + channel;
        }
        case 4:
            return m + c + "  " + std::to_string(PatternValue(o.Pattern));
        case 5:
            return m + c + "  " + HexBytes(o.Pattern);
        case 7:
            return m + c;
        // DeviceAddress packs two numbers here: the device in the high byte and the route in the
        // low one. 773 (0x0305) prints device 0003 and ROUTE 5.
        case 8:
            return m + c + " " +
                   ObjectText(o.CabinetNumber, o.DovAddress, (o.DeviceAddress >> 8) & 255, o.LabelText,
                              o.LocationText) +
                   " ROUTE " + std::to_string(o.DeviceAddress & 255);
        // The first three pattern bytes, in decimal: 8, 5 and 0 print as 08:05:00.
        case 10:
            return m + c + "  " + Digits(o.Pattern[0], 2) + ":" + Digits(o.Pattern[1], 2) + ":" +
                   Digits(o.Pattern[2], 2);
        case 11: {
            const std::string confirm =
                o.ConfirmCmdListNo != 0
                    ? " CONFIRM " + CommandListLabel(o.ConfirmCmdListNo, o.CommandListTable)
                    : std::string();
            // DeviceAddress serves as the account number in this form. The receiver's protocol
            // decides how the macros in the message are expanded.
            const std::int32_t protocol = ReceiverProtocol(o.CabinetNumber, o.SlotPosition, o.DeviceAddress,
                                                           o.DovSeqTable, o.AccountTable, o.ReceiverTable);
            // The priority is printed as its number, not by the name used in the forms above.
            return m + c + " " +
                   ObjectText(o.CabinetNumber, o.DovAddress, o.DeviceAddress, o.LabelText, o.LocationText) +
                   " [" + ExpandMacros(protocol, o.SendMsgStr) + "] PRIORITY " + std::to_string(o.Priority) +
                   confirm;
        }
        case 12:
            // Indexes 50 to 53 print as 1 to 4. Using lookupIndex here would print 1 for all four.
            return m + c + "  " + std::to_string(o.ObjectIndex - 49) + " " + HexBytes(o.Pattern);
        default:
            return {};  // no keyword turns the output back into text
    }
}

// Turns the response mask into an event type through the device's profile, then searches the input
// states by Tav Index and event. Returns an empty string when no keyword matches.
std::string TRuleDecompiler::DecompileInput(std::int32_t tavIndex, std::int32_t deviceAddress,
                                            bool useMasterQueues, db::Table* matrixTable, db::Table* andTable,
                                            std::int32_t profileEventResponse) {
    TraceScope trace("TRuleDecompiler.DecompileInput", kTraceCompare);
    const std::int32_t bit = LowestSetBit(profileEventResponse);
    const std::int32_t event = ProfileEventType(DeviceProfile(tavIndex), bit);
    const std::int64_t key = InputStateKey(tavIndex, event);
    std::string text;
    if (tavIndex == okind::kAnd || tavIndex == okind::kMatrix) {
        const std::int32_t activation =
            GroupActivationEvent(deviceAddress, tavIndex == okind::kAnd ? andTable : matrixTable);
        // A group activated from no known queue matches no keyword.
        if (activation < 0 || activation > 3) return text;
        // The activation is the queue, counted from 0. Activation 2 reads slot 2 with the master's
        // queues and slot 6 with the compare version's.
        const std::int32_t code =
            queueCodes_[static_cast<std::size_t>(activation + (useMasterQueues ? 0 : 4))];
        // One event can have a keyword per queue code, so the code decides and the first match is
        // returned, unlike the search for other devices below.
        for (InputStateEntry* e = inputStates_.FindFirst(key); e; e = inputStates_.FindNext(key))
            if (e->Decompile == code) return e->EventType;
        return text;
    }
    for (InputStateEntry* e = inputStates_.FindFirst(key); e; e = inputStates_.FindNext(key))
        text = e->EventType;  // the last row of the library wins
    return text;
}

}  // namespace qor::compare
