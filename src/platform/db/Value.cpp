/*
 * Turns dates and times into fixed-width text and back, and reads a stored value as whichever type
 * the caller asks for. Each Parse checks the layout first, then the numbers, then the ranges
 * through Valid, and yields nothing when a step fails; a timestamp is handled as its date part and
 * its time part. The As... conversions report no failure: what cannot be converted reads as zero,
 * false or empty, so a caller that must tell NULL from 0 has to ask IsNull first.
 */
#include "platform/db/Value.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace qor::db {

namespace {

// The whole of `s` must be used up, so "1x" fails. A minus sign passes: "-1" as a month gives -1,
// which Valid then refuses.
bool ParseInt(std::string_view s, int& out) {
    if (s.empty()) return false;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && p == s.data() + s.size();
}

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int y, int m) {
    // `m` must be 1 to 12, as it indexes the table unchecked.
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && IsLeap(y) ? 29 : days[m - 1];
}

}  // namespace

bool Date::Valid() const {
    // The month's range is tested before DaysInMonth is called, which relies on it.
    return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 &&
           day <= DaysInMonth(year, month);
}

std::string Date::ToText() const {
    char buf[16];
    // The zero padding makes text order match date order and gives Parse the ten characters it
    // insists on.
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", year, month, day);
    return buf;
}

std::optional<Date> Date::Parse(std::string_view t) {
    if (t.size() != 10 || t[4] != '-' || t[7] != '-') return std::nullopt;
    Date d;
    if (!ParseInt(t.substr(0, 4), d.year) || !ParseInt(t.substr(5, 2), d.month) ||
        !ParseInt(t.substr(8, 2), d.day))
        return std::nullopt;
    if (!d.Valid()) return std::nullopt;
    return d;
}

bool Time::Valid() const {
    return hour >= 0 && hour < 24 && minute >= 0 && minute < 60 && second >= 0 && second < 60 && msec >= 0 &&
           msec < 1000;
}

std::string Time::ToText() const {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d.%03d", hour, minute, second, msec);
    return buf;
}

std::optional<Time> Time::Parse(std::string_view t) {
    // "HH:MM", "HH:MM:SS" or "HH:MM:SS.mmm"
    Time r;
    if (t.size() < 5 || t[2] != ':') return std::nullopt;
    if (!ParseInt(t.substr(0, 2), r.hour) || !ParseInt(t.substr(3, 2), r.minute)) return std::nullopt;
    if (t.size() > 5) {
        if (t.size() < 8 || t[5] != ':' || !ParseInt(t.substr(6, 2), r.second)) return std::nullopt;
        if (t.size() > 8) {
            // The fraction is exactly three digits: "12:30:45.5" is refused rather than read as 5
            // or 500 ms.
            if (t.size() != 12 || t[8] != '.' || !ParseInt(t.substr(9, 3), r.msec)) return std::nullopt;
        }
    }
    if (!r.Valid()) return std::nullopt;
    return r;
}

std::string TimeStamp::ToText() const { return date.ToText() + " " + time.ToText(); }

std::optional<TimeStamp> TimeStamp::Parse(std::string_view t) {
    if (t.size() < 10) return std::nullopt;
    auto d = Date::Parse(t.substr(0, 10));
    if (!d) return std::nullopt;
    // A date alone means midnight.
    if (t.size() == 10) return TimeStamp{*d, Time{}};
    if (t[10] != ' ' && t[10] != 'T') return std::nullopt;
    auto tm = Time::Parse(t.substr(11));
    if (!tm) return std::nullopt;
    return TimeStamp{*d, *tm};
}

TimeStamp TimeStamp::Now() {
    auto now = std::chrono::system_clock::now();
    std::time_t tt = std::chrono::system_clock::to_time_t(now);
    std::tm tmv{};
    localtime_r(&tt, &tmv);
    // Taken from the same clock reading as the seconds, so the two belong together.
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    return TimeStamp{Date{tmv.tm_year + 1900, tmv.tm_mon + 1, tmv.tm_mday},
                     Time{tmv.tm_hour, tmv.tm_min, tmv.tm_sec, static_cast<int>(ms)}};
}

std::int64_t Value::AsInteger() const {
    if (auto p = std::get_if<std::int64_t>(&v_)) return *p;
    // Halves round away from zero: 2.5 gives 3, -2.5 gives -3.
    if (auto p = std::get_if<double>(&v_)) return static_cast<std::int64_t>(std::llround(*p));
    if (auto p = std::get_if<std::string>(&v_)) {
        std::int64_t r = 0;
        auto [q, ec] = std::from_chars(p->data(), p->data() + p->size(), r);
        (void)q;
        // Leading digits are enough: "12abc" gives 12 and "3.7" gives 3, though the double 3.7
        // gives 4. A number too large for 64 bits gives 0.
        return ec == std::errc() ? r : 0;
    }
    return 0;
}

double Value::AsFloat() const {
    if (auto p = std::get_if<double>(&v_)) return *p;
    if (auto p = std::get_if<std::int64_t>(&v_)) return static_cast<double>(*p);
    if (auto p = std::get_if<std::string>(&v_)) {
        double r = 0;
        auto [q, ec] = std::from_chars(p->data(), p->data() + p->size(), r);
        (void)q;
        return ec == std::errc() ? r : 0.0;
    }
    return 0.0;
}

std::string Value::AsText() const {
    if (auto p = std::get_if<std::string>(&v_)) return *p;
    if (auto p = std::get_if<std::int64_t>(&v_)) return std::to_string(*p);
    if (auto p = std::get_if<double>(&v_)) {
        char buf[64];
        // Writes the shortest text that reads back as the same double (0.1 as "0.1", 1.0 as "1"),
        // with no terminating zero, hence the end pointer below.
        auto [q, ec] = std::to_chars(buf, buf + sizeof buf, *p);
        (void)ec;
        return std::string(buf, q);
    }
    if (auto p = std::get_if<Bytes>(&v_)) return std::string(p->begin(), p->end());
    return {};
}

Bytes Value::AsBytes() const {
    if (auto p = std::get_if<Bytes>(&v_)) return *p;
    if (auto p = std::get_if<std::string>(&v_)) return Bytes(p->begin(), p->end());
    // Numbers give empty bytes too, not their digits.
    return {};
}

bool Value::AsBool() const {
    if (auto p = std::get_if<std::int64_t>(&v_)) return *p != 0;
    if (auto p = std::get_if<double>(&v_)) return *p != 0.0;
    if (auto p = std::get_if<std::string>(&v_)) {
        // Only these spellings count: the text "2" is false, though the integer 2 is true.
        return *p == "1" || *p == "T" || *p == "t" || *p == "TRUE" || *p == "True" || *p == "true";
    }
    return false;
}

}  // namespace qor::db
