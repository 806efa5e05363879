// The loop devices' window registration.
#include "loopdevices/forms/FormsRegistration.h"

#include "loopdevices/forms/CorvelEditorForm.h"

namespace qor::loopdevices {

void RegisterLoopDevicesForms(core::SubsystemRegistry& registry) {
    registry.AddHelpContext("TfmLPCCfg", 100);
    registry.AddModuleSettings("CorvelEditor", OpenCorvelEditor);
}

}  // namespace qor::loopdevices
