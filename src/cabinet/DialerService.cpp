// The dialer service of the running program.
#include "cabinet/DialerService.h"

#include "cabinet/MessageSubstitution.h"

namespace qor::cabinet {

TDialerService::TDialerService(db::Session& session)
    : session_(session), before_(core::SetDialerService(this)) {}

TDialerService::~TDialerService() {
    if (core::DialerService() == this) core::SetDialerService(before_);
}

int TDialerService::GetAccountProtocolAndLabel(int cabinet, int slot, int account, std::string& label) {
    // A data object of its own: the dialog's current module is never moved by these questions.
    TParlonData data(session_);
    return data.GetAccountProtocolAndLabel(cabinet, slot, account, label);
}

int TDialerService::GetAccountProtocol(int cabinet, int slot, int account) {
    std::string label;
    return GetAccountProtocolAndLabel(cabinet, slot, account, label);
}

std::unique_ptr<core::IMessageSubstitutions> TDialerService::LoadMessageSubstitutions(
    const std::string& databaseName) {
    return std::make_unique<TCMS_Msg_Sub>(databaseName, session_);
}

}  // namespace qor::cabinet
