// N statements of input and output labels.
#include "rules/NStatements.h"

#include <cstdio>

#include "rules/RuleLanguage.h"

namespace qor::rules {

namespace {

// Accepts upper-case letters only, so a lower-case "a" is no digit even in hexadecimal mode. The
// -1 is what ends a number in ReadNumber.
int DigitValue(char c, bool hex) {
    if (c >= '0' && c <= '9') return c - '0';
    if (hex && c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads a number of the mode's digits; false when there is none or it passes the largest N value.
bool ReadNumber(std::string_view s, std::size_t& i, bool hex, int& value) {
    const int base = hex ? 16 : 10;
    std::size_t start = i;
    long long v = 0;
    while (i < s.size() && DigitValue(s[i], hex) >= 0) {
        v = v * base + DigitValue(s[i], hex);
        // Tested after each digit, so a long run of digits can't overflow. On failure `value` is
        // untouched, but `i` may already have moved on to the digit that went too far.
        if (v > kMaxNValue) return false;
        ++i;
    }
    if (i == start) return false;
    value = static_cast<int>(v);
    return true;
}

bool InInputSyntax(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || c == 'N' || c == 'H' || c == ',' || c == '-' ||
           c == ':';
}

std::string WithoutBlanks(std::string_view s) {
    std::string out;
    for (char c : s)
        if (!IsBlank(static_cast<unsigned char>(c))) out += c;
    return out;
}

}  // namespace

// The width is a minimum padded with zeros, never a cut: 7 with width 3 gives "007", 31 in
// hexadecimal with width 4 gives "001F", and 1234 with width 2 stays "1234". Limiting it to 0 to
// 16 keeps the text inside the buffer.
std::string FormatNValue(int value, int width, bool hex) {
    char buf[32];
    std::snprintf(buf, sizeof buf, hex ? "%0*X" : "%0*d", width < 0 ? 0 : (width > 16 ? 16 : width), value);
    return buf;
}

// Splits a label into prefix, range list, width and suffix. "ZONE<N:1-5,8:2>A" gives "ZONE",
// "1-5,8", 2 and "A". Result 0 is success, 1 no statement, 2 a character outside the syntax, 3 a
// second "<", 4 no closing ">", and 5 a malformed statement. Other results than 0 leave the fields
// partly filled.
InputNStatement ParseInputNStatement(std::string_view label) {
    InputNStatement r;
    const std::size_t open = label.find('<');
    if (open == std::string_view::npos) {
        r.result = 1;
        r.prefix = std::string(label);
        return r;
    }
    r.prefix = std::string(label.substr(0, open));
    if (r.prefix.find('>') != std::string::npos) {
        r.result = 5;
        return r;
    }
    const std::size_t close = label.find('>', open + 1);
    const std::size_t second = label.find('<', open + 1);
    // Tested before the missing ">", so "<1<2" counts as a second statement (3) and not as an
    // unterminated one (4).
    if (second != std::string_view::npos && (close == std::string_view::npos || second < close)) {
        r.result = 3;
        return r;
    }
    if (close == std::string_view::npos) {
        r.result = 4;
        return r;
    }
    // The suffix: a further "<" is a second N statement, a further ">" is passed over.
    for (char c : label.substr(close + 1)) {
        if (c == '<') {
            r.result = 3;
            return r;
        }
        if (c != '>') r.suffix += c;
    }
    const std::string body = WithoutBlanks(label.substr(open + 1, close - open - 1));
    std::size_t i = 0;
    bool letter = false;
    // Loops so that a second mode letter is noticed: "NH1" and "N:H1" both give 5. The ":" after
    // the letter is optional and is skipped here, so it isn't taken for the one before the width.
    while (i < body.size() && (body[i] == 'N' || body[i] == 'H')) {
        if (letter) {
            r.result = 5;
            return r;
        }
        letter = true;
        r.hex = body[i] == 'H';
        ++i;
        if (i < body.size() && body[i] == ':') ++i;
    }
    // The range list: items of one number or first-last, joined by ",".
    const std::size_t listStart = i;
    // True at the start and after each separator, which rejects ",1", "1,,2" and a list ending in
    // "-". Dashes within an item are not counted here; "1-2-3" passes and is refused later by
    // NextNRange.
    bool expectNumber = true;
    while (i < body.size() && body[i] != ':') {
        const char c = body[i];
        if (DigitValue(c, true) >= 0) {
            // A letter A to F in decimal mode belongs to the syntax but not to this mode, hence 5
            // and not 2.
            if (!r.hex && DigitValue(c, false) < 0) {
                r.result = 5;
                return r;
            }
            int v = 0;
            if (!ReadNumber(body, i, r.hex, v)) {
                r.result = 5;
                return r;
            }
            expectNumber = false;
        } else if (c == ',' || c == '-') {
            if (expectNumber) {
                r.result = 5;
                return r;
            }
            expectNumber = true;
            ++i;
        } else if (c == 'N' || c == 'H') {
            r.result = 5;
            return r;
        } else {
            r.result = 2;
            return r;
        }
    }
    r.rangeList = body.substr(listStart, i - listStart);
    if (r.rangeList.empty() || expectNumber) {
        r.result = 5;
        return r;
    }
    if (i < body.size()) {  // ":" and the width
        ++i;
        if (!ReadNumber(body, i, r.hex, r.width) || i != body.size()) {
            // Tells a foreign character from a misplaced one: "<N1:2x>" gives 2, while "<N1:2,3>"
            // and a missing width give 5.
            r.result = i < body.size() && !InInputSyntax(body[i]) ? 2 : 5;
            return r;
        }
    }
    r.result = 0;
    return r;
}

// Takes the first item off the caller's list, so repeated calls until the list is empty walk
// through it: "1-5,8" gives 1 to 5 and leaves "8", which then gives 8 to 8. A bad item is removed
// as well. `hex` must be the mode found by ParseInputNStatement.
NRange NextNRange(std::string& rangeList, bool hex) {
    NRange r;
    if (rangeList.empty()) return r;
    const std::size_t comma = rangeList.find(',');
    const std::string item = rangeList.substr(0, comma);
    rangeList = comma == std::string::npos ? std::string() : rangeList.substr(comma + 1);
    std::size_t i = 0;
    if (!ReadNumber(item, i, hex, r.first)) {
        r.result = 1;
        return r;
    }
    r.last = r.first;
    if (i < item.size()) {
        if (item[i] != '-') {
            r.result = 1;
            return r;
        }
        ++i;
        if (!ReadNumber(item, i, hex, r.last) || i != item.size()) {
            r.result = 1;
            return r;
        }
    }
    r.result = 0;
    return r;
}

// Computes the output label from the input's N value: "ZONE<N+10:3>A" with 5 gives "ZONE015A". A
// missing input value, a missing ">" and a foreign character raise errors; other failures come
// back in `result` with the label unchanged. A label without "<" returns at once.
OutputNExpansion ExpandOutputNStatement(std::string_view label, bool singleStatement, int clauseNumber,
                                        int inputNValue, std::string_view ruleLabel) {
    OutputNExpansion r;
    r.label = std::string(label);
    const std::size_t open = label.find('<');
    if (open == std::string_view::npos) return r;
    const std::string place =
        "for Rule [" + std::string(ruleLabel) + "](" + std::to_string(clauseNumber) + ")";
    // Zero stands for no N value on the left side.
    if (inputNValue == 0)
        RaiseRuleError(code::kNStatementNeedsInput,
                       "N statement on Right side requires N statement on Left side " + place);
    const std::size_t close = label.find('>', open + 1);
    if (close == std::string_view::npos)
        RaiseRuleError(code::kUnterminatedNStatement, "N statement is not terminated with '>' " + place);
    std::string suffix(label.substr(close + 1));
    // With `singleStatement` set, a further "<" is let through and stays in the suffix unexpanded.
    if (!singleStatement && suffix.find('<') != std::string::npos) {
        r.result = 3;
        return r;
    }
    const std::string body = WithoutBlanks(label.substr(open + 1, close - open - 1));
    for (char c : body) {
        const bool inSyntax = c == 'N' || c == 'H' || c == '+' || c == '-' || c == '%' || c == '*' ||
                              c == ':' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
        if (!inSyntax) RaiseRuleError(code::kBadNStatement, "Invalid N statement format " + place);
    }
    std::size_t i = 0;
    if (i >= body.size() || (body[i] != 'N' && body[i] != 'H')) {
        r.result = 5;
        return r;
    }
    r.hex = body[i] == 'H';
    ++i;
    // 64 bits wide so that the product of two int values can't overflow before the range tests
    // below.
    long long value = inputNValue;
    if (i < body.size() && (body[i] == '+' || body[i] == '-' || body[i] == '%' || body[i] == '*')) {
        const char op = body[i++];
        int operand = 0;
        // The operand follows the statement's own mode: "<H+10>" with 5 adds 16 and gives "15",
        // which is 21 in hexadecimal.
        if (!ReadNumber(body, i, r.hex, operand)) {
            r.result = 5;
            return r;
        }
        if (op == '+')
            value += operand;
        else if (op == '-')
            value -= operand;
        else
            value *= operand;
    }
    if (i < body.size()) {
        if (body[i] != ':') {
            r.result = 5;
            return r;
        }
        ++i;
        if (!ReadNumber(body, i, r.hex, r.width) || i != body.size()) {
            r.result = 5;
            return r;
        }
    }
    // A negative value has its own result, so callers can tell 5 minus 9 from a malformed
    // statement. Both range tests must precede the cast to int.
    if (value < 0) {
        r.result = 6;
        return r;
    }
    if (value > kMaxNValue) {
        r.result = 5;
        return r;
    }
    r.label =
        std::string(label.substr(0, open)) + FormatNValue(static_cast<int>(value), r.width, r.hex) + suffix;
    r.result = 0;
    return r;
}

}  // namespace qor::rules
