// Labels of messages, clips and libraries: cleaning and uniqueness.
#include <gtest/gtest.h>

#include "audio/AudioFixture.h"
#include "audio/AudioLabel.h"

namespace qor::audio {
namespace {

TEST(AudioLabelTest, CleaningReplacesEveryUnwantedCharacter) {
    struct Case {
        const char* typed;
        LabelKind kind;
        const char* shown;
    };
    // The kind matters only for slashes and backslashes here: a message label keeps them, while
    // clip and library labels get underscores. Double quotes stay, dots pass through, and
    // apostrophes and backquotes turn into dots.
    const Case cases[] = {
        {"Fire alarm #1*", LabelKind::Message, "Fire_alarm_@1@"},
        {"a<b>c{d}e%f`g", LabelKind::Message, "a(b)c(d)e@f.g"},
        {"O'Brien's", LabelKind::Message, "O.Brien.s"},
        {"say \"hi\"", LabelKind::Message, "say_\"hi\""},
        {"a/b\\c", LabelKind::Message, "a/b\\c"},
        {"a/b\\c", LabelKind::Clip, "a_b_c"},
        {"../up", LabelKind::Library, ".._up"},
    };
    for (const auto& c : cases) EXPECT_EQ(CleanLabel(c.typed, c.kind), c.shown) << c.typed;
    EXPECT_EQ(LabelKindOf("Audio Label"), LabelKind::Message);
    EXPECT_EQ(LabelKindOf("Library Label"), LabelKind::Library);
    EXPECT_EQ(LabelKindOf("Sound Clip Label"), LabelKind::Clip);
    // A column name that is not recognised falls back to Clip, the kind with the stricter slash
    // rule.
    EXPECT_EQ(LabelKindOf("anything"), LabelKind::Clip);
    EXPECT_EQ(MaxLabelLength(LabelKind::Message), 40);
    EXPECT_EQ(MaxLabelLength(LabelKind::Clip), 18);
}

// Supplies both folders to every check, so a test states only what varies: the kind, the label
// being edited (`old`) and, for clips, the library searched.
class LabelInUseTest : public ::testing::Test {
  protected:
    test::AudioInstallation inst;
    LabelCheck Check(LabelKind kind, std::string old = {}, std::string library = {}) {
        return {kind, inst.folders.global, inst.folders.work, std::move(old), std::move(library)};
    }
};

TEST_F(LabelInUseTest, MessageLabelsAreUniqueOverTheWholeProject) {
    // Two units with different labels, so the name tested next is found in the second unit
    // although the check mentions no cabinet or slot.
    inst.AddModule(1, 5, "A", 0, 4);
    inst.AddModule(2, 7, "B", 0, 4);
    EXPECT_EQ(CheckLabel(Check(LabelKind::Message), "Msg_2_7_3"), LabelVerdict::InUse);
    EXPECT_EQ(CheckLabel(Check(LabelKind::Message), "msg_2_7_3"), LabelVerdict::Ok);  // exact comparison
    // An edit that leaves the label as it was must not collide with its own row.
    EXPECT_EQ(CheckLabel(Check(LabelKind::Message, "Msg_2_7_3"), "Msg_2_7_3"), LabelVerdict::Ok);
    EXPECT_EQ(CheckLabel(Check(LabelKind::Message), ""), LabelVerdict::Blank);
    // Quotes and separators are values, never part of a statement.
    EXPECT_EQ(CheckLabel(Check(LabelKind::Message), "x' OR '1'='1"), LabelVerdict::Ok);
    EXPECT_EQ(CheckLabel(Check(LabelKind::Message), "a\";--"), LabelVerdict::Ok);
    // The units hold messages 1 to 4, so this one takes number 5. Finding it afterwards shows that
    // quotes, semicolon and apostrophe are stored and compared literally.
    SoundStore(inst.folders).NewMessage({1, 5, "A"}, 5, "say \"hi\"; x'y");
    EXPECT_EQ(CheckLabel(Check(LabelKind::Message), "say \"hi\"; x'y"), LabelVerdict::InUse);
}

TEST_F(LabelInUseTest, ClipAndLibraryLabelsIgnoreCaseWithinTheirScope) {
    SoundStore store(inst.folders);
    store.NewLibrary("Alarms");
    store.NewLibrary("Other");
    store.NewClip("Alarms", "Bell");
    EXPECT_EQ(CheckLabel(Check(LabelKind::Library), "ALARMS"), LabelVerdict::InUse);
    // The ignored case does not turn the label's own row into a clash: `old` exempts it here as it
    // does for messages.
    EXPECT_EQ(CheckLabel(Check(LabelKind::Library, "Alarms"), "Alarms"), LabelVerdict::Ok);
    EXPECT_EQ(CheckLabel(Check(LabelKind::Clip, {}, "Alarms"), "bELL"), LabelVerdict::InUse);
    EXPECT_EQ(CheckLabel(Check(LabelKind::Clip, "Bell", "Alarms"), "Bell"), LabelVerdict::Ok);
    // "Bell" is taken in Alarms but free in Other, since a clip label needs to be unique only
    // within its library.
    EXPECT_EQ(CheckLabel(Check(LabelKind::Clip, {}, "Other"), "Bell"), LabelVerdict::Ok);
    // Cleaning keeps dots, as "../up" shows above, so it is this check that has to turn away a
    // label made only of "." or "..".
    EXPECT_EQ(CheckLabel(Check(LabelKind::Clip, {}, "Alarms"), ".."), LabelVerdict::NotAFileName);
    EXPECT_EQ(CheckLabel(Check(LabelKind::Library), "."), LabelVerdict::NotAFileName);
    // The text is compared whole, including the two carriage returns that separate the sentences.
    EXPECT_EQ(LabelWarning(LabelVerdict::InUse),
              "The Label you entered is already in use!\r\rPlease try again.");
    EXPECT_EQ(LabelWarning(LabelVerdict::Blank), "The Label cannot be blank!\r\rPlease try again.");
}

}  // namespace
}  // namespace qor::audio
