// The generated texts of pseudo points put back for the message editor.
#include <gtest/gtest.h>

#include "objects/ObjectsFixture.h"
#include "objects/PseudoDefaultTexts.h"

namespace qor::objects {
namespace {

// Checks the default label, location and abbreviation worked out for a pseudo point, and the
// module type that feeds the lookup. SetUp writes library rows to Pseudo.DB and their texts to
// TRANSLAT.DB, joined by the message number. The tests then ask for points by cabinet, slot,
// address, type and device, and compare the generated texts.
class PseudoDefaultTextsTest : public test::ObjectsFixture {
  protected:
    void SetUp() override {
        Pseudo("Q-CPU", 7, "CPU_TRBL", 500);
        Pseudo("PROJECT", 260, "NETFLT", 501);
        Pseudo("PROJECT", 5, "PRJ", 502);
        Pseudo("PLAVEX", 1, "KP", 503);
        Pseudo("Q-CPU_CC", 1, "%s_CC%d%n", 504);
        Pseudo("Q-LCD", 9, "NOTEXT", 999);
        // The loop stops at 504, so the row with message 999 has a label but no text.
        for (int id = 500; id <= 504; ++id) Text(id, "Line " + std::to_string(id));
        settings_.textSetId = 1;
        settings_.languageId = 1033;
    }
    static void Pseudo(const char* group, int id, const char* label, int msg) {
        AddTo("TAV_GLOBAL", "Pseudo.DB",
              {{"DOV Type", group}, {"Pseudo Point ID", id}, {"Label", label}, {"Msg ID", msg}});
    }
    // The LOID and LGID written here must match textSetId and languageId in the settings, or no
    // text would be found.
    static void Text(int msg, const std::string& text) {
        AddTo("TAV_MLS", "TRANSLAT.DB",
              {{"Msg Type", 0},
               {"Msg ID", msg},
               {"LOID", 1},
               {"LGID", 1033},
               {"Message", db::Bytes(text.begin(), text.end())}});
    }
    PseudoTextSettings settings_;
};

TEST_F(PseudoDefaultTextsTest, EachFormNamesItsTexts) {
    struct Case {
        int cabinet, slot, address;
        const char* type;
        int dov;
        const char *label, *location, *abbreviation;
    };
    const Case cases[] = {
        {2, 1, 7, "Q-CPU1", 5, "CPU_TRBL_02_01", "02050007Line 500", "02050007"},
        {255, 0, 263, "", -1, "NETFLT03", "Line 501", "00030263"},
        {255, 0, 5, "", -1, "PRJ_00_00", "Line 502", "00000005"},
        {1, 4, 2, "Q-HEB", 3, "Default_Alert_01_04", "Default_Alert_01_04", ""},
        {1, 5, 301, "PLAVEX", 7, "KP_01_05_03", "01070301Line 503", "01070301"},
        // A library label is a format for the cabinet number only; "%s" and "%n" stay as written.
        {3, 1, 1, "Q-CPU_CC", -1, "%s_CC3%n", "00000000Line 504", "00000000"},
    };
    // The location prefix is cabinet, device and address: 2, 5 and 7 give 02, 05 and 0007.
    // "Q-CPU1" finds the "Q-CPU" row. Address 263 uses the row of point 260 and puts the
    // difference, 3, into label and prefix. Address 301 uses PLAVEX point 1, with the hundreds as
    // 03 in the label. "Q-HEB" has no row here and gets the default alert text.
    for (const auto& c : cases) {
        const auto texts = ComputePseudoDefaultTexts(c.cabinet, c.slot, c.address, c.type, c.dov, settings_);
        ASSERT_TRUE(texts) << c.label;
        EXPECT_EQ(texts->label, c.label);
        EXPECT_EQ(texts->location, c.location) << c.label;
        EXPECT_EQ(texts->abbreviation, c.abbreviation) << c.label;
    }
    EXPECT_FALSE(ComputePseudoDefaultTexts(1, 2, 9, "Q-LCDXL", 4, settings_));  // no text in the library
    settings_.prependAddress = false;
    EXPECT_EQ(ComputePseudoDefaultTexts(2, 1, 7, "Q-CPU1", 5, settings_)->location, "Line 500");
}

TEST_F(PseudoDefaultTextsTest, ModuleTypeOfAnAccessDeviceComesFromItsDeviceRow) {
    // The device row says only Q-KEL. The objects at 300 and 400 on the same device carry
    // different Tav Index values, and these tell the modules apart.
    Add("DOV.DB", {{"Cabinet Number", 1},
                   {"Slot Position", 5},
                   {"Function Flag", "L"},
                   {"Rail Segment", 1},
                   {"DOV Type", "Q-KEL"},
                   {"DOV Label", "Doors"},
                   {"DOV Address", 7}});
    Add("OBJECT.DB", {{"Cabinet Number", 1},
                      {"Slot Position", 5},
                      {"Device Address", 300},
                      {"Function Flag", "L"},
                      {"DOV Address", 7},
                      {"Tav Index", 99}});
    Add("OBJECT.DB", {{"Cabinet Number", 1},
                      {"Slot Position", 5},
                      {"Device Address", 400},
                      {"Function Flag", "L"},
                      {"DOV Address", 7},
                      {"Tav Index", 95}});
    int dov = 0;
    // Address 301 takes its type from the object at 300, and 410 from the object at 400. Address
    // 20 has no such object and falls back to the type in the device row.
    EXPECT_EQ(PseudoModuleType(1, 5, 301, "L", dov), "PLAVEX");
    EXPECT_EQ(dov, 7);
    EXPECT_EQ(PseudoModuleType(1, 5, 410, "L", dov), "VYRO");
    EXPECT_EQ(PseudoModuleType(1, 5, 20, "L", dov), "Q-KEL");
    // Cabinet 255 has no device, so the output argument must be reset to -1 and not keep the 7
    // from the calls before.
    EXPECT_EQ(PseudoModuleType(255, 0, 5, "L", dov), "");
    EXPECT_EQ(dov, -1);
}

}  // namespace
}  // namespace qor::objects
