#include "apps/tav/Startup.h"

#include <cstdlib>
#include <system_error>

#include "apps/ProductSubsystems.h"
#include "platform/db/Installation.h"
#include "platform/ini/IniFile.h"
#include "platform/paths/Paths.h"
#include "workspace/InstallationSettings.h"

namespace qor::apps {

namespace fsys = std::filesystem;

fsys::path DataDirectory(const fsys::path& executable) {
    if (const char* env = std::getenv("QOR_DATA_DIR"); env && *env) return env;
    std::error_code ec;
    fsys::path installed = executable.parent_path() / ".." / "share" / "qor3" / "data";
    if (fsys::is_directory(installed, ec)) return installed.lexically_normal();
    return QOR_DATA_SOURCE_DIR;
}

// The rows the build generates (the glyph tables): $QOR_GENERATED_DATA_DIR, else "data-generated" beside
// an installed data directory, else the build tree's.
static fsys::path GeneratedDataDirectory(const fsys::path& dataDir) {
    if (const char* env = std::getenv("QOR_GENERATED_DATA_DIR"); env && *env) return env;
    std::error_code ec;
    fsys::path beside = dataDir.parent_path() / "data-generated";
    if (dataDir != QOR_DATA_SOURCE_DIR && fsys::is_directory(beside, ec)) return beside;
    return QOR_GENERATED_DATA_DIR;
}

std::string EnsureInstallation(const fsys::path& root, const fsys::path& dataDir) {
    std::error_code ec;
    bool missing = !fsys::exists(root, ec) || (fsys::is_directory(root, ec) && fsys::is_empty(root, ec));
    if (!missing) return {};
    db::TableRegistry registry;
    RegisterProductTables(registry);
    db::GenerateInstallation(registry, std::vector<fsys::path>{dataDir, GeneratedDataDirectory(dataDir)}, root);
    return "A new installation was created in " + root.string() + ".";
}

fsys::path PrepareInstallation(const fsys::path& tavIni, const std::string& versionKey, const fsys::path& dataDir,
                             std::string& created) {
    ini::IniFile ini(tavIni);
    if (auto named = workspace::FindAppDirectory(ini, versionKey)) return *named;
    fsys::path root = paths::DefaultInstallationDirectory();
    created = EnsureInstallation(root, dataDir);
    paths::EnsureConfigDirectory();
    workspace::WriteAppDirectory(ini, versionKey, root);
    ini.UpdateFile();
    return root;
}

bool HaveDisplay() {
    for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* e = std::getenv(v);
        if (e && *e) return true;
    }
    return false;
}

}  // namespace qor::apps
