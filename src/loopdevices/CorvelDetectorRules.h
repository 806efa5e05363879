// The cell rules of the Corvel editor's detector grids: which cells of a detector may be edited or
// toggled, the choices each look-up offers, and what a change of model, base, group, verification,
// pre-alarm or duct-detector setting does to the detector, its device type, its OBJECT.DB point and
// the loop's groups. Questions go through the prompt service. No Qt.
#pragma once

#include <string>
#include <vector>

#include "loopdevices/CorvelEditor.h"

namespace qor::loopdevices {

// One SENSOR.DB row.
struct DetectorRow {
    int cabinet = 0, slot = 0, address = 0, loop = 0;
    std::string serial, model;
    int base = 0, sensitivity = 0, altSensitivity = 0, alarmVerification = 0, altAlarmVerification = 0;
    int preAlarm = 0, altPreAlarm = 0, groupNumber = -1, personality = 1, ccuIndex = 0, tavIndex = 0;
    bool ductDetector = false;
    bool followLocalAlarm = false, followAlarmVerification = false, followLocalPrealarm = false;
    bool deviceAlarmOverrides = false, saAlarmVerification = false, saLocalAlarm = false,
         saLocalPrealarm = false;

    bool Vfy() const { return alarmVerification + altAlarmVerification > 0; }
    bool Pre() const { return preAlarm + altPreAlarm > 0; }
    bool Grouped() const { return base == 1 || base == 3; }
    // The boolean field of that name; nullptr for other names.
    bool* Flag(const std::string& field);

    static DetectorRow Load(int cabinet, int slot, int address);
    void Save() const;
};

// What the grid may do with the selected cell after the check.
struct CellAccess {
    bool readOnly = false;
    bool toggled = false;  // the cell's value was inverted (the row is to be written)
};

// The cell check of the detector grids for the column of that field name ("Follow_local_alarm",
// "Group_Name", "Sensitivity Description", ...). Toggles the row in memory.
CellAccess CheckDetectorCell(DetectorRow& row, const std::string& field, int noneGroupId,
                             int individualGroupId);

// Choices offered for the model of the row: the allowed base codes (empty = all), sensitivities
// (empty = all), whether a pre-alarm value is offered and the personality codes.
std::vector<int> DetectorBaseChoices(const std::string& model);
std::vector<int> DetectorSensitivityChoices(const std::string& model);
bool DetectorPreAlarmOffered(const std::string& model, int preAlarm);
std::vector<int> DetectorPersonalityChoices(const std::string& model);
bool DuctDetectorAllowed(const std::string& model);
inline constexpr const char* kDuctPersonalityText = "(3) N/O Active Non-Latching Duct Detector (Class B)";
// What the personality cell shows right after the duct detector was picked, until the next key.
inline constexpr const char* kDuctPersonalityCloseUpText =
    "(3) Active - NO nonlatching Duct Detector (Class B)";

inline constexpr const char* kDetectorDefaultsQuestion =
    "Do you want to assign the default configuration values for this Detector?";

class TCorvelDetectorRules {
  public:
    explicit TCorvelDetectorRules(TCorvelEditor& editor) : editor_(editor) {}

    // Model chosen in the model combo (changed: the user picked another model). False when the user
    // declined to reset the defaults; the row is then unchanged.
    bool ChangeModel(DetectorRow& row, const std::string& model, bool changed);
    // Base chosen (the previous base is the row's value).
    void ChangeBase(DetectorRow& row, int newBase);
    // Group chosen by its UniqueIndex.
    void ChangeGroup(DetectorRow& row, int uniqueIndex);
    // A value chosen in "Alarm Verification", "Alt Alarm Verification", "Pre Alarm" or "Alt Pre Alarm".
    void ChangeVerificationOrPreAlarm(DetectorRow& row, const std::string& field, int value);
    // "Supervisory_duct_detector" set; false when the user kept the conflicting settings (the box is
    // unchecked again).
    bool ChangeDuctDetector(DetectorRow& row, bool value);
    // A toggled cell after the cell check.
    void SaveToggle(const DetectorRow& row) { row.Save(); }

  private:
    TCorvelEditor& editor_;
};

// Writes CCU Index and Tav Index into the device's OBJECT.DB point and keeps its group memberships in
// line with a changed device type.
void UpdateDevicePoint(int cabinet, int slot, int address, int ccuIndex, int tavIndex);

}  // namespace qor::loopdevices
