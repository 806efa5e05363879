// The library tables of the communications: the task list's lookups (actions, task states, data types,
// reported database states) and the texts of the module's negative replies.
#pragma once

namespace qor::db {
class TableRegistry;
}

namespace qor::comms {

void RegisterCommsTables(db::TableRegistry& registry);

}  // namespace qor::comms
