// The F1 rule, the help page of a topic and the hint position markers.
#include "workspace/ContextHelp.h"

namespace qor::workspace {

HelpRequest NextHelpRequest(int& current, bool shiftDown) {
    if (current == kNoHelpContext) return {kNoHelpContext, false};
    int context = current;
    if (context > 1000) context -= 1000;
    if (shiftDown) context += 1000;
    current = context;
    return {context, true};
}

std::filesystem::path HelpPage(const std::filesystem::path& installation, const HelpRequest& request) {
    std::filesystem::path help = installation / "Help";
    if (!request.contextSensitive) return help / "index.html";
    return help / (std::to_string(request.context) + ".html");
}

Hint ParseHint(std::string_view text) {
    if (text.rfind("<CB>", 0) == 0) return {HintPlacement::BelowAtMouse, std::string(text.substr(4))};
    if (text.rfind("<CT>", 0) == 0) return {HintPlacement::AboveMouse, std::string(text.substr(4))};
    return {HintPlacement::Normal, std::string(text)};
}

}  // namespace qor::workspace
