// The installed table catalogue against the diagnostics that read it: an upload of each controller family
// and level fetches exactly the receive files its status pages open, and a settings download of each level
// selects tables the module can take, the emptied mapping files among them when mapping is off.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "comms/CommsFixture.h"
#include "comms/diagnostics/DiagnosticTables.h"
#include "comms/diagnostics/ProjectDiagnosticsStore.h"
#include "comms/diagnostics/XcpManager.h"
#include "paneldb/looptables/LoopBuilders.h"
#include "platform/db/Session.h"
#include "support/TempDir.h"

namespace qor::comms::test {
namespace {

using diag::TBABItem;

class DiagnosticCatalogueTest : public CommsFixture {
  protected:
    std::vector<TBABItem> Select(const std::string& filter) { return store.SelectTables(filter); }

    // The receive files the pages open after an upload of `kind` at `level`, as the pages ask for them.
    std::set<std::string> FilesThePagesOpen(int kind, int level) {
        // Past the card information table the refresh opens every file: it is there, the rest missing.
        const std::filesystem::path card = receive / "EECRDINF.RCV";
        std::ofstream(card, std::ios::binary) << std::string(64, '\0');
        std::set<std::string> opened;
        diag::UploadSource src;
        src.kind = kind;
        src.level = level;
        src.dualLoop = true;
        src.file = [&](const std::string& name) {
            if (!name.empty()) opened.insert(name);
            return name == "EECRDINF" ? card : std::filesystem::path();
        };
        diag::PageTableNames pageTables(db::Session::Default());
        src.babName = [&](int index) { return pageTables.Name(kind, level, index); };
        diag::LoadUploadedView(src);
        return opened;
    }

    static std::set<std::string> Names(const std::vector<TBABItem>& rows) {
        std::set<std::string> names;
        for (const auto& r : rows) names.insert(r.TableName);
        return names;
    }

