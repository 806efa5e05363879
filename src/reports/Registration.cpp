// The reports' registration.
#include "reports/Registration.h"

#include "reports/CmsMessaging.h"
#include "reports/ReportFrame.h"

namespace qor::reports {

// Hands the registry two table registration functions, that of the reports before that of CMS.
void RegisterReports(core::SubsystemRegistry& registry) {
    registry.AddTables(RegisterReportTables);
    registry.AddTables(RegisterCmsTable);
}

}  // namespace qor::reports
