// The comparison's result file, compareoutput.mdb in the installation's TEMP directory: one file of nine
// tables that every comparison makes anew and the comparison report reads back with SQL.
//
// Column types in the terms of the table engine: Long is 32-bit, Integer 16-bit ("Short"), Byte an
// unsigned 8-bit value kept in a 16-bit column whose writers refuse anything outside 0..255, Yes/No
// "Logical", Text(n) "Alpha" of n characters, Memo any length. Every table has a required ID.
//
// The report finds an object's change, response and member rows by the object's ID, so every ID column
// that links a row to its object is indexed (none of the tables has a key: IDs may repeat).
#pragma once

#include <string_view>
#include <vector>

#include "platform/db/Schema.h"

namespace qor::compare {

inline constexpr std::string_view kMekActionLookup = "MekActionLookup";
inline constexpr std::string_view kMekActions = "MekActions";
inline constexpr std::string_view kMekChanges = "MekChanges";
inline constexpr std::string_view kMekDevices = "MekDevices";
inline constexpr std::string_view kMekDeviceTypeLookup = "MekDeviceTypeLookup";
inline constexpr std::string_view kMekGroupMembers = "MekGroupMembers";
inline constexpr std::string_view kMekMemberChanges = "MekMemberChanges";
inline constexpr std::string_view kMekPropertyLookup = "MekPropertyLookup";
inline constexpr std::string_view kMekResponses = "MekResponses";

// Text widths of the columns that have one.
inline constexpr int kActionTextWidth = 25;
inline constexpr int kDeviceTypeTextWidth = 25;
inline constexpr int kVerbiageTextWidth = 64;
inline constexpr int kLabelTextWidth = 64;
inline constexpr int kLocationTextWidth = 48;
inline constexpr int kFunctionFlagWidth = 1;
inline constexpr int kDynamicVerbiageWidth = 255;
inline constexpr int kResponseActionWidth = 25;

// Difference types and object categories.
inline constexpr int kAddition = 0;
inline constexpr int kDeletion = 1;
inline constexpr int kChange = 2;
inline constexpr int kCategoryNone = 0;
inline constexpr int kCategoryCabinet = 1;
inline constexpr int kCategoryModule = 2;
inline constexpr int kCategoryPoint = 3;
inline constexpr int kCategoryRoute = 4;
inline constexpr int kCategoryLogicGroup = 5;
inline constexpr int kCategoryResponse = 7;
// The cabinet number of the project's pseudo points, and that of the project's own record (the record of
// its settings). Result files of earlier versions wrote the project's own record at cabinet 255 too; the
// report tells such a record from a pseudo point by its label, its type 0 and its empty address.
inline constexpr int kProjectPointsCabinet = 255;
inline constexpr int kProjectRecordCabinet = 0;
inline constexpr std::string_view kProjectRecordLabel = "Project Data";
// The library table a MekDeviceTypeLookup row comes from ("TypeTable"): the three tables number their
// types independently, so one ID may stand for a device type, a cabinet type and a module type at once.
// Cabinet rows carry a cabinet type; every other row carries a device type (modules, points, routes and
// groups their object's "Tav Index").
inline constexpr int kDeviceTypeTable = 0;
inline constexpr int kCabinetTypeTable = 1;
inline constexpr int kModuleTypeTable = 2;
// The property identifier of a property whose name travels in DynamicVerbiageStr.
inline constexpr int kDynamicProperty = -1;
// The device type of a guard-patrol group member, the one whose route number is written.
inline constexpr int kGuardPatrolMemberType = 31;

// The nine layouts, in the order they are created.
std::vector<db::TableDef> ResultTableDefs();

}  // namespace qor::compare
