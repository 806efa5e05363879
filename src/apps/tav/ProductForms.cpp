// The list of the subsystems' window registrations.
#include "apps/tav/ProductForms.h"

namespace qor::apps {

void RegisterProductForms(core::SubsystemRegistry& registry) {
    // One line per subsystem with windows: <name>::Register<Name>Forms(registry);
    (void)registry;
}

}  // namespace qor::apps
