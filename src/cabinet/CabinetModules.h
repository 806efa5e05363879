// The rails, slots and rail modules of the project's cabinets (DOV.DB) and the rows each module brings
// into the other project tables: slot numbering, the types a slot accepts, the per-cabinet and
// per-project limits, placing, replacing and removing a module with its companion rows, rail set-up and
// clearing, and the module checks run before the cabinet window is left or closed.
//
// Qt-free; the cabinet window asks the questions and shows the messages this class hands back. Every
// change that touches several tables runs in one transaction: a failure half-way leaves every table as
// it was. Library texts, labels and types reach SQL only as bound values.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cabinet/SlotRows.h"
#include "core/ModuleTypes.h"
#include "platform/db/Session.h"
#include "platform/db/TableDefs.h"
#include "platform/db/Value.h"

namespace qor::core {
class ObjectRowWriter;
class TPseudoManager;
}  // namespace qor::core

namespace qor::cabinet {

namespace mt = core::moduletype;

inline constexpr int kMaxLoopsPerCabinet = 10;
inline constexpr int kMaxKelPerCabinet = 2;
inline constexpr int kMaxDialersPerProject = 10;
inline constexpr int kMaxBoosterSupplies = 4;
inline constexpr int kKelDeviceCount = 62;
inline constexpr int kKelKeySize = 64;

// Slot i (from 1) of rail r is 7 (r - 1) + i whatever the rail's size.
int SlotNumber(int rail, int index);
// The size of a cabinet type: characters 6 and 7 of its name as a number; " S" (the annunciator
// series) is 1; 0 when they are no number.
int CabinetTypeSize(std::string_view cabinetType);

// "Cab" followed by one more than the largest number that follows "Cab" in the labels given.
std::string NextCabinetLabel(const std::vector<std::string>& labels);
// The slot class of a cabinet type for the rail defaults: 5, 7, 14 or 21.
int CabinetSlotClass(std::string_view cabinetType);

// The project's names of the single-loop Corvel controller and its variant.
struct LoopControllerNames {
    std::string quil{mt::kQuil};
    std::string quil1{mt::kQuil1};
    bool IsCorvel(std::string_view type) const;
    bool IsLoopController(std::string_view type) const;
};

// What a typed label character becomes: blank "_", "#" "%" "*" "@", "'" "`" ".", "<" "[" "{" "(", ">" "]" "}"
// ")".
char FilterLabelChar(char c);
std::string FilterLabel(std::string_view text);
// What the user is told when the label filter changed a typed label; `percentKept` for the rail modules'
// grids, whose filter lets "%" through.
std::string LabelStoredAsMessage(std::string_view stored, bool percentKept = false);
// A default label of the old styles: the type (or its kind's default label) and the project's running
// number, kept apart by "_" so that the type's own digits and the number never read as one ("Q-IDC8/4_9").
std::string NumberedLabel(std::string_view base, std::string_view number);
// The longest labels the panel holds, in bytes of the project's code page.
inline constexpr std::size_t kCabinetLabelLength = 21;
inline constexpr std::size_t kModuleLabelLength = 40;

// A 16-hex-digit device key drawn from the system's random generator, in the panel's form (upper
// case, never beginning "81" or "82"). kind 1: master key, 0: working key.
using DeviceKeySource = std::function<std::string(int kind, int cabinet, int slot, int device)>;
std::string RandomDeviceKey();

struct CabinetSettings {
    int labelStyle = 0;  // the "DOVLabels" preference
    LoopControllerNames names;
    int marketId = 1;
    bool kelLimitOff = false;                  // the Modules page's "Q-KEL" box
    DeviceKeySource deviceKey;                 // empty: RandomDeviceKey
    std::function<std::string()> nextAutoInc;  // empty: PV_PROJ.DB "AutoInc" + 1
    core::TPseudoManager* pseudo = nullptr;    // the window's pseudo-point manager, if any
    std::int64_t marketKeyMask = -1;           // the project's markets, for device compatibility
    int editionNumber = 0;
    bool marketOption = false;  // the market definition's acknowledgement option
};

// What a module change did, for the window to tell the user.
struct ModuleChange {
    bool applied = false;
    std::string refusal;               // a limit message: the slot keeps its module
    std::vector<std::string> notices;  // information messages after the change
    bool configure = false;            // open the module's settings (automatic dispatch)
};

// How a rail type change is to be asked.
enum class RailQuestion { None, Rebuild, KeepOrDelete, DeleteOnly, ClearRail };
RailQuestion RailChangeQuestion(std::string_view previous, std::string_view next, bool annunciatorCabinet);
std::string KeepOrDeleteText(int rail);
std::string RailDeletionText(int rail);
inline constexpr const char* kCabinetTypeQuestion =
    "Changing cabinet type will remove some data from the existing Rails.\r\nAre you sure that you want to "
    "change cabinet type?";

class CabinetModules {
  public:
    explicit CabinetModules(CabinetSettings settings = {}, db::Session& session = db::Session::Default());

