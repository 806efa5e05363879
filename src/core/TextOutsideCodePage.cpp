// Project text on its way into a panel database or an 8-bit file, held to the code page with what holds it
// named.
#include "core/TextOutsideCodePage.h"

#include "core/TypedText.h"
#include "platform/helper/MessageList.h"
#include "platform/helper/Utf8.h"

namespace qor::core {

namespace {

std::string NamedMessage(const TextHolder& holder, const helper::CodePageError& cause) {
    std::string field = holder.field, owner = holder.owner;
    // A text of a message list is named by its entry, as the message window names it.
    if (const auto entry = cause.Entry()) {
        owner = "the " + field + " of " + owner;
        field = helper::MessageEntryName(*entry);
    }
    // A code page the converter does not know holds no text at all: its own words say so.
    if (cause.CodePage().empty())
        return "The " + field + " of " + owner + " cannot be written: " + cause.what() + ".";
    return TextOutsideCodePageMessage(field, owner, cause.Text(), cause.CodePage(), holder.secret);
}

}  // namespace

ETextOutsideCodePage::ETextOutsideCodePage(const TextHolder& holder, const helper::CodePageError& cause)
    : helper::CodePageError(NamedMessage(holder, cause), cause.Offset(), cause.Text(), cause.CodePage(),
                            cause.Entry()) {}

std::string ObjectOwner(std::int64_t cabinet, std::int64_t slot, std::int64_t device,
                        std::string_view label) {
    const std::string shown = helper::IsValidUtf8(label) ? std::string(label) : helper::VisibleText(label);
    return "the object" + (label.empty() ? std::string() : " " + Quoted(shown)) + " at Cabinet " +
           std::to_string(cabinet) + ", Slot " + std::to_string(slot) + ", Device " + std::to_string(device);
}

std::string KeypadDisplayOwner(std::int64_t cabinet, std::int64_t slot, std::int64_t device) {
    return "the keypad display at Cabinet " + std::to_string(cabinet) + ", Slot " + std::to_string(slot) +
           ", Device " + std::to_string(device);
}

std::string DialerOwner(std::int64_t cabinet, std::int64_t slot) {
    return "the dialer at Cabinet " + std::to_string(cabinet) + ", Slot " + std::to_string(slot);
}

std::string ReceiverOwner(std::string_view label, std::string_view dialer) {
    return "the receiver " + Quoted(label) + " of " + std::string(dialer);
}

TextHolder UserLabelHolder(int line) {
    // Named as the project parameters window names it.
    return {"User Label Line " + std::to_string(line), "the project parameters"};
}

std::string TextOutsideCodePageProblem(std::string_view utf8, std::string_view codePage,
                                       const TextHolder& holder) {
    if (helper::IsAsciiText(utf8)) return {};
    try {
        TextInCodePage(utf8, codePage, [&] { return holder; });
    } catch (const helper::CodePageError& e) {
        return e.what();
    }
    return {};
}

}  // namespace qor::core
