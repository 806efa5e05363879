// The builders of the program.
#include "paneldb/ProductBuilders.h"

#include <memory>

#include "paneldb/access/AccessBuilders.h"
#include "paneldb/cpuimage/CpuImageBuilder.h"
#include "paneldb/cpuimage/GlobalData.h"
#include "paneldb/cpuimage/LabelSection.h"
#include "paneldb/cpuimage/LibraryImages.h"
#include "paneldb/cpuimage/LocalData.h"
#include "paneldb/cpuimage/MarketplaceSection.h"
#include "paneldb/cpuimage/NetworkSections.h"
#include "paneldb/cpuimage/PhysicalConfig.h"
#include "paneldb/cpuimage/ResponseSection.h"
#include "paneldb/cpuimage/StatusProfiles.h"
#include "paneldb/cpuimage/TimeControls.h"
#include "paneldb/cpuimage/UIConfigHeader.h"
#include "paneldb/looptables/LoopBuilders.h"

namespace qor::paneldb {

// Assembles the builders for a conversion run: one set of section builders for the CPU image, and
// one set of item builders keyed by role. MakeProductBuilders calls MakeProductSections and hands
// the result to the CPU image builder, so a section added in the first function reaches the run
// without a change in the second. Each call makes new objects, so nothing stored in a builder
// carries over to the set of a later call.
TCpuSectionSet MakeProductSections() {
    TCpuSectionSet sections;
    // One line per section builder: sections.Add(CpuSection::<place>, std::make_shared<...>());
    sections.Add(CpuSection::Labels, std::make_shared<TLabelSection>());
    // The first argument names the section's place in the image and the second is what fills it.
    // The pair must match, since nothing in this list ties a builder class to its place.
    sections.Add(CpuSection::Topology, std::make_shared<TTopologySection>());
    sections.Add(CpuSection::Marketplace, std::make_shared<TMarketplaceSection>());
    sections.Add(CpuSection::GlobalData, std::make_shared<TGlobalDataSection>());
    sections.Add(CpuSection::LocalData, std::make_shared<TLocalDataSection>());
    sections.Add(CpuSection::TimeControls, std::make_shared<TTimeControlSection>());
    sections.Add(CpuSection::SourceCode, std::make_shared<TSourceCodeSection>());
    sections.Add(CpuSection::FontText, std::make_shared<TFontTextSection>());
    sections.Add(CpuSection::StatusProfiles, std::make_shared<TStatusProfileSection>());
    sections.Add(CpuSection::ContactStates, std::make_shared<TContactStateSection>());
    sections.Add(CpuSection::RoutingPatterns, std::make_shared<TRoutingPatternSection>());
    sections.Add(CpuSection::GatewayPorts, std::make_shared<TGatewayPortSection>());
    sections.Add(CpuSection::PhysicalConfiguration, std::make_shared<TPhysicalCfgSection>());
    sections.Add(CpuSection::Responses, std::make_shared<TResponseSection>());
    sections.Add(CpuSection::UserInterfaceConfiguration, std::make_shared<TUserInterfaceSection>());
    // The set goes back by value with shared ownership of its builders, so it does not depend on
    // this function's locals.
    return sections;
}

TBuilderSet MakeProductBuilders() {
    TBuilderSet builders;
    // The sections are complete before the image builder is constructed, as they are its
    // constructor argument.
    builders.Add(BuilderRole::CpuImages, std::make_shared<TCpuImageBuilder>(MakeProductSections()));
    // One line per module builder: builders.Add(BuilderRole::<role>, std::make_shared<...>());
    builders.Add(BuilderRole::AccessController, std::make_shared<TKelBuilder>());
    // Made without arguments, the access and dialer builders work on the default session. Those
    // that take a clock get an empty one, for which BuildNow gives the current time.
    builders.Add(BuilderRole::CardReaders, std::make_shared<TCardReaderBuilder>());
    builders.Add(BuilderRole::KeypadDisplays, std::make_shared<TKeypadDisplayBuilder>());
    builders.Add(BuilderRole::Dialer, std::make_shared<TDialerBuilder>());
    // One class serves four roles, so the role is passed twice: to the set as the key, and to the
    // builder to tell it which kind it is. Both must name the same role.
    builders.Add(BuilderRole::AnalogAddressable,
                 std::make_shared<TLoopTableBuilder>(BuilderRole::AnalogAddressable));
    builders.Add(BuilderRole::SingleLoopCorvel,
                 std::make_shared<TLoopTableBuilder>(BuilderRole::SingleLoopCorvel));
    builders.Add(BuilderRole::TwoLoopCorvel, std::make_shared<TLoopTableBuilder>(BuilderRole::TwoLoopCorvel));
    builders.Add(BuilderRole::VunLoop, std::make_shared<TLoopTableBuilder>(BuilderRole::VunLoop));
    return builders;
}

}  // namespace qor::paneldb
