/*
 * Holds a settings text as sections of lines, each with its raw text, so that an edit touches the
 * lines it concerns and ToText writes the others from what was read. Parse fills sections_,
 * FindSection and FindEntry look names up in it, and edits end in Changed, which saves through
 * UpdateFile when write-through is on. sections_[0] has no header and holds the lines before the
 * first one; code that looks up, lists or erases sections starts at 1 and must leave it in place.
 */
#include "platform/ini/IniFile.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "platform/fs/AtomicWrite.h"
#include "platform/fs/FileNames.h"
#include "platform/fs/FileOps.h"
#include "platform/helper/AsciiText.h"

namespace qor::ini {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Gives a view into s, valid no longer than the text behind it. A CR is not trimmed, so Parse
// strips it beforehand.
std::string_view Trim(std::string_view s) {
    std::size_t b = s.find_first_not_of(" \t");
    if (b == std::string_view::npos) return {};
    std::size_t e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

bool HasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

std::string CheckedSection(std::string_view section) {
    std::string_view name = Trim(section);
    // A ']' in the name would end the header early: "a]b" written as "[a]b]" would read back as
    // section "a".
    if (name.empty() || HasLineBreak(name) || name.find(']') != std::string_view::npos) {
        throw std::invalid_argument("invalid settings section name: " + std::string(section));
    }
    return std::string(name);
}

std::string CheckedKey(std::string_view key) {
    std::string_view name = Trim(key);
    // Such names would not read back as this key: "a=b" with the value c gives the line "a=b=c",
    // which Parse splits into "a" and "b=c".
    if (name.empty() || HasLineBreak(name) || name.find('=') != std::string_view::npos ||
        name.front() == ';' || name.front() == '#' || name.front() == '[') {
        throw std::invalid_argument("invalid settings key name: " + std::string(key));
    }
    return std::string(name);
}

// Takes one sign, then an optional prefix, then digits to the very end: "-$1F" gives -31, "12abc"
// nothing. A bare "0x" or "$" is too short to count as a prefix and fails as a decimal number.
std::optional<long long> ParseInteger(std::string_view text) {
    std::string_view s = Trim(text);
    bool negative = false;
    if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    int base = 10;
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s.remove_prefix(2);
    } else if (s.size() > 1 && s[0] == '$') {
        base = 16;
        s.remove_prefix(1);
    }
    if (s.empty() || s.front() == '-' || s.front() == '+') return std::nullopt;
    unsigned long long magnitude = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), magnitude, base);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    // Keeps the cast and the negation below within long long.
    if (magnitude > static_cast<unsigned long long>(std::numeric_limits<long long>::max()))
        return std::nullopt;
    long long value = static_cast<long long>(magnitude);
    return negative ? -value : value;
}

}  // namespace

IniFile::IniFile(std::filesystem::path file) : file_(std::move(file)) { Reload(); }

IniFile IniFile::FromText(std::string_view text) {
    IniFile ini;
    ini.Parse(text);
    return ini;
}

void IniFile::Reload() {
    std::error_code ec;
    if (file_.empty() || !std::filesystem::exists(file_, ec)) {
        Parse({});
        return;
    }
    // The file is read before Parse clears anything, so a read that throws leaves the present
    // settings as they were.
    Parse(fs::ReadTextFile(file_));
}

void IniFile::Parse(std::string_view text) {
    sections_.clear();
    // Has to exist before the first line is stored, since lines go to sections_.back().
    sections_.push_back(Section{});
    // Taken off so that a header on the first line still begins with '['; the flag lets ToText put
    // it back.
    byteOrderMark_ = text.starts_with(kByteOrderMark);
    if (byteOrderMark_) text.remove_prefix(kByteOrderMark.size());

    std::size_t crlf = 0, lf = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        std::string_view line =
            text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
        pos = end == std::string_view::npos ? text.size() : end + 1;
        if (end != std::string_view::npos) {
            if (line.ends_with('\r')) {
                ++crlf;
            } else {
                ++lf;
            }
        }
        if (line.ends_with('\r')) line.remove_suffix(1);

        std::string_view t = Trim(line);
        // The name runs to the first ']' while the whole line is kept as header: "[ A ] ; x" has
        // the name "A". A '[' line without ']' goes on to the entry test.
        if (!t.empty() && t.front() == '[') {
            std::size_t close = t.find(']');
            if (close != std::string_view::npos) {
                sections_.push_back(
                    Section{std::string(Trim(t.substr(1, close - 1))), std::string(line), {}});
                continue;
            }
        }
        Line parsed;
        parsed.raw = std::string(line);
        std::size_t eq = t.find('=');
        // Split at the first '=', so a value may hold more of them. Comments, lines without '='
        // and lines with nothing before it stay kOther and live on in their raw text alone.
        if (!t.empty() && t.front() != ';' && t.front() != '#' && eq != std::string_view::npos) {
            std::string_view key = Trim(t.substr(0, eq));
            if (!key.empty()) {
                parsed.kind = LineKind::kEntry;
                parsed.key = std::string(key);
                parsed.value = std::string(Trim(t.substr(eq + 1)));
            }
        }
        sections_.back().lines.push_back(std::move(parsed));
    }
    // The more frequent ending serves the whole text; a tie, or a text without line ends, gives
    // LF.
    lineEnding_ = crlf > lf ? "\r\n" : "\n";
}

