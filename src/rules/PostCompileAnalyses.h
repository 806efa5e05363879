// The analyses after every rule is compiled: the same message sent to one central-station account by
// several devices, and the correlation of the project's inputs and outputs with its dialer accounts and
// with the smoke-control signals. Findings are rows of the compiler message log; the smoke-control
// result decides whether the CPU databases may be built.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/db/Session.h"
#include "rules/CompileData.h"
#include "rules/DialerMessages.h"

namespace qor::rules {

struct AnalysisSettings {
    std::string workDatabase = "TAV_WORK";
    std::string globalDatabase = "TAV_GLOBAL";
    std::string tempDatabase = "TAV_TEMP";
    std::shared_ptr<IDialerDirectory> dialer;  // default: the project's dialer tables
    // Defaults: the open project's settings and the preference "IgnoreTAPWarnings".
    std::function<bool()> isMarket3or4;
    std::function<bool()> ignoreTapWarnings;
    std::function<void(bool)> setAllowDbConversion;
    std::function<void()> processMessages;
    // The scratch objects as the compiler read them (none: the analyses read them).
    std::function<const std::vector<ObjectRow>*()> scratchObjects;
    // The compiled rows in the order they were written, as the compiler keeps them (none: the analyses
    // read them back).
    std::function<std::pair<const std::vector<RuleInRow>*, const std::vector<RoDevRow>*>()> compiledRows;
};

class PostCompileAnalyses {
  public:
    explicit PostCompileAnalyses(AnalysisSettings settings = {},
                                 db::Session& session = db::Session::Default());

    // Logs a "Duplicate Acct Msg" warning (402) for every two devices of one account and message in a
    // row; their number.
    int CheckDuplicateAccountMessages();
    // Marks the scratch objects' flags, logs the "Acct Correlation" and "SmkCtrl Correlation" rows and
    // sets the project's Allow DB Conversion state; errors and warnings. Conversion stays disallowed
    // unless the analysis ran to its end without a smoke-control problem.
    std::pair<int, int> CheckCorrelation();

  private:
    IDialerDirectory& Dialer();
    // The compiled rows, read once for both analyses.
    struct Compiled;
    const Compiled& CompiledRows();
    AnalysisSettings settings_;
    db::Session& session_;
    std::shared_ptr<Compiled> compiled_;
};

}  // namespace qor::rules
