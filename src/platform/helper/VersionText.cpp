/*
 * Reads a version into three two-character groups and joins them again with the separator of the
 * wanted form. Parse picks the reading by the text's own shape: a '.' anywhere, else a '_', else
 * exactly six characters. SplitBy handles the separated shapes and pads short groups. fromForm is
 * checked for its range but has no influence on the reading.
 */
#include "platform/helper/VersionText.h"

#include <array>
#include <optional>

#include "platform/helper/TextRoutines.h"

namespace qor::helper {

namespace {

using Groups = std::array<std::string, 3>;

bool IsAlnum(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

std::optional<Groups> SplitBy(std::string_view text, char separator) {
    Groups groups;
    std::size_t index = 0;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(separator, start);
        const std::string_view group = text.substr(start, end == std::string_view::npos ? end : end - start);
        // The index is tested before the store below, so a fourth group is refused instead of
        // written past the array. The empty-group test covers "1..2" and a separator at either
        // end.
        if (index == 3 || group.empty() || group.size() > 2) {
            return std::nullopt;
        }
        for (char c : group) {
            if (!IsAlnum(c)) {
                return std::nullopt;
            }
        }
        groups[index++] = group.size() == 1 ? "0" + std::string(group) : std::string(group);
        if (end == std::string_view::npos) {
            break;
        }
        start = end + 1;
    }
    // Too few groups, as in "1.2", which leaves index at 2.
    if (index != 3) {
        return std::nullopt;
    }
    return groups;
}

std::optional<Groups> Parse(std::string_view text) {
    text = TrimBlanks(text);
    // The dot goes first, so "1_2.3" is split there and fails on the group "1_2".
    if (text.find('.') != std::string_view::npos) {
        return SplitBy(text, '.');
    }
    if (text.find('_') != std::string_view::npos) {
        return SplitBy(text, '_');
    }
    if (text.size() != 6) {
        return std::nullopt;
    }
    for (char c : text) {
        if (!IsAlnum(c)) {
            return std::nullopt;
        }
    }
    return Groups{std::string(text.substr(0, 2)), std::string(text.substr(2, 2)),
                  std::string(text.substr(4, 2))};
}

bool IsForm(int form) { return form >= 1 && form <= 3; }

}  // namespace

bool VersionFormat(std::string_view version, int fromForm, int toForm, std::string& result) {
    // Cleared before version is read, so version must not be a view into result.
    result.clear();
    if (!IsForm(fromForm) || !IsForm(toForm)) {
        return false;
    }
    const std::optional<Groups> groups = Parse(version);
    if (!groups) {
        return false;
    }
    const char* separator = toForm == 1 ? "." : toForm == 2 ? "_" : "";
    result = (*groups)[0] + separator + (*groups)[1] + separator + (*groups)[2];
    return true;
}

std::string VersionFormat(std::string_view version, int fromForm, int toForm) {
    std::string result;
    VersionFormat(version, fromForm, toForm, result);
    return result;
}

}  // namespace qor::helper
