// Typed text held as the project's code page holds it.
#include "core/TypedText.h"

#include <algorithm>
#include <vector>

#include "core/CommonRoutines.h"
#include "platform/helper/AsciiText.h"
#include "platform/helper/CodePage.h"
#include "platform/helper/Utf8.h"

namespace qor::core {

// Encodes as much as it can, sets the first failing character aside and goes on behind it. With
// "a中b" in CP1252 the first pass fails at offset 1, "a" is kept, the three bytes of "中" are
// refused, and the second pass takes "b": kept "ab", refused "中", length 2.
HeldText HoldInCodePage(std::string_view utf8, std::string_view codePage, bool keepingBytes) {
    // Gives only the encoded size; the encoded bytes themselves are dropped, since `kept` stays
    // UTF-8. It throws CodePageError when the part holds a character the page lacks.
    const auto encoded = [&](std::string_view part) {
        return (keepingBytes ? helper::EncodeKeepingBytes(part, codePage)
                             : helper::EncodeToCodePage(part, codePage))
            .size();
    };
    HeldText held;
    // The conversion stops at each character it cannot hold; it goes on after that character, so that a
    // long paste of such characters costs one pass over the text, not one per character.
    std::string_view rest = utf8;
    while (!rest.empty()) {
        try {
            // This must stay ahead of the append to `kept`: when it throws, neither length nor
            // text has been touched, and the handler can add the good part without counting it
            // twice.
            held.length += encoded(rest);
            held.kept += rest;
            break;
        } catch (const helper::CodePageError& e) {
            // The offset counts from the start of `rest`, not of `utf8`.
            const std::size_t at = e.Offset();
            // An offset at or past the end points at no character that could be taken out, so the
            // error goes to the caller instead of the loop trying the same text again.
            if (at >= rest.size()) throw;
            // The lead byte tells the character's length; the minimum keeps a sequence cut short
            // at the end of the text from reaching past it.
            const std::size_t size =
                std::min(helper::Utf8SequenceLength(static_cast<unsigned char>(rest[at])), rest.size() - at);
            // The part before the failure is encoded a second time, because the failed call gave
            // no size for it.
            held.length += encoded(rest.substr(0, at));
            held.kept += rest.substr(0, at);
            held.refused += rest.substr(at, size);
            rest.remove_prefix(at + size);
        }
    }
    return held;
}

std::string Quoted(std::string_view utf8) {
    // Without a line end find_first_of gives npos, and the minimum then takes the whole text as
    // the line.
    std::string_view line = utf8.substr(0, std::min(utf8.find_first_of("\r\n"), utf8.size()));
    // Anything behind the first line counts as left out, even a lone line end: "abc" with a line
    // feed after it is quoted as "abc…".
    bool cut = line.size() < utf8.size();
    std::size_t end = 0;
    // Counts characters but moves `end` in bytes, so the cut falls between characters and not
    // inside one. Of a line of 41 characters the first 40 are kept and the ellipsis is added; a
    // line of exactly 40 stays whole.
    for (std::size_t count = 0; end < line.size() && count < kQuotedCharacters; ++count)
        end += std::min(helper::Utf8SequenceLength(static_cast<unsigned char>(line[end])), line.size() - end);
    cut = cut || end < line.size();
    return "\"" + std::string(line.substr(0, end)) + (cut ? "\u2026" : "") + "\"";
}

std::string PastedTabsMessage(std::size_t tabs) {
    return (tabs == 1 ? std::string("A tab was") : std::to_string(tabs) + " tabs were") +
           " not accepted: Tab moves on from this box, so a tab has no place in its text.";
}

std::string TimeOfDayRefusedMessage(std::string_view typed) {
    return Quoted(typed) +
           " is not a time of day and was not stored: type the hours from 0 to 23 and the minutes from 0 to "
           "59.";
}

// `why` closes the message as it stands, so it has to be a sentence with its own full stop. An
// empty `kept` is told as "nothing" rather than as a pair of empty quotes.
std::string RefusedEntryMessage(std::string_view typed, std::string_view kept, std::string_view why) {
    return Quoted(typed) + " was refused whole and the field holds " +
           (kept.empty() ? "nothing" : Quoted(kept)) + " again: " + std::string(why);
}

namespace {

// The characters (UTF-8), each once in the order they came, quoted and listed: "\"a\"", "\"a\" and \"b\"",
// "\"a\", \"b\" and \"c\""; the first few named and the others counted, so that the list stays a line or
// two. A byte that starts no character is shown escaped. How many there are.
std::pair<std::string, std::size_t> QuotedCharacters(std::string_view characters) {
    // The views point into `characters`, so nothing is copied until the list is built.
    std::vector<std::string_view> named;
    for (std::size_t i = 0; i < characters.size();) {
        const std::size_t n = std::min(helper::Utf8SequenceLength(static_cast<unsigned char>(characters[i])),
                                       characters.size() - i);
        const std::string_view c = characters.substr(i, n);
        // A linear search keeps the order in which the characters first came, which a sorted set
        // would lose.
        if (std::find(named.begin(), named.end(), c) == named.end()) named.push_back(c);
        i += n;
    }
    constexpr std::size_t kNamed = 8;
    // Nine different characters are all named, while ten give eight names and "2 others". The one
    // in hand avoids a tail of "1 others".
    const std::size_t shown = named.size() > kNamed + 1 ? kNamed : named.size();
    std::string list;
    for (std::size_t i = 0; i < shown; ++i) {
        // The "and" goes before the last name only when every character is named; in a shortened
        // list it comes with the count of the others instead.
        if (i > 0) list += i + 1 == named.size() ? " and " : ", ";
        const std::string_view c = named[i];
        list += "\"" + (helper::IsValidUtf8(c) ? std::string(c) : helper::VisibleText(c)) + "\"";
    }
    if (shown < named.size()) list += " and " + std::to_string(named.size() - shown) + " others";
    // The number is that of the different characters, including those not named, so callers can
    // choose singular or plural by it.
    return {list, named.size()};
}

}  // namespace

std::string UnholdableCharacterMessage(std::string_view characters, std::string_view codePage) {
    // A character refused several times counts once, so "中中" is told in the singular.
    const auto [list, count] = QuotedCharacters(characters);
    const std::string where = " cannot be shown in the project's code page (" + std::string(codePage) + ")";
    if (count <= 1) return "The character " + (count ? list : "\"\"") + where + " and was not accepted.";
    return "The characters " + list + where + " and were not accepted.";
}

std::string CharactersOutsideCodePage(std::string_view utf8, std::string_view codePage) {
    // Every code page the panels use keeps ASCII as it is: most texts need no converter.
    if (helper::IsAsciiText(utf8)) return {};
    const HeldText held = HoldInCodePage(utf8, codePage);
    if (held.refused.empty()) return {};
    return QuotedCharacters(held.refused).first + " cannot be shown in the project's code page (" +
           std::string(codePage) + ")";
}

std::string TextOutsideCodePageMessage(std::string_view field, std::string_view owner, std::string_view text,
                                       std::string_view codePage, bool secret) {
    const std::string holder = "The " + std::string(field);
    const std::string of = " of " + std::string(owner);
    const std::string change = "Change the " + std::string(field);
    // Bytes that are not UTF-8 are dealt with first: they have no characters to name, and the text
    // is quoted only in its escaped form.
    if (!helper::IsValidUtf8(text))
        return holder + (secret ? "" : " " + Quoted(helper::VisibleText(text))) + of +
               " holds bytes that are no characters. " + change + ".";
    const HeldText held = HoldInCodePage(text, codePage);
    const auto [list, count] = QuotedCharacters(held.refused);
    // For a secret text only the number of different refused characters is told, which gives
    // nothing of it away but still leads to the right "it" or "them".
    const std::string which =
        secret ? (count == 1 ? "a character" : std::to_string(count) + " characters") : list;
    return holder + (secret ? "" : " " + Quoted(text)) + of + ": " + which +
           " cannot be shown in the project's code page (" + std::string(codePage) + "). " + change +
           ", or choose in Configure > Project a Market Place or Primary Language whose code page shows " +
           (count == 1 ? "it." : "them.");
}

// Only a single byte can match, so an empty text and a multi-byte character are both let through.
// The cast matters where char is signed: a byte such as 0xE4 would be negative there and pass for
// a control character.
bool IsOneLineRefused(std::string_view character) {
    return character.size() == 1 && (static_cast<unsigned char>(character[0]) < 0x20 ||
                                     static_cast<unsigned char>(character[0]) == 0x7F);
}

// Testing byte by byte is enough for UTF-8, because the bytes of a multi-byte character are all
// 0x80 or above and match nothing here.
bool HoldsOneLineRefused(std::string_view text) {
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return IsOneLineRefused(std::string_view(&c, 1)); });
}

