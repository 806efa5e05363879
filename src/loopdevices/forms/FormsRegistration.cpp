// The loop devices' window registration.
#include "loopdevices/forms/FormsRegistration.h"

#include "core/ProjectData.h"
#include "loopdevices/forms/ChooseLoopForm.h"
#include "loopdevices/forms/CorvelEditorForm.h"
#include "loopdevices/forms/TolkEditorForm.h"
#include "loopdevices/forms/UploadConversionForm.h"
#include "loopdevices/forms/VunEditorForm.h"
#include "platform/ui/MdiHost.h"

namespace qor::loopdevices {

// Only stores callbacks and help numbers in the registry. No window opens until the registry calls
// one of the functions handed over here.
void RegisterLoopDevicesForms(core::SubsystemRegistry& registry) {
    registry.AddHelpContext("TfmLPCCfg", 100);
    registry.AddModuleSettings("CorvelEditor", OpenCorvelEditor);
    registry.AddHelpContext("TfmVunSensor", 116);
    registry.AddModuleSettings("VunEditor", OpenVunEditor);
    registry.AddHelpContext("TfmVelsor", 116);
    registry.AddModuleSettings("TolkEditor", OpenTolkEditor);
    registry.AddMenuCommand("muMapping", [] {
        // ProjectData() is read only after ProjectDataExists() has said yes. Without a project the
        // mapping opens with edition number 0.
        OpenCorvelMapping(core::ProjectDataExists() ? core::ProjectData().EditionNumber : 0);
    });
    // The communications window converts an uploaded loop through the same window.
    registry.SetUploadConversion([](int cabinet, int slot, bool cancellable) {
        // The host is looked up on each call, not at registration, and may be null. The conversion
        // then runs without a parent window.
        ui::IMdiHost* host = ui::MdiHost();
        return RunLPCConversion(cabinet, slot, host ? host->Window() : nullptr, cancellable);
    });
}

}  // namespace qor::loopdevices
