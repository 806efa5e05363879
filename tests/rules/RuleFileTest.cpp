// Cutting a rules file into rules: comments, line ends, labels and the numbered findings of a file
// that is not what it should be.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rules/RuleFile.h"

namespace qor::rules {
namespace {

// Reduces a result to its diagnostic codes in report order, so one comparison checks which
// findings came up, how many there were and in what sequence. The tests feed a whole file as one
// string to CutRuleFile, or a single label to ScanRuleLabel, and then look at messages and line
// numbers one by one.
std::vector<int> Codes(const CutResult& r) {
    std::vector<int> codes;
    for (const auto& d : r.diagnostics) codes.push_back(d.code);
    return codes;
}

TEST(RuleFile, CommentsGoAndLineEndsBecomeOneCr) {
    const CutResult r = CutRuleFile(
        "{ heading [not a rule; } \r\n"
        "[R1] {between {nested} label} ALARM 'A':\r\n"
        "  ON 'B'; { after }\n"
        "[R2]SYSTEMRESET:SILENCE;",
        false);
    ASSERT_EQ(r.outcome, CutResult::Outcome::Complete);
    EXPECT_TRUE(r.diagnostics.empty());
    ASSERT_EQ(r.rules.size(), 2u);
    EXPECT_EQ(r.rules[0].label, "R1");
    // Only the comment itself is cut out: the blank before it and the blank after it both stay,
    // hence two spaces after "[R1]".
    EXPECT_EQ(r.rules[0].text, "[R1]  ALARM 'A':\r  ON 'B';");
    EXPECT_EQ(r.rules[0].line, 2);
    EXPECT_EQ(r.rules[1].text, "[R2]SYSTEMRESET:SILENCE;");
    EXPECT_EQ(r.rules[1].line, 4);
}

// A refused label costs only its own rule. Five lines give three findings and two stored rules.
TEST(RuleFile, LabelsAreCheckedAndTheReadingGoesOn) {
    const CutResult r = CutRuleFile(
        "[   ] A:B;\n"                                        // 310
        "[ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMNO] A:B;\n"  // 41 characters: 312
        "[ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMN] A:B;\n"   // 40: stored
        "[a:b] A:B;\n"                                        // 300 with ":"
        "[it's] A:B;\n",                                      // stored as it`s
        false);
    EXPECT_EQ(Codes(r), (std::vector<int>{310, 312, 300}));
    ASSERT_EQ(r.rules.size(), 2u);
    EXPECT_EQ(r.rules[1].label, "it`s");
    EXPECT_EQ(r.diagnostics[2].message,
              "Invalid character (:)used in Rule Label! [a]\r\nPrevious Rule "
              "[ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMN]");
    EXPECT_EQ(r.diagnostics[0].message,
              "No text between Rule Label delimiters! [   ]\r\nPrevious Rule [-Top of File-]");
    EXPECT_EQ(r.diagnostics[1].line, 2);
    EXPECT_EQ(r.diagnostics[2].line, 4);
}

// "junk here" is two words but one stretch, so it gives one finding; the lone "}" and the tail
// after R2 give the other two.
TEST(RuleFile, TextOutsideRulesIs403OncePerStretch) {
    const CutResult r = CutRuleFile("junk here\n[R1] A:B;\n}\n[R2] A:B; more junk", false);
    EXPECT_EQ(Codes(r), (std::vector<int>{403, 403, 403}));
    EXPECT_EQ(r.diagnostics[0].message,
              "Invalid data between rules.  Data does not belong to a rule or a comment.\r\nPrevious Rule "
              "[-Top of File-]");
    EXPECT_EQ(r.diagnostics[1].line, 3);
    // The refused "}" does not hide the rest of the file in a comment.
    ASSERT_EQ(r.rules.size(), 2u);
    EXPECT_EQ(
        r.diagnostics[2].message,
        "Invalid data between rules.  Data does not belong to a rule or a comment.\r\nPrevious Rule [R2]");
}

TEST(RuleFile, OutcomesOfIncompleteAndDuplicateFiles) {
    EXPECT_EQ(CutRuleFile("[R1] A:B;\n[R2] A:B", false).outcome, CutResult::Outcome::Incomplete);
    const CutResult empty = CutRuleFile("", false);
    EXPECT_EQ(empty.outcome, CutResult::Outcome::Complete);
    EXPECT_TRUE(empty.rules.empty());

    // With false as the second argument a repeated label ends the reading: the first R1 is kept,
    // and neither the second R1 nor R3 is stored. With true, as below, both R1 rules are kept and
    // the outcome is Complete.
    const CutResult dup = CutRuleFile("[R1] A:B;[R1] C:D;[R3] E:F;", false);
    EXPECT_EQ(dup.outcome, CutResult::Outcome::Duplicate);
    EXPECT_EQ(dup.duplicateLabel, "R1");
    EXPECT_EQ(dup.rules.size(), 1u);
    EXPECT_EQ(DuplicateLabelMessage("R1"), "Duplicate Rule Label! (R1)");
    const CutResult skipped = CutRuleFile("[R1] A:B;[R1] C:D;", true);
    EXPECT_EQ(skipped.outcome, CutResult::Outcome::Complete);
    EXPECT_EQ(skipped.rules.size(), 2u);
}

// The prefix before the X run pushes BIG over the limit. It is dropped with one finding on its
// starting line, and reading picks up again at R3.
TEST(RuleFile, ARuleLongerThanTheBufferIsReportedAndTheNextOneRead) {
    const std::string longRule = "[BIG] ALARM 'A': " + std::string(kMaxRuleTextLength, 'X') + ";\n";
    const CutResult r = CutRuleFile("[R1] A:B;\n" + longRule + "[R3] A:B;", false);
    EXPECT_EQ(Codes(r), (std::vector<int>{313}));
    EXPECT_EQ(r.diagnostics[0].message, "Rule Exceeds 10239 Character Limit! [BIG]\r\nPrevious Rule [R1]");
    EXPECT_EQ(r.diagnostics[0].line, 2);
    ASSERT_EQ(r.rules.size(), 2u);
    EXPECT_EQ(r.rules[1].label, "R3");
    // Exactly at the limit still fits.
    const std::string fits = "[F] " + std::string(kMaxRuleTextLength - 5, 'X') + ";";
    // "[F] " is 4 characters and ";" is 1, so a fill of the limit less 5 gives a text of exactly
    // kMaxRuleTextLength, with label and semicolon counted.
    const CutResult ok = CutRuleFile(fits, false);
    EXPECT_TRUE(ok.diagnostics.empty());
    EXPECT_EQ(ok.rules.at(0).text.size(), kMaxRuleTextLength);
}

TEST(RuleFile, AStrayCloseBraceInsideARuleFollowsTheLanguage) {
    // Inside a rule it stays in the text and the depth goes below zero: nothing more is taken until a
    // "{" brings it back, so the rule never ends.
    const CutResult r = CutRuleFile("[R1] A } B; [R2] C:D;", false);
    EXPECT_EQ(r.outcome, CutResult::Outcome::Incomplete);
    EXPECT_TRUE(r.rules.empty());
    const CutResult back = CutRuleFile("[R1] A } B; { [R2] C:D;", false);
    EXPECT_EQ(back.outcome, CutResult::Outcome::Complete);
    ASSERT_EQ(back.rules.size(), 1u);
    // " B; " falls away while the depth is below zero. The "{" that restores it is stored too, and
    // what follows, "[R2]" included, becomes part of R1's text instead of a second rule.
    EXPECT_EQ(back.rules[0].text, "[R1] A }{ [R2] C:D;");
}

// The single "}" closes only the nested comment, so the outer one runs to the end and R2 is never
// seen. The finding names the line where the comment began, not the last line of the file.
TEST(RuleFile, ACommentLeftOpenAtTheEndIsReportedNotSwallowed) {
    const CutResult r = CutRuleFile("[R1] A:B;\n{ a note { nested }\n[R2] C:D;\n", false);
    EXPECT_EQ(Codes(r), std::vector<int>{314});
    EXPECT_EQ(r.diagnostics[0].line, 2);
    EXPECT_EQ(r.diagnostics[0].message,
              "Comment not terminated at end of file! Comment begins on line 2\r\nPrevious Rule [R1]");
    EXPECT_EQ(r.rules.size(), 1u);
    // Closed, it is an ordinary comment.
    EXPECT_TRUE(CutRuleFile("[R1] A:B;\n{ a note { nested } }\n[R2] C:D;\n", false).diagnostics.empty());
}

TEST(RuleFile, ALabelIsMissingBeforeItsBracket) {
    const LabelScan s = ScanRuleLabel("  x[R]");
    EXPECT_EQ(s.code, 399);
    EXPECT_EQ(LabelErrorMessage(s, "P"), "Rule Label Missing!\rPrevious Rule:[P]");
    EXPECT_EQ(ScanRuleLabel("]R[").code, 300);
    EXPECT_EQ(ScanRuleLabel("[R").code, 300);
    // A leading blank and a doubled "[" are accepted. The comment inside the label is removed, but
    // the blanks around it stay.
    const LabelScan ok = ScanRuleLabel(" [[a {c} b]");
    EXPECT_EQ(ok.code, 0);
    EXPECT_EQ(ok.label, "a  b");
}

TEST(RuleFile, ALabelsLengthCountsTheBytesOfTheFilesCodePage) {
    // The file holds code-page bytes: each byte of 128 and above is one character of the label.
    const struct {
        std::string label;
        int code;
    } cases[] = {
        {std::string(38, 'A') + "\xA9\xE9", 0},
        {std::string(39, 'A') + "\xA9\xA9", 312},
        {std::string(39, 'A') + "\x80\x80", 312},
        {std::string(41, 'A'), 312},
    };
    // 38 letters plus 2 high bytes make 40, which fits; 39 plus 2 make 41 and give 312, just as 41
    // plain letters do. Equal high bytes in a row still count one by one.
    for (const auto& c : cases) {
        const LabelScan s = ScanRuleLabel("[" + c.label + "]");
        EXPECT_EQ(s.code, c.code) << c.label;
        if (c.code == 0) {
            EXPECT_EQ(s.label, c.label);
        }
    }
}

}  // namespace
}  // namespace qor::rules
