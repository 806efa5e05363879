// The data sheet's rows, title colours, buttons and hints for a mapped device.
#include <gtest/gtest.h>

#include "loopdevices/DeviceDataSheet.h"

namespace qor::loopdevices::test {
namespace {

// A reported detector that the tests copy and then vary. The state is marked as present, because a
// null state would leave the last action empty.
TADevice Detector() {
    TADevice a;
    a.kind = kMapDetector;
    a.deviceAddress = 5;
    a.serial = "1000000017";
    a.model = "CRVA-PS";
    a.base = 1;
    a.personality = 1;
    a.stateNull = false;
    return a;
}
// Builds an expected device that agrees with the reported one, so that a test can introduce
// exactly one difference. A compared field left out here would keep its default and might colour a
// second row. The group number goes into the field called groupIndex.
TEDevice Expected(const TADevice& a) {
    TEDevice e;
    e.kind = a.kind;
    e.deviceAddress = a.deviceAddress;
    e.serial = a.serial;
    e.model = a.model;
    e.base = a.base;
    e.personality = a.personality;
    e.alarmVerification = a.alarmVerification;
    e.altAlarmVerification = a.altAlarmVerification;
    e.sensitivity = a.sensitivity;
    e.altSensitivity = a.altSensitivity;
    e.preAlarm = a.preAlarm;
    e.altPreAlarm = a.altPreAlarm;
    e.groupIndex = a.groupNumber;
    e.dualAddress = a.dualAddress;
    e.dualPrimary = a.dualPrimary;
    e.modAlarmVerification = a.modAlarmVerification;
    e.modAltAlarmVerification = a.modAltAlarmVerification;
    e.standaloneAlarm = a.standaloneAlarm;
    e.timer = a.timer;
    e.maxDeltaCount = a.maxDeltaCount;
    return e;
}

constexpr auto B = TitleColour::Blue, R = TitleColour::Red, Y = TitleColour::Yellow;

TEST(DataSheetColours, EachDifferenceColoursItsRowTitle) {
    DataSheetLookups l;
    // Adds the personality row at index 13, giving 14 titles instead of 13; without it the last
    // detector case would have no row to check.
    l.detectorPersonalityRow = true;
    // Each case changes one field of the expected device and names the row whose title must take
    // the colour. The remaining rows must stay blue.
    struct Case {
        const char* name;
        std::function<void(TEDevice&)> change;
        std::size_t row;
        TitleColour colour;
    };
    // Differences in identity, base or personality turn red, and differences in settings such as
    // sensitivity or group turn yellow. A base isn't simply compared for equality: 2 against a
    // reported 1 is red, but 3 against 1 still counts as a match.
    const std::vector<Case> detector = {
        {"address", [](TEDevice& e) { e.deviceAddress = 6; }, 2, R},
        {"serial", [](TEDevice& e) { e.serial = "1000000025"; }, 3, R},
        {"model", [](TEDevice& e) { e.model = "CRVA-HFS"; }, 4, R},
        {"base 2", [](TEDevice& e) { e.base = 2; }, 5, R},
        {"base 3 for 1", [](TEDevice& e) { e.base = 3; }, 5, B},
        {"verification", [](TEDevice& e) { e.alarmVerification = 2; }, 6, Y},
        {"alt verification", [](TEDevice& e) { e.altAlarmVerification = 2; }, 7, Y},
        {"sensitivity", [](TEDevice& e) { e.sensitivity = 2; }, 8, Y},
        {"alt sensitivity", [](TEDevice& e) { e.altSensitivity = 2; }, 9, Y},
        {"pre-alarm", [](TEDevice& e) { e.preAlarm = 2; }, 10, Y},
        {"alt pre-alarm", [](TEDevice& e) { e.altPreAlarm = 2; }, 11, Y},
        {"group", [](TEDevice& e) { e.groupIndex = 28; }, 12, Y},
        {"personality 0 expected, 1 reported", [](TEDevice& e) { e.personality = 0; }, 13, R},
    };
    for (const auto& c : detector) {
        SCOPED_TRACE(c.name);
        const TADevice a = Detector();
        // Copied afresh for each case, so that a change from one case can't colour a row in the
        // next.
        TEDevice e = Expected(a);
        c.change(e);
        const auto sheet = BuildSensorSheet(&a, &e, l);
        ASSERT_EQ(sheet.colours.size(), 14u);
        // Starts at 1 because the colour of row 0 isn't part of what is checked.
        for (std::size_t r = 1; r < sheet.colours.size(); ++r)
            EXPECT_EQ(sheet.colours[r], r == c.row ? c.colour : B) << "row " << r;
    }
    TADevice m;
    m.kind = kMapModule;
    m.deviceAddress = 130;
    m.serial = "M1";
    m.model = "CRVA-MM";
    m.personality = 25;
    m.timer = 5;
    // For this model row 9 shows the timer. An expected 6 against the reported 5 therefore turns
    // it red, while a different delta count leaves it blue.
    const std::vector<Case> module = {
        {"address", [](TEDevice& e) { e.deviceAddress = 131; }, 2, R},
        {"model", [](TEDevice& e) { e.model = "CRVA-MMX"; }, 4, R},
        {"personality", [](TEDevice& e) { e.personality = 24; }, 5, R},
        {"standalone", [](TEDevice& e) { e.standaloneAlarm = true; }, 8, Y},
        {"trouble delay", [](TEDevice& e) { e.timer = 6; }, 9, R},
        {"delta count of another model", [](TEDevice& e) { e.maxDeltaCount = 6; }, 9, B},
    };
    for (const auto& c : module) {
        SCOPED_TRACE(c.name);
        TEDevice e = Expected(m);
        c.change(e);
        const auto sheet = BuildModuleSheet(&m, &e, l);
        // Must stop the test on a shorter sheet, since titles[9] is read next.
        ASSERT_EQ(sheet.titles.size(), 10u);
        EXPECT_EQ(sheet.titles[9], "Trouble Delay");
        for (std::size_t r = 1; r < sheet.colours.size(); ++r)
            EXPECT_EQ(sheet.colours[r], r == c.row ? c.colour : B) << "row " << r;
    }
}

TEST(DataSheetRows, UnmatchedDeviceAndTheRowNineRules) {
    DataSheetLookups l;
    const TADevice a = Detector();
    // With no expected device each checked title is red, the expected column is blank, and the
    // button offers to create one instead of accepting the actual data.
    const auto none = BuildSensorSheet(&a, nullptr, l);
    ASSERT_EQ(none.titles.size(), 13u);  // no personality row without a 68/69 controller
    for (std::size_t r = 1; r < none.colours.size(); ++r) EXPECT_EQ(none.colours[r], R);
    EXPECT_EQ(none.acceptCaption, "Create &New Expected");
    EXPECT_FALSE(none.commitEnabled);
    EXPECT_EQ(none.expected[2], "");
    EXPECT_EQ(none.lastAction, "Data Uploaded");
    const TEDevice e = Expected(a);
    const auto matched = BuildSensorSheet(&a, &e, l);
    EXPECT_EQ(matched.acceptCaption, "&Accept Actual");
    EXPECT_TRUE(matched.commitEnabled);

    TADevice md;
    md.kind = kMapModule;
    md.model = "CRVA-MD";
    md.personality = 25;
    // Timer and delta count are both filled in, so the "3" in row 9 proves that this model shows
    // its count and not the timer of 7.
    md.timer = 7;
    md.maxDeltaCount = 3;
    md.dualAddress = 2;
    md.dualPrimary = true;
    TEDevice emd = Expected(md);
    emd.maxDeltaCount = 4;
    const auto sheet = BuildModuleSheet(&md, &emd, l);
    ASSERT_EQ(sheet.titles.size(), 10u);
    EXPECT_EQ(sheet.titles[9], "Max Delta Count");
    EXPECT_EQ(sheet.actual[9], "3");
    EXPECT_EQ(sheet.expected[9], "4");
    // Unlike a trouble delay, which turns red, a count of 3 against 4 is only yellow.
    EXPECT_EQ(sheet.colours[9], Y);
    EXPECT_EQ(sheet.actual[1], "Dual Module (1st)");
    EXPECT_EQ(sheet.actual[6], "Disabled");
    md.model = "CRVA-MM";
    // Personality 3 on a CRVA-MM has neither a delay nor a count to show, so the ninth row is left
    // out and 9 titles remain.
    md.personality = 3;
    EXPECT_EQ(BuildModuleSheet(&md, nullptr, l).titles.size(), 9u);
    TADevice fresh = a;
    // A null state gives an empty text, whatever the state field holds; only once it is cleared
    // does state 4 produce its message.
    fresh.stateNull = true;
    EXPECT_EQ(LastActionText(fresh), "");
    fresh.stateNull = false;
    fresh.state = 4;
    EXPECT_EQ(LastActionText(fresh), "Device Not Communicating");
}

TEST(DataSheetHints, CodesExplainedWithTheirExactTexts) {
    DataSheetLookups l;
    l.detectorPersonalityRow = true;
    l.personality[25] = "Trouble monitor";
    // Only group 28 gets a name, so the expected group 5 below has no entry and its hint falls
    // back to "Not Defined".
    l.groupNames[28] = "RSG_Nonsupervised_Common_Alarm_01_04_1";
    TADevice a = Detector();
    a.groupNumber = 28;
    a.personality = 3;
    TEDevice e = Expected(a);
    e.groupIndex = 5;
    e.personality = 0;
    const auto s = BuildSensorSheet(&a, &e, l);
    EXPECT_EQ(DataSheetCellHint(s, 12, 1, l), "RSG_Nonsupervised_Common_Alarm_01_04_1");
    EXPECT_EQ(DataSheetCellHint(s, 12, 2, l), "Not Defined");
    // The lookup table holds only code 25, so the texts for detector codes 3 and 0 don't come from
    // it.
    EXPECT_EQ(DataSheetCellHint(s, 13, 1, l), "(3) - N/) Active Non-Latching Duct Detector (Class B)");
    EXPECT_EQ(DataSheetCellHint(s, 13, 2, l), "(0) - No Personality");
    // Columns 1 and 2 are the actual and expected values. The address row has nothing to explain,
    // and column 0, the title, gets no hint even in a row that has them.
    EXPECT_EQ(DataSheetCellHint(s, 2, 1, l), "");
    EXPECT_EQ(DataSheetCellHint(s, 12, 0, l), "");
    TADevice m;
    m.personality = 25;
    const auto ms = BuildModuleSheet(&m, nullptr, l);
    // Module codes, by contrast, are looked up in the table, and the hint puts a prefix before the
    // text found.
    EXPECT_EQ(DataSheetCellHint(ms, 5, 1, l), "<CT>Trouble monitor");
    EXPECT_EQ(DataSheetCellHint(ms, 5, 2, l), "");  // no expected value
    // A module code without an entry gives no hint at all, unlike a group, which reads "Not
    // Defined".
    m.personality = 41;
    EXPECT_EQ(DataSheetCellHint(BuildModuleSheet(&m, nullptr, l), 5, 1, l), "");
}

}  // namespace
}  // namespace qor::loopdevices::test
