// The analog addressable controller editor without its window: the card's parameters, the two grids of
// 99 detectors and 99 modules with their link words, the rules of every cell, placing, deleting and
// moving devices (multi-address and combined models kept whole), the per-model defaults, saving in one
// transaction and the hand-over to the conversion. The window shows what this class answers and passes
// on what the user picks; questions go through the prompt service. Qt-free; main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "loopdevices/TolkModel.h"

namespace qor::loopdevices {

// Keeps the three shared catalogue lists alive for one editor: made for its card, freed however the
// editor ends, so no card ever works through another card's defaults.
class TolkGlobalsScope {
  public:
    TolkGlobalsScope(int cabinet, int slot);
    ~TolkGlobalsScope();
    TolkGlobalsScope(const TolkGlobalsScope&) = delete;
    TolkGlobalsScope& operator=(const TolkGlobalsScope&) = delete;
};

// The card parameters kept in the card's LPC.DB row.
struct TolkCardSettings {
    bool classA = false;    // "Loop1 Class" "A"
    bool aSeries = false;   // "Loop2 Class" "A"
    bool blink = false;     // "Loop2Balanced"
    bool latching = false;  // "Loop2 Mapping"
    int style = 0;          // "STYLE" of the "CONTROLLER" property text: graphic set 0..8
    bool operator==(const TolkCardSettings&) const = default;
};

enum class TolkGrid { Sensors, Modules };

// Column headers of the grids, as shown.
namespace tolkcol {
inline constexpr const char* kAddress = "Address";
inline constexpr const char* kLink = "Link";
inline constexpr const char* kLabel = "Label Text";
inline constexpr const char* kModel = "Model";
inline constexpr const char* kDeviceType = "Device Type";
inline constexpr const char* kSensitivity = "Sensitivity";
inline constexpr const char* kAltSensitivity = "Alt Sensitivity";
inline constexpr const char* kAlarmVerify = "Alarm Verify";
inline constexpr const char* kAltAlarmVerify = "Alt Alarm Verify";
inline constexpr const char* kPreAlarm = "Pre Alarm";
inline constexpr const char* kAltPreAlarm = "Alt Pre Alarm";
inline constexpr const char* kWfDelay = "WF Delay";
inline constexpr const char* kFastPolling = "Fast Polling";
inline constexpr const char* kStandalone = "Standalone Alarm";
inline constexpr const char* kClassA = "Class A";
inline constexpr const char* kPersonality = "Personality Code";
inline constexpr const char* kMaxDelta = "Max Delta Count";
inline constexpr const char* kDelay = "Delay";
inline constexpr const char* kAlarmVfy = "Alarm Vfy";
inline constexpr const char* kAltAlarmVfy = "Alt Alarm Vfy";
inline constexpr const char* kSoftShort = "Soft Short";
}  // namespace tolkcol

inline constexpr int kTolkRows = 99;
inline constexpr int kFastPollLimit = 20;
inline constexpr const char* kTolkASeriesQuestion =
    "\"A Series\" devices are rare.  Are you sure that you have \"A Series\" devices?";
inline constexpr const char* kTolkSaveQuestion = "Changes have been made!\r\nDo you want to save changes?";
inline constexpr const char* kTolkFastPollWarning =
    "Due to the number of devices selected as Fast Polling (>20) on this loop, the response time of those "
    "devices may be greater than 3 seconds!";
// "None", "Delayed", "Follower".
const std::vector<std::string>& TolkDelayTexts();
// What a key typed into a default label becomes (blank '_', quotes '.', '*' '@', braces parentheses).
char TolkDefaultLabelKey(char key);

// What the default editors of one definition may change.
struct TolkDefaultEnables {
    bool classA = false, softShort = false, wtmDelay = false, standalone = false, fastPolling = false,
         alarmVfy = false, deviceType = true;
};

class TTolkEditor {
  public:
    // The open project's edition and markets.
    TTolkEditor(int cabinet, int slot);
    TTolkEditor(int cabinet, int slot, int projectKind, std::int64_t marketKeyMask);
    ~TTolkEditor();
    TTolkEditor(const TTolkEditor&) = delete;
    TTolkEditor& operator=(const TTolkEditor&) = delete;

    // Reads the card, its catalogue, defaults and devices. Devices whose model the card may not hold
    // here (market place or brand) are taken off the card and listed as "model : address"; the editor
    // is then modified, so a save removes them from the project.
    std::vector<std::string> Open();

