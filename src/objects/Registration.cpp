// The objects and groups' registration.
#include "objects/Registration.h"

#include "objects/MsgAnnunciationGroups.h"
#include "objects/ObjectTables.h"

namespace qor::objects {

void RegisterObjects(core::SubsystemRegistry& registry) {
    registry.AddTables(RegisterObjectTables);
    // Projects made before the pool and the fixed routes came with a new project lack them, yet the
    // version-change conversion and every object's route 0 rely on them.
    registry.AddProjectHooks("objects", {.afterOpen = [] { AddMissingAnnunciationRows(); }});
}

}  // namespace qor::objects
