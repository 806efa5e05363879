// The Reports menu entries of the reports subsystem, and the compiler messages report the rule compiler
// opens after a compile with syntax errors.
#pragma once

#include "core/Subsystems.h"
#include "reports/ReportFrame.h"

namespace qor::reports {

// The main window's printer and rules checks.
EntryChecks MainWindowChecks();

// `checks` stand for the main window's (tests give their own).
void RegisterReportsForms(core::SubsystemRegistry& registry, EntryChecks checks = MainWindowChecks());

}  // namespace qor::reports
