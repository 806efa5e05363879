// The power supply, fire-fighter telephone and off-premises signalling module comparisons.
#include "compare/objects/PowerModules.h"

#include <exception>

#include "compare/engine/Converters.h"
#include "compare/engine/ErrorHandler.h"
#include "compare/engine/ProjectTables.h"
#include "compare/objects/MekProject.h"
#include "compare/objects/Routes.h"
#include "platform/db/Table.h"

namespace qor::compare {

// The power supply has no settings of its own. The override only adds a report under its own name
// when the inherited load fails.
bool TMekPowerSupply::SetDataHandler() {
    if (TMekDOV::SetDataHandler()) return true;
    ReportError("TMekPowerSupply.SetDataHandler", "Error setting inherited data.", false);
    return false;
}

// Sets the ID and the route pointer together so that they agree. The route is looked up at the
// time of the call and stays owned by the project's network routes; without a project, a route
// list or a match it is nullptr, while the ID is kept.
void TMekGrod::SetCallInRouteID(std::int32_t id) {
    CallInRouteID = id;
    CallInRoute =
        OwningProject && OwningProject->NetRoutes() ? OwningProject->NetRoutes()->ItemByID(id) : nullptr;
}

bool TMekGrod::SetDataHandler() {
    constexpr const char* routine = "TMekGrod.SetDataHandler";
    try {
        if (!TMekDOV::SetDataHandler()) {
            ReportError(routine, "Error setting inherited data.", false);
            return false;
        }
        db::Table* row = Tables ? Tables->moFirePhoneTable.get() : nullptr;
        // A closed table ends in the handler below as a reported failure, while an open table
        // without a row leaves the settings at their defaults.
        if (!row) throw db::EDatabaseError("FIREPHON.DB", "the telephone table is not open");
        std::int32_t route = 0;
        if (!row->Eof()) {
            // The resolved class is reduced to 1 or 0, and a value that cannot be read leaves
            // FirephoneClass as it was.
            if (std::int32_t wiring = 0; ReadInt(*row, "Firephone Class", wiring))
                FirephoneClass = ResolveWiringClass(wiring) ? 1 : 0;
            ReadText(*row, "Text Version", TextVersion);
            ReadInt(*row, "Off Hook Timer", OffHookTimer);
            ReadInt(*row, "Scroll Timer", ScrollTimer);
            ReadInt(*row, "Inactivity Timer", InactivityTimer);
            ReadInt(*row, "CallInRoute", route);
        }
        // This stands outside the row test, so without a row, or without a readable route, the ID
        // becomes 0 and the pointer is looked up again instead of keeping an earlier one.
        SetCallInRouteID(route);
        return true;
    } catch (const std::exception& e) {
        ReportError(routine, e, true);
        return false;
    }
}

// Writes the inherited properties, then the telephone settings as display text, so that times and
// classes appear in readable form.
bool TMekGrod::ComparePropsHandler() {
    constexpr const char* routine = "TMekGrod.ComparePropsHandler";
    try {
        if (!TMekDOV::ComparePropsHandler()) {
            ReportError(routine, "MekGrod properties could not be compared.", false);
            return false;
        }
        TMekGrod* other = SameClassCounterpart(*this);
        if (!other) return true;
        TPropertyRows rows(*this);
        rows.Text(4101, TextVersion, other->TextVersion);
        // The off-hook timer is multiplied by 60 before it is formatted as seconds, so a stored 2
        // is shown as 120 seconds. The scroll and inactivity timers go in unscaled, and a stored 2
        // there is 2 seconds.
        rows.Text(4102, SecondsToDateStr(OffHookTimer * 60), SecondsToDateStr(other->OffHookTimer * 60));
        rows.Text(4103, SecondsToDateStr(ScrollTimer), SecondsToDateStr(other->ScrollTimer));
        rows.Text(4104, SecondsToDateStr(InactivityTimer), SecondsToDateStr(other->InactivityTimer));
        rows.Text(4105, WiringClassToStr(FirephoneClass), WiringClassToStr(other->FirephoneClass));
        // The row shows the labels of both routes, so both pointers must be set before they are
        // followed.
        if (CallInRoute && other->CallInRoute)
            rows.Coded(4106, CallInRouteID, other->CallInRouteID, CallInRoute->Label,
                       other->CallInRoute->Label);
        return true;
    } catch (const std::exception& e) {
        ReportError(routine, e, true);
        return false;
    }
}

bool TMekOPS::SetDataHandler() {
    if (!TMekLoopController::SetDataHandler()) {
        ReportError("TMekOPS.SetDataHandler", "Error setting inherited data.", false);
        return false;
    }
    // Param1 is inherited, so the type can be resolved only after the base load has succeeded.
    SignallingType = static_cast<std::uint8_t>(ResolveOpsTypes(Param1));
    return true;
}

bool TMekOPS::ComparePropsHandler() {
    constexpr const char* routine = "TMekOPS.ComparePropsHandler";
    try {
        if (!TMekLoopController::ComparePropsHandler()) {
            ReportError(routine, "MekOPS properties could not be compared.", false);
            return false;
        }
        TMekOPS* other = SameClassCounterpart(*this);
        // Without a counterpart of the same class the signalling type has nothing to be compared
        // with, and the inherited result stands.
        if (!other) return true;
        // Only one row is needed here, so the row writer is a temporary that lasts for this
        // statement.
        TPropertyRows(*this).Text(4201, OpsTypeToStr(SignallingType), OpsTypeToStr(other->SignallingType));
        return true;
    } catch (const std::exception& e) {
        ReportError(routine, e, true);
        return false;
    }
}

}  // namespace qor::compare
