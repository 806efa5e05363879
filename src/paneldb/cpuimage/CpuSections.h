// The sections of a cabinet's CPU image and how their builders plug in. The directory (MainDirectory.h)
// calls them in a fixed order, each writing at the end of the image and returning the one inner
// address the header needs of it; it works out every section's panel address and size itself. A
// section builder reads the project's tables itself and the values of the whole build from TCpuBuild.
//
// The image can only be built when every section has its builder: the set says which are missing.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "paneldb/cpuimage/SectionStream.h"
#include "paneldb/run/ConversionProgress.h"

namespace qor::db {
class Session;
}

namespace qor::core {
class TMarketPlaceDefinition;
class T_UICommonData;
}  // namespace qor::core

namespace qor::paneldb {

// In image order; the user-interface configuration and the font text share a place, chosen by the CPU
// database version.
enum class CpuSection : int {
    Labels,
    PhysicalConfiguration,
    Topology,
    Marketplace,
    GlobalData,
    LocalData,
    Responses,
    TimeControls,
    SourceCode,
    UserInterfaceConfiguration,
    FontText,
    StatusProfiles,
    ContactStates,
    RoutingPatterns,
    GatewayPorts,
    Count
};
inline constexpr int kCpuSectionCount = static_cast<int>(CpuSection::Count);

std::string_view SectionName(CpuSection section);

// The CPU database versions at which the image's layout changes.
inline constexpr std::int32_t kUserInterfaceVersion = 0x8100;  // UI configuration, status profiles
inline constexpr std::int32_t kPortTypeVersion = 0x8304;       // the header's two port-type bytes

// What one run of the image builder keeps for all its cabinets: a section that reads the same
// project-wide rows for every cabinet reads them once and keeps them here under its own key. The store
// goes with the run, so nothing read in one run is seen by the next.
class TCpuRunStore {
  public:
    template <class T>
    T& GetOrMake(const std::string& key, const std::function<std::shared_ptr<T>()>& make) {
        std::shared_ptr<void>& slot = values_[key];
        if (!slot) slot = make();
        return *static_cast<T*>(slot.get());
    }

  private:
    std::map<std::string, std::shared_ptr<void>> values_;
};

// The values one image build publishes for its sections, and the few one section hands to another.
struct TCpuBuild {
    std::int32_t cabinet = 0;
    std::uint32_t baseAddress = 0;                        // the panel address of the image's first byte
    std::int32_t cpuDbVersion = 0;                        // 0x7E01 .. 0x8313; selects layouts throughout
    std::string uiVersion;                                // the user-interface data version ("01.00.00")
    core::TMarketPlaceDefinition* marketplace = nullptr;  // the project's market definition
    const core::T_UICommonData* commonData = nullptr;     // from kUserInterfaceVersion on; else none
    // The bin masks of the device types 74, 30, 12 and 31, and of 12 or-ed with 127.
    std::uint8_t binMask74 = 0, binMask30 = 0, binMask12 = 0, binMask31 = 0, binMask12or127 = 0;
    bool lowBattery = false;  // the preference "LowBattery"

    // The marketplace's physical configuration group × 8 + index.
    std::int32_t physicalCfgSelector = 0;
    bool accessLevelOverride = false;    // the cabinet's "Access Level Override" (CABINET.DB)
    bool ccAccessLevelOverride = false;  // the project's "CC Access Level Override" (PV_PROJ.DB)
    // Filled by the marketplace section, read by the local data.
    std::array<std::int32_t, 7> keyPressures{};
    // Set by the font text section: 16 for a bilingual project (the header keeps 0 from the
    // user-interface layout on).
    std::uint16_t fontFlag = 0;
    // The run, for sections that report steps of their own (the responses); null outside a run.
    IConversionProgress* progress = nullptr;
    // The run's store; null when an image is built outside a run of the image builder.
    TCpuRunStore* runStore = nullptr;
    // The session the image reads the project through; null: the default session.
    db::Session* session = nullptr;

    void Step() const {
        if (progress) progress->Report(ConversionStep::CpuSection);
    }
};

class ICpuSection {
  public:
    virtual ~ICpuSection() = default;
    // Writes the section at the stream's end, its first byte at panel `address`. Answers the inner
    // address the header keeps of it (the physical configuration's port bytes, the responses' device
    // pointer table, the source code's second code image); 0 for the others and when there is none.
    virtual std::uint32_t Build(TCpuBuild& build, std::uint32_t address, TSectionStream& stream) = 0;
};

class TCpuSectionSet {
  public:
    // One builder per section; a second raises std::logic_error.
    void Add(CpuSection section, std::shared_ptr<ICpuSection> builder);
    ICpuSection* Find(CpuSection section) const;
    // The sections without a builder, in image order.
    std::vector<CpuSection> Missing() const;
    bool Complete() const { return Missing().empty(); }

  private:
    std::array<std::shared_ptr<ICpuSection>, kCpuSectionCount> sections_{};
};

}  // namespace qor::paneldb
