// The keyword tables of the library as the parser asks them: read once per compile into keyed maps,
// so ten thousand rules cost ten thousand look-ups, not ten thousand filtered table scans.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "platform/db/Session.h"
#include "rules/RuleParser.h"

namespace qor::rules {

// A word of more than 15 characters matches the full word only; a shorter one also the abbreviation.
// Words are compared in upper case; the first matching row of the table counts.
class KeywordTable {
  public:
    void Add(std::string_view word, std::string_view abbreviation, int syntax);
    // -1 when no row matches.
    int Lookup(std::string_view word) const;

  private:
    struct Entry {
        std::size_t row;
        int syntax;
    };
    std::map<std::string, Entry, std::less<>> words_;
    std::map<std::string, Entry, std::less<>> abbreviations_;
    std::size_t rows_ = 0;
};

class TableRuleKeywords final : public IRuleKeywords {
  public:
    // Reads INPSTATE.DB and OCOMMAND.DB of the alias or directory `globalDatabase`.
    explicit TableRuleKeywords(std::string_view globalDatabase = "TAV_GLOBAL",
                               db::Session& session = db::Session::Default());
    TableRuleKeywords(KeywordTable inputs, KeywordTable commands)
        : inputs_(std::move(inputs)), commands_(std::move(commands)) {}

    int InputSyntax(std::string_view eventWord) const override { return inputs_.Lookup(eventWord); }
    int CommandSyntax(std::string_view commandWord) const override { return commands_.Lookup(commandWord); }
    // The send priority of a SEND clause without its own, by the rule's input event.
    std::string DefaultSendPriority(std::string_view eventWord) const override;

  private:
    KeywordTable inputs_;
    KeywordTable commands_;
};

}  // namespace qor::rules
