/*
 * Converts values to the form a field stores, refusing those that do not fit, and gives typed
 * access to the fields of a source's current row. A Field holds no value of its own: reads go to
 * its RecordSource's CurrentValue and writes to StoreValue, which in the base class refuses, so a
 * source is read-only unless it supplies its own. NormalizeForField does the full conversion;
 * NormalizeInPlace is the shortcut for values already in stored form and falls back on it.
 * BuildFields must run before fields can be looked up, and running it again replaces them all.
 */
#include <charconv>
#include <cmath>
#include <cstdio>
#include <istream>
#include <iterator>
#include <limits>
#include <ostream>

#include "platform/db/FieldValues.h"
#include "platform/db/Table.h"
#include "platform/helper/AsciiText.h"

namespace qor::db {

namespace {

// Cuts blanks and tabs only; a line break stays and makes a number unreadable. Text of nothing but
// blanks becomes empty.
std::string TrimmedText(std::string_view s) {
    std::size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
    return std::string(s.substr(b, e - b));
}

// Without a format, to_chars writes the shortest text that reads back as the same double, whatever
// the locale: 0.1 gives "0.1". That never needs 64 characters, so the error code is ignored.
std::string FormatFloat(double v) {
    char buf[64];
    auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v);
    (void)ec;
    return std::string(buf, p);
}

// Must never return: the Logical case below would otherwise run on into Date, and the date cases
// would go on with an empty result.
[[noreturn]] void Invalid(const std::string& table, const FieldDef& f, const std::string& text,
                          const std::string& what) {
    throw EFieldValueError(table,
                           "'" + text + "' is not a valid " + what + " value for field '" + f.name + "'");
}

// A date, time or timestamp there is none of, refused in the words of the import's check where it has
// words for it.
[[noreturn]] void InvalidMoment(const std::string& table, const FieldDef& f, const std::string& text,
                                const std::string& what) {
    if (auto why = RefusedValue(f, text, true)) throw EFieldValueError(table, *why);
    Invalid(table, f, text, what);
}

// A text or bytes larger than the field takes, or a text of bytes that are no characters (a NUL in one
// line), is refused in the words the check of a file from outside uses: what the engine writes, its import
// takes again.
void RefusePastSize(const std::string& table, const FieldDef& f, const Value& v) {
    if (auto misfit = RefusedValue(f, v)) throw EFieldValueError(table, *misfit);
}

// Both bounds are allowed values. The comparison is made in 64 bits, before anything is narrowed,
// so 40000 for a Short is refused rather than wrapped.
std::int64_t CheckRange(const std::string& table, const FieldDef& f, std::int64_t v, std::int64_t lo,
                        std::int64_t hi) {
    if (v < lo || v > hi)
        throw EFieldValueError(table, std::to_string(v) + " is not a valid value for field '" + f.name +
                                          "'. The allowed range is " + std::to_string(lo) + " to " +
                                          std::to_string(hi));
    return v;
}

}  // namespace

