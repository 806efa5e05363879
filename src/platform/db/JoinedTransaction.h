// The transaction of one change that may also run inside a caller's larger change: it starts one when
// the session runs none, and otherwise joins the running one, leaving commit and rollback to its owner.
#pragma once

#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

#include "platform/db/Session.h"

namespace qor::db {

class JoinedTransaction {
  public:
    JoinedTransaction(Session& session, const std::vector<std::filesystem::path>& files) {
        if (!session.InTransaction()) own_.emplace(session, files);
    }
    // Commits when this change started the transaction; inside a caller's change it does nothing.
    void Commit() {
        if (own_) own_->Commit();
    }

  private:
    std::optional<Transaction> own_;
};

// Runs `body` in a joined transaction: committed when it returns, rolled back (if owned) when it throws.
template <typename F>
void InJoinedTransaction(Session& session, const std::vector<std::filesystem::path>& files, F&& body) {
    JoinedTransaction tx(session, files);
    std::forward<F>(body)();
    tx.Commit();
}

}  // namespace qor::db
