/*
 * Settles, before the first window, which installation directory the program works in and which
 * data and companion files go into it. PrepareProgramInstallation drives the rest: it finds or
 * generates the root, asks the caller's claim, and then refreshes the companions. The directory
 * lookups try an environment variable or an installed layout beside the executable before falling
 * back to paths fixed at build time. State passes through arguments and results, while file system
 * failures in the helpers surface as exceptions.
 */
#include "apps/tav/Startup.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "apps/ProductSubsystems.h"
#include "core/CompanionLibraries.h"
#include "platform/db/Installation.h"
#include "platform/db/MemoryRelease.h"
#include "platform/fs/FileOps.h"
#include "platform/fs/FsError.h"
#include "platform/fs/UniqueFd.h"
#include "platform/ini/IniFile.h"
#include "platform/log/Log.h"
#include "platform/paths/Paths.h"
#include "workspace/InstallationSettings.h"

namespace qor::apps {

namespace fsys = std::filesystem;

fsys::path DataDirectory(const fsys::path& executable) {
    // A non-empty variable wins without a check that the directory exists.
    if (const char* env = std::getenv("QOR_DATA_DIR"); env && *env) return env;
    std::error_code ec;
    fsys::path installed = executable.parent_path() / ".." / "share" / "qor3" / "data";
    // Normalizing drops the "bin/.." step: /usr/bin/tav gives /usr/share/qor3/data, whose parent
    // GeneratedDataDirectory then searches.
    if (fsys::is_directory(installed, ec)) return installed.lexically_normal();
    if (fsys::is_directory(QOR_DATA_BUILD_DIR, ec)) return QOR_DATA_BUILD_DIR;
    return QOR_DATA_SOURCE_DIR;
}

// The rows the build generates (the glyph tables): $QOR_GENERATED_DATA_DIR, else "data-generated" beside
// an installed data directory, else the build tree's.
static fsys::path GeneratedDataDirectory(const fsys::path& dataDir) {
    if (const char* env = std::getenv("QOR_GENERATED_DATA_DIR"); env && *env) return env;
    std::error_code ec;
    fsys::path beside = dataDir.parent_path() / "data-generated";
    // The source and build trees are excluded, so a "data-generated" sibling counts only beside an
    // installed or explicitly named data directory.
    if (dataDir != QOR_DATA_SOURCE_DIR && dataDir != QOR_DATA_BUILD_DIR && fsys::is_directory(beside, ec))
        return beside;
    return QOR_GENERATED_DATA_DIR;
}

std::string EnsureInstallation(const fsys::path& root, const fsys::path& dataDir) {
    std::error_code ec;
    // A plain file at the root, or a directory that cannot be listed, does not count as missing
    // and is left untouched.
    bool missing = !fsys::exists(root, ec) || (fsys::is_directory(root, ec) && fsys::is_empty(root, ec));
    if (!missing) return {};
    db::TableRegistry registry;
    RegisterProductTables(registry);
    db::GenerateInstallation(registry, std::vector<fsys::path>{dataDir, GeneratedDataDirectory(dataDir)},
                             root);
    return "A new installation was created in " + root.string() + ".";
}

fsys::path PrepareInstallation(const fsys::path& tavIni, const std::string& versionKey,
                               const fsys::path& dataDir, std::string& created) {
    ini::IniFile ini(tavIni);
    // A recorded directory is returned before any lock is taken, and `created` stays as the caller
    // passed it.
    if (auto named = workspace::FindAppDirectory(ini, versionKey)) return *named;
    fsys::path root = paths::DefaultInstallationDirectory();
    {
        // Two first starts in sessions of their own would each generate the installation, the later one
        // replacing what the earlier already works in: the one that comes second waits, then finds it.
        fs::EnsureDirectory(root.parent_path());
        // The lock is taken on the parent because the root itself may not exist yet.
        fs::UniqueFd parent = fs::OpenFd(root.parent_path(), O_RDONLY | O_DIRECTORY);
        if (!parent) fs::ThrowErrno("cannot open", root.parent_path());
        while (::flock(parent.Get(), LOCK_EX) != 0)
            if (errno != EINTR) fs::ThrowErrno("cannot lock", root.parent_path());
        // Whoever waited for the lock finds a filled root here, so `created` becomes empty and
        // nothing is generated twice.
        created = EnsureInstallation(root, dataDir);
    }
    paths::EnsureConfigDirectory();
    // Recorded after generation, so a start that fails there leaves no entry naming an unfinished
    // installation.
    workspace::WriteAppDirectory(ini, versionKey, root);
    ini.UpdateFile();
    return root;
}

CompanionInstall InstallCompanions(const fsys::path& installationRoot, const fsys::path& companionDir) {
    CompanionInstall result;
    const fsys::path bin = installationRoot / core::kCompanionDirectory;
    fs::EnsureDirectory(bin);
    for (const char* name : core::kCompanionFiles) {
        std::error_code ec;
        const fsys::path source = companionDir / name;
        // An empty companionDir would make `source` a relative name, looked up in the working
        // directory, hence the separate test.
        if (companionDir.empty() || !fsys::is_regular_file(source, ec)) {
            log::Warning(std::string("The companion ") + name + " is not in " + companionDir.string() +
                         ": it cannot be installed.");
            result.missing.push_back(name);
            continue;
        }
        const fsys::path target = bin / name;
        std::error_code sizeEc, timeEc;
        // A target of equal size and no older than its source is kept: a source from 12:00 with a
        // copy from 12:05 is skipped, but one rebuilt at 12:10 is copied again. The error codes
        // matter because a failed file_size returns the largest value, and two failures would
        // compare equal.
        const bool same = fsys::is_regular_file(target, ec) &&
                          fsys::file_size(target, sizeEc) == fsys::file_size(source, ec) && !sizeEc &&
                          fsys::last_write_time(target, timeEc) >= fsys::last_write_time(source, ec) &&
                          !timeEc;
        if (same) continue;
        // Written aside and renamed, so a program loading the library never sees half of it; the
        // serial-port server is started from here, so it stays executable.
        fs::CopyFile(source, target, 0700);
        result.copied.push_back(name);
    }
    return result;
}

fsys::path CompanionDirectory(const fsys::path& executable) {
    std::error_code ec;
    const fsys::path installed = executable.parent_path() / ".." / "lib" / "qor3";
    if (fsys::is_directory(installed, ec)) return installed.lexically_normal();
    return QOR_COMPANION_DIR;
}

PreparedInstallation PrepareProgramInstallation(const fsys::path& tavIni, const std::string& versionKey,
                                                const fsys::path& executable,
                                                const std::function<bool(const fsys::path& root)>& claim) {
    db::ShareOneHeap();
    PreparedInstallation prepared;
    prepared.root = PrepareInstallation(tavIni, versionKey, DataDirectory(executable), prepared.created);
    // The claim needs the root, so it follows PrepareInstallation but precedes the copying, which
    // would otherwise replace files another program is using. On refusal, root and created are
    // still filled in for the caller's message.
    if (claim && !claim(prepared.root)) {
        prepared.claimed = false;
        return prepared;
    }
    prepared.companions = InstallCompanions(prepared.root, CompanionDirectory(executable));
    return prepared;
}

// Checks the environment without connecting to a display: QT_QPA_PLATFORM=offscreen alone is
// enough, while a variable set to nothing is passed over.
bool HaveDisplay() {
    for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* e = std::getenv(v);
        if (e && *e) return true;
    }
    return false;
}

}  // namespace qor::apps
