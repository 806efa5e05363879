// The set of CPU image section builders.
#include "paneldb/cpuimage/CpuSections.h"

#include <stdexcept>

namespace qor::paneldb {

// Keeps at most one builder for each section, in an array indexed by the section's enum value, so
// array order is image order. A place is filled once and stays filled; the empty places tell the
// image builder what is still lacking, and it turns them into readable names for its message. No
// image is built until every place is taken.
std::string_view SectionName(CpuSection section) {
    switch (section) {
        case CpuSection::Labels:
            return "labels";
        case CpuSection::PhysicalConfiguration:
            return "physical configuration";
        case CpuSection::Topology:
            return "topology";
        case CpuSection::Marketplace:
            return "marketplace";
        case CpuSection::GlobalData:
            return "global data";
        case CpuSection::LocalData:
            return "local data";
        case CpuSection::Responses:
            return "responses";
        case CpuSection::TimeControls:
            return "time controls";
        case CpuSection::SourceCode:
            return "source code";
        case CpuSection::UserInterfaceConfiguration:
            return "user-interface configuration";
        case CpuSection::FontText:
            return "font text";
        case CpuSection::StatusProfiles:
            return "status profiles";
        case CpuSection::ContactStates:
            return "contact state table";
        case CpuSection::RoutingPatterns:
            return "routing patterns";
        case CpuSection::GatewayPorts:
            return "gateway port configuration";
        // Count, or a value outside the enum, ends in the empty text.
        case CpuSection::Count:
            break;
    }
    return "";
}

void TCpuSectionSet::Add(CpuSection section, std::shared_ptr<ICpuSection> builder) {
    const auto i = static_cast<std::size_t>(section);
    // Count is 15, one past the last place, and is refused here; a negative value turns into a
    // huge index and is refused too.
    if (i >= sections_.size() || !builder)
        throw std::logic_error("A CPU image section needs a place and a builder.");
    // Checked before the move, so a refused second builder leaves the first in place.
    if (sections_[i])
        throw std::logic_error("The CPU image section " + std::string(SectionName(section)) +
                               " already has a builder.");
    sections_[i] = std::move(builder);
}

// The set keeps ownership of the builder; null means an empty place or a value out of range.
ICpuSection* TCpuSectionSet::Find(CpuSection section) const {
    const auto i = static_cast<std::size_t>(section);
    return i < sections_.size() ? sections_[i].get() : nullptr;
}

std::vector<CpuSection> TCpuSectionSet::Missing() const {
    std::vector<CpuSection> missing;
    for (int i = 0; i < kCpuSectionCount; ++i)
        if (!sections_[static_cast<std::size_t>(i)]) missing.push_back(static_cast<CpuSection>(i));
    return missing;
}

}  // namespace qor::paneldb
