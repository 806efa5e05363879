/*
 * Checks the small XML reader and writer behind property texts. One part registers typed
 * properties, sets or parses their values and writes them back under a root name. The other cuts
 * single elements out of a text, so each read changes what the next one sees. Many cases fix odd
 * behaviour, such as prefix matches and upper-cased tags, that a stricter parser would not share.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/PropertyText.h"

namespace qor::core {
namespace {

// Properties are added in list order, which is also the order in which GetXML writes them.
TDeviceXMLAgent Agent(std::initializer_list<std::pair<const char*, char>> props, const char* root = "DEV") {
    TDeviceXMLAgent a;
    for (auto [name, type] : props) a.AddProperty(name, type);
    a.RootName = root;
    return a;
}

TEST(XMLAgentTest, WritesInRegistrationOrderWithoutEscaping) {
    auto a = Agent({{"Mode", 'I'}, {"Name", 's'}, {"Level", 'x'}});
    // Names match without regard to case, and the output keeps the spelling given at registration.
    a.SetValue("mode", "3");
    a.SetValue("NAME", "a<b>c");
    a.SetValue("Level", "-12");
    EXPECT_EQ(a.GetXML(), "<DEV><Mode>3</Mode><Name>a<b>c</Name><Level>-12</Level></DEV>");
    // An empty root name still writes its brackets, giving "<>" and "</>" around the properties.
    a.RootName = "";
    EXPECT_EQ(a.GetXML(), "<><Mode>3</Mode><Name>a<b>c</Name><Level>-12</Level></>");
}

TEST(XMLAgentTest, ReadingQuirks) {
    struct Case {
        const char* text;
        const char* mode;  // integer property Mode
        const char* name;  // text property Name
    } cases[] = {
        {"<dev><mode>7</mode></dev>", "7", ""},
        {"<DEV><Mode>x</Mode></DEV>", "0", ""},
        {"<DEV></DEV>", "0", ""},
        {"<DEV><Name>a<b>c</Name></DEV>", "0", "a<B>c"},           // tags inside values are upper-cased
        {"<DEV><Name>li\r\nne</Name></DEV>", "0", "line"},         // line breaks vanish
        {"<X><Mode>5</Mode></X><Y><Name>n</Name></Y>", "5", "n"},  // the root is never looked at
        {"<DEV><Mode a>4</Mode><Name>v</NAME></DEV>", "4", "v"},   // anything may follow the name
        {"<DEV></Mode><Mode>4</DEV>", "0", ""},                    // close tag before the open tag
    };
    // An integer property that is absent or unreadable gives "0", while an absent text property
    // gives an empty string.
    for (const auto& c : cases) {
        auto a = Agent({{"Mode", 'I'}, {"Name", 'S'}});
        a.SetXML(c.text);
        EXPECT_EQ(a.GetValue("Mode"), c.mode) << c.text;
        EXPECT_EQ(a.GetValue("Name"), c.name) << c.text;
    }
}

TEST(XMLAgentTest, NamePrefixMatchesLongerElement) {
    // TYPE is found at the open tag of TYPEX and swallows everything up to its own close tag.
    auto a = Agent({{"TYPE", 'S'}, {"TYPEX", 'S'}}, "R");
    a.SetXML("<R><TYPEX>2</TYPEX><TYPE>1</TYPE></R>");
    // The search for TYPE stops at "<TYPEX>", takes the value from after its '>' and ends at
    // "</TYPE>", since "</TYPEX>" does not match that close tag. Nothing is then left for TYPEX.
    EXPECT_EQ(a.GetValue("TYPE"), "2</TYPEX><TYPE>1");
    EXPECT_EQ(a.GetValue("TYPEX"), "");
    EXPECT_EQ(a.Input(), "<R></R>");
}

TEST(XMLAgentTest, ExtractElementCutsAndTrims) {
    TXMLAgent a;
    a.SetXML("  <A>1</A> <B>2</B>\t");
    std::string v;
    a.ExtractElement("b", v);
    EXPECT_EQ(v, "2");
    // Cutting B out leaves a blank behind A, and trimming removes it together with the outer white
    // space.
    EXPECT_EQ(a.Input(), "<A>1</A>");
    // A missing element empties the variable, which still held "2", and leaves the text as it was.
    a.ExtractElement("C", v);
    EXPECT_EQ(v, "");
    EXPECT_EQ(a.Input(), "<A>1</A>");
    std::int32_t n = 0;
    a.ReadInteger("A", n, 9);
    EXPECT_EQ(n, 1);
    // The first read removed A from the text, so the second finds nothing and returns the default
    // 9.
    a.ReadInteger("A", n, 9);
    EXPECT_EQ(n, 9);
}

TEST(XMLAgentTest, ExtractionOrderCutsAndOddTexts) {
    // The names are read in turn from one text: each read cuts its element out and trims what is left.
    struct Case {
        const char* text;
        std::vector<const char*> names;
        std::vector<const char*> values;
        const char* left;
    } cases[] = {
        {"<R><AB>x</AB><A>y</A></R>", {"A", "AB"}, {"x</AB><A>y", ""}, "<R></R>"},  // a prefix of a tag
        {"<A>1</A><A>2</A>", {"A", "A", "A"}, {"1", "2", ""}, ""},                  // a repeated name
        {"<R><A>1</R>", {"A"}, {""}, "<R><A>1</R>"},                                // no close tag
        {"</A><A>1</A>", {"A"}, {""}, "</A><A>1</A>"},                              // close before open
        {"<A>2</A></B><B>1</B>", {"B", "A"}, {"", "2"}, "</B><B>1</B>"},
        {" <A> 1 </A>\t<B>2</B> ", {"A", "B"}, {" 1 ", "2"}, ""},  // values untrimmed, the rest trimmed
        {"<R>\r\n<A>li\r\nne</A>\n</R>", {"A"}, {"line"}, "<R></R>"},
        {"<r><a>x</a><b>abc</b></r>", {"a", "B"}, {"x", "abc"}, "<R></R>"},
        {"<A>x<b>y</A>", {"A"}, {"x<B>y"}, ""},
        {"<A></A><B>\t</B>", {"A", "B"}, {"", "\t"}, ""},
        {"<A</A>", {"A"}, {"<A"}, ""},  // an open tag without its '>' is read as the value
        {"<A x=1>v</A>", {"A"}, {"v"}, ""},
        {"<A>v</A>", {"B"}, {""}, "<A>v</A>"},
        {"ab>cd<ef>gh>i", {}, {}, "AB>cd<EF>GH>i"},  // what a '>' ends is upper-cased
    };
    for (const auto& c : cases) {
        TXMLAgent a;
        a.SetXML(c.text);
        // The order of names matters: reading A before AB makes A match the open tag of AB and
        // take both elements.
        for (std::size_t i = 0; i < c.names.size(); ++i) {
            // The old content must be overwritten even when the element is not found; a leftover
            // "stale" would show that it was not.
            std::string v = "stale";
            a.ExtractElement(c.names[i], v);
            EXPECT_EQ(v, c.values[i]) << c.text << " " << c.names[i] << " #" << i;
        }
        EXPECT_EQ(a.Input(), c.left) << c.text;
    }
}

TEST(XMLAgentTest, IntegersReadOnlyWholeDecimalNumbers) {
    struct Case {
        const char* text;
        std::int32_t value;  // 9 is the default
        const char* left;
    } cases[] = {
        {"<A>12</A>", 12, ""},        {"<A>+5</A>", 5, ""},
        {"<A>-5</A>", -5, ""},        {"<A>12x</A>", 9, ""},
        {"<A> 5</A>", 9, ""},         {"<A>+</A>", 9, ""},
        {"<A></A>", 9, ""},           {"<A>2147483647</A>", 2147483647, ""},
        {"<A>2147483648</A>", 9, ""}, {"<A>0x1F</A>", 9, ""},
        {"<B>5</B>", 9, "<B>5</B>"},  {"</A>5<A>", 9, "</A>5<A>"},
    };
    // The whole value must be a number that fits 32 bits: 2147483647 is read, and one more gives
    // the default. A sign is accepted, but blanks, trailing letters and hex are not.
    for (const auto& c : cases) {
        TXMLAgent a;
        a.SetXML(c.text);
        std::int32_t v = 0;
        // The lower-case name must still find the upper-case tag.
        a.ReadInteger("a", v, 9);
        EXPECT_EQ(v, c.value) << c.text;
        // An element is cut out even when its value is rejected, so "<A>12x</A>" leaves nothing.
        // Only an element that was not found stays in the text.
        EXPECT_EQ(a.Input(), c.left) << c.text;
    }
}

TEST(XMLAgentTest, AssignedPropertiesAreCopiesUnderTheBagsOwnRoot) {
    auto from = Agent({{"Mode", 'I'}, {"Name", 'S'}}, "FROM");
    from.SetValue("Mode", "3");
    from.SetValue("Name", "n");
    auto to = Agent({{"Old", 'I'}}, "TO");
    // Assigning replaces the existing properties, so Old disappears, but the root name TO stays.
    to.AssignProperties(from);
    // Changing either side after the assignment must not reach the other, so values are changed in
    // both directions.
    from.SetValue("Mode", "4");
    EXPECT_EQ(to.GetXML(), "<TO><Mode>3</Mode><Name>n</Name></TO>");
    to.SetValue("Name", "m");
    EXPECT_EQ(from.GetValue("Name"), "n");
    EXPECT_EQ(to.PropertyType(1), "S");
}

TEST(XMLAgentTest, PropertyRegistry) {
    auto a = Agent({{"Mode", 'I'}, {"MODE", 'S'}, {"Bad", 'Q'}, {"Text", 'S'}});
    // Two of the four registrations are refused: MODE differs from Mode only in case, and 'Q' is
    // not an accepted type. Text therefore sits at index 1.
    EXPECT_EQ(a.PropertyCount(), 2);
    EXPECT_EQ(a.PropertyName(0), "Mode");
    EXPECT_EQ(a.PropertyType(0), "I");
    EXPECT_EQ(a.PropertyType(1), "S");
    // An index past the end gives an empty name.
    EXPECT_EQ(a.PropertyName(2), "");
    EXPECT_FALSE(a.PropertyExists("Bad"));
    // An unregistered name reads as "0", so a caller cannot tell it from an integer property
    // holding zero without PropertyExists.
    EXPECT_EQ(a.GetValue("Unknown"), "0");
    a.SetValue("Unknown", "5");
    // A value that is only partly a number is not cut to 12 but reads as "0", as does the next
    // one, which is one above the 32-bit maximum.
    a.SetValue("Mode", "12abc");
    EXPECT_EQ(a.GetValue("Mode"), "0");
    a.SetValue("Mode", "2147483648");
    EXPECT_EQ(a.GetValue("Mode"), "0");
    a.ClearProperties();
    EXPECT_EQ(a.PropertyCount(), 0);
}

}  // namespace
}  // namespace qor::core
