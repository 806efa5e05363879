// The checks run before the cabinet window is left or closed.
#include "cabinet/CabinetChecks.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cabinet/CabinetModulesDetail.h"
#include "core/ObjectRows.h"
#include "core/ProjectQueries.h"
#include "core/SharedTableFields.h"

namespace qor::cabinet {

namespace ofield = core::objectfield;
namespace dovfield = core::dovfield;
namespace cabinetfield = core::cabinetfield;

using namespace detail;
using db::Value;

// Runs one statement on the work database with its values bound to ?1, ?2 and so on. It can be
// const although it writes, because the session is held by reference.
std::int64_t CabinetChecks::Exec(const std::string& sql, const std::vector<Value>& params) const {
    return db::ExecBound(kWork, sql, params, session_);
}

// Works in two passes: the first demands a label on each occupied slot and writes it to the slot's
// object rows, the second looks for labels used twice. The first problem ends the check. Labels
// written up to then are not undone here, so a duplicate is reported after all of them have been
// written.
std::string CabinetChecks::ValidateDovLabels(int c) {
    const auto rows = modules_.Slots(c);
    std::vector<SlotRow> used;
    for (const auto& r : rows) {
        if (r.type == kNone) continue;
        if (r.label.empty())
            return (r.flag == "L" ? "The hardware slot number " : "The operator slot number ") +
                   std::to_string(r.slot) + " of cabinet " + std::to_string(c) + " (" + r.type +
                   ") must have a label: type it in the \"DOV Label\" column of its row on the Modules "
                   "page.";
        // Address 0 with the row's flag picks the objects of the module itself. The flag is needed
        // as well as the slot, because hardware and operator slots are told apart by it.
        core::ChangeObjects(kWork, {.cabinet = c, .slot = r.slot, .address = 0, .functionFlag = r.flag},
                            {.label = r.label, .messageWhenEmpty = Value(DefaultMessage(r.label))}, session_);
        used.push_back(r);
    }
    // Every pair is compared: a label may name one module only.
    std::map<std::string, const SlotRow*> seen;
    // The map keeps pointers into the vector, so nothing may be added to it from here on.
    for (const auto& r : used) {
        auto [it, inserted] = seen.emplace(r.label, &r);
        // The same label on rows with equal slot and flag is accepted, since they stand for one
        // module. Label "A" on hardware slots 3 and 5 is refused, and so is "A" on hardware slot 3
        // and operator slot 3.
        if (!inserted && (it->second->slot != r.slot || it->second->flag != r.flag))
            return "The DOV label \"" + r.label + "\" is assigned more than once.";
    }
    return "";
}

// Looks through the hardware slots of the whole project for types containing the amplifier
// family's text and a second parameter that is 0 or null, then words the question by how many
// cabinets and amplifiers it found.
std::string CabinetChecks::UnassignedAmplifierQuestion() const {
    auto q = Select(kWork,
                    "SELECT " + dovfield::kCabinetNumber + " FROM \"DOV.DB\" WHERE " +
                        dovfield::kFunctionFlag + " = 'L' AND " + dovfield::kDovType +
                        " LIKE "
                        "'%' || ?1 || '%' AND COALESCE(" +
                        dovfield::kParam2 + ", 0) = 0 ORDER BY " + dovfield::kCabinetNumber + ", " +
                        dovfield::kSlotPosition,
                    {mt::kAmplifierFamily}, session_);
    std::vector<std::pair<int, int>> perCabinet;
    for (q->First(); !q->Eof(); q->Next()) {
        int cab = static_cast<int>(q->Fields(0).AsInteger());
        // Comparing with the last entry alone is enough because the query sorts by cabinet. Rows
        // for cabinets 2, 2, 5 become (2, 2) and (5, 1); without that order a cabinet could be
        // listed twice.
        if (perCabinet.empty() || perCabinet.back().first != cab) perCabinet.emplace_back(cab, 0);
        ++perCabinet.back().second;
    }
    if (perCabinet.empty()) return "";
    if (perCabinet.size() == 1) {
        const std::string n = std::to_string(perCabinet[0].first);
        if (perCabinet[0].second == 1)
            return "Amplifier for cabinet " + n +
                   " was not assigned to any HEB. Do you want delete this amplifier?";
        return "Amplifiers for cabinet " + n +
               " were not assigned to any HEB. Do you want delete these amplifiers?";
    }
    std::string list;
    for (std::size_t i = 0; i < perCabinet.size(); ++i)
        list += std::to_string(perCabinet[i].first) + (i + 1 < perCabinet.size() ? ", " : " ");
    return "Amplifiers for cabinets: " + list +
           " were not assigned to any HEB. Do you want delete these amplifiers?";
}

// One row of any of the four display types, in whichever cabinet, satisfies the check.
std::string CabinetChecks::DisplayLayerMessage() const {
    auto q =
        Select(kWork, "SELECT 1 FROM \"DOV.DB\" WHERE " + dovfield::kDovType + " IN (?1, ?2, ?3, ?4) LIMIT 1",
               {mt::kDisplay, mt::kDisplayXl, mt::kDisplayAu, mt::kDisplayAu2}, session_);
    if (!q->IsEmpty()) return "";
    return "There are no Q-LCDx's present on the Display Layer!\r\nAt least one cabinet must have a Q-LCD.";
}

// Stops at the lowest-numbered cabinet with a problem, so a further one shows up only on the next
// call, once the first is solved.
std::optional<CabinetChecks::AcMonitorProblem> CabinetChecks::MissingAcMonitor() const {
    if (modules_.Settings().marketId != 12 && modules_.Settings().marketId != 13) return std::nullopt;
    // One query: the cabinets in order, whether slot 3 of rail 1 holds a power supply, whether a monitor
    // row names them.
    auto q =
        Select(kWork,
               "SELECT c." + cabinetfield::kCabinetNumber + ", c." + cabinetfield::kCabinetLabel + ", c." +
                   cabinetfield::kCabinetType + ", EXISTS (SELECT 1 FROM \"DOV.DB\" d WHERE d." +
                   dovfield::kCabinetNumber + " = c." + cabinetfield::kCabinetNumber + " AND d." +
                   dovfield::kSlotPosition + " = 3 AND d." + dovfield::kRailSegment + " = 1 AND d." +
                   dovfield::kFunctionFlag + " = 'L' AND d." + dovfield::kDovType +
                   " = ?1), EXISTS (SELECT 1 FROM \"ACMONITORS.DB\" m WHERE m.\"Monitored Cabinet\" = c." +
                   cabinetfield::kCabinetNumber + ") FROM \"CABINET.DB\" c ORDER BY c." +
                   cabinetfield::kCabinetNumber,
               {mt::kPowerSupply}, session_);
    for (q->First(); !q->Eof(); q->Next()) {
        // A power supply doesn't excuse a cabinet of the annunciator series: even with one in slot
        // 3 it still needs a monitor row.
        const bool supply = q->Fields(3).AsBoolean() && q->Fields(2).AsString() != mt::kAnnunciatorSeries;
        if (supply || q->Fields(4).AsBoolean()) continue;
        return AcMonitorProblem{
            static_cast<int>(q->Fields(0).AsInteger()),
            "There is no Device assigned to monitor AC Power Fail\rfor Cabinet: " + q->Fields(1).AsString()};
    }
    return std::nullopt;
}

// Sets the flags from the present number of cabinets, so it has to run again after cabinets are
// added or deleted.
void CabinetChecks::ApplyNetworkCardFlags() {
    auto count = Select(kWork, "SELECT COUNT(*) FROM \"CABINET.DB\"", {}, session_);
    count->First();
    // With no cabinets at all, MIN yields null and the update touches no row.
    if (count->Fields(0).AsInteger() < 2) {
        Exec("UPDATE \"CABINET.DB\" SET " + cabinetfield::kNetworkCard + " = 0, " +
                 cabinetfield::kAudioClassWiring + " = 0 WHERE " + cabinetfield::kCabinetNumber +
                 " = (SELECT MIN(" + cabinetfield::kCabinetNumber + ") FROM \"CABINET.DB\")",
             {});
        return;
    }
    std::string audioClass;
    // The project table is queried only if its file exists. Without the file or a row the class
    // stays empty, which is handled like any class other than B.
    if (std::filesystem::exists(session_.ResolveTablePath(kWork, "PV_PROJ.DB"))) {
        auto p = Select(kWork, "SELECT \"Audio Class\" FROM \"PV_PROJ.DB\"", {}, session_);
        if (!p->IsEmpty()) {
            p->First();
            audioClass = p->Fields(0).AsString();
        }
    }
    // Class B also clears the wiring flag in all cabinets; otherwise that flag keeps its value and
    // only the network card is switched on.
    Exec(audioClass == "B" ? std::string("UPDATE \"CABINET.DB\" SET " + cabinetfield::kNetworkCard +
                                         " = 1, " + cabinetfield::kAudioClassWiring + " = 0")
                           : std::string("UPDATE \"CABINET.DB\" SET " + cabinetfield::kNetworkCard + " = 1"),
         {});
}

// Real cabinets are numbered 1 to 64, so 255 can't match the points of one. A single row is enough
// for true.
bool CabinetChecks::HasProjectPseudoPoints() const {
    auto q = Select(kWork, "SELECT 1 FROM \"OBJECT.DB\" WHERE " + ofield::kCabinetNumber + " = 255 LIMIT 1",
                    {}, session_);
    return !q->IsEmpty();
}

}  // namespace qor::cabinet
