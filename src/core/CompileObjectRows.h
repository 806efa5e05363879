// The object rows the rule compiler's preparation writes: the DOV addresses it hands the project's objects
// and their group memberships, the address texts of their location messages, and its scratch copy of the
// objects in TEMP (the project's objects with labels fitted to the rules and, per object, what it is and
// does in them). The compiler works out the values; the rows are written here, by the owner of OBJECT.DB
// and LOGICDEV.DB, with statements made for projects of 100,000 objects.
//
// The routines that take a `tick` call it every few hundred rows they write, so the window repaints and
// answers Cancel. A Cancel (an exception from `tick`) met while a statement runs is raised once the
// statement ends; the caller's transaction gives the rows back. Every routine joins the caller's
// transaction when one runs, which then holds the tables it writes.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/db/Session.h"
#include "platform/db/SqlText.h"
#include "platform/db/Value.h"

// The fields the rule compiler adds to its scratch copy of OBJECT.DB, after the label's edit flag.
namespace qor::core::scratchobjectfield {

// What the object is in the rules: its kind raises an alarm, a supervisory or a trouble event, it is an
// output the smoke control checks, and whether a common alarm output covers it.
inline constexpr db::FieldName kIsAlarm{"Is Alarm"};
inline constexpr db::FieldName kIsSup{"Is Sup"};
inline constexpr db::FieldName kIsTrouble{"Is Trouble"};
inline constexpr db::FieldName kIsOutput{"Is Output"};
inline constexpr db::FieldName kCaoCoverage{"CAO Coverage"};
// What the compiled rules do with it, set by the analyses after a compile.
inline constexpr db::FieldName kActivatesSignal{"Activates Signal"};
inline constexpr db::FieldName kGetsActivated{"Gets Activated"};
inline constexpr db::FieldName kAlarmAccount{"Alarm Account"};
inline constexpr db::FieldName kSupAccount{"Sup Account"};
inline constexpr db::FieldName kTroubleAccount{"Trouble Account"};
inline constexpr db::FieldName kAccountIsUsed{"Account Is Used"};

}  // namespace qor::core::scratchobjectfield

namespace qor::core {

// The added fields in the scratch table's order.
inline constexpr std::array<std::string_view, 11> kScratchObjectFlagOrder = {
    scratchobjectfield::kIsAlarm,       scratchobjectfield::kIsSup,
    scratchobjectfield::kIsTrouble,     scratchobjectfield::kIsOutput,
    scratchobjectfield::kCaoCoverage,   scratchobjectfield::kActivatesSignal,
    scratchobjectfield::kGetsActivated, scratchobjectfield::kAlarmAccount,
    scratchobjectfield::kSupAccount,    scratchobjectfield::kTroubleAccount,
    scratchobjectfield::kAccountIsUsed};

// The flags the analyses after a compile set, in the order of ScratchAnalysisRange::flags.
inline constexpr std::array<std::string_view, 6> kScratchAnalysisFlags = {
    scratchobjectfield::kActivatesSignal, scratchobjectfield::kGetsActivated,
    scratchobjectfield::kAlarmAccount,    scratchobjectfield::kSupAccount,
    scratchobjectfield::kTroubleAccount,  scratchobjectfield::kAccountIsUsed};

// --- The project's objects (OBJECT.DB and LOGICDEV.DB of the work folder) ---

// Each object of `changes` (its row id, ascending, and its new DOV address) takes its address.
void SetObjectDovAddresses(std::string_view workDatabase,
                           const std::vector<std::pair<std::int64_t, std::int64_t>>& changes,
                           const std::function<void()>& tick, db::Session& session = db::Session::Default());

// The memberships of a module's points (cabinet, slot, function flag) take the module's DOV address; the
// number of rows changed.
std::int64_t SetModuleMembershipsDovAddress(std::string_view workDatabase, std::int64_t cabinet,
                                            std::int64_t slot, std::string_view functionFlag,
                                            std::int64_t dovAddress,
                                            db::Session& session = db::Session::Default());

// Each object of `rowids` (ascending) takes the location message of the same place in `messages` (the
// panel's bytes), which it hands over.
void SetObjectMessages(std::string_view workDatabase, const std::vector<std::int64_t>& rowids,
                       std::vector<db::Bytes>& messages, const std::function<void()>& tick,
                       db::Session& session = db::Session::Default());

// --- The scratch copy (OBJECT.DB of TEMP) ---

// Removes every scratch object; raises the engine's error when the table cannot be written now.
void EmptyScratchObjects(std::string_view tempDatabase, db::Session& session = db::Session::Default());

// Copies the project's objects, in the order of their table, into the empty scratch table: the key, the
// device type, the label as `fitLabel` makes it and its edit flag. Reads a chunk of rows at a time and
// ticks after each, so no statement stays open on the project's table while the copy is written.
void CopyObjectsToScratch(std::string_view workDatabase, std::string_view tempDatabase,
                          const std::function<std::string(std::string_view)>& fitLabel,
                          const std::function<void()>& tick, db::Session& session = db::Session::Default());

// The object kinds (Tav Index) whose objects raise each kind of event.
struct ScratchEventKinds {
    std::vector<std::int64_t> alarm, supervisory, trouble;
};

// Every scratch object of a kind (Tav Index 0 or above) learns which events its kind raises, whether it is
// a standalone alarm or drill output, and whether a common alarm output covers it (`caoCoverage`). A range
// of rows at a time, ticking between them.
void SetScratchEventFlags(std::string_view tempDatabase, const ScratchEventKinds& kinds, bool caoCoverage,
                          const std::function<void()>& tick, db::Session& session = db::Session::Default());

// The key of a scratch object as read from the table, NULLs kept.
struct ScratchObjectKey {
    db::Value cabinet, slot, address, functionFlag, dovAddress;
};

// The group object of `key` (an AND or matrix group) takes the event flags of the queue that activates it.
void SetScratchGroupEventFlags(std::string_view tempDatabase, const ScratchObjectKey& key, bool alarm,
                               bool supervisory, bool trouble, db::Session& session = db::Session::Default());

// What a loop point's group code makes of it.
enum class ScratchPointFlag { ActivatesSignal = 1, IsOutput = 2 };

// Each scratch object of `rowids` (ascending) gets the flag of the same place in `flags`; its other flag
// stays as it is.
void SetScratchPointFlags(std::string_view tempDatabase, const std::vector<std::int64_t>& rowids,
                          const std::vector<ScratchPointFlag>& flags, const std::function<void()>& tick,
                          db::Session& session = db::Session::Default());

// A run of scratch objects of consecutive row ids that the analyses give the same flags.
struct ScratchAnalysisRange {
    std::array<bool, kScratchAnalysisFlags.size()> flags{};
    std::int64_t firstRowid = 0, lastRowid = 0;
};

// The analyses' flags of each range, through one prepared statement.
void SetScratchAnalysisFlags(std::string_view tempDatabase, const std::vector<ScratchAnalysisRange>& ranges,
                             db::Session& session = db::Session::Default());

// Clears the analyses' flags of every scratch object that has one set, for the next compile's analyses.
void ClearScratchAnalysisFlags(std::string_view tempDatabase, db::Session& session = db::Session::Default());

}  // namespace qor::core
