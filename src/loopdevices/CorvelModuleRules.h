// The cell rules of the Corvel editor's module grids: which cells of a module may be edited or
// toggled, the device types, models and personalities a module may take (from the library's
// cross-check tables), and what a change of one of them does to the module, its dual-address partner,
// its OBJECT.DB point and the interlock rows. No Qt.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/ObjectKinds.h"
#include "loopdevices/CorvelEditor.h"

namespace qor::loopdevices {

inline constexpr int kInterlockTav = core::objectkind::kInterlock;
inline constexpr int kInterlockFeedbackTav = core::objectkind::kInterlockFeedback;

// One MODULE.DB row.
struct ModuleRow {
    int cabinet = 0, slot = 0, address = 0, loop = 0;
    std::string serial, model;
    int personality = 0, timer = 0, dualAddress = 0, ccuIndex = 0, tavIndex = 0;
    bool alarmVerification = false, altAlarmVerification = false, standaloneAlarm = false,
         dualPrimary = false;
    std::optional<int> delays, maxDeltaCount;
    std::optional<bool> fastPolling;

    bool Secondary() const { return dualAddress != 0 && !dualPrimary; }
    bool Primary() const { return dualAddress != 0 && dualPrimary; }

    static ModuleRow Load(int cabinet, int slot, int address);
    // Writes the row as a post does: the personality's default timer and standalone rule first.
    void Save();
};

struct ModuleCellAccess {
    bool readOnly = false;
    bool toggled = false;
    bool beep = false;
    // "Timer": the spin edit's range; hidden when the column is read-only.
    int timerMin = 5, timerMax = 75, timerStep = 5;
};

// "Max Delta Count" is shown only for the delay types, "Timer" only when not 0.
std::string MaxDeltaCountText(const ModuleRow& row);
std::string TimerText(const ModuleRow& row);

class TCorvelModuleRules {
  public:
    // market12or13: interlock types are offered.
    TCorvelModuleRules(TCorvelEditor& editor, bool market12or13)
        : editor_(editor), market12or13_(market12or13) {}

    // The cell check for the column of that field name; with toggle (click or space) a toggle column
    // is inverted and written.
    ModuleCellAccess CheckCell(ModuleRow& row, const std::string& field, bool toggle);

    // Tav Indexes of the device types the row may take, in order.
    std::vector<int> DeviceTypeChoices(const ModuleRow& row);
    // The device type chosen by name; nothing happens when it is the row's type.
    void ChangeDeviceType(ModuleRow& row, const std::string& deviceType);
    int GetNewPersonality(int cabinet, int slot, int currentPersonality, int dualAddress, bool dualPrimary,
                          const std::string& deviceType, const std::string& model);
    // Personality codes offered; empty when the cross-check tables offer none (no filter is built then).
    std::vector<int> PersonalityChoices(const ModuleRow& row);
    std::vector<std::string> ModelChoices(const ModuleRow& row);
    void ChangeModel(ModuleRow& row, const std::string& model);
    void ChangePersonality(ModuleRow& row, int code);

    std::string DeviceTypeName(int tavIndex);

  private:
    TCorvelEditor& editor_;
    bool market12or13_;
};

}  // namespace qor::loopdevices
