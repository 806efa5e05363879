// A small keyword set for the rule language tests: the event words and commands of a sample library,
// one command per Command Syntax.
#pragma once

#include "rules/RuleKeywords.h"

namespace qor::rules::test {

inline TableRuleKeywords SampleKeywords() {
    KeywordTable inputs;
    inputs.Add("ALARM", "ALM", 1);
    inputs.Add("SWITCH", "SW", 1);
    inputs.Add("TROUBLE", "TRB", 1);
    inputs.Add("ACKNOWLEDGE", "ACK", 1);
    inputs.Add("SYSTEMRESET", "RESET", 0);
    KeywordTable commands;
    commands.Add("ON", "", 1);
    commands.Add("OFF", "", 1);
    commands.Add("DELAYACTIVATE", "DLYA", 1);
    commands.Add("DELAYRESTORE", "DLYR", 1);
    commands.Add("PLAY", "", 2);
    commands.Add("AMPON", "", 3);
    commands.Add("SETVALUE", "", 4);
    commands.Add("NETWORK", "", 5);
    commands.Add("LED", "", 6);
    commands.Add("SILENCE", "", 7);
    commands.Add("REROUTE", "", 8);
    commands.Add("ACTIVATE", "ACT", 9);
    commands.Add("TIMER", "", 10);
    commands.Add("SEND", "", 11);
    commands.Add("SYSCMD", "", 12);
    commands.Add("BROKEN", "", 13);
    return TableRuleKeywords(std::move(inputs), std::move(commands));
}

}  // namespace qor::rules::test
