#include "core/PropertyText.h"

#include <algorithm>
#include <charconv>
#include <limits>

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

}  // namespace

void TIntObj::SetAsText(std::string_view text) {
    std::int32_t v = 0;
    Value = ParseInt32(text, v) ? v : 0;
}

std::string TIntObj::GetAsText() const { return std::to_string(Value); }

void TXMLAgent::SetXML(std::string_view text) {
    std::string s(text);
    if (text.find_first_of("\r\n") != std::string_view::npos)
        s.erase(std::remove_if(s.begin(), s.end(), [](char c) { return c == '\r' || c == '\n'; }), s.end());
    std::size_t lastOpen = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '<') lastOpen = i;
        if (s[i] == '>')
            for (std::size_t j = lastOpen; j <= i; ++j) s[j] = AsciiUpper(s[j]);
    }
    input_ = std::move(s);
}

std::string TXMLAgent::GetXML() { return output_; }

void TXMLAgent::ExtractElement(std::string_view name, std::string& value) {
    value.clear();
    // Read in place, without copies of the text: a device's text is read property by property, hundreds of
    // devices at each opening of a loop.
    std::string close = "</";
    for (char c : name) close.push_back(AsciiUpper(c));
    close.push_back('>');
    const std::string open = "<" + close.substr(2, close.size() - 3);
    const std::size_t from = input_.find(open);
    const std::size_t to = input_.find(close);
    if (from == std::string::npos || to == std::string::npos) return;
    // A close tag before the open tag yields nothing and leaves the input alone.
    if (to < from) return;
    const std::size_t gt = input_.find('>', from);
    if (gt == std::string::npos || gt >= to)
        value.assign(input_, from, to - from);
    else
        value.assign(input_, gt + 1, to - gt - 1);
    input_.erase(from, to + close.size() - from);
    std::size_t e = input_.size();
    while (e > 0 && IsTrimmed(input_[e - 1])) --e;
    input_.erase(e);
    std::size_t b = 0;
    while (b < input_.size() && IsTrimmed(input_[b])) ++b;
    input_.erase(0, b);
}

void TXMLAgent::ReadInteger(std::string_view name, std::int32_t& value, std::int32_t defaultValue) {
    std::string text;
    ExtractElement(name, text);
    std::int32_t v = 0;
    value = ParseInt32(text, v) ? v : defaultValue;
}

const TDeviceXMLAgent::Property* TDeviceXMLAgent::Find(std::string_view name) const {
    for (const auto& p : properties_)
        if (helper::EqualsNoCase(p.name, name)) return &p;
    return nullptr;
}

void TDeviceXMLAgent::AddProperty(std::string_view name, char typeChar) {
    if (Find(name)) return;
    const char t = AsciiUpper(typeChar);
    if (t == 'I' || t == 'L' || t == 'X')
        properties_.push_back({std::string(name), false, std::make_unique<TIntObj>()});
    else if (t == 'S')
        properties_.push_back({std::string(name), true, std::make_unique<TStrObj>()});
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
    value = p ? p->value->GetAsText() : "0";
}

std::string TDeviceXMLAgent::GetValue(std::string_view name) const {
    std::string v;
    GetValue(name, v);
    return v;
}

void TDeviceXMLAgent::SetValue(std::string_view name, std::string_view value) {
    if (const Property* p = Find(name)) p->value->SetAsText(value);
}

void TDeviceXMLAgent::ClearProperties() { properties_.clear(); }

void TDeviceXMLAgent::SetXML(std::string_view text) {
    TXMLAgent::SetXML(text);
    for (auto& p : properties_) {
        if (p.isText) {
            ReadString(p.name, static_cast<TStrObj&>(*p.value).Value);
        } else {
            ReadInteger(p.name, static_cast<TIntObj&>(*p.value).Value, 0);
        }
    }
}

void TDeviceXMLAgent::BuildXML() {
    // Appended in place: a loop's save writes the text of each of hundreds of devices.
    std::string out;
    out.reserve(output_.size());
    const auto tag = [&out](std::string_view name, bool closing) {
        out += closing ? "</" : "<";
        out += name;
        out += '>';
    };
    tag(RootName, false);
    for (const auto& p : properties_) {
        tag(p.name, false);
        out += p.value->GetAsText();
        tag(p.name, true);
    }
    tag(RootName, true);
    output_ = std::move(out);
}

std::string TDeviceXMLAgent::GetXML() {
    BuildXML();
    return output_;
}

}  // namespace qor::core
