/*
 * Checks how preferences are stored in the NEWPREFS.DB table and converted when read. The tests
 * write through the setters, or put bytes straight into the table, and read back through the text,
 * boolean and integer getters. Row counts taken before and after tell a replaced row from an
 * appended one.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/FoundationInstallation.h"
#include "core/FoundationTables.h"
#include "core/Preferences.h"
#include "platform/db/Table.h"

namespace qor::core {
namespace {

class PreferenceTest : public ::testing::Test {
  protected:
    std::int64_t Rows() {
        db::Table t("TAV_GLOBAL", "NEWPREFS.DB");
        t.Open();
        return t.RecordCount();
    }

    // Stores raw bytes, as another program or an older version may have left them.
    void PutRaw(const std::string& key, const db::Bytes& value) {
        // Goes past TPreference, so the key is stored as given and has to be in upper case already
        // for a getter to find it.
        db::Table t("TAV_GLOBAL", "NEWPREFS.DB");
        t.Open();
        t.Append();
        t.FieldByName("Preference").SetAsString(key);
        t.FieldByName("Value").SetAsBytes(value);
        t.Post();
    }

    foundation_test::FoundationInstallation foundation;
    TPreference prefs;
};

TEST_F(PreferenceTest, MissingPreferencesReadAsDefaults) {
    for (const char* name :
         {"AutoLoadLastProject", "AfterRuleSpecial", "RulesEditor", "NoSuchPreference", ""}) {
        EXPECT_EQ(prefs.GetPreference(name), "") << name;
        EXPECT_FALSE(prefs.GetBoolPreference(name)) << name;
        // -1 stands for "no number", so a caller cannot tell a stored -1 from a missing
        // preference.
        EXPECT_EQ(prefs.GetIntPreference(name), -1) << name;
    }
    EXPECT_EQ(prefs.GetPreference("UserDefaultComPort"), "Com1");  // a row the installation ships
}

TEST_F(PreferenceTest, NamesAreUpperCasedAndCutTo30Characters) {
    const std::int64_t before = Rows();
    prefs.SetBoolPreference("AutoLoadLastProject", true);
    EXPECT_TRUE(prefs.GetBoolPreference("autoloadlastproject"));
    const std::string longName = "ThisPreferenceNameIsLongerThan30Chars";  // 37 characters
    prefs.SetPreference(longName, "long");
    // The long name and its first 30 characters lead to the same row, while 29 characters make a
    // different key. Together with the boolean above, that adds two rows.
    EXPECT_EQ(prefs.GetPreference(longName.substr(0, 30)), "long");
    EXPECT_EQ(prefs.GetPreference(longName.substr(0, 29)), "");
    EXPECT_EQ(Rows(), before + 2);

    db::Table t("TAV_GLOBAL", "NEWPREFS.DB");
    t.Open();
    EXPECT_TRUE(t.FindKey({std::string("AUTOLOADLASTPROJECT")}));
    EXPECT_TRUE(t.FindKey({std::string("THISPREFERENCENAMEISLONGERTHAN")}));
}

TEST_F(PreferenceTest, SettingReplacesOrAppends) {
    const std::int64_t before = Rows();
    prefs.SetIntPreference("UpdateMicroCode", 2);
    EXPECT_EQ(Rows(), before + 1);
    prefs.SetIntPreference("UpdateMicroCode", -7);
    prefs.SetPreference("UserDefaultComPort", "Com3");
    // The second write of UpdateMicroCode and the new port both replace existing rows, so the
    // count stays one above the start.
    EXPECT_EQ(Rows(), before + 1);
    EXPECT_EQ(prefs.GetIntPreference("UpdateMicroCode"), -7);
    EXPECT_EQ(prefs.GetPreference("UserDefaultComPort"), "Com3");
    prefs.SetPreference("UserDefaultComPort", "");
    EXPECT_EQ(prefs.GetPreference("UserDefaultComPort"), "");
}

TEST_F(PreferenceTest, StoredTextsReadAsBooleansAndNumbers) {
    struct Case {
        const char* stored;
        bool asBool;
        int asInt;
    };
    // Only the word TRUE, in any case, reads as true; "1" does not. A number has to fill the whole
    // text, so "12x" and " 12" give -1, as does 99999999999, which is beyond 32 bits.
    const Case cases[] = {{"TRUE", true, -1},   {"true", true, -1}, {"TrUe", true, -1},
                          {"FALSE", false, -1}, {"yes", false, -1}, {"1", false, 1},
                          {"42", false, 42},    {"-3", false, -3},  {"12x", false, -1},
                          {" 12", false, -1},   {"+-1", false, -1}, {"99999999999", false, -1}};
    for (const auto& c : cases) {
        prefs.SetPreference("Probe", c.stored);
        EXPECT_EQ(prefs.GetBoolPreference("Probe"), c.asBool) << c.stored;
        EXPECT_EQ(prefs.GetIntPreference("Probe"), c.asInt) << c.stored;
    }
}

TEST_F(PreferenceTest, AValueEndsAtItsFirstZeroByte) {
    PutRaw("RULEFONT", {'C', 'o', 'u', 'r', 0, 'x', 'y'});
    EXPECT_EQ(prefs.GetPreference("RuleFont"), "Cour");
}

}  // namespace
}  // namespace qor::core