// Brings a value to the field's stored form, or refuses it naming table and field.
Value NormalizeForField(const std::string& table, const FieldDef& f, const Value& in) {
    // A null passes for every field type; whether the field may be empty is not decided here.
    if (in.IsNull()) return in;
    switch (f.type) {
        case FieldType::Alpha:
        case FieldType::Memo:
        case FieldType::FmtMemo: {
            // A float goes through FormatFloat, so the text stored for a number reads back as
            // exactly that number.
            Value text(in.IsFloat() ? FormatFloat(in.AsFloat()) : in.AsText());
            // Bytes put into a field of text on purpose (a conversion step fills an older layout's memo with
            // the message list it becomes) are held to the size alone; a text to all the import holds.
            if (in.IsBytes()) {
                if (auto misfit = PastFieldSize(f, text)) throw EFieldValueError(table, *misfit);
            } else {
                RefusePastSize(table, f, text);
            }
            return text;
        }
        case FieldType::Short:
        case FieldType::Long:
        case FieldType::AutoInc: {
            std::int64_t v = 0;
            if (in.IsInteger()) {
                v = in.AsInteger();
            } else if (in.IsFloat()) {
                double d = in.AsFloat();
                // llround is only defined for results that fit 64 bits. 9.2e18 lies just below the
                // limit of about 9.223e18, and NaN and the infinities are caught as well.
                if (!std::isfinite(d) || std::fabs(d) > 9.2e18) Invalid(table, f, FormatFloat(d), "integer");
                // Halves round away from zero, before the range check: 2.5 becomes 3 and -2.5
                // becomes -3. For a Short, 32767.4 is stored as 32767, while 32767.5 becomes 32768
                // and is refused.
                v = std::llround(d);
            } else {
                std::string s = TrimmedText(in.AsText());
                // The number must use up the whole text: "12a" and "12.0" are refused because
                // reading stops early, "+5" because from_chars takes no plus sign. A number beyond
                // 64 bits sets the error code.
                auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
                if (s.empty() || ec != std::errc() || p != s.data() + s.size())
                    Invalid(table, f, s, "integer");
            }
            if (f.type == FieldType::Short) return Value(CheckRange(table, f, v, -32768, 32767));
            return Value(CheckRange(table, f, v, std::numeric_limits<std::int32_t>::min(),
                                    std::numeric_limits<std::int32_t>::max()));
        }
        case FieldType::Number:
        case FieldType::Money:
        case FieldType::BCD: {
            double d = 0;
            if (in.IsInteger() || in.IsFloat()) {
                d = in.AsFloat();
            } else {
                std::string s = TrimmedText(in.AsText());
                // The decimal sign is a point in every locale, so "1,5" is refused; "1e3" reads as
                // 1000.
                auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), d);
                if (s.empty() || ec != std::errc() || p != s.data() + s.size())
                    Invalid(table, f, s, "floating point");
            }
            // Still needed after the text was parsed, because from_chars accepts "inf" and "nan".
            if (!std::isfinite(d)) Invalid(table, f, FormatFloat(d), "floating point");
            // Money and BCD are held as doubles too, so a fraction such as 0.1 is kept as the
            // nearest double.
            return Value(d);
        }
        case FieldType::Logical: {
            // Any number but zero is true, 0.5 included. Text is stricter: "2" is refused below
            // although the number 2 is true.
            if (in.IsInteger() || in.IsFloat()) return Value(in.AsFloat() != 0.0);
            std::string s = helper::UpperAscii(TrimmedText(in.AsText()));
            if (s == "TRUE" || s == "T" || s == "YES" || s == "Y" || s == "1") return Value(true);
            if (s == "FALSE" || s == "F" || s == "NO" || s == "N" || s == "0") return Value(false);
            Invalid(table, f, in.AsText(), "logical");
        }
        case FieldType::Date: {
            std::string s = TrimmedText(in.AsText());
            auto d = Date::Parse(s);
            if (!d) {
                // A full timestamp is accepted for a date field; its date is kept and its time
                // dropped.
                auto ts = TimeStamp::Parse(s);
                if (!ts) InvalidMoment(table, f, s, "date");
                d = ts->date;
            }
            // Writing the parsed value out again gives one spelling for the same day, however it
            // was entered. Time and Timestamp do likewise.
            return Value(d->ToText());
        }
        case FieldType::Time: {
            std::string s = TrimmedText(in.AsText());
            auto t = Time::Parse(s);
            if (!t) InvalidMoment(table, f, s, "time");
            return Value(t->ToText());
        }
        case FieldType::Timestamp: {
            std::string s = TrimmedText(in.AsText());
            auto t = TimeStamp::Parse(s);
            if (!t) InvalidMoment(table, f, s, "date and time");
            return Value(t->ToText());
        }
        case FieldType::Bytes:
        case FieldType::Blob:
        case FieldType::Graphic:
        case FieldType::Ole: {
            Value bytes(in.AsBytes());
            RefusePastSize(table, f, bytes);
            return bytes;
        }
    }
    // Reached only by a field type the switch does not name, whose value passes unchanged; every
    // case above returns or throws.
    return in;
}