    qor::test::TempDir receive;
    diag::ProjectDiagnosticsStore store{db::Session::Default()};
};

TEST_F(DiagnosticCatalogueTest, AnUploadFetchesExactlyTheFilesThePagesOpen) {
    struct Case {
        int kind, level;
    } cases[] = {{7, 0}, {7, 1}, {7, 2}, {7, 3}, {7, 4}, {7, 5}, {9, 0}, {9, 2}, {9, 103}, {12, 0}, {12, 2}};
    for (const auto& c : cases) {
        const std::string filter = diag::DiagnosticUploadFilter(c.kind, c.level);
        ASSERT_FALSE(filter.empty()) << c.kind << "/" << c.level;
        const auto rows = Select(filter);
        const auto opened = FilesThePagesOpen(c.kind, c.level);
        EXPECT_EQ(Names(rows), opened) << c.kind << "/" << c.level;
        // Each table once, with a size to fetch; the status table and the mapping-progress table are
        // asked for by their own requests, never as part of an upload.
        EXPECT_EQ(Names(rows).size(), rows.size()) << c.kind << "/" << c.level;
        const int status = diag::TXcpManager::StatusTableOf(c.kind);
        for (const auto& r : rows) {
            EXPECT_GT(r.TableSize, 0) << r.TableName;
            EXPECT_NE(r.TableIndex, status) << r.TableName;
            if (c.kind == 7) {
                EXPECT_NE(r.TableIndex, 29) << r.TableName;
            }
        }
    }
    // A higher Velsor level adds the maintenance alerts.
    EXPECT_EQ(Names(Select(diag::DiagnosticUploadFilter(9, 103))).count("DIRTYALT"), 1u);
    EXPECT_EQ(Names(Select(diag::DiagnosticUploadFilter(9, 2))).count("DIRTYALT"), 0u);
    // The dialer and the access controller have no diagnostic page: nothing of theirs is marked, and an
    // unknown Corvel level has no filter at all.
    EXPECT_TRUE(Select(diag::DiagnosticUploadFilter(10, 0)).empty());
    EXPECT_TRUE(Select(diag::DiagnosticUploadFilter(11, 0)).empty());
    EXPECT_EQ(diag::DiagnosticUploadFilter(7, 6), "");
}

TEST_F(DiagnosticCatalogueTest, ASettingsDownloadOfEachLevelSendsTheMappingFilesAndNoUploadOnlyTable) {
    std::set<std::string> uploadOnly;
    {
        db::Query q("TAV_GLOBAL",
                    "select \"Table Name\" from \"BAB.DB\" where \"Upload Diagnostic\" = 1 and "
                    "\"Download Mapping Enabled\" = 0 and \"Download Mapping Disabled\" = 0");
        q.OpenForEach([&] { uploadOnly.insert(q.Fields(0).AsString()); });
    }
    ASSERT_FALSE(uploadOnly.empty());
    for (int level = 0; level <= 5; ++level) {
        for (int mapping : {0, 1}) {
            diag::SettingsChoice choice;
            choice.loop1Purge = true;
            choice.dualLoop = true;
            choice.loop1Mapping = choice.loop2Mapping = mapping;
            std::vector<TBABItem> sent;
            for (const auto& f : diag::SettingsDownloadFilters(level, choice)) {
                const auto rows = Select(f);
                EXPECT_FALSE(rows.empty()) << level << ": " << f;
                sent.insert(sent.end(), rows.begin(), rows.end());
            }
            const auto names = Names(sent);
            for (const auto& n : names) EXPECT_EQ(uploadOnly.count(n), 0u) << level << " sends " << n;
            // The reinitialised loop's card information goes with its purge files.
            EXPECT_EQ(names.count("EECRDINF"), 1u) << level;
            // The files emptied for a loop without mapping are among the tables sent.
            const std::vector<std::string> mappingFiles =
                level == 0 ? std::vector<std::string>{"CNFGMAP", "EOLDA"}
                           : std::vector<std::string>{"CNFGMAP", "EOLDA", "CNFGMAP2", "EOLDA2"};
            for (const auto& m : mappingFiles) EXPECT_EQ(names.count(m), 1u) << level << " " << m;
        }
    }
    EXPECT_TRUE(diag::SettingsDownloadFilters(6, {}).empty());
}

// A two-loop controller built by the program's converter, then loop 1 alone reinitialised: every table the
// settings download then sends is there at the size its header announces, the file that holds both loops
// included, so the download never stops part-way with the purge files already sent.
TEST_F(DiagnosticCatalogueTest, AfterAReinitialisedLoopEveryTableOfTheDownloadIsItsCatalogueSize) {
    Exec("TAV_WORK", "UPDATE \"PV_PROJ.DB\" SET \"Market Place Name\" = 'US Market Local'");
    Module(1, 4, "Q-FREL", {0});
    Exec("TAV_WORK", "UPDATE \"CABINET.DB\" SET \"LPC Code Version\" = '01.50.00'");
    Add("LPC.DB", {{"Cabinet Number", 1}, {"Slot Position", 4}, {"Dual Loop Flag", true}});
    loopdevices::TConversionContext context;
    context.projectName = "DEMO";
    context.versionNumber = "01.02.03";
    context.programVersion = "03.84.01";
    context.marketName = "US Market Local";
    context.marketID = 1;
    auto converter = paneldb::MakeCorvelConverter(2, context);
    converter->Cabinet = 1;
    converter->Slot = 4;
    converter->Convert();
    converter->ConvertSettings(1, 4, /*reinitLoop1=*/true, /*reinitLoop2=*/false, /*dualLoop=*/true);

    diag::SettingsChoice choice;
    choice.loop1Purge = true;
    choice.dualLoop = true;
    std::set<std::string> purged;
    for (const auto& filter : diag::SettingsDownloadFilters(2, choice)) {
        for (const auto& t : Select(filter)) {
            SCOPED_TRACE(t.TableName);
            std::error_code ec;
            EXPECT_EQ(std::filesystem::file_size(store.TransmitFile(1, 4, t.TableName), ec),
                      static_cast<std::uintmax_t>(t.TableSize));
            EXPECT_FALSE(ec) << ec.message();
            if (filter.find("Purge") != std::string::npos) purged.insert(t.TableName);
        }
    }
    EXPECT_EQ(purged.count("GroupSA"), 1u);
}

}  // namespace
}  // namespace qor::comms::test
