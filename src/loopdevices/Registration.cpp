// The loop devices' registration.
#include "loopdevices/Registration.h"

#include "loopdevices/PointRowRemoval.h"

namespace qor::loopdevices {

void RegisterLoopDevices(core::SubsystemRegistry&) {
    // No table kept open, no project hook; the rows of theirs that go with what core removes.
    core::SetLoopPointRemoval(PointRowRemoval());
}

}  // namespace qor::loopdevices
