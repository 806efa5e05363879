// The global data section of a CPU image: what every cabinet's CPU needs of the project in the same
// form. The project parameters' timers and inhibits (PV_PROJ.DB), three cabinet bit sets (CABINET.DB),
// the audio source units and fire-fighter telephone units of the whole project (DOV.DB), the two user
// labels, the response options and, in newer layouts, the fault message numbers of each module type
// group (DOVTYPE.DB) and a few panel texts. All numbers big-endian; fields by CPU database version:
//
//   size  content                                                                   from
//     2   AC power-fail delay: 0 counts as 15; whole minutes from 0x8305, else the
//         seconds capped at 43200                                                   always
//     2   "SW Inhibit"   2 "Page Inhibit"   2 "Waterflow Silence" (1/0)   2 "Drill Cut Off"
//     8   cabinets with display filters (a bit per CABINET.DB row, row 1 in bit 0)
//     8   cabinets whose port 1 is of type 1 or 3     8  the same for port 2
//   130   the audio source units ("Q-HEB"): count, then 64 x (cabinet, DOV address)
//   130   the fire-fighter telephone units ("Q-GROD"), likewise
//     2   "User Timeout Period", at least 15
//    44   user label 1      44  user label 2                                          always
//     2   "Drill Response" x 4 + "Alarm Silence Response"                           always
//     2   1 unless "Degraded Mode" is set (or null); from 0x8302 or-ed with
//         "DOVOptions"                                                              0x7F00
//     4   "Buzzer Reminder Timer"                                                   0x8100
//     2   0, then 20 x 16 communication-fault and 20 x 16 configuration-fault
//         message numbers                                                           0x8201
//     1   "RestoreEventOnDisable"   1 "OtherOptions" (low byte)                     0x8302
//     1   "Scroll Rate"   1 0   2 "DepletedBatteryDuration" x 60 - 1   22 "Battery
//         Depleted" and zero bytes                                                  0x8312
//
// A user label is the blob "New User Label<n>" when it holds text, else "User Label<n>", in the
// panel's code page (TPanelTexts), reordered for display when the project reads right to left, and
// padded with zero bytes; one that does not fit its 44 bytes stops the build.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/ModuleTypes.h"
#include "paneldb/cpuimage/CpuSections.h"
#include "paneldb/cpuimage/DataSectionSupport.h"
#include "platform/db/Session.h"
#include "platform/db/Table.h"

namespace qor::paneldb {

// One audio source unit or fire-fighter telephone unit of the project.
struct TASMFPHInfo {
    std::uint8_t cabinet = 0;
    std::uint8_t dovAddress = 0;
};

// The modules of one type in every cabinet (DOV.DB in key order), at most 64: a 65th raises
// ECpuLayoutError.
class TASMFPHInfoList {
  public:
    static constexpr std::size_t kMaxEntries = 64;
    static constexpr std::size_t kSize = 2 + 2 * kMaxEntries;

    explicit TASMFPHInfoList(std::string model) : model_(std::move(model)) {}
    void Load(db::Session& session);
    // The count, then every entry; unused entries are zero.
    void Write(TSectionStream& stream) const;
    const std::vector<TASMFPHInfo>& Entries() const { return entries_; }

  private:
    std::string model_;
    std::vector<TASMFPHInfo> entries_;
};

// The communication-fault and configuration-fault message of each module type group (bits 8..15 of a
// type's "CCU DOV Value"), from the first DOVTYPE.DB module row of each group in "CCU DOV Value" order;
// group 0 and groups without a row keep 601 and 609.
class TDOVFaultArrays {
  public:
    static constexpr std::size_t kGroups = 20;
    static constexpr std::uint16_t kDefaultCommFault = 601;
    static constexpr std::uint16_t kDefaultConfigFault = 609;

    TDOVFaultArrays();
    void Load(db::Session& session);
    const std::array<std::uint16_t, kGroups>& CommFaults() const { return comm_; }
    const std::array<std::uint16_t, kGroups>& ConfigFaults() const { return config_; }

  private:
    std::array<std::uint16_t, kGroups> comm_{}, config_{};
};

class TGlobalData {
  public:
    static constexpr std::size_t kUserLabelSize = 44;

    TGlobalData(std::int32_t cpuDbVersion, TPanelTexts& texts, db::Session& session);
    // Reads every value the version needs.
    void Load();
    void Write(TSectionStream& stream) const;
    std::size_t Size() const { return SizeOf(cpuDbVersion_); }
    static std::size_t SizeOf(std::int32_t cpuDbVersion);

  private:
    std::vector<std::uint8_t> UserLabel(db::RecordSource& project, int n);

    std::int32_t cpuDbVersion_;
    TPanelTexts& texts_;
    db::Session& session_;
    std::uint16_t acPowerFailDelay_ = 0, swInhibit_ = 0, pageInhibit_ = 0, waterflowSilence_ = 0,
                  drillCutOff_ = 0, userTimeout_ = 0, responses_ = 0, degradedMode_ = 0, batteryDuration_ = 0;
    std::uint32_t buzzerReminder_ = 0;
    std::uint8_t restoreEventOnDisable_ = 0, otherOptions_ = 0, scrollRate_ = 0;
    TCabinetBits displayFilters_{"The cabinets with display filters"};
    TCabinetBits port1_{"The cabinets with a port 1 of type 1 or 3"};
    TCabinetBits port2_{"The cabinets with a port 2 of type 1 or 3"};
    TASMFPHInfoList audioUnits_{std::string(core::moduletype::kAudioSource)};
    TASMFPHInfoList telephones_{std::string(core::moduletype::kFirePhoneUnit)};
    std::vector<std::uint8_t> userLabel1_, userLabel2_;
    TDOVFaultArrays faults_;
};

class TGlobalDataSection final : public TCabinetIndependentSection {
  public:
    TGlobalDataSection() : TCabinetIndependentSection("global data") {}

  private:
    void Make(const TCpuBuild& build, db::Session& session, TSectionStream& stream) override;
};

}  // namespace qor::paneldb
