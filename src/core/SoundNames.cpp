// The check of recording names shared by the audio message editor and the cabinet's audio unit.
#include "core/SoundNames.h"

namespace qor::core {

bool IsSafeSoundName(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (char c : name)
        if (c == '/' || c == '\\' || c == '\0') return false;
    return true;
}

}  // namespace qor::core
