// An installation with the languages, fonts, glyphs and user-interface data of the library, generated
// once per test suite, with an empty project in WORK; relocatable structure images made record by record; and
// a reader that follows the addresses of a user-interface configuration back to what they point at.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "apps/ProductSubsystems.h"
#include "core/CoreTables.h"
#include "core/PanelDisplayData.h"
#include "core/PanelTextTables.h"
#include "core/market/Marketplace.h"
#include "platform/db/Installation.h"
#include "platform/db/Table.h"
#include "platform/db/TableDefs.h"
#include "platform/fs/FileNames.h"
#include "platform/ui/ScriptedPrompt.h"
#include "support/TableRows.h"
#include "support/TempDir.h"
#include "support/TestInstallation.h"

namespace qor::paneldb::test {

using qor::test::Row;
using Bytes = std::vector<std::uint8_t>;

// One record of a structure image: kind, name and data; kind 9 marks an entry.
inline Bytes Record(std::uint8_t kind, const std::string& name, const Bytes& data) {
    Bytes b{kind};
    auto u32le = [&](std::size_t v) {
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    u32le(name.size());
    b.insert(b.end(), name.begin(), name.end());
    u32le(data.size());
    b.insert(b.end(), data.begin(), data.end());
    return b;
}
// An entry naming structure `index`.
inline Bytes Entry(const std::string& name, std::uint32_t index) {
    return Record(9, name,
                  {static_cast<std::uint8_t>(index >> 24), static_cast<std::uint8_t>(index >> 16),
                   static_cast<std::uint8_t>(index >> 8), static_cast<std::uint8_t>(index)});
}
inline Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes b;
    for (const auto& p : parts) b.insert(b.end(), p.begin(), p.end());
    return b;
}
inline std::uint32_t U32At(const Bytes& b, std::size_t at) {
    return static_cast<std::uint32_t>(b.at(at)) << 24 | static_cast<std::uint32_t>(b.at(at + 1)) << 16 |
           static_cast<std::uint32_t>(b.at(at + 2)) << 8 | b.at(at + 3);
}
inline std::uint16_t U16At(const Bytes& b, std::size_t at) {
    return static_cast<std::uint16_t>(b.at(at) << 8 | b.at(at + 1));
}

class UserInterfaceFixture : public ::testing::Test {
  protected:
    // The project core's tables are all the user-interface data needs: an installation of them alone is
    // made in half the time of the product's.
    static void SetUpTestSuite() {
        registry_ = new db::TableRegistry();
        core::RegisterCoreTables(*registry_);
        data_ = new qor::test::TempDir();
        for (const auto& table : *registry_) {
            const auto relative = db::DataFileOf(table);
            const auto source = fs::ResolvePathNoCase(qor::test::DataSourceDir(), relative.string());
            if (!std::filesystem::exists(source)) continue;
            std::filesystem::create_directories(data_->Path() / relative.parent_path());
            std::filesystem::copy_file(source, data_->Path() / relative);
        }
        Install({data_->Path(), qor::test::GeneratedDataDir()});
    }
    // The product's whole installation.
    static void SetUpProductInstallation() {
        registry_ = new db::TableRegistry();
        apps::RegisterProductTables(*registry_);
        Install(qor::test::ProductDataDirs());
    }
    static void TearDownTestSuite() {
        delete installation_;
        delete data_;
        delete registry_;
        installation_ = nullptr;
        data_ = nullptr;
        registry_ = nullptr;
    }
    static void Install(const std::vector<std::filesystem::path>& dataDirs) {
        installation_ = new qor::test::TestInstallation(*registry_, dataDirs);
        for (const auto& e : *registry_)
            if (e.home == db::TableHome::Skeleton)
                db::CopyTable(installation_->Skeleton() / e.def.name, installation_->Work() / e.def.name);
    }
    ~UserInterfaceFixture() override { prompt_.VerifyDone(); }

