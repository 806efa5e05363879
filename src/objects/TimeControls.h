// Time controls: the calendar pattern of each (TIMECONT.DB) with its pseudo object in OBJECT.DB, the
// longest duration that ends before the pattern starts again, the save checks and the delete that keeps
// the numbers of both tables 1 to n and paired.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/Session.h"

namespace qor::objects {

inline constexpr int kMaxTimeControls = 255;
inline constexpr int kTimeControlLabelLength = 21;
inline constexpr int kTimeControlCcuIndex = 43;

// Bits 7 and 8 of "Day of Week"; neither means the specified dates only.
enum class HolidayRule { IfHoliday, IfNotHoliday, SpecifiedOnly };

struct TimeControl {
    int number = 0;  // "Group Address", the object's "Device Address"
    int minute = 0;
    std::uint32_t hours = 0;     // bit h for hour h (0 to 23)
    std::uint32_t dates = 0;     // bit d - 1 for date d (1 to 31)
    std::uint32_t months = 0;    // bit m - 1 for month m
    std::uint32_t weekdays = 0;  // bits 0 to 6, Monday to Sunday
    HolidayRule holiday = HolidayRule::SpecifiedOnly;
    std::int64_t duration = 0;  // seconds
    std::string description;

    std::uint32_t DayOfWeekBits() const;
    void SetDayOfWeekBits(std::uint32_t bits);
};

// The largest "Days" of the duration for the checked months: 29 with February, else 30 with April, June,
// September or November, else 31.
int DaysMaximum(std::uint32_t months);

// The shortest distance between two checked positions of a ring of `n` (bits 0 to n - 1), the wrap-around
// included; `n` with at most one checked.
int ShortestGap(std::uint32_t bits, int n);

struct DurationLimit {
    int days = 0;
    int hours = 0;
    std::int64_t Seconds() const { return std::int64_t{days} * 86400 + std::int64_t{hours} * 3600; }
};
// How long a time control may stay active before it would start again; dates above `daysMaximum` are
// not counted.
DurationLimit TimeControlDurationLimit(const TimeControl& tc, int daysMaximum);
std::string DurationLimitMessage(const DurationLimit& limit);

// What a typed character of a time-control label becomes (the project password dialog's conversion).
char TimeControlLabelKey(char typed);

enum class TimeControlSave {
    Saved,
    LabelUsed,
    LabelRequired,
    NoMonth,
    NoDayOfWeek,
    NoDate,
    NoHour,
    RowMissing
};
// The message of a refused save; empty for Saved and RowMissing (which stops without one).
std::string TimeControlSaveMessage(TimeControlSave result);

class TimeControlStore {
  public:
    explicit TimeControlStore(std::string_view database = "TAV_WORK",
                              db::Session& session = db::Session::Default());

    // The labels of the time-control objects, sorted without regard to case.
    std::vector<std::string> Labels() const;
    // Rows of TIMECONT.DB; a new time control gets this plus one.
    int Count() const;
    std::optional<int> NumberOf(std::string_view label) const;
    std::optional<TimeControl> Load(int number) const;

    // Checks and writes the time control and its object together. `loadedLabel` is the label the editor
    // opened with, empty for a new time control; `label` is stored in its safe form and returned there.
    TimeControlSave Save(const TimeControl& tc, std::string_view loadedLabel, std::string& label);

    // Deletes the time control of that label with its object and closes up the numbers of both tables,
    // all or nothing. False when no time control has the label.
    bool Delete(std::string_view label);

  private:
    std::string database_;
    db::Session& session_;
};

}  // namespace qor::objects
