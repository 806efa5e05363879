// The parser of one rule: token scanners, operand slots per command syntax and the numbered
// diagnostics of malformed rules.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "core/ProgramException.h"
#include "rules/RuleParser.h"
#include "rules/RuleTestKeywords.h"

namespace qor::rules {
namespace {

// The keyword table is built on the first call and then shared by the tests through a const
// reference, so no test can change what another one sees.
const TableRuleKeywords& Keywords() {
    static const TableRuleKeywords k = test::SampleKeywords();
    return k;
}

// One row of the table below: a malformed rule and the error it must give. Leave message at
// nullptr where only the number matters.
struct BadRule {
    const char* text;
    int code;
    const char* message;  // nullptr: not checked
};

class RuleParserErrors : public ::testing::TestWithParam<BadRule> {};

// The assertion on o.error comes first because the lines after it read through it; a rule that
// parses without error ends its own row there and leaves the other rows running.
TEST_P(RuleParserErrors, GiveTheirNumberAndMessage) {
    const BadRule& c = GetParam();
    const ParseOutcome o = TryParseRule(c.text, Keywords());
    ASSERT_TRUE(o.error) << c.text;
    EXPECT_EQ(o.error->code, c.code) << c.text << "\n" << o.error->message;
    if (c.message) {
        EXPECT_EQ(o.error->message, c.message) << c.text;
    }
}

// Each row becomes a test named by its index, since rule text is not a valid test name; a row
// inserted in the middle renumbers those after it. The number in parentheses after the rule label
// counts output clauses from 1, so FLY, the second command, gives "(2)". Code -1 appears where ";"
// arrives while a command or operand is still due, as in "ON;". In "DELAY+ 00:10" the word is read
// on past the sign and the blank up to the colon, which is why the message shows DELAY00.
INSTANTIATE_TEST_SUITE_P(
    Table, RuleParserErrors,
    ::testing::Values(
        // input side
        BadRule{"[R] XYZZY 'A': ON 'B';", 320, "Invalid Event Type (XYZZY) specified for Rule [R]"},
        BadRule{"[R] A 'X': ON 'B';", 320, "Invalid Input Event Type (A) for Rule [R]"},
        BadRule{"[R] : ON 'B';", 300, "Invalid Input Event Type () for Rule [R]"},
        BadRule{"[R] ALARM S'X': ON 'B';", 331, "Invalid Input Device Type (S) for Rule [R]"},
        BadRule{"[R] ALARM X 'Y': ON 'B';", 330, "Invalid Input Device Type (X) for Rule [R]"},
        BadRule{"[R] ALARM 'A B': ON 'X';", 300, "Invalid Input Object Label (A) for Rule [R]"},
        BadRule{"[R] ALARM '': ON 'X';", 340, nullptr}, BadRule{"[R] ALARM 'A%': ON 'X';", 300, nullptr},
        BadRule{"[R] ALARM : ON 'X';", 300, nullptr},
        BadRule{"[R] ALARM 'A' ON 'B';", 300,
                "Was expecting a Colon Separator for Rule [R]but encountered a (O) instead."},
        BadRule{"[R] ALARM 'A'", 380,
                "Was expecting a Colon Separator for Rule [R]but encountered a () instead."},
        // output side
        BadRule{"[R] ALARM 'A': ;", -1, "Invalid Output Command () for Rule [R](1)"},
        BadRule{"[R] ALARM 'A': ON 'B', FLY 'C';", 370, "Invalid Output Command (FLY) for Rule [R](2)"},
        BadRule{"[R] ALARM 'A': BROKEN 'C';", 370, nullptr},
        BadRule{"[R] ALARM 'A': DELAY+ 00:10;", 370, "Invalid Output Command (DELAY00) for Rule [R](1)"},
        BadRule{"[R] ALARM 'A': ON 'B' 'C';", 300,
                "Was expecting a Comma or Semi-Colon but encountered (') instead.  Rule [R](1)"},
        BadRule{"[R] ALARM 'A': ON;", -1, "Invalid Output Object Label () for Rule [R](1)"},
        BadRule{"[R] ALARM 'A': ACTIVATE -MED 'B';", 350, "Invalid Output Priority MED\rfor Rule [R](1)"},
        BadRule{"[R] ALARM 'A': ACTIVATE -HIGH-LOW 'B';", 300, nullptr},
        BadRule{"[R] ALARM 'A': PLAY 'M1' INTO 'CH';", 300, "Invalid To or From for Rule [R](1)"},
        BadRule{"[R] ALARM 'A': PLAY 'M1' FROM 'H1' 'CH';", 300, "Invalid To for Rule [R](1)"},
        BadRule{"[R] ALARM 'A': AMPON 'AMP_1' TO ;", -1, "Invalid Output Channel Label () for Rule [R](1)"},
        BadRule{"[R] ALARM 'A': SETVALUE 12a;", 300, "Invalid Output Value (12) for Rule [R](1)"},
        BadRule{"[R] ALARM 'A': TIMER 123:00;", 300, "Invalid Time Format Or Value (123) for Rule [R](1)"},
        BadRule{"[R] ALARM 'A': TIMER 1:2:3:4;", 300, nullptr},
        BadRule{"[R] ALARM 'A': REROUTE 'OBJ_1' 3;", 300, "Missing keyword \"Route\" for Rule [R](1)"},
        BadRule{"[R] ALARM 'A': REROUTE 'OBJ_1' ROUTE x;", 300,
                "Invalid Output Route (OBJ_1) for Rule [R](1)"},
        BadRule{"[R] ALARM 'A': SEND 'AC_1' MSG \"\";", 340,
                "Invalid Send Message Format () for Rule [R](1)"},
        BadRule{"[R] ALARM 'A': SEND 'AC_1' \"x\" PRI 300;", 300,
                "Invalid Send Priority Clause(PRI 300) for Rule [R](1)"},
        BadRule{"[R] ALARM 'A': SEND 'AC_1' \"x\" junk PRIORITY 5;", 300,
                "Invalid Send Priority Clause(junk PRIORITY 5) for Rule [R](1)"},
        BadRule{"[R] ALARM 'A': SEND 'AC_1' \"x\" CNF 'L1' PRI 5;", 300,
                "Invalid Send Priority Clause(CNF 'L1' PRI 5) for Rule [R](1)"},
        BadRule{"[R] ALARM 'A': SEND 'AC_1' \"x\" CNF;", -1,
                "Invalid Send Confirmation CommandList Clause (CNF) for Rule [R](1)"},
        BadRule{"[R] ALARM 'A': SEND ;", -1, "Invalid Parlon Account Object Label () for Rule [R](1)"},
        BadRule{"[R] ALARM 'A': SEND 'AC' \"tab\there\";", 300, nullptr},
        BadRule{"[R] ALARM 'A': SYSCMD 4;", -1, nullptr},
        // label
        BadRule{"[R:] ALARM 'A': ON 'B';", 300, "Invalid Rule Label : [R]"},
        BadRule{"x[R] ALARM 'A': ON 'B';", 399, nullptr}),
    [](const ::testing::TestParamInfo<BadRule>& info) { return std::to_string(info.index); });

// The position must be that of the text standing between the message and the priority clause, not
// of the priority keyword. In the first case both blanks after the message are passed over and
// offset 32, the "j" of junk, is marked.
TEST(RuleParser, AMisplacedSendPriorityMarksTheFirstCharacterInItsWay) {
    const std::pair<std::string, std::string> cases[] = {
        {"[R] ALARM 'A': SEND 'AC_1' \"x\"  junk PRIORITY 5;", "junk"},
        {"[R] ALARM 'A': SEND 'AC_1' \"x\" CNF 'L1' PRIORITY 5, ON 'B';", "CNF"},
    };
    for (const auto& [text, marked] : cases) {
        const ParseOutcome o = TryParseRule(text, Keywords());
        ASSERT_TRUE(o.error) << text;
        // find returns the first match, so the marked word must not occur earlier in the rule
        // text.
        EXPECT_EQ(o.error->position, text.find(marked)) << text;
        EXPECT_TRUE(o.error->marked);
    }
    // The keyword's letters in a label, a message or a comment are no priority.
    for (const char* text : {"[R] ALARM 'A': SEND 'AC_1' \"x PRI 5\" CNF 'L1' {PRI 5};",
                             "[R] ALARM 'A': SEND 'AC_1' \"x\" CNF 'PRINTER';"}) {
        const ParseOutcome o = TryParseRule(text, Keywords());
        EXPECT_FALSE(o.error) << text << ": " << (o.error ? o.error->message : "");
    }
    // An event word the library lacks marks nothing.
    const ParseOutcome unknown = TryParseRule("[R] XYZZY 'A': ON 'B';", Keywords());
    ASSERT_TRUE(unknown.error);
    // With marked false, the position is not to be used for pointing at a character.
    EXPECT_FALSE(unknown.error->marked);
}

// One rule with 13 clauses covers the command forms, so the clause indexes below follow the order
// of the commands in the text. A new clause in the middle shifts the indexes after it. The stray
// "junk" before MSG is tolerated, whereas the same word before PRIORITY is an error in the test
// above.
TEST(RuleParser, ReadsEveryOperandSlotOfAValidRule) {
    const ParseOutcome o = TryParseRule(
        "[Floor 3 it's] ALARM SMOKE {where} 'Zone_3*':\r ON 'Bell_*', ACTIVATE -high 'X', "
        "PLAY -LOW 'EVAC' FROM 'HEB_1' TO 'CH_1', SETVALUE 12, TIMER 1:02:03, REROUTE 'O' ROUTE 7, "
        "SEND 'ACCT_1' junk MSG \"Fire in zone 3!\" PRI 5 CNF 'PRIMARY', SYSCMD 4 'CAB*', SILENCE, LED, "
        "+DELAY 'D1', -DLY 'D2', OFF SOUNDER;",
        Keywords());
    // The streamed text is evaluated only when the assertion fails, which is when o.error is there
    // to be read.
    ASSERT_FALSE(o.error) << o.error->message << " at " << o.error->position;
    const ParsedRule& r = o.rule;
    EXPECT_EQ(r.label, "Floor 3 it`s");
    EXPECT_EQ(r.eventWord, "ALARM");
    EXPECT_EQ(r.deviceType, "SMOKE");
    // Object labels are put in upper case, "_" becomes "#" and "*" becomes "%", so 'Zone_3*' turns
    // into ZONE#3%. Message text, checked further down, keeps its case.
    EXPECT_EQ(r.objectLabel, "ZONE#3%");
    ASSERT_EQ(r.clauses.size(), 13u);
    // What a slot holds depends on the command: slot 0 is the message for PLAY and SEND, but the
    // value for SETVALUE and the device type for OFF SOUNDER. Slot 1 holds the object label for
    // ON, and slot 3 the priority.
    auto op = [&](std::size_t clause, std::size_t slot) { return r.clauses[clause].operand[slot]; };
    EXPECT_EQ(op(0, 1), "BELL#%");
    EXPECT_EQ(op(1, 3), "HIGH");
    EXPECT_EQ(r.clauses[2].syntax, 2);
    EXPECT_EQ(op(2, 0), "EVAC");
    EXPECT_EQ(op(2, 1), "HEB#1");
    EXPECT_EQ(op(2, 2), "CH#1");
    EXPECT_EQ(op(2, 3), "LOW");
    EXPECT_EQ(op(3, 0), "12");
    EXPECT_EQ(op(4, 0), "1:02:03");
    EXPECT_EQ(op(5, 0), "O");
    EXPECT_EQ(op(5, 1), "7");
    EXPECT_EQ(op(6, 0), "Fire in zone 3!");
    EXPECT_EQ(op(6, 1), "ACCT#1");
    EXPECT_EQ(op(6, 2), "PRIMARY");  // the keyword PRI inside a later label is no priority clause
    EXPECT_EQ(op(6, 3), "1285");     // 257 times 5
    EXPECT_EQ(op(7, 0), "4");
    EXPECT_EQ(op(7, 1), "CAB%");
    EXPECT_EQ(r.clauses[8].syntax, 7);
    EXPECT_EQ(r.clauses[9].syntax, 6);
    // For the delay command the sign picks the command itself, "+" giving DELAYACTIVATE and "-"
    // DELAYRESTORE, and so no modifier is left over. DLY is read as another spelling of DELAY.
    EXPECT_EQ(r.clauses[10].command, "DELAYACTIVATE");
    EXPECT_EQ(r.clauses[10].modifier, Modifier::None);
    EXPECT_EQ(r.clauses[11].command, "DELAYRESTORE");
    EXPECT_EQ(op(12, 0), "SOUNDER");
    // A device type given in place of a quoted label leaves the label slot empty.
    EXPECT_EQ(op(12, 1), "");
}

// On ON and OFF the sign is kept as a modifier, and a blank may stand between it and the command.
// A SEND without a priority clause takes its value from the event word.
TEST(RuleParser, ModifiersStayOnOtherCommandsAndDefaultsComeFromTheEvent) {
    const ParseOutcome o = TryParseRule("[R] ALM 'A': +ON 'B', - OFF 'C', SEND 'AC' \"x\";", Keywords());
    ASSERT_FALSE(o.error) << o.error->message;
    EXPECT_EQ(o.rule.clauses[0].modifier, Modifier::Plus);
    EXPECT_EQ(o.rule.clauses[1].modifier, Modifier::Minus);
    // ALM is accepted as an event but does not get the value that ALARM gets below, so the lookup
    // goes by the word as written. Both defaults are ready values, not multiplied by 257 like a
    // written priority.
    EXPECT_EQ(o.rule.clauses[2].operand[3], "60360");  // ALM is no word of the priority table
    const ParseOutcome alarm = TryParseRule("[R] ALARM 'A': SEND 'AC' \"x\";", Keywords());
    ASSERT_FALSE(alarm.error);
    EXPECT_EQ(alarm.rule.clauses[0].operand[3], "52490");
}

// SYSTEMRESET and SILENCE take no operands, which keeps the text to bare clauses. It is built
// without its ";" so that the same 32 clauses can be closed as they are or extended by a 33rd,
// which gives 301.
TEST(RuleParser, ThirtyTwoClausesAreTheLimit) {
    std::string text = "[R] SYSTEMRESET:";
    for (int i = 0; i < 32; ++i) text += (i ? ", SILENCE" : " SILENCE");
    const ParseOutcome ok = TryParseRule(text + ";", Keywords());
    ASSERT_FALSE(ok.error);
    EXPECT_EQ(ok.rule.clauses.size(), 32u);
    const ParseOutcome over = TryParseRule(text + ", SILENCE;", Keywords());
    ASSERT_TRUE(over.error);
    EXPECT_EQ(over.error->code, 301);
    EXPECT_EQ(over.error->message, "Rule [R] exceeds maximum number of output clauses!");
}

// The two rules differ only in the event word, so the flag must come from there and not from the
// output side.
TEST(RuleParser, AcknowledgeEventsAreNoted) {
    EXPECT_TRUE(TryParseRule("[R] ACK 'A': ON 'B';", Keywords()).rule.acknowledge);
    EXPECT_FALSE(TryParseRule("[R] ALARM 'A': ON 'B';", Keywords()).rule.acknowledge);
}

// ParseRule throws where TryParseRule returns the error in its outcome. A caller has to catch
// EGeneralTavError to learn the number.
TEST(RuleParser, ParseRuleRaisesTheCompilersError) {
    ParsedRule rule;
    try {
        ParseRule("[R] ALARM 'A': FLY 'B';", Keywords(), rule);
        // Without this line a call that wrongly succeeds would skip the catch block and its checks
        // would not run.
        FAIL() << "no error";
    } catch (const core::EGeneralTavError& e) {
        EXPECT_EQ(e.GetErrorNumber(), 370);
        EXPECT_EQ(e.GetSource(), "Rule Compile");
        EXPECT_EQ(e.GetReportMode(), 3);
    }
    // On success the return value is the number of output clauses, here ON and OFF. The same
    // ParsedRule is passed again after the failed call.
    EXPECT_EQ(ParseRule("[R] ALARM 'A': ON 'B', OFF 'C';", Keywords(), rule), 2);
}

// The position is an offset into the text as given, with each "\r" counted as a character. The
// missing comma shows up at the quote that opens 'C', offset 24, and not at the end of 'B' on the
// line before.
TEST(RuleParser, ErrorPositionPointsAtTheOffendingCharacter) {
    const std::string text = "[R] ALARM 'A':\r ON 'B'\r 'C';";
    const ParseOutcome o = TryParseRule(text, Keywords());
    ASSERT_TRUE(o.error);
    EXPECT_EQ(text[o.error->position], '\'');
    EXPECT_EQ(o.error->position, text.rfind("'C'"));
}

}  // namespace
}  // namespace qor::rules
