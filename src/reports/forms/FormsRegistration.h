// The Reports menu entries of the reports subsystem, and the compiler messages report the rule compiler
// opens after a compile with syntax errors.
#pragma once

#include <functional>

#include "core/Subsystems.h"
#include "reports/ReportFrame.h"

namespace qor::reports {

// The main window's printer and rules checks.
EntryChecks MainWindowChecks();

// `checks` stand for the main window's (tests give their own).
void RegisterReportsForms(core::SubsystemRegistry& registry, EntryChecks checks = MainWindowChecks());

// The menu command of report entry `name`: the entry's checks (RunEntryChecks), then `open`. Raises
// std::logic_error when the entry has no row among the entries' rules (HasEntryRule), so that a report
// added without saying what it needs to open stops the program's registration.
void AddReportEntry(core::SubsystemRegistry& registry, const EntryChecks& checks, const char* name,
                    std::function<void()> open);

}  // namespace qor::reports