// The same check in place: a value already held in the field's stored form is only checked, not copied,
// so a bulk insert of many rows allocates nothing for the values that are already right.
void NormalizeInPlace(const std::string& table, const FieldDef& f, Value& v) {
    // Only text and whole-number fields have a shortcut. The others always take the full
    // conversion, since text held for a date, for example, may still need rewriting.
    switch (f.type) {
        case FieldType::Alpha:
        case FieldType::Memo:
        case FieldType::FmtMemo:
            if (v.IsText()) return RefusePastSize(table, f, v);
            break;
        case FieldType::Short:
            // A value outside the range breaks out of the switch instead of failing here, so 40000
            // is refused by NormalizeForField with its usual message.
            if (v.IsInteger() && v.AsInteger() >= -32768 && v.AsInteger() <= 32767) return;
            break;
        case FieldType::Long:
        case FieldType::AutoInc:
            if (v.IsInteger() && v.AsInteger() >= std::numeric_limits<std::int32_t>::min() &&
                v.AsInteger() <= std::numeric_limits<std::int32_t>::max())
                return;
            break;
        default:
            break;
    }
    // A null of any type ends here untouched. The rest is converted and replaces the value; if the
    // conversion throws, the value stays as it was.
    if (!v.IsNull()) v = NormalizeForField(table, f, v);
}

// --- RecordSource ---

RecordSource::~RecordSource() = default;

void RecordSource::BuildFields(const std::vector<FieldDef>& defs) {
    // The layouts are copied first because each Field points at its element of this vector, which
    // must not grow or shrink afterwards. Pointers and references to the earlier fields are
    // invalid after this call.
    fieldDefs_ = defs;
    fields_.clear();
    for (std::size_t i = 0; i < fieldDefs_.size(); ++i)
        fields_.emplace_back(new Field(this, &fieldDefs_[i], static_cast<int>(i)));
}

Field& RecordSource::Fields(int index) {
    // Indexes count from 0; the check comes before the cast, which would turn a negative one into
    // a huge position.
    if (index < 0 || index >= FieldCount()) throw EDatabaseError(Name(), "field index out of range");
    return *fields_[static_cast<std::size_t>(index)];
}

// Searches field by field and answers null when there is none, where FieldByName raises. A loop
// over many rows does better to look the field up once and keep it until the next BuildFields.
Field* RecordSource::FindField(std::string_view name) {
    // Callers mostly spell the name as the layout does; two fields never differ by case alone.
    for (auto& f : fields_)
        if (f->FieldName() == name) return f.get();
    for (auto& f : fields_)
        if (helper::EqualsNoCase(f->FieldName(), name)) return f.get();
    return nullptr;
}

Field& RecordSource::FieldByName(std::string_view name) {
    if (auto f = FindField(name)) return *f;
    throw EDatabaseError(Name(), "Field '" + std::string(name) + "' not found");
}

void RecordSource::StoreValue(int, Value) {
    throw EDatabaseError(Name(), "Cannot modify a read-only dataset");
}

// --- Field ---

bool Field::IsNull() const { return owner_->CurrentValue(index_).IsNull(); }
// A reference to what the source holds, not a copy; take a copy to keep the value past a change of
// row.
const Value& Field::AsValue() const { return owner_->CurrentValue(index_); }

std::string Field::AsString() const {
    const Value& v = AsValue();
    // A null and an empty text look alike here; IsNull tells them apart.
    if (v.IsNull()) return {};
    // These words are among those NormalizeForField accepts, so the text can be written back to a
    // logical field.
    if (def_->type == FieldType::Logical) return v.AsBool() ? "True" : "False";
    return v.AsText();
}

