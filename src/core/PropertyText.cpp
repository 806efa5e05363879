#include "core/PropertyText.h"

#include <charconv>
#include <cstring>
#include <optional>
#include <utility>

#include "platform/helper/AsciiText.h"

namespace qor::core {

namespace {

using helper::AsciiUpper;

// A whole decimal number within 32 bits, optionally signed; nothing else counts.
bool ParseInt32(std::string_view text, std::int32_t& out) {
    if (text.empty()) return false;
    std::size_t start = (text.front() == '+') ? 1 : 0;
    if (start == text.size()) return false;
    std::int32_t v = 0;
    const char* first = text.data() + start;
    const char* last = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(first, last, v);
    if (ec != std::errc() || ptr != last) return false;
    out = v;
    return true;
}

bool IsTrimmed(char c) { return static_cast<unsigned char>(c) <= ' '; }

// An integer property's text, as std::to_string writes it.
struct NumberText {
    char digits[12];
    std::size_t size;
    explicit NumberText(std::int32_t v) {
        size = static_cast<std::size_t>(std::to_chars(digits, digits + sizeof digits, v).ptr - digits);
    }
    std::string_view View() const { return {digits, size}; }
};

// Where an element stands in the input: [from, end) is cut out, [valueBegin, valueEnd) is its value.
struct Element {
    std::size_t from, valueBegin, valueEnd, end;
};

// The first "<NAME" and the first "</NAME>" (NAME upper-cased), each anywhere in the text; nothing when
// either is missing or the close tag comes first. Both tags start with '<', so one pass over the '<'s
// finds them, without the tags made as strings: a device's text is read property by property, hundreds
// of devices at each opening of a loop.
std::optional<Element> FindElement(std::string_view in, std::string_view name) {
    const char* const text = in.data();
    const std::size_t size = in.size(), n = name.size();
    const auto nameAt = [&](std::size_t at) {
        for (std::size_t k = 0; k < n; ++k)
            if (text[at + k] != AsciiUpper(name[k])) return false;
        return true;
    };
    constexpr auto npos = std::string_view::npos;
    std::size_t from = npos;
    for (std::size_t p = 0; p < size; ++p) {
        if (text[p] != '<') continue;
        if (from == npos && p + 1 + n <= size && nameAt(p + 1)) from = p;
        if (p + 3 + n <= size && text[p + 1] == '/' && text[p + 2 + n] == '>' && nameAt(p + 2)) {
            if (from == npos) return std::nullopt;
            // The open tag's own '>'; an open tag without one before the close tag is read as the value.
            std::size_t gt = from;
            while (gt < p && text[gt] != '>') ++gt;
            return Element{from, gt < p ? gt + 1 : from, p, p + 3 + n};
        }
    }
    return std::nullopt;
}

}  // namespace

void TIntObj::SetAsText(std::string_view text) {
    std::int32_t v = 0;
    Value = ParseInt32(text, v) ? v : 0;
}

std::string TIntObj::GetAsText() const { return std::to_string(Value); }

void TXMLAgent::SetXML(std::string_view text) {
    std::string s;
    if (text.find('\r') == std::string_view::npos && text.find('\n') == std::string_view::npos) {
        s = text;
    } else {
        s.reserve(text.size());
        for (const char c : text)
            if (c != '\r' && c != '\n') s.push_back(c);
    }
    // Upper-cased: each character whose next '<' or '>' is a '>', so read from the end.
    bool inTag = false;
    for (std::size_t i = s.size(); i-- > 0;) {
        const char c = s[i];
        if (c == '>')
            inTag = true;
        else if (c == '<')
            inTag = false;
        else if (inTag)
            s[i] = AsciiUpper(c);
    }
    input_ = std::move(s);
}

std::string TXMLAgent::GetXML() { return output_; }

void TXMLAgent::Cut(std::size_t from, std::size_t end) {
    input_.erase(from, end - from);
    std::size_t e = input_.size();
    while (e > 0 && IsTrimmed(input_[e - 1])) --e;
    input_.resize(e);
    std::size_t b = 0;
    while (b < input_.size() && IsTrimmed(input_[b])) ++b;
    input_.erase(0, b);
}

void TXMLAgent::ExtractElement(std::string_view name, std::string& value) {
    value.clear();
    const auto e = FindElement(input_, name);
    if (!e) return;
    value.assign(input_, e->valueBegin, e->valueEnd - e->valueBegin);
    Cut(e->from, e->end);
}

void TXMLAgent::ReadInteger(std::string_view name, std::int32_t& value, std::int32_t defaultValue) {
    const auto e = FindElement(input_, name);
    std::int32_t v = 0;
    value = e && ParseInt32(std::string_view(input_).substr(e->valueBegin, e->valueEnd - e->valueBegin), v)
                ? v
                : defaultValue;
    if (e) Cut(e->from, e->end);
}

const TDeviceXMLAgent::Property* TDeviceXMLAgent::Find(std::string_view name) const {
    for (const auto& p : properties_)
        if (helper::EqualsNoCase(p.name, name)) return &p;
    return nullptr;
}

TDeviceXMLAgent::Property* TDeviceXMLAgent::Find(std::string_view name) {
    return const_cast<Property*>(std::as_const(*this).Find(name));
}

void TDeviceXMLAgent::AddProperty(std::string_view name, char typeChar) {
    if (Find(name)) return;
    const char t = AsciiUpper(typeChar);
    if (t == 'I' || t == 'L' || t == 'X' || t == 'S')
        properties_.push_back({std::string(name), t == 'S', 0, {}});
}

std::string TDeviceXMLAgent::PropertyName(int index) const {
    if (index < 0 || index >= PropertyCount()) return "";
    return properties_[static_cast<std::size_t>(index)].name;
}

std::string TDeviceXMLAgent::PropertyType(int index) const {
    if (index >= 0 && index < PropertyCount() && properties_[static_cast<std::size_t>(index)].isText)
        return "S";
    return "I";
}

bool TDeviceXMLAgent::PropertyExists(std::string_view name) const { return Find(name) != nullptr; }

void TDeviceXMLAgent::GetValue(std::string_view name, std::string& value) const {
    const Property* p = Find(name);
    if (p == nullptr)
        value = "0";
    else if (p->isText)
        value = p->text;
    else
        value = NumberText(p->number).View();
}

std::string TDeviceXMLAgent::GetValue(std::string_view name) const {
    std::string v;
    GetValue(name, v);
    return v;
}

void TDeviceXMLAgent::SetValue(std::string_view name, std::string_view value) {
    Property* p = Find(name);
    if (p == nullptr) return;
    std::int32_t v = 0;
    if (p->isText)
        p->text = value;
    else
        p->number = ParseInt32(value, v) ? v : 0;  // 0 when not a decimal number
}

void TDeviceXMLAgent::ClearProperties() { properties_.clear(); }

void TDeviceXMLAgent::SetXML(std::string_view text) {
    TXMLAgent::SetXML(text);
    for (auto& p : properties_) {
        if (p.isText) {
            ReadString(p.name, p.text);
        } else {
            ReadInteger(p.name, p.number, 0);
        }
    }
}

void TDeviceXMLAgent::BuildXML() {
    // Sized first and written in place, into the room the last text took: a loop's save writes the text
    // of each of hundreds of devices.
    std::size_t size = 2 * RootName.size() + 5;
    for (const auto& p : properties_)
        size += 2 * p.name.size() + 5 + (p.isText ? p.text.size() : NumberText(p.number).size);
    output_.clear();
    output_.resize(size);
    char* at = output_.data();
    const auto put = [&at](std::string_view piece) {
        std::memcpy(at, piece.data(), piece.size());
        at += piece.size();
    };
    const auto tag = [&](std::string_view name, bool closing) {
        put(closing ? "</" : "<");
        put(name);
        put(">");
    };
    tag(RootName, false);
    for (const auto& p : properties_) {
        tag(p.name, false);
        if (p.isText)
            put(p.text);
        else
            put(NumberText(p.number).View());
        tag(p.name, true);
    }
    tag(RootName, true);
}

std::string TDeviceXMLAgent::GetXML() {
    BuildXML();
    return output_;
}

}  // namespace qor::core
