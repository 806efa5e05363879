// A fresh generated installation in a temporary directory, with a session's aliases pointing into it:
// TAV (the root), TAV_GLOBAL, TAV_WORK, TAV_TEMP and TAV_MLS. The aliases the session had before are
// restored and the tree removed when the object goes.
//
//   db::TableRegistry registry;
//   core::RegisterCoreTables(registry);
//   test::TestInstallation inst(registry);           // from the repository's data/ directory
//   db::Table t("TAV_GLOBAL", "DEV_TYPE.DB");       // on Session::Default()
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/db/Installation.h"
#include "platform/db/Session.h"
#include "platform/db/TableDefs.h"
#include "support/TempDir.h"

namespace qor::test {

// The repository's data/ directory.
std::filesystem::path DataSourceDir();
// The build tree's generated rows (the glyph tables, from GNU Unifont).
std::filesystem::path GeneratedDataDir();
// Both: what a real installation is made of.
std::vector<std::filesystem::path> ProductDataDirs();

class TestInstallation {
  public:
    explicit TestInstallation(const db::TableRegistry& registry,
                              const std::vector<std::filesystem::path>& dataDirs = ProductDataDirs(),
                              db::Session& session = db::Session::Default());
    TestInstallation(const db::TableRegistry& registry, const std::filesystem::path& dataDir,
                     db::Session& session = db::Session::Default());
    ~TestInstallation();
    TestInstallation(const TestInstallation&) = delete;
    TestInstallation& operator=(const TestInstallation&) = delete;

    const std::filesystem::path& Root() const { return root_; }
    std::filesystem::path Global() const { return root_ / "GLOBAL"; }
    std::filesystem::path Skeleton() const { return root_ / "GLOBAL" / "SKELETON"; }
    std::filesystem::path Mls() const { return root_ / "GLOBAL" / "TEXT" / "MLS"; }
    std::filesystem::path Work() const { return root_ / "WORK"; }
    std::filesystem::path Temp() const { return root_ / "TEMP"; }
    db::Session& GetSession() const { return session_; }
    const db::InstallReport& Report() const { return report_; }

  private:
    TempDir dir_;
    std::filesystem::path root_;
    db::Session& session_;
    db::InstallReport report_;
    std::map<std::string, std::optional<std::filesystem::path>> savedAliases_;
};

}  // namespace qor::test
