// What the allocation's dialogs tell the main window's company tree: a door row that became or stopped
// being its device's primary company. The tree decides which node stands for the door (the door node, or
// the partition-level node of a reader's own partition) and adds or strips the node's suffix.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

namespace qor::resources {

// The full key of a door row of ULO_BUILDING_DOOR.DB.
struct DoorKey {
    std::int64_t company = 0;
    std::int64_t building = 0;
    std::int64_t partition = 0;
    std::int64_t dovSeqNo = 0;
    std::int64_t devIndex = 0;
    auto operator<=>(const DoorKey&) const = default;
};

inline constexpr std::string_view kPrimaryCompanySuffix = " *PRIMARY COMPANY*";

// The node text with the suffix added (once) or stripped.
inline std::string WithPrimaryMark(std::string text, bool primary) {
    const bool marked =
        text.size() >= kPrimaryCompanySuffix.size() &&
        std::string_view(text).substr(text.size() - kPrimaryCompanySuffix.size()) == kPrimaryCompanySuffix;
    if (primary && !marked) text += kPrimaryCompanySuffix;
    if (!primary && marked) text.resize(text.size() - kPrimaryCompanySuffix.size());
    return text;
}

class ICompanyTreeMarks {
  public:
    virtual ~ICompanyTreeMarks() = default;
    virtual void SetDoorPrimary(const DoorKey& door, bool primary) = 0;
};

// For a caller without a tree.
class NullCompanyTreeMarks final : public ICompanyTreeMarks {
  public:
    void SetDoorPrimary(const DoorKey&, bool) override {}
};

}  // namespace qor::resources
