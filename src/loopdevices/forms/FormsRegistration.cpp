// The loop devices' window registration.
#include "loopdevices/forms/FormsRegistration.h"

#include "loopdevices/forms/CorvelEditorForm.h"
#include "loopdevices/forms/TolkEditorForm.h"
#include "loopdevices/forms/VunEditorForm.h"

namespace qor::loopdevices {

void RegisterLoopDevicesForms(core::SubsystemRegistry& registry) {
    registry.AddHelpContext("TfmLPCCfg", 100);
    registry.AddModuleSettings("CorvelEditor", OpenCorvelEditor);
    registry.AddHelpContext("TfmVunSensor", 116);
    registry.AddModuleSettings("VunEditor", OpenVunEditor);
    registry.AddHelpContext("TfmVelsor", 116);
    registry.AddModuleSettings("TolkEditor", OpenTolkEditor);
}

}  // namespace qor::loopdevices
