// Loading the rules file into RULE.DB: the rules cut from PROJRULE.TXT are stored in one transaction,
// numbered in file order.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/db/Session.h"
#include "rules/RuleFile.h"

namespace qor::rules {

inline constexpr std::string_view kRulesFileName = "PROJRULE.TXT";

struct RuleLoadResult {
    enum class Status {
        Stored,  // every rule read and stored (there may be no rule at all)
        NoFile,  // there is no rules file
        Failed,  // numbered diagnostics, an incomplete file or a duplicate label
    };
    Status status = Status::Stored;
    CutResult cut;
    // The fingerprint of the text read (core::RulesTextDigest); empty without a file.
    std::string textDigest;
};

// The setting [Rules Compile] SkipLabelCheck of TAV.INI, False when absent.
bool ReadSkipLabelCheck();

// Reads the rules file and stores its rules as RULE.DB rows ("Rule Sequence" 1, 2, ... in file order,
// "Rule Label", "Rule Text") in `workDatabase`, appending to what the table holds.
RuleLoadResult LoadRuleFile(const std::filesystem::path& file, bool skipLabelCheck,
                            std::string_view workDatabase = "TAV_WORK",
                            db::Session& session = db::Session::Default());

// Stores rules (as cut) into RULE.DB in one transaction, numbering them from `firstSequence`.
void StoreRules(const std::vector<CutRule>& rules, int firstSequence, std::string_view workDatabase,
                db::Session& session);

}  // namespace qor::rules
