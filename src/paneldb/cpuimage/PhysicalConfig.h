// The physical configuration of a cabinet's CPU image: which module sits at which rail address and how
// each is set up. Layout (B the section's own panel address, S the length of the string block, N 25
// card definitions below CPU database version 0x8203 and 20 from it):
//
//   0        S    the configuration strings (ConfigStrings.h), in rail-address order
//   S        6    "Panel Panel Baud", "Rail Baud", port 1 type, port 1 baud, port 2 type, port 2 baud
//   S+6      8·N  per rail address 0..N−1: display value (u16), "CCU DOV Value" (u16), string address (u32)
//   S+6+8·N  N    from 0x8203: per card a flag byte (a dialer's model and NFPA compliance options)
//
// The header keeps the address of the port bytes, B + S. Port types are mapped for the panel: 5, 6, 7,
// 10 and 11 to 4, 8 to 5, 9 to 6, 12 to 1, any other as it is. A module at a rail address the table has
// no room for stops the build with a message naming it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "paneldb/cpuimage/ConfigStrings.h"
#include "paneldb/cpuimage/CpuSections.h"
#include "paneldb/cpuimage/SectionStream.h"
#include "platform/db/Session.h"

namespace qor::paneldb {

// The CPU database version from which the table has 20 definitions and their flag bytes.
inline constexpr std::int32_t kCardFlagVersion = 0x8203;

// The number of card definitions of a CPU database version.
std::int32_t CardDefinitionCount(std::int32_t cpuDbVersion);
// The byte the panel reads for a CABINET.DB port type.
std::uint8_t MapPortType(std::int64_t portType);

struct TCardDefinition {
    static constexpr std::int32_t kEmpty = 255;
    std::int32_t railAddress = 0;  // kEmpty marks an empty address
    std::uint16_t displayValue = 0;
    std::uint16_t ccuValue = 0;
    std::uint32_t stringAddress = 0;
    std::uint8_t flags = 0;
};

class TCardDefinitionList {
  public:
    explicit TCardDefinitionList(std::int32_t cpuDbVersion) : cpuDbVersion_(cpuDbVersion) {}

    // Fills the N definitions from the cabinet's DOV.DB rows; the definitions lie at `address`.
    void Build(const TCfgStrTables& tables, const TCfgStrList& strings, std::uint32_t address);
    void WriteTo(TSectionStream& stream) const;

    const std::vector<TCardDefinition>& Definitions() const { return definitions_; }
    std::uint32_t Address() const { return address_; }
    std::uint32_t Size() const;

  private:
    std::int32_t cpuDbVersion_;
    std::vector<TCardDefinition> definitions_;
    std::uint32_t address_ = 0;
};

class TPhysicalCfg {
  public:
    TPhysicalCfg(std::uint32_t address, const TCfgStrSettings& settings,
                 db::Session& session = db::Session::Default());
    // Over a reading of the project shared with other cabinets (null: its own).
    TPhysicalCfg(std::uint32_t address, const TCfgStrSettings& settings,
                 std::shared_ptr<const TCfgStrProject> project,
                 db::Session& session = db::Session::Default());

    // Reads the project and lays the section out; may be called again.
    void Build();
    // The strings, the six port bytes and the card definitions.
    void WriteTo(TSectionStream& stream) const;

    std::uint32_t Size() const { return size_; }
    std::uint32_t PortBytesAddress() const { return address_ + strings_.TotalLength(); }
    const std::array<std::uint8_t, 6>& PortBytes() const { return ports_; }
    const TCfgStrList& Strings() const { return strings_; }
    const TCardDefinitionList& Cards() const { return cards_; }

  private:
    std::uint32_t address_;
    TCfgStrSettings settings_;
    db::Session& session_;
    std::shared_ptr<const TCfgStrProject> project_;
    TCfgStrList strings_;
    TCardDefinitionList cards_;
    std::array<std::uint8_t, 6> ports_{};
    std::uint32_t size_ = 0;
};

// The section builder of the CPU image.
class TPhysicalCfgSection final : public ICpuSection {
  public:
    explicit TPhysicalCfgSection(db::Session& session = db::Session::Default()) : session_(session) {}
    std::uint32_t Build(TCpuBuild& build, std::uint32_t address, TSectionStream& stream) override;

  private:
    db::Session& session_;
};

}  // namespace qor::paneldb
