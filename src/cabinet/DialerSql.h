// What the dialer and company records share: bound-parameter statements, one transaction per change and
// failures re-raised with the routine's prefix.
#pragma once

#include <exception>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "cabinet/ParlonError.h"
#include "platform/db/JoinedTransaction.h"
#include "platform/db/Query.h"

namespace qor::cabinet::detail {

// One statement; every value is bound, never spliced into the text.
struct Sql {
    db::Query q;
    Sql(db::Session& s, const char* alias, std::string_view text) : q(alias, text, s) {}
    Sql& Bind(std::string_view name, db::Value v) {
        q.SetParam(name, std::move(v));
        return *this;
    }
    db::Query& Open() {
        q.Open();
        q.First();
        return q;
    }
    std::int64_t Exec() { return q.ExecSQL(); }
};

// Runs `body`; a failure comes back with `prefix` in front of its own text.
template <typename F>
auto Prefixed(const std::string& prefix, F&& body) -> decltype(body()) {
    try {
        return body();
    } catch (const std::exception& e) {
        throw EParlonError(prefix + e.what());
    }
}

// Database failures get the prefix; the rule failures (EParlonError) go out as they are.
template <typename F>
auto DbPrefixed(const std::string& prefix, F&& body) -> decltype(body()) {
    try {
        return body();
    } catch (const EParlonError&) {
        throw;
    } catch (const std::exception& e) {
        throw EParlonError(prefix + e.what());
    }
}

// The project tables the dialer and company records change, brought onto one connection before a change
// starts so that its commit is atomic (at most ten, the most one connection holds).
inline std::vector<std::filesystem::path> DialerWorkFiles(db::Session& session) {
    std::vector<std::filesystem::path> files;
    for (const char* table :
         {"OBJECT.DB", "MC_DOV_SEQ.DB", "MC_OPTIONS.DB", "MC_RECEIVER.DB", "MC_DEF_MSG.DB", "MC_ACCOUNT.DB",
          "MC_ACCT_TAP_DTL.DB", "MC_CO_ACCT.DB", "TAV_COMPANY_PARLON.DB", "TAV_COMPANY.DB"}) {
        std::filesystem::path file = session.ResolveTablePath("TAV_WORK", table);
        std::error_code ec;
        if (std::filesystem::exists(file, ec)) files.push_back(std::move(file));
    }
    return files;
}

// One transaction over every table the body touches; rolled back when it fails. Inside a larger
// change the body simply joins it.
template <typename F>
void InTransaction(db::Session& session, F&& body) {
    db::InJoinedTransaction(session,
                            session.InTransaction() || !session.AliasPath("TAV_WORK")
                                ? std::vector<std::filesystem::path>{}
                                : DialerWorkFiles(session),
                            std::forward<F>(body));
}

}  // namespace qor::cabinet::detail
