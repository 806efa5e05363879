// The time control section: the entries' layout and the panel's minute-first order.
#include <gtest/gtest.h>

#include "DataSectionsFixture.h"
#include "paneldb/cpuimage/TimeControls.h"

namespace qor::paneldb::test {
namespace {

class TimeControlsTest : public DataSectionsFixture {
  protected:
    static void AddTimeControl(int group, int minute, int hour, int month = 0, int weekdays = 0,
                               int day = 0) {
        AddWork("TIMECONT.DB", {{"Group Address", group},
                                {"Minute", minute},
                                {"Hour", hour},
                                {"Month", month},
                                {"Day of Week", weekdays},
                                {"Day", day}});
    }
    std::vector<std::uint8_t> Section() {
        TTimeControlSection section;
        TCpuBuild b = Build(0x8313);
        return Run(section, b);
    }
};

TEST_F(TimeControlsTest, AnEmptyTableIsItsCountAlone) {
    EXPECT_EQ(Section(), (std::vector<std::uint8_t>{0, 0}));
}

TEST_F(TimeControlsTest, EntriesAreSortedByMinuteThenHourKeepingTheTablesOrderOfEqualOnes) {
    AddTimeControl(1, 30, 1, 0x0102, 0x0304, 0x05060708);
    AddTimeControl(2, 5, 2);
    AddTimeControl(3, 5, -1);   // an hour below zero sorts first among its minute
    AddTimeControl(4, 30, 1);   // equal to group 1: stays behind it
    AddTimeControl(5, 200, 0);  // the minute byte compares unsigned
    ExpectedBytes e;
    e.U16(5);
    auto entry = [&e](std::uint32_t hour, int minute, int group, int month = 0, int weekdays = 0,
                      std::uint32_t day = 0) {
        e.U32(hour).U8(minute).U8(group).U16(month).U16(weekdays).U32(day);
    };
    entry(0xFFFFFFFF, 5, 3);
    entry(2, 5, 2);
    entry(1, 30, 1, 0x0102, 0x0304, 0x05060708);
    entry(1, 30, 4);
    entry(0, 200, 5);
    EXPECT_EQ(Section(), e.bytes);
}

}  // namespace
}  // namespace qor::paneldb::test
