// The comparison engine's registration.
#include "compare/engine/Registration.h"

#include "compare/engine/LibraryTables.h"

namespace qor::compare {

void RegisterCompareEngine(core::SubsystemRegistry& registry) {
    registry.AddTables(RegisterCompareLibraryTables);
}

}  // namespace qor::compare
