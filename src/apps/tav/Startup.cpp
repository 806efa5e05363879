#include "apps/tav/Startup.h"

#include <cstdlib>
#include <system_error>

#include "apps/ProductSubsystems.h"
#include "platform/db/Installation.h"
#include "platform/ini/IniFile.h"
#include "platform/paths/Paths.h"
#include "workspace/InstallationSettings.h"

namespace qor::apps {

namespace fs = std::filesystem;

fs::path DataDirectory(const fs::path& executable) {
    if (const char* env = std::getenv("QOR_DATA_DIR"); env && *env) return env;
    std::error_code ec;
    fs::path installed = executable.parent_path() / ".." / "share" / "qor3" / "data";
    if (fs::is_directory(installed, ec)) return installed.lexically_normal();
    return QOR_DATA_SOURCE_DIR;
}

// The rows the build generates (the glyph tables): $QOR_GENERATED_DATA_DIR, else "data-generated" beside
// an installed data directory, else the build tree's.
static fs::path GeneratedDataDirectory(const fs::path& dataDir) {
    if (const char* env = std::getenv("QOR_GENERATED_DATA_DIR"); env && *env) return env;
    std::error_code ec;
    fs::path beside = dataDir.parent_path() / "data-generated";
    if (dataDir != QOR_DATA_SOURCE_DIR && fs::is_directory(beside, ec)) return beside;
    return QOR_GENERATED_DATA_DIR;
}

std::string EnsureInstallation(const fs::path& root, const fs::path& dataDir) {
    std::error_code ec;
    bool missing = !fs::exists(root, ec) || (fs::is_directory(root, ec) && fs::is_empty(root, ec));
    if (!missing) return {};
    db::TableRegistry registry;
    RegisterProductTables(registry);
    db::GenerateInstallation(registry, std::vector<fs::path>{dataDir, GeneratedDataDirectory(dataDir)}, root);
    return "A new installation was created in " + root.string() + ".";
}

fs::path PrepareInstallation(const fs::path& tavIni, const std::string& versionKey, const fs::path& dataDir,
                             std::string& created) {
    ini::IniFile ini(tavIni);
    if (auto named = workspace::FindAppDirectory(ini, versionKey)) return *named;
    fs::path root = paths::DefaultInstallationDirectory();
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
