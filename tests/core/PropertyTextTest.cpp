#include <gtest/gtest.h>

#include "core/PropertyText.h"

namespace qor::core {
namespace {

TDeviceXMLAgent Agent(std::initializer_list<std::pair<const char*, char>> props, const char* root = "DEV") {
    TDeviceXMLAgent a;
    for (auto [name, type] : props) a.AddProperty(name, type);
    a.RootName = root;
    return a;
}

TEST(XMLAgentTest, WritesInRegistrationOrderWithoutEscaping) {
    auto a = Agent({{"Mode", 'I'}, {"Name", 's'}, {"Level", 'x'}});
    a.SetValue("mode", "3");
    a.SetValue("NAME", "a<b>c");
    a.SetValue("Level", "-12");
    EXPECT_EQ(a.GetXML(), "<DEV><Mode>3</Mode><Name>a<b>c</Name><Level>-12</Level></DEV>");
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
    EXPECT_EQ(a.Input(), "<A>1</A>");
    a.ExtractElement("C", v);
    EXPECT_EQ(v, "");
    EXPECT_EQ(a.Input(), "<A>1</A>");
    std::int32_t n = 0;
    a.ReadInteger("A", n, 9);
    EXPECT_EQ(n, 1);
    a.ReadInteger("A", n, 9);
    EXPECT_EQ(n, 9);
}

TEST(XMLAgentTest, PropertyRegistry) {
    auto a = Agent({{"Mode", 'I'}, {"MODE", 'S'}, {"Bad", 'Q'}, {"Text", 'S'}});
    EXPECT_EQ(a.PropertyCount(), 2);
    EXPECT_EQ(a.PropertyName(0), "Mode");
    EXPECT_EQ(a.PropertyType(0), "I");
    EXPECT_EQ(a.PropertyType(1), "S");
    EXPECT_EQ(a.PropertyName(2), "");
    EXPECT_FALSE(a.PropertyExists("Bad"));
    EXPECT_EQ(a.GetValue("Unknown"), "0");
    a.SetValue("Unknown", "5");
    a.SetValue("Mode", "12abc");
    EXPECT_EQ(a.GetValue("Mode"), "0");
    a.SetValue("Mode", "2147483648");
    EXPECT_EQ(a.GetValue("Mode"), "0");
    a.ClearProperties();
    EXPECT_EQ(a.PropertyCount(), 0);
}

}  // namespace
}  // namespace qor::core
