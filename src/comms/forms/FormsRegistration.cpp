// Registers the communications' menu commands and help topics.
#include "comms/forms/FormsRegistration.h"

#include "comms/forms/CommSessionForm.h"
#include "comms/forms/LoopStatusForm.h"
#include "comms/forms/MicroCodeForm.h"
#include "comms/forms/TaskListForm.h"
#include "core/Subsystems.h"

namespace qor::comms {

void RegisterCommsForms(core::SubsystemRegistry& registry) {
    registry.AddMenuCommand("muDownload", OpenTaskList);
    registry.AddMenuCommand("ImportMicroCode1", OpenMicroCodeImport);
    registry.AddMenuCommand("muDiagnostics", [] { OpenLoopStatus(7); });
    registry.AddMenuCommand("ssDiagnostics", [] { OpenLoopStatus(9); });
    registry.AddMenuCommand("VUNDiagnostics", [] { OpenLoopStatus(12); });
    registry.AddMenuCommand("ConfigureBEMR", [] { OpenSelectLoopController(7); });
    registry.AddMenuCommand("ConfigureTOLK", [] { OpenSelectLoopController(9); });
    registry.AddMenuCommand("ConfigureVUN", [] { OpenSelectLoopController(12); });
    // The mapping chooser's "Upload Loop": the communications window uploads the card's loop data and
    // converts them.
    registry.SetLoopUpload({[] { return TfmCFStat::Current() != nullptr; }, RunLoopUpload});
    registry.AddHelpContext("TfmXCPUI", 120);
    registry.AddHelpContext("TfmMicroCode", 144);
    registry.AddHelpContext("TfmCFStat", 178);
    registry.AddHelpContext("TfmLPC_Stat", 107);
}

}  // namespace qor::comms
