// The groups of a Corvel loop card (the two-loop addressable controller): its address plan, the default
// output groups of each loop with their group objects, and the 16-bit group code of a point that the
// pre-compile checks, the rule compiler and the database builder test.
//
// Address plan of the card's points (function flag "L"): 1-125 detectors of loop 1 (class 1), 126-250
// its modules (0), 251-375 detectors of loop 2 (2), 376-500 its modules (0), 501-558 group objects (3).
// The group of index g (2..30) has the object address 499 + g on loop 1 and 528 + g on loop 2.
//
// Every routine takes the database (alias or directory) so the loop configuration and the project
// conversion share them; the changes of one call run in one transaction (or in the caller's).
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "core/ObjectKinds.h"
#include "platform/db/Session.h"

namespace qor::core {

struct CorvelDefaultGroup {
    int index;
    const char* name;
    int outputType;
    int loop1Address;  // 0: the group has no object
    int ccuIndex;
    int tavIndex;
    const char* secondLine;  // the object's second message line (before the card's suffix)
};

// The five default groups of a loop, in the order they are written.
inline constexpr CorvelDefaultGroup kCorvelDefaultGroups[] = {
    {0, "None", 0, 0, 0, 0, ""},
    // The individual-control group's output type is the isolator's kind; the group has no object.
    {1, "Individual_Control", objectkind::kIsolator, 0, 0, 0, ""},
    {28, "RSG_Nonsupervised_Common_Alarm", objectkind::kNonSilenceableCommonAlarmOutput, 527, 68,
     objectkind::kNonSilenceableCommonAlarmOutput, "RSG Nonsupervised    Common_Alarm"},
    {29, "RSG_Nonsupervised_Audible", objectkind::kGroupAudibleOutput, 528, 64,
     objectkind::kGroupAudibleOutput, "RSG Nonsupervised    Audible"},
    {30, "RSG_Nonsupervised_Visible", objectkind::kGroupVisibleOutput, 529, 65,
     objectkind::kGroupVisibleOutput, "RSG Nonsupervised    Visible"}};

int GetAddressClass(int address);
// The object address of group index g on loop 1 or 2.
inline int CorvelGroupObjectAddress(int loop, int groupIndex) { return groupIndex + (loop == 2 ? 528 : 499); }
// "%s_%02.2d_%02.2d_%d": the name of a default group's object and its message line on one card.
std::string CorvelGroupLabel(std::string_view text, int cabinet, int slot, int loop);

// Bits of the group code.
inline constexpr std::uint16_t kCodeOutputBase = 1u << 0;
inline constexpr std::uint16_t kCodeRelayBase = 1u << 1;
inline constexpr std::uint16_t kCodeSounderBase = 1u << 2;
inline constexpr std::uint16_t kCodeGroupNone = 1u << 3;
inline constexpr std::uint16_t kCodeSounderOutput = 1u << 4;
inline constexpr std::uint16_t kCodeGroupObject = 1u << 8;
inline constexpr std::uint16_t kCodeFollowsLocalAlarm = 1u << 9;

// The group code of a point of a loop card: 0 for a point that is not a detector or a group object.
std::uint16_t GetCorvelGroupCode(int cabinet, int slot, int address, std::string_view functionFlag,
                                 std::string_view databaseName = "TAV_WORK",
                                 db::Session& session = db::Session::Default());

// The group codes of every point of a project, read once: for callers that ask for many points (the
// pre-compile checks ask for every object).
class TCorvelGroupCodes {
  public:
    explicit TCorvelGroupCodes(std::string_view databaseName = "TAV_WORK",
                               db::Session& session = db::Session::Default());
    // As GetCorvelGroupCode answers for the tables as they were read.
    std::uint16_t Code(int cabinet, int slot, int address, std::string_view functionFlag) const;

  private:
    std::set<std::pair<std::int64_t, std::int64_t>> cards_;  // (cabinet, slot) of the loop cards
    std::map<std::tuple<std::int64_t, std::int64_t, std::int64_t, std::int64_t>, std::int64_t>
        groupTypes_;  // (cabinet, slot, loop, group index) -> output type
    std::map<std::tuple<std::int64_t, std::int64_t, std::int64_t, std::int64_t>, std::uint16_t>
        detectors_;  // (cabinet, slot, address, loop) -> code
};

// The default groups, and the objects of those that have one, of loop 1 (loopMode 1), loop 2 (2) or
// both (any other value); rows that exist are edited, so a second run changes nothing.
void CreateDefaultCorvelGroups(int cabinet, int slot, int loopMode,
                               std::string_view databaseName = "TAV_WORK",
                               db::Session& session = db::Session::Default());
// Every group object of the loop (both loops for another value) and every group row of it.
void DeleteCorvelGroupObjects(int cabinet, int slot, int loop, std::string_view databaseName = "TAV_WORK",
                              db::Session& session = db::Session::Default());
// The detectors of the card (of the loop when 1 or 2) on a base with an output (base 1 or 3).
int CountBaseDevices(int cabinet, int slot, int loop, std::string_view databaseName = "TAV_WORK",
                     db::Session& session = db::Session::Default());
// Loop 1 and then loop 2: without base devices the loop loses its groups and group objects, with some it
// gets its default groups.
void UpdateCorvelGroupObjects(int cabinet, int slot, std::string_view databaseName = "TAV_WORK",
                              db::Session& session = db::Session::Default());
// The same for each card in turn, with the base devices counted in one pass and the statements prepared
// once for all the cards; the rows end exactly as the card-by-card routine leaves them.
void UpdateCorvelGroupObjects(const std::vector<std::pair<int, int>>& cards,
                              std::string_view databaseName = "TAV_WORK",
                              db::Session& session = db::Session::Default());

}  // namespace qor::core
