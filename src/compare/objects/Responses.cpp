// The rule responses of a compared object.
#include "compare/objects/Responses.h"

#include <algorithm>
#include <exception>
#include <limits>
#include <stdexcept>

#include "compare/engine/Converters.h"
#include "compare/engine/DataUtility.h"
#include "compare/engine/ErrorHandler.h"
#include "compare/engine/ProjectTables.h"
#include "compare/engine/ResultDatabase.h"
#include "compare/engine/RuleRows.h"
#include "compare/objects/CompareServices.h"
#include "compare/objects/Pairing.h"
#include "compare/objects/RuleDecompiler.h"
#include "core/ObjectRows.h"
#include "platform/db/NullableValues.h"
#include "platform/db/Table.h"

namespace qor::compare {

namespace objectfield = core::objectfield;

namespace {

// The guard-patrol group outputs address their group through the group's route number.
bool IsGuardGroupOutput(std::int32_t command, std::int32_t index) {
    return (command == 1 || command == 17) && index == 12;
}

// a + b * 2^shift, raising when the result leaves 64 bits.
std::int64_t AddShifted(std::int64_t a, std::int64_t b, int shift) {
    std::int64_t shifted, sum;
    if (__builtin_mul_overflow(b, std::int64_t{1} << shift, &shifted) ||
        __builtin_add_overflow(a, shifted, &sum))
        throw std::overflow_error("Integer overflow");
    return sum;
}

}  // namespace

// --------------------------------------------------------------------------------- the collection

TResponsesColl::TResponsesColl(TMekObject* owner) : TArchitectureColl(owner), OwnerObject(owner) {
    Hashed = true;
    OnSetData = [this] { return SetDataHandler(); };
    OnGetHashIndex = [](TArchitectureObject& m) {
        return GetResponseKey(static_cast<const TMekResponse&>(m));
    };
    // Compared by the framework's collection Compare: own responses, then the counterpart's left over.
    OnSyncopate = [this] { return SyncopateHandler(); };
}

std::int64_t TResponsesColl::GetResponseKey(const TResponseOutput& r) {
    std::int64_t key = AddShifted(0, r.CabinetNumber, 32);
    key = AddShifted(key, r.DovAddress, 24);
    key = AddShifted(key, r.DeviceAddress, 16);
    key = AddShifted(key, r.ObjectCommand, 8);
    return AddShifted(key, r.ObjectIndex, 0);
}

namespace {

// The fields the responses read from the rule rows, by their place in TRuleRows::ReadFields.
enum ReadField : std::size_t {
    kDeviceSequence,
    kDeviceCommand,
    kDeviceIndex,
    kDevicePriority,
    kDeviceAttribute,
    kDeviceModifier,
    kDeviceConfirmList,
    kDeviceMessage,
    kDeviceAddress,
    kPatternSequence,
    kPatternCommand,
    kPatternIndex,
    kPatternModifier,
    kObjectCabinet,
    kObjectSlot,
    kObjectDov,
    kObjectTavIndex,
    kObjectFlag,
    kObjectLabel,
    kInputEvent,
    kReadFields
};

// Each read field's table and name.
struct ReadFieldName {
    TCachedRows TRuleRows::*table;
    std::string_view name;
};
constexpr ReadFieldName kReadFieldNames[kReadFields] = {
    {&TRuleRows::Devices, "Sequence Number"},
    {&TRuleRows::Devices, "Object Command"},
    {&TRuleRows::Devices, "Object Index"},
    {&TRuleRows::Devices, "Priority"},
    {&TRuleRows::Devices, "Attribute"},
    {&TRuleRows::Devices, "OUT_MODIFIER_FLAG"},
    {&TRuleRows::Devices, "CONFIRM_CMDLIST_NO"},
    {&TRuleRows::Devices, "SEND_MSG_STR"},
    {&TRuleRows::Devices, "Device Address"},
    {&TRuleRows::Patterns, "Sequence Number"},
    {&TRuleRows::Patterns, "Object Command"},
    {&TRuleRows::Patterns, "Object Index"},
    {&TRuleRows::Patterns, "OUT_MODIFIER_FLAG"},
    {&TRuleRows::Objects, objectfield::kCabinetNumber},
    {&TRuleRows::Objects, objectfield::kSlotPosition},
    {&TRuleRows::Objects, objectfield::kDovAddress},
    {&TRuleRows::Objects, objectfield::kTavIndex},
    {&TRuleRows::Objects, objectfield::kFunctionFlag},
    {&TRuleRows::Objects, objectfield::kLabelText},
    {&TRuleRows::Inputs, "Profile Event Response"},
};

// The field indexes the walk over one object's rule inputs reads by, and the fields it reads, found once
// for the version's rows.
struct RuleFieldPlaces {
    TRuleRows& rows;
    const std::vector<int>& inputRule;     // the rule key of an input
    const std::vector<int>& deviceObject;  // the object key of a device output

