#include <gtest/gtest.h>

#include "platform/helper/Bcd.h"
#include "platform/helper/VersionText.h"

namespace qor::helper {
namespace {

TEST(VersionTextTest, ConvertsBetweenTheThreeForms) {
    const struct {
        const char* text;
        int from, to;
        const char* result;
    } cases[] = {
        {"01.02.03", 1, 2, "01_02_03"},  // version directories and archive names
        {"03.00.00", 1, 2, "03_00_00"},
        {"01.02.03", 1, 3, "010203"},  // COMPAT.DB and the BCD fields of panel images
        {"010203", 3, 1, "01.02.03"},
        {"014000", 3, 2, "01_40_00"},  // firmware file names
        {"01_02_03", 2, 1, "01.02.03"},
        {"01.02.03", 1, 1, "01.02.03"},
        {"1.2.3", 1, 3, "010203"},  // one-character groups get their zero
        {" 01.02.03 ", 1, 2, "01_02_03"},
        {"FFF001", 3, 1, "FF.F0.01"},  // a hardware compatibility code keeps its letters
        {"000000", 1, 2, "00_00_00"},  // the library's "no version" in form-1 places
        {"01_02_03", 1, 3, "010203"},  // the shapes cannot be confused, so any form reads
    };
    for (const auto& c : cases) {
        std::string result = "stale";
        EXPECT_TRUE(VersionFormat(c.text, c.from, c.to, result)) << c.text;
        EXPECT_EQ(result, c.result) << c.text << " " << c.from << "->" << c.to;
    }
}

TEST(VersionTextTest, EveryFormRoundTrips) {
    for (const char* version : {"00.00.00", "01.02.03", "99.99.99", "03.82.62", "AB.cd.01"}) {
        for (int form : {1, 2, 3}) {
            EXPECT_EQ(VersionFormat(VersionFormat(version, 1, form), form, 1), version)
                << version << " " << form;
        }
    }
}

TEST(VersionTextTest, WhatIsNoVersionGivesAnEmptyResult) {
    for (const char* text : {"", "Unknown", "1.2", "01.02.03.04", "001.02.03", "01..03", "01.02.", "0102030",
                             "01020", "01.0/.03", "../../x", "01 02 03", "01.02_03"}) {
        std::string result = "stale";
        EXPECT_FALSE(VersionFormat(text, 1, 2, result)) << text;
        EXPECT_EQ(result, "") << text;
    }
    EXPECT_EQ(VersionFormat("01.02.03", 0, 1), "");
    EXPECT_EQ(VersionFormat("01.02.03", 1, 4), "");
}

TEST(VersionTextTest, Form3FeedsTheBCDOfPanelImages) {
    EXPECT_EQ(VerToBCD(VersionFormat("03.82.62", 1, 3), 6), 0x038262u);
    EXPECT_EQ(VerToBCD(VersionFormat("Unknown", 1, 3), 6), 0u);
}

}  // namespace
}  // namespace qor::helper
