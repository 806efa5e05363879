// The dialer modules' central-station lists for the modules the user picks: every account with its
// receiver and protocol, and every receiver with the accounts that use it.
#pragma once

#include <utility>
#include <vector>

#include "reports/ReportFrame.h"

namespace qor::reports {

using DialerModule = std::pair<int, int>;  // cabinet, slot

inline constexpr const char* kAccountsPickerCaption = "Select parlons for Accounts Report";
inline constexpr const char* kReceiverPickerCaption = "Select parlons for Receiver Where Used Report";
inline constexpr const char* kAccountsReportFailure =
    " Converting Selected Parlon Databases for Account Report.";
inline constexpr const char* kReceiverReportFailure = " Converting Selected Parlon Databases for CMS Report.";
// The picker's button, which runs the report, and what OK with nothing ticked tells the user.
inline constexpr const char* kDialerPickerButton = "&Preview";
inline constexpr const char* kNoDialerPicked = "Please, select at least one parlon for the report.";
// A project without a dialer module has nothing for the dialer reports to offer.
inline constexpr const char* kNoDialers = "Parlon modules are not available";

// The band height of a receiver without accounts and with some, in the report's units.
inline constexpr int kReceiverBandWithoutAccounts = 80;
inline constexpr int kReceiverBandWithAccounts = 56;

ReportDocument ParlonAccountsReport(const ReportContext& context, const std::vector<DialerModule>& modules);
ReportDocument ParlonReceiverReport(const ReportContext& context, const std::vector<DialerModule>& modules);

}  // namespace qor::reports