std::string ShownWithLineEnds(std::string_view text) {
    std::string shown;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\t') {
            shown += "<tab>";
        } else if (c == '\r' || c == '\n') {
            shown += "<line break>";
            // Steps over the line feed of a CR LF pair, so it shows as one break; a line feed
            // followed by a carriage return shows as two.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else if (IsOneLineRefused(text.substr(i, 1))) {
            shown += "<control character>";
        } else {
            shown += c;
        }
    }
    return shown;
}

// Counts the refused characters by sort and words the counts. A tab, CR LF and a further line feed
// give "A tab and 2 line breaks were not accepted"; characters that are not refused ones are
// passed over.
std::string OneLineRefusalMessage(std::string_view refused) {
    int tabs = 0, breaks = 0, others = 0;
    for (std::size_t i = 0; i < refused.size(); ++i) {
        const char c = refused[i];
        if (c == '\t') {
            ++tabs;
        } else if (c == '\r' || c == '\n') {
            ++breaks;
            if (c == '\r' && i + 1 < refused.size() && refused[i + 1] == '\n') ++i;
        } else if (IsOneLineRefused(refused.substr(i, 1))) {
            ++others;
        }
    }
    std::vector<std::string> parts;
    // A sort that did not occur adds no part, so the joining below sees only what has to be said.
    const auto count = [&parts](int n, const char* one, const char* many) {
        if (n == 1) parts.emplace_back(one);
        if (n > 1) parts.push_back(std::to_string(n) + " " + many);
    };
    count(tabs, "a tab", "tabs");
    count(breaks, "a line break", "line breaks");
    count(others, "a control character", "control characters");
    // No refused character means no message.
    if (parts.empty()) return {};
    std::string list;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) list += i + 1 == parts.size() ? " and " : ", ";
        list += parts[i];
    }
    // Only a list that starts with a word needs the capital; "2 tabs" starts with a digit and
    // stays as it is.
    if (list[0] >= 'a' && list[0] <= 'z') list[0] = static_cast<char>(list[0] - 'a' + 'A');
    // The verb follows the total, not the number of parts: one tab and one line break are two
    // characters and take "were".
    const bool one = tabs + breaks + others == 1;
    return list + (one ? " was" : " were") + " not accepted: this field holds one line of text.";
}