    // The field, raising as the table's FieldByName does where the file lacks it.
    db::Field& Of(ReadField f) const {
        if (db::Field* found = rows.ReadFields[f]) return *found;
        return (rows.*kReadFieldNames[f].table).FieldByName(kReadFieldNames[f].name);
    }
    TCachedRows& TableOf(ReadField f) const { return rows.*kReadFieldNames[f].table; }
    bool Null(ReadField f) const { return TableOf(f).NullAt(Of(f).Index()); }
    // db::IntOr of the field on the row shown, an integer read where it is kept.
    int IntOr(ReadField f) const {
        db::Field& field = Of(f);
        if (const auto n = TableOf(f).IntegerAt(field.Index())) return static_cast<int>(*n);
        return db::IntOr(field);
    }
    // Field::AsString of the field (which is not logical) on the row shown, into `into`'s room.
    void TextInto(ReadField f, std::string& into) const {
        db::Field& field = Of(f);
        if (field.DataType() != db::FieldType::Logical)
            if (const auto b = TableOf(f).BytesAt(field.Index())) {
                into.assign(*b);
                return;
            }
        into = field.AsString();
    }
};

RuleFieldPlaces PlacesIn(TRuleRows& rows) {
    if (!rows.PlacesKnown) {
        auto indexes = [](db::RecordSource& t, const std::vector<std::string>& names) {
            std::vector<int> out;
            for (const std::string& f : names) out.push_back(t.FieldByName(f).Index());
            return out;
        };
        rows.InputRuleFields = indexes(rows.Inputs, RuleKeyFieldList());
        rows.DeviceObjectFields = indexes(rows.Devices, ObjectKeyFieldList());
        rows.ReadFields.clear();
        for (const ReadFieldName& f : kReadFieldNames)
            rows.ReadFields.push_back((rows.*f.table).FindField(f.name));
        rows.PlacesKnown = true;
    }
    return {rows, rows.InputRuleFields, rows.DeviceObjectFields};
}

// The rule inputs of the object the input cursor's master stands on (nullptr: none, or no master row).
const TRowGroup* InputsOfMaster(db::Table& inputs, TRuleRows& rows) {
    db::Table* master = inputs.MasterSource();
    if (!master || !master->Active()) return nullptr;
    std::vector<db::Value> key;
    for (const std::string& f : ObjectKeyFieldList()) key.push_back(master->FieldByName(f).AsValue());
    return rows.Inputs.Find(key);
}

// The device and pattern outputs of the rule of the input shown.
struct OutputGroups {
    const TRowGroup* devices;
    const TRowGroup* patterns;
};

OutputGroups GroupsOfInput(TRuleRows& rows, const RuleFieldPlaces& places) {
    static const TRowGroup none;
    const TRowGroup* devices = rows.Devices.FindByShown(rows.Inputs, places.inputRule);
    const TRowGroup* patterns = rows.Patterns.FindByShown(rows.Inputs, places.inputRule);
    return {devices ? devices : &none, patterns ? patterns : &none};
}

// Shows the outputs of one rule input one after another as the chained rule cursors would, in ascending
// sequence number whichever table holds them (of two with the same number the device output first), the
// object cursor following the device cursor; `visit(fromDevices)` runs on each and answers false to stop.
template <typename Visit>
bool WalkOutputs(TRuleRows& rows, const OutputGroups& groups, const RuleFieldPlaces& places, Visit&& visit) {
    const TRowGroup& devices = *groups.devices;
    const TRowGroup& patterns = *groups.patterns;
    places.Of(kDeviceSequence);
    places.Of(kPatternSequence);
    std::size_t d = 0, p = 0;
    while (d < devices.size() || p < patterns.size()) {
        // A cursor read to its end stays on its last row; one with no rows shows none.
        auto at = [](const TRowGroup& group, std::size_t i) {
            return group.empty() ? -1 : group[std::min(i, group.size() - 1)];
        };
        rows.Devices.Show(at(devices, d));
        rows.Patterns.Show(at(patterns, p));
        const bool fromDevices =
            d < devices.size() &&
            (p >= patterns.size() || places.IntOr(kDeviceSequence) <= places.IntOr(kPatternSequence));
        // The object cursor follows the device cursor: the first object of the device output it stands on.
        const TRowGroup* object = rows.Objects.FindByShown(rows.Devices, places.deviceObject);
        rows.Objects.Show(object ? object->front() : -1);
        if (!visit(fromDevices)) return false;
        ++(fromDevices ? d : p);
    }
    return true;
}

// The fields of the output the rule rows show, by the output's kind.
void ReadOutputFields(TRuleRows& rows, const RuleFieldPlaces& places, TResponseOutput& out) {
    if (out.OutputKind == 1) {
        out.ObjectCommand = places.IntOr(kDeviceCommand);
        out.ObjectIndex = places.IntOr(kDeviceIndex);
        out.Priority = places.IntOr(kDevicePriority);
        out.Attribute = places.IntOr(kDeviceAttribute);
        out.OutModifierFlag = places.IntOr(kDeviceModifier);
        out.ConfirmCmdListNo = places.IntOr(kDeviceConfirmList);
        places.TextInto(kDeviceMessage, out.SendMsgStr);
        out.DeviceAddress = places.IntOr(kDeviceAddress);
    } else {
        TMekResponse::ReadROPattern(rows.Patterns, out.Pattern);
        out.ObjectCommand = places.IntOr(kPatternCommand);
        out.ObjectIndex = places.IntOr(kPatternIndex);
        out.OutModifierFlag = places.IntOr(kPatternModifier);
    }
}

// The fields of the output's object, from the current row of `o`; a null field keeps its value.
void ReadObjectFields(db::RecordSource& o, TResponseOutput& out) {
    auto readInt = [&](std::string_view name, std::int32_t& into) {
        if (const db::Field& f = o.FieldByName(name); !f.IsNull())
            into = static_cast<std::int32_t>(f.AsInteger());
    };
    readInt(objectfield::kCabinetNumber, out.CabinetNumber);
    readInt(objectfield::kSlotPosition, out.SlotPosition);
    readInt(objectfield::kDovAddress, out.DovAddress);
    readInt(objectfield::kTavIndex, out.TavIndex);
    if (const db::Field& f = o.FieldByName(objectfield::kFunctionFlag); !f.IsNull())
        out.FunctionFlag = static_cast<std::uint8_t>(ResolveFunctionFlag(f.AsString()));
    if (const db::Field& f = o.FieldByName(objectfield::kLabelText); !f.IsNull())
        out.LabelText = f.AsString();
}

// The same from the object row the rule rows show, its fields found once and read where they are kept.
void ReadShownObjectFields(const RuleFieldPlaces& places, TResponseOutput& out) {
    auto readInt = [&](ReadField f, std::int32_t& into) {
        if (!places.Null(f)) into = places.IntOr(f);
    };
    readInt(kObjectCabinet, out.CabinetNumber);
    readInt(kObjectSlot, out.SlotPosition);
    readInt(kObjectDov, out.DovAddress);
    readInt(kObjectTavIndex, out.TavIndex);
    if (!places.Null(kObjectFlag)) {
        std::string flag;  // a flag is a few characters: held in the string itself
        places.TextInto(kObjectFlag, flag);
        out.FunctionFlag = static_cast<std::uint8_t>(ResolveFunctionFlag(flag));
    }
    if (!places.Null(kObjectLabel)) places.TextInto(kObjectLabel, out.LabelText);
}

// An output as a fresh one reads, its texts' room kept for the next.
void ClearKeepingRoom(TResponseOutput& out) {
    std::string label = std::move(out.LabelText), message = std::move(out.SendMsgStr);
    out = TResponseOutput{};
    label.clear();
    message.clear();
    out.LabelText = std::move(label);
    out.SendMsgStr = std::move(message);
}

// The rule key of the input shown as one number, where it is two whole numbers of 32 bits each.
std::optional<std::uint64_t> RuleNumbersShown(const TRuleRows& rows, const RuleFieldPlaces& places) {
    if (places.inputRule.size() != 2) return std::nullopt;
    const auto high = rows.Inputs.IntegerAt(places.inputRule[0]);
    const auto low = rows.Inputs.IntegerAt(places.inputRule[1]);
    auto fits = [](std::int64_t n) {
        return n >= std::numeric_limits<std::int32_t>::min() && n <= std::numeric_limits<std::int32_t>::max();
    };
    if (!high || !low || !fits(*high) || !fits(*low)) return std::nullopt;
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(*high)) << 32) |
           static_cast<std::uint32_t>(*low);
}

