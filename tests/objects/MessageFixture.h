// A generated installation with the core's and this subsystem's tables, the library rows of the core's
// tables from data/ and the generated glyph tables, a project made of the skeleton tables, and market 1
// loaded with the display models of the project's objects marked.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/CoreTables.h"
#include "core/HelperLibraryBinding.h"
#include "core/market/Marketplace.h"
#include "objects/ObjectRows.h"
#include "objects/ObjectTables.h"
#include "platform/db/Table.h"
#include "platform/db/TableDefs.h"
#include "platform/fs/FileNames.h"
#include "support/TempDir.h"
#include "support/TestInstallation.h"

namespace qor::objects::test {

class MessageFixture : public ::testing::Test {
  protected:
    MessageFixture() {
        core::RegisterCoreTables(registry_);
        RegisterObjectTables(registry_);
        for (const auto& table : registry_) {
            const auto relative = db::DataFileOf(table);
            const auto source = fs::ResolvePathNoCase(qor::test::DataSourceDir(), relative.string());
            if (!std::filesystem::exists(source)) continue;
            std::filesystem::create_directories(data_.Path() / relative.parent_path());
            std::filesystem::copy_file(source, data_.Path() / relative);
        }
        installation_ = std::make_unique<qor::test::TestInstallation>(
            registry_, std::vector<std::filesystem::path>{data_.Path(), qor::test::GeneratedDataDir()});
        for (const auto& e : registry_)
            if (e.home == db::TableHome::Skeleton)
                db::CopyTable(installation_->Skeleton() / e.def.name, installation_->Work() / e.def.name);
    }

    // Market `id` with its primary language English and the models of the project's objects in use.
    std::unique_ptr<core::TMarketplace> LoadMarket(std::int32_t id) {
        auto m = std::make_unique<core::TMarketplace>();
        m->MarketplaceID = id;
        EXPECT_TRUE(m->Load());
        m->SetPrimaryLanguage(1033);
        EXPECT_TRUE(m->LCDs()->MarkUsedLCDs("TAV_WORK"));
        return m;
    }

    // An object with a message list (entries 0 to 3).
    static void AddObject(int cabinet, int slot, int address, int tav, int ccu, const std::string& label,
                          const helper::MsgStringList& message = {}, int textEdited = 0,
                          const std::string& flag = "L", std::optional<int> dov = 1) {
        AddObjectRow({cabinet, slot, address, tav, ccu, label, true, message, textEdited, flag, dov});
    }

    db::TableRegistry registry_;
    qor::test::TempDir data_;
    std::unique_ptr<qor::test::TestInstallation> installation_;
};

}  // namespace qor::objects::test
