// The dialer service published for the run.
#include "core/DialerMessages.h"

namespace qor::core {

namespace {
IDialerService* publishedDialer = nullptr;
}  // namespace

IDialerService* DialerService() { return publishedDialer; }

IDialerService* SetDialerService(IDialerService* service) {
    IDialerService* before = publishedDialer;
    publishedDialer = service;
    return before;
}

}  // namespace qor::core
