// The recent-project list of TAV.INI: [Recent Project List] "Proj1" (most recent) to "Proj4", each
// "NAME\01.00.00". Changes are written to the file at once.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/ini/IniFile.h"

namespace qor::workspace {

inline constexpr std::string_view kRecentSection = "Recent Project List";
inline constexpr int kRecentCount = 4;

class RecentProjectList {
  public:
    explicit RecentProjectList(ini::IniFile& tavIni) : ini_(tavIni) {}

    // "Proj<n>", n from 1; a missing key reads as "".
    std::string Entry(int n) const;
    // The entries the Project menu lists, in order: from "Proj1" on, up to the first empty value. A
    // missing key ends the list as an empty value does, and the writers below copy it as empty, so a
    // settings file without the section never shows placeholder entries.
    std::vector<std::string> MenuEntries() const;
    // The menu caption of the n-th listed entry: "&1 - NAME\01.00.00".
    static std::string Caption(int n, std::string_view entry);
    // The entry of a caption: the caption without its first five characters.
    static std::string EntryOfCaption(std::string_view caption);

    // Removes the first "Proj<n>" equal to `entry`, moving the later ones up and leaving "Proj4" empty.
    // Returns false when no key holds it (nothing changes).
    bool Remove(std::string_view entry);
    // Puts `entry` at the top: already first, nothing; second, the first two swap; third, the first two
    // move down one; otherwise all move down one and the fourth drops out. Returns false when nothing
    // changed (the menu need not be rebuilt).
    bool Add(std::string_view entry);
    // The position 1..4 of `entry`, 0 when it is not listed.
    int Find(std::string_view entry) const;

  private:
    void Set(int n, std::string_view value);
    ini::IniFile& ini_;
};

// "NAME\01.00.00"
std::string RecentEntryOf(std::string_view projectName, std::string_view versionNumber);

}  // namespace qor::workspace
