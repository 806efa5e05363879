// The F1 rule, the help page of a topic and the hint position markers.
#include "workspace/ContextHelp.h"

#include "core/HelpPages.h"

namespace qor::workspace {

// Turns a stored topic number into the next help request and its page, and splits the position
// marker off a hint's text.
HelpRequest NextHelpRequest(int& current, bool shiftDown) {
    if (current == kNoHelpContext) return {kNoHelpContext, false};
    int context = current;
    // Going back to the window's topic first keeps repeated Shift+F1 from climbing: 1042 becomes
    // 42, then 1042 again, not 2042.
    if (context > 1000) context -= 1000;
    if (shiftDown) context += 1000;
    current = context;
    return {context, true};
}

std::filesystem::path HelpPage(const std::filesystem::path& installation, const HelpRequest& request) {
    return core::HelpPage(installation, request.contextSensitive ? request.context : -1);
}

Hint ParseHint(std::string_view text) {
    if (text.rfind("<CB>", 0) == 0) return {HintPlacement::BelowAtMouse, std::string(text.substr(4))};
    if (text.rfind("<CT>", 0) == 0) return {HintPlacement::AboveMouse, std::string(text.substr(4))};
    return {HintPlacement::Normal, std::string(text)};
}

}  // namespace qor::workspace
