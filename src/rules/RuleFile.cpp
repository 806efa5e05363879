// Cutting a rules file into rules and reading their labels.
#include "rules/RuleFile.h"

#include <algorithm>
#include <unordered_set>

namespace qor::rules {

namespace {

// Walks a rules file byte by byte, gathers each rule from its "[" to its ";" in a buffer, and
// turns the buffer into a stored rule or a diagnostic. Comments are left out by counting brace
// depth, while line ends inside a rule are kept so that line numbers can be worked out later. When
// the ";" comes, the buffer goes to the label scanner, whose result helps decide between a rule, a
// numbered finding and a stop. The rule parser calls the same scanner again on the stored text.
bool IsLabelChar(unsigned char c) {
    return (c >= '!' && c <= '9') || c == '=' || c == '?' || (c >= 'A' && c <= 'Z') || c == '_' ||
           (c >= 'a' && c <= 'z') || (c >= 128 && c <= 252);
}

// Turns an offset in the gathered text into a number of lines, since the cutter stores one CR for
// a line end within a rule. The clamp allows an offset past the end.
int CountCrs(std::string_view text, std::size_t end) {
    end = std::min(end, text.size());
    return static_cast<int>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(end), '\r'));
}

}  // namespace

// Works in two steps: find the "[", then collect up to the "]". On failure `end` is the offset
// where the scan stopped, so a caller can point at that character.
LabelScan ScanRuleLabel(std::string_view text, std::size_t start) {
    LabelScan r;
    std::size_t pos = start;
    const std::size_t n = text.size();
    bool opened = false;
    while (pos < n && !opened) {
        const auto c = static_cast<unsigned char>(text[pos]);
        if (IsBlank(c)) {
            ++pos;
        } else if (c == '{') {
            pos = SkipComment(text, pos);
        } else if (c == '[') {
            ++pos;
            opened = true;
        } else {
            r.code = c == ']' ? code::kInvalidCharacter : code::kRuleLabelMissing;
            r.offending = c;
            r.end = pos;
            return r;
        }
    }
    if (!opened) {
        r.code = code::kRuleLabelMissing;
        r.end = pos;
        return r;
    }
    bool nonBlank = false;
    while (pos < n) {
        const auto c = static_cast<unsigned char>(text[pos]);
        if (c == ']') {
            r.end = pos + 1;
            // Blanks alone do not make a label, but they count in its length: "[ ]" is refused as
            // empty, and 39 letters with two blanks between them make 41 and are too long.
            if (!nonBlank)
                r.code = code::kEmptyRuleLabel;
            else if (r.label.size() > kMaxRuleLabelLength)  // the file's code-page bytes, one each
                r.code = code::kRuleLabelTooLong;
            return r;
        }
        if (c == '[') {
            ++pos;
        } else if (c == '{') {
            pos = SkipComment(text, pos);
        } else if (IsBlank(c)) {
            r.label += static_cast<char>(c);
            ++pos;
        } else if (IsLabelChar(c)) {
            // A quote would end the label's text in the tables' own filters; the grave accent takes
            // its place.
            r.label += c == '\'' ? '`' : static_cast<char>(c);
            nonBlank = true;
            ++pos;
        } else {
            r.code = code::kInvalidCharacter;
            r.offending = c;
            r.end = pos;
            return r;
        }
    }
    r.code = code::kInvalidCharacter;
    r.end = pos;
    return r;
}

std::string LabelErrorMessage(const LabelScan& scan, std::string_view previousRule) {
    const std::string prev(previousRule);
    switch (scan.code) {
        case code::kRuleLabelMissing:
            return "Rule Label Missing!\rPrevious Rule:[" + prev + "]";
        case code::kEmptyRuleLabel:
            return "No text between Rule Label delimiters! [" + scan.label + "]\r\nPrevious Rule [" + prev +
                   "]";
        case code::kRuleLabelTooLong:
            return "Rule Label Exceeds 40 Character Limit! [" + scan.label + "]\r\nPrevious Rule [" + prev +
                   "]";
        default:
            return "Invalid character (" + (scan.offending ? ShowChar(*scan.offending) : std::string()) +
                   ")used in Rule Label! [" + scan.label + "]\r\nPrevious Rule [" + prev + "]";
    }
}

std::string DuplicateLabelMessage(std::string_view label) {
    return "Duplicate Rule Label! (" + std::string(label) + ")";
}

