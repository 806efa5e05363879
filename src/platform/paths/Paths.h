// Where things live: the configuration directory (the old platform's "Windows directory", home of
// TAV.INI), the default installation directory, the per-user runtime directory, and the layout of an
// installation with the database aliases that point into it.
//
// Environment variables follow the XDG rules: an empty or relative XDG value counts as unset.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string_view>

namespace qor::paths {

// $TAV_CONFIG_DIR, else $XDG_CONFIG_HOME/qor3, else ~/.config/qor3. Computed only; nothing is created.
std::filesystem::path ConfigDirectory();
// The same, created 0700 when missing.
std::filesystem::path EnsureConfigDirectory();
// A file of the configuration directory by name ("TAV.INI"), found without regard to case; the given
// spelling when no such file exists yet.
std::filesystem::path ConfigFile(std::string_view name);

// $XDG_DATA_HOME/qor3, else ~/.local/share/qor3.
std::filesystem::path DefaultInstallationDirectory();

// The log file of a program run by a user, "<program>.log" in the user's state folder: $XDG_STATE_HOME/qor3,
// else ~/.local/state/qor3, created 0700 when missing (the file itself is the log's to make). Throws when
// the folder cannot be made.
std::filesystem::path ProgramLogFile(std::string_view program);

// $XDG_RUNTIME_DIR, else $XDG_CACHE_HOME/qor3/run (~/.cache/qor3/run), created 0700 and checked to be
// this user's own. Throws std::runtime_error naming XDG_RUNTIME_DIR when that fallback cannot be made.
std::filesystem::path RuntimeDirectory();

// $HOME, else the home directory of the user's account entry. Throws std::runtime_error when neither
// gives an absolute path.
std::filesystem::path HomeDirectory();

// The directory of the running program's file; the current directory when it cannot be read.
std::filesystem::path ProgramDirectory();

// The user's documents directory ($HOME/Documents when it exists), else the home directory, else the
// current directory.
std::filesystem::path DocumentsDirectory();

// The installation's subdirectories, relative to its root, in the spelling the program has always used.
inline constexpr std::string_view kGlobalDir = "GLOBAL";
inline constexpr std::string_view kSkeletonDir = "GLOBAL/SKELETON";
inline constexpr std::string_view kMarketDir = "GLOBAL/MARKET";
inline constexpr std::string_view kMlsDir = "GLOBAL/TEXT/MLS";
inline constexpr std::string_view kWorkDir = "WORK";
inline constexpr std::string_view kTempDir = "TEMP";
inline constexpr std::string_view kProjectDir = "PROJECT";
inline constexpr std::string_view kMicroDir = "MICRO";
inline constexpr std::string_view kBinDir = "BIN";
inline constexpr std::string_view kHelpDir = "Help";
// The comparison's converted copy of a stored version: made when a comparison needs it, not part of every
// installation.
inline constexpr std::string_view kConvertDir = "CONVERT";

// Every subdirectory an installation must have, parents before children.
inline constexpr std::array<std::string_view, 10> kInstallationDirs = {
    kGlobalDir, kSkeletonDir, kMarketDir, kMlsDir, kWorkDir,
    kTempDir,   kProjectDir,  kMicroDir,  kBinDir, kHelpDir};

// The database aliases and the directory each points to, relative to the root ("" is the root).
struct AliasDefinition {
    std::string_view name;
    std::string_view directory;
};
inline constexpr std::array<AliasDefinition, 5> kAliases = {{
    {"TAV_GLOBAL", kGlobalDir},
    {"TAV_TEMP", kTempDir},
    {"TAV_WORK", kWorkDir},
    {"TAV", ""},
    {"TAV_MLS", kMlsDir},
}};

// The full paths of an installation rooted at `root`.
struct InstallationLayout {
    explicit InstallationLayout(std::filesystem::path installationRoot);

    std::filesystem::path root;
    std::filesystem::path global;
    std::filesystem::path skeleton;
    std::filesystem::path market;
    std::filesystem::path mls;
    std::filesystem::path work;
    std::filesystem::path temp;
    std::filesystem::path project;
    std::filesystem::path micro;
    std::filesystem::path bin;
    std::filesystem::path help;
    std::filesystem::path convert;

    // The directory of an alias (name without regard to case); nothing for an unknown alias.
    std::optional<std::filesystem::path> AliasDirectory(std::string_view alias) const;
    // Creates the root and every subdirectory (0700) that is missing.
    void CreateDirectories() const;
};

}  // namespace qor::paths
