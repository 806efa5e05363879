// How the audio messages' window plugs into the program: the "Audio1" entry (Tools > Audio) opens the
// audio message library of the installation's BIN; afterwards the project counts as modified.
#pragma once

#include "core/Subsystems.h"

namespace qor::audio {

void RegisterAudioForms(core::SubsystemRegistry& registry);

}  // namespace qor::audio
