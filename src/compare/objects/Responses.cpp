// The rule responses of a compared object.
#include "compare/objects/Responses.h"

#include <algorithm>
#include <exception>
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

std::int64_t TResponsesColl::GetResponseKey(const TMekResponse& r) {
    std::int64_t key = AddShifted(0, r.CabinetNumber, 32);
    key = AddShifted(key, r.DovAddress, 24);
    key = AddShifted(key, r.DeviceAddress, 16);
    key = AddShifted(key, r.ObjectCommand, 8);
    return AddShifted(key, r.ObjectIndex, 0);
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
        const std::vector<std::string>& objectKey = ObjectKeyFieldList();
        const std::vector<std::string>& ruleKey = RuleKeyFieldList();
        std::vector<db::Value> key;
        for (const std::string& f : objectKey) key.push_back(master->FieldByName(f).AsValue());
        const std::vector<int>* ownInputs = rows.Inputs.Find(key);
        if (!ownInputs) return true;
        static const std::vector<int> none;
        auto indexes = [](db::RecordSource& t, const std::vector<std::string>& names) {
            std::vector<int> out;
            for (const std::string& f : names) out.push_back(t.FieldByName(f).Index());
            return out;
        };
        const std::vector<int> inputRule = indexes(rows.Inputs, ruleKey);
        const std::vector<int> deviceObject = indexes(rows.Devices, objectKey);
        auto group = [&](TCachedRows& t) -> const std::vector<int>& {
            const std::vector<int>* found = t.FindBy(rows.Inputs, inputRule);
            return found ? *found : none;
        };
        db::Field& deviceSeq = rows.Devices.FieldByName("Sequence Number");
        db::Field& patternSeq = rows.Patterns.FieldByName("Sequence Number");
        for (int input : *ownInputs) {
            rows.Inputs.Show(input);
            const std::vector<int>& devices = group(rows.Devices);
            const std::vector<int>& patterns = group(rows.Patterns);
            std::size_t d = 0, p = 0;
            // The outputs of one rule input in ascending sequence number, whichever table holds them; of
            // two with the same number the device output comes first.
            while (d < devices.size() || p < patterns.size()) {
                // A cursor read to its end stays on its last row; one with no rows shows none.
                auto at = [](const std::vector<int>& group, std::size_t i) {
                    return group.empty() ? -1 : group[std::min(i, group.size() - 1)];
                };
                rows.Devices.Show(at(devices, d));
                rows.Patterns.Show(at(patterns, p));
                const bool fromDevices =
                    d < devices.size() &&
                    (p >= patterns.size() || db::IntOr(deviceSeq) <= db::IntOr(patternSeq));
                // The object cursor follows the device cursor: the first object of the device output
                // it stands on.
                const std::vector<int>* object = rows.Objects.FindBy(rows.Devices, deviceObject);
                rows.Objects.Show(object ? object->front() : -1);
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
                ++(fromDevices ? d : p);
            }
        }
        return true;
    } catch (const std::exception& e) {
        ReportError(routine, e.what(), true);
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
        ReportError(routine, e.what(), true);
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
        db::RecordSource& inputs = rows->Inputs;
        db::RecordSource& devices = rows->Devices;
        db::RecordSource& patterns = rows->Patterns;
        db::RecordSource* objects = &rows->Objects;
        ProfileEventResponse = db::IntOr(inputs.FieldByName("Profile Event Response"));
        if (OutputKind == 1) {
            ObjectCommand = db::IntOr(devices.FieldByName("Object Command"));
            ObjectIndex = db::IntOr(devices.FieldByName("Object Index"));
            Priority = db::IntOr(devices.FieldByName("Priority"));
            Attribute = db::IntOr(devices.FieldByName("Attribute"));
            OutModifierFlag = db::IntOr(devices.FieldByName("OUT_MODIFIER_FLAG"));
            ConfirmCmdListNo = db::IntOr(devices.FieldByName("CONFIRM_CMDLIST_NO"));
            SendMsgStr = devices.FieldByName("SEND_MSG_STR").AsString();
            DeviceAddress = db::IntOr(devices.FieldByName("Device Address"));
        } else {
            ReadROPattern(patterns, Pattern);
            ObjectCommand = db::IntOr(patterns.FieldByName("Object Command"));
            ObjectIndex = db::IntOr(patterns.FieldByName("Object Index"));
            OutModifierFlag = db::IntOr(patterns.FieldByName("OUT_MODIFIER_FLAG"));
        }
        OutputTable = objects;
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
        if (OutputTable) {
            db::RecordSource& o = *OutputTable;
            auto readInt = [&](std::string_view name, std::int32_t& into) {
                if (const db::Field& f = o.FieldByName(name); !f.IsNull())
                    into = static_cast<std::int32_t>(f.AsInteger());
            };
            readInt(objectfield::kCabinetNumber, CabinetNumber);
            readInt(objectfield::kSlotPosition, SlotPosition);
            readInt(objectfield::kDovAddress, DovAddress);
            readInt(objectfield::kTavIndex, TavIndex);
            if (const db::Field& f = o.FieldByName(objectfield::kFunctionFlag); !f.IsNull())
                FunctionFlag = static_cast<std::uint8_t>(ResolveFunctionFlag(f.AsString()));
            if (const db::Field& f = o.FieldByName(objectfield::kLabelText); !f.IsNull())
                LabelText = f.AsString();
        }
        TMekMessage* message = GetMessage();
        return message->InitializeHandler() && message->SetData();
    } catch (const std::exception& e) {
        ReportError(routine, e.what(), true);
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
        ReportError(routine, e.what(), true);
        return false;
    }
}

}  // namespace qor::compare
