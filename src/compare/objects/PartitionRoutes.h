// The partition routes of a project (PART_ROUTING.DB) as the comparison sees them: kept in table order,
// paired by ID in that order, and written like the network routes, with one member row per partition
// that entered or left a route (Routes.h).
//
// A route's 32-byte matrix holds partitions 1 to 256 as the partition-routing window writes it:
// partition p is bit (p - 1) mod 8 of byte 31 - (p - 1) div 8, so the last byte holds partitions 1 to 8
// and the first byte partitions 249 to 256. A shorter matrix reads its missing bytes as 0.
#pragma once

#include <bitset>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "compare/objects/Routes.h"

namespace qor::compare {

class TPartRoutesColl;

class TMekPartitionRoute final : public TMekRoute {
  public:
    explicit TMekPartitionRoute(TPartRoutesColl* owner);

    // Bit p - 1 is partition p; no value for a null matrix (the empty set).
    std::optional<std::bitset<256>> Matrix;
    TMekPartitionRoute* Counterpart = nullptr;
    TPartRoutesColl* Owner = nullptr;

    // The partitions of a 32-byte matrix as the window lays them out.
    static std::bitset<256> ReadMatrix(const std::vector<std::uint8_t>& bytes);

    bool MatchKey(const TMekPartitionRoute& other) const { return ID == other.ID; }
    // The label of the partition in the owner project's partition catalogue; empty when it has none.
    std::string GetPartitionLabel(std::int32_t partition) const;

    bool WritePartitionAddRecords(std::int32_t deviceID, std::int32_t partition);
    bool WritePartitionDeleteRecords(std::int32_t deviceID, std::int32_t partition);
    // One member row per partition in one matrix only, from partition 256 down to 1; true when a row
    // was written.
    bool BitMasksDiffer(std::int32_t deviceID, const std::optional<std::bitset<256>>& own,
                        const std::optional<std::bitset<256>>& other);

  protected:
    const char* ClassLabel() const override { return "TMekPartitionRoute"; }
    const TMekRoute* PairedRoute() const override { return Counterpart; }
    bool WriteMemberChanges(std::int32_t deviceID, const char* routine) override;
};

class TPartRoutesColl {
  public:
    explicit TPartRoutesColl(TMekProject* project) : Project(project) {}
    TPartRoutesColl(const TPartRoutesColl&) = delete;
    TPartRoutesColl& operator=(const TPartRoutesColl&) = delete;

    bool SetData(std::uint8_t mode);
    bool Syncopate();
    bool Compare();
    // The first route in table order with that ID; nullptr when none.
    TMekPartitionRoute* ItemByID(std::int32_t id) const;
    std::int32_t Get_Count() const { return static_cast<std::int32_t>(routes_.size()); }
    TMekPartitionRoute* Get_Item(std::int32_t index) const;

    std::filesystem::path Directory;
    TPartRoutesColl* Counterpart = nullptr;
    std::uint8_t SyncMode = 0;
    TMekProject* Project = nullptr;

  private:
    std::vector<std::unique_ptr<TMekPartitionRoute>> routes_;
};

}  // namespace qor::compare
