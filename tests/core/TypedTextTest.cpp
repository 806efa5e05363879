#include <gtest/gtest.h>

#include <string>

#include "core/TypedText.h"

namespace qor::core {
namespace {

// What each code page keeps of typed text, and the length it counts.
TEST(TypedTextTest, KeepsWhatTheCodePageHoldsAndNamesTheFirstCharacterItCannot) {
    struct Case {
        const char* codePage;
        std::string typed;
        std::string kept;
        std::string refused;
        std::size_t length;
    };
    for (const Case& c : {
             Case{"CP1252", "Caf\xC3\xA9", "Caf\xC3\xA9", "", 4},
             Case{"CP1252",
                  "A\xE4\xB8\xAD"
                  "B\xD7\xA9"
                  "C",
                  "ABC", "\xE4\xB8\xAD", 3},
             Case{"CP1255",
                  "\xD7\xA9"
                  "A",
                  "\xD7\xA9"
                  "A",
                  "", 2},
             Case{"CP932",
                  "\xE4\xB8\xAD"
                  "A",
                  "\xE4\xB8\xAD"
                  "A",
                  "", 3},
             Case{"CP1252", "", "", "", 0},
         }) {
        const HeldText held = HoldInCodePage(c.typed, c.codePage);
        EXPECT_EQ(held.kept, c.kept) << c.codePage << " " << c.typed;
        EXPECT_EQ(held.refused, c.refused) << c.codePage << " " << c.typed;
        EXPECT_EQ(held.length, c.length) << c.codePage << " " << c.typed;
    }
}

// The limit counts the code page's bytes: a double-byte character takes two.
TEST(TypedTextTest, TheProblemNamesTheCharacterOrTheLimit) {
    EXPECT_EQ(TypedTextProblem("ABCD", 4, "CP1252"), "");
    EXPECT_EQ(TypedTextProblem("ABCDE", 4, "CP1252"),
              "The text is too long: this field holds at most 4 characters. The change was not accepted.");
    EXPECT_EQ(TypedTextProblem("AB\xE4\xB8\xAD", 4, "CP932"), "");
    EXPECT_NE(TypedTextProblem("ABC\xE4\xB8\xAD", 4, "CP932"), "");
    EXPECT_EQ(
        TypedTextProblem("A\xE4\xB8\xAD", 40, "CP1252"),
        "The character \"\xE4\xB8\xAD\" cannot be shown in the project's code page (CP1252) and was not "
        "accepted.");
}

}  // namespace
}  // namespace qor::core
