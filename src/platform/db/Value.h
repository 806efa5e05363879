// Values as the table engine hands them over: NULL, integers, floating point, text and bytes.
// Dates and times travel as text in a fixed, sortable form (see Date/Time/TimeStamp).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace qor::db {

using Bytes = std::vector<std::uint8_t>;

struct Date {
    int year = 0, month = 0, day = 0;
    friend bool operator==(const Date&, const Date&) = default;
    std::string ToText() const;  // "YYYY-MM-DD"
    static std::optional<Date> Parse(std::string_view text);
    bool Valid() const;
};

struct Time {
    int hour = 0, minute = 0, second = 0, msec = 0;
    friend bool operator==(const Time&, const Time&) = default;
    std::string ToText() const;  // "HH:MM:SS.mmm"
    static std::optional<Time> Parse(std::string_view text);
    bool Valid() const;
};

struct TimeStamp {
    Date date;
    Time time;
    friend bool operator==(const TimeStamp&, const TimeStamp&) = default;
    std::string ToText() const;  // "YYYY-MM-DD HH:MM:SS.mmm"
    static std::optional<TimeStamp> Parse(std::string_view text);
    static TimeStamp Now();  // local time
};

// One stored value. Text is UTF-8; NULL is distinct from empty text.
class Value {
  public:
    Value() = default;
    Value(std::nullptr_t) {}
    Value(int v) : v_(std::int64_t{v}) {}
    Value(std::int64_t v) : v_(v) {}
    Value(double v) : v_(v) {}
    Value(bool v) : v_(std::int64_t{v ? 1 : 0}) {}
    Value(const char* v) : v_(std::string(v)) {}
    Value(std::string v) : v_(std::move(v)) {}
    Value(std::string_view v) : v_(std::string(v)) {}
    Value(Bytes v) : v_(std::move(v)) {}
    Value(const Date& d) : v_(d.ToText()) {}
    Value(const Time& t) : v_(t.ToText()) {}
    Value(const TimeStamp& t) : v_(t.ToText()) {}

    bool IsNull() const { return std::holds_alternative<std::monostate>(v_); }
    bool IsInteger() const { return std::holds_alternative<std::int64_t>(v_); }
    bool IsFloat() const { return std::holds_alternative<double>(v_); }
    bool IsText() const { return std::holds_alternative<std::string>(v_); }
    bool IsBytes() const { return std::holds_alternative<Bytes>(v_); }

    // Conversions as a data-aware program expects them: NULL reads as 0, "" or empty bytes.
    std::int64_t AsInteger() const;
    double AsFloat() const;
    std::string AsText() const;
    Bytes AsBytes() const;
    bool AsBool() const;

    const std::string* TextPtr() const { return std::get_if<std::string>(&v_); }
    const Bytes* BytesPtr() const { return std::get_if<Bytes>(&v_); }

    friend bool operator==(const Value&, const Value&) = default;

    using Storage = std::variant<std::monostate, std::int64_t, double, std::string, Bytes>;
    const Storage& Raw() const { return v_; }
    Storage& Raw() { return v_; }

  private:
    Storage v_;
};

}  // namespace qor::db
