// The parser of one stored rule: label, input event with its device type and object label, and up to
// 32 output clauses, each read by the operand slots of its command's syntax. A rule that does not
// parse gives one numbered diagnostic; nothing of the text is trusted (lengths, bytes, nesting).
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rules/RuleLanguage.h"

namespace qor::rules {

// The keyword tables the parser asks: the "Input Syntax" of an input event word and the "Command
// Syntax" of an output command word, each -1 when the word is not in its table.
class IRuleKeywords {
  public:
    virtual ~IRuleKeywords() = default;
    virtual int InputSyntax(std::string_view eventWord) const = 0;
    virtual int CommandSyntax(std::string_view commandWord) const = 0;
    // The send priority of a SEND clause that names none, as decimal text; chosen by the input event.
    virtual std::string DefaultSendPriority(std::string_view eventWord) const = 0;
};

enum class Modifier { None = 0, Plus = 1, Minus = 2 };

struct Clause {
    std::string command;  // upper case
    Modifier modifier = Modifier::None;
    int syntax = 0;                      // the command's Command Syntax, 1 to 12
    std::array<std::string, 4> operand;  // operands 1 to 4 in [0] to [3]
};

struct ParsedRule {
    std::string label;
    std::string eventWord;    // upper case
    std::string deviceType;   // upper case; empty when absent
    std::string objectLabel;  // pattern form; empty when absent
    int inputSyntax = 0;
    bool acknowledge = false;  // the event word holds "ACK"
    std::vector<Clause> clauses;
};

struct ParseOutcome {
    ParsedRule rule;
    std::optional<Diagnostic> error;  // `position` is the offset in the rule text where it was found
    bool Ok() const { return !error; }
};

// Parses one rule text as RULE.DB stores it. Never throws for any text.
ParseOutcome TryParseRule(std::string_view ruleText, const IRuleKeywords& keywords);

// The same, raising the compiler's error (source "Rule Compile", logged and shown) for a rule that
// does not parse; the clause count on success.
int ParseRule(std::string_view ruleText, const IRuleKeywords& keywords, ParsedRule& rule);

}  // namespace qor::rules
