// The dialer module: its line and dial-in options (MC_OPTIONS.DB), its central-station receivers
// (MC_RECEIVER.DB, with the six default messages of MC_DEF_MSG.DB) and its accounts (MC_ACCOUNT.DB, each
// also an object of OBJECT.DB with Tav Index 96 so that rules can send to it).
//
// Receivers are keyed by their number (1 to 81), accounts by theirs (1 to 256). The receivers load first,
// so that an account finds the receiver it reports to by number.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "compare/engine/Architecture.h"
#include "compare/objects/RailModules.h"
#include "core/ObjectKinds.h"

namespace qor::compare {

class TMekStaticType;
class TReceiversColl;
class TAccountsColl;

// The default messages of one module by (receiver number, message type 1 to 6).
using TDefaultMessages = std::map<std::pair<std::int32_t, std::int32_t>, std::string>;

class TMekModem final : public TMekDOV {
  public:
    using TMekDOV::TMekDOV;
    std::string_view ClassName() const override { return "TMekModem"; }

    bool Pstn1Present = false;
    bool Pstn1CutMonitor = false;
    bool Pstn1ForceDial = false;
    bool Pstn2Present = false;
    bool Pstn2CutMonitor = false;
    bool Pstn2ForceDial = false;
    bool AnsweringMachineOverride = false;
    std::int32_t DialToneWait = 0;
    std::int32_t DisconnectWait = 0;
    std::uint8_t RingCycleType = 0;
    std::int32_t AnswerRingCount = 0;
    std::int32_t DialToneType = 0;
    bool PulseDialing = false;
    std::int32_t CutMonitorWait = 0;
    std::int32_t NFPAComplianceCode = 0;
    bool CentralStationCompliance = false;
    std::string DialInCountryCode;
    std::string DialInAreaCode;
    std::string DialInPhoneNumber;
    bool IgnoreMonitorEvents = false;
    std::int32_t ForceDialDelay = 0;

    bool InitializeHandler() override;
    bool SetDataHandler() override;
    bool ComparePropsHandler() override;

    // The module's receivers, created when the module has none yet.
    TReceiversColl* GetReceivers();
    TAccountsColl* GetAccounts() const { return accounts_; }

  private:
    TReceiversColl* receivers_ = nullptr;
    TAccountsColl* accounts_ = nullptr;
    // Made outside the module's collection list (GetReceivers before the module was initialized).
    std::unique_ptr<TReceiversColl> ownReceivers_;
};

// A central-station receiver: it has no object row, so it is a plain compared object.
class TMekReceiver final : public TArchitectureObject {
  public:
    explicit TMekReceiver(TMekModem* module);
    std::string_view ClassName() const override { return "TMekReceiver"; }

    static constexpr int kDefaultMessages = 6;

    TMekModem* Module = nullptr;
    std::int32_t ReceiverNumber = 0;
    std::string Label;
    std::string Description;
    std::string PhoneNumber1;
    std::string PhoneNumber2;
    std::int32_t MaxDialCount = 0;
    std::int32_t SameNumberRetry = 0;
    std::string DefaultMessages[kDefaultMessages];
    std::int32_t ProtocolCode = 0;
    TMekStaticType* Protocol = nullptr;
    // "MC_RECVR_PROTOCOL" was not null.
    bool HasProtocol = false;
    // The module's default messages, lent by the collection while the receiver loads.
    const TDefaultMessages* MessageSource = nullptr;

    bool SetDataHandler();
    bool ComparePropsHandler();
    bool InitDevRecHandler(TDataDeviceRec& rec);
    void SetReceiverProtocol(std::int32_t code);
    // The protocol as the report shows it: the library's name of the code, the code itself when the
    // library does not list it, empty when the receiver has none.
    std::string ProtocolText() const;
};

class TReceiversColl final : public TArchitectureColl {
  public:
    explicit TReceiversColl(TMekModem* module);
    std::string_view ClassName() const override { return "TReceiversColl"; }

    static constexpr std::int32_t kSlots = 81;

    bool SetDataHandler();
    // The receiver of that number; nullptr when the module has none.
    TMekReceiver* ItemByID(std::int32_t receiverNumber);
};

class TMekAccount final : public TMekObject {
  public:
    explicit TMekAccount(TMekModem* module);
    std::string_view ClassName() const override { return "TMekAccount"; }

    // The Tav Index of every account object.
    static constexpr std::int32_t kAccountTavIndex = core::objectkind::kDialerAccount;

    TMekModem* Module = nullptr;
    std::int32_t AccountNumber = 0;
    std::string CentralStationAccount;
    bool DialTestTimerEnabled = false;
    std::string DialTestInterval;
    bool UseDialTestTime = false;
    std::string DialTestTime;
    std::int32_t ReceiverNumber = 0;
    TMekReceiver* Receiver = nullptr;
    // The account's object row was found; without it the common fields stay empty.
    bool HasObjectRow = false;

    bool SetDataHandler() override;
    bool ComparePropsHandler() override;
    void SetReceiver(std::int32_t receiverNumber);
};

class TAccountsColl final : public TArchitectureColl {
  public:
    explicit TAccountsColl(TMekModem* module);
    std::string_view ClassName() const override { return "TAccountsColl"; }

    static constexpr std::int32_t kSlots = 256;

    bool SetDataHandler();
};

}  // namespace qor::compare
