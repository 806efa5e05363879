// The rules for project names, passwords and versions.
#include "workspace/ProjectNames.h"

#include <algorithm>
#include <stdexcept>

#include "core/ProjectPasswordEntry.h"
#include "platform/helper/TextFit.h"

namespace qor::workspace {

namespace fsys = std::filesystem;

namespace {

// Checks project names, passwords and versions and turns a valid name and version into a folder
// path. One plain ASCII character test, independent of the locale, serves both the strict name
// check and the check of typed input. VersionDirectory throws before it joins anything, while
// ProjectNameAndPasswordError returns a message for the user.
bool IsNameChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

bool IsValidProjectName(std::string_view name) {
    return !name.empty() && name.size() <= static_cast<std::size_t>(kMaxNameLength) &&
           std::all_of(name.begin(), name.end(), IsNameChar);
}

bool IsValidVersionText(std::string_view v) {
    // The length is tested first, which makes the fixed positions below valid: in "01.02.03" the
    // dots are at 2 and 5.
    if (v.size() != 8 || v[2] != '.' || v[5] != '.') return false;
    for (int i : {0, 1, 3, 4, 6, 7})
        if (v[i] < '0' || v[i] > '9') return false;
    return true;
}

std::string VersionDirectoryName(std::string_view version) {
    std::string s(version);
    std::replace(s.begin(), s.end(), '.', '_');
    return s;
}

fsys::path VersionDirectory(const fsys::path& projectsDirectory, std::string_view name,
                            std::string_view version) {
    if (!IsValidProjectName(name)) throw std::invalid_argument("This is not a valid project name.");
    if (!IsValidVersionText(version)) throw std::invalid_argument("This is not a valid project version.");
    return projectsDirectory / std::string(name) / VersionDirectoryName(version);
}

std::string ProjectNameAndPasswordError(std::string_view name, std::string_view password) {
    const std::string fittedName = helper::FitText(name, kMaxNameLength);
    const std::string fittedPassword = helper::FitText(password, kMaxPasswordLength);
    // The views now point into the two local strings, which live until the function returns.
    name = fittedName;
    password = fittedPassword;
    if (name.find('\\') != std::string_view::npos || password.find('\\') != std::string_view::npos)
        return kBackslashInNameOrPasswordMessage;
    // An empty name passes this test, since all_of is true for no characters; the next line
    // catches it.
    if (!std::all_of(name.begin(), name.end(), IsNameChar)) return kInvalidProjectNameMessage;
    if (name.empty() || password.empty()) return "A Project name and password are required.";
    return {};
}

std::string FilterTypedName(std::string_view typed) { return core::ProjectPWFilterText(typed, false); }

}  // namespace qor::workspace
