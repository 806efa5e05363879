// The dialer service published for the run.
#include "core/DialerMessages.h"

namespace qor::core {

namespace {
IDialerService* published = nullptr;
}  // namespace

IDialerService* DialerService() { return published; }

IDialerService* SetDialerService(IDialerService* service) {
    IDialerService* before = published;
    published = service;
    return before;
}

}  // namespace qor::core