// The outputs of the rule of input row `input`, worked out at its rule's first input and kept with the rows.
const TRuleOutputs& OutputsOfInput(TRuleRows& rows, int input, const RuleFieldPlaces& places) {
    std::int32_t& known = rows.InputEntries[static_cast<std::size_t>(input)].outputs;
    if (known >= 0) return rows.RuleOutputs[static_cast<std::size_t>(known)];
    rows.Inputs.Show(input);
    // Equal numbers spell equal keys, which find the same output groups.
    const std::optional<std::uint64_t> numbers = RuleNumbersShown(rows, places);
    if (numbers)
        if (const auto same = rows.RuleOfNumbers.find(*numbers); same != rows.RuleOfNumbers.end()) {
            known = same->second;
            return rows.RuleOutputs[static_cast<std::size_t>(known)];
        }
    const OutputGroups groups = GroupsOfInput(rows, places);
    const auto [found, added] = rows.RuleOfGroups.try_emplace({groups.devices, groups.patterns},
                                                              static_cast<int>(rows.RuleOutputs.size()));
    known = found->second;
    if (numbers) rows.RuleOfNumbers.emplace(*numbers, known);
    if (!added) return rows.RuleOutputs[static_cast<std::size_t>(known)];
    TRuleOutputs outputs;
    try {
        outputs.Reserve(groups.devices->size() + groups.patterns->size());
        TResponseOutput out;
        WalkOutputs(rows, groups, places, [&](bool fromDevices) {
            ClearKeepingRoom(out);
            out.OutputKind = fromDevices ? 1 : 0;
            ReadOutputFields(rows, places, out);
            // The guard-patrol group outputs move a cursor of their own to find their object.
            if (out.OutputKind == 1 && IsGuardGroupOutput(out.ObjectCommand, out.ObjectIndex)) {
                outputs.Plain = false;
                return false;
            }
            ReadShownObjectFields(places, out);
            // The message a loaded response decodes, reporting when it cannot: told when the rows were read.
            if (rows.Objects.CheckedAt() == false) {
                outputs.Plain = false;
                return false;
            }
            // The key the response is filed under: one that leaves 64 bits raises.
            TResponsesColl::GetResponseKey(out);
            outputs.Add(out);
            return true;
        });
    } catch (const std::exception&) {
        // What raised here raises again, and is reported, when the responses are loaded.
        outputs.Plain = false;
    }
    rows.RuleOutputs.push_back(std::move(outputs));
    return rows.RuleOutputs.back();
}

