// A stored text on its way into panel bytes that the code page cannot hold, named with what holds it.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/TextOutsideCodePage.h"
#include "platform/helper/MessageList.h"

namespace qor::core {
namespace {

const std::string kHan = "\xE4\xB8\xAD", kFire = "\xF0\x9F\x94\xA5";
const std::string kChoose =
    ", or choose in Configure > Project a Market Place or Primary Language whose code page shows ";

// Each way a text reaches the converter, and the one wording each gives: the characters it cannot hold
// quoted (or only counted, for a text never shown), bytes that are no characters, the entry of a message
// list, and a code page the converter does not know.
TEST(TextOutsideCodePageTest, EachRefusalNamesItsHolderTheCharactersAndHowToGoOn) {
    struct Case {
        const char* what;
        std::function<std::string()> convert;
        std::string named;
    };
    const TextHolder cabinet{"label", "Cabinet 3"};
    const std::vector<Case> cases = {
        {"one character", [&] { return TextInCodePage("ANNEX " + kHan, "CP1252", [&] { return cabinet; }); },
         "The label \"ANNEX " + kHan + "\" of Cabinet 3: \"" + kHan +
             "\" cannot be shown in the project's code page (CP1252). Change the label" + kChoose + "it."},
        {"two characters",
         [&] { return TextInCodePage(kHan + "x" + kFire + kHan, "CP1252", [&] { return cabinet; }); },
         "The label \"" + kHan + "x" + kFire + kHan + "\" of Cabinet 3: \"" + kHan + "\" and \"" + kFire +
             "\" cannot be shown in the project's code page (CP1252). Change the label" + kChoose + "them."},
        {"a text never shown",
         [&] {
             return TextInCodePage("12" + kHan + kFire, "CP1252", [] {
                 return TextHolder{"CMS Account Number", "the account \"A\"", true};
             });
         },
         "The CMS Account Number of the account \"A\": 2 characters cannot be shown in the project's code "
         "page "
         "(CP1252). Change the CMS Account Number" +
             kChoose + "them."},
        {"bytes that are no characters",
         [&] { return TextInCodePage("DOOR\xFF", "CP1252", [&] { return cabinet; }); },
         "The label \"DOOR\\xFF\" of Cabinet 3 holds bytes that are no characters. Change the label."},
        {"an entry of a message list",
         [&] {
             return NamingTextHolder(
                 [] {
                     return TextHolder{"message", ObjectOwner(1, 4, 12, "HALL")};
                 },
                 [&] {
                     std::vector<std::uint8_t> data;
                     helper::ConvertQTavMessageListToData(data, {"", "UP " + kHan, "", ""}, "CP1252");
                     return std::string(data.begin(), data.end());
                 });
         },
         "The Location Text \"UP " + kHan +
             "\" of the message of the object \"HALL\" at Cabinet 1, Slot 4, " + "Device 12: \"" + kHan +
             "\" cannot be shown in the project's code page (CP1252). Change the " + "Location Text" +
             kChoose + "it."},
        {"a code page the converter does not know",
         [&] { return TextInCodePage("ANNEX " + kHan, "CP99999", [&] { return cabinet; }); },
         "The label of Cabinet 3 cannot be written: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            c.convert();
            ADD_FAILURE() << "converted";
        } catch (const ETextOutsideCodePage& e) {
            if (c.named.ends_with(": "))
                EXPECT_EQ(std::string(e.what()).rfind(c.named, 0), 0u) << e.what();
            else
                EXPECT_EQ(std::string(e.what()), c.named);
        }
    }
    // What the code page holds passes as its bytes, ASCII as it is; and a refusal named once keeps its words
    // through an outer holder.
    EXPECT_EQ(TextInCodePage("Caf\xC3\xA9", "CP1252", [&] { return cabinet; }), "Caf\xE9");
    EXPECT_NO_THROW(RequireInCodePage("PLAIN", "CP99999", [&] { return cabinet; }));
    try {
        NamingTextHolder(
            [] {
                return TextHolder{"outer", "nothing"};
            },
            [&] { return TextInCodePage(kHan, "CP1252", [&] { return cabinet; }); });
        ADD_FAILURE();
    } catch (const ETextOutsideCodePage& e) {
        EXPECT_EQ(std::string(e.what()).rfind("The label \"" + kHan + "\" of Cabinet 3: ", 0), 0u)
            << e.what();
    }
}

}  // namespace
}  // namespace qor::core
