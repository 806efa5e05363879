// The dialer module comparison: options, receivers and accounts.
#include "compare/objects/Dialer.h"

#include <exception>
#include <stdexcept>

#include "compare/engine/Catalogues.h"
#include "compare/engine/Converters.h"
#include "compare/engine/DataUtility.h"
#include "compare/engine/ErrorHandler.h"
#include "compare/engine/MekValues.h"
#include "compare/engine/ProjectTables.h"
#include "compare/engine/ResultDatabase.h"
#include "compare/objects/CompareServices.h"
#include "platform/db/Table.h"

namespace qor::compare {

namespace {

// The dial-test interval as the account dialog shows it: days and hours only where stored, minutes
// always ("1d, 2h, 30m", "5h, 0m", "0m").
std::string DialTestIntervalText(db::Table& row) {
    // A part is left out when ReadInt returns false, not when its value is 0. Days 1, no stored
    // hours and minutes 30 give "1d, 30m", while a stored 0 hours still gives "0h, ".
    std::string text;
    if (std::int32_t days = 0; ReadInt(row, "DIALTEST_WAIT_DAYS", days)) text += std::to_string(days) + "d, ";
    if (std::int32_t hours = 0; ReadInt(row, "DIALTEST_WAIT_HRS", hours))
        text += std::to_string(hours) + "h, ";
    std::int32_t minutes = 0;
    ReadInt(row, "DIALTEST_WAIT_MINS", minutes);
    return text + std::to_string(minutes) + "m";
}

}  // namespace

// ---------------------------------------------------------------------------------- the module

bool TMekModem::InitializeHandler() {
    constexpr const char* routine = "TMekModem.InitializeHandler";
    try {
        // The base part must succeed before the two collections are built, since both take this
        // module as their owner.
        if (!InitializeDOV()) return false;
        auto receivers = std::make_unique<TReceiversColl>(this);
        // The raw pointer is taken before the move, because the unique_ptr is empty once
        // AddCollection has been handed the object.
        TReceiversColl* r = receivers.get();
        if (!AddCollection(std::move(receivers), routine,
                           "Could not add the Receivers collection to Collections."))
            return false;
        // The member changes only after AddCollection has succeeded, so a failure leaves the
        // previous collection in place. Any collection that GetReceivers made earlier is destroyed
        // on the next line, so a pointer obtained from it must not be kept across this call.
        receivers_ = r;
        ownReceivers_.reset();
        // Accounts are added after the receivers, because an account resolves its receiver through
        // GetReceivers while it loads.
        auto accounts = std::make_unique<TAccountsColl>(this);
        TAccountsColl* a = accounts.get();
        if (!AddCollection(std::move(accounts), routine,
                           "Could not add the Accounts collection to Collections."))
            return false;
        accounts_ = a;
        return true;
    } catch (const std::exception& e) {
        ReportError(routine, e, true);
        return false;
    }
}

// Works before and after InitializeHandler. Before it, the first call makes an empty collection
// held by ownReceivers_, and later calls return that same object. The caller never owns the result
// and must check it for nullptr, as TMekAccount::SetReceiver does.
TReceiversColl* TMekModem::GetReceivers() {
    if (receivers_) return receivers_;
    try {
        ownReceivers_ = std::make_unique<TReceiversColl>(this);
        receivers_ = ownReceivers_.get();
    } catch (const std::exception&) {
        ReportError("TMekModem.GetReceivers", "Cannot instantiate a TReceiversColl object.", false);
        return nullptr;
    }
    return receivers_;
}

// Loads the common module data through the base class first, then copies the single options row
// into the members. The row is read where the cursor stands, with no search here.
bool TMekModem::SetDataHandler() {
    constexpr const char* routine = "TMekModem.SetDataHandler";
    try {
        if (!TMekDOV::SetDataHandler()) {
            ReportError(routine, "Error setting inherited data.", false);
            return false;
        }
        db::Table& row = OpenedCursor(Tables->moParlonOptionsTable, "MC_Options.DB");
        // A module without an options row is not an error: the options keep their defaults (false,
        // 0 or empty) and still take part in the comparison.
        if (row.Eof()) return true;
        ReadBool(row, "PSTN_1_Present", Pstn1Present);
        ReadBool(row, "PSTN_1_Cut_Mon", Pstn1CutMonitor);
        ReadBool(row, "PSTN_2_Present", Pstn2Present);
        ReadBool(row, "PSTN_2_Cut_Mon", Pstn2CutMonitor);
        ReadBool(row, "AnsW_MC_Override", AnsweringMachineOverride);
        ReadInt(row, "DialTone_Wait_Secs", DialToneWait);
        ReadInt(row, "Disconnect_Wait_Secs", DisconnectWait);
        // The stored number goes through a local because the member holds the resolved ring type,
        // not the raw column value. When nothing was read, the member keeps its default of 0.
        if (std::int32_t v = 0; ReadInt(row, "Ring_Cycle_Type", v))
            RingCycleType = static_cast<std::uint8_t>(ResolveRingCycles(v));
        ReadInt(row, "Dialtone_Type", DialToneType);
        ReadInt(row, "Answ_Ring_Count", AnswerRingCount);
        if (std::int32_t v = 0; ReadInt(row, "Dialing_Type", v)) PulseDialing = ResolveDialingType(v);
        ReadInt(row, "Cut_Mon_Wait_Secs", CutMonitorWait);
        // Both forms are kept: the code as stored, and the flag resolved from it.
        // ComparePropsHandler uses the flag alone, so a new place that sets the code must resolve
        // the flag again.
        if (ReadInt(row, "NFPA_Compliance_Cd", NFPAComplianceCode))
            CentralStationCompliance = ResolveNFPAComplianceType(NFPAComplianceCode);
        ReadText(row, "DialIn_Country_Code", DialInCountryCode);
        ReadText(row, "DialIn_Area_Code", DialInAreaCode);
        ReadText(row, "DialIn_Phone_No", DialInPhoneNumber);
        ReadBool(row, "PSTN_1_FORCE_DIAL", Pstn1ForceDial);
        ReadBool(row, "PSTN_2_FORCE_DIAL", Pstn2ForceDial);
        ReadBool(row, "IGNORE_MONITOR_EVENTS", IgnoreMonitorEvents);
        ReadInt(row, "FORCE_DIAL_DELAY", ForceDialDelay);
        return true;
    } catch (const std::exception& e) {
        ReportError(routine, e, true);
        return false;
    }
}

// Compares the common properties through the base class, then the dialer options against the
// counterpart. Both sides must already be loaded, as only members are read here and no table is
// touched.
bool TMekModem::ComparePropsHandler() {
    constexpr const char* routine = "TMekModem.ComparePropsHandler";
    try {
        if (!TMekDOV::ComparePropsHandler()) {
            ReportError(routine, "MekModem properties could not be compared.", false);
            return false;
        }
        // Without a counterpart of the same class there is nothing dialer-specific to compare.
        // That counts as success, unlike in the receiver and the account, where a missing
        // counterpart is reported as an error.
        TMekModem* other = SameClassCounterpart(*this);
        if (!other) return true;
        const TMekModem& o = *other;
        TPropertyRows rows(*this);
        // The first argument is a fixed number identifying the property, not a running count: 916
        // follows 909, and 920 comes before 919. A new option needs a number of its own, and
        // existing ones must not be shifted.
        rows.Bool(901, Pstn1Present, o.Pstn1Present);
        rows.Bool(902, Pstn1CutMonitor, o.Pstn1CutMonitor);
        rows.Bool(903, Pstn2Present, o.Pstn2Present);
        rows.Bool(904, Pstn2CutMonitor, o.Pstn2CutMonitor);
        rows.Bool(905, AnsweringMachineOverride, o.AnsweringMachineOverride);
        // Waits are stored in seconds and turned into display text on both sides by the same
        // converter, so the report shows readable times instead of raw numbers.
        rows.Text(906, SecondsToDateStr(DialToneWait), SecondsToDateStr(o.DialToneWait));
        rows.Text(907, SecondsToDateStr(DisconnectWait), SecondsToDateStr(o.DisconnectWait));
        rows.Text(908, RingCycleToStr(RingCycleType), RingCycleToStr(o.RingCycleType));
        rows.Number(909, DialToneType, o.DialToneType);
        rows.Number(916, AnswerRingCount, o.AnswerRingCount);
        // The converter takes a numeric code while the member is a bool, so the flag is turned
        // back into 1 or 0 first. The compliance flag below is handled the same way.
        rows.Text(910, DialingTypeToStr(PulseDialing ? 1 : 0), DialingTypeToStr(o.PulseDialing ? 1 : 0));
        rows.Text(911, SecondsToDateStr(CutMonitorWait), SecondsToDateStr(o.CutMonitorWait));
        rows.Text(912, NFPAComplianceTypeToStr(CentralStationCompliance ? 1 : 0),
                  NFPAComplianceTypeToStr(o.CentralStationCompliance ? 1 : 0));
        rows.Text(913, DialInCountryCode, o.DialInCountryCode);
        rows.Text(914, DialInAreaCode, o.DialInAreaCode);
        rows.Text(915, DialInPhoneNumber, o.DialInPhoneNumber);
        rows.Bool(917, Pstn1ForceDial, o.Pstn1ForceDial);
        rows.Bool(918, Pstn2ForceDial, o.Pstn2ForceDial);
        rows.Text(920, SecondsToDateStr(ForceDialDelay), SecondsToDateStr(o.ForceDialDelay));
        rows.Bool(919, IgnoreMonitorEvents, o.IgnoreMonitorEvents);
        return true;
    } catch (const std::exception& e) {
        ReportError(routine, e, true);
        return false;
    }
}

// -------------------------------------------------------------------------------- the receivers

TMekReceiver::TMekReceiver(TMekModem* module) : TArchitectureObject(module), Module(module) {
    Category = kCategoryPoint;
    // The handlers of this class are not virtual overrides, so the base class reaches them only
    // through these hooks. The lambdas capture this, which ties them to the object's address: a
    // receiver must not be copied or moved, and the collection therefore holds it by unique_ptr.
    OnSetData = [this] { return SetDataHandler(); };
    OnCompareProps = [this] { return ComparePropsHandler(); };
    OnInitDevRec = [this](TDataDeviceRec& rec) { return InitDevRecHandler(rec); };
}

// Records the code even when no catalogue is available or the code is not found, so the comparison
// can still rely on it. Protocol may be nullptr afterwards, and HasProtocol alone tells whether a
// code was set.
void TMekReceiver::SetReceiverProtocol(std::int32_t code) {
    ProtocolCode = code;
    HasProtocol = true;
    TModuleCatalogues* c = CompareServices().Catalogues();
    Protocol = c ? c->ReceiverProtocols.ItemByID(code) : nullptr;
}

std::string TMekReceiver::ProtocolText() const {
    // The flag is tested instead of the code, because 0 is also the default of ProtocolCode and
    // could not be told apart from a stored 0.
    if (!HasProtocol) return {};
    TModuleCatalogues* c = CompareServices().Catalogues();
    const TMekStaticType* listed = c ? c->ReceiverProtocols.ListedItem(ProtocolCode) : nullptr;
    return listed ? listed->Get_Description() : std::to_string(ProtocolCode);
}

// Reads the row on which TReceiversColl::SetDataHandler has placed the shared cursor, so it must
// be called from within that walk and must not move the cursor itself.
bool TMekReceiver::SetDataHandler() {
    constexpr const char* routine = "TMekReceiver.SetDataHandler";
    try {
        db::Table& row = OpenedCursor(Tables->moParlonReceiverTable, "MC_RECEIVER.DB");
        // The setter runs only when a code was read. Otherwise HasProtocol stays false and the
        // receiver counts as having no protocol.
        if (std::int32_t code = 0; ReadInt(row, "MC_RECVR_PROTOCOL", code)) SetReceiverProtocol(code);
        ReadInt(row, "MAX_DIAL_COUNT", MaxDialCount);
        ReadInt(row, "SAME_NUM_RETRY_SECS", SameNumberRetry);
        ReadText(row, "RECVR_LABEL_STR", Label);
        ReadText(row, "RECVR_DESC_STR", Description);
        ReadText(row, "PHONE_NUM_1_STR", PhoneNumber1);
        ReadText(row, "PHONE_NUM_2_STR", PhoneNumber2);
        ReadInt(row, "MC_RECVR_SEQ_NO", ReceiverNumber);
        // This step needs ReceiverNumber, so it has to follow the read above. When no message map
        // has been lent, the default messages stay empty.
        if (MessageSource) {
            for (int k = 1; k <= kDefaultMessages; ++k) {
                // Message types count from 1 and the array from 0: for receiver 3, type 2 is
                // looked up under {3, 2} and stored in DefaultMessages[1]. A type without an entry
                // leaves its text empty.
                auto it = MessageSource->find({ReceiverNumber, k});
                if (it != MessageSource->end()) DefaultMessages[k - 1] = it->second;
            }
        }
        return true;
    } catch (const std::exception& e) {
        ReportError(routine, e, true);
        return false;
    }
}

bool TMekReceiver::ComparePropsHandler() {
    constexpr const char* routine = "TMekReceiver.ComparePropsHandler";
    try {
        auto* other = dynamic_cast<TMekReceiver*>(Counterpart);
        // The exception is caught at the end of this same method, so a missing or wrongly typed
        // counterpart is reported and returned as false, not passed on to the caller.
        if (!other) throw std::logic_error("the receiver has no counterpart to compare with");
        TPropertyRows rows(*this);
        rows.Number(4501, MaxDialCount, other->MaxDialCount);
        rows.Text(4502, SecondsToDateStr(SameNumberRetry), SecondsToDateStr(other->SameNumberRetry));
        rows.Text(4513, Label, other->Label);
        rows.Text(4503, Description, other->Description);
        rows.Text(4504, PhoneNumber1, other->PhoneNumber1);
        rows.Text(4505, PhoneNumber2, other->PhoneNumber2);
        // The six messages take the numbers 4506 to 4511, directly below the protocol's 4512.
        // Raising kDefaultMessages would make the two ranges collide.
        for (int k = 0; k < kDefaultMessages; ++k)
            rows.Text(4506 + k, DefaultMessages[k], other->DefaultMessages[k]);
        // The stored codes decide: two codes the library does not list, or lists under one name, are still
        // two protocols. The names only show them, with the codes when the names alone read the same.
        const auto key = [](const TMekReceiver& r) {
            // An empty key stands for no protocol, so it differs from a stored code 0, whose key
            // is "0".
            return r.HasProtocol ? std::to_string(r.ProtocolCode) : std::string();
        };
        std::string master = ProtocolText();
        std::string compare = other->ProtocolText();
        // If codes 2 and 5 both carry the name "X", the report shows "X (2)" against "X (5)". With
        // equal codes the texts stay plain.
        if (master == compare && key(*this) != key(*other)) {
            master += " (" + key(*this) + ")";
            compare += " (" + key(*other) + ")";
        }
        // The keys decide whether the two sides differ, and the two texts are only what is
        // displayed.
        rows.Keyed(4512, key(*this), key(*other), master, compare);
        return true;
    } catch (const std::exception& e) {
        ReportError(routine, e, true);
        return false;
    }
}

// Describes the receiver as a device record, since it has no object row to supply these fields.
// Its position comes from the module and its address is the receiver number.
bool TMekReceiver::InitDevRecHandler(TDataDeviceRec& rec) {
    rec.DeviceCategory = Category;
    rec.DeviceTypeID = 0;
    // Without a module the cabinet, slot and DOV fields are left as the caller filled them.
    if (Module) {
        rec.CabinetNumber = Module->CabinetNumber;
        rec.SlotPosition = Module->SlotPosition;
        rec.DOVAddress = Module->DovAddress;
    }
    rec.FunctionFlag = "L";
    rec.DeviceAddress = ReceiverNumber;
    rec.LabelText = Label;
    rec.LocationText.clear();
    return true;
}

TReceiversColl::TReceiversColl(TMekModem* module) : TArchitectureColl(module) {
    OnSetData = [this] { return SetDataHandler(); };
    // Gives the collection the key of a member. A member of another class gets kInvalidKey instead
    // of a number that could match a real receiver.
    OnGetIndex = [](TArchitectureObject& m) {
        auto* r = dynamic_cast<TMekReceiver*>(&m);
        return r ? r->ReceiverNumber : static_cast<std::int32_t>(kInvalidKey);
    };
}

// Loads in two passes: first all default messages of the module into a map, then one receiver per
// row, each picking its own texts from that map. The first receiver that fails ends the load with
// false, and those added before it stay in the collection.
bool TReceiversColl::SetDataHandler() {
    constexpr const char* routine = "TReceiversColl.SetDataHandler";
    TraceScope trace(routine, kTraceLoad);
    try {
        SetSyncMode(SyncMode);
        if (!SetSize(kSlots)) return false;
        auto* module = static_cast<TMekModem*>(Owner);
        // The module's default messages in one walk, looked up by receiver and type below.
        TDefaultMessages messages;
        db::Table& texts = OpenedCursor(Tables->moParlonDefaultMessageTable, "MC_DEF_MSG.DB");
        for (texts.First(); !texts.Eof(); texts.Next()) {
            std::int32_t receiver = 0, type = 0;
            std::string text;
            // A row counts only when number, type and text were all read. emplace does not
            // overwrite, so if two rows share a receiver and type, the first one read wins.
            if (ReadInt(texts, "MC_RECVR_SEQ_NO", receiver) && ReadInt(texts, "DEF_MSG_TYPE", type) &&
                ReadText(texts, "DEF_MSG_TEXT", text))
                messages.emplace(std::make_pair(receiver, type), std::move(text));
        }
        db::Table& rows = OpenedCursor(Tables->moParlonReceiverTable, "MC_RECEIVER.DB");
        for (rows.First(); !rows.Eof(); rows.Next()) {
            ProcessMessages();
            auto receiver = std::make_unique<TMekReceiver>(module);
            // The map is a local of this method, so the pointer is lent for the SetData call
            // alone. It is cleared before the result is checked, so no receiver leaves here with a
            // pointer to a destroyed map.
            receiver->MessageSource = &messages;
            const bool loaded = receiver->SetData();
            receiver->MessageSource = nullptr;
            if (!loaded) {
                ReportError(routine, "The Receiver could not be initialized.", true);
                return false;
            }
            // Add has to follow SetData, because the collection's key is the ReceiverNumber that
            // SetData reads. Ownership passes to the collection here.
            if (!Add(std::move(receiver))) {
                ReportError(routine, "Error adding Receiver to collection.", true);
                return false;
            }
        }
        return true;
    } catch (const std::exception& e) {
        ReportError(routine, e, true);
        return false;
    }
}

// Searches the members one after another by number. The result stays owned by the collection, and
// a failure during the search also gives nullptr after it has been reported.
TMekReceiver* TReceiversColl::ItemByID(std::int32_t receiverNumber) {
    try {
        TMekReceiver* found = nullptr;
        ForEachMember([&](TArchitectureObject& m) {
            auto& r = static_cast<TMekReceiver&>(m);
            // Returning true from the callback continues the walk and false ends it, so the first
            // match is the one returned.
            if (r.ReceiverNumber != receiverNumber) return true;
            found = &r;
            return false;
        });
        return found;
    } catch (const std::exception& e) {
        ReportError("TReceiversColl.ItemByID", e, false);
        return nullptr;
    }
}

// --------------------------------------------------------------------------------- the accounts

TMekAccount::TMekAccount(TMekModem* module) : TMekObject(module), Module(module) {
    Category = kCategoryPoint;
}

// Keeps the number even when no such receiver exists, in which case Receiver is nullptr. The
// lookup happens once, at this call, and is not repeated if receivers are added later. The pointer
// is not owned and is valid only as long as the module's receiver collection.
void TMekAccount::SetReceiver(std::int32_t receiverNumber) {
    ReceiverNumber = receiverNumber;
    TReceiversColl* receivers = Module ? Module->GetReceivers() : nullptr;
    Receiver = receivers ? receivers->ItemByID(receiverNumber) : nullptr;
}

// Combines two sources: the account row under the collection's cursor, and the matching object row
// found by key. The account row must come first, because its AccountNumber is part of that key.
bool TMekAccount::SetDataHandler() {
    constexpr const char* routine = "TMekAccount.SetDataHandler";
    try {
        db::Table& row = OpenedCursor(Tables->moParlonAccountTable, "MC_ACCOUNT.DB");
        ReadInt(row, "MC_ACCT_SEQ_NO", AccountNumber);
        if (std::int32_t receiver = 0; ReadInt(row, "MC_RECVR_SEQ_NO", receiver)) SetReceiver(receiver);
        // Read ahead of the inherited data below, so that this label remains when the account has
        // no object row.
        ReadText(row, "ACCT_LABEL_STR", LabelText);
        ReadText(row, "CMS_ACCT_NUM_STR", CentralStationAccount);
        // The interval text has three states: empty when the flag was not read, "N/A" when the
        // timer is off, and a text such as "1d, 2h, 30m" when it is on.
        if (ReadBool(row, "DIALTEST_TIMER_ENABLED", DialTestTimerEnabled))
            DialTestInterval = DialTestTimerEnabled ? DialTestIntervalText(row) : "N/A";
        if (ReadBool(row, "USE_DIALTEST_TIME", UseDialTestTime)) {
            // "N/A" is set first and replaced only if the fixed time is in use, so a switched-off
            // time never shows a leftover value from the row.
            DialTestTime = "N/A";
            if (UseDialTestTime) ReadText(row, "DIALTEST_AT_TIME", DialTestTime);
        }

        // The account's object row carries the common fields (and a label that wins over the account's).
        db::Table& objects = OpenedCursor(Tables->moParlonAccountObjectTable, "OBJECT.DB");
        // The position comes from the module, since the account's own common fields are not filled
        // yet at this point.
        const std::int32_t cabinet = Module ? Module->CabinetNumber : 0;
        const std::int32_t slot = Module ? Module->SlotPosition : 0;
        const std::int32_t dov = Module ? Module->DovAddress : 0;
        // The values must follow the order of the table's key: cabinet, slot, account number as
        // the address, the flag "L", then the DOV address. Account 12 is thus searched as address
        // 12 within its module.
        HasObjectRow = objects.FindKey({db::Value(cabinet), db::Value(slot), db::Value(AccountNumber),
                                        db::Value(std::string("L")), db::Value(dov)});
        if (HasObjectRow) {
            OwnTable = &objects;
            // The base class reads its fields from the row lent through OwnTable, so FindKey must
            // already have placed the cursor on it.
            const bool ok = TMekObject::SetDataHandler();
            // The responses are read through the module's object rows, which hold the same row.
            OwnTable = nullptr;
            // Checked only after the loan has ended, so both the error return and the normal path
            // leave OwnTable empty.
            if (!ok) {
                ReportError(routine, "Error setting inherited data.", false);
                return false;
            }
        } else {
            // Without its object row an account has only its key: no messages, no routes.
            CabinetNumber = cabinet;
            // These are the same values that served as the search key, so the account can still be
            // identified by its position.
            SlotPosition = slot;
            DeviceAddress = AccountNumber;
            DovAddress = dov;
            FunctionFlag = 0;
            FunctionFlagText = "L";
            // Gives the account the device type shared by all account objects, which otherwise
            // would have come from the object row.
            SetDeviceType(kAccountTavIndex);
        }
        return true;
    } catch (const std::exception& e) {
        ReportError(routine, e, true);
        return false;
    }
}

// The label and other common fields are compared by the base class, and only what is specific to
// an account is added here.
bool TMekAccount::ComparePropsHandler() {
    constexpr const char* routine = "TMekAccount.ComparePropsHandler";
    try {
        if (!TMekObject::ComparePropsHandler()) {
            ReportError(routine, "MekAccount properties could not be compared.", false);
            return false;
        }
        auto* other = dynamic_cast<TMekAccount*>(Counterpart);
        if (!other) throw std::logic_error("the account has no counterpart to compare with");
        TPropertyRows rows(*this);
        rows.Text(4603, CentralStationAccount, other->CentralStationAccount);
        rows.Bool(4604, DialTestTimerEnabled, other->DialTestTimerEnabled);
        // The texts follow the flags: a timer that is on in one project and off in the other
        // differs in 4604 and also here, for instance "5h, 0m" against "N/A".
        rows.Text(4605, DialTestInterval, other->DialTestInterval);
        rows.Bool(4606, UseDialTestTime, other->UseDialTestTime);
        rows.Text(4607, DialTestTime, other->DialTestTime);
        if (Receiver)
            rows.Text(4601, Receiver->Label, other->Receiver ? other->Receiver->Label : std::string());
        return true;
    } catch (const std::exception& e) {
        ReportError(routine, e, true);
        return false;
    }
}

TAccountsColl::TAccountsColl(TMekModem* module) : TArchitectureColl(module) {
    OnSetData = [this] { return SetDataHandler(); };
    // Accounts are keyed by AccountNumber, which is 0 until SetData has run, so an account must be
    // loaded before it is added.
    OnGetIndex = [](TArchitectureObject& m) {
        auto* a = dynamic_cast<TMekAccount*>(&m);
        return a ? a->AccountNumber : static_cast<std::int32_t>(kInvalidKey);
    };
}

// Loads one account per row. The module's receivers have to be loaded by then, because each
// account looks up its receiver during its own SetData and does not try again.
bool TAccountsColl::SetDataHandler() {
    constexpr const char* routine = "TAccountsColl.SetDataHandler";
    TraceScope trace(routine, kTraceLoad);
    try {
        SetSyncMode(SyncMode);
        if (!SetSize(kSlots)) return false;
        auto* module = static_cast<TMekModem*>(Owner);
        db::Table& rows = OpenedCursor(Tables->moParlonAccountTable, "MC_ACCOUNT.DB");
        // The walk and TMekAccount::SetDataHandler share this cursor: the account reads the row on
        // which the loop stands. Code added to the account's load must not move it, or rows would
        // be skipped or read twice.
        for (rows.First(); !rows.Eof(); rows.Next()) {
            ProcessMessages();
            auto account = std::make_unique<TMekAccount>(module);
            // A failed account is released by its unique_ptr and ends the whole load, while the
            // accounts added earlier stay in the collection.
            if (!account->SetData()) {
                ReportError(routine, "The Account could not be initialized.", true);
                return false;
            }
            if (!Add(std::move(account))) {
                ReportError(routine, "Error adding Account to collection.", true);
                return false;
            }
        }
        return true;
    } catch (const std::exception& e) {
        ReportError(routine, e, true);
        return false;
    }
}

}  // namespace qor::compare