// Works out every input's outputs and reads its event at once, the inputs taken in the order of their file:
// there a rule's inputs follow one another, and its outputs lie in the order of the rules, where object by
// object each input and each rule would be read from another part of the rows. Where an event cannot be
// read as a number the events are left to be read input by input, which reports it.
void SweepInputs(TRuleRows& rows, const RuleFieldPlaces& places) {
    rows.InputsSwept = true;
    const std::size_t count = rows.Inputs.RowCount();
    try {
        for (std::size_t r = 0; r < count; ++r) {
            rows.Inputs.Show(static_cast<int>(r));
            rows.InputEntries[r].event = places.IntOr(kInputEvent);
        }
        rows.EventsRead = true;
    } catch (const std::exception&) {
        rows.EventsRead = false;
    }
    for (std::size_t r = 0; r < count; ++r) OutputsOfInput(rows, static_cast<int>(r), places);
}

}  // namespace

bool TResponseRun::operator==(const TResponseRun& other) const {
    if (Count != other.Count || Inputs.size() != other.Inputs.size()) return false;
    for (std::size_t i = 0; i < Inputs.size(); ++i) {
        if (Inputs[i].first != other.Inputs[i].first) return false;
        if (Inputs[i].second != other.Inputs[i].second && !Inputs[i].second->SameAs(*other.Inputs[i].second))
            return false;
    }
    return true;
}

