// The loop devices' registration.
#include "loopdevices/Registration.h"

namespace qor::loopdevices {

void RegisterLoopDevices(core::SubsystemRegistry&) {
    // Nothing of the loop devices outlives a window yet: no table kept open, no project hook.
}

}  // namespace qor::loopdevices
