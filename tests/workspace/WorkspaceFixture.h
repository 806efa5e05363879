// A generated installation with the tables the main window reaches (no library rows), TAV.INI naming it,
// and a view that records what the main window's logic tells it.
#pragma once

#include <filesystem>
#include <string>

#include "core/FoundationTables.h"
#include "core/ProjectTables.h"
#include "core/VersionTables.h"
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
    int children = 0;
    std::string caption;
    int menuChanges = 0;
    bool greetingHidden = false;
    int ChildWindowCount() const override { return children; }
    void SetCaption(const std::string& c) override { caption = c; }
    void MenusChanged() override { ++menuChanges; }
    void HideGreeting() override { greetingHidden = true; }
    void SetBusyCursor(bool) override {}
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