db::Table* RuleInputCursor(TProjectTables& tables, const TRulesTables& rulesTables) {
    return rulesTables.RulesInputTable ? rulesTables.RulesInputTable : tables.moObjectRulesInputTable.get();
}

void WorkOutRuleResponses(TRuleRows& rows) {
    const RuleFieldPlaces places = PlacesIn(rows);
    places.Of(kInputEvent);
    if (!rows.InputsSwept) SweepInputs(rows, places);
}

bool ListRuleResponses(TProjectTables& tables, const TRulesTables& rulesTables, TResponseRun& run,
                       const TObjectKey* masterKey) {
    // The caller's run keeps its room from one object to the next.
    run.Inputs.clear();
    run.Count = 0;
    db::Table* inputs = RuleInputCursor(tables, rulesTables);
    if (!inputs) return false;
    TRuleRows& rows = tables.RuleRows();
    const TRowGroup* own = masterKey ? rows.Inputs.FindObject(*masterKey) : InputsOfMaster(*inputs, rows);
    if (!own) return true;
    WorkOutRuleResponses(rows);
    const RuleFieldPlaces places = PlacesIn(rows);
    for (int input : *own) {
        const TRuleOutputs& outputs = OutputsOfInput(rows, input, places);
        if (!outputs.Plain) return false;
        std::int32_t event;
        if (rows.EventsRead) {
            event = rows.InputEntries[static_cast<std::size_t>(input)].event;
        } else {
            rows.Inputs.Show(input);
            event = places.IntOr(kInputEvent);
        }
        run.Inputs.emplace_back(event, &outputs);
        run.Count += outputs.size();
    }
    return true;
}

bool TResponsesColl::SetDataHandler() {
    constexpr const char* routine = "TResponsesColl.SetDataHandler";
    TraceScope trace(routine, kTraceLoad);
    try {
        SetSyncMode(SyncMode);
        if (!Tables) throw db::EDatabaseError("RULE_IN.DB", "the project tables are not open");
        const bool own = rulesTables_.RulesInputTable != nullptr;
        db::Table* inputs = own ? rulesTables_.RulesInputTable : Tables->moObjectRulesInputTable.get();
        if (!inputs) throw db::EDatabaseError("RULE_IN.DB", "the rule tables are not open");
        // The rows the chained rule cursors would show, from the version's rule rows read once: the rule
        // inputs of the object the input cursor's master stands on.
        db::Table* master = inputs->MasterSource();
        if (!master || !master->Active()) return true;
        TRuleRows& rows = Tables->RuleRows();
        rows_ = &rows;
        const TRowGroup* ownInputs = OwnKey ? rows.Inputs.FindObject(*OwnKey) : InputsOfMaster(*inputs, rows);
        if (!ownInputs) return true;
        const RuleFieldPlaces places = PlacesIn(rows);
        for (int input : *ownInputs) {
            rows.Inputs.Show(input);
            const bool walked = WalkOutputs(rows, GroupsOfInput(rows, places), places, [&](bool fromDevices) {
                auto response = std::make_unique<TMekResponse>(this, OwnerObject);
                response->OutputKind = fromDevices ? 1 : 0;
                if (!response->SetData()) {
                    ReportError(routine, "The Response could not be initialized.", true);
                    return false;
                }
                if (!Add(std::move(response))) {
                    ReportError(routine, "Error adding Device to collection.", true);
                    return false;
                }
                return true;
            });
            if (!walked) return false;
        }
        return true;
    } catch (const std::exception& e) {
        ReportError(routine, e, true);
        return false;
    }
}

