// The user-interface configuration: the structure tree laid out depth-first with its alignment gaps and
// absolute addresses, its refusal of bad structure indexes and cycles, and the CPU image's section with
// the header's fields in one and two languages.
#include <gtest/gtest.h>

#include <sstream>

#include "UserInterfaceFixture.h"
#include "paneldb/cpuimage/UIConfigHeader.h"

namespace qor::paneldb::test {
namespace {

// The address given to the first byte of an image. Its low half is zero, so the low half of an
// address in the small images below is the offset itself: 00 40 00 06 points at offset 6.
constexpr std::uint32_t kHeaderBase = 0x00400000;

// The position in `contents` becomes the structure index that entries refer to, with index 0 as
// the top structure.
std::vector<std::unique_ptr<core::T_RELOCOBJ>> Objects(const std::vector<Bytes>& contents) {
    std::vector<std::unique_ptr<core::T_RELOCOBJ>> objects;
    for (const Bytes& c : contents) objects.push_back(std::make_unique<core::T_RELOCOBJ>(c));
    return objects;
}

// Returns the written image as bytes; an exception from WriteStructs passes through to the caller.
// The string is kept in a variable because both iterators must come from the same one.
Bytes Structs(const std::vector<Bytes>& contents) {
    std::stringstream s(std::ios::in | std::ios::out | std::ios::binary);
    WriteStructs(Objects(contents), kHeaderBase, s);
    const std::string b = s.str();
    return {b.begin(), b.end()};
}

// Only the data of a record reaches the image, not its kind, name or lengths. Structure 0 fills
// offsets 0 to 4, so 1 starts at 6 after a fill byte and ends at 14; 2 stands at 16 (0x10) and 3
// at 18 (0x12). The last block gets no fill after it, and an entry with index 0 stays four zero
// bytes.
TEST(UIStructsTest, StructuresFollowDepthFirstAtEvenOffsetsWithAbsoluteAddresses) {
    // 0 (5 bytes) names 1; 1 (9 bytes) names 2 and 3; 2 (1 byte); 3 (6 bytes) names nothing.
    const Bytes image =
        Structs({Join({Record(1, "a", {0xA0}), Entry("p", 1)}),
                 Join({Record(1, "b", {0xB0}), Entry("p", 2), Entry("q", 3)}), Record(1, "c", {0xC0}),
                 Join({Record(1, "d", {0xD0, 0xD1}), Entry("none", 0)})});
    const Bytes expected = Join({{0xA0},
                                 {0x00, 0x40, 0x00, 0x06},
                                 {0x00},  // 0, a fill byte
                                 {0xB0},
                                 {0x00, 0x40, 0x00, 0x10},
                                 {0x00, 0x40, 0x00, 0x12},
                                 {0x00},  // 1
                                 {0xC0},
                                 {0x00},                      // 2
                                 {0xD0, 0xD1, 0, 0, 0, 0}});  // 3
    EXPECT_EQ(image, expected);

    // A structure named twice is not a cycle: each place gets its own copy.
    const Bytes twice = Structs({Join({Entry("p", 1), Entry("q", 1)}), Record(1, "x", {0x77, 0x78})});
    // The top structure is eight bytes, so the first copy starts at 0x08. The copy is two bytes
    // long and needs no fill, which puts the second at 0x0A.
    EXPECT_EQ(twice, (Bytes{0x00, 0x40, 0x00, 0x08, 0x00, 0x40, 0x00, 0x0A, 0x77, 0x78, 0x77, 0x78}));
}

TEST(UIStructsTest, AnIndexBeyondTheListOrACycleStopsTheBuild) {
    struct Case {
        const char* what;
        std::vector<Bytes> contents;
        // The index the error message must report: the one that could not be followed, not the
        // structure that names it.
        std::uint32_t index;
    };
    // In the first case structure 1 names 5 in a list of two. In the second the path is 0, 1, 2
    // and back to 1, so 1 is reported. With an empty list the top structure itself is what is
    // missing, hence index 0.
    const std::vector<Case> cases = {
        {"beyond the list", {Entry("p", 1), Entry("q", 5)}, 5},
        // 0 names no structure: a way back can only lead to a structure below the top.
        {"back to one above",
         {Entry("p", 1), Entry("q", 2), Join({Record(1, "x", {1}), Entry("back", 1)})},
         1},
        {"to itself", {Entry("p", 1), Entry("self", 1)}, 1},
        {"no structures at all", {}, 0},
    };
    for (const Case& c : cases) {
        try {
            Structs(c.contents);
            // Reached only when nothing was thrown. It does not end the test, so the remaining
            // cases still run.
            ADD_FAILURE() << c.what << ": written";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), "Invalid Structs index (" + std::to_string(c.index) +
                                                 ") detected by UIConfigHeader.WriteToOutput()")
                << c.what;
        }
    }
}

// Brings in the suite's installation and tables; the tests above work on images in memory and do
// without it.
class UIConfigHeaderTest : public UserInterfaceFixture {};

