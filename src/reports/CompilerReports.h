// The compiler-messages report (the project's COEVENT.DB) and the project-history report (the global
// PREVENT.DB rows of the open project version), with the type and priority lists of their criteria.
#pragma once

#include <string>
#include <vector>

#include "reports/ReportFrame.h"

namespace qor::reports {

// The message (or, in history mode, event) types that exist, sorted; "< All >" first when there are
// several.
std::vector<std::string> MessageTypes(const ReportContext& context, bool historyMode);
// The priorities that exist for a type ("< All >": any type) as their texts, sorted; "< All >" first
// when there are several. Empty for an empty type.
std::vector<std::string> MessagePriorities(const ReportContext& context, bool historyMode,
                                           const std::string& typeText);

// "< All >" or a type; a priority text ("Errors", "Warnings", "Information") or anything else for
// every priority.
ReportDocument CompilerMessagesReport(const ReportContext& context, const std::string& typeText,
                                      const std::string& priorityText);
ReportDocument ProjectHistoryReport(const ReportContext& context, const std::string& typeText,
                                    const std::string& priorityText);

// The type the rule compiler shows after a compile with syntax errors.
inline constexpr const char* kRuleCompileType = "Rule Compile";

}  // namespace qor::reports
