// Project text on its way into a panel database or an 8-bit file, held to the code page with what holds it
// named: every builder and export turns its texts into bytes through these, so that a text the code page
// cannot hold (a label an older project or an import brought) stops the road in one wording, naming the
// object, table or setting the user can change, never as the converter's own words.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "platform/helper/AsciiText.h"
#include "platform/helper/CodePage.h"
#include "platform/helper/TextFit.h"

namespace qor::core {

// What holds a text, in the user's words: its field ("label", "Location Text", "User Label Line 1") and the
// thing whose field it is ("Cabinet 1", "the object at Cabinet 1, Slot 4, Device 1"). A text of a message
// list is held by the list: `field` "message", and the error's entry names the text within it. `secret`: the
// text is never quoted (an account number).
struct TextHolder {
    std::string field;
    std::string owner;
    bool secret = false;
};

// A text the code page cannot hold, named with what holds it (TextOutsideCodePageMessage). Its offset, text
// and code page are those of the cause, so it is caught as the converter's error is.
class ETextOutsideCodePage : public helper::CodePageError {
  public:
    ETextOutsideCodePage(const TextHolder& holder, const helper::CodePageError& cause);
};

// An object in the user's words: "the object \"DOOR_1\" at Cabinet 1, Slot 4, Device 1" ("the object at ..."
// without a label, as when the label is the text named).
std::string ObjectOwner(std::int64_t cabinet, std::int64_t slot, std::int64_t device,
                        std::string_view label = {});

// What holds the texts of an access controller's keypad display, of a dialer and of its receivers, and the
// project's user labels, in the words every build and the verify name them by.
std::string KeypadDisplayOwner(std::int64_t cabinet, std::int64_t slot, std::int64_t device);
std::string DialerOwner(std::int64_t cabinet, std::int64_t slot);
std::string ReceiverOwner(std::string_view label, std::string_view dialer);
TextHolder UserLabelHolder(int line);

// The build's words on a stored text the code page cannot hold, naming `holder` (as ETextOutsideCodePage
// does); empty when the code page holds it. The verify names such a text before a build stops at it.
std::string TextOutsideCodePageProblem(std::string_view utf8, std::string_view codePage,
                                       const TextHolder& holder);

// Runs `work`, which turns the texts of one holder into bytes; a conversion error it raises is raised again
// as ETextOutsideCodePage naming what `holder()` gives (asked only then). An error that names its holder
// already passes as it is.
template <class Holder, class Work>
decltype(auto) NamingTextHolder(Holder&& holder, Work&& work) {
    try {
        return std::forward<Work>(work)();
    } catch (const ETextOutsideCodePage&) {
        throw;
    } catch (const helper::CodePageError& e) {
        throw ETextOutsideCodePage(holder(), e);
    }
}

// The text's bytes in the code page; a character it cannot hold raises ETextOutsideCodePage naming what
// `holder()` gives.
template <class Holder>
std::string TextInCodePage(std::string_view utf8, std::string_view codePage, Holder&& holder) {
    return NamingTextHolder(std::forward<Holder>(holder),
                            [&] { return helper::EncodeToCodePage(utf8, codePage); });
}

// The text's bytes in the code page for a field of `size` bytes: at most that many, cut between two of the
// code page's characters, so that a double-byte character never leaves its lead byte alone at the field's
// end. Raises as TextInCodePage does.
template <class Holder>
std::string FittedTextInCodePage(std::string_view utf8, std::size_t size, std::string_view codePage,
                                 Holder&& holder) {
    return TextInCodePage(helper::FitText(utf8, size, codePage), codePage, std::forward<Holder>(holder));
}

// Whether the text goes into the code page, for a file converted whole afterwards: raises as TextInCodePage
// does. Every code page of the panels and their files keeps ASCII: such a text is not converted at all.
template <class Holder>
void RequireInCodePage(std::string_view utf8, std::string_view codePage, Holder&& holder) {
    if (!helper::IsAsciiText(utf8)) TextInCodePage(utf8, codePage, std::forward<Holder>(holder));
}

}  // namespace qor::core