    CabinetSettings& Settings() { return settings_; }
    const CabinetSettings& Settings() const { return settings_; }
    db::Session& Session() const { return session_; }

    // --- reading ---
    std::optional<DovTypeInfo> DovType(std::string_view type, std::string_view flag = "") const;
    int DovTypeSlotCount(std::string_view type) const;  // 0 when the type is unknown
    int RailTypeSlotCount(std::string_view railType) const;
    int CabinetRailGroup(std::string_view cabinetType) const;
    std::optional<SlotRow> Slot(int cabinet, int slot, std::string_view flag) const;
    // The cabinet's rows of one layer ("" both), in key order.
    std::vector<SlotRow> Slots(int cabinet, std::string_view flag = "") const;
    std::string CabinetField(int cabinet, std::string_view field) const;

    // --- cabinets and rails ---
    // An empty project gets cabinet 1 ("Cab1") of the type given, its rail 1 of the type's default rail
    // type, with its rows and default modules. False when the project already had a cabinet.
    bool EnsureFirstCabinet(std::string_view cabinetType);
    // Cabinet n with the defaults of a new cabinet (label, rails, ports, filters, routings, the newest
    // compatible code versions), its rail rows and default modules.
    void InsertNewCabinet(int n, std::string_view cabinetType, bool fillRails);
    // The rail types a rail combo offers.
    std::vector<std::string> RailChoices(int cabinet, int rail) const;
    // Writes the rail's new type and applies it: rebuild (rows and default modules), keep what fits,
    // or clear the rail ("None").
    void SetRailType(int cabinet, int rail, std::string_view railType, bool keepData);
    // Whether changing the cabinet's type to `next` must ask kCabinetTypeQuestion first (it shrinks).
    bool CabinetTypeChangeAsks(int cabinet, std::string_view next) const;
    // Writes the new type; rail 1 is rebuilt when its type does not belong to the new type's rail
    // group, and the rails the new type has no room for are cleared and set to "None".
    void ChangeCabinetType(int cabinet, std::string_view next);
    // Every slot of the rail (5: slots 6 and 7 of rail 1) loses its module with all its rows in every
    // table, then its slot rows.
    void ClearRail(int cabinet, int rail);
    void RebuildRail(int cabinet, int rail, bool clearFirst);

    // Before cabinet n goes: amplifiers of other cabinets assigned to n's audio unit become unassigned,
    // those assigned to a higher cabinet follow its new number.
    void ShiftAmplifierAssignments(int deletedCabinet);

    // --- modules ---
    // The module types the slot accepts (in DOVTYPE.DB order, "None" included when allowed).
    std::vector<std::string> LegalTypes(int cabinet, int slot, std::string_view flag) const;
    // DOVTYPE.DB's "Description" of every type of the function flag, by type: what a list shows beside
    // the bare code.
    std::map<std::string, std::string> DovTypeDescriptions(std::string_view flag) const;
    // Empty when the type may be placed in place of `previous`; else the message that refuses it.
    std::string CheckModuleLimits(int cabinet, std::string_view newType, std::string_view previous) const;
    // Places, replaces or removes ("None") the module of the slot with all its rows, in one transaction.
    ModuleChange ChangeModule(int cabinet, int slot, std::string_view flag, std::string_view newType);
    // The rows a newly placed module brings (object row, version rows, loop-controller defaults, audio
    // unit, zone card, display points, access-control devices).
    void AddModuleCompanionRows(int cabinet, std::string_view type, int slot, std::string_view flag,
                                int rail);
    // The whole clean-up of one slot: every table that holds rows of a module ("B": every layer),
    // the dialer's receivers, accounts and options included.
    void DeleteSlotData(int cabinet, int slot, std::string_view flag);
    // The question to ask before the slot's dialer module is removed or replaced (its receivers and
    // accounts, or only its paging receivers, go with it); empty when nothing is to be asked.
    std::string DialerQuestion(int cabinet, int slot, std::string_view newType);

