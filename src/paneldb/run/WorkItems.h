// The work items of a conversion run: one per module to build (or one for the CPU images of every
// cabinet), with the labels the window shows and the module's database level, and the kind that picks
// its builder. Loop controllers are classified by their module type: the caller's kind says "a loop
// controller", the module type says which family and the code version its database level.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "core/PanelBuildOutput.h"
#include "core/Subsystems.h"
#include "platform/db/Session.h"

namespace qor::paneldb {

// The kinds of work item. Any other value is passed over by the run.
namespace kind {
inline constexpr std::uint8_t kAccessModule = 0;        // Q-KEL with its card readers and keypads
inline constexpr std::uint8_t kDialer = 1;              // Q-PARLON
inline constexpr std::uint8_t kAnalogAddressable = 2;   // Q-TOLK
inline constexpr std::uint8_t kSingleLoopCorvel = 3;    // Corvel at database level 0
inline constexpr std::uint8_t kTwoLoopCorvel = 4;       // Corvel from level 1
inline constexpr std::uint8_t kCpuImages = 5;           // the CPU image of every cabinet
inline constexpr std::uint8_t kAnalogAddressable1 = 6;  // Q-TOLK1
inline constexpr std::uint8_t kNewerTwoLoopCorvel = 7;  // third or fourth generation Corvel from level 3
inline constexpr std::uint8_t kVunLoop = 8;             // Q-VUNS, Q-VUND
}  // namespace kind

// The level of every item that is no loop controller (and of a loop controller of unknown type).
inline constexpr std::int32_t kNoLevel = 100;
// The analog addressable controllers' levels are their code version's rank above this.
inline constexpr std::int32_t kAnalogLevelBase = 100;
// A CPU database version above this has the newer layout with the user-interface configuration.
inline constexpr std::int32_t kLastOldLayoutVersion = 0x80FF;

struct TNewDOVToConvert {
    std::uint8_t Kind = 0;
    std::int32_t NewLayoutCabinets = 0;  // CPU item: cabinets above kLastOldLayoutVersion
    std::int32_t CabinetCount = 0;       // CPU item: rows of CABINET.DB
    std::int32_t Cabinet = 0;
    std::int32_t Slot = 0;
    std::int32_t Level = kNoLevel;
    std::string CabinetLabel;
    std::string ModuleLabel;
    std::string DovType;  // the module's "DOV Type"; empty when the slot has no module row
    bool IgnoreMismatch = false;
    bool Loop1Mapping = false;
    bool Loop2Mapping = false;
    bool NeedsUIConfig = false;  // CPU item: a cabinet has the newer layout
};

bool IsLoopControllerKind(std::uint8_t kind);
// Kinds 3, 4 and 7: the Corvel converters, which compare expected with actual devices first.
bool IsCorvelKind(std::uint8_t kind);

// The loop-table steps a loop controller of that database level plans (kinds 2, 3, 4, 6, 7): 13 at
// level 0, 15 at 1, 27 at 2 to 5 and one more for the interlock table of the markets that have one, 7 at
// the analog levels 100 to 102, 13 at 103 to 105, 0 otherwise: the steps its converter reports.
std::int32_t PlannedLoopSteps(std::int32_t level, bool interlockMarket = false);
// The Vun controllers plan a fixed number of tables whatever their level.
inline constexpr std::int32_t kVunLoopSteps = 12;

// Makes the items of a run. The tables are read once for all the items: the cabinets' labels, the
// modules of the rails, the loop controllers' mapping flags, and each cabinet's code ranks once per
// family.
class TWorkItemReader {
  public:
    // `editionNumber` names the single-loop Corvel generations (core/ModuleTypes.h).
    explicit TWorkItemReader(int editionNumber, db::Session& session = db::Session::Default());

    TNewDOVToConvert Create(std::int32_t cabinet, std::int32_t slot, std::uint8_t kind);

  private:
    void Load();
    std::int32_t Rank(std::int32_t cabinet, const char* codeName, std::string_view association);

    struct Module {
        std::string label;
        std::string type;
    };
    int editionNumber_;
    db::Session& session_;
    bool loaded_ = false;
    std::map<std::int32_t, std::string> cabinetLabels_;
    std::map<std::pair<std::int32_t, std::int32_t>, Module> modules_;
    std::map<std::pair<std::int32_t, std::int32_t>, std::pair<bool, bool>> mappings_;
    std::map<std::tuple<std::int32_t, std::string, std::string>, std::int32_t> ranks_;
};

// The part of the project's databases an item replaces: its module, or the CPU images of every cabinet.
core::BuildPart PartOf(const TNewDOVToConvert& item);
// Every part of the project a build makes databases for: the loop controllers of LPC.DB, the access
// modules of KEL_3.DB, the dialers of OBJECT.DB and the CPU images; a table the project lacks adds none.
std::set<core::BuildPart> ProjectBuildParts(db::Session& session = db::Session::Default());

std::vector<TNewDOVToConvert> MakeWorkList(
    const std::vector<core::SubsystemRegistry::ConversionWorkItem>& items, int editionNumber,
    db::Session& session = db::Session::Default());

}  // namespace qor::paneldb
