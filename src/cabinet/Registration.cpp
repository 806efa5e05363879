// The cabinet subsystem's registration.
#include "cabinet/Registration.h"

#include <memory>

#include "cabinet/DataModules.h"
#include "cabinet/DialerTables.h"

namespace qor::cabinet {

void RegisterCabinet(core::SubsystemRegistry& registry) {
    registry.AddTables(RegisterDialerTables);
    registry.AddProgramObject("cabinet", [] { return std::make_shared<DataModules>(); });
    // The dialer tables first, then the command lists, as the main window has always closed them.
    registry.AddCloseTables("cabinet", [] {
        if (dmParlonTables) dmParlonTables->DbCloseAllTables();
        if (dmCmdListTables) dmCmdListTables->DbCloseAllTables();
    });
}

}  // namespace qor::cabinet