    // The user's label of a module (filtered, at most 40 characters).
    void SetModuleLabel(int cabinet, int slot, std::string_view flag, std::string_view label);
    // The cabinet's label; a cabinet without one cannot be left.
    void SetCabinetLabel(int cabinet, std::string_view label);
    std::vector<int> CabinetNumbers() const;

    // --- checks (CabinetChecks holds the others) ---
    // Removes the amplifiers assigned to no audio unit with all their rows, leaving empty slots.
    void DeleteUnassignedAmplifiers();

    // Messages of the rail set-up steps that could not place a default module (they go on without it).
    std::vector<std::string> TakeNotices();

    // Whether the settings button is enabled for the type.
    static bool HasConfigButton(std::string_view type);

  private:
    std::string NextAutoInc();
    std::string DefaultLabel(std::string_view type, int cabinet, int slot, const std::string& suffix) const;
    void CreateRailSlotRows(int cabinet, int rail, int count, bool annunciator);
    void AddRailDefaultModules(int cabinet, int rail, int count, std::string_view railType);
    bool SetSlotModule(int cabinet, int rail, int slot, const std::string& suffix, std::string_view type,
                       std::string_view flag);
    void AddModuleObject(int cabinet, int slot, std::string_view type, const std::string& suffix,
                         std::string_view flag);
    void AddObjectRow(int cabinet, int slot, std::string_view flag, int address, int ccu, int tav,
                      const std::string& label, bool labelEdit, bool withMessage = false);
    // For a creator adding several rows: one prepared statement for all of them.
    void AddObjectRow(core::ObjectRowWriter& writer, int cabinet, int slot, std::string_view flag,
                      int address, int ccu, int tav, const std::string& label, bool labelEdit,
                      bool withMessage = false);
    void AddModuleRows(int cabinet, std::string_view type, int slot, std::string_view flag);
    void AddLpcDefaults(std::string_view type, int cabinet, int slot);
    void AddHebDefaults(int cabinet, int slot);
    void AddFirePhoneRow(int cabinet, int slot);
    void AddKelModuleRows(int cabinet, int slot);
    void AddVersionRows(int cabinet, int slot, std::string_view type, std::string_view flag, int count);
    void AssignNewAmplifier(int cabinet, int slot, std::string_view flag, int rail);
    void AssignCabinetAmplifiersToHeb(int cabinet, std::vector<std::string>* notices);
    void ReleaseCabinetAmplifiers(int cabinet);
    void PlaceHeb(int cabinet, int rail, int slot, const std::string& suffix,
                  std::vector<std::string>* notices);
    void DeleteLoopDevices(int cabinet, int slot, bool secondLoopOnly);
    void DeleteRailSlots(int cabinet, int rail, int minSlot, int maxSlot);
    void RemoveOldModuleData(int cabinet, int slot, const SlotRow& old, std::string_view newType,
                             std::vector<std::string>& notices);
    int CabinetLoopCount(int cabinet) const;
    void RemoveDialerRows(int cabinet, int slot);
    bool HasWorkTable(const char* table) const;
    // The removed modules' built files go, the removed audio source units' recordings too, and the
    // project's SOUND folder with its last unit; run once the change is committed.
    void TidyRemovedFiles();
    std::int64_t Exec(const std::string& sql, const std::vector<db::Value>& params) const;
    std::vector<std::filesystem::path> WorkFiles() const;

    CabinetSettings settings_;
    db::Session& session_;
    std::vector<std::string> notices_;
    bool audioUnitRemoved_ = false;
    // The modules whose slots were emptied or given another module, by their type then: their files go
    // once the change has committed, when the slot no longer holds that type (a change rolled back left it).
    struct RemovedModule {
        int cabinet = 0;
        int slot = 0;
        std::string type;
    };
    std::vector<RemovedModule> removedModules_;
};

}  // namespace qor::cabinet
