// The product's subsystems, one registration each: the one list the installation tool and the main
// program share, so both see the same table layouts (the program adds its windows' registrations,
// apps/tav/ProductForms.h).
#pragma once

#include "core/Subsystems.h"
#include "platform/db/TableDefs.h"

namespace qor::apps {

void RegisterProductSubsystems(core::SubsystemRegistry& registry);

// Every table layout of the product, as the subsystems registered them.
void RegisterProductTables(db::TableRegistry& tables);
// The same as a registry of its own.
db::TableRegistry ProductTables();

}  // namespace qor::apps
