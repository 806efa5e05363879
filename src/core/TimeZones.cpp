/*
 * Lists and looks up time zones from a zoneinfo directory and works out which one the machine
 * uses. The table zone1970.tab supplies identifiers and comments, while the standard offset comes
 * from the POSIX TZ text that ends each zone's binary file. Both meet in MakeEntry, which builds
 * the display text that the later functions cut apart again by its fixed-width offset prefix.
 * Biases are minutes west of UTC, so their sign is the opposite of the displayed offset. Nothing
 * is cached: each lookup reads the files again.
 */
#include "core/TimeZones.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

namespace qor::core {

namespace {

namespace fsys = std::filesystem;

constexpr const char* kUtcZone = "Etc/UTC";

// An identifier is appended to the root directory as a path, so it must be relative and made of
// plain name parts. This check therefore comes before any file access.
bool ValidZoneId(std::string_view id) {
    if (id.empty() || id.front() == '/' || id.back() == '/') return false;
    for (char c : id) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                        c == '_' || c == '-' || c == '+' || c == '/';
        if (!ok) return false;
    }
    // Walks the parts between slashes. "America/New_York" gives "America" (0 to 7) and "New_York"
    // (8 to 16), then start becomes 17 and the loop ends. "A//B" fails on its empty middle part.
    std::size_t start = 0;
    while (start <= id.size()) {
        const std::size_t end = std::min(id.find('/', start), id.size());
        const std::string_view part = id.substr(start, end - start);
        if (part.empty() || part == "." || part == "..") return false;
        start = end + 1;
    }
    return true;
}

// Minutes of the standard offset in the POSIX TZ text ("EST5EDT,M3.2.0,M11.1.0" -> 300), west positive.
std::optional<int> BiasFromPosixTz(std::string_view tz) {
    std::size_t i = 0;
    // Abbreviations that aren't purely letters stand in angle brackets, as in "<+0530>-5:30".
    // Their digits and sign must be skipped, or they would be read as the offset.
    if (i < tz.size() && tz[i] == '<') {
        const std::size_t close = tz.find('>', i);
        if (close == std::string_view::npos) return std::nullopt;
        i = close + 1;
    } else {
        const std::size_t start = i;
        while (i < tz.size() && ((tz[i] >= 'A' && tz[i] <= 'Z') || (tz[i] >= 'a' && tz[i] <= 'z'))) ++i;
        if (i - start < 3) return std::nullopt;
    }
    int sign = 1;
    if (i < tz.size() && (tz[i] == '+' || tz[i] == '-')) {
        sign = tz[i] == '-' ? -1 : 1;
        ++i;
    }
    // Hours, then optional minutes after a colon; parsing stops at whatever follows, so the
    // daylight saving rules are ignored. "<+0530>-5:30" gives sign -1 and parts 5 and 30, hence
    // -330. Missing hours are an error, missing minutes count as 0.
    int parts[2] = {0, 0};
    for (int p = 0; p < 2; ++p) {
        const std::size_t start = i;
        while (i < tz.size() && tz[i] >= '0' && tz[i] <= '9' && i - start < 3)
            parts[p] = parts[p] * 10 + (tz[i++] - '0');
        if (i == start) {
            if (p == 0) return std::nullopt;
            break;
        }
        if (i < tz.size() && tz[i] == ':' && p == 0)
            ++i;
        else
            break;
    }
    if (parts[0] > 24 || parts[1] > 59) return std::nullopt;
    return sign * (parts[0] * 60 + parts[1]);
}

// The bias of a TZif file of version 2 or later, from the TZ text at its end.
std::optional<int> ReadZoneBias(const fsys::path& file) {
    std::error_code ec;
    if (!fsys::is_regular_file(file, ec)) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Byte 4 is the version. A version 1 file has a zero byte there and carries no TZ text at its
    // end, so it yields no bias.
    if (data.size() < 6 || data.compare(0, 4, "TZif") != 0 || data[4] < '2' || data.back() != '\n')
        return std::nullopt;
    // The TZ text stands between the last two newlines. The search starts at size - 2 to pass over
    // the final one: with 100 bytes and the earlier newline at 90, the text is the 8 bytes from 91
    // to 98.
    const std::size_t footerStart = data.rfind('\n', data.size() - 2);
    if (footerStart == std::string::npos) return std::nullopt;
    return BiasFromPosixTz(std::string_view(data).substr(footerStart + 1, data.size() - footerStart - 2));
}

// zone1970.tab: identifier -> comment, in file order.
std::vector<std::pair<std::string, std::string>> ReadZoneTable(const fsys::path& root) {
    std::vector<std::pair<std::string, std::string>> zones;
    std::ifstream in(root / "zone1970.tab");
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line.front() == '#') continue;
        std::vector<std::string> cols;
        std::stringstream ss(line);
        std::string col;
        while (std::getline(ss, col, '\t')) cols.push_back(col);
        // Columns are separated by tabs: the third is the identifier, and the fourth, the comment,
        // may be absent. A missing table simply gives an empty list.
        if (cols.size() < 3 || !ValidZoneId(cols[2])) continue;
        zones.emplace_back(cols[2], cols.size() > 3 ? cols[3] : "");
    }
    return zones;
}

// Turns the bias round into the usual notation: 300 gives "(UTC-05:00) " and -330 gives
// "(UTC+05:30) ". The result must stay exactly 12 characters long, trailing space included,
// because GetTimeZoneDisplayName and LocalTimeZoneDefaults remove it with substr(12).
std::string OffsetText(int bias) {
    const int offset = -bias;
    const int a = offset < 0 ? -offset : offset;
    char buf[16];
    std::snprintf(buf, sizeof buf, "(UTC%c%02d:%02d) ", offset < 0 ? '-' : '+', (a / 60) % 100, a % 60);
    return buf;
}

