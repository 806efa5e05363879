// What a new project gets besides its skeleton tables: the parameters row written from the market
// definition new projects start in ("US Market Local"), and the project-wide pseudo points.
#pragma once

#include <optional>
#include <string>

#include "platform/db/Session.h"
#include "workspace/ProjectParameters.h"
#include "workspace/ProjectStore.h"

namespace qor::workspace {

inline constexpr const char* kNewProjectMarket = "US Market Local";

// The market values of the definition of "US Market Local" for the CPU data version of the work
// directory's cabinet 1; nothing when the market or its definition cannot be read (the user is told
// of a missing definition file, as the definition loader does).
std::optional<MarketParameterDefaults> NewProjectMarketDefaults(
    std::uint32_t marketKeyMask = 1, db::Session& session = db::Session::Default());

// The PV_PROJ.DB row of a new project (name upper case, version "01.00.00").
void InitNewProjectParameters(const std::string& name, const std::string& version,
                              const std::string& dbVersionNumber,
                              db::Session& session = db::Session::Default());

// The project-wide pseudo points, with the open project's text set and primary language when the
// project settings are loaded, else those of "US Market Local" (text set 1, LGID 1033).
void AddNewProjectPseudoPoints(db::Session& session = db::Session::Default());

// The two steps as the project store's hooks.
void SetNewProjectHooks(ProjectStoreHooks& hooks, const MainFormLogic& main);

}  // namespace qor::workspace
