// The local help pages of the installation: one HTML page per topic in its Help folder. The main program
// and the companion libraries open the same pages.
#pragma once

#include <filesystem>

namespace qor::core {

// <installation>/Help/<topic>.html; the index page for no topic (a topic below 0).
std::filesystem::path HelpPage(const std::filesystem::path& installation, int topic);

}  // namespace qor::core
