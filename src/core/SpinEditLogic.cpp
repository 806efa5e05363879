/*
 * Keeps a number field's state as text and reads the number back from it whenever it is needed.
 * Button steps and programmed writes go through SetValue, which limits, formats and announces the
 * value; typed text is stored as it is until Exit brings it into range. Fields can be chained, so
 * limiting a value in one may also write the field above it. A separate pacer times the repeats of
 * a held button.
 */
#include "core/SpinEditLogic.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "core/TypedText.h"

namespace qor::core {

namespace {

// Callers subtract in 64 bits first, so a minimum of -2147483648 less 1 stays at -2147483648
// instead of overflowing.
std::int32_t Clamp32(std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

// Leading blanks, an optional sign, decimal digits; anything else, or a number outside 32 bits, is none.
bool ParseDecimal(const std::string& s, std::int32_t& out) {
    std::size_t i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    if (i >= s.size()) return false;
    std::int64_t v = 0;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        v = v * 10 + (s[i] - '0');
        // Checked at each digit, so v cannot overflow however long the text is. 2147483648 passes
        // here because it is valid after a minus sign; the test after the loop refuses it without
        // one.
        if (v > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1) return false;
    }
    v = negative ? -v : v;
    if (v > std::numeric_limits<std::int32_t>::max()) return false;
    out = static_cast<std::int32_t>(v);
    return true;
}

// Up to eight hexadecimal digits, read as the 32 bits they give (FFFFFFFF is -1).
bool ParseHex(const std::string& s, std::int32_t& out) {
    std::size_t i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    if (i >= s.size()) return false;
    std::uint64_t v = 0;
    for (; i < s.size(); ++i) {
        const char c = s[i];
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return false;
        v = v * 16 + static_cast<unsigned>(d);
        // The value is bounded, not the number of digits, so leading zeros do no harm.
        if (v > 0xFFFFFFFFu) return false;
    }
    out = static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
    return true;
}

}  // namespace

SpinEditLogic::~SpinEditLogic() {
    // Linked fields may be destroyed in any order. Both directions are undone, or a later carry or
    // destructor would follow a dangling pointer.
    if (link_) std::erase(link_->linkedFrom_, this);
    for (SpinEditLogic* from : linkedFrom_)
        if (from->link_ == this) from->link_ = nullptr;
}

void SpinEditLogic::SetText(const std::string& text) { text_ = text; }

void SpinEditLogic::Show(std::string text) {
    text_ = std::move(text);
    if (OnChange) OnChange();
}

std::int32_t SpinEditLogic::Value() const {
    // The "none" value lies one step below the minimum, so one UpClick reaches the minimum: with
    // minimum 0 and increment 1 it goes from -1 to 0.
    if (useDefaultText_ && text_ == defaultText_) return Clamp32(std::int64_t{min_} - increment_);
    std::int32_t v = 0;
    if (showHex_) return ParseHex(text_, v) ? v : min_;
    return ParseDecimal(text_, v) ? v : 0;
}

std::string SpinEditLogic::Format(std::int32_t value) const {
    char buf[48];
    if (leadingZeros_ <= 0) {
        if (showHex_)
            std::snprintf(buf, sizeof buf, "%x", static_cast<unsigned>(value));
        else
            std::snprintf(buf, sizeof buf, "%d", value);
    } else {
        // At most 32 digits and a sign fit the buffer. The precision pads with zeros and does not
        // count the sign: with 3, 7 gives 007 and -7 gives -007.
        const int n = std::min(leadingZeros_, 32);
        if (showHex_)
            std::snprintf(buf, sizeof buf, "%*.*X", n, n, static_cast<unsigned>(value));
        else
            std::snprintf(buf, sizeof buf, "%*.*d", n, n, value);
    }
    return buf;
}

std::int32_t SpinEditLogic::LimitedWithoutCarry(std::int64_t value) const {
    if (min_ == max_) return min_;
    if (value < min_) return useDefaultText_ ? Clamp32(std::int64_t{min_} - increment_) : min_;
    if (value > max_) return max_;
    return static_cast<std::int32_t>(value);
}

std::int32_t SpinEditLogic::CheckValue(std::int64_t value) {
    // Equal limits fix the value and keep the linked field from being stepped.
    if (min_ == max_) return min_;
    if (value < min_) {
        std::int32_t result = useDefaultText_ ? Clamp32(std::int64_t{min_} - increment_) : min_;
        if (link_) {
            link_->SetValue(std::int64_t{link_->Value()} - 1);
            if (link_->Value() > link_->MinValue()) result = max_;
        }
        return result;
    }
    if (value > max_) {
        std::int32_t result = max_;
        if (link_) {
            // The carry is one step, however far the value is past the limit. With limits 0 to 59
            // in both fields, 4 minutes 59 seconds stepped up gives 60, so minutes become 5 and
            // seconds wrap to 0. The write may carry further up the chain.
            link_->SetValue(std::int64_t{link_->Value()} + 1);
            if (link_->Value() < link_->MaxValue()) result = min_;
        }
        return result;
    }
    return static_cast<std::int32_t>(value);
}

void SpinEditLogic::SetValue(std::int64_t value) {
    // Decided before CheckValue, so going to "none" does not step the linked field.
    if (useDefaultText_ && value < min_) {
        Show(defaultText_);
        return;
    }
    Show(Format(CheckValue(value)));
}

void SpinEditLogic::SetLeadingZeros(std::int32_t n) {
    const std::int32_t v = Value();
    leadingZeros_ = n;
    SetValue(v);
}

void SpinEditLogic::SetShowHex(bool on) {
    // Read before the switch, because the same text means another number afterwards: "12" is 12 in
    // decimal but 18 in hexadecimal.
    const std::int32_t v = Value();
    showHex_ = on;
    SetValue(v);
}

bool SpinEditLogic::SetLinkSpinUpper(SpinEditLogic* upper) {
    // Links are made only here, so no ring exists yet and the walk up the chain ends.
    for (SpinEditLogic* p = upper; p; p = p->link_)
        if (p == this) return false;
    if (link_) std::erase(link_->linkedFrom_, this);
    link_ = upper;
    if (upper) upper->linkedFrom_.push_back(this);
    return true;
}

bool SpinEditLogic::UpClick() {
    if (readOnly_) return false;
    // Added in 64 bits, so a step from 2147483647 reaches the limit check without overflowing.
    SetValue(std::int64_t{Value()} + increment_);
    return true;
}

bool SpinEditLogic::DownClick() {
    if (readOnly_) return false;
    SetValue(std::int64_t{Value()} - increment_);
    return true;
}

bool SpinEditLogic::IsValidChar(char32_t key, char32_t decimalSeparator) const {
    const bool control = key < U' ' && key != U'\r';
    const bool digit = key >= U'0' && key <= U'9';
    bool valid;
    if (showHex_)
        valid = digit || (key >= U'A' && key <= U'F') || (key >= U'a' && key <= U'f') || control;
    else
        valid = key == U'+' || key == U'-' || digit || key == decimalSeparator || control;
    // With the editor off, backspace and printable characters are refused, but other control keys
    // still pass.
    if (valid && !editorEnabled_ && (key == U'\b' || key >= U' ')) valid = false;
    return valid;
}

std::string SpinEditLogic::RefusedCharactersMessage(const std::string& refused) const {
    return Quoted(refused) + " was not accepted: this field takes " +
           (showHex_ ? "a hexadecimal number." : "a number.");
}

std::string SpinEditLogic::Exit() {
    const std::int32_t current = Value();
    // Typing below the minimum of a field that offers a "none" text means none; it carries nothing.
    if (useDefaultText_ && LimitedWithoutCarry(current) < min_) {
        Show(defaultText_);
        return {};
    }
    // One limiting, so a linked field is stepped once for a typed value beyond the limits.
    const bool carries = link_ != nullptr;
    const std::int32_t limited = CheckValue(current);
    if (limited != current) {
        Show(Format(limited));
        // A value the field cannot hold is never changed without a word: the user reads what it holds.
        if (carries || min_ == max_) return {};
        return Format(current) +
               (current > max_ ? " is more than this field takes: it holds at most "
                               : " is less than this field takes: it holds at least ") +
               Format(limited) + ", which it now shows.";
    }
    // Only text shorter than the padding is rewritten: with 4, "12" becomes "0012".
    if (static_cast<std::int64_t>(text_.size()) < leadingZeros_) Show(Format(current));
    return {};
}

int SpinRepeatPace::Start() {
    // Starts the series again, so a new press does not go on at the speed of the last one.
    pause_ = 100;
    return 170;
}

int SpinRepeatPace::Tick() {
    // Taken before the shortening, so the first call returns the full 100.
    const int interval = pause_;
    if (pause_ > 5) pause_ -= 3;
    return interval;
}

}  // namespace qor::core
