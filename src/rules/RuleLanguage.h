// The rule language's shared vocabulary: limits, character classes, the pattern form of labels and
// the diagnostics that the loader and the parser hand back as data.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qor::rules {

// Every error of the rule compiler carries this source and is logged and shown.
inline constexpr std::string_view kRuleCompileSource = "Rule Compile";
inline constexpr int kRuleCompileReportMode = 3;

// A rule is gathered in a buffer of 10,240 bytes, the last one its terminator.
inline constexpr std::size_t kMaxRuleTextLength = 10239;
inline constexpr std::size_t kMaxRuleLabelLength = 40;
inline constexpr int kMaxClauses = 32;

// The name that stands for "no rule before this one" in the loader's messages.
inline constexpr std::string_view kTopOfFile = "-Top of File-";

// Diagnostic numbers of the loader and the parser.
namespace code {
inline constexpr int kAbsent = -1;
inline constexpr int kInvalidCharacter = 300;
inline constexpr int kTooManyClauses = 301;
inline constexpr int kUserAbort = 302;
inline constexpr int kEmptyRuleLabel = 310;
inline constexpr int kRuleLabelTooLong = 312;
// A rule longer than the rule buffer; the file's other rules are still read.
inline constexpr int kRuleTooLong = 313;
// A comment still open at the end of the file: the rules after its "{" would be lost without a word.
inline constexpr int kUnterminatedComment = 314;
inline constexpr int kShortWord = 320;
inline constexpr int kShortDeviceType = 330;
inline constexpr int kQuoteAfterDeviceType = 331;
inline constexpr int kEmptyText = 340;
inline constexpr int kNoOutputs = 344;
// The rules need more Rule IDs than a CPU database holds.
inline constexpr int kTooManyRuleIds = 361;
inline constexpr int kBadPriority = 350;
inline constexpr int kBadNStatement = 351;
inline constexpr int kUnterminatedNStatement = 352;
inline constexpr int kNStatementNeedsInput = 353;
inline constexpr int kTooManyDelays = 360;
inline constexpr int kUnknownCommand = 370;
inline constexpr int kTextEndsBeforeColon = 380;
inline constexpr int kRuleLabelMissing = 399;
inline constexpr int kNoRules = 400;
inline constexpr int kDataBetweenRules = 403;
inline constexpr int kSameObjectBothSides = 109;
inline constexpr int kManyDelays = 111;
}  // namespace code

// One numbered finding of the loader or the parser. `position` is the byte offset in the text the
// finding was made in (the file for the loader, the stored rule text for the parser); `line` counts
// from 1 in the rules file, 0 when unknown.
struct Diagnostic {
    int code = 0;
    std::string message;
    std::size_t position = 0;
    int line = 0;
    bool marked = true;  // whether the character at `position` is the one to show the user
};

// Tab, line feed, carriage return and space.
constexpr bool IsBlank(unsigned char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }
constexpr bool IsAsciiLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
constexpr bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
constexpr bool IsHexLetter(unsigned char c) { return (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

// A label as the object tables store it for the compiler: upper case, "*" as "%", "_" as "#".
std::string ToPattern(std::string_view label);
// A stored or pattern label as the user wrote it: "#" shown as "_", "%" as "*".
std::string ShowLabel(std::string_view pattern);
// Upper case with every "_" as "#": the form of labels in the compiler's scratch tables.
std::string ConvertLabel(std::string_view label);

// The number of characters of a label as the table engine counts them (UTF-8 lead bytes).
std::size_t LabelLength(std::string_view label);

// Skips a comment of a stored rule text: `pos` is at its "{"; the result is the offset behind its "}".
// Comments do not nest here. Printable ASCII is comment text and tab, LF and CR are passed over; any
// other byte ends the comment at that byte, which is then read as rule text.
std::size_t SkipComment(std::string_view text, std::size_t pos);

// A byte as messages show it: itself when printable ASCII, else "#" and its decimal value.
std::string ShowChar(unsigned char c);

// Raises the compiler's error (core::EGeneralTavError, source "Rule Compile", logged and shown).
[[noreturn]] void RaiseRuleError(int code, const std::string& message);

}  // namespace qor::rules
