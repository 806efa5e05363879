// The cabinet report (one block per cabinet: identity, rails, filters, ports and gateways, routing,
// options and firmware versions) and the project configuration report (the project parameters as text).
#pragma once

#include <array>
#include <string>

#include "core/ModuleTypes.h"
#include "reports/ReportFrame.h"

namespace qor::reports {

// The two loop-controller model names of the edition, single-loop and dual-loop.
struct LoopControllerNames {
    std::string single{core::moduletype::kQuil};
    std::string dual{core::moduletype::kFrel};
};
// The names of the edition with that kind value.
LoopControllerNames LoopControllerNamesFor(int editionKind);

ReportDocument CabinetReport(const ReportContext& context, const LoopControllerNames& controllers = {});
ReportDocument ProjectConfigurationReport(const ReportContext& context);

// The value texts of the cabinet report's port lines.
struct EcpSettings {
    bool controlCenter = false;
    bool sendNormal = false;
    bool sendAbnormal = false;
    int commandLogging = 0;
};
std::string CardAccessText(const EcpSettings* ecp);
std::string CommandLoggingText(const EcpSettings* ecp);
std::string ControlCenterText(int port, const EcpSettings* ecp, bool market10);
std::string BatteryTypeText(const int* param1);  // nullptr: no power-supply row

// The value texts of the project configuration report.
std::string KeyFunctionName(int value);
std::string TimeSourceName(int value);
std::string DateFormatText(int value);
std::string AcPowerDelayText(long long seconds);
std::string TroubleResoundText(long long seconds);
std::string UserTimeoutText(long long seconds);
std::string ReminderTimesText(long long definition, bool onTime);
std::string TestTimeText(long long minutes);

}  // namespace qor::reports
