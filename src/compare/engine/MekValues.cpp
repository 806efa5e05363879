// The comparison library's library-wide values and their one owner.
#include "compare/engine/MekValues.h"

#include "compare/engine/DataUtility.h"
#include "compare/engine/ErrorHandler.h"
#include "platform/paths/Paths.h"
#include "workspace/ProjectStoreDialogs.h"

namespace qor::compare {

namespace fs = std::filesystem;

// Derives the installation's paths from one root, resolves the directory of a saved version, and
// sets up the library object that owns the error handler and the data utility. SetAppDir and
// ProjectName must come before SetCompareVersion, which builds on both.
void MekValues::SetAppDir(const fs::path& appDir) {
    // An argument with a trailing separator has an empty last component; the directory is the same.
    AppDir = appDir.has_filename() ? appDir : appDir.parent_path();
    GlobalDir = AppDir / paths::kGlobalDir;
    WorkDir = AppDir / paths::kWorkDir;
    OutputDBPath = AppDir / paths::kTempDir / kOutputDBName;
    ReportsDir = WorkDir / kReportsDirName;
    ConvertDir = AppDir / kConvertDirName;
    LoadCounter = 0;
}

void MekValues::SetCompareVersion(std::string_view version) {
    CompareVersion = std::string(version);
    CompareProjectDir = workspace::VersionDirectory(AppDir / paths::kProjectDir, ProjectName, version);
}

namespace {

// Takes the progress calls while no status window is set, so the engine can report without testing
// for null.
class SilentStatusBar final : public TMekStatusBar {
  public:
    void SetMainLabel(const std::string&) override {}
    void SetSubLabel(const std::string&) override {}
    void SetItemLabel(const std::string&) override {}
    void SetProjectStatus(int) override {}
    void SetSubStatus(int) override {}
    void SetProjectMax(int) override {}
    void SetSubMax(int) override {}
};

}  // namespace

// The constructor and destructor are defined here because the header only forward-declares the two
// owned types, and unique_ptr needs them complete to destroy them.
MekLibrary::MekLibrary()
    : errorHandler_(std::make_unique<TMekErrorHandler>()), dataUtility_(std::make_unique<TDataUtility>()) {}

MekLibrary::~MekLibrary() = default;

TMekStatusBar& MekLibrary::Status() {
    static SilentStatusBar silent;
    return statusBar_ ? *statusBar_ : silent;
}

}  // namespace qor::compare