TEST_F(UIConfigHeaderTest, TheCpuSectionInOneAndTwoLanguages) {
    const std::string version = "09.00.00";
    AddImages(7, version, SampleImages());
    // The two rows work as a chain: the version leads to map 9, and map 9 with LOID 7 gives the
    // message range 1 to 50. That is why text 60 below must not appear in the image.
    AddMls("VersionAlias.DB", {{"UI Version", version}, {"Translate Map", 9}});
    AddMls("MsgIDMap.DB",
           {{"Translate Map", 9}, {"LOID", 7}, {"Lower Msg ID Range", 1}, {"Upper Msg ID Range", 50}});
    AddText(4, 7, 1033, 1, "Fire");
    AddText(4, 7, 1033, 2, "Trouble");
    AddText(4, 7, 1033, 60, "Outside the layout's range");
    AddText(4, 7, 3084, 1, "Feu");
    // The only display row, and it belongs to cabinet 1. The last check of this test relies on
    // cabinet 2 having none.
    qor::test::AppendRow("TAV_WORK", "DOV.DB",
                         {{"Cabinet Number", 1},
                          {"Slot Position", 1},
                          {"Function Flag", "A"},
                          {"Rail Segment", 1},
                          {"DOV Type", "Q-LCD"},
                          {"DOV Address", 32},
                          {"Param 1", 0}});
    // Both passes read the same tables and name the same second language, so the flag alone
    // decides whether that language is written.
    for (bool bilingual : {false, true}) {
        SCOPED_TRACE(bilingual);
        const auto market = Market(1033, 3084);
        const core::UICommonSettings settings{.projectName = "PLANT",
                                              .marketplace = market.get(),
                                              .bilingual = bilingual,
                                              .primaryLGID = 1033,
                                              .secondaryLGID = 3084,
                                              .loid = 7};
        const core::T_UICommonData common(settings, version);
        TCpuBuild build;
        build.cabinet = 1;
        build.uiVersion = version;
        // The build holds only a pointer, as do the settings for the market, so `market` and
        // `common` are declared first and outlive the build.
        build.commonData = &common;
        TSectionStream stream;
        EXPECT_EQ(TUserInterfaceSection().Build(build, kHeaderBase, stream), 0u);
        const Bytes& image = stream.Bytes();

        // The structures: the top one names structure 1 at 34, which names structure 2 after a fill byte.
        EXPECT_EQ(U32At(image, Field("MainMenu")), kHeaderBase + 34);
        // Structure 1 is 0x4D at 34 and an address at 35 to 38. Offset 39 is then the fill byte,
        // and the three bytes of structure 2 lie at 40 to 42.
        EXPECT_EQ(image.at(34), 0x4D);
        EXPECT_EQ(U32At(image, 35), kHeaderBase + 40);
        EXPECT_EQ(image.at(39), 0);
        EXPECT_EQ(Bytes(image.begin() + 40, image.begin() + 43), (Bytes{0x21, 0x22, 0x23}));

        // The three parts of "09.00.00" take one byte each: 0x09, 0x00, 0x00.
        EXPECT_EQ(U32At(image, Field("Version")), 0x090000u);
        EXPECT_EQ(NameAt(image, Follow(image, kHeaderBase, Field("Language1"))), "English (United States)");
        core::T_UIDisplayData* display = common.FindDisplayData(1);
        // Fatal on purpose, since the pointer is dereferenced on the next line.
        ASSERT_NE(display, nullptr);
        const Bytes font = FontBytes(display->FontTable());
        const std::size_t fontAt = Follow(image, kHeaderBase, Field("FontTable"));
        EXPECT_EQ(Bytes(image.begin() + static_cast<std::ptrdiff_t>(fontAt),
                        image.begin() + static_cast<std::ptrdiff_t>(fontAt + font.size())),
                  font);
        // The table holds just the two texts within the range, in the order of their IDs.
        EXPECT_EQ(TextsAt(image, kHeaderBase, Follow(image, kHeaderBase, Field("TextStringTable1"))),
                  (std::vector<std::string>{"Fire", "Trouble"}));
        // A single-byte font: the count of translation words as it is, then the 256-byte character map.
        const std::size_t translation = Follow(image, kHeaderBase, Field("DBTranslation"));
        const core::T_WORDArray& words = display->UsedChars();
        ASSERT_EQ(words.GetCount(), 128);
        EXPECT_EQ(U16At(image, translation), 128);
        // Comparing up to the end of the image also shows that the translation is the last block,
        // with nothing after it. The 128 words make the 256 bytes that follow the two-byte count.
        EXPECT_EQ(Bytes(image.begin() + static_cast<std::ptrdiff_t>(translation + 2), image.end()),
                  Bytes(words.Data(), words.Data() + words.Count()));
        if (bilingual) {
            EXPECT_EQ(image.at(Field("Bilingual")), 1);
            EXPECT_EQ(NameAt(image, Follow(image, kHeaderBase, Field("Language2"))), "French (Canada)");
            EXPECT_EQ(TextsAt(image, kHeaderBase, Follow(image, kHeaderBase, Field("TextStringTable2"))),
                      (std::vector<std::string>{"Feu"}));
        } else {
            // The fields of the second language keep what the image holds.
            EXPECT_EQ(image.at(Field("Bilingual")), 0xEE);
            // SampleImages fills these bytes with 0xEE, so a field nobody wrote reads 0xEEEEEEEE
            // and cannot be mistaken for one set to zero.
            EXPECT_EQ(U32At(image, Field("Language2")), 0xEEEEEEEEu);
            EXPECT_EQ(U32At(image, Field("TextStringTable2")), 0xEEEEEEEEu);
        }
    }

    // A cabinet no display data serves stops the build.
    const auto market = Market(1033, 3084);
    // The structures and texts for this version are still in the tables, so the cabinet number is
    // what makes this build fail.
    const core::T_UICommonData common({.marketplace = market.get(), .primaryLGID = 1033, .loid = 7}, version);
    TCpuBuild build;
    build.cabinet = 2;
    build.uiVersion = version;
    build.commonData = &common;
    TSectionStream stream;
    EXPECT_THROW(TUserInterfaceSection().Build(build, kHeaderBase, stream), std::runtime_error);
}

}  // namespace
}  // namespace qor::paneldb::test
