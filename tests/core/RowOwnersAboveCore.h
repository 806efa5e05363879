// The writers core's routines call for rows of the subsystems above it (the loop devices' point rows, the
// cabinets' fields), installed by those subsystems' registrations as the program's main installs them.
#pragma once

#include "cabinet/Registration.h"
#include "core/Subsystems.h"
#include "loopdevices/Registration.h"

namespace qor::test {

inline void RegisterRowOwnersAboveCore() {
    core::SubsystemRegistry registry;
    loopdevices::RegisterLoopDevices(registry);
    cabinet::RegisterCabinet(registry);
}

}  // namespace qor::test
