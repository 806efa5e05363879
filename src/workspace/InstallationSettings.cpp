/*
 * Reads and writes the installation's entries in TAV.INI and works out the directories, edition
 * title and library password from them. The functions keep no state: each works on the ini file,
 * path or number handed to it. The path FindAppDirectory finds can be given to Of, which lays out
 * the subdirectories below it, and the number from EditionNumber chooses the title in
 * EditionTitle.
 */
#include "workspace/InstallationSettings.h"

namespace qor::workspace {

namespace {

// Built character by character so the whole text never stands in the program's data as one string.
std::string DefaultLibraryPassword() {
    std::string p;
    for (char c : {'Q', 'o', 'r', 'L', 'i', 'b', '3', '8', '3'}) p.push_back(c);
    return p;
}

}  // namespace

// Only joins paths: nothing is created or looked up on disk, and an empty appDirectory gives
// relative paths such as "WORK".
InstallationDirectories InstallationDirectories::Of(const std::filesystem::path& appDirectory) {
    InstallationDirectories d;
    d.appDirectory = appDirectory;
    d.workDirectory = appDirectory / "WORK";
    d.projectsDirectory = appDirectory / "PROJECT";
    d.microDirectory = appDirectory / "MICRO";
    d.globalDirectory = appDirectory / "GLOBAL";
    return d;
}

std::optional<std::filesystem::path> FindAppDirectory(const ini::IniFile& tavIni,
                                                      std::string_view versionKey) {
    std::string key = std::string(kAppDirectoryKey) + std::string(versionKey);
    std::string dir = tavIni.ReadString(kDirectoriesSection, key, kMissingValue);
    // The plain key is read only when the versioned one is missing. A versioned key that is there
    // but empty does not fall back and ends as nothing found.
    if (dir == kMissingValue) dir = tavIni.ReadString(kDirectoriesSection, kAppDirectoryKey, kMissingValue);
    if (dir == kMissingValue || dir.empty()) return std::nullopt;
    return std::filesystem::path(dir);
}

std::string MissingInstallationMessage(std::string_view iniName) {
    return "Could not find " + std::string(iniName) + " in Windows directory.";
}

void WriteAppDirectory(ini::IniFile& tavIni, std::string_view versionKey,
                       const std::filesystem::path& appDirectory) {
    tavIni.WriteString(kDirectoriesSection, std::string(kAppDirectoryKey) + std::string(versionKey),
                       appDirectory.string());
}

int EditionNumber(const ini::IniFile& tavIni) {
    return tavIni.ReadInteger(kDirectoriesSection, kEditionNumberKey, 0);
}

std::string EditionTitle(int editionNumber) {
    switch (editionNumber) {
        case 2:
            return "Pembrol Tavmaker";
        case 3:
            return "Tarsel Tavmaker";
        case 6:
            return "Wendro 3000 Tavmaker";
        default:
            return "Qor3 Tavmaker";
    }
}

std::string LibraryPassword(const ini::IniFile& tavIni) {
    std::string p = tavIni.ReadString(kDirectoriesSection, kLibraryPasswordKey, "");
    // An empty value counts as no value, so a bare "LibraryPassword=" still gives the default.
    return p.empty() ? DefaultLibraryPassword() : p;
}

}  // namespace qor::workspace
