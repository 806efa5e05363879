// The cabinet subsystem's registration.
#include "cabinet/Registration.h"

#include <memory>

#include "cabinet/CabinetRowWrites.h"
#include "cabinet/DataModules.h"
#include "cabinet/DialerService.h"
#include "cabinet/DialerTables.h"
#include "cabinet/modules/AccessControlTables.h"

namespace qor::cabinet {

void RegisterCabinet(core::SubsystemRegistry& registry) {
    registry.AddTables(RegisterDialerTables);
    registry.AddTables(RegisterAccessControlTables);
    registry.AddHelpContext("TfmMainCabCfg", kCabinetHelpContext);
    // The cabinet fields core's routines change (versions, message-annunciation groups) go through its
    // writers.
    core::SetCabinetWriters(CabinetWritersForCore());
    // The data modules of the command lists, companies and dialer, then the dialer's answers to the
    // other subsystems, which read through them.
    registry.AddProgramObject("cabinet", [] { return std::make_shared<DataModules>(); });
    registry.AddProgramObject("dialer", [] { return std::make_shared<TDialerService>(); });
    // The dialer tables first, then the command lists, as the main window has always closed them.
    registry.AddCloseTables("cabinet", [] {
        if (dmParlonTables) dmParlonTables->DbCloseAllTables();
        if (dmCmdListTables) dmCmdListTables->DbCloseAllTables();
    });
}

}  // namespace qor::cabinet
