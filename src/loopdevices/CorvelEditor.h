// The Corvel two-loop controller editor without its window: the controller's settings (loop class and
// mapping, per-model detector defaults, base defaults, CC2A capacitance discharge), the bookkeeping of
// the loops' Corvel groups, the address counter, deleting devices, serial-number and label entry, and
// the hand-over of the controller to the database conversion. The window and the grid rules call it;
// it keeps the card's address maps. Main thread only.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Subsystems.h"
#include "loopdevices/CommonDeviceFuncs.h"
#include "loopdevices/SerialNumbers.h"
#include "platform/db/Value.h"

namespace qor::loopdevices {

inline constexpr const char* kNoSNCheckerMessage = "Unable To Create Instance Of TSNChecker object.";
inline constexpr const char* kDeleteAllDetectorsQuestion =
    "Are you sure that you want to delete all Detectors from this Loop?";
inline constexpr const char* kDeleteAllModulesQuestion =
    "Are you sure that you want to delete all Modules from this Loop?";

// The relay and sounder behaviour a detector gets with a relay (1) or sounder (3) base.
struct BaseDefaults {
    bool relayLocalAlarm = true, relayLocalVerify = false, relayLocalPrealarm = false,
         relayDeviceOverride = false;
    bool sounderLocalAlarm = true, sounderLocalVerify = true, sounderLocalPrealarm = true,
         sounderDeviceOverride = true;
};

// The detector defaults of one model tab, as stored (verification in units of 4 seconds).
struct ModelDefaultValues {
    int sensitivity = 0, altSensitivity = 0, alarmVerification = 0, altAlarmVerification = 0;
};
enum class ModelDefaultField { Sensitivity, AltSensitivity, AlarmVerification, AltAlarmVerification };
// "CRVA-IPHS", "CRVA-IS", "CRVA-PHS", "CRVA-PS".
const std::vector<std::string>& CorvelModelTabs();

// Hands the work list to the program's database conversion (the panel database builder's, with its
// progress window; core::SubsystemRegistry::GetDatabaseConversion) and returns when it is done; without
// one registered (a program without the builder) tells the user and answers false.
inline constexpr const char* kNoConversionMessage =
    "The database conversion is not available in this program.";
bool RunConversion(const std::vector<core::SubsystemRegistry::ConversionWorkItem>& work);
// The work item of a loop controller in that cabinet and slot (the kind of the loop families).
inline constexpr int kLoopConversionKind = 2;

// The partner serial of a dual module: first two characters, characters 3..9 plus one in seven digits,
// and the check digit. None when the primary's serial is not ten digits with a valid check digit, or
// when characters 3..9 are all 9 (the next number would not fit in seven digits).
std::optional<std::string> PartnerSerial(std::string_view primary);

// What became of a serial-number entry.
enum class SerialOutcome { Stored, Located, Rejected };
struct SerialResult {
    SerialOutcome outcome = SerialOutcome::Stored;
    int locatedAddress = -1;  // a scanned label: the device's key (-1 when none of the card)
};

class TCorvelEditor {
  public:
    // The controller of that cabinet and slot: its DOV.DB hardware row and LPC.DB row must exist
    // (ELoopDeviceError otherwise).
    TCorvelEditor(int cabinet, int slot);
    ~TCorvelEditor();

    // What opening the editor does to the project: incomplete device rows go, the serial checker is
    // made (its failure is reported, the editor goes on without it), the base-defaults row is made when
    // missing, the address maps are built and each loop's groups follow its base devices.
    void Open();

    int Cabinet() const { return cabinet_; }
    int Slot() const { return slot_; }
    int DovAddress() const { return dovAddress_; }
    const std::string& DovType() const { return dovType_; }
    const std::string& DovLabel() const { return dovLabel_; }
    const std::string& CabinetLabel() const { return cabinetLabel_; }
    bool DualLoop() const { return dualLoop_; }

    // --- settings ---
    char LoopClass(int loop) const;
    void SetLoopClass(int loop, char cls);
    bool LoopMapping(int loop) const;
    void SetLoopMapping(int loop, bool on);
    ModelDefaultValues ModelDefaults(const std::string& tab) const;
    void SetModelDefault(const std::string& tab, ModelDefaultField field, int value);
    // The CC2A capacitance choice (index into the library's list); 0 when none is stored.
    int Capacitance() const;
    void SetCapacitance(int index);
    BaseDefaults ReadBaseDefaults() const;
    void WriteBaseDefaults(const BaseDefaults& defaults);

    // --- groups ---
    int GroupLoop() const { return groupLoop_; }
    // The loop whose groups are current (a detector or module page of that loop was shown).
    void SetGroupLoop(int loop);
    int NoneGroupId() const { return noneGroupId_; }
    int IndividualGroupId() const { return individualGroupId_; }
    int BaseDeviceCount(int loop) const { return baseDeviceCount_[loop == 2 ? 1 : 0]; }
    void AddBaseDevice();
    void RemoveBaseDevice();
    void SyncLoopGroups(int loop);
    void LoadLoopGroupIds();

    // --- addresses and devices ---
    CorvelAddressMaps& Maps() { return maps_; }
    TCommonDeviceFuncs& Funcs() { return *funcs_; }
    int UsedAddresses(int loop, int kind) const;
    void DeleteDetector(int address);
    void DeleteModule(int address);
    // Ask first; false when the user cancelled.
    bool DeleteAllDetectors(int loop);
    bool DeleteAllModules(int loop);

    // --- serial numbers and labels ---
    TSNChecker* Checker() { return checker_.get(); }
    // A serial typed or scanned into the row of that table ("SENSOR.DB" or "MODULE.DB").
    SerialResult EnterSerial(const std::string& table, int address, const std::string& text);
    std::string Label(int address) const;
    void SetLabel(int address, const std::string& text);

    // --- conversion ---
    // Checks the code versions and hands the controller to the conversion; false when nothing ran.
    bool Convert();

  private:
    void WriteLpc(const std::string& field, const db::Value& value);
    db::Value ReadLpc(const std::string& field) const;
    int LoopOf(int address) const;

    int cabinet_, slot_;
    int dovAddress_ = 0;
    std::string dovType_, dovLabel_, cabinetLabel_;
    bool dualLoop_ = false;
    int groupLoop_ = 1;
    int noneGroupId_ = -1, individualGroupId_ = -1;
    std::array<int, 2> baseDeviceCount_{};
    CorvelAddressMaps maps_;
    std::unique_ptr<TCommonDeviceFuncs> funcs_;
    std::unique_ptr<TSNChecker> checker_;
};

// Number of detectors of the loop whose base is a relay (1) or sounder (3) base.
int CountBaseDevices(int cabinet, int slot, int loop);

}  // namespace qor::loopdevices

namespace qor::loopdevices {

// What a key typed into a cell of the Corvel grids becomes: blank '_', '#' '%' '*' '@', quotes '.',
// '<' '{' '(', '>' '}' ')'.
char CorvelGridKey(char key);
std::string CorvelGridText(std::string text);

}  // namespace qor::loopdevices
