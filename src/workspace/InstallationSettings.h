// TAV.INI: where the installation of this program version lies, the installation's edition, the
// password of its library tables, and the recent-project list (RecentProjects.h).
//
//   [Tav Directories]
//   AppDirectory03.83.00=/home/user/.local/share/qor3    (preferred: this program version's key)
//   AppDirectory=/home/user/.local/share/qor3            (fallback)
//   EditionNumber=0
//   LibraryPassword=...                                   (default built in; never logged)
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/ini/IniFile.h"

namespace qor::workspace {

inline constexpr std::string_view kTavIniName = "TAV.INI";
inline constexpr std::string_view kDirectoriesSection = "Tav Directories";
inline constexpr std::string_view kAppDirectoryKey = "AppDirectory";
inline constexpr std::string_view kEditionNumberKey = "EditionNumber";
inline constexpr std::string_view kLibraryPasswordKey = "LibraryPassword";
// What a missing key reads as.
inline constexpr std::string_view kMissingValue = "ERROR";

// The installation's directories, as the main window keeps them.
struct InstallationDirectories {
    std::filesystem::path appDirectory;
    std::filesystem::path workDirectory;
    std::filesystem::path projectsDirectory;
    std::filesystem::path microDirectory;
    std::filesystem::path globalDirectory;

    static InstallationDirectories Of(const std::filesystem::path& appDirectory);
};

// The installation directory: "AppDirectory" + versionKey, else "AppDirectory"; nothing when neither
// key is there (or a key holds "ERROR" or nothing).
std::optional<std::filesystem::path> FindAppDirectory(const ini::IniFile& tavIni,
                                                      std::string_view versionKey);

// The message shown when TAV.INI names no installation.
std::string MissingInstallationMessage(std::string_view iniName = kTavIniName);

// Records `appDirectory` under this version's key (the program does so for an installation it creates).
void WriteAppDirectory(ini::IniFile& tavIni, std::string_view versionKey,
                       const std::filesystem::path& appDirectory);

// The installation's edition: 2, 3 and 6 are the named editions, any other value the Qor3 edition.
int EditionNumber(const ini::IniFile& tavIni);
// The program's title of an edition.
std::string EditionTitle(int editionNumber);

// The password of the installation's library tables, for the engine's password list. The built-in
// default is used unless TAV.INI sets another; it is handed to the engine only, never shown or logged.
std::string LibraryPassword(const ini::IniFile& tavIni);

}  // namespace qor::workspace
