// The rules file is outside input: written by any editor, carried in archives, possibly damaged. The
// loader and the parser must take any bytes and answer with rules or numbered diagnostics, within the
// language's limits, and never crash, hang or read past the text. A finding is a crash, a sanitizer
// report, or one of the checks below.
//
// Input: the bytes of a rules file. It is cut into rules and each rule parsed; the whole input is also
// parsed as one stored rule text, and its labels run through the N-statement readers.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/ProgramException.h"
#include "rules/NStatements.h"
#include "rules/RuleFile.h"
#include "rules/RuleParser.h"

using namespace qor::rules;

namespace {

[[noreturn]] void Finding(const char* what) {
    std::fprintf(stderr, "finding: %s\n", what);
    std::abort();
}

// One command per syntax, named after its number ("CMD1" ... "CMD12"), and a few event words.
class FuzzKeywords final : public IRuleKeywords {
  public:
    int InputSyntax(std::string_view word) const override {
        if (word == "ALARM" || word == "ALM" || word == "SWITCH") return 1;
        if (word == "RESET" || word == "ACK") return 0;
        return -1;
    }
    int CommandSyntax(std::string_view word) const override {
        if (word == "ON" || word == "DELAYACTIVATE" || word == "DELAYRESTORE") return 1;
        if (word.size() >= 4 && word.substr(0, 3) == "CMD") {
            const std::string n(word.substr(3));
            if (n.size() <= 2 && n.find_first_not_of("0123456789") == std::string::npos) return std::stoi(n);
        }
        return -1;
    }
    std::string DefaultSendPriority(std::string_view) const override { return "60360"; }
};

void CheckParse(std::string_view text, const FuzzKeywords& keywords) {
    const ParseOutcome o = TryParseRule(text, keywords);
    if (o.error) {
        if (o.error->position > text.size()) Finding("a diagnostic points past the text");
        if (o.error->code == 0) Finding("an error without a number");
        return;
    }
    if (o.rule.clauses.empty() || o.rule.clauses.size() > static_cast<std::size_t>(kMaxClauses))
        Finding("a parsed rule with a clause count outside 1 to 32");
    for (const Clause& c : o.rule.clauses)
        if (c.syntax < 1 || c.syntax > 12) Finding("a clause with an unknown syntax was accepted");
    if (LabelLength(o.rule.label) > kMaxRuleLabelLength)
        Finding("a rule label over 40 characters was accepted");
    InputNStatement n = ParseInputNStatement(o.rule.objectLabel);
    if (n.result == 0) {
        for (int items = 0; items < 64; ++items) {
            const NRange r = NextNRange(n.rangeList, n.hex);
            if (r.result == -1) break;
            if (r.result == 0 && (r.first < 0 || r.first > kMaxNValue || r.last > kMaxNValue))
                Finding("an N value outside the bit set");
        }
    }
    for (const Clause& c : o.rule.clauses)
        for (const std::string& operand : c.operand) {
            try {
                ExpandOutputNStatement(operand, false, 1, 1, o.rule.label);
            } catch (const qor::core::EGeneralTavError&) {
            }
        }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    static const FuzzKeywords keywords;
    const CutResult cut = CutRuleFile(text, false);
    for (const CutRule& rule : cut.rules) {
        if (rule.text.size() > kMaxRuleTextLength) Finding("a rule longer than the rule buffer was kept");
        if (rule.text.empty() || rule.text.front() != '[' || rule.text.back() != ';')
            Finding("a cut rule does not run from its \"[\" to its \";\"");
        CheckParse(rule.text, keywords);
    }
    for (const Diagnostic& d : cut.diagnostics)
        if (d.position > size || d.line < 1) Finding("a load diagnostic without its place");
    CheckParse(text, keywords);
    return 0;
}
