// The central-station messaging report: per dialer account, every message it can receive — the
// receiver's default messages, the texts rules SEND to the account, and the SENDs of command lists that
// rules or card-reader events start — with the activating device's location text, type and event. The
// criteria narrow it to a cabinet, module, receiver or account; the preparation fills CMS.DB of TAV_TEMP.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/db/Session.h"
#include "reports/ReportFrame.h"

namespace qor::db {
class TableRegistry;
}

namespace qor::reports {

inline constexpr const char* kCmsTable = "CMS.DB";
inline constexpr const char* kNoCentralStationAccounts = "There are no Central Station accounts.";

// The four choices; 0 means all.
struct CmsChoices {
    int cabinet = 0;
    int module = 0;    // DOV_SEQ_NO
    int receiver = 0;  // MC_RECVR_SEQ_NO
    int account = 0;   // MC_ACCT_SEQ_NO
};

// The criteria form's lists and its cascade of four combo boxes.
class CmsCriteria {
  public:
    struct Parlon {
        int cabinet = 0, slot = 0, module = 0;
        std::string label;  // "<label> (cc\ss)"
    };
    struct Receiver {
        int module = 0, receiver = 0;
        std::string label;
    };
    struct Account {
        int module = 0, receiver = 0, account = 0;
        std::string label;
    };

    explicit CmsCriteria(db::Session& session = db::Session::Default());

    const std::vector<std::string>& CabinetItems() const { return cabinetItems_; }
    const std::vector<std::string>& ModuleItems() const { return moduleItems_; }
    const std::vector<std::string>& ReceiverItems() const { return receiverItems_; }
    const std::vector<std::string>& AccountItems() const { return accountItems_; }
    const CmsChoices& Choices() const { return choices_; }
    const std::vector<Parlon>& Parlons() const { return parlons_; }

    // The user's choice in a combo (its item index); each refills the combos below it.
    void SelectCabinet(int index);
    void SelectModule(int index);
    void SelectReceiver(int index);
    void SelectAccount(int index);

  private:
    void FillModules();
    void FillReceivers();
    void FillAccounts();

    std::vector<std::string> cabinetItems_, moduleItems_, receiverItems_, accountItems_;
    std::vector<int> cabinetNumbers_;  // by combo index (entry 0 is 0)
    std::vector<Parlon> parlons_;
    std::vector<Receiver> receivers_;
    std::vector<Account> accounts_;
    CmsChoices choices_;
};

bool HasCentralStationAccounts(db::Session& session = db::Session::Default());

// Empties CMS.DB and fills it with the messages of the chosen accounts. `progress` gets (position,
// maximum) as the accounts are done.
void PrepareCmsData(const CmsChoices& choices, const std::vector<CmsCriteria::Parlon>& parlons,
                    const std::function<void(int, int)>& progress = {},
                    db::Session& session = db::Session::Default());

// The report of the chosen accounts from CMS.DB.
ReportDocument CmsMessagingReport(const ReportContext& context, const CmsChoices& choices);

void RegisterCmsTable(db::TableRegistry& registry);

}  // namespace qor::reports
