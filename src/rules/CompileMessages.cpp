// The lines of the compile messages window.
#include "rules/CompileMessages.h"

#include <map>

#include "platform/db/Table.h"
#include "rules/CompilerLog.h"

namespace qor::rules {

// Turns stored compile results into the typed lines of a list and says how each is drawn. One
// loader joins the event table with the message texts by number, the other splits the type off the
// front of ready-made texts. Both return at least one line, blank if there is nothing to tell. A
// description follows its event as a line with an empty type, which DrawnType resolves from the
// line above before ColoursOf picks the colours.
std::vector<MessageLine> LoadCompilerMessages(std::string_view filter, std::string_view workDatabase,
                                              std::string_view globalDatabase, db::Session& session) {
    std::map<std::int64_t, std::string> texts;
    {
        db::Table messages(globalDatabase, kMessageTable, session);
        if (messages.Exists()) {
            messages.SetReadOnly(true);
            messages.Open();
            for (messages.First(); !messages.Eof(); messages.Next())
                texts[messages.FieldByName("Message Number").AsInteger()] =
                    messages.FieldByName("Text").AsString();
        }
    }
    std::vector<MessageLine> lines;
    db::Table events(workDatabase, kCoEventTable, session);
    events.SetReadOnly(true);
    // Without a filter every event is listed.
    if (!filter.empty()) {
        events.SetFilter(filter);
        events.SetFiltered(true);
    }
    events.Open();
    for (events.First(); !events.Eof(); events.Next()) {
        const std::int64_t priority = events.FieldByName("Priority").AsInteger();
        const std::int64_t number = events.FieldByName("Message Number").AsInteger();
        const auto text = texts.find(number);
        // Priorities other than 1 and 2 count as information. A number without a known text still
        // gets its line, with the text left empty.
        lines.push_back(MessageLine{priority == 1   ? "ERROR"
                                    : priority == 2 ? "WARNING"
                                                    : "INFORMATION",
                                    text == texts.end() ? std::string() : text->second, kDefaultLineHeight});
        const std::string description = events.FieldByName("Description").AsString();
        if (!description.empty())
            lines.push_back(
                MessageLine{"", description, number == 402 ? kTallDescriptionHeight : kDefaultLineHeight});
    }
    if (lines.empty()) lines.push_back(MessageLine{});
    return lines;
}

std::vector<MessageLine> LoadMessageList(std::string_view tempDatabase, db::Session& session) {
    std::vector<MessageLine> lines;
    db::Table list(tempDatabase, "MSG_LIST.DB", session);
    if (list.Exists()) {
        list.SetReadOnly(true);
        list.Open();
        for (list.First(); !list.Eof(); list.Next()) {
            const std::string text = list.FieldByName("Message").AsString();
            // Cuts the word and the one character after it: "ERROR x" leaves "x". The size test
            // gives an empty text when nothing follows.
            if (text.rfind("ERROR", 0) == 0)
                lines.push_back(MessageLine{"ERROR", text.size() > 6 ? text.substr(6) : std::string()});
            else if (text.rfind("WARNING", 0) == 0)
                lines.push_back(MessageLine{"WARNING", text.size() > 8 ? text.substr(8) : std::string()});
            else
                lines.push_back(MessageLine{"INFORMATION", text});
        }
    }
    if (lines.empty()) lines.push_back(MessageLine{});
    return lines;
}

// Looking one line back is enough, since an event adds at most one description line. The view
// returned points into lines and lasts only as long as they stay unchanged.
std::string_view DrawnType(const std::vector<MessageLine>& lines, std::size_t index) {
    if (index >= lines.size()) return {};
    if (lines[index].type.empty() && index > 0) return lines[index - 1].type;
    return lines[index].type;
}

// Any type other than the two named, an empty one included, gets the last pair.
LineColours ColoursOf(std::string_view type) {
    if (type == "ERROR") return {LineColour::White, LineColour::Red};
    if (type == "WARNING") return {LineColour::Black, LineColour::Yellow};
    return {LineColour::Blue, LineColour::Window};
}

}  // namespace qor::rules
