// Time-zone names for the project's time-synchronisation settings, taken from the tz database.
//
// The panels' time settings store a zone by a display name in the manner the older tools wrote it: a
// display name "(UTC+hh:mm) <name>" with its 12-character offset text dropped. Here a zone is known by
// its tz identifier ("America/New_York"); the zones offered are those of zone1970.tab plus "Etc/UTC".
// The mapping from a zone to its display name is fixed and must stay so, because stored projects hold
// its result:
//
//   offset text  "(UTC" + sign + hh + ":" + mm + ") " of the zone's standard (non-summer) offset from
//                UTC ("+" for offset 0): always 12 characters, so dropping them leaves the name.
//   name         the identifier with every "_" replaced by a blank, then, when zone1970.tab gives the
//                zone a comment, " - " + that comment:
//                "America/New_York" -> "America/New York - Eastern (most areas)",
//                "Europe/Paris" -> "Europe/Paris", "Etc/UTC" -> "Etc/UTC".
//   formatted    (the Formatted flag) the name without the leading region ("New York - Eastern (most
//                areas)"), for places that show a zone in little room.
//
// The bias is the Windows convention: minutes to add to local standard time to get UTC (west positive),
// the standard offset of the zone's current rule (the POSIX TZ footer of its TZif file).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qor::core {

inline constexpr const char* kDefaultZoneInfoRoot = "/usr/share/zoneinfo";

struct TimeZoneEntry {
    std::string id;           // "America/New_York"
    std::string displayName;  // "(UTC-05:00) America/New York - Eastern (most areas)"
    int biasMinutes = 0;      // 300
};

// The zones of the database under `root` (zone1970.tab and "Etc/UTC"), in the order of zone1970.tab;
// zones without a readable TZif file are left out. An unreadable table gives "Etc/UTC" alone.
std::vector<TimeZoneEntry> ListTimeZones(const std::filesystem::path& root = kDefaultZoneInfoRoot);

// The entry of one zone: a readable TZif file under `root` (links such as "US/Eastern" included); nothing
// otherwise (an identifier that would leave `root`, such as "../x" or "/etc/x", never is a zone).
std::optional<TimeZoneEntry> FindTimeZone(std::string_view id,
                                          const std::filesystem::path& root = kDefaultZoneInfoRoot);

// For the zone whose identifier equals `standardName` (FindTimeZone): `name` := its display name from the
// 13th character on (formatted as above when `formatted`); true. Otherwise `name` is left as it was; false.
bool GetTimeZoneDisplayName(std::string_view standardName, bool formatted, std::string& name,
                            const std::filesystem::path& root = kDefaultZoneInfoRoot);

// The computer's zone: TZ (a zone identifier, optionally after ':'), else /etc/timezone, else the target
// of /etc/localtime below a "zoneinfo" directory; "Etc/UTC" when none of them names a zone under `root`.
std::string LocalTimeZoneId(const std::filesystem::path& root = kDefaultZoneInfoRoot);

// The new-project defaults: "TimeZoneName" (the stored display name) and "TimeZoneBias" of the local zone.
struct TimeZoneDefaults {
    std::string timeZoneName;
    int timeZoneBias = 0;
};
TimeZoneDefaults LocalTimeZoneDefaults(const std::filesystem::path& root = kDefaultZoneInfoRoot);

}  // namespace qor::core
