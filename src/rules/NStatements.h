// N statements: the numbered families of object labels that one rule names at once. On the input
// side a label holds a list of values ('ZONE<1-3,7:2>' names ZONE01, ZONE02, ZONE03, ZONE07); on the
// output side a label computes its number from the input's (L<N+10:3>).
#pragma once

#include <string>
#include <string_view>

namespace qor::rules {

// The largest N value: one bit per value in the compiler's 65,535-bit set.
inline constexpr int kMaxNValue = 65534;

struct InputNStatement {
    int result = 1;  // 0 valid; 1 no "<"; 2 a character outside the syntax; 3 a second "<"; 4 no ">";
                     // 5 any other format error
    std::string prefix;
    std::string rangeList;  // the items, blanks removed, "," between them
    std::string suffix;
    int width = 0;
    bool hex = false;
};

InputNStatement ParseInputNStatement(std::string_view label);

struct NRange {
    int result = -1;  // 0 an item was taken; -1 the list is empty; 1 a malformed item
    int first = 0;
    int last = 0;
};
// Takes the first item off the list.
NRange NextNRange(std::string& rangeList, bool hex);

// A value in the N statement's number form: at least `width` digits, upper-case hexadecimal when `hex`.
std::string FormatNValue(int value, int width, bool hex);

struct OutputNExpansion {
    int result = 1;  // 0 expanded; 1 no N statement (label unchanged); 3 a second "<"; 5 a format error;
                     // 6 a negative value
    std::string label;
    bool hex = false;
    int width = 0;
};

// Expands the N statement of an output label for the input row's N value. Raises the compiler's error
// for a character outside the syntax (351), a missing ">" (352) and an N statement in a rule whose input
// has none, that is an input N value of 0 (353); `ruleLabel` and `clauseNumber` name the place.
OutputNExpansion ExpandOutputNStatement(std::string_view label, bool singleStatement, int clauseNumber,
                                        int inputNValue, std::string_view ruleLabel);

}  // namespace qor::rules
