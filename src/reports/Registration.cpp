// The reports' registration.
#include "reports/Registration.h"

#include "reports/ReportFrame.h"

namespace qor::reports {

void RegisterReports(core::SubsystemRegistry& registry) { registry.AddTables(RegisterReportTables); }

}  // namespace qor::reports
