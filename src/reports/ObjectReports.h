// The reports on objects, labels, rules and modules: objects without labels, unused object labels,
// the rules that use a label, inputs and outputs by rule, objects by logical address, security devices
// outside every partition and the modules of the cabinets; with the lists and checks of their criteria.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "reports/ReportFrame.h"

namespace qor::reports {

ReportDocument ObjectsWithoutLabelsReport(const ReportContext& context);

// Fills TEMP_OBJ.DB with the labelled objects that no rule input or output names, reports them and
// empties the scratch table again with `deleteStatement` (row by row when that fails).
inline constexpr const char* kTempObjDelete = "DELETE FROM Temp_Obj";
ReportDocument UnusedObjectLabelsReport(const ReportContext& context,
                                        const std::string& deleteStatement = kTempObjDelete);

// The criteria check of "Object In Rules": the message that stops it, or nothing when the report may run.
std::optional<std::string> LabelCriteriaRefusal(const ReportContext& context, const std::string& label);
ReportDocument LabelInRulesReport(const ReportContext& context, const std::string& label);

// The rule labels in table order, "< All >" first when there are several.
std::vector<std::string> RuleLabels(const ReportContext& context);
ReportDocument RulesReport(const ReportContext& context, const std::string& ruleLabel);

// The object report's choices: the cabinet labels with "<Logic Groups>", sorted; the cabinet number of
// a label (the first cabinet of that label; 0 for none, which is the logic groups' cabinet); the
// modules of a cabinet, "< All >" among them, sorted.
inline constexpr const char* kLogicGroupsEntry = "<Logic Groups>";
std::vector<std::string> ObjectCabinetChoices(const ReportContext& context);
int CabinetNumberOfLabel(const ReportContext& context, const std::string& label);
std::vector<std::string> ModuleChoices(const ReportContext& context, int cabinetNumber);
ReportDocument ObjectReport(const ReportContext& context, int cabinetNumber, const std::string& moduleText);

ReportDocument SecurityDevicesNotInPartitionReport(const ReportContext& context);

// The DOV report's cabinets: "< All >" and every cabinet label, sorted.
std::vector<std::string> DovCabinetChoices(const ReportContext& context);
ReportDocument DovReport(const ReportContext& context, const std::string& cabinetText);

}  // namespace qor::reports
