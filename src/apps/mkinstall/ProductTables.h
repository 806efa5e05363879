// Every table layout of the product, gathered from the subsystems' registration functions. The
// installation tool and the main program (which creates an installation on first start) both call it,
// so they generate the same tree.
#pragma once

#include "platform/db/TableDefs.h"

namespace qor::apps {

void RegisterProductTables(db::TableRegistry& registry);

}  // namespace qor::apps
