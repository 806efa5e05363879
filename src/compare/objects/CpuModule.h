// The CPU module of a cabinet. Besides its rail-module row it carries the cabinet-wide settings kept in
// the cabinet's row (network routes, display filters, security and audio options, the code versions of
// its modules), its two ports with their event routing, and the battery setting of the cabinet's power
// supply module.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "compare/engine/OptionMasks.h"
#include "compare/engine/StaticTypes.h"
#include "compare/objects/RailModules.h"

namespace qor::compare {

class TMekNetRoute;
class TMekPartitionRoute;

// One port of a CPU.
class TPortInfo {
  public:
    explicit TPortInfo(TMekProject* project);

    TMekProject* Project = nullptr;
    // Bits 0-5 and 8-11 of the port's filter.
    std::array<bool, 10> Filters{};
    bool ControlCenter = false;
    std::uint8_t CAEventMode = 0;
    std::int32_t CommandLogging = 0;
    std::int32_t Filter = 0;
    bool HasEcpRow = false;
    std::int32_t PrimaryRouteID = 0;
    TMekNetRoute* PrimaryRoute = nullptr;
    std::int32_t AlternateRouteID = 0;
    TMekNetRoute* AlternateRoute = nullptr;
    std::int32_t Baud = 0;
    TMekStaticType* BaudEntry = nullptr;

    // Stores the value; a value other than 0 sets the ten flags from it.
    void SetFilter(std::int32_t value);
    void SetBaud(std::int32_t value);
    void SetPrimaryRoute(std::int32_t id);
    void SetAlternateRoute(std::int32_t id);
};

class TMekCPU final : public TMekDOV {
  public:
    explicit TMekCPU(TArchitectureObject* owner);
    ~TMekCPU() override;
    std::string_view ClassName() const override { return "TMekCPU"; }

    static constexpr int kCodeVersions = 19;

    bool NotType1 = false;
    bool AudioClassWiring = false;
    bool SecurityCfg = false;
    bool ControlCenter = false;
    bool AccessLevelOverride = false;
    std::int32_t Port1TypeID = 0;
    TMekStaticType* Port1TypeEntry = nullptr;
    std::int32_t Port2TypeID = 0;
    TMekStaticType* Port2TypeEntry = nullptr;
    // Net State, Net Reset, Net Alarm Silence, Net Trouble Silence, Net Drill, Net Ack.
    std::array<std::int32_t, 6> NetRouteIDs{};
    std::array<TMekNetRoute*, 6> NetRoutes{};
    std::array<std::string, kCodeVersions> CodeVersions;
    std::int32_t UIPartitionRouteID = 0;
    TMekPartitionRoute* UIPartitionRoute = nullptr;
    std::int32_t BatterySetting = 0;

    bool SetDataHandler() override;
    bool ComparePropsHandler() override;

    TPortInfo* GetPort1();
    TPortInfo* GetPort2();
    TDisplayList* GetDisplayList();
    void SetPort1Type(std::int32_t id);
    void SetPort2Type(std::int32_t id);
    void SetNetRoute(int which, std::int32_t id);
    void SetUIPartitionRoute(std::int32_t id);

  private:
    void SetPortType(std::int32_t id, std::int32_t& typeID, TMekStaticType*& entry,
                     std::unique_ptr<TMekStaticType>& own);
    void ReadPort(int n, db::Table& cabinet);
    bool ComparePort(int n, TMekCPU& other, TPropertyRows& rows);

    std::unique_ptr<TPortInfo> port1_, port2_;
    std::unique_ptr<TDisplayList> displayList_;
    // The "None" entries of port types 0 and below.
    std::unique_ptr<TMekStaticType> ownPort1Type_, ownPort2Type_;
};

}  // namespace qor::compare
