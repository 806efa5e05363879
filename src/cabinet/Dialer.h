// The dialer module's records: sequence numbers, options, receivers, accounts and their pseudo points,
// removal with the module or cabinet, the configuration checks and the account-protocol queries.
//
// Plain logic over the project (TAV_WORK) and library (TAV_GLOBAL) tables; the dialogs and other
// subsystems call it. Every value reaches SQL as a bound parameter.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "cabinet/ParlonError.h"
#include "core/ObjectKinds.h"
#include "platform/db/Session.h"
#include "platform/db/Value.h"

namespace qor::cabinet {

inline constexpr int kMaxReceivers = 80;
inline constexpr int kMaxAccounts = 255;
inline constexpr int kTapProtocol = 4;
inline constexpr int kModemProtocol = 5;
inline constexpr int kAccountTavIndex = core::objectkind::kDialerAccount;

struct ParlonOptions {
    bool pstn1Present = true, pstn1CutMon = true, pstn1ForceDial = false;
    bool pstn2Present = true, pstn2CutMon = true, pstn2ForceDial = false;
    int cutMonWaitSecs = 3, dialtoneWaitSecs = 20, disconnectWaitSecs = 20, answRingCount = 1;
    int forceDialDelay = 0;
    bool answMcOverride = false, ignoreMonitorEvents = false;
    int ringCycleType = 0, dialtoneType = 1, dialingType = 0, nfpaComplianceCd = 1;
    std::string dialinPhoneNo, dialinAreaCode, dialinCountryCode;
};

struct ReceiverProtocol {
    int type = 0;
    std::string description;
    int maxMessageLen = 0;
    bool hexCharsReqd = false;
    int maxAccountLen = 0;
    int minAccountLen = 0;
};

struct ParlonReceiver {
    int number = 0;
    std::string label, description, phone1, phone2;  // an empty phone number is none
    int protocol = 0;
    int maxDialCount = 8, maxDialRetryMins = 60, sameNumRetrySecs = 5;
};

struct ParlonMessage {
    int type = 0;
    std::string typeText;  // the type's name for the receiver's protocol
    std::string text;      // empty: not defined
};

// One entry of a choice list of the general page (compliance, dialing method, ring cycle).
struct ParlonChoice {
    int code = 0;
    std::string text;
};
// A ring cycle's entry: its label and its description, the label said once ("Standard ring cycle (…)"
// rather than "Standard  Standard ring cycle (…)"), or "Label - description".
std::string RingCycleText(std::string_view label, std::string_view description);

struct ParlonAccount {
    int number = 0;
    int receiver = 0;
    std::string cmsAcctNum;  // for a paging receiver the paging password: never logged
    int dialtestWaitDays = 1, dialtestWaitHrs = 0, dialtestWaitMins = 0, comfailTestMins = 0;
    db::Time dialtestAtTime{1, 0, 0, 0};
    bool useDialtestTime = true, dialtestTimerEnabled = true;
    std::string label, description;
};

// The dial-test time of day as the account window shows it, "01:00 AM".
std::string DialTestTimeText(const db::Time& time);
// A dial-test time typed whole: "H:MM" or "HH:MM" of a 24-hour day, or with " AM"/" PM" (hours 1 to 12),
// blanks around it aside; none for anything else, which is refused whole rather than read as another time.
std::optional<db::Time> ParseDialTestTime(std::string_view typed);

class TParlonData {
  public:
    explicit TParlonData(db::Session& session = db::Session::Default());

    // The current module.
    void SetCurrentModule(int cabinet, int slot, int moduleValue = 0, std::string moduleType = {});
    int CurrentCabinet() const { return cabinet_; }
    int CurrentSlot() const { return slot_; }
    std::int64_t CurrentSeqNo() const { return seq_; }
    int ModuleValue() const { return moduleValue_; }
    const std::string& ModuleType() const { return moduleType_; }
    bool NewModule() const { return newModule_; }
    bool AddPending() const { return addPending_; }

    // A new sequence number: past the project's highest and past the installation's high-water mark,
    // which it then records.
    std::int64_t FetchDovSequenceNo();
    // Selects the current module's row; creates it with default options when missing and allowed.
    void DbFetchParlon(bool createIfMissing);
    void SetParlonVersion(std::string_view version);
    void SetParlonLabelStr(std::string_view label);
    std::string ParlonLabel();

    ParlonOptions ReadOptions();
    void DbApplyOptionChanges(const ParlonOptions& options);
    // The library's choice lists of the general page, in code order.
    std::vector<ParlonChoice> ComplianceChoices();
    std::vector<ParlonChoice> DialingTypes();
    std::vector<ParlonChoice> RingCycleTypes();

    // Protocols offered for the current module value (never the modem protocol).
    std::vector<ReceiverProtocol> OfferedProtocols();
    std::optional<ReceiverProtocol> Protocol(int type);

