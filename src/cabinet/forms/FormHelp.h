// The help topic of a dialog for as long as it exists, taken from the topics the subsystems registered
// by form class; the topic of the window beneath it comes back when it goes.
#pragma once

#include <string_view>

#include "core/HelpContext.h"

namespace qor::cabinet {

// Topics of the dialer and company dialogs.
inline constexpr int kParlonDialogHelpContext = 190;
inline constexpr int kReceiverDialogHelpContext = 191;
inline constexpr int kAccountDialogHelpContext = 192;
inline constexpr int kCompanyListHelpContext = 193;
inline constexpr int kCompanyDialogHelpContext = 194;

class FormHelp {
  public:
    explicit FormHelp(std::string_view formClass) : before_(core::CurrentHelpContext) {
        core::CurrentHelpContext = core::SubsystemRegistry::Program().HelpContext(formClass);
    }
    ~FormHelp() { core::CurrentHelpContext = before_; }
    explicit FormHelp(int context) : before_(core::CurrentHelpContext) { core::CurrentHelpContext = context; }
    FormHelp(const FormHelp&) = delete;
    FormHelp& operator=(const FormHelp&) = delete;

  private:
    int before_;
};

}  // namespace qor::cabinet
