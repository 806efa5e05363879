// The common routines that answer questions about the cabinets, slots and devices of the open project
// (work directory, alias TAV_WORK, unless a routine takes a database): audio wiring, ports, input/output
// modules, generated labels, the database types a controller accepts, unassigned addresses, first slots
// and the AC power monitors; and the few that write: the first-alarm point's text, the access-control
// device labels, one property of a property text and the monitor rows.
//
// One of the FmxUtils family (CommonRoutines.h): no state, main thread, a missing row gives the documented
// default. Every value placed into a filter text goes through db::QuoteFilterText or std::to_string.
#pragma once

#include <string>
#include <string_view>

#include "core/ObjectKinds.h"
#include "platform/db/Session.h"
#include "platform/db/Table.h"

namespace qor::core {

inline constexpr int kAcPowerMonitorTavIndex = objectkind::kAcPowerMonitor;
inline constexpr int kCardReaderTavIndex = objectkind::kCardReader;
inline constexpr int kKeypadDisplayTavIndex = objectkind::kKeypadDisplay;

// --- filter texts (exposed so their exact form can be checked) ---
std::string PortType3Or9Filter();      // "Port 1 Type = 3 OR Port 2 Type = 3 OR ..."
std::string FirstAlarmPseudoFilter();  // "Cabinet Number = 255 AND Slot Position = 0 AND ..."
std::string FirstSlotFilter(std::string_view railType, int slotProfile);
std::string AcMonitorFilter(int cabinet);  // "[Monitored Cabinet] = 3"
std::string UnassignedModuleFilter();      // "[DOV Type] <> 'None' and ([DOV Address] IS NULL or ...)"
std::string UnassignedPointFilter();       // "([DOV Address] IS NULL or [DOV Address] < 0)"

// 1 when DOV.DB holds the row (cabinet, 3, "L", 1, "Q-PS/M") and the cabinet has no "Q-HEB"; else 2.
int GetCabinetAudioWiringKind(int cabinet, db::Session& session = db::Session::Default());
bool AnyPortOfType3Or9(std::string_view databaseName, db::Session& session = db::Session::Default());
// Line 4 of the first-alarm point's message := "!!!!" when a port of type 3 or 9 exists, else "".
// Reports its own failures (error box) and returns false then.
bool SetFirstAlarmPseudo(std::string_view databaseName, db::Session& session = db::Session::Default());

// `table`: an open or closed MODULE.DB table, or null for a temporary one.
bool IsCrvaIOModuleAddress(int cabinet, int slot, int address, db::Table* table,
                           std::string_view functionFlag, db::Session& session = db::Session::Default());
// `table`: a LOOPDEVICE.DB table or null.
bool IsLoopDeviceIOModel(int cabinet, int slot, int address, db::Table* table,
                         db::Session& session = db::Session::Default());
// "Activation Event" + 1 of the AND (27) or matrix (28) group; 0 otherwise or when absent.
int GetGroupActivationEvent(int groupAddress, int groupKind, db::Session& session = db::Session::Default());
bool IsOtherKey(bool labelEdit, int address, int tavIndex);
bool HasDefaultPseudoText(int cabinet, int address, int tavIndex, bool labelEdited);
std::string GetModuleReportTitle(std::string_view project, std::string_view version, int cabinet, int slot,
                                 db::Session& session = db::Session::Default());
// The same title from the cabinet's label and the slot's DOV type and label, for a report that reads
// those of many modules at once.
std::string ModuleReportTitle(std::string_view project, std::string_view version,
                              std::string_view cabinetLabel, std::string_view dovType,
                              std::string_view dovLabel);
// "Prefab_Device" of the row (TavIndex, CcuIndex) of a prefabricated-label table; "" on any error.
std::string GetPrefabDeviceName(int tavIndex, int ccuIndex, db::Table& dataSet);
void CopyKelDeviceLabels(db::Session& session = db::Session::Default());

// Level 0-5; another level leaves `filter` as it was.
void GetLoopCardDatabaseTypeSQL(int level, std::string& filter);
void GetLoopCardDatabaseTypeFilter(int level, std::string& filter);
// Level 100, 103, 104 or 105; another level leaves `filter` as it was.
void GetTolkDatabaseTypeFilter(int level, std::string& filter);

// An integer property of the property text in `fieldName` of the current row; 0 when absent.
int GetXMLPropertyInt(db::Table& table, std::string_view fieldName, std::string_view propertyName,
                      std::string_view rootName);
// Replaces the field with a text holding only propertyName = value in the root, and posts.
void SetXMLPropertyInt(db::Table& table, std::string_view fieldName, std::string_view propertyName, int value,
                       std::string_view rootName);

bool HasUnassignedModuleAddresses(db::Session& session = db::Session::Default());
// "FirstSlotNo" of FirstSlot.DB (TAV_GLOBAL) for the rail type and profile; 4 when there is none.
int GetFirstSlotNumber(std::string_view railType, int slotProfile,
                       db::Session& session = db::Session::Default());
// True when every cabinet that needs AC power monitoring has its monitor point; reports the first that
// has not (error box) and returns false.
bool CheckACPowerMonitors(db::Session& session = db::Session::Default());

}  // namespace qor::core
