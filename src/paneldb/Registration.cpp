// The panel database builder's registration.
#include "paneldb/Registration.h"

#include "core/Subsystems.h"
#include "paneldb/BabTable.h"
#include "paneldb/ProductBuilders.h"
#include "paneldb/run/ConversionEntry.h"

namespace qor::paneldb {

void RegisterPaneldb(core::SubsystemRegistry& registry) {
    registry.AddTables(RegisterBabTable);
    registry.SetDatabaseConversion([](const std::vector<core::SubsystemRegistry::ConversionWorkItem>& items) {
        const TBuilderSet builders = MakeProductBuilders();
        RunDatabaseConversion(items, builders);
    });
}

}  // namespace qor::paneldb