bool TResponsesColl::SyncopateHandler() {
    constexpr const char* routine = "TResponsesColl.SyncopateHandler";
    TraceScope trace(routine, kTraceSync);
    if (SyncMode != kSyncMaster) return true;
    try {
        auto* ownerCounterpart = OwnerObject ? dynamic_cast<TMekObject*>(OwnerObject->Counterpart) : nullptr;
        TResponsesColl* other = ownerCounterpart ? ownerCounterpart->GetResponses() : nullptr;
        if (!other) throw std::logic_error("the object has no counterpart responses to pair with");
        LinkCollections(*this, *other);
        THashTable<TArchitectureObject>* mine = GetHashTable();
        THashTable<TArchitectureObject>* theirs = other->GetHashTable();
        if (!mine || !theirs) return false;
        // By place: the n-th response of a bucket with the counterpart's n-th of the same bucket.
        for (std::int32_t b = 0; b < mine->BucketCount(); ++b) {
            for (std::int32_t i = 0; i < mine->GetBucketCount(b); ++i) {
                TArchitectureObject* response = mine->ItemAt(b, i);
                if (TArchitectureObject* twin = theirs->ItemAt(b, i))
                    LinkMembers(*response, *twin);
                else
                    response->SyncState = kStateMasterOnly;
            }
        }
        MarkCompareOnly(*other);
        return true;
    } catch (const std::exception& e) {
        ReportError(routine, e, true);
        return false;
    }
}

// ----------------------------------------------------------------------------------- the response

TMekResponse::TMekResponse(TResponsesColl* collection, TMekObject* owner)
    : TArchitectureObject(owner), OwnerCollection(collection) {
    Category = kCategoryResponse;
    message_ = std::make_unique<TMekMessage>(this, this);
    OnSetData = [this] { return SetDataHandler(); };
    OnCompareProps = [this] { return ComparePropsHandler(); };
    OnInitDevRec = [this](TDataDeviceRec& rec) { return InitDevRecHandler(rec); };
}

TMekResponse::~TMekResponse() = default;

TMekObject* TMekResponse::OwnerObject() const {
    return OwnerCollection ? OwnerCollection->OwnerObject : nullptr;
}

TMekMessage* TMekResponse::GetMessage() {
    if (!message_) message_ = std::make_unique<TMekMessage>(this, this);
    return message_.get();
}

void TMekResponse::ReadROPattern(db::RecordSource& table, std::array<std::uint8_t, 8>& pattern) {
    pattern.fill(0);
    const db::Field& field = table.FieldByName("Pattern");
    if (field.IsNull()) return;
    const db::Bytes bytes = field.AsBytes();
    for (std::size_t i = 0; i < pattern.size() && i < bytes.size(); ++i) pattern[i] = bytes[i];
}

bool TMekResponse::SetDataHandler() {
    constexpr const char* routine = "TMekResponse.SetDataHandler";
    TraceScope trace(routine, kTraceLoad);
    try {
        if (!Tables) throw db::EDatabaseError("RULE_IN.DB", "the project tables are not open");
        TRuleRows* rows = OwnerCollection ? OwnerCollection->Rows() : nullptr;
        if (!rows) throw db::EDatabaseError("RULE_IN.DB", "the rule rows are not read");
        const RuleFieldPlaces places = PlacesIn(*rows);
        ProfileEventResponse = places.IntOr(kInputEvent);
        ReadOutputFields(*rows, places, *this);
        OutputTable = &rows->Objects;
        if (OutputKind == 1 && IsGuardGroupOutput(ObjectCommand, ObjectIndex)) {
            db::Table* guards = Tables->moResponseGuardObjectTable.get();
            OutputTable = guards;
            if (guards) {
                guards->First();
                if (!guards->FindKey({db::Value(0), db::Value(0), db::Value((DeviceAddress & 255) << 8)}))
                    guards->First();
            }
        }
        // A pattern output reads the object of the device output current beside it; none when the rule
        // has no device output (the cursor then shows no row and every field reads empty).
        if (OutputTable == &rows->Objects)
            ReadShownObjectFields(places, *this);
        else if (OutputTable)
            ReadObjectFields(*OutputTable, *this);
        TMekMessage* message = GetMessage();
        return message->InitializeHandler() && message->SetData();
    } catch (const std::exception& e) {
        ReportError(routine, e, true);
        return false;
    }
}

