// The panel database builder's registration.
#include "paneldb/Registration.h"

#include "core/Subsystems.h"
#include "paneldb/BabTable.h"
#include "paneldb/ProductBuilders.h"
#include "paneldb/cpuimage/ConfigStrings.h"
#include "paneldb/looptables/LoopBuilders.h"
#include "paneldb/run/ConversionEntry.h"

namespace qor::paneldb {

void RegisterPaneldb(core::SubsystemRegistry& registry) {
    registry.AddTables(RegisterBabTable);
    registry.AddTables(RegisterConfigStringTable);
    // The loop-controller windows and the diagnostics make their converters through the loop devices.
    RegisterLoopConverterFactories();
    registry.SetDatabaseConversion([](const std::vector<core::SubsystemRegistry::ConversionWorkItem>& items) {
        const TBuilderSet builders = MakeProductBuilders();
        RunDatabaseConversion(items, builders);
    });
}

}  // namespace qor::paneldb
