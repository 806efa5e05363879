// The entries of the lookup catalogues: a numeric ID with its description, and a rail type with its
// number of slots.
#pragma once

#include <cstdint>
#include <string>

namespace qor::compare {

class TMekStaticType {
  public:
    std::int32_t Get_ID() const { return ID; }
    void Set_ID(std::int32_t id) { ID = id; }
    const std::string& Get_Description() const { return Description; }
    void Set_Description(std::string text) { Description = std::move(text); }

    std::int32_t ID = 0;
    std::string Description;
};

class TMekRailType {
  public:
    void Set_NumberOfSlots(std::int32_t n) { NumberOfSlots = n; }
    void Set_RailType(std::string text) { RailType = std::move(text); }

    std::int32_t NumberOfSlots = 0;
    std::string RailType;
};

}  // namespace qor::compare
