// Time controls: the duration limit, the save checks, and deleting with the numbers closed up.
#include <gtest/gtest.h>

#include "ObjectsFixture.h"
#include "objects/TimeControls.h"
#include "platform/db/Errors.h"
#include "platform/db/Query.h"

namespace qor::objects::test {
namespace {

// Checks time controls in two layers. The first tests need no database: they compute how long a
// control may run before its own pattern starts it again, from bit masks of hours, dates, weekdays
// and months. The store tests then save, load and delete controls, each kept as a TIMECONT row and
// an OBJECT row that share a number. Most of their checks compare the two tables afterwards, since
// the rows of a pair must be written, taken back and renumbered together.
constexpr std::uint32_t kAllHours = (1u << 24) - 1, kAllDates = 0x7FFFFFFF, kAllMonths = 0xFFF,
                        kAllWeekdays = 0x7F;

// Sets all months, so a test names only the masks it varies. Number, minute, duration and label
// are left for the caller.
TimeControl Pattern(std::uint32_t hours, std::uint32_t dates, std::uint32_t weekdays) {
    TimeControl tc;
    tc.hours = hours;
    tc.dates = dates;
    tc.weekdays = weekdays;
    tc.months = kAllMonths;
    return tc;
}

// Day d is bit d - 1, so the 1st and 15th give bits 0 and 14, which is 0x4001. Days must lie
// within 1 to 31, or the shift leaves the mask.
std::uint32_t Dates(std::initializer_list<int> days) {
    std::uint32_t bits = 0;
    for (int d : days) bits |= 1u << (d - 1);
    return bits;
}

TEST(TimeControlLimitTest, DurationLimitOfPatterns) {
    const struct {
        const char* name;
        TimeControl tc;
        int daysMaximum;
        int days, hours;
    } cases[] = {
        {"hours 8 and 20, every day", Pattern((1u << 8) | (1u << 20), kAllDates, kAllWeekdays), 31, 0, 12},
        {"one hour, every day", Pattern(1u << 6, kAllDates, kAllWeekdays), 31, 1, 0},
        {"one hour, Mondays on the 1st and 15th", Pattern(1u << 6, Dates({1, 15}), 1), 31, 14, 0},
        {"one hour, Mondays on the 1st to 5th", Pattern(1u << 6, Dates({1, 2, 3, 4, 5}), 1), 30, 30, 0},
        {"the 1st and 31st in a 30-day setting", Pattern(1u << 6, Dates({1, 31}), 1), 30, 30, 0},
        {"the 10th and 25th wrap around", Pattern(1u << 6, Dates({10, 25}), 1), 31, 15, 0},
        {"every hour, weekdays only", Pattern(kAllHours, kAllDates, 0x1F), 31, 0, 1},
        {"hours 23 and 1 wrap, Sundays", Pattern((1u << 23) | (1u << 1), kAllDates, 1u << 6), 31, 6, 2},
    };
    // The limit follows the smallest distance between two starts. Hours 8 and 20 lie 12 apart both
    // ways round the clock. The 1st and 15th are 14 days apart one way and 17 the other in a
    // 31-day month, so 14 holds. With a 30-day setting the 31st drops out, and the 1st alone
    // repeats after 30 days.
    for (const auto& c : cases) {
        const DurationLimit limit = TimeControlDurationLimit(c.tc, c.daysMaximum);
        EXPECT_EQ(limit.days, c.days) << c.name;
        EXPECT_EQ(limit.hours, c.hours) << c.name;
    }
    const DurationLimit twelveHours = TimeControlDurationLimit(cases[0].tc, 31);
    EXPECT_EQ(twelveHours.Seconds(), 12 * 3600);
    EXPECT_EQ(
        DurationLimitMessage(twelveHours),
        "The Duration of the Time Control must be less than or equal to 0 days(s) and 12 hour(s) or the "
        "Time Control will repeat before it is finished!");
    // A single hour on every day gives one day and no hours, and Seconds turns that into 24 *
    // 3600.
    EXPECT_EQ(TimeControlDurationLimit(cases[1].tc, 31).Seconds(), 86400);
}

TEST(TimeControlLimitTest, DaysMaximumFollowsTheShortestMonthChecked) {
    // Month bits start at 0 for January. With no month checked the answer is 31, and once February
    // is among them it is 29, the leap-year length.
    EXPECT_EQ(DaysMaximum(0), 31);
    EXPECT_EQ(DaysMaximum(1u << 0), 31);
    EXPECT_EQ(DaysMaximum(kAllMonths), 29);
    EXPECT_EQ(DaysMaximum((1u << 3) | (1u << 0)), 30);  // April
    EXPECT_EQ(DaysMaximum(1u << 10), 30);               // November
    // With no bit or just one bit set there is no second start within the cycle, so the gap is the
    // whole cycle of 24.
    EXPECT_EQ(ShortestGap(0, 24), 24);
    EXPECT_EQ(ShortestGap(1u << 5, 24), 24);
}

// Three kinds of brackets become round ones, and the "#" becomes "@". This differs from the simple
// groups, where "#" is kept for the address.
TEST(TimeControlLimitTest, LabelKeys) {
    const std::string typed = " #*'`<[{>]}aZ_9";
    std::string stored;
    for (char c : typed) stored += TimeControlLabelKey(c);
    EXPECT_EQ(stored, "_@@..((()))aZ_9");
}

class TimeControlStoreTest : public ObjectsFixture {
  protected:
    // Adds time control n directly, as an older project holds it.
    static void AddTimeControl(int n, const std::string& label) {
        // The minute is set to the number given at creation. It stays with the row when numbers
        // are closed up, so a test can tell which control a row came from.
        Add("TIMECONT.DB", {{"Group Address", n},
                            {"Minute", n},
                            {"Hour", 1},
                            {"Day", 1},
                            {"Month", 1},
                            {"Day of Week", 1},
                            {"Duration", 60}});
        // The DOV Address of 30 is what Pairs selects on. Together with Tav Index 76 and CCU Index
        // 43 it matches what Save writes for a new control.
        Add("OBJECT.DB", {{"Cabinet Number", 0},
                          {"Slot Position", 0},
                          {"Device Address", n},
                          {"Function Flag", "G"},
                          {"DOV Address", 30},
                          {"Tav Index", 76},
                          {"CCU Index", 43},
                          {"Label Text", label}});
    }
    // Lists number, label and minute of each control that has both rows. A row without its partner
    // falls out of the join, so tests that care about leftovers count the tables with Rows too.
    static std::vector<std::pair<int, std::string>> Pairs() {
        db::Query q(
            "TAV_WORK",
            "SELECT o.\"Device Address\", o.\"Label Text\", t.\"Minute\" FROM OBJECT o, TIMECONT t WHERE "
            "o.\"DOV Address\" = 30 AND t.\"Group Address\" = o.\"Device Address\" ORDER BY 1");
        std::vector<std::pair<int, std::string>> pairs;
        q.OpenForEach([&] {
            pairs.emplace_back(static_cast<int>(q.Fields(0).AsInteger()),
                               q.Fields(1).AsString() + "/" + q.Fields(2).AsString());
        });
        return pairs;
    }
    static std::int64_t Rows(const char* table) {
        db::Query q("TAV_WORK", std::string("SELECT count(*) FROM ") + table);
        q.Open();
        return q.Fields(0).AsInteger();
    }
    TimeControlStore store;
};

TEST_F(TimeControlStoreTest, ANewTimeControlIsStoredWithItsObject) {
    // No weekday is set; the holiday rule given below is enough for the save to pass.
    TimeControl tc = Pattern(1u << 8, Dates({1, 15}), 0);
    tc.number = 1;
    tc.minute = 30;
    tc.holiday = HolidayRule::IfNotHoliday;
    tc.duration = 3 * 3600;
    tc.description = "Night set";
    std::string label = "Night <1>";
    // The empty second argument means a new control. The label is passed by reference and comes
    // back as stored, with the space and the angle brackets replaced.
    ASSERT_EQ(store.Save(tc, "", label), TimeControlSave::Saved);
    EXPECT_EQ(label, "Night_(1)");
    EXPECT_EQ(store.Labels(), std::vector<std::string>{"Night_(1)"});
    EXPECT_EQ(store.NumberOf("Night_(1)"), 1);
    EXPECT_EQ(store.Count(), 1);
    const auto loaded = store.Load(1);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->minute, 30);
    EXPECT_EQ(loaded->hours, 1u << 8);
    EXPECT_EQ(loaded->dates, Dates({1, 15}));
    EXPECT_EQ(loaded->months, kAllMonths);
    // The holiday rule shares the day-of-week field with the weekdays: IfNotHoliday is bit 8,
    // above the seven weekday bits 0 to 6.
    EXPECT_EQ(loaded->DayOfWeekBits(), 1u << 8);
    EXPECT_EQ(loaded->holiday, HolidayRule::IfNotHoliday);
    EXPECT_EQ(loaded->duration, 3 * 3600);
    EXPECT_EQ(loaded->description, "Night set");
    db::Query o("TAV_WORK",
                "SELECT \"Function Flag\", \"Tav Index\", \"CCU Index\", \"Label Edit\", \"Text Edited\", "
                "\"Routing Index\" FROM OBJECT WHERE \"DOV Address\" = 30");
    o.Open();
    EXPECT_EQ(o.Fields(0).AsString(), "G");
    EXPECT_EQ(o.Fields(1).AsInteger(), 76);
    EXPECT_EQ(o.Fields(2).AsInteger(), 43);
    EXPECT_TRUE(o.Fields(3).AsBoolean());
    EXPECT_EQ(o.Fields(4).AsInteger(), 0);
    EXPECT_EQ(o.Fields(5).AsInteger(), 0);
}

TEST_F(TimeControlStoreTest, RefusedSavesWriteNothing) {
    AddTimeControl(1, "DAY");
    AddTimeControl(2, "NIGHT");
    // A pattern that passes every mask check, so each case below fails only for the one thing it
    // changes.
    const TimeControl full = Pattern(1, 1, 1);
    auto with = [&](auto change) {
        TimeControl tc = full;
        change(tc);
        return tc;
    };
    const struct {
        const char* name;
        TimeControl tc;
        // The label the control had when it was loaded; empty for a new one. Save uses it to tell
        // a rename from a new label that is already in use.
        const char* loaded;
        const char* label;
        TimeControlSave result;
    } cases[] = {
        {"new with a used label", with([](TimeControl& t) { t.number = 3; }), "", "DAY",
         TimeControlSave::LabelUsed},
        {"new without a label", with([](TimeControl& t) { t.number = 3; }), "", "",
         TimeControlSave::LabelRequired},
        {"renamed to another's label", with([](TimeControl& t) { t.number = 2; }), "NIGHT", "DAY",
         TimeControlSave::LabelUsed},
        {"no month", with([](TimeControl& t) { t.number = 3, t.months = 0; }), "", "X",
         TimeControlSave::NoMonth},
        {"no weekday", with([](TimeControl& t) { t.number = 3, t.weekdays = 0; }), "", "X",
         TimeControlSave::NoDayOfWeek},
        {"no date", with([](TimeControl& t) { t.number = 3, t.dates = 0; }), "", "X",
         TimeControlSave::NoDate},
        {"no hour", with([](TimeControl& t) { t.number = 3, t.hours = 0; }), "", "X",
         TimeControlSave::NoHour},
        {"row gone", with([](TimeControl& t) { t.number = 9; }), "GONE", "GONE", TimeControlSave::RowMissing},
    };
    for (const auto& c : cases) {
        // Save can rewrite the label it is given, so each case passes its own copy.
        std::string label = c.label;
        EXPECT_EQ(store.Save(c.tc, c.loaded, label), c.result) << c.name;
    }
    EXPECT_EQ(TimeControlSaveMessage(TimeControlSave::NoMonth), "Month selection is required.");
    EXPECT_EQ(TimeControlSaveMessage(TimeControlSave::LabelUsed), "Time Control Label Text already used.");
    // The row count shows that no refused save left a TIMECONT row behind, which Pairs alone would
    // miss.
    EXPECT_EQ(Rows("TIMECONT"), 2);
    EXPECT_EQ(Pairs(), (std::vector<std::pair<int, std::string>>{{1, "DAY/1"}, {2, "NIGHT/2"}}));

    // A holiday rule alone is a day-of-week selection; renaming to one's own label passes.
    TimeControl own = with([](TimeControl& t) { t.number = 2, t.weekdays = 0, t.minute = 7; });
    own.holiday = HolidayRule::IfHoliday;
    std::string label = "NIGHT";
    EXPECT_EQ(store.Save(own, "NIGHT", label), TimeControlSave::Saved);
    EXPECT_EQ(Pairs(), (std::vector<std::pair<int, std::string>>{{1, "DAY/1"}, {2, "NIGHT/7"}}));
    // The control is still loaded as "NIGHT" here, so this is a real rename, to a label nobody
    // else uses.
    label = "LATE";
    EXPECT_EQ(store.Save(own, "NIGHT", label), TimeControlSave::Saved);
    EXPECT_EQ(store.Labels(), (std::vector<std::string>{"DAY", "LATE"}));
}

TEST_F(TimeControlStoreTest, AFailedObjectWriteTakesBackTheTimeControlRow) {
    // Another object sits on the new time control's object key.
    Add("OBJECT.DB", {{"Cabinet Number", 0},
                      {"Slot Position", 0},
                      {"Device Address", 1},
                      {"Function Flag", "G"},
                      {"DOV Address", 30},
                      {"Tav Index", 5},
                      {"Label Text", "OTHER"}});
    TimeControl tc = Pattern(1, 1, 1);
    tc.number = 1;
    std::string label = "NEW";
    // Cabinet, slot, address, flag and DOV Address equal those of the new object, so its insert
    // fails although label and Tav Index differ. The exception reaches the caller, and the
    // TIMECONT row of the same save must be gone.
    EXPECT_THROW(store.Save(tc, "", label), db::EDatabaseError);
    EXPECT_EQ(Rows("TIMECONT"), 0);
    EXPECT_EQ(Rows("OBJECT"), 1);
}

TEST_F(TimeControlStoreTest, DeletingTheSecondOfFourKeepsThePairs) {
    for (int n = 1; n <= 4; ++n) AddTimeControl(n, "TC" + std::to_string(n));
    // An unknown label deletes nothing and reports false, so the four pairs are still complete for
    // the next step.
    EXPECT_FALSE(store.Delete("NONE"));
    ASSERT_TRUE(store.Delete("TC2"));
    // Controls 3 and 4 move down to 2 and 3 in both tables. Their minutes still read 3 and 4,
    // which proves that each label kept its own TIMECONT row.
    EXPECT_EQ(Pairs(), (std::vector<std::pair<int, std::string>>{{1, "TC1/1"}, {2, "TC3/3"}, {3, "TC4/4"}}));
    EXPECT_EQ(store.Count(), 3);
    EXPECT_EQ(Rows("OBJECT"), 3);
    // TC4 now has the highest number, so nothing is left to close up and the other two pairs stay
    // as they are.
    ASSERT_TRUE(store.Delete("TC4"));
    EXPECT_EQ(Pairs(), (std::vector<std::pair<int, std::string>>{{1, "TC1/1"}, {2, "TC3/3"}}));
}

}  // namespace
}  // namespace qor::objects::test
