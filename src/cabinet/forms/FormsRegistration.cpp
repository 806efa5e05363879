// The cabinet subsystem's window registration.
#include "cabinet/forms/FormsRegistration.h"

#include "cabinet/forms/AmplifierForm.h"
#include "cabinet/forms/AudioUnitForm.h"
#include "cabinet/forms/CabinetForm.h"
#include "cabinet/forms/CompanyForms.h"
#include "cabinet/forms/DisplayForm.h"
#include "cabinet/forms/FirePhoneForm.h"
#include "cabinet/forms/FormHelp.h"
#include "cabinet/forms/NetworkRoutingForm.h"
#include "cabinet/forms/VrinConfigForm.h"
#include "cabinet/forms/ZoneCardForm.h"

namespace qor::cabinet {

// Hands the registry the functions that open the cabinet windows, under menu entries and module
// kinds, together with the help topics of the dialer and company dialogs. No window is made here;
// the registry only receives the functions to call later.
void RegisterCabinetForms(core::SubsystemRegistry& registry) {
    registry.AddMenuCommand(kCabinetMenuEntry, OpenCabinetWindow);
    registry.AddMenuCommand(kNetworkRoutingMenuEntry, OpenNetworkRoutingDialog);
    registry.AddMenuCommand(kCompaniesMenuEntry, LaunchCompanyDialog);
    // The keys must match the class names the dialogs give to FormHelp, which looks the topic up
    // when a dialog is constructed, so registration has to come before the first dialog opens.
    registry.AddHelpContext("TdlgMainParlon", kParlonDialogHelpContext);
    registry.AddHelpContext("TdlgRecvrProperties", kReceiverDialogHelpContext);
    registry.AddHelpContext("TdlgAccounttProperties", kAccountDialogHelpContext);
    registry.AddHelpContext("TdlgMainCompany", kCompanyListHelpContext);
    registry.AddHelpContext("TdlgCompanyProperties", kCompanyDialogHelpContext);
    registry.AddModuleSettings("AccessControl", OpenVrinConfig);
    registry.AddModuleSettings("Display", OpenDisplayModule);
    registry.AddModuleSettings("FirePhone", OpenFirePhoneModule);
    registry.AddModuleSettings("ZoneCard", OpenZoneCard);
    registry.AddModuleSettings("Amplifier", OpenAmplifier);
    registry.AddModuleSettings("AudioUnit", OpenAudioUnit);
}

}  // namespace qor::cabinet
