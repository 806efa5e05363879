// The model of the analog addressable loop controllers (the Tolk family): up to 99 detectors and 99
// modules per loop card, stored in SENSOR.DB, MODULE.DB and their OBJECT.DB rows, with per-card model
// defaults in LOOPDEFS.DB. The catalogue comes from the library: the Velsor models of MODTYPE.DB and
// SENSTYPE.DB with their addresses in TOLKMODELDEFS.DB, the device types each model class allows in
// TOLKMODELBEHAVIOR.DB and the setting value lists in TOLKPROPERTIES.DB.
//
// The controller editor drives it; the loop-device reports and the comparison library read the
// catalogue. Qt-free; main thread only. Library values reach SQL only as bound parameters.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/Session.h"
#include "platform/db/Value.h"

namespace qor::loopdevices {

// --- device positions ---

struct TTolk_Base {
    virtual ~TTolk_Base() = default;
    std::string Model;  // at most 20 characters; the position is in use when not empty
    std::int32_t ModelID = 0;
    char Kind = 0;  // 'M' module, 'S' detector
    std::int32_t DeviceNumber = 0;
    std::int32_t DeviceAddress = 0;
    std::string Label;  // at most 40 characters
    bool SoftShort = false;
    std::int32_t ModelClassID = 0;
    std::int32_t TavIndex = 0;
    std::int32_t CCUIndex = 0;
    bool PrimaryFlag = false;  // "Dual Primary" of a module, "Enhanced" of a detector
    std::int32_t FamilyType = 0;
    bool WTMDelay = false;
    bool FastPolling = false;
    std::int32_t DeviceLink = 0;

    bool InUse() const { return !Model.empty(); }
    bool operator==(const TTolk_Base&) const = default;
    // Sets the Tav Index and takes its CCU Index from the device-type catalogue (0 while none is
    // published).
    void SetTavIndex(std::int32_t tavIndex);
};

struct TTolk_Module : TTolk_Base {
    bool AlarmVerification = false;
    bool AltAlarmVerification = false;
    std::int32_t PersonalityCode = 0;
    bool ClassA = false;
    std::int32_t MaxDeltaCount = 0;  // -1: the column is empty
    std::int32_t Delays = 0;         // -1: the column is empty
    bool StandaloneAlarm = false;
    bool& DualPrimary() { return PrimaryFlag; }
    bool operator==(const TTolk_Module&) const = default;
};

struct TTolk_Sensor : TTolk_Base {
    std::int32_t Base = 0;
    std::int32_t AlarmVerification = 0;
    std::int32_t AltAlarmVerification = 0;
    std::int32_t Sensitivity = 0;
    std::int32_t AltSensitivity = 0;
    std::int32_t PreAlarm = 0;
    std::int32_t AltPreAlarm = 0;
    bool& Enhanced() { return PrimaryFlag; }
    bool operator==(const TTolk_Sensor&) const = default;

    // After the editor changed field 0 (sensitivity), 1 (alternate sensitivity), 2 or 3 (an alarm
    // verification) or 4 or 5 (a pre-alarm): settles the values that may not stand together, asking
    // through the prompt service where the user must choose.
    void ResolveConflicts(int field);
    // "Selecting a <chosen> value requires that there be no <other> values!"; True unless the user
    // answers No.
    static bool ConfirmZeroing(const std::string& chosen, const std::string& other);
};

// --- the catalogue ---

// The personality list a module of that Tav Index and model takes its Personality Code from: 9 for an access
// input, 11 for a relay but the fast-poll relay M500FP, 0 (none) otherwise.
inline constexpr int kAccessInputPersonalities = 9;
inline constexpr int kRelayPersonalities = 11;
int TolkPersonalityList(std::int32_t tavIndex, std::string_view model);
// The personality a module starts with in its list: 43 in list 9, 6 in list 11, none (0) without a list.
inline constexpr std::int32_t kAccessInputPersonality = 43;
inline constexpr std::int32_t kRelayPersonality = 6;

class TTolk_DeviceDefinition {
  public:
    std::string Model;
    std::int32_t ModelID = 0;
    char ModelType = 0;  // 'M' or 'S'
    std::int32_t DeviceNumber = 0;
    std::int32_t ModelClassID = 0;
    std::string ShortDescriptor;
    std::string ModelDescription;
    std::int32_t DefaultTavIndex = 0;
    std::int32_t CCUIndex = 0;
    std::int32_t FamilyType = 0;
    std::int32_t PreAlarm = 0;
    std::int32_t AlarmVerify = 0;
    std::int32_t Sensitivity = 0;
    std::int32_t DefaultSensitivity = 0;
    bool Enhanced = false;
    char ClassA = 'N';
    char FourState = 'N';
    char FastPoll = 'N';
    std::int32_t AddressCount = 0;
    // At most one is set: the template of the definition's kind.
    std::unique_ptr<TTolk_Module> ModuleTemplate;
    std::unique_ptr<TTolk_Sensor> SensorTemplate;