IniFile::Section* IniFile::FindSection(std::string_view name) {
    return const_cast<Section*>(static_cast<const IniFile*>(this)->FindSection(name));
}

const IniFile::Section* IniFile::FindSection(std::string_view name) const {
    std::string_view wanted = Trim(name);
    if (wanted.empty()) return nullptr;
    for (std::size_t i = 1; i < sections_.size(); ++i) {
        if (helper::EqualsNoCase(sections_[i].name, wanted)) return &sections_[i];
    }
    return nullptr;
}

// Looks in the first section of that name only, so a key that occurs just in a second one is not
// found. The pointer holds until lines or sections are added or removed.
const IniFile::Line* IniFile::FindEntry(std::string_view section, std::string_view key) const {
    const Section* s = FindSection(section);
    if (!s) return nullptr;
    std::string_view wanted = Trim(key);
    for (const Line& line : s->lines) {
        if (line.kind == LineKind::kEntry && helper::EqualsNoCase(line.key, wanted)) return &line;
    }
    return nullptr;
}

std::string IniFile::ReadString(std::string_view section, std::string_view key,
                                std::string_view defaultValue) const {
    const Line* line = FindEntry(section, key);
    return std::string(line ? std::string_view(line->value) : defaultValue);
}

int IniFile::ReadInteger(std::string_view section, std::string_view key, int defaultValue) const {
    const Line* line = FindEntry(section, key);
    if (!line) return defaultValue;
    std::optional<long long> value = ParseInteger(line->value);
    // The range is checked while the value is still long long: 4294967296 gives the default
    // instead of being cut down to 0.
    if (!value || *value < std::numeric_limits<int>::min() || *value > std::numeric_limits<int>::max()) {
        return defaultValue;
    }
    return static_cast<int>(*value);
}

bool IniFile::ReadBool(std::string_view section, std::string_view key, bool defaultValue) const {
    const Line* line = FindEntry(section, key);
    if (!line) return defaultValue;
    // Numbers go first, so "2" is true and "$0" is false before any word is compared.
    if (std::optional<long long> value = ParseInteger(line->value)) return *value != 0;
    for (std::string_view word : {"true", "yes", "on"}) {
        if (helper::EqualsNoCase(line->value, word)) return true;
    }
    for (std::string_view word : {"false", "no", "off"}) {
        if (helper::EqualsNoCase(line->value, word)) return false;
    }
    return defaultValue;
}

void IniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
    // The checks come before the first change, so a refused name or value leaves the settings
    // untouched.
    std::string sectionName = CheckedSection(section);
    std::string keyName = CheckedKey(key);
    if (HasLineBreak(value))
        throw std::invalid_argument("settings value with a line break for key " + keyName);
    std::string text(Trim(value));

    Section* s = FindSection(sectionName);
    if (!s) {
        // Keep a blank line between the last section and the new one, for whoever reads the file.
        Section& last = sections_.back();
        // In empty settings the new header becomes the first line. A last section without lines
        // ends in its own header and needs the blank line too.
        bool hasContent = sections_.size() > 1 || !last.lines.empty();
        if (hasContent && (last.lines.empty() || !Trim(last.lines.back().raw).empty())) {
            last.lines.push_back(Line{});
        }
        sections_.push_back(Section{sectionName, "[" + sectionName + "]", {}});
        // Taken after push_back, which may move the sections; last must not be used from here on.
        s = &sections_.back();
    }

    std::size_t insertAt = 0;
    for (std::size_t i = 0; i < s->lines.size(); ++i) {
        Line& line = s->lines[i];
        if (line.kind == LineKind::kEntry && helper::EqualsNoCase(line.key, keyName)) {
            line.value = text;
            // Keeps the file's spelling of the key but not the blanks around '=': writing 2 to
            // "port" turns "Port = 1" into "Port=2". Later duplicates stay as they are.
            line.raw = line.key + "=" + text;
            Changed();
            return;
        }
        // One past the last entry so far: with "; note", "a=1" and a blank line, a new key goes in
        // at 2, ahead of the blank line.
        if (line.kind == LineKind::kEntry) insertAt = i + 1;
    }
    if (insertAt == 0) {
        // No entries yet: after any comments, before the blank lines that separate the next section.
        insertAt = s->lines.size();
        while (insertAt > 0 && Trim(s->lines[insertAt - 1].raw).empty()) --insertAt;
    }
    Line entry{LineKind::kEntry, keyName + "=" + text, keyName, text};
    s->lines.insert(s->lines.begin() + static_cast<std::ptrdiff_t>(insertAt), std::move(entry));
    Changed();
}

