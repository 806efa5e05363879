// The rules file saved whole with its backup, the size limit, the status text, the search and the
// outside editor's arguments.
#include <gtest/gtest.h>

#include "platform/fs/AtomicWrite.h"
#include "platform/fs/FileOps.h"
#include "rules/RulesText.h"
#include "support/TempDir.h"

namespace qor::rules {
namespace {

TEST(RulesTextTest, ASaveKeepsThePreviousFileAsBackupAndAnInterruptedSaveLosesNothing) {
    qor::test::TempDir dir;
    const auto file = dir.Path() / "PROJRULE.TXT";
    const auto backup = dir.Path() / "PROJRULE.BAK";
    SaveRulesText(file, "first\r\n");
    SaveRulesText(file, "second\r\n");
    EXPECT_EQ(fs::ReadTextFile(file), "second\r\n");
    EXPECT_EQ(fs::ReadTextFile(backup), "first\r\n");

    // Stopped between the backup and the swap: the rules file still holds the last saved text.
    EXPECT_THROW(SaveRulesText(file, "third\r\n", [] { throw std::runtime_error("power cut"); }),
                 std::runtime_error);
    EXPECT_EQ(fs::ReadTextFile(file), "second\r\n");
    EXPECT_EQ(fs::ReadTextFile(backup), "second\r\n");
    for (const auto& e : std::filesystem::directory_iterator(dir.Path()))
        EXPECT_TRUE(e.path() == file || e.path() == backup) << e.path();  // no temporary left behind

    // An empty text leaves only the backup.
    SaveRulesText(file, "");
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(fs::ReadTextFile(backup), "second\r\n");
}

TEST(RulesTextTest, TheSizeLimitCountsTheTextAlreadyHeld) {
    qor::test::TempDir dir;
    const auto file = dir.Path() / "big.txt";
    fs::WriteTextFileAtomic(file, std::string(30000, 'x'));
    EXPECT_TRUE(ReadRulesText(file, 34000));
    EXPECT_FALSE(ReadRulesText(file, 34001));
    EXPECT_EQ(RulesStatusText(59), "Pg: 1  Lines:59");
    EXPECT_EQ(RulesStatusText(60), "Pg: 2  Lines:60");
}

TEST(RulesTextTest, FindSearchesFromTheSelectionWithItsOptions) {
    const std::string text = "ON bell, one Bell, BELLS";
    EXPECT_EQ(FindInText(text, "bell", 0, 0, {}), 3u);
    EXPECT_EQ(FindInText(text, "bell", 3, 7, {}), 13u);
    EXPECT_EQ(FindInText(text, "bell", 3, 7, {.matchCase = true}), std::nullopt);
    EXPECT_EQ(FindInText(text, "BELL", 0, 0, {.wholeWord = true}), 3u);
    // A whole-word search with the caret at the start of a word does not find that word.
    EXPECT_EQ(FindInText(text, "ON", 0, 0, {.wholeWord = true}), std::nullopt);
    EXPECT_EQ(FindInText(text, "bell", 24, 24, {.down = false}), 19u);
    EXPECT_EQ(FindInText(text, "", 0, 0, {}), std::nullopt);
}

TEST(RulesTextTest, TheOutsideEditorGetsAnArgumentListNotAShellLine) {
    EXPECT_EQ(OutsideEditorArguments("-n \"two words\" ; rm -rf /", "/w/PROJRULE.TXT"),
              (std::vector<std::string>{"-n", "two words", ";", "rm", "-rf", "/", "/w/PROJRULE.TXT"}));
    EXPECT_EQ(OutsideEditorArguments("", "/w/P.TXT"), (std::vector<std::string>{"/w/P.TXT"}));
}

}  // namespace
}  // namespace qor::rules
