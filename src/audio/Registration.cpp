// The audio messages' registration.
#include "audio/Registration.h"

#include "audio/SoundTables.h"

namespace qor::audio {

void RegisterAudio(core::SubsystemRegistry& registry) { registry.AddTables(RegisterAudioTables); }

}  // namespace qor::audio
