// The reports over the devices of the Corvel loop controllers and the Q-KEL access controllers: the
// barcode worksheets whose address barcodes the serial-number entry tool reads back, the Corvel
// detectors/modules report, and the lists of their criteria dialogs.
#pragma once

#include <string>
#include <vector>

#include "core/ModuleTypes.h"
#include "reports/ReportFrame.h"

namespace qor::reports {

inline constexpr const char* kAllCabinets = "All Cabinets";
inline constexpr const char* kAllLoops = "All Loops";
inline constexpr const char* kNoCorvelDevices = "Detectors and/or Modules are not available";
inline constexpr const char* kNoQKels = "Q-KEL devices are not available";

// --- the Corvel criteria ---

// 0 no device, 1 detectors only, 2 modules only, 3 both; a 0 cabinet or slot is not a condition.
int CorvelDeviceKinds(const ReportContext& context, int cabinet, int slot);
// "All Cabinets" (when the project has devices) and the label of each cabinet with a loop controller
// that has devices and no hardwired outputs.
std::vector<std::string> CorvelCabinetChoices(const ReportContext& context);
// "All Loops" (when the cabinet has devices) and the label of each of its Corvel controllers with devices;
// cabinet 0: every cabinet's.
std::vector<std::string> CorvelLoopChoices(const ReportContext& context, int cabinet,
                                           const core::moduletype::CorvelModelNames& names);
struct ControllerRef {
    int cabinet = 0;
    int slot = 0;
    int dovAddress = 0;
};
// The first loop controller (function flag L) with that label; all zero when none.
ControllerRef ControllerByLabel(const ReportContext& context, const std::string& label,
                                std::string_view dovType = {});
// The label of the cabinet; empty when there is none.
std::string CabinetLabelOf(const ReportContext& context, int cabinet);
// The device-type entries for CorvelDeviceKinds' answer.
std::vector<std::string> CorvelDeviceTypeChoices(int kinds);

struct CorvelSelection {
    int cabinet = 0;  // 0: all cabinets
    int slot = 0;     // 0: all controllers
    std::string deviceType = "All Devices";
};

ReportDocument CorvelBarcodeWorksheet(const ReportContext& context, const CorvelSelection& selection,
                                      const core::moduletype::CorvelModelNames& names);
ReportDocument CorvelDetectorsModulesReport(const ReportContext& context, const CorvelSelection& selection,
                                            const core::moduletype::CorvelModelNames& names);

// --- the Q-KEL worksheet ---

// The labels of the cabinets with a Q-KEL module, in the order of the modules.
std::vector<std::string> KelCabinetChoices(const ReportContext& context);
// The labels of the Q-KEL modules of the cabinet with that label.
std::vector<std::string> KelModuleChoices(const ReportContext& context, const std::string& cabinetLabel);

struct KelSelection {
    int cabinet = 0;
    int slot = 0;
    int dovAddress = 0;
    std::string cabinetLabel;
    std::string kelLabel;
};
ReportDocument KelBarcodeWorksheet(const ReportContext& context, const KelSelection& selection);

}  // namespace qor::reports