// "America/New_York" with the comment "Eastern" becomes "America/New York - Eastern".
// GetTimeZoneDisplayName looks for that " - " separator.
std::string NameOf(std::string_view id, std::string_view comment) {
    std::string name(id);
    for (char& c : name)
        if (c == '_') c = ' ';
    if (!comment.empty()) name += " - " + std::string(comment);
    return name;
}

std::optional<TimeZoneEntry> MakeEntry(std::string_view id, std::string_view comment,
                                       const fsys::path& root) {
    if (!ValidZoneId(id)) return std::nullopt;
    const auto bias = ReadZoneBias(root / std::string(id));
    if (!bias) return std::nullopt;
    return TimeZoneEntry{std::string(id), OffsetText(*bias) + NameOf(id, comment), *bias};
}

// Strips spaces and control characters at both ends. The unsigned cast keeps bytes above 127 from
// counting as negative and being stripped too.
std::string Trimmed(std::string s) {
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.pop_back();
    std::size_t b = 0;
    while (b < s.size() && static_cast<unsigned char>(s[b]) <= ' ') ++b;
    return s.substr(b);
}

}  // namespace

std::vector<TimeZoneEntry> ListTimeZones(const fsys::path& root) {
    std::vector<TimeZoneEntry> result;
    bool haveUtc = false;
    for (const auto& [id, comment] : ReadZoneTable(root))
        if (auto e = MakeEntry(id, comment, root)) {
            haveUtc = haveUtc || id == kUtcZone;
            result.push_back(std::move(*e));
        }
    // The list always offers UTC, even when the table lacks it or no zone file can be read, so it
    // is never empty.
    if (!haveUtc) {
        if (auto e = MakeEntry(kUtcZone, "", root))
            result.push_back(std::move(*e));
        else
            result.push_back(TimeZoneEntry{kUtcZone, OffsetText(0) + kUtcZone, 0});
    }
    return result;
}

// The table only contributes the comment. An identifier missing from it is still found if its zone
// file can be read.
std::optional<TimeZoneEntry> FindTimeZone(std::string_view id, const fsys::path& root) {
    if (!ValidZoneId(id)) return std::nullopt;
    std::string comment;
    for (const auto& [zone, c] : ReadZoneTable(root))
        if (zone == id) {
            comment = c;
            break;
        }
    return MakeEntry(id, comment, root);
}

bool GetTimeZoneDisplayName(std::string_view standardName, bool formatted, std::string& name,
                            const fsys::path& root) {
    const auto zone = FindTimeZone(standardName, root);
    if (!zone) return false;
    std::string n = zone->displayName.substr(12);
    // Drops the region: "America/New York - Eastern" becomes "New York - Eastern". Only the first
    // slash counts, and only ahead of the separator, so a slash inside the comment cuts nothing.
    if (formatted) {
        const std::size_t slash = n.find('/');
        const std::size_t dash = n.find(" - ");
        if (slash != std::string::npos && (dash == std::string::npos || slash < dash))
            n = n.substr(slash + 1);
    }
    name = std::move(n);
    return true;
}

std::string LocalTimeZoneId(const fsys::path& root) {
    // A candidate counts only if its zone can be read under `root`; otherwise the next source is
    // tried: TZ, /etc/timezone, the /etc/localtime link, then UTC. POSIX allows a colon before a
    // name in TZ, hence its removal.
    auto usable = [&](std::string id) -> std::optional<std::string> {
        id = Trimmed(std::move(id));
        if (!id.empty() && id.front() == ':') id.erase(0, 1);
        if (FindTimeZone(id, root)) return id;
        return std::nullopt;
    };
    if (const char* tz = std::getenv("TZ"))
        if (auto id = usable(tz)) return *id;
    {
        std::ifstream in("/etc/timezone");
        std::string line;
        if (std::getline(in, line))
            if (auto id = usable(line)) return *id;
    }
    std::error_code ec;
    const fsys::path target = fsys::read_symlink("/etc/localtime", ec);
    if (!ec) {
        const std::string t = target.generic_string();
        const std::size_t at = t.rfind("zoneinfo/");
        if (at != std::string::npos) {
            // The 9 is the length of "zoneinfo/". A target of
            // "/usr/share/zoneinfo/posix/Europe/Paris" leaves "posix/Europe/Paris", and the loop
            // below takes off the variant directory.
            std::string id = t.substr(at + 9);
            for (const char* prefix : {"posix/", "right/"})
                if (id.rfind(prefix, 0) == 0) id.erase(0, std::char_traits<char>::length(prefix));
            if (auto z = usable(id)) return *z;
        }
    }
    return kUtcZone;
}

TimeZoneDefaults LocalTimeZoneDefaults(const fsys::path& root) {
    TimeZoneDefaults d;
    const std::string id = LocalTimeZoneId(root);
    if (const auto zone = FindTimeZone(id, root)) {
        // This is the readable name with its comment, not the identifier.
        d.timeZoneName = zone->displayName.substr(12);
        d.timeZoneBias = zone->biasMinutes;
    } else {
        // Reached when not even the UTC zone file can be read, since LocalTimeZoneId otherwise
        // returns a zone it has already found.
        d.timeZoneName = kUtcZone;
    }
    return d;
}

}  // namespace qor::core
