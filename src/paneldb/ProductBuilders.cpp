// The builders of the program.
#include "paneldb/ProductBuilders.h"

#include <memory>

#include "paneldb/cpuimage/CpuImageBuilder.h"
#include "paneldb/cpuimage/ResponseSection.h"

namespace qor::paneldb {

TCpuSectionSet MakeProductSections() {
    TCpuSectionSet sections;
    // One line per section builder: sections.Add(CpuSection::<place>, std::make_shared<...>());
    sections.Add(CpuSection::Responses, std::make_shared<TResponseSection>());
    return sections;
}

TBuilderSet MakeProductBuilders() {
    TBuilderSet builders;
    builders.Add(BuilderRole::CpuImages, std::make_shared<TCpuImageBuilder>(MakeProductSections()));
    // One line per module builder: builders.Add(BuilderRole::<role>, std::make_shared<...>());
    return builders;
}

}  // namespace qor::paneldb