    // The lowest free number of `field` in the current module's rows of `table`.
    int DbNextFreeSeqNo(std::string_view table, std::string_view field, int maximum, int start);

    // Receivers of the current module in key order.
    std::vector<ParlonReceiver> Receivers();
    std::optional<ParlonReceiver> Receiver(int number);
    std::vector<ParlonMessage> Messages(int receiver);
    // The message types of a protocol with their names and empty texts: what a receiver of that protocol
    // holds before the user writes its messages.
    std::vector<ParlonMessage> MessageTypes(int protocol);
    // `messages` with the library's default text of each type of `protocol` (a type without one keeps
    // its text).
    std::vector<ParlonMessage> WithLibraryTexts(int protocol, std::vector<ParlonMessage> messages);
    bool DbReceiversAvailable();
    // Stores a new receiver with the defaults and an empty message per type of the first offered
    // protocol; add pending until applied or cancelled.
    ParlonReceiver DbAddReceiver();
    // Checks everything (label, messages, uniqueness, phone numbers) and only then stores the receiver
    // and its messages together; the messages replace the stored ones, so a changed protocol and its
    // message types are kept only when the whole receiver is.
    void DbApplyReceiverChanges(const ParlonReceiver& receiver, const std::vector<ParlonMessage>& messages);
    void DbCancelReceiverChanges(int receiver);
    void DbRemoveReceiver(int receiver, bool checkUse);
    void DbAccountsExistForReceiver(std::int64_t dovSeqNo, int receiver);
    void DbSetDefaultMessages(std::int64_t dovSeqNo, int receiver, int protocol);
    // Changing a receiver's protocol gives it the message types of the new one (texts empty).
    void DbChangeReceiverProtocol(int receiver, int protocol);

    std::vector<ParlonAccount> Accounts();
    std::optional<ParlonAccount> Account(int number);
    bool DbAccountsAvailable();
    ParlonAccount DbAddAccount();
    void DbApplyAccountChanges(const ParlonAccount& account);
    void DbCancelAccountChanges(int account);
    void DbRemoveAccount(int account);
    void DbAddOrUpdateAccountObject(int account, std::string_view label, std::string_view description);
    void DbRemoveParlonObject(int account);
    void DbUpdateLabelsFromObject();

    // Label unique across the project's dialer modules (and, when asked, the object table).
    void DbCheckLabelIsUnique(std::string_view table, std::string_view labelField, std::string_view seqField,
                              std::string_view label, int seqNo, bool alsoInObjects,
                              std::string_view message);
    static void DbCheckTextLength(std::string_view text, std::string_view name, int maxLen, int minLen);
    // Key filters: a rejected character becomes '\0'.
    static void LabelKeyPress(char& key);
    static void PhoneKeyPress(char& key);
    static void MessageKeyPress(char& key, bool hexCharsReqd);
    // What the user is told of the characters (UTF-8, in the order they came) each key filter refused.
    static std::string RefusedLabelKeysMessage(const std::string& refused);
    static std::string RefusedPhoneKeysMessage(const std::string& refused);
    static std::string RefusedMessageKeysMessage(const std::string& refused, bool hexCharsReqd);

    // Removal.
    void DbRemoveParlon(int cabinet, int slot);
    void DbRemoveTapReceivers(int cabinet, int slot);
    void DbRemoveParlonForCab(int cabinet);
    bool IsParlonReceiverTAP(int cabinet, int slot);

    // Checks of the current module: the text to show when a problem is found.
    std::optional<std::string> CheckNfpaCompliance();
    std::optional<std::string> CheckAccountSettings();

    // The receiver protocol of an account, 0 when the module, the account or its receiver is missing.
    int GetAccountProtocolAndLabel(int cabinet, int slot, int account, std::string& label);
    int GetAccountProtocol(int cabinet, int slot, int account);

  private:
    std::optional<std::int64_t> FindSeqNo(int cabinet, int slot);
    void RemoveAccountRows(int account);
    void RemoveReceiverRows(int receiver);
    // The rows of the current module in each of `tables` whose `numberField` holds `number`.
    void DeleteNumberedRows(std::initializer_list<const char*> tables, const char* numberField, int number);
    // Takes away the receiver or account a user added and then cancelled (`remove`), if one is pending.
    void CancelPendingAdd(const std::string& prefix, const std::function<void()>& remove);
    void RemoveModuleRecords(std::int64_t seq);
    void InsertMessagesFor(int receiver, int protocol);

    db::Session& session_;
    int cabinet_ = 0;
    int slot_ = 0;
    std::int64_t seq_ = 0;
    int moduleValue_ = 0;
    std::string moduleType_;
    bool newModule_ = false;
    bool addPending_ = false;
};

}  // namespace qor::cabinet
