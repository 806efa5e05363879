// Registers the communications' menu commands and help topics.
#include "comms/forms/FormsRegistration.h"

#include "comms/forms/MicroCodeForm.h"
#include "comms/forms/TaskListForm.h"
#include "core/Subsystems.h"

namespace qor::comms {

void RegisterCommsForms(core::SubsystemRegistry& registry) {
    registry.AddMenuCommand("muDownload", OpenTaskList);
    registry.AddMenuCommand("ImportMicroCode1", OpenMicroCodeImport);
    registry.AddHelpContext("TfmXCPUI", 120);
    registry.AddHelpContext("TfmMicroCode", 144);
    registry.AddHelpContext("TfmCFStat", 178);
}

}  // namespace qor::comms
