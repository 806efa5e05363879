// Cutting a rules file into rules: comments removed, line ends kept as one CR, each rule's label read
// and checked. The file is outside input (written by any editor, carried in archives): every byte
// sequence gives rules or numbered diagnostics, in one pass over the bytes.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rules/RuleLanguage.h"

namespace qor::rules {

// The label at the start of a rule text: blanks, then "[" label "]". `end` is the offset just behind
// the "]". On failure `code` is 300 (with `offending` the character met, or none at the end of the
// text), 310, 312 or 399, and `label` holds what was read so far.
struct LabelScan {
    int code = 0;
    std::string label;
    std::size_t end = 0;
    std::optional<unsigned char> offending;
};
LabelScan ScanRuleLabel(std::string_view text, std::size_t start = 0);

// The message of a label error as the loader words it.
std::string LabelErrorMessage(const LabelScan& scan, std::string_view previousRule);

struct CutRule {
    std::string label;
    std::string text;  // from its "[" through its ";", comments removed, line ends as CR
    int line = 0;      // where its "[" stands, from 1
};

struct CutResult {
    enum class Outcome {
        Complete,    // every rule ended with ";" (there may still be diagnostics)
        Incomplete,  // the last rule lacks its ";"
        Duplicate,   // a label came twice; the load stops there
    };
    Outcome outcome = Outcome::Complete;
    std::vector<CutRule> rules;           // the rules that were read whole, in file order
    std::vector<Diagnostic> diagnostics;  // numbered findings, in file order, with their lines
    std::string duplicateLabel;
};

// Reads the whole file text. Label errors (300, 310, 312, 399), text outside any rule (403) and rules
// longer than the rule buffer (313) become diagnostics and the reading goes on with the next rule, so
// one pass reports them all; a comment between rules still open at the end of the file is 314. A duplicate
// label (unless `skipLabelCheck`) stops the reading.
CutResult CutRuleFile(std::string_view fileText, bool skipLabelCheck);

// The messages of the two outcomes that are shown as boxes rather than logged.
std::string DuplicateLabelMessage(std::string_view label);
inline constexpr std::string_view kIncompleteFileMessage =
    "Rule File Incomplete!\rLast rule does not end with a semicolon (;)";

}  // namespace qor::rules
