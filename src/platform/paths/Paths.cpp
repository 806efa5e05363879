/*
 * Works out the program's directories from environment variables, with fallbacks under the user's
 * home. Each lookup reads the environment afresh and keeps no state, so a changed variable shows
 * in the next call. Most paths pass through one helper that filters the variables, and the home
 * directory is the common last resort. The installation layout is separate: it derives its paths
 * from whatever root the caller gives it.
 */
#include "platform/paths/Paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/fs/FileNames.h"
#include "platform/fs/FileOps.h"
#include "platform/helper/AsciiText.h"

namespace qor::paths {

namespace {

constexpr std::string_view kAppDir = "qor3";

// An empty value counts as unset. With `mustBeAbsolute` a relative one does too, so "cache" in an
// XDG variable leads to the fallback, not to a folder under the current directory.
std::optional<std::filesystem::path> Env(const char* name, bool mustBeAbsolute) {
    const char* value = std::getenv(name);
    if (!value || !*value) return std::nullopt;
    std::filesystem::path p(value);
    if (mustBeAbsolute && !p.is_absolute()) return std::nullopt;
    return p;
}

}  // namespace

std::filesystem::path HomeDirectory() {
    if (auto home = Env("HOME", true)) return *home;
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when the system names no limit, hence the fixed size.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // getpwuid_r also returns 0 when the user has no entry; only `found` tells the two apart.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir && found->pw_dir[0] == '/') {
        // pw_dir points into `buffer`, so the returned path must take its own copy here.
        return found->pw_dir;
    }
    throw std::runtime_error("cannot determine the home directory");
}

std::filesystem::path ConfigDirectory() {
    if (auto dir = Env("TAV_CONFIG_DIR", false)) {
        std::filesystem::path normal = std::filesystem::absolute(*dir).lexically_normal();
        // A trailing slash leaves an empty file name, which parent_path removes: "/a/b/../c/"
        // becomes "/a/c/" and then "/a/c". The root has no file name either and is kept as it is.
        return normal.has_filename() || normal == normal.root_path() ? normal : normal.parent_path();
    }
    if (auto dir = Env("XDG_CONFIG_HOME", true)) return *dir / kAppDir;
    return HomeDirectory() / ".config" / kAppDir;
}

std::filesystem::path EnsureConfigDirectory() {
    std::filesystem::path dir = ConfigDirectory();
    fs::EnsureDirectory(dir);
    return dir;
}

std::filesystem::path ConfigFile(std::string_view name) { return fs::ResolveNoCase(ConfigDirectory(), name); }

std::filesystem::path DefaultInstallationDirectory() {
    if (auto dir = Env("XDG_DATA_HOME", true)) return *dir / kAppDir;
    return HomeDirectory() / ".local" / "share" / kAppDir;
}

std::filesystem::path ProgramLogFile(std::string_view program) {
    const std::filesystem::path dir =
        Env("XDG_STATE_HOME", true).value_or(HomeDirectory() / ".local" / "state") / kAppDir;
    fs::EnsureDirectory(dir);
    return dir / (std::string(program) + ".log");
}

std::filesystem::path RuntimeDirectory() {
    // Taken as given: the creation and ownership check below apply only to the fallback.
    if (auto dir = Env("XDG_RUNTIME_DIR", true)) return *dir;
    // Not a fixed name in the shared /tmp: another user could create it first and so keep the program
    // from starting, or watch it. The user's own cache directory is reachable by nobody else.
    try {
        std::filesystem::path base = Env("XDG_CACHE_HOME", true).value_or(HomeDirectory() / ".cache");
        std::filesystem::path dir = base / kAppDir / "run";
        fs::EnsureDirectory(dir.parent_path());
        fs::EnsurePrivateDirectory(dir);
        return dir;
    } catch (const std::runtime_error& e) {
        // Filesystem errors derive from std::runtime_error, so they are reworded here as well.
        throw std::runtime_error(
            std::string("XDG_RUNTIME_DIR is not set and no private directory can be made in "
                        "its place (") +
            e.what() + "); set XDG_RUNTIME_DIR to a directory only this user can use");
    }
}

// The other members are built from `root`, not from the moved-from parameter, so `root` must stay
// declared first in the class.
InstallationLayout::InstallationLayout(std::filesystem::path installationRoot)
    : root(std::move(installationRoot)),
      global(root / kGlobalDir),
      skeleton(root / kSkeletonDir),
      market(root / kMarketDir),
      mls(root / kMlsDir),
      work(root / kWorkDir),
      temp(root / kTempDir),
      project(root / kProjectDir),
      micro(root / kMicroDir),
      bin(root / kBinDir),
      help(root / kHelpDir),
      convert(root / kConvertDir) {}

std::optional<std::filesystem::path> InstallationLayout::AliasDirectory(std::string_view alias) const {
    for (const AliasDefinition& definition : kAliases) {
        if (!helper::EqualsNoCase(definition.name, alias)) continue;
        // Appending an empty path would add a trailing slash, so "TAV" gets the root itself, while
        // "tav_mls" gives root/GLOBAL/TEXT/MLS.
        return definition.directory.empty() ? root : root / definition.directory;
    }
    return std::nullopt;
}

void InstallationLayout::CreateDirectories() const {
    fs::EnsureDirectory(root);
    // CONVERT is not in this list, so `convert` may name a folder that does not exist.
    for (std::string_view dir : kInstallationDirs) fs::EnsureDirectory(root / dir);
}

std::filesystem::path ProgramDirectory() {
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    // Passing `ec` again keeps this from throwing; if the current directory fails too, the result
    // is empty.
    return ec || !exe.has_parent_path() ? std::filesystem::current_path(ec) : exe.parent_path();
}

std::filesystem::path DocumentsDirectory() {
    const char* home = std::getenv("HOME");
    if (!home || !*home) return std::filesystem::current_path();
    std::error_code ec;
    std::filesystem::path docs = std::filesystem::path(home) / "Documents";
    return std::filesystem::is_directory(docs, ec) ? docs : std::filesystem::path(home);
}

}  // namespace qor::paths
