#include "LargeProject.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "cabinet/CabinetList.h"
#include "cabinet/CabinetModules.h"
#include "core/ModuleTypes.h"
#include "core/ObjectKinds.h"
#include "core/ObjectRows.h"
#include "platform/db/Table.h"
#include "platform/fs/AtomicWrite.h"
#include "platform/helper/MessageList.h"

namespace qor::bench {

namespace {

constexpr const char* kCabinetType = "Q-CAB21";
constexpr const char* kRailType = "Q-CHAS7";
constexpr int kFirstLoopSlot = 8;
// The panel takes a few loop controllers a cabinet; a larger project has more points on each.
constexpr int kMostControllersPerCabinet = 5;
// The device addresses a Corvel controller's points take here, both loops together.
constexpr int kPointsPerController = 400;
// The shipped library's codes of the two kinds of point the rules name.
constexpr int kVisibleTav = 8;
constexpr int kVisibleCcu = 9;
constexpr int kSmokeCcu = 0;

}  // namespace

std::string LargeProjectRules(int rules) {
    std::string text;
    for (int i = 0; i < rules; ++i) {
        const std::string n = std::to_string(i);
        text += "[R" + n + "] ALARM 'SMK_" + n + "_*': ON 'VIS_" + n + "_*';\r\n";
    }
    return text;
}

LargeProjectMade MakeLargeProject(const LargeProjectShape& shape, const std::filesystem::path& workDirectory,
                                  db::Session& session) {
    LargeProjectMade made;
    cabinet::CabinetModules modules(cabinet::CabinetSettings{}, session);
    cabinet::CabinetList cabinets(modules, session);
    modules.EnsureFirstCabinet(kCabinetType);
    while (cabinets.Count() < shape.cabinets)
        if (auto refused = cabinets.AddCabinet({kCabinetType, true})) throw std::runtime_error(*refused);
    made.cabinets = cabinets.Count();

    // Enough Corvel controllers in every cabinet for the points, in the slots of rails 2 and 3.
    const int points = shape.rules * shape.pointsPerRule * 2;
    const int perCabinet = std::clamp(
        (points + made.cabinets * kPointsPerController - 1) / (made.cabinets * kPointsPerController), 1,
        kMostControllersPerCabinet);
    std::vector<std::pair<int, int>> controllers;  // cabinet, slot
    for (int c = 1; c <= made.cabinets; ++c) {
        for (int rail = 2; rail <= 3; ++rail)
            if (modules.CabinetField(c, "Rail" + std::to_string(rail) + " Type") != kRailType)
                modules.SetRailType(c, rail, kRailType, false);
        for (int slot = kFirstLoopSlot; slot < kFirstLoopSlot + perCabinet; ++slot) {
            const auto change = modules.ChangeModule(c, slot, "L", core::moduletype::kFrel);
            if (!change.applied)
                throw std::runtime_error("No loop controller in cabinet " + std::to_string(c) + ", slot " +
                                         std::to_string(slot) + ": " + change.refusal);
            controllers.emplace_back(c, slot);
        }
    }
    made.loopControllers = static_cast<int>(controllers.size());

    // The points, spread over the controllers; each with a generated location message, whose address
    // text the pre-compile run writes.
    std::vector<core::NewObjectRow> rows;
    rows.reserve(static_cast<std::size_t>(points));
    for (int i = 0; i < points; ++i) {
        const bool visible = i >= points / 2;
        const int n = i % (points / 2);
        const int rule = n / shape.pointsPerRule, k = n % shape.pointsPerRule;
        const auto& [cabinet, slot] = controllers[static_cast<std::size_t>(i) % controllers.size()];
        const int address = i / static_cast<int>(controllers.size()) + 1;
        core::NewObjectRow row(
            cabinet, slot, address, visible ? kVisibleCcu : kSmokeCcu,
            visible ? kVisibleTav : core::objectkind::kSmoke,
            std::string(visible ? "VIS_" : "SMK_") + std::to_string(rule) + "_" + std::to_string(k));
        row.labelEdit = false;
        std::vector<std::uint8_t> message;
        helper::SaveQTavMsgStringList(
            {"", "Floor " + std::to_string(address % 12) + " room " + std::to_string(i), "", ""}, message);
        row.message = db::Bytes(message.begin(), message.end());
        rows.push_back(std::move(row));
    }
    {
        db::Transaction tx(session);
        core::ObjectRowWriter("TAV_WORK", session).InsertAll(rows);
        tx.Commit();
    }
    made.points = points;
    fs::WriteTextFileAtomic(workDirectory / "PROJRULE.TXT", LargeProjectRules(shape.rules));
    made.rules = shape.rules;
    return made;
}

}  // namespace qor::bench
