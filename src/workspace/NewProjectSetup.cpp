/*
 * Writes a new project's parameters row and adds its pseudo points, offering both steps as
 * callbacks on the project store's hooks. The first step finds the market's row in MARKET.DB,
 * loads the definition file it points to, and hands those defaults with the local time zone to the
 * row's writer. The second refreshes the shared project data from disk before taking its settings.
 * Both work through the TAV_WORK alias, so it must already lead to the new project when they run.
 */
#include "workspace/NewProjectSetup.h"

#include "core/CodeVersions.h"
#include "core/ProjectData.h"
#include "core/PseudoPoints.h"
#include "core/TimeZones.h"
#include "core/market/MarketDefinition.h"
#include "platform/db/Table.h"
#include "workspace/MainFormLogic.h"

namespace qor::workspace {

std::optional<MarketParameterDefaults> NewProjectMarketDefaults(std::uint32_t marketKeyMask,
                                                                db::Session& session) {
    auto root = session.AliasPath("TAV");
    if (!root) return std::nullopt;
    db::Table markets("TAV_GLOBAL", "MARKET.DB", session);
    markets.Open();
    if (!markets.Locate("Market Place Name", {kNewProjectMarket})) return std::nullopt;
    std::string directory = markets.FieldByName("Directory").AsString();
    std::string fileName = markets.FieldByName("File Name").AsString();
    markets.Close();
    std::string versionDir = core::GetCpuDataVersion(marketKeyMask, "TAV_WORK");
    core::TMarketPlaceDefinition definition(root->string());
    definition.LoadFile(core::MarketDefinitionFile(*root, directory, versionDir, fileName).string(),
                        kNewProjectMarket, 1, 1, true);
    return MarketParameterDefaultsOf(definition);
}

void InitNewProjectParameters(const std::string& name, const std::string& version,
                              const std::string& dbVersionNumber, db::Session& session) {
    NewProjectParameters p;
    p.projectName = name;
    p.versionNumber = version;
    p.dbVersionNumber = dbVersionNumber;
    std::uint32_t mask = core::ProjectDataExists() ? core::ProjectData().MarketKeyMask() : 1;
    // May be empty, when the TAV alias or the market's row is not found; the row is written all
    // the same.
    p.market = NewProjectMarketDefaults(mask, session);
    core::TimeZoneDefaults tz = core::LocalTimeZoneDefaults();
    p.timeZoneName = tz.timeZoneName;
    p.timeZoneBias = tz.timeZoneBias;
    WriteNewProjectParameters(p, "TAV_WORK", session);
}

void AddNewProjectPseudoPoints(db::Session& session) {
    int textSet = 1;
    int language = 1033;
    bool prepend = true;
    if (core::ProjectDataExists()) {
        // The new project's own settings, not those of the project open before it.
        core::TProjectData& data = core::ProjectData();
        auto root = session.AliasPath("TAV");
        auto work = session.AliasPath("TAV_WORK");
        if (root && work) data.LoadFromProject(*root, *work, false);
        // Each setting falls back on its own: a LOID of 0 keeps text set 1 even when the project's
        // LGID replaces 1033.
        if (data.LOID > 0) textSet = data.LOID;
        if (data.PrimaryLanguage.LGID > 0) language = data.PrimaryLanguage.LGID;
        prepend = data.PrimaryLanguage.PrependAddress;
    }
    core::TPseudoManager pseudo("TAV_GLOBAL", "TAV_WORK", textSet, language, prepend, session);
    pseudo.AddProjectPseudoPoints();
}

void SetNewProjectHooks(ProjectStoreHooks& hooks, const MainFormLogic& main) {
    // Holds main by reference, so main must outlive the hooks; its database version is read when
    // the hook runs, not here.
    hooks.initProjectParameters = [&main](const std::string& name, const std::string& version) {
        InitNewProjectParameters(name, version, main.DBVersionNumber());
    };
    hooks.addProjectPseudoPoints = [] { AddNewProjectPseudoPoints(); };
}

}  // namespace qor::workspace
