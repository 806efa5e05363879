/*
 * Keeps the recent projects as numbered keys of one ini section and turns them into menu captions
 * and back. Add and Remove look an entry up with Find, then shift its neighbours one key at a time
 * through Set, which updates the file on each write. MenuEntries stops at the first empty key
 * while Find looks at every position, so an entry behind a gap is found though not listed.
 */
#include "workspace/RecentProjects.h"

namespace qor::workspace {

namespace {
std::string Key(int n) { return "Proj" + std::to_string(n); }
}  // namespace

std::string RecentProjectList::Entry(int n) const { return ini_.ReadString(kRecentSection, Key(n), ""); }

std::vector<std::string> RecentProjectList::MenuEntries() const {
    std::vector<std::string> entries;
    for (int n = 1; n <= kRecentCount; ++n) {
        std::string value = Entry(n);
        if (value.empty()) break;
        entries.push_back(std::move(value));
    }
    return entries;
}

namespace {
// TAV.INI keeps "name\version"; the menu shows the version as the main window's caption does.
constexpr std::string_view kShownSeparator = " v. ";
}  // namespace

std::string RecentProjectList::Caption(int n, std::string_view entry) {
    std::string shown(entry);
    // Only the first backslash is replaced: "NAME\01.00.00" at position 2 becomes "&2 - NAME v.
    // 01.00.00". An entry without one is shown as it is.
    if (const auto slash = shown.find('\\'); slash != std::string::npos)
        shown.replace(slash, 1, kShownSeparator);
    return "&" + std::to_string(n) + " - " + shown;
}

std::string RecentProjectList::EntryOfCaption(std::string_view caption) {
    // Five is the length of "&1 - ", which holds only while positions have one digit.
    std::string entry = caption.size() > 5 ? std::string(caption.substr(5)) : std::string();
    // Project names hold no blank, so the first separator is the one the caption put in.
    if (const auto at = entry.find(kShownSeparator); at != std::string::npos)
        entry.replace(at, kShownSeparator.size(), "\\");
    return entry;
}

int RecentProjectList::Find(std::string_view entry) const {
    for (int n = 1; n <= kRecentCount; ++n)
        if (Entry(n) == entry) return n;
    return 0;
}

void RecentProjectList::Set(int n, std::string_view value) {
    ini_.WriteString(kRecentSection, Key(n), value);
    ini_.UpdateFile();
}

bool RecentProjectList::Remove(std::string_view entry) {
    int n = Find(entry);
    if (n == 0) return false;
    // Goes upwards so that each value is read before it is overwritten: removing 2 copies 3 to 2,
    // then 4 to 3.
    for (int k = n; k < kRecentCount; ++k) Set(k, Entry(k + 1));
    Set(kRecentCount, "");
    return true;
}

bool RecentProjectList::Add(std::string_view entry) {
    int n = Find(entry);
    if (n == 1) return false;
    int last = n == 0 ? kRecentCount : n;
    // Goes downwards for the same reason, from the entry's old place: with the entry at 3, 2 moves
    // to 3 and 1 to 2, while 4 stays.
    for (int k = last; k > 1; --k) Set(k, Entry(k - 1));
    Set(1, entry);
    return true;
}

std::string RecentEntryOf(std::string_view projectName, std::string_view versionNumber) {
    return std::string(projectName) + "\\" + std::string(versionNumber);
}

}  // namespace qor::workspace