bool TMekResponse::ComparePropsHandler() {
    auto* other = dynamic_cast<TMekResponse*>(Counterpart);
    if (!other) return true;
    bool differ = OutModifierFlag != other->OutModifierFlag || ObjectCommand != other->ObjectCommand ||
                  ObjectIndex != other->ObjectIndex;
    // The fields of this response's own kind: the pairing takes no account of kinds.
    if (OutputKind == 1)
        differ = differ || ProfileEventResponse != other->ProfileEventResponse ||
                 CabinetNumber != other->CabinetNumber || SlotPosition != other->SlotPosition ||
                 DeviceAddress != other->DeviceAddress || DovAddress != other->DovAddress ||
                 FunctionFlag != other->FunctionFlag || LabelText != other->LabelText ||
                 TavIndex != other->TavIndex || Priority != other->Priority ||
                 Attribute != other->Attribute || ConfirmCmdListNo != other->ConfirmCmdListNo ||
                 SendMsgStr != other->SendMsgStr;
    else
        differ = differ || Pattern != other->Pattern;
    if (differ) Changed = true;
    return true;
}

std::string TMekResponse::Decompile() {
    TRuleDecompiler* decompiler = CompareServices().RuleDecompiler();
    if (!decompiler) throw std::logic_error("The rule decompiler has not been created.");
    TDecompileOutput o;
    o.ObjectCommand = ObjectCommand;
    o.ObjectIndex = ObjectIndex;
    o.OutModifierFlag = OutModifierFlag;
    o.Pattern = Pattern;
    if (OutputKind == 1) {
        o.CabinetNumber = CabinetNumber;
        o.SlotPosition = SlotPosition;
        o.DovAddress = DovAddress;
        o.DeviceAddress = DeviceAddress;
        o.TavIndex = TavIndex;
        o.Attribute = Attribute;
        o.Priority = Priority;
        o.ConfirmCmdListNo = ConfirmCmdListNo;
        o.SendMsgStr = SendMsgStr;
        o.LabelText = LabelText;
        o.LocationText = GetMessage()->GetLocationText();
        if (Tables) {
            o.AccountTable = Tables->moParlonAccountLookupTable.get();
            o.ReceiverTable = Tables->moParlonReceiverLookupTable.get();
            o.DovSeqTable = Tables->moParlonDovSeqLookupTable.get();
            o.CommandListTable = Tables->moCommandListLookupTable.get();
            o.DovTable = Tables->moDovLookupTable.get();
            o.AsmTable = Tables->moAsmLookupTable.get();
        }
    }
    return decompiler->DecompileOutput(o);
}

bool TMekResponse::InitDevRecHandler(TDataDeviceRec& rec) {
    constexpr const char* routine = "TMekResponse.InitDevRecHandler";
    try {
        TRuleDecompiler* decompiler = CompareServices().RuleDecompiler();
        TMekObject* owner = OwnerObject();
        if (!decompiler) throw std::logic_error("The rule decompiler has not been created.");
        if (!owner) throw std::logic_error("The response has no object.");
        rec.Action = decompiler->DecompileInput(
            owner->TavIndex, owner->DeviceAddress, true, Tables ? Tables->moMatrixLookupTable.get() : nullptr,
            Tables ? Tables->moAndLookupTable.get() : nullptr, ProfileEventResponse);
        const std::string line = Decompile();
        switch (rec.DifferenceType) {
            case kAddition:
                rec.MasterValue = line;
                break;
            case kDeletion:
                rec.CompareValue = line;
                break;
            default: {
                rec.MasterValue = line;
                auto* other = dynamic_cast<TMekResponse*>(Counterpart);
                rec.CompareValue = other ? other->Decompile() : std::string();
                break;
            }
        }
        rec.RecordKind = kResponseRecord;
        // A compare version's response belongs under the master object being written.
        TArchitectureObject* logged = SyncMode == kSyncMaster ? owner : owner->Counterpart;
        rec.DeviceID = logged ? logged->OutputID : 0;
        return true;
    } catch (const std::exception& e) {
        ReportError(routine, e, true);
        return false;
    }
}

}  // namespace qor::compare
