// The lines of the compile messages window: compiler log rows (each with its message text and, under
// it, its description) or the lines of a message list, each with its type and its colours.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/db/Session.h"

namespace qor::rules {

inline constexpr std::string_view kCompileMessagesCaption = "Rules Compile Messages";
inline constexpr int kCompileMessagesHelpContext = 188;
inline constexpr int kDefaultLineHeight = 22;
inline constexpr int kTallDescriptionHeight = 46;

struct MessageLine {
    std::string type;  // "ERROR", "WARNING", "INFORMATION"; empty for a description line
    std::string text;
    int height = kDefaultLineHeight;
};

// The COEVENT.DB rows that pass `filter` (a table filter over its fields), in table order: each gives
// its line and, when its Description is not empty, a description line (46 pixels high for number 402).
// No row gives one empty line.
std::vector<MessageLine> LoadCompilerMessages(std::string_view filter,
                                              std::string_view workDatabase = "TAV_WORK",
                                              std::string_view globalDatabase = "TAV_GLOBAL",
                                              db::Session& session = db::Session::Default());

// The lines of MSG_LIST.DB: "ERROR" and "WARNING" at the start (exactly, in that case) give the type and
// lose the word and the one character after it; any other line is information and stays whole.
std::vector<MessageLine> LoadMessageList(std::string_view tempDatabase = "TAV_TEMP",
                                         db::Session& session = db::Session::Default());

// The type a line is drawn in: its own, or for a description line the type of the line above.
std::string_view DrawnType(const std::vector<MessageLine>& lines, std::size_t index);

enum class LineColour { White, Black, Blue, Red, Yellow, Window, ButtonFace };
struct LineColours {
    LineColour text;
    LineColour background;
};
LineColours ColoursOf(std::string_view type);
// The header row.
inline constexpr LineColours kHeaderColours{LineColour::Blue, LineColour::ButtonFace};

}  // namespace qor::rules
