/*
 * Checks what the exception carries and how its report mode is turned into the two decisions to
 * log and to show.
 */
#include <gtest/gtest.h>

#include "core/ProgramException.h"

namespace qor::core {
namespace {

TEST(TavRaise, CarriesMessageNumberModeAndACutSource) {
    const EGeneralTavError e("Array access fault.", "T_BitArray", 901, 3);
    EXPECT_STREQ(e.what(), "Array access fault.");
    EXPECT_EQ(e.GetSource(), "T_BitArray");
    EXPECT_EQ(e.GetErrorNumber(), 901);
    EXPECT_EQ(e.GetReportMode(), 3);

    const EGeneralTavError longSource("m", "A source longer than twenty characters", 1, 1);
    // The source is cut to its first 20 characters, which end exactly after "than".
    EXPECT_EQ(longSource.GetSource(), "A source longer than");
}

TEST(TavRaise, ReportModeDecidesLoggingAndShowing) {
    struct Case {
        std::int32_t mode;
        bool log, show;
    };
    // Mode 1 only shows, 2 only logs and 3 does both; 0 behaves like 3.
    for (const Case& c :
         {Case{1, false, true}, Case{2, true, false}, Case{3, true, true}, Case{0, true, true}}) {
        const EGeneralTavError e("m", "s", 0, c.mode);
        EXPECT_EQ(e.ShouldLog(), c.log) << c.mode;
        EXPECT_EQ(e.ShouldShow(), c.show) << c.mode;
    }
}

}  // namespace
}  // namespace qor::core
