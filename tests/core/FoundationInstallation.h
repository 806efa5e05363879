// A generated installation holding the foundation tables alone, filled from their rows in data/. Only
// the data files of these tables are taken, so data files that other parts of the program add to data/
// need not have their layouts registered here.
#pragma once

#include <filesystem>

#include "core/FoundationTables.h"
#include "platform/db/Installation.h"
#include "platform/db/TableDefs.h"
#include "platform/fs/FileNames.h"
#include "support/TempDir.h"
#include "support/TestInstallation.h"

namespace qor::core::foundation_test {

inline db::TableRegistry FoundationRegistry() {
    db::TableRegistry registry;
    RegisterFoundationTables(registry);
    return registry;
}

inline std::filesystem::path CopyDataFiles(const db::TableRegistry& registry,
                                           const std::filesystem::path& target) {
    for (const auto& table : registry) {
        const auto relative = db::DataFileOf(table);
        const auto source = fs::ResolvePathNoCase(qor::test::DataSourceDir(), relative.string());
        if (!std::filesystem::exists(source)) continue;
        std::filesystem::create_directories(target / relative.parent_path());
        std::filesystem::copy_file(source, target / relative);
    }
    return target;
}

struct FoundationInstallation {
    db::TableRegistry registry = FoundationRegistry();
    qor::test::TempDir data;
    std::filesystem::path dataDir = CopyDataFiles(registry, data.Path());
    qor::test::TestInstallation inst{registry, dataDir};
};

}  // namespace qor::core::foundation_test