    // Frees the card's model and the shared lists; Open starts again.
    void Close();
    bool IsOpen() const { return control_ != nullptr; }

    int Cabinet() const { return cabinet_; }
    int Slot() const { return slot_; }
    const std::string& CabinetLabel() const { return cabinetLabel_; }
    const std::string& DovLabel() const { return dovLabel_; }
    const std::string& DovType() const { return dovType_; }
    int DovAddress() const { return dovAddress_; }
    bool PreAlarmSupported() const { return preAlarm_; }
    bool SoftShortAllowed() const { return softShort_; }
    TTolk_Control& Control() { return *control_; }

    TolkCardSettings Card;
    bool Modified = false;
    void SetModified() { Modified = true; }
    // Choosing "A Series" asks once until "B Series" is chosen again; false when the user said No (the
    // card keeps "B Series" and nothing is marked).
    bool ChooseSeries(bool aSeries);
    bool ASeriesConfirmed() const { return aSeriesConfirmed_; }

    // --- the grids ---
    std::vector<std::string> Columns(TolkGrid grid) const;
    int ColumnOf(TolkGrid grid, const std::string& header) const;
    // Every cell of a device row (rows 1..99) under Columns(grid); an empty row shows only its address.
    std::vector<std::string> RowTexts(TolkGrid grid, int row) const;
    // Link image of the row: -1 none, else 0 first, 1 middle, 2 last, 3 single.
    int LinkImage(TolkGrid grid, int row) const;
    bool InUse(TolkGrid grid, int row) const;
    TTolk_Base& Position(TolkGrid grid, int row);
    const TTolk_Base& Position(TolkGrid grid, int row) const;
    // The definition of the row's device (its model and place within it); nullptr when none.
    TTolk_DeviceDefinition* DefinitionOf(TolkGrid grid, int row) const;
    // Models of the grid's kind, sorted (one per model).
    std::vector<std::string> ModelNames(TolkGrid grid) const;
    // Definitions of a model of each kind (0 when the model has none of that kind).
    int ModuleParts(const std::string& model) const;
    int SensorParts(const std::string& model) const;
    bool IsCombined(const std::string& model) const;
    int UsedAddresses(TolkGrid grid) const;
    // "Change Address" and "Delete Selected" act on the first address of a device.
    bool IsFirstAddress(TolkGrid grid, int row) const;

    // The items the in-place list of a cell offers (empty: no list for that cell).
    std::vector<std::string> CellChoices(TolkGrid grid, int row, const std::string& header) const;
    // Every text the library can put in a column of a grid (its models, every device type and value their
    // lists offer), whatever device is placed: the column is laid out for the longest once.
    std::vector<std::string> ColumnTexts(TolkGrid grid, const std::string& header) const;
    // A choice from a cell's list (a Model choice places devices, see AddDevices). False when the cell
    // takes no such choice.
    bool ChooseCell(TolkGrid grid, int row, const std::string& header, const std::string& text);
    // Toggles a check cell when the row's device and the rule allow it; false when nothing changed.
    bool ToggleCell(TolkGrid grid, int row, const std::string& header);
    // The label typed into the cell, at most 40 characters.
    void SetLabel(TolkGrid grid, int row, const std::string& text);
    // 0, 9 or 11: the personality values of a module.
    static int PersonalityList(const TTolk_Module& module);

    // --- placing, deleting, moving ---
    // Places `count` devices of `model` from `row` on (the room check may move `row` or refuse). False
    // when nothing was placed.
    bool AddDevices(TolkGrid grid, int& row, int count, const std::string& model);
    // The first row of n free rows in the grids the device needs (0 when none) and its text for the
    // questions (" 5", " 105" or "es 5/105").
    int FindFreeAddress(int n, bool modulePart, bool sensorPart, std::string& text) const;
    bool CheckRoomForDevice(int& row, int n, bool modulePart, bool sensorPart);
    void ClearDeviceRows(int from, int to, TolkGrid grid);
    // "Delete Selected" from the first row of a device.
    void DeleteSelected(TolkGrid grid, int row);
    // Asks; false when the user cancelled.
    bool DeleteAll(TolkGrid grid);
    // Moves the device at `oldRow` to `newRow` (rows 1..99), swapping with what is there; false when
    // refused or declined. The moved devices' link words are rebuilt for their new addresses.
    bool ChangeAddress(TolkGrid grid, int oldRow, int newRow);

