// The names of voice-message recordings: a name read from a table or typed by the user becomes a file
// of the project's SOUND folder, so it must be one plain name that cannot lead out of that folder.
#pragma once

#include <string_view>

namespace qor::core {

// False for an empty name, ".", "..", and names holding '/', '\' or a zero byte.
bool IsSafeSoundName(std::string_view name);

}  // namespace qor::core
