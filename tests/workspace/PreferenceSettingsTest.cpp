/*
 * Exercises loading and saving the values of the preferences dialog, which live in two places: the
 * installation's shared preferences, reached through TPreference, and the user's own TAV.INI,
 * which holds the rules editor. The tests set up one side, pass a value object through Load and
 * Save, and read the other side directly. A last test needs no installation and covers the font
 * grid's numbering and the removal of the saved form placements.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "WorkspaceFixture.h"
#include "core/Preferences.h"
#include "workspace/PreferenceSettings.h"

namespace qor::workspace {
namespace {

// userIni takes its path from home, so home must stay declared before it.
struct PreferenceSettingsTest : ::testing::Test {
    test::WorkspaceInstallation ws;
    qor::test::TempDir home;
    ini::IniFile userIni{home / "TAV.INI"};
    core::TPreference prefs;
};

TEST_F(PreferenceSettingsTest, MissingPreferencesShowTheDialogsDefaults) {
    // AfterRuleSpecial itself is missing here, and this older-style switch alone makes it load as
    // 1. Further down a stored 2 is loaded as it is, so the preference wins over the switch once
    // it exists.
    prefs.SetBoolPreference("AutoConvertAfterCompile", true);
    prefs.SetIntPreference("ChangedPseudoColor", 0);
    auto v = PreferenceSettings(userIni).Load();
    EXPECT_EQ(v.Choice("AfterRuleSpecial"), 1);  // "Auto convert all Q-CPU Databases"
    EXPECT_EQ(v.Choice("DOVLabels"), 0);
    EXPECT_EQ(v.Choice("AutoContinueNextModule"), 0);
    // The lists differ in what a missing preference means: the two above fall back to their first
    // item, this one to no item at all.
    EXPECT_EQ(v.Choice("UpdateMicroCode"), -1);  // no item chosen
    EXPECT_EQ(v.changedPseudoColor, 0);          // black
    EXPECT_FALSE(v.Flag("FillRails"));
    EXPECT_TRUE(v.useDefaultEditor);

    prefs.SetIntPreference("AfterRuleSpecial", 2);
    EXPECT_EQ(PreferenceSettings(userIni).Load().Choice("AfterRuleSpecial"), 2);
}

TEST_F(PreferenceSettingsTest, OkWritesEveryPreferenceAndOnlyAUsableEditor) {
    PreferenceSettings settings(userIni);
    auto v = settings.Load();
    v.flags["FillRails"] = true;
    // Put in under an upper-case key and read back below in mixed case: the letter case of a
    // flag's name must not matter on the way through Save.
    v.flags["AUTOCONFIGPARLON"] = true;
    v.choices["UpdateMicroCode"] = 2;
    v.defaultComPort = "Com2";
    v.defaultBaudRate = "9600";
    v.useDefaultEditor = false;
    // No file exists under this path. Save then drops the parameters along with the program, so
    // "-x" is not left behind on its own.
    v.rulesEditor = {"/no/such/editor", "-x"};
    settings.Save(v);
    EXPECT_TRUE(prefs.GetBoolPreference("FillRails"));
    EXPECT_TRUE(prefs.GetBoolPreference("AutoConfigParlon"));
    EXPECT_FALSE(prefs.GetBoolPreference("LowBattery"));
    EXPECT_EQ(prefs.GetIntPreference("UpdateMicroCode"), 2);
    EXPECT_EQ(prefs.GetPreference("UserDefaultComPort"), "Com2");
    EXPECT_EQ(prefs.GetPreference("UserDefaultBaudRate"), "9600");
    EXPECT_EQ(ReadRulesEditorChoice(userIni).program, "");  // a missing program is not stored
    EXPECT_EQ(ReadRulesEditorChoice(userIni).parameters, "");

    const auto editor = home / "editor";
    // The temporary stream closes at the end of this statement, so the file is complete before it
    // is made executable. Without the execute permission it would not stand for a usable editor.
    std::ofstream(editor) << "#!/bin/sh\n";
    ::chmod(editor.c_str(), 0755);
    v.rulesEditor = {editor.string(), "-x"};
    v.defaultComPort.clear();  // nothing chosen: the stored port stays
    settings.Save(v);
    EXPECT_EQ(prefs.GetPreference("UserDefaultComPort"), "Com2");
    // A second IniFile on the same path reads what reached the disk, not what userIni may still
    // hold in memory.
    EXPECT_EQ(ReadRulesEditorChoice(ini::IniFile(home / "TAV.INI")).program, editor.string());
    // The choice is the user's own: the installation's shared table does not hold it.
    EXPECT_EQ(prefs.GetPreference("RulesEditor"), "");
    EXPECT_FALSE(settings.Load().useDefaultEditor);
}

TEST(PreferenceListsTest, FontGridAndPlacementReset) {
    // The arguments are column, then row, in a grid 32 columns wide that starts at character 33.
    // Column 27 of row 6 gives 33 + 6 * 32 + 27 = 252, the last one; the cells after it give 0.
    EXPECT_EQ(FontGridCharacter(0, 0), 33);
    EXPECT_EQ(FontGridCharacter(31, 6), 0);  // the last four cells of row 7 stay empty
    EXPECT_EQ(FontGridCharacter(27, 6), 252);
    EXPECT_EQ(FontGridCharacter(28, 6), 0);
    qor::test::TempDir dir;
    // With no file to remove the answer is false, which tells this case apart from the removal
    // below.
    EXPECT_FALSE(ResetFormPlacements(dir / "FORMS.INI"));
    std::ofstream(dir / "FORMS.INI") << "[TfmX]\n";
    EXPECT_TRUE(ResetFormPlacements(dir / "FORMS.INI"));
    EXPECT_FALSE(std::filesystem::exists(dir / "FORMS.INI"));
}

}  // namespace
}  // namespace qor::workspace
