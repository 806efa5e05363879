#include "support/TestInstallation.h"

namespace qor::test {

namespace {
constexpr const char* kAliases[] = {"TAV", "TAV_GLOBAL", "TAV_WORK", "TAV_TEMP", "TAV_MLS"};
}

std::filesystem::path DataSourceDir() { return QOR_DATA_SOURCE_DIR; }

std::filesystem::path GeneratedDataDir() { return QOR_GENERATED_DATA_DIR; }

std::vector<std::filesystem::path> ProductDataDirs() { return {DataSourceDir(), GeneratedDataDir()}; }

TestInstallation::TestInstallation(const db::TableRegistry& registry, const std::filesystem::path& dataDir,
                                   db::Session& session)
    : TestInstallation(registry, std::vector<std::filesystem::path>{dataDir}, session) {}

TestInstallation::TestInstallation(const db::TableRegistry& registry,
                                   const std::vector<std::filesystem::path>& dataDirs, db::Session& session)
    : root_(dir_ / "qor3"), session_(session) {
    // A test registers only the tables of the subsystems it checks; the others' rows are left out.
    report_ = db::GenerateInstallation(registry, dataDirs, root_, {.skipUnregisteredData = true});
    for (const char* alias : kAliases) savedAliases_[alias] = session_.AliasPath(alias);
    db::SetInstallationAliases(session_, root_);
}

TestInstallation::~TestInstallation() {
    try {
        session_.ReleaseIdleFiles();
    } catch (...) {
        // A test that leaves a table open has failed already; the tree goes anyway.
    }
    for (const auto& [alias, path] : savedAliases_) {
        if (path)
            session_.SetAlias(alias, *path);
        else
            session_.RemoveAlias(alias);
    }
}

}  // namespace qor::test
