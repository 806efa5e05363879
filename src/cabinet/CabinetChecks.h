// The checks the cabinet window runs before it is left or closed: unique module labels, amplifiers
// without an audio unit, a display on the operator layer, the AC power monitor of markets 12 and 13, and
// the network card flags and first-alarm point that follow from the cabinets the project has.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cabinet/CabinetModules.h"
#include "platform/db/Session.h"
#include "platform/db/Value.h"

namespace qor::cabinet {

class CabinetChecks {
  public:
    // Reads and writes through the modules' session.
    explicit CabinetChecks(const CabinetModules& modules) : modules_(modules), session_(modules.Session()) {}

    // Empty when every module of the cabinet has a unique label; else the message (and the object
    // labels of the rows before it are written).
    std::string ValidateDovLabels(int cabinet);
    // The question about amplifiers assigned to no audio unit; empty when there are none
    // (`CabinetModules::DeleteUnassignedAmplifiers` removes them).
    std::string UnassignedAmplifierQuestion() const;
    // The message when no cabinet has a display on its operator layer; empty otherwise.
    std::string DisplayLayerMessage() const;
    // Markets 12 and 13: the first cabinet that needs an AC power monitor and has none (a cabinet of the
    // annunciator series, or one without a power supply in slot 3 of rail 1), with the message.
    struct AcMonitorProblem {
        int cabinet = 0;
        std::string message;
    };
    std::optional<AcMonitorProblem> MissingAcMonitor() const;
    // The network card of every cabinet when the project has two or more, none with one; class B
    // audio projects supervise no class A wiring.
    void ApplyNetworkCardFlags();
    // Whether the project has its project-wide pseudo points (cabinet 255), the first-alarm point among
    // them.
    bool HasProjectPseudoPoints() const;

  private:
    std::int64_t Exec(const std::string& sql, const std::vector<db::Value>& params) const;

    const CabinetModules& modules_;
    db::Session& session_;
};

}  // namespace qor::cabinet