void IniFile::WriteInteger(std::string_view section, std::string_view key, int value) {
    WriteString(section, key, std::to_string(value));
}

void IniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
    WriteString(section, key, value ? "1" : "0");
}

bool IniFile::SectionExists(std::string_view section) const { return FindSection(section) != nullptr; }

bool IniFile::ValueExists(std::string_view section, std::string_view key) const {
    return FindEntry(section, key) != nullptr;
}

std::vector<std::string> IniFile::SectionNames() const {
    std::vector<std::string> names;
    for (std::size_t i = 1; i < sections_.size(); ++i) {
        const std::string& name = sections_[i].name;
        if (name.empty()) continue;
        bool seen = std::any_of(names.begin(), names.end(),
                                [&](const std::string& n) { return helper::EqualsNoCase(n, name); });
        if (!seen) names.push_back(name);
    }
    return names;
}

std::vector<std::string> IniFile::KeyNames(std::string_view section) const {
    std::vector<std::string> names;
    for (const auto& [key, value] : SectionValues(section)) names.push_back(key);
    return names;
}

// Takes the first section of the name and the first of equal keys, so each pair matches what
// ReadString would return. KeyNames builds on this and follows the same rule.
std::vector<std::pair<std::string, std::string>> IniFile::SectionValues(std::string_view section) const {
    std::vector<std::pair<std::string, std::string>> values;
    const Section* s = FindSection(section);
    if (!s) return values;
    for (const Line& line : s->lines) {
        if (line.kind != LineKind::kEntry) continue;
        bool seen = std::any_of(values.begin(), values.end(),
                                [&](const auto& v) { return helper::EqualsNoCase(v.first, line.key); });
        if (!seen) values.emplace_back(line.key, line.value);
    }
    return values;
}

void IniFile::EraseSection(std::string_view section) {
    std::string_view wanted = Trim(section);
    if (wanted.empty()) return;
    auto first = sections_.begin() + 1;
    auto end = std::remove_if(first, sections_.end(),
                              [&](const Section& s) { return helper::EqualsNoCase(s.name, wanted); });
    // Without a match the file is not rewritten, even with write-through on.
    if (end == sections_.end()) return;
    sections_.erase(end, sections_.end());
    Changed();
}

// Goes through every section of that name, not just the one that is read. A duplicate left in the
// first section would supply the value at the next read. Comment lines stay.
void IniFile::DeleteKey(std::string_view section, std::string_view key) {
    std::string_view wantedSection = Trim(section);
    std::string_view wantedKey = Trim(key);
    if (wantedSection.empty()) return;
    bool removed = false;
    for (std::size_t i = 1; i < sections_.size(); ++i) {
        Section& s = sections_[i];
        if (!helper::EqualsNoCase(s.name, wantedSection)) continue;
        auto end = std::remove_if(s.lines.begin(), s.lines.end(), [&](const Line& line) {
            return line.kind == LineKind::kEntry && helper::EqualsNoCase(line.key, wantedKey);
        });
        // Has to come before erase, which invalidates end.
        removed = removed || end != s.lines.end();
        s.lines.erase(end, s.lines.end());
    }
    if (removed) Changed();
}

// Each line gets the same line ending, so mixed endings become uniform and a last line that was
// read without one gains it.
std::string IniFile::ToText() const {
    std::string text;
    if (byteOrderMark_) text += kByteOrderMark;
    for (std::size_t i = 0; i < sections_.size(); ++i) {
        const Section& s = sections_[i];
        if (i > 0) text += s.header + lineEnding_;
        for (const Line& line : s.lines) text += line.raw + lineEnding_;
    }
    return text;
}

void IniFile::UpdateFile() const {
    if (file_.empty()) return;
    fs::WriteTextFileAtomic(file_, ToText());
}

// Edits call this last, when sections_ is complete, because UpdateFile writes the state it finds.
void IniFile::Changed() {
    if (writeThrough_) UpdateFile();
}

}  // namespace qor::ini
