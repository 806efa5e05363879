// The dialer module's answers for other subsystems (account protocols, message substitutions),
// published through core's dialer service for as long as the program runs.
#pragma once

#include <memory>
#include <string>

#include "cabinet/Dialer.h"
#include "core/DialerMessages.h"

namespace qor::cabinet {

class TDialerService : public core::IDialerService {
  public:
    // Publishes itself; withdraws when destroyed (unless another one was published since).
    explicit TDialerService(db::Session& session = db::Session::Default());
    ~TDialerService() override;
    TDialerService(const TDialerService&) = delete;
    TDialerService& operator=(const TDialerService&) = delete;

    int GetAccountProtocolAndLabel(int cabinet, int slot, int account, std::string& label) override;
    int GetAccountProtocol(int cabinet, int slot, int account) override;
    std::unique_ptr<core::IMessageSubstitutions> LoadMessageSubstitutions(
        const std::string& databaseName) override;

  private:
    db::Session& session_;
    core::IDialerService* before_;
};

}  // namespace qor::cabinet
