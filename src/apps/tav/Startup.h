// What the program needs before its first window: an installation to work in.
#pragma once

#include <filesystem>
#include <string>

namespace qor::apps {

// The library and skeleton rows the program generates an installation from: $QOR_DATA_DIR, else the
// data directory beside an installed program (../share/qor3/data), else the source tree's.
std::filesystem::path DataDirectory(const std::filesystem::path& executable);

// Makes sure an installation exists at `root`; a missing or empty one is generated from the data
// directory. Returns a line for the user when one was created, else "".
std::string EnsureInstallation(const std::filesystem::path& root, const std::filesystem::path& dataDir);

// True when a window can be shown: a display, or a Qt platform chosen explicitly.
bool HaveDisplay();

}  // namespace qor::apps
