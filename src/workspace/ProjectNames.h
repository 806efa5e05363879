// The rules for project names, passwords and versions, and the version folders they lead to. A name is 1
// to 8 letters, digits or "_", a version three two-digit groups, so nothing typed can lead out of PROJECT.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace qor::workspace {

inline constexpr std::string_view kNewVersion = "01.00.00";
inline constexpr int kMaxNameLength = 8;
inline constexpr int kMaxPasswordLength = 12;

bool IsValidProjectName(std::string_view name);
// The message for a name that is not valid: it says which characters a name may hold.
inline constexpr const char* kInvalidProjectNameMessage =
    "This is not a valid project name. A project name holds 1 to 8 letters (A-Z, a-z), digits (0-9) and "
    "underscores (_), without blanks.";
// The message for a backslash in the name or the password, which neither may hold.
inline constexpr const char* kBackslashInNameOrPasswordMessage =
    "Invalid character in project name or password. Neither may hold a backslash (\\). A project name "
    "holds 1 to 8 letters (A-Z, a-z), digits (0-9) and underscores (_), without blanks.";
// "NN.NN.NN".
bool IsValidVersionText(std::string_view version);
// "01.02.03" -> "01_02_03".
std::string VersionDirectoryName(std::string_view version);
// projectsDirectory/NAME/01_02_03; throws std::invalid_argument for a name or version that is not valid.
std::filesystem::path VersionDirectory(const std::filesystem::path& projectsDirectory, std::string_view name,
                                       std::string_view version);
// The message of the first rule a typed name and password break ("" when none), after they are cut
// to 8 and 12 characters; the uniqueness of the name is the caller's check.
std::string ProjectNameAndPasswordError(std::string_view name, std::string_view password);
// What the name and password edits show for typed text.
std::string FilterTypedName(std::string_view typed);

// Asks for a password in the "Enter Project Password" dialog; nullopt on Cancel.
using PasswordAsker = std::function<std::optional<std::string>()>;

}  // namespace qor::workspace
