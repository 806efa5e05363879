/*
 * Filter strings are cut at '|' into description and pattern fields, and each pattern field at
 * ';', to give FileFilter values, which are then rendered as Qt name-filter entries. A second path
 * reduces a default extension to its bare letters and appends it to a file name. Split and Trim
 * return views into the caller's text, so results copy what they keep.
 */
#include "platform/ui/FileFilter.h"

#include <algorithm>

namespace qor::ui {

namespace {

std::string_view Trim(std::string_view s) {
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = s.find_last_not_of(" \t");
    return s.substr(first, last - first + 1);
}

// Empty fields are kept, so "a||b" gives three parts and an empty string gives one.
// ParseFileFilter tells descriptions from patterns by position and would go out of step if they
// were dropped.
std::vector<std::string_view> Split(std::string_view s, char sep) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const auto at = s.find(sep, start);
        parts.push_back(s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos) return parts;
        start = at + 1;
    }
}

bool HasWildcard(std::string_view s) { return s.find_first_of("*?") != std::string_view::npos; }

std::vector<std::string> Patterns(std::string_view list) {
    std::vector<std::string> patterns;
    for (std::string_view raw : Split(list, ';')) {
        std::string p(Trim(raw));
        if (p.empty()) continue;
        // Replaced before the duplicate check, so "*.*;*" ends as a single "*".
        if (p == "*.*") p = "*";
        if (std::find(patterns.begin(), patterns.end(), p) == patterns.end()) patterns.push_back(p);
    }
    // A field such as " ; " leaves nothing; the fallback keeps the rule that patterns is never
    // empty.
    if (patterns.empty()) patterns.emplace_back("*");
    return patterns;
}

}  // namespace

std::vector<FileFilter> ParseFileFilter(std::string_view filter) {
    std::vector<FileFilter> filters;
    if (Trim(filter).empty()) return filters;
    const auto parts = Split(filter, '|');
    // Even fields are descriptions, odd ones their patterns. "A|*.a|*.b" has three parts: i = 0
    // pairs A with *.a, and i = 2 has no partner, so it takes the branch below.
    for (std::size_t i = 0; i < parts.size(); i += 2) {
        const std::string_view description = Trim(parts[i]);
        if (i + 1 < parts.size()) {
            if (description.empty() && Trim(parts[i + 1]).empty()) continue;
            filters.push_back({std::string(description), Patterns(parts[i + 1])});
        } else if (!description.empty()) {
            // A description without patterns: a bare "*.BRC" is its own pattern; a plain word shows
            // every file rather than only files of that exact name.
            if (HasWildcard(description)) {
                filters.push_back({"", Patterns(description)});
            } else {
                filters.push_back({std::string(description), {"*"}});
            }
        }
    }
    return filters;
}

std::string QtNameFilter(const FileFilter& filter) {
    std::string patterns;
    for (const auto& p : filter.patterns) {
        if (!patterns.empty()) patterns += ' ';
        patterns += p;
    }
    std::string_view description = filter.description;
    if (!description.empty() && description.back() == ')') {
        const auto open = description.rfind('(');
        if (open != std::string_view::npos) description = Trim(description.substr(0, open));
    }
    // A description that was only "(*.txt)" is empty by now, and the patterns stand alone.
    if (description.empty()) return patterns;
    return std::string(description) + " (" + patterns + ")";
}

std::vector<std::string> QtNameFilters(std::string_view filter) {
    std::vector<std::string> out;
    for (const auto& f : ParseFileFilter(filter)) out.push_back(QtNameFilter(f));
    return out;
}

std::string NormalizeExtension(std::string_view defaultExt) {
    std::string_view ext = Trim(defaultExt);
    // The star must go before the dot: "*.wav" becomes ".wav", then "wav". "*.*" ends as "*",
    // which the wildcard test turns into an empty result.
    if (!ext.empty() && ext.front() == '*') ext.remove_prefix(1);
    if (!ext.empty() && ext.front() == '.') ext.remove_prefix(1);
    if (HasWildcard(ext) || ext.find('.') != std::string_view::npos) return {};
    return std::string(ext);
}

std::filesystem::path ApplyDefaultExtension(const std::filesystem::path& file, std::string_view defaultExt) {
    const std::string ext = NormalizeExtension(defaultExt);
    // std::filesystem counts "name." as having an extension but ".profile" as having none, so only
    // the second gets one added.
    if (ext.empty() || file.filename().empty() || file.has_extension()) return file;
    std::filesystem::path out = file;
    out += "." + ext;
    return out;
}

}  // namespace qor::ui
