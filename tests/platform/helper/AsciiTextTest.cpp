// ASCII case folding that does not follow the locale.
#include <gtest/gtest.h>

#include <clocale>
#include <map>
#include <string>

#include "platform/helper/AsciiText.h"

namespace qor::helper {
namespace {

TEST(AsciiTextTest, FoldsOnlyAsciiLettersWhateverTheLocale) {
    // In a Turkish locale toupper('i') is not 'I'; our folding must not care.
    std::setlocale(LC_ALL, "tr_TR.ISO-8859-9");
    EXPECT_EQ(UpperAscii("object.db"), "OBJECT.DB");
    EXPECT_EQ(UpperAscii("\xe9t\xc3\xa9"), "\xe9T\xc3\xa9");  // bytes above 127 stay as they are
    EXPECT_EQ(LowerAscii("PV_PROJ.DB"), "pv_proj.db");
    std::setlocale(LC_ALL, "C");
}

TEST(AsciiTextTest, ComparesWithoutRegardToCase) {
    struct Case {
        const char* a;
        const char* b;
        int compare;
    } cases[] = {
        {"Object.DB", "OBJECT.db", 0}, {"ab", "AC", -1}, {"abc", "AB", 1}, {"", "", 0}, {"a", "", 1}};
    for (const auto& c : cases) {
        EXPECT_EQ(CompareNoCase(c.a, c.b), c.compare) << c.a << " / " << c.b;
        EXPECT_EQ(EqualsNoCase(c.a, c.b), c.compare == 0) << c.a << " / " << c.b;
    }
    EXPECT_FALSE(EqualsNoCase("\xC3\x84.DB", "\xC3\xA4.DB"));  // Ä and ä are different names
    EXPECT_FALSE(EqualsNoCase("[", "{"));                      // differ by 0x20 but are no letters
    EXPECT_TRUE(StartsWithNoCase("TAV_WORK", "tav_"));
    EXPECT_FALSE(StartsWithNoCase("TA", "tav_"));
    EXPECT_TRUE(EndsWithNoCase("object.db", ".DB"));
    EXPECT_FALSE(EndsWithNoCase("db", ".DB"));
    std::map<std::string, int, LessNoCase> m{{"Alpha", 1}};
    EXPECT_EQ(m.count("ALPHA"), 1u);
}

}  // namespace
}  // namespace qor::helper