    // The count of fast-polling modules; the warning is shown when the count first passes 20.
    int UpdateFastPollWarning();
    bool FastPollWarningShown() const { return fastPollShown_; }

    // --- defaults ---
    // Roots of the default trees: one per model (device number 1) in catalogue order, with the
    // definitions of its addresses (children when there are several).
    struct DefaultNode {
        std::string model;
        std::vector<TTolk_DeviceDefinition*> parts;
    };
    std::vector<DefaultNode> DefaultTree(TolkGrid grid) const;
    // "(model) description [short]".
    static std::string DescriptorText(const TTolk_DeviceDefinition& d);
    TolkDefaultEnables DefaultEnables(const TTolk_DeviceDefinition& d) const;
    // The value texts a default drop-down offers: "Device Type", "Personality Code", "Delay",
    // "Sensitivity", "Alternate Sensitivity", "Alarm Verification", "Alternate Alarm Verification",
    // "Pre Alarm" (up to the default's sensitivity) and "Alternate Pre Alarm".
    std::vector<std::string> DefaultChoices(const TTolk_DeviceDefinition& d, const std::string& editor) const;
    std::string DefaultText(const TTolk_DeviceDefinition& d, const std::string& editor) const;
    void ChooseDefault(TTolk_DeviceDefinition& d, const std::string& editor, const std::string& text);
    // Check boxes "Class A", "WTM Delay", "Fast Polling", "Soft Short", "Stand Alone", "Alarm Vfy",
    // "Alt Alarm Vfy".
    void SetDefaultFlag(TTolk_DeviceDefinition& d, const std::string& box, bool on);
    void SetDefaultMaxDelta(TTolk_DeviceDefinition& d, int value);
    void SetDefaultLabel(TTolk_DeviceDefinition& d, const std::string& text);
    // Factory defaults for the definition; marks the editor modified.
    void ResetDefault(TTolk_DeviceDefinition& d);
    // Whether the project holds another Q-TOLK or Q-TOLK1 card.
    bool HasOtherCards() const;
    // Every definition takes that card's defaults, or the factory ones where it has none.
    void CopyDefaultsFrom(int cabinet, int slot);

    // --- saving and conversion ---
    // Writes the card row, the defaults and every changed position in one transaction; a failure
    // leaves the tables as they were, reaches the caller and keeps the editor modified.
    void SaveAll();
    // Saves first when modified, checks the code versions and hands the card to the conversion; false
    // when nothing ran.
    bool Convert();

  private:
    void LoadCard();
    TTolkModelDefinitionList& Definitions(TolkGrid grid) const;
    TTolk_DeviceDefinition* Find(TolkGrid grid, const std::string& model, int number) const;
    void Place(TolkGrid grid, int row, TTolk_DeviceDefinition& d, int part, int parts);
    std::uint32_t LinkWord(TolkGrid grid, int row, int part, int parts, int classID) const;
    // The first and last row of the device at `row` (by its link word); nullopt when none.
    std::optional<std::pair<int, int>> Extent(TolkGrid grid, int row) const;
    void RebuildLinks(TolkGrid grid, int from, int to);
    struct Overlap {
        std::vector<std::string> lines;
        int start = 0, stop = 0;
    };
    Overlap ListOverlapped(TolkGrid grid, int row, int n) const;
    std::string SensorValueText(const TTolk_Sensor& s, const TTolk_DeviceDefinition* d, int field) const;
    void FollowSensorValues(TTolk_Sensor& s, const TTolk_DeviceDefinition* d);
    void ApplyModuleType(TTolk_Module& m, const TTolk_DeviceDefinition* d, std::int32_t tav);
    void Snapshot();

    int cabinet_, slot_, projectKind_;
    std::int64_t marketKeyMask_;
    std::unique_ptr<TolkGlobalsScope> globals_;
    std::unique_ptr<TTolk_Control> control_;
    std::string cabinetLabel_, dovLabel_, dovType_;
    int dovAddress_ = 0;
    bool preAlarm_ = false, softShort_ = false;
    bool aSeriesConfirmed_ = false;
    bool fastPollShown_ = false;
    bool cardLoaded_ = false;
    TolkCardSettings savedCard_;
    // What the tables hold, to write only what changed.
    std::vector<TTolk_Module> savedModules_;
    std::vector<TTolk_Sensor> savedSensors_;
    std::map<const TTolk_DeviceDefinition*, std::string> savedDefaults_;
};

}  // namespace qor::loopdevices
