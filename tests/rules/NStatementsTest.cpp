// N statements of input and output labels.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/ProgramException.h"
#include "rules/NStatements.h"

namespace qor::rules {
namespace {

// Checks how the N statement between < and > in a label is expanded, on the input side into a list
// of labels and on the output side into the one label for the current input value. Labels walks
// the input path: ParseInputNStatement splits prefix, ranges, width and suffix, NextNRange takes
// one range off the list per call until it returns -1, and FormatNValue writes each value.
std::vector<std::string> Labels(std::string_view label) {
    InputNStatement n = ParseInputNStatement(label);
    EXPECT_EQ(n.result, 0) << label;
    std::vector<std::string> out;
    for (;;) {
        const NRange r = NextNRange(n.rangeList, n.hex);
        if (r.result == -1) break;
        EXPECT_EQ(r.result, 0);
        for (int v = r.first; v <= r.last; ++v)
            out.push_back(n.prefix + FormatNValue(v, n.width, n.hex) + n.suffix);
    }
    return out;
}

TEST(NStatements, InputRangesNameEveryLabel) {
    EXPECT_EQ(Labels("ZONE<1-3,7:2>"), (std::vector<std::string>{"ZONE01", "ZONE02", "ZONE03", "ZONE07"}));
    EXPECT_EQ(Labels("Z<1-2>"), (std::vector<std::string>{"Z1", "Z2"}));
    // Spaces are ignored and H makes both bounds hex: 9 to B is 9, 10, 11, written with width 2 as
    // 09, 0A, 0B.
    EXPECT_EQ(Labels("L< H : 9-B : 2 >X"), (std::vector<std::string>{"L09X", "L0AX", "L0BX"}));
    EXPECT_EQ(Labels("A<N5-3>"), std::vector<std::string>{});  // last below first: no values
}

TEST(NStatements, InputResultCodes) {
    // 1 is no statement at all, 2 a wrong character, 3 a second <, 4 a missing >, and 5 other bad
    // forms, such as > before < or an empty range. A doubled > at the end is accepted with 0.
    struct Case {
        const char* label;
        int result;
    } cases[] = {
        {"ZONE1", 1},  {"Z<1?2>", 2}, {"Z<1><2>", 3}, {"Z<<1>", 3},   {"Z<1-3", 4},
        {">Z<1>", 5},  {"Z<>", 5},    {"Z<,1>", 5},   {"Z<1-,2>", 5}, {"Z<NN1>", 5},
        {"Z<NH1>", 5}, {"Z<A>", 5},   {"Z<1:>", 5},   {"Z<1>>", 0},   {"Z<99999>", 5},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseInputNStatement(c.label).result, c.result) << c.label;
}

TEST(NStatements, OutputLabelsFollowTheInputValue) {
    auto expand = [](const char* label, int n) { return ExpandOutputNStatement(label, false, 1, n, "R"); };
    // 1 + 10 = 11, padded to width 3.
    EXPECT_EQ(expand("L<N+10:3>", 1).label, "L011");
    EXPECT_EQ(expand("L<N+10:3>", 2).label, "L012");
    EXPECT_EQ(expand("X<N>", 4).label, "X4");
    EXPECT_EQ(expand("X<N+2:3>Y", 4).label, "X006Y");
    // The percent sign multiplies: 4 * 2 = 8.
    EXPECT_EQ(expand("X<N%2>", 4).label, "X8");
    // With H the offset A is hex: 4 + 10 = 14, written 0E.
    EXPECT_EQ(expand("X<H+A:2>", 4).label, "X0E");
    EXPECT_EQ(expand("PLAIN", 4).result, 1);
    // 4 - 5 is below zero, which has its own result, 6.
    EXPECT_EQ(expand("X<N-5>", 4).result, 6);
    EXPECT_EQ(expand("X<N+>", 4).result, 5);
    EXPECT_EQ(expand("X<+2>", 4).result, 5);
    EXPECT_EQ(expand("X<N>Y<N>", 4).result, 3);
    // With true as the second argument just the first statement is expanded and the second stays
    // as text, where false gives result 3.
    EXPECT_EQ(ExpandOutputNStatement("X<N>Y<N>", true, 1, 4, "R").label, "X4Y<N>");
}

TEST(NStatements, OutputErrorsAreRaisedWithTheirNumbers) {
    auto code = [](const char* label, int n) {
        try {
            ExpandOutputNStatement(label, false, 2, n, "R");
        } catch (const core::EGeneralTavError& e) {
            return std::make_pair(e.GetErrorNumber(), std::string(e.what()));
        }
        return std::make_pair(0, std::string());
    };
    EXPECT_EQ(code("X<N?>", 4),
              std::make_pair(351, std::string("Invalid N statement format for Rule [R](2)")));
    EXPECT_EQ(code("X<N", 4),
              std::make_pair(352, std::string("N statement is not terminated with '>' for Rule [R](2)")));
    // An input value of 0 means that the left side had no N statement, hence 353.
    EXPECT_EQ(
        code("L<N>", 0),
        std::make_pair(
            353, std::string("N statement on Right side requires N statement on Left side for Rule [R](2)")));
}

}  // namespace
}  // namespace qor::rules