std::int64_t Field::AsInteger() const {
    const Value& v = AsValue();
    if (v.IsText()) {
        std::string s = TrimmedText(*v.TextPtr());
        std::int64_t r = 0;
        // Text must be a whole number apart from blanks around it: " 42 " gives 42, while "42x"
        // and an empty text raise an error. Other values, null included, are left to the Value.
        auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), r);
        if (ec != std::errc() || p != s.data() + s.size())
            throw EDatabaseError(owner_->Name(),
                                 "'" + s + "' is not a valid integer value for field '" + FieldName() + "'");
        return r;
    }
    return v.AsInteger();
}

double Field::AsFloat() const { return AsValue().AsFloat(); }
bool Field::AsBoolean() const { return AsValue().AsBool(); }

Date Field::AsDate() const {
    const Value& v = AsValue();
    if (v.IsNull()) return {};
    // The first ten characters are the date part, so a timestamp gives its date; a shorter text is
    // taken whole. Text that is no date gives a default Date, not an error.
    if (auto d = Date::Parse(v.AsText().substr(0, 10))) return *d;
    return {};
}

Time Field::AsTime() const {
    const Value& v = AsValue();
    if (v.IsNull()) return {};
    std::string s = v.AsText();
    // In a timestamp the blank stands at index 10 and the time starts at 11. Text without that
    // blank is tried as a bare time.
    if (s.size() > 11 && s[10] == ' ') s = s.substr(11);
    if (auto t = Time::Parse(s)) return *t;
    return {};
}

TimeStamp Field::AsDateTime() const {
    const Value& v = AsValue();
    if (v.IsNull()) return {};
    if (auto t = TimeStamp::Parse(v.AsText())) return *t;
    // A time alone is accepted after the full form fails and gets a default date.
    if (auto t = Time::Parse(v.AsText())) return TimeStamp{{}, *t};
    return {};
}

Bytes Field::AsBytes() const { return AsValue().AsBytes(); }

// None of the setters checks or converts for the field type; each wraps its argument in a Value
// and leaves the rest to the source's StoreValue.
void Field::SetValue(const Value& value) { owner_->StoreValue(index_, value); }
void Field::SetAsString(std::string_view value) { owner_->StoreValue(index_, Value(value)); }
void Field::SetAsInteger(std::int64_t value) { owner_->StoreValue(index_, Value(value)); }
void Field::SetAsFloat(double value) { owner_->StoreValue(index_, Value(value)); }
void Field::SetAsBoolean(bool value) { owner_->StoreValue(index_, Value(value)); }
void Field::SetAsDate(const Date& value) { owner_->StoreValue(index_, Value(value)); }
void Field::SetAsTime(const Time& value) { owner_->StoreValue(index_, Value(value)); }
void Field::SetAsDateTime(const TimeStamp& value) { owner_->StoreValue(index_, Value(value)); }
void Field::SetAsBytes(const Bytes& value) { owner_->StoreValue(index_, Value(value)); }
// Stores a null, which is not the same as setting an empty text.
void Field::Clear() { owner_->StoreValue(index_, Value()); }

void Field::SaveToStream(std::ostream& out) const {
    const Value& v = AsValue();
    // Bytes and text are written straight from the held value without a copy, other kinds as their
    // text, and a null writes nothing. No length goes out with them, so a reader cannot tell where
    // the value ends except by the end of the stream.
    if (auto b = v.BytesPtr()) {
        out.write(reinterpret_cast<const char*>(b->data()), static_cast<std::streamsize>(b->size()));
    } else if (auto s = v.TextPtr()) {
        out.write(s->data(), static_cast<std::streamsize>(s->size()));
    } else if (!v.IsNull()) {
        std::string s = v.AsText();
        out.write(s.data(), static_cast<std::streamsize>(s.size()));
    }
}

void Field::LoadFromStream(std::istream& in) {
    // Takes everything up to the end of the stream, blanks and line breaks included. The field's
    // storage class then decides whether it is set as bytes or as text; an empty stream is set as
    // an empty value, not through Clear.
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (StorageOf(def_->type) == StorageClass::Blob)
        SetAsBytes(Bytes(data.begin(), data.end()));
    else
        SetAsString(data);
}

}  // namespace qor::db
