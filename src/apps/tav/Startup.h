// What the program needs before its first window: an installation to work in, and TAV.INI naming it.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/db/TableDefs.h"

namespace qor::apps {

// The library and skeleton rows the program generates an installation from: $QOR_DATA_DIR, else the
// data directory beside an installed program (../share/qor3/data), else the copy the build made, else the
// source tree's.
std::filesystem::path DataDirectory(const std::filesystem::path& executable);

// Makes sure an installation exists at `root`; a missing or empty one is generated from the data
// directory. Returns a line for the user when one was created, else "".
std::string EnsureInstallation(const std::filesystem::path& root, const std::filesystem::path& dataDir);

// The installation the program starts with. When TAV.INI (in the configuration directory) names one for
// this program version (or the fallback key), that one is used as it is. Otherwise the default
// installation directory is used, generated when missing, and recorded in TAV.INI under this version's
// key. `created` receives the line for the user when an installation was generated.
std::filesystem::path PrepareInstallation(const std::filesystem::path& tavIni, const std::string& versionKey,
                                          const std::filesystem::path& dataDir, std::string& created);

// The companions of the program (core::kCompanionFiles: the libraries it loads and the serial-port server
// Daxserver starts) are used only from the installation's BIN. Copies each from `companionDir` there when
// BIN lacks it or holds a different build of it (size or modification time differ). `copied` receives
// the names copied, `missing` those `companionDir` does not hold (the program says so when it needs one).
struct CompanionInstall {
    std::vector<std::string> copied;
    std::vector<std::string> missing;
};
CompanionInstall InstallCompanions(const std::filesystem::path& installationRoot,
                                   const std::filesystem::path& companionDir);

// Where a program file finds the companions it installs: ../lib/qor3 beside an installed program, else the
// build's BIN.
std::filesystem::path CompanionDirectory(const std::filesystem::path& executable);

// What main does before its first window: the program's threads set to share one heap, and the
// installation TAV.INI names for this version (one generated and recorded on first start), with every
// companion brought into its BIN. `claim`, when given, is asked first whether this program may work in
// the installation; when it says no, nothing of the installation is touched and `claimed` is false.
struct PreparedInstallation {
    std::filesystem::path root;
    std::string created;  // the line for the user when an installation was generated
    CompanionInstall companions;
    bool claimed = true;
};
PreparedInstallation PrepareProgramInstallation(
    const std::filesystem::path& tavIni, const std::string& versionKey,
    const std::filesystem::path& executable,
    const std::function<bool(const std::filesystem::path& root)>& claim = {});

// True when a window can be shown: a display, or a Qt platform chosen explicitly.
bool HaveDisplay();

}  // namespace qor::apps