CutResult CutRuleFile(std::string_view fileText, bool skipLabelCheck) {
    CutResult result;
    std::unordered_set<std::string> labels;
    std::string previous(kTopOfFile);
    std::string buffer;
    buffer.reserve(1024);
    long long depth = 0;
    bool inRule = false;
    bool overflow = false;
    bool strayReported = false;  // one 403 per run of stray text, not one per byte
    int line = 1;
    int ruleLine = 0;
    int commentLine = 0;  // where the comment between rules that is still open began
    std::size_t ruleOffset = 0;

    // A rule of exactly 10239 bytes still fits; the next byte is dropped and sets the flag, which
    // endRule turns into a diagnostic.
    auto append = [&](char c) {
        if (buffer.size() < kMaxRuleTextLength)
            buffer += c;
        else
            overflow = true;
    };
    auto addDiagnostic = [&](int number, std::string message, std::size_t position, int atLine) {
        result.diagnostics.push_back(Diagnostic{number, std::move(message), position, atLine});
    };
    // Returns false when the load must stop (a duplicate label).
    auto endRule = [&]() -> bool {
        inRule = false;
        // Scanned before the overflow test because that message names the label too.
        const LabelScan scan = ScanRuleLabel(buffer);
        if (overflow) {
            addDiagnostic(code::kRuleTooLong,
                          "Rule Exceeds 10239 Character Limit! [" + scan.label + "]\r\nPrevious Rule [" +
                              previous + "]",
                          ruleOffset, ruleLine);
        } else if (scan.code != 0) {
            addDiagnostic(scan.code, LabelErrorMessage(scan, previous), ruleOffset,
                          ruleLine + CountCrs(buffer, scan.end));
        } else {
            previous = scan.label;
            // Labels are compared byte for byte, so "A1" and "a1" are two labels.
            if (!skipLabelCheck && !labels.insert(scan.label).second) {
                result.outcome = CutResult::Outcome::Duplicate;
                result.duplicateLabel = scan.label;
                return false;
            }
            result.rules.push_back(CutRule{scan.label, buffer, ruleLine});
        }
        buffer.clear();
        overflow = false;
        return true;
    };

    for (std::size_t i = 0; i < fileText.size(); ++i) {
        const auto c = static_cast<unsigned char>(fileText[i]);
        // A line ends with CR LF, LF or a lone CR, as editors of every platform write them.
        if (c == '\n' || c == '\r') {
            if (c == '\r' && i + 1 < fileText.size() && fileText[i + 1] == '\n') ++i;
            // Line ends in a comment inside a rule are kept too; without them the line of a label
            // error would come out too low.
            if (!buffer.empty()) append('\r');
            ++line;
            continue;
        }
        bool refused = false;
        if (c == '[') {
            // Inside a rule a "[" is plain text, so a rule that lacks its ";" runs on into the
            // next one.
            if (depth == 0 && !inRule) {
                inRule = true;
                ruleLine = line;
                ruleOffset = i;
                strayReported = false;
            }
        } else if (c == '{') {
            if (depth == 0 && !inRule) commentLine = line;
            ++depth;
        } else if (!IsBlank(c) && depth == 0 && !inRule) {
            refused = true;
            if (!strayReported)
                addDiagnostic(code::kDataBetweenRules,
                              "Invalid data between rules.  Data does not belong to a rule or a comment.\r\n"
                              "Previous Rule [" +
                                  previous + "]",
                              i, line);
            strayReported = true;
        }
        // The depth goes up before this test and down after it, so neither brace of a comment is
        // stored: "A{x}B" gives "AB". A ";" in a comment does not end the rule for the same
        // reason.
        if (depth == 0 && inRule) {
            append(static_cast<char>(c));
            if (c == ';' && !endRule()) return result;
        }
        // A refused "}" between rules is not a comment's end: it must not push the depth below zero
        // and make the rest of the file invisible.
        if (c == '}' && !refused) --depth;
    }
    // Tested first, so a comment left open inside a rule counts as an incomplete file and not as
    // 314. The unfinished rule is not added to `rules`.
    if (inRule) {
        result.outcome = CutResult::Outcome::Incomplete;
    } else if (depth > 0) {
        addDiagnostic(code::kUnterminatedComment,
                      "Comment not terminated at end of file! Comment begins on line " +
                          std::to_string(commentLine) + "\r\nPrevious Rule [" + previous + "]",
                      fileText.size(), commentLine);
    }
    return result;
}

}  // namespace qor::rules
