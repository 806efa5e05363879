/*
 * Turns a topic number into a page path without looking at the disk; topic 0 gives 0.html.
 */
#include "core/HelpPages.h"

#include <string>

namespace qor::core {

std::filesystem::path HelpPage(const std::filesystem::path& installation, int topic) {
    const std::filesystem::path help = installation / "Help";
    if (topic < 0) return help / "index.html";
    return help / (std::to_string(topic) + ".html");
}

}  // namespace qor::core