    bool DefaultClassA() const;
    bool CanChangeClassA(std::int32_t tavIndex) const;
    bool DefaultFastPolling(std::int32_t tavIndex) const;
    bool CanChangeFastPolling(std::int32_t tavIndex) const;
    bool IsFourState() const;
    bool DefaultStandaloneAlarm(std::int32_t tavIndex) const;
    bool HasAlarmVerify() const { return AlarmVerify > 0; }
    bool DefaultSoftShort() const { return false; }
    // Makes the template of the definition's kind with the catalogue's defaults.
    void InitTemplate();
    TTolk_Base* Template() const;
};

class TLoopDefControl;

class TTolkModelDefinitionList {
  public:
    // Every address of every Velsor model of the project kind, modules first, without templates.
    void Load(int projectKind, db::Session& session = db::Session::Default());
    // The addresses of the models of one kind ('M' or 'S') that suit the card and the project's markets,
    // each with its template from the card's defaults.
    void LoadCompatible(char kind, int projectKind, std::int64_t marketKeyMask, std::string_view cardCompat,
                        TLoopDefControl& loopDefs, db::Session& session = db::Session::Default());
    void ApplyLoopDefs(TLoopDefControl& loopDefs, int cabinet, int slot);
    int IndexOfDefinition(std::string_view model, std::int32_t deviceNumber) const;
    // Exact, case-sensitive name; nullptr when none.
    TTolk_DeviceDefinition* FindDefinition(std::string_view model, std::int32_t deviceNumber) const;
    static bool IsCompatible(std::int64_t marketKeyMask, std::int64_t marketKey, std::string_view rowCompat,
                             std::string_view cardCompat);

    std::size_t Count() const { return items_.size(); }
    TTolk_DeviceDefinition& operator[](std::size_t i) const { return *items_[i]; }
    void Clear() { items_.clear(); }

  private:
    void Append(char kind, int projectKind, bool compatibleOnly, std::int64_t marketKeyMask,
                std::string_view cardCompat, TLoopDefControl* loopDefs, db::Session& session);
    std::vector<std::unique_ptr<TTolk_DeviceDefinition>> items_;
};

struct TTolk_DeviceType {
    std::string DeviceType;
    std::string DeviceClass;
    std::int32_t TavIndex = 0;
    std::int32_t CCUIndex = 0;
};

// One device-type list per model class; class n at position n - 1.
class TTolk_ModelClassIDList {
  public:
    explicit TTolk_ModelClassIDList(db::Session& session = db::Session::Default());
    // The names of the class's types in list order; type 183 only on a card whose Tav Index is 79.
    std::vector<std::string> GetDeviceTypeNames(std::int32_t modelClassID, std::int32_t cardTavIndex) const;
    // -1 when the class has no type of that name.
    std::int32_t GetTavIndexByName(std::int32_t modelClassID, std::string_view name) const;
    std::string GetDeviceTypeName(std::int32_t modelClassID, std::int32_t tavIndex) const;
    std::size_t Count() const { return classes_.size(); }

  private:
    const std::vector<TTolk_DeviceType>* ClassOf(std::int32_t modelClassID) const;
    std::vector<std::vector<TTolk_DeviceType>> classes_;
};

struct TTolk_Property {
    std::int32_t Value = 0;
    std::string Description;
};

class TTolk_PropertyList {
  public:
    std::int32_t PropID = 0;
    std::string Category;  // "Common", "Sensitivity", "Pre Alarm", "Verification", "Personality"
    std::vector<TTolk_Property> Values;
    // 0 or empty text for an index outside the list.
    std::int32_t ValueAt(int index) const;
    std::string DescriptionAt(int index) const;
};

// One value list per PROPID 0 .. max, list n at position n; list index 0 means "no list".
class TTolk_PropertyListSet {
  public:
    explicit TTolk_PropertyListSet(db::Session& session = db::Session::Default());
    // Every description, or those whose value is not above maxValue (maxValue -1: all).
    std::vector<std::string> GetDescriptions(int listIndex, std::int32_t maxValue = -1) const;
    // -1 when the list has no such description.
    std::int32_t GetValueByDescription(int listIndex, std::string_view text) const;
    // Empty for list 0, an unknown list or a value the list does not hold.
    std::string GetValueText(int listIndex, std::int32_t value) const;
    std::size_t Count() const { return lists_.size(); }
    const TTolk_PropertyList* List(int listIndex) const;

