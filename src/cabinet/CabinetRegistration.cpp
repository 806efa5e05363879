/*
 * Adds a callback that registers the cabinet tables, and ties one help context to the name
 * TfmMainCabCfg.
 */
#include "cabinet/CabinetRegistration.h"

#include "cabinet/CabinetModules.h"
#include "core/Subsystems.h"

namespace qor::cabinet {

void RegisterCabinetLayout(core::SubsystemRegistry& registry) {
    registry.AddTables([](db::TableRegistry& tables) { RegisterCabinetTables(tables); });
    registry.AddHelpContext("TfmMainCabCfg", kCabinetHelpContext);
}

}  // namespace qor::cabinet
