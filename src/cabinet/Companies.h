// Companies sharing an installation: their labels, dial-in dialer module, assigned dialer accounts and
// the company pseudo points that stand for each (company, dial-in module) pair.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/ObjectKinds.h"
#include "platform/db/Session.h"

namespace qor::cabinet {

inline constexpr int kMaxCompanies = 255;
inline constexpr int kCompanyTavIndex = core::objectkind::kCompany;
inline constexpr int kParlonModuleTavIndex = core::objectkind::kDialer;

struct Company {
    int number = 0;
    std::string label, description;
};

// What the company properties dialog offers and what a company has chosen.
struct CompanyChoices {
    struct Module {
        std::int64_t dovSeqNo = 0;
        std::string label;
    };
    struct Account {
        std::int64_t dovSeqNo = 0;
        int account = 0;
        std::string text;  // "(" + module label + ") - " + account label
        bool assigned = false;
    };
    std::vector<Module> modules;         // every dialer module, in key order
    std::vector<Module> dialinModules;   // the modules with a dial-in phone number
    std::vector<Account> accounts;       // accounts not on SIA P2 receivers
    std::optional<std::int64_t> dialin;  // the company's dial-in module
};

class TCompanyData {
  public:
    explicit TCompanyData(db::Session& session = db::Session::Default());

    std::vector<Company> Companies();
    std::optional<Company> FindCompany(int number);
    bool DbCompaniesAvailable();
    bool AddPending() const { return addPending_; }

    Company DbAddCompany();
    void DbApplyCompanyChanges(const Company& company);
    void DbCancelCompanyChanges(int number);
    void DbRemoveCompany(int number);
    void DbUpdateCompanyLabels();

    CompanyChoices LoadChoices(std::optional<int> company);
    // Applies the company and stores its dial-in module and its ticked accounts, all in one transaction.
    void SaveCompany(const Company& company, std::optional<std::int64_t> dialin,
                     const std::vector<CompanyChoices::Account>& accounts);

    void DbAddOrUpdateParlonPasswordObject(int cabinet, int slot, std::string_view label, int deviceAddress);
    // Deletes the company points without a dial-in link and makes or relabels those with one.
    void DbSyncCompanyObjects();

    // The dialer label filter, and '/' and '\' become '-'.
    static void LabelKeyPress(char& key);

  private:
    db::Session& session_;
    bool addPending_ = false;
};

}  // namespace qor::cabinet