    static void AddMls(const std::string& table, const Row& row) {
        qor::test::AppendRow("TAV_MLS", table, row);
    }
    static void AddImages(std::int64_t loid, const std::string& version, const std::vector<Bytes>& images) {
        for (std::size_t i = 0; i < images.size(); ++i)
            AddMls("UICFG.DB", {{"LOID", loid},
                                {"UI Version", version},
                                {"Struct Index", static_cast<std::int64_t>(i)},
                                {"Contents", db::Value(images[i])}});
    }
    static void AddText(int msgType, std::int64_t loid, int lgid, int id, const std::string& text) {
        AddMls("TRANSLAT.DB", {{"Msg Type", msgType},
                               {"Msg ID", id},
                               {"LOID", loid},
                               {"LGID", lgid},
                               {"Message", db::Value(Bytes(text.begin(), text.end()))}});
    }

    // The offset of a field of the top structure as the product's STRUCTS.DB lays it out.
    static std::size_t Field(const std::string& name) {
        const std::int64_t at = core::T_UIDATATYPES().GetFieldOffset("UICONFIGHEADER", name);
        EXPECT_GE(at, 0) << name;
        return static_cast<std::size_t>(at);
    }
    // A top structure whose field bytes are all 0xEE (so a field left alone shows), with the entry
    // "MainMenu" naming structure 1; then structure 1 (5 bytes, one entry naming 2) and structure 2
    // (3 bytes): odd sizes, so each further block starts after a fill byte.
    static std::vector<Bytes> SampleImages() {
        const std::size_t menu = Field("MainMenu");
        return {Join({Record(1, "Fields", Bytes(menu, 0xEE)), Entry("MainMenu", 1)}),
                Join({Record(1, "Title", {0x4D}), Entry("Items", 2)}), Record(1, "Item", {0x21, 0x22, 0x23})};
    }
    // The market with the given languages.
    static std::unique_ptr<core::TMarketplace> Market(int primary, int secondary) {
        auto m = std::make_unique<core::TMarketplace>();
        m->MarketplaceID = 1;
        EXPECT_TRUE(m->Load());
        m->SetPrimaryLanguage(primary);
        m->SetSecondaryLanguage(secondary);
        EXPECT_NE(m->PrimaryLanguage(), nullptr);
        return m;
    }

    // Follows the address in a field of the configuration (an image whose first byte lies at `base`)
    // to the offset it names.
    static std::size_t Follow(const Bytes& image, std::uint32_t base, std::size_t at) {
        const std::uint32_t address = U32At(image, at);
        EXPECT_GE(address, base);
        EXPECT_EQ((address - base) % 2, 0u) << "blocks start at even offsets";
        return address - base;
    }
    static std::string NameAt(const Bytes& image, std::size_t at) {
        const std::uint16_t n = U16At(image, at);
        return std::string(image.begin() + static_cast<std::ptrdiff_t>(at + 2),
                           image.begin() + static_cast<std::ptrdiff_t>(at + 2 + n));
    }
    // The texts of a string table at `at`: each slot an address, each text length-prefixed.
    static std::vector<std::string> TextsAt(const Bytes& image, std::uint32_t base, std::size_t at) {
        std::vector<std::string> texts;
        const std::uint16_t n = U16At(image, at);
        for (std::size_t i = 0; i < n; ++i)
            texts.push_back(NameAt(image, Follow(image, base, at + 2 + 4 * i)));
        return texts;
    }
    static Bytes FontBytes(const core::T_FontTable& font) {
        std::stringstream s(std::ios::in | std::ios::out | std::ios::binary);
        font.WriteToStream(0, s);
        const std::string b = s.str();
        return {b.begin(), b.end()};
    }

    static inline db::TableRegistry* registry_ = nullptr;
    static inline qor::test::TempDir* data_ = nullptr;
    static inline qor::test::TestInstallation* installation_ = nullptr;
    ui::ScriptedPrompt prompt_;
    ui::ScopedPrompt scopedPrompt_{prompt_};
};

}  // namespace qor::paneldb::test
