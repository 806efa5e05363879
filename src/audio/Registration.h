// How the audio messages plug into the program: the installation's clip tables.
#pragma once

#include "core/Subsystems.h"

namespace qor::audio {

void RegisterAudio(core::SubsystemRegistry& registry);

}  // namespace qor::audio