  private:
    std::vector<TTolk_PropertyList> lists_;
};

// The model defaults of one card in LOOPDEFS.DB (of TAV_WORK, or of the database directory given).
class TLoopDefControl {
  public:
    TLoopDefControl(int cabinet, int slot, std::string database = "TAV_WORK",
                    db::Session& session = db::Session::Default());
    int Cabinet() const { return cabinet_; }
    int Slot() const { return slot_; }
    void LoadDefaults(TTolk_DeviceDefinition& definition) { LoadDefaultsFor(cabinet_, slot_, definition); }
    // Gives the definition its template: the stored defaults of the card, or the catalogue's.
    void LoadDefaultsFor(int cabinet, int slot, TTolk_DeviceDefinition& definition);
    // The same for many definitions, the card's rows read once.
    void LoadDefaultsFor(int cabinet, int slot, const std::vector<TTolk_DeviceDefinition*>& definitions);
    void SaveModuleDefault(const TTolk_DeviceDefinition& definition);
    void SaveSensorDefault(const TTolk_DeviceDefinition& definition);

  private:
    void WriteDefault(const TTolk_DeviceDefinition& definition);
    int cabinet_, slot_;
    std::string database_;
    db::Session& session_;
};

// --- the process-wide catalogue ---

// Keeps `databaseDirectory` as the home of LOOPDEFS.DB (TAV_WORK when empty), then CreateTolkGlobals.
void CreateTolkGlobalsFor(const std::filesystem::path& databaseDirectory, int cabinet, int slot);
// Creates each of the three that does not exist yet (the loop defaults for that cabinet and slot).
void CreateTolkGlobals(int cabinet, int slot);
void FreeTolkGlobals();
// Null while not created.
TTolk_ModelClassIDList* TolkModelClasses();
TLoopDefControl* TolkLoopDefs();
TTolk_PropertyListSet* TolkPropertyLists();

// --- one controller ---

class TTolk_Control {
  public:
    // Creates the loop defaults of the card when they do not exist. `projectKind`, `marketKeyMask`:
    // the open project's; the card's compatibility code is read for its installed code version.
    TTolk_Control(int cabinet, int slot, int projectKind, std::int64_t marketKeyMask,
                  db::Session& session = db::Session::Default());
    ~TTolk_Control();
    TTolk_Control(const TTolk_Control&) = delete;
    TTolk_Control& operator=(const TTolk_Control&) = delete;

    static constexpr int kPositions = 99;
    int Cabinet() const { return cabinet_; }
    int Slot() const { return slot_; }
    std::int32_t DOVAddress = 0;  // written to every saved OBJECT.DB row
    std::string CompatCode;
    std::int32_t CardTavIndex = 0;

    // Positions 1 .. 99.
    TTolk_Module& Module(int index) { return modules_.at(static_cast<std::size_t>(index - 1)); }
    TTolk_Sensor& Sensor(int index) { return sensors_.at(static_cast<std::size_t>(index - 1)); }
    TTolkModelDefinitionList& ModuleDefinitions() { return moduleDefinitions_; }
    TTolkModelDefinitionList& SensorDefinitions() { return sensorDefinitions_; }

    void LoadModules();
    void LoadSensors();
    void LoadModule(int index);
    void LoadSensor(int index);
    // A position no longer in use loses its rows. Each call is one transaction: a failure leaves every
    // table as it was (inside a caller's transaction, it is part of that one).
    void SaveModules();
    void SaveSensors();
    // Modules and sensors together.
    void SavePositions();
    // Only the positions listed (1 .. 99), in one transaction.
    void SavePositions(const std::vector<int>& modules, const std::vector<int>& sensors);
    void SaveModule(int index);
    void SaveSensor(int index);
    void ClearModule(int index);
    void ClearSensor(int index);
    void CopyModule(int dest, int source);
    void CopySensor(int dest, int source);
    void SwapModules(int a, int b);
    void SwapSensors(int a, int b);
    int CountFastPollingModules() const;
    void SaveModuleDefaults();
    void SaveSensorDefaults();
    void SaveObject(const TTolk_Base& position);

  private:
    // The stored rows of positions from .. to.
    void ReadModules(int from, int to);
    void ReadSensors(int from, int to);
    void WriteModule(int index);
    void WriteSensor(int index);
    // The row of the loop position at `address` in `table` (MODULE.DB or SENSOR.DB): `columns` (the fields
    // joined with ", ") take `values` when `device` is in use, and the row goes when it is not.
    void WritePosition(const char* table, std::string_view columns, const std::vector<db::Value>& values,
                       int address, const TTolk_Base& device);
    int cabinet_, slot_;
    db::Session& session_;
    std::vector<TTolk_Module> modules_;
    std::vector<TTolk_Sensor> sensors_;
    TTolkModelDefinitionList moduleDefinitions_;
    TTolkModelDefinitionList sensorDefinitions_;
};

}  // namespace qor::loopdevices
