// Context help: the topic of the window in use, F1 and Shift+F1, and the hint position markers.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/HelpContext.h"

namespace qor::workspace {

using core::CurrentHelpContext;
using core::kNoHelpContext;

struct HelpRequest {
    int context = kNoHelpContext;
    bool contextSensitive = false;  // false: no topic of its own, the help opens at its start
};

// The F1 rule: a stored Shift+F1 topic (above 1000) goes back to its window's topic, Shift asks for the
// window's second topic 1000 above it; the result is stored back in `current`.
HelpRequest NextHelpRequest(int& current, bool shiftDown);

// The page of a topic: <installation>/Help/<topic>.html, the index page without a topic.
std::filesystem::path HelpPage(const std::filesystem::path& installation, const HelpRequest& request);

// Hints that begin with "<CB>" show just below the control at the mouse's x, "<CT>" 30 pixels above
// the mouse; the marker is not shown.
enum class HintPlacement { Normal, BelowAtMouse, AboveMouse };
struct Hint {
    HintPlacement placement = HintPlacement::Normal;
    std::string text;
};
Hint ParseHint(std::string_view text);

}  // namespace qor::workspace
