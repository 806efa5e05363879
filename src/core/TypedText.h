// Text the user types, held as the project's code page holds it: one rule for every field, so a
// character is never dropped silently in one window and refused in another.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qor::core {

// What is left of typed text once every character the code page cannot hold is taken out.
struct HeldText {
    std::string kept;        // the text without those characters (UTF-8)
    std::string refused;     // every character taken out (UTF-8), in the order they came; empty when none was
    std::size_t length = 0;  // the kept text's length in the code page's bytes
};

// `keepingBytes`: the text came from a file read byte for byte (helper::DecodeKeepingBytes), whose
// stand-ins for bytes without a character are held too.
HeldText HoldInCodePage(std::string_view utf8, std::string_view codePage, bool keepingBytes = false);

// A refused text as a message quotes it, between double quotes: its first line, and of that at most
// kQuotedCharacters characters, "…" marking what is left out. A paste of pages is told in one line, and
// the notice that tells it never hides the window.
inline constexpr std::size_t kQuotedCharacters = 40;
std::string Quoted(std::string_view utf8);

// The messages a refused change gives the user. `characters` (UTF-8) are the refused ones, each named once
// (the first few of many, with the number of the others).
std::string UnholdableCharacterMessage(std::string_view characters, std::string_view codePage);
std::string TooLongTextMessage(std::size_t maxLength);
// A paste of which only the first characters fitted: `refused` (UTF-8) is what was left out, not named
// when empty (a password's).
std::string CutTextMessage(std::size_t maxLength, std::string_view refused);

// A change that would take a multi-line text past the `limit` bytes its field holds, to `bytes`: `what` is
// the field in the user's words ("The Project Description"). Told as the change is refused, and (`saving`)
// when OK finds a text past it anyway, which it does not save. Both say how to go on.
std::string PastFieldSizeMessage(std::string_view what, std::size_t bytes, std::size_t limit, bool saving);

// A time of day typed as `typed` ("12:6O") that is none: refused whole, never read as another time.
std::string TimeOfDayRefusedMessage(std::string_view typed);

// A value typed as `typed` in which a key was refused (`why` says which and why): the whole entry is refused
// and the field holds `kept` again, what it held when the user went into it, instead of what the other keys
// left ("5551234" of "555X1234", 99 of "9X9"), which is no value the user typed.
std::string RefusedEntryMessage(std::string_view typed, std::string_view kept, std::string_view why);

// A character (UTF-8) that a one-line field never takes: the tab, a line end or another control character,
// which no key types into such a field (Tab moves on, Enter takes the text).
bool IsOneLineRefused(std::string_view character);
// What the user is told of such characters refused (UTF-8, in the order they came), in the user's words: "A
// tab and 2 line breaks were not accepted: this field holds one line of text." A carriage return with the
// line feed after it is one line break.
std::string OneLineRefusalMessage(std::string_view refused);

// What a multi-line box that Tab moves on from says of the `tabs` tabs it left out of a paste.
std::string PastedTabsMessage(std::size_t tabs);

// Whether a stored text holds such a character (a label of an older project or an import).
bool HoldsOneLineRefused(std::string_view text);
// The text with each such character shown in the user's words: "DOOR<tab>A<line break>B".
std::string ShownWithLineEnds(std::string_view text);

// The characters of a stored text (a label of an older project or an import) that the code page cannot hold,
// each once, in the order they came, as the user is told of them: "\"中\" and \"🔥\" cannot be shown in the
// project's code page (CP1252)"; a byte that starts no character is shown as \xNN. Empty when it holds them
// all: the panel database build stops at such a character.
std::string CharactersOutsideCodePage(std::string_view utf8, std::string_view codePage);

// A stored text on its way into a panel database or an 8-bit file that the code page cannot hold, as the
// user is told of it, the one wording of every build and export: what holds it (its `field` of its `owner`,
// in the user's words: "label", "Cabinet 1"), the text quoted, the characters the code page cannot show (or
// that it holds bytes that are no characters), and how to go on. `secret`: the text is neither quoted nor
// its characters named (an account number the panel takes as a password).
//   The label "ANNEX 中" of Cabinet 1: "中" cannot be shown in the project's code page (CP1252). Change the
//   label, or choose in Configure > Project a Market Place or Primary Language whose code page shows it.
std::string TextOutsideCodePageMessage(std::string_view field, std::string_view owner, std::string_view text,
                                       std::string_view codePage, bool secret = false);

// Why `utf8` cannot be stored in a field of `maxLength` bytes of the code page; empty when it can.
std::string TypedTextProblem(std::string_view utf8, std::size_t maxLength, std::string_view codePage);

}  // namespace qor::core
