#include <gtest/gtest.h>

#include <string>

#include "core/TypedText.h"

namespace qor::core {
namespace {

// What each code page keeps of typed text, and the length it counts; every character it cannot hold is
// named, in the order they came, one outside the basic plane too.
TEST(TypedTextTest, KeepsWhatTheCodePageHoldsAndNamesEveryCharacterItCannot) {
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
                  "ABC", "\xE4\xB8\xAD\xD7\xA9", 3},
             Case{"CP1252",
                  "AB\xE4\xB8\xAD\xC3\xA9\xF0\x9F\x98\x80"
                  "C",
                  "AB\xC3\xA9"
                  "C",
                  "\xE4\xB8\xAD\xF0\x9F\x98\x80", 4},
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

// Several characters refused by one change are each named once, in the order they came.
TEST(TypedTextTest, TheRefusalNamesEveryCharacterOnce) {
    EXPECT_EQ(
        UnholdableCharacterMessage("\xE4\xB8\xAD\xF0\x9F\x98\x80\xE4\xB8\xAD", "CP1252"),
        "The characters \"\xE4\xB8\xAD\" and \"\xF0\x9F\x98\x80\" cannot be shown in the project's code "
        "page (CP1252) and were not accepted.");
    EXPECT_EQ(UnholdableCharacterMessage("\xE4\xB8\xAD\xD7\xA9\xF0\x9F\x98\x80", "CP1252"),
              "The characters \"\xE4\xB8\xAD\", \"\xD7\xA9\" and \"\xF0\x9F\x98\x80\" cannot be shown in the "
              "project's code page (CP1252) and were not accepted.");
}

// The tab and the line ends a one-line field refuses, told and shown in the user's words: a carriage
// return with its line feed is one line break.
TEST(TypedTextTest, TabsAndLineEndsAreToldInTheUsersWords) {
    struct Case {
        std::string text;
        std::string told;
        std::string shown;
    };
    for (const Case& c : {
             Case{"\t", "A tab was not accepted: this field holds one line of text.", "<tab>"},
             Case{"A\tB\nC\r\nD",
                  "A tab and 2 line breaks were not accepted: this field holds one line of text.",
                  "A<tab>B<line break>C<line break>D"},
             Case{"\r\r\x07\x07",
                  "2 line breaks and 2 control characters were not accepted: this field holds "
                  "one line of text.",
                  "<line break><line break><control character><control character>"},
             Case{"\t\t\n\x1b",
                  "2 tabs, a line break and a control character were not accepted: this field "
                  "holds one line of text.",
                  "<tab><tab><line break><control character>"},
             Case{"PLAIN \xC3\xA9", "", "PLAIN \xC3\xA9"},
         }) {
        SCOPED_TRACE(c.shown);
        std::string refused;
        for (char ch : c.text)
            if (IsOneLineRefused(std::string_view(&ch, 1))) refused += ch;
        EXPECT_EQ(OneLineRefusalMessage(refused), c.told);
        EXPECT_EQ(ShownWithLineEnds(c.text), c.shown);
        EXPECT_EQ(HoldsOneLineRefused(c.text), !c.told.empty());
    }
}

// A refused text is quoted by its first line, and of that by its first characters: a paste of pages is told
// in a line, whatever it held.
TEST(TypedTextTest, ARefusedTextIsQuotedByItsFirstLineOnly) {
    const std::string forty(40, 'X');
    struct Case {
        std::string refused;
        std::string quoted;
    };
    for (const Case& c : {Case{"GH", "\"GH\""}, Case{"", "\"\""}, Case{forty, "\"" + forty + "\""},
                          Case{forty + "Y", "\"" + forty + "\u2026\""},
                          Case{"LINE1\r\nLINE2", "\"LINE1\u2026\""}, Case{"\nLINE2", "\"\u2026\""},
                          // Characters, not bytes, are counted, and none is cut in two.
                          Case{std::string(39, 'A') + "\xE4\xB8\xAD\xE4\xB8\xAD",
                               "\"" + std::string(39, 'A') + "\xE4\xB8\xAD\u2026\""}}) {
        EXPECT_EQ(Quoted(c.refused), c.quoted) << c.refused;
    }
    // 100 kB pasted: one line of the message names it.
    const std::string pasted = std::string(100000, 'Z') + "\n" + std::string(1000, 'Q');
    const std::string cut = CutTextMessage(8, pasted);
    EXPECT_LT(cut.size(), 200u);
    EXPECT_EQ(cut.find('\n'), std::string::npos);
    // Of many characters the code page cannot hold, the first few are named and the others counted.
    std::string han;
    for (char32_t c = 0x4E00; c < 0x4E00 + 500; ++c)
        han += std::string{static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
                           static_cast<char>(0x80 | (c & 0x3F))};
    const std::string told = UnholdableCharacterMessage(han, "CP1252");
    EXPECT_LT(told.size(), 300u) << told;
    EXPECT_NE(told.find("and 492 others"), std::string::npos) << told;
}

}  // namespace
}  // namespace qor::core
