// Interleaved 2 of 5 barcodes of the worksheets.
#include "reports/Barcode.h"

#include <array>
#include <stdexcept>

namespace qor::reports {

namespace {

// The five elements of each digit, wide ones marked.
constexpr std::array<std::array<bool, 5>, 10> kPatterns{{
    {false, false, true, true, false},  // 0
    {true, false, false, false, true},  // 1
    {false, true, false, false, true},  // 2
    {true, true, false, false, false},  // 3
    {false, false, true, false, true},  // 4
    {true, false, true, false, false},  // 5
    {false, true, true, false, false},  // 6
    {false, false, false, true, true},  // 7
    {true, false, false, true, false},  // 8
    {false, true, false, true, false},  // 9
}};

// The throw keeps the result within 0 to 9, so callers can use it as an index into kPatterns
// without a check of their own.
int DigitOf(char c) {
    if (c < '0' || c > '9') throw std::invalid_argument("a barcode holds digits only");
    return c - '0';
}

// Pads with zeros on the left: Fixed(7, 3) gives "007". The length test has to come before the
// subtraction below, which is unsigned and would wrap for a number that is too long.
std::string Fixed(int value, int digits) {
    std::string text = std::to_string(value);
    if (value < 0 || static_cast<int>(text.size()) > digits)
        throw std::invalid_argument("the number " + text + " does not fit " + std::to_string(digits) +
                                    " digits of an address barcode");
    return std::string(static_cast<std::size_t>(digits) - text.size(), '0') + text;
}

}  // namespace

// Walks from the last digit so that it gets weight 3 whatever the length. For "0102003" the sum is
// 3*3 + 2*1 + 1*1 = 12, which gives '8'.
char Interleaved25CheckDigit(std::string_view digits) {
    int sum = 0;
    int weight = 3;
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
        sum += DigitOf(*it) * weight;
        // Switches between 3 and 1.
        weight = 4 - weight;
    }
    // The outer modulo turns 10 into 0 when the sum is already a multiple of ten.
    return static_cast<char>('0' + (10 - sum % 10) % 10);
}

std::string AddressBarcodeDigits(int cabinet, int dovAddress, int deviceAddress) {
    std::string digits = Fixed(cabinet, 2) + Fixed(dovAddress, 2) + Fixed(deviceAddress, 3);
    digits += Interleaved25CheckDigit(digits);
    return digits;
}

// The first digit of a pair sets the five bars and the second the five spaces between them. With
// `wide` 3 the pair "01" becomes 1,3,1,1,3,1,3,1,1,3. Empty input passes the checks and yields
// just the start and stop patterns.
std::vector<int> Interleaved25Widths(std::string_view digits, int wide) {
    if (digits.size() % 2 != 0)
        throw std::invalid_argument("Interleaved 2 of 5 encodes an even count of digits");
    if (wide < 2) throw std::invalid_argument("a wide element must be at least twice a narrow one");
    std::vector<int> widths{1, 1, 1, 1};  // start: narrow bar, space, bar, space
    // Four start elements, ten for each pair and three stop elements: 47 for eight digits.
    widths.reserve(4 + digits.size() * 5 + 3);
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        const auto& bars = kPatterns[static_cast<std::size_t>(DigitOf(digits[i]))];
        const auto& spaces = kPatterns[static_cast<std::size_t>(DigitOf(digits[i + 1]))];
        for (std::size_t e = 0; e < 5; ++e) {
            widths.push_back(bars[e] ? wide : 1);
            widths.push_back(spaces[e] ? wide : 1);
        }
    }
    widths.insert(widths.end(), {wide, 1, 1});  // stop: wide bar, narrow space, narrow bar
    return widths;
}

}  // namespace qor::reports
