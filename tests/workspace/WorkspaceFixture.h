// A generated installation with the tables the main window reaches (no library rows), TAV.INI naming it,
// and a view that records what the main window's logic tells it.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "core/FoundationTables.h"
#include "core/ProjectTables.h"
#include "core/VersionTables.h"
#include "core/market/MarketTables.h"
#include "platform/db/Table.h"
#include "platform/db/TableDefs.h"
#include "platform/ini/IniFile.h"
#include "support/TempDir.h"
#include "support/TestInstallation.h"
#include "workspace/InstallationSettings.h"
#include "workspace/MainFormLogic.h"
#include "workspace/WorkspaceTables.h"

namespace qor::workspace::test {

inline db::TableRegistry WorkspaceRegistry() {
    db::TableRegistry registry;
    core::RegisterFoundationTables(registry);
    core::RegisterVersionTables(registry);
    core::RegisterProjectTables(registry);
    RegisterWorkspaceTables(registry);
    return registry;
}

struct FakeView : IMainFormView {
    std::vector<std::string> children;  // the titles of the open child windows
    std::string caption;
    int menuChanges = 0;
    bool greetingHidden = false;
    std::vector<std::string> ChildWindowTitles() const override { return children; }
    void SetCaption(const std::string& c) override { caption = c; }
    void MenusChanged() override { ++menuChanges; }
    void HideGreeting() override { greetingHidden = true; }
    int busy = 0;  // the busy cursors shown and not yet taken back
    void SetBusyCursor(bool on) override { busy += on ? 1 : -1; }
    void PassTime(std::chrono::milliseconds span) override { std::this_thread::sleep_for(span); }
};

struct WorkspaceInstallation {
    db::TableRegistry registry = WorkspaceRegistry();
    qor::test::TempDir emptyData;
    qor::test::TestInstallation inst{registry, emptyData.Path()};
    qor::test::TempDir config;
    std::filesystem::path tavIni = config / "TAV.INI";

    WorkspaceInstallation() {
        ini::IniFile ini(tavIni);
        ini.WriteString(kDirectoriesSection, kAppDirectoryKey, inst.Root().string());
        ini.UpdateFile();
    }

    void AddProject(const std::string& name, const std::string& version) {
        db::Table t("TAV_GLOBAL", "PROJECT.DB");
        t.Open();
        t.Append();
        t.FieldByName("Project Name").SetAsString(name);
        t.FieldByName("Version Number").SetAsString(version);
        t.Post();
        t.Close();
    }

    // Every skeleton table in WORK, as a new project has them.
    void PutSkeletonInWork() {
        for (const auto& entry : std::filesystem::directory_iterator(inst.Skeleton()))
            if (entry.is_regular_file()) db::CopyTable(entry.path(), inst.Work() / entry.path().filename());
    }

    // The market tables in GLOBAL, MARKET.DB with one row per market (name, "Market Place ID", "Device
    // Bit", "AC Pwr Min").
    struct MarketRow {
        const char* name;
        int id, deviceBit = 1, acPowerMinMinutes = 0;
    };
    void CreateMarkets(const std::vector<MarketRow>& rows) {
        db::TableRegistry markets;
        core::RegisterMarketTables(markets);
        for (const auto& table : markets.Entries())
            if (table.home == db::TableHome::Global)
                db::CreateTable(inst.Root() / "GLOBAL", table.def, false);
        db::Table t("TAV_GLOBAL", "MARKET.DB");
        t.Open();
        for (const auto& r : rows) {
            t.Append();
            t.FieldByName("Market Place Name").SetAsString(r.name);
            t.FieldByName("Market Place ID").SetAsInteger(r.id);
            t.FieldByName("Device Bit").SetAsInteger(r.deviceBit);
            t.FieldByName("AC Pwr Min").SetAsInteger(r.acPowerMinMinutes);
            t.Post();
        }
    }

    // Edits the one row of the work directory's PV_PROJ.DB (appended when there is none).
    static void EditParameterRow(const std::function<void(db::Table&)>& edit) {
        db::Table t("TAV_WORK", "PV_PROJ.DB");
        t.Open();
        t.First();
        if (t.Eof())
            t.Append();
        else
            t.Edit();
        edit(t);
        t.Post();
    }

    // The open project's event log, as a project copied into WORK has it.
    void PutEventLogInWork() { db::CopyTable(inst.Skeleton() / "COEVENT.DB", inst.Work() / "COEVENT.DB"); }

    std::int64_t RowCount(const char* alias, const char* table, const std::string& filter = {}) {
        db::Table t(alias, table);
        if (!filter.empty()) {
            t.SetFilter(filter);
            t.SetFiltered(true);
        }
        t.Open();
        auto n = t.RecordCount();
        t.Close();
        return n;
    }
};

}  // namespace qor::workspace::test