std::string TooLongTextMessage(std::size_t maxLength) {
    return "The text is too long: this field holds at most " + std::to_string(maxLength) +
           " characters. The change was not accepted.";
}

std::string CutTextMessage(std::size_t maxLength, std::string_view refused) {
    return "The text is too long: this field holds at most " + std::to_string(maxLength) + " characters. " +
           (refused.empty() ? std::string("The characters past the limit were not accepted.")
                            : Quoted(refused) + " was not accepted.");
}

std::string PastFieldSizeMessage(std::string_view what, std::size_t bytes, std::size_t limit, bool saving) {
    // When saving, the text already has this size; otherwise it is the size the refused change
    // would have led to.
    const std::string size = std::string(what) + (saving ? " is " : " would be ") +
                             FormatThousands(static_cast<std::int64_t>(bytes)) + " bytes long, past the " +
                             FormatThousands(static_cast<std::int64_t>(limit)) + " bytes it holds";
    if (saving)
        return size + ": it was not saved. Shorten it to save it, or Cancel to keep what was saved before.";
    return size +
           ": the change was not taken. Shorten the text first, or keep a longer text in a file of "
           "your own.";
}

// Refused characters are reported before the length, because `length` counts only what was kept.
// The limit is in bytes of the code page, so "é" counts as one in CP1252 although it takes two in
// UTF-8; a text of exactly `maxLength` bytes fits.
std::string TypedTextProblem(std::string_view utf8, std::size_t maxLength, std::string_view codePage) {
    const HeldText held = HoldInCodePage(utf8, codePage);
    if (!held.refused.empty()) return UnholdableCharacterMessage(held.refused, codePage);
    if (held.length > maxLength) return TooLongTextMessage(maxLength);
    return {};
}

}  // namespace qor::core
